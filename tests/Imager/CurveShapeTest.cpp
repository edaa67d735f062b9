// The line, scanline-set, rectangle-set, ellipse, Bezier and round-rectangle
// shapes: the walks the line stroke makes, the device forms, the outlines they
// append to paths, and their failures.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "GeometryServices.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/src/IMG_BezierShape.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_EllipseShape.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_LineShape.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_RectangleSetShape.h"
#include "Imager/src/IMG_RoundRectangleShape.h"
#include "Imager/src/IMG_ScanlineSetShape.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "RecordingStroker.h"
#include "StrokeRecorder.h"
#include "services/HB_Services.h"

namespace {

struct Record {
  uint16_t op;
  std::vector<IMG_FloatPoint> points;
};

std::vector<Record> records(IMG_Path* path) {
  std::vector<Record> out;
  IMG_PointPath_Rewind(path->pointPath);
  const IMG_FloatPoint* p = nullptr;
  while (const IMG_PointRecord* r = IMG_PointPath_NextRecord(path->pointPath, &p))
    out.push_back({r->op, std::vector<IMG_FloatPoint>(p, p + r->count)});
  return out;
}

std::vector<IMG_FloatPoint> allPoints(IMG_Path* path) {
  std::vector<IMG_FloatPoint> out;
  for (const Record& r : records(path)) out.insert(out.end(), r.points.begin(), r.points.end());
  return out;
}

class CurveShapeTest : public ::testing::Test {
 protected:
  CurveShapeTest() {
    IMG_GraphicsContext_SetDefaults(&gc);
    filter = IMG_TagFilter2Bit_Create(&services.context, recorder.get());
    path = IMG_Path_Create(&services.context, &gc);
  }
  ~CurveShapeTest() override {
    for (IMG_GeometricShape* s : shapes) s->destroy(s);
    IMG_Path_Destroy(path);
    IMG_TagFilter2Bit_Destroy(filter);
  }
  template <typename T>
  T* keep(T* shape) {
    EXPECT_NE(shape, nullptr);
    if (shape != nullptr) shapes.push_back(&shape->head);
    return shape;
  }
  // Arrays the shapes take over, from the pool as the command processor gives them.
  template <typename T>
  T* pooled(std::vector<T> values) {
    auto* p = static_cast<T*>(HB_Services_Alloc(services.services, sizeof(T) * values.size()));
    std::copy(values.begin(), values.end(), p);
    return p;
  }
  int32_t fill(IMG_GeometricShape* s) {
    recorder.calls.clear();
    IMG_TagFilter2Bit_ResetForObject(filter);
    return s->fill(s, recorder.get(), filter, &gc);
  }
  int32_t stroke(IMG_GeometricShape* s) {
    recorder.calls.clear();
    IMG_TagFilter2Bit_ResetForObject(filter);
    return s->stroke(s, recorder.get(), filter, &gc);
  }

  GeometryServices services;
  StrokeRecorder recorder;
  IMG_GraphicsContext gc{};
  IMG_TagFilter2Bit* filter = nullptr;
  IMG_Path* path = nullptr;
  std::vector<IMG_GeometricShape*> shapes;
};

TEST_F(CurveShapeTest, LineStrokeWalks) {
  const IMG_FloatPoint o{0, 0}, a{10, 0}, b{10, 10}, c{0, 10};
  struct Case {
    const char* name;
    std::vector<IMG_FloatPoint> points;
    std::vector<StrokerCall> expected;
  };
  const Case cases[] = {
      {"closed five points",
       {o, a, b, c, o},
       {{'S', o, a}, {'S', a, b}, {'J', o, a, b}, {'S', b, c}, {'J', a, b, c}, {'S', c, o},
        {'J', b, c, o}, {'J', c, o, a}}},
      {"repeated points", {o, o, a, a, b}, {{'S', o, a}, {'S', a, b}, {'J', o, a, b}, {'C', a, b}, {'C', a, o}}},
      {"three equal points", {b, b, b}, {}},
      {"two equal points", {b, b}, {{'C', b, b}, {'C', b, b}, {'S', b, b}}},
      {"two points", {o, a}, {{'C', o, a}, {'C', a, o}, {'S', o, a}}},
      {"one point", {a}, {}},
      {"back and forth", {o, a, o}, {{'S', o, a}, {'S', a, o}, {'J', o, a, o}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RecordingStroker stroker(&gc, 10);
    ASSERT_EQ(IMG_LineShape_StrokeDevicePoints(&stroker.stroker, k.points.data(),
                                               int32_t(k.points.size())),
              0);
    EXPECT_EQ(stroker.calls, k.expected);
  }
  RecordingStroker failing(&gc, 10);
  failing.failAt = 1;
  const IMG_FloatPoint three[3] = {o, a, b};
  EXPECT_EQ(IMG_LineShape_StrokeDevicePoints(&failing.stroker, three, 3), -1);
  EXPECT_EQ(failing.calls.size(), 2u);
}

TEST_F(CurveShapeTest, LineStrokesSolidDashedAndUnderExclusiveOr) {
  gc.lineWidth = 4;
  float pattern[2] = {3, 1};
  gc.dashArray = pattern;
  gc.dashCount = 2;
  IMG_LineShape* line = keep(IMG_LineShape_Create(&services.context, 2, pooled<IMG_FloatPoint>({{10, 50}, {110, 50}})));
  // Solid, copy: the rectangle pen's one band, inside the object's bracket.
  ASSERT_EQ(stroke(&line->head), 0);
  EXPECT_EQ(recorder.count('R'), 1);
  EXPECT_EQ(recorder.calls.front().kind, 'A');
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  // Line type 2 goes through the path's stroke: dashes of 36 and gaps of 12.
  gc.lineType = 2;
  ASSERT_EQ(stroke(&line->head), 0);
  EXPECT_EQ(recorder.count('R'), 3);
  // Under exclusive-or the outline is filled once.
  gc.lineType = 0;
  gc.ropCode = 7;
  ASSERT_EQ(stroke(&line->head), 0);
  EXPECT_EQ(recorder.count('R') + recorder.count('T'), 1);
  EXPECT_EQ(recorder.count('A'), 1);
  // With AdjustStroke the device points are snapped to the quarter grid.
  gc.ropCode = 13;
  gc.adjustStroke = 1;
  gc.ctm = IMG_Matrix{1, 0, 0, 1, 0.4f, 0.1f};
  ASSERT_EQ(stroke(&line->head), 0);
  ASSERT_EQ(recorder.count('R'), 1);
  for (const StrokeCall& call : recorder.calls) {
    if (call.kind == 'R') {
      EXPECT_FLOAT_EQ(call.rectangle.x0, 10.25f);
    }
  }
  // A failing primitive: -1, and the object is still ended.
  gc.adjustStroke = 0;
  recorder.failAt = 1;
  EXPECT_EQ(stroke(&line->head), -1);
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  recorder.failAt = -1;
}

TEST_F(CurveShapeTest, LineFills) {
  IMG_LineShape* triangle = keep(IMG_LineShape_Create(
      &services.context, 4, pooled<IMG_FloatPoint>({{10, 10}, {60, 10}, {10, 60}, {10, 10}})));
  ASSERT_EQ(fill(&triangle->head), 0);
  EXPECT_GT(recorder.count('T'), 0);
  IMG_LineShape* two = keep(IMG_LineShape_Create(&services.context, 2, pooled<IMG_FloatPoint>({{10, 10}, {60, 10}})));
  ASSERT_EQ(fill(&two->head), 0);
  EXPECT_EQ(recorder.count('T') + recorder.count('R') + recorder.count('S'), 0);
  EXPECT_EQ(two->head.fillDevice(&two->head, recorder.get(), &gc), -1);
  EXPECT_EQ(two->head.addToPath(&two->head, path, &gc, 1), -1);
}

TEST_F(CurveShapeTest, ScanlineSets) {
  IMG_ScanlineSetShape* set = keep(IMG_ScanlineSetShape_Create(
      &services.context, 2, pooled<IMG_FloatPoint>({{3, 7}, {0, 9}}), pooled<uint16_t>({5, 2})));
  ASSERT_EQ(fill(&set->head), 0);
  ASSERT_EQ(recorder.count('R'), 2);
  const IMG_PMIRectangle& r = recorder.calls[1].rectangle;
  EXPECT_EQ(r.y0, 7);
  EXPECT_EQ(r.y1, 7);
  EXPECT_FLOAT_EQ(r.x0, 3);
  EXPECT_FLOAT_EQ(r.x1, 8);
  EXPECT_EQ(recorder.calls[1].shiftX, 1);
  EXPECT_EQ(recorder.calls[1].shiftY, 1);
  // Rotated by 30 degrees: each run a one-unit-high parallelogram of the path fill.
  const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  gc.ctm = IMG_Matrix{10 * c, 10 * s, -10 * s, 10 * c, 100, 20};
  ASSERT_EQ(fill(&set->head), 0);
  EXPECT_EQ(recorder.count('R'), 0);
  EXPECT_GE(recorder.count('A'), 1);
  const auto rows = recorder.rows();
  EXPECT_GT(rows.size(), 20u);
  // The stroke always fails with its message.
  testing::internal::CaptureStderr();
  EXPECT_EQ(stroke(&set->head), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR! ScanlineSet_stroke");
  // The first failing run ends the fill.
  gc.ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
  recorder.failAt = 1;
  EXPECT_EQ(fill(&set->head), -1);
  recorder.failAt = -1;
}

TEST_F(CurveShapeTest, RectangleSetsFillTheirCellsUnderTagOne) {
  int32_t tag = 0;
  recorder.get()->operations.StartAttribute = [](IMG_PMI*, int32_t t) {
    return t == 1 ? 0 : -1;
  };
  (void)tag;
  // Two blocks: one row of two cells 10 high, then two rows of one cell 5 high.
  IMG_RectangleSetShape* set = keep(IMG_RectangleSetShape_Create(
      &services.context, 4, 2, 100, pooled<uint16_t>({1, 2}), pooled<uint16_t>({2, 1}),
      pooled<float>({10, 5}), pooled<float>({0, 20, 40, 60}), pooled<float>({10, 10, 30, 5}), 1));
  ASSERT_EQ(fill(&set->head), 0);
  ASSERT_EQ(recorder.count('R'), 4);
  const int32_t rows[4][2] = {{100, 109}, {100, 109}, {110, 114}, {115, 119}};
  const float xs[4][2] = {{0, 10}, {20, 30}, {40, 70}, {60, 65}};
  int i = 0;
  for (const StrokeCall& call : recorder.calls) {
    if (call.kind != 'R') continue;
    EXPECT_EQ(call.rectangle.y0, rows[i][0]);
    EXPECT_EQ(call.rectangle.y1, rows[i][1]);
    EXPECT_FLOAT_EQ(call.rectangle.x0, xs[i][0]);
    EXPECT_FLOAT_EQ(call.rectangle.x1, xs[i][1]);
    ++i;
  }
  // A grid naming more cells than the set holds stops at its last cell.
  IMG_RectangleSetShape* short_ = keep(IMG_RectangleSetShape_Create(
      &services.context, 1, 1, 0, pooled<uint16_t>({3}), pooled<uint16_t>({3}),
      pooled<float>({4}), pooled<float>({0}), pooled<float>({4}), 1));
  ASSERT_EQ(fill(&short_->head), 0);
  EXPECT_EQ(recorder.count('R'), 1);
  EXPECT_EQ(set->head.stroke(&set->head, recorder.get(), filter, &gc), -1);
  EXPECT_EQ(set->head.fillDevice(&set->head, recorder.get(), &gc), -1);
}

TEST_F(CurveShapeTest, DegenerateEllipses) {
  IMG_EllipseShape* thin = keep(IMG_EllipseShape_Create(&services.context, 0, 5, {10, 10}, 0, 360, 0));
  ASSERT_EQ(fill(&thin->head), 0);
  ASSERT_EQ(recorder.count('L'), 1);
  for (const StrokeCall& call : recorder.calls) {
    if (call.kind != 'L') continue;
    {
      EXPECT_FLOAT_EQ(call.line.x0, 10);
      EXPECT_FLOAT_EQ(call.line.y0, 5);
      EXPECT_FLOAT_EQ(call.line.x1, 10);
      EXPECT_FLOAT_EQ(call.line.y1, 15);
    }
  }
  // Stroked as that segment (a thin pen: one thin line).
  ASSERT_EQ(stroke(&thin->head), 0);
  EXPECT_EQ(recorder.count('L'), 1);
  IMG_EllipseShape* flat = keep(IMG_EllipseShape_Create(&services.context, 4, 0, {10, 10}, 0, 90, 2));
  gc.ctm = IMG_Matrix{2, 0, 0, 2, 1, 1};
  ASSERT_EQ(fill(&flat->head), 0);
  ASSERT_EQ(recorder.count('L'), 1);
  EXPECT_FLOAT_EQ(recorder.calls[1].line.x0, 13);
  EXPECT_FLOAT_EQ(recorder.calls[1].line.x1, 29);
  IMG_EllipseShape* dot = keep(IMG_EllipseShape_Create(&services.context, 0, 0, {10.5f, 10.7f}, 0, 90, 0));
  recorder.calls.clear();
  ASSERT_EQ(dot->head.fillDevice(&dot->head, recorder.get(), &gc), 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].span.y, 10);
  EXPECT_FLOAT_EQ(recorder.calls[0].span.x0, 10.5f);
  EXPECT_FLOAT_EQ(recorder.calls[0].span.x1, 11.5f);
}

TEST_F(CurveShapeTest, EllipseOutlines) {
  // A pie from 0 to 90 degrees: the arc, a line to the centre, back to the start.
  IMG_EllipseShape* pie = keep(IMG_EllipseShape_Create(&services.context, 20, 10, {50, 50}, 0, 90, 2));
  ASSERT_EQ(pie->head.addToPath(&pie->head, path, &gc, 1), 0);
  auto points = allPoints(path);
  ASSERT_GE(points.size(), 5u);
  EXPECT_FLOAT_EQ(points.front().x, 70);
  EXPECT_FLOAT_EQ(points.front().y, 50);
  EXPECT_FLOAT_EQ(points[points.size() - 3].x, 50);  // the arc's end
  EXPECT_FLOAT_EQ(points[points.size() - 3].y, 60);
  EXPECT_FLOAT_EQ(points[points.size() - 2].x, 50);  // the centre
  EXPECT_FLOAT_EQ(points[points.size() - 2].y, 50);
  EXPECT_FLOAT_EQ(points.back().x, 70);
  for (size_t i = 1; i + 2 < points.size(); ++i) {
    const double dx = (points[i].x - 50) / 20, dy = (points[i].y - 50) / 10;
    EXPECT_NEAR(dx * dx + dy * dy, 1, 0.05) << i;
  }
  // An arc with no segment appends its start point, a spoke to the centre and back.
  IMG_Path_Reset(path);
  IMG_EllipseShape* empty = keep(IMG_EllipseShape_Create(&services.context, 20, 10, {50, 50}, 90, 90, 2));
  ASSERT_EQ(empty->head.addToPath(&empty->head, path, &gc, 1), 0);
  points = allPoints(path);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[0].x, 50, 1e-4);
  EXPECT_NEAR(points[0].y, 60, 1e-4);
  EXPECT_FLOAT_EQ(points[1].y, 50);
  EXPECT_NEAR(points[2].y, 60, 1e-4);
  // A chord closes on the arc's start; the ellipse continues a path with a line.
  IMG_Path_Reset(path);
  const IMG_FloatPoint here{5, 5};
  IMG_Path_MoveTo(path, &here, 1, 1);
  IMG_EllipseShape* chord = keep(IMG_EllipseShape_Create(&services.context, 20, 10, {50, 50}, 0, 180, 1));
  ASSERT_EQ(chord->head.addToPath(&chord->head, path, &gc, 1), 0);
  points = allPoints(path);
  EXPECT_FLOAT_EQ(points[0].x, 5);
  EXPECT_FLOAT_EQ(points[1].x, 70);
  EXPECT_FLOAT_EQ(points.back().x, 70);
  // Angles out of range fail every operation.
  IMG_EllipseShape* wrong = keep(IMG_EllipseShape_Create(&services.context, 20, 10, {50, 50}, 400, 90, 0));
  EXPECT_EQ(wrong->head.addToPath(&wrong->head, path, &gc, 1), -1);
  EXPECT_EQ(fill(&wrong->head), -1);
  EXPECT_EQ(stroke(&wrong->head), -1);
  EXPECT_EQ(wrong->head.fillDevice(&wrong->head, recorder.get(), &gc), -1);
  // A full ellipse in device space fills rows 40..59.
  IMG_EllipseShape* full = keep(IMG_EllipseShape_Create(&services.context, 20, 10, {50, 50}, 0, 360, 0));
  recorder.calls.clear();
  ASSERT_EQ(full->head.fillDevice(&full->head, recorder.get(), &gc), 0);
  const auto rows = recorder.rows();
  EXPECT_EQ(rows.begin()->first, 40);
  EXPECT_EQ(rows.rbegin()->first, 59);
  gc.lineWidth = 6;
  ASSERT_EQ(stroke(&full->head), 0);
  EXPECT_GT(recorder.count('T'), 10);
}

// A device pen far larger than the page (a round cap of an enormous line):
// the page's rows get exactly what the whole walk gives them, and only the
// bands near the page are drawn.
TEST_F(CurveShapeTest, DeviceCircleLargerThanThePageWalksOnlyThePageRows) {
  struct Case {
    const char* name;
    IMG_FloatPoint centre;
  };
  const Case cases[] = {{"centre on the page", {150, 50}},
                        {"above, its bottom on the page", {150, -199950}},
                        {"below, its top on the page", {150, 200040}},
                        {"beside, reaching over the page", {-199900, 50}}};
  const auto onPage = [](const StrokeRecorder& r) {
    std::map<int32_t, std::vector<std::pair<double, double>>> out;
    for (const auto& [y, extents] : r.rows())
      if (y >= 0 && y < 100) out[y] = extents;
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMG_CircleShape* circle =
        keep(IMG_CircleShape_Create(&services.context, 2e5f, c.centre, 0, 360, 0));
    StrokeRecorder page(300, 100), unbounded(0, 0);
    ASSERT_EQ(circle->head.fillDevice(&circle->head, page.get(), &gc), 0);
    ASSERT_EQ(circle->head.fillDevice(&circle->head, unbounded.get(), &gc), 0);
    EXPECT_FALSE(onPage(page).empty());
    EXPECT_EQ(onPage(page), onPage(unbounded));
    EXPECT_LE(page.calls.size(), 110u);
    EXPECT_GT(unbounded.calls.size(), 4 * page.calls.size());
  }
}

TEST_F(CurveShapeTest, Beziers) {
  const IMG_FloatPoint start{10, 10};
  // One segment ending at its start: closed; another left open.
  IMG_BezierShape* loop = keep(IMG_BezierShape_Create(
      &services.context, 1, &start, pooled<IMG_FloatPoint>({{60, 0}, {60, 60}, {10, 10}})));
  IMG_BezierShape* open = keep(IMG_BezierShape_Create(
      &services.context, 1, &start, pooled<IMG_FloatPoint>({{60, 0}, {60, 60}, {10, 50}})));
  ASSERT_EQ(fill(&loop->head), 0);
  EXPECT_GT(recorder.count('T') + recorder.count('S'), 0);
  // The stroke leaves the open one open: round caps add to it, not to the loop.
  gc.lineWidth = 8;
  size_t calls[2][2];
  for (int32_t cap : {0, 1}) {
    gc.lineCap = cap;
    ASSERT_EQ(stroke(&open->head), 0);
    calls[0][cap] = recorder.calls.size();
    ASSERT_EQ(stroke(&loop->head), 0);
    calls[1][cap] = recorder.calls.size();
  }
  EXPECT_GT(calls[0][1], calls[0][0]);
  EXPECT_EQ(calls[1][1], calls[1][0]);
  // With a start point it cannot be appended; without one it continues a path
  // and cannot be filled or stroked.
  EXPECT_EQ(open->head.addToPath(&open->head, path, &gc, 1), -1);
  IMG_BezierShape* more = keep(IMG_BezierShape_Create(
      &services.context, 1, nullptr, pooled<IMG_FloatPoint>({{20, 0}, {30, 0}, {40, 10}})));
  EXPECT_EQ(fill(&more->head), -1);
  EXPECT_EQ(stroke(&more->head), -1);
  IMG_Path_MoveTo(path, &start, 1, 1);
  ASSERT_EQ(more->head.addToPath(&more->head, path, &gc, 1), 0);
  const auto points = allPoints(path);
  EXPECT_FLOAT_EQ(points.front().x, 10);
  EXPECT_FLOAT_EQ(points.back().x, 40);
  EXPECT_FLOAT_EQ(points.back().y, 10);
  EXPECT_EQ(more->head.fillDevice(&more->head, recorder.get(), &gc), -1);
  EXPECT_EQ(IMG_BezierShape_Create(&services.context, 1, nullptr, nullptr), nullptr);
}

TEST_F(CurveShapeTest, RoundRectangles) {
  // Corners of radii 10 by 20: r = 10, stretched by 2 in y.
  IMG_RoundRectangleShape* round = keep(IMG_RoundRectangleShape_Create(&services.context, {0, 0}, {100, 50}, 10, 20));
  const IMG_FloatPoint here{5, 5};
  IMG_Path_MoveTo(path, &here, 1, 1);
  ASSERT_EQ(round->head.addToPath(&round->head, path, &gc, 1), 0);
  // One subpath: the pending point, then a line to (x1 + rx, y1) and on.
  const auto recs = records(path);
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs[0].op, IMG_POINT_MOVE);
  for (size_t i = 1; i < recs.size(); ++i) EXPECT_EQ(recs[i].op, IMG_POINT_LINE);
  const auto start = allPoints(path);
  ASSERT_GE(start.size(), 3u);
  EXPECT_FLOAT_EQ(start[0].x, 5);
  EXPECT_FLOAT_EQ(start[1].x, 10);
  EXPECT_FLOAT_EQ(start[1].y, 0);
  EXPECT_FLOAT_EQ(start[2].x, 90);
  const auto points = allPoints(path);
  EXPECT_FLOAT_EQ(points.back().x, 10);  // back at the start, not closed
  EXPECT_FLOAT_EQ(points.back().y, 0);
  // The top-right corner's flattened points lie on the ellipse around (90, 20).
  int onCorner = 0;
  for (const IMG_FloatPoint& p : points)
    if (p.x > 90 && p.y < 20) {
      const double dx = (p.x - 90) / 10, dy = (p.y - 20) / 20;
      EXPECT_NEAR(dx * dx + dy * dy, 1, 0.02);
      ++onCorner;
    }
  EXPECT_GE(onCorner, 2);
  ASSERT_EQ(fill(&round->head), 0);
  EXPECT_EQ(recorder.calls.front().kind, 'A');
  EXPECT_EQ(recorder.rows().size(), 50u);
  gc.lineWidth = 4;
  ASSERT_EQ(stroke(&round->head), 0);
  EXPECT_GT(recorder.count('T'), 4);
  EXPECT_EQ(round->head.fillDevice(&round->head, recorder.get(), &gc), -1);
}

TEST_F(CurveShapeTest, NoMemory) {
  services.exhaust();
  EXPECT_EQ(IMG_LineShape_Create(&services.context, 0, nullptr), nullptr);
  EXPECT_EQ(IMG_ScanlineSetShape_Create(&services.context, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(IMG_EllipseShape_Create(&services.context, 1, 1, {0, 0}, 0, 360, 0), nullptr);
  EXPECT_EQ(IMG_RoundRectangleShape_Create(&services.context, {0, 0}, {1, 1}, 1, 1), nullptr);
  EXPECT_EQ(IMG_RectangleSetShape_Create(&services.context, 0, 0, 0, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, 0),
            nullptr);
  services.release();
}

}  // namespace
