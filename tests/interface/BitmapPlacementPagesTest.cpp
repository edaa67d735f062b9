// Where images, image masks and glyphs land on the page, through the exports
// on the whole engine and read back from its output, against the placement
// model of tests/support: corners left of, on and right of the page's first
// column and row, whole and fractional (halves included), the bitmaps
// enlarged, kept and reduced. The model rounds each corner once; a corner
// rounded twice shows as a bitmap one pixel right of (or below) its place
// wherever that corner is a negative whole number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/HB_Exports.h"
#include "support/BitmapPlacementModel.h"
#include "support/EnginePages.h"

namespace {

constexpr uint16_t kWidth = 200;
constexpr uint16_t kHeight = 100;
constexpr int32_t kRgb = 4;  // the host's direct colour
constexpr int32_t kFalse = 0;
// The colour bytes; the fourth byte of a page word tells span lines from lines
// of pixels.
constexpr uint32_t kColour = 0xFF00FFFFu;

// Records whose image resolution is the output's, so that images are stored
// at their own size.
void fullImageResolution(JobRecords& r) {
  r.init.imageResolutionX = r.init.outputResolutionX;
  r.init.imageResolutionY = r.init.outputResolutionY;
}

// A host image of distinct colours (blue, green, red per pixel).
std::vector<uint8_t> distinctPixels(int32_t w, int32_t h) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bytes.push_back(static_cast<uint8_t>(100 + 7 * (x + y)));
      bytes.push_back(static_cast<uint8_t>(15 + 30 * y));
      bytes.push_back(static_cast<uint8_t>(10 + 20 * x));
    }
  return bytes;
}

// A mask whose rows all differ: bit (x, y) set where (x * 3 + y * 5) % 7 < 3.
bool maskBit(int32_t x, int32_t y) { return (x * 3 + y * 5) % 7 < 3; }
std::vector<uint8_t> maskRows(int32_t w, int32_t h) {
  const int32_t stride = (w + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(stride * h), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (maskBit(x, y)) rows[static_cast<size_t>(y * stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
  return rows;
}

// The glyph record of HB_DrawFont: offsets, sizes, the rows.
std::vector<uint8_t> glyphRecord(float ox, float oy, int32_t w, int32_t h) {
  const int32_t stride = (w + 7) / 8;
  std::vector<uint8_t> record(18, 0);
  std::memcpy(&record[4], &ox, 4);
  std::memcpy(&record[8], &oy, 4);
  const uint16_t height = static_cast<uint16_t>(h), width = static_cast<uint16_t>(w);
  std::memcpy(&record[12], &height, 2);
  std::memcpy(&record[14], &width, 2);
  record[16] = static_cast<uint8_t>(stride);
  const std::vector<uint8_t> rows = maskRows(w, h);
  record.insert(record.end(), rows.begin(), rows.end());
  return record;
}

struct Placement {
  const char* what;
  float x, y;    // the host's corner
  float a, d;    // source pixels per user unit
  int32_t w, h;  // source size
};

// Corners left of and above the page (whole, fractional, halves), on its first
// pixel and inside it; enlarged, kept and reduced on each axis.
const Placement kPlacements[] = {
    {"3x at (-10, 20)", -10.0f, 20.0f, 1 / 3.0f, 1 / 3.0f, 10, 4},
    {"3x at (-10, -5)", -10.0f, -5.0f, 1 / 3.0f, 1 / 3.0f, 12, 8},
    {"1x at (-2, -3)", -2.0f, -3.0f, 1.0f, 1.0f, 12, 8},
    {"2x at (-2.25, -1.75)", -2.25f, -1.75f, 0.5f, 0.5f, 12, 8},
    {"1.5x at (-0.5, -2.5)", -0.5f, -2.5f, 2 / 3.0f, 2 / 3.0f, 12, 8},
    {"1.25x at (-0.75, -1.5)", -0.75f, -1.5f, 0.8f, 0.8f, 12, 8},
    {"2x at (0, 0)", 0.0f, 0.0f, 0.5f, 0.5f, 12, 8},
    {"3x at (7, 5)", 7.0f, 5.0f, 1 / 3.0f, 1 / 3.0f, 12, 8},
    {"1.25x at (5.5, 4.25)", 5.5f, 4.25f, 0.8f, 0.8f, 12, 8},
    {"1x at (4.75, 3.5)", 4.75f, 3.5f, 1.0f, 1.0f, 12, 8},
    {"0.5x at (-3.75, -2.5)", -3.75f, -2.5f, 2.0f, 2.0f, 12, 8},
    {"0.25x at (-1, -2)", -1.0f, -2.0f, 4.0f, 4.0f, 24, 16},
    {"0.5x at (150.5, 80.25)", 150.5f, 80.25f, 2.0f, 2.0f, 12, 8},
    {"3x across, 0.5x down at (-4.5, -1)", -4.5f, -1.0f, 1 / 3.0f, 2.0f, 12, 8},
    {"0.5x across, 2x down at (-2, -8.5)", -2.0f, -8.5f, 2.0f, 0.5f, 12, 8},
};

class BitmapPlacementPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.ready());
    handle_ = engine_.handle();
    paper_ = engine_.page([] {})[0];
  }

  void fill() {
    const uint8_t ink[3] = {200, 100, 50};
    EXPECT_EQ(HB_SetSolidColor(handle_, 3, kRgb, ink), 0);
    EXPECT_EQ(HB_SetDrawMode(handle_, 2), 0);
  }

  // Each pixel of the page against the word the model puts there; at most a
  // few differences are listed.
  void expectPage(const std::vector<uint32_t>& page,
                  const std::function<uint32_t(int32_t, int32_t)>& want) {
    int differing = 0, painted = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint32_t expected = want(x, y) & kColour;
        const uint32_t got = page[size_t(y) * kWidth + x] & kColour;
        if (expected != (paper_ & kColour)) ++painted;
        if (got != expected && ++differing <= 6)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of "
                        << expected;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(painted, 0) << "nothing of the bitmap is on the page";
  }

  EnginePages engine_{kWidth, kHeight, fullImageResolution};
  HB_Handle* handle_ = nullptr;
  uint32_t paper_ = 0;
};

int32_t drawImage(HB_Handle* h, const Placement& p, const std::vector<uint8_t>& pixels) {
  return HB_DrawImage(h, p.x, p.y, p.a, 0, 0, p.d, 0, 0, p.w, p.h, kFalse, 0, 0, 1, kRgb, 8, 0, 0,
                      nullptr, 1, 8, 1, static_cast<int32_t>(pixels.size()), nullptr, pixels.data(),
                      nullptr);
}

TEST_F(BitmapPlacementPages, ImagesShowTheSourcePixelsThePlacementRulesGive) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.what);
    const std::vector<uint8_t> pixels = distinctPixels(p.w, p.h);
    // The page word of every source pixel, from the image drawn 1:1 well
    // inside the page.
    const Placement plain = {"1:1", 40.0f, 30.0f, 1.0f, 1.0f, p.w, p.h};
    const std::vector<uint32_t> reference =
        engine_.page([&] { EXPECT_EQ(drawImage(handle_, plain, pixels), 0); });
    std::vector<uint32_t> word(size_t(p.w) * p.h);
    for (int32_t y = 0; y < p.h; ++y)
      for (int32_t x = 0; x < p.w; ++x)
        word[size_t(y) * p.w + x] = reference[size_t(30 + y) * kWidth + 40 + x] & kColour;
    std::vector<uint32_t> sorted = word;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "two source pixels look alike";

    const BitmapAxis columns = PlaceBitmapColumns(p.x, p.a, p.w);
    const BitmapAxis rows = PlaceBitmapRows(p.y, p.d, p.h);
    const std::vector<uint32_t> page =
        engine_.page([&] { EXPECT_EQ(drawImage(handle_, p, pixels), 0); });
    expectPage(page, [&](int32_t x, int32_t y) {
      const int32_t sx = columns.at(x), sy = rows.at(y);
      return sx < 0 || sy < 0 ? paper_ : word[size_t(sy) * p.w + sx];
    });
  }
}

TEST_F(BitmapPlacementPages, MasksPaintTheBitsThePlacementRulesGive) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.what);
    const std::vector<uint8_t> rows = maskRows(p.w, p.h);
    uint32_t ink = 0;
    const std::vector<uint32_t> solid = engine_.page([&] {
      fill();
      EXPECT_EQ(HB_DrawRectangle(handle_, 0, 0, 4, 4, 1), 0);
    });
    ink = solid[size_t(kWidth) + 1];
    ASSERT_NE(ink & kColour, paper_ & kColour);

    const BitmapAxis columns = PlaceBitmapColumns(p.x, p.a, p.w);
    const BitmapAxis lines = PlaceBitmapRows(p.y, p.d, p.h);
    const std::vector<uint32_t> page = engine_.page([&] {
      fill();
      EXPECT_EQ(HB_DrawImageMask(handle_, p.x, p.y, p.a, 0, 0, p.d, 0, 0, p.w, p.h, kFalse,
                                 static_cast<int32_t>(rows.size()), rows.data()),
                0);
    });
    expectPage(page, [&](int32_t x, int32_t y) {
      const int32_t sx = columns.at(x), sy = lines.at(y);
      return sx >= 0 && sy >= 0 && maskBit(sx, sy) ? ink : paper_;
    });
  }
}

TEST_F(BitmapPlacementPages, GlyphsPaintTheirBitsAtTheRoundedAnchor) {
  struct Glyph {
    int32_t x, y;  // the position given to HB_DrawFont
    float ox, oy;  // the glyph's offset
  };
  const Glyph glyphs[] = {{0, 0, -10.0f, -3.0f},   {-4, -2, 0.0f, 0.0f},  {0, 0, -2.25f, -1.75f},
                          {0, 0, -2.5f, -0.5f},    {0, 0, -0.75f, -1.5f}, {0, 0, 0.0f, 0.0f},
                          {3, 5, 0.0f, 0.0f},      {5, 4, 0.5f, 0.25f},   {100, 60, 1.25f, -3.5f},
                          {-20, 10, 11.5f, -12.5f}};
  constexpr int32_t w = 13, h = 9;
  uint32_t ink = 0;
  const std::vector<uint32_t> solid = engine_.page([&] {
    fill();
    EXPECT_EQ(HB_DrawRectangle(handle_, 0, 0, 4, 4, 1), 0);
  });
  ink = solid[size_t(kWidth) + 1];
  for (const Glyph& g : glyphs) {
    SCOPED_TRACE(testing::Message()
                 << "glyph at (" << g.x << ", " << g.y << ") + (" << g.ox << ", " << g.oy << ")");
    const std::vector<uint8_t> record = glyphRecord(g.ox, g.oy, w, h);
    const int32_t at[2] = {g.x, g.y};
    const std::vector<uint32_t> page = engine_.page([&] {
      fill();
      EXPECT_EQ(HB_DrawFont(handle_, at, record.data()), 0);
    });
    const int32_t x0 = GlyphCorner(g.x, g.ox), y0 = GlyphCorner(g.y, g.oy);
    expectPage(page, [&](int32_t x, int32_t y) {
      const int32_t sx = x - x0, sy = y - y0;
      return sx >= 0 && sx < w && sy >= 0 && sy < h && maskBit(sx, sy) ? ink : paper_;
    });
  }
}

}  // namespace
