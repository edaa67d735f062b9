// Reductions: what each kind of candidate sends to the next filter, in order,
// which steps it consumes, and what it leaves for the reducer's replay.
#include <algorithm>

#include "Imager/RopReduction/RopSequenceFixture.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"

namespace {

class ReductionTest : public SequenceTest {
 protected:
  // The recorded call lines whose name starts with prefix.
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : target.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  int commandsIn(const IMG_CommandSequence* s) const { return s->commands->count; }
  // A starting snapshot replayed: its clip (the base matrix here), then line
  // and fill state with the colours (one command for both brushes, or two)
  // and the matrix last.
  static std::string state(int colours) {
    std::string c = colours == 0   ? ""
                    : colours == 1 ? "SetSolidColor "
                                   : "SetSolidColor SetSolidColor ";
    return "SetDrawMode SetFillMode " + c +
           "SetLineCap SetLineJoin SetMiterLimit SetLineWidth SetLineType SetAxis";
  }
  static std::string withClip(int colours) { return "SetAxis " + state(colours); }
  // X1, optional N, M and X2 of the XOR-blacken-XOR pattern with one drawing
  // each; M's commands given.
  void xorPattern(bool noOp) {
    start(0, 7);
    add(solid(9, 9, 9));
    add(rect(0, 0, 10, 10));
    if (noOp) {
      rop(0, 11);
      add(rect(100, 100, 110, 110));
    }
    rop(0, 13);
    add(solid(0, 0, 0));
    add(rect(2, 2, 8, 8));
    rop(0, 7);
    add(solid(9, 9, 9));
    add(rect(0, 0, 10, 10));
  }
  // E1 image, R black rectangle, E2 the same image, E3 ORs red over R.
  void fourStep() {
    start(1, 0x66);
    add(image(0, 0, 4, 1, "BWWB"));
    rop(0, 13);
    add(rect(0, 0, 4, 1));
    rop(1, 0x66);
    add(image(0, 0, 4, 1, "BWWB"));
    rop(0, 15);
    add(solid(255, 0, 0));
    add(rect(0, 0, 4, 1));
  }
  // A raster pattern of 8-bit grey pixels, 'B' black and 'W' white.
  IMG_Command* greyPattern(int w, int h, const std::string& pixels, int32_t which = 2) {
    IMG_RasterPatternRecord r{};
    r.width = uint16_t(w);
    r.height = uint16_t(h);
    r.size = w * h;
    r.colorSpace = 1;
    r.order = 1;
    r.depth = 8;
    std::vector<uint8_t> bits;
    for (char c : pixels) bits.push_back(c == 'B' ? 0 : 255);
    return IMG_Command_SetRasterPattern(context, which, &r, bits.data());
  }
};

TEST_F(ReductionTest, NoDrawStepIsDroppedWithoutDrawing) {
  for (int32_t kind : {0, 1}) {
    SCOPED_TRACE(kind);
    start(kind, kind == 0 ? 11 : 0xAA);
    add(solid(1, 2, 3));
    add(rect(0, 0, 5, 5));
    end();
    ASSERT_EQ(reduce(kind == 0 ? "N.0" : "N.1"), 0);
    EXPECT_TRUE(target.calls.empty());
    ASSERT_NE(reducer.steps[0], nullptr);  // emptied, left to the reducer
    EXPECT_EQ(commandsIn(reducer.steps[0]), 0);
    EXPECT_EQ(reducer.steps[0]->recordedBytes, 0);
    restart();
  }
}

TEST_F(ReductionTest, OneStepAndImagesBecomeBlackMasks) {
  start(1, 0x88);
  add(image(0, 0, 2, 1, "BW"));
  add(image(20, 0, 2, 1, "WB"));
  rop(1, 0x66);
  ASSERT_EQ(reduce("1.0"), 0);
  EXPECT_EQ(calls(),
            "SetRopMode(1,204) SetSolidColor DrawImageMask SetSolidColor SetSolidColor "
            "DrawImageMask SetSolidColor");
  const std::vector<std::string> colours = lines("SetSolidColor");
  ASSERT_EQ(colours.size(), 4u);
  EXPECT_EQ(colours[0], colours[2]);
  EXPECT_NE(colours[0].find("000000"), std::string::npos) << colours[0];
  // The image step is consumed; the new step stays.
  EXPECT_EQ(commandsIn(reducer.steps[0]), 0);
  EXPECT_NE(reducer.steps[1], nullptr);
}

TEST_F(ReductionTest, OneStepVariantsPickPixelsAndColour) {
  struct Case {
    int32_t code;
    const char* name;
    const char* calls;
  };
  const Case cases[] = {
      {0xBB, "1.1", "SetRopMode(1,204) SetSolidColor DrawImageMask SetSolidColor"},
      {0xB8, "1.2", "SetRopMode(1,204) DrawImageMask"},
      {0xE2, "1.3", "SetRopMode(1,204) DrawImageMask"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    start(1, k.code);
    add(image(0, 0, 2, 1, "BW"));
    end();
    ASSERT_EQ(reduce(k.name), 0);
    EXPECT_EQ(calls(), k.calls);
    if (k.code == 0xBB) {
      EXPECT_NE(lines("SetSolidColor")[0].find("ffffff"), std::string::npos);
    }
    restart();
  }
}

TEST_F(ReductionTest, TwoStepDrawsTheSecondStepInsideTheMask) {
  start(1, 0x88);
  add(image(0, 0, 2, 1, "BW"));
  rop(1, 0x66);
  add(image(0, 0, 2, 1, "WB"));
  ASSERT_TRUE(complete(find("2.0")));
  add(rect(0, 0, 1, 1));  // after completion: replayed later with R3 0x66
  ASSERT_EQ(reduce("2.0"), 0);
  EXPECT_EQ(calls(), "SetRopMode(1,204) SetAxis SaveClip " + state(0) +
                         " StartClip DrawImageMask EndClip " + state(2) + " DrawImage RestoreClip");
  // A is gone; B keeps the drawing recorded after completion.
  EXPECT_EQ(reducer.steps[0], nullptr);
  ASSERT_NE(reducer.steps[1], nullptr);
  EXPECT_EQ(commandsIn(reducer.steps[1]), 1);
  EXPECT_EQ(reducer.steps[1]->drawingCount, 1);
}

TEST_F(ReductionTest, ThreeStepDrawsBlackThenTheXorInsideIt) {
  xorPattern(false);
  ASSERT_TRUE(complete(find("3.0")));
  add(rect(50, 50, 60, 60));  // after completion
  ASSERT_EQ(reduce("3.0"), 0);
  // M's black under its own clip, then X2 inside the clip made of M.
  EXPECT_EQ(calls(), "SetRopMode(0,13) " + withClip(1) + " SetSolidColor DrawRectangle " +
                         state(1) + " SetAxis SaveClip " + state(0) +
                         " StartClip DrawRectangle EndClip " + state(1) +
                         " SetSolidColor DrawRectangle RestoreClip");
  const std::vector<std::string> rects = lines("DrawRectangle");
  ASSERT_EQ(rects.size(), 3u);  // M's black, M as clip, X2
  EXPECT_EQ(rects[0], rects[1]);
  // X2's colour reaches the target before its rectangle.
  const std::vector<std::string> colours = lines("SetSolidColor");
  ASSERT_FALSE(colours.empty());
  EXPECT_NE(colours.back().find("090909"), std::string::npos) << colours.back();
  // X1 and M are gone; X2 keeps what followed completion.
  EXPECT_EQ(steps(), 1);
  ASSERT_NE(reducer.steps[2], nullptr);
  EXPECT_EQ(commandsIn(reducer.steps[2]), 1);
}

TEST_F(ReductionTest, ThreeStepRemovesTheNoOpStepUndrawn) {
  xorPattern(true);
  ASSERT_EQ(reduce("3.0"), 0);
  EXPECT_EQ(lines("DrawRectangle").size(), 3u);
  for (const std::string& r : lines("DrawRectangle"))
    EXPECT_EQ(r.find("100"), std::string::npos) << r;  // N's rectangle never drawn
  EXPECT_EQ(steps(), 1);
  EXPECT_NE(reducer.steps[3], nullptr);
}

TEST_F(ReductionTest, ThreeStepWithImageMiddleStepDrawsItsBlackPixels) {
  start(0, 7);
  add(rect(0, 0, 10, 10));
  rop(1, 0x88);
  add(image(0, 0, 4, 1, "BWWB"));
  rop(0, 7);
  add(rect(0, 0, 10, 10));
  ASSERT_EQ(reduce("3.4"), 0);
  // M's black pixels painted black with the ternary copy, then the binary
  // copy for the XOR drawing.
  EXPECT_EQ(calls(), "SetRopMode(1,204) " + withClip(2) +
                         " SetSolidColor DrawImageMask SetSolidColor SetRopMode(0,13) " + state(2) +
                         " SetAxis SaveClip " + state(0) + " StartClip DrawImageMask EndClip " +
                         state(2) + " DrawRectangle RestoreClip");
  EXPECT_EQ(lines("DrawImageMask").size(), 2u);
  EXPECT_EQ(lines("DrawImage(").size(), 0u);
}

TEST_F(ReductionTest, ThreeStepPatternVariantPaintsThroughThePattern) {
  start(0, 7);
  add(solid(9, 9, 9));
  add(rect(0, 0, 10, 10));
  rop(0, 9);
  add(greyPattern(4, 2, "BWWBWBBW"));
  add(rect(0, 0, 10, 10));
  rop(0, 7);
  add(solid(9, 9, 9));
  add(rect(0, 0, 10, 10));
  ASSERT_NE(find("3.2"), nullptr) << (drops.empty() ? "" : drops.back());
  ASSERT_EQ(reduce("3.2"), 0);
  // Black where the pattern is black for M (both brushes), then X2's own
  // colour through the pattern.
  const std::vector<std::string> masks = lines("SetMaskPattern");
  ASSERT_GE(masks.size(), 3u);
  EXPECT_EQ(lines("SetRasterPattern").size(), 1u);  // M's start state only
  const std::string sent = calls();
  EXPECT_LT(sent.find("SetMaskPattern"), sent.find("DrawRectangle"));
  EXPECT_NE(sent.find("StartClip"), std::string::npos);
}

TEST_F(ReductionTest, ThreeStepPatternVariantNeedsOnePattern) {
  start(0, 7);
  add(solid(9, 9, 9));
  add(rect(0, 0, 10, 10));
  add(rect(40, 0, 50, 10));
  rop(0, 9);
  add(greyPattern(4, 2, "BWWBWBBW"));
  add(rect(0, 0, 10, 10));
  add(greyPattern(4, 2, "WBBWBWWB"));
  add(rect(40, 0, 50, 10));
  rop(0, 7);
  add(solid(9, 9, 9));
  add(rect(0, 0, 10, 10));
  add(rect(40, 0, 50, 10));
  EXPECT_EQ(find("3.2"), nullptr);
  EXPECT_EQ(drops.back(), "3.2:Graphics Pattern Not One");
}

TEST_F(ReductionTest, FourStepDrawsBlackThenTheRecolouredImage) {
  fourStep();
  ASSERT_TRUE(complete(find("4.0")));
  IMG_CommandSequence* e3 = reducer.steps[3];
  IMG_Command* e3Start = e3->startState.attributes[IMG_ATTRIBUTE_FILL_COLOR];
  ASSERT_EQ(reduce("4.0"), 0);
  EXPECT_EQ(calls(), "SetRopMode(0,13) " + withClip(2) + " DrawRectangle SetRopMode(1,204) " +
                         withClip(2) + " SetAxis SaveClip " + state(0) +
                         " StartClip DrawRectangle EndClip " + state(2) + " DrawImage RestoreClip");
  // The image recoloured: a 1-bit palette image with red then white (entries
  // blue, green, red).
  const std::vector<std::string> images = lines("DrawImage(");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NE(images[0].find("0000ffffffff"), std::string::npos) << images[0];
  // E1, R and E2 are gone; E3 stays whole with the state it began in.
  EXPECT_EQ(steps(), 1);
  ASSERT_EQ(reducer.steps[3], e3);
  EXPECT_EQ(commandsIn(e3), 2);
  EXPECT_EQ(e3->startState.attributes[IMG_ATTRIBUTE_FILL_COLOR], e3Start);
}

TEST_F(ReductionTest, FailingTargetFailsTheReductionWithTheClipRestored) {
  fourStep();
  target.failAt = 37;  // the rectangle of the clip, after SaveClip
  EXPECT_EQ(reduce("4.0"), -1);
  EXPECT_EQ(lines("SaveClip").size(), 1u);
  EXPECT_EQ(lines("RestoreClip").size(), 1u);
}

TEST_F(ReductionTest, ExecuteNeedsACompleteAttachedCandidate) {
  fourStep();
  IMG_RopSequence* c = find("4.0");
  IMG_DrawingAttribute* snapshot = c->completionSnapshot;
  c->completionSnapshot = nullptr;
  EXPECT_EQ(IMG_RopSequence_Execute(c, target.filter()), -1);
  c->completionSnapshot = snapshot;
  c->detached = 1;
  EXPECT_EQ(IMG_RopSequence_Execute(c, target.filter()), -1);
  c->detached = 0;
  EXPECT_EQ(IMG_RopSequence_Execute(c, nullptr), -1);
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(steps(), 4);
}

}  // namespace
