// Four-level anti-aliasing: a glyph scanned at twice the resolution in both
// directions becomes runs of levels 0, 85, 170 and 255, judged from the coverage
// of each pixel's two sub-lines and, in the ambiguous middle case, of their
// neighbours above and below.
#pragma once

#include <cstddef>
#include <cstdint>

struct FNT_Allocator;
struct FNT_RunStore;

struct FNT_AntiAlias {
  FNT_Allocator* allocator;
  uint8_t* coverage;  // six lines of coverage values, one byte per pixel
  size_t capacity;    // bytes
};

void FNT_AntiAlias_Init(FNT_AntiAlias* aa, FNT_Allocator* allocator);
void FNT_AntiAlias_Release(FNT_AntiAlias* aa);
// Coverage of one sub-line's pixels from its runs (sub-pixel columns), into
// coverage[0 .. width): 5 for a pixel covered whole, 2 or 3 for its right or left
// half alone; sums are kept at most 5.
void FNT_AntiAlias_Coverage(const uint16_t* runs, size_t runCount, int32_t width,
                            uint8_t* coverage);
// The level of a pixel from the coverage of sub-lines 2i - 2 .. 2i + 3 (c[0] ..
// c[5]); sub-lines outside the glyph count as empty.
uint8_t FNT_AntiAlias_Level(const uint8_t c[6]);
// The sub-line runs (2 x height lines of two values) into level runs (height lines
// of three values) of width pixels: 0, or 1 without memory.
int FNT_AntiAlias_Run(FNT_AntiAlias* aa, const FNT_RunStore* subLines, int32_t height,
                      int32_t width, FNT_RunStore* levels);
