// Sink type 9: the job and page records, each plane's raster record with the
// first-generation prefix ahead of the plane's data, the data decoded again by
// the Omba decoder; the screen-filter rule; the per-plane end of a 1-bit page
// with the chain replaced by a double; every failed write reported.
#include <gtest/gtest.h>

#include <cstring>

#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/Omba/OmbaTestSupport.h"
#include "EdgeSink2/SinkTestServices.h"
#include "devices/src/SIF_ES_EdgeSinkVantor.h"
#include "services/SIF_Services.h"
#include "support/DeviceStreamReader.h"
#include "tests/devices/FirstGenerationSinkJob.h"

namespace {

constexpr int32_t WIDTH = 90;
constexpr int32_t HEIGHT = 12;
const ES_PixelFormat GRAY{0, 1, 0, 0};
const std::string MODULE = "devices/src/SIF_ES_EdgeSinkVantor";

ES_SinkSpec vantorSpec(int32_t bits, std::initializer_list<int32_t> filters = {}) {
  ES_SinkSpec spec{};
  spec.formatterId = 9;
  spec.codecId = 1;
  spec.descriptor1 = {bits, 0, GRAY};
  spec.descriptor0 = {bits, 0, GRAY};
  int32_t i = 0;
  for (int32_t id : filters) spec.filterIds[i++] = id;
  return spec;
}

omba_test::Line modelLine(int32_t y, uint32_t seed) {
  omba_test::Line line;
  const int32_t cut = 10 + (y * 7 + static_cast<int32_t>(seed)) % 50;
  line.spans.push_back(omba_test::Solid(0, cut - 1, (y + seed) % 3 == 0 ? 0 : 0x40 + y));
  std::vector<uint32_t> literal;
  for (int32_t x = cut; x < cut + 9; ++x) literal.push_back((x * 13 + y + seed) & 0xFF);
  line.spans.push_back(omba_test::Literal(cut, literal));
  line.spans.push_back(omba_test::Solid(cut + 9, WIDTH - 1, 0xFF));
  return line;
}

SinkPage modelPage(uint32_t seed, std::vector<omba_test::Line>* lines) {
  SinkPage p;
  p.width = WIDTH;
  p.height = HEIGHT;
  p.format = GRAY;
  p.record[46] = 0xC5;  // plane parameter byte of plane 0
  for (int32_t y = 0; y < HEIGHT; ++y) lines->push_back(modelLine(y, seed));
  const std::vector<omba_test::Line> copy = *lines;
  p.fill = [copy](ES_SpanLine* line, int32_t y) { omba_test::Fill(line, copy[y], 1); };
  return p;
}

class SinkVantor : public ::testing::Test {
 protected:
  void SetUp() override {
    OutputCapture::reset();
    baseline_ = out_.bytesInUse();
  }
  void TearDown() override { EXPECT_EQ(out_.bytesInUse(), baseline_); }
  omba_test::Services out_;
  SinkMessages messages_;
  int64_t baseline_ = 0;
};

TEST_F(SinkVantor, OmbaPagesCarryThePrefixAndDecodeToTheirLines) {
  std::vector<omba_test::Line> first, second;
  const SinkJobResult result = RunFirstGenerationSink(
      out_, vantorSpec(8), {modelPage(1, &first), modelPage(2, &second)});
  ASSERT_FALSE(result.anyFailure());
  const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.operators, "ACQRSDCQRSDB");
  ASSERT_EQ(job.jobAttributes.size(), 3u);
  EXPECT_EQ(job.jobAttributes[1].first, 1u);  // 0x82
  ASSERT_EQ(job.pages.size(), 2u);
  const std::vector<omba_test::Line>* models[2] = {&first, &second};
  for (size_t p = 0; p < 2; ++p) {
    const DevicePage& page = job.pages[p];
    EXPECT_EQ(page.attribute(0x99).first, p + 1);
    EXPECT_EQ(page.attribute(0x9A).first, static_cast<uint32_t>(WIDTH));
    EXPECT_EQ(page.attribute(0x9A).second, static_cast<uint32_t>(HEIGHT));
    EXPECT_EQ(page.attribute(0x9C).first, 1u);
    EXPECT_EQ(page.attribute(0x9D).first, 17u);
    EXPECT_EQ(page.attribute(0x9E).first, 0u);
    EXPECT_EQ(page.attribute(0x9F).first, 1u);
    EXPECT_EQ(page.attribute(0xA0).first, 8u);
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.records[0].plane, 0);
    uint32_t word = 0;
    std::string error;
    const std::vector<uint8_t> data = StripFirstPrefix(page.records[0].data, &word, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(word, 0x105u);
    const omba_test::Decoded decoded =
        omba_test::Decode(out_, omba_test::ONE_BYTE, WIDTH, HEIGHT, data);
    ASSERT_EQ(decoded.lines.size(), static_cast<size_t>(HEIGHT));
    for (int32_t y = 0; y < HEIGHT; ++y) {
      const auto want = omba_test::PixelsOf((*models[p])[y], 1);
      ASSERT_EQ(decoded.lines[y].size(), want.size());
      for (size_t x = 0; x < want.size(); ++x)
        ASSERT_EQ(decoded.lines[y][x].word & 0xFF, want[x].word & 0xFF) << p << " " << y << " " << x;
    }
  }
}

TEST_F(SinkVantor, ScreenFilterRule) {
  struct Case {
    int32_t bits;
    std::initializer_list<int32_t> filters;
    bool reported;
  };
  // 1 bit needs 8; 8 bits must not have it. 7 and 8 have no first-generation
  // filter, so a list passing the rule with either still yields no sink.
  const Case cases[] = {
      {1, {7}, true}, {1, {}, true}, {8, {8}, true}, {1, {9, 7, 8}, false}, {8, {7}, false},
  };
  for (const Case& c : cases) {
    messages_.clear();
    ES_StageCaps needs{0, 0, 4, 2, 32, 3, 1, 1};
    ES_LinePool* pool = ES_LinePool_Create(out_.get(), WIDTH, 16, 4, &needs);
    ASSERT_NE(pool, nullptr);
    ES_SinkSpec spec = vantorSpec(c.bits, c.filters);
    EXPECT_EQ(ES_EdgeSink_Create(&spec, pool, 1, &OutputCapture::write, 600, 600, out_.get()),
              nullptr);
    EXPECT_EQ(messages_.has(SinkMessages::fatal(MODULE, 176)), c.reported) << c.bits;
    EXPECT_EQ(messages_.has("EdgeSink : Illegal screen filter!!\n"), c.reported);
    EXPECT_EQ(pool->references, 1);  // the reference stays with the caller
    EXPECT_EQ(ES_LinePool_Release(pool), 0);
  }
}

TEST(SinkVantorFilters, NormalisedOrderAndModes) {
  ES_SinkSpec spec = vantorSpec(1, {8, 5, 7, 9, 0x3001});
  spec.filterParameters[0] = 88;
  spec.filterParameters[2] = 77;
  spec.filterParameters[3] = 99;
  int32_t modes[ES_SPEC_FILTERS];
  int32_t encoderMode = 0;
  ASSERT_TRUE(SIF_ES_EdgeSinkVantor_NormalizeFilters(&spec, modes, &encoderMode));
  EXPECT_EQ(spec.filterIds[0], 9);
  EXPECT_EQ(spec.filterIds[1], 7);
  EXPECT_EQ(spec.filterIds[2], 8);
  EXPECT_EQ(spec.filterIds[3], 0);
  EXPECT_EQ(spec.filterParameters[0], 99);
  EXPECT_EQ(spec.filterParameters[1], 77);
  EXPECT_EQ(spec.filterParameters[2], 88);
  EXPECT_EQ(modes[0], 1);
  EXPECT_EQ(modes[1], 2);
  EXPECT_EQ(modes[2], 2);  // after 7 the mode before it
  EXPECT_EQ(encoderMode, 4);
  ES_SinkSpec eight = vantorSpec(8, {7});
  ASSERT_TRUE(SIF_ES_EdgeSinkVantor_NormalizeFilters(&eight, modes, &encoderMode));
  EXPECT_EQ(modes[0], 1);
  EXPECT_EQ(encoderMode, 1);
}

// A chain double for the 1-bit page: at the end of the pass it writes plane p's
// bytes (p + 1 repeated 10 * (p + 1) times) into sub-stream p.
struct PlaneDouble {
  ES_Encoder base;
  ES_Stream* stream;
  ES_LinePool* pool;
  SIF_Services* services;
  static PlaneDouble* of(ES_Encoder* e) { return reinterpret_cast<PlaneDouble*>(e); }
  static int32_t select(ES_Encoder*, int32_t, const void*) { return 0; }
  static int32_t release(ES_Encoder*, int32_t) { return 0; }
  static int32_t begin(ES_Encoder*, int32_t, int32_t, const ES_PixelFormat*) { return 0; }
  static int64_t end(ES_Encoder* e) {
    int64_t total = 0;
    for (int32_t p = 0; p < 4; ++p) {
      ES_Stream* plane = ES_SubStreamSet_GetPlane(of(e)->stream, p);
      const std::vector<uint8_t> bytes(static_cast<size_t>(10 * (p + 1)), static_cast<uint8_t>(p + 1));
      if (plane == nullptr || plane->ops.Write(plane, bytes.data(), static_cast<int64_t>(bytes.size())) !=
                                  static_cast<int64_t>(bytes.size()))
        return -1;
      total += static_cast<int64_t>(bytes.size());
    }
    return total;
  }
  static int64_t put(ES_Encoder* e, ES_SpanLine* line) {
    ES_LinePool_PutLine(of(e)->pool, line);
    return 0;
  }
  static int32_t destroy(ES_Encoder* e) {
    SIF_Services_Free(of(e)->services, e);
    return 0;
  }
  // Frees itself but reports a failure.
  static int32_t destroyFailing(ES_Encoder* e) {
    destroy(e);
    return 3;
  }
};

TEST_F(SinkVantor, OneBitPagesSendOneRecordPerPlane) {
  const auto prepare = [this](ES_Formatter* formatter, ES_LinePool* pool) {
    auto* s = reinterpret_cast<SIF_ES_EdgeSinkVantor*>(formatter);
    // No factory makes the screen filter a 1-bit page needs: the sink gets
    // the four sub-streams and a chain double in place of what it made (the
    // chain destroyed takes the sink's pool reference with it; the double
    // holds none).
    s->chain->ops.Destroy(s->chain);
    s->stream->ops.Destroy(s->stream);
    s->stream = ES_Stream_Create(ES_STREAM_SUBSTREAMS, 256, 4, &OutputCapture::write, out_.get());
    ASSERT_NE(s->stream, nullptr);
    s->streamKind = ES_STREAM_SUBSTREAMS;
    auto* chain = static_cast<PlaneDouble*>(SIF_Services_Alloc(out_.get(), sizeof(PlaneDouble)));
    ASSERT_NE(chain, nullptr);
    chain->base.ops = {PlaneDouble::select, PlaneDouble::release, PlaneDouble::begin,
                       PlaneDouble::end,    ES_Default_NoLine,    ES_Default_Reserved,
                       PlaneDouble::put,    ES_Default_Unsupported, PlaneDouble::destroy};
    chain->stream = s->stream;
    chain->pool = pool;
    chain->services = out_.get();
    s->chain = &chain->base;
    s->spec.descriptor1 = {1, 0, {2, 4, 2, 1}};
    s->spec.descriptor0 = {1, 0, {2, 4, 2, 1}};
  };
  SinkPage p;
  p.width = 40;
  p.height = 3;
  p.format = {2, 4, 2, 1};
  p.record[46] = 5;
  p.record[47] = 5;
  p.record[48] = 2;
  p.record[49] = 0x45;
  p.fill = [](ES_SpanLine* line, int32_t) { SinkJob_Solid(line, 40, 0); };
  const SinkJobResult result = RunFirstGenerationSink(out_, vantorSpec(8), {p}, prepare);
  ASSERT_FALSE(result.anyFailure());
  const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.operators, "ACQRRRRSDB");
  ASSERT_EQ(job.pages.size(), 1u);
  const DevicePage& page = job.pages[0];
  EXPECT_EQ(page.attribute(0x9D).first, 1u);
  EXPECT_EQ(page.attribute(0x9E).first, 2u);
  EXPECT_EQ(page.attribute(0x9F).first, 4u);
  EXPECT_EQ(page.attribute(0xA0).first, 1u);
  ASSERT_EQ(page.records.size(), 4u);
  const uint32_t words[4] = {0x105, 0x105, 0x102, 0x105};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(page.records[i].plane, i);
    uint32_t word = 0;
    std::string error;
    const std::vector<uint8_t> data = StripFirstPrefix(page.records[i].data, &word, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(word, words[i]);
    EXPECT_EQ(data, std::vector<uint8_t>(static_cast<size_t>(10 * (i + 1)), static_cast<uint8_t>(i + 1)));
  }
}

// The sink's stream by what the chain's encoder writes: a set of plane
// streams only where the encoder writes each plane into its own (the Omba
// plane form) on pages of other than 8 bits; one stream for every encoder
// writing one (its Write handed one line's bytes, of which a set would take as
// many again for each further plane from past the line) and for 8 bits.
TEST_F(SinkVantor, TheStreamIsASetOnlyForEncodersWritingEachPlane) {
  struct Case {
    int32_t bits, codec, parameter, kind;
  };
  const Case cases[] = {
      {4, 0, 0, ES_STREAM_TEMPFILE},   {2, 0, 0, ES_STREAM_TEMPFILE},
      {16, 0, 0, ES_STREAM_TEMPFILE},  {4, 1, 0, ES_STREAM_TEMPFILE},
      {4, 1, 1, ES_STREAM_SUBSTREAMS}, {2, 1, 1, ES_STREAM_SUBSTREAMS},
      {8, 0, 0, ES_STREAM_TEMPFILE},   {8, 1, 1, ES_STREAM_TEMPFILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " codec " << c.codec << " parameter "
                                    << c.parameter);
    ES_StageCaps needs{0, 0, 4, 2, 32, 3, 1, 1};
    ES_LinePool* pool = ES_LinePool_Create(out_.get(), WIDTH, 16, 4, &needs);
    ASSERT_NE(pool, nullptr);
    ES_LinePool_AddRef(pool);  // the sink's chain takes this one
    ES_SinkSpec spec = vantorSpec(c.bits);
    spec.codecId = c.codec;
    spec.codecParameter = c.parameter;
    spec.descriptor1.pixelFormat = spec.descriptor0.pixelFormat = {2, 4, 2, 1};
    ES_Formatter* sink =
        ES_EdgeSink_Create(&spec, pool, 1, &OutputCapture::write, 600, 600, out_.get());
    ASSERT_NE(sink, nullptr);
    const auto* s = reinterpret_cast<SIF_ES_EdgeSinkVantor*>(sink);
    EXPECT_EQ(s->streamKind, c.kind);
    EXPECT_EQ(s->stream->kind, c.kind);
    EXPECT_EQ(sink->ops.Destroy(sink), 0);
    EXPECT_EQ(ES_LinePool_Release(pool), 0);
  }
}

TEST_F(SinkVantor, DestroyTakesEveryPartWhenOneFails) {
  const auto prepare = [this](ES_Formatter* formatter, ES_LinePool*) {
    auto* s = reinterpret_cast<SIF_ES_EdgeSinkVantor*>(formatter);
    s->chain->ops.Destroy(s->chain);
    auto* chain = static_cast<PlaneDouble*>(SIF_Services_Alloc(out_.get(), sizeof(PlaneDouble)));
    ASSERT_NE(chain, nullptr);
    chain->base.ops = {PlaneDouble::select, PlaneDouble::release, PlaneDouble::begin,
                       PlaneDouble::end,    ES_Default_NoLine,    ES_Default_Reserved,
                       PlaneDouble::put,    ES_Default_Unsupported, PlaneDouble::destroyFailing};
    chain->services = out_.get();
    s->chain = &chain->base;
  };
  // The chain's failure is named; the stream and the record still go (the
  // fixture checks the pool).
  const SinkJobResult result = RunFirstGenerationSink(out_, vantorSpec(8), {}, prepare);
  EXPECT_EQ(result.destroy, 1);
}

TEST_F(SinkVantor, EveryFailedWriteIsReportedAndNoPageWritesNothing) {
  std::vector<omba_test::Line> lines;
  ASSERT_FALSE(RunFirstGenerationSink(out_, vantorSpec(8), {}).anyFailure());
  EXPECT_TRUE(OutputCapture::get().calls.empty());
  const SinkPage page = modelPage(3, &lines);
  ASSERT_FALSE(RunFirstGenerationSink(out_, vantorSpec(8), {page, page}).anyFailure());
  const int32_t calls = static_cast<int32_t>(OutputCapture::get().calls.size());
  ASSERT_GT(calls, 60);
  for (int32_t i = 0; i < calls; ++i) {
    OutputCapture::reset();
    OutputCapture::get().failCall = i;
    EXPECT_TRUE(RunFirstGenerationSink(out_, vantorSpec(8), {page, page}).anyFailure()) << i;
  }
}

TEST_F(SinkVantor, AShortPassFails) {
  std::vector<omba_test::Line> lines;
  SinkPage page = modelPage(4, &lines);
  page.linesToSend = HEIGHT - 1;
  const SinkJobResult shortPass = RunFirstGenerationSink(out_, vantorSpec(8), {page});
  EXPECT_EQ(shortPass.endPass[0], -1);
}

}  // namespace
