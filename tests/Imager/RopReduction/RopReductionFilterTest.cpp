// The reduction filter in front of a recording filter, and the reducer under
// it: which calls pass, which are recorded, what a reduction or a cancellation
// sends on and in which order, the traces, the memory budget and the ways a
// failure must not lose drawing. The pool is back to its baseline after every
// case.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_RopReducer.h"
#include "Imager/src/IMG_CommandFilterRopReduction.h"
#include "doubles/IMGT_RecordingFilter.h"
#include "services/HB_Services.h"

namespace {

const IMG_SolidColorRecord kBlack = {{0, 0, 0}};
const IMG_SolidColorRecord kRed = {{255, 0, 0}};

class RopFilterTest : public RopTest {
 protected:
  RopFilterTest() : target(context) {
    baseline = inUse();
    filter = IMG_CommandFilterRopReduction_Create(context, 0, target.filter());
  }
  ~RopFilterTest() override {
    if (filter != nullptr) {
      EXPECT_EQ(filter->operations.Destroy(filter), 0);
    }
    EXPECT_EQ(inUse(), baseline);
  }

  IMG_CommandFilterOperations& op() { return filter->operations; }
  IMG_CommandFilterRopReduction* rr() {
    return reinterpret_cast<IMG_CommandFilterRopReduction*>(filter);
  }

  int32_t rop(int32_t kind, int32_t code) { return op().SetRopMode(filter, kind, code); }
  int32_t colour(const IMG_SolidColorRecord& c) { return op().SetSolidColor(filter, 2, 0, &c); }
  int32_t rect(float x0, float y0, float x1, float y1) {
    const IMG_FloatPoint a{x0, y0}, b{x1, y1};
    return op().DrawRectangle(filter, &a, &b, 0);
  }
  static std::string rectLine(float x0, float y0, float x1, float y1) {
    char text[96];
    std::snprintf(text, sizeof(text), "DrawRectangle((%g,%g),(%g,%g),0)", x0, y0, x1, y1);
    return text;
  }

  // The XOR - copy black - XOR idiom on rectangles: the XOR rectangle remains
  // where the black one was drawn.
  void xorCopyXor() {
    EXPECT_EQ(colour(kRed), 0);
    EXPECT_EQ(rop(0, 7), 0);
    EXPECT_EQ(rect(10, 10, 50, 40), 0);
    EXPECT_EQ(rop(0, 13), 0);
    EXPECT_EQ(colour(kBlack), 0);
    EXPECT_EQ(rect(20, 20, 30, 30), 0);
    EXPECT_EQ(rop(0, 7), 0);
    EXPECT_EQ(colour(kRed), 0);
    EXPECT_EQ(rect(10, 10, 50, 40), 0);
  }

  bool hasMessage(const std::string& text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
  int count(const std::string& line) const {
    return int(std::count(target.calls.begin(), target.calls.end(), line));
  }
  // Position of the first call line starting with start, -1 when none.
  int at(const std::string& start, int from = 0) const {
    for (int i = from; i < int(target.calls.size()); ++i)
      if (target.calls[size_t(i)].rfind(start, 0) == 0) return i;
    return -1;
  }

  // The calls from the first one starting with start (a flush sends the
  // recording's start state first, then each step from its operation on).
  std::string from(const std::string& start) const {
    std::string text;
    for (int i = std::max(at(start), 0); i < int(target.calls.size()); ++i)
      text += (text.empty() ? "" : " ") + target.calls[size_t(i)];
    return text;
  }

  IMGT_RecordingFilter target;
  IMG_CommandFilter* filter = nullptr;
  int64_t baseline = 0;
};

TEST_F(RopFilterTest, ReducibleOperationsAreTheFirstRowsOfTheTables) {
  struct Case {
    int32_t kind, code;
    bool reducible;
  };
  const Case cases[] = {{0, 13, false},  {1, 204, false}, {0, 7, true},     {0, 11, true},
                        {1, 0xAA, true}, {1, 0x66, true}, {1, 0x88, true},  {1, 0xBB, true},
                        {1, 0xB8, true}, {1, 0xE2, true}, {1, 0xEE, true},  {1, 0x22, true},
                        {0, 9, false},   {0, 15, false},  {1, 0x5A, false}, {2, 7, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IMG_RopReducer_IsReducible(c.kind, c.code), c.reducible) << c.kind << " " << c.code;
}

TEST_F(RopFilterTest, OperationsThatBeginNothingPassOnAndOnlyNonCopyOnesAreReported) {
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(rop(0, 13), 0);
  EXPECT_EQ(rop(1, 204), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(rop(1, 0x5A), 0);
  EXPECT_TRUE(hasMessage("   1:R3  90 Unsupported\n"));
  EXPECT_EQ(rop(0, 9), 0);
  EXPECT_TRUE(hasMessage("   1:R2   9 Unsupported\n"));
  EXPECT_EQ(rect(1, 2, 3, 4), 0);
  EXPECT_EQ(target.joined(),
            "SetRopMode(0,13) SetRopMode(1,204) SetRopMode(1,90) SetRopMode(0,9) " +
                rectLine(1, 2, 3, 4));
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
}

TEST_F(RopFilterTest, ARecordingThatEndsIncompleteIsReplayedUnchangedBeforeThePageIsShown) {
  EXPECT_EQ(colour(kRed), 0);
  EXPECT_EQ(rop(0, 7), 0);
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_REDUCING);
  EXPECT_EQ(rect(10, 10, 50, 40), 0);
  EXPECT_EQ(target.joined(), "SetSolidColor(2,0,ff0000)");
  const IMG_FloatPoint a{10, 10}, b{50, 40};
  IMG_Command* probe = IMG_Command_DrawRectangle(context, &a, &b, 0);
  const int32_t rectBytes = probe != nullptr ? probe->size : -1;
  if (probe != nullptr) IMG_Command_Release(probe);
  EXPECT_EQ(op().ShowPageHook(filter), 0);
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  ASSERT_GE(at("SetRopMode(0,7)"), 1);
  EXPECT_LT(at("SetRopMode(0,7)"), at("DrawRectangle"));
  EXPECT_EQ(target.calls.back(), "ShowPageHook()");
  EXPECT_EQ(count(rectLine(10, 10, 50, 40)), 1);
  char line[128];
  std::snprintf(line, sizeof(line), "   1:1Step Cancelled (R2   7) (     1 ) (%8d ) -> OK\n",
                rectBytes);
  EXPECT_TRUE(hasMessage(line)) << (messages.empty() ? "" : messages.back());
}

TEST_F(RopFilterTest, XorCopyXorBecomesCopyDrawingInsideTheBlackShapeAndRestarts) {
  xorCopyXor();
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_RESTART) << target.joined();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.rfind("   1:3Step Reduced   (R2   7 - R2  13 - R2   7)", 0) == 0 &&
           m.find("-> OK") != std::string::npos;
  })) << (messages.empty() ? "" : messages.back());
  // Copy drawing only: the XOR operation reaches the page only with the
  // emptied last step, after every drawing.
  EXPECT_EQ(count("SetRopMode(0,7)"), 1) << target.joined();
  EXPECT_EQ(target.calls.back(), "SetRopMode(0,7)");
  const int save = at("SaveClip"), start = at("StartClip", save), end = at("EndClip", start);
  ASSERT_GE(at("SetRopMode(0,13)"), 0);
  ASSERT_GT(save, at("SetRopMode(0,13)"));
  ASSERT_GT(start, save);
  ASSERT_GT(end, start);
  const int black = at(rectLine(20, 20, 30, 30), start);
  EXPECT_GT(black, start);
  EXPECT_LT(black, end);
  const int xorRect = at(rectLine(10, 10, 50, 40), end);
  EXPECT_GT(xorRect, end);
  EXPECT_GT(at("RestoreClip", xorRect), xorRect);
  EXPECT_EQ(count(rectLine(10, 10, 50, 40)), 1);

  // The next drawing starts a recording with the operation still set.
  target.clear();
  EXPECT_EQ(rect(60, 10, 70, 20), 0);
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_REDUCING);
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(op().Flush(filter), 0);
  EXPECT_EQ(from("SetRopMode"), "SetRopMode(0,7) " + rectLine(60, 10, 70, 20));
}

TEST_F(RopFilterTest, AnUnsupportedCallReplaysTheRecordingFirstAndDropsARestart) {
  IMG_ImageMaskParameter mask{};
  EXPECT_EQ(rop(0, 7), 0);
  EXPECT_EQ(rect(1, 1, 5, 5), 0);
  EXPECT_EQ(op().DrawImageMask(filter, &mask, nullptr), 0);
  EXPECT_TRUE(hasMessage("   1:DrawImageMask unsupported\n"));
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  EXPECT_EQ(from("SetRopMode(0,7)"),
            "SetRopMode(0,7) " + rectLine(1, 1, 5, 5) + " " + target.calls.back());
  EXPECT_EQ(target.calls.back().rfind("DrawImageMask(", 0), 0u);

  // Outside a recording it is drawn without a message.
  messages.clear();
  EXPECT_EQ(op().DrawImageMask(filter, &mask, nullptr), 0);
  EXPECT_TRUE(messages.empty());

  // A pending restart is dropped by it.
  target.clear();
  xorCopyXor();
  ASSERT_EQ(rr()->state, IMG_ROP_REDUCTION_RESTART);
  EXPECT_EQ(op().SaveClip(filter), 0);
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  target.clear();
  EXPECT_EQ(rect(1, 1, 2, 2), 0);
  EXPECT_EQ(target.joined(), rectLine(1, 1, 2, 2));
}

TEST_F(RopFilterTest, AnOpenPathIsClearedBelowWhenARecordingStarts) {
  const IMG_FloatPoint p{5, 5};
  EXPECT_EQ(op().MovePoint(filter, &p), 0);
  EXPECT_EQ(rop(0, 7), 0);
  EXPECT_TRUE(hasMessage("StartRopReduction currentPath != NULL\n"));
  EXPECT_EQ(target.joined(), "MovePoint((5,5)) InitPath()");
  // The recording re-issues the path before the drawing that uses it.
  const IMG_FloatPoint q[2] = {{20, 5}, {20, 20}};
  EXPECT_EQ(op().AddLinePath(filter, q, 2), 0);
  EXPECT_EQ(op().DrawPath(filter), 0);
  EXPECT_EQ(op().ShowPageHook(filter), 0);
  const int draw = at("DrawPath");
  ASSERT_GT(draw, 0);
  EXPECT_GT(at("MovePoint((5,5))", 2), 1);
  EXPECT_LT(at("MovePoint((5,5))", 2), draw);
  EXPECT_LT(at("AddLinePath", 2), draw);
}

TEST_F(RopFilterTest, ACommandOnNoCandidatesPatternIsDrawnOnceAndTheCallSucceeds) {
  // R3 0x88 waits for a black-and-white image; a rectangle fits no candidate.
  EXPECT_EQ(rop(1, 0x88), 0);
  EXPECT_EQ(rect(1, 1, 9, 9), 0);
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  EXPECT_EQ(from("SetRopMode"), "SetRopMode(1,136) " + rectLine(1, 1, 9, 9));
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.rfind("   1:No Candidate No.1 DrawingCommand 0x4347 step 0 rop (1 136)", 0) == 0;
  }));
}

TEST_F(RopFilterTest, ThePoolBudgetCancelsAtTheCommandThatReachesItWhichIsDrawnOnceInOrder) {
  const int32_t limit = IMG_RopReducer_BudgetLimit(context);
  EXPECT_EQ(limit, int32_t(0.3725 * double(HB_Services_GetDisplayListPoolSize(context->services))));
  for (int32_t shortBy : {1, 0}) {
    SCOPED_TRACE(shortBy);
    target.clear();
    messages.clear();
    EXPECT_EQ(rop(0, 7), 0);
    EXPECT_EQ(rect(1, 1, 2, 2), 0);
    const int32_t used = int32_t(IMG_RopReducer_UsedBytes(rr()->reducer));
    // A grey image whose command brings the recorded bytes to the limit (or
    // one byte short of it).
    IMG_ImageParameter image{};
    image.a = image.d = 1;
    image.width = 1;
    image.bytesPerRow = 1;
    image.height = 1;
    image.colorSpace = 1;
    image.depth = 8;
    image.imageSize = 1;
    IMG_Command* probe = IMG_Command_DrawImage(context, &image, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(probe, nullptr);
    const int32_t fixed = probe->size - 1;
    IMG_Command_Release(probe);
    image.imageSize = limit - used - fixed - shortBy;
    image.height = uint16_t(std::min(image.imageSize, 65535));
    std::vector<uint8_t> data(size_t(image.imageSize), 0);
    EXPECT_EQ(op().DrawImage(filter, &image, nullptr, nullptr, data.data(), nullptr), 0);
    if (shortBy == 1) {
      EXPECT_EQ(IMG_RopReducer_UsedBytes(rr()->reducer), int64_t{limit} - 1);
      EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_REDUCING);
      EXPECT_TRUE(target.calls.empty());
      EXPECT_EQ(op().Flush(filter), 0);
    } else {
      EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
      EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.rfind("   1:No Memory No.2 DrawingCommand 0x4371 step 0 rop (0   7)", 0) == 0;
      }));
    }
    const int start = at("SetRopMode(0,7)");
    EXPECT_EQ(int(target.calls.size()), start + 3);
    EXPECT_EQ(at("DrawRectangle"), start + 1);
    EXPECT_EQ(at("DrawImage"), start + 2);
  }
}

TEST_F(RopFilterTest, AFifthRasterOperationCancelsBeforeItIsStored) {
  EXPECT_EQ(colour(kRed), 0);
  EXPECT_EQ(rop(0, 7), 0);
  EXPECT_EQ(rect(10, 10, 50, 40), 0);
  EXPECT_EQ(rop(0, 11), 0);
  EXPECT_EQ(rect(0, 0, 1, 1), 0);
  EXPECT_EQ(rop(0, 13), 0);
  EXPECT_EQ(colour(kBlack), 0);
  EXPECT_EQ(rect(20, 20, 30, 30), 0);
  EXPECT_EQ(rop(0, 7), 0);
  ASSERT_EQ(rr()->state, IMG_ROP_REDUCTION_REDUCING);
  ASSERT_EQ(rr()->reducer->stepIndex, 3);
  EXPECT_TRUE(target.calls.size() == 1u) << target.joined();
  // No drawing yet in the fourth step; a fifth operation has no slot.
  EXPECT_EQ(rop(0, 6), 0);
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  EXPECT_EQ(count("SetRopMode(0,7)"), 2);
  EXPECT_EQ(count("SetRopMode(0,11)"), 1);
  EXPECT_EQ(count("SetRopMode(0,13)"), 1);
  EXPECT_EQ(target.calls.back(), "SetRopMode(0,6)");
  EXPECT_EQ(count(rectLine(20, 20, 30, 30)), 1);
}

TEST_F(RopFilterTest, AStepThatCannotBeMadeFlushesOnlyThePresentSteps) {
  EXPECT_EQ(rop(0, 7), 0);
  EXPECT_EQ(rect(10, 10, 50, 40), 0);
  env.exhaust();
  EXPECT_EQ(rop(0, 13), 0);
  env.release();
  EXPECT_TRUE(hasMessage("   1:No Memory No2 SetRopMode(0  13)\n"));
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  // The start state, the step's operation and its rectangle, then the new
  // operation passed on.
  EXPECT_EQ(target.calls.back(), "SetRopMode(0,13)");
  EXPECT_GE(at("SetRopMode(0,7)"), 0);
  EXPECT_EQ(at(rectLine(10, 10, 50, 40)), at("SetRopMode(0,7)") + 1);
  EXPECT_EQ(count(rectLine(10, 10, 50, 40)), 1);
}

TEST_F(RopFilterTest, WithoutAnUpToDateSnapshotEverythingPassesAndNothingIsReduced) {
  EXPECT_EQ(rop(0, 7), 0);
  EXPECT_EQ(rect(1, 1, 5, 5), 0);
  env.exhaust();
  // The command object cannot be made: what is recorded is drawn, the call
  // goes on unchanged.
  EXPECT_EQ(op().SetLineWidth(filter, 3), 0);
  env.release();
  EXPECT_EQ(rr()->attribute, nullptr);
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  EXPECT_GE(at("Flush()"), 0);
  EXPECT_EQ(at(rectLine(1, 1, 5, 5)), at("SetRopMode(0,7)") + 1);
  EXPECT_EQ(target.calls.back(), "SetLineWidth(3)");
  target.clear();
  xorCopyXor();
  EXPECT_EQ(count("SetRopMode(0,7)"), 2);
  EXPECT_EQ(count("SetRopMode(0,13)"), 1);
  EXPECT_EQ(target.calls.size(), 9u);
  EXPECT_EQ(at("SaveClip"), -1);
}

TEST_F(RopFilterTest, AGraphicsModeThatWidensEndsReductionOnThePage) {
  // Widening nothing: a plain unsupported call, the page still reduces.
  EXPECT_EQ(op().SetGraphicMode(filter, 0, 0), 0);
  EXPECT_NE(rr()->attribute, nullptr);
  xorCopyXor();
  EXPECT_GE(at("SaveClip"), 0);
  // Widening thin lines, asked in the middle of a recording: what is recorded
  // is drawn unchanged, then nothing more is reduced.
  target.clear();
  EXPECT_EQ(rop(0, 7), 0);
  EXPECT_EQ(rect(1, 1, 5, 5), 0);
  EXPECT_EQ(op().SetGraphicMode(filter, 0, 1), 0);
  EXPECT_TRUE(hasMessage("   1:SetGraphicMode unsupported\n"));
  EXPECT_EQ(from("SetRopMode(0,7)"),
            "SetRopMode(0,7) " + rectLine(1, 1, 5, 5) + " " + target.calls.back());
  EXPECT_EQ(target.calls.back().rfind("SetGraphicMode(", 0), 0u);
  EXPECT_EQ(rr()->attribute, nullptr);
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  target.clear();
  xorCopyXor();
  EXPECT_EQ(at("SaveClip"), -1);
  EXPECT_EQ(count("SetRopMode(0,7)"), 2);
}

TEST_F(RopFilterTest, ADrawingWhoseCommandCannotBeMadeIsDrawnRightAfterTheRecording) {
  EXPECT_EQ(rop(0, 7), 0);
  EXPECT_EQ(rect(1, 1, 5, 5), 0);
  env.exhaust();
  EXPECT_EQ(rect(6, 6, 9, 9), 0);
  env.release();
  EXPECT_EQ(rr()->state, IMG_ROP_REDUCTION_PASS);
  EXPECT_EQ(count(rectLine(6, 6, 9, 9)), 1);
  EXPECT_GT(at(rectLine(6, 6, 9, 9)), at(rectLine(1, 1, 5, 5)));
}

TEST_F(RopFilterTest, ArraysHandedWithACommandThatCanNeitherBeRecordedNorPassedOnAreFreed) {
  // While reducing, a command whose record cannot be made (no memory) is
  // passed on after the chain is flushed; when that flush fails too, the
  // arrays the chain was handed with the command (drawn lines, scanlines and
  // curves, a rectangle set handed over, a curve of the path, a dash pattern)
  // are freed, not lost.
  struct Case {
    const char* name;
    int32_t (*call)(IMG_CF* f, void* const* blocks);
    int arrays;
  };
  const Case cases[] = {
      {"DrawLine", [](IMG_CF* f, void* const* b) {
         return f->operations.DrawLine(f, 2, static_cast<IMG_FloatPoint*>(b[0]));
       }, 1},
      {"DrawScanline", [](IMG_CF* f, void* const* b) {
         return f->operations.DrawScanline(f, 2, static_cast<IMG_FloatPoint*>(b[0]),
                                           static_cast<int16_t*>(b[1]));
       }, 2},
      {"DrawBezier", [](IMG_CF* f, void* const* b) {
         const IMG_FloatPoint start{1, 1};
         return f->operations.DrawBezier(f, &start, static_cast<IMG_FloatPoint*>(b[0]), 1);
       }, 1},
      {"DrawRectangleSet", [](IMG_CF* f, void* const* b) {
         return f->operations.DrawRectangleSet(
             f, 1, 1, 0, static_cast<uint16_t*>(b[0]), static_cast<uint16_t*>(b[1]),
             static_cast<int32_t*>(b[2]), static_cast<int32_t*>(b[3]),
             static_cast<int32_t*>(b[4]), 1);
       }, 5},
      {"AddBezierPath", [](IMG_CF* f, void* const* b) {
         return f->operations.AddBezierPath(f, static_cast<IMG_FloatPoint*>(b[0]), 1);
       }, 1},
      {"SetLineType", [](IMG_CF* f, void* const* b) {
         return f->operations.SetLineType(f, 6, 0, 2, static_cast<float*>(b[0]));
       }, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    target.clear();
    EXPECT_EQ(rop(0, 7), 0);
    EXPECT_EQ(rect(1, 1, 5, 5), 0);
    ASSERT_EQ(rr()->state, IMG_ROP_REDUCTION_REDUCING);
    void* blocks[5] = {};
    for (int i = 0; i < k.arrays; ++i) {
      blocks[i] = HB_Services_Alloc(context->services, 48);
      ASSERT_NE(blocks[i], nullptr);
      std::memset(blocks[i], 0, 48);
    }
    env.exhaust();
    target.failAt = target.callCount + 1;  // the flush of the chain
    EXPECT_EQ(k.call(filter, blocks), -1);
    target.failAt = 0;
    env.release();
    EXPECT_EQ(at("Flush"), 0);
    // A fresh filter for each case (a path command that fails drops the
    // snapshot); the pool is back to what it held before the filter.
    ASSERT_EQ(filter->operations.Destroy(filter), 0);
    EXPECT_EQ(inUse(), baseline);
    filter = IMG_CommandFilterRopReduction_Create(context, 0, target.filter());
    ASSERT_NE(filter, nullptr);
  }
}

TEST_F(RopFilterTest, ReducerEntryChecksAndStepRemoval) {
  EXPECT_EQ(IMG_RopReducer_Create(nullptr, nullptr, 1, 0, 7), nullptr);
  IMG_DrawingAttribute* start = IMG_DrawingAttribute_CreateDefault(context);
  // An operation no candidate begins with gives no reducer; the snapshot is
  // released with it.
  EXPECT_EQ(IMG_RopReducer_Create(context, start, 1, 1, 0x5A), nullptr);
  start = IMG_DrawingAttribute_CreateDefault(context);
  IMG_RopReducer* reducer = IMG_RopReducer_Create(context, start, 1, 0, 7);
  ASSERT_NE(reducer, nullptr);
  int32_t out = -5;
  EXPECT_EQ(IMG_RopReducer_AddDrawingCommand(reducer, nullptr, target.filter(), &out), -1);
  EXPECT_EQ(out, -5);
  IMG_CommandCheck* found = reinterpret_cast<IMG_CommandCheck*>(1);
  EXPECT_EQ(IMG_RopReducer_FindEqualCheck(reducer, nullptr, &found), -1);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(IMG_RopReducer_Flush(reducer, target.filter()), 0);
  EXPECT_EQ(target.calls.back(), "SetRopMode(0,7)");
  // Once flushed, the emptied step can be taken out; a step held nowhere cannot.
  IMG_CommandSequence* step = reducer->steps[0];
  EXPECT_EQ(IMG_RopReducer_RemoveStep(reducer, nullptr), -1);
  EXPECT_EQ(IMG_RopReducer_RemoveStep(reducer, step), 0);
  EXPECT_EQ(reducer->steps[0], nullptr);
  EXPECT_EQ(IMG_RopReducer_RemoveStep(reducer, step), -1);
  // Nothing present: a second flush sends nothing.
  target.clear();
  EXPECT_EQ(IMG_RopReducer_Flush(reducer, target.filter()), 0);
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(IMG_RopReducer_Rebind(reducer), 0);
  EXPECT_EQ(IMG_RopReducer_Destroy(reducer), 0);
  EXPECT_EQ(IMG_RopReducer_Destroy(nullptr), -1);

  // Exhausted pool: no reducer, nothing left behind.
  start = IMG_DrawingAttribute_CreateDefault(context);
  env.exhaust();
  EXPECT_EQ(IMG_RopReducer_Create(context, start, 1, 0, 7), nullptr);
  env.release();
}

}  // namespace
