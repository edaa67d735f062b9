// The segmenters against a recording stroker: the order of segments, joins and
// caps the walk reports, and the dashes against a plain model of the dash walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "GeometryServices.h"
#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/geometry/IMG_Segmenter.h"
#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Matrix.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "RecordingStroker.h"
#include "StrokeRecorder.h"

namespace {

// A plain model of the dash walk along open polylines, written from the
// description of the line styles: each subpath starts the pattern again,
// shifted by the offset; joins and end caps pass only inside a dash.
struct DashModel {
  std::vector<double> values;  // as the segmenter holds them (after the times-3)
  bool convert;
  int cap;
  double lineWidth, scale, offset, penWidth;
  std::vector<StrokerCall> calls;
  size_t index = 0;
  double used = 0, fraction = 0;
  int parity = 0;
  bool offsetApplied = false;

  double device(double v) const { return convert ? float(float(v) * float(scale)) : v; }
  double x(size_t i) const {
    if (convert) return device(values[i]);
    double v = values[i];
    if (cap != 0) v += i % 2 == 0 ? -1 : 1;
    return float(v * float(lineWidth));
  }
  static IMG_FloatPoint along(IMG_FloatPoint f, double ux, double uy, double t) {
    return {float(f.x + t * ux), float(f.y + t * uy)};
  }
  void segment(IMG_FloatPoint f, IMG_FloatPoint t) {
    double sum = 0;
    for (double v : values) sum += v;
    if (values.empty() || sum == 0) return;
    const double L = std::hypot(double(t.x) - f.x, double(t.y) - f.y);
    if (L <= 0.0001) return;
    const double ux = (double(t.x) - f.x) / L, uy = (double(t.y) - f.y) / L;
    if (!offsetApplied && offset > 0) {
      double d = float(float(offset) * float(scale));
      for (;;) {
        const double v = convert ? device(values[index]) : values[index];
        if (v > d) {
          used = d;
          fraction = d / v;
          break;
        }
        parity ^= 1;
        used = fraction = 0;
        index = (index + 1) % values.size();
        if (v == d) break;
        d -= v;
      }
    }
    offsetApplied = true;
    double consumed = 0;
    while (consumed <= L) {
      for (; index < values.size(); ++index) {
        const IMG_FloatPoint p = along(f, ux, uy, consumed);
        if (parity == 0 && used <= 0) calls.push_back({'C', along(f, ux, uy, consumed + 2), p, {}});
        const double xi = x(index);
        double left = (1 - fraction) * xi;
        if (consumed + left < L) {
          if (parity == 1) {
            if (values[index] > 0 && left < 2) left = 2;
          } else if (left < 1) {
            calls.push_back({'C', along(f, ux, uy, consumed - 1), p, {}});
            if (penWidth <= 2)
              calls.push_back({'S', penWidth < 1.5 ? p : along(f, ux, uy, consumed - 1), p, {}});
            if (values[index] > 0) left = 1;
          } else {
            calls.push_back({'S', p, along(f, ux, uy, consumed + left), {}});
            calls.push_back({'C', p, along(f, ux, uy, consumed + left), {}});
          }
          used = fraction = 0;
          parity ^= 1;
          consumed += left;
        } else {
          const double h = L - consumed;
          if (parity == 0 && h > 0) calls.push_back({'S', p, t, {}});
          if (h <= 0) {
            parity ^= 1;
            used = fraction = 0;
            index = (index + 1) % values.size();
          } else {
            used += h;
            if (xi != 0) fraction += h / xi;
          }
          return;
        }
      }
      index = 0;
      used = fraction = 0;
    }
  }
  void polyline(const std::vector<IMG_FloatPoint>& points) {
    index = 0;
    used = fraction = 0;
    parity = 0;
    offsetApplied = false;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      if (i > 0 && parity == 0) calls.push_back({'J', points[i - 1], points[i], points[i + 1]});
      segment(points[i], points[i + 1]);
    }
    const size_t n = points.size();
    if (parity == 0) calls.push_back({'C', points[n - 2], points[n - 1], {}});
    if (parity == 0) calls.push_back({'C', points[1], points[0], {}});
  }
};

// A real stroker whose cap and segment handlers write down what the dashed
// walk hands them before passing it on, and stop the walk (7) after a limit.
struct DashShimState {
  IMG_StrokerCap cap = nullptr;
  IMG_StrokerSegment segment = nullptr;
  std::vector<StrokerCall> calls;
  size_t limit = 0;
  int32_t note(const StrokerCall& c) {
    calls.push_back(c);
    return calls.size() > limit ? 7 : 0;
  }
};
DashShimState segmenterDashShim;

void segmenterWatchStroker(IMG_Stroker* stroker, size_t limit) {
  segmenterDashShim = DashShimState{};
  segmenterDashShim.cap = stroker->cap;
  segmenterDashShim.segment = stroker->segment;
  segmenterDashShim.limit = limit;
  stroker->cap = [](IMG_Stroker* s, IMG_FloatPoint f, IMG_FloatPoint e) {
    const int32_t result = segmenterDashShim.note({'C', f, e, {}});
    return result != 0 ? result : segmenterDashShim.cap(s, f, e);
  };
  stroker->segment = [](IMG_Stroker* s, IMG_FloatPoint f, IMG_FloatPoint t) {
    const int32_t result = segmenterDashShim.note({'S', f, t, {}});
    return result != 0 ? result : segmenterDashShim.segment(s, f, t);
  };
}

class SegmenterTest : public ::testing::Test {
 protected:
  SegmenterTest() {
    IMG_GraphicsContext_SetDefaults(&gc);
    gc.lineWidth = 1;
    path = IMG_PointPath_Create(&services.context);
    owner = IMG_Path_Create(&services.context, &gc);
  }
  ~SegmenterTest() override {
    IMG_Path_Destroy(owner);
    IMG_PointPath_Destroy(path);
  }
  void polyline(const std::vector<IMG_FloatPoint>& points, bool close = false) {
    IMG_PointPath_MoveTo(path, points.data(), int32_t(points.size()));
    if (close) IMG_PointPath_CloseSubpath(path);
    else IMG_PointPath_EndSubpath(path);
  }
  int32_t run(RecordingStroker& stroker, bool dashed) {
    IMG_Segmenter* s =
        dashed ? IMG_Segmenter_CreateDashed(&services.context, recorder.get(), &gc, owner,
                                            &stroker.stroker)
               : IMG_Segmenter_CreateSolid(&services.context, recorder.get(), &gc, owner,
                                           &stroker.stroker);
    if (s == nullptr) return -100;
    const int32_t result = IMG_Segmenter_Run(s, path);
    IMG_Segmenter_Destroy(s);
    return result;
  }
  void setPattern(int32_t type, std::vector<float> values, float offset = 0) {
    pattern = std::move(values);
    gc.lineType = type;
    gc.dashCount = uint16_t(pattern.size());
    gc.dashArray = pattern.data();
    gc.dashOffset = offset;
  }
  DashModel model(double scale, double penWidth) const {
    DashModel m;
    for (float v : pattern) m.values.push_back(gc.lineType >= 2 && gc.lineType <= 5 ? float(v * 3.0f) : v);
    m.convert = !(gc.lineType >= 2 && gc.lineType <= 5);
    m.cap = gc.lineCap;
    m.lineWidth = gc.lineWidth;
    m.scale = scale;
    m.offset = gc.dashOffset;
    m.penWidth = penWidth;
    return m;
  }

  // The path dashed through a real stroker for gc on the given page, its cap
  // and segment calls written down in segmenterDashShim (at most limit).
  int32_t runReal(StrokeRecorder& page, size_t limit) {
    IMG_TagFilter2Bit* tagFilter = IMG_TagFilter2Bit_Create(&services.context, page.get());
    IMG_Stroker* stroker = IMG_Stroker_Create(&services.context, page.get(), tagFilter, &gc);
    IMG_Segmenter* s =
        stroker == nullptr
            ? nullptr
            : IMG_Segmenter_CreateDashed(&services.context, page.get(), &gc, owner, stroker);
    int32_t result = -100;
    if (s != nullptr) {
      segmenterWatchStroker(stroker, limit);
      result = IMG_Segmenter_Run(s, path);
    }
    IMG_Segmenter_Destroy(s);
    IMG_Stroker_Destroy(stroker);
    IMG_TagFilter2Bit_Destroy(tagFilter);
    return result;
  }

  // The model's pieces (its joins left out) handed one by one to a real
  // stroker for gc on the given page.
  void drawOneByOne(const DashModel& m, StrokeRecorder& page) {
    IMG_TagFilter2Bit* tagFilter = IMG_TagFilter2Bit_Create(&services.context, page.get());
    IMG_Stroker* stroker = IMG_Stroker_Create(&services.context, page.get(), tagFilter, &gc);
    ASSERT_NE(stroker, nullptr);
    for (const StrokerCall& k : m.calls) {
      if (k.kind == 'J') continue;
      EXPECT_EQ(k.kind == 'S' ? stroker->segment(stroker, k.a, k.b) : stroker->cap(stroker, k.a, k.b), 0);
    }
    IMG_Stroker_Destroy(stroker);
    IMG_TagFilter2Bit_Destroy(tagFilter);
  }

  // The model's pieces handed one by one to a real stroker that keeps no
  // rows or columns painted across the page between them: every piece is
  // filled as it is.
  void drawEachPieceAfresh(const DashModel& m, StrokeRecorder& page) {
    IMG_TagFilter2Bit* tagFilter = IMG_TagFilter2Bit_Create(&services.context, page.get());
    IMG_Stroker* stroker = IMG_Stroker_Create(&services.context, page.get(), tagFilter, &gc);
    ASSERT_NE(stroker, nullptr);
    for (const StrokerCall& k : m.calls) {
      if (k.kind == 'J') continue;
      stroker->fullRowsFrom = 1;
      stroker->fullRowsTo = 0;
      stroker->fullColumnsFrom = 1;
      stroker->fullColumnsTo = 0;
      EXPECT_EQ(k.kind == 'S' ? stroker->segment(stroker, k.a, k.b)
                              : stroker->cap(stroker, k.a, k.b),
                0);
    }
    IMG_Stroker_Destroy(stroker);
    IMG_TagFilter2Bit_Destroy(tagFilter);
  }

  // The line from -> to dashed by the walk onto page (a real stroker for gc),
  // and the dash model's pieces of it (short dashes through a pen penWidth
  // wide) drawn one by one onto oneByOne.
  void walkAndDrawOneByOne(IMG_FloatPoint from, IMG_FloatPoint to, StrokeRecorder& page,
                           StrokeRecorder& oneByOne, double penWidth = 14) {
    IMG_PointPath_Reset(path);
    polyline({from, to});
    ASSERT_EQ(runReal(page, 100000), 0);
    DashModel m = model(1, penWidth);
    m.polyline({from, to});
    drawOneByOne(m, oneByOne);
  }

  // The pixels of a 100 x 100 page the spans and trapezoids paint, half-way
  // rounded (only the rows of the page are looked at: a trapezoid may span
  // millions of rows).
  static std::set<std::pair<int32_t, int64_t>> pagePixels(const StrokeRecorder& r) {
    std::set<std::pair<int32_t, int64_t>> out;
    auto paint = [&](int32_t row, double x0, double x1) {
      for (int64_t k = std::max<int64_t>(int64_t(std::floor(x0 + 0.5)), 0);
           k <= std::min<int64_t>(int64_t(std::floor(x1 + 0.5)) - 1, 99); ++k)
        out.insert({row, k});
    };
    for (const StrokeCall& c : r.calls) {
      if (c.kind == 'S' && c.span.y >= 0 && c.span.y < 100) paint(c.span.y, c.span.x0, c.span.x1);
      if (c.kind == 'R')
        for (int32_t y = std::max(c.rectangle.y0, 0); y <= std::min(c.rectangle.y1, 99); ++y)
          paint(y, c.rectangle.x0, c.rectangle.x1);
      if (c.kind == 'T') {
        const IMG_PMITrapezoid& t = c.trapezoid;
        for (int32_t y = std::max(t.y0, 0); y <= std::min(t.y1, 99); ++y)
          paint(y, t.leftX + double(y - t.y0) * t.leftSlope,
                t.rightX + double(y - t.y0) * t.rightSlope);
      }
    }
    return out;
  }

  GeometryServices services;
  StrokeRecorder recorder;
  IMG_GraphicsContext gc{};
  IMG_PointPath* path = nullptr;
  IMG_Path* owner = nullptr;
  std::vector<float> pattern;
};

TEST_F(SegmenterTest, SolidWalks) {
  const IMG_FloatPoint o{0, 0}, a{10, 0}, b{10, 10}, c{0, 10};
  struct Case {
    const char* name;
    std::vector<std::vector<IMG_FloatPoint>> subpaths;
    bool close;
    std::vector<StrokerCall> expected;
  };
  const Case cases[] = {
      {"closed square",
       {{o, a, b, c}},
       true,
       {{'S', o, a}, {'J', o, a, b}, {'S', a, b}, {'J', a, b, c}, {'S', b, c}, {'J', b, c, o},
        {'S', c, o}, {'J', c, o, a}}},
      {"closed square back at its start",
       {{o, a, b, c, o}},
       true,
       {{'S', o, a}, {'J', o, a, b}, {'S', a, b}, {'J', a, b, c}, {'S', b, c}, {'J', b, c, o},
        {'S', c, o}, {'J', c, o, a}}},
      {"open two points", {{o, a}}, false, {{'S', o, a}, {'C', o, a}, {'C', a, o}}},
      {"repeated points are skipped",
       {{o, o, a, a, b}},
       false,
       {{'S', o, a}, {'J', o, a, b}, {'S', a, b}, {'C', a, b}, {'C', a, o}}},
      {"lone point", {{b}}, false, {{'C', {0, 10}, b}, {'C', {0, 10}, b}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    IMG_PointPath_Reset(path);
    for (const auto& points : k.subpaths) polyline(points, k.close);
    RecordingStroker stroker(&gc, 10);
    ASSERT_EQ(run(stroker, false), 0);
    EXPECT_EQ(stroker.calls, k.expected);
  }

  // Without an end record the last subpath still gets its caps; a lone point
  // at the end gets nothing; an op above 3 fails; a callback's result stops.
  IMG_PointPath_Reset(path);
  IMG_PointPath_MoveTo(path, std::vector<IMG_FloatPoint>{o, a}.data(), 2);
  IMG_PointPath_MoveTo(path, &b, 1);
  IMG_PointPath_MoveTo(path, std::vector<IMG_FloatPoint>{b, c}.data(), 2);
  RecordingStroker stroker(&gc, 10);
  ASSERT_EQ(run(stroker, false), 0);
  EXPECT_EQ(stroker.calls, (std::vector<StrokerCall>{{'S', o, a}, {'S', b, c}, {'C', b, c}, {'C', c, b}}));
  IMG_PointPath_Reset(path);
  IMG_PointPath_MoveTo(path, &o, 1);
  stroker.calls.clear();
  ASSERT_EQ(run(stroker, false), 0);
  EXPECT_TRUE(stroker.calls.empty());
  reinterpret_cast<IMG_PointRecord*>(path->firstBlock->data)->op = 4;
  EXPECT_EQ(run(stroker, false), -1);
  IMG_PointPath_Reset(path);
  polyline({o, a, b, c}, true);
  stroker.calls.clear();
  stroker.failAt = 2;
  EXPECT_EQ(run(stroker, false), 7);
  EXPECT_EQ(stroker.calls.size(), 3u);
}

TEST_F(SegmenterTest, DashedLineTypesInDeviceUnits) {
  // Type 2 with butt caps and width 1: dashes of 9, gaps of 3.
  setPattern(2, {3, 1});
  polyline({{0, 0}, {30, 0}});
  RecordingStroker stroker(&gc, 1);
  ASSERT_EQ(run(stroker, true), 0);
  // Checked against the explicit walk: dash 0..9, gap, dash 12..21, gap, dash
  // from 24 running to the end, then the path's end and start caps.
  const std::vector<StrokerCall> expected = {
      {'C', {2, 0}, {0, 0}},   {'S', {0, 0}, {9, 0}},   {'C', {0, 0}, {9, 0}},
      {'C', {14, 0}, {12, 0}}, {'S', {12, 0}, {21, 0}}, {'C', {12, 0}, {21, 0}},
      {'C', {26, 0}, {24, 0}}, {'S', {24, 0}, {30, 0}}, {'C', {0, 0}, {30, 0}},
      {'C', {30, 0}, {0, 0}},
  };
  EXPECT_EQ(stroker.calls, expected);
  // Round caps: dashes of 8 and gaps of 4.
  gc.lineCap = IMG_CAP_ROUND;
  stroker.calls.clear();
  ASSERT_EQ(run(stroker, true), 0);
  ASSERT_GE(stroker.calls.size(), 6u);
  EXPECT_EQ(stroker.calls[1], (StrokerCall{'S', {0, 0}, {8, 0}}));
  EXPECT_EQ(stroker.calls[4], (StrokerCall{'S', {12, 0}, {20, 0}}));
}

TEST_F(SegmenterTest, ShortGapsAndDashes) {
  // Type 6 (user lengths): a dash of 0.5 is a one-unit piece with its caps; a
  // gap of 1 is widened to 2.
  setPattern(6, {0.5f, 1});
  polyline({{0, 0}, {10, 0}});
  for (const float pen : {1.0f, 1.8f, 4.0f}) {
    SCOPED_TRACE(pen);
    RecordingStroker stroker(&gc, pen);
    ASSERT_EQ(run(stroker, true), 0);
    std::vector<StrokerCall> expected;
    for (float at : {0.0f, 3.0f, 6.0f, 9.0f}) {
      expected.push_back({'C', {at + 2, 0}, {at, 0}});
      expected.push_back({'C', {at - 1, 0}, {at, 0}});
      if (pen <= 2) expected.push_back({'S', pen < 1.5f ? IMG_FloatPoint{at, 0} : IMG_FloatPoint{at - 1, 0}, {at, 0}});
    }
    expected.push_back({'C', {0, 0}, {10, 0}});
    expected.push_back({'C', {10, 0}, {0, 0}});
    EXPECT_EQ(stroker.calls, expected);
  }
}

TEST_F(SegmenterTest, ADashRunsOverAVertex) {
  setPattern(2, {3, 1});
  polyline({{0, 0}, {5, 0}, {5, 20}});
  RecordingStroker stroker(&gc, 1);
  ASSERT_EQ(run(stroker, true), 0);
  const std::vector<StrokerCall> head(stroker.calls.begin(), stroker.calls.begin() + 5);
  EXPECT_EQ(head, (std::vector<StrokerCall>{{'C', {2, 0}, {0, 0}},
                                     {'S', {0, 0}, {5, 0}},
                                     {'J', {0, 0}, {5, 0}, {5, 20}},
                                     {'S', {5, 0}, {5, 4}},
                                     {'C', {5, 0}, {5, 4}}}));
}

TEST_F(SegmenterTest, TheOffsetShiftsEverySubpath) {
  // Type 6 under a ctm scale of 2: elements of 8 and 4, offset 1 -> 2 device units.
  setPattern(6, {4, 2}, 1);
  IMG_PointPath_Reset(path);
  polyline({{0, 0}, {20, 0}});
  polyline({{0, 50}, {20, 50}});
  RecordingStroker stroker(&gc, 1);
  stroker.scale = 2;
  ASSERT_EQ(run(stroker, true), 0);
  // Each subpath: no start cap (the offset ends inside the first dash), the
  // dash to 6, then gap to 10, dash from 10 to 18, gap to 20.
  std::vector<StrokerCall> expected;
  for (float y : {0.0f, 50.0f}) {
    const std::vector<StrokerCall> one = {{'S', {0, y}, {6, y}},   {'C', {0, y}, {6, y}},
                                   {'C', {12, y}, {10, y}}, {'S', {10, y}, {18, y}},
                                   {'C', {10, y}, {18, y}}};
    expected.insert(expected.end(), one.begin(), one.end());
  }
  EXPECT_EQ(stroker.calls, expected);
}

TEST_F(SegmenterTest, DashesMatchAPlainModelOfTheWalk) {
  std::mt19937 random(1905);
  std::uniform_real_distribution<float> coordinate(10, 1900), unit(0, 1);
  int compared = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t type = 2 + trial % 5;
    std::vector<float> values;
    if (type == 6) {
      const int n = 1 + int(unit(random) * 5);
      for (int i = 0; i < n; ++i) values.push_back(unit(random) < 0.2f ? unit(random) : 20 * unit(random));
    } else {
      static const std::vector<float> fixed[4] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
      values = fixed[type - 2];
    }
    setPattern(type, values, unit(random) < 0.5f ? 0 : 30 * unit(random));
    gc.lineCap = trial % 3 == 0 ? 0 : int32_t(1 + trial % 2);
    gc.lineWidth = 0.5f + 4 * unit(random);
    const float scale = 0.5f + 3 * unit(random);
    const float pen = unit(random) < 0.3f ? 1.2f : 6;
    std::vector<IMG_FloatPoint> points;
    const int n = 2 + int(unit(random) * 6);
    for (int i = 0; i < n; ++i) points.push_back({coordinate(random), coordinate(random)});
    IMG_PointPath_Reset(path);
    polyline(points);
    RecordingStroker stroker(&gc, pen);
    stroker.scale = scale;
    ASSERT_EQ(run(stroker, true), 0);
    DashModel m = model(scale, pen);
    m.polyline(points);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " type " << type);
    ASSERT_EQ(stroker.calls.size(), m.calls.size());
    for (size_t i = 0; i < m.calls.size(); ++i) ASSERT_EQ(stroker.calls[i], m.calls[i]) << i;
    ++compared;
  }
  EXPECT_EQ(compared, 200);
}

// Butt caps with a pen wider than a thin line, every element below a pixel:
// each dash would be handed on as its caps alone, which draw nothing. Whole
// pairs of cycles are passed over: the stroker is handed each segment's last
// calls of the model walk only, and all it is not handed are caps.
TEST_F(SegmenterTest, ButtCappedDashesAllBelowAPixelAreNotWalked) {
  setPattern(2, {3, 1});
  gc.lineWidth = 0.1f;
  gc.lineCap = IMG_CAP_BUTT;
  const std::vector<IMG_FloatPoint> line = {{10, 700}, {1910.25f, 700}, {1910.25f, 1500}};
  polyline(line);
  RecordingStroker stroker(&gc, 6);
  ASSERT_EQ(run(stroker, true), 0);
  DashModel m = model(1, 6);
  m.polyline(line);
  ASSERT_GT(m.calls.size(), 1000u);
  ASSERT_LT(stroker.calls.size(), 40u);
  // Each segment's own tail of the model's calls.
  size_t k = m.calls.size(), g = stroker.calls.size();
  while (g > 0) {
    --g;
    --k;
    while (!(stroker.calls[g] == m.calls[k])) {
      ASSERT_EQ(m.calls[k].kind, 'C') << k;
      ASSERT_GT(k, 0u);
      --k;
    }
  }
  for (size_t i = 0; i < k; ++i) ASSERT_EQ(m.calls[i].kind, 'C') << i;
  gc.lineWidth = 1;
}

TEST_F(SegmenterTest, LongSegmentsDrawOnlyWhatThePageShows) {
  // A segment far longer than the page: the dashes on the page are those of
  // the full walk, the others are not reported, and the pattern ends where
  // the full walk ends.
  setPattern(2, {3, 1});
  const std::vector<IMG_FloatPoint> line = {{-300000, 1000}, {300007.5f, 1000}, {300007.5f, 1500}};
  polyline(line);
  RecordingStroker stroker(&gc, 6);
  ASSERT_EQ(run(stroker, true), 0);
  DashModel m = model(1, 6);
  m.polyline(line);
  std::vector<StrokerCall> onPage;
  for (const StrokerCall& c : m.calls)
    if (c.b.x > -5 && c.b.x < 2005) onPage.push_back(c);
  std::vector<StrokerCall> got;
  for (const StrokerCall& c : stroker.calls)
    if (c.b.x > -5 && c.b.x < 2005) got.push_back(c);
  EXPECT_LT(stroker.calls.size(), 1000u);
  ASSERT_EQ(got.size(), onPage.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], onPage[i]) << i;

  // Thin widths (dashes below 1 and gaps below 2 are widened) and patterns of
  // odd length, entering the long segment anywhere in the pattern. (Square
  // caps: butt-capped dashes all below 1 with this pen are not walked.)
  struct Case {
    int32_t type;
    std::vector<float> values;
    float width, lead;
  };
  const Case cases[] = {{2, {3, 1}, 0.1f, 0.5f}, {2, {3, 1}, 0.3f, 3.2f},
                        {6, {0.4f, 1.5f, 3}, 1, 2.2f}, {6, {0.4f, 1.5f, 3}, 1, 0.3f},
                        {4, {3, 1, 1, 1}, 0.2f, 3.1f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << k.type << " lead " << k.lead);
    setPattern(k.type, k.values);
    gc.lineWidth = k.width;
    gc.lineCap = IMG_CAP_SQUARE;
    const std::vector<IMG_FloatPoint> led = {
        {-200000 - k.lead, 700}, {-200000, 700}, {200000, 700}};
    IMG_PointPath_Reset(path);
    polyline(led);
    stroker.calls.clear();
    ASSERT_EQ(run(stroker, true), 0);
    DashModel lm = model(1, 6);
    lm.polyline(led);
    std::vector<StrokerCall> want, have;
    for (const StrokerCall& c : lm.calls)
      if (c.b.x > -5 && c.b.x < 2005) want.push_back(c);
    for (const StrokerCall& c : stroker.calls)
      if (c.b.x > -5 && c.b.x < 2005) have.push_back(c);
    ASSERT_EQ(have.size(), want.size());
    for (size_t i = 0; i < have.size(); ++i) ASSERT_EQ(have[i], want[i]) << i;
  }
  gc.lineWidth = 1;
  gc.lineCap = IMG_CAP_BUTT;

  // 1e9 pixels of 3-pixel dashes, NaN and infinite points end at once.
  for (const std::vector<IMG_FloatPoint>& hostile :
       {std::vector<IMG_FloatPoint>{{0, 10}, {1e9f, 10}}, {{-1e9f, 10}, {1e9f, 10}},
        {{0, 0}, {NAN, 5}}, {{0, 0}, {INFINITY, 5}}, {{-3e38f, 7}, {3e38f, 7}}}) {
    IMG_PointPath_Reset(path);
    polyline(hostile);
    stroker.calls.clear();
    gc.lineCap = 0;
    setPattern(3, {1, 1});
    EXPECT_EQ(run(stroker, true), 0);
    EXPECT_LT(stroker.calls.size(), 3000u);
  }
}

TEST_F(SegmenterTest, EnormousPensWalkOnlyWhatCanShow) {
  // Pens huge along one device axis and a few pixels wide along the other:
  // beside the page across their thin axis nothing of the segment is walked;
  // where the visible part holds far more than 2^20 cycles of dashes whose
  // pieces overlap, it is drawn as one dash. The walk is stopped (7) after
  // 10000 calls.
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    float lineWidth;
    int32_t type, cap;
    std::vector<float> values;
    uint32_t width, height;
    IMG_FloatPoint from, to;
    bool oneDash;  // a segment call over more than 1e9 pixels
    bool beside;   // only the path's two end caps are left
  };
  const IMG_Matrix sheared{2.59398492e13f, 341.328125f, 341.328125f, 1.328125f, 277.125f, 21.0625f};
  const IMG_Matrix singular{0, 0, 4.015625f, -1.4795076e29f, 2.14748365e9f, 2.14748365e9f};
  const IMG_Matrix vast{2.14748365e9f, 0, 0, 2.14748365e9f, 2.14748365e9f, 0};
  const IMG_Matrix skewedVast{-102287.555f, -102287.555f, -102287.555f, 6.22412792e-24f, -117, -117};
  const IMG_Matrix tall{0, 24.015625f, -67.890625f, 2.14748365e9f, 2.14748365e9f, 2.14748365e9f};
  const IMG_Matrix identity{1, 0, 0, 1, 0, 0};
  const Case cases[] = {
      // Butt caps: the pieces reach only their mapped half width off the line,
      // so little of the segment shows and the dashes are walked.
      {"pen 1.2e14 long along x, segment towards the page", sheared, 4.78125f, 4, IMG_CAP_BUTT,
       {3, 1, 1, 1}, 200, 160, {5.96616538e15f, 78672.625f}, {37823.2188f, 167.15625f}, false,
       false},
      {"the same under square caps", sheared, 4.78125f, 4, IMG_CAP_SQUARE, {3, 1, 1, 1}, 200,
       160, {5.96616538e15f, 78672.625f}, {37823.2188f, 167.15625f}, true, false},
      {"singular ctm, segment along y beside the page", singular, 0.15625f, 6, IMG_CAP_ROUND,
       {6, 3, 2, 3}, 320, 120, {2.14748365e9f, -2.54290368e28f}, {2.14748365e9f, 1.56330788e29f},
       false, true},
      {"singular ctm, segment along y over the page", singular, 0.15625f, 6, IMG_CAP_ROUND,
       {6, 3, 2, 3}, 320, 120, {100, -2.54290368e28f}, {100, 1.56330788e29f}, true, false},
      {"pen 1.3e10 long along y, segment beside the page", tall, 5.875f, 6, IMG_CAP_ROUND,
       {6, 3, 2, 3}, 320, 120, {2.14748365e9f, 2.54060877e9f}, {2.14748365e9f, 2.54110438e9f},
       false, true},
      // Each round cap covers the page; 12 000 cycles show, each drawn would
      // paint the page's rows again.
      {"pen 6.6e11 wide both ways, segment over the page", vast, 309.1875f, 4, IMG_CAP_ROUND,
       {3, 1}, 320, 120, {-2.18204471e11f, 0.25f}, {-2.18117603e11f, 172.838745f}, false, false},
      // Round caps 5.8e5 by 4.1e5 pixels over a 200 by 300 page: 22 000 cycles
      // show, each cap a flattened ellipse of that size.
      {"round pen 2000 times the page, segment into the page", skewedVast, 4, 4, IMG_CAP_ROUND,
       {1, 1}, 200, 300, {-47256968, -204692.109f}, {-102404.555f, -102404.555f}, false, false},
      // A butt pen 1e9 wide along a line crossing the page: within its width
      // of the page lie 2e7 cycles, but only the dashes over the page's shadow
      // on the line can reach it.
      {"butt pen 1e9 wide, segment across the page", identity, 1e9f, 6, IMG_CAP_BUTT, {100, 100},
       320, 120, {-1e11f, 50}, {1e11f, 70}, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gc.ctm = k.ctm;
    gc.lineWidth = k.lineWidth;
    gc.lineCap = k.cap;
    setPattern(k.type, k.values);
    IMG_PointPath_Reset(path);
    polyline({k.from, k.to});
    StrokeRecorder page(k.width, k.height);
    EXPECT_EQ(runReal(page, 10000), 0);
    bool oneDash = false;
    for (const StrokerCall& c : segmenterDashShim.calls)
      oneDash |= c.kind == 'S' && std::hypot(double(c.b.x) - c.a.x, double(c.b.y) - c.a.y) > 1e9;
    EXPECT_EQ(oneDash, k.oneDash);
    // Beside the page only the path's two end caps are left.
    if (k.beside) {
      EXPECT_LE(segmenterDashShim.calls.size(), 2u);
    }
  }
}

TEST_F(SegmenterTest, RoundCapsJoinedWithoutAVisibleNotchAreDrawnAsOneDash) {
  // Round caps stretched 40 times along their line (ellipses 400 by 10 pixels)
  // over gaps of 1 pixel leave notches of 1 / 64000 of a pixel between them:
  // on a page of 20 pixels (the caps 20 times its side) the 200 cycles the
  // page can show are drawn as one dash; on a page of 26 pixels (the caps not
  // 16 times its side) every dash is drawn.
  struct Case {
    uint32_t width;
    bool one;
  };
  for (const Case& k : {Case{20, true}, Case{26, false}}) {
    SCOPED_TRACE(k.width);
    gc.ctm = IMG_Matrix{40, 0, 0, 1, 0, 0};
    gc.lineWidth = 10;
    gc.lineCap = IMG_CAP_ROUND;
    setPattern(6, {0.025f, 0.025f});
    IMG_PointPath_Reset(path);
    polyline({{-1e5f, 5}, {1e5f, 5}});
    StrokeRecorder page(k.width, 10);
    EXPECT_EQ(runReal(page, 10000), 0);
    if (k.one) {
      EXPECT_LT(segmenterDashShim.calls.size(), 20u);
    } else {
      EXPECT_GT(segmenterDashShim.calls.size(), 200u);
    }
  }
}

TEST_F(SegmenterTest, CapsFloatCannotTellApartAreFilledOnce) {
  // Dashes of 2 pixels over gaps of 2 on a line 7e7 pixels right of the
  // page, where float points lie 8 pixels apart: the walk hands the stroker
  // the caps of several dashes at one point at the end of each segment (and
  // at the start of the next). Each is an ellipse 2e8 pixels long, 20 tall,
  // across the page. The page gets each point's cap once: what the line
  // draws equals what the caps at distinct points and the bodies draw.
  gc.ctm = IMG_Matrix{1e7f, 0, 0, 1, 0, 0};
  gc.lineWidth = 20;
  gc.lineCap = IMG_CAP_ROUND;
  setPattern(6, {2e-7f, 2e-7f});
  std::vector<IMG_FloatPoint> line;
  for (int32_t k = 0; k < 6; ++k) line.push_back({7e7f + 1000.0f * float(k), 50.0f + float(k)});
  IMG_PointPath_Reset(path);
  polyline(line);
  StrokeRecorder page(100, 100);
  ASSERT_EQ(runReal(page, 100000), 0);
  const std::vector<StrokerCall> handed = segmenterDashShim.calls;
  size_t caps = 0, repeats = 0;
  IMG_FloatPoint last{NAN, NAN};
  for (const StrokerCall& c : handed) {
    if (c.kind != 'C') continue;
    ++caps;
    if (c.b.x == last.x && c.b.y == last.y) ++repeats;
    last = c.b;
  }
  EXPECT_GT(caps, 20u);
  EXPECT_GT(repeats, caps / 4);
  // The handed calls without the repeated caps, through a stroker of its own.
  StrokeRecorder once(100, 100);
  IMG_TagFilter2Bit* tagFilter = IMG_TagFilter2Bit_Create(&services.context, once.get());
  IMG_Stroker* stroker = IMG_Stroker_Create(&services.context, once.get(), tagFilter, &gc);
  ASSERT_NE(stroker, nullptr);
  last = IMG_FloatPoint{NAN, NAN};
  for (const StrokerCall& c : handed) {
    if (c.kind == 'S') {
      EXPECT_EQ(stroker->segment(stroker, c.a, c.b), 0);
    } else if (c.kind == 'C' && !(c.b.x == last.x && c.b.y == last.y)) {
      EXPECT_EQ(stroker->cap(stroker, c.a, c.b), 0);
    }
    if (c.kind == 'C') last = c.b;
  }
  IMG_Stroker_Destroy(stroker);
  IMG_TagFilter2Bit_Destroy(tagFilter);
  auto drawing = [](const StrokeRecorder& r) {
    size_t n = 0;
    for (const StrokeCall& call : r.calls) n += call.kind != 'A' && call.kind != 'E';
    return n;
  };
  EXPECT_GT(drawing(once), 0u);
  EXPECT_EQ(drawing(page), drawing(once));
  EXPECT_EQ(page.rows(), once.rows());
}

TEST_F(SegmenterTest, DashesBetweenTwoPixelCentresAreNotDrawn) {
  // A ctm squeezing a pen 20 wide onto its vertical device line: every body
  // and cap is a sliver 2e-6 pixels across x. Lying between two pixel centres
  // they paint nothing, and the walk hands the stroker none of them; across a
  // centre (or within a sixteenth of a pixel of one), or for round caps (the
  // ctm has no inverse: they are drawn about points far from the line), it
  // hands them all.
  gc.lineWidth = 20;
  setPattern(6, {3, 2});
  struct Case {
    const char* name;
    float x;
    int32_t cap;
    uint8_t widen;
    bool drawn;
  };
  const Case cases[] = {
      {"round caps between centres, drawn about points between centres too", 50.2f,
       IMG_CAP_ROUND, 0, false},
      {"butt caps between centres under widening", 50.2f, IMG_CAP_BUTT, 1, false},
      {"square caps left of a centre", 50.42f, IMG_CAP_SQUARE, 0, false},
      {"square caps within the rounding margin of a centre", 50.46f, IMG_CAP_SQUARE, 0, true},
      {"round caps across a centre", 50.5f, IMG_CAP_ROUND, 0, true},
      {"round caps under widening", 50.2f, IMG_CAP_ROUND, 1, true},
  };
  std::vector<StrokerCall> across;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = IMG_Matrix{1e-7f, 1, 0, 2, 0, 0};
    gc.lineCap = c.cap;
    gc.widenThinFills = c.widen;
    IMG_PointPath_Reset(path);
    polyline({{c.x, 10}, {c.x, 90}});
    StrokeRecorder page(100, 100);
    ASSERT_EQ(runReal(page, 100000), 0);
    EXPECT_EQ(!segmenterDashShim.calls.empty(), c.drawn);
    EXPECT_EQ(page.calls.empty(), !c.drawn);
    if (c.x == 50.5f && !c.widen) across = segmenterDashShim.calls;
  }
  // The pieces handed across the centre, moved 0.3 left and drawn one by one:
  // they reach the page on every row and paint no pixel there.
  ASSERT_GT(across.size(), 20u);
  gc.lineCap = IMG_CAP_ROUND;
  gc.widenThinFills = 0;
  StrokeRecorder moved(100, 100);
  IMG_TagFilter2Bit* tagFilter = IMG_TagFilter2Bit_Create(&services.context, moved.get());
  IMG_Stroker* stroker = IMG_Stroker_Create(&services.context, moved.get(), tagFilter, &gc);
  ASSERT_NE(stroker, nullptr);
  for (const StrokerCall& c : across) {
    const IMG_FloatPoint a{c.a.x - 0.3f, c.a.y}, b{c.b.x - 0.3f, c.b.y};
    EXPECT_EQ(c.kind == 'S' ? stroker->segment(stroker, a, b) : stroker->cap(stroker, a, b), 0);
  }
  IMG_Stroker_Destroy(stroker);
  IMG_TagFilter2Bit_Destroy(tagFilter);
  const auto rows = moved.rows();
  EXPECT_GE(rows.size(), 80u);
  for (const auto& [row, extents] : rows)
    for (const auto& [x0, x1] : extents) {
      SCOPED_TRACE(row);
      EXPECT_GT(std::floor(x0 + 0.5), std::floor(x1 + 0.5) - 1);
    }
}

TEST_F(SegmenterTest, DashesBetweenTwoRowCentresAreNotDrawn) {
  // Ctms flattening a horizontal line's pieces onto a sliver of one row's
  // height: a singular one flattens every piece onto the line (round caps
  // too, drawn about the line's device ends whatever the ctm's translation),
  // an invertible one squeezes them to 0.012 of a row. Between two row centres nothing paints and the walk hands the stroker
  // none of the pieces; across a centre, within the rounding margin of one, or
  // for round caps under thin-fill widening, it hands them all. Either way the
  // walk paints what the pieces handed one by one paint.
  const IMG_Matrix singular{0, 0, 1, 0, 0, 20};
  const IMG_Matrix squeezed{1, 0, 10, 1e-3f, 0, 20};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    float y;
    int32_t cap;
    uint8_t widen;
    bool handed;
  };
  const Case cases[] = {
      {"singular, round caps", singular, 20.25f, IMG_CAP_ROUND, 0, false},
      {"singular, square caps", singular, 20.25f, IMG_CAP_SQUARE, 0, false},
      {"singular, round caps, the translation on a row centre", {0, 0, 1, 0, 0, 20.5f}, 20.25f,
       IMG_CAP_ROUND, 0, false},
      {"singular, round caps, the line on a row centre", singular, 20.5f, IMG_CAP_ROUND, 0, true},
      {"squeezed, round caps", squeezed, 20.25f, IMG_CAP_ROUND, 0, false},
      {"squeezed, butt caps", squeezed, 20.25f, IMG_CAP_BUTT, 0, false},
      {"squeezed, round caps within the rounding margin of a centre", squeezed, 20.495f,
       IMG_CAP_ROUND, 0, true},
      {"squeezed, round caps under widening", squeezed, 20.25f, IMG_CAP_ROUND, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = c.ctm;
    gc.lineWidth = 6;
    gc.lineCap = c.cap;
    gc.widenThinFills = c.widen;
    setPattern(6, {3, 2});
    StrokeRecorder page(100, 100), oneByOne(100, 100);
    walkAndDrawOneByOne({10, c.y}, {90, c.y}, page, oneByOne);
    EXPECT_EQ(segmenterDashShim.calls.size() > 2, c.handed);
    if (!c.handed) {
      EXPECT_TRUE(pagePixels(oneByOne).empty());
    }
    EXPECT_EQ(pagePixels(page), pagePixels(oneByOne));
  }
}

TEST_F(SegmenterTest, DashesBetweenTwoPixelCentresMatchThePiecesDrawnOneByOne) {
  // Pens squeezed onto vertical device lines between two pixel centres. The
  // walk, which passes over pieces that cannot paint, must paint what the
  // model's pieces handed one by one to the same stroker paint. Under a ctm
  // whose inverse mixes both device coordinates into each user one, the float
  // user points turn the bodies' directions, and some come out thinner than
  // 1.5: drawn as thin lines, they paint. The bodies are then handed on, but
  // not the caps, which are never drawn as thin lines: the walk hands the
  // stroker no cap but the path's two end caps. (With caps the dashes of this
  // pattern are a width shorter and the gaps a width longer.) Under a ctm so
  // close to singular that the rounding of the user point a round cap is drawn
  // about may move it pixels across x, the caps are handed on.
  const IMG_Matrix mixing{-4.25712e-05f, 1.86968f, 5.22673e-05f, 1.39208f, 0, 0};
  const IMG_Matrix fixedX{1e-7f, 1, 0, 2, 0, 0};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    int32_t cap;
    float lineWidth, dash, gap, x;
    bool thinLines;
    bool capsHanded;
  };
  const Case cases[] = {
      {"inverse mixing both coordinates", mixing, IMG_CAP_BUTT, 32.2588f, 0.03772f, 0.03772f,
       85.2819901f, true, false},
      {"the same with round caps", mixing, IMG_CAP_ROUND, 32.2588f, 0.375f, 0, 85.2819901f, true,
       false},
      {"the same with square caps", mixing, IMG_CAP_SQUARE, 32.2588f, 0.375f, 0, 85.2819901f,
       true, false},
      {"user x fixed along the line", fixedX, IMG_CAP_BUTT, 20, 0.03f, 0.03f, 50.2f, false, false},
      {"the same with round caps", fixedX, IMG_CAP_ROUND, 20, 0.375f, 0, 50.2f, false, false},
      {"round caps drawn about centres the user points' rounding moves",
       {1e-3f, 1e7f, 1e-3f, 1e7f + 2, 0, 0}, IMG_CAP_ROUND, 20, 0.375f, 0, 50.2f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = c.ctm;
    gc.lineCap = c.cap;
    gc.lineWidth = c.lineWidth;
    setPattern(2, {c.dash, c.gap});
    StrokeRecorder page(100, 100), oneByOne(100, 100);
    walkAndDrawOneByOne({c.x, 10}, {c.x, 90}, page, oneByOne);
    EXPECT_EQ(oneByOne.count('L') > 0, c.thinLines);
    EXPECT_EQ(page.count('L'), oneByOne.count('L'));
    EXPECT_EQ(pagePixels(page), pagePixels(oneByOne));
    size_t caps = 0, modelCaps = 0;
    for (const StrokerCall& k : segmenterDashShim.calls) caps += k.kind == 'C';
    DashModel m = model(1, 14);
    m.polyline({{c.x, 10}, {c.x, 90}});
    for (const StrokerCall& k : m.calls) modelCaps += k.kind == 'C';
    EXPECT_GE(modelCaps, 4u);
    if (c.capsHanded) {
      EXPECT_GE(caps, modelCaps);
    } else {
      EXPECT_LE(caps, 2u);
    }
  }
}

TEST_F(SegmenterTest, RoundCapsUnderACtmWithNoInverseMatchThePiecesDrawnOneByOne) {
  // A pen squeezed onto a vertical device line by a ctm too close to singular
  // to be inverted (determinant 2e-7): the stroker's user points are then the
  // device points, and each round cap is drawn about its device end, its
  // circle through the ctm's linear part, whatever the translation (the ctm's
  // image of the end would lie at x 0.5 plus a few millionths, across a
  // centre far from the line). The walk must paint what the pieces handed one
  // by one paint. (Across a centre the pen is a hundredth of a pixel wide, so
  // that the rounding of its outline decides no pixel.)
  struct RoundCase {
    const char* name;
    float tx, x, lineWidth;
    bool painted;
  };
  const RoundCase roundCases[] = {
      {"caps between two centres, the translation across one", 0.499995f, 50.2f, 20, false},
      {"caps between two centres", 0.2f, 50.2f, 20, false},
      {"caps across a centre", 0.2f, 50.5f, 2e5f, true},
  };
  for (const RoundCase& c : roundCases) {
    SCOPED_TRACE(c.name);
    gc.ctm = IMG_Matrix{1e-7f, 1, 0, 2, c.tx, 0};
    gc.lineWidth = c.lineWidth;
    gc.lineCap = IMG_CAP_ROUND;
    setPattern(6, {3, 2});
    StrokeRecorder page(100, 100), oneByOne(100, 100);
    walkAndDrawOneByOne({c.x, 10}, {c.x, 90}, page, oneByOne);
    // (The walk passes over pieces beside the page.)
    EXPECT_EQ(!pagePixels(oneByOne).empty(), c.painted);
    EXPECT_EQ(pagePixels(page), pagePixels(oneByOne));
  }
}

TEST_F(SegmenterTest, DashesTooShortToNormaliseMatchThePiecesDrawnOneByOne) {
  // Dashes 3 pixels long under ctms scaling user x by far more than that: a
  // piece's user direction is too short to be normalised, and its body
  // reaches only that length times the ctm across the line (1.5e-5 across y
  // for a pen 1e4 tall). The walk passes over lines whose pieces all
  // lie between two pixel centres (it hands the stroker at most the subpath's
  // end caps and a last piece shorter than 1) and must paint what the model's
  // pieces handed one by one to the same stroker paint: near row centres, for
  // dashes just below the tolerance and just above it (bodies of the whole
  // width), on a sloping line, and mirrored across x.
  const IMG_Matrix fine{1e9f, 0, 0, 5e3f, 0, 0};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    float lineWidth;
    int32_t cap;
    IMG_FloatPoint from, to;
    bool handed, painted;
  };
  const Case cases[] = {
      {"between row centres", fine, 2, IMG_CAP_BUTT, {10, 50.2f}, {90, 50.2f}, false, false},
      {"square caps along user x", fine, 2, IMG_CAP_SQUARE, {10, 50.3f}, {90, 50.3f}, false,
       false},
      {"within the rounding margin of a centre", fine, 2, IMG_CAP_BUTT, {10, 50.4995f},
       {90, 50.4995f}, true, false},
      {"a twentieth of a pixel from a row centre (rows are not widened)", fine, 2, IMG_CAP_BUTT,
       {10, 50.45f}, {90, 50.45f}, false, false},
      {"on a centre", fine, 2, IMG_CAP_BUTT, {10, 50.5f}, {90, 50.5f}, true, true},
      {"square caps on a centre", fine, 2, IMG_CAP_SQUARE, {10, 50.5f}, {90, 50.5f}, true, true},
      {"a sloping line", {1e9f, 0, 0, 1e7f, 0, 0}, 2, IMG_CAP_BUTT, {10, 50.2f}, {40, 50.35f},
       false, false},
      {"a sloping line crossing a centre", {1e9f, 0, 0, 1e7f, 0, 0}, 2, IMG_CAP_BUTT,
       {10, 50.2f}, {90, 50.6f}, true, true},
      {"just below the tolerance", {3e7f, 0, 0, 5e3f, 0, 0}, 2, IMG_CAP_BUTT, {10, 50.5f},
       {90, 50.5f}, true, true},
      {"just above the tolerance", {2e7f, 0, 0, 5e3f, 0, 0}, 2, IMG_CAP_BUTT, {10, 50.2f},
       {90, 50.2f}, true, true},
      {"mirrored: a vertical line between column centres", {5e3f, 0, 0, 1e9f, 0, 0}, 2,
       IMG_CAP_BUTT, {50.2f, 10}, {50.2f, 90}, false, false},
      {"mirrored onto a column centre", {5e3f, 0, 0, 1e9f, 0, 0}, 2, IMG_CAP_BUTT, {50.5f, 10},
       {50.5f, 90}, true, true},
      {"mirrored: a twentieth of a pixel from a column centre (spans are widened)",
       {5e3f, 0, 0, 1e9f, 0, 0}, 2, IMG_CAP_BUTT, {50.45f, 10}, {50.45f, 90}, true, true},
      // A curve's piece far beside the page across x under the ctm that led
      // here: its square caps reach across the page on the row it lies on.
      {"caps across the page on a row", {2.6e13f, 0, 0, 1.33f, 277, 8}, 4.77f, IMG_CAP_SQUARE,
       {5e7f, 8}, {5.0001e7f, 8}, false, false},
  };
  setPattern(2, {0.5f, 0.5f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = c.ctm;
    gc.lineWidth = c.lineWidth;
    gc.lineCap = c.cap;
    StrokeRecorder page(100, 100), oneByOne(100, 100);
    walkAndDrawOneByOne(c.from, c.to, page, oneByOne);
    EXPECT_EQ(segmenterDashShim.calls.size() > 3, c.handed);
    EXPECT_EQ(!pagePixels(oneByOne).empty(), c.painted);
    EXPECT_EQ(page.count('L'), oneByOne.count('L'));
    EXPECT_EQ(pagePixels(page), pagePixels(oneByOne));
  }
}

TEST_F(SegmenterTest, DashesAlongStretchesOfOneFloatCoordinateMatchThePiecesDrawnOneByOne) {
  // A line all but horizontal under a ctm scaling user x by 4e9 and user y by
  // 40 (a pen 10 rows tall, 1e9 columns wide). Along each stretch where the
  // line's y rounds to one float, user y is the same at every point: the
  // pieces' user directions run along user x, too short to be normalised, and
  // are slivers of no height. A piece whose points lie in two such stretches
  // gets a whole direction, and its square caps paint a band across the page.
  // The walk passes over the stretches whose pieces lie between two row
  // centres; it must paint what the model's pieces handed one by one to the
  // same stroker paint, and it hands on only a few pieces per stretch: near
  // the line's start (x 1e3), far out where the points of a piece round
  // together (x 1e8, as in the input that led here) and along a vertical line;
  // a line crossing a row centre has most of its stretches near it, and
  // those are walked.
  const IMG_Matrix wide{4e9f, 0, 0, 40, 0, 0};
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    int32_t cap;
    IMG_FloatPoint from, to;
    bool fewer, painted;
  };
  const Case cases[] = {
      {"square caps between row centres", wide, IMG_CAP_SQUARE, {40050, 50.2f}, {50, 50.202f},
       true, true},
      {"butt caps between row centres", wide, IMG_CAP_BUTT, {40050, 50.2f}, {50, 50.202f}, true,
       false},
      {"far out along x", wide, IMG_CAP_SQUARE, {1e8f, 50.2f}, {1e8f - 40000, 50.202f}, true,
       true},
      {"across a row centre", wide, IMG_CAP_SQUARE, {50, 50.499f}, {40050, 50.501f}, false, true},
      {"mirrored: a vertical line", {40, 0, 0, 4e9f, 0, 0}, IMG_CAP_SQUARE, {50.2f, 50},
       {50.202f, 40050}, true, true},
  };
  gc.lineWidth = 0.25f;
  setPattern(2, {3, 1, 1, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = c.ctm;
    gc.lineCap = c.cap;
    StrokeRecorder page(100, 100), oneByOne(100, 100);
    walkAndDrawOneByOne(c.from, c.to, page, oneByOne);
    DashModel m = model(1, 14);
    m.polyline({c.from, c.to});
    EXPECT_GE(m.calls.size(), 20000u);
    EXPECT_EQ(segmenterDashShim.calls.size() * 4 < m.calls.size(), c.fewer)
        << segmenterDashShim.calls.size() << " of " << m.calls.size();
    EXPECT_EQ(!pagePixels(oneByOne).empty(), c.painted);
    EXPECT_EQ(page.count('L'), oneByOne.count('L'));
    EXPECT_EQ(pagePixels(page), pagePixels(oneByOne));
  }
}

TEST_F(SegmenterTest, DashesWhoseCapsPaintRowsAlreadyPaintedAcrossThePageMatchThePiecesDrawnOneByOne) {
  // Square caps of pieces whose points lie in two stretches where the line's
  // y rounds to one float get a whole user direction: each is a band
  // across the page, the next ones paint those same rows again. The walk's
  // stroker passes over a fill whose rows on the page earlier fills painted
  // across it: it must paint what every piece filled as it is paints, with far
  // fewer fills. Rows: the line beside a row centre of the test above, and a
  // slanted pen like the one of the input that led here (the line above the
  // page, its caps' bands reaching down into it, their lower edge slanting
  // by more than a row over their length, less than one across the page).
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    float lineWidth;
    int32_t type;
    std::vector<float> pattern;
    IMG_FloatPoint from, to;
    double penWidth;
  };
  const Case cases[] = {
      {"a band ten rows tall", {4e9f, 0, 0, 40, 0, 0}, 0.25f, 2, {3, 1, 1, 1}, {40050, 50.2f},
       {50, 50.202f}, 14},
      {"a slanted band from above the page",
       {2147483648.0f, 0, -119, -119, -119, -119}, 3, 6, {0, 1.17549435e-38f},
       {16691548, -150.441376f}, {16671548, -150.427597f}, 4.5e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = c.ctm;
    gc.lineWidth = c.lineWidth;
    gc.lineCap = IMG_CAP_SQUARE;
    setPattern(c.type, c.pattern);
    StrokeRecorder page(100, 100), afresh(100, 100);
    IMG_PointPath_Reset(path);
    polyline({c.from, c.to});
    ASSERT_EQ(runReal(page, 1000000), 0);
    DashModel m = model(1, c.penWidth);
    m.polyline({c.from, c.to});
    drawEachPieceAfresh(m, afresh);
    const auto fills = [](const StrokeRecorder& r) { return r.count('T') + r.count('S'); };
    const auto pixels = pagePixels(afresh);
    EXPECT_GE(pixels.size(), 1000u);
    EXPECT_EQ(pagePixels(page), pixels);
    EXPECT_GT(fills(afresh), 200u);
    EXPECT_LT(fills(page) * 10, fills(afresh)) << fills(page) << " of " << fills(afresh);
  }
}

TEST_F(SegmenterTest, RoundCapsPaintingColumnsAlreadyPaintedDownThePageMatchThePiecesDrawnOneByOne) {
  // Round caps of a pen 60 pixels wide stretched 465 times down the page (the
  // input that led here): each is an ellipse reaching over every row of the
  // page, and once a few of them have painted the page's columns down it the
  // others paint those pixels again. The walk's stroker passes over a round
  // pen whose columns earlier pens painted down the page: it must paint what
  // every piece filled as it is paints, with far fewer pens filled.
  gc.ctm = IMG_Matrix{1, 0, 0, 465, 0, 0};
  gc.lineWidth = 60;
  gc.lineCap = IMG_CAP_ROUND;
  gc.lineJoin = IMG_JOIN_ROUND;
  setPattern(6, {6, 3, 2, 3});
  // Back and forth along one row far below the page (dash lengths along x are
  // user lengths as they are).
  std::vector<IMG_FloatPoint> points;
  for (int i = 0; i < 7; ++i) points.push_back({i % 2 == 0 ? -200.0f : 300.0f, 3000});
  StrokeRecorder page(100, 100), afresh(100, 100);
  IMG_PointPath_Reset(path);
  polyline(points);
  ASSERT_EQ(runReal(page, 1000000), 0);
  DashModel m = model(1, 60);
  m.polyline(points);
  drawEachPieceAfresh(m, afresh);
  const auto fills = [](const StrokeRecorder& r) { return r.count('T') + r.count('S'); };
  const auto pixels = pagePixels(afresh);
  EXPECT_EQ(pixels.size(), 10000u);
  EXPECT_EQ(pagePixels(page), pixels);
  EXPECT_LT(fills(page) * 3, fills(afresh)) << fills(page) << " of " << fills(afresh);
}

TEST_F(SegmenterTest, OverlappingDashesDrawnAsOneKeepThePatternsPhase) {
  // Square caps half of 1e7 long over gaps of 2: the 2.6e6 cycles that show
  // are drawn as one dash, and the walk goes on in phase: every dash starts
  // 5k pixels after the segment's start and runs 3 (the last one to the end).
  setPattern(6, {3, 2});
  gc.lineWidth = 1e7f;
  gc.lineCap = IMG_CAP_SQUARE;
  const IMG_FloatPoint from{-13000000, 50}, to{501, 50};
  polyline({from, to});
  RecordingStroker stroker(&gc, 1e7f);
  ASSERT_EQ(run(stroker, true), 0);
  ASSERT_LT(stroker.calls.size(), 100u);
  int pieces = 0, long_ = 0;
  for (const StrokerCall& c : stroker.calls) {
    if (c.kind != 'S') continue;
    ++pieces;
    const double start = double(c.a.x) - from.x, end = double(c.b.x) - from.x;
    EXPECT_EQ(std::fmod(start, 5.0), 0) << c;
    if (c.b.x != to.x) {
      EXPECT_EQ(std::fmod(end, 5.0), 3) << c;
    }
    long_ += end - start > 1e6;
  }
  EXPECT_EQ(long_, 1);
  EXPECT_GT(pieces, 1);
}

TEST_F(SegmenterTest, ALineOfSegmentsShowingFewerCyclesEachIsDrawnAsOneOncePastTheirLimitInAll) {
  // Square caps over short gaps along a line going back and forth over the
  // page: each segment shows too few pairs of cycles, or too few rows of
  // pieces, to be drawn as one dash, but once the line has shown more than
  // its limit in all every later segment is. A line of `walked` segments is
  // walked dash by dash; one of `segments` hands on the same pieces for those
  // and one long dash for each later one (the only pieces longer than
  // `longer`).
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    double inverseA;
    float lineWidth, penWidth;
    int32_t lineType;
    std::vector<float> pattern;
    float x0, x1, y;
    int walked, segments;
    double longer;
    size_t fewest, most;
  };
  const Case cases[] = {
      // Caps 2e6 pixels long under a ctm stretching x alone (a pen 4 pixels
      // tall) over gaps of 16: 83 000 pairs a segment, 2^19 in all.
      {"pairs", {1e6f, 0, 0, 1, 0, 0}, 1e-6, 4, 4, 2, {1, 1}, -2e6f, 2e6f, 50, 6, 10, 1e6, 2900000,
       3100000},
      // Caps 1 000 pixels wide over dashes of 1 and gaps of 2 across the
      // 2 000 rows tall page: some 500 pairs (3 000 pieces) a segment, each
      // piece drawn over 1 000 rows, 2^25 rows in all.
      {"rows", {1, 0, 0, 1, 0, 0}, 1, 1000, 1000, 6, {1, 2}, -600, 2600, 900, 11, 14, 100, 33000,
       34400},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gc.ctm = k.ctm;
    gc.lineWidth = k.lineWidth;
    gc.lineCap = IMG_CAP_SQUARE;
    setPattern(k.lineType, k.pattern);
    for (const int segments : {k.walked, k.segments}) {
      SCOPED_TRACE(segments);
      std::vector<IMG_FloatPoint> points;
      for (int i = 0; i <= segments; ++i) points.push_back({i % 2 == 0 ? k.x0 : k.x1, k.y});
      IMG_PointPath_Reset(path);
      polyline(points);
      RecordingStroker stroker(&gc, k.penWidth);
      stroker.stroker.inverse = IMG_Matrix3{{k.inverseA, 0, 0, 0, 1, 0, 0, 0, 1}};
      stroker.keepLongerThan = k.longer;
      ASSERT_EQ(run(stroker, true), 0);
      EXPECT_EQ(stroker.calls.size(), size_t(segments - k.walked));
      EXPECT_GT(stroker.count, k.fewest);
      EXPECT_LT(stroker.count, k.most);
    }
  }
}

TEST_F(SegmenterTest, DashesBesideThePageWhoseCapsReachItAreWalked) {
  // Under this ctm a user circle of diameter 2 is an ellipse 283 pixels long
  // along x and 3 along y: the round caps of dashes up to 141 pixels left of
  // the page reach into it, and those dashes are walked as the full walk has them.
  gc.ctm = IMG_Matrix{100, 1, 100, -1, 0, 0};
  gc.lineWidth = 2;
  gc.lineCap = IMG_CAP_ROUND;
  setPattern(2, {3, 1});
  const std::vector<IMG_FloatPoint> line = {{-3000, 50}, {-20, 50}};
  IMG_PointPath_Reset(path);
  polyline(line);
  StrokeRecorder page(200, 160);
  ASSERT_EQ(runReal(page, 100000), 0);
  DashModel m = model(1, 10);
  m.polyline(line);
  std::vector<StrokerCall> want, got;
  for (const StrokerCall& c : m.calls)
    if (c.kind == 'C' && c.b.x > -150 && c.b.x < -22) want.push_back(c);
  for (const StrokerCall& c : segmenterDashShim.calls)
    if (c.kind == 'C' && c.b.x > -150 && c.b.x < -22) got.push_back(c);
  EXPECT_GT(want.size(), 8u);
  EXPECT_EQ(got, want);
}

TEST_F(SegmenterTest, DashesOnThePageThroughEachStrokerVariant) {
  // Ordinary dashed strokes on the page: every variant is handed the dashes
  // of the full walk, whatever its reach.
  struct Case {
    const char* name;
    IMG_Matrix ctm;
    int32_t ropCode, cap;
    float lineWidth;
  };
  const Case cases[] = {
      {"conformal, butt caps", {1, 0, 0, 1, 0, 0}, 13, IMG_CAP_BUTT, 3},
      {"conformal, round caps, scaled", {0, 2, -2, 0, 150, 0}, 13, IMG_CAP_ROUND, 2},
      {"affine, square caps", {1.5f, 0.2f, 0.4f, 0.8f, 3, 5}, 13, IMG_CAP_SQUARE, 4},
      {"affine sheared along x, butt caps", {1, 0, 6, 1, 0, 0}, 13, IMG_CAP_BUTT, 5},
      {"outline, round caps", {1.5f, 0.2f, 0.4f, 0.8f, 3, 5}, 7, IMG_CAP_ROUND, 3},
  };
  const std::vector<IMG_FloatPoint> line = {{20, 30}, {180, 40}, {120, 150}, {30, 100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gc.ctm = k.ctm;
    gc.ropCode = k.ropCode;
    gc.lineCap = k.cap;
    gc.lineWidth = k.lineWidth;
    setPattern(4, {3, 1, 1, 1});
    IMG_PointPath_Reset(path);
    polyline(line);
    StrokeRecorder page(200, 160);
    ASSERT_EQ(runReal(page, 100000), 0);
    DashModel m = model(1, 10);
    m.polyline(line);
    std::vector<StrokerCall> want;
    for (const StrokerCall& c : m.calls)
      if (c.kind != 'J') want.push_back(c);
    EXPECT_EQ(segmenterDashShim.calls, want);
  }
  gc.ropCode = 13;
}

TEST_F(SegmenterTest, HostilePatternsEndQuickly) {
  polyline({{0, 0}, {1500, 1500}});
  RecordingStroker stroker(&gc, 1);
  // Values that are negative or not finite are refused when the segmenter is made.
  for (const std::vector<float>& refused :
       {std::vector<float>{3, -3}, {-1}, {NAN, 2}, {INFINITY}}) {
    setPattern(6, refused, 5);
    EXPECT_EQ(run(stroker, true), -100);
  }
  // A pattern of zeros draws nothing but the path's caps; zeros beside a dash
  // still move on.
  setPattern(6, {0, 0, 0});
  stroker.calls.clear();
  EXPECT_EQ(run(stroker, true), 0);
  EXPECT_EQ(stroker.calls, (std::vector<StrokerCall>{{'C', {0, 0}, {1500, 1500}}, {'C', {1500, 1500}, {0, 0}}}));
  setPattern(6, {0, 0, 1e-30f}, 1e30f);
  EXPECT_EQ(run(stroker, true), 0);
  EXPECT_LT(stroker.calls.size(), 20000u);
  // A huge offset is reduced by whole cycles.
  setPattern(6, {2, 3}, 3e37f);
  stroker.calls.clear();
  EXPECT_EQ(run(stroker, true), 0);
  EXPECT_GT(stroker.calls.size(), 100u);
  // A width that is not a number: the walk cannot move on.
  setPattern(2, {3, 1});
  gc.lineWidth = NAN;
  EXPECT_EQ(run(stroker, true), -1);
  // With round caps and a negative width the dash values go below zero.
  gc.lineWidth = -2;
  gc.lineCap = 1;
  stroker.calls.clear();
  EXPECT_EQ(run(stroker, true), 0);
}


TEST_F(SegmenterTest, CapsOfDashesStartingPastTheSegmentsEndMatchThePiecesDrawnOneByOne) {
  // Sloping lines squeezed across x between two column centres, dashed by a
  // pattern of four elements far shorter than a pixel: each dash moves the
  // walk 1 and each gap 2, so the second dash starts up to 2 past the line's
  // end, where its start cap is drawn (and may reach a column centre the line
  // does not). The walk must paint what the model's pieces handed one by one
  // to the same stroker paint: where every piece of the line lies between two
  // column centres, and where only the caps do (a pen under 1.5 wide draws
  // each short dash as a thin line).
  struct Case {
    const char* name;
    float a, lineWidth;
    int32_t cap;
    float toY;
  };
  const Case cases[] = {
      {"every piece between two centres, square caps", 0.005f, 20, IMG_CAP_SQUARE, 11},
      {"every piece between two centres, round caps", 0.005f, 20, IMG_CAP_ROUND, 11.1f},
      {"only the caps between two centres, square caps", 0.05f, 2, IMG_CAP_SQUARE, 11},
      {"only the caps between two centres, round caps", 0.005f, 2, IMG_CAP_ROUND, 11},
  };
  setPattern(6, {0.001f, 0.001f, 0.001f, 0.001f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gc.ctm = IMG_Matrix{c.a, 1, 0, 2, 0, 0};
    gc.lineWidth = c.lineWidth;
    gc.lineCap = c.cap;
    float penWidth = 0;
    const IMG_FloatPoint diagonal{10, 10};
    IMG_Matrix_TransformLineWidth(&gc.ctm, &diagonal, gc.lineWidth, &penWidth);
    StrokeRecorder page(100, 100), oneByOne(100, 100);
    walkAndDrawOneByOne({50.2f, 10}, {50.3f, c.toY}, page, oneByOne, penWidth);
    EXPECT_FALSE(pagePixels(oneByOne).empty());
    EXPECT_EQ(page.count('L'), oneByOne.count('L'));
    EXPECT_EQ(pagePixels(page), pagePixels(oneByOne));
  }
}

}  // namespace
