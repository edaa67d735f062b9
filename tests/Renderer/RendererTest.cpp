/*
 * Google Test cases for the display-list renderer, covering creation and memory accounting, job
 * set-up, output pixel layouts, tag tables, the choice of walk and the life of a pass, including
 * fallback passes and failures. Most tests build a TestPage, turn it into a descriptor with Build,
 * render it through a RendererRig into the distributor double, and then check the double's
 * recorded calls and lines, the neighbour doubles' counters and the reports caught by a
 * MessageLog. A MessageLog is created just before the step under test, so it only catches that
 * step's reports. Tests that render more than once reset the neighbour state and the distributor
 * between renders, so counts and lines belong to one pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "MessageLog.h"
#include "RenderHarness.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRenderer.h"

namespace {

using Errors = std::vector<int>;

// All other bytes of the block stay zero, so the colour object asks for no set-up;
// JobSetUpAndProfileRelease later clears this flag to make StartJob fail.
std::vector<uint8_t> noSetUpBlock() {
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
  RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
  return block;
}

// A page of a few solid objects of every kind.
void addSolidObjects(TestPage& page) {
  // The default attribute is solid; only its first colour byte is changed, and both objects below
  // use attribute 0.
  page.attributes.push_back(TestAttribute{});
  page.attributes[0].colour[0] = 10;
  TestObject run;
  run.kind = PM_DLOBJ_RUN;
  run.firstLine = 1;
  run.lineCount = 3;
  run.x0 = 2;
  run.x1 = 9;
  page.objects.push_back(run);
  TestObject list;
  list.kind = PM_DLOBJ_SPANS;
  list.firstLine = 0;
  list.runs = {{0, 1, 3}, {1, 4, 6}, {4, 0, 0}};
  page.objects.push_back(list);
}

// Each row is passed to RND_Renderer_Create. The capacity must equal resolution plus maximum in
// each direction, so 1200 + 31567 = 32767 is accepted while 1200 + 31568 is refused, and a Y
// resolution of 1200 passes while 1201 fails.
TEST(Renderer, CreateChecksItsArguments) {
  ImagingAreas areas(8 << 20);
  OutputArea output;
  std::vector<uint8_t> block = noSetUpBlock();
  RND_CstParameter* colour = RND_CstParameter_Create(block.data(), output.services(), nullptr);
  ASSERT_NE(colour, nullptr);
  // Taken after the colour object exists, which lives in the output area, so the difference
  // measures the renderer alone.
  int64_t before = areas.rasterInUse();
  struct Case {
    HB_Services* services;
    int32_t rx, ry, mw, mh;
    RND_CstParameter* colour;
    bool made;
  } cases[] = {
      {areas.services(), 600, 600, 5000, 7000, colour, true},
      {nullptr, 600, 600, 5000, 7000, colour, false},
      {areas.services(), 600, 600, 5000, 7000, nullptr, false},
      {areas.services(), 0, 600, 5000, 7000, colour, false},
      {areas.services(), -3, 600, 5000, 7000, colour, false},
      {areas.services(), 600, 1201, 5000, 7000, colour, false},
      {areas.services(), 600, 1200, 5000, 7000, colour, true},
      {areas.services(), 5000, 600, 100, 100, colour, true},    // no upper bound on resolutionX
      {areas.services(), 600, -50, 100, 100, colour, true},     // nor a lower one on resolutionY
      {areas.services(), 1200, 600, 31567, 100, colour, true},  // W = 32767, the widest span x
      {areas.services(), 1200, 600, 31568, 100, colour, false},
      {areas.services(), 0x7FFFFFFF, 600, 0x7FFFFFFF, 100, colour, false},
  };
  for (const Case& c : cases) {
    RND_Renderer* r = RND_Renderer_Create(c.services, c.rx, c.ry, c.mw, c.mh, c.colour);
    EXPECT_EQ(r != nullptr, c.made) << c.rx << " " << c.ry << " " << c.mw;
    if (r != nullptr) {
      EXPECT_TRUE(areas.inRaster(r));
      EXPECT_TRUE(areas.inRaster(r->state));
      // The renderer handle, its state and the object line's span storage must all come from the
      // raster area.
      EXPECT_TRUE(areas.inRaster(r->state->objectLine.spanBase));
      EXPECT_EQ(r->state->capacityWidth, c.rx + c.mw);
      EXPECT_EQ(r->state->capacityHeight, c.ry + c.mh);
      // Create allocates in the raster area but must switch the current pool back to the
      // display-list pool before it returns.
      EXPECT_EQ(areas.services()->currentPool, areas.services()->displayListPool);
      EXPECT_EQ(RND_Renderer_Destroy(r), 0);
    }
    // Checked after both successful destroys and refused creates, so neither path may leave raster
    // bytes taken.
    EXPECT_EQ(areas.rasterInUse(), before);
    EXPECT_EQ(areas.services()->currentPool, areas.services()->displayListPool);
  }
  // Destroy returns 1 for a null handle and 0 for a live one.
  EXPECT_EQ(RND_Renderer_Destroy(nullptr), 1);
  RND_CstParameter_Destroy(colour);
}

TEST(Renderer, CreateLeavesNothingBehindWhenMemoryRunsOut) {
  OutputArea output;
  std::vector<uint8_t> block = noSetUpBlock();
  RND_CstParameter* colour = RND_CstParameter_Create(block.data(), output.services(), nullptr);
  // Raster areas of 200, 500 and 700 KiB are all too small for 1200 + 9921 by 1200 + 14031. Each
  // create must fail, leave usage where it was and restore the current pool.
  for (size_t raster : {size_t{200} << 10, size_t{500} << 10, size_t{700} << 10}) {
    ImagingAreas areas(raster);
    int64_t before = areas.rasterInUse();
    EXPECT_EQ(RND_Renderer_Create(areas.services(), 1200, 1200, 9921, 14031, colour), nullptr);
    EXPECT_EQ(areas.rasterInUse(), before);
    EXPECT_EQ(areas.services()->currentPool, areas.services()->displayListPool);
  }
  RND_CstParameter_Destroy(colour);
}

// The memory figure covers what the renderer takes at its widest (W = 32767,
// so also at 1200 dpi with any device width it accepts), in the default raster
// area. The figure is the whole share of the raster area; what is taken has no
// list scratch (lists are relinked in place), so it stays well below.
TEST(Renderer, MemoryFigureCoversTheLargestWidth) {
  OutputArea output;
  std::vector<uint8_t> block = noSetUpBlock();
  RND_CstParameter* colour = RND_CstParameter_Create(block.data(), output.services(), nullptr);
  struct Case {
    int32_t maxWidth;
    size_t area;
  } cases[] = {{31567, 8 << 20}, {14031, 8 << 20}, {9921, 8 << 20}};
  // The taken bytes are compared with RND_Renderer_GetMemorySize(0, 0). Each figure is recorded
  // under the total width, so 31567 produces the key bytes_w32767.
  for (const Case& c : cases) {
    ImagingAreas areas(c.area);
    int64_t before = areas.rasterInUse();
    RND_Renderer* r = RND_Renderer_Create(areas.services(), 1200, 1200, c.maxWidth, 19843, colour);
    ASSERT_NE(r, nullptr) << c.maxWidth;
    int64_t taken = areas.rasterInUse() - before;
    EXPECT_LE(taken, RND_Renderer_GetMemorySize(0, 0)) << c.maxWidth;
    RecordProperty("bytes_w" + std::to_string(1200 + c.maxWidth), std::to_string(taken));
    RND_Renderer_Destroy(r);
  }
  RND_CstParameter_Destroy(colour);
}

// StartJob with a no-set-up block succeeds. EndJob must free a table allocated from the output
// services and clear its slot. Clearing the flags then makes StartJob fail with report 165.
TEST(Renderer, JobSetUpAndProfileRelease) {
  MessageLog log;
  ImagingAreas areas;
  OutputArea output;
  std::vector<uint8_t> block = noSetUpBlock();
  RND_CstParameter* colour = RND_CstParameter_Create(block.data(), output.services(), nullptr);
  RND_Renderer* r = RND_Renderer_Create(areas.services(), 300, 300, 100, 100, colour);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(RND_Renderer_StartJob(r), 0);
  colour->iccTables[0] = static_cast<RND_IccTable*>(SIF_Services_Alloc(output.services(), 64));
  EXPECT_EQ(RND_Renderer_EndJob(r), 0);
  EXPECT_EQ(colour->iccTables[0], nullptr);
  EXPECT_TRUE(log.errors(kRendererSource).empty());
  // A block whose tone tables the (absent) resource library cannot give.
  RND_Cst_Write32(colour->block, RND_CST_GLOBAL_FLAGS, 0);
  EXPECT_EQ(RND_Renderer_StartJob(r), 1);
  EXPECT_EQ(log.errors(kRendererSource), Errors{165});
  EXPECT_EQ(areas.services()->currentPool, areas.services()->displayListPool);
  // Another kind of handle is refused at once.
  r->kind = 1;
  EXPECT_EQ(RND_Renderer_StartJob(r), 1);
  EXPECT_EQ(RND_Renderer_EndJob(r), 1);
  EXPECT_EQ(RND_Renderer_RenderPage(r, nullptr, nullptr, nullptr, 0, nullptr), 1);
  EXPECT_EQ(RND_Renderer_Destroy(r), 1);
  // The kind is restored so the final Destroy accepts the handle and frees the renderer.
  r->kind = 0;
  RND_Renderer_Destroy(r);
  RND_CstParameter_Destroy(colour);
}

// The colour model is set directly on the state before each SetOutputFormat call. Accepted rows
// check offsets, masks and the identity and dual flags. Refused rows give only model, format and
// report, so their other members stay zero and are never read.
TEST(Renderer, PixelLayouts) {
  RendererRig rig(64, 16);
  ASSERT_NE(rig.renderer, nullptr);
  RND_DLRenderer* s = rig.state();
  struct Case {
    int32_t model;
    ES_PixelFormat format;
    int error;  // 0: accepted
    int32_t offsets[4] = {};
    uint32_t spanMask = 0;
    uint32_t ropMask = 0;
    int32_t identity = 0;
    int32_t dual = 0;
  } cases[] = {
      {2, {0, 1, 0, 0}, 0, {0, 1, 2, 3}, 0x000000FF, 0x00FFFFFF, 1, 1},
      {2, {1, 1, 0, 3}, 0, {0, 1, 2, 3}, 0xFFFFFF00, 0x00FFFFFF, 1, 1},
      {2, {2, 4, 1, 0}, 0, {1, 2, 3, 0}, 0xFFFFFF00, 0x00FFFFFF, 0, 0},
      {2, {3, 4, 2, 0}, 0, {0, 1, 2, 3}, 0x00FFFFFF, 0x00FFFFFF, 1, 0},
      {2, {2, 4, 1, 1}, 0, {3, 2, 1, 0}, 0xFFFFFF00, 0x00FFFFFF, 0, 0},
      {2, {3, 4, 2, 1}, 0, {2, 1, 0, 3}, 0x00FFFFFF, 0x00FFFFFF, 0, 0},
      {2, {4, 4, 0, 0}, 0, {3, 2, 1, 0}, 0xFFFFFFFF, 0x00FFFFFF, 0, 0},
      {2, {4, 4, 2, 1}, 0, {1, 2, 3, 0}, 0xFFFFFFFF, 0x00FFFFFF, 0, 0},
      {2, {4, 4, 1, 2}, 0, {0, 1, 2, 3}, 0xFFFFFFFF, 0x00FFFFFF, 1, 0},
      {2, {4, 4, 0, 3}, 0, {0, 3, 2, 1}, 0xFFFFFFFF, 0x00FFFFFF, 0, 0},
      {4, {4, 4, 0, 0}, 0, {3, 2, 1, 0}, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
      {4, {4, 4, 0, 1}, 0, {3, 2, 1, 0}, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
      {4, {4, 4, 0, 2}, 0, {0, 3, 2, 1}, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
      {4, {4, 4, 0, 3}, 0, {0, 1, 2, 3}, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0},
      {2, {3, 4, 0, 0}, 643},
      {2, {2, 3, 0, 1}, 668},
      {2, {2, 4, 2, 2}, 673},
      {2, {2, 4, 2, -1}, 673},
      {2, {4, 4, 0, 4}, 721},
      {2, {5, 4, 0, 0}, 726},
      {4, {2, 4, 2, 1}, 741},
      {4, {0, 1, 0, 0}, 741},
      {4, {4, 4, 0, 4}, 788},
      {4, {5, 4, 0, 0}, 793},
      {4, {-1, 4, 0, 0}, 793},
      {2, {2, 3, 2, 1}, 729},  // three bytes for a four-byte layout
      {2, {0, 4, 0, 0}, 729},
      {4, {4, 1, 0, 3}, 729},
  };
  for (const Case& c : cases) {
    MessageLog log;
    s->colourModel = c.model;
    int32_t result = RND_DLRenderer_SetOutputFormat(s, &c.format);
    SCOPED_TRACE(testing::Message() << "model " << c.model << " type " << c.format.type << " order "
                                    << c.format.order);
    if (c.error != 0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(log.errors(kRendererSource), Errors{c.error});
      continue;
    }
    ASSERT_EQ(result, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s->componentOffsets[k], c.offsets[k]) << k;
    EXPECT_EQ(s->spanWalkMask, c.spanMask);
    EXPECT_EQ(s->ropWalkMask, c.ropMask);
    EXPECT_EQ(s->identity, c.identity);
    EXPECT_EQ(s->dual, c.dual);
    // These two dual-table entries are checked for every accepted layout, whatever the format.
    EXPECT_EQ(s->dualTable[1], 7);
    EXPECT_EQ(s->dualTable[12], 12);
  }
}

// Tags are two bits wide, 16 to a 32-bit word. Right masks grow from the top two bits at index 0
// to the full word at 15, and left masks shrink from the full word to the low two bits.
// classFill[2] repeats class 2 (binary 10) in every tag, giving 0xAAAAAAAA.
TEST(Renderer, TagTables) {
  RendererRig rig(64, 16);
  RND_DLRenderer* s = rig.state();
  EXPECT_EQ(s->rightMasks[0], 0xC0000000u);
  EXPECT_EQ(s->rightMasks[14], 0xFFFFFFFCu);
  EXPECT_EQ(s->rightMasks[15], 0xFFFFFFFFu);
  EXPECT_EQ(s->leftMasks[0], 0xFFFFFFFFu);
  EXPECT_EQ(s->leftMasks[15], 0x00000003u);
  EXPECT_EQ(s->classFill[2], 0xAAAAAAAAu);
  EXPECT_EQ(s->tagsPerWord, 16);
}

// Which walk a final pass takes, and what it refuses.
TEST(Renderer, WalkChoice) {
  struct Case {
    int32_t outputKind;
    ES_PixelFormat format;
    int32_t rop;
    int walk;   // -1: refused
    int error;  // the report of a refusal
  } cases[] = {
      {0, {2, 4, 2, 1}, 0, 0, 0},    {0, {2, 4, 2, 1}, 1, 2, 0},    {0, {3, 4, 2, 1}, 0, 1, 0},
      {0, {3, 4, 2, 1}, 1, 3, 0},    {0, {4, 4, 0, 2}, 0, 1, 0},    {0, {0, 1, 0, 0}, 0, 1, 0},
      {0, {1, 1, 0, 0}, 1, 3, 0},    {0, {5, 4, 0, 0}, 0, -1, 399}, {2, {4, 4, 0, 3}, 0, 0, 0},
      {2, {4, 4, 0, 3}, 1, -1, 410}, {2, {2, 4, 2, 1}, 0, -1, 415}, {1, {2, 4, 2, 1}, 0, -1, 420},
      {3, {4, 4, 0, 3}, 0, -1, 420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << c.outputKind << " type " << c.format.type << " rop " << c.rop);
    MessageLog log;
    // A fresh rig per row keeps the distributor's call list to this row's pass.
    RendererRig rig(64, 16);
    TestPage page(20, 3, c.outputKind);
    addSolidObjects(page);
    page.ropFlag = c.rop;
    int32_t result = rig.Render(page.Build(), c.format);
    RNDT_Neighbours& n = RNDT_NeighbourState();
    if (c.walk < 0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(log.errors(kRendererSource), Errors{c.error});
      EXPECT_TRUE(rig.distributor.calls.empty());
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.distributor.count("begin"), 1);
    EXPECT_EQ(rig.distributor.count("end"), 1);
    EXPECT_EQ(rig.distributor.format.type, c.format.type);
    bool rop = c.walk >= 2;
    bool converted = c.walk == 1 || c.walk == 3;
    EXPECT_EQ(n.count("RenderLinesRop"), rop ? 1 : 0);
    // A span walk gets each of the page's 3 lines from the distributor, while a rop walk hands the
    // whole page to RenderLinesRop once and gets none.
    EXPECT_EQ(rig.distributor.count("get"), rop ? 0 : 3);
    if (rop) {
      // Only a converting rop walk passes the rig's colour object to the neighbour.
      EXPECT_EQ(n.ropColour, converted ? rig.colour : nullptr);
    }
    // A converting span walk converts the white and every solid object once.
    if (!rop) {
      // With the two objects of addSolidObjects, the white and the two objects give 1 + 2 = 3
      // conversions.
      EXPECT_EQ(n.count("ConvertPixel"), converted ? 3 : 0);
    }
    EXPECT_TRUE(log.errors(kRendererSource).empty());
  }
}

TEST(Renderer, TraceLineOfThePass) {
  MessageLog log;
  RendererRig rig(64, 16);
  TestPage page(20, 3, 0);
  ASSERT_EQ(rig.Render(page.Build(), ES_PixelFormat{3, 4, 2, 1}), 0);
  bool found = false;
  // The whole text is compared, including the trailing space and newline, so any change to the
  // trace line's wording fails this test.
  for (const std::string& t : log.texts)
    found |= t == "RND : type 1, w 20, h 3, colorspace 3, bytes 4, order 1 \n";
  EXPECT_TRUE(found);
}

TEST(Renderer, FallbackPassUsesItsOwnFormatAndFiles) {
  RendererRig rig(64, 16);
  FILE* fallback[2] = {std::tmpfile(), std::tmpfile()};
  FILE* base[2] = {std::tmpfile(), std::tmpfile()};
  // With a null format, RenderPage takes a fallback pass: mode 1, the fixed format {2, 4, 2, 1}
  // and the descriptors of the files set on the page. Same-above detection is off, but a set rop
  // flag still chooses the rop walk.
  for (int rop = 0; rop < 2; ++rop) {
    RNDT_ResetNeighbours();
    rig.distributor.calls.clear();
    TestPage page(20, 4, 0);
    addSolidObjects(page);
    page.ropFlag = rop;
    PM_PageDescriptor* d = page.Build();
    d->fallbackFiles[0] = fallback[0];
    d->fallbackFiles[1] = fallback[1];
    d->baseFiles[0] = base[0];
    d->baseFiles[1] = base[1];
    ASSERT_EQ(
        RND_Renderer_RenderPage(rig.renderer, rig.distributor.handle(), d, nullptr, 0, nullptr), 0);
    EXPECT_EQ(rig.distributor.mode, 1);
    EXPECT_TRUE(ES_PixelFormat_Equal(rig.distributor.format, ES_PixelFormat{2, 4, 2, 1}));
    EXPECT_EQ(rig.distributor.outputFiles[0], fileno(fallback[0]));
    EXPECT_EQ(rig.distributor.outputFiles[1], fileno(fallback[1]));
    EXPECT_EQ(rig.distributor.baseFiles[0], fileno(base[0]));
    EXPECT_EQ(rig.distributor.baseFiles[1], fileno(base[1]));
    EXPECT_EQ(rig.state()->fallbackPass, 1);
    EXPECT_EQ(rig.state()->sameAboveDetection, 0);
    EXPECT_EQ(RNDT_NeighbourState().count("RenderLinesRop"), rop);
  }
  // A final pass: the caller's format and files, no base page.
  TestPage page(20, 4, 0);
  // This final pass goes through rig.Render, which leaves the page's file slots unset. The double
  // then sees output descriptors 7 and 8, no base files (-1) and same-above detection on.
  ASSERT_EQ(rig.Render(page.Build(), ES_PixelFormat{3, 4, 2, 1}), 0);
  EXPECT_EQ(rig.distributor.mode, 0);
  EXPECT_EQ(rig.distributor.outputFiles[0], 7);
  EXPECT_EQ(rig.distributor.outputFiles[1], 8);
  EXPECT_EQ(rig.distributor.baseFiles[0], -1);
  EXPECT_EQ(rig.distributor.baseFiles[1], -1);
  EXPECT_EQ(rig.state()->sameAboveDetection, 1);
  // A fallback pass of an ink page keeps the four inks in their own order.
  MessageLog log;
  TestPage ink(20, 4, 2);
  addSolidObjects(ink);
  const uint8_t inks[4] = {10, 20, 30, 40};
  std::memcpy(ink.attributes[0].colour, inks, 4);
  // Cleared so that lines holds only the four lines of the ink pass.
  rig.distributor.Reset();
  PM_PageDescriptor* d = ink.Build();
  d->fallbackFiles[0] = fallback[0];
  d->fallbackFiles[1] = fallback[1];
  ASSERT_EQ(RND_Renderer_RenderPage(rig.renderer, rig.distributor.handle(), d, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(log.errors(kRendererSource), Errors{});
  EXPECT_EQ(rig.distributor.mode, 1);
  // An ink page's fallback format is {4, 4, 2, 3} with the ink model and identity set, rather than
  // the format of the earlier fallback passes.
  EXPECT_TRUE(ES_PixelFormat_Equal(rig.distributor.format, ES_PixelFormat{4, 4, 2, 3}));
  EXPECT_EQ(rig.state()->colourModel, RND_MODEL_INK);
  EXPECT_EQ(rig.state()->identity, 1);
  EXPECT_EQ(rig.distributor.outputFiles[0], fileno(fallback[0]));
  // The colour words go out as they are, white of the inks (0) where nothing is.
  ASSERT_EQ(rig.distributor.lines.size(), 4u);
  uint32_t word;
  // The expected word is built from the ink bytes in memory order, so it matches the span word on
  // any host byte order.
  std::memcpy(&word, inks, 4);
  const std::vector<RNDT_PutSpan>& spans = rig.distributor.lines[1].spans;
  EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [&](const RNDT_PutSpan& span) {
    return span.word == word && span.x0 == 2 && span.x1 == 9;
  }));
  EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [](const RNDT_PutSpan& span) {
    return span.word == 0 && span.flags == 3 && span.x1 == 19;
  }));
  // The temporary files stay open across all passes and are closed only here.
  for (FILE* f : {fallback[0], fallback[1], base[0], base[1]}) std::fclose(f);
}

TEST(Renderer, PassBorrowsTheMiddleOfTheDisplayListArea) {
  RendererRig rig(64, 16);
  HB_Services* services = rig.areas.services();
  TestPage page(20, 2, 0);
  ASSERT_EQ(rig.Render(page.Build(), ES_PixelFormat{2, 4, 2, 1}), 0);
  EXPECT_GT(rig.distributor.bufferBytes, 1 << 20);  // most of the 2 MiB area
  HB_MemPool* dl = services->displayListPool;
  EXPECT_GE(rig.distributor.buffer, dl->dataStart);
  EXPECT_LE(rig.distributor.buffer + rig.distributor.bufferBytes,
            dl->dataStart + static_cast<ptrdiff_t>(dl->total) * 8);
  // The loan has ended and the display-list area is current again.
  EXPECT_EQ(dl->lent, 0);
  EXPECT_EQ(services->currentPool, dl);
  void* p = HB_Services_Alloc(services, 100);
  EXPECT_NE(p, nullptr);
  HB_Services_Free(services, p);
}

TEST(Renderer, PageOfHeightZeroStillBeginsAndEndsAPass) {
  RendererRig rig(64, 16);
  TestPage page(20, 0, 0);
  ASSERT_EQ(rig.Render(page.Build(), ES_PixelFormat{2, 4, 2, 1}), 0);
  // With no lines, the pass still calls begin and end but never gets or puts a line.
  EXPECT_EQ(rig.distributor.calls, (std::vector<std::string>{"begin", "end"}));
}

TEST(Renderer, PageOutsideTheCapacityIsRefused) {
  RendererRig rig(64, 16);
  // The rig's capacity is 64 by 16, so a width of 65, a height of 17 and a width of 0 are each
  // refused with report 229. No distributor call is made across all three.
  for (auto [w, h] : {std::pair{65, 4}, std::pair{20, 17}, std::pair{0, 4}}) {
    MessageLog log;
    TestPage page(w, h, 0);
    EXPECT_EQ(rig.Render(page.Build(), ES_PixelFormat{2, 4, 2, 1}), 1);
    EXPECT_EQ(log.errors(kRendererSource), Errors{229});
  }
  EXPECT_TRUE(rig.distributor.calls.empty());
}

// A display list is consumed by rendering: a second render of the same
// descriptor is refused before any line is made.
TEST(Renderer, APageRendersOnce) {
  RendererRig rig(64, 16);
  TestPage page(20, 6, 0);
  addSolidObjects(page);
  PM_PageDescriptor* d = page.Build();
  ASSERT_EQ(rig.Render(d, ES_PixelFormat{2, 4, 2, 1}), 0);
  // A snapshot of the calls, so the refused second render is shown to add none.
  std::vector<std::string> calls = rig.distributor.calls;
  MessageLog log;
  EXPECT_EQ(rig.Render(d, ES_PixelFormat{2, 4, 2, 1}), 1);
  EXPECT_EQ(log.errors(kRendererSource), Errors{231});
  EXPECT_EQ(rig.distributor.calls, calls);
}

TEST(Renderer, ObjectsOfUnknownKindAreRefusedBeforeThePass) {
  RendererRig rig(64, 16);
  TestPage page(20, 6, 0);
  addSolidObjects(page);
  PM_PageDescriptor* d = page.Build();
  PM_DLObject* o = PM_PageDescriptor_Object(d, d->lineTable->heads[1]);
  o->flags = (o->flags & ~PM_DLOBJ_KIND_MASK) | 0x50;
  MessageLog log;
  EXPECT_EQ(rig.Render(d, ES_PixelFormat{2, 4, 2, 1}), 1);
  EXPECT_EQ(log.errors(kRendererSource), Errors{232});
  EXPECT_TRUE(rig.distributor.calls.empty());
}

// Failures anywhere in the pass: the page fails, every line goes back, the
// pass is ended once it began, and the next page renders.
TEST(Renderer, FailuresReturnTheLinesAndEndThePass) {
  struct Case {
    const char* name;
    std::function<void(RendererRig&)> inject;
    Errors errors;
    bool ended;
  } cases[] = {
      {"begin pass", [](RendererRig& r) { r.distributor.beginResult = -1; }, {501}, false},
      {"no line", [](RendererRig& r) { r.distributor.getFailsAt = 3; }, {922, 509}, true},
      {"put line", [](RendererRig& r) { r.distributor.putFailsAt = 2; }, {980, 509}, true},
      {"end pass", [](RendererRig& r) { r.distributor.endResult = -1; }, {556}, true},
      {"painted line",
       [](RendererRig&) {
         RNDT_NeighbourState().failing = "PaintLine";
         RNDT_NeighbourState().failAt = 0;
       },
       {975, 509},
       true},
      {"image",
       [](RendererRig&) {
         RNDT_NeighbourState().failing = "StartImage";
         RNDT_NeighbourState().failAt = 0;
       },
       {1657, 509},
       true},
      {"image painter",
       [](RendererRig&) {
         RNDT_NeighbourState().failing = "DrawImage32Copy";
         RNDT_NeighbourState().failAt = 0;
       },
       {1716, 509},
       true},
      {"no image painter linked",
       [](RendererRig& r) { r.links.DrawImage32Copy = nullptr; },
       {1715, 509},
       true},
      {"no end of pass linked", [](RendererRig& r) { r.links.EndPass = nullptr; }, {556}, false},
      {"pattern",
       [](RendererRig&) {
         RNDT_NeighbourState().failing = "PreparePattern";
         RNDT_NeighbourState().failAt = 0;
       },
       {1657, 509},
       true},
      {"raster page",
       [](RendererRig&) {
         RNDT_NeighbourState().failing = "RasterStartPage";
         RNDT_NeighbourState().failAt = 0;
       },
       {493},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererRig rig(64, 40);
    std::mt19937 random(5);
    TestPage page(50, 30, 0);
    page.AddRandom(random, 60, true);
    // Every kind of raster object early on, and a painted line.
    page.attributes.push_back(TestAttribute{TestAttribute::IMAGE, 2, {}, 0, -1});
    // A 10 by 10 source image with seed 3, placed at 0, 0 over 50 by 30.
    page.images.push_back(TestImage{0, 0, 50, 30, 10, 10, 3});
    page.attributes.push_back(TestAttribute{TestAttribute::PATTERN, 1, {}, -1, 0});
    // A 2 by 2 pattern of kind 1 at the origin, with its two colours and four cells.
    page.patterns.push_back(
        TestPattern{1, 0, 0, 2, 2, {1, 2, 3, 12}, {4, 5, 6, 12}, {0xFF, 0, 0, 0xFF}});
    for (int a : {1, 2}) {
      TestObject o;
      // a = 1 picks the pattern attribute, the last added, and a = 2 picks the image attribute.
      // Each run covers all 30 lines.
      o.attribute = static_cast<int>(page.attributes.size()) - a;
      o.kind = PM_DLOBJ_RUN;
      o.firstLine = 0;
      o.lineCount = 30;
      o.x0 = 40 + 5 * a;
      o.x1 = 44 + 5 * a;
      page.objects.push_back(o);
    }
    page.lineFlags.assign(30, 0);
    page.lineFlags[5] = PM_LINE_PATTERN;
    PM_PageDescriptor* d = page.Build();
    // Injected after Build so the failure hits the render, not the page's construction.
    c.inject(rig);
    MessageLog log;
    EXPECT_EQ(rig.Render(d, ES_PixelFormat{2, 4, 2, 1}), 1);
    EXPECT_EQ(log.errors(kRendererSource), c.errors);
    EXPECT_EQ(rig.distributor.linesOut(), 0);
    EXPECT_EQ(rig.distributor.count("end"), c.ended ? 1 : 0);
    // A failed get (922) is still counted as a call but yields no line to put, so gets exceed puts
    // by one only in that case.
    EXPECT_EQ(rig.distributor.count("get"),
              rig.distributor.count("put") + (c.errors[0] == 922 ? 1 : 0));
    EXPECT_EQ(rig.areas.services()->displayListPool->lent, 0);
    // The lines handed on after the failure are whole span lines.
    for (const RNDT_PutLine& line : rig.distributor.lines) {
      std::string problem;
      ExpandPut(line, 50, 4, &problem);
      EXPECT_EQ(problem, "");
    }
    // The next page renders.
    RNDT_ResetNeighbours();
    rig.distributor.Reset();
    rig.links = RNDT_DistributorLinks(RNDT_NeighbourLinks());
    TestPage next(50, 30, 0);
    next.AddRandom(random, 30, false);
    EXPECT_EQ(rig.Render(next.Build(), ES_PixelFormat{2, 4, 2, 1}), 0);
    EXPECT_EQ(rig.distributor.lines.size(), 30u);
  }
}

}  // namespace
