// ES_Omba2Encoder (codec 0x2001): turns each span line of a page into match
// runs and literal units. Its strict-match stage finds the matches; the codec
// keeps the move-to-front list of the five predictors, carries runs across
// lines, splits them at 17057 units, excludes the code that would repeat the
// previous predictor and switches the entropy stage between its two order
// tables by the balance of short codes; literal image areas over literal image
// areas take a fast path that tries only the left and up predictors.
// Pass and line walk shared with QSEG2 (ES_Codec2Pass); the run coding stays apart: codes differ.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Stage.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Head.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"

struct ES_PlaneSet;
struct ES_TagTable;

constexpr int32_t ES_OMBA2_NO_DESCRIPTOR = ES_CODEC2_NO_DESCRIPTOR;

struct ES_Omba2Encoder {
  ES_Codec2Head head;
  ES_Omba2EncodeStrictMatch* match;
  ES_Omba2Stage* stage;
  int32_t units;
  int32_t linesPerPass;
  int32_t linesDone;
  uint8_t fillClass;
  int32_t (*kernel)(ES_Omba2Encoder* encoder, int32_t units, const ES_MatchContext* context);
  int32_t unitBytes;
  uint8_t fill;
  // Predictor number at each move-to-front position, and the position of each.
  int32_t moveToFront[ES_PREDICTORS];
  int32_t positions[ES_PREDICTORS];
  // Run state: the pending run's length and code, the exclusion flag (the run
  // before the pending one ended on its own), the order-table mode, and the
  // balance of code-0 runs over literals on the current line.
  int32_t runLength;
  int32_t runCode;
  int32_t exclusion;
  int32_t mode;
  int32_t balance;
  ES_SpanLine* previous;
  ES_SpanLine* current;
  int32_t inPass;
};

// The pool reference becomes the codec's own; on failure (NULL) it stays with
// the caller, and nothing the create made is left.
ES_Encoder* ES_Omba2Encoder_Create(int32_t codecParameter, const ES_StageCaps* caps, int32_t mode,
                                   int32_t bits1, int32_t tagMode1,
                                   const ES_PixelFormat* pixelFormat1,
                                   const ES_Codec2Parameter* parameter1, int32_t bits0,
                                   int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                   const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                   ES_PlaneSet* planeWriteSet, const void* reserved,
                                   const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                                   SIF_Services* services);
void ES_Omba2Encoder_Attach(ES_Encoder* encoder);
