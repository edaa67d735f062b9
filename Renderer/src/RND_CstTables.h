// Built-in constants of the colour code: the gamma tables of the device-matrix
// records, the XYZ-to-linear-RGB matrix (D65 primaries) shared by the set-up and
// the ICC reader, and the 12-bit linear to 8-bit sRGB-encoded output table.
#pragma once

#include <cstdint>

constexpr int32_t RND_CST_GAMMA_COUNT = 5;  // gamma 1.0, 1.4, 1.8, 2.2, 2.6
constexpr int32_t RND_CST_SRGB_ENTRIES = 4096;

struct RND_CstTables {
  // Entry i = 65535 x (i/255)^gamma, rounded to the nearest integer.
  uint16_t gamma[RND_CST_GAMMA_COUNT][256];
  // Entry v = 255 x sRGB(v / 4095), rounded to the nearest integer.
  uint8_t srgb[RND_CST_SRGB_ENTRIES];
};

// The tables, computed once on first use.
const RND_CstTables* RND_CstTables_Get();

// XYZ to linear RGB: rows red, green, blue.
extern const float RND_CST_XYZ_TO_RGB[3][3];
