#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "FontTestSupport.h"
#include "TestRasterizer.h"
#include "fonts/FNT_PointList.h"
#include "fonts/FNT_RasterGlyph.h"

namespace {

OutlineData Letter() {
  // An outline with a hole, a quadratic and a cubic.
  OutlineData o;
  o.Start(10.4, 2.3);
  o.Quad(22.7, 2.1, 24.2, 14.6);
  o.Cubic(24.9, 25.5, 14.1, 31.8, 3.3, 29.2);
  o.Line(2.6, 8.8);
  o.EndContour();
  o.Start(8.2, 12.1);
  o.Line(8.4, 22.5);
  o.Line(17.9, 22.1);
  o.Line(17.6, 12.4);
  o.EndContour();
  o.Type(6);
  return o;
}

struct Fixture : TestRasterizer {
  Raster Run(const FNT_Outline* o, uint32_t option, FNT_RasterDescriptor* keep = nullptr) {
    return TestRasterizer::Run(o, option, 0, 0, 0, keep);
  }
};

TEST(Rasterizer, OptionWords) {
  Fixture f;
  OutlineData o = Letter();
  const FNT_Outline* outline = o.Finish();
  Raster runs = f.Run(outline, 0x3156);
  EXPECT_EQ(f.Run(outline, 0).px, runs.px);  // option word 0 is 0x3156
  EXPECT_EQ(f.Run(outline, 0x1156).px, runs.px);  // the same as a bitmap
  EXPECT_GT(runs.count(), 300);
  Raster eight = f.Run(outline, 0x3256);
  EXPECT_EQ(f.Run(outline, 0x1256).px, eight.px);
  int full = 0, outside = 0;
  for (size_t i = 0; i < eight.px.size(); ++i) {
    if (eight.px[i] == 255) {
      ++full;
      outside += !runs.px[i];
    }
  }
  EXPECT_GT(full, 200);
  EXPECT_LE(outside, full / 50);
  // Even-odd equals non-zero here (no overlapping contours, the hole reversed).
  EXPECT_EQ(f.Run(outline, 0x3166).px, runs.px);

  struct Case {
    uint32_t in, out;
  };
  for (Case c : {Case{0, 0x3156}, Case{0x1, 0x3155}, Case{0x20, 0x3166}, Case{0x80, 0x3196},
                 Case{0x200, 0x3256}, Case{0x1000, 0x1156}, Case{0x7FFF, 0x7FFF}}) {
    EXPECT_EQ(FNT_Rasterizer_Defaults(c.in), c.out) << std::hex << c.in;
  }
  // A weight code above 4 turns emboldening on: the glyph grows.
  FNT_RasterDescriptor d{};
  ASSERT_EQ(FNT_Rasterizer_Rasterize(f.r, &d, 0x3156, outline, 7, 10, 0, 0), 0);
  EXPECT_EQ(d.optionWord, 0x31D6u);
  EXPECT_EQ(d.width, runs.width + 2);  // amount 2 at 600 dpi
  FNT_Rasterizer_Release(f.r, &d);
  EXPECT_EQ(f.r->status, 0);
}

TEST(Rasterizer, EmboldenAmounts) {
  struct Case {
    double size;
    int16_t weight;
    int32_t amount;
  };
  for (Case c : {Case{10, 7, 2}, Case{5, 7, 1}, Case{20, 5, 0}, Case{6.5, 7, 1},
                 Case{16, 7, 4}, Case{22, 7, 5}, Case{26, 7, 6}, Case{30, 7, 7}, Case{72, 7, 14},
                 Case{10, 10, 4}, Case{10, 4, 1}, Case{1e300, 7, 1000000000}}) {
    EXPECT_EQ(FNT_Rasterizer_EmboldenAmount(c.size, c.weight), c.amount)
        << c.size << " " << c.weight;
  }
}

TEST(Rasterizer, ResultLayout) {
  Fixture f;
  OutlineData o = PolygonOutline({{{1.5, 1.5}, {9.5, 1.5}, {9.5, 5.5}, {1.5, 5.5}}});
  FNT_RasterDescriptor d{};
  f.Run(o.Finish(), 0x3156, &d);
  const uint8_t* g = d.result;
  // Box 1.5..9.5 plus 2: width ceil(11.5) - 1 = 11, height ceil(7.5) - 1 = 7.
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 96), 7);
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 98), 11);
  EXPECT_EQ(g[100], 1);
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 102), 7);
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 104), 4);  // lines 1 to 4 hold pixels 1..8
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 106), 0);
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 108), 1);
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 106 + 14), 1);
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 106 + 16), 8);
  EXPECT_EQ(d.resultSize, 110u + 2 * 7 + 4 * 4);
  uint32_t word;
  std::memcpy(&word, g, 4);
  EXPECT_EQ(word, 0x3156u);
  double box[4];
  std::memcpy(box, g + 8, sizeof(box));
  EXPECT_EQ(box[0], 1.5);
  EXPECT_EQ(box[3], 5.5);
  EXPECT_EQ(d.box[2], 9.5);
  FNT_Rasterizer_Release(f.r, &d);
  EXPECT_EQ(d.result, nullptr);
  EXPECT_EQ(d.ownerMark, 0);

  f.Run(o.Finish(), 0x1156, &d);
  g = d.result;
  EXPECT_EQ(FNT_RasterGlyph_Get16(g, 100), 2);  // row bytes of 11 pixels
  EXPECT_EQ(g[102], 1);
  EXPECT_EQ(g[103], 1);
  EXPECT_EQ(g[104 + 2], 0x7F);  // line 1: pixels 1..8
  EXPECT_EQ(g[104 + 3], 0x80);
  EXPECT_EQ(d.resultSize, 111u + 7 * 2);
  FNT_Rasterizer_Release(f.r, &d);

  f.Run(o.Finish(), 0x1256, &d);
  EXPECT_EQ(FNT_RasterGlyph_Get16(d.result, 100), 11);
  EXPECT_EQ(d.result[103], 8);
  EXPECT_EQ(d.result[104 + 11 + 1], 255);
  FNT_Rasterizer_Release(f.r, &d);
}

TEST(Rasterizer, BareHeaders) {
  Fixture f;
  for (uint32_t option : {0x3156u, 0x1156u, 0x3256u}) {
    bool bitmap = option == 0x1156u;
    FNT_Outline none{0, 0, nullptr, nullptr};
    FNT_RasterDescriptor d{};
    ASSERT_EQ(FNT_Rasterizer_Rasterize(f.r, &d, option, &none, 0, 12, 0, 0), 0);
    EXPECT_EQ(d.resultSize, 112u);
    EXPECT_EQ(d.optionWord, bitmap ? 0x1000u : 0x3000u);
    EXPECT_EQ(d.result[bitmap ? 103 : 100], 1);
    EXPECT_EQ(d.ownerMark, 2);
    FNT_Rasterizer_Release(f.r, &d);

    OutlineData ends;  // only contour ends
    ends.EndContour();
    ends.EndContour();
    ends.Type(6);
    ASSERT_EQ(FNT_Rasterizer_Rasterize(f.r, &d, option, ends.Finish(), 0, 12, 0, 0), 0);
    EXPECT_EQ(d.resultSize, 112u);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 0);
    EXPECT_EQ(d.result[bitmap ? 103 : 100], option == 0x3256u ? 8 : 1);
    FNT_Rasterizer_Release(f.r, &d);
  }
}

TEST(Rasterizer, RepeatedLinePointIsDropped) {
  // With dropout control a contour going there and back again marks its
  // pixels; the same contour with its last point repeated has only two points
  // once the repeat is dropped, and is skipped.
  Fixture f;
  OutlineData thin;
  thin.Start(1.3, 1.2);
  thin.Line(1.3, 8.7);
  thin.Line(1.3001, 5.0);
  thin.EndContour();
  EXPECT_GT(f.Run(thin.Finish(), 0x3156).count(), 5);
  OutlineData repeated;
  repeated.Start(1.3, 1.2);
  repeated.Line(1.3, 8.7);
  repeated.Line(1.3, 8.7);
  repeated.EndContour();
  EXPECT_EQ(f.Run(repeated.Finish(), 0x3156).count(), 0);
}

TEST(Rasterizer, RefusedOutlines) {
  Fixture f;
  auto status = [&](const FNT_Outline* o, int16_t weight = 0, int32_t amount = 0, int given = 0) {
    FNT_RasterDescriptor d{};
    int32_t s = FNT_Rasterizer_Rasterize(f.r, &d, 0x3156, o, weight, 12, amount, given);
    EXPECT_EQ(s, d.status);
    EXPECT_EQ(s, f.r->status);
    if (s != 0) {
      EXPECT_EQ(d.result, nullptr);
    } else {
      EXPECT_EQ(CheckResult(d), "");
    }
    FNT_Rasterizer_Release(f.r, &d);
    return s;
  };
  // Types that need more points than given.
  for (uint8_t type : {1, 2, 3, 4}) {
    OutlineData o = PolygonOutline({{{1, 1}, {5, 1}, {5, 5}}});
    o.points.resize(o.points.size() - 2 * (type == 4 ? 2 : type == 3 ? 1 : 0));
    o.Type(type);
    EXPECT_EQ(status(o.Finish()), 2) << int(type);
  }
  const float bad[] = {NAN, INFINITY, -INFINITY};
  for (float v : bad) {
    OutlineData o = PolygonOutline({{{1, 1}, {5, 1}, {5, 5}}});
    o.points[3] = v;
    EXPECT_EQ(status(o.Finish()), 2);
  }
  OutlineData far = PolygonOutline({{{1, 1}, {1e30, 1}, {5, 5}}});
  EXPECT_EQ(status(far.Finish()), 2);
  OutlineData wide = PolygonOutline({{{1, 1}, {40000, 1}, {5, 5}}});
  EXPECT_EQ(status(wide.Finish()), 2);
  OutlineData ok = PolygonOutline({{{1, 1}, {30, 1}, {5, 25}}});
  EXPECT_EQ(status(ok.Finish(), 7, 2000000, 1), 2);  // amount beyond 16 bits
  EXPECT_EQ(status(ok.Finish(), 7, 32767, 1), 2);    // a pen wider than a raster
  EXPECT_EQ(status(ok.Finish(), 7, -4, 1), 2);       // thinning is not built
  EXPECT_EQ(status(ok.Finish(), 7, 0, 1), 0);
  EXPECT_EQ(status(ok.Finish(), 7, 4, 1), 0);
  EXPECT_EQ(status(ok.Finish(), 7, 16000, 1), 0);  // a pen of 16000 pixels still fits
}

// Random outlines of any types, points and options: a status and, on success,
// a sound result.
TEST(Rasterizer, RandomOutlines) {
  Fixture f;
  std::mt19937 rng(31337);
  std::uniform_real_distribution<float> near(-20, 60);
  const float extremes[] = {0, -0.0f, 1e-30f, 3e4f, -3e4f, 1e30f, NAN, INFINITY};
  int drawn = 0;
  for (int trial = 0; trial < 400; ++trial) {
    OutlineData o;
    int points = static_cast<int>(rng() % 40);
    for (int k = 0; k < 2 * points; ++k)
      o.points.push_back(rng() % 50 == 0 ? extremes[rng() % 8] : near(rng));
    int types = static_cast<int>(rng() % 30);
    for (int k = 0; k < types; ++k) o.typeNibbles.push_back(static_cast<uint8_t>(rng() % 16));
    uint32_t option = rng() & 0x7FFF;
    int16_t weight = static_cast<int16_t>(rng() % 12);
    int32_t amount = static_cast<int32_t>(rng() % 40) - 4;
    FNT_RasterDescriptor d{};
    int32_t s = FNT_Rasterizer_Rasterize(f.r, &d, option, o.Finish(), weight, near(rng), amount,
                                         static_cast<int32_t>(rng() % 2));
    if (s == 0) {
      EXPECT_EQ(CheckResult(d), "") << trial;
      drawn += d.width > 0 && Decode(d).count() > 0;
    } else {
      EXPECT_TRUE(s == 2 || s == 0x2002 || s == 0x6002) << s;
    }
    FNT_Rasterizer_Release(f.r, &d);
  }
  EXPECT_GT(drawn, 40);
}

// Every allocation failing in turn: a status, never a leak, never a crash.
TEST(Rasterizer, FailingAllocations) {
  FontTestServices services(1u << 20);
  OutlineData o = Letter();
  std::set<int32_t> seen;
  for (size_t keep = 0; keep < 24000; keep += 40) {
    int64_t before = services.inUse();
    FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
    if (r == nullptr) {
      EXPECT_EQ(services.inUse(), before);
      continue;
    }
    int64_t withRasterizer = services.inUse();
    services.Squeeze(keep);
    for (uint32_t option : {0x3156u, 0x1256u}) {
      FNT_RasterDescriptor d{};
      int32_t s = FNT_Rasterizer_Rasterize(r, &d, option, o.Finish(), 7, 10, 0, 0);
      seen.insert(s);
      if (s == 0) {
        EXPECT_EQ(CheckResult(d), "");
      } else {
        EXPECT_TRUE(s == 2 || s == 0x2002 || s == 0x6002) << s;
        EXPECT_EQ(d.result, nullptr);
      }
      FNT_Rasterizer_Release(r, &d);
    }
    services.Release();
    FNT_Rasterizer_Destroy(r);
    EXPECT_EQ(services.inUse(), before) << keep << " " << withRasterizer;
  }
  EXPECT_TRUE(seen.count(0));
  EXPECT_TRUE(seen.count(2));
  EXPECT_TRUE(seen.count(0x2002));
  EXPECT_TRUE(seen.count(0x6002));
}

TEST(PointList, CommandsAndMatrix) {
  FontTestServices services;
  FNT_Allocator allocator{0, services.get()};
  FNT_PointList* list = FNT_PointList_Create(&allocator, 2);
  ASSERT_NE(list, nullptr);
  const uint8_t commands[] = {0x11, 0x21, 0x32, 0x43, 0x50, 0x11, 0x21};
  const float points[] = {0, 0, 1, 0, 2, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
  ASSERT_EQ(FNT_PointList_AddPath(list, commands, 7, points, 9), 0);
  ASSERT_EQ(list->count, 9u);  // grown beyond its first two entries
  const uint8_t on[] = {1, 1, 0, 1, 0, 0, 1, 1, 1};
  const uint8_t contour[] = {0, 0, 0, 0, 0, 0, 0, 1, 1};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(list->entries[i].on, on[i]) << i;
    EXPECT_EQ(list->entries[i].contour, contour[i]) << i;
  }
  const uint8_t unknown[] = {0x11, 0x22};
  EXPECT_EQ(FNT_PointList_AddPath(list, unknown, 2, points, 9), 0x7006);
  const uint8_t shortPath[] = {0x43};
  EXPECT_EQ(FNT_PointList_AddPath(list, shortPath, 1, points, 2), 0x7006);
  const double m[6] = {0, 1, -1, 0, 10, 20};  // a quarter turn, then a shift
  FNT_PointList_Transform(list, m);
  EXPECT_EQ(list->entries[1].x, 10);
  EXPECT_EQ(list->entries[1].y, 21);
  // No memory to grow.
  services.Squeeze(0);
  EXPECT_EQ(FNT_PointList_AddPath(list, commands, 7, points, 9), 0x7002);
  services.Release();
  FNT_PointList_Destroy(list);
}

}  // namespace
