#include "PageManager/src/PM_ClipParts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "PageManager/src/PM_Error.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_Rounding.h"
#include "services/HB_Services.h"

namespace PM_ClipParts {


// Trapezoids of at most this many lines advance their edges by repeated
// additions, exactly as the generator does; longer ones (which no caller that
// clamps to the page produces) take the closed form so that time stays bounded.
constexpr int64_t ITERATED_LINES = 2 * (int64_t{MAX_PAGE_SIDE} + 1) + 2;

void fail(const PM_ClipManager* cm, int32_t line) {
  PM_Error_Report(cm != nullptr ? cm->services : nullptr, SOURCE, line);
}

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

// Whether no line from index first to last of a trapezoid rounded half to
// pixels has a span. Each edge moves one way only (a sum rounded never passes
// back over its first term), so over those lines its values lie between the
// ones at the first and the last line, which the closed form gives to within
// the error the repeated additions may gather. When the largest of these ends
// before the smallest starts, no line has a pixel: a sliver lying between two
// pixel centres down the whole page is passed over at once, not line by line.
static bool noHalfSpans(const PM_Trapezoid* t, int64_t first, int64_t last) {
  double lowest = HUGE_VAL, highest = -HUGE_VAL;
  auto bound = [&](double x0, double d, int64_t k) {
    // Line 0 is the edge's first value itself (an infinite step times 0 is
    // not a number, which fmin and fmax would pass over).
    const double n = static_cast<double>(k);
    const double v = k == 0 ? x0 : x0 + d * n;
    const double error = (n + 2) * 0x1p-50 * (std::fabs(x0) + (k == 0 ? 0 : std::fabs(d) * n));
    lowest = std::fmin(lowest, v - error);
    highest = std::fmax(highest, v + error);
  };
  bound(t->xLeft, t->dxLeft, first);
  bound(t->xLeft, t->dxLeft, last);
  bound(t->xRight, t->dxRight, first);
  bound(t->xRight, t->dxRight, last);
  if (!std::isfinite(lowest) || !std::isfinite(highest)) return false;
  return endOf(highest, HALF) < startOf(lowest, HALF);
}

// Spans of a trapezoid, lines limited to the page.
int32_t convertTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* t, Family family, SpanSink sink) {
  int64_t lines = trapezoidLines(t);
  if (lines < 1) return 0;
  TrapezoidShape shape = family == FLOOR ? floorShape(t, lines) : PLAIN;
  int64_t first = max64(0, -static_cast<int64_t>(t->y0));
  int64_t last = min64(lines - 1, static_cast<int64_t>(cm->pageHeight) - 1 - t->y0);
  if (family == HALF && first <= last && noHalfSpans(t, first, last)) return 0;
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

// The first column of from..last whose bit is the one wanted, else last + 1.
// Whole bytes and eight-byte words of the other bit are passed over at once
// (most of a glyph's cell is empty).
int64_t nextBit(const uint8_t* row, int64_t from, int64_t last, bool wanted) {
  const uint8_t other = wanted ? 0x00 : 0xFF;
  int64_t k = from;
  while (k <= last) {
    if ((k & 7) == 0) {
      uint64_t word;
      if (k + 63 <= last) {
        std::memcpy(&word, row + (k >> 3), sizeof word);
        if (word == (wanted ? uint64_t{0} : ~uint64_t{0})) {
          k += 64;
          continue;
        }
      }
      if (k + 7 <= last && row[k >> 3] == other) {
        k += 8;
        continue;
      }
    }
    if (bitAt(row, k) == wanted) return k;
    ++k;
  }
  return last + 1;
}

int32_t convertMask(PM_ClipManager* cm, int64_t x, int64_t y, int64_t width, int64_t height,
                    uint8_t polarity, const uint8_t* data, SpanSink sink) {
  if (width <= 0 || height <= 0) return 0;
  const bool painting = polarity == 1;
  const int64_t stride = (width + 7) / 8;
  VisibleArea a = visibleArea(cm, x, y, width, height);
  if (a.firstColumn > a.lastColumn) return 0;
  for (int64_t r = a.firstRow; r <= a.lastRow; ++r) {
    const uint8_t* row = data + r * stride;
    // Runs of painting bits, as emitRow finds them bit by bit.
    for (int64_t k = nextBit(row, a.firstColumn, a.lastColumn, painting); k <= a.lastColumn;) {
      const int64_t end = nextBit(row, k, a.lastColumn, !painting);
      if (int32_t res = emitInt(cm, sink, y + r, x + k, x + end - 1)) return res;
      k = nextBit(row, end, a.lastColumn, painting);
    }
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

// Where the inclusive box lies against the rectangular clip; an empty box is outside.
Overlap overlapOf(const PM_ClipRect& clip, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x1 < x0 || y1 < y0) return OUTSIDE;
  if (x1 < clip.x0 || x0 > clip.x1 || y1 < clip.y0 || y0 > clip.y1) return OUTSIDE;
  if (x0 >= clip.x0 && x1 <= clip.x1 && y0 >= clip.y0 && y1 <= clip.y1) return INSIDE;
  return PARTLY;
}

// ---------------------------------------------------------------------------
// Span collection of an integer rectangle against the current clip.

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

PM_Node* newNode(PM_NodePool* pool, int64_t x0, int64_t x1) {
  PM_Node* n = PM_NodePool_Get(pool);
  if (n == nullptr) return nullptr;
  n->x0 = static_cast<int16_t>(x0);
  n->x1 = static_cast<int16_t>(x1);
  return n;
}

}  // namespace PM_ClipParts
