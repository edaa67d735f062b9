// ES_OmbaEncoder: encoder type 1 of the first generation. Takes the span lines
// of a page one at a time and writes them as the Omba line code into its output
// stream, in the single-stream form (one ES_StreamOps stream) or the plane form
// (one sub-stream per colour plane of an ES_SubStreamSet). Runs are measured by
// walking the spans of the current line against those of the reference line,
// so solid spans cost one step each whatever their length.
//
// Combinations taken at BeginPass (the chosen descriptor's type T and bytes per
// pixel D, the pass format's bytes per pixel P, the tag mode m, the tag-first
// flag f); the others are refused with -1 so that no page is written that the
// decoder would read differently:
//   T 0, 1: D 1 and P 1; single-stream m 0 or 8.
//   T 2, 3: P 3 or 4; single-stream D 3 with m 0, 8, or 255 without f, or D 4
//           with m 255 without f, the fourth byte last in both formats.
//   T 4:    D 4 and P 4; single-stream m 0 or 8.
// The plane form takes tag modes 0 and 2 (checked at create) with any D.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaWriter.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_TagTable.h"

struct ES_OmbaEncoder {
  ES_Encoder base;
  ES_LinePool* pool;
  ES_Stream* stream;        // the output stream, or the ES_SubStreamSet of the plane form
  ES_Stream* secondStream;  // kept, not used
  SIF_Services* services;
  int32_t planeForm;  // 0 single-stream form, otherwise plane form
  ES_OmbaWriter* writer;
  int32_t pagesFinished;
  ES_OmbaDescriptorChoice choice;
  // The page.
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int32_t linesDone;
  int32_t inPage;      // 1 between a successful BeginPass and its EndPass
  int32_t lineCoder;   // 0 none, 1 (1-byte pixels), 3 (3-byte, widened to 4) or 4
  int32_t components;  // coded components: 1, 3 or 4
  int32_t firstByte;   // byte of the first coded component
  int64_t lineBytes;
  int32_t sentinelClass;
  uint32_t sentinelValue;  // the sentinel pixel, whole word
  uint8_t tagMask;
  const ES_TagTable* tagTable;
  // Coding state.
  int64_t pendingLength;  // a run reaching the end of the line, not yet written
  int32_t pendingPosition;
  int32_t exclusion;  // e
  ES_OmbaPredictorList predictors;
  ES_SpanLine* reference;  // NULL before the first line: the virtual sentinel line
  int64_t pageBytes;
};

// codecParameter: 0 the single-stream form (tag modes 0, 8 and 255), otherwise the
// plane form (tag modes 0 and 2). The pool reference given becomes the encoder's
// own. NULL for another tag mode or without memory.
ES_Encoder* ES_OmbaEncoder_Create(int32_t codecParameter, int32_t bits1, int32_t tagMode1,
                                  const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                  int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                  ES_LinePool* pool, ES_Stream* stream, ES_Stream* secondStream,
                                  SIF_Services* services);
// Fills the nine ES_EncoderOps slots.
void ES_OmbaEncoder_Attach(ES_Encoder* encoder);
// Gives up the page begun: the reference line goes back to the pool and lines
// are refused until the next BeginPass. Nothing is written.
void ES_OmbaEncoder_AbortPage(ES_Encoder* encoder);
// Bytes written so far per plane (plane form), or {total, 0, 0, 0}.
void ES_OmbaEncoder_GetPlaneSizes(const ES_Encoder* encoder, int64_t sizes[4]);
