// The Omba2 codec: the pixel-interleave entropy stage (layout 1): every code in one stream.
#pragma once

#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Stage.h"

ES_Omba2Stage* ES_Omba2EncodeHuffmanPixelInterleave_Create(
    int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable, SIF_Services* services);
