// Patterns, images, masks and glyphs from the Imager job's calls through the
// engine's command chain and page into the display list: what the page asks
// of the brushes and the bitmap shapes, read back with the test reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Imager/ChainFixture.h"
#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_PageManager.h"
#include "support/DLTestReader.h"

namespace {

constexpr int32_t kTrue = 1, kFalse = 0;

class PagePatternImageTest : public ChainTest {
 protected:
  // Finishes the page and paints its display list (patterns by their cells,
  // images by a marker).
  TestBitmap finish() {
    PM_PageDescriptor* descriptor = nullptr;
    EXPECT_EQ(PM_PageManager_FinishPage(own->context.pageManager, &descriptor), 0);
    if (descriptor == nullptr) return {};
    DLTestReader reader;
    EXPECT_TRUE(reader.Read(descriptor, kDLBytes)) << reader.error();
    return reader.Paint(0xFFFFFF);
  }
};

TEST_F(PagePatternImageTest, HatchesFromFarNegativeOriginsFillTheirRectangles) {
  ASSERT_TRUE(open(0, 200, 100));
  ASSERT_EQ(IMG_Job_SetDrawMode(own, 2), 0);  // fill
  const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  const IMG_IntPoint far = {-1003, -77};
  // Host hatch 2 (horizontal line in row 3), opaque, polarity FALSE: lines red.
  ASSERT_EQ(IMG_Job_SetHatchPattern(own, &far, 2, 4, 4, kFalse, red, blue, 2, 2), 0);
  ASSERT_EQ(IMG_Job_DrawRectangle(own, 0, 0, 64, 40, 1), 0);
  const TestBitmap got = finish();
  ASSERT_EQ(got.width, 200);
  // The cell's rows repeat every 8 lines from the origin's row -77.
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const bool line = ((y + 77) % 8 + 8) % 8 == 3;
      ASSERT_EQ(got.at(x, y), line ? 0xFF0000u : 0x0000FFu) << x << "," << y;
    }
  EXPECT_EQ(got.at(100, 10), 0xFFFFFFu);
}

TEST_F(PagePatternImageTest, CellsThatRoundToNothingAreRefusedAtTheSetCall) {
  ASSERT_TRUE(open(0, 200, 100));
  ASSERT_EQ(IMG_Job_SetDrawMode(own, 2), 0);  // fill
  const uint8_t black[3] = {0, 0, 0};
  const uint8_t bit[1] = {0x80};
  const IMG_IntPoint start = {0, 0};
  // More than twice the output resolution: a one-pixel mask cell rounds to 0.
  ASSERT_EQ(IMG_Job_SetPatternResolution(own, 1300), 0);
  EXPECT_EQ(IMG_Job_SetMaskPattern(own, &start, 2, 4, 4, kTrue, black, black, 2, 1, 1, bit), -1);
  // The next fill falls back to the default black brush.
  EXPECT_EQ(IMG_Job_DrawRectangle(own, 0, 0, 10, 10, 1), 0);
  const TestBitmap got = finish();
  EXPECT_EQ(got.at(5, 5), 0x000000u);
}

TEST_F(PagePatternImageTest, ImagesMasksAndGlyphsReachTheDisplayList) {
  ASSERT_TRUE(open(0, 200, 100));
  std::vector<uint8_t> rgb(4 * 3 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13);
  const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  const uint8_t bits[4] = {0xF0, 0x0F, 0xAA, 0x55};
  // Direct colour, 4 x 3 at one device pixel per source pixel.
  EXPECT_EQ(IMG_Job_DrawImage(own, 10, 10, 1, 0, 0, 1, 0, 0, 4, 3, kFalse, kFalse, 0, kTrue, 4, 8,
                              0, 0, nullptr, 1, 8, 1, int32_t(rgb.size()), nullptr, rgb.data(),
                              nullptr),
            0);
  // A 1-bit palette image and a mask, both 8 x 4.
  EXPECT_EQ(IMG_Job_DrawImage(own, 30, 10, 1, 0, 0, 1, 0, 0, 8, 4, kFalse, kFalse, 0, kTrue, 11, 1,
                              2, 6, palette, 1, 1, 1, 4, nullptr, bits, nullptr),
            0);
  // The host's polarity FALSE: set bits paint.
  EXPECT_EQ(IMG_Job_DrawImageMask(own, 50, 10, 1, 0, 0, 1, 0, 0, 8, 4, kFalse, 4, bits), 0);
  std::vector<uint8_t> glyph(18 + 4, 0);
  const uint16_t height = 4, width = 8;
  std::memcpy(&glyph[12], &height, 2);
  std::memcpy(&glyph[14], &width, 2);
  glyph[16] = 1;
  std::memcpy(&glyph[18], bits, 4);
  const IMG_IntPoint at = {70, 10};
  EXPECT_EQ(IMG_Job_DrawFont(own, &at, glyph.data()), 0);
  const TestBitmap got = finish();
  // Images paint a marker; mask and glyph paint the default black.
  EXPECT_EQ(got.at(10, 10) >> 24, 0xFFu);
  EXPECT_EQ(got.at(30, 10) >> 24, 0xFFu);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool set = ((bits[y] >> (7 - x)) & 1) != 0;
      EXPECT_EQ(got.at(50 + x, 10 + y), set ? 0x000000u : 0xFFFFFFu) << "mask " << x << "," << y;
      EXPECT_EQ(got.at(70 + x, 10 + y), set ? 0x000000u : 0xFFFFFFu) << "glyph " << x << "," << y;
    }
}

}  // namespace
