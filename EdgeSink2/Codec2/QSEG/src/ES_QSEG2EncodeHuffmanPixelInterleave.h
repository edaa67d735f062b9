// The QSEG2 codec: the pixel-interleave output stage (layout 1): every code and literal byte in one stream.
#pragma once

#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Stage.h"

ES_QSEG2Stage* ES_QSEG2EncodeHuffmanPixelInterleave_Create(
    int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    ES_PlaneSet* planeWriteSet, const void* reserved, SIF_Services* services);
