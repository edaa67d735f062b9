/*
 * Span painters for one line of a display-list band: each writes pixels x0..x1 (inclusive) of a
 * 4-byte or 1-byte line from a solid colour, a row of a cached image or a tiled pattern, then
 * writes tag class cls over the span unless cls is negative. The raster-operation painters copy
 * the line into destinationScratch, draw the source (and, for an image with a pattern, the
 * pattern) into sourceScratch and patternScratch through the plain painters with cls -1, and
 * combine them with the Rop kernels. finish32 and finish8 then set tags by comparing the results
 * with the still unchanged line, and only after that store the results. The scratch arrays are
 * indexed by absolute x, as words on 4-byte lines and as bytes on 1-byte lines, so they must reach
 * x1. A return of 1 means the span could not be drawn and the line was left untouched.
 */
#include "Renderer/src/RND_Painters.h"

#include <cstring>

#include "Renderer/src/RND_DLRasterSupport.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_RopKernels.h"

namespace {

// The code the painters treat as a plain copy: they skip the scratch buffers and draw straight
// into the line.
constexpr uint32_t COPY = 12;
// Without a pattern, tagRules toggles tags over changed pixels for this code instead of writing
// them.
constexpr uint32_t XOR = 6;
// Without a pattern, tagRules writes tag 0 over the pixels whose result equals the source for this
// code.
constexpr uint32_t AND = 8;

// memcpy allows unaligned pixel addresses; the word is in host byte order.
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// C++ % keeps the sign of a, so -7 % 8 is -7 and this returns 1. m must be positive.
int32_t positiveMod(int32_t a, int32_t m) {
  int32_t r = a % m;
  return r < 0 ? r + m : r;
}

// Inclusive bounds; nothing is written when x1 < x0.
void fill32(uint8_t* pixels, int32_t x0, int32_t x1, uint32_t word) {
  for (int32_t x = x0; x <= x1; ++x) store32(pixels + 4 * static_cast<ptrdiff_t>(x), word);
}

// A negative class means no tagging, which is how painters that draw into scratch buffers keep the
// tags untouched.
void tags(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls) {
  if (cls >= 0) RND_Tag_Write(s, x0, x1, cls);
}

// Image painters on n-byte pixels.
template <int N>
int32_t drawImage(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                  uint8_t* pixels, int32_t cls) {
  // The cache is only trusted after the checks below.
  auto* c = static_cast<RND_ImageCache*>(image->cache);
  // A cache given back at a band refresh may serve another image by now.
  if (c == nullptr || c->image != image || c->bytes != N) return 1;
  // An empty span succeeds without touching the same-above state.
  if (x1 < x0) return 0;
  // The row index is relative to the image origin, then checked against the rows held in the band.
  int32_t row = RND_ImageCache_RowAt(c->ys, static_cast<int64_t>(y) - c->originY);
  if (row < c->firstRow || row > c->lastRow) return 1;
  int64_t k0 = static_cast<int64_t>(x0) - c->originX;
  int64_t k1 = static_cast<int64_t>(x1) - c->originX;
  int32_t column = RND_ImageCache_ColumnAt(c, k0) - c->columnOffset;
  // Both ends of the span must map to columns inside the cached row, so the copy below cannot read
  // past it.
  if (k0 < 0 || column < 0 || RND_ImageCache_ColumnAt(c, k1) - c->columnOffset >= c->rowPixels)
    return 1;
  // sameAsAbove is set only when the previous call on this image drew line y - 1 with the same
  // span and the same source row.
  if (s->sameAboveDetection) {
    bool same = c->previousValid && c->previousLine == y - 1 && c->previousX0 == x0 &&
                c->previousX1 == x1 &&
                RND_ImageCache_RowAt(c->ys, static_cast<int64_t>(y) - 1 - c->originY) == row;
    image->sameAsAbove = same ? 1 : 0;
    c->previousValid = 1;
    c->previousLine = y;
    c->previousX0 = x0;
    c->previousX1 = x1;
  } else {
    // With detection off, the stored span is forgotten, so turning it back on cannot match a stale
    // line.
    c->previousValid = 0;
  }
  // 64-bit arithmetic keeps the byte offset of a late row from overflowing.
  const uint8_t* source = c->band + (static_cast<int64_t>(row - c->firstRow) * c->rowPixels) * N;
  uint8_t* out = pixels + static_cast<ptrdiff_t>(x0) * N;
  int32_t count = x1 - x0 + 1;
  if (c->unitStep) {
    std::memcpy(out, source + static_cast<ptrdiff_t>(column) * N, static_cast<size_t>(count) * N);
  } else {
    // The 16.16 accumulator stands where it stood after stepping from the
    // image's left edge to x0, carries included.
    const uint32_t xs = static_cast<uint32_t>(c->xs);
    // The fractional part of xs/2 + k0 * xs is the position of pixel x0, sampled at pixel centres;
    // the whole part is already in column. Example with xs = 0x8000 and k0 = 0: acc starts at
    // 0x4000, pixel 0 copies p[0] (acc 0xC000), pixel 1 copies p[0] (acc 0x14000, step, 0x4000),
    // pixel 2 copies p[1].
    uint32_t acc =
        static_cast<uint32_t>(((c->xs >> 1) + k0 * static_cast<int64_t>(c->xs)) & 0xFFFF);
    const uint8_t* p = source + static_cast<ptrdiff_t>(column) * N;
    for (int32_t i = 0; i < count; ++i) {
      std::memcpy(out + static_cast<ptrdiff_t>(i) * N, p, N);
      acc += xs;
      // Each output pixel advances the source by at most one pixel.
      if (acc & 0x10000u) {
        p += N;
        acc -= 0x10000u;
      }
    }
  }
  tags(s, x0, x1, cls);
  return 0;
}

// Pattern painters on n-byte pixels.
template <int N>
int32_t drawPattern(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                    int32_t x1, uint8_t* pixels, int32_t cls) {
  // A zero-sized or cell-less pattern is refused before any modulus by zero.
  int32_t pw = pattern->width, ph = pattern->height;
  if (pw == 0 || ph == 0 || pattern->cells == nullptr) return 1;
  if (x1 < x0) return 0;
  int32_t row = positiveMod(y - pattern->originY, ph);
  // Example: originX 10, width 8, x0 3 gives column positiveMod(-7, 8) = 1.
  int32_t column = positiveMod(x0 - pattern->originX, pw);
  // Cell patterns hold whole N-byte pixels per cell; the other kinds hold one byte per cell, 0xFF
  // meaning set.
  const uint8_t* cells = pattern->cells + static_cast<ptrdiff_t>(row) * pw *
                                              (pattern->patternKind == PM_PATTERN_CELLS ? N : 1);
  // On 1-byte lines put writes only the low byte of each colour.
  uint32_t a = load32(pattern->colourA), b = load32(pattern->colourB);
  uint8_t* out = pixels + static_cast<ptrdiff_t>(x0) * N;
  auto put = [](uint8_t* at, uint32_t v) {
    if (N == 4) {
      store32(at, v);
    } else {
      *at = static_cast<uint8_t>(v);
    }
  };
  // One loop per kind: the cell column wraps at the cell width.
  switch (pattern->patternKind) {
    case PM_PATTERN_MASK:
      for (int32_t x = x0; x <= x1; ++x, out += N) {
        // Unset cells leave the pixel as it was.
        if (cells[column] == 0xFF) put(out, a);
        if (++column == pw) column = 0;
      }
      break;
    case PM_PATTERN_TWO_COLOUR:
      for (int32_t x = x0; x <= x1; ++x, out += N) {
        put(out, cells[column] == 0xFF ? a : b);
        if (++column == pw) column = 0;
      }
      break;
    // Every other kind copies the cell's N bytes.
    default:
      for (int32_t x = x0; x <= x1; ++x, out += N) {
        std::memcpy(out, cells + static_cast<ptrdiff_t>(column) * N, N);
        if (++column == pw) column = 0;
      }
      break;
  }
  tags(s, x0, x1, cls);
  return 0;
}

// Class runs of [x0, x1] where `pick(x)` holds, each given to `apply`.
template <class Pick, class Apply>
void runsWhere(int32_t x0, int32_t x1, Pick pick, Apply apply) {
  // Example: pick true at 2, 3 and 5 in [0, 6] gives apply(2, 3) and apply(5, 5).
  int32_t x = x0;
  while (x <= x1) {
    if (!pick(x)) {
      ++x;
      continue;
    }
    int32_t start = x;
    while (x <= x1 && pick(x)) ++x;
    apply(start, x - 1);
  }
}

// Finishes a 4-byte raster operation: tags or mask, then the results into the line.
void finish32(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls, uint8_t* pixels,
              const uint32_t* patterns, uint32_t code) {
  // The kernels' results are taken from destinationScratch, which this stores into the line.
  uint32_t* d = s->destinationScratch;
  if (cls >= 0) {
    // Tags first, since RND_RopTags32 compares the results with the line's old pixels; it also
    // applies ropWalkMask to the results.
    RND_RopTags32(s, x0, x1, cls, pixels, d, s->sourceScratch, patterns, code);
  } else {
    // Without tagging the mask is applied here so stored pixels match the tagged path.
    for (int32_t x = x0; x <= x1; ++x) d[x] &= s->ropWalkMask;
  }
  for (int32_t x = x0; x <= x1; ++x) store32(pixels + 4 * static_cast<ptrdiff_t>(x), d[x]);
}

// Copies the line's pixels into destinationScratch, at the same x.
void loadDestination32(RND_DLRenderer* s, int32_t x0, int32_t x1, const uint8_t* pixels) {
  for (int32_t x = x0; x <= x1; ++x)
    s->destinationScratch[x] = load32(pixels + 4 * static_cast<ptrdiff_t>(x));
}

// The 1-byte painters use the same word scratch arrays as bytes, byte x for pixel x.
uint8_t* bytesOf(uint32_t* words) { return reinterpret_cast<uint8_t*>(words); }

void finish8(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls, uint8_t* pixels,
             const uint8_t* patterns, uint32_t code) {
  // No mask on 1-byte lines; tags are computed before the copy so they see the old pixels.
  uint8_t* d = bytesOf(s->destinationScratch);
  if (cls >= 0) RND_RopTags8(s, x0, x1, cls, pixels, d, bytesOf(s->sourceScratch), patterns, code);
  std::memcpy(pixels + x0, d + x0, static_cast<size_t>(x1 - x0 + 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Solid colours.

int32_t RND_FillSolid32(RND_DLRenderer* s, uint32_t colour, int32_t, int32_t x0, int32_t x1,
                        uint8_t* pixels, int32_t cls) {
  fill32(pixels, x0, x1, colour);
  tags(s, x0, x1, cls);
  return 0;
}

int32_t RND_FillSolidMasked32(RND_DLRenderer* s, uint32_t colour, int32_t, int32_t x0, int32_t x1,
                              uint8_t* pixels, int32_t cls) {
  // colourMask clears bits of the colour before the fill.
  fill32(pixels, x0, x1, colour & s->colourMask);
  tags(s, x0, x1, cls);
  return 0;
}

int32_t RND_FillSolid8(RND_DLRenderer* s, uint32_t colour, int32_t, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t cls) {
  // Only the low byte of colour is used.
  if (x1 >= x0)
    std::memset(pixels + x0, static_cast<uint8_t>(colour), static_cast<size_t>(x1 - x0 + 1));
  tags(s, x0, x1, cls);
  return 0;
}

int32_t RND_RopSolid32(RND_DLRenderer* s, uint32_t colour, int32_t, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t cls) {
  // The top byte of colour carries the operation code and the low 24 bits the colour, so COPY
  // stores a pixel whose top byte is zero.
  uint32_t code = colour >> 24;
  uint32_t value = colour & 0x00FFFFFFu;
  if (x1 < x0) return 0;
  if (code == COPY) {
    fill32(pixels, x0, x1, value);
    tags(s, x0, x1, cls);
    return 0;
  }
  loadDestination32(s, x0, x1, pixels);
  for (int32_t x = x0; x <= x1; ++x) s->sourceScratch[x] = value;
  // A null pattern array in finish32 marks the operation as binary for the tag rules.
  RND_Rop2_Words(s, x1 - x0 + 1, s->destinationScratch + x0, s->sourceScratch + x0, code);
  finish32(s, x0, x1, cls, pixels, nullptr, code);
  return 0;
}

int32_t RND_RopSolid8(RND_DLRenderer* s, uint32_t colour, int32_t, int32_t x0, int32_t x1,
                      uint8_t* pixels, int32_t cls) {
  if (x1 < x0) return 0;
  // No COPY shortcut here: after dual mapping the code always goes through the byte kernel.
  uint32_t code = RND_DualRop2(s, colour >> 24);
  uint8_t* d = bytesOf(s->destinationScratch);
  uint8_t* src = bytesOf(s->sourceScratch);
  std::memcpy(d + x0, pixels + x0, static_cast<size_t>(x1 - x0 + 1));
  std::memset(src + x0, static_cast<uint8_t>(colour), static_cast<size_t>(x1 - x0 + 1));
  RND_Rop2_Bytes(s, x1 - x0 + 1, d + x0, src + x0, code);
  finish8(s, x0, x1, cls, pixels, nullptr, code);
  return 0;
}

// ---------------------------------------------------------------------------
// Images.

int32_t RND_DrawImage32(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                        uint8_t* pixels, int32_t cls) {
  return drawImage<4>(s, image, y, x0, x1, pixels, cls);
}

int32_t RND_DrawImage32Copy(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0,
                            int32_t x1, uint8_t* pixels, int32_t cls) {
  return RND_DrawImage32(s, image, y, x0, x1, pixels, cls);
}

int32_t RND_DrawImage8(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t cls) {
  return drawImage<1>(s, image, y, x0, x1, pixels, cls);
}

int32_t RND_RopImage32(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t cls) {
  uint32_t code = image->ropCode;
  if (x1 < x0) return 0;
  // The COPY test uses the raw code; the 4-byte path never maps codes through the dual table.
  if (image->pattern == nullptr && code == COPY)
    return RND_DrawImage32(s, image, y, x0, x1, pixels, cls);
  loadDestination32(s, x0, x1, pixels);
  uint8_t* source = bytesOf(s->sourceScratch);
  // On failure destinationScratch is loaded but the line is unchanged.
  if (RND_DrawImage32(s, image, y, x0, x1, source, -1) != 0) return 1;
  int32_t count = x1 - x0 + 1;
  if (image->pattern != nullptr) {
    uint32_t* p = s->patternScratch;
    // Prefilled with 0xFF so pixels a mask pattern leaves unset keep all bits on.
    std::memset(p + x0, 0xFF, static_cast<size_t>(count) * 4);
    if (RND_DrawPattern32(s, image->pattern, y, x0, x1, bytesOf(p), -1) != 0) return 1;
    RND_Rop3_Words(s, count, s->destinationScratch + x0, s->sourceScratch + x0, p + x0, code);
    // Passing the pattern array makes the tag rules skip the XOR and AND cases.
    finish32(s, x0, x1, cls, pixels, p, code);
    return 0;
  }
  RND_Rop2_Words(s, count, s->destinationScratch + x0, s->sourceScratch + x0, code);
  finish32(s, x0, x1, cls, pixels, nullptr, code);
  return 0;
}

int32_t RND_RopImage8(RND_DLRenderer* s, PM_DLRaster* image, int32_t y, int32_t x0, int32_t x1,
                      uint8_t* pixels, int32_t cls) {
  if (x1 < x0) return 0;
  bool ternary = image->pattern != nullptr;
  // The code is mapped before the COPY test, so a mapped code of COPY also takes the direct draw.
  uint32_t code = ternary ? RND_DualRop3(s, image->ropCode) : RND_DualRop2(s, image->ropCode);
  if (!ternary && code == COPY) return RND_DrawImage8(s, image, y, x0, x1, pixels, cls);
  uint8_t* d = bytesOf(s->destinationScratch);
  uint8_t* src = bytesOf(s->sourceScratch);
  int32_t count = x1 - x0 + 1;
  std::memcpy(d + x0, pixels + x0, static_cast<size_t>(count));
  if (RND_DrawImage8(s, image, y, x0, x1, src, -1) != 0) return 1;
  if (ternary) {
    uint8_t* p = bytesOf(s->patternScratch);
    std::memset(p + x0, 0xFF, static_cast<size_t>(count));
    if (RND_DrawPattern8(s, image->pattern, y, x0, x1, p, -1) != 0) return 1;
    RND_Rop3_Bytes(s, count, d + x0, src + x0, p + x0, code);
    finish8(s, x0, x1, cls, pixels, p, code);
    return 0;
  }
  RND_Rop2_Bytes(s, count, d + x0, src + x0, code);
  finish8(s, x0, x1, cls, pixels, nullptr, code);
  return 0;
}

// ---------------------------------------------------------------------------
// Patterns.

int32_t RND_DrawPattern32(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                          int32_t x1, uint8_t* pixels, int32_t cls) {
  return drawPattern<4>(s, pattern, y, x0, x1, pixels, cls);
}

int32_t RND_DrawPattern32Copy(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                              int32_t x1, uint8_t* pixels, int32_t cls) {
  return RND_DrawPattern32(s, pattern, y, x0, x1, pixels, cls);
}

int32_t RND_DrawPattern8(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                         int32_t x1, uint8_t* pixels, int32_t cls) {
  return drawPattern<1>(s, pattern, y, x0, x1, pixels, cls);
}

// Applies the code with colour A only over runs of set cells, directly in destination; unset cells
// keep their value.
int32_t RND_RopPatternMask32(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                             int32_t x1, uint32_t* destination, uint32_t code) {
  int32_t pw = pattern->width, ph = pattern->height;
  if (pw == 0 || ph == 0 || pattern->cells == nullptr) return 1;
  const uint8_t* cells =
      pattern->cells + static_cast<ptrdiff_t>(positiveMod(y - pattern->originY, ph)) * pw;
  int32_t origin = pattern->originX;
  // The cell column is recomputed for every x, including each call made by runsWhere.
  auto set = [&](int32_t x) { return cells[positiveMod(x - origin, pw)] == 0xFF; };
  uint32_t colour = load32(pattern->colourA);
  runsWhere(x0, x1, set, [&](int32_t a, int32_t b) {
    RND_Rop2_WordsConst(s, b - a + 1, destination + a, colour, code);
  });
  // The source of the tag rules: C1 where a cell is set; elsewhere a value
  // that no unchanged pixel equals.
  for (int32_t x = x0; x <= x1; ++x) s->sourceScratch[x] = set(x) ? colour : ~destination[x];
  return 0;
}

int32_t RND_RopPattern32(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                         int32_t x1, uint8_t* pixels, int32_t cls) {
  uint32_t code = pattern->ropCode;
  if (x1 < x0) return 0;
  // COPY with a pattern means drawing it, mask kind included, leaving unset cells as they were.
  if (code == COPY) return RND_DrawPattern32(s, pattern, y, x0, x1, pixels, cls);
  loadDestination32(s, x0, x1, pixels);
  if (pattern->patternKind == PM_PATTERN_MASK) {
    // Mask patterns write results into destinationScratch and the tag source into sourceScratch
    // themselves.
    if (RND_RopPatternMask32(s, pattern, y, x0, x1, s->destinationScratch, code) != 0) return 1;
  } else {
    // The source is cleared before the pattern is drawn into it.
    std::memset(s->sourceScratch + x0, 0, static_cast<size_t>(x1 - x0 + 1) * 4);
    if (RND_DrawPattern32(s, pattern, y, x0, x1, bytesOf(s->sourceScratch), -1) != 0) return 1;
    RND_Rop2_Words(s, x1 - x0 + 1, s->destinationScratch + x0, s->sourceScratch + x0, code);
  }
  finish32(s, x0, x1, cls, pixels, nullptr, code);
  return 0;
}

int32_t RND_RopPattern8(RND_DLRenderer* s, PM_DLPatternRaster* pattern, int32_t y, int32_t x0,
                        int32_t x1, uint8_t* pixels, int32_t cls) {
  uint32_t code = RND_DualRop2(s, pattern->ropCode);
  if (x1 < x0) return 0;
  // The COPY test comes after dual mapping, unlike the 4-byte pattern path.
  if (code == COPY) return RND_DrawPattern8(s, pattern, y, x0, x1, pixels, cls);
  uint8_t* d = bytesOf(s->destinationScratch);
  uint8_t* src = bytesOf(s->sourceScratch);
  int32_t count = x1 - x0 + 1;
  std::memcpy(d + x0, pixels + x0, static_cast<size_t>(count));
  if (pattern->patternKind == PM_PATTERN_MASK) {
    // Only the set cells take part; the others keep the destination.
    int32_t pw = pattern->width, ph = pattern->height;
    if (pw == 0 || ph == 0 || pattern->cells == nullptr) return 1;
    const uint8_t* cells =
        pattern->cells + static_cast<ptrdiff_t>(positiveMod(y - pattern->originY, ph)) * pw;
    // Only the first byte of colour A is used on 1-byte lines.
    uint8_t c1 = pattern->colourA[0];
    for (int32_t x = x0; x <= x1; ++x) {
      if (cells[positiveMod(x - pattern->originX, pw)] == 0xFF) {
        d[x] = static_cast<uint8_t>(RND_Rop2(code, c1, d[x]));
        src[x] = c1;
      } else {
        // Same role as in RND_RopPatternMask32: an unchanged pixel never equals its source.
        src[x] = static_cast<uint8_t>(~d[x]);
      }
    }
  } else {
    std::memset(src + x0, 0, static_cast<size_t>(count));
    if (RND_DrawPattern8(s, pattern, y, x0, x1, src, -1) != 0) return 1;
    RND_Rop2_Bytes(s, count, d + x0, src + x0, code);
  }
  finish8(s, x0, x1, cls, pixels, nullptr, code);
  return 0;
}

// ---------------------------------------------------------------------------
// Tags after a raster operation.

namespace {

// T is not used in the body; callers name it only for readability of the pixel size.
template <class T, class Changed, class Same>
void tagRules(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls, bool pattern, uint32_t code,
              Changed changed, Same sameAsSource) {
  // After a page fallback the XOR and AND cases are not used: changed runs always get cls written.
  if (s->pageHadFallback == 1) {
    runsWhere(x0, x1, changed, [&](int32_t a, int32_t b) { RND_Tag_Write(s, a, b, cls); });
  } else if (code == XOR && !pattern) {
    runsWhere(x0, x1, changed, [&](int32_t a, int32_t b) { RND_Tag_Toggle(s, a, b, cls); });
  } else if (code == AND && !pattern) {
    // AND results equal to the source get tag 0; every other pixel keeps its tag.
    runsWhere(x0, x1, sameAsSource, [&](int32_t a, int32_t b) { RND_Tag_Write(s, a, b, 0); });
  } else {
    runsWhere(x0, x1, changed, [&](int32_t a, int32_t b) { RND_Tag_Write(s, a, b, cls); });
  }
}

}  // namespace

// Masks results in place, so finish32 stores masked values as well.
int32_t RND_RopTags32(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls, const uint8_t* pixels,
                      uint32_t* results, const uint32_t* sources, const uint32_t* patterns,
                      uint32_t code) {
  const uint32_t mask = s->ropWalkMask;
  for (int32_t x = x0; x <= x1; ++x) results[x] &= mask;
  // The line's pixels compare by their colour bytes: an operation byte left
  // in a pixel is not a change.
  auto changed = [&](int32_t x) {
    return results[x] != (load32(pixels + 4 * static_cast<ptrdiff_t>(x)) & mask);
  };
  // The AND rule compares the masked result with the masked source.
  auto same = [&](int32_t x) { return results[x] == (sources[x] & mask); };
  tagRules<uint32_t>(s, x0, x1, cls, patterns != nullptr, code, changed, same);
  return 0;
}

int32_t RND_RopTags8(RND_DLRenderer* s, int32_t x0, int32_t x1, int32_t cls, const uint8_t* pixels,
                     const uint8_t* results, const uint8_t* sources, const uint8_t* patterns,
                     uint32_t code) {
  auto changed = [&](int32_t x) { return results[x] != pixels[x]; };
  auto same = [&](int32_t x) { return results[x] == sources[x]; };
  tagRules<uint8_t>(s, x0, x1, cls, patterns != nullptr, code, changed, same);
  return 0;
}

// Only codes 0..15 are mapped; larger codes, or any code with dual off, pass through as their low
// byte.
uint32_t RND_DualRop2(const RND_DLRenderer* s, uint32_t code) {
  code &= 0xFF;
  if (!s->dual || code > 15) return code;
  return s->dualTable[code];
}

// Each nibble is mapped and the two swap places: 0xA3 becomes dualTable[3] * 16 + dualTable[0xA].
uint32_t RND_DualRop3(const RND_DLRenderer* s, uint32_t code) {
  code &= 0xFF;
  if (!s->dual) return code;
  return static_cast<uint32_t>(s->dualTable[code & 15]) * 16 + s->dualTable[code >> 4];
}
