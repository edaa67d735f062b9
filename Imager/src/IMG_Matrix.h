// 2x3 affine matrices of floats: (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty).
#pragma once

#include <cstdint>

struct IMG_Matrix {
  float a;
  float b;
  float c;
  float d;
  float tx;
  float ty;
};

// out := first, then the linear part of second (second's translation is not
// added). Products and sums in extended precision, rounded once when stored.
// out may be either input. 0.
int32_t IMG_Matrix_Multiply(const IMG_Matrix* first, const IMG_Matrix* second, IMG_Matrix* out);
