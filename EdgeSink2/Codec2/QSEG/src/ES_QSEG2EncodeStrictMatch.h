// The strict-match stage of the QSEG2 codec: the Omba2 stage with the
// predictors in their fixed order (0 left, 1 up, 2 up-left, 3 up-right,
// 4 far). FindMatch reports the predictor number; among equal runs the first
// predictor tried wins (left, then up, up-left, up-right, far).
#pragma once

#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"

using ES_QSEG2EncodeStrictMatch = ES_Omba2EncodeStrictMatch;

ES_QSEG2EncodeStrictMatch* ES_QSEG2EncodeStrictMatch_Create(
    const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter* parameter1,
    const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
    const ES_StageCaps* caps, const ES_TagTable* inverseTagTable, SIF_Services* services);
