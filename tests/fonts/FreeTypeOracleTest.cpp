#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "FreeTypeOracle.h"

namespace {

double Perimeter(const std::vector<Contour>& polys) {
  double p = 0;
  for (const Contour& c : polys)
    for (size_t k = 0; k < c.size(); ++k)
      p += std::hypot(c[(k + 1) % c.size()].x - c[k].x, c[(k + 1) % c.size()].y - c[k].y);
  return p;
}

// DejaVu Sans glyphs against FreeType's own monochrome rasteriser: every pixel
// on which the two differ touches the outline, and they differ on few pixels
// for the outline's length (the rules differ on dropouts and exact ties).
TEST(FreeTypeOracle, DejaVuGlyphsAgreeAwayFromTheOutline) {
  FreeTypeFace face;
  if (!face.ok()) GTEST_SKIP() << "DejaVu Sans is not installed";
  FontTestServices services;
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  for (int size : {12, 40, 200}) {
    face.SetPixelSize(size);
    long differ = 0, pixels = 0;
    double perimeter = 0;
    for (unsigned code = 33; code < 127; ++code) {
      OutlineData outline;
      std::vector<Contour> polys;
      ASSERT_TRUE(face.Load(code, &outline, &polys));
      FNT_RasterDescriptor d{};
      ASSERT_EQ(FNT_Rasterizer_Rasterize(r, &d, 0x3156, &outline.outline, 0, size, 0, 0), 0);
      ASSERT_EQ(CheckResult(d), "");
      Raster ours = Decode(d);
      FNT_Rasterizer_Release(r, &d);
      Raster theirs = face.RenderMono();
      int x0 = std::min(ours.x0, theirs.x0), y0 = std::min(ours.y0, theirs.y0);
      int x1 = std::max(ours.x0 + ours.width, theirs.x0 + theirs.width);
      int y1 = std::max(ours.y0 + ours.height, theirs.y0 + theirs.height);
      long glyphDiffer = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          pixels += theirs.at(x, y) != 0;
          if ((ours.at(x, y) != 0) == (theirs.at(x, y) != 0)) continue;
          ++glyphDiffer;
          ASSERT_LE(DistanceToOutline(polys, x + 0.5, y + 0.5), 1.0)
              << "size " << size << " char " << char(code) << " at " << x << "," << y;
        }
      double p = Perimeter(polys);
      // Thin spokes of small glyphs gain dropout pixels on the line above them.
      EXPECT_LE(glyphDiffer, 0.6 * p + 4) << "size " << size << " char " << char(code);
      differ += glyphDiffer;
      perimeter += p;
    }
    EXPECT_LE(differ, 0.05 * perimeter) << "size " << size;
    std::printf("size %d: %ld differing of %ld pixels, perimeter %.0f\n", size, differ, pixels,
                perimeter);
  }
  FNT_Rasterizer_Destroy(r);
}

}  // namespace
