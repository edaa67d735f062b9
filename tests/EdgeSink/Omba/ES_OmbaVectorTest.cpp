// Tiny pages coded byte for byte as worked out by hand from the line code's
// rules, then decoded again by the decoder and by the reference decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "OmbaTestSupport.h"

namespace {

using namespace omba_test;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string binary(uint32_t value, int bits) {
  std::string out;
  for (int i = bits - 1; i >= 0; --i) out += ((value >> i) & 1) ? '1' : '0';
  return out;
}

struct Vector {
  const char* name;
  CodecSetup setup;
  int32_t width;
  std::vector<Line> lines;
  std::string bits;
};

std::vector<Vector> vectors() {
  std::vector<Vector> v;
  // Left run 2, literal 5, left run 1 written at the end of the page.
  v.push_back({"tiny page",
               ONE_BYTE,
               4,
               {{{Solid(0, 1, 0), Literal(2, {5, 5})}}},
               "0 010  10 100001  0 00  11111 111"});
  // A blank line equal to the sentinel: one left run written at the end.
  v.push_back(
      {"blank line", CMYK_TAGGED, 4, {{{Solid(0, 3, 0xFFFFFFFF, 2)}}}, "0 1000  11111 111"});
  // Three literals, then the same line again: one up run (list position 2).
  v.push_back({"repeat of the line above",
               ONE_BYTE,
               3,
               {{{Literal(0, {1, 2, 3})}}, {{Literal(0, {1, 2, 3})}}},
               repeat("10 001 ", 3) + "110 011  11111 111"});
  // 200000 pixels equal to the sentinel: eleven full chunks and one of 12373.
  {
    std::vector<Line> lines(100, Line{{Solid(0, 1999, 0)}});
    v.push_back({"long left run", ONE_BYTE, 2000, lines,
                 repeat("0 111111 " + std::string(14, '1') + " ", 11) + "0 111111 " +
                     binary(12373 - 674, 14) + " 11111 111"});
  }
  // Eight literals switch to row 1 after the line; in row 1 a literal is a
  // single 0 bit and no further switch is written.
  v.push_back({"table switch",
               ONE_BYTE,
               8,
               {{{Literal(0, {1, 2, 3, 4, 5, 6, 7, 8})}}},
               repeat("10 001 ", 8) + "11111 0  11111 111"});
  v.push_back(
      {"row 1 in force",
       ONE_BYTE,
       8,
       {{{Literal(0, {1, 2, 3, 4, 5, 6, 7, 8})}}, {{Literal(0, {9, 10, 11, 12, 13, 14, 15, 16})}}},
       repeat("10 001 ", 8) + "11111 0  0 1010001 " + repeat("0 001 ", 7) + "11111 111"});
  // A base-page literal at x = 0: three colour residuals against 255 and the
  // flags difference against the sentinel's flags (class 3).
  v.push_back({"base page literal",
               BASE_PAGE,
               1,
               {{{Solid(0, 0, 0x001E140A, 0)}}},
               "10 1010011 110000101 110001111 01111  11111 111"});
  // A pixel that differs from its left neighbour only in the uncoded fourth
  // byte ends the left run and is a literal of zero residuals.
  v.push_back({"fourth byte ends a run",
               BASE_PAGE,
               3,
               {{{Solid(0, 1, 0x001E140A, 0), Solid(2, 2, 0x071E140A, 0)}}},
               "10 1010011 110000101 110001111 01111  0 00  10 000 000 000 000  11111 111"});
  // A line of one literal span has a literal left sentinel (flags 0x83): the
  // flags difference of a literal span of class 1 is 0x81 - 0x83.
  v.push_back({"literal line's sentinel",
               BASE_PAGE,
               1,
               {{{Literal(0, {0x001E140A}, 1)}}},
               "10 1010011 110000101 110001111 01110  11111 111"});
  // ... while on a line with solid spans it is solid (flags 3): 0x81 - 0x03.
  v.push_back(
      {"mixed line's sentinel",
       BASE_PAGE,
       2,
       {{{Literal(0, {0x001E140A}, 1), Solid(1, 1, 0x001E140A, 0)}}},
       "10 1010011 110000101 110001111 1111 0 101110  10 000 000 000 1111 0 101111  11111 111"});
  // A full chunk of 17057 leaves e = 0: the next run's symbol is its list
  // position itself (up-right at position 4).
  {
    const int32_t w = 17060;
    Line line1{{Solid(0, 17056, 0), Literal(17057, {1, 2, 3})}};
    Line line2{{Solid(0, 17056, 0), Literal(17057, {2, 3, 9})}};
    v.push_back({"full chunk then another predictor",
                 ONE_BYTE,
                 w,
                 {line1, line2},
                 "0 111111 11111111111111  10 001  10 001  10 001 "
                 "0 111111 11111111111111  11101 010  10 100010  11111 111"});
  }
  // Image pixels are predicted only from the left or from above: up-left
  // would match the second and third pixels of line 2 but is not tried. Left
  // and up tie on the last two pixels: left is coded although up stands at
  // list position 1.
  v.push_back({"image pixels and the left-up tie",
               ONE_BYTE_TAGGED,
               5,
               {{{Literal(0, {1, 2, 3, 4, 4}, 2)}}, {{Literal(0, {1, 2, 4, 4, 4}, 2)}}},
               "10 001 010  10 001 000  10 001 000  10 001 000 "
               "0 00  0 010  10 01100 000  110 010  11111 111"});
  // A span marked as repeating the line above is taken as an up run without
  // looking at its pixels.
  {
    Span marked = Literal(0, {9, 9, 9, 9});
    marked.sameAbove = true;
    v.push_back({"repeated span",
                 ONE_BYTE,
                 4,
                 {{{Literal(0, {1, 2, 3, 4})}}, {{marked}}},
                 repeat("10 001 ", 4) + "110 1000  11111 111"});
  }
  // The up measurement from x = 0 meets a span marked as repeating the line
  // above over a literal reference span and takes its rest without comparing:
  // the search stops after up (7 pixels, list position 2, symbol 1 with e = 1
  // after the run that ends line 0), although up-right, tried next, would run
  // for 8 (the reference line's right sentinel is 0 like the last pixel). The
  // last pixel is then an up-right run of 1 (position 4, symbol 3), written by
  // EndPass.
  {
    Span marked = Literal(2, {3, 3, 3});
    marked.sameAbove = true;
    v.push_back({"shortcut stops the search",
                 ONE_BYTE,
                 8,
                 {{{Literal(0, {3, 3, 3, 3, 3, 3, 3, 3})}},
                  {{Literal(0, {3, 3}), marked, Literal(5, {3, 3, 0})}}},
                 "10 01101  0 101 01  0 101 01  11100 00  11111 111"});
  }
  // A run reaching the end of the last line is written by EndPass, after the
  // table switch of that line, in row 1.
  v.push_back({"last run after the switch",
               ONE_BYTE,
               9,
               {{{Literal(0, {1, 2, 3, 4, 5, 6, 7, 8, 8})}}},
               repeat("10 001 ", 8) + "11111 0  10 00  11111 111"});
  // The run search among predictors that copy equally far, and the other
  // rules of order that pick one code among codes that decode alike. The
  // predictors of 1-byte pixels: left, up-left, up, up-right and left-8; the
  // list starts as left, up, up-left, up-right, left-8. Order row 0: literal
  // 10, run symbols 1 to 5 as 0, 110, 11100, 11101, 11110.

  // Line 2 starts with left, up, up-left and left-8 all copying two pixels
  // (up-right one): left is chosen although up stands first in the list (the
  // up run of line 1 put it there); left at position 2 after a literal is
  // symbol 2. Line 1 starts with a tie of left and left-8: left, symbol 1.
  v.push_back({"left wins a tie with up standing first",
               ONE_BYTE,
               5,
               {{{Literal(0, {9, 9, 5, 6, 8})}},
                {{Literal(0, {0, 0, 5, 6, 1})}},
                {{Literal(0, {0, 0, 7, 7, 7})}}},
               "10 1010001  0 00  10 100100  10 001  10 01100 "
               "0 010  0 010  10 100101 "
               "110 010  10 100011 "
               "0 010  11111 111"});
  // Line 1: an up-left run of two (symbol 3) puts up-left first; at x = 4 up
  // and up-left both copy two pixels (up-right one): up, at position 3, is
  // chosen (symbol 3, not the 1 of up-left).
  v.push_back({"up wins a tie with up-left standing first",
               ONE_BYTE,
               8,
               {{{Literal(0, {10, 20, 30, 40, 40, 40, 50, 60})}},
                {{Literal(0, {5, 10, 20, 7, 40, 40, 3, 9})}}},
               repeat("10 1010010 ", 4) + "0 010  10 1010010  10 1010010 " +
                   "10 100001  11100 010  10 1011101  11100 010  10 110110101  10 100010 "
                   "11111 111"});
  // Line 1: the left run that ended line 0 is written first (symbol 1); an
  // up-right run of two (symbol 4) puts up-right first; at x = 4 up-left and
  // up-right both copy two pixels: up-left, at position 4, is chosen (symbol
  // 4, not the 1 of up-right).
  v.push_back({"up-left wins a tie with up-right standing first",
               ONE_BYTE,
               9,
               {{{Literal(0, {10, 10, 30, 40, 50, 40, 50, 60, 60})}},
                {{Literal(0, {5, 30, 40, 7, 40, 50, 3, 9, 11})}}},
               "10 1010010  0 00  10 110000100  10 1010010  10 1010010  10 1011010 "
               "10 1010010  10 1010010 "
               "0 00  10 100001  11101 010  10 110110001  11101 010  10 110111111 "
               "10 100010  10 01100 "
               "11111 111"});
  // Line 0 ends with up, up-left and up-right all copying the last two zeros:
  // up, left pending. Line 1: that run is written (symbol 1); a left-8 run of
  // two over the left sentinel (symbol 5) and an up run of five (symbol 2)
  // leave left-8 second and up-right last; at x = 9 up-right and left-8 both
  // copy two pixels: up-right is chosen (symbol 4, not the 1 of left-8).
  v.push_back({"up-right wins a tie with left-8 standing ahead of it",
               ONE_BYTE,
               12,
               {{{Literal(0, {3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 0, 0})}},
                {{Literal(0, {6, 0, 0, 8, 7, 7, 9, 9, 11, 0, 0, 1})}}},
               "10 01101  0 00 " + repeat("10 01100  0 00 ", 4) +
                   "0 010  10 100010  11110 010  10 1010000  110 1001  11101 010  10 001 "
                   "11111 111"});
  // A left run reaching the end of line 0 goes on at the start of line 1 over
  // the left sentinel and is written as one run of three, although up would
  // copy three pixels from x = 0; then up and up-right tie at one: up.
  v.push_back({"a run left at the line's end goes on before any search",
               ONE_BYTE,
               4,
               {{{Literal(0, {0, 0, 7, 7})}}, {{Literal(0, {0, 0, 7, 9})}}},
               "0 010  10 100011 "
               "0 011  0 00  10 01100 "
               "11111 111"});
  // Line 1: the left run carried over from line 0 ends there (symbol 1) and
  // counts in line 1's balance: +1 and eight literals make -7, no switch.
  v.push_back({"a run counts in the line where it ends",
               ONE_BYTE,
               8,
               {{{Literal(0, {1, 1, 1, 1, 1, 1, 1, 1})}}, {{Literal(0, {2, 3, 4, 5, 6, 7, 8, 9})}}},
               "10 001 "
               "0 10101  10 01100 " +
                   repeat("10 001 ", 7) + "11111 111"});
  // Only runs of symbol 1 count: eight literals and a run of symbol 2 (up,
  // which ties with up-left, up-right and left-8 at one) make -8: the table
  // switch follows the line.
  v.push_back({"a run of symbol 2 does not count",
               ONE_BYTE,
               9,
               {{{Literal(0, {1, 0, 2, 3, 4, 5, 6, 7, 8})}}},
               "10 001  110 00  10 01100 " + repeat("10 001 ", 6) + "11111 0  11111 111"});
  return v;
}

TEST(OmbaVectors, EncodeByteForByteAndDecodeBack) {
  for (const Vector& vec : vectors()) {
    SCOPED_TRACE(vec.name);
    Services env;
    const Encoded enc = Encode(env, vec.setup, vec.width, vec.lines);
    ASSERT_EQ(enc.beginPass, 0);
    for (int64_t r : enc.putLine) EXPECT_EQ(r, 0);
    const std::vector<uint8_t> expected = Bits(vec.bits);
    EXPECT_EQ(enc.bytes, expected);
    EXPECT_EQ(enc.endPass, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(enc.freeLinesAfter, enc.poolLines);

    const int32_t height = static_cast<int32_t>(vec.lines.size());
    const Decoded dec = Decode(env, vec.setup, vec.width, height, expected);
    ASSERT_EQ(dec.beginPass, 0);
    EXPECT_EQ(dec.endPass, 0);
    EXPECT_EQ(dec.freeLinesAfter, dec.poolLines);
    const ModelPage model = ModelDecode(expected, vec.setup, vec.width, height);
    EXPECT_TRUE(model.ok);
    ASSERT_EQ(static_cast<int32_t>(dec.lines.size()), height);
    ASSERT_EQ(static_cast<int32_t>(model.lines.size()), height);
    for (int32_t y = 0; y < height; ++y) {
      const std::vector<Pixel> in = PixelsOf(vec.lines[y], vec.setup.pass.bytesPerPixel);
      // The repeated span is taken from the line above whatever its pixels.
      const std::vector<Pixel> want = std::string(vec.name) == "repeated span" && y == 1
                                          ? PixelsOf(vec.lines[0], vec.setup.pass.bytesPerPixel)
                                          : in;
      for (int32_t x = 0; x < vec.width; ++x) {
        const Pixel w = Coded(vec.setup, want[x]);
        const Pixel d = Coded(vec.setup, dec.lines[y][x]);
        ASSERT_EQ(d.word, w.word) << "decoder, line " << y << " x " << x;
        ASSERT_EQ(d.flags, w.flags) << "decoder, line " << y << " x " << x;
        ASSERT_EQ(model.lines[y][x].word, w.word) << "model, line " << y << " x " << x;
        ASSERT_EQ(model.lines[y][x].flags, w.flags) << "model, line " << y << " x " << x;
      }
    }
  }
}

// What the decoder hands out for the tiny page: a solid span of the sentinel
// over x 0-1 (the left run at x = 0) and one literal span 5, 5.
TEST(OmbaVectors, DecodedSpansOfTheTinyPage) {
  Services env;
  const Decoded dec = Decode(env, ONE_BYTE, 4, 1, {0x2A, 0x11, 0xFF});
  ASSERT_EQ(dec.beginPass, 0);
  ASSERT_EQ(dec.lines.size(), 1u);
  const std::vector<Pixel>& line = dec.lines[0];
  EXPECT_EQ(line[0].flags, 0u);
  EXPECT_EQ(line[1].flags, 0u);
  EXPECT_EQ(line[2].flags, ES_SPAN_LITERAL);
  EXPECT_EQ(line[3].flags, ES_SPAN_LITERAL);
  EXPECT_EQ(line[2].word, 5u);
  EXPECT_EQ(line[3].word, 5u);
  EXPECT_EQ(dec.endPass, 0);
  EXPECT_EQ(dec.bytesUsed, 3);
}

}  // namespace
