// The terminator filter at the end of the engine's chain: each drawing slot
// builds its shape with the arguments in order and has the page paint, draw
// or add it; an absent constructor is a shape that cannot be built (-1, the
// handed-over arrays freed); rectangles join paths as four lines; images lose
// their smoothing under other raster operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Imager/ChainFixture.h"
#include "Imager/ShapeDoubles.h"
#include "Imager/src/IMG_CommandFilterTerminator.h"

namespace {

using Strings = std::vector<std::string>;

class TerminatorTest : public ChainTest {
 public:
  void SetUp() override { gShapeLog = &log; }
  void TearDown() override {
    if (own != nullptr) {
      EXPECT_EQ(IMG_Job_EndPage(own), 0);
      IMG_Job_Destroy(own);
      own = nullptr;
    }
    EXPECT_EQ(log.shapesAlive, 0);
    gShapeLog = nullptr;
  }
  const IMG_CommandFilterOperations& op() const { return t->operations; }
  bool openWith(bool doubles) {
    if (doubles) UseShapeDoubles(&shapes);
    if (!open()) return false;
    // The terminator ends the chain, behind the front filters.
    t = processor->firstFilter;
    while (t != nullptr && t->next != nullptr) t = t->next;
    return t != nullptr;
  }
  // A mask and a raster pattern with bits handed over: both results, -1 when
  // either failed.
  int32_t handPatterns(int32_t selector) {
    IMG_MaskPatternRecord mask{};
    mask.width = 8;
    mask.height = 2;
    mask.byteCount = 2;
    mask.handedOver = 1;
    const int32_t a = op().SetMaskPattern(t, selector, &mask, handed<uint8_t>(2));
    IMG_RasterPatternRecord raster{};
    raster.width = 2;
    raster.height = 2;
    raster.size = 12;
    raster.depth = 8;
    raster.handedOver = 1;
    const int32_t b = op().SetRasterPattern(t, selector, &raster, handed<uint8_t>(12));
    return a == 0 && b == 0 ? 0 : -1;
  }
  // A set of two rectangles in one block whose five arrays are handed over, as
  // a replayed reduction command hands them.
  int32_t handRectangleSet() {
    auto* lines = handed<uint16_t>(1);
    auto* columns = handed<uint16_t>(1);
    auto* height = handed<int32_t>(1);
    auto* x = handed<int32_t>(2);
    auto* width = handed<int32_t>(2);
    lines[0] = 1;
    columns[0] = 2;
    height[0] = 6;
    x[0] = 10;
    x[1] = 40;
    width[0] = width[1] = 20;
    return op().DrawRectangleSet(t, 2, 1, 5, lines, columns, height, x, width, 1);
  }
  // A copy of n points in the pool, as the processor hands them over.
  template <typename T>
  T* handed(size_t n) {
    auto* block = static_cast<T*>(HB_Services_Alloc(own->services, n * sizeof(T)));
    for (size_t i = 0; i < n; ++i) std::memset(&block[i], 0, sizeof(T));
    return block;
  }

  ShapeLog log;
  IMG_CommandFilter* t = nullptr;
};

struct SlotCase {
  const char* what;
  std::function<int32_t(TerminatorTest&)> call;
  Strings withDoubles;  // what the doubles see (drawing in stroke mode)
};

const IMG_FloatPoint kA = {1, 2};
const IMG_FloatPoint kB = {3, 4};

std::vector<SlotCase> Slots() {
  return {
      {"DrawLine",
       [](TerminatorTest& s) {
         auto* p = s.handed<IMG_FloatPoint>(2);
         p[0] = kA;
         return s.op().DrawLine(s.t, 2, p);
       },
       {"stroke line 2 1,2"}},
      {"DrawScanline",
       [](TerminatorTest& s) {
         return s.op().DrawScanline(s.t, 3, s.handed<IMG_FloatPoint>(3), s.handed<int16_t>(3));
       },
       {"stroke scanlines 3"}},
      {"DrawRectangle", [](TerminatorTest& s) { return s.op().DrawRectangle(s.t, &kA, &kB, 1); },
       {"stroke rectangle 1,2 3,4 1"}},
      {"DrawRectangleSet",
       [](TerminatorTest& s) {
         return s.op().DrawRectangleSet(s.t, 4, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        0);
       },
       {"stroke rectangles 4 0"}},
      {"DrawEllipse",
       [](TerminatorTest& s) { return s.op().DrawEllipse(s.t, &kA, 5, 6, 0, 90, 2); },
       {"stroke ellipse 1,2 5 2"}},
      {"DrawCircle", [](TerminatorTest& s) { return s.op().DrawCircle(s.t, &kB, 7, 0, 90, 1); },
       {"stroke circle 3,4 7 1"}},
      {"DrawBezier",
       [](TerminatorTest& s) { return s.op().DrawBezier(s.t, &kA, s.handed<IMG_FloatPoint>(6), 2); },
       {"stroke bezier 1,2 2"}},
      {"DrawRoundRectangle",
       [](TerminatorTest& s) { return s.op().DrawRoundRectangle(s.t, &kB, &kA, 1, 1); },
       {"stroke round 3,4"}},
      {"DrawFont", [](TerminatorTest& s) { return s.op().DrawFont(s.t, &kB, nullptr); },
       {"draw glyph 3,4"}},
      {"DrawImageMask",
       [](TerminatorTest& s) {
         IMG_ImageMaskParameter r{};
         r.flag = 1;
         r.zero = 1;
         r.smoothingFlagA = 1;
         r.smoothingStrengthA = 5;
         r.bitsTravel = 1;
         return s.op().DrawImageMask(s.t, &r, s.handed<uint8_t>(4));
       },
       {"draw mask 1010 5,0"}},
      {"DrawImage",
       [](TerminatorTest& s) {
         IMG_ImageParameter r{};
         r.widen = 1;
         r.smoothingFlagB = 1;
         r.ownsData = r.ownsPalette = 1;
         return s.op().DrawImage(s.t, &r, nullptr, s.handed<uint8_t>(6), s.handed<uint8_t>(8),
                                 nullptr);
       },
       {"draw image 101"}},
  };
}

TEST_F(TerminatorTest, WithoutConstructorsDrawingFailsAndFreesWhatItWasHanded) {
  shapes = IMG_ShapeLinks{};
  ASSERT_TRUE(openWith(false));
  const int64_t before = poolInUse();
  for (const SlotCase& c : Slots()) EXPECT_EQ(c.call(*this), -1) << c.what;
  EXPECT_EQ(op().AddBezierPath(t, handed<IMG_FloatPoint>(3), 1), -1);
  EXPECT_EQ(op().AddEllipsePath(t, &kA, 1, 1, 0, 90, 0), -1);
  EXPECT_EQ(op().InitPath(t), -1);
  EXPECT_EQ(op().MovePoint(t, &kA), -1);
  EXPECT_EQ(op().AddRectanglePath(t, &kB), -1);
  EXPECT_EQ(op().SetRectangleClip(t, 1, &kA, &kB), -1);
  EXPECT_EQ(op().SetHatchPattern(t, 0, nullptr), -1);
  IMG_HatchPatternRecord hatch{};
  EXPECT_EQ(op().SetHatchPattern(t, 0, &hatch), -1);
  EXPECT_EQ(handPatterns(0), -1);
  EXPECT_EQ(handRectangleSet(), -1);
  EXPECT_EQ(poolInUse(), before);
  // What needs no constructor works.
  EXPECT_EQ(op().Flush(t), 0);
  EXPECT_EQ(op().SetLineWidth(t, 3), 0);
  EXPECT_EQ(op().InitClip(t), 0);
  EXPECT_EQ(op().DrawPath(t), 0);  // no path: nothing to do
  const IMG_SolidColorRecord red = {{255, 0, 0}};
  EXPECT_EQ(op().SetSolidColor(t, 2, 0, &red), 0);
  EXPECT_EQ(op().SetSolidColor(t, 2, 0, nullptr), -1);
}

TEST_F(TerminatorTest, EachDrawingSlotBuildsItsShapeAndThePageUsesIt) {
  ASSERT_TRUE(openWith(true));
  for (const SlotCase& c : Slots()) {
    log.calls.clear();
    EXPECT_EQ(c.call(*this), 0) << c.what;
    EXPECT_EQ(log.calls, c.withDoubles) << c.what;
  }
  // Shapes joining the path (created by the first move).
  EXPECT_EQ(op().MovePoint(t, &kA), 0);
  log.calls.clear();
  EXPECT_EQ(op().AddEllipsePath(t, &kA, 5, 6, 0, 90, 1), 0);
  EXPECT_EQ(op().AddCirclePath(t, &kB, 2, 0, 90, 2), 0);
  EXPECT_EQ(op().AddBezierPath(t, handed<IMG_FloatPoint>(3), 1), 0);
  EXPECT_EQ(op().AddRoundRectanglePath(t, &kB, &kA, 1, 1), 0);
  EXPECT_EQ(log.calls, (Strings{"addToPath ellipse 1,2 5 1 1", "addToPath circle 3,4 2 0 1",
                                "addToPath bezier null 1 1", "addToPath round 3,4 1"}));
  EXPECT_EQ(op().InitPath(t), 0);
}

// Pattern bits handed over are the page's from the call on: taken they leave
// with the brush, refused (here an unknown selector; without constructors
// above) they are freed.
TEST_F(TerminatorTest, HandedPatternBitsAreFreedOnEveryPath) {
  ASSERT_TRUE(openWith(true));
  const IMG_SolidColorRecord red = {{255, 0, 0}};
  EXPECT_EQ(op().SetSolidColor(t, 2, 0, &red), 0);
  const int64_t before = poolInUse();
  for (int32_t selector : {0, 7}) EXPECT_EQ(handPatterns(selector), selector == 0 ? 0 : -1);
  EXPECT_EQ(op().SetSolidColor(t, 2, 0, &red), 0);  // drops the pattern brushes
  EXPECT_EQ(poolInUse(), before);
}

// The engine's rectangle set draws from float copies of its own: arrays handed
// over are freed once copied, as they are when no set can be built (above).
TEST_F(TerminatorTest, HandedRectangleSetArraysAreFreedOnceCopied) {
  ASSERT_TRUE(openWith(false));
  const IMG_SolidColorRecord red = {{255, 0, 0}};
  EXPECT_EQ(op().SetSolidColor(t, 2, 0, &red), 0);
  EXPECT_EQ(op().SetDrawMode(t, IMG_DRAW_FILL), 0);
  const int64_t before = poolInUse();
  EXPECT_EQ(handRectangleSet(), 0);
  EXPECT_EQ(poolInUse(), before);
}

TEST_F(TerminatorTest, RectanglePathsAreFourOpenLinesFromTheCurrentPoint) {
  ASSERT_TRUE(openWith(true));
  const IMG_FloatPoint far = {20, 30};
  EXPECT_EQ(op().AddRectanglePath(t, &far), -1);  // no path
  EXPECT_EQ(op().InitPath(t), 0);
  EXPECT_EQ(op().AddRectanglePath(t, &far), -1);  // no current point
  const IMG_FloatPoint start = {10, 10};
  EXPECT_EQ(op().MovePoint(t, &start), 0);
  log.calls.clear();
  EXPECT_EQ(op().AddRectanglePath(t, &far), 0);
  EXPECT_EQ(log.calls, Strings{"line 10,10 20,10 20,30 10,30 1"});
  EXPECT_EQ(op().ClosePath(t), 0);
  EXPECT_EQ(op().DrawPath(t), 0);
}

TEST_F(TerminatorTest, ImagesLoseSmoothingUnderOtherRasterOperations) {
  ASSERT_TRUE(openWith(true));
  IMG_ImageParameter image{};
  IMG_ImageMaskParameter mask{};
  auto fill = [&] {
    image.widen = image.smoothingFlagA = image.smoothingFlagB = 1;
    mask.flag = mask.zero = mask.smoothingFlagA = mask.smoothingFlagB = 1;
    mask.smoothingStrengthA = 3;
    mask.smoothingStrengthB = 4;
  };
  fill();
  log.calls.clear();
  EXPECT_EQ(op().DrawImage(t, &image, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(op().DrawImageMask(t, &mask, nullptr), 0);
  EXPECT_EQ(log.calls, (Strings{"draw image 111", "draw mask 1011 3,4"}));
  ASSERT_EQ(op().SetRopMode(t, 1, 0x66), 0);
  fill();
  log.calls.clear();
  EXPECT_EQ(op().DrawImage(t, &image, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(op().DrawImageMask(t, &mask, nullptr), 0);
  EXPECT_EQ(log.calls, (Strings{"draw image 000", "draw mask 0000 0,0"}));
  // Both image data and a file: refused before anything is built.
  const uint8_t data[1] = {};
  log.calls.clear();
  EXPECT_EQ(op().DrawImage(t, &image, nullptr, nullptr, data, "file"), -1);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(TerminatorTest, CreationAndRefusals) {
  ASSERT_TRUE(openWith(true));
  EXPECT_EQ(IMG_CommandFilterTerminator_Create(nullptr, page, 0), nullptr);
  EXPECT_EQ(IMG_CommandFilterTerminator_Create(&own->context, nullptr, 0), nullptr);
  const int64_t before = poolInUse();
  IMG_CommandFilterTerminator* second = IMG_CommandFilterTerminator_Create(&own->context, page, 4);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->base.pageNumber, 5);
  EXPECT_EQ(second->base.next, nullptr);
  EXPECT_EQ(second->page, page);
  EXPECT_EQ(second->base.operations.Destroy(&second->base), 0);
  EXPECT_EQ(poolInUse(), before);
  IMG_CommandFilterTerminator unusable{};
  unusable.page = page;
  EXPECT_EQ(op().Flush(&unusable.base), -1);
  EXPECT_EQ(op().DrawRectangle(&unusable.base, &kA, &kB, 0), -1);
  EXPECT_EQ(op().SetLineWidth(nullptr, 1), -1);
}

}  // namespace
