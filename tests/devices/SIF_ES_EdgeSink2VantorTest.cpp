// The Vantor EdgeSink2 sink through the edge-sink manager: the filter-list
// normalisation and the spec checks with their reports, plane counts and page
// attributes, multi-page jobs whose raster records the test-side reader splits
// and the Omba2 and QSEG2 test decoders read back, pages under and over the
// budget (over it, the planes sent are the recompressor's), short passes and a
// failure at every write of the output.
#include <gtest/gtest.h>

#include <random>

#include "EdgeSink2/Omba2/Omba2TestSupport.h"
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"
#include "devices/src/SIF_ES_EdgeSink2Vantor.h"
#include "devices/src/SIF_ES_Registry.h"
#include "support/DeviceStreamReader.h"
#include "tests/devices/RecompressorRig.h"
#include "tests/devices/VantorSinkRig.h"

namespace {

const ES_PixelFormat CMYK{4, 4, 0, 1};
const ES_PixelFormat GRAY{0, 1, 0, 0};
const std::string MODULE = "devices/src/SIF_ES_EdgeSink2Vantor";

VantorPageInput randomPage(std::mt19937& random, int32_t flag, ES_PixelFormat format,
                           int32_t width, int32_t height, bool noise = false,
                           Omba2Page* model = nullptr) {
  PageShape shape;
  shape.noise = noise;
  shape.literalShare = noise ? 0.9 : 0.3;
  shape.sameAbove = false;
  const Omba2Page page = RandomOmba2Page(random, width, format.bytesPerPixel, height, shape);
  VantorPageInput in;
  in.flag = flag;
  in.format = format;
  in.width = width;
  in.lines = page.lines;
  in.record[46] = 0x45;
  if (model != nullptr) *model = page;
  return in;
}

// Decodes the planes of a page as the codec stored them.
Omba2OracleImage decodePlanes(int32_t codecId, int32_t layout, const ES_PixelFormat& format,
                              int32_t flag, int32_t width, int32_t height,
                              const std::vector<std::vector<uint8_t>>& planes) {
  Omba2OracleSetup s;
  s.layout = layout;
  s.units = width;
  s.height = height;
  s.pixelType = format.type;
  s.fourthByte = format.fourthByte;
  s.fill = format.bytesPerPixel == 1 || layout == 4 ? 0 : 0xFF;
  s.farDistance = flag != 0 ? 8 : 1;
  return codecId == 0x2002 ? QSEG2Decode(s, planes) : Omba2Decode(s, planes);
}

Omba2Config configOf(int32_t codecId, int32_t layout, const ES_PixelFormat& format,
                     int32_t flag) {
  Omba2Config c;
  c.layout = layout;
  c.format = format;
  c.flag = flag;
  c.flags = 0;
  c.codecId = codecId;
  return c;
}

// Each case fills the first filter slots, normalises, and checks the result. A rejected list must
// leave the spec byte for byte as it was. An accepted one must hold the expected ids and
// parameters in order, zeros in every later slot, and mode 1 for each listed filter. For example,
// the first row at 8 bits reorders 0x3003, 0x3006, 0x3001 to 0x3006, 0x3001, 0x3003, and 0x3006's
// parameter goes from 1001 to 1008.
TEST(Vantor2Filters, NormalisationTable) {
  struct Case {
    int32_t bits;
    std::vector<int32_t> ids, parameters;
    bool ok;
    std::vector<int32_t> outIds, outParameters;
  };
  const Case cases[] = {
      {8, {0x3003, 0x3006, 0x3001}, {3, 1001, 1}, true, {0x3006, 0x3001, 0x3003}, {1008, 1, 3}},
      {1, {0x3006, 0x3005}, {1000, 5}, true, {0x3006, 0x3005}, {1024, 5}},
      {1, {8, 0x3008, 5, 0x3002}, {8, 0, 0, 2}, true, {0x3002, 8}, {2, 8}},
      // DFax is not one of this sink's filters.
      {8, {0x3007, 9, 7, 0x3004, 0x3002}, {7, 9, 77, 4, 2}, true, {0x3002, 0x3004, 9, 7},
       {2, 4, 9, 77}},
      {1, {0x3006}, {64}, false, {}, {}},
      {8, {0x3005}, {0}, false, {}, {}},
      {8, {8}, {0}, false, {}, {}},
  };
  for (const Case& c : cases) {
    ES_SinkSpec spec = VantorSpec(0x2001, 5, c.bits, GRAY, 8, CMYK);
    for (size_t i = 0; i < c.ids.size(); ++i) {
      spec.filterIds[i] = c.ids[i];
      spec.filterParameters[i] = c.parameters[i];
    }
    // Kept whole so a rejected list can be compared with memcmp against the spec after the call.
    const ES_SinkSpec before = spec;
    int32_t modes[ES_SPEC_FILTERS];
    // The first id in the output names the failing case; cases whose list is empty never reach
    // this line.
    ASSERT_EQ(SIF_ES_EdgeSink2Vantor_NormalizeFilters(&spec, modes), c.ok) << c.ids[0];
    if (!c.ok) {
      EXPECT_EQ(std::memcmp(&spec, &before, sizeof(spec)), 0);
      continue;
    }
    // Walks all ES_SPEC_FILTERS slots, not only the listed ones, so a slot left behind by a
    // dropped filter (as 0x3008 and 5 in the third row) must read as zero.
    for (size_t i = 0; i < ES_SPEC_FILTERS; ++i) {
      const bool listed = i < c.outIds.size();
      EXPECT_EQ(spec.filterIds[i], listed ? c.outIds[i] : 0) << i;
      EXPECT_EQ(spec.filterParameters[i], listed ? c.outParameters[i] : 0) << i;
      if (listed) {
        EXPECT_EQ(modes[i], 1) << i;
      }
    }
  }
}

// Each case breaks one field of a spec that otherwise builds. Creation must return no manager and
// report two fatals under MODULE: the one keyed by the case's number and the one keyed by 189.
TEST(Vantor2Create, SpecChecksAndScreenRuleAreReported) {
  struct Case {
    int32_t line;
    void (*change)(ES_SinkSpec&);
  };
  const Case cases[] = {
      {331, [](ES_SinkSpec& s) { s.codecId = 0x2000; }},
      {336, [](ES_SinkSpec& s) { s.descriptor1.bitsPerComponent = 4; }},
      {340, [](ES_SinkSpec& s) { s.descriptor0.bitsPerComponent = 2; }},
      {346, [](ES_SinkSpec& s) { s.descriptor1.tagMode = 7; }},
      {352, [](ES_SinkSpec& s) { s.descriptor0.tagMode = 0x100 | 16; }},
      {361, [](ES_SinkSpec& s) { s.descriptor0.pixelFormat.type = 5; }},
      {369, [](ES_SinkSpec& s) { s.descriptor1.pixelFormat.type = -1; }},
  };
  // A first argument of zero gives the rig no budget, as in the budget test's zero case; one rig
  // serves every case.
  VantorSinkRig rig(0, size_t{12} << 20);
  for (const Case& c : cases) {
    // Cleared per case so has() only sees what this creation reported.
    rig.messages().clear();
    ES_SinkSpec spec = VantorSpec(0x2001, 5, 8, GRAY, 8, CMYK);
    c.change(spec);
    EXPECT_EQ(rig.makeManager(spec, 64, 8), nullptr);
    EXPECT_TRUE(rig.messages().has(SinkMessages::fatal(MODULE, c.line))) << c.line;
    EXPECT_TRUE(rig.messages().has(SinkMessages::fatal(MODULE, 189))) << c.line;
  }
  rig.messages().clear();
  // One bit per component with the default filter list must fail on the screen rule, with both the
  // keyed fatal and the text message.
  const ES_SinkSpec oneBit = VantorSpec(0x2001, 5, 1, GRAY, 8, CMYK);
  EXPECT_EQ(rig.makeManager(oneBit, 64, 8), nullptr);
  EXPECT_TRUE(rig.messages().has(SinkMessages::fatal(MODULE, 215)));
  EXPECT_TRUE(rig.messages().has("EdgeSink : Illegal screen filter!!\n"));
  // A first-generation id survives the normalisation but no chain takes it.
  rig.messages().clear();
  ES_SinkSpec first = VantorSpec(0x2001, 5, 8, GRAY, 8, CMYK);
  first.filterIds[0] = 9;
  EXPECT_EQ(rig.makeManager(first, 64, 8), nullptr);
  // Here creation fails for another reason, so the screen-filter text must not appear.
  EXPECT_FALSE(rig.messages().has("EdgeSink : Illegal screen filter!!\n"));
}

// One parameterised job, with the page attributes expected for it. storedPlanes can be fewer than
// planes: Omba2GraySymbols has 5 planes but stores 2, and the rest must arrive empty.
struct JobCase {
  const char* name;
  int32_t codecId, layout;
  ES_PixelFormat format;
  int32_t flag;
  int32_t planes;         // attribute 0x9F
  uint32_t mode, bpp;     // 0x9D, 0xA0
  int32_t storedPlanes;   // plane files the codec writes
};

class Vantor2Jobs : public ::testing::TestWithParam<JobCase> {};

// Three pages of widths 61, 40 and 75 and heights 9, 14 and 5, the middle one noise. The operator
// string is A, then CQRSD once per page, then B.
TEST_P(Vantor2Jobs, PagesDecodeFromTheStream) {
  const JobCase& c = GetParam();
  VantorSinkRig rig(0, size_t{8} << 20);
  OutputCapture::reset();
  // A fixed seed keeps the random pages, and so the expected planes, the same on every run.
  std::mt19937 random(31);
  const ES_SinkSpec spec = VantorSpec(c.codecId, c.layout, 8, c.format, 8, c.format);
  std::vector<VantorPageInput> pages;
  std::vector<Omba2Page> models(3);
  const int32_t widths[3] = {61, 40, 75};
  const int32_t heights[3] = {9, 14, 5};
  for (int32_t p = 0; p < 3; ++p)
    pages.push_back(randomPage(random, c.flag, c.format, widths[p], heights[p], p == 1, &models[p]));
  const VantorJobResult result = rig.run(spec, pages);
  ASSERT_FALSE(result.anyFailure()) << ::testing::PrintToString(rig.messages().lines());
  const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.operators, "ACQRSDCQRSDCQRSDB");
  ASSERT_EQ(job.jobAttributes.size(), 3u);
  EXPECT_EQ(job.jobAttributes[1].first, 6u);
  EXPECT_EQ(VantorSinkRig::askedNumber, 7);
  ASSERT_EQ(job.pages.size(), 3u);
  for (int32_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const DevicePage& page = job.pages[p];
    // 0x99 numbers the pages from 1, so the third page carries 3.
    EXPECT_EQ(page.attribute(0x99).first, static_cast<uint32_t>(p + 1));
    EXPECT_EQ(page.attribute(0x9A).first, static_cast<uint32_t>(widths[p]));
    EXPECT_EQ(page.attribute(0xA2).second, static_cast<uint32_t>(heights[p]));
    // 0x9C is 1 under codec 0x2001 and 4 under any other, here 0x2002.
    EXPECT_EQ(page.attribute(0x9C).first, c.codecId == 0x2001 ? 1u : 4u);
    EXPECT_EQ(page.attribute(0x9D).first, c.mode);
    EXPECT_EQ(page.attribute(0xA0).first, c.bpp);
    EXPECT_EQ(page.attribute(0x9F).first, static_cast<uint32_t>(c.planes));
    // 0x9E is 2 for multi-plane pages and 0 for single-plane ones.
    EXPECT_EQ(page.attribute(0x9E).first, c.planes > 1 ? 2u : 0u);
    // All planes of a page travel in one raster record tagged plane 0.
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.records[0].plane, 0);
    std::vector<std::vector<uint8_t>> planes;
    if (c.codecId == 0x2001) {
      uint32_t word = 0;
      std::string error;
      // The record is split into c.planes parts and its prefix word is returned. That word is
      // 0x105, with 0x40010000 added when the flag is 0. Planes past storedPlanes must be empty
      // and are dropped before decoding.
      planes = SplitOmba2Record(page.records[0].data, c.planes, &word, &error);
      ASSERT_EQ(error, "");
      EXPECT_EQ(word, 0x105u | (c.flag == 0 ? 0x40010000u : 0u));
      for (size_t i = static_cast<size_t>(c.storedPlanes); i < planes.size(); ++i)
        EXPECT_TRUE(planes[i].empty());
      planes.resize(static_cast<size_t>(c.storedPlanes));
    } else {
      // No prefix: the planes one after another, as one block.
      planes.push_back(page.records[0].data);
      ASSERT_EQ(c.storedPlanes, 1);
    }
    // Decodes with the same layout, format and flag the job used, then checks the result against
    // the model the page was built from; an empty string means every pixel matched.
    const Omba2OracleImage image =
        decodePlanes(c.codecId, c.layout, c.format, c.flag, widths[p], heights[p], planes);
    EXPECT_EQ(CompareOmba2Page(configOf(c.codecId, c.layout, c.format, c.flag), models[p], image),
              "");
  }
}

// Each case is named after its name field, so failures read as
// Codecs/Vantor2Jobs.PagesDecodeFromTheStream/<name>.
INSTANTIATE_TEST_SUITE_P(
    Codecs, Vantor2Jobs,
    ::testing::Values(JobCase{"Omba2CmykSymbols", 0x2001, 5, CMYK, 0, 5, 0x8B, 8, 5},
                      JobCase{"Omba2CmykFirst", 0x2001, 5, CMYK, 1, 5, 9, 8, 5},
                      JobCase{"Omba2GrayPixels", 0x2001, 1, GRAY, 0, 1, 22, 32, 1},
                      JobCase{"Omba2GraySymbols", 0x2001, 5, GRAY, 1, 5, 9, 8, 2},
                      JobCase{"QSEG2CmykPixels", 0x2002, 1, CMYK, 0, 1, 22, 32, 1}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

// The ops table is zeroed, then attached twice. 0x6201 is refused (returns 0) and leaves the table
// empty. 0x6200 is accepted (returns 1) and must restore exactly the table creation had filled.
TEST(Vantor2Create, TheRegistryRefillsTheTableOf0x6200Only) {
  VantorSinkRig rig(0, size_t{12} << 20);
  ES_EdgeSink2Mgr* manager = rig.makeManager(VantorSpec(0x2001, 5, 8, CMYK, 8, CMYK), 64, 8);
  ASSERT_NE(manager, nullptr);
  ES_Formatter* sink = manager->primary;
  const ES_FormatterOps filled = sink->ops;
  // Zeroed first so any refill can be seen against the saved copy.
  std::memset(&sink->ops, 0, sizeof(sink->ops));
  EXPECT_EQ(SIF_ES2_AttachSink(sink, 0x6201), 0);
  EXPECT_EQ(sink->ops.EndPass, nullptr);
  EXPECT_EQ(SIF_ES2_AttachSink(sink, 0x6200), 1);
  EXPECT_EQ(std::memcmp(&sink->ops, &filled, sizeof(filled)), 0);
  EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
}

// A job without pages must make no output call at all, not even for job records.
TEST(Vantor2Jobs, NoPageNoByte) {
  VantorSinkRig rig(0, size_t{12} << 20);
  OutputCapture::reset();
  const VantorJobResult result = rig.run(VantorSpec(0x2001, 5, 8, CMYK, 8, CMYK), {});
  EXPECT_FALSE(result.anyFailure());
  EXPECT_TRUE(OutputCapture::get().calls.empty());
}

// The page has 6 lines but only 5 are sent. EndPass must fail, and services memory must come back
// to its level before the run, so the pass's work block is freed on the failure path.
TEST(Vantor2Jobs, AShortPassFailsAndReleasesTheWorkBlock) {
  VantorSinkRig rig(0, size_t{12} << 20);
  OutputCapture::reset();
  std::mt19937 random(6);
  VantorPageInput page = randomPage(random, 0, CMYK, 30, 6);
  page.linesToSend = 5;
  const int64_t before = rig.services().bytesInUse();
  const VantorJobResult result = rig.run(VantorSpec(0x2001, 5, 8, CMYK, 8, CMYK), {page});
  ASSERT_EQ(result.endPass.size(), 1u);
  EXPECT_NE(result.endPass[0], 0);
  EXPECT_EQ(rig.services().bytesInUse(), before);
}

// A first clean run counts the output calls of a two-page job, one page per flag. Then each call
// in turn is made to fail. Every run must report a failure and return services memory to its level
// before the job.
TEST(Vantor2Jobs, AFailureAtEveryWriteIsReported) {
  std::mt19937 random(7);
  const VantorPageInput first = randomPage(random, 0, CMYK, 20, 3);
  const VantorPageInput second = randomPage(random, 1, CMYK, 12, 2);
  const ES_SinkSpec spec = VantorSpec(0x2001, 5, 8, CMYK, 8, CMYK);
  VantorSinkRig rig(0, size_t{12} << 20);
  const int64_t before = rig.services().bytesInUse();
  OutputCapture::reset();
  ASSERT_FALSE(rig.run(spec, {first, second}).anyFailure());
  const int32_t calls = static_cast<int32_t>(OutputCapture::get().calls.size());
  // More than 150 calls guards against a job that stopped early, which would test only a few
  // failure points.
  ASSERT_GT(calls, 150);
  for (int32_t i = 0; i < calls; ++i) {
    OutputCapture::reset();
    OutputCapture::get().failCall = i;
    EXPECT_TRUE(rig.run(spec, {first, second}).anyFailure()) << i;
    EXPECT_EQ(rig.services().bytesInUse(), before) << i;
  }
}

// A CMYK page of noise, more than 1 MiB as stored.
constexpr int32_t BIG_WIDTH = 560;
constexpr int32_t BIG_HEIGHT = 500;

// The planes are first encoded apart from the sink with Omba2Harness and must exceed 1 MiB. Only a
// 1 MiB budget with flag 0 expects recompression; a 64 MiB budget, a zero budget and flag 1 expect
// the planes as stored.
TEST(Vantor2Budget, PagesOverTheBudgetGoOutAsTheRecompressorLeavesThem) {
  std::mt19937 random(8);
  Omba2Page model;
  const VantorPageInput page = randomPage(random, 0, CMYK, BIG_WIDTH, BIG_HEIGHT, true, &model);
  // The planes as the codec stores them, made apart from the sink.
  Omba2Harness harness(configOf(0x2001, 5, CMYK, 0), BIG_WIDTH, BIG_HEIGHT, 0, size_t{24} << 20);
  ASSERT_EQ(harness.encode(model), 0);
  comptest::Streams stored;
  const auto planes = harness.planes().planes();
  ASSERT_EQ(planes.size(), 5u);
  for (int i = 0; i < 5; ++i) stored.s[i] = planes[static_cast<size_t>(i)];
  // Over 1 MiB, so the 1 MiB case is over budget and the 64 MiB case is under it.
  ASSERT_GT(stored.total(), int64_t{1} << 20);

  struct Case {
    int32_t budgetMiB, flag;
    bool recompressed;
  };
  // Over the budget on the second descriptor; the first descriptor's pages
  // and pages under the budget go out as stored, and so do pages without a
  // budget.
  for (const Case c : {Case{1, 0, true}, Case{64, 0, false}, Case{0, 0, false}, Case{1, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.budgetMiB << " MiB, flag " << c.flag);
    VantorSinkRig rig(c.budgetMiB);
    OutputCapture::reset();
    VantorPageInput in = page;
    in.flag = c.flag;
    ASSERT_FALSE(rig.run(VantorSpec(0x2001, 5, 8, CMYK, 8, CMYK), {in}).anyFailure());
    const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
    ASSERT_TRUE(job.ok) << job.error;
    uint32_t word = 0;
    std::string error;
    const auto sent = SplitOmba2Record(job.pages.at(0).records.at(0).data, 5, &word, &error);
    ASSERT_EQ(error, "");
    if (!c.recompressed) {
      // The harness encoded with flag 0, so only flag-0 output can be compared byte for byte.
      // Flag-1 output is checked by decoding it against the model instead.
      if (c.flag == 0) {
        for (int i = 0; i < 5; ++i) EXPECT_EQ(sent[static_cast<size_t>(i)], stored.s[i]) << i;
      } else {
        const Omba2OracleImage image =
            decodePlanes(0x2001, 5, CMYK, 1, BIG_WIDTH, BIG_HEIGHT, sent);
        EXPECT_EQ(CompareOmba2Page(configOf(0x2001, 5, CMYK, 1), model, image), "");
      }
      continue;
    }
    // The reference recompressor takes the stored planes and the budget in bytes (1 << 20 =
    // 1,048,576 for 1 MiB). A result of 1 selects its b streams and any other value its a streams.
    const rectest::Reference ref =
        rectest::Model(stored, BIG_WIDTH, BIG_HEIGHT, int64_t{c.budgetMiB} << 20);
    ASSERT_TRUE(ref.compressed);
    const comptest::Streams& expected = ref.result == 1 ? ref.b : ref.a;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sent[static_cast<size_t>(i)], expected.s[i]) << i;
  }
}

}  // namespace
