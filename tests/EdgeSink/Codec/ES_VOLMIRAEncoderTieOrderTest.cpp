// The delta-row encoder's choices among codes that paint the same line: which
// code form a skip and a count take, how spans are compared with the line
// above, and the order in which the run and delta coders prefer a skip, a run
// or a literal. A decoder paints the same pixels whichever code is chosen, so
// each small line is checked byte for byte; the bytes were worked out by hand
// from the encoder's rules, then read back by the test decoder as a check of
// the table itself.
#include <gtest/gtest.h>

#include <vector>

#include "EdgeSink/Codec/src/ES_VOLMIRAEncoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "tests/EdgeSink/Codec/VolmiraTestDecoder.h"
#include "tests/EdgeSink/Omba/OmbaTestSupport.h"

namespace {

using omba_test::Line;
using omba_test::Literal;
using omba_test::Solid;

constexpr uint32_t WHITE = 0xFFFFFF;

omba_test::Span sameAbove(omba_test::Span s) {
  s.sameAbove = true;
  return s;
}

struct Case {
  const char* rule;
  int32_t width;
  std::vector<Line> lines;  // coded one after the other; the last line's codes are compared
  std::vector<uint8_t> codes;
};

// Colours are small numbers: a pixel word v is carried as the bytes 0, 0, v.
std::vector<Case> cases() {
  return {
      // Only a line of one solid white span is blank: two white spans are two
      // repeats.
      {"two white spans are not a blank line",
       4,
       {{{Solid(0, 1, WHITE), Solid(2, 3, WHITE)}}},
       {0x82, 0xFF, 0xFF, 0xFF, 0x82, 0xFF, 0xFF, 0xFF}},
      // The short repeat takes skips up to 15 and counts up to 7 ...
      {"skip 15 and count 7 fit the short repeat",
       22,
       {{{Solid(0, 14, 9), Solid(15, 21, 8)}}, {{Solid(0, 14, 9), Solid(15, 21, 7)}}},
       {0xFF, 0, 0, 7}},
      // ... a skip of 16 or a count of 8 takes the long repeat.
      {"a skip of 16 takes the long repeat",
       17,
       {{{Solid(0, 15, 9), Solid(16, 16, 8)}}, {{Solid(0, 15, 9), Solid(16, 16, 7)}}},
       {0x40, 0x04, 0x00, 0x01, 0, 0, 0, 7}},
      {"a count of 8 takes the long repeat after a skip of 15",
       23,
       {{{Solid(0, 14, 9), Solid(15, 22, 8)}}, {{Solid(0, 14, 9), Solid(15, 22, 7)}}},
       {0x40, 0x03, 0xC0, 0x08, 0, 0, 0, 7}},
      // One to three literal pixels after a skip up to 15 are one short repeat
      // of count 1 each, the first carrying the skip ...
      {"three literal pixels after a skip of 15",
       18,
       {{{Solid(0, 14, 9), Solid(15, 17, 8)}}, {{Solid(0, 14, 9), Literal(15, {1, 2, 3})}}},
       {0xF9, 0, 0, 1, 0x81, 0, 0, 2, 0x81, 0, 0, 3}},
      // ... a skip above 15 takes the long literal, padded to a multiple of 4
      // bytes (two pixels: two zero bytes) ...
      {"two literal pixels after a skip of 16",
       18,
       {{{Solid(0, 15, 9), Solid(16, 17, 8)}}, {{Solid(0, 15, 9), Literal(16, {1, 2})}}},
       {0x00, 0x04, 0x00, 0x02, 0, 0, 1, 0, 0, 2, 0, 0}},
      // ... and so do four pixels, which need no padding.
      {"four literal pixels take the long literal",
       4,
       {{{Literal(0, {1, 2, 3, 4})}}},
       {0x00, 0x00, 0x00, 0x04, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4}},
      // A solid span over a literal span above is repeated, even where every
      // pixel above has its colour.
      {"solid over a literal above of the same colour",
       4,
       {{{Literal(0, {5, 5, 5, 5})}}, {{Solid(0, 3, 5)}}},
       {0x84, 0, 0, 5}},
      // A solid span over a span of its colour that ends earlier skips to that
      // span's end and repeats the rest, though the next span above has the
      // same colour.
      {"solid over the same colour ending earlier",
       6,
       {{{Solid(0, 2, 9), Solid(3, 5, 9)}}, {{Solid(0, 5, 9)}}},
       {0x9B, 0, 0, 9}},
      // A span flagged as the line above is skipped whatever its pixels; a
      // solid span over its colour reaching as far is skipped too; the skip
      // left at the end carries the colour of the line's first span.
      {"flagged and unchanged spans make one skip at the end",
       4,
       {{{Solid(0, 3, 9)}}, {{sameAbove(Solid(0, 1, 7)), Solid(2, 3, 9)}}},
       {0xA0, 0, 0, 7}},
      // A literal span is cut where the spans above end: the first piece
      // carries the skip, the next skips nothing of its own; a piece over a
      // solid span is run-coded, even a pixel that has the colour above.
      {"a literal span cut at the spans above",
       6,
       {{{Solid(0, 1, 9), Solid(2, 3, 7), Literal(4, {1, 2})}},
        {{Solid(0, 1, 9), Literal(2, {7, 8, 1, 3})}}},
       {0x91, 0, 0, 7, 0x81, 0, 0, 8, 0x89, 0, 0, 3}},
      // Delta rows, in a literal: a pixel equal to the one above is skipped
      // rather than starting a run with its right neighbour.
      {"equal to the pixel above wins over a run",
       4,
       {{{Literal(0, {9, 5, 7, 7})}}, {{Literal(0, {4, 5, 5, 5})}}},
       {0x81, 0, 0, 4, 0x8A, 0, 0, 5}},
      // Delta rows, in a run: the run goes on over pixels equal to the ones
      // above.
      {"a run goes on over pixels equal to the ones above",
       4,
       {{{Literal(0, {1, 5, 5, 5})}}, {{Literal(0, {5, 5, 5, 5})}}},
       {0x84, 0, 0, 5}},
      // Delta rows, after skipped pixels: a changed pixel equal to its right
      // neighbour starts a run, which carries the skip; a run that stops
      // before the last pixel leaves it a literal, even when it equals the
      // pixel above.
      {"a run after skipped pixels, then the last pixel",
       4,
       {{{Literal(0, {1, 2, 3, 8})}}, {{Literal(0, {1, 6, 6, 8})}}},
       {0x8A, 0, 0, 6, 0x81, 0, 0, 8}},
      // Delta rows: the last pixel goes with the pending literal pixels even
      // when it equals the pixel above.
      {"the last pixel joins the pending literal",
       3,
       {{{Literal(0, {9, 9, 3})}}, {{Literal(0, {1, 2, 3})}}},
       {0x81, 0, 0, 1, 0x81, 0, 0, 2, 0x81, 0, 0, 3}},
      // Delta rows ending on pixels equal to the ones above: one skip for them
      // and the last pixel, carrying the colour of the first of them.
      {"a skip to the end of a literal piece",
       3,
       {{{Literal(0, {1, 2, 3})}}, {{Literal(0, {9, 2, 3})}}},
       {0x81, 0, 0, 9, 0x90, 0, 0, 2}},
      // The skip brought into a literal piece is written on its own (with the
      // colour of the piece's first pixel) when that pixel equals the one
      // above ...
      {"the skip brought into a piece that starts unchanged",
       6,
       {{{Solid(0, 1, 9), Literal(2, {1, 2, 3, 4})}}, {{Solid(0, 1, 9), Literal(2, {1, 2, 9, 8})}}},
       {0x90, 0, 0, 1, 0x91, 0, 0, 9, 0x81, 0, 0, 8}},
      // ... or, over a solid span above, when the piece starts with a run.
      {"the skip brought into a piece that starts with a run",
       5,
       {{{Solid(0, 1, 9), Solid(2, 4, 7)}}, {{Solid(0, 1, 9), Literal(2, {6, 6, 5})}}},
       {0x90, 0, 0, 6, 0x82, 0, 0, 6, 0x81, 0, 0, 5}},
      // Run coder: pixels join the pending literal until one equals its right
      // neighbour; the literal is written, then the run.
      {"a literal of four, then a run",
       6,
       {{{Literal(0, {1, 2, 3, 4, 5, 5})}}},
       {0x00, 0x00, 0x00, 0x04, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0x82, 0, 0, 5}},
      // Run coder: a run straight after another run.
      {"a run after a run", 4, {{{Literal(0, {2, 2, 3, 3})}}}, {0x82, 0, 0, 2, 0x82, 0, 0, 3}},
  };
}

// The colours of a model line as the codes carry them; spans flagged as the
// line above take its colours.
volmira_test::Row rowOf(const Line& line, const volmira_test::Row& above) {
  volmira_test::Row row(above.size(), volmira_test::WHITE);
  for (const omba_test::Span& s : line.spans)
    for (int32_t x = s.x0; x <= s.x1; ++x)
      row[static_cast<size_t>(x)] = s.sameAbove ? above[static_cast<size_t>(x)]
                                    : s.literal ? s.pixels[static_cast<size_t>(x - s.x0)] & 0xFFFFFF
                                                : s.colour & 0xFFFFFF;
  return row;
}

TEST(VOLMIRAEncoderTieOrder, EachChoiceByteForByte) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.rule);
    // The table itself: the codes paint the line over the line above.
    volmira_test::Row above(static_cast<size_t>(c.width), volmira_test::WHITE);
    for (size_t y = 0; y + 1 < c.lines.size(); ++y) above = rowOf(c.lines[y], above);
    const auto painted = volmira_test::DecodeLine(c.codes, above);
    ASSERT_TRUE(painted.has_value());
    EXPECT_EQ(*painted, rowOf(c.lines.back(), above));

    OutputServices env{size_t{8} << 20};
    ES_LinePool* pool = omba_test::MakePool(env.get(), c.width, 2);
    ASSERT_NE(pool, nullptr);
    std::vector<uint8_t> buffer(static_cast<size_t>(ES_VOLMIRAEncoder_CodeBound(c.width)));
    ES_SpanLine* previous = nullptr;
    std::vector<uint8_t> codes;
    for (const Line& model : c.lines) {
      ES_SpanLine* line = ES_LinePool_GetLine(pool);
      ASSERT_NE(line, nullptr);
      omba_test::Fill(line, model, 4);
      const int64_t n = ES_VOLMIRAEncoder_CodeLine(line, previous, c.width, buffer.data(),
                                                   static_cast<int64_t>(buffer.size()));
      ASSERT_GE(n, 0);
      codes.assign(buffer.begin(), buffer.begin() + n);
      if (previous != nullptr) ES_LinePool_PutLine(pool, previous);
      previous = line;
    }
    ES_LinePool_PutLine(pool, previous);
    ES_LinePool_Release(pool);
    EXPECT_EQ(codes, c.codes);
  }
}

}  // namespace
