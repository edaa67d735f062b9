/*
 * Loads a character's unhinted outline through FreeType and rebuilds it twice: as a rasteriser
 * outline through OutlineData's Start, Line, Quad and EndContour calls, closed by Type(6) and
 * Finish, and, when a polygon vector is given, as polygons with each quadratic flattened into 16
 * segments. Coordinates are divided by 64 from 26.6 fixed point, and y is negated so that device y
 * runs downwards. RenderMono unpacks FreeType's 1-bit rendering of the glyph loaded last into a
 * Raster, so Load must come before it.
 */
#include "FreeTypeOracle.h"

FreeTypeFace::FreeTypeFace(const char* path) {
  if (FT_Init_FreeType(&library_) != 0) return;
  if (FT_New_Face(library_, path, 0, &face_) != 0) face_ = nullptr;
}

FreeTypeFace::~FreeTypeFace() {
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

void FreeTypeFace::SetPixelSize(int pixels) { FT_Set_Pixel_Sizes(face_, 0, pixels); }

bool FreeTypeFace::Load(unsigned code, OutlineData* out, std::vector<Contour>* polygon) {
  if (FT_Load_Char(face_, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  const FT_Outline& o = face_->glyph->outline;
  *out = OutlineData();
  if (polygon != nullptr) polygon->clear();
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    int last = o.contours[c];
    int n = last - first + 1;
    // Indices are taken modulo n, so the walk can pass the contour's last point and wrap back to
    // its start.
    auto P = [&](int k) {
      const FT_Vector& v = o.points[first + (k % n)];
      return Pt{v.x / 64.0, -v.y / 64.0};
    };
    auto tag = [&](int k) { return FT_CURVE_TAG(o.tags[first + (k % n)]); };
    // The walk begins at an on-curve point; a contour with none, or with fewer than two points,
    // adds nothing to either output.
    int start = -1;
    for (int k = 0; k < n; ++k)
      if (tag(k) == FT_CURVE_TAG_ON) {
        start = k;
        break;
      }
    if (start < 0 || n < 2) {
      first = last + 1;
      continue;
    }
    Contour flat;
    Pt current = P(start);
    out->Start(current.x, current.y);
    flat.push_back(current);
    auto quad = [&](Pt c, Pt e) {
      out->Quad(c.x, c.y, e.x, e.y);
      for (int s = 1; s <= 16; ++s) {
        double t = s / 16.0, u = 1 - t;
        flat.push_back({u * u * current.x + 2 * u * t * c.x + t * t * e.x,
                        u * u * current.y + 2 * u * t * c.y + t * t * e.y});
      }
      current = e;
    };
    bool pending = false;
    Pt control{};
    // k runs up to n, so the segment that closes back to the start is handled. At k == n only a
    // pending quadratic is emitted there; a straight closing line is left to EndContour.
    for (int k = 1; k <= n; ++k) {
      Pt p = P(start + k);
      if (tag(start + k) == FT_CURVE_TAG_ON) {
        if (pending) {
          quad(control, p);
          pending = false;
        } else if (k < n) {
          out->Line(p.x, p.y);
          flat.push_back(p);
          current = p;
        }
      } else {
        // Two off-curve points in a row imply an on-curve midpoint: controls (0,0) and (4,2) give
        // a quadratic ending at (2,1).
        if (pending) quad(control, {(control.x + p.x) / 2, (control.y + p.y) / 2});
        control = p;
        pending = true;
      }
    }
    out->EndContour();
    if (polygon != nullptr) polygon->push_back(flat);
    first = last + 1;
  }
  out->Type(6);
  out->Finish();
  return true;
}

Raster FreeTypeFace::RenderMono() {
  Raster r;
  if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) != 0) return r;
  const FT_Bitmap& b = face_->glyph->bitmap;
  r.x0 = face_->glyph->bitmap_left;
  // bitmap_top counts upwards from the baseline, so it is negated for device y.
  r.y0 = -face_->glyph->bitmap_top;
  r.width = static_cast<int>(b.width);
  r.height = static_cast<int>(b.rows);
  r.px.assign(static_cast<size_t>(r.width) * r.height, 0);
  for (int i = 0; i < r.height; ++i)
    for (int j = 0; j < r.width; ++j)
      r.px[static_cast<size_t>(i) * r.width + j] = (b.buffer[i * b.pitch + (j >> 3)] >> (7 - (j & 7))) & 1;
  return r;
}
