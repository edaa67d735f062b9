// ES_TN21Encoder: the rate-controlled block codec, encoder type 2 of the
// first-generation edge sinks (the encoder of the Mirol image formatter). It
// codes each span line of a page with one of four line coders ("modes") into
// the formatter's temporary-file stream and keeps every line and the whole page
// under byte targets from the resource library's rate tables: a line over its
// target is coded again (modes 1 and 2), a page over its target is coded again
// from its own first-pass output with the next parameter set, then the next
// mode, until a pass fits or no mode is left.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21BandFilter.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21LineCoder.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernels.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_TagTable.h"

struct ES_Stream;
struct HB_JobContext;

constexpr int32_t TN21_MODES = 4;
constexpr int32_t TN21_SETS = 8;
constexpr int32_t TN21_RATE_RECORD_BYTES = 204;

// One parameter set of a rate record.
struct TN21_ParameterSet {
  int32_t quality;
  int32_t distance;       // of the fifth reference
  int32_t referenceMask;  // bits 1-4: references 1-4; bit 31: trust the same-above flag
  int32_t referenceMaskImage;  // the same for spans of tag class 2 (mode 0)
  int32_t bandFilterType;
  int32_t bandHeight;
};

// The rate record of one mode, as read from the little-endian table.
struct TN21_RateRecord {
  float lineRatio;
  float pageRatio;
  int32_t setCount;
  TN21_ParameterSet sets[TN21_SETS];
};

struct ES_TN21Encoder;
typedef int32_t (*TN21_ModeCoder)(ES_TN21Encoder* encoder, ES_SpanLine* line);
typedef void (*TN21_RasterKernel)(ES_TN21LineCoder* coder, const uint8_t* pixels);
// Test hook: called with every line as coded (a span line in modes 0 and 1, the
// line buffer's row in modes 2 and 3).
typedef void (*TN21_CodedLineHook)(void* argument, int32_t line, const ES_SpanLine* spans,
                                   const uint8_t* row);

struct ES_TN21Encoder {
  ES_Encoder base;
  ES_LinePool* pool;
  ES_Stream* stream;
  void* context;  // kept, not read
  SIF_Services* services;
  int32_t parameterBit0;
  ES_PageDescriptor descriptor1;
  ES_PageDescriptor descriptor0;
  int32_t pageCounter;
  int32_t xResolution;
  int32_t yResolution;
  // Selection.
  int32_t flag;  // ES_DESCRIPTOR_NONE when released
  int32_t bits;
  int32_t tagMode;
  int32_t tagFlag;
  const ES_PixelFormat* selected;
  // Pass.
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int32_t kind;
  int32_t passBytes;  // B: pixel bytes, plus 1 with a tag
  HB_JobContext* jobContext;
  TN21_ModeCoder modeCoders[TN21_MODES];
  TN21_StrictMatch strictMatch;
  TN21_Difference difference;
  TN21_NearMatch nearMatch;
  TN21_ErrorPropagation errorPropagation;
  TN21_SpanLoop spanLoop;  // drives the four kernels above through a line
  TN21_RasterKernel rasterKernel;
  ES_TN21LineCoder coder;
  TN21_LineState saved;
  int32_t firstMode;
  int32_t lastMode;
  int32_t firstSet;
  int32_t lastSet;
  uint8_t tagMask;
  const ES_TagTable* tagTable;
  int32_t fillTagClass;
  int32_t lineOverTarget;
  int32_t pageStop;
  TN21_BandFilter band;
  int32_t componentCode;
  int32_t distance;
  int32_t referenceMask;
  int32_t referenceMaskImage;
  TN21_RateRecord rates[TN21_MODES];  // the rate area of the last load
  const TN21_RateRecord* record;
  int32_t mode;
  double lineRatio;
  double pageRatio;
  int32_t setLimit;
  int32_t set;
  int32_t quality;
  int64_t lineTarget;
  int64_t pageTarget;
  int64_t lineSize;
  int64_t* bandSizes;  // mode 3: one per band line
  int32_t bandSizeCount;
  int64_t lineBytes;
  int64_t pageBytes;
  int64_t largestLine;
  int32_t largestLineIndex;
  int64_t streamReserve;
  int32_t bandFilterType;
  int32_t bandHeight;
  ES_SpanLine* referenceLine;
  ES_SpanLine* above;   // the line above the next one (the reference line at first)
  ES_SpanLine* output;  // the mode coder's output line of the current line
  uint8_t* lineStart;  // the stream's fill when the current line began
  int32_t linesIn;     // lines handed to PutLine in this pass
  int32_t maskInUse;
  int32_t passOpen;
  TN21_CodedLineHook hook;
  void* hookArgument;
};

// The encoder factory's create for type 2. The pool reference becomes the
// encoder's own. NULL on a refused parameter word or descriptor (reported), or
// without memory.
ES_Encoder* ES_TN21Encoder_Create(int32_t parameterWord, int32_t bits1, int32_t tagMode1,
                                  const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                  int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                  ES_LinePool* pool, ES_Stream* stream, void* context,
                                  SIF_Services* services);
void ES_TN21Encoder_Attach(ES_Encoder* encoder);
void ES_TN21Encoder_SetResolution(ES_Encoder* encoder, int32_t xResolution, int32_t yResolution);
// The rate record of a mode from the job's resource library (copied into the
// encoder's rate area), or NULL (no job context, selector not 2, no table).
const TN21_RateRecord* ES_TN21Encoder_LoadParameterSet(ES_TN21Encoder* encoder,
                                                       HB_JobContext* jobContext,
                                                       int32_t selector, int32_t descriptorFlag,
                                                       int32_t mode);
// The job context whose resource library and page box the rate tables come from.
void ES_TN21Encoder_SetJobContext(ES_Encoder* encoder, HB_JobContext* jobContext);
void ES_TN21Encoder_SetCodedLineHook(ES_Encoder* encoder, TN21_CodedLineHook hook, void* argument);

// Shared by the mode coders: makes room in the stream and points the line coder
// at its fill. 0, or -1 when the stream cannot give the reserve.
int32_t TN21_BeginLine(ES_TN21Encoder* encoder);
// Accounting after a line: page bytes, stream fill, line size, largest line.
// The line size.
int64_t TN21_AccountLine(ES_TN21Encoder* encoder);
