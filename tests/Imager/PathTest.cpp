// The Imager path: states, the pending move, snapping to the quarter-pixel
// grid, curves, current points, and the two fills with their object brackets,
// drawn into a recording page-manager interface.
#include <gtest/gtest.h>

#include <vector>

#include "Imager/GeometryServices.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "doubles/IMGT_RecordingInterface.h"

namespace {

struct Rec {
  uint16_t op;
  std::vector<IMG_FloatPoint> points;
};

std::vector<Rec> records(IMG_Path* path) {
  std::vector<Rec> out;
  IMG_PointPath_Rewind(path->pointPath);
  const IMG_FloatPoint* p = nullptr;
  while (const IMG_PointRecord* r = IMG_PointPath_NextRecord(path->pointPath, &p))
    out.push_back(Rec{r->op, std::vector<IMG_FloatPoint>(p, p + r->count)});
  return out;
}

std::vector<uint16_t> ops(IMG_Path* path) {
  std::vector<uint16_t> out;
  for (const Rec& r : records(path)) out.push_back(r.op);
  return out;
}

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IMG_GraphicsContext_SetDefaults(&gc);
    path = IMG_Path_Create(&services.context, &gc);
    ASSERT_NE(path, nullptr);
    filter = IMG_TagFilter2Bit_Create(&services.context, recorder.get());
    ASSERT_NE(filter, nullptr);
  }
  void TearDown() override {
    IMG_TagFilter2Bit_Destroy(filter);
    IMG_Path_Destroy(path);
  }
  int32_t move(std::vector<IMG_FloatPoint> p, int32_t transform = 1) {
    return IMG_Path_MoveTo(path, p.data(), static_cast<int32_t>(p.size()), transform);
  }
  int32_t line(std::vector<IMG_FloatPoint> p, int32_t transform = 1) {
    return IMG_Path_LineTo(path, p.data(), static_cast<int32_t>(p.size()), transform);
  }
  int32_t curve(std::vector<IMG_FloatPoint> p, int32_t transform = 1) {
    return IMG_Path_CurveTo(path, p.data(), static_cast<int32_t>(p.size()), transform);
  }
  IMG_FloatPoint current(int32_t device) {
    IMG_FloatPoint p{-99, -99};
    EXPECT_EQ(IMG_Path_GetCurrentPoint(path, &p, device), 0);
    return p;
  }

  GeometryServices services;
  IMG_GraphicsContext gc{};
  IMG_Path* path = nullptr;
  IMGT_RecordingInterface recorder;
  IMG_TagFilter2Bit* filter = nullptr;
};

TEST_F(PathTest, ANewPathHasNoCurrentPoint) {
  IMG_FloatPoint p;
  EXPECT_EQ(path->state, IMG_PATH_EMPTY);
  EXPECT_EQ(IMG_Path_GetCurrentPoint(path, &p, 1), -1);
  EXPECT_EQ(line({{1, 1}}), -1);
  EXPECT_EQ(curve({{1, 1}, {2, 2}, {3, 3}}), -1);
  EXPECT_EQ(IMG_Path_EndSubpath(path), -1);
  EXPECT_EQ(IMG_Path_ClosePath(path), 0);
  EXPECT_EQ(path->state, IMG_PATH_EMPTY);
  EXPECT_TRUE(records(path).empty());
  EXPECT_EQ(IMG_Path_Create(nullptr, &gc), nullptr);
  EXPECT_EQ(IMG_Path_Create(&services.context, nullptr), nullptr);
}

TEST_F(PathTest, OneMovePointWaitsForTheFirstLine) {
  ASSERT_EQ(move({{3, 4}}), 0);
  EXPECT_EQ(path->state, IMG_PATH_PENDING);
  EXPECT_TRUE(records(path).empty());
  ASSERT_EQ(line({{5, 6}, {7, 8}}), 0);
  EXPECT_EQ(path->state, IMG_PATH_OPEN);
  const std::vector<Rec> r = records(path);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].op, IMG_POINT_MOVE);
  ASSERT_EQ(r[0].points.size(), 1u);
  EXPECT_EQ(r[0].points[0].x, 3);
  EXPECT_EQ(r[1].op, IMG_POINT_LINE);
  EXPECT_EQ(r[1].points.size(), 2u);
  EXPECT_EQ(current(1).x, 7);
}

TEST_F(PathTest, StateTable) {
  // Several move points: move and lines at once; a new move ends the open subpath.
  ASSERT_EQ(move({{0, 0}, {1, 0}, {1, 1}}), 0);
  EXPECT_EQ(path->state, IMG_PATH_OPEN);
  ASSERT_EQ(move({{5, 5}}), 0);
  EXPECT_EQ(path->state, IMG_PATH_PENDING);
  EXPECT_EQ(ops(path), (std::vector<uint16_t>{IMG_POINT_MOVE, IMG_POINT_END}));
  // Close goes back to the subpath's start, pending.
  ASSERT_EQ(line({{9, 5}}), 0);
  ASSERT_EQ(IMG_Path_ClosePath(path), 0);
  EXPECT_EQ(path->state, IMG_PATH_PENDING);
  EXPECT_EQ(current(1).x, 5);
  EXPECT_EQ(current(0).y, 5);
  // A pending path closes to nothing; its end fails.
  EXPECT_EQ(IMG_Path_ClosePath(path), 0);
  EXPECT_EQ(IMG_Path_EndSubpath(path), -1);
  // A line after the close starts again at the start.
  ASSERT_EQ(line({{9, 9}}), 0);
  ASSERT_EQ(IMG_Path_EndSubpath(path), 0);
  EXPECT_EQ(ops(path), (std::vector<uint16_t>{IMG_POINT_MOVE, IMG_POINT_END, IMG_POINT_MOVE,
                                              IMG_POINT_LINE, IMG_POINT_CLOSE, IMG_POINT_MOVE,
                                              IMG_POINT_LINE, IMG_POINT_END}));
  ASSERT_EQ(move({{1, 1}, {2, 2}}), 0);
  EXPECT_EQ(IMG_Path_Reset(path), 0);
  EXPECT_EQ(path->state, IMG_PATH_EMPTY);
  EXPECT_TRUE(records(path).empty());
}

TEST_F(PathTest, SnappingToTheQuarterPixelGrid) {
  gc.adjustStroke = 1;
  ASSERT_EQ(move({{1.0f, 1.8f}}), 0);
  EXPECT_EQ(current(1).x, 1.25f);
  EXPECT_EQ(current(1).y, 2.25f);
  EXPECT_EQ(current(0).y, 1.8f);  // the user point as given
  ASSERT_EQ(move({{-1.0f, -1.0f}}), 0);
  EXPECT_EQ(current(1).x, 0.25f);  // truncation toward zero
  EXPECT_EQ(current(1).y, 0.25f);
  // Without transformation nothing is snapped.
  ASSERT_EQ(move({{1.0f, 1.8f}}, 0), 0);
  EXPECT_EQ(current(1).y, 1.8f);
  // Curves: the end point alone.
  ASSERT_EQ(move({{0, 0}}), 0);
  ASSERT_EQ(curve({{1.1f, 0.1f}, {2.1f, 0.1f}, {3.1f, 0.1f}}), 0);
  EXPECT_EQ(current(1).x, 3.25f);
  const std::vector<Rec> r = records(path);
  EXPECT_EQ(r.back().points.back().x, 3.25f);
}

TEST_F(PathTest, TransformedPointsKeepTheirUserCurrentPoint) {
  gc.ctm = IMG_Matrix{2, 0, 0, 3, 10, 20};
  ASSERT_EQ(move({{1, 1}}), 0);
  ASSERT_EQ(line({{4, 5}}), 0);
  EXPECT_EQ(current(0).x, 4);
  EXPECT_EQ(current(0).y, 5);
  EXPECT_EQ(current(1).x, 18);
  EXPECT_EQ(current(1).y, 35);
  const std::vector<Rec> r = records(path);
  EXPECT_EQ(r[0].points[0].x, 12);
  EXPECT_EQ(r[0].points[0].y, 23);
}

TEST_F(PathTest, Curves) {
  ASSERT_EQ(move({{0, 0}}), 0);
  EXPECT_EQ(curve({{1, 1}, {2, 2}, {3, 3}, {4, 4}}), -1);
  EXPECT_TRUE(records(path).empty());
  // No points after a single move: the move is recorded.
  EXPECT_EQ(curve({}), 0);
  EXPECT_EQ(ops(path), (std::vector<uint16_t>{IMG_POINT_MOVE}));
  // A curve starts at the current point and ends on its end point.
  ASSERT_EQ(curve({{0, 40}, {40, 40}, {40, 0}, {40, -40}, {80, -40}, {80, 0}}), 0);
  EXPECT_EQ(current(1).x, 80);
  const std::vector<Rec> r = records(path);
  size_t points = 0;
  for (const Rec& rec : r) points += rec.points.size();
  EXPECT_GE(points, 9u);  // the move and at least four points per curve
  EXPECT_EQ(r.back().points.back().x, 80);
  EXPECT_EQ(r.back().points.back().y, 0);
}

TEST_F(PathTest, FillsCloseTheSubpathInsideABracket) {
  // Points recorded as given; Fill sends them through the ctm.
  gc.ctm = IMG_Matrix{2, 0, 0, 2, 0, 0};
  ASSERT_EQ(move({{1, 1}, {5, 1}, {5, 6}, {1, 6}}, 0), 0);
  ASSERT_EQ(IMG_Path_Fill(path, &services.context, recorder.get(), filter, &gc), 0);
  ASSERT_EQ(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.calls[0].kind, 'A');
  EXPECT_EQ(recorder.calls[0].tag, 1);
  EXPECT_EQ(recorder.calls[1].kind, 'R');
  EXPECT_EQ(recorder.calls[1].rectangle.y0, 2);
  EXPECT_EQ(recorder.calls[1].rectangle.y1, 11);
  EXPECT_EQ(recorder.calls[1].rectangle.x1, 10);
  EXPECT_EQ(recorder.calls[2].kind, 'E');
  EXPECT_EQ(path->state, IMG_PATH_OPEN);  // closed in the point path only
  EXPECT_EQ(ops(path).back(), IMG_POINT_CLOSE);

  // The points as they are: no ctm.
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  ASSERT_EQ(IMG_Path_Fill_NOTRANSFORM(path, &services.context, recorder.get(), filter, &gc), 0);
  ASSERT_EQ(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.calls[1].rectangle.y1, 5);
  EXPECT_EQ(recorder.calls[1].rectangle.x1, 5);

  // Without a bracket.
  recorder.calls.clear();
  ASSERT_EQ(IMG_Path_FillUnbracketed(path, &services.context, recorder.get(), &gc), 0);
  ASSERT_EQ(IMG_Path_FillUnbracketed_NOTRANSFORM(path, &services.context, recorder.get(), &gc),
            0);
  ASSERT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(recorder.calls[0].rectangle.x1, 10);
  EXPECT_EQ(recorder.calls[1].rectangle.x1, 5);
}

TEST_F(PathTest, FailuresPassThroughAndTheBracketIsClosed) {
  ASSERT_EQ(move({{1, 1}, {5, 1}, {5, 6}, {1, 6}}), 0);
  recorder.failAt = 1;  // the rectangle
  EXPECT_EQ(IMG_Path_Fill(path, &services.context, recorder.get(), filter, &gc), -1);
  ASSERT_EQ(recorder.calls.size(), 3u);
  EXPECT_EQ(recorder.calls[2].kind, 'E');
  // A failing start: nothing drawn.
  recorder.calls.clear();
  recorder.failAt = 0;
  IMG_TagFilter2Bit_ResetForObject(filter);
  EXPECT_EQ(IMG_Path_Fill(path, &services.context, recorder.get(), filter, &gc), -1);
  EXPECT_EQ(recorder.calls.size(), 1u);
  recorder.failAt = -1;
  EXPECT_EQ(IMG_Path_Fill(nullptr, &services.context, recorder.get(), filter, &gc), -1);
  EXPECT_EQ(IMG_Path_Fill(path, &services.context, nullptr, filter, &gc), -1);

  // No memory for the work buffer or the pending move: the state stays.
  ASSERT_EQ(IMG_Path_Reset(path), 0);
  ASSERT_EQ(move({{1, 1}}), 0);
  services.exhaust();
  EXPECT_EQ(move({{2, 2}}), -1);
  EXPECT_EQ(current(1).x, 1);
  services.release();
  // Fill the first block so that the pending move needs a second one.
  std::vector<IMG_FloatPoint> many(510, IMG_FloatPoint{3, 3});
  IMG_Path* other = IMG_Path_Create(&services.context, &gc);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(IMG_Path_MoveTo(other, many.data(), static_cast<int32_t>(many.size()), 0), 0);
  ASSERT_EQ(IMG_Path_EndSubpath(other), 0);
  ASSERT_EQ(IMG_Path_MoveTo(other, many.data(), 1, 0), 0);
  services.exhaust();
  IMG_FloatPoint to{4, 4};
  // The work buffer or the move fails; either way the move stays pending.
  EXPECT_EQ(IMG_Path_LineTo(other, &to, 1, 0), -1);
  EXPECT_EQ(other->state, IMG_PATH_PENDING);
  services.release();
  EXPECT_EQ(IMG_Path_LineTo(other, &to, 1, 0), 0);
  EXPECT_EQ(other->state, IMG_PATH_OPEN);
  IMG_Path_Destroy(other);
}

TEST_F(PathTest, StrokesBySegmenterAndRasterOperation) {
  // An open square outline, stroked 3 wide; the subpath is ended, the state kept.
  gc.lineWidth = 3;
  ASSERT_EQ(move({{20, 20}, {80, 20}, {80, 80}, {20, 80}}), 0);
  ASSERT_EQ(IMG_Path_Stroke(path, &services.context, recorder.get(), filter, &gc), 0);
  EXPECT_EQ(recorder.calls.front().kind, 'A');
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  EXPECT_EQ(path->state, IMG_PATH_OPEN);
  EXPECT_EQ(ops(path).back(), IMG_POINT_END);
  const size_t solid = recorder.drawing().size();
  EXPECT_GT(solid, 0u);
  // Dashed: more, shorter pieces.
  float dashes[2] = {1, 1};  // times 3 line widths
  gc.lineType = 2;
  gc.dashCount = 2;
  gc.dashArray = dashes;
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  ASSERT_EQ(IMG_Path_Stroke(path, &services.context, recorder.get(), filter, &gc), 0);
  EXPECT_GT(recorder.drawing().size(), solid);
  // Under XOR the outline is filled (trapezoids, winding) and the rule restored.
  gc.lineType = 1;
  gc.ropCode = 7;
  recorder.calls.clear();
  IMG_TagFilter2Bit_ResetForObject(filter);
  ASSERT_EQ(IMG_Path_Stroke(path, &services.context, recorder.get(), filter, &gc), 0);
  EXPECT_EQ(gc.fillMode, 0);
  for (const IMGT_InterfaceCall& c : recorder.drawing()) EXPECT_NE(c.kind, 'S');
  // A failing primitive: -1, the object ended.
  gc.ropCode = 13;
  recorder.calls.clear();
  recorder.failAt = 1;
  IMG_TagFilter2Bit_ResetForObject(filter);
  EXPECT_EQ(IMG_Path_Stroke(path, &services.context, recorder.get(), filter, &gc), -1);
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  recorder.failAt = -1;
  EXPECT_EQ(IMG_Path_Stroke(path, &services.context, nullptr, filter, &gc), -1);
}

}  // namespace
