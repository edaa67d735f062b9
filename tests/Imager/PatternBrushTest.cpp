// Hatch, mask and raster brushes: device cells against the hatch table and
// plain models of the mapping, origins, refused cells, and the pattern the
// interface and the raster store receive on a real page.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Imager/ImagerPageFixture.h"
#include "Imager/src/IMG_Brush.h"

namespace {

// Fixture for the brush tests. It builds pattern records and checks the pattern that reaches the
// page's interface, using the `own`, `context`, `pmi` and `startPage` members of the page fixture.
class PatternBrushTest : public ImagerPageTest {
 protected:
  // Foreground is colour space 0 with bytes 0x10, 0x20, 0x30. Background is colour space 1 with
  // the single byte 0x40, which the tests expect as 0xBF (255 - 0x40) in every component.
  // `patternId` is always 7 unless the caller overwrites it.
  IMG_HatchPatternRecord hatchRecord(int32_t style, int32_t polarity, float x = 0,
                                     float y = 0) const {
    IMG_HatchPatternRecord r{};
    r.startX = x;
    r.startY = y;
    r.foregroundColorSpace = 0;
    r.backgroundColorSpace = 1;
    r.foregroundColor[0] = 0x10, r.foregroundColor[1] = 0x20, r.foregroundColor[2] = 0x30;
    r.backgroundColor[0] = 0x40;
    r.transparency = 1;
    r.polarity = polarity;
    r.hatch = style;
    r.patternId = 7;
    return r;
  }
  // Realizes and selects, then opens an attribute with the pattern, which the
  // raster store must accept.
  void expectStored(IMG_Brush* brush) {
    // An ASSERT failure here only returns from this helper, so the caller's later checks on
    // `pmi->pattern` still run.
    ASSERT_EQ(brush->select(brush, pmi), 0);
    EXPECT_EQ(pmi->operations.StartAttribute(pmi, 1), 0);
    EXPECT_EQ(pmi->operations.EndAttribute(pmi), 0);
  }
};

// Unit scale with no offset, so a hatch cell realizes at 8 x 8 device pixels.
const IMG_Matrix kIdentity = {1, 0, 0, 1, 0, 0};

TEST_F(PatternBrushTest, HatchStylesAndPolarity) {
  ASSERT_NE(own, nullptr);
  // Covers styles 0 to 6, both polarities and two scales: 28 brushes in all. Style 7 is checked
  // for refusal after the loop.
  for (int32_t style = 0; style < 7; ++style)
    for (int32_t polarity : {1, 0})
      for (float scale : {1.0f, 2.0f}) {
        IMG_HatchPatternRecord record = hatchRecord(style, polarity);
        IMG_HatchBrush* brush = IMG_HatchBrush_Create(context, &record);
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(brush->head.kind, IMG_BRUSH_HATCH);
        const IMG_Matrix m = {scale, 0, 0, scale, 0, 0};
        ASSERT_EQ(brush->head.realize(&brush->head, &m), 0);
        // One byte per device pixel, so row bytes equal the width. At scale 2, n is 16 and
        // `dataSize` is 256.
        const int32_t n = int32_t(8 * scale);
        ASSERT_EQ(brush->cell.width, n);
        ASSERT_EQ(brush->cell.height, n);
        EXPECT_EQ(brush->cell.bytesPerRow, n);
        EXPECT_EQ(brush->cell.dataSize, uint32_t(n * n));
        EXPECT_EQ(brush->cell.ownsData, 1);
        // The brush's pattern polarity is 1 for both record polarities. The record's polarity is
        // folded into the cell bytes instead.
        EXPECT_EQ(brush->pattern.polarity, 1u);
        for (int32_t y = 0; y < n; ++y)
          for (int32_t x = 0; x < n; ++x) {
            // Nearest-pixel model of the mapping: at scale 2, device pixel (5, 3) reads table cell
            // (2, 1).
            const int tx = int(x / scale), ty = int(y / scale);
            // Each table row is one byte with bit 7 as column 0, and a clear bit marks a line
            // pixel.
            const bool line = ((IMG_HATCH_TABLE[style][ty] >> (7 - tx)) & 1) == 0;
            // Polarity 1 (the host's FALSE): line pixels select the foreground.
            const uint8_t want = (line == (polarity == 1)) ? 0xFF : 0x00;
            ASSERT_EQ(brush->cell.data[y * n + x], want)
                << "style " << style << " polarity " << polarity << " at " << x << "," << y;
          }
        // Colours: mode 0 kept, mode 1 turns the grey byte into 255 - it.
        EXPECT_EQ(brush->pattern.foreground[0], 0x10);
        EXPECT_EQ(brush->pattern.foreground[2], 0x30);
        // The grey background byte is spread to every component, so index 2 is 0xBF as well,
        // though the record left it zero.
        EXPECT_EQ(brush->pattern.background[0], 0xBF);
        EXPECT_EQ(brush->pattern.background[2], 0xBF);
        brush->head.destroy(&brush->head);
      }
  // Style 7 is one past the styles the loop covers, and Create refuses it with null.
  IMG_HatchPatternRecord bad = hatchRecord(7, 1);
  EXPECT_EQ(IMG_HatchBrush_Create(context, &bad), nullptr);
}

TEST_F(PatternBrushTest, OriginsAreReducedIntoTheCell) {
  ASSERT_NE(own, nullptr);
  // A started page is needed because `expectStored` hands the pattern to the raster store through
  // `pmi`.
  ASSERT_EQ(startPage(400, 300), 0);
  struct Case {
    float x, y;
    int32_t wantX, wantY;
  };
  // With an 8-pixel cell: -3 gains one cell and gives 5. -100 and -20 both become 4. -16 and -8
  // become 0. 40000 is a multiple of 8 and becomes 0, while 12 is kept as given.
  const Case cases[] = {
      {-3, 5, 5, 5},         // raised by one cell
      {-100, -20, 4, 4},     // far out: still inside the cell
      {-16, -8, 0, 0},       // exactly on a cell boundary
      {40000, 12, 0, 12},    // beyond the 16-bit origin
  };
  for (const Case& c : cases) {
    IMG_HatchPatternRecord record = hatchRecord(5, 1, c.x, c.y);
    // Ids start at 0x10000, above 16 bits, and differ per case by the case's index.
    record.patternId = static_cast<uint32_t>(0x10000 + (&c - cases));  // ids are 32-bit
    IMG_HatchBrush* brush = IMG_HatchBrush_Create(context, &record);
    ASSERT_NE(brush, nullptr);
    ASSERT_EQ(brush->head.realize(&brush->head, &kIdentity), 0);
    // Realize already yields non-negative origins before the store sees them.
    EXPECT_GE(brush->pattern.originX, 0.0f);
    EXPECT_GE(brush->pattern.originY, 0.0f);
    expectStored(&brush->head);
    EXPECT_EQ(pmi->pattern->originX, c.wantX) << c.x;
    EXPECT_EQ(pmi->pattern->originY, c.wantY) << c.y;
    EXPECT_EQ(pmi->pattern->id, record.patternId);
    EXPECT_EQ(pmi->pattern->kind, 1u);  // flag set: two colours
    // Packed red, green, blue from the top byte down with a zero low byte: 0x10, 0x20, 0x30 gives
    // 0x10203000.
    EXPECT_EQ(pmi->pattern->colourA, 0x10203000u);
    EXPECT_EQ(pmi->pattern->colourB, 0xBFBFBF00u);
    brush->head.destroy(&brush->head);
  }
}

TEST_F(PatternBrushTest, CellsTheStoreWouldRefuseAreRefusedAtRealize) {
  ASSERT_NE(own, nullptr);
  struct Case {
    const char* what;
    IMG_Matrix m;
  };
  // sqrt(0.5) is about 0.7071, so the "rotated" matrix is a 45-degree turn, which is not
  // axis-aligned.
  const float c45 = std::sqrt(0.5f);
  // With an 8-pixel cell: 0.01 * 8 rounds to 0 pixels, 0.05 * 8 = 0.4 empties one axis, and 9000 *
  // 8 = 72000 exceeds 16 bits. The last three matrices are degenerate or non-finite. Each must
  // make realize return -1.
  const Case hatchCases[] = {
      {"rounds to nothing", {0.01f, 0, 0, 0.01f, 0, 0}},
      {"one axis empty", {1, 0, 0, 0.05f, 0, 0}},
      {"rotated", {c45, c45, -c45, c45, 0, 0}},
      {"wider than 16 bits", {9000, 0, 0, 1, 0, 0}},
      {"all zero", {0, 0, 0, 0, 0, 0}},
      {"infinite", {INFINITY, 0, 0, 1, 0, 0}},
      {"not a number", {NAN, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : hatchCases) {
    IMG_HatchPatternRecord record = hatchRecord(1, 1);
    IMG_HatchBrush* brush = IMG_HatchBrush_Create(context, &record);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->head.realize(&brush->head, &c.m), -1) << c.what;
    // After a refused realize the cell still points at the hatch table, so `destroy` has no device
    // data to free.
    EXPECT_EQ(brush->cell.ownsData, 0) << c.what;  // still the table
    brush->head.destroy(&brush->head);
  }
  // A raster cell of 16384 device pixels would need 65536 row bytes.
  std::vector<uint8_t> wide(16384 * 3, 0x55);
  IMG_RasterPatternRecord raster{};
  raster.width = 16384;
  raster.height = 1;
  raster.size = int32_t(wide.size());
  raster.colorSpace = 0;
  raster.order = 1;
  raster.depth = 8;
  IMG_RasterBrush* brush = IMG_RasterBrush_Create(context, &raster, wide.data());
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(brush->head.realize(&brush->head, &kIdentity), -1);
  brush->head.destroy(&brush->head);
  raster.width = 16383;
  brush = IMG_RasterBrush_Create(context, &raster, wide.data());
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(brush->head.realize(&brush->head, &kIdentity), 0);
  EXPECT_EQ(brush->cell.bytesPerRow, 65532);
  brush->head.destroy(&brush->head);
  // A solid brush realizes under any matrix.
  const uint8_t grey[3] = {0x40, 1, 2};
  IMG_SolidBrush* solid = IMG_SolidBrush_Create(context, 1, grey);
  ASSERT_NE(solid, nullptr);
  // `hatchCases[2]` is the 45-degree rotation the hatch brush refuses. The solid brush accepts it.
  EXPECT_EQ(solid->head.realize(&solid->head, &hatchCases[2].m), 0);
  EXPECT_EQ(solid->rgb[0], 0xBF);
  solid->head.destroy(&solid->head);
}

TEST_F(PatternBrushTest, MaskPatternAtTwiceThePatternResolution) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  // 10 pixels wide: 2 bytes per source row; at 2x the cell is 20 x 6.
  const uint8_t bits[6] = {0xA5, 0x80, 0x0F, 0x40, 0xFF, 0x00};
  for (int32_t polarity : {0, 1}) {
    IMG_MaskPatternRecord record{};
    record.width = 10;
    record.height = 3;
    record.byteCount = 6;
    record.foregroundColor[0] = 0xFF;
    record.backgroundColor[2] = 0xFF;
    record.transparency = 0;
    record.polarity = polarity;
    record.patternId = uint32_t(20 + polarity);
    IMG_MaskBrush* brush = IMG_MaskBrush_Create(context, &record, bits);
    ASSERT_NE(brush, nullptr);
    // Before realize the cell describes the source bits: ceil(10 / 8) = 2 bytes per row.
    EXPECT_EQ(brush->cell.bytesPerRow, 2);
    const IMG_Matrix twice = {2, 0, 0, 2, 0, 0};
    ASSERT_EQ(brush->head.realize(&brush->head, &twice), 0);
    ASSERT_EQ(brush->cell.width, 20);
    ASSERT_EQ(brush->cell.height, 6);
    EXPECT_EQ(brush->cell.bytesPerRow, 20);
    EXPECT_EQ(brush->cell.dataSize, 120u);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        // Device (x, y) reads source (x / 2, y / 2), most significant bit first. For example, x =
        // 3, y = 0 reads bit 6 of 0xA5, which is clear.
        const int32_t sx = x / 2, sy = y / 2;
        const bool set = ((bits[sy * 2 + sx / 8] >> (7 - sx % 8)) & 1) != 0;
        // Polarity 1 turns set bits into 0x00 and clear bits into 0xFF, and polarity 0 swaps the
        // two.
        const uint8_t want = (set == (polarity == 1)) ? 0x00 : 0xFF;
        ASSERT_EQ(brush->cell.data[y * 20 + x], want) << x << "," << y;
      }
    expectStored(&brush->head);
    EXPECT_EQ(pmi->pattern->kind, 0u);  // no flag: one colour through the mask
    EXPECT_EQ(pmi->pattern->width, 20u);
    brush->head.destroy(&brush->head);
  }
}

TEST_F(PatternBrushTest, RasterPatternsBecomeFourBytePixels) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  // Grey (one byte per pixel), and colour stored as three planes per row,
  // realized under a half turn: device pixel (x, y) is source (2 - x, 1 - y).
  const uint8_t grey[6] = {0, 10, 20, 30, 40, 250};
  const uint8_t planes[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9,  // row 0: red, green, blue planes
                              11, 12, 13, 14, 15, 16, 17, 18, 19};
  for (int32_t kind : {1, 0}) {
    IMG_RasterPatternRecord record{};
    record.startX = 2;
    record.startY = 1;
    record.width = 3;
    record.height = 2;
    // Grey is 3 x 2 = 6 bytes. Planar colour is 3 planes x 3 pixels x 2 rows = 18 bytes.
    record.size = kind == 1 ? 6 : 18;
    record.colorSpace = kind;
    record.order = 0;
    record.depth = 8;
    record.patternId = uint16_t(30 + kind);
    IMG_RasterBrush* brush =
        IMG_RasterBrush_Create(context, &record, kind == 1 ? grey : planes);
    ASSERT_NE(brush, nullptr);
    // Before realize the row bytes are the source's: 3 for grey, 9 for one planar row.
    EXPECT_EQ(brush->cell.bytesPerRow, kind == 1 ? 3 : 9);
    const IMG_Matrix half = {-1, 0, 0, -1, 0, 0};
    ASSERT_EQ(brush->head.realize(&brush->head, &half), 0);
    // After realize both sources share one form: colour kind 0, order 1, and four bytes per pixel
    // (3 x 4 = 12 row bytes, 24 in all).
    EXPECT_EQ(brush->colourKind, 0u);
    EXPECT_EQ(brush->order, 1u);
    ASSERT_EQ(brush->cell.width, 3);
    ASSERT_EQ(brush->cell.height, 2);
    EXPECT_EQ(brush->cell.bytesPerRow, 12);
    EXPECT_EQ(brush->cell.dataSize, 24u);
    // Corners (2, 1) and (5, 3) map to (-5, -3) .. (-2, -1): origin (1, 1).
    EXPECT_EQ(brush->originX, 1.0f);
    EXPECT_EQ(brush->originY, 1.0f);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        const int32_t sx = 2 - x, sy = 1 - y;
        const uint8_t* px = brush->cell.data + y * 12 + x * 4;
        for (int32_t k = 0; k < 3; ++k) {
          const uint8_t want =
              kind == 1 ? uint8_t(255 - grey[sy * 3 + sx]) : planes[sy * 9 + k * 3 + sx];
          EXPECT_EQ(px[k], want) << kind << " " << x << "," << y << " component " << k;
        }
      }
    expectStored(&brush->head);
    // Kind 2 marks a raster pattern, against 1 for the two-colour hatch and 0 for the mask.
    EXPECT_EQ(pmi->pattern->kind, 2u);
    brush->head.destroy(&brush->head);
  }
}

}  // namespace
