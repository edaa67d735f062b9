// Dispatch of the generator handle.
#include <gtest/gtest.h>

#include "tests/PageManager/DLTestEnv.h"

namespace {

// Every operation of the interface on a handle, with harmless arguments.
int32_t everyOperation(PM_Generator* h, int* failures) {
  // Each operation gets one value of its argument type so that every entry point in the interface
  // is called.
  PM_Rectangle r{0, 0, 0, 1};
  PM_RectangleInt ri{0, 0, 0, 1};
  PM_Trapezoid t{0, 0, 0, 1, 0, 0};
  PM_Span s{0, 0, 1};
  PM_SpanInt si{0, 0, 1};
  PM_Column c{0, 0, 1};
  PM_ColumnInt ci{0, 0, 1};
  PM_ThinLine l{0, 0, 1, 0};
  uint8_t bits = 0xFF;
  PM_Mask m{0, 0, 1, 1, 1, &bits};
  PM_ScaledMask sm{0, 0, 1, 1, 1, 1, 1, &bits};
  PM_ImageRecord image{0, 0, 1, 1, 1, 1, 0, 0, 0, nullptr, nullptr};
  PM_ImageSpan span{0, 0, 0};
  PM_AlphaMaskRecord alpha{};
  uint16_t counts = 1;
  int16_t runs[2] = {0, 0};
  PM_RunList list{0, 0, 1, 1, 1, 1, 1, &counts, runs};
  // Receives the page from PM_Generator_FinishPage.
  PM_PageDescriptor* page = nullptr;
  // Elements of a braced initializer are evaluated in order, so the page is started before drawing
  // and released last, and the handle sees a real call sequence.
  const int32_t results[] = {
      PM_Generator_StartPage(h, 10, 10, 0, PIXEL_FORMAT_RGB),
      PM_Generator_StartAttribute(h, 0, 0, nullptr, 12),
      PM_Generator_FillRectangleFloor(h, &r),
      PM_Generator_FillRectangle(h, &r),
      PM_Generator_FillRectangleInt(h, &ri),
      PM_Generator_FillTrapezoidFloor(h, &t),
      PM_Generator_FillTrapezoid(h, &t),
      PM_Generator_FillSpanFloor(h, &s),
      PM_Generator_FillSpan(h, &s),
      PM_Generator_FillColumnFloor(h, &c),
      PM_Generator_FillColumn(h, &c),
      PM_Generator_FillSpanInt(h, &si),
      PM_Generator_FillColumnInt(h, &ci),
      PM_Generator_DrawThinLine(h, &l),
      PM_Generator_DrawScaledMask(h, &sm),
      PM_Generator_StartImage(h, &image),
      PM_Generator_DrawImageSpans(h, &span, 1),
      PM_Generator_BeginImageSpans(h),
      PM_Generator_AddImageSpan(h, &span),
      PM_Generator_EndImageSpans(h),
      PM_Generator_DrawMask(h, &m),
      PM_Generator_DrawRunList(h, &list),
      PM_Generator_EndAttribute(h),
      PM_Generator_RequestFallback(h),
      PM_Generator_FinishPage(h, &page),
      PM_Generator_ReleasePage(h),
  };
  int n = 0;
  // The 26 listed operations are counted as failures only where they return exactly 1.
  for (int32_t result : results) n += result == 1 ? 1 : 0;
  // The five alpha-mask results are added as returned, so the totals match only if each failing
  // call gives 1 and each successful one gives 0.
  n += PM_Generator_StartAlphaMask(h, &alpha) + PM_Generator_DrawAlphaMaskSpans(h, &span, 1) +
       PM_Generator_BeginAlphaMaskSpans(h) + PM_Generator_AddAlphaMaskSpan(h, &span) +
       PM_Generator_EndAlphaMaskSpans(h);
  *failures = n;
  // 26 listed operations plus the 5 alpha-mask ones give 31.
  return static_cast<int32_t>(sizeof(results) / sizeof(results[0])) + 5;
}

TEST(Generator, NullHandleAndUnknownKindsFailEveryOperation) {
  int failures = 0;
  // With a null handle all 31 calls must fail.
  int total = everyOperation(nullptr, &failures);
  EXPECT_EQ(failures, total);
  EXPECT_EQ(PM_Generator_Destroy(nullptr), 1);
  // A handle of kind 2: every operation gives 1 and touches nothing.
  for (int32_t kind : {2, -1}) {
    int marker = 0x5A5A;
    // A handle whose kind is not 0 or 1. The marker behind its pointer shows that no operation
    // writes through it.
    PM_Generator other{kind, &marker};
    total = everyOperation(&other, &failures);
    EXPECT_EQ(failures, total) << kind;
    EXPECT_EQ(marker, 0x5A5A);
    EXPECT_EQ(PM_Generator_Destroy(&other), 1);
  }
  ServicesEnv env;
  // Create accepts only kinds 0 and 1 and refuses 2 and -1 with null.
  EXPECT_EQ(PM_Generator_Create(env.services(), TestRenderer(), nullptr, 10, 10, 2), nullptr);
  EXPECT_EQ(PM_Generator_Create(env.services(), TestRenderer(), nullptr, 10, 10, -1), nullptr);
}

TEST(Generator, DisplayListKindRunsEveryOperation) {
  ServicesEnv env;
  PM_Generator* h = PM_Generator_Create(env.services(), TestRenderer(), nullptr, 10, 10, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, PM_GENERATOR_DISPLAY_LIST);
  int failures = 0;
  // The total is not needed here; only the failure count is checked.
  everyOperation(h, &failures);
  // Only the five alpha-mask operations and the fallback request (none registered) fail.
  EXPECT_EQ(failures, 6);
  EXPECT_EQ(PM_Generator_Destroy(h), 0);
}

TEST(Generator, PageBufferKindRunsEveryOperation) {
  ServicesEnv env;
  PM_Generator* h = PM_Generator_Create(env.services(), TestRenderer(), nullptr, 10, 10, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, PM_GENERATOR_PAGE_BUFFER);
  int failures = 0;
  everyOperation(h, &failures);
  // The alpha-mask operations come after the page was released: the mask is
  // refused and its two span operations have no page to paint.
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(PM_Generator_Destroy(h), 0);
}

TEST(Generator, CreationAndDestructionGiveAllMemoryBack) {
  ServicesEnv env;
  HB_MemPoolStatistics before, after;
  HB_MemPool_GetStatistics(env.services()->displayListPool, &before);
  for (int i = 0; i < 4; ++i) {
    // i % 2 alternates between display-list and page-buffer handles, two of each.
    PM_Generator* h = PM_Generator_Create(env.services(), TestRenderer(), nullptr, 500, 700, i % 2);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(PM_Generator_StartPage(h, 500, 700, 0, PIXEL_FORMAT_RGB), 0);
    ASSERT_EQ(PM_Generator_StartAttribute(h, 0, 0, nullptr, 12), 0);
    PM_RectangleInt r{0, 600, 0, 400};
    ASSERT_EQ(PM_Generator_FillRectangleInt(h, &r), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(h), 0);
    PM_PageDescriptor* page = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(h, &page), 0);
    ASSERT_EQ(PM_Generator_ReleasePage(h), 0);
    EXPECT_EQ(PM_Generator_Destroy(h), 0);
  }
  HB_MemPool_GetStatistics(env.services()->displayListPool, &after);
  // The peak of taken bytes must not rise across the four full page cycles.
  EXPECT_EQ(after.highTakenBytes, before.highTakenBytes);
  // After destruction, nothing may be left in the test environment's directory.
  EXPECT_TRUE(env.directory().entries().empty());
}

}  // namespace
