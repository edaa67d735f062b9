// Block-noise smoothing: images left alone, flat images, unchanged borders, the
// colour difference transform, the 64-bit fit against a double model, the
// effect on a blocky image (its measure drops) and on a straight edge, and the
// whole image against the plain model of support/BlockNoiseSmoothingModel on
// scenes that reach every rule and every threshold on both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "Imager/image/IMG_BlockNoise.h"
#include "Imager/image/IMG_Smoothing.h"
#include "support/BlockNoiseSmoothingModel.h"

namespace {

// Working buffers of one run, sized as the driver sizes them.
struct Runner {
  IMG_SmoothingImage image{};
  IMG_SmoothingContext context{};
  std::vector<int32_t> rows[6];

  int32_t run(std::vector<uint8_t>& px, uint32_t w, uint32_t h, uint32_t bpp, uint8_t strong,
              float measure, uint32_t stride = 0) {
    image.bytesPerPixel = uint16_t(bpp);
    image.strong = strong;
    image.measure = measure;
    for (int i = 0; i < 6; ++i) rows[i].assign(w, -12345);  // not cleared: stale values
    for (int i = 0; i < 4; ++i) context.window[i] = rows[i].data();
    context.accumulators[0] = rows[4].data();
    context.accumulators[1] = rows[5].data();
    return IMG_Smoothing_Run(&image, &context, px.data(), w, h, stride ? stride : w * bpp);
  }
};

std::vector<uint8_t> noise(size_t n, uint32_t seed, int lo = 0, int hi = 255) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(lo + int(rng() % uint32_t(hi - lo + 1)));
  return v;
}

TEST(BlockNoiseSmoothing, NarrowOrShortImagesAreLeftAlone) {
  struct Case { uint32_t w, h; };
  for (Case c : {Case{160, 100}, Case{300, 10}}) {
    std::vector<uint8_t> px = noise(size_t(c.w) * c.h, 5), before = px;
    Runner r;
    EXPECT_EQ(r.run(px, c.w, c.h, 1, 1, 2.0f), 0);
    EXPECT_EQ(px, before);
    EXPECT_EQ(r.image.sizeClass, 2);
  }
}

TEST(BlockNoiseSmoothing, SizeClassBySize) {
  struct Case { uint32_t w, h; uint8_t cls; };
  for (Case c : {Case{161, 119, 2}, Case{192, 100, 2}, Case{161, 120, 1}, Case{320, 240, 1},
                 Case{321, 240, 0}}) {
    std::vector<uint8_t> px(size_t(c.w) * c.h, 9);
    Runner r;
    r.run(px, c.w, c.h, 1, 0, 1.0f);
    EXPECT_EQ(r.image.sizeClass, c.cls) << c.w << "x" << c.h;
  }
}

TEST(BlockNoiseSmoothing, FlatGrayComesBackUnchangedUnderBothRules) {
  for (uint8_t strong : {0, 1}) {
    std::vector<uint8_t> px(200 * 30, 140);
    Runner r;
    r.run(px, 200, 30, 1, strong, 1.3f);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t b) { return b == 140; }));
  }
}

TEST(BlockNoiseSmoothing, BordersKeepTheirValues) {
  const uint32_t w = 170, h = 16, stride = 3 * w + 5;
  for (uint32_t bpp : {1u, 3u}) {
    std::vector<uint8_t> px = noise(size_t(stride) * h, 11 + bpp), before = px;
    Runner r;
    r.run(px, w, h, bpp, 1, 1.3f, stride);
    // Colour: the halved differences drop a bit each and the luma sum is
    // truncated, so a component may come back off by up to two.
    int limit = bpp == 1 ? 0 : 2;
    auto check = [&](uint32_t y, uint32_t x) {
      for (uint32_t k = 0; k < bpp; ++k) {
        size_t i = size_t(y) * stride + x * bpp + k;
        ASSERT_LE(std::abs(int(px[i]) - int(before[i])), limit) << bpp << " " << y << "," << x;
      }
    };
    for (uint32_t x = 0; x < w; ++x) check(0, x), check(h - 1, x);
    for (uint32_t y = 0; y < h; ++y) check(y, 0), check(y, w - 1);
    // The bytes past the row are not touched.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = w * bpp; x < stride; ++x)
        ASSERT_EQ(px[size_t(y) * stride + x], before[size_t(y) * stride + x]);
  }
}

TEST(BlockNoiseSmoothing, ColourPixelsOfFlatLumaPassThroughTheDifferencesWithinOne) {
  // Every pixel of the same colour: all cells kept, the colour returns within one.
  const uint32_t w = 180, h = 12;
  for (auto [p0, p1, p2] : {std::tuple{200, 30, 90}, std::tuple{0, 255, 0}, std::tuple{17, 17, 18}}) {
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); i += 3) px[i] = uint8_t(p0), px[i + 1] = uint8_t(p1), px[i + 2] = uint8_t(p2);
    Runner r;
    r.run(px, w, h, 3, 0, 1.1f);
    for (size_t i = 0; i < px.size(); i += 3) {
      ASSERT_LE(std::abs(px[i] - p0), 1);
      ASSERT_LE(std::abs(px[i + 1] - p1), 1);
      ASSERT_LE(std::abs(px[i + 2] - p2), 1);
    }
  }
}

// ---- The fit against a double model -----------------------------------------

struct Block {
  int v[4][4];
};

void modelFit(const Block& b, bool contrast, double out[4]) {
  double q[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) q[(i / 2) * 2 + j / 2] += b.v[i][j];
  double t[4] = {double(b.v[1][1]), double(b.v[1][2]), double(b.v[2][1]), double(b.v[2][2])};
  double e = q[0] + q[1] + q[2] + q[3];
  double D = 4 * (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) - e * e;
  if (D <= 0) D = 1;
  double T = t[0] + t[1] + t[2] + t[3];
  double C = 4 * (t[0] * q[0] + t[1] * q[1] + t[2] * q[2] + t[3] * q[3]) - e * T;
  double K = std::floor((D * T - e * C) / 4);
  for (int k = 0; k < 4; ++k) out[k] = std::trunc((C * q[k] + K) / D);
  if (!contrast) return;
  double hi = *std::max_element(out, out + 4), lo = *std::min_element(out, out + 4);
  if (hi - lo <= 1) return;
  double mid = std::trunc((hi + lo) / 2), F = std::trunc((hi - lo) * (hi - lo) / 4);
  for (int k = 0; k < 4; ++k) {
    double d = out[k] - mid;
    out[k] += std::trunc(2 * d * (F - d * d) / F);
  }
}

// Two reversals of the direction of change round the corners and round the
// centre, and a corner ring of at least 60.
bool cleanEdge(const Block& b) {
  auto turns = [](int r0, int r1, int r2, int r3) {
    int r[4] = {r0, r1, r2, r3}, n = 0;
    for (int k = 0; k < 4; ++k) n += (r[k] < r[(k + 1) % 4]) != (r[(k + 1) % 4] < r[(k + 2) % 4]);
    return n;
  };
  int ring = std::abs(b.v[0][0] - b.v[0][3]) + std::abs(b.v[0][3] - b.v[3][3]) +
             std::abs(b.v[3][3] - b.v[3][0]) + std::abs(b.v[3][0] - b.v[0][0]);
  return turns(b.v[0][0], b.v[0][3], b.v[3][3], b.v[3][0]) == 2 && ring >= 60 &&
         turns(b.v[1][1], b.v[1][2], b.v[2][2], b.v[2][1]) == 2;
}

// Runs a cell rule on one 4 × 4 block placed at columns 0..3 of the window.
void cellOf(const Block& b, bool strong, int32_t activityLimit, int32_t out[4]) {
  static int32_t rows[4][4];
  IMG_SmoothingContext context{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) rows[i][j] = b.v[i][j];
    context.window[i] = rows[i];
  }
  context.activityLimit = activityLimit;
  context.busyTest = [](const IMG_SmoothingContext*, int32_t) { return false; };
  int32_t act = std::abs(b.v[1][1] - b.v[2][1]) + std::abs(b.v[1][1] - b.v[1][2]) +
                std::abs(b.v[2][1] - b.v[2][2]) + std::abs(b.v[1][2] - b.v[2][2]);
  (strong ? IMG_Smoothing_CellStrong : IMG_Smoothing_CellNormal)(&context, 1, act, out);
}

TEST(BlockNoiseSmoothing, FitOfSteepBlocksMatchesDoubleModel) {
  // Clean edges of 0/255 blocks along the diagonals and through the cell, with
  // activity above 120 (fit with contrast) and a high activity limit so the
  // texture test does not keep them. D·T exceeds 2^31 here.
  std::vector<Block> blocks;
  for (int kind = 0; kind < 4; ++kind) {
    Block b{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        bool high = kind == 0 ? i + j >= 3 : kind == 1 ? j > i : kind == 2 ? i + j > 3 : 2 * i + j > 4;
        b.v[i][j] = high ? 255 : 0;
      }
    blocks.push_back(b);
  }
  std::mt19937 rng(7);
  int fitted = 0;
  for (int n = 0; n < 400; ++n) {
    // Perturbed diagonal edges.
    Block b = blocks[size_t(n) % blocks.size()];
    for (auto& row : b.v)
      for (int& v : row) v = std::clamp(v + int(rng() % 41) - 20, 0, 255);
    int32_t got[4];
    cellOf(b, n % 2 == 1, 100000, got);
    int act = std::abs(b.v[1][1] - b.v[2][1]) + std::abs(b.v[1][1] - b.v[1][2]) +
              std::abs(b.v[2][1] - b.v[2][2]) + std::abs(b.v[1][2] - b.v[2][2]);
    if (act <= 100 || !cleanEdge(b)) continue;
    double want[4];
    modelFit(b, act > 120, want);
    ++fitted;
    for (int k = 0; k < 4; ++k) ASSERT_EQ(double(got[k]), want[k]) << n << " " << k;
  }
  EXPECT_GT(fitted, 200);
}

TEST(BlockNoiseSmoothing, NormalRuleKeepsQuietCellsAndStrongRuleFlattensThem) {
  Block b{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) b.v[i][j] = 100 + (i * 4 + j) % 3 * 4;  // activity below 24
  int32_t normal[4], strong[4];
  cellOf(b, false, 50, normal);
  cellOf(b, true, 50, strong);
  EXPECT_EQ(normal[0], b.v[1][1]);
  EXPECT_EQ(normal[3], b.v[2][2]);
  int mean = (b.v[1][1] + b.v[1][2] + b.v[2][1] + b.v[2][2]) >> 2;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(strong[k], mean);
}

// ---- Whole-image effect -----------------------------------------------------

float measureOf(const std::vector<uint8_t>& px, uint32_t w, uint32_t h) {
  uint8_t cls = 0, strong = 0;
  float m = 0;
  IMG_BlockNoise_Analyse(px.data(), w, h, w, 0.5f, 1.0f, 5.0f, &cls, &strong, &m, 1);
  return m;
}

TEST(BlockNoiseSmoothing, BlockyImageLosesItsBlocksWhileAStraightEdgeStays) {
  const uint32_t w = 256, h = 192;
  std::vector<uint8_t> px(size_t(w) * h);
  std::mt19937 rng(3);
  std::vector<int> offset(size_t(w / 8) * (h / 8));
  for (int& o : offset) o = int(rng() % 5) - 2;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Flat 8 × 8 blocks of a smooth field: the steps of block coding.
      double field = 120 + 20 * std::sin((x / 8 * 8) / 29.0) * std::cos((y / 8 * 8) / 21.0);
      int v = int(field) + offset[(y / 8) * (w / 8) + x / 8];
      if (x >= 200) v = 230;  // a straight vertical edge at column 200
      if (x < 200 && x >= 192) v = 30;
      px[size_t(y) * w + x] = uint8_t(v);
    }
  float before = measureOf(px, w, h);
  ASSERT_GE(before, 1.0f);
  Runner r;
  r.run(px, w, h, 1, 1, before);
  float after = measureOf(px, w, h);
  EXPECT_LT(after, 1.0f) << before;
  for (uint32_t y = 1; y + 1 < h; ++y) {
    int contrast = px[size_t(y) * w + 201] - px[size_t(y) * w + 198];
    ASSERT_GE(contrast, 180) << y;
  }
}

// ---- The whole image against the plain model -------------------------------

// Seven strips across the image: flat ground with specks, quiet noise, full
// noise, 8 × 8 blocks of a smooth field, smooth ramps (edges along the
// columns in some row bands, along the rows in the others, their steepness
// varying), a fine texture and moderate noise.
std::vector<uint8_t> mixedScene(uint32_t w, uint32_t h, uint32_t bpp, uint32_t stride,
                                uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(stride) * h, 0xA5);
  std::vector<int> blockOffset(size_t(w / 8 + 1) * (h / 8 + 1));
  for (int& o : blockOffset) o = int(rng() % 11) - 5;
  const uint32_t strip = (w + 6) / 7;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < bpp; ++k) {
        const double fk = double(k);
        const uint32_t x0 = x / strip * strip;
        double v = 0;
        switch (x / strip) {
          case 0: v = 90 + 40 * fk + ((x * 13 + y * 7) % 97 == 0 ? 70 : 0); break;
          case 1: v = 120 + 10 * fk + int(rng() % 13) - 6; break;
          case 2: v = rng() % 256; break;
          case 3: {
            const double field = 100 + 50 * std::sin((x / 8 * 8) / 17.0) * std::cos((y / 8 * 8) / 13.0);
            v = field + 15 * fk + blockOffset[size_t(y / 8) * (w / 8 + 1) + x / 8] + int(rng() % 3) - 1;
            break;
          }
          case 4: {
            const bool down = (y / 24) % 2 == 0;  // edges running down the columns
            const uint32_t along = down ? y : x - x0, across = down ? x - x0 : y % 24;
            const double a = 55 + (along * 5) % 40, centre = 8 + (along / 3) % 9;
            v = 128 + 10 * fk + a * std::tanh((double(across) - centre) / 1.3);
            break;
          }
          case 5: v = 128 + 60 * std::sin(x * 2 * M_PI / 5 + fk) * std::cos(y * 2 * M_PI / 7); break;
          default: v = 128 - 20 * fk + int(rng() % 61) - 30; break;
        }
        px[size_t(y) * stride + x * bpp + k] = uint8_t(std::clamp(int(std::lround(v)), 0, 255));
      }
  return px;
}

std::vector<uint8_t> uniformNoise(uint32_t stride, uint32_t h, uint32_t seed) {
  return noise(size_t(stride) * h, seed);
}

struct Scene {
  const char* name;
  uint32_t w, h, bpp, stride;
  bool mixed;  // else uniform noise
};
// Activity limits 40, 40, 38, 38, 44 and 122 (the large one lets clean edges
// of textured blocks reach the fit); size classes 2, 2, 2, 2, 1 and 0.
const Scene kScenes[] = {
    {"mixed gray", 176, 48, 1, 181, true},
    {"mixed colour", 176, 48, 3, 530, true},
    {"uniform noise gray", 170, 14, 1, 170, false},
    {"uniform noise colour", 168, 12, 3, 504, false},
    {"mixed colour, medium", 320, 72, 3, 960, true},
    {"mixed gray, large", 560, 532, 1, 560, true},
};

struct Setting {
  uint8_t strong;
  float measure;  // the normal rule flattens busy cells above 1.2
};
const Setting kSettings[] = {{0, 1.1f}, {0, 1.3f}, {1, 1.3f}};

std::vector<uint8_t> sceneOf(const Scene& s) {
  return s.mixed ? mixedScene(s.w, s.h, s.bpp, s.stride, s.w + s.bpp) : uniformNoise(s.stride, s.h, s.w);
}

TEST(BlockNoiseSmoothing, WholeImagesMatchThePlainModel) {
  int64_t outcomes[SMOOTHING_OUTCOMES] = {};
  for (const Scene& scene : kScenes)
    for (const Setting& setting : kSettings) {
      SCOPED_TRACE(testing::Message() << scene.name << (setting.strong ? ", strong" : ", normal")
                                      << ", measure " << setting.measure);
      std::vector<uint8_t> px = sceneOf(scene);
      const SmoothingModelResult want =
          SmoothingModel(px, scene.w, scene.h, scene.stride, scene.bpp, setting.strong, setting.measure);
      Runner r;
      ASSERT_EQ(r.run(px, scene.w, scene.h, scene.bpp, setting.strong, setting.measure, scene.stride), 0);
      EXPECT_EQ(r.image.sizeClass, want.sizeClass);
      for (size_t i = 0; i < px.size(); ++i)
        ASSERT_EQ(int(px[i]), int(want.pixels[i]))
            << "row " << i / scene.stride << ", byte " << i % scene.stride;
      for (int o = 0; o < SMOOTHING_OUTCOMES; ++o) outcomes[o] += want.outcomes[o];
    }
  // Every choice of both rules was made somewhere.
  for (int o = 0; o < SMOOTHING_OUTCOMES; ++o) EXPECT_GT(outcomes[o], 0) << "outcome " << o;
}

// Each threshold moved just past the values on either side of it changes the
// model's output on the scenes above: cells lie on both sides of every
// threshold where it decides. The activity and the corner ring are sums of
// absolute differences round a cycle of four and so even: a move steps over
// the odd values, which no block can have (the activity limits of the scenes
// are even too). A contrast spread of 2 pushes nothing and one of 1 would
// divide by zero, so that threshold shows only through its fits.
TEST(BlockNoiseSmoothing, ScenesReachEveryThresholdOnBothSides) {
  struct Move {
    const char* name;
    int32_t SmoothingModelRules::*field;
    int32_t by;
  };
  const Move moves[] = {
      {"keep below 35", &SmoothingModelRules::keepBelow, -1},
      {"keep below 35", &SmoothingModelRules::keepBelow, +2},
      {"mean up to 24", &SmoothingModelRules::meanUpTo, -1},
      {"mean up to 24", &SmoothingModelRules::meanUpTo, +2},
      {"edge above 100", &SmoothingModelRules::edgeAbove, -1},
      {"edge above 100", &SmoothingModelRules::edgeAbove, +2},
      {"contrast above 120", &SmoothingModelRules::contrastAbove, -1},
      {"contrast above 120", &SmoothingModelRules::contrastAbove, +2},
      {"activity limit", &SmoothingModelRules::limitOffset, -1},
      {"activity limit", &SmoothingModelRules::limitOffset, +2},
      {"textured triples 2", &SmoothingModelRules::texturedTriples, -1},
      {"textured triples 2", &SmoothingModelRules::texturedTriples, +1},
      {"busy triples 5", &SmoothingModelRules::busyTriples, -1},
      {"busy triples 5", &SmoothingModelRules::busyTriples, +1},
      {"corner ring 60", &SmoothingModelRules::ringAtLeast, -2},
      {"corner ring 60", &SmoothingModelRules::ringAtLeast, +1},
  };
  std::vector<std::vector<uint8_t>> scenes;
  for (const Scene& scene : kScenes) scenes.push_back(sceneOf(scene));
  for (const Move& move : moves) {
    SmoothingModelRules moved;
    moved.*move.field += move.by;
    bool noticed = false;
    for (size_t s = 0; s < scenes.size() && !noticed; ++s)
      for (const Setting& setting : kSettings) {
        const Scene& scene = kScenes[s];
        const auto model = [&](const SmoothingModelRules& rules) {
          return SmoothingModel(scenes[s], scene.w, scene.h, scene.stride, scene.bpp,
                                setting.strong, setting.measure, rules)
              .pixels;
        };
        if (model({}) != model(moved)) {
          noticed = true;
          break;
        }
      }
    EXPECT_TRUE(noticed) << move.name << " moved by " << move.by;
  }
}

// The normal rule flattens busy cells when the measure is above 1.2: the
// float 1.2 is (as a double, slightly) above it, the float below it is not.
TEST(BlockNoiseSmoothing, GentleBoundaryOfTheMeasure) {
  const Scene& scene = kScenes[0];
  std::vector<uint8_t> outputs[2];
  const float measures[2] = {1.2f, std::nextafter(1.2f, 0.0f)};
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> px = sceneOf(scene);
    const SmoothingModelResult want =
        SmoothingModel(px, scene.w, scene.h, scene.stride, scene.bpp, false, measures[i]);
    Runner r;
    r.run(px, scene.w, scene.h, scene.bpp, 0, measures[i], scene.stride);
    EXPECT_EQ(px, want.pixels) << measures[i];
    EXPECT_EQ(want.outcomes[SMOOTHING_MEAN_BUSY] > 0, i == 0);
    outputs[i] = px;
  }
  EXPECT_NE(outputs[0], outputs[1]);
}

}  // namespace
