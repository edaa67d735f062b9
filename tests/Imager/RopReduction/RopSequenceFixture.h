// Ground of the candidate tests: a bare reducer record holding the steps and
// candidates as the reducer does, driven by hand (steps opened per raster
// operation, every candidate asked after each command and step change, drops
// noted), small command builders and the recording filter as the target.
#pragma once

#include <string>
#include <vector>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_RopReducer.h"
#include "Imager/RopReduction/src/IMG_RopSequence.h"
#include "Imager/RopReduction/src/IMG_RopSequence1Step.h"
#include "Imager/RopReduction/src/IMG_RopSequence1StepNoDraw.h"
#include "Imager/RopReduction/src/IMG_RopSequence2Step.h"
#include "Imager/RopReduction/src/IMG_RopSequence3Step.h"
#include "Imager/RopReduction/src/IMG_RopSequence4Step.h"
#include "doubles/IMGT_RecordingFilter.h"

// Fixture that plays the reducer by hand: a test opens step 0 with start, alternates add and rop,
// and finishes with end or reduce. Any candidate that reports a drop is destroyed at once and
// noted in drops and objected.
class SequenceTest : public RopTest {
 protected:
  SequenceTest() : target(context) {}

  void SetUp() override {
    // The pool count is taken before anything is made, so TearDown can check that every step,
    // candidate and the running attributes were given back.
    baseline = inUse();
    running = IMG_DrawingAttribute_CreateDefault(context);
    ASSERT_NE(running, nullptr);
    // The reducer record is filled in by hand. runningSnapshot points at running, which the
    // fixture owns and destroys in TearDown.
    reducer.context = context;
    reducer.pageNumber = 1;
    reducer.runningSnapshot = running;
  }
  void TearDown() override {
    // Candidates go before the steps, because a candidate that is not detached clears itself from
    // its steps when it is destroyed, so those steps must still exist.
    for (IMG_RopSequence*& c : reducer.candidates) {
      if (c != nullptr) {
        EXPECT_EQ(IMG_RopSequence_Destroy(c), 0);
      }
    }
    for (IMG_CommandSequence*& s : reducer.steps) {
      if (s != nullptr) {
        EXPECT_EQ(IMG_CommandSequence_Destroy(s), 0);
      }
    }
    IMG_DrawingAttribute_Destroy(running);
    // Any object left unreleased makes the pool count differ from the baseline taken in SetUp.
    EXPECT_EQ(inUse(), baseline);
  }

  // Ends the case: everything released, the pool back where it was; then a
  // fresh start.
  void restart() {
    // Calling TearDown here runs the leak check between the table rows of one test, not only at
    // its end.
    TearDown();
    drops.clear();
    objected.clear();
    // Value-initialising resets stepIndex, steps and candidates, so the next start writes step 0
    // again.
    reducer = IMG_RopReducer{};
    target.clear();
    SetUp();
  }

  // Opens step 0 and makes the candidates of every kind in the reducer's
  // order; the number made.
  int start(int32_t kind, int32_t code) {
    reducer.steps[0] = IMG_CommandSequence_Create(context, kind, code, running);
    EXPECT_NE(reducer.steps[0], nullptr);
    // made has five slots against the reducer's four, so a factory that makes a fifth candidate
    // trips EXPECT_LE instead of writing past the array. Each factory is given the room left (5 -
    // n) and returns how many it made. The call order fixes the candidates' order: for kind 1,
    // code 0x66 this gives 4.0, 3.3, 3.5.
    IMG_RopSequence* made[5] = {};
    int n = 0;
    n += IMG_RopSequence4Step_CreateAll(context, &reducer, reducer.steps[0], made + n, 5 - n);
    n += IMG_RopSequence3Step_CreateAll(context, &reducer, reducer.steps[0], made + n, 5 - n);
    n += IMG_RopSequence2Step_CreateAll(context, &reducer, reducer.steps[0], made + n, 5 - n);
    n += IMG_RopSequence1Step_CreateAll(context, &reducer, reducer.steps[0], made + n, 5 - n);
    n += IMG_RopSequence1StepNoDraw_CreateAll(context, &reducer, reducer.steps[0], made + n, 5 - n);
    EXPECT_LE(n, 4);
    for (int i = 0; i < n && i < 4; ++i) reducer.candidates[i] = made[i];
    return n;
  }
  // The open step is the one at stepIndex, which rop advances.
  IMG_CommandSequence* open() { return reducer.steps[reducer.stepIndex]; }

  // Notes "<name>:<message>", using "-" when the result has no message, and the command objected
  // to. It then destroys the candidate and nulls its slot through the reference, so later loops
  // skip it.
  void dropped(IMG_RopSequence*& c, const IMG_RopSequenceResult& r) {
    drops.push_back(name(c) + ":" + (r.message != nullptr ? r.message : "-"));
    objected.push_back(r.command);
    EXPECT_EQ(IMG_RopSequence_Destroy(c), 0);
    c = nullptr;
  }
  // The command joins the open step first, then each live candidate is asked about it; ASSERT ends
  // the test when a call fails.
  void add(IMG_Command* command) {
    ASSERT_NE(command, nullptr);
    ASSERT_EQ(IMG_CommandSequence_AddCommand(open(), command, running), 0);
    for (IMG_RopSequence*& c : reducer.candidates) {
      if (c == nullptr) continue;
      IMG_RopSequenceResult r = {};
      ASSERT_EQ(IMG_RopSequence_AcceptCommand(c, &r), 0) << name(c);
      if (r.state == IMG_ROP_SEQUENCE_DROP) dropped(c, r);
    }
  }
  // The open step is closed before the next is made. ASSERT_LT keeps stepIndex + 1 below
  // IMG_REDUCER_STEPS, so the write into steps stays in range.
  void rop(int32_t kind, int32_t code) {
    ASSERT_EQ(IMG_CommandSequence_Close(open()), 0);
    ASSERT_LT(reducer.stepIndex + 1, IMG_REDUCER_STEPS);
    IMG_CommandSequence* step = IMG_CommandSequence_Create(context, kind, code, running);
    ASSERT_NE(step, nullptr);
    reducer.steps[++reducer.stepIndex] = step;
    for (IMG_RopSequence*& c : reducer.candidates) {
      if (c == nullptr) continue;
      IMG_RopSequenceResult r = {};
      ASSERT_EQ(IMG_RopSequence_AcceptStep(c, step, &r), 0) << name(c);
      if (r.state == IMG_ROP_SEQUENCE_DROP) dropped(c, r);
    }
  }
  // An incomplete candidate is dropped here, e.g. "3.0:Unsupported" when its last step never came.
  void end() {
    ASSERT_EQ(IMG_CommandSequence_Close(open()), 0);
    for (IMG_RopSequence*& c : reducer.candidates) {
      if (c == nullptr) continue;
      IMG_RopSequenceResult r = {};
      ASSERT_EQ(IMG_RopSequence_EndOfInput(c, &r), 0) << name(c);
      if (r.state == IMG_ROP_SEQUENCE_DROP) dropped(c, r);
    }
  }

  // "<kind>.<variant>", e.g. "3.0" for the three-step variant 0.
  static std::string name(const IMG_RopSequence* c) {
    // c->kind indexes this table, so kind 4 with variant 0 prints as "3.0".
    static const char* const KINDS[] = {"?", "1", "N", "2", "3", "4"};
    return std::string(KINDS[c->kind]) + "." + std::to_string(c->variant);
  }
  std::vector<std::string> alive() const {
    std::vector<std::string> names;
    for (const IMG_RopSequence* c : reducer.candidates)
      if (c != nullptr) names.push_back(name(c));
    return names;
  }
  IMG_RopSequence* find(const std::string& n) {
    for (IMG_RopSequence* c : reducer.candidates)
      if (c != nullptr && name(c) == n) return c;
    return nullptr;
  }
  // The return code is only checked by EXPECT, so a failing call reads as not complete.
  bool complete(IMG_RopSequence* c) {
    int32_t flag = 0;
    EXPECT_EQ(IMG_RopSequence_CheckCompletion(c, &flag), 0);
    return flag != 0;
  }
  // As the reducer does: the others on its steps go, the candidate rebuilds
  // its drawing into the target and goes too.
  int32_t reduce(const std::string& n) {
    IMG_RopSequence* chosen = find(n);
    EXPECT_NE(chosen, nullptr);
    if (chosen == nullptr || IMG_RopSequence_DetachOthers(chosen) != 0) return -1;
    for (IMG_RopSequence*& c : reducer.candidates)
      if (c != nullptr && c != chosen && c->detached != 0) {
        EXPECT_EQ(IMG_RopSequence_Destroy(c), 0);
        c = nullptr;
      }
    const int32_t result = IMG_RopSequence_Execute(chosen, target.filter());
    // Marking chosen detached before Destroy makes it leave the steps alone, like the others.
    EXPECT_EQ(IMG_RopSequence_SetDetached(chosen), 0);
    for (IMG_RopSequence*& c : reducer.candidates)
      if (c == chosen) {
        EXPECT_EQ(IMG_RopSequence_Destroy(c), 0);
        c = nullptr;
      }
    return result;
  }
  // A slot can be emptied by RemoveStep, so only non-null slots count.
  int steps() const {
    int n = 0;
    for (const IMG_CommandSequence* s : reducer.steps) n += s != nullptr ? 1 : 0;
    return n;
  }
  // The target's calls by name only, SetRopMode with its arguments.
  std::string calls() const {
    std::string out;
    for (const std::string& c : target.calls) {
      if (!out.empty()) out += " ";
      // rfind with position 0 tests for a prefix; any other call is cut at its first '(' so only
      // the name remains.
      out += c.rfind("SetRopMode", 0) == 0 ? c : c.substr(0, c.find('('));
    }
    return out;
  }

  // Builders.
  IMG_Command* solid(uint8_t r, uint8_t g, uint8_t b, int32_t which = 2) {
    const IMG_SolidColorRecord colour = {{r, g, b}};
    return IMG_Command_SetSolidColor(context, which, 0, &colour);
  }
  IMG_Command* rect(float x0, float y0, float x1, float y1) {
    const IMG_FloatPoint a = {x0, y0}, b = {x1, y1};
    return IMG_Command_DrawRectangle(context, &a, &b, 0);
  }
  IMG_Command* drawMode(int32_t mode) { return IMG_Command_SetDrawMode(context, mode); }
  // An 8-bit RGB image at (x, y), one device pixel per image pixel; pixels
  // row by row: 'B' black, 'W' white, 'G' grey.
  IMG_Command* image(float x, float y, int w, int h, const std::string& pixels) {
    IMG_ImageParameter p{};
    p.x = x;
    p.y = y;
    p.a = p.d = 1;
    p.width = uint16_t(w);
    p.height = uint16_t(h);
    p.bytesPerRow = uint16_t(3 * w);
    p.colorSpace = 0;
    p.order = 1;
    p.depth = 8;
    p.imageSize = 3 * w * h;
    p.widen = 1;
    p.ratioX = p.ratioY = 1;
    std::vector<uint8_t> data;
    for (char c : pixels) {
      const uint8_t v = c == 'B' ? 0 : c == 'W' ? 255 : 128;
      data.insert(data.end(), {v, v, v});
    }
    return IMG_Command_DrawImage(context, &p, nullptr, nullptr, data.data(), 0);
  }

  int64_t baseline = 0;
  IMG_DrawingAttribute* running = nullptr;
  IMG_RopReducer reducer{};
  IMGT_RecordingFilter target;
  // Filled in order of dropping, one entry for each destroyed candidate.
  std::vector<std::string> drops;
  std::vector<IMG_Command*> objected;  // borrowed: only compared
};
