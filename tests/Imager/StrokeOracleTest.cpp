// Whole strokes through the path, the segmenters, the stroker and its pens,
// painted pixel by pixel by the plain primitive painter, against cairo (no
// antialiasing, same width, caps, joins and miter limit, also under a
// non-uniform ctm) and, under exclusive-or, against the union of the stroke's
// own pieces.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GeometryServices.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/geometry/IMG_PointPathFill.h"
#include "Imager/geometry/IMG_Segmenter.h"
#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "StrokeRecorder.h"
#include "support/PrimitivePainter.h"

namespace {

constexpr int kSize = 240;

// Paint counts per pixel of the recorded calls, as the page manager paints them.
std::vector<int> paint(const StrokeRecorder& recorder) {
  PrimitivePainter painter(kSize, kSize);
  std::vector<int> counts(kSize * kSize, 0);
  for (const StrokeCall& c : recorder.calls) {
    PrimitivePainter::Coverage cov;
    if (c.kind == 'S') {
      cov = painter.Span(PM_Span{c.span.y, c.span.x0, c.span.x1});
    } else if (c.kind == 'R') {
      cov = painter.Rectangle(
          PM_Rectangle{c.rectangle.y0, c.rectangle.y1, c.rectangle.x0, c.rectangle.x1});
    } else if (c.kind == 'T') {
      const IMG_PMITrapezoid& t = c.trapezoid;
      cov = painter.Trapezoid(
          PM_Trapezoid{t.y0, t.y1, t.leftX, t.rightX, t.leftSlope, t.rightSlope});
    } else if (c.kind == 'L') {
      // The interface sends the line downwards with pixel centres at .5.
      IMG_PMIThinLine l = c.line;
      if (l.y1 < l.y0) l = {l.x1, l.y1, l.x0, l.y0};
      cov = painter.ThinLine(PM_ThinLine{l.x0 + 0.5f, l.y0 + 0.5f, l.x1 + 0.5f, l.y1 + 0.5f});
    } else {
      continue;
    }
    for (size_t i = 0; i < counts.size(); ++i) counts[i] += cov.counts[i];
  }
  return counts;
}

struct Stroke {
  const char* name;
  std::vector<IMG_FloatPoint> points;
  bool closed;
  float width;
  int32_t cap;
  int32_t join;
  float miterLimit;
  IMG_Matrix ctm;
};

// cairo's pixels of the same stroke: 1 inside.
std::vector<uint8_t> cairoStroke(const Stroke& s) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_matrix_t m;
  cairo_matrix_init(&m, s.ctm.a, s.ctm.b, s.ctm.c, s.ctm.d, s.ctm.tx, s.ctm.ty);
  cairo_set_matrix(cr, &m);
  cairo_move_to(cr, s.points[0].x, s.points[0].y);
  for (size_t i = 1; i < s.points.size(); ++i) cairo_line_to(cr, s.points[i].x, s.points[i].y);
  if (s.closed) cairo_close_path(cr);
  cairo_set_line_width(cr, s.width);
  static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                          CAIRO_LINE_CAP_SQUARE};
  static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                            CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_cap(cr, caps[s.cap]);
  cairo_set_line_join(cr, joins[s.join]);
  cairo_set_miter_limit(cr, s.miterLimit);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_stroke(cr);
  cairo_surface_flush(surface);
  std::vector<uint8_t> out(kSize * kSize);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) out[y * kSize + x] = data[y * stride + x] > 127 ? 1 : 0;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

class StrokeOracleTest : public ::testing::Test {
 protected:
  StrokeOracleTest() : recorder(kSize, kSize) {
    IMG_GraphicsContext_SetDefaults(&gc);
    filter = IMG_TagFilter2Bit_Create(&services.context, recorder.get());
  }
  ~StrokeOracleTest() override { IMG_TagFilter2Bit_Destroy(filter); }

  void setStroke(const Stroke& s) {
    gc.lineWidth = s.width;
    gc.lineCap = s.cap;
    gc.lineJoin = s.join;
    gc.miterLimit = s.miterLimit;
    gc.ctm = s.ctm;
  }
  IMG_Path* build(const Stroke& s) {
    IMG_Path* path = IMG_Path_Create(&services.context, &gc);
    EXPECT_EQ(IMG_Path_MoveTo(path, s.points.data(), 1, 1), 0);
    EXPECT_EQ(IMG_Path_LineTo(path, s.points.data() + 1, int32_t(s.points.size() - 1), 1), 0);
    if (s.closed) {
      EXPECT_EQ(IMG_Path_ClosePath(path), 0);
    }
    return path;
  }
  // The stroke's paint counts through the whole stroke operation.
  std::vector<int> stroke(const Stroke& s) {
    setStroke(s);
    IMG_Path* path = build(s);
    recorder.calls.clear();
    IMG_TagFilter2Bit_ResetForObject(filter);
    EXPECT_EQ(IMG_Path_Stroke(path, &services.context, recorder.get(), filter, &gc), 0);
    IMG_Path_Destroy(path);
    return paint(recorder);
  }

  GeometryServices services;
  StrokeRecorder recorder;
  IMG_GraphicsContext gc{};
  IMG_TagFilter2Bit* filter = nullptr;
};

const IMG_Matrix kIdentity{1, 0, 0, 1, 0, 0};
const IMG_Matrix kStretch{1.6f, 0, 0, 0.8f, 10, 20};
const IMG_Matrix kShear{1.2f, 0.3f, -0.4f, 0.9f, 60, 10};
const IMG_Matrix kMirror{-1, 0, 0, 1, 230, 0};

const std::vector<IMG_FloatPoint> kZigzag = {{30, 40}, {110, 60}, {60, 130}, {190, 170}, {200, 60}};
const std::vector<IMG_FloatPoint> kSquare = {{40, 40}, {160, 50}, {150, 170}, {50, 160}};

const Stroke kStrokes[] = {
    {"zigzag miter butt", kZigzag, false, 12, 0, 0, 10, kIdentity},
    {"zigzag miter limited square", kZigzag, false, 12, 2, 0, 1.5f, kIdentity},
    {"zigzag bevel round", kZigzag, false, 9, 1, 2, 10, kIdentity},
    {"zigzag round round", kZigzag, false, 14, 1, 1, 10, kIdentity},
    {"closed miter", kSquare, true, 10, 0, 0, 10, kIdentity},
    {"closed round", kSquare, true, 16, 0, 1, 10, kIdentity},
    {"mirrored round", kZigzag, false, 11, 1, 1, 10, kMirror},
    {"stretched miter square", {{20, 30}, {90, 40}, {60, 150}}, false, 9, 2, 0, 10, kStretch},
    {"stretched round", {{20, 30}, {90, 40}, {60, 150}, {120, 200}}, false, 10, 1, 1, 10, kStretch},
    {"sheared bevel butt", {{10, 20}, {100, 40}, {60, 150}}, false, 12, 0, 2, 10, kShear},
};

// Pixels that differ from cairo are allowed only within 1.5 pixels of cairo's
// stroke boundary (a pixel of the other value within that distance).
TEST_F(StrokeOracleTest, CopyStrokesMatchCairoAwayFromTheBoundary) {
  for (const Stroke& s : kStrokes) {
    SCOPED_TRACE(s.name);
    const std::vector<int> ours = stroke(s);
    const std::vector<uint8_t> theirs = cairoStroke(s);
    int differing = 0, inside = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const bool mine = ours[y * kSize + x] > 0, cairo = theirs[y * kSize + x] != 0;
        inside += cairo;
        if (mine == cairo) continue;
        bool nearBoundary = false;
        for (int dy = -1; dy <= 1 && !nearBoundary; ++dy)
          for (int dx = -1; dx <= 1 && !nearBoundary; ++dx) {
            const int u = x + dx, v = y + dy;
            if (u < 0 || v < 0 || u >= kSize || v >= kSize) continue;
            nearBoundary = (theirs[v * kSize + u] != 0) != cairo;
          }
        if (!nearBoundary) {
          ++differing;
          if (differing < 5) ADD_FAILURE() << "pixel " << x << "," << y << " ours " << mine;
        }
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inside, 500);
  }
}

// Under exclusive-or the stroke paints each pixel of the union of its pieces
// exactly once: no holes where bodies, joins and caps overlap.
TEST_F(StrokeOracleTest, ExclusiveOrStrokesPaintTheUnionOfTheirPiecesOnce) {
  for (const Stroke& s : kStrokes) {
    SCOPED_TRACE(s.name);
    gc.ropCode = 7;
    const std::vector<int> xorCounts = stroke(s);

    // The same pieces collected by a stroker of our own, each filled alone.
    setStroke(s);
    IMG_Path* path = build(s);
    IMG_PointPath_EndSubpath(path->pointPath);
    IMG_Stroker* stroker = IMG_Stroker_Create(&services.context, recorder.get(), filter, &gc);
    ASSERT_NE(stroker->outline, nullptr);
    IMG_Segmenter* segmenter =
        IMG_Segmenter_CreateSolid(&services.context, recorder.get(), &gc, path, stroker);
    ASSERT_EQ(IMG_Segmenter_Run(segmenter, path->pointPath), 0);
    IMG_Segmenter_Destroy(segmenter);
    std::vector<int> unionCounts(kSize * kSize, 0);
    IMG_PointPath* pieces = stroker->outline->pointPath;
    IMG_PointPath_Rewind(pieces);
    const IMG_FloatPoint* p = nullptr;
    std::vector<std::vector<IMG_FloatPoint>> polygons;
    while (const IMG_PointRecord* r = IMG_PointPath_NextRecord(pieces, &p)) {
      if (r->op == IMG_POINT_MOVE) polygons.emplace_back();
      if (r->op <= IMG_POINT_LINE) polygons.back().insert(polygons.back().end(), p, p + r->count);
    }
    IMG_Stroker_Destroy(stroker);
    IMG_Path_Destroy(path);
    ASSERT_GE(polygons.size(), 3u);
    gc.ropCode = 13;
    gc.fillMode = 1;
    for (const auto& polygon : polygons) {
      IMG_PointPath* one = IMG_PointPath_Create(&services.context);
      IMG_PointPath_MoveTo(one, polygon.data(), int32_t(polygon.size()));
      IMG_PointPath_CloseSubpath(one);
      recorder.calls.clear();
      ASSERT_EQ(IMG_PointPath_Fill(0, one, &services.context, recorder.get(), &gc), 0);
      const std::vector<int> counts = paint(recorder);
      for (size_t i = 0; i < counts.size(); ++i) unionCounts[i] += counts[i];
      IMG_PointPath_Destroy(one);
    }
    gc.fillMode = 0;
    // Each piece rounds its own edges, so pixels on the pieces' borders may
    // differ; a pixel whose neighbours all lie in the union is a hole when the
    // stroke leaves it white, one with no neighbour in it is painted wrongly.
    auto all = [&](int x, int y, bool inUnion) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int u = x + dx, v = y + dy;
          const bool in = u >= 0 && v >= 0 && u < kSize && v < kSize && unionCounts[v * kSize + u] > 0;
          if (in != inUnion) return false;
        }
      return true;
    };
    int holes = 0, extra = 0, twice = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int i = y * kSize + x;
        holes += xorCounts[i] == 0 && all(x, y, true);
        extra += xorCounts[i] > 0 && all(x, y, false);
        twice += xorCounts[i] > 1;
      }
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(twice, 0);  // drawn twice, every pixel goes back to white
  }
}

// Thin polylines under exclusive-or keep the pixels consecutive segments
// share (and the start pixel of a closed one): each is painted an odd number
// of times, which any raster operation shows as painted once.
TEST_F(StrokeOracleTest, ThinPolylinesUnderExclusiveOrKeepTheirVertexPixels) {
  const Stroke thin[] = {
      {"open zigzag", kZigzag, false, 1, 0, 0, 10, kIdentity},
      {"closed square", kSquare, true, 1, 0, 0, 10, kIdentity},
      {"back and forth", {{20, 20}, {120, 60}, {20, 20}, {30, 200}}, false, 1, 1, 1, 10, kIdentity},
      {"mirrored", kZigzag, false, 0.5f, 0, 0, 10, kMirror},
  };
  for (const Stroke& s : thin) {
    SCOPED_TRACE(s.name);
    gc.ropCode = 7;
    const std::vector<int> counts = stroke(s);
    EXPECT_EQ(recorder.count('L'), int(s.points.size()) - (s.closed ? 0 : 1));
    std::vector<IMG_FloatPoint> device(s.points.size());
    IMG_Matrix_TransformPoints(&s.ctm, int32_t(s.points.size()), s.points.data(), device.data());
    const size_t first = s.closed ? 0 : 1, last = s.closed ? device.size() : device.size() - 1;
    for (size_t i = first; i < last; ++i) {
      const int x = int(std::floor(device[i].x + 0.5f)), y = int(std::trunc(device[i].y + 0.5f));
      EXPECT_EQ(counts[y * kSize + x] % 2, 1) << "vertex " << i << " at " << x << "," << y;
    }
  }
}

}  // namespace
