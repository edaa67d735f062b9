#include "examples/sample_host/SamplePages.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Host values of the drawing calls.
constexpr int32_t DRAW_FILL = 2;
constexpr int32_t FILL_EVEN_ODD = 1;
constexpr int32_t FILL_NONZERO = 2;
constexpr int32_t COLOR_RGB = 4;
constexpr int32_t CLIP_INTERSECT = 1;
constexpr int32_t CLIP_REPLACE = 2;
constexpr int32_t CLIP_SUBTRACT = 3;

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

// A heading bar across the page with a colour band under it.
void heading(Painter& p, uint8_t r, uint8_t g, uint8_t b) {
  p.fillColour(r, g, b);
  p.rectangle(36, 36, PAGE_WIDTH - 36, 72);
  p.fillColour(200, 200, 200);
  p.rectangle(36, 76, PAGE_WIDTH - 36, 79);
}

// Page 1: rectangles and circles in solid colours.
void shapesPage(Painter& p) {
  p.drawMode(DRAW_FILL);
  heading(p, 20, 60, 140);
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
  heading(p, 140, 30, 40);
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
  heading(p, 30, 120, 60);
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
    default:
      clipsPage(p);
      break;
  }
}
