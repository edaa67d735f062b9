/*
 * Turns one glyph's outline into runs. A caller creates a context and calls Setup with the option
 * word and pen. It then either feeds a contour list or a byte-coded path (each wraps Begin, the
 * path operations and End), or calls Begin, MoveTo to Close and End itself. Finally it asks a size
 * query before the matching fill. Path operations map glyph units to table units by origin and
 * factor and pass them to the processor Setup chose; the plain processors flatten curves by
 * midpoint splitting and add each straight piece as an edge to the crossing table. End lets the
 * chosen span maker turn the table into one-bit runs, which for 8-bit output the size queries fold
 * into level runs once per glyph.
 */
#include "fonts/FNT_ScanContext.h"

#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Convert.h"
#include "fonts/FNT_Allocator.h"
#include "fonts/FNT_RasterGlyph.h"

namespace {

// Deepest curve split: far beyond what a raster of FNT_SCAN_MAX_EXTENT needs.
constexpr int kMostSplits = 20;

// Keeps the processor's current pixel (line from y, column from x) in step with the current point
// by rounding through IMG_Convert_RoundHalf; every move and line calls it after updating x and y.
void updatePixel(FNT_PathProcessor* p) {
  p->line = IMG_Convert_RoundHalf<int32_t>(double(p->y));
  p->column = IMG_Convert_RoundHalf<int32_t>(double(p->x));
}

// Adapts the flatteners' FNT_LineSink callback back to the processor's own lineTo, so every
// flattened piece of a curve reaches the same edge walker as a straight segment and advances the
// current point.
int processorLineTo(void* user, float x, float y) {
  auto* p = static_cast<FNT_PathProcessor*>(user);
  return p->ops->lineTo(p, x, y);
}

// Plain processors (kind 0, and kind 1 with dropout records).
int plainSetup(FNT_PathProcessor*, const FNT_PenRecord*) { return 0; }

// Adds the edge from the current point to (x, y) with the processor's winding unit, marking it for
// dropout control only in the kind-1 processor. It then makes (x, y) the current point even when
// AddEdge fails, so the next edge still starts where this one ended; the result is AddEdge's.
int plainLineTo(FNT_PathProcessor* p, float x, float y) {
  int r = FNT_CrossingTable_AddEdge(&p->context->table, p->x, p->y, x, y, p->windingUnit,
                                    p->kind == FNT_PROCESSOR_DROPOUT);
  p->x = x;
  p->y = y;
  updatePixel(p);
  return r;
}

// Starts a contour: both the current point and the start point become (x, y), and close later
// draws back to that start.
int plainMoveTo(FNT_PathProcessor* p, float x, float y) {
  p->startX = p->x = x;
  p->startY = p->y = y;
  updatePixel(p);
  return 0;
}

// The curve starts at the current point; each piece arrives through processorLineTo, so
// plainLineTo advances the current point as the curve is walked.
int plainQuadTo(FNT_PathProcessor* p, float x1, float y1, float x2, float y2) {
  return FNT_Flatten_Quad(p->x, p->y, x1, y1, x2, y2, processorLineTo, p);
}

int plainCubicTo(FNT_PathProcessor* p, float x1, float y1, float x2, float y2, float x3,
                 float y3) {
  // forwardDifferencing is zero after Create's memset and no function in this file sets it, so
  // cubics go through midpoint splitting unless the field is set directly.
  if (p->context->forwardDifferencing)
    return FNT_Flatten_CubicForward(p->x, p->y, x1, y1, x2, y2, x3, y3, processorLineTo, p);
  return FNT_Flatten_Cubic(p->x, p->y, x1, y1, x2, y2, x3, y3, processorLineTo, p);
}

// The closing edge back to the start point; MoveTo calls this before each new contour and Close
// before End, so every contour is sealed.
int plainClose(FNT_PathProcessor* p) { return p->ops->lineTo(p, p->startX, p->startY); }

// Both the lineTo and endPoint slots hold plainLineTo: for plain processors a straight path
// segment and a flattened curve piece become the same kind of edge.
const FNT_PathOps kPlainOps = {plainSetup,  plainLineTo,  plainMoveTo, plainLineTo,
                               plainQuadTo, plainCubicTo, plainClose};

// Splits the quadratic at t = 1/2 (a and c halve the legs, m is the curve point) and stops when
// the control point lies within one unit of m or depth reaches kMostSplits; a leaf emits two
// lines, to m and to the end. Example: (0,0), (1,0), (2,0) gives m = (1,0) at distance 0, so lines
// go to (1,0) then (2,0). A failing sink stops the walk with 1.
int quadSplit(float x0, float y0, float x1, float y1, float x2, float y2, FNT_LineSink lineTo,
              void* user, int depth) {
  float ax = (x0 + x1) / 2, ay = (y0 + y1) / 2;
  float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  float mx = (ax + cx) / 2, my = (ay + cy) / 2;
  float dx = x1 - mx, dy = y1 - my;
  if (dx * dx + dy * dy < 1 || depth >= kMostSplits) {
    if (lineTo(user, mx, my) != 0) return 1;
    return lineTo(user, x2, y2);
  }
  if (quadSplit(x0, y0, ax, ay, mx, my, lineTo, user, depth + 1) != 0) return 1;
  return quadSplit(mx, my, cx, cy, x2, y2, lineTo, user, depth + 1);
}

// Same scheme for cubics: the first half gets control points a and ab, the second ec and c, with m
// the curve point at t = 1/2; flatness compares the middle leg's midpoint e with m, and each leaf
// again emits m and the end point. The depth cap bounds one curve at 2^21 lines.
int cubicSplit(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
               FNT_LineSink lineTo, void* user, int depth) {
  float ax = (x0 + x1) / 2, ay = (y0 + y1) / 2;
  float ex = (x1 + x2) / 2, ey = (y1 + y2) / 2;
  float cx = (x2 + x3) / 2, cy = (y2 + y3) / 2;
  float abx = (ax + ex) / 2, aby = (ay + ey) / 2;
  float ecx = (ex + cx) / 2, ecy = (ey + cy) / 2;
  float mx = (abx + ecx) / 2, my = (aby + ecy) / 2;
  float dx = ex - mx, dy = ey - my;
  if (dx * dx + dy * dy < 1 || depth >= kMostSplits) {
    if (lineTo(user, mx, my) != 0) return 1;
    return lineTo(user, x3, y3);
  }
  if (cubicSplit(x0, y0, ax, ay, abx, aby, mx, my, lineTo, user, depth + 1) != 0) return 1;
  return cubicSplit(mx, my, ecx, ecy, cx, cy, x3, y3, lineTo, user, depth + 1);
}

bool finite(float v) { return std::isfinite(v); }

// Glyph units to table units: shift by the raster origin, then scale by factor (2 when
// oversampling), computed in double. Example: x = 10.5, originX = 3, factor 2 gives 15.
float toTableX(const FNT_ScanContext* c, float x) {
  return static_cast<float>((static_cast<double>(x) - c->originX) * c->factor);
}

float toTableY(const FNT_ScanContext* c, float y) {
  return static_cast<float>((static_cast<double>(y) - c->originY) * c->factor);
}

// A line or curve with no preceding MoveTo opens a path at the processor's current point, which
// Begin sets to (0, 0) in table units, that is the raster origin.
int openPath(FNT_ScanContext* c) {
  if (c->pathOpen) return 0;
  FNT_PathProcessor* p = c->processor;
  c->pathOpen = 1;
  return p->ops->moveTo(p, p->x, p->y);
}

}  // namespace

int FNT_Flatten_Quad(float x0, float y0, float x1, float y1, float x2, float y2,
                     FNT_LineSink lineTo, void* user) {
  return quadSplit(x0, y0, x1, y1, x2, y2, lineTo, user, 0);
}

int FNT_Flatten_Cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                      float y3, FNT_LineSink lineTo, void* user) {
  return cubicSplit(x0, y0, x1, y1, x2, y2, x3, y3, lineTo, user, 0);
}

int FNT_Flatten_CubicForward(float x0, float y0, float x1, float y1, float x2, float y2,
                             float x3, float y3, FNT_LineSink lineTo, void* user) {
  // Extent estimate: the length of the control polygon.
  double t = std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) +
             std::hypot(x3 - x2, y3 - y2);
  // The negated test also catches NaN: a control polygon shorter than one unit, or not finite,
  // gives a single line to the end point.
  if (!(t > 1)) return lineTo(user, x3, y3);
  // Roughly one step per two units of polygon length, capped at 65536. Example: t = 10 gives n = 5
  // and h = 0.2.
  double steps = std::ceil(t / 2);
  if (steps > 65536) steps = 65536;
  int n = static_cast<int>(steps);
  double h = 1.0 / n;
  // B(s) = a s^3 + b s^2 + c s + P0.
  double cx = 3 * (x1 - x0), cy = 3 * (y1 - y0);
  double bx = 3 * (x2 - 2 * x1 + x0), by = 3 * (y2 - 2 * y1 + y0);
  double ax = x3 - x0 - cx - bx, ay = y3 - y0 - cy - by;
  double px = x0, py = y0;
  // Initial forward differences at step h: d1 = B(h) - B(0), d2 the second difference 6a h^3 + 2b
  // h^2, d3 the constant third difference 6a h^3; adding each to the one before it advances one
  // step.
  double d1x = ax * h * h * h + bx * h * h + cx * h, d1y = ay * h * h * h + by * h * h + cy * h;
  double d2x = 6 * ax * h * h * h + 2 * bx * h * h, d2y = 6 * ay * h * h * h + 2 * by * h * h;
  double d3x = 6 * ax * h * h * h, d3y = 6 * ay * h * h * h;
  // Emits the n - 1 interior points; the final line goes to the exact end point, so accumulated
  // rounding cannot leave a gap at the curve's end.
  for (int i = 1; i < n; ++i) {
    px += d1x;
    py += d1y;
    d1x += d2x;
    d1y += d2y;
    d2x += d3x;
    d2y += d3y;
    if (lineTo(user, static_cast<float>(px), static_cast<float>(py)) != 0) return 1;
  }
  return lineTo(user, x3, y3);
}

// Returns null when allocation fails. Zeroes the whole context, so runs, levels, pathOpen and
// forwardDifferencing start at zero, then wires five processors: kinds 0 and 1 use the plain
// operations, kinds 2 to 4 the stroker's, with pens 0 to 2. Factor 1 and the non-zero span maker
// hold until Setup.
FNT_ScanContext* FNT_ScanContext_Create(FNT_Allocator* allocator) {
  auto* c = static_cast<FNT_ScanContext*>(FNT_Allocator_Alloc(allocator, sizeof(FNT_ScanContext)));
  if (c == nullptr) return nullptr;
  std::memset(static_cast<void*>(c), 0, sizeof(*c));
  c->allocator = allocator;
  for (int k = 0; k < 5; ++k) {
    FNT_PathProcessor& p = c->processors[k];
    p.context = c;
    p.kind = k;
    p.windingUnit = 1;
    p.ops = k < 2 ? &kPlainOps : &FNT_Stroker_Ops;
    p.pen = k < 2 ? nullptr : &c->pens[k - 2];
  }
  c->processor = &c->processors[0];
  c->factor = 1;
  c->spanMaker = FNT_SPAN_NONZERO;
  FNT_CrossingTable_Init(&c->table, allocator);
  FNT_SpanMaker_Init(&c->spans, allocator);
  FNT_AntiAlias_Init(&c->antiAlias, allocator);
  return c;
}

// Null does nothing. The run stores take the allocator as an argument, so it is read from the
// context first, and the context itself is freed last.
void FNT_ScanContext_Destroy(FNT_ScanContext* c) {
  if (c == nullptr) return;
  FNT_Allocator* allocator = c->allocator;
  FNT_CrossingTable_Release(&c->table);
  FNT_SpanMaker_Release(&c->spans);
  FNT_AntiAlias_Release(&c->antiAlias);
  FNT_RunStore_Release(&c->runs, allocator);
  FNT_RunStore_Release(&c->levels, allocator);
  FNT_Allocator_Free(allocator, c);
}

// Bits are read as single flags: 0x2 (dropout field 2 or 3), 0x20 (even-odd field 2), 0xE00 (pixel
// field 2 or more gives 8 bits, oversampled by factor 2, shift 1, mask 1). Example:
// FNT_OPTION_RUNS 0x3156 has 0x2 set but neither 0x20 nor 0xE00, and bold field 1, so one bit per
// pixel, non-zero winding with dropout.
int FNT_ScanContext_Setup(FNT_ScanContext* c, uint32_t optionWord, const FNT_PenRecord* pen) {
  c->optionWord = optionWord;
  bool eightBit = (optionWord & 0xE00u) != 0;
  c->factor = eightBit ? 2 : 1;
  c->shift = eightBit ? 1 : 0;
  c->mask = c->factor - 1;
  bool dropout = (optionWord & 0x2u) != 0;
  bool evenOdd = (optionWord & 0x20u) != 0;
  int32_t processor = dropout ? FNT_PROCESSOR_DROPOUT : FNT_PROCESSOR_PLAIN;
  c->spanMaker = evenOdd ? (dropout ? FNT_SPAN_EVENODD_DROPOUT : FNT_SPAN_EVENODD)
                         : (dropout ? FNT_SPAN_NONZERO_DROPOUT : FNT_SPAN_NONZERO);
  // Growth starts at zero on each Setup, so only an emboldening or hollow pipeline enlarges the
  // raster in Begin.
  c->growthX = c->growthY = 0;
  if (pen != nullptr) {
    c->pen = *pen;
  } else {
    std::memset(&c->pen, 0, sizeof(c->pen));
  }
  uint32_t bold = (optionWord >> 6) & 3u;
  // Returns whichever of a and b has the larger magnitude (a on ties), negating in 64 bits so the
  // most negative int32 is handled; the result is non-zero exactly when either value is non-zero.
  auto larger = [](int32_t a, int32_t b) {
    return (a < 0 ? -int64_t{a} : a) >= (b < 0 ? -int64_t{b} : b) ? a : b;
  };
  // Hollow outline (bold field 2) and emboldening (field 3) each need a non-zero pen value;
  // otherwise the plain or dropout processor stays chosen. Either one forces non-zero winding,
  // whatever bits 4-5 asked for.
  if (bold == 2 && larger(c->pen.kind2X, c->pen.kind2Y) != 0) {
    c->growthX = c->pen.kind2X;
    c->growthY = c->pen.kind2Y;
    processor = FNT_PROCESSOR_HOLLOW;
    c->spanMaker = FNT_SPAN_NONZERO;
  } else if (bold == 3 && larger(c->pen.xAmount, c->pen.yAmount) != 0) {
    c->growthX = c->pen.xAmount;
    c->growthY = c->pen.yAmount;
    // Both amounts negative would thin the glyph: never asked for, not built.
    if (c->pen.xAmount < 0 && c->pen.yAmount < 0) return 1;
    processor = FNT_PROCESSOR_BOLD;
    c->spanMaker = FNT_SPAN_NONZERO;
  }
  // The chosen processor's winding unit is reset to 1 and its setup receives the copied pen
  // record; Setup returns that setup's result.
  c->processor = &c->processors[processor];
  c->processor->windingUnit = 1;
  return c->processor->ops->setup(c->processor, &c->pen);
}

// Per-glyph state (counts, templates, levelsBuilt) is reset before any check, so a failed Begin
// leaves zero counts rather than the previous glyph's.
int FNT_ScanContext_Begin(FNT_ScanContext* c, const FNT_ScanBox* box) {
  c->lines = c->columns = 0;
  c->pathOpen = 0;
  c->levelsBuilt = 0;
  std::memset(&c->runTemplate, 0, sizeof(c->runTemplate));
  std::memset(&c->bitmapTemplate, 0, sizeof(c->bitmapTemplate));
  c->runs.lines = 0;
  c->runs.runCount = 0;
  if (!std::isfinite(box->minX) || !std::isfinite(box->minY) || !std::isfinite(box->maxX) ||
      !std::isfinite(box->maxY))
    return 1;
  // The origin is the floor of the least corner, and the size reaches the ceiling of the greatest.
  // Example: minX 3.2, maxX 10.7 gives originX 3 and width 8; with growthX 2 it becomes 10.
  double ox = std::floor(box->minX), oy = std::floor(box->minY);
  double width = std::ceil(box->maxX) - ox, height = std::ceil(box->maxY) - oy;
  if (c->growthX > 0 || c->growthY > 0) {
    width += c->growthX;
    height += c->growthY;
  }
  // The limit is in output pixels: with factor 2 a side may be at most 16383, keeping table
  // columns within FNT_SCAN_MAX_EXTENT. The negated test also rejects NaN.
  double limit = FNT_SCAN_MAX_EXTENT / c->factor;
  if (!(width >= 0 && height >= 0 && width <= limit && height <= limit)) return 1;
  c->box = *box;
  c->originX = static_cast<float>(ox);
  c->originY = static_cast<float>(oy);
  auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  c->runTemplate.height = c->bitmapTemplate.height = static_cast<uint16_t>(h);
  c->runTemplate.width = c->bitmapTemplate.width = static_cast<uint16_t>(w);
  uint8_t bits = c->factor == 2 ? 8 : 1;
  c->runTemplate.bitsPerPixel = c->bitmapTemplate.bitsPerPixel = bits;
  // One-bit rows pack eight pixels to a byte, rounded up (width 8 gives 1, width 9 gives 2); 8-bit
  // rows take one byte per pixel.
  c->bitmapTemplate.rowBytes = static_cast<uint16_t>(bits == 1 ? (w + 7) / 8 : w);
  // Table lines and columns are the output size times factor, and the crossing table is reset to
  // these.
  c->lines = h * c->factor;
  c->columns = w * c->factor;
  // Every processor's points go back to (0, 0), since any of them may be the one in use.
  for (FNT_PathProcessor& p : c->processors) {
    p.x = p.y = p.startX = p.startY = 0;
    p.line = p.column = 0;
  }
  return FNT_CrossingTable_Reset(&c->table, c->lines, c->columns);
}

// A MoveTo while a path is open first closes it, so each contour gets its closing edge before the
// next one starts.
int FNT_ScanContext_MoveTo(FNT_ScanContext* c, float x, float y) {
  if (!finite(x) || !finite(y)) return 1;
  FNT_PathProcessor* p = c->processor;
  if (c->pathOpen && p->ops->close(p) != 0) return 1;
  c->pathOpen = 1;
  return p->ops->moveTo(p, toTableX(c, x), toTableY(c, y));
}

int FNT_ScanContext_LineTo(FNT_ScanContext* c, float x, float y) {
  // The straight segment goes through the endPoint slot, not the lineTo edge walker; for the plain
  // processors both are the same function.
  if (!finite(x) || !finite(y) || openPath(c) != 0) return 1;
  FNT_PathProcessor* p = c->processor;
  return p->ops->endPoint(p, toTableX(c, x), toTableY(c, y));
}

int FNT_ScanContext_QuadTo(FNT_ScanContext* c, float x1, float y1, float x2, float y2) {
  if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2) || openPath(c) != 0) return 1;
  FNT_PathProcessor* p = c->processor;
  return p->ops->quadTo(p, toTableX(c, x1), toTableY(c, y1), toTableX(c, x2), toTableY(c, y2));
}

int FNT_ScanContext_CubicTo(FNT_ScanContext* c, float x1, float y1, float x2, float y2, float x3,
                            float y3) {
  if (!finite(x1) || !finite(y1) || !finite(x2) || !finite(y2) || !finite(x3) || !finite(y3) ||
      openPath(c) != 0)
    return 1;
  FNT_PathProcessor* p = c->processor;
  return p->ops->cubicTo(p, toTableX(c, x1), toTableY(c, y1), toTableX(c, x2), toTableY(c, y2),
                         toTableX(c, x3), toTableY(c, y3));
}

// Closing with no path open, or closing twice, does nothing and returns 0.
int FNT_ScanContext_Close(FNT_ScanContext* c) {
  if (!c->pathOpen) return 0;
  c->pathOpen = 0;
  return c->processor->ops->close(c->processor);
}

int FNT_ScanContext_End(FNT_ScanContext* c) {
  // A failure the crossing table recorded while edges were added surfaces here, after the last
  // contour is closed.
  if (FNT_ScanContext_Close(c) != 0 || c->table.failed) return 1;
  if (FNT_SpanMaker_Run(&c->spans, c->spanMaker, &c->table, &c->runs) != 0) return 1;
  // The run template takes height output lines and the one-bit runs, at 2 bytes per line count and
  // 4 per run; for 8-bit output RunListSize replaces these.
  FNT_RunTemplate& t = c->runTemplate;
  t.lineCount = t.height;
  t.runCount = static_cast<uint32_t>(c->runs.runCount);
  t.lineCounts = c->runs.lineCounts;
  t.runs = c->runs.runs;
  t.lineBytes = uint64_t{t.lineCount} * 2;
  t.runBytes = uint64_t{t.runCount} * 4;
  return 0;
}

namespace {

// Walks one contour of count points (first at index 0) as the scan converter
// reads glyph outlines: off-outline points are held, an on-outline point ends a
// line, quadratic or cubic segment.
int scanContour(FNT_ScanContext* c, const uint8_t* flags, const float* pts, size_t count) {
  auto on = [&](size_t i) { return (flags[i] & 1) != 0; };
  auto X = [&](size_t i) { return pts[2 * i]; };
  auto Y = [&](size_t i) { return pts[2 * i + 1]; };
  float sx, sy;
  size_t from = 0, to = count;  // points walked after the start
  // The start is the first point when it lies on the outline; otherwise the last point when that
  // one does, and it is then left out of the walk. With both off the outline, their midpoint is
  // taken and every point is walked. The final reach back to the start ends any held curve.
  if (on(0)) {
    sx = X(0), sy = Y(0);
    from = 1;
  } else if (on(count - 1)) {
    sx = X(count - 1), sy = Y(count - 1);
    to = count - 1;
  } else {
    sx = (X(0) + X(count - 1)) / 2, sy = (Y(0) + Y(count - 1)) / 2;
  }
  if (FNT_ScanContext_MoveTo(c, sx, sy) != 0) return 1;
  float hx[2] = {0, 0}, hy[2] = {0, 0};
  int held = 0;
  // Ends a segment at (x, y) using however many control points are held: none gives a line, one a
  // quadratic, two a cubic; the count is cleared after each.
  auto reach = [&](float x, float y) {
    int r;
    if (held == 0)
      r = FNT_ScanContext_LineTo(c, x, y);
    else if (held == 1)
      r = FNT_ScanContext_QuadTo(c, hx[0], hy[0], x, y);
    else
      r = FNT_ScanContext_CubicTo(c, hx[0], hy[0], hx[1], hy[1], x, y);
    held = 0;
    return r;
  };
  for (size_t i = from; i < to; ++i) {
    if (on(i)) {
      if (reach(X(i), Y(i)) != 0) return 1;
      continue;
    }
    // Example: off points P, Q, R in a row give a cubic through P and Q to the midpoint of Q and
    // R, after which R is the first held point of the next segment.
    if (held == 2) {
      // A third control point in a row: the cubic so far ends halfway to it.
      float mx = (hx[1] + X(i)) / 2, my = (hy[1] + Y(i)) / 2;
      if (reach(mx, my) != 0) return 1;
    }
    hx[held] = X(i);
    hy[held] = Y(i);
    ++held;
  }
  if (reach(sx, sy) != 0) return 1;
  return FNT_ScanContext_Close(c);
}

}  // namespace

// A contour runs until the next point flagged 0x10 or through a point flagged 0x20. Contours of
// fewer than three points are skipped without drawing, and the walk stops after the point flagged
// 0x20 even when points remain. No points gives Begin then End.
int FNT_ScanContext_ScanContours(FNT_ScanContext* c, const uint8_t* flags, const float* points,
                                 size_t count, const FNT_ScanBox* box) {
  if (FNT_ScanContext_Begin(c, box) != 0) return 1;
  size_t start = 0;
  while (start < count) {
    size_t end = start + 1;  // one past the contour's last point
    while (end < count && (flags[end] & 0x10) == 0 && (flags[end - 1] & 0x20) == 0) ++end;
    if (end - start >= 3 && scanContour(c, flags + start, points + 2 * start, end - start) != 0)
      return 1;
    if ((flags[end - 1] & 0x20) != 0) break;
    start = end;
  }
  return FNT_ScanContext_End(c);
}

// Each command takes its low-nibble count of points in order; 0x60 stops early, and a command
// whose points run past pointCount fails before any are read. next only grows after that check, so
// pointCount - next never wraps. Example: 0x11, 0x43, 0x50 consume 1 + 3 + 0 points.
int FNT_ScanContext_ScanPath(FNT_ScanContext* c, const uint8_t* commands, size_t commandCount,
                             const float* points, size_t pointCount, const FNT_ScanBox* box) {
  if (FNT_ScanContext_Begin(c, box) != 0) return 1;
  size_t next = 0;
  for (size_t i = 0; i < commandCount; ++i) {
    uint8_t command = commands[i];
    size_t n = command & 0x0F;
    if (command == 0x60) break;
    if (n > pointCount - next) return 1;
    const float* p = points + 2 * next;
    int r;
    switch (command) {
      case 0x11: r = FNT_ScanContext_MoveTo(c, p[0], p[1]); break;
      case 0x21: r = FNT_ScanContext_LineTo(c, p[0], p[1]); break;
      case 0x32: r = FNT_ScanContext_QuadTo(c, p[0], p[1], p[2], p[3]); break;
      case 0x43: r = FNT_ScanContext_CubicTo(c, p[0], p[1], p[2], p[3], p[4], p[5]); break;
      case 0x50: r = FNT_ScanContext_Close(c); break;
      default: return 1;
    }
    if (r != 0) return 1;
    next += n;
  }
  return FNT_ScanContext_End(c);
}

namespace {

// Folds the one-bit runs of the oversampled table into level runs of height by width output pixels
// once per glyph: levelsBuilt, cleared by Begin, lets both RunListSize and BitmapSize call it.
int buildLevels(FNT_ScanContext* c) {
  if (c->levelsBuilt) return 0;
  if (FNT_AntiAlias_Run(&c->antiAlias, &c->runs, c->runTemplate.height, c->runTemplate.width,
                        &c->levels) != 0)
    return 1;
  c->levelsBuilt = 1;
  return 0;
}

}  // namespace

// Must follow End and precede FillRunList, since it sets lineBytes and runBytes; for 8-bit output
// it also points the template at the level runs, 6 bytes each (level, first, last). Example: 10
// lines and 20 one-bit runs give 20 + 80 data bytes plus header and spare.
int FNT_ScanContext_RunListSize(FNT_ScanContext* c, uint64_t* bytes) {
  FNT_RunTemplate& t = c->runTemplate;
  uint64_t perRun = 4;
  if (c->factor == 2) {
    if (buildLevels(c) != 0) return 1;
    t.runCount = static_cast<uint32_t>(c->levels.runCount);
    t.lineCounts = c->levels.lineCounts;
    t.runs = c->levels.runs;
    perRun = 6;
  }
  // The header counts runs in 16 bits.
  if (t.runCount > 0xFFFF) return 1;
  t.lineBytes = uint64_t{t.lineCount} * 2;
  t.runBytes = uint64_t{t.runCount} * perRun;
  *bytes = FNT_GLYPH_RUN_DATA + t.lineBytes + t.runBytes + FNT_GLYPH_RUN_SPARE;
  return 0;
}

// The line counts follow the header at FNT_GLYPH_RUN_DATA and the runs follow the line counts,
// copied as they lie in the store; the buffer must hold at least the size RunListSize gave.
void FNT_ScanContext_FillRunList(FNT_ScanContext* c, uint8_t* result) {
  const FNT_RunTemplate& t = c->runTemplate;
  FNT_RasterGlyph_Put16(result, FNT_GLYPH_HEIGHT, t.height);
  FNT_RasterGlyph_Put16(result, FNT_GLYPH_WIDTH, t.width);
  result[FNT_GLYPH_RUN_BITS] = t.bitsPerPixel;
  result[FNT_GLYPH_RUN_BITS + 1] = 0;
  FNT_RasterGlyph_Put16(result, FNT_GLYPH_RUN_LINES, t.lineCount);
  FNT_RasterGlyph_Put16(result, FNT_GLYPH_RUN_COUNT, static_cast<uint16_t>(t.runCount));
  uint8_t* out = result + FNT_GLYPH_RUN_DATA;
  if (t.lineBytes > 0) std::memcpy(out, t.lineCounts, t.lineBytes);
  if (t.runBytes > 0) std::memcpy(out + t.lineBytes, t.runs, t.runBytes);
}

// Rows take height times rowBytes; for 8-bit output the level runs are built here, since
// FillBitmap reads them.
int FNT_ScanContext_BitmapSize(FNT_ScanContext* c, uint64_t* bytes) {
  if (c->factor == 2 && buildLevels(c) != 0) return 1;
  FNT_BitmapTemplate& t = c->bitmapTemplate;
  t.rowsBytes = uint64_t{t.height} * t.rowBytes;
  *bytes = FNT_GLYPH_BITMAP_DATA + t.rowsBytes + FNT_GLYPH_BITMAP_SPARE;
  return 0;
}

void FNT_ScanContext_FillBitmap(FNT_ScanContext* c, uint8_t* result) {
  const FNT_BitmapTemplate& t = c->bitmapTemplate;
  FNT_RasterGlyph_Put16(result, FNT_GLYPH_HEIGHT, t.height);
  FNT_RasterGlyph_Put16(result, FNT_GLYPH_WIDTH, t.width);
  FNT_RasterGlyph_Put16(result, FNT_GLYPH_ROW_BYTES, t.rowBytes);
  result[FNT_GLYPH_BITMAP_ONE] = 1;
  result[FNT_GLYPH_BITMAP_BITS] = t.bitsPerPixel;
  uint8_t* rows = result + FNT_GLYPH_BITMAP_DATA;
  // All rows are cleared first, so lines beyond the store's line count stay blank.
  std::memset(rows, 0, t.rowsBytes);
  const FNT_RunStore& store = c->factor == 2 ? c->levels : c->runs;
  const uint16_t* run = store.runs;
  for (int32_t line = 0; line < t.height && line < store.lines; ++line) {
    uint8_t* row = rows + static_cast<size_t>(line) * t.rowBytes;
    for (uint16_t k = 0; k < store.lineCounts[line]; ++k) {
      if (c->factor == 2) {
        // A level run fills bytes first to last inclusive with its level.
        std::memset(row + run[1], run[0], static_cast<size_t>(run[2]) - run[1] + 1);
        run += 3;
        continue;
      }
      int32_t first = run[0], last = run[1];
      run += 2;
      // One-bit runs set bits most significant first. Example: first 3, last 12 gives head 0x1F
      // into byte 0 and tail 0xF8 into byte 1; a run inside one byte takes head and tail together.
      int32_t fb = first >> 3, lb = last >> 3;
      uint8_t head = static_cast<uint8_t>(0xFF >> (first & 7));
      uint8_t tail = static_cast<uint8_t>(0xFF << (7 - (last & 7)));
      if (fb == lb) {
        row[fb] |= head & tail;
        continue;
      }
      row[fb] |= head;
      for (int32_t b = fb + 1; b < lb; ++b) row[b] = 0xFF;
      row[lb] |= tail;
    }
  }
}
