/*
 * In-place float vector operations (difference, sum, scaling, normalising, mirrors), a length and
 * a dot product, and the intersection of two lines given by point pairs; each mutator writes its
 * result into its first argument.
 */
#include "Imager/geometry/IMG_Vector.h"

#include <cmath>

namespace {
constexpr float kTiny = 1.0f / 8388608.0f;  // 2^-23
}

void IMG_Vector_Subtract(IMG_FloatPoint* a, const IMG_FloatPoint* b) {
  a->x -= b->x;
  a->y -= b->y;
}

void IMG_Vector_Add(IMG_FloatPoint* a, const IMG_FloatPoint* b) {
  a->x += b->x;
  a->y += b->y;
}

void IMG_Vector_Scale(IMG_FloatPoint* a, float s) {
  a->x *= s;
  a->y *= s;
}

float IMG_Vector_Length(const IMG_FloatPoint* a) {
  const float square = a->x * a->x + a->y * a->y;
  return square == 0.0f ? 0.0f : std::sqrt(square);
}

float IMG_Vector_Dot(const IMG_FloatPoint* a, const IMG_FloatPoint* b) {
  return static_cast<float>(static_cast<double>(a->x) * b->x + static_cast<double>(a->y) * b->y);
}

void IMG_Vector_Normalize(IMG_FloatPoint* a) {
  // Both components below kTiny leave the vector as it is, so a near-zero vector is never divided
  // by its tiny or zero length.
  if (std::fabs(a->x) < kTiny && std::fabs(a->y) < kTiny) return;
  const float length = IMG_Vector_Length(a);
  a->x /= length;
  a->y /= length;
}

void IMG_Vector_SwapXY(IMG_FloatPoint* a) {
  const float x = a->x;
  a->x = a->y;
  a->y = x;
}

void IMG_Vector_Reflect135(IMG_FloatPoint* a) {
  const float x = a->x;
  a->x = -a->y;
  a->y = -x;
}

void IMG_Vector_NegateX(IMG_FloatPoint* a) { a->x = -a->x; }

void IMG_Vector_NegateY(IMG_FloatPoint* a) { a->y = -a->y; }

int32_t IMG_Line_Intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, float* x, float* y) {
  // r is the cross product of the two direction vectors; an absolute value up to 0.0001, whatever
  // the lines' lengths, counts as parallel.
  const float r = (x2 - x1) * (y3 - y4) - (y2 - y1) * (x3 - x4);
  if (std::fabs(r) <= 0.0001f) {
    *x = 0.0f;
    *y = 0.0f;
    return -1;
  }
  // t is the parameter along the first line by Cramer's rule: 0 gives point 1 and 1 gives point 2.
  const float t = ((y3 - y4) * (x3 - x1) - (x3 - x4) * (y3 - y1)) / r;
  *x = x1 + (x2 - x1) * t;
  *y = y1 + (y2 - y1) * t;
  return 0;
}
