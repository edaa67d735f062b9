// Table-driven arctangent in 16-bit angle units: 0x4000 is a quarter turn,
// 0x8000 a half turn. Integer only; the ratio of the two operands is truncated
// to 1/256 and looked up without interpolation.
#pragma once

#include <cstdint>

// Entry i = floor(atan(i / 256) * 32768 / pi), i = 0..255.
extern const uint16_t IMG_AtanTable[256];

// Angle of the vector (c, y), c >= 0 and y >= 0, in 0..0x4000; the zero
// vector gives 0x2000.
uint16_t IMG_Atan_Octant(uint32_t c, uint32_t y);
// Orientation of the vector (-b, a) folded into one half turn, 0..0x8000;
// (a, b) and (-a, -b) give the same value. Magnitudes below 2^24.
uint16_t IMG_Atan_Orientation(int32_t a, int32_t b);
// Angle of the vector (-a, b), b >= 0, in 0..0x8000.
uint16_t IMG_Atan_UpperHalf(int32_t a, int32_t b);
// The table entry for a / p (0 <= a < p); 0 when p is 0.
uint16_t IMG_Atan_Ratio(uint32_t p, uint32_t a);
