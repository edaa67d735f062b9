// Where images, image masks (1-bit masks and coverage masks) and glyphs land
// on the page, through the exports on the whole engine and read back from its
// output, against the placement model of tests/support: corners left of, on
// and right of the page's first column and row, whole and fractional (halves
// included), the bitmaps enlarged, kept, reduced and thinner than a pixel,
// under every axis the host can set. The model rounds each corner once; a
// corner rounded twice shows as a bitmap one pixel right of (or below) its
// place wherever that corner is a negative whole number. What the shapes hand
// to the page-manager interface is recorded on the way through: the display
// list refuses every coverage mask, so a coverage mask is accepted there into
// a buffer and its corner, sizes and bytes are compared instead of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "support/BitmapPlacementModel.h"
#include "support/EnginePages.h"

namespace {

constexpr uint16_t kWidth = 200;
constexpr uint16_t kHeight = 100;
constexpr int32_t kRgb = 4;  // the host's direct colour
constexpr int32_t kFalse = 0;
// The colour bytes; the fourth byte of a page word tells span lines from lines
// of pixels.
constexpr uint32_t kColour = 0xFF00FFFFu;

// Records whose image resolution is the output's, so that images are stored
// at their own size.
void fullImageResolution(JobRecords& r) {
  r.init.imageResolutionX = r.init.outputResolutionX;
  r.init.imageResolutionY = r.init.outputResolutionY;
}

// A host image of distinct colours (blue, green, red per pixel).
std::vector<uint8_t> distinctPixels(int32_t w, int32_t h) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bytes.push_back(static_cast<uint8_t>(100 + 7 * (x + y)));
      bytes.push_back(static_cast<uint8_t>(15 + 30 * y));
      bytes.push_back(static_cast<uint8_t>(10 + 20 * x));
    }
  return bytes;
}

// A mask whose rows all differ: bit (x, y) set where (x * 3 + y * 5) % 7 < 3.
bool maskBit(int32_t x, int32_t y) { return (x * 3 + y * 5) % 7 < 3; }
std::vector<uint8_t> maskRows(int32_t w, int32_t h) {
  const int32_t stride = (w + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(stride * h), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (maskBit(x, y)) rows[static_cast<size_t>(y * stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
  return rows;
}

// The glyph record of HB_DrawFont: offsets, sizes, the rows.
std::vector<uint8_t> glyphRecord(float ox, float oy, int32_t w, int32_t h) {
  const int32_t stride = (w + 7) / 8;
  std::vector<uint8_t> record(18, 0);
  std::memcpy(&record[4], &ox, 4);
  std::memcpy(&record[8], &oy, 4);
  const uint16_t height = static_cast<uint16_t>(h), width = static_cast<uint16_t>(w);
  std::memcpy(&record[12], &height, 2);
  std::memcpy(&record[14], &width, 2);
  record[16] = static_cast<uint8_t>(stride);
  const std::vector<uint8_t> rows = maskRows(w, h);
  record.insert(record.end(), rows.begin(), rows.end());
  return record;
}

struct Placement {
  const char* what;
  float x, y;    // the host's corner
  float a, d;    // source pixels per user unit
  int32_t w, h;  // source size
};

// Corners left of and above the page (whole, fractional, halves), on its first
// pixel and inside it; enlarged, kept and reduced on each axis.
const Placement kPlacements[] = {
    {"3x at (-10, 20)", -10.0f, 20.0f, 1 / 3.0f, 1 / 3.0f, 10, 4},
    {"3x at (-10, -5)", -10.0f, -5.0f, 1 / 3.0f, 1 / 3.0f, 12, 8},
    {"1x at (-2, -3)", -2.0f, -3.0f, 1.0f, 1.0f, 12, 8},
    {"2x at (-2.25, -1.75)", -2.25f, -1.75f, 0.5f, 0.5f, 12, 8},
    {"1.5x at (-0.5, -2.5)", -0.5f, -2.5f, 2 / 3.0f, 2 / 3.0f, 12, 8},
    {"1.25x at (-0.75, -1.5)", -0.75f, -1.5f, 0.8f, 0.8f, 12, 8},
    {"2x at (0, 0)", 0.0f, 0.0f, 0.5f, 0.5f, 12, 8},
    {"3x at (7, 5)", 7.0f, 5.0f, 1 / 3.0f, 1 / 3.0f, 12, 8},
    {"1.25x at (5.5, 4.25)", 5.5f, 4.25f, 0.8f, 0.8f, 12, 8},
    {"1x at (4.75, 3.5)", 4.75f, 3.5f, 1.0f, 1.0f, 12, 8},
    {"0.5x at (-3.75, -2.5)", -3.75f, -2.5f, 2.0f, 2.0f, 12, 8},
    {"0.25x at (-1, -2)", -1.0f, -2.0f, 4.0f, 4.0f, 24, 16},
    {"0.5x at (150.5, 80.25)", 150.5f, 80.25f, 2.0f, 2.0f, 12, 8},
    {"3x across, 0.5x down at (-4.5, -1)", -4.5f, -1.0f, 1 / 3.0f, 2.0f, 12, 8},
    {"0.5x across, 2x down at (-2, -8.5)", -2.0f, -8.5f, 2.0f, 0.5f, 12, 8},
};

// What a bitmap shape handed to the page-manager interface: the corner before
// the flip shift, whether the interface is to add it, the device rectangle and
// the size the bitmap is stored at.
struct Handed {
  std::string call;  // "image", "scaled mask", "alpha mask" or "mask"
  int32_t x, y;
  bool shiftX, shiftY;
  int32_t deviceWidth, deviceHeight, storedWidth, storedHeight;
};

struct Recorder {
  IMG_PageManagerInterfaceOperations real{};
  std::vector<Handed> calls;
  std::vector<uint8_t> coverage;  // the bytes written into an accepted alpha mask
};
Recorder* recorder = nullptr;

int32_t recordImage(IMG_PMI* pmi, IMG_PMIImage* r, uint8_t sx, uint8_t sy) {
  recorder->calls.push_back({"image", r->x, r->y, sx != 0, sy != 0, r->width, r->height,
                             int32_t(r->sourceWidth), int32_t(r->sourceHeight)});
  return recorder->real.StartImage(pmi, r, sx, sy);
}
int32_t recordScaledMask(IMG_PMI* pmi, IMG_PMIScaledMask* r, uint8_t sx, uint8_t sy) {
  recorder->calls.push_back({"scaled mask", r->x, r->y, sx != 0, sy != 0, r->destinationWidth,
                             r->destinationHeight, r->sourceWidth, r->sourceHeight});
  return recorder->real.DrawScaledMask(pmi, r, sx, sy);
}
int32_t recordMask(IMG_PMI* pmi, IMG_PMIMask* r) {
  recorder->calls.push_back(
      {"mask", r->x, r->y, true, true, r->width, r->height, r->width, r->height});
  return recorder->real.DrawMask(pmi, r);
}
// The display-list page manager refuses every alpha mask; it is accepted here
// into a buffer of its stored size.
int32_t recordAlphaMask(IMG_PMI*, IMG_PMIAlphaMask* r, uint8_t sx, uint8_t sy) {
  recorder->calls.push_back({"alpha mask", r->x, r->y, sx != 0, sy != 0, r->width, r->height,
                             r->sourceWidth, r->sourceHeight});
  recorder->coverage.assign(size_t(r->sourceWidth) * size_t(r->sourceHeight), 0xEE);
  r->results = {1, recorder->coverage.data(), nullptr};
  return 0;
}
int32_t endAlphaMask(IMG_PMI*) { return 0; }

class BitmapPlacementPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.ready());
    handle_ = engine_.handle();
    paper_ = engine_.page([] {})[0];
    pmi_ = handle_->imagerJob->pageManagerInterface;
    ASSERT_NE(pmi_, nullptr);
    recorder_.real = pmi_->operations;
    recorder = &recorder_;
    IMG_PageManagerInterfaceOperations& op = pmi_->operations;
    op.StartImage = recordImage;
    op.DrawScaledMask = recordScaledMask;
    op.DrawMask = recordMask;
    op.StartAlphaMask = recordAlphaMask;
    op.EndAlphaMask = endAlphaMask;
  }
  void TearDown() override {
    if (pmi_ != nullptr) pmi_->operations = recorder_.real;
    recorder = nullptr;
  }

  void fill() {
    const uint8_t ink[3] = {200, 100, 50};
    EXPECT_EQ(HB_SetSolidColor(handle_, 3, kRgb, ink), 0);
    EXPECT_EQ(HB_SetDrawMode(handle_, 2), 0);
  }

  // The page word of the fill colour.
  uint32_t inkWord() {
    const std::vector<uint32_t> solid = engine_.page([&] {
      fill();
      EXPECT_EQ(HB_DrawRectangle(handle_, 0, 0, 4, 4, 1), 0);
    });
    const uint32_t ink = solid[size_t(kWidth) + 1];
    EXPECT_NE(ink & kColour, paper_ & kColour);
    return ink;
  }

  // Each pixel of the page against the word the model puts there; at most a
  // few differences are listed. The number of pixels the model paints.
  int expectPage(const std::vector<uint32_t>& page,
                 const std::function<uint32_t(int32_t, int32_t)>& want) {
    int differing = 0, painted = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint32_t expected = want(x, y) & kColour;
        const uint32_t got = page[size_t(y) * kWidth + x] & kColour;
        if (expected != (paper_ & kColour)) ++painted;
        if (got != expected && ++differing <= 6)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of "
                        << expected;
      }
    EXPECT_EQ(differing, 0);
    return painted;
  }

  EnginePages engine_{kWidth, kHeight, fullImageResolution};
  HB_Handle* handle_ = nullptr;
  IMG_PageManagerInterface* pmi_ = nullptr;
  uint32_t paper_ = 0;
  Recorder recorder_;
};

int32_t drawImage(HB_Handle* h, const Placement& p, const std::vector<uint8_t>& pixels) {
  return HB_DrawImage(h, p.x, p.y, p.a, 0, 0, p.d, 0, 0, p.w, p.h, kFalse, 0, 0, 1, kRgb, 8, 0, 0,
                      nullptr, 1, 8, 1, static_cast<int32_t>(pixels.size()), nullptr, pixels.data(),
                      nullptr);
}

int32_t drawMask(HB_Handle* h, const Placement& p, const std::vector<uint8_t>& rows) {
  return HB_DrawImageMask(h, p.x, p.y, p.a, 0, 0, p.d, 0, 0, p.w, p.h, kFalse,
                          static_cast<int32_t>(rows.size()), rows.data());
}

HostBitmap hostBitmap(const Placement& p) { return {p.x, p.y, p.a, p.d, p.w, p.h}; }

// The page word of every source pixel of a w x h image of distinct pixels,
// from the image drawn 1:1 well inside the page.
std::vector<uint32_t> sourceWords(EnginePages& engine, int32_t w, int32_t h) {
  const std::vector<uint8_t> pixels = distinctPixels(w, h);
  const Placement plain = {"1:1", 40.0f, 30.0f, 1.0f, 1.0f, w, h};
  const std::vector<uint32_t> reference =
      engine.page([&] { EXPECT_EQ(drawImage(engine.handle(), plain, pixels), 0); });
  std::vector<uint32_t> word(size_t(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      word[size_t(y) * w + x] = reference[size_t(30 + y) * kWidth + 40 + x] & kColour;
  std::vector<uint32_t> sorted = word;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
      << "two source pixels look alike";
  return word;
}

TEST_F(BitmapPlacementPages, ImagesShowTheSourcePixelsThePlacementRulesGive) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.what);
    const std::vector<uint8_t> pixels = distinctPixels(p.w, p.h);
    const std::vector<uint32_t> word = sourceWords(engine_, p.w, p.h);
    const PlacedBitmap placed = PlaceBitmap(hostBitmap(p), kIdentityAxis);
    const std::vector<uint32_t> page =
        engine_.page([&] { EXPECT_EQ(drawImage(handle_, p, pixels), 0); });
    const int painted = expectPage(page, [&](int32_t x, int32_t y) {
      const SourcePixel s = placed.at(x, y, {});
      return s.x < 0 ? paper_ : word[size_t(s.y) * p.w + s.x];
    });
    EXPECT_GT(painted, 0) << "nothing of the bitmap is on the page";
  }
}

TEST_F(BitmapPlacementPages, MasksPaintTheBitsThePlacementRulesGive) {
  const uint32_t ink = inkWord();
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.what);
    const std::vector<uint8_t> rows = maskRows(p.w, p.h);
    const PlacedBitmap placed = PlaceBitmap(hostBitmap(p), kIdentityAxis);
    const std::vector<uint32_t> page = engine_.page([&] {
      fill();
      EXPECT_EQ(drawMask(handle_, p, rows), 0);
    });
    const int painted = expectPage(page, [&](int32_t x, int32_t y) {
      const SourcePixel s = placed.at(x, y, {});
      return s.x >= 0 && maskBit(s.x, s.y) ? ink : paper_;
    });
    EXPECT_GT(painted, 0) << "nothing of the bitmap is on the page";
  }
}

TEST_F(BitmapPlacementPages, GlyphsPaintTheirBitsAtTheRoundedAnchor) {
  struct Glyph {
    int32_t x, y;  // the position given to HB_DrawFont
    float ox, oy;  // the glyph's offset
  };
  const Glyph glyphs[] = {{0, 0, -10.0f, -3.0f},   {-4, -2, 0.0f, 0.0f},  {0, 0, -2.25f, -1.75f},
                          {0, 0, -2.5f, -0.5f},    {0, 0, -0.75f, -1.5f}, {0, 0, 0.0f, 0.0f},
                          {3, 5, 0.0f, 0.0f},      {5, 4, 0.5f, 0.25f},   {100, 60, 1.25f, -3.5f},
                          {-20, 10, 11.5f, -12.5f}};
  constexpr int32_t w = 13, h = 9;
  const uint32_t ink = inkWord();
  for (const Glyph& g : glyphs) {
    SCOPED_TRACE(testing::Message()
                 << "glyph at (" << g.x << ", " << g.y << ") + (" << g.ox << ", " << g.oy << ")");
    const std::vector<uint8_t> record = glyphRecord(g.ox, g.oy, w, h);
    const int32_t at[2] = {g.x, g.y};
    const std::vector<uint32_t> page = engine_.page([&] {
      fill();
      EXPECT_EQ(HB_DrawFont(handle_, at, record.data()), 0);
    });
    const PlacedGlyph corner = PlaceGlyph(g.x, g.y, g.ox, g.oy, w, h, kIdentityAxis);
    const int painted = expectPage(page, [&](int32_t x, int32_t y) {
      const int32_t sx = x - corner.x, sy = y - corner.y;
      return sx >= 0 && sx < w && sy >= 0 && sy < h && maskBit(sx, sy) ? ink : paper_;
    });
    EXPECT_GT(painted, 0) << "nothing of the glyph is on the page";
  }
}

// Every bitmap kind the exports make (images, 1-bit masks, coverage masks,
// glyphs), thick or thinner than a device pixel on either of the host's axes,
// under each of the eight axes, with the device box's corner left of and above
// the page, on its corner, and inside it at fractions (halves included).
TEST_F(BitmapPlacementPages, EveryKindThinnessAxisAndCornerLandsWhereThePlacementRulesPutIt) {
  struct Axis {
    const char* what;
    HostAxis m;
  };
  const float W = kWidth, H = kHeight;
  const Axis axes[] = {
      {"identity", {1, 0, 0, 1, 0, 0}},
      {"mirrored across", {-1, 0, 0, 1, W, 0}},
      {"mirrored down", {1, 0, 0, -1, 0, H}},
      {"half turn", {-1, 0, 0, -1, W, H}},
      {"quarter turn, x from -y", {0, 1, -1, 0, W, 0}},
      {"quarter turn, y from -x", {0, -1, 1, 0, 0, H}},
      {"axes swapped", {0, 1, 1, 0, 0, 0}},
      {"axes swapped and reversed", {0, -1, -1, 0, W, H}},
  };
  // 12 x 8 source pixels; the host's entries are source pixels per user unit.
  struct Thinness {
    const char* what;
    float a, d;
  };
  const Thinness thinness[] = {
      {"1.5x across, 0.75x down", 2 / 3.0f, 4 / 3.0f},
      {"thin in x (0.24 units), 1.25x down", 50.0f, 0.8f},
      {"0.75x across, thin in y (0.16 units)", 4 / 3.0f, 50.0f},
  };
  // Where the device box's smaller corner lies before rounding. A thin axis
  // stays between two halves, so that it is widened.
  struct Corner {
    const char* what;
    float x, y;
  };
  const Corner corners[] = {
      {"left of and above the page", -2.75f, -2.25f},
      {"at the page's corner", 0.0f, 0.0f},
      {"inside, at fractions", 5.25f, 3.5f},
  };
  constexpr int32_t w = 12, h = 8, glyphW = 13, glyphH = 9;
  const std::vector<uint8_t> pixels = distinctPixels(w, h);
  const std::vector<uint8_t> rows = maskRows(w, h);
  const std::vector<uint32_t> word = sourceWords(engine_, w, h);
  const uint32_t ink = inkWord();

  enum Kind { Image, Mask, AlphaMask, Glyph };
  const char* kindName[] = {"image", "mask", "mask with the smoothing on", "glyph"};
  int cases = 0, visible = 0;
  for (Kind kind : {Image, Mask, AlphaMask, Glyph})
    for (const Thinness& t : thinness) {
      if (kind == Glyph && &t != &thinness[0]) continue;  // glyphs are device pixels
      for (const Axis& axis : axes)
        for (const Corner& corner : corners) {
          SCOPED_TRACE(testing::Message() << kindName[kind] << ", " << (kind == Glyph ? "" : t.what)
                                          << ", " << axis.what << ", " << corner.what);
          ++cases;
          const HostAxis& m = axis.m;
          const FlipShifts flips = AxisFlipShifts(m);
          const bool reversedX = m.a < 0 || m.c < 0, reversedY = m.b < 0 || m.d < 0;
          recorder_.calls.clear();
          recorder_.coverage.clear();
          if (kind == AlphaMask) {
            ASSERT_EQ(HB_SetRasterSmoothingMode2(handle_, 1, 0), 0);
          }

          if (kind == Glyph) {
            // The anchor whose device corner is the case's corner.
            const float px = corner.x + (reversedX ? glyphW : 0);
            const float py = corner.y + (reversedY ? glyphH : 0);
            const bool quarter = m.a == 0;
            const float ax = quarter ? (py - m.f) / m.b : (px - m.e) / m.a;
            const float ay = quarter ? (px - m.e) / m.c : (py - m.f) / m.d;
            const int32_t at[2] = {static_cast<int32_t>(ax), static_cast<int32_t>(ay)};
            const float ox = ax - float(at[0]), oy = ay - float(at[1]);
            const std::vector<uint8_t> record = glyphRecord(ox, oy, glyphW, glyphH);
            const std::vector<uint32_t> page = engine_.page([&] {
              EXPECT_EQ(HB_SetAxis(handle_, m.a, m.b, m.c, m.d, m.e, m.f), 0);
              fill();
              EXPECT_EQ(HB_DrawFont(handle_, at, record.data()), 0);
            });
            const PlacedGlyph placed = PlaceGlyph(at[0], at[1], ox, oy, glyphW, glyphH, m);
            ASSERT_EQ(recorder_.calls.size(), 1u);
            const Handed& got = recorder_.calls[0];
            EXPECT_EQ(got.call, "mask");
            EXPECT_EQ(got.x, placed.x);
            EXPECT_EQ(got.y, placed.y);
            EXPECT_EQ(got.deviceWidth, 16);  // whole bytes
            EXPECT_EQ(got.deviceHeight, glyphH);
            const int32_t x0 = placed.x + flips.x, y0 = placed.y + flips.y;
            visible += expectPage(page, [&](int32_t x, int32_t y) {
                         const int32_t sx = x - x0, sy = y - y0;
                         return sx >= 0 && sx < glyphW && sy >= 0 && sy < glyphH && maskBit(sx, sy)
                                    ? ink
                                    : paper_;
                       }) > 0;
            continue;
          }

          // The host's corner that puts the device box at the case's corner.
          const float du = float(w) * (1.0f / t.a), dv = float(h) * (1.0f / t.d);
          float hx, hy;
          if (m.a != 0) {
            hx = m.a > 0 ? corner.x - m.e : m.e - du - corner.x;
            hy = m.d > 0 ? corner.y - m.f : m.f - dv - corner.y;
          } else {
            hy = m.c > 0 ? corner.x - m.e : m.e - dv - corner.x;
            hx = m.b > 0 ? corner.y - m.f : m.f - du - corner.y;
          }
          const Placement p = {"", hx, hy, t.a, t.d, w, h};
          const PlacedBitmap placed = PlaceBitmap(hostBitmap(p), m, kind == AlphaMask);
          const std::vector<uint32_t> page = engine_.page([&] {
            EXPECT_EQ(HB_SetAxis(handle_, m.a, m.b, m.c, m.d, m.e, m.f), 0);
            fill();
            EXPECT_EQ(kind == Image ? drawImage(handle_, p, pixels) : drawMask(handle_, p, rows),
                      0);
          });
          if (kind == AlphaMask) {
            ASSERT_EQ(HB_SetRasterSmoothingMode2(handle_, 0, 0), 0);
          }

          ASSERT_TRUE(placed.drawn);
          // The case is what its name says: widened where thin, a coverage
          // mask with the smoothing on.
          EXPECT_EQ(placed.shiftX && placed.shiftY, &t == &thinness[0]);
          EXPECT_EQ(placed.coverage, kind == AlphaMask);
          ASSERT_EQ(recorder_.calls.size(), 1u);
          const Handed& got = recorder_.calls[0];
          EXPECT_EQ(got.call, kind == Image     ? "image"
                              : placed.coverage ? "alpha mask"
                                                : "scaled mask");
          EXPECT_EQ(got.x, placed.x);
          EXPECT_EQ(got.y, placed.y);
          EXPECT_EQ(got.shiftX, placed.shiftX);
          EXPECT_EQ(got.shiftY, placed.shiftY);
          EXPECT_EQ(got.deviceWidth, placed.deviceWidth);
          EXPECT_EQ(got.deviceHeight, placed.deviceHeight);
          EXPECT_EQ(got.storedWidth, placed.storedWidth);
          EXPECT_EQ(got.storedHeight, placed.storedHeight);
          if (placed.coverage) {
            EXPECT_EQ(recorder_.coverage, placed.coverageBytes(maskBit));
            expectPage(page, [&](int32_t, int32_t) { return paper_; });
            continue;
          }
          visible += expectPage(page, [&](int32_t x, int32_t y) {
                       const SourcePixel s = placed.at(x, y, flips);
                       if (s.x < 0) return paper_;
                       if (kind == Image) return word[size_t(s.y) * w + s.x];
                       return maskBit(s.x, s.y) ? ink : paper_;
                     }) > 0;
        }
    }
  EXPECT_EQ(cases, 3 * 3 * 8 * 3 + 8 * 3);
  // Under every axis, every glyph, image and mask shows on the page but the
  // thin images and masks left of or above it.
  EXPECT_EQ(visible, 8 * (3 + 2 * 3 * 3 - 2 * 2));
}

}  // namespace
