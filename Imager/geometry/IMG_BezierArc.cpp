/*
 * Builds cubic Bézier approximations of circles, circular arcs and elliptical arcs, and mirrors,
 * translates or linearly maps single curves. An arc is cut at every multiple of π/2 it crosses;
 * ArcPieces gathers the pieces, each fitted by IMG_Bezier_ArcSegment. An elliptical arc first
 * turns its polar angles into the ellipse's parameter angles, then builds a circular arc on the
 * smaller radius and stretches it along the other axis. IMG_Bezier_Circle derives its four
 * quarters by mirroring quadrant 0.
 */
#include "Imager/geometry/IMG_BezierArc.h"

#include <cmath>
#include <initializer_list>

#include "Imager/geometry/IMG_Vector.h"

namespace {

// Used for three things: the axis-angle test in parametricAngle, skipping a boundary just below a
// clockwise start, and the smallest radius IMG_Ellipse_ParametricAngles will convert.
constexpr double kAngleTolerance = 0.0001;

IMG_FloatPoint floatPoint(double x, double y) {
  return IMG_FloatPoint{static_cast<float>(x), static_cast<float>(y)};
}

IMG_Bezier reversed(const IMG_Bezier& c) { return IMG_Bezier{c.end, c.start, c.control2, c.control1}; }

// Collects the pieces of an arc, refusing more than the array holds.
struct ArcPieces {
  double radius;
  int32_t direction;
  IMG_Bezier* destination;
  int32_t count = 0;
  bool overflow = false;
  double current = 0;
  // Counts every call, including calls that add no piece, so a walk whose boundary stops advancing
  // at huge angles still ends after 2 × IMG_BEZIER_ARC_MAX_PIECES calls.
  int32_t steps = 0;  // boundaries visited: bounds the walks over huge angles

  // Appends the piece from current to angle. An angle equal to current adds nothing. Once either
  // limit sets overflow, every later call does nothing.
  void to(double angle) {
    if (++steps > 2 * IMG_BEZIER_ARC_MAX_PIECES) overflow = true;
    if (overflow || angle == current) return;
    if (count == IMG_BEZIER_ARC_MAX_PIECES) {
      overflow = true;
      return;
    }
    IMG_Bezier_ArcSegment(radius, current, angle, &destination[count], direction);
    ++count;
    current = angle;
  }
};

void scalePoints(IMG_Bezier* curves, int32_t count, float sx, float sy) {
  for (int32_t i = 0; i < count; ++i) {
    for (IMG_FloatPoint* p : {&curves[i].start, &curves[i].end, &curves[i].control1,
                              &curves[i].control2}) {
      p->x *= sx;
      p->y *= sy;
    }
  }
}

// One polar angle as the ellipse's parameter angle; angles on an axis stay.
double parametricAngle(double angle, double ratio) {
  const double quarters = std::floor(angle / IMG_HALF_PI + 0.5);
  if (!std::isfinite(angle)) return angle;
  // Angles on an axis are returned as they are, because tan there is zero or unbounded.
  if (quarters >= 0 && std::fabs(angle - quarters * IMG_HALF_PI) <= kAngleTolerance) return angle;
  // For x = rx·cos t and y = ry·sin t, the polar angle satisfies tan θ = (ry/rx)·tan t, so tan t =
  // ratio·tan θ. With rx = 2, ry = 1 and θ = π/4, t = atan 2 ≈ 1.107.
  double t = std::atan(std::tan(angle) * ratio);
  // atan returns a value in (−π/2, π/2). Adding π to a negative result puts t in [0, π), and the
  // next line adds another π for angles in the lower half-turn.
  if (t < 0) t += IMG_PI;
  if (angle >= IMG_PI) t += IMG_PI;
  return t;
}

}  // namespace

// An angle other than 45, 90, 135 or 180 returns −1, leaving destination as an unmirrored copy of
// source.
int32_t IMG_Bezier_Reflect(const IMG_Bezier* source, IMG_Bezier* destination, int32_t angle) {
  *destination = *source;
  void (*mirror)(IMG_FloatPoint*) = nullptr;
  switch (angle) {
    case 45: mirror = IMG_Vector_SwapXY; break;
    case 90: mirror = IMG_Vector_NegateX; break;
    case 135: mirror = IMG_Vector_Reflect135; break;
    case 180: mirror = IMG_Vector_NegateY; break;
    default: return -1;
  }
  mirror(&destination->start);
  mirror(&destination->end);
  mirror(&destination->control1);
  mirror(&destination->control2);
  return 0;
}

int32_t IMG_Bezier_Translate(const IMG_FloatPoint* offset, const IMG_Bezier* source,
                             IMG_Bezier* destination) {
  *destination = *source;
  IMG_Vector_Add(&destination->start, offset);
  IMG_Vector_Add(&destination->end, offset);
  IMG_Vector_Add(&destination->control1, offset);
  IMG_Vector_Add(&destination->control2, offset);
  return 0;
}

// Applies only a, b, c and d; tx and ty are not used, so only direction is mapped.
int32_t IMG_Bezier_TransformVectors(const IMG_Matrix* m, const IMG_Bezier* source,
                                    IMG_Bezier* destination) {
  const IMG_Bezier c = *source;
  auto map = [m](IMG_FloatPoint p) {
    return IMG_FloatPoint{m->a * p.x + m->c * p.y, m->b * p.x + m->d * p.y};
  };
  *destination = IMG_Bezier{map(c.start), map(c.end), map(c.control1), map(c.control2)};
  return 0;
}

// Quadrant 0 runs counterclockwise from (r, 0) to (0, r), with each control point at distance k
// along the end tangent.
int32_t IMG_Bezier_QuarterCircle(double r, IMG_Bezier* destination, int32_t quadrant) {
  const double k = r * IMG_KAPPA;
  switch (quadrant) {
    case 0:
      *destination = IMG_Bezier{floatPoint(r, 0), floatPoint(0, r), floatPoint(r, k), floatPoint(k, r)};
      return 0;
    case 1:
      *destination =
          IMG_Bezier{floatPoint(0, r), floatPoint(-r, 0), floatPoint(-k, r), floatPoint(-r, k)};
      return 0;
    case 2:
      *destination =
          IMG_Bezier{floatPoint(-r, 0), floatPoint(0, -r), floatPoint(-r, -k), floatPoint(-k, -r)};
      return 0;
    case 3:
      *destination =
          IMG_Bezier{floatPoint(0, -r), floatPoint(r, 0), floatPoint(k, -r), floatPoint(r, -k)};
      return 0;
    default:
      return -1;
  }
}

int32_t IMG_Bezier_Circle(double radius, IMG_Bezier destination[4], int32_t direction) {
  IMG_Bezier quarter;
  IMG_Bezier_QuarterCircle(radius, &quarter, 0);
  // Quadrant 1 mirrors quadrant 0 in the y axis, 3 mirrors it in the x axis and
  // 2 mirrors 1 in the x axis; the mirrored pieces run backwards.
  IMG_Bezier mirrored;
  IMG_Bezier loop[4];
  loop[0] = quarter;
  IMG_Bezier_Reflect(&quarter, &mirrored, 90);
  loop[1] = reversed(mirrored);
  IMG_Bezier_Reflect(&mirrored, &loop[2], 180);
  IMG_Bezier_Reflect(&quarter, &mirrored, 180);
  loop[3] = reversed(mirrored);
  // Direction 1 keeps the counterclockwise loop from (r, 0). Any other value reverses both the
  // order and each piece, so the loop runs clockwise from (r, 0) through (0, −r).
  for (int32_t i = 0; i < 4; ++i)
    destination[i] = direction == 1 ? loop[i] : reversed(loop[3 - i]);
  return 0;
}

int32_t IMG_Bezier_ArcSegment(double r, double a0, double a1, IMG_Bezier* destination,
                              int32_t direction) {
  if (a0 == a1) return -1;
  // h is half the swept angle, signed by the direction.
  const double h = direction == 1 ? (a1 - a0) / 2 : (a0 - a1) / 2;
  // k equals (4/3)·r·tan(h/2). For a quarter turn, h = π/4 and k ≈ 0.5523·r.
  const double k = (1 - std::cos(h)) * (4.0 / 3.0) * r / std::sin(h);
  const double sx = r * std::cos(a0), sy = r * std::sin(a0);
  const double ex = r * std::cos(a1), ey = r * std::sin(a1);
  const double sign = direction == 1 ? 1.0 : -1.0;
  destination->start = floatPoint(sx, sy);
  destination->end = floatPoint(ex, ey);
  destination->control1 = floatPoint(sx - sign * k * std::sin(a0), sy + sign * k * std::cos(a0));
  destination->control2 = floatPoint(ex + sign * k * std::sin(a1), ey - sign * k * std::cos(a1));
  return 0;
}

int32_t IMG_Bezier_Arc(double radius, double start, double end,
                       IMG_Bezier destination[IMG_BEZIER_ARC_MAX_PIECES], int32_t* count,
                       int32_t direction) {
  *count = 0;
  if (!std::isfinite(start) || !std::isfinite(end)) return -1;
  if (start == end) return 0;
  ArcPieces arc{radius, direction, destination};
  arc.current = start;
  if (direction == 1) {
    // This is the first multiple of π/2 strictly above start. For example, start 0.3 and end 2.0
    // give the pieces 0.3→π/2 and π/2→2.0.
    double boundary = (std::floor(start / IMG_HALF_PI) + 1) * IMG_HALF_PI;
    if (end > start) {
      for (; boundary < end && !arc.overflow; boundary += IMG_HALF_PI) arc.to(boundary);
    } else {
      // When end lies below start, the arc wraps: it climbs to a full turn, then starts again from
      // 0.
      for (; boundary <= IMG_TWO_PI + 1e-12 && !arc.overflow; boundary += IMG_HALF_PI)
        arc.to(boundary);
      // An arc ending at 0 ends with the piece reaching a full turn.
      if (end == 0) {
        *count = arc.count;
        return arc.overflow ? (*count = 0, -1) : 0;
      }
      arc.current = 0;
      for (boundary = IMG_HALF_PI; boundary < end && !arc.overflow; boundary += IMG_HALF_PI)
        arc.to(boundary);
    }
  } else {
    double boundary = std::floor(start / IMG_HALF_PI) * IMG_HALF_PI;
    // A start just above a boundary skips that boundary, so no sliver piece is made.
    if (start - boundary < kAngleTolerance) boundary -= IMG_HALF_PI;
    if (end < start) {
      for (; boundary > end && !arc.overflow; boundary -= IMG_HALF_PI) arc.to(boundary);
    } else {
      // Example: a clockwise arc from 1.0 to 5.0 gives 1.0→0, then restarts at 2π. The boundaries
      // 3π/2, π and π/2 all lie below 5.0, so the last piece is 2π→5.0, two pieces in all.
      for (; boundary > -1e-12 && !arc.overflow; boundary -= IMG_HALF_PI) arc.to(boundary);
      arc.current = IMG_TWO_PI;
      for (const double b : {IMG_THREE_HALF_PI, IMG_PI, IMG_HALF_PI})
        if (b > end && !arc.overflow) arc.to(b);
    }
  }
  // to() skips this final piece when the last boundary already equals end.
  if (!arc.overflow) arc.to(end);
  // On overflow, *count stays 0 even though destination may hold partial pieces.
  if (arc.overflow) return -1;
  *count = arc.count;
  return 0;
}

int32_t IMG_Bezier_EllipseArc(double radiusX, double radiusY, double start, double end,
                              IMG_Bezier destination[IMG_BEZIER_ARC_MAX_PIECES], int32_t* count,
                              int32_t direction) {
  if (radiusX == radiusY) return IMG_Bezier_Arc(radiusX, start, end, destination, count, direction);
  IMG_Ellipse_ParametricAngles(radiusX, radiusY, &start, &end);
  // The arc is built on the smaller radius and stretched by a ratio above 1; rx = 2, ry = 1 gives
  // radius 1 with x doubled. On failure *count is 0, so the scaling touches nothing.
  if (radiusY > radiusX) {
    const int32_t result = IMG_Bezier_Arc(radiusX, start, end, destination, count, direction);
    scalePoints(destination, *count, 1.0f, static_cast<float>(radiusY / radiusX));
    return result;
  }
  const int32_t result = IMG_Bezier_Arc(radiusY, start, end, destination, count, direction);
  scalePoints(destination, *count, static_cast<float>(radiusX / radiusY), 1.0f);
  return result;
}

void IMG_Ellipse_ParametricAngles(double radiusX, double radiusY, double* start, double* end) {
  // Near-zero radii, circles and empty arcs keep their angles.
  if (radiusX <= kAngleTolerance || radiusY <= kAngleTolerance || radiusX == radiusY ||
      *start == *end)
    return;
  const double ratio = radiusX / radiusY;
  *start = parametricAngle(*start, ratio);
  // An end past a full turn is converted within one turn and shifted back, keeping end beyond
  // start for a wrapping arc.
  if (*end > IMG_TWO_PI)
    *end = parametricAngle(*end - IMG_TWO_PI, ratio) + IMG_TWO_PI;
  else
    *end = parametricAngle(*end, ratio);
}
