// Small operations on float vectors (in place on the first argument) and the
// intersection of two lines, for the stroker and its pens.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

void IMG_Vector_Subtract(IMG_FloatPoint* a, const IMG_FloatPoint* b);
void IMG_Vector_Add(IMG_FloatPoint* a, const IMG_FloatPoint* b);
void IMG_Vector_Scale(IMG_FloatPoint* a, float s);
// sqrt(x^2 + y^2); 0 for the zero vector.
float IMG_Vector_Length(const IMG_FloatPoint* a);
float IMG_Vector_Dot(const IMG_FloatPoint* a, const IMG_FloatPoint* b);
// a / |a|; unchanged when |x| and |y| are both below 2^-23.
void IMG_Vector_Normalize(IMG_FloatPoint* a);
// (y, x): mirror in the 45-degree line.
void IMG_Vector_SwapXY(IMG_FloatPoint* a);
// (-y, -x): mirror in the 135-degree line.
void IMG_Vector_Reflect135(IMG_FloatPoint* a);
// (-x, y): mirror in the y axis.
void IMG_Vector_NegateX(IMG_FloatPoint* a);
// (x, -y): mirror in the x axis.
void IMG_Vector_NegateY(IMG_FloatPoint* a);

// Intersection of the line through points 1 and 2 with the line through points
// 3 and 4 in (*x, *y): 0; lines (nearly) parallel: (0, 0) and -1.
int32_t IMG_Line_Intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, float* x, float* y);
