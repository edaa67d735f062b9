/*
 * Renders a drawing through cairo into a one-bit surface with antialiasing off and unpacks it to
 * one byte per pixel, and builds a densely sampled outline whose nearMask marks the pixels where a
 * flattened fill may differ from cairo's. Every outline builder (line, arc, cubic) goes through
 * add, which appends the samples and sums the arc length.
 */
#include "support/CairoOracle.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

std::vector<uint8_t> CairoFill(int32_t width, int32_t height,
                               const std::function<void(cairo_t*)>& draw, bool winding) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  draw(cr);
  cairo_fill(cr);
  // Pending drawing must reach the surface before its data is read directly.
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const auto* words = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x)
      out[static_cast<size_t>(y) * width + x] = (words[x / 32] >> (x % 32)) & 1;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

void CairoOutline::add(const std::function<std::pair<double, double>(double)>& at, int steps) {
  auto previous = at(0);
  // at(0) serves only as the starting point, so steps samples cover t = 1/steps up to 1.
  for (int i = 1; i <= steps; ++i) {
    const auto p = at(double(i) / steps);
    const double dx = p.first - previous.first, dy = p.second - previous.second;
    length += std::hypot(dx, dy);
    // A segment with no vertical movement gets slope 1e9, which nearMask caps at 8.
    const double slope = std::fabs(dy) < 1e-9 ? 1e9 : std::fabs(dx / dy);
    samples.push_back({p.first, p.second, slope});
    previous = p;
  }
}

void CairoOutline::line(double x0, double y0, double x1, double y1) {
  add([=](double t) { return std::pair{x0 + t * (x1 - x0), y0 + t * (y1 - y0)}; }, 400);
}

void CairoOutline::arc(double cx, double cy, double r, double a0, double a1) {
  add([=](double t) {
    const double a = a0 + t * (a1 - a0);
    return std::pair{cx + r * std::cos(a), cy + r * std::sin(a)};
  }, 2000);
}

void CairoOutline::cubic(const double p[8]) {
  const std::array<double, 8> q{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
  add([q](double t) {
    const double u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return std::pair{b0 * q[0] + b1 * q[2] + b2 * q[4] + b3 * q[6],
                     b0 * q[1] + b1 * q[3] + b2 * q[5] + b3 * q[7]};
  }, 2000);
}

std::vector<uint8_t> CairoOutline::nearMask(int32_t width, int32_t height) const {
  std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
  for (const auto& [x, y, s] : samples) {
    // The reach widens with the slope: slope 0.5 gives 2.0 columns, and a horizontal stretch gives
    // 1.5 + 8 = 9.5.
    const double reach = 1.5 + std::min(s, 8.0);
    for (int py = int(std::floor(y - 1.5)); py <= int(std::ceil(y + 1.5)); ++py)
      for (int px = int(std::floor(x - reach)); px <= int(std::ceil(x + reach)); ++px)
        if (px >= 0 && py >= 0 && px < width && py < height && std::fabs(py + 0.5 - y) <= 1.5 &&
            std::fabs(px + 0.5 - x) <= reach)
          mask[static_cast<size_t>(py) * width + px] = 1;
  }
  return mask;
}
