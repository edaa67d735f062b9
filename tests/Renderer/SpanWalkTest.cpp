/*
 * Renders random pages through the renderer under each scenario's pixel format and compares every
 * output line, pixel by pixel, with the reference renderer's lines for the same page. A scenario
 * picks the output kind, the format, whether the walk converts colours, the channel offsets, and
 * whether raster sources, a replayed base page or pixel-painted lines are included. The expected
 * lines are computed from the page before the rig renders it, and the base page is replayed into
 * the rig before rendering. The unparameterised test then checks positions left of the page edge
 * against both the reference and hand-worked runs.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "RenderHarness.h"
#include "support/TestDirectory.h"

namespace {

struct Scenario {
  const char* name;
  int32_t outputKind;
  ES_PixelFormat format;
  bool colour;  // the walk converts colours
  // Channel offsets handed to the reference setup alongside the format; the renderer itself
  // receives only the format.
  int32_t offsets[4];
  bool raster;   // images and patterns
  bool base;     // replayed base page
  bool flagged;  // some lines painted as pixels
};

const Scenario kScenarios[] = {
    {"rgb identity", 0, {2, 4, 2, 0}, false, {0, 1, 2, 3}, true, false, false},
    {"rgb identity, base page", 0, {2, 4, 2, 0}, false, {0, 1, 2, 3}, true, true, false},
    {"rgb identity, painted lines", 0, {2, 4, 2, 0}, false, {0, 1, 2, 3}, true, false, true},
    {"rgb identity, base page, painted lines",
     0,
     {2, 4, 2, 0},
     false,
     {0, 1, 2, 3},
     true,
     true,
     true},
    {"rgb reversed", 0, {2, 4, 1, 1}, false, {3, 2, 1, 0}, true, false, true},
    {"rgb reversed, base page", 0, {2, 4, 1, 1}, false, {3, 2, 1, 0}, true, true, true},
    {"rgb converted", 0, {3, 4, 2, 0}, true, {0, 1, 2, 3}, true, true, true},
    {"rgb converted, placed", 0, {4, 4, 0, 3}, true, {0, 3, 2, 1}, true, false, false},
    {"rgb converted, placed, base page", 0, {4, 4, 0, 3}, true, {0, 3, 2, 1}, true, true, false},
    {"gray bytes", 0, {0, 1, 0, 0}, true, {0, 1, 2, 3}, true, false, true},
    {"ink", 2, {4, 4, 0, 0}, false, {3, 2, 1, 0}, true, false, true},
    {"ink, base page", 2, {4, 4, 0, 0}, false, {3, 2, 1, 0}, true, true, true},
};

class SpanWalk : public ::testing::TestWithParam<Scenario> {};

// The seed is fixed, so every scenario renders the same forty-round sequence of pages and a
// failing round can be reproduced.
TEST_P(SpanWalk, MatchesTheReferenceRenderer) {
  const Scenario& sc = GetParam();
  std::mt19937 random(1234);
  for (int round = 0; round < 40; ++round) {
    // Every fourth round uses a narrow page of 1 to 20 pixels to exercise lines shorter than most
    // objects.
    int32_t width = round % 4 == 0 ? 1 + static_cast<int32_t>(random() % 20)
                                   : 60 + static_cast<int32_t>(random() % 200);
    int32_t height = 1 + static_cast<int32_t>(random() % 90);
    TestPage page(width, height, sc.outputKind);
    page.AddRandom(random, 1 + static_cast<int>(random() % 120), sc.raster);
    if (sc.base) page.AddRandomBase(random);
    // About one line in five is flagged, and the output of flagged lines is still compared with
    // the reference.
    if (sc.flagged) {
      page.lineFlags.assign(static_cast<size_t>(height), 0);
      for (uint8_t& f : page.lineFlags) f = random() % 5 == 0 ? PM_LINE_PATTERN : 0;
    }
    RenderSetup setup;
    setup.format = sc.format;
    setup.colour = sc.colour;
    std::copy(sc.offsets, sc.offsets + 4, setup.offsets);
    // The reference is computed from the TestPage before Build so both renderers see the same
    // objects.
    std::vector<ExpandedLine> want = ReferenceRender(page, setup);

    RendererRig rig(300, 100);
    ASSERT_NE(rig.renderer, nullptr);
    // The base page is replayed before Render; if the scenario adds no base, the page's base is
    // whatever AddRandomBase would otherwise have filled.
    rig.ReplayBase(page);
    ASSERT_EQ(rig.Render(page.Build(), sc.format), 0) << sc.name << " round " << round;
    ASSERT_EQ(rig.distributor.lines.size(), static_cast<size_t>(height));
    // A clean render reports zero from linesOut and exactly one begin and one end call to the
    // distributor.
    EXPECT_EQ(rig.distributor.linesOut(), 0);
    EXPECT_EQ(rig.distributor.count("begin"), 1);
    EXPECT_EQ(rig.distributor.count("end"), 1);
    for (int32_t y = 0; y < height; ++y) {
      std::string problem;
      // Each put line is widened to per-pixel classes and bytes, and any inconsistency in its
      // spans is returned in problem rather than compared.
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
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace

// Positions that step or start just left of the page are read as negative and
// clipped at x = 0, never taken as 65535: against the reference renderer and
// against the runs worked out by hand.
TEST(SpanWalkPositions, LeftOfThePageIsClippedNotWrapped) {
  struct Case {
    const char* name;
    TestObject object;
    std::vector<std::pair<int32_t, int32_t>> want;  // painted run per line, {-1, -1} none
  };
  // x and dx are 16.16 fixed point, so -0x18000 steps the edge left by 1.5 pixels per line.
  auto edge = [](int32_t x, int32_t dx, int32_t lines) {
    TestObject o;
    o.kind = PM_DLOBJ_EDGE;
    o.x = x;
    o.dx = dx;
    o.lineCount = lines;
    return o;
  };
  auto trapezoid = [](uint32_t kind, int32_t l, int32_t r, int32_t lines) {
    TestObject o;
    o.kind = kind;
    o.l = l;
    o.r = r;
    o.lineCount = lines;
    return o;
  };
  // The floor and round trapezoids from -1 to 5 differ only at the right end: floor paints through
  // x = 5, round stops at 4; -0x8000 is -0.5 in 16.16.
  const Case cases[] = {
      // x = 2, 0.5, -1, -2.5: each line runs from the smaller to the larger
      // of its two ends.
      {"edge stepping left past 0", edge(2 << 16, -0x18000, 3), {{0, 2}, {0, 0}, {-1, -1}}},
      {"floor trapezoid from -1",
       trapezoid(PM_DLOBJ_TRAPEZOID_FLOOR, -1 << 16, 5 << 16, 2),
       {{0, 5}, {0, 5}}},
      {"floor trapezoid from -0.5",
       trapezoid(PM_DLOBJ_TRAPEZOID_FLOOR, -0x8000, 3 << 16, 1),
       {{0, 3}}},
      {"round trapezoid from -1", trapezoid(PM_DLOBJ_TRAPEZOID, -1 << 16, 5 << 16, 1), {{0, 4}}},
  };
  for (const Case& c : cases) {
    TestPage page(20, static_cast<int32_t>(c.want.size()), 0);
    page.attributes.push_back(TestAttribute{});
    page.attributes[0].colour[0] = 9;
    page.objects.push_back(c.object);
    RenderSetup setup;
    setup.format = {2, 4, 2, 0};
    std::vector<ExpandedLine> want = ReferenceRender(page, setup);
    RendererRig rig(64, 16);
    ASSERT_EQ(rig.Render(page.Build(), setup.format), 0) << c.name;
    for (size_t y = 0; y < c.want.size(); ++y) {
      std::string problem;
      ExpandedLine got = ExpandPut(rig.distributor.lines[y], 20, 4, &problem);
      ASSERT_EQ(problem, "") << c.name;
      EXPECT_EQ(got.classes, want[y].classes) << c.name << " line " << y;
      EXPECT_EQ(got.bytes, want[y].bytes) << c.name << " line " << y;
      // Class 0 marks pixels of the object and class 3 the unpainted white, so a wrapped position
      // near 65535 would show up here as a missing or misplaced run.
      for (int32_t x = 0; x < 20; ++x) {
        bool painted = x >= c.want[y].first && x <= c.want[y].second;
        EXPECT_EQ(got.classes[static_cast<size_t>(x)], painted ? 0 : 3)
            << c.name << " line " << y << " x " << x;
      }
    }
  }
}
