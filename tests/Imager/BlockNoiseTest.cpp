// Block-noise analysis: the refusal, flat and blocky cases, the size classes of
// the decision, and a plain model of the whole measure (boundary excess,
// colour factor table, corner structure) on generated gray and colour images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "Imager/image/IMG_BlockNoise.h"

namespace {

struct Result {
  int32_t result;
  uint8_t sizeClass = 0;
  uint8_t strong = 0;
  float measure = 0;
};

Result analyse(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, uint32_t bpp,
               uint32_t stride = 0) {
  Result r{};
  if (stride == 0) stride = w * bpp;
  float limit = uint64_t(w) * h <= 250000 ? 5.0f : 1.5f;
  r.result = IMG_BlockNoise_Analyse(px.data(), w, h, stride, 0.5f, 1.0f, limit, &r.sizeClass,
                                    &r.strong, &r.measure, bpp);
  return r;
}

// Gray image of 8-pixel-wide column blocks, value lo or lo + step alternately;
// rows in bands of 8 where band % bandPeriod != 0 are flat at lo.
std::vector<uint8_t> columnBlocks(uint32_t w, uint32_t h, int32_t lo, int32_t step,
                                  uint32_t bandPeriod = 1) {
  std::vector<uint8_t> px(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      bool stepped = (y / 4) % bandPeriod == 0;
      px[size_t(y) * w + x] = uint8_t(lo + (stepped && (x / 8) % 2 ? step : 0));
    }
  return px;
}

TEST(BlockNoiseAnalysis, RefusesLargeImagesBeforeReadingThem) {
  std::vector<uint8_t> one(1);
  Result r{};
  r.measure = 7.0f;
  r.result = IMG_BlockNoise_Analyse(one.data(), 1280, 960, 1280, 0.5f, 1.0f, 1.5f, &r.sizeClass,
                                    &r.strong, &r.measure, 1);
  EXPECT_EQ(r.result, IMG_BLOCKNOISE_LEAVE);
  EXPECT_EQ(r.sizeClass, 1);
  EXPECT_EQ(r.measure, 7.0f);  // not set
}

TEST(BlockNoiseAnalysis, FlatImageIsLeftWithRatioZero) {
  // Every position is flat with excess 0: the first phase wins with ratio 0.
  for (auto [w, h, cls] : {std::tuple{64u, 64u, 2}, std::tuple{200u, 120u, 1}}) {
    std::vector<uint8_t> px(size_t(w) * h, 77);
    Result r = analyse(px, w, h, 1);
    EXPECT_EQ(r.result, IMG_BLOCKNOISE_LEAVE);
    EXPECT_EQ(r.measure, 0.0f);
    EXPECT_EQ(r.sizeClass, cls);
    EXPECT_EQ(r.strong, 0);
  }
}

TEST(BlockNoiseAnalysis, AlignedStepsOfThreeGiveMeasureThree) {
  std::vector<uint8_t> px = columnBlocks(64, 64, 100, 3);
  Result r = analyse(px, 64, 64, 1);
  EXPECT_EQ(r.result, IMG_BLOCKNOISE_SMOOTH);
  EXPECT_EQ(r.measure, 3.0f);
  EXPECT_EQ(r.sizeClass, 0);  // not set on this path
  // The same steps in a padded stride.
  std::vector<uint8_t> padded(size_t(70) * 64, 0);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) padded[y * 70 + x] = px[y * 64 + x];
  EXPECT_EQ(analyse(padded, 64, 64, 1, 70).measure, 3.0f);
}

TEST(BlockNoiseAnalysis, MildMeasureSetsSizeClassBySize) {
  // Half the sampled rows carry steps of 1: ratio 0.5, no corner structure.
  struct Case { uint32_t w, h; uint8_t cls; };
  for (Case c : {Case{64, 64, 2}, Case{160, 120, 2}, Case{168, 120, 1}}) {
    std::vector<uint8_t> px = columnBlocks(c.w, c.h, 100, 1, 2);
    Result r = analyse(px, c.w, c.h, 1);
    SCOPED_TRACE(c.w);
    EXPECT_EQ(r.result, IMG_BLOCKNOISE_MILD);
    EXPECT_EQ(r.measure, 0.5f);
    EXPECT_EQ(r.sizeClass, c.cls);
  }
}

TEST(BlockNoiseAnalysis, StrongFlagOnlyForLargeImagesAboveTheLimit) {
  std::vector<uint8_t> small = columnBlocks(496, 496, 100, 3);  // 246016 pixels
  Result r = analyse(small, 496, 496, 1);
  EXPECT_EQ(r.result, IMG_BLOCKNOISE_SMOOTH);
  EXPECT_EQ(r.strong, 0);
  std::vector<uint8_t> large = columnBlocks(512, 496, 100, 3);  // 253952 pixels, limit 1.5
  r = analyse(large, 512, 496, 1);
  EXPECT_EQ(r.result, IMG_BLOCKNOISE_SMOOTH);
  EXPECT_EQ(r.strong, 1);
}

// ---- Plain model of the analysis -------------------------------------------

struct Model {
  const std::vector<uint8_t>& px;
  int w, h, bpp;
  int g(int y, int x) const { return px[size_t(y) * w * bpp + size_t(x) * bpp + (bpp == 3)]; }
  int byte(int y, int x, int k) const { return px[size_t(y) * w * bpp + size_t(x) * bpp + k]; }
  static bool flat(std::vector<int> s) {
    int lo = 999, hi = -1;
    for (int v : s) lo = std::min(lo, v), hi = std::max(hi, v);
    return hi - lo < 16;
  }
  bool dominant(int y, int x) const {
    return byte(y, x, 0) < byte(y, x, 1) - 10 && byte(y, x, 2) < byte(y, x, 1) - 10;
  }

  // Returns the result and the measure (NaN when not set).
  std::pair<int, double> run() const {
    bool colour = bpp == 3;
    long bestAbs = -1, bestN = 0;
    double chroma = 0, green = 0, pairs = 1, texture = 0, flatTotal = 0;
    for (int ph = 0; ph < 8; ++ph) {
      long sum = 0, n = 0;
      int prev = -1;
      for (int y = 1; h >= 2 && y <= h - 1; y += 4) {
        for (int x = ph + 4; x < w - 12; x += 8) {
          int a = g(y, x - 2), b = g(y, x - 1), c = g(y, x), d = g(y, x + 1);
          bool f = flat({a, b, c, d});
          if (f) {
            sum += std::abs(b - c) - (std::abs(a - b) + std::abs(c - d)) / 2;
            n++;
          }
          if (colour) {
            chroma += std::abs(c - byte(y, x, 0)) + std::abs(c - byte(y, x, 2));
            if (dominant(y, x)) {
              green++;
              if (dominant(y, x - 2)) pairs++;
            }
            if (f) {
              if (prev >= 0) texture += std::abs(c - prev);
              prev = c;
            }
          }
        }
      }
      flatTotal += n;
      if (std::labs(sum) > bestAbs) bestAbs = std::labs(sum), bestN = n;
    }
    if (bestN == 0) return {2, NAN};
    int cols = colour ? (3 * w - 26) / 24 : (w - 8) / 8;
    if ((h + 2) / 4 * cols == 0) return {2, NAN};
    double ratio = double(bestAbs) / double(bestN);
    int cls = 0;
    if (colour) {
      double p8 = double((h + 2) / 4 * cols * 8);
      double Cm = chroma / p8, Tm = texture / flatTotal, G = green / p8;
      double f;
      if (Cm < 20) f = G >= 0.05 ? 0.5 : 0.3;
      else if (Cm < 40) f = Tm < 10 ? (G >= 0.05 ? 0.5 : 0.3) : Tm < 15 ? 0.8 : 1;
      else f = Tm < 10 ? 0.7 : Tm < 15 ? 0.8 : 1;
      if (green / pairs < 1.4) {
        if (G > 0.2) f *= 0.3;
        else if (G > 0.15 && Tm < 10) f *= 0.5;
        else if (G > 0.05 && Tm < 10) f *= 0.7;
      }
      ratio *= f;
      cls = f < 0.5 ? 2 : f == 1 ? 0 : 1;
    }
    double m = ratio;
    if (ratio > 0.3 && ratio < 1.7 && cls != 2) {
      double Fp = 0, Fm = 0, Rp = 0, Rm = 0, K = 0;
      auto count = [&](int B[4], int A[4]) {
        if (!flat({B[0], B[1], B[2], B[3]})) return;
        int s = std::abs(B[0] - B[1]) + std::abs(B[1] - B[2]) + std::abs(B[2] - B[3]) +
                std::abs(A[0] - A[1]) + std::abs(A[1] - A[2]) + std::abs(A[2] - A[3]) -
                3 * (std::abs(B[0] - B[2]) + std::abs(B[1] - B[3])) / 2 -
                3 * (std::abs(A[0] - A[2]) + std::abs(A[1] - A[3])) / 2;
        bool af = flat({A[0], A[1], A[2], A[3]});
        if (s > 20) (af ? Fp : Rp)++;
        if (s < -20) (af ? Fm : Rm)++;
      };
      for (int r = 2; h > 4 && r + 2 <= h - 1; r += 4) {
        for (int x0 = 6; x0 + 10 < w; x0 += 8) {
          int B[4], A[4];
          for (int j = 0; j < 4; j++) B[j] = g(r, x0 + j), A[j] = g(r - 1, x0 + j);
          count(B, A);
          for (int j = 0; j < 4; j++) B[j] = g(r - 2 + j, x0 + 2), A[j] = g(r - 2 + j, x0 + 1);
          count(B, A);
          if (colour) {
            auto gt = [&](int y, int x, int k) { return byte(y, x, 1) > byte(y, x, k); };
            bool across = gt(r, x0 + 1, 0) != gt(r, x0 + 2, 0) || gt(r, x0 + 1, 2) != gt(r, x0 + 2, 2);
            bool down = gt(r - 1, x0 + 2, 0) != gt(r, x0 + 2, 0) || gt(r - 1, x0 + 2, 2) != gt(r, x0 + 2, 2);
            if (across && down) K++;
          }
        }
      }
      int n2 = int(std::floor((h - 4) / 4.0)) * cols;
      if (n2 == 0) return {2, NAN};
      double P = 1000 * (Fp / n2) * (Fm / n2), Q = 1000 * (Rp / n2) * (Rm / n2);
      if (colour && K / n2 > 0.1) P *= 2, Q *= 2;
      if (cls == 1 && P > 0.2) {
        m = (P <= 0.7 && Q <= 0.7) ? ratio : ratio > 0.5 ? std::min(1.4, ratio + 0.5) : ratio;
      } else if (P > 0.2) {
        if (P + Q > 2) m = std::min(1.4, ratio + 0.8);
        else if (ratio <= 0.4 || ratio >= 1.2) m = ratio;
        else if (P > 1 || Q > 1.5) m = std::min(1.4, ratio + (P > Q ? P - 0.5 : Q > 5 * P ? Q - 0.5 : Q - 1));
        else if (P <= 0.7 && Q <= 0.7) m = ratio;
        else m = std::min(1.4, ratio + (P > Q ? P - 0.5 : Q <= 5 * P ? Q - 0.5 : Q - 0.2));
      } else if (P < 0.2 && Q > 0.7 && ratio > 0.75) {
        m = ratio - 0.5;
      }
    }
    float stored = float(m);
    if (stored < 1.0) return {stored < 0.5 ? 2 : 1, stored};
    return {0, stored};
  }
};

// Blocky photograph-like image: 8 × 8 blocks of a smooth field plus noise of
// the given strength; colour pixels get the given chroma offsets and a share of
// green-dominant blocks.
std::vector<uint8_t> blocky(int w, int h, int bpp, uint32_t seed, int noise, int blockStep,
                            int chroma, int greenShare) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(w) * h * bpp);
  std::vector<int> blockValue(size_t((w + 7) / 8) * ((h + 7) / 8));
  std::vector<bool> greenBlock(blockValue.size());
  for (size_t i = 0; i < blockValue.size(); ++i) {
    blockValue[i] = int(rng() % (2 * blockStep + 1)) - blockStep;
    greenBlock[i] = int(rng() % 100) < greenShare;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t b = size_t(y / 8) * ((w + 7) / 8) + x / 8;
      double field = 128 + 60 * std::sin(x / 23.0) * std::cos(y / 17.0);
      int v = int(field) + blockValue[b] + (noise ? int(rng() % (2 * noise + 1)) - noise : 0);
      v = std::clamp(v, 30, 225);
      uint8_t* p = &px[(size_t(y) * w + x) * bpp];
      if (bpp == 1) {
        p[0] = uint8_t(v);
      } else {
        int off = greenBlock[b] ? 25 : 0;
        p[0] = uint8_t(std::clamp(v - chroma - off, 0, 255));
        p[1] = uint8_t(v);
        p[2] = uint8_t(std::clamp(v + chroma / 2 - off, 0, 255));
      }
    }
  return px;
}

TEST(BlockNoiseAnalysis, MatchesPlainModelOnGeneratedImages) {
  struct Case { int w, h, bpp, noise, step, chroma, green; };
  const Case cases[] = {
      {96, 80, 1, 0, 4, 0, 0},    {96, 80, 1, 2, 6, 0, 0},   {120, 64, 1, 1, 2, 0, 0},
      {61, 37, 1, 3, 8, 0, 0},    {200, 150, 1, 0, 1, 0, 0}, {96, 80, 3, 0, 4, 5, 0},
      {96, 80, 3, 1, 6, 30, 10},  {96, 80, 3, 2, 8, 50, 0},  {120, 72, 3, 0, 3, 25, 30},
      {120, 72, 3, 4, 12, 60, 5}, {77, 45, 3, 1, 5, 10, 60}, {160, 96, 3, 6, 14, 45, 15},
  };
  int seen[3] = {0, 0, 0};
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    for (const Case& c : cases) {
      std::vector<uint8_t> px = blocky(c.w, c.h, c.bpp, seed * 977 + c.w, c.noise, c.step,
                                       c.chroma, c.green);
      Model model{px, c.w, c.h, c.bpp};
      auto [result, measure] = model.run();
      Result r = analyse(px, c.w, c.h, c.bpp);
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bpp " << c.bpp << " seed " << seed);
      EXPECT_EQ(r.result, result);
      if (!std::isnan(measure)) {
        EXPECT_EQ(r.measure, float(measure));
      }
      seen[result]++;
    }
  }
  // The cases reach every result.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1] + seen[2], 0);
}

}  // namespace
