// The stroker's joins, caps, bodies and widths. Copy strokes are caught by a
// recording interface; the outline variant's pieces are read back from its
// outline path, where each polygon can be compared point by point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GeometryServices.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/geometry/IMG_Segmenter.h"
#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_CircleShape.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "StrokeRecorder.h"

namespace {

using Polygon = std::vector<IMG_FloatPoint>;

// The closed subpaths of a point path.
std::vector<Polygon> subpaths(IMG_PointPath* path) {
  std::vector<Polygon> out;
  IMG_PointPath_Rewind(path);
  const IMG_FloatPoint* p = nullptr;
  while (const IMG_PointRecord* r = IMG_PointPath_NextRecord(path, &p)) {
    if (r->op == IMG_POINT_MOVE) out.emplace_back();
    if (r->op == IMG_POINT_MOVE || r->op == IMG_POINT_LINE) {
      if (out.empty()) out.emplace_back();
      out.back().insert(out.back().end(), p, p + r->count);
    }
  }
  return out;
}

double signedArea(const Polygon& p) {
  double sum = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const IMG_FloatPoint a = p[i], b = p[(i + 1) % p.size()];
    sum += double(a.x) * b.y - double(b.x) * a.y;
  }
  return sum;
}

// The same cycle of points, in either direction, from any start.
::testing::AssertionResult sameCycle(const Polygon& got, const Polygon& want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " points, want " << want.size();
  const size_t n = want.size();
  for (int direction : {1, -1})
    for (size_t start = 0; start < n; ++start) {
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) {
        const IMG_FloatPoint g = got[(start + n + direction * long(i)) % n];
        same = std::fabs(g.x - want[i].x) < 1e-3 && std::fabs(g.y - want[i].y) < 1e-3;
      }
      if (same) return ::testing::AssertionSuccess();
    }
  auto failure = ::testing::AssertionFailure() << "got";
  for (const IMG_FloatPoint& p : got) failure << " (" << p.x << "," << p.y << ")";
  return failure;
}

// Counts the cap and segment handlers a segmenter calls on a stroker and
// passes each call on; past the limit a call fails (7) instead, so that a walk
// that would run on and on ends at once.
struct StrokerPenCallCount {
  IMG_StrokerCap cap = nullptr;
  IMG_StrokerSegment segment = nullptr;
  size_t calls = 0;
  size_t limit = 0;
};
StrokerPenCallCount strokerPenCalls;

void strokerCountPenCalls(IMG_Stroker* stroker, size_t limit) {
  strokerPenCalls = StrokerPenCallCount{stroker->cap, stroker->segment, 0, limit};
  stroker->cap = [](IMG_Stroker* s, IMG_FloatPoint f, IMG_FloatPoint e) {
    if (++strokerPenCalls.calls > strokerPenCalls.limit) return 7;
    return strokerPenCalls.cap(s, f, e);
  };
  stroker->segment = [](IMG_Stroker* s, IMG_FloatPoint f, IMG_FloatPoint t) {
    if (++strokerPenCalls.calls > strokerPenCalls.limit) return 7;
    return strokerPenCalls.segment(s, f, t);
  };
}

class StrokerTest : public ::testing::Test {
 protected:
  StrokerTest() {
    IMG_GraphicsContext_SetDefaults(&gc);
    gc.lineWidth = 10;
    gc.miterLimit = 10;
    tagFilter = IMG_TagFilter2Bit_Create(&services.context, recorder.get());
  }
  ~StrokerTest() override {
    IMG_Stroker_Destroy(stroker);
    IMG_TagFilter2Bit_Destroy(tagFilter);
  }
  IMG_Stroker* make() {
    IMG_Stroker_Destroy(stroker);
    stroker = IMG_Stroker_Create(&services.context, recorder.get(), tagFilter, &gc);
    return stroker;
  }
  // A stroker for the given pen, raster operation and rounding (floor 1: a
  // clip build's).
  IMG_Stroker* makePen(const IMG_Matrix& ctm, float lineWidth, int32_t cap, int32_t rop,
                       uint8_t floor, uint8_t widen = 0) {
    gc.ctm = ctm;
    gc.lineWidth = lineWidth;
    gc.lineCap = cap;
    gc.ropCode = rop;
    gc.widenThinFills = widen;
    recorder.get()->floor = floor;
    return make();
  }
  // The outline variant (an exclusive-or raster operation).
  IMG_Stroker* makeOutline() {
    gc.ropCode = 7;
    return make();
  }
  std::vector<Polygon> pieces() { return subpaths(stroker->outline->pointPath); }

  GeometryServices services;
  StrokeRecorder recorder;
  IMG_GraphicsContext gc{};
  IMG_TagFilter2Bit* tagFilter = nullptr;
  IMG_Stroker* stroker = nullptr;
};

TEST_F(StrokerTest, VariantsFollowTheRasterOperationAndTheCtm) {
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(stroker->join, IMG_Stroker_JoinConformal);
  EXPECT_EQ(stroker->outline, nullptr);
  EXPECT_FLOAT_EQ(stroker->penWidth, 10);
  gc.ropKind = 1;
  gc.ropCode = 204;
  gc.ctm = IMG_Matrix{0, 2, -2, 0, 5, 5};  // rotation and uniform scale: conformal
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(stroker->segment, IMG_Stroker_SegmentConformal);
  EXPECT_FLOAT_EQ(stroker->penWidth, 20);
  gc.ctm = IMG_Matrix{3, 0, 0, 1, 0, 0};
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(stroker->cap, IMG_Stroker_CapAffine);
  EXPECT_EQ(stroker->lengthToDevice, IMG_Stroker_LengthToDeviceAffine);
  gc.ropKind = 0;
  gc.ropCode = 7;
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(stroker->segment, IMG_Stroker_SegmentOutline);
  EXPECT_EQ(stroker->lengthToDevice, IMG_Stroker_LengthToDeviceAffine);
  EXPECT_NE(stroker->outline, nullptr);
  // A singular ctm does not fail: the inverse is the identity.
  gc.ctm = IMG_Matrix{0, 0, 0, 0, 0, 0};
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(stroker->inverse.m[0], 1);
  EXPECT_EQ(stroker->inverse.m[4], 1);

  EXPECT_EQ(IMG_Stroker_Create(nullptr, recorder.get(), tagFilter, &gc), nullptr);
  EXPECT_EQ(IMG_Stroker_Create(&services.context, nullptr, tagFilter, &gc), nullptr);
  EXPECT_EQ(IMG_Stroker_Create(&services.context, recorder.get(), tagFilter, nullptr), nullptr);
  IMG_Stroker_Destroy(stroker);
  stroker = nullptr;
  // No memory: NULL.
  services.exhaust();
  EXPECT_EQ(IMG_Stroker_Create(&services.context, recorder.get(), tagFilter, &gc), nullptr);
  services.release();
}

TEST_F(StrokerTest, DirectionWidthAndLengthToDevice) {
  gc.lineWidth = 2;
  gc.ctm = IMG_Matrix{3, 0, 0, 1, 10, 20};
  ASSERT_NE(make(), nullptr);
  float width = gc.lineWidth;
  IMG_Stroker_DirectionWidth(stroker, {10, 20}, {40, 20}, &width);  // along x: the y scale
  EXPECT_FLOAT_EQ(width, 2);
  width = gc.lineWidth;
  IMG_Stroker_DirectionWidth(stroker, {10, 20}, {10, 50}, &width);
  EXPECT_FLOAT_EQ(width, 6);
  float length = 5;
  stroker->lengthToDevice(stroker, {10, 20}, {40, 20}, &length);
  EXPECT_FLOAT_EQ(length, 15);
  length = 5;
  stroker->lengthToDevice(stroker, {10, 20}, {10, 50}, &length);
  EXPECT_FLOAT_EQ(length, 5);
  gc.ctm = IMG_Matrix{0, 2, -2, 0, 0, 0};
  ASSERT_NE(make(), nullptr);
  length = 5;
  stroker->lengthToDevice(stroker, {0, 0}, {7, 1}, &length);
  EXPECT_FLOAT_EQ(length, 10);
  // A user direction whose float square overflows still has its length.
  gc.ctm = IMG_Matrix{0, 0, 4, -1.5e29f, 0, 0};  // singular: the inverse is the identity
  ASSERT_NE(make(), nullptr);
  length = 6;
  stroker->lengthToDevice(stroker, {100, -2.5e28f}, {100, 1.5e29f}, &length);
  EXPECT_FLOAT_EQ(length, 9e29f);
}

TEST_F(StrokerTest, ReachAcrossEachAxisAndAlongTheLine) {
  // Across an axis: the pen width (conformal) or the width times the ctm's
  // row for that axis; along the line: how far caps and bodies sheared by the
  // ctm pass a piece's ends.
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    int32_t ropCode, cap;
    float lineWidth;
    IMG_FloatPoint a, b;
    IMG_StrokerReach want;
  };
  const IMG_Matrix identity{1, 0, 0, 1, 0, 0}, stretch{3, 0, 0, 1, 0, 0}, shear{1, 0, 6, 1, 0, 0};
  const double sheared = 4 * std::hypot(1.0, 6.0);
  const Case cases[] = {
      {"conformal, butt", identity, 13, IMG_CAP_BUTT, 10, {0, 0}, {50, 0}, {10, 10, 0}},
      {"conformal, round", identity, 13, IMG_CAP_ROUND, 10, {0, 0}, {50, 0}, {10, 10, 5}},
      {"conformal scaled, square", {0, 2, -2, 0, 5, 5}, 13, IMG_CAP_SQUARE, 10, {0, 0}, {0, 50},
       {20, 20, 10}},
      {"conformal, too thin for caps", identity, 13, IMG_CAP_ROUND, 2, {0, 0}, {50, 0}, {2, 2, 0}},
      {"affine, butt", stretch, 13, IMG_CAP_BUTT, 4, {10, 20}, {40, 20}, {0, 2, 0}},
      {"affine, square", stretch, 13, IMG_CAP_SQUARE, 4, {10, 20}, {40, 20}, {6, 2, 6}},
      {"affine, round", stretch, 13, IMG_CAP_ROUND, 4, {10, 20}, {40, 20}, {12, 4, 6}},
      {"affine sheared, butt", shear, 13, IMG_CAP_BUTT, 4, {0, 0}, {50, 0}, {12, 2, 12}},
      {"outline sheared, butt", shear, 7, IMG_CAP_BUTT, 4, {0, 0}, {50, 0}, {12, 2, 12}},
      {"affine sheared, round", shear, 13, IMG_CAP_ROUND, 4, {0, 0}, {50, 0},
       {sheared, 4, sheared / 2}},
      {"affine, thin along the line", stretch, 13, IMG_CAP_ROUND, 1, {10, 20}, {40, 20},
       {1, 1, 0}},
      // A singular ctm maps the width onto the line: nothing reaches across it
      // but the thin line's pixel, however far the ctm's rows stretch.
      {"affine singular, along its image", {-2, -2, -2, -2, 0, 0}, 13, IMG_CAP_BUTT, 4,
       {-100, -100}, {-10, -10}, {1, 1, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gc.ctm = k.ctm;
    gc.ropCode = k.ropCode;
    gc.lineCap = k.cap;
    gc.lineWidth = k.lineWidth;
    ASSERT_NE(make(), nullptr);
    IMG_StrokerReach reach{-1, -1, -1};
    EXPECT_EQ(IMG_Stroker_Reach(stroker, k.a, k.b, &reach), 0);
    EXPECT_NEAR(reach.x, k.want.x, 1e-4);
    EXPECT_NEAR(reach.y, k.want.y, 1e-4);
    EXPECT_NEAR(reach.along, k.want.along, 1e-4);
  }
}

TEST_F(StrokerTest, MiterJoinsAndTheirLimit) {
  const IMG_FloatPoint p{100, 100}, a{200, 100}, n{200, 200};
  ASSERT_NE(makeOutline(), nullptr);
  ASSERT_EQ(stroker->join(stroker, p, a, n), 0);
  auto got = pieces();
  ASSERT_EQ(got.size(), 1u);
  // M = (205, 95): |A - M| = 5 sqrt 2.
  EXPECT_TRUE(sameCycle(got[0], {{205, 95}, {205, 100}, {200, 100}, {200, 95}}));
  // The other turn.
  ASSERT_NE(makeOutline(), nullptr);
  ASSERT_EQ(stroker->join(stroker, p, a, {200, 0}), 0);
  got = pieces();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(sameCycle(got[0], {{205, 105}, {200, 105}, {200, 100}, {205, 100}}));
  // Miter limit 1.2: 12 < 2 |A - M|, the triangle (c1, A, c2).
  gc.miterLimit = 1.2f;
  ASSERT_NE(makeOutline(), nullptr);
  ASSERT_EQ(stroker->join(stroker, p, a, n), 0);
  got = pieces();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(sameCycle(got[0], {{205, 100}, {200, 100}, {200, 95}}));
  // Collinear: the offset lines are parallel, nothing; equal points, nothing.
  gc.miterLimit = 10;
  ASSERT_NE(makeOutline(), nullptr);
  ASSERT_EQ(stroker->join(stroker, p, a, {300, 100}), 0);
  ASSERT_EQ(stroker->join(stroker, a, a, n), 0);
  ASSERT_EQ(stroker->join(stroker, p, a, a), 0);
  EXPECT_TRUE(pieces().empty());

  // The copy variant fills the same quadrilateral.
  gc.ropCode = 13;
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(stroker->join(stroker, p, a, n), 0);
  const auto rows = recorder.rows();
  ASSERT_EQ(rows.size(), 5u);  // rows 95..99
  EXPECT_EQ(rows.begin()->first, 95);
  for (const auto& [row, extents] : rows)
    for (const auto& [left, right] : extents) {
      EXPECT_NEAR(left, 200, 1e-4);  // without widening
      EXPECT_NEAR(right, 205, 1e-4);
    }
  recorder.calls.clear();
  ASSERT_EQ(stroker->join(stroker, p, a, {300, 100}), 0);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(StrokerTest, RoundJoinsAreTrianglesUntilTheirCornersAreFivePixelsApart) {
  gc.lineJoin = IMG_JOIN_ROUND;
  for (const double chord : {3.99, 5.01}) {
    SCOPED_TRACE(chord);
    // The outer corners of a turn by t are w sin(t / 2) apart.
    const double t = 2 * std::asin(chord / 10);
    const IMG_FloatPoint a{200, 200};
    const IMG_FloatPoint p{160, 200};
    const IMG_FloatPoint n{float(200 + 40 * std::cos(t)), float(200 + 40 * std::sin(t))};
    ASSERT_NE(makeOutline(), nullptr);
    ASSERT_EQ(stroker->join(stroker, p, a, n), 0);
    const auto got = pieces();
    ASSERT_EQ(got.size(), 1u);
    if (chord < 5) {
      EXPECT_TRUE(sameCycle(got[0], {{200, 195}, a, {float(200 + 5 * std::sin(t)),
                                                      float(200 - 5 * std::cos(t))}}));
    } else {
      EXPECT_GT(got[0].size(), 8u);  // the round pen's circle
      for (const IMG_FloatPoint& q : got[0]) EXPECT_NEAR(std::hypot(q.x - 200, q.y - 200), 5, 0.05);
    }
    // The bevel join is the triangle in both cases.
    gc.lineJoin = IMG_JOIN_BEVEL;
    ASSERT_NE(makeOutline(), nullptr);
    ASSERT_EQ(stroker->join(stroker, p, a, n), 0);
    EXPECT_EQ(pieces().at(0).size(), 3u);
    gc.lineJoin = IMG_JOIN_ROUND;
  }
  // Another join style draws nothing.
  gc.lineJoin = 3;
  ASSERT_NE(makeOutline(), nullptr);
  ASSERT_EQ(stroker->join(stroker, {0, 0}, {50, 0}, {50, 50}), 0);
  EXPECT_TRUE(pieces().empty());
}

TEST_F(StrokerTest, ThinWidthsDrawThinLinesAndNoJoinsOrCaps) {
  struct Case {
    float width;
    uint8_t widen;
    IMG_Matrix ctm;
    int32_t rop;
    char body;  // what a horizontal segment becomes
  };
  const IMG_Matrix identity{1, 0, 0, 1, 0, 0}, stretched{2, 0, 0, 1, 0, 0};
  const Case cases[] = {
      {1.4f, 0, identity, 13, 'L'},  {1.4f, 0, stretched, 13, 'L'}, {1.4f, 0, stretched, 7, 'L'},
      {1.2f, 1, identity, 13, 'R'},  // widened to a 2.0 pen: rectangle pen, still no joins
      {2.0f, 0, identity, 13, 'R'},
  };
  gc.lineCap = IMG_CAP_ROUND;
  gc.lineJoin = IMG_JOIN_ROUND;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " rop " << c.rop);
    gc.lineWidth = c.width;
    gc.widenThinLines = c.widen;
    gc.ctm = c.ctm;
    gc.ropCode = c.rop;
    recorder.calls.clear();
    ASSERT_NE(make(), nullptr);
    ASSERT_EQ(stroker->segment(stroker, {10, 10}, {50, 10}), 0);
    ASSERT_EQ(stroker->join(stroker, {10, 10}, {50, 10}, {50, 50}), 0);
    ASSERT_EQ(stroker->cap(stroker, {10, 10}, {50, 10}), 0);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].kind, c.body);
    if (stroker->outline != nullptr) {
      EXPECT_TRUE(pieces().empty());
    }
  }
  EXPECT_FLOAT_EQ(stroker->penWidth, 2.0f);
}

TEST_F(StrokerTest, CapsOfAZeroLengthSubpath) {
  IMG_PointPath* path = IMG_PointPath_Create(&services.context);
  const IMG_FloatPoint point{50, 50};
  IMG_PointPath_MoveTo(path, &point, 1);
  IMG_PointPath_EndSubpath(path);
  IMG_Path* owner = IMG_Path_Create(&services.context, &gc);

  // Round caps: the round pen at the point, once (the second cap's pen, at the
  // same point, would paint the same pixels again).
  gc.lineCap = IMG_CAP_ROUND;
  ASSERT_NE(make(), nullptr);
  IMG_Segmenter* segmenter =
      IMG_Segmenter_CreateSolid(&services.context, recorder.get(), &gc, owner, stroker);
  ASSERT_EQ(IMG_Segmenter_Run(segmenter, path), 0);
  IMG_Segmenter_Destroy(segmenter);
  auto rows = recorder.rows();
  ASSERT_EQ(rows.size(), 10u);  // rows 45..54
  EXPECT_EQ(rows.begin()->first, 45);
  for (const auto& [row, extents] : rows) {
    ASSERT_EQ(extents.size(), 1u);
    const double half = std::sqrt(std::max(0.0, 25 - (row + 0.5 - 50) * (row + 0.5 - 50)));
    EXPECT_NEAR(extents[0].first, 50 - half, 0.25);
    EXPECT_NEAR(extents[0].second, 50 + half, 0.25);
  }

  // Square caps in the conformal variant: a half-width box towards +x.
  gc.lineCap = IMG_CAP_SQUARE;
  recorder.calls.clear();
  ASSERT_NE(make(), nullptr);
  segmenter = IMG_Segmenter_CreateSolid(&services.context, recorder.get(), &gc, owner, stroker);
  ASSERT_EQ(IMG_Segmenter_Run(segmenter, path), 0);
  IMG_Segmenter_Destroy(segmenter);
  ASSERT_EQ(recorder.calls.size(), 2u);
  for (const StrokeCall& c : recorder.calls) {
    ASSERT_EQ(c.kind, 'R');
    EXPECT_EQ(c.rectangle.y0, 45);
    EXPECT_EQ(c.rectangle.y1, 54);
    EXPECT_FLOAT_EQ(c.rectangle.x0, 50);
    EXPECT_FLOAT_EQ(c.rectangle.x1, 55);
  }
  IMG_Path_Destroy(owner);
  IMG_PointPath_Destroy(path);
}

TEST_F(StrokerTest, SquareCapsReachHalfAWidthBeyondTheEndInEveryVariant) {
  gc.lineCap = IMG_CAP_SQUARE;
  ASSERT_NE(makeOutline(), nullptr);
  ASSERT_EQ(stroker->cap(stroker, {100, 100}, {200, 100}), 0);
  ASSERT_EQ(stroker->cap(stroker, {200, 100}, {100, 100}), 0);
  auto got = pieces();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(sameCycle(got[0], {{205, 95}, {200, 95}, {200, 105}, {205, 105}}));
  EXPECT_TRUE(sameCycle(got[1], {{95, 95}, {100, 95}, {100, 105}, {95, 105}}));
  // Affine: under a stretch of x by 2 the cap is 10 device pixels long along x
  // and 10 high; along y it is 5 long and 20 wide.
  gc.ropCode = 13;
  gc.ctm = IMG_Matrix{2, 0, 0, 1, 0, 0};
  ASSERT_NE(make(), nullptr);
  ASSERT_EQ(stroker->cap(stroker, {100, 100}, {200, 100}), 0);
  auto rows = recorder.rows();
  ASSERT_EQ(rows.size(), 10u);
  for (const auto& [row, extents] : rows) {
    EXPECT_NEAR(extents[0].first, 200, 1e-4);
    EXPECT_NEAR(extents[0].second, 210, 1e-4);
  }
  recorder.calls.clear();
  ASSERT_EQ(stroker->cap(stroker, {100, 100}, {100, 200}), 0);
  rows = recorder.rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.begin()->first, 200);
  EXPECT_NEAR(rows.begin()->second[0].first, 90, 1e-4);
  EXPECT_NEAR(rows.begin()->second[0].second, 110, 1e-4);
}

TEST_F(StrokerTest, OutlinePiecesAllTurnTheSameWay) {
  gc.lineJoin = IMG_JOIN_ROUND;
  gc.lineCap = IMG_CAP_ROUND;
  const IMG_Matrix ctms[] = {{1, 0, 0, 1, 0, 0}, {1, 0, 0, -1, 0, 500}, {-2, 0, 0, 1, 600, 0},
                             {2, 0.5f, 0, 1, 0, 0}};
  const IMG_FloatPoint polyline[] = {{100, 100}, {200, 300}, {300, 100}, {250, 50}, {120, 60}};
  for (const IMG_Matrix& ctm : ctms) {
    gc.ctm = ctm;
    ASSERT_NE(makeOutline(), nullptr);
    for (int i = 0; i + 1 < 5; ++i) {
      ASSERT_EQ(stroker->segment(stroker, polyline[i], polyline[i + 1]), 0);
      if (i + 2 < 5) {
        ASSERT_EQ(stroker->join(stroker, polyline[i], polyline[i + 1], polyline[i + 2]), 0);
      }
    }
    ASSERT_EQ(stroker->cap(stroker, polyline[3], polyline[4]), 0);
    ASSERT_EQ(stroker->cap(stroker, polyline[1], polyline[0]), 0);
    const auto got = pieces();
    EXPECT_GE(got.size(), 9u);
    for (const Polygon& piece : got) EXPECT_GE(signedArea(piece), 0) << piece.size() << " points";
  }
}

TEST_F(StrokerTest, AffineBodiesAndRoundPens) {
  gc.ctm = IMG_Matrix{2, 0, 0, 1, 0, 0};
  gc.lineWidth = 4;
  gc.lineCap = IMG_CAP_ROUND;
  ASSERT_NE(make(), nullptr);
  // A horizontal body is 4 device pixels high, a vertical one 8 wide.
  ASSERT_EQ(stroker->segment(stroker, {100, 100}, {200, 100}), 0);
  auto rows = recorder.rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.begin()->first, 98);
  recorder.calls.clear();
  ASSERT_EQ(stroker->segment(stroker, {100, 100}, {100, 200}), 0);
  rows = recorder.rows();
  EXPECT_NEAR(rows[150][0].first, 96 - 0.05, 1e-4);  // the body's widening
  EXPECT_NEAR(rows[150][0].second, 104 + 0.05, 1e-4);
  // A round cap of width 20 is the ellipse of radii 20 and 10 through the
  // ctm, inside a bracket (its outline flattened to within a pixel).
  gc.lineWidth = 20;
  ASSERT_NE(make(), nullptr);
  recorder.calls.clear();
  ASSERT_EQ(stroker->cap(stroker, {100, 100}, {100, 200}), 0);
  EXPECT_EQ(recorder.calls.front().kind, 'A');
  EXPECT_EQ(recorder.calls.back().kind, 'E');
  rows = recorder.rows();
  ASSERT_EQ(rows.size(), 20u);
  // Each row's ends lie near the ellipse (its outline is flattened to within a
  // pixel and the fill's edges are sampled once per row).
  for (const auto& [row, extents] : rows) {
    const double dy = (row + 0.5 - 200) / 10;
    for (const double x : {extents[0].first, extents[0].second}) {
      const double dx = (x - 100) / 20;
      EXPECT_LT(dx * dx + dy * dy, 1.15) << row;
      EXPECT_GT(dx * dx + dy * dy, 0.8) << row;
    }
  }
}

// Under a ctm that scales the width past the float range the pen has no
// finite width: in device space (conformal) its bodies, joins and caps of
// every style draw nothing; and a dashed line of such a width, in device
// space or across the segment through an affine ctm, ends at once, however
// long, without drawing.
TEST_F(StrokerTest, APenOfNoFiniteWidthDrawsNothing) {
  gc.lineWidth = 4;
  std::vector<float> dashes = {1, 1};
  IMG_PointPath* path = IMG_PointPath_Create(&services.context);
  IMG_Path* owner = IMG_Path_Create(&services.context, &gc);
  ASSERT_NE(path, nullptr);
  ASSERT_NE(owner, nullptr);
  const IMG_FloatPoint line[2] = {{-8.5e8f, -8.5e8f}, {90, 0}};
  IMG_PointPath_MoveTo(path, line, 2);
  IMG_PointPath_EndSubpath(path);
  const IMG_Matrix conformal{1e38f, 0, 0, 1e38f, 0, 0};
  const IMG_Matrix affine{-102288, -102288, 7.33877e-38f, 3.40282e38f, 90, 0};
  for (const IMG_Matrix& ctm : {conformal, affine}) {
    for (const int32_t style : {IMG_CAP_BUTT, IMG_CAP_ROUND, IMG_CAP_SQUARE}) {
      SCOPED_TRACE(testing::Message() << "ctm d " << ctm.d << " style " << style);
      gc.ctm = ctm;
      gc.lineCap = style;
      gc.lineJoin = style == IMG_CAP_ROUND ? IMG_JOIN_ROUND : IMG_JOIN_MITER;
      ASSERT_NE(make(), nullptr);
      ASSERT_TRUE(std::isinf(stroker->penWidth));
      recorder.calls.clear();
      if (stroker->join == IMG_Stroker_JoinConformal) {
        EXPECT_EQ(stroker->segment(stroker, {10, 10}, {50, 30}), 0);
        EXPECT_EQ(stroker->join(stroker, {10, 10}, {50, 30}, {90, 10}), 0);
        EXPECT_EQ(stroker->cap(stroker, {10, 10}, {50, 30}), 0);
        EXPECT_EQ(stroker->cap(stroker, {50, 30}, {50, 30}), 0);
        EXPECT_EQ(recorder.calls.size(), 0u);
      }
      // Dashes of 3 device pixels along 1.2e9 pixels.
      gc.lineType = 2;
      gc.dashCount = 2;
      gc.dashArray = dashes.data();
      IMG_Segmenter* dashed =
          IMG_Segmenter_CreateDashed(&services.context, recorder.get(), &gc, owner, stroker);
      ASSERT_NE(dashed, nullptr);
      // The walk hands the stroker at most the line's two end caps: no dash
      // of the 4e8 along it is visited.
      strokerCountPenCalls(stroker, 64);
      const int32_t result = IMG_Segmenter_Run(dashed, path);
      EXPECT_LE(strokerPenCalls.calls, 2u);
      // The affine round pen of the line's end cap cannot be made: a failure,
      // inside an empty object bracket.
      const bool roundThroughCtm =
          style == IMG_CAP_ROUND && stroker->join != IMG_Stroker_JoinConformal;
      EXPECT_EQ(result, roundThroughCtm ? -1 : 0);
      EXPECT_EQ(recorder.count('S') + recorder.count('R') + recorder.count('T') +
                    recorder.count('L'),
                0);
      IMG_Segmenter_Destroy(dashed);
      gc.lineType = 0;
    }
  }
  IMG_Path_Destroy(owner);
  IMG_PointPath_Destroy(path);
}

// Once a piece has covered the whole page the rest of the line cannot change
// it: in every variant the joins, caps and bodies after it draw (or append)
// nothing, while a pen a few pixels short of covering the page (grown by four
// pixels, less a thousandth of the pen) keeps drawing. The covering piece
// itself reaches across every row of the page.
TEST_F(StrokerTest, PiecesAfterOneCoveringThePageAddNothing) {
  IMG_PageManagerInterface* pmi = recorder.get();
  pmi->pageWidth = 200;
  pmi->pageHeight = 100;
  // The smallest round pens about the page's centre that count as covering it:
  // a device circle, and the ellipse of the ctm that doubles x.
  const double circle = std::hypot(104.0, 54.0) / (1 - 1e-3);
  const double ellipse = std::hypot(52.0, 54.0) / (1 - 1e-3);
  const IMG_Matrix identity{1, 0, 0, 1, 0, 0}, stretch{2, 0, 0, 1, 0, 0};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    int32_t rop;  // 13 copy, 7 exclusive or (the outline variant)
    int32_t join;
    double width;
    bool body;  // the first piece is a body along the page's middle row
    bool covers;
  };
  const Case cases[] = {
      {"device round pen", identity, 13, IMG_JOIN_ROUND, 2 * circle + 1, false, true},
      {"device round pen, short", identity, 13, IMG_JOIN_ROUND, 2 * circle - 1, false, false},
      {"ellipse", stretch, 13, IMG_JOIN_ROUND, 2 * ellipse + 1, false, true},
      {"ellipse, short", stretch, 13, IMG_JOIN_ROUND, 2 * ellipse - 2, false, false},
      {"outline round pen", identity, 7, IMG_JOIN_ROUND, 2 * circle + 1, false, true},
      {"outline round pen, short", identity, 7, IMG_JOIN_ROUND, 2 * circle - 1, false, false},
      {"body", stretch, 13, IMG_JOIN_MITER, 200, true, true},
      {"body, too narrow", stretch, 13, IMG_JOIN_MITER, 100, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = c.ctm;
    gc.ropCode = c.rop;
    gc.lineJoin = c.join;
    gc.lineCap = IMG_CAP_ROUND;
    gc.lineWidth = float(c.width);
    ASSERT_NE(make(), nullptr);
    const bool outline = stroker->outline != nullptr;
    recorder.calls.clear();
    if (c.body) {
      ASSERT_EQ(stroker->segment(stroker, {-1000, 50}, {1000, 50}), 0);
    } else {
      ASSERT_EQ(stroker->join(stroker, {100, -50}, {100, 50}, {300, 50}), 0);
    }
    EXPECT_EQ(stroker->pageCovered != 0, c.covers);
    const size_t drawn = recorder.calls.size() + (outline ? pieces().size() : 0);
    if (c.covers && !outline) {
      const auto rows = recorder.rows();
      for (int32_t y = 0; y < 100; ++y) {
        const auto row = rows.find(y);
        ASSERT_NE(row, rows.end()) << y;
        double left = 1e30, right = -1e30;
        for (const auto& [x0, x1] : row->second) {
          left = std::min(left, x0);
          right = std::max(right, x1);
        }
        EXPECT_LE(left, 0) << y;
        EXPECT_GE(right, 200) << y;
      }
    }
    // More of the line on the page: a join, a cap and a body.
    ASSERT_EQ(stroker->join(stroker, {20, 20}, {120, 60}, {180, 20}), 0);
    ASSERT_EQ(stroker->cap(stroker, {20, 80}, {60, 70}), 0);
    ASSERT_EQ(stroker->segment(stroker, {20, 30}, {160, 70}), 0);
    const size_t after = recorder.calls.size() + (outline ? pieces().size() : 0);
    if (c.covers) {
      EXPECT_EQ(after, drawn);
    } else {
      EXPECT_GT(after, drawn);
    }
  }
}

TEST_F(StrokerTest, FillsOnRowsPaintedAcrossThePageAddNothing) {
  // A first body 20 rows tall (y 40 to 60) from x -1000 to 1000 paints rows
  // 40 to 59 across a page 200 wide; a second body painting only on those
  // rows paints them again as they are and is passed over in the copy
  // variants. One reaching a row further, or after a first one not across
  // the page, is drawn, and so is every piece of the outline variant.
  IMG_PageManagerInterface* pmi = recorder.get();
  pmi->pageWidth = 200;
  pmi->pageHeight = 100;
  struct Case {
    const char* name;
    int32_t rop;  // 13 copy, 7 exclusive or (the outline variant)
    IMG_FloatPoint firstFrom, secondFrom, secondTo;
    bool full, drawn;
  };
  const Case cases[] = {
      {"the same rows, offset", 13, {-1000, 50}, {-1000, 50.4f}, {1000, 50.4f}, true, false},
      {"a short body on those rows", 13, {-1000, 50}, {20, 50.3f}, {60, 50.3f}, true, false},
      {"a body above the page", 13, {-1000, 50}, {-1000, -40}, {1000, -40}, true, false},
      {"a row further", 13, {-1000, 50}, {-1000, 51}, {1000, 51}, true, true},
      {"slanting into a row further", 13, {-1000, 50}, {-1000, 50}, {1000, 51}, true, true},
      {"a first body ending on the page", 13, {20, 50}, {20, 50}, {60, 50}, false, true},
      {"outline variant", 7, {-1000, 50}, {-1000, 50.4f}, {1000, 50.4f}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = IMG_Matrix{2, 0, 0, 1, 0, 0};
    gc.ropCode = c.rop;
    gc.lineJoin = IMG_JOIN_MITER;
    gc.lineCap = IMG_CAP_BUTT;
    gc.lineWidth = 20;
    ASSERT_NE(make(), nullptr);
    const bool outline = stroker->outline != nullptr;
    recorder.calls.clear();
    ASSERT_EQ(stroker->segment(stroker, c.firstFrom, {1000, 50}), 0);
    EXPECT_EQ(stroker->fullRowsFrom == 40 && stroker->fullRowsTo == 59, c.full)
        << stroker->fullRowsFrom << ".." << stroker->fullRowsTo;
    const size_t drawn = recorder.calls.size() + (outline ? pieces().size() : 0);
    ASSERT_EQ(stroker->segment(stroker, c.secondFrom, c.secondTo), 0);
    const size_t after = recorder.calls.size() + (outline ? pieces().size() : 0);
    EXPECT_EQ(after > drawn, c.drawn);
  }
}

TEST_F(StrokerTest, RoundPensInColumnsPaintedDownThePageAddNothing) {
  // Round pens reaching over every row of a page 300 by 100 (ellipses 60
  // wide and 27 900 tall, or circles 160 across, none covering the page) at
  // x 0 to 100 paint the columns between them down the page; a further pen
  // whose columns (its extent and the fills' slack) all lie among those
  // paints them again as they are and is passed over in the copy variants.
  // One reaching past them, pens not reaching every row, and every pen of the
  // outline variant are drawn.
  IMG_PageManagerInterface* pmi = recorder.get();
  pmi->pageWidth = 300;
  pmi->pageHeight = 100;
  const IMG_Matrix tall{1, 0, 0, 465, 0, 0}, identity{1, 0, 0, 1, 0, 0};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    float lineWidth;
    int32_t rop;  // 13 copy, 7 exclusive or (the outline variant)
    float lastX;
    bool drawn;
  };
  const Case cases[] = {
      {"among the columns", tall, 60, 13, 50, false},
      {"reaching past them", tall, 60, 13, 90, true},
      {"pens not reaching every row", identity, 60, 13, 50, true},
      {"conformal pens", identity, 160, 13, 50, false},
      {"conformal pen reaching past them", identity, 160, 13, 70, true},
      {"outline variant", tall, 60, 7, 50, true},
  };
  gc.lineCap = IMG_CAP_ROUND;
  gc.lineJoin = IMG_JOIN_ROUND;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = c.ctm;
    gc.ropCode = c.rop;
    gc.lineWidth = c.lineWidth;
    ASSERT_NE(make(), nullptr);
    const bool outline = stroker->outline != nullptr;
    recorder.calls.clear();
    for (int i = 0; i <= 10; ++i) {
      const IMG_FloatPoint at{float(10 * i), 50};
      ASSERT_EQ(stroker->cap(stroker, {at.x - 10, 50}, at), 0);
    }
    const size_t drawn = recorder.calls.size() + (outline ? pieces().size() : 0);
    const IMG_FloatPoint last{c.lastX, 60};
    ASSERT_EQ(stroker->cap(stroker, {last.x - 10, 60}, last), 0);
    const size_t after = recorder.calls.size() + (outline ? pieces().size() : 0);
    EXPECT_EQ(after > drawn, c.drawn) << stroker->fullColumnsFrom << ".." << stroker->fullColumnsTo;
  }
}

// A round pen at the device point of the last round pen drawn paints the same
// pixels again (or adds nothing to the outline's union): in every variant it is
// passed over, whatever was drawn in between, and the line draws what it draws
// with each pen once. A pen one float step away is drawn.
TEST_F(StrokerTest, ARoundPenAtTheLastOnesPointAddsNothing) {
  const IMG_Matrix identity{1, 0, 0, 1, 0, 0}, stretch{3, 0, 0, 1, 0, 0};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    int32_t rop;
  };
  const Case cases[] = {
      {"conformal", identity, 13},
      {"affine", stretch, 13},
      {"outline", stretch, 7},
  };
  const IMG_FloatPoint p{100, 100}, q{160, 130};
  const IMG_FloatPoint beside{std::nextafter(p.x, 1000.0f), p.y};
  gc.lineCap = IMG_CAP_ROUND;
  gc.lineJoin = IMG_JOIN_ROUND;
  gc.lineWidth = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = c.ctm;
    gc.ropCode = c.rop;
    // Caps at p and at the point beside it, each followed by a body; with
    // repeats, each point's pen is asked for again by a cap facing elsewhere
    // and, after the body, by a round join.
    struct Drawn {
      std::vector<StrokeCall> calls;
      std::vector<Polygon> pieces;
    };
    auto draw = [&](bool repeats) {
      recorder.calls.clear();
      EXPECT_NE(make(), nullptr);
      for (const IMG_FloatPoint& end : {p, beside}) {
        EXPECT_EQ(stroker->cap(stroker, q, end), 0);
        if (repeats) {
          EXPECT_EQ(stroker->cap(stroker, {0, 0}, end), 0);
        }
        EXPECT_EQ(stroker->segment(stroker, end, q), 0);
        if (repeats) {
          EXPECT_EQ(stroker->join(stroker, q, end, {end.x, 300}), 0);
        }
      }
      // The drawing calls (the tag filter's attributes follow its own state).
      Drawn d{{}, stroker->outline != nullptr ? pieces() : std::vector<Polygon>{}};
      for (const StrokeCall& call : recorder.calls)
        if (call.kind != 'A' && call.kind != 'E') d.calls.push_back(call);
      return d;
    };
    const Drawn once = draw(false);
    const Drawn repeated = draw(true);
    ASSERT_EQ(repeated.calls.size(), once.calls.size());
    ASSERT_EQ(repeated.pieces.size(), once.pieces.size());
    for (size_t i = 0; i < once.pieces.size(); ++i)
      EXPECT_TRUE(sameCycle(repeated.pieces[i], once.pieces[i])) << i;
    recorder.calls = repeated.calls;
    const auto rows = recorder.rows();
    recorder.calls = once.calls;
    EXPECT_EQ(rows, recorder.rows());
    // Both pens are drawn: two bodies and more.
    EXPECT_GT(c.rop == 7 ? once.pieces.size() : once.calls.size(), 2u);
  }
}

TEST_F(StrokerTest, FailuresPassThrough) {
  ASSERT_NE(make(), nullptr);
  recorder.failAt = 0;
  EXPECT_EQ(stroker->segment(stroker, {10, 10}, {50, 30}), -1);
  recorder.calls.clear();
  EXPECT_EQ(stroker->join(stroker, {100, 100}, {200, 100}, {200, 200}), -1);
  // Points that are not finite draw nothing.
  recorder.failAt = -1;
  recorder.calls.clear();
  EXPECT_EQ(stroker->segment(stroker, {10, 10}, {NAN, 30}), 0);
  EXPECT_EQ(stroker->join(stroker, {10, 10}, {INFINITY, 30}, {5, 5}), 0);
  EXPECT_EQ(stroker->cap(stroker, {10, 10}, {NAN, 30}), 0);
  EXPECT_TRUE(recorder.calls.empty());
}


TEST_F(StrokerTest, PiecesBetweenTwoPixelCentresPaintNothing) {
  // A ctm squeezing a pen onto its vertical device line: the pieces of the
  // line lie within lw * |(a, c)| across x. Between two pixel centres they
  // paint nothing, unless they are drawn as thin lines or dots, through the
  // floor rounding of a clip build, or as round pens whose outline the
  // thin-fill widening could take for a rectangle a pixel wide.
  const IMG_Matrix squeeze{1e-7f, 1, 0, 2, 0, 0};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    float lineWidth;
    int32_t cap;
    int32_t rop;
    uint8_t floor;
    uint8_t widen;
    float x;
    bool nothing;
    bool capsNothing;  // the caps alone
  };
  const Case cases[] = {
      {"between centres", {1e-5f, 100, 0, 200, 0, 0}, 20, IMG_CAP_ROUND, 13, 0, 0, 50.2f, true,
       true},
      // Round pens under a ctm with no inverse are drawn about the device
      // points themselves, whatever the ctm's translation (whose image of
      // them would lie across a centre near x 0.5).
      {"round pens under a ctm with no inverse", squeeze, 20, IMG_CAP_ROUND, 13, 0, 0, 50.2f,
       true, true},
      {"round pens under a ctm with no inverse, its translation across a centre",
       {1e-7f, 1, 0, 2, 0.499995f, 0}, 20, IMG_CAP_ROUND, 13, 0, 0, 50.2f, true, true},
      {"square caps under a ctm with no inverse", squeeze, 20, IMG_CAP_SQUARE, 13, 0, 0, 50.2f,
       true, true},
      {"across a centre", squeeze, 20, IMG_CAP_ROUND, 13, 0, 0, 50.5f, false, false},
      {"across x wider than the gap", {0.02f, 1, 0, 2, 0, 0}, 20, IMG_CAP_BUTT, 13, 0, 0, 50.2f,
       false, false},
      {"conformal pen", {1, 0, 0, 1, 0, 0}, 0.1f, IMG_CAP_ROUND, 13, 0, 0, 50.2f, false, false},
      {"outline variant", squeeze, 20, IMG_CAP_ROUND, 7, 0, 0, 50.2f, false, false},
      {"floor-rounded clip build", squeeze, 20, IMG_CAP_ROUND, 13, 1, 0, 50.2f, false, false},
      {"thin lines", squeeze, 1, IMG_CAP_BUTT, 13, 0, 0, 50.2f, false, true},
      {"dots of round pens", {1e-7f, 1e5f, 0, 2e5f, 0, 0}, 1e-4f, IMG_CAP_ROUND, 13, 0, 0, 50.2f,
       false, false},
      {"butt caps of the dots' pen", {1e-7f, 1e5f, 0, 2e5f, 0, 0}, 1e-4f, IMG_CAP_BUTT, 13, 0, 0,
       50.2f, true, true},
      {"round pens wider than 2^-23 under widening", squeeze, 20, IMG_CAP_ROUND, 13, 0, 1, 50.2f,
       false, false},
      {"butt caps under widening", squeeze, 20, IMG_CAP_BUTT, 13, 0, 1, 50.2f, true, true},
      {"round pens far narrower under widening", {1e-12f, 1e8f, 0, 2e8f, 0, 0}, 20, IMG_CAP_ROUND,
       13, 0, 1, 0.2f, true, true},
      {"the same further out", {1e-12f, 1e8f, 0, 2e8f, 0, 0}, 20, IMG_CAP_ROUND, 13, 0, 1, 50.2f,
       false, false},
      // The inverse mixes both device coordinates into each user one: the
      // rounding of the user points may turn a body thin enough to be drawn as
      // a thin line, never a cap.
      {"bodies the rounding may turn into thin lines",
       {-4.25712e-05f, 1.86968f, 5.22673e-05f, 1.39208f, 0, 0}, 32.2588f, IMG_CAP_ROUND, 13, 0, 0,
       85.2819901f, false, true},
      // A ctm this close to singular rounds the user point a round pen is
      // drawn about by thousands: mapped back, it lies pixels off the line.
      {"round pens drawn about centres the rounding moves", {1e-3f, 1e7f, 1e-3f, 1e7f + 2, 0, 0},
       20, IMG_CAP_ROUND, 13, 0, 0, 50.2f, false, false},
      {"square caps under the same ctm", {1e-3f, 1e7f, 1e-3f, 1e7f + 2, 0, 0}, 20, IMG_CAP_SQUARE,
       13, 0, 0, 50.2f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(makePen(c.ctm, c.lineWidth, c.cap, c.rop, c.floor, c.widen), nullptr);
    EXPECT_EQ(IMG_Stroker_PaintsNothing(stroker, {c.x, 10}, {c.x, 90}), c.nothing);
    EXPECT_EQ(IMG_Stroker_CapsPaintNothing(stroker, {c.x, 10}, {c.x, 90}), c.capsNothing);
  }
  recorder.get()->floor = 0;
}

TEST_F(StrokerTest, PiecesTooShortToNormalisePaintNothing) {
  // Dashes at most `longest` long under a ctm scaling user x by 1e9: each
  // piece's user direction is a few 1e-9 long, too short to be normalised,
  // and a body reaches only that times the ctm across its line (a square cap
  // also half the width along its user direction, mapped). Between two pixel
  // centres they paint nothing, unless a direction may be whole (long pieces,
  // a ctm scaling too little), a square cap's direction is not along a user
  // axis, the pen is drawn as thin lines or round pens, through the floor
  // rounding of a clip build, or by another variant.
  const IMG_Matrix fine{1e9f, 0, 0, 1e7f, 0, 0};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    float lineWidth;
    int32_t cap;
    int32_t rop;
    uint8_t floor;
    IMG_FloatPoint from, to;
    double longest;
    bool nothing;
  };
  const Case cases[] = {
      {"butt caps between row centres", fine, 2, IMG_CAP_BUTT, 13, 0, {10, 50.2f}, {90, 50.2f},
       3, true},
      {"square caps along user x", fine, 2, IMG_CAP_SQUARE, 13, 0, {10, 50.4f}, {90, 50.4f}, 3,
       true},
      {"pieces reaching a little further", fine, 2, IMG_CAP_SQUARE, 13, 0, {10, 50.4f},
       {90, 50.4f}, 10, false},
      {"within the rounding margin of a centre", {1e9f, 0, 0, 1e3f, 0, 0}, 2, IMG_CAP_BUTT, 13,
       0, {10, 50.4995f}, {90, 50.4995f}, 3, false},
      {"a twentieth of a pixel from a row centre (rows are not widened)",
       {1e9f, 0, 0, 1e3f, 0, 0}, 2, IMG_CAP_BUTT, 13, 0, {10, 50.45f}, {90, 50.45f}, 3, true},
      {"a twentieth of a pixel from a column centre (spans are widened)",
       {1e3f, 0, 0, 1e9f, 0, 0}, 2, IMG_CAP_BUTT, 13, 0, {50.45f, 10}, {50.45f, 90}, 3, false},
      {"bodies reaching a centre", {6e7f, 0, 0, 1e7f, 0, 0}, 2, IMG_CAP_BUTT, 13, 0, {10, 50.2f},
       {90, 50.2f}, 3, false},
      {"the same pen squeezed more", {6e7f, 0, 0, 2e6f, 0, 0}, 2, IMG_CAP_BUTT, 13, 0,
       {10, 50.0f}, {90, 50.0f}, 3, true},
      {"pieces long enough to be normalised", fine, 2, IMG_CAP_BUTT, 13, 0, {10, 50.2f},
       {90, 50.2f}, 100, false},
      {"a ctm scaling too little along the line", {2e7f, 0, 0, 1e7f, 0, 0}, 2, IMG_CAP_BUTT, 13, 0,
       {10, 50.2f}, {90, 50.2f}, 3, false},
      {"butt caps on a line user y moves along", fine, 2, IMG_CAP_BUTT, 13, 0, {10, 50.2f},
       {40, 50.35f}, 3, true},
      {"square caps on that line", fine, 2, IMG_CAP_SQUARE, 13, 0, {10, 50.2f}, {40, 50.35f}, 3,
       false},
      {"square caps under a shear", {1e9f, 1e-4f, 0, 1e7f, 0, 0}, 2, IMG_CAP_SQUARE, 13, 0,
       {10, 50.2f}, {90, 50.2f}, 3, false},
      {"round caps", fine, 2, IMG_CAP_ROUND, 13, 0, {10, 50.2f}, {90, 50.2f}, 3, false},
      {"thin lines", fine, 1e-9f, IMG_CAP_BUTT, 13, 0, {10, 50.2f}, {90, 50.2f}, 3, false},
      {"floor-rounded clip build", fine, 2, IMG_CAP_BUTT, 13, 1, {10, 50.2f}, {90, 50.2f}, 3,
       false},
      {"outline variant", fine, 2, IMG_CAP_BUTT, 7, 0, {10, 50.2f}, {90, 50.2f}, 3, false},
      {"conformal pen", {1e9f, 0, 0, 1e9f, 0, 0}, 2, IMG_CAP_BUTT, 13, 0, {10, 50.2f},
       {90, 50.2f}, 3, false},
      {"a ctm with no inverse (user points are the device points)", {1e-3f, 0, 0, 1e-2f, 0, 0},
       2e4f, IMG_CAP_BUTT, 13, 0, {10, 50.2f}, {90, 50.2f}, 3, false},
      {"mirrored: a vertical line between column centres", {1e7f, 0, 0, 1e9f, 0, 0}, 2,
       IMG_CAP_SQUARE, 13, 0, {50.2f, 10}, {50.2f, 90}, 3, true},
      {"a curve's piece far beside the page, its caps across it", {2.6e13f, 0, 0, 1.33f, 277, 8},
       4.77f, IMG_CAP_SQUARE, 13, 0, {5e8f, 8}, {5.0001e8f, 8}, 38, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(makePen(c.ctm, c.lineWidth, c.cap, c.rop, c.floor), nullptr);
    EXPECT_EQ(IMG_Stroker_ShortPiecesPaintNothing(stroker, c.from, c.to, c.longest), c.nothing);
  }
  recorder.get()->floor = 0;
}

// Through a ctm with an element that is not finite, no point or width the
// affine and outline variants compute is finite: the copy's bodies, joins and
// butt or square caps paint nothing, and the outline, which could not be
// filled once it held such a piece, fails at the first piece it would take. A
// line of many points is walked in the copy without drawing, and ends at its
// first body in the outline. A line width that is not finite does the same to
// the bodies.
TEST_F(StrokerTest, ThroughACtmNotFiniteNothingIsDrawnAndTheOutlineFailsAtOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const IMG_Matrix ctms[] = {{90, -2.14748365e9f, nan, -inf, 121.4f, -1},
                             {inf, 0, 0, 1, 0, 0},
                             {2, 0, 0, 1, nan, 0},
                             {2, 0, 0, 1, 0, -inf},
                             {1, 0, 0, 1, inf, 0}};  // conformal: the outline only
  IMG_PointPath* path = IMG_PointPath_Create(&services.context);
  IMG_Path* owner = IMG_Path_Create(&services.context, &gc);
  ASSERT_NE(path, nullptr);
  ASSERT_NE(owner, nullptr);
  std::vector<IMG_FloatPoint> zigzag;
  for (int32_t i = 0; i < 10000; ++i) zigzag.push_back({float(i % 97), float(i % 89)});
  IMG_PointPath_MoveTo(path, zigzag.data(), int32_t(zigzag.size()));
  IMG_PointPath_EndSubpath(path);
  // The line's walk by the stroker made last: every body visited without
  // drawing (the copy), or the first only (the outline).
  auto walk = [&](bool outline) {
    recorder.calls.clear();
    IMG_Segmenter* solid =
        IMG_Segmenter_CreateSolid(&services.context, recorder.get(), &gc, owner, stroker);
    ASSERT_NE(solid, nullptr);
    strokerCountPenCalls(stroker, 20000);
    EXPECT_EQ(IMG_Segmenter_Run(solid, path), outline ? -1 : 0);
    EXPECT_EQ(strokerPenCalls.calls, outline ? 1u : zigzag.size() + 1);
    EXPECT_EQ(recorder.calls.size(), 0u);
    IMG_Segmenter_Destroy(solid);
  };
  for (const IMG_Matrix& ctm : ctms) {
    for (const int32_t rop : {13, 7}) {
      if (rop == 13 && ctm.a == 1) continue;  // the conformal variant works in device space
      for (const float width : {0.0f, 4.0f}) {
        for (const int32_t style : {IMG_CAP_BUTT, IMG_CAP_ROUND, IMG_CAP_SQUARE}) {
          SCOPED_TRACE(testing::Message() << "ctm " << ctm.a << " " << ctm.b << " " << ctm.c
                                          << " " << ctm.d << " " << ctm.tx << " " << ctm.ty
                                          << " rop " << rop << " width " << width << " style "
                                          << style);
          gc.lineJoin = style == IMG_CAP_ROUND    ? IMG_JOIN_ROUND
                        : style == IMG_CAP_SQUARE ? IMG_JOIN_BEVEL
                                                  : IMG_JOIN_MITER;
          ASSERT_NE(makePen(ctm, width, style, rop, 0), nullptr);
          const bool outline = rop != 13;
          ASSERT_EQ(stroker->outline != nullptr, outline);
          recorder.calls.clear();
          EXPECT_EQ(stroker->segment(stroker, {10, 10}, {50, 30}), outline ? -1 : 0);
          EXPECT_EQ(stroker->join(stroker, {10, 10}, {50, 30}, {90, 10}), outline ? -1 : 0);
          if (style != IMG_CAP_ROUND) {
            EXPECT_EQ(stroker->cap(stroker, {10, 10}, {50, 30}), 0);
            EXPECT_EQ(stroker->cap(stroker, {50, 30}, {50, 30}), 0);
            EXPECT_EQ(recorder.calls.size(), 0u);
          } else if (outline) {
            // A round cap would add a circle of no finite point; a dot adds nothing.
            EXPECT_EQ(stroker->cap(stroker, {10, 10}, {50, 30}), width > 0 ? -1 : 0);
            EXPECT_EQ(recorder.calls.size(), 0u);
          }
          if (outline) {
            EXPECT_EQ(pieces().size(), 0u);
          }
          float length = 5;
          EXPECT_EQ(stroker->lengthToDevice(stroker, {10, 10}, {50, 30}, &length), 0);
          EXPECT_TRUE(std::isnan(length));

          if (style == IMG_CAP_ROUND) continue;
          ASSERT_NE(make(), nullptr);
          walk(outline);
        }
      }
    }
  }
  // A line width that is not finite gives bodies of no finite width or point
  // through a finite ctm: the same walks.
  for (const float width : {nan, inf, -inf}) {
    for (const int32_t rop : {13, 7}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " rop " << rop);
      gc.lineJoin = IMG_JOIN_BEVEL;
      ASSERT_NE(makePen(IMG_Matrix{2, 0, 0, 1, 0, 0}, width, IMG_CAP_BUTT, rop, 0), nullptr);
      walk(rop != 13);
    }
  }
  // A singular ctm's inverse is the identity: with a translation that is not
  // a number its stroke is drawn as ever (the outline takes its pieces).
  ASSERT_NE(makePen(IMG_Matrix{0, 0, 0, 4, nan, -222.5f}, 4, IMG_CAP_BUTT, 7, 0), nullptr);
  EXPECT_EQ(stroker->ctmNotFinite, 0);
  EXPECT_EQ(stroker->segment(stroker, {10, 10}, {50, 30}), 0);
  EXPECT_EQ(pieces().size(), 1u);
  IMG_Path_Destroy(owner);
  IMG_PointPath_Destroy(path);
}

}  // namespace
