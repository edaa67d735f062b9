// The edge-sink manager: the pool sized for both chains, clean failure at every
// step of its build, its forwarders and destroy, and a whole job driven as the
// job layer and the renderer drive it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink/src/ES_EdgeSink2.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "support/SecondarySinkSpec.h"
#include "tests/EdgeSink2/OutputCapture.h"
#include "tests/EdgeSink2/SinkTestServices.h"
#include "tests/EdgeSink2/SpanLineProducer.h"
#include "tests/EdgeSink2/SpoolOutputFixture.h"

namespace {

const std::string MODULE = "EdgeSink2/src/ES_EdgeSink2Mgr";
const ES_PixelFormat FORMAT = SECONDARY_RGB_FORMAT;      // the fallback's pixels
const ES_PixelFormat INK_FORMAT = SECONDARY_INK_FORMAT;  // those of ink pages
const ES_PixelFormat CMYK_FORMAT = {4, 4, 0, 0};         // the job's pixels
constexpr int32_t DEVICE_WIDTH = 200;
constexpr int32_t DEVICE_HEIGHT = 100;
constexpr int32_t HANDLE = kSpoolOutputHandle;

ES_SinkSpec secondarySpec() { return SecondarySinkSpec_Make(); }

ES_SinkSpec ombaSpec() {
  ES_SinkSpec spec = {};
  spec.formatterId = 0;
  spec.codecId = 1;
  spec.descriptor1 = {8, 8, CMYK_FORMAT};
  spec.descriptor0 = {8, 0, CMYK_FORMAT};
  return spec;
}

class Manager : public SpoolOutputTest<> {
 protected:
  ES_EdgeSink2Mgr* create(const ES_SinkSpec& primary, const ES_SinkSpec& secondary,
                          int32_t width = DEVICE_WIDTH) {
    return ES_EdgeSink2Mgr_Create(width, DEVICE_HEIGHT, 4, 600, 600, &primary, &secondary, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, 0, output_, out_.get(),
                                  nullptr);
  }
};

TEST_F(Manager, ThePoolServesBothChainsAndTheDistributor) {
  struct Case {
    std::vector<int32_t> filters;
    int32_t spanLines, planarLines, left, right;
  };
  // Codec 1 holds 1 line; the secondary codec 1 keeps it 1 and its base record
  // adds 1; the Omba formatter's own encoder adds 1; the distributor 2.
  for (const Case& c : {Case{{}, 5, 0, 32, 3}, Case{{9}, 8, 0, 32, 3}, Case{{6, 9}, 8, 2, 32, 3}}) {
    ES_SinkSpec primary = ombaSpec();
    for (size_t i = 0; i < c.filters.size(); ++i) primary.filterIds[i] = c.filters[i];
    ES_EdgeSink2Mgr* manager = create(primary, secondarySpec());
    ASSERT_NE(manager, nullptr);
    const ES_LinePool* pool = manager->pool;
    EXPECT_EQ(pool->spanLineCount, c.spanLines);
    EXPECT_EQ(pool->planarLineCount, c.planarLines);
    EXPECT_EQ(pool->leftMargin, c.left);
    EXPECT_EQ(pool->rightMargin, c.right);
    EXPECT_EQ(pool->width, DEVICE_WIDTH);
    EXPECT_EQ(pool->bytesPerPixel, 4);
    EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
  }
}

TEST_F(Manager, AdjustSpecAddsTheOmbaEncoderOnlyForItsOwnFormatters) {
  struct Case {
    int32_t id, result, spanAdded;
  };
  for (Case c : {Case{0, 1, 1}, Case{0x2000, 1, 1}, Case{0x6000, 1, 0}, Case{0x6002, 1, 0},
                 Case{0x6006, 1, 0}, Case{0x6100, 1, 0}, Case{0x6101, 1, 0}, Case{0x6200, 1, 0},
                 Case{8, 1, 0}, Case{9, 1, 0}, Case{0x6003, 0, 0}, Case{0x6201, 0, 0}}) {
    ES_SinkSpec spec = {};
    spec.formatterId = c.id;
    ES_StageCaps needs = {0, 0, 4, 1, 2, 5, 1, 1};
    EXPECT_EQ(ES_EdgeSink2_AdjustSpec(&spec, &needs), c.result) << c.id;
    EXPECT_EQ(needs.spanLinesHeld, 4 + c.spanAdded) << c.id;
    EXPECT_EQ(needs.planarLinesHeld, 1);
    EXPECT_EQ(needs.leftMargin, c.spanAdded ? 32 : 2);
    EXPECT_EQ(needs.rightMargin, 5);
  }
  // The second-generation Omba chain of the job layer's example: codec 0x2001
  // with the trapping filter holds 1 + 3 lines.
  ES_StageCaps needs = {};
  int32_t filters[ES_SPEC_FILTERS] = {9};
  ASSERT_EQ(ES_EdgeSink2_MergeFilterCaps(&needs, filters, 0x2001), 1);
  EXPECT_EQ(needs.spanLinesHeld, 4);
}

TEST_F(Manager, AFailedBuildLeavesNothing) {
  struct Case {
    const char* what;
    ES_SinkSpec primary, secondary;
    int32_t width;
    std::vector<std::string> reports;
  };
  auto with = [](ES_SinkSpec s, auto change) {
    change(s);
    return s;
  };
  const std::string filterError = "EdgeSink : Filter spec Error\n";
  const std::vector<Case> cases = {
      {"filter without a record",
       with(ombaSpec(), [](ES_SinkSpec& s) { s.filterIds[0] = 10; }),
       secondarySpec(),
       DEVICE_WIDTH,
       {SinkMessages::fatal(MODULE, 118), filterError}},
      {"codec without a record",
       with(ombaSpec(), [](ES_SinkSpec& s) { s.codecId = 5; }),
       secondarySpec(),
       DEVICE_WIDTH,
       {SinkMessages::fatal(MODULE, 118), filterError}},
      {"page wider than a span line",
       ombaSpec(),
       secondarySpec(),
       40000,
       {SinkMessages::fatal(MODULE, 153)}},
      {"formatter 0x6003",
       with(ombaSpec(), [](ES_SinkSpec& s) { s.formatterId = 0x6003; }),
       secondarySpec(),
       DEVICE_WIDTH,
       {SinkMessages::fatal(MODULE, 179)}},
      {"second-generation formatter refusing its spec",
       with(ombaSpec(),
            [](ES_SinkSpec& s) {
              s.formatterId = 0x6100;
              s.codecId = 0x2001;
              s.descriptor0.tagMode = 7;
            }),
       secondarySpec(),
       DEVICE_WIDTH,
       {SinkMessages::fatal("EdgeSink2/Formatter2/src/ES_EdgeSink2Omba", 303),
        SinkMessages::fatal("EdgeSink2/Formatter2/src/ES_EdgeSink2Omba", 187),
        SinkMessages::fatal(MODULE, 179)}},
      {"secondary spec refused by the Omba formatter",
       ombaSpec(),
       with(secondarySpec(), [](ES_SinkSpec& s) { s.descriptor0.tagMode = 7; }),
       DEVICE_WIDTH,
       {SinkMessages::fatal("EdgeSink/Formatter/src/ES_EdgeSinkOmba", 341),
        SinkMessages::fatal("EdgeSink/Formatter/src/ES_EdgeSinkOmba", 172),
        SinkMessages::fatal(MODULE, 210)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    EXPECT_EQ(create(c.primary, c.secondary, c.width), nullptr);
    EXPECT_EQ(messages_.lines(), c.reports);
    EXPECT_EQ(out_.bytesInUse(), baseline_);
    EXPECT_TRUE(out_.files().empty());
  }
}

TEST_F(Manager, MemoryRunningOutAtAnyStepLeavesNothing) {
  // Fill the pool, then give room back a small block at a time: every step of the
  // build fails in turn, each failure gives back all it took, until one succeeds.
  constexpr int64_t ROOM = 96 * 1024;  // more than a manager of this size takes
  void* filler = SIF_Services_Alloc(out_.get(), static_cast<size_t>(out_.bytesFree() - ROOM));
  ASSERT_NE(filler, nullptr);
  std::vector<void*> blocks;
  while (void* b = SIF_Services_Alloc(out_.get(), 16)) blocks.push_back(b);
  std::vector<int> linesSeen;
  bool made = false;
  while (!made && !blocks.empty()) {
    SIF_Services_Free(out_.get(), blocks.back());
    blocks.pop_back();
    int64_t inUse = out_.bytesInUse();
    messages_.clear();
    ES_EdgeSink2Mgr* manager = create(ombaSpec(), secondarySpec());
    if (manager != nullptr) {
      made = true;
      EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
    }
    ASSERT_EQ(out_.bytesInUse(), inUse) << "with " << blocks.size() << " blocks left";
    for (const std::string& m : messages_.lines())
      for (int line : {86, 153, 179, 210, 232})
        if (m == SinkMessages::fatal(MODULE, line)) linesSeen.push_back(line);
  }
  EXPECT_TRUE(made);
  for (int line : {86, 153, 179, 210, 232})
    EXPECT_NE(std::find(linesSeen.begin(), linesSeen.end(), line), linesSeen.end()) << line;
  for (void* b : blocks) SIF_Services_Free(out_.get(), b);
  SIF_Services_Free(out_.get(), filler);
  EXPECT_TRUE(out_.files().empty());
}

TEST_F(Manager, ForwardersAndDestroy) {
  ES_EdgeSink2Mgr* manager = create(ombaSpec(), secondarySpec());
  ASSERT_NE(manager, nullptr);
  ES_Distributor* distributor = ES_EdgeSink2Mgr_GetDistributor(manager);
  ASSERT_NE(distributor, nullptr);
  int32_t handle = HANDLE;
  EXPECT_EQ(ES_EdgeSink2Mgr_StartJob(manager, &handle, 0), 0);
  EXPECT_EQ(distributor->state, ES_DISTRIBUTOR_IN_JOB);
  EXPECT_EQ(ES_EdgeSink2Mgr_StartPage(manager, 1, nullptr), 0);
  EXPECT_EQ(ES_EdgeSink2Mgr_EndPage(manager, 0), 0);
  EXPECT_EQ(ES_EdgeSink2Mgr_GetDistributor(manager), distributor);
  EXPECT_EQ(ES_EdgeSink2Mgr_EndJob(manager, 0), 0);
  EXPECT_EQ(distributor->state, ES_DISTRIBUTOR_IDLE);
  EXPECT_TRUE(messages_.lines().empty());

  // A formatter's failing Destroy does not change the manager's answer.
  static int32_t (*realDestroy)(ES_Formatter*) = nullptr;
  realDestroy = manager->primary->ops.Destroy;
  manager->primary->ops.Destroy = [](ES_Formatter* f) {
    realDestroy(f);
    return 1;
  };
  EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
  EXPECT_EQ(out_.bytesInUse(), baseline_);

  // A formatter without Destroy is reported and the rest is destroyed.
  manager = create(ombaSpec(), secondarySpec());
  ASSERT_NE(manager, nullptr);
  ES_Formatter* secondary = manager->secondary;
  realDestroy = secondary->ops.Destroy;
  secondary->ops.Destroy = nullptr;
  messages_.clear();
  EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
  EXPECT_EQ(messages_.lines(), std::vector<std::string>{SinkMessages::fatal(MODULE, 344)});
  EXPECT_EQ(realDestroy(secondary), 0);  // the last holder of the pool
  EXPECT_EQ(out_.bytesInUse(), baseline_);
}

// One page as the producer made it: per line, the pixel view of ExpandLine.
using Page = std::vector<std::vector<uint8_t>>;

struct PageSpec {
  int32_t width, height, flag;
  const ES_PixelFormat* fallback;  // pixels of the fallback pass, or NULL for none
};

// Reads the Omba pages of a file back with the engine's own decoder.
std::vector<Page> decodeOmbaFile(SIF_Services* services, const std::string& path,
                                 const ES_SinkSpec& spec, const std::vector<PageSpec>& pages) {
  std::vector<Page> result;
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  ES_StageCaps needs = {0, 0, 4, 0, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(services, DEVICE_WIDTH, DEVICE_HEIGHT, 4, &needs);
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_FILEREAD, 2 * DEVICE_WIDTH * 4, 4, nullptr, services);
  const ES_PageDescriptor& d1 = spec.descriptor1;
  const ES_PageDescriptor& d0 = spec.descriptor0;
  ES_Encoder* decoder =
      ES_OmbaDecoder_Create(d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat, d0.bitsPerComponent,
                            d0.tagMode, &d0.pixelFormat, pool, stream, nullptr, services);
  EXPECT_NE(decoder, nullptr);
  ES_OmbaDecoder_Attach(decoder, &spec);
  for (const PageSpec& p : pages) {
    const ES_PageDescriptor& d = p.flag != 0 ? d1 : d0;
    const uint8_t classMap[4] = {0, 0, static_cast<uint8_t>((d.tagMode & 0xFF) != 0 ? 2 : 0), 0};
    // The header: 16 bytes, big-endian; four-component pixels have 32 bits.
    uint8_t header[16];
    if (read(fd, header, 16) != 16) break;
    const uint8_t expected[16] = {0xC2,
                                  0xC0,
                                  0xCF,
                                  0xBA,
                                  0,
                                  0,
                                  static_cast<uint8_t>(p.width >> 8),
                                  static_cast<uint8_t>(p.width),
                                  0,
                                  0,
                                  static_cast<uint8_t>(p.height >> 8),
                                  static_cast<uint8_t>(p.height),
                                  0,
                                  0,
                                  0,
                                  32};
    EXPECT_EQ(std::vector<uint8_t>(header, header + 16),
              std::vector<uint8_t>(expected, expected + 16));
    decoder->ops.SelectDescriptor(decoder, p.flag, nullptr);
    EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd), 0);
    EXPECT_EQ(decoder->ops.BeginPass(decoder, p.width, p.height, &d.pixelFormat), 0);
    Page page;
    for (int32_t y = 0; y < p.height; ++y) {
      ES_SpanLine* line = decoder->ops.GetLine(decoder);
      if (line == nullptr) break;
      page.push_back(ExpandLine(line, p.width, classMap, true));
      decoder->ops.PutLine(decoder, line);
    }
    EXPECT_EQ(decoder->ops.EndPass(decoder), 0);
    decoder->ops.ReleaseDescriptor(decoder, 0);
    result.push_back(page);
    // Whatever pads a page to its end is 0xFF.
    uint8_t byte;
    while (pread(fd, &byte, 1, lseek(fd, 0, SEEK_CUR)) == 1 && byte == 0xFF) lseek(fd, 1, SEEK_CUR);
  }
  uint8_t extra;
  EXPECT_EQ(read(fd, &extra, 1), 0) << "bytes after the last page";
  decoder->ops.Destroy(decoder);
  stream->ops.Destroy(stream);
  close(fd);
  return result;
}

// The job layer's and the renderer's calls for a job of several pages, two of
// which fall back, one in the base form of three colour bytes and one in the
// ink form: its objects so far go to a base page through the secondary chain,
// and the final pass replays that base page and paints the rest over it.
TEST_F(Manager, AJobLeavesAsOmbaPagesAndItsBasePageComesBackIdentical) {
  const ES_SinkSpec primary = ombaSpec();
  ES_EdgeSink2Mgr* manager = create(primary, secondarySpec());
  ASSERT_NE(manager, nullptr);
  ES_Distributor* distributor = ES_EdgeSink2Mgr_GetDistributor(manager);
  const int32_t noBase[2] = {-1, -1};
  const int32_t outputs[2] = {HANDLE, -1};
  std::vector<uint8_t> lent(1 << 16);  // the renderer's lent work area
  const std::vector<PageSpec> pages = {{200, 30, 1, nullptr},
                                       {137, 17, 0, nullptr},
                                       {200, 9, 1, &FORMAT},
                                       {160, 12, 1, &INK_FORMAT},
                                       {1, 3, 1, nullptr}};
  const std::vector<uint32_t> classes = {0, 2};
  std::vector<Page> expected;
  std::vector<std::string> baseNames;
  // A line of a base page: ink pages keep their four inks and the image tag
  // (the other classes come back as 0); the others three colour bytes and the
  // span flags.
  const uint8_t inkClasses[4] = {0, 0, 2, 0};
  auto baseView = [&](const ES_SpanLine* line, const PageSpec& p) {
    const bool ink = p.fallback->type == 4;
    return ExpandLine(line, p.width, ink ? inkClasses : nullptr, ink);
  };

  int32_t handle = HANDLE;
  ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(manager, &handle, 0), 0);
  uint32_t seed = 1;
  for (const PageSpec& p : pages) {
    const uint8_t classMap[4] = {0, 0, static_cast<uint8_t>(p.flag != 0 ? 2 : 0), 0};
    int record = 0;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartPage(manager, p.flag, &record), 0);
    Page stored;
    int base[2] = {-1, -1};
    if (p.fallback != nullptr) {
      // A base pair of its own, as each fallback makes.
      for (int i = 0; i < 2; ++i) {
        baseNames.push_back(out_.directory().path() + "base" + std::to_string(baseNames.size()));
        base[i] = open(baseNames.back().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(base[i], 0);
      }
      ASSERT_EQ(ES_Distributor_BeginPass(distributor, ES_PASS_SECONDARY, lent.data(),
                                         static_cast<int64_t>(lent.size()), p.width, p.height,
                                         p.fallback, noBase, base, 0),
                0);
      for (int32_t y = 0; y < p.height; ++y) {
        ES_SpanLine* line = ES_Distributor_GetLine(distributor);
        ASSERT_NE(line, nullptr);
        FillTestLine(line, p.width, y, seed, {0, 1, 2, 3}, p.fallback->type == 4);
        stored.push_back(baseView(line, p));
        ASSERT_EQ(ES_Distributor_PutLine(distributor), 0);
      }
      ASSERT_EQ(ES_Distributor_EndPass(distributor), 0);
      ++seed;
    }
    ASSERT_EQ(
        ES_Distributor_BeginPass(distributor, ES_PASS_PRIMARY, lent.data(),
                                 static_cast<int64_t>(lent.size()), p.width, p.height, &CMYK_FORMAT,
                                 p.fallback != nullptr ? base : noBase, outputs, 0),
        0)
        << ::testing::PrintToString(messages_.lines());
    Page page;
    for (int32_t y = 0; y < p.height; ++y) {
      ES_SpanLine* line = ES_Distributor_GetLine(distributor);
      ASSERT_NE(line, nullptr);
      if (p.fallback != nullptr) {
        EXPECT_EQ(baseView(line, p), stored[y]) << "base page line " << y;
        if (y % 3 == 0) FillTestLine(line, p.width, y, seed, classes, true);  // painted over
      } else {
        FillTestLine(line, p.width, y, seed, classes, true);
      }
      page.push_back(ExpandLine(line, p.width, classMap, true));
      ASSERT_EQ(ES_Distributor_PutLine(distributor), 0);
    }
    ASSERT_EQ(ES_Distributor_EndPass(distributor), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndPage(manager, 0), 0);
    for (int fd : base)
      if (fd >= 0) close(fd);
    expected.push_back(page);
    ++seed;
  }
  ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(manager, 0), 0);
  EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
  for (const std::string& name : baseNames) unlink(name.c_str());

  for (const std::string& m : messages_.lines()) EXPECT_EQ(m.find("Fatal"), std::string::npos) << m;
  for (int32_t h : OutputCapture::get().handles) EXPECT_EQ(h, HANDLE);
  const std::string file = out_.directory().path() + "job.omba";
  WriteWholeFile(file, OutputCapture::get().bytes);
  std::vector<Page> decoded = decodeOmbaFile(out_.get(), file, primary, pages);
  unlink(file.c_str());
  ASSERT_EQ(decoded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(decoded[i], expected[i]) << "page " << i;
}

}  // namespace

namespace {

// A page output that cannot give a write callback is not called for one: the
// manager is made without it and destroyed without leaving anything.
TEST_F(Manager, APageOutputWithoutAWriteCallbackOperation) {
  auto getter = output_->ops.GetWriteCallback;
  output_->ops.GetWriteCallback = nullptr;
  ES_EdgeSink2Mgr* manager = create(ombaSpec(), secondarySpec());
  output_->ops.GetWriteCallback = getter;
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(messages_.lines().empty());
  EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
  EXPECT_EQ(out_.bytesInUse(), baseline_);
}

}  // namespace
