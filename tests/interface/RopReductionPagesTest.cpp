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

#include "interface/RopReductionPagesFixture.h"

namespace {

// XOR a drawing, blacken (copy or AND) a region, XOR the drawing again. A
// wide stroke under an operation other than copy is filled as one outline,
// under copy (and in a clip) painted with pens: the two differ at the edges,
// so a wide stroke is rewritten only where it was drawn with copy. A thin one
// is the same thin lines either way, but where they meet XOR paints twice.
TEST_F(RopReductionPages, XorBlackXorOnGraphics) {
  struct Case {
    const char* name;
    int32_t middle;  // binary code of the middle step
    bool optional;   // an R2 11 step before it
    float penMiddle;  // the black drawn with a pen this wide, else filled
    float penOuter;   // the XOR drawings stroked this wide, else filled
    bool ellipse;     // the XOR drawing an ellipse under a black rectangle
    int drawings;
    bool reduces;
  };
  const Case cases[] = {
      {"copy black", 13, false, 0, 0, false, 1, true},
      {"copy black after a no-op step", 13, true, 0, 0, false, 1, true},
      {"AND black fill, two drawings", 9, false, 0, 0, false, 2, true},
      {"copy black pen", 13, false, 3, 0, false, 1, true},
      {"AND black pen", 9, false, 3, 0, false, 1, false},
      {"AND black thin pen", 9, false, 1, 0, false, 1, true},
      {"XOR pen, copy black", 13, false, 0, 3, true, 1, false},
      {"XOR thin pen, copy black", 13, false, 0, 1.4f, true, 1, false},
      {"XOR thin rectangle outlines, AND black", 9, false, 0, 1, false, 2, true},
  };
  for (const Case& c : cases) {
    const auto red = [&] {
      if (c.penOuter > 0)
        pen(255, 0, 0, c.penOuter);
      else
        fill(255, 0, 0);
    };
    // A stroked XOR drawing is an ellipse under a black rectangle.
    const auto outer = [&] {
      if (c.ellipse)
        ellipse(30, 30, 18, 14);
      else
        for (int i = 0; i < c.drawings; ++i) rect(10 + 44 * i, 8, 36 + 44 * i, 50);
    };
    const bool reduced = same(
        [&] {
          background();
          red();
          rop(kBinary, 7);
          outer();
          if (c.optional) {
            rop(kBinary, 11);
            rect(0, 0, 5, 5);
          }
          rop(kBinary, c.middle);
          if (c.penMiddle > 0)
            pen(0, 0, 0, c.penMiddle);
          else
            fill(0, 0, 0);
          if (c.ellipse)
            rect(8, 12, 52, 48);
          else
            ellipse(30, 30, 18, 14);
          if (c.drawings > 1) ellipse(70, 30, 8, 8);
          rop(kBinary, 7);
          red();
          outer();
          rop(kBinary, 13);
        },
        c.name);
    EXPECT_EQ(reduced, c.reduces) << c.name;
    const bool refused = std::any_of(messages_.begin(), messages_.end(), [](const std::string& m) {
      return m.find("Graphics Stroke Not Copy") != std::string::npos;
    });
    EXPECT_EQ(refused, !c.reduces) << c.name;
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

// Images drawn above the image resolution are stored at it; the masks and
// recoloured images a reduction makes of them must be stored alike. Odd
// sizes at fractional positions, at scales 1, 1/2, 2 and 3/2 and mirrored,
// on the job's default resolutions and on an engine whose image resolution
// differs per axis (1/3 and 3/4 of the output's).
TEST_F(RopReductionPages, ImagesAtTheImageResolution) {
  const auto inDisc = [](int32_t x, int32_t y) { return disc(x, y, 11, 8, 7); };
  const Image mask = blackWhite(23, 17, inDisc);
  const Image onBlack = coloured(23, 17, inDisc, 0);
  const Image picture = coloured(23, 17, [](int32_t, int32_t) { return true; }, 0);
  struct Scale {
    const char* name;
    float a, d;  // source pixels per user unit
    float x, y;
  };
  const Scale scales[] = {{"scale 1", 1, 1, 30.5f, 12.25f},
                          {"scale 1/2", 2, 2, 31, 13},
                          {"scale 2", 0.5f, 0.5f, 20.5f, 8},
                          {"scale 3/2", 2 / 3.0f, 2 / 3.0f, 25.25f, 10.5f},
                          {"mirrored", -1, 1, 60.5f, 12}};
  const auto run = [&](const char* engine) {
    for (const Scale& s : scales) {
      const auto at = [&](const Image& i, int32_t kind, int32_t code) {
        rop(kind, code);
        image(i, s.x, s.y, s.a, s.d);
      };
      const std::string name = std::string(engine) + ", " + s.name;
      EXPECT_TRUE(same(
          [&] {
            background();
            fill(200, 30, 120);
            at(mask, kTernary, 0x88);
            rop(kBinary, 13);
          },
          name + ": 0x88 alone"));
      EXPECT_TRUE(same(
          [&] {
            background();
            at(mask, kTernary, 0x88);
            at(onBlack, kTernary, 0x66);
            rop(kBinary, 13);
          },
          name + ": 0x88 then 0x66"));
      EXPECT_TRUE(same(
          [&] {
            background();
            fill(0, 200, 90);
            at(picture, kTernary, 0x66);
            at(mask, kTernary, 0x88);
            at(picture, kTernary, 0x66);
            rop(kBinary, 13);
          },
          name + ": image XOR, AND mask image, XOR"));
    }
  };
  run("300 of 600 dpi");
  EnginePages uneven{kWidth, kHeight, [](JobRecords& records) {
                       records.init.imageResolutionX = 200;
                       records.init.imageResolutionY = 450;
                     }};
  ASSERT_TRUE(uneven.ready());
  pages_ = &uneven;
  handle_ = uneven.handle();
  run("200 x 450 of 600 dpi");
  pages_ = &engine_;
  handle_ = engine_.handle();
}

// Sequences that miss a required step of every pattern they start: an XOR
// drawing repeated with no black step between (straight, or with a no-op step
// between), an image XOR repeated so, and an image XOR with its black shape
// and OR colour but not its second XOR. Each repeats its drawings exactly, so
// that only the missing step stands against a rewrite: the attempt must be
// cancelled at the step that skips ("Unsupported"), nothing rewritten (no
// "Reduced  " line, not even a failed one), and the page the one drawn without
// the filter.
TEST_F(RopReductionPages, SkippedRequiredStepIsNotRewritten) {
  const Image glyph =
      blackWhite(24, 20, [](int32_t x, int32_t y) { return disc(x, y, 12, 10, 8); });
  struct Case {
    const char* name;
    std::function<void()> draw;
    const char* dropped;  // the trace of the step change that drops the candidates
  };
  const auto xorRed = [&] {
    fill(255, 0, 0);
    rect(10, 8, 40, 40);
  };
  const auto xorGlyph = [&] {
    fill(0, 0, 0);
    image(glyph, 30, 12);
  };
  const Case cases[] = {
      {"XOR, XOR",
       [&] {
         rop(kBinary, 7);
         xorRed();
         rop(kBinary, 7);
         xorRed();
       },
       "Unsupported No2 SetRopMode(0   7)\n"},
      {"XOR, no-op, XOR",
       [&] {
         rop(kBinary, 7);
         xorRed();
         rop(kBinary, 11);
         rect(0, 0, 5, 5);
         rop(kBinary, 7);
         xorRed();
       },
       "Unsupported No3 SetRopMode(0   7)\n"},
      {"image XOR, image XOR",
       [&] {
         rop(kTernary, 0x66);
         xorGlyph();
         rop(kTernary, 0x66);
         xorGlyph();
       },
       "Unsupported No2 SetRopMode(1 102)\n"},
      {"image XOR, copy black, OR",
       [&] {
         rop(kTernary, 0x66);
         xorGlyph();
         rop(kBinary, 13);
         rect(30, 12, 54, 32);
         rop(kBinary, 15);
         fill(30, 90, 250);
         rect(30, 12, 54, 32);
       },
       "Unsupported No3 SetRopMode(0  15)\n"},
  };
  for (const Case& c : cases) {
    const bool reduced = same(
        [&] {
          background();
          c.draw();
          rop(kBinary, 13);
        },
        c.name);
    EXPECT_FALSE(reduced) << c.name;
    const auto logged = [&](const std::string& text) {
      return std::any_of(messages_.begin(), messages_.end(),
                         [&](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    EXPECT_FALSE(logged("Reduced")) << c.name;
    EXPECT_TRUE(logged("Cancelled")) << c.name;
    EXPECT_TRUE(logged(c.dropped)) << c.name;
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

// XOR an image, paint a shape black, XOR the image again, OR a colour over
// the shape: inside the shape the image's black pixels take the colour. The
// recoloured image carries the colour in its palette, whose entries are laid
// out otherwise than a solid colour's bytes: colours unlike under a swap of
// red and blue, and a grey one. The image also as 1-bit palette data, in
// both palette orders.
TEST_F(RopReductionPages, RecolouredImage) {
  const auto ink = [](int32_t x, int32_t y) {
    return (x / 3 + y / 3) % 2 == 0 && disc(x, y, 15, 12, 11);
  };
  const Image glyph = blackWhite(30, 24, ink);
  // Rows of 4 bytes; bit 1 selects palette entry 1.
  std::vector<uint8_t> bits(4 * 24);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 30; ++x)
      if (ink(x, y)) bits[size_t(4 * y + x / 8)] |= uint8_t(0x80 >> (x % 8));
  std::vector<uint8_t> inverse(bits);
  for (uint8_t& b : inverse) b = uint8_t(~b);
  const uint8_t whiteThenBlack[6] = {255, 255, 255, 0, 0, 0};
  const uint8_t blackThenWhite[6] = {0, 0, 0, 255, 255, 255};
  enum Data { RGB, PALETTE_WHITE_FIRST, PALETTE_BLACK_FIRST };
  struct Case {
    const char* name;
    int32_t colourSpace;  // kRgb, or 3: one grey byte
    uint8_t colour[3];
    float scale;
    Data data;
  };
  const Case cases[] = {{"blue-ish", kRgb, {30, 90, 250}, 1, RGB},
                        {"red", kRgb, {255, 0, 0}, 1, RGB},
                        {"orange, enlarged", kRgb, {250, 140, 0}, 2, RGB},
                        {"grey", 3, {0x50, 0, 0}, 1, RGB},
                        {"palette white first", kRgb, {30, 90, 250}, 1, PALETTE_WHITE_FIRST},
                        {"palette black first", kRgb, {30, 90, 250}, 1, PALETTE_BLACK_FIRST}};
  for (const Case& c : cases) {
    const auto drawGlyph = [&] {
      if (c.data == RGB) return image(glyph, 20, 10, c.scale, c.scale);
      const bool whiteFirst = c.data == PALETTE_WHITE_FIRST;
      const std::vector<uint8_t>& data = whiteFirst ? bits : inverse;
      EXPECT_EQ(HB_DrawImage(handle_, 20, 10, c.scale, 0, 0, c.scale, 0, 0, 30, 24, 0, 0, 0, 1, 11,
                             1, 2, 6, whiteFirst ? whiteThenBlack : blackThenWhite, 1, 1, 1,
                             int32_t(data.size()), nullptr, data.data(), nullptr),
                0);
    };
    const bool reduced = same(
        [&] {
          background();
          fill(0, 0, 0);
          rop(kTernary, 0x66);
          drawGlyph();
          rop(kBinary, 13);
          rect(20, 10, 20 + 30 * c.scale, 10 + 24 * c.scale);
          rop(kTernary, 0x66);
          drawGlyph();
          rop(kBinary, 15);
          EXPECT_EQ(HB_SetSolidColor(handle_, kFill, c.colourSpace, c.colour), 0);
          rect(20, 10, 20 + 30 * c.scale, 10 + 24 * c.scale);
          rop(kBinary, 13);
        },
        c.name);
    EXPECT_TRUE(reduced) << c.name;
  }
}

// XOR a drawing, AND a shape filled with a black-and-white pattern, XOR the
// drawing again: the drawing shows where the pattern is black. The cells are
// lopsided (one white column and row), so that a pattern painted the wrong
// way round shows.
TEST_F(RopReductionPages, PatternMiddleStep) {
  const int32_t start[2] = {0, 0};
  const auto white = [](int32_t i) { return i % 8 == 0 || i / 8 == 2; };  // of an 8 x 8 cell
  std::vector<uint8_t> grey(64), rgb(3 * 64);  // grey counts ink: 255 is black
  uint8_t bits[8] = {};
  for (int32_t i = 0; i < 64; ++i) {
    grey[size_t(i)] = white(i) ? 0 : 255;
    for (int32_t k = 0; k < 3; ++k) rgb[size_t(3 * i + k)] = white(i) ? 255 : 0;
    if (white(i)) bits[i / 8] |= uint8_t(0x80 >> (i % 8));
  }
  uint8_t inverse[8];
  for (int32_t i = 0; i < 8; ++i) inverse[i] = uint8_t(~bits[i]);
  const uint8_t black[3] = {0, 0, 0}, paper[3] = {255, 255, 255};
  struct Case {
    const char* name;
    std::function<void()> pattern;
  };
  const Case cases[] = {
      {"grey raster",
       [&] {
         EXPECT_EQ(HB_SetRasterPattern(handle_, start, kFill, 3, 8, 8, 8, 1, 64, grey.data()), 0);
       }},
      {"colour raster",
       [&] {
         EXPECT_EQ(HB_SetRasterPattern(handle_, start, kFill, kRgb, 8, 8, 8, 1, 192, rgb.data()),
                   0);
       }},
      {"mask, set bits white",
       [&] {
         EXPECT_EQ(
             HB_SetMaskPattern(handle_, start, kFill, kRgb, kRgb, 1, paper, black, 2, 8, 8, bits),
             0);
       }},
      {"mask, set bits black, other polarity",
       [&] {
         EXPECT_EQ(HB_SetMaskPattern(handle_, start, kFill, kRgb, kRgb, 0, paper, black, 2, 8, 8,
                                     inverse),
                   0);
       }},
  };
  for (const Case& c : cases) {
    const bool reduced = same(
        [&] {
          background();
          fill(30, 90, 250);
          rop(kBinary, 7);
          rect(10, 8, 60, 50);
          rop(kBinary, 9);
          c.pattern();
          rect(20, 15, 50, 40);
          rop(kBinary, 7);
          fill(30, 90, 250);
          rect(10, 8, 60, 50);
          rop(kBinary, 13);
        },
        c.name);
    EXPECT_TRUE(reduced) << c.name;
  }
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

// Scanline sets and filled shapes XORed around a black shape. XOR paints a
// pixel two runs of one set share twice, copy once: such a set is replayed
// unchanged.
TEST_F(RopReductionPages, XorShapesAndScanlinesAroundCopyBlack) {
  struct Case {
    const char* name;
    std::function<void()> shape;
    bool reduces;
  };
  const auto scanlines = [&](std::vector<int16_t> points, std::vector<int16_t> widths) {
    return [this, points, widths] {
      EXPECT_EQ(HB_DrawScanline(handle_, int32_t(widths.size()), points.data(), widths.data()), 0);
    };
  };
  const Case cases[] = {
      {"filled ellipse", [&] { ellipse(25, 25, 12, 9); }, true},
      {"filled circle pie", [&] { EXPECT_EQ(HB_DrawCirclePie(handle_, 25, 25, 10, 30, 300), 0); },
       true},
      {"filled round rectangle",
       [&] { EXPECT_EQ(HB_DrawRoundRectangle(handle_, 12, 12, 38, 36, 6, 5), 0); }, true},
      {"filled polyline",
       [&] {
         const int16_t p[8] = {12, 12, 38, 20, 14, 36, 36, 34};
         EXPECT_EQ(HB_DrawLine(handle_, 3, p), 0);
       },
       true},
      {"scanlines on rows of their own", scanlines({12, 20, 14, 21, 12, 22}, {14, 10, 14}), true},
      {"scanlines touching on one row", scanlines({12, 20, 26, 20}, {14, 10}), true},
      {"scanlines sharing pixels", scanlines({12, 20, 16, 20, 12, 30}, {14, 14, 10}), false},
  };
  for (const Case& c : cases) {
    const bool reduced = same(
        [&] {
          background();
          xorAroundBlack(c.shape, 13, [&] {
            fill(0, 0, 0);
            rect(8, 8, 42, 42);
          });
        },
        c.name);
    EXPECT_EQ(reduced, c.reduces) << c.name;
  }
}

// Widening thin fills or lines, once asked on a page, holds under the copy
// operation and not under the others: nothing more is reduced on the page.
TEST_F(RopReductionPages, WideningGraphicsModeEndsReductionOnThePage) {
  struct Case {
    const char* name;
    int32_t fill, line;  // the host's graphics mode: fill 0 and line 1 widen
    std::function<void()> black;
  };
  const Case cases[] = {
      {"thin pen widened", 1, 1, [&] { pen(0, 0, 0, 1); ellipse(30, 30, 18, 14); }},
      {"thin rectangle outline widened", 1, 1, [&] { pen(0, 0, 0, 0); rect(14, 14, 30, 40); }},
      {"thin fills widened", 0, 0, [&] {
         fill(0, 0, 0);
         rect(14, 20.1f, 30, 20.3f);
         rect(20.1f, 24, 20.3f, 44);
       }},
  };
  for (const Case& c : cases) {
    const bool reduced = same(
        [&] {
          background();
          EXPECT_EQ(HB_SetGraphicsMode(handle_, c.fill, c.line), 0);
          xorAroundBlack([&] { rect(10, 8, 36, 50); }, 9, c.black);
        },
        c.name);
    EXPECT_FALSE(reduced) << c.name;
  }
  // A mode that widens nothing leaves reductions on.
  EXPECT_TRUE(same(
      [&] {
        background();
        EXPECT_EQ(HB_SetGraphicsMode(handle_, 1, 0), 0);
        xorBlackXor({{10, 8, 36, 50}}, {14, 14, 30, 40});
        rop(kBinary, 13);
      },
      "graphics mode cleared"));
}

}  // namespace
