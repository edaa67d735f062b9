#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPixelInterleave.h"

#include "EdgeSink/src/ES_PixelFormat.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPixelInterleave";
constexpr int32_t LINE_BLOCK = 148;
constexpr int32_t LINE_END = 355;

// One stream: heads and the bytes of every literal pixel, side by side.
template <int BYTES, int FIRST>
using Coder = ES_QSEG2Coder<1, BYTES, FIRST, 0, 0>;

int32_t piReset(ES_QSEG2Stage* stage, int32_t flag) {
  ES_QSEG2Stage_Select(stage, flag);
  if (stage->current.tagBits != 0) return -1;
  const ES_PixelFormat& format = *stage->current.pixelFormat;
  switch (format.type) {
    case 0:
    case 1:
      Coder<1, 0>::install(stage, false);
      break;
    case 2:
    case 3:
    case 5:
    case 6:
      if (format.fourthByte == 1) Coder<3, 1>::install(stage, false);
      else if (format.fourthByte == 2) Coder<3, 0>::install(stage, false);
      else return -1;
      break;
    case 4:
      Coder<4, 0>::install(stage, false);
      break;
    default:
      return -1;
  }
  return ES_QSEG2Stage_Open(stage, 1);
}

}  // namespace

ES_QSEG2Stage* ES_QSEG2EncodeHuffmanPixelInterleave_Create(
    int32_t, int32_t tagMode1, const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter*,
    int32_t, int32_t tagMode0, const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter*,
    ES_PlaneSet* planeWriteSet, const void*, SIF_Services* services) {
  ES_QSEG2Stage* stage = ES_QSEG2Stage_New(1, MODULE, tagMode1, pixelFormat1, tagMode0,
                                           pixelFormat0, planeWriteSet, services);
  if (stage == nullptr) return nullptr;
  stage->ops.Reset = piReset;
  stage->ops.EndImage = ES_QSEG2Stage_Finish;
  stage->ops.PutPattern = Coder<1, 0>::PutPattern;
  stage->streams[0].blockLine = LINE_BLOCK;
  stage->streams[0].endLine = LINE_END;
  return stage;
}
