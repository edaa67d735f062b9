// The window filters, edge enhancement and trapping, against per-pixel models
// of their rules over whole pages (rows outside the page and pixels outside
// the line are 0): the fixtures, the delay of one or two lines, blank lines,
// the ink limit (also when p0 alone reaches it), first-descriptor pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/devices/FilterRig.h"

namespace {

// Runs edge enhancement (0x3002, tables under key 105) and trapping (0x3001, tables under key 104)
// through FilterBench and checks each received line against models built here. PageRows flattens
// the input page and At reads window samples. EdgeRule with EdgeModel, and TrapPixel with
// TrapModel, apply each filter's per-pixel rules to the unmodified input, and InkLimit shares out
// the limit after a change. EdgeTable and TrapTable serialise their fields into the byte tables
// stored before each bench is built. Random pages quantise samples to a few levels.
const ES_PixelFormat GRAY{0, 1, 0, 0};
const ES_PixelFormat CMYK{4, 4, 0, 1};

using Rows = std::vector<std::vector<uint8_t>>;

Rows PageRows(const std::vector<LineModel>& lines) {
  Rows rows;
  for (const LineModel& m : lines) rows.push_back(ModelPixels(m));
  return rows;
}

// The sample of component c of pixel x of row y, 0 outside the page.
int32_t At(const Rows& rows, int32_t y, int32_t x, int32_t c, int32_t width, int32_t bpp) {
  // Any read off the page or line gives 0, so windows at the page's edges see a zero border.
  if (y < 0 || y >= static_cast<int32_t>(rows.size()) || x < 0 || x >= width) return 0;
  return rows[static_cast<size_t>(y)][static_cast<size_t>(x * bpp + c)];
}

// Leaves the pixel alone while p0 + p1 + p2 + p3 fits the limit; otherwise p1..p3 become 0 if p0
// alone reaches it, else each is scaled by (limit - p0) / rest with integer division. {100, 100,
// 100, 100} at 150 gives 50 x 100 / 300 = 16 each. rest cannot be 0 in the scaling branch, since
// then p0 alone exceeds the limit.
void InkLimit(uint8_t* p, int32_t limit) {
  const int32_t rest = p[1] + p[2] + p[3];
  if (p[0] + rest <= limit) return;
  for (int32_t k = 1; k < 4; ++k)
    p[k] = limit <= p[0] ? 0 : static_cast<uint8_t>((limit - p[0]) * p[k] / rest);
}

// A line of one non-literal span over its whole width in the given colour; the literal buffer is
// zeroed.
LineModel Solid(int32_t width, int32_t bpp, std::vector<uint8_t> colour) {
  LineModel m;
  m.width = width;
  m.bytesPerPixel = bpp;
  m.literal.assign(static_cast<size_t>(width) * bpp, 0);
  ModelSpan s{0, width - 1, 0, {0, 0, 0, 0}};
  std::copy(colour.begin(), colour.end(), s.color);
  m.spans.push_back(s);
  return m;
}

// A line of literal pixels given one by one.
LineModel Literal(int32_t bpp, const std::vector<std::vector<uint8_t>>& pixels) {
  LineModel m;
  m.width = static_cast<int32_t>(pixels.size());
  m.bytesPerPixel = bpp;
  for (const auto& p : pixels) m.literal.insert(m.literal.end(), p.begin(), p.end());
  m.spans.push_back({0, m.width - 1, ES_SPAN_LITERAL, {}});
  return m;
}

// True only when no span is literal and every span's colour is 0 in each of the line's components;
// EdgeModel emits such lines as all zero.
bool Blank(const LineModel& m) {
  for (const ModelSpan& s : m.spans) {
    if (s.flags & ES_SPAN_LITERAL) return false;
    for (int32_t k = 0; k < m.bytesPerPixel; ++k)
      if (s.color[k] != 0) return false;
  }
  return true;
}

// ---- Edge enhancement ----

struct EdgeTable {
  // Bit 0x80 enables the gradient test, 0x40 makes it depend on a window minimum below b, and 0x20
  // adds the line test, as read in EdgeRule.
  uint32_t switches = 0;
  uint8_t a[4] = {}, b[4] = {}, c[4] = {}, e[4] = {};
  uint16_t d[4] = {};
  uint8_t table[256][4] = {};  // [v][c]
  // 1020 is four times 255, so at the default no pixel exceeds the limit and InkLimit changes
  // nothing.
  int32_t inkLimit = 1020;

  // 1068 bytes: switches little-endian at 4; 8 bytes per component from 8, with a, b and c at
  // +0..+2, d little-endian at +4 and e at +6; the 256-entry table at 40, four bytes per value in
  // reversed component order; the ink limit little-endian at 1064.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> t(1068, 0);
    for (int32_t i = 0; i < 4; ++i)
      t[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(switches >> (8 * i));
    for (int32_t k = 0; k < 4; ++k) {
      t[static_cast<size_t>(8 + 8 * k)] = a[k];
      t[static_cast<size_t>(9 + 8 * k)] = b[k];
      t[static_cast<size_t>(10 + 8 * k)] = c[k];
      t[static_cast<size_t>(12 + 8 * k)] = static_cast<uint8_t>(d[k]);
      t[static_cast<size_t>(13 + 8 * k)] = static_cast<uint8_t>(d[k] >> 8);
      t[static_cast<size_t>(14 + 8 * k)] = e[k];
    }
    for (int32_t v = 0; v < 256; ++v)
      for (int32_t k = 0; k < 4; ++k) t[static_cast<size_t>(40 + 4 * v + (3 - k))] = table[v][k];
    for (int32_t i = 0; i < 4; ++i)
      t[static_cast<size_t>(1064 + i)] =
          static_cast<uint8_t>(static_cast<uint32_t>(inkLimit) >> (8 * i));
    return t;
  }
};

// Returns whether component c of the window's centre is replaced; the centre must first reach
// c[c]. The gradient test takes the largest of four directional differences of three-cell sums and
// compares it with d. The line test looks for a straight line through the centre whose three cells
// equal l while the six others all equal m. In the thin-line test the vertical line gives l 200
// and m 0, so a contrast e of 100 passes and 250 fails.
bool EdgeRule(const EdgeTable& q, int32_t c, const int32_t w[3][3]) {
  if (w[1][1] < q.c[c]) return false;
  int32_t least = 255;
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t k = 0; k < 3; ++k) least = std::min(least, w[r][k]);
  const bool minOn = (q.switches & 0x40) != 0;
  // With 0x40 set the gradient test runs only when minFlag holds; without it, whenever 0x80 is
  // set.
  const bool minFlag = minOn && least < q.b[c];
  bool edge = false;
  if ((q.switches & 0x80) != 0 && (!minOn || minFlag)) {
    const int32_t g[4] = {std::abs(w[0][0] + w[0][1] + w[0][2] - w[2][0] - w[2][1] - w[2][2]),
                          std::abs(w[0][0] + w[1][0] + w[2][0] - w[0][2] - w[1][2] - w[2][2]),
                          std::abs(w[0][0] + w[0][1] + w[1][0] - w[1][2] - w[2][1] - w[2][2]),
                          std::abs(w[1][0] + w[2][0] + w[2][1] - w[0][1] - w[0][2] - w[1][2])};
    // Only the low 10 bits of d count, so the upper bits set in the random test change nothing.
    edge = std::max(std::max(g[0], g[1]), std::max(g[2], g[3])) >= (q.d[c] & 0x3FF);
  }
  if ((q.switches & 0x20) == 0) return edge;
  if (edge) return true;
  // Each direction: the cells on the line.
  const int32_t lines[4][3][2] = {{{1, 0}, {1, 1}, {1, 2}},
                                  {{0, 1}, {1, 1}, {2, 1}},
                                  {{0, 2}, {1, 1}, {2, 0}},
                                  {{0, 0}, {1, 1}, {2, 2}}};
  for (const auto& line : lines) {
    bool on[3][3] = {};
    for (const auto& cell : line) on[cell[0]][cell[1]] = true;
    const int32_t l = w[line[0][0]][line[0][1]];
    bool equal = w[line[1][0]][line[1][1]] == l && w[line[2][0]][line[2][1]] == l;
    // m stays -1 until the first cell off the line sets the value all the others must match.
    int32_t m = -1;
    for (int32_t r = 0; r < 3 && equal; ++r)
      for (int32_t k = 0; k < 3; ++k) {
        if (on[r][k]) continue;
        if (m < 0) m = w[r][k];
        equal = equal && w[r][k] == m;
      }
    // The off-line value m must be at most a, and the line must stand at least e above it.
    if (equal && m <= q.a[c] && l - m >= q.e[c]) return true;
  }
  return false;
}

// Pixels of each output line.
Rows EdgeModel(const std::vector<LineModel>& lines, const EdgeTable& q, bool inkLimit) {
  const Rows rows = PageRows(lines);
  Rows out;
  for (size_t y = 0; y < lines.size(); ++y) {
    const LineModel& m = lines[y];
    const int32_t bpp = m.bytesPerPixel;
    std::vector<uint8_t> o = rows[y];
    // Blank lines come out as zeros of the same size without any window being evaluated.
    if (Blank(m)) {
      out.push_back(std::vector<uint8_t>(o.size(), 0));
      continue;
    }
    for (const ModelSpan& s : m.spans) {
      bool seen = false;
      for (int32_t x = s.x0; x <= s.x1; ++x) {
        for (int32_t c = 0; c < bpp; ++c) {
          int32_t w[3][3];
          for (int32_t r = 0; r < 3; ++r)
            for (int32_t k = 0; k < 3; ++k)
              w[r][k] = At(rows, static_cast<int32_t>(y) + r - 1, x + k - 1, c, m.width, bpp);
          if (EdgeRule(q, c, w)) {
            o[static_cast<size_t>(x * bpp + c)] = q.table[w[1][1]][c];
            seen = true;
          }
        }
        if (seen && inkLimit) InkLimit(&o[static_cast<size_t>(x * bpp)], q.inkLimit);
      }
    }
    out.push_back(o);
  }
  return out;
}

void ExpectPage(const RecordingStage& next, const Rows& expected) {
  ASSERT_EQ(next.lines.size(), expected.size());
  for (size_t y = 0; y < expected.size(); ++y) {
    ASSERT_EQ(next.lines[y].fault, "") << y;
    EXPECT_EQ(next.lines[y].pixels, expected[y]) << "line " << y;
  }
}

TEST(EdgeEnhancePass, AThinVerticalLineIsEnhancedWhenItStandsOutEnough) {
  for (const uint8_t contrast : {100, 250}) {
    EdgeTable q;
    q.switches = 0x20;
    q.a[0] = 10;
    q.e[0] = contrast;
    // An inverting table, so a replaced 200 becomes 55.
    for (int32_t v = 0; v < 256; ++v) q.table[v][0] = static_cast<uint8_t>(255 - v);
    FilterResources::tables()[{105, 4}] = q.bytes();
    FilterBench bench(0x3002, 4, 1, 5, 1, 8, GRAY, 8, GRAY);
    ASSERT_NE(bench.filter, nullptr);
    HB_JobContext job = MakeFilterJob(600, 600);
    const LineModel line = Literal(1, {{0}, {0}, {200}, {0}, {0}});
    const PageRun run = RunPage(bench.filter, bench.pool, 1, &job, GRAY, 5, {line, line, line});
    ASSERT_EQ(run.end, 0);
    ASSERT_EQ(bench.next.lines.size(), 3u);
    EXPECT_EQ(bench.next.lines[1].pixels[2], contrast == 100 ? 55 : 200) << int(contrast);
    // The ends of the line see 0 beyond the page.
    EXPECT_EQ(bench.next.lines[0].pixels[2], 200);
    EXPECT_EQ(bench.next.lines[2].pixels[2], 200);
    EXPECT_TRUE(bench.poolWhole());
  }
}

TEST(EdgeEnhancePass, OneLinePagesBlankPagesAndTheDelay) {
  EdgeTable q;
  q.switches = 0x80;
  q.d[0] = 100;
  for (int32_t v = 0; v < 256; ++v) q.table[v][0] = static_cast<uint8_t>(v / 2);
  FilterResources::tables()[{105, 1}] = q.bytes();
  // Parameter 0 reads table 1.
  FilterBench bench(0x3002, 0, 1, 8, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(bench.filter, nullptr);
  ES_Encoder* f = bench.filter;
  HB_JobContext job = MakeFilterJob(600, 600);
  // Only 0x80 is set, with threshold 100. For pixel 1, rows off the page are 0, so the column
  // difference is |0 - 200| = 200, at least 100, and 90 becomes table[90] = 45.
  const LineModel one = Literal(1, {{0}, {90}, {200}, {200}, {0}, {0}, {0}, {0}});
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, &job), 0);
  ASSERT_EQ(f->ops.BeginPass(f, 8, 1, &GRAY), 0);
  ES_SpanLine* line = ES_LinePool_GetLine(bench.pool);
  LoadLine(one, line);
  EXPECT_EQ(f->ops.PutLine(f, line), 0);
  EXPECT_TRUE(bench.next.lines.empty());  // held back until the end
  // A line past the height is given back and ignored.
  line = ES_LinePool_GetLine(bench.pool);
  LoadLine(one, line);
  EXPECT_EQ(f->ops.PutLine(f, line), 0);
  EXPECT_EQ(f->ops.EndPass(f), 0);
  // Descriptor 1 is modelled without the ink limit, as in EdgeEnhanceRandom, where only descriptor
  // 0 applies it.
  ExpectPage(bench.next, EdgeModel({one}, q, false));
  EXPECT_NE(bench.next.lines[0].pixels, ModelPixels(one));
  // A white page: single white spans.
  bench.next.lines.clear();
  const LineModel white = Solid(8, 1, {0});
  LineModel pieces = white;
  // Two spans with flags 0 and 2, both colour 0: still blank, and the checks below expect each
  // white line to arrive as one span with flags 0 and value 0.
  pieces.spans = {{0, 3, 0, {0}}, {4, 7, 2, {0}}};
  const PageRun run = RunPage(f, bench.pool, 1, &job, GRAY, 8, {white, pieces, white});
  ASSERT_EQ(run.end, 0);
  ASSERT_EQ(bench.next.lines.size(), 3u);
  for (const ReceivedLine& l : bench.next.lines) {
    ASSERT_EQ(l.spans.size(), 1u);
    EXPECT_EQ(l.spans[0].flags, 0u);
    EXPECT_EQ(l.spans[0].value.word, 0u);
  }
  EXPECT_TRUE(bench.poolWhole());
}

class EdgeEnhanceRandom : public ::testing::TestWithParam<int32_t> {};

TEST_P(EdgeEnhanceRandom, PagesFollowTheModel) {
  // The descriptor passed to RunPage; EdgeModel applies the ink limit only for 0.
  const int32_t flag = GetParam();
  std::mt19937 random(static_cast<uint32_t>(40 + flag));
  // Gradient alone, gradient under the minimum condition, line alone, and both tests with and
  // without the minimum condition.
  for (const uint32_t switches : {0x80u, 0xC0u, 0x20u, 0xE0u, 0xA0u}) {
    SCOPED_TRACE(switches);
    EdgeTable q;
    q.switches = switches;
    for (int32_t c = 0; c < 4; ++c) {
      q.a[c] = static_cast<uint8_t>(random() % 60);
      q.b[c] = static_cast<uint8_t>(random() % 120);
      q.c[c] = static_cast<uint8_t>(random() % 80);
      // The upper six bits of d are set so that the 10-bit mask is exercised; thresholds stay
      // below 300.
      q.d[c] = static_cast<uint16_t>(0xFC00 | (random() % 300));
      q.e[c] = static_cast<uint8_t>(random() % 60);
    }
    for (auto& entry : q.table)
      for (uint8_t& v : entry) v = static_cast<uint8_t>(random());
    // Limits of 300..699 lie below the 1020 maximum, so limited pixels occur.
    q.inkLimit = 300 + static_cast<int32_t>(random() % 400);
    FilterResources::tables()[{105, 2}] = q.bytes();
    FilterBench bench(0x3002, 2, 1, 30, 4, 8, CMYK, 8, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    bench.next.bpp = 4;
    HB_JobContext job = MakeFilterJob(600, 600);
    std::vector<LineModel> lines;
    for (int32_t y = 0; y < 9; ++y) {
      if (y == 3 || y == 4) {
        lines.push_back(Solid(30, 4, {0, 0, 0, 0}));
        continue;
      }
      LineModel m = RandomLine(random, 30, 4, 0.3, 6);
      // Few levels, so that flat areas and lines occur.
      for (uint8_t& b : m.literal) b = static_cast<uint8_t>((b % 3) * 120);
      for (ModelSpan& s : m.spans)
        for (uint8_t& b : s.color) b = static_cast<uint8_t>((b % 3) * 120);
      lines.push_back(m);
    }
    const PageRun run = RunPage(bench.filter, bench.pool, flag, &job, CMYK, 30, lines);
    ASSERT_EQ(run.end, 0);
    ExpectPage(bench.next, EdgeModel(lines, q, flag == 0));
    EXPECT_TRUE(bench.poolWhole());
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, EdgeEnhanceRandom, ::testing::Values(0, 1));

TEST(EdgeEnhancePass, TheInkLimitTakesAllWhenP0ReachesIt) {
  EdgeTable q;
  q.switches = 0x80;
  for (int32_t k = 0; k < 4; ++k) q.d[k] = 1;
  for (int32_t v = 0; v < 256; ++v)
    for (int32_t k = 0; k < 4; ++k) q.table[v][k] = static_cast<uint8_t>(v);
  q.inkLimit = 150;
  FilterResources::tables()[{105, 3}] = q.bytes();
  FilterBench bench(0x3002, 3, 1, 3, 4, 8, CMYK, 8, CMYK);
  ASSERT_NE(bench.filter, nullptr);
  bench.next.bpp = 4;
  HB_JobContext job = MakeFilterJob(600, 600);
  // Every pixel sees an edge; the table keeps the samples. 200 alone reaches
  // the limit of 150; the last pixel shares 50 among its three components.
  const LineModel line = Literal(4, {{0, 0, 0, 0}, {200, 50, 60, 70}, {100, 100, 100, 100}});
  // Descriptor 0, under which the ink limit applies.
  const PageRun run = RunPage(bench.filter, bench.pool, 0, &job, CMYK, 3, {line});
  ASSERT_EQ(run.end, 0);
  ASSERT_EQ(bench.next.lines.size(), 1u);
  EXPECT_EQ(bench.next.lines[0].pixels,
            (std::vector<uint8_t>{0, 0, 0, 0, 200, 0, 0, 0, 100, 16, 16, 16}));
}

TEST(EdgeEnhancePass, FailuresFreeTheRing) {
  EdgeTable q;
  FilterResources::tables()[{105, 6}] = q.bytes();
  // Table 7 is made absent for the bench built further down.
  FilterResources::tables().erase({105, 7});
  HB_JobContext job = MakeFilterJob(600, 600);
  FilterBench bench(0x3002, 6, 1, 16, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(bench.filter, nullptr);
  ES_Encoder* f = bench.filter;
  const int64_t before = bench.out.bytesInUse();
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, &job), 0);
  ASSERT_EQ(f->ops.BeginPass(f, 16, 2, &GRAY), 0);
  EXPECT_EQ(f->ops.EndPass(f), -1);  // short
  EXPECT_EQ(bench.out.bytesInUse(), before);
  // No output line at the end of the pass.
  ASSERT_EQ(f->ops.BeginPass(f, 16, 1, &GRAY), 0);
  ES_SpanLine* line = ES_LinePool_GetLine(bench.pool);
  LoadLine(Solid(16, 1, {9}), line);
  EXPECT_EQ(f->ops.PutLine(f, line), 0);
  // With the next stage giving no lines, the line held back for the window cannot be sent, so
  // EndPass fails and still frees the ring.
  bench.next.giveLines = false;
  EXPECT_EQ(f->ops.EndPass(f), -1);
  EXPECT_EQ(bench.out.bytesInUse(), before);
  FilterBench missing(0x3002, 7, 1, 16, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(missing.filter, nullptr);
  ASSERT_EQ(missing.filter->ops.SelectDescriptor(missing.filter, 1, &job), 0);
  const int64_t start = missing.out.bytesInUse();
  // BeginPass fails on the missing table and leaves nothing allocated.
  EXPECT_EQ(missing.filter->ops.BeginPass(missing.filter, 16, 1, &GRAY), -1);
  EXPECT_EQ(missing.out.bytesInUse(), start);
  EXPECT_TRUE(bench.poolWhole());
}

// ---- Trapping ----

struct TrapTable {
  // Bit 4 widens the window from 3 x 3 to 5 x 5, and bit 2 enables replacing p1..p3 by values, as
  // read in TrapModel and TrapPixel.
  uint32_t switches = 0;
  uint8_t dark = 200, light = 30, low = 20, high = 90, average = 50;
  uint16_t inkLimit = 1020;
  uint8_t largest[4] = {0, 0, 0, 0};  // p1..p3 at [1..3]
  uint8_t smallestP0 = 255;
  uint8_t values[4] = {0, 0, 0, 0};

  // 28 bytes: switches little-endian at 4; dark, light, low, high and average at 8..12; the ink
  // limit little-endian at 16; largest and values for p3 down to p1 at 20..22 and 24..26;
  // smallestP0 at 23. Element 0 of largest and values is not written.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> t(28, 0);
    for (int32_t i = 0; i < 4; ++i)
      t[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(switches >> (8 * i));
    t[8] = dark;
    t[9] = light;
    t[10] = low;
    t[11] = high;
    t[12] = average;
    t[16] = static_cast<uint8_t>(inkLimit);
    t[17] = static_cast<uint8_t>(inkLimit >> 8);
    t[20] = largest[3];
    t[21] = largest[2];
    t[22] = largest[1];
    t[23] = smallestP0;
    t[24] = values[3];
    t[25] = values[2];
    t[26] = values[1];
    return t;
  }
};

// Returns the trapped pixel at (x, y) for a window of half-size h. A dark centre (p0 at least
// dark) with any p0 in the window at most light raises each of p3..p1 that is at most low and
// reaches high somewhere in the window. The new value is the average of the samples at least
// average taken off the centre row and column, or 0 when there are none, then the ink limit
// applies. Otherwise, with switch 2, a pixel whose p0 reaches smallestP0 and whose p1..p3 are
// within largest takes values.
std::vector<uint8_t> TrapPixel(const TrapTable& q, const Rows& rows, int32_t y, int32_t x,
                               int32_t width, int32_t h) {
  auto p = [&](int32_t dy, int32_t dx, int32_t c) { return At(rows, y + dy, x + dx, c, width, 4); };
  std::vector<uint8_t> out(4);
  for (int32_t c = 0; c < 4; ++c) out[static_cast<size_t>(c)] = static_cast<uint8_t>(p(0, 0, c));
  bool light = false;
  for (int32_t dy = -h; dy <= h; ++dy)
    for (int32_t dx = -h; dx <= h; ++dx) light = light || p(dy, dx, 0) <= q.light;
  if (p(0, 0, 0) >= q.dark && light) {
    bool changed = false;
    for (int32_t c = 3; c >= 1; --c) {
      if (p(0, 0, c) > q.low) continue;
      bool high = false;
      for (int32_t dy = -h; dy <= h; ++dy)
        for (int32_t dx = -h; dx <= h; ++dx) high = high || p(dy, dx, c) >= q.high;
      if (!high) continue;
      int32_t sum = 0, count = 0;
      for (int32_t dy = -h; dy <= h; ++dy)
        for (int32_t dx = -h; dx <= h; ++dx)
          if (dy != 0 && dx != 0 && p(dy, dx, c) >= q.average) {
            sum += p(dy, dx, c);
            ++count;
          }
      out[static_cast<size_t>(c)] = static_cast<uint8_t>(count != 0 ? sum / count : 0);
      changed = true;
    }
    // Only the low 10 bits of inkLimit count, and only when some component was raised.
    if (changed) InkLimit(out.data(), q.inkLimit & 0x3FF);
    return out;
  }
  if ((q.switches & 2) != 0 && out[0] >= q.smallestP0 && out[3] <= q.largest[3] &&
      out[2] <= q.largest[2] && out[1] <= q.largest[1])
    for (int32_t c = 1; c <= 3; ++c) out[static_cast<size_t>(c)] = q.values[c];
  return out;
}

// h is 2 for the 5 x 5 window. Only spans containing a pixel whose p0 reaches dark go through
// TrapPixel, so the switch-2 replacement never happens in spans without a dark pixel; other spans
// keep their samples.
Rows TrapModel(const std::vector<LineModel>& lines, const TrapTable& q) {
  const Rows rows = PageRows(lines);
  const int32_t h = (q.switches & 4) != 0 ? 2 : 1;
  Rows out;
  for (size_t y = 0; y < lines.size(); ++y) {
    const LineModel& m = lines[y];
    std::vector<uint8_t> o = rows[y];
    auto dark = [&](int32_t x0, int32_t x1) {
      for (int32_t x = x0; x <= x1; ++x)
        if (rows[y][static_cast<size_t>(x * 4)] >= q.dark) return true;
      return false;
    };
    // A page with fewer lines than h, such as a one-line page under the 5 x 5 window, is left
    // unchanged.
    if (static_cast<int32_t>(lines.size()) >= h) {
      for (const ModelSpan& s : m.spans) {
        if (!dark(s.x0, s.x1)) continue;
        for (int32_t x = s.x0; x <= s.x1; ++x) {
          const std::vector<uint8_t> p = TrapPixel(q, rows, static_cast<int32_t>(y), x, m.width, h);
          std::copy(p.begin(), p.end(), o.begin() + x * 4);
        }
      }
    }
    out.push_back(o);
  }
  return out;
}

class TrappingRandom : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TrappingRandom, PagesFollowTheModel) {
  const uint32_t switches = GetParam();
  std::mt19937 random(switches + 77);
  for (int32_t round = 0; round < 3; ++round) {
    TrapTable q;
    q.switches = switches;
    q.dark = static_cast<uint8_t>(150 + random() % 100);
    q.light = static_cast<uint8_t>(random() % 80);
    q.low = static_cast<uint8_t>(random() % 100);
    q.high = static_cast<uint8_t>(100 + random() % 150);
    q.average = static_cast<uint8_t>(random() % 200);
    // Upper bits are set so that only the low 10 bits can matter.
    q.inkLimit = static_cast<uint16_t>(0xFC00 | (200 + random() % 700));
    for (int32_t c = 1; c < 4; ++c) {
      q.largest[c] = static_cast<uint8_t>(random() % 150);
      q.values[c] = static_cast<uint8_t>(random());
    }
    q.smallestP0 = static_cast<uint8_t>(100 + random() % 150);
    FilterResources::tables()[{104, 1}] = q.bytes();
    // The parameter is not the table number.
    FilterBench bench(0x3001, 9, 1, 25, 4, 8, CMYK, 8, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    bench.next.bpp = 4;
    HB_JobContext job = MakeFilterJob(600, 600);
    std::vector<LineModel> lines;
    const int32_t height = 1 + round * 4;
    for (int32_t y = 0; y < height; ++y) {
      if (y == 2) {
        lines.push_back(Solid(25, 4, {0, 0, 0, 0}));
        continue;
      }
      LineModel m = RandomLine(random, 25, 4, 0.4, 5);
      // Samples quantised to 0, 80, 160 and 240.
      for (uint8_t& b : m.literal) b = static_cast<uint8_t>((b % 4) * 80);
      for (ModelSpan& s : m.spans)
        for (uint8_t& b : s.color) b = static_cast<uint8_t>((b % 4) * 80);
      lines.push_back(m);
    }
    const PageRun run = RunPage(bench.filter, bench.pool, 0, &job, CMYK, 25, lines);
    ASSERT_EQ(run.end, 0);
    ExpectPage(bench.next, TrapModel(lines, q));
    EXPECT_TRUE(bench.poolWhole());
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, TrappingRandom, ::testing::Values(0u, 2u, 4u, 6u));

TEST(TrappingPass, FirstDescriptorPagesPassUnchanged) {
  FilterResources::tables().erase({104, 1});  // not even read
  FilterBench bench(0x3001, 1, 1, 20, 4, 8, CMYK, 8, CMYK);
  ASSERT_NE(bench.filter, nullptr);
  bench.next.bpp = 4;
  HB_JobContext job = MakeFilterJob(600, 600);
  std::mt19937 random(1);
  std::vector<LineModel> lines;
  for (int32_t y = 0; y < 4; ++y) lines.push_back(RandomLine(random, 20, 4, 0.5, 5));
  // Descriptor 1, which the checks below expect to leave pixels and span flags unchanged.
  const PageRun run = RunPage(bench.filter, bench.pool, 1, &job, CMYK, 20, lines);
  ASSERT_EQ(run.begin, 0);
  EXPECT_EQ(run.end, 0);
  ASSERT_EQ(bench.next.lines.size(), 4u);
  for (size_t y = 0; y < 4; ++y) {
    EXPECT_EQ(bench.next.lines[y].pixels, ModelPixels(lines[y]));
    ASSERT_EQ(bench.next.lines[y].spans.size(), lines[y].spans.size());
    for (size_t i = 0; i < lines[y].spans.size(); ++i)
      EXPECT_EQ(bench.next.lines[y].spans[i].flags, lines[y].spans[i].flags);
  }
  // Planar lines pass too.
  ASSERT_EQ(bench.filter->ops.SelectDescriptor(bench.filter, 1, &job), 0);
  ASSERT_EQ(bench.filter->ops.BeginPass(bench.filter, 20, 1, &CMYK), 0);
  EXPECT_EQ(bench.filter->ops.PutPlanarLine(bench.filter, ES_LinePool_GetPlanarLine(bench.pool, 1)),
            0);
  EXPECT_EQ(bench.next.planar.size(), 1u);
  EXPECT_EQ(bench.filter->ops.EndPass(bench.filter), 0);
  EXPECT_TRUE(bench.poolWhole());
}

TEST(TrappingPass, FixturesTheDelayAndTheWindowEdges) {
  TrapTable q;
  q.switches = 4;  // 5 x 5
  q.inkLimit = 300;
  FilterResources::tables()[{104, 1}] = q.bytes();
  HB_JobContext job = MakeFilterJob(600, 600);
  const std::vector<uint8_t> ring{0, 100, 100, 100};
  const std::vector<uint8_t> dark{200, 0, 0, 0};
  // Dark centre in a field of (0, 100, 100, 100): each raised to 100, then
  // (300 - 200) x 100 / 300 = 33.
  const LineModel field = Literal(4, {ring, ring, ring, ring, ring});
  const LineModel centre = Literal(4, {ring, ring, dark, ring, ring});
  {
    FilterBench bench(0x3001, 0, 1, 5, 4, 8, CMYK, 8, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    bench.next.bpp = 4;
    ES_Encoder* f = bench.filter;
    // Descriptor 0 selects the trapping path.
    ASSERT_EQ(f->ops.SelectDescriptor(f, 0, &job), 0);
    ASSERT_EQ(f->ops.BeginPass(f, 5, 5, &CMYK), 0);
    const LineModel page[5] = {field, field, centre, field, field};
    for (int32_t y = 0; y < 5; ++y) {
      ES_SpanLine* line = ES_LinePool_GetLine(bench.pool);
      LoadLine(page[y], line);
      ASSERT_EQ(f->ops.PutLine(f, line), 0);
      // Two lines held back.
      EXPECT_EQ(bench.next.lines.size(), static_cast<size_t>(std::max(0, y - 1))) << y;
    }
    ASSERT_EQ(f->ops.EndPass(f), 0);
    ASSERT_EQ(bench.next.lines.size(), 5u);
    const std::vector<uint8_t>& got = bench.next.lines[2].pixels;
    // Pixel 2 occupies bytes 8..11.
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 8, got.begin() + 12),
              (std::vector<uint8_t>{200, 33, 33, 33}));
    EXPECT_TRUE(bench.poolWhole());
  }
  {
    // Raised components with no pixel off the centre row and column at the
    // average threshold become 0; p0 at the limit takes the rest to 0.
    TrapTable t;
    t.inkLimit = 150;
    t.average = 255;
    FilterResources::tables()[{104, 1}] = t.bytes();
    FilterBench bench(0x3001, 0, 1, 3, 4, 8, CMYK, 8, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    bench.next.bpp = 4;
    const std::vector<uint8_t> white{0, 0, 0, 0};
    const std::vector<uint8_t> blue{0, 250, 0, 0};
    const std::vector<uint8_t> ink{210, 10, 0, 0};
    const LineModel row = Literal(4, {white, ink, blue});
    // Switches 0 give the 3 x 3 window, which needs only one line, so this page is trapped.
    PageRun run = RunPage(bench.filter, bench.pool, 0, &job, CMYK, 3, {row});
    ASSERT_EQ(run.end, 0);
    ASSERT_EQ(bench.next.lines.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(bench.next.lines[0].pixels.begin() + 4,
                                   bench.next.lines[0].pixels.begin() + 8),
              (std::vector<uint8_t>{210, 0, 0, 0}));
    // A one-line page with the 5 x 5 window goes out unprocessed.
    t.switches = 4;
    FilterResources::tables()[{104, 1}] = t.bytes();
    bench.next.lines.clear();
    run = RunPage(bench.filter, bench.pool, 0, &job, CMYK, 3, {row});
    ASSERT_EQ(run.end, 0);
    ASSERT_EQ(bench.next.lines.size(), 1u);
    EXPECT_EQ(bench.next.lines[0].pixels, ModelPixels(row));
    EXPECT_TRUE(bench.poolWhole());
  }
}

TEST(TrappingPass, RefusalsAndFailuresFreeTheRing) {
  TrapTable q;
  FilterResources::tables()[{104, 1}] = q.bytes();
  HB_JobContext job = MakeFilterJob(600, 600);
  FilterBench bench(0x3001, 0, 1, 16, 4, 8, GRAY, 8, {2, 3, 0, 0});
  ASSERT_NE(bench.filter, nullptr);
  ES_Encoder* f = bench.filter;
  // Second-descriptor pixels of three bytes cannot be trapped.
  const ES_PixelFormat three{2, 3, 0, 0};
  ASSERT_EQ(f->ops.SelectDescriptor(f, 0, &job), 0);
  EXPECT_EQ(f->ops.BeginPass(f, 16, 2, &three), -1);
  FilterBench four(0x3001, 0, 1, 16, 4, 8, CMYK, 8, CMYK);
  ASSERT_NE(four.filter, nullptr);
  f = four.filter;
  const int64_t before = four.out.bytesInUse();
  ASSERT_EQ(f->ops.SelectDescriptor(f, 0, &job), 0);
  ASSERT_EQ(f->ops.BeginPass(f, 16, 2, &CMYK), 0);
  // Ending a height-2 pass with no lines fails and frees the ring.
  EXPECT_EQ(f->ops.EndPass(f), -1);
  EXPECT_EQ(four.out.bytesInUse(), before);
  FilterResources::tables().erase({104, 1});
  // Once table 1 is erased, BeginPass fails without allocating.
  EXPECT_EQ(f->ops.BeginPass(f, 16, 2, &CMYK), -1);
  EXPECT_EQ(four.out.bytesInUse(), before);
}

}  // namespace
