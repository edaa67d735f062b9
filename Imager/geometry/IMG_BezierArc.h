// Cubic Beziers of circles, circular arcs and elliptical arcs (pieces of at
// most a quarter turn), and the copies of a curve mirrored, moved or mapped.
// Angles are radians; the point at angle a on a circle of radius r is
// (r cos a, r sin a).
#pragma once

#include <cstdint>

#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/src/IMG_Matrix.h"

// Control distance of a quarter circle per unit radius.
constexpr double IMG_KAPPA = 0.5522847498309199;
constexpr double IMG_HALF_PI = 1.5707963267949;
constexpr double IMG_PI = 3.1415926535898;
constexpr double IMG_THREE_HALF_PI = 4.7123889803847;
constexpr double IMG_TWO_PI = 6.2831853071796;
// The most pieces an arc is made of.
constexpr int32_t IMG_BEZIER_ARC_MAX_PIECES = 5;

// Copies source to destination and mirrors each point: angle 45 in the 45-degree
// line, 90 in the y axis, 135 in the 135-degree line, 180 in the x axis; another
// angle: -1 (the copy is made).
int32_t IMG_Bezier_Reflect(const IMG_Bezier* source, IMG_Bezier* destination, int32_t angle);
// Each point plus the offset. 0.
int32_t IMG_Bezier_Translate(const IMG_FloatPoint* offset, const IMG_Bezier* source,
                             IMG_Bezier* destination);
// The linear part of the matrix applied to each point. 0.
int32_t IMG_Bezier_TransformVectors(const IMG_Matrix* matrix, const IMG_Bezier* source,
                                    IMG_Bezier* destination);
// Quadrant q (0..3) of the circle of radius r about the origin, in increasing
// angle; -1 for another quadrant.
int32_t IMG_Bezier_QuarterCircle(double radius, IMG_Bezier* destination, int32_t quadrant);
// Four curves making one closed loop from (r, 0): direction 1 counterclockwise
// in increasing angle (quadrants 0 to 3), 0 the same loop run backwards
// (quadrants 3 to 0, each reversed). 0.
int32_t IMG_Bezier_Circle(double radius, IMG_Bezier destination[4], int32_t direction);
// One piece from angle a0 to a1 (at most a quarter turn apart); direction 1
// increasing, 0 decreasing. -1 when a0 = a1.
int32_t IMG_Bezier_ArcSegment(double radius, double a0, double a1, IMG_Bezier* destination,
                              int32_t direction);
// The arc from start to end in pieces ending at the multiples of pi/2 it
// passes (wrapping through 0 when the end lies behind the start); *count 0..5.
// An arc that would need more pieces (angles outside one turn) gives *count 0
// and -1, as do angles that are not finite.
int32_t IMG_Bezier_Arc(double radius, double start, double end,
                       IMG_Bezier destination[IMG_BEZIER_ARC_MAX_PIECES], int32_t* count,
                       int32_t direction);
// The arc of the ellipse with radii rx and ry: the circular arc of the smaller
// radius between the parametric angles, stretched along the other axis.
int32_t IMG_Bezier_EllipseArc(double radiusX, double radiusY, double start, double end,
                              IMG_Bezier destination[IMG_BEZIER_ARC_MAX_PIECES], int32_t* count,
                              int32_t direction);
// Converts two polar angles of the ellipse into its parameter angles.
void IMG_Ellipse_ParametricAngles(double radiusX, double radiusY, double* start, double* end);
