// Sink type 8: blank lines become 'T' runs, other lines raster records (bare
// line bytes under the Ferlin codec), the job and page records around them,
// every failed write reported; read back by the test-side stream reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "EdgeSink/src/ES_LinePool.h"
#include "devices/src/SIF_CommandStream.h"
#include "devices/src/SIF_ES_EdgeSink8.h"
#include "support/DeviceStreamReader.h"
#include "tests/devices/FirstGenerationSinkJob.h"

namespace {

constexpr int32_t WIDTH = 64;

// Formatter 8 with identical descriptors. Codec 0 gives the plain raster records and 0x1000 the
// Ferlin form the tests below read.
ES_SinkSpec sink8Spec(int32_t codec) {
  ES_SinkSpec spec{};
  spec.formatterId = 8;
  spec.codecId = codec;
  spec.descriptor1 = {1, 0, {0, 1, 0, 0}};
  spec.descriptor0 = {1, 0, {0, 1, 0, 0}};
  return spec;
}

// Line y: blank (solid 0) when blank(y), else a literal line of bytes y * 7 + x.
SinkPage page(std::function<bool(int32_t)> blank, int32_t height = 10) {
  SinkPage p;
  p.width = WIDTH;
  p.height = height;
  p.fill = [blank](ES_SpanLine* line, int32_t y) {
    if (blank(y)) {
      SinkJob_Solid(line, WIDTH, 0);
      return;
    }
    line->spans[0].flags = ES_SPAN_LITERAL;
    line->spans[0].x0 = 0;
    line->spans[0].x1 = WIDTH - 1;
    line->spans[0].value.pixels = line->pixels;
    for (int32_t x = 0; x < WIDTH; ++x) line->pixels[x] = static_cast<uint8_t>(y * 7 + x + 1);
    line->spanCount = 1;
    line->pixelData = ES_PIXELS_ALL;
  };
  return p;
}

// The first bytes of line y as the fill wrote them; the tests compare 8, the null encoder's (64 +
// 7) / 8 bytes per line.
std::vector<uint8_t> expectedLine(int32_t y, int32_t bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  for (int32_t x = 0; x < bytes; ++x) out[static_cast<size_t>(x)] = static_cast<uint8_t>(y * 7 + x + 1);
  return out;
}

// Every test must return services memory to where SetUp found it, which checks that each sink and
// pool is released.
class Sink8 : public ::testing::Test {
 protected:
  void SetUp() override {
    OutputCapture::reset();
    baseline_ = out_.bytesInUse();
  }
  void TearDown() override { EXPECT_EQ(out_.bytesInUse(), baseline_); }
  OutputServices out_;
  int64_t baseline_ = 0;
};

// Records of a page as letters, 'T' followed by its count.
std::string shape(const DevicePage& page) {
  std::string s;
  for (const DeviceRecord& r : page.records) {
    s.push_back(r.op);
    if (r.op == 'T') s += std::to_string(r.count);
  }
  return s;
}

TEST_F(Sink8, BlankLinesBecomeARunBetweenRasterRecords) {
  const auto blank = [](int32_t y) { return y >= 2 && y <= 5; };
  const SinkJobResult result = RunFirstGenerationSink(out_, sink8Spec(0), {page(blank)});
  ASSERT_FALSE(result.anyFailure());
  const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_TRUE(job.ended);
  // Without the Ferlin codec: 0x81 only, no 0x9C.
  ASSERT_EQ(job.jobAttributes.size(), 1u);
  EXPECT_EQ(job.jobAttributes[0].id, 0x81);
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].attribute(0x9C).id, 0);
  EXPECT_EQ(shape(job.pages[0]), "RRT4RRRR");
  // The null encoder's lines behind the 'R' headers: (64 + 7) / 8 bytes each.
  int32_t y = 0;
  for (const DeviceRecord& r : job.pages[0].records) {
    if (r.op == 'T') {
      y += static_cast<int32_t>(r.count);
      continue;
    }
    EXPECT_EQ(r.data, expectedLine(y, 8)) << y;
    ++y;
  }
}

TEST_F(Sink8, FerlinLinesGoOutBareAndARunBeforeTheEndOfThePage) {
  const auto blank = [](int32_t y) { return (y >= 2 && y <= 5) || y >= 8; };
  const SinkJobResult result =
      RunFirstGenerationSink(out_, sink8Spec(0x1000), {page(blank), page(blank, 3)});
  ASSERT_FALSE(result.anyFailure());
  DeviceReadOptions options;
  options.bareLineBytes = 8;
  // Bare lines carry no length, so the reader is told each line's byte count and each page's line
  // count.
  options.bareLines = {10, 3};
  const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes, options);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.operators, "ACQTTSDCQTSDB");
  ASSERT_EQ(job.jobAttributes.size(), 3u);
  EXPECT_EQ(job.jobAttributes[1].first, 2u);  // 0x82
  EXPECT_EQ(job.jobAttributes[2].first, 1u);  // 0x83
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(job.pages[0].attribute(0x9C).first, 3u);
  EXPECT_EQ(shape(job.pages[0]), "LLT4LLT2");
  EXPECT_EQ(shape(job.pages[1]), "LLT1");
  EXPECT_EQ(job.pages[0].records[0].data, expectedLine(0, 8));
  EXPECT_EQ(job.pages[0].records[3].data, expectedLine(6, 8));
}

// Each span is one pixel wide at x = i, all literal or all solid with the same colour word, and
// blankness is judged at the given bytes per pixel. A line with no spans counts as blank.
TEST(Sink8Blank, OnlySolidZeroPixelsAreBlank) {
  struct Case {
    int32_t spans;
    bool literal;
    uint32_t colour;
    int32_t bytes;
    bool blank;
  };
  const Case cases[] = {
      {0, false, 0, 1, true},           {1, false, 0, 1, true},
      {4, false, 0, 4, true},           {5, false, 0, 1, false},
      {1, true, 0, 1, false},           // a literal span's value is a pointer
      {1, false, 0x00050000, 4, false},  // a 4-byte pixel with one component set
      {1, false, 0x00050000, 1, true},   // a 1-byte pixel: only its byte counts
      {2, false, 0x01, 1, false},
  };
  // Shared across cases; 8 spans cover the largest case of 5.
  std::vector<ES_Span> spans(8);
  std::vector<uint8_t> pixels(64, 0);
  for (const Case& c : cases) {
    ES_SpanLine line{};
    line.spans = spans.data();
    line.pixels = pixels.data();
    line.spanCount = c.spans;
    for (int32_t i = 0; i < c.spans; ++i) {
      spans[i].flags = c.literal ? ES_SPAN_LITERAL : 0;
      spans[i].x0 = static_cast<int16_t>(i);
      spans[i].x1 = static_cast<int16_t>(i);
      if (c.literal)
        spans[i].value.pixels = pixels.data() + i;
      else
        spans[i].value.word = c.colour;
    }
    EXPECT_EQ(SIF_ES_EdgeSink8_IsBlank(&line, c.bytes), c.blank)
        << c.spans << " " << c.literal << " " << c.colour << " " << c.bytes;
  }
}

TEST_F(Sink8, AJobWithoutAPageWritesNothing) {
  const SinkJobResult result = RunFirstGenerationSink(out_, sink8Spec(0x1000), {});
  EXPECT_FALSE(result.anyFailure());
  EXPECT_TRUE(OutputCapture::get().bytes.empty());
  EXPECT_TRUE(OutputCapture::get().calls.empty());
}

// For both codecs, a clean two-page run counts the output calls. Then each call is failed in turn,
// and every run must report a failure.
TEST_F(Sink8, EveryFailedWriteIsReported) {
  const auto blank = [](int32_t y) { return y == 1 || y == 3; };
  for (int32_t codec : {0, 0x1000}) {
    OutputCapture::reset();
    ASSERT_FALSE(RunFirstGenerationSink(out_, sink8Spec(codec), {page(blank, 4), page(blank, 4)})
                     .anyFailure());
    const int32_t calls = static_cast<int32_t>(OutputCapture::get().calls.size());
    ASSERT_GT(calls, 40);
    for (int32_t i = 0; i < calls; ++i) {
      OutputCapture::reset();
      OutputCapture::get().failCall = i;
      EXPECT_TRUE(
          RunFirstGenerationSink(out_, sink8Spec(codec), {page(blank, 4), page(blank, 4)})
              .anyFailure())
          << "codec " << codec << " call " << i;
    }
  }
}

// Only 9 of the page's 10 lines are sent, so EndPass returns -1.
TEST_F(Sink8, AShortPassFails) {
  SinkPage p = page([](int32_t) { return false; });
  p.linesToSend = 9;
  const SinkJobResult result = RunFirstGenerationSink(out_, sink8Spec(0x1000), {p});
  ASSERT_EQ(result.endPass.size(), 1u);
  EXPECT_EQ(result.endPass[0], -1);
}

// A pass that fails before its end leaves the stream's window on the pass's
// buffer, which the renderer takes back: the job end must not be written
// there, nor what the window held be sent from it.
TEST_F(Sink8, TheJobEndAfterAFailedPassLeavesThePassBufferAlone) {
  // The exact bytes SIF_CommandStream_JobEnd writes with argument 1, collected through a stream
  // that appends to this vector.
  std::vector<uint8_t> jobEnd;
  const SIF_CommandStream expected{[](void* target, const uint8_t* bytes, int32_t count) {
                                     auto* out = static_cast<std::vector<uint8_t>*>(target);
                                     out->insert(out->end(), bytes, bytes + count);
                                     return 0;
                                   },
                                   &jobEnd};
  ASSERT_EQ(SIF_CommandStream_JobEnd(&expected, 1), 0);
  for (int32_t codec : {0, 0x1000}) {
    SCOPED_TRACE(codec);
    OutputCapture::reset();
    ES_SinkSpec spec = sink8Spec(codec);
    ES_StageCaps needs{0, 0, 4, 2, 32, 3, 1, 1};
    ES_LinePool* pool = ES_LinePool_Create(out_.get(), 1024, 16, 4, &needs);
    ASSERT_NE(pool, nullptr);
    ES_LinePool_AddRef(pool);
    ES_Formatter* sink =
        ES_EdgeSink_Create(&spec, pool, 1, &OutputCapture::write, 600, 600, out_.get());
    ASSERT_NE(sink, nullptr);
    int32_t handle = SINK_JOB_HANDLE;
    ASSERT_EQ(sink->ops.StartJob(sink, &handle, 0), 0);
    const SinkPage p = page([](int32_t) { return false; });
    // The pass buffer belongs to the test, standing in for the renderer's.
    std::vector<uint8_t> passBuffer(4096, 0);
    const int32_t noBase[2] = {-1, -1}, outputs[2] = {SINK_JOB_HANDLE, -1};
    ASSERT_EQ(sink->ops.StartPage(sink, p.flag, p.record.data()), 0);
    ASSERT_EQ(sink->ops.BeginPass(sink, passBuffer.data(), int64_t(passBuffer.size()), p.width,
                                  p.height, &p.format, noBase, outputs, 0),
              0);
    // Only 3 of the page's lines are sent, so the pass ends short and EndPass fails.
    for (int32_t y = 0; y < 3; ++y) {
      ES_SpanLine* line = ES_LinePool_GetLine(pool);
      ASSERT_NE(line, nullptr);
      p.fill(line, y);
      ASSERT_EQ(sink->ops.PutLine(sink, line), 0);
    }
    EXPECT_EQ(sink->ops.EndPass(sink), -1);
    EXPECT_EQ(sink->ops.EndPage(sink, 0), 0);
    // The renderer's use of its buffer after the pass.
    std::fill(passBuffer.begin(), passBuffer.end(), uint8_t{0xEE});
    const size_t before = OutputCapture::get().bytes.size();
    EXPECT_EQ(sink->ops.EndJob(sink, 0), 0);
    const std::vector<uint8_t>& bytes = OutputCapture::get().bytes;
    // What EndJob adds must be exactly the job-end bytes, and no 0xEE from the reused pass buffer
    // may appear anywhere in the output.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(before), bytes.end()), jobEnd);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), uint8_t{0xEE}), 0);
    EXPECT_EQ(sink->ops.Destroy(sink), 0);
    EXPECT_EQ(ES_LinePool_Release(pool), 0);
  }
}

// Two filters are given, but the sink's own copy of the spec keeps only the first and zeros the
// second; it is read by casting the formatter to SIF_ES_EdgeSink8.
TEST_F(Sink8, KeepsOnlyTheFirstFilter) {
  ES_SinkSpec spec = sink8Spec(0);
  spec.filterIds[0] = 5;
  spec.filterIds[1] = 6;
  ES_StageCaps needs{0, 0, 4, 2, 0, 0, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(out_.get(), WIDTH, 16, 4, &needs);
  ASSERT_NE(pool, nullptr);
  ES_LinePool_AddRef(pool);
  ES_Formatter* sink =
      ES_EdgeSink_Create(&spec, pool, 1, &OutputCapture::write, 600, 600, out_.get());
  ASSERT_NE(sink, nullptr);
  const auto* s = reinterpret_cast<const SIF_ES_EdgeSink8*>(sink);
  EXPECT_EQ(s->spec.filterIds[0], 5);
  EXPECT_EQ(s->spec.filterIds[1], 0);
  EXPECT_EQ(sink->ops.Destroy(sink), 0);
  EXPECT_EQ(ES_LinePool_Release(pool), 0);
}

}  // namespace
