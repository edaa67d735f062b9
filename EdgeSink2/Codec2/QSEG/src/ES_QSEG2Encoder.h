// ES_QSEG2Encoder (codec 0x2002): turns each span line of a page into runs of
// the five predictors and literal units, found by the strict-match stage, and
// buffers them as symbol records. At the end of every line, of every literal
// image region and whenever the buffer fills, the records are grouped into
// single runs, run pairs, periodic patterns and literal groups and handed to
// the output stage of the layout, which writes the byte-aligned codes.
// Pass and line walk shared with Omba2 (ES_Codec2Pass); the grouping stays apart: the codes differ.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeStrictMatch.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Stage.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Head.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"

struct ES_PlaneSet;
struct ES_TagTable;

constexpr int32_t ES_QSEG2_NO_DESCRIPTOR = ES_CODEC2_NO_DESCRIPTOR;
// Records the codec buffers before it groups them.
constexpr int32_t ES_QSEG2_SYMBOLS = 128;
// Units of a literal group, and of a pattern.
constexpr int32_t ES_QSEG2_MAX_GROUP = 32;
constexpr int32_t ES_QSEG2_MAX_PATTERN = 252;

// A buffered record: count units of one kind (0 to 4 a predictor, 5 a
// literal); a literal's value points at its unit (entries 4 bytes apart).
struct ES_QSEG2Symbol {
  int32_t count;
  int32_t kind;
  const uint8_t* value;
};

struct ES_QSEG2Encoder {
  ES_Codec2Head head;
  ES_QSEG2EncodeStrictMatch* match;
  ES_QSEG2Stage* stage;
  int32_t units;
  int32_t linesPerPass;
  int32_t linesDone;
  uint8_t fillClass;
  uint8_t fill;
  int32_t unitBytes;
  int32_t (*kernel)(ES_QSEG2Encoder* encoder, int32_t units, const ES_MatchContext* context);
  void (*flushSymbols)(ES_QSEG2Encoder* encoder);
  ES_SpanLine* previous;
  ES_SpanLine* current;
  int32_t inPass;
  int32_t symbolCount;
  ES_QSEG2Symbol symbols[ES_QSEG2_SYMBOLS];
};

// The pool reference becomes the codec's own; on failure (NULL) it stays with
// the caller, and nothing the create made is left.
ES_Encoder* ES_QSEG2Encoder_Create(int32_t codecParameter, const ES_StageCaps* caps, int32_t mode,
                                   int32_t bits1, int32_t tagMode1,
                                   const ES_PixelFormat* pixelFormat1,
                                   const ES_Codec2Parameter* parameter1, int32_t bits0,
                                   int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                   const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                   ES_PlaneSet* planeWriteSet, const void* reserved,
                                   const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                                   SIF_Services* services);
void ES_QSEG2Encoder_Attach(ES_Encoder* encoder);
// Groups and writes the buffered records (units of U bytes) and empties the
// buffer.
template <int U>
void ES_QSEG2Encoder_FlushSymbols(ES_QSEG2Encoder* encoder);
