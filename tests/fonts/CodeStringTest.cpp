// Code strings: pitches into device advances, characters cut by code type,
// the string's metrics, alignment, the quadrilateral filler, decorations, the
// clip to the string's rectangle and the font register.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TextPageFixture.h"
#include "fonts/FNT_CodeString.h"
#include "fonts/FNT_CodeStringFill.h"
#include "fonts/FNT_FontRegister.h"
#include "services/HB_Services.h"

namespace {

struct Request {
  std::vector<float> pitches;
  std::string code;
  IMG_CodeFontRequest r{};
  Request(int32_t mode, std::vector<float> p, std::string c, int32_t type = 1,
          int32_t alignment = 22)
      : pitches(std::move(p)), code(std::move(c)) {
    r.pitchMode = mode;
    r.pitchLength = static_cast<int32_t>(pitches.size());
    r.pitchData = pitches.data();
    r.codeSize = static_cast<int32_t>(code.size());
    r.codePtr = code.data();
    r.value1 = type;
    r.value2 = alignment;
    r.bkTransparency = 1;
  }
};

class CodeStringTest : public TextPageFixture {
 protected:
  std::vector<int32_t> advances(const Request& q) {
    int32_t* a = nullptr;
    if (FNT_Engine_ConvertPitches(engine_, &q.r, &a) != 0) return {-1};
    std::vector<int32_t> v(a, a + q.r.pitchLength);
    HB_Services_Free(services_.get(), a);
    return v;
  }
  int32_t drawString(Request& q, double* position, int32_t flags = 0,
                     const double* rectangle = nullptr) {
    return FNT_Engine_DrawString(engine_, position, &q.r, flags, rectangle);
  }
};

TEST_F(CodeStringTest, PitchesBecomeAdvancesWithoutAccumulatedRounding) {
  struct Case {
    int32_t mode;
    double sx;
    std::vector<float> pitches;
    std::vector<int32_t> want;
  } cases[] = {
      {2, 1, {10.4f, 10.4f, 10.4f}, {10, 10, 11}},
      {1, 1, {10.4f, 20.8f, 31.2f}, {10, 10, 11}},
      {2, 2.5, {3, 3, 3, 3}, {7, 8, 7, 8}},
      {1, 1, {5, 3, 9}, {5, -2, 6}},
      {2, 1, {-2.5f, 1}, {-2, 1}},
      {3, 1, {1, 2}, {-1}},
  };
  for (const Case& c : cases) {
    setFont(0, c.sx, 1);
    EXPECT_EQ(advances(Request(c.mode, c.pitches, std::string(c.pitches.size(), 'a'))), c.want)
        << "mode " << c.mode << " sx " << c.sx;
  }
}

TEST(CodeStringCutTest, CharactersAreCutByTheCodeTypeWithinTheBytes) {
  struct Case {
    int32_t type;
    std::string bytes;
    bool stop;
    std::vector<uint16_t> want;
  } cases[] = {
      {1, "A\x82\xA0", true, {0x41, 0x82, 0xA0}},
      {4, std::string("A\0B", 3), true, {0x41, 0x00, 0x42}},
      {2, std::string("\x30\x42\0A", 4), true, {0x3042, 0x0041}},
      {2, "\x30\x42\x30", true, {0x3042}},  // an odd last byte is no character
      {3, "A\x82\xA0\x9F\x40\xE0\x41\xA1", true, {0x41, 0x82A0, 0x9F40, 0xE041, 0xA1}},
      {3, std::string("A\0B", 3), true, {0x41}},  // a 0 byte ends the string
      {3, std::string("A\0B", 3), false, {0x41, 0x00, 0x42}},
      {7, "\x80\x81\x41", true, {0x80, 0x8141}},
      {5, "\x80\x41\x7F", true, {0x8041, 0x7F}},
      {8, "\xFF", true, {}},  // a lead byte without its trail
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> got;
    int32_t offset = 0;
    FNT_CodeCharacter ch;
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    while (FNT_CodeString_Cut(c.type, p, static_cast<int32_t>(c.bytes.size()), &offset, c.stop,
                              &ch)) {
      got.push_back(ch.code);
      EXPECT_EQ(ch.length, ch.code > 0xFF || c.type == 2 ? 2 : 1);
    }
    EXPECT_EQ(got, c.want) << "type " << c.type;
  }
}

TEST_F(CodeStringTest, TheWidthIsTheAdvancesButTheLastPlusTheLastCharactersOwnWidth) {
  TextGdiDouble& gdi = gdi_.gdi;
  gdi.advances[0x42] = 7;
  gdi.advances[0x82A0] = 17;
  gdi.advances[0x3042] = 23;
  struct Case {
    int32_t type;
    std::string code;
    int64_t want;
  } cases[] = {
      {1, "AAB", 10 + 10 + 7},
      {3, "A\x82\xA0", 10 + 17},
      {2, std::string("\0A\x30\x42", 4), 10 + 23},
  };
  for (const Case& c : cases) {
    Request q(2, {10, 10, 10}, c.code, c.type);
    q.r.pitchLength = c.type == 1 ? 3 : 2;
    FNT_StringMetrics m{};
    std::vector<int32_t> a = {10, 10, 10};
    ASSERT_EQ(FNT_Engine_GetStringMetrics(engine_, &q.r, a.data(), &m), 0);
    EXPECT_EQ(m.width, c.want) << "type " << c.type;
    EXPECT_EQ(m.height, 20);
    EXPECT_EQ(m.ascent, 16);
    EXPECT_EQ(m.descent, 4);
  }
  Request bad(2, {10}, "A", 9);
  FNT_StringMetrics m{};
  int32_t a = 10;
  EXPECT_EQ(FNT_Engine_GetStringMetrics(engine_, &bad.r, &a, &m), 1);
}

TEST_F(CodeStringTest, AlignmentMovesTheStartAndHandsBackTheNextPosition) {
  const FNT_StringMetrics m{20, 16, 4, 2, 40};
  const double p[2] = {100, 50};
  struct Case {
    int32_t alignment;
    double start[2];
    double end[2];
  } cases[] = {
      {0x16, {100, 50}, {100, 50}},  // left, baseline, no update
      {0x26, {100, 50}, {140, 50}},  // left, baseline, update: past the string
      {0x2A, {80, 50}, {100, 50}},   // centre, baseline, update: the given position
      {0x2E, {60, 50}, {60, 50}},    // right, baseline, update: back by the width
      {0x17, {100, 46}, {100, 50}},  // left, bottom: up by the descent
      {0x14, {100, 66}, {100, 50}},  // left, top: down by the ascent
  };
  for (const Case& c : cases) {
    double start[2], end[2];
    FNT_Engine_AlignOrigin(engine_, c.alignment, p, start, end, m);
    EXPECT_DOUBLE_EQ(start[0], c.start[0]) << std::hex << c.alignment;
    EXPECT_DOUBLE_EQ(start[1], c.start[1]) << std::hex << c.alignment;
    EXPECT_DOUBLE_EQ(end[0], c.end[0]) << std::hex << c.alignment;
    EXPECT_DOUBLE_EQ(end[1], c.end[1]) << std::hex << c.alignment;
  }
  // With an escapement the references turn with the text (90: along device y).
  engine_->font.escapement = 90;
  engine_->font.totalAngle = 90;
  double start[2], end[2];
  FNT_Engine_AlignOrigin(engine_, 0x26, p, start, end, m);
  EXPECT_NEAR(end[0], 100, 1e-9);
  EXPECT_NEAR(end[1], 90, 1e-9);
  // The cell's top-left: above the baseline by the ascent.
  double cell[2];
  engine_->font.escapement = 0;
  FNT_Engine_AlignCellOrigin(engine_, 0x16, p, cell, m);
  EXPECT_DOUBLE_EQ(cell[1], 34);
  FNT_Engine_AlignCellOrigin(engine_, 0x17, p, cell, m);
  EXPECT_DOUBLE_EQ(cell[1], 30);
}

// The quadrilateral filler against pixel centres: pixels whose centre lies
// inside are set, those whose centre lies outside by more than a pixel are not.
TEST_F(CodeStringTest, QuadrilateralsCoverThePixelCentresInside) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(40, 160), size(3, 40), turn(0, 360);
  for (int round = 0; round < 20; ++round) {
    const double cx = place(random), cy = place(random) * 0.7, w = size(random), h = size(random);
    const double a = turn(random) * M_PI / 180;
    FNT_Point q[4];
    const double corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    for (int k = 0; k < 4; ++k)
      q[k] = {cx + corners[k][0] * std::cos(a) - corners[k][1] * std::sin(a),
              cy + corners[k][0] * std::sin(a) + corners[k][1] * std::cos(a)};
    ReadPage page = text([&] { return FNT_Engine_FillQuad(engine_, q, 1); });
    auto signedDistance = [&](double x, double y) {  // > 0 inside
      double d = 1e9;
      for (int k = 0; k < 4; ++k) {
        FNT_Point p0 = q[k], p1 = q[(k + 1) % 4];
        double ex = p1.x - p0.x, ey = p1.y - p0.y, len = std::hypot(ex, ey);
        d = std::min(d, ((x - p0.x) * ey - (y - p0.y) * ex) / len * -1);
      }
      return d;
    };
    // Corners run clockwise on the page (y down); flip the sign when not.
    double sign = signedDistance(cx, cy) > 0 ? 1 : -1;
    int wrong = 0;
    for (int y = 0; y < page.bitmap.height; ++y)
      for (int x = 0; x < page.bitmap.width; ++x) {
        double d = sign * signedDistance(x + 0.5, y + 0.5);
        bool set = page.bitmap.at(x, y) != 0;
        if ((d > 0.01 && !set) || (d < -1.01 && set)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "round " << round;
  }
}

TEST_F(CodeStringTest, EdgesCoverTheLinesWhoseCentresTheyCross) {
  // Axis-aligned: one rectangle from the truncated x, lines trunc(y + 0.5).
  const FNT_Point square[4] = {{10.7, 10.2}, {20.2, 10.2}, {20.2, 13.6}, {10.7, 13.6}};
  ReadPage page = text([&] { return FNT_Engine_FillQuad(engine_, square, 0); });
  std::vector<std::pair<int, int>> want;
  for (int y = 10; y <= 13; ++y)
    for (int x = 10; x <= 20; ++x) want.push_back({x, y});
  EXPECT_EQ(setPixels(page), want);
  // A sliver from y 10.2 to 10.4 covers no line; one to 11.3 covers line 10.
  const FNT_Point sliver[4] = {{10, 10.2}, {30, 10.2}, {30, 10.4}, {10, 10.4}};
  page = text([&] { return FNT_Engine_FillQuad(engine_, sliver, 1); });
  EXPECT_TRUE(setPixels(page).empty());
  const FNT_Point thin[4] = {{10, 10.2}, {30, 10.2}, {30, 11.3}, {10, 11.3}};
  page = text([&] { return FNT_Engine_FillQuad(engine_, thin, 1); });
  want.clear();
  for (int x = 10; x <= 30; ++x) want.push_back({x, 10});
  EXPECT_EQ(setPixels(page), want);
  // Far beyond the page: rows saturate and nothing is drawn; a band across
  // two billion rows is walked over the page's rows only.
  const FNT_Point far[4] = {{10, -1e12}, {30, -1e12}, {30, -1e12 + 5}, {10, -1e12 + 5}};
  page = text([&] { return FNT_Engine_FillQuad(engine_, far, 1); });
  EXPECT_TRUE(setPixels(page).empty());
  // A side far above the page: its ends saturate at the same row, and the
  // band below it still reaches the page.
  const FNT_Point deep[4] = {{10, -1e12}, {30, -1e12}, {30, 5.2}, {10, 5.2}};
  page = text([&] { return FNT_Engine_FillQuad(engine_, deep, 1); });
  want.clear();
  for (int y = 0; y <= 4; ++y)
    for (int x = 10; x <= 30; ++x) want.push_back({x, y});
  EXPECT_EQ(setPixels(page), want);
  const FNT_Point tall[4] = {{50, -1e9}, {52, -1e9}, {62, 1e9}, {60, 1e9}};
  page = text([&] { return FNT_Engine_FillQuad(engine_, tall, 1); });
  std::vector<int> rows(page.bitmap.height, 0);
  for (const auto& [x, y] : setPixels(page)) {
    EXPECT_GE(x, 54);
    EXPECT_LE(x, 58);
    ++rows[y];
  }
  for (int y = 0; y < page.bitmap.height; ++y) EXPECT_GT(rows[y], 0) << "row " << y;
}

TEST_F(CodeStringTest, UnderlineIsAThinLineUpToTwentyPixelsAndABandAbove) {
  const double start[2] = {20, 50};
  FNT_StringMetrics m{19, 15, 4, 2, 30};
  ReadPage page = text([&] { return FNT_Engine_DrawUnderline(engine_, start, m); });
  auto pixels = setPixels(page);
  ASSERT_FALSE(pixels.empty());
  for (const auto& [x, y] : pixels) EXPECT_EQ(y, 53);
  EXPECT_EQ(pixels.front().first, 20);
  EXPECT_EQ(pixels.back().first, 50);
  // tmHeight 40: a band of two lines centred on half the descent.
  m = {40, 32, 8, 4, 30};
  page = text([&] { return FNT_Engine_DrawUnderline(engine_, start, m); });
  std::vector<std::pair<int, int>> want;
  for (int y = 53; y <= 54; ++y)
    for (int x = 20; x <= 50; ++x) want.push_back({x, y});
  EXPECT_EQ(setPixels(page), want);
  // Strike-out: from descent - ascent / 2 = -8 below the baseline, two lines.
  page = text([&] { return FNT_Engine_DrawStrikeOut(engine_, start, m); });
  want.clear();
  for (int y = 42; y <= 43; ++y)
    for (int x = 20; x <= 50; ++x) want.push_back({x, y});
  EXPECT_EQ(setPixels(page), want);
}

TEST_F(CodeStringTest, AnOpaqueStringFillsItsCellInTheBackgroundColour) {
  Request q(2, {10, 10, 10}, "AB ");
  q.r.bkTransparency = 2;
  q.r.bkColor[0] = q.r.bkColor[1] = q.r.bkColor[2] = 0x40;
  double position[2] = {30, 60};
  ReadPage page = text([&] { return drawString(q, position); });
  // The cell: 30 wide (10 + 10 + the last character's 10), ascent 16 above the
  // baseline, descent 4 below: lines 44 to 63.
  int background = 0;
  for (int y = 0; y < page.bitmap.height; ++y)
    for (int x = 0; x < page.bitmap.width; ++x) {
      bool inside = x >= 30 && x <= 60 && y >= 44 && y <= 63;
      if (page.bitmap.at(x, y) == 0x404040) ++background;
      if (!inside) {
        EXPECT_EQ(page.bitmap.at(x, y), 0u) << x << "," << y;
      }
    }
  EXPECT_GT(background, 500);
  // Alignment 22: the position is handed back unchanged.
  EXPECT_EQ(position[0], 30);
  EXPECT_EQ(position[1], 60);
}

TEST_F(CodeStringTest, TheClipToTheRectangleHoldsForTheStringOnlyWhateverTheIntersection) {
  Request q(2, {10, 10, 10}, "ABC");
  q.r.bkTransparency = 2;
  q.r.bkColor[0] = q.r.bkColor[1] = q.r.bkColor[2] = 0x80;
  const double inside[4] = {35, 50, 45, 55};
  double position[2] = {30, 60};
  // Under the default rectangular clip the intersection is a rectangle.
  ReadPage page = text([&] {
    EXPECT_EQ(drawString(q, position, FNT_CLIP_TO_RECTANGLE, inside), 0);
    // The clip is back: the next drawing is not clipped.
    const PM_Rectangle r{100, 101, 100, 101};
    return PM_PageManager_DrawRectangleFloor(pm_, &r);
  });
  for (int y = 0; y < page.bitmap.height; ++y)
    for (int x = 0; x < page.bitmap.width; ++x) {
      bool inRect = x >= 35 && x <= 45 && y >= 50 && y <= 55;
      bool after = x >= 100 && x <= 101 && y >= 100 && y <= 101;
      EXPECT_EQ(page.bitmap.at(x, y) != 0, inRect || after) << x << "," << y;
    }
  // A rectangle off the clip: nothing of the string shows.
  const double away[4] = {150, 120, 160, 130};
  setRectangleClip(0, 0, 100, 100);
  page = text([&] { return drawString(q, position, FNT_CLIP_TO_RECTANGLE, away); });
  EXPECT_TRUE(setPixels(page).empty());
  // A complex clip: only its part inside the rectangle.
  setFreeClip(50, {{{30, 40}}, {{42, 50}}});
  page = text([&] { return drawString(q, position, FNT_CLIP_TO_RECTANGLE, inside); });
  std::vector<std::pair<int, int>> want;
  for (int x = 35; x <= 40; ++x) want.push_back({x, 50});
  for (int x = 42; x <= 45; ++x) want.push_back({x, 51});
  EXPECT_EQ(setPixels(page), want);
  EXPECT_EQ(errCount(), 0);
}

TEST_F(CodeStringTest, TheRegisterTakesEveryCharacterCellInChunks) {
  engine_->recording = 1;
  engine_->fontRegister->recording = 1;
  std::vector<float> pitches(23, 5);
  Request q(2, pitches, std::string(23, 'a'));
  double position[2] = {10, 40};
  text([&] { return drawString(q, position); });
  std::vector<int32_t> used;
  for (FNT_FontRegisterChunk* c = engine_->fontRegister->first; c != nullptr; c = c->next)
    used.push_back(c->used);
  EXPECT_EQ(used, (std::vector<int32_t>{11, 11, 1}));
  FNT_FontRegisterEntry* head = nullptr;
  int32_t count = 0;
  ASSERT_EQ(FNT_FontRegister_Link(engine_->fontRegister, &head, &count), 0);
  EXPECT_EQ(count, 23);
  int i = 0;
  for (FNT_FontRegisterEntry* e = head; e != nullptr; e = e->next, ++i) {
    EXPECT_EQ(e->code, 'a');
    EXPECT_EQ(e->codeType, 1);
    const int32_t want[4][2] = {{10 + 5 * i, 24}, {15 + 5 * i, 24}, {15 + 5 * i, 44}, {10 + 5 * i, 44}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(e->corners[k][0], want[k][0]) << i << " " << k;
      EXPECT_EQ(e->corners[k][1], want[k][1]) << i << " " << k;
    }
  }
  // The symbol character set records code type 4; a turned font turns the cells.
  FNT_FontRegister_Clear(engine_->fontRegister);
  engine_->fontRegister->recording = 1;
  engine_->font.record.charSet = 2;
  setFont(90, 1, 1);
  engine_->font.record.charSet = 2;
  Request one(2, {5}, "a");
  text([&] { return drawString(one, position); });
  ASSERT_EQ(FNT_FontRegister_Link(engine_->fontRegister, &head, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(head->codeType, 4);
  // Device start: (-40, 10) under the 90-degree transform; the top-left corner
  // lies 16 across the text (+x on the page).
  EXPECT_EQ(head->corners[0][0], -40 + 16);
  EXPECT_EQ(head->corners[0][1], 10);
  EXPECT_EQ(head->corners[1][1], 15);
}

TEST_F(CodeStringTest, GlyphsFollowThePenAndSpacesOrRepeatsAskNothingOfTheFontLayer) {
  Request q(2, {10, 10, 10, 10, 10}, "AAB A");
  double position[2] = {20, 50};
  ReadPage page = text([&] { return drawString(q, position); });
  // Each character's bitmap: six columns from one past the pen, nine lines
  // ending above the baseline; the space leaves its cell empty.
  std::vector<std::pair<int, int>> want;
  for (int y = 41; y <= 49; ++y)
    for (int cell : {0, 1, 2, 4})
      for (int x = 21 + 10 * cell; x <= 26 + 10 * cell; ++x) want.push_back({x, y});
  EXPECT_EQ(setPixels(page), want);
  std::vector<uint32_t> asked = gdi_.gdi.glyphCodes;
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  EXPECT_EQ(asked, (std::vector<uint32_t>{'A', 'B'}));
  // A second string of the same characters comes from the cache alone.
  gdi_.gdi.glyphCodes.clear();
  text([&] { return drawString(q, position); });
  EXPECT_TRUE(gdi_.gdi.glyphCodes.empty());
}

TEST_F(CodeStringTest, AFailureAfterTheClipLeavesTheClipAsItWas) {
  setRectangleClip(5, 5, 150, 120);
  gdi_.gdi.failGlyphs = true;
  Request q(2, {10, 10}, "XY");
  const double rect[4] = {10, 10, 60, 60};
  double position[2] = {20, 50};
  ReadPage page = text([&] { return drawString(q, position, FNT_CLIP_TO_RECTANGLE, rect); }, 1);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  EXPECT_EQ(cm_->currentRect.x0, 5);
  EXPECT_EQ(cm_->currentRect.y0, 5);
  EXPECT_EQ(cm_->currentRect.x1, 150);
  EXPECT_EQ(cm_->currentRect.y1, 120);
  EXPECT_EQ(position[0], 20);  // not moved on failure
}

TEST_F(CodeStringTest, StringsAreRefusedWithoutAFontOrWithAnUnknownType) {
  Request q(2, {10}, "A");
  double position[2] = {10, 10};
  engine_->font.valid = 0;
  EXPECT_EQ(drawString(q, position), 1);
  engine_->font.valid = 1;
  Request mode3(3, {10}, "A");
  EXPECT_EQ(drawString(mode3, position), 1);
  Request type9(2, {10}, "A", 9);
  EXPECT_EQ(drawString(type9, position), 1);
  Request clip(2, {10}, "A");
  EXPECT_EQ(drawString(clip, position, FNT_CLIP_TO_RECTANGLE, nullptr), 1);
  double nan[2] = {std::nan(""), 0};
  EXPECT_EQ(drawString(q, nan), 1);
}

}  // namespace
