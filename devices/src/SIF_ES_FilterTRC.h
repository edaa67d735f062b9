// SIF_ES_FilterTRC (filter 0x3003): scales every sample of a span line by a
// gain given as a percentage in the parameter and hands a new span line of
// the same geometry to the next stage.
#pragma once

#include <cstdint>

#include "devices/src/SIF_ES_FilterHead.h"

struct SIF_ES_FilterTRC {
  SIF_ES_FilterHead base;
};

ES_Encoder* SIF_ES_FilterTRC_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                    const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                    const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                    ES_LinePool* pool, SIF_Services* services);
void SIF_ES_FilterTRC_Attach(ES_Encoder* filter);
