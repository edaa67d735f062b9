// The delta-row encoder of VOLMIRA: the codes of single lines byte for byte
// (among them each choice among codes that paint the same line; a decoder
// paints the same pixels whichever is chosen, so the bytes were worked out by
// hand from the encoder's rules and are read back by the test decoder as a
// check of the table itself), long runs and skips split into 14-bit fields, and
// random pages (replayed lines, bit-6 spans, widths above 16383) read back by
// the test decoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdgeSink/Codec/src/ES_VOLMIRAEncoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "tests/EdgeSink/Codec/VolmiraTestDecoder.h"
#include "tests/EdgeSink/Omba/OmbaTestSupport.h"

namespace {

using omba_test::Line;
using omba_test::Literal;
using omba_test::Solid;
using volmira_test::Row;

// A word whose bytes 0, 1, 2 are the pixel's colour bytes; the codes carry them
// as bytes 2, 1, 0.
constexpr uint32_t C = 0x00112233;

// Codes lines one after the other (the first with nothing above) and returns
// each line's codes.
struct Coder {
  OutputServices env{size_t{8} << 20};
  ES_LinePool* pool;
  int32_t width;
  std::vector<uint8_t> buffer;
  explicit Coder(int32_t w) : width(w), buffer(static_cast<size_t>(ES_VOLMIRAEncoder_CodeBound(w))) {
    pool = omba_test::MakePool(env.get(), w, 2);
    EXPECT_NE(pool, nullptr);
  }
  ~Coder() { ES_LinePool_Release(pool); }
  std::vector<std::vector<uint8_t>> code(const std::vector<Line>& lines) {
    std::vector<std::vector<uint8_t>> out;
    ES_SpanLine* above = nullptr;
    for (const Line& model : lines) {
      ES_SpanLine* line = ES_LinePool_GetLine(pool);
      omba_test::Fill(line, model, 4);
      const int64_t n = ES_VOLMIRAEncoder_CodeLine(line, above, width, buffer.data(),
                                                   static_cast<int64_t>(buffer.size()));
      EXPECT_GE(n, 0);
      out.emplace_back(buffer.begin(), buffer.begin() + std::max<int64_t>(n, 0));
      if (above != nullptr) ES_LinePool_PutLine(pool, above);
      above = line;
    }
    if (above != nullptr) ES_LinePool_PutLine(pool, above);
    return out;
  }
};

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Line sameAbove(Line l) {
  for (auto& s : l.spans) s.sameAbove = true;
  return l;
}
omba_test::Span sameAbove(omba_test::Span s) {
  s.sameAbove = true;
  return s;
}

constexpr uint32_t WHITE = 0xFFFFFF;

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

TEST(VOLMIRAEncoder, LineCodesByteForByte) {
  struct Case {
    const char* name;
    int32_t width;
    std::vector<Line> lines;  // coded one after the other; the last line's codes are compared
    std::vector<uint8_t> codes;
  };
  const Line literal5{{Literal(0, {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F})}};
  const Line mixed{{Solid(0, 3, C), Literal(4, {0xA1, 0xA1, 0xA1, 0xB2}), Solid(8, 9, 0xFFFFFF)}};
  const std::vector<Case> cases = {
      {"solid of 8 on the first line", 8, {{{Solid(0, 7, C)}}}, {0x40, 0, 0, 8, 0, 0x11, 0x22, 0x33}},
      {"solid of 7 on the first line", 7, {{{Solid(0, 6, C)}}}, {0x87, 0x11, 0x22, 0x33}},
      {"literal of 5",
       5,
       {literal5},
       {0x00, 0, 0, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0}},
      {"literal of 3: one short repeat per pixel",
       3,
       {{{Literal(0, {0x010203, 0x040506, 0x070809})}}},
       {0x81, 1, 2, 3, 0x81, 4, 5, 6, 0x81, 7, 8, 9}},
      {"a run inside a literal span",
       10,
       {mixed},
       {0x84, 0x11, 0x22, 0x33, 0x83, 0, 0, 0xA1, 0x81, 0, 0, 0xB2, 0x82, 0xFF, 0xFF, 0xFF}},
      {"blank line", 9, {{{Solid(0, 8, 0x00FFFFFF)}}}, {}},
      {"blank whatever the fourth byte", 9, {{{Solid(0, 8, 0x7FFFFFFF)}}}, {}},
      {"replayed line of 10: one short skip", 10, {mixed, sameAbove(mixed)}, {0xD0, 0x11, 0x22, 0x33}},
      {"replayed literal line: the skip carries the first pixel's colour",
       5,
       {literal5, sameAbove(literal5)},
       {0xA8, 0x01, 0x02, 0x03}},
      {"replayed line of 40: one long skip",
       40,
       {{{Solid(0, 39, C)}}, {{{Solid(0, 39, C, 0), }}}},
       {0x40, 0x0A, 0x00, 0x00}},
      {"solid over the same colour above, longer than it",
       12,
       {{{Solid(0, 5, C), Solid(6, 11, 0x445566)}}, {{Solid(0, 11, C)}}},
       {0xB6, 0x11, 0x22, 0x33}},
      {"solid over another colour",
       4,
       {{{Solid(0, 3, 0x445566)}}, {{Solid(0, 3, C)}}},
       {0x84, 0x11, 0x22, 0x33}},
      {"literal over a literal above: equal pixels skipped",
       6,
       {{{Literal(0, {1, 2, 3, 4, 5, 6})}}, {{Literal(0, {1, 2, 9, 9, 5, 7})}}},
       {0x92, 0, 0, 9, 0x89, 0, 0, 7}},
      {"literal of 4 with a skip above 15",
       24,
       {{{Solid(0, 23, C)}}, {{Solid(0, 19, C), Literal(20, {1, 2, 3, 4})}}},
       {0x00, 0x05, 0x00, 0x04, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4}},

      // The choices among codes that paint the same line: which code form a
      // skip and a count take, how spans are compared with the line above, and
      // the order in which the run and delta coders prefer a skip, a run or a
      // literal. Colours are small numbers: a pixel word v is carried as the
      // bytes 0, 0, v.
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table itself: the codes paint the line over the line above.
    volmira_test::Row above(static_cast<size_t>(c.width), volmira_test::WHITE);
    for (size_t y = 0; y + 1 < c.lines.size(); ++y) above = rowOf(c.lines[y], above);
    const auto painted = volmira_test::DecodeLine(c.codes, above);
    ASSERT_TRUE(painted.has_value());
    EXPECT_EQ(*painted, rowOf(c.lines.back(), above));

    Coder coder(c.width);
    const auto codes = coder.code(c.lines);
    EXPECT_EQ(codes.back(), c.codes);
  }
}

TEST(VOLMIRAEncoder, LongRunsAndSkipsAreSplit) {
  const int32_t width = 30000;
  Coder coder(width);
  ASSERT_NE(coder.pool, nullptr);
  // First line: one solid span of 30000: repeats of 16383 and 13617.
  const Line solid{{Solid(0, width - 1, C)}};
  auto longRepeat = [](int32_t skip, int32_t count) {
    return std::vector<uint8_t>{static_cast<uint8_t>(0x40 | (skip >> 10)),
                                static_cast<uint8_t>(skip >> 2),
                                static_cast<uint8_t>((skip & 3) << 6 | count >> 8),
                                static_cast<uint8_t>(count), 0, 0x11, 0x22, 0x33};
  };
  auto longSkip = [](int32_t skip) {
    return std::vector<uint8_t>{static_cast<uint8_t>(0x40 | (skip >> 10)),
                                static_cast<uint8_t>(skip >> 2),
                                static_cast<uint8_t>((skip & 3) << 6), 0};
  };
  // Second line: the same colour with a different last pixel: the skip of 29999
  // is split, then one pixel follows.
  const Line changedEnd{{Solid(0, width - 2, C), Solid(width - 1, width - 1, 0x445566)}};
  const auto codes = coder.code({solid, changedEnd, sameAbove(changedEnd)});
  EXPECT_EQ(codes[0], cat({longRepeat(0, 16383), longRepeat(0, 13617)}));
  EXPECT_EQ(codes[1], cat({longSkip(16383),
                           {0x40 | (13616 >> 10), static_cast<uint8_t>(13616 >> 2),
                            static_cast<uint8_t>((13616 & 3) << 6), 1, 0, 0x44, 0x55, 0x66}}));
  EXPECT_EQ(codes[2], cat({longSkip(16383), longSkip(13617)}));
  // And the decoder reads the same pixels.
  Row row(width, volmira_test::WHITE);
  for (const auto& c : codes) {
    const auto next = volmira_test::DecodeLine(c, row);
    ASSERT_TRUE(next.has_value());
    row = *next;
  }
  EXPECT_EQ(row[0], 0x112233u);
  EXPECT_EQ(row[width - 2], 0x112233u);
  EXPECT_EQ(row[width - 1], 0x445566u);
}

TEST(VOLMIRAEncoder, ALongLiteralIsSplit) {
  const int32_t width = 17000;
  Coder coder(width);
  std::vector<uint32_t> pixels(width);
  for (int32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(x)] = static_cast<uint32_t>(x * 7 + (x & 1));
  const auto codes = coder.code({Line{{Literal(0, pixels)}}});
  ASSERT_GE(codes[0].size(), 4u);
  EXPECT_EQ(codes[0][0], 0x00);
  EXPECT_EQ((codes[0][2] & 0x3F) << 8 | codes[0][3], 16383);
  const auto row = volmira_test::DecodeLine(codes[0], Row(width, volmira_test::WHITE));
  ASSERT_TRUE(row.has_value());
  for (int32_t x = 0; x < width; ++x) ASSERT_EQ((*row)[static_cast<size_t>(x)], pixels[static_cast<size_t>(x)] & 0xFFFFFF) << x;
}

// A random page of few colours: solid and literal spans, white lines, lines
// replayed whole or in part with their unchanged spans flagged bit 6, long spans.
std::vector<Line> randomPage(std::mt19937& rng, int32_t width, int32_t height) {
  const uint32_t palette[] = {0xFFFFFF, 0x000000, 0x112233, 0xC00010, 0x0A0B0C, 0xFF00FF};
  auto colour = [&] { return palette[rng() % 6] | (rng() % 2 ? 0xAB000000u : 0u); };
  std::vector<Line> lines;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t kind = rng() % 6;
    if (kind == 0) {
      lines.push_back(Line{{Solid(0, width - 1, 0xFFFFFF)}});
      continue;
    }
    if (kind <= 2 && !lines.empty()) {
      Line l = lines.back();
      // Replayed: each span either flagged unchanged or given new content.
      for (auto& s : l.spans) {
        if (rng() % 3 != 0) {
          s.sameAbove = true;
        } else {
          s.sameAbove = false;
          if (s.literal)
            for (auto& p : s.pixels) p = rng() % 2 ? colour() : p;
          else
            s.colour = colour();
        }
      }
      lines.push_back(l);
      continue;
    }
    Line l;
    for (int32_t x = 0; x < width;) {
      const int32_t longest = rng() % 10 == 0 ? 20000 : 12;
      const int32_t n = std::min<int32_t>(width - x, 1 + static_cast<int32_t>(rng() % longest));
      if (rng() % 2 == 0) {
        l.spans.push_back(Solid(x, x + n - 1, colour()));
      } else {
        std::vector<uint32_t> px;
        uint32_t v = colour();
        for (int32_t i = 0; i < n; ++i) {
          if (rng() % 3 == 0) v = colour();
          px.push_back(v);
        }
        l.spans.push_back(Literal(x, px));
      }
      x += n;
    }
    lines.push_back(l);
  }
  return lines;
}

TEST(VOLMIRAEncoder, RandomPagesReadBackByTheDecoder) {
  std::mt19937 rng(42);
  for (int32_t width : {1, 2, 5, 33, 300, 17001}) {
    const int32_t height = width > 1000 ? 12 : 60;
    Coder coder(width);
    const std::vector<Line> lines = randomPage(rng, width, height);
    const auto codes = coder.code(lines);
    Row row(static_cast<size_t>(width), volmira_test::WHITE);
    for (int32_t y = 0; y < height; ++y) {
      const auto& c = codes[static_cast<size_t>(y)];
      const bool blank = c.empty();
      if (blank) {
        row.assign(static_cast<size_t>(width), volmira_test::WHITE);
      } else {
        const auto next = volmira_test::DecodeLine(c, row);
        ASSERT_TRUE(next.has_value()) << "width " << width << " line " << y;
        row = *next;
      }
      const std::vector<omba_test::Pixel> in = omba_test::PixelsOf(lines[static_cast<size_t>(y)], 4);
      int32_t wrong = 0;
      for (int32_t x = 0; x < width; ++x)
        if (row[static_cast<size_t>(x)] != (in[static_cast<size_t>(x)].word & 0xFFFFFF)) ++wrong;
      EXPECT_EQ(wrong, 0) << "width " << width << " line " << y;
      EXPECT_LE(static_cast<int64_t>(c.size()), ES_VOLMIRAEncoder_CodeBound(width));
    }
  }
}

TEST(VOLMIRAEncoder, TheWorstLineFitsTheBound) {
  // One-pixel solid spans of alternating colours: one 4-byte code per pixel.
  const int32_t width = 5100;
  Line l;
  for (int32_t x = 0; x < width; ++x) l.spans.push_back(Solid(x, x, x % 2 ? C : 0x445566));
  Coder coder(width);
  const auto codes = coder.code({l});
  EXPECT_EQ(codes[0].size(), 4u * width);
  EXPECT_LE(static_cast<int64_t>(codes[0].size()), ES_VOLMIRAEncoder_CodeBound(width));
}

}  // namespace
