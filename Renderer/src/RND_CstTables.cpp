/*
 * Builds the colour code's constant tables once on first request: five power-law gamma curves
 * taking 8-bit values to 16-bit, and a 4096-entry table taking 12-bit linear values to 8-bit
 * sRGB-encoded bytes; the fixed XYZ-to-RGB matrix sits beside them.
 */
#include "Renderer/src/RND_CstTables.h"

#include <cmath>

const float RND_CST_XYZ_TO_RGB[3][3] = {
    {3.2410f, -1.5374f, -0.4986f},
    {-0.9692f, 1.8760f, 0.0416f},
    {0.0556f, -0.2040f, 1.0570f},
};

namespace {

RND_CstTables build() {
  RND_CstTables t{};
  static const double gammas[RND_CST_GAMMA_COUNT] = {1.0, 1.4, 1.8, 2.2, 2.6};
  for (int32_t g = 0; g < RND_CST_GAMMA_COUNT; ++g) {
    for (int32_t i = 0; i < 256; ++i) {
      double v = 65535.0 * std::pow(i / 255.0, gammas[g]);
      t.gamma[g][i] = static_cast<uint16_t>(std::lround(v));
    }
  }
  for (int32_t v = 0; v < RND_CST_SRGB_ENTRIES; ++v) {
    double x = v / 4095.0;
    // Below 0.0031308 the encoding is linear; v = 4095 gives 1.055 - 0.055 = 1, so entry 255.
    double e = x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
    long r = std::lround(255.0 * e);
    t.srgb[v] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
  }
  return t;
}

}  // namespace

const RND_CstTables* RND_CstTables_Get() {
  static const RND_CstTables tables = build();
  return &tables;
}
