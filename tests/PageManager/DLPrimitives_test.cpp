// The primitives: rounding families, object thresholds, thin lines, masks,
// run lists and images; and a differential test of thousands of random
// primitives against the brute-force painter.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "PageManager/src/PM_DLRasterManager.h"
#include "support/PrimitivePainter.h"
#include "tests/PageManager/DLTestEnv.h"

namespace {

struct Expect {
  int y, x0, x1;
};

void expectSpans(const DLTestReader& reader, const std::vector<Expect>& want) {
  ASSERT_EQ(reader.spans().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(reader.spans()[i].y, want[i].y) << i;
    EXPECT_EQ(reader.spans()[i].x0, want[i].x0) << i;
    EXPECT_EQ(reader.spans()[i].x1, want[i].x1) << i;
  }
}

TEST(DLPrimitives, RoundHalfRectangleIsOneRunOrFourSpansInOneObject) {
  for (int lines : {10, 4}) {
    GeneratorEnv env(100, 20);
    ASSERT_EQ(env.Attribute(0x123456), 0);
    PM_Rectangle r{0, lines - 1, 10.5, 20.5};
    ASSERT_EQ(PM_Generator_FillRectangle(env.handle(), &r), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    DLTestReader reader;
    ASSERT_TRUE(env.Read(&reader)) << reader.error();
    // Four span calls fold into one run of four lines: one object either way.
    EXPECT_EQ(reader.objectCount(), 1);
    EXPECT_EQ(reader.objectsByKind().at(PM_DLOBJ_RUN), 1);
    std::vector<Expect> want;
    for (int y = 0; y < lines; ++y) want.push_back({y, 11, 20});
    expectSpans(reader, want);
  }
}

TEST(DLPrimitives, EmptyRoundHalfRectangleDrawsNothing) {
  GeneratorEnv env(100, 20);
  ASSERT_EQ(env.Attribute(0x123456), 0);
  PM_Rectangle r{0, 9, 10.4, 10.3};
  EXPECT_EQ(PM_Generator_FillRectangle(env.handle(), &r), 0);
  EXPECT_EQ(PM_Generator_FillRectangle(env.handle(), nullptr), 1);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader));
  EXPECT_EQ(reader.objectCount(), 0);
}

TEST(DLPrimitives, FiveLineTrapezoidIsOneObjectUnlessTheOperationIsNotCopy) {
  for (uint32_t code : {ROP_COPY, ROP_XOR}) {
    GeneratorEnv env(100, 20);
    ASSERT_EQ(env.Attribute(0x102030, code), 0);
    PM_Trapezoid t{2, 6, 10.0, 20.0, -1.0, 1.5};
    ASSERT_EQ(PM_Generator_FillTrapezoidFloor(env.handle(), &t), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    DLTestReader reader;
    ASSERT_TRUE(env.Read(&reader)) << reader.error();
    if (code == ROP_COPY) {
      EXPECT_EQ(reader.objectCount(), 1);
      EXPECT_EQ(reader.objectsByKind().count(PM_DLOBJ_TRAPEZOID_FLOOR), 1u);
    } else {
      EXPECT_EQ(reader.objectsByKind().count(PM_DLOBJ_TRAPEZOID_FLOOR), 0u);
    }
    expectSpans(reader, {{2, 10, 20}, {3, 9, 21}, {4, 8, 23}, {5, 7, 24}, {6, 6, 26}});
  }
}

TEST(DLPrimitives, FloorTrapezoidWithCrossedEdgesPaintsOnlyWhereLeftIsNotRight) {
  GeneratorEnv env(100, 20);
  ASSERT_EQ(env.Attribute(0x102030), 0);
  // Edges cross between lines 2 and 3.
  PM_Trapezoid t{0, 5, 10.0, 14.0, 2.0, -2.0};
  ASSERT_EQ(PM_Generator_FillTrapezoidFloor(env.handle(), &t), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  expectSpans(reader, {{0, 10, 14}, {1, 12, 12}});
}

TEST(DLPrimitives, FixedPointOutOfRangeIsRefusedNotWrapped) {
  GeneratorEnv env(100, 20);
  TraceCapture trace;
  ASSERT_EQ(env.Attribute(0x102030), 0);
  PM_Trapezoid far{0, 9, 40000.0, 40010.0, 0.0, 0.0};
  EXPECT_EQ(PM_Generator_FillTrapezoid(env.handle(), &far), 1);
  PM_Trapezoid steep{0, 9, 10.0, 20.0, 0.0, 300000000.0};
  EXPECT_EQ(PM_Generator_FillTrapezoid(env.handle(), &steep), 1);
  EXPECT_EQ(PM_DLGenerator_AddEdge(env.dl(), 0, 30000.0f, 1000.0f, 9), 1);
  EXPECT_EQ(trace.countPrefix("ERR:PageManager/src/PM_DLGenerator.cpp,"), 3);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  EXPECT_EQ(reader.objectCount(), 0);
}

TEST(DLPrimitives, ThinLines) {
  struct Case {
    const char* name;
    PM_ThinLine line;
    uint32_t code;
    int edges;  // edge objects wanted
  };
  const Case cases[] = {
      {"nearly flat on one line", {0.5, 0.5, 100.5, 0.9}, ROP_COPY, 0},
      {"steep, copy", {10.5, 0.5, 14.5, 10.7}, ROP_COPY, 1},
      {"steep, xor", {10.5, 0.5, 14.5, 10.7}, ROP_XOR, 1},
      {"three-line middle, copy", {10.5, 0.5, 14.5, 4.7}, ROP_COPY, 0},
      {"three-line middle, xor", {10.5, 0.5, 14.5, 4.7}, ROP_XOR, 1},
      {"vertical, xor", {20.5, 0.5, 20.5, 10.5}, ROP_XOR, 1},
      {"vertical, copy, short", {20.5, 0.5, 20.5, 3.5}, ROP_COPY, 0},
      {"ends on a whole line", {10.0, 0.5, 16.0, 9.0}, ROP_XOR, 1},
      {"two lines", {3.5, 2.5, 9.5, 3.2}, ROP_COPY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorEnv env(120, 20);
    ASSERT_EQ(env.Attribute(0x00FF00, c.code), 0);
    ASSERT_EQ(PM_Generator_DrawThinLine(env.handle(), &c.line), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    DLTestReader reader;
    ASSERT_TRUE(env.Read(&reader)) << reader.error();
    EXPECT_EQ(
        reader.objectsByKind().count(PM_DLOBJ_EDGE) ? reader.objectsByKind().at(PM_DLOBJ_EDGE) : 0,
        c.edges);
    PrimitivePainter painter(120, 20);
    painter.SetRop(c.code != ROP_COPY);
    PrimitivePainter::Coverage coverage = painter.ThinLine(c.line);
    TestBitmap want(120, 20, 0);
    PrimitivePainter::Paint(&want, coverage, 0x00FF00, c.code);
    EXPECT_EQ(reader.Paint(0).Differences(want), "");
    // Every pixel of a line is painted once: XOR shows each of them.
    for (uint8_t n : coverage.counts) EXPECT_LE(n, 1);
  }
}

TEST(DLPrimitives, FlatLineIsOneSpanAndLineEndingOnAWholeLineKeepsBothEndPixels) {
  {
    GeneratorEnv env(120, 20);
    ASSERT_EQ(env.Attribute(0x00FF00), 0);
    PM_ThinLine flat{0.5, 0.5, 100.5, 0.9};
    ASSERT_EQ(PM_Generator_DrawThinLine(env.handle(), &flat), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    DLTestReader reader;
    ASSERT_TRUE(env.Read(&reader));
    expectSpans(reader, {{0, 0, 100}});
  }
  {
    GeneratorEnv env(120, 20);
    ASSERT_EQ(env.Attribute(0x00FF00, ROP_XOR), 0);
    PM_ThinLine vertical{20.5, 0.5, 20.5, 10.0};
    ASSERT_EQ(PM_Generator_DrawThinLine(env.handle(), &vertical), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    DLTestReader reader;
    ASSERT_TRUE(env.Read(&reader));
    TestBitmap painted = reader.Paint(0);
    for (int y = 0; y <= 10; ++y) EXPECT_EQ(painted.at(20, y), 0x00FF00u) << y;  // 9 and 10 too
  }
}

TEST(DLPrimitives, MasksAndRunLists) {
  GeneratorEnv env(100, 40);
  ASSERT_EQ(env.Attribute(0xABCDEF), 0);
  // Width 9: two bytes per row; a run reaching the right edge ends at x + 8.
  const uint8_t rows[4] = {0x0F, 0x80, 0xF0, 0x00};
  PM_Mask mask{10, 2, 2, 9, 1, rows};
  ASSERT_EQ(PM_Generator_DrawMask(env.handle(), &mask), 0);
  // Clear bits paint with polarity 0.
  PM_Mask inverse{10, 5, 1, 9, 0, rows};
  ASSERT_EQ(PM_Generator_DrawMask(env.handle(), &inverse), 0);
  // 1 x 1 enlarged to 4 x 4: four spans of width 4.
  const uint8_t one = 0x80;
  PM_ScaledMask scaled{50, 10, 1, 1, 4, 4, 1, &one};
  ASSERT_EQ(PM_Generator_DrawScaledMask(env.handle(), &scaled), 0);
  const uint16_t counts[3] = {2, 0, 1};
  const int16_t runs[6] = {0, 3, 6, 7, -2, 1};
  PM_RunList list{70, 20, 3, 10, 1, 3, 3, counts, runs};
  ASSERT_EQ(PM_Generator_DrawRunList(env.handle(), &list), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  expectSpans(reader, {{2, 14, 18},
                       {3, 10, 13},
                       {5, 10, 13},
                       {10, 50, 53},
                       {11, 50, 53},
                       {12, 50, 53},
                       {13, 50, 53},
                       {20, 70, 73},
                       {20, 76, 77},
                       {22, 68, 71}});
}

TEST(DLPrimitives, MaskAndRunListRefusalsAndEmptyRecords) {
  GeneratorEnv env(100, 40);
  ASSERT_EQ(env.Attribute(0xABCDEF), 0);
  const uint8_t bits[2] = {0xFF, 0xFF};
  const uint16_t counts[1] = {1};
  const int16_t runs[2] = {0, 1};
  PM_RunList format2{0, 0, 1, 1, 2, 1, 1, counts, runs};
  EXPECT_EQ(PM_Generator_DrawRunList(env.handle(), &format2), 1);
  PM_RunList noLines{0, 0, 1, 1, 1, 0, 1, counts, runs};
  EXPECT_EQ(PM_Generator_DrawRunList(env.handle(), &noLines), 0);
  // Counts that ask for more runs than given are refused before anything is read.
  const uint16_t tooMany[1] = {3};
  PM_RunList overrun{0, 0, 1, 1, 1, 1, 1, tooMany, runs};
  EXPECT_EQ(PM_Generator_DrawRunList(env.handle(), &overrun), 1);
  PM_ScaledMask shrinking{0, 0, 2, 2, 1, 2, 1, bits};
  EXPECT_EQ(PM_Generator_DrawScaledMask(env.handle(), &shrinking), 1);
  PM_ScaledMask noData{0, 0, 1, 1, 2, 2, 1, nullptr};
  EXPECT_EQ(PM_Generator_DrawScaledMask(env.handle(), &noData), 1);
  PM_ScaledMask empty{0, 0, 0, 1, 2, 2, 1, bits};
  EXPECT_EQ(PM_Generator_DrawScaledMask(env.handle(), &empty), 0);
  PM_Mask zero{0, 0, 0, 8, 1, bits};
  EXPECT_EQ(PM_Generator_DrawMask(env.handle(), &zero), 0);
  EXPECT_EQ(PM_Generator_DrawMask(env.handle(), nullptr), 1);
  for (auto op : {PM_Generator_FillSpanInt}) EXPECT_EQ(op(env.handle(), nullptr), 1);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader));
  EXPECT_EQ(reader.objectCount(), 0);
}

TEST(DLPrimitives, AlphaMasksAreRefused) {
  GeneratorEnv env(100, 40);
  TraceCapture trace;
  PM_AlphaMaskRecord record{};
  PM_ImageSpan span{0, 0, 1};
  EXPECT_EQ(PM_Generator_StartAlphaMask(env.handle(), &record), 1);
  EXPECT_EQ(PM_Generator_DrawAlphaMaskSpans(env.handle(), &span, 1), 1);
  EXPECT_EQ(PM_Generator_BeginAlphaMaskSpans(env.handle()), 1);
  EXPECT_EQ(PM_Generator_AddAlphaMaskSpan(env.handle(), &span), 1);
  EXPECT_EQ(PM_Generator_EndAlphaMaskSpans(env.handle()), 1);
  EXPECT_EQ(trace.countPrefix("ERR:"), 5);
}

TEST(DLPrimitives, ImagesAreStoredLockedAndDrawnFromTheirRecord) {
  GeneratorEnv env(100, 40);
  ASSERT_EQ(env.Attribute(0), 0);
  PM_ImageRecord image{10, 5, 20, 10, 10, 5, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  EXPECT_EQ(image.inFile, 0);
  ASSERT_NE(image.buffer, nullptr);
  std::memset(image.buffer, 0x5A, 150);                           // the caller writes the pixels
  EXPECT_EQ(HB_Services_AllocHigh(env.services(), 16), nullptr);  // locked
  PM_DLRaster* raster = env.dl()->attribute.image;
  ASSERT_NE(raster, nullptr);
  // No spans: the image stays current.
  EXPECT_EQ(PM_Generator_DrawImageSpans(env.handle(), nullptr, 0), 0);
  EXPECT_EQ(env.dl()->attribute.image, raster);
  void* p = HB_Services_AllocHigh(env.services(), 16);  // unlocked
  EXPECT_NE(p, nullptr);
  HB_Services_FreeHigh(env.services(), p);
  const PM_ImageSpan spans[2] = {{5, 10, 29}, {6, 10, 29}};
  ASSERT_EQ(PM_Generator_DrawImageSpans(env.handle(), spans, 2), 0);
  EXPECT_EQ(env.dl()->attribute.image, nullptr);
  // The other way: begin, add, end.
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  std::memset(image.buffer, 0x5A, 150);
  ASSERT_EQ(PM_Generator_BeginImageSpans(env.handle()), 0);
  const PM_ImageSpan more{8, 12, 20};
  ASSERT_EQ(PM_Generator_AddImageSpan(env.handle(), &more), 0);
  ASSERT_EQ(PM_Generator_AddImageSpan(env.handle(), nullptr), 0);
  ASSERT_EQ(PM_Generator_EndImageSpans(env.handle()), 0);
  EXPECT_EQ(env.dl()->attribute.image, nullptr);
  // Solid drawing after the image uses the colour again.
  PM_SpanInt after{9, 0, 3};
  ASSERT_EQ(PM_Generator_FillSpanInt(env.handle(), &after), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  ASSERT_EQ(reader.spans().size(), 4u);
  for (int i = 0; i < 3; ++i) {
    const PM_DLObject* o = reader.spans()[i].object;
    EXPECT_TRUE(o->flags & PM_DLOBJ_RASTER);
    const auto* record = static_cast<const PM_DLRaster*>(PM_DL_Pointer(env.dl()->base, o->value));
    EXPECT_EQ(record->recordKind, PM_DLRASTER_IMAGE);
    EXPECT_EQ(record->data[0], 0x5A);
  }
  EXPECT_FALSE(reader.spans()[3].object->flags & PM_DLOBJ_RASTER);
}

TEST(DLPrimitives, ImageRefusedByTheStoreFallsBackOnceAndIsStoredAgain) {
  struct Double {
    int calls = 0;
    static int32_t run(PM_DLGenerator* g, void* argument) {
      static_cast<Double*>(argument)->calls++;
      PM_DLGenerator_ClearList(g);
      return PM_DLRasterManager_ResetPage(g->store);
    }
  };
  GeneratorEnv env(100, 40);
  TraceCapture trace;
  Double fallback;
  PM_DLGenerator_SetFallbackHandler(env.dl(), &Double::run, &fallback);
  ASSERT_EQ(env.Attribute(0), 0);
  // The first image takes the whole budget of band 0; the second is refused
  // there until the fallback empties the store.
  // 400 source pixels x 16 rows x 4 bytes exceed the band budget of 100 x 192 bytes.
  PM_ImageRecord big{0, 0, 400, 20, 400, 20, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &big), 0);
  ASSERT_EQ(PM_Generator_BeginImageSpans(env.handle()), 0);
  ASSERT_EQ(PM_Generator_EndImageSpans(env.handle()), 0);
  PM_ImageRecord second{0, 0, 10, 10, 10, 10, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &second), 0);
  EXPECT_EQ(fallback.calls, 1);
  EXPECT_EQ(trace.count("PM : DLRaster [Lack of RND Memory (Image)] \n"), 1);
  EXPECT_EQ(trace.count("PM : Exec Fallback from [Lack of Heap Memory (Image)] \n"), 1);
  EXPECT_NE(env.dl()->attribute.image, nullptr);
  ASSERT_EQ(PM_Generator_EndImageSpans(env.handle()), 0);
  // Without a fallback the refused image fails.
  PM_DLGenerator_SetFallbackHandler(env.dl(), nullptr, nullptr);
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &big), 1);
}

// ---------------------------------------------------------------------------
// Differential: random primitives through the generator, read back by the
// test reader, against the brute-force painter.

struct RandomPage {
  static constexpr int W = 160;
  static constexpr int H = 120;
  std::mt19937 random;
  explicit RandomPage(uint32_t seed) : random(seed) {}

  int pick(int lo, int hi) {
    return lo + static_cast<int>(random() % static_cast<uint32_t>(hi - lo + 1));
  }
  double real(double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(random()) / 4294967296.0);
  }

  // Draws one random primitive through the generator and paints it into the
  // model; the attribute (one per primitive) has the colour and code given.
  void drawOne(GeneratorEnv& env, PrimitivePainter& painter, TestBitmap& model, uint32_t colour,
               uint32_t code, std::vector<std::vector<uint8_t>>& keep) {
    PM_Generator* h = env.handle();
    PrimitivePainter::Coverage c;
    int kind = pick(0, 13);
    switch (kind) {
      case 0: {
        PM_Rectangle r{pick(0, H - 1), 0, real(0, W - 1), 0};
        r.y1 = pick(r.y0, std::min(H - 1, r.y0 + 12));
        r.x1 = real(r.x0, W - 1);
        ASSERT_EQ(PM_Generator_FillRectangle(h, &r), 0);
        c = painter.Rectangle(r);
        break;
      }
      case 1: {
        PM_Rectangle r{pick(0, H - 1), 0, real(0, W - 1), 0};
        r.y1 = pick(r.y0, std::min(H - 1, r.y0 + 12));
        r.x1 = real(r.x0, W - 1);
        ASSERT_EQ(PM_Generator_FillRectangleFloor(h, &r), 0);
        c = painter.RectangleFloor(r);
        break;
      }
      case 2: {
        PM_RectangleInt r{pick(0, H - 1), 0, pick(0, W - 1), 0};
        r.y1 = pick(r.y0, std::min(H - 1, r.y0 + 8));
        r.x1 = pick(r.x0, std::min(W - 1, r.x0 + 40));
        ASSERT_EQ(PM_Generator_FillRectangleInt(h, &r), 0);
        c = painter.RectangleInt(r);
        break;
      }
      case 3:
      case 4: {
        int y0 = pick(0, H - 1), y1 = pick(y0, std::min(H - 1, y0 + 30));
        int n = y1 - y0;
        double l0 = real(0, W - 1), l1 = real(0, W - 1), r0 = real(l0, W - 1), r1 = real(l1, W - 1);
        PM_Trapezoid t{y0, y1, l0, r0, n ? (l1 - l0) / n : 0, n ? (r1 - r0) / n : 0};
        ASSERT_EQ(
            kind == 3 ? PM_Generator_FillTrapezoid(h, &t) : PM_Generator_FillTrapezoidFloor(h, &t),
            0);
        c = kind == 3 ? painter.Trapezoid(t) : painter.TrapezoidFloor(t);
        break;
      }
      case 5: {
        PM_Span s{pick(0, H - 1), real(0, W - 1), 0};
        s.x1 = real(s.x0, W - 1);
        ASSERT_EQ(PM_Generator_FillSpan(h, &s), 0);
        c = painter.Span(s);
        break;
      }
      case 6: {
        PM_Span s{pick(0, H - 1), real(0, W - 1), 0};
        s.x1 = real(s.x0, W - 1);
        ASSERT_EQ(PM_Generator_FillSpanFloor(h, &s), 0);
        c = painter.SpanFloor(s);
        break;
      }
      case 7: {
        PM_Column col{pick(0, W - 1), real(0, H - 1), 0};
        col.y1 = real(col.y0, std::min<double>(H - 1, col.y0 + 15));
        bool roundHalf = pick(0, 1) == 1;
        ASSERT_EQ(
            roundHalf ? PM_Generator_FillColumn(h, &col) : PM_Generator_FillColumnFloor(h, &col),
            0);
        c = roundHalf ? painter.Column(col) : painter.ColumnFloor(col);
        break;
      }
      case 8: {
        PM_ColumnInt col{static_cast<int16_t>(pick(0, W - 1)), static_cast<int16_t>(pick(0, H - 1)),
                         0};
        col.y1 = static_cast<int16_t>(pick(col.y0, std::min(H - 1, col.y0 + 10)));
        ASSERT_EQ(PM_Generator_FillColumnInt(h, &col), 0);
        c = painter.ColumnInt(col);
        break;
      }
      case 9: {
        PM_ThinLine l{real(0, W - 1), real(0, H - 1), real(0, W - 1), 0};
        l.y1 = real(l.y0, std::min<double>(H - 1, l.y0 + pick(0, 1) * 40 + 1.5));
        if (pick(0, 3) == 0) l.x1 = l.x0;              // vertical
        if (pick(0, 3) == 0) l.y1 = std::floor(l.y1);  // ends on a whole line
        if (l.y1 < l.y0) l.y1 = l.y0;
        ASSERT_EQ(PM_Generator_DrawThinLine(h, &l), 0);
        c = painter.ThinLine(l);
        break;
      }
      case 10: {
        int w = pick(1, 30), hh = pick(1, 10);
        std::vector<uint8_t> data(static_cast<size_t>((w + 7) / 8 * hh));
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        keep.push_back(data);
        PM_Mask m{pick(0, W - w),    pick(0, H - hh), hh, w, static_cast<uint8_t>(pick(0, 1)),
                  keep.back().data()};
        ASSERT_EQ(PM_Generator_DrawMask(h, &m), 0);
        c = painter.Mask(m);
        break;
      }
      case 11: {
        int sw = pick(1, 9), sh = pick(1, 6), dw = sw + pick(0, 20), dh = sh + pick(0, 12);
        std::vector<uint8_t> data(static_cast<size_t>((sw + 7) / 8 * sh));
        for (uint8_t& b : data) b = static_cast<uint8_t>(random());
        keep.push_back(data);
        PM_ScaledMask m{pick(0, W - dw), pick(0, H - dh), sh, sw, dh, dw, 1, keep.back().data()};
        ASSERT_EQ(PM_Generator_DrawScaledMask(h, &m), 0);
        c = painter.ScaledMask(m);
        break;
      }
      case 12: {
        // Spans of one attribute in random line order (the pending table).
        c = painter.SpanInt(PM_SpanInt{0, 1, 0});
        int count = pick(2, 12);
        for (int i = 0; i < count; ++i) {
          PM_SpanInt s{static_cast<int16_t>(pick(0, H - 1)), static_cast<int16_t>(pick(0, W - 1)),
                       0};
          s.x1 = static_cast<int16_t>(pick(s.x0, std::min(W - 1, s.x0 + 25)));
          ASSERT_EQ(PM_Generator_FillSpanInt(h, &s), 0);
          PrimitivePainter::Coverage one = painter.SpanInt(s);
          for (size_t k = 0; k < c.counts.size(); ++k) c.counts[k] += one.counts[k];
        }
        break;
      }
      case 13: {
        int lines = pick(1, 6);
        std::vector<uint8_t> bytes(static_cast<size_t>(lines * 2 + 3 * 4 * lines));
        keep.push_back(bytes);
        auto* counts = reinterpret_cast<uint16_t*>(keep.back().data());
        auto* runs = reinterpret_cast<int16_t*>(keep.back().data() + lines * 2);
        int total = 0;
        for (int j = 0; j < lines; ++j) {
          counts[j] = static_cast<uint16_t>(pick(0, 3));
          int x = 0;
          for (int i = 0; i < counts[j]; ++i) {
            runs[2 * total] = static_cast<int16_t>(x + pick(0, 5));
            runs[2 * total + 1] = static_cast<int16_t>(runs[2 * total] + pick(0, 6));
            x = runs[2 * total + 1] + 2;
            ++total;
          }
        }
        PM_RunList r{pick(0, W - 40),
                     pick(0, H - lines),
                     lines,
                     40,
                     1,
                     static_cast<uint16_t>(lines),
                     static_cast<uint16_t>(std::max(total, 1)),
                     counts,
                     runs};
        ASSERT_EQ(PM_Generator_DrawRunList(h, &r), 0);
        c = painter.RunList(r);
        break;
      }
    }
    PrimitivePainter::Paint(&model, c, colour, code);
  }
};

void runDifferential(uint32_t code, uint32_t seed, int primitives, size_t memory) {
  const uint32_t colours[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x123456};
  GeneratorEnv env(RandomPage::W, RandomPage::H, memory);
  ASSERT_TRUE(env.started());
  RandomPage page(seed);
  PrimitivePainter painter(RandomPage::W, RandomPage::H);
  painter.SetRop(code != ROP_COPY);
  TestBitmap model(RandomPage::W, RandomPage::H, 0xFFFFFF);
  std::vector<std::vector<uint8_t>> keep;
  keep.reserve(static_cast<size_t>(primitives));
  for (int i = 0; i < primitives; ++i) {
    uint32_t colour = colours[page.random() % 5];
    ASSERT_EQ(env.Attribute(colour, code), 0);
    page.drawOne(env, painter, model, colour, code, keep);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  }
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  EXPECT_EQ(reader.Paint(0xFFFFFF).Differences(model), "");
}

TEST(DLPrimitivesDifferential, CopyNewestOnTop) { runDifferential(ROP_COPY, 2024, 3000, 8u << 20); }

TEST(DLPrimitivesDifferential, XorKeepsEveryMultiplicity) {
  runDifferential(ROP_XOR, 77, 3000, 8u << 20);
}

TEST(DLPrimitivesDifferential, OtherSeeds) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    runDifferential(ROP_COPY, seed, 800, 8u << 20);
    runDifferential(ROP_XOR, seed + 100, 800, 8u << 20);
  }
}

}  // namespace
