#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPixelInterleave.h"

#include "EdgeSink/src/ES_PixelFormat.h"

namespace {

// One stream: heads and the bytes of every literal pixel, side by side.
template <int BYTES, int FIRST>
using Coder = ES_QSEG2Coder<1, BYTES, FIRST, 0, 0>;

constexpr ES_QSEG2Coders ONE_BYTE = Coder<1, 0>::coders(false, 1);
constexpr ES_QSEG2Coders FOURTH_FIRST = Coder<3, 1>::coders(false, 1);
constexpr ES_QSEG2Coders FOURTH_LAST = Coder<3, 0>::coders(false, 1);
constexpr ES_QSEG2Coders FOUR_BYTES = Coder<4, 0>::coders(false, 1);

// The coders of a pixel format, or NULL when it cannot be coded.
const ES_QSEG2Coders* choose(const ES_PixelFormat& format) {
  switch (format.type) {
    case 0:
    case 1:
      return &ONE_BYTE;
    case 2:
    case 3:
    case 5:
    case 6:
      if (format.fourthByte == 1) return &FOURTH_FIRST;
      return format.fourthByte == 2 ? &FOURTH_LAST : nullptr;
    case 4:
      return &FOUR_BYTES;
    default:
      return nullptr;
  }
}

int32_t piReset(ES_QSEG2Stage* stage, int32_t flag) {
  ES_QSEG2Stage_Select(stage, flag);
  if (stage->current.tagBits != 0) return -1;
  const ES_QSEG2Coders* coders = choose(*stage->current.pixelFormat);
  if (coders == nullptr) return -1;
  return ES_QSEG2Stage_Install(stage, *coders);
}

// One stream; reports of a full block: line 148, of the last bytes: line 355.
constexpr ES_QSEG2Layout LAYOUT = {
    {1, "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPixelInterleave", {148}, {355}},
    piReset,
    Coder<1, 0>::PutPattern,
    nullptr,
    nullptr,
};

}  // namespace

ES_QSEG2Stage* ES_QSEG2EncodeHuffmanPixelInterleave_Create(
    int32_t, int32_t tagMode1, const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter*,
    int32_t, int32_t tagMode0, const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter*,
    ES_PlaneSet* planeWriteSet, const void*, SIF_Services* services) {
  return ES_QSEG2Stage_New(&LAYOUT, tagMode1, pixelFormat1, tagMode0, pixelFormat0, planeWriteSet,
                           services);
}
