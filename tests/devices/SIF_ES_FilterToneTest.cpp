// The tone curve and the digital filter against per-pixel models: the gain
// rule (half up in single precision, 255 at most), the 7-tap filter with one
// set for image pixels and one for the rest, first and last three pixels kept,
// every output span literal; the work line given back on every end of a pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "devices/src/SIF_ES_FilterDigitalFilter.h"
#include "tests/devices/FilterRig.h"

namespace {

// Drives the tone pass (0x3003) and the digital filter pass (0x3004) through a FilterBench and
// compares what its recording next stage receives with models computed here. Gain and DigitalModel
// turn ModelPixels of each input line into expected samples. DigitalTable serialises tap sets into
// the byte tables that each test stores in FilterResources::tables() under key 106 before building
// the bench. The failure tests call SelectDescriptor, BeginPass and EndPass directly and compare
// out.bytesInUse() before and after.
const ES_PixelFormat GRAY{0, 1, 0, 0};
const ES_PixelFormat CMYK{4, 4, 0, 1};

// Expected tone output: the percent becomes a float gain, the product gets 0.5 added and is
// truncated, then capped at 255. For 255 at 50 percent, 127.5 + 0.5 = 128.0 gives 128; at 150
// percent, 383.0 is capped to 255; both are checked at the end of SamplesScaleByTheGain.
uint8_t Gain(uint8_t v, int32_t percent) {
  const float g = static_cast<float>(percent) / 100.0f;
  const float r = static_cast<float>(v) * g + 0.5f;
  // Capping in float before the cast keeps results above 255 from wrapping in the conversion to
  // uint8_t.
  return static_cast<uint8_t>(std::min(255.0f, std::trunc(r)));
}

TEST(TrcPass, SamplesScaleByTheGain) {
  std::mt19937 random(2);
  for (const int32_t percent : {50, 100, 73, 150}) {
    SCOPED_TRACE(percent);
    FilterBench bench(0x3003, percent, 1, 90, 4, 8, GRAY, 8, CMYK);
    ASSERT_NE(bench.filter, nullptr);
    bench.next.bpp = 4;
    HB_JobContext job = MakeFilterJob(600, 600);
    std::vector<LineModel> lines;
    for (int32_t y = 0; y < 4; ++y) lines.push_back(RandomLine(random, 90, 4, 0.4, 12));
    lines[0].spans[0].color[0] = 255;
    const PageRun run = RunPage(bench.filter, bench.pool, 0, &job, CMYK, 90, lines);
    ASSERT_EQ(run.begin, 0);
    EXPECT_EQ(run.end, 0);
    ASSERT_EQ(bench.next.lines.size(), lines.size());
    for (size_t y = 0; y < lines.size(); ++y) {
      ASSERT_EQ(bench.next.lines[y].fault, "");
      std::vector<uint8_t> expected = ModelPixels(lines[y]);
      // The same gain applies to every component of every pixel, literal or not.
      for (uint8_t& b : expected) b = Gain(b, percent);
      EXPECT_EQ(bench.next.lines[y].pixels, expected) << y;
      // The geometry is the input's.
      ASSERT_EQ(bench.next.lines[y].spans.size(), lines[y].spans.size());
      // Flags are compared span by span: the tone pass keeps each input span's flags, where the
      // digital filter marks its spans literal.
      for (size_t i = 0; i < lines[y].spans.size(); ++i)
        EXPECT_EQ(bench.next.lines[y].spans[i].flags, lines[y].spans[i].flags);
    }
    if (percent == 50) {
      EXPECT_EQ(bench.next.lines[0].pixels[0], 128);
    }
    if (percent == 150) {
      EXPECT_EQ(bench.next.lines[0].pixels[0], 255);
    }
    EXPECT_TRUE(bench.poolWhole());
  }
}

// With the next stage handing out no lines, the single PutLine returns -1, the pass ends with -1,
// the next stage's end is never reached, and the pool is still whole.
TEST(TrcPass, NoOutputLineFailsAndShortPassesFail) {
  FilterBench bench(0x3003, 50, 1, 20, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(bench.filter, nullptr);
  HB_JobContext job = MakeFilterJob(600, 600);
  std::mt19937 random(4);
  bench.next.giveLines = false;
  const PageRun run =
      RunPage(bench.filter, bench.pool, 1, &job, GRAY, 20, {RandomLine(random, 20, 1)});
  EXPECT_EQ(run.puts, (std::vector<int64_t>{-1}));
  EXPECT_EQ(run.end, -1);
  EXPECT_EQ(bench.next.ends, 0);
  EXPECT_TRUE(bench.poolWhole());
}

// Digital filter table: four taps per component.
std::vector<uint8_t> DigitalTable(const int16_t taps[4][4]) {
  // 36 bytes: a 4-byte head left at zero, then 8 bytes per component holding its four taps as
  // little-endian 16-bit values; tap 4096 of component 0, for example, lands in bytes 4 and 5 as
  // 0x00 and 0x10.
  std::vector<uint8_t> t(4 + 8 * 4, 0);
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t k = 0; k < 4; ++k) {
      // Casting through uint16_t keeps the two's complement bits, so negative taps such as -800
      // are stored as written.
      const uint16_t v = static_cast<uint16_t>(taps[c][k]);
      t[static_cast<size_t>(4 + 8 * c + 2 * k)] = static_cast<uint8_t>(v);
      t[static_cast<size_t>(5 + 8 * c + 2 * k)] = static_cast<uint8_t>(v >> 8);
    }
  return t;
}

// For each component, filters pixels 3 to width - 4 with a symmetric 7-tap sum: w[0] on the centre
// and w[k] on the pair k pixels away, using set 1 where the pixel's tag is 2 and set 0 elsewhere.
// Sums below 0 give 0; others are divided by 4096, rounded half up and capped at 255. The first
// and last three pixels keep their samples, and every sum reads the unfiltered copy in, so results
// never feed later pixels.
std::vector<uint8_t> DigitalModel(const LineModel& m, const int16_t sets[2][4][4]) {
  const int32_t bpp = m.bytesPerPixel;
  const std::vector<uint8_t> in = ModelPixels(m);
  std::vector<uint8_t> out = in;
  for (int32_t c = 0; c < bpp; ++c)
    for (int32_t x = 3; x <= m.width - 4; ++x) {
      const int32_t s = m.tagAt(x) == 2 ? 1 : 0;
      auto v = [&](int32_t k) {
        return static_cast<int64_t>(in[static_cast<size_t>(k * bpp + c)]);
      };
      const int16_t* w = sets[s][c];
      const int64_t d = v(x) * w[0] + (v(x - 1) + v(x + 1)) * w[1] + (v(x - 2) + v(x + 2)) * w[2] +
                        (v(x - 3) + v(x + 3)) * w[3];
      int64_t r = d < 0 ? 0 : std::llround(std::floor(static_cast<double>(d) / 4096.0 + 0.5));
      out[static_cast<size_t>(x * bpp + c)] = static_cast<uint8_t>(std::min<int64_t>(255, r));
    }
  return out;
}

TEST(DigitalFilterPass, FixturesOfThePart) {
  const int16_t identity[4][4] = {
      {4096, 0, 0, 0}, {4096, 0, 0, 0}, {4096, 0, 0, 0}, {4096, 0, 0, 0}};
  const int16_t soft[4][4] = {
      {2048, 1024, 0, 0}, {2048, 1024, 0, 0}, {2048, 1024, 0, 0}, {2048, 1024, 0, 0}};
  FilterResources::tables()[{106, 1}] = DigitalTable(identity);
  FilterResources::tables()[{106, 2}] = DigitalTable(soft);
  // Set 0 from table 2 (parameter >> 8), set 1 from table 1 (low byte).
  FilterBench bench(0x3004, 0x0201, 1, 16, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(bench.filter, nullptr);
  HB_JobContext job = MakeFilterJob(600, 600);
  LineModel line;
  line.width = 10;
  line.bytesPerPixel = 1;
  line.literal.assign(10, 0);
  line.spans.push_back({0, 2, 0, {0}});
  line.spans.push_back({3, 3, 1, {255}});
  line.spans.push_back({4, 9, 0, {0}});
  LineModel image = line;
  // Flag 2 on every span makes every pixel take set 1, the identity taps of table 1.
  for (ModelSpan& s : image.spans) s.flags = 2;
  LineModel narrow;
  narrow.width = 6;
  narrow.bytesPerPixel = 1;
  narrow.literal.assign(6, 0);
  narrow.spans.push_back({0, 5, 0, {200}});
  PageRun run = RunPage(bench.filter, bench.pool, 1, &job, GRAY, 10, {line, image});
  ASSERT_EQ(run.end, 0);
  ASSERT_EQ(bench.next.lines.size(), 2u);
  // The 255 pixel rounds 127.5 up; its right neighbour 63.75 to 64; its left
  // one is among the first three pixels, which keep their samples.
  EXPECT_EQ(bench.next.lines[0].pixels, (std::vector<uint8_t>{0, 0, 0, 128, 64, 0, 0, 0, 0, 0}));
  // Image pixels take the identity set.
  EXPECT_EQ(bench.next.lines[1].pixels, ModelPixels(image));
  for (const ReceivedLine& l : bench.next.lines) {
    EXPECT_EQ(l.pixelData, ES_PIXELS_ALL);
    for (const ES_Span& s : l.spans) EXPECT_NE(s.flags & ES_SPAN_LITERAL, 0u);
  }
  // The span's own flag bit 1 survives next to ES_SPAN_LITERAL.
  EXPECT_EQ(bench.next.lines[0].spans[1].flags, ES_SPAN_LITERAL | 1u);
  bench.next.lines.clear();
  // Width 6 has no pixel between 3 and width - 4, so every sample passes through, yet the span
  // still comes out literal.
  run = RunPage(bench.filter, bench.pool, 1, &job, GRAY, 6, {narrow});
  ASSERT_EQ(bench.next.lines.size(), 1u);
  EXPECT_EQ(bench.next.lines[0].pixels, ModelPixels(narrow));
  EXPECT_EQ(bench.next.lines[0].spans[0].flags, ES_SPAN_LITERAL);
  EXPECT_TRUE(bench.poolWhole());
}

// Random taps lie in -800..3199, so sums can go below 0 or above 255 and exercise both clamps of
// DigitalModel.
TEST(DigitalFilterPass, RandomLinesFollowTheModel) {
  std::mt19937 random(9);
  int16_t sets[2][4][4];
  for (auto& set : sets)
    for (auto& component : set)
      for (int16_t& tap : component)
        tap = static_cast<int16_t>(static_cast<int32_t>(random() % 4000) - 800);
  FilterResources::tables()[{106, 3}] = DigitalTable(sets[0]);
  FilterResources::tables()[{106, -2}] = DigitalTable(sets[1]);
  // The low byte is a signed table number: 0xFE is -2.
  FilterBench bench(0x3004, 0x03FE, 1, 64, 4, 8, GRAY, 8, CMYK);
  ASSERT_NE(bench.filter, nullptr);
  bench.next.bpp = 4;
  HB_JobContext job = MakeFilterJob(600, 600);
  std::vector<LineModel> lines;
  for (int32_t y = 0; y < 6; ++y) lines.push_back(RandomLine(random, 64, 4, 0.5, 8));
  const PageRun run = RunPage(bench.filter, bench.pool, 0, &job, CMYK, 64, lines);
  ASSERT_EQ(run.end, 0);
  ASSERT_EQ(bench.next.lines.size(), lines.size());
  for (size_t y = 0; y < lines.size(); ++y) {
    ASSERT_EQ(bench.next.lines[y].fault, "");
    EXPECT_EQ(bench.next.lines[y].pixels, DigitalModel(lines[y], sets)) << y;
  }
  EXPECT_TRUE(bench.poolWhole());
}

TEST(DigitalFilterPass, TheWorkLineGoesBackOnEveryEnd) {
  const int16_t identity[4][4] = {
      {4096, 0, 0, 0}, {4096, 0, 0, 0}, {4096, 0, 0, 0}, {4096, 0, 0, 0}};
  FilterResources::tables()[{106, 5}] = DigitalTable(identity);
  FilterResources::tables().erase({106, 6});
  FilterBench bench(0x3004, 0x0505, 1, 64, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(bench.filter, nullptr);
  ES_Encoder* f = bench.filter;
  HB_JobContext job = MakeFilterJob(600, 600);
  // Baseline taken before any pass; every failed or finished pass below must bring bytesInUse back
  // to it.
  const int64_t before = bench.out.bytesInUse();
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, &job), 0);
  // A short pass.
  ASSERT_EQ(f->ops.BeginPass(f, 64, 3, &GRAY), 0);
  EXPECT_GT(bench.out.bytesInUse(), before);
  // Ending a pass of height 3 with no lines put returns -1 and still frees the work line.
  EXPECT_EQ(f->ops.EndPass(f), -1);
  EXPECT_EQ(bench.out.bytesInUse(), before);
  // The next stage's failure.
  bench.next.beginResult = 7;
  // BeginPass returns the next stage's result and keeps nothing allocated.
  EXPECT_EQ(f->ops.BeginPass(f, 64, 3, &GRAY), 7);
  EXPECT_EQ(bench.out.bytesInUse(), before);
  bench.next.beginResult = 0;
  // A missing table.
  FilterBench missing(0x3004, 0x0506, 1, 64, 1, 8, GRAY, 8, GRAY);
  ASSERT_NE(missing.filter, nullptr);
  ASSERT_EQ(missing.filter->ops.SelectDescriptor(missing.filter, 1, &job), 0);
  const int64_t start = missing.out.bytesInUse();
  // Table 6 was erased above, so BeginPass fails and leaves bytesInUse at its starting value.
  EXPECT_EQ(missing.filter->ops.BeginPass(missing.filter, 64, 3, &GRAY), -1);
  EXPECT_EQ(missing.out.bytesInUse(), start);
  // A pass begun twice: the first work line is not lost.
  ASSERT_EQ(f->ops.BeginPass(f, 64, 0, &GRAY), 0);
  ASSERT_EQ(f->ops.BeginPass(f, 64, 0, &GRAY), 0);
  // One EndPass after the repeated BeginPass brings the bench back to the baseline.
  EXPECT_EQ(f->ops.EndPass(f), 0);
  EXPECT_EQ(bench.out.bytesInUse(), before);
}

}  // namespace
