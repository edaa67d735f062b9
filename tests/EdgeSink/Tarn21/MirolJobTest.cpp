// Jobs through the exports: the job layer builds the Mirol image chain (codec
// 2) from its records, the rate tables and page budget come from the test
// resource library, and the distributor gets the span lines a renderer would
// hand it. Pages decode to the pixels the Omba formatter's job gives, a
// budget only later sets or modes meet forces re-encodes, and the re-encodes
// fit in the lines the manager sizes the pool with.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "TN21TestSupport.h"
#include "doubles/HBT_ImagerDouble.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "support/JobRecords.h"
#include "support/TestDirectory.h"

namespace {

using namespace tn21_test;

constexpr int32_t WIDTH = 160;
constexpr int32_t HEIGHT = 30;
const ES_PixelFormat RENDER{2, 4, 2, 0};
const ES_PixelFormat DESCRIPTOR{2, 3, 0, 0};

// A page a renderer could make: solid stretches of three classes around a
// noisy image of tag class 2.
std::vector<Line> pageOf(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Line> lines;
  for (int32_t y = 0; y < HEIGHT; ++y) {
    std::vector<uint32_t> image;
    for (int32_t x = 40; x < 120; ++x)
      image.push_back(static_cast<uint32_t>(random()) & (y < HEIGHT / 2 ? 0x00FFFFFF : 0x00F0F0F0));
    lines.push_back(Line{{Solid(0, 39, 0x00102030, 0), Literal(40, image, ES_TAG_IMAGE),
                          Solid(120, WIDTH - 1, static_cast<uint32_t>(y) * 0x00010101, 1)}});
  }
  return lines;
}

struct JobRun {
  std::vector<uint8_t> output;
  std::vector<std::string> messages;
  int32_t poolLines = 0;
  int32_t endPass = 0;
};

// One job of the given pages through the exports.
JobRun runJob(int32_t formatterId, int32_t codecId, int32_t codecParameter,
              const std::vector<std::vector<Line>>& pages, const TestResourceLibrary&) {
  JobRun run;
  TestDirectory dir;
  JobRecords records(dir);
  records.job.formatterId = formatterId;
  records.job.codecId = codecId;
  records.job.codecParameter = codecParameter;
  const int32_t render[4] = {RENDER.type, RENDER.bytesPerPixel, RENDER.fourthByte, RENDER.order};
  const int32_t descriptor[4] = {DESCRIPTOR.type, DESCRIPTOR.bytesPerPixel,
                                 DESCRIPTOR.fourthByte, DESCRIPTOR.order};
  std::memcpy(records.job.renderFormat1, render, sizeof(render));
  std::memcpy(records.job.descriptorFormat1, descriptor, sizeof(descriptor));
  records.job.tagMode1 = 8;
  records.job.chainSelector = 1;
  HBT_ImagerDouble::reset();
  HB_Handle* handle = records.initialize();
  EXPECT_NE(handle, nullptr);
  if (handle == nullptr) return run;
  HBT_ImagerDouble::attach(handle);
  HB_JobContext* context = handle->jobContext;
  MessageCapture messages;
  EXPECT_EQ(HB_StartJob(handle, 0), 0);
  run.poolLines = context->manager->pool->spanLineCount;
  for (const std::vector<Line>& page : pages) {
    HB_PageDescriptor d = MakePageDescriptor(4000, 4000);
    HB_PageParameters p = MakePageParameters(4000, 4000);
    EXPECT_EQ(HB_StartPage(handle, &d, nullptr, &p), 0);
    ES_Distributor* distributor = HB_Job_GetEdgeSinkSet(context);
    std::vector<uint8_t> lent(1 << 16);
    const int32_t noBase[2] = {-1, -1};
    EXPECT_EQ(ES_Distributor_BeginPass(distributor, ES_PASS_PRIMARY, lent.data(),
                                       static_cast<int64_t>(lent.size()), WIDTH, HEIGHT, &RENDER,
                                       noBase, context->location, 0),
              0);
    for (const Line& model : page) {
      ES_SpanLine* line = ES_Distributor_GetLine(distributor);
      EXPECT_NE(line, nullptr);
      if (line == nullptr) break;
      omba_test::Fill(line, model, RENDER.bytesPerPixel);
      EXPECT_EQ(ES_Distributor_PutLine(distributor), 0);
    }
    run.endPass = ES_Distributor_EndPass(distributor);
    EXPECT_EQ(HB_EndPage(handle, 0), 0);
  }
  EXPECT_EQ(HB_EndJob(handle), 0);
  EXPECT_EQ(HB_Finalize(handle), 0);
  run.output = ReadFileBytes(records.outputPath);
  run.messages = messages.lines();
  return run;
}

RateTable jobTable(int32_t modeZeroQuality) {
  RateTable table = Lenient({RateSet{}});
  table[0].sets[0].quality = modeZeroQuality;
  // Modes 2 and 3 near-match almost everything.
  for (int32_t m : {1, 2, 3}) table[m].sets[0].quality = -64;
  return table;
}

TEST(MirolJob, PagesDecodeToThePixelsOfTheOmbaJob) {
  TestResourceLibrary library;
  const std::vector<uint8_t> table = Encode(jobTable(0));
  library.setBuffer(100, 1001, table.data());
  const std::vector<std::vector<Line>> pages = {pageOf(1), pageOf(2)};
  const JobRun mirol = runJob(0x2000, 2, 0, pages, library);
  const JobRun omba = runJob(0, 1, 0, pages, library);
  ASSERT_FALSE(mirol.output.empty());
  ASSERT_FALSE(omba.output.empty());
  const CodecSetup setup{DESCRIPTOR, 8, RENDER};
  // The Omba job: a 16-byte header before each page; the Mirol job: the pages alone.
  const omba_test::Services env;
  size_t mirolAt = 0;
  size_t ombaAt = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    ombaAt += 16;
    const std::vector<uint8_t> mirolRest(mirol.output.begin() + static_cast<int64_t>(mirolAt),
                                         mirol.output.end());
    const std::vector<uint8_t> ombaRest(omba.output.begin() + static_cast<int64_t>(ombaAt),
                                        omba.output.end());
    const omba_test::Decoded a = omba_test::Decode(env, setup, WIDTH, HEIGHT, mirolRest, &RENDER);
    const omba_test::Decoded b = omba_test::Decode(env, setup, WIDTH, HEIGHT, ombaRest, &RENDER);
    ASSERT_EQ(a.lines.size(), static_cast<size_t>(HEIGHT));
    ASSERT_EQ(b.lines.size(), static_cast<size_t>(HEIGHT));
    for (int32_t y = 0; y < HEIGHT; ++y)
      for (int32_t x = 0; x < WIDTH; ++x) {
        const Pixel pa = omba_test::Coded(setup, a.lines[y][x]);
        const Pixel pb = omba_test::Coded(setup, b.lines[y][x]);
        ASSERT_EQ(pa.word, pb.word) << p << ": " << y << "," << x;
        ASSERT_EQ(pa.flags, pb.flags) << p << ": " << y << "," << x;
      }
    mirolAt += static_cast<size_t>(a.bytesUsed);
    ombaAt += static_cast<size_t>(b.bytesUsed);
  }
  EXPECT_EQ(mirolAt, mirol.output.size());
  EXPECT_EQ(ombaAt, omba.output.size());
  // Mode 0 met the targets of both pages at its first pass.
  int32_t ok = 0;
  for (const std::string& m : mirol.messages)
    if (m.rfind("EdgeSink : Page(", 0) == 0 && m.find(") OK, TN21-Omba(0,0,1), ") != std::string::npos)
      ++ok;
  EXPECT_EQ(ok, 2);
}

TEST(MirolJob, ABudgetOnlyALaterModeMeetsForcesReencodes) {
  TestResourceLibrary library;
  const std::vector<uint8_t> table = Encode(jobTable(0));
  library.setBuffer(100, 1001, table.data());
  // A page budget of 8 (4 MiB for a 4000 x 4000 page box) leaves this small
  // page about 1.5 KB: mode 0 cannot, the near matches of the later modes can.
  library.setNumber(100, 0x00000040, 8);
  const JobRun run = runJob(0x2000, 2, 0x00000040, {pageOf(3)}, library);
  EXPECT_EQ(run.endPass, 0) << ::testing::PrintToString(run.messages);
  ASSERT_FALSE(run.output.empty());
  const int64_t target = static_cast<int64_t>(
      static_cast<long double>(WIDTH) * HEIGHT * 5 /
      static_cast<float>(4000.0 * 4000.0 * 4.0 / (8 * 524288.0)));
  EXPECT_LE(static_cast<int64_t>(run.output.size()), target);
  bool failedFirst = false;
  bool reencoded = false;
  for (const std::string& m : run.messages) {
    if (m.rfind("EdgeSink : Page(0) Fail, TN21-Omba(", 0) == 0) failedFirst = true;
    if (m.rfind("EdgeSink : Page(0) line<30> OK, TN21-", 0) == 0) reencoded = true;
    EXPECT_EQ(m.find("Fatal"), std::string::npos) << m;
  }
  EXPECT_TRUE(failedFirst);
  EXPECT_TRUE(reencoded) << ::testing::PrintToString(run.messages);
  const CodecSetup setup{DESCRIPTOR, 8, RENDER};
  const omba_test::Services env;
  const omba_test::Decoded decoded =
      omba_test::Decode(env, setup, WIDTH, HEIGHT, run.output, &RENDER);
  EXPECT_EQ(decoded.lines.size(), static_cast<size_t>(HEIGHT));
  EXPECT_EQ(decoded.endPass, 0);
}

TEST(MirolJob, ReencodesThroughEveryModeFitInTheManagersLines) {
  TestResourceLibrary library;
  // Every set of every mode fails except mode 3's last: the page passes
  // through modes 0 to 3 and their sets on the manager's pool.
  RateTable table = Lenient({RateSet{}, RateSet{}});
  for (int32_t m = 0; m < 4; ++m) {
    table[m].sets[1].bandHeight = 2;
    table[m].pageRatio = m < 3 ? 1e30f : 1e-4f;
  }
  const std::vector<uint8_t> bytes = Encode(table);
  library.setBuffer(100, 1001, bytes.data());
  const JobRun run = runJob(0x2000, 2, 0, {pageOf(4)}, library);
  EXPECT_EQ(run.endPass, 0);
  std::vector<std::string> passes;
  for (const std::string& m : run.messages) {
    EXPECT_EQ(m.find("Fatal"), std::string::npos) << m;
    if (m.find("Page(0)") != std::string::npos) passes.push_back(m.substr(0, 40));
  }
  EXPECT_EQ(passes.size(), 7u) << ::testing::PrintToString(run.messages);
  EXPECT_GT(run.poolLines, 0);
  const CodecSetup setup{DESCRIPTOR, 8, RENDER};
  const omba_test::Services env;
  const auto decoded = DecodeBoth(env, setup, WIDTH, HEIGHT, run.output);
  EXPECT_EQ(decoded.size(), static_cast<size_t>(HEIGHT));
}

}  // namespace
