// The page-manager interface over a real job (page manager and font services):
// packing of colours, patterns and raster operations, clip types and the floor
// flag, refusals, and the primitives' shifts, drops and clamps against a plain
// model painted by the primitive painter beside the display list as read.
#include <gtest/gtest.h>

#include <random>

#include "Imager/ImagerJobFixture.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "PageManager/src/PM_ClipManager.h"
#include "PageManager/src/PM_DLFormat.h"
#include "PageManager/src/PM_PageManager.h"
#include "support/DLTestReader.h"
#include "support/PrimitivePainter.h"

namespace {

// Page size in pixels passed to every StartPage call in this file; the model below drops and
// clamps against these same bounds.
constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 80;
// The display list is 3 << 20 = 3,145,728 bytes; the reader later decodes a finished page within
// this same limit.
constexpr uint32_t kDLBytes = 3u << 20;

// Builds one job per test over two caller-owned buffers. pmi stays null when job creation fails,
// so every test asserts on it before use.
class PageManagerInterfaceTest : public ImagerJobTest {
 protected:
  // Both buffers are sized in uint64_t units (bytes / 8), so their byte sizes match the 3 << 20
  // and 2 << 20 passed to the job and their storage is 8-byte aligned.
  PageManagerInterfaceTest() : dl_(kDLBytes / 8), rb_((2u << 20) / 8) {
    own = IMG_Job_CreateWithChain(&IMG_COMMAND_CHAIN_LINKS, dl_.data(), kDLBytes, 0, 0, rb_.data(),
                                  2u << 20, 600, 600, 600, 600, 300, 300, 1200, 1600,
                                  directory.path().c_str(), edgeSinkSet(), colour);
    pmi = own != nullptr ? own->pageManagerInterface : nullptr;
  }
  ~PageManagerInterfaceTest() override {
    // Member vectors are destroyed after this body runs, so the job is released before the buffers
    // it was given.
    if (own != nullptr) IMG_Job_Destroy(own);
  }
  const IMG_PageManagerInterfaceOperations& op() const { return pmi->operations; }
  // Orientation argument 0; the orientation field later reads 1, and RefusalsAndClipTypes shows 2
  // is refused.
  int32_t startPage() { return op().StartPage(pmi, kWidth, kHeight, 0, pmParameter, 1); }

  IMG_Job* own = nullptr;
  IMG_PageManagerInterface* pmi = nullptr;

 private:
  std::vector<uint64_t> dl_;
  std::vector<uint64_t> rb_;
};

TEST_F(PageManagerInterfaceTest, DefaultsPackingAndPatternCopies) {
  ASSERT_NE(pmi, nullptr);
  // Defaults before any call: packed raster operation 12, solid colour, empty pattern id.
  EXPECT_EQ(pmi->rop, 12u);
  EXPECT_EQ(pmi->solid, 1);
  EXPECT_EQ(pmi->pattern->id, 0u);
  struct RopCase {
    int32_t ternary, code, result;
    uint32_t packed;
  };
  // Binary codes are stored one lower (13 packs to 12, 1 to 0); ternary codes pack as 0x10000 |
  // code. The last case, an unknown kind, returns -1 and must leave the value set by the case
  // before it, so the order of this table matters.
  const RopCase rops[] = {{0, 13, 0, 12},
                          {1, 0xCC, 0, 0x100CC},
                          {0, 1, 0, 0},
                          {1, 0x66, 0, 0x10066},
                          {2, 13, -1, 0x10066}};
  for (const RopCase& r : rops) {
    EXPECT_EQ(op().SetRop(pmi, r.ternary, r.code), r.result);
    EXPECT_EQ(pmi->rop, r.packed);
  }
  EXPECT_EQ(op().SetSolidColor(pmi, IMG_PMIColour{0x12, 0x34, 0x56, 0x99}), 0);
  // The colour packs as r << 24 | g << 16 | b << 8; the fourth component (0x99) does not appear in
  // the packed value.
  EXPECT_EQ(pmi->colour, 0x12345600u);

  uint8_t cells[4] = {1, 2, 3, 4};
  // The pattern keeps the cells pointer itself (checked below), so cells must stay alive while the
  // pattern is in use.
  IMG_PMIPatternRecord record = {5, -6, 2, 2, cells, 77, 1, 1, {1, 2, 3}, {4, 5, 6}, 41};
  EXPECT_EQ(op().SetPattern(pmi, &record), 0);
  EXPECT_EQ(pmi->solid, 0);
  // A reference into the interface's pattern, so each check below sees what later SetPattern calls
  // did to it.
  const PM_Pattern& p = *pmi->pattern;
  EXPECT_EQ(p.originX, 5);
  EXPECT_EQ(p.originY, -6);
  EXPECT_EQ(p.kind, 1u);
  EXPECT_EQ(p.colourA, 0x01020300u);
  EXPECT_EQ(p.colourB, 0x04050600u);
  EXPECT_EQ(p.data, cells);
  EXPECT_EQ(p.id, 41u);
  // The same id again: nothing is copied.
  record.originX = 99;
  record.type = 2;
  EXPECT_EQ(op().SetPattern(pmi, &record), 0);
  EXPECT_EQ(p.originX, 5);
  EXPECT_EQ(p.kind, 1u);
  // Only a new id makes the copy happen; this one takes originX 99 and type 2.
  record.id = 42;
  EXPECT_EQ(op().SetPattern(pmi, &record), 0);
  EXPECT_EQ(p.originX, 99);
  EXPECT_EQ(p.kind, 2u);
  // Type 0 with flag 0 gives kind 0, unlike type 1 with flag 1, which gave kind 1.
  record.type = 0;
  record.flag = 0;
  record.id = 43;
  op().SetPattern(pmi, &record);
  EXPECT_EQ(p.kind, 0u);
  // A null record is refused.
  EXPECT_EQ(op().SetPattern(pmi, nullptr), -1);
  op().SetSolidColor(pmi, IMG_PMIColour{0, 0, 0, 0});
  // Setting a solid colour after a pattern sets the solid flag again.
  EXPECT_EQ(pmi->solid, 1);

  // A page start resets: pattern id 0 (the same id is copied again), copy, solid.
  pmi->shiftX = pmi->shiftY = 1;
  ASSERT_EQ(startPage(), 0);
  EXPECT_EQ(pmi->rop, 12u);
  EXPECT_EQ(p.id, 0u);
  EXPECT_EQ(pmi->shiftX, 0);
  EXPECT_EQ(pmi->pageWidth, uint32_t(kWidth));
  EXPECT_EQ(pmi->orientation, 1);
  record.originX = 7;
  EXPECT_EQ(op().SetPattern(pmi, &record), 0);  // id 43 again, copied after the reset
  EXPECT_EQ(p.originX, 7);
  EXPECT_EQ(op().EndPage(pmi), 0);
}

TEST_F(PageManagerInterfaceTest, RefusalsAndClipTypes) {
  ASSERT_NE(pmi, nullptr);
  // Zero width, zero height and orientation 2 are each refused before a page exists.
  EXPECT_EQ(op().StartPage(pmi, 0, kHeight, 0, pmParameter, 1), -1);
  EXPECT_EQ(op().StartPage(pmi, kWidth, 0, 0, pmParameter, 1), -1);
  EXPECT_EQ(op().StartPage(pmi, kWidth, kHeight, 2, pmParameter, 1), -1);
  ASSERT_EQ(startPage(), 0);
  // Attribute kinds 0 and 4 are refused; this file opens kinds 1 and 3 successfully elsewhere.
  EXPECT_EQ(op().StartAttribute(pmi, 0), -1);
  EXPECT_EQ(op().StartAttribute(pmi, 4), -1);
  EXPECT_EQ(op().StartFontAttribute(pmi, 0), -1);

  // Indexed by clip type; index 0 is unused. The clip manager's mode is the table value plus one,
  // so types 3 and 4 swap: type 3 gives mode 4 and type 4 gives mode 3.
  const int32_t mapped[6] = {-1, 0, 1, 3, 2, 4};
  for (int32_t type = 1; type <= 5; ++type) {
    ASSERT_EQ(op().StartClip(pmi, type, 0), 0) << type;
    EXPECT_EQ(own->context.pageManager->clipManager->mode, mapped[type] + 1) << type;
    ASSERT_EQ(op().EndClip(pmi), 0);
  }
  // A refused type leaves the floor flag set: the next start is refused too.
  EXPECT_EQ(op().StartClip(pmi, 6, 1), -1);
  EXPECT_EQ(pmi->floor, 1);
  EXPECT_EQ(op().StartClip(pmi, 1, 0), -1);
  pmi->floor = 0;
  // With the flag cleared, type 0 is refused as the lower bound.
  EXPECT_EQ(op().StartClip(pmi, 0, 0), -1);
  EXPECT_EQ(op().EndPage(pmi), 0);

  // A copy with a null context: drawing and SetRop need the context and fail, while SetAxisFlip
  // still returns 0.
  IMG_PageManagerInterface detached = *pmi;
  detached.context = nullptr;
  IMG_PMISpan span = {1, 1, 2};
  EXPECT_EQ(op().DrawSpan(&detached, &span), -1);
  EXPECT_EQ(op().SetRop(&detached, 0, 13), -1);
  EXPECT_EQ(op().SetAxisFlip(&detached, 1, 1), 0);
  EXPECT_EQ(op().InitClip(nullptr), -1);
}

TEST_F(PageManagerInterfaceTest, ImageResultsAreWrittenBackOnlyOnSuccess) {
  ASSERT_NE(pmi, nullptr);
  ASSERT_EQ(startPage(), 0);
  ASSERT_EQ(op().StartAttribute(pmi, 3), 0);
  op().SetAxisFlip(pmi, 1, 1);
  // Sentinel results, never dereferenced, that show whether a call wrote back (inMemory 7, buffer
  // 8).
  const IMG_PMIImageResults untouched = {7, reinterpret_cast<uint8_t*>(8), nullptr};
  // Destination smaller than the source: the page manager refuses.
  IMG_PMIImage bad = {10, 20, 30, 4, 60, 4, PM_PIXEL_RGB24, 5, untouched};
  // Source width 60 against destination width 30 is refused; the results keep the sentinel values.
  EXPECT_EQ(op().StartImage(pmi, &bad, 1, 1), -1);
  EXPECT_EQ(bad.results.inMemory, 7);
  EXPECT_EQ(bad.x, 10);  // the record's position is not written back
  IMG_PMIImage image = {10, 20, 30, 4, 30, 4, PM_PIXEL_RGB24, 5, untouched};
  ASSERT_EQ(op().StartImage(pmi, &image, 1, 0), 0);
  // A 30 by 4 image is kept in memory, with a freshly allocated buffer and no file.
  EXPECT_EQ(image.results.inMemory, 1);  // small: in memory
  EXPECT_NE(image.results.buffer, nullptr);
  EXPECT_NE(image.results.buffer, untouched.buffer);
  EXPECT_EQ(image.results.file, nullptr);
  // A second image while one is open is refused, as is a second EndImage.
  EXPECT_EQ(op().StartImage(pmi, &image, 1, 0), -1);  // one image at a time
  EXPECT_EQ(op().EndImage(pmi), 0);
  EXPECT_EQ(op().EndImage(pmi), -1);
  ASSERT_EQ(op().EndAttribute(pmi), 0);
  // Alpha masks: the display-list generator refuses them; nothing written.
  IMG_PMIAlphaMask alpha = {0, 0, 4, 4, 4, 4, untouched};
  EXPECT_EQ(op().StartAlphaMask(pmi, &alpha, 0, 0), -1);
  EXPECT_EQ(alpha.results.inMemory, 7);
  EXPECT_EQ(op().EndPage(pmi), 0);
}

// The model of the interface: shifts, drops and clamps, giving the record the
// page manager is to receive, or nothing.
struct Primitive {
  // Only the member selected by kind is used; the others are filled anyway by the random test.
  int kind;  // 0 span, 1 column, 2 rectangle, 3 trapezoid, 4 thin line
  IMG_PMISpan span;
  IMG_PMIColumn column;
  IMG_PMIRectangle rectangle;
  uint8_t applyX, applyY;
  IMG_PMITrapezoid trapezoid;
  IMG_PMIThinLine line;
};

// Returns the coverage of the record the interface should pass on, after shifting by sx and sy.
// When the primitive is dropped, drawn stays false and the coverage is empty.
PrimitivePainter::Coverage Model(const PrimitivePainter& painter, Primitive p, int32_t sx,
                                 int32_t sy, bool* drawn) {
  *drawn = false;
  const float w = kWidth, h = kHeight;
  switch (p.kind) {
    case 0: {
      IMG_PMISpan s = p.span;
      s.y += sy;
      s.x0 += float(sx);
      s.x1 += float(sx);
      // Spans are only dropped, never clamped: a span at y = 80 is kept because 80 > kHeight is
      // false, while y = -1 is dropped.
      if (s.y > kHeight || s.y < 0 || s.x0 > w || s.x1 < 0) break;
      *drawn = true;
      return painter.Span(PM_Span{s.y, s.x0, s.x1});
    }
    case 1: {
      IMG_PMIColumn c = p.column;
      // Columns take no shift. Their y range is clamped to [0, h], so y0 -5 and y1 25 become 0 to
      // 25.
      if (c.y0 > h || c.y1 < 0 || c.x > kWidth || c.x < 0) break;
      *drawn = true;
      return painter.Column(PM_Column{c.x, c.y0 < 0 ? 0.0 : c.y0, c.y1 > h ? h : c.y1});
    }
    case 2: {
      IMG_PMIRectangle r = p.rectangle;
      // The rectangle is shifted only along the axes its flags select; y is then clamped to [0,
      // kHeight], and x is left for the page manager.
      if (p.applyX) r.x0 += float(sx), r.x1 += float(sx);
      if (p.applyY) r.y0 += sy, r.y1 += sy;
      if (r.y0 > kHeight || r.y1 < 0 || r.x0 > w || r.x1 < 0) break;
      *drawn = true;
      return painter.Rectangle(
          PM_Rectangle{r.y0 < 0 ? 0 : r.y0, r.y1 > kHeight ? kHeight : r.y1, r.x0, r.x1});
    }
    case 3: {
      IMG_PMITrapezoid t = p.trapezoid;
      t.leftX += float(sx);
      t.rightX += float(sx);
      t.y0 += sy;
      t.y1 += sy;
      // Trapezoids are dropped only on y; x is never checked here.
      if (t.y0 > kHeight || t.y1 < 0) break;
      PM_Trapezoid out = {t.y0, t.y1, t.leftX, t.rightX, t.leftSlope, t.rightSlope};
      // A top above row 0 is moved to 0 and both edges advanced along their slopes. For example,
      // y0 -2 shifted by 1 gives -1, leftX 10 + 1 = 11, slope 1, so xLeft = 11 - 1 * (-1) = 12.
      if (t.y0 < 0) {
        out.y0 = 0;
        out.xLeft = float(t.leftX - t.leftSlope * float(t.y0));
        out.xRight = float(t.rightX - t.rightSlope * float(t.y0));
      }
      if (out.y1 > kHeight) out.y1 = kHeight;
      *drawn = true;
      return painter.Trapezoid(out);
    }
    default: {
      IMG_PMIThinLine l = p.line;
      // Thin lines are never dropped or shifted: endpoints are ordered so y0 <= y1, and every
      // coordinate gets a half-pixel offset.
      if (l.y1 < l.y0) std::swap(l.x0, l.x1), std::swap(l.y0, l.y1);
      *drawn = true;
      return painter.ThinLine(PM_ThinLine{l.x0 + 0.5f, l.y0 + 0.5f, l.x1 + 0.5f, l.y1 + 0.5f});
    }
  }
  return PrimitivePainter::Coverage{};
}

TEST_F(PageManagerInterfaceTest, FixedEdgeCases) {
  ASSERT_NE(pmi, nullptr);
  ASSERT_EQ(startPage(), 0);
  ASSERT_EQ(op().StartAttribute(pmi, 1), 0);
  // A span at y = page height is forwarded (the page manager clips it), one at
  // y = -1 is dropped; the shifts are written back.
  IMG_PMISpan atHeight = {kHeight, 1, 5}, above = {-1, 1, 5};
  EXPECT_EQ(op().DrawSpan(pmi, &atHeight), 0);
  EXPECT_EQ(op().DrawSpan(pmi, &above), 0);
  // From here the interface shifts by 1 on both axes and writes the shifted values, not the
  // clamped ones, back into each record.
  op().SetAxisFlip(pmi, 1, 1);
  IMG_PMISpan shifted = {3, 1, 5};
  EXPECT_EQ(op().DrawSpan(pmi, &shifted), 0);
  EXPECT_EQ(shifted.y, 4);
  EXPECT_EQ(shifted.x0, 2);
  IMG_PMIRectangle r = {-5, 3, 1, 2};
  // applyX 0 and applyY 1: only y moves (-5 to -4), and the unclamped -4 is written back.
  EXPECT_EQ(op().DrawRectangle(pmi, &r, 0, 1), 0);
  EXPECT_EQ(r.y0, -4);
  EXPECT_EQ(r.x0, 1);
  IMG_PMITrapezoid t = {-2, 4, 10, 20, 1, 0};
  EXPECT_EQ(op().DrawTrapezoid(pmi, &t), 0);
  EXPECT_EQ(t.y0, -1);
  EXPECT_EQ(t.leftX, 11);
  ASSERT_EQ(op().EndAttribute(pmi), 0);
  EXPECT_EQ(op().EndPage(pmi), 0);
}

TEST_F(PageManagerInterfaceTest, RandomPrimitivesMatchTheModel) {
  ASSERT_NE(pmi, nullptr);
  // A fixed seed makes every round reproducible.
  std::mt19937 random(15);
  auto coordinate = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
  };
  auto line = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 12; ++round) {
    // Twelve rounds cycle through all four shift combinations three times.
    const int32_t sx = round & 1, sy = (round >> 1) & 1;
    ASSERT_EQ(startPage(), 0);
    op().SetAxisFlip(pmi, sx, sy);
    PrimitivePainter painter(kWidth, kHeight);
    TestBitmap want(kWidth, kHeight, 0xFFFFFF);
    for (int i = 0; i < 40; ++i) {
      Primitive p{};
      p.kind = line(0, 4);
      // Ranges reach 30 pixels past the sides and 20 above and 10 below the page, so drops and
      // clamps are exercised.
      const float xa = coordinate(-30, kWidth + 30), xb = xa + coordinate(0, 40);
      const int ya = line(-20, kHeight + 10), yb = ya + line(0, 30);
      p.span = {ya, xa, xb};
      p.column = {line(-5, kWidth + 5), coordinate(-20, kHeight + 10),
                  coordinate(-20, kHeight + 10) + 30};
      p.rectangle = {ya, yb, xa, xb};
      p.applyX = static_cast<uint8_t>(line(0, 1));
      p.applyY = static_cast<uint8_t>(line(0, 1));
      p.trapezoid = {ya, yb, xa, xb, coordinate(-1, 1), coordinate(-1, 1)};
      {
        // Thin lines inside the page with exact slopes (eighths across, powers of
        // two down): the interface's part is the ordering and the half pixel;
        // the page manager's own clipping of thin lines has its own tests.
        const float ly = float(line(0, (kHeight - 10) * 4)) / 4;
        const float dy = float(1 << line(0, 3));
        const float lx0 = float(line(0, (kWidth - 2) * 8)) / 8;
        const float lx1 = float(line(0, (kWidth - 2) * 8)) / 8;
        // Endpoints are randomly given in either order to exercise the ordering.
        p.line = line(0, 1) != 0 ? IMG_PMIThinLine{lx0, ly, lx1, ly + dy}
                                 : IMG_PMIThinLine{lx1, ly + dy, lx0, ly};
      }
      // Each primitive gets its own colour; at i = 39 this is 0x010203 * 40 = 0x285078, so no byte
      // carries into the next.
      const uint32_t rgb = 0x010203u * uint32_t(i + 1);
      ASSERT_EQ(op().SetSolidColor(
                    pmi, IMG_PMIColour{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0}),
                0);
      ASSERT_EQ(op().StartAttribute(pmi, 1), 0);
      int32_t drawn = 0;
      switch (p.kind) {
        case 0:
          drawn = op().DrawSpan(pmi, &p.span);
          break;
        case 1:
          drawn = op().DrawColumn(pmi, &p.column);
          break;
        case 2:
          drawn = op().DrawRectangle(pmi, &p.rectangle, p.applyX, p.applyY);
          break;
        case 3:
          drawn = op().DrawTrapezoid(pmi, &p.trapezoid);
          break;
        default:
          drawn = op().DrawThinLine(pmi, &p.line);
          break;
      }
      // Every draw returns 0, including those the interface drops.
      ASSERT_EQ(drawn, 0);
      ASSERT_EQ(op().EndAttribute(pmi), 0);
      // The model starts from the arguments as given (the interface wrote back).
      Primitive given = p;
      given.span = {ya, xa, xb};
      given.rectangle = {ya, yb, xa, xb};
      given.trapezoid.y0 = ya;
      given.trapezoid.y1 = yb;
      given.trapezoid.leftX = xa;
      given.trapezoid.rightX = xb;
      bool forwarded = false;
      PrimitivePainter::Coverage coverage = Model(painter, given, sx, sy, &forwarded);
      // 12 is the default packed copy operation; dropped primitives leave the expected bitmap
      // untouched.
      if (forwarded) PrimitivePainter::Paint(&want, coverage, rgb, 12);
    }
    PM_PageDescriptor* page = nullptr;
    ASSERT_EQ(PM_PageManager_FinishPage(own->context.pageManager, &page), 0);
    DLTestReader reader;
    // The reader decodes the finished page within the same 3 MiB limit and paints it over white;
    // Differences returns an empty string on a match.
    ASSERT_TRUE(reader.Read(page, kDLBytes)) << reader.error();
    const TestBitmap got = reader.Paint(0xFFFFFF);
    EXPECT_EQ(got.Differences(want), "") << "round " << round;
    ASSERT_EQ(op().EndPage(pmi), 0);
  }
}

}  // namespace
