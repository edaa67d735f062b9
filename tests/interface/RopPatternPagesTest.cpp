// One page per pattern of raster operations the reduction knows, and one per
// check that can refuse it, each drawn through both chains: the pages must be
// equal and the log must name exactly the reductions made (the operations of
// each reduced run of steps, as the "Reduced" line lists them). A pattern row
// that no longer matches, matches where it should not, or checks otherwise
// shows as a missing, extra or different reduction, or as a different page.
// Further pages draw 1-bit palette images in both palette orders and clips
// inside the reduced steps, so that a converter that paints the wrong pixels
// or rebuilds the wrong clip changes the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interface/RopReductionPagesFixture.h"

namespace {

class RopPatternPages : public RopReductionPages {
 protected:
  // The operations of each "Reduced" line of the reduced run, in order.
  std::vector<std::string> reductions() const {
    std::vector<std::string> out;
    for (const std::string& m : messages_) {
      const size_t at = m.find("Reduced   (");
      if (at == std::string::npos) continue;
      const size_t from = at + 11, to = m.find(") (", from);
      out.push_back(m.substr(from, to - from) + (m.find("-> OK") != std::string::npos ? "" : " NG"));
    }
    return out;
  }
  void expect(const std::string& name, const std::function<void()>& draw,
              const std::vector<std::string>& reduced) {
    same(
        [&] {
          background();
          draw();
          rop(kBinary, 13);
        },
        name);
    std::string log;
    for (const std::string& m : messages_) log += m;
    EXPECT_EQ(reductions(), reduced) << name << "\n" << log;
  }
  void paletteImage(const std::vector<uint8_t>& bits, bool whiteFirst, float x, float y) {
    static const uint8_t whiteThenBlack[6] = {255, 255, 255, 0, 0, 0};
    static const uint8_t blackThenWhite[6] = {0, 0, 0, 255, 255, 255};
    EXPECT_EQ(HB_DrawImage(handle_, x, y, 1, 0, 0, 1, 0, 0, kGlyphW, kGlyphH, 0, 0, 0, 1, 11, 1, 2,
                           6, whiteFirst ? whiteThenBlack : blackThenWhite, 1, 1, 1,
                           int32_t(bits.size()), nullptr, bits.data(), nullptr),
              0);
  }
  void initClip() { EXPECT_EQ(HB_InitClip(handle_), 0); }

  static constexpr int32_t kGlyphW = 30, kGlyphH = 24;
  static bool ink(int32_t x, int32_t y) { return (x / 3 + y / 3) % 2 == 0 && disc(x, y, 15, 12, 11); }
  // The glyph as 1-bit rows of 4 bytes, bit 1 for ink, and its inverse.
  static std::vector<uint8_t> glyphBits(bool inkSet) {
    std::vector<uint8_t> bits(4 * kGlyphH, inkSet ? 0 : 0xFF);
    for (int32_t y = 0; y < kGlyphH; ++y)
      for (int32_t x = 0; x < kGlyphW; ++x)
        if (ink(x, y)) bits[size_t(4 * y + x / 8)] ^= uint8_t(0x80 >> (x % 8));
    return bits;
  }

  const Image glyph = blackWhite(kGlyphW, kGlyphH, ink);
  const Image negative = blackWhite(kGlyphW, kGlyphH, [](int32_t x, int32_t y) { return !ink(x, y); });
  const Image onBlack = coloured(kGlyphW, kGlyphH, ink, 0);   // black where the glyph is white
  const Image onWhite = coloured(kGlyphW, kGlyphH, ink, 255);  // white where the glyph is white
  const Image picture = coloured(kGlyphW, kGlyphH, [](int32_t, int32_t) { return true; }, 0);
};

// What a near miss spoils: the first step's image (a grey pixel), the
// blackening step (a pen not quite black, a grey pixel in its image or
// pattern), the clip (one set before the pattern), the place of the drawing
// that must repeat or match an earlier one (one pixel to the right), or the
// shape of the last step of four.
enum Spoil { NONE, GREY_FIRST, GREY_MIDDLE, CLIP, SHIFTED, SHIFTED_LAST };
const char* const kSpoilt[] = {"",           ", grey first image", ", blackening spoilt",
                               ", clipped", ", drawn again elsewhere", ", last shape elsewhere"};

// Every variant of every pattern table on a page of its own (the three-step
// ones with and without their optional no-op step), and every check of every
// row on a near miss that the check refuses: the refused pattern is not
// reduced, a shorter one that still fits is, and the page stays the
// unreduced one.
TEST_F(RopPatternPages, EveryPatternReducesAndEachCheckRefusesItsNearMiss) {
  Image grey = glyph;
  grey.set(4, 4, 128, 128, 128);
  const int32_t start[2] = {0, 0};
  // Grey counts ink: 255 black, 0 white; lopsided cells.
  std::vector<uint8_t> pattern(64), greyPattern(64);
  for (int32_t i = 0; i < 64; ++i) pattern[size_t(i)] = i % 8 == 0 || i / 8 == 2 ? 0 : 255;
  greyPattern = pattern;
  greyPattern[9] = 128;
  const auto at = [&](int32_t kind, int32_t code, const Image& i, float x = 30) {
    rop(kind, code);
    image(i, x, 12);
  };
  const auto clipFirst = [&](Spoil spoil) {
    if (spoil == CLIP) clip(0, 0, 80, kHeight);
  };

  expect("no-draw R2 11", [&] {
    rop(kBinary, 11);
    fill(255, 0, 0);
    rect(5, 5, 60, 40);
  }, {"R2  11"});
  expect("no-draw R3 0xAA", [&] { at(kTernary, 0xAA, glyph); }, {"R3 170"});

  // One step, and two: a mask image, then an image that shows through it.
  struct OneOrTwo {
    int32_t first, second;  // ternary codes; second 0: one step
    const Image *a, *b;
    Spoil spoil;
    std::vector<std::string> reduced;
  };
  const OneOrTwo steps[] = {
      {0x88, 0, &glyph, nullptr, NONE, {"R3 136"}},
      {0xBB, 0, &glyph, nullptr, NONE, {"R3 187"}},
      {0xB8, 0, &glyph, nullptr, NONE, {"R3 184"}},
      {0xE2, 0, &glyph, nullptr, NONE, {"R3 226"}},
      {0x88, 0, &glyph, nullptr, GREY_FIRST, {}},
      {0xBB, 0, &glyph, nullptr, GREY_FIRST, {}},
      {0xB8, 0, &glyph, nullptr, GREY_FIRST, {}},
      {0xE2, 0, &glyph, nullptr, GREY_FIRST, {}},
      {0x88, 0x66, &glyph, &onBlack, NONE, {"R3 136 - R3 102"}},
      {0x88, 0xEE, &glyph, &onBlack, NONE, {"R3 136 - R3 238"}},
      {0xEE, 0x88, &negative, &onWhite, NONE, {"R3 238 - R3 136"}},
      {0x22, 0xEE, &negative, &onBlack, NONE, {"R3  34 - R3 238"}},
      // The one-step pattern of the mask step takes over where it can.
      {0x88, 0x66, &glyph, &onBlack, GREY_FIRST, {}},
      {0x88, 0xEE, &glyph, &onBlack, GREY_FIRST, {}},
      {0xEE, 0x88, &negative, &onWhite, GREY_FIRST, {}},
      {0x22, 0xEE, &negative, &onBlack, GREY_FIRST, {}},
      {0x88, 0x66, &glyph, &onBlack, CLIP, {"R3 136"}},
      {0x88, 0xEE, &glyph, &onBlack, CLIP, {"R3 136"}},
      {0xEE, 0x88, &negative, &onWhite, CLIP, {}},
      {0x22, 0xEE, &negative, &onBlack, CLIP, {}},
      {0x88, 0x66, &glyph, &onBlack, SHIFTED, {"R3 136"}},
      {0x88, 0xEE, &glyph, &onBlack, SHIFTED, {"R3 136"}},
      {0xEE, 0x88, &negative, &onWhite, SHIFTED, {}},
      {0x22, 0xEE, &negative, &onBlack, SHIFTED, {}},
  };
  for (const OneOrTwo& s : steps)
    expect("R3 " + std::to_string(s.first) + (s.second ? " - R3 " + std::to_string(s.second) : "") +
               kSpoilt[s.spoil],
           [&] {
             clipFirst(s.spoil);
             fill(200, 30, 120);
             at(kTernary, s.first, s.spoil == GREY_FIRST ? grey : *s.a);
             if (s.second != 0) at(kTernary, s.second, *s.b, s.spoil == SHIFTED ? 31 : 30);
           },
           s.reduced);

  // Three steps: XOR, optional no-op, blacken, XOR the same again.
  struct Three {
    bool images;  // the XOR drawings are images (R3 0x66), else red rectangles (R2 7)
    int32_t middleKind, middleCode;
    std::function<void(bool spoilt)> middle;
    const char* ops;  // the XOR, the middle and the XOR again
  };
  const auto blackRect = [&](bool spoilt) {
    fill(spoilt ? 20 : 0, spoilt ? 20 : 0, spoilt ? 20 : 0);
    rect(35, 15, 55, 32);
  };
  const Three threes[] = {
      {false, kBinary, 13, blackRect, "R2   7|R2  13|R2   7"},
      {false, kBinary, 9, blackRect, "R2   7|R2   9|R2   7"},
      {false, kBinary, 9, [&](bool spoilt) {
         EXPECT_EQ(HB_SetRasterPattern(handle_, start, kFill, 3, 8, 8, 8, 1, 64,
                                       (spoilt ? greyPattern : pattern).data()),
                   0);
         rect(35, 15, 55, 32);
       }, "R2   7|R2   9|R2   7"},
      {true, kBinary, 13, blackRect, "R3 102|R2  13|R3 102"},
      {false, kTernary, 0x88, [&](bool spoilt) { image(spoilt ? grey : glyph, 30, 12); },
       "R2   7|R3 136|R2   7"},
      {true, kTernary, 0x88, [&](bool spoilt) { image(spoilt ? grey : glyph, 30, 12); },
       "R3 102|R3 136|R3 102"},
  };
  for (const Three& t : threes)
    for (const Spoil spoil : {NONE, GREY_MIDDLE, CLIP, SHIFTED})
      for (bool optional : {false, true}) {
        if (optional && spoil != NONE) continue;
        const auto xorDrawing = [&](float dx) {
          fill(30, 90, 250);
          if (t.images) {
            at(kTernary, 0x66, picture, 30 + dx);
          } else {
            rop(kBinary, 7);
            rect(25 + dx, 8, 70 + dx, 45);
          }
        };
        std::string ops = t.ops;
        ops.replace(ops.find('|'), 1, optional ? " - R2  11 - " : " - ");
        ops.replace(ops.find('|'), 1, " - ");
        expect(ops + kSpoilt[spoil], [&] {
          clipFirst(spoil);
          xorDrawing(0);
          if (optional) {
            rop(kBinary, 11);
            rect(0, 0, 5, 5);
          }
          rop(t.middleKind, t.middleCode);
          t.middle(spoil == GREY_MIDDLE);
          xorDrawing(spoil == SHIFTED ? 1 : 0);
        }, spoil == NONE ? std::vector<std::string>{ops} : std::vector<std::string>{});
      }

  // Four steps: XOR an image, paint the shape black, XOR the image, OR a
  // colour over the shape. Spoilt for the first check (both XOR images grey)
  // or the last, the first three steps are still the three-step pattern.
  const std::string fourOps = "R3 102 - R2  13 - R3 102";
  const std::pair<Spoil, std::vector<std::string>> fours[] = {
      {NONE, {fourOps + " - R2  15"}}, {GREY_FIRST, {fourOps}}, {GREY_MIDDLE, {}},
      {CLIP, {}}, {SHIFTED, {}}, {SHIFTED_LAST, {fourOps}},
  };
  for (const auto& [spoil, reduced] : fours)
    expect(std::string("four steps") + kSpoilt[spoil], [&] {
      clipFirst(spoil);
      fill(0, 0, 0);
      at(kTernary, 0x66, spoil == GREY_FIRST ? grey : glyph);
      rop(kBinary, 13);
      blackRect(spoil == GREY_MIDDLE);
      at(kTernary, 0x66, spoil == GREY_FIRST ? grey : glyph, spoil == SHIFTED ? 31 : 30);
      rop(kBinary, 15);
      fill(250, 140, 0);
      rect(spoil == SHIFTED_LAST ? 36 : 35, 15, 55, 32);
    }, reduced);
}

// XOR, blacken, XOR again, where the second XOR drawing differs from the
// first only in the state it is drawn in: the equality check refuses the
// pattern, and the recording is replayed unchanged; the same drawings in the
// same state are reduced.
TEST_F(RopPatternPages, XorDrawnAgainInAnotherStateIsNotReduced) {
  const float star[8] = {70, 50, 20, 22, 80, 22, 30, 50};  // from (50, 8), crossing itself
  const float wedge[8] = {70, 50, 20, 22, 80, 22, 31, 50};
  const auto path = [&](const float* points) {
    EXPECT_EQ(HB_InitPath(handle_), 0);
    EXPECT_EQ(HB_MovePoint(handle_, 50, 8), 0);
    EXPECT_EQ(HB_AddLinePath(handle_, 4, points), 0);
    EXPECT_EQ(HB_ClosePath(handle_), 0);
    EXPECT_EQ(HB_DrawPath(handle_), 0);
  };
  struct Case {
    const char* name;
    std::function<void()> setUp;   // before the first XOR drawing
    std::function<void()> drawing;  // the XOR drawing
    std::function<void()> change;   // before the second
  };
  const auto rectangle = [&] { rect(25, 8, 70, 45); };
  const auto outline = [&] { pen(255, 0, 0, 0); };
  const Case cases[] = {
      {"fill colour", [&] { fill(255, 0, 0); }, rectangle, [&] { fill(0, 0, 255); }},
      {"fill rule", [&] { fill(255, 0, 0); EXPECT_EQ(HB_SetFillMode(handle_, 1), 0); },
       [&] { path(star); }, [&] { EXPECT_EQ(HB_SetFillMode(handle_, 2), 0); }},
      {"drawn path", [&] { fill(255, 0, 0); }, [&] { path(star); }, [&] { path(wedge); }},
      {"draw mode", [&] { fill(255, 0, 0); }, rectangle,
       [&] { EXPECT_EQ(HB_SetDrawMode(handle_, kStroke), 0); }},
      {"stroke colour", outline, rectangle, [&] { pen(0, 0, 255, 0); }},
      {"line width", outline, rectangle, [&] { EXPECT_EQ(HB_SetLineWidth(handle_, 1), 0); }},
      {"matrix", [&] { fill(255, 0, 0); EXPECT_EQ(HB_SetAxis(handle_, 1, 0, 0, 1, 0, 0), 0); },
       rectangle, [&] { EXPECT_EQ(HB_SetAxis(handle_, 1, 0, 0, 1, 2, 0), 0); }},
      {"image matrix", [&] { EXPECT_EQ(HB_SetAxis(handle_, 1, 0, 0, 1, 0, 0), 0); },
       [&] { image(picture, 30, 12); }, [&] { EXPECT_EQ(HB_SetAxis(handle_, 1, 0, 0, 1, 2, 0), 0); }},
      {"clip", [&] { fill(255, 0, 0); }, rectangle, [&] { clip(0, 0, 60, kHeight); }},
  };
  for (const Case& c : cases)
    for (bool changed : {false, true}) {
      const bool images = std::string(c.name) == "image matrix";
      const std::string ops = images ? "R3 102 - R2  13 - R3 102" : "R2   7 - R2  13 - R2   7";
      expect(std::string(c.name) + (changed ? " changed" : " kept"), [&] {
        c.setUp();
        rop(images ? kTernary : kBinary, images ? 0x66 : 7);
        c.drawing();
        rop(kBinary, 13);
        fill(0, 0, 0);
        rect(35, 15, 55, 32);
        rop(images ? kTernary : kBinary, images ? 0x66 : 7);
        c.setUp();
        if (changed) c.change();
        c.drawing();
      }, changed ? std::vector<std::string>{} : std::vector<std::string>{ops});
    }
}

// The converters on the inputs that show their polarity: 1-bit palette
// images in both palette orders (their masks are inverted copies for one
// order) through the one-step and two-step reductions, clips that the
// reduced step resets, which the clip converter rebuilds from the black or
// the white pixels of the mask step, and a mask pattern in grey colours.
TEST_F(RopPatternPages, ConvertersPaintTheRightPixels) {
  const std::vector<uint8_t> inkSet = glyphBits(true), inkClear = glyphBits(false);
  for (bool whiteFirst : {true, false}) {
    // Ink is black: with white first it is palette entry 1, so bit 1.
    const std::vector<uint8_t>& bits = whiteFirst ? inkSet : inkClear;
    const std::string order = whiteFirst ? ", white first" : ", black first";
    for (int32_t code : {0x88, 0xBB, 0xE2})
      expect("one step " + std::to_string(code) + order, [&] {
        fill(200, 30, 120);
        rop(kTernary, code);
        paletteImage(bits, whiteFirst, 30, 12);
      }, {"R3 " + std::to_string(code)});
    expect("mask step" + order, [&] {
      rop(kTernary, 0x88);
      paletteImage(bits, whiteFirst, 30, 12);
      rop(kTernary, 0x66);
      image(onBlack, 30, 12);
    }, {"R3 136 - R3 102"});
  }
  // An InitClip in each step (the mask step may hold one; the second
  // step's drawings are compared with the first's in equal clips): the clip
  // converter brings the reduction clip back after the second one.
  expect("InitClip under a black mask", [&] {
    rop(kTernary, 0x88);
    initClip();
    image(glyph, 30, 12);
    rop(kTernary, 0x66);
    initClip();
    image(onBlack, 30, 12);
  }, {"R3 136 - R3 102"});
  // A second InitClip enters the reduction clip again.
  expect("InitClip twice under a black mask", [&] {
    rop(kTernary, 0x88);
    initClip();
    image(glyph, 30, 12);
    rop(kTernary, 0x66);
    initClip();
    initClip();
    image(onBlack, 30, 12);
  }, {"R3 136 - R3 102"});
  expect("InitClip under a white mask", [&] {
    rop(kTernary, 0xEE);
    initClip();
    image(negative, 30, 12);
    rop(kTernary, 0x88);
    initClip();
    image(onWhite, 30, 12);
  }, {"R3 238 - R3 136"});
  // A black-and-white mask pattern in grey colours (255 black) for the
  // blackening step of three, set bits white or, in the other polarity,
  // black: each drawing is painted where the pattern is black.
  const int32_t start[2] = {0, 0};
  uint8_t whiteBits[8] = {}, blackBits[8];
  for (int32_t i = 0; i < 64; ++i)
    if (i % 8 == 0 || i / 8 == 2) whiteBits[i / 8] |= uint8_t(0x80 >> (i % 8));
  for (int32_t i = 0; i < 8; ++i) blackBits[i] = uint8_t(~whiteBits[i]);
  const uint8_t paper[1] = {0}, ink[1] = {255};
  for (int32_t polarity : {1, 0})
    expect("grey mask pattern, polarity " + std::to_string(polarity), [&] {
      fill(30, 90, 250);
      rop(kBinary, 7);
      rect(25, 8, 70, 45);
      rop(kBinary, 9);
      EXPECT_EQ(HB_SetMaskPattern(handle_, start, kFill, 3, 3, polarity, paper, ink, 2, 8, 8,
                                  polarity == 1 ? whiteBits : blackBits),
                0);
      rect(35, 15, 55, 32);
      rop(kBinary, 7);
      fill(30, 90, 250);
      rect(25, 8, 70, 45);
    }, {"R2   7 - R2   9 - R2   7"});
}

}  // namespace
