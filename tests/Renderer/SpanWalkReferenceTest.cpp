// The span walk line by line against the plain reference (support/
// ReferenceSpanWalk: the list read by the test reader of the format, the
// objects in active-list order into the list-walk merger): on random pages of
// every object kind, images and patterns, in each colour set-up, with lines
// painted as pixels between span lines, and on pages of raster-operation
// objects (whose span lines keep the display list's colours until the end of
// the line: compared by position and flags).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "RenderHarness.h"
#include "support/ReferenceSpanWalk.h"
#include "support/TestDirectory.h"

namespace {

struct Scenario {
  const char* name;
  int32_t outputKind;
  ES_PixelFormat format;
  bool flagged;  // some lines painted as pixels
  bool rop;      // the page holds raster-operation objects
};

const Scenario kScenarios[] = {
    {"rgb identity", 0, {2, 4, 2, 0}, false, false},
    {"rgb identity, painted lines", 0, {2, 4, 2, 0}, true, false},
    {"rgb converted", 0, {3, 4, 2, 0}, false, false},
    {"rgb converted, placed, painted lines", 0, {4, 4, 0, 3}, true, false},
    {"gray bytes", 0, {0, 1, 0, 0}, false, false},
    {"ink", 2, {4, 4, 0, 0}, true, false},
    {"raster operations", 0, {2, 4, 2, 0}, true, true},
};

class SpanWalkReference : public ::testing::TestWithParam<Scenario> {};

TEST_P(SpanWalkReference, EveryLineMatchesTheListWalkMerger) {
  const Scenario& sc = GetParam();
  std::mt19937 random(4321);
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    const int32_t width = round % 5 == 0 ? 1 + static_cast<int32_t>(random() % 30)
                                         : 40 + static_cast<int32_t>(random() % 300);
    const int32_t height = 1 + static_cast<int32_t>(random() % 120);
    TestPage page(width, height, sc.outputKind);
    // The raster-operation walk runs with the engine's own neighbours, which
    // read stored images back: that page has solid objects only.
    page.AddRandom(random, 1 + static_cast<int>(random() % 200), !sc.rop);
    if (sc.flagged) {
      page.lineFlags.assign(static_cast<size_t>(height), 0);
      for (uint8_t& f : page.lineFlags) f = random() % 6 == 0 ? PM_LINE_PATTERN : 0;
    }
    page.ropFlag = sc.rop ? 1 : 0;
    PM_PageDescriptor* d = page.Build();
    ReferenceSpanWalk reference;
    std::string error;
    ASSERT_TRUE(reference.Read(d, page.MemoryBytes(), &error, true)) << sc.name << ": " << error;

    RendererRig rig(400, 130, sc.rop);
    ASSERT_NE(rig.renderer, nullptr);
    ASSERT_EQ(rig.Render(d, sc.format), 0) << sc.name << " round " << round;
    ASSERT_EQ(rig.distributor.lines.size(), static_cast<size_t>(height));
    const RND_DLRenderer* s = rig.state();
    const uint32_t white = sc.rop ? s->whiteT0.value.word : s->whiteT1.value.word;
    for (int32_t y = 0; y < height; ++y) {
      if (reference.LineFlags(y) != 0) continue;  // painted as pixels
      const RNDT_PutLine& put = rig.distributor.lines[static_cast<size_t>(y)];
      std::vector<ES_Span> got;
      for (const RNDT_PutSpan& span : put.spans) {
        ES_Span g{};
        g.flags = span.flags;
        g.x0 = static_cast<int16_t>(span.x0);
        g.x1 = static_cast<int16_t>(span.x1);
        g.value.word = span.word;
        got.push_back(g);
      }
      const std::vector<ES_Span> want = reference.Line(y, d->base, white);
      ASSERT_EQ(CompareSpanLines(want, got.data(), static_cast<int32_t>(got.size()), !sc.rop), "")
          << sc.name << " round " << round << " line " << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000) << sc.name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SpanWalkReference, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return CaseName(info.param.name); });

}  // namespace
