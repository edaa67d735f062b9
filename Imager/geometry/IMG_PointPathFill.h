// Filling a point path: one rectangle for a path that is a single axis-aligned
// rectangle, otherwise trapezoids between consecutive critical ys (vertex ys
// and edge crossings) under the even-odd or winding rule. Every subpath is
// filled as closed.
#pragma once

#include <cstdint>

#include "Imager/geometry/IMG_FillOutput.h"
#include "Imager/geometry/IMG_PointPath.h"

struct IMG_JobContext;

// transform 1: the points are user space and go through the ctm here; 0: they
// are device space. 0, or -1 when a record is not 0..3, a point is not finite,
// memory runs out or the output fails (what was drawn before stays drawn).
int32_t IMG_PointPath_Fill(int32_t transform, IMG_PointPath* path, IMG_JobContext* context,
                           const IMG_FillOutput* output, const IMG_FillAttributes* attributes);
