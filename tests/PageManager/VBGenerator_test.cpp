// The page-buffer generator through the generator interface: page life,
// attributes and kernel selection, primitives as spans, images and alpha
// masks, failures, and the memory given back.
#include <gtest/gtest.h>

#include <vector>

#include "tests/PageManager/VBTestEnv.h"

namespace {

// Counts the spans a kernel is asked to paint, then paints them solid.
int gSpanCalls = 0;
int32_t countingKernel(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
  ++gSpanCalls;
  return PM_VBGenerator_SolidSpan(g, y, x0, x1, row);
}

// A fresh 37 x 11 page holds three bytes per pixel, all 0xFF. With no raster operation used, the
// finished descriptor has rop flag 0 and points at the generator's own page buffer.
TEST(VBGenerator, ANewPageIsWhiteAndTheDescriptorCarriesTheBuffer) {
  PageBufferEnv env(37, 11);
  ASSERT_TRUE(env.started());
  auto bytes = env.Snapshot();
  EXPECT_EQ(bytes, std::vector<uint8_t>(37 * 11 * 3, 0xFF));
  PM_PageDescriptor* page = nullptr;
  ASSERT_EQ(PM_Generator_FinishPage(env.handle(), &page), 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->width, 37);
  EXPECT_EQ(page->height, 11);
  EXPECT_EQ(page->generatorKind, 1);
  EXPECT_EQ(page->pageBuffer, env.vb()->pageBuffer);
  EXPECT_EQ(page->ropFlag, 0);
  // The services are locked until the page is released.
  EXPECT_EQ(HB_Services_AllocHigh(env.services(), 16), nullptr);
  // Releasing the page unlocks the services. The allocation that failed above now succeeds, and it
  // is freed so the pool ends as it began.
  ASSERT_EQ(PM_Generator_ReleasePage(env.handle()), 0);
  void* p = HB_Services_AllocHigh(env.services(), 16);
  EXPECT_NE(p, nullptr);
  HB_Services_FreeHigh(env.services(), p);
}

TEST(VBGenerator, ARoundHalfRectanglePaintsOneSpanPerLine) {
  PageBufferEnv env(40, 12);
  ASSERT_EQ(env.Attribute(0x102030), 0);
  // Attribute selects the kernel, so the counting kernel has to be put in afterwards or it would
  // be replaced.
  env.vb()->kernel = countingKernel;
  gSpanCalls = 0;
  PM_Rectangle r{0, 9, 10.5, 20.5};
  ASSERT_EQ(PM_Generator_FillRectangle(env.handle(), &r), 0);
  EXPECT_EQ(gSpanCalls, 10);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 40; ++x)
      EXPECT_EQ(env.At(x, y), y <= 9 && x >= 11 && x <= 20 ? 0x102030u : 0xFFFFFFu)
          << x << "," << y;
  // A rectangle of zero width covers no column; it paints nothing and still returns 0.
  PM_Rectangle empty{0, 9, 10.6, 10.6};
  EXPECT_EQ(PM_Generator_FillRectangle(env.handle(), &empty), 0);
}

TEST(VBGenerator, ExclusiveOrTwiceRestoresThePage) {
  PageBufferEnv env(40, 24);
  // A green trapezoid is painted first so the XOR passes act on pixels that are not all white.
  ASSERT_EQ(env.Attribute(0x00FF00), 0);
  PM_Trapezoid t{2, 20, 3.25, 30.5, 0.5, -0.75};
  ASSERT_EQ(PM_Generator_FillTrapezoid(env.handle(), &t), 0);
  const auto before = env.Snapshot();
  // XOR with 0x123456 turns white into 0xEDCBA9, the value checked on the vertical line below.
  ASSERT_EQ(env.Attribute(0x123456, ROP_XOR), 0);
  PM_Rectangle r{0, 9, 10.5, 20.5};
  PM_ThinLine vertical{36, 0.5, 36, 10.5};
  PM_ThinLine slanted{1.5, 2.25, 30.75, 22.0};
  // Each primitive is drawn once per pass, so every pixel a primitive touches is XORed an even
  // number of times by it. This holds only if both passes paint the same pixels.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(PM_Generator_FillRectangle(env.handle(), &r), 0);
    ASSERT_EQ(PM_Generator_DrawThinLine(env.handle(), &vertical), 0);
    ASSERT_EQ(PM_Generator_DrawThinLine(env.handle(), &slanted), 0);
    ASSERT_EQ(PM_Generator_FillTrapezoid(env.handle(), &t), 0);
    if (pass == 0) {
      // Every pixel of the vertical line is painted once: lines 0 to 10.
      for (int32_t y = 0; y <= 10; ++y) EXPECT_EQ(env.At(36, y), 0xEDCBA9u) << y;
      EXPECT_EQ(env.At(36, 11), 0xFFFFFFu);
    }
  }
  EXPECT_EQ(env.Snapshot(), before);
  PM_PageDescriptor* page = nullptr;
  ASSERT_EQ(PM_Generator_FinishPage(env.handle(), &page), 0);
  // A raster-operation attribute during the page sets the descriptor's rop flag.
  EXPECT_EQ(page->ropFlag, 1);
}

TEST(VBGenerator, ATernaryCodeThatIgnoresThePatternIsItsBinaryForm) {
  PageBufferEnv env(8, 2);
  uint8_t cells[64];
  std::memset(cells, 0, sizeof cells);
  // The pattern's cells are all zero, so it would add nothing even if it were kept.
  PM_Pattern pattern{0, 0, 8, 8, PM_PATTERN_MASK, 0, 0, cells, 0xFFFFFFFFu};
  // 0x10033 carries the ternary code 0x33, which depends on the source alone. It reduces to binary
  // code 3 (source clear gives bits 0 and 1), so the generator drops the pattern and uses the
  // solid raster-operation kernel.
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0x40404000u, &pattern, 0x10033), 0);
  EXPECT_EQ(env.vb()->ropKind, 0);
  EXPECT_EQ(env.vb()->ropCode, 3);
  EXPECT_EQ(env.vb()->pattern, nullptr);
  EXPECT_EQ(env.vb()->kernel, PM_VBGenerator_SolidRopSpan);
  PM_RectangleInt r{0, 0, 0, 7};
  ASSERT_EQ(PM_Generator_FillRectangleInt(env.handle(), &r), 0);
  // The colour's top three bytes, 0x404040, inverted give 0xBFBFBF.
  EXPECT_EQ(env.At(0, 0), 0xBFBFBFu);  // NOT source
}

TEST(VBGenerator, KernelSelectionAndRasterOperationFlag) {
  struct Case {
    uint32_t rop;
    bool pattern;
    PM_VBSpanKernel kernel;
    int32_t flag;
  };
  // Code 12 is copy (source set gives bits 2 and 3) and keeps the plain kernels with flag 0. XOR
  // (6) and the ternary codes choose the raster-operation kernels and set the flag, even when no
  // pattern is given.
  const Case cases[] = {
      {12, false, PM_VBGenerator_SolidSpan, 0},
      {12, true, PM_VBGenerator_PatternSpan, 0},
      {6, false, PM_VBGenerator_SolidRopSpan, 1},
      {6, true, PM_VBGenerator_PatternRopSpan, 1},
      {0x100CA, false, PM_VBGenerator_PatternRopSpan, 1},  // ternary: the solid pattern
      {0x100F0, true, PM_VBGenerator_PatternRopSpan, 1},
  };
  uint8_t cells[4] = {0xFF, 0, 0, 0xFF};
  PM_Pattern pattern{0, 0, 2, 2, PM_PATTERN_TWO_COLOUR, 0, 0, cells, 0xFFFFFFFFu};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    // Each case gets a fresh page, so one case's rop flag cannot carry into the next.
    PageBufferEnv env(8, 8);
    ASSERT_EQ(
        PM_Generator_StartAttribute(env.handle(), 0, 0, c.pattern ? &pattern : nullptr, c.rop), 0);
    EXPECT_EQ(env.vb()->kernel, c.kernel);
    PM_PageDescriptor* page = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(env.handle(), &page), 0);
    EXPECT_EQ(page->ropFlag, c.flag);
  }
}

TEST(VBGenerator, PageKindGoesToTheOutputKindAndSizesAreChecked) {
  PageBufferEnv env(20, 10);
  // The environment starts a page, so it is released before StartPage is called again.
  ASSERT_EQ(PM_Generator_ReleasePage(env.handle()), 0);
  const int32_t pixelFormat[4] = {2, 4, 2, 1};
  {
    TraceCapture pages;
    // The page kind passed here appears in the trace line and, after finishing, as the
    // descriptor's output kind.
    ASSERT_EQ(PM_Generator_StartPage(env.handle(), 20, 10, 2, pixelFormat), 0);
    EXPECT_EQ(pages.count("PM : PageBuffer  2 (w:   20 x h:   10)\n"), 1);
  }
  PM_PageDescriptor* page = nullptr;
  ASSERT_EQ(PM_Generator_FinishPage(env.handle(), &page), 0);
  EXPECT_EQ(page->outputKind, 2);
  ASSERT_EQ(PM_Generator_ReleasePage(env.handle()), 0);
  TraceCapture trace;
  // The work rows are as wide as the creation width: no wider page.
  EXPECT_EQ(PM_Generator_StartPage(env.handle(), 21, 10, 0, pixelFormat), 1);
  EXPECT_EQ(PM_Generator_StartPage(env.handle(), 20, 11, 0, pixelFormat), 1);
  EXPECT_EQ(PM_Generator_StartPage(env.handle(), -1, 10, 0, pixelFormat), 1);
  EXPECT_EQ(trace.countPrefix("ERR:PageManager/src/PM_VBGenerator.cpp,"), 3);
  ServicesEnv other;
  // Create refuses a width of 32768, a null renderer and a negative height, each by returning
  // null.
  EXPECT_EQ(PM_Generator_Create(other.services(), TestRenderer(), nullptr, 32768, 10, 1), nullptr);
  EXPECT_EQ(PM_Generator_Create(other.services(), nullptr, nullptr, 10, 10, 1), nullptr);
  EXPECT_EQ(PM_Generator_Create(other.services(), TestRenderer(), nullptr, 10, -1, 1), nullptr);
}

TEST(VBGenerator, TheImageStaysCurrentUntilTheAttributeEnds) {
  PageBufferEnv env(10, 4);
  ASSERT_EQ(env.Attribute(0x0000FF), 0);
  // The image is six pixels wide at x 2, drawn from a 3 x 2 source of 8-bit indices. After
  // StartImage the caller fills its buffer.
  PM_ImageRecord image{2, 0, 6, 2, 3, 2, PM_VBPIXEL_INDEXED8, 0, -1, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  EXPECT_EQ(env.vb()->kernel, PM_VBGenerator_ImageSpan);
  // Locked while the caller writes the pixels.
  EXPECT_EQ(HB_Services_AllocHigh(env.services(), 16), nullptr);
  // The first 768 bytes are the 256-entry palette, three bytes per entry.
  std::memset(image.buffer, 0, 768);
  // Entry 7 in the host's order: blue, green, red.
  image.buffer[3 * 7] = 0x33;
  image.buffer[3 * 7 + 1] = 0x22;
  image.buffer[3 * 7 + 2] = 0x11;
  // The six index bytes after the palette all select entry 7.
  std::memset(image.buffer + 768, 7, 6);
  ASSERT_EQ(PM_Generator_BeginImageSpans(env.handle()), 0);
  // Spans are given as line, first column, last column.
  PM_ImageSpan first{0, 2, 7};
  ASSERT_EQ(PM_Generator_AddImageSpan(env.handle(), &first), 0);
  // A null span is accepted and adds nothing.
  ASSERT_EQ(PM_Generator_AddImageSpan(env.handle(), nullptr), 0);
  ASSERT_EQ(PM_Generator_EndImageSpans(env.handle()), 0);
  PM_ImageSpan second{1, 0, 9};  // cut to the image: x 2..7
  ASSERT_EQ(PM_Generator_DrawImageSpans(env.handle(), &second, 1), 0);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(env.At(x, y), x >= 2 && x <= 7 ? 0x112233u : 0xFFFFFFu) << x << "," << y;
  // A span below the image paints nothing.
  PM_ImageSpan below{3, 0, 9};
  ASSERT_EQ(PM_Generator_DrawImageSpans(env.handle(), &below, 1), 0);
  EXPECT_EQ(env.At(4, 3), 0xFFFFFFu);
  // Ending the attribute drops the current image, and the kernel goes back to solid.
  ASSERT_EQ(PM_Generator_EndAttribute(env.handle()), 0);
  EXPECT_EQ(env.vb()->image, nullptr);
  // No image left to draw from: the solid kernel.
  EXPECT_EQ(env.vb()->kernel, PM_VBGenerator_SolidSpan);
}

TEST(VBGenerator, AnImageRowThatCannotBeReadFailsTheSpanOperation) {
  PageBufferEnv env(10, 4);
  // With no memory allowed, the image is marked as held in a file and its rows are written through
  // image.file.
  env.vb()->store->memoryLimit = 0;  // the rows go to the page file
  ASSERT_EQ(env.Attribute(0), 0);
  PM_ImageRecord image{0, 0, 10, 4, 10, 4, PM_VBPIXEL_RGB24, 0, -1, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  ASSERT_EQ(image.inFile, 1);
  std::vector<uint8_t> rows(10 * 3 * 2, 0x40);  // two of four rows
  std::fwrite(rows.data(), 1, rows.size(), image.file);
  TraceCapture trace;
  PM_ImageSpan spans[2] = {{0, 0, 9}, {3, 0, 9}};
  EXPECT_EQ(PM_Generator_DrawImageSpans(env.handle(), spans, 2), 1);
  EXPECT_EQ(env.At(0, 0), 0xFFFFFFu);
  EXPECT_GE(trace.countPrefix("ERR:PageManager/src/PM_VBGenerator.cpp,"), 1);
  EXPECT_GE(trace.countPrefix("ERR:PageManager/src/PM_VBRasterManager.cpp,"), 1);
}

TEST(VBGenerator, FailuresAreReportedAndKeepWhatWasPainted) {
  PageBufferEnv env(16, 8);
  ASSERT_EQ(env.Attribute(0), 0);
  PM_RectangleInt r{0, 0, 0, 3};
  ASSERT_EQ(PM_Generator_FillRectangleInt(env.handle(), &r), 0);
  TraceCapture trace;
  uint8_t bits[2] = {0xFF, 0xFF};
  // The generator refuses this scaled mask.
  PM_ScaledMask shrinking{0, 0, 2, 9, 2, 8, 1, bits};
  uint16_t count = 1;
  int16_t run[2] = {0, 1};
  // The generator refuses this run list.
  PM_RunList format2{0, 0, 1, 1, 2, 1, 1, &count, run};
  PM_RectangleInt offPage{7, 9, 0, 3};
  EXPECT_EQ(PM_Generator_DrawScaledMask(env.handle(), &shrinking), 1);
  EXPECT_EQ(PM_Generator_DrawRunList(env.handle(), &format2), 1);
  // Null records fail with 1 rather than painting.
  EXPECT_EQ(PM_Generator_FillRectangle(env.handle(), nullptr), 1);
  EXPECT_EQ(PM_Generator_StartImage(env.handle(), nullptr), 1);
  EXPECT_EQ(PM_Generator_StartAlphaMask(env.handle(), nullptr), 1);
  EXPECT_EQ(PM_Generator_FillRectangleInt(env.handle(), &offPage), 1);
  EXPECT_EQ(env.At(0, 0), 0u);
  EXPECT_EQ(env.At(0, 7), 0u);  // the line on the page was painted
  EXPECT_GE(trace.countPrefix("ERR:PageManager/src/PM_VBGenerator.cpp,"), 6);
  // Empty sources draw nothing and succeed.
  PM_ScaledMask empty{0, 0, 0, 0, 4, 4, 1, bits};
  PM_RunList none{0, 0, 1, 1, 1, 0, 0, &count, run};
  EXPECT_EQ(PM_Generator_DrawScaledMask(env.handle(), &empty), 0);
  EXPECT_EQ(PM_Generator_DrawRunList(env.handle(), &none), 0);
  EXPECT_EQ(PM_Generator_RequestFallback(env.handle()), 0);
}

TEST(VBGenerator, PagesAndFailuresGiveThePoolBack) {
  ServicesEnv env;
  // The baseline is taken before Create. Every released page must bring the pool back to the level
  // reached after Create, and Destroy must bring it back to the baseline.
  const int64_t baseline = HighInUse(env.services());
  PM_Generator* h = PM_Generator_Create(env.services(), TestRenderer(), nullptr, 64, 32, 1);
  ASSERT_NE(h, nullptr);
  const int64_t created = HighInUse(env.services());
  TraceCapture trace;
  uint8_t cells[4] = {0xFF, 0, 0, 0xFF};
  PM_Pattern pattern{0, 0, 2, 2, PM_PATTERN_MASK, 0xFF000000u, 0, cells, 0xFFFFFFFFu};
  PM_Pattern tooWide{0, 0, 65, 1, PM_PATTERN_MASK, 0, 0, cells, 0xFFFFFFFFu};
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(PM_Generator_StartPage(h, 64, 32, 0, PIXEL_FORMAT_RGB), 0);
    // A ternary attribute with a mask pattern, so each page holds pattern state when it finishes.
    ASSERT_EQ(PM_Generator_StartAttribute(h, 0, 0, &pattern, 0x100B8), 0);
    PM_ImageRecord image{0, 0, 64, 32, 16, 8, PM_VBPIXEL_BILEVEL, 0, -1, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartImage(h, &image), 0);
    ASSERT_EQ(PM_Generator_StartImage(h, &image), 0);  // the first is released
    // This record's 8 x 8 source is larger than its 4 x 4 destination, and StartImage refuses it.
    PM_ImageRecord bad{0, 0, 4, 4, 8, 8, PM_VBPIXEL_RGB24, 0, -1, nullptr, nullptr};
    EXPECT_EQ(PM_Generator_StartImage(h, &bad), 1);
    // A pattern 65 cells wide on a 64-pixel page is refused.
    EXPECT_EQ(PM_Generator_StartAttribute(h, 0, 0, &tooWide, 12), 1);
    PM_AlphaMaskRecord mask{0, 0, 8, 8, 4, 4, -1, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartAlphaMask(h, &mask), 0);
    // Only page 1 ends its attribute explicitly. The other pages leave the attribute, image and
    // alpha mask open for FinishPage and ReleasePage to give back.
    if (page == 1) {
      ASSERT_EQ(PM_Generator_EndAttribute(h), 0);
    }
    PM_PageDescriptor* descriptor = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(h, &descriptor), 0);
    ASSERT_EQ(PM_Generator_ReleasePage(h), 0);
    EXPECT_EQ(HighInUse(env.services()), created);
  }
  EXPECT_EQ(PM_Generator_Destroy(h), 0);
  EXPECT_EQ(HighInUse(env.services()), baseline);
  // No directory entries are left after Destroy.
  EXPECT_TRUE(env.directory().entries().empty());
}

}  // namespace
