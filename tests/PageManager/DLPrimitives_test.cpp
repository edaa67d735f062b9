// The primitives: rounding families, object thresholds, thin lines, masks,
// run lists and images; and a differential test of thousands of random
// primitives against the brute-force painter.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "PageManager/src/PM_DLRasterManager.h"
#include "support/DLSamplePages.h"
#include "support/PrimitivePainter.h"
#include "tests/PageManager/DLTestEnv.h"

namespace {

// One wanted span: the line y and the first and last painted pixel x0 and x1, both inclusive, as
// the mask test below builds them from a bit walk.
struct Expect {
  int y, x0, x1;
};

// Compares the reader's spans with want entry by entry in order, so a span that is right but comes
// out in another order still fails. The size is asserted first, so the loop never indexes past
// either vector, and each message carries the index of the mismatched entry.
void expectSpans(const DLTestReader& reader, const std::vector<Expect>& want) {
  ASSERT_EQ(reader.spans().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(reader.spans()[i].y, want[i].y) << i;
    EXPECT_EQ(reader.spans()[i].x0, want[i].x0) << i;
    EXPECT_EQ(reader.spans()[i].x1, want[i].x1) << i;
  }
}

// Runs once with ten lines and once with four. The fields read as first line, last line, left edge
// and right edge. The edges 10.5 and 20.5 must cover pixels 11 through 20 on every line, giving a
// single run object in both cases.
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
  // The edges 10.4 and 10.3 leave the right edge before the left, so the call succeeds with
  // nothing drawn. The null rectangle just after is refused with 1 and adds nothing either.
  PM_Rectangle r{0, 9, 10.4, 10.3};
  EXPECT_EQ(PM_Generator_FillRectangle(env.handle(), &r), 0);
  EXPECT_EQ(PM_Generator_FillRectangle(env.handle(), nullptr), 1);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader));
  EXPECT_EQ(reader.objectCount(), 0);
}

TEST(DLPrimitives, FiveLineTrapezoidIsOneObjectUnlessTheOperationIsNotCopy) {
  // With copy, the five lines become one floor-trapezoid object; with XOR no such object is made.
  // Both must still produce the same spans.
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

// The same sample page serves the renderer's tests.
TEST(DLPrimitives, CrossedTrapezoidsPaintOnlyWhereLeftIsNotRight) {
  // The sample page draws the same trapezoids into the generator and into the model bitmap. The
  // list read back must hold one floor trapezoid, one plain trapezoid and these spans, and must
  // paint over black to exactly the model; an empty difference string means no pixel differs.
  GeneratorEnv env(DL_SAMPLE_WIDTH, DL_SAMPLE_HEIGHT);
  TestBitmap model(DL_SAMPLE_WIDTH, DL_SAMPLE_HEIGHT, 0);
  DLSamplePages_DrawCrossedTrapezoids(env.handle(), &model);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  EXPECT_EQ(reader.objectsByKind().at(PM_DLOBJ_TRAPEZOID_FLOOR), 1);
  EXPECT_EQ(reader.objectsByKind().at(PM_DLOBJ_TRAPEZOID), 1);
  expectSpans(reader, {{0, 10, 14}, {1, 12, 12}, {10, 20, 29}, {11, 22, 27}, {12, 24, 25}});
  EXPECT_EQ(reader.Paint(0).Differences(model), "");
}

TEST(DLPrimitives, FixedPointOutOfRangeIsRefusedNotWrapped) {
  GeneratorEnv env(100, 20);
  TraceCapture trace;
  ASSERT_EQ(env.Attribute(0x102030), 0);
  // A left edge at 40000 and a slope of 300000000 are both refused with 1, as is an edge added
  // directly at 30000. The three refusals together must leave three error traces from the
  // generator source and no object, rather than a coordinate that wrapped to a small value.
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
  // One table row per line: the name shown by SCOPED_TRACE, the end points, the operation code and
  // how many edge objects the list read back must hold. The same three-line middle gives no edge
  // with copy but one with XOR.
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
    // count is checked before at, so a list with no edge object reads as 0 instead of throwing.
    EXPECT_EQ(
        reader.objectsByKind().count(PM_DLOBJ_EDGE) ? reader.objectsByKind().at(PM_DLOBJ_EDGE) : 0,
        c.edges);
    // The brute-force painter computes the coverage on its own, told only whether the code is
    // something other than copy. It then paints the expected bitmap with the same colour and code
    // for the comparison.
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

// Mask rows of whole 0x00 and 0xFF bytes, runs starting and ending inside
// bytes and at byte edges, and runs open at the row's end (inside a byte and
// at a byte edge), in either polarity: the spans are those a walk of the row
// bit by bit finds.
TEST(DLPrimitives, MaskRowsGiveTheSpansOfTheirBits) {
  // One mask row: its width in pixels and its bytes, most significant bit first.
  struct Row {
    int32_t width;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {40, {0x00, 0x00, 0xFF, 0xFF, 0x00}}, {40, {0x01, 0xFF, 0x80, 0x00, 0x7F}},
      {33, {0xFF, 0xFF, 0xFF, 0xFF, 0x80}}, {33, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {12, {0x3C, 0xF0}},                   {12, {0x00, 0x1F}},
      {7, {0xFF}},                          {1, {0x80}},
      {24, {0x0F, 0xF0, 0x0F}},             {16, {0xAA, 0x55}},
      {64, {0, 0, 0, 0, 0, 0, 0, 0x01}},    {64, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {10, {0x01, 0xF0}},                   {10, {0xFE, 0x0F}},  // bits past the width
  };
  // Both polarities draw every row; the expected spans are computed here from the same bytes
  // instead of being written out.
  for (uint8_t polarity : {1, 0}) {
    GeneratorEnv env(100, 40);
    ASSERT_EQ(env.Attribute(0xABCDEF), 0);
    std::vector<Expect> want;
    int32_t line = 0;
    for (const Row& r : rows) {
      PM_Mask mask{5, line, 1, r.width, polarity, r.bytes.data()};
      ASSERT_EQ(PM_Generator_DrawMask(env.handle(), &mask), 0);
      int32_t start = -1;
      // The loop runs one step past the width with painting forced false, so a run reaching the
      // last pixel is closed there. For width 12 and bytes 0x3C 0xF0 in polarity 1, bits 2-5 and
      // 8-11 give spans 7-10 and 13-16. For width 10 and bytes 0x01 0xF0, bits 7-9 give 12-14, and
      // the set bits 10 and 11 past the width are ignored.
      for (int32_t i = 0; i <= r.width; ++i) {
        const bool painting =
            i < r.width && ((r.bytes[i / 8] >> (7 - i % 8)) & 1) == (polarity == 1);
        if (painting && start < 0) start = i;
        if (!painting && start >= 0) {
          want.push_back({line, 5 + start, 5 + i - 1});
          start = -1;
        }
      }
      line += 2;
    }
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    DLTestReader reader;
    ASSERT_TRUE(env.Read(&reader)) << reader.error();
    expectSpans(reader, want);
  }
}

// Refusals return 1 and empty requests return 0; the final object count of zero shows that neither
// kind adds anything.
TEST(DLPrimitives, MaskAndRunListRefusalsAndEmptyRecords) {
  GeneratorEnv env(100, 40);
  ASSERT_EQ(env.Attribute(0xABCDEF), 0);
  const uint8_t bits[2] = {0xFF, 0xFF};
  const uint16_t counts[1] = {1};
  const int16_t runs[2] = {0, 1};
  // Format 2 in the fifth field is refused. The same record with format 1 and zero lines is
  // accepted and draws nothing.
  PM_RunList format2{0, 0, 1, 1, 2, 1, 1, counts, runs};
  EXPECT_EQ(PM_Generator_DrawRunList(env.handle(), &format2), 1);
  PM_RunList noLines{0, 0, 1, 1, 1, 0, 1, counts, runs};
  EXPECT_EQ(PM_Generator_DrawRunList(env.handle(), &noLines), 0);
  // Counts that ask for more runs than given are refused before anything is read.
  const uint16_t tooMany[1] = {3};
  PM_RunList overrun{0, 0, 1, 1, 1, 1, 1, tooMany, runs};
  EXPECT_EQ(PM_Generator_DrawRunList(env.handle(), &overrun), 1);
  // A scaled mask drawn 1 wide from a source 2 wide is refused, as is one without data. A source
  // width of zero is accepted as empty, and so is a plain mask of zero rows.
  PM_ScaledMask shrinking{0, 0, 2, 2, 1, 2, 1, bits};
  EXPECT_EQ(PM_Generator_DrawScaledMask(env.handle(), &shrinking), 1);
  PM_ScaledMask noData{0, 0, 1, 1, 2, 2, 1, nullptr};
  EXPECT_EQ(PM_Generator_DrawScaledMask(env.handle(), &noData), 1);
  PM_ScaledMask empty{0, 0, 0, 1, 2, 2, 1, bits};
  EXPECT_EQ(PM_Generator_DrawScaledMask(env.handle(), &empty), 0);
  PM_Mask zero{0, 0, 0, 8, 1, bits};
  EXPECT_EQ(PM_Generator_DrawMask(env.handle(), &zero), 0);
  EXPECT_EQ(PM_Generator_DrawMask(env.handle(), nullptr), 1);
  // Each operation in this list must refuse a null record with 1.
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
  // The five alpha-mask calls are each refused with 1, even with no attribute set, and together
  // they must leave five traces starting with ERR:.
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
  // Placed at (10, 5) and drawn 20 x 10 from a 10 x 5 RGB24 source. The 150 bytes written below
  // are 10 x 5 pixels of 3 bytes, far under the 0x4000 bytes that send an image to the page file.
  PM_ImageRecord image{10, 5, 20, 10, 10, 5, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  EXPECT_EQ(image.inFile, 0);
  ASSERT_NE(image.buffer, nullptr);
  std::memset(image.buffer, 0x5A, 150);                           // the caller writes the pixels
  // While the image is current, the store's high memory is locked, so even a 16-byte allocation
  // must fail. The zero-span draw below releases it yet keeps the image current.
  EXPECT_EQ(HB_Services_AllocHigh(env.services(), 16), nullptr);  // locked
  PM_DLRaster* raster = env.dl()->attribute.image;
  ASSERT_NE(raster, nullptr);
  // No spans: the image stays current.
  EXPECT_EQ(PM_Generator_DrawImageSpans(env.handle(), nullptr, 0), 0);
  EXPECT_EQ(env.dl()->attribute.image, raster);
  void* p = HB_Services_AllocHigh(env.services(), 16);  // unlocked
  EXPECT_NE(p, nullptr);
  HB_Services_FreeHigh(env.services(), p);
  // Drawing real spans ends the image: the attribute must no longer point at it.
  const PM_ImageSpan spans[2] = {{5, 10, 29}, {6, 10, 29}};
  ASSERT_EQ(PM_Generator_DrawImageSpans(env.handle(), spans, 2), 0);
  EXPECT_EQ(env.dl()->attribute.image, nullptr);
  // The other way: begin, add, end.
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  std::memset(image.buffer, 0x5A, 150);
  ASSERT_EQ(PM_Generator_BeginImageSpans(env.handle()), 0);
  const PM_ImageSpan more{8, 12, 20};
  ASSERT_EQ(PM_Generator_AddImageSpan(env.handle(), &more), 0);
  // A null span is accepted and adds nothing, so this path yields a single image span.
  ASSERT_EQ(PM_Generator_AddImageSpan(env.handle(), nullptr), 0);
  ASSERT_EQ(PM_Generator_EndImageSpans(env.handle()), 0);
  EXPECT_EQ(env.dl()->attribute.image, nullptr);
  // Solid drawing after the image uses the colour again.
  PM_SpanInt after{9, 0, 3};
  ASSERT_EQ(PM_Generator_FillSpanInt(env.handle(), &after), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  // Four spans are expected: the two drawn, the one added and the solid one. The first three must
  // point at the stored image record, found from the object's value as an offset from the list
  // base; its first pixel byte is the 0x5A written by the caller.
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
    // Counts its calls, empties the display list, resets the store's page and returns the reset's
    // result as its own.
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
  // The big image fills band 0; its begin and end draw no spans.
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &big), 0);
  ASSERT_EQ(PM_Generator_BeginImageSpans(env.handle()), 0);
  ASSERT_EQ(PM_Generator_EndImageSpans(env.handle()), 0);
  PM_ImageRecord second{0, 0, 10, 10, 10, 10, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  // The second image, also in band 0, is refused by the store. The generator must run the fallback
  // exactly once, log both messages and then store the image, which becomes current.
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

void runDifferential(uint32_t code, uint32_t seed, int primitives, size_t memory) {
  // Builds the page with the given memory budget and a white model, then lets the sample page draw
  // the same random primitives into both. The fatal-failure check returns early because an ASSERT
  // inside the helper only leaves the helper. The list is then read back and painted over white,
  // and it must match the model pixel for pixel.
  GeneratorEnv env(DL_SAMPLE_WIDTH, DL_SAMPLE_HEIGHT, memory);
  ASSERT_TRUE(env.started());
  TestBitmap model(DL_SAMPLE_WIDTH, DL_SAMPLE_HEIGHT, 0xFFFFFF);
  DLSamplePages_DrawRandom(env.handle(), seed, primitives, code, &model);
  if (testing::Test::HasFatalFailure()) return;
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  EXPECT_EQ(reader.Paint(0xFFFFFF).Differences(model), "");
}

// 8u << 20 is 8 MiB; 3000 copy primitives, where the newest must show on top wherever primitives
// overlap.
TEST(DLPrimitivesDifferential, CopyNewestOnTop) { runDifferential(ROP_COPY, 2024, 3000, 8u << 20); }

TEST(DLPrimitivesDifferential, XorKeepsEveryMultiplicity) {
  // With XOR a pixel's final value depends on every primitive covering it, so a span lost or
  // doubled by the generator shows as a difference.
  runDifferential(ROP_XOR, 77, 3000, 8u << 20);
}

TEST(DLPrimitivesDifferential, OtherSeeds) {
  // Three more seeds with 800 primitives in each mode; the XOR seeds are offset by 100, so the two
  // modes draw different pages.
  for (uint32_t seed : {1u, 2u, 3u}) {
    runDifferential(ROP_COPY, seed, 800, 8u << 20);
    runDifferential(ROP_XOR, seed + 100, 800, 8u << 20);
  }
}

}  // namespace
