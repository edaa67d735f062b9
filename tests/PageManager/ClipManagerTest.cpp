#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "PageManager/ClipTestFixture.h"

namespace {

using Calls = std::vector<std::string>;

class ClipManagerTest : public ClipFixture {
 protected:
  // The generator calls of one drawing, StartPage excluded.
  Calls drawn(const std::function<int32_t()>& draw, int32_t expected = 0) {
    clearGenerator();
    EXPECT_EQ(draw(), expected);
    EXPECT_EQ(generator().outside, 0);
    return generator().calls;
  }
};

// ---------------------------------------------------------------------------
// Rounding at the entries

TEST_F(ClipManagerTest, SpanRoundingOfBothFamilies) {
  PM_Span s = {7, 3.6, 4.4};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawSpan(pm_, &s); }), Calls{});
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }),
            Calls{"FillSpanInt 7 3 4"});
  s = {7, 3.4, 3.6};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawSpan(pm_, &s); }), Calls{"FillSpanInt 7 3 3"});
  s = {7, 2.9999999, 2.9999999};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }),
            Calls{"FillSpanInt 7 3 3"});
  s = {7, -0.6, 1.2};  // cut at the page's left edge
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }),
            Calls{"FillSpanInt 7 0 1"});
}

TEST_F(ClipManagerTest, ColumnRoundingAndCutting) {
  PM_Column c = {12, 3.6, 4.4};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawColumn(pm_, &c); }), Calls{});
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawColumnFloor(pm_, &c); }),
            Calls{"FillColumnInt 12 3 4"});
  setRectangleClip(10, 20, 30, 40);
  c = {12, 0.0, 100.0};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawColumn(pm_, &c); }),
            Calls{"FillColumnInt 12 20 40"});
  c = {9, 0.0, 100.0};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawColumn(pm_, &c); }), Calls{});
  setFreeClip(30, {{{0, 20}}, {}, {{12, 12}, {14, 15}}});
  c = {12, 0.0, 100.0};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawColumnFloor(pm_, &c); }),
            (Calls{"FillSpanInt 30 12 12", "FillSpanInt 32 12 12"}));
}

// ---------------------------------------------------------------------------
// Rectangular clip: whole, cut or nothing

TEST_F(ClipManagerTest, FloorRectanglePartlyInsideBecomesOneIntegerRectangle) {
  setRectangleClip(15, 0, 30, PAGE_HEIGHT - 1);
  PM_Rectangle r = {5, 9, 10.0, 20.0};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRectangleFloor(pm_, &r); }),
            Calls{"FillRectangleInt 5 9 15 20"});
  r = {5, 9, 31.0, 40.0};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRectangleFloor(pm_, &r); }), Calls{});
  // Round-half: 10.5..30.5 covers 11..30, inside.
  r = {5, 9, 15.4, 30.5};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRectangle(pm_, &r); }),
            Calls{"FillRectangle 5 9 15.4 30.5"});
  // Right end below the left end: nothing, successfully.
  r = {5, 9, 20.6, 20.4};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRectangle(pm_, &r); }), Calls{});
}

TEST_F(ClipManagerTest, PrimitivesInsideARectangularClipReachTheGeneratorWhole) {
  setRectangleClip(10, 10, 120, 100);
  static const uint8_t BITS[4] = {0xA5, 0x80, 0xFF, 0x01};
  static const uint16_t COUNTS[2] = {2, 1};
  static const int16_t RUNS[6] = {0, 3, 6, 7, 2, 2};
  PM_Rectangle rect = {20, 30, 12.0, 50.0};
  PM_Trapezoid trap = {20, 60, 30.0, 40.0, 0.5, -0.25};
  PM_ThinLine line = {15.5, 20.5, 90.5, 80.5};
  PM_Mask mask = {50, 50, 2, 9, 1, BITS};
  PM_ScaledMask scaled = {40, 40, 2, 9, 8, 36, 1, BITS};
  PM_RunList runs = {60, 60, 2, 8, PM_RUNLIST_FORMAT, 2, 3, COUNTS, RUNS};
  struct Case {
    const char* call;
    std::function<int32_t()> draw;
  } cases[] = {
      {"FillRectangleFloor", [&] { return PM_PageManager_DrawRectangleFloor(pm_, &rect); }},
      {"FillRectangle ", [&] { return PM_PageManager_DrawRectangle(pm_, &rect); }},
      {"FillTrapezoidFloor", [&] { return PM_PageManager_DrawTrapezoidFloor(pm_, &trap); }},
      {"FillTrapezoid ", [&] { return PM_PageManager_DrawTrapezoid(pm_, &trap); }},
      {"DrawThinLine", [&] { return PM_PageManager_DrawThinLine(pm_, &line); }},
      {"DrawMask", [&] { return PM_PageManager_DrawMask(pm_, &mask); }},
      {"DrawScaledMask", [&] { return PM_PageManager_DrawScaledMask(pm_, &scaled); }},
      {"DrawRunList", [&] { return PM_PageManager_DrawRunList(pm_, &runs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Calls calls = drawn(c.draw);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind(c.call, 0), 0u) << calls[0];
  }
}

TEST_F(ClipManagerTest, PrimitivesOutsideAClipDrawNothing) {
  setRectangleClip(100, 100, 120, 120);
  static const uint8_t BITS[2] = {0xFF, 0xFF};
  PM_Trapezoid trap = {20, 60, 30.0, 40.0, 0.5, -0.25};
  PM_ThinLine line = {15.5, 20.5, 90.5, 80.5};
  PM_Mask mask = {50, 50, 2, 8, 1, BITS};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawTrapezoid(pm_, &trap); }), Calls{});
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawThinLine(pm_, &line); }), Calls{});
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawMask(pm_, &mask); }), Calls{});
  setEmptyClip();
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawTrapezoid(pm_, &trap); }), Calls{});
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawMask(pm_, &mask); }), Calls{});
}

TEST_F(ClipManagerTest, FloorTrapezoidKeepsRunsOfLinesInsideTheClipWhole) {
  // Left edge fixed at 20, right edge from 40 moving right by 2 per line: lines
  // 10..15 end at 40..50 (inside x <= 50), lines 16..19 end beyond and are cut.
  setRectangleClip(0, 12, 50, PAGE_HEIGHT - 1);
  PM_Trapezoid t = {10, 19, 20.0, 40.0, 0.0, 2.0};
  Calls calls = drawn([&] { return PM_PageManager_DrawTrapezoidFloor(pm_, &t); });
  EXPECT_EQ(calls, (Calls{"FillTrapezoidFloor 12 15 20 44", "FillSpanInt 16 20 50",
                          "FillSpanInt 17 20 50", "FillSpanInt 18 20 50", "FillSpanInt 19 20 50"}));
  EXPECT_EQ(t.y0, 10);  // the caller's record is left as it was
  // The round-half variant is clipped line by line.
  calls = drawn([&] { return PM_PageManager_DrawTrapezoid(pm_, &t); });
  EXPECT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], "FillSpanInt 12 20 43");
}

// The widening of thin floor trapezoids, against a plain model.
TEST_F(ClipManagerTest, ThinFloorTrapezoidLinesAreWidenedToTouch) {
  struct Case {
    PM_Trapezoid t;
  } cases[] = {
      {{10, 14, 10.0, 10.5, 3.0, 3.0}},    // rising: each line right of the one above
      {{10, 14, 60.0, 60.5, -3.0, -3.0}},  // falling
      {{10, 14, 10.0, 12.0, 1.0, 1.0}},    // rising but touching: not thin
      {{10, 10, 10.0, 10.5, 3.0, 3.0}},    // one line
  };
  for (const Case& c : cases) {
    const PM_Trapezoid& t = c.t;
    int n = t.y1 - t.y0 + 1;
    std::vector<double> l(n + 1), r(n + 1);
    for (int k = 0; k <= n; ++k) {
      l[k] = k == 0 ? t.xLeft : l[k - 1] + t.dxLeft;
      r[k] = k == 0 ? t.xRight : r[k - 1] + t.dxRight;
    }
    bool rising = t.dxLeft > 0 && t.dxRight > 0 && n > 1;
    bool falling = t.dxLeft < 0 && t.dxRight < 0 && n > 1;
    bool thin = (rising && (r[0] < l[1] || r[n - 1] < l[n])) ||
                (falling && (r[1] < l[0] || r[n] < l[n - 1]));
    Calls expected;
    for (int k = 0; k < n; ++k) {
      double a = l[k], b = r[k];
      if (thin && rising) {
        if (k < n - 1) b = std::max(b, (r[k] + l[k + 1]) / 2);
        if (k > 0) a = std::min(a, (l[k] + r[k - 1]) / 2);
      } else if (thin && falling) {
        if (k < n - 1) a = std::min(a, (l[k] + r[k + 1]) / 2);
        if (k > 0) b = std::max(b, (r[k] + l[k - 1]) / 2);
      }
      expected.push_back("FillSpanInt " + std::to_string(t.y0 + k) + " " +
                         std::to_string(static_cast<int>(std::floor(a))) + " " +
                         std::to_string(static_cast<int>(std::floor(b))));
    }
    setFreeClip(0, std::vector<ClipLine>(PAGE_HEIGHT, ClipLine{{0, PAGE_WIDTH - 1}}));
    EXPECT_EQ(drawn([&] { return PM_PageManager_DrawTrapezoidFloor(pm_, &t); }), expected);
    // Partly inside a rectangular clip, a thin one is clipped line by line the same way.
    if (thin) {
      setRectangleClip(0, 0, PAGE_WIDTH - 1, 12);
      Calls partial(expected.begin(), expected.begin() + 3);
      EXPECT_EQ(drawn([&] { return PM_PageManager_DrawTrapezoidFloor(pm_, &t); }), partial);
    }
  }
}

// ---------------------------------------------------------------------------
// Free figures

TEST_F(ClipManagerTest, SpanCrossingThreeClipSpansGivesThreeIntegerSpans) {
  setFreeClip(40, {{{0, 9}, {20, 29}, {40, 49}, {60, 69}}});
  PM_Span s = {40, 5.0, 45.0};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }),
            (Calls{"FillSpanInt 40 5 9", "FillSpanInt 40 20 29", "FillSpanInt 40 40 45"}));
  s = {41, 5.0, 45.0};  // a line without spans
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }), Calls{});
}

TEST_F(ClipManagerTest, RunListRunsBeyondTheDeclaredWidthAreClipped) {
  // The box 10..17 x 10..11 lies inside the clip, but a run reaches x 10 + 150.
  setRectangleClip(0, 0, 100, 100);
  static const uint16_t COUNTS[2] = {1, 2};
  static const int16_t RUNS[6] = {0, 3, 2, 150, -20, -5};
  PM_RunList runs = {10, 10, 2, 8, PM_RUNLIST_FORMAT, 2, 3, COUNTS, RUNS};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }),
            (Calls{"FillSpanInt 10 10 13", "FillSpanInt 11 12 100", "FillSpanInt 11 0 5"}));
  // More lines than the declared height are clipped too.
  static const int16_t INSIDE[6] = {0, 3, 2, 5, 1, 1};
  runs = {10, 99, 1, 8, PM_RUNLIST_FORMAT, 2, 3, COUNTS, INSIDE};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }),
            (Calls{"FillSpanInt 99 10 13", "FillSpanInt 100 12 15", "FillSpanInt 100 11 11"}));
  // Counts beyond the runs given, another format, missing arrays: refused.
  runs = {10, 10, 2, 8, PM_RUNLIST_FORMAT, 2, 2, COUNTS, RUNS};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }, 1), Calls{});
  runs = {10, 10, 2, 8, 2, 2, 3, COUNTS, RUNS};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }, 1), Calls{});
  runs = {10, 10, 2, 8, PM_RUNLIST_FORMAT, 2, 3, nullptr, RUNS};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }, 1), Calls{});
  // No lines: nothing, successfully.
  runs = {10, 10, 2, 8, 1, 0, 0, nullptr, nullptr};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }), Calls{});
}

TEST_F(ClipManagerTest, MasksUnderAFreeFigure) {
  setFreeClip(10, {{{0, 3}, {6, 100}}, {{0, 100}}});
  static const uint8_t BITS[4] = {0xF0, 0x80, 0x0F, 0x00};  // rows of 9 bits
  PM_Mask m = {0, 10, 2, 9, 1, BITS};
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawMask(pm_, &m); }),
            (Calls{"FillSpanInt 10 0 3", "FillSpanInt 10 8 8", "FillSpanInt 11 4 7"}));
  m.polarity = 0;  // clear bits paint
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawMask(pm_, &m); }),
            (Calls{"FillSpanInt 10 6 7", "FillSpanInt 11 0 3", "FillSpanInt 11 8 8"}));
  // A 1 x 1 mask enlarged to 4 x 4 paints four spans of width 4.
  static const uint8_t ONE[1] = {0x80};
  PM_ScaledMask s = {20, 10, 1, 1, 4, 4, 1, ONE};
  setFreeClip(0, std::vector<ClipLine>(PAGE_HEIGHT, ClipLine{{0, PAGE_WIDTH - 1}}));
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawScaledMask(pm_, &s); }),
            (Calls{"FillSpanInt 10 20 23", "FillSpanInt 11 20 23", "FillSpanInt 12 20 23",
                   "FillSpanInt 13 20 23"}));
  s = {20, 10, 2, 2, 1, 1, 1, ONE};  // a reduction is refused
  EXPECT_EQ(drawn([&] { return PM_PageManager_DrawScaledMask(pm_, &s); }, 1), Calls{});
}

// ---------------------------------------------------------------------------
// Rectangle-versus-clip test

TEST_F(ClipManagerTest, ClipRectangleForms) {
  PM_ImageSpan* spans = nullptr;
  int32_t result = -1, count = -1;
  // A span clip whose lines 5..9 each hold 0..99 is a rectangle for the request.
  setFreeClip(5, std::vector<ClipLine>(5, ClipLine{{0, 99}}));
  PM_RectangleInt r = {0, 20, 0, 200};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(spans, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(r.y0, 5);
  EXPECT_EQ(r.y1, 9);
  EXPECT_EQ(r.x0, 0);
  EXPECT_EQ(r.x1, 99);
  // With a hole it is a span array.
  setFreeClip(5, {{{0, 99}}, {{0, 9}, {20, 99}}});
  r = {0, 20, 5, 30};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 2);
  ASSERT_EQ(count, 3);
  EXPECT_EQ((std::vector<int>{spans[0].y, spans[0].x0, spans[0].x1, spans[1].y, spans[1].x0,
                              spans[1].x1, spans[2].y, spans[2].x0, spans[2].x1}),
            (std::vector<int>{5, 5, 30, 6, 5, 9, 6, 20, 30}));
  HB_Services_Free(services_.get(), spans);
  // Nothing visible.
  r = {50, 60, 0, 10};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 0);
  // Rectangular clip: inside unchanged, partly cut, disjoint nothing.
  setRectangleClip(10, 10, 50, 50);
  r = {20, 30, 20, 30};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(r.x0, 20);
  r = {0, 30, 20, 90};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ((std::vector<int>{r.y0, r.y1, r.x0, r.x1}), (std::vector<int>{10, 30, 20, 50}));
  r = {60, 70, 20, 30};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 0);
}

TEST_F(ClipManagerTest, ClipRectangleIsRefusedWhileAClipIsBuilt) {
  setFreeClip(5, std::vector<ClipLine>(5, ClipLine{{0, 99}}));
  PM_Node* building = PM_NodePool_Get(cm_->buildingPool);
  ASSERT_NE(building, nullptr);
  cm_->mode = 1;
  PM_ImageSpan* spans = reinterpret_cast<PM_ImageSpan*>(&spans);
  int32_t result = -1, count = -1;
  PM_RectangleInt r = {0, 20, 0, 200};
  EXPECT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 1);
  EXPECT_EQ(spans, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(errCount(), 1);
  // The building clip's nodes are untouched.
  EXPECT_EQ(PM_NodePool_Count(cm_->buildingPool), 1);
  cm_->mode = 0;
}

// ---------------------------------------------------------------------------
// Offset

TEST_F(ClipManagerTest, OffsetOfARectangle) {
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, -10, 0), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  EXPECT_EQ(cm_->currentRect.x0, 0);
  EXPECT_EQ(cm_->currentRect.x1, PAGE_WIDTH - 11);
  EXPECT_EQ(cm_->currentRect.y1, PAGE_HEIGHT - 1);
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 5, 7), 0);
  EXPECT_EQ((std::vector<int>{cm_->currentRect.x0, cm_->currentRect.y0, cm_->currentRect.x1,
                              cm_->currentRect.y1}),
            (std::vector<int>{5, 7, PAGE_WIDTH - 6, PAGE_HEIGHT - 1}));
  // Moved wholly off the page (even by the largest offsets): empty.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, INT32_MAX, INT32_MIN), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
  ASSERT_EQ(PM_PageManager_InitClip(pm_), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  EXPECT_EQ(cm_->currentRect.x1, PAGE_WIDTH - 1);
}

TEST_F(ClipManagerTest, OffsetOfAFreeFigure) {
  std::vector<ClipLine> figure(PAGE_HEIGHT);
  figure[0] = {{0, 5}};
  figure[1] = {{10, 20}, {190, 199}};
  figure[PAGE_HEIGHT - 1] = {{70, 80}};
  setFreeClip(0, figure);
  int64_t nodes = PM_NodePool_Count(cm_->currentPool);
  ASSERT_EQ(nodes, 4);
  // Down by one: the last line leaves the page and gives its node back.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 0, 1), 0);
  std::vector<ClipLine> lines = freeClipLines();
  EXPECT_TRUE(lines[0].empty());
  EXPECT_EQ(lines[1], (ClipLine{{0, 5}}));
  EXPECT_EQ(lines[2], (ClipLine{{10, 20}, {190, 199}}));
  EXPECT_EQ(PM_NodePool_Count(cm_->currentPool), 3);
  // Right by 5: a span crossing the right edge is cut, one moved off is dropped.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 5, 0), 0);
  lines = freeClipLines();
  EXPECT_EQ(lines[1], (ClipLine{{5, 10}}));
  EXPECT_EQ(lines[2], (ClipLine{{15, 25}, {195, 199}}));
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, -196, -2), 0);
  lines = freeClipLines();
  EXPECT_EQ(lines[0], (ClipLine{{0, 3}}));
  for (int y = 1; y < PAGE_HEIGHT; ++y) EXPECT_TRUE(lines[y].empty()) << y;
  EXPECT_EQ(PM_NodePool_Count(cm_->currentPool), 1);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_FREE);
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 0, INT32_MIN), 0);
  EXPECT_EQ(PM_NodePool_Count(cm_->currentPool), 0);
}

// ---------------------------------------------------------------------------
// Images

TEST_F(ClipManagerTest, ImageSpansFollowTheClip) {
  PM_ImageRecord image = {};
  image = {10, 20, 30, 4, 30, 4, 0, 0, 0, nullptr, nullptr};
  setRectangleClip(0, 21, 25, 100);
  clearGenerator();
  ASSERT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  EXPECT_EQ(generator().locked, 1);
  EXPECT_EQ(cm_->imageSpanCount, 3);
  ASSERT_EQ(PM_PageManager_EndImage(pm_), 0);
  EXPECT_EQ(generator().calls, (Calls{"StartImage 10 20 30 4", "DrawImageSpans 3"}));
  for (int y = 20; y < 24; ++y) {
    for (int x = 0; x < 60; ++x) {
      EXPECT_EQ(generator().painted(x, y), y >= 21 && x >= 10 && x <= 25) << x << "," << y;
    }
  }
  EXPECT_EQ(cm_->imageSpans, nullptr);
  // Outside the clip: no spans, but the start and the end still reach the generator.
  setRectangleClip(100, 100, 120, 120);
  clearGenerator();
  ASSERT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  ASSERT_EQ(PM_PageManager_EndImage(pm_), 0);
  EXPECT_EQ(generator().calls, (Calls{"StartImage 10 20 30 4", "DrawImageSpans 0"}));
  EXPECT_EQ(generator().locked, 0);
  // A free figure with a hole.
  setFreeClip(20, {{{0, 14}, {16, 100}}});
  clearGenerator();
  ASSERT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  ASSERT_EQ(PM_PageManager_EndImage(pm_), 0);
  EXPECT_EQ(generator().calls, (Calls{"StartImage 10 20 30 4", "DrawImageSpans 2"}));
  EXPECT_TRUE(generator().painted(14, 20));
  EXPECT_FALSE(generator().painted(15, 20));
  EXPECT_FALSE(generator().painted(14, 21));
}

TEST_F(ClipManagerTest, ImageStartAndEndMustPair) {
  PM_ImageRecord image = {10, 20, 30, 4, 30, 4, 0, 0, 0, nullptr, nullptr};
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 1);
  ASSERT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  EXPECT_EQ(PM_PageManager_StartImage(pm_, &image), 1);  // the first stays pending
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 0);
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 1);
  EXPECT_EQ(errCount(), 3);
}

TEST_F(ClipManagerTest, FailedImageStartLeavesNoImagePending) {
  PM_ImageRecord image = {10, 20, 30, 4, 30, 4, 0, 0, 0, nullptr, nullptr};
  clearGenerator();
  generator().failCall = 0;
  EXPECT_EQ(PM_PageManager_StartImage(pm_, &image), 1);
  EXPECT_EQ(cm_->imagePending, 0);
  EXPECT_EQ(cm_->imageSpans, nullptr);
  EXPECT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 0);
}

TEST_F(ClipManagerTest, ImageWithoutMemoryForItsSpansIsClippedLineByLine) {
  setFreeClip(20, {{{0, 14}, {16, 100}}, {}, {{12, 12}}});
  // Take every free byte of the display-list pool.
  std::vector<void*> taken;
  for (size_t bytes = 1u << 20; bytes >= 8; bytes /= 2) {
    while (void* p = HB_Services_Alloc(services_.get(), bytes)) taken.push_back(p);
  }
  PM_ImageRecord image = {10, 20, 30, 4, 30, 4, 0, 0, 0, nullptr, nullptr};
  clearGenerator();
  ASSERT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  EXPECT_EQ(cm_->imageSpanCount, -1);
  ASSERT_EQ(PM_PageManager_EndImage(pm_), 0);
  EXPECT_EQ(generator().calls,
            (Calls{"StartImage 10 20 30 4", "BeginImageSpans", "AddImageSpan 20 10 14",
                   "AddImageSpan 20 16 39", "AddImageSpan 22 12 12", "EndImageSpans"}));
  // An alpha mask gives up instead.
  PM_AlphaMaskRecord alpha = {10, 20, 30, 4, 30, 4, 0, nullptr, nullptr};
  EXPECT_EQ(PM_PageManager_StartAlphaMask(pm_, &alpha), 1);
  EXPECT_EQ(cm_->imagePending, 0);
  for (void* p : taken) HB_Services_Free(services_.get(), p);
}

TEST_F(ClipManagerTest, AlphaMasksAreRefusedByTheDisplayList) {
  PM_AlphaMaskRecord alpha = {10, 20, 30, 4, 30, 4, 0, nullptr, nullptr};
  EXPECT_EQ(PM_PageManager_StartAlphaMask(pm_, &alpha), 1);
  EXPECT_EQ(cm_->imagePending, 0);
  EXPECT_EQ(PM_PageManager_EndAlphaMask(pm_), 1);
}

// ---------------------------------------------------------------------------
// While a clip is built

TEST_F(ClipManagerTest, ImageDuringABuildWritesNothingToWrite) {
  cm_->mode = 2;
  uint8_t stale = 0;
  PM_ImageRecord image = {10, 20, 30, 4, 30, 4, 0, 0, 1, &stale, stdin};
  clearGenerator();
  EXPECT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  EXPECT_EQ(image.inFile, 0);
  EXPECT_EQ(image.buffer, nullptr);
  EXPECT_EQ(image.file, nullptr);
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 0);
  PM_AlphaMaskRecord alpha = {10, 20, 30, 4, 30, 4, 1, &stale, stdin};
  EXPECT_EQ(PM_PageManager_StartAlphaMask(pm_, &alpha), 0);
  EXPECT_EQ(alpha.buffer, nullptr);
  EXPECT_EQ(alpha.file, nullptr);
  EXPECT_EQ(PM_PageManager_EndAlphaMask(pm_), 0);
  EXPECT_EQ(generator().calls, Calls{});
  EXPECT_EQ(cm_->imagePending, 0);
  cm_->mode = 0;
}

struct Built {
  std::vector<std::vector<int>> spans;
  std::vector<std::vector<int>> rectangles;
};
Built gBuilt;
int32_t recordSpan(PM_ClipManager*, int32_t y, int32_t x0, int32_t x1) {
  gBuilt.spans.push_back({y, x0, x1});
  return 0;
}
int32_t recordRectangle(PM_ClipManager*, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  gBuilt.rectangles.push_back({x0, y0, x1, y1});
  return 0;
}
int32_t failSpan(PM_ClipManager*, int32_t, int32_t, int32_t) { return 1; }

TEST_F(ClipManagerTest, BuildingModesConvertInsteadOfDrawing) {
  cm_->spanCallback = recordSpan;
  cm_->rectangleCallback = recordRectangle;
  gBuilt = {};
  clearGenerator();
  cm_->mode = 3;
  PM_Rectangle rect = {20, 220, 10.0, 110.0};
  ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &rect), 0);
  PM_Rectangle off = {-5000000, 3, -1e9, 1e9};
  ASSERT_EQ(PM_PageManager_DrawRectangleFloor(pm_, &off), 0);
  PM_Span span = {7, 3.6, 4.4};
  ASSERT_EQ(PM_PageManager_DrawSpan(pm_, &span), 0);  // empty: dropped
  ASSERT_EQ(PM_PageManager_DrawSpanFloor(pm_, &span), 0);
  PM_Column column = {5, 140.0, 1e9};
  ASSERT_EQ(PM_PageManager_DrawColumnFloor(pm_, &column), 0);
  EXPECT_EQ(gBuilt.rectangles,
            (std::vector<std::vector<int>>{{10, 20, 109, PAGE_HEIGHT}, {-1, -1, PAGE_WIDTH, 3}}));
  std::vector<std::vector<int>> spans = {{7, 3, 4}};
  for (int y = 140; y < PAGE_HEIGHT; ++y) spans.push_back({y, 5, 5});
  EXPECT_EQ(gBuilt.spans, spans);
  EXPECT_EQ(generator().calls, Calls{});
  // A failing callback stops the conversion with 1.
  cm_->spanCallback = failSpan;
  PM_Trapezoid t = {10, 20, 5.0, 50.0, 0.0, 0.0};
  EXPECT_EQ(PM_PageManager_DrawTrapezoid(pm_, &t), 1);
  // Without a building pair the entries refuse.
  cm_->spanCallback = nullptr;
  EXPECT_EQ(PM_PageManager_DrawTrapezoid(pm_, &t), 1);
  // A mode out of range is reported with the entry's line.
  cm_->mode = 6;
  messages_.clear();
  EXPECT_EQ(PM_PageManager_DrawRectangleFloor(pm_, &rect), 1);
  EXPECT_EQ(PM_PageManager_EndAlphaMask(pm_), 1);
  EXPECT_EQ(messages_, (std::vector<std::string>{"ERR:PageManager/src/PM_PageManager.cpp,365\n",
                                                 "ERR:PageManager/src/PM_PageManager.cpp,755\n"}));
  cm_->mode = -1;
  EXPECT_EQ(PM_PageManager_DrawSpan(pm_, &span), 1);
  cm_->mode = 0;
}

// ---------------------------------------------------------------------------
// Hostile coordinates: refused or clipped, in time bounded by the page

TEST_F(ClipManagerTest, HostileCoordinatesAreRefusedOrClipped) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  static const uint8_t BITS[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    int32_t result;
    std::function<int32_t()> draw;
  };
  std::vector<Case> cases = {
      {"huge rectangle", 0,
       [&] {
         PM_Rectangle r = {INT32_MIN, INT32_MAX, -1e9, 1e9};
         return PM_PageManager_DrawRectangle(pm_, &r);
       }},
      {"infinite rectangle", 0,
       [&] {
         PM_Rectangle r = {0, 10, -inf, inf};
         return PM_PageManager_DrawRectangleFloor(pm_, &r);
       }},
      {"NaN rectangle", 1,
       [&] {
         PM_Rectangle r = {0, 10, nan, 5.0};
         return PM_PageManager_DrawRectangle(pm_, &r);
       }},
      {"huge span", 0,
       [&] {
         PM_Span s = {5, -1e300, 1e300};
         return PM_PageManager_DrawSpan(pm_, &s);
       }},
      {"NaN span", 1,
       [&] {
         PM_Span s = {5, 1.0, nan};
         return PM_PageManager_DrawSpanFloor(pm_, &s);
       }},
      {"huge column", 0,
       [&] {
         PM_Column c = {5, -1e9, 1e9};
         return PM_PageManager_DrawColumn(pm_, &c);
       }},
      {"column far right", 0,
       [&] {
         PM_Column c = {INT32_MAX, -1e9, 1e9};
         return PM_PageManager_DrawColumnFloor(pm_, &c);
       }},
      {"long trapezoid", 0,
       [&] {
         PM_Trapezoid t = {INT32_MIN, INT32_MAX, -1e9, 1e9, 0.5, -0.5};
         return PM_PageManager_DrawTrapezoid(pm_, &t);
       }},
      {"long floor trapezoid", 0,
       [&] {
         PM_Trapezoid t = {-2000000000, 2000000000, 1e9, 1e9 + 1, 1.0, 1.0};
         return PM_PageManager_DrawTrapezoidFloor(pm_, &t);
       }},
      {"infinite slopes", 0,
       [&] {
         PM_Trapezoid t = {0, 100, -inf, 50.0, inf, -inf};
         return PM_PageManager_DrawTrapezoidFloor(pm_, &t);
       }},
      {"NaN slope", 1,
       [&] {
         PM_Trapezoid t = {0, 100, 1.0, 50.0, nan, 0.0};
         return PM_PageManager_DrawTrapezoid(pm_, &t);
       }},
      {"long line", 0,
       [&] {
         PM_ThinLine l = {-1e9, -1e9, 1e9, 1e9};
         return PM_PageManager_DrawThinLine(pm_, &l);
       }},
      {"infinite line", 0,
       [&] {
         PM_ThinLine l = {5.5, -inf, 7.5, inf};
         return PM_PageManager_DrawThinLine(pm_, &l);
       }},
      {"reversed line", 0,
       [&] {
         PM_ThinLine l = {5.5, 1e9, 7.5, 0.5};
         return PM_PageManager_DrawThinLine(pm_, &l);
       }},
      {"NaN line", 1,
       [&] {
         PM_ThinLine l = {5.5, nan, 7.5, 1.0};
         return PM_PageManager_DrawThinLine(pm_, &l);
       }},
      {"far mask", 0,
       [&] {
         PM_Mask m = {INT32_MAX - 3, INT32_MAX - 1, 2, 32, 1, BITS};
         return PM_PageManager_DrawMask(pm_, &m);
       }},
      {"negative mask", 1,
       [&] {
         PM_Mask m = {0, 0, -2, 32, 1, BITS};
         return PM_PageManager_DrawMask(pm_, &m);
       }},
      {"huge scaled mask", 0,
       [&] {
         PM_ScaledMask m = {INT32_MIN, INT32_MIN, 1, 1, INT32_MAX, INT32_MAX, 1, BITS};
         return PM_PageManager_DrawScaledMask(pm_, &m);
       }},
      {"far run list", 0,
       [&] {
         static const uint16_t COUNTS[1] = {1};
         static const int16_t RUNS[2] = {-32768, 32767};
         PM_RunList r = {INT32_MAX, INT32_MIN + 1, 1, 1, PM_RUNLIST_FORMAT, 1, 1, COUNTS, RUNS};
         return PM_PageManager_DrawRunList(pm_, &r);
       }},
      {"huge image", 0,
       [&] {
         PM_ImageRecord image = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1,      1,
                                 0,         0,         0,         nullptr,   nullptr};
         int32_t r = PM_PageManager_StartImage(pm_, &image);
         return r != 0 ? r : PM_PageManager_EndImage(pm_);
       }},
  };
  const std::vector<std::function<void()>> clips = {
      [&] { PM_PageManager_InitClip(pm_); },
      [&] { setRectangleClip(20, 20, 60, 60); },
      [&] {
        setFreeClip(0, std::vector<ClipLine>(PAGE_HEIGHT, ClipLine{{0, 9}, {100, PAGE_WIDTH - 1}}));
      },
  };
  for (const auto& clip : clips) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      clip();
      clearGenerator();
      EXPECT_EQ(c.draw(), c.result);
      EXPECT_EQ(generator().outside, 0);
      // Per-line work is bounded by the page.
      EXPECT_LE(generator().calls.size(), static_cast<size_t>(4 * PAGE_HEIGHT + 4));
      for (int y = 0; y < PAGE_HEIGHT; ++y) {
        for (int x = 0; x < PAGE_WIDTH; ++x) {
          if (generator().painted(x, y)) {
            ASSERT_TRUE(clipShows(x, y)) << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
