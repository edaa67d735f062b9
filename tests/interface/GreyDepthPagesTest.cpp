// Direct grey images of 1, 4 and 8 bits through the exports on the whole
// engine, read back from its output: a grey value v of n bits is an amount of
// ink, 0 white and 2^n - 1 full black, so each pixel must show as the direct
// colour pixel whose three bytes are 255 - v x 255 / (2^n - 1). Every value of
// the 1- and 4-bit depths and all 256 of the 8-bit depth are drawn, enlarged
// four times and as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interface/HB_Exports.h"
#include "support/EnginePages.h"

namespace {

constexpr uint16_t kWidth = 160;
constexpr uint16_t kHeight = 96;
constexpr int32_t kGrey = 3, kRgb = 4;     // the host's colour spaces
constexpr uint32_t kColour = 0xFF00FFFFu;  // the colour bytes of a page word

void fullImageResolution(JobRecords& r) {
  r.init.imageResolutionX = r.init.outputResolutionX;
  r.init.imageResolutionY = r.init.outputResolutionY;
}

struct GreyImage {
  int32_t depth, width, height;
  std::vector<uint32_t> values;  // row by row
};

// Every value of the depth at least once, in rows that differ.
GreyImage everyValue(int32_t depth) {
  const int32_t levels = 1 << depth;
  GreyImage g{depth, depth == 8 ? 16 : (depth == 4 ? 16 : 8), depth == 8 ? 16 : 2, {}};
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x) {
      const int32_t i = y * g.width + x;
      const int32_t v =
          depth == 1 ? ((0xB2 >> (7 - x)) & 1) ^ y : (y % 2 == 0 ? i : levels - 1 - x);
      g.values.push_back(static_cast<uint32_t>(v % levels));
    }
  return g;
}

// The host's rows: pixels packed most significant bits first, rows padded to
// whole bytes.
std::vector<uint8_t> packed(const GreyImage& g) {
  const int32_t stride = (g.width * g.depth + 7) / 8;
  std::vector<uint8_t> rows(size_t(stride) * g.height, 0);
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x) {
      const int32_t bit = x * g.depth;
      const uint32_t v = g.values[size_t(y) * g.width + x];
      rows[size_t(y) * stride + bit / 8] |= uint8_t(v << (8 - g.depth - bit % 8));
    }
  return rows;
}

// The direct colour pixels (blue, green, red) the grey values stand for.
std::vector<uint8_t> asColour(const GreyImage& g) {
  const uint32_t top = (1u << g.depth) - 1;
  std::vector<uint8_t> bytes;
  for (uint32_t v : g.values) bytes.insert(bytes.end(), 3, uint8_t(255 - v * 255 / top));
  return bytes;
}

int32_t draw(HB_Handle* h, float scale, int32_t w, int32_t hgt, int32_t space, int32_t depth,
             const std::vector<uint8_t>& rows) {
  return HB_DrawImage(h, 8, 6, 1 / scale, 0, 0, 1 / scale, 0, 0, w, hgt, 0, 0, 0, 1, space, 8, 0, 0,
                      nullptr, 1, depth, 1, static_cast<int32_t>(rows.size()), nullptr, rows.data(),
                      nullptr);
}

TEST(GreyDepthPages, EveryGreyValueShowsAsItsShareOfBlack) {
  EnginePages engine(kWidth, kHeight, fullImageResolution);
  ASSERT_TRUE(engine.ready());
  HB_Handle* h = engine.handle();
  for (int32_t depth : {1, 4, 8}) {
    for (float scale : {4.0f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << depth << " bits, " << scale << "x");
      const GreyImage g = everyValue(depth);
      const std::vector<uint8_t> grey = packed(g), colour = asColour(g);
      const std::vector<uint32_t> got =
          engine.page([&] { EXPECT_EQ(draw(h, scale, g.width, g.height, kGrey, depth, grey), 0); });
      const std::vector<uint32_t> want =
          engine.page([&] { EXPECT_EQ(draw(h, scale, g.width, g.height, kRgb, 8, colour), 0); });
      int differing = 0;
      for (size_t i = 0; i < got.size(); ++i)
        if ((got[i] & kColour) != (want[i] & kColour) && ++differing <= 6)
          ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": " << std::hex << got[i]
                        << " instead of " << want[i];
      EXPECT_EQ(differing, 0);
      EXPECT_GT(std::count_if(want.begin(), want.end(),
                              [&](uint32_t v) { return (v & kColour) != (want[0] & kColour); }),
                0)
          << "the image is not on the page";
    }
  }
}

}  // namespace
