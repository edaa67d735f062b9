/*
 * Supplies the plane-interleave entropy stage of Omba2. Four streams carry the same order, run,
 * tag and escape codes, and stream k alone carries the error codes of byte k. The templated coders
 * are grouped into a one-component and a four-component set and passed, with the stage's own
 * reset, to ES_Omba2Stage_New through the layout.
 */
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPlaneInterleave.h"

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"

namespace {

constexpr int32_t STREAMS = 4;

enum Tag { NO_TAG, TAG2, TAG3 };

// Each code goes on streams 0 to N - 1 in turn: the streams hold the same
// symbols, and stream k the error codes of byte k.
template <int N, Tag T>
int32_t putLiteral(ES_Omba2Stage* stage, const ES_MatchContext* context) {
  // The literal order code goes to every stream first, so all N streams hold the same order
  // symbols and differ only in their error codes.
  for (int k = 0; k < N; ++k)
    ES_Omba2Stage_PutCode(stage, k, ES_Omba2Stage_Order(stage, ES_OMBA2_ORDER_LITERAL));
  // The difference is taken modulo 256 as the error-table index, e.g. current 3 and left 5 give
  // 254, the code of -2.
  for (int k = 0; k < N; ++k)
    ES_Omba2Stage_PutCode(stage, k, stage->errorCodes[(context->current[k] - context->left[k]) & 0xFF]);
  if constexpr (T != NO_TAG) {
    // The tag difference is looked up once and the same code is written to every stream.
    const int32_t difference = ES_Omba2Stage_TagDifference(stage, context);
    const ES_Omba2Code& code =
        T == TAG2 ? stage->tagCodes2[difference] : stage->tagCodes3[difference];
    for (int k = 0; k < N; ++k) ES_Omba2Stage_PutCode(stage, k, code);
  }
  return 0;
}

template <int N>
int32_t putMatch(ES_Omba2Stage* stage, int32_t code, int32_t length) {
  for (int k = 0; k < N; ++k) ES_Omba2Stage_PutCode(stage, k, ES_Omba2Stage_Order(stage, code));
  for (int k = 0; k < N; ++k) ES_Omba2Stage_PutRun(stage, k, length);
  return 0;
}

template <int N>
int32_t switchTables(ES_Omba2Stage* stage) {
  // The index flips before the escape is written. The escape code is the same in both order
  // tables, so this order does not change the bits written.
  stage->orderIndex ^= 1;
  for (int k = 0; k < N; ++k)
    ES_Omba2Stage_PutCode(stage, k, ES_Omba2Stage_Order(stage, ES_OMBA2_ORDER_ESCAPE));
  for (int k = 0; k < N; ++k) ES_Omba2Stage_Put(stage, k, 0, 1);
  return 0;
}

// Coders of one and of four components.
constexpr ES_Omba2Coders ONE = {{putLiteral<1, NO_TAG>, putLiteral<1, TAG2>, putLiteral<1, TAG3>},
                                putMatch<1>, switchTables<1>, 1, 1};
constexpr ES_Omba2Coders FOUR = {
    {putLiteral<STREAMS, NO_TAG>, putLiteral<STREAMS, TAG2>, putLiteral<STREAMS, TAG3>},
    putMatch<STREAMS>, switchTables<STREAMS>, STREAMS, STREAMS};

// Reports of a full block of stream k: line 105 + k; of its last bytes: 161 + k.
constexpr ES_Omba2Layout LAYOUT = {
    {STREAMS,
     "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPlaneInterleave",
     {105, 106, 107, 108},
     {161, 162, 163, 164}},
    ES_Omba2Stage_ResetComponents,
    nullptr,
    nullptr,
    &ONE,
    &FOUR,
};

}  // namespace

ES_Omba2Stage* ES_Omba2EncodeHuffmanPlaneInterleave_Create(
    int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable, SIF_Services* services) {
  return ES_Omba2Stage_New(&LAYOUT, bits1, tagMode1, pixelFormat1, parameter1, bits0, tagMode0,
                           pixelFormat0, parameter0, planeWriteSet, tagTable, services);
}
