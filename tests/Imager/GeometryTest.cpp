// Point paths, curve flattening, arcs and the polygon scan converter, with the
// scan converter's output caught by a recording double of the page-manager
// interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "Imager/geometry/IMG_BezierArc.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/geometry/IMG_PointPathFill.h"
#include "Imager/geometry/IMG_Vector.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Job.h"
#include "services/HB_Services.h"
#include "Imager/GeometryServices.h"
#include "doubles/IMGT_RecordingInterface.h"
#include "support/TestDirectory.h"

namespace {

using Record = PointRecord;

std::vector<Record> readAll(IMG_PointPath* path) { return ReadPointRecords(path); }

std::vector<IMG_FloatPoint> numbered(int n, int from = 0) {
  std::vector<IMG_FloatPoint> v;
  for (int i = 0; i < n; ++i) v.push_back({static_cast<float>(from + i), static_cast<float>(-i)});
  return v;
}

std::vector<IMG_FloatPoint> allPoints(const std::vector<Record>& records) {
  std::vector<IMG_FloatPoint> v;
  for (const Record& r : records) v.insert(v.end(), r.points.begin(), r.points.end());
  return v;
}

int blockCount(const IMG_PointPath* path) {
  int n = 0;
  for (const IMG_PointBlock* b = path->firstBlock; b != nullptr; b = b->next) ++n;
  return n;
}

class PointPathTest : public ::testing::Test {
 protected:
  void SetUp() override { path = IMG_PointPath_Create(&services.context); ASSERT_NE(path, nullptr); }
  void TearDown() override { IMG_PointPath_Destroy(path); }
  GeometryServices services;
  IMG_PointPath* path = nullptr;
};

TEST_F(PointPathTest, SixHundredPointsFillOneBlockThenGoOnAsLineRecords) {
  const auto points = numbered(600);
  ASSERT_EQ(IMG_PointPath_MoveTo(path, points.data(), 600), 0);
  EXPECT_EQ(path->firstBlock->used, 4092);
  const auto records = readAll(path);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].op, IMG_POINT_MOVE);
  EXPECT_EQ(records[0].points.size(), 511u);
  EXPECT_EQ(records[1].op, IMG_POINT_LINE);
  EXPECT_EQ(records[1].points.size(), 1u);
  EXPECT_EQ(records[2].op, IMG_POINT_LINE);
  EXPECT_EQ(records[2].points.size(), 88u);
  const auto all = allPoints(records);
  ASSERT_EQ(all.size(), 600u);
  for (int i = 0; i < 600; ++i) EXPECT_EQ(all[i].x, static_cast<float>(i));
}

// Free room of 12, 8 and 4 bytes before a one-point append.
TEST_F(PointPathTest, SmallRoomAtTheEndOfABlock) {
  struct Case {
    int freeBytes;
    bool sameBlock;  // the point's record fits in the first block
  };
  for (const Case c : {Case{12, true}, Case{8, false}, Case{4, false}}) {
    SCOPED_TRACE(c.freeBytes);
    IMG_PointPath_Reset(path);
    // 4 + 8k bytes of one move record, preceded by a close record when the room is 8.
    if (c.freeBytes == 8) {
      ASSERT_EQ(IMG_PointPath_CloseSubpath(path), 0);
    }
    const int k = (4096 - c.freeBytes - 4 - (c.freeBytes == 8 ? 4 : 0)) / 8;
    const auto points = numbered(k);
    ASSERT_EQ(IMG_PointPath_MoveTo(path, points.data(), k), 0);
    ASSERT_EQ(4096 - path->firstBlock->used, c.freeBytes);
    const IMG_FloatPoint extra{1000, 1000};
    ASSERT_EQ(IMG_PointPath_LineTo(path, &extra, 1), 0);
    // A full block hands writing on to the next at once.
    EXPECT_NE(path->writeBlock, path->firstBlock);
    EXPECT_EQ(path->firstBlock->used, c.sameBlock ? 4096 : 4096 - c.freeBytes);
    EXPECT_EQ(path->firstBlock->next->used, c.sameBlock ? 0 : 12);
    const auto all = allPoints(readAll(path));
    ASSERT_EQ(all.size(), static_cast<size_t>(k + 1));
    EXPECT_EQ(all.back().x, 1000.0f);
  }
}

TEST_F(PointPathTest, RunsEndWhenTheirBlockIsFull) {
  // 4084 bytes used: a run of one point fills 12 and cannot be extended.
  auto points = numbered(510);
  ASSERT_EQ(IMG_PointPath_MoveTo(path, points.data(), 510), 0);
  const IMG_FloatPoint a{1, 2}, b{3, 4}, c{5, 6};
  ASSERT_EQ(IMG_PointPath_StartLineRun(path, &a), 0);
  EXPECT_EQ(path->openRun, nullptr);
  ASSERT_EQ(IMG_PointPath_AddPoint(path, &b), 0);  // a new run in the next block
  ASSERT_EQ(IMG_PointPath_AddPoint(path, &c), 0);  // extends it
  auto records = readAll(path);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].points.size(), 1u);
  EXPECT_EQ(records[2].points.size(), 2u);

  // 4076 bytes used: a run started without a point takes two points, the second
  // filling the block, and is not extended further.
  IMG_PointPath_Reset(path);
  points = numbered(509);
  ASSERT_EQ(IMG_PointPath_MoveTo(path, points.data(), 509), 0);
  ASSERT_EQ(IMG_PointPath_StartLineRun(path, nullptr), 0);
  ASSERT_NE(path->openRun, nullptr);
  ASSERT_EQ(IMG_PointPath_AddPoint(path, &a), 0);
  ASSERT_EQ(IMG_PointPath_AddPoint(path, &b), 0);
  EXPECT_EQ(path->openRun, nullptr);
  EXPECT_EQ(path->firstBlock->used, 4096);
  ASSERT_EQ(IMG_PointPath_AddPoint(path, &c), 0);
  records = readAll(path);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].points.size(), 2u);
  EXPECT_EQ(records[2].points.size(), 1u);
  EXPECT_EQ(records[2].points[0].x, 5.0f);
}

TEST_F(PointPathTest, ResetKeepsAndReusesTheBlocks) {
  const auto points = numbered(1500);
  ASSERT_EQ(IMG_PointPath_MoveTo(path, points.data(), 1500), 0);
  const int blocks = blockCount(path);
  ASSERT_GE(blocks, 3);
  IMG_PointPath_Reset(path);
  const IMG_FloatPoint* p = nullptr;
  EXPECT_EQ(IMG_PointPath_NextRecord(path, &p), nullptr);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(IMG_PointPath_MoveTo(path, points.data(), 3), 0);
  const IMG_PointRecord* r = IMG_PointPath_NextRecord(path, &p);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(r), path->firstBlock->dataStart);
  EXPECT_EQ(r->count, 3);
  EXPECT_EQ(IMG_PointPath_NextRecord(path, &p), nullptr);
  ASSERT_EQ(IMG_PointPath_MoveTo(path, points.data(), 1500), 0);
  EXPECT_EQ(blockCount(path), blocks);
}

TEST_F(PointPathTest, PoolFailureAfterAnExactFillLeavesThePathUsable) {
  const auto points = numbered(510);
  ASSERT_EQ(IMG_PointPath_MoveTo(path, points.data(), 510), 0);
  services.exhaust();
  const IMG_FloatPoint p{7, 7};
  EXPECT_EQ(IMG_PointPath_LineTo(path, &p, 1), -1);  // written, but no block to go on
  EXPECT_EQ(path->writeBlock, path->firstBlock);
  EXPECT_EQ(IMG_PointPath_LineTo(path, &p, 1), -1);
  EXPECT_EQ(IMG_PointPath_CloseSubpath(path), -1);
  EXPECT_EQ(IMG_PointPath_StartLineRun(path, &p), -1);
  EXPECT_EQ(path->writeBlock, path->firstBlock);
  const IMG_Bezier curve{{0, 0}, {100, 0}, {0, 100}, {100, 100}};
  EXPECT_EQ(IMG_Bezier_Flatten(&curve, 1.0f, path, 1), -1);
  EXPECT_EQ(allPoints(readAll(path)).size(), 511u);
  services.release();
  const IMG_FloatPoint q{8, 8};
  ASSERT_EQ(IMG_PointPath_LineTo(path, &q, 1), 0);
  const auto all = allPoints(readAll(path));
  ASSERT_EQ(all.size(), 512u);
  EXPECT_EQ(all[510].x, 7.0f);
  EXPECT_EQ(all[511].x, 8.0f);
}

// The point of the cubic at t, in double.
IMG_FloatPoint at(const IMG_Bezier& c, double t) {
  const double u = 1 - t;
  auto f = [&](double p0, double p1, double p2, double p3) {
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
  };
  return {static_cast<float>(f(c.start.x, c.control1.x, c.control2.x, c.end.x)),
          static_cast<float>(f(c.start.y, c.control1.y, c.control2.y, c.end.y))};
}

TEST_F(PointPathTest, AStraightCubicGivesTheQuarterPoints) {
  const IMG_Bezier line{{0, 0}, {12, 24}, {4, 8}, {8, 16}};
  ASSERT_EQ(IMG_Bezier_Flatten(&line, 1.0f, path, 0), 0);
  const auto records = readAll(path);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].op, IMG_POINT_MOVE);
  EXPECT_EQ(records[1].op, IMG_POINT_END);
  const std::vector<std::pair<float, float>> expected{{0, 0}, {3, 6}, {6, 12}, {9, 18}, {12, 24}};
  ASSERT_EQ(records[0].points.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(records[0].points[i].x, expected[i].first);
    EXPECT_EQ(records[0].points[i].y, expected[i].second);
  }
}

TEST_F(PointPathTest, RandomCubicsFlattenOntoTheCurveInOrder) {
  std::mt19937 random(16);
  std::uniform_real_distribution<float> coordinate(-500, 500);
  for (int trial = 0; trial < 30; ++trial) {
    IMG_PointPath_Reset(path);
    IMG_Bezier c{};
    for (IMG_FloatPoint* p : {&c.start, &c.end, &c.control1, &c.control2})
      *p = {coordinate(random), coordinate(random)};
    ASSERT_EQ(IMG_Bezier_Flatten(&c, 1.0f, path, 1), 0);
    const auto points = allPoints(readAll(path));
    ASSERT_GE(points.size(), 4u);
    EXPECT_EQ(points.back().x, c.end.x);
    EXPECT_EQ(points.back().y, c.end.y);
    // Each point is the curve's point at a dyadic parameter, the parameters rising.
    double last = 0;
    for (const IMG_FloatPoint& p : points) {
      double best = -1, bestDistance = 1e30;
      for (int k = 1; k <= 4096; ++k) {
        const IMG_FloatPoint q = at(c, k / 4096.0);
        const double d = std::hypot(q.x - p.x, q.y - p.y);
        if (d < bestDistance) bestDistance = d, best = k / 4096.0;
      }
      EXPECT_LT(bestDistance, 0.01);
      EXPECT_GT(best, last);
      last = best;
    }
    // Every chord stays within the flatness of the curve between its ends.
    IMG_FloatPoint previous = c.start;
    for (const IMG_FloatPoint& p : points) {
      const IMG_FloatPoint mid{(previous.x + p.x) / 2, (previous.y + p.y) / 2};
      double nearest = 1e30;
      for (int k = 0; k <= 1024; ++k) {
        const IMG_FloatPoint q = at(c, k / 1024.0);
        nearest = std::min(nearest, std::hypot(double{q.x} - mid.x, double{q.y} - mid.y));
      }
      EXPECT_LT(nearest, 1.0);
      previous = p;
    }
  }
}

// Flattening for a box: within the box the points are exactly those of the
// plain flattening, in the same order; beside it far fewer points are made,
// and every chord that replaces a part of the curve lies on the side of the
// box that part lies on.
TEST_F(PointPathTest, FlatteningForABoxKeepsThePointsInTheBox) {
  const double box[4] = {-4, -4, 204, 104};
  auto inside = [&box](IMG_FloatPoint p) {
    return p.x > box[0] && p.x < box[2] && p.y > box[1] && p.y < box[3];
  };
  std::mt19937 random(23);
  std::uniform_real_distribution<float> far(-2e6f, 2e6f), near(-300, 400);
  for (int trial = 0; trial < 40; ++trial) {
    IMG_Bezier c{};
    for (IMG_FloatPoint* p : {&c.start, &c.end, &c.control1, &c.control2})
      *p = trial % 2 == 0 ? IMG_FloatPoint{far(random), near(random)}
                          : IMG_FloatPoint{near(random), far(random)};
    IMG_PointPath_Reset(path);
    ASSERT_EQ(IMG_Bezier_Flatten(&c, 1.0f, path, 1), 0);
    const auto plain = allPoints(readAll(path));
    IMG_PointPath_Reset(path);
    ASSERT_EQ(IMG_Bezier_FlattenForBox(&c, 1.0f, path, 1, box), 0);
    const auto boxed = allPoints(readAll(path));
    ASSERT_FALSE(boxed.empty());
    EXPECT_EQ(boxed.back().x, c.end.x);
    EXPECT_EQ(boxed.back().y, c.end.y);
    std::vector<IMG_FloatPoint> plainInside, boxedInside;
    for (const IMG_FloatPoint& p : plain)
      if (inside(p)) plainInside.push_back(p);
    for (const IMG_FloatPoint& p : boxed)
      if (inside(p)) boxedInside.push_back(p);
    ASSERT_EQ(boxedInside.size(), plainInside.size()) << trial;
    for (size_t i = 0; i < plainInside.size(); ++i) {
      EXPECT_EQ(boxedInside[i].x, plainInside[i].x);
      EXPECT_EQ(boxedInside[i].y, plainInside[i].y);
    }
    EXPECT_LE(boxed.size(), plain.size());
    // Each point of the boxed flattening is a point of the plain one.
    size_t at = 0;
    for (const IMG_FloatPoint& p : boxed) {
      while (at < plain.size() && !(plain[at].x == p.x && plain[at].y == p.y)) ++at;
      ASSERT_LT(at, plain.size()) << trial;
    }
  }
  // A curve far longer than the box, crossing it once: a few dozen points
  // against the thousands of the plain flattening.
  const IMG_Bezier sweep{{-2e6f, 50}, {2e6f, 60}, {-1e6f, -3e5f}, {1e6f, 3e5f}};
  IMG_PointPath_Reset(path);
  ASSERT_EQ(IMG_Bezier_Flatten(&sweep, 1.0f, path, 1), 0);
  const size_t plainCount = allPoints(readAll(path)).size();
  IMG_PointPath_Reset(path);
  ASSERT_EQ(IMG_Bezier_FlattenForBox(&sweep, 1.0f, path, 1, box), 0);
  EXPECT_GT(plainCount, 1000u);
  EXPECT_LT(allPoints(readAll(path)).size(), 100u);
}

TEST_F(PointPathTest, FlatteningEndsOnCurvesThatNeverGetFlat) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  const std::vector<IMG_Bezier> curves{
      {{0, 0}, {10, 0}, {nan, 5}, {5, 5}},
      {{0, 0}, {10, 0}, {inf, 5}, {5, -inf}},
      {{0, 0}, {3e7f, 0}, {3e7f, 3e7f}, {0, 3e7f}},
      {{-3e7f, 3e7f}, {3e7f, -3e7f}, {3e7f, 3e7f}, {-3e7f, -3e7f}},
  };
  for (const IMG_Bezier& c : curves) {
    IMG_PointPath_Reset(path);
    ASSERT_EQ(IMG_Bezier_Flatten(&c, 1.0f, path, 0), 0);
    const auto records = readAll(path);
    EXPECT_EQ(records.back().op, IMG_POINT_END);
    const auto points = allPoints(records);
    EXPECT_GE(points.size(), 5u);
    EXPECT_LE(points.size(), 1u + 2 * (2u << IMG_BEZIER_MAX_DEPTH));
    EXPECT_EQ(std::memcmp(&points.back(), &c.end, sizeof c.end), 0);
  }
}

TEST_F(PointPathTest, FourQuarterArcsMakeOneClosedSubpath) {
  IMG_Bezier circle[4];
  IMG_Bezier_Circle(50, circle, 1);
  const int32_t flags[4] = {4, 5, 5, 3};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(IMG_Bezier_Flatten(&circle[i], 1.0f, path, flags[i]), 0);
  const auto records = readAll(path);
  int moves = 0;
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    moves += records[i].op == IMG_POINT_MOVE;
    if (i > 0) {
      EXPECT_EQ(records[i].op, IMG_POINT_LINE);
    }
  }
  EXPECT_EQ(records.front().op, IMG_POINT_MOVE);
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(records.back().op, IMG_POINT_CLOSE);
  for (const IMG_FloatPoint& p : allPoints(records))
    EXPECT_NEAR(std::hypot(p.x, p.y), 50.0, 0.05);
}

TEST_F(PointPathTest, BezierToContinuesTheSubpath) {
  const IMG_FloatPoint start{0, 0};
  ASSERT_EQ(IMG_PointPath_MoveTo(path, &start, 1), 0);
  const IMG_Bezier curves[2] = {{{0, 0}, {12, 0}, {4, 0}, {8, 0}}, {{12, 0}, {12, 12}, {12, 4}, {12, 8}}};
  ASSERT_EQ(IMG_PointPath_BezierTo(path, curves, 2), 0);
  const auto records = readAll(path);
  EXPECT_EQ(records[0].op, IMG_POINT_MOVE);
  for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].op, IMG_POINT_LINE);
  EXPECT_EQ(allPoints(records).size(), 9u);
}

}  // namespace

namespace {

TEST(VectorTest, OperationsAndLineIntersection) {
  IMG_FloatPoint a{3, 4};
  const IMG_FloatPoint b{1, 2};
  EXPECT_EQ(IMG_Vector_Length(&a), 5.0f);
  EXPECT_EQ(IMG_Vector_Dot(&a, &b), 11.0f);
  IMG_Vector_Subtract(&a, &b);
  EXPECT_EQ(a.x, 2.0f);
  IMG_Vector_Add(&a, &b);
  IMG_Vector_Scale(&a, 2);
  EXPECT_EQ(a.y, 8.0f);
  IMG_Vector_Normalize(&a);
  EXPECT_FLOAT_EQ(a.x, 0.6f);
  IMG_FloatPoint tiny{1e-8f, -1e-8f};
  IMG_Vector_Normalize(&tiny);
  EXPECT_EQ(tiny.x, 1e-8f);
  IMG_FloatPoint zero{0, 0};
  EXPECT_EQ(IMG_Vector_Length(&zero), 0.0f);
  IMG_FloatPoint m{1, 2};
  IMG_Vector_SwapXY(&m);
  EXPECT_EQ(m.x, 2.0f);
  IMG_Vector_Reflect135(&m);
  EXPECT_EQ(m.x, -1.0f);
  EXPECT_EQ(m.y, -2.0f);
  IMG_Vector_NegateX(&m);
  IMG_Vector_NegateY(&m);
  EXPECT_EQ(m.x, 1.0f);
  EXPECT_EQ(m.y, 2.0f);

  float x = -1, y = -1;
  EXPECT_EQ(IMG_Line_Intersect(0, 0, 10, 0, 5, -5, 5, 5, &x, &y), 0);
  EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(IMG_Line_Intersect(0, 0, 10, 0, 0, 1, 10, 1, &x, &y), -1);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
}

TEST(BezierTest, MirrorsMovesAndMaps) {
  const IMG_Bezier c{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  IMG_Bezier d;
  struct Case {
    int32_t angle;
    float x, y;  // the mirrored start
  };
  for (const Case k : {Case{45, 2, 1}, Case{90, -1, 2}, Case{135, -2, -1}, Case{180, 1, -2}}) {
    ASSERT_EQ(IMG_Bezier_Reflect(&c, &d, k.angle), 0);
    EXPECT_EQ(d.start.x, k.x);
    EXPECT_EQ(d.start.y, k.y);
  }
  EXPECT_EQ(IMG_Bezier_Reflect(&c, &d, 30), -1);
  EXPECT_EQ(d.control2.x, 7.0f);
  const IMG_FloatPoint offset{10, 20};
  IMG_Bezier_Translate(&offset, &c, &d);
  EXPECT_EQ(d.control1.y, 26.0f);
  const IMG_Matrix m{2, 0, 1, 3, 100, 100};
  IMG_Bezier_TransformVectors(&m, &c, &d);
  EXPECT_EQ(d.end.x, 10.0f);  // 2*3 + 1*4, translation left out
  EXPECT_EQ(d.end.y, 12.0f);
}

TEST(BezierTest, QuarterCircle) {
  IMG_Bezier q;
  ASSERT_EQ(IMG_Bezier_QuarterCircle(10, &q, 0), 0);
  EXPECT_EQ(q.start.x, 10.0f);
  EXPECT_EQ(q.start.y, 0.0f);
  EXPECT_EQ(q.end.x, 0.0f);
  EXPECT_EQ(q.end.y, 10.0f);
  EXPECT_FLOAT_EQ(q.control1.y, 5.522848f);
  EXPECT_FLOAT_EQ(q.control2.x, 5.522848f);
  EXPECT_EQ(q.control2.y, 10.0f);
  EXPECT_EQ(IMG_Bezier_QuarterCircle(10, &q, 4), -1);
}

double angleOf(IMG_FloatPoint p) { return std::atan2(p.y, p.x); }

// The pieces run without gaps (bar the jump through angle 0 of a wrapping arc),
// start and end on the circle, and hold their controls on the tangents at
// (4/3)·tan(θ/4)·r; their sweeps add up to the arc's.
void expectArc(const IMG_Bezier* pieces, int32_t count, double r, double a0, double a1,
               int32_t direction) {
  ASSERT_GE(count, 1);
  ASSERT_LE(count, 5);
  const double tolerance = 1e-4 * r;
  EXPECT_NEAR(pieces[0].start.x, r * std::cos(a0), tolerance);
  EXPECT_NEAR(pieces[0].start.y, r * std::sin(a0), tolerance);
  EXPECT_NEAR(pieces[count - 1].end.x, r * std::cos(a1), tolerance);
  EXPECT_NEAR(pieces[count - 1].end.y, r * std::sin(a1), tolerance);
  double total = 0;
  for (int32_t i = 0; i < count; ++i) {
    const IMG_Bezier& p = pieces[i];
    EXPECT_NEAR(std::hypot(p.start.x, p.start.y), r, tolerance);
    EXPECT_NEAR(std::hypot(p.end.x, p.end.y), r, tolerance);
    double sweep = angleOf(p.end) - angleOf(p.start);
    if (direction == 0) sweep = -sweep;
    while (sweep < -1e-6) sweep += 2 * M_PI;
    EXPECT_LE(sweep, M_PI / 2 + 1e-5);
    total += sweep;
    const double k = 4.0 / 3.0 * std::tan(sweep / 4) * r;
    EXPECT_NEAR(std::hypot(p.control1.x - p.start.x, p.control1.y - p.start.y), k, tolerance);
    EXPECT_NEAR(std::hypot(p.control2.x - p.end.x, p.control2.y - p.end.y), k, tolerance);
    // The first control lies along the direction of travel.
    const double travel = direction == 1 ? 1 : -1;
    const double tx = -std::sin(angleOf(p.start)) * travel, ty = std::cos(angleOf(p.start)) * travel;
    EXPECT_GE((p.control1.x - p.start.x) * tx + (p.control1.y - p.start.y) * ty, -tolerance);
  }
  double expected = direction == 1 ? a1 - a0 : a0 - a1;
  while (expected < 0) expected += 2 * M_PI;
  EXPECT_NEAR(total, expected, 1e-3);
}

TEST(BezierTest, ArcCasesFromTheirAngles) {
  IMG_Bezier pieces[5];
  int32_t count = -1;
  ASSERT_EQ(IMG_Bezier_Arc(10, 0.1, 1.6, pieces, &count, 1), 0);
  ASSERT_EQ(count, 2);
  EXPECT_NEAR(angleOf(pieces[0].end), M_PI / 2, 1e-6);
  expectArc(pieces, count, 10, 0.1, 1.6, 1);

  ASSERT_EQ(IMG_Bezier_Arc(10, 0.1, 0.05, pieces, &count, 1), 0);
  ASSERT_EQ(count, 5);
  EXPECT_NEAR(pieces[4].start.x, 10.0, 1e-5);
  EXPECT_NEAR(pieces[4].start.y, 0.0, 1e-5);
  expectArc(pieces, count, 10, 0.1, 0.05, 1);

  ASSERT_EQ(IMG_Bezier_Arc(10, M_PI / 2 + 0.00005, 0, pieces, &count, 0), 0);
  EXPECT_EQ(count, 1);

  ASSERT_EQ(IMG_Bezier_Arc(10, 1.0, 1.0, pieces, &count, 1), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(IMG_Bezier_ArcSegment(10, 1.0, 1.0, pieces, 1), -1);
  // Angles beyond a turn would need more pieces than the array holds.
  EXPECT_EQ(IMG_Bezier_Arc(10, 0, 20, pieces, &count, 1), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(IMG_Bezier_Arc(10, -INFINITY, 1, pieces, &count, 1), -1);
  EXPECT_EQ(IMG_Bezier_Arc(10, std::nan(""), 1, pieces, &count, 0), -1);
  EXPECT_EQ(IMG_Bezier_Arc(10, 1e300, -1e300, pieces, &count, 0), -1);
}

TEST(BezierTest, EveryAnglePairOnAHalfDegreeGrid) {
  IMG_Bezier pieces[5];
  for (int32_t direction = 0; direction <= 1; ++direction) {
    for (int s = 0; s < 720; s += 1) {
      for (int e = 0; e < 720; e += 7) {
        if (s == e) continue;
        const double a0 = s * M_PI / 360, a1 = e * M_PI / 360;
        int32_t count = -1;
        ASSERT_EQ(IMG_Bezier_Arc(25, a0, a1, pieces, &count, direction), 0);
        SCOPED_TRACE(::testing::Message() << s << " " << e << " " << direction);
        expectArc(pieces, count, 25, a0, a1, direction);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(BezierTest, FullCirclesBothWays) {
  for (int32_t direction = 0; direction <= 1; ++direction) {
    IMG_Bezier loop[4];
    ASSERT_EQ(IMG_Bezier_Circle(8, loop, direction), 0);
    EXPECT_EQ(loop[0].start.x, 8.0f);
    EXPECT_EQ(loop[0].start.y, 0.0f);
    double area = 0;
    for (int i = 0; i < 4; ++i) {
      const IMG_Bezier& next = loop[(i + 1) % 4];
      EXPECT_EQ(loop[i].end.x, next.start.x);
      EXPECT_EQ(loop[i].end.y, next.start.y);
      area += loop[i].start.x * loop[i].end.y - loop[i].end.x * loop[i].start.y;
      const double k = std::hypot(loop[i].control1.x - loop[i].start.x,
                                  loop[i].control1.y - loop[i].start.y);
      EXPECT_NEAR(k, 8 * IMG_KAPPA, 1e-5);
    }
    EXPECT_EQ(area > 0, direction == 1);
  }
}

TEST(BezierTest, EllipseArcsUseParametricAngles) {
  IMG_Bezier pieces[5], circle[5];
  int32_t count = 0, circleCount = 0;
  ASSERT_EQ(IMG_Bezier_EllipseArc(20, 10, M_PI / 4, 3 * M_PI / 4, pieces, &count, 1), 0);
  ASSERT_EQ(IMG_Bezier_Arc(10, std::atan(2.0), M_PI - std::atan(2.0), circle, &circleCount, 1), 0);
  ASSERT_EQ(count, circleCount);
  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(pieces[i].start.x, 2 * circle[i].start.x, 1e-4);
    EXPECT_NEAR(pieces[i].control2.y, circle[i].control2.y, 1e-4);
  }
  // The ends lie on the ellipse along the rays of the given angles.
  EXPECT_NEAR(angleOf(pieces[0].start), M_PI / 4, 1e-5);
  EXPECT_NEAR(angleOf(pieces[count - 1].end), 3 * M_PI / 4, 1e-5);

  double start = 0, end = M_PI / 4;
  IMG_Ellipse_ParametricAngles(20, 10, &start, &end);
  EXPECT_EQ(start, 0.0);
  EXPECT_NEAR(end, std::atan(2.0), 1e-12);
  // Tall ellipse: the arc of radius rx stretched in y.
  ASSERT_EQ(IMG_Bezier_EllipseArc(5, 15, 0.3, 1.2, pieces, &count, 1), 0);
  EXPECT_NEAR(angleOf(pieces[0].start), 0.3, 1e-5);
  EXPECT_NEAR(angleOf(pieces[count - 1].end), 1.2, 1e-5);
}

TEST(BezierTest, ParametricAnglesKeepTheRay) {
  for (int d = 1; d < 720; ++d) {
    if (d % 180 == 0) continue;
    double a = d * M_PI / 360, other = 0.01;
    const double original = a;
    IMG_Ellipse_ParametricAngles(30, 12, &a, &other);
    const double x = 30 * std::cos(a), y = 12 * std::sin(a);
    double ray = std::atan2(y, x);
    if (ray < 0) ray += 2 * M_PI;
    EXPECT_NEAR(ray, original, 1e-9) << d;
  }
  // Above a full turn the end angle keeps its turn.
  double start = 0.5, end = 2 * M_PI + M_PI / 4;
  IMG_Ellipse_ParametricAngles(20, 10, &start, &end);
  EXPECT_NEAR(end, IMG_TWO_PI + std::atan(2.0), 1e-9);
  // Circles, tiny radii and empty arcs are left alone.
  start = 1.0, end = 2.0;
  IMG_Ellipse_ParametricAngles(10, 10, &start, &end);
  IMG_Ellipse_ParametricAngles(0.00005, 10, &start, &end);
  EXPECT_EQ(start, 1.0);
  EXPECT_EQ(end, 2.0);
}

}  // namespace

namespace {

using FillCall = IMGT_InterfaceCall;

using Polygon = std::vector<IMG_FloatPoint>;

class FillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = IMG_PointPath_Create(&services.context);
    ASSERT_NE(path, nullptr);
    IMG_GraphicsContext_SetDefaults(&attributes);
  }
  void TearDown() override { IMG_PointPath_Destroy(path); }

  // Each polygon as one closed subpath.
  void build(const std::vector<Polygon>& polygons, bool close = true) {
    IMG_PointPath_Reset(path);
    for (const Polygon& p : polygons) {
      ASSERT_EQ(IMG_PointPath_MoveTo(path, p.data(), static_cast<int32_t>(p.size())), 0);
      if (close) {
        ASSERT_EQ(IMG_PointPath_CloseSubpath(path), 0);
      }
    }
  }
  int32_t fill(int32_t transform = 0) {
    recorder.calls.clear();
    return IMG_PointPath_Fill(transform, path, &services.context, recorder.get(), &attributes);
  }
  int64_t poolInUse() {
    HB_MemPoolStatistics record;
    HB_MemPool_GetStatistics(services.services->displayListPool, &record);
    return record.lowTakenBytes - record.lowRing.freeBytes;
  }
  static void expectTrapezoid(const FillCall& c, int32_t y0, int32_t y1, float lx, float rx,
                              float ls, float rs) {
    ASSERT_EQ(c.kind, 'T');
    EXPECT_EQ(c.trapezoid.y0, y0);
    EXPECT_EQ(c.trapezoid.y1, y1);
    EXPECT_FLOAT_EQ(c.trapezoid.leftX, lx);
    EXPECT_FLOAT_EQ(c.trapezoid.rightX, rx);
    EXPECT_FLOAT_EQ(c.trapezoid.leftSlope, ls);
    EXPECT_FLOAT_EQ(c.trapezoid.rightSlope, rs);
  }

  GeometryServices services;
  IMG_PointPath* path = nullptr;
  IMG_GraphicsContext attributes{};
  IMGT_RecordingInterface recorder;
};

const Polygon kRectangle{{10.2f, 5.6f}, {20.7f, 5.6f}, {20.7f, 15.4f}, {10.2f, 15.4f}};

TEST_F(FillTest, ARectangleUnderCopyIsOneRectangle) {
  build({kRectangle});
  ASSERT_EQ(fill(), 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  const FillCall& c = recorder.calls[0];
  EXPECT_EQ(c.kind, 'R');
  EXPECT_EQ(c.rectangle.y0, 6);
  EXPECT_EQ(c.rectangle.y1, 14);
  EXPECT_EQ(c.rectangle.x0, 10.2f);
  EXPECT_EQ(c.rectangle.x1, 20.7f);
  EXPECT_EQ(c.shiftX, 1);
  EXPECT_EQ(c.shiftY, 1);

  // Under another operation it goes through the edge table.
  attributes.ropCode = 6;
  ASSERT_EQ(fill(), 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  expectTrapezoid(recorder.calls[0], 6, 14, 10.2f, 20.7f, 0, 0);

  // Mapped through the ctm first.
  attributes.ropCode = 13;
  attributes.ctm = IMG_Matrix{2, 0, 0, 2, 1, 1};
  ASSERT_EQ(fill(1), 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].rectangle.y0, 12);
  EXPECT_EQ(recorder.calls[0].rectangle.y1, 31);
  EXPECT_FLOAT_EQ(recorder.calls[0].rectangle.x0, 21.4f);
}

TEST_F(FillTest, ThinRectanglesSnapOnlyWhenAsked) {
  build({{{10.1f, 5}, {10.3f, 5}, {10.3f, 9}, {10.1f, 9}}});
  ASSERT_EQ(fill(), 0);
  EXPECT_EQ(recorder.calls[0].rectangle.x0, 10.1f);
  EXPECT_EQ(recorder.calls[0].rectangle.x1, 10.3f);
  EXPECT_EQ(recorder.calls[0].shiftX, 1);
  attributes.widenThinFills = 1;
  ASSERT_EQ(fill(), 0);
  EXPECT_EQ(recorder.calls[0].rectangle.x0, 10.0f);
  EXPECT_EQ(recorder.calls[0].rectangle.x1, 11.0f);
  EXPECT_EQ(recorder.calls[0].shiftX, 0);
  EXPECT_EQ(recorder.calls[0].shiftY, 1);
  // A flat one keeps its row.
  build({{{10, 5.1f}, {30, 5.1f}, {30, 5.3f}, {10, 5.3f}}});
  ASSERT_EQ(fill(), 0);
  EXPECT_EQ(recorder.calls[0].rectangle.y0, 5);
  EXPECT_EQ(recorder.calls[0].rectangle.y1, 5);
  EXPECT_EQ(recorder.calls[0].shiftY, 0);
}

TEST_F(FillTest, WhatIsNotOneRectangle) {
  // Five points whose last misses the start.
  build({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.001f, 0}}});
  ASSERT_EQ(fill(), 0);
  ASSERT_FALSE(recorder.calls.empty());
  EXPECT_EQ(recorder.calls[0].kind, 'T');
  // Two subpaths of one segment each: only horizontal edges, nothing drawn.
  build({{{0, 0}, {10, 0}}, {{0, 10}, {10, 10}}}, false);
  ASSERT_EQ(fill(), 0);
  EXPECT_TRUE(recorder.calls.empty());
  // Left open, its closing segment is diagonal: the triangle below it, not a box.
  build({{{0, 0}, {10, 0}, {10, 10}, {5, 10}}}, false);
  ASSERT_EQ(fill(), 0);
  ASSERT_EQ(recorder.calls.size(), 1u);
  expectTrapezoid(recorder.calls[0], 0, 9, 0, 10, 0.5f, 0);
}

TEST_F(FillTest, BowTieSwapsItsDiagonalsAtTheCrossing) {
  attributes.ropCode = 6;
  const Polygon bowTie{{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  build({bowTie});
  ASSERT_EQ(fill(), 0);
  ASSERT_EQ(recorder.calls.size(), 4u);
  expectTrapezoid(recorder.calls[0], 0, 4, 0, 0, 0, 1);
  expectTrapezoid(recorder.calls[1], 0, 4, 10, 10, -1, 0);
  expectTrapezoid(recorder.calls[2], 5, 9, 0, 5, 0, -1);
  expectTrapezoid(recorder.calls[3], 5, 9, 5, 10, 1, 0);

  // A square starting at the crossing's y must not keep the diagonals unordered.
  build({bowTie, {{20, 5}, {30, 5}, {30, 15}, {20, 15}}});
  ASSERT_EQ(fill(), 0);
  std::vector<FillCall> band;
  for (const FillCall& c : recorder.calls)
    if (c.trapezoid.y0 == 5 && c.trapezoid.leftX < 15) band.push_back(c);
  ASSERT_EQ(band.size(), 2u);
  expectTrapezoid(band[0], 5, 9, 0, 5, 0, -1);
  expectTrapezoid(band[1], 5, 9, 5, 10, 1, 0);
}

TEST_F(FillTest, NestedSquaresUnderBothRules) {
  attributes.ropCode = 6;
  build({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {7, 3}, {7, 7}, {3, 7}}});
  attributes.fillMode = 1;
  ASSERT_EQ(fill(), 0);
  ASSERT_EQ(recorder.calls.size(), 3u);
  expectTrapezoid(recorder.calls[1], 3, 6, 0, 10, 0, 0);
  attributes.fillMode = 0;
  ASSERT_EQ(fill(), 0);
  ASSERT_EQ(recorder.calls.size(), 4u);
  expectTrapezoid(recorder.calls[1], 3, 6, 0, 3, 0, 0);
  expectTrapezoid(recorder.calls[2], 3, 6, 7, 10, 0, 0);
}

TEST_F(FillTest, HorizontalEdgesWhileBuildingAClip) {
  attributes.ropCode = 6;
  attributes.clipBuilding = 1;
  build({{{2.4f, 5.2f}, {9.5f, 5.2f}}});
  ASSERT_EQ(fill(), 0);
  ASSERT_EQ(recorder.calls.size(), 2u);  // the segment and its closing segment
  for (const FillCall& c : recorder.calls) {
    EXPECT_EQ(c.kind, 'R');
    EXPECT_EQ(c.rectangle.y0, 5);
    EXPECT_EQ(c.rectangle.y1, 5);
    EXPECT_EQ(c.rectangle.x0, 2.4f);
    EXPECT_EQ(c.rectangle.x1, 9.5f);
    EXPECT_EQ(c.shiftX, 0);
    EXPECT_EQ(c.shiftY, 0);
  }
}

// A path wholly beside the page gives nothing and is not walked; within two
// pixels of the page, or on a page of no size, it is walked as before.
TEST_F(FillTest, PathsBesideThePageAreNotWalked) {
  struct Case {
    float x0, y0, x1, y1;
    bool walked;
  };
  const Case cases[] = {
      {-30, 5, -2.5f, 20, false},  {102.5f, 5, 200, 20, false}, {10, -40, 30, -2.1f, false},
      {10, 52.1f, 30, 90, false},  {-30, 5, -1.5f, 20, true},   {101.5f, 5, 200, 20, true},
      {-1e9f, -1e9f, 1e9f, 1e9f, true},  {10, 5, 30, 20, true},
  };
  attributes.ropCode = 6;  // a polygon, not the rectangle shortcut
  for (const uint32_t width : {100u, 0u}) {
    recorder.get()->pageWidth = width;
    recorder.get()->pageHeight = width / 2;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << width << ": " << c.x0 << "," << c.y0 << " " << c.x1
                                      << "," << c.y1);
      build({{{c.x0, c.y0}, {c.x1, c.y0 + 1}, {c.x1, c.y1}, {c.x0, c.y1}}});
      EXPECT_EQ(fill(), 0);
      EXPECT_EQ(!recorder.calls.empty(), c.walked || width == 0);
    }
  }
}

// The walk over a tall shape with many vertices on both sides: at every
// trapezoid the steps the pool's free ring has been searched through since the
// last one are counted from where its rover went (the search runs forwards
// from the rover, round the ring past its end). Freeing each passed edge at
// once took the search round the whole ring for every other edge: some n*n/2
// steps. The pool is left as it was before the fill.
struct FillRingWalk {
  HB_MemPool* pool = nullptr;
  HB_MemBlock* rover = nullptr;
  int64_t steps = 0;
  int32_t (*draw)(IMG_PageManagerInterface*, IMG_PMITrapezoid*) = nullptr;
};
FillRingWalk fillRingWalk;

// Place of a block in the address-ordered ring: the free blocks below it.
int64_t fillRingRank(const HB_MemRing& ring, const HB_MemBlock* block) {
  int64_t rank = 0;
  for (HB_MemBlock* b = HB_MemRing_Next(ring, ring.sentinel); b != ring.sentinel;
       b = HB_MemRing_Next(ring, b))
    rank += std::less<const HB_MemBlock*>()(b, block);
  return rank;
}

int32_t fillRingWalkTrapezoid(IMG_PageManagerInterface* pmi, IMG_PMITrapezoid* t) {
  FillRingWalk& w = fillRingWalk;
  const HB_MemRing ring{w.pool->dataStart, &w.pool->lowSentinel};
  if (w.rover != nullptr && w.pool->lowRover != w.rover) {
    int64_t size = 1;
    for (HB_MemBlock* b = HB_MemRing_Next(ring, ring.sentinel); b != ring.sentinel;
         b = HB_MemRing_Next(ring, b))
      ++size;
    const int64_t from = w.rover == ring.sentinel ? 0 : fillRingRank(ring, w.rover) + 1;
    const int64_t to = w.pool->lowRover == ring.sentinel ? 0 : fillRingRank(ring, w.pool->lowRover) + 1;
    w.steps += ((to - from) % size + size) % size;
  }
  w.rover = w.pool->lowRover;
  return w.draw(pmi, t);
}

TEST_F(FillTest, TheWalkDoesNotSearchThePoolRoundForEachEdge) {
  attributes.ropCode = 6;
  const int32_t n = 1500;  // vertices on each side
  Polygon shape;
  for (int32_t i = 0; i <= n; ++i) shape.push_back({60.0f + (i % 2) * 0.5f, 2.0f * i});
  for (int32_t i = n; i >= 0; --i) shape.push_back({20.0f - (i % 2) * 0.5f, 2.0f * i + 1});
  build({shape});
  recorder.get()->pageWidth = 100;
  recorder.get()->pageHeight = 4 * n;
  const int64_t before = poolInUse();
  fillRingWalk = FillRingWalk{};
  fillRingWalk.pool = services.services->displayListPool;
  fillRingWalk.draw = recorder.get()->operations.DrawTrapezoid;
  recorder.get()->operations.DrawTrapezoid = &fillRingWalkTrapezoid;
  EXPECT_EQ(fill(), 0);
  recorder.get()->operations.DrawTrapezoid = fillRingWalk.draw;
  EXPECT_GT(recorder.calls.size(), size_t{2 * n});
  EXPECT_LT(fillRingWalk.steps, 8 * n);
  EXPECT_EQ(poolInUse(), before);
}

// The page's pixels a fill's trapezoids, spans and rectangles cover: a pixel
// whose centre lies between a row's rounded ends.
std::vector<uint8_t> fillCoverage(const std::vector<FillCall>& calls, int32_t width,
                                  int32_t height) {
  std::vector<uint8_t> covered(size_t(width) * height);
  auto row = [&](int32_t y, double left, double right) {
    if (y < 0 || y >= height) return;
    const double from = std::max(std::floor(left + 0.5), 0.0);
    const double to = std::min(std::floor(right + 0.5), double(width));
    for (double x = from; x < to; ++x) covered[size_t(y) * width + size_t(x)] = 1;
  };
  for (const FillCall& c : calls) {
    if (c.kind == 'S') row(c.span.y, c.span.x0, c.span.x1);
    if (c.kind == 'R')
      for (int32_t y = std::max(c.rectangle.y0, -1); y <= std::min(c.rectangle.y1, height); ++y)
        row(y, c.rectangle.x0, c.rectangle.x1);
    if (c.kind == 'T') {
      const IMG_PMITrapezoid& t = c.trapezoid;
      for (int32_t y = std::max(t.y0, -1); y <= std::min(t.y1, height); ++y)
        row(y, t.leftX + double(y - t.y0) * t.leftSlope, t.rightX + double(y - t.y0) * t.rightSlope);
    }
  }
  return covered;
}

// A shape reaching far beside the page: its edges wholly above or below the
// page are left out of the walk and its chains of edges wholly left or right
// of the page become one edge beside it. Every pixel of the page is covered as
// when the whole shape is walked (as on a page of no size), under both fill
// rules, for y-monotone shapes whose sides run in and out of the page from
// far away (their vertices on half rows, so that the rows of a trapezoid are
// sampled alike wherever it starts), and the walk costs the edges near the
// page. A shape within reach of the page is walked whole.
TEST_F(FillTest, EdgesFarBesideThePageLeaveItsPixelsAsTheyAre) {
  attributes.ropCode = 6;
  const int32_t width = 120, height = 80;
  std::mt19937 random(36);
  std::uniform_int_distribution<int> kind(0, 3), step(1, 6), run(1, 5);
  std::uniform_real_distribution<float> farOut(1e5f, 1e6f), inner(-10, width / 2 - 1);
  for (int trial = 0; trial < 40; ++trial) {
    // The left side down the page, then the right side (its x mirrored about
    // the page's middle) back up: x far outside in runs, or on the page.
    Polygon left, right;
    for (int s = 0; s < 2; ++s) {
      Polygon& side = s == 0 ? left : right;
      double y = -2000.5 - 100 * step(random);
      int farRun = 0;
      while (y < height + 2000) {
        if (farRun == 0 && kind(random) == 0) farRun = run(random);
        float x = farRun > 0 ? -farOut(random) : inner(random);
        if (farRun > 0) --farRun;
        if (s == 1) x = width - x;
        side.push_back({x, float(y)});
        y += y < -10 || y > height + 10 ? 100 * step(random) : step(random) % 3 + 1;
      }
    }
    Polygon shape = left;
    shape.insert(shape.end(), right.rbegin(), right.rend());
    build({shape}, trial % 2 == 0);
    for (const int32_t mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " fill mode " << mode);
      attributes.fillMode = mode;
      recorder.get()->pageWidth = 0;
      recorder.get()->pageHeight = 0;
      ASSERT_EQ(fill(), 0);
      const auto whole = fillCoverage(recorder.calls, width, height);
      const size_t wholeCalls = recorder.calls.size();
      recorder.get()->pageWidth = width;
      recorder.get()->pageHeight = height;
      ASSERT_EQ(fill(), 0);
      const auto near = fillCoverage(recorder.calls, width, height);
      int32_t differing = 0;
      for (size_t i = 0; i < whole.size(); ++i) differing += whole[i] != near[i];
      EXPECT_EQ(differing, 0);
      EXPECT_LT(recorder.calls.size(), wholeCalls);
    }
  }
  // Within reach of the page (a thousand pixels beside it) the same calls,
  // one for one.
  attributes.fillMode = 0;
  const Polygon close{{-1000.3f, -900.2f}, {60.1f, 10.6f}, {-800.7f, 40.2f},
                      {50.2f, 70.7f}, {1100.4f, 1000.1f}, {90.3f, 30.3f}};
  build({close});
  recorder.get()->pageWidth = 0;
  recorder.get()->pageHeight = 0;
  ASSERT_EQ(fill(), 0);
  const std::vector<FillCall> whole = recorder.calls;
  recorder.get()->pageWidth = width;
  recorder.get()->pageHeight = height;
  ASSERT_EQ(fill(), 0);
  ASSERT_EQ(recorder.calls.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i)
    EXPECT_EQ(std::memcmp(&recorder.calls[i].trapezoid, &whole[i].trapezoid,
                          sizeof(IMG_PMITrapezoid)), 0);
}

// A path crossing itself far more often than the page has rows is filled row
// by row: only rows that can show are drawn, and each row holds the pixels
// whose centres the fill rule puts inside at the row's lower boundary (a plain
// model here), under both rules; everything taken for it is given back, also
// when the interface fails.
TEST_F(FillTest, PathsCrossingThemselvesFarMoreThanThePageHasRowsAreFilledRowByRow) {
  attributes.ropCode = 6;
  const int32_t width = 48, height = 24;
  recorder.get()->pageWidth = width;
  recorder.get()->pageHeight = height;
  std::mt19937 random(37);
  std::uniform_real_distribution<float> across(-20, width + 20), down(-400, height + 400);
  Polygon scribble;
  for (int i = 0; i < 1500; ++i) scribble.push_back({across(random), down(random)});
  build({scribble});
  const int64_t before = poolInUse();
  for (const bool closed : {true, false}) {
    build({scribble}, closed);
    for (const int32_t mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "fill mode " << mode);
      attributes.fillMode = mode;
      ASSERT_EQ(fill(), 0);
      int32_t beyond = 0;
      for (const FillCall& c : recorder.calls) {
        ASSERT_EQ(c.kind, 'T');
        beyond += c.trapezoid.y0 < -1 || c.trapezoid.y1 > height || c.trapezoid.y0 > c.trapezoid.y1;
      }
      EXPECT_EQ(beyond, 0);
      const auto drawn = fillCoverage(recorder.calls, width, height);
      int32_t compared = 0, differing = 0;
      for (int32_t r = 0; r < height; ++r) {
        const double y = r + 0.5;
        std::vector<std::pair<double, int>> xs;
        for (size_t i = 0; i < scribble.size(); ++i) {
          const IMG_FloatPoint a = scribble[i], b = scribble[(i + 1) % scribble.size()];
          const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
          if (!(y0 < y && y <= y1)) continue;
          xs.push_back({a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y),
                        b.y > a.y ? 1 : -1});
        }
        for (int32_t c = 0; c < width; ++c) {
          int32_t winding = 0;
          bool near = false;
          for (const auto& [x, direction] : xs) {
            near = near || std::fabs(x - (c + 0.5)) < 1e-3;
            if (x < c + 0.5) winding += direction;
          }
          if (near) continue;
          const bool inside = mode == 1 ? winding != 0 : (winding & 1) != 0;
          ++compared;
          differing += inside != (drawn[size_t(r) * width + c] != 0);
        }
      }
      EXPECT_GT(compared, width * height * 9 / 10);
      EXPECT_EQ(differing, 0);
      EXPECT_EQ(poolInUse(), before);
    }
  }
  recorder.failAt = 5;
  EXPECT_EQ(fill(), -1);
  EXPECT_EQ(recorder.calls.size(), 6u);
  recorder.failAt = -1;
  EXPECT_EQ(poolInUse(), before);
}

// A path of many long edges that never cross (a comb of 1000 teeth, 820 rows
// tall) compares each edge with every other one in its search for crossings:
// on a page of a few rows, the row walk, which looks at each edge on each row
// at most, is taken long before that search ends; on a page of 6000 rows the
// walk by critical ys (its trapezoids running past the page). Both cover the
// same pixels.
TEST_F(FillTest, PathsOfManyLongEdgesOnAPageOfFewRowsAreFilledRowByRow) {
  attributes.ropCode = 6;
  const int32_t width = 48;
  Polygon comb;
  for (int i = 0; i < 1000; ++i) {
    comb.push_back({i * 0.048f, -400.3f});
    comb.push_back({i * 0.048f + 0.024f, 419.7f});
  }
  comb.push_back({48.2f, 423.4f});
  comb.push_back({-0.2f, 423.4f});
  std::vector<uint8_t> coverage[2];
  const int32_t heights[2] = {2, 6000};
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(heights[k]);
    recorder.get()->pageWidth = width;
    recorder.get()->pageHeight = heights[k];
    build({comb});
    ASSERT_EQ(fill(), 0);
    int32_t beyond = 0;
    for (const FillCall& c : recorder.calls) {
      ASSERT_EQ(c.kind, 'T');
      beyond += c.trapezoid.y0 < -1 || c.trapezoid.y1 > heights[k];
    }
    EXPECT_EQ(beyond > 0, k == 1);
    coverage[k] = fillCoverage(recorder.calls, width, heights[k]);
    coverage[k].resize(size_t(width) * heights[0]);
  }
  EXPECT_EQ(coverage[0], coverage[1]);
  EXPECT_NE(std::count(coverage[0].begin(), coverage[0].end(), 1), 0);
}

// A fill takes no large block from the pool: in a pool whose free memory
// lies in pieces of 512 bytes, paths of thousands of edges (a comb
// walked by critical ys, a scribble filled row by row) make the same calls as
// in a pool of one free piece, and give everything back.
TEST_F(FillTest, PathsOfManyEdgesFillInAPoolOfSmallPieces) {
  attributes.ropCode = 6;
  recorder.get()->pageWidth = 48;
  recorder.get()->pageHeight = 24;
  Polygon comb;
  for (int i = 0; i < 1000; ++i) {
    comb.push_back({i * 0.048f, 2.3f});
    comb.push_back({i * 0.048f + 0.024f, 21.7f});
  }
  comb.push_back({48.2f, 23.4f});
  comb.push_back({-0.2f, 23.4f});
  std::mt19937 random(38);
  std::uniform_real_distribution<float> across(-20, 68), down(-400, 424);
  Polygon scribble;
  for (int i = 0; i < 1500; ++i) scribble.push_back({across(random), down(random)});
  for (const Polygon* shape : {&comb, &scribble}) {
    build({*shape});
    ASSERT_EQ(fill(), 0);
    const std::vector<FillCall> whole = recorder.calls;
    EXPECT_GT(whole.size(), 20u);
    const int64_t before = poolInUse();
    services.fragment(2400);
    EXPECT_EQ(fill(), 0);
    ASSERT_EQ(recorder.calls.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
      EXPECT_EQ(std::memcmp(&recorder.calls[i].trapezoid, &whole[i].trapezoid,
                            sizeof(IMG_PMITrapezoid)), 0);
    services.release();
    EXPECT_EQ(poolInUse(), before);
  }
}

TEST_F(FillTest, RefusedPathsAndFailuresFreeEverything) {
  attributes.ropCode = 6;
  const int64_t before = poolInUse();
  // Non-finite points, before anything is drawn.
  for (const float bad : {std::nanf(""), INFINITY}) {
    build({{{0, 0}, {10, 0}, {bad, 10}}});
    EXPECT_EQ(fill(), -1);
    EXPECT_TRUE(recorder.calls.empty());
  }
  // A record op beyond close.
  build({kRectangle});
  reinterpret_cast<IMG_PointRecord*>(path->firstBlock->dataStart + 36)->op = 4;
  EXPECT_EQ(fill(), -1);
  EXPECT_TRUE(recorder.calls.empty());
  // The interface failing on the second trapezoid.
  build({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}});
  recorder.failAt = 1;
  EXPECT_EQ(fill(), -1);
  EXPECT_EQ(recorder.calls.size(), 2u);
  recorder.failAt = -1;
  EXPECT_EQ(poolInUse(), before);
  // No memory for edges.
  std::vector<IMG_FloatPoint> star;
  for (int i = 0; i < 40; ++i)
    star.push_back({static_cast<float>(100 + 90 * std::cos(i * 2.39996)),
                    static_cast<float>(100 + 90 * std::sin(i * 2.39996))});
  build({star});
  services.exhaust();
  EXPECT_EQ(fill(), -1);
  services.release();
  EXPECT_EQ(poolInUse(), before);
  EXPECT_EQ(fill(), 0);
  EXPECT_EQ(poolInUse(), before);
}

}  // namespace
