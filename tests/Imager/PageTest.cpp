// The page's drawing state over the real interface and page manager, with
// doubles for the shapes, pattern brushes and paths it builds: brush slots and
// the default black brush, the brush matrix, clips (operation and fill rule
// restored), flip shifts, pattern ids, attribute refusals, paths, and the text
// bracket closed on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Imager/ChainFixture.h"
#include "Imager/ShapeDoubles.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_TagFilter2Bit.h"

namespace {

using Strings = std::vector<std::string>;

// Fixture for page-level tests: ChainTest supplies the job (own), page and interface (pmi), and
// this class swaps the page's shapes, brushes and paths for doubles that record into log, so each
// test can steer their results and read back what the page asked of them.
class PageTest : public ChainTest {
 protected:
  // The global must point at this fixture's log before the doubles are installed, because the
  // doubles record through gShapeLog.
  void SetUp() override {
    gShapeLog = &log;
    UseShapeDoubles(&shapes);
  }
  // The job is ended and destroyed here when a test left it open, so that the page releases its
  // brushes, paths and shapes before the log is checked. Each brushDestroys entry counts how often
  // that brush was destroyed: 0 means it was never released and 2 means it was destroyed twice.
  void TearDown() override {
    if (own != nullptr) {
      EXPECT_EQ(IMG_Job_EndPage(own), 0);
      IMG_Job_Destroy(own);
      own = nullptr;
    }
    EXPECT_EQ(log.shapesAlive, 0);
    EXPECT_EQ(log.pathsAlive, 0);
    for (size_t i = 0; i < log.brushDestroys.size(); ++i)
      EXPECT_EQ(log.brushDestroys[i], 1) << "brush " << i;
    // Cleared last, so that no double can write into a log that is about to go away.
    gShapeLog = nullptr;
  }
  // Builds a rectangle from (1,2) to (3,4) with the double; the log renders it as "rectangle 1,2
  // 3,4 0", and the call expectations below match that text.
  IMG_GeometricShape* rectangle() {
    const IMG_FloatPoint a = {1, 2}, b = {3, 4};
    return shapes.RectangleShapeCreate(&own->context, &a, &b, 0);
  }
  // Selector 0 reads the fill slot; any other value reads the stroke slot.
  IMG_Brush* slot(int which) const {
    return which == 0 ? page->currentFillBrush : page->currentStrokeBrush;
  }

  // Fields such as fillResult, strokeResult, pathResult and realizeResult set what the doubles
  // return, while calls and brushDestroys record what happened.
  ShapeLog log;
};

// A new page is in draw mode 1, which strokes only: its first paint logs a stroke and no fill.
TEST_F(PageTest, ANewPageStrokesInBlackAndEachSlotGetsItsOwnDefault) {
  ASSERT_TRUE(open());
  const IMG_GraphicsContext& gc = page->graphicsContext;
  EXPECT_EQ(gc.drawMode, 1);
  EXPECT_EQ(gc.ropCode, 13);
  EXPECT_EQ(gc.ctm.a, 1.0f);
  EXPECT_EQ(page->patternId, 0u);
  EXPECT_EQ(page->colorParameter, nullptr);
  // A colour other than black first, so that the default shows.
  ASSERT_EQ(pmi->operations.SetSolidColor(pmi, IMG_PMIColour{9, 9, 9, 0}), 0);
  // No stroke brush exists yet, so painting creates a solid default in the stroke slot only and
  // sends colour 0 (black). That replaces the 9,9,9 set just before.
  ASSERT_EQ(IMG_Page_PaintShape(page, rectangle()), 0);
  EXPECT_EQ(log.calls.back(), "stroke rectangle 1,2 3,4 0");
  EXPECT_EQ(slot(0), nullptr);
  ASSERT_NE(slot(1), nullptr);
  EXPECT_EQ(slot(1)->kind, IMG_BRUSH_SOLID);
  EXPECT_EQ(pmi->colour, 0u);
  EXPECT_EQ(pmi->solid, 1);

  // Mode 2 fills and then strokes, in that order. The fill slot gets a default brush of its own
  // rather than sharing the stroke brush, so replacing one slot never frees the brush the other
  // slot still holds.
  ASSERT_EQ(IMG_Page_SetDrawMode(page, 2), 0);
  log.calls.clear();
  ASSERT_EQ(IMG_Page_PaintShape(page, rectangle()), 0);
  EXPECT_EQ(log.calls, (Strings{"fill rectangle 1,2 3,4 0", "stroke rectangle 1,2 3,4 0"}));
  ASSERT_NE(slot(0), nullptr);
  EXPECT_NE(slot(0), slot(1));
}

// Index i of brushDestroys is the i-th brush created. Selector 2 puts the new brush into both
// slots, 0 into the fill slot and 1 into the stroke slot. A brush is destroyed only when no slot
// holds it any more, as the trailing counts trace step by step.
TEST_F(PageTest, BrushSlotsDestroyEveryBrushExactlyOnce) {
  ASSERT_TRUE(open());
  IMG_HatchPatternRecord hatch{};
  auto set = [&](int32_t selector) { return IMG_Page_SetHatchPattern(page, selector, &hatch); };
  ASSERT_EQ(set(2), 0);  // brush 0 in both slots
  ASSERT_EQ(set(0), 0);  // brush 1 fills, brush 0 still strokes
  EXPECT_EQ(log.brushDestroys, (std::vector<int>{0, 0}));
  ASSERT_EQ(set(1), 0);  // brush 2 strokes: brush 0 goes
  EXPECT_EQ(log.brushDestroys, (std::vector<int>{1, 0, 0}));
  ASSERT_EQ(set(2), 0);  // brush 3 in both: 1 and 2 go
  ASSERT_EQ(set(2), 0);  // brush 4 in both: 3 goes once
  EXPECT_EQ(log.brushDestroys, (std::vector<int>{1, 1, 1, 1, 0}));
  ASSERT_EQ(set(1), 0);  // brush 5 strokes, brush 4 still fills
  ASSERT_EQ(set(0), 0);  // brush 6 fills: brush 4 goes
  EXPECT_EQ(log.brushDestroys, (std::vector<int>{1, 1, 1, 1, 1, 0, 0}));
  // Refusals and a failed realize: the new brush goes, every slot that held
  // it is empty (the next drawing falls back to black), the others stay.
  EXPECT_EQ(IMG_Page_SetRasterPattern(page, 3, reinterpret_cast<IMG_RasterPatternRecord*>(&hatch),
                                      reinterpret_cast<const uint8_t*>(&hatch)),
            -1);
  // The raster pattern with selector 3 is refused, yet its freshly made brush is already counted
  // as destroyed once.
  EXPECT_EQ(log.brushDestroys.back(), 1);
  // With the double's realize failing, the new brush from selector 2 is dropped and both slots end
  // up empty rather than keeping the old brush.
  log.realizeResult = -1;
  EXPECT_EQ(set(2), -1);
  EXPECT_EQ(slot(0), nullptr);
  EXPECT_EQ(slot(1), nullptr);
  log.realizeResult = 0;
  // A negative selector, a null record and a mask record with no bits are each refused with -1.
  EXPECT_EQ(IMG_Page_SetHatchPattern(page, -1, &hatch), -1);
  EXPECT_EQ(IMG_Page_SetHatchPattern(page, 0, nullptr), -1);
  EXPECT_EQ(IMG_Page_SetMaskPattern(page, 0, reinterpret_cast<IMG_MaskPatternRecord*>(&hatch),
                                    nullptr),
            -1);
  const uint8_t grey[3] = {0x40, 1, 2};
  // SetSolidColor refuses slot 3, a second argument of 2 and a null colour.
  EXPECT_EQ(IMG_Page_SetSolidColor(page, 3, 0, grey), -1);
  EXPECT_EQ(IMG_Page_SetSolidColor(page, 0, 2, grey), -1);
  EXPECT_EQ(IMG_Page_SetSolidColor(page, 0, 1, nullptr), -1);
  // The expected 0xBFBFBF00 is 0xFF − 0x40 = 0xBF in each of the top three bytes, so with this
  // second argument only the first colour byte is used, inverted. Draw mode 0 then paints with
  // that colour.
  ASSERT_EQ(IMG_Page_SetSolidColor(page, 0, 1, grey), 0);
  ASSERT_EQ(IMG_Page_SetDrawMode(page, 0), 0);
  ASSERT_EQ(IMG_Page_PaintShape(page, rectangle()), 0);
  EXPECT_EQ(pmi->colour, 0xBFBFBF00u);
  // The brushes left are destroyed with the page (checked at tear-down).
}

// Ids start at 1 on each page, and every pattern set takes the next one.
TEST_F(PageTest, PatternIdsAreUniqueAndNeverZeroNorAllOnes) {
  ASSERT_TRUE(open());
  IMG_HatchPatternRecord hatch{};
  IMG_MaskPatternRecord mask{};
  IMG_RasterPatternRecord raster{};
  const uint8_t bits[8] = {};
  ASSERT_EQ(IMG_Page_SetHatchPattern(page, 0, &hatch), 0);
  EXPECT_EQ(hatch.patternId, 1u);
  ASSERT_EQ(IMG_Page_SetMaskPattern(page, 1, &mask, bits), 0);
  EXPECT_EQ(mask.patternId, 2u);
  // Starting from 0xFFFE, the raster gets 0xFFFF and the next id is 0x10000, with no 16-bit wrap.
  page->patternId = 0xFFFEu;  // beyond 16 bits the ids go on
  ASSERT_EQ(IMG_Page_SetRasterPattern(page, 2, &raster, bits), 0);
  EXPECT_EQ(raster.patternId, 0xFFFFu);
  EXPECT_EQ(IMG_Page_NextPatternId(page), 0x10000u);
  // After 0xFFFFFFFD comes 0xFFFFFFFE and then 1, so the counter never hands out 0xFFFFFFFF or 0.
  page->patternId = 0xFFFFFFFDu;
  EXPECT_EQ(IMG_Page_NextPatternId(page), 0xFFFFFFFEu);
  EXPECT_EQ(IMG_Page_NextPatternId(page), 1u);
  // A null page yields 0xFFFFFFFF, the one value no real id takes.
  EXPECT_EQ(IMG_Page_NextPatternId(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(log.calls[0], "brush 0 id 1");
}

// Every successful case gets a zero translation whatever the ctm's offsets. Magnitudes are rounded
// to whole numbers (−2.6 gives −3, 1.4 gives 1), a component as small as 1e-8 counts as zero, and
// mode 3 is refused.
TEST_F(PageTest, BrushMatrixTable) {
  ASSERT_TRUE(open());
  struct Case {
    uint16_t resolution;
    int32_t mode;
    IMG_Matrix ctm;
    int32_t result;
    IMG_Matrix expected;
  };
  const Case cases[] = {
      {300, 0, {3, 0, 0, 3, 5, 6}, 0, {2, 0, 0, 2, 0, 0}},
      {300, 2, {0, 1.5f, -1.5f, 0, 7, 7}, 0, {0, 2, -2, 0, 0, 0}},
      {0, 0, {0, 1, 1, 0, 0, 0}, 0, {1, 0, 0, 1, 0, 0}},
      {0, 1, {1.4f, 0, 0, -2.6f, 9, 9}, 0, {1, 0, 0, -3, 0, 0}},
      {600, 1, {0.5f, 0, 0, -0.5f, 0, 0}, 0, {1, 0, 0, -1, 0, 0}},
      {400, 2, {1e-8f, 3, -3, 0, 0, 0}, 0, {0, 2, -2, 0, 0, 0}},
      {200, 1, {0.7071f, 0.7071f, -0.7071f, 0.7071f, 0, 0}, 0, {2, 2, -2, 2, 0, 0}},
      {300, 3, {1, 0, 0, 1, 0, 0}, -1, {}},
  };
  // Each case writes the job's resolution and mode and the page's ctm directly, without going
  // through any setter.
  for (const Case& c : cases) {
    own->patternResolution = c.resolution;
    own->patternMode = c.mode;
    page->graphicsContext.ctm = c.ctm;
    IMG_Matrix m{};
    ASSERT_EQ(IMG_Page_GetBrushMatrix(page, &m), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(m.a, c.expected.a);
    EXPECT_EQ(m.b, c.expected.b);
    EXPECT_EQ(m.c, c.expected.c);
    EXPECT_EQ(m.d, c.expected.d);
    EXPECT_EQ(m.tx, 0.0f);
    EXPECT_EQ(m.ty, 0.0f);
  }
  // The last case left mode 3, which GetBrushMatrix refuses, so the mode goes back to 0 before the
  // page is used again.
  own->patternMode = 0;
}

TEST_F(PageTest, AxisFlipsShiftTheAxesThatRunBackwards) {
  ASSERT_TRUE(open());
  struct Case {
    IMG_Matrix m;
    int32_t x, y;
  };
  // The trailing numbers are the orientation codes that IMG_Matrix_GetOrientation reports for each
  // matrix, and they are printed when a check fails. A 45° rotation reverses neither axis.
  const Case cases[] = {
      {{2, 0, 0, 2, 0, 0}, 0, 0},    // 0
      {{0, 2, -2, 0, 0, 0}, 1, 0},   // 9: device x runs against user y
      {{-2, 0, 0, -2, 0, 0}, 1, 1},  // 18
      {{0, -2, 2, 0, 0, 0}, 0, 1},   // 27
      {{2, 0, 0, -2, 0, 0}, 0, 1},   // 100
      {{0, 2, 2, 0, 0, 0}, 0, 0},    // 109: a transposition reverses neither
      {{-2, 0, 0, 2, 0, 0}, 1, 0},   // 118
      {{0, -2, -2, 0, 0, 0}, 1, 1},  // 127: reverses both
      {{0.7071f, 0.7071f, -0.7071f, 0.7071f, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    // SetAxis also installs the matrix as the ctm, which the check on b shows.
    ASSERT_EQ(IMG_Page_SetAxis(page, &c.m), 0);
    EXPECT_EQ(pmi->shiftX, c.x) << IMG_Matrix_GetOrientation(&c.m);
    EXPECT_EQ(pmi->shiftY, c.y) << IMG_Matrix_GetOrientation(&c.m);
    EXPECT_EQ(page->graphicsContext.ctm.b, c.m.b);
  }
  EXPECT_EQ(IMG_Page_SetAxis(page, nullptr), -1);
}

TEST_F(PageTest, ClipsDrawUnderTheModesOperationAndRestoreTheState) {
  ASSERT_TRUE(open());
  // A non-default operation and fill rule are set first, so that their restoration after each clip
  // can be seen.
  ASSERT_EQ(IMG_Page_SetRopMode(page, 1, 0x66), 0);
  ASSERT_EQ(IMG_Page_SetFillMode(page, 1), 0);
  struct Case {
    int32_t mode, kind, code, building;
  };
  // Combine modes 1 and 2 draw under the page's own operation with clip building on. Modes 3, 4
  // and 5 switch to kind 0 with codes 3, 15 and 7. Every clip fill runs under fill rule 0.
  const Case cases[] = {{1, 1, 0x66, 1}, {2, 1, 0x66, 1}, {3, 0, 3, 0}, {4, 0, 15, 0}, {5, 0, 7, 0}};
  const IMG_FloatPoint a = {10, 20}, b = {30, 40};
  for (const Case& c : cases) {
    for (int32_t fillResult : {0, -1}) {
      // The trace labels each run, for example 31 for mode 3 with a failing fill and 30 with a
      // succeeding one.
      SCOPED_TRACE(c.mode * 10 - fillResult);
      log.fillResult = fillResult;
      log.calls.clear();
      // Whether the fill succeeds or fails, the page restores its operation, fill rule and
      // building flag and ends the clip build afterwards.
      EXPECT_EQ(IMG_Page_SetRectangleClip(page, c.mode, &a, &b), fillResult);
      EXPECT_EQ(log.calls, Strings{"fill rectangle 10,20 30,40 1"});
      EXPECT_EQ(log.seenRopKind, c.kind);
      EXPECT_EQ(log.seenRopCode, c.code);
      EXPECT_EQ(log.seenFillMode, 0);
      EXPECT_EQ(log.seenClipBuilding, c.building);
      const IMG_GraphicsContext& gc = page->graphicsContext;
      EXPECT_EQ(gc.ropKind, 1);
      EXPECT_EQ(gc.ropCode, 0x66);
      EXPECT_EQ(gc.fillMode, 1);
      EXPECT_EQ(gc.clipBuilding, 0);
      EXPECT_EQ(pmi->floor, 0);  // the clip build was ended
    }
  }
  log.fillResult = 0;
  // Four values per rectangle; a short group at the end is not drawn.
  const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  log.calls.clear();
  // Nine values make two rectangles; the ninth value has no group of four and is dropped.
  EXPECT_EQ(IMG_Page_SetClipRegion(page, 2, 9, values), 0);
  EXPECT_EQ(log.calls, (Strings{"fill rectangle 1,2 3,4 1", "fill rectangle 5,6 7,8 1"}));
  EXPECT_EQ(IMG_Page_SetClipRegion(page, 2, 0, values), -1);
  // While a clip is being built, no other starts.
  page->graphicsContext.clipBuilding = 1;
  EXPECT_EQ(IMG_Page_SetRectangleClip(page, 1, &a, &b), -1);
  EXPECT_EQ(IMG_Page_StartClip(page), -1);
  page->graphicsContext.clipBuilding = 0;
  // StartClip leaves the graphics context's flag at 0 and instead puts the tag filter into clip
  // mode 1; EndClip closes that mode.
  EXPECT_EQ(IMG_Page_StartClip(page), 0);
  EXPECT_EQ(page->graphicsContext.clipBuilding, 0);
  EXPECT_EQ(page->tagFilter->clipMode, 1);
  EXPECT_EQ(IMG_Page_EndClip(page), 0);
  // Clip paths: none is not a failure; a failed fill keeps the path.
  messages.clear();
  // With no current path, ClipPath returns 0 and only writes the message.
  EXPECT_EQ(IMG_Page_ClipPath(page, 1), 0);
  EXPECT_EQ(messages.lines(), Strings{"IMG_Page_ClipPath: No Current Path\n"});
  const IMG_FloatPoint p = {1, 1};
  ASSERT_EQ(IMG_Page_MovePoint(page, &p), 0);
  log.pathResult = -1;
  // Mode 4 fills the path under operation 15, matching the table above. After a failure the path
  // is kept so that a later call can use it, and the page's operation is restored.
  EXPECT_EQ(IMG_Page_ClipPath(page, 4), -1);
  EXPECT_NE(page->currentPath, nullptr);
  EXPECT_EQ(log.seenRopCode, 15);
  EXPECT_EQ(page->graphicsContext.ropCode, 0x66);
  log.pathResult = 0;
  // A successful clip consumes the path.
  EXPECT_EQ(IMG_Page_ClipPath(page, 4), 0);
  EXPECT_EQ(page->currentPath, nullptr);
  // A refused combine type fails before anything is drawn.
  log.calls.clear();
  EXPECT_EQ(IMG_Page_SetRectangleClip(page, 6, &a, &b), -1);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(page->graphicsContext.ropCode, 0x66);
}

TEST_F(PageTest, AttributesRefuseOutOfRangeValuesAndKeepTheirState) {
  ASSERT_TRUE(open());
  // The dash arrays come from the job's pool and are handed over to SetLineType. Returning to this
  // usage count at the end shows that every array, whether accepted, replaced or refused, was
  // freed.
  const int64_t before = poolInUse();
  auto dashes = [&](int n) {
    auto* d = static_cast<float*>(HB_Services_Alloc(own->services, n * sizeof(float)));
    for (int i = 0; i < n; ++i) d[i] = static_cast<float>(i + 1);
    return d;
  };
  const IMG_GraphicsContext& gc = page->graphicsContext;
  // Type 4 with three dashes is accepted and stored as given.
  ASSERT_EQ(IMG_Page_SetLineType(page, 4, 2.0f, 3, dashes(3)), 0);
  EXPECT_EQ(gc.dashCount, 3);
  EXPECT_EQ(gc.dashArray[2], 3.0f);
  // Refusals free what they were handed and leave the pattern.
  EXPECT_EQ(IMG_Page_SetLineType(page, 3, 1.0f, 0, dashes(2)), -1);
  EXPECT_EQ(IMG_Page_SetLineType(page, 7, 1.0f, 2, dashes(2)), -1);
  EXPECT_EQ(IMG_Page_SetLineType(page, 2, 1.0f, 2, nullptr), -1);
  EXPECT_EQ(gc.lineType, 4);
  EXPECT_EQ(gc.dashOffset, 2.0f);
  // Solid types clear offset, count and array whatever they are given.
  EXPECT_EQ(IMG_Page_SetLineType(page, 1, 5.0f, 2, dashes(2)), 0);
  EXPECT_EQ(gc.dashOffset, 0.0f);
  EXPECT_EQ(gc.dashCount, 0);
  EXPECT_EQ(gc.dashArray, nullptr);
  EXPECT_EQ(poolInUse(), before);

  // Only operation kind 1 is accepted here, and codes above 255 are allowed.
  EXPECT_EQ(IMG_Page_SetRopMode(page, 2, 13), -1);
  EXPECT_EQ(IMG_Page_SetRopMode(page, 1, 300), 0);
  EXPECT_EQ(gc.ropCode, 300);
  // The interface receives the kind in bit 16 and the code below it: 0x10000 | 300.
  EXPECT_EQ(pmi->rop, 0x10000u | 300u);
  // The preset 9 shows that IsCopyRop writes 0 rather than leaving the byte untouched; code 204 is
  // the one reported as copy.
  uint8_t copy = 9;
  EXPECT_EQ(IMG_Page_IsCopyRop(page, &copy), 0);
  EXPECT_EQ(copy, 0);
  EXPECT_EQ(IMG_Page_SetRopMode(page, 1, 204), 0);
  EXPECT_EQ(IMG_Page_IsCopyRop(page, &copy), 0);
  EXPECT_EQ(copy, 1);

  struct Refusal {
    const char* what;
    int32_t (*call)(IMG_Page*);
  };
  const Refusal refusals[] = {
      {"draw mode 3", [](IMG_Page* p) { return IMG_Page_SetDrawMode(p, 3); }},
      {"fill rule 2", [](IMG_Page* p) { return IMG_Page_SetFillMode(p, 2); }},
      {"cap 3", [](IMG_Page* p) { return IMG_Page_SetLineCap(p, 3); }},
      {"join -1", [](IMG_Page* p) { return IMG_Page_SetLineJoin(p, -1); }},
      {"graphic mode 2", [](IMG_Page* p) { return IMG_Page_SetGraphicMode(p, 0, 2); }},
      {"adjust 2", [](IMG_Page* p) { return IMG_Page_AdjustStroke(p, 2); }},
  };
  // The context is copied before the refusals and compared byte for byte afterwards, so no refused
  // setter may change any field.
  const IMG_GraphicsContext saved = gc;
  for (const Refusal& r : refusals) EXPECT_EQ(r.call(page), -1) << r.what;
  EXPECT_EQ(std::memcmp(&saved, &gc, sizeof(gc)), 0);
  EXPECT_EQ(IMG_Page_SetGraphicMode(page, 1, 0), 0);
  EXPECT_EQ(gc.widenThinFills, 1);

  int token;
  // The token's address serves only as a distinct non-null pointer. A second set is refused while
  // one parameter is held.
  auto* colour = reinterpret_cast<RND_CstParameter*>(&token);
  EXPECT_EQ(IMG_Page_SetColorParameter(page, nullptr), -1);
  EXPECT_EQ(IMG_Page_SetColorParameter(page, colour), 0);
  EXPECT_EQ(IMG_Page_SetColorParameter(page, colour), -1);
  EXPECT_EQ(IMG_Page_GetColorParameter(page), colour);

  // Offsets go through the linear part of the ctm.
  const IMG_Matrix turn = {0, 2, -2, 0, 50, 50};
  ASSERT_EQ(IMG_Page_SetAxis(page, &turn), 0);
  static float seen[2];
  auto offset = pmi->operations.OffsetClip;
  pmi->operations.OffsetClip = [](IMG_PMI*, float dx, float dy) {
    seen[0] = dx;
    seen[1] = dy;
    return 0;
  };
  EXPECT_EQ(IMG_Page_OffsetClip(page, 3, 4), 0);
  pmi->operations.OffsetClip = offset;
  EXPECT_EQ(seen[0], -8.0f);
  EXPECT_EQ(seen[1], 6.0f);
}

TEST_F(PageTest, PathsPaintByDrawModeAndKeepThemselvesOnFailure) {
  ASSERT_TRUE(open());
  messages.clear();
  // Painting with no path is not a failure; it only writes a message.
  EXPECT_EQ(IMG_Page_PaintPath(page), 0);
  EXPECT_EQ(messages.lines(), Strings{"IMG_Page_PaintPath: No Current Path\n"});
  IMG_FloatPoint current;
  EXPECT_EQ(IMG_Page_GetCurrentPoint(page, &current), -1);
  const IMG_FloatPoint p[2] = {{1, 2}, {3, 4}};
  // With no path, AddLinePath fails but ClosePath still returns 0.
  EXPECT_EQ(IMG_Page_AddLinePath(page, p, 2), -1);  // no path yet
  EXPECT_EQ(IMG_Page_ClosePath(page), 0);
  ASSERT_EQ(IMG_Page_InitPath(page), 0);
  // InitPath makes an empty path, which has no current point until the first move.
  EXPECT_EQ(IMG_Page_GetCurrentPoint(page, &current), -1);  // empty
  ASSERT_EQ(IMG_Page_MovePoint(page, &p[0]), 0);
  ASSERT_EQ(IMG_Page_AddLinePath(page, &p[1], 1), 0);
  ASSERT_EQ(IMG_Page_GetCurrentPoint(page, &current), 0);
  EXPECT_EQ(current.x, 3);
  const IMG_FloatPoint centre = {5, 5};
  ASSERT_EQ(IMG_Page_AddShapeToPath(
                page, shapes.CircleShapeCreate(&own->context, 2, &centre, 0, 360, 0)),
            0);
  ASSERT_EQ(IMG_Page_SetDrawMode(page, 2), 0);
  // When the fill fails, the stroke is never tried and the path stays for another attempt.
  log.pathResult = -1;
  log.calls.clear();
  EXPECT_EQ(IMG_Page_PaintPath(page), -1);
  EXPECT_EQ(log.calls, Strings{"path fill"});
  EXPECT_NE(page->currentPath, nullptr);
  log.pathResult = 0;
  log.calls.clear();
  // In mode 2 a success fills, strokes and then destroys the path.
  EXPECT_EQ(IMG_Page_PaintPath(page), 0);
  EXPECT_EQ(log.calls, (Strings{"path fill", "path stroke", "path destroyed"}));
  EXPECT_EQ(page->currentPath, nullptr);
  // A shape given to a page without a path is destroyed all the same.
  EXPECT_EQ(IMG_Page_AddShapeToPath(page, rectangle()), -1);
  // InitPath replaces the path.
  ASSERT_EQ(IMG_Page_MovePoint(page, &p[0]), 0);
  log.calls.clear();
  // InitPath destroys the old path before creating the new one.
  ASSERT_EQ(IMG_Page_InitPath(page), 0);
  EXPECT_EQ(log.calls, (Strings{"path destroyed", "path created"}));
}

TEST_F(PageTest, ShapesAreDestroyedOnEveryPathAndFailuresReported) {
  ASSERT_TRUE(open());
  log.strokeResult = -1;
  messages.clear();
  EXPECT_EQ(IMG_Page_PaintShape(page, rectangle()), -1);
  ASSERT_FALSE(messages.lines().empty());
  // rfind with position 0 tests the prefix of the message, which names the failed stroke step; the
  // file and line follow it.
  EXPECT_EQ(messages.lines()[0].rfind(
                "geometricShape->stroke(geometricShape, GET_DL(page), page->tagFilter, "
                "&page->graphicsContext) == 0 failed\n file = ",
                0),
            0u);
  log.strokeResult = 0;
  // An operation the shape does not have is a failed step.
  IMG_GeometricShape* noStroke = rectangle();
  // A shape with no stroke operation makes the paint fail instead of being skipped.
  noStroke->stroke = nullptr;
  EXPECT_EQ(IMG_Page_PaintShape(page, noStroke), -1);
  // Draw mode 7 is not a known mode, so painting fails; the mode is put back afterwards.
  page->graphicsContext.drawMode = 7;
  EXPECT_EQ(IMG_Page_PaintShape(page, rectangle()), -1);
  page->graphicsContext.drawMode = 1;
  log.fillResult = -1;
  const IMG_FloatPoint at = {0, 0};
  // The double's fill result makes the bitmap shape fail, which shows that bitmaps draw through
  // the fill operation.
  EXPECT_EQ(IMG_Page_DrawBitmapShape(page, shapes.GlyphShapeCreate(&own->context, &at, nullptr)),
            -1);
  log.fillResult = 0;
  log.calls.clear();
  EXPECT_EQ(IMG_Page_DrawBitmapShape(page, shapes.GlyphShapeCreate(&own->context, &at, nullptr)),
            0);
  // Bitmaps paint with the fill brush whatever the draw mode.
  EXPECT_NE(slot(0), nullptr);
  // A null page or a null shape is refused with -1.
  EXPECT_EQ(IMG_Page_PaintShape(nullptr, rectangle()), -1);
  EXPECT_EQ(IMG_Page_PaintShape(page, nullptr), -1);
}

// The interface's text operations, replaced by recorders.
Strings* gText = nullptr;
int32_t gDrawResult = 0;

TEST_F(PageTest, TextEndsItsFontAttributeOnEveryPath) {
  ASSERT_TRUE(open());
  Strings text;
  gText = &text;
  IMG_PageManagerInterfaceOperations& o = pmi->operations;
  // The page brackets each text draw with font attribute tag 2.
  o.StartFontAttribute = [](IMG_PMI*, int32_t tag) {
    gText->push_back("start " + std::to_string(tag));
    return 0;
  };
  o.EndFontAttribute = [](IMG_PMI*) {
    gText->push_back("end");
    return 0;
  };
  // Advancing the x position by 100 lets the test see where the page reads the new current point
  // from.
  o.DrawCodeFont = [](IMG_PMI*, double* position, const void*, int32_t count, const void*) {
    gText->push_back("code at " + std::to_string(static_cast<int>(position[0])) + "," +
                     std::to_string(static_cast<int>(position[1])) + " " + std::to_string(count));
    position[0] += 100;
    return gDrawResult;
  };
  o.DrawDataFont = [](IMG_PMI*, const void*, const void*, const double* matrix) {
    gText->push_back("data " + std::to_string(static_cast<int>(matrix[0])));
    return gDrawResult;
  };
  IMG_CodeFontRequest request{};
  IMG_CodeFontAdvance advance{};
  IMG_CodeFontPosition position{7, 8};
  const IMG_DataFontRecord data{1, 2, 0, &request};
  // The end is sent after the start whether the draw fails or succeeds.
  for (int32_t result : {-1, 0}) {
    gDrawResult = result;
    text.clear();
    EXPECT_EQ(IMG_Page_DrawCodeFont(page, &position, &request, 3, &advance), result);
    EXPECT_EQ(IMG_Page_DrawDataFont(page, &data), result);
    EXPECT_EQ(text, (Strings{"start 2", "code at 7,8 3", "end", "start 2", "data 1", "end"}));
    position = {7, 8};
  }
  // Drawing at the current point moves it past the text.
  request.value2 = 0x20;
  const IMG_FloatPoint start = {40, 50};
  ASSERT_EQ(IMG_Page_MovePoint(page, &start), 0);
  text.clear();
  EXPECT_EQ(IMG_Page_DrawCodeFont(page, &position, &request, 1, &advance), 0);
  EXPECT_EQ(text, (Strings{"start 2", "code at 40,50 1", "end"}));
  IMG_FloatPoint current;
  ASSERT_EQ(IMG_Page_GetCurrentPoint(page, &current), 0);
  EXPECT_EQ(current.x, 140);
  EXPECT_EQ(current.y, 50);
  EXPECT_EQ(position.x, 140);
  // Bits 4 and 5 reading 11 or 01 draw where they are told.
  request.value2 = 0x30;
  position = {7, 8};
  text.clear();
  EXPECT_EQ(IMG_Page_DrawCodeFont(page, &position, &request, 1, &advance), 0);
  EXPECT_EQ(text, (Strings{"start 2", "code at 7,8 1", "end"}));
  // A refused start sends no end.
  o.StartFontAttribute = [](IMG_PMI*, int32_t) { return -1; };
  text.clear();
  EXPECT_EQ(IMG_Page_DrawDataFont(page, &data), -1);
  EXPECT_TRUE(text.empty());
  // The global is cleared so that no later code writes into this test's local vector.
  gText = nullptr;
}

TEST_F(PageTest, CreationAndDestructionLeaveThePoolAsItWas) {
  ASSERT_TRUE(open());
  const int64_t before = poolInUse();
  // Creation is refused for a zero width, a zero height, a last argument of 2 and a null context.
  EXPECT_EQ(IMG_Page_Create(&own->context, own, 0, 10, 0), nullptr);
  EXPECT_EQ(IMG_Page_Create(&own->context, own, 10, 0, 0), nullptr);
  EXPECT_EQ(IMG_Page_Create(&own->context, own, 10, 10, 2), nullptr);
  EXPECT_EQ(IMG_Page_Create(nullptr, own, 10, 10, 0), nullptr);
  // A second page on the same job receives a hatch brush in both slots, a path and a two-dash
  // array of 8 bytes. Destroying it must bring the pool back to its earlier usage.
  IMG_Page* second = IMG_Page_Create(&own->context, own, 10, 10, 1);
  ASSERT_NE(second, nullptr);
  IMG_HatchPatternRecord hatch{};
  ASSERT_EQ(IMG_Page_SetHatchPattern(second, 2, &hatch), 0);
  const IMG_FloatPoint p = {1, 1};
  ASSERT_EQ(IMG_Page_MovePoint(second, &p), 0);
  auto* d = static_cast<float*>(HB_Services_Alloc(own->services, 8));
  d[0] = d[1] = 1;
  ASSERT_EQ(IMG_Page_SetLineType(second, 6, 0, 2, d), 0);
  EXPECT_EQ(IMG_Page_Destroy(second), 0);
  EXPECT_EQ(poolInUse(), before);
  EXPECT_EQ(IMG_Page_Destroy(nullptr), -1);
  // A zero-filled page is refused by ShowPageHook and InitClip, while the fixture's page passes
  // IsValid.
  IMG_Page invalid{};
  EXPECT_EQ(IMG_Page_ShowPageHook(&invalid), -1);
  EXPECT_EQ(IMG_Page_InitClip(&invalid), -1);
  EXPECT_EQ(IMG_Page_IsValid(page), 1);
}

}  // namespace
