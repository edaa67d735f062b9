#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "FontTestSupport.h"
#include "fonts/FNT_AntiAlias.h"
#include "fonts/FNT_RasterGlyph.h"
#include "fonts/FNT_ScanContext.h"

namespace {

constexpr uint32_t kNonZero = 0x3155, kEvenOdd = 0x3165;
constexpr uint32_t kNonZeroDropout = 0x3156, kEvenOddDropout = 0x3166;

// Counts the edges a path processor's walker is handed by the curve
// flatteners and passes each on; past the limit the walker fails instead, so
// that a flattening without end stops at once.
struct ScanEdgeCount {
  FNT_PathOps ops{};
  int (*lineTo)(FNT_PathProcessor* p, float x, float y) = nullptr;
  int64_t edges = 0;
  int64_t limit = 0;
};
ScanEdgeCount scanEdgeCount;

// Once per processor: its operations become a copy whose walker counts.
void scanCountEdges(FNT_PathProcessor* p, int64_t limit) {
  scanEdgeCount.ops = *p->ops;
  scanEdgeCount.lineTo = p->ops->lineTo;
  scanEdgeCount.edges = 0;
  scanEdgeCount.limit = limit;
  scanEdgeCount.ops.lineTo = [](FNT_PathProcessor* q, float x, float y) {
    if (++scanEdgeCount.edges > scanEdgeCount.limit) return 1;
    return scanEdgeCount.lineTo(q, x, y);
  };
  p->ops = &scanEdgeCount.ops;
}

// Drives one scan context directly over a given box.
struct DirectScan {
  FontTestServices services{2u << 20};
  FNT_Allocator allocator{0, services.get()};
  FNT_ScanContext* context = FNT_ScanContext_Create(&allocator);
  std::vector<uint8_t> result;
  FNT_RasterDescriptor descriptor{};
  ~DirectScan() { FNT_ScanContext_Destroy(context); }

  void Begin(uint32_t option, FNT_ScanBox box) {
    ASSERT_EQ(FNT_ScanContext_Setup(context, option, nullptr), 0);
    ASSERT_EQ(FNT_ScanContext_Begin(context, &box), 0);
    descriptor.box[0] = box.minX;
    descriptor.box[1] = box.minY;
    descriptor.optionWord = option;
  }
  void Polygon(const Contour& c) {
    ASSERT_EQ(FNT_ScanContext_MoveTo(context, float(c[0].x), float(c[0].y)), 0);
    for (size_t i = 1; i < c.size(); ++i)
      ASSERT_EQ(FNT_ScanContext_LineTo(context, float(c[i].x), float(c[i].y)), 0);
    ASSERT_EQ(FNT_ScanContext_Close(context), 0);
  }
  Raster End() {
    EXPECT_EQ(FNT_ScanContext_End(context), 0);
    return Result();
  }
  Raster Result() {
    uint64_t bytes = 0;
    bool bitmap = ((descriptor.optionWord >> 12) & 7u) == 1;
    EXPECT_EQ(bitmap ? FNT_ScanContext_BitmapSize(context, &bytes)
                     : FNT_ScanContext_RunListSize(context, &bytes),
              0);
    result.assign(bytes, 0xEE);
    if (bitmap)
      FNT_ScanContext_FillBitmap(context, result.data());
    else
      FNT_ScanContext_FillRunList(context, result.data());
    descriptor.result = result.data();
    descriptor.resultSize = bytes;
    descriptor.ownerMark = 2;
    descriptor.width = FNT_RasterGlyph_Get16(result.data(), FNT_GLYPH_WIDTH);
    descriptor.height = FNT_RasterGlyph_Get16(result.data(), FNT_GLYPH_HEIGHT);
    EXPECT_EQ(CheckResult(descriptor), "");
    return Decode(descriptor);
  }
};

struct Rasterized {
  FNT_RasterDescriptor d{};
  Raster raster;
};

Rasterized RasterizeWith(FNT_Rasterizer* r, const FNT_Outline* outline, uint32_t option) {
  Rasterized out;
  EXPECT_EQ(FNT_Rasterizer_Rasterize(r, &out.d, option, outline, 0, 12, 0, 0), 0);
  if (out.d.status != 0) return out;
  EXPECT_EQ(CheckResult(out.d), "");
  out.raster = Decode(out.d);
  FNT_Rasterizer_Release(r, &out.d);
  return out;
}

// Random polygons: self-intersecting stars, nested boxes of both orientations,
// vertices anywhere (off pixel centres) inside a small raster.
std::vector<Contour> RandomPolygons(std::mt19937& rng, double size) {
  std::uniform_real_distribution<double> coord(0.25, size);
  std::uniform_int_distribution<int> vertices(3, 11);
  std::uniform_int_distribution<int> contours(1, 4);
  std::vector<Contour> out;
  int n = contours(rng);
  for (int c = 0; c < n; ++c) {
    if (rng() % 3 == 0) {  // a box, either way round, maybe inside another
      double x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
      Contour box = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      if (rng() % 2) std::reverse(box.begin(), box.end());
      out.push_back(box);
      continue;
    }
    Contour poly;
    int v = vertices(rng);
    for (int k = 0; k < v; ++k) poly.push_back({coord(rng), coord(rng)});
    out.push_back(poly);
  }
  return out;
}

int Differences(const Raster& a, const Raster& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  int n = 0;
  for (size_t i = 0; i < a.px.size() && i < b.px.size(); ++i) n += (a.px[i] != 0) != (b.px[i] != 0);
  return n;
}

TEST(ScanConverter, PolygonsWithoutDropoutEqualTheReference) {
  FontTestServices services;
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  ASSERT_NE(r, nullptr);
  std::mt19937 rng(2112);
  int pixels = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<Contour> polys = RandomPolygons(rng, trial % 2 ? 12.0 : 60.0);
    OutlineData outline = PolygonOutline(polys);
    for (uint32_t option : {kNonZero, kEvenOdd}) {
      Rasterized got = RasterizeWith(r, outline.Finish(), option);
      Raster want = ReferenceScan(polys, option == kEvenOdd, got.raster);
      ASSERT_EQ(Differences(got.raster, want), 0) << "trial " << trial << " option " << option;
      pixels += want.count();
    }
  }
  EXPECT_GT(pixels, 10000);
  FNT_Rasterizer_Destroy(r);
}

// Vertices far outside the raster, past the 32-bit range: the edges to them
// cross the raster's lines where the plain model says (far beyond its sides).
TEST(ScanConverter, VerticesPastTheIntegerRangeEqualTheReference) {
  const std::vector<std::vector<Contour>> shapes = {
      {{{1, 2}, {3e9, 2}, {6, 9}}},
      {{{1, 2}, {-3e9, 5}, {6, 9}}},
      {{{1.5, 1.5}, {1e30, 3}, {8, 8}, {-1e30, 10}}},
      {{{2, 1}, {10, 1}, {10, 11}, {2, 11}}, {{4, 4}, {-3e9, 4}, {-3e9, 8}, {4, 8}}},
  };
  int shape = 0;
  for (const std::vector<Contour>& polys : shapes) {
    for (uint32_t option : {kNonZero, kEvenOdd}) {
      DirectScan s;
      s.Begin(option, {0, 0, 12, 12});
      for (const Contour& c : polys) s.Polygon(c);
      Raster got = s.End();
      Raster want = ReferenceScan(polys, option == kEvenOdd, got);
      EXPECT_EQ(Differences(got, want), 0) << "shape " << shape << " option " << option;
      EXPECT_GT(want.count(), 10) << "shape " << shape;
    }
    ++shape;
  }
}

TEST(ScanConverter, DropoutAddsOnlyPixelsNextToAnEdge) {
  FontTestServices services;
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  std::mt19937 rng(77);
  int extra = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<Contour> polys = RandomPolygons(rng, 20.0);
    // Thin slivers make dropouts likely.
    std::uniform_real_distribution<double> c(1, 18), thin(0.05, 0.6);
    double x = c(rng), y = c(rng), w = thin(rng), h = c(rng) / 2;
    polys.push_back(rng() % 2 ? Contour{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}
                              : Contour{{x, y}, {x + h, y}, {x + h, y + w}, {x, y + w}});
    OutlineData outline = PolygonOutline(polys);
    for (auto [plain, dropout] : {std::pair{kNonZero, kNonZeroDropout},
                                  std::pair{kEvenOdd, kEvenOddDropout}}) {
      Raster without = RasterizeWith(r, outline.Finish(), plain).raster;
      Raster with = RasterizeWith(r, outline.Finish(), dropout).raster;
      ASSERT_EQ(with.width, without.width);
      for (int i = 0; i < with.height; ++i)
        for (int j = 0; j < with.width; ++j) {
          int X = with.x0 + j, Y = with.y0 + i;
          if (without.at(X, Y)) {
            ASSERT_TRUE(with.at(X, Y)) << "dropout lost a pixel, trial " << trial;
          } else if (with.at(X, Y)) {
            ++extra;
            ASSERT_LE(DistanceToOutline(polys, X + 0.5, Y + 0.5), 1.5) << "trial " << trial;
          }
        }
    }
  }
  EXPECT_GT(extra, 50);
  FNT_Rasterizer_Destroy(r);
}

std::vector<std::pair<int, int>> RunsOf(const Raster& r, int line) {
  std::vector<std::pair<int, int>> runs;
  for (int j = 0; j < r.width; ++j) {
    if (!r.px[size_t(line) * r.width + j]) continue;
    int k = j;
    while (k + 1 < r.width && r.px[size_t(line) * r.width + k + 1]) ++k;
    runs.push_back({j, k});
    j = k;
  }
  return runs;
}

TEST(ScanConverter, SquareStemAndBar) {
  using Runs = std::vector<std::pair<int, int>>;
  {
    DirectScan s;
    s.Begin(kNonZeroDropout, {0.2, 0.2, 3.8, 3.8});
    s.Polygon({{0.2, 0.2}, {3.8, 0.2}, {3.8, 3.8}, {0.2, 3.8}});
    Raster r = s.End();
    ASSERT_EQ(r.height, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RunsOf(r, i), (Runs{{0, 3}})) << i;
  }
  for (uint32_t option : {kNonZero, kNonZeroDropout, kEvenOdd, kEvenOddDropout}) {
    bool dropout = (option & 2) != 0;
    DirectScan stem;  // a vertical stem 0.2 wide, between two pixel centres
    stem.Begin(option, {0, 0, 4, 6});
    stem.Polygon({{1.2, 0.2}, {1.4, 0.2}, {1.4, 5.8}, {1.2, 5.8}});
    Raster r = stem.End();
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(RunsOf(r, i), dropout ? (Runs{{1, 1}}) : Runs{}) << option << " line " << i;

    DirectScan bar;  // a horizontal bar between two line centres
    bar.Begin(option, {0, 0, 5, 4});
    bar.Polygon({{0.2, 1.6}, {3.8, 1.6}, {3.8, 1.9}, {0.2, 1.9}});
    r = bar.End();
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(RunsOf(r, i), (dropout && i == 1) ? (Runs{{0, 3}}) : Runs{}) << option << " " << i;
  }
}

TEST(ScanConverter, WindingBetweenOneAndFour) {
  DirectScan s;
  s.Begin(kNonZero, {0, 0, 12, 1});
  // Five boxes stacked over columns: winding 1 at [0,2), 2 at [2,4) ... 5 at [8,10).
  for (int k = 0; k < 5; ++k) s.Polygon({{2.0 * k, 0}, {10, 0}, {10, 1}, {2.0 * k, 1}});
  s.context->spanMaker = FNT_SPAN_WINDING_1_TO_4;
  Raster r = s.End();
  EXPECT_EQ(RunsOf(r, 0), (std::vector<std::pair<int, int>>{{0, 7}}));
  s.Begin(kNonZero, {0, 0, 12, 1});
  s.Polygon({{0, 0}, {10, 0}, {10, 1}, {0, 1}});
  s.context->spanMaker = FNT_SPAN_NONE;
  EXPECT_EQ(s.End().count(), 0);
}

TEST(ScanConverter, AntiAliasLevels) {
  struct Case {
    uint8_t c[6];
    uint8_t level;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0},     {{0, 0, 0, 1, 0, 0}, 0},     {{0, 0, 2, 0, 0, 0}, 85},
      {{0, 0, 3, 0, 0, 0}, 85},    {{0, 0, 2, 2, 0, 0}, 85},    {{0, 0, 3, 3, 0, 0}, 85},
      {{0, 0, 5, 2, 0, 0}, 170},   {{0, 0, 5, 3, 0, 0}, 170},   {{0, 0, 5, 4, 0, 0}, 0},
      {{0, 0, 5, 5, 0, 0}, 255},
      // v = 5: alone between empty neighbours, full.
      {{0, 0, 5, 0, 0, 0}, 255},   {{5, 0, 0, 5, 0, 5}, 255},
      // above full (coverage(2i-1) + coverage(2i) = 10) and 2i-2 not 5: 170
      {{0, 5, 5, 0, 0, 0}, 170},   {{3, 5, 5, 0, 0, 0}, 170},
      // above full but 2i-2 is 5: the other side decides, else 85
      {{5, 5, 5, 0, 0, 0}, 85},    {{5, 5, 5, 0, 2, 0}, 85},
      // below full and 2i+3 not 5
      {{0, 2, 0, 5, 5, 0}, 170},   {{0, 2, 0, 5, 5, 5}, 85},
      {{0, 2, 3, 2, 0, 0}, 85},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FNT_AntiAlias_Level(c.c), c.level)
        << int(c.c[0]) << int(c.c[1]) << int(c.c[2]) << int(c.c[3]) << int(c.c[4]) << int(c.c[5]);
  }
  // Coverage of sub-pixel runs: whole pixel 5, odd single 2, even single 5,
  // a run from an odd start 2, to an even end 3.
  uint8_t cover[4];
  const uint16_t runs[] = {0, 1, 3, 4, 7, 7};
  FNT_AntiAlias_Coverage(runs, 3, 4, cover);
  EXPECT_EQ(std::vector<uint8_t>(cover, cover + 4), (std::vector<uint8_t>{5, 2, 3, 2}));
}

TEST(ScanConverter, EightBitGlyphs) {
  FontTestServices services;
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  // Pixels (1..3, 1..2) covered whole; x 4..4.5 half covered on both sub-lines; a
  // thin bar over the lower half of row 5 alone; a bar over the lower half of
  // row 8 and the upper half of row 9.
  OutlineData o = PolygonOutline({{{1, 1}, {4.5, 1}, {4.5, 3}, {1, 3}},
                                  {{1, 5.5}, {4, 5.5}, {4, 6}, {1, 6}},
                                  {{1, 8.5}, {4, 8.5}, {4, 9.5}, {1, 9.5}}});
  for (uint32_t option : {0x3256u, 0x1256u}) {
    Rasterized got = RasterizeWith(r, o.Finish(), option);
    const Raster& g = got.raster;
    for (int x = 1; x < 4; ++x) {
      EXPECT_EQ(g.at(x, 1), 255);
      EXPECT_EQ(g.at(x, 2), 255);
      EXPECT_EQ(g.at(x, 0), 0);
      EXPECT_EQ(g.at(x, 5), 255);  // v = 5 with empty neighbours
      EXPECT_EQ(g.at(x, 8), 170);  // v = 5, the pixel below completes it
      EXPECT_EQ(g.at(x, 9), 170);
      EXPECT_EQ(g.at(x, 10), 0);
    }
    EXPECT_EQ(g.at(4, 1), 85);  // left half: 3 + 3
    EXPECT_EQ(g.at(0, 1), 0);
    EXPECT_EQ(g.at(5, 1), 0);
  }
  FNT_Rasterizer_Destroy(r);
}

// 8-bit glyphs of random polygons against levels judged from the reference's
// half-pixel grid: a pixel's coverage on a sub-line is 5 with both halves
// inside, 2 with its right half alone, and with its left half alone 3 when the
// run comes from the left, else 5.
TEST(ScanConverter, AntiAliasedPolygonsMatchTheReferenceGrid) {
  FontTestServices services;
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<Contour> polys = RandomPolygons(rng, 24.0);
    OutlineData outline = PolygonOutline(polys);
    for (uint32_t option : {0x3255u, 0x3265u}) {
      Raster got = RasterizeWith(r, outline.Finish(), option).raster;
      Raster half = got;
      half.width *= 2;
      half.height *= 2;
      half.px.assign(size_t(half.width) * half.height, 0);
      half = ReferenceScan(polys, option == 0x3265u, half, 2);
      auto sub = [&](int k, int c) {
        return k >= 0 && k < half.height && c >= 0 && c < half.width &&
               half.px[size_t(k) * half.width + c] != 0;
      };
      auto coverage = [&](int k, int j) -> uint8_t {
        bool left = sub(k, 2 * j), right = sub(k, 2 * j + 1);
        if (left && right) return 5;
        if (left) return sub(k, 2 * j - 1) ? 3 : 5;
        return right ? 2 : 0;
      };
      for (int i = 0; i < got.height; ++i)
        for (int j = 0; j < got.width; ++j) {
          uint8_t c[6];
          for (int k = 0; k < 6; ++k) c[k] = coverage(2 * i - 2 + k, j);
          ASSERT_EQ(got.px[size_t(i) * got.width + j], FNT_AntiAlias_Level(c))
              << "trial " << trial << " pixel " << j << "," << i;
        }
    }
  }
  FNT_Rasterizer_Destroy(r);
}

TEST(ScanConverter, TablesKeptBetweenGlyphsGiveTheSameResults) {
  FontTestServices services;
  int64_t before = services.inUse();
  FNT_Rasterizer* used = FNT_Rasterizer_Create(services.get(), 600, 600);
  // 300 lines, with many crossings per line (the pool must grow), then 20 lines.
  Contour zigzag;
  for (int k = 0; k < 40; ++k) zigzag.push_back({1.0 + k * 2.3, 1.2 + (k % 2) * 297.0});
  zigzag.push_back({1.0, 299.0});
  std::vector<Contour> big = {zigzag};
  std::vector<Contour> small = {{{0.7, 0.3}, {20.2, 3.1}, {5.5, 19.6}},
                                {{3.3, 4.4}, {12.1, 4.9}, {10.2, 14.4}}};
  OutlineData bigOutline = PolygonOutline(big), smallOutline = PolygonOutline(small);
  for (uint32_t option : {kNonZeroDropout, kEvenOdd, 0x3256u}) {
    Rasterized a = RasterizeWith(used, bigOutline.Finish(), option);
    if (option == kEvenOdd) {
      EXPECT_EQ(Differences(a.raster, ReferenceScan(big, true, a.raster)), 0);
    }
    Rasterized b = RasterizeWith(used, smallOutline.Finish(), option);
    FNT_Rasterizer* fresh = FNT_Rasterizer_Create(services.get(), 600, 600);
    Rasterized c = RasterizeWith(fresh, smallOutline.Finish(), option);
    FNT_Rasterizer_Destroy(fresh);
    EXPECT_EQ(b.raster.px, c.raster.px) << option;
  }
  FNT_Rasterizer_Destroy(used);
  EXPECT_EQ(services.inUse(), before);
}

// The curve readers: byte-coded paths equal the contour reader, the forward
// differencing flattener stays within a pixel of the splitting one.
TEST(ScanConverter, PathReadersAndFlatteners) {
  DirectScan a, b;
  const float pts[] = {1, 1, 15, 2, 18, 12, 6, 17, 2, 9, 1, 1};
  const uint8_t commands[] = {0x11, 0x21, 0x32, 0x21, 0x50, 0x60};
  FNT_ScanBox box{0, 0, 20, 20};
  ASSERT_EQ(FNT_ScanContext_Setup(a.context, kNonZeroDropout, nullptr), 0);
  ASSERT_EQ(FNT_ScanContext_ScanPath(a.context, commands, 6, pts, 6, &box), 0);
  a.descriptor.optionWord = kNonZeroDropout;
  Raster viaPath = a.Result();
  const uint8_t flags[] = {0x11, 1, 0, 1, 0x21};
  const float contour[] = {1, 1, 15, 2, 18, 12, 6, 17, 2, 9};
  ASSERT_EQ(FNT_ScanContext_Setup(b.context, kNonZeroDropout, nullptr), 0);
  ASSERT_EQ(FNT_ScanContext_ScanContours(b.context, flags, contour, 5, &box), 0);
  b.descriptor.optionWord = kNonZeroDropout;
  EXPECT_EQ(viaPath.px, b.Result().px);
  EXPECT_GT(viaPath.count(), 100);

  const uint8_t unknown[] = {0x11, 0x27};
  EXPECT_EQ(FNT_ScanContext_ScanPath(a.context, unknown, 2, pts, 6, &box), 1);
  const uint8_t missing[] = {0x11, 0x43, 0x43};
  EXPECT_EQ(FNT_ScanContext_ScanPath(a.context, missing, 3, pts, 6, &box), 1);

  // A cubic by both flatteners.
  for (int forward : {0, 1}) {
    DirectScan& s = forward ? b : a;
    s.Begin(kNonZero, box);
    s.context->forwardDifferencing = forward;
    ASSERT_EQ(FNT_ScanContext_MoveTo(s.context, 2, 18), 0);
    ASSERT_EQ(FNT_ScanContext_CubicTo(s.context, 2, -4, 19, 3, 18, 18), 0);
  }
  Raster split = a.End(), stepped = b.End();
  int differ = Differences(split, stepped);
  EXPECT_GT(split.count(), 150);
  EXPECT_LE(differ, 8);
}

TEST(ScanConverter, HostileInputsFailQuickly) {
  DirectScan s;
  const float nan = std::nanf(""), inf = INFINITY;
  for (FNT_ScanBox box : {FNT_ScanBox{0, 0, nan, 1}, FNT_ScanBox{0, 0, inf, 1},
                          FNT_ScanBox{0, 0, 1e30, 1}, FNT_ScanBox{0, 0, 40000, 1},
                          FNT_ScanBox{5, 5, 1, 1}}) {
    ASSERT_EQ(FNT_ScanContext_Setup(s.context, kNonZeroDropout, nullptr), 0);
    EXPECT_EQ(FNT_ScanContext_Begin(s.context, &box), 1);
  }
  // 8-bit doubles the raster: 20000 pixels are too wide.
  FNT_ScanBox wide{0, 0, 20000, 2};
  ASSERT_EQ(FNT_ScanContext_Setup(s.context, 0x3256, nullptr), 0);
  EXPECT_EQ(FNT_ScanContext_Begin(s.context, &wide), 1);
  s.Begin(kNonZeroDropout, {0, 0, 10, 10});
  EXPECT_EQ(FNT_ScanContext_MoveTo(s.context, 1, 1), 0);
  EXPECT_EQ(FNT_ScanContext_QuadTo(s.context, nan, 3, 5, 5), 1);
  EXPECT_EQ(FNT_ScanContext_CubicTo(s.context, 1, 2, 3, inf, 5, 5), 1);
  EXPECT_EQ(FNT_ScanContext_LineTo(s.context, nan, nan), 1);
  // Control points far outside the raster: a curve is cut in halves at most
  // 20 times deep, into at most 2^21 edges, however far they lie.
  FNT_PathProcessor* processor = s.context->processor;
  const FNT_PathOps* plain = processor->ops;
  const int64_t mostEdges = int64_t{1} << 21;
  scanCountEdges(processor, mostEdges);
  EXPECT_EQ(FNT_ScanContext_QuadTo(s.context, 1e30f, -1e30f, 5, 5), 0);
  EXPECT_LE(scanEdgeCount.edges, mostEdges);
  scanEdgeCount.edges = 0;
  EXPECT_EQ(FNT_ScanContext_CubicTo(s.context, -3e38f, 3e38f, 3e38f, 3e38f, 9, 9), 0);
  EXPECT_LE(scanEdgeCount.edges, mostEdges);
  processor->ops = plain;
  EXPECT_EQ(FNT_ScanContext_End(s.context), 0);
}

}  // namespace
