// The back half end to end: primitives through the display-list generator,
// rendered by the renderer through the real distributor into an Omba page file
// (the edge-sink manager's Omba formatter and encoder, writing to a file), the
// file decoded back with the engine's Omba decoder and compared pixel for pixel
// with the brute-force painter's picture of the same primitives.
#include <gtest/gtest.h>

#include <vector>

#include "BackHalf.h"
#include "MessageLog.h"
#include "PageManager/src/PM_Generator.h"
#include "support/DLSamplePages.h"

namespace {

constexpr int32_t kWidth = BackHalf::kWidth;
constexpr int32_t kHeight = BackHalf::kHeight;

TEST(BackHalf, PrimitivesComeBackFromTheOmbaFilePixelForPixel) {
  BackHalf job;
  ASSERT_TRUE(job.ready());
  ASSERT_EQ(job.StartJob(), 0);
  std::vector<TestBitmap> models;
  for (uint32_t seed : {11u, 12u}) {
    TestBitmap model(kWidth, kHeight, 0xFFFFFF);
    ASSERT_EQ(
        job.Page([&](PM_Generator* g) { DLSamplePages_DrawRandom(g, seed, 600, 12, &model); }), 0);
    models.push_back(model);
  }
  // Crossed trapezoids paint only where their ends do not cross.
  TestBitmap crossed(kWidth, kHeight, 0xFFFFFF);
  ASSERT_EQ(job.Page([&](PM_Generator* g) { DLSamplePages_DrawCrossedTrapezoids(g, &crossed); }),
            0);
  models.push_back(crossed);
  // An empty page is white.
  ASSERT_EQ(job.Page([](PM_Generator*) {}), 0);
  models.push_back(TestBitmap(kWidth, kHeight, 0xFFFFFF));
  ASSERT_EQ(job.EndJob(), 0);

  std::vector<TestBitmap> pages = job.Decode();
  ASSERT_EQ(pages.size(), models.size());
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(pages[i].Differences(models[i]), "") << "page " << i;
  EXPECT_EQ(job.imaging().services()->displayListPool->lent, 0);
}

// A page that fails in the middle of its pass gives every line back to the
// job's pool and ends its pass; the next page of the job renders whole.
TEST(BackHalf, AFailedPageLeavesThePoolWholeForTheNextPage) {
  MessageLog log;
  BackHalf job;
  ASSERT_TRUE(job.ready());
  ASSERT_EQ(job.StartJob(), 0);
  const ES_LinePool* pool = job.manager()->pool;
  // An image whose rows never reached the page raster file cannot be read
  // back: the page fails on its first line (40 of 120).
  ASSERT_EQ(job.Page([](PM_Generator* g) {
    ASSERT_EQ(PM_Generator_StartAttribute(g, 2, 0, nullptr, 12), 0);
    PM_ImageRecord image{10, 40, 100, 60, 100, 60, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartImage(g, &image), 0);
    ASSERT_EQ(image.inFile, 1);
    PM_ImageSpan spans[2] = {{40, 10, 109}, {41, 10, 109}};
    ASSERT_EQ(PM_Generator_DrawImageSpans(g, spans, 2), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
  }),
            1);
  EXPECT_EQ(log.errors("Renderer/src/RND_DLRasterSupport.cpp"), (std::vector<int>{168}));
  EXPECT_EQ(log.errors(kRendererSource), (std::vector<int>{1657, 509}));
  // Every line the renderer took is back; the Omba encoder keeps its reference
  // line of the short page until its next page begins.
  EXPECT_GE(pool->freeSpanCount, pool->spanLineCount - 1);
  EXPECT_EQ(job.imaging().services()->displayListPool->lent, 0);
  for (int i = 0; i < 3; ++i) {
    TestBitmap model(kWidth, kHeight, 0xFFFFFF);
    ASSERT_EQ(
        job.Page([&](PM_Generator* g) { DLSamplePages_DrawRandom(g, 5 + i, 200, 12, &model); }), 0);
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  }
  ASSERT_EQ(job.EndJob(), 0);
}

}  // namespace
