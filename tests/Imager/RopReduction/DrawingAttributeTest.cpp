/*
 * Tests how an IMG_DrawingAttribute snapshot is built by applying drawing commands one at a time,
 * and how it is copied, compared, replayed and freed. The fixture makes a default snapshot that
 * does not track clips and a copy of it that does. Each test feeds commands through apply and then
 * either reads the snapshot's fields or replays selected parts into a recording filter, which
 * returns the calls as one string. TearDown destroys both snapshots and checks that memory in use
 * is back at its starting level, so every test is also a leak test.
 */
#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_CurrentClipStorage.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_PathCommandStorage.h"
#include "doubles/IMGT_CommandStream.h"
#include "doubles/IMGT_RecordingFilter.h"

namespace {

// Shared fixture: `own` is the default snapshot and `copy` is a snapshot copied from it; most
// tests work on `copy`.
class DrawingAttributeTest : public RopTest {
 protected:
  // The baseline is read before anything is allocated, so TearDown catches leaks from the
  // snapshots, the commands and the tests' own copies.
  void SetUp() override {
    baseline = inUse();
    own = IMG_DrawingAttribute_CreateDefault(context);
    ASSERT_NE(own, nullptr);
    copy = IMG_DrawingAttribute_Copy(own);
    ASSERT_NE(copy, nullptr);
  }
  // Both Destroy calls must return 0, and usage must then equal the baseline taken in SetUp.
  void TearDown() override {
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(copy), 0);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(own), 0);
    EXPECT_EQ(inUse(), baseline);
  }
  // Applies the command to the snapshot and drops the maker's reference.
  int32_t apply(IMG_DrawingAttribute* s, IMG_Command* c) {
    const int32_t r = IMG_DrawingAttribute_ApplyCommand(s, c);
    // The release happens even when the snapshot refuses the command with -1, so refused commands
    // cannot leak and break TearDown's check.
    IMG_Command_Release(c);
    return r;
  }
  // Identity matrix moved by tx along x. For example, matrix(5) replays as SetAxis(1,0,0,1,5,0).
  IMG_Command* matrix(float tx) {
    const IMG_Matrix m = {1, 0, 0, 1, tx, 0};
    return IMG_Command_SetMatrix(context, &m);
  }
  // The point is (x, 1), so move(7) replays as MovePoint((7,1)).
  IMG_Command* move(float x) {
    const IMG_FloatPoint p = {x, 1};
    return IMG_Command_MovePoint(context, &p);
  }
  // The mode also scales the second corner: mode 1 gives (0,0)-(10,9) and mode 3 gives
  // (0,0)-(30,9).
  IMG_Command* rectClip(int32_t mode) {
    const IMG_FloatPoint a = {0, 0}, b = {float(mode) * 10, 9};
    return IMG_Command_SetRectangleClip(context, mode, &a, &b);
  }
  // Walks the storage's command list from first through next and collects each command's kind
  // code, in list order.
  std::vector<uint16_t> kinds(IMG_PathCommandStorage* s) {
    std::vector<uint16_t> out;
    for (IMG_CommandListNode* n = s->list->first; n != nullptr; n = n->next)
      out.push_back(n->command->kind);
    return out;
  }
  // Replays the parts chosen by mask into a recording filter and returns the recorded calls joined
  // by spaces. In these tests, mask 2 gives the colours, 8 the clip, 64 the path, and 0x4F
  // everything.
  std::string replay(IMG_DrawingAttribute* s, uint8_t mask) {
    IMGT_RecordingFilter target(context);
    EXPECT_EQ(IMG_DrawingAttribute_Replay(s, mask, target.filter()), 0);
    return target.joined();
  }
  int64_t baseline = 0;
  IMG_DrawingAttribute* own = nullptr;
  IMG_DrawingAttribute* copy = nullptr;
};

// A copy starts out tracking clips, and its clip storage's base matrix is the very command held as
// the copy's matrix attribute.
TEST_F(DrawingAttributeTest, CopiesShareTheCommandsUntilOneChanges) {
  EXPECT_EQ(own->tracksClips, 0);
  EXPECT_EQ(copy->tracksClips, 1);
  EXPECT_EQ(own->clipStorage, nullptr);
  ASSERT_NE(copy->clipStorage, nullptr);
  EXPECT_EQ(copy->clipStorage->baseMatrix, copy->attributes[IMG_ATTRIBUTE_MATRIX]);
  IMG_DrawingAttribute* second = IMG_DrawingAttribute_Copy(copy);
  int32_t same = 0;
  // Compare reports 1 here because `second` still holds the same command objects as `copy`.
  ASSERT_EQ(IMG_DrawingAttribute_Compare(copy, second, &same), 0);
  EXPECT_EQ(same, 1);
  ASSERT_EQ(apply(second, IMG_Command_SetCapStyle(context, 0)), 0);  // equal content, new object
  ASSERT_EQ(IMG_DrawingAttribute_Compare(copy, second, &same), 0);
  EXPECT_EQ(same, 0);
  // This snapshot is made inside the test, so it is destroyed here to keep TearDown's usage check
  // balanced.
  IMG_DrawingAttribute_Destroy(second);
}

// Target 2 sets both brushes, while 1 sets only the stroke and 0 only the fill. GetColorCommand
// reads the fill at index 0 and the stroke at index 1.
TEST_F(DrawingAttributeTest, BothBrushesEndAsInTheSnapshot) {
  const IMG_SolidColorRecord red = {{255, 0, 0}}, blue = {{0, 0, 255}};
  ASSERT_EQ(apply(copy, IMG_Command_SetSolidColor(context, 2, 3, &red)), 0);
  ASSERT_EQ(apply(copy, IMG_Command_SetSolidColor(context, 1, 3, &blue)), 0);
  IMG_Command* fill = nullptr;
  IMG_Command* stroke = nullptr;
  IMG_DrawingAttribute_GetColorCommand(copy, 0, &fill);
  IMG_DrawingAttribute_GetColorCommand(copy, 1, &stroke);
  EXPECT_EQ(IMG_CommandAttribute_Target(fill), 2);
  EXPECT_EQ(IMG_CommandAttribute_Target(stroke), 1);
  // The target-2 colour first (both brushes), then the stroke's own.
  EXPECT_EQ(replay(copy, 2), "SetSolidColor(2,3,ff0000) SetSolidColor(1,3,0000ff)");
  // A new target-2 colour replaces the one each brush held, so replay emits a single command.
  ASSERT_EQ(apply(copy, IMG_Command_SetSolidColor(context, 2, 3, &blue)), 0);
  EXPECT_EQ(replay(copy, 2), "SetSolidColor(2,3,0000ff)");
  ASSERT_EQ(apply(copy, IMG_Command_SetSolidColor(context, 0, 3, &red)), 0);
  // The fill now has its own target-0 colour, while the stroke still uses the shared target-2
  // command, which is emitted first.
  EXPECT_EQ(replay(copy, 2), "SetSolidColor(2,3,0000ff) SetSolidColor(0,3,ff0000)");
  ASSERT_EQ(apply(copy, IMG_Command_SetSolidColor(context, 1, 3, &red)), 0);
  // Once each brush has its own command, the target-2 colour is gone, and the stroke's colour is
  // replayed before the fill's.
  EXPECT_EQ(replay(copy, 2), "SetSolidColor(1,3,ff0000) SetSolidColor(0,3,ff0000)");
  // Only indexes 0 and 1 name a brush; 2 fails with -1.
  EXPECT_EQ(IMG_DrawingAttribute_GetColorCommand(copy, 2, &fill), -1);
}

// A point with no open path starts one. The new path begins with the matrix then in force, and
// matrix changes inside the path are added to it.
TEST_F(DrawingAttributeTest, PathsBeginWithTheirMatrixAndReplayFromAFreshPath) {
  ASSERT_EQ(apply(copy, move(1)), 0);
  ASSERT_NE(copy->currentPath, nullptr);
  ASSERT_EQ(apply(copy, matrix(5)), 0);
  ASSERT_EQ(apply(copy, IMG_Command_ClosePath(context)), 0);
  EXPECT_EQ(kinds(copy->currentPath),
            (std::vector<uint16_t>{IMG_COMMAND_SET_MATRIX, IMG_COMMAND_MOVE_POINT,
                                   IMG_COMMAND_SET_MATRIX, IMG_COMMAND_CLOSE_PATH}));
  // Mask 64 replays just the path: InitPath, then the stored commands, with each SetMatrix shown
  // as SetAxis.
  EXPECT_EQ(replay(copy, 64), "InitPath() SetAxis(1,0,0,1,0,0) MovePoint((1,1)) "
                              "SetAxis(1,0,0,1,5,0) ClosePath()");
  // Everything of the state, the clip (base matrix and the change since) first,
  // the matrix last.
  EXPECT_EQ(replay(copy, 0x4F),
            "SetAxis(1,0,0,1,0,0) SetAxis(1,0,0,1,5,0) InitPath() SetAxis(1,0,0,1,0,0) "
            "MovePoint((1,1)) SetAxis(1,0,0,1,5,0) ClosePath() SetDrawMode(1) SetFillMode(0) "
            "SetSolidColor(1,0,000000) SetSolidColor(0,0,000000) SetLineCap(0) SetLineJoin(0) "
            "SetMiterLimit(0) SetLineWidth(0) SetLineType(0,0,0,-) SetAxis(1,0,0,1,5,0)");
}

// DrawPath ends the open path and becomes the current drawing in both snapshots, but only the copy
// keeps the path it drew.
TEST_F(DrawingAttributeTest, DrawPathKeepsTheDrawnPathOnlyInCopies) {
  for (IMG_DrawingAttribute* s : {own, copy}) {
    ASSERT_EQ(apply(s, move(2)), 0);
    ASSERT_EQ(apply(s, IMG_Command_DrawPath(context)), 0);
    EXPECT_EQ(s->currentPath, nullptr);
    EXPECT_EQ(s->currentDrawing->kind, IMG_COMMAND_DRAW_PATH);
  }
  EXPECT_EQ(own->drawnPath, nullptr);
  ASSERT_NE(copy->drawnPath, nullptr);
  ASSERT_EQ(apply(copy, IMGT_MakeCommand(context, IMG_COMMAND_CIRCLE, 1)), 0);  // drawn circle
  EXPECT_NE(copy->drawnPath, nullptr);
  // Drawing a rectangle clears the kept path, whereas the circle above leaves it in place.
  ASSERT_EQ(apply(copy, IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1)), 0);
  EXPECT_EQ(copy->drawnPath, nullptr);
}

TEST_F(DrawingAttributeTest, ClipsAreRebuiltFromTheLastFreshStart) {
  // Without a path, ClipPath only notes its kind.
  ASSERT_EQ(apply(copy, IMG_Command_ClipPath(context, 2)), 0);
  EXPECT_EQ(copy->lastClipKind, IMG_COMMAND_CLIP_PATH);
  EXPECT_TRUE(kinds(copy->clipStorage->commands).empty());
  // From here the clip storage grows: each rectangle clip is added, and each matrix change is
  // added when it differs by value from the last one.
  ASSERT_EQ(apply(copy, rectClip(1)), 0);
  ASSERT_EQ(apply(copy, matrix(3)), 0);
  ASSERT_EQ(apply(copy, matrix(3)), 0);  // equal by value: nothing added
  ASSERT_EQ(apply(copy, rectClip(1)), 0);
  ASSERT_EQ(apply(copy, matrix(4)), 0);
  EXPECT_EQ(kinds(copy->clipStorage->commands),
            (std::vector<uint16_t>{IMG_COMMAND_SET_RECTANGLE_CLIP, IMG_COMMAND_SET_MATRIX,
                                   IMG_COMMAND_SET_RECTANGLE_CLIP, IMG_COMMAND_SET_MATRIX}));
  // A path clip with mode 2: one clip left, starting from the matrix then in force.
  ASSERT_EQ(apply(copy, move(7)), 0);
  // This clip uses up the open path. Mode 2 leaves one clip, so replay shows the matrix the clip
  // started from, the path, ClipPath(2), then the matrix change that came after.
  ASSERT_EQ(apply(copy, IMG_Command_ClipPath(context, 2)), 0);
  EXPECT_EQ(copy->currentPath, nullptr);
  ASSERT_EQ(apply(copy, matrix(6)), 0);
  EXPECT_EQ(replay(copy, 8),
            "SetAxis(1,0,0,1,4,0) SetAxis(1,0,0,1,4,0) InitPath() MovePoint((7,1)) ClipPath(2) "
            "SetAxis(1,0,0,1,6,0)");
  // InitClip drops the stored clips; replay keeps only the current matrix (tx 6) and InitClip.
  ASSERT_EQ(apply(copy, IMG_Command_InitClip(context)), 0);
  EXPECT_EQ(replay(copy, 8), "SetAxis(1,0,0,1,6,0) InitClip()");
  EXPECT_EQ(copy->lastClipKind, IMG_COMMAND_INIT_CLIP);
  // The filter's own snapshot notes kinds only.
  ASSERT_EQ(apply(own, move(7)), 0);
  ASSERT_EQ(apply(own, IMG_Command_ClipPath(context, 1)), 0);
  EXPECT_EQ(own->currentPath, nullptr);
  ASSERT_EQ(apply(own, rectClip(3)), 0);
  EXPECT_EQ(own->lastClipKind, IMG_COMMAND_SET_RECTANGLE_CLIP);
  // A tracking snapshot refuses other clip modes.
  EXPECT_EQ(apply(copy, rectClip(3)), -1);
  ASSERT_EQ(apply(copy, move(1)), 0);
  EXPECT_EQ(apply(copy, IMG_Command_ClipPath(context, 0)), -1);
  EXPECT_NE(copy->currentPath, nullptr);
}

// Checks the black test and the black-and-white pattern test across solid colours, mask patterns
// and raster patterns.
TEST_F(DrawingAttributeTest, ColourTests) {
  int32_t flag = -1;
  ASSERT_EQ(IMG_DrawingAttribute_IsColorBlack(copy, &flag), 0);
  EXPECT_EQ(flag, 1);  // the defaults: black in three bytes, stroke mode
  const IMG_SolidColorRecord grey = {{255, 0, 0}};
  ASSERT_EQ(apply(copy, IMG_Command_SetSolidColor(context, 0, 1, &grey)), 0);  // grey 255: black
  ASSERT_EQ(apply(copy, IMG_Command_SetDrawMode(context, 2)), 0);
  // Black is still reported after switching to draw mode 2.
  ASSERT_EQ(IMG_DrawingAttribute_IsColorBlack(copy, &flag), 0);
  EXPECT_EQ(flag, 1);
  // A solid colour never counts as a black-and-white pattern here.
  ASSERT_EQ(IMG_DrawingAttribute_IsColorBWPattern(copy, &flag), 0);
  EXPECT_EQ(flag, 0);
  IMG_MaskPatternRecord r = IMGT_MaskPatternRecord(0);  // black on white, opaque
  uint8_t bits[4] = {1, 2, 3, 4};
  ASSERT_EQ(apply(copy, IMG_Command_SetMaskPattern(context, 2, &r, bits, 0)), 0);
  ASSERT_EQ(IMG_DrawingAttribute_IsColorBWPattern(copy, &flag), 0);
  EXPECT_EQ(flag, 1);
  // Changing only the transparency field of the stroke pattern is enough for the test to report 0.
  r.transparency = 0;
  ASSERT_EQ(apply(copy, IMG_Command_SetMaskPattern(context, 1, &r, bits, 0)), 0);
  ASSERT_EQ(IMG_DrawingAttribute_IsColorBWPattern(copy, &flag), 0);
  EXPECT_EQ(flag, 0);
  IMG_RasterPatternRecord raster = IMGT_RasterPatternRecord(0);  // 2 x 2 RGB
  uint8_t pixels[12] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
  ASSERT_EQ(apply(copy, IMG_Command_SetRasterPattern(context, 1, &raster, pixels)), 0);
  ASSERT_EQ(IMG_DrawingAttribute_IsColorBWPattern(copy, &flag), 0);
  EXPECT_EQ(flag, 1);
  // Byte 4 is the green byte of the second pixel (bytes 3 to 5). Setting it to 7 makes that pixel
  // neither black nor white.
  pixels[4] = 7;
  ASSERT_EQ(apply(copy, IMG_Command_SetRasterPattern(context, 1, &raster, pixels)), 0);
  ASSERT_EQ(IMG_DrawingAttribute_IsColorBWPattern(copy, &flag), 0);
  EXPECT_EQ(flag, 0);
}

// Unlike Compare, Equals looks at values, and for a last drawing it also weighs the state that
// drawing depends on.
TEST_F(DrawingAttributeTest, LastDrawingsCompareWithTheirState) {
  IMG_DrawingAttribute* other = IMG_DrawingAttribute_Copy(own);
  int32_t equal = -1;
  ASSERT_EQ(IMG_DrawingAttribute_Equals(copy, other, &equal), 0);
  EXPECT_EQ(equal, 1);  // neither has drawn
  for (IMG_DrawingAttribute* s : {copy, other}) {
    ASSERT_EQ(apply(s, move(1)), 0);
    ASSERT_EQ(apply(s, IMG_Command_DrawPath(context)), 0);
  }
  ASSERT_EQ(IMG_DrawingAttribute_Equals(copy, other, &equal), 0);
  EXPECT_EQ(equal, 1);
  // Stroke mode: a different width of equal value still compares equal.
  ASSERT_EQ(apply(other, IMG_Command_SetStrokeWidth(context, 0.0f)), 0);
  ASSERT_EQ(IMG_DrawingAttribute_Equals(copy, other, &equal), 0);
  EXPECT_EQ(equal, 1);
  // Width 2 differs in value from the default 0, so the stroke drawings are no longer equal.
  ASSERT_EQ(apply(other, IMG_Command_SetStrokeWidth(context, 2.0f)), 0);
  ASSERT_EQ(IMG_DrawingAttribute_Equals(copy, other, &equal), 0);
  EXPECT_EQ(equal, 0);
  // The width is set back to 0 so that, from here on, the next difference is the only one.
  ASSERT_EQ(apply(other, IMG_Command_SetStrokeWidth(context, 0.0f)), 0);
  for (IMG_DrawingAttribute* s : {copy, other}) {
    ASSERT_EQ(apply(s, IMG_Command_SetDrawMode(context, 0)), 0);
    // The two snapshots draw paths through different points: (1,1) against (2,1).
    ASSERT_EQ(apply(s, move(s == copy ? 1.0f : 2.0f)), 0);
    ASSERT_EQ(apply(s, IMG_Command_DrawPath(context)), 0);
  }
  ASSERT_EQ(IMG_DrawingAttribute_Equals(copy, other, &equal), 0);
  EXPECT_EQ(equal, 0);  // the drawn paths differ
  ASSERT_EQ(apply(other, IMGT_MakeCommand(context, IMG_COMMAND_DRAW_IMAGE, 1)), 0);
  ASSERT_EQ(apply(copy, IMGT_MakeCommand(context, IMG_COMMAND_DRAW_IMAGE, 1)), 0);
  ASSERT_EQ(IMG_DrawingAttribute_Equals(copy, other, &equal), 0);
  EXPECT_EQ(equal, 1);  // images: only the matrices count
  IMG_DrawingAttribute_Destroy(other);
}

TEST_F(DrawingAttributeTest, FailuresLeaveNothingBehind) {
  ASSERT_EQ(apply(copy, move(1)), 0);
  ASSERT_EQ(apply(copy, rectClip(1)), 0);
  // With the allocator exhausted, Copy returns null and logs the failed allocation.
  env.exhaust();
  EXPECT_EQ(IMG_DrawingAttribute_Copy(copy), nullptr);
  EXPECT_TRUE(logged("Cannot allocate object IMG_DrawingAttribute file = "));
  env.release();
  // A copy that runs dry half-way gives back what it took.
  for (size_t room : {sizeof(IMG_DrawingAttribute) + 64, size_t(2048), size_t(4096)}) {
    void* hole = HB_Services_Alloc(env.services, room);
    env.exhaust();
    HB_Services_Free(env.services, hole);
    const int64_t before = inUse();
    IMG_DrawingAttribute* partial = IMG_DrawingAttribute_Copy(copy);
    if (partial != nullptr) IMG_DrawingAttribute_Destroy(partial);
    EXPECT_EQ(inUse(), before);
    env.release();
  }
  // A null command is refused with -1.
  EXPECT_EQ(IMG_DrawingAttribute_ApplyCommand(copy, nullptr), -1);
  IMG_Command* broken = IMG_Command_InitPath(context);
  // A command whose category does not match its path kind is refused with -1.
  broken->category = 1;
  EXPECT_EQ(IMG_DrawingAttribute_ApplyCommand(copy, broken), -1);
  // The path category is restored before release, so the command is released with the category it
  // was created with.
  broken->category = IMG_COMMAND_PATH;
  IMG_Command_Release(broken);
}

}  // namespace
