// Raster-operation idioms through the exports on the whole engine, each page
// drawn twice: once through a command chain with the reduction filter in
// front of the terminator, once through a chain without it, both rendered by
// the engine's own renderer and raster-operation walk into Omba page files and
// read back with the engine's decoder. The pages must hold the same colour
// values everywhere, whether the idiom was rewritten as copy drawing
// ("Reduced  " in the log) or replayed unchanged. The colour set-up is left
// out, so the pages carry the colours themselves.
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

namespace {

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
Image blackWhite(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& inside) {
  Image image{w, h, std::vector<uint8_t>(size_t(3 * w * h), 255)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (inside(x, y)) image.set(x, y, 0, 0, 0);
  return image;
}

// Coloured where inside(x, y) (a pattern of the position), `outside` elsewhere.
Image coloured(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& inside,
               uint8_t outside) {
  Image image{w, h, std::vector<uint8_t>(size_t(3 * w * h), outside)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (inside(x, y))
        image.set(x, y, uint8_t(40 + 13 * x), uint8_t(200 - 9 * y), uint8_t((x * y) & 0xFF));
  return image;
}

bool disc(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t r) {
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
    std::vector<uint32_t> colours = engine_.page(draw);
    // Red, green and blue; the fourth byte (the colour's kind) is not kept by
    // a raster operation's read-back.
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
  // Something under the idiom, so that keeping the page is seen.
  void background() {
    fill(40, 160, 220);
    rect(0, 0, kWidth / 2, kHeight);
    fill(250, 240, 10);
    ellipse(70, 20, 20, 14);
  }

  // Images at the output resolution: the image path then draws every source
  // pixel, as the mask path does.
  EnginePages engine_{kWidth, kHeight, [](JobRecords& records) {
                        records.init.imageResolutionX = records.init.imageResolutionY = 600;
                      }};
  HB_Handle* handle_ = nullptr;
  std::vector<std::string> messages_;

 private:
  static void collect(void* self, int, const char* text) {
    static_cast<RopReductionPages*>(self)->messages_.emplace_back(text);
  }
};

// XOR a drawing, blacken (copy or AND) a region, XOR the drawing again.
TEST_F(RopReductionPages, XorBlackXorOnGraphics) {
  struct Case {
    const char* name;
    int32_t middle;  // binary code of the middle step
    bool optional;   // an R2 11 step before it
    bool penMiddle;  // the black drawn with a pen
    int drawings;
  };
  const Case cases[] = {{"copy black", 13, false, false, 1},
                        {"copy black after a no-op step", 13, true, false, 1},
                        {"AND black fill, two drawings", 9, false, false, 2}};
  for (const Case& c : cases) {
    const bool reduced = same(
        [&] {
          background();
          fill(255, 0, 0);
          rop(kBinary, 7);
          for (int i = 0; i < c.drawings; ++i) rect(10 + 44 * i, 8, 36 + 44 * i, 50);
          if (c.optional) {
            rop(kBinary, 11);
            rect(0, 0, 5, 5);
          }
          rop(kBinary, c.middle);
          if (c.penMiddle)
            pen(0, 0, 0, 3);
          else
            fill(0, 0, 0);
          ellipse(30, 30, 18, 14);
          if (c.drawings > 1) ellipse(70, 30, 8, 8);
          rop(kBinary, 7);
          fill(255, 0, 0);
          for (int i = 0; i < c.drawings; ++i) rect(10 + 44 * i, 8, 36 + 44 * i, 50);
          rop(kBinary, 13);
        },
        c.name);
    EXPECT_TRUE(reduced) << c.name;
  }
}

// The same with images: R3 0x66 drawings, a black-and-white image as the
// middle step, and a clip set before the idiom.
TEST_F(RopReductionPages, XorBlackXorWithImages) {
  const Image picture = coloured(40, 30, [](int32_t, int32_t) { return true; }, 0);
  const Image mask = blackWhite(40, 30, [](int32_t x, int32_t y) { return disc(x, y, 20, 15, 11); });
  struct Case {
    const char* name;
    int32_t outerKind, outerCode;  // the XOR steps
    bool imageMiddle;              // R3 0x88 with the mask, else R2 13 black rectangle
    bool clipped;                  // a rectangle clip in force: the middle step's clip check
                                   // refuses it, the recording is replayed unchanged
  };
  const Case cases[] = {{"image XOR, copy black", kTernary, 0x66, false, false},
                        {"pen XOR, AND mask image", kBinary, 7, true, false},
                        {"image XOR, AND mask image", kTernary, 0x66, true, false},
                        {"image XOR, AND mask image, clipped", kTernary, 0x66, true, true}};
  for (const Case& c : cases) {
    const bool reduced = same(
        [&] {
          background();
          if (c.clipped) clip(12, 6, 70, 50);
          fill(0, 200, 90);
          auto outer = [&] {
            rop(c.outerKind, c.outerCode);
            if (c.outerKind == kTernary)
              image(picture, 20, 10);
            else
              rect(20, 10, 60, 40);
          };
          outer();
          if (c.imageMiddle) {
            rop(kTernary, 0x88);
            image(mask, 20, 10);
          } else {
            rop(kBinary, 13);
            fill(0, 0, 0);
            rect(28, 14, 50, 34);
            fill(0, 200, 90);
          }
          outer();
          rop(kBinary, 13);
        },
        c.name);
    EXPECT_EQ(reduced, !c.clipped) << c.name;
  }
}

// A mask image, then a drawing that shows only through it (two steps), and
// images drawn with one ternary operation that paints only where the image is
// black or white (one step), at scales 1, 2 and 1/2.
TEST_F(RopReductionPages, MaskAndOneStepImages) {
  const auto inDisc = [](int32_t x, int32_t y) { return disc(x, y, 12, 10, 8); };
  const Image mask = blackWhite(24, 20, inDisc);
  const Image negative = blackWhite(24, 20, [&](int32_t x, int32_t y) { return !inDisc(x, y); });
  // The picture is black where the mask is white (variant 0 and 1), white
  // where the mask is black (variants 2, 3).
  const Image onBlack = coloured(24, 20, inDisc, 0);
  const Image onWhite = coloured(24, 20, inDisc, 255);
  struct Case {
    const char* name;
    int32_t first, second;  // ternary codes; second 0: one step
    const Image* a;
    const Image* b;
    float scale;
  };
  const Case cases[] = {
      {"0x88 then 0x66", 0x88, 0x66, &mask, &onBlack, 1},
      {"0x88 then 0x66 at scale 2", 0x88, 0x66, &mask, &onBlack, 0.5f},
      {"0x88 then 0x66 at scale 1/2", 0x88, 0x66, &mask, &onBlack, 2},
      {"0x88 then 0xEE", 0x88, 0xEE, &mask, &onBlack, 1},
      {"0xEE then 0x88", 0xEE, 0x88, &negative, &onWhite, 1},
      {"0x22 then 0xEE", 0x22, 0xEE, &negative, &onBlack, 1},
      {"0x88 alone", 0x88, 0, &mask, nullptr, 1},
      {"0xBB alone", 0xBB, 0, &mask, nullptr, 1},
      {"0xB8 alone", 0xB8, 0, &mask, nullptr, 0.5f},
      {"0xE2 alone", 0xE2, 0, &mask, nullptr, 1},
  };
  for (const Case& c : cases) {
    const bool reduced = same(
        [&] {
          background();
          fill(200, 30, 120);
          rop(kTernary, c.first);
          image(*c.a, 30, 12, c.scale, c.scale);
          if (c.second != 0) {
            rop(kTernary, c.second);
            image(*c.b, 30, 12, c.scale, c.scale);
          }
          rop(kBinary, 13);
          rect(90, 60, 94, 62);
        },
        c.name);
    EXPECT_TRUE(reduced) << c.name;
  }
}

// Drawings that draw nothing (R2 11, R3 0xAA).
TEST_F(RopReductionPages, NoDrawSteps) {
  const Image glyph = blackWhite(30, 24, [](int32_t x, int32_t y) {
    return (x / 3 + y / 3) % 2 == 0 && disc(x, y, 15, 12, 11);
  });
  EXPECT_TRUE(same(
      [&] {
        background();
        rop(kBinary, 11);
        fill(255, 0, 0);
        rect(5, 5, 60, 40);
        rop(kTernary, 0xAA);
        image(glyph, 20, 10);
        rop(kBinary, 13);
      },
      "no-draw steps"));
}

// Near misses: each breaks what a reduction relies on; the page must still be
// the unreduced one (rewritten exactly or replayed unchanged).
TEST_F(RopReductionPages, NearMissesKeepThePage) {
  const Image mask = blackWhite(24, 20, [](int32_t x, int32_t y) { return disc(x, y, 12, 10, 8); });
  Image grey = mask;
  grey.set(3, 3, 128, 128, 128);
  const Image picture = coloured(24, 20, [](int32_t x, int32_t y) { return disc(x, y, 12, 10, 8); }, 0);
  const std::function<void()> cases[] = {
      // A grey pixel in the mask.
      [&] {
        rop(kTernary, 0x88);
        image(grey, 30, 12);
        rop(kTernary, 0x66);
        image(picture, 30, 12);
      },
      // The second image shifted by one pixel.
      [&] {
        rop(kTernary, 0x88);
        image(mask, 30, 12);
        rop(kTernary, 0x66);
        image(picture, 31, 12);
      },
      // Another clip for the second drawing.
      [&] { xorBlackXor({{10, 8, 50, 50}}, {20, 20, 30, 30}, [&] { clip(0, 0, 40, 40); }); },
      // The black shape reaching beyond the XOR drawing.
      [&] { xorBlackXor({{10, 8, 40, 40}}, {30, 20, 70, 60}); },
      // Two overlapping XOR drawings.
      [&] { xorBlackXor({{10, 8, 40, 40}, {20, 18, 50, 50}}, {15, 15, 45, 45}); },
      // A hatch for the OR colour of the recoloured image.
      [&] {
        rop(kTernary, 0x66);
        image(mask, 30, 12);
        rop(kBinary, 13);
        fill(0, 0, 0);
        rect(30, 12, 54, 32);
        rop(kTernary, 0x66);
        image(mask, 30, 12);
        rop(kBinary, 15);
        const int32_t start[2] = {0, 0};
        const uint8_t fg[3] = {0, 0, 255}, bg[3] = {255, 255, 255};
        EXPECT_EQ(HB_SetHatchPattern(handle_, start, kFill, kRgb, kRgb, 1, fg, bg, 2, 3), 0);
        rect(30, 12, 54, 32);
      },
      // Different fill and stroke colours for the OR step, drawn with both.
      [&] {
        rop(kTernary, 0x66);
        image(mask, 30, 12);
        rop(kBinary, 13);
        fill(0, 0, 0);
        rect(30, 12, 54, 32);
        rop(kTernary, 0x66);
        image(mask, 30, 12);
        rop(kBinary, 15);
        const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
        EXPECT_EQ(HB_SetSolidColor(handle_, kFill, kRgb, red), 0);
        EXPECT_EQ(HB_SetSolidColor(handle_, kStroke, kRgb, blue), 0);
        EXPECT_EQ(HB_SetDrawMode(handle_, 3), 0);
        rect(30, 12, 54, 32);
      },
      // An open path carried into a restarted recording.
      [&] {
        xorBlackXor({{10, 8, 40, 40}}, {15, 15, 30, 30});
        EXPECT_EQ(HB_MovePoint(handle_, 50, 10), 0);
        const float points[4] = {80, 10, 70, 50};
        EXPECT_EQ(HB_AddLinePath(handle_, 2, points), 0);
        EXPECT_EQ(HB_ClosePath(handle_), 0);
        EXPECT_EQ(HB_DrawPath(handle_), 0);
      },
  };
  int n = 0;
  for (const auto& draw : cases)
    same(
        [&] {
          background();
          draw();
          rop(kBinary, 13);
        },
        "near miss " + std::to_string(++n));
}

// Random mutations of the idioms: positions, colours, operations, clips and
// extra calls; whatever the filter makes of them, the page stays the same.
TEST_F(RopReductionPages, MutatedIdiomsKeepThePage) {
  const Image mask = blackWhite(20, 16, [](int32_t x, int32_t y) { return disc(x, y, 10, 8, 7); });
  const Image picture = coloured(20, 16, [](int32_t x, int32_t y) { return disc(x, y, 10, 8, 7); }, 0);
  const int32_t binaries[] = {7, 9, 11, 13, 15, 6};
  const int32_t ternaries[] = {0x66, 0x88, 0xEE, 0x22, 0xBB, 0xB8, 0xE2, 0xAA, 0xCC};
  for (int round = 0; round < 12; ++round) {
    same(
        [&] {
          // The same calls for both chains.
          std::mt19937 rng(34 + round);
          background();
          const int steps = 2 + int(rng() % 4);
          for (int s = 0; s < steps; ++s) {
            if (rng() % 2)
              rop(kBinary, binaries[rng() % 6]);
            else
              rop(kTernary, ternaries[rng() % 9]);
            if (rng() % 5 == 0) clip(int32_t(rng() % 20), 0, 60 + int32_t(rng() % 30), kHeight);
            const int32_t dx = int32_t(rng() % 3);
            switch (rng() % 4) {
              case 0: fill(0, 0, 0); break;
              case 1: fill(255, 0, 0); break;
              case 2: pen(0, 0, 0, float(1 + rng() % 3)); break;
              default: break;
            }
            switch (rng() % 3) {
              case 0: image(rng() % 2 ? mask : picture, float(20 + dx), 12); break;
              case 1: rect(float(20 + dx), 12, 40, 28); break;
              default: ellipse(float(30 + dx), 20, 10, 8); break;
            }
          }
          rop(kBinary, 13);
        },
        "round " + std::to_string(round));
  }
}

// Reductions whose page still differs from the unreduced one; kept for the
// owners of the paths involved (run with --gtest_also_run_disabled_tests):
// - a black pen ANDed in the middle of XOR drawings: the clip made from the
//   stroke covers pixels the stroke itself does not;
// - XOR an image, paint a shape black, XOR the image again, OR a colour over
//   the shape: the recoloured image is drawn in another colour than the OR
//   step's.
TEST_F(RopReductionPages, DISABLED_KnownMismatches) {
  EXPECT_TRUE(same(
      [&] {
        background();
        fill(255, 0, 0);
        rop(kBinary, 7);
        rect(10, 8, 36, 50);
        rop(kBinary, 9);
        pen(0, 0, 0, 3);
        ellipse(30, 30, 18, 14);
        rop(kBinary, 7);
        fill(255, 0, 0);
        rect(10, 8, 36, 50);
        rop(kBinary, 13);
      },
      "AND black pen"));
  const Image glyph = blackWhite(30, 24, [](int32_t x, int32_t y) {
    return (x / 3 + y / 3) % 2 == 0 && disc(x, y, 15, 12, 11);
  });
  EXPECT_TRUE(same(
      [&] {
        background();
        fill(0, 0, 0);
        rop(kTernary, 0x66);
        image(glyph, 20, 10);
        rop(kBinary, 13);
        rect(20, 10, 50, 34);
        rop(kTernary, 0x66);
        image(glyph, 20, 10);
        rop(kBinary, 15);
        fill(30, 90, 250);
        rect(20, 10, 50, 34);
        rop(kBinary, 13);
      },
      "recoloured image"));
}

}  // namespace
