// The engine's glyph rasteriser: one glyph outline (float points with 4-bit
// point types) into a 1-bit or 8-bit run list or bitmap (see FNT_RasterGlyph.h),
// optionally emboldened, handed back in a descriptor the caller releases.
//
// Option word (each field 0 takes its default):
//   bits 0-1   2   1 no dropout control, 2 dropout control
//   bits 2-3   4   no effect here
//   bits 4-5   0x10  1 non-zero winding, 2 even-odd
//   bits 6-7   0x40  1 no emboldening, 2 hollow outline, 3 emboldening by amount
//   bits 8-11  0x100 1 one bit per pixel, any other value 8 bits (levels 0, 85,
//                    170, 255)
//   bits 12-14 0x3000 1 bitmap result, any other value run-list result
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/FNT_Allocator.h"

struct FNT_PointList;
struct FNT_ScanContext;
struct HB_Services;

// Outline form: pointCount points as (x, y) float pairs and typeCount 4-bit types,
// two to a byte, high nibble first: 1 start of a contour (an on-outline point),
// 2 on-outline point, 3 quadratic (control point, end point), 4 cubic (two
// control points, end point), 5 end of contour, 6 end of outline.
struct FNT_Outline {
  uint16_t pointCount;
  uint16_t typeCount;
  const float* points;
  const uint8_t* types;
};

struct FNT_RasterDescriptor {
  int32_t status;
  uint32_t optionWord;
  double box[4];           // least x, least y, greatest x, greatest y of the points
  double convertedBox[4];  // the same over the converted point list
  int32_t ownerMark;       // 2: the descriptor owns a result
  size_t resultSize;
  uint8_t* result;  // the FNT_RasterGlyph
  uint16_t width;
  uint16_t height;
};

struct FNT_ScanHolder {
  FNT_Allocator* allocator;
  FNT_ScanContext* context;
};

struct FNT_Rasterizer {
  FNT_Allocator* allocator;
  FNT_ScanHolder* holder;
  int32_t status;
  int32_t xResolution;
  int32_t yResolution;
};

// Statuses.
constexpr int32_t FNT_RASTER_OK = 0;
constexpr int32_t FNT_RASTER_FAILED = 2;
constexpr int32_t FNT_RASTER_NO_POINT_MEMORY = 0x2002;
constexpr int32_t FNT_RASTER_NO_RESULT_MEMORY = 0x6002;
constexpr int32_t FNT_RASTER_NO_POINT_LIST = 0x6030;

constexpr uint32_t FNT_OPTION_RUNS = 0x3156;
constexpr uint32_t FNT_OPTION_BITMAP = 0x1156;
// Widest pen (device pixels) the rasteriser takes.
constexpr int32_t FNT_RASTER_MAX_PEN = 32767;

FNT_Rasterizer* FNT_Rasterizer_Create(HB_Services* services, int32_t xResolution,
                                      int32_t yResolution);
void FNT_Rasterizer_Destroy(FNT_Rasterizer* rasterizer);
// The status (also kept in the rasteriser). size is the font's point size; the
// amount (1/600 inch) is used when amountGiven is not 0.
int32_t FNT_Rasterizer_Rasterize(FNT_Rasterizer* rasterizer, FNT_RasterDescriptor* descriptor,
                                 uint32_t optionWord, const FNT_Outline* outline,
                                 int16_t weightCode, double size, int32_t amount,
                                 int32_t amountGiven);
int32_t FNT_Rasterizer_Release(FNT_Rasterizer* rasterizer, FNT_RasterDescriptor* descriptor);
// The emboldening amount (1/600 inch) for a font size and weight code.
int32_t FNT_Rasterizer_EmboldenAmount(double size, int16_t weightCode);
// The option word with each zero field set to its default.
uint32_t FNT_Rasterizer_Defaults(uint32_t optionWord);
