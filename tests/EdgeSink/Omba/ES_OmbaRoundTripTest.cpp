// Round trips of random pages through the encoder and back through the decoder
// and the reference decoder, for every combination both sides take.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"
#include "OmbaTestSupport.h"

namespace {

using namespace omba_test;

// One configuration for both the encoder and the decoder.
struct Case {
  const char* name;
  CodecSetup setup;
  ES_PixelFormat pageFormat;  // what the decoder is told
  bool randomFourthByte;      // pass pixels carry an uncoded fourth byte
};

const Case CASES[] = {
    {"1 byte, tag 0", {{0, 1, 0, 0}, 0, {0, 1, 0, 0}}, {0, 1, 0, 0}, false},
    {"1 byte, tag 8", {{0, 1, 0, 0}, 8, {0, 1, 0, 0}}, {0, 1, 0, 0}, false},
    {"1 byte type 1, tag 8 first", {{1, 1, 0, 0}, 0x01000008, {1, 1, 0, 0}}, {1, 1, 0, 0}, false},
    {"3 bytes, tag 0", {{2, 3, 0, 1}, 0, {2, 3, 0, 1}}, {2, 3, 0, 1}, false},
    {"3 bytes, tag 8", {{2, 3, 0, 1}, 8, {2, 3, 0, 1}}, {2, 3, 0, 1}, false},
    {"3 bytes, tag 255", {{3, 3, 0, 0}, 255, {3, 3, 0, 0}}, {3, 3, 0, 0}, false},
    {"3 of 4 bytes, tag 8", {{2, 3, 0, 1}, 8, {2, 4, 2, 1}}, {2, 3, 0, 1}, true},
    {"3 of 4 bytes, spare first", {{2, 3, 0, 1}, 0, {2, 4, 1, 0}}, {2, 3, 0, 1}, true},
    {"3 of 4 bytes, tag first, spare first",
     {{2, 3, 0, 1}, 0x01000008, {2, 4, 1, 1}},
     {2, 4, 1, 1},
     false},
    {"base page", {{2, 4, 2, 1}, 255, {2, 4, 2, 1}}, {2, 4, 2, 1}, true},
    {"base page type 3", {{3, 4, 2, 0}, 255, {3, 4, 2, 0}}, {3, 4, 2, 0}, false},
    {"4 bytes, tag 0", {{4, 4, 0, 0}, 0, {4, 4, 0, 0}}, {4, 4, 0, 0}, false},
    {"4 bytes, tag 8", {{4, 4, 0, 2}, 8, {4, 4, 0, 2}}, {4, 4, 0, 2}, false},
    {"4 bytes, tag 8 first", {{4, 4, 0, 0}, 0x01000008, {4, 4, 0, 0}}, {4, 4, 0, 0}, false},
};

// Random pages with runs, repeated and shifted lines, blank lines, literal
// noise and every tag class.
class PageMaker {
 public:
  PageMaker(uint32_t seed, const Case& c) : rng_(seed), case_(c) {
    bytes_ = c.setup.pass.bytesPerPixel;
    const int32_t comps = Components(c.setup);
    // With one component the sentinel is 0; otherwise all bits are set. The sentinel's class comes
    // from the component count and the low byte of the tag mode word.
    sentinel_ = comps == 1 ? 0 : 0xFFFFFFFFu;
    sentinelClass_ = ES_OmbaLineCode_SentinelClass(comps, c.setup.tagModeWord & 0xFF);
    // Six random words plus the sentinel. Drawing from this palette makes equal neighbours and
    // sentinel-valued spans common.
    for (int i = 0; i < 6; ++i) palette_.push_back(word());
    palette_.push_back(sentinel_);
  }

  std::vector<Line> page(int32_t width, int32_t height) {
    std::vector<Line> lines;
    std::vector<Pixel> previous;
    for (int32_t y = 0; y < height; ++y) {
      const int mode = static_cast<int>(rng_() % 100);
      if (y > 0 && mode < 15) {
        // The line above again, span for span; literal spans may say so.
        Line copy = lines.back();
        // Only literal spans can be marked as repeating the line above, and then half of the time.
        for (Span& s : copy.spans) s.sameAbove = s.literal && rng_() % 2 == 0;
        lines.push_back(copy);
        continue;
      }
      std::vector<Pixel> px(static_cast<size_t>(width));
      if (y > 0 && mode < 30) {
        // Shifts by -2 to 2. Pixels shifted in from beyond the line's ends are new random pixels.
        const int32_t shift = static_cast<int32_t>(rng_() % 5) - 2;
        for (int32_t x = 0; x < width; ++x) {
          const int32_t from = x + shift;
          px[x] = from >= 0 && from < width ? previous[from] : Pixel{word(), cls()};
        }
      } else if (mode < 38) {
        for (Pixel& p : px) p = {sentinel_, static_cast<uint32_t>(sentinelClass_)};
      } else {
        int32_t x = 0;
        while (x < width) {
          // Cuts the line into stretches of length() pixels, cut short at the right edge. Kind 0
          // keeps one palette value, 1 is noise, 2 replaces about one pixel in three, and 3 draws
          // each pixel from the palette.
          const int32_t n = std::min<int32_t>(width - x, length());
          const int kind = static_cast<int>(rng_() % 4);
          const uint32_t c = cls();
          uint32_t v = palette_[rng_() % palette_.size()];
          for (int32_t i = 0; i < n; ++i, ++x) {
            if (kind == 1) v = word();                     // noise
            if (kind == 2 && rng_() % 3 == 0) v = word();  // mostly flat
            if (kind == 3) v = palette_[rng_() % palette_.size()];
            // About one pixel in eight gets its own random class, which breaks runs and literal
            // spans.
            px[x] = {v, rng_() % 8 == 0 ? cls() : c};
          }
        }
      }
      lines.push_back(spans(px));
      previous = PixelsOf(lines.back(), bytes_);
      // Keeps only the tag bits of the flags, the same form cls() produces, so shifted-in pixels
      // and new pixels look alike.
      for (Pixel& p : previous) p.flags &= ES_SPAN_TAG_MASK;
    }
    return lines;
  }

 private:
  uint32_t word() {
    uint32_t v = static_cast<uint32_t>(rng_());
    // Half of the words keep only the low four bits of each byte, so byte differences are often
    // small.
    if (rng_() % 2 == 0) v &= 0x0F0F0F0F;  // small differences too
    if (bytes_ == 1) return v & 0xFF;
    if (bytes_ == 3) return v & 0xFFFFFF;
    if (!case_.randomFourthByte) {
      const bool spareFirst = case_.setup.pass.fourthByte == 1 && Components(case_.setup) == 3;
      // With three components and no random fourth byte, the spare byte is cleared. It is the low
      // byte when fourthByte is 1, otherwise the top byte.
      if (Components(case_.setup) == 3) v &= spareFirst ? 0xFFFFFF00u : 0x00FFFFFFu;
    }
    return v;
  }
  uint32_t cls() { return static_cast<uint32_t>(rng_() % 4); }
  // Each of the four ranges is drawn equally often, so single pixels, short runs and runs of up to
  // 3000 all occur.
  int32_t length() {
    switch (rng_() % 4) {
      case 0:
        return 1;
      case 1:
        return 1 + static_cast<int32_t>(rng_() % 4);
      case 2:
        return 1 + static_cast<int32_t>(rng_() % 40);
      default:
        return 1 + static_cast<int32_t>(rng_() % 3000);
    }
  }
  // Cuts pixels into spans: runs of one pixel value become solid spans, the
  // rest literal spans; sometimes the whole line is literal.
  Line spans(const std::vector<Pixel>& px) {
    Line line;
    // One line in five is cut into literal spans only.
    const bool allLiteral = rng_() % 5 == 0;
    const int32_t width = static_cast<int32_t>(px.size());
    int32_t x = 0;
    while (x < width) {
      int32_t run = 1;
      // `run` counts the pixels from x that share both word and flags with pixel x. It is at least
      // 1.
      while (x + run < width && px[x + run].word == px[x].word && px[x + run].flags == px[x].flags)
        ++run;
      const int32_t cls = static_cast<int32_t>(px[x].flags);
      if (!allLiteral && (run > 1 || rng_() % 2 == 0)) {
        // A solid span takes a random part of the run, so one run may be cut into several adjacent
        // solid spans of the same value.
        const int32_t n = 1 + static_cast<int32_t>(rng_() % run);
        line.spans.push_back(Solid(x, x + n - 1, px[x].word, cls));
        x += n;
      } else {
        std::vector<uint32_t> pixels;
        const int32_t most = 1 + static_cast<int32_t>(rng_() % 50);
        // Gathers at most `most` pixels (1 to 50) of the same class as pixel x. Pixel x always
        // qualifies, so the loop always advances.
        while (x < width && static_cast<int32_t>(pixels.size()) < most &&
               static_cast<int32_t>(px[x].flags) == cls)
          pixels.push_back(px[x++].word);
        line.spans.push_back(Literal(x - static_cast<int32_t>(pixels.size()), pixels, cls));
      }
    }
    return line;
  }

  std::mt19937 rng_;
  // Refers to the caller's Case, which must outlive the maker.
  const Case& case_;
  int32_t bytes_;
  uint32_t sentinel_;
  int32_t sentinelClass_;
  std::vector<uint32_t> palette_;
};

// The coded content of a decoded pixel, read in the decoder's page format.
Pixel codedAs(const Case& c, const Pixel& p) {
  // Same setup, with the pass format replaced by the format the decoder was given.
  CodecSetup page = c.setup;
  page.pass = c.pageFormat;
  return Coded(page, p);
}

void checkRoundTrip(const Services& env, const Case& c, int32_t width,
                    const std::vector<Line>& lines) {
  const int32_t height = static_cast<int32_t>(lines.size());
  // The encoder must accept the pass and every line, and EndPass must return the total byte count.
  // Every pool line must be free again afterwards.
  const Encoded enc = Encode(env, c.setup, width, lines);
  ASSERT_EQ(enc.beginPass, 0);
  for (int64_t r : enc.putLine) ASSERT_EQ(r, 0);
  ASSERT_EQ(enc.endPass, static_cast<int64_t>(enc.bytes.size()));
  EXPECT_EQ(enc.freeLinesAfter, enc.poolLines);

  // The decoder must produce every line, use exactly the encoded bytes and free its pool lines.
  const Decoded dec = Decode(env, c.setup, width, height, enc.bytes, &c.pageFormat);
  ASSERT_EQ(dec.beginPass, 0);
  ASSERT_EQ(static_cast<int32_t>(dec.lines.size()), height);
  EXPECT_EQ(dec.endPass, 0);
  EXPECT_EQ(dec.bytesUsed, static_cast<int64_t>(enc.bytes.size()));
  EXPECT_EQ(dec.freeLinesAfter, dec.poolLines);
  const ModelPage model = ModelDecode(enc.bytes, c.setup, width, height);
  ASSERT_TRUE(model.ok);
  for (int32_t y = 0; y < height; ++y) {
    const std::vector<Pixel> in = PixelsOf(lines[y], c.setup.pass.bytesPerPixel);
    for (int32_t x = 0; x < width; ++x) {
      // Both sides go through Coded, so bits the codec does not carry, such as a random fourth
      // byte, cannot cause a mismatch.
      const Pixel want = Coded(c.setup, in[x]);
      const Pixel got = codedAs(c, dec.lines[y][x]);
      ASSERT_EQ(got.word, want.word) << "line " << y << " x " << x;
      ASSERT_EQ(got.flags, want.flags) << "line " << y << " x " << x;
      ASSERT_EQ(model.lines[y][x].word, want.word) << "model, line " << y << " x " << x;
      ASSERT_EQ(model.lines[y][x].flags, want.flags) << "model, line " << y << " x " << x;
    }
  }
}

TEST(OmbaRoundTrip, RandomPagesComeBackExactly) {
  Services env;
  // Each case gets its own seed. The dimension generator takes the next one.
  uint32_t seed = 20261214;
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    PageMaker maker(seed++, c);
    std::mt19937 dims(seed);
    const int32_t widths[] = {1, 2, 3, 7, 8, 9, 17, 64, 100, 257};
    for (int32_t width : widths) {
      SCOPED_TRACE(width);
      // Heights from 1 to 10 lines.
      const int32_t height = 1 + static_cast<int32_t>(dims() % 10);
      checkRoundTrip(env, c, width, maker.page(width, height));
      // An ASSERT failing inside checkRoundTrip returns only from that helper, so this check stops
      // the test at the first fatal failure.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(OmbaRoundTrip, WidePages) {
  Services env;
  // 8000-pixel pages for three cases: one byte with tag 8, the base page, and four bytes with tag
  // 8.
  const Case* picks[] = {&CASES[1], &CASES[9], &CASES[12]};
  uint32_t seed = 8000;
  for (const Case* c : picks) {
    SCOPED_TRACE(c->name);
    PageMaker maker(seed++, *c);
    checkRoundTrip(env, *c, 8000, maker.page(8000, 6));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Solid lines that repeat for many lines: a few spans per line, long runs
// across lines and chunks of 17057.
TEST(OmbaRoundTrip, LongRunsAcrossLines) {
  Services env;
  // The base page format.
  const Case& c = CASES[9];
  std::vector<Line> lines;
  for (int32_t y = 0; y < 40; ++y) {
    if (y % 13 == 12)
      lines.push_back({{Solid(0, 2999, 0x00102030, 1)}});
    else
      lines.push_back({{Solid(0, 999, 0xFFFFFFFF, 3), Solid(1000, 2999, 0x00405060, 0)}});
  }
  // 40 lines of 3000 pixels are 120000 pixels in all.
  checkRoundTrip(env, c, 3000, lines);
}

}  // namespace
