/*
 * Tests the line pool against stage needs: how width and margins are rounded to their alignments,
 * how span and planar lines are handed out and taken back, reference counting, and how bad
 * arguments and a lack of memory are refused. Each test makes a pool from an OutputServices area
 * and releases it, and some compare the area's bytes in use with a baseline to show nothing is
 * left behind.
 */
#include "EdgeSink/src/ES_LinePool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "support/OutputServices.h"

namespace {

// The first two caps fields stay 0, and both alignments default to 1.
ES_StageCaps Needs(int32_t spanLines, int32_t planarLines, int32_t left, int32_t right,
                   int32_t marginAlign = 1, int32_t widthAlign = 1) {
  return {0, 0, spanLines, planarLines, left, right, marginAlign, widthAlign};
}

// Expected padded width, left margin and right margin for a width and its needs.
struct SizingCase {
  int32_t width;
  ES_StageCaps needs;
  int32_t padded, left, right;
};

class LinePoolSizing : public testing::TestWithParam<SizingCase> {};

TEST_P(LinePoolSizing, MarginsAndWidthAreRoundedUpToTheirAlignments) {
  const SizingCase& c = GetParam();
  OutputServices services;
  ES_LinePool* pool = ES_LinePool_Create(services.get(), c.width, 10, 4, &c.needs);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->paddedWidth, c.padded);
  EXPECT_EQ(pool->leftMargin, c.left);
  EXPECT_EQ(pool->rightMargin, c.right);
  // The margins sit on both sides of the padded width.
  EXPECT_EQ(pool->totalWidth, c.left + c.padded + c.right);
  EXPECT_EQ(pool->paddedWidth % c.needs.widthAlignment, 0);
  EXPECT_EQ(pool->leftMargin % c.needs.marginAlignment, 0);
  EXPECT_EQ(pool->totalWidth % c.needs.marginAlignment, 0);
  EXPECT_GE(pool->paddedWidth, c.width);
  EXPECT_GE(pool->leftMargin, c.needs.leftMargin);
  EXPECT_GE(pool->rightMargin, c.needs.rightMargin);
  EXPECT_EQ(ES_LinePool_Release(pool), 0);
}

// Worked cases: width 13 with width alignment 8 pads to 16. Left 5 with margin alignment 4 becomes
// 8, and right 3 becomes 4, so the total is 28, a multiple of 4. For width 10, left 3 becomes 4
// and right 0 becomes 2, so the total is 16. For width 12, left 9 becomes 12 and right 1 becomes
// 6, so the total is 30. Width 0 still pads to 1.
INSTANTIATE_TEST_SUITE_P(Cases, LinePoolSizing,
                         testing::Values(SizingCase{1, Needs(1, 0, 0, 0), 1, 1,
                                                    0},  // a left margin is never 0
                                         SizingCase{100, Needs(1, 0, 32, 3), 100, 32, 3},
                                         SizingCase{0, Needs(1, 0, 0, 0), 1, 1, 0},
                                         SizingCase{13, Needs(1, 0, 0, 0, 1, 8), 16, 1, 0},
                                         SizingCase{16, Needs(1, 0, 0, 0, 1, 8), 16, 1, 0},
                                         SizingCase{5, Needs(1, 0, 0, 0, 1, 8), 8, 1, 0},
                                         SizingCase{13, Needs(1, 0, 5, 3, 4, 8), 16, 8, 4},
                                         SizingCase{10, Needs(1, 0, 3, 0, 4, 1), 10, 4, 2},
                                         SizingCase{12, Needs(1, 0, 9, 1, 6, 4), 12, 12, 6}));

// The pool has exactly the three span lines asked for, so a fourth request returns null until one
// comes back.
TEST(LinePool, HandsOutExactlyItsLinesAndRecoversWhenOneIsReturned) {
  OutputServices services;
  ES_StageCaps needs = Needs(3, 0, 2, 1);
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 50, 10, 3, &needs);
  ASSERT_NE(pool, nullptr);
  std::set<ES_SpanLine*> out;
  for (int i = 0; i < 3; ++i) {
    ES_SpanLine* line = ES_LinePool_GetLine(pool);
    ASSERT_NE(line, nullptr);
    out.insert(line);
  }
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(pool->freeSpanCount, 0);
  EXPECT_EQ(ES_LinePool_GetLine(pool), nullptr);
  ES_SpanLine* back = *out.begin();
  ES_LinePool_PutLine(pool, back);
  // The line just returned is the one handed out next.
  EXPECT_EQ(ES_LinePool_GetLine(pool), back);
  for (ES_SpanLine* line : out) ES_LinePool_PutLine(pool, line);
  EXPECT_EQ(pool->freeSpanCount, 3);
  ES_LinePool_Release(pool);
}

// With left margin 32 and margin alignment 1, the left margin stays 32, so a taken line's spans
// start 32 entries in and its pixels 32 × 4 bytes in. Lines come back in last-in, first-out order.
TEST(LinePool, FreeListIsLastInFirstOutAndATakenLineStartsEmpty) {
  OutputServices services;
  ES_StageCaps needs = Needs(2, 0, 32, 3);
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 40, 10, 4, &needs);
  ASSERT_NE(pool, nullptr);
  ES_SpanLine* a = ES_LinePool_GetLine(pool);
  ES_SpanLine* b = ES_LinePool_GetLine(pool);
  // The line is dirtied so the checks below show that taking it resets the count, the pixel state
  // and the span pointer.
  a->spanCount = 7;
  a->pixelData = ES_PIXELS_SOME;
  a->spans += 3;
  ES_LinePool_PutLine(pool, a);
  ES_LinePool_PutLine(pool, b);
  EXPECT_EQ(ES_LinePool_GetLine(pool), b);
  ES_SpanLine* again = ES_LinePool_GetLine(pool);
  ASSERT_EQ(again, a);
  EXPECT_EQ(again->spanCount, 0);
  EXPECT_EQ(again->pixelData, ES_PIXELS_NONE);
  EXPECT_EQ(again->spans, again->spanBase + 32);
  EXPECT_EQ(again->pixels, again->pixelBase + 32 * 4);
  ES_LinePool_Release(pool);
}

// Each fill covers totalWidth entries from the buffer's base, with the fourth Create argument 3 as
// the bytes per pixel.
TEST(LinePool, EveryLineBufferCoversTheTotalWidth) {
  // Under the sanitizer build, touching one byte too many of any buffer is reported.
  OutputServices services;
  ES_StageCaps needs = Needs(2, 2, 5, 3, 4, 8);
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 21, 4, 3, &needs);
  ASSERT_NE(pool, nullptr);
  const size_t total = static_cast<size_t>(pool->totalWidth);
  for (int i = 0; i < 2; ++i) {
    ES_SpanLine* line = ES_LinePool_GetLine(pool);
    std::memset(line->spanBase, 0xA5, total * sizeof(ES_Span));
    std::memset(line->pixelBase, 0x5A, total * 3);
    ES_PlanarLine* planar = ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_PLANAR);
    std::memset(planar->base, 0x11, total * 3);
  }
  ES_LinePool_Release(pool);
}

// The pool has no span lines and two planar lines. Layout 2 is not served, and the refusal leaves
// both planar lines free.
TEST(LinePool, PlanarLinesSetTheirPlanesByLayout) {
  OutputServices services;
  ES_StageCaps needs = Needs(0, 2, 6, 2);
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 30, 10, 4, &needs);
  ASSERT_NE(pool, nullptr);
  const int32_t total = pool->totalWidth;
  EXPECT_EQ(ES_LinePool_GetPlanarLine(pool, 2), nullptr);
  EXPECT_EQ(pool->freePlanarCount, 2);

  ES_PlanarLine* planar = ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_PLANAR);
  ASSERT_NE(planar, nullptr);
  EXPECT_EQ(planar->layout, ES_LAYOUT_PLANAR);
  // Planar layout: each plane skips the 6-pixel left margin and lies totalWidth bytes after the
  // one before.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(planar->planes[i], planar->base + 6 + i * total);

  ES_PlanarLine* chunky = ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_CHUNKY);
  ASSERT_NE(chunky, nullptr);
  // Chunky layout: a single plane after 6 pixels of 4 bytes, with the other plane pointers null.
  EXPECT_EQ(chunky->planes[0], chunky->base + 6 * 4);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(chunky->planes[i], nullptr);
  EXPECT_EQ(ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_CHUNKY), nullptr);

  ES_LinePool_PutPlanarLine(pool, chunky);
  // The layout is set again on each take, so a line returned as chunky can come back as planar.
  EXPECT_EQ(ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_PLANAR), chunky);
  ES_LinePool_Release(pool);
}

// Returning the same line twice counts it once: the free count stays at the pool's two lines, and
// the two gets that follow give different lines.
TEST(LinePool, ALineReturnedTwiceIsNotHandedOutTwice) {
  OutputServices services;
  ES_StageCaps needs = Needs(2, 1, 0, 0);
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 8, 1, 1, &needs);
  ES_SpanLine* line = ES_LinePool_GetLine(pool);
  ES_LinePool_PutLine(pool, line);
  ES_LinePool_PutLine(pool, line);
  EXPECT_EQ(pool->freeSpanCount, 2);
  ES_SpanLine* first = ES_LinePool_GetLine(pool);
  ES_SpanLine* second = ES_LinePool_GetLine(pool);
  EXPECT_NE(first, second);
  EXPECT_EQ(ES_LinePool_GetLine(pool), nullptr);

  ES_PlanarLine* planar = ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_CHUNKY);
  ES_LinePool_PutPlanarLine(pool, planar);
  ES_LinePool_PutPlanarLine(pool, planar);
  EXPECT_EQ(pool->freePlanarCount, 1);
  ES_LinePool_Release(pool);
}

// Release returns 1 while references remain, 0 when the pool is freed, and -1 for null. The final
// release also frees the span line and planar line still out.
TEST(LinePool, TheLastReleaseFreesEverythingIncludingLinesStillOut) {
  OutputServices services;
  const int64_t baseline = services.bytesInUse();
  ES_StageCaps needs = Needs(4, 2, 32, 3);
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 600, 10, 4, &needs);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->references, 1);
  EXPECT_EQ(ES_LinePool_AddRef(pool), pool);
  ES_LinePool_AddRef(pool);
  ES_LinePool_GetLine(pool);
  ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_PLANAR);
  EXPECT_EQ(ES_LinePool_Release(pool), 1);
  EXPECT_EQ(ES_LinePool_Release(pool), 1);
  EXPECT_GT(services.bytesInUse(), baseline);
  EXPECT_EQ(ES_LinePool_Release(pool), 0);
  EXPECT_EQ(services.bytesInUse(), baseline);
  EXPECT_EQ(ES_LinePool_Release(nullptr), -1);
}

// The area is bounded at 200 KiB. The 40-line request fails and frees whatever it had already
// taken, and the same area still serves the smaller pool afterwards.
TEST(LinePool, CreateFailingForLackOfMemoryLeavesNothingBehind) {
  OutputServices services(200 * 1024);
  const int64_t baseline = services.bytesInUse();
  ES_StageCaps needs = Needs(40, 40, 32, 3);
  EXPECT_EQ(ES_LinePool_Create(services.get(), 1000, 10, 4, &needs), nullptr);
  EXPECT_EQ(services.bytesInUse(), baseline);
  // The area still serves a pool that fits.
  ES_StageCaps small = Needs(2, 1, 32, 3);
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 1000, 10, 4, &small);
  ASSERT_NE(pool, nullptr);
  ES_LinePool_Release(pool);
  EXPECT_EQ(services.bytesInUse(), baseline);
}

// A negative width, 40000, or 32767 plus margins is refused. So are a fourth argument of 0 or 5,
// null needs, any negative count or margin, and a zero alignment.
TEST(LinePool, RefusesArgumentsItCannotServe) {
  OutputServices services;
  ES_StageCaps good = Needs(1, 1, 0, 0);
  EXPECT_EQ(ES_LinePool_Create(services.get(), -1, 1, 4, &good), nullptr);
  EXPECT_EQ(ES_LinePool_Create(services.get(), 40000, 1, 4, &good), nullptr);
  EXPECT_EQ(ES_LinePool_Create(services.get(), 32767, 1, 4, &good), nullptr);  // margins too
  EXPECT_EQ(ES_LinePool_Create(services.get(), 10, 1, 0, &good), nullptr);
  EXPECT_EQ(ES_LinePool_Create(services.get(), 10, 1, 5, &good), nullptr);
  EXPECT_EQ(ES_LinePool_Create(services.get(), 10, 1, 4, nullptr), nullptr);
  for (ES_StageCaps bad : {Needs(-1, 0, 0, 0), Needs(0, -1, 0, 0), Needs(1, 0, -1, 0),
                           Needs(1, 0, 0, -1), Needs(1, 0, 0, 0, 0, 1), Needs(1, 0, 0, 0, 1, 0)})
    EXPECT_EQ(ES_LinePool_Create(services.get(), 10, 1, 4, &bad), nullptr);
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 32700, 1, 1, &good);
  ASSERT_NE(pool, nullptr);
  // Fits is true for the width the pool was made with and false for a wider one or for 2 in its
  // last argument.
  EXPECT_EQ(ES_LinePool_Fits(pool, 32700, 1), 1);
  EXPECT_EQ(ES_LinePool_Fits(pool, 32701, 1), 0);
  EXPECT_EQ(ES_LinePool_Fits(pool, 100, 2), 0);
  ES_LinePool_Release(pool);
}

}  // namespace
