// Pages of odd widths through the second-generation codecs with one bit per
// component: 1, 7 and 9 pixels, and 40, one byte past a 32-bit word of packed
// pixels. The Omba2 codec codes (width + 7) / 8 units a line, each unit the
// byte (or 32-bit pixel) of eight packed pixels as it is given, bits past the
// last pixel included; the QSEG2 codec codes width units a line whatever the
// bits per component. Expected bytes are worked out here from the codes'
// tables; the test decoders read them back.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink2/Omba2/Omba2TestSupport.h"
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"

namespace {

// A page of `height` equal lines, each one span over `units` units of the
// given bytes (repeated to the line's end when shorter).
Omba2Page equalLines(const std::vector<uint8_t>& unitBytes, int32_t units, bool literal,
                     int32_t height = 2) {
  Omba2Page page;
  page.units = units;
  page.unitBytes = 1;
  LineModel line;
  line.width = units;
  line.bytesPerPixel = 1;
  for (int32_t x = 0; x < units; ++x)
    line.literal.push_back(
        unitBytes[std::min<size_t>(static_cast<size_t>(x), unitBytes.size() - 1)]);
  ModelSpan span{0, units - 1, literal ? ES_SPAN_LITERAL : 0u, {line.literal[0], 0, 0, 0}};
  line.spans.push_back(span);
  for (int32_t y = 0; y < height; ++y) {
    page.lines.push_back(line);
    page.allLiteral.push_back(literal);
  }
  return page;
}

struct Omba2WidthCase {
  int32_t width;
  std::vector<uint8_t> units;   // every pixel black, the bits past the width 0
  std::vector<uint8_t> stream;  // the one plane of the pixel interleave
};

// Two lines of black pixels, each line one literal span as the screen delivers
// it. Line 0 codes its first unit as a literal against the left margin (0);
// units equal to their left neighbour then make a left run, the first match of
// the pass (order symbol 0, "0"). Line 1 is one up run (list position 1) over
// the whole line, which reaches the page's end and is written before the end
// of the image (11111 111), which 1-bits complete to a byte. Error codes:
// 0x80 - 0 is -128, 11111 110000; 0xFE is -2, 0111 0; 0xFF is -1, 010; 0x80 -
// 0xFF is -127, 11111 101111.
const Omba2WidthCase OMBA2_WIDTHS[] = {
    // 10 11111110000 | 110 00 (up, code 1, run 1) | 11111111 | 111111
    {1, {0x80}, {0xBF, 0x86, 0x3F, 0xFF}},
    // 10 01110 | 110 00 | 11111111 | 1111
    {7, {0xFE}, {0x9D, 0x8F, 0xFF}},
    // 10 010 | 10 11111101111 | 110 010 (up, code 1, run 2) | 11111111
    {9, {0xFF, 0x80}, {0x95, 0xFB, 0xF2, 0xFF}},
    // 10 010 | left run of 4 sent when line 1 begins the up run: 0 1000 |
    // the up run follows a run, code 1 - 1 = 0: 0 1001 | 11111111 | 1
    {40, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x92, 0x13, 0xFF}},
};

TEST(Omba2Widths, OneBitLinesCodeTheirPackedBytes) {
  Omba2Config config;
  config.format = {1, 1, 0, 0};
  config.bits = 1;
  Omba2Harness h(config, 40, 2);
  ASSERT_NE(h.codec(), nullptr);
  for (const Omba2WidthCase& c : OMBA2_WIDTHS) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width);
    h.setWidth(c.width);
    const int32_t units = static_cast<int32_t>(c.units.size());
    ASSERT_EQ(units, (c.width + 7) / 8);
    const Omba2Page page = equalLines(c.units, units, true);
    ASSERT_EQ(h.encode(page), 0);
    EXPECT_EQ(h.planes().planes(), std::vector<std::vector<uint8_t>>{c.stream});
    const Omba2OracleImage image = h.decode(page);
    ASSERT_TRUE(image.ok) << image.error;
    for (const auto& line : image.units) {
      ASSERT_EQ(line.size(), c.units.size());
      for (size_t x = 0; x < line.size(); ++x) EXPECT_EQ(line[x][0], c.units[x]) << x;
    }
  }
}

TEST(Omba2Widths, FourPlanePixelsOfOneBitAreOneUnitPerEightPixels) {
  // A 32-bit unit holds one byte of eight packed pixels per plane.
  std::mt19937 random(6401);
  Omba2Config config;
  config.format = {4, 4, 0, 0};
  config.bits = 1;
  Omba2Harness h(config, 40, 6);
  ASSERT_NE(h.codec(), nullptr);
  for (int32_t width : {1, 7, 9, 40}) {
    SCOPED_TRACE(::testing::Message() << "width " << width);
    h.setWidth(width);
    const Omba2Page page = RandomOmba2Page(random, (width + 7) / 8, 4, 6);
    ASSERT_EQ(h.encode(page), 0);
    EXPECT_EQ(h.compare(page, h.decode(page)), "");
  }
}

struct QSEG2WidthCase {
  int32_t width;
  std::vector<uint8_t> stream;
};

// Two lines of one solid span of 0xFF over the width, a unit per pixel. Line
// 0: a literal against the left margin (0), then a left run of width - 1; line
// 1: one up run of the width. A lone literal before a left run of at most 32
// units goes out as a run pair (byte 0: kinds 5 and 0, byte 1: count - 1 of
// the run, then the literal), before a longer one as two single runs (kind <<
// 5 | 0x18, count - 1): widths 7 and 9 give pairs, 40 single runs.
const QSEG2WidthCase QSEG2_WIDTHS[] = {
    {1, {0xB8, 0x00, 0xFF, 0x38, 0x00}},
    {7, {0xA0, 0x05, 0xFF, 0x38, 0x06}},
    {9, {0xA0, 0x07, 0xFF, 0x38, 0x08}},
    {40, {0xB8, 0x00, 0xFF, 0x18, 0x26, 0x38, 0x27}},
};

TEST(QSEG2Widths, OneBitLinesCodeAUnitPerPixel) {
  Omba2Config config;
  config.codecId = ES_CODEC2_QSEG2;
  config.format = {1, 1, 0, 0};
  config.bits = 1;
  Omba2Harness h(config, 40, 2);
  ASSERT_NE(h.codec(), nullptr);
  for (const QSEG2WidthCase& c : QSEG2_WIDTHS) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width);
    h.setWidth(c.width);
    const Omba2Page page = equalLines({0xFF}, c.width, false);
    ASSERT_EQ(h.encode(page), 0);
    EXPECT_EQ(h.planes().planes(), std::vector<std::vector<uint8_t>>{c.stream});
    EXPECT_EQ(h.compare(page, h.decode(page)), "");
  }
}

}  // namespace
