#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanSymbolSeparation.h"

#include "EdgeSink/src/ES_PixelFormat.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanSymbolSeparation";
constexpr int32_t STREAMS = 5;
constexpr int32_t LINE_CODE_BLOCK = 130;
constexpr int32_t LINE_LITERAL_BLOCK = 125;  // + literal stream
constexpr int32_t LINE_CODE_END = 188;
constexpr int32_t LINE_LITERAL_END = 183;    // + literal stream

// Heads in stream 0; byte j of each literal pixel in stream 1 + j.
using Two = ES_QSEG2Coder<1, 1, 0, 1, 1>;
using Five = ES_QSEG2Coder<1, 4, 0, 1, 1>;

int32_t ssReset(ES_QSEG2Stage* stage, int32_t flag) {
  ES_QSEG2Stage_Select(stage, flag);
  const int32_t type = stage->current.pixelFormat->type;
  if ((type != 0 && type != 1 && type != 4) || stage->current.tagBits != 0) return -1;
  if (type == 4) {
    Five::install(stage, false);
    return ES_QSEG2Stage_Open(stage, STREAMS);
  }
  Two::install(stage, false);
  return ES_QSEG2Stage_Open(stage, 2);
}

}  // namespace

ES_QSEG2Stage* ES_QSEG2EncodeHuffmanSymbolSeparation_Create(
    int32_t, int32_t tagMode1, const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter*,
    int32_t, int32_t tagMode0, const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter*,
    ES_PlaneSet* planeWriteSet, const void*, SIF_Services* services) {
  ES_QSEG2Stage* stage = ES_QSEG2Stage_New(STREAMS, MODULE, tagMode1, pixelFormat1, tagMode0,
                                           pixelFormat0, planeWriteSet, services);
  if (stage == nullptr) return nullptr;
  stage->ops.Reset = ssReset;
  stage->ops.EndImage = ES_QSEG2Stage_Finish;
  stage->ops.PutPattern = Two::PutPattern;
  stage->streams[0].blockLine = LINE_CODE_BLOCK;
  stage->streams[0].endLine = LINE_CODE_END;
  for (int32_t k = 1; k < STREAMS; ++k) {
    stage->streams[k].blockLine = LINE_LITERAL_BLOCK + k;
    stage->streams[k].endLine = LINE_LITERAL_END + k;
  }
  return stage;
}
