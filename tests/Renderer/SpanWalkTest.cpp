#include <gtest/gtest.h>

#include <random>
#include <string>

#include "RenderHarness.h"

namespace {

struct Scenario {
  const char* name;
  int32_t outputKind;
  ES_PixelFormat format;
  bool colour;  // the walk converts colours
  int32_t offsets[4];
  bool raster;   // images and patterns
  bool base;     // replayed base page
  bool flagged;  // some lines painted as pixels
};

const Scenario kScenarios[] = {
    {"rgb identity", 0, {2, 4, 2, 1}, false, {0, 1, 2, 3}, true, false, false},
    {"rgb identity, base page", 0, {2, 4, 2, 1}, false, {0, 1, 2, 3}, true, true, false},
    {"rgb identity, painted lines", 0, {2, 4, 2, 1}, false, {0, 1, 2, 3}, true, false, true},
    {"rgb identity, base page, painted lines",
     0,
     {2, 4, 2, 1},
     false,
     {0, 1, 2, 3},
     true,
     true,
     true},
    {"rgb reversed", 0, {2, 4, 1, 0}, false, {3, 2, 1, 0}, true, false, true},
    {"rgb reversed, base page", 0, {2, 4, 1, 0}, false, {3, 2, 1, 0}, true, true, true},
    {"rgb converted", 0, {3, 4, 2, 1}, true, {0, 1, 2, 3}, true, true, true},
    {"rgb converted, placed", 0, {4, 4, 0, 3}, true, {0, 3, 2, 1}, true, false, false},
    {"rgb converted, placed, base page", 0, {4, 4, 0, 3}, true, {0, 3, 2, 1}, true, true, false},
    {"gray bytes", 0, {0, 1, 0, 0}, true, {0, 1, 2, 3}, true, false, true},
    {"ink", 2, {4, 4, 0, 0}, false, {3, 2, 1, 0}, true, false, true},
    {"ink, base page", 2, {4, 4, 0, 0}, false, {3, 2, 1, 0}, true, true, true},
};

class SpanWalk : public ::testing::TestWithParam<Scenario> {};

TEST_P(SpanWalk, MatchesTheReferenceRenderer) {
  const Scenario& sc = GetParam();
  std::mt19937 random(1234);
  for (int round = 0; round < 40; ++round) {
    int32_t width = round % 4 == 0 ? 1 + static_cast<int32_t>(random() % 20)
                                   : 60 + static_cast<int32_t>(random() % 200);
    int32_t height = 1 + static_cast<int32_t>(random() % 90);
    TestPage page(width, height, sc.outputKind);
    page.AddRandom(random, 1 + static_cast<int>(random() % 120), sc.raster);
    if (sc.base) page.AddRandomBase(random);
    if (sc.flagged) {
      page.lineFlags.assign(static_cast<size_t>(height), 0);
      for (uint8_t& f : page.lineFlags) f = random() % 5 == 0 ? PM_LINE_PATTERN : 0;
    }
    RenderSetup setup;
    setup.format = sc.format;
    setup.colour = sc.colour;
    std::copy(sc.offsets, sc.offsets + 4, setup.offsets);
    std::vector<ExpandedLine> want = ReferenceRender(page, setup);

    RendererRig rig(300, 100);
    ASSERT_NE(rig.renderer, nullptr);
    rig.ReplayBase(page);
    ASSERT_EQ(rig.Render(page.Build(), sc.format), 0) << sc.name << " round " << round;
    ASSERT_EQ(rig.distributor.lines.size(), static_cast<size_t>(height));
    EXPECT_EQ(rig.distributor.linesOut(), 0);
    EXPECT_EQ(rig.distributor.count("begin"), 1);
    EXPECT_EQ(rig.distributor.count("end"), 1);
    for (int32_t y = 0; y < height; ++y) {
      std::string problem;
      ExpandedLine got = ExpandPut(rig.distributor.lines[static_cast<size_t>(y)], width,
                                   sc.format.bytesPerPixel, &problem);
      ASSERT_EQ(problem, "") << sc.name << " round " << round << " line " << y;
      ASSERT_EQ(got.classes, want[static_cast<size_t>(y)].classes)
          << sc.name << " round " << round << " line " << y;
      ASSERT_EQ(got.bytes, want[static_cast<size_t>(y)].bytes)
          << sc.name << " round " << round << " line " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SpanWalk, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
