#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPlaneInterleave.h"

#include "EdgeSink/src/ES_PixelFormat.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPlaneInterleave";
constexpr int32_t STREAMS = 4;
constexpr int32_t LINE_BLOCK = 126;  // + stream
constexpr int32_t LINE_END = 182;    // + stream

// Every stream gets every head; stream k byte k of each literal pixel.
using One = ES_QSEG2Coder<1, 1, 0, 0, 1>;
using Four = ES_QSEG2Coder<STREAMS, STREAMS, 0, 0, 1>;

int32_t plReset(ES_QSEG2Stage* stage, int32_t flag) {
  ES_QSEG2Stage_Select(stage, flag);
  const int32_t type = stage->current.pixelFormat->type;
  if ((type != 0 && type != 1 && type != 4) || stage->current.tagBits != 0) return -1;
  if (type == 4) {
    Four::install(stage, true);
    return ES_QSEG2Stage_Open(stage, STREAMS);
  }
  One::install(stage, true);
  return ES_QSEG2Stage_Open(stage, 1);
}

}  // namespace

ES_QSEG2Stage* ES_QSEG2EncodeHuffmanPlaneInterleave_Create(
    int32_t, int32_t tagMode1, const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter*,
    int32_t, int32_t tagMode0, const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter*,
    ES_PlaneSet* planeWriteSet, const void*, SIF_Services* services) {
  ES_QSEG2Stage* stage = ES_QSEG2Stage_New(STREAMS, MODULE, tagMode1, pixelFormat1, tagMode0,
                                           pixelFormat0, planeWriteSet, services);
  if (stage == nullptr) return nullptr;
  stage->ops.Reset = plReset;
  stage->ops.EndImage = ES_QSEG2Stage_Finish;
  for (int32_t k = 0; k < STREAMS; ++k) {
    stage->streams[k].blockLine = LINE_BLOCK + k;
    stage->streams[k].endLine = LINE_END + k;
  }
  return stage;
}
