// Span kernels of the page-buffer generator: paint pixels x0..x1 of one page
// row from the solid colour, the tiled pattern, the scaled image or the solid
// colour through an alpha mask, combined with the page through the current
// raster operation. One body serves pixels of 3 bytes (the page buffer) and
// of 4 bytes (the family nothing selects); N is the bytes per pixel.
#include <algorithm>
#include <cstring>

#include "PageManager/src/PM_VBGenerator.h"

namespace {

// Code 12 sets only bits 2 and 3, so Rop2Masks gives (s & ~d) | (s & d), which is s: the source
// replaces the page, and the kernels below take this value as a plain copy and skip the work rows.
constexpr uint32_t COPY = 12;

// Bit (2s + d) of a 4-bit code as masks over whole bytes.
struct Rop2Masks {
  // Each mask is 0xFF when its bit of the code is set and 0 otherwise, so one code acts on all
  // eight bits of a byte at once.
  uint8_t m0, m1, m2, m3;
  explicit Rop2Masks(uint32_t code)
      : m0(static_cast<uint8_t>(0u - (code & 1))),
        m1(static_cast<uint8_t>(0u - ((code >> 1) & 1))),
        m2(static_cast<uint8_t>(0u - ((code >> 2) & 1))),
        m3(static_cast<uint8_t>(0u - ((code >> 3) & 1))) {}
  // Each bit of the result takes the code bit indexed by 2*s + d for that bit; for example code 6
  // keeps only the terms where s and d differ, giving s ^ d, and code 0 gives 0 everywhere.
  uint8_t operator()(uint8_t s, uint8_t d) const {
    return static_cast<uint8_t>((m0 & ~s & ~d) | (m1 & ~s & d) | (m2 & s & ~d) | (m3 & s & d));
  }
};

// The result lies in 0..m-1 for negative v as well: v = -3, m = 8 gives -3 % 8 = -3, then 5. m
// must be positive.
int32_t positiveMod(int32_t v, int32_t m) {
  int32_t r = v % m;
  return r < 0 ? r + m : r;
}

// Combines bytes N*x0 up to N*(x1+1)-1 of page and source, every byte of each pixel alike; codes
// above 15 and empty spans leave the page as it is.
template <int N>
void rop2(uint8_t* page, const uint8_t* source, int32_t x0, int32_t x1, uint32_t code) {
  if (x1 < x0 || code > 15) return;
  const Rop2Masks op(code);
  for (size_t i = static_cast<size_t>(N) * x0, end = static_cast<size_t>(N) * (x1 + 1); i < end;
       ++i)
    page[i] = op(source[i], page[i]);
}

// The high four bits of the code act where a pattern bit is 1 and the low four where it is 0, bit
// by bit, so code 0xF0 copies the pattern and 0xCC (high and low both 12) copies the source.
template <int N>
void rop3(uint8_t* page, const uint8_t* source, const uint8_t* pattern, int32_t x0, int32_t x1,
          uint32_t code) {
  if (x1 < x0) return;
  const Rop2Masks high((code >> 4) & 15), low(code & 15);
  for (size_t i = static_cast<size_t>(N) * x0, end = static_cast<size_t>(N) * (x1 + 1); i < end;
       ++i) {
    const uint8_t p = pattern[i], s = source[i], d = page[i];
    page[i] = static_cast<uint8_t>((p & high(s, d)) | (~p & low(s, d)));
  }
}

// Writes three colour bytes; the fourth byte of a 4-byte pixel is set to 0.
template <int N>
void putColour(uint8_t* pixel, const uint8_t* colour) {
  pixel[0] = colour[0];
  pixel[1] = colour[1];
  pixel[2] = colour[2];
  if constexpr (N == 4) pixel[3] = 0;
}

// One pixel, then copies of what is written, doubling each time.
template <int N>
void fill(uint8_t* row, int32_t x0, int32_t x1, const uint8_t* colour) {
  if (x1 < x0) return;
  uint8_t* start = row + static_cast<ptrdiff_t>(N) * x0;
  // For 5 pixels of 3 bytes, total is 15: after the first pixel, copies of 3, 6 and 3 bytes bring
  // done to 6, 12 and 15.
  const size_t total = static_cast<size_t>(x1 - x0 + 1) * N;
  putColour<N>(start, colour);
  for (size_t done = N; done < total;) {
    // n never exceeds done, so the copied bytes [0, n) and the target [done, done + n) do not
    // overlap, as memcpy requires.
    const size_t n = std::min(done, total - done);
    std::memcpy(start + done, start, n);
    done += n;
  }
}

// Writes the solid colour over the span whatever the page held; the row y and any raster op are
// not looked at.
template <int N>
int32_t solid(PM_VBGenerator* g, int32_t, int32_t x0, int32_t x1, uint8_t* row) {
  fill<N>(row, x0, x1, g->solidColour);
  return 0;
}

// Calls paint(a, b) for each run of pixels whose pattern cell is set (255).
template <class Paint>
void setRuns(const PM_VBPatternRaster* p, int32_t y, int32_t x0, int32_t x1, Paint paint) {
  // The row offset counts one byte per cell, so this serves the one-byte-per-cell kinds; any value
  // other than 0xFF counts as unset. For cells 0xFF, 0xFF, 0, 0xFF from x0 = 10 it paints 10..11
  // and then 13..13.
  const int32_t w = p->width;
  const uint8_t* cells =
      p->pixels + static_cast<ptrdiff_t>(positiveMod(y - p->phaseY, p->height)) * w;
  // The phase shifts the tile: with width 8 and phaseX 2, page column 10 reads cell (10 - 2) mod 8
  // = 0.
  int32_t column = positiveMod(x0 - p->phaseX, w);
  int32_t start = -1;
  for (int32_t x = x0; x <= x1; ++x) {
    const bool set = cells[column] == 0xFF;
    if (set && start < 0) start = x;
    if (!set && start >= 0) {
      paint(start, x - 1);
      start = -1;
    }
    // Wraps the cell column instead of taking a remainder for every pixel.
    if (++column == w) column = 0;
  }
  // A run still open at the end of the span is closed at x1.
  if (start >= 0) paint(start, x1);
}

template <int N>
void paintPattern(const PM_VBPatternRaster* p, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  // An empty span or a missing or empty pattern leaves the row unchanged, which also keeps
  // positiveMod from dividing by zero.
  if (x1 < x0 || p == nullptr || p->width <= 0 || p->height <= 0 || p->pixels == nullptr) return;
  const int32_t w = p->width;
  const int32_t patternRow = positiveMod(y - p->phaseY, p->height);
  int32_t column = positiveMod(x0 - p->phaseX, w);
  if (p->kind == PM_PATTERN_CELLS) {
    // Cell kinds hold N bytes a cell here, copied to the page as they stand.
    const uint8_t* cells = p->pixels + static_cast<ptrdiff_t>(patternRow) * w * N;
    for (int32_t x = x0; x <= x1; ++x) {
      std::memcpy(row + static_cast<ptrdiff_t>(N) * x, cells + static_cast<ptrdiff_t>(N) * column,
                  N);
      if (++column == w) column = 0;
    }
    return;
  }
  // Two-colour patterns first paint the whole span colourB, then the set runs colourA; any other
  // kind paints only the set runs and leaves the other page pixels untouched.
  if (p->kind == PM_PATTERN_TWO_COLOUR) fill<N>(row, x0, x1, p->colourB);
  setRuns(p, y, x0, x1, [&](int32_t a, int32_t b) { fill<N>(row, a, b, p->colourA); });
}

// The image's destination rectangle limits a span; false when nothing is left.
bool clampToImage(const PM_VBRaster* image, int32_t y, int32_t* x0, int32_t* x1) {
  // Rows outside the image's destination rows give false before x0 and x1 are changed. Example:
  // image x = 10 with destinationWidth 5 limits a span 0..100 to 10..14.
  if (y < image->y || y >= image->y + image->destinationHeight) return false;
  *x0 = std::max(*x0, static_cast<int32_t>(image->x));
  *x1 = std::min(*x1, image->x + image->destinationWidth - 1);
  return *x0 <= *x1;
}

// The held source row for page line y, or NULL when it cannot be loaded.
const uint8_t* sourceRow(PM_VBGenerator* g, const PM_VBRaster* image, int32_t y,
                         int32_t pixelBytes) {
  // The vertical scale in 16.16 fixed point, sampled at the middle of the destination row: with
  // sourceHeight 50 over destinationHeight 100, step is 32768 and destination row 3 maps to 3.5 *
  // 32768 / 65536 = 1.75, so source row 1.
  const int32_t step = static_cast<int32_t>(image->verticalScale * 65536.0);
  const float product = static_cast<float>((y - image->y + 0.5) * step / 65536.0);
  int32_t r = static_cast<int32_t>(product);
  r = std::clamp(r, 0, image->sourceHeight - 1);
  // LoadRow only moves forward, so lines must arrive in non-decreasing y; the returned pointer
  // holds until a later load replaces the held rows.
  if (PM_VBRasterManager_LoadRow(g->store, r) != 0) return nullptr;
  // Held rows start at firstHeldRow, each sourceWidth * pixelBytes bytes long.
  return image->heldRows +
         static_cast<ptrdiff_t>(r - image->firstHeldRow) * image->sourceWidth * pixelBytes;
}

// Walks the destination columns from the image's left edge, so that every
// span of a row samples the same source columns, and calls put(x, j) for the
// columns x0..x1 with their source pixel j.
template <class Put>
void sampleColumns(const PM_VBRaster* image, int32_t x0, int32_t x1, Put put) {
  // At scale 1 the source column is just x - image->x.
  if (image->horizontalScale == 1.0) {
    for (int32_t x = x0; x <= x1; ++x) put(x, x - image->x);
    return;
  }
  // The destination is never narrower than the source, so step is at most 65536 and j moves at
  // most one column per destination column. With scale 0.5 (step 32768) phase starts at 16384,
  // goes to 49152 and then 81920, which sets bit 16, so source columns 0, 0, 1, 1, 2 follow.
  const int64_t step = static_cast<int64_t>(image->horizontalScale * 65536.0);
  uint32_t phase = static_cast<uint32_t>(step) >> 1;
  const int32_t last = image->sourceWidth - 1;
  int32_t j = 0;
  for (int32_t k = image->x; k <= x1; ++k) {
    // Columns left of x0 are walked only to advance j; the index is held to the last source
    // column.
    if (k >= x0) put(k, std::min(j, last));
    phase += static_cast<uint32_t>(step);
    if (phase & 0x10000u) {
      ++j;
      phase -= 0x10000u;
    }
  }
}

// One image pixel onto the page: the host's blue, green, red (as the renderer
// reads image pixels and palette entries) become the page's red, green, blue;
// a fourth byte stays where it is.
template <int N>
void putImagePixel(uint8_t* pixel, const uint8_t* source) {
  pixel[0] = source[2];
  pixel[1] = source[1];
  pixel[2] = source[0];
  if constexpr (N == 4) pixel[3] = source[3];
}

template <int N>
int32_t imageInto(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  const PM_VBRaster* image = g->image;
  // Returns 1 when the source row cannot be loaded, leaving the row unchanged.
  const uint8_t* source = sourceRow(g, image, y, N);
  if (source == nullptr) return 1;
  if (image->horizontalScale == 1.0) {
    // Callers have already clamped x0 to image->x, so this offset is not negative.
    const uint8_t* from = source + static_cast<ptrdiff_t>(N) * (x0 - image->x);
    for (int32_t x = x0; x <= x1; ++x, from += N)
      putImagePixel<N>(row + static_cast<ptrdiff_t>(N) * x, from);
    return 0;
  }
  sampleColumns(image, x0, x1, [&](int32_t x, int32_t j) {
    putImagePixel<N>(row + static_cast<ptrdiff_t>(N) * x, source + static_cast<ptrdiff_t>(N) * j);
  });
  return 0;
}

template <int N>
int32_t imageSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  if (g->image == nullptr || !clampToImage(g->image, y, &x0, &x1)) return 0;
  return imageInto<N>(g, y, x0, x1, row);
}

template <int N>
uint8_t blend(uint8_t page, uint8_t colour, uint32_t a, bool divide) {
  // sum is at most 255 * 255. Page 0, colour 255, a = 128: sum 32640, which divides to 128 but
  // shifts to 127.
  const uint32_t sum = page * (255u - a) + colour * a;
  return static_cast<uint8_t>(divide ? sum / 255u : sum >> 8);
}

template <int N>
int32_t alphaSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  const PM_VBRaster* mask = g->image;
  if (mask == nullptr || !clampToImage(mask, y, &x0, &x1)) return 0;
  const uint8_t* alpha = sourceRow(g, mask, y, 1);
  if (alpha == nullptr) return 1;
  // The 1:1 mask of the 3-byte kernels shifts by 8; every other blend divides.
  const bool divide = N == 4 || mask->horizontalScale != 1.0;
  const uint8_t* c = g->solidColour;
  sampleColumns(mask, x0, x1, [&](int32_t x, int32_t j) {
    // Only one mask byte per column is read; alpha 0 leaves the page pixel, 255 puts the colour
    // without blending.
    const uint32_t a = alpha[j];
    uint8_t* pixel = row + static_cast<ptrdiff_t>(N) * x;
    if (a == 0) return;
    if (a == 255) {
      putColour<N>(pixel, c);
      return;
    }
    for (int i = 0; i < 3; ++i) pixel[i] = blend<N>(pixel[i], c[i], a, divide);
    if constexpr (N == 4) pixel[3] = 0;
  });
  return 0;
}

template <int N>
int32_t solidRop(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  // Code 12 is a copy, so the plain fill does it without a work row.
  if (g->ropCode == COPY) return solid<N>(g, y, x0, x1, row);
  if (x1 < x0) return 0;
  // The work row holds the colour at the same columns as the page, because rop2 indexes both
  // buffers alike.
  fill<N>(g->workRowA, x0, x1, g->solidColour);
  rop2<N>(row, g->workRowA, x0, x1, g->ropCode);
  return 0;
}

template <int N>
int32_t patternSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  paintPattern<N>(g->pattern, y, x0, x1, row);
  return 0;
}

template <int N>
int32_t patternRop(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  const PM_VBPatternRaster* p = g->pattern;
  // The same checks as paintPattern, made here before the copy shortcut and the work row are used.
  if (p == nullptr || x1 < x0 || p->pixels == nullptr || p->width <= 0 || p->height <= 0) return 0;
  if (p->ropCode == COPY) return patternSpan<N>(g, y, x0, x1, row);
  uint8_t* a = g->workRowA;
  if (p->kind == PM_PATTERN_MASK) {
    // As the renderer draws it: only the set cells take part, the others keep
    // the page.
    setRuns(p, y, x0, x1, [&](int32_t s, int32_t e) {
      // Each run gets its own colour fill and raster op, the work row reused from run to run.
      fill<N>(a, s, e, p->colourA);
      rop2<N>(row, a, s, e, p->ropCode);
    });
    return 0;
  }
  // Clears this span of the work row before the pattern is painted into it and combined with the
  // page.
  std::memset(a + static_cast<ptrdiff_t>(N) * x0, 0, static_cast<size_t>(x1 - x0 + 1) * N);
  paintPattern<N>(p, y, x0, x1, a);
  rop2<N>(row, a, x0, x1, p->ropCode);
  return 0;
}

template <int N>
int32_t imageRop(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  const PM_VBRaster* image = g->image;
  if (image == nullptr || !clampToImage(image, y, &x0, &x1)) return 0;
  // Without a pattern a copy code writes the image straight into the page.
  if (image->pattern == nullptr && image->ropCode == COPY) return imageInto<N>(g, y, x0, x1, row);
  // Image pixels go to work row A at page columns; a failed row load returns 1 before the page
  // changes.
  if (imageInto<N>(g, y, x0, x1, g->workRowA) != 0) return 1;
  if (image->pattern != nullptr) {
    uint8_t* b = g->workRowB;
    std::memset(b + static_cast<ptrdiff_t>(N) * x0, 0, static_cast<size_t>(x1 - x0 + 1) * N);
    paintPattern<N>(image->pattern, y, x0, x1, b);
    // ropCode acts here as a three-operand code: image as source, pattern as pattern, page as
    // destination.
    rop3<N>(row, g->workRowA, b, x0, x1, image->ropCode);
    return 0;
  }
  // Only codes 0 to 15 change the page here; rop2 ignores larger codes.
  rop2<N>(row, g->workRowA, x0, x1, image->ropCode);
  return 0;
}

}  // namespace

// The exported kernels fix N to 3 bytes a pixel; each takes the page row y, the inclusive columns
// x0..x1 and the row start, and returns 0, or 1 when a source row could not be loaded.
int32_t PM_VBGenerator_SolidSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                 uint8_t* row) {
  return solid<3>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_PatternSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row) {
  return patternSpan<3>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_ImageSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                 uint8_t* row) {
  return imageSpan<3>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_AlphaSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                 uint8_t* row) {
  return alphaSpan<3>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_SolidRopSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                    uint8_t* row) {
  return solidRop<3>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_PatternRopSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                      uint8_t* row) {
  return patternRop<3>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_ImageRopSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                    uint8_t* row) {
  return imageRop<3>(g, y, x0, x1, row);
}
// The alpha raster-op kernel runs the same body as the plain alpha kernel, so the mask blend takes
// no raster op.
int32_t PM_VBGenerator_AlphaRopSpan(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                    uint8_t* row) {
  return alphaSpan<3>(g, y, x0, x1, row);
}
void PM_VBGenerator_Rop2(uint8_t* page, const uint8_t* source, int32_t x0, int32_t x1,
                         uint32_t code) {
  rop2<3>(page, source, x0, x1, code);
}
void PM_VBGenerator_Rop3(uint8_t* page, const uint8_t* source, const uint8_t* pattern, int32_t x0,
                         int32_t x1, uint32_t code) {
  // Only the low eight bits of the code are passed on.
  rop3<3>(page, source, pattern, x0, x1, code & 0xFF);
}

// The same kernels with N = 4.
int32_t PM_VBGenerator_SolidSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row) {
  return solid<4>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_PatternSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                     uint8_t* row) {
  return patternSpan<4>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_ImageSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row) {
  return imageSpan<4>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_AlphaSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                   uint8_t* row) {
  return alphaSpan<4>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_AlphaRopSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                      uint8_t* row) {
  return alphaSpan<4>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_SolidRopSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                      uint8_t* row) {
  return solidRop<4>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_PatternRopSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                        uint8_t* row) {
  return patternRop<4>(g, y, x0, x1, row);
}
int32_t PM_VBGenerator_ImageRopSpan32(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1,
                                      uint8_t* row) {
  return imageRop<4>(g, y, x0, x1, row);
}
void PM_VBGenerator_Rop2_32(uint8_t* page, const uint8_t* source, int32_t x0, int32_t x1,
                            uint32_t code) {
  rop2<4>(page, source, x0, x1, code);
}
void PM_VBGenerator_Rop3_32(uint8_t* page, const uint8_t* source, const uint8_t* pattern,
                            int32_t x0, int32_t x1, uint32_t code) {
  rop3<4>(page, source, pattern, x0, x1, code & 0xFF);
}
