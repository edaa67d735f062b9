// The fixture of the raster-operation pages: each page is drawn twice through
// the exports on the whole engine, once through a command chain with the
// reduction filter in front of the terminator and once through a chain
// without it, both rendered into Omba page files and read back; images,
// colours and shapes are drawn with a few helpers.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "Imager/src/IMG_CommandChainLinks.h"
#include "Imager/src/IMG_Job.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_JobContext.h"
#include "platform/PK_MessageSink.h"
#include "support/EnginePages.h"
#include "support/JobRecords.h"
#include "support/RopReductionChains.h"

constexpr uint16_t kWidth = 96;
constexpr uint16_t kHeight = 64;
constexpr int32_t kBinary = 1, kTernary = 2;
constexpr int32_t kStroke = 1, kFill = 2;
constexpr int32_t kRgb = 4;

// An image of 8-bit RGB pixels (blue, green, red) placed at (x, y), a source
// pixels per device pixel.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
  void set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &bytes[size_t(3 * (y * width + x))];
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
};

// Black where inside(x, y), white elsewhere.
inline Image blackWhite(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& inside) {
  Image image{w, h, std::vector<uint8_t>(size_t(3 * w * h), 255)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (inside(x, y)) image.set(x, y, 0, 0, 0);
  return image;
}

// Coloured where inside(x, y) (a pattern of the position), `outside` elsewhere.
inline Image coloured(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& inside,
               uint8_t outside) {
  Image image{w, h, std::vector<uint8_t>(size_t(3 * w * h), outside)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (inside(x, y))
        image.set(x, y, uint8_t(40 + 13 * x), uint8_t(200 - 9 * y), uint8_t((x * y) & 0xFF));
  return image;
}

inline bool disc(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

class RopReductionPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.ready());
    handle_ = engine_.handle();
    PK_MessageSink_Attach(&collect, this);
  }
  void TearDown() override { PK_MessageSink_Attach(nullptr, nullptr); }

  // One page through the given chain: its colour values.
  std::vector<uint32_t> page(const IMG_CommandChainLinks* chain, const std::function<void()>& draw) {
    handle_->imagerJob->chain = chain;
    std::vector<uint32_t> colours = pages_->page(draw);
    // Red, green and blue; the fourth byte is left over: the colour conversion
    // stops before the device stage and writes three components, so that byte
    // holds the operation code on span lines and a leftover colour byte on
    // lines painted as pixels.
    for (uint32_t& v : colours) v &= 0xFF00FFFFu;
    return colours;
  }

  // Draws the calls through both chains; the pages must be equal. True when
  // the filtered run reduced.
  bool same(const std::function<void()>& draw, const std::string& what) {
    SCOPED_TRACE(what);
    messages_.clear();
    const std::vector<uint32_t> reduced = page(RopReductionFilteredChain(), draw);
    const bool didReduce = std::any_of(messages_.begin(), messages_.end(), [](const std::string& m) {
      return m.find("Reduced   (") != std::string::npos && m.find("-> OK") != std::string::npos;
    });
    const std::vector<uint32_t> plain = page(RopReductionPlainChain(), draw);
    int differing = 0;
    for (size_t i = 0; i < plain.size() && i < reduced.size(); ++i)
      if (plain[i] != reduced[i] && ++differing <= 4)
        ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": " << std::hex
                      << reduced[i] << " instead of " << plain[i];
    EXPECT_EQ(differing, 0);
    // The idiom painted something.
    EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [&](uint32_t v) { return v != plain[0]; }))
        << "blank page";
    return didReduce;
  }

  // Calls.
  void rop(int32_t kind, int32_t code) { EXPECT_EQ(HB_SetRopMode(handle_, kind, code), 0); }
  void fill(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t c[3] = {r, g, b};
    EXPECT_EQ(HB_SetSolidColor(handle_, 3, kRgb, c), 0);
    EXPECT_EQ(HB_SetDrawMode(handle_, kFill), 0);
  }
  void pen(uint8_t r, uint8_t g, uint8_t b, float width) {
    const uint8_t c[3] = {r, g, b};
    EXPECT_EQ(HB_SetSolidColor(handle_, 3, kRgb, c), 0);
    EXPECT_EQ(HB_SetDrawMode(handle_, kStroke), 0);
    EXPECT_EQ(HB_SetLineWidth(handle_, width), 0);
  }
  void rect(float x0, float y0, float x1, float y1) {
    EXPECT_EQ(HB_DrawRectangle(handle_, x0, y0, x1, y1, 1), 0);
  }
  void ellipse(float x, float y, float rx, float ry) {
    EXPECT_EQ(HB_DrawEllipsePie(handle_, x, y, rx, ry, 0, 360), 0);
  }
  void image(const Image& i, float x, float y, float a = 1, float d = 1) {
    EXPECT_EQ(HB_DrawImage(handle_, x, y, a, 0, 0, d, 0, 0, i.width, i.height, 0, 0, 0, 1, kRgb, 8,
                           0, 0, nullptr, 1, 8, 1, int32_t(i.bytes.size()), nullptr,
                           i.bytes.data(), nullptr),
              0);
  }
  void clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t a[2] = {x0, y0}, b[2] = {x1, y1};
    EXPECT_EQ(HB_SetRectangleClip(handle_, 2, a, b), 0);
  }
  // XOR red rectangles, copy a black one, XOR the red rectangles again;
  // between runs before the second XOR drawings.
  void xorBlackXor(const std::vector<std::array<float, 4>>& xors, const std::array<float, 4>& black,
                   const std::function<void()>& between = [] {}) {
    const auto red = [&] {
      for (const auto& r : xors) rect(r[0], r[1], r[2], r[3]);
    };
    fill(255, 0, 0);
    rop(kBinary, 7);
    red();
    rop(kBinary, 13);
    fill(0, 0, 0);
    rect(black[0], black[1], black[2], black[3]);
    rop(kBinary, 7);
    between();
    fill(255, 0, 0);
    red();
  }
  // XOR a red shape, paint black with the binary operation middle, XOR the
  // shape again, back to copy.
  void xorAroundBlack(const std::function<void()>& shape, int32_t middle,
                      const std::function<void()>& black) {
    fill(255, 0, 0);
    rop(kBinary, 7);
    shape();
    rop(kBinary, middle);
    black();
    rop(kBinary, 7);
    fill(255, 0, 0);
    shape();
    rop(kBinary, 13);
  }
  // Something under the idiom, so that keeping the page is seen.
  void background() {
    fill(40, 160, 220);
    rect(0, 0, kWidth / 2, kHeight);
    fill(250, 240, 10);
    ellipse(70, 20, 20, 14);
  }

  // The job's default resolutions: images at 300 dpi on a 600-dpi page.
  EnginePages engine_{kWidth, kHeight};
  EnginePages* pages_ = &engine_;  // the engine the pages are drawn on
  HB_Handle* handle_ = nullptr;
  std::vector<std::string> messages_;

 private:
  static void collect(void* self, int, const char* text) {
    static_cast<RopReductionPages*>(self)->messages_.emplace_back(text);
  }
};
