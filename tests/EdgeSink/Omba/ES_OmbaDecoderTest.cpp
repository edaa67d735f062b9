// The decoder's page life cycle, its refusals, and its robustness against
// truncated, bit-flipped and random streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "OmbaTestSupport.h"

namespace {

using namespace omba_test;

TEST(OmbaDecoder, PageOfHeightZero) {
  Services env;
  const Encoded enc = Encode(env, BASE_PAGE, 10, {});
  ASSERT_EQ(enc.beginPass, 0);
  EXPECT_EQ(enc.bytes, Bits("11111 111"));
  const Decoded dec = Decode(env, BASE_PAGE, 10, 0, enc.bytes);
  EXPECT_EQ(dec.beginPass, 0);
  EXPECT_TRUE(dec.lines.empty());
  EXPECT_EQ(dec.endPass, 0);
  EXPECT_EQ(dec.freeLinesAfter, dec.poolLines);
}

TEST(OmbaDecoder, EndOfPageAtALineStartEndsThePageEarly) {
  Services env;
  // A page of one line read as a page of two: the second line starts with the
  // end-of-page code.
  const Decoded dec = Decode(env, ONE_BYTE, 4, 2, {0x2A, 0x11, 0xFF});
  EXPECT_EQ(dec.beginPass, 0);
  EXPECT_TRUE(dec.lines.empty());
  EXPECT_EQ(dec.state, ES_OMBA_DECODER_DONE);
  EXPECT_LT(dec.endPass, 0);
  EXPECT_EQ(dec.freeLinesAfter, dec.poolLines);
}

TEST(OmbaDecoder, LiteralPixelsOfTheImageClassJoinOneSpan) {
  Services env;
  // Image pixels are literal spans and join; class 0 literals are one-pixel
  // solid spans.
  const std::vector<Line> lines = {{{Literal(0, {5, 9}, 2), Literal(2, {5, 9}, 0)}}};
  const Encoded enc = Encode(env, ONE_BYTE_TAGGED, 4, lines);
  const Decoded dec = Decode(env, ONE_BYTE_TAGGED, 4, 1, enc.bytes);
  ASSERT_EQ(dec.lines.size(), 1u);
  EXPECT_EQ(dec.spanCounts[0], 3);
  EXPECT_EQ(dec.lines[0][0].flags, ES_SPAN_LITERAL | 2);
  EXPECT_EQ(dec.lines[0][1].flags, ES_SPAN_LITERAL | 2);
  EXPECT_EQ(dec.lines[0][2].flags, 0u);
  EXPECT_EQ(dec.lines[0][3].flags, 0u);
  EXPECT_EQ(dec.lines[0][3].word, 9u);
}

TEST(OmbaDecoder, RunsAcrossLinesComeBackAsSolidSpans) {
  Services env;
  // One left run of 200000 pixels over 100 lines: every line one solid span.
  std::vector<Line> lines(100, Line{{Solid(0, 1999, 0)}});
  const Encoded enc = Encode(env, ONE_BYTE, 2000, lines);
  const Decoded dec = Decode(env, ONE_BYTE, 2000, 100, enc.bytes);
  ASSERT_EQ(dec.lines.size(), 100u);
  for (int32_t count : dec.spanCounts) EXPECT_EQ(count, 1);
  EXPECT_EQ(dec.endPass, 0);
}

TEST(OmbaDecoder, GivesBackWhatItReadPastThePage) {
  Services env;
  const std::vector<uint8_t> page = {0x2A, 0x11, 0xFF};
  const std::vector<uint8_t> after(100, 0xA5);
  const Decoded dec = Decode(env, ONE_BYTE, 4, 1, page, nullptr, 7, after);
  EXPECT_EQ(dec.endPass, 0);
  EXPECT_EQ(dec.bytesUsed, 10);
  EXPECT_EQ(dec.fileOffsetAfter, 10);
}

struct Refusal {
  const char* name;
  ES_PixelFormat descriptor;
  int32_t tagModeWord;
  ES_PixelFormat page;
  const char* message;  // nullptr: refused without a message
};

TEST(OmbaDecoder, RefusesWhatItWouldReadWrongly) {
  const Refusal cases[] = {
      {"type 4 page of type 2", {4, 4, 0, 0}, 8, {2, 4, 2, 0}, "350"},
      {"type 4, tag 255", {4, 4, 0, 0}, 255, {4, 4, 0, 0}, "350"},
      {"type 2 page of type 4", {2, 3, 0, 1}, 8, {4, 4, 0, 0}, "359"},
      {"types 2, 3, 4 bytes, tag 8", {2, 4, 2, 1}, 8, {2, 4, 2, 1}, "359"},
      {"types 2, 3, 4 bytes, tag 0", {3, 4, 2, 1}, 0, {3, 4, 2, 1}, "359"},
      {"tag 255, spare byte first", {2, 4, 1, 1}, 255, {2, 4, 1, 1}, "359"},
      {"tag 255, tag first", {2, 4, 2, 1}, 0x010000FF, {2, 4, 2, 1}, "359"},
      {"spare byte first outside tag first", {2, 3, 0, 1}, 8, {2, 4, 1, 1}, "359"},
      {"type 5", {5, 4, 0, 0}, 0, {5, 4, 0, 0}, "365"},
      {"1 byte, tag 255", {0, 1, 0, 0}, 255, {0, 1, 0, 0}, "1268"},
      {"1 byte, 4-byte page", {0, 1, 0, 0}, 8, {0, 4, 0, 0}, "365"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Services env;
    MessageCapture messages;
    const CodecSetup setup{c.descriptor, c.tagModeWord, c.page};
    const Decoded dec = Decode(env, setup, 4, 1, {0xFF}, &c.page);
    EXPECT_EQ(dec.beginPass, -1);
    EXPECT_TRUE(Posted(messages, std::string("EdgeSink : Fatal Error at "
                                             "EdgeSink/Codec/Omba/src/ES_OmbaDecoder, ") +
                                     c.message + "\n"));
    EXPECT_EQ(dec.freeLinesAfter, dec.poolLines);
  }
}

// Drives the decoder by hand for the cases the helper does not cover.
class OmbaDecoderPage : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = MakePool(env.get(), 64, 3);
    ASSERT_NE(pool, nullptr);
    ES_LinePool_AddRef(pool);  // ours, so the pool can be looked at after Destroy
    fd = open((env.directory().path() + "page").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    stream = ES_Stream_Create(ES_STREAM_FILEREAD, 16, 1, nullptr, env.get());
    dec = ES_OmbaDecoder_Create(8, 0, &ONE_BYTE.descriptor, 8, 0, &ONE_BYTE.descriptor, pool,
                                stream, nullptr, env.get());
    ASSERT_NE(dec, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(dec->ops.Destroy(dec), 0);
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
    EXPECT_EQ(ES_LinePool_Release(pool), 0);
    stream->ops.Destroy(stream);
    close(fd);
  }
  void begin(const std::vector<uint8_t>& bytes, int32_t width, int32_t height, int32_t expect) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(fd, 0, SEEK_SET);
    ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd), 0);
    ASSERT_EQ(dec->ops.SelectDescriptor(dec, 0, nullptr), 0);
    ES_PixelFormat format = ONE_BYTE.descriptor;
    ASSERT_EQ(dec->ops.BeginPass(dec, width, height, &format), expect);
  }

  Services env;
  ES_LinePool* pool = nullptr;
  int fd = -1;
  ES_Stream* stream = nullptr;
  ES_Encoder* dec = nullptr;
};

TEST_F(OmbaDecoderPage, NothingAfterTheLastLine) {
  // Three lines of 4 pixels, each one left run of the sentinel (the whole page
  // one run of 12).
  begin(Bits("0 110 0010  11111 111"), 4, 3, 0);
  for (int i = 0; i < 3; ++i) {
    ES_SpanLine* line = dec->ops.GetLine(dec);
    ASSERT_NE(line, nullptr);
    ES_LinePool_PutLine(pool, line);
  }
  // The last line is handed out once only; asking again gives nothing and the
  // pool's free list stays sound.
  EXPECT_EQ(dec->ops.GetLine(dec), nullptr);
  EXPECT_EQ(dec->ops.GetLine(dec), nullptr);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  EXPECT_EQ(dec->ops.EndPass(dec), 0);
  EXPECT_LT(dec->ops.EndPass(dec), 0);  // the page is over
}

TEST_F(OmbaDecoderPage, AbortAfterAllButTheLastLine) {
  begin(Bits("0 110 0010  11111 111"), 4, 3, 0);
  for (int i = 0; i < 2; ++i) ES_LinePool_PutLine(pool, dec->ops.GetLine(dec));
  // The third line was decoded ahead and never handed out: it goes back.
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount - 1);
  EXPECT_EQ(ES_OmbaDecoder_AbortPage(dec), 0);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
}

TEST_F(OmbaDecoderPage, EndPassBeforeTheLastLineGivesTheLineBack) {
  begin(Bits("0 110 0010  11111 111"), 4, 3, 0);
  ES_LinePool_PutLine(pool, dec->ops.GetLine(dec));
  EXPECT_EQ(dec->ops.EndPass(dec), -1);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  EXPECT_EQ(dec->ops.GetLine(dec), nullptr);
}

TEST_F(OmbaDecoderPage, DryStreamInRowOneFailsAtOnce) {
  // A table switch to row 1, where a 0-bit is a literal, and then nothing: the
  // missing bits must not decode as an endless page of literals. The first
  // literal made of missing bits ends the first line: no line is finished and
  // no second literal is read.
  begin({0xF8}, 64, 1000000, 1);
  EXPECT_EQ(ES_OmbaDecoder_GetState(dec), ES_OMBA_DECODER_ERROR);
  const auto* state = reinterpret_cast<const ES_OmbaDecoder*>(dec);
  EXPECT_EQ(state->linesDecoded, 0);
  EXPECT_LE(state->literalCount, 1);
  EXPECT_EQ(dec->ops.GetLine(dec), nullptr);
  EXPECT_EQ(dec->ops.EndPass(dec), -1);
}

TEST_F(OmbaDecoderPage, EmptyStreamFailsAtOnce) {
  begin({}, 64, 1000000, 1);
  EXPECT_EQ(ES_OmbaDecoder_GetState(dec), ES_OMBA_DECODER_ERROR);
}

struct BadStream {
  const char* name;
  const char* bits;
  int32_t width;
  int32_t height;
  int32_t beginPass;
  int32_t stateAfterBegin;
};

TEST(OmbaDecoder, CodesThatCannotOccur) {
  const BadStream cases[] = {
      // After a finished run (e = 1) symbol 5 would name list position 6.
      {"position 6", "0 00  11110 00  11111 111", 4, 1, 1, ES_OMBA_DECODER_ERROR},
      {"escape 100", "11111 100", 4, 1, 1, ES_OMBA_DECODER_ERROR},
      {"escape 110", "0 00 11111 110 11111111", 4, 1, 1, ES_OMBA_DECODER_ERROR},
      {"end of page inside a line", "0 00  11111 111", 4, 1, 1, ES_OMBA_DECODER_ERROR},
      {"end of page at the first line", "11111 111", 4, 1, 1, ES_OMBA_DECODER_DONE},
  };
  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.name);
    Services env;
    const Decoded dec = Decode(env, ONE_BYTE, c.width, c.height, Bits(c.bits));
    EXPECT_EQ(dec.beginPass, c.beginPass);
    EXPECT_EQ(dec.state, c.stateAfterBegin);
    EXPECT_LT(dec.endPass, 0);
    EXPECT_EQ(dec.freeLinesAfter, dec.poolLines);
  }
}

TEST(OmbaDecoder, RunPastTheLastLineFailsTheEnd) {
  Services env;
  // A left run of 3 on a page of one line of 2 pixels.
  const Decoded dec = Decode(env, ONE_BYTE, 2, 1, Bits("0 011  11111 111"));
  EXPECT_EQ(dec.beginPass, 0);
  EXPECT_EQ(dec.lines.size(), 1u);
  EXPECT_EQ(dec.endPass, -1);
}

TEST(OmbaDecoder, RefusesAPageWiderThanItsLines) {
  Services env;
  // The helper's pool is as wide as the page; ask for a page wider than that
  // through a pool made for 4 pixels.
  ES_LinePool* pool = MakePool(env.get(), 4, 3);
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_FILEREAD, 16, 1, nullptr, env.get());
  ES_Encoder* dec = ES_OmbaDecoder_Create(8, 0, &ONE_BYTE.descriptor, 8, 0, &ONE_BYTE.descriptor,
                                          pool, stream, nullptr, env.get());
  dec->ops.SelectDescriptor(dec, 1, nullptr);
  EXPECT_EQ(dec->ops.BeginPass(dec, 5, 1, &ONE_BYTE.descriptor), -1);
  EXPECT_EQ(dec->ops.BeginPass(dec, 0, 1, &ONE_BYTE.descriptor), -1);
  EXPECT_EQ(dec->ops.BeginPass(dec, 4, -1, &ONE_BYTE.descriptor), -1);
  dec->ops.ReleaseDescriptor(dec, 0);
  EXPECT_EQ(dec->ops.BeginPass(dec, 4, 1, &ONE_BYTE.descriptor), -1);  // no descriptor
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  dec->ops.Destroy(dec);
  stream->ops.Destroy(stream);
}

// Random valid pages to damage.
std::vector<Line> randomPage(std::mt19937& rng, int32_t width, int32_t height, uint32_t mask) {
  std::vector<Line> lines;
  for (int32_t y = 0; y < height; ++y) {
    Line line;
    int32_t x = 0;
    while (x < width) {
      const int32_t n = std::min<int32_t>(width - x, 1 + static_cast<int32_t>(rng() % 12));
      const int32_t cls = static_cast<int32_t>(rng() % 4);
      if (rng() % 2 == 0) {
        line.spans.push_back(
            Solid(x, x + n - 1, static_cast<uint32_t>(rng() % 3) * 0x40404040u & mask, cls));
      } else {
        std::vector<uint32_t> px;
        for (int32_t i = 0; i < n; ++i) px.push_back(static_cast<uint32_t>(rng()) & mask);
        line.spans.push_back(Literal(x, px, cls));
      }
      x += n;
    }
    if (y > 0 && rng() % 3 == 0) line = lines.back();
    lines.push_back(line);
  }
  return lines;
}

bool succeeded(const Decoded& dec, int32_t height) {
  return dec.beginPass == 0 && static_cast<int32_t>(dec.lines.size()) == height && dec.endPass >= 0;
}

TEST(OmbaDecoderRobustness, TruncatedStreamsFail) {
  Services env;
  std::mt19937 rng(99);
  const CodecSetup* setups[] = {&ONE_BYTE_TAGGED, &BASE_PAGE, &CMYK_TAGGED};
  for (const CodecSetup* setup : setups) {
    const uint32_t mask = setup->pass.bytesPerPixel == 1 ? 0xFF : 0x00FFFFFF;
    const std::vector<Line> lines = randomPage(rng, 23, 5, mask);
    const Encoded enc = Encode(env, *setup, 23, lines);
    ASSERT_EQ(enc.beginPass, 0);
    for (size_t n = 0; n < enc.bytes.size(); ++n) {
      const std::vector<uint8_t> cut(enc.bytes.begin(), enc.bytes.begin() + n);
      const Decoded dec = Decode(env, *setup, 23, 5, cut);
      ASSERT_FALSE(succeeded(dec, 5)) << "cut at " << n;
      ASSERT_EQ(dec.freeLinesAfter, dec.poolLines);
      // A page that stops short fails with the error state, or ends early at a
      // line start.
      if (dec.beginPass == 0 && dec.lines.size() < 5) {
        ASSERT_TRUE(dec.state == ES_OMBA_DECODER_ERROR || dec.state == ES_OMBA_DECODER_DONE);
      }
      if (dec.beginPass != 0) {
        ASSERT_EQ(dec.beginPass, 1);
      }
    }
  }
}

TEST(OmbaDecoderRobustness, FlippedBitsNeverHurt) {
  Services env;
  std::mt19937 rng(7);
  const CodecSetup* setups[] = {&ONE_BYTE, &BASE_PAGE, &CMYK_TAGGED};
  for (const CodecSetup* setup : setups) {
    const uint32_t mask = setup->pass.bytesPerPixel == 1 ? 0xFF : 0x00FFFFFF;
    const std::vector<Line> lines = randomPage(rng, 17, 4, mask);
    const Encoded enc = Encode(env, *setup, 17, lines);
    for (size_t bit = 0; bit < enc.bytes.size() * 8; ++bit) {
      std::vector<uint8_t> damaged = enc.bytes;
      damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      const Decoded dec = Decode(env, *setup, 17, 4, damaged);
      ASSERT_LE(dec.lines.size(), 4u);
      ASSERT_EQ(dec.freeLinesAfter, dec.poolLines) << "bit " << bit;
    }
  }
}

TEST(OmbaDecoderRobustness, RandomStreamsNeverHurt) {
  Services env;
  std::mt19937 rng(12345);
  const CodecSetup* setups[] = {&ONE_BYTE, &ONE_BYTE_TAGGED, &BASE_PAGE, &CMYK_TAGGED};
  for (int round = 0; round < 300; ++round) {
    const CodecSetup& setup = *setups[round % 4];
    const int32_t width = 1 + static_cast<int32_t>(rng() % 90);
    const int32_t height = static_cast<int32_t>(rng() % 30);
    std::vector<uint8_t> bytes(rng() % 200);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Mostly 1-bits make long runs and escapes; mostly 0-bits literals in row 1.
    if (round % 3 == 1)
      for (uint8_t& b : bytes) b |= static_cast<uint8_t>(rng());
    if (round % 3 == 2)
      for (uint8_t& b : bytes) b &= static_cast<uint8_t>(rng());
    const Decoded dec = Decode(env, setup, width, height, bytes);
    ASSERT_LE(static_cast<int32_t>(dec.lines.size()), height);
    ASSERT_EQ(dec.freeLinesAfter, dec.poolLines) << "round " << round;
  }
}

}  // namespace
