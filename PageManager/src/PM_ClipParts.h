// The clip manager's shared parts: the conversions of primitives into spans,
// the rectangle tests and the helpers of the clip state, used by the clipping
// bodies, the clip building and the save stack. Not for use outside the clip
// manager.
#pragma once

#include <cstdint>

#include "PageManager/src/PM_ClipManager.h"

namespace PM_ClipParts {

// Messages of every part name the clip manager.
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

enum Family { FLOOR, HALF };

typedef int32_t (*SpanSink)(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1);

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

enum TrapezoidShape { PLAIN, THIN_RISING, THIN_FALLING };

enum Overlap { OUTSIDE, PARTLY, INSIDE };

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

void fail(const PM_ClipManager* cm, int32_t line);

// An integer coordinate computed in 64 bits, limited like the doubles.
int32_t limitInt(int64_t v);

int32_t startOf(double v, Family family);

int32_t endOf(double v, Family family);

bool onPage(const PM_ClipManager* cm, int64_t y);

// The span from start to end of line y in the family's rounding; nothing for a
// line off the page, a NaN end or an empty span.
int32_t emitSpan(PM_ClipManager* cm, SpanSink sink, int64_t y, double start, double end,
                 Family family);

// The span between a and b, whichever is smaller, floored (thin lines).
int32_t emitOrdered(PM_ClipManager* cm, SpanSink sink, int64_t y, double a, double b);

int32_t emitInt(PM_ClipManager* cm, SpanSink sink, int64_t y, int64_t x0, int64_t x1);

bool isNan(double a, double b);

bool validRectangle(const PM_Rectangle* r);

bool validSpan(const PM_Span* s);

bool validColumn(const PM_Column* c);

bool validTrapezoid(const PM_Trapezoid* t);

bool validThinLine(const PM_ThinLine* l);

bool validMask(const PM_Mask* m);

// Only enlargement: destination at least the source in both directions.
bool validScaledMask(const PM_ScaledMask* m);

bool emptyScaledMask(const PM_ScaledMask* m);

bool emptyRunList(const PM_RunList* r);

// Format 1, sizes not negative, arrays present, and the run counts within the
// number of runs given.
bool validRunList(const PM_RunList* r);

EdgeWalk edgeWalk(const PM_Trapezoid* t, int64_t lines);

// Moves the walk forward to line index k (never backwards).
void walkTo(EdgeWalk& w, int64_t k);

// Floor trapezoids whose slopes share a sign are thin when consecutive lines do
// not touch; their lines are then widened towards each other.
TrapezoidShape floorShape(const PM_Trapezoid* t, int64_t lines);

int64_t trapezoidLines(const PM_Trapezoid* t);

// Spans of a trapezoid, lines limited to the page.
int32_t convertTrapezoid(PM_ClipManager* cm, const PM_Trapezoid* t, Family family, SpanSink sink);

// Leftmost and rightmost pixel over the lines, in the family's rounding.
void trapezoidColumns(const PM_Trapezoid* t, Family family, int32_t* left, int32_t* right);

int32_t convertRectangle(PM_ClipManager* cm, int32_t y0, int32_t y1, int32_t x0, int32_t x1,
                         SpanSink sink);

// End points ordered by y and limited, so that every value below is finite.
PM_ThinLine orderedLine(const PM_ThinLine* line);

int32_t convertThinLine(PM_ClipManager* cm, const PM_ThinLine* ordered, SpanSink sink);

int32_t convertMask(PM_ClipManager* cm, int64_t x, int64_t y, int64_t width, int64_t height,
                    uint8_t polarity, const uint8_t* data, SpanSink sink);

int32_t convertScaledMask(PM_ClipManager* cm, const PM_ScaledMask* m, SpanSink sink);

int32_t convertRunList(PM_ClipManager* cm, const PM_RunList* runs, SpanSink sink);

// True when every line lies within the declared size, so that the run list may
// go to the generator whole.
bool runsWithinSize(const PM_RunList* runs);

// Where the inclusive box lies against the rectangular clip; an empty box is outside.
Overlap overlapOf(const PM_ClipRect& clip, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// 1 when the array cannot be allocated.
int32_t collectSpans(PM_ClipManager* cm, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     PM_ImageSpan** spans, int32_t* count);

// Clip state.

// A span node from the pool (NULL when it is exhausted).
PM_Node* newNode(PM_NodePool* pool, int64_t x0, int64_t x1);

void clearLines(PM_Node** lines, int32_t count);

void emptySaveStack(PM_ClipManager* cm);

void dropImageSpans(PM_ClipManager* cm);

void releaseLine(PM_ClipManager* cm, int32_t y);

void offsetRectangle(PM_ClipManager* cm, int64_t dx, int64_t dy);

void offsetFreeFigure(PM_ClipManager* cm, int64_t dx, int64_t dy);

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

}  // namespace PM_ClipParts
