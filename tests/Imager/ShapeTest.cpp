// Rectangle and circle shapes against a recording page-manager interface:
// device rectangles (trimming under every axis-aligned orientation, snapping,
// widening, shift flags), the polygon form under a rotated ctm, the classifier,
// circle angles, outlines appended to paths, and filled areas measured by the
// plain primitive painter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Imager/GeometryServices.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_RectangleShape.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "doubles/IMGT_RecordingInterface.h"
#include "support/PrimitivePainter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Each test gets a fresh recorder and tag filter. Every shape made through the helpers is
// destroyed in TearDown, so tests must not destroy those shapes themselves.
class ShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Defaults first, so each test changes only the context fields it sets.
    IMG_GraphicsContext_SetDefaults(&gc);
    filter = IMG_TagFilter2Bit_Create(&services.context, recorder.get());
    ASSERT_NE(filter, nullptr);
  }
  void TearDown() override {
    // Destroyed in creation order, before the filter they may have drawn through.
    for (IMG_GeometricShape* s : shapes) s->destroy(s);
    IMG_TagFilter2Bit_Destroy(filter);
  }
  IMG_GeometricShape* rectangle(IMG_FloatPoint c1, IMG_FloatPoint c2, uint8_t exact) {
    IMG_RectangleShape* s = IMG_RectangleShape_Create(&services.context, c1, c2, exact);
    EXPECT_NE(s, nullptr);
    // Registered even when null, so a failed creation would reach TearDown's destroy loop.
    shapes.push_back(&s->head);
    return &s->head;
  }
  IMG_CircleShape* circle(float r, IMG_FloatPoint centre, float start, float end, int32_t kind) {
    IMG_CircleShape* s = IMG_CircleShape_Create(&services.context, r, centre, start, end, kind);
    EXPECT_NE(s, nullptr);
    shapes.push_back(&s->head);
    return s;
  }
  int32_t fill(IMG_GeometricShape* s) {
    // Clearing first means calls holds only this fill's traffic; resetting the filter makes each
    // fill start a fresh object, as the page does.
    recorder.calls.clear();
    IMG_TagFilter2Bit_ResetForObject(filter);
    return s->fill(s, recorder.get(), filter, &gc);
  }
  int32_t fillDevice(IMG_GeometricShape* s) {
    recorder.calls.clear();
    // Device fills take no tag filter, so none is reset.
    return s->fillDevice(s, recorder.get(), &gc);
  }
  // drawing() must hold exactly one call, of kind 'R'. On a mismatch an empty call is returned, so
  // the field checks that follow fail instead of reading out of range.
  IMGT_InterfaceCall onlyRectangle() {
    const std::vector<IMGT_InterfaceCall> d = recorder.drawing();
    EXPECT_EQ(d.size(), 1u);
    EXPECT_EQ(d.empty() ? 0 : d[0].kind, 'R');
    return d.empty() ? IMGT_InterfaceCall{} : d[0];
  }
  // Paint counts of the recorded spans and trapezoids on a 200 x 200 page.
  std::vector<int> coverage() const {
    PrimitivePainter painter(kPage, kPage);
    std::vector<int> counts(kPage * kPage, 0);
    // Only spans 'S', trapezoids 'T' and rectangles 'R' paint; attribute starts, ends and other
    // calls are skipped.
    for (const IMGT_InterfaceCall& c : recorder.calls) {
      PrimitivePainter::Coverage cov;
      if (c.kind == 'S')
        cov = painter.Span(PM_Span{c.span.y, c.span.x0, c.span.x1});
      else if (c.kind == 'T')
        cov = painter.Trapezoid(PM_Trapezoid{c.trapezoid.y0, c.trapezoid.y1, c.trapezoid.leftX,
                                             c.trapezoid.rightX, c.trapezoid.leftSlope,
                                             c.trapezoid.rightSlope});
      else if (c.kind == 'R')
        cov = painter.Rectangle(
            PM_Rectangle{c.rectangle.y0, c.rectangle.y1, c.rectangle.x0, c.rectangle.x1});
      else
        continue;
      // Counts add up per pixel, so a pixel painted by two primitives reads 2; tests use this to
      // catch double painting.
      for (size_t i = 0; i < counts.size(); ++i) counts[i] += cov.counts[i];
    }
    return counts;
  }
  int area() const {
    int n = 0;
    for (int c : coverage()) n += c;
    return n;
  }

  static constexpr int kPage = 200;
  GeometryServices services;
  IMG_GraphicsContext gc{};
  IMGT_RecordingInterface recorder;
  IMG_TagFilter2Bit* filter = nullptr;
  std::vector<IMG_GeometricShape*> shapes;
};

TEST_F(ShapeTest, RectangleCornersAndTrimming) {
  IMG_GeometricShape* r = rectangle({10, 10}, {20, 20}, 0);
  ASSERT_EQ(fill(r), 0);
  // A filled shape is bracketed: attribute start 'A' with tag 1, the drawing, then end 'E'.
  ASSERT_EQ(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.calls[0].kind, 'A');
  EXPECT_EQ(recorder.calls[0].tag, 1);
  EXPECT_EQ(recorder.calls[2].kind, 'E');
  IMGT_InterfaceCall c = onlyRectangle();
  // With exact 0 the far row and column are left out. Rows run from 10 to 20 - 1 = 19, rounded and
  // stored inclusive as 18; columns run from 10 to 19.
  EXPECT_EQ(c.rectangle.y0, 10);
  EXPECT_EQ(c.rectangle.y1, 18);
  EXPECT_EQ(c.rectangle.x0, 10);
  EXPECT_EQ(c.rectangle.x1, 19);
  EXPECT_EQ(c.shiftX, 1);
  EXPECT_EQ(c.shiftY, 1);
  // With exact 1 nothing is trimmed: rows 10 to 19 and columns 10 to 20.
  ASSERT_EQ(fill(rectangle({10, 10}, {20, 20}, 1)), 0);
  c = onlyRectangle();
  EXPECT_EQ(c.rectangle.y1, 19);
  EXPECT_EQ(c.rectangle.x1, 20);
  // In device space: the corners as given, no bracket.
  ASSERT_EQ(fillDevice(rectangle({30, 40}, {35.5f, 41}, 1)), 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  // Rows 40 to 41 give y1 = 41 - 1 = 40, while x1 keeps its fraction 35.5; there are no 'A' or 'E'
  // calls.
  EXPECT_EQ(recorder.calls[0].rectangle.y0, 40);
  EXPECT_EQ(recorder.calls[0].rectangle.y1, 40);
  EXPECT_EQ(recorder.calls[0].rectangle.x1, 35.5f);
  // With no path to add to, the rectangle's addToPath reports -1.
  EXPECT_EQ(r->addToPath(r, nullptr, &gc, 1), -1);
}

// Every axis-aligned orientation: the row and column left out are those at
// corner2, wherever the ctm takes it; snapping comes first.
TEST_F(ShapeTest, RectangleUnderEveryOrientation) {
  struct Orientation {
    IMG_Matrix m;
    int32_t code;
  };
  const Orientation orientations[] = {
      {{1, 0, 0, 1, 0, 0}, 0},       {{0, 1, -1, 0, 100, 0}, 9},  {{-1, 0, 0, -1, 100, 100}, 18},
      {{0, -1, 1, 0, 0, 100}, 27},   {{1, 0, 0, -1, 0, 100}, 100}, {{0, 1, 1, 0, 0, 0}, 109},
      {{-1, 0, 0, 1, 100, 0}, 118},  {{0, -1, -1, 0, 100, 100}, 127}};
  const IMG_FloatPoint c1{10.1f, 20.6f};
  const IMG_FloatPoint c2{40.3f, 70.9f};
  // Snaps to a quarter past the nearest lower integer: 10.1 becomes trunc(10.35) + 0.25 = 10.25,
  // and 70.9 becomes trunc(71.15) + 0.25 = 71.25.
  auto snap = [](float v) { return std::trunc(v - 0.25f + 0.5f) + 0.25f; };
  for (const Orientation& o : orientations) {
    // The expected codes are checked first, so a change in orientation detection fails here rather
    // than as a geometry mismatch further down.
    ASSERT_EQ(IMG_Matrix_GetOrientation(&o.m), o.code);
    for (uint8_t exact : {0, 1}) {
      for (uint8_t adjust : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "orientation " << o.code << " exact " << int(exact)
                                        << " adjust " << int(adjust));
        gc.ctm = o.m;
        gc.adjustStroke = adjust;
        ASSERT_EQ(fill(rectangle(c1, c2, exact)), 0);
        const IMGT_InterfaceCall got = onlyRectangle();
        IMG_FloatPoint p;
        IMG_FloatPoint q;
        IMG_Matrix_TransformPoints(&o.m, 1, &c1, &p);
        IMG_Matrix_TransformPoints(&o.m, 1, &c2, &q);
        // Snapping applies to the device corners before any trimming.
        if (adjust) {
          p = {snap(p.x), snap(p.y)};
          q = {snap(q.x), snap(q.y)};
        }
        float ax = std::fmin(p.x, q.x), bx = std::fmax(p.x, q.x);
        float ay = std::fmin(p.y, q.y), by = std::fmax(p.y, q.y);
        // The device side that corner2 lands on moves inward by one. Under the identity, q =
        // (40.3, 70.9) is the maximum corner, so bx becomes 39.3 and by becomes 69.9.
        if (!exact) {
          (q.x == bx ? bx : ax) += q.x == bx ? -1.0f : 1.0f;
          (q.y == by ? by : ay) += q.y == by ? -1.0f : 1.0f;
        }
        // Rows round half up and y1 is inclusive, while x stays fractional. Identity, exact 0,
        // adjust 0: y0 = trunc(21.1) = 21, y1 = trunc(70.4) - 1 = 69, x0 = 10.1, x1 = 39.3.
        EXPECT_EQ(got.rectangle.y0, static_cast<int32_t>(std::trunc(ay + 0.5f)));
        EXPECT_EQ(got.rectangle.y1, static_cast<int32_t>(std::trunc(by + 0.5f)) - 1);
        EXPECT_EQ(got.rectangle.x0, ax);
        EXPECT_EQ(got.rectangle.x1, bx);
        EXPECT_EQ(got.shiftX, 1);
        EXPECT_EQ(got.shiftY, 1);
      }
    }
  }
}

TEST_F(ShapeTest, ThinRectanglesWidenOnlyWhenAsked) {
  struct Case {
    IMG_FloatPoint c1, c2;
    uint8_t widen, clip;
    int32_t ropCode;
    int32_t y0, y1;
    float x0, x1;
    uint8_t shiftX, shiftY;
  };
  // Rows 10.2 to 10.4 would give y0 = 10 and y1 = trunc(10.9) - 1 = 9, an empty range. Widening
  // instead keeps row 10 alone with shiftY 0, which happens under raster op 13, or under op 7 only
  // while a clip is built. A column from 10.1 to 10.3 has middle 10.2, which rounds to pixel
  // 10..11; 10.6 to 10.9 has middle 10.75, giving 11..12.
  const Case cases[] = {
      // Rows collapse: row 10 alone, unshifted.
      {{10, 10.2f}, {20, 10.4f}, 1, 0, 13, 10, 10, 10, 20, 1, 0},
      {{10, 10.2f}, {20, 10.4f}, 0, 0, 13, 10, 9, 10, 20, 1, 1},
      // Not the copy operation: only while a clip is built.
      {{10, 10.2f}, {20, 10.4f}, 1, 0, 7, 10, 9, 10, 20, 1, 1},
      {{10, 10.2f}, {20, 10.4f}, 1, 1, 7, 10, 10, 10, 20, 1, 0},
      // A thin column: one pixel at the rounded middle.
      {{10.1f, 0}, {10.3f, 10}, 1, 0, 13, 0, 9, 10, 11, 0, 1},
      {{10.6f, 0}, {10.9f, 10}, 1, 0, 13, 0, 9, 11, 12, 0, 1},
      // Zero width stays as it is.
      {{10.1f, 0}, {10.1f, 10}, 1, 0, 13, 0, 9, 10.1f, 10.1f, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.c1.x << "," << k.c1.y << " rop " << k.ropCode);
    // All three context fields are set for every case, so no state leaks from one case into the
    // next.
    gc.widenThinFills = k.widen;
    gc.clipBuilding = k.clip;
    gc.ropCode = k.ropCode;
    ASSERT_EQ(fill(rectangle(k.c1, k.c2, 1)), 0);
    const IMGT_InterfaceCall c = onlyRectangle();
    EXPECT_EQ(c.rectangle.y0, k.y0);
    EXPECT_EQ(c.rectangle.y1, k.y1);
    EXPECT_EQ(c.rectangle.x0, k.x0);
    EXPECT_EQ(c.rectangle.x1, k.x1);
    EXPECT_EQ(c.shiftX, k.shiftX);
    EXPECT_EQ(c.shiftY, k.shiftY);
  }
}

TEST_F(ShapeTest, RotatedRectangleIsAPolygonAndReportsItsFailure) {
  const float c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  // A 30-degree rotation is not axis aligned, so the rectangle is drawn as trapezoids. Its
  // determinant is 1, so the painted area should stay near 60 x 40 = 2400.
  gc.ctm = IMG_Matrix{c, s, -s, c, 100, 20};
  IMG_GeometricShape* r = rectangle({0, 0}, {60, 40}, 1);
  ASSERT_EQ(fill(r), 0);
  EXPECT_EQ(recorder.calls.front().kind, 'A');
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  int trapezoids = 0;
  for (const IMGT_InterfaceCall& k : recorder.calls) trapezoids += k.kind == 'T';
  EXPECT_GE(trapezoids, 3);
  EXPECT_NEAR(area(), 60 * 40, 60 * 40 * 0.05);
  // A failing trapezoid: -1, and the object is still ended.
  recorder.failAt = 2;
  EXPECT_EQ(fill(r), -1);
  recorder.failAt = -1;
  ASSERT_EQ(recorder.calls.size(), 4u);
  EXPECT_EQ(recorder.calls[3].kind, 'E');
}

TEST_F(ShapeTest, RectangleClassifier) {
  struct Case {
    IMG_FloatPoint c1, c2;
    int32_t drawMode;
    bool rotated;
    uint8_t lineArt;
  };
  // 600 dpi: thin below 24 pixels, small below 900 square pixels.
  const Case cases[] = {
      {{0, 0}, {100, 100}, 0, false, 0}, {{0, 0}, {100, 100}, 1, false, 1},
      {{0, 0}, {24, 100}, 0, false, 1},  {{0, 0}, {100, 24}, 0, false, 1},
      {{0, 0}, {25, 25}, 0, false, 1},   {{0, 0}, {30, 30}, 0, false, 0},
      {{0, 0}, {10, 10}, 0, true, 0},
  };
  for (const Case& k : cases) {
    gc.ctm = k.rotated ? IMG_Matrix{0.8f, 0.6f, -0.6f, 0.8f, 0, 0} : IMG_Matrix{1, 0, 0, 1, 0, 0};
    IMG_GeometricShape* r = rectangle(k.c1, k.c2, 1);
    const IMG_ShapeClassifier classifier{&services.context, IMG_RectangleShape_Classify, r};
    // Preset to 7 so a classify that never writes its result fails the check.
    uint8_t result = 7;
    ASSERT_EQ(classifier.classify(&classifier, k.drawMode, &gc, &result), 0);
    EXPECT_EQ(result, k.lineArt) << k.c2.x << "x" << k.c2.y;
  }
  // 300 dpi halves the limits.
  services.job.outputResolutionX = services.job.outputResolutionY = 300;
  gc.ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
  IMG_GeometricShape* r = rectangle({0, 0}, {20, 20}, 1);
  const IMG_ShapeClassifier classifier{&services.context, IMG_RectangleShape_Classify, r};
  uint8_t result = 7;
  ASSERT_EQ(classifier.classify(&classifier, 0, &gc, &result), 0);
  EXPECT_EQ(result, 0);
}

TEST_F(ShapeTest, CircleAngles) {
  struct Case {
    float start, end;
    int32_t result;
    double s, e;  // degrees
    int32_t direction;
  };
  // Results come back in radians; direction 1 means increasing, 0 decreasing. A start of -10 with
  // end 350 moves to 350..710, keeping the sweep of 360. A decreasing 30 to -30 becomes 30..330.
  // Rejected inputs are a start of 400, an end of -361, a sweep of 365 (10 to -355) and NaN.
  const Case cases[] = {
      {0, 360, 0, 0, 360, 1},       {0, 359.5f, 0, 0, 359.5, 1},   {-10, 350, 0, 350, 710, 1},
      {-360, 0, 0, 0, 360, 1},      {360, 0, 0, 360, 0, 0},        {0, -360, 0, 360, 0, 0},
      {350, -10, 0, 710, 350, 0},   {30, -30, 0, 30, 330, 0},      {-90, -180, 0, 270, 180, 0},
      {400, 0, -1, 0, 0, 0},        {0, -361, -1, 0, 0, 0},        {10, -355, -1, 0, 0, 0},
      {NAN, 10, -1, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.start << " -> " << k.end);
    // Outputs preset to -1, so a success that leaves them unwritten shows in the checks.
    double s = -1, e = -1;
    int32_t direction = -1;
    ASSERT_EQ(IMG_Circle_NormaliseAngles(k.start, k.end, &s, &e, &direction), k.result);
    if (k.result != 0) continue;
    EXPECT_NEAR(s, k.s * kPi / 180, 1e-9);
    EXPECT_NEAR(e, k.e * kPi / 180, 1e-9);
    EXPECT_EQ(direction, k.direction);
  }
  // Out of range: every operation through the angles fails.
  IMG_CircleShape* c = circle(10, {50, 50}, 400, 0, IMG_CIRCLE_PIE);
  IMG_Path* path = IMG_Path_Create(&services.context, &gc);
  EXPECT_EQ(c->head.addToPath(&c->head, path, &gc, 1), -1);
  EXPECT_EQ(IMG_Circle_AppendArcToPath(c, path, &gc, 1), -1);
  EXPECT_EQ(fill(&c->head), -1);
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  IMG_Path_Destroy(path);
}

// Full sweeps in both directions fill the whole disc.
TEST_F(ShapeTest, FullSweepsBothWays) {
  // The lambda is invoked immediately, so the reference area comes from the 0-to-360 fill before
  // the loop refills the recorder; it should be about pi x 900 = 2827.
  const int full = [&] {
    EXPECT_EQ(fill(&circle(30, {100, 100}, 0, 360, IMG_CIRCLE_ARC)->head), 0);
    return area();
  }();
  EXPECT_NEAR(full, kPi * 900, kPi * 9);
  for (const auto& [s, e] : std::vector<std::pair<float, float>>{
           {-360, 0}, {0, -360}, {360, 0}, {-10, 350}, {350, -10}}) {
    ASSERT_EQ(fill(&circle(30, {100, 100}, s, e, IMG_CIRCLE_ARC)->head), 0);
    EXPECT_NEAR(area(), full, full * 0.02) << s << " -> " << e;
  }
}

struct Rec {
  // Points are copied out, because NextRecord hands back a pointer into the path's own storage.
  uint16_t op;
  std::vector<IMG_FloatPoint> points;
};

std::vector<Rec> records(IMG_PointPath* path) {
  std::vector<Rec> out;
  // Rewinding first lets records be called repeatedly on the same path.
  IMG_PointPath_Rewind(path);
  const IMG_FloatPoint* p = nullptr;
  while (const IMG_PointRecord* r = IMG_PointPath_NextRecord(path, &p))
    out.push_back(Rec{r->op, std::vector<IMG_FloatPoint>(p, p + r->count)});
  return out;
}

std::vector<IMG_FloatPoint> allPoints(IMG_PointPath* path) {
  std::vector<IMG_FloatPoint> v;
  for (const Rec& r : records(path)) v.insert(v.end(), r.points.begin(), r.points.end());
  return v;
}

TEST_F(ShapeTest, CircleOutlinesAppendedToPaths) {
  const IMG_FloatPoint centre{50, 60};
  auto near = [](IMG_FloatPoint p, float x, float y) {
    return std::fabs(p.x - x) < 1e-3f && std::fabs(p.y - y) < 1e-3f;
  };
  struct Case {
    int32_t kind;
    float start, end;
    // The last points, from the end: arc end, then the kind's lines.
    std::vector<IMG_FloatPoint> tail;
  };
  // With centre (50, 60) and radius 10, angle 0 is (60, 60) and angle 90 is (50, 70), so angles
  // grow toward larger y. A chord adds a line back to the start, and a pie adds lines to the
  // centre and then to the start.
  const Case cases[] = {
      {IMG_CIRCLE_ARC, 0, 90, {{50, 70}}},
      {IMG_CIRCLE_CHORD, 0, 90, {{50, 70}, {60, 60}}},
      {IMG_CIRCLE_PIE, 0, 90, {{50, 70}, {50, 60}, {60, 60}}},
      // An empty sweep: the point at the start angle, and a line to it.
      {IMG_CIRCLE_ARC, 90, 90, {{50, 70}, {50, 70}}},
      {IMG_CIRCLE_PIE, 90, 90, {{50, 70}, {50, 60}, {50, 70}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " " << k.start << " " << k.end);
    IMG_CircleShape* c = circle(10, centre, k.start, k.end, k.kind);
    IMG_Path* path = IMG_Path_Create(&services.context, &gc);
    ASSERT_EQ(c->head.addToPath(&c->head, path, &gc, 1), 0);
    ASSERT_EQ(IMG_Path_EndSubpath(path), 0);
    const std::vector<Rec> r = records(path->pointPath);
    EXPECT_EQ(r.front().op, IMG_POINT_MOVE);
    const std::vector<IMG_FloatPoint> points = allPoints(path->pointPath);
    EXPECT_TRUE(near(points.front(), k.start == 0 ? 60.0f : 50.0f, k.start == 0 ? 60.0f : 70.0f));
    ASSERT_GE(points.size(), k.tail.size());
    for (size_t i = 0; i < k.tail.size(); ++i) {
      const IMG_FloatPoint p = points[points.size() - k.tail.size() + i];
      EXPECT_TRUE(near(p, k.tail[i].x, k.tail[i].y)) << i << ": " << p.x << "," << p.y;
    }
    // Every arc point lies on the circle.
    for (size_t i = 0; i + k.tail.size() < points.size(); ++i)
      EXPECT_NEAR(std::hypot(points[i].x - 50, points[i].y - 60), 10, 0.05);
    IMG_Path_Destroy(path);
  }
  // Appended to a path with a current point, the outline continues its subpath.
  IMG_CircleShape* c = circle(10, centre, 0, 90, IMG_CIRCLE_ARC);
  IMG_Path* path = IMG_Path_Create(&services.context, &gc);
  const IMG_FloatPoint origin{0, 0};
  ASSERT_EQ(IMG_Path_MoveTo(path, &origin, 1, 1), 0);
  ASSERT_EQ(c->head.addToPath(&c->head, path, &gc, 1), 0);
  std::vector<Rec> r = records(path->pointPath);
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0].op, IMG_POINT_MOVE);
  EXPECT_EQ(r[0].points.size(), 1u);
  EXPECT_EQ(r[1].op, IMG_POINT_LINE);
  EXPECT_TRUE(near(r[1].points[0], 60, 60));
  // The arc for the stroker: a subpath of its own, closed.
  ASSERT_EQ(IMG_Circle_AppendArcToPath(c, path, &gc, 1), 0);
  r = records(path->pointPath);
  EXPECT_EQ(r.back().op, IMG_POINT_CLOSE);
  size_t moves = 0;
  for (const Rec& x : r) moves += x.op == IMG_POINT_MOVE;
  EXPECT_EQ(moves, 2u);
  EXPECT_EQ(path->state, IMG_PATH_PENDING);
  // Radius 0: the path gets a zero-length segment at the centre; the arc nothing.
  IMG_CircleShape* dot = circle(0, centre, 0, 360, IMG_CIRCLE_ARC);
  IMG_Path_Reset(path);
  ASSERT_EQ(IMG_Circle_AppendArcToPath(dot, path, &gc, 1), 0);
  // With radius 0 the arc appends nothing, while addToPath gives two points, both at the centre.
  EXPECT_TRUE(records(path->pointPath).empty());
  ASSERT_EQ(dot->head.addToPath(&dot->head, path, &gc, 1), 0);
  const std::vector<IMG_FloatPoint> points = allPoints(path->pointPath);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_TRUE(near(points[0], 50, 60) && near(points[1], 50, 60));
  IMG_Path_Destroy(path);
}

TEST_F(ShapeTest, CircleFillsMeasured) {
  // Full circle through the ctm (scaled by 2): area of the radius-40 disc.
  gc.ctm = IMG_Matrix{2, 0, 0, 2, 0, 0};
  IMG_CircleShape* c = circle(20, {50, 50}, 0, 360, IMG_CIRCLE_ARC);
  ASSERT_EQ(fill(&c->head), 0);
  EXPECT_EQ(recorder.calls.front().kind, 'A');
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  EXPECT_NEAR(area(), kPi * 1600, kPi * 16);
  EXPECT_EQ(c->outlineCached, 0);
  gc.ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
  // Partial ones through a path.
  struct Case {
    float start, end;
    int32_t kind;
    double fraction;
  };
  // Fractions follow the sweep: -30 to 60 spans 90 degrees, so 0.25. An ARC kind fills like a
  // chord, so 0 to 180 gives a half disc either way.
  const Case cases[] = {{0, 90, IMG_CIRCLE_PIE, 0.25},
                        {90, 0, IMG_CIRCLE_PIE, 0.25},    // decreasing
                        {270, 0, IMG_CIRCLE_PIE, 0.75},
                        {-30, 60, IMG_CIRCLE_PIE, 0.25},  // increasing through 0
                        {0, 180, IMG_CIRCLE_CHORD, 0.5},
                        {0, 180, IMG_CIRCLE_ARC, 0.5},
                        {-90, 90, IMG_CIRCLE_PIE, 0.5}};
  for (const Case& k : cases) {
    ASSERT_EQ(fill(&circle(40, {100, 100}, k.start, k.end, k.kind)->head), 0);
    EXPECT_NEAR(area(), kPi * 1600 * k.fraction, kPi * 1600 * 0.015)
        << k.start << " -> " << k.end << " kind " << k.kind;
  }
  // Radius 0: one pixel at the mapped centre.
  gc.ctm = IMG_Matrix{1, 0, 0, 1, 3, 4};
  ASSERT_EQ(fill(&circle(0, {10.5f, 20.7f}, 0, 360, IMG_CIRCLE_ARC)->head), 0);
  const std::vector<IMGT_InterfaceCall> d = recorder.drawing();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, 'S');
  EXPECT_EQ(d[0].span.y, 24);
  EXPECT_EQ(d[0].span.x0, 13.5f);
  EXPECT_EQ(d[0].span.x1, 14.5f);
}

TEST_F(ShapeTest, DeviceCircleKeepsItsHalfCircle) {
  // A full circle filled in device space keeps its outline, so outlineCached becomes 1.
  IMG_CircleShape* c = circle(30, {100, 100}, 0, 360, IMG_CIRCLE_ARC);
  ASSERT_EQ(fillDevice(&c->head), 0);
  EXPECT_EQ(c->outlineCached, 1);
  const std::vector<int> counts = coverage();
  int total = 0;
  for (int y = 0; y < kPage; ++y) {
    for (int x = 0; x < kPage; ++x) {
      const int n = counts[y * kPage + x];
      EXPECT_LE(n, 1) << x << "," << y;  // no pixel twice
      total += n;
      // Symmetric about the centre's vertical and horizontal.
      EXPECT_EQ(n, counts[y * kPage + (199 - x)]) << x << "," << y;
      EXPECT_EQ(n, counts[(199 - y) * kPage + x]) << x << "," << y;
    }
  }
  EXPECT_NEAR(total, kPi * 900, kPi * 9);
  const std::vector<IMGT_InterfaceCall> first = recorder.calls;
  // Moved by whole pixels: the same primitives, moved; the outline is kept.
  const IMG_PointBlock* block = c->outline->firstBlock;
  // The move is +20 in x and -10 in y, so every primitive must shift by exactly those amounts with
  // slopes unchanged.
  c->centre = {120, 90};
  ASSERT_EQ(fillDevice(&c->head), 0);
  EXPECT_EQ(c->outline->firstBlock, block);
  ASSERT_EQ(recorder.calls.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    const IMGT_InterfaceCall& a = first[i];
    const IMGT_InterfaceCall& b = recorder.calls[i];
    ASSERT_EQ(a.kind, b.kind);
    if (a.kind == 'T') {
      EXPECT_EQ(b.trapezoid.y0, a.trapezoid.y0 - 10);
      EXPECT_EQ(b.trapezoid.leftX, a.trapezoid.leftX + 20);
      EXPECT_EQ(b.trapezoid.leftSlope, a.trapezoid.leftSlope);
    } else {
      EXPECT_EQ(b.span.y, a.span.y - 10);
      EXPECT_EQ(b.span.x1, a.span.x1 + 20);
    }
  }
  // A new radius gets a new outline (flattened to within a pixel: a small
  // circle loses a few per cent of its area).
  c->radius = 10;
  c->centre = {100, 100};
  ASSERT_EQ(fillDevice(&c->head), 0);
  EXPECT_NEAR(area(), kPi * 100, kPi * 6);
  // Radius 0: one pixel; a partial circle through a path.
  c->radius = 0;
  ASSERT_EQ(fillDevice(&c->head), 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].span.y, 100);
  EXPECT_EQ(recorder.calls[0].span.x1, 101);
  EXPECT_EQ(c->outlineCached, 0);
  c->radius = 30;
  // A half sweep goes through a path: about pi x 450 pixels.
  c->endAngle = 180;
  ASSERT_EQ(fillDevice(&c->head), 0);
  EXPECT_NEAR(area(), kPi * 450, kPi * 9);
  // A failing band ends the walk.
  c->endAngle = 360;
  // A device fill has no 'A' or 'E' bracket, so the walk stops right at the failing call, leaving
  // four.
  recorder.failAt = 3;
  recorder.calls.clear();
  EXPECT_EQ(c->head.fillDevice(&c->head, recorder.get(), &gc), -1);
  EXPECT_EQ(recorder.calls.size(), 4u);
  recorder.failAt = -1;
}

TEST_F(ShapeTest, RectangleStrokes) {
  // Solid, wide pen: the sides run half a pen inside, along x = 2, x = 98,
  // y = 2 and y = 98.
  gc.lineWidth = 4;
  gc.lineType = 0;
  IMG_GeometricShape* r = rectangle({0, 0}, {100, 100}, 1);
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  ASSERT_EQ(r->stroke(r, recorder.get(), filter, &gc), 0);
  EXPECT_EQ(recorder.calls.front().kind, 'A');
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  std::vector<int> counts = coverage();
  auto at = [&](int x, int y) { return counts[y * kPage + x]; };
  // Sampled every 7 pixels from 10 to 87: pixels 1, 3 and 98 lie in the 4-wide pen, pixels 5 and
  // 100 lie outside it, and row 50 is empty inside.
  for (int t = 10; t < 90; t += 7) {
    EXPECT_GE(at(1, t), 1) << t;
    EXPECT_GE(at(3, t), 1) << t;
    EXPECT_EQ(at(5, t), 0) << t;
    EXPECT_GE(at(98, t), 1) << t;
    EXPECT_EQ(at(100, t), 0) << t;
    EXPECT_GE(at(t, 1), 1) << t;
    EXPECT_GE(at(t, 98), 1) << t;
    EXPECT_EQ(at(t, 50), 0) << t;
  }
  const int solid = area();
  // Dashed: through the path, with gaps.
  float dashes[2] = {1, 1};  // times 3 line widths
  gc.lineType = 2;
  gc.dashCount = 2;
  gc.dashArray = dashes;
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  ASSERT_EQ(r->stroke(r, recorder.get(), filter, &gc), 0);
  const int dashed = area();
  EXPECT_GT(dashed, 0);
  EXPECT_LT(dashed, solid);
  // Under a rotated ctm the solid stroke fails; the object is still ended.
  gc.lineType = 0;
  // A rotated solid stroke gives -1, yet the object is still ended with 'E'.
  gc.ctm = IMG_Matrix{0.8f, 0.6f, -0.6f, 0.8f, 50, 0};
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  EXPECT_EQ(r->stroke(r, recorder.get(), filter, &gc), -1);
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  // Under XOR the outline is filled once with the winding rule: no pixel
  // twice, and the fill rule comes back.
  gc.ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
  // Under raster op 7 the outline is filled once with the winding rule, so every count is at most
  // 1. The context's fill mode is back at 0 afterwards, and the area stays within 5% of the solid
  // stroke.
  gc.ropCode = 7;
  gc.fillMode = 0;
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  ASSERT_EQ(r->stroke(r, recorder.get(), filter, &gc), 0);
  EXPECT_EQ(gc.fillMode, 0);
  counts = coverage();
  int painted = 0;
  for (int c : counts) {
    EXPECT_LE(c, 1);
    painted += c;
  }
  EXPECT_NEAR(painted, solid, solid * 0.05);
}

TEST_F(ShapeTest, CircleStroke) {
  // Radius 40 with pen 6 gives a ring from 37 to 43. Pixels (140, 100) and (100, 60) fall on it,
  // while the centre and (150, 100) do not.
  gc.lineWidth = 6;
  IMG_CircleShape* c = circle(40, {100, 100}, 0, 360, IMG_CIRCLE_ARC);
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  ASSERT_EQ(c->head.stroke(&c->head, recorder.get(), filter, &gc), 0);
  EXPECT_EQ(recorder.calls.front().kind, 'A');
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  std::vector<int> counts = coverage();
  EXPECT_GE(counts[100 * kPage + 140], 1);
  EXPECT_GE(counts[60 * kPage + 100], 1);
  EXPECT_EQ(counts[100 * kPage + 100], 0);
  EXPECT_EQ(counts[100 * kPage + 150], 0);
  // Under XOR: the ring once, about 2 pi r w pixels.
  gc.ropCode = 7;
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  ASSERT_EQ(c->head.stroke(&c->head, recorder.get(), filter, &gc), 0);
  counts = coverage();
  int painted = 0;
  for (int n : counts) {
    EXPECT_LE(n, 1);
    painted += n;
  }
  EXPECT_NEAR(painted, 2 * kPi * 40 * 6, 2 * kPi * 40 * 6 * 0.05);
  // Angles out of range.
  c->startAngle = 500;
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  EXPECT_EQ(c->head.stroke(&c->head, recorder.get(), filter, &gc), -1);
  EXPECT_EQ(recorder.calls.back().kind, 'E');
}

TEST_F(ShapeTest, CreationWithoutMemory) {
  // With the pool exhausted both creators return null; release restores it so TearDown and the
  // last check can allocate.
  services.exhaust();
  EXPECT_EQ(IMG_RectangleShape_Create(&services.context, {0, 0}, {1, 1}, 0), nullptr);
  EXPECT_EQ(IMG_CircleShape_Create(&services.context, 1, {0, 0}, 0, 360, 0), nullptr);
  services.release();
  // Without a context.
  EXPECT_EQ(IMG_RectangleShape_Create(nullptr, {0, 0}, {1, 1}, 0), nullptr);
}

}  // namespace
