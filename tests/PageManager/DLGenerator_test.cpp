// The display-list generator: page and attribute life cycle, drawing-order
// numbers, block placement, the span writer's codes, the pending table, run
// merging, the lock window and the fallback seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "PageManager/src/PM_BlockPool.h"
#include "PageManager/src/PM_DLRasterManager.h"
#include "tests/PageManager/DLTestEnv.h"

namespace {

// Collects the objects of line y in list order. It starts at the line table's head reference and
// follows each object's next reference until PM_DLREF_NONE.
std::vector<PM_DLObject*> objectsOn(const PM_PageDescriptor* page, int32_t y) {
  std::vector<PM_DLObject*> list;
  for (PM_DLRef r = page->lineTable->heads[y]; r != PM_DLREF_NONE;) {
    PM_DLObject* o = PM_PageDescriptor_Object(page, r);
    list.push_back(o);
    r = o->next;
  }
  return list;
}

// The span codes of a span-list object are the payload bytes from offset 4 up to the end offset in
// a. A list holding only its first span therefore has a = 4 and no codes.
std::vector<uint8_t> codesOf(const PM_DLObject* o) {
  const uint8_t* p = PM_DLObject_Payload(o);
  return std::vector<uint8_t>(p + 4, p + o->a);
}

// Returns a copy of the run payload, which holds the run's x0 and x1.
PM_DLRunPayload runOf(const PM_DLObject* o) {
  return *reinterpret_cast<const PM_DLRunPayload*>(PM_DLObject_Payload(o));
}

// A fallback stand-in: counts its calls and empties the list as the real one
// does after its render (without rendering), or fails.
struct FallbackDouble {
  // The number of times the generator invoked this handler.
  int calls = 0;
  // When set, run returns 1 without touching the list, so the caller sees a failed fallback.
  bool fail = false;
  // On success, the return value is that of PM_DLRasterManager_ResetPage after the list is
  // cleared.
  static int32_t run(PM_DLGenerator* g, void* argument) {
    auto* self = static_cast<FallbackDouble*>(argument);
    self->calls++;
    if (self->fail) return 1;
    PM_DLGenerator_ClearList(g);
    return PM_DLRasterManager_ResetPage(g->store);
  }
};

TEST(DLGenerator, EqualSpansBecomeOneRunThenANewSpanList) {
  GeneratorEnv env(100, 50);
  ASSERT_TRUE(env.started());
  ASSERT_EQ(env.Attribute(0x112233), 0);
  PM_DLGenerator* g = env.dl();
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 10, 5, 9), 0);
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 11, 5, 9), 0);
  // openOffset locates the object the span writer is still extending within g->payload.
  PM_DLObject* first = reinterpret_cast<PM_DLObject*>(g->payload + g->span.openOffset);
  EXPECT_EQ(PM_DLObject_Kind(first), PM_DLOBJ_RUN);
  EXPECT_EQ(first->b, 2);
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 12, 5, 9), 0);
  EXPECT_EQ(first->b, 3);
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 13, 6, 9), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  PM_PageDescriptor* page = env.Finish();
  ASSERT_NE(page, nullptr);
  auto line10 = objectsOn(page, 10);
  ASSERT_EQ(line10.size(), 1u);
  EXPECT_EQ(PM_DLObject_Kind(line10[0]), PM_DLOBJ_RUN);
  // A finished run has a of 0.
  EXPECT_EQ(line10[0]->a, 0);
  EXPECT_EQ(line10[0]->b, 3);
  EXPECT_EQ(runOf(line10[0]).x0, 5);
  EXPECT_EQ(runOf(line10[0]).x1, 9);
  // The first attribute of the page gives its objects order number 1.
  EXPECT_EQ(PM_DLObject_Order(line10[0]), 1u);
  auto line13 = objectsOn(page, 13);
  ASSERT_EQ(line13.size(), 1u);
  EXPECT_EQ(PM_DLObject_Kind(line13[0]), PM_DLOBJ_SPANS);
  EXPECT_EQ(line13[0]->a, 4);
}

TEST(DLGenerator, SpanCodesRepeatsAndSkipsAreWrittenAsTheFormatSays) {
  GeneratorEnv env(400, 300);
  ASSERT_EQ(env.Attribute(0xFF0000), 0);
  PM_DLGenerator* g = env.dl();
  // Ten spans one line down and one pixel right, width 5: 0x5D, 0x00, 10.
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 0, 10, 14), 0);
  PM_DLObject* o = reinterpret_cast<PM_DLObject*>(g->payload + g->span.openOffset);
  std::vector<std::vector<uint8_t>> after;
  for (int k = 1; k <= 10; ++k) {
    ASSERT_EQ(PM_DLGenerator_AddSpan(g, k, 10 + k, 14 + k), 0);
    after.push_back(codesOf(o));
  }
  EXPECT_EQ(after[0], (std::vector<uint8_t>{0x5D}));
  EXPECT_EQ(after[1], (std::vector<uint8_t>{0x5D, 2}));
  EXPECT_EQ(after[6], (std::vector<uint8_t>{0x5D, 7}));
  EXPECT_EQ(after[7], (std::vector<uint8_t>{0x5D, 0x00, 8}));
  EXPECT_EQ(after[9], (std::vector<uint8_t>{0x5D, 0x00, 10}));
  // 4 header bytes plus the three code bytes 0x5D, 0x00, 10.
  EXPECT_EQ(o->a, 7);
  // Five lines below, dx 10, width 20: 0x80, 4, 0x94, 0xCA.
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 15, 30, 49), 0);
  EXPECT_EQ(codesOf(o), (std::vector<uint8_t>{0x5D, 0x00, 10, 0x80, 4, 0x94, 0xCA}));
  // A long code, then the same step, dx and width again: a repeat count.
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 16, 130, 429 - 200), 0);
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 17, 230, 329), 0);
  std::vector<uint8_t> codes = codesOf(o);
  ASSERT_EQ(codes.size(), 7u + 4u + 1u);
  EXPECT_EQ(std::vector<uint8_t>(codes.begin() + 7, codes.end()),
            (std::vector<uint8_t>{0xC0, 100, 0x80 | 0x40, 100, 2}));
  // Rendering paints one span per line.
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  // Decoding must give back every delivered span, one per line, in delivery order.
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  std::vector<DLReadSpan> want = {{0, 10, 14, o}};
  for (int k = 1; k <= 10; ++k) want.push_back({k, 10 + k, 14 + k, o});
  want.push_back({15, 30, 49, o});
  want.push_back({16, 130, 229, o});
  want.push_back({17, 230, 329, o});
  ASSERT_EQ(reader.spans().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(reader.spans()[i].y, want[i].y) << i;
    EXPECT_EQ(reader.spans()[i].x0, want[i].x0) << i;
    EXPECT_EQ(reader.spans()[i].x1, want[i].x1) << i;
  }
}

TEST(DLGenerator, RepeatCountSaturatesAtTwoHundredFiftyFiveUses) {
  GeneratorEnv env(20, 400);
  ASSERT_EQ(env.Attribute(0x00FF00), 0);
  PM_DLGenerator* g = env.dl();
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 0, 0, 0), 0);
  PM_DLObject* o = reinterpret_cast<PM_DLObject*>(g->payload + g->span.openOffset);
  // Alternate two widths so that no run forms; the code (g 1, dx 0, w 1) is then used 300 times.
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 1, 0, 1), 0);
  for (int y = 2; y <= 301; ++y) ASSERT_EQ(PM_DLGenerator_AddSpan(g, y, 0, 0), 0);
  std::vector<uint8_t> codes = codesOf(o);
  // dx 0, w 2 then 255 uses of (g 1, dx 0, w 1) and the remaining 45 coded afresh.
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x2C, 0x1C, 0x00, 0xFF, 0x1C, 0x00, 45}));
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  ASSERT_EQ(reader.spans().size(), 302u);
  for (const DLReadSpan& s : reader.spans()) EXPECT_EQ(s.x1, s.y == 1 ? 1 : 0) << s.y;
}

TEST(DLGenerator, LongSkipLeavesLinesEmptyAndConsumesItsCount) {
  GeneratorEnv env(100, 300);
  ASSERT_EQ(env.Attribute(0x0000FF), 0);
  PM_DLGenerator* g = env.dl();
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 0, 10, 20), 0);
  PM_DLObject* o = reinterpret_cast<PM_DLObject*>(g->payload + g->span.openOffset);
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 200, 12, 20), 0);
  std::vector<uint8_t> codes = codesOf(o);
  // Skip pair, then the medium code of (g 1, dx 2, w 9).
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x80, 199, 0x89, 0x80 | 66}));
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  ASSERT_EQ(reader.spans().size(), 2u);
  EXPECT_EQ(reader.spans()[1].y, 200);
  EXPECT_EQ(reader.spans()[1].x0, 12);
  // Payload byte 5 is the skip count. Reading the list counts it down in place, so after rendering
  // it must be 0.
  EXPECT_EQ(PM_DLObject_Payload(o)[5], 0);  // the count byte ends at 0
}

TEST(DLGenerator, SpansNoCodeHoldsStartANewObject) {
  struct Case {
    int line, x0, x1;
  };
  // After a span on line 0 at x 100..109: a width of 16384, a dx beyond
  // 16383, a step of 256 lines.
  const Case cases[] = {{1, 100, 100 + 16383}, {1, 16484, 16490}, {256, 100, 109}};
  for (const Case& c : cases) {
    GeneratorEnv env(20000, 300);
    ASSERT_EQ(env.Attribute(0x777777), 0);
    ASSERT_EQ(PM_DLGenerator_AddSpan(env.dl(), 0, 100, 109), 0);
    ASSERT_EQ(PM_DLGenerator_AddSpan(env.dl(), c.line, c.x0, c.x1), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    PM_PageDescriptor* page = env.Finish();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(objectsOn(page, 0).size(), 1u);
    EXPECT_EQ(objectsOn(page, 0)[0]->a, 4);
    ASSERT_EQ(objectsOn(page, c.line).size(), 1u);
    EXPECT_EQ(PM_DLObject_Kind(objectsOn(page, c.line)[0]), PM_DLOBJ_SPANS);
  }
}

// Spans of a random figure, one attribute, delivered in three orders.
TEST(DLGenerator, PendingTableDecodesLikeTopDownDelivery) {
  // The fixed seed keeps the figure the same on every run: 0 to 3 spans per line, with x0 below
  // 180 and widths up to 20.
  std::mt19937 random(6);
  struct S {
    int y, x0, x1;
  };
  std::vector<S> spans;
  for (int y = 0; y < 120; ++y) {
    int n = static_cast<int>(random() % 4);
    for (int i = 0; i < n; ++i) {
      int x0 = static_cast<int>(random() % 180);
      spans.push_back({y, x0, x0 + static_cast<int>(random() % 20)});
    }
  }
  // Under XOR, overlapping spans that are painted twice cancel. Any merging or reordering that
  // changed which pixels are covered would therefore show up as a difference.
  for (uint32_t code : {ROP_COPY, ROP_XOR}) {
    // Builds a fresh page, delivers the spans in the given order under one attribute, and paints
    // the decoded list over black.
    auto render = [&](std::vector<S> order) {
      GeneratorEnv env(200, 120);
      EXPECT_EQ(env.Attribute(0x336699, code), 0);
      for (const S& s : order) EXPECT_EQ(PM_DLGenerator_AddSpan(env.dl(), s.y, s.x0, s.x1), 0);
      EXPECT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
      DLTestReader reader;
      EXPECT_TRUE(env.Read(&reader)) << reader.error();
      return reader.Paint(0x000000);
    };
    TestBitmap topDown = render(spans);
    std::vector<S> bottomUp(spans.rbegin(), spans.rend());
    std::vector<S> mixed = spans;
    std::shuffle(mixed.begin(), mixed.end(), random);
    // Bottom-up and shuffled delivery send spans above the open object through the pending table.
    // They must paint exactly as top-down delivery does.
    EXPECT_EQ(render(bottomUp).Differences(topDown), "");
    EXPECT_EQ(render(mixed).Differences(topDown), "");
    // The plain model: every span painted with the code.
    TestBitmap model(200, 120, 0);
    // The model paints each span in list order with TestRop, independently of the generator.
    for (const S& s : spans)
      for (int x = s.x0; x <= s.x1 && x < 200; ++x)
        model.at(x, s.y) = TestRop(code, 0x336699, model.at(x, s.y));
    EXPECT_EQ(topDown.Differences(model), "");
  }
}

TEST(DLGenerator, PendingSpansOfOneLineMergeOnlyUnderCopy) {
  for (uint32_t code : {ROP_COPY, ROP_XOR}) {
    GeneratorEnv env(100, 20);
    ASSERT_EQ(env.Attribute(0x123456, code), 0);
    PM_DLGenerator* g = env.dl();
    ASSERT_EQ(PM_DLGenerator_AddSpan(g, 10, 0, 5), 0);
    ASSERT_EQ(PM_DLGenerator_AddSpan(g, 5, 10, 20), 0);  // above: the pending table
    ASSERT_EQ(g->pending.flag, 1);
    ASSERT_EQ(PM_DLGenerator_AddSpan(g, 5, 21, 30), 0);  // touches
    ASSERT_EQ(PM_DLGenerator_AddSpan(g, 5, 15, 25), 0);  // overlaps
    // Under copy, the touching span and the overlapping span fold into one entry covering 10..30.
    // Under XOR they stay three entries, because merging overlaps would change the pixels covered
    // twice.
    EXPECT_EQ(g->pending.used, code == ROP_COPY ? 1 : 3);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    // Ending the attribute flushes the pending table and clears its flag.
    EXPECT_EQ(g->pending.flag, 0);
    DLTestReader reader;
    ASSERT_TRUE(env.Read(&reader)) << reader.error();
    size_t onLine5 = std::count_if(reader.spans().begin(), reader.spans().end(),
                                   [](const DLReadSpan& s) { return s.y == 5; });
    EXPECT_EQ(onLine5, code == ROP_COPY ? 1u : 3u);
  }
}

TEST(DLGenerator, ObjectsAreNeverPlacedAcrossTheEndOfABlock) {
  struct Case {
    int fill;
    int kind;  // 0 span list, 1 run, 2 edge, 3 trapezoid
    bool newBlock;
    int start;
  };
  // Each case gives the fill forced before the write, the object kind, whether a new block is
  // expected, and where the object must start. Without a new block, each object ends exactly at
  // PM_DLBLOCK_PAYLOAD_BYTES. One more byte of fill moves it to offset 4 of a fresh block.
  const Case cases[] = {
      {16336, 0, false, 16340}, {16339, 0, false, 16340}, {16340, 0, true, 4},
      {16339, 1, false, 16340}, {16340, 1, true, 4},      {16335, 2, false, 16336},
      {16336, 2, true, 4},      {16327, 3, false, 16328}, {16328, 3, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fill " << c.fill << " kind " << c.kind);
    GeneratorEnv env(100, 50);
    ASSERT_EQ(env.Attribute(0x010203), 0);
    PM_DLGenerator* g = env.dl();
    // This first run makes sure a current block exists before its fill is overwritten.
    ASSERT_EQ(PM_DLGenerator_AddRun(g, 0, 0, 9, 5), 0);
    PM_DLBlock* block = g->currentBlock;
    // Forcing fill makes the block look almost full without writing thousands of objects.
    g->fill = c.fill;
    int32_t result = 1;
    switch (c.kind) {
      case 0:
        result = PM_DLGenerator_AddSpan(g, 20, 1, 2);
        break;
      case 1:
        result = PM_DLGenerator_AddRun(g, 20, 50, 60, 5);
        break;
      case 2:
        result = PM_DLGenerator_AddEdge(g, 20, 5.0f, 1.0f, 5);
        break;
      case 3:
        result = PM_DLGenerator_AddTrapezoid(g, 20, 5.0f, 9.0f, 0.0f, 0.0f, 5);
        break;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(g->currentBlock != block, c.newBlock);
    PM_DLObject* o = PM_PageDescriptor_Object(g->descriptor, g->lineTable->heads[20]);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(o), g->currentBlock->payload + c.start);
    EXPECT_LE(g->fill, PM_DLBLOCK_PAYLOAD_BYTES);
    if (c.newBlock) {
      // The abandoned block must record the fill it had reached as its used size.
      EXPECT_EQ(block->used, c.fill);
      // Blocks are chained both ways through references from the base.
      EXPECT_EQ(PM_DL_Pointer(g->base, g->currentBlock->previous), block);
      EXPECT_EQ(PM_DL_Pointer(g->base, block->next), g->currentBlock);
    }
    // Span lists and runs both take PM_DLOBJ_RUN_BYTES here, so cases 0 and 1 share their limits.
    const int size = c.kind == 2   ? PM_DLOBJ_EDGE_BYTES
                     : c.kind == 3 ? PM_DLOBJ_TRAPEZOID_BYTES
                                   : PM_DLOBJ_RUN_BYTES;
    EXPECT_EQ(g->fill, c.start + size);
    if (!c.newBlock) {
      EXPECT_EQ(g->fill, PM_DLBLOCK_PAYLOAD_BYTES);  // ends exactly at the limit
    }
  }
}

// Each of the 4000 attributes draws one 10 × 5 run in its own colour. The model paints them in the
// same order, so a later run covers an earlier one. The list must span at least four blocks and
// still paint exactly like the model.
TEST(DLGenerator, ManyObjectsFillBlocksAndStayReadable) {
  GeneratorEnv env(300, 200);
  TestBitmap model(300, 200, 0xFFFFFF);
  for (int i = 0; i < 4000; ++i) {
    uint32_t colour = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    ASSERT_EQ(env.Attribute(colour), 0);
    int y = i % 195, x = (i * 7) % 290;
    ASSERT_EQ(PM_DLGenerator_AddRun(env.dl(), y, x, x + 9, 5), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    for (int yy = y; yy < y + 5; ++yy)
      for (int xx = x; xx <= x + 9; ++xx) model.at(xx, yy) = colour;
  }
  PM_DLGenerator* g = env.dl();
  int blocks = 0;
  for (PM_DLBlock* b = g->firstBlock; b != nullptr;
       b = static_cast<PM_DLBlock*>(PM_DL_Pointer(g->base, b->next)))
    ++blocks;
  EXPECT_GE(blocks, 4);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  EXPECT_EQ(reader.Paint(0xFFFFFF).Differences(model), "");
}

// High allocations work before Finish. From Finish until Release they fail, and no new page can
// start.
TEST(DLGenerator, PoolIsLockedFromFinishToRelease) {
  GeneratorEnv env(100, 50);
  ASSERT_EQ(env.Attribute(0x445566), 0);
  ASSERT_EQ(PM_DLGenerator_AddSpan(env.dl(), 3, 1, 5), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  void* before = HB_Services_AllocHigh(env.services(), 64);
  ASSERT_NE(before, nullptr);
  HB_Services_FreeHigh(env.services(), before);
  PM_PageDescriptor* page = env.Finish();
  ASSERT_NE(page, nullptr);
  // The finished page shares the generator's line table, and the table carries the store's page
  // file.
  EXPECT_EQ(page->lineTable, env.dl()->lineTable);
  EXPECT_EQ(page->lineTable->pageRasterFile, env.dl()->store->pageFile);
  EXPECT_EQ(HB_Services_AllocHigh(env.services(), 64), nullptr);
  // Nothing else may be started on the page then.
  EXPECT_EQ(PM_Generator_StartPage(env.handle(), 100, 50, 0, PIXEL_FORMAT_RGB), 1);
  ASSERT_EQ(PM_Generator_ReleasePage(env.handle()), 0);
  void* after = HB_Services_AllocHigh(env.services(), 64);
  EXPECT_NE(after, nullptr);
  HB_Services_FreeHigh(env.services(), after);
  EXPECT_EQ(PM_Generator_StartPage(env.handle(), 100, 50, 0, PIXEL_FORMAT_RGB), 0);
}

// StartPage refuses a nonzero third argument, format arrays starting with 0 or 5, a null format,
// sizes above the creation size, and a negative width. Drawing calls fail until a page has
// started.
TEST(DLGenerator, PageStartChecksKindFormatAndSize) {
  ServicesEnv services;
  PM_Generator* h = PM_Generator_Create(services.services(), TestRenderer(), nullptr, 200, 100,
                                        PM_GENERATOR_DISPLAY_LIST);
  ASSERT_NE(h, nullptr);
  const int32_t type2[4] = {2, 4, 2, 1}, type0[4] = {0, 1, 0, 0}, type5[4] = {5, 4, 2, 1};
  EXPECT_EQ(PM_Generator_StartPage(h, 200, 100, 1, PIXEL_FORMAT_RGB), 1);
  EXPECT_EQ(PM_Generator_StartPage(h, 200, 100, 0, type0), 1);
  EXPECT_EQ(PM_Generator_StartPage(h, 200, 100, 0, type5), 1);
  EXPECT_EQ(PM_Generator_StartPage(h, 200, 100, 0, nullptr), 1);
  // The line arrays have the creation size: larger pages are refused.
  EXPECT_EQ(PM_Generator_StartPage(h, 200, 101, 0, PIXEL_FORMAT_RGB), 1);
  EXPECT_EQ(PM_Generator_StartPage(h, 201, 100, 0, PIXEL_FORMAT_RGB), 1);
  EXPECT_EQ(PM_Generator_StartPage(h, -1, 100, 0, PIXEL_FORMAT_RGB), 1);
  // Nothing can be drawn without a page.
  EXPECT_EQ(PM_Generator_StartAttribute(h, 0, 0, nullptr, 12), 1);
  EXPECT_EQ(PM_Generator_StartPage(h, 200, 100, 0, type2), 0);
  PM_DLGenerator* g = PM_DLGenerator_Of(h);
  // A format array starting with 2 gives RGB output, and PIXEL_FORMAT_INK gives INK output. A
  // smaller page than the creation size is accepted.
  EXPECT_EQ(g->descriptor->outputKind, PM_OUTPUT_KIND_RGB);
  EXPECT_EQ(PM_Generator_StartPage(h, 150, 80, 0, PIXEL_FORMAT_INK), 0);
  EXPECT_EQ(g->descriptor->outputKind, PM_OUTPUT_KIND_INK);
  EXPECT_EQ(g->descriptor->width, 150);
  EXPECT_EQ(g->descriptor->height, 80);
  // A span below the page is refused instead of written past the line table.
  ASSERT_EQ(PM_Generator_StartAttribute(h, 0, 0, nullptr, 12), 0);
  EXPECT_EQ(PM_DLGenerator_AddSpan(g, 80, 0, 5), 1);
  EXPECT_EQ(PM_DLGenerator_AddRun(g, 78, 0, 5, 3), 1);
  EXPECT_EQ(PM_DLGenerator_AddSpan(g, -1, 0, 5), 1);
  EXPECT_EQ(PM_Generator_Destroy(h), 0);
  // Creation refuses sizes the format cannot address.
  EXPECT_EQ(PM_Generator_Create(services.services(), TestRenderer(), nullptr, 32768, 10, 0),
            nullptr);
  EXPECT_EQ(PM_Generator_Create(services.services(), TestRenderer(), nullptr, 10, 32768, 0),
            nullptr);
  EXPECT_EQ(PM_Generator_Create(services.services(), nullptr, nullptr, 10, 10, 0), nullptr);
  EXPECT_EQ(PM_Generator_Create(nullptr, TestRenderer(), nullptr, 10, 10, 0), nullptr);
}

TEST(DLGenerator, AttributesSetColourWordsFlagsAndOrder) {
  {
    GeneratorEnv env(50, 20);
    TraceCapture trace;
    // Class 1 with code 12 puts the colour's top three bytes and the code into the word. The
    // sequence advances by 0x100, and its upper bits give order 1.
    ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 1, 0x11223344, nullptr, 12), 0);
    EXPECT_EQ(env.dl()->attribute.value, PM_DL_ColourWord(0x11, 0x22, 0x33, 12));
    EXPECT_EQ(env.dl()->sequence, 0x100u);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 2, 0x11223344, nullptr, 6), 0);
    EXPECT_EQ(env.dl()->attribute.value, PM_DL_ColourWord(0x11, 0x22, 0x33, 6));
    EXPECT_EQ(env.dl()->attribute.lineFlags, PM_LINE_ROP);
    EXPECT_EQ(env.dl()->descriptor->ropFlag, 1);
    ASSERT_EQ(PM_DLGenerator_AddRun(env.dl(), 2, 1, 3, 6), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
    PM_PageDescriptor* page = env.Finish();
    ASSERT_NE(page, nullptr);
    for (int y = 0; y < 20; ++y)
      EXPECT_EQ(page->lineTable->lineFlags[y], y >= 2 && y < 8 ? PM_LINE_ROP : 0) << y;
    PM_DLObject* o = objectsOn(page, 2)[0];
    // The object flags carry the order number 2 from bit 8 up, with the kind and the class 2 in
    // the low byte.
    EXPECT_EQ(o->flags, 0x200u | PM_DLOBJ_RUN | 2u);
    // The class shares the flags' low byte with the kind: others are refused.
    EXPECT_EQ(trace.countPrefix("ERR:"), 0);
  }
  {
    // With INK output, code 12 keeps the colour's own fourth byte 0x44 instead of the code. Code 6
    // and class 3 are refused.
    GeneratorEnv env(50, 20, 8u << 20, PIXEL_FORMAT_INK);
    ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0x11223344, nullptr, 12), 0);
    EXPECT_EQ(env.dl()->attribute.value, PM_DL_ColourWord(0x11, 0x22, 0x33, 0x44));
    EXPECT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0x11223344, nullptr, 6), 1);
    EXPECT_EQ(PM_Generator_StartAttribute(env.handle(), 3, 0x11223344, nullptr, 12), 1);
  }
}

// Setting bit 16 of the code marks it as ternary.
TEST(DLGenerator, TernaryCodesUsePatternsOrReduceToBinary) {
  GeneratorEnv env(50, 20);
  uint8_t cells[4] = {0xFF, 0, 0, 0xFF};
  PM_Pattern pattern{0, 0, 2, 2, PM_PATTERN_MASK, 0xAABBCC00, 0, cells, 7};
  // 0xAA does not depend on the pattern: binary 0xA, pattern ignored.
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0x01020300, &pattern, 0x10000 | 0xAA), 0);
  // 0xAA reduces to binary 0xA. The pattern is dropped, so the word holds the colour and the code.
  EXPECT_EQ(env.dl()->attribute.ropForm, 0);
  EXPECT_EQ(env.dl()->attribute.ropCode, 0xA);
  EXPECT_EQ(env.dl()->attribute.pattern, nullptr);
  EXPECT_EQ(env.dl()->attribute.value, PM_DL_ColourWord(1, 2, 3, 0xA));
  // 0xF0 without a pattern: the 8 x 8 solid pattern of the colour.
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0x01020300, nullptr, 0x10000 | 0xF0), 0);
  // With 0xF0 and no pattern, the generator makes an 8 × 8 mask pattern in the colour. The
  // attribute value then becomes a reference to that pattern.
  PM_DLPatternRaster* p = env.dl()->attribute.pattern;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width, 8);
  EXPECT_EQ(p->height, 8);
  EXPECT_EQ(p->patternKind, PM_PATTERN_MASK);
  EXPECT_EQ(p->colourA[0], 1);
  EXPECT_EQ(p->colourA[2], 3);
  // The pattern is both pattern and source of the fill: 0xF0 is the copy of it.
  EXPECT_EQ(p->ropCode, 12);
  EXPECT_EQ(env.dl()->attribute.value, PM_DL_Ref(env.dl()->base, p));
  EXPECT_EQ(env.dl()->attribute.lineFlags, PM_LINE_ROP | PM_LINE_PATTERN);
  ASSERT_EQ(PM_DLGenerator_AddSpan(env.dl(), 1, 0, 4), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  // A binary copy with a two-colour pattern: no flag at all.
  pattern.kind = PM_PATTERN_TWO_COLOUR;
  // A two-colour pattern under binary copy sets neither the ROP nor the pattern line flag.
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0, &pattern, 12), 0);
  EXPECT_EQ(env.dl()->attribute.lineFlags, 0);
  ASSERT_EQ(PM_DLGenerator_AddSpan(env.dl(), 5, 0, 4), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  DLTestReader reader;
  ASSERT_TRUE(env.Read(&reader)) << reader.error();
  ASSERT_EQ(reader.spans().size(), 2u);
  // The pattern-filled span is marked as a raster object.
  EXPECT_TRUE(reader.spans()[0].object->flags & PM_DLOBJ_RASTER);
  TestBitmap painted = reader.Paint(0);
  // Line 5 shows the cell row 1: {0x00, 0xFF}, colour B then colour A.
  EXPECT_EQ(painted.at(0, 5), 0u);
  EXPECT_EQ(painted.at(1, 5), 0xAABBCCu);
}

TEST(DLGenerator, RunsMergeWithTheNewestRunOfThePreviousAttribute) {
  GeneratorEnv env(200, 50);
  PM_DLGenerator* g = env.dl();
  ASSERT_EQ(env.Attribute(0x405060), 0);
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 10, 20, 29, 6), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  ASSERT_EQ(env.Attribute(0x405060), 0);
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 10, 30, 39, 6), 0);  // touches: merged
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 10, 5, 19, 6), 0);   // touches on the left: merged
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 10, 60, 70, 6), 0);  // apart: a new run
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 10, 71, 80, 7), 0);  // other line count
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  ASSERT_EQ(env.Attribute(0x405061), 0);  // other colour
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 30, 0, 9, 6), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  ASSERT_EQ(env.Attribute(0x405061, ROP_XOR), 0);  // no merging under a non-copy operation
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 30, 10, 19, 6), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  PM_PageDescriptor* page = env.Finish();
  ASSERT_NE(page, nullptr);
  auto line10 = objectsOn(page, 10);
  ASSERT_EQ(line10.size(), 3u);
  EXPECT_EQ(runOf(line10[2]).x0, 5);
  EXPECT_EQ(runOf(line10[2]).x1, 39);
  EXPECT_EQ(PM_DLObject_Order(line10[2]), 2u);  // the newer attribute's number
  EXPECT_EQ(objectsOn(page, 30).size(), 2u);
}

TEST(DLGenerator, RunsDoNotMergeTwoAttributesBack) {
  GeneratorEnv env(200, 50);
  PM_DLGenerator* g = env.dl();
  ASSERT_EQ(env.Attribute(0x405060), 0);
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 10, 20, 29, 6), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  ASSERT_EQ(env.Attribute(0x405060), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  ASSERT_EQ(env.Attribute(0x405060), 0);
  ASSERT_EQ(PM_DLGenerator_AddRun(g, 10, 30, 39, 6), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  PM_PageDescriptor* page = env.Finish();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(objectsOn(page, 10).size(), 2u);
}

TEST(DLGenerator, SequenceOverflowRunsTheFallbackAndRestartsAtOne) {
  GeneratorEnv env(50, 20);
  TraceCapture trace;
  FallbackDouble fallback;
  PM_DLGenerator* g = env.dl();
  PM_DLGenerator_SetFallbackHandler(g, &FallbackDouble::run, &fallback);
  // The next attribute takes 0xFFFFFE. The one after that overflows, so the fallback runs and
  // numbering restarts at 1.
  g->sequence = 0xFFFFFD00u;
  ASSERT_EQ(env.Attribute(1), 0);
  EXPECT_EQ(g->sequence >> 8, 0xFFFFFEu);  // still gets its number
  ASSERT_EQ(PM_DLGenerator_AddSpan(g, 0, 0, 1), 0);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  ASSERT_EQ(env.Attribute(2), 0);
  EXPECT_EQ(fallback.calls, 1);
  EXPECT_EQ(g->sequence >> 8, 1u);
  EXPECT_EQ(trace.count("PM : Exec Fallback from [Overflow Number of DL Objects] \n"), 1);
  // Without a fallback the overflowing attribute start fails.
  PM_DLGenerator_SetFallbackHandler(g, nullptr, nullptr);
  g->sequence = 0xFFFFFE00u;
  // With no handler set, the same overflow makes the attribute start fail and traces an error.
  EXPECT_EQ(env.Attribute(3), 1);
  EXPECT_GE(trace.countPrefix("ERR:PageManager/src/PM_DLGenerator.cpp,"), 1);
}

TEST(DLGenerator, OutOfBlocksFallsBackOnceThenFails) {
  GeneratorEnv env(100, 50);
  TraceCapture trace;
  FallbackDouble fallback;
  PM_DLGenerator* g = env.dl();
  PM_DLGenerator_SetFallbackHandler(g, &FallbackDouble::run, &fallback);
  // A pool of two units.
  PM_BlockPool_Destroy(g->blockPool);
  // With only two block units, the runs soon exhaust the pool and force the fallback.
  g->blockPool =
      PM_BlockPool_Create(env.services(), nullptr, 0, PM_DLBLOCK_BYTES, 2 * PM_DLBLOCK_BYTES);
  ASSERT_NE(g->blockPool, nullptr);
  ASSERT_EQ(env.Attribute(0x102030), 0);
  int fallbacksSeen = 0;
  for (int i = 0; i < 2000 && fallbacksSeen == 0; ++i) {
    ASSERT_EQ(PM_DLGenerator_AddRun(g, i % 40, 0, 5 + i % 50, 5 + i % 3), 0);
    fallbacksSeen = fallback.calls;
  }
  EXPECT_EQ(fallback.calls, 1);
  EXPECT_EQ(trace.count("PM : Exec Fallback from [Lack of Heap Memory (DL)] \n"), 1);
  // After the fallback empties the list, the writer takes one block again, so the first and
  // current blocks coincide.
  EXPECT_EQ(g->firstBlock, g->currentBlock);  // the list was emptied and a block taken again
  // A fallback that fails makes the write fail.
  fallback.fail = true;
  // Fill set to the full payload and every pool unit in use force another fallback. This time it
  // fails, and the write must fail too.
  g->fill = PM_DLBLOCK_PAYLOAD_BYTES;
  g->blockPool->unitsInUse = g->blockPool->maximumUnits;
  EXPECT_EQ(PM_DLGenerator_AddRun(g, 0, 0, 5, 5), 1);
  EXPECT_EQ(fallback.calls, 2);
}

// A 1 MiB services area is filled by low-end allocations, and every layer's shortage must call the
// fallback. Explicit requests call it too, but only while a page is open. Once the generator is
// destroyed, the handler is no longer called.
TEST(DLGenerator, LowMemoryOfAnyLayerCallsTheFallback) {
  ServicesEnv services(1u << 20);
  TraceCapture trace;
  PM_Generator* h = PM_Generator_Create(services.services(), TestRenderer(), nullptr, 100, 100, 0);
  ASSERT_NE(h, nullptr);
  FallbackDouble fallback;
  PM_DLGenerator_SetFallbackHandler(PM_DLGenerator_Of(h), &FallbackDouble::run, &fallback);
  ASSERT_EQ(PM_Generator_StartPage(h, 100, 100, 0, PIXEL_FORMAT_RGB), 0);
  // Low-end allocations until the area is full: the handler is tried once per request.
  std::vector<void*> taken;
  while (void* p = HB_Services_Alloc(services.services(), 4096)) taken.push_back(p);
  EXPECT_GE(fallback.calls, 1);
  EXPECT_GE(trace.count("PM : Exec Fallback from [PM-IF] \n"), 1);
  for (void* p : taken) HB_Services_Free(services.services(), p);
  // An explicit request goes the same way.
  int before = fallback.calls;
  EXPECT_EQ(PM_Generator_RequestFallback(h), 0);
  EXPECT_EQ(fallback.calls, before + 1);
  // Outside a page there is no list to render: the request fails.
  PM_PageDescriptor* page = nullptr;
  ASSERT_EQ(PM_Generator_FinishPage(h, &page), 0);
  ASSERT_EQ(PM_Generator_ReleasePage(h), 0);
  EXPECT_EQ(PM_Generator_RequestFallback(h), 1);
  EXPECT_EQ(fallback.calls, before + 1);
  EXPECT_EQ(PM_Generator_Destroy(h), 0);
  // The handler is gone with the generator: a full area just fails.
  fallback.calls = 0;
  while (void* p = HB_Services_Alloc(services.services(), 4096)) taken.push_back(p);
  EXPECT_EQ(fallback.calls, 0);
}

}  // namespace

namespace {

// A fallback that gives back memory held by the test, so that the retry succeeds.
struct ReleasingFallback {
  HB_Services* services = nullptr;
  std::vector<void*> held;
  int calls = 0;
  // Frees every high allocation the test holds and reports success, so the failed request can be
  // retried.
  static int32_t run(PM_DLGenerator*, void* argument) {
    auto* self = static_cast<ReleasingFallback*>(argument);
    self->calls++;
    for (void* p : self->held) HB_Services_FreeHigh(self->services, p);
    self->held.clear();
    return 0;
  }
};

// The high area is filled first, so storing the pattern fails. The fallback frees the held memory,
// and the retry stores the pattern after exactly one fallback.
TEST(DLGenerator, PatternWithoutMemoryFallsBackOnceAndIsStoredAgain) {
  GeneratorEnv env(100, 50, 1u << 20);
  TraceCapture trace;
  ReleasingFallback fallback;
  fallback.services = env.services();
  PM_DLGenerator_SetFallbackHandler(env.dl(), &ReleasingFallback::run, &fallback);
  while (void* p = HB_Services_AllocHigh(env.services(), 64)) fallback.held.push_back(p);
  uint8_t cells[4] = {0xFF, 0, 0, 0xFF};
  PM_Pattern pattern{0, 0, 2, 2, PM_PATTERN_MASK, 0x10203000, 0, cells, 3};
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0, &pattern, 12), 0);
  EXPECT_EQ(fallback.calls, 1);
  EXPECT_EQ(trace.count("PM : DLRaster [Lack of Heap Memory (Pattern)] \n"), 1);
  EXPECT_EQ(trace.count("PM : Exec Fallback from [Lack of Heap Memory (Pattern)] \n"), 1);
  ASSERT_NE(env.dl()->attribute.pattern, nullptr);
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  // Still no memory after the fallback: the attribute start fails.
  while (void* p = HB_Services_AllocHigh(env.services(), 64)) fallback.held.push_back(p);
  std::vector<void*> kept;
  // Moving the held blocks aside leaves the fallback nothing to free. With another pattern id, the
  // second start fails after a second fallback call.
  kept.swap(fallback.held);
  pattern.id = 4;
  EXPECT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0, &pattern, 12), 1);
  EXPECT_EQ(fallback.calls, 2);
  for (void* p : kept) HB_Services_FreeHigh(env.services(), p);
}

}  // namespace
