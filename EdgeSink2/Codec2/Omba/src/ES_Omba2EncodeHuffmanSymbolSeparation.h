// The Omba2 codec: the symbol-separation entropy stage (layout 5): order, run and tag codes in
// stream 0, the error codes of each component in a stream of its own.
#pragma once

#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Stage.h"

ES_Omba2Stage* ES_Omba2EncodeHuffmanSymbolSeparation_Create(
    int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable, SIF_Services* services);
