// One rasteriser at 600 dpi over its own services, for the glyph tests.
#pragma once

#include <gtest/gtest.h>

#include "FontTestSupport.h"

struct TestRasterizer {
  FontTestServices services;
  int64_t baseline = services.inUse();
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  ~TestRasterizer() { FNT_Rasterizer_Destroy(r); }
  // Rasterises (expecting success and a sound result) and decodes; the result is
  // released unless the descriptor is kept.
  Raster Run(const FNT_Outline* outline, uint32_t option, int16_t weight = 0, int32_t amount = 0,
             int32_t amountGiven = 0, FNT_RasterDescriptor* keep = nullptr) {
    FNT_RasterDescriptor d{};
    EXPECT_EQ(FNT_Rasterizer_Rasterize(r, &d, option, outline, weight, 12, amount, amountGiven), 0);
    if (d.status != 0) return Raster();
    EXPECT_EQ(CheckResult(d), "") << std::hex << option;
    Raster out = Decode(d);
    if (keep != nullptr)
      *keep = d;
    else
      FNT_Rasterizer_Release(r, &d);
    return out;
  }
};
