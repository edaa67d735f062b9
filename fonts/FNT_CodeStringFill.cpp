/*
 * Fills everything a code string draws besides its glyphs, in device space through the page
 * manager. Each area becomes a quadrilateral built along the font's total angle and filled by
 * FNT_Engine_FillQuad: one floor rectangle when the angle is a multiple of 90 degrees, per-line
 * spans otherwise; a decoration thinner than a pixel becomes one thin line instead. Fills in the
 * background colour run under a temporary attribute, and the text attribute (engine colour and
 * pattern) is started again afterwards. FNT_Engine_ClipToRectangle saves the current clip before
 * installing its own, and the caller restores it when *pushed is set.
 */
#include "fonts/FNT_CodeStringFill.h"

#include <algorithm>
#include <cmath>

#include "Imager/src/IMG_Convert.h"
#include "PageManager/src/PM_ClipManager.h"
#include "PageManager/src/PM_PageManager.h"
#include "fonts/FNT_CodeString.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_FontRegister.h"
#include "services/HB_Services.h"

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180;

// The device point start + x u(angle) + y v(angle), u along the text and v
// downward across it.
FNT_Point along(const double* start, double angle, double x, double y) {
  // With u = (cos, sin) and v = (-sin, cos), angle 0 moves y straight down the device page; at 90
  // degrees, x = 10 and y = 0 land 10 below start.
  double c = std::cos(angle * kDegrees), s = std::sin(angle * kDegrees);
  return {start[0] + x * c - y * s, start[1] + x * s + y * c};
}

FNT_Point mapped(const FNT_Engine* engine, double x, double y) {
  const double* m = engine->font.transform;
  // An affine map with the translation in m[4] and m[5]; m[2] multiplies y in the first row, so
  // the 2x2 part is stored column by column.
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The passing attribute in the background colour around fill, then the text
// attribute again.
template <typename Fill>
int32_t inBackground(FNT_Engine* engine, const uint8_t* colour, Fill fill) {
  PM_PageManager* pm = engine->pageManager;
  // The three bytes packed high first with a zero low byte: R 255, G 128, B 0 give 0xFF800000.
  uint32_t word = uint32_t{colour[0]} << 24 | uint32_t{colour[1]} << 16 | uint32_t{colour[2]} << 8;
  if (PM_PageManager_EndAttribute(pm) != 0) return 1;
  if (PM_PageManager_StartAttribute(pm, engine->objectClass, word, nullptr, FNT_TEXT_ROP) != 0)
    return 1;
  // The two restoring steps below still run when the fill fails; a failure in any of the three
  // makes the result 1.
  int32_t result = fill();
  if (PM_PageManager_EndAttribute(pm) != 0) result = 1;
  if (PM_PageManager_StartAttribute(pm, engine->objectClass, engine->colour, engine->pattern,
                                    FNT_TEXT_ROP) != 0)
    result = 1;
  return result;
}

int32_t band(FNT_Engine* engine, const double* start, double width, double y0, double y1) {
  double angle = engine->font.totalAngle;
  // The corners go around the band, along the text from 0 to width at y0 and back at y1; FillQuad
  // takes their extremes, so y0 above or below y1 fills the same area.
  const FNT_Point quad[4] = {along(start, angle, 0, y0), along(start, angle, width, y0),
                             along(start, angle, width, y1), along(start, angle, 0, y1)};
  return FNT_Engine_FillQuad(engine, quad, FNT_Engine_GeneralAngle(angle));
}

int32_t thinLine(FNT_Engine* engine, const double* start, double width, double y) {
  double angle = engine->font.totalAngle;
  FNT_Point a = along(start, angle, 0, y), b = along(start, angle, width, y);
  // The endpoints are ordered so the thin line is handed over top first.
  if (b.y < a.y) std::swap(a, b);
  const PM_ThinLine line{a.x, a.y, b.x, b.y};
  return PM_PageManager_DrawThinLine(engine->pageManager, &line) != 0 ? 1 : 0;
}

// Underline and strike-out: a thin line at y when the thickness tmHeight / 20 is
// at most 1, else the band from y0 to y0 + thickness.
int32_t decoration(FNT_Engine* engine, const double* start, const FNT_StringMetrics& m,
                   double lineY, double bandY) {
  // Example: tmHeight 20 gives t = 1 and a thin line; tmHeight 30 gives t = 1.5 and a band 1.5
  // thick.
  double t = m.height / 20.0;
  double width = static_cast<double>(m.width);
  if (t <= 1) return thinLine(engine, start, width, lineY);
  return band(engine, start, width, bandY, bandY + t);
}

int32_t roundLine(double y) { return IMG_Convert_RoundHalf<int32_t>(y); }

}  // namespace

int32_t FNT_Engine_GeneralAngle(double degrees) {
  // fmod keeps the sign of degrees, so negative angles are first brought into 0..90: -30 becomes
  // 60 (general), and -90 gives -0 (not general).
  double r = std::fmod(degrees, 90.0);
  if (r < 0) r += 90;
  return r <= 1e-7 || 90 - r <= 1e-7 ? 0 : 1;
}

int32_t FNT_Engine_FillQuad(FNT_Engine* engine, const FNT_Point* p, int32_t general) {
  int32_t first = INT32_MAX, last = INT32_MIN;
  for (int i = 0; i < 4; ++i) {
    // A corner that is infinite or not a number fails the fill before anything is drawn.
    if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return 1;
    first = std::min(first, roundLine(p[i].y));
    last = std::max(last, roundLine(p[i].y));
  }
  // Example: y from 3.2 to 3.4 rounds to 3 at both ends, so the shape covers no row centre and the
  // call succeeds with nothing drawn.
  if (last <= first) return 0;
  // The rounded bottom is the first row left uncovered: y from 2.6 to 5.2 gives rows 3 and 4,
  // whose centres 3.5 and 4.5 lie inside.
  last -= 1;
  PM_PageManager* pm = engine->pageManager;
  if (general == 0) {
    // At a multiple of 90 degrees the corners form an axis-aligned box, so its truncated x
    // extremes bound every row.
    double x0 = HUGE_VAL, x1 = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
      x0 = std::min(x0, std::trunc(p[i].x));
      x1 = std::max(x1, std::trunc(p[i].x));
    }
    const PM_Rectangle r{first, last, x0, x1};
    return PM_PageManager_DrawRectangleFloor(pm, &r) != 0 ? 1 : 0;
  }
  struct Edge {
    int32_t first, last;
    double x, slope;
  };
  Edge edges[4];
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    FNT_Point a = p[i], b = p[(i + 1) % 4];
    if (b.y < a.y) std::swap(a, b);
    // Rows first..last; an edge that crosses no line centre (both ends may
    // saturate at the same far row) has none.
    const int32_t top = roundLine(a.y), bottom = roundLine(b.y);
    if (bottom <= top || b.y == a.y) continue;
    // Each edge covers its rows half-open, from top to bottom - 1, so where one edge ends and the
    // next continues downward, the row at the vertex is counted once.
    Edge e{top, bottom - 1, 0, 0};
    e.slope = (b.x - a.x) / (b.y - a.y);
    // x at the centre y = first + 0.5 of the edge's first row; each further row adds one slope.
    e.x = a.x + (e.first + 0.5 - a.y) * e.slope;
    edges[count++] = e;
  }
  // Rows beyond the page are dropped by the page manager: walk only the page's.
  const PM_ClipManager* cm = pm != nullptr ? pm->clipManager : nullptr;
  if (cm != nullptr && cm->pageHeight > 0) {
    // Row -1 and row pageHeight, one beyond each side of the page, are still walked.
    first = std::max(first, -1);
    last = std::min(last, cm->pageHeight);
  }
  for (int64_t line = first; line <= last; ++line) {
    const Edge* active[4];
    double xs[4];
    int n = 0;
    for (int k = 0; k < count; ++k) {
      const Edge& e = edges[k];
      if (line < e.first || line > e.last) continue;
      xs[n] = e.x + static_cast<double>(line - e.first) * e.slope;
      active[n++] = &e;
    }
    // The first two by x, ties by slope.
    for (int a = 1; a < n; ++a)
      for (int b = a; b > 0; --b) {
        bool before = xs[b] < xs[b - 1] ||
                      (xs[b] == xs[b - 1] && active[b]->slope < active[b - 1]->slope);
        if (!before) break;
        std::swap(xs[b], xs[b - 1]);
        std::swap(active[b], active[b - 1]);
      }
    // A row crossed by fewer than two edges draws nothing.
    if (n < 2) continue;
    const PM_Span span{static_cast<int32_t>(line), xs[0], xs[1]};
    if (PM_PageManager_DrawSpanFloor(pm, &span) != 0) return 1;
  }
  return 0;
}

int32_t FNT_Engine_ClipToRectangle(FNT_Engine* engine, const double* r, int32_t* pushed) {
  *pushed = 0;
  // The user rectangle's corners, mapped to device space by the font transform, in order around
  // it.
  const FNT_Point corners[4] = {mapped(engine, r[0], r[1]), mapped(engine, r[0], r[3]),
                                mapped(engine, r[2], r[3]), mapped(engine, r[2], r[1])};
  int32_t x0 = 1048576000, y0 = 1048576000, x1 = 0, y1 = 0;
  for (const FNT_Point& c : corners) {
    int32_t x = IMG_Convert_Trunc<int32_t>(c.x), y = IMG_Convert_Trunc<int32_t>(c.y);
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  PM_PageManager* pm = engine->pageManager;
  // The integer box lists y before x; when result is 1, the values it holds after the call are
  // drawn as the clipped rectangle.
  PM_RectangleInt box{y0, y1, x0, x1};
  int32_t result = 0, count = 0;
  PM_ImageSpan* spans = nullptr;
  if (PM_PageManager_ClipRectangle(pm, &box, &result, &spans, &count) != 0) return 1;
  // Every outcome installs a clip: the spans of a complex intersection, the
  // clipped rectangle, or nothing at all when they are disjoint.
  int32_t failed = 0;
  // *pushed is set only once SaveClip has succeeded, so the caller restores exactly the clip
  // pushed here, even when a later step fails.
  if (PM_PageManager_EndAttribute(pm) != 0 || PM_PageManager_SaveClip(pm) != 0) {
    failed = 1;
  } else {
    *pushed = 1;
    if (PM_PageManager_StartClip(pm, 0) != 0) {
      failed = 1;
    } else {
      if (result == 2) {
        for (int32_t i = 0; i < count && failed == 0; ++i) {
          const PM_Span span{spans[i].y, double(spans[i].x0), double(spans[i].x1)};
          if (PM_PageManager_DrawSpanFloor(pm, &span) != 0) failed = 1;
        }
      } else if (result == 1) {
        const PM_Rectangle rect{box.y0, box.y1, double(box.x0), double(box.x1)};
        if (PM_PageManager_DrawRectangleFloor(pm, &rect) != 0) failed = 1;
      }
      if (PM_PageManager_EndClip(pm) != 0) failed = 1;
    }
  }
  // The span array is freed on every path past the clip call, whatever the result was.
  HB_Services_Free(engine->services, spans);
  // The text attribute is started again on every path that reaches here, so the glyphs are drawn
  // under it even after a clip failure.
  if (PM_PageManager_StartAttribute(pm, engine->objectClass, engine->colour, engine->pattern,
                                    FNT_TEXT_ROP) != 0)
    failed = 1;
  return failed;
}

int32_t FNT_Engine_FillRectangle(FNT_Engine* engine, const double* r, const uint8_t* colour) {
  const FNT_Point corners[4] = {mapped(engine, r[0], r[1]), mapped(engine, r[0], r[3]),
                                mapped(engine, r[2], r[3]), mapped(engine, r[2], r[1])};
  // Whether the mapped rectangle is axis-aligned is judged from the font's total angle, not from
  // the transform's own terms.
  int32_t general = FNT_Engine_GeneralAngle(engine->font.totalAngle);
  return inBackground(engine, colour,
                      [&] { return FNT_Engine_FillQuad(engine, corners, general); });
}

int32_t FNT_Engine_DrawBackgroundBox(FNT_Engine* engine, const double* start,
                                     const FNT_StringMetrics& m, const uint8_t* colour) {
  return inBackground(engine, colour, [&] {
    // Across the text from descent to -ascent, the full cell height, along the whole string width.
    return band(engine, start, static_cast<double>(m.width), m.descent, -m.ascent);
  });
}

int32_t FNT_Engine_DrawUnderline(FNT_Engine* engine, const double* start,
                                 const FNT_StringMetrics& m) {
  double t = m.height / 20.0;
  // Example: tmHeight 40, descent 8 gives t = 2 and a band from 3 to 5 across; tmHeight 20,
  // descent 4 gives a thin line at 3.
  return decoration(engine, start, m, m.descent - 1, m.descent / 2.0 - t / 2);
}

int32_t FNT_Engine_DrawStrikeOut(FNT_Engine* engine, const double* start,
                                 const FNT_StringMetrics& m) {
  // Example: ascent 30, descent 10 give y = -5, 5 toward the ascent side of start; a thick stroke
  // runs from there to -5 + t.
  double y = m.descent - m.ascent / 2.0;
  return decoration(engine, start, m, y, y);
}

int32_t FNT_Engine_RecordString(FNT_Engine* engine, const double* start, int32_t codeType,
                                const uint8_t* code, int32_t codeSize, int32_t characters,
                                const int32_t* advances, const FNT_StringMetrics& m) {
  // With charSet 2 every character is recorded under code type 4, while cutting still follows
  // codeType.
  int32_t recordedType = engine->font.record.charSet == 2 ? 4 : codeType;
  double angle = engine->font.totalAngle;
  int64_t s = 0;
  int32_t offset = 0;
  FNT_CodeCharacter c;
  for (int32_t i = 0; i < characters; ++i) {
    // Cutting runs without stopAtZero, so a 0 lead byte is recorded as a character; running out of
    // bytes before characters ends the loop with success.
    if (!FNT_CodeString_Cut(codeType, code, codeSize, &offset, false, &c)) break;
    // s sums the advances in 64 bits; advances 10 and 12 give cells from 0 to 10 and from 10 to 22
    // along the text.
    double x0 = static_cast<double>(s), x1 = static_cast<double>(s + advances[i]);
    const FNT_Point cell[4] = {along(start, angle, x0, -m.ascent), along(start, angle, x1, -m.ascent),
                               along(start, angle, x1, m.descent), along(start, angle, x0, m.descent)};
    int32_t corners[4][2];
    for (int k = 0; k < 4; ++k) {
      corners[k][0] = IMG_Convert_Trunc<int32_t>(cell[k].x);
      corners[k][1] = IMG_Convert_Trunc<int32_t>(cell[k].y);
    }
    // A register failure ends the walk with 1; entries already added stay.
    if (FNT_FontRegister_Add(engine->fontRegister, recordedType, c.code, corners) != 0) return 1;
    s += advances[i];
  }
  return 0;
}
