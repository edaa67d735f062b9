// Filling a point path: one rectangle for a path that is a single axis-aligned
// rectangle, otherwise trapezoids between consecutive critical ys (vertex ys
// and edge crossings) under the even-odd or winding rule, sent to the
// page-manager interface. Every subpath is filled as closed. On a page of
// known size, a path crossing itself far more often than the page has rows
// (more than 4096 + 16 per row, or whose search for crossings compares more
// than 2^28 pairs) is filled row by row instead: each row that can show is
// sampled at its lower boundary, where the walk by critical ys decides which
// trapezoid paints it, and rows with the same pairs of edges make one
// trapezoid; a pixel at an edge may then round otherwise than under the walk.
#pragma once

#include <cstdint>

#include "Imager/geometry/IMG_PointPath.h"

struct IMG_JobContext;
struct IMG_GraphicsContext;
struct IMG_PageManagerInterface;

// Whether a device box (x0, y0, x1, y1) lies wholly beside the interface's
// page, where every span drawn in it is dropped (two pixels kept for rounding
// and the flip shifts); false for an empty box or a page of no size.
bool IMG_PointPath_BesideThePage(const double box[4], const IMG_PageManagerInterface* pmi);

// Whether a device box reaches farther than 2^16 pixels beyond the interface's
// page on some side; false for a page of no size. Such a shape is filled at
// the cost of its parts near the page: its edges wholly above or below the
// page are left out and each chain of edges wholly left (right) of the page
// becomes one edge beside it, which keeps every page pixel's winding and
// parity. Trapezoids then start at fewer ys, so their rows may round a pixel
// otherwise at the shape's edges; shapes within reach of the page are walked
// whole, as they always were.
bool IMG_PointPath_FarBesideThePage(const double box[4], const IMG_PageManagerInterface* pmi);

// transform 1: the points are user space and go through the graphics
// context's ctm here; 0: they are device space. Reads the raster operation,
// the fill rule, the widen-thin-fills flag and the clip-building flag. 0, or -1
// when a record is not 0..3, a point is not finite, memory runs out or the
// interface fails (what was drawn before stays drawn).
int32_t IMG_PointPath_Fill(int32_t transform, IMG_PointPath* path, IMG_JobContext* context,
                           IMG_PageManagerInterface* pageManagerInterface,
                           const IMG_GraphicsContext* graphicsContext);
