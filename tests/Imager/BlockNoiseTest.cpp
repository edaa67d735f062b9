// Block-noise analysis: the refusal, flat and blocky cases, the size classes of
// the decision, the plain model of support/BlockNoiseAnalysisModel (boundary
// excess, colour factor table, corner structure) on generated gray and colour
// images, and images built to put each figure of the measure and the colour
// factor exactly on its boundaries, with the other side next to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "Imager/image/IMG_BlockNoise.h"
#include "support/BlockNoiseAnalysisModel.h"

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
  // Both bounds are strict: 250000 pixels are not above 250000, and a measure
  // equal to the limit is not above it.
  struct Case { uint32_t w, h; float limit; uint8_t strong; };
  for (Case c : {Case{500, 500, 1.5f, 0}, Case{501, 500, 1.5f, 1}, Case{512, 496, 3.0f, 0},
                 Case{512, 496, 2.99f, 1}}) {
    std::vector<uint8_t> px = columnBlocks(c.w, c.h, 100, 3);  // measure 3
    Result s{};
    s.result = IMG_BlockNoise_Analyse(px.data(), c.w, c.h, c.w, 0.5f, 1.0f, c.limit, &s.sizeClass,
                                      &s.strong, &s.measure, 1);
    EXPECT_EQ(s.measure, 3.0f);
    EXPECT_EQ(s.strong, c.strong) << c.w << "x" << c.h << " limit " << c.limit;
  }
}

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
      const BlockNoiseModelFigures model = BlockNoiseModel(px, c.w, c.h, c.bpp);
      Result r = analyse(px, uint32_t(c.w), uint32_t(c.h), uint32_t(c.bpp));
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bpp " << c.bpp << " seed " << seed);
      EXPECT_EQ(r.result, model.result);
      if (!std::isnan(model.measure)) {
        EXPECT_EQ(r.measure, float(model.measure));
      }
      seen[model.result]++;
    }
  }
  // The cases reach every result.
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1] + seen[2], 0);
}

// ---- Decisions at their boundaries -------------------------------------------

// An image whose figures are set by construction. Rows 1, 5, 9, ... (the rows
// the boundary excess reads) hold 8-pixel blocks, the value stepping by turns
// up and down at each block boundary the excess reads on the grid: the steps
// total `steps` (as even as they go) and each row is raised by its entry of
// `raise` (the texture of colour images counts the jumps between rows). Rows
// 2, 6, 10, ... carry corner figures at the crossings of the grid, taken in
// order: a zigzag of 15 across the column boundary (F+), a step of 15 across
// it (F−), and in the column beside the row boundary a spike of 100 above and
// on the row (R+) or above it only (R−). Colour images are gray but where
// `tint` gives the read pixels (row of the read rows, column) their amounts
// below the green byte of the first and the third byte, and where `kMarks`
// marks crossings for the colour count K.
struct Grid {
  int32_t w, h, bpp;
  int64_t steps;
  std::vector<int32_t> raise;
  int32_t fPlus, fMinus, rPlus, rMinus;
  std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> tint;
  int32_t kMarks = 0;  // first crossings whose pixel right of the column boundary
                       // has its third byte one below the green (counted in K)
};

std::vector<uint8_t> gridImage(const Grid& g) {
  constexpr int32_t base = 100;
  const int32_t b = g.bpp;
  std::vector<uint8_t> px(size_t(g.w) * g.h * b, base);
  const auto at = [&](int32_t y, int32_t x) -> uint8_t& { return px[(size_t(y) * g.w + x) * b + (b == 3)]; };
  const auto byte = [](int32_t v) {
    EXPECT_TRUE(v >= 0 && v <= 255) << v;  // a figure of the case would be lost
    return uint8_t(v);
  };
  std::vector<int32_t> readRows, boundaries;
  for (int32_t y = 1; y < g.h; y += 4) readRows.push_back(y);
  for (int32_t x = 8; x < g.w - 12; x += 8) boundaries.push_back(x);
  const int64_t n1 = int64_t(readRows.size() * boundaries.size());
  int64_t p = 0;
  for (size_t i = 0; i < readRows.size(); ++i) {
    int32_t v = base + (g.raise.empty() ? 0 : g.raise[i % g.raise.size()]);
    for (int32_t x = 0; x < g.w; ++x) {
      if (x % 8 == 0 && x >= 8 && x < g.w - 12) {
        const int32_t step = int32_t(g.steps / n1 + (p++ < g.steps % n1 ? 1 : 0));
        v += (x / 8) % 2 ? step : -step;
      }
      at(readRows[i], x) = byte(v);
    }
  }
  std::vector<std::pair<int32_t, int32_t>> crossings;
  for (int32_t r = 2; r + 2 < g.h; r += 4)
    for (int32_t x0 = 6; x0 + 10 < g.w; x0 += 8) crossings.emplace_back(r, x0);
  size_t next = 0;
  const auto place = [&](int32_t count, const std::function<void(int32_t, int32_t)>& figure) {
    for (int32_t i = 0; i < count; ++i, ++next) figure(crossings.at(next).first, crossings.at(next).second);
  };
  place(g.fPlus, [&](int32_t r, int32_t x0) { at(r, x0 + 1) = at(r, x0 + 3) = base + 15; });
  place(g.fMinus, [&](int32_t r, int32_t x0) { at(r, x0 + 2) = at(r, x0 + 3) = base + 15; });
  place(g.rPlus, [&](int32_t r, int32_t x0) { at(r - 2, x0 + 1) = at(r, x0 + 1) = base + 100; });
  place(g.rMinus, [&](int32_t r, int32_t x0) { at(r - 2, x0 + 1) = base + 100; });
  if (b == 3) {
    for (size_t i = 0; i < px.size(); i += 3) px[i] = px[i + 2] = px[i + 1];
    for (size_t i = 0; i < readRows.size() && g.tint; ++i)
      for (int32_t x = 4; x < g.w - 12; ++x) {
        uint8_t* q = &px[(size_t(readRows[i]) * g.w + x) * 3];
        const auto [first, third] = g.tint(int32_t(i), x);
        q[0] = byte(q[1] - first);
        q[2] = byte(q[1] - third);
      }
    for (int32_t i = 0; i < g.kMarks; ++i) {
      const auto [r, x0] = crossings.at(size_t(i));
      uint8_t* q = &px[(size_t(r) * g.w + x0 + 2) * 3];
      q[2] = byte(q[1] - 1);
    }
  }
  return px;
}

// Colour tints of the read pixels: every one alike (the very first one with
// one less on its first byte when `oneLess`), or green-dominant runs of 11
// below the green on both sides from column 4 of the first rows (one run per
// row), then single ones three apart on the rows after them.
std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> alike(int32_t first, int32_t third,
                                                                   bool oneLess = false) {
  return [=](int32_t row, int32_t x) {
    return std::pair{first - (oneLess && row == 0 && x == 4 ? 1 : 0), third};
  };
}
std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> greens(std::vector<int32_t> runs,
                                                                    int32_t singles = 0) {
  return [=](int32_t row, int32_t x) {
    bool green;
    if (size_t(row) < runs.size()) {
      green = x < 4 + runs[size_t(row)];
    } else {
      const int32_t k = (row - int32_t(runs.size())) * 24 + (x - 4) / 3;
      green = (x - 4) % 3 == 0 && k < singles;
    }
    return green ? std::pair{11, 11} : std::pair{0, 0};
  };
}
// Raises of ten successive read rows (cycled over more), the nine jumps
// between them totalling `total`.
std::vector<int32_t> jumps(int32_t total) {
  std::vector<int32_t> raise{0};
  for (int32_t j = 0; j < 9; ++j) {
    const int32_t step = total / 9 + (j < total % 9 ? 1 : 0);
    raise.push_back(raise.back() + (j % 2 == 0 ? step : -step));
  }
  return raise;
}

struct Boundary {
  const char* name;
  Grid grid;
  double BlockNoiseModelFigures::*figure;  // the figure the case puts at a boundary
  double at;
  float measure;
  int32_t result;
};

void expectBoundaries(const std::vector<Boundary>& cases) {
  for (const Boundary& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> px = gridImage(c.grid);
    const BlockNoiseModelFigures model = BlockNoiseModel(px, c.grid.w, c.grid.h, c.grid.bpp);
    EXPECT_EQ(model.*c.figure, c.at);
    EXPECT_EQ(model.measure, double(c.measure));
    const Result r = analyse(px, uint32_t(c.grid.w), uint32_t(c.grid.h), uint32_t(c.grid.bpp));
    EXPECT_EQ(r.measure, c.measure);
    EXPECT_EQ(r.result, c.result);
  }
}

using Figures = BlockNoiseModelFigures;

// The class-0 measure (every gray image's), branch by branch, each case at a
// boundary of its branch with the other side next to it. Every branch and
// boundary is reached through the analysis by a gray image built for it; none
// needs the measure's rule alone. Three sizes give the figures their steps:
// 93 × 46 has 120 read boundaries (the ratio is steps / 120) and 100 in the
// corner count (P is F+ · F− / 10, Q is R+ · R− / 10); 93 × 86 has 220 and
// 200 (P and Q in fortieths); 93 × 124 has 310 and 300 (P and Q in
// ninetieths, where 1 · 63 makes exactly 0.7). What the branches add to the
// ratio is capped at 1.4: each adding branch is taken with its sum exactly
// at 1.4 and just under it. One cannot be under the cap: where P > 1 or
// Q > 1.5 sends it, Q above 5P with P + Q up to 2 means Q above 1.5, and Q − 0.5
// added to a ratio above 0.4 is past 1.4 always; it is taken over the cap and
// at its 5P boundary.
TEST(BlockNoiseAnalysis, MeasureDecisionsAtTheirBoundaries) {
  const auto gray = [](int64_t steps, int32_t fp, int32_t fm, int32_t rp, int32_t rm) {
    return Grid{93, 46, 1, steps, {}, fp, fm, rp, rm, nullptr};
  };
  const auto tall = [](int64_t steps, int32_t fp, int32_t fm, int32_t rp, int32_t rm) {
    return Grid{93, 86, 1, steps, {}, fp, fm, rp, rm, nullptr};
  };
  const auto deep = [](int64_t steps, int32_t fp, int32_t fm, int32_t rp, int32_t rm) {
    return Grid{93, 124, 1, steps, {}, fp, fm, rp, rm, nullptr};
  };
  expectBoundaries({
      // The corner structure is looked at only for ratios strictly between
      // 0.3 and 1.7.
      {"ratio exactly 0.3", gray(36, 2, 5, 4, 5), &Figures::ratio, 0.3, 0.3f, 2},
      {"ratio above 0.3", gray(37, 2, 5, 4, 5), &Figures::Q, 2.0, float(37 / 120.0 + 0.8), 0},
      {"ratio exactly 1.7", gray(204, 2, 5, 4, 5), &Figures::ratio, 1.7, 1.7f, 0},
      {"ratio below 1.7", gray(203, 2, 5, 4, 5), &Figures::Q, 2.0, 1.4f, 0},
      // P > 0.2 with P + Q > 2: ratio + 0.8.
      {"P above 0.2", gray(96, 1, 3, 4, 5), &Figures::ratio, 0.8, 1.4f, 0},
      {"P + Q above 2, at the cap", gray(72, 2, 5, 4, 5), &Figures::ratio, 0.6, 1.4f, 0},
      {"P + Q above 2, under the cap", gray(71, 2, 5, 4, 5), &Figures::P, 1.0,
       float(71 / 120.0 + 0.8), 0},
      // P + Q up to 2 with a ratio up to 0.4 or from 1.2: the ratio.
      {"ratio exactly 0.4", gray(48, 3, 5, 1, 2), &Figures::ratio, 0.4, 0.4f, 2},
      {"ratio exactly 1.2", gray(144, 3, 5, 1, 2), &Figures::ratio, 1.2, 1.2f, 0},
      // Between, P > 1 or Q > 1.5, and P > Q: ratio + P − 0.5.
      {"ratio above 0.4", gray(49, 3, 5, 1, 2), &Figures::P, 1.5, 1.4f, 0},
      {"ratio below 1.2", gray(143, 3, 5, 1, 2), &Figures::P, 1.5, 1.4f, 0},
      {"P above 1", gray(60, 3, 4, 2, 3), &Figures::P, 1.2, 1.2f, 0},
      {"P above 1, at the cap", gray(84, 3, 4, 2, 3), &Figures::ratio, 0.7, 1.4f, 0},
      {"P above 1, under the cap", gray(83, 3, 4, 2, 3), &Figures::P, 1.2,
       float(83 / 120.0 + (1.2 - 0.5)), 0},
      // P ≤ Q and Q > 5P: ratio + Q − 0.5, over the cap.
      {"Q above 5P", gray(54, 1, 3, 4, 4), &Figures::Q, 1.6, 1.4f, 0},
      {"Q above 1.5, just above 5P", tall(99, 1, 13, 6, 11), &Figures::Q, 1.65, 1.4f, 0},
      // Else ratio + Q − 1.
      {"Q above 1.5, exactly 5P", tall(99, 1, 13, 5, 13), &Figures::Q, 1.625,
       float(99 / 220.0 + (1.625 - 1)), 0},
      {"Q between 4P and 5P", tall(99, 2, 7, 8, 8), &Figures::Q, 1.6, float(99 / 220.0 + (1.6 - 1)),
       0},
      {"Q above 1.5, at the cap", tall(176, 2, 7, 8, 8), &Figures::ratio, 0.8, 1.4f, 0},
      {"Q above 1.5, under the cap", tall(175, 2, 7, 8, 8), &Figures::Q, 1.6,
       float(175 / 220.0 + (1.6 - 1)), 0},
      // P ≤ 1 and Q ≤ 1.5 (P + Q = 2 is not above 2, P = 1 not above 1 and
      // Q = 1.5 not above 1.5), both up to 0.7: the ratio.
      {"P and Q up to 0.7", gray(60, 2, 3, 2, 3), &Figures::P, 0.6, 0.5f, 1},
      {"P and Q exactly 0.7", deep(155, 1, 63, 1, 63), &Figures::Q, 0.7, 0.5f, 1},
      // Else, P > Q: ratio + P − 0.5.
      {"P above 0.7", gray(60, 2, 4, 2, 3), &Figures::P, 0.8, 0.8f, 1},
      {"P above 0.7 and Q, at the cap", gray(120, 3, 3, 2, 3), &Figures::ratio, 1.0, 1.4f, 0},
      {"P above 0.7 and Q, under the cap", gray(119, 3, 3, 2, 3), &Figures::Q, 0.6,
       float(119 / 120.0 + (0.9 - 0.5)), 0},
      // P ≤ Q ≤ 5P: ratio + Q − 0.5.
      {"P + Q exactly 2", gray(60, 2, 5, 2, 5), &Figures::P, 1.0, 1.0f, 0},
      {"Q exactly 1.5", gray(60, 1, 5, 3, 5), &Figures::Q, 1.5, 1.4f, 0},
      {"Q below 5P", gray(54, 2, 2, 4, 4), &Figures::Q, 1.6, 1.05f, 0},
      {"Q up to 5P", gray(54, 1, 3, 2, 7), &Figures::P, 0.3, 1.35f, 0},
      {"Q up to 5P, at the cap", gray(60, 1, 3, 2, 7), &Figures::ratio, 0.5, 1.4f, 0},
      {"Q up to 5P, under the cap", gray(59, 1, 3, 2, 7), &Figures::P, 0.3,
       float(59 / 120.0 + (1.4 - 0.5)), 0},
      {"Q exactly 5P", tall(99, 3, 3, 5, 9), &Figures::Q, 1.125, float(99 / 220.0 + (1.125 - 0.5)),
       0},
      // Q > 5P: ratio + Q − 0.2 (P 0.225, Q 1.15).
      {"Q just above 5P, under the cap", tall(98, 3, 3, 2, 23), &Figures::ratio, 98 / 220.0,
       float(98 / 220.0 + (1.15 - 0.2)), 0},
      {"Q just above 5P, at the cap", tall(99, 3, 3, 2, 23), &Figures::ratio, 0.45, 1.4f, 0},
      {"Q just above 5P, over the cap", tall(100, 3, 3, 2, 23), &Figures::ratio, 100 / 220.0, 1.4f,
       0},
      // P = 0.2: the ratio. Below it, Q > 0.7 with a ratio above 0.75 takes
      // 0.5 off.
      {"P exactly 0.2", gray(96, 1, 2, 4, 5), &Figures::P, 0.2, 0.8f, 1},
      {"P below 0.2", gray(96, 1, 1, 4, 5), &Figures::Q, 2.0, 0.3f, 2},
      {"ratio exactly 0.75", gray(90, 1, 1, 4, 5), &Figures::ratio, 0.75, 0.75f, 1},
      {"Q below 0.7", gray(96, 1, 1, 2, 3), &Figures::ratio, 0.8, 0.8f, 1},
      {"Q exactly 0.7", deep(248, 0, 0, 1, 63), &Figures::Q, 0.7, 0.8f, 1},
  });
}

// Colour, 88 × 38: 720 read pixels, 90 read boundaries, 72 in the corner
// count. Steps of 8 give the ratio 8 before the factor, so the measure is 8
// times the factor.
TEST(BlockNoiseAnalysis, ColourFactorAtItsBoundaries) {
  const auto colour = [](std::vector<int32_t> raise,
                         std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> tint) {
    return Grid{88, 38, 3, 8 * 90, std::move(raise), 0, 0, 0, 0, std::move(tint)};
  };
  expectBoundaries({
      // Chroma mean 20 and 40 and texture mean 10 and 15 choose the factor.
      {"chroma exactly 20, texture exactly 10", colour(jumps(260), alike(20, 0)),
       &Figures::chromaMean, 20, 6.4f, 0},
      {"chroma below 20", colour(jumps(260), alike(20, 0, true)), &Figures::textureMean, 10, 2.4f, 0},
      {"texture below 10", colour(jumps(259), alike(20, 0)), &Figures::chromaMean, 20, 2.4f, 0},
      {"chroma exactly 40", colour(jumps(259), alike(40, 0)), &Figures::chromaMean, 40, 5.6f, 0},
      {"chroma below 40", colour(jumps(259), alike(40, 0, true)), &Figures::factor, 0.3, 2.4f, 0},
      {"texture exactly 15", colour(jumps(710), alike(20, 0)), &Figures::textureMean, 15, 8.0f, 0},
      {"texture below 15", colour(jumps(709), alike(20, 0)), &Figures::factor, 0.8, 6.4f, 0},
      // The green share: 0.05 and more lifts the low factor to 0.5; above
      // 0.05, 0.15 and 0.2 (green pixels mostly in pairs) lowers it by 0.7,
      // 0.5 and 0.3, the first two only below a texture mean of 10.
      {"green exactly 0.05", colour({}, greens({36})), &Figures::greenShare, 0.05, 4.0f, 0},
      {"green below 0.05", colour({}, greens({35})), &Figures::factor, 0.3, 2.4f, 0},
      {"green exactly 0.15", colour({}, greens({36, 36, 36})), &Figures::greenShare, 0.15, 2.8f, 0},
      {"green above 0.15", colour({}, greens({36, 36, 36, 1})), &Figures::factor, 0.25, 2.0f, 0},
      {"green exactly 0.2", colour({}, greens({36, 36, 36, 36})), &Figures::greenShare, 0.2, 2.0f, 0},
      {"green above 0.2", colour({}, greens({36, 36, 36, 36, 1})), &Figures::factor, 0.15, 1.2f, 0},
      {"green above 0.15, texture exactly 10", colour(jumps(260), greens({36, 36, 36, 8})),
       &Figures::textureMean, 10, 4.0f, 0},
      {"green pairs ratio exactly 1.4", colour({}, greens({54, 54}, 39)), &Figures::greenPairRatio,
       1.4, 4.0f, 0},
      {"green pairs ratio below 1.4", colour({}, greens({54, 54}, 38)), &Figures::factor, 0.15,
       1.2f, 0},
  });
}

// The class the factor gives (2 below 0.5, 0 at 1, else 1) decides whether
// and how the corner structure raises the ratio; four F+ and four F− make P
// about 3.1.
TEST(BlockNoiseAnalysis, ColourClassAtItsBoundaries) {
  const auto colour = [](int64_t steps, std::vector<int32_t> raise, int32_t fp, int32_t fm,
                         std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> tint) {
    return Grid{88, 38, 3, steps, std::move(raise), fp, fm, 0, 0, std::move(tint)};
  };
  // Green-dominant pixels of chroma 60 in two runs (a share of 0.1), chroma 45
  // elsewhere: factor 0.7 · 0.7.
  const auto dark = [](int32_t row, int32_t x) {
    return row < 2 && x < 40 ? std::pair{30, 30} : std::pair{45, 0};
  };
  expectBoundaries({
      {"factor exactly 0.5: class 1", colour(108, {}, 4, 4, greens({36})), &Figures::factor, 0.5,
       1.1f, 0},
      {"factor below 0.5: class 2", colour(108, {}, 4, 4, dark), &Figures::ratio, 0.7 * 0.7 * 1.2,
       float(0.7 * 0.7 * 1.2), 1},
      {"factor 1: class 0", colour(54, jumps(1350), 4, 4, alike(20, 0)), &Figures::ratio, 0.6, 1.4f, 0},
      {"factor 0.8: class 1", colour(72, jumps(900), 4, 4, alike(20, 0)), &Figures::factor, 0.8,
       float(0.8 * 0.8 + 0.5), 0},
      {"class 1, ratio exactly 0.5", colour(90, {}, 4, 4, greens({36})), &Figures::ratio, 0.5, 0.5f, 1},
      {"class 1, P and Q up to 0.7", colour(108, {}, 1, 2, greens({36})), &Figures::ratio, 0.6, 0.6f, 1},
      // 88 × 46, 90 in the corner count: a K share above 0.1 doubles P (0.49)
      // past 0.7.
      {"K share exactly 0.1", Grid{88, 46, 3, 108, jumps(1000), 2, 2, 0, 0, alike(20, 0), 9},
       &Figures::kShare, 0.1, 0.8f, 1},
      {"K share above 0.1", Grid{88, 46, 3, 108, jumps(1000), 2, 2, 0, 0, alike(20, 0), 10},
       &Figures::factor, 0.8, 1.3f, 0},
  });
}

}  // namespace
