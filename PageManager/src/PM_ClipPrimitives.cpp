// Clipping of primitives against the current clip (mode 0) and their
// conversion into the building clip (modes 1 to 5).
#include "PageManager/src/PM_ClipManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "PageManager/src/PM_ClipParts.h"
#include "PageManager/src/PM_Error.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_Rounding.h"
#include "services/HB_Services.h"

using namespace PM_ClipParts;

namespace {

// Clipping bodies.

int32_t clipSpanSink(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  // Adapts PM_ClipManager_ClipSpan to the sink signature that the convert helpers take, so in mode
  // 0 every line they produce is clipped against the current clip.
  return PM_ClipManager_ClipSpan(cm, y, x0, x1);
}

// The floor and round-half rectangle entry points share this body. The family changes only how
// startOf and endOf turn the x ends into columns, and which whole-rectangle generator call is
// made.
int32_t drawRectangle(PM_ClipManager* cm, const PM_Rectangle* rec, Family family) {
  if (!validRectangle(rec)) {
    fail(cm, __LINE__);
    return 1;
  }
  // Reversed lines, or columns that round to nothing, are an empty rectangle: the result is 0, not
  // a failure.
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
        // Wholly inside the clip, the caller's rectangle goes to the generator unrounded, so the
        // generator applies the family's rounding itself.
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
  // Any clip kind other than a rectangle or a free shape paints nothing. A free clip sends each
  // line of the rounded rectangle through clipSpanSink.
  if (cm->currentKind != PM_CLIP_FREE) return 0;
  return convertRectangle(cm, rec->y0, rec->y1, left, right, clipSpanSink);
}

// A span is a single line y, so only its x ends are rounded for the family.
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
    // The box has zero height, so overlapOf decides only whether line y and the span's columns
    // meet the clip. Any overlap is then cut to the clip's columns.
    if (overlapOf(r, left, span->y, right, span->y) == OUTSIDE) return 0;
    PM_SpanInt cut = {static_cast<int16_t>(span->y),
                      static_cast<int16_t>(left > r.x0 ? left : r.x0),
                      static_cast<int16_t>(right < r.x1 ? right : r.x1)};
    int32_t res = PM_Generator_FillSpanInt(cm->generator, &cut);
    if (res != 0) fail(cm, __LINE__);
    return res;
  }
  // Every clip kind other than a rectangle leaves the rounded span to PM_ClipManager_ClipSpan.
  return PM_ClipManager_ClipSpan(cm, span->y, left, right);
}

// This mirrors drawRectangle with the roles swapped: the family rounds the y ends, and x is one
// column.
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
  // A free clip converts the one-column rectangle top..bottom into one span per line.
  return convertRectangle(cm, top, bottom, column->x, column->x, clipSpanSink);
}

// A floor trapezoid partly inside the rectangular clip: runs of lines whose
// spans lie within the clip's columns stay one trapezoid each.
int32_t drawFloorTrapezoidRuns(PM_ClipManager* cm, const PM_Trapezoid* t) {
  const PM_ClipRect& r = cm->currentRect;
  int64_t lines = trapezoidLines(t);
  // Only lines shared by the trapezoid and the clip are walked. Lines above or below the clip are
  // skipped outright.
  int64_t first = max64(t->y0, r.y0);
  int64_t last = min64(t->y1, r.y1);
  EdgeWalk w = edgeWalk(t, lines);
  PM_Trapezoid run = *t;
  // -1 marks that no run is open. flush emits the open run as one floor trapezoid ending at
  // runEnd, then closes it.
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
        // The run is a copy of the caller's trapezoid with the edge positions taken where the run
        // starts, so the generator walks the same edges from that line on.
        run.xLeft = w.left;
        run.xRight = w.right;
      }
      continue;
    }
    // A line that is not inside ends any open run at the line above, before this line is handled
    // on its own.
    if (int32_t res = flush(y - 1)) return res;
    // Lines whose edges are NaN, or whose right edge floors left of the left edge, paint nothing.
    if (isNan(w.left, w.right) || right < left) continue;
    if (int32_t res = PM_ClipManager_ClipSpan(cm, static_cast<int32_t>(y), left, right)) {
      return res;
    }
  }
  return flush(last);
}

// In a rectangular clip, a trapezoid goes to the generator whole when its column box is inside. It
// goes in floor runs when it is a partly inside floor trapezoid of PLAIN shape. Every other
// partial case, and a free clip, falls through to convertTrapezoid.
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
        // Round-half trapezoids, and floor shapes other than PLAIN, break out to the line-by-line
        // conversion below.
        if (family == FLOOR && floorShape(t, trapezoidLines(t)) == PLAIN) {
          return drawFloorTrapezoidRuns(cm, t);
        }
        break;
    }
  } else if (cm->currentKind != PM_CLIP_FREE) {
    return 0;
  }
  int32_t res = convertTrapezoid(cm, t, family, clipSpanSink);
  // A conversion failure is reported here with the rounding marker only for the HALF family.
  if (res != 0 && family == HALF) fail(cm, LINE_TRAPEZOID_ROUND);
  return res;
}

// Common frame of the bodies whose primitives reach the generator whole when
// their box lies inside a rectangular clip, and span by span otherwise.
template <typename Whole, typename Convert>
int32_t drawBoxed(PM_ClipManager* cm, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                  bool wholeAllowed, Whole whole, Convert convert) {
  // x0..y1 are int64, so callers can form origin + size - 1 without int32 overflow. An empty clip
  // ends the primitive with 0.
  if (cm->currentKind == PM_CLIP_EMPTY) return 0;
  if (cm->currentKind == PM_CLIP_RECTANGLE) {
    Overlap o = overlapOf(cm->currentRect, x0, y0, x1, y1);
    if (o == OUTSIDE) return 0;
    // When wholeAllowed is false, the primitive is converted span by span even when its box is
    // inside the clip. A free clip always converts.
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
  // Only one image or alpha mask may be open between its start and its end. A second start fails
  // and leaves the open one as it was.
  if (cm->imagePending) {
    fail(cm, __LINE__);
    return 1;
  }
  cm->imagePending = 1;
  // pendingAlpha records that the open object is an alpha mask, which has no line-by-line
  // fallback.
  cm->pendingAlpha = lineByLineAllowed ? 0 : 1;
  dropImageSpans(cm);
  // For example, x 10 and width 5 give x1 14, which is the last column. The sum is formed in
  // int64.
  int64_t x1 = static_cast<int64_t>(x) + width - 1;
  int64_t y1 = static_cast<int64_t>(y) + height - 1;
  // collectSpans stores the visible spans of the image rectangle for endImage.
  if (collectSpans(cm, x, y, x1, y1, &cm->imageSpans, &cm->imageSpanCount) != 0) {
    if (!lineByLineAllowed) {
      cm->imagePending = 0;
      fail(cm, __LINE__);
      return 1;
    }
    // Not enough memory for the array: the end clips the rectangle line by line.
    cm->imageSpanCount = -1;
    // In the fallback, imageSpanCount -1 tells endImage to clip line by line. The far corner goes
    // through limitInt to fit the int32 fields of imageRect.
    cm->imageRect = {limitInt(x1), limitInt(y1), x, y};
  }
  // When the generator refuses the start, the collected spans are dropped and the pending mark is
  // cleared, so a later start is accepted.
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
  // The pending mark is cleared before any generator call, so the object counts as closed even
  // when its end fails.
  cm->imagePending = 0;
  int32_t res = 0;
  // In the fallback, every visible span of the stored rectangle is handed over one at a time
  // between begin and end.
  if (cm->imageSpanCount == -1) {
    res = begin();
    const PM_ClipRect& r = cm->imageRect;
    if (res == 0) {
      forEachVisible(cm, r.x0, r.y0, r.x1, r.y1, [&](int64_t y, int64_t a, int64_t b) {
        PM_ImageSpan span = {static_cast<int16_t>(y), static_cast<int16_t>(a),
                             static_cast<int16_t>(b)};
        // After the first failing add, the remaining visible spans are walked but not passed on.
        if (res == 0) res = add(&span);
      });
    }
    // end is called even when begin or an add failed. A failing end also makes the result 1.
    if (end() != 0) res = 1;
  } else {
    // Otherwise, all the spans collected at the start go to the generator in one call with their
    // count.
    res = draw(cm->imageSpans, cm->imageSpanCount);
  }
  // The stored spans are released on every path, so each start is paired with one release at its
  // end.
  dropImageSpans(cm);
  if (res != 0) fail(cm, __LINE__);
  return res;
}

// ---------------------------------------------------------------------------
// Building conversions.

int32_t buildSpanSink(PM_ClipManager* cm, int32_t y, int32_t x0, int32_t x1) {
  // Building sends each converted line to the span callback installed for the current build,
  // instead of clipping it.
  return cm->spanCallback(cm, y, x0, x1);
}

// A build that has lost a primitive takes no more: its failure stands until
// EndClip reports it.
bool buildReady(const PM_ClipManager* cm) {
  // Both callbacks must be set, and no earlier primitive of this build may have failed.
  if (cm->spanCallback != nullptr && cm->rectangleCallback != nullptr && !cm->buildFailed) {
    return true;
  }
  fail(cm, __LINE__);
  return false;
}

int32_t built(PM_ClipManager* cm, int32_t res) {
  if (res != 0) {
    // Setting buildFailed makes buildReady refuse every later primitive of the same build.
    cm->buildFailed = 1;
    fail(cm, __LINE__);
  }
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
  // fit clamps a coordinate into -1..size. With pageWidth 100, a left end of -50 becomes -1 and a
  // right end of 500 becomes 100.
  auto fit = [](int64_t v, int64_t size) {
    return static_cast<int32_t>(v < -1 ? -1 : (v > size ? size : v));
  };
  return built(cm, cm->rectangleCallback(cm, fit(left, cm->pageWidth), fit(rec->y0, cm->pageHeight),
                                         fit(right, cm->pageWidth), fit(rec->y1, cm->pageHeight)));
}

}  // namespace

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
  // The box columns take the smaller and the larger of the two limited x ends, whatever their
  // order. The box lines come from the ordered copy's truncated y ends.
  PM_ThinLine l = orderedLine(line);
  double xa = PM_Rounding_Limit(l.x0), xb = PM_Rounding_Limit(l.x1);
  int64_t left = PM_Rounding_Floor(xa < xb ? xa : xb);
  int64_t right = PM_Rounding_Floor(xa < xb ? xb : xa);
  // The generator receives the ordered copy, not the caller's line.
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
  // A scaled mask found empty ends with 0 before its box is formed.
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
  // A zero width or height returns before the box, whose far corner would otherwise lie one before
  // the origin.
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
  // An empty run list paints nothing and returns 0.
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
  // Images allow the line-by-line fallback, so a shortage of memory for the span array does not
  // fail the start.
  return startImage(cm, image->x, image->y, image->destinationWidth, image->destinationHeight, true,
                    [&] { return PM_Generator_StartImage(cm->generator, image); });
}

int32_t PM_ClipManager_EndImage(PM_ClipManager* cm) {
  // The generator is captured once and shared by the four callbacks that endImage chooses between.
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
  // Alpha masks do not allow the line-by-line fallback, so a failure to collect their spans fails
  // the start.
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
  // Unlike drawTrapezoid, building has no whole-primitive shortcut: the trapezoid always reaches
  // the span callback line by line.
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
  // emitSpan rounds the span's ends for the family before it calls the span sink.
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
  // The floor column rounds both y ends with PM_Rounding_Floor. It is not clamped to the page as
  // buildRectangle clamps rectangles.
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
  // The round-half column takes its first line from PM_Rounding_HalfStart and its last line from
  // PM_Rounding_HalfEnd.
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
  // The line is ordered in the same way as in PM_ClipManager_DrawThinLine before conversion.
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
    // An image adds no span to the building clip: only its record's storage fields are cleared, a
    // null record is accepted, and the result is always 0.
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
