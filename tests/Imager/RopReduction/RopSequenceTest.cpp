// Candidates: which patterns a first raster operation starts, how they walk
// their rows (optional rows, drops and their messages), how they share
// checks, when they complete, and their life cycle on the steps.
#include <cmath>

#include "Imager/RopReduction/RopSequenceFixture.h"
#include "Imager/RopReduction/src/IMG_CommandCheck.h"
#include "Imager/RopReduction/src/IMG_RopSequenceGuard.h"
#include "doubles/IMGT_CommandStream.h"

namespace {

struct FirstRop {
  int32_t kind, code;
  std::vector<std::string> candidates;  // in the reducer's order
};

TEST_F(SequenceTest, FirstRasterOperationStartsItsCandidates) {
  const FirstRop table[] = {
      {0, 7, {"3.0", "3.1", "3.2", "3.4"}},
      {1, 0x66, {"4.0", "3.3", "3.5"}},
      {1, 0x88, {"2.0", "2.1", "1.0"}},
      {1, 0xEE, {"2.2"}},
      {1, 0x22, {"2.3"}},
      {1, 0xBB, {"1.1"}},
      {1, 0xB8, {"1.2"}},
      {1, 0xE2, {"1.3"}},
      {0, 11, {"N.0"}},
      {1, 0xAA, {"N.1"}},
      {1, 0xCC, {}},
      {0, 13, {}},
      {0, 9, {}},
      {0, 15, {}},
  };
  for (const FirstRop& row : table) {
    SCOPED_TRACE(std::to_string(row.kind) + "/" + std::to_string(row.code));
    EXPECT_EQ(start(row.kind, row.code), int(row.candidates.size()));
    EXPECT_EQ(alive(), row.candidates);
    const bool first = !row.candidates.empty();
    const bool any = IMG_RopSequence4Step_IsFirstRop(row.kind, row.code) ||
                     IMG_RopSequence3Step_IsFirstRop(row.kind, row.code) ||
                     IMG_RopSequence2Step_IsFirstRop(row.kind, row.code) ||
                     IMG_RopSequence1Step_IsFirstRop(row.kind, row.code) ||
                     IMG_RopSequence1StepNoDraw_IsFirstRop(row.kind, row.code);
    EXPECT_EQ(any, first);
    for (IMG_RopSequence* c : reducer.candidates)
      if (c != nullptr) {
        EXPECT_EQ(reducer.steps[0]->candidates[0] != nullptr, true);
        EXPECT_EQ(c->lastEntry, 0);
        EXPECT_EQ(c->entries[0].step, reducer.steps[0]);
      }
    restart();
  }
}

TEST_F(SequenceTest, ConstructorsAndFactoriesRefuseWhatDoesNotFit) {
  start(0, 11);
  IMG_CommandSequence* step = reducer.steps[0];
  // The variant's first raster operation, a variant outside the table, no owner.
  EXPECT_EQ(IMG_RopSequence1StepNoDraw_Create(1, context, &reducer, step), nullptr);
  EXPECT_EQ(IMG_RopSequence1StepNoDraw_Create(2, context, &reducer, step), nullptr);
  EXPECT_EQ(IMG_RopSequence1StepNoDraw_Create(0, nullptr, &reducer, step), nullptr);
  EXPECT_EQ(IMG_RopSequence1StepNoDraw_Create(0, context, nullptr, step), nullptr);
  EXPECT_EQ(IMG_RopSequence1StepNoDraw_CreateAll(nullptr, &reducer, step, nullptr, 5), 0);
  // The step has four candidate slots: the fifth candidate has none.
  IMG_RopSequence* more[4] = {};
  for (int i = 0; i < 3; ++i) {
    more[i] = IMG_RopSequence1StepNoDraw_Create(0, context, &reducer, step);
    ASSERT_NE(more[i], nullptr);
  }
  EXPECT_EQ(IMG_RopSequence1StepNoDraw_Create(0, context, &reducer, step), nullptr);
  IMG_RopSequence* out[5] = {};
  EXPECT_EQ(IMG_RopSequence1StepNoDraw_CreateAll(context, &reducer, step, out, 5), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IMG_RopSequence_Destroy(more[i]), 0);
  // Capacity limits the factories; the four-step one needs room for one.
  EXPECT_EQ(IMG_RopSequence4Step_CreateAll(context, &reducer, step, out, 0), 0);
  // Operations on an invalid candidate fail and change nothing.
  IMG_RopSequence broken = *reducer.candidates[0];
  broken.lastEntry = 1;  // beyond the one row
  IMG_RopSequenceResult r;
  int32_t flag = 0;
  EXPECT_FALSE(IMG_RopSequence_IsValid(&broken));
  EXPECT_EQ(IMG_RopSequence_AcceptCommand(&broken, &r), -1);
  EXPECT_EQ(IMG_RopSequence_CheckCompletion(&broken, &flag), -1);
  EXPECT_EQ(IMG_RopSequence_Destroy(&broken), -1);
  EXPECT_EQ(IMG_RopSequence_Destroy(nullptr), -1);
}

TEST_F(SequenceTest, AllocationFailureIsReportedWithTheKindsLine) {
  start(0, 11);
  // Take the whole pool, then ask for a candidate.
  std::vector<void*> blocks;
  for (size_t size = 1u << 16; size >= 16;) {
    void* b = HB_Services_Alloc(env.services, size);
    if (b != nullptr)
      blocks.push_back(b);
    else
      size /= 2;
  }
  EXPECT_EQ(IMG_RopSequence1StepNoDraw_Create(0, context, &reducer, reducer.steps[0]), nullptr);
  for (void* b : blocks) HB_Services_Free(env.services, b);
  bool found = false;
  for (const std::string& m : messages)
    found |= m.rfind("Cannot allocate object IMG_RopSequence1StepNoDraw file = ", 0) == 0 &&
             m.find("IMG_RopSequence1StepNoDraw.cpp line = 142\n") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST_F(SequenceTest, OptionalRowIsTakenOrPassedOver) {
  // Through the optional no-op step: entries at rows 0, 1, 2.
  start(0, 7);
  add(rect(0, 0, 10, 10));
  rop(0, 11);
  add(rect(50, 50, 60, 60));
  rop(0, 13);
  IMG_RopSequence* c = find("3.0");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->lastEntry, 2);
  EXPECT_EQ(c->entries[1].row, c->pattern + 1);
  EXPECT_EQ(c->entries[2].row, c->pattern + 2);
  EXPECT_EQ(alive(), (std::vector<std::string>{"3.0"}));  // the AND variants want R2 9
  EXPECT_EQ(drops,
            (std::vector<std::string>{"3.1:Unsupported", "3.2:Unsupported", "3.4:Unsupported"}));
  restart();
  // Straight to the middle step: entries at rows 0 and 2.
  start(0, 7);
  add(rect(0, 0, 10, 10));
  rop(0, 13);
  c = find("3.0");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->lastEntry, 1);
  EXPECT_EQ(c->entries[1].row, c->pattern + 2);
  EXPECT_EQ(IMG_RopSequence_GetEntryStep(c, 1), reducer.steps[1]);
  EXPECT_EQ(IMG_RopSequence_GetEntryStep(c, 2), nullptr);
  EXPECT_EQ(IMG_RopSequence_GetEntryStep(c, -1), nullptr);
  EXPECT_EQ(IMG_RopSequence_GetEntryStep(c, -2), nullptr);
  EXPECT_EQ(IMG_RopSequence_FindRow(c, reducer.steps[1]), c->pattern + 2);
  IMG_CommandSequence* s = nullptr;
  EXPECT_EQ(IMG_RopSequence_FindStepByRole(c, 2, 1, &s), 0);
  EXPECT_EQ(s, reducer.steps[1]);
  EXPECT_EQ(IMG_RopSequence_FindStepByRole(c, 8, 1, &s), 0);
  EXPECT_EQ(s, nullptr);  // the optional step was passed over
  EXPECT_EQ(IMG_RopSequence_FindStepByRole(c, 1, 2, &s), 0);
  EXPECT_EQ(s, nullptr);  // no second XOR step yet
}

TEST_F(SequenceTest, SecondNoOpStepIsUnsupported) {
  start(0, 7);
  add(rect(0, 0, 10, 10));
  rop(0, 11);
  add(rect(0, 0, 10, 10));
  rop(0, 11);
  EXPECT_TRUE(alive().empty());
  EXPECT_EQ(drops.back(), "3.4:Unsupported");
}

// A required row is never passed over: a step whose raster operation is not
// the next required row drops the candidate ("Unsupported"), even where a
// later row of the pattern has that operation; only an optional row is passed
// over. Each case gives its steps and the candidates left after each. Every
// step fills in black (a rectangle, or for a ternary step a black-and-white
// image) and steps of one operation draw alike, so that every check a row
// names would pass: a candidate goes only for its rows.
TEST_F(SequenceTest, RequiredRowsAreNeverPassedOver) {
  struct Step {
    int32_t kind, code;
    std::vector<std::string> left;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"XOR, XOR: the middle step missing", {{0, 7, {"3.0", "3.1", "3.2", "3.4"}}, {0, 7, {}}}},
      {"XOR, no-op, XOR: the middle step missing",
       {{0, 7, {"3.0", "3.1", "3.2", "3.4"}}, {0, 11, {"3.0", "3.1", "3.2", "3.4"}}, {0, 7, {}}}},
      {"XOR, copy black, XOR",
       {{0, 7, {"3.0", "3.1", "3.2", "3.4"}}, {0, 13, {"3.0"}}, {0, 7, {"3.0"}}}},
      {"XOR, AND image, XOR: the optional step passed over",
       {{0, 7, {"3.0", "3.1", "3.2", "3.4"}}, {1, 0x88, {"3.4"}}, {0, 7, {"3.4"}}}},
      {"image XOR, image XOR: the black step missing",
       {{1, 0x66, {"4.0", "3.3", "3.5"}}, {1, 0x66, {}}}},
      {"image XOR, copy black, OR: the second image XOR missing",
       {{1, 0x66, {"4.0", "3.3", "3.5"}}, {0, 13, {"4.0", "3.3"}}, {0, 15, {}}}},
      {"image XOR, copy black, image XOR, OR",
       {{1, 0x66, {"4.0", "3.3", "3.5"}},
        {0, 13, {"4.0", "3.3"}},
        {1, 0x66, {"4.0", "3.3"}},
        {0, 15, {"4.0", "3.3"}}}},
      // The one-step candidate completes at the change instead.
      {"AND image, AND image: the drawing step missing",
       {{1, 0x88, {"2.0", "2.1", "1.0"}}, {1, 0x88, {"1.0"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (i == 0)
        start(s.kind, s.code);
      else
        rop(s.kind, s.code);
      add(solid(0, 0, 0));
      add(drawMode(0));
      add(s.kind == 1 ? image(0, 0, 2, 1, "BW") : rect(0, 0, 2, 1));
      EXPECT_EQ(alive(), s.left) << "after step " << i;
    }
    for (const std::string& d : drops) EXPECT_EQ(d.substr(d.find(':')), ":Unsupported") << d;
  }
}

TEST_F(SequenceTest, StepWithoutDrawingDropsOrCompletes) {
  // Only attributes in the first step: every multi-step candidate goes.
  start(1, 0x88);
  add(solid(0, 0, 0));
  rop(1, 0x66);
  EXPECT_EQ(drops, (std::vector<std::string>{"2.0:No Drawing Command", "2.1:No Drawing Command"}));
  // The one-step candidate completes at the change instead.
  IMG_RopSequence* one = find("1.0");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->complete, 1);
  EXPECT_NE(one->completionSnapshot, nullptr);
  IMG_RopSequenceResult r;
  EXPECT_EQ(IMG_RopSequence_AcceptCommand(one, &r), 0);
  EXPECT_EQ(r.state, IMG_ROP_SEQUENCE_COMPLETE);
  EXPECT_EQ(IMG_RopSequence_EndOfInput(one, &r), 0);
  EXPECT_EQ(r.state, IMG_ROP_SEQUENCE_COMPLETE);
}

TEST_F(SequenceTest, CompletesMidStepKeepingTheCompletionCommand) {
  start(0, 7);
  add(rect(0, 0, 10, 10));
  add(rect(40, 0, 50, 10));
  rop(0, 13);
  add(rect(0, 0, 50, 10));
  rop(0, 7);
  IMG_RopSequence* c = find("3.0");
  ASSERT_NE(c, nullptr);
  add(rect(0, 0, 10, 10));
  EXPECT_FALSE(complete(c));
  add(rect(40, 0, 50, 10));
  EXPECT_TRUE(complete(c));
  IMG_Command* last = nullptr;
  IMG_CommandSequence_GetLastCommand(open(), &last);
  EXPECT_EQ(c->completionCommand, last);
  add(rect(80, 0, 90, 10));  // after completion: not part of the pattern
  EXPECT_EQ(c->completionCommand, last);
  EXPECT_EQ(c->lastEntry, 2);
  EXPECT_EQ(drops.size(), 3u);  // the AND variants at the middle step
}

TEST_F(SequenceTest, IncompleteAtEndIsUnsupported) {
  start(0, 7);
  add(rect(0, 0, 10, 10));
  rop(0, 13);
  add(rect(0, 0, 10, 10));
  end();
  EXPECT_TRUE(alive().empty());
  EXPECT_EQ(drops.size(), 4u);
  EXPECT_EQ(drops.back(), "3.0:Unsupported");
}

TEST_F(SequenceTest, CandidatesOnOneStepShareEqualChecks) {
  start(1, 0x66);
  add(image(0, 0, 2, 1, "BW"));
  rop(0, 13);
  IMG_RopSequence* four = find("4.0");
  IMG_RopSequence* three = find("3.3");
  ASSERT_NE(four, nullptr);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(alive(), (std::vector<std::string>{"4.0", "3.3"}));
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(four->checks[i], nullptr);
    EXPECT_EQ(four->checks[i], three->checks[i]);
    EXPECT_EQ(four->checks[i]->references, 2u);
  }
  EXPECT_EQ(four->checks[0]->type, IMG_CHECK_GRAPHICS_COLOR);
  EXPECT_EQ(four->checks[1]->type, IMG_CHECK_CLIP_USAGE);
  // A grey pen fails the shared check once, for both.
  add(solid(128, 128, 128));
  add(rect(0, 0, 2, 1));
  EXPECT_TRUE(alive().empty());
  EXPECT_EQ(drops, (std::vector<std::string>{"3.5:Unsupported", "4.0:Graphics Color Not Black",
                                             "3.3:Graphics Color Not Black"}));
  EXPECT_EQ(objected[1], objected[2]);
  EXPECT_EQ(objected[1]->kind, IMG_COMMAND_DRAW_RECTANGLE);
}

TEST_F(SequenceTest, ChecksFollowTheRowsOfEachStep) {
  // The second step of the two-step variant 0 compares its images with the
  // first's under the variant's class limits.
  start(1, 0x88);
  add(image(0, 0, 2, 1, "BW"));
  IMG_RopSequence* two = find("2.0");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->checks[0]->type, IMG_CHECK_IMAGE_COLOR);
  EXPECT_EQ(two->checks[1]->type, IMG_CHECK_CLIP_USAGE);
  rop(1, 0x66);
  two = find("2.0");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->checks[0]->type, IMG_CHECK_IMAGE_SHAPE_EQUALITY);
  EXPECT_EQ(two->checks[0]->classLimits, IMG_RopSequence2Step_GetClassLimits(two, 0));
  EXPECT_EQ(two->checks[1], nullptr);
  const int32_t expected[5][2] = {{6, 0}, {6, 0}, {0, 5}, {0, 6}};
  for (int v = 0; v < 4; ++v) {
    const int32_t* limits = IMG_RopSequence2Step_GetClassLimits(two, v);
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits[0], expected[v][0]);
    EXPECT_EQ(limits[1], expected[v][1]);
  }
  EXPECT_EQ(IMG_RopSequence2Step_GetClassLimits(two, 4), nullptr);
  EXPECT_EQ(IMG_RopSequence_NoClassLimits(two, 0), nullptr);
  // A white pixel where the mask is white fails the limits of variant 0.
  add(image(0, 0, 2, 1, "WW"));
  EXPECT_EQ(alive(), std::vector<std::string>{"1.0"});
  EXPECT_EQ(drops.back(), "2.0:Image Shape Pixel Map Not Equal");
}

TEST_F(SequenceTest, DetachAndFinalizeLeaveTheStepsClean) {
  start(1, 0x88);
  add(image(0, 0, 2, 1, "BW"));
  rop(1, 0x66);
  IMG_RopSequence* two = find("2.0");
  IMG_RopSequence* one = find("1.0");
  ASSERT_NE(two, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(IMG_RopSequence_DetachOthers(two), -1);  // not complete
  add(image(0, 0, 2, 1, "WB"));
  ASSERT_EQ(find("2.0"), two);
  ASSERT_TRUE(complete(two));
  ASSERT_TRUE(complete(one));
  EXPECT_EQ(IMG_RopSequence_DetachOthers(one), 0);
  int32_t detached = 0;
  EXPECT_EQ(IMG_RopSequence_IsDetached(two, &detached), 0);
  EXPECT_EQ(detached, 1);
  EXPECT_EQ(IMG_RopSequence_IsDetached(one, &detached), 0);
  EXPECT_EQ(detached, 0);
  // A detached candidate leaves the steps alone when it goes.
  for (IMG_RopSequence*& c : reducer.candidates)
    if (c == two) {
      EXPECT_EQ(IMG_RopSequence_Destroy(c), 0);
      c = nullptr;
    }
  for (IMG_RopSequence* s : reducer.steps[0]->candidates) EXPECT_TRUE(s == nullptr || s == one);
  // The other detaches itself from its step on destruction.
  for (IMG_RopSequence*& c : reducer.candidates)
    if (c == one) {
      EXPECT_EQ(IMG_RopSequence_Destroy(c), 0);
      c = nullptr;
    }
  for (IMG_CommandSequence* step : reducer.steps) {
    if (step == nullptr) continue;
    for (IMG_RopSequence* s : step->candidates) EXPECT_EQ(s, nullptr);
  }
}

TEST_F(SequenceTest, RemoveStepEmptiesTheEntryAndTheReducerSlot) {
  start(0, 11);
  add(rect(0, 0, 1, 1));
  IMG_RopSequence* c = find("N.0");
  ASSERT_NE(c, nullptr);
  IMG_CommandSequence* other = IMG_CommandSequence_Create(context, 0, 7, running);
  EXPECT_EQ(IMG_RopSequence_RemoveStep(c, other), -1);  // not one of its steps
  IMG_CommandSequence_Destroy(other);
  ASSERT_EQ(IMG_RopSequence_RemoveStep(c, reducer.steps[0]), 0);
  EXPECT_EQ(reducer.steps[0], nullptr);
  EXPECT_EQ(c->entries[0].step, nullptr);
  EXPECT_EQ(IMG_RopSequence_GetEntryStep(c, 0), nullptr);
}

TEST_F(SequenceTest, OverlappingRedrawnDrawingsDropTheCandidate) {
  // Two XOR rectangles that meet: XOR twice cancels, a copy would overpaint.
  start(0, 7);
  add(rect(0, 0, 10, 10));
  add(rect(5, 5, 15, 15));
  rop(0, 13);
  add(rect(0, 0, 20, 20));
  rop(0, 7);
  add(rect(0, 0, 10, 10));
  add(rect(5, 5, 15, 15));
  EXPECT_EQ(alive(), std::vector<std::string>{});
  EXPECT_EQ(drops.back(), "3.0:Drawings May Overlap");
  EXPECT_EQ(objected.back()->kind, IMG_COMMAND_DRAW_RECTANGLE);
}

// A wide stroke under an operation other than copy is one outline filled
// with the winding rule, under copy (and in a clip) pens: a step redrawn with
// copy or made into a clip may stroke only when it was drawn with copy.
TEST_F(SequenceTest, StrokesRedrawnOrClippedOnlyFromCopySteps) {
  struct Case {
    const char* name;
    int32_t middle;       // binary code of M
    int32_t outerMode;    // draw mode of the XOR drawings
    int32_t middleMode;   // draw mode of M's black
    const char* refused;  // the drop of the three-step candidate, or none
    int offendingStep;    // the step of the offending drawing: 1 M, 2 X2
  };
  const Case cases[] = {
      {"AND black fill", 9, 0, 0, nullptr, 0},
      {"copy black stroke", 13, 0, 1, nullptr, 0},
      {"AND black stroke", 9, 0, 1, "3.1:Graphics Stroke Not Copy", 1},
      {"AND black fill and stroke", 9, 0, 2, "3.1:Graphics Stroke Not Copy", 1},
      {"XOR stroke, copy black", 13, 1, 0, "3.0:Graphics Stroke Not Copy", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    restart();
    start(0, 7);
    add(IMG_Command_SetStrokeWidth(context, 3));  // wide, where a draw mode strokes
    add(drawMode(k.outerMode));
    add(rect(10, 10, 30, 30));
    rop(0, k.middle);  // the page's black
    add(drawMode(k.middleMode));
    IMG_Command* black = rect(0, 0, 40, 40);
    add(black);
    rop(0, 7);  // as the first XOR step, command for command
    add(IMG_Command_SetStrokeWidth(context, 3));
    add(drawMode(k.outerMode));
    add(rect(10, 10, 30, 30));
    const std::string survivor = k.middle == 13 ? "3.0" : "3.1";
    if (k.refused == nullptr) {
      IMG_RopSequence* c = find(survivor);
      ASSERT_NE(c, nullptr);
      EXPECT_TRUE(complete(c));
      continue;
    }
    EXPECT_EQ(find(survivor), nullptr);
    ASSERT_FALSE(drops.empty());
    EXPECT_EQ(drops.back(), k.refused);
    // X2's drawing is shared with X1's equal one.
    ASSERT_NE(objected.back(), nullptr);
    if (k.offendingStep == 1) {
      EXPECT_EQ(objected.back(), black);
    }
    EXPECT_EQ(objected.back()->kind, IMG_COMMAND_DRAW_RECTANGLE);
  }
}

// A guard over one step: its answer for the step ending in drawing, and the
// drawing named as the offender exactly when the answer is no.
class GuardTest : public SequenceTest {
 protected:
  typedef int32_t (*Guard)(IMG_JobContext*, IMG_CommandSequence*, int32_t*, IMG_Command**);
  void expectGuard(Guard guard, IMG_CommandSequence* step, IMG_Command* drawing, int32_t expected) {
    ASSERT_EQ(IMG_CommandSequence_AddCommand(step, drawing, running), 0);
    int32_t answer = -1;
    IMG_Command* offender = nullptr;
    EXPECT_EQ(guard(context, step, &answer, &offender), 0);
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(offender, expected == 0 ? drawing : nullptr);
    IMG_CommandSequence_Destroy(step);
  }
};

TEST_F(GuardTest, NoStrokesLooksAtGraphicsUnderOtherOperationsOnly) {
  enum Shape { kSquare, kFlat, kEllipse, kImage };
  struct Case {
    const char* name;
    int32_t kind, code;
    Shape shape;  // a 5 x 5 square, a 5 x 1 rectangle, an ellipse or an image
    int32_t mode;
    float width;       // none when negative: the page's 0
    float scale;       // of the matrix, stretched in x only when negative
    int32_t lineType;  // 2: dashed
    int32_t none;
  };
  const Case cases[] = {
      {"binary XOR stroke", 0, 7, kSquare, 1, 3, 1, 0, 0},
      {"ternary XOR stroke", 1, 0x66, kSquare, 1, 3, 1, 0, 0},
      {"binary copy stroke", 0, 13, kEllipse, 1, 3, 1, 0, 1},
      {"ternary copy stroke", 1, 204, kEllipse, 2, 3, 1, 0, 1},
      {"image under stroke mode", 1, 0x88, kImage, 1, 3, 1, 0, 1},
      {"XOR fill", 0, 7, kEllipse, 0, 3, 1, 0, 1},
      {"thin AND stroke", 0, 9, kEllipse, 1, 1.4f, 1, 0, 1},
      {"thin ternary AND stroke", 1, 0x88, kEllipse, 1, 1.4f, 1, 0, 1},
      {"thin OR fill and stroke", 0, 15, kEllipse, 2, 1, 1, 0, 1},
      {"default width under AND", 0, 9, kEllipse, 1, -1, 1, 0, 1},
      {"thin XOR stroke: its lines meet", 0, 7, kEllipse, 1, 1, 1, 0, 0},
      {"thin ternary XOR stroke", 1, 0x66, kEllipse, 1, -1, 1, 0, 0},
      {"thin XOR square: corners only", 0, 7, kSquare, 1, -1, 1, 0, 1},
      {"thin XOR square stretched", 0, 7, kSquare, 1, -1, -2, 0, 1},
      {"thin XOR flat rectangle", 0, 7, kFlat, 1, -1, 1, 0, 0},
      {"thin XOR square filled and stroked", 0, 7, kSquare, 2, -1, 1, 0, 0},
      {"thin XOR square scaled below two pixels", 0, 7, kSquare, 1, -1, 0.3f, 0, 0},
      {"thin stroke scaled up", 0, 9, kEllipse, 1, 1, 2, 0, 0},
      {"thin stroke stretched in x", 0, 9, kEllipse, 1, 1, -2, 0, 0},
      {"thin stroke scaled down", 0, 9, kEllipse, 1, 2.5f, 0.5f, 0, 1},
      {"thin dashed stroke", 0, 9, kEllipse, 1, 1, 1, 2, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    restart();  // the page's defaults: a stroke width of 0
    IMG_CommandSequence* step = IMG_CommandSequence_Create(context, k.kind, k.code, running);
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(IMG_CommandSequence_AddCommand(step, drawMode(k.mode), running), 0);
    const float d = std::fabs(k.scale);
    const IMG_Matrix matrix = {k.scale < 0 ? 1 : d, 0, 0, d, 0, 0};
    ASSERT_EQ(
        IMG_CommandSequence_AddCommand(step, IMG_Command_SetMatrix(context, &matrix), running), 0);
    if (k.width >= 0) {
      ASSERT_EQ(IMG_CommandSequence_AddCommand(step, IMG_Command_SetStrokeWidth(context, k.width),
                                               running),
                0);
    }
    if (k.lineType != 0) {
      auto* dashes = static_cast<float*>(IMGT_PoolBuffer(context, 2 * sizeof(float), 0));
      ASSERT_NE(dashes, nullptr);
      dashes[0] = dashes[1] = 4;
      ASSERT_EQ(IMG_CommandSequence_AddCommand(
                    step, IMG_Command_SetLineStyle(context, k.lineType, 0, 2, dashes), running),
                0);
    }
    const IMG_FloatPoint centre = {10, 10};
    IMG_Command* drawing = k.shape == kImage ? image(0, 0, 2, 1, "BW")
                           : k.shape == kEllipse
                               ? IMG_Command_Ellipse(context, &centre, 6, 4, 0, 360, 0, 1)
                           : k.shape == kFlat ? rect(0, 0, 5, 1)
                                              : rect(0, 0, 5, 5);
    expectGuard(IMG_RopSequenceGuard_NoStrokes, step, drawing, k.none);
  }
}

TEST_F(GuardTest, RunsOfAScanlineSetApartByTheirDevicePixels) {
  struct Case {
    const char* name;
    int32_t code;  // binary
    std::vector<float> xy;
    std::vector<int16_t> widths;
    IMG_Matrix matrix;
    int32_t apart;
  };
  const IMG_Matrix identity = {1, 0, 0, 1, 0, 0}, turned = {0.8f, 0.6f, -0.6f, 0.8f, 0, 0};
  const Case cases[] = {
      {"rows of their own", 7, {0, 0, 0, 1, 0, 2}, {5, 5, 5}, identity, 1},
      {"touching on one row", 7, {0, 0, 5, 0}, {5, 5}, identity, 1},
      {"sharing a pixel", 7, {0, 0, 4, 0}, {5, 5}, identity, 0},
      {"leftwards into another", 7, {0, 0, 9, 0}, {5, -5}, identity, 0},
      {"less than a row apart", 7, {0, 0, 0, 0.4f}, {5, 5}, identity, 0},
      {"scaled, rows of their own", 7, {0, 0, 0, 1}, {5, 5}, {2, 0, 0, 0.5f, 3, 0}, 1},
      {"empty run", 7, {0, 0, 2, 0}, {5, 0}, identity, 1},
      {"turned, rows of their own", 7, {0, 0, 0, 1}, {5, 5}, turned, 0},
      {"turned, far apart", 7, {0, 0, 0, 20}, {5, 5}, turned, 1},
      {"sharing a pixel under AND", 9, {0, 0, 4, 0}, {5, 5}, identity, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    IMG_CommandSequence* step = IMG_CommandSequence_Create(context, 0, k.code, running);
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(
        IMG_CommandSequence_AddCommand(step, IMG_Command_SetMatrix(context, &k.matrix), running),
        0);
    const size_t n = k.widths.size();
    auto* points = static_cast<IMG_FloatPoint*>(IMGT_PoolBuffer(context, n * 8, 0));
    auto* widths = static_cast<int16_t*>(IMGT_PoolBuffer(context, n * 2, 0));
    ASSERT_TRUE(points != nullptr && widths != nullptr);
    for (size_t i = 0; i < n; ++i) {
      points[i] = {k.xy[2 * i], k.xy[2 * i + 1]};
      widths[i] = k.widths[i];
    }
    expectGuard(IMG_RopSequenceGuard_RunsApart, step,
                IMG_Command_DrawScanline(context, uint16_t(n), points, widths), k.apart);
  }
}

TEST_F(SequenceTest, DrawingsApartByTheirDeviceBoxes) {
  struct Case {
    const char* name;
    std::vector<IMG_Command*> drawings;
    int32_t apart;
  };
  start(0, 7);
  IMG_Matrix half = {0.5f, 0, 0, 0.5f, 0, 0};
  const Case cases[] = {
      {"far apart", {rect(0, 0, 10, 10), rect(40, 0, 50, 10)}, 1},
      {"touching", {rect(0, 0, 10, 10), rect(10, 0, 20, 10)}, 0},
      {"within the stroke margin", {rect(0, 0, 10, 10), rect(13, 0, 20, 10)}, 0},
      {"images side by side", {image(0, 0, 4, 1, "BWBW"), image(20, 0, 4, 1, "BWBW")}, 1},
      {"images overlapping", {image(0, 0, 4, 1, "BWBW"), image(2, 0, 4, 1, "BWBW")}, 0},
      {"scaled down apart",
       {IMG_Command_SetMatrix(context, &half), rect(0, 0, 10, 10), rect(30, 0, 40, 10)},
       1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    IMG_CommandSequence* step = IMG_CommandSequence_Create(context, 0, 7, running);
    for (IMG_Command* d : k.drawings)
      ASSERT_EQ(IMG_CommandSequence_AddCommand(step, d, running), 0);
    int32_t apart = -1;
    IMG_Command* offender = nullptr;
    EXPECT_EQ(IMG_RopSequenceGuard_DrawingsApart(context, step, nullptr, &apart, &offender), 0);
    EXPECT_EQ(apart, k.apart);
    EXPECT_EQ(offender == nullptr, k.apart == 1);
    IMG_CommandSequence_Destroy(step);
  }
}

TEST_F(SequenceTest, LastFourStepColourMustBeOneSolidColourUpToCompletion) {
  start(1, 0x66);
  add(image(0, 0, 2, 1, "BW"));
  add(image(10, 0, 2, 1, "WB"));
  rop(0, 13);
  add(rect(0, 0, 2, 1));
  add(rect(10, 0, 12, 1));
  rop(1, 0x66);
  add(image(0, 0, 2, 1, "BW"));
  add(image(10, 0, 2, 1, "WB"));
  rop(0, 15);
  add(solid(255, 0, 0));
  add(rect(0, 0, 2, 1));
  add(solid(0, 0, 255));
  add(rect(10, 0, 12, 1));
  EXPECT_EQ(find("4.0"), nullptr);
  EXPECT_EQ(drops.back().substr(0, 4), "4.0:");
}

}  // namespace
