#include "fonts/FNT_AntiAlias.h"

#include <cstring>

#include "fonts/FNT_Allocator.h"
#include "fonts/FNT_SpanMaker.h"

void FNT_AntiAlias_Init(FNT_AntiAlias* aa, FNT_Allocator* allocator) {
  aa->allocator = allocator;
  aa->coverage = nullptr;
  aa->capacity = 0;
}

void FNT_AntiAlias_Release(FNT_AntiAlias* aa) {
  FNT_Allocator_Free(aa->allocator, aa->coverage);
  aa->coverage = nullptr;
  aa->capacity = 0;
}

void FNT_AntiAlias_Coverage(const uint16_t* runs, size_t runCount, int32_t width,
                            uint8_t* coverage) {
  std::memset(coverage, 0, static_cast<size_t>(width));
  auto add = [&](int32_t pixel, int value) {
    if (pixel < 0 || pixel >= width) return;
    int sum = coverage[pixel] + value;
    // The cap keeps a pixel at full coverage 5 when two half runs (2 + 3) or overlapping runs meet
    // in it.
    coverage[pixel] = static_cast<uint8_t>(sum > 5 ? 5 : sum);
  };
  for (size_t r = 0; r < runCount; ++r) {
    int32_t b = runs[2 * r], a = runs[2 * r + 1];
    // Runs count sub-pixel columns, two per pixel, and include both of their ends.
    int32_t first = b >> 1, last = a >> 1;
    if (first == last) {
      add(first, (b == a && (b & 1)) ? 2 : 5);
      continue;
    }
    add(first, (b & 1) ? 2 : 5);
    for (int32_t p = first + 1; p < last && p < width; ++p) add(p, 5);
    add(last, (a & 1) ? 5 : 3);
  }
}

namespace {

inline uint8_t levelOf(const uint8_t c[6]) {
  // c[0] .. c[5] are sub-lines 2i - 2, 2i - 1, 2i, 2i + 1, 2i + 2, 2i + 3.
  switch (c[2] + c[3]) {
    case 0: case 1: case 9: return 0;
    case 2: case 3: case 4: case 6: return 85;
    case 7: case 8: return 170;
    case 10: return 255;
    case 5: {
      // A half-covered pixel with empty sub-lines on both sides is a thin line standing alone, so
      // it is drawn full.
      if (c[1] == 0 && c[4] == 0) return 255;
      bool above = c[1] + c[2] == 10;
      // For example c = {0, 5, 5, 0, 0, 0}: the sum is 5, the sub-line above is full so above
      // holds, c[0] is empty, and the level is 170.
      if ((above && c[0] != 5) || (!above && c[3] + c[4] == 10 && c[5] != 5)) return 170;
      return 85;
    }
    default: return 0;
  }
}

}  // namespace

uint8_t FNT_AntiAlias_Level(const uint8_t c[6]) { return levelOf(c); }

int FNT_AntiAlias_Run(FNT_AntiAlias* aa, const FNT_RunStore* sub, int32_t height, int32_t width,
                      FNT_RunStore* levels) {
  if (FNT_RunStore_Start(levels, aa->allocator, height, 3) != 0) return 1;
  if (height == 0 || width == 0) return 0;
  size_t w = static_cast<size_t>(width);
  void* buffer = aa->coverage;
  // Six ring lines plus one all-zero line for sub-lines outside the glyph; nothing needs keeping,
  // so used is 0.
  if (FNT_Allocator_Reserve(aa->allocator, &buffer, &aa->capacity, 0, 7 * w, 1) != 0) return 1;
  aa->coverage = static_cast<uint8_t*>(buffer);
  uint8_t* empty = aa->coverage + 6 * w;
  std::memset(empty, 0, w);

  // Where each sub-line's runs start in the store.
  int32_t subLines = sub->lines;
  size_t offset = 0;
  int32_t next = 0;  // the next sub-line to read
  auto lineOf = [&](int32_t k) -> uint8_t* {
    if (k < 0 || k >= subLines) return empty;
    // Sub-line k lives in slot k % 6. Reading 2i + 3 overwrites 2i - 3, which the window no longer
    // needs.
    return aa->coverage + static_cast<size_t>(k % 6) * w;
  };
  auto readUpTo = [&](int32_t k) {  // coverage of every sub-line up to k
    for (; next <= k && next < subLines; ++next) {
      size_t n = sub->lineCounts[next];
      FNT_AntiAlias_Coverage(sub->runs + 2 * offset, n, width, lineOf(next));
      offset += n;
    }
  };
  uint8_t c[6];
  for (int32_t i = 0; i < height; ++i) {
    readUpTo(2 * i + 3);
    const uint8_t* rows[6];
    for (int k = 0; k < 6; ++k) rows[k] = lineOf(2 * i - 2 + k);
    uint8_t runLevel = 0;
    int32_t runStart = 0;
    // x goes one past the last pixel, so a closing level 0 flushes any run still open.
    for (int32_t x = 0; x <= width; ++x) {
      uint8_t level = 0;
      if (x < width) {
        int v = rows[2][x] + rows[3][x];
        if (v == 10) {
          level = 255;
        } else if (v != 0) {
          for (int k = 0; k < 6; ++k) c[k] = rows[k][x];
          level = levelOf(c);
        }
      }
      if (level == runLevel) continue;
      if (runLevel != 0) {
        // Each run stores its level, first pixel and last pixel inclusive; level 0 is never
        // stored.
        uint16_t run[3] = {runLevel, static_cast<uint16_t>(runStart), static_cast<uint16_t>(x - 1)};
        if (FNT_RunStore_Append(levels, aa->allocator, i, run) != 0) return 1;
      }
      runLevel = level;
      runStart = x;
    }
  }
  return 0;
}
