/*
 * Tests the command evaluator, a cursor that walks the commands of a command sequence step while
 * keeping a snapshot of the drawing state in force at its position. The fixture builds a default
 * attribute set, `running`, and a step that starts from it. Each test appends commands through
 * add(), which records them in the step and applies them to `running`, then creates evaluators
 * over the step. The tests cover masked and drawing-only movement, a forward search bounded by a
 * stop mask, replacing the current node with a shared command, comparing unmoved evaluators,
 * argument checks and allocation failure. TearDown requires pool usage to return to the baseline,
 * so every evaluator and probe command must be destroyed or released inside the test.
 */
#include <string>
#include <vector>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandEvaluator.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "doubles/IMGT_CommandStream.h"

namespace {

class CommandEvaluatorTest : public RopTest {
 protected:
  void SetUp() override {
    // Pool usage before anything is created, so TearDown can detect any object that a test leaves
    // behind.
    baseline = inUse();
    running = IMG_DrawingAttribute_CreateDefault(context);
    ASSERT_NE(running, nullptr);
    // The step takes `running` as its starting state, which is why the evaluator's first draw-mode
    // reading is the default 1 rather than anything added later.
    step = IMG_CommandSequence_Create(context, 1, 0x66, running);
    ASSERT_NE(step, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(IMG_CommandSequence_Destroy(step), 0);
    IMG_DrawingAttribute_Destroy(running);
    EXPECT_EQ(inUse(), baseline);
  }
  // Records c in the step and applies it to `running`, so `running` always reflects the state
  // after the last added command. The tests never release an added command themselves, so the step
  // ends up holding its creation reference.
  IMG_Command* add(IMG_Command* c) {
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(IMG_CommandSequence_AddCommand(step, c, running), 0);
    return c;
  }
  // Only the red component varies, so two calls with the same value give equal commands; the
  // FindEqual and ShareCurrent tests depend on this.
  IMG_Command* colour(uint8_t red) {
    const IMG_SolidColorRecord record = {{red, 0, 0}};
    return IMG_Command_SetSolidColor(context, 0, 0, &record);
  }
  IMG_Command* current(IMG_CommandEvaluator* e) {
    // Presets the output to a non-null value, so a GetCurrent that never writes it cannot pass as
    // reporting no current command.
    IMG_Command* c = reinterpret_cast<IMG_Command*>(1);
    EXPECT_EQ(IMG_CommandEvaluator_GetCurrent(e, &c), 0);
    return c;
  }

  int64_t baseline = 0;
  IMG_DrawingAttribute* running = nullptr;
  IMG_CommandSequence* step = nullptr;
};

TEST_F(CommandEvaluatorTest, EmptyStepEndsAtOnce) {
  IMG_CommandEvaluator* e = IMG_CommandEvaluator_Create(context, step);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(current(e), nullptr);
  // On an empty step, a move with any mask and a move to the next drawing both succeed and leave
  // no current command.
  EXPECT_EQ(IMG_CommandEvaluator_Next(e, 255), 0);
  EXPECT_EQ(current(e), nullptr);
  EXPECT_EQ(IMG_CommandEvaluator_NextDrawing(e), 0);
  EXPECT_EQ(current(e), nullptr);
  IMG_Command* last = reinterpret_cast<IMG_Command*>(1);
  EXPECT_EQ(IMG_CommandEvaluator_GetLast(e, &last), 0);
  EXPECT_EQ(last, nullptr);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(e), 0);
}

TEST_F(CommandEvaluatorTest, NextStopsByCategoryWithTheStateInForce) {
  IMG_Command* red = add(colour(200));
  IMG_Command* mode = add(IMG_Command_SetDrawMode(context, 2));
  IMG_Command* rect = add(IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1));
  IMG_Command* blue = add(colour(7));
  IMG_CommandEvaluator* e = IMG_CommandEvaluator_Create(context, step);
  ASSERT_NE(e, nullptr);
  // The snapshot starts as the step's starting state: the default mode 1.
  int32_t drawMode = -1;
  ASSERT_EQ(IMG_CommandEvaluator_GetDrawMode(e, &drawMode), 0);
  EXPECT_EQ(drawMode, 1);

  // Mask 48 combines categories 16 and 32, which the replay table in CommandSequenceTest gives to
  // drawing commands. The move passes the red colour and the mode command, applying both to the
  // snapshot, and stops on the rectangle.
  ASSERT_EQ(IMG_CommandEvaluator_Next(e, 48), 0);
  EXPECT_EQ(current(e), rect);
  ASSERT_EQ(IMG_CommandEvaluator_GetDrawMode(e, &drawMode), 0);
  EXPECT_EQ(drawMode, 2);
  IMG_Command* fill = nullptr;
  // Colour slot 0 returns the command that set it, so the check is by identity with `red`.
  ASSERT_EQ(IMG_CommandEvaluator_GetColorCommand(e, 0, &fill), 0);
  EXPECT_EQ(fill, red);
  (void)mode;

  // Mask 255 moves by exactly one command, and the colour it passes applies.
  ASSERT_EQ(IMG_CommandEvaluator_Next(e, 255), 0);
  EXPECT_EQ(current(e), blue);
  ASSERT_EQ(IMG_CommandEvaluator_GetColorCommand(e, 0, &fill), 0);
  EXPECT_EQ(fill, blue);
  // Stepping past the last command leaves no current command, while GetLast still reports `blue`.
  ASSERT_EQ(IMG_CommandEvaluator_Next(e, 255), 0);
  EXPECT_EQ(current(e), nullptr);
  IMG_Command* last = nullptr;
  ASSERT_EQ(IMG_CommandEvaluator_GetLast(e, &last), 0);
  EXPECT_EQ(last, blue);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(e), 0);
}

// The ellipse is made without the drawing category, as the assertion checks, yet NextDrawing stops
// on it. NextDrawing therefore selects by command kind, and it passes the leading colour without
// stopping.
TEST_F(CommandEvaluatorTest, NextDrawingGoesByKindAndAppliesEachCommandOnce) {
  add(colour(9));
  IMG_Command* pathEllipse = add(IMGT_MakeCommand(context, IMG_COMMAND_ELLIPSE, 1, 1, 0));
  ASSERT_FALSE(IMG_Command_IsAnyDrawingCategory(pathEllipse->category));
  add(IMG_Command_DrawPath(context));
  IMG_Command* image = add(IMGT_MakeCommand(context, IMG_COMMAND_DRAW_IMAGE, 1));
  // Read before the evaluator exists, so the extra reference taken by the snapshot can be
  // measured.
  const int8_t imageReferences = image->references;

  IMG_CommandEvaluator* e = IMG_CommandEvaluator_Create(context, step);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(IMG_CommandEvaluator_NextDrawing(e), 0);
  EXPECT_EQ(current(e), pathEllipse);
  ASSERT_EQ(IMG_CommandEvaluator_NextDrawing(e), 0);
  EXPECT_EQ(current(e)->kind, IMG_COMMAND_DRAW_PATH);
  ASSERT_EQ(IMG_CommandEvaluator_NextDrawing(e), 0);
  EXPECT_EQ(current(e), image);
  // The snapshot holds the image as its current drawing: one reference more.
  EXPECT_EQ(image->references, imageReferences + 1);
  ASSERT_EQ(IMG_CommandEvaluator_NextDrawing(e), 0);
  EXPECT_EQ(current(e), nullptr);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(e), 0);
  // Destroy drops that extra reference again, so the evaluator gives up its hold on the current
  // drawing.
  EXPECT_EQ(image->references, imageReferences);
}

TEST_F(CommandEvaluatorTest, CommandsAppendedWhileWalkingAreSeen) {
  add(colour(1));
  IMG_CommandEvaluator* e = IMG_CommandEvaluator_Create(context, step);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(IMG_CommandEvaluator_Next(e, 255), 0);
  // The evaluator reads the step's list live: a command appended after creation is reached without
  // recreating it.
  IMG_Command* rect = add(IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 2));
  ASSERT_EQ(IMG_CommandEvaluator_NextDrawing(e), 0);
  EXPECT_EQ(current(e), rect);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(e), 0);
}

TEST_F(CommandEvaluatorTest, FindEqualSearchesAheadUntilTheStopMask) {
  add(colour(3));
  IMG_Command* rect = add(IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1));
  IMG_Command* later = add(colour(3));
  add(IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 2));
  // The probes are equal to added commands but are never added, so they are released by hand at
  // the end.
  IMG_Command* probeColour = colour(3);
  IMG_Command* probeRect = IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 2);
  IMG_CommandEvaluator* e = IMG_CommandEvaluator_Create(context, step);
  ASSERT_NE(e, nullptr);

  // Starts non-null, so a call that leaves the output unwritten fails the null expectations below.
  IMG_Command* found = rect;
  // Not started: the search begins at the first command.
  ASSERT_EQ(IMG_CommandEvaluator_FindEqual(e, probeColour, 48, &found), 0);
  EXPECT_EQ(found, step->commands->first->command);
  // Stands on the first colour: the equal one after the drawing is behind the stop.
  ASSERT_EQ(IMG_CommandEvaluator_Next(e, 255), 0);
  // The first colour is current and equal to the probe, yet the result is null: the search starts
  // after the current command and stops at the rectangle, whose category is in mask 48.
  ASSERT_EQ(IMG_CommandEvaluator_FindEqual(e, probeColour, 48, &found), 0);
  EXPECT_EQ(found, nullptr);
  // With stop mask 0 nothing halts the search, so it passes the rectangle and reaches the second
  // colour.
  ASSERT_EQ(IMG_CommandEvaluator_FindEqual(e, probeColour, 0, &found), 0);
  EXPECT_EQ(found, later);
  // The unequal rectangle stops a drawing search; without stop the equal one is found.
  ASSERT_EQ(IMG_CommandEvaluator_FindEqual(e, probeRect, 48, &found), 0);
  EXPECT_EQ(found, nullptr);
  // Mask 8 shares no category with the rectangles, so the unequal first rectangle is passed and
  // the equal second one is returned.
  ASSERT_EQ(IMG_CommandEvaluator_FindEqual(e, probeRect, 8, &found), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->kind, IMG_COMMAND_DRAW_RECTANGLE);
  EXPECT_NE(found, rect);
  // The search does not move the evaluator.
  EXPECT_EQ(current(e), step->commands->first->command);
  // A null probe is rejected with -1.
  EXPECT_EQ(IMG_CommandEvaluator_FindEqual(e, nullptr, 0, &found), -1);
  IMG_Command_Release(probeColour);
  IMG_Command_Release(probeRect);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(e), 0);
}

TEST_F(CommandEvaluatorTest, ShareCurrentReplacesTheNodeAndCountsTheBytes) {
  IMG_Command* first = add(colour(5));
  add(IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1));
  IMG_Command* second = add(colour(5));
  // Taken before the share, because the replaced command may be released when its node is reused.
  const int32_t secondSize = second->size;
  IMG_CommandEvaluator* e = IMG_CommandEvaluator_Create(context, step);
  ASSERT_NE(e, nullptr);
  // Nothing to replace before the first move.
  EXPECT_EQ(IMG_CommandEvaluator_ShareCurrent(e, first), -1);
  ASSERT_EQ(IMG_CommandEvaluator_Next(e, 255), 0);
  ASSERT_EQ(IMG_CommandEvaluator_Next(e, 255), 0);
  // Three single-command moves land on `second`, the step's last node.
  ASSERT_EQ(IMG_CommandEvaluator_Next(e, 255), 0);
  ASSERT_EQ(current(e), second);
  const int8_t before = first->references;
  // The share puts `first` into the current node, takes one more reference on it, and adds the
  // replaced command's size to sharedBytes, here from 0 to secondSize.
  ASSERT_EQ(IMG_CommandEvaluator_ShareCurrent(e, first), 0);
  EXPECT_EQ(current(e), first);
  EXPECT_EQ(step->commands->last->command, first);
  EXPECT_EQ(first->references, before + 1);
  EXPECT_EQ(step->sharedBytes, secondSize);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(e), 0);
  // The step's teardown releases both references of the shared command.
}

TEST_F(CommandEvaluatorTest, CompareOnlyBeforeMovingAndBySameCommands) {
  add(colour(4));
  IMG_CommandEvaluator* a = IMG_CommandEvaluator_Create(context, step);
  IMG_CommandEvaluator* b = IMG_CommandEvaluator_Create(context, step);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  int32_t equal = 0;
  // Two unmoved evaluators over the same step compare equal.
  ASSERT_EQ(IMG_CommandEvaluator_Compare(a, b, &equal), 0);
  EXPECT_EQ(equal, 1);

  // Another step with another starting colour: unequal lists.
  IMG_Command* c = colour(77);
  ASSERT_EQ(IMG_DrawingAttribute_ApplyCommand(running, c), 0);
  IMG_Command_Release(c);
  // Kind 0 and code 6 with `running` now carrying colour 77. The new step has no commands, so the
  // unequal result comes from its starting state alone.
  IMG_CommandSequence* other = IMG_CommandSequence_Create(context, 0, 6, running);
  ASSERT_NE(other, nullptr);
  IMG_CommandEvaluator* o = IMG_CommandEvaluator_Create(context, other);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(IMG_CommandEvaluator_Compare(a, o, &equal), 0);
  EXPECT_EQ(equal, 0);

  ASSERT_EQ(IMG_CommandEvaluator_Next(b, 255), 0);
  // Compare works only while both evaluators are unmoved; after b moves, it fails with -1.
  EXPECT_EQ(IMG_CommandEvaluator_Compare(a, b, &equal), -1);
  EXPECT_EQ(IMG_CommandEvaluator_Compare(a, nullptr, &equal), -1);
  // Each evaluator is destroyed before the step it walks.
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(o), 0);
  EXPECT_EQ(IMG_CommandSequence_Destroy(other), 0);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(a), 0);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(b), 0);
}

TEST_F(CommandEvaluatorTest, InvalidArgumentsAndInitInsideARecord) {
  EXPECT_EQ(IMG_CommandEvaluator_Create(nullptr, step), nullptr);
  EXPECT_EQ(IMG_CommandEvaluator_Create(context, nullptr), nullptr);
  EXPECT_EQ(IMG_CommandEvaluator_Next(nullptr, 255), -1);
  // Value-initialised caller storage with no owner, so Next and GetClipKind fail until Init binds
  // it to a context and a step.
  IMG_CommandEvaluator held{};
  EXPECT_EQ(IMG_CommandEvaluator_Next(&held, 255), -1);  // no owner
  int32_t kind = -1;
  EXPECT_EQ(IMG_CommandEvaluator_GetClipKind(&held, &kind), -1);
  ASSERT_EQ(IMG_CommandEvaluator_Init(&held, context, step), 0);
  ASSERT_EQ(IMG_CommandEvaluator_GetClipKind(&held, &kind), 0);
  EXPECT_EQ(kind, 0);
  int32_t black = -1;
  // Right after Init the snapshot holds the defaults: clip kind 0 and black colours.
  ASSERT_EQ(IMG_CommandEvaluator_IsColorBlack(&held, &black), 0);
  EXPECT_EQ(black, 1);  // the default colours are black
  // Clear is used instead of Destroy because `held` lives on the stack; only what Init set up is
  // given back.
  EXPECT_EQ(IMG_CommandEvaluator_Clear(&held), 0);
}

TEST_F(CommandEvaluatorTest, AllocationFailureIsReported) {
  // Exhaust the pool, then ask for an evaluator.
  std::vector<void*> taken;
  // Large blocks take most of the pool, then 64-byte blocks take what is left, so even the
  // evaluator's small allocation fails.
  while (void* block = IMG_RopMemory_AllocObject(context, 4096, "filler", __FILE__, __LINE__))
    taken.push_back(block);
  while (void* block = IMG_RopMemory_AllocObject(context, 64, "filler", __FILE__, __LINE__))
    taken.push_back(block);
  // Cleared so that only messages produced by the failing Create are inspected.
  messages.clear();
  EXPECT_EQ(IMG_CommandEvaluator_Create(context, step), nullptr);
  EXPECT_TRUE(logged("Cannot allocate object IMG_CommandEvaluator file = "));
  bool line = false;
  // Besides the object name, some logged message must contain the text "line = 38".
  for (const std::string& m : messages) line = line || m.find("line = 38") != std::string::npos;
  EXPECT_TRUE(line);
  // The pool is handed back so TearDown can destroy the step and reach the baseline.
  for (void* block : taken) IMG_RopMemory_Free(context, block);
}

}  // namespace
