// The encoder's run search among predictors that copy equally far, and the
// other rules of order that pick one code among codes that decode alike: a
// run left at the end of a line goes on before any search, and which runs
// count towards the switch of the order row. Small 1-byte pages, coded bit
// for bit as worked out by hand from the line code and the encoder's rules;
// the reference decoder reads each expected page back as a check of the
// table itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OmbaTestSupport.h"

namespace {

using namespace omba_test;

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  const char* rule;
  int32_t width;
  std::vector<Line> lines;
  std::string bits;
};

// Predictors of 1-byte pixels: left, up-left, up, up-right and left-8; the
// list starts as left, up, up-left, up-right, left-8. Order row 0: literal 10,
// run symbols 1 to 5 as 0, 110, 11100, 11101, 11110.
std::vector<Case> cases() {
  std::vector<Case> v;
  // Line 2 starts with left, up, up-left and left-8 all copying two pixels
  // (up-right one): left is chosen although up stands first in the list (the
  // up run of line 1 put it there); left at position 2 after a literal is
  // symbol 2. Line 1 starts with a tie of left and left-8: left, symbol 1.
  v.push_back({"left wins a tie with up standing first",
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
               8,
               {{{Literal(0, {10, 20, 30, 40, 40, 40, 50, 60})}},
                {{Literal(0, {5, 10, 20, 7, 40, 40, 3, 9})}}},
               times("10 1010010 ", 4) + "0 010  10 1010010  10 1010010 " +
                   "10 100001  11100 010  10 1011101  11100 010  10 110110101  10 100010 "
                   "11111 111"});
  // Line 1: the left run that ended line 0 is written first (symbol 1); an
  // up-right run of two (symbol 4) puts up-right first; at x = 4 up-left and
  // up-right both copy two pixels: up-left, at position 4, is chosen (symbol
  // 4, not the 1 of up-right).
  v.push_back({"up-left wins a tie with up-right standing first",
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
               12,
               {{{Literal(0, {3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 0, 0})}},
                {{Literal(0, {6, 0, 0, 8, 7, 7, 9, 9, 11, 0, 0, 1})}}},
               "10 01101  0 00 " + times("10 01100  0 00 ", 4) +
                   "0 010  10 100010  11110 010  10 1010000  110 1001  11101 010  10 001 "
                   "11111 111"});
  // A left run reaching the end of line 0 goes on at the start of line 1 over
  // the left sentinel and is written as one run of three, although up would
  // copy three pixels from x = 0; then up and up-right tie at one: up.
  v.push_back({"a run left at the line's end goes on before any search",
               4,
               {{{Literal(0, {0, 0, 7, 7})}}, {{Literal(0, {0, 0, 7, 9})}}},
               "0 010  10 100011 "
               "0 011  0 00  10 01100 "
               "11111 111"});
  // Line 1: the left run carried over from line 0 ends there (symbol 1) and
  // counts in line 1's balance: +1 and eight literals make -7, no switch.
  v.push_back({"a run counts in the line where it ends",
               8,
               {{{Literal(0, {1, 1, 1, 1, 1, 1, 1, 1})}}, {{Literal(0, {2, 3, 4, 5, 6, 7, 8, 9})}}},
               "10 001 "
               "0 10101  10 01100 " +
                   times("10 001 ", 7) + "11111 111"});
  // Only runs of symbol 1 count: eight literals and a run of symbol 2 (up,
  // which ties with up-left, up-right and left-8 at one) make -8: the table
  // switch follows the line.
  v.push_back({"a run of symbol 2 does not count",
               9,
               {{{Literal(0, {1, 0, 2, 3, 4, 5, 6, 7, 8})}}},
               "10 001  110 00  10 01100 " + times("10 001 ", 6) + "11111 0  11111 111"});
  return v;
}

TEST(OmbaEncoderTieOrder, EachChoiceBitForBit) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.rule);
    const std::vector<uint8_t> expected = Bits(c.bits);
    const int32_t height = static_cast<int32_t>(c.lines.size());
    // The table itself: the expected bits decode to the page.
    const ModelPage model = ModelDecode(expected, ONE_BYTE, c.width, height);
    ASSERT_TRUE(model.ok);
    for (int32_t y = 0; y < height; ++y) {
      const std::vector<Pixel> in = PixelsOf(c.lines[static_cast<size_t>(y)], 1);
      for (int32_t x = 0; x < c.width; ++x)
        ASSERT_EQ(model.lines[static_cast<size_t>(y)][static_cast<size_t>(x)].word,
                  in[static_cast<size_t>(x)].word)
            << "line " << y << " x " << x;
    }

    Services env;
    const Encoded enc = Encode(env, ONE_BYTE, c.width, c.lines);
    ASSERT_EQ(enc.beginPass, 0);
    for (int64_t r : enc.putLine) EXPECT_EQ(r, 0);
    EXPECT_EQ(enc.bytes, expected);
    EXPECT_EQ(enc.endPass, static_cast<int64_t>(expected.size()));
  }
}

}  // namespace
