/*
 * Backs the font tests with a two-area services object, outline builders that pack type nibbles,
 * and readers for rasterised glyphs. Decode turns a raster result (bitmap or run list) into one
 * byte per pixel, and CheckResult validates the same result's headers and runs first.
 * ReferenceScan computes pixel-centre coverage of polygon contours into a Raster shaped like a
 * decoded one, so tests can compare the two. Squeeze and Release take and return pool blocks to
 * simulate a nearly full pool.
 */
#include "FontTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "fonts/FNT_RasterGlyph.h"

FontTestServices::FontTestServices(size_t displayListBytes)
    : displayList_((displayListBytes + 7) / 8), raster_((1u << 20) / 8) {
  void* areas[2] = {displayList_.data(), raster_.data()};
  size_t sizes[2] = {displayList_.size() * 8, raster_.size() * 8};
  services_ = HB_Services_Create(areas, sizes, 2, directory_.path().c_str());
}

FontTestServices::~FontTestServices() {
  // Squeezed blocks are returned before the services object that owns the pool is destroyed.
  Release();
  HB_Services_Destroy(services_);
}

int64_t FontTestServices::inUse() const {
  HB_MemPoolStatistics record;
  HB_MemPool_GetStatistics(services_->displayListPool, &record);
  // Bytes taken from the pool's low end, less those sitting free in its low ring.
  return record.lowTakenBytes - record.lowRing.freeBytes;
}

void FontTestServices::Squeeze(size_t keep) {
  // Largest blocks first, then smaller ones, until only about keep bytes remain.
  for (size_t size = size_t{1} << 26; size >= 8; size /= 2) {
    for (;;) {
      HB_MemPoolStatistics record;
      HB_MemPool_GetStatistics(services_->displayListPool, &record);
      // Free space counts the unused middle of the pool plus what the low ring holds free.
      int64_t free = record.usableBytes - record.lowTakenBytes - record.highTakenBytes +
                     record.lowRing.freeBytes;
      if (free - static_cast<int64_t>(size) - 8 < static_cast<int64_t>(keep)) break;
      void* p = HB_Services_Alloc(services_, size);
      if (p == nullptr) break;
      squeezed_.push_back(p);
    }
  }
}

void FontTestServices::Release() {
  for (void* p : squeezed_) HB_Services_Free(services_, p);
  squeezed_.clear();
}

void OutlineData::Start(double x, double y) {
  points.push_back(static_cast<float>(x));
  points.push_back(static_cast<float>(y));
  // Type nibbles: 1 starts a contour, 2 is a line, 3 a quadratic with two points, and 4 a cubic
  // with three.
  typeNibbles.push_back(1);
}

void OutlineData::Line(double x, double y) {
  points.push_back(static_cast<float>(x));
  points.push_back(static_cast<float>(y));
  typeNibbles.push_back(2);
}

void OutlineData::Quad(double cx, double cy, double x, double y) {
  for (double v : {cx, cy, x, y}) points.push_back(static_cast<float>(v));
  typeNibbles.push_back(3);
}

void OutlineData::Cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  for (double v : {c1x, c1y, c2x, c2y, x, y}) points.push_back(static_cast<float>(v));
  typeNibbles.push_back(4);
}

// Appends a raw nibble, for example 6 to end the outline.
void OutlineData::Type(uint8_t t) { typeNibbles.push_back(t); }

const FNT_Outline* OutlineData::Finish() {
  // Two nibbles per byte, high nibble first, plus one extra zero byte: 6 nibbles give 4 bytes.
  packed.assign((typeNibbles.size() + 1) / 2 + 1, 0);
  for (size_t i = 0; i < typeNibbles.size(); ++i)
    packed[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? typeNibbles[i] << 4 : typeNibbles[i]);
  outline.pointCount = static_cast<uint16_t>(points.size() / 2);
  outline.typeCount = static_cast<uint16_t>(typeNibbles.size());
  outline.points = points.data();
  outline.types = packed.data();
  // The outline points into this object's vectors, so it stays valid only while the object lives
  // unchanged.
  return &outline;
}

// Each contour starts at its first point, adds lines to the rest, and is ended; type 6 then ends
// the whole outline.
OutlineData PolygonOutline(const std::vector<Contour>& contours) {
  OutlineData o;
  for (const Contour& c : contours) {
    o.Start(c[0].x, c[0].y);
    for (size_t i = 1; i < c.size(); ++i) o.Line(c[i].x, c[i].y);
    o.EndContour();
  }
  o.Type(6);
  return o;
}

int Raster::count() const {
  int n = 0;
  for (uint8_t v : px) n += v != 0;
  return n;
}

namespace {

// Bits 12 to 14 of the option word equal to 1 mark a bitmap result; any other value is read as a
// run list.
bool isBitmapResult(const FNT_RasterDescriptor& d) { return ((d.optionWord >> 12) & 7u) == 1; }

}  // namespace

// The origin is the floor of the result's box. Bitmap rows are either 1 bit per pixel, most
// significant first, or 1 byte per pixel. A run list holds one count per line, then runs of
// inclusive first and last columns, each preceded by a level when the depth is 8; 1-bit runs get
// level 1. Runs are clipped to the width.
Raster Decode(const FNT_RasterDescriptor& d) {
  Raster r;
  const uint8_t* g = d.result;
  r.x0 = static_cast<int>(std::floor(d.box[0]));
  r.y0 = static_cast<int>(std::floor(d.box[1]));
  r.height = FNT_RasterGlyph_Get16(g, FNT_GLYPH_HEIGHT);
  r.width = FNT_RasterGlyph_Get16(g, FNT_GLYPH_WIDTH);
  r.px.assign(static_cast<size_t>(r.width) * r.height, 0);
  if (isBitmapResult(d)) {
    int rowBytes = FNT_RasterGlyph_Get16(g, FNT_GLYPH_ROW_BYTES);
    bool eight = g[FNT_GLYPH_BITMAP_BITS] == 8;
    const uint8_t* rows = g + FNT_GLYPH_BITMAP_DATA;
    for (int i = 0; i < r.height; ++i)
      for (int j = 0; j < r.width; ++j) {
        const uint8_t* row = rows + static_cast<size_t>(i) * rowBytes;
        r.px[static_cast<size_t>(i) * r.width + j] =
            eight ? row[j] : ((row[j >> 3] >> (7 - (j & 7))) & 1);
      }
    return r;
  }
  bool eight = g[FNT_GLYPH_RUN_BITS] == 8;
  int lines = FNT_RasterGlyph_Get16(g, FNT_GLYPH_RUN_LINES);
  const uint8_t* counts = g + FNT_GLYPH_RUN_DATA;
  const uint8_t* run = counts + 2 * lines;
  for (int i = 0; i < lines && i < r.height; ++i) {
    int n = FNT_RasterGlyph_Get16(counts, 2 * i);
    for (int k = 0; k < n; ++k) {
      uint16_t level = 1;
      if (eight) {
        level = FNT_RasterGlyph_Get16(run, 0);
        run += 2;
      }
      int first = FNT_RasterGlyph_Get16(run, 0), last = FNT_RasterGlyph_Get16(run, 2);
      run += 4;
      for (int j = first; j <= last && j < r.width; ++j)
        r.px[static_cast<size_t>(i) * r.width + j] = static_cast<uint8_t>(level);
    }
  }
  return r;
}

// Returns an empty string for a well-formed result, otherwise a short reason. A result with zero
// width and height must be exactly 112 bytes.
std::string CheckResult(const FNT_RasterDescriptor& d) {
  if (d.status != 0 || d.result == nullptr || d.ownerMark != 2) return "no result";
  const uint8_t* g = d.result;
  int height = FNT_RasterGlyph_Get16(g, FNT_GLYPH_HEIGHT);
  int width = FNT_RasterGlyph_Get16(g, FNT_GLYPH_WIDTH);
  if (height != d.height || width != d.width) return "descriptor size differs";
  if (height == 0 && width == 0) return d.resultSize == 112 ? "" : "bare header size";
  if (isBitmapResult(d)) {
    int rowBytes = FNT_RasterGlyph_Get16(g, FNT_GLYPH_ROW_BYTES);
    int bits = g[FNT_GLYPH_BITMAP_BITS];
    // At depth 8 a row is one byte per pixel, otherwise ceil(width / 8).
    int want = bits == 8 ? width : (width + 7) / 8;
    if (rowBytes != want || g[FNT_GLYPH_BITMAP_ONE] != 1) return "bad bitmap header";
    if (d.resultSize < FNT_GLYPH_BITMAP_DATA + size_t(rowBytes) * height) return "bitmap short";
    return "";
  }
  bool eight = g[FNT_GLYPH_RUN_BITS] == 8;
  int lines = FNT_RasterGlyph_Get16(g, FNT_GLYPH_RUN_LINES);
  int runs = FNT_RasterGlyph_Get16(g, FNT_GLYPH_RUN_COUNT);
  if (lines != height) return "line count " + std::to_string(lines);
  // Each run takes 4 bytes, plus 2 for its level at depth 8.
  size_t need = FNT_GLYPH_RUN_DATA + 2 * size_t(lines) + size_t(runs) * (eight ? 6 : 4);
  if (d.resultSize < need) return "run list short";
  const uint8_t* counts = g + FNT_GLYPH_RUN_DATA;
  const uint8_t* run = counts + 2 * lines;
  int total = 0;
  for (int i = 0; i < lines; ++i) {
    int n = FNT_RasterGlyph_Get16(counts, 2 * i);
    int previous = -1;
    for (int k = 0; k < n; ++k) {
      if (eight) {
        int level = FNT_RasterGlyph_Get16(run, 0);
        if (level != 85 && level != 170 && level != 255) return "level " + std::to_string(level);
        run += 2;
      }
      int first = FNT_RasterGlyph_Get16(run, 0), last = FNT_RasterGlyph_Get16(run, 2);
      run += 4;
      // Runs must lie inside the width and strictly increase along a line. A run may start right
      // after the previous one ends (last 5, first 6) but must not overlap it.
      if (first > last || last >= width || first <= previous)
        return "bad run on line " + std::to_string(i);
      previous = last;
    }
    total += n;
  }
  if (total != runs) return "run total";
  return "";
}

Raster ReferenceScan(const std::vector<Contour>& contours, bool evenOdd, const Raster& like,
                     int scale) {
  Raster r = like;
  std::fill(r.px.begin(), r.px.end(), 0);
  // Samples each pixel centre (j + 0.5, i + 0.5) against the edges crossing that row's centre
  // line.
  for (int i = 0; i < r.height; ++i) {
    double yc = i + 0.5;
    std::vector<std::pair<double, int>> crossings;
    for (const Contour& c : contours)
      for (size_t k = 0; k < c.size(); ++k) {
        const Pt& a = c[k];
        const Pt& b = c[(k + 1) % c.size()];
        // Glyph points are floats; the converter works relative to its origin.
        double ay = static_cast<float>(static_cast<float>(a.y) - double(r.y0)) * scale;
        double by = static_cast<float>(static_cast<float>(b.y) - double(r.y0)) * scale;
        double ax = static_cast<float>(static_cast<float>(a.x) - double(r.x0)) * scale;
        double bx = static_cast<float>(static_cast<float>(b.x) - double(r.x0)) * scale;
        // Edges with increasing y count +1 and the others -1. Horizontal edges have lo == hi, so
        // the half-open test below always skips them.
        int w = by >= ay ? 1 : -1;
        double lo = std::min(ay, by), hi = std::max(ay, by);
        // The half-open range counts a vertex shared by two edges once. For the rectangle
        // (0,0)-(4,2), row 0 meets the left edge (w -1) and the right edge (w +1). Centre 0.5 sees
        // only the left one, winding -1, so it is inside; centre 4.5 sees both, winding 0, so it
        // is outside.
        if (!(lo < yc && yc <= hi)) continue;
        double x = ay == by ? ax : ax + (yc - ay) * (bx - ax) / (by - ay);
        crossings.push_back({x, w});
      }
    for (int j = 0; j < r.width; ++j) {
      double xc = j + 0.5;
      int winding = 0, count = 0;
      for (auto& [x, w] : crossings)
        if (x < xc) winding += w, ++count;
      // Even-odd counts crossings to the left of the centre; nonzero sums their windings.
      bool inside = evenOdd ? (count & 1) != 0 : winding != 0;
      r.px[static_cast<size_t>(i) * r.width + j] = inside ? 1 : 0;
    }
  }
  return r;
}

double DistanceToOutline(const std::vector<Contour>& contours, double x, double y) {
  double best = 1e300;
  for (const Contour& c : contours)
    for (size_t k = 0; k < c.size(); ++k) {
      const Pt& a = c[k];
      const Pt& b = c[(k + 1) % c.size()];
      double dx = b.x - a.x, dy = b.y - a.y;
      double len2 = dx * dx + dy * dy;
      // The parameter of the nearest point on the segment, clamped to its ends; a zero-length edge
      // uses its start point.
      double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      double px = a.x + t * dx - x, py = a.y + t * dy - y;
      best = std::min(best, std::sqrt(px * px + py * py));
    }
  return best;
}
