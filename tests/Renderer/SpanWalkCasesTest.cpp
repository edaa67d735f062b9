#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>
#include <vector>

#include "MessageLog.h"
#include "RenderHarness.h"
#include "Renderer/src/RND_SpanMerger.h"

namespace {

using Errors = std::vector<int>;
using Span = std::tuple<int, int, uint32_t>;  // x0, x1, flags

const ES_PixelFormat kFormat{2, 4, 2, 0};  // identity layout, no conversion

std::vector<Span> spansOf(const RNDT_PutLine& line) {
  std::vector<Span> spans;
  for (const RNDT_PutSpan& s : line.spans) spans.push_back({s.x0, s.x1, s.flags});
  return spans;
}

// Runs painted with colour 1, class 0, from a page of one run-list object.
std::vector<std::vector<Span>> renderRunList(const TestObject& object, int32_t height,
                                             int32_t width = 40) {
  RendererRig rig(64, 64);
  TestPage page(width, height, 0);
  page.attributes.push_back(TestAttribute{});
  page.attributes[0].colour[0] = 1;
  page.objects.push_back(object);
  EXPECT_EQ(rig.Render(page.Build(), kFormat), 0);
  std::vector<std::vector<Span>> lines;
  for (const RNDT_PutLine& line : rig.distributor.lines) {
    std::vector<Span> painted;
    for (const Span& s : spansOf(line))
      if (std::get<2>(s) == 0) painted.push_back(s);
    lines.push_back(painted);
  }
  return lines;
}

TEST(SpanWalkCases, EmptyPageGivesOneWhiteSpanPerLine) {
  RendererRig rig(64, 16);
  TestPage page(30, 4, 0);
  ASSERT_EQ(rig.Render(page.Build(), kFormat), 0);
  ASSERT_EQ(rig.distributor.lines.size(), 4u);
  for (const RNDT_PutLine& line : rig.distributor.lines) {
    ASSERT_EQ(line.spans.size(), 1u);
    EXPECT_EQ(spansOf(line)[0], (Span{0, 29, 3}));
    EXPECT_EQ(line.spans[0].word, 0x00FFFFFFu);  // white of three colour bytes
    EXPECT_EQ(line.pixelData, 0);
  }
}

TEST(SpanWalkCases, NewerObjectWinsWhereTwoOverlap) {
  RendererRig rig(64, 16);
  TestPage page(30, 2, 0);
  for (int a = 0; a < 2; ++a) {
    TestAttribute attribute;
    attribute.cls = static_cast<uint32_t>(a);
    attribute.colour[0] = static_cast<uint8_t>(10 + a);
    page.attributes.push_back(attribute);
    TestObject run;
    run.attribute = a;
    run.lineCount = 2;
    run.x0 = a == 0 ? 5 : 10;
    run.x1 = a == 0 ? 20 : 25;
    page.objects.push_back(run);
  }
  ASSERT_EQ(rig.Render(page.Build(), kFormat), 0);
  for (const RNDT_PutLine& line : rig.distributor.lines) {
    EXPECT_EQ(spansOf(line), (std::vector<Span>{{0, 4, 3}, {5, 9, 0}, {10, 25, 1}, {26, 29, 3}}));
    EXPECT_EQ(line.spans[1].word & 0xFF, 10u);
    EXPECT_EQ(line.spans[2].word & 0xFF, 11u);
  }
}

TEST(SpanWalkCases, CrossedRoundHalfTrapezoidPaintsNothingButCountsTheLine) {
  // Left edge at 10.0 moving right by 2, right edge at 12.0 fixed: the ends
  // meet on line 1 and cross from line 2 on.
  TestObject t;
  t.kind = PM_DLOBJ_TRAPEZOID;
  t.lineCount = 4;
  t.l = 10 << 16;
  t.dl = 2 << 16;
  t.r = 12 << 16;
  t.dr = 0;
  std::vector<std::vector<Span>> lines = renderRunList(t, 6);
  EXPECT_EQ(lines[0], (std::vector<Span>{{10, 11, 0}}));
  for (int y = 1; y < 6; ++y) EXPECT_TRUE(lines[y].empty()) << y;
  // The floor form paints while right >= left (line 1 gives [12, 12]).
  t.kind = PM_DLOBJ_TRAPEZOID_FLOOR;
  lines = renderRunList(t, 6);
  EXPECT_EQ(lines[0], (std::vector<Span>{{10, 12, 0}}));
  EXPECT_EQ(lines[1], (std::vector<Span>{{12, 12, 0}}));
  for (int y = 2; y < 6; ++y) EXPECT_TRUE(lines[y].empty()) << y;
}

TEST(SpanWalkCases, SkipPairLeavesLinesEmptyAndResumes) {
  // [5, 7], then a skip of three further lines, then one line down by dx +2.
  TestObject list;
  list.kind = PM_DLOBJ_SPANS;
  list.runs = {{0, 5, 7}};
  list.rawCodes = {0x80, 3, static_cast<uint8_t>(16 * 3 + 8 + 2 + 4)};
  list.rawLength = 3;
  std::vector<std::vector<Span>> lines = renderRunList(list, 8);
  EXPECT_EQ(lines[0], (std::vector<Span>{{5, 7, 0}}));
  for (int y = 1; y <= 3; ++y) EXPECT_TRUE(lines[y].empty()) << y;
  EXPECT_EQ(lines[4], (std::vector<Span>{{7, 9, 0}}));
  EXPECT_TRUE(lines[5].empty());
}

TEST(SpanWalkCases, RepeatedCodeServesSuccessiveLines) {
  // Code w 2, g 1, dx +1 with a count of 4, then a same-line code with the
  // long repeat form (0x00, 2).
  TestObject list;
  list.kind = PM_DLOBJ_SPANS;
  list.runs = {{0, 0, 1}};
  list.rawCodes = {static_cast<uint8_t>(16 * 2 + 8 + 1 + 4), 4,
                   static_cast<uint8_t>(16 * 1 + 0 + 3 + 4), 0x00, 2};
  list.rawLength = 5;
  std::vector<std::vector<Span>> lines = renderRunList(list, 7);
  EXPECT_EQ(lines[0], (std::vector<Span>{{0, 1, 0}}));
  EXPECT_EQ(lines[1], (std::vector<Span>{{1, 2, 0}}));
  EXPECT_EQ(lines[2], (std::vector<Span>{{2, 3, 0}}));
  EXPECT_EQ(lines[3], (std::vector<Span>{{3, 4, 0}}));
  EXPECT_EQ(lines[4], (std::vector<Span>{{4, 5, 0}, {7, 7, 0}, {10, 10, 0}}));
  EXPECT_TRUE(lines[5].empty());
}

// The reader never reads past the object's data, whatever follows it.
TEST(SpanWalkCases, RunListReadsOnlyItsOwnData) {
  struct Case {
    std::vector<uint8_t> codes;
    int32_t length;
    std::vector<std::vector<Span>> want;  // lines 0-2
  } cases[] = {
      // A long code cut short by the data's end: the list ends there.
      {{0xC0, 0x02, 0xC0, 0x00}, 2, {{{5, 7, 0}}, {}, {}}},
      // A valid code right behind the data is not the object's.
      {{static_cast<uint8_t>(16 * 1 + 8 + 4)}, 0, {{{5, 7, 0}}, {}, {}}},
      // A repeat count behind the data is not read: the code is used once.
      {{static_cast<uint8_t>(16 * 1 + 8 + 4), 3}, 1, {{{5, 7, 0}}, {{5, 5, 0}}, {}}},
      // A skip pair without its count ends the list.
      {{0x80, 2, static_cast<uint8_t>(16 * 1 + 8 + 4)}, 1, {{{5, 7, 0}}, {}, {}}},
      // A byte that is no code ends the list.
      {{0x05, static_cast<uint8_t>(16 * 1 + 8 + 4)}, 2, {{{5, 7, 0}}, {}, {}}},
  };
  for (const Case& c : cases) {
    TestObject list;
    list.kind = PM_DLOBJ_SPANS;
    list.runs = {{0, 5, 7}};
    list.rawCodes = c.codes;
    list.rawLength = c.length;
    std::vector<std::vector<Span>> lines = renderRunList(list, 3);
    EXPECT_EQ(lines, c.want) << "length " << c.length;
  }
}

TEST(SpanWalkCases, RunsAreClippedToThePageWidth) {
  TestObject run;
  run.lineCount = 1;
  run.x0 = 30;
  run.x1 = 65535;
  EXPECT_EQ(renderRunList(run, 1)[0], (std::vector<Span>{{30, 39, 0}}));
  run.x0 = 40;
  EXPECT_TRUE(renderRunList(run, 1)[0].empty());
}

TEST(SpanWalkCases, RepeatedImageRunsAreMarkedSameAsAbove) {
  for (bool fallback : {false, true}) {
    RendererRig rig(64, 16);
    TestPage page(30, 4, 0);
    TestAttribute image;
    image.source = TestAttribute::IMAGE;
    image.cls = 2;
    image.image = 0;
    page.attributes.push_back(image);
    page.images.push_back(TestImage{5, 0, 10, 40, 10, 1, 9});  // one source row over 40 lines
    TestObject run;
    run.lineCount = 4;
    run.x0 = 5;
    run.x1 = 14;
    page.objects.push_back(run);
    PM_PageDescriptor* d = page.Build();
    FILE* files[2] = {std::tmpfile(), std::tmpfile()};
    if (fallback) {
      d->fallbackFiles[0] = files[0];
      d->fallbackFiles[1] = files[1];
    }
    ASSERT_EQ(RND_Renderer_RenderPage(rig.renderer, rig.distributor.handle(), d,
                                      fallback ? nullptr : &kFormat, 0, nullptr),
              0);
    for (int y = 0; y < 4; ++y) {
      const RNDT_PutLine& line = rig.distributor.lines[y];
      ASSERT_EQ(line.spans.size(), 3u);
      uint32_t want = 0x82 | (y > 0 && !fallback ? ES_SPAN_SAME_ABOVE : 0);
      EXPECT_EQ(spansOf(line)[1], (Span{5, 14, want})) << y << (fallback ? " fallback" : "");
      EXPECT_EQ(line.pixelData, ES_PIXELS_SOME);
      EXPECT_EQ(line.spans[1].bytes.size(), 40u);
    }
    EXPECT_EQ(rig.distributor.lines[0].spans[1].bytes[0], static_cast<uint8_t>(0 * 7 + 9));
    EXPECT_EQ(page.imageRecords[0]->sameAsAbove, 0);  // the byte is handed on and cleared
    std::fclose(files[0]);
    std::fclose(files[1]);
  }
}

TEST(SpanWalkCases, BasePageShowsWhereNoNewObjectLies) {
  RendererRig rig(64, 16);
  TestPage page(20, 1, 0);
  page.attributes.push_back(TestAttribute{});
  page.attributes[0].colour[0] = 7;
  TestObject run;
  run.x0 = 8;
  run.x1 = 11;
  page.objects.push_back(run);
  // Base: literal text pixels [0, 9], solid image colour [10, 19].
  TestBaseSpan literal{0, 9, 1, true, {}, std::vector<uint8_t>(40)};
  for (size_t i = 0; i < literal.pixels.size(); ++i) literal.pixels[i] = static_cast<uint8_t>(i);
  TestBaseSpan solid{10, 19, 2, false, {7, 0, 0, 12}, {}};
  page.base = {{literal, solid}};
  rig.ReplayBase(page);
  ASSERT_EQ(rig.Render(page.Build(), kFormat), 0);
  const RNDT_PutLine& line = rig.distributor.lines[0];
  EXPECT_EQ(spansOf(line), (std::vector<Span>{{0, 7, 0x81}, {8, 11, 0}, {12, 19, 2}}));
  EXPECT_EQ(line.spans[0].bytes,
            std::vector<uint8_t>(literal.pixels.begin(), literal.pixels.begin() + 32));
  EXPECT_EQ(line.pixelData, ES_PIXELS_SOME);
}

TEST(SpanWalkCases, BaseAndObjectSpansOfOneColourAndClassJoin) {
  RendererRig rig(64, 16);
  TestPage page(20, 1, 0);
  page.attributes.push_back(TestAttribute{});
  page.attributes[0].colour[0] = 7;
  TestObject run;
  run.x0 = 10;
  run.x1 = 14;
  page.objects.push_back(run);
  page.base = {{TestBaseSpan{0, 9, 0, false, {7, 0, 0, 12}, {}},
                TestBaseSpan{10, 19, 0, false, {7, 0, 0, 12}, {}}}};
  rig.ReplayBase(page);
  ASSERT_EQ(rig.Render(page.Build(), kFormat), 0);
  EXPECT_EQ(spansOf(rig.distributor.lines[0]), (std::vector<Span>{{0, 19, 0}}));
  EXPECT_EQ(rig.distributor.lines[0].pixelData, 0);
}

TEST(SpanWalkCases, ReplayedLinesThatDoNotCoverThePageAreRefused) {
  struct Case {
    std::vector<TestBaseSpan> spans;
  } cases[] = {
      {{TestBaseSpan{0, 9, 0, false, {}, {}}, TestBaseSpan{11, 19, 0, false, {}, {}}}},  // gap
      {{TestBaseSpan{0, 9, 0, false, {}, {}}, TestBaseSpan{9, 19, 0, false, {}, {}}}},   // overlap
      {{TestBaseSpan{0, 18, 0, false, {}, {}}}},                                         // short
      {{TestBaseSpan{1, 19, 0, false, {}, {}}}},  // late start
  };
  for (const Case& c : cases) {
    MessageLog log;
    RendererRig rig(64, 16);
    TestPage page(20, 2, 0);
    page.base = {c.spans, c.spans};
    rig.ReplayBase(page);
    EXPECT_EQ(rig.Render(page.Build(), kFormat), 1);
    EXPECT_EQ(log.errors(kRendererSource), (Errors{1308, 926, 509}));
    EXPECT_EQ(rig.distributor.linesOut(), 0);
    EXPECT_EQ(rig.distributor.count("end"), 1);
  }
  // A span count beyond the renderer's width.
  MessageLog log;
  RendererRig rig(64, 16);
  TestPage page(20, 2, 0);
  rig.distributor.baseLine = [](int32_t, ES_SpanLine* line) { line->spanCount = 65; };
  EXPECT_EQ(rig.Render(page.Build(), kFormat), 1);
  EXPECT_EQ(log.errors(kRendererSource), (Errors{1308, 926, 509}));
}

TEST(SpanWalkCases, ColourCellPatternCannotBeMadeOfSpans) {
  MessageLog log;
  RendererRig rig(64, 16);
  TestPage page(20, 3, 0);
  TestAttribute a;
  a.source = TestAttribute::PATTERN;
  a.pattern = 0;
  page.attributes.push_back(a);
  page.patterns.push_back(TestPattern{1, 0, 0, 1, 1, {}, {}, {0xFF}});
  TestObject run;
  run.firstLine = 1;
  run.x0 = 2;
  run.x1 = 5;
  page.objects.push_back(run);
  PM_PageDescriptor* d = page.Build();
  page.patternRecords[0]->patternKind = PM_PATTERN_CELLS;
  EXPECT_EQ(rig.Render(d, kFormat), 1);
  EXPECT_EQ(log.errors(kRendererSource), (Errors{2267, 509}));
  EXPECT_EQ(rig.distributor.linesOut(), 0);
  EXPECT_EQ(rig.distributor.lines.size(), 2u);
}

TEST(SpanWalkCases, PatternColumnsAndRowsFollowTheOrigin) {
  RendererRig rig(64, 16);
  TestPage page(12, 2, 0);
  TestAttribute a;
  a.source = TestAttribute::PATTERN;
  a.cls = 1;
  a.pattern = 0;
  page.attributes.push_back(a);
  // 3 x 2 cells, origin (1, 1): row 0 of the page reads cell row 1.
  page.patterns.push_back(
      TestPattern{0, 1, 1, 3, 2, {1, 1, 1, 12}, {}, {0xFF, 0, 0, 0, 0xFF, 0xFF}});
  TestObject run;
  run.lineCount = 2;
  run.x0 = 0;
  run.x1 = 11;
  page.objects.push_back(run);
  ASSERT_EQ(rig.Render(page.Build(), kFormat), 0);
  // Line 0, cell row 1 = {0, FF, FF}; x = 0 reads column (0 - 1) mod 3 = 2.
  EXPECT_EQ(spansOf(rig.distributor.lines[0]), (std::vector<Span>{{0, 0, 1},
                                                                  {1, 1, 3},
                                                                  {2, 3, 1},
                                                                  {4, 4, 3},
                                                                  {5, 6, 1},
                                                                  {7, 7, 3},
                                                                  {8, 9, 1},
                                                                  {10, 10, 3},
                                                                  {11, 11, 1}}));
  // Line 1, cell row 0 = {FF, 0, 0}: set at columns 0, i.e. x = 1, 4, 7, 10.
  EXPECT_EQ(spansOf(rig.distributor.lines[1]), (std::vector<Span>{{0, 0, 3},
                                                                  {1, 1, 1},
                                                                  {2, 3, 3},
                                                                  {4, 4, 1},
                                                                  {5, 6, 3},
                                                                  {7, 7, 1},
                                                                  {8, 9, 3},
                                                                  {10, 10, 1},
                                                                  {11, 11, 3}}));
}

// A page of one run [x0, x1] on its one line (of width 20), with the state set
// up to make the spans of line 0 directly.
PM_PageDescriptor* readyForLineZero(RendererRig& rig, TestPage& page, int32_t x0, int32_t x1) {
  page.attributes.push_back(TestAttribute{});
  TestObject run;
  run.x0 = x0;
  run.x1 = x1;
  page.objects.push_back(run);
  PM_PageDescriptor* d = page.Build();
  RND_DLRenderer* s = rig.state();
  s->dlBase = d->base;
  s->pageWidth = 20;
  RND_SpanMerger_StartPage(s->spanMerger, 20, 1);
  s->active = d->lineTable->heads[0];
  return d;
}

// A pattern is a raster object: its lines are marked as holding literal runs
// and the painter of the format is chosen, but solid pattern spans need no
// painter, so a line of patterns alone renders without one.
TEST(SpanWalkCases, PatternOnlyLineChoosesAPainterItDoesNotNeed) {
  RendererRig rig(64, 16);
  rig.links.DrawImage32Copy = nullptr;
  TestPage page(12, 3, 0);
  TestAttribute a;
  a.source = TestAttribute::PATTERN;
  a.pattern = 0;
  page.attributes.push_back(a);
  page.patterns.push_back(TestPattern{1, 0, 0, 2, 1, {1, 1, 1, 12}, {2, 2, 2, 12}, {0xFF, 0}});
  TestObject run;
  run.firstLine = 1;
  run.x0 = 2;
  run.x1 = 5;
  page.objects.push_back(run);
  ASSERT_EQ(rig.Render(page.Build(), kFormat), 0);
  ASSERT_EQ(rig.distributor.lines.size(), 3u);
  EXPECT_EQ(rig.distributor.lines[0].pixelData, ES_PIXELS_NONE);
  EXPECT_EQ(rig.distributor.lines[1].pixelData, ES_PIXELS_SOME);
  EXPECT_EQ(rig.distributor.lines[2].pixelData, ES_PIXELS_NONE);
  EXPECT_EQ(spansOf(rig.distributor.lines[1]),
            (std::vector<Span>{{0, 1, 3}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}, {6, 11, 3}}));
}

// Failures inside a line that the sizes rule out in a working renderer are
// still reported with their own numbers: the merger refusing a run, and a merge
// over a base line outgrowing the work line.
TEST(SpanWalkCases, ExhaustedStoresAreReported) {
  MessageLog log;
  RendererRig rig(64, 16);
  TestPage page(20, 1, 0);
  readyForLineZero(rig, page, 5, 8);
  RND_DLRenderer* s = rig.state();
  s->spanMerger->capacityWidth = 2;  // room for the run and one piece of white
  EXPECT_EQ(RND_DLRenderer_MakeSpans(s, 0, &s->workLine, RND_WALK_SPAN), 1);
  EXPECT_EQ(log.errors(kRendererSource), Errors{1658});
  s->spanMerger->capacityWidth = 64;

  // Base line of three spans, object line of one white span: three pieces for
  // a work line of two.
  log.clear();
  ES_Span base[3] = {{0, 0, 5, {}}, {1, 6, 12, {}}, {2, 13, 19, {}}};
  ES_Span objects[1] = {{3, 0, 19, {}}};
  ES_SpanLine baseLine{base, s->objectLine.pixels, 3, 0, base, nullptr, nullptr, nullptr};
  ES_SpanLine objectLine{objects, s->objectLine.pixels, 1, 0, objects, nullptr, nullptr, nullptr};
  s->capacityWidth = 2;
  EXPECT_EQ(RND_DLRenderer_MergeBaseLine(s, &baseLine, &objectLine, &s->workLine, 4), 1);
  s->capacityWidth = 64;
  EXPECT_EQ(log.errors(kRendererSource), Errors{1160});
  EXPECT_EQ(RND_DLRenderer_MergeBaseLine(s, &baseLine, &objectLine, &s->workLine, 4), 0);
  EXPECT_EQ(baseLine.spanCount, 3);
}

TEST(SpanWalkCases, UnknownKindInTheActiveListFailsTheLine) {
  MessageLog log;
  RendererRig rig(64, 16);
  TestPage page(20, 1, 0);
  PM_PageDescriptor* d = readyForLineZero(rig, page, 1, 2);
  RND_DLRenderer* s = rig.state();
  PM_PageDescriptor_Object(d, s->active)->flags |= 0x50;
  EXPECT_EQ(RND_DLRenderer_MakeSpans(s, 0, &s->workLine, RND_WALK_SPAN), 1);
  EXPECT_EQ(log.errors(kRendererSource), Errors{1654});
}

}  // namespace
