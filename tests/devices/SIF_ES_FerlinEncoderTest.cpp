// The Ferlin encoder: plain line bytes of the chosen descriptor's width into
// its stream, the pass total at the end, pixel-format checks with their
// reports, a short stream write refused; the whole bytes of lines whose width
// ends inside a byte, planar and pixel-interleaved.
#include <gtest/gtest.h>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink2/SinkTestServices.h"
#include "devices/src/SIF_ES_FerlinEncoder.h"
#include "tests/EdgeSink2/OutputCapture.h"

namespace {

const ES_PixelFormat GRAY{0, 1, 0, 0};
const std::string MODULE = "devices/src/SIF_ES_FerlinEncoder";

class Ferlin : public ::testing::Test {
 protected:
  void SetUp() override {
    OutputCapture::reset();
    ES_StageCaps needs{0, 0, 2, 1, 0, 0, 1, 1};
    pool_ = ES_LinePool_Create(out_.get(), 1000, 4, 4, &needs);
    ASSERT_NE(pool_, nullptr);
    stream_ = ES_Stream_Create(ES_STREAM_DIRECT, 0, 1, &OutputCapture::write, out_.get());
    ASSERT_NE(stream_, nullptr);
    ASSERT_EQ(stream_->ops.Open(stream_, nullptr, 0, ES_STREAM_WRITE, 3), 0);
  }
  void TearDown() override {
    EXPECT_EQ(stream_->ops.Destroy(stream_), 0);
    EXPECT_EQ(ES_LinePool_Release(pool_), 0);
  }
  ES_Encoder* make(int32_t layout, int32_t bits, const ES_PixelFormat& format) {
    ES_LinePool_AddRef(pool_);
    return SIF_ES_FerlinEncoder_Create(layout, ES_LINE_SPAN, bits, 0, &format, bits, 0, &format,
                                       pool_, stream_, nullptr, out_.get());
  }
  // A literal line: byte x of the pixel buffer is x * 3 + y.
  ES_SpanLine* line(int32_t width, int32_t bytes, int32_t y) {
    ES_SpanLine* l = ES_LinePool_GetLine(pool_);
    l->spans[0].flags = ES_SPAN_LITERAL;
    l->spans[0].x0 = 0;
    l->spans[0].x1 = static_cast<int16_t>(width - 1);
    l->spans[0].value.pixels = l->pixels;
    for (int32_t i = 0; i < width * bytes; ++i) l->pixels[i] = static_cast<uint8_t>(i * 3 + y);
    l->spanCount = 1;
    l->pixelData = ES_PIXELS_ALL;
    return l;
  }
  SinkTestServices out_;
  SinkMessages messages_;
  ES_LinePool* pool_ = nullptr;
  ES_Stream* stream_ = nullptr;
};

TEST_F(Ferlin, OneBitLinesOf1000PixelsAre125Bytes) {
  ES_Encoder* e = make(0, 1, GRAY);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ops.BeginPass(e, 1000, 3, &GRAY), -1);  // no descriptor chosen
  ASSERT_EQ(e->ops.SelectDescriptor(e, 1, nullptr), 0);
  ASSERT_EQ(e->ops.BeginPass(e, 1000, 3, &GRAY), 0);
  EXPECT_EQ(e->ops.GetLine(e), nullptr);
  std::vector<uint8_t> expected;
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(e->ops.PutLine(e, line(1000, 1, y)), 125);
    for (int32_t i = 0; i < 125; ++i) expected.push_back(static_cast<uint8_t>(i * 3 + y));
  }
  EXPECT_EQ(e->ops.EndPass(e), 375);
  EXPECT_EQ(OutputCapture::get().bytes, expected);
  EXPECT_EQ(pool_->freeSpanCount, pool_->spanLineCount);
  EXPECT_EQ(e->ops.ReleaseDescriptor(e, 0), 0);
  EXPECT_EQ(e->ops.Destroy(e), 0);
}

TEST_F(Ferlin, LineBytesByLayoutAndBits) {
  const ES_PixelFormat cmyk{4, 4, 0, 0};
  struct Case {
    int32_t layout, bits;
    ES_PixelFormat format;
    int64_t bytes;
  };
  for (const Case c : {Case{4, 1, cmyk, 50}, Case{4, 8, cmyk, 400}, Case{0, 8, cmyk, 100},
                       Case{0, 8, GRAY, 100}, Case{0, 1, GRAY, 13}}) {
    OutputCapture::reset();
    ES_Encoder* e = make(c.layout, c.bits, c.format);
    ASSERT_EQ(e->ops.SelectDescriptor(e, 0, nullptr), 0);
    ASSERT_EQ(e->ops.BeginPass(e, 100, 1, &c.format), 0);
    EXPECT_EQ(e->ops.PutLine(e, line(100, c.format.bytesPerPixel, 0)), c.bytes)
        << c.layout << " " << c.bits;
    EXPECT_EQ(e->ops.EndPass(e), c.bytes);
    EXPECT_EQ(e->ops.Destroy(e), 0);
  }
}

// 1-bit lines whose width ends inside a byte, and one byte past a 32-bit word
// (40), planar (one bit a pixel) and pixel-interleaved (bytes per pixel bits a
// pixel: four-ink pixels make 4-bit lines): each line is the whole bytes that
// hold its bits, ceil(bits / 8), written as given, the last byte's bits past
// the width included; span lines (expanded) and chunky lines alike.
TEST_F(Ferlin, OddWidthsGoOutAsTheWholeBytesThatHoldThem) {
  const ES_PixelFormat cmyk{4, 4, 0, 0};
  struct Case {
    int32_t layout;
    ES_PixelFormat format;
    int32_t width;
    int64_t bytes;
  };
  const Case cases[] = {
      {0, GRAY, 1, 1}, {0, GRAY, 7, 1}, {0, GRAY, 9, 2}, {0, GRAY, 40, 5},
      {0, cmyk, 1, 1}, {0, cmyk, 7, 1}, {0, cmyk, 9, 2}, {0, cmyk, 40, 5},
      {4, GRAY, 1, 1}, {4, GRAY, 7, 1}, {4, GRAY, 9, 2}, {4, GRAY, 40, 5},
      {4, cmyk, 1, 1}, {4, cmyk, 7, 4}, {4, cmyk, 9, 5}, {4, cmyk, 40, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", " << c.format.bytesPerPixel
                                    << " bytes a pixel, width " << c.width);
    // The plain packing: one bit a pixel, or one a component when interleaved.
    const int64_t bits = int64_t{c.width} * (c.layout == 4 ? c.format.bytesPerPixel : 1);
    ASSERT_EQ((bits + 7) / 8, c.bytes);
    OutputCapture::reset();
    ES_Encoder* e = make(c.layout, 1, c.format);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->ops.SelectDescriptor(e, 0, nullptr), 0);
    ASSERT_EQ(e->ops.BeginPass(e, c.width, 2, &c.format), 0);
    // Every byte has low bits set, the last one's bits past the width too.
    std::vector<uint8_t> expected;
    ES_SpanLine* span = line(c.width, c.format.bytesPerPixel, 0);
    for (int32_t i = 0; i < c.width * c.format.bytesPerPixel; ++i)
      span->pixels[i] = static_cast<uint8_t>(0x5B + 37 * i);
    expected.insert(expected.end(), span->pixels, span->pixels + c.bytes);
    EXPECT_EQ(e->ops.PutLine(e, span), c.bytes);
    ES_PlanarLine* chunky = ES_LinePool_GetPlanarLine(pool_, ES_LAYOUT_CHUNKY);
    ASSERT_NE(chunky, nullptr);
    for (int32_t i = 0; i < c.width * c.format.bytesPerPixel; ++i)
      chunky->planes[0][i] = static_cast<uint8_t>(0xC7 - 29 * i);
    expected.insert(expected.end(), chunky->planes[0], chunky->planes[0] + c.bytes);
    EXPECT_EQ(e->ops.PutPlanarLine(e, chunky), c.bytes);
    EXPECT_EQ(e->ops.EndPass(e), 2 * c.bytes);
    EXPECT_EQ(OutputCapture::get().bytes, expected);
    EXPECT_EQ(e->ops.Destroy(e), 0);
  }
  EXPECT_EQ(pool_->freeSpanCount, pool_->spanLineCount);
  EXPECT_EQ(pool_->freePlanarCount, pool_->planarLineCount);
}

TEST_F(Ferlin, PixelFormatMismatchesAreReported) {
  struct Case {
    ES_PixelFormat given;
    int32_t line;
  };
  for (const Case c : {Case{{1, 1, 0, 0}, 177}, Case{{0, 4, 0, 0}, 183}, Case{{0, 1, 2, 0}, 190},
                       Case{{0, 1, 0, 3}, 190}}) {
    messages_.clear();
    ES_Encoder* e = make(0, 8, GRAY);
    ASSERT_EQ(e->ops.SelectDescriptor(e, 1, nullptr), 0);
    EXPECT_EQ(e->ops.BeginPass(e, 10, 1, &c.given), -1);
    EXPECT_TRUE(messages_.has(SinkMessages::fatal(MODULE, c.line))) << c.line;
    EXPECT_TRUE(messages_.has(SinkMessages::fatal(MODULE, 252)));
    EXPECT_EQ(e->ops.Destroy(e), 0);
  }
}

TEST_F(Ferlin, AShortWriteFailsTheLineAndChunkyLinesGoOutWhole) {
  ES_Encoder* e = make(0, 8, GRAY);
  ASSERT_EQ(e->ops.SelectDescriptor(e, 1, nullptr), 0);
  ASSERT_EQ(e->ops.BeginPass(e, 20, 2, &GRAY), 0);
  OutputCapture::get().shortBy = 1;
  EXPECT_EQ(e->ops.PutLine(e, line(20, 1, 0)), -1);
  OutputCapture::get().shortBy = 0;
  ES_PlanarLine* chunky = ES_LinePool_GetPlanarLine(pool_, ES_LAYOUT_CHUNKY);
  ASSERT_NE(chunky, nullptr);
  for (int32_t i = 0; i < 20; ++i) chunky->planes[0][i] = static_cast<uint8_t>(100 + i);
  EXPECT_EQ(e->ops.PutPlanarLine(e, chunky), 20);
  ES_PlanarLine* planar = ES_LinePool_GetPlanarLine(pool_, ES_LAYOUT_PLANAR);
  ASSERT_NE(planar, nullptr);
  EXPECT_EQ(e->ops.PutPlanarLine(e, planar), -1);
  EXPECT_EQ(e->ops.EndPass(e), 20);  // the failed line is not counted
  EXPECT_EQ(pool_->freeSpanCount, pool_->spanLineCount);
  EXPECT_EQ(pool_->freePlanarCount, pool_->planarLineCount);
  EXPECT_EQ(e->ops.Destroy(e), 0);
}

}  // namespace
