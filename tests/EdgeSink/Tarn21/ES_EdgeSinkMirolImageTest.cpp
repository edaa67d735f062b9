// The Mirol image formatter (Tarn21 page data, no header) and the Omba
// formatter with codec 2 (header first, sent ahead of the page data held in
// the temporary file): pages end to end through the formatter interface, the
// refusals, and the first failure of Destroy.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdgeSink/Formatter/src/ES_EdgeSinkMirolImage.h"
#include "EdgeSink/Formatter/src/ES_OmbaPageHeader.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "TN21TestSupport.h"

namespace {

using namespace tn21_test;

constexpr int32_t OUTPUT = 31;
std::vector<uint8_t> gOut;
int32_t collect(int32_t handle, const void* data, uint32_t count, uint32_t* written) {
  EXPECT_EQ(handle, OUTPUT);
  const auto* bytes = static_cast<const uint8_t*>(data);
  gOut.insert(gOut.end(), bytes, bytes + count);
  *written = count;
  return 1;
}

struct Job {
  Services env;
  Resources resources;
  ES_LinePool* pool = nullptr;
  ES_Formatter* f = nullptr;
  ES_SinkSpec spec{};
  int64_t before = 0;

  Job(int32_t formatterId, int32_t codec, const CodecSetup& setup, int32_t width) {
    gOut.clear();
    before = env.bytesInUse();
    spec.formatterId = formatterId;
    spec.codecId = codec;
    spec.codecParameter = 0;
    spec.descriptor1 = {8, setup.tagModeWord, setup.descriptor};
    spec.descriptor0 = {8, setup.tagModeWord, setup.descriptor};
    spec.jobContext = resources.context();
    RateSet set;
    set.distance = setup.descriptor.type <= 1 ? 8 : 1;
    resources.SetTable(1001, Lenient({set}));
    resources.SetTable(1000, Lenient({set}));
    pool = omba_test::MakePool(env.get(), width, 8);
    ES_LinePool_AddRef(pool);
    f = ES_EdgeSink_Create(&spec, pool, 1, collect, 600, 300, env.get());
  }
  ~Job() {
    omba_test::ExpectFormatterReleased(f, pool);
    EXPECT_EQ(env.bytesInUse(), before);
  }
  std::pair<int32_t, int32_t> page(const ES_PixelFormat& format, int32_t width,
                                   const std::vector<Line>& lines, int32_t flag = 1) {
    return omba_test::FormatterPage(f, format, width, lines, flag, OUTPUT);
  }
};

TEST(EdgeSinkMirolImage, PagesWithoutHeaderDecodeToTheirPixels) {
  std::mt19937 random(40);
  for (int32_t kind : {0, 31}) {
    const CodecSetup& setup = SetupOf(kind);
    Job job(0x2000, 2, setup, 50);
    ASSERT_NE(job.f, nullptr);
    EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    for (int32_t flag : {1, 0}) {
      gOut.clear();
      const std::vector<Line> lines = RandomPage(random, 50, 9, kind, true);
      const auto [begun, ended] = job.page(setup.pass, 50, lines, flag);
      EXPECT_EQ(begun, 0);
      EXPECT_EQ(ended, 0);
      ASSERT_FALSE(gOut.empty());
      EXPECT_NE(gOut[0], 0xC2);  // no page header of its own
      const auto decoded = DecodeBoth(job.env, setup, 50, 9, gOut);
      const auto want = CodedLines(setup, lines, 50);
      ASSERT_EQ(decoded.size(), want.size());
      for (size_t y = 0; y < want.size(); ++y)
        for (size_t x = 0; x < want[y].size(); ++x)
          ASSERT_EQ(decoded[y][x].word, want[y][x].word) << y << "," << x;
    }
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
  }
}

TEST(EdgeSinkMirolImage, BeginPassWithoutStartPageAndForeignCodecs) {
  const CodecSetup& setup = SetupOf(4);
  Job job(0x2000, 2, setup, 8);
  ASSERT_NE(job.f, nullptr);
  MessageCapture messages;
  const int32_t handles[2] = {OUTPUT, -1};
  EXPECT_EQ(job.f->ops.BeginPass(job.f, nullptr, 0, 8, 1, &setup.pass, nullptr, handles, 0), -1);
  EXPECT_TRUE(omba_test::Posted(
      messages, "EdgeSink : Fatal Error at EdgeSink/Formatter/src/ES_EdgeSinkMirolImage, 309\n"));
  // A spec naming another codec is refused; the pool reference stays with the caller.
  for (int32_t codec : {0, 1, 4}) {
    ES_SinkSpec spec = job.spec;
    spec.codecId = codec;
    EXPECT_EQ(ES_EdgeSink_Create(&spec, job.pool, 1, collect, 600, 600, job.env.get()), nullptr);
  }
  EXPECT_TRUE(omba_test::Posted(
      messages, "EdgeSink : Fatal Error at EdgeSink/Formatter/src/ES_EdgeSinkMirolImage, 172\n"));
  // Attach refills the formatter's table, the encoder's and the stream's.
  job.f->ops.BeginPass = nullptr;
  EXPECT_EQ(ES_EdgeSink_Attach(job.f, 0x2000), 1);
  EXPECT_NE(job.f->ops.BeginPass, nullptr);
  // The encoder's parameter word is checked at create.
  ES_SinkSpec bad = job.spec;
  bad.codecParameter = 1;
  EXPECT_EQ(ES_EdgeSink_Create(&bad, job.pool, 1, collect, 600, 600, job.env.get()), nullptr);
}

TEST(EdgeSinkMirolImage, OmbaFormatterWithCodec2PutsItsHeaderFirst) {
  std::mt19937 random(41);
  const CodecSetup& setup = SetupOf(4);
  Job job(0, 2, setup, 20);
  ASSERT_NE(job.f, nullptr);
  MessageCapture messages;
  const std::vector<Line> lines = RandomPage(random, 20, 6, 4, true);
  const auto [begun, ended] = job.page(setup.pass, 20, lines);
  EXPECT_EQ(begun, 0);
  EXPECT_EQ(ended, 0);
  uint8_t header[ES_OMBA_HEADER_LONG];
  const int32_t size = ES_OmbaPageHeader_Build(header, 20, 6, 0, &setup.descriptor);
  ASSERT_EQ(size, ES_OMBA_HEADER_SHORT);
  ASSERT_GT(gOut.size(), static_cast<size_t>(size));
  EXPECT_EQ(std::vector<uint8_t>(gOut.begin(), gOut.begin() + size),
            std::vector<uint8_t>(header, header + size));
  const std::vector<uint8_t> data(gOut.begin() + size, gOut.end());
  EXPECT_TRUE(omba_test::Posted(messages, "EdgeSink : Page(0), Omba, " +
                                              std::to_string(data.size()) + " byte\n"));
  const auto decoded = DecodeBoth(job.env, setup, 20, 6, data);
  EXPECT_EQ(decoded.size(), 6u);
}

TEST(EdgeSinkMirolImage, DestroyReportsTheFirstFailure) {
  const CodecSetup& setup = SetupOf(0);
  Job job(0x2000, 2, setup, 8);
  ASSERT_NE(job.f, nullptr);
  auto* m = reinterpret_cast<ES_EdgeSinkOmba*>(job.f);
  auto failing = [](ES_Encoder* e) {
    // The encoder's own Destroy, then a failure to report.
    ES_TN21Encoder_Attach(e);
    e->ops.Destroy(e);
    return 5;
  };
  m->encoder->ops.Destroy = failing;
  EXPECT_EQ(job.f->ops.Destroy(job.f), 1);
  job.f = nullptr;
  EXPECT_EQ(ES_LinePool_Release(job.pool), 0);
  job.pool = omba_test::MakePool(job.env.get(), 8, 8);  // for the fixture's end
  ES_LinePool_AddRef(job.pool);
}

}  // namespace
