/*
 * Resizes images of 1 to 4 bytes per pixel by linear or nearest-neighbour rules, in integer
 * arithmetic. A whole-image call packs the record into IMG_ScaleRowsArgs, and dispatchRows picks a
 * vertical path on the heights. Each path scales a source row horizontally with a row operation
 * chosen on the widths, either straight into an output row or into one of two work rows that are
 * then blended or copied into output rows. The fixed-point Phase drives both the horizontal phased
 * rows and the vertical up and down paths. IMG_BlendRows takes its SSE2 form only once the probe
 * has set IMG_cpuHasSSE2 and the scalar hook is off.
 */
#include "Imager/image/IMG_ImageKernels.h"

#include <cstring>

#include "Imager/image/IMG_SmoothingImage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// In this file the probe is run only by IMG_ScaleImage_Linear's caller path,
// IMG_ImageScale_Linear; until it has run, IMG_BlendRows takes the scalar form.
std::atomic<int32_t> IMG_cpuHasSSE2{0};

namespace {

// Set by IMG_Kernels_ForceScalarBlend and read on each IMG_BlendRows call.
std::atomic<bool> forceScalarBlend{false};

#if defined(__SSE2__)
// from * (256 - w) + to * w + 128 >> 8 in unsigned 16-bit lanes, 16 bytes.
__m128i blend16(const uint8_t* from, const uint8_t* to, __m128i wf, __m128i wt) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi16(128);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
  // Bytes are widened to 16 bits against zero. The largest sum, 255·256 + 128 = 65408, fits an
  // unsigned lane, so the logical shift leaves 0..255 for the saturating pack. Since from·(256 −
  // w) + to·w = 256·from + (to − from)·w, each lane equals the scalar form exactly.
  const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wf),
                                                 _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wt)),
                                   round);
  const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wf),
                                                 _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wt)),
                                   round);
  return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}

// A piece shorter than 16 bytes goes through a scratch block, so that no byte
// outside the three rows is read or written.
void blendPiece(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t n, __m128i wf,
                __m128i wt) {
  // Zero-filled so that the lanes past n hold defined bytes; only the first n results are copied
  // out.
  alignas(16) uint8_t f[16] = {};
  alignas(16) uint8_t t[16] = {};
  alignas(16) uint8_t out[16];
  std::memcpy(f, from, size_t(n));
  std::memcpy(t, to, size_t(n));
  _mm_store_si128(reinterpret_cast<__m128i*>(out), blend16(f, t, wf, wt));
  std::memcpy(dst, out, size_t(n));
}

void blendSse2(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t weight, int32_t n) {
  const __m128i wt = _mm_set1_epi16(static_cast<int16_t>(weight));
  const __m128i wf = _mm_set1_epi16(static_cast<int16_t>(256 - weight));
  // head is the count of bytes before dst reaches a 16-byte boundary, so that the main loop can
  // use aligned stores while the two source rows are loaded unaligned. Example: dst at an address
  // that is 9 mod 16 gives head 7.
  int32_t head = static_cast<int32_t>((16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15);
  if (head > n) head = n;
  if (head > 0) blendPiece(dst, from, to, head, wf, wt);
  int32_t i = head;
  for (; i + 16 <= n; i += 16)
    _mm_store_si128(reinterpret_cast<__m128i*>(dst + i), blend16(from + i, to + i, wf, wt));
  // The last n − i bytes, fewer than 16, go through the scratch block.
  if (i < n) blendPiece(dst + i, from + i, to + i, n - i, wf, wt);
}
#endif

// The phase of a resampling n_src -> n_dst: M stands for one source step, S
// is the advance per output element; the weight is 256 x the fraction with a
// bias of 2^15 units. The sums are kept in 64 bits so that every ratio works.
struct Phase {
  // One source step, k·nDst, just under 2^30.
  uint64_t m;
  // The advance per output, k·nSrc; it is below m when enlarging, so an enlargement crosses at
  // most one step per output.
  uint64_t s;
  // The position inside the current source pair, kept below m between outputs.
  uint64_t phase;
  // Because m is close to 2^30, the shift by 22 maps the fraction onto 0..256, and the 0x8000 term
  // rounds to nearest.
  int32_t weight() const { return static_cast<int32_t>((phase + 0x8000) >> 22); }
};

Phase phaseFor(int32_t nSrc, int32_t nDst) {
  // k keeps m = k·nDst no larger than 2^30 − 1, while s/m stays equal to nSrc/nDst.
  const int32_t k = ((1 << 30) - 1) / nDst;
  Phase p;
  p.m = uint64_t(k) * uint64_t(nDst);
  p.s = uint64_t(k) * uint64_t(nSrc);
  // Centres each output on its span. For 2 → 4: m = 1073741820, s = 536870910, phase = 805306365,
  // weight 192; scaleRowPhased then yields src0, 0.75·src0 + 0.25·src1, 0.25·src0 + 0.75·src1,
  // src1. For 4 → 2: phase = m/2 and weight 128, giving the means of pixels 0 and 1, then of 2 and
  // 3.
  p.phase = nDst > nSrc ? p.m - (p.m - p.s) / 2 : (p.s - p.m) / 2;
  return p;
}

// A horizontal resampling by the phase rule; pixel(out, from, to, weight)
// writes one output pixel from two source pixels.
template <typename Pixel>
void scaleRowPhased(uint8_t* dst, const uint8_t* src, int32_t dstWidth, int32_t srcWidth,
                    int32_t bpp, Pixel pixel) {
  if (dstWidth <= 0 || srcWidth <= 0) return;
  Phase p = phaseFor(srcWidth, dstWidth);
  const int32_t last = srcWidth - 1;
  int32_t from = 0;
  // A reduction starts on the pair (0, 1). An enlargement, or a one-pixel source, starts with both
  // ends at pixel 0, so the first outputs copy that pixel.
  int32_t to = (dstWidth < srcWidth && last > 0) ? 1 : 0;
  auto cross = [&] {
    // Each crossed step moves the pair one pixel to the right; to stops at last, so past the right
    // end the last pixel repeats.
    while (p.phase >= p.m) {
      p.phase -= p.m;
      from = to;
      if (to < last) ++to;
    }
  };
  // A reduction beyond three times starts past the first pair.
  cross();
  for (int32_t j = 0; j < dstWidth; ++j) {
    pixel(dst + size_t(j) * size_t(bpp), src + size_t(from) * size_t(bpp),
          src + size_t(to) * size_t(bpp), p.weight());
    p.phase += p.s;
    cross();
  }
}

void linearPixel(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t weight,
                 int32_t bpp) {
  // The same rounding as IMG_BlendRows_Scalar, applied to each channel byte.
  for (int32_t c = 0; c < bpp; ++c)
    out[c] = static_cast<uint8_t>(from[c] + ((weight * (to[c] - from[c]) + 128) >> 8));
}

void nearestPixel(uint8_t* out, const uint8_t* from, const uint8_t* to, int32_t weight,
                  int32_t bpp) {
  // weight < 128 means the output lies nearer from; for 2 → 4 the result is src0, src0, src1,
  // src1.
  std::memcpy(out, weight < 128 ? from : to, size_t(bpp));
}

using RowOp = void (*)(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t);
using RowsBlend = void (*)(uint8_t*, const uint8_t*, const uint8_t*, int32_t, int32_t);

size_t rowBytes(int32_t width, int32_t bpp) { return size_t(width) * size_t(bpp); }

// Chosen only when the widths are equal, so srcWidth pixels fill the output row.
void copyRow(uint8_t* dst, const uint8_t* src, int32_t, int32_t srcWidth, int32_t bpp) {
  std::memcpy(dst, src, rowBytes(srcWidth, bpp));
}

void linear2xRow(uint8_t* dst, const uint8_t* src, int32_t, int32_t srcWidth, int32_t bpp) {
  IMG_ScaleRow_Linear2x(dst, src, srcWidth, bpp);
}
void nearest2xRow(uint8_t* dst, const uint8_t* src, int32_t, int32_t srcWidth, int32_t bpp) {
  IMG_ScaleRow_Nearest2x(dst, src, srcWidth, bpp);
}

RowOp linearRowOp(int32_t dstWidth, int32_t srcWidth) {
  // Tested before the wider case, since an exact doubling is also an enlargement.
  if (dstWidth == 2 * srcWidth) return linear2xRow;
  if (dstWidth > srcWidth) return IMG_ScaleRow_LinearUp;
  if (dstWidth < srcWidth) return IMG_ScaleRow_LinearDown;
  return copyRow;
}

RowOp nearestRowOp(int32_t dstWidth, int32_t srcWidth) {
  if (dstWidth == 2 * srcWidth) return nearest2xRow;
  if (dstWidth > srcWidth) return IMG_ScaleRow_NearestUp;
  if (dstWidth < srcWidth) return IMG_ScaleRow_NearestDown;
  return copyRow;
}

// The vertical output of the nearest paths: a copy of the nearer row.
void nearerRow(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t weight,
               int32_t n) {
  IMG_CopyNearerRow(dst, from, to, weight, n);
}

// The vertical paths of both scalers share their control flow: a rolling
// pair of work rows, each source row scaled horizontally once.
struct Rows {
  // A reference to the caller's arguments, which must outlive this Rows.
  const IMG_ScaleRowsArgs& a;
  RowOp row;
  // The length of a scaled row, dstWidth·bpp bytes: what each blend and each copy moves.
  size_t bytes;
  const uint8_t* source(int32_t y) const { return a.src + ptrdiff_t(y) * a.srcStride; }
  uint8_t* output(int32_t y) const { return a.dst + ptrdiff_t(y) * a.dstStride; }
  void scale(uint8_t* into, int32_t y) const { row(into, source(y), a.dstWidth, a.srcWidth, a.bpp); }
};

bool usable(const IMG_ScaleRowsArgs* a) {
  return a->srcWidth > 0 && a->srcHeight > 0 && a->dstWidth > 0 && a->dstHeight > 0 &&
         a->bpp > 0;
}

// Each row is scaled straight into its output; the work rows are not used.
void rowsSame(const Rows& r) {
  for (int32_t y = 0; y < r.a.dstHeight && y < r.a.srcHeight; ++y) r.scale(r.output(y), y);
}

void rowsUp(const Rows& r, RowsBlend blend) {
  uint8_t* from = r.a.work0;
  uint8_t* to = r.a.work1;
  Phase p = phaseFor(r.a.srcHeight, r.a.dstHeight);
  // Row 0 fills both work rows, so the outputs before the first crossing repeat it.
  r.scale(from, 0);
  std::memcpy(to, from, r.bytes);
  int32_t next = 1;
  for (int32_t y = 0; y < r.a.dstHeight; ++y) {
    blend(r.output(y), from, to, p.weight(), int32_t(r.bytes));
    p.phase += p.s;
    // When dstHeight > srcHeight, s is below m, so one test per output is enough where rowsDown
    // needs a loop.
    if (p.phase >= p.m) {
      // Past the last source row the pair still exchanges: the bottom edge
      // is mirrored.
      p.phase -= p.m;
      IMG_SwapPointers(&from, &to);
      if (next < r.a.srcHeight) r.scale(to, next++);
    }
  }
}

void rowsDown(const Rows& r, RowsBlend blend) {
  uint8_t* from = r.a.work0;
  uint8_t* to = r.a.work1;
  Phase p = phaseFor(r.a.srcHeight, r.a.dstHeight);
  r.scale(from, 0);
  int32_t next = 1;
  if (next < r.a.srcHeight) r.scale(to, next++);
  // A reduction may pass several source rows per output; each passed row is still scaled, because
  // the pair moves one row per step.
  auto cross = [&] {
    while (p.phase >= p.m) {
      p.phase -= p.m;
      IMG_SwapPointers(&from, &to);
      if (next < r.a.srcHeight) r.scale(to, next++);
    }
  };
  cross();
  for (int32_t y = 0; y < r.a.dstHeight; ++y) {
    blend(r.output(y), from, to, p.weight(), int32_t(r.bytes));
    p.phase += p.s;
    cross();
  }
}

void rowsLinear2x(const Rows& r) {
  uint8_t* from = r.a.work0;
  uint8_t* to = r.a.work1;
  // The pair rolls: from holds the previous source row and to the current one.
  r.scale(to, 0);
  std::memcpy(r.output(0), to, r.bytes);
  int32_t y = 1;
  for (int32_t s = 1; s < r.a.srcHeight; ++s) {
    IMG_SwapPointers(&from, &to);
    r.scale(to, s);
    // Weights 64 and 192 give (3·a + b + 2) >> 2 and (a + 3·b + 2) >> 2, the same values that
    // IMG_ScaleRow_Linear2x computes along a row.
    IMG_BlendRows(r.output(y++), from, to, 64, int32_t(r.bytes));
    IMG_BlendRows(r.output(y++), from, to, 192, int32_t(r.bytes));
  }
  // The last source row closes the image: 1 + 2·(srcHeight − 1) + 1 = 2·srcHeight rows.
  std::memcpy(r.output(y), to, r.bytes);
}

void rowsNearest2x(const Rows& r) {
  for (int32_t s = 0; s < r.a.srcHeight; ++s) {
    // The scaled row is then copied down, so no work row is needed.
    r.scale(r.output(2 * s), s);
    std::memcpy(r.output(2 * s + 1), r.output(2 * s), r.bytes);
  }
}

Rows linearRows(const IMG_ScaleRowsArgs* a) {
  return {*a, linearRowOp(a->dstWidth, a->srcWidth), rowBytes(a->dstWidth, a->bpp)};
}
Rows nearestRows(const IMG_ScaleRowsArgs* a) {
  return {*a, nearestRowOp(a->dstWidth, a->srcWidth), rowBytes(a->dstWidth, a->bpp)};
}

// The vertical dispatch of both scalers on the heights: 2x, up, down, same.
using RowsPath = void (*)(const IMG_ScaleRowsArgs*);
void dispatchRows(const IMG_ScaleRowsArgs* a, RowsPath twice, RowsPath up, RowsPath down,
                  RowsPath same) {
  // Any zero or negative size does nothing.
  if (!usable(a)) return;
  // Doubling is tested first, since it is also an enlargement.
  if (a->dstHeight == 2 * a->srcHeight) {
    twice(a);
  } else if (a->dstHeight > a->srcHeight) {
    up(a);
  } else if (a->dstHeight < a->srcHeight) {
    down(a);
  } else {
    same(a);
  }
}

// A whole image: the record's walk image into its packed destination; the
// record then reports the new size.
int32_t scaleImage(IMG_SmoothingImage* image, int32_t newWidth, int32_t newHeight,
                   void (*rows)(const IMG_ScaleRowsArgs*)) {
  const int32_t bpp = image->bytesPerPixel;
  // The destination stride is packed: bpp·newWidth bytes per row.
  const IMG_ScaleRowsArgs args = {image->walkImage, image->walkRowBytes, image->destination,
                                  bpp * newWidth,   image->width,        image->height,
                                  newWidth,         newHeight,           bpp,
                                  image->workRows[0], image->workRows[1]};
  rows(&args);
  // The record takes the new size even when the path returned early on an unusable size; the casts
  // keep only the low 16 bits.
  image->width = static_cast<uint16_t>(newWidth);
  image->height = static_cast<uint16_t>(newHeight);
  image->destinationRowBytes = static_cast<uint16_t>(bpp * newWidth);
  return 0;
}

}  // namespace

int32_t IMG_ImageScale_Linear(IMG_SmoothingImage* image, int32_t newWidth, int32_t newHeight) {
  // The nearest scaler never reaches IMG_BlendRows, so it makes no probe.
  IMG_Cpu_DetectSSE2();
  return scaleImage(image, newWidth, newHeight, IMG_ScaleRows_Linear);
}

int32_t IMG_ImageScale_Nearest(IMG_SmoothingImage* image, int32_t newWidth, int32_t newHeight) {
  return scaleImage(image, newWidth, newHeight, IMG_ScaleRows_Nearest);
}

void IMG_Cpu_DetectSSE2() {
#if defined(__x86_64__) || defined(__i386__)
  // Only a positive probe writes the flag; off x86 it stays 0.
  if (__builtin_cpu_supports("sse2")) IMG_cpuHasSSE2.store(1, std::memory_order_relaxed);
#endif
}

void IMG_Kernels_ForceScalarBlend(bool force) {
  forceScalarBlend.store(force, std::memory_order_relaxed);
}

void IMG_BlendRows_Scalar(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t weight,
                          int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    dst[i] = static_cast<uint8_t>(from[i] + (((to[i] - from[i]) * weight + 128) >> 8));
}

void IMG_BlendRows(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t weight,
                   int32_t n) {
  // A non-positive n returns before either form touches memory.
  if (n <= 0) return;
#if defined(__SSE2__)
  // The vector form needs both compile-time SSE2 support and the runtime flag, and the test hook
  // overrides both.
  if (IMG_cpuHasSSE2.load(std::memory_order_relaxed) != 0 &&
      !forceScalarBlend.load(std::memory_order_relaxed)) {
    blendSse2(dst, from, to, weight, n);
    return;
  }
#endif
  IMG_BlendRows_Scalar(dst, from, to, weight, n);
}

void IMG_ScaleRow_LinearUp(uint8_t* dst, const uint8_t* src, int32_t dstWidth, int32_t srcWidth,
                           int32_t bpp) {
  scaleRowPhased(dst, src, dstWidth, srcWidth, bpp,
                 [bpp](uint8_t* o, const uint8_t* f, const uint8_t* t, int32_t w) {
                   linearPixel(o, f, t, w, bpp);
                 });
}

void IMG_ScaleRow_LinearDown(uint8_t* dst, const uint8_t* src, int32_t dstWidth,
                             int32_t srcWidth, int32_t bpp) {
  // scaleRowPhased handles both directions, since phaseFor and the starting pair depend on which
  // width is larger.
  IMG_ScaleRow_LinearUp(dst, src, dstWidth, srcWidth, bpp);
}

void IMG_ScaleRow_Linear2x(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t bpp) {
  if (srcWidth <= 0) return;
  const size_t b = size_t(bpp);
  const int32_t n = srcWidth;
  // The ends copy the edge pixels, and each source pair between them gives two outputs at one
  // quarter and three quarters. Example: the pixels 0 and 100 give 0, 25, 75, 100.
  std::memcpy(dst, src, b);
  for (int32_t i = 1; i < n; ++i) {
    const uint8_t* prev = src + size_t(i - 1) * b;
    const uint8_t* cur = src + size_t(i) * b;
    uint8_t* odd = dst + size_t(2 * i - 1) * b;
    uint8_t* even = dst + size_t(2 * i) * b;
    for (size_t c = 0; c < b; ++c) {
      odd[c] = static_cast<uint8_t>((3 * prev[c] + cur[c] + 2) >> 2);
      even[c] = static_cast<uint8_t>((prev[c] + 3 * cur[c] + 2) >> 2);
    }
  }
  std::memcpy(dst + size_t(2 * n - 1) * b, src + size_t(n - 1) * b, b);
}

void IMG_ScaleRow_NearestUp(uint8_t* dst, const uint8_t* src, int32_t dstWidth,
                            int32_t srcWidth, int32_t bpp) {
  scaleRowPhased(dst, src, dstWidth, srcWidth, bpp,
                 [bpp](uint8_t* o, const uint8_t* f, const uint8_t* t, int32_t w) {
                   nearestPixel(o, f, t, w, bpp);
                 });
}

void IMG_ScaleRow_NearestDown(uint8_t* dst, const uint8_t* src, int32_t dstWidth,
                              int32_t srcWidth, int32_t bpp) {
  IMG_ScaleRow_NearestUp(dst, src, dstWidth, srcWidth, bpp);
}

void IMG_ScaleRow_Nearest2x(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t bpp) {
  const size_t b = size_t(bpp);
  // Each source pixel is written twice; a srcWidth of zero or less writes nothing.
  for (int32_t i = 0; i < srcWidth; ++i) {
    std::memcpy(dst + size_t(2 * i) * b, src + size_t(i) * b, b);
    std::memcpy(dst + size_t(2 * i + 1) * b, src + size_t(i) * b, b);
  }
}

void IMG_ScaleRow_Linear(uint8_t* dst, const uint8_t* src, int32_t dstWidth, int32_t srcWidth,
                         int32_t bpp) {
  // Guarded here because the 2x and copy operations do not check the widths themselves.
  if (dstWidth <= 0 || srcWidth <= 0) return;
  linearRowOp(dstWidth, srcWidth)(dst, src, dstWidth, srcWidth, bpp);
}

void IMG_ScaleRow_Nearest(uint8_t* dst, const uint8_t* src, int32_t dstWidth, int32_t srcWidth,
                          int32_t bpp) {
  if (dstWidth <= 0 || srcWidth <= 0) return;
  nearestRowOp(dstWidth, srcWidth)(dst, src, dstWidth, srcWidth, bpp);
}

void IMG_ScaleRows_Linear(const IMG_ScaleRowsArgs* a) {
  dispatchRows(a, IMG_ScaleRows_Linear2x, IMG_ScaleRows_LinearUp, IMG_ScaleRows_LinearDown,
               IMG_ScaleRows_LinearSame);
}

void IMG_ScaleRows_Linear2x(const IMG_ScaleRowsArgs* a) {
  // Each entry checks the sizes itself, so it may be called without the dispatcher.
  if (usable(a)) rowsLinear2x(linearRows(a));
}
void IMG_ScaleRows_LinearUp(const IMG_ScaleRowsArgs* a) {
  if (usable(a)) rowsUp(linearRows(a), IMG_BlendRows);
}
void IMG_ScaleRows_LinearDown(const IMG_ScaleRowsArgs* a) {
  if (usable(a)) rowsDown(linearRows(a), IMG_BlendRows);
}
void IMG_ScaleRows_LinearSame(const IMG_ScaleRowsArgs* a) {
  if (usable(a)) rowsSame(linearRows(a));
}

void IMG_ScaleRows_Nearest(const IMG_ScaleRowsArgs* a) {
  dispatchRows(a, IMG_ScaleRows_Nearest2x, IMG_ScaleRows_NearestUp, IMG_ScaleRows_NearestDown,
               IMG_ScaleRows_NearestSame);
}

void IMG_ScaleRows_Nearest2x(const IMG_ScaleRowsArgs* a) {
  if (usable(a)) rowsNearest2x(nearestRows(a));
}
void IMG_ScaleRows_NearestUp(const IMG_ScaleRowsArgs* a) {
  if (usable(a)) rowsUp(nearestRows(a), nearerRow);
}
void IMG_ScaleRows_NearestDown(const IMG_ScaleRowsArgs* a) {
  if (usable(a)) rowsDown(nearestRows(a), nearerRow);
}
void IMG_ScaleRows_NearestSame(const IMG_ScaleRowsArgs* a) {
  if (usable(a)) rowsSame(nearestRows(a));
}

uint8_t IMG_Lerp8(uint8_t a, uint8_t b, int32_t w) {
  // w weights a, the first argument: w = 0 gives b and w = 256 gives a.
  return static_cast<uint8_t>(b + (((a - b) * w + 128) >> 8));
}

uint8_t IMG_SelectByWeight(int32_t w, uint8_t a, uint8_t b) { return w < 128 ? a : b; }

void IMG_CopyNearerRow(uint8_t* dst, const uint8_t* first, const uint8_t* second, int32_t weight,
                       int32_t n) {
  // Nothing is copied when n is zero or less.
  if (n > 0) std::memcpy(dst, weight < 128 ? first : second, size_t(n));
}

void IMG_SwapPointers(uint8_t** a, uint8_t** b) {
  uint8_t* t = *a;
  *a = *b;
  *b = t;
}
