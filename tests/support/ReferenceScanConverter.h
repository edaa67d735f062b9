// A plain reference scan converter, written apart from the engine: critical
// ys are the vertex ys and every pairwise crossing (brute force, double); in
// each band the edges are ordered at its middle and paired by the rule; each
// pair is one trapezoid with x taken at the band's top and stepped per row,
// painted by the primitive painter (the page manager's rounding rules).
#pragma once

#include <cstdint>
#include <vector>

#include "Imager/src/IMG_JobRecords.h"
#include "support/DLTestReader.h"

using Polygon = std::vector<IMG_FloatPoint>;

// The fill of the subpaths (each closed), moved by (dx, dy): black (copy) or
// white under XOR (binary 7) over a white page.
TestBitmap ReferenceFill(const std::vector<Polygon>& subpaths, int32_t width, int32_t height,
                         bool winding, bool xorRop, double dx, double dy);

// Per pixel: 1 painted, 0 not, -1 uncertain (its colour changes when the
// polygons move by a thousandth of a pixel either way).
std::vector<int8_t> ReferenceCoverage(const std::vector<Polygon>& subpaths, int32_t width,
                                      int32_t height, bool winding, bool xorRop);
