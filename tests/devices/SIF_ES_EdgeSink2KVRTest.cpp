// The KVR sink: spec checks and filter-list normalisation with their reports;
// jobs whose every stream the device-stream reader parses (job header with the
// fax kind, page attributes with the fax geometry, raster records whose joined
// payloads jbigkit decodes to the page, page end and set-end flags, job end);
// refused pages (second descriptor, no fax geometry, short pass, failed
// header writes). The Halftone filter is a test stage here that thresholds
// grey span lines into packed 1-bit planar lines for the real JBIG codec,
// except for pages whose width ends inside a byte, which go through the
// device filters a job's spec names.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_EdgeSink2.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "JbigOracle.h"
#include "devices/src/SIF_ES_EdgeSink2KVR.h"
#include "devices/src/SIF_ES_Registry.h"
#include "services/SIF_Services.h"
#include "support/DeviceStreamReader.h"
#include "tests/devices/FilterRig.h"
#include "tests/devices/VantorSinkRig.h"

namespace {

const ES_PixelFormat BILEVEL{0, 1, 0, 0};
const ES_PixelFormat GREY{0, 1, 0, 0};
const ES_PixelFormat CMYK{4, 4, 2, 0};
const std::string MODULE = "devices/src/SIF_ES_EdgeSink2KVR";

ES_SinkSpec kvrSpec() {
  ES_SinkSpec spec{};
  spec.formatterId = 0x6201;
  spec.codecId = 0x2101;
  spec.descriptor1 = {1, 0, BILEVEL};
  spec.descriptor0 = {8, 0, CMYK};
  spec.filterIds[0] = 0x3005;
  return spec;
}

// The screen stage: span lines of 1-byte grey pixels become packed planar
// lines (a pixel of 128 or more is a set bit).
struct ThresholdStage {
  ES_Filter head;
  SIF_Services* services;
  ES_PixelFormat descriptor;
  int32_t width;
};

ThresholdStage* screenOf(ES_Encoder* e) { return reinterpret_cast<ThresholdStage*>(e); }

ES_EncoderOps screenOps() {
  ES_EncoderOps ops{};
  ops.SelectDescriptor = [](ES_Encoder* e, int32_t flag, const void* job) {
    ES_Encoder* in = screenOf(e)->head.inner;
    return in->ops.SelectDescriptor(in, flag, job);
  };
  ops.ReleaseDescriptor = [](ES_Encoder* e, int32_t r) {
    ES_Encoder* in = screenOf(e)->head.inner;
    return in->ops.ReleaseDescriptor(in, r);
  };
  ops.BeginPass = [](ES_Encoder* e, int32_t w, int32_t h, const ES_PixelFormat*) {
    ThresholdStage* s = screenOf(e);
    s->width = w;
    return s->head.inner->ops.BeginPass(s->head.inner, w, h, &s->descriptor);
  };
  ops.EndPass = [](ES_Encoder* e) {
    ES_Encoder* in = screenOf(e)->head.inner;
    return in->ops.EndPass(in);
  };
  ops.GetLine = [](ES_Encoder* e) { return ES_LinePool_GetLine(screenOf(e)->head.pool); };
  ops.Reserved = ES_Default_Reserved;
  ops.PutLine = [](ES_Encoder* e, ES_SpanLine* line) -> int64_t {
    ThresholdStage* s = screenOf(e);
    ES_SpanLine_Expand(line, 1);
    ES_PlanarLine* out = ES_LinePool_GetPlanarLine(s->head.pool, ES_LAYOUT_PLANAR);
    std::memset(out->planes[0], 0, static_cast<size_t>(s->width + 7) / 8);
    for (int32_t x = 0; x < s->width; ++x)
      if (line->pixels[x] >= 128) out->planes[0][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    ES_LinePool_PutLine(s->head.pool, line);
    return s->head.inner->ops.PutPlanarLine(s->head.inner, out);
  };
  ops.PutPlanarLine = ES_Default_Unsupported;
  ops.Destroy = [](ES_Encoder* e) {
    ThresholdStage* s = screenOf(e);
    const int32_t r = s->head.inner->ops.Destroy(s->head.inner);
    SIF_Services_Free(s->services, s);
    return r;
  };
  return ops;
}

// Fax width table 108: three integers per paper code.
int32_t faxTable[3 * 16];
void* getBuffer(int32_t type, int32_t) { return type == 108 ? faxTable : nullptr; }

struct KvrPage {
  BilevelPicture picture;
  int32_t flag = 1;
  std::vector<uint8_t> record = std::vector<uint8_t>(52, 0);
  int32_t linesToSend = -1;
};

struct KvrJob {
  int32_t beginPass = 0, endPass = 0;
  std::vector<int32_t> begins, ends;
  int32_t endJob = 0;
};

class KvrSink : public ::testing::Test {
 protected:
  void SetUp() override {
    OutputCapture::reset();
    for (int32_t i = 0; i < 16; ++i) {
      faxTable[3 * i] = 255;
      faxTable[3 * i + 1] = 0;
      faxTable[3 * i + 2] = 0;
    }
    job_ = rig_.job();
    job_->outputResolutionX = 200;
    job_->outputResolutionY = 200;
    job_->resourceGetBuffer = getBuffer;
    ES_StageCaps needs{0, 0, 2, 1, 0, 0, 1, 1};
    pool_ = ES_LinePool_Create(rig_.services().get(), 2048, 4, 4, &needs);
    ASSERT_NE(pool_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(ES_LinePool_Release(pool_), 0); }

  // The sink as its constructor builds it, over the screen stage and the real
  // codec (the device Halftone filter is not part of this test).
  ES_Formatter* make(const ES_SinkSpec& given) {
    ES_SinkSpec spec = given;
    spec.jobContext = job_;
    int32_t modes[ES_SPEC_FILTERS];
    EXPECT_TRUE(SIF_ES_EdgeSink2KVR_NormalizeFilters(&spec, modes));
    SIF_Services* services = rig_.services().get();
    ES_LinePool_AddRef(pool_);
    ES_Encoder* codec = ES_Codec2_Create(0x2101, 0, 1, 1, 0, &BILEVEL, nullptr, 8, 0, &CMYK,
                                         nullptr, pool_, rig_.set(0), nullptr, nullptr, nullptr,
                                         services);
    auto* screen =
        static_cast<ThresholdStage*>(SIF_Services_Alloc(services, sizeof(ThresholdStage)));
    screen->head.ops = screenOps();
    screen->head.inner = codec;
    screen->head.pool = pool_;
    screen->services = services;
    screen->descriptor = BILEVEL;
    auto* s = static_cast<SIF_ES_EdgeSink2KVR*>(
        SIF_Services_Alloc(services, sizeof(SIF_ES_EdgeSink2KVR)));
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    s->services = services;
    s->chain = reinterpret_cast<ES_Encoder*>(screen);
    s->write = rig_.set(0);
    s->read = rig_.set(1);
    s->pageOutput = rig_.output();
    s->pool = pool_;
    s->spec = spec;
    s->pageFlag = ES_DESCRIPTOR_NONE;
    s->jobContext = job_;
    const ThresholdStage saved = *screen;
    SIF_ES_EdgeSink2KVR_Attach(&s->base);
    *screen = saved;  // the registry's Halftone table is not the test stage's
    return &s->base;
  }

  KvrJob run(ES_Formatter* f, const std::vector<KvrPage>& pages) {
    KvrJob r;
    int32_t handle = VANTOR_HANDLE;
    EXPECT_EQ(f->ops.StartJob(f, &handle, 0), 0);
    for (const KvrPage& page : pages) {
      const BilevelPicture& p = page.picture;
      EXPECT_EQ(f->ops.StartPage(f, page.flag, page.record.data()), 0);
      const int32_t begun = f->ops.BeginPass(f, nullptr, 0, static_cast<int32_t>(p.width),
                                             static_cast<int32_t>(p.height), &GREY, nullptr,
                                             nullptr, 0);
      r.begins.push_back(begun);
      if (begun == 0) {
        const uint32_t lines = page.linesToSend < 0 ? p.height : static_cast<uint32_t>(page.linesToSend);
        for (uint32_t y = 0; y < lines; ++y) {
          ES_SpanLine* line = f->ops.GetLine(f);
          line->spans[0].flags = ES_SPAN_LITERAL;
          line->spans[0].x0 = 0;
          line->spans[0].x1 = static_cast<int16_t>(p.width - 1);
          line->spans[0].value.pixels = line->pixels;
          for (uint32_t x = 0; x < p.width; ++x)
            line->pixels[x] = (p.row(y)[x / 8] >> (7 - x % 8) & 1) != 0 ? 255 : 0;
          line->spanCount = 1;
          line->pixelData = ES_PIXELS_ALL;
          EXPECT_EQ(f->ops.PutLine(f, line), 0);
        }
        r.ends.push_back(f->ops.EndPass(f));
      }
      EXPECT_EQ(f->ops.EndPage(f, 0), 0);
    }
    r.endJob = f->ops.EndJob(f, 0);
    if (!endJobFails_) {
      EXPECT_EQ(r.endJob, 0);
    }
    EXPECT_EQ(f->ops.Destroy(f), 0);
    return r;
  }

  void expectPage(const DevicePage& page, const BilevelPicture& p) {
    std::vector<uint8_t> bie;
    for (const DeviceRecord& r : page.records) {
      EXPECT_EQ(r.op, 'R');
      EXPECT_EQ(r.plane, -1);
      bie.insert(bie.end(), r.data.begin(), r.data.end());
    }
    BilevelPicture decoded;
    std::string error;
    ASSERT_TRUE(DecodeJbig(bie, &decoded, &error)) << error;
    EXPECT_EQ(decoded.width, p.width);
    EXPECT_EQ(decoded.height, p.height);
    EXPECT_EQ(decoded.bits, p.bits);
  }

  VantorSinkRig rig_;
  HB_JobContext* job_ = nullptr;
  ES_LinePool* pool_ = nullptr;
  bool endJobFails_ = false;
};

std::vector<uint8_t> ids(const DevicePage& page) {
  std::vector<uint8_t> out;
  for (const DeviceAttribute& a : page.attributes) out.push_back(a.id);
  return out;
}

TEST_F(KvrSink, ATwoPageJobParsesAndDecodes) {
  KvrPage a{MakePicture(Pattern::Text, 300, 140, 31)};
  KvrPage b{MakePicture(Pattern::Halftone, 77, 9, 32)};
  a.record[4] = 2;     // orientation
  a.record[6] = 7;     // paper code
  a.record[26] = 0x34;
  a.record[28] = 0x12;
  b.record[6] = 0xFF;  // custom: 0x95 and 0x96 follow, unsorted
  b.record[16] = 0xB8;
  b.record[17] = 0x0B;  // 3000
  b.record[20] = 0xD0;
  b.record[21] = 0x07;  // 2000
  b.record[24] = 9;
  const KvrJob r = run(make(kvrSpec()), {a, b});
  EXPECT_EQ(r.begins, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(r.ends, (std::vector<int32_t>{0, 0}));
  const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_TRUE(job.begun);
  EXPECT_TRUE(job.ended);
  ASSERT_EQ(job.jobAttributes.size(), 3u);
  EXPECT_EQ(job.jobAttributes[1].first, 3u);  // not a fax job
  EXPECT_EQ(job.jobAttributes[2].first, 1u);
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(ids(job.pages[0]), (std::vector<uint8_t>{0x91, 0x92, 0x93, 0x94, 0x9A, 0x9C, 0x97, 0xA2}));
  EXPECT_EQ(job.pages[0].attribute(0x91).first, 2u);
  EXPECT_EQ(job.pages[0].attribute(0x92).first, 0x34u);
  EXPECT_EQ(job.pages[0].attribute(0x94).first, 7u);
  EXPECT_EQ(job.pages[0].attribute(0x9A).first, 300u);
  EXPECT_EQ(job.pages[0].attribute(0x9A).second, 140u);
  EXPECT_EQ(job.pages[0].attribute(0x9C).first, 5u);
  EXPECT_EQ(job.pages[0].attribute(0xA2).second, 140u);
  EXPECT_EQ(ids(job.pages[1]),
            (std::vector<uint8_t>{0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x9A, 0x9C, 0x97, 0xA2}));
  EXPECT_EQ(job.pages[1].attribute(0x95).first, 3000u);
  EXPECT_EQ(job.pages[1].attribute(0x95).second, 2000u);
  EXPECT_EQ(job.pages[1].attribute(0x96).first, 9u);
  // The first record of each page is the JBIG header alone.
  for (const DevicePage& page : job.pages) {
    ASSERT_FALSE(page.records.empty());
    EXPECT_EQ(page.records[0].data.size(), 20u);
    EXPECT_EQ(page.setEnd, 0);
  }
  expectPage(job.pages[0], a.picture);
  expectPage(job.pages[1], b.picture);
}

TEST_F(KvrSink, AFaxJobReportsTheFaxGeometry) {
  job_->faxFlag = 1;
  job_->paperCode = 2;
  faxTable[6] = 2;
  faxTable[7] = 1728;
  faxTable[8] = 0;
  KvrPage page{MakePicture(Pattern::Text, 1728, 300, 33)};
  const KvrJob r = run(make(kvrSpec()), {page});
  EXPECT_EQ(r.begins, std::vector<int32_t>{0});
  const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.jobAttributes[1].first, 11u);  // fax
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].attribute(0x94).first, 2u);
  EXPECT_EQ(job.pages[0].attribute(0x9A).first, 1728u);
  EXPECT_EQ(job.pages[0].attribute(0x9A).second, 238u);  // 300 - 62
  expectPage(job.pages[0], page.picture);
  std::vector<uint8_t> bie;
  for (const DeviceRecord& rec : job.pages[0].records)
    bie.insert(bie.end(), rec.data.begin(), rec.data.end());
  EXPECT_EQ(ReadJbigLayout(bie).stripes(), 3u);  // 128, 128, 44
}

// Pages whose lines end inside a byte (1, 7, 9 pixels) and one byte past a
// 32-bit word (40) through the sink as a job makes it, with the device
// Halftone filter (and the DFax filter for a fax job) before the JBIG codec:
// the page attributes give the width, and the joined raster records decode
// with jbigkit to a picture of that width whose lines are the page's lines
// (fitted to the fax line: moved by half the shift, 0 beside them) screened.
TEST_F(KvrSink, LinesEndingInsideAByteDecodeAtTheirWidth) {
  std::mt19937 random(64);
  Screen sc{8, 3, 3, {}};
  for (int32_t i = 0; i < sc.w * sc.h; ++i) sc.t.push_back(static_cast<uint8_t>(random()));
  SetScreen(7, sc);
  SetScreen(3, sc);  // a fax job at 200 x 200 dots per inch
  job_->resourceGetBuffer = &FilterResources::getBuffer;
  job_->formatterId = 0x6201;
  struct Case {
    int32_t fax;
    int32_t faxLine;  // the fax table's width at 200 dpi
    int32_t pageWidth, pageHeight;
    int32_t width, height;  // of the page sent
    int32_t shift;          // the fitted line's move, half the shift
  };
  // Fax pages: 66 lines less 62 (8 mm) leave 4, lines 32 to 35.
  const Case cases[] = {
      {0, 0, 1, 4, 1, 4, 0},    {0, 0, 7, 4, 7, 4, 0},      {0, 0, 9, 4, 9, 4, 0},
      {0, 0, 40, 4, 40, 4, 0},  {1, 1, 1, 66, 1, 4, 0},     {1, 7, 4, 66, 7, 4, 1},
      {1, 9, 12, 66, 9, 4, -1}, {1, 40, 43, 66, 40, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.fax != 0 ? "fax " : "print ") << c.width);
    job_->faxFlag = c.fax;
    std::vector<uint8_t> table(3 * sizeof(int32_t));
    const int32_t entry[3] = {2, c.faxLine, 0};
    std::memcpy(table.data(), entry, sizeof(entry));
    FilterResources::tables()[{108, 0}] = table;
    ES_SinkSpec spec = kvrSpec();
    spec.jobContext = job_;
    spec.filterParameters[0] = 7;
    if (c.fax != 0) spec.filterIds[1] = 0x3007;
    VantorPageInput page;
    page.flag = 1;
    page.format = GREY;
    page.width = c.pageWidth;
    for (int32_t y = 0; y < c.pageHeight; ++y) {
      // Fax lines are literal from end to end; print lines mix solid runs in.
      if (c.fax == 0) {
        page.lines.push_back(RandomLine(random, c.pageWidth, 1, 0.5, 12));
        continue;
      }
      LineModel m;
      m.width = c.pageWidth;
      m.bytesPerPixel = 1;
      for (int32_t x = 0; x < c.pageWidth; ++x) m.literal.push_back(static_cast<uint8_t>(random()));
      m.spans.push_back({0, c.pageWidth - 1, ES_SPAN_LITERAL, {}});
      page.lines.push_back(m);
    }
    OutputCapture::reset();
    const VantorJobResult result = rig_.run(spec, {page});
    ASSERT_FALSE(result.anyFailure()) << ::testing::PrintToString(rig_.messages().lines());
    const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(job.pages[0].attribute(0x9A).first, static_cast<uint32_t>(c.width));
    EXPECT_EQ(job.pages[0].attribute(0x9A).second, static_cast<uint32_t>(c.height));
    BilevelPicture expected;
    expected.width = static_cast<uint32_t>(c.width);
    expected.height = static_cast<uint32_t>(c.height);
    const int32_t first = c.fax != 0 ? 32 : 0;
    for (int32_t y = 0; y < c.height; ++y) {
      const std::vector<uint8_t> in = ModelPixels(page.lines[static_cast<size_t>(first + y)]);
      std::vector<uint8_t> samples(static_cast<size_t>(c.width), 0);
      for (int32_t x = 0; x < c.width; ++x)
        if (x - c.shift >= 0 && x - c.shift < c.pageWidth)
          samples[static_cast<size_t>(x)] = in[static_cast<size_t>(x - c.shift)];
      const std::vector<uint8_t> row = Screened(samples, sc, y);
      expected.bits.insert(expected.bits.end(), row.begin(), row.end());
    }
    expectPage(job.pages[0], expected);
  }
}

TEST_F(KvrSink, FaxGeometryArithmetic) {
  SIF_ES_EdgeSink2KVR s{};
  s.jobContext = job_;
  job_->faxFlag = 1;
  job_->paperCode = 3;
  struct Case {
    int32_t code, lineWidth, rotate;
    uint16_t rx, ry;
    int32_t height;
    int64_t expectWidth, expectHeight;
  };
  const Case cases[] = {
      {2, 1728, 0, 200, 200, 2200, 1728, 2138},  // trunc(1600 / 25.4) = 62
      {2, 1728, 0, 200, 200, 2201, 1728, 2140},  // 2139 made even
      {5, 2432, 1, 200, 400, 2200, 4864, 2138},  // rotated: the resolutions swap
      {10, 2048, 0, 300, 600, 3000, 3072, 2812},  // 3000 - trunc(4800 / 25.4) = 3000 - 188
      {10, 2048, 0, 203, 196, 50, 2078, -10},     // not taller than the cut
  };
  for (const Case& c : cases) {
    faxTable[9] = c.code;
    faxTable[10] = c.lineWidth;
    faxTable[11] = c.rotate;
    job_->outputResolutionX = c.rx;
    job_->outputResolutionY = c.ry;
    s.width = 999;
    s.height = c.height;
    const SIF_KVRGeometry g = SIF_ES_EdgeSink2KVR_FaxGeometry(&s);
    EXPECT_EQ(g.paperCode, c.code);
    EXPECT_EQ(g.width, c.expectWidth) << c.height;
    EXPECT_EQ(g.height, c.expectHeight) << c.height;
  }
  // Not a fax job: the record's paper code and the pass size.
  job_->faxFlag = 0;
  s.record[6] = 4;
  s.width = 640;
  s.height = 480;
  const SIF_KVRGeometry g = SIF_ES_EdgeSink2KVR_FaxGeometry(&s);
  EXPECT_EQ(g.paperCode, 4);
  EXPECT_EQ(g.width, 640);
  EXPECT_EQ(g.height, 480);
}

TEST_F(KvrSink, SetEndFlagSequences) {
  struct Case {
    int32_t setLength;
    uint8_t field34;
    std::vector<int32_t> flags;
  };
  const Case cases[] = {
      {3, 0, {0, 0, 1, 0, 0, 1}},
      {3, 1, {0, 1, 0, 1}},
      {1, 0, {1, 1, 1}},
      {1, 1, {1, 1, 1}},
      {2, 0, {0, 0, 0, 0}},
      {2, 1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<KvrPage> pages;
    for (size_t i = 0; i < c.flags.size(); ++i) {
      KvrPage p{MakePicture(Pattern::Checkerboard, 16, 2)};
      p.record[44] = static_cast<uint8_t>(c.setLength);
      p.record[34] = c.field34;
      pages.push_back(p);
    }
    OutputCapture::reset();
    run(make(kvrSpec()), pages);
    const DeviceJob job = ReadDeviceStream(OutputCapture::get().bytes);
    ASSERT_TRUE(job.ok) << job.error;
    std::vector<int32_t> flags;
    for (const DevicePage& p : job.pages) flags.push_back(p.setEnd);
    EXPECT_EQ(flags, c.flags) << c.setLength << " " << int(c.field34);
  }
}

TEST_F(KvrSink, RefusedPages) {
  // A page on the second descriptor, a short pass, a fax page without geometry.
  KvrPage second{MakePicture(Pattern::Solid, 16, 4)};
  second.flag = 0;
  KvrPage shortPass{MakePicture(Pattern::Solid, 16, 4)};
  shortPass.linesToSend = 3;
  KvrJob r = run(make(kvrSpec()), {second, shortPass});
  EXPECT_EQ(r.begins, (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(r.ends, std::vector<int32_t>{-1});
  job_->faxFlag = 1;
  job_->paperCode = 2;
  KvrPage tiny{MakePicture(Pattern::Solid, 1728, 60)};  // not taller than the 8 mm cut
  faxTable[6] = 2;
  faxTable[7] = 1728;
  r = run(make(kvrSpec()), {tiny});
  EXPECT_EQ(r.begins, std::vector<int32_t>{-1});
  job_->resourceGetBuffer = nullptr;  // no fax width: width 0
  r = run(make(kvrSpec()), {KvrPage{MakePicture(Pattern::Solid, 1728, 200)}});
  EXPECT_EQ(r.begins, std::vector<int32_t>{-1});
}

TEST_F(KvrSink, FailedHeaderWritesFailBeginPass) {
  OutputCapture::get().failCall = 0;  // 'A'
  const KvrJob r = run(make(kvrSpec()), {KvrPage{MakePicture(Pattern::Solid, 16, 2)}});
  EXPECT_NE(r.begins[0], 0);
}

// The job end is the job's last byte: when it does not go out, EndJob says so
// (as the Vantor sinks do) instead of reporting a whole job.
TEST_F(KvrSink, AJobEndThatDoesNotGoOutFailsEndJob) {
  const KvrPage page{MakePicture(Pattern::Solid, 16, 2)};
  run(make(kvrSpec()), {page});
  const OutputCapture whole = OutputCapture::get();
  ASSERT_FALSE(whole.calls.empty());
  ASSERT_EQ(whole.calls.back(), 1u);
  ASSERT_EQ(whole.bytes.back(), 'B');
  OutputCapture::reset();
  OutputCapture::get().failCall = static_cast<int32_t>(whole.calls.size()) - 1;
  endJobFails_ = true;
  const KvrJob r = run(make(kvrSpec()), {page});
  EXPECT_EQ(r.begins, std::vector<int32_t>{0});
  EXPECT_EQ(r.ends, std::vector<int32_t>{0});
  EXPECT_NE(r.endJob, 0);
}

TEST_F(KvrSink, AJobWithoutPagesWritesNothing) {
  run(make(kvrSpec()), {});
  EXPECT_TRUE(OutputCapture::get().bytes.empty());
}

TEST_F(KvrSink, SpecChecksAndNormalisationReport) {
  struct Case {
    void (*change)(ES_SinkSpec*);
    int line;
  };
  const Case cases[] = {
      {[](ES_SinkSpec* s) { s->codecId = 0x2001; }, 263},
      {[](ES_SinkSpec* s) { s->descriptor1.bitsPerComponent = 8; }, 268},
      {[](ES_SinkSpec* s) { s->descriptor0.bitsPerComponent = 1; }, 272},
      {[](ES_SinkSpec* s) { s->descriptor1.tagMode = 7; }, 278},
      {[](ES_SinkSpec* s) { s->descriptor0.tagMode = 0x102; }, 284},
      {[](ES_SinkSpec* s) { s->descriptor0.pixelFormat.type = 5; }, 293},
      {[](ES_SinkSpec* s) { s->descriptor1.pixelFormat.type = -1; }, 301},
  };
  // Creation through the manager's factory fails with the two reports given.
  auto refused = [&](const ES_SinkSpec& spec, const std::string& first, const std::string& second) {
    rig_.messages().clear();
    EXPECT_EQ(ES_EdgeSink2_Create(&spec, pool_, 200, 200, nullptr, rig_.set(0), rig_.set(1),
                                  rig_.set(2), rig_.set(3), 0, rig_.output(), nullptr, nullptr,
                                  rig_.services().get(), job_),
              nullptr);
    EXPECT_EQ(rig_.messages().lines(), (std::vector<std::string>{first, second}));
  };
  for (const Case& c : cases) {
    ES_SinkSpec spec = kvrSpec();
    c.change(&spec);
    EXPECT_EQ(SIF_ES_EdgeSink2KVR_CheckSpec(&spec), c.line);
    refused(spec, SinkMessages::fatal(MODULE, c.line), SinkMessages::fatal(MODULE, 155));
  }
  // Without a screen filter: line 170 and the screen message.
  ES_SinkSpec spec = kvrSpec();
  spec.filterIds[0] = 0x3006;
  refused(spec, SinkMessages::fatal(MODULE, 170), "EdgeSink : Illegal screen filter!!\n");
  EXPECT_EQ(pool_->references, 1);
  // Normalisation keeps DFax, EdgeEnhance, DigitalFilter, TRC, Halftone in that order.
  struct Norm {
    std::vector<int32_t> in, out;
  };
  const Norm norms[] = {
      {{0x3005, 0x3006, 0x3007}, {0x3007, 0x3005}},
      {{0x3003, 0x3001, 0x3005, 0x3002, 0x3004, 0x3007, 9}, {0x3007, 0x3002, 0x3004, 0x3003, 0x3005}},
  };
  for (const Norm& n : norms) {
    ES_SinkSpec s = kvrSpec();
    for (size_t i = 0; i < n.in.size(); ++i) {
      s.filterIds[i] = n.in[i];
      s.filterParameters[i] = n.in[i] + 1;
    }
    int32_t modes[ES_SPEC_FILTERS];
    ASSERT_TRUE(SIF_ES_EdgeSink2KVR_NormalizeFilters(&s, modes));
    for (size_t i = 0; i < n.out.size(); ++i) {
      EXPECT_EQ(s.filterIds[i], n.out[i]);
      EXPECT_EQ(s.filterParameters[i], n.out[i] + 1);
      EXPECT_EQ(modes[i], 1);
    }
    EXPECT_EQ(s.filterIds[n.out.size()], 0);
  }
  // Two 8-bit descriptors must not list the screen (the spec check refuses them anyway).
  ES_SinkSpec grey = kvrSpec();
  grey.descriptor1.bitsPerComponent = 8;
  int32_t modes[ES_SPEC_FILTERS];
  EXPECT_FALSE(SIF_ES_EdgeSink2KVR_NormalizeFilters(&grey, modes));
  EXPECT_EQ(grey.filterIds[0], 0x3005);
  // The registry: 0x6201 is not attached through it.
  ES_Formatter dummy{};
  EXPECT_EQ(SIF_ES2_AttachSink(&dummy, 0x6201), 0);
}

}  // namespace
