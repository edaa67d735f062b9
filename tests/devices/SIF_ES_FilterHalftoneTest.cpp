// The screen filter against the threshold rule computed pixel by pixel: the
// fixtures, the screen chosen for fax jobs, the output forms (planar lines,
// or one literal span of byte pixels for the Vantor EdgeSink2 sink), and every
// input path (span, chunky and planar lines, one plane or four) over random
// lines with long runs for screens of widths that take each run writer; lines
// whose width ends inside a byte in every output form.
#include <gtest/gtest.h>

#include <random>

#include "devices/src/SIF_ES_FilterHalftone.h"
#include "tests/devices/FilterRig.h"

namespace {

const ES_PixelFormat GRAY{0, 1, 0, 0};
const ES_PixelFormat CMYK{4, 4, 0, 1};
const std::string MODULE = "devices/src/SIF_ES_FilterHalftone";

// Component c of every pixel of a line model.
std::vector<uint8_t> Component(const LineModel& m, int32_t c) {
  const std::vector<uint8_t> all = ModelPixels(m);
  std::vector<uint8_t> out;
  for (int32_t x = 0; x < m.width; ++x)
    out.push_back(all[static_cast<size_t>(x * m.bytesPerPixel + c)]);
  return out;
}

Screen RandomScreen(std::mt19937& random, int32_t w, int32_t h) {
  Screen sc{w, h, static_cast<int32_t>(random() % 50), {}};
  for (int32_t i = 0; i < w * h; ++i) sc.t.push_back(static_cast<uint8_t>(random() % 256));
  return sc;
}

TEST(HalftoneRule, FixtureLineOneIs0x99AndTenPixelsPackIntoTwoBytes) {
  SetScreen(7, {4, 2, 1, {10, 20, 30, 40, 50, 60, 70, 80}});
  FilterBench bench(0x3005, 7, 1, 16, 1, 1, GRAY, 8, CMYK);
  ASSERT_NE(bench.filter, nullptr);
  bench.next.planeBytes = 2;
  HB_JobContext job = MakeFilterJob(600, 600, 0x6201);
  LineModel line;
  line.width = 8;
  line.bytesPerPixel = 1;
  line.literal.assign(8, 0);
  line.spans.push_back({0, 7, 0, {60, 0, 0, 0}});
  PageRun run = RunPage(bench.filter, bench.pool, 1, &job, GRAY, 8, {line, line});
  ASSERT_EQ(run.begin, 0);
  EXPECT_EQ(run.end, 0);
  ASSERT_EQ(bench.next.planar.size(), 2u);
  EXPECT_EQ(bench.next.planar[0].layout, ES_LAYOUT_CHUNKY);
  EXPECT_EQ(bench.next.planar[1].planes[0][0], 0x99);
  // Line 0 starts at column 0: 60 >= 10, 20, 30, 40.
  EXPECT_EQ(bench.next.planar[0].planes[0][0], 0xFF);
  // Ten pixels of 255: the low six bits of the second byte stay 0.
  line.width = 10;
  line.literal.assign(10, 0);
  line.spans[0] = {0, 9, 0, {255, 0, 0, 0}};
  bench.next.planar.clear();
  run = RunPage(bench.filter, bench.pool, 1, &job, GRAY, 10, {line});
  ASSERT_EQ(bench.next.planar.size(), 1u);
  EXPECT_EQ(bench.next.planar[0].planes[0], (std::vector<uint8_t>{0xFF, 0xC0}));
  EXPECT_TRUE(bench.poolWhole());
}

TEST(HalftoneScreens, FaxJobsChooseTheScreenByResolution) {
  struct Case {
    uint16_t x, y;
    int32_t number;
  };
  for (const Case c : {Case{200, 200, 3}, Case{200, 100, 2}, Case{400, 400, 4}, Case{600, 600, 5},
                       Case{300, 300, 9}}) {
    SetScreen(c.number, {8, 1, 0, std::vector<uint8_t>(8, 1)});
    FilterBench bench(0x3005, 9, 1, 16, 1, 1, GRAY, 8, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    HB_JobContext job = MakeFilterJob(c.x, c.y, 0x6201, 1);
    FilterResources::asked().clear();
    EXPECT_EQ(bench.filter->ops.SelectDescriptor(bench.filter, 1, &job), 0);
    ASSERT_FALSE(FilterResources::asked().empty());
    EXPECT_EQ(FilterResources::asked().back(), std::make_pair(102, c.number + 3000)) << c.x;
  }
}

TEST(HalftoneScreens, MissingOrEmptyScreensFailTheDescriptor) {
  FilterBench bench(0x3005, 40, 1, 16, 1, 1, GRAY, 8, CMYK);
  ASSERT_NE(bench.filter, nullptr);
  ES_Encoder* f = bench.filter;
  HB_JobContext job = MakeFilterJob(600, 600, 0x6201);
  FilterResources::tables().erase({102, 3040});
  EXPECT_EQ(f->ops.SelectDescriptor(f, 1, &job), -1);
  EXPECT_EQ(f->ops.BeginPass(f, 8, 1, &GRAY), -1);
  EXPECT_EQ(f->ops.SelectDescriptor(f, 1, nullptr), -1);
  for (const Screen& empty : {Screen{0, 2, 0, {}}, Screen{4, 0, 0, {}}}) {
    SetScreen(40, empty);
    EXPECT_EQ(f->ops.SelectDescriptor(f, 1, &job), -1);
    EXPECT_EQ(f->ops.BeginPass(f, 8, 1, &GRAY), -1);
  }
  EXPECT_EQ(bench.next.selects, 0);
}

TEST(HalftoneCreate, ModesOutsideTheMaskAndThePoolReference) {
  SinkMessages messages;
  {
    FilterBench bench(0x3005, 1, 2, 16, 1, 1, GRAY, 8, CMYK);
    EXPECT_EQ(bench.filter, nullptr);
    EXPECT_TRUE(messages.has(SinkMessages::fatal(MODULE, 143)));
  }
  FilterBench bench(0x3005, 1, 1, 16, 1, 1, GRAY, 8, CMYK);
  ASSERT_NE(bench.filter, nullptr);
  EXPECT_EQ(bench.pool->references, 2);
  bench.filter->ops.Destroy(bench.filter);
  bench.filter = nullptr;
  EXPECT_EQ(bench.pool->references, 1);
  EXPECT_EQ(bench.next.destroyed, 1);
}

TEST(HalftonePass, FourPlanesNeedFourBytePixels) {
  SetScreen(1, {8, 1, 0, std::vector<uint8_t>(8, 128)});
  FilterBench bench(0x3005, 1, 1, 16, 4, 1, GRAY, 1, {2, 3, 0, 0});
  ASSERT_NE(bench.filter, nullptr);
  ES_Encoder* f = bench.filter;
  HB_JobContext job = MakeFilterJob(600, 600, 0x6201);
  const ES_PixelFormat threeBytes{2, 3, 0, 0};
  ASSERT_EQ(f->ops.SelectDescriptor(f, 0, &job), 0);
  EXPECT_EQ(f->ops.BeginPass(f, 8, 1, &threeBytes), -1);
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, &job), 0);
  EXPECT_EQ(f->ops.BeginPass(f, 8, 1, &GRAY), 0);
}

// For the Vantor EdgeSink2 sink: one plane as byte pixels, four planes as
// four-byte pixels holding byte k of each plane, in one literal span of
// (width + 7) / 8 pixels, whose flags are the literal bit alone whatever the
// line handed by the next stage held before.
TEST(HalftoneVantor, PlanesGoOnAsOneLiteralSpanOfPackedPixels) {
  std::mt19937 random(5);
  const Screen sc = RandomScreen(random, 12, 3);
  SetScreen(2, sc);
  const int32_t width = 77;
  for (const int32_t flag : {1, 0}) {
    SCOPED_TRACE(flag);
    const ES_PixelFormat& format = flag != 0 ? GRAY : CMYK;
    const int32_t bpp = format.bytesPerPixel;
    FilterBench bench(0x3005, 2, 1, width, bpp, 1, GRAY, 1, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    bench.next.units = (width + 7) / 8;
    bench.next.bpp = bpp;
    bench.next.staleFlags = ES_SPAN_TAG_MASK | ES_SPAN_SAME_ABOVE;
    HB_JobContext job = MakeFilterJob(600, 600, 0x6200);
    std::vector<LineModel> lines;
    for (int32_t y = 0; y < 5; ++y) lines.push_back(RandomLine(random, width, bpp, 0.3, 30));
    const PageRun run = RunPage(bench.filter, bench.pool, flag, &job, format, width, lines);
    ASSERT_EQ(run.begin, 0);
    EXPECT_EQ(bench.next.width, width);
    ASSERT_EQ(bench.next.lines.size(), lines.size());
    EXPECT_TRUE(bench.next.planar.empty());
    for (size_t y = 0; y < lines.size(); ++y) {
      const ReceivedLine& got = bench.next.lines[y];
      ASSERT_EQ(got.fault, "");
      ASSERT_EQ(got.spans.size(), 1u);
      EXPECT_EQ(got.spans[0].flags, ES_SPAN_LITERAL);
      EXPECT_EQ(got.pixelData, ES_PIXELS_ALL);
      std::vector<uint8_t> expected(static_cast<size_t>(bench.next.units * bpp));
      for (int32_t i = 0; i < bpp; ++i) {
        const std::vector<uint8_t> plane =
            Screened(Component(lines[y], i), sc, static_cast<int32_t>(y));
        for (size_t k = 0; k < plane.size(); ++k)
          expected[k * static_cast<size_t>(bpp) + i] = plane[k];
      }
      EXPECT_EQ(got.pixels, expected) << y;
    }
    EXPECT_TRUE(bench.poolWhole());
    // No span line from the next stage: the line fails and everything goes back.
    bench.next.giveLines = false;
    const PageRun failed = RunPage(bench.filter, bench.pool, flag, &job, format, width, {lines[0]});
    EXPECT_EQ(failed.puts, (std::vector<int64_t>{-1}));
    EXPECT_TRUE(bench.poolWhole());
  }
}

// Every input path over random lines: mode x descriptor, with screens whose
// widths take the per-pixel, the general and the 32-pixel run writers.
struct PathCase {
  const char* name;
  int32_t type;  // 0x3005, or the first-generation 0x1000
  int32_t mode;  // line kind coming in
  int32_t flag;
};

class HalftonePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(HalftonePaths, EveryBitFollowsTheThresholdRule) {
  const PathCase& c = GetParam();
  std::mt19937 random(static_cast<uint32_t>(c.mode * 10 + c.flag));
  const bool four = c.flag == 0;
  const int32_t bpp = four ? 4 : 1;
  const ES_PixelFormat format = four ? CMYK : GRAY;
  for (const int32_t w : {4, 8, 12, 32, 33}) {
    SCOPED_TRACE(w);
    const Screen sc = RandomScreen(random, w, 3);
    SetScreen(11, sc);
    const int32_t width = 60 + static_cast<int32_t>(random() % 140);
    FilterBench bench(c.type, 11, 1, width, bpp, 1, GRAY, 1, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    // Only span lines pass the creation check; the record takes the other
    // kinds as a chain would deliver them.
    reinterpret_cast<SIF_ES_FilterHalftone*>(bench.filter)->base.mode = c.mode;
    bench.next.planeBytes = (width + 7) / 8;
    HB_JobContext job = MakeFilterJob(600, 600, 0x6201);
    ES_Encoder* f = bench.filter;
    ASSERT_EQ(f->ops.SelectDescriptor(f, c.flag, &job), 0);
    const int32_t height = 7;
    ASSERT_EQ(f->ops.BeginPass(f, width, height, &format), 0);
    std::vector<LineModel> lines;
    for (int32_t y = 0; y < height; ++y) {
      // Long solid runs and literal stretches.
      lines.push_back(RandomLine(random, width, bpp, 0.25, 90));
      const LineModel& m = lines.back();
      int64_t put;
      if (c.mode == ES_LINE_SPAN) {
        ES_SpanLine* line = ES_LinePool_GetLine(bench.pool);
        LoadLine(m, line);
        put = f->ops.PutLine(f, line);
      } else {
        const int32_t layout = c.mode == ES_LINE_CHUNKY ? ES_LAYOUT_CHUNKY : ES_LAYOUT_PLANAR;
        ES_PlanarLine* line = ES_LinePool_GetPlanarLine(bench.pool, layout);
        ASSERT_NE(line, nullptr);
        const std::vector<uint8_t> pixels = ModelPixels(m);
        if (layout == ES_LAYOUT_CHUNKY) {
          std::memcpy(line->planes[0], pixels.data(), pixels.size());
        } else {
          for (int32_t i = 0; i < bpp; ++i) {
            const std::vector<uint8_t> plane = Component(m, i);
            std::memcpy(line->planes[i], plane.data(), plane.size());
          }
        }
        put = f->ops.PutPlanarLine(f, line);
      }
      ASSERT_EQ(put, 0) << y;
    }
    EXPECT_EQ(f->ops.EndPass(f), 0);
    ASSERT_EQ(bench.next.planar.size(), static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
      const ReceivedPlanes& got = bench.next.planar[static_cast<size_t>(y)];
      ASSERT_EQ(got.planes.size(), static_cast<size_t>(bpp)) << y;
      for (int32_t i = 0; i < bpp; ++i)
        ASSERT_EQ(got.planes[static_cast<size_t>(i)],
                  Screened(Component(lines[static_cast<size_t>(y)], i), sc, y))
            << "line " << y << " plane " << i;
    }
    EXPECT_TRUE(bench.poolWhole());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HalftonePaths,
    ::testing::Values(PathCase{"SpanOne", 0x3005, 1, 1}, PathCase{"SpanFour", 0x3005, 1, 0},
                      PathCase{"ChunkyOne", 0x3005, 2, 1}, PathCase{"ChunkyFour", 0x3005, 2, 0},
                      PathCase{"PlanarOne", 0x3005, 4, 1}, PathCase{"PlanarFour", 0x3005, 4, 0},
                      PathCase{"FirstGenerationSpanFour", 0x1000, 1, 0}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Lines of widths that end inside a byte (1, 7, 9) and one byte past a whole
// screen period of the 32-pixel writer (40: the period is 32 pixels, 4 bytes),
// through every output form, with screens of 12 pixels (pixel by pixel), 16
// (the general run writer) and 32 (the 32-pixel writer). Every line the
// filter writes into held other bits before (the pool's lines are dirtied
// before each line): a line is (width + 7) / 8 bytes with the bits past the width 0, and
// the byte after it is left as it was; for the Vantor EdgeSink2 sink the line
// is one literal span of (width + 7) / 8 packed pixels.
struct WidthForm {
  const char* name;
  int32_t type;
  int32_t mode;
  int32_t flag;
  int32_t formatter;
};

constexpr uint8_t DIRT = 0xA5;

TEST(HalftoneWidths, LinesEndingInsideAByteKeepTheirPaddingClear) {
  const WidthForm forms[] = {
      {"planes of one plane", 0x3005, ES_LINE_SPAN, 1, 0x6201},
      {"planes of four", 0x3005, ES_LINE_SPAN, 0, 0x6201},
      {"chunky in, one plane", 0x3005, ES_LINE_CHUNKY, 1, 0x6201},
      {"chunky in, four", 0x3005, ES_LINE_CHUNKY, 0, 0x6201},
      {"in place, one plane", 0x3005, ES_LINE_PLANAR, 1, 0x6201},
      {"in place, four", 0x3005, ES_LINE_PLANAR, 0, 0x6201},
      {"Vantor span, one plane", 0x3005, ES_LINE_SPAN, 1, 0x6200},
      {"Vantor span, four", 0x3005, ES_LINE_SPAN, 0, 0x6200},
      {"first generation, one plane", 0x1000, ES_LINE_SPAN, 1, 8},
  };
  std::mt19937 random(64);
  for (const WidthForm& form : forms) {
    SCOPED_TRACE(form.name);
    const bool four = form.flag == 0;
    const int32_t bpp = four ? 4 : 1;
    const ES_PixelFormat& format = four ? CMYK : GRAY;
    const bool vantor = form.formatter == 0x6200;
    FilterBench bench(form.type, 12, ES_LINE_SPAN, 64, bpp, 1, GRAY, 1, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    ES_Encoder* f = bench.filter;
    reinterpret_cast<SIF_ES_FilterHalftone*>(f)->base.mode = form.mode;
    HB_JobContext job = MakeFilterJob(600, 600, form.formatter);
    for (const int32_t w : {12, 16, 32}) {
      const Screen sc = RandomScreen(random, w, 3);
      SetScreen(12, sc);
      for (const int32_t width : {1, 7, 9, 40}) {
        SCOPED_TRACE(testing::Message() << "screen " << w << ", width " << width);
        const int32_t bytes = (width + 7) / 8;
        bench.next.lines.clear();
        bench.next.planar.clear();
        bench.next.planeBytes = bytes + 1;
        bench.next.units = vantor ? bytes : 0;
        bench.next.bpp = bpp;
        // All ink (every bit of the width set), then random lines.
        std::vector<LineModel> lines;
        LineModel ink;
        ink.width = width;
        ink.bytesPerPixel = bpp;
        ink.literal.assign(static_cast<size_t>(width * bpp), 0);
        ink.spans.push_back({0, width - 1, 0, {255, 255, 255, 255}});
        lines.push_back(ink);
        for (int32_t y = 1; y < 3; ++y) lines.push_back(RandomLine(random, width, bpp, 0.4, 40));
        ASSERT_EQ(f->ops.SelectDescriptor(f, form.flag, &job), 0);
        ASSERT_EQ(f->ops.BeginPass(f, width, 3, &format), 0);
        std::vector<std::vector<uint8_t>> before;  // an in-place line's planes as given
        for (const LineModel& m : lines) {
          DirtyPoolLines(bench.pool, DIRT);
          int64_t put;
          if (form.mode == ES_LINE_SPAN) {
            ES_SpanLine* line = ES_LinePool_GetLine(bench.pool);
            LoadLine(m, line);
            put = f->ops.PutLine(f, line);
          } else {
            const int32_t layout =
                form.mode == ES_LINE_CHUNKY ? ES_LAYOUT_CHUNKY : ES_LAYOUT_PLANAR;
            ES_PlanarLine* line = ES_LinePool_GetPlanarLine(bench.pool, layout);
            ASSERT_NE(line, nullptr);
            if (layout == ES_LAYOUT_CHUNKY) {
              const std::vector<uint8_t> pixels = ModelPixels(m);
              std::memcpy(line->planes[0], pixels.data(), pixels.size());
            } else {
              for (int32_t i = 0; i < bpp; ++i) {
                const std::vector<uint8_t> plane = Component(m, i);
                std::memcpy(line->planes[i], plane.data(), plane.size());
                before.emplace_back(line->planes[i], line->planes[i] + bytes + 1);
              }
            }
            put = f->ops.PutPlanarLine(f, line);
          }
          ASSERT_EQ(put, 0);
        }
        EXPECT_EQ(f->ops.EndPass(f), 0);
        EXPECT_EQ(bench.next.width, width);
        for (int32_t y = 0; y < 3; ++y) {
          const LineModel& m = lines[static_cast<size_t>(y)];
          if (vantor) {
            ASSERT_EQ(bench.next.lines.size(), 3u);
            const ReceivedLine& got = bench.next.lines[static_cast<size_t>(y)];
            ASSERT_EQ(got.fault, "") << y;
            ASSERT_EQ(got.spans.size(), 1u);
            std::vector<uint8_t> expected(static_cast<size_t>(bytes * bpp));
            for (int32_t i = 0; i < bpp; ++i) {
              const std::vector<uint8_t> plane = Screened(Component(m, i), sc, y);
              for (int32_t k = 0; k < bytes; ++k)
                expected[static_cast<size_t>(k * bpp + i)] = plane[static_cast<size_t>(k)];
            }
            EXPECT_EQ(got.pixels, expected) << "line " << y;
            continue;
          }
          ASSERT_EQ(bench.next.planar.size(), 3u);
          const ReceivedPlanes& got = bench.next.planar[static_cast<size_t>(y)];
          ASSERT_EQ(got.planes.size(), static_cast<size_t>(bpp));
          for (int32_t i = 0; i < bpp; ++i) {
            std::vector<uint8_t> expected = Screened(Component(m, i), sc, y);
            ASSERT_EQ(expected.size(), static_cast<size_t>(bytes));
            expected.push_back(form.mode == ES_LINE_PLANAR
                                   ? before[static_cast<size_t>(y * bpp + i)].back()
                                   : DIRT);
            EXPECT_EQ(got.planes[static_cast<size_t>(i)], expected)
                << "line " << y << " plane " << i;
          }
        }
        // The all-ink line: only the padding is clear.
        const uint8_t last = static_cast<uint8_t>(0xFF00 >> (width % 8 == 0 ? 8 : width % 8));
        if (vantor)
          EXPECT_EQ(bench.next.lines[0].pixels.back(), last);
        else
          EXPECT_EQ(bench.next.planar[0].planes[0][static_cast<size_t>(bytes - 1)], last);
        EXPECT_TRUE(bench.poolWhole());
      }
    }
  }
}

TEST(HalftonePass, AnotherModeRefusesBothKinds) {
  SetScreen(1, {8, 1, 0, std::vector<uint8_t>(8, 128)});
  FilterBench bench(0x3005, 1, 3, 16, 1, 1, GRAY, 8, CMYK);
  ASSERT_NE(bench.filter, nullptr);
  ES_Encoder* f = bench.filter;
  HB_JobContext job = MakeFilterJob(600, 600, 0x6201);
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, &job), 0);
  ASSERT_EQ(f->ops.BeginPass(f, 8, 1, &GRAY), 0);
  EXPECT_EQ(f->ops.PutLine(f, ES_LinePool_GetLine(bench.pool)), -1);
  EXPECT_EQ(f->ops.PutPlanarLine(f, ES_LinePool_GetPlanarLine(bench.pool, 0)), -1);
  EXPECT_TRUE(bench.poolWhole());
  // A span line whose spans leave a gap is refused.
  reinterpret_cast<SIF_ES_FilterHalftone*>(f)->base.mode = 1;
  ASSERT_EQ(f->ops.BeginPass(f, 8, 1, &GRAY), 0);
  ES_SpanLine* line = ES_LinePool_GetLine(bench.pool);
  line->spanCount = 2;
  line->spans[0] = ES_Span{};
  line->spans[0].x1 = 2;
  line->spans[1] = ES_Span{};
  line->spans[1].x0 = 4;
  line->spans[1].x1 = 7;
  EXPECT_EQ(f->ops.PutLine(f, line), -1);
  EXPECT_TRUE(bench.poolWhole());
}

}  // namespace
