#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPlaneInterleave.h"

namespace {

constexpr int32_t STREAMS = 4;

// Every stream gets every head; stream k byte k of each literal pixel.
constexpr ES_QSEG2Coders ONE = ES_QSEG2Coder<1, 1, 0, 0, 1>::coders(true, 1);
constexpr ES_QSEG2Coders FOUR = ES_QSEG2Coder<STREAMS, STREAMS, 0, 0, 1>::coders(true, STREAMS);

// Reports of a full block of stream k: line 126 + k; of its last bytes: 182 + k.
constexpr ES_QSEG2Layout LAYOUT = {
    {STREAMS,
     "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanPlaneInterleave",
     {126, 127, 128, 129},
     {182, 183, 184, 185}},
    ES_QSEG2Stage_ResetComponents,
    nullptr,
    &ONE,
    &FOUR,
};

}  // namespace

ES_QSEG2Stage* ES_QSEG2EncodeHuffmanPlaneInterleave_Create(
    int32_t, int32_t tagMode1, const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter*,
    int32_t, int32_t tagMode0, const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter*,
    ES_PlaneSet* planeWriteSet, const void*, SIF_Services* services) {
  return ES_QSEG2Stage_New(&LAYOUT, tagMode1, pixelFormat1, tagMode0, pixelFormat0, planeWriteSet,
                           services);
}
