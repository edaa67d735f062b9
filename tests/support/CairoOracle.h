// cairo as an oracle for filled curves: the non-antialiased fill of a
// drawing on an A1 surface (pixel centres sampled), and dense samples of a
// true outline that mark where a flattened fill may differ from it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;

// 1 where cairo's fill of the drawing sets the pixel.
std::vector<uint8_t> CairoFill(int32_t width, int32_t height,
                               const std::function<void(cairo_t*)>& draw, bool winding);

struct CairoOutline {
  std::vector<std::array<double, 3>> samples;  // x, y, |dx/dy|
  double length = 0;

  // steps samples of at(t), t in (0, 1].
  void add(const std::function<std::pair<double, double>(double)>& at, int steps);
  void line(double x0, double y0, double x1, double y1);
  void arc(double cx, double cy, double r, double a0, double a1);
  // p: x0, y0, x1, y1, x2, y2, x3, y3.
  void cubic(const double p[8]);
  // Pixels whose centre lies within 1.5 rows and 1.5 + |slope| columns (the
  // slope capped at 8) of the outline: there a fill may differ from cairo's.
  std::vector<uint8_t> nearMask(int32_t width, int32_t height) const;
};
