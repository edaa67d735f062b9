// The QSEG2 codec: the symbol-separation output stage (layout 5): code heads in stream 0, the literal bytes of component k in stream 1 + k.
#pragma once

#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Stage.h"

ES_QSEG2Stage* ES_QSEG2EncodeHuffmanSymbolSeparation_Create(
    int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    ES_PlaneSet* planeWriteSet, const void* reserved, SIF_Services* services);
