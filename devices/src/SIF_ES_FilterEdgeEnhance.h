// SIF_ES_FilterEdgeEnhance (filter 0x3002): sharpens edges and thin lines
// before screening. For every pixel and component it looks at the 3 x 3
// neighbourhood over three lines; where it finds an edge (a strong gradient)
// or a one-pixel line on a flat background it replaces the sample through an
// enhancement table, and with 4-byte pixels of the second descriptor keeps
// the total of the components under an ink limit. Line n leaves the filter
// when line n + 1 has arrived, the last line at the end of the pass.
// Parameters: resource table type 105.
#pragma once

#include <cstdint>

#include "devices/src/SIF_ES_FilterHead.h"
#include "devices/src/SIF_FilterRing.h"

struct SIF_EdgeEnhanceParameters {
  uint32_t switches;          // bit 7 edges, bit 6 minimum test, bit 5 line test
  int32_t lineBackground[4];  // A(c)
  int32_t minimum[4];         // B(c)
  int32_t smallestCentre[4];  // C(c)
  int32_t edge[4];            // D(c)
  int32_t lineContrast[4];    // E(c)
  const uint8_t* table;       // enhancement table: value v, component c at 4v + 3 - c
  int64_t inkLimit;
};

struct SIF_ES_FilterEdgeEnhance {
  SIF_ES_FilterHead base;
  SIF_FilterRing ring;  // three slots; the line handed on next is in slot linesOutput mod 3
  int32_t blank[3];     // per slot: the line is all 0
  SIF_EdgeEnhanceParameters parameters;
};

ES_Encoder* SIF_ES_FilterEdgeEnhance_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                            const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                            const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                            ES_LinePool* pool, SIF_Services* services);
void SIF_ES_FilterEdgeEnhance_Attach(ES_Encoder* filter);
