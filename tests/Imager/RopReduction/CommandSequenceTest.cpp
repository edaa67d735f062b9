/*
 * Tests a command sequence step: recording commands with per-kind counters and byte totals,
 * statistics, and replaying the categories a mask selects to a recording filter. A replay can stop
 * at a given last command and removes the commands it visited when its mask and keep masks share
 * no bit. The fixture applies MovePoint(99,99) to `running` before creating the step, so the step
 * starts with an open path. fillStep adds eleven commands whose effective categories effective()
 * lists in the same order, and ReplayTable derives its expected calls from both. Converters,
 * failed adds, candidate slots, the copy rop and the final pool balance are checked as well.
 */
#include <string>
#include <vector>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandConverter.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "doubles/IMGT_CommandStream.h"
#include "doubles/IMGT_RecordingFilter.h"

namespace {

// A converter that writes each command it is given down ("Convert(<kind
// hex>,<hand-over>)" into the target's call list) and passes it on; its
// Finish writes "Finish".
struct TestConverter {
  // Must stay the first member, because the callbacks cast the converter pointer back to
  // TestConverter.
  IMG_CommandConverter base;
  // The target filter whose call list also receives the converter's entries, so both appear in one
  // sequence.
  IMGT_RecordingFilter* log;
  // How many times destroyOp ran; Release is expected to call it once.
  int32_t destroyed;
};

int32_t convertOp(IMG_CommandConverter* c, IMG_DrawingAttribute* snapshot, IMG_Command* command,
                  IMG_CommandFilter* target, int32_t handOver) {
  char text[48];
  std::snprintf(text, sizeof(text), "Convert(%x,%d)", command->kind, int(handOver));
  reinterpret_cast<TestConverter*>(c)->log->calls.push_back(text);
  // The command is passed on unchanged, so the target's own record of it follows each Convert
  // entry.
  return IMG_CommandConverter_PassOn(c, snapshot, command, target, handOver);
}

int32_t finishOp(IMG_CommandConverter* c, IMG_CommandFilter*) {
  reinterpret_cast<TestConverter*>(c)->log->calls.push_back("Finish");
  return 0;
}

int32_t destroyOp(IMG_CommandConverter* c) {
  ++reinterpret_cast<TestConverter*>(c)->destroyed;
  // Counts the call, then clears the converter so that Release gives back what Init set up.
  return IMG_CommandConverter_Clear(c);
}

class CommandSequenceTest : public RopTest {
 protected:
  void SetUp() override {
    baseline = inUse();
    // `running` is a copy that takes commands, while filterSnapshot keeps the default state;
    // TearDown destroys both.
    running = IMG_DrawingAttribute_Copy(filterSnapshot = IMG_DrawingAttribute_CreateDefault(context));
    // The path open when the step starts.
    const IMG_FloatPoint p = {99, 99};
    // Applied to `running` only and released at once, so the step's start state holds this open
    // path without the step recording it.
    add(nullptr, IMG_Command_MovePoint(context, &p));
    step = IMG_CommandSequence_Create(context, 1, 0x66, running);
    ASSERT_NE(step, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(IMG_CommandSequence_Destroy(step), 0);
    IMG_DrawingAttribute_Destroy(running);
    IMG_DrawingAttribute_Destroy(filterSnapshot);
    EXPECT_EQ(inUse(), baseline);
  }
  // To the step (or, without one, to the running snapshot alone).
  void add(IMG_CommandSequence* s, IMG_Command* c) {
    ASSERT_NE(c, nullptr);
    if (s == nullptr) {
      ASSERT_EQ(IMG_DrawingAttribute_ApplyCommand(running, c), 0);
      IMG_Command_Release(c);
      return;
    }
    ASSERT_EQ(IMG_CommandSequence_AddCommand(s, c, running), 0);
  }
  IMG_Command* move(float x) {
    const IMG_FloatPoint p = {x, 1};
    return IMG_Command_MovePoint(context, &p);
  }
  // The step used by the replay table; returns its commands in order.
  std::vector<IMG_Command*> fillStep() {
    const IMG_FloatPoint corner = {5, 5};
    const IMG_Matrix m = {2, 0, 0, 2, 0, 0};
    // A MovePoint's effective category depends on what consumes the path next: 8 before a
    // ClipPath, 48 before a DrawPath, and 64 when only an InitPath or nothing follows.
    std::vector<IMG_Command*> made = {
        IMGT_MakeCommand(context, IMG_COMMAND_SET_SOLID_COLOR, 3),  // 2
        move(1),                                                     // 8: ClipPath follows
        IMG_Command_AddRectanglePath(context, &corner),              // 8
        IMG_Command_ClipPath(context, 2),                            // 8
        IMG_Command_SetMatrix(context, &m),                          // 4
        move(2),                                                     // 48: DrawPath follows
        IMG_Command_DrawPath(context),                               // 16
        IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1),   // 16
        IMGT_MakeCommand(context, IMG_COMMAND_DRAW_IMAGE, 1),       // 32
        IMG_Command_InitPath(context),                               // 64: nothing follows
        move(3),                                                     // 64
    };
    for (IMG_Command* c : made) add(step, c);
    return made;
  }
  // Same order as fillStep; ReplayTable tests these against each row's mask.
  static std::vector<int32_t> effective() { return {2, 8, 8, 8, 4, 48, 16, 16, 32, 64, 64}; }

  int64_t baseline = 0;
  IMG_DrawingAttribute* filterSnapshot = nullptr;
  IMG_DrawingAttribute* running = nullptr;
  IMG_CommandSequence* step = nullptr;
};

TEST_F(CommandSequenceTest, CountersFollowAddsAndRemovals) {
  fillStep();
  // The three drawings are DrawPath, the rectangle and the image.
  EXPECT_EQ(step->drawingCount, 3);
  EXPECT_EQ(step->drawPathCount, 1);
  EXPECT_EQ(step->clipPathCount, 1);
  EXPECT_EQ(step->initClipCount, 0);
  add(step, IMG_Command_InitClip(context));
  const IMG_FloatPoint a = {0, 0}, b = {4, 4};
  // A rectangle clip with kind 1 is not counted; kind 2 is counted, as is InitClip.
  add(step, IMG_Command_SetRectangleClip(context, 1, &a, &b));
  EXPECT_EQ(step->rectangleClipCount, 0);
  add(step, IMG_Command_SetRectangleClip(context, 2, &a, &b));
  EXPECT_EQ(step->rectangleClipCount, 1);
  EXPECT_EQ(step->initClipCount, 1);
  IMG_SequenceStatistics st;
  ASSERT_EQ(IMG_CommandSequence_GetStatistics(step, &st), 0);
  // 14 commands are the 11 from fillStep plus 3 clips. The 2 attribute commands are the colour and
  // the matrix, and the 4 clip commands are ClipPath, InitClip and both rectangle clips.
  EXPECT_EQ(st.commands, 14);
  EXPECT_EQ(st.drawingCommands, 3);
  EXPECT_EQ(st.attributeCommands, 2);
  EXPECT_EQ(st.clipCommands, 4);
  EXPECT_EQ(st.totalBytes, step->recordedBytes);
  EXPECT_EQ(st.drawingBytes + st.attributeBytes + st.clipBytes + 4 * 32 + 24, st.totalBytes);
  EXPECT_EQ(st.ropKind, 1);
  EXPECT_EQ(st.ropCode, 0x66);
  // Removing the clips undoes their counts.
  ASSERT_EQ(IMG_CommandSequence_RemoveCommands(step, IMG_COMMAND_CLIP, nullptr), 0);
  EXPECT_EQ(step->clipPathCount + step->initClipCount + step->rectangleClipCount, 0);
  ASSERT_EQ(IMG_CommandSequence_GetStatistics(step, &st), 0);
  EXPECT_EQ(st.clipCommands, 0);
  EXPECT_EQ(st.totalBytes, step->recordedBytes);
}

TEST_F(CommandSequenceTest, ReplayTable) {
  struct Row {
    int32_t mask, keep;
    int32_t last;  // index of the last command, -1 none
  } rows[] = {{255, 0, -1}, {255, 255, -1}, {8, 0, -1},  {48, 255, -1}, {64, 0, -1},
              {6, 255, -1}, {16, 0, 6},     {255, 0, 3}, {1, 0, -1},    {33, 255, 8}};
  // Each row uses a new step because a replay may remove commands. For example, {16,0,6} gives end
  // 7 and replays only DrawPath (index 6). Since 16 & 0 is 0, indices 0 to 6 are removed, leaving
  // the rectangle, the image, InitPath and move(3).
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mask " << row.mask << " keep " << row.keep << " last "
                                    << row.last);
    IMG_CommandSequence_Destroy(step);
    step = IMG_CommandSequence_Create(context, 1, 0x66, running);
    std::vector<IMG_Command*> made = fillStep();
    // Expected: each command visited up to the last one, replayed when its
    // effective category is selected; removed when mask and keep share nothing.
    const size_t end = row.last < 0 ? made.size() : size_t(row.last) + 1;
    IMGT_RecordingFilter expected(context);
    // Bit 1 makes the replay start with the step's rop mode.
    if (row.mask & 1) expected.filter()->operations.SetRopMode(expected.filter(), 1, 0x66);
    if (row.mask & 8) {  // the first path consumer is a ClipPath
      // Bit 8 first restores the start state's category-64 attributes and its matrix, because the
      // path's first consumer is a ClipPath.
      IMG_DrawingAttribute_Replay(&step->startState, 64, expected.filter());
      IMG_Command_Replay(step->startState.attributes[IMG_ATTRIBUTE_MATRIX], expected.filter(), 0);
    }
    for (size_t i = 0; i < end; ++i)
      if (effective()[i] & row.mask) IMG_Command_Replay(made[i], expected.filter(), 0);
    // When removing, every visited command goes, whether or not its category was replayed;
    // commands after `last` stay.
    const bool removing = (row.mask & row.keep) == 0;
    std::vector<IMG_Command*> left;
    for (size_t i = 0; i < made.size(); ++i)
      if (!removing || i >= end) left.push_back(made[i]);

    IMGT_RecordingFilter target(context);
    const IMG_ReplaySpec spec = {row.mask, row.keep, nullptr, nullptr,
                                 row.last < 0 ? nullptr : made[size_t(row.last)]};
    ASSERT_EQ(IMG_CommandSequence_Replay(step, target.filter(), &spec), 0);
    EXPECT_EQ(target.joined(), expected.joined());
    std::vector<IMG_Command*> now;
    for (IMG_CommandListNode* n = step->commands->first; n != nullptr; n = n->next)
      now.push_back(n->command);
    EXPECT_EQ(now, left);
    IMG_SequenceStatistics st;
    IMG_CommandSequence_GetStatistics(step, &st);
    EXPECT_EQ(st.totalBytes, step->recordedBytes);
    // A full removing replay empties the step: no bytes and no drawing or path counts remain.
    if (removing && row.last < 0) {
      EXPECT_EQ(step->recordedBytes, 0);
      EXPECT_EQ(step->drawingCount + step->drawPathCount + step->clipPathCount, 0);
    }
  }
}

TEST_F(CommandSequenceTest, AnOpenPathIsIssuedOnceAfterTheStartState) {
  add(step, move(4));
  add(step, IMG_Command_DrawPath(context));
  IMGT_RecordingFilter target(context);
  // Replays the start attributes for mask 0x4F, then flushes everything; keep 0 removes all, so
  // the step ends empty.
  ASSERT_EQ(IMG_CommandSequence_ReplayStartAttributes(step, target.filter(), 0x4F), 0);
  const IMG_ReplaySpec flush = {255, 0, nullptr, nullptr, nullptr};
  ASSERT_EQ(IMG_CommandSequence_Replay(step, target.filter(), &flush), 0);
  // What the target's path holds when DrawPath comes: everything since the last InitPath.
  std::vector<std::string> path;
  for (const std::string& call : target.calls) {
    if (call == "InitPath()") path.clear();
    if (call == "DrawPath()") break;
    if (call.rfind("MovePoint", 0) == 0) path.push_back(call);
  }
  // The start path's MovePoint is issued once, and the step's own MovePoint follows it before
  // DrawPath.
  EXPECT_EQ(path, (std::vector<std::string>{"MovePoint((99,99))", "MovePoint((4,1))"}));
  int32_t empty = 0;
  IMG_CommandSequence_IsEmpty(step, &empty);
  EXPECT_EQ(empty, 1);
}

TEST_F(CommandSequenceTest, ConverterSeesTheReplayedCommandsThenFinishes) {
  std::vector<IMG_Command*> made = fillStep();
  IMGT_RecordingFilter target(context);
  TestConverter converter{};
  IMG_CommandConverter_Init(&converter.base, context);
  converter.base.convert = convertOp;
  converter.base.finish = finishOp;
  converter.base.destroy = destroyOp;
  converter.log = &target;
  IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(&step->startState);
  // Only categories 16 and 32 pass, so move(2), DrawPath, the rectangle and the image each give a
  // Convert entry with hand-over 1 plus their passed-on call. That makes 8 entries, and Finish
  // makes 9.
  const IMG_ReplaySpec spec = {16 | 32, 0, snapshot, &converter.base, nullptr};
  ASSERT_EQ(IMG_CommandSequence_Replay(step, target.filter(), &spec), 0);
  EXPECT_EQ(target.calls.at(0), "Convert(4262,1)");  // the MovePoint before the DrawPath
  EXPECT_EQ(target.calls.at(1), "MovePoint((2,1))");
  EXPECT_EQ(target.calls.at(2), "Convert(4244,1)");
  EXPECT_EQ(target.calls.back(), "Finish");
  EXPECT_EQ(target.calls.size(), 2 * 4 + 1u);
  IMG_DrawingAttribute_Destroy(snapshot);
  // Release runs destroyOp exactly once, which counts the call and clears the converter.
  EXPECT_EQ(IMG_CommandConverter_Release(&converter.base), 0);
  EXPECT_EQ(converter.destroyed, 1);
}

TEST_F(CommandSequenceTest, AFailedAddLeavesStepAndReferenceUnchanged) {
  add(step, move(1));
  const int64_t bytes = step->recordedBytes;
  const IMG_FloatPoint a = {0, 0}, b = {1, 1};
  IMG_Command* bad = IMG_Command_SetRectangleClip(context, 5, &a, &b);  // the snapshot refuses it
  // The snapshot refuses kind 5, so AddCommand fails. The step keeps its single command and byte
  // total, and the reference count stays 1.
  EXPECT_EQ(IMG_CommandSequence_AddCommand(step, bad, running), -1);
  EXPECT_EQ(bad->references, 1);
  EXPECT_EQ(step->commands->count, 1);
  EXPECT_EQ(step->commands->last->command->kind, IMG_COMMAND_MOVE_POINT);
  EXPECT_EQ(step->recordedBytes, bytes);
  IMG_Command_Release(bad);
  // A full pool: the append fails (the refused command's node is not given
  // back, so 126 more fill the first block).
  IMG_Command* more = move(2);
  // One recorded node, the refused command's node and 126 more make 128, so the next append needs
  // a new block, which the exhausted pool cannot provide.
  for (int i = 0; i < 126; ++i) add(step, move(float(i)));
  env.exhaust();
  EXPECT_EQ(IMG_CommandSequence_AddCommand(step, more, running), -1);
  env.release();
  EXPECT_EQ(more->references, 1);
  EXPECT_EQ(step->commands->count, 127);
  IMG_Command_Release(more);
}

TEST_F(CommandSequenceTest, CandidateSlotsAndCopyRop) {
  IMG_RopSequence* c[5];
  // Distinct non-null values used only for their identity in the slots.
  for (int i = 0; i < 5; ++i) c[i] = reinterpret_cast<IMG_RopSequence*>(&c[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(IMG_CommandSequence_AttachCandidate(step, c[i]), 0);
  // There are four slots, so a fifth attach fails. Detaching a command that is no longer attached
  // fails too, and the next attach reuses the freed slot 1.
  EXPECT_EQ(IMG_CommandSequence_AttachCandidate(step, c[4]), -1);
  EXPECT_EQ(IMG_CommandSequence_DetachCandidate(step, c[1]), 0);
  EXPECT_EQ(IMG_CommandSequence_DetachCandidate(step, c[1]), -1);
  EXPECT_EQ(IMG_CommandSequence_AttachCandidate(step, c[4]), 0);
  EXPECT_EQ(step->candidates[1], c[4]);
  IMGT_RecordingFilter target(context);
  IMG_CommandSequence_SetCopyRop(step, target.filter());
  IMG_CommandSequence* binary = IMG_CommandSequence_Create(context, 0, 7, running);
  IMG_CommandSequence_SetCopyRop(binary, target.filter());
  // The kind-1 step issues SetRopMode(1,204) and the kind-0 step SetRopMode(0,13).
  EXPECT_EQ(target.joined(), "SetRopMode(1,204) SetRopMode(0,13)");
  IMG_CommandSequence_Destroy(binary);
  // Creating a step of kind 2 fails.
  EXPECT_EQ(IMG_CommandSequence_Create(context, 2, 0, running), nullptr);
}

}  // namespace
