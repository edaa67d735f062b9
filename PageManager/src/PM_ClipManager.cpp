#include "PageManager/src/PM_ClipManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "PageManager/src/PM_Error.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_Rounding.h"
#include "services/HB_Services.h"

namespace {

constexpr const char* SOURCE = "PageManager/src/PM_ClipManager.cpp";

// Failure lines of the per-line clipping and of the generator calls.
constexpr int32_t LINE_CLIPSPAN_RECTANGLE = 4227;
constexpr int32_t LINE_CLIPSPAN_FREE = 4240;
constexpr int32_t LINE_RECTANGLE_WHOLE = 1041;
constexpr int32_t LINE_RECTANGLE_PART = 1083;
constexpr int32_t LINE_TRAPEZOID_ROUND = 1495;
constexpr int32_t LINE_COLUMN_ROUND = 1649;

// Largest page side: x values of spans are 16-bit.
constexpr int32_t MAX_PAGE_SIDE = 0x7FFF;

// Trapezoids of at most this many lines advance their edges by repeated
// additions, exactly as the generator does; longer ones (which no caller that
// clamps to the page produces) take the closed form so that time stays bounded.
constexpr int64_t ITERATED_LINES = 2 * (int64_t{MAX_PAGE_SIDE} + 1) + 2;

enum Family { FLOOR, HALF };

void fail(const PM_ClipManager* cm, int32_t line) {
  PM_Error_Report(cm != nullptr ? cm->services : nullptr, SOURCE, line);
}

int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// An integer coordinate computed in 64 bits, limited like the doubles.
int32_t limitInt(int64_t v) {
  const int64_t limit = static_cast<int64_t>(PM_COORDINATE_LIMIT);
  if (v > limit) return static_cast<int32_t>(limit);
  if (v < -limit) return static_cast<int32_t>(-limit);
  return static_cast<int32_t>(v);
}

int32_t startOf(double v, Family family) {
  return family == FLOOR ? PM_Rounding_Floor(v) : PM_Rounding_HalfStart(v);
}
int32_t endOf(double v, Family family) {
  return family == FLOOR ? PM_Rounding_Floor(v) : PM_Rounding_HalfEnd(v);
}

bool onPage(const PM_ClipManager* cm, int64_t y) { return y >= 0 && y < cm->pageHeight; }

// ---------------------------------------------------------------------------
// Span sinks: ClipSpan while clipping, the installed span callback while building.

typedef int32_t (*SpanSink)(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1);

// The span from start to end of line y in the family's rounding; nothing for a
// line off the page, a NaN end or an empty span.
int32_t emitSpan(PM_ClipManager* cm, SpanSink sink, int64_t y, double start, double end,
                 Family family) {
  if (!onPage(cm, y) || std::isnan(start) || std::isnan(end)) return 0;
  int32_t x0 = startOf(start, family);
  int32_t x1 = endOf(end, family);
  if (x1 < x0) return 0;
  return sink(cm, static_cast<int32_t>(y), x0, x1);
}

// The span between a and b, whichever is smaller, floored (thin lines).
int32_t emitOrdered(PM_ClipManager* cm, SpanSink sink, int64_t y, double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return 0;
  return a <= b ? emitSpan(cm, sink, y, a, b, FLOOR) : emitSpan(cm, sink, y, b, a, FLOOR);
}

int32_t emitInt(PM_ClipManager* cm, SpanSink sink, int64_t y, int64_t x0, int64_t x1) {
  if (!onPage(cm, y) || x1 < x0) return 0;
  return sink(cm, static_cast<int32_t>(y), limitInt(x0), limitInt(x1));
}

// ---------------------------------------------------------------------------
// Validation of the records: NaN has no pixel, sizes must not be negative.

bool isNan(double a, double b) { return std::isnan(a) || std::isnan(b); }

bool validRectangle(const PM_Rectangle* r) { return r != nullptr && !isNan(r->x0, r->x1); }
bool validSpan(const PM_Span* s) { return s != nullptr && !isNan(s->x0, s->x1); }
bool validColumn(const PM_Column* c) { return c != nullptr && !isNan(c->y0, c->y1); }
bool validTrapezoid(const PM_Trapezoid* t) {
  return t != nullptr && !isNan(t->xLeft, t->xRight) && !isNan(t->dxLeft, t->dxRight);
}
bool validThinLine(const PM_ThinLine* l) {
  return l != nullptr && !isNan(l->x0, l->y0) && !isNan(l->x1, l->y1);
}
bool validMask(const PM_Mask* m) {
  if (m == nullptr || m->width < 0 || m->height < 0) return false;
  return m->data != nullptr || m->width == 0 || m->height == 0;
}
// Only enlargement: destination at least the source in both directions.
bool validScaledMask(const PM_ScaledMask* m) {
  if (m == nullptr || m->sourceWidth < 0 || m->sourceHeight < 0) return false;
  if (m->destinationWidth < m->sourceWidth || m->destinationHeight < m->sourceHeight) return false;
  return m->data != nullptr || m->sourceWidth == 0 || m->sourceHeight == 0;
}
bool emptyScaledMask(const PM_ScaledMask* m) { return m->sourceWidth == 0 || m->sourceHeight == 0; }
bool emptyRunList(const PM_RunList* r) {
  return r->lineCount == 0 || r->runTotal == 0 || r->width == 0 || r->height == 0;
}
// Format 1, sizes not negative, arrays present, and the run counts within the
// number of runs given.
bool validRunList(const PM_RunList* r) {
  if (r == nullptr || r->format != PM_RUNLIST_FORMAT || r->width < 0 || r->height < 0) {
    return false;
  }
  if (emptyRunList(r)) return true;
  if (r->runCounts == nullptr || r->runs == nullptr) return false;
  int64_t total = 0;
  for (int32_t i = 0; i < r->lineCount; ++i) total += r->runCounts[i];
  return total <= r->runTotal;
}

// ---------------------------------------------------------------------------
// Trapezoid edges.

struct EdgeWalk {
  double left0;
  double right0;
  double dLeft;
  double dRight;
  bool iterate;
  int64_t k;  // line index (from the first line) of left and right
  double left;
  double right;
};

EdgeWalk edgeWalk(const PM_Trapezoid* t, int64_t lines) {
  EdgeWalk w;
  w.left0 = t->xLeft;
  w.right0 = t->xRight;
  w.dLeft = t->dxLeft;
  w.dRight = t->dxRight;
  w.iterate = lines <= ITERATED_LINES;
  w.k = 0;
  w.left = t->xLeft;
  w.right = t->xRight;
  return w;
}

// Moves the walk forward to line index k (never backwards).
void walkTo(EdgeWalk& w, int64_t k) {
  if (k <= w.k) return;
  if (w.iterate) {
    while (w.k < k) {
      w.left += w.dLeft;
      w.right += w.dRight;
      ++w.k;
    }
    return;
  }
  w.k = k;
  w.left = w.left0 + w.dLeft * static_cast<double>(k);
  w.right = w.right0 + w.dRight * static_cast<double>(k);
}

enum TrapezoidShape { PLAIN, THIN_RISING, THIN_FALLING };

// Floor trapezoids whose slopes share a sign are thin when consecutive lines do
// not touch; their lines are then widened towards each other.
TrapezoidShape floorShape(const PM_Trapezoid* t, int64_t lines) {
  if (lines < 2) return PLAIN;
  double product = t->dxLeft * t->dxRight;
  if (!(product > 0)) return PLAIN;
  EdgeWalk w = edgeWalk(t, lines);
  double left0 = w.left, right0 = w.right;
  walkTo(w, 1);
  double left1 = w.left, right1 = w.right;
  walkTo(w, lines - 1);
  double leftLast = w.left, rightLast = w.right;
  walkTo(w, lines);
  double leftAfter = w.left, rightAfter = w.right;
  if (t->dxLeft > 0) {
    return (right0 < left1 || rightLast < leftAfter) ? THIN_RISING : PLAIN;
  }
  return (right1 < left0 || rightAfter < leftLast) ? THIN_FALLING : PLAIN;
}

int64_t trapezoidLines(const PM_Trapezoid* t) { return static_cast<int64_t>(t->y1) - t->y0 + 1; }

// Spans of a trapezoid, lines limited to the page.
int32_t convertTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* t, Family family, SpanSink sink) {
  int64_t lines = trapezoidLines(t);
  if (lines < 1) return 0;
  TrapezoidShape shape = family == FLOOR ? floorShape(t, lines) : PLAIN;
  int64_t first = max64(0, -static_cast<int64_t>(t->y0));
  int64_t last = min64(lines - 1, static_cast<int64_t>(cm->pageHeight) - 1 - t->y0);
  EdgeWalk current = edgeWalk(t, lines);
  EdgeWalk previous = current;
  EdgeWalk next = current;
  for (int64_t k = first; k <= last; ++k) {
    walkTo(current, k);
    double left = current.left;
    double right = current.right;
    if (shape == THIN_RISING) {
      if (k < lines - 1) {
        walkTo(next, k + 1);
        double m = (right + next.left) / 2;
        if (m > right) right = m;
      }
      if (k > 0) {
        walkTo(previous, k - 1);
        double m = (left + previous.right) / 2;
        if (m < left) left = m;
      }
    } else if (shape == THIN_FALLING) {
      if (k < lines - 1) {
        walkTo(next, k + 1);
        double m = (left + next.right) / 2;
        if (m < left) left = m;
      }
      if (k > 0) {
        walkTo(previous, k - 1);
        double m = (right + previous.left) / 2;
        if (m > right) right = m;
      }
    }
    if (int32_t r = emitSpan(cm, sink, t->y0 + k, left, right, family)) return r;
  }
  return 0;
}

// Leftmost and rightmost pixel over the lines, in the family's rounding.
void trapezoidColumns(const PM_Trapezoid* t, Family family, int32_t* left, int32_t* right) {
  int64_t lines = trapezoidLines(t);
  EdgeWalk w = edgeWalk(t, lines);
  walkTo(w, lines - 1);
  double leftmost = t->dxLeft < 0 ? w.left : t->xLeft;
  double rightmost = t->dxRight > 0 ? w.right : t->xRight;
  *left = startOf(leftmost, family);
  *right = endOf(rightmost, family);
}

// ---------------------------------------------------------------------------
// Other conversions.

int32_t convertRectangle(PM_ClipManager* cm, int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                         SpanSink sink) {
  if (x1 < x0) return 0;
  int64_t first = max64(y0, 0);
  int64_t last = min64(y1, static_cast<int64_t>(cm->pageHeight) - 1);
  for (int64_t y = first; y <= last; ++y) {
    if (int32_t r = sink(cm, static_cast<int32_t>(y), x0, x1)) return r;
  }
  return 0;
}

// End points ordered by y and limited, so that every value below is finite.
PM_ThinLine orderedLine(const PM_ThinLine* line) {
  PM_ThinLine l = *line;
  if (l.y1 < l.y0) {
    l = {line->x1, line->y1, line->x0, line->y0};
  }
  return l;
}

int32_t convertThinLine(PM_ClipManager* cm, const PM_ThinLine* ordered, SpanSink sink) {
  double x0 = PM_Rounding_Limit(ordered->x0);
  double y0 = PM_Rounding_Limit(ordered->y0);
  double x1 = PM_Rounding_Limit(ordered->x1);
  double y1 = PM_Rounding_Limit(ordered->y1);
  int64_t ya = PM_Rounding_Truncate(y0);
  int64_t yb = PM_Rounding_Truncate(y1);
  if (ya == yb) return emitOrdered(cm, sink, ya, x0, x1);
  if (y1 - y0 <= 1) {
    double crossing = x0 + (std::floor(y1) - y0) * (x1 - x0) / (y1 - y0);
    if (int32_t r = emitOrdered(cm, sink, ya, x0, crossing)) return r;
    return emitOrdered(cm, sink, yb, crossing, x1);
  }
  double slope = (x1 - x0) / (y1 - y0);
  double firstFull = std::floor(y0 + 1);
  double lastLine = std::floor(y1);
  if (int32_t r = emitOrdered(cm, sink, ya, x0, x0 + (firstFull - y0) * slope)) return r;
  int64_t from = max64(static_cast<int64_t>(firstFull), 0);
  int64_t to = min64(static_cast<int64_t>(lastLine) - 1, static_cast<int64_t>(cm->pageHeight) - 1);
  for (int64_t line = from; line <= to; ++line) {
    double top = x0 + (static_cast<double>(line) - y0) * slope;
    double bottom = x0 + (static_cast<double>(line) + 1 - y0) * slope;
    if (int32_t r = emitOrdered(cm, sink, line, top, bottom)) return r;
  }
  return emitOrdered(cm, sink, yb, x0 + (lastLine - y0) * slope, x1);
}

// Runs of painting pixels of one destination row at line y: columns k of
// first..last (the part of 0..width - 1 on the page) paint when paints(k).
template <typename Paints>
int32_t emitRow(PM_ClipManager* cm, SpanSink sink, int64_t y, int64_t x, int64_t first,
                int64_t last, Paints paints) {
  int64_t runStart = -1;
  for (int64_t k = first; k <= last; ++k) {
    if (paints(k)) {
      if (runStart < 0) runStart = k;
    } else if (runStart >= 0) {
      if (int32_t r = emitInt(cm, sink, y, x + runStart, x + k - 1)) return r;
      runStart = -1;
    }
  }
  if (runStart >= 0) return emitInt(cm, sink, y, x + runStart, x + last);
  return 0;
}

// Destination rows and columns of a w x h block at (x, y) that lie on the page.
struct VisibleArea {
  int64_t firstRow;
  int64_t lastRow;
  int64_t firstColumn;
  int64_t lastColumn;
};

VisibleArea visibleArea(const PM_ClipManager* cm, int64_t x, int64_t y, int64_t w, int64_t h) {
  VisibleArea a;
  a.firstRow = max64(0, -y);
  a.lastRow = min64(h - 1, cm->pageHeight - 1 - y);
  a.firstColumn = max64(0, -x);
  a.lastColumn = min64(w - 1, cm->pageWidth - 1 - x);
  return a;
}

bool bitAt(const uint8_t* row, int64_t k) { return ((row[k >> 3] >> (7 - (k & 7))) & 1) != 0; }

int32_t convertMask(PM_ClipManager* cm, int64_t x, int64_t y, int64_t width, int64_t height,
                    uint8_t polarity, const uint8_t* data, SpanSink sink) {
  if (width <= 0 || height <= 0) return 0;
  const bool painting = polarity == 1;
  const int64_t stride = (width + 7) / 8;
  VisibleArea a = visibleArea(cm, x, y, width, height);
  if (a.firstColumn > a.lastColumn) return 0;
  for (int64_t r = a.firstRow; r <= a.lastRow; ++r) {
    const uint8_t* row = data + r * stride;
    auto paints = [&](int64_t k) { return bitAt(row, k) == painting; };
    if (int32_t res = emitRow(cm, sink, y + r, x, a.firstColumn, a.lastColumn, paints)) return res;
  }
  return 0;
}

int32_t convertScaledMask(PM_ClipManager* cm, const PM_ScaledMask* m, SpanSink sink) {
  if (emptyScaledMask(m)) return 0;
  if (m->sourceWidth == m->destinationWidth && m->sourceHeight == m->destinationHeight) {
    return convertMask(cm, m->x, m->y, m->sourceWidth, m->sourceHeight, m->polarity, m->data, sink);
  }
  const bool painting = m->polarity == 1;
  const int64_t stride = (static_cast<int64_t>(m->sourceWidth) + 7) / 8;
  const int64_t stepX =
      static_cast<int64_t>(static_cast<double>(m->sourceWidth) / m->destinationWidth * 65536.0);
  const int64_t stepY =
      static_cast<int64_t>(static_cast<double>(m->sourceHeight) / m->destinationHeight * 65536.0);
  const int64_t startX = stepX >> 1;
  VisibleArea a = visibleArea(cm, m->x, m->y, m->destinationWidth, m->destinationHeight);
  if (a.firstColumn > a.lastColumn) return 0;
  for (int64_t r = a.firstRow; r <= a.lastRow; ++r) {
    float at =
        static_cast<float>((static_cast<double>(r) + 0.5) * static_cast<double>(stepY) / 65536.0);
    int64_t sourceRow = min64(static_cast<int64_t>(at), m->sourceHeight - 1);
    const uint8_t* row = m->data + sourceRow * stride;
    // The 16.16 accumulator starts at half a step and carries into the source
    // column: before destination pixel k it has carried (start + k * step) >> 16 times.
    auto paints = [&](int64_t k) {
      int64_t column = min64((startX + k * stepX) >> 16, m->sourceWidth - 1);
      return bitAt(row, column) == painting;
    };
    if (int32_t res = emitRow(cm, sink, m->y + r, m->x, a.firstColumn, a.lastColumn, paints)) {
      return res;
    }
  }
  return 0;
}

int32_t convertRunList(PM_ClipManager* cm, const PM_RunList* runs, SpanSink sink) {
  if (emptyRunList(runs)) return 0;
  int64_t index = 0;
  for (int32_t line = 0; line < runs->lineCount; ++line) {
    int64_t y = static_cast<int64_t>(runs->originY) + line;
    int32_t count = runs->runCounts[line];
    if (onPage(cm, y)) {
      for (int32_t i = 0; i < count; ++i) {
        int64_t x0 = static_cast<int64_t>(runs->originX) + runs->runs[2 * (index + i)];
        int64_t x1 = static_cast<int64_t>(runs->originX) + runs->runs[2 * (index + i) + 1];
        if (int32_t r = emitInt(cm, sink, y, x0, x1)) return r;
      }
    }
    index += count;
  }
  return 0;
}

// True when every line lies within the declared size, so that the run list may
// go to the generator whole.
bool runsWithinSize(const PM_RunList* runs) {
  if (runs->lineCount > runs->height) return false;
  int64_t index = 0;
  for (int32_t line = 0; line < runs->lineCount; ++line) {
    for (int32_t i = 0; i < runs->runCounts[line]; ++i, ++index) {
      int16_t x0 = runs->runs[2 * index];
      int16_t x1 = runs->runs[2 * index + 1];
      if (x0 < 0 || x1 < x0 || x1 >= runs->width) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Rectangle clip tests.

enum Overlap { OUTSIDE, PARTLY, INSIDE };

// Where the inclusive box lies against the rectangular clip; an empty box is outside.
Overlap overlapOf(const PM_ClipRect& clip, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x1 < x0 || y1 < y0) return OUTSIDE;
  if (x1 < clip.x0 || x0 > clip.x1 || y1 < clip.y0 || y0 > clip.y1) return OUTSIDE;
  if (x0 >= clip.x0 && x1 <= clip.x1 && y0 >= clip.y0 && y1 <= clip.y1) return INSIDE;
  return PARTLY;
}

// ---------------------------------------------------------------------------
// Span collection of an integer rectangle against the current clip.

// Calls visit(y, x0, x1) for each visible piece of the rectangle, in line and x order.
template <typename Visit>
void forEachVisible(const PM_ClipManager* cm, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                    Visit visit) {
  if (x1 < x0 || y1 < y0) return;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    int64_t a = max64(x0, r.x0), b = min64(x1, r.x1);
    if (b < a) return;
    for (int64_t y = max64(y0, r.y0); y <= min64(y1, r.y1); ++y) visit(y, a, b);
    return;
  }
  if (cm->currentKind != PM_CLIP_FREE) return;
  int64_t first = max64(y0, 0), last = min64(y1, static_cast<int64_t>(cm->pageHeight) - 1);
  for (int64_t y = first; y <= last; ++y) {
    for (const PM_Node* n = cm->currentLines[y]; n != nullptr && n->x0 <= x1; n = n->next) {
      if (n->x1 < x0) continue;
      visit(y, max64(x0, n->x0), min64(x1, n->x1));
    }
  }
}

// The visible spans of the rectangle as an array of triples (NULL when none).
// 1 when the array cannot be allocated.
int32_t collectSpans(PM_ClipManager* cm, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     PM_ImageSpan** spans, int32_t* count) {
  *spans = nullptr;
  *count = 0;
  int64_t total = 0;
  forEachVisible(cm, x0, y0, x1, y1, [&](int64_t, int64_t, int64_t) { ++total; });
  if (total == 0) return 0;
  if (total > INT32_MAX / static_cast<int64_t>(sizeof(PM_ImageSpan))) return 1;
  auto* array = static_cast<PM_ImageSpan*>(
      HB_Services_Alloc(cm->services, static_cast<size_t>(total) * sizeof(PM_ImageSpan)));
  if (array == nullptr) return 1;
  int64_t i = 0;
  forEachVisible(cm, x0, y0, x1, y1, [&](int64_t y, int64_t a, int64_t b) {
    array[i++] = {static_cast<int16_t>(y), static_cast<int16_t>(a), static_cast<int16_t>(b)};
  });
  *spans = array;
  *count = static_cast<int32_t>(total);
  return 0;
}

// ---------------------------------------------------------------------------
// Clips and the save stack.

void clearLines(PM_Node** lines, int32_t count) {
  if (count > 0) std::memset(lines, 0, static_cast<size_t>(count) * sizeof(PM_Node*));
}

void emptySaveStack(PM_ClipManager* cm) {
  for (int32_t i = 0; i <= cm->saveLevels; ++i) {
    if (cm->saveStack[i] != nullptr) HB_Services_Free(cm->services, cm->saveStack[i]);
    cm->saveStack[i] = nullptr;
  }
  cm->saveLevel = 0;
}

void dropImageSpans(PM_ClipManager* cm) {
  if (cm->imageSpans != nullptr) HB_Services_Free(cm->services, cm->imageSpans);
  cm->imageSpans = nullptr;
  cm->imageSpanCount = 0;
}

void releaseLine(PM_ClipManager* cm, int32_t y) {
  PM_Node* n = cm->currentLines[y];
  while (n != nullptr) {
    PM_Node* next = n->next;
    PM_NodePool_Put(cm->currentPool, n);
    n = next;
  }
  cm->currentLines[y] = nullptr;
}

void offsetRectangle(PM_ClipManager* cm, int64_t dx, int64_t dy) {
  PM_ClipRect& r = cm->currentRect;
  int64_t y0 = max64(r.y0 + dy, 0), y1 = min64(r.y1 + dy, cm->pageHeight - 1);
  int64_t x0 = max64(r.x0 + dx, 0), x1 = min64(r.x1 + dx, cm->pageWidth - 1);
  if (y1 < y0 || x1 < x0) {
    PM_ClipManager_ClearCurrent(cm);
    return;
  }
  r = {static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x0),
       static_cast<int32_t>(y0)};
}

void offsetFreeFigure(PM_ClipManager* cm, int64_t dx, int64_t dy) {
  const int64_t height = cm->pageHeight;
  if (dy != 0) {
    // Lines leaving the page give their nodes back; the others move.
    int64_t leaveFirst = dy > 0 ? max64(height - dy, 0) : 0;
    int64_t leaveLast = dy > 0 ? height - 1 : min64(-dy, height) - 1;
    for (int64_t y = leaveFirst; y <= leaveLast; ++y) releaseLine(cm, static_cast<int32_t>(y));
    int64_t moved = height - min64(dy > 0 ? dy : -dy, height);
    if (moved > 0) {
      PM_Node** lines = cm->currentLines;
      size_t bytes = static_cast<size_t>(moved) * sizeof(PM_Node*);
      if (dy > 0) {
        std::memmove(lines + dy, lines, bytes);
        clearLines(lines, static_cast<int32_t>(dy));
      } else {
        std::memmove(lines, lines - dy, bytes);
        clearLines(lines + moved, static_cast<int32_t>(height - moved));
      }
    }
  }
  if (dx == 0) return;
  const int64_t right = cm->pageWidth - 1;
  for (int64_t y = 0; y < height; ++y) {
    PM_Node** link = &cm->currentLines[y];
    while (*link != nullptr) {
      PM_Node* n = *link;
      int64_t x0 = n->x0 + dx, x1 = n->x1 + dx;
      if (x1 < 0 || x0 > right) {
        *link = n->next;
        PM_NodePool_Put(cm->currentPool, n);
        continue;
      }
      n->x0 = static_cast<int16_t>(max64(x0, 0));
      n->x1 = static_cast<int16_t>(min64(x1, right));
      link = &n->next;
    }
  }
}

// ---------------------------------------------------------------------------
// Clipping bodies.

int32_t clipSpanSink(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  return PM_ClipManager_ClipSpan(cm, y, x0, x1);
}

int32_t drawRectangle(PM_ClipManager* cm, const PM_Rectangle* rec, Family family) {
  if (!validRectangle(rec)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (rec->y1 < rec->y0) return 0;
  int32_t left = startOf(rec->x0, family);
  int32_t right = endOf(rec->x1, family);
  if (right < left) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    switch (overlapOf(r, left, rec->y0, right, rec->y1)) {
      case OUTSIDE:
        return 0;
      case INSIDE: {
        int32_t res = family == FLOOR ? PM_Generator_FillRectangleFloor(cm->generator, rec)
                                      : PM_Generator_FillRectangle(cm->generator, rec);
        if (res != 0) fail(cm, LINE_RECTANGLE_WHOLE);
        return res;
      }
      case PARTLY: {
        PM_RectangleInt cut = {rec->y0 > r.y0 ? rec->y0 : r.y0, rec->y1 < r.y1 ? rec->y1 : r.y1,
                               left > r.x0 ? left : r.x0, right < r.x1 ? right : r.x1};
        int32_t res = PM_Generator_FillRectangleInt(cm->generator, &cut);
        if (res != 0) fail(cm, LINE_RECTANGLE_PART);
        return res;
      }
    }
  }
  if (cm->currentKind != PM_CLIP_FREE) return 0;
  return convertRectangle(cm, rec->y0, rec->y1, left, right, clipSpanSink);
}

int32_t drawSpan(PM_ClipManager* cm, const PM_Span* span, Family family) {
  if (!validSpan(span)) {
    fail(cm, __LINE__);
    return 1;
  }
  int32_t left = startOf(span->x0, family);
  int32_t right = endOf(span->x1, family);
  if (right < left) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    if (overlapOf(r, left, span->y, right, span->y) == OUTSIDE) return 0;
    PM_SpanInt cut = {static_cast<int16_t>(span->y),
                      static_cast<int16_t>(left > r.x0 ? left : r.x0),
                      static_cast<int16_t>(right < r.x1 ? right : r.x1)};
    int32_t res = PM_Generator_FillSpanInt(cm->generator, &cut);
    if (res != 0) fail(cm, __LINE__);
    return res;
  }
  return PM_ClipManager_ClipSpan(cm, span->y, left, right);
}

int32_t drawColumn(PM_ClipManager* cm, const PM_Column* column, Family family) {
  if (!validColumn(column)) {
    fail(cm, __LINE__);
    return 1;
  }
  int32_t top = startOf(column->y0, family);
  int32_t bottom = endOf(column->y1, family);
  if (bottom < top) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    if (overlapOf(r, column->x, top, column->x, bottom) == OUTSIDE) return 0;
    PM_ColumnInt cut = {static_cast<int16_t>(column->x),
                        static_cast<int16_t>(top > r.y0 ? top : r.y0),
                        static_cast<int16_t>(bottom < r.y1 ? bottom : r.y1)};
    int32_t res = PM_Generator_FillColumnInt(cm->generator, &cut);
    if (res != 0) fail(cm, family == HALF ? LINE_COLUMN_ROUND : __LINE__);
    return res;
  }
  if (cm->currentKind != PM_CLIP_FREE) return 0;
  return convertRectangle(cm, top, bottom, column->x, column->x, clipSpanSink);
}

// A floor trapezoid partly inside the rectangular clip: runs of lines whose
// spans lie within the clip's columns stay one trapezoid each.
int32_t drawFloorTrapezoidRuns(PM_ClipManager* cm, const PM_Trapezoid* t) {
  const PM_ClipRect& r = cm->currentRect;
  int64_t lines = trapezoidLines(t);
  int64_t first = max64(t->y0, r.y0);
  int64_t last = min64(t->y1, r.y1);
  EdgeWalk w = edgeWalk(t, lines);
  PM_Trapezoid run = *t;
  int64_t runStart = -1;
  auto flush = [&](int64_t runEnd) -> int32_t {
    if (runStart < 0) return 0;
    run.y0 = static_cast<int32_t>(runStart);
    run.y1 = static_cast<int32_t>(runEnd);
    runStart = -1;
    int32_t res = PM_Generator_FillTrapezoidFloor(cm->generator, &run);
    if (res != 0) fail(cm, __LINE__);
    return res;
  };
  for (int64_t y = first; y <= last; ++y) {
    walkTo(w, y - t->y0);
    bool inside = false;
    int32_t left = 0, right = 0;
    if (!isNan(w.left, w.right)) {
      left = PM_Rounding_Floor(w.left);
      right = PM_Rounding_Floor(w.right);
      inside = left >= r.x0 && right <= r.x1;
    }
    if (inside) {
      if (runStart < 0) {
        runStart = y;
        run.xLeft = w.left;
        run.xRight = w.right;
      }
      continue;
    }
    if (int32_t res = flush(y - 1)) return res;
    if (isNan(w.left, w.right) || right < left) continue;
    if (int32_t res = PM_ClipManager_ClipSpan(cm, static_cast<int32_t>(y), left, right)) {
      return res;
    }
  }
  return flush(last);
}

int32_t drawTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* t, Family family) {
  if (!validTrapezoid(t)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (t->y1 < t->y0) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    int32_t left = 0, right = 0;
    trapezoidColumns(t, family, &left, &right);
    // An edge crossing the other leaves a box with right < left: nothing shows then.
    switch (overlapOf(cm->currentRect, left, t->y0, right < left ? left : right, t->y1)) {
      case OUTSIDE:
        return 0;
      case INSIDE: {
        int32_t res = family == FLOOR ? PM_Generator_FillTrapezoidFloor(cm->generator, t)
                                      : PM_Generator_FillTrapezoid(cm->generator, t);
        if (res != 0) fail(cm, __LINE__);
        return res;
      }
      case PARTLY:
        if (family == FLOOR && floorShape(t, trapezoidLines(t)) == PLAIN) {
          return drawFloorTrapezoidRuns(cm, t);
        }
        break;
    }
  } else if (cm->currentKind != PM_CLIP_FREE) {
    return 0;
  }
  int32_t res = convertTrapezoid(cm, t, family, clipSpanSink);
  if (res != 0 && family == HALF) fail(cm, LINE_TRAPEZOID_ROUND);
  return res;
}

// Common frame of the bodies whose primitives reach the generator whole when
// their box lies inside a rectangular clip, and span by span otherwise.
template <typename Whole, typename Convert>
int32_t drawBoxed(PM_ClipManager* cm, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                  bool wholeAllowed, Whole whole, Convert convert) {
  if (cm->currentKind == PM_CLIP_EMPTY) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    Overlap o = overlapOf(cm->currentRect, x0, y0, x1, y1);
    if (o == OUTSIDE) return 0;
    if (o == INSIDE && wholeAllowed) {
      int32_t res = whole();
      if (res != 0) fail(cm, __LINE__);
      return res;
    }
  }
  return convert();
}

// Starts an image or alpha mask: the visible spans of its rectangle are kept for its end.
template <typename Start>
int32_t startImage(PM_ClipManager* cm, int32_t x, int32_t y, int32_t width, int32_t height,
                   bool lineByLineAllowed, Start start) {
  if (cm->imagePending) {
    fail(cm, __LINE__);
    return 1;
  }
  cm->imagePending = 1;
  cm->pendingAlpha = lineByLineAllowed ? 0 : 1;
  dropImageSpans(cm);
  int64_t x1 = static_cast<int64_t>(x) + width - 1;
  int64_t y1 = static_cast<int64_t>(y) + height - 1;
  if (collectSpans(cm, x, y, x1, y1, &cm->imageSpans, &cm->imageSpanCount) != 0) {
    if (!lineByLineAllowed) {
      cm->imagePending = 0;
      fail(cm, __LINE__);
      return 1;
    }
    // Not enough memory for the array: the end clips the rectangle line by line.
    cm->imageSpanCount = -1;
    cm->imageRect = {limitInt(x1), limitInt(y1), x, y};
  }
  if (start() != 0) {
    dropImageSpans(cm);
    cm->imagePending = 0;
    fail(cm, __LINE__);
    return 1;
  }
  return 0;
}

template <typename Draw, typename Begin, typename Add, typename End>
int32_t endImage(PM_ClipManager* cm, Draw draw, Begin begin, Add add, End end) {
  if (!cm->imagePending) {
    fail(cm, __LINE__);
    return 1;
  }
  cm->imagePending = 0;
  int32_t res = 0;
  if (cm->imageSpanCount == -1) {
    res = begin();
    const PM_ClipRect& r = cm->imageRect;
    if (res == 0) {
      forEachVisible(cm, r.x0, r.y0, r.x1, r.y1, [&](int64_t y, int64_t a, int64_t b) {
        PM_ImageSpan span = {static_cast<int16_t>(y), static_cast<int16_t>(a),
                             static_cast<int16_t>(b)};
        if (res == 0) res = add(&span);
      });
    }
    if (end() != 0) res = 1;
  } else {
    res = draw(cm->imageSpans, cm->imageSpanCount);
  }
  dropImageSpans(cm);
  if (res != 0) fail(cm, __LINE__);
  return res;
}

// ---------------------------------------------------------------------------
// Building conversions.

int32_t buildSpanSink(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  return cm->spanCallback(cm, y, x0, x1);
}

bool buildReady(const PM_ClipManager* cm) {
  if (cm->spanCallback != nullptr && cm->rectangleCallback != nullptr) return true;
  fail(cm, __LINE__);
  return false;
}

int32_t built(const PM_ClipManager* cm, int32_t res) {
  if (res != 0) fail(cm, __LINE__);
  return res;
}

// Lines beyond the page are all alike to the building operations: the
// rectangle keeps at most one line and one column beyond each page edge, so
// that its comparisons with clips on the page are unchanged and no operation
// walks lines that cannot be seen.
int32_t buildRectangle(PM_ClipManager* cm, const PM_Rectangle* rec, Family family) {
  if (!validRectangle(rec)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  int32_t left = startOf(rec->x0, family);
  int32_t right = endOf(rec->x1, family);
  // An empty rectangle paints nothing, whatever the combine.
  if (right < left || rec->y1 < rec->y0) return 0;
  auto fit = [](int64_t v, int64_t size) {
    return static_cast<int32_t>(v < -1 ? -1 : (v > size ? size : v));
  };
  return built(cm, cm->rectangleCallback(cm, fit(left, cm->pageWidth), fit(rec->y0, cm->pageHeight),
                                         fit(right, cm->pageWidth), fit(rec->y1, cm->pageHeight)));
}

}  // namespace

// ---------------------------------------------------------------------------

PM_ClipManager* PM_ClipManager_Create(HB_Services* services, int32_t width, int32_t height,
                                      int32_t saveLevels, PM_Generator* generator) {
  if (services == nullptr || generator == nullptr) return nullptr;
  if (width < 0 || height < 0 || saveLevels < 0 || saveLevels == INT32_MAX) return nullptr;
  auto* cm = static_cast<PM_ClipManager*>(HB_Services_Alloc(services, sizeof(PM_ClipManager)));
  if (cm == nullptr) return nullptr;
  std::memset(cm, 0, sizeof(PM_ClipManager));
  cm->services = services;
  cm->maxWidth = width;
  cm->maxHeight = height;
  cm->generator = generator;
  size_t tableBytes = static_cast<size_t>(height > 0 ? height : 1) * sizeof(PM_Node*);
  size_t stackBytes = static_cast<size_t>(saveLevels + 1) * sizeof(PM_ClipSaveEntry*);
  cm->buildingPool =
      PM_NodePool_Create(services, nullptr, 0, PM_CLIP_BLOCK_BYTES, PM_CLIP_LIMIT_BYTES);
  cm->currentPool =
      PM_NodePool_Create(services, nullptr, 0, PM_CLIP_BLOCK_BYTES, PM_CLIP_LIMIT_BYTES);
  cm->currentLines = static_cast<PM_Node**>(HB_Services_Alloc(services, tableBytes));
  cm->buildingLines = static_cast<PM_Node**>(HB_Services_Alloc(services, tableBytes));
  cm->saveStack = static_cast<PM_ClipSaveEntry**>(HB_Services_Alloc(services, stackBytes));
  if (cm->buildingPool == nullptr || cm->currentPool == nullptr || cm->currentLines == nullptr ||
      cm->buildingLines == nullptr || cm->saveStack == nullptr) {
    if (cm->saveStack != nullptr) std::memset(cm->saveStack, 0, stackBytes);
    PM_ClipManager_Destroy(cm);
    return nullptr;
  }
  clearLines(cm->currentLines, height);
  clearLines(cm->buildingLines, height);
  std::memset(cm->saveStack, 0, stackBytes);
  cm->saveLevels = saveLevels;
  return cm;
}

int32_t PM_ClipManager_Destroy(PM_ClipManager* cm) {
  if (cm == nullptr) return 0;
  HB_Services* services = cm->services;
  if (cm->saveStack != nullptr) {
    emptySaveStack(cm);
    HB_Services_Free(services, cm->saveStack);
  }
  dropImageSpans(cm);
  if (cm->currentLines != nullptr) HB_Services_Free(services, cm->currentLines);
  if (cm->buildingLines != nullptr) HB_Services_Free(services, cm->buildingLines);
  PM_NodePool_Destroy(cm->currentPool);
  PM_NodePool_Destroy(cm->buildingPool);
  HB_Services_Free(services, cm);
  return 0;
}

int32_t PM_ClipManager_ClearCurrent(PM_ClipManager* cm) {
  clearLines(cm->currentLines, cm->pageHeight);
  cm->currentKind = PM_CLIP_EMPTY;
  cm->currentRect = {0, 0, 0, 0};
  PM_NodePool_Reset(cm->currentPool);
  return 0;
}

int32_t PM_ClipManager_ClearBuilding(PM_ClipManager* cm) {
  clearLines(cm->buildingLines, cm->pageHeight);
  cm->buildingKind = PM_CLIP_EMPTY;
  cm->buildingRect = {0, 0, 0, 0};
  PM_NodePool_Reset(cm->buildingPool);
  return 0;
}

int32_t PM_ClipManager_Swap(PM_ClipManager* cm) {
  PM_Node** lines = cm->currentLines;
  cm->currentLines = cm->buildingLines;
  cm->buildingLines = lines;
  PM_NodePool* pool = cm->currentPool;
  cm->currentPool = cm->buildingPool;
  cm->buildingPool = pool;
  int32_t kind = cm->currentKind;
  cm->currentKind = cm->buildingKind;
  cm->buildingKind = kind;
  PM_ClipRect rect = cm->currentRect;
  cm->currentRect = cm->buildingRect;
  cm->buildingRect = rect;
  return 0;
}

int32_t PM_ClipManager_StartPage(PM_ClipManager* cm, int32_t width, int32_t height,
                                 int32_t pageKind, const int32_t* parameter) {
  if (width < 1 || height < 1 || width > MAX_PAGE_SIDE || height > MAX_PAGE_SIDE ||
      height > cm->maxHeight) {
    fail(cm, __LINE__);
    return 1;
  }
  // The whole tables are cleared: a page taller than the last leaves no stale heads.
  clearLines(cm->currentLines, cm->maxHeight);
  clearLines(cm->buildingLines, cm->maxHeight);
  cm->pageWidth = width;
  cm->pageHeight = height;
  cm->mode = PM_CLIP_MODE_NONE;
  if (cm->imagePending) {
    // An image left open keeps the display-list pool locked: end it, drawing nothing.
    if (cm->pendingAlpha) {
      PM_Generator_BeginAlphaMaskSpans(cm->generator);
      PM_Generator_EndAlphaMaskSpans(cm->generator);
    } else {
      PM_Generator_BeginImageSpans(cm->generator);
      PM_Generator_EndImageSpans(cm->generator);
    }
  }
  cm->imagePending = 0;
  dropImageSpans(cm);
  emptySaveStack(cm);
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_ClearBuilding(cm);
  PM_ClipManager_ResetToPage(cm);
  return PM_Generator_StartPage(cm->generator, width, height, pageKind, parameter);
}

int32_t PM_ClipManager_FinishPage(PM_ClipManager* cm, PM_PageDescriptor** descriptor) {
  PM_ClipManager_ClearCurrent(cm);
  PM_ClipManager_ClearBuilding(cm);
  return PM_Generator_FinishPage(cm->generator, descriptor);
}

int32_t PM_ClipManager_ResetToPage(PM_ClipManager* cm) {
  PM_ClipManager_ClearCurrent(cm);
  cm->currentRect = {cm->pageWidth - 1, cm->pageHeight - 1, 0, 0};
  cm->currentKind = PM_CLIP_RECTANGLE;
  return 0;
}

int32_t PM_ClipManager_Offset(PM_ClipManager* cm, int32_t dx, int32_t dy) {
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    offsetRectangle(cm, dx, dy);
  } else if (cm->currentKind == PM_CLIP_FREE) {
    offsetFreeFigure(cm, dx, dy);
  }
  return 0;
}

int32_t PM_ClipManager_ClipRectangle(PM_ClipManager* cm, PM_RectangleInt* rectangle,
                                     int32_t* result, PM_ImageSpan** spans, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (spans != nullptr) *spans = nullptr;
  if (rectangle == nullptr || result == nullptr || spans == nullptr || count == nullptr ||
      cm->mode != PM_CLIP_MODE_NONE) {
    // During a build the current clip is not the one being drawn against.
    fail(cm, __LINE__);
    return 1;
  }
  PM_RectangleInt& r = *rectangle;
  *result = 0;
  if (r.x1 < r.x0 || r.y1 < r.y0) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& c = cm->currentRect;
    switch (overlapOf(c, r.x0, r.y0, r.x1, r.y1)) {
      case OUTSIDE:
        return 0;
      case INSIDE:
        *result = 1;
        return 0;
      case PARTLY:
        r = {r.y0 > c.y0 ? r.y0 : c.y0, r.y1 < c.y1 ? r.y1 : c.y1, r.x0 > c.x0 ? r.x0 : c.x0,
             r.x1 < c.x1 ? r.x1 : c.x1};
        *result = 1;
        return 0;
    }
  }
  int64_t x0 = max64(r.x0, 0), y0 = max64(r.y0, 0);
  int64_t x1 = min64(r.x1, cm->pageWidth - 1), y1 = min64(r.y1, cm->pageHeight - 1);
  PM_ImageSpan* array = nullptr;
  int32_t n = 0;
  if (collectSpans(cm, x0, y0, x1, y1, &array, &n) != 0) {
    fail(cm, __LINE__);
    return 1;
  }
  if (n == 0) return 0;
  bool rectangular = true;
  for (int32_t i = 1; i < n && rectangular; ++i) {
    rectangular =
        array[i].y == array[0].y + i && array[i].x0 == array[0].x0 && array[i].x1 == array[0].x1;
  }
  if (rectangular) {
    r = {array[0].y, array[n - 1].y, array[0].x0, array[0].x1};
    HB_Services_Free(cm->services, array);
    *result = 1;
    return 0;
  }
  *result = 2;
  *spans = array;
  *count = n;
  return 0;
}

int32_t PM_ClipManager_ClipSpan(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  if (x1 < x0 || y < 0 || y >= cm->pageHeight) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    if (y < r.y0 || y > r.y1 || x1 < r.x0 || x0 > r.x1) return 0;
    PM_SpanInt span = {static_cast<int16_t>(y), static_cast<int16_t>(x0 > r.x0 ? x0 : r.x0),
                       static_cast<int16_t>(x1 < r.x1 ? x1 : r.x1)};
    if (PM_Generator_FillSpanInt(cm->generator, &span) != 0) {
      fail(cm, LINE_CLIPSPAN_RECTANGLE);
      return 1;
    }
    return 0;
  }
  if (cm->currentKind != PM_CLIP_FREE) return 0;
  for (const PM_Node* n = cm->currentLines[y]; n != nullptr && n->x0 <= x1; n = n->next) {
    if (n->x1 < x0) continue;
    PM_SpanInt span = {static_cast<int16_t>(y), static_cast<int16_t>(x0 > n->x0 ? x0 : n->x0),
                       static_cast<int16_t>(x1 < n->x1 ? x1 : n->x1)};
    if (PM_Generator_FillSpanInt(cm->generator, &span) != 0) {
      fail(cm, LINE_CLIPSPAN_FREE);
      return 1;
    }
  }
  return 0;
}

void PM_ClipManager_Dump(const PM_ClipManager* cm) {
  if (cm == nullptr) return;
  if (cm->currentKind == PM_CLIP_EMPTY) {
    std::fprintf(stderr, "Clip : NULL \n");
    return;
  }
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    const PM_ClipRect& r = cm->currentRect;
    std::fprintf(stderr, "Clip : Rect (%d,%d) - (%d,%d)\n", r.x0, r.y0, r.x1, r.y1);
    return;
  }
  std::fprintf(stderr, "Clip : Free Figure \n");
  for (int32_t y = 0; y < cm->pageHeight; ++y) {
    const PM_Node* n = cm->currentLines[y];
    if (n == nullptr) continue;
    std::fprintf(stderr, "[%d]", y);
    for (; n != nullptr; n = n->next) std::fprintf(stderr, "(%d,%d)", n->x0, n->x1);
    std::fprintf(stderr, "\n");
  }
}

// ---------------------------------------------------------------------------
// Clipping bodies (mode 0).

int32_t PM_ClipManager_DrawRectangleFloor(PM_ClipManager* cm, const PM_Rectangle* rectangle) {
  return drawRectangle(cm, rectangle, FLOOR);
}

int32_t PM_ClipManager_DrawRectangle(PM_ClipManager* cm, const PM_Rectangle* rectangle) {
  return drawRectangle(cm, rectangle, HALF);
}

int32_t PM_ClipManager_DrawTrapezoidFloor(PM_ClipManager* cm, const PM_Trapezoid* trapezoid) {
  return drawTrapezoid(cm, trapezoid, FLOOR);
}

int32_t PM_ClipManager_DrawTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* trapezoid) {
  return drawTrapezoid(cm, trapezoid, HALF);
}

int32_t PM_ClipManager_DrawSpanFloor(PM_ClipManager* cm, const PM_Span* span) {
  return drawSpan(cm, span, FLOOR);
}

int32_t PM_ClipManager_DrawSpan(PM_ClipManager* cm, const PM_Span* span) {
  return drawSpan(cm, span, HALF);
}

int32_t PM_ClipManager_DrawColumnFloor(PM_ClipManager* cm, const PM_Column* column) {
  return drawColumn(cm, column, FLOOR);
}

int32_t PM_ClipManager_DrawColumn(PM_ClipManager* cm, const PM_Column* column) {
  return drawColumn(cm, column, HALF);
}

int32_t PM_ClipManager_DrawThinLine(PM_ClipManager* cm, const PM_ThinLine* line) {
  if (!validThinLine(line)) {
    fail(cm, __LINE__);
    return 1;
  }
  PM_ThinLine l = orderedLine(line);
  double xa = PM_Rounding_Limit(l.x0), xb = PM_Rounding_Limit(l.x1);
  int64_t left = PM_Rounding_Floor(xa < xb ? xa : xb);
  int64_t right = PM_Rounding_Floor(xa < xb ? xb : xa);
  return drawBoxed(
      cm, left, PM_Rounding_Truncate(l.y0), right, PM_Rounding_Truncate(l.y1), true,
      [&] { return PM_Generator_DrawThinLine(cm->generator, &l); },
      [&] { return convertThinLine(cm, &l, clipSpanSink); });
}

int32_t PM_ClipManager_DrawScaledMask(PM_ClipManager* cm, const PM_ScaledMask* mask) {
  if (!validScaledMask(mask)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (emptyScaledMask(mask)) return 0;
  return drawBoxed(
      cm, mask->x, mask->y, static_cast<int64_t>(mask->x) + mask->destinationWidth - 1,
      static_cast<int64_t>(mask->y) + mask->destinationHeight - 1, true,
      [&] { return PM_Generator_DrawScaledMask(cm->generator, mask); },
      [&] { return convertScaledMask(cm, mask, clipSpanSink); });
}

int32_t PM_ClipManager_DrawMask(PM_ClipManager* cm, const PM_Mask* mask) {
  if (!validMask(mask)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (mask->width == 0 || mask->height == 0) return 0;
  return drawBoxed(
      cm, mask->x, mask->y, static_cast<int64_t>(mask->x) + mask->width - 1,
      static_cast<int64_t>(mask->y) + mask->height - 1, true,
      [&] { return PM_Generator_DrawMask(cm->generator, mask); },
      [&] {
        return convertMask(cm, mask->x, mask->y, mask->width, mask->height, mask->polarity,
                           mask->data, clipSpanSink);
      });
}

int32_t PM_ClipManager_DrawRunList(PM_ClipManager* cm, const PM_RunList* runs) {
  if (!validRunList(runs)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (emptyRunList(runs)) return 0;
  // Runs reaching beyond the declared size are clipped one by one.
  return drawBoxed(
      cm, runs->originX, runs->originY, static_cast<int64_t>(runs->originX) + runs->width - 1,
      static_cast<int64_t>(runs->originY) + runs->height - 1, runsWithinSize(runs),
      [&] { return PM_Generator_DrawRunList(cm->generator, runs); },
      [&] { return convertRunList(cm, runs, clipSpanSink); });
}

int32_t PM_ClipManager_StartImage(PM_ClipManager* cm, PM_ImageRecord* image) {
  if (image == nullptr) {
    fail(cm, __LINE__);
    return 1;
  }
  return startImage(cm, image->x, image->y, image->destinationWidth, image->destinationHeight, true,
                    [&] { return PM_Generator_StartImage(cm->generator, image); });
}

int32_t PM_ClipManager_EndImage(PM_ClipManager* cm) {
  PM_Generator* g = cm->generator;
  return endImage(
      cm, [&](const PM_ImageSpan* s, int32_t n) { return PM_Generator_DrawImageSpans(g, s, n); },
      [&] { return PM_Generator_BeginImageSpans(g); },
      [&](const PM_ImageSpan* s) { return PM_Generator_AddImageSpan(g, s); },
      [&] { return PM_Generator_EndImageSpans(g); });
}

int32_t PM_ClipManager_StartAlphaMask(PM_ClipManager* cm, PM_AlphaMaskRecord* mask) {
  if (mask == nullptr) {
    fail(cm, __LINE__);
    return 1;
  }
  return startImage(cm, mask->x, mask->y, mask->destinationWidth, mask->destinationHeight, false,
                    [&] { return PM_Generator_StartAlphaMask(cm->generator, mask); });
}

int32_t PM_ClipManager_EndAlphaMask(PM_ClipManager* cm) {
  PM_Generator* g = cm->generator;
  return endImage(
      cm,
      [&](const PM_ImageSpan* s, int32_t n) { return PM_Generator_DrawAlphaMaskSpans(g, s, n); },
      [&] { return PM_Generator_BeginAlphaMaskSpans(g); },
      [&](const PM_ImageSpan* s) { return PM_Generator_AddAlphaMaskSpan(g, s); },
      [&] { return PM_Generator_EndAlphaMaskSpans(g); });
}

// ---------------------------------------------------------------------------
// Building conversions (modes 1 to 5).

int32_t PM_ClipManager_BuildRectangleFloor(PM_ClipManager* cm, const PM_Rectangle* rectangle) {
  return buildRectangle(cm, rectangle, FLOOR);
}

int32_t PM_ClipManager_BuildRectangle(PM_ClipManager* cm, const PM_Rectangle* rectangle) {
  return buildRectangle(cm, rectangle, HALF);
}

int32_t PM_ClipManager_BuildTrapezoidFloor(PM_ClipManager* cm, const PM_Trapezoid* trapezoid) {
  if (!validTrapezoid(trapezoid)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(cm, convertTrapezoid(cm, trapezoid, FLOOR, buildSpanSink));
}

int32_t PM_ClipManager_BuildTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* trapezoid) {
  if (!validTrapezoid(trapezoid)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(cm, convertTrapezoid(cm, trapezoid, HALF, buildSpanSink));
}

int32_t PM_ClipManager_BuildSpanFloor(PM_ClipManager* cm, const PM_Span* span) {
  if (!validSpan(span)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(cm, emitSpan(cm, buildSpanSink, span->y, span->x0, span->x1, FLOOR));
}

int32_t PM_ClipManager_BuildSpan(PM_ClipManager* cm, const PM_Span* span) {
  if (!validSpan(span)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(cm, emitSpan(cm, buildSpanSink, span->y, span->x0, span->x1, HALF));
}

int32_t PM_ClipManager_BuildColumnFloor(PM_ClipManager* cm, const PM_Column* column) {
  if (!validColumn(column)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(cm,
               convertRectangle(cm, PM_Rounding_Floor(column->y0), PM_Rounding_Floor(column->y1),
                                column->x, column->x, buildSpanSink));
}

int32_t PM_ClipManager_BuildColumn(PM_ClipManager* cm, const PM_Column* column) {
  if (!validColumn(column)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(
      cm, convertRectangle(cm, PM_Rounding_HalfStart(column->y0), PM_Rounding_HalfEnd(column->y1),
                           column->x, column->x, buildSpanSink));
}

int32_t PM_ClipManager_BuildThinLine(PM_ClipManager* cm, const PM_ThinLine* line) {
  if (!validThinLine(line)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  PM_ThinLine l = orderedLine(line);
  return built(cm, convertThinLine(cm, &l, buildSpanSink));
}

int32_t PM_ClipManager_BuildScaledMask(PM_ClipManager* cm, const PM_ScaledMask* mask) {
  if (!validScaledMask(mask)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(cm, convertScaledMask(cm, mask, buildSpanSink));
}

int32_t PM_ClipManager_BuildMask(PM_ClipManager* cm, const PM_Mask* mask) {
  if (!validMask(mask)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(cm, convertMask(cm, mask->x, mask->y, mask->width, mask->height, mask->polarity,
                               mask->data, buildSpanSink));
}

int32_t PM_ClipManager_BuildRunList(PM_ClipManager* cm, const PM_RunList* runs) {
  if (!validRunList(runs)) {
    fail(cm, __LINE__);
    return 1;
  }
  if (!buildReady(cm)) return 1;
  return built(cm, convertRunList(cm, runs, buildSpanSink));
}

int32_t PM_ClipManager_BuildImage(PM_ClipManager*, PM_ImageRecord* image) {
  if (image != nullptr) {
    image->inFile = 0;
    image->buffer = nullptr;
    image->file = nullptr;
  }
  return 0;
}

int32_t PM_ClipManager_BuildAlphaMask(PM_ClipManager*, PM_AlphaMaskRecord* mask) {
  if (mask != nullptr) {
    mask->inFile = 0;
    mask->buffer = nullptr;
    mask->file = nullptr;
  }
  return 0;
}
