// SIF_ES_FilterTrapping (filter 0x3001): on pages of the second descriptor
// (4-byte pixels p0 to p3), where a dark pixel (high p0) borders a light
// area, raises its other three components towards those of its neighbours so
// that misregistration of the colour planes leaves no gap; where p0 is high
// and the others low it can put fixed values in their place. The total of the
// components stays under an ink limit. A 3 x 3 or 5 x 5 window holds one or
// two lines back. Pages of the first descriptor pass untouched. Parameters:
// resource table type 104, number 1.
#pragma once

#include <cstdint>

#include "devices/src/SIF_ES_FilterHead.h"
#include "devices/src/SIF_FilterRing.h"

struct SIF_TrappingParameters {
  uint32_t switches;  // bit 1 replacement, bit 2 window 5 x 5
  int32_t dark;       // the centre p0 at least this
  int32_t light;      // some window p0 at most this
  int32_t low;        // a centre component raised only when at most this
  int32_t high;       // some window component at least this
  int32_t average;    // samples at least this enter the average
  int32_t inkLimit;
  int32_t largest[4];  // replacement: largest p1 to p3 ([0] unused)
  int32_t smallestP0;
  uint8_t values[4];  // replacement values of p1 to p3 ([0] unused)
};

struct SIF_ES_FilterTrapping {
  SIF_ES_FilterHead base;
  SIF_FilterRing ring;  // five slots
  // Per slot: bit 0 some component not 0, bit 1 some pixel with p0 at least
  // the dark threshold. The spans in the ring carry the same bits for their
  // own pixels in the top byte of their flags.
  uint32_t lineFlags[SIF_FILTER_RING_MAX];
  int32_t half;         // 1 (3 x 3) or 2 (5 x 5)
  int32_t passThrough;  // a first-descriptor page
  SIF_TrappingParameters parameters;
};

ES_Encoder* SIF_ES_FilterTrapping_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                         const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                         const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                         ES_LinePool* pool, SIF_Services* services);
void SIF_ES_FilterTrapping_Attach(ES_Encoder* filter);
