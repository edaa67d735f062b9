// The display-list bodies of the primitive operations: how each clipped
// primitive becomes runs, edges, trapezoids and spans, with its rounding.
//
// Rounding families: a floor variant takes floor(f(v)) with both ends
// inclusive; a round-half variant takes floor(f(v) + 0.5) and makes the right
// or bottom end exclusive. f(v) is v rounded to single precision; the 0.5 is
// added in double precision.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_DLRasterManager.h"
#include "PageManager/src/PM_Error.h"
#include "services/HB_Services.h"

namespace {

constexpr const char* SOURCE = "PageManager/src/PM_DLPrimitives.cpp";

#define PM_DL_FAIL(generator)                                 \
  do {                                                        \
    PM_Error_Report((generator)->services, SOURCE, __LINE__); \
    return 1;                                                 \
  } while (0)

constexpr int32_t RUN_THRESHOLD = 4;  // more lines than this make one object

double single(double v) { return static_cast<double>(static_cast<float>(v)); }

// A whole double taken as a pixel; false for NaN and values outside int32.
bool toPixel(double v, int32_t* out) {
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool floorPixel(double v, int32_t* out) { return toPixel(std::floor(single(v)), out); }
bool roundPixel(double v, int32_t* out) { return toPixel(std::floor(single(v) + 0.5), out); }
// Exclusive end of the round-half family.
bool roundEndPixel(double v, int32_t* out) {
  if (!roundPixel(v, out) || *out == INT32_MIN) return false;
  *out -= 1;
  return true;
}

bool hasRop(const PM_DLGenerator* g) { return (g->attribute.lineFlags & PM_LINE_ROP) != 0; }

// Lines y0 .. y1 of x0 .. x1: one run above the threshold, else a span per line.
int32_t fillBox(PM_DLGenerator* g, int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
  int64_t n = static_cast<int64_t>(y1) - y0 + 1;
  if (n > RUN_THRESHOLD) {
    if (n > INT32_MAX) PM_DL_FAIL(g);
    if (PM_DLGenerator_AddRun(g, y0, x0, x1, static_cast<int32_t>(n)) != 0) PM_DL_FAIL(g);
    return 0;
  }
  for (int64_t y = y0; y <= y1; ++y)
    if (PM_DLGenerator_AddSpan(g, static_cast<int32_t>(y), x0, x1) != 0) PM_DL_FAIL(g);
  return 0;
}

int32_t fillRectangle(PM_DLGenerator* g, const PM_Rectangle* r, bool roundHalf) {
  if (g == nullptr) return 1;
  if (r == nullptr) PM_DL_FAIL(g);
  int32_t left, right;
  bool ok = roundHalf ? roundPixel(r->x0, &left) && roundEndPixel(r->x1, &right)
                      : floorPixel(r->x0, &left) && floorPixel(r->x1, &right);
  if (!ok) PM_DL_FAIL(g);
  if (roundHalf && right < left) return 0;
  return fillBox(g, r->y0, r->y1, left, right);
}

int32_t fillTrapezoid(PM_DLGenerator* g, const PM_Trapezoid* t, bool roundHalf) {
  if (g == nullptr) return 1;
  if (t == nullptr) PM_DL_FAIL(g);
  auto leftOf = [roundHalf](double v, int32_t* out) {
    return roundHalf ? roundPixel(v, out) : floorPixel(v, out);
  };
  auto rightOf = [roundHalf](double v, int32_t* out) {
    return roundHalf ? roundEndPixel(v, out) : floorPixel(v, out);
  };
  const int64_t n = static_cast<int64_t>(t->y1) - t->y0 + 1;
  if (n > RUN_THRESHOLD && !hasRop(g)) {
    if (n > INT32_MAX) PM_DL_FAIL(g);
    auto add = roundHalf ? PM_DLGenerator_AddTrapezoid : PM_DLGenerator_AddTrapezoidFloor;
    if (add(g, t->y0, static_cast<float>(t->xLeft), static_cast<float>(t->xRight),
            static_cast<float>(t->dxLeft), static_cast<float>(t->dxRight),
            static_cast<int32_t>(n)) != 0)
      PM_DL_FAIL(g);
    return 0;
  }
  // One line, few lines, or a non-copy operation: a span per line.
  double left = t->xLeft, right = t->xRight;
  for (int64_t y = t->y0; y <= t->y1; ++y) {
    int32_t a, b;
    if (!leftOf(left, &a) || !rightOf(right, &b)) PM_DL_FAIL(g);
    if (PM_DLGenerator_AddSpan(g, static_cast<int32_t>(y), a, b) != 0) PM_DL_FAIL(g);
    left += t->dxLeft;
    right += t->dxRight;
  }
  return 0;
}

int32_t fillColumn(PM_DLGenerator* g, int32_t x, double y0, double y1, bool roundHalf) {
  int32_t top, bottom;
  bool ok = roundHalf ? roundPixel(y0, &top) && roundEndPixel(y1, &bottom)
                      : floorPixel(y0, &top) && floorPixel(y1, &bottom);
  if (!ok) PM_DL_FAIL(g);
  return fillBox(g, top, bottom, x, x);
}

// A span between two x values in either order, each floor(f(x)).
int32_t spanBetween(PM_DLGenerator* g, int32_t line, double xa, double xb, int32_t* lo,
                    int32_t* hi) {
  int32_t a, b;
  if (!floorPixel(xa, &a) || !floorPixel(xb, &b)) PM_DL_FAIL(g);
  *lo = std::min(a, b);
  *hi = std::max(a, b);
  if (PM_DLGenerator_AddSpan(g, line, *lo, *hi) != 0) PM_DL_FAIL(g);
  return 0;
}

bool bitAt(const uint8_t* row, int32_t i) { return (row[i >> 3] >> (7 - (i & 7))) & 1; }

// One row of painting bits as spans on a line.
int32_t maskRow(PM_DLGenerator* g, int32_t line, int32_t x, int32_t width, const uint8_t* row,
                int paint) {
  int32_t start = -1;
  for (int32_t i = 0; i < width; ++i) {
    bool painting = bitAt(row, i) == (paint != 0);
    if (painting && start < 0) start = i;
    if (!painting && start >= 0) {
      if (PM_DLGenerator_AddSpan(g, line, x + start, x + i - 1) != 0) PM_DL_FAIL(g);
      start = -1;
    }
  }
  if (start >= 0 && PM_DLGenerator_AddSpan(g, line, x + start, x + width - 1) != 0) PM_DL_FAIL(g);
  return 0;
}

int32_t drawMask(PM_DLGenerator* g, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint8_t polarity, const uint8_t* data) {
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  const int paint = polarity == 1 ? 1 : 0;
  for (int32_t r = 0; r < height; ++r)
    if (maskRow(g, y + r, x, width, data + stride * static_cast<size_t>(r), paint) != 0)
      PM_DL_FAIL(g);
  return 0;
}

void dropImage(PM_DLGenerator* g) {
  g->attribute.image = nullptr;
  // Later spans of the attribute must not continue the image's span object.
  g->span.openOffset = 0;
  g->span.openState = 0;
  g->attribute.value = g->attribute.pattern != nullptr ? PM_DL_Ref(g->base, g->attribute.pattern)
                                                       : g->attribute.colourWord;
}

void unlockImage(PM_DLGenerator* g) {
  if (g->locked && g->pageState == PM_DLPAGE_OPEN) {
    HB_Services_Unlock(g->services);
    g->locked = 0;
  }
}

}  // namespace

int32_t PM_DLGenerator_FillRectangleFloor(PM_DLGenerator* g, const PM_Rectangle* r) {
  return fillRectangle(g, r, false);
}

int32_t PM_DLGenerator_FillRectangle(PM_DLGenerator* g, const PM_Rectangle* r) {
  return fillRectangle(g, r, true);
}

int32_t PM_DLGenerator_FillRectangleInt(PM_DLGenerator* g, const PM_RectangleInt* r) {
  if (g == nullptr) return 1;
  if (r == nullptr) PM_DL_FAIL(g);
  return fillBox(g, r->y0, r->y1, r->x0, r->x1);
}

int32_t PM_DLGenerator_FillTrapezoidFloor(PM_DLGenerator* g, const PM_Trapezoid* t) {
  return fillTrapezoid(g, t, false);
}

int32_t PM_DLGenerator_FillTrapezoid(PM_DLGenerator* g, const PM_Trapezoid* t) {
  return fillTrapezoid(g, t, true);
}

int32_t PM_DLGenerator_FillSpanFloor(PM_DLGenerator* g, const PM_Span* s) {
  if (g == nullptr) return 1;
  if (s == nullptr) PM_DL_FAIL(g);
  int32_t a, b;
  if (!floorPixel(s->x0, &a) || !floorPixel(s->x1, &b)) PM_DL_FAIL(g);
  if (PM_DLGenerator_AddSpan(g, s->y, a, b) != 0) PM_DL_FAIL(g);
  return 0;
}

int32_t PM_DLGenerator_FillSpan(PM_DLGenerator* g, const PM_Span* s) {
  if (g == nullptr) return 1;
  if (s == nullptr) PM_DL_FAIL(g);
  int32_t a, b;
  if (!roundPixel(s->x0, &a) || !roundEndPixel(s->x1, &b)) PM_DL_FAIL(g);
  if (PM_DLGenerator_AddSpan(g, s->y, a, b) != 0) PM_DL_FAIL(g);
  return 0;
}

int32_t PM_DLGenerator_FillColumnFloor(PM_DLGenerator* g, const PM_Column* c) {
  if (g == nullptr) return 1;
  if (c == nullptr) PM_DL_FAIL(g);
  return fillColumn(g, c->x, c->y0, c->y1, false);
}

int32_t PM_DLGenerator_FillColumn(PM_DLGenerator* g, const PM_Column* c) {
  if (g == nullptr) return 1;
  if (c == nullptr) PM_DL_FAIL(g);
  return fillColumn(g, c->x, c->y0, c->y1, true);
}

int32_t PM_DLGenerator_FillSpanInt(PM_DLGenerator* g, const PM_SpanInt* s) {
  if (g == nullptr) return 1;
  if (s == nullptr) PM_DL_FAIL(g);
  if (PM_DLGenerator_AddSpan(g, s->y, s->x0, s->x1) != 0) PM_DL_FAIL(g);
  return 0;
}

int32_t PM_DLGenerator_FillColumnInt(PM_DLGenerator* g, const PM_ColumnInt* c) {
  if (g == nullptr) return 1;
  if (c == nullptr) PM_DL_FAIL(g);
  return fillBox(g, c->y0, c->y1, c->x, c->x);
}

int32_t PM_DLGenerator_DrawThinLine(PM_DLGenerator* g, const PM_ThinLine* line) {
  if (g == nullptr) return 1;
  if (line == nullptr) PM_DL_FAIL(g);
  const double x0 = line->x0, y0 = line->y0, x1 = line->x1, y1 = line->y1;
  int32_t ya, yb;
  if (!(y0 <= y1) || !toPixel(std::trunc(y0), &ya) || !toPixel(std::trunc(y1), &yb)) PM_DL_FAIL(g);
  int32_t lo, hi;
  if (ya == yb) return spanBetween(g, ya, x0, x1, &lo, &hi);
  if (y1 - y0 <= 1) {
    const double xc = x0 + (std::floor(y1) - y0) * (x1 - x0) / (y1 - y0);
    if (spanBetween(g, ya, x0, xc, &lo, &hi) != 0) PM_DL_FAIL(g);
    if (spanBetween(g, yb, xc, x1, &lo, &hi) != 0) PM_DL_FAIL(g);
    return 0;
  }
  const double s = (x1 - x0) / (y1 - y0);
  const double yf = std::floor(y0 + 1);
  const double yl = std::floor(y1);
  const double xf = x0 + (yf - y0) * s;
  const double xl = x1 + (yl - y1) * s;
  int32_t first, lastLine;
  if (!toPixel(std::trunc(yf), &first) || !toPixel(std::trunc(yl), &lastLine)) PM_DL_FAIL(g);
  // The line painted last before the last piece and its x range, so that the
  // last piece paints no pixel a second time.
  int32_t coveredLine, coveredLo, coveredHi;
  if (spanBetween(g, ya, x0, xf, &coveredLo, &coveredHi) != 0) PM_DL_FAIL(g);
  coveredLine = ya;
  const int32_t m = lastLine - first;
  if (m > 0 && (m >= RUN_THRESHOLD || hasRop(g))) {
    const float fx = static_cast<float>(xf), fs = static_cast<float>(s);
    if (PM_DLGenerator_AddEdge(g, first, fx, fs, m) != 0) PM_DL_FAIL(g);
    // What a reader paints on the edge's last line.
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
      if (spanBetween(g, y, x, x + s, &coveredLo, &coveredHi) != 0) PM_DL_FAIL(g);
      coveredLine = y;
      x += s;
    }
  }
  if (xl == x1) {
    int32_t px, below;
    if (!floorPixel(x1, &px) || !toPixel(std::trunc(y1 - 1), &below)) PM_DL_FAIL(g);
    const bool covered = below == coveredLine && px >= coveredLo && px <= coveredHi;
    if (!covered && PM_DLGenerator_AddSpan(g, below, px, px) != 0) PM_DL_FAIL(g);
    if (PM_DLGenerator_AddSpan(g, yb, px, px) != 0) PM_DL_FAIL(g);
    return 0;
  }
  return spanBetween(g, yb, xl, x1, &lo, &hi);
}

int32_t PM_DLGenerator_DrawMask(PM_DLGenerator* g, const PM_Mask* mask) {
  if (g == nullptr) return 1;
  if (mask == nullptr || mask->width < 0 || mask->height < 0) PM_DL_FAIL(g);
  if (mask->width == 0 || mask->height == 0) return 0;
  if (mask->data == nullptr) PM_DL_FAIL(g);
  if (PM_DLGenerator_FlushPendingSpans(g) != 0) PM_DL_FAIL(g);
  return drawMask(g, mask->x, mask->y, mask->width, mask->height, mask->polarity, mask->data);
}

int32_t PM_DLGenerator_DrawScaledMask(PM_DLGenerator* g, const PM_ScaledMask* mask) {
  if (g == nullptr) return 1;
  if (mask == nullptr || mask->data == nullptr) PM_DL_FAIL(g);
  const int32_t sw = mask->sourceWidth, sh = mask->sourceHeight;
  const int32_t dw = mask->destinationWidth, dh = mask->destinationHeight;
  if (sw < 0 || sh < 0 || sw > dw || sh > dh) PM_DL_FAIL(g);
  if (sw == 0 || sh == 0) return 0;
  if (PM_DLGenerator_FlushPendingSpans(g) != 0) PM_DL_FAIL(g);
  if (sw == dw && sh == dh)
    return drawMask(g, mask->x, mask->y, sw, sh, mask->polarity, mask->data);
  const size_t stride = (static_cast<size_t>(sw) + 7) / 8;
  const int paint = mask->polarity == 1 ? 1 : 0;
  const int32_t rowStep = static_cast<int32_t>(static_cast<double>(sh) / dh * 65536.0);
  const int32_t columnStep = static_cast<int32_t>(static_cast<double>(sw) / dw * 65536.0);
  for (int32_t n = 0; n < dh; ++n) {
    const int32_t line = mask->y + n;
    int32_t row = static_cast<int32_t>(static_cast<float>(rowStep * (n + 0.5) / 65536.0));
    row = std::min(row, sh - 1);
    const uint8_t* source = mask->data + stride * static_cast<size_t>(row);
    int32_t accumulator = columnStep >> 1;
    int32_t bit = 0;
    int32_t start = -1;
    for (int32_t k = 0; k < dw; ++k) {
      bool painting = bitAt(source, std::min(bit, sw - 1)) == (paint != 0);
      if (painting && start < 0) start = k;
      if (!painting && start >= 0) {
        if (PM_DLGenerator_AddSpan(g, line, mask->x + start, mask->x + k - 1) != 0) PM_DL_FAIL(g);
        start = -1;
      }
      accumulator += columnStep;
      if (accumulator & 0x10000) {
        accumulator -= 0x10000;
        bit++;
      }
    }
    if (start >= 0 && PM_DLGenerator_AddSpan(g, line, mask->x + start, mask->x + dw - 1) != 0)
      PM_DL_FAIL(g);
  }
  return 0;
}

int32_t PM_DLGenerator_DrawRunList(PM_DLGenerator* g, const PM_RunList* runs) {
  if (g == nullptr) return 1;
  if (runs == nullptr || runs->format != PM_RUNLIST_FORMAT) PM_DL_FAIL(g);
  if (runs->lineCount == 0 || runs->runTotal == 0 || runs->height == 0 || runs->width == 0)
    return 0;
  if (runs->runCounts == nullptr || runs->runs == nullptr) PM_DL_FAIL(g);
  // The per-line counts must stay within the runs given.
  int64_t total = 0;
  for (int32_t j = 0; j < runs->lineCount; ++j) total += runs->runCounts[j];
  if (total > runs->runTotal) PM_DL_FAIL(g);
  if (PM_DLGenerator_FlushPendingSpans(g) != 0) PM_DL_FAIL(g);
  const int16_t* run = runs->runs;
  for (int32_t j = 0; j < runs->lineCount; ++j) {
    for (int32_t i = 0; i < runs->runCounts[j]; ++i, run += 2) {
      if (PM_DLGenerator_AddSpan(g, runs->originY + j, runs->originX + run[0],
                                 runs->originX + run[1]) != 0)
        PM_DL_FAIL(g);
    }
  }
  return 0;
}

int32_t PM_DLGenerator_StartImage(PM_DLGenerator* g, PM_ImageRecord* image) {
  if (g == nullptr) return 1;
  if (image == nullptr || g->pageState != PM_DLPAGE_OPEN) PM_DL_FAIL(g);
  if (PM_DLGenerator_FlushPendingSpans(g) != 0) PM_DL_FAIL(g);
  PM_DLAttribute& a = g->attribute;
  PM_DLPatternRaster* pattern = a.ropForm != 0 ? a.pattern : nullptr;
  if (PM_DLRasterManager_StoreImage(g->store, image, &a.image, a.ropCode, pattern) != 0)
    PM_DL_FAIL(g);
  if (a.image == nullptr) {
    HB_Services_Trace(g->services, "PM : Exec Fallback from [Lack of Heap Memory (Image)] \n");
    if (PM_DLGenerator_Fallback(g) != 0) PM_DL_FAIL(g);
    // The fallback may have given the attribute a new pattern record.
    pattern = a.ropForm != 0 ? a.pattern : nullptr;
    if (PM_DLRasterManager_StoreImage(g->store, image, &a.image, a.ropCode, pattern) != 0)
      PM_DL_FAIL(g);
    if (a.image == nullptr) PM_DL_FAIL(g);
  }
  a.value = PM_DL_Ref(g->base, a.image);
  // The caller now writes the pixels: nothing may move them until the spans come.
  HB_Services_Lock(g->services);
  g->locked = 1;
  return 0;
}

int32_t PM_DLGenerator_DrawImageSpans(PM_DLGenerator* g, const PM_ImageSpan* spans, int32_t count) {
  if (g == nullptr) return 1;
  unlockImage(g);
  if (spans == nullptr || count <= 0) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (PM_DLGenerator_AddSpan(g, spans[i].y, spans[i].x0, spans[i].x1) != 0) PM_DL_FAIL(g);
  dropImage(g);
  return 0;
}

int32_t PM_DLGenerator_BeginImageSpans(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  unlockImage(g);
  return 0;
}

int32_t PM_DLGenerator_AddImageSpan(PM_DLGenerator* g, const PM_ImageSpan* span) {
  if (g == nullptr) return 1;
  if (span == nullptr) return 0;
  if (PM_DLGenerator_AddSpan(g, span->y, span->x0, span->x1) != 0) PM_DL_FAIL(g);
  return 0;
}

int32_t PM_DLGenerator_EndImageSpans(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  // An image ended without its spans leaves nothing locked either.
  unlockImage(g);
  dropImage(g);
  return 0;
}

int32_t PM_DLGenerator_RefuseAlphaMask(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  PM_DL_FAIL(g);
}
