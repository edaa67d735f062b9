/*
 * Counts, per page pixel, how many times a primitive record is to be painted, so tests can compare
 * a bitmap or a display list against it. Every primitive ends in span calls. span clamps x to
 * 0..0xFFFF, drops rows off the page and adds one to the counts it covers, and box repeats it over
 * rows. The floor family floors both ends and includes both. The round-half family rounds both
 * ends and stops one short of the right. Inputs go through float first, and Paint applies a raster
 * operation once per count.
 */
#include "support/PrimitivePainter.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds a double through float, so the helpers see the value a single-precision field would hold.
double single(double v) { return static_cast<double>(static_cast<float>(v)); }
int64_t floorOf(double v) { return static_cast<int64_t>(std::floor(single(v))); }
// Rounds half up: 2.5 gives 3 and -2.5 gives -2.
int64_t roundOf(double v) { return static_cast<int64_t>(std::floor(single(v) + 0.5)); }

int32_t fixedOf(double v) {
  // 16.16 fixed point, truncated toward zero: 1.75 gives 0x1C000 (114688).
  return static_cast<int32_t>(static_cast<double>(static_cast<float>(v)) * 65536.0);
}
// Keeps the low 32 bits, so fixed-point stepping wraps as 32-bit arithmetic does.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// The arithmetic shift floors: -0.5 in 16.16 (-32768) gives pixel -1.
int64_t pixelOf(int32_t fixed) { return fixed >> 16; }
int64_t roundHalfOf(int32_t fixed) {
  // Adds 0.5 and truncates toward zero: 2.5 gives 3 and 2.4 gives 2, but -0.75 gives 0.
  return static_cast<int64_t>(static_cast<double>(static_cast<float>(fixed / 65536.0)) + 0.5);
}

// Bit i of a row, most significant bit first within each byte.
bool bit(const uint8_t* row, int64_t i) { return (row[i >> 3] >> (7 - (i & 7))) & 1; }

}  // namespace

int PrimitivePainter::Coverage::total() const {
  int n = 0;
  for (uint8_t c : counts) n += c;
  return n;
}

PrimitivePainter::Coverage PrimitivePainter::empty() const {
  Coverage c;
  c.width = width_;
  c.height = height_;
  c.counts.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
  return c;
}

// A span as the generator keeps it: nothing when it is empty; x within the
// 16-bit range of the format; pixels off the page are not counted.
void PrimitivePainter::span(Coverage* c, int64_t y, int64_t x0, int64_t x1) const {
  if (x1 < x0) return;
  x0 = std::max<int64_t>(x0, 0);
  // Clamping happens before the row check: x0 = 70000 ends above x1 = 0xFFFF, so the loop paints
  // nothing.
  x1 = std::min<int64_t>(x1, 0xFFFF);
  if (y < 0 || y >= height_) return;
  for (int64_t x = x0; x <= x1 && x < width_; ++x) c->counts[static_cast<size_t>(y) * width_ + x]++;
}

PrimitivePainter::Coverage PrimitivePainter::box(int64_t y0, int64_t y1, int64_t x0,
                                                 int64_t x1) const {
  Coverage c = empty();
  // Both row ends are included, and y0 > y1 gives an empty coverage.
  for (int64_t y = y0; y <= y1; ++y) span(&c, y, x0, x1);
  return c;
}

PrimitivePainter::Coverage PrimitivePainter::RectangleFloor(const PM_Rectangle& r) const {
  // Integer rows; x ends are floored and both included, so x0 1.7 and x1 3.2 paint columns 1 to 3.
  return box(r.y0, r.y1, floorOf(r.x0), floorOf(r.x1));
}

PrimitivePainter::Coverage PrimitivePainter::Rectangle(const PM_Rectangle& r) const {
  // x0 1.5 and x1 3.5 round to 2 and 4, so columns 2 to 3 are painted.
  return box(r.y0, r.y1, roundOf(r.x0), roundOf(r.x1) - 1);
}

PrimitivePainter::Coverage PrimitivePainter::RectangleInt(const PM_RectangleInt& r) const {
  return box(r.y0, r.y1, r.x0, r.x1);
}

PrimitivePainter::Coverage PrimitivePainter::trapezoid(const PM_Trapezoid& t,
                                                       bool roundHalf) const {
  Coverage c = empty();
  const int64_t n = static_cast<int64_t>(t.y1) - t.y0 + 1;
  // More than four lines with no raster operation form one object stepped in 16.16; four or fewer
  // lines, or any trapezoid under a raster operation, become spans stepped in double.
  if (n > 4 && !rop_) {
    // One object, stepped in 16.16 by the reader.
    int32_t x0 = fixedOf(t.xLeft), x1 = fixedOf(t.xRight);
    int32_t d0 = fixedOf(t.dxLeft), d1 = fixedOf(t.dxRight);
    for (int64_t k = 0; k < n; ++k) {
      // Line k's edge is x + k * dx in 16.16, so the truncated fixed slope builds up error: a dx
      // of 0.1 steps 6553/65536 per line.
      int32_t a = wrap(x0 + k * int64_t{d0}), b = wrap(x1 + k * int64_t{d1});
      int64_t left = roundHalf ? roundHalfOf(a) : pixelOf(a);
      int64_t right = roundHalf ? roundHalfOf(b) - 1 : pixelOf(b);
      if (left <= right) span(&c, t.y0 + k, left, right);
    }
    return c;
  }
  // On the span path, edges start from the float inputs and step in double, one row per line.
  double left = t.xLeft, right = t.xRight;
  for (int64_t y = t.y0; y <= t.y1; ++y) {
    if (roundHalf)
      span(&c, y, roundOf(left), roundOf(right) - 1);
    else
      span(&c, y, floorOf(left), floorOf(right));
    left += t.dxLeft;
    right += t.dxRight;
  }
  return c;
}

PrimitivePainter::Coverage PrimitivePainter::TrapezoidFloor(const PM_Trapezoid& t) const {
  return trapezoid(t, false);
}

PrimitivePainter::Coverage PrimitivePainter::Trapezoid(const PM_Trapezoid& t) const {
  return trapezoid(t, true);
}

PrimitivePainter::Coverage PrimitivePainter::SpanFloor(const PM_Span& s) const {
  Coverage c = empty();
  span(&c, s.y, floorOf(s.x0), floorOf(s.x1));
  return c;
}

PrimitivePainter::Coverage PrimitivePainter::Span(const PM_Span& s) const {
  Coverage c = empty();
  span(&c, s.y, roundOf(s.x0), roundOf(s.x1) - 1);
  return c;
}

PrimitivePainter::Coverage PrimitivePainter::SpanInt(const PM_SpanInt& s) const {
  Coverage c = empty();
  span(&c, s.y, s.x0, s.x1);
  return c;
}

PrimitivePainter::Coverage PrimitivePainter::column(int32_t x, double y0, double y1,
                                                    bool roundHalf) const {
  // Round-half columns run from round(y0) to round(y1) - 1, so y0 0.5 and y1 2.5 cover rows 1 and
  // 2.
  if (roundHalf) return box(roundOf(y0), roundOf(y1) - 1, x, x);
  return box(floorOf(y0), floorOf(y1), x, x);
}

PrimitivePainter::Coverage PrimitivePainter::ColumnFloor(const PM_Column& c) const {
  return column(c.x, c.y0, c.y1, false);
}

PrimitivePainter::Coverage PrimitivePainter::Column(const PM_Column& c) const {
  return column(c.x, c.y0, c.y1, true);
}

PrimitivePainter::Coverage PrimitivePainter::ColumnInt(const PM_ColumnInt& c) const {
  return box(c.y0, c.y1, c.x, c.x);
}

PrimitivePainter::Coverage PrimitivePainter::ThinLine(const PM_ThinLine& l) const {
  Coverage c = empty();
  // Rows come from truncation, so y 2.9 lies on row 2.
  const int64_t ya = static_cast<int64_t>(std::trunc(l.y0));
  const int64_t yb = static_cast<int64_t>(std::trunc(l.y1));
  // Paints row y between the floors of the two x values, taken in either order.
  auto between = [&](int64_t y, double a, double b) {
    span(&c, y, std::min(floorOf(a), floorOf(b)), std::max(floorOf(a), floorOf(b)));
  };
  if (ya == yb) {
    between(ya, l.x0, l.x1);
    return c;
  }
  // A line that crosses one row boundary is split at floor(y1), and both pieces share xc: y0 2.5,
  // y1 3.2, x0 0, x1 7 give xc 5, so row 2 paints 0..5 and row 3 paints 5..7.
  if (l.y1 - l.y0 <= 1) {
    double xc = l.x0 + (std::floor(l.y1) - l.y0) * (l.x1 - l.x0) / (l.y1 - l.y0);
    between(ya, l.x0, xc);
    between(yb, xc, l.x1);
    return c;
  }
  const double s = (l.x1 - l.x0) / (l.y1 - l.y0);
  // yf is the first whole row boundary after y0 and yl the last at or before y1; xf and xl are the
  // line's x at those boundaries.
  const double yf = std::floor(l.y0 + 1), yl = std::floor(l.y1);
  const double xf = l.x0 + (yf - l.y0) * s, xl = l.x1 + (yl - l.y1) * s;
  between(ya, l.x0, xf);
  const int64_t first = static_cast<int64_t>(std::trunc(yf));
  const int64_t m = static_cast<int64_t>(std::trunc(yl)) - first;
  // With four or more middle rows, or under a raster operation, the middle is one edge object:
  // each row spans the 16.16 pixels of x at its top and bottom boundaries. Otherwise the rows step
  // in double.
  if (m > 0 && (m >= 4 || rop_)) {
    int32_t x = fixedOf(xf), d = fixedOf(s);
    for (int64_t k = 0; k < m; ++k) {
      int64_t a = pixelOf(wrap(x + k * int64_t{d})), b = pixelOf(wrap(x + (k + 1) * int64_t{d}));
      span(&c, first + k, std::min(a, b), std::max(a, b));
    }
  } else {
    double x = xf;
    for (int64_t k = 0; k < m; ++k) {
      between(first + k, x, x + s);
      x += s;
    }
  }
  // xl equals x1 when y1 is a whole number or the line is vertical; then one pixel at floor(x1) is
  // painted on the row above, unless it is already counted there, and one on row yb.
  if (xl == l.x1) {
    // One pixel at x1 on the line above the last, unless already painted there.
    int64_t px = floorOf(l.x1), above = static_cast<int64_t>(std::trunc(l.y1 - 1));
    // The already-painted test reads counts only for a pixel on the page; for one off the page,
    // span paints nothing.
    if (above >= 0 && above < height_ && px >= 0 && px < width_) {
      if (c.counts[static_cast<size_t>(above) * width_ + px] == 0) span(&c, above, px, px);
    } else {
      span(&c, above, px, px);
    }
    span(&c, yb, px, px);
    return c;
  }
  // The last partial row runs from the x at its top boundary to x1.
  between(yb, xl, l.x1);
  return c;
}

PrimitivePainter::Coverage PrimitivePainter::Mask(const PM_Mask& m) const {
  Coverage c = empty();
  // Mask rows are padded to whole bytes: a width of 10 gives a stride of 2.
  const int64_t stride = (m.width + 7) / 8;
  // Polarity 1 paints set bits, and any other value paints clear bits.
  const bool paint = m.polarity == 1;
  for (int64_t r = 0; r < m.height; ++r)
    for (int64_t i = 0; i < m.width; ++i)
      if (bit(m.data + r * stride, i) == paint) span(&c, m.y + r, m.x + i, m.x + i);
  return c;
}

PrimitivePainter::Coverage PrimitivePainter::ScaledMask(const PM_ScaledMask& m) const {
  // Equal source and destination sizes in both axes take the plain mask walk.
  if (m.sourceWidth == m.destinationWidth && m.sourceHeight == m.destinationHeight)
    return Mask(PM_Mask{m.x, m.y, m.sourceHeight, m.sourceWidth, m.polarity, m.data});
  Coverage c = empty();
  const int64_t stride = (m.sourceWidth + 7) / 8;
  const bool paint = m.polarity == 1;
  // r and cstep are source-per-destination ratios in 16.16: 4 source rows onto 8 destination rows
  // give 32768.
  const int32_t r =
      static_cast<int32_t>(static_cast<double>(m.sourceHeight) / m.destinationHeight * 65536.0);
  const int32_t cstep =
      static_cast<int32_t>(static_cast<double>(m.sourceWidth) / m.destinationWidth * 65536.0);
  for (int64_t n = 0; n < m.destinationHeight; ++n) {
    // The source row for destination row n is the ratio times n + 0.5, passed through float,
    // truncated and clamped to the last source row.
    int64_t row = static_cast<int64_t>(static_cast<float>(r * (n + 0.5) / 65536.0));
    row = std::min<int64_t>(row, m.sourceHeight - 1);
    // Destination pixel k shows source column floor((C/2 + k*C) / 65536).
    for (int64_t k = 0; k < m.destinationWidth; ++k) {
      int64_t col = ((cstep >> 1) + k * int64_t{cstep}) >> 16;
      col = std::min<int64_t>(col, m.sourceWidth - 1);
      if (bit(m.data + row * stride, col) == paint) span(&c, m.y + n, m.x + k, m.x + k);
    }
  }
  return c;
}

PrimitivePainter::Coverage PrimitivePainter::RunList(const PM_RunList& r) const {
  Coverage c = empty();
  // Runs are int16 x0, x1 pairs relative to the origin, read one after another across lines;
  // runCounts[j] is the number of pairs on line j.
  const int16_t* run = r.runs;
  for (int64_t j = 0; j < r.lineCount; ++j)
    for (int i = 0; i < r.runCounts[j]; ++i, run += 2)
      span(&c, r.originY + j, r.originX + run[0], r.originX + run[1]);
  return c;
}

void PrimitivePainter::Paint(TestBitmap* bitmap, const Coverage& coverage, uint32_t colour,
                             uint32_t code) {
  // A pixel counted n times gets TestRop n times, each time over the previous result; a count of
  // zero leaves the pixel as it was.
  for (int32_t y = 0; y < bitmap->height; ++y)
    for (int32_t x = 0; x < bitmap->width; ++x)
      for (int n = 0; n < coverage.at(x, y); ++n)
        bitmap->at(x, y) = TestRop(code, colour, bitmap->at(x, y));
}
