// Shared pieces of the glyph tests: imaging services over heap areas, outlines
// built from contours, results of the rasteriser decoded into pixel grids, and a
// plain reference scan converter (a pixel is set when its centre is inside the
// polygon by the fill rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/FNT_Rasterizer.h"
#include "services/HB_Services.h"
#include "support/TestDirectory.h"

class FontTestServices {
 public:
  explicit FontTestServices(size_t displayListBytes = 16u << 20);
  ~FontTestServices();
  FontTestServices(const FontTestServices&) = delete;
  FontTestServices& operator=(const FontTestServices&) = delete;
  HB_Services* get() const { return services_; }
  // Bytes of the imaging pool's low end held by live blocks.
  int64_t inUse() const;
  // Takes every byte of the pool but keep (about); Release gives them back.
  void Squeeze(size_t keep);
  void Release();

 private:
  TestDirectory directory_;
  std::vector<uint64_t> displayList_;
  std::vector<uint64_t> raster_;
  HB_Services* services_ = nullptr;
  std::vector<void*> squeezed_;
};

struct Pt {
  double x, y;
};
using Contour = std::vector<Pt>;

// An outline of the rasteriser's form, owning its arrays.
struct OutlineData {
  std::vector<float> points;
  std::vector<uint8_t> typeNibbles;
  std::vector<uint8_t> packed;
  FNT_Outline outline{};
  void Start(double x, double y);
  void Line(double x, double y);
  void Quad(double cx, double cy, double x, double y);
  void Cubic(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void Type(uint8_t t);  // a type without a point
  void EndContour() { Type(5); }
  // Packs the types and fills outline.
  const FNT_Outline* Finish();
};

// Polygons as outlines (each contour start, lines, end of contour).
OutlineData PolygonOutline(const std::vector<Contour>& contours);

struct Raster {
  int x0 = 0, y0 = 0;  // device position of the first column and line
  int width = 0, height = 0;
  std::vector<uint8_t> px;  // levels: 1 or 0 for 1-bit, 0..255 for 8-bit
  uint8_t at(int x, int y) const {  // device coordinates; 0 outside
    int i = y - y0, j = x - x0;
    if (i < 0 || j < 0 || i >= height || j >= width) return 0;
    return px[static_cast<size_t>(i) * width + j];
  }
  int count() const;
};

// A rasteriser result decoded (run-list or bitmap form, 1 or 8 bits), placed at
// floor(least x), floor(least y) of the descriptor's box.
Raster Decode(const FNT_RasterDescriptor& d);
// Checks the result's internal consistency (sizes, counts, runs within the width,
// runs sorted and disjoint) and returns a message, empty when sound.
std::string CheckResult(const FNT_RasterDescriptor& d);

// The reference: pixel centres inside the polygon (rule: nonzero or even-odd), over
// the same raster as like. Coordinates are rounded to float as the outline holds
// them; with scale 2 the raster's pixels are half-pixels from like's origin.
Raster ReferenceScan(const std::vector<Contour>& contours, bool evenOdd, const Raster& like,
                     int scale = 1);
// Distance from (x, y) to the nearest polygon edge.
double DistanceToOutline(const std::vector<Contour>& contours, double x, double y);
