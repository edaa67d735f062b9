// Integer image kernels of the raster smoothing: the processor probe, the row
// blender (the only kernel with a vector form) and two whole-image scalers for
// 1 to 4 bytes per pixel, a linear and a nearest-neighbour one. Each byte of
// a pixel is scaled as its own channel. Single-threaded per call, integer
// only, allocation-free: the caller provides every buffer.
#pragma once

#include <atomic>
#include <cstdint>

struct IMG_SmoothingImage;

// 0 at load; the probe sets it to 1 when the processor has SSE2. Nothing
// clears it.
extern std::atomic<int32_t> IMG_cpuHasSSE2;
void IMG_Cpu_DetectSSE2();
// Test hook: true makes IMG_BlendRows take its scalar form whatever the flag.
void IMG_Kernels_ForceScalarBlend(bool force);

// dst[i] = from[i] + floor(((to[i] - from[i]) * weight + 128) / 256), i < n,
// weight 0..256; nothing for n <= 0. Reads and writes only the n bytes of the
// three rows.
void IMG_BlendRows(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t weight,
                   int32_t n);
void IMG_BlendRows_Scalar(uint8_t* dst, const uint8_t* from, const uint8_t* to, int32_t weight,
                          int32_t n);

// Whole-image scalers over the record's walk image into its destination
// (packed rows). They set the record's width, height and destination row
// bytes to the new size; 0.
int32_t IMG_ImageScale_Linear(IMG_SmoothingImage* image, int32_t newWidth, int32_t newHeight);
int32_t IMG_ImageScale_Nearest(IMG_SmoothingImage* image, int32_t newWidth, int32_t newHeight);

// One row: dst receives dstWidth pixels of bpp bytes from srcWidth pixels.
// Up: dstWidth > srcWidth; Down: dstWidth < srcWidth; 2x: 2 * srcWidth.
void IMG_ScaleRow_LinearUp(uint8_t* dst, const uint8_t* src, int32_t dstWidth, int32_t srcWidth,
                           int32_t bpp);
void IMG_ScaleRow_LinearDown(uint8_t* dst, const uint8_t* src, int32_t dstWidth,
                             int32_t srcWidth, int32_t bpp);
void IMG_ScaleRow_Linear2x(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t bpp);
void IMG_ScaleRow_NearestUp(uint8_t* dst, const uint8_t* src, int32_t dstWidth,
                            int32_t srcWidth, int32_t bpp);
void IMG_ScaleRow_NearestDown(uint8_t* dst, const uint8_t* src, int32_t dstWidth,
                              int32_t srcWidth, int32_t bpp);
void IMG_ScaleRow_Nearest2x(uint8_t* dst, const uint8_t* src, int32_t srcWidth, int32_t bpp);
// The row dispatch on the widths: 2x, up, down or a plain copy.
void IMG_ScaleRow_Linear(uint8_t* dst, const uint8_t* src, int32_t dstWidth, int32_t srcWidth,
                         int32_t bpp);
void IMG_ScaleRow_Nearest(uint8_t* dst, const uint8_t* src, int32_t dstWidth, int32_t srcWidth,
                          int32_t bpp);

// A set of rows: srcHeight rows of srcWidth pixels at srcStride into
// dstHeight rows of dstWidth pixels at dstStride. work0 and work1 each hold
// at least dstWidth * bpp bytes; their contents are scratch.
struct IMG_ScaleRowsArgs {
  const uint8_t* src;
  int32_t srcStride;
  uint8_t* dst;
  int32_t dstStride;
  int32_t srcWidth;
  int32_t srcHeight;
  int32_t dstWidth;
  int32_t dstHeight;
  int32_t bpp;
  uint8_t* work0;
  uint8_t* work1;
};
// Dispatch on the heights: 2x, up, down or same.
void IMG_ScaleRows_Linear(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_Linear2x(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_LinearUp(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_LinearDown(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_LinearSame(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_Nearest(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_Nearest2x(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_NearestUp(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_NearestDown(const IMG_ScaleRowsArgs* args);
void IMG_ScaleRows_NearestSame(const IMG_ScaleRowsArgs* args);

// Small operations kept for completeness.
// b + (((a - b) * w + 128) >> 8).
uint8_t IMG_Lerp8(uint8_t a, uint8_t b, int32_t w);
// a when w < 128, else b.
uint8_t IMG_SelectByWeight(int32_t w, uint8_t a, uint8_t b);
// Copies n bytes of first when weight < 128, else of second.
void IMG_CopyNearerRow(uint8_t* dst, const uint8_t* first, const uint8_t* second, int32_t weight,
                       int32_t n);
void IMG_SwapPointers(uint8_t** a, uint8_t** b);
