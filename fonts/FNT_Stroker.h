// The stroking path processors of emboldening: the outline is drawn shifted by
// half the pen, and around every segment a band as wide as the pen with a round
// end at its start, all into the scan converter's crossing table; the non-zero
// rule then fills the union. Kind 3 (emboldening by amount) draws the outline
// with winding unit 10 against the bands' 1, so that overlapping bands never
// cancel the inside; kind 2 (hollow outline) draws only the bands.
#pragma once

#include <cstdint>

struct FNT_PathOps;
struct FNT_PathProcessor;

struct FNT_Pen {
  float x, y;    // current point, unshifted
  float sx, sy;  // current point, shifted
  float hx, hy;  // shift: half the pen
  float bx, by;  // band half-widths
  int16_t outlineUnit;
  int16_t bandUnit;
  FNT_PathProcessor* processor;
};

// Operations of the stroking processors (kinds 2 and 3).
extern const FNT_PathOps FNT_Stroker_Ops;

// The band normal of the segment from (x0, y0) to (x1, y1): (dy bx, -dx by) / L;
// false (and zero) for a segment of length 0.
bool FNT_Stroker_Normal(const FNT_Pen* pen, double x0, double y0, double x1, double y1,
                        double* nx, double* ny);
// The offset that moves a control point Q with neighbours P0 and P2 along the
// bisector of its legs by the miter length of the pen; false when a leg has
// length 0 or the legs turn by less than 18 or more than 342 degrees.
bool FNT_Stroker_MiterOffset(const FNT_Pen* pen, double x0, double y0, double qx, double qy,
                             double x2, double y2, double* mx, double* my);
// Edges along the pen's ellipse around (cx, cy), half a turn from the point
// (fromX, fromY) in steps of 1 / r radians, then an edge to (toX, toY): 0, or 1.
int FNT_Stroker_RoundEnd(FNT_Pen* pen, double cx, double cy, double fromX, double fromY,
                         double toX, double toY);
