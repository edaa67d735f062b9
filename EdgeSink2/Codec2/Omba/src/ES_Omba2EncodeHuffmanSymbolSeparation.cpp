/*
 * Supplies the symbol-separation entropy stage of Omba2. Order and tag codes go to stream 0, and
 * the error code of byte k goes to stream 1 + k, so a one-component literal touches streams 0 and
 * 1 and a four-component literal touches all five. Matches and table switches come from the
 * stage's OnFirst functions in the layout, so both coder sets leave those slots null.
 */
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanSymbolSeparation.h"

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"

namespace {

constexpr int32_t STREAMS = 5;
constexpr int32_t SYMBOLS = 0;  // the symbol stream; stream 1 + k holds byte k's errors

enum Tag { NO_TAG, TAG2, TAG3 };

template <int Components, Tag T>
int32_t putLiteral(ES_Omba2Stage* stage, const ES_MatchContext* context) {
  // Stream 0 gets the order symbol before any error code, and the tag code after them. Each error
  // code is written once, to its own component stream.
  ES_Omba2Stage_PutCode(stage, SYMBOLS, ES_Omba2Stage_Order(stage, ES_OMBA2_ORDER_LITERAL));
  for (int k = 0; k < Components; ++k)
    ES_Omba2Stage_PutCode(stage, 1 + k,
                          stage->errorCodes[(context->current[k] - context->left[k]) & 0xFF]);
  // Only the tag variants write a tag code, and it follows the order symbol on stream 0.
  if constexpr (T == TAG2)
    ES_Omba2Stage_PutCode(stage, SYMBOLS,
                          stage->tagCodes2[ES_Omba2Stage_TagDifference(stage, context)]);
  if constexpr (T == TAG3)
    ES_Omba2Stage_PutCode(stage, SYMBOLS,
                          stage->tagCodes3[ES_Omba2Stage_TagDifference(stage, context)]);
  return 0;
}

// Coders of one and of four components.
constexpr ES_Omba2Coders ONE = {
    {putLiteral<1, NO_TAG>, putLiteral<1, TAG2>, putLiteral<1, TAG3>}, nullptr, nullptr, 2, 1};
constexpr ES_Omba2Coders FOUR = {{putLiteral<4, NO_TAG>, putLiteral<4, TAG2>, putLiteral<4, TAG3>},
                                 nullptr,
                                 nullptr,
                                 STREAMS,
                                 1};

// Reports of a full block: line 110 for the symbol stream, 105 + k for stream
// k = 1 to 4; of the last bytes: 168 for the symbol stream, 163 + k.
constexpr ES_Omba2Layout LAYOUT = {
    {STREAMS,
     "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanSymbolSeparation",
     {110, 106, 107, 108, 109},
     {168, 164, 165, 166, 167}},
    ES_Omba2Stage_ResetComponents,
    ES_Omba2Stage_SwitchTablesOnFirst,
    ES_Omba2Stage_PutMatchOnFirst,
    &ONE,
    &FOUR,
};

}  // namespace

ES_Omba2Stage* ES_Omba2EncodeHuffmanSymbolSeparation_Create(
    int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable, SIF_Services* services) {
  return ES_Omba2Stage_New(&LAYOUT, bits1, tagMode1, pixelFormat1, parameter1, bits0, tagMode0,
                           pixelFormat0, parameter0, planeWriteSet, tagTable, services);
}
