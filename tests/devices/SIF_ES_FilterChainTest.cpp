// Device filters in chains: built by the framework's chain factories through
// the registry, their tables refilled by the chains' attach (also in the
// middle of a page), a page through Trim, TRC and Halftone against the models
// of the three; 1-bit Vantor EdgeSink2 jobs whose stored Omba2 planes decode
// to the screened bytes, by the Omba2 test decoder and by the codec core's
// decoder, also when a page reaches its budget, and at widths that end inside
// a byte; Vantor jobs of mixed depths, refused at their start; sink 8 lines
// screened by the first-generation filter at such widths.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_Filter2.h"
#include "EdgeSink2/Omba2/Omba2Oracle.h"
#include "devices/src/SIF_ES_Registry.h"
#include "omba/OmbaHarness.h"
#include "support/DeviceStreamReader.h"
#include "tests/devices/FilterRig.h"
#include "tests/devices/FirstGenerationSinkJob.h"
#include "tests/devices/VantorSinkRig.h"

namespace {

const ES_PixelFormat GRAY{0, 1, 0, 0};
const ES_PixelFormat CMYK{4, 4, 0, 1};

Screen MakeScreen(std::mt19937& random, int32_t number) {
  Screen sc{16, 4, 5, {}};
  for (int32_t i = 0; i < sc.w * sc.h; ++i) sc.t.push_back(static_cast<uint8_t>(random()));
  SetScreen(number, sc);
  return sc;
}

// Gray pixels trimmed to [cut, cut + w), scaled by percent, screened as line n.
std::vector<uint8_t> ChainModel(const LineModel& m, int32_t cut, int32_t w, int32_t percent,
                                const Screen& sc, int32_t n) {
  const std::vector<uint8_t> all = ModelPixels(m);
  std::vector<uint8_t> samples(all.begin() + cut, all.begin() + cut + w);
  const float g = static_cast<float>(percent) / 100.0f;
  for (uint8_t& v : samples)
    v = static_cast<uint8_t>(std::min(255.0f, std::trunc(static_cast<float>(v) * g + 0.5f)));
  return Screened(samples, sc, n);
}

ES_Encoder* Inner(ES_Encoder* stage) { return reinterpret_cast<ES_Filter*>(stage)->inner; }

TEST(DeviceFilterChains, SecondGenerationChainThroughTheRegistry) {
  std::mt19937 random(21);
  const Screen sc = MakeScreen(random, 6);
  SinkTestServices out(size_t{8} << 20);
  const int32_t width = 90;
  ES_LinePool* pool = MakeFilterPool(out.get(), width, 1);
  ASSERT_NE(pool, nullptr);
  RecordingStage codec;
  codec.pool = pool;
  codec.planeBytes = 8;
  ES_SinkSpec spec{};
  spec.formatterId = 0x6201;
  spec.codecId = 0x7777;  // the recording codec keeps its table
  const int32_t ids[ES_SPEC_FILTERS] = {0x3006, 0x3003, 0x3005};
  const int32_t parameters[ES_SPEC_FILTERS] = {64, 80, 6};
  const int32_t modes[ES_SPEC_FILTERS] = {1, 1, 1};
  std::memcpy(spec.filterIds, ids, sizeof(ids));
  ES_Encoder* chain = ES_Filter2_CreateChain(codec.stage(), ids, parameters, modes, 1, 0, &GRAY, 8,
                                             0, &CMYK, pool, out.get());
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(pool->references, 2);  // the screen's own
  HB_JobContext job = MakeFilterJob(600, 600, 0x6201);
  ASSERT_EQ(chain->ops.SelectDescriptor(chain, 1, &job), 0);
  EXPECT_EQ(codec.job, &job);
  const int32_t height = 6;
  ASSERT_EQ(chain->ops.BeginPass(chain, width, height, &GRAY), 0);
  EXPECT_EQ(codec.width, 64);
  EXPECT_EQ(codec.height, height);
  std::vector<LineModel> lines;
  for (int32_t y = 0; y < height; ++y) {
    if (y == 3) {
      // The chain copied elsewhere: every table refilled in the middle of the page.
      for (ES_Encoder* s = chain; s != codec.stage(); s = Inner(s))
        std::memset(&s->ops, 0, sizeof(s->ops));
      ES_Filter2_AttachChain(chain, &spec);
    }
    lines.push_back(RandomLine(random, width, 1, 0.3, 25));
    ES_SpanLine* line = ES_LinePool_GetLine(pool);
    LoadLine(lines.back(), line);
    ASSERT_EQ(chain->ops.PutLine(chain, line), 0) << y;
  }
  EXPECT_EQ(chain->ops.EndPass(chain), 0);
  ASSERT_EQ(codec.planar.size(), static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    EXPECT_EQ(codec.planar[static_cast<size_t>(y)].planes[0],
              ChainModel(lines[static_cast<size_t>(y)], 13, 64, 80, sc, y))
        << y;
  EXPECT_EQ(chain->ops.ReleaseDescriptor(chain, 0), 0);
  EXPECT_EQ(codec.releases, 1);
  EXPECT_EQ(chain->ops.Destroy(chain), 0);
  EXPECT_EQ(codec.destroyed, 1);
  EXPECT_EQ(pool->references, 1);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  EXPECT_EQ(pool->freePlanarCount, pool->planarLineCount);
  ES_LinePool_Release(pool);
}

TEST(DeviceFilterChains, EveryFilterIsMadeAndRefilledByItsId) {
  SinkTestServices out(size_t{8} << 20);
  ES_LinePool* pool = MakeFilterPool(out.get(), 32, 4);
  ASSERT_NE(pool, nullptr);
  for (int32_t id = 0x3001; id <= 0x3007; ++id) {
    SCOPED_TRACE(id);
    RecordingStage inner;
    inner.pool = pool;
    ES_Encoder* f =
        SIF_ES2_CreateFilter(id, 1, 1, 8, &CMYK, 8, &CMYK, inner.stage(), pool, out.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Inner(f), inner.stage());
    const ES_EncoderOps filled = f->ops;
    std::memset(&f->ops, 0, sizeof(f->ops));
    SIF_ES2_AttachFilter(f, nullptr, id);
    EXPECT_EQ(std::memcmp(&f->ops, &filled, sizeof(filled)), 0);
    EXPECT_EQ(f->ops.GetLine, &ES_Filter_ForwardGetLine);
    EXPECT_EQ(f->ops.Reserved, &ES_Filter_ForwardReserved);
    EXPECT_EQ(f->ops.Destroy(f), 0);
    EXPECT_EQ(inner.destroyed, 1);
  }
  // The first-generation screen through the first-generation factory and attach.
  RecordingStage inner;
  inner.pool = pool;
  ES_Encoder* f =
      ES_Filter_Create(0x1000, 1, 1, 1, 0, &GRAY, 1, 0, &CMYK, inner.stage(), pool, out.get());
  ASSERT_NE(f, nullptr);
  const ES_EncoderOps filled = f->ops;
  std::memset(&f->ops, 0, sizeof(f->ops));
  ES_SinkSpec spec{};
  spec.filterIds[0] = 0x1000;
  spec.codecId = 0x7777;  // no encoder table to refill
  ES_Filter_AttachChain(f, &spec);
  EXPECT_EQ(std::memcmp(&f->ops, &filled, sizeof(filled)), 0);
  // Its record accepts span lines only.
  EXPECT_EQ(
      ES_Filter_Create(0x1000, 1, 2, 1, 0, &GRAY, 1, 0, &CMYK, inner.stage(), pool, out.get()),
      nullptr);
  EXPECT_EQ(f->ops.Destroy(f), 0);
  EXPECT_EQ(pool->references, 1);
  ES_LinePool_Release(pool);
}

// A 1-bit Vantor EdgeSink2 job over the test resource library: each page of
// width x height random lines (its flag and format as given; a page that
// already has its lines keeps them) through the filters of the spec into
// codedWidth pixels; the stream read back and each page's one raster record
// split into its planes and decoded with the layout (the codec parameter),
// far distance and fill of the page's descriptor. budgetMiB: the page budget
// the resource library answers.
struct ScreenedVantorJob {
  DeviceJob job;
  std::vector<Omba2OracleImage> images;
  std::vector<std::vector<std::vector<uint8_t>>> planes;  // the stored planes of each page
};

ScreenedVantorJob RunScreenedVantorJob(ES_SinkSpec spec, std::vector<VantorPageInput>& pages,
                                       std::mt19937& random, int32_t width, int32_t codedWidth,
                                       int32_t height, int32_t budgetMiB = 0,
                                       double literalShare = 0.3) {
  ScreenedVantorJob out;
  VantorSinkRig rig(budgetMiB, size_t{12} << 20);
  OutputCapture::reset();
  rig.job()->resourceGetBuffer = &FilterResources::getBuffer;
  rig.job()->formatterId = 0x6200;
  spec.jobContext = rig.job();
  for (VantorPageInput& p : pages) {
    p.width = width;
    if (!p.lines.empty()) continue;
    for (int32_t y = 0; y < height; ++y)
      p.lines.push_back(RandomLine(random, width, p.format.bytesPerPixel, literalShare, 40));
  }
  const VantorJobResult result = rig.run(spec, pages);
  EXPECT_FALSE(result.anyFailure()) << ::testing::PrintToString(rig.messages().lines());
  out.job = ReadDeviceStream(OutputCapture::get().bytes);
  EXPECT_TRUE(out.job.ok) << out.job.error;
  EXPECT_EQ(out.job.pages.size(), pages.size());
  for (size_t p = 0; p < pages.size() && p < out.job.pages.size(); ++p) {
    const bool inks = pages[p].flag == 0;
    const int32_t bpp = pages[p].format.bytesPerPixel;
    const int32_t layout = spec.codecParameter;
    // Planes the record carries, and those the codec stores: one with pixel
    // interleave, one for each byte of a unit with plane interleave, and with
    // symbol separation five (two for byte units), the record carrying five.
    const int32_t planeCount = layout == 5 ? 5 : bpp;
    const int32_t stored = layout == 1 ? 1 : layout == 4 ? bpp : bpp == 4 ? 5 : 2;
    const DevicePage& page = out.job.pages[p];
    EXPECT_EQ(page.records.size(), 1u);
    if (page.records.empty()) return out;
    uint32_t word = 0;
    std::string error;
    std::vector<std::vector<uint8_t>> planes =
        SplitOmba2Record(page.records[0].data, planeCount, &word, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ((word & 0x40010000u) != 0, inks);
    for (size_t i = static_cast<size_t>(stored); i < planes.size(); ++i)
      EXPECT_TRUE(planes[i].empty());
    planes.resize(static_cast<size_t>(stored));
    out.planes.push_back(planes);
    Omba2OracleSetup s;
    s.layout = layout;
    s.units = (codedWidth + 7) / 8;
    s.height = height;
    s.pixelType = pages[p].format.type;
    s.fill = bpp == 4 && layout != 4 ? 0xFF : 0;
    s.farDistance = inks ? 1 : 8;
    out.images.push_back(Omba2Decode(s, planes));
    EXPECT_TRUE(out.images.back().ok) << out.images.back().error;
  }
  return out;
}

// Byte ink of the units of line y of a decoded image.
std::vector<uint8_t> DecodedInk(const Omba2OracleImage& image, int32_t y, int32_t ink) {
  std::vector<uint8_t> got;
  for (const auto& unit : image.units[static_cast<size_t>(y)])
    got.push_back(unit[static_cast<size_t>(ink)]);
  return got;
}

TEST(DeviceFilterChains, OneBitVantorPagesCarryTheScreenedBytes) {
  std::mt19937 random(8);
  const Screen sc = MakeScreen(random, 3);
  ES_SinkSpec spec = VantorSpec(0x2001, 1, 1, GRAY, 1, CMYK);
  // Trim 100 is rounded up to 128 on a 1-bit spec.
  const int32_t ids[] = {0x3005, 0x3006};
  const int32_t parameters[] = {3, 100};
  std::memcpy(spec.filterIds, ids, sizeof(ids));
  std::memcpy(spec.filterParameters, parameters, sizeof(parameters));
  const int32_t height = 6;
  std::vector<VantorPageInput> pages(2);
  for (VantorPageInput& p : pages) {
    p.flag = 1;
    p.format = GRAY;
  }
  const ScreenedVantorJob run = RunScreenedVantorJob(spec, pages, random, 150, 128, height);
  ASSERT_EQ(run.images.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(run.job.pages[p].attribute(0x9A).first, 128u);
    EXPECT_EQ(run.job.pages[p].attribute(0x9F).first, 1u);
    ASSERT_TRUE(run.images[p].ok);
    for (int32_t y = 0; y < height; ++y)
      EXPECT_EQ(DecodedInk(run.images[p], y, 0),
                ChainModel(pages[p].lines[static_cast<size_t>(y)], 11, 128, 100, sc, y))
          << "line " << y;
  }
}

// Every ink of every page of the job decodes to its pixels [cut, cut + coded)
// screened, in (coded + 7) / 8 bytes a line.
void ExpectScreenedInks(const ScreenedVantorJob& run, const std::vector<VantorPageInput>& pages,
                        const Screen& sc, int32_t cut, int32_t coded, int32_t height) {
  for (size_t p = 0; p < pages.size() && p < run.images.size(); ++p) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(run.images[p].ok);
    const int32_t inks = pages[p].format.bytesPerPixel;
    for (int32_t y = 0; y < height; ++y) {
      const std::vector<uint8_t> all = ModelPixels(pages[p].lines[static_cast<size_t>(y)]);
      for (int32_t ink = 0; ink < inks; ++ink) {
        std::vector<uint8_t> samples;
        for (int32_t x = cut; x < cut + coded; ++x)
          samples.push_back(all[static_cast<size_t>(x * inks + ink)]);
        const std::vector<uint8_t> want = Screened(samples, sc, y);
        ASSERT_EQ(want.size(), static_cast<size_t>((coded + 7) / 8));
        EXPECT_EQ(DecodedInk(run.images[p], y, ink), want) << "line " << y << " ink " << ink;
      }
    }
  }
}

// 1-bit Vantor EdgeSink2 pages whose lines end inside a byte (1, 7, 9 pixels)
// and one byte past a 32-pixel word (40), one ink and four: the page
// attributes give the width, each line goes to the codec as (width + 7) / 8
// units of screened bytes, and the stored plane decodes to them, the bits
// past the width 0. The sink rounds a Trim width up to a multiple of 64 (8
// bytes) on a 1-bit spec: a page one byte past that (72) is cut to 64 by a
// Trim of 9, and kept whole by a Trim of 100 (128).
TEST(DeviceFilterChains, OneBitVantorLinesEndingInsideAByte) {
  std::mt19937 random(64);
  const Screen sc = MakeScreen(random, 9);
  struct Case {
    int32_t width, trim;  // trim 0: no Trim filter
    int32_t coded, cut;   // the width sent on, and the pixels cut on the left
  };
  for (const Case& c : {Case{1, 0, 1, 0}, Case{7, 0, 7, 0}, Case{9, 0, 9, 0}, Case{40, 0, 40, 0},
                        Case{72, 9, 64, 4}, Case{72, 100, 72, 0}}) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", trim " << c.trim);
    ES_SinkSpec spec = VantorSpec(0x2001, 1, 1, GRAY, 1, CMYK);
    spec.filterIds[0] = 0x3005;
    spec.filterParameters[0] = 9;
    if (c.trim != 0) {
      spec.filterIds[1] = 0x3006;
      spec.filterParameters[1] = c.trim;
    }
    const int32_t height = 5;
    std::vector<VantorPageInput> pages(2);
    pages[0].flag = 1;
    pages[0].format = GRAY;
    pages[1].flag = 0;
    pages[1].format = CMYK;
    const ScreenedVantorJob run =
        RunScreenedVantorJob(spec, pages, random, c.width, c.coded, height);
    ASSERT_EQ(run.images.size(), 2u);
    for (size_t p = 0; p < 2; ++p)
      EXPECT_EQ(run.job.pages[p].attribute(0x9A).first, static_cast<uint32_t>(c.coded)) << p;
    ExpectScreenedInks(run, pages, sc, c.cut, c.coded, height);
  }
}

// A Vantor EdgeSink2 job whose descriptors mix 1-bit and 8-bit pages: the
// screen its 1-bit pages need screens its 8-bit pages too, whose lines the
// codec then refuses, so that every page of the 8-bit descriptor would fail;
// the sink refuses such a job at its start instead. Its 1-bit pages still go
// through when a host carries on regardless.
TEST(DeviceFilterChains, VantorJobsOfMixedDepthsAreRefusedAtTheirStart) {
  std::mt19937 random(12);
  MakeScreen(random, 4);
  struct Case {
    int32_t bitsFirst, bitsSecond, startJob;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{1, 8, -1}, Case{8, 1, -1}}) {
    SCOPED_TRACE(testing::Message() << c.bitsFirst << " and " << c.bitsSecond << " bits");
    VantorSinkRig rig(0, size_t{12} << 20);
    OutputCapture::reset();
    rig.job()->resourceGetBuffer = &FilterResources::getBuffer;
    rig.job()->formatterId = 0x6200;
    ES_SinkSpec spec = VantorSpec(0x2001, 1, c.bitsFirst, GRAY, c.bitsSecond, CMYK);
    spec.jobContext = rig.job();
    spec.filterIds[0] = 0x3005;
    spec.filterParameters[0] = 4;
    std::vector<VantorPageInput> pages(2);
    pages[0].flag = 1;
    pages[0].format = GRAY;
    pages[1].flag = 0;
    pages[1].format = CMYK;
    for (VantorPageInput& p : pages) {
      p.width = 40;
      for (int32_t y = 0; y < 5; ++y)
        p.lines.push_back(RandomLine(random, p.width, p.format.bytesPerPixel, 0.3, 40));
    }
    const VantorJobResult result = rig.run(spec, pages);
    ASSERT_TRUE(result.created);
    EXPECT_EQ(result.startJob, c.startJob);
    ASSERT_EQ(result.endPass.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(p);
      const int32_t bits = pages[p].flag != 0 ? c.bitsFirst : c.bitsSecond;
      const bool failed =
          result.beginPass[p] != 0 || result.putLine[p] != 0 || result.endPass[p] != 0;
      EXPECT_EQ(failed, bits == 8 && c.startJob != 0);
    }
  }
}

// A 1-bit page on the second descriptor (four inks) of a Vantor EdgeSink2 job:
// the four screened planes go to the Omba2 codec as four-byte units and come
// back from the stored planes, in each stream layout, with the ink of every
// plane (the record's prefix giving the size of each stored plane); the
// first-descriptor page of the same job keeps its one plane.
TEST(DeviceFilterChains, FourInkOneBitVantorPagesCarryEveryScreenedPlane) {
  std::mt19937 random(31);
  const Screen sc = MakeScreen(random, 5);
  for (const int32_t layout : {1, 4, 5}) {
    SCOPED_TRACE(layout);
    ES_SinkSpec spec = VantorSpec(0x2001, layout, 1, GRAY, 1, CMYK);
    spec.filterIds[0] = 0x3005;
    spec.filterParameters[0] = 5;
    const int32_t width = 77, height = 7;
    std::vector<VantorPageInput> pages(2);
    pages[0].flag = 0;
    pages[0].format = CMYK;
    pages[1].flag = 1;
    pages[1].format = GRAY;
    const ScreenedVantorJob run = RunScreenedVantorJob(spec, pages, random, width, width, height);
    ASSERT_EQ(run.images.size(), 2u);
    ExpectScreenedInks(run, pages, sc, 0, width, height);
  }
}

// The codec core's decoder on the stored planes of 1-bit Vantor pages. The
// Omba2 codes are the core's under run table 1, error table 1 and marker
// table 5; the five predictors are its references in their starting order
// (left, up, up-left, up-right, then the far one: 8 units to the left, the
// core's reference 8, or two units right on the line above, 131); the fill
// outside the page is its initial value. A 1-bit unit is a byte of eight
// pixels, which is the core's unit of a 1-bit image, so a one-ink page (and
// each ink's own stream in plane interleave) is read as a 1-bit image of the
// page's width; a four-ink page with a byte of each ink in a unit, as a 32-bit
// image of (width + 7) / 8 pixels. With symbol separation the core takes the
// first error byte of a unit from its stream 2, the others from 3, 4 and 1.
struct CoreReading {
  const char* what;
  ombatest::Params params;
  // Core stream s reads stored plane planeOf[s] (-1: none).
  std::array<int, omba::STREAM_COUNT> planeOf;
  // -1: a decoded line holds the four inks, a byte of each a unit; else it is this ink.
  int32_t ink;
};

std::vector<CoreReading> CoreReadings(int32_t layout, bool inks, int32_t width) {
  const auto params = [](int32_t pixels, int bits, int far, int initial, bool separated) {
    ombatest::Params p;
    p.width = pixels;
    p.bits = bits;
    p.separated = separated;
    p.run_table = 1;
    p.error_table = 1;
    p.marker_table = 5;
    p.referers = {1, 129, 128, 130, far};
    p.initial_colour = initial;
    return p;
  };
  const int32_t units = (width + 7) / 8;
  if (!inks) {
    if (layout == 5)
      return {{"one ink, symbol separation", params(width, 1, 8, 0, true), {0, -1, 1, -1, -1}, 0}};
    return {{"one ink, one stream", params(width, 1, 8, 0, false), {0, -1, -1, -1, -1}, 0}};
  }
  if (layout == 1)
    return {{"four inks a unit", params(units, 32, 131, 0xFF, false), {0, -1, -1, -1, -1}, -1}};
  if (layout == 5)
    return {
        {"four inks, symbol separation", params(units, 32, 131, 0xFF, true), {0, 4, 1, 2, 3}, -1}};
  std::vector<CoreReading> each;
  for (int32_t ink = 0; ink < 4; ++ink)
    each.push_back(
        {"one ink's stream", params(width, 1, 131, 0, false), {ink, -1, -1, -1, -1}, ink});
  return each;
}

// Decodes a page's stored planes with each reading of the core and compares
// every line with the screened inks of the page's lines.
void ExpectCoreDecodesScreenedPage(const std::vector<std::vector<uint8_t>>& planes,
                                   const VantorPageInput& page, int32_t layout, const Screen& sc,
                                   int32_t height) {
  const int32_t inks = page.format.bytesPerPixel;
  const int32_t width = page.width;
  for (const CoreReading& reading : CoreReadings(layout, inks == 4, width)) {
    SCOPED_TRACE(testing::Message() << reading.what << " " << reading.ink);
    ombatest::Encoded streams;
    for (int s = 0; s < omba::STREAM_COUNT; ++s) {
      const int plane = reading.planeOf[static_cast<size_t>(s)];
      ASSERT_LT(plane, static_cast<int>(planes.size()));
      if (plane >= 0) streams.streams[s] = planes[static_cast<size_t>(plane)];
    }
    const ombatest::Decoded d = ombatest::decode(reading.params, streams, height);
    ASSERT_EQ(d.status, -1);           // clear
    EXPECT_EQ(d.terminate_result, 0);  // the end of the image is the end of the plane
    ASSERT_EQ(d.lines.size(), static_cast<size_t>(height));
    int32_t differing = 0;
    for (int32_t y = 0; y < height; ++y) {
      const std::vector<uint8_t> all = ModelPixels(page.lines[static_cast<size_t>(y)]);
      const std::vector<uint8_t>& line = d.lines[static_cast<size_t>(y)];
      for (int32_t ink = 0; ink < inks; ++ink) {
        if (reading.ink >= 0 && ink != reading.ink) continue;
        std::vector<uint8_t> samples;
        for (int32_t x = 0; x < width; ++x)
          samples.push_back(all[static_cast<size_t>(x * inks + ink)]);
        std::vector<uint8_t> got = line;
        if (reading.ink < 0) {
          got.clear();
          for (size_t u = static_cast<size_t>(ink); u < line.size(); u += 4) got.push_back(line[u]);
        }
        const std::vector<uint8_t> want = Screened(samples, sc, y);
        if (got == want) continue;
        if (differing++ < 3) {
          size_t at = 0;
          while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
          ADD_FAILURE() << "line " << y << " ink " << ink << ": " << got.size() << " bytes against "
                        << want.size() << ", first difference at byte " << at;
        }
      }
    }
    EXPECT_EQ(differing, 0) << "lines of an ink that differ from the screened ink";
  }
}

// Pages on both descriptors, one ink and four, in each stream layout, read by
// the core from the stored planes of the raster records.
TEST(DeviceFilterChains, OneBitVantorPlanesDecodeWithTheCodecCore) {
  std::mt19937 random(54);
  const Screen sc = MakeScreen(random, 7);
  int32_t switches = 0;
  for (const int32_t layout : {1, 4, 5}) {
    SCOPED_TRACE(testing::Message() << "layout " << layout);
    ES_SinkSpec spec = VantorSpec(0x2001, layout, 1, GRAY, 1, CMYK);
    spec.filterIds[0] = 0x3005;
    spec.filterParameters[0] = 7;
    const int32_t width = 203, height = 12;
    std::vector<VantorPageInput> pages(2);
    pages[0].flag = 1;
    pages[0].format = GRAY;
    pages[1].flag = 0;
    pages[1].format = CMYK;
    const ScreenedVantorJob run = RunScreenedVantorJob(spec, pages, random, width, width, height);
    ASSERT_EQ(run.planes.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(testing::Message() << "page " << p);
      ASSERT_TRUE(run.images[p].ok);
      switches += run.images[p].switches;
      ExpectCoreDecodesScreenedPage(run.planes[p], pages[p], layout, sc, height);
    }
  }
  EXPECT_GT(switches, 0);  // order-table switches were among the codes the core read
}

// A four-ink 1-bit page whose stored planes reach the page budget is the
// recompressor's in every other respect (second descriptor, symbol
// separation, four-byte units), but the compressor codes pages of 8-bit
// inks: the page goes out as stored, byte for byte what the same job sends
// without a budget, and the core still reads it back to the screened inks.
TEST(DeviceFilterChains, OneBitPagesOverTheBudgetGoOutAsStored) {
  std::mt19937 random(5454);
  const Screen sc = MakeScreen(random, 7);
  ES_SinkSpec spec = VantorSpec(0x2001, 5, 1, GRAY, 1, CMYK);
  spec.filterIds[0] = 0x3005;
  spec.filterParameters[0] = 7;
  // Noise screens to about five bytes a unit of eight pixels: over 1 MiB.
  const int32_t width = 1600, height = 1100;
  std::vector<VantorPageInput> pages(1);
  pages[0].flag = 0;
  pages[0].format = CMYK;
  const ScreenedVantorJob plain =
      RunScreenedVantorJob(spec, pages, random, width, width, height, 0, 1.0);
  const ScreenedVantorJob budgeted =
      RunScreenedVantorJob(spec, pages, random, width, width, height, 1);
  ASSERT_EQ(plain.planes.size(), 1u);
  ASSERT_EQ(budgeted.planes.size(), 1u);
  int64_t stored = 0;
  for (const std::vector<uint8_t>& plane : budgeted.planes[0])
    stored += static_cast<int64_t>(plane.size());
  EXPECT_GE(stored, int64_t{1} << 20);
  EXPECT_EQ(VantorSinkRig::askedNumber, spec.last);  // the budget was asked for
  ASSERT_EQ(budgeted.job.pages.size(), 1u);
  ASSERT_EQ(plain.job.pages.size(), 1u);
  EXPECT_TRUE(budgeted.job.pages[0].records[0].data == plain.job.pages[0].records[0].data);
  ExpectCoreDecodesScreenedPage(budgeted.planes[0], pages[0], 5, sc, height);
}

}  // namespace

namespace {

// Sink 8 with the first-generation screen before the Ferlin codec (bare line
// bytes) or the null encoder (a raster record of (width + 7) / 8 bytes a line):
// lines of widths that end inside a byte (1, 7, 9), one byte past a 32-pixel
// word (40), and of 61, each (width + 7) / 8 screened bytes with the bits past
// the width 0, though the lines the screen wrote into held other bits before.
TEST(DeviceFilterChains, Sink8ScreensWithTheFirstGenerationFilter) {
  std::mt19937 random(12);
  const Screen sc = MakeScreen(random, 4);
  for (const int32_t codec : {0x1000, 0})
    for (const int32_t width : {1, 7, 9, 40, 61}) {
      SCOPED_TRACE(testing::Message() << "codec " << codec << ", width " << width);
      OutputServices out;
      OutputCapture::reset();
      HB_JobContext job = MakeFilterJob(600, 600, 8);
      ES_SinkSpec spec{};
      spec.formatterId = 8;
      spec.codecId = codec;
      spec.descriptor1 = {1, 0, GRAY};
      spec.descriptor0 = {1, 0, GRAY};
      spec.filterIds[0] = 0x1000;
      spec.filterParameters[0] = 4;
      spec.jobContext = &job;
      const int32_t height = 5;
      std::vector<LineModel> lines;
      for (int32_t y = 0; y < height; ++y) {
        lines.push_back(RandomLine(random, width, 1, 0.5, 20));
        // No blank line: the sink would keep it from the chain.
        for (ModelSpan& s : lines.back().spans) s.color[0] |= 1;
      }
      // The first line all ink: only the bits past the width are 0.
      lines[0].spans = {{0, width - 1, 0, {255, 0, 0, 0}}};
      SinkPage page;
      page.width = width;
      page.height = height;
      page.fill = [&lines](ES_SpanLine* line, int32_t y) {
        LoadLine(lines[static_cast<size_t>(y)], line);
      };
      const SinkPrepare dirty = [](ES_Formatter*, ES_LinePool* pool) {
        DirtyPoolLines(pool, 0xFF);
      };
      const SinkJobResult result = RunFirstGenerationSink(out, spec, {page}, dirty);
      ASSERT_FALSE(result.anyFailure());
      const int32_t bytes = (width + 7) / 8;
      DeviceReadOptions options;
      if (codec == 0x1000) {
        options.bareLineBytes = bytes;
        options.bareLines = {height};
      }
      const DeviceJob read = ReadDeviceStream(OutputCapture::get().bytes, options);
      ASSERT_TRUE(read.ok) << read.error;
      ASSERT_EQ(read.pages.size(), 1u);
      ASSERT_EQ(read.pages[0].records.size(), static_cast<size_t>(height));
      for (int32_t y = 0; y < height; ++y) {
        const DeviceRecord& r = read.pages[0].records[static_cast<size_t>(y)];
        EXPECT_EQ(r.op, codec == 0x1000 ? 'L' : 'R');
        const std::vector<uint8_t> expected =
            ChainModel(lines[static_cast<size_t>(y)], 0, width, 100, sc, y);
        ASSERT_EQ(expected.size(), static_cast<size_t>(bytes));
        EXPECT_EQ(r.data, expected) << y;
      }
      const uint8_t last = static_cast<uint8_t>(0xFF00 >> (width % 8 == 0 ? 8 : width % 8));
      EXPECT_EQ(read.pages[0].records[0].data.back(), last);
    }
}

}  // namespace
