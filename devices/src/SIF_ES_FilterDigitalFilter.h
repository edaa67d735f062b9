// SIF_ES_FilterDigitalFilter (filter 0x3004): a symmetric 7-tap filter along
// each line, per colour component, with one coefficient set for image pixels
// (tag class 2) and one for all others, from the resource library (table
// type 106). Hands a new span line of the same geometry, every span literal.
#pragma once

#include <cstdint>

#include "devices/src/SIF_ES_FilterHead.h"

constexpr int32_t SIF_DIGITAL_TAPS = 4;  // centre, distances 1 to 3

struct SIF_ES_FilterDigitalFilter {
  SIF_ES_FilterHead base;
  uint8_t* work;  // width x bpp pixel bytes, then one tag byte per pixel
  // [set][component][tap], unit 1/4096; set 1 for image pixels.
  int32_t coefficients[2][4][SIF_DIGITAL_TAPS];
};

ES_Encoder* SIF_ES_FilterDigitalFilter_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                              const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                              const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                              ES_LinePool* pool, SIF_Services* services);
void SIF_ES_FilterDigitalFilter_Attach(ES_Encoder* filter);
