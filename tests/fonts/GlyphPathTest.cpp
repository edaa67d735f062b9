// The glyph paths: the native-outline parser on hand-built and damaged
// buffers, the transforms, and the three paths drawing through a real page
// manager (read back from the display list) with a recording double of the
// platform's font services standing for the fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "GlyphPathFixture.h"
#include "doubles/PKT_GdiDouble.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

std::vector<uint8_t> typesOf(const FNT_ParsedOutline& o) {
  std::vector<uint8_t> types;
  for (uint16_t i = 0; i < o.typeCount; ++i)
    types.push_back(i % 2 == 0 ? o.types[i / 2] >> 4 : o.types[i / 2] & 15);
  return types;
}

Points pointsOf(const FNT_ParsedOutline& o) {
  Points points;
  for (uint16_t i = 0; i < o.pointCount; ++i) points.push_back({o.points[2 * i], o.points[2 * i + 1]});
  return points;
}

class NativeParser : public ::testing::Test {
 protected:
  int32_t parse(const std::vector<uint8_t>& buffer) {
    FNT_GlyphPath_FreeOutline(services_.get(), &outline_);
    // An exact-size copy: reading past the byte count is caught.
    std::vector<uint8_t> exact(buffer);
    return FNT_GlyphPath_ParseNativeOutline(services_.get(), exact.empty() ? nullptr : exact.data(),
                                            static_cast<uint32_t>(exact.size()), &outline_);
  }
  void TearDown() override {
    FNT_GlyphPath_FreeOutline(services_.get(), &outline_);
    EXPECT_EQ(services_.lowInUse(), before_);
  }
  PageManagerTestServices services_{1u << 20};
  int64_t before_ = services_.lowInUse();
  FNT_ParsedOutline outline_{};
};

TEST_F(NativeParser, LinesAndQuadraticSplines) {
  std::vector<uint8_t> buffer = PKT_NativeBuilder()
                                    .Polygon(1, 2)
                                    .Record(PK_TT_PRIM_LINE, {{3, 2}, {3, 4}})
                                    .Record(PK_TT_PRIM_QSPLINE, {{4, 4}, {6, 6}, {8, 4.5}})
                                    .Polygon(-1.5, 0.25)
                                    .Record(PK_TT_PRIM_QSPLINE, {{0, 1}, {2, 0}})
                                    .Build();
  ASSERT_EQ(parse(buffer), 0);
  // Three spline points q0 q1 q2 are the pairs (q0, mid(q0, q1)) and (q1, q2).
  EXPECT_EQ(pointsOf(outline_), (Points{{1, 2},
                                        {3, 2},
                                        {3, 4},
                                        {4, 4},
                                        {5, 5},
                                        {6, 6},
                                        {8, 4.5},
                                        {-1.5, 0.25},
                                        {0, 1},
                                        {2, 0}}));
  EXPECT_EQ(typesOf(outline_), (std::vector<uint8_t>{1, 2, 2, 3, 3, 5, 1, 3, 5, 6}));
  EXPECT_EQ(outline_.types[0], 0x12);  // high nibble first

  // Nothing but the end.
  ASSERT_EQ(parse({}), 0);
  EXPECT_EQ(outline_.pointCount, 0);
  EXPECT_EQ(typesOf(outline_), (std::vector<uint8_t>{6}));
}

TEST_F(NativeParser, RefusesWhatItCannotRead) {
  std::vector<uint8_t> cubic =
      PKT_NativeBuilder().Polygon(0, 0).Record(PK_TT_PRIM_CSPLINE, {{1, 1}, {2, 1}, {3, 0}}).Build();
  EXPECT_EQ(parse(cubic), 1);
  std::vector<uint8_t> oneSplinePoint =
      PKT_NativeBuilder().Polygon(0, 0).Record(PK_TT_PRIM_QSPLINE, {{1, 1}}).Build();
  EXPECT_EQ(parse(oneSplinePoint), 1);
  std::vector<uint8_t> good =
      PKT_NativeBuilder().Polygon(0, 0).Record(PK_TT_PRIM_LINE, {{1, 1}, {2, 0}}).Build();
  std::vector<uint8_t> badType = good;
  badType[4] = 25;
  EXPECT_EQ(parse(badType), 1);
  std::vector<uint8_t> tooLong = good;
  tooLong[0] = static_cast<uint8_t>(good.size() + 1);
  EXPECT_EQ(parse(tooLong), 1);
  std::vector<uint8_t> tooShort = good;
  tooShort[0] = 15;
  EXPECT_EQ(parse(tooShort), 1);
  std::vector<uint8_t> countPastEnd = good;
  countPastEnd[18] = 3;  // three points where two are
  EXPECT_EQ(parse(countPastEnd), 1);
  // Every cut of a two-polygon buffer: only whole polygons parse.
  std::vector<uint8_t> two = PKT_NativeBuilder()
                                 .Polygon(0, 0)
                                 .Record(PK_TT_PRIM_QSPLINE, {{1, 1}, {2, 0}, {3, 3}})
                                 .Polygon(5, 5)
                                 .Record(PK_TT_PRIM_LINE, {{6, 5}})
                                 .Build();
  size_t firstPolygon = 16 + 4 + 3 * 8;
  for (size_t n = 0; n < two.size(); ++n) {
    std::vector<uint8_t> cut(two.begin(), two.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_EQ(parse(cut), n == 0 || n == firstPolygon ? 0 : 1) << n;
  }
  EXPECT_EQ(parse(two), 0);
  FNT_GlyphPath_FreeOutline(services_.get(), &outline_);
  EXPECT_EQ(FNT_GlyphPath_ParseNativeOutline(services_.get(), nullptr, 4, &outline_), 1);
}

TEST_F(NativeParser, DamagedBuffersNeverReadPastTheirEnd) {
  std::mt19937 random(22);
  std::vector<uint8_t> base = PKT_NativeBuilder()
                                  .Polygon(0, 0)
                                  .Record(PK_TT_PRIM_LINE, {{1, 1}, {2, 0}})
                                  .Record(PK_TT_PRIM_QSPLINE, {{1, 1}, {2, 0}, {3, 3}})
                                  .Polygon(5, 5)
                                  .Record(PK_TT_PRIM_LINE, {{6, 5}})
                                  .Build();
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> buffer = base;
    if (round % 3 == 0) {
      buffer.resize(random() % 96);
      for (uint8_t& b : buffer) b = static_cast<uint8_t>(random());
    } else {
      for (int k = 0; k < 1 + round % 4; ++k) {
        // Small values in the size and count fields make the interesting cases.
        buffer[random() % buffer.size()] = static_cast<uint8_t>(random() % 2 ? random() % 40 : random());
      }
      if (round % 5 == 0) buffer.resize(random() % (buffer.size() + 1));
    }
    int32_t r = parse(buffer);
    ASSERT_TRUE(r == 0 || r == 1);
    if (r == 0) {
      ++parsed;
      std::vector<uint8_t> types = typesOf(outline_);
      ASSERT_FALSE(types.empty());
      EXPECT_EQ(types.back(), 6);
      size_t points = 0;
      for (uint8_t t : types) points += t == 3 ? 2 : (t == 1 || t == 2 ? 1 : 0);
      EXPECT_EQ(points, outline_.pointCount);
    }
  }
  EXPECT_GT(parsed, 10);
}

TEST(GlyphPathTransform, ComposeAppliesTheFirstThenTheSecond) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-3, 3);
  for (int round = 0; round < 50; ++round) {
    double a[6], b[6], ab[6];
    for (int i = 0; i < 6; ++i) {
      a[i] = value(random);
      b[i] = value(random);
    }
    FNT_GlyphPath_ComposeTransform(ab, a, b);
    double x = value(random), y = value(random);
    double ax = a[0] * x + a[2] * y + a[4], ay = a[1] * x + a[3] * y + a[5];
    double bx = b[0] * ax + b[2] * ay + b[4], by = b[1] * ax + b[3] * ay + b[5];
    EXPECT_NEAR(ab[0] * x + ab[2] * y + ab[4], bx, 1e-9);
    EXPECT_NEAR(ab[1] * x + ab[3] * y + ab[5], by, 1e-9);
    FNT_GlyphPath_ComposeTransform(a, a, b);  // in place
    EXPECT_EQ(std::memcmp(a, ab, sizeof(ab)), 0);
  }
  // The outline path's rotation then flip: (x, y) -> (x cos + y sin, x sin - y cos).
  double q[6], m[6];
  const double flip[6] = {1, 0, 0, -1, 0, 0};
  FNT_GlyphPath_Rotation(30, q);
  FNT_GlyphPath_ComposeTransform(m, q, flip);
  float points[2] = {2, 1};
  FNT_ParsedOutline o{1, 0, points, nullptr};
  FNT_GlyphPath_TransformPoints(&o, m);
  double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  EXPECT_FLOAT_EQ(points[0], static_cast<float>(2 * c + s));
  EXPECT_FLOAT_EQ(points[1], static_cast<float>(2 * s - c));
}

// ---- Drawing -----------------------------------------------------------------

class GlyphPathTest : public GlyphPathFixture {
 protected:
  void SetUp() override {
    ClipFixture::SetUp();
    startFonts(gdi_.ops());
    setFont(-30);
  }
  void setFont(int32_t height, int32_t weight = 400, int32_t escapement = 0,
               const double* transform = nullptr) {
    GlyphPathFixture::setFont("Test", height, weight, escapement, transform);
    gdi_.ClearCalls();
  }
  // A y-up rectangle outline.
  static std::vector<uint8_t> box(double x0, double y0, double x1, double y1) {
    return PKT_NativeBuilder()
        .Polygon(x0, y0)
        .Record(PK_TT_PRIM_LINE, {{x1, y0}, {x1, y1}, {x0, y1}})
        .Build();
  }
  // The page painted where the pixels of rows lie, rows[j] at (x, y + j).
  TestBitmap pattern(int32_t x, int32_t y, const std::vector<std::string>& rows) const {
    TestBitmap b(PAGE_WIDTH, PAGE_HEIGHT, 0);
    for (size_t j = 0; j < rows.size(); ++j)
      for (size_t i = 0; i < rows[j].size(); ++i)
        if (rows[j][i] == '#') b.at(x + static_cast<int32_t>(i), y + static_cast<int32_t>(j)) = WHITE;
    return b;
  }
  TestBitmap filled(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    TestBitmap b(PAGE_WIDTH, PAGE_HEIGHT, 0);
    for (int32_t y = y0; y <= y1; ++y)
      for (int32_t x = x0; x <= x1; ++x) b.at(x, y) = WHITE;
    return b;
  }
  static int ink(const TestBitmap& b) {
    int n = 0;
    for (uint32_t p : b.pixels) n += p != 0;
    return n;
  }

  PKT_GdiDouble gdi_;
  double upright_[6] = {1, 0, 0, 1, 0, 0};
};

TEST_F(GlyphPathTest, OutlineGlyphIsFlippedRasterisedAndPlacedByTheFloor) {
  // A box reaching from 0.25 to 10.25 above the baseline: its raster starts a
  // pixel above the truncated offset.
  gdi_.glyphs['A'].native = box(0.25, 0.25, 10.25, 10.25);
  FNT_GlyphPath_Rotation(0, upright_);
  ReadPage page = drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'A', upright_, 1, 20.7, 50.2); });
  EXPECT_EQ(page.bitmap.Differences(filled(20, 40, 29, 49)), "");
  EXPECT_EQ(gdi_.Count("GetGlyphOutlineA"), 2);  // size, then the outline
  EXPECT_EQ(gdi_.matrices.back().m11, PK_FIXED_ONE);
  EXPECT_EQ(gdi_.matrices.back().m12, 0);

  // The second time from the cache, at the new pen.
  gdi_.ClearCalls();
  page = drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'A', upright_, 1, 100.1, 60.9); });
  EXPECT_EQ(page.bitmap.Differences(filled(100, 50, 109, 59)), "");
  EXPECT_TRUE(gdi_.calls.empty());
}

TEST_F(GlyphPathTest, OutlineGlyphTurnsWithTheText) {
  // A wide box: at 90 degrees (text running down the page) it stands below the pen.
  gdi_.glyphs['B'].native = box(0, 0, 20, 10);
  double q[6];
  setFont(-30, 400, 900);
  FNT_GlyphPath_Rotation(font_.totalAngle, q);
  ReadPage page = drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'B', q, 1, 50, 40); });
  EXPECT_EQ(page.bitmap.Differences(filled(50, 40, 59, 59)), "");
  setFont(-30, 400, 1800);  // the angle is part of the key
  FNT_GlyphPath_Rotation(font_.totalAngle, q);
  page = drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'B', q, 1, 50, 40); });
  EXPECT_EQ(page.bitmap.Differences(filled(30, 40, 49, 49)), "");

}

TEST_F(GlyphPathTest, OutlineGlyphSpacesEmptyGlyphsAndFailures) {
  FNT_GlyphPath_Rotation(0, upright_);
  gdi_.glyphs['e'].native = {};  // an empty outline
  gdi_.glyphs['f'].fails = true;
  gdi_.glyphs['c'].native =
      PKT_NativeBuilder().Polygon(0, 0).Record(PK_TT_PRIM_CSPLINE, {{1, 1}, {2, 1}, {3, 0}}).Build();
  ReadPage page = drawn([&] {
    int32_t r = FNT_GlyphPath_DrawOutlineGlyph(&path_, FNT_SPACE_CODE, upright_, 1, 20, 20);
    r |= FNT_GlyphPath_DrawOutlineGlyph(&path_, 'e', upright_, 1, 20, 20);
    return r;
  });
  EXPECT_EQ(ink(page.bitmap), 0);
  EXPECT_EQ(gdi_.Count("GetGlyphOutlineA"), 1);  // the space costs nothing
  int64_t before = services_.lowInUse();
  EXPECT_EQ(FNT_GlyphPath_DrawOutlineGlyph(&path_, 'f', upright_, 1, 20, 20), 1);
  EXPECT_EQ(FNT_GlyphPath_DrawOutlineGlyph(&path_, 'c', upright_, 1, 20, 20), 1);
  EXPECT_EQ(FNT_GlyphPath_DrawBitmapGlyph(&path_, 'f', upright_, 1, 20, 20), 1);
  EXPECT_EQ(services_.lowInUse(), before);
}

TEST_F(GlyphPathTest, KeysSeparateWideCodesAndRealisedSizes) {
  FNT_GlyphPath_Rotation(0, upright_);
  gdi_.glyphs['A'].native = box(0, 0, 4, 4);
  gdi_.glyphs[0x10000 | 'A'].native = box(0, 0, 8, 8);
  ReadPage page = drawn([&] {
    return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'A', upright_, 1, 20, 20) |
           FNT_GlyphPath_DrawOutlineGlyph(&path_, 'A', upright_, 2, 60, 20);
  });
  EXPECT_EQ(gdi_.Count("GetGlyphOutlineA"), 2);
  EXPECT_EQ(gdi_.Count("GetGlyphOutlineW"), 2);
  EXPECT_EQ(ink(page.bitmap), 16 + 64);
  // The same record under a doubled device scale is a new glyph.
  const double twice[6] = {2, 0, 0, 2, 0, 0};
  setFont(-30, 400, 0, twice);
  EXPECT_EQ(font_.fontHeight, -60);
  drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'A', upright_, 1, 20, 20); });
  EXPECT_EQ(gdi_.Count("GetGlyphOutlineA"), 2);
  // Half the size under the doubled scale is the first glyph again.
  setFont(-15, 400, 0, twice);
  drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'A', upright_, 1, 20, 20); });
  EXPECT_EQ(gdi_.Count("GetGlyphOutlineA"), 0);
}

TEST_F(GlyphPathTest, BoldWeightEmboldensTheOutline) {
  FNT_GlyphPath_Rotation(0, upright_);
  gdi_.glyphs['I'].native = box(0, 0, 6, 40);
  ReadPage plain = drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'I', upright_, 1, 20, 80); });
  // A bold face without simulation: the weight stays above 400. At 48 points
  // the emboldening is several pixels.
  gdi_.styleName = "Bold";
  gdi_.metric.height = 400;
  gdi_.metric.internalLeading = 0;
  setFont(-400, 700);
  ASSERT_GT(font_.record.weight, 400);
  ASSERT_EQ(font_.pointSize, 48.0f);
  ReadPage bold = drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'I', upright_, 1, 20, 80); });
  EXPECT_EQ(ink(plain.bitmap), 6 * 40);
  EXPECT_GT(ink(bold.bitmap), ink(plain.bitmap));
}

// A bold request on a face that is bold of its own is realised with 400 and no
// simulation: its glyphs still are not the regular face's cached ones.
TEST_F(GlyphPathTest, ABoldFaceRealisedAt400DoesNotReuseTheRegularGlyph) {
  FNT_GlyphPath_Rotation(0, upright_);
  gdi_.glyphs['I'].native = box(0, 0, 6, 40);
  setFont(-60);  // 50 pixels and more: the outline path
  drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'I', upright_, 1, 20, 80); });
  gdi_.styleName = "Bold";
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  IMG_LogFontRecord r{};
  r.height = -60;
  r.weight = 700;
  r.value2 = 1;  // simulated bold asked for
  r.faceNameSize = 4;
  std::memcpy(r.faceName, "Test", 4);
  ASSERT_EQ(FNT_LogicalFont_Set(&font_, services_.get(), &r, identity), 0);
  ASSERT_EQ(font_.record.weight, 400);
  gdi_.ClearCalls();
  drawn([&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, 'I', upright_, 1, 20, 80); });
  EXPECT_GT(gdi_.Count("GetGlyphOutlineA"), 0);
}

TEST_F(GlyphPathTest, BitmapGlyphThroughTheRotationMatrix) {
  PKT_GdiGlyph& g = gdi_.glyphs['g'];
  g.metrics = {5, 3, 1, 3, 6, 0};
  g.bitmap = {0b10001000, 0, 0, 0,  //
              0b01010000, 0, 0, 0,  //
              0b11111000, 0, 0, 0};
  double q[6];
  FNT_GlyphPath_Rotation(30, q);
  ReadPage page = drawn([&] { return FNT_GlyphPath_DrawBitmapGlyph(&path_, 'g', q, 1, 30.5, 60.9); });
  EXPECT_EQ(page.bitmap.Differences(pattern(31, 57, {"#...#", ".#.#.", "#####"})), "");
  ASSERT_FALSE(gdi_.matrices.empty());
  const PK_Mat2& m = gdi_.matrices.back();
  EXPECT_EQ(m.m11, static_cast<int32_t>(std::cos(M_PI / 6) * 65536));
  EXPECT_EQ(m.m12, static_cast<int32_t>(-std::sin(M_PI / 6) * 65536));  // truncated: -32767
  EXPECT_EQ(m.m21, static_cast<int32_t>(std::sin(M_PI / 6) * 65536));
  // Cached: the second draw asks nothing.
  gdi_.ClearCalls();
  page = drawn([&] { return FNT_GlyphPath_DrawBitmapGlyph(&path_, 'g', q, 1, 10, 10); });
  EXPECT_EQ(page.bitmap.Differences(pattern(11, 7, {"#...#", ".#.#.", "#####"})), "");
  EXPECT_TRUE(gdi_.calls.empty());
}

TEST_F(GlyphPathTest, BitmapGlyphsWhollyBesideThePageAreNotRendered) {
  // A 5 x 3 glyph of ink everywhere, its mask 32 columns wide: drawn at the
  // pen (px, py) its mask's top-left is (px + 1, py - 3). Beside the page by
  // one pixel on each side it is not rendered (only its size is asked);
  // reaching the page by one pixel (or its mask's padding doing so) it is
  // rendered and painted as before.
  const int32_t w = PAGE_WIDTH, h = PAGE_HEIGHT;
  struct Case {
    double penX, penY;
    bool rendered;
  };
  const Case cases[] = {
      {-33, 20, false},       {-32, 20, true},       {-7, 20, true},      // left
      {w - 1, 20, false},     {w - 2, 20, true},                          // right
      {20, 0, false},         {20, 1, true},                              // top
      {20, h + 3, false},     {20.99, h + 2.5, true},                     // bottom
      {-1e12, -1e12, false},  {std::nan(""), 20, false},                  // far, not a number
  };
  FNT_GlyphPath_Rotation(0, upright_);
  uint16_t code = 'A';
  for (const Case& c : cases) {
    PKT_GdiGlyph& g = gdi_.glyphs[code];
    g.metrics = {5, 3, 1, 3, 6, 0};
    g.bitmap = {0b11111000, 0, 0, 0, 0b11111000, 0, 0, 0, 0b11111000, 0, 0, 0};
    gdi_.ClearCalls();
    ReadPage page = drawn([&] { return FNT_GlyphPath_DrawBitmapGlyph(&path_, code, upright_, 1, c.penX, c.penY); });
    EXPECT_EQ(gdi_.Count("GetGlyphOutlineA"), c.rendered ? 2 : 1) << c.penX << ", " << c.penY;
    TestBitmap expected(w, h, 0);
    if (std::isfinite(c.penX)) {
      const int32_t x0 = static_cast<int32_t>(std::floor(c.penX)) + 1;
      const int32_t y0 = static_cast<int32_t>(std::floor(c.penY)) - 3;
      for (int32_t y = std::max(y0, 0); y < std::min(y0 + 3, h); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x0 + 5, w); ++x) expected.at(x, y) = WHITE;
    }
    EXPECT_EQ(page.bitmap.Differences(expected), "") << c.penX << ", " << c.penY;
    ++code;
  }
}

TEST_F(GlyphPathTest, BitmapGlyphWhoseRowsExceedItsSizeFailsBesideThePageToo) {
  // A 5 x 3 glyph whose bitmap holds one row of the three its metrics ask:
  // its drawing fails, whether it would land on the page or wholly beside it.
  FNT_GlyphPath_Rotation(0, upright_);
  uint16_t code = 'a';
  for (const double penX : {20.0, -40.0, double(PAGE_WIDTH) + 5}) {
    PKT_GdiGlyph& g = gdi_.glyphs[code];
    g.metrics = {5, 3, 1, 3, 6, 0};
    g.bitmap = {0b11111000, 0, 0, 0};
    ReadPage page = drawn(
        [&] { return FNT_GlyphPath_DrawBitmapGlyph(&path_, code, upright_, 1, penX, 20); }, 1);
    EXPECT_EQ(page.bitmap.Differences(TestBitmap(PAGE_WIDTH, PAGE_HEIGHT, 0)), "") << penX;
    ++code;
  }
}

TEST_F(GlyphPathTest, BitmapGlyphWithoutMemoryTakesTheOutlinePath) {
  PKT_GdiGlyph& g = gdi_.glyphs['m'];
  g.metrics = {4096, 2304, 0, 2304, 0, 0};
  g.bitmap.assign(size_t{4096 / 8} * 2304 * 8, 0);  // 9 MB: more than the pool holds
  g.native = box(0, 0, 3, 3);
  FNT_GlyphPath_Rotation(0, upright_);
  ReadPage page = drawn([&] { return FNT_GlyphPath_DrawBitmapGlyph(&path_, 'm', upright_, 1, 40, 40); });
  EXPECT_EQ(page.bitmap.Differences(filled(40, 37, 42, 39)), "");
  EXPECT_EQ(gdi_.Count("GetGlyphOutlineA"), 3);  // bitmap size, native size, native
}

TEST_F(GlyphPathTest, BitmapTextAtRightAnglesDrawsTheSectionAsAMask) {
  // Cell: max(10, 10 + 2 + 2) = 14; rows of 4 bytes.
  gdi_.textPattern = {"##..#", "..##."};
  const uint8_t one[2] = {'A', 0};
  ReadPage page = drawn([&] { return FNT_GlyphPath_DrawBitmapText(&path_, one, 1, 40.6, 30.2); });
  EXPECT_EQ(page.bitmap.Differences(pattern(40, 30, {"##..#", "..##."})), "");
  ASSERT_EQ(gdi_.sections.size(), 1u);
  const PK_BitmapInfo& info = gdi_.sections[0];
  EXPECT_EQ(info.header.size, 40u);
  EXPECT_EQ(info.header.width, 14);
  EXPECT_EQ(info.header.height, -14);
  EXPECT_EQ(info.header.bitCount, 1);
  EXPECT_EQ(info.header.clrUsed, 2u);
  EXPECT_EQ(info.colours[0].red, 255);
  EXPECT_EQ(info.colours[1].red, 0);
  EXPECT_EQ(gdi_.textBytes.back(), (std::vector<uint8_t>{'A'}));
  EXPECT_EQ(gdi_.LiveSections(), 0);
  // Two bytes, a wide character.
  const uint8_t two[2] = {0x82, 0xA0};
  drawn([&] {
    return FNT_GlyphPath_DrawBitmapText(&path_, two, 3, 10, 10) |
           FNT_GlyphPath_DrawBitmapText(&path_, two, 2, 10, 10);
  });
  EXPECT_EQ(gdi_.textBytes.back(), (std::vector<uint8_t>{0x82, 0xA0}));
  EXPECT_EQ(gdi_.textUnits.back(), (std::vector<uint16_t>{0x82A0}));
  // The text origin in the cell by the angle (the font realised for bitmap text).
  FNT_LogicalFont_SetPlatformClass(&font_, 0);
  const int32_t angles[] = {900, 1800, 2700, 450};
  const std::pair<int32_t, int32_t> origins[] = {{14, 0}, {14, 14}, {0, 14}, {20, 20}};
  for (int i = 0; i < 4; ++i) {
    setFont(-30, 400, angles[i]);
    ASSERT_EQ(font_.outlinePath, 0);
    drawn([&] { return FNT_GlyphPath_DrawBitmapText(&path_, one, 1, 60, 60); });
    EXPECT_EQ(gdi_.textOrigins.back(), origins[i]) << angles[i];
  }
  EXPECT_EQ(gdi_.sections.back().header.width, 40);  // max(4 x 10, 2 x 14)
  EXPECT_EQ(gdi_.sections.back().header.bitCount, 1);
}

TEST_F(GlyphPathTest, TurnedBitmapTextOnTheOlderClassesIsScannedIntoSpans) {
  FNT_LogicalFont_SetPlatformClass(&font_, 1);
  setFont(-30, 400, 450);
  gdi_.textPattern = {"##.#", "...#"};
  const uint8_t one[2] = {'A', 0};
  ReadPage page = drawn([&] { return FNT_GlyphPath_DrawBitmapText(&path_, one, 1, 70.5, 50.5); });
  ASSERT_EQ(gdi_.sections.size(), 1u);
  EXPECT_EQ(gdi_.sections[0].header.bitCount, 24);
  // The pattern sits at the cell's centre (20, 20), so at the cell position.
  EXPECT_EQ(page.bitmap.Differences(pattern(70, 50, {"##.#", "...#"})), "");
}

// Only the inked rows and bytes of the cell go to the page: whatever the blank
// rows and columns around the ink, and wherever the cell lies against the page
// and the clip, the page gets the pixels the whole cell would give.
TEST_F(GlyphPathTest, BitmapTextDrawsTheCellsInkWhereverItLies) {
  struct Case {
    const char* what;
    int32_t angle;          // 450 on class 1: the 24-bit section scanned into spans
    int32_t dx, dy;         // blank columns and rows before the ink, from the text origin
    std::vector<std::string> ink;
    double x, y;            // cell position
    int clip;  // 0 the page, 1 a rectangle across the ink, 2 a free clip, 3 empty,
               // 4 a rectangle just around the ink
  };
  const std::vector<std::string> mark = {"#..#.......#", ".##.########", "#.........##"};
  const std::vector<std::string> corners = {
      "#" + std::string(68, '.') + "#", std::string(70, '.'), "#" + std::string(68, '.') + "#"};
  const Case cases[] = {
      {"ink mid-cell", 0, 21, 30, mark, 40, 20, 0},
      {"ink at a byte's start", 0, 24, 5, mark, 40.7, 20.2, 0},
      {"cell over the top left, ink on the page", 0, 40, 40, mark, -30, -30, 0},
      {"ink across the left edge", 0, 27, 3, mark, -30, 50, 0},
      {"ink across the bottom right", 0, 3, 9, mark, PAGE_WIDTH - 8, PAGE_HEIGHT - 10, 0},
      {"ink beside the page, cell on it", 0, 55, 60, mark, -70, 10, 0},
      {"ink in the cell's corners", 0, 0, 0, corners, 100, 50, 0},
      {"corners under a clip", 0, 0, 0, corners, 100, 50, 1},
      {"ink under a clip", 0, 21, 30, mark, 40, 20, 1},
      {"ink under a free clip", 0, 21, 30, mark, 40, 20, 2},
      {"ink under an empty clip", 0, 21, 30, mark, 40, 20, 3},
      {"ink inside a clip the cell crosses", 0, 21, 30, mark, 40, 20, 4},
      {"no ink", 0, 0, 0, {"....", "...."}, 40, 20, 0},
      {"no ink, cell over the edge", 0, 0, 0, {}, -10, -10, 0},
      {"spans: ink mid-row", 450, 17, 11, mark, 90, 60, 0},
      {"spans: ink under a clip", 450, 17, 11, mark, 90.5, 60.5, 1},
      {"spans: ink across the left edge", 450, 5, 2, mark, -10, 60, 2},
      {"spans: no ink", 450, 0, 0, {}, 90, 60, 0},
  };
  gdi_.metric.maxCharWidth = 70;  // upright cells of 70 pixels: rows of 12 bytes
  const uint8_t one[2] = {'A', 0};
  for (const Case& c : cases) {
    FNT_LogicalFont_SetPlatformClass(&font_, c.angle != 0 ? 1 : 0);
    setFont(-30, 400, c.angle);
    gdi_.textPattern.assign(static_cast<size_t>(c.dy), "");
    for (const std::string& row : c.ink)
      gdi_.textPattern.push_back(std::string(static_cast<size_t>(c.dx), '.') + row);
    // The ink's top left pixel lies at the cell position's floor.
    const int32_t x0 = static_cast<int32_t>(std::floor(c.x)) + c.dx;
    const int32_t y0 = static_cast<int32_t>(std::floor(c.y)) + c.dy;
    if (c.clip == 1) setRectangleClip(x0 + 3, y0 + 1, x0 + 100, y0 + 40);
    if (c.clip == 2)
      setFreeClip(y0 - 1, {{{0, 2}, {x0 + 2, x0 + 4}}, {{x0 + 8, 199}}, {{0, 199}}, {{0, x0 + 1}}});
    if (c.clip == 3) setEmptyClip();
    if (c.clip == 4) setRectangleClip(x0 - 1, y0 - 1, x0 + 12, y0 + 3);
    TestBitmap expected(PAGE_WIDTH, PAGE_HEIGHT, 0);
    for (size_t j = 0; j < c.ink.size(); ++j)
      for (size_t i = 0; i < c.ink[j].size(); ++i) {
        const int32_t px = x0 + static_cast<int32_t>(i), py = y0 + static_cast<int32_t>(j);
        if (c.ink[j][i] == '#' && clipShows(px, py)) expected.at(px, py) = WHITE;
      }
    ReadPage page =
        drawn([&] { return FNT_GlyphPath_DrawBitmapText(&path_, one, 1, c.x, c.y); });
    ASSERT_EQ(gdi_.sections.size(), 1u) << c.what;
    EXPECT_EQ(gdi_.sections[0].header.bitCount, c.angle != 0 ? 24 : 1) << c.what;
    EXPECT_EQ(gdi_.sections[0].header.width, c.angle != 0 ? 280 : 70) << c.what;
    EXPECT_EQ(page.bitmap.Differences(expected), "") << c.what;
    EXPECT_EQ(gdi_.LiveSections(), 0) << c.what;
    setRectangleClip(0, 0, PAGE_WIDTH - 1, PAGE_HEIGHT - 1);
  }
}

// A cell beside the page past the 32-bit range, or at a row that is not a
// number, draws nothing and succeeds, upright (a mask) and turned on the older
// classes (spans).
TEST_F(GlyphPathTest, BitmapTextFarBesideThePageDrawsNothing) {
  const uint8_t one[2] = {'A', 0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> cells[] = {{90, 3e9},  {90, -3e9},   {3e9, 60},
                                             {-3e9, 60}, {90, 1e300}, {90, nan}};
  gdi_.textPattern = {"##.#", "...#"};
  for (int32_t angle : {0, 450}) {
    FNT_LogicalFont_SetPlatformClass(&font_, angle != 0 ? 1 : 0);
    setFont(-30, 400, angle);
    for (const auto& [x, y] : cells) {
      ReadPage page = drawn([&] { return FNT_GlyphPath_DrawBitmapText(&path_, one, 1, x, y); });
      EXPECT_EQ(page.bitmap.Differences(TestBitmap(PAGE_WIDTH, PAGE_HEIGHT, 0)), "")
          << angle << " at " << x << ", " << y;
    }
    ReadPage page = drawn([&] { return FNT_GlyphPath_DrawBitmapText(&path_, one, 1, 90, 60); });
    EXPECT_EQ(page.bitmap.Differences(pattern(90, 60, {"##.#", "...#"})), "") << angle;
  }
}

TEST_F(GlyphPathTest, BitmapTextRefusals) {
  const uint8_t one[2] = {'A', 0};
  int64_t before = services_.lowInUse();
  gdi_.failSection = true;
  EXPECT_EQ(FNT_GlyphPath_DrawBitmapText(&path_, one, 1, 10, 10), 1);
  gdi_.failSection = false;
  gdi_.metric.maxCharWidth = 40000;  // a cell past 32767 pixels
  EXPECT_EQ(FNT_GlyphPath_DrawBitmapText(&path_, one, 1, 10, 10), 1);
  gdi_.metric = PK_TextMetric{};  // no metrics: no cell
  EXPECT_EQ(FNT_GlyphPath_DrawBitmapText(&path_, one, 1, 10, 10), 1);
  // A glyph bitmap whose black box needs more rows than the bytes handed over.
  PKT_GdiGlyph& g = gdi_.glyphs['h'];
  g.metrics = {40, 10, 0, 10, 0, 0};
  g.bitmap.assign(8, 0xFF);
  double q[6];
  FNT_GlyphPath_Rotation(0, q);
  EXPECT_EQ(FNT_GlyphPath_DrawBitmapGlyph(&path_, 'h', q, 1, 10, 10), 1);
  EXPECT_EQ(services_.lowInUse(), before);
  EXPECT_EQ(gdi_.LiveSections(), 0);
}

}  // namespace
