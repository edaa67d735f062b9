// The sample host's resource library as the device filters read it: loaded by
// path as the job layer loads it, its trapping, edge-enhancement and
// digital-filter tables do on small pages of black-first inks (the second
// description) what the library's header says of them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/devices/FilterRig.h"

namespace {

const ES_PixelFormat kBlackFirstInks{4, 4, 0, 2};

class SampleResourceTables : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(PK_SAMPLE_RESOURCE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    job_ = MakeFilterJob(600, 600, 0x6200);
    job_.resourceGetBuffer =
        reinterpret_cast<HB_ResourceGetBuffer>(dlsym(library_, "RES_GetBuffer"));
    ASSERT_NE(job_.resourceGetBuffer, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }

  // The lines the filter hands on for a page of the same line repeated.
  std::vector<std::vector<uint8_t>> run(int32_t type, int32_t parameter, const LineModel& line,
                                        int32_t lines) {
    FilterBench bench(type, parameter, 1, line.width, 4, 8, kBlackFirstInks, 8, kBlackFirstInks);
    EXPECT_NE(bench.filter, nullptr);
    if (bench.filter == nullptr) return {};
    bench.next.bpp = 4;
    const PageRun page = RunPage(bench.filter, bench.pool, 0, &job_, kBlackFirstInks, line.width,
                                 std::vector<LineModel>(static_cast<size_t>(lines), line));
    EXPECT_EQ(page.begin, 0);
    EXPECT_EQ(page.end, 0);
    std::vector<std::vector<uint8_t>> out;
    for (const ReceivedLine& l : bench.next.lines) {
      EXPECT_EQ(l.fault, "");
      out.push_back(l.pixels);
    }
    EXPECT_TRUE(bench.poolWhole());
    return out;
  }

  void* library_ = nullptr;
  HB_JobContext job_{};
};

// A line of literal pixels, the span tagged with the tag class.
LineModel PixelLine(const std::vector<std::vector<uint8_t>>& pixels, uint32_t tag = 0) {
  LineModel m;
  m.width = static_cast<int32_t>(pixels.size());
  m.bytesPerPixel = 4;
  for (const auto& p : pixels) m.literal.insert(m.literal.end(), p.begin(), p.end());
  m.spans.push_back({0, m.width - 1, ES_SPAN_LITERAL | tag, {}});
  return m;
}

std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& line, int32_t x) {
  return {line.begin() + 4 * x, line.begin() + 4 * x + 4};
}

// A step of every ink from 100 to 200 between pixels 4 and 5: table 0 keeps
// it, 1 smooths it (120, 180), 2 sharpens it (88, 213); graphics take the
// table of the parameter's second byte, images that of its low byte.
TEST_F(SampleResourceTables, DigitalFilterTapsOnAStep) {
  struct Case {
    int32_t table;
    uint8_t low, high;  // pixels 4 and 5
  };
  for (const Case& c : {Case{0, 100, 200}, Case{1, 120, 180}, Case{2, 88, 213}}) {
    for (const bool image : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "table " << c.table << (image ? ", image" : ""));
      std::vector<std::vector<uint8_t>> pixels(10, std::vector<uint8_t>(4, 100));
      for (int32_t x = 5; x < 10; ++x) pixels[static_cast<size_t>(x)].assign(4, 200);
      const int32_t parameter = image ? c.table : c.table << 8;
      const auto out = run(0x3004, parameter, PixelLine(pixels, image ? ES_TAG_IMAGE : 0), 1);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(PixelAt(out[0], 3), std::vector<uint8_t>(4, 100));
      EXPECT_EQ(PixelAt(out[0], 4), std::vector<uint8_t>(4, c.low));
      EXPECT_EQ(PixelAt(out[0], 5), std::vector<uint8_t>(4, c.high));
      EXPECT_EQ(PixelAt(out[0], 6), std::vector<uint8_t>(4, 200));
    }
  }
}

// Three equal lines of six pixels: columns 0-2 one colour, 3-5 another (or a
// one-pixel line in column 3); what becomes of pixels 3 and 4 of the middle
// line (pixel 5 borders the blank beyond the line).
TEST_F(SampleResourceTables, EdgeEnhancementOfStepsAndLines) {
  const std::vector<uint8_t> none(4, 0);
  struct Case {
    const char* what;
    int32_t table;
    std::vector<uint8_t> left, right;
    bool thinLine;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> next;  // pixel 4, empty when as given
  };
  const std::vector<uint8_t> asGiven;
  const std::vector<Case> cases = {
      // An eighth (table 1) or a quarter (table 2) of the missing ink added.
      {"edge against paper", 1, none, {128, 0, 0, 0}, false, {143, 0, 0, 0}, asGiven},
      {"edge against paper", 2, none, {128, 0, 0, 0}, false, {159, 0, 0, 0}, asGiven},
      // Table 2 wants a sample below 32 in the window.
      {"edge against a tint", 1, {40, 0, 0, 0}, {128, 0, 0, 0}, false, {143, 0, 0, 0}, asGiven},
      {"edge against a tint", 2, {40, 0, 0, 0}, {128, 0, 0, 0}, false, {128, 0, 0, 0}, asGiven},
      // Table 1 finds lines; no gradient reaches 192 across a line.
      {"thin line", 1, none, {100, 0, 0, 0}, true, {119, 0, 0, 0}, asGiven},
      {"thin line", 2, none, {100, 0, 0, 0}, true, {100, 0, 0, 0}, asGiven},
      // Samples below 64 are kept.
      {"light edge", 1, none, {63, 0, 0, 0}, false, {63, 0, 0, 0}, asGiven},
      // 206 each is 824 of ink: the colour inks share the 720 - 206 left; the
      // later pixels of the span keep to the limit too.
      {"ink limit",
       1,
       none,
       {200, 200, 200, 200},
       false,
       {206, 171, 171, 171},
       {200, 173, 173, 173}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ", table " << c.table);
    std::vector<std::vector<uint8_t>> pixels(6, c.left);
    for (int32_t x = 3; x < 6; ++x)
      pixels[static_cast<size_t>(x)] = c.thinLine && x > 3 ? c.left : c.right;
    const auto out = run(0x3002, c.table, PixelLine(pixels), 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(PixelAt(out[1], 3), c.expected);
    const std::vector<uint8_t> flat = c.thinLine ? c.left : c.right;
    EXPECT_EQ(PixelAt(out[1], 4), c.next.empty() ? flat : c.next);
  }
}

// Three equal lines: pixel 0 paper or not, pixel 1 black, pixels 2-4 a colour;
// what becomes of the black pixel of the middle line.
TEST_F(SampleResourceTables, TrappingTakesUpTheColourBesideBlackOnPaper) {
  struct Case {
    const char* what;
    std::vector<uint8_t> left, black, colour, expected;
  };
  const std::vector<Case> cases = {
      {"cyan", {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 128}, {255, 0, 0, 128}},
      // 255 + 3 x 200 passes 720: each ink (720 - 255) x 200 / 600.
      {"ink limit", {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 200, 200, 200}, {255, 155, 155, 155}},
      {"no paper near", {40, 0, 0, 0}, {255, 0, 0, 0}, {40, 0, 0, 128}, {255, 0, 0, 0}},
      {"black too light", {0, 0, 0, 0}, {199, 0, 0, 0}, {0, 0, 0, 128}, {199, 0, 0, 0}},
      {"own ink above 32", {0, 0, 0, 0}, {255, 0, 0, 33}, {0, 0, 0, 128}, {255, 0, 0, 33}},
      {"colour below 64", {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 63}, {255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LineModel line = PixelLine({c.left, c.black, c.colour, c.colour, c.colour});
    const auto out = run(0x3001, 0, line, 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(PixelAt(out[1], 1), c.expected);
    EXPECT_EQ(PixelAt(out[1], 3), c.colour);
  }
}

}  // namespace
