// Data glyphs: the caller's record checked before anything is read, outlines
// rasterised through the transform with emboldening by weight code, bitmaps
// turned and scaled, glyphs kept in the cache by key and matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "TextPageFixture.h"
#include "fonts/FNT_DataGlyph.h"
#include "fonts/FNT_DataGlyphMask.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_RasterGlyph.h"
#include "fonts/FNT_Rasterizer.h"

namespace {

// Grows the buffer to fit, then copies the raw bytes, so multi-byte fields are stored in host byte
// order.
void put(std::vector<uint8_t>& b, size_t at, const void* v, size_t n) {
  if (b.size() < at + n) b.resize(at + n);
  std::memcpy(b.data() + at, v, n);
}
template <typename T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
  put(b, at, &v, sizeof(v));
}

// Kind 1: polygons as contours (start, lines, contour end), then the end.
std::vector<uint8_t> OutlineRecord(const std::vector<std::vector<std::pair<float, float>>>& contours,
                                   uint8_t weight = 0, float size = 12) {
  // Layout: kind 1 at byte 0, the weight at byte 1, an int32 at 4 (the draw test zeroes it to draw
  // nothing), the size at 8, the point count at 12, the type count at 14, then float pairs from
  // 16. After the points come the types, two nibbles per byte, high nibble first. For Rect the
  // nibbles are 1,2,2,2,5,6, packed as 0x12 0x22 0x56 starting at byte 48.
  std::vector<uint8_t> b(16, 0);
  b[0] = 1;
  b[1] = weight;
  put<int32_t>(b, 4, 1);
  put<float>(b, 8, size);
  std::vector<uint8_t> types;
  uint16_t n = 0;
  for (const auto& c : contours)
    for (size_t i = 0; i < c.size(); ++i) {
      put<float>(b, 16 + 8 * n, c[i].first);
      put<float>(b, 16 + 8 * n + 4, c[i].second);
      ++n;
      types.push_back(i == 0 ? 1 : 2);
      if (i + 1 == c.size()) types.push_back(5);
    }
  types.push_back(6);
  put<uint16_t>(b, 12, n);
  put<uint16_t>(b, 14, static_cast<uint16_t>(types.size()));
  for (size_t i = 0; i < types.size(); i += 2) {
    // An odd type count leaves the low nibble of the last byte 0.
    uint8_t v = static_cast<uint8_t>(types[i] << 4 | (i + 1 < types.size() ? types[i + 1] : 0));
    b.push_back(v);
  }
  return b;
}

std::vector<uint8_t> Rect(float x0, float y0, float x1, float y1, uint8_t weight = 0) {
  // One contour through the four corners in turn.
  return OutlineRecord({{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, weight);
}

// Kind 2 from rows of '#' and '.'.
std::vector<uint8_t> BitmapRecord(const std::vector<const char*>& rows, float ox, float oy,
                                  uint8_t rowBytes = 0) {
  // The width comes from the first row. rowBytes defaults to ceil(w / 8) but may be given larger
  // to pad each row. Layout: kind 2 at byte 0, an int32 at 4, the x and y offsets at 8 and 12, the
  // rows at 16, the width at 18, rowBytes at 20, and bits from 22.
  uint16_t w = static_cast<uint16_t>(std::strlen(rows[0]));
  if (rowBytes == 0) rowBytes = static_cast<uint8_t>((w + 7) / 8);
  std::vector<uint8_t> b(22 + rows.size() * rowBytes, 0);
  b[0] = 2;
  put<int32_t>(b, 4, 1);
  put<float>(b, 8, ox);
  put<float>(b, 12, oy);
  put<uint16_t>(b, 16, static_cast<uint16_t>(rows.size()));
  put<uint16_t>(b, 18, w);
  b[20] = rowBytes;
  for (size_t j = 0; j < rows.size(); ++j)
    for (uint16_t i = 0; i < w; ++i)
      if (rows[j][i] == '#') b[22 + j * rowBytes + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return b;
}

// The first four entries are the linear part and the last two the translation.
const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

TEST(DataGlyphCheckTest, RecordsAreCheckedAgainstTheirOwnCounts) {
  std::vector<uint8_t> good = Rect(0, 0, 4, 4);
  EXPECT_EQ(FNT_DataGlyph_Check(good.data()), 0);
  EXPECT_EQ(FNT_DataGlyph_Check(BitmapRecord({"#.#"}, 0, 0).data()), 0);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"flag byte not 0", 2, 1},
      {"byte 3 above 15", 3, 16},
      {"unknown kind", 0, 3},
      {"a cubic type", 16 + 4 * 8, 0x42},          // first types byte: start, cubic
      {"types wanting more points", 16 + 4 * 8 + 1, 0x33},  // two quadratic pairs
      {"a type 0", 16 + 4 * 8 + 2, 0x00},
  };
  // Each case changes one byte of a copy of the good rectangle and expects Check to return 1. Byte
  // 48 (16 + 4 * 8) is the first types byte.
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(FNT_DataGlyph_Check(bad.data()), 1) << c.what;
  }
  std::vector<uint8_t> fewerPoints = good;
  // The record claims 3 points while its types still describe 4.
  put<uint16_t>(fewerPoints, 12, 3);
  EXPECT_EQ(FNT_DataGlyph_Check(fewerPoints.data()), 1);
  std::vector<uint8_t> nan = good;
  put<float>(nan, 16, std::nanf(""));
  EXPECT_EQ(FNT_DataGlyph_Check(nan.data()), 1);
  std::vector<uint8_t> wide = BitmapRecord({"#.#"}, 0, 0);
  // Nine columns would need 2 bytes per row, but rowBytes stays 1.
  put<uint16_t>(wide, 18, 9);  // 9 bits in one row byte
  EXPECT_EQ(FNT_DataGlyph_Check(wide.data()), 1);
  std::vector<uint8_t> nanOffset = BitmapRecord({"#.#"}, 0, 0);
  put<float>(nanOffset, 12, INFINITY);
  EXPECT_EQ(FNT_DataGlyph_Check(nanOffset.data()), 1);
}

class DataGlyphTest : public TextPageFixture {
 protected:
  // Pairs the key with the record; the caller keeps the record alive for the call.
  int32_t draw(const std::vector<uint8_t>& record, double x, double y, int32_t key = 0,
               const double* m = kIdentity) {
    const FNT_DataGlyphReference reference{key, record.data()};
    return FNT_Engine_DrawDataGlyph(engine_, x, y, &reference, m);
  }
  // Inclusive box, listed row by row and left to right, which is the order the tests sort
  // expectations into before comparing them with setPixels.
  static std::vector<std::pair<int, int>> box(int x0, int y0, int x1, int y1) {
    std::vector<std::pair<int, int>> out;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) out.push_back({x, y});
    return out;
  }
};

TEST_F(DataGlyphTest, AnOutlineIsFilledByPixelCentresAtItsDevicePosition) {
  // (2, 3)-(12, 8) at (50.7, 40.2): centres from x 52.5 .. 61.5, y 43.5 .. 47.5
  // relative to the pen's floor.
  ReadPage page = text([&] { return draw(Rect(2, 3, 12, 8), 50.7, 40.2); });
  EXPECT_EQ(setPixels(page), box(52, 43, 61, 47));
  // A glyph reaching above the pen lands where its outline is.
  page = text([&] { return draw(Rect(0, -5, 3, -1), 20, 20.5); });
  EXPECT_EQ(setPixels(page), box(20, 15, 22, 18));
}

TEST_F(DataGlyphTest, TheTransformPlacesAndTurnsTheGlyph) {
  // Position (10, 20) through a 90-degree turn with a shift: device
  // origin (-20 + 100, 10 + 30); the box (0, 0)-(4, 2) turns to x -2..0, y 0..4.
  const double m[6] = {0, 1, -1, 0, 100, 30};
  ReadPage page = text([&] { return draw(Rect(0, 0, 4, 2), 10, 20, 0, m); });
  // The device origin (80, 40) plus x -2..0 gives columns 78 and 79, and y 0..4 gives rows 40 to
  // 43.
  EXPECT_EQ(setPixels(page), box(78, 40, 79, 43));
}

TEST_F(DataGlyphTest, NothingToDrawAndRefusals) {
  std::vector<uint8_t> none = Rect(0, 0, 4, 4);
  // With the int32 at byte 4 zeroed the draw produces no pixels.
  put<int32_t>(none, 4, 0);
  ReadPage page = text([&] { return draw(none, 10, 10); });
  EXPECT_TRUE(setPixels(page).empty());
  std::vector<uint8_t> noPoints = Rect(0, 0, 4, 4);
  put<uint16_t>(noPoints, 12, 0);
  page = text([&] { return draw(noPoints, 10, 10); });
  EXPECT_TRUE(setPixels(page).empty());
  const double turned45[6] = {0.7071067811865476, 0.7071067811865476, -0.7071067811865476,
                              0.7071067811865476, 0, 0};
  const double nan[6] = {1, 0, 0, std::nan(""), 0, 0};
  const double huge[6] = {1e6, 0, 0, 1e6, 0, 0};
  // Each refusal returns 1 and draws nothing. The last record has its flag byte set, which Check
  // rejects.
  page = text([&] {
    EXPECT_EQ(draw(BitmapRecord({"##", "#."}, 0, 0), 10, 10, 0, turned45), 1);
    EXPECT_EQ(draw(Rect(0, 0, 4, 4), 10, 10, 0, nan), 1);
    EXPECT_EQ(draw(Rect(0, 0, 4, 4), 10, 10, 0, huge), 1);
    EXPECT_EQ(draw(BitmapRecord({"##", "#."}, 0, 0), 10, 10, 0, huge), 1);
    std::vector<uint8_t> bad = Rect(0, 0, 4, 4);
    bad[2] = 1;
    return draw(bad, 10, 10);
  }, 1);
  EXPECT_TRUE(setPixels(page).empty());
}

TEST_F(DataGlyphTest, ABitmapIsDrawnFromItsOffsetsAndTurnedWithTheTransform) {
  // Three columns, two rows; offsets (-1, -2) from the glyph origin.
  std::vector<uint8_t> glyph = BitmapRecord({"##.", "#.#"}, -1, -2, 3);
  // Pen (floor 30, floor 40) plus offsets (-1, -2) puts the top-left at (29, 38). Only the first 3
  // bits of each 3-byte row are used.
  ReadPage page = text([&] { return draw(glyph, 30.6, 40.2); });
  std::vector<std::pair<int, int>> want = {{29, 38}, {30, 38}, {29, 39}, {31, 39}};
  EXPECT_EQ(setPixels(page), want);
  // Turned by 90 (device y down): pixel (i, j) goes to column 1 - j, row i;
  // offsets (-oy - 2, ox) = (0, -1).
  const double m[6] = {0, 1, -1, 0, 0, 0};
  page = text([&] { return draw(glyph, 40, -30, 0, m); });  // device origin (30, 40)
  want = {{30, 39}, {31, 39}, {31, 40}, {30, 41}};
  // Orders by row, then column, to match setPixels.
  std::sort(want.begin(), want.end(), [](auto a, auto b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  EXPECT_EQ(setPixels(page), want);
}

TEST_F(DataGlyphTest, AKeyedGlyphIsRenderedOnceForEachMatrix) {
  std::vector<uint8_t> first = Rect(0, 0, 4, 2), second = Rect(0, 0, 2, 4);
  ReadPage page = text([&] {
    EXPECT_EQ(draw(first, 10, 10, 7), 0);
    // The same key and matrix: the cache's glyph, whatever the record says.
    return draw(second, 30, 10, 7);
  });
  std::vector<std::pair<int, int>> want = box(10, 10, 13, 11), right = box(30, 10, 33, 11);
  want.insert(want.end(), right.begin(), right.end());
  std::sort(want.begin(), want.end(), [](auto a, auto b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  EXPECT_EQ(setPixels(page), want);
  // A matrix scaled by 2 renders the record again.
  const double twice[6] = {2, 0, 0, 2, 0, 0};
  page = text([&] { return draw(second, 10, 10, 7, twice); });
  // The 2 by 4 rectangle doubled is 4 by 8, and the pen (10, 10) doubled is (20, 20), which gives
  // columns 20 to 23 and rows 20 to 27.
  EXPECT_EQ(setPixels(page), box(20, 20, 23, 27));
  // Key 0 is never cached.
  page = text([&] {
    EXPECT_EQ(draw(first, 10, 10, 0), 0);
    return draw(second, 10, 30, 0);
  });
  // Neither draw is cached: 8 pixels from 4 by 2 plus 8 from 2 by 4.
  EXPECT_EQ(setPixels(page).size(), 16u);
}

// The weight code against the rasteriser asked directly for the amount.
TEST(DataGlyphWeightTest, WeightCodesAboveEightGiveAnExplicitAmountScaledByTheMatrix) {
  PageManagerTestServices services;
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  FNT_DataGlyphContext* c = FNT_DataGlyphContext_Create(services.get(), r);
  ASSERT_NE(c, nullptr);
  // Flattens a run list into height, width, line count, run count, the per-line counts, and two
  // values per run. The lineCounts block is then freed through the context's run allocator.
  auto runs = [&](const std::vector<uint8_t>& record, const double* m) {
    FNT_CachedRunList out;
    EXPECT_EQ(FNT_Engine_MakeDataGlyphRuns(c, record.data(), &out, m), 0);
    std::vector<uint16_t> v = {out.height, out.width, out.lineCount, out.runCount};
    v.insert(v.end(), out.lineCounts, out.lineCounts + out.lineCount);
    v.insert(v.end(), out.runs, out.runs + 2 * out.runCount);
    FNT_Allocator_Free(&c->runAllocator, out.lineCounts);
    return v;
  };
  // Rasterises the same rectangle, multiplied by scale, with Rect's type bytes and an explicit
  // emboldening amount. The result is read back in the same flattened order.
  auto direct = [&](float scale, int32_t amount) {
    const float pts[8] = {0, 0, 40 * scale, 0, 40 * scale, 30 * scale, 0, 30 * scale};
    const uint8_t types[3] = {0x12, 0x22, 0x56};
    FNT_Outline outline{4, 6, pts, types};
    FNT_RasterDescriptor d;
    EXPECT_EQ(FNT_Rasterizer_Rasterize(r, &d, FNT_OPTION_RUNS, &outline, 2, 12, amount, 1), 0);
    const uint8_t* g = d.result;
    uint16_t lines = FNT_RasterGlyph_Get16(g, FNT_GLYPH_RUN_LINES);
    uint16_t count = FNT_RasterGlyph_Get16(g, FNT_GLYPH_RUN_COUNT);
    std::vector<uint16_t> v = {d.height, d.width, lines, count};
    for (size_t i = 0; i < lines + 2u * count; ++i)
      v.push_back(FNT_RasterGlyph_Get16(g, FNT_GLYPH_RUN_DATA + 2 * i));
    FNT_Rasterizer_Release(r, &d);
    return v;
  };
  std::vector<uint8_t> bold = Rect(0, 0, 40, 30, 10);
  // Weight code 10 matches amount 2 at identity. Under a threefold matrix it matches amount 6 on
  // the tripled rectangle.
  EXPECT_EQ(runs(bold, kIdentity), direct(1, 2));
  const double three[6] = {3, 0, 0, 3, 0, 0};
  EXPECT_EQ(runs(bold, three), direct(3, 6));
  // Without the weight code the runs differ, so the code does embolden.
  EXPECT_NE(direct(1, 2), runs(Rect(0, 0, 40, 30), kIdentity));
  FNT_DataGlyphContext_Destroy(c);
  FNT_Rasterizer_Destroy(r);
}

}  // namespace
