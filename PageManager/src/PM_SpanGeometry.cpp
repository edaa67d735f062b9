/*
 * Converts device primitives into inclusive pixel spans and hands them to a PM_SpanTarget through
 * its callbacks. span covers one line; where the target offers them, run, trapezoid and edge
 * objects cover tall shapes, and flush runs before masks and run lists. Coordinates go through
 * single precision, then floor or round-half, and any value outside the int32 range, NaN included,
 * fails the conversion. Every entry returns 0 on success and 1 on a bad argument or the first
 * failing callback, and spans already given stay given.
 */
#include "PageManager/src/PM_SpanGeometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "PageManager/src/PM_DLFormat.h"

namespace {

double single(double v) { return static_cast<double>(static_cast<float>(v)); }

int32_t span(const PM_SpanTarget* t, int32_t line, int32_t x0, int32_t x1) {
  return t->span(t->context, line, x0, x1);
}

int32_t flush(const PM_SpanTarget* t) { return t->flush != nullptr ? t->flush(t->context) : 0; }

// A span between two x values in either order, each floor(f(x)); the pixels
// given are returned in lo and hi.
int32_t spanBetween(const PM_SpanTarget* t, int32_t line, double xa, double xb, int32_t* lo,
                    int32_t* hi) {
  int32_t a, b;
  // Example: xa 7.8 and xb 3.2 give pixels 7 and 3, so lo is 3 and hi is 7.
  if (!PM_SpanGeometry_FloorPixel(xa, &a) || !PM_SpanGeometry_FloorPixel(xb, &b)) return 1;
  *lo = std::min(a, b);
  *hi = std::max(a, b);
  return span(t, line, *lo, *hi);
}

// Most significant bit first: i 10 reads bit 5 of byte 1.
bool bitAt(const uint8_t* row, int32_t i) { return (row[i >> 3] >> (7 - (i & 7))) & 1; }

// The first bit at or after from (width when none) that is wanted, found a
// byte at a time.
int32_t nextBit(const uint8_t* row, int32_t from, int32_t width, bool wanted) {
  // (i | 7) + 1 moves to the next byte's first bit. Inverting the byte when clear bits are wanted
  // makes padding past width look wanted, and the min with width absorbs that.
  for (int32_t i = from; i < width; i = (i | 7) + 1) {
    auto b = static_cast<uint8_t>(wanted ? row[i >> 3] : ~row[i >> 3]);
    b = static_cast<uint8_t>(b & (0xFFu >> (i & 7)));  // the bits from i on
    if (b != 0) return std::min(width, (i & ~7) + std::countl_zero(b));
  }
  return width;
}

// One row of painting bits as spans on a line; a run open at the row's end
// ends at x + width - 1.
int32_t maskRow(const PM_SpanTarget* t, int32_t line, int32_t x, int32_t width, const uint8_t* row,
                bool paint) {
  // Runs alternate: start is a painting bit and end is the first non-painting bit after it, so
  // each span stops at end - 1. Row 01110000 with paint set gives x + 1 to x + 3.
  for (int32_t start = nextBit(row, 0, width, paint); start < width;) {
    const int32_t end = nextBit(row, start, width, !paint);
    if (span(t, line, x + start, x + end - 1) != 0) return 1;
    start = nextBit(row, end, width, paint);
  }
  return 0;
}

int32_t drawMask(const PM_SpanTarget* t, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint8_t polarity, const uint8_t* data) {
  // Rows are padded to whole bytes: width 10 gives a stride of 2.
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  const bool paint = polarity == 1;
  for (int32_t r = 0; r < height; ++r)
    if (maskRow(t, y + r, x, width, data + stride * static_cast<size_t>(r), paint) != 0) return 1;
  return 0;
}

int32_t column(const PM_SpanTarget* t, int32_t x, double y0, double y1, bool roundHalf) {
  int32_t top, bottom;
  const bool ok =
      roundHalf ? PM_SpanGeometry_RoundPixel(y0, &top) && PM_SpanGeometry_RoundEndPixel(y1, &bottom)
                : PM_SpanGeometry_FloorPixel(y0, &top) && PM_SpanGeometry_FloorPixel(y1, &bottom);
  // Round-half makes the bottom end exclusive at the half pixel, and floor keeps both ends
  // inclusive; either way the column is a box one pixel wide.
  if (!ok) return 1;
  return PM_SpanGeometry_Box(t, top, bottom, x, x);
}

}  // namespace

bool PM_SpanGeometry_ToPixel(double v, int32_t* out) {
  // The test is written so that NaN fails it, and the range check keeps the cast defined. Callers
  // pass floored values, so no fraction is cut.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool PM_SpanGeometry_FloorPixel(double v, int32_t* out) {
  // 2.7 gives 2; -0.5 gives -1.
  return PM_SpanGeometry_ToPixel(std::floor(single(v)), out);
}

bool PM_SpanGeometry_RoundPixel(double v, int32_t* out) {
  // 2.5 gives 3; 2.4 gives 2.
  return PM_SpanGeometry_ToPixel(std::floor(single(v) + 0.5), out);
}

bool PM_SpanGeometry_RoundEndPixel(double v, int32_t* out) {
  // INT32_MIN is refused so the subtraction cannot overflow; 5.5 gives 6 and then 5.
  if (!PM_SpanGeometry_RoundPixel(v, out) || *out == INT32_MIN) return false;
  *out -= 1;
  return true;
}

int32_t PM_SpanGeometry_Box(const PM_SpanTarget* t, int32_t y0, int32_t y1, int32_t x0,
                            int32_t x1) {
  // The line count and loop counter are 64-bit, so y1 may be INT32_MAX. A y1 below y0 sends
  // nothing and succeeds. Only more than PM_SPAN_OBJECT_THRESHOLD lines, with a run callback,
  // become one object.
  const int64_t n = static_cast<int64_t>(y1) - y0 + 1;
  if (n > PM_SPAN_OBJECT_THRESHOLD && t->run != nullptr) {
    if (n > INT32_MAX) return 1;
    return t->run(t->context, y0, x0, x1, static_cast<int32_t>(n)) != 0 ? 1 : 0;
  }
  for (int64_t y = y0; y <= y1; ++y)
    if (span(t, static_cast<int32_t>(y), x0, x1) != 0) return 1;
  return 0;
}

int32_t PM_SpanGeometry_Rectangle(const PM_SpanTarget* t, const PM_Rectangle* r, bool roundHalf) {
  if (r == nullptr) return 1;
  int32_t left, right;
  const bool ok =
      roundHalf
          ? PM_SpanGeometry_RoundPixel(r->x0, &left) && PM_SpanGeometry_RoundEndPixel(r->x1, &right)
          : PM_SpanGeometry_FloorPixel(r->x0, &left) && PM_SpanGeometry_FloorPixel(r->x1, &right);
  if (!ok) return 1;
  // Round-half can leave nothing: x0 2.3 and x1 2.4 give left 2 and right 1, which draws no pixel
  // and counts as success.
  if (roundHalf && right < left) return 0;
  return PM_SpanGeometry_Box(t, r->y0, r->y1, left, right);
}

int32_t PM_SpanGeometry_RectangleInt(const PM_SpanTarget* t, const PM_RectangleInt* r) {
  if (r == nullptr) return 1;
  return PM_SpanGeometry_Box(t, r->y0, r->y1, r->x0, r->x1);
}

int32_t PM_SpanGeometry_Trapezoid(const PM_SpanTarget* t, const PM_Trapezoid* z, bool roundHalf) {
  if (z == nullptr) return 1;
  auto leftOf = [roundHalf](double v, int32_t* out) {
    return roundHalf ? PM_SpanGeometry_RoundPixel(v, out) : PM_SpanGeometry_FloorPixel(v, out);
  };
  auto rightOf = [roundHalf](double v, int32_t* out) {
    return roundHalf ? PM_SpanGeometry_RoundEndPixel(v, out) : PM_SpanGeometry_FloorPixel(v, out);
  };
  const int64_t n = static_cast<int64_t>(z->y1) - z->y0 + 1;
  // Objects are used only when rop is clear. The edges are narrowed to float for the object, while
  // the per-line path below keeps doubles.
  if (n > PM_SPAN_OBJECT_THRESHOLD && !t->rop && t->trapezoid != nullptr) {
    if (n > INT32_MAX) return 1;
    return t->trapezoid(t->context, roundHalf ? 1 : 0, z->y0, static_cast<float>(z->xLeft),
                        static_cast<float>(z->xRight), static_cast<float>(z->dxLeft),
                        static_cast<float>(z->dxRight), static_cast<int32_t>(n)) != 0
               ? 1
               : 0;
  }
  // One line, few lines, a non-copy operation or a target without objects: a
  // span per line with the edges stepped in double precision.
  double left = z->xLeft, right = z->xRight;
  for (int64_t y = z->y0; y <= z->y1; ++y) {
    int32_t a, b;
    if (!leftOf(left, &a) || !rightOf(right, &b)) return 1;
    if (span(t, static_cast<int32_t>(y), a, b) != 0) return 1;
    left += z->dxLeft;
    right += z->dxRight;
  }
  return 0;
}

int32_t PM_SpanGeometry_Span(const PM_SpanTarget* t, const PM_Span* s, bool roundHalf) {
  if (s == nullptr) return 1;
  int32_t a, b;
  const bool ok =
      roundHalf ? PM_SpanGeometry_RoundPixel(s->x0, &a) && PM_SpanGeometry_RoundEndPixel(s->x1, &b)
                : PM_SpanGeometry_FloorPixel(s->x0, &a) && PM_SpanGeometry_FloorPixel(s->x1, &b);
  if (!ok) return 1;
  return span(t, s->y, a, b);
}

int32_t PM_SpanGeometry_SpanInt(const PM_SpanTarget* t, const PM_SpanInt* s) {
  if (s == nullptr) return 1;
  return span(t, s->y, s->x0, s->x1);
}

int32_t PM_SpanGeometry_Column(const PM_SpanTarget* t, const PM_Column* c, bool roundHalf) {
  if (c == nullptr) return 1;
  return column(t, c->x, c->y0, c->y1, roundHalf);
}

int32_t PM_SpanGeometry_ColumnInt(const PM_SpanTarget* t, const PM_ColumnInt* c) {
  if (c == nullptr) return 1;
  return PM_SpanGeometry_Box(t, c->y0, c->y1, c->x, c->x);
}

int32_t PM_SpanGeometry_ThinLine(const PM_SpanTarget* t, const PM_ThinLine* line) {
  if (line == nullptr) return 1;
  const double x0 = line->x0, y0 = line->y0, x1 = line->x1, y1 = line->y1;
  int32_t ya, yb;
  // NaN in either y fails the order test, and line numbers truncate toward zero.
  if (!(y0 <= y1) || !PM_SpanGeometry_ToPixel(std::trunc(y0), &ya) ||
      !PM_SpanGeometry_ToPixel(std::trunc(y1), &yb))
    return 1;
  int32_t lo, hi;
  if (ya == yb) return spanBetween(t, ya, x0, x1, &lo, &hi);
  if (y1 - y0 <= 1) {
    const double xc = x0 + (std::floor(y1) - y0) * (x1 - x0) / (y1 - y0);
    if (spanBetween(t, ya, x0, xc, &lo, &hi) != 0) return 1;
    return spanBetween(t, yb, xc, x1, &lo, &hi);
  }
  // Worked example for the rest: (0, 2.5) to (15, 6.25) gives s 4, yf 3, yl 6, xf 2, xl 14, first
  // 3, lastLine 6 and m 3.
  const double s = (x1 - x0) / (y1 - y0);
  const double yf = std::floor(y0 + 1);
  const double yl = std::floor(y1);
  const double xf = x0 + (yf - y0) * s;
  const double xl = x1 + (yl - y1) * s;
  int32_t first, lastLine;
  if (!PM_SpanGeometry_ToPixel(std::trunc(yf), &first) ||
      !PM_SpanGeometry_ToPixel(std::trunc(yl), &lastLine))
    return 1;
  // The line painted last before the last piece and its x range, so that the
  // last piece paints no pixel a second time.
  int32_t coveredLine, coveredLo, coveredHi;
  if (spanBetween(t, ya, x0, xf, &coveredLo, &coveredHi) != 0) return 1;
  coveredLine = ya;
  const int32_t m = lastLine - first;
  // Middle lines go to an edge object when the target has one and there are either many lines or
  // rop is set.
  if (m > 0 && t->edge != nullptr && (m >= PM_SPAN_OBJECT_THRESHOLD || t->rop)) {
    const float fx = static_cast<float>(xf), fs = static_cast<float>(s);
    if (t->edge(t->context, first, fx, fs, m) != 0) return 1;
    // What a reader of the edge object paints on its last line.
    const int32_t fixedX = static_cast<int32_t>(static_cast<double>(fx) * 65536.0);
    const int32_t fixedS = static_cast<int32_t>(static_cast<double>(fs) * 65536.0);
    const int32_t before =
        static_cast<int32_t>(static_cast<int64_t>(fixedX) + int64_t{m - 1} * fixedS);
    const int32_t after = static_cast<int32_t>(static_cast<int64_t>(fixedX) + int64_t{m} * fixedS);
    coveredLine = first + m - 1;
    coveredLo = std::min(PM_DL_FixedPixel(before), PM_DL_FixedPixel(after));
    coveredHi = std::max(PM_DL_FixedPixel(before), PM_DL_FixedPixel(after));
  } else if (m > 0) {
    double x = xf;
    for (int32_t y = first; y < lastLine; ++y) {
      if (spanBetween(t, y, x, x + s, &coveredLo, &coveredHi) != 0) return 1;
      coveredLine = y;
      x += s;
    }
  }
  if (xl == x1) {
    int32_t px, below;
    if (!PM_SpanGeometry_FloorPixel(x1, &px) ||
        !PM_SpanGeometry_ToPixel(std::trunc(y1 - 1), &below))
      return 1;
    const bool covered = below == coveredLine && px >= coveredLo && px <= coveredHi;
    if (!covered && span(t, below, px, px) != 0) return 1;
    return span(t, yb, px, px);
  }
  return spanBetween(t, yb, xl, x1, &lo, &hi);
}

int32_t PM_SpanGeometry_Mask(const PM_SpanTarget* t, const PM_Mask* mask) {
  if (mask == nullptr || mask->width < 0 || mask->height < 0) return 1;
  // Empty masks succeed before data or flush is touched.
  if (mask->width == 0 || mask->height == 0) return 0;
  if (mask->data == nullptr) return 1;
  if (flush(t) != 0) return 1;
  return drawMask(t, mask->x, mask->y, mask->width, mask->height, mask->polarity, mask->data);
}

int32_t PM_SpanGeometry_ScaledMask(const PM_SpanTarget* t, const PM_ScaledMask* mask) {
  if (mask == nullptr || mask->data == nullptr) return 1;
  const int32_t sw = mask->sourceWidth, sh = mask->sourceHeight;
  const int32_t dw = mask->destinationWidth, dh = mask->destinationHeight;
  // Only enlargement is accepted: a source larger than the destination on either axis fails.
  if (sw < 0 || sh < 0 || sw > dw || sh > dh) return 1;
  if (sw == 0 || sh == 0) return 0;
  if (flush(t) != 0) return 1;
  if (sw == dw && sh == dh)
    return drawMask(t, mask->x, mask->y, sw, sh, mask->polarity, mask->data);
  const size_t stride = (static_cast<size_t>(sw) + 7) / 8;
  const bool paint = mask->polarity == 1;
  // These are 16.16 steps of source per destination pixel; sh 2 and dh 5 give 26214.
  const int32_t rowStep = static_cast<int32_t>(static_cast<double>(sh) / dh * 65536.0);
  const int32_t columnStep = static_cast<int32_t>(static_cast<double>(sw) / dw * 65536.0);
  for (int32_t n = 0; n < dh; ++n) {
    const int32_t line = mask->y + n;
    // Samples the source row under each destination line's centre. n 3 gives 26214 x 3.5 / 65536,
    // about 1.4, so row 1; the min keeps the row inside the mask.
    int32_t row = static_cast<int32_t>(static_cast<float>(rowStep * (n + 0.5) / 65536.0));
    row = std::min(row, sh - 1);
    const uint8_t* source = mask->data + stride * static_cast<size_t>(row);
    // The accumulator starts half a step in. Because sw < dw keeps columnStep below 0x10000, bit
    // 16 after each addition marks a full source pixel. With sw 2 and dw 5, columns 0 to 2 read
    // bit 0 and columns 3 and 4 read bit 1.
    int32_t accumulator = columnStep >> 1;
    int32_t bit = 0;
    int32_t start = -1;
    for (int32_t k = 0; k < dw; ++k) {
      const bool painting = bitAt(source, std::min(bit, sw - 1)) == paint;
      if (painting && start < 0) start = k;
      if (!painting && start >= 0) {
        if (span(t, line, mask->x + start, mask->x + k - 1) != 0) return 1;
        start = -1;
      }
      accumulator += columnStep;
      if (accumulator & 0x10000) {
        accumulator -= 0x10000;
        bit++;
      }
    }
    // A run still open at the row's end closes at the last destination column.
    if (start >= 0 && span(t, line, mask->x + start, mask->x + dw - 1) != 0) return 1;
  }
  return 0;
}

int32_t PM_SpanGeometry_RunList(const PM_SpanTarget* t, const PM_RunList* runs) {
  // Any other format fails; after that, any zero count or size succeeds without drawing.
  if (runs == nullptr || runs->format != PM_RUNLIST_FORMAT) return 1;
  if (runs->lineCount == 0 || runs->runTotal == 0 || runs->height == 0 || runs->width == 0)
    return 0;
  if (runs->runCounts == nullptr || runs->runs == nullptr) return 1;
  // The per-line counts must stay within the runs given.
  int64_t total = 0;
  // Summed in 64 bits. A total above runTotal fails, so runs is never read past its pairs.
  for (int32_t j = 0; j < runs->lineCount; ++j) total += runs->runCounts[j];
  if (total > runs->runTotal) return 1;
  if (flush(t) != 0) return 1;
  const int16_t* run = runs->runs;
  for (int32_t j = 0; j < runs->lineCount; ++j) {
    // Pairs are consumed in order across lines, two int16 values each, offset by originX on line
    // originY + j.
    for (int32_t i = 0; i < runs->runCounts[j]; ++i, run += 2) {
      if (span(t, runs->originY + j, runs->originX + run[0], runs->originX + run[1]) != 0) return 1;
    }
  }
  return 0;
}
