#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanSymbolSeparation.h"

namespace {

constexpr int32_t STREAMS = 5;

// Heads in stream 0; byte j of each literal pixel in stream 1 + j.
using Two = ES_QSEG2Coder<1, 1, 0, 1, 1>;
using Five = ES_QSEG2Coder<1, 4, 0, 1, 1>;
constexpr ES_QSEG2Coders TWO = Two::coders(false, 2);
constexpr ES_QSEG2Coders FIVE = Five::coders(false, STREAMS);

// Reports of a full block: line 130 for the code stream, 125 + k for literal
// stream k = 1 to 4; of the last bytes: 188 for the code stream, 183 + k.
constexpr ES_QSEG2Layout LAYOUT = {
    {STREAMS,
     "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffmanSymbolSeparation",
     {130, 126, 127, 128, 129},
     {188, 184, 185, 186, 187}},
    ES_QSEG2Stage_ResetComponents,
    Two::PutPattern,
    &TWO,
    &FIVE,
};

}  // namespace

ES_QSEG2Stage* ES_QSEG2EncodeHuffmanSymbolSeparation_Create(
    int32_t, int32_t tagMode1, const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter*,
    int32_t, int32_t tagMode0, const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter*,
    ES_PlaneSet* planeWriteSet, const void*, SIF_Services* services) {
  return ES_QSEG2Stage_New(&LAYOUT, tagMode1, pixelFormat1, tagMode0, pixelFormat0, planeWriteSet,
                           services);
}
