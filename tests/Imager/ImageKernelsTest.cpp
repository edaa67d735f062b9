// Image kernels of the raster smoothing: the table arctangent, the row
// blender in both forms and the two whole-image scalers, against real-valued
// models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Imager/image/IMG_AtanTable.h"
#include "Imager/image/IMG_ImageKernels.h"
#include "Imager/image/IMG_SmoothingImage.h"

namespace {

// Checks all 256 entries against floor(atan(i/256) * 32768 / π), so a quarter turn is 16384 units.
// The second assert keeps each exact value at least 1e-6 from an integer, so double rounding
// cannot move the floor by one. For example, i = 128 gives atan(0.5) ≈ 0.46365 rad, times ≈
// 10430.38 ≈ 4836.0, floored to 4836.
TEST(AtanTable, EntriesAreTheFlooredArctangent) {
  for (int i = 0; i < 256; ++i) {
    const double exact = std::atan(i / 256.0) * 32768.0 / M_PI;
    ASSERT_EQ(IMG_AtanTable[i], uint16_t(std::floor(exact))) << i;
    if (i > 0) {
      ASSERT_GT(std::fabs(exact - std::round(exact)), 1e-6) << i;
    }
  }
  EXPECT_EQ(IMG_AtanTable[1], 40);
  EXPECT_EQ(IMG_AtanTable[2], 81);
  EXPECT_EQ(IMG_AtanTable[3], 122);
  EXPECT_EQ(IMG_AtanTable[128], 4836);
  EXPECT_EQ(IMG_AtanTable[255], 8171);
}

// Orientation uses 0x8000 units per half turn. (0, -1) is 0, (1, 0) is a quarter turn 0x4000, and
// the zero gradient gets the fixed 0x2000. The case with a = 2^24 - 1 against b = 1 checks that a
// very large component still lands on the quarter turn.
TEST(AtanTable, OrientationOfGradients) {
  struct Case {
    int32_t a, b;
    uint16_t angle;
  };
  const Case cases[] = {{0, 0, 0x2000},  {0, -1, 0},       {1, 0, 0x4000},  {1, 1, 0x6000},
                        {0, 1, 0x8000},  {-1, 1, 0x2000},  {-1, -1, 0x6000}, {3, -1, 13041},
                        {1, -3, 3343},   {1, 300, 0x8000}, {-3, 1, 13041},  {(1 << 24) - 1, 1, 0x4000}};
  for (const Case& c : cases) {
    EXPECT_EQ(IMG_Atan_Orientation(c.a, c.b), c.angle) << c.a << "," << c.b;
    // The orientation is a half turn: the opposite gradient gives the same.
    // (0, b) gives both ends of the half turn, one orientation.
    EXPECT_EQ(IMG_Atan_Orientation(-c.a, -c.b) % 0x8000, c.angle % 0x8000);
  }
  // Against the real angle, within the table's truncation.
  for (int32_t a = -40; a <= 40; a += 3)
    for (int32_t b = -40; b <= 40; b += 7) {
      // (0, 0) has no real angle; its fixed answer is already pinned in the cases above.
      if (a == 0 && b == 0) continue;
      // The model angle atan2(a, -b) is folded into [0, π) by adding π to negative results. So (0,
      // -1) gives 0 and (1, 0) gives π/2, the same anchors as the table cases.
      double angle = std::atan2(double(a), double(-b));
      if (angle < 0) angle += M_PI;
      const double units = angle * 32768.0 / M_PI;
      // 160 units is about 0.0153 rad, roughly 0.88 degrees, of slack for the 1/256 steps of the
      // table's argument.
      EXPECT_NEAR(IMG_Atan_Orientation(a, b), units, 160.0) << a << "," << b;
    }
}

// UpperHalf(a, b) reads as the angle of (-a, b), as the trailing notes show; (1, 1) stands for
// (-1, 1) at 135 degrees, 0x6000. Ratio(2, 1) is entry 128 (256 · 1/2), and Ratio(3, 1) is entry
// 85 because 256/3 = 85.33 is truncated before the lookup. The same truncation puts UpperHalf(-3,
// 1) at 3343 instead of the exact ≈ 3356.
TEST(AtanTable, UpperHalfAndRatio) {
  EXPECT_EQ(IMG_Atan_UpperHalf(0, 0), 0x2000);
  EXPECT_EQ(IMG_Atan_UpperHalf(-1, 0), 0);       // (1, 0)
  EXPECT_EQ(IMG_Atan_UpperHalf(0, 1), 0x4000);   // (0, 1)
  EXPECT_EQ(IMG_Atan_UpperHalf(1, 0), 0x8000);   // (-1, 0)
  EXPECT_EQ(IMG_Atan_UpperHalf(-3, 1), 3343);
  EXPECT_EQ(IMG_Atan_UpperHalf(1, 1), 0x6000);
  EXPECT_EQ(IMG_Atan_Ratio(0, 0), 0);
  EXPECT_EQ(IMG_Atan_Ratio(2, 1), 4836);
  EXPECT_EQ(IMG_Atan_Ratio(3, 1), IMG_AtanTable[85]);
}

// ---------------------------------------------------------------------------

TEST(BlendRows, VectorFormEqualsScalarAndTouchesOnlyItsBytes) {
  // Detection has to run before the flag is read. The assert makes the test fail on a machine
  // without SSE2, instead of quietly comparing the scalar form with itself.
  IMG_Cpu_DetectSSE2();
  ASSERT_EQ(IMG_cpuHasSSE2.load(), 1);
  // kGuard bytes on each side plus 16 spare let every buffer start at any offset inside a 16-byte
  // block, with fill bytes around the run on both sides.
  constexpr int kGuard = 32, kMax = 48;
  alignas(16) uint8_t from[kMax + 2 * kGuard + 16], to[kMax + 2 * kGuard + 16];
  alignas(16) uint8_t vec[kMax + 2 * kGuard + 16], ref[kMax + 2 * kGuard + 16];
  std::mt19937 rng(7);
  for (auto& v : from) v = uint8_t(rng());
  for (auto& v : to) v = uint8_t(rng());
  // The destination steps through all 16 offsets, while (align*7)%16 and (align*3)%16 put the two
  // sources at other offsets. Lengths 0..48 cover runs shorter than, equal to and past 16- and
  // 32-byte blocks, and w covers both ends 0 and 256.
  for (int32_t align = 0; align < 16; ++align) {
    for (int32_t n = 0; n <= kMax; ++n) {
      for (int32_t w = 0; w <= 256; ++w) {
        // Both buffers are refilled with 0xA5 before every call. The whole-buffer memcmp then also
        // catches a vector write beyond the n bytes that the scalar form does not make.
        std::memset(vec, 0xA5, sizeof vec);
        std::memset(ref, 0xA5, sizeof ref);
        const uint8_t* f = from + kGuard + (align * 7) % 16;
        const uint8_t* t = to + kGuard + (align * 3) % 16;
        IMG_BlendRows(vec + kGuard + align, f, t, w, n);
        IMG_BlendRows_Scalar(ref + kGuard + align, f, t, w, n);
        ASSERT_EQ(0, std::memcmp(vec, ref, sizeof vec)) << align << " " << n << " " << w;
      }
    }
  }
  // The scalar form is the rounded blend, exact at both ends.
  for (int32_t w = 0; w <= 256; ++w) {
    IMG_BlendRows_Scalar(ref, from, to, w, kMax);
    for (int i = 0; i < kMax; ++i) {
      // This is an arithmetic floor, so negative differences round the same way. For example, from
      // 10, to 0 and w 128 give (-1280 + 128) / 256 = -4.5, floored to -5, so the result is 5.
      const int expect = from[i] + int(std::floor(((to[i] - from[i]) * w + 128) / 256.0));
      ASSERT_EQ(ref[i], expect);
    }
  }
  IMG_BlendRows_Scalar(ref, from, to, 256, kMax);
  EXPECT_EQ(0, std::memcmp(ref, to, kMax));
}

// The hook is switched off again before the second call, so the comparison is between the forced
// scalar result and the normal dispatch, and later tests see the default.
TEST(BlendRows, TestHookForcesTheScalarForm) {
  IMG_Cpu_DetectSSE2();
  IMG_Kernels_ForceScalarBlend(true);
  uint8_t from[40], to[40], a[40], b[40];
  for (int i = 0; i < 40; ++i) from[i] = uint8_t(i * 5), to[i] = uint8_t(255 - i * 3);
  IMG_BlendRows(a, from, to, 77, 40);
  IMG_Kernels_ForceScalarBlend(false);
  IMG_BlendRows(b, from, to, 77, 40);
  EXPECT_EQ(0, std::memcmp(a, b, 40));
  uint8_t untouched = 9;
  // A count of 0 or below must store nothing. The single target byte would show any write.
  IMG_BlendRows(&untouched, from, to, 77, 0);
  IMG_BlendRows(&untouched, from, to, 77, -3);
  EXPECT_EQ(untouched, 9);
}

// ---------------------------------------------------------------------------
// Scalers.

struct Scaled {
  // pixels holds exactly nw*bpp*nh bytes once the guard is cut off. record is the image record as
  // the scaler left it.
  std::vector<uint8_t> pixels;
  IMG_SmoothingImage record;
};

// Scales a packed image (with some slack after each source row) through the
// whole-image scaler; checks the record and the guard after the destination.
Scaled scale(const std::vector<uint8_t>& src, int w, int h, int bpp, int nw, int nh, bool linear) {
  // Five slack bytes of 0xEE follow each source row. A scaler that stepped rows by w*bpp instead
  // of walkRowBytes would pick up slack bytes and miss the model.
  const int srcStride = w * bpp + 5;
  std::vector<uint8_t> walk(size_t(srcStride) * h, 0xEE);
  for (int y = 0; y < h; ++y) std::memcpy(&walk[size_t(y) * srcStride], &src[size_t(y) * w * bpp], size_t(w) * bpp);
  // The 16 trailing 0x5A bytes are the guard checked below. Each work row has room for one scaled
  // row plus 16 bytes.
  std::vector<uint8_t> dst(size_t(nw) * bpp * nh + 16, 0x5A);
  std::vector<uint8_t> work0(size_t(nw) * bpp + 16), work1(size_t(nw) * bpp + 16);
  IMG_SmoothingImage image = {};
  image.bytesPerPixel = uint16_t(bpp);
  image.width = uint16_t(w);
  image.height = uint16_t(h);
  image.walkRowBytes = uint16_t(srcStride);
  image.walkImage = walk.data();
  image.destination = dst.data();
  image.workRows[0] = work0.data();
  image.workRows[1] = work1.data();
  // On success the scaler rewrites width and height to the new size and sets destinationRowBytes
  // to the packed nw*bpp, while walkRowBytes must stay as given.
  EXPECT_EQ(0, linear ? IMG_ImageScale_Linear(&image, nw, nh) : IMG_ImageScale_Nearest(&image, nw, nh));
  EXPECT_EQ(image.width, nw);
  EXPECT_EQ(image.height, nh);
  EXPECT_EQ(image.destinationRowBytes, nw * bpp);
  EXPECT_EQ(image.walkRowBytes, srcStride);
  for (size_t i = size_t(nw) * bpp * nh; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0x5A);
  dst.resize(size_t(nw) * bpp * nh);
  return {dst, image};
}

// Neighbouring samples differ little (a random walk), so that a weight truncated to
// 1/256 moves no result by more than rounding does.
std::vector<uint8_t> gentle(int w, int h, int bpp, uint32_t seed) {
  std::vector<uint8_t> v(size_t(w) * h * bpp);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        const int left = x > 0 ? v[(size_t(y) * w + x - 1) * bpp + c] : 128;
        const int up = y > 0 ? v[(size_t(y - 1) * w + x) * bpp + c] : left;
        const int base = (left + up) / 2 + int(rng() % 25) - 12;
        v[(size_t(y) * w + x) * bpp + c] = uint8_t(std::clamp(base, 0, 255));
      }
  return v;
}

// Independent random bytes, for tests whose check is exact and so needs no smooth input.
std::vector<uint8_t> noise(int w, int h, int bpp, uint32_t seed) {
  std::vector<uint8_t> v(size_t(w) * h * bpp);
  std::mt19937 rng(seed);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Source position of output element j and the pair it blends: clamped at the
// start; at the end clamped, or mirrored by the vertical enlarging path other
// than 2x.
struct Sample {
  int from, to;
  double frac;
};
// Pixel centres are aligned by p = (j + 0.5) * nSrc / nDst - 0.5. For 2 rows to 5, j = 3 gives p =
// 0.9, the pair (0, 1) at 0.9. j = 4 gives p = 1.3, which passes the last row and mirrors to (1,
// 0) at 0.3: 200 - 0.3*200 = 140.
Sample sampleAt(int j, int nSrc, int nDst, bool mirrorEnd) {
  double p = (j + 0.5) * nSrc / nDst - 0.5;
  if (p <= 0) return {0, 0, 0.0};
  // The mirror applies only when enlarging by a factor other than 2 from more than one source
  // sample. Every other end case repeats the last sample with fraction 0.
  if (p >= nSrc - 1) {
    if (mirrorEnd && nSrc > 1 && nDst > nSrc && nDst != 2 * nSrc) return {nSrc - 1, nSrc - 2, p - (nSrc - 1)};
    return {nSrc - 1, nSrc - 1, 0.0};
  }
  const int i = int(std::floor(p));
  return {i, i + 1, p - i};
}

// At exactly 2x the weights are quarters, so bytes are compared exactly, with no tolerance.
TEST(ImageScale, TwoTimesLinearIsExactQuarterWeights) {
  for (int bpp = 1; bpp <= 4; ++bpp) {
    const int w = 7, h = 5;
    const auto src = noise(w, h, bpp, 11 + bpp);
    const auto out = scale(src, w, h, bpp, 2 * w, 2 * h, true).pixels;
    auto at = [&](int y, int x, int c) { return int(src[(size_t(y) * w + x) * bpp + c]); };
    // Per axis: 0 -> in[0]; 2i-1, 2i -> 3:1 and 1:3 of i-1, i; last -> in[n-1].
    auto taps = [](int o, int n, int* a, int* b, int* wa) {
      // Example for interior o: n = 7 and o = 3 give i = 2, three quarters of pixel 1 and one of
      // pixel 2. The real position is 3.5/2 - 0.5 = 1.25.
      if (o == 0) { *a = *b = 0; *wa = 4; return; }
      if (o == 2 * n - 1) { *a = *b = n - 1; *wa = 4; return; }
      const int i = (o + 1) / 2;
      *a = i - 1, *b = i, *wa = (o % 2 == 1) ? 3 : 1;
    };
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < 2 * w; ++x)
        for (int c = 0; c < bpp; ++c) {
          int ya, yb, wy, xa, xb, wx;
          taps(y, h, &ya, &yb, &wy);
          taps(x, w, &xa, &xb, &wx);
          // Each horizontal blend is rounded with +2 >> 2 before the vertical blend, so the exact
          // comparison also fixes this order of rounding.
          auto row = [&](int yy) { return (wx * at(yy, xa, c) + (4 - wx) * at(yy, xb, c) + 2) >> 2; };
          const int expect = (wy * row(ya) + (4 - wy) * row(yb) + 2) >> 2;
          ASSERT_EQ(out[(size_t(y) * 2 * w + x) * bpp + c], expect) << y << "," << x;
        }
  }
  // A single pixel doubles to itself.
  EXPECT_EQ(scale({9, 8, 7}, 1, 1, 3, 2, 2, true).pixels, std::vector<uint8_t>({9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7}));
}

// With mirroring, row 4 sits at p = 1.3 and blends row 1 back towards row 0 by 0.3, giving 140.
// Row 0 sits at p = -0.3 and clamps to 0.
TEST(ImageScale, TwoRowsToFiveMirrorTheBottomEdge) {
  const std::vector<uint8_t> src = {0, 200};  // one column, rows 0 and 1
  const auto out = scale(src, 1, 2, 1, 1, 5, true).pixels;
  const double model[5] = {0, 0.1 * 200, 0.5 * 200, 0.9 * 200, 0.7 * 200};
  for (int y = 0; y < 5; ++y) EXPECT_NEAR(out[y], model[y], 1.0) << y;
  // The mirror, not a clamp: the last row leans back towards row 0.
  EXPECT_LT(out[4], 200);
}

TEST(ImageScale, EveryRatioFollowsTheRealModel) {
  const int sizes[] = {5, 8, 16};
  const double ratios[] = {1.0 / 8, 1.0 / 5, 1.0 / 3, 0.5, 0.7, 1.0, 1.3, 2.0, 2.5, 3.0, 5.0, 8.0};
  for (int n : sizes)
    for (double rx : ratios)
      for (double ry : {1.0 / 8, 0.4, 1.0, 2.0, 3.0, 8.0}) {
        // The height base is n + 2, so width and height differ, and the 1/8 ratios can reduce an
        // axis to a single pixel.
        const int nw = std::max(1, int(std::lround(n * rx))), nh = std::max(1, int(std::lround((n + 2) * ry)));
        const int w = n, h = n + 2, bpp = 2;
        const auto src = gentle(w, h, bpp, uint32_t(n * 100 + nw * 7 + nh));
        const auto lin = scale(src, w, h, bpp, nw, nh, true).pixels;
        const auto near = scale(src, w, h, bpp, nw, nh, false).pixels;
        // The tolerance is 1 when either width or height is unchanged and 2 when both axes are
        // scaled.
        const double tolerance = ((nw == w || nh == h) ? 1.0 : 2.0) + 1e-9;
        auto at = [&](int y, int x, int c) { return double(src[(size_t(y) * w + x) * bpp + c]); };
        for (int y = 0; y < nh; ++y) {
          // Only the vertical axis asks sampleAt for the mirror, matching its rule for the
          // vertical enlarging path.
          const Sample sy = sampleAt(y, h, nh, true);
          for (int x = 0; x < nw; ++x) {
            const Sample sx = sampleAt(x, w, nw, false);
            for (int c = 0; c < bpp; ++c) {
              auto row = [&](int yy) { return at(yy, sx.from, c) + sx.frac * (at(yy, sx.to, c) - at(yy, sx.from, c)); };
              const double expect = row(sy.from) + sy.frac * (row(sy.to) - row(sy.from));
              const size_t i = (size_t(y) * nw + x) * bpp + c;
              // One rounding per scaled axis, with weights at 1/256.
              ASSERT_NEAR(lin[i], expect, tolerance) << n << " " << nw << "x" << nh << " at " << y << "," << x;
              // Nearest: one of the four pixels of the pair, the nearer one
              // unless the fraction is a near tie.
              const int nx = (sx.frac < 0.5) ? sx.from : sx.to;
              const int ny = (sy.frac < 0.5) ? sy.from : sy.to;
              // Near a fraction of 0.5 the scaler's fixed-point fraction may fall on the other
              // side, so such pixels skip the exact nearest check.
              if (std::fabs(sx.frac - 0.5) > 0.01 && std::fabs(sy.frac - 0.5) > 0.01) {
                ASSERT_EQ(near[i], at(ny, nx, c)) << n << " " << nw << "x" << nh << " at " << y << "," << x;
              }
            }
          }
        }
      }
}

// Rows alone: linear within one step of the model, for reductions far beyond
// the range where 32-bit phase sums wrap (178 -> 59 and 8x).
TEST(ImageScale, LargeReductionsKeepTheirSamples) {
  // The pairs cover 3x, 8x and single-output reductions as well as two 8x enlargements, called on
  // one-byte rows directly. The (i*37)%251 pattern changes sharply from pixel to pixel, so a wrong
  // source pair shows at once.
  for (auto [n, m] : {std::pair{178, 59}, {400, 50}, {64, 8}, {9, 1}, {50, 400}, {8, 64}}) {
    std::vector<uint8_t> src(static_cast<size_t>(n)), out(static_cast<size_t>(m));
    for (int i = 0; i < n; ++i) src[size_t(i)] = uint8_t((i * 37) % 251);
    IMG_ScaleRow_Linear(out.data(), src.data(), m, n, 1);
    for (int j = 0; j < m; ++j) {
      const Sample s = sampleAt(j, n, m, false);
      const double expect = src[size_t(s.from)] + s.frac * (src[size_t(s.to)] - src[size_t(s.from)]);
      ASSERT_NEAR(out[size_t(j)], expect, 1.0) << n << "->" << m << " at " << j;
    }
  }
}

// The phase rule with unsigned 32-bit sums, as the rows were first computed:
// up to three times reduction the 64-bit sums give the same bytes.
std::vector<uint8_t> phase32Row(const std::vector<uint8_t>& src, int m) {
  // k = (2^30 - 1) / m keeps M = k*m below 2^30, and each output advances the phase by S = k*n. S
  // ≈ 2^30 · n/m, so it fits in 32 bits only while n/m stays under 4.
  const int n = int(src.size());
  const int32_t k = ((1 << 30) - 1) / m;
  const uint32_t M = uint32_t(k) * uint32_t(m), S = uint32_t(k) * uint32_t(n);
  // Centring start: reduction 10 to 4 gives M = 1073741820, S = 2684354550 and phase (S - M)/2 =
  // 805306365. Then w = (805306365 + 0x8000) >> 22 = 192, which is 0.75, matching the real p =
  // 0.75.
  uint32_t phase = m > n ? M - (M - S) / 2 : (S - M) / 2;
  int from = 0, to = (m < n) ? 1 : 0;
  std::vector<uint8_t> out(static_cast<size_t>(m));
  for (int j = 0; j < m; ++j) {
    const int32_t w = int32_t((phase + 0x8000) >> 22);
    out[size_t(j)] = uint8_t(src[size_t(from)] + ((w * (src[size_t(to)] - src[size_t(from)]) + 128) >> 8));
    phase += S;
    // One output may pass several source pixels when reducing. to stops at n - 1, so the last pair
    // repeats the edge sample.
    while (phase >= M) {
      phase -= M;
      from = to;
      if (to < n - 1) ++to;
    }
  }
  return out;
}

TEST(ImageScale, RatiosUpToThreeMatchThe32BitPhase) {
  for (int n : {3, 10, 31, 100})
    for (int m : {n / 3 + 1, n / 2 + 1, n - 1, n + 1, 2 * n + 1, 5 * n, 8 * n}) {
      // Equal and doubled widths are skipped; they are checked below through the copy and the 2x
      // row kernel.
      if (m == n || m < 1 || m == 2 * n) continue;
      std::vector<uint8_t> src(static_cast<size_t>(n)), out(static_cast<size_t>(m));
      for (int i = 0; i < n; ++i) src[size_t(i)] = uint8_t((i * 97 + 13) % 256);
      IMG_ScaleRow_Linear(out.data(), src.data(), m, n, 1);
      ASSERT_EQ(out, phase32Row(src, m)) << n << "->" << m;
    }
}

TEST(ImageScale, EqualSizesCopyAndSinglePixelsRepeat) {
  const auto src = noise(6, 4, 3, 5);
  EXPECT_EQ(scale(src, 6, 4, 3, 6, 4, true).pixels, src);
  EXPECT_EQ(scale(src, 6, 4, 3, 6, 4, false).pixels, src);
  // Equal widths copy each row byte for byte before the vertical step.
  std::vector<uint8_t> row(9), one = {1, 2, 3};
  // A single source pixel of three bytes spread over three outputs repeats in both the general and
  // the enlarging row kernel.
  IMG_ScaleRow_Linear(row.data(), one.data(), 3, 1, 3);
  EXPECT_EQ(row, std::vector<uint8_t>({1, 2, 3, 1, 2, 3, 1, 2, 3}));
  IMG_ScaleRow_LinearUp(row.data(), one.data(), 3, 1, 3);
  EXPECT_EQ(row, std::vector<uint8_t>({1, 2, 3, 1, 2, 3, 1, 2, 3}));
  // A doubled row keeps its first and last pixels.
  const std::vector<uint8_t> five = {10, 250, 0, 99, 40};
  std::vector<uint8_t> ten(10);
  IMG_ScaleRow_Linear2x(ten.data(), five.data(), 5, 1);
  EXPECT_EQ(ten.front(), 10);
  EXPECT_EQ(ten.back(), 40);
}

TEST(ImageScale, NearestTwoTimesReplicates) {
  const auto src = noise(5, 3, 3, 2);
  const auto out = scale(src, 5, 3, 3, 10, 6, false).pixels;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(0, std::memcmp(&out[(size_t(y) * 10 + x) * 3], &src[(size_t(y / 2) * 5 + x / 2) * 3], 3));
}

// Lerp8(a, b, w) gives b at 0 and a at 256. (0, 255, 128) is 127.5 and comes out 128, so halves
// round up. SelectByWeight and CopyNearerRow switch to the second input at 128 and above. Nearest
// 4 to 2 samples positions 0.5 and 2.5, taking pixels 1 and 3 (100 and 50), so ties go to the
// later pixel.
TEST(ImageScale, SmallOperations) {
  EXPECT_EQ(IMG_Lerp8(200, 100, 0), 100);
  EXPECT_EQ(IMG_Lerp8(200, 100, 256), 200);
  EXPECT_EQ(IMG_Lerp8(200, 100, 128), 150);
  EXPECT_EQ(IMG_Lerp8(0, 255, 128), 128);
  EXPECT_EQ(IMG_SelectByWeight(127, 1, 2), 1);
  EXPECT_EQ(IMG_SelectByWeight(128, 1, 2), 2);
  uint8_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, d[3] = {};
  IMG_CopyNearerRow(d, a, b, 10, 3);
  EXPECT_EQ(d[2], 3);
  IMG_CopyNearerRow(d, a, b, 200, 3);
  EXPECT_EQ(d[0], 4);
  uint8_t* p = a;
  uint8_t* q = b;
  IMG_SwapPointers(&p, &q);
  EXPECT_EQ(p, b);
  EXPECT_EQ(q, a);
  std::vector<uint8_t> src = {0, 100, 200, 50}, out(2);
  IMG_ScaleRow_Nearest(out.data(), src.data(), 2, 4, 1);
  EXPECT_EQ(out, std::vector<uint8_t>({100, 50}));
}

}  // namespace
