/*
 * Checks the page manager's clip entries one behaviour at a time: each test sets a clip through
 * the fixture (the page, a rectangle, an empty clip or a free figure of per-line spans), runs an
 * entry inside drawn(), and compares the read-back page with spans built by hand or by the
 * fixture's painter model. drawn() takes the draw as a callable and, where an entry must be
 * refused, the result 1 it is expected to return; the ReadPage it gives holds the bitmap, the
 * number of display-list objects and a count per object kind. Besides drawing, the tests cover the
 * rectangle query, clip offsets, the pairing of image start and end, and building modes that
 * report spans and rectangles to callbacks instead of drawing. Tests that set mode or callbacks on
 * cm_ put mode back to 0 before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "PageManager/ClipTestFixture.h"

namespace {

// Adds two read-back checks to the shared clip fixture.
class ClipManagerTest : public ClipFixture {
 protected:
  // The page painted exactly the given spans.
  void expectSpans(const ReadPage& page, const SpanList& spans) {
    // Differences gives a description of where the bitmaps part, or an empty string when the page
    // holds exactly the pixels of the given spans.
    EXPECT_EQ(page.bitmap.Differences(expected(spans)), "");
  }
  // Demands both a blank bitmap and no display-list objects, so an entry that emits an object
  // covering nothing still fails here.
  void expectNothing(const ReadPage& page) {
    EXPECT_EQ(page.objects, 0);
    expectSpans(page, {});
  }
};

// ---------------------------------------------------------------------------
// Rounding at the entries

TEST_F(ClipManagerTest, SpanRoundingOfBothFamilies) {
  // The round-half family paints pixel x when its centre x + 0.5 lies within x0..x1: 3.6..4.4
  // holds neither 3.5 nor 4.5, so nothing is painted, while the floor family paints
  // floor(3.6)..floor(4.4), that is 3..4.
  PM_Span s = {7, 3.6, 4.4};
  expectNothing(drawn([&] { return PM_PageManager_DrawSpan(pm_, &s); }));
  expectSpans(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }), {{7, 3, 4}});
  s = {7, 3.4, 3.6};
  expectSpans(drawn([&] { return PM_PageManager_DrawSpan(pm_, &s); }), {{7, 3, 3}});
  // A value a hair below an integer is taken as that integer, so the floor entry paints pixel 3
  // rather than flooring to 2.
  s = {7, 2.9999999, 2.9999999};
  expectSpans(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }), {{7, 3, 3}});
  s = {7, -0.6, 1.2};  // cut at the page's left edge
  expectSpans(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }), {{7, 0, 1}});
  // Ends beyond the page are cut to its last column, 199 on this page.
  s = {7, 190.0, 300.0};  // and at its right edge
  expectSpans(drawn([&] { return PM_PageManager_DrawSpan(pm_, &s); }), {{7, 190, 199}});
}

TEST_F(ClipManagerTest, ColumnRoundingAndCutting) {
  // Columns follow the same two rules vertically: no row centre lies in 3.6..4.4, while the floor
  // variant covers rows 3 and 4.
  PM_Column c = {12, 3.6, 4.4};
  expectNothing(drawn([&] { return PM_PageManager_DrawColumn(pm_, &c); }));
  expectSpans(drawn([&] { return PM_PageManager_DrawColumnFloor(pm_, &c); }),
              {{3, 12, 12}, {4, 12, 12}});
  // Arguments are x0, y0, x1, y1: columns 10..30, rows 20..40.
  setRectangleClip(10, 20, 30, 40);
  c = {12, 0.0, 100.0};
  ReadPage page = drawn([&] { return PM_PageManager_DrawColumn(pm_, &c); });
  SpanList column;
  for (int y = 20; y <= 40; ++y) column.push_back({y, 12, 12});
  expectSpans(page, column);
  // The cut column reaches the generator as a single run object, not one object per line.
  EXPECT_EQ(page.kinds, (std::map<uint32_t, int>{{PM_DLOBJ_RUN, 1}}));  // one cut column
  // Column 9 lies just left of the clip's x0 of 10, so neither pixels nor objects may appear.
  c = {9, 0.0, 100.0};
  expectNothing(drawn([&] { return PM_PageManager_DrawColumn(pm_, &c); }));
  setFreeClip(30, {{{0, 20}}, {}, {{12, 12}, {14, 15}}});
  c = {12, 0.0, 100.0};
  expectSpans(drawn([&] { return PM_PageManager_DrawColumnFloor(pm_, &c); }),
              {{30, 12, 12}, {32, 12, 12}});
}

// ---------------------------------------------------------------------------
// Rectangular clip: whole, cut or nothing

TEST_F(ClipManagerTest, FloorRectanglePartlyInsideBecomesOneIntegerRectangle) {
  // The clip shows columns 15..30 on every line, so a floor rectangle over 10..20 keeps columns
  // 15..20.
  setRectangleClip(15, 0, 30, PAGE_HEIGHT - 1);
  PM_Rectangle r = {5, 9, 10.0, 20.0};
  ReadPage page = drawn([&] { return PM_PageManager_DrawRectangleFloor(pm_, &r); });
  expectSpans(page, {{5, 15, 20}, {6, 15, 20}, {7, 15, 20}, {8, 15, 20}, {9, 15, 20}});
  EXPECT_EQ(page.kinds, (std::map<uint32_t, int>{{PM_DLOBJ_RUN, 1}}));
  // Columns 31..40 start right of the clip's last column 30.
  r = {5, 9, 31.0, 40.0};
  expectNothing(drawn([&] { return PM_PageManager_DrawRectangleFloor(pm_, &r); }));
  // Round-half: 15.4..30.5 covers 15..30, inside.
  r = {5, 9, 15.4, 30.5};
  // The round-half rectangle is wholly inside too, and also becomes a single run object.
  page = drawn([&] { return PM_PageManager_DrawRectangle(pm_, &r); });
  expectSpans(page, {{5, 15, 30}, {6, 15, 30}, {7, 15, 30}, {8, 15, 30}, {9, 15, 30}});
  EXPECT_EQ(page.kinds, (std::map<uint32_t, int>{{PM_DLOBJ_RUN, 1}}));
  // Right end below the left end: nothing, successfully.
  r = {5, 9, 20.6, 20.4};
  expectNothing(drawn([&] { return PM_PageManager_DrawRectangle(pm_, &r); }));
}

// Every primitive here lies wholly inside columns 10..120, rows 10..100, so what it paints must
// equal the painter model of the unclipped primitive, and the generator must receive exactly one
// object of the primitive's own kind.
TEST_F(ClipManagerTest, PrimitivesInsideARectangularClipReachTheGeneratorWhole) {
  setRectangleClip(10, 10, 120, 100);
  static const uint8_t BITS[4] = {0xA5, 0x80, 0xFF, 0x01};
  static const uint16_t COUNTS[2] = {2, 1};
  static const int16_t RUNS[6] = {0, 3, 6, 7, 2, 2};
  const PM_Rectangle rect = {20, 30, 12.0, 50.0};
  const PM_Trapezoid trap = {20, 60, 30.0, 40.0, 0.5, -0.25};
  const PM_ThinLine line = {15.5, 20.5, 90.5, 80.5};
  const PM_Mask mask = {50, 50, 2, 9, 1, BITS};
  const PM_ScaledMask scaled = {40, 40, 2, 9, 8, 36, 1, BITS};
  const PM_RunList runs = {60, 60, 2, 8, PM_RUNLIST_FORMAT, 2, 3, COUNTS, RUNS};
  // The painter computes the coverage each primitive has with no clip; expected() turns such a
  // coverage into the bitmap to compare against.
  const PrimitivePainter p = painter();
  struct Case {
    const char* name;
    std::function<int32_t()> draw;
    PrimitivePainter::Coverage whole;
    uint32_t kind;  // the object that shows the primitive was drawn whole, or 0xFF
  } cases[] = {
      {"rectangle floor", [&] { return PM_PageManager_DrawRectangleFloor(pm_, &rect); },
       p.RectangleFloor(rect), PM_DLOBJ_RUN},
      {"rectangle", [&] { return PM_PageManager_DrawRectangle(pm_, &rect); }, p.Rectangle(rect),
       PM_DLOBJ_RUN},
      {"trapezoid floor", [&] { return PM_PageManager_DrawTrapezoidFloor(pm_, &trap); },
       p.TrapezoidFloor(trap), PM_DLOBJ_TRAPEZOID_FLOOR},
      {"trapezoid", [&] { return PM_PageManager_DrawTrapezoid(pm_, &trap); }, p.Trapezoid(trap),
       PM_DLOBJ_TRAPEZOID},
      {"thin line", [&] { return PM_PageManager_DrawThinLine(pm_, &line); }, p.ThinLine(line),
       PM_DLOBJ_EDGE},
      {"mask", [&] { return PM_PageManager_DrawMask(pm_, &mask); }, p.Mask(mask), 0xFF},
      {"scaled mask", [&] { return PM_PageManager_DrawScaledMask(pm_, &scaled); },
       p.ScaledMask(scaled), 0xFF},
      {"run list", [&] { return PM_PageManager_DrawRunList(pm_, &runs); }, p.RunList(runs), 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPage page = drawn(c.draw);
    EXPECT_EQ(page.bitmap.Differences(expected(c.whole)), "");
    // operator[] yields 0 for a kind that never appeared, so a missing object fails the check
    // instead of throwing; objects of other kinds are not counted.
    if (c.kind != 0xFF) {
      EXPECT_EQ(page.kinds[c.kind], 1);
    }
  }
}

// The clip shows only 100..120 in both directions, which none of these primitives reach; after
// that the empty clip must hide them as well.
TEST_F(ClipManagerTest, PrimitivesOutsideAClipDrawNothing) {
  setRectangleClip(100, 100, 120, 120);
  static const uint8_t BITS[2] = {0xFF, 0xFF};
  PM_Trapezoid trap = {20, 60, 30.0, 40.0, 0.5, -0.25};
  PM_ThinLine line = {15.5, 20.5, 90.5, 80.5};
  PM_Mask mask = {50, 50, 2, 8, 1, BITS};
  expectNothing(drawn([&] { return PM_PageManager_DrawTrapezoid(pm_, &trap); }));
  expectNothing(drawn([&] { return PM_PageManager_DrawThinLine(pm_, &line); }));
  expectNothing(drawn([&] { return PM_PageManager_DrawMask(pm_, &mask); }));
  setEmptyClip();
  expectNothing(drawn([&] { return PM_PageManager_DrawTrapezoid(pm_, &trap); }));
  expectNothing(drawn([&] { return PM_PageManager_DrawMask(pm_, &mask); }));
}

TEST_F(ClipManagerTest, FloorTrapezoidKeepsRunsOfLinesInsideTheClipWhole) {
  // Left edge fixed at 20, right edge from 40 moving right by 2 per line: lines
  // 12..16 end at 44..52 (inside x <= 52) and stay one trapezoid; lines 17..19
  // end beyond and are cut.
  setRectangleClip(0, 12, 52, PAGE_HEIGHT - 1);
  const PM_Trapezoid t = {10, 19, 20.0, 40.0, 0.0, 2.0};
  SpanList spans;
  for (int y = 12; y <= 19; ++y) spans.push_back({y, 20, std::min(40 + 2 * (y - 10), 52)});
  ReadPage page = drawn([&] { return PM_PageManager_DrawTrapezoidFloor(pm_, &t); });
  expectSpans(page, spans);
  // Exactly one floor-trapezoid object stands for the uncut run of lines; the cut lines reach the
  // page as other objects.
  EXPECT_EQ(page.kinds[PM_DLOBJ_TRAPEZOID_FLOOR], 1);
  EXPECT_EQ(t.y0, 10);  // the caller's record is left as it was
  // The round-half variant is clipped line by line.
  for (auto& s : spans) s[2] = std::min(40 + 2 * (s[0] - 10) - 1, 52);
  page = drawn([&] { return PM_PageManager_DrawTrapezoid(pm_, &t); });
  expectSpans(page, spans);
  // The round-half trapezoid is cut line by line, so no trapezoid object of its kind appears.
  EXPECT_EQ(page.kinds.count(PM_DLOBJ_TRAPEZOID), 0u);
}

// The widening of thin floor trapezoids, against a plain model.
TEST_F(ClipManagerTest, ThinFloorTrapezoidLinesAreWidenedToTouch) {
  // First case: left edges 10, 13, 16 and right edges 10.5, 13.5, so 10.5 < 13 and each line lies
  // wholly to the left of the next; the third case has r[0] 12 not below l[1] 11.
  const PM_Trapezoid cases[] = {
      {10, 14, 10.0, 10.5, 3.0, 3.0},    // rising: each line right of the one above
      {10, 14, 60.0, 60.5, -3.0, -3.0},  // falling
      {10, 14, 10.0, 12.0, 1.0, 1.0},    // rising but touching: not thin
      {10, 10, 10.0, 10.5, 3.0, 3.0},    // one line
  };
  for (const PM_Trapezoid& t : cases) {
    SCOPED_TRACE(t.xLeft);
    // The model keeps each line's edges in l[k] and r[k], plus one further value at k = n for the
    // line after the last, which the thin test for the last line uses.
    int n = t.y1 - t.y0 + 1;
    std::vector<double> l(n + 1), r(n + 1);
    for (int k = 0; k <= n; ++k) {
      l[k] = k == 0 ? t.xLeft : l[k - 1] + t.dxLeft;
      r[k] = k == 0 ? t.xRight : r[k - 1] + t.dxRight;
    }
    // Thinness needs both slopes of one sign and at least two lines, which is why the one-line
    // case is never widened.
    bool rising = t.dxLeft > 0 && t.dxRight > 0 && n > 1;
    bool falling = t.dxLeft < 0 && t.dxRight < 0 && n > 1;
    bool thin = (rising && (r[0] < l[1] || r[n - 1] < l[n])) ||
                (falling && (r[1] < l[0] || r[n] < l[n - 1]));
    SpanList spans;
    for (int k = 0; k < n; ++k) {
      double a = l[k], b = r[k];
      if (thin && rising) {
        if (k < n - 1) b = std::max(b, (r[k] + l[k + 1]) / 2);
        if (k > 0) a = std::min(a, (l[k] + r[k - 1]) / 2);
      } else if (thin && falling) {
        if (k < n - 1) a = std::min(a, (l[k] + r[k + 1]) / 2);
        if (k > 0) b = std::max(b, (r[k] + l[k - 1]) / 2);
      }
      // The widened ends are floored to pixels as the floor family does.
      spans.push_back({t.y0 + k, static_cast<int>(std::floor(a)), static_cast<int>(std::floor(b))});
    }
    // A free figure covering every pixel of every line, so the result must equal the unclipped
    // model exactly.
    setFreeClip(0, std::vector<ClipLine>(PAGE_HEIGHT, ClipLine{{0, PAGE_WIDTH - 1}}));
    expectSpans(drawn([&] { return PM_PageManager_DrawTrapezoidFloor(pm_, &t); }), spans);
    // Partly inside a rectangular clip, a thin one is clipped line by line the same way.
    if (thin) {
      setRectangleClip(0, 0, PAGE_WIDTH - 1, 12);
      expectSpans(drawn([&] { return PM_PageManager_DrawTrapezoidFloor(pm_, &t); }),
                  SpanList(spans.begin(), spans.begin() + 3));
    }
  }
}

// ---------------------------------------------------------------------------
// Free figures

TEST_F(ClipManagerTest, SpanCrossingThreeClipSpansGivesThreeIntegerSpans) {
  setFreeClip(40, {{{0, 9}, {20, 29}, {40, 49}, {60, 69}}});
  PM_Span s = {40, 5.0, 45.0};
  expectSpans(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }),
              {{40, 5, 9}, {40, 20, 29}, {40, 40, 45}});
  s = {41, 5.0, 45.0};  // a line without spans
  expectNothing(drawn([&] { return PM_PageManager_DrawSpanFloor(pm_, &s); }));
}

TEST_F(ClipManagerTest, RunListRunsBeyondTheDeclaredWidthAreClipped) {
  // The box 10..17 x 10..11 lies inside the clip, but a run reaches x 10 + 150.
  setRectangleClip(0, 0, 100, 100);
  static const uint16_t COUNTS[2] = {1, 2};
  static const int16_t RUNS[6] = {0, 3, 2, 150, -20, -5};
  PM_RunList runs = {10, 10, 2, 8, PM_RUNLIST_FORMAT, 2, 3, COUNTS, RUNS};
  expectSpans(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }),
              {{10, 10, 13}, {11, 12, 100}, {11, 0, 5}});
  // More lines than the declared height are clipped too.
  static const int16_t INSIDE[6] = {0, 3, 2, 5, 1, 1};
  // Declared one line high at row 99, but counts give two lines; the second still lands on row
  // 100, which the clip shows.
  runs = {10, 99, 1, 8, PM_RUNLIST_FORMAT, 2, 3, COUNTS, INSIDE};
  expectSpans(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }),
              {{99, 10, 13}, {100, 12, 15}, {100, 11, 11}});
  // Counts beyond the runs given, another format, missing arrays: refused.
  runs = {10, 10, 2, 8, PM_RUNLIST_FORMAT, 2, 2, COUNTS, RUNS};
  expectNothing(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }, 1));
  // Any format other than PM_RUNLIST_FORMAT is refused.
  runs = {10, 10, 2, 8, 2, 2, 3, COUNTS, RUNS};
  expectNothing(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }, 1));
  runs = {10, 10, 2, 8, PM_RUNLIST_FORMAT, 2, 3, nullptr, RUNS};
  expectNothing(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }, 1));
  // No lines: nothing, successfully.
  runs = {10, 10, 2, 8, PM_RUNLIST_FORMAT, 0, 0, nullptr, nullptr};
  expectNothing(drawn([&] { return PM_PageManager_DrawRunList(pm_, &runs); }));
}

TEST_F(ClipManagerTest, MasksUnderAFreeFigure) {
  setFreeClip(10, {{{0, 3}, {6, 100}}, {{0, 100}}});
  static const uint8_t BITS[4] = {0xF0, 0x80, 0x0F, 0x00};  // rows of 9 bits
  PM_Mask m = {0, 10, 2, 9, 1, BITS};
  expectSpans(drawn([&] { return PM_PageManager_DrawMask(pm_, &m); }),
              {{10, 0, 3}, {10, 8, 8}, {11, 4, 7}});
  m.polarity = 0;  // clear bits paint
  expectSpans(drawn([&] { return PM_PageManager_DrawMask(pm_, &m); }),
              {{10, 6, 7}, {11, 0, 3}, {11, 8, 8}});
  // A 1 x 1 mask enlarged to 4 x 4 paints four spans of width 4.
  static const uint8_t ONE[1] = {0x80};
  // Fields run x, y, source height, source width, destination height, destination width: one bit
  // at 20,10 enlarged to 4 by 4.
  PM_ScaledMask s = {20, 10, 1, 1, 4, 4, 1, ONE};
  setFreeClip(0, std::vector<ClipLine>(PAGE_HEIGHT, ClipLine{{0, PAGE_WIDTH - 1}}));
  expectSpans(drawn([&] { return PM_PageManager_DrawScaledMask(pm_, &s); }),
              {{10, 20, 23}, {11, 20, 23}, {12, 20, 23}, {13, 20, 23}});
  // A destination smaller than the source is refused with 1.
  s = {20, 10, 2, 2, 1, 1, 1, ONE};  // a reduction is refused
  expectNothing(drawn([&] { return PM_PageManager_DrawScaledMask(pm_, &s); }, 1));
}

TEST_F(ClipManagerTest, WideMasksOfLongRunsUnderAFreeFigure) {
  // Rows built of stretches of clear, set and mixed bits (runs across bytes
  // and eight-byte words, starting and ending anywhere), placed partly beside
  // the page on every side: the page holds exactly the pixels whose bits
  // paint, as a plain walk over the bits puts them.
  setFreeClip(0, std::vector<ClipLine>(PAGE_HEIGHT, ClipLine{{0, PAGE_WIDTH - 1}}));
  std::mt19937 random(5);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 60; ++round) {
    // Each row starts on a byte boundary; a 9-bit row takes 2 bytes.
    const int w = uniform(1, 300), h = uniform(1, 12), stride = (w + 7) / 8;
    std::vector<uint8_t> bits(size_t(stride) * h, 0);
    for (int r = 0; r < h; ++r)
      for (int k = 0; k < w;) {
        // Stretches are clear (0), set (1) or random (2), up to 150 bits, so runs cross many bytes
        // and words.
        const int kind = uniform(0, 2), n = uniform(1, 150);
        for (int i = k; i < std::min(w, k + n); ++i)
          if (kind == 1 || (kind == 2 && uniform(0, 1) == 1))
            bits[size_t(r) * stride + i / 8] |= uint8_t(0x80 >> (i % 8));
        k += n;
      }
    // x from -w + 1 keeps the last column at 0 or beyond, and y likewise, so a mask may hang over
    // any edge.
    const int x = uniform(-w + 1, PAGE_WIDTH - 1), y = uniform(-h + 1, PAGE_HEIGHT - 1);
    // Polarity alternates between rounds, so both the set-bit and clear-bit paths get tested.
    const uint8_t polarity = static_cast<uint8_t>(round % 2);
    PM_Mask m = {x, y, h, w, polarity, bits.data()};
    SpanList spans;
    for (int r = 0; r < h; ++r)
      for (int i = 0; i < w; ++i) {
        const bool set = (bits[size_t(r) * stride + i / 8] & (0x80 >> (i % 8))) != 0;
        const int px = x + i, py = y + r;
        // The model paints a pixel when its bit matches the polarity and it lies on the page, one
        // single-pixel span each.
        if (set == (polarity == 1) && px >= 0 && px < PAGE_WIDTH && py >= 0 && py < PAGE_HEIGHT)
          spans.push_back({py, px, px});
      }
    expectSpans(drawn([&] { return PM_PageManager_DrawMask(pm_, &m); }), spans);
  }
}

// ---------------------------------------------------------------------------
// Rectangle-versus-clip test

TEST_F(ClipManagerTest, ClipRectangleForms) {
  // ClipRectangle reports in result 0 for nothing visible, 1 for a rectangle written back into r
  // (y0, y1, x0, x1), or 2 for an array of spans returned with its count; the caller frees that
  // array.
  PM_ImageSpan* spans = nullptr;
  int32_t result = -1, count = -1;
  // A span clip whose lines 5..9 each hold 0..99 is a rectangle for the request.
  setFreeClip(5, std::vector<ClipLine>(5, ClipLine{{0, 99}}));
  PM_RectangleInt r = {0, 20, 0, 200};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(spans, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ((std::vector<int>{r.y0, r.y1, r.x0, r.x1}), (std::vector<int>{5, 9, 0, 99}));
  // With a hole it is a span array.
  setFreeClip(5, {{{0, 99}}, {{0, 9}, {20, 99}}});
  r = {0, 20, 5, 30};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 2);
  ASSERT_EQ(count, 3);
  EXPECT_EQ((std::vector<int>{spans[0].y, spans[0].x0, spans[0].x1, spans[1].y, spans[1].x0,
                              spans[1].x1, spans[2].y, spans[2].x0, spans[2].x1}),
            (std::vector<int>{5, 5, 30, 6, 5, 9, 6, 20, 30}));
  // The span array comes from the services' allocator and goes back through it.
  HB_Services_Free(services_.get(), spans);
  // Nothing visible; an empty request.
  r = {50, 60, 0, 10};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 0);
  // y0 of 8 above y1 of 6 is an empty request, answered with 0 and no error.
  r = {8, 6, 0, 10};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 0);
  // Rectangular clip: inside unchanged, partly cut, disjoint nothing.
  setRectangleClip(10, 10, 50, 50);
  r = {20, 30, 20, 30};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ((std::vector<int>{r.y0, r.y1, r.x0, r.x1}), (std::vector<int>{20, 30, 20, 30}));
  // Partly outside: rows 0..30 become 10..30 and columns 20..90 become 20..50.
  r = {0, 30, 20, 90};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ((std::vector<int>{r.y0, r.y1, r.x0, r.x1}), (std::vector<int>{10, 30, 20, 50}));
  r = {60, 70, 20, 30};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 0);
  setEmptyClip();
  r = {20, 30, 20, 30};
  ASSERT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 0);
  EXPECT_EQ(result, 0);
}

TEST_F(ClipManagerTest, ClipRectangleIsRefusedWhileAClipIsBuilt) {
  setFreeClip(5, std::vector<ClipLine>(5, ClipLine{{0, 99}}));
  // Taking a node from the building pool and setting mode 1 stands for a clip under construction.
  PM_Node* building = PM_NodePool_Get(cm_->buildingPool);
  ASSERT_NE(building, nullptr);
  cm_->mode = 1;
  // spans starts as a non-null pointer so the test can see the refusal clear it.
  PM_ImageSpan* spans = reinterpret_cast<PM_ImageSpan*>(&spans);
  int32_t result = -1, count = -1;
  PM_RectangleInt r = {0, 20, 0, 200};
  EXPECT_EQ(PM_PageManager_ClipRectangle(pm_, &r, &result, &spans, &count), 1);
  EXPECT_EQ(spans, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(errCount(), 1);
  // The building clip's nodes are untouched.
  EXPECT_EQ(PM_NodePool_Count(cm_->buildingPool), 1);
  // Mode is put back so the fixture's later steps see no build in progress.
  cm_->mode = 0;
}

// ---------------------------------------------------------------------------
// Offset

TEST_F(ClipManagerTest, OffsetOfARectangle) {
  // From the page clip, moving left by 10 puts x0 at -10, which is cut to 0, and x1 at PAGE_WIDTH
  // - 11.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, -10, 0), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  EXPECT_EQ(cm_->currentRect.x0, 0);
  EXPECT_EQ(cm_->currentRect.x1, PAGE_WIDTH - 11);
  EXPECT_EQ(cm_->currentRect.y1, PAGE_HEIGHT - 1);
  // Moving by 5, 7 gives x0 5 and y0 7; the far edges become PAGE_WIDTH - 6 and, after cutting,
  // stay on the page's last line.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 5, 7), 0);
  EXPECT_EQ((std::vector<int>{cm_->currentRect.x0, cm_->currentRect.y0, cm_->currentRect.x1,
                              cm_->currentRect.y1}),
            (std::vector<int>{5, 7, PAGE_WIDTH - 6, PAGE_HEIGHT - 1}));
  // Moved wholly off the page (even by the largest offsets): empty.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, INT32_MAX, INT32_MIN), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
  // Offsetting an empty clip leaves it empty; only InitClip brings back the page rectangle.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 3, 3), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
  ASSERT_EQ(PM_PageManager_InitClip(pm_), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  EXPECT_EQ(cm_->currentRect.x1, PAGE_WIDTH - 1);
}

TEST_F(ClipManagerTest, OffsetOfAFreeFigure) {
  // Four spans on three lines, so four nodes in the current pool.
  std::vector<ClipLine> figure(PAGE_HEIGHT);
  figure[0] = {{0, 5}};
  figure[1] = {{10, 20}, {190, 199}};
  figure[PAGE_HEIGHT - 1] = {{70, 80}};
  setFreeClip(0, figure);
  ASSERT_EQ(PM_NodePool_Count(cm_->currentPool), 4);
  // Down by one: the last line leaves the page and gives its node back.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 0, 1), 0);
  std::vector<ClipLine> lines = freeClipLines();
  EXPECT_TRUE(lines[0].empty());
  EXPECT_EQ(lines[1], (ClipLine{{0, 5}}));
  EXPECT_EQ(lines[2], (ClipLine{{10, 20}, {190, 199}}));
  EXPECT_EQ(PM_NodePool_Count(cm_->currentPool), 3);
  // Right by 5: a span crossing the right edge is cut.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 5, 0), 0);
  lines = freeClipLines();
  EXPECT_EQ(lines[1], (ClipLine{{5, 10}}));
  // 190..199 moved by 5 becomes 195..204, cut at 199.
  EXPECT_EQ(lines[2], (ClipLine{{15, 25}, {195, 199}}));
  // Up by two and left by 196: lines leave at the top, spans leave at the left.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, -196, -2), 0);
  lines = freeClipLines();
  EXPECT_EQ(lines[0], (ClipLine{{0, 3}}));
  for (int y = 1; y < PAGE_HEIGHT; ++y) EXPECT_TRUE(lines[y].empty()) << y;
  EXPECT_EQ(PM_NodePool_Count(cm_->currentPool), 1);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_FREE);
  // Moving up by INT32_MIN removes every remaining line and returns its node, without overflow.
  ASSERT_EQ(PM_PageManager_OffsetClip(pm_, 0, INT32_MIN), 0);
  EXPECT_EQ(PM_NodePool_Count(cm_->currentPool), 0);
}

// ---------------------------------------------------------------------------
// Images

TEST_F(ClipManagerTest, ImageSpansFollowTheClip) {
  // While an image is pending the display-list pool stays locked and imageSpanCount holds the
  // number of clip spans the image covers; EndImage unlocks the pool and releases imageSpans.
  auto drawImage = [&](int32_t expectedSpans) {
    return drawn([&] {
      PM_ImageRecord image = {10, 20, 30, 4, 30, 4, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
      int32_t r = PM_PageManager_StartImage(pm_, &image);
      EXPECT_EQ(r, 0);
      EXPECT_NE(image.buffer, nullptr);
      EXPECT_EQ(services_.get()->displayListPool->locked, 1);
      EXPECT_EQ(cm_->imageSpanCount, expectedSpans);
      r = PM_PageManager_EndImage(pm_);
      EXPECT_EQ(services_.get()->displayListPool->locked, 0);
      EXPECT_EQ(cm_->imageSpans, nullptr);
      return r;
    });
  };
  auto painted = [](const ReadPage& page, int x, int y) { return page.bitmap.at(x, y) != 0; };
  // The clip shows columns 0..25 from row 21; the image covers columns 10..39 of rows 20..23, so
  // three lines show, each at 10..25.
  setRectangleClip(0, 21, 25, 100);
  ReadPage page = drawImage(3);
  for (int y = 18; y < 26; ++y) {
    for (int x = 0; x < 60; ++x) {
      EXPECT_EQ(painted(page, x, y), y >= 21 && y <= 23 && x >= 10 && x <= 25) << x << "," << y;
    }
  }
  // Outside the clip: no spans, but the image is started and ended.
  setRectangleClip(100, 100, 120, 120);
  expectNothing(drawImage(0));
  // A free figure with a hole.
  setFreeClip(20, {{{0, 14}, {16, 100}}});
  page = drawImage(2);
  EXPECT_TRUE(painted(page, 14, 20));
  EXPECT_FALSE(painted(page, 15, 20));
  EXPECT_TRUE(painted(page, 39, 20));
  EXPECT_FALSE(painted(page, 40, 20));
  EXPECT_FALSE(painted(page, 14, 21));
}

TEST_F(ClipManagerTest, ImageStartAndEndMustPair) {
  PM_ImageRecord image = {10, 20, 30, 4, 30, 4, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  // EndImage with no image started is an error.
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 1);
  ASSERT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  EXPECT_EQ(PM_PageManager_StartImage(pm_, &image), 1);  // the first stays pending
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 0);
  // The pending image was already ended, so a third end fails; with the refused start, three
  // errors are counted.
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 1);
  EXPECT_EQ(errCount(), 3);
}

TEST_F(ClipManagerTest, FailedImageStartLeavesNoImagePending) {
  // Destination smaller than the source: the store refuses the image.
  PM_ImageRecord bad = {10, 20, 30, 4, 60, 4, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  // A refused start must leave no pending image and no span array, so a later start and end pair
  // still works.
  EXPECT_EQ(PM_PageManager_StartImage(pm_, &bad), 1);
  EXPECT_EQ(cm_->imagePending, 0);
  EXPECT_EQ(cm_->imageSpans, nullptr);
  PM_ImageRecord image = {10, 20, 30, 4, 30, 4, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  EXPECT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  EXPECT_EQ(PM_PageManager_EndImage(pm_), 0);
}

TEST_F(ClipManagerTest, ImageWithoutMemoryForItsSpansIsClippedLineByLine) {
  setFreeClip(20, {{{0, 14}, {16, 100}}, {}, {{12, 12}}});
  // Keep some high-end room for the image store (a free block above a small
  // fence stays with the high end), then take every free byte of the low end.
  void* reserve = HB_Services_AllocHigh(services_.get(), 64 * 1024);
  void* fence = HB_Services_AllocHigh(services_.get(), 8);
  HB_Services_FreeHigh(services_.get(), reserve);
  std::vector<void*> taken;
  // Halving the request size down to 8 bytes takes every free block of the low end, so the span
  // array for the image cannot be allocated.
  for (size_t bytes = 1u << 20; bytes >= 8; bytes /= 2) {
    while (void* p = HB_Services_Alloc(services_.get(), bytes)) taken.push_back(p);
  }
  ReadPage page = drawn([&] {
    PM_ImageRecord image = {10, 20, 30, 4, 30, 4, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
    EXPECT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
    // -1 marks an image drawn without a span array, clipped line by line when it is ended.
    EXPECT_EQ(cm_->imageSpanCount, -1);
    int32_t result = PM_PageManager_EndImage(pm_);
    // An alpha mask gives up instead.
    PM_AlphaMaskRecord alpha = {10, 20, 30, 4, 30, 4, 0, nullptr, nullptr};
    EXPECT_EQ(PM_PageManager_StartAlphaMask(pm_, &alpha), 1);
    EXPECT_EQ(cm_->imagePending, 0);
    // Memory goes back inside the draw so that finishing the page can allocate again.
    for (void* p : taken) HB_Services_Free(services_.get(), p);
    return result;
  });
  // The fence goes back only now, after drawing has run with the high end as set up.
  HB_Services_FreeHigh(services_.get(), fence);
  for (int y = 0; y < PAGE_HEIGHT; ++y) {
    for (int x = 0; x < PAGE_WIDTH; ++x) {
      bool shows =
          (y == 20 && ((x >= 10 && x <= 14) || (x >= 16 && x <= 39))) || (y == 22 && x == 12);
      EXPECT_EQ(page.bitmap.at(x, y) != 0, shows) << x << "," << y;
    }
  }
}

TEST_F(ClipManagerTest, AlphaMasksAreRefusedByTheDisplayList) {
  PM_AlphaMaskRecord alpha = {10, 20, 30, 4, 30, 4, 0, nullptr, nullptr};
  // Refused even under the page clip, leaving nothing pending, so the matching end is an error as
  // well.
  EXPECT_EQ(PM_PageManager_StartAlphaMask(pm_, &alpha), 1);
  EXPECT_EQ(cm_->imagePending, 0);
  EXPECT_EQ(PM_PageManager_EndAlphaMask(pm_), 1);
}

// ---------------------------------------------------------------------------
// While a clip is built

TEST_F(ClipManagerTest, ImageDuringABuildWritesNothingToWrite) {
  uint8_t stale = 0;
  ReadPage page = drawn([&] {
    // In mode 2 the start succeeds but clears inFile, buffer and file, so the caller has nowhere
    // to write image data; the pool is never locked.
    cm_->mode = 2;
    // Non-null buffer and file values are preset so the test can see the entry clear them.
    PM_ImageRecord image = {10, 20, 30, 4, 30, 4, PM_PIXEL_RGB24, 0, 1, &stale, stdin};
    EXPECT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
    EXPECT_EQ(image.inFile, 0);
    EXPECT_EQ(image.buffer, nullptr);
    EXPECT_EQ(image.file, nullptr);
    EXPECT_EQ(services_.get()->displayListPool->locked, 0);
    EXPECT_EQ(PM_PageManager_EndImage(pm_), 0);
    PM_AlphaMaskRecord alpha = {10, 20, 30, 4, 30, 4, 1, &stale, stdin};
    EXPECT_EQ(PM_PageManager_StartAlphaMask(pm_, &alpha), 0);
    EXPECT_EQ(alpha.inFile, 0);
    EXPECT_EQ(alpha.buffer, nullptr);
    EXPECT_EQ(alpha.file, nullptr);
    EXPECT_EQ(PM_PageManager_EndAlphaMask(pm_), 0);
    EXPECT_EQ(cm_->imagePending, 0);
    cm_->mode = 0;
    return 0;
  });
  expectNothing(page);
}

// Collects what the building callbacks receive, in call order.
struct Built {
  std::vector<std::vector<int>> spans;
  std::vector<std::vector<int>> rectangles;
};
// Global, since the callbacks are plain functions that get only the manager.
Built gBuilt;
int32_t recordSpan(PM_ClipManager*, int32_t y, int32_t x0, int32_t x1) {
  gBuilt.spans.push_back({y, x0, x1});
  return 0;
}
// Takes x0, y0, x1, y1, an order unlike PM_Rectangle's y0, y1, x0, x1.
int32_t recordRectangle(PM_ClipManager*, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  gBuilt.rectangles.push_back({x0, y0, x1, y1});
  return 0;
}
// Returns 1, which stops the conversion.
int32_t failSpan(PM_ClipManager*, int32_t, int32_t, int32_t) { return 1; }

TEST_F(ClipManagerTest, BuildingModesConvertInsteadOfDrawing) {
  cm_->spanCallback = recordSpan;
  cm_->rectangleCallback = recordRectangle;
  gBuilt = {};
  ReadPage page = drawn([&] {
    // Mode 3 turns primitives into span and rectangle callbacks and puts nothing on the page.
    cm_->mode = 3;
    // Round-half columns 10.0..110.0 give 10..109; rows 20..220 are cut to PAGE_HEIGHT, one line
    // past the page.
    PM_Rectangle rect = {20, 220, 10.0, 110.0};
    EXPECT_EQ(PM_PageManager_DrawRectangle(pm_, &rect), 0);
    // A rectangle far beyond every side is clamped to -1..PAGE_WIDTH and starts at line -1.
    PM_Rectangle off = {-5000000, 3, -1e9, 1e9};
    EXPECT_EQ(PM_PageManager_DrawRectangleFloor(pm_, &off), 0);
    // Rows 5..4 are empty and produce no callback.
    PM_Rectangle empty = {5, 4, 1.0, 9.0};
    EXPECT_EQ(PM_PageManager_DrawRectangleFloor(pm_, &empty), 0);
    PM_Span span = {7, 3.6, 4.4};
    EXPECT_EQ(PM_PageManager_DrawSpan(pm_, &span), 0);  // empty: dropped
    // The floor span gives 3..4, the only span of the first recorded line.
    EXPECT_EQ(PM_PageManager_DrawSpanFloor(pm_, &span), 0);
    // The column is reported as one single-pixel span per line from 140 to the page's last line;
    // unlike rectangles, it stops at the page.
    PM_Column column = {5, 140.0, 1e9};
    EXPECT_EQ(PM_PageManager_DrawColumnFloor(pm_, &column), 0);
    cm_->mode = 0;
    return 0;
  });
  expectNothing(page);
  // Rectangles keep one line and one column beyond the page at most.
  EXPECT_EQ(gBuilt.rectangles,
            (std::vector<std::vector<int>>{{10, 20, 109, PAGE_HEIGHT}, {-1, -1, PAGE_WIDTH, 3}}));
  std::vector<std::vector<int>> spans = {{7, 3, 4}};
  for (int y = 140; y < PAGE_HEIGHT; ++y) spans.push_back({y, 5, 5});
  EXPECT_EQ(gBuilt.spans, spans);
  // A failing callback stops the conversion with 1.
  cm_->mode = 3;
  cm_->spanCallback = failSpan;
  PM_Trapezoid t = {10, 20, 5.0, 50.0, 0.0, 0.0};
  // The trapezoid reaches the span callback, whose failure ends the call with 1.
  EXPECT_EQ(PM_PageManager_DrawTrapezoid(pm_, &t), 1);
  // Without a building pair the entries refuse.
  cm_->spanCallback = nullptr;
  // With no span callback the build cannot run, so the entry refuses.
  EXPECT_EQ(PM_PageManager_DrawTrapezoid(pm_, &t), 1);
  // A mode out of range is reported with the entry's line.
  cm_->mode = 6;
  // messages_ collects error reports; each refused entry adds one naming its source file and line.
  messages_.clear();
  PM_Rectangle rect = {20, 220, 10.0, 110.0};
  EXPECT_EQ(PM_PageManager_DrawRectangleFloor(pm_, &rect), 1);
  EXPECT_EQ(PM_PageManager_EndAlphaMask(pm_), 1);
  EXPECT_EQ(messages_, (std::vector<std::string>{"ERR:PageManager/src/PM_PageManager.cpp,365\n",
                                                 "ERR:PageManager/src/PM_PageManager.cpp,755\n"}));
  // A negative mode is refused the same way.
  cm_->mode = -1;
  PM_Span span = {7, 3.6, 4.4};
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
  // result is 0 where the entry must clip the primitive and 1 where it must refuse it: NaN values,
  // a negative height and an image the store refuses.
  const std::vector<Case> cases = {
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
      {"span far below", 0,
       [&] {
         PM_Span s = {INT32_MAX, 0.0, 10.0};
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
         // A line count of INT32_MAX - INT32_MIN + 1 does not fit in 32 bits; the entry must still
         // finish in time bounded by the page.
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
         // x + width passes INT32_MAX, so the mask's end cannot be computed in 32 bits.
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
         // The destination runs from INT32_MIN for INT32_MAX pixels, ending at -2, just left of
         // and above the page.
         PM_ScaledMask m = {INT32_MIN, INT32_MIN, 1, 1, INT32_MAX, INT32_MAX, 1, BITS};
         return PM_PageManager_DrawScaledMask(pm_, &m);
       }},
      {"far run list", 0,
       [&] {
         static const uint16_t COUNTS[1] = {1};
         static const int16_t RUNS[2] = {-32768, 32767};
         // Adding runs of -32768..32767 to an origin at INT32_MAX leaves the 32-bit range.
         PM_RunList r = {INT32_MAX, INT32_MIN + 1, 1, 1, PM_RUNLIST_FORMAT, 1, 1, COUNTS, RUNS};
         return PM_PageManager_DrawRunList(pm_, &r);
       }},
      {"huge image", 1,  // the store refuses it; nothing stays pending
       [&] {
         PM_ImageRecord image = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1,      1,
                                 0,         0,         0,         nullptr,   nullptr};
         int32_t r = PM_PageManager_StartImage(pm_, &image);
         // Even refused, the image must leave nothing pending, so the next case starts clean.
         EXPECT_EQ(cm_->imagePending, 0);
         return r != 0 ? r : PM_PageManager_EndImage(pm_);
       }},
  };
  // The page, a rectangle, and a free figure with a hole at 10..99 on every line.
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
      // Every case runs under every clip, with the clip set again each time, since a case may
      // change what is current.
      ReadPage page = drawn(c.draw, c.result);
      for (int y = 0; y < PAGE_HEIGHT; ++y) {
        for (int x = 0; x < PAGE_WIDTH; ++x) {
          if (page.bitmap.at(x, y) != 0) {
            // A painted pixel must be one the current clip shows, whatever the coordinates were.
            ASSERT_TRUE(clipShows(x, y)) << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
