// SIF_ES_FilterTrim (filter 0x3006): cuts a line wider than the parameter
// down to that width, removing the excess equally on both sides. Works in
// place on span lines and hands the same line on.
#pragma once

#include <cstdint>

#include "devices/src/SIF_ES_FilterHead.h"

struct SIF_ES_FilterTrim {
  SIF_ES_FilterHead base;
  int32_t outputWidth;  // W
  int32_t excess;       // input width minus the parameter, 0 when not wider
};

ES_Encoder* SIF_ES_FilterTrim_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                     const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                     const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                     ES_LinePool* pool, SIF_Services* services);
void SIF_ES_FilterTrim_Attach(ES_Encoder* filter);
