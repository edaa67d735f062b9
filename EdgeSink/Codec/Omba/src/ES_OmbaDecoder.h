// ES_OmbaDecoder: reads a page in the single-stream form of the Omba line code
// from a read stream and hands it out as span lines, one per GetLine, the way a
// renderer would have made them: runs that copy solid spans come back as solid
// spans, literal pixels as literal spans with their pixels in the line's buffer.
// It has the ES_EncoderOps interface: BeginPass begins a page (and decodes its
// first line ahead), GetLine hands out the next line, EndPass ends the page.
//
// The data comes back from disk: whatever the bytes, the decoder reads only
// what its stream gives, writes only inside the lines it takes from the pool,
// makes progress with every code, and fails (state -4) on a code that cannot
// occur or on bits past the end of the data.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Omba/src/ES_OmbaBitReader.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_TagTable.h"

// Decoder states.
constexpr int32_t ES_OMBA_DECODER_CREATED = 2;
constexpr int32_t ES_OMBA_DECODER_DECODING = 1;
constexpr int32_t ES_OMBA_DECODER_DONE = 0;  // page complete, or ended early
constexpr int32_t ES_OMBA_DECODER_ERROR = -4;

struct ES_OmbaDecoder {
  ES_Encoder base;
  ES_LinePool* pool;
  ES_Stream* stream;        // read stream (kind 4)
  ES_Stream* secondStream;  // may be NULL; closed with the first
  SIF_Services* services;
  ES_OmbaBitReader reader;
  int32_t state;
  int32_t pageOpen;  // 1 from BeginPass to EndPass or AbortPage
  ES_OmbaDescriptorChoice choice;
  // The page.
  ES_PixelFormat pageFormat;
  const ES_TagTable* tagTable;
  const ES_TagTable* inverseTable;
  int32_t width;
  int32_t height;
  int32_t linesDecoded;
  int32_t pixelBytes;   // P: 1, 3 or 4
  int32_t residuals;    // residuals read per literal, tag included
  int32_t tagPosition;  // index of the tag among them, -1 without one
  int32_t firstByte;    // byte the first component residual is added to
  int32_t clearedByte;  // byte set to 0 after a literal (-1 none)
  int32_t wordRun;      // 1: a left run from a literal copies the whole word
  int64_t lineBytes;
  int64_t bytesUsed;  // of the last page, recorded by EndPass
  uint32_t sentinelFlags;
  uint32_t sentinelValue;
  int64_t pending;  // run pixels still to copy at the start of the next line
  int32_t exclusion;
  ES_OmbaPredictorList predictors;
  int32_t literalCount;  // literal pixels of the line being decoded
  ES_SpanLine* held;     // the line decoded ahead (reference for the next), NULL when none
  ES_SpanLine* virtualLine;
};

// The pool reference given becomes the decoder's own. NULL without memory.
ES_Encoder* ES_OmbaDecoder_Create(int32_t bits1, int32_t tagMode1,
                                  const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                  int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                  ES_LinePool* pool, ES_Stream* stream, ES_Stream* secondStream,
                                  SIF_Services* services);
// Fills the nine ES_EncoderOps slots (the spec is not needed to choose them).
void ES_OmbaDecoder_Attach(ES_Encoder* decoder, const ES_SinkSpec* spec);
// Ends a page early: gives back the line decoded ahead (if it was not handed
// out), then closes the read stream and, when that gives 0, the second stream.
// The last Close result.
int32_t ES_OmbaDecoder_AbortPage(ES_Encoder* decoder);
// Bytes of the stream used up to the end of the last page, as EndPass recorded.
int64_t ES_OmbaDecoder_GetBytesUsed(const ES_Encoder* decoder);
// The state (ES_OMBA_DECODER_*).
int32_t ES_OmbaDecoder_GetState(const ES_Encoder* decoder);
