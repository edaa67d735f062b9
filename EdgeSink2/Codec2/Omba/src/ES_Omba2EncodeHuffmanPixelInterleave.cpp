#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPixelInterleave.h"

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"

namespace {

// Tag codes of a literal.
enum Tag { NO_TAG, TAG2, TAG3, TAG_ERROR_FIRST, TAG_ERROR_LAST };

// Order symbol 5, then the error codes of bytes first to first + count - 1 and
// the tag code where the tag setting puts it.
template <int First, int Count, Tag T>
int32_t putLiteral(ES_Omba2Stage* stage, const ES_MatchContext* context) {
  ES_Omba2Stage_PutCode(stage, 0, ES_Omba2Stage_Order(stage, ES_OMBA2_ORDER_LITERAL));
  if constexpr (T == TAG_ERROR_FIRST)
    ES_Omba2Stage_PutCode(stage, 0, stage->errorCodes[ES_Omba2Stage_TagDifference(stage, context)]);
  for (int i = First; i < First + Count; ++i)
    ES_Omba2Stage_PutCode(stage, 0, stage->errorCodes[(context->current[i] - context->left[i]) & 0xFF]);
  if constexpr (T == TAG2)
    ES_Omba2Stage_PutCode(stage, 0, stage->tagCodes2[ES_Omba2Stage_TagDifference(stage, context)]);
  if constexpr (T == TAG3)
    ES_Omba2Stage_PutCode(stage, 0, stage->tagCodes3[ES_Omba2Stage_TagDifference(stage, context)]);
  if constexpr (T == TAG_ERROR_LAST)
    ES_Omba2Stage_PutCode(stage, 0, stage->errorCodes[ES_Omba2Stage_TagDifference(stage, context)]);
  return 0;
}

using LiteralCoder = decltype(ES_Omba2StageOps::PutLiteral);

// Three colour bytes of four: bytes first to first + 2, with the tag setting.
template <int First>
LiteralCoder threeOfFour(const ES_Omba2Descriptor& d) {
  if (d.tagBits == 0) return putLiteral<First, 3, NO_TAG>;
  if (d.tagOrder != 0) return putLiteral<First, 3, TAG_ERROR_FIRST>;
  return putLiteral<First, 3, TAG_ERROR_LAST>;
}

// The coder of the descriptor, or NULL when it cannot be coded.
LiteralCoder chooseCoder(const ES_Omba2Descriptor& d) {
  const int32_t type = d.pixelFormat->type;
  switch (type) {
    case 0:
    case 1:
      if (d.tagBits != 0 && d.tagOrder != 0) return nullptr;
      if (d.tagBits == 0) return putLiteral<0, 1, NO_TAG>;
      if (d.tagBits == 2) return putLiteral<0, 1, TAG2>;
      if (d.tagBits == 3) return putLiteral<0, 1, TAG3>;
      return nullptr;
    case 2:
    case 3:
    case 5:
    case 6:
      if (d.pixelFormat->fourthByte == 1) return threeOfFour<1>(d);
      if (d.pixelFormat->fourthByte == 2) return threeOfFour<0>(d);
      return nullptr;
    case 4:
      return d.tagBits == 0 ? putLiteral<0, 4, NO_TAG> : nullptr;
    default:
      return nullptr;
  }
}

int32_t piReset(ES_Omba2Stage* stage, int32_t flag) {
  ES_Omba2Stage_Select(stage, flag);
  const LiteralCoder coder = chooseCoder(stage->current);
  if (coder == nullptr) return -1;
  stage->ops.PutLiteral = coder;
  return ES_Omba2Stage_Open(stage, 1, 1);
}

// One stream; reports of a full block: line 101, of the last bytes: line 386.
constexpr ES_Omba2Layout LAYOUT = {
    {1, "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPixelInterleave", {101}, {386}},
    piReset,
    ES_Omba2Stage_SwitchTablesOnFirst,
    ES_Omba2Stage_PutMatchOnFirst,
    nullptr,
    nullptr,
};

}  // namespace

ES_Omba2Stage* ES_Omba2EncodeHuffmanPixelInterleave_Create(
    int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable, SIF_Services* services) {
  return ES_Omba2Stage_New(&LAYOUT, bits1, tagMode1, pixelFormat1, parameter1, bits0, tagMode0,
                           pixelFormat0, parameter0, planeWriteSet, tagTable, services);
}
