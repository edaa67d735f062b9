// The glyph paths over the system's font services, against FreeType called
// directly on the same face with the same hinting: the outline path (the
// engine's own rasteriser) within a pixel of FreeType's rendering, the bitmap
// glyph and bitmap text paths equal to it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "GlyphPathFixture.h"
#include "platform/PK_Gdi.h"
#include "support/FreeTypeMono.h"

namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The character size is kEm*64 in 26.6 units at 72 dpi, which makes an em kEm pixels.
constexpr int kEm = 60;

// FreeType's monochrome rendering of a character at kEm pixels, turned by the
// 16.16 matrix, placed with its origin at (originX, originY) on a page.
TestBitmap freeTypeGlyph(unsigned code, FT_Int32 target, const FT_Matrix& matrix, int originX,
                         int originY, int width, int height) {
  TestBitmap page(width, height, 0);
  FT_Library library;
  FT_Face face;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  EXPECT_EQ(FT_New_Face(library, kSans, 0, &face), 0);
  FT_Set_Char_Size(face, 0, kEm * 64, 72, 72);
  FreeTypeMonoGlyph g = FreeTypeMono_Char(face, code, FT_LOAD_NO_BITMAP | target, &matrix);
  for (int32_t r = 0; r < g.height(); ++r)
    for (int32_t c = 0; c < g.width(); ++c) {
      // Row r of the FreeType glyph lands at originY - g.y1 + r, so rows run downwards from g.y1
      // above the origin. Ink is WHITE on a page of 0, and pixels off the page are dropped.
      int x = originX + g.x0 + c, y = originY - g.y1 + r;
      if (g.at(c, r) && x >= 0 && y >= 0 && x < width && y < height) page.at(x, y) = WHITE;
    }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return page;
}

struct Box {
  // The empty box keeps x1 at -1, which the callers' ASSERT_GE(expected.x1, 0) uses to catch a
  // reference with no ink.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

Box inkBox(const TestBitmap& b) {
  Box box;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y) != 0) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
      }
  return box;
}

int differing(const TestBitmap& a, const TestBitmap& b) {
  int n = 0;
  // The pixels are compared index by index, so both bitmaps must be the same size.
  for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

// Differing pixels with no 8-neighbour of the other colour in the reference:
// differences away from the reference's edges.
int offEdge(const TestBitmap& got, const TestBitmap& want) {
  int n = 0;
  // Border pixels are skipped so that every 8-neighbour exists.
  for (int y = 1; y + 1 < want.height; ++y)
    for (int x = 1; x + 1 < want.width; ++x) {
      if (got.at(x, y) == want.at(x, y)) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) edge |= want.at(x + dx, y + dy) != want.at(x, y);
      n += !edge;
    }
  return n;
}

FT_Matrix rotationMatrix(double degrees) {
  double t = degrees * M_PI / 180;
  // The glyph paths' matrix: (cos, -sin, sin, cos), truncated to 16.16.
  auto fixed = [](double v) { return static_cast<FT_Fixed>(static_cast<int32_t>(v * 65536)); };
  FT_Matrix m;
  m.xx = fixed(std::cos(t));
  m.yx = fixed(-std::sin(t));
  m.xy = fixed(std::sin(t));
  m.yy = fixed(std::cos(t));
  return m;
}

class GlyphPathFreeTypeTest : public GlyphPathFixture {
 protected:
  void SetUp() override {
    ClipFixture::SetUp();
    startFonts(PK_Gdi_System());
  }
  // A height of -kEm asks for a character height of kEm, the size freeTypeGlyph gives FreeType.
  void setFont(int32_t escapement) { GlyphPathFixture::setFont("DejaVu Sans", -kEm, 400, escapement); }
};

TEST_F(GlyphPathFreeTypeTest, OutlineGlyphsLieWithinAPixelOfFreeTypes) {
  for (int32_t angle : {0, 300, 900}) {
    setFont(angle);
    ASSERT_EQ(font_.outlinePath, 1);
    double q[6];
    FNT_GlyphPath_Rotation(font_.totalAngle, q);
    for (unsigned code : {0x52u, 0x67u, 0x26u}) {  // R g &
      ReadPage page = drawn(
          [&] { return FNT_GlyphPath_DrawOutlineGlyph(&path_, static_cast<uint16_t>(code), q, 1, 80.4, 70.6); });
      TestBitmap want = freeTypeGlyph(code, FT_LOAD_DEFAULT, rotationMatrix(font_.totalAngle), 80,
                                      70, PAGE_WIDTH, PAGE_HEIGHT);
      Box got = inkBox(page.bitmap), expected = inkBox(want);
      ASSERT_GE(expected.x1, 0);
      EXPECT_NEAR(got.x0, expected.x0, 1) << code << " at " << angle;
      EXPECT_NEAR(got.y0, expected.y0, 1) << code << " at " << angle;
      EXPECT_NEAR(got.x1, expected.x1, 1) << code << " at " << angle;
      EXPECT_NEAR(got.y1, expected.y1, 1) << code << " at " << angle;
      int area = (expected.x1 - expected.x0 + 1) * (expected.y1 - expected.y0 + 1);
      EXPECT_LE(differing(page.bitmap, want), area / 50) << code << " at " << angle;
      EXPECT_EQ(offEdge(page.bitmap, want), 0) << code << " at " << angle;
    }
  }
}

TEST_F(GlyphPathFreeTypeTest, BitmapGlyphsAreFreeTypesMonochromeGlyphs) {
  for (int32_t angle : {0, 300}) {
    setFont(angle);
    double q[6];
    FNT_GlyphPath_Rotation(font_.totalAngle, q);
    for (unsigned code : {0x52u, 0x67u}) {
      ReadPage page = drawn(
          [&] { return FNT_GlyphPath_DrawBitmapGlyph(&path_, static_cast<uint16_t>(code), q, 1, 60.9, 80.2); });
      TestBitmap want = freeTypeGlyph(code, FT_LOAD_TARGET_MONO, rotationMatrix(font_.totalAngle),
                                      60, 80, PAGE_WIDTH, PAGE_HEIGHT);
      EXPECT_EQ(page.bitmap.Differences(want), "") << code << " at " << angle;
    }
  }
}

TEST_F(GlyphPathFreeTypeTest, BitmapTextIsFreeTypesGlyphBelowTheCellTop) {
  setFont(0);
  PK_TextMetric tm{};
  ASSERT_EQ(font_.gdi->GetTextMetrics(font_.memoryContext, &tm), 1);
  const uint8_t bytes[2] = {'R', 0};
  // The text's y position is the top of the character cell, so the reference's baseline is placed
  // the font's ascent lower, at 20 + tm.ascent.
  ReadPage page = drawn([&] { return FNT_GlyphPath_DrawBitmapText(&path_, bytes, 1, 30.5, 20.5); });
  FT_Matrix identity{0x10000, 0, 0, 0x10000};
  TestBitmap want = freeTypeGlyph('R', FT_LOAD_TARGET_MONO, identity, 30, 20 + tm.ascent,
                                  PAGE_WIDTH, PAGE_HEIGHT);
  EXPECT_EQ(page.bitmap.Differences(want), "");
}

}  // namespace
