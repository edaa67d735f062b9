// Images with the raster smoothing on, drawn through the exports on the whole
// engine and read back from the output: the page of a small photograph drawn
// at 5x equals the plain page of the smoothing's doubled image drawn at 2.5x,
// the caller's pixels stay as given, and two engines on two threads make the
// same pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Imager/image/IMG_RasterSmoothing.h"
#include "Imager/src/IMG_Job.h"
#include "interface/HB_Exports.h"
#include "services/HB_Services.h"
#include "support/EnginePages.h"
#include "support/TestDirectory.h"

namespace {

constexpr uint16_t kWidth = 160;
constexpr uint16_t kHeight = 120;

// A natural-looking photograph with a hard edge.
std::vector<uint8_t> photograph(int w, int h, int b) {
  std::vector<uint8_t> v(size_t(w) * h * b);
  std::mt19937 rng(21);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < b; ++k) {
        const int s = 70 + 5 * x + 3 * y + 15 * k + (x > w / 2 ? 60 : 0) + int(rng() % 11);
        v[(size_t(y) * w + x) * b + k] = uint8_t(std::clamp(s, 0, 255));
      }
  return v;
}

// colorSpace 4: direct colour of three bytes; 3: direct gray.
int32_t drawImage(HB_Handle* h, float scale, int w, int hgt, int32_t colorSpace,
                  const std::vector<uint8_t>& pixels) {
  return HB_DrawImage(h, 10, 8, 1 / scale, 0, 0, 1 / scale, 0, 0, w, hgt, 0, 0, 0, 1, colorSpace,
                      8, 0, 0, nullptr, 1, 8, 1, int32_t(pixels.size()), nullptr, pixels.data(),
                      nullptr);
}

// What the smoothing makes of the pixels, on a pool of its own.
std::vector<uint8_t> doubled(std::vector<uint8_t> rows, int w, int h, int b) {
  std::vector<uint64_t> area((4u << 20) / 8), raster(102400 / 8 + 1024);
  TestDirectory dir;
  void* areas[2] = {area.data(), raster.data()};
  size_t sizes[2] = {area.size() * 8, raster.size() * 8};
  HB_Services* services = HB_Services_Create(areas, sizes, 2, dir.path().c_str());
  IMG_JobContext context{};
  context.services = services;
  std::vector<uint8_t> out(rows.size() * 4);
  IMG_RasterSmoothingRequest r = {};
  r.servicesHolder = &context;
  r.colourModel = b == 3 ? 0 : 1;
  r.sourceWidth = uint16_t(w);
  r.sourceStride = uint16_t(w * b);
  r.sourceHeight = uint16_t(h);
  r.sourceRows = rows.data();
  r.destinationWidth = uint16_t(2 * w);
  r.destinationHeight = uint16_t(2 * h);
  EXPECT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
  r.destinationRowBytes = uint16_t(2 * w * b);
  r.destinationBuffer = out.data();
  EXPECT_EQ(IMG_RasterSmoothing_Execute(&r), 0);
  HB_Services_Destroy(services);
  return out;
}

TEST(ImageSmoothingPages, SmoothedPageIsThePlainPageOfTheDoubledImage) {
  EnginePages engine(kWidth, kHeight);
  ASSERT_TRUE(engine.ready());
  HB_Handle* h = engine.handle();
  const int w = 24, hgt = 18;
  for (int b : {3, 1}) {
    SCOPED_TRACE(b == 3 ? "colour" : "gray");
    const int32_t space = b == 3 ? 4 : 3;
    const std::vector<uint8_t> pixels = photograph(w, hgt, b);
    std::vector<uint8_t> given = pixels;
    // The mode is set between pages.
    ASSERT_EQ(HB_SetRasterSmoothingMode(h, 2, 0), 0);
    const std::vector<uint32_t> smoothed =
        engine.page([&] { EXPECT_EQ(drawImage(h, 5, w, hgt, space, given), 0); });
    ASSERT_EQ(HB_SetRasterSmoothingMode(h, 0, 0), 0);
    EXPECT_EQ(given, pixels);
    const std::vector<uint8_t> twice = doubled(pixels, w, hgt, b);
    const std::vector<uint32_t> plain =
        engine.page([&] { EXPECT_EQ(drawImage(h, 2.5f, 2 * w, 2 * hgt, space, twice), 0); });
    const std::vector<uint32_t> unsmoothed =
        engine.page([&] { EXPECT_EQ(drawImage(h, 5, w, hgt, space, pixels), 0); });
    ASSERT_EQ(smoothed.size(), size_t(kWidth) * kHeight);
    EXPECT_GT(std::count_if(smoothed.begin(), smoothed.end(),
                            [&](uint32_t v) { return v != smoothed[0]; }),
              100 * 80);  // the image is on the page
    EXPECT_EQ(smoothed, plain);
    EXPECT_NE(smoothed, unsmoothed);  // the smoothing did something
  }
}

TEST(ImageSmoothingPages, TwoEnginesOnTwoThreadsMakeTheSamePages) {
  const int w = 30, hgt = 20;
  const std::vector<uint8_t> colour = photograph(w, hgt, 3), gray = photograph(w, hgt, 1);
  std::vector<uint32_t> pages[2][2];
  auto run = [&](int k) {
    EnginePages engine(kWidth, kHeight);
    if (!engine.ready()) return;
    HB_Handle* h = engine.handle();
    EXPECT_EQ(HB_SetRasterSmoothingMode(h, 2, 0), 0);
    for (int i = 0; i < 2; ++i)
      pages[k][i] = engine.page(
          [&] { EXPECT_EQ(drawImage(h, 4, w, hgt, i == 0 ? 4 : 3, i == 0 ? colour : gray), 0); });
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(pages[0][i].size(), size_t(kWidth) * kHeight);
    EXPECT_EQ(pages[0][i], pages[1][i]);
  }
}

}  // namespace
