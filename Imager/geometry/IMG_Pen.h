// The band primitives both stroker pens draw with: a band of whole rows between
// two vertical sides, and a band between two sloped edges. Rows are sampled at
// their centres; round(v) is trunc(v + 0.5).
#pragma once

#include <cstdint>

struct IMG_PageManagerInterface;

// The rows whose centres lie between y0 and y1, from x0 to x1 (flags 1 and 1).
// A band that holds no row centre becomes the single row nearer to it, unless
// y1 < y0 (nothing). 0 or the interface's result.
int32_t IMG_Pen_DrawRectangleBand(IMG_PageManagerInterface* pmi, float x0, float y0, float x1,
                                  float y1);
// One trapezoid of rows round(firstRow)..round(lastRow); the x values are those
// at the centre of the first row; widen moves each side out by 0.05. 0 or the
// interface's result.
int32_t IMG_Pen_DrawTrapezoidBand(IMG_PageManagerInterface* pmi, float leftX, float leftSlope,
                                  float rightX, float rightSlope, float firstRow, float lastRow,
                                  int32_t widen);
// trunc(v) toward zero, held to the int32 range (NaN gives 0).
int32_t IMG_Pen_Truncate(double v);
