// What a stroke's later pieces would paint again: whether a piece holds the
// whole page, the rows a polygon's fill paints on and those it paints across
// the page, and the columns a round pen paints down the page. The copy
// variants of the stroker pass over a piece that would only paint again what
// the line's earlier pieces painted. Not for use outside the stroker.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

struct IMG_Stroker;

namespace IMG_StrokerBands {

// A round pen is the image of the disc {|u| <= 1} through the linear map
// (a, c; b, d) about a device centre (a conformal pen: its radius times the
// identity; otherwise the ctm's linear part times half the line width).
struct PenEllipse {
  double centreX, centreY;
  double a, b, c, d;
};

// Twice the signed area of a polygon.
double signedArea(const IMG_FloatPoint* p, int32_t n);

// Whether a convex polygon of device points holds the page grown by a few
// pixels, with room for the fill's rounding.
bool polygonCoversPage(const IMG_Stroker* s, const IMG_FloatPoint* p, int32_t n);

// Whether the image through the linear map (a, b, c, d as in IMG_Matrix) of
// the disc of the given radius about a device centre holds the grown page.
bool discCoversPage(const IMG_Stroker* s, double centreX, double centreY, double radius, double a,
                    double b, double c, double d);

// The rows of the page (before the axis flip's shift) a fill of a polygon may
// paint pixels of the page on (none when *first > *last). False for a point
// that is not finite.
bool paintedRowsOf(const IMG_Stroker* s, const IMG_FloatPoint* p, int32_t n, int64_t* first,
                   int64_t* last);

// The rows of the page (before the axis flip's shift) whose every pixel a
// fill of a convex polygon paints. False for none.
bool fullRowsOf(const IMG_Stroker* s, const IMG_FloatPoint* p, int32_t n, int64_t* first,
                int64_t* last);

// Keeps one band [*from, *to] of rows or columns painted across the page.
void keepBand(int64_t* from, int64_t* to, int64_t first, int64_t last);

// Whether a round pen's fill would only paint again, with the copy operation,
// columns the line's earlier pens painted down the page.
bool penPaintsAgain(const IMG_Stroker* s, const PenEllipse& e);

// After a round pen's fill with the copy operation: the band of columns it
// painted down the page is kept.
void notePenColumns(IMG_Stroker* s, const PenEllipse& e);

}  // namespace IMG_StrokerBands
