// DejaVu Sans through FreeType, for the glyph tests and benchmarks: outlines in
// the rasteriser's form (device y downwards) and FreeType's own monochrome
// rendering of the same outlines.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string>
#include <vector>

#include "FontTestSupport.h"

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ~FreeTypeFace();
  bool ok() const { return face_ != nullptr; }
  void SetPixelSize(int pixels);
  // The unhinted outline of a character (false for none); contours flattened
  // for distances go to polygon when given.
  bool Load(unsigned code, OutlineData* outline, std::vector<Contour>* polygon = nullptr);
  // FreeType's monochrome rendering of the loaded outline.
  Raster RenderMono();
  FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};
