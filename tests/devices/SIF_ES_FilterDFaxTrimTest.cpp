// The fax-fitting and trimming filters against a plain model of the fitted
// line: lines dropped at the top and bottom, the image moved by half the
// shift (cropped from the left when the page is wider than the fax line), the
// edge spans stretched, a wide page cut; Trim cuts both sides. Every line the
// filters hand on is checked by the recording stage.
#include <gtest/gtest.h>

#include <random>

#include "devices/src/SIF_ES_FilterDFax.h"
#include "tests/devices/FilterRig.h"

namespace {

const ES_PixelFormat GRAY{0, 1, 0, 0};
const ES_PixelFormat CMYK{4, 4, 0, 1};

// Table 108: paper code 0 -> {code, line width, rotate}.
void SetFaxTable(int32_t lineWidth, int32_t rotate) {
  std::vector<uint8_t> t(sizeof(int32_t) * 3);
  const int32_t entry[3] = {2, lineWidth, rotate};
  std::memcpy(t.data(), entry, sizeof(entry));
  FilterResources::tables()[{108, 0}] = t;
}

// Cheap lines with some literal ones: the line number in the colours. Of the
// random lines, those of even y have literal pixels at both ends (the fitted
// line clears what it adds beside them).
std::vector<LineModel> PageLines(std::mt19937& random, int32_t width, int32_t height, int32_t bpp,
                                 int32_t literalEvery) {
  std::vector<LineModel> lines;
  for (int32_t y = 0; y < height; ++y) {
    if (literalEvery > 0 && y % literalEvery == 0) {
      lines.push_back(RandomLine(random, width, bpp, 0.5, width / 6 + 1));
      if (y % 2 == 0) {
        lines.back().spans.front().flags |= ES_SPAN_LITERAL;
        lines.back().spans.back().flags |= ES_SPAN_LITERAL;
      }
      continue;
    }
    LineModel m;
    m.width = width;
    m.bytesPerPixel = bpp;
    m.literal.assign(static_cast<size_t>(width) * bpp, 0);
    const int32_t cut = width / 3;
    m.spans.push_back({0, cut - 1, 0, {static_cast<uint8_t>(y), 1, 2, 3}});
    m.spans.push_back({cut, width - 1, 1, {static_cast<uint8_t>(y + 100), 4, 5, 6}});
    lines.push_back(m);
  }
  return lines;
}

// The fitted line: the image moved by s, the first and last spans stretched to
// the edges (a literal one with pixels of 0), nothing but 0 past the cut.
std::vector<uint8_t> FittedModel(const LineModel& m, int32_t s, int32_t faxWidth, int32_t cut) {
  const int32_t bpp = m.bytesPerPixel;
  const std::vector<uint8_t> in = ModelPixels(m);
  std::vector<uint8_t> out(static_cast<size_t>(faxWidth) * bpp, 0);
  for (int32_t x = 0; x <= cut && x < faxWidth; ++x) {
    const int32_t src = x - s;
    const uint8_t* p = nullptr;
    if (src >= 0 && src < m.width) {
      p = in.data() + static_cast<size_t>(src) * bpp;
    } else {
      const ModelSpan& edge = src < 0 ? m.spans.front() : m.spans.back();
      if ((edge.flags & ES_SPAN_LITERAL) == 0) p = edge.color;
    }
    if (p != nullptr) std::memcpy(out.data() + static_cast<size_t>(x) * bpp, p, bpp);
  }
  return out;
}

struct FaxCase {
  const char* name;
  uint16_t xres, yres;
  int32_t tableWidth, rotate;
  int32_t width, height;
  int32_t faxWidth, outHeight, firstKept, s, cut;
  int32_t literalEvery;
};

class DFaxPages : public ::testing::TestWithParam<FaxCase> {};

TEST_P(DFaxPages, LinesAreDroppedAndFitted) {
  const FaxCase& c = GetParam();
  SetFaxTable(c.tableWidth, c.rotate);
  std::mt19937 random(c.width);
  const std::vector<LineModel> lines = PageLines(random, c.width, c.height, 1, c.literalEvery);
  const int32_t poolWidth = std::max(c.width, c.faxWidth);
  FilterBench bench(0x3007, 0, 1, poolWidth, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(bench.filter, nullptr);
  HB_JobContext job = MakeFilterJob(c.xres, c.yres);
  // What the lines held before is not what the fitted line adds.
  DirtyPoolLines(bench.pool, 0xA5);
  const PageRun run = RunPage(bench.filter, bench.pool, 1, &job, GRAY, c.width, lines);
  ASSERT_EQ(run.begin, 0);
  EXPECT_EQ(run.end, 0);
  EXPECT_EQ(bench.next.width, c.faxWidth);
  EXPECT_EQ(bench.next.height, c.outHeight);
  ASSERT_EQ(bench.next.lines.size(), static_cast<size_t>(c.outHeight));
  for (int32_t y = 0; y < c.outHeight; ++y) {
    const ReceivedLine& got = bench.next.lines[static_cast<size_t>(y)];
    ASSERT_EQ(got.fault, "") << y;
    ASSERT_EQ(got.pixels,
              FittedModel(lines[static_cast<size_t>(y + c.firstKept)], c.s, c.faxWidth, c.cut))
        << "output line " << y;
  }
  EXPECT_TRUE(bench.poolWhole());
}

INSTANTIATE_TEST_SUITE_P(
    Fax, DFaxPages,
    ::testing::Values(
        // 200 dpi, table 1728, 1700 x 2300: shift 28, cut 62, lines 32-2269 kept.
        FaxCase{"Letter200", 200, 200, 1728, 0, 1700, 2300, 1728, 2238, 32, 14, 1727, 97},
        // Wider than the fax line, narrower than the widest: cropped from the left.
        FaxCase{"Narrowing", 200, 200, 1728, 0, 1800, 70, 1728, 8, 32, -36, 1727, 1},
        // Exactly the widest line is not wide, one pixel more is: same fit.
        FaxCase{"Widest", 200, 200, 1728, 0, 2432, 66, 1728, 4, 32, -352, 1727, 1},
        FaxCase{"Wide", 200, 200, 1728, 0, 2433, 66, 1728, 4, 32, -352, 1727, 1},
        // Turned: the resolutions are exchanged, the cut is measured unturned
        // and falls inside the fax line: 0 after it.
        FaxCase{"TurnedWide", 200, 400, 1728, 1, 5000, 70, 3456, 8, 32, -704, 1728, 1},
        // Odd height: one line fewer dropped, 31 at the top.
        FaxCase{"OddHeight", 200, 200, 1728, 0, 100, 69, 1728, 8, 31, 814, 1727, 1},
        // Fax lines that end inside a byte once screened (1, 7 and 9 pixels) and
        // one byte past a 32-pixel word (40): an odd shift leaves the extra
        // pixel on the right (7: 1 left, 2 right), a narrowing one crops one
        // pixel on the left (9 from 12), every line covers exactly the fax width.
        FaxCase{"FaxLineOf1", 200, 200, 1, 0, 1, 66, 1, 4, 32, 0, 0, 1},
        FaxCase{"FaxLineOf7", 200, 200, 7, 0, 4, 66, 7, 4, 32, 1, 6, 1},
        FaxCase{"FaxLineOf9", 200, 200, 9, 0, 12, 66, 9, 4, 32, -1, 8, 1},
        FaxCase{"FaxLineOf40", 200, 200, 40, 0, 33, 66, 40, 4, 32, 3, 39, 1}),
    [](const ::testing::TestParamInfo<FaxCase>& info) { return std::string(info.param.name); });

TEST(DFaxPass, PagesThatCannotBeFittedAreRefused) {
  SetFaxTable(1728, 0);
  HB_JobContext job = MakeFilterJob(200, 200);
  FilterBench bench(0x3007, 0, 1, 2000, 1, 8, GRAY, 8, GRAY);
  ES_Encoder* f = bench.filter;
  ASSERT_NE(f, nullptr);
  // No descriptor chosen.
  EXPECT_EQ(f->ops.BeginPass(f, 100, 100, &GRAY), -1);
  // Not taller than the 8 mm cut (62 lines): no line would be left.
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, &job), 0);
  EXPECT_EQ(f->ops.BeginPass(f, 100, 62, &GRAY), -1);
  EXPECT_EQ(f->ops.BeginPass(f, 100, 61, &GRAY), -1);
  EXPECT_EQ(f->ops.BeginPass(f, 100, 63, &GRAY), 0);
  EXPECT_EQ(bench.next.height, 2);
  // No job context, or no width table: no fax width.
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, nullptr), 0);
  EXPECT_EQ(f->ops.BeginPass(f, 100, 100, &GRAY), -1);
  FilterResources::tables().erase({108, 0});
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, &job), 0);
  EXPECT_EQ(f->ops.BeginPass(f, 100, 100, &GRAY), -1);
  // A fax line wider than the pool's lines.
  SetFaxTable(2432, 0);
  job.outputResolutionX = 400;
  EXPECT_EQ(f->ops.BeginPass(f, 100, 100, &GRAY), -1);
}

TEST(DFaxPass, AShortPassFails) {
  SetFaxTable(1728, 0);
  HB_JobContext job = MakeFilterJob(200, 200);
  std::mt19937 random(3);
  std::vector<LineModel> lines = PageLines(random, 300, 70, 4, 2);
  FilterBench bench(0x3007, 0, 1, 2000, 4, 8, CMYK, 8, CMYK);
  ASSERT_NE(bench.filter, nullptr);
  ES_Encoder* f = bench.filter;
  bench.next.bpp = 4;
  ASSERT_EQ(f->ops.SelectDescriptor(f, 0, &job), 0);
  ASSERT_EQ(f->ops.BeginPass(f, 300, 71, &CMYK), 0);
  for (const LineModel& m : lines) {
    ES_SpanLine* line = ES_LinePool_GetLine(bench.pool);
    LoadLine(m, line);
    EXPECT_EQ(f->ops.PutLine(f, line), 0);
  }
  EXPECT_EQ(f->ops.EndPass(f), -1);
  EXPECT_EQ(bench.next.ends, 0);
  // Lines 31 to 40 of the 70 sent were fitted, four-byte pixels like one-byte ones.
  ASSERT_EQ(bench.next.lines.size(), 10u);
  for (size_t y = 0; y < 10; ++y)
    EXPECT_EQ(bench.next.lines[y].pixels, FittedModel(lines[y + 31], 714, 1728, 1727)) << y;
  EXPECT_TRUE(bench.poolWhole());
}

TEST(DFaxCreate, AModeOutsideTheMaskIsReported) {
  SinkMessages messages;
  FilterBench bench(0x3007, 0, 8, 100, 1, 8, GRAY, 8, GRAY);
  EXPECT_EQ(bench.filter, nullptr);
  EXPECT_TRUE(messages.has(SinkMessages::fatal("devices/src/SIF_ES_FilterDFax", 96)));
}

TEST(TrimPass, WideLinesLoseHalfTheExcessOnEachSide) {
  std::mt19937 random(11);
  for (const int32_t width : {1000, 1100, 1101, 900}) {
    SCOPED_TRACE(width);
    std::vector<LineModel> lines;
    for (int32_t y = 0; y < 6; ++y) lines.push_back(RandomLine(random, width, 4, 0.4, 40));
    // Spans wholly inside the cut-away sides.
    lines[0].spans.clear();
    lines[0].spans.push_back({0, 30, 0, {1, 2, 3, 4}});
    lines[0].spans.push_back({31, width - 41, ES_SPAN_LITERAL, {}});
    lines[0].spans.push_back({width - 40, width - 1, 2, {5, 6, 7, 8}});
    FilterBench bench(0x3006, 1000, 1, width, 4, 8, CMYK, 8, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    bench.next.bpp = 4;
    HB_JobContext job = MakeFilterJob(600, 600);
    const PageRun run = RunPage(bench.filter, bench.pool, 0, &job, CMYK, width, lines);
    ASSERT_EQ(run.begin, 0);
    EXPECT_EQ(run.end, 0);
    const int32_t w = std::min(1000, width);
    const int32_t off = width > 1000 ? (width - 1000) / 2 : 0;
    EXPECT_EQ(bench.next.width, w);
    ASSERT_EQ(bench.next.lines.size(), lines.size());
    for (size_t y = 0; y < lines.size(); ++y) {
      ASSERT_EQ(bench.next.lines[y].fault, "") << y;
      const std::vector<uint8_t> all = ModelPixels(lines[y]);
      const std::vector<uint8_t> kept(all.begin() + off * 4, all.begin() + (off + w) * 4);
      EXPECT_EQ(bench.next.lines[y].pixels, kept) << y;
    }
    if (width == 1100) {
      // The side spans were cut away whole, not left as one-pixel spans.
      EXPECT_EQ(bench.next.lines[0].spans.size(), 1u);
    }
    EXPECT_TRUE(bench.poolWhole());
  }
}

TEST(TrimPass, RefusalsAndReports) {
  SinkMessages messages;
  {
    FilterBench bench(0x3006, 1000, 0x10, 100, 1, 8, GRAY, 8, GRAY);
    EXPECT_EQ(bench.filter, nullptr);
    EXPECT_TRUE(messages.has(SinkMessages::fatal("devices/src/SIF_ES_FilterTrim", 95)));
  }
  // Chunky lines in: the span-line operation refuses and gives the line back.
  FilterBench bench(0x3006, 1000, 2, 100, 1, 8, GRAY, 8, GRAY);
  ES_Encoder* f = bench.filter;
  ASSERT_NE(f, nullptr);
  HB_JobContext job = MakeFilterJob(600, 600);
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, &job), 0);
  ASSERT_EQ(f->ops.BeginPass(f, 100, 1, &GRAY), 0);
  ES_SpanLine* line = ES_LinePool_GetLine(bench.pool);
  EXPECT_EQ(f->ops.PutLine(f, line), -1);
  EXPECT_TRUE(bench.poolWhole());
  EXPECT_EQ(f->ops.EndPass(f), -1);
  // A parameter below 1 would cut the line to nothing.
  FilterBench zero(0x3006, 0, 1, 100, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(zero.filter, nullptr);
  ASSERT_EQ(zero.filter->ops.SelectDescriptor(zero.filter, 1, &job), 0);
  EXPECT_EQ(zero.filter->ops.BeginPass(zero.filter, 100, 1, &GRAY), -1);
}

}  // namespace
