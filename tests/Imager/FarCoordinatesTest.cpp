// Shapes and pens whose device coordinates lie past the 32-bit range or are
// not numbers, through the real interface and page manager: a row or column
// past the range is held at its end (beside every page, or a band reaching
// across the whole page), a dot whose row is not a number is drawn nowhere, and
// a glyph whose position is not a number is placed at 0. Each case is drawn
// on a small page next to the same shape at an ordinary place.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Imager/RealInterfaceFixture.h"
#include "Imager/geometry/IMG_RectanglePen.h"
#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_EllipseShape.h"
#include "Imager/src/IMG_TagFilter2Bit.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 32;
const float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr IMG_Matrix kIdentity = {1, 0, 0, 1, 0, 0};

// Inclusive pixel rectangle.
struct Box {
  int32_t x0, y0, x1, y1;
};

TestBitmap painted(const std::vector<Box>& boxes) {
  TestBitmap want(kWidth, kHeight, 0xFFFFFF);
  for (const Box& b : boxes)
    for (int32_t y = b.y0; y <= b.y1; ++y)
      for (int32_t x = b.x0; x <= b.x1; ++x) want.at(x, y) = 0;
  return want;
}

// A glyph record of two rows, 8 pixels wide: 0xFF then 0x81.
std::vector<uint8_t> glyphRecord(float offsetX, float offsetY) {
  std::vector<uint8_t> record(18 + 2, 0);
  std::memcpy(&record[4], &offsetX, 4);
  std::memcpy(&record[8], &offsetY, 4);
  const uint16_t height = 2, width = 8;
  std::memcpy(&record[12], &height, 2);
  std::memcpy(&record[14], &width, 2);
  record[16] = 1;
  record[18] = 0xFF;
  record[19] = 0x81;
  return record;
}

class FarCoordinatesTest : public RealInterfaceTest {
 protected:
  void SetUp() override {
    ASSERT_NE(pmi, nullptr);
    filter = IMG_TagFilter2Bit_Create(&own->context, pmi);
    ASSERT_NE(filter, nullptr);
  }
  void TearDown() override { IMG_TagFilter2Bit_Destroy(filter); }

  int32_t fill(IMG_GeometricShape* shape) {
    IMG_TagFilter2Bit_ResetForObject(filter);
    const int32_t result = shape->fill(shape, pmi, filter, &gc);
    shape->destroy(shape);
    return result;
  }
  int32_t fillDevice(IMG_GeometricShape* shape) {
    const int32_t result = shape->fillDevice(shape, pmi, &gc);
    shape->destroy(shape);
    return result;
  }
  int32_t draw(IMG_BitmapShape* shape) {
    IMG_TagFilter2Bit_ResetForObject(filter);
    const int32_t result = shape->draw(shape, pmi, filter, &kIdentity);
    shape->destroy(shape);
    return result;
  }
  int32_t pen(float width, IMG_FloatPoint a, IMG_FloatPoint b) {
    IMG_RectanglePen* p = IMG_RectanglePen_Create(&own->context, width, a, b);
    const int32_t result = IMG_RectanglePen_Fill(p, pmi, &gc);
    IMG_RectanglePen_Destroy(p);
    return result;
  }
  IMG_GeometricShape* circle(float radius, float x, float y) {
    return &IMG_CircleShape_Create(&own->context, radius, {x, y}, 0, 360, IMG_CIRCLE_ARC)->head;
  }
  IMG_GeometricShape* dotEllipse(float x, float y) {
    return &IMG_EllipseShape_Create(&own->context, 0, 0, {x, y}, 0, 360, 0)->head;
  }
  IMG_BitmapShape* glyph(IMG_FloatPoint position, const std::vector<uint8_t>& record) {
    return &IMG_GlyphShape_Create(&own->context, &position, record.data())->head;
  }
  IMG_BitmapShape* mask(float x, float y, const uint8_t* bits) {
    IMG_ImageMaskParameter r{};
    r.x = x;
    r.y = y;
    r.a = 1;
    r.d = 1;
    r.width = 8;
    r.height = 2;
    r.dataSize = 2;
    r.polarity = 1;
    return &IMG_ImageMaskShape_Create(&own->context, &r, bits)->head;
  }

  IMG_TagFilter2Bit* filter = nullptr;
};

TEST_F(FarCoordinatesTest, RowsPastTheRangeOrNotANumber) {
  const float far = 3e9f;  // past 2^31
  const std::vector<uint8_t> nearGlyph = glyphRecord(1.25f, -3.5f);
  const std::vector<uint8_t> nanGlyph = glyphRecord(kNan, 2.0f);
  const std::vector<uint8_t> farGlyph = glyphRecord(far, 0.0f);
  const uint8_t bits[2] = {0xFF, 0x81};
  struct Case {
    const char* what;
    std::function<int32_t()> draw;
    int32_t result;
    std::vector<Box> pixels;
  };
  const Case cases[] = {
      // A circle or ellipse of no radius is its centre's pixel: row trunc(y).
      {"dot of a circle", [&] { return fill(circle(0, 20, 10.7f)); }, 0, {{20, 10, 20, 10}}},
      {"dot of a circle, row not a number", [&] { return fill(circle(0, 20, kNan)); }, 0, {}},
      {"dot of a circle, row past 2^31", [&] { return fill(circle(0, 20, far)); }, 0, {}},
      {"dot of a circle, row past -2^31", [&] { return fill(circle(0, 20, -far)); }, 0, {}},
      {"dot of a circle pen", [&] { return fillDevice(circle(0, 20, 10.7f)); }, 0,
       {{20, 10, 20, 10}}},
      {"dot of a circle pen, row not a number", [&] { return fillDevice(circle(0, 20, kNan)); },
       0, {}},
      {"dot of a circle pen, row past 2^31", [&] { return fillDevice(circle(0, 20, far)); }, 0,
       {}},
      {"circle pen about a centre not a number", [&] { return fillDevice(circle(3, 20, kNan)); },
       0, {}},
      {"circle pen about a centre past 2^31",
       [&] { return fillDevice(circle(3, 20, 2147483000.0f)); }, 0, {}},
      {"dot of an ellipse", [&] { return fill(dotEllipse(20, 10.7f)); }, 0, {{20, 10, 20, 10}}},
      {"dot of an ellipse, row not a number", [&] { return fill(dotEllipse(20, kNan)); }, 0, {}},
      {"dot of an ellipse, row past 2^31", [&] { return fill(dotEllipse(20, far)); }, 0, {}},
      {"dot of an ellipse, row past -2^31", [&] { return fill(dotEllipse(20, -far)); }, 0, {}},
      // A pen's band whose rows reach past both ends of the range covers every
      // row of the page; one reaching past both ends of the columns, the
      // whole width.
      {"vertical pen band", [&] { return pen(4, {10, 3}, {10, 20}); }, 0, {{8, 3, 11, 19}}},
      {"vertical pen band across the range", [&] { return pen(4, {10, -far}, {10, far}); }, 0,
       {{8, 0, 11, kHeight - 1}}},
      {"horizontal pen band across the range", [&] { return pen(4, {-far, 10}, {far, 10}); }, 0,
       {{0, 8, kWidth - 1, 11}}},
      {"vertical pen band wholly past 2^31", [&] { return pen(4, {10, far}, {10, 2 * far}); }, 0,
       {}},
      // A glyph lands at trunc(position + offset + 0.5) in whole bytes.
      {"glyph", [&] { return draw(glyph({20, 10}, nearGlyph)); }, 0,
       {{21, 7, 28, 7}, {21, 8, 21, 8}, {28, 8, 28, 8}}},
      // Through the ctm an x that is not a number makes y one too (0 x NaN).
      {"glyph at an x not a number", [&] { return draw(glyph({20, 10}, nanGlyph)); }, 0,
       {{0, 0, 7, 0}, {0, 1, 0, 1}, {7, 1, 7, 1}}},
      {"glyph at an x past 2^31", [&] { return draw(glyph({20, 10}, farGlyph)); }, 0, {}},
      {"glyph at a row past 2^31", [&] { return draw(glyph({20, 2147483000.0f}, nearGlyph)); },
       0, {}},
      // An image mask whose device box is not a number is not placed, one past
      // 2^31 is empty: nothing is drawn and the draw succeeds.
      {"image mask", [&] { return draw(mask(20, 10, bits)); }, 0,
       {{20, 10, 27, 10}, {20, 11, 20, 11}, {27, 11, 27, 11}}},
      {"image mask at an x not a number", [&] { return draw(mask(kNan, 10, bits)); }, 0, {}},
      {"image mask at an x past 2^31", [&] { return draw(mask(far, 10, bits)); }, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t result = -2;
    const TestBitmap got = DrawPage(kWidth, kHeight, [&] { result = c.draw(); });
    EXPECT_EQ(result, c.result);
    const TestBitmap want = painted(c.pixels);
    EXPECT_TRUE(got == want) << got.Differences(want);
  }
}

}  // namespace
