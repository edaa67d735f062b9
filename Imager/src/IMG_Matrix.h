// 2x3 affine matrices of floats: (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty);
// vectors map without the translation. IMG_Matrix3 is the 3x3 double form that
// holds an inverse, for row vectors: (x, y) maps to
// (x*m0 + y*m3 + m6, x*m1 + y*m4 + m7).
//
// Orientation codes of an axis-aligned matrix: 9*k + 100*m for k quarter turns
// and m = 1 for a mirror (0 keeps, 18 reverses both axes, 100 reverses y, 118
// reverses x, 9 and 27 are quarter turns, 109 swaps the axes without reversing
// either, 127 swaps them and reverses both); -1 for any other matrix.
//
// Products and sums are formed in extended precision and rounded once when
// stored. Input and output arrays may be the same.
#pragma once

#include <cstdint>

struct IMG_FloatPoint;

struct IMG_Matrix {
  float a;
  float b;
  float c;
  float d;
  float tx;
  float ty;
};

struct IMG_Matrix3 {
  double m[9];
};

// Magnitudes below this count as zero in the orientation and direction tests.
constexpr float IMG_MATRIX_EPSILON = 1.1920928955078125e-7f;

// out := first, then the linear part of second (second's translation is not
// added). out may be either input. 0.
int32_t IMG_Matrix_Multiply(const IMG_Matrix* first, const IMG_Matrix* second, IMG_Matrix* out);

// Maps n points / n vectors. 0.
int32_t IMG_Matrix_TransformPoints(const IMG_Matrix* matrix, int32_t n, const IMG_FloatPoint* in,
                                   IMG_FloatPoint* out);
int32_t IMG_Matrix_TransformVectors(const IMG_Matrix* matrix, int32_t n, const IMG_FloatPoint* in,
                                    IMG_FloatPoint* out);
// Maps n points given as separate x and y arrays. 0.
int32_t IMG_Matrix_TransformXY(const IMG_Matrix* matrix, int32_t n, const float* xs,
                               const float* ys, float* outXs, float* outYs);

// The orientation code (see above).
int32_t IMG_Matrix_GetOrientation(const IMG_Matrix* matrix);
// 0 for a similarity (uniform scale, rotation, mirror), 1 otherwise.
int32_t IMG_Matrix_IsNonConformal(const IMG_Matrix* matrix);
// The inverse in the 3x3 form; -1 (nothing written) when |det| <= 0.0001.
int32_t IMG_Matrix_Invert(const IMG_Matrix* matrix, IMG_Matrix3* out);
// Maps n points through the 3x3 form. 0.
int32_t IMG_Matrix3_TransformPoints(const IMG_Matrix3* matrix, int32_t n, const IMG_FloatPoint* in,
                                    IMG_FloatPoint* out);
// Device width of a line of the given user width running along direction
// ((1, 1) when the direction is zero): the length of the mapped perpendicular. 0.
int32_t IMG_Matrix_TransformLineWidth(const IMG_Matrix* matrix, const IMG_FloatPoint* direction,
                                      float width, float* length);
// Maps both corners and orders them by the orientation, so that corner1 <=
// corner2 gives the minimum and maximum device corners. -1 (mapped corners
// left as they are) when the matrix is not axis-aligned.
int32_t IMG_Matrix_TransformBox(const IMG_Matrix* matrix, const IMG_FloatPoint* corner1,
                                const IMG_FloatPoint* corner2, IMG_FloatPoint* minCorner,
                                IMG_FloatPoint* maxCorner);
// Device corner of minimum x and y of a box of width x height device pixels
// anchored at point. -1 when the matrix is not axis-aligned.
int32_t IMG_Matrix_BoxOrigin(const IMG_Matrix* matrix, const IMG_FloatPoint* point, uint16_t width,
                             uint16_t height, IMG_FloatPoint* out);
