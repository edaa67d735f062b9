#include "examples/sample_host/SamplePages.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Host values of the drawing calls.
constexpr int32_t DRAW_STROKE = 1;
constexpr int32_t DRAW_FILL = 2;
constexpr int32_t DRAW_BOTH = 3;
constexpr int32_t FILL_EVEN_ODD = 1;
constexpr int32_t FILL_NONZERO = 2;
constexpr int32_t COLOR_GRAY = 3;
constexpr int32_t COLOR_RGB = 4;
constexpr int32_t ORDER_INTERLEAVED = 1;
constexpr int32_t CLIP_INTERSECT = 1;
constexpr int32_t CLIP_REPLACE = 2;
constexpr int32_t CLIP_SUBTRACT = 3;

constexpr int32_t TRANSPARENT = 1;
constexpr int32_t OPAQUE = 2;
constexpr int32_t PITCH_RELATIVE = 2;
constexpr int32_t CODE_BYTES = 1;
constexpr int32_t CODE_WIDE = 2;
constexpr int32_t ALIGN_LEFT_BASELINE = 0x16;
constexpr int32_t ALIGN_RIGHT_BASELINE = 0x1E;
constexpr int32_t TEXT_CLIP = 1;
constexpr int32_t TEXT_FILL = 2;
constexpr int32_t SIMULATE_BOLD = 1;

constexpr float PAGE_WIDTH = 595.0f;
constexpr float PI = 3.14159265358979f;

class Painter {
 public:
  Painter(const SampleEngine& engine, HB_Handle* handle, SampleTally* tally)
      : e_(engine), h_(handle), tally_(tally) {}

  void check(const char* name, int32_t result) {
    ++tally_->calls;
    if (result != 0) ++tally_->refused[name];
  }

  void colour(int32_t method, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t rgb[3] = {r, g, b};
    check("HB_SetSolidColor", e_.HB_SetSolidColor(h_, method, COLOR_RGB, rgb));
  }
  void fillColour(uint8_t r, uint8_t g, uint8_t b) { colour(DRAW_FILL, r, g, b); }
  void strokeColour(uint8_t r, uint8_t g, uint8_t b) { colour(DRAW_STROKE, r, g, b); }
  void drawMode(int32_t mode) { check("HB_SetDrawMode", e_.HB_SetDrawMode(h_, mode)); }
  void fillMode(int32_t mode) { check("HB_SetFillMode", e_.HB_SetFillMode(h_, mode)); }
  void lineWidth(float width) { check("HB_SetLineWidth", e_.HB_SetLineWidth(h_, width)); }

  void rectangle(float x0, float y0, float x1, float y1) {
    check("HB_DrawRectangle", e_.HB_DrawRectangle(h_, x0, y0, x1, y1, 1));
  }
  void pie(float x, float y, float r, float from, float to) {
    check("HB_DrawCirclePie", e_.HB_DrawCirclePie(h_, x, y, r, from, to));
  }
  void circle(float x, float y, float r) { pie(x, y, r, 0.0f, 360.0f); }

  // A closed polygon as the current path.
  void polygon(const std::vector<float>& points) {
    check("HB_MovePoint", e_.HB_MovePoint(h_, points[0], points[1]));
    check("HB_AddLinePath",
          e_.HB_AddLinePath(h_, static_cast<int32_t>(points.size() / 2 - 1), points.data() + 2));
    check("HB_ClosePath", e_.HB_ClosePath(h_));
  }
  void initPath() { check("HB_InitPath", e_.HB_InitPath(h_)); }
  void drawPath() { check("HB_DrawPath", e_.HB_DrawPath(h_)); }

  // Clip corners are whole user units.
  void rectangleClip(int32_t mode, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t p1[2] = {x0, y0};
    const int32_t p2[2] = {x1, y1};
    check("HB_SetRectangleClip", e_.HB_SetRectangleClip(h_, mode, p1, p2));
  }
  void clipPath(int32_t mode) { check("HB_ClipPath", e_.HB_ClipPath(h_, mode)); }
  void initClip() { check("HB_InitClip", e_.HB_InitClip(h_)); }

  // A logical font of the monospaced face: height in points (negative: the
  // character height), escapement in tenths of a degree.
  void font(int32_t height, int32_t escapement, int32_t weight = 400, uint8_t underline = 0,
            uint8_t strikeOut = 0, int32_t simulation = 0) {
    static const char face[] = "DejaVu Sans Mono";
    uint8_t charSet = 0xFF;
    check("HB_SetLogFont",
          e_.HB_SetLogFont(h_, height, 0, escapement, escapement, weight, 0, underline, strikeOut,
                           0, 0, 0, 0, 0x31, static_cast<int32_t>(sizeof(face) - 1), face, 1,
                           simulation, &charSet));
  }
  // A string of bytes or wide characters (two bytes each, high byte first) at
  // (x, y), every character advancing by pitch points.
  void text(float x, float y, const std::string& code, int32_t type, float pitch,
            int32_t alignment = ALIGN_LEFT_BASELINE, int32_t background = TRANSPARENT,
            int32_t flags = 0, const float* rect = nullptr) {
    const size_t count = type == CODE_WIDE ? code.size() / 2 : code.size();
    const std::vector<float> pitches(count, pitch);
    const uint8_t yellow[3] = {250, 230, 120};
    const float none[4] = {0, 0, 0, 0};
    const float* r = rect != nullptr ? rect : none;
    check("HB_DrawCodeFont",
          e_.HB_DrawCodeFont(h_, x, y, PITCH_RELATIVE, static_cast<int32_t>(count), pitches.data(),
                             static_cast<int32_t>(code.size()), code.data(), type, alignment,
                             background, COLOR_RGB, yellow, flags, r[0], r[1], r[2], r[3]));
  }

  const SampleEngine& engine() const { return e_; }
  HB_Handle* handle() const { return h_; }

 private:
  const SampleEngine& e_;
  HB_Handle* h_;
  SampleTally* tally_;
};

// A regular star of n points around (cx, cy), every k-th corner joined.
std::vector<float> star(float cx, float cy, float r, int32_t n, int32_t k) {
  std::vector<float> points;
  for (int32_t i = 0; i < n; ++i) {
    const float angle = -PI / 2 + 2 * PI * static_cast<float>(i * k % n) / static_cast<float>(n);
    points.push_back(cx + r * std::cos(angle));
    points.push_back(cy + r * std::sin(angle));
  }
  return points;
}

// A heading bar across the page with a colour band under it, and the page's
// title in white at the bar's right end.
void heading(Painter& p, uint8_t r, uint8_t g, uint8_t b, const char* title) {
  p.fillColour(r, g, b);
  p.rectangle(36, 36, PAGE_WIDTH - 36, 72);
  p.fillColour(200, 200, 200);
  p.rectangle(36, 76, PAGE_WIDTH - 36, 79);
  p.fillColour(255, 255, 255);
  p.font(-20, 0);
  p.text(PAGE_WIDTH - 48, 62, title, CODE_BYTES, 12.0f, ALIGN_RIGHT_BASELINE);
}

// Page 1: rectangles and circles in solid colours.
void shapesPage(Painter& p) {
  p.drawMode(DRAW_FILL);
  heading(p, 20, 60, 140, "Shapes");
  // A 6 x 4 grid of colour swatches: hue across, lightness down.
  const uint8_t hues[6][3] = {{230, 30, 30}, {240, 150, 20}, {230, 210, 20},
                              {30, 170, 60}, {30, 90, 200},  {130, 40, 170}};
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t col = 0; col < 6; ++col) {
      const float mix = static_cast<float>(row) / 4.0f;
      const auto tint = [mix](uint8_t v) {
        return static_cast<uint8_t>(static_cast<float>(v) + (255.0f - static_cast<float>(v)) * mix);
      };
      p.fillColour(tint(hues[col][0]), tint(hues[col][1]), tint(hues[col][2]));
      const float x = 48.0f + 84.0f * static_cast<float>(col);
      const float y = 100.0f + 60.0f * static_cast<float>(row);
      p.rectangle(x, y, x + 72.0f, y + 48.0f);
    }
  // A gray ramp of thin bars.
  for (int32_t i = 0; i < 32; ++i) {
    const uint8_t v = static_cast<uint8_t>(255 - i * 8);
    p.fillColour(v, v, v);
    const float x = 48.0f + 15.5f * static_cast<float>(i);
    p.rectangle(x, 350.0f, x + 15.5f, 380.0f);
  }
  // Circles: full discs of growing size, then pies making a wheel.
  for (int32_t i = 0; i < 6; ++i) {
    p.fillColour(hues[i][0], hues[i][1], hues[i][2]);
    p.circle(72.0f + 90.0f * static_cast<float>(i), 450.0f, 8.0f + 5.0f * static_cast<float>(i));
  }
  for (int32_t i = 0; i < 12; ++i) {
    const int32_t h = i % 6;
    p.fillColour(hues[h][0], hues[h][1], hues[h][2]);
    p.pie(200.0f, 640.0f, 110.0f, 30.0f * static_cast<float>(i), 30.0f * static_cast<float>(i + 1));
  }
  p.fillColour(255, 255, 255);
  p.circle(200.0f, 640.0f, 40.0f);
  // Concentric rings, light on dark.
  for (int32_t i = 0; i < 8; ++i) {
    const uint8_t v = static_cast<uint8_t>(i % 2 == 0 ? 40 : 220);
    p.fillColour(v, v, static_cast<uint8_t>(v / 2 + 100));
    p.circle(450.0f, 640.0f, 110.0f - 13.0f * static_cast<float>(i));
  }
}

// Page 2: paths filled under both rules, curves and polygons.
void pathsPage(Painter& p) {
  p.drawMode(DRAW_FILL);
  heading(p, 140, 30, 40, "Paths");
  // The same five-pointed star: even-odd leaves its centre open, non-zero fills it.
  const int32_t rules[2] = {FILL_EVEN_ODD, FILL_NONZERO};
  for (int32_t i = 0; i < 2; ++i) {
    p.fillMode(rules[i]);
    p.fillColour(200, 40, 60);
    p.initPath();
    p.polygon(star(170.0f + 260.0f * static_cast<float>(i), 230.0f, 110.0f, 5, 2));
    p.drawPath();
  }
  // Two overlapping squares in one path: a window under even-odd, solid under non-zero.
  for (int32_t i = 0; i < 2; ++i) {
    p.fillMode(rules[i]);
    p.fillColour(30, 110, 190);
    p.initPath();
    const float x = 80.0f + 260.0f * static_cast<float>(i);
    p.polygon({x, 380, x + 180, 380, x + 180, 560, x, 560});
    p.polygon({x + 50, 430, x + 130, 430, x + 130, 510, x + 50, 510});
    p.drawPath();
  }
  // A closed curve of Bezier segments, and a many-pointed star.
  p.fillMode(FILL_NONZERO);
  p.fillColour(40, 150, 80);
  p.initPath();
  const float blob[] = {260, 600, 40, 640, 120, 760, 200, 780, 280, 800, 120, 600, 60, 620};
  p.check("HB_MovePoint", p.engine().HB_MovePoint(p.handle(), 60.0f, 620.0f));
  p.check("HB_AddBezierPath", p.engine().HB_AddBezierPath(p.handle(), 2, blob + 2));
  p.check("HB_ClosePath", p.engine().HB_ClosePath(p.handle()));
  p.drawPath();
  p.fillMode(FILL_EVEN_ODD);
  p.fillColour(230, 150, 20);
  p.initPath();
  p.polygon(star(430.0f, 690.0f, 100.0f, 17, 7));
  p.drawPath();
}

// Page 3: clips. A pattern of stripes seen through a rectangle, through a
// star-shaped path, and with a hole cut out of it.
void stripes(Painter& p, float x0, float y0, float x1, float y1) {
  for (int32_t i = 0; x0 + 12.0f * static_cast<float>(i) < x1; ++i) {
    const uint8_t v = static_cast<uint8_t>(i % 2 == 0 ? 30 : 200);
    p.fillColour(v, static_cast<uint8_t>(255 - v), 120);
    const float x = x0 + 12.0f * static_cast<float>(i);
    p.rectangle(x, y0, x + 12.0f, y1);
  }
}

void clipsPage(Painter& p) {
  p.drawMode(DRAW_FILL);
  heading(p, 30, 120, 60, "Clips");
  // Through a rectangle clip.
  p.rectangleClip(CLIP_REPLACE, 60, 110, 280, 330);
  stripes(p, 36, 100, 300, 340);
  p.circle(170.0f, 220.0f, 60.0f);
  p.initClip();
  // Through a star.
  p.fillMode(FILL_NONZERO);
  p.initPath();
  p.polygon(star(430.0f, 220.0f, 115.0f, 5, 2));
  p.clipPath(CLIP_REPLACE);
  stripes(p, 310, 100, 560, 340);
  p.initClip();
  // A frame: the rectangle minus a disc-shaped path.
  p.rectangleClip(CLIP_REPLACE, 60, 400, 535, 760);
  p.initPath();
  p.polygon(star(297.0f, 580.0f, 150.0f, 24, 1));
  p.clipPath(CLIP_SUBTRACT);
  stripes(p, 36, 380, 560, 780);
  p.initClip();
  // Two rectangle clips intersected.
  p.rectangleClip(CLIP_REPLACE, 200, 480, 400, 700);
  p.rectangleClip(CLIP_INTERSECT, 250, 430, 450, 640);
  p.fillColour(20, 20, 20);
  p.rectangle(150, 400, 500, 760);
  p.initClip();
}

// Page 4: strokes. Widths, caps and joins, dash styles, and the curved
// shapes stroked and filled.
void strokesPage(Painter& p) {
  const SampleEngine& e = p.engine();
  HB_Handle* h = p.handle();
  p.drawMode(DRAW_FILL);
  heading(p, 120, 60, 20, "Strokes");
  p.drawMode(DRAW_STROKE);
  // Growing widths.
  p.strokeColour(20, 20, 20);
  for (int32_t i = 0; i < 8; ++i) {
    const int16_t y = static_cast<int16_t>(110 + 14 * i);
    const int16_t line[4] = {60, y, 260, y};
    p.lineWidth(0.5f + static_cast<float>(i) * 1.5f);
    p.check("HB_DrawLine", e.HB_DrawLine(h, 1, line));
  }
  // Caps and joins on a zigzag, each cap and join kind in its own colour.
  const uint8_t kinds[3][3] = {{200, 40, 40}, {40, 140, 60}, {40, 80, 200}};
  p.lineWidth(10.0f);
  for (int32_t k = 0; k < 3; ++k) {
    p.strokeColour(kinds[k][0], kinds[k][1], kinds[k][2]);
    p.check("HB_SetLineCap", e.HB_SetLineCap(h, k + 1));
    p.check("HB_SetLineJoin", e.HB_SetLineJoin(h, k + 1));
    const int16_t x = static_cast<int16_t>(310 + 80 * k);
    const int16_t zig[8] = {x,
                            200,
                            static_cast<int16_t>(x + 20),
                            110,
                            static_cast<int16_t>(x + 40),
                            200,
                            static_cast<int16_t>(x + 60),
                            110};
    p.check("HB_DrawLine", e.HB_DrawLine(h, 3, zig));
  }
  p.check("HB_SetLineCap", e.HB_SetLineCap(h, 1));
  p.check("HB_SetLineJoin", e.HB_SetLineJoin(h, 1));
  // Dash styles, then a pattern of the host's own.
  p.lineWidth(3.0f);
  p.strokeColour(60, 60, 140);
  for (int32_t style = 0; style <= 5; ++style) {
    p.check("HB_SetLineType", e.HB_SetLineType(h, style, 0.0f, 0, nullptr));
    const int16_t y = static_cast<int16_t>(250 + 16 * style);
    const int16_t line[4] = {60, y, 535, y};
    p.check("HB_DrawLine", e.HB_DrawLine(h, 1, line));
  }
  const float dashes[4] = {24.0f, 6.0f, 3.0f, 6.0f};
  p.check("HB_SetLineType", e.HB_SetLineType(h, 6, 0.0f, 4, dashes));
  const int16_t custom[4] = {60, 346, 535, 346};
  p.check("HB_DrawLine", e.HB_DrawLine(h, 1, custom));
  p.check("HB_SetLineType", e.HB_SetLineType(h, 0, 0.0f, 0, nullptr));
  // Curved shapes: outlined, then filled and outlined.
  p.lineWidth(4.0f);
  p.strokeColour(30, 30, 30);
  p.fillColour(250, 210, 80);
  p.check("HB_DrawEllipseArc", e.HB_DrawEllipseArc(h, 150, 450, 90, 50, 0, 360));
  p.check("HB_DrawCircleArc", e.HB_DrawCircleArc(h, 400, 450, 60, 30, 300));
  p.drawMode(DRAW_BOTH);
  p.check("HB_DrawRoundRectangle", e.HB_DrawRoundRectangle(h, 60, 540, 260, 680, 30, 30));
  const float curve[6] = {380, 520, 540, 720, 520, 560};
  p.check("HB_DrawBezier", e.HB_DrawBezier(h, 1, 320, 700, curve));
  p.pie(150, 760, 50, 20, 340);
  p.rectangle(330, 730, 530, 800);
}

// Page 5: images and patterns. An RGB image, gray images of 8, 4 and 1 bits, a palette image
// and a mask in the current colour; areas filled with hatch patterns.
void imagesPage(Painter& p) {
  const SampleEngine& e = p.engine();
  HB_Handle* h = p.handle();
  p.drawMode(DRAW_FILL);
  heading(p, 90, 20, 110, "Images and text");
  // 64 x 48 RGB: red across, green down, blue constant. Raster pixels go to
  // the engine as device-independent rasters hold them: blue, green, red.
  const int32_t w = 64, hgt = 48;
  std::vector<uint8_t> rgb(static_cast<size_t>(w * 3 * hgt));
  for (int32_t y = 0; y < hgt; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = &rgb[static_cast<size_t>(3 * (y * w + x))];
      px[0] = 160;
      px[1] = static_cast<uint8_t>(y * 255 / (hgt - 1));
      px[2] = static_cast<uint8_t>(x * 255 / (w - 1));
    }
  // a and d: source pixels per point; the image covers 240 x 180 points.
  p.check("HB_DrawImage",
          e.HB_DrawImage(h, 60, 100, w / 240.0f, 0, 0, hgt / 180.0f, 0, 0, w, hgt, 0, 0, 0, 1,
                         COLOR_RGB, 8, 0, 0, nullptr, ORDER_INTERLEAVED, 8, 1,
                         static_cast<int32_t>(rgb.size()), nullptr, rgb.data(), nullptr));
  // 32 x 32 gray rings.
  const int32_t g = 32;
  std::vector<uint8_t> gray(static_cast<size_t>(g * g));
  for (int32_t y = 0; y < g; ++y)
    for (int32_t x = 0; x < g; ++x) {
      const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
      gray[static_cast<size_t>(y * g + x)] =
          static_cast<uint8_t>(127.5f + 127.5f * std::cos(std::sqrt(dx * dx + dy * dy) * 0.8f));
    }
  p.check("HB_DrawImage",
          e.HB_DrawImage(h, 340, 100, g / 180.0f, 0, 0, g / 180.0f, 0, 0, g, g, 0, 0, 0, 1,
                         COLOR_GRAY, 8, 0, 0, nullptr, ORDER_INTERLEAVED, 8, 1,
                         static_cast<int32_t>(gray.size()), nullptr, gray.data(), nullptr));
  // A 16 x 16 mask of a diagonal cross, drawn in the fill colour.
  uint8_t mask[16 * 2];
  for (int32_t y = 0; y < 16; ++y) {
    uint16_t bits = 0;
    for (int32_t x = 0; x < 16; ++x)
      if (std::abs(x - y) <= 1 || std::abs(x + y - 15) <= 1)
        bits |= static_cast<uint16_t>(0x8000 >> x);
    mask[2 * y] = static_cast<uint8_t>(bits >> 8);
    mask[2 * y + 1] = static_cast<uint8_t>(bits);
  }
  p.fillColour(200, 30, 60);
  p.check("HB_DrawImageMask", e.HB_DrawImageMask(h, 60, 320, 16 / 160.0f, 0, 0, 16 / 160.0f, 0, 0,
                                                 16, 16, 1, sizeof(mask), mask));
  // Hatch patterns, one per kind, in rectangles.
  const uint8_t fg[3] = {20, 60, 150}, bg[3] = {230, 235, 250};
  for (int32_t hatch = 1; hatch <= 6; ++hatch) {
    const int32_t start[2] = {0, 0};
    p.check("HB_SetHatchPattern",
            e.HB_SetHatchPattern(h, start, DRAW_FILL, COLOR_RGB, COLOR_RGB, 1, fg, bg, 2, hatch));
    const float x = 260.0f + 95.0f * static_cast<float>((hatch - 1) % 3);
    const float y = 320.0f + 95.0f * static_cast<float>((hatch - 1) / 3);
    p.rectangle(x, y, x + 80.0f, y + 80.0f);
  }
  // Gray of fewer bits, at the foot of the page: the sixteen values of a
  // 4-bit ramp (two pixels to a byte, the left one high), white to black,
  // and a 1-bit checker board whose set pixels are black.
  uint8_t ramp[2 * 8];
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 8; ++x) ramp[8 * y + x] = static_cast<uint8_t>((2 * x) << 4 | (2 * x + 1));
  p.check("HB_DrawImage",
          e.HB_DrawImage(h, 380, 745, 16 / 160.0f, 0, 0, 2 / 20.0f, 0, 0, 16, 2, 0, 0, 0, 1,
                         COLOR_GRAY, 4, 0, 0, nullptr, ORDER_INTERLEAVED, 4, 1, sizeof(ramp),
                         nullptr, ramp, nullptr));
  uint8_t checker[8 * 2];
  for (int32_t y = 0; y < 8; ++y) checker[2 * y] = checker[2 * y + 1] = (y & 1) != 0 ? 0x55 : 0xAA;
  p.check("HB_DrawImage",
          e.HB_DrawImage(h, 380, 775, 16 / 160.0f, 0, 0, 8 / 25.0f, 0, 0, 16, 8, 0, 0, 0, 1,
                         COLOR_GRAY, 1, 0, 0, nullptr, ORDER_INTERLEAVED, 1, 1, sizeof(checker),
                         nullptr, checker, nullptr));
}

// A data glyph's record: an outline of points with 4-bit types (1 contour
// start, 2 line, 5 contour end, 6 end), or a 1-bit bitmap.
std::vector<uint8_t> diamondGlyph(float r) {
  const float pts[8] = {0, -r, r, 0, 0, r, -r, 0};
  std::vector<uint8_t> g(16 + sizeof(pts) + 3, 0);
  g[0] = 1;
  const int32_t draw = 1;
  const float size = 12.0f;
  const uint16_t points = 4, types = 6;
  std::memcpy(&g[4], &draw, 4);
  std::memcpy(&g[8], &size, 4);
  std::memcpy(&g[12], &points, 2);
  std::memcpy(&g[14], &types, 2);
  std::memcpy(&g[16], pts, sizeof(pts));
  g[16 + sizeof(pts)] = 0x12;
  g[17 + sizeof(pts)] = 0x22;
  g[18 + sizeof(pts)] = 0x56;
  return g;
}

std::vector<uint8_t> arrowGlyph() {
  static const char* rows[8] = {"...##...", "..####..", ".######.", "########",
                                "...##...", "...##...", "...##...", "...##..."};
  std::vector<uint8_t> g(22 + 8, 0);
  g[0] = 2;
  const int32_t draw = 1;
  const float ox = -4, oy = -8;
  const uint16_t count = 8, bits = 8;
  std::memcpy(&g[4], &draw, 4);
  std::memcpy(&g[8], &ox, 4);
  std::memcpy(&g[12], &oy, 4);
  std::memcpy(&g[16], &count, 2);
  std::memcpy(&g[18], &bits, 2);
  g[20] = 1;
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t i = 0; i < 8; ++i)
      if (rows[j][i] == '#') g[22 + j] |= static_cast<uint8_t>(0x80 >> i);
  return g;
}

// Text on page 5: decorations, an opaque background, a string clipped to a
// rectangle, bold, turned text, wide characters, data glyphs and the font
// register.
void textPanel(Painter& p) {
  const SampleEngine& e = p.engine();
  HB_Handle* h = p.handle();
  const float pitch = 0.6f * 18.0f;
  p.fillColour(20, 20, 20);
  p.font(-18, 0, 400, 1);
  p.text(60, 560, "Underlined at 0 degrees", CODE_BYTES, pitch);
  p.font(-18, 0, 400, 0, 1);
  p.text(60, 590, "Struck out", CODE_BYTES, pitch);
  p.font(-18, 0);
  p.text(60, 620, "Opaque background", CODE_BYTES, pitch, ALIGN_LEFT_BASELINE, OPAQUE);
  const float cut[4] = {60, 636, 200, 650};
  p.text(60, 650, "Clipped to a rectangle", CODE_BYTES, pitch, ALIGN_LEFT_BASELINE, TRANSPARENT,
         TEXT_CLIP | TEXT_FILL, cut);
  p.font(-18, 0, 700, 0, 0, SIMULATE_BOLD);
  p.text(60, 680, "Bold", CODE_BYTES, pitch);
  // Wide characters: A-umlaut, e-acute, the euro sign, then ASCII.
  static const char wide[] = "\x00\xC4" "\x00\xE9" "\x20\xAC" "\x00 " "\x00w" "\x00i" "\x00" "d"
                             "\x00" "e";
  p.font(-18, 0);
  p.text(60, 710, std::string(wide, sizeof(wide) - 1), CODE_WIDE, pitch);
  // Turned text: 90 degrees runs down the page.
  p.fillColour(30, 90, 170);
  p.font(-16, 900);
  p.text(520, 540, "Turned 90", CODE_BYTES, 0.6f * 16.0f);
  p.font(-16, 300);
  p.text(300, 700, "Turned 30", CODE_BYTES, 0.6f * 16.0f);
  // Data glyphs, the second of each kind from the cache.
  p.fillColour(180, 40, 40);
  const std::vector<uint8_t> diamond = diamondGlyph(8.0f), arrow = arrowGlyph();
  for (int32_t i = 0; i < 2; ++i) {
    const float x = 330.0f + 30.0f * static_cast<float>(i);
    p.check("HB_DrawDataFont", e.HB_DrawDataFont(h, x, 560, 101, diamond.data()));
    p.check("HB_DrawDataFont", e.HB_DrawDataFont(h, x, 600, 102, arrow.data()));
  }
  // The font register of one string: one entry per character.
  p.check("HB_StartFontRegister", e.HB_StartFontRegister(h));
  p.fillColour(20, 20, 20);
  p.font(-12, 0);
  p.text(330, 640, "Register", CODE_BYTES, 0.6f * 12.0f);
  void* entries = nullptr;
  int32_t count = 0;
  p.check("HB_GetFontRegister", e.HB_GetFontRegister(h, &entries, &count));
  int32_t listed = 0;
  for (const auto* entry = static_cast<const HB_FontRegisterEntry*>(entries); entry != nullptr;
       entry = entry->next)
    ++listed;
  p.check("HB_GetFontRegister", count == 8 && listed == 8 ? 0 : -1);
  p.check("HB_EndFontRegister", e.HB_EndFontRegister(h));
}

// Raster-operation idioms as drivers send them, at the foot of page 5. The
// engine recognises both and draws them as copy drawing.
// XOR a rectangle, AND a black disc, XOR the rectangle again: the rectangle's
// colour remains inside the disc only.
// A mask: AND a black-and-white image (a black disc), then XOR a picture that
// is black outside the disc: the picture shows through the disc only.
void ropIdioms(Painter& p) {
  const SampleEngine& e = p.engine();
  HB_Handle* h = p.handle();
  const int32_t binary = 1, ternary = 2;
  p.drawMode(DRAW_FILL);
  p.check("HB_SetRopMode", e.HB_SetRopMode(h, binary, 7));
  p.fillColour(220, 40, 40);
  p.rectangle(60, 740, 200, 800);
  p.check("HB_SetRopMode", e.HB_SetRopMode(h, binary, 9));
  p.fillColour(0, 0, 0);
  p.circle(130, 770, 28);
  p.check("HB_SetRopMode", e.HB_SetRopMode(h, binary, 7));
  p.fillColour(220, 40, 40);
  p.rectangle(60, 740, 200, 800);

  const int32_t n = 32;
  std::vector<uint8_t> mask(static_cast<size_t>(3 * n * n), 255), picture(mask.size(), 0);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
      if (dx * dx + dy * dy > 15.0f * 15.0f) continue;
      uint8_t* m = &mask[static_cast<size_t>(3 * (y * n + x))];
      m[0] = m[1] = m[2] = 0;
      // Blue, green, red: a blue-to-green ramp across the disc.
      uint8_t* q = &picture[static_cast<size_t>(3 * (y * n + x))];
      q[0] = static_cast<uint8_t>(255 - x * 8);
      q[1] = static_cast<uint8_t>(x * 8);
      q[2] = 40;
    }
  // 32 source pixels over 60 points.
  const float scale = static_cast<float>(n) / 60.0f;
  const auto image = [&](const std::vector<uint8_t>& pixels) {
    p.check("HB_DrawImage",
            e.HB_DrawImage(h, 260, 740, scale, 0, 0, scale, 0, 0, n, n, 0, 0, 0, 1, COLOR_RGB, 8,
                           0, 0, nullptr, ORDER_INTERLEAVED, 8, 1,
                           static_cast<int32_t>(pixels.size()), nullptr, pixels.data(), nullptr));
  };
  p.check("HB_SetRopMode", e.HB_SetRopMode(h, ternary, 0x88));
  image(mask);
  p.check("HB_SetRopMode", e.HB_SetRopMode(h, ternary, 0x66));
  image(picture);
  p.check("HB_SetRopMode", e.HB_SetRopMode(h, binary, 13));
}

}  // namespace

void SamplePages_Draw(const SampleEngine& engine, HB_Handle* handle, int32_t page,
                      float pointsToPixels, SampleTally* tally) {
  Painter p(engine, handle, tally);
  p.check("HB_SetAxis",
          engine.HB_SetAxis(handle, pointsToPixels, 0.0f, 0.0f, pointsToPixels, 0.0f, 0.0f));
  switch (page) {
    case 0:
      shapesPage(p);
      break;
    case 1:
      pathsPage(p);
      break;
    case 2:
      clipsPage(p);
      break;
    case 3:
      strokesPage(p);
      break;
    default:
      imagesPage(p);
      textPanel(p);
      ropIdioms(p);
      break;
  }
}
