// Image mask, glyph and image shapes through the real page-manager interface
// and page manager: the records the interface receives (recorded on the way
// through), and images of every orientation and pixel form read back from the
// display list and the raster store against a geometric model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Imager/ShapeRecorderFixture.h"
#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_DLRasterManager.h"
#include "PageManager/src/PM_Generator.h"

namespace {

// Adds a helper for image-mask records to the recorder fixture. The shapes are drawn through
// startPage, draw and the log that the base supplies.
class BitmapShapeTest : public ShapeRecorderTest {
 protected:
  // Builds a mask record at (10, 20) with polarity 1 and widening on. dataSize counts whole bytes
  // per row: 100 × 50 gives 13 × 50 = 650, the size of the random bit buffers used below.
  static IMG_ImageMaskParameter maskRecord(uint16_t w, uint16_t h, float a, float d) {
    IMG_ImageMaskParameter r{};
    r.x = 10;
    r.y = 20;
    r.a = a;
    r.d = d;
    r.width = w;
    r.height = h;
    r.dataSize = int32_t((w + 7) / 8 * h);
    r.polarity = 1;
    r.flag = 1;  // widen thin
    return r;
  }
};

// Gives reproducible bytes for each seed: one byte from each mt19937 output, in order.
std::vector<uint8_t> randomBits(size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) b = uint8_t(rng());
  return out;
}

// Reads pixel (x, y) of MSB-first bit rows that are stride bytes apart. For x = 10, the bit is in
// byte 1 at shift 5.
bool bitAt(const std::vector<uint8_t>& rows, int32_t stride, int32_t x, int32_t y) {
  return ((rows[size_t(y) * stride + x / 8] >> (7 - x % 8)) & 1) != 0;
}

// The expected sizes show that a reduction stores the mask at the device size (a = 2.5 turns 100
// columns into 40), while an enlargement keeps the source size and sends the device size
// separately (100 columns onto 200). scaledMasks is the number of scaled-mask records expected: 0
// when the thin mask is not widened.
TEST_F(BitmapShapeTest, ImageMaskPlacementsAndReductions) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  const std::vector<uint8_t> bits = randomBits(13 * 50, 4);
  struct Case {
    const char* what;
    float x, y, a, d;
    int32_t sourceW, sourceH, deviceW, deviceH, deviceX, deviceY;
    uint8_t widen;
    int32_t scaledMasks;
  };
  // The record's a and d are mask pixels per user unit.
  const Case cases[] = {
      {"reduced to 40 x 50", 10, 20, 2.5f, 1, 40, 50, 40, 50, 10, 20, 1, 1},
      {"enlarged to 200 x 100", 10, 20, 0.5f, 0.5f, 100, 50, 200, 100, 10, 20, 1, 1},
      {"half turn at twice the size", 210, 120, -0.5f, -0.5f, 100, 50, 200, 100, 10, 20, 1, 1},
      {"thinner than a pixel, widened", 10, 20, 1000, 1, 1, 50, 1, 50, 10, 20, 1, 1},
      {"thinner than a pixel, not widened", 10, 20, 1000, 1, 0, 0, 0, 0, 0, 0, 0, 0},
      // Corners left of and above the page are rounded once, like any other.
      // (-2, -3) to (98, 47): columns -1 to 97, rows -2 to 46.
      {"at a negative whole corner", -2, -3, 1, 1, 99, 49, 99, 49, -1, -2, 1, 1},
      // (-2.5, -0.75) to (197.5, 99.25): columns -2 to 197, rows 0 to 98.
      {"at a negative fractional corner", -2.5f, -0.75f, 0.5f, 0.5f, 100, 50, 200, 99, -2, 0, 1,
       1},
      // (-10, -7.5) to (40, 17.5): columns -9 to 39, rows -7 to 17.
      {"reduced at a negative corner", -10, -7.5f, 2, 2, 49, 25, 49, 25, -9, -7, 1, 1},
  };
  for (const Case& c : cases) {
    // The log is cleared for each case, so index 0 is always the record of this case's draw.
    log.scaledMasks.clear();
    IMG_ImageMaskParameter record = maskRecord(100, 50, c.a, c.d);
    record.x = c.x;
    record.y = c.y;
    record.flag = c.widen;
    // Drawing an empty (unwidened) mask still returns 0. That case is told apart only by its
    // missing record.
    ASSERT_EQ(draw(&IMG_ImageMaskShape_Create(context, &record, bits.data())->head), 0) << c.what;
    ASSERT_EQ(int32_t(log.scaledMasks.size()), c.scaledMasks) << c.what;
    if (c.scaledMasks == 0) continue;
    const IMG_PMIScaledMask& m = log.scaledMasks[0];
    EXPECT_EQ(m.sourceWidth, c.sourceW) << c.what;
    EXPECT_EQ(m.sourceHeight, c.sourceH) << c.what;
    EXPECT_EQ(m.destinationWidth, c.deviceW) << c.what;
    EXPECT_EQ(m.destinationHeight, c.deviceH) << c.what;
    EXPECT_EQ(m.x, c.deviceX) << c.what;
    EXPECT_EQ(m.y, c.deviceY) << c.what;
    EXPECT_EQ(m.polarity, 1) << c.what;
  }
  // The widened column sits at the middle and is exempt from the flip shift.
  IMG_ImageMaskParameter record = maskRecord(100, 50, 1000, 1);
  IMG_ImageMaskShape* shape = IMG_ImageMaskShape_Create(context, &record, bits.data());
  ASSERT_NE(shape, nullptr);
  // The tag filter is reset for the new object before the direct draw, as a draw of the shape
  // needs it.
  IMG_TagFilter2Bit_ResetForObject(tagFilter);
  ASSERT_EQ(shape->head.draw(&shape->head, pmi, tagFilter, &kIdentity), 0);
  EXPECT_EQ(shape->shiftX, 0);
  EXPECT_EQ(shape->shiftY, 1);
  EXPECT_EQ(shape->deviceWidth, 1);
  shape->head.destroy(&shape->head);
}

// Each bit of the recorded scaled mask is checked against a model. The cases are a horizontal
// reduction, a mirrored enlargement in both axes, a quarter turn with polarity 0, and a vertical
// flip at half height.
TEST_F(BitmapShapeTest, ReducedAndTurnedMasksCarryTheRightBits) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  const std::vector<uint8_t> bits = randomBits(13 * 50, 4);
  struct Case {
    float a, b, c, d;
    int32_t polarity;
  };
  const Case cases[] = {{2.5f, 0, 0, 1, 1}, {-0.5f, 0, 0, -0.5f, 1}, {0, 1, -1, 0, 0},
                        {1, 0, 0, -2, 0}};
  for (const Case& c : cases) {
    log.scaledMaskData.clear();
    log.scaledMasks.clear();
    IMG_ImageMaskParameter record = maskRecord(100, 50, c.a, c.d);
    record.x = 300;  // every placement stays at positive device positions
    record.y = 200;
    record.b = c.b;
    record.c = c.c;
    record.polarity = c.polarity;
    ASSERT_EQ(draw(&IMG_ImageMaskShape_Create(context, &record, bits.data())->head), 0);
    ASSERT_EQ(log.scaledMasks.size(), 1u);
    const IMG_PMIScaledMask& m = log.scaledMasks[0];
    const std::vector<uint8_t>& got = log.scaledMaskData[0];
    const int32_t stride = (m.sourceWidth + 7) / 8;
    // Device pixels per mask pixel along each device axis.
    const IMG_Matrix device = IMG_BitmapShape_ReciprocalMatrix(c.a, c.b, c.c, c.d);
    for (int32_t i = 0; i < m.sourceHeight; ++i)
      for (int32_t j = 0; j < m.sourceWidth; ++j) {
        // Model: invert the device matrix on whole source offsets from the
        // corner the mapping starts at.
        int32_t sx, sy;
        // A quarter-turned mapping has device.a == 0. The device x extent then comes from c and
        // the y extent from b, so the source axes swap.
        const bool turned = device.a == 0;
        const float ex = turned ? device.c : device.a, ey = turned ? device.b : device.d;
        // A stored column steps over 1 / |scale| source pixels only when the device scale is below
        // 1. An enlargement steps by one, because it keeps the source resolution. With a = 2.5,
        // the device scale is 0.4, so stored column 3 reads source column trunc(7.5) = 7.
        const float stepX = std::fabs(ex) < 1 ? 1.0f / std::fabs(ex) : 1.0f;
        const float stepY = std::fabs(ey) < 1 ? 1.0f / std::fabs(ey) : 1.0f;
        const auto u = int32_t(std::trunc(double(j) * stepX));
        const auto v = int32_t(std::trunc(double(i) * stepY));
        if (!turned) {
          // A negative scale reads the source from its far edge. The source is 100 × 50, so the
          // last indices are 99 and 49.
          sx = ex > 0 ? u : 99 - u;
          sy = ey > 0 ? v : 49 - v;
        } else {
          sy = ex > 0 ? u : 49 - u;
          sx = ey > 0 ? v : 99 - v;
        }
        // A source pixel is ink when its bit is set under polarity 1 and clear under polarity 0.
        // The stored bit must be set exactly where the source pixel is ink.
        const bool ink = bitAt(bits, 13, sx, sy) == (c.polarity == 1);
        ASSERT_EQ(bitAt(got, stride, j, i), ink) << c.a << "," << c.b << " at " << j << "," << i;
      }
  }
}

// log.starts == log.ends checks that each object started on the interface was also ended, after a
// failure as after success.
TEST_F(BitmapShapeTest, MaskFailuresCloseTheObject) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  const std::vector<uint8_t> bits = randomBits(13 * 50, 5);
  // A rotated ctm draws nothing and is no failure.
  const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
  IMG_ImageMaskParameter record = maskRecord(100, 50, 1, 1);
  // A 30-degree rotation (0.5235988 rad) is not a scale, flip or quarter turn. The mask is dropped
  // without a record and without failing.
  const IMG_Matrix rotated = {c30, s30, -s30, c30, 0, 0};
  EXPECT_EQ(draw(&IMG_ImageMaskShape_Create(context, &record, bits.data())->head, rotated), 0);
  EXPECT_TRUE(log.scaledMasks.empty());
  EXPECT_EQ(log.starts, log.ends);
  // Without widening an empty axis draws nothing.
  record = maskRecord(100, 50, 1000, 1);
  record.flag = 0;
  EXPECT_EQ(draw(&IMG_ImageMaskShape_Create(context, &record, bits.data())->head), 0);
  EXPECT_TRUE(log.scaledMasks.empty());
  // The display-list generator refuses alpha masks: a failure, object closed.
  record = maskRecord(100, 50, 4, 4);
  record.smoothingFlagA = 1;
  // The alpha-mask record still reaches the interface, and the -1 comes from the generator
  // refusing it.
  EXPECT_EQ(draw(&IMG_ImageMaskShape_Create(context, &record, bits.data())->head), -1);
  EXPECT_EQ(log.alphaMasks.size(), 1u);
  EXPECT_EQ(log.starts, log.ends);
  // An alpha mask that lands on a larger rectangle is drawn as a scaled mask.
  record = maskRecord(100, 50, 0.5f, 0.5f);
  record.smoothingFlagA = 1;
  // At half scale the same alpha mask covers more device pixels than source pixels. It goes out as
  // a scaled mask, so no second alpha record is added.
  EXPECT_EQ(draw(&IMG_ImageMaskShape_Create(context, &record, bits.data())->head), 0);
  EXPECT_EQ(log.alphaMasks.size(), 1u);
  EXPECT_EQ(log.scaledMasks.size(), 1u);
  EXPECT_EQ(log.starts, log.ends);
  // Without mask bits the shape is not created.
  EXPECT_EQ(IMG_ImageMaskShape_Create(context, &record, nullptr), nullptr);
}

// With fakeAlpha the recorder accepts alpha masks. Each 4 × 4 box of the 100 × 100 mask becomes
// one byte of a 25 × 25 mask, worth 255 × ink / 16: a box with 8 set bits gives 127.
TEST_F(BitmapShapeTest, AlphaMaskBytesAreInkShares) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  log.fakeAlpha = true;
  const std::vector<uint8_t> bits = randomBits(13 * 100, 6);
  IMG_ImageMaskParameter record = maskRecord(100, 100, 4, 4);
  record.smoothingFlagA = 1;
  ASSERT_EQ(draw(&IMG_ImageMaskShape_Create(context, &record, bits.data())->head), 0);
  ASSERT_EQ(log.alphaMasks.size(), 1u);
  const IMG_PMIAlphaMask& a = log.alphaMasks[0];
  EXPECT_EQ(a.width, 25);
  EXPECT_EQ(a.height, 25);
  EXPECT_EQ(a.sourceWidth, 25);
  EXPECT_EQ(a.sourceHeight, 25);
  EXPECT_EQ(log.alphaEnds, 1);
  for (int v = 0; v < 25; ++v)
    for (int u = 0; u < 25; ++u) {
      int ink = 0;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ink += bitAt(bits, 13, 4 * u + x, 4 * v + y) ? 1 : 0;
      ASSERT_EQ(log.alphaBuffer[size_t(v) * 25 + u], 255 * ink / 16) << u << "," << v;
    }
}

TEST_F(BitmapShapeTest, GlyphsAreDrawnAsWholeBytes) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  // The glyph layout as the test builds it: an x offset float at byte 4, a y offset float at byte
  // 8, height at 12, width at 14, bytes per row at 16, and the bits from byte 18. The 24 data
  // bytes are 2 bytes × 12 rows.
  std::vector<uint8_t> glyph(18 + 24, 0);
  const float ox = 1.25f, oy = -3.5f;
  std::memcpy(&glyph[4], &ox, 4);
  std::memcpy(&glyph[8], &oy, 4);
  const uint16_t height = 12, width = 10;
  std::memcpy(&glyph[12], &height, 2);
  std::memcpy(&glyph[14], &width, 2);
  glyph[16] = 2;
  for (size_t i = 18; i < glyph.size(); ++i) glyph[i] = uint8_t(i * 37);
  const IMG_FloatPoint position = {100, 200};
  ASSERT_EQ(draw(&IMG_GlyphShape_Create(context, &position, glyph.data())->head), 0);
  ASSERT_EQ(log.masks.size(), 1u);
  // (100, 200) plus (1.25, -3.5) is (101.25, 196.5), which is recorded as (101, 197). The width is
  // 16, two whole bytes of bits, although the glyph is 10 wide.
  EXPECT_EQ(log.masks[0].x, 101);
  EXPECT_EQ(log.masks[0].y, 197);
  EXPECT_EQ(log.masks[0].width, 16);
  EXPECT_EQ(log.masks[0].height, 12);
  EXPECT_EQ(log.masks[0].dataSize, 24);
  // The record points into the glyph's own bytes.
  EXPECT_EQ(log.masks[0].data, glyph.data() + 18);
  EXPECT_EQ(log.masks[0].polarity, 1);
  // Bytes per row above 255 come from width / 8.
  const uint16_t wide = 2100;
  std::memcpy(&glyph[14], &wide, 2);
  glyph[16] = 7;
  IMG_GlyphShape* shape = IMG_GlyphShape_Create(context, &position, glyph.data());
  ASSERT_NE(shape, nullptr);
  // 263 is (2100 + 7) / 8 bytes for 2100 bits. The one-byte field holds 7, its low part, and the
  // width supplies the 256 above it.
  EXPECT_EQ(shape->bytesPerRow, 7 + 256);
  shape->head.destroy(&shape->head);
  // A refused mask is a failure; a rotated ctm draws nothing. Both close the object.
  std::memcpy(&glyph[14], &width, 2);
  glyph[16] = 2;
  // The recorder returns this result from its mask call, so the glyph draw fails.
  log.drawMaskResult = -1;
  EXPECT_EQ(draw(&IMG_GlyphShape_Create(context, &position, glyph.data())->head), -1);
  log.drawMaskResult = 0;
  const IMG_Matrix skew = {1, 0.5f, 0, 1, 0, 0};
  EXPECT_EQ(draw(&IMG_GlyphShape_Create(context, &position, glyph.data())->head, skew), 0);
  // The refused glyph was recorded before it failed. The skewed one adds no record.
  EXPECT_EQ(log.masks.size(), 2u);
  EXPECT_EQ(log.starts, log.ends);
}

// ---------------------------------------------------------------------------
// Images

TEST_F(BitmapShapeTest, IntermediateSizesAndPixelTypes) {
  // A "scale" is device pixels per source pixel, and the record takes its reciprocal. Reductions
  // store the device size (0.5 gives 50 × 50), while enlargements keep the source size. ratioX
  // scales the device columns, capped at the source width: 150 × 0.5 = 75, but 300 × 0.5 = 150 is
  // capped to 100. 100 × 0.008 is below one column, yet one is kept.
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(1000, 1000), 0);
  struct Case {
    const char* what;
    uint16_t w, h;
    float scaleX, scaleY;  // device pixels per source pixel
    float ratioX;
    int32_t model;
    uint32_t wantW, wantH, wantType;
  };
  const Case cases[] = {
      {"grey reduced to 50", 100, 100, 0.5f, 0.5f, 1, 1, 50, 50, PM_PIXEL_INDEXED8},
      {"grey enlarged 3x", 100, 100, 3, 3, 1, 1, 100, 100, PM_PIXEL_INDEXED8},
      {"ratio 0.5 on 150 columns", 100, 10, 1.5f, 1, 0.5f, 1, 75, 10, PM_PIXEL_INDEXED8},
      {"ratio 0.5 on 300 columns", 100, 10, 3, 1, 0.5f, 1, 100, 10, PM_PIXEL_INDEXED8},
      {"a tiny rectangle keeps one column", 100, 10, 0.008f, 1, 0.4f, 1, 1, 10, PM_PIXEL_RGB24},
      {"small grey 20 x 20", 20, 20, 1, 1, 1, 1, 20, 20, PM_PIXEL_RGB24},
      {"grey 23 x 23", 23, 23, 1, 1, 1, 1, 23, 23, PM_PIXEL_INDEXED8},
      {"colour", 30, 10, 1, 1, 1, 0, 30, 10, PM_PIXEL_RGB24},
  };
  for (const Case& c : cases) {
    log.images.clear();
    // Colour rows hold three bytes per pixel, and grey rows one.
    const uint16_t stride = uint16_t(c.model == 0 ? 3 * c.w : c.w);
    std::vector<uint8_t> pixels(size_t(stride) * c.h, 0x44);
    IMG_ImageParameter record =
        imageRecord(c.w, c.h, stride, c.model, 1, 8, 1 / c.scaleX, 0, 0, 1 / c.scaleY);
    record.ratioX = c.ratioX;
    IMG_ImageShape* shape =
        IMG_ImageShape_Create(context, &record, nullptr, nullptr, pixels.data(), nullptr);
    ASSERT_NE(shape, nullptr) << c.what;
    ASSERT_EQ(draw(&shape->head), 0) << c.what;
    ASSERT_EQ(log.images.size(), 1u) << c.what;
    EXPECT_EQ(log.images[0].sourceWidth, c.wantW) << c.what;
    EXPECT_EQ(log.images[0].sourceHeight, c.wantH) << c.what;
    EXPECT_EQ(log.images[0].pixelType, c.wantType) << c.what;
  }
}

TEST_F(BitmapShapeTest, PalettesRatiosAndMissingPixels) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  std::vector<uint8_t> pixels(16 * 16, 0xC8);  // value 200 everywhere
  const uint8_t three[9] = {0, 0, 0, 255, 255, 255, 9, 9, 9};
  // Too many entries for 1-bit pixels: creation fails.
  IMG_ImageParameter record = imageRecord(16, 16, 2, 2, 1, 1, 1, 0, 0, 1);
  record.paletteEntries = 3;
  record.paletteByteSize = 9;
  EXPECT_EQ(IMG_ImageShape_Create(context, &record, nullptr, three, pixels.data(), nullptr),
            nullptr);  // two colours at most for 1-bit
  record.paletteEntries = 2;
  record.paletteByteSize = 6;
  record = imageRecord(16, 16, 16, 1, 1, 8, 1, 0, 0, 1);
  EXPECT_EQ(IMG_ImageShape_Create(context, &record, nullptr, three, pixels.data(), nullptr),
            nullptr);  // grey takes no palette
  // ratioY values of 0, above 1, and NaN are each refused at creation, while 1 is accepted below.
  for (float ratio : {0.0f, 1.5f, std::nanf("")}) {
    record.ratioY = ratio;
    EXPECT_EQ(IMG_ImageShape_Create(context, &record, nullptr, nullptr, pixels.data(), nullptr),
              nullptr);
  }
  record.ratioY = 1;
  const std::string missing = directory.path() + "no-such-file";
  EXPECT_EQ(IMG_ImageShape_Create(context, &record, nullptr, nullptr, nullptr, missing.c_str()),
            nullptr);
  // Neither pixels nor a file: the image is started and ended, and fails.
  IMG_ImageShape* empty =
      IMG_ImageShape_Create(context, &record, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(draw(&empty->head), -1);
  EXPECT_EQ(log.images.size(), 1u);
  EXPECT_EQ(log.imageEnds, 1);
  EXPECT_EQ(log.starts, log.ends);

  // A two-entry palette read by 8-bit pixels of value 200: the entries past
  // the host's are zeros in the device palette, and the host's six bytes are
  // all that is read (the vector is exactly that long).
  const std::vector<uint8_t> two = {10, 20, 30, 40, 50, 60};
  // 8-bit palette pixels, all of value 200, with only two host entries.
  record = imageRecord(16, 16, 16, 2, 1, 8, 1, 0, 0, 1);
  record.paletteEntries = 2;
  record.paletteByteSize = 6;
  IMG_ImageShape* shape =
      IMG_ImageShape_Create(context, &record, nullptr, two.data(), pixels.data(), nullptr);
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(draw(&shape->head), 0);
  ASSERT_EQ(log.images.size(), 2u);
  const IMG_PMIImage& image = log.images[1];
  ASSERT_EQ(image.pixelType, PM_PIXEL_INDEXED8);
  ASSERT_EQ(image.results.inMemory, 1);
  // The stored buffer opens with a 256-entry, three-byte palette of 768 bytes. The host's 6 bytes
  // come first, the rest are zeros, and pixel bytes follow from offset 768.
  EXPECT_EQ(0, std::memcmp(image.results.buffer, two.data(), 6));
  for (int i = 2; i < 256; ++i)
    ASSERT_EQ(image.results.buffer[3 * i], 0) << "entry " << i;
  EXPECT_EQ(image.results.buffer[768 + 5], 200);

  // 1-bit palette images reduced by area averaging: grey entries give one
  // byte and the inverted ramp, a coloured entry three colour bytes.
  std::vector<uint8_t> bits(8 * 32, 0x5A);
  const uint8_t greyEntries[6] = {0, 0, 0, 200, 200, 200};
  const uint8_t colourEntries[6] = {0, 0, 0, 200, 100, 200};
  for (const uint8_t* entries : {greyEntries, colourEntries}) {
    // Scale 2 halves the 64 × 32 image onto 32 × 16. smoothingFlagA selects area averaging for the
    // reduction.
    record = imageRecord(64, 32, 8, 2, 1, 1, 2, 0, 0, 2);  // onto 32 x 16
    record.paletteEntries = 2;
    record.paletteByteSize = 6;
    record.smoothingFlagA = 1;
    shape = IMG_ImageShape_Create(context, &record, nullptr, entries, bits.data(), nullptr);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(draw(&shape->head), 0);
    const IMG_PMIImage& reduced = log.images.back();
    EXPECT_EQ(reduced.sourceWidth, 32u);
    EXPECT_EQ(reduced.sourceHeight, 16u);
    if (entries == greyEntries) {
      ASSERT_EQ(reduced.pixelType, PM_PIXEL_INDEXED8);
      // On the inverted ramp, black maps to 255 and the 200 grey to 55, so a half-and-half box
      // averages to (255 + 55) / 2 = 155.
      EXPECT_EQ(reduced.results.buffer[3 * 7], 255 - 7);  // the inverted ramp
      // Each 2 x 2 box of 0x5A rows holds one set bit of two per row: half ink.
      EXPECT_EQ(reduced.results.buffer[768], (255 + 55) / 2);
    } else {
      EXPECT_EQ(reduced.pixelType, PM_PIXEL_RGB24);
    }
  }
}

// Memory rows are read whole, so they must lie within the bytes the host
// stated; the host's buffer here is exactly that long (none for a size of zero
// or less). A 1-bit image a quarter turned reads every row of its source.
TEST_F(BitmapShapeTest, PixelRowsBeyondTheStatedSizeAreRefused) {
  // The image is 6 × 4 and quarter turned by the matrix (0, 1, -1, 0), so every one of the 4 rows
  // is read. Acceptance needs imageSize ≥ 4 × stride: 3 × 4359 falls one row short, and 3 bytes at
  // stride 1 one byte short.
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
  struct Case {
    const char* what;
    uint16_t stride;
    int32_t imageSize;
    bool refused;
  };
  const Case cases[] = {
      {"a negative size", 4359, -1804844004, true},
      {"a zero size", 1, 0, true},
      {"one row short", 4359, 3 * 4359, true},
      {"one byte short", 1, 3, true},
      {"every row", 4359, 4 * 4359, false},
  };
  for (const Case& c : cases) {
    // A non-positive size gets a buffer of zero bytes, which new[] allows, so no byte outside the
    // stated size exists to be read.
    const size_t bytes = c.imageSize > 0 ? size_t(c.imageSize) : 0;
    const std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
    std::memset(pixels.get(), 0x5A, bytes);
    IMG_ImageParameter record = imageRecord(6, 4, c.stride, 2, 1, 1, 0, 1, -1, 0);
    record.imageSize = c.imageSize;
    record.paletteEntries = 2;
    record.paletteByteSize = 6;
    IMG_ImageShape* shape =
        IMG_ImageShape_Create(context, &record, nullptr, blackWhite, pixels.get(), nullptr);
    EXPECT_EQ(shape == nullptr, c.refused) << c.what;
    if (shape != nullptr) {
      EXPECT_EQ(draw(&shape->head), 0) << c.what;
    }
  }
  // Every created image that was drawn was also ended.
  EXPECT_EQ(log.starts, log.ends);
}

// The colour of a stored image pixel, read from memory or the page raster file.
uint32_t storedColour(const PM_DLRaster& r, FILE* pageFile, int32_t sx, int32_t sy) {
  // Memory rasters are read through data, and the others through the page file at fileOffset plus
  // the offset. The ASSERT inside the lambda only returns from the lambda.
  auto read = [&](int64_t offset, size_t n, uint8_t* out) {
    if (r.data != nullptr) {
      std::memcpy(out, r.data + offset, n);
      return;
    }
    std::fseek(pageFile, r.fileOffset + offset, SEEK_SET);
    ASSERT_EQ(std::fread(out, 1, n, pageFile), n);
  };
  uint8_t px[3] = {0, 0, 0};
  uint32_t index = 0;
  switch (r.pixelType) {
    case PM_PIXEL_RGB24:
      read((int64_t(sy) * r.sourceWidth + sx) * 3, 3, px);
      // RGB24 is packed as 0xRRGGBB from three bytes per pixel.
      return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    case PM_PIXEL_INDEXED8:
      read(int64_t(sy) * r.sourceWidth + sx, 1, px);
      index = px[0];
      break;
    default:
      // Bilevel rows are rounded up to whole bytes and read MSB first, giving index 0 or 1 into
      // the stored palette.
      read(int64_t(sy) * ((r.sourceWidth + 7) / 8) + sx / 8, 1, px);
      index = (px[0] >> (7 - sx % 8)) & 1;
      break;
  }
  const uint8_t* e = r.palette + 3 * index;
  return uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
}

// model values as colourOf reads them: 0 is colour (interleaved or planar by interleaved), 1 is
// grey stored inverted, 2 is a three-byte palette, and 3 is a one-byte grey palette stored
// inverted. depth is bits per sample.
struct Form {
  const char* name;
  int32_t model, interleaved;
  uint8_t depth;
};

TEST_F(BitmapShapeTest, ImagesOfEveryOrientationAndPixelFormReadBack) {
  ASSERT_NE(own, nullptr);
  const Form forms[] = {{"interleaved colour", 0, 1, 8}, {"planar colour", 0, 0, 8},
                        {"grey", 1, 1, 8},               {"palette 1-bit", 2, 1, 1},
                        {"palette 4-bit", 2, 1, 4},      {"palette 8-bit", 2, 1, 8},
                        {"grey palette", 3, 1, 8}};
  // The eight axis-aligned unit mappings: identity, the three turns, and the four mirrored forms.
  const IMG_Matrix units[8] = {
      {1, 0, 0, 1, 0, 0},  {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}, {0, -1, 1, 0, 0, 0},
      {1, 0, 0, -1, 0, 0}, {0, 1, 1, 0, 0, 0},  {-1, 0, 0, 1, 0, 0},  {0, -1, -1, 0, 0, 0}};
  std::mt19937 rng(12);
  std::vector<uint8_t> palette(768);
  for (uint8_t& b : palette) b = uint8_t(rng());
  // Small images stay in memory, the large one goes to the page raster file.
  const int32_t sizes[][2] = {{3, 2}, {11, 5}, {90, 70}};
  for (const auto& size : sizes)
    for (const Form& f : forms) {
      const int32_t W = size[0], H = size[1];
      const int32_t bitsPerRow = f.model == 0 ? 24 * W : W * f.depth;
      // Each row has one byte beyond its pixels, so a reader that ignored the stride would drift.
      const uint16_t stride = uint16_t((bitsPerRow + 7) / 8 + 1);
      std::vector<uint32_t> values(size_t(W) * H);
      const uint32_t limit = f.model == 0 ? (1u << 24) : (1u << f.depth);
      for (uint32_t& v : values) v = rng() % limit;
      std::vector<uint8_t> rows(size_t(stride) * H, 0);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const uint32_t v = values[size_t(y) * W + x];
          uint8_t* row = rows.data() + size_t(y) * stride;
          if (f.model == 0) {
            for (int k = 0; k < 3; ++k)
              row[f.interleaved != 0 ? 3 * x + k : k * W + x] = uint8_t(v >> (16 - 8 * k));
          } else if (f.depth == 1) {
            row[x / 8] |= uint8_t(v << (7 - x % 8));
          } else if (f.depth == 4) {
            // 4-bit pixels put the even column in the high nibble.
            row[x / 2] |= uint8_t(x % 2 != 0 ? v : v << 4);
          } else {
            row[x] = uint8_t(v);
          }
        }
      auto colourOf = [&](uint32_t v) -> uint32_t {
        switch (f.model) {
          case 0: return v;
          // Grey is inverted: value 0 paints white, 0xFFFFFF.
          case 1: return (255 - v) * 0x010101u;
          case 2: return uint32_t(palette[3 * v]) << 16 | uint32_t(palette[3 * v + 1]) << 8 |
                         palette[3 * v + 2];
          default: return (255 - palette[v]) * 0x010101u;
        }
      };
      // The eight orientations on one page, each around the centre of its own
      // 200 x 200 cell.
      ASSERT_EQ(startPage(800, 400), 0);
      TestBitmap want(800, 400, 0x123456);
      std::vector<IMG_FloatPoint> corners;
      for (int32_t k = 0; k < 8; ++k) {
        const IMG_Matrix& m = units[k];
        const float cx = float(100 + 200 * (k % 4)), cy = float(100 + 200 * (k / 4));
        IMG_ImageParameter record =
            imageRecord(uint16_t(W), uint16_t(H), stride, f.model, f.interleaved, f.depth, m.a,
                        m.b, m.c, m.d);
        record.x = cx;
        record.y = cy;
        const bool hasPalette = f.model >= 2;
        record.paletteEntries = hasPalette ? uint16_t(1u << f.depth) : 0;
        // A three-byte palette takes 3 << depth bytes and a one-byte palette 1 << depth: 48 and 16
        // bytes at depth 4.
        record.paletteByteSize = hasPalette ? (f.model == 2 ? 3 : 1) << f.depth : 0;
        IMG_ImageShape* shape = IMG_ImageShape_Create(
            context, &record, nullptr, hasPalette ? palette.data() : nullptr, rows.data(), nullptr);
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(draw(&shape->head), 0) << f.name;
        // The model: each source pixel lands where the unit matrix puts it,
        // inside the box the image covers from the centre.
        const int32_t x0 = int32_t(cx + std::min(0.0f, m.a * W) + std::min(0.0f, m.c * H));
        const int32_t y0 = int32_t(cy + std::min(0.0f, m.b * W) + std::min(0.0f, m.d * H));
        corners.push_back({float(x0), float(y0)});
        int32_t minX = INT32_MAX, minY = INT32_MAX;
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) {
            // Mapped pixel offsets can be negative, so they are shifted by their minimum to become
            // offsets from the box corner.
            minX = std::min(minX, int32_t(m.a * x + m.c * y));
            minY = std::min(minY, int32_t(m.b * x + m.d * y));
          }
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) {
            const int32_t px = int32_t(m.a * x + m.c * y) - minX;
            const int32_t py = int32_t(m.b * x + m.d * y) - minY;
            want.at(x0 + px, y0 + py) = colourOf(values[size_t(y) * W + x]);
          }
      }
      DLTestReader reader;
      ASSERT_NE(finishAndRead(&reader), nullptr);
      auto* generator =
          static_cast<PM_DLGenerator*>(own->context.pageManager->generator->implementation);
      FILE* pageFile = PM_DLRasterManager_GetPageFile(generator->store);
      std::vector<const PM_DLRaster*> stored;
      // Only image rasters are coloured. Each distinct raster is collected, and its pixel is read
      // at coordinates relative to its own corner.
      const TestBitmap got = reader.Paint(
          0x123456,
          [&](const PM_DLObject*, const void* record, int32_t x, int32_t y, uint32_t* colour) {
            const auto* r = static_cast<const PM_DLRaster*>(record);
            if (r->recordKind != PM_DLRASTER_IMAGE) return false;
            if (std::find(stored.begin(), stored.end(), r) == stored.end()) stored.push_back(r);
            *colour = storedColour(*r, pageFile, x - r->x, y - r->y);
            return true;
          });
      ASSERT_EQ(stored.size(), 8u) << f.name;
      for (const PM_DLRaster* r : stored) {
        const int64_t bytes =
            PM_DLRasterManager_DataBytes(r->pixelType, r->sourceWidth, r->sourceHeight);
        // A raster has no memory data exactly when its data size reaches the memory limit. The 90
        // × 70 images go to the page file.
        EXPECT_EQ(r->data == nullptr, bytes >= PM_DLRASTER_MEMORY_LIMIT) << f.name;
        const IMG_FloatPoint at = {float(r->x), float(r->y)};
        // Each stored raster sits at one of the eight corners the model computed.
        EXPECT_NE(std::find_if(corners.begin(), corners.end(),
                               [&](const IMG_FloatPoint& c) { return c.x == at.x && c.y == at.y; }),
                  corners.end())
            << f.name << " image at " << r->x << "," << r->y;
      }
      EXPECT_EQ(got.Differences(want), "") << f.name << " " << W << "x" << H;
      ASSERT_EQ(pmi->operations.EndPage(pmi), 0);
      // The fixture is told the page is already ended.
      pageOpen = false;
    }
}

TEST_F(BitmapShapeTest, DataFileImagesEqualMemoryImages) {
  ASSERT_NE(own, nullptr);
  std::mt19937 rng(44);
  // Small enough for memory (the page manager offers a buffer) and large
  // enough for the page raster file (the rows go to its stream); enlarged 2x
  // by the page manager and reduced by the mapping.
  const struct {
    int32_t w, h;
    float scale;
  } cases[] = {{7, 5, 1}, {90, 70, 1}, {40, 30, 2}, {90, 70, 0.5f}};
  for (const auto& c : cases)
    for (float mirror : {1.0f, -1.0f}) {
      // Two padding bytes end each row, and both sources must skip them alike.
      const uint16_t stride = uint16_t(3 * c.w + 2);
      std::vector<uint8_t> rows(size_t(stride) * c.h);
      for (uint8_t& b : rows) b = uint8_t(rng());
      const std::string path = directory.path() + "image.raw";
      FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fwrite(rows.data(), 1, rows.size(), out), rows.size());
      std::fclose(out);
      std::vector<uint32_t> pictures[2];
      for (int fromFile = 0; fromFile < 2; ++fromFile) {
        ASSERT_EQ(startPage(300, 300), 0);
        IMG_ImageParameter record = imageRecord(uint16_t(c.w), uint16_t(c.h), stride, 0, 1, 8,
                                                mirror / c.scale, 0, 0, 1 / c.scale);
        IMG_ImageShape* shape =
            IMG_ImageShape_Create(context, &record, nullptr, nullptr,
                                  fromFile != 0 ? nullptr : rows.data(),
                                  fromFile != 0 ? path.c_str() : nullptr);
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(draw(&shape->head), 0) << c.w << " from file " << fromFile;
        DLTestReader reader;
        ASSERT_NE(finishAndRead(&reader), nullptr);
        auto* generator = static_cast<PM_DLGenerator*>(own->context.pageManager->generator->implementation);
        FILE* pageFile = PM_DLRasterManager_GetPageFile(generator->store);
        const PM_DLRaster* stored = nullptr;
        // The callback keeps the last record it is shown and paints nothing. It relies on the page
        // holding just the one image.
        reader.Paint(0, [&](const PM_DLObject*, const void* record, int32_t, int32_t, uint32_t*) {
          stored = static_cast<const PM_DLRaster*>(record);
          return false;
        });
        ASSERT_NE(stored, nullptr);
        for (int32_t y = 0; y < stored->sourceHeight; ++y)
          for (int32_t x = 0; x < stored->sourceWidth; ++x)
            pictures[fromFile].push_back(storedColour(*stored, pageFile, x, y));
        ASSERT_EQ(pmi->operations.EndPage(pmi), 0);
        pageOpen = false;
      }
      // Memory and file sources must store the same colours pixel by pixel.
      EXPECT_EQ(pictures[0], pictures[1]) << c.w << "x" << c.h << " scale " << c.scale;
      EXPECT_FALSE(pictures[0].empty());
    }
}

// A black-and-white image and the mask made of it (the same placement and
// resolution ratios, painting the image's black pixels) are stored alike: the
// same device rectangle, the same stored size and ink at the same stored
// pixels, so that the page manager enlarges both onto the same device pixels.
// A mask without ratios keeps every mask pixel the device has room for.
TEST_F(BitmapShapeTest, MaskMadeOfAnImageIsStoredLikeTheImage) {
  // Worked stored sizes: at scale 1 with ratio 1/2, 37 × 0.5 = 18.5 gives 18 and 23 × 0.5 gives
  // 11. A quarter turn makes the device 23 wide and 37 high, so ratios 1/2 and 3/4 give 11 × 27.
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 300), 0);
  const uint16_t W = 37, H = 23, stride = (W + 7) / 8;
  const std::vector<uint8_t> bits = randomBits(size_t(stride) * H, 34);
  const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};  // bit 0 black, bit 1 white
  struct Case {
    const char* what;
    float x, a, b, c, d;   // the record's source pixels per user unit
    float ratioX, ratioY;  // image resolution / output resolution
    uint32_t storedW, storedH;
  };
  const Case cases[] = {
      {"scale 1, ratio 1", 100, 1, 0, 0, 1, 1, 1, 37, 23},
      {"scale 1, ratio 1/2", 100, 1, 0, 0, 1, 0.5f, 0.5f, 18, 11},
      {"scale 1, ratios 1/3 and 3/4", 100.4f, 1, 0, 0, 1, 1 / 3.0f, 0.75f, 12, 17},
      {"scale 1/2, ratio 1/2", 100, 2, 0, 0, 2, 0.5f, 0.5f, 9, 6},
      {"scale 2, ratio 1/2: kept", 100, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f, 37, 23},
      {"scale 2, ratio 1/3", 100, 0.5f, 0, 0, 0.5f, 1 / 3.0f, 1 / 3.0f, 24, 15},
      {"scale 3/2, ratio 1/2", 100.5f, 2 / 3.0f, 0, 0, 2 / 3.0f, 0.5f, 0.5f, 27, 17},
      {"mirrored, ratio 1/2", 150, -1, 0, 0, 1, 0.5f, 0.5f, 18, 11},
      {"quarter turn, ratios 1/2 and 3/4", 150, 0, 1, -1, 0, 0.5f, 0.75f, 11, 27},
  };
  for (const Case& c : cases) {
    log.images.clear();
    log.scaledMasks.clear();
    log.scaledMaskData.clear();
    IMG_ImageParameter image = imageRecord(W, H, stride, 2, 1, 1, c.a, c.b, c.c, c.d);
    image.x = c.x;
    image.paletteEntries = 2;
    image.paletteByteSize = 6;
    image.ratioX = c.ratioX;
    image.ratioY = c.ratioY;
    ASSERT_EQ(draw(&IMG_ImageShape_Create(context, &image, nullptr, blackWhite, bits.data(),
                                          nullptr)->head),
              0)
        << c.what;
    IMG_ImageMaskParameter mask{};
    // The mask starts from the image record's first eight floats. The equal rectangles checked
    // below depend on these giving the mask the image's placement.
    std::memcpy(&mask, &image, 8 * sizeof(float));
    mask.width = W;
    mask.height = H;
    mask.dataSize = int32_t(bits.size());
    mask.polarity = 0;  // clear bits (the black entry) paint
    mask.flag = 1;
    mask.ratioX = c.ratioX;
    mask.ratioY = c.ratioY;
    ASSERT_EQ(draw(&IMG_ImageMaskShape_Create(context, &mask, bits.data())->head), 0) << c.what;
    ASSERT_EQ(log.images.size(), 1u) << c.what;
    ASSERT_EQ(log.scaledMasks.size(), 1u) << c.what;
    const IMG_PMIImage& i = log.images[0];
    const IMG_PMIScaledMask& m = log.scaledMasks[0];
    EXPECT_EQ(i.sourceWidth, c.storedW) << c.what;
    EXPECT_EQ(i.sourceHeight, c.storedH) << c.what;
    EXPECT_EQ(m.x, i.x) << c.what;
    EXPECT_EQ(m.y, i.y) << c.what;
    EXPECT_EQ(m.destinationWidth, i.width) << c.what;
    EXPECT_EQ(m.destinationHeight, i.height) << c.what;
    ASSERT_EQ(uint32_t(m.sourceWidth), i.sourceWidth) << c.what;
    ASSERT_EQ(uint32_t(m.sourceHeight), i.sourceHeight) << c.what;
    ASSERT_EQ(i.pixelType, PM_PIXEL_BILEVEL) << c.what;
    ASSERT_EQ(i.results.inMemory, 1) << c.what;
    // Stored bilevel pixels follow the palette bytes. With the black-and-white palette, a clear
    // bit is black, which is ink.
    const uint8_t* stored = i.results.buffer + PM_PALETTE_BYTES;
    const int32_t rowBytes = (m.sourceWidth + 7) / 8;
    for (int32_t y = 0; y < m.sourceHeight; ++y)
      for (int32_t x = 0; x < m.sourceWidth; ++x) {
        // bitAt takes a vector, so the stored rows up to y are copied into one for each read.
        const bool imageInk = !bitAt(std::vector<uint8_t>(stored, stored + rowBytes * (y + 1)),
                                     rowBytes, x, y);
        const bool maskInk = bitAt(log.scaledMaskData[0], rowBytes, x, y) == (m.polarity == 1);
        ASSERT_EQ(maskInk, imageInk) << c.what << " at " << x << "," << y;
      }
  }
  // Without ratios (a host's mask) nothing but the device size limits it.
  IMG_ImageMaskParameter host = maskRecord(W, H, 1, 1);
  host.dataSize = int32_t(bits.size());
  log.scaledMasks.clear();
  ASSERT_EQ(draw(&IMG_ImageMaskShape_Create(context, &host, bits.data())->head), 0);
  ASSERT_EQ(log.scaledMasks.size(), 1u);
  EXPECT_EQ(log.scaledMasks[0].sourceWidth, W);
  EXPECT_EQ(log.scaledMasks[0].sourceHeight, H);
}

}  // namespace
