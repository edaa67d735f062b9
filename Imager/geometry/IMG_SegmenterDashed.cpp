#include "Imager/geometry/IMG_SegmenterDashed.h"

#include <algorithm>
#include <cmath>

#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_PageManagerInterface.h"

namespace {

// The rows the pieces of overlapping dashes of one line may be drawn over,
// counted as the walk goes, past which the rest of its whole pairs of cycles
// are drawn as one dash each.
constexpr double kRowsShownAsOne = 33554432.0;  // 2^25

// The length x of element i along from -> to, in device units.
double elementLength(IMG_Segmenter* s, int32_t i, IMG_FloatPoint from, IMG_FloatPoint to) {
  float v = s->dashes[i];
  if (s->convert != 0) {
    s->stroker->lengthToDevice(s->stroker, from, to, &v);
    return v;
  }
  const IMG_GraphicsContext* gc = s->graphicsContext;
  double x = v;
  if (gc->lineCap != 0) x += (i % 2 == 0) ? -1.0 : 1.0;
  return float(x * gc->lineWidth);
}

// How far a whole element moves the walk: a gap of a positive value at least
// 2, a dash shorter than 1 of a positive value exactly 1.
double advance(const IMG_Segmenter* s, int32_t i, double x, int32_t parity) {
  if (parity != 0) return (s->dashes[i] > 0 && x < 2) ? 2 : x;
  if (x < 1) return s->dashes[i] > 0 ? 1 : x;
  return x;
}

// The applied dash offset: the pattern is walked by the offset (in device
// units along this segment) from the current element.
void applyOffset(IMG_Segmenter* s, IMG_FloatPoint from, IMG_FloatPoint to) {
  const int32_t n = s->dashCount;
  float offset = s->dashOffset;
  s->stroker->lengthToDevice(s->stroker, from, to, &offset);
  double d = offset;
  auto value = [&](int32_t i) {
    if (s->convert == 0) return double(s->dashes[i]);
    float v = s->dashes[i];
    s->stroker->lengthToDevice(s->stroker, from, to, &v);
    return double(v);
  };
  // Whole cycles first (each toggles the parity n times).
  double cycle = 0;
  for (int32_t i = 0; i < n; ++i) cycle += value(i);
  if (!(cycle > 0) || !std::isfinite(cycle) || !std::isfinite(d)) return;
  if (s->index == 0 && s->used == 0 && d >= cycle) {
    const double cycles = std::floor(d / cycle);
    d -= cycles * cycle;
    if (n % 2 != 0) s->parity ^= int32_t(std::fmod(cycles, 2.0));
  }
  // At most two cycles element by element; values are never negative, so the
  // offset ends inside one of them.
  for (int32_t steps = 0; steps < 2 * n + 2; ++steps) {
    const double v = value(s->index);
    if (v > d) {
      s->used = float(d);
      s->fraction = float(d / v);
      return;
    }
    s->parity ^= 1;
    s->used = 0;
    s->fraction = 0;
    s->index = (s->index + 1) % n;
    if (v == d) return;
    d -= v;
  }
}

// Whole pairs of cycles of overlapping dashes from a cycle's start at t (the
// pattern at element 0): one dash from the first dash's start to the last
// one's end, with the caps each dash has. 0 or the stroker's result.
template <typename At, typename Length>
int32_t overlappingDashes(IMG_Segmenter* s, double pairs, double cycles, double t, const At& at,
                          const Length& lengthOf) {
  const int32_t n = s->dashCount;
  double first = -1, last = 0, offset = 0;
  for (int32_t k = 0; k < 2; ++k)
    for (int32_t i = 0; i < n; ++i) {
      const int32_t parity = (s->parity + k * n + i) & 1;
      const double a = advance(s, i, lengthOf(i), parity);
      if (parity == 0) {
        if (first < 0) first = offset;
        last = offset + a;
      }
      offset += a;
    }
  if (first < 0) return 0;
  const IMG_FloatPoint start = at(t + first), end = at(t + (pairs - 1) * cycles + last);
  IMG_Stroker* stroker = s->stroker;
  int32_t result = stroker->cap(stroker, at(t + first + 2), start);
  if (result == 0) result = stroker->segment(stroker, start, end);
  if (result == 0) result = stroker->cap(stroker, start, end);
  return result;
}

}  // namespace

int32_t IMG_DashedSegmenter_Join(IMG_Segmenter* s, IMG_FloatPoint previous, IMG_FloatPoint vertex,
                                 IMG_FloatPoint next) {
  if (s->parity != 0) return 0;
  return s->stroker->join(s->stroker, previous, vertex, next);
}

int32_t IMG_DashedSegmenter_Cap(IMG_Segmenter* s, IMG_FloatPoint from, IMG_FloatPoint end) {
  if (s->parity != 0) return 0;
  return s->stroker->cap(s->stroker, from, end);
}

int32_t IMG_DashedSegmenter_StartSubpath(IMG_Segmenter* s) {
  s->index = 0;
  s->used = 0;
  s->fraction = 0;
  s->parity = 0;
  s->offsetApplied = 0;
  return 0;
}

int32_t IMG_DashedSegmenter_Segment(IMG_Segmenter* s, IMG_FloatPoint from, IMG_FloatPoint to) {
  const int32_t n = s->dashCount;
  if (n <= 0 || s->dashes == nullptr) return 0;
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += s->dashes[i];
  if (sum == 0) return 0;
  const double ux0 = double(to.x) - from.x, uy0 = double(to.y) - from.y;
  const double length = std::sqrt(ux0 * ux0 + uy0 * uy0);
  if (!std::isfinite(sum)) return -1;
  if (!std::isfinite(length)) return 0;  // as the stroker: nothing drawn
  if (length <= 0.0001) return 0;
  // The width the stroker draws this segment's pieces with: its pen's in
  // device space, else the line width across the segment through the ctm.
  // Pieces of infinite width are not drawn, and no page window could bound
  // the walk of their dashes: there is nothing to walk. (A width that is not
  // a number is left to the walk, which cannot move on with it.)
  float width = s->graphicsContext->lineWidth;
  IMG_Stroker_DirectionWidth(s->stroker, from, to, &width);
  if (std::isinf(s->stroker->join == IMG_Stroker_JoinConformal ? s->stroker->penWidth : width))
    return 0;
  const double ux = ux0 / length, uy = uy0 / length;
  // The elements' lengths along this segment, worked out once for a pattern
  // of up to kKeptLengths elements (each is the same at every use).
  constexpr int32_t kKeptLengths = 32;
  double kept[kKeptLengths];
  if (n <= kKeptLengths)
    for (int32_t i = 0; i < n; ++i) kept[i] = elementLength(s, i, from, to);
  auto lengthOf = [&](int32_t i) {
    return n <= kKeptLengths ? kept[i] : elementLength(s, i, from, to);
  };
  if (s->offsetApplied == 0) {
    if (s->dashOffset > 0) applyOffset(s, from, to);
    s->offsetApplied = 1;
  }
  if (s->index >= n) s->index = 0;

  // The two cycles the walk moves on by from element 0 (after which the
  // parity is back), for either parity of element 0.
  double pair[2] = {0, 0};
  double longestGap = 0;
  for (int32_t parity = 0; parity < 2; ++parity) {
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t parity0 = (parity + k * n) & 1;
      for (int32_t i = 0; i < n; ++i) {
        const double a = advance(s, i, lengthOf(i), (parity0 + i) & 1);
        if (!(a >= 0) || !std::isfinite(a)) return -1;
        pair[parity] += a;
        if (((parity0 + i) & 1) != 0) longestGap = std::max(longestGap, a);
      }
    }
    if (!(pair[parity] > 0)) return -1;
  }
  // The part of the segment near enough to the page to show: [visibleFrom,
  // visibleTo], the page grown on each axis by twice the stroker's reach
  // across that axis (a pen may be huge along one axis and thin along the other).
  double visibleFrom = 0, visibleTo = length;
  IMG_StrokerReach reach{};
  IMG_Stroker_Reach(s->stroker, from, to, &reach);
  const IMG_PageManagerInterface* pmi = s->pageManagerInterface;
  // The pieces lie along the line from `from` to 2 past `to`: a gap lengthened
  // to 2 may move the walk past the segment's end, and the next dash's start
  // cap is drawn there.
  const IMG_FloatPoint past{float(from.x + (length + 2) * ux), float(from.y + (length + 2) * uy)};
  bool passedOver = IMG_Stroker_PaintsNothing(s->stroker, from, past);
  // Where only the bodies may be drawn as thin lines, the caps are still passed over.
  const bool capsPassedOver = passedOver || IMG_Stroker_CapsPaintNothing(s->stroker, from, past);
  if (passedOver) {
    // Every piece lies between two pixel centres: none shows.
    visibleFrom = length + 1;
    visibleTo = -1;
  } else if (pmi->pageWidth != 0 && pmi->pageHeight != 0) {
    auto margin = [](double r) { return std::isnan(r) ? HUGE_VAL : 2 * r + 4; };
    const double lo[2] = {-margin(reach.x), -margin(reach.y)};
    const double hi[2] = {pmi->pageWidth + margin(reach.x), pmi->pageHeight + margin(reach.y)};
    const double p0[2] = {from.x, from.y}, u[2] = {ux, uy};
    for (int32_t axis = 0; axis < 2; ++axis) {
      if (u[axis] == 0) {
        if (p0[axis] < lo[axis] || p0[axis] > hi[axis]) visibleFrom = length + 1, visibleTo = -1;
        continue;
      }
      double t0 = (lo[axis] - p0[axis]) / u[axis], t1 = (hi[axis] - p0[axis]) / u[axis];
      if (t0 > t1) std::swap(t0, t1);
      visibleFrom = std::max(visibleFrom, t0);
      visibleTo = std::min(visibleTo, t1);
    }
    // Along the line a dash's pieces reach no farther beyond its ends than
    // the reach along it: only dashes whose stretch, so grown, meets the
    // page's shadow on the line can show (a pen far wider than the page
    // crossing it shows the few dashes beside the page, not the length of
    // line within its width of the page).
    if (std::isfinite(reach.along)) {
      double shadowFrom = HUGE_VAL, shadowTo = -HUGE_VAL;
      for (const double cx : {-4.0, double(pmi->pageWidth) + 4})
        for (const double cy : {-4.0, double(pmi->pageHeight) + 4}) {
          const double t = (cx - p0[0]) * ux + (cy - p0[1]) * uy;
          shadowFrom = std::min(shadowFrom, t);
          shadowTo = std::max(shadowTo, t);
        }
      visibleFrom = std::max(visibleFrom, shadowFrom - reach.along - 4);
      visibleTo = std::min(visibleTo, shadowTo + reach.along + 4);
    }
  }

  // A pen so large that the visible part holds more than 2^20 cycles (of the
  // line so far: a path of many segments each showing fewer), a line whose
  // pieces so far may be drawn over more than kRowsShownAsOne rows in all (a
  // pen nearly as tall as the page over gaps of a few pixels; a page at 600
  // dpi has some 6 600 rows, so an ordinary line of dashes stays thousands of
  // page-tall pieces below it), or a pen reaching more than 2^20 pixels
  // across both axes (each of its pieces covers the page many times over)
  // with more than a few cycles showing, and
  // whose pieces reach beyond each dash's ends over the longest gap into the
  // next dash: the dashes overlap, and whole pairs of cycles there are drawn
  // as one dash from the first dash's start to the last one's end.
  // (A pen reaching across both axes more than 16 times the page's larger
  // side counts as vast too: each of its caps is a flattened outline of that
  // size, and no document draws such a pen for its dashes. So does a pattern
  // whose two cycles are shorter than the float spacing of the segment's
  // points: its dashes' points cannot be told apart, and each piece would be
  // drawn again where the last one was.)
  const double shownPairs = (visibleTo - visibleFrom) / std::min(pair[0], pair[1]);
  const double shownBefore = s->pairsShown;
  if (shownPairs > 0) s->pairsShown += shownPairs;
  // What the pieces cost is the rows they are drawn over: a pen as tall as the
  // page paints each of its rows again for every piece. A pair of cycles has
  // as many dashes as the pattern has elements, each a body and two caps.
  const double rowsPerPiece = std::min<double>(pmi->pageHeight, 2 * reach.y + 2);
  const double shownRows = shownPairs * 3 * n * rowsPerPiece;
  const double rowsBefore = s->rowsShown;
  if (shownRows > 0) s->rowsShown += shownRows;
  const double pageSide = std::max<double>(pmi->pageWidth, pmi->pageHeight);
  const double farthest = std::max({std::fabs(double(from.x)), std::fabs(double(from.y)),
                                    std::fabs(double(to.x)), std::fabs(double(to.y))});
  const bool unresolved = std::min(pair[0], pair[1]) < farthest / 8388608.0;
  const bool vastPen = std::min(reach.x, reach.y) > 1048576.0 ||
                       (pageSide > 0 && std::min(reach.x, reach.y) > 16 * pageSide);
  // Round caps facing each other over a gap g leave between them, beside the
  // line, a notch g^2 / (8 rho) deep below the edge of the dash drawn whole,
  // rho being the caps' radius of curvature where they touch that edge: below
  // a sixteenth of a pixel the dashes drawn one by one and drawn as one differ
  // by less than a pixel shows. For caps reaching more than 16 times the
  // page's larger side (each a flattened outline of that size; a needle-thin
  // ellipse along its line too) more than a few cycles are drawn as one.
  bool seamless = false;
  if (s->graphicsContext->lineCap == IMG_CAP_ROUND && pageSide > 0 &&
      std::max(reach.x, reach.y) > 16 * pageSide) {
    double rho = 0;
    if (s->stroker->join == IMG_Stroker_JoinConformal) {
      rho = double(s->stroker->penWidth) / 2;
    } else {
      const IMG_Matrix& m = s->graphicsContext->ctm;
      const double nx = -uy, ny = ux;
      const double tx = m.a * nx + m.b * ny, ty = m.c * nx + m.d * ny;
      const double det = double(m.a) * m.d - double(m.b) * m.c;
      const double side = std::sqrt(tx * tx + ty * ty);
      rho = std::fabs(double(s->graphicsContext->lineWidth)) / 2 * det * det / (side * side * side);
    }
    seamless = std::isfinite(rho) && longestGap * longestGap < rho / 2;
  }
  const bool overlapping = (shownPairs > 524288.0 || shownBefore + shownPairs > 524288.0 ||
                            rowsBefore + shownRows > kRowsShownAsOne ||
                            ((vastPen || unresolved) && shownPairs > 8) ||
                            (seamless && shownPairs > 64)) &&
                           2 * reach.along > longestGap + 2;

  // Dashes far finer than the ctm's scale along the line: each piece's user
  // direction is too short to be normalised, and the pieces drawn one by one
  // may all lie between two pixel centres where the dashes drawn as one (whose
  // direction is whole) would not: those are still drawn as one.
  double longest = 0;
  if (!passedOver && !overlapping) {
    // No piece is longer than the longest element: a dash's body runs over
    // what is left of one, its caps reach 1 or 2 back along the line.
    for (int32_t i = 0; i < n; ++i)
      longest = std::max(longest, std::fabs(lengthOf(i)));
    if (IMG_Stroker_ShortPiecesPaintNothing(s->stroker, from, past, longest)) {
      passedOver = true;
      visibleFrom = length + 1;
      visibleTo = -1;
    }
  }
  // A line all but parallel to a device axis, far enough out that the float
  // spacing of its other coordinate holds several pieces: along each stretch
  // in which that coordinate rounds to the same float, the pieces' user
  // directions may be too short to be normalised although the line's is not.
  // Each stretch is judged by the same rule, and the pieces lying within one
  // that paints nothing (whole cycles of them at once) are passed over; those
  // across its ends are handed on.
  auto at = [&](double t) {
    return IMG_FloatPoint{float(from.x + t * ux), float(from.y + t * uy)};
  };
  const double start[2] = {from.x, from.y}, step[2] = {ux, uy};
  const int32_t fixed = std::fabs(uy) <= std::fabs(ux) ? 1 : 0;
  bool stretches = false;
  if (!passedOver && !overlapping && step[fixed] != 0) {
    const float farCoordinate =
        float(std::max(std::fabs(start[fixed]), std::fabs(start[fixed] + length * step[fixed])));
    const double spacing = double(std::nextafter(farCoordinate, HUGE_VALF)) - farCoordinate;
    stretches = spacing / std::fabs(step[fixed]) > 4 * std::max(longest, 2.0);
  }
  // The last stretch judged, [judgedFrom, judgedTo] along the line, and
  // whether its pieces paint nothing.
  double judgedFrom = HUGE_VAL, judgedTo = -HUGE_VAL;
  bool judgedQuiet = false;
  auto coordinate = [&](double t) { return fixed == 0 ? at(t).x : at(t).y; };
  // Whether every point of the line from t0 to t1 lies in a stretch whose
  // pieces paint nothing (judging the stretch holding t0 when need be).
  auto quiet = [&](double t0, double t1) {
    if (!stretches) return false;
    if (!(t0 >= judgedFrom && t0 <= judgedTo)) {
      // The stretch ends about half-way to the neighbouring floats: taken
      // just within that (the rounding of the estimate), else half a pixel
      // within, where the line's points are checked to round to the same
      // float. Points of the line between two such points round to it too.
      const float held = coordinate(t0);
      const double up = std::nextafter(held, HUGE_VALF), down = std::nextafter(held, -HUGE_VALF);
      double ends[2] = {((held + down) / 2 - start[fixed]) / step[fixed],
                        ((held + up) / 2 - start[fixed]) / step[fixed]};
      if (ends[0] > ends[1]) std::swap(ends[0], ends[1]);
      const double close = 0x1p-40 * (std::fabs(ends[0]) + std::fabs(ends[1])) + 0x1p-20;
      for (const double in : {close, 0.5}) {
        judgedFrom = std::max(ends[0] + in, -3.0);
        judgedTo = std::min(ends[1] - in, length + 3);
        if (coordinate(judgedFrom) == held && coordinate(judgedTo) == held) break;
      }
      judgedQuiet = false;
      if (judgedFrom <= t0 && t0 <= judgedTo && coordinate(judgedFrom) == held &&
          coordinate(judgedTo) == held) {
        judgedQuiet =
            IMG_Stroker_ShortPiecesPaintNothing(s->stroker, at(judgedFrom), at(judgedTo), longest);
      } else {
        judgedFrom = judgedTo = t0;
      }
    }
    return judgedQuiet && t0 >= judgedFrom && t1 <= judgedTo;
  };

  const double L = length;
  double consumed = 0;
  IMG_Stroker* stroker = s->stroker;
  int32_t result = 0;
  // Butt caps, a pen wider than a thin line and every element shorter than a
  // pixel: each dash is drawn as its caps alone, which draw nothing, so whole
  // pairs of cycles move the walk arithmetically (the last ones are walked, and
  // the segment's last piece drawn). A segment this short never walks as far
  // as a step stops moving it.
  const int32_t capStyle = s->graphicsContext->lineCap;
  bool bareDashes = capStyle != IMG_CAP_ROUND && capStyle != IMG_CAP_SQUARE &&
                    !(stroker->penWidth <= 2.0f) && L < 0x1p52;
  for (int32_t i = 0; i < n && bareDashes; ++i) bareDashes = lengthOf(i) < 1;
  for (;;) {
    if (s->index == 0 && s->used == 0 && s->fraction == 0) {
      // Whole pairs of cycles that show nothing move the walk arithmetically.
      const double cycles = pair[s->parity & 1];
      double skip = 0;
      if (consumed + cycles < visibleFrom) skip = std::floor((visibleFrom - consumed) / cycles);
      else if (consumed > visibleTo) skip = std::floor((L - consumed) / cycles);
      skip = std::min(skip, std::floor((L - consumed) / cycles) - 1);
      if (skip > 0) consumed += skip * cycles;
      const double pairs = std::floor((std::min(visibleTo, L) - consumed) / cycles) - 1;
      if (overlapping && pairs >= 1 && consumed + pairs * cycles > consumed) {
        if ((result = overlappingDashes(s, pairs, cycles, consumed, at, lengthOf)) != 0)
          return result;
        consumed += pairs * cycles;
        continue;
      }
      if (stretches && quiet(consumed - 2, consumed - 2)) {
        // The pieces of whole cycles from here lie at points from 1 back (a
        // short dash's cap) to 2 past their end (a start cap's other point),
        // a pixel more on each side for the rounding of the walk's sums.
        const double whole = std::min(std::floor((judgedTo - 3 - consumed) / cycles),
                                      std::floor((L - consumed) / cycles) - 1);
        if (whole >= 1 && consumed + whole * cycles > consumed) {
          consumed += whole * cycles;
          continue;
        }
      }
      if (bareDashes) {
        const double whole = std::floor((L - consumed) / cycles) - 1;
        if (whole >= 1) {
          consumed += whole * cycles;
          continue;
        }
      }
    }
    const int32_t i = s->index;
    const double x = lengthOf(i);
    double left = (1 - double(s->fraction)) * x;
    const bool shows = visibleFrom <= visibleTo &&
                       consumed + std::max(left, 2.0) + 2 >= visibleFrom &&
                       consumed - 2 <= visibleTo;
    const IMG_FloatPoint p = at(consumed);
    const bool dash = s->parity == 0;
    if (dash && s->used <= 0 && shows && !capsPassedOver && !quiet(consumed, consumed + 2)) {
      if ((result = stroker->cap(stroker, at(consumed + 2), p)) != 0) return result;
    }
    if (consumed + left < L) {
      if (!dash) {
        if (s->dashes[i] > 0 && left < 2) left = 2;
      } else if (left < 1) {
        if (shows && !quiet(consumed - 1, consumed)) {
          if (!capsPassedOver && (result = stroker->cap(stroker, at(consumed - 1), p)) != 0)
            return result;
          if (stroker->penWidth <= 2.0f) {
            const IMG_FloatPoint back = stroker->penWidth < 1.5f ? p : at(consumed - 1);
            if ((result = stroker->segment(stroker, back, p)) != 0) return result;
          }
        }
        if (s->dashes[i] > 0) left = 1;
      } else if (shows && !quiet(consumed, consumed + left)) {
        const IMG_FloatPoint e = at(consumed + left);
        if ((result = stroker->segment(stroker, p, e)) != 0) return result;
        if (!capsPassedOver && (result = stroker->cap(stroker, p, e)) != 0) return result;
      }
      s->index = i + 1;
      s->used = 0;
      s->fraction = 0;
      s->parity ^= 1;
      // Past 2^53 device units a step may no longer move the walk: it ends.
      if (left > 0 && consumed + left == consumed) return 0;
      consumed += left;
    } else {
      const double h = L - consumed;
      // (A last piece shorter than 1 may turn far enough to be drawn as a
      // thin line: it is handed on even where every other piece was passed over.)
      if (dash && h > 0 && (shows || (passedOver && h < 1))) {
        if ((result = stroker->segment(stroker, p, to)) != 0) return result;
      }
      if (h <= 0) {
        s->parity ^= 1;
        s->used = 0;
        s->fraction = 0;
        s->index = (i + 1) % n;
      } else {
        s->used = float(s->used + h);
        if (x != 0) s->fraction = float(s->fraction + h / x);
      }
      return 0;
    }
    if (s->index >= n) {
      s->index = 0;
      if (!(consumed <= L)) return 0;
    }
  }
}
