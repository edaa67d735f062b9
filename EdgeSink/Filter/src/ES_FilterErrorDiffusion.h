// ES_FilterErrorDiffusion (filter type 6): turns each 8-bit colour plane of a
// line into a 1-bit plane by error diffusion and hands planar lines on. The
// error of a pixel goes half to the next pixel of the row and a quarter, an
// eighth and two sixteenths to the pixels x, x + 1, x + 2 and x + 3 of the next
// row; errors are 16.16 fixed point and start at 0 in every pass.
#pragma once

#include <cstdint>

#include "EdgeSink/Filter/src/ES_FilterPage.h"
#include "EdgeSink/src/ES_Filter.h"

constexpr int32_t ES_DIFFUSION_MARGIN_BEFORE = 1;
constexpr int32_t ES_DIFFUSION_MARGIN_AFTER = 3;

struct ES_FilterErrorDiffusion {
  ES_Filter head;  // operations, inner stage, line pool (one reference)
  const ES_StageCaps* caps;
  SIF_Services* services;
  int32_t inputKind;
  ES_FilterPage page;    // both descriptors, the selected one, pass size, lines received
  int32_t* stores[4];    // per plane two rows of storeWidth + 4 entries
  int32_t storeWidth;    // widest pass taken (the pool's width)
  int32_t* previous[4];  // entry of x = 0 of the row above
  int32_t* current[4];
};

// NULL when the record or an error store cannot be had, when the pool's bytes per
// pixel exceed 4, or when the filter does not take the input kind.
ES_Encoder* ES_FilterErrorDiffusion_Create(int32_t parameter, int32_t inputKind,
                                           const ES_PixelFormat* pixelFormat1,
                                           const ES_PixelFormat* pixelFormat0, ES_Encoder* inner,
                                           ES_LinePool* pool, SIF_Services* services);
void ES_FilterErrorDiffusion_Attach(ES_Encoder* stage);

// One row: in (width bytes) into packed bits out ((width + 7) / 8 bytes, most
// significant bit first, bits past the last pixel 0), with the row above and the
// row being made (each indexable from -1 to width + 2).
void ES_ErrorDiffusion_Row(const uint8_t* in, uint8_t* out, int32_t width, const int32_t* previous,
                           int32_t* current);
