// A page of every command through the Imager job, the processor, the
// terminator and the page into the real page manager: with no shape
// constructors every drawing command fails and every other succeeds; with
// doubles every command succeeds; either way the display-list pool's low end
// is back where it was once the page has ended.
#include <gtest/gtest.h>

#include <functional>

#include "Imager/ChainFixture.h"
#include "Imager/ShapeDoubles.h"

namespace {

// One step of the page script: a label for failure messages, whether it fails when the table has
// no constructors, and the call on the job. The second argument carries the colour parameter.
struct Command {
  const char* what;
  bool draws;  // needs a shape, path or pattern constructor (without a path,
               // closing, clipping and drawing it do nothing and succeed)
  std::function<int32_t(IMG_Job*, RND_CstParameter*)> call;
};

const IMG_ShortPoint kLine[3] = {{1, 1}, {50, 9}, {80, 40}};
const int16_t kWidths[3] = {4, 5, 6};
const IMG_FloatPoint kCurve[6] = {{1, 1}, {5, 9}, {9, 1}, {12, 3}, {14, 8}, {20, 20}};
const IMG_IntPoint kStart = {2, 3};
const IMG_IntPoint kCorner = {40, 50};
const uint8_t kColour[3] = {10, 20, 30};
// Only the first byte is set; the other 63 are zero-initialised. Both the mask and raster patterns
// and the image mask read from this one buffer.
const uint8_t kBits[64] = {0x5A};
const float kRegion[8] = {1, 1, 20, 20, 30, 30, 60, 60};
const float kDashes[2] = {4, 2};
const uint16_t kLines[1] = {1};
const uint16_t kColumns[1] = {1};
const int32_t kHeight[1] = {3}, kX[1] = {5}, kWidth[1] = {7};

// Order matters. InitPath comes before the moves and adds. ClosePath and ClipPath act on that
// path. The second MovePoint and AddLinePath rebuild a path for DrawPath. A fresh vector is built
// on each call, so each page runs the same script.
std::vector<Command> EveryCommand() {
  return {
      {"SetColorParameter", false, [](IMG_Job* j, RND_CstParameter* c) {
         // This is the only step that uses the colour parameter; every other lambda ignores its
         // second argument through auto.
         return IMG_Job_SetColorParameter(j, c);
       }},
      {"SetAxis", false, [](IMG_Job* j, auto) { return IMG_Job_SetAxis(j, 1, 0, 0, -1, 0, 90); }},
      {"SetLineWidth", false, [](IMG_Job* j, auto) { return IMG_Job_SetLineWidth(j, 3); }},
      {"SetMiterLimit", false, [](IMG_Job* j, auto) { return IMG_Job_SetMiterLimit(j, 4); }},
      {"SetLineCap", false, [](IMG_Job* j, auto) { return IMG_Job_SetLineCap(j, 2); }},
      {"SetLineJoin", false, [](IMG_Job* j, auto) { return IMG_Job_SetLineJoin(j, 3); }},
      {"SetLineType 4", false, [](IMG_Job* j, auto) {
         return IMG_Job_SetLineType(j, 4, 0.5f, 0, nullptr);
       }},
      {"SetLineType 6", false, [](IMG_Job* j, auto) {
         // Line type 6 takes the two dash lengths in kDashes. Type 4 above passes a count of 0
         // with nullptr instead.
         return IMG_Job_SetLineType(j, 6, 0, 2, kDashes);
       }},
      {"AdjustStroke", false, [](IMG_Job* j, auto) { return IMG_Job_AdjustStroke(j, 1); }},
      {"SetFillMode", false, [](IMG_Job* j, auto) { return IMG_Job_SetFillMode(j, 2); }},
      {"SetDrawMode", false, [](IMG_Job* j, auto) { return IMG_Job_SetDrawMode(j, 3); }},
      {"SetRopMode", false, [](IMG_Job* j, auto) { return IMG_Job_SetRopMode(j, 2, 0xCC); }},
      {"SetGraphicsMode", false, [](IMG_Job* j, auto) { return IMG_Job_SetGraphicsMode(j, 1, 1); }},
      {"SetSolidColor", false, [](IMG_Job* j, auto) {
         return IMG_Job_SetSolidColor(j, 3, 4, kColour);
       }},
      {"SetHatchPattern", true, [](IMG_Job* j, auto) {
         return IMG_Job_SetHatchPattern(j, &kStart, 2, 4, 3, 1, kColour, kColour, 1, 3);
       }},
      {"SetMaskPattern", true, [](IMG_Job* j, auto) {
         return IMG_Job_SetMaskPattern(j, &kStart, 1, 4, 4, 0, kColour, kColour, 2, 8, 8, kBits);
       }},
      {"SetRasterPattern", true, [](IMG_Job* j, auto) {
         return IMG_Job_SetRasterPattern(j, &kStart, 3, 3, 8, 4, 4, 1, 16, kBits);
       }},
      {"InitClip", false, [](IMG_Job* j, auto) { return IMG_Job_InitClip(j); }},
      {"SetRectangleClip", true, [](IMG_Job* j, auto) {
         return IMG_Job_SetRectangleClip(j, 1, &kStart, &kCorner);
       }},
      {"SetClipRegion", true, [](IMG_Job* j, auto) {
         return IMG_Job_SetClipRegion(j, 4, 8, kRegion);
       }},
      {"SaveClip", false, [](IMG_Job* j, auto) { return IMG_Job_SaveClip(j); }},
      {"OffsetClip", false, [](IMG_Job* j, auto) { return IMG_Job_OffsetClip(j, 2, 3); }},
      {"RestoreClip", false, [](IMG_Job* j, auto) { return IMG_Job_RestoreClip(j); }},
      {"InitPath", true, [](IMG_Job* j, auto) { return IMG_Job_InitPath(j); }},
      {"MovePoint", true, [](IMG_Job* j, auto) { return IMG_Job_MovePoint(j, 5, 5); }},
      {"AddLinePath", true, [](IMG_Job* j, auto) { return IMG_Job_AddLinePath(j, 2, kCurve); }},
      {"AddRectanglePath", true, [](IMG_Job* j, auto) {
         return IMG_Job_AddRectanglePath(j, 30, 40);
       }},
      {"AddBezierPath", true, [](IMG_Job* j, auto) { return IMG_Job_AddBezierPath(j, 2, kCurve); }},
      {"AddRoundRectanglePath", true, [](IMG_Job* j, auto) {
         return IMG_Job_AddRoundRectanglePath(j, 1, 1, 30, 30, 4, 4);
       }},
      {"AddEllipseArcPath", true, [](IMG_Job* j, auto) {
         return IMG_Job_AddEllipseArcPath(j, 50, 50, 10, 5, 0, 90);
       }},
      {"ClosePath", false, [](IMG_Job* j, auto) { return IMG_Job_ClosePath(j); }},
      {"ClipPath", false, [](IMG_Job* j, auto) { return IMG_Job_ClipPath(j, 2); }},
      {"MovePoint again", true, [](IMG_Job* j, auto) { return IMG_Job_MovePoint(j, 6, 6); }},
      {"AddLinePath again", true, [](IMG_Job* j, auto) {
         // This uses three of kCurve's six points, where the first AddLinePath used two.
         return IMG_Job_AddLinePath(j, 3, kCurve);
       }},
      {"DrawPath", false, [](IMG_Job* j, auto) { return IMG_Job_DrawPath(j); }},
      {"DrawLine", true, [](IMG_Job* j, auto) { return IMG_Job_DrawLine(j, 2, kLine); }},
      {"DrawScanline", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawScanline(j, 3, kLine, kWidths);
       }},
      {"DrawRectangle", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawRectangle(j, 1, 2, 30, 40, 1);
       }},
      {"DrawRectangleSet", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawRectangleSet(j, 1, 1, 4, kLines, kColumns, kHeight, kX, kWidth);
       }},
      {"DrawCircleArc", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawCircleArc(j, 40, 40, 10, 0, 180);
       }},
      {"DrawCirclePie", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawCirclePie(j, 40, 40, 10, 0, 180);
       }},
      {"DrawEllipseChord", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawEllipseChord(j, 40, 40, 10, 6, 0, 180);
       }},
      {"DrawBezier", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawBezier(j, 2, 0, 0, kCurve);
       }},
      {"DrawRoundRectangle", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawRoundRectangle(j, 1, 1, 40, 30, 5, 5);
       }},
      {"DrawImageMask", true, [](IMG_Job* j, auto) {
         return IMG_Job_DrawImageMask(j, 5, 5, 8, 0, 0, 8, 0, 0, 8, 8, 1, 8, kBits);
       }},
  };
}

// The shape doubles report into whatever gShapeLog points at. Setting it per test and clearing it
// afterwards keeps each test's counts and calls in its own log.
class ChainPageTest : public ChainTest {
 protected:
  void SetUp() override { gShapeLog = &log; }
  void TearDown() override { gShapeLog = nullptr; }
  ShapeLog log;
};

TEST_F(ChainPageTest, APageOfEveryCommandLeavesThePoolAsItWas) {
  // Each pass builds a new job over a different table: first an empty one, then doubles. A single
  // test can then show both the failing and the succeeding outcome.
  for (bool doubles : {false, true}) {
    SCOPED_TRACE(doubles ? "shape doubles" : "no shape constructors");
    // Resetting to an all-null table first means the doubles pass installs only what
    // UseShapeDoubles fills in.
    shapes = IMG_ShapeLinks{};
    if (doubles) UseShapeDoubles(&shapes);
    ASSERT_TRUE(createJob());
    ASSERT_EQ(IMG_Job_StartJob(own, 0), 0);
    // The baseline is taken after StartJob, so job-level allocations are excluded. Only what a
    // page takes must come back by EndPage.
    const int64_t before = poolInUse();
    // Two pages show that EndPage returns the pool every time, not just on the first page.
    for (int round = 0; round < 2; ++round) {
      std::vector<uint8_t> record = pageRecord(2, 200, 100);
      ASSERT_EQ(IMG_Job_StartPage(own, record.data(), nullptr, pmParameter), 0);
      for (const Command& c : EveryCommand()) {
        // For example, DrawLine expects -1 with the empty table and 0 with doubles. SetLineWidth
        // expects 0 in both passes.
        const int32_t expected = c.draws && !doubles ? -1 : 0;
        EXPECT_EQ(c.call(own, colour), expected) << c.what;
      }
      EXPECT_EQ(IMG_Job_EndPage(own), 0);
      EXPECT_EQ(poolInUse(), before) << "after page " << round + 1;
    }
    // Checked after both pages: every shape and path the doubles created on either page must have
    // been released.
    EXPECT_EQ(log.shapesAlive, 0);
    EXPECT_EQ(log.pathsAlive, 0);
    EXPECT_EQ(IMG_Job_EndJob(own), 0);
    IMG_Job_Destroy(own);
    // Clearing own stops the fixture's destructor from destroying the job a second time.
    own = nullptr;
  }
}

// Same script over the engine's real table. Step results are not checked here, because which
// drawing constructors exist depends on that table.
TEST_F(ChainPageTest, APageOfEveryCommandOnTheEnginesOwnShapesLeavesThePoolAsItWas) {
  shapes = IMG_SHAPE_LINKS;
  ASSERT_TRUE(createJob());
  ASSERT_EQ(IMG_Job_StartJob(own, 0), 0);
  const int64_t before = poolInUse();
  std::vector<uint8_t> record = pageRecord(2, 200, 100);
  ASSERT_EQ(IMG_Job_StartPage(own, record.data(), nullptr, pmParameter), 0);
  // Results are ignored. The script runs only so that every kind of allocation happens before the
  // checks below.
  for (const Command& c : EveryCommand()) c.call(own, colour);
  // What the engine has draws; what it has not refuses.
  ASSERT_EQ(IMG_Job_SetDrawMode(own, 2), 0);  // fill
  EXPECT_EQ(IMG_Job_DrawRectangle(own, 1, 2, 30, 40, 1), 0);
  EXPECT_EQ(IMG_Job_DrawCircleArc(own, 40, 40, 10, 0, 360), 0);
  // The expected result follows the table itself: 0 when the engine supplies a line constructor,
  // -1 when it does not.
  EXPECT_EQ(IMG_Job_DrawLine(own, 2, kLine), shapes.LineShapeCreate != nullptr ? 0 : -1);
  EXPECT_EQ(IMG_Job_EndPage(own), 0);
  // Even after real shapes were built, EndPage must return the pool's low end to its level from
  // before the page started.
  EXPECT_EQ(poolInUse(), before);
  EXPECT_EQ(IMG_Job_EndJob(own), 0);
}

}  // namespace
