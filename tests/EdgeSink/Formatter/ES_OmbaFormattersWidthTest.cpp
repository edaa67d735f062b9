// Pages of odd widths through the Omba and Omba-Sep formatters: 1, 7 and 9
// pixels (9 is the first width at which the left-8 predictor of one-byte
// pixels reaches into the line), and 40, as for the stages that pack pixels
// into bits. The line code packs no pixels into bits and aligns nothing at a
// line's end: lines follow one another bit for bit, a page ends with the
// end-of-page code and 1-bits up to a byte boundary, and in the plane form each
// plane then grows with 0xFF bytes to a whole 32-bit word, its only word.
// Expected bytes are worked out here from the code's tables; an outside reader
// of the line code decodes them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EdgeSink/Formatter/src/ES_EdgeSinkOmbaSep.h"
#include "EdgeSink/Formatter/src/ES_Paper.h"
#include "support/OmbaCodeReader.h"
#include "tests/EdgeSink/Formatter/FormatterJob.h"

namespace {

using namespace formatter_test;

constexpr int32_t WIDTHS[] = {1, 7, 9, 40};
constexpr int32_t HEIGHT = 2;

// Codes as bit strings, first bit left.
std::string literalCode(int32_t row) { return row == 0 ? "10" : "0"; }
const std::string TABLE_SWITCH = "111110";
const std::string END_OF_PAGE = "11111111";

std::string bitsOf(uint32_t value, int32_t count) {
  std::string out;
  for (int32_t i = count - 1; i >= 0; --i) out += ((value >> i) & 1u) != 0 ? '1' : '0';
  return out;
}

// A residual of small positive difference d (2 to 15).
std::string residualCode(int32_t d) {
  if (d >= 8) return "101" + std::string("0") + bitsOf(static_cast<uint32_t>(d - 8), 3);
  if (d >= 4) return "100" + std::string("0") + bitsOf(static_cast<uint32_t>(d - 4), 2);
  return "011" + std::string("0") + bitsOf(static_cast<uint32_t>(d - 2), 1);
}

// A run length of 1 to 41 pixels.
std::string runLengthCode(int32_t n) {
  if (n == 1) return "00";
  if (n == 2) return "010";
  if (n == 3) return "011";
  if (n <= 5) return "100" + bitsOf(static_cast<uint32_t>(n - 4), 1);
  if (n <= 9) return "101" + bitsOf(static_cast<uint32_t>(n - 6), 2);
  if (n <= 25) return "110" + bitsOf(static_cast<uint32_t>(n - 10), 4);
  if (n <= 33) return "111000" + bitsOf(static_cast<uint32_t>(n - 26), 3);
  return "111001" + bitsOf(static_cast<uint32_t>(n - 34), 3);
}

// The stream of one component of the page below, step d: line 0 is all
// literals (each pixel d above its left neighbour, the first d above the
// sentinel 0), so that a line of 8 or more pixels ends with the switch to order
// row 1; line 1 repeats line 0 and is one up run (list position 2, symbol 2 in
// both rows) that reaches the page's end, written after it; then the end of the
// page and 1-bits to the byte.
std::vector<uint8_t> componentStream(int32_t width, int32_t d) {
  std::string bits;
  for (int32_t x = 0; x < width; ++x) bits += literalCode(0) + residualCode(d);
  if (width >= 8) bits += TABLE_SWITCH;
  bits += "110" + runLengthCode(width) + END_OF_PAGE;
  return omba_test::Bits(bits);
}

// Two equal lines of one literal span: component k of pixel x is (x + 1) (k + 2).
std::vector<omba_test::Line> page(int32_t width) {
  std::vector<uint32_t> pixels;
  for (int32_t x = 0; x < width; ++x) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k) word |= static_cast<uint32_t>((x + 1) * (k + 2)) << (8 * k);
    pixels.push_back(word);
  }
  omba_test::Line line;
  line.spans.push_back(omba_test::Literal(0, pixels));
  return {line, line};
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  if (at + count > bytes.size()) return {};
  return {bytes.begin() + static_cast<int64_t>(at),
          bytes.begin() + static_cast<int64_t>(at + count)};
}

TEST(OmbaWidths, OnePageAfterItsHeaderEndingOnAByte) {
  const ES_PixelFormat gray{0, 1, 0, 0};
  ES_SinkSpec spec{};
  spec.formatterId = 0;
  spec.codecId = 1;
  spec.descriptor1 = {8, 0, gray};
  spec.descriptor0 = {8, 0, gray};
  for (int32_t width : WIDTHS) {
    SCOPED_TRACE(::testing::Message() << "width " << width);
    FormatterJob job(spec, 40);
    ASSERT_NE(job.f, nullptr);
    const PageResult r = job.page(1, gray, width, page(width));
    EXPECT_EQ(r.endPass, 0);
    const std::vector<uint8_t>& out = TheOutput().bytes;
    ASSERT_GE(out.size(), 16u);
    EXPECT_EQ(Be32(out, 0), 0xC2C0CFBAu);
    EXPECT_EQ(Be32(out, 4), static_cast<uint32_t>(width));
    EXPECT_EQ(Be32(out, 8), static_cast<uint32_t>(HEIGHT));
    const std::vector<uint8_t> expected = componentStream(width, 2);
    EXPECT_EQ(slice(out, 16, out.size() - 16), expected);
    OmbaCodeSetup setup;
    setup.width = width;
    setup.height = HEIGHT;
    setup.components = 1;
    const OmbaCodePage read = ReadOmbaCode(out, 16, setup);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.bytesRead, expected.size());
    for (int32_t y = 0; y < HEIGHT; ++y)
      for (int32_t x = 0; x < width; ++x) EXPECT_EQ(*read.at(x, y), 2 * (x + 1)) << x << "," << y;
  }
}

TEST(OmbaSepWidths, EveryPlaneEndsOnAByteThenAWord) {
  const ES_PixelFormat cmyk{4, 4, 0, 0};
  ES_SinkSpec spec{};
  spec.formatterId = 0x6000;
  spec.codecId = 1;
  spec.descriptor1 = {8, 0, cmyk};
  spec.descriptor0 = {8, 0, cmyk};
  for (int32_t width : WIDTHS) {
    SCOPED_TRACE(::testing::Message() << "width " << width);
    FormatterJob job(spec, 40);
    ASSERT_NE(job.f, nullptr);
    const PageResult r = job.page(0, cmyk, width, page(width));
    EXPECT_EQ(r.endPass, 0);
    const std::vector<uint8_t>& out = TheOutput().bytes;
    ASSERT_GE(out.size(), static_cast<size_t>(ES_OMBASEP_HEADER_BYTES));
    EXPECT_EQ(Be32(out, 0), ES_Paper_GetCode(600, 600, width, HEIGHT));
    EXPECT_EQ(Be32(out, 4), static_cast<uint32_t>(width));
    EXPECT_EQ(Be32(out, 8), static_cast<uint32_t>(HEIGHT));
    size_t at = ES_OMBASEP_HEADER_BYTES;
    for (int32_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(::testing::Message() << "plane " << k);
      // Plane k carries component k alone; the sentinel of the plane form is 0.
      std::vector<uint8_t> expected = componentStream(width, k + 2);
      while (expected.size() % 4 != 0) expected.push_back(0xFF);
      EXPECT_EQ(Be32(out, 20 + 4 * static_cast<size_t>(k)), expected.size());
      EXPECT_EQ(slice(out, at, expected.size()), expected);
      OmbaCodeSetup setup;
      setup.width = width;
      setup.height = HEIGHT;
      setup.components = 4;
      setup.planeForm = true;
      const OmbaCodePage read = ReadOmbaCode(out, at, setup);
      ASSERT_TRUE(read.ok) << read.error;
      EXPECT_EQ(read.bytesRead, expected.size());
      for (int32_t y = 0; y < HEIGHT; ++y)
        for (int32_t x = 0; x < width; ++x)
          EXPECT_EQ(*read.at(x, y), (x + 1) * (k + 2)) << x << "," << y;
      at += expected.size();
    }
    EXPECT_EQ(at, out.size());
  }
}

}  // namespace
