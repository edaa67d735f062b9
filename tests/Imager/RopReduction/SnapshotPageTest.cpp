// The snapshot against the real page: a random stream of attribute, path and
// clip commands goes to one page and is applied to a snapshot copy; a second
// page gets the same stream, then a scrambled state, then the snapshot's
// replay; a probe drawn on both must paint the same page.
#include <random>
#include <vector>

#include "Imager/ChainFixture.h"
#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/src/IMG_CommandProcessor.h"
#include "PageManager/src/PM_PageManager.h"
#include "services/HB_Services.h"
#include "support/DLTestReader.h"

namespace {

// Checks that a drawing-attribute snapshot, built by applying a random command stream to a copy of
// a default attribute set, gives a page the state that stream left behind. For each seed, a first
// page gets the stream and then a probe. A second page gets the stream, a scrambled state, the
// snapshot's replay and the same probe. The two pages are read back and compared. All command
// builders share one random generator, so the order of calls in stream() fixes which numbers each
// command draws. hasPoint records whether the path being built has a current point.
class SnapshotPageTest : public ChainTest {
 protected:
  // point() keeps every coordinate 5 pixels inside this page: x in 5..114, y in 5..74.
  static constexpr uint16_t kWidth = 120, kHeight = 80;

  IMG_JobContext* ctx() { return &own->context; }

  // The first filter is where send() replays commands; the test finishes each page before starting
  // the next.
  IMG_CommandFilter* startPage() {
    std::vector<uint8_t> record = pageRecord(2, kWidth, kHeight);
    EXPECT_EQ(IMG_Job_StartPage(own, record.data(), nullptr, pmParameter), 0);
    return own->processor->firstFilter;
  }

  // The page's display list is read back and painted on white before IMG_Job_EndPage runs.
  TestBitmap finishPage() {
    PM_PageDescriptor* descriptor = nullptr;
    EXPECT_EQ(PM_PageManager_FinishPage(own->context.pageManager, &descriptor), 0);
    DLTestReader reader;
    EXPECT_TRUE(reader.Read(descriptor, kDLBytes)) << reader.error();
    TestBitmap got = reader.Paint(0xFFFFFF);
    EXPECT_EQ(IMG_Job_EndPage(own), 0);
    return got;
  }

  void send(IMG_CommandFilter* page, const std::vector<IMG_Command*>& commands) {
    // On failure the command's kind is printed in hex, to show which command was refused.
    for (IMG_Command* c : commands) EXPECT_EQ(IMG_Command_Replay(c, page, 0), 0) << std::hex << c->kind;
  }

  IMG_FloatPoint point(std::mt19937& rng) {
    // For example, rng() giving 200 yields x = 5 + 200 % 110 = 95.
    return {float(5 + rng() % (kWidth - 10)), float(5 + rng() % (kHeight - 10))};
  }

  IMG_Command* colour(std::mt19937& rng, int32_t target) {
    // Each channel is one of 0, 80, 160 or 240, since the % is applied before the * 80.
    const IMG_SolidColorRecord c = {{uint8_t(rng() % 4 * 80), uint8_t(rng() % 4 * 80),
                                     uint8_t(rng() % 4 * 80)}};
    return IMG_Command_SetSolidColor(ctx(), target, int32_t(rng() % 2), &c);
  }

  IMG_Command* matrix(std::mt19937& rng) {
    // The scale is 1 or 0.75 and the translation is 0..9 on each axis, so scramble's scale 2 never
    // occurs here.
    const float s = rng() % 2 ? 1.0f : 0.75f;
    const IMG_Matrix m = {s, 0, 0, s, float(rng() % 10), float(rng() % 10)};
    return IMG_Command_SetMatrix(ctx(), &m);
  }

  IMG_Command* lineStyle(std::mt19937& rng) {
    // Half the time the line is solid. Otherwise a two-element array, allocated through the job's
    // services, holds a dash of 2..5 and a gap of 3.
    if (rng() % 2) return IMG_Command_SetLineStyle(ctx(), 0, 0, 0, nullptr);
    auto* dashes = static_cast<float*>(HB_Services_Alloc(own->context.services, 8));
    dashes[0] = float(2 + rng() % 4);
    dashes[1] = 3;
    return IMG_Command_SetLineStyle(ctx(), 6, 1, 2, dashes);
  }

  // A piece of path; a path the page can extend starts with a point.
  void pathPiece(std::mt19937& rng, std::vector<IMG_Command*>& s) {
    // Only the first piece after a reset, clip or draw needs a leading MovePoint.
    if (!hasPoint) {
      const IMG_FloatPoint p = point(rng);
      s.push_back(IMG_Command_MovePoint(ctx(), &p));
      hasPoint = true;
    }
    s.push_back(piece(rng));
  }

  IMG_Command* piece(std::mt19937& rng) {
    IMG_FloatPoint p = point(rng);
    switch (rng() % 4) {
      case 0: return IMG_Command_MovePoint(ctx(), &p);
      case 1: return IMG_Command_AddRectanglePath(ctx(), &p);
      case 2: {
        // The allocation has room for the two points handed to the line command.
        auto* pts = static_cast<IMG_FloatPoint*>(HB_Services_Alloc(own->context.services, 16));
        pts[0] = point(rng);
        pts[1] = point(rng);
        return IMG_Command_AddLinePath(ctx(), pts, 2);
      }
      default: return IMG_Command_ClosePath(ctx());
    }
  }

  // Every attribute set once, a fresh clip, then random commands.
  std::vector<IMG_Command*> stream(std::mt19937& rng) {
    // Each seed builds its path from nothing, whatever the previous stream left.
    hasPoint = false;
    std::vector<IMG_Command*> s = {
        IMG_Command_InitClip(ctx()), IMG_Command_SetFillRule(ctx(), 0),
        IMG_Command_SetDrawMode(ctx(), 0), colour(rng, 2), IMG_Command_SetCapStyle(ctx(), 0),
        IMG_Command_SetJoinStyle(ctx(), 0), IMG_Command_SetMiterLimit(ctx(), 10),
        IMG_Command_SetStrokeWidth(ctx(), 1), lineStyle(rng), matrix(rng)};
    // Between 25 and 44 random commands follow.
    const int32_t n = 25 + int32_t(rng() % 20);
    for (int32_t i = 0; i < n; ++i) {
      const IMG_FloatPoint a = point(rng), b = point(rng);
      // Cases 0 to 12 each pick one command, and the three remaining values extend the path. a and
      // b are drawn every step, even when unused, so each step consumes the same random numbers
      // before the switch.
      switch (rng() % 16) {
        case 0: s.push_back(colour(rng, int32_t(rng() % 3))); break;
        case 1: s.push_back(IMG_Command_SetDrawMode(ctx(), int32_t(rng() % 3))); break;
        case 2: s.push_back(IMG_Command_SetFillRule(ctx(), int32_t(rng() % 2))); break;
        case 3: s.push_back(IMG_Command_SetStrokeWidth(ctx(), float(1 + rng() % 4))); break;
        case 4: s.push_back(IMG_Command_SetCapStyle(ctx(), int32_t(rng() % 3))); break;
        case 5: s.push_back(IMG_Command_SetJoinStyle(ctx(), int32_t(rng() % 3))); break;
        case 6: s.push_back(lineStyle(rng)); break;
        case 7: s.push_back(matrix(rng)); break;
        // The clip rectangle's mode is 1 or 2.
        case 8: s.push_back(IMG_Command_SetRectangleClip(ctx(), 1 + int32_t(rng() % 2), &a, &b)); break;
        case 9:
          s.push_back(IMG_Command_ClipPath(ctx(), 1 + int32_t(rng() % 2)));
          // ClipPath, DrawPath and InitPath all use up the path, so the next piece must start with
          // a point again.
          hasPoint = false;
          break;
        case 10: s.push_back(IMG_Command_InitClip(ctx())); break;
        case 11:
          s.push_back(IMG_Command_DrawPath(ctx()));
          hasPoint = false;
          break;
        case 12:
          s.push_back(IMG_Command_InitPath(ctx()));
          hasPoint = false;
          break;
        default: pathPiece(rng, s); break;
      }
    }
    // Something open at the end, for the probe's DrawPath.
    pathPiece(rng, s);
    // Two pieces are appended, so the probe's DrawPath has something to draw.
    pathPiece(rng, s);
    return s;
  }

  bool hasPoint = false;

  // Another state in every part the snapshot holds.
  std::vector<IMG_Command*> scramble() {
    // Each value here differs from what stream() produces: fill rule 1, draw mode 2, a red of 128,
    // width 7, a matrix scale of 2 and a closed clip.
    const IMG_FloatPoint a = {30, 30}, b = {10, 10}, c = {30, 30};
    const IMG_SolidColorRecord grey = {{128, 0, 0}};
    const IMG_Matrix m = {2, 0, 0, 2, 3, 3};
    return {IMG_Command_InitClip(ctx()),
            IMG_Command_SetRectangleClip(ctx(), 2, &a, &c),
            IMG_Command_SetFillRule(ctx(), 1),
            IMG_Command_SetDrawMode(ctx(), 2),
            IMG_Command_SetSolidColor(ctx(), 2, 1, &grey),
            IMG_Command_SetCapStyle(ctx(), 2),
            IMG_Command_SetJoinStyle(ctx(), 1),
            IMG_Command_SetMiterLimit(ctx(), 2),
            IMG_Command_SetStrokeWidth(ctx(), 7),
            IMG_Command_SetMatrix(ctx(), &m),
            IMG_Command_MovePoint(ctx(), &b),
            IMG_Command_AddRectanglePath(ctx(), &c)};
  }

  // Draws the open path and a rectangle in the state in force.
  std::vector<IMG_Command*> probe() {
    const IMG_FloatPoint a = {10, 10}, b = {100, 70};
    // The rectangle spans most of the page, so any difference in colour, matrix, draw mode or clip
    // shows in the read-back bitmap.
    return {IMG_Command_DrawPath(ctx()), IMG_Command_DrawRectangle(ctx(), &a, &b, 1)};
  }

  // Releases every command, then empties the vector so it can be reused.
  static void release(std::vector<IMG_Command*>& commands) {
    for (IMG_Command* c : commands) IMG_Command_Release(c);
    commands.clear();
  }
};

TEST_F(SnapshotPageTest, AReplayedSnapshotGivesThePageItsState) {
  shapes = IMG_SHAPE_LINKS;
  ASSERT_TRUE(createJob());
  ASSERT_EQ(IMG_Job_StartJob(own, 0), 0);
  // A fresh generator per seed lets a failing seed be reproduced alone.
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::vector<IMG_Command*> commands = stream(rng);
    std::vector<IMG_Command*> probeCommands = probe();
    std::vector<IMG_Command*> scrambled = scramble();
    for (IMG_Command* c : commands) ASSERT_NE(c, nullptr);
    IMG_DrawingAttribute* filterSnapshot = IMG_DrawingAttribute_CreateDefault(ctx());
    // The commands are applied only to the copy; filterSnapshot stays at the defaults.
    IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(filterSnapshot);
    for (IMG_Command* c : commands) ASSERT_EQ(IMG_DrawingAttribute_ApplyCommand(copy, c), 0);

    IMG_CommandFilter* first = startPage();
    send(first, commands);
    send(first, probeCommands);
    const TestBitmap want = finishPage();

    first = startPage();
    send(first, commands);
    send(first, scrambled);
    // The replay comes after the scramble, so the pages match only if the snapshot overwrites
    // every part the scramble changed.
    ASSERT_EQ(IMG_DrawingAttribute_Replay(copy, 79, first), 0);
    send(first, probeCommands);
    const TestBitmap got = finishPage();
    // Differences() returns an empty string when the bitmaps agree.
    EXPECT_EQ(got.Differences(want), "");

    // The snapshots and commands are freed only after both pages have finished.
    IMG_DrawingAttribute_Destroy(copy);
    IMG_DrawingAttribute_Destroy(filterSnapshot);
    release(commands);
    release(probeCommands);
    release(scrambled);
  }
}

}  // namespace
