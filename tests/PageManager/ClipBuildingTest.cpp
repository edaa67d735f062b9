// Clip building: random sequences of builds in every combine type from every
// clip form, with saves, restores, offsets and resets in between, checked
// against a plain bitset model of the page; the forms the builds must keep
// (one rectangle stays a rectangle); and builds that run out of nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "PageManager/ClipTestFixture.h"
#include "services/HB_Services.h"

namespace {

using Bits = std::vector<uint8_t>;

struct Drawn {
  std::string name;
  std::function<int32_t()> draw;
  PrimitivePainter::Coverage coverage;
};

class ClipBuildingTest : public ClipFixture {
 protected:
  std::mt19937 rng_{20240917};

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return uniform(0, 99) < percent; }
  double eighths(int lo, int hi) { return uniform(lo * 8, hi * 8) / 8.0; }

  int width() const { return cm_->pageWidth; }
  int height() const { return cm_->pageHeight; }

  // The pixels the current clip shows.
  Bits clipBits() const {
    Bits bits(static_cast<size_t>(width()) * height(), 0);
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) bits[y * width() + x] = clipShows(x, y) ? 1 : 0;
    }
    return bits;
  }

  static Bits covered(const PrimitivePainter::Coverage& c) {
    Bits bits(c.counts.size(), 0);
    for (size_t i = 0; i < c.counts.size(); ++i) bits[i] = c.counts[i] != 0 ? 1 : 0;
    return bits;
  }

  // The model's clip after a build of the given page-manager combine type.
  static Bits combine(const Bits& current, const Bits& painted, int32_t type) {
    Bits out(current.size());
    for (size_t i = 0; i < out.size(); ++i) {
      switch (type) {
        case 1:
          out[i] = painted[i];
          break;
        case 2:
          out[i] = current[i] | painted[i];
          break;
        case 3:
          out[i] = current[i] & (painted[i] ^ 1);
          break;
        case 4:
          out[i] = current[i] ^ painted[i];
          break;
        default:
          out[i] = current[i] & painted[i];
          break;
      }
    }
    return out;
  }

  Bits offset(const Bits& bits, int dx, int dy) const {
    Bits out(bits.size(), 0);
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        int sx = x - dx, sy = y - dy;
        if (sx >= 0 && sy >= 0 && sx < width() && sy < height()) {
          out[y * width() + x] = bits[sy * width() + sx];
        }
      }
    }
    return out;
  }

  // "x,y" of the first pixel where the clip differs from the model.
  std::string firstDifference(const Bits& model) const {
    Bits got = clipBits();
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        if (got[y * width() + x] != model[y * width() + x]) {
          return std::to_string(x) + "," + std::to_string(y) +
                 (got[y * width() + x] ? " shown" : " hidden");
        }
      }
    }
    return "";
  }

  // The current clip is well formed: a rectangle on the page, or lines sorted
  // without overlaps (without adjacent spans when merged), on the page.
  void expectWellFormed(bool merged, const std::string& context) const {
    ASSERT_TRUE(cm_->currentKind >= PM_CLIP_EMPTY && cm_->currentKind <= PM_CLIP_FREE);
    if (cm_->currentKind == PM_CLIP_RECTANGLE) {
      const PM_ClipRect& r = cm_->currentRect;
      EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x0 <= r.x1 && r.y0 <= r.y1 && r.x1 < width() &&
                  r.y1 < height())
          << context;
    }
    for (int y = 0; y < cm_->maxHeight; ++y) {
      if (cm_->currentKind != PM_CLIP_FREE || y >= height()) {
        ASSERT_EQ(cm_->currentLines[y], nullptr) << context << " line " << y;
        continue;
      }
      int previous = -2;
      for (const PM_Node* n = cm_->currentLines[y]; n != nullptr; n = n->next) {
        ASSERT_TRUE(n->x0 <= n->x1 && n->x0 >= 0 && n->x1 < width()) << context << " line " << y;
        ASSERT_GT(n->x0, previous + (merged ? 1 : 0)) << context << " line " << y;
        previous = n->x1;
      }
    }
  }

  // Outside a build the building clip is empty and its pool holds nothing.
  void expectNoBuild(const std::string& context) const {
    EXPECT_EQ(cm_->mode, 0) << context;
    EXPECT_EQ(cm_->buildingKind, PM_CLIP_EMPTY) << context;
    EXPECT_EQ(PM_NodePool_Count(cm_->buildingPool), 0) << context;
    for (int y = 0; y < cm_->maxHeight; ++y) ASSERT_EQ(cm_->buildingLines[y], nullptr) << context;
  }

  // Sets a clip of a random form.
  void randomForm() {
    switch (uniform(0, 3)) {
      case 0:
        PM_PageManager_InitClip(pm_);
        break;
      case 1:
        setEmptyClip();
        break;
      case 2: {
        int x0 = uniform(0, width() - 2), y0 = uniform(0, height() - 2);
        setRectangleClip(x0, y0, uniform(x0, width() - 1), uniform(y0, height() - 1));
        break;
      }
      default: {
        std::vector<ClipLine> lines(height());
        for (int y = 0; y < height(); ++y) {
          if (chance(20)) continue;
          for (int x = uniform(0, 40); x < width();) {
            int w = uniform(1, 50);
            lines[y].push_back({x, std::min(x + w - 1, width() - 1)});
            x += w + uniform(1, 25);
          }
        }
        setFreeClip(0, lines);
        break;
      }
    }
  }

  // A slope that is a multiple of 1/64, so that every x stays exact.
  static double slopeTo(double x, double target, int n) {
    return n == 0 ? 0.0 : std::trunc((target - x) / n * 64) / 64;
  }

  static bool leftOfPage(const PM_Trapezoid& t) {
    double n = t.y1 - t.y0;
    return std::min({t.xLeft, t.xRight, t.xLeft + n * t.dxLeft, t.xRight + n * t.dxRight}) < 0;
  }

  // One random primitive around the page with the pixels it paints.
  Drawn randomPrimitive() {
    PM_PageManager* pm = pm_;
    PrimitivePainter p = painter();
    const int left = -20, top = -20, right = width() + 20, bottom = height() + 20;
    for (;;) {
      int y0 = uniform(top, bottom), y1 = y0 + uniform(0, 60);
      double xa = eighths(left, right), xb = xa + eighths(0, 90);
      switch (uniform(0, 9)) {
        case 0: {
          PM_Rectangle r = {y0, y1, xa, xb};
          return {"rectangle floor", [pm, r] { return PM_PageManager_DrawRectangleFloor(pm, &r); },
                  p.RectangleFloor(r)};
        }
        case 1:
        case 2: {
          PM_Rectangle r = {y0, y1, xa, xb};
          return {"rectangle", [pm, r] { return PM_PageManager_DrawRectangle(pm, &r); },
                  p.Rectangle(r)};
        }
        case 3: {
          PM_Span s = {y0, xa, xb};
          return {"span floor", [pm, s] { return PM_PageManager_DrawSpanFloor(pm, &s); },
                  p.SpanFloor(s)};
        }
        case 4: {
          PM_Span s = {y0, xa, xb};
          return {"span", [pm, s] { return PM_PageManager_DrawSpan(pm, &s); }, p.Span(s)};
        }
        case 5: {
          double c0 = eighths(top, bottom);
          PM_Column c = {static_cast<int32_t>(std::floor(xa)), c0, c0 + eighths(0, 50)};
          if (chance(50)) {
            return {"column floor", [pm, c] { return PM_PageManager_DrawColumnFloor(pm, &c); },
                    p.ColumnFloor(c)};
          }
          return {"column", [pm, c] { return PM_PageManager_DrawColumn(pm, &c); }, p.Column(c)};
        }
        case 6:
        case 7: {
          int n = y1 - y0;
          double l2 = eighths(left, right), r2 = l2 + eighths(0, 70);
          PM_Trapezoid t = {y0, y1, xa, xb, slopeTo(xa, l2, n), slopeTo(xb, r2, n)};
          // The painter follows the display list, whose edges have no pixels
          // left of 0: the edges stay right of it.
          if (leftOfPage(t)) continue;
          return {"trapezoid", [pm, t] { return PM_PageManager_DrawTrapezoid(pm, &t); },
                  p.Trapezoid(t)};
        }
        case 8: {
          // Floor trapezoids whose edges lean apart (never widened as thin).
          int n = y1 - y0;
          PM_Trapezoid t = {y0,
                            y1,
                            xa,
                            xb,
                            -slopeTo(0, eighths(0, 30), std::max(n, 1)),
                            slopeTo(0, eighths(0, 30), std::max(n, 1))};
          if (leftOfPage(t)) continue;
          return {"trapezoid floor", [pm, t] { return PM_PageManager_DrawTrapezoidFloor(pm, &t); },
                  p.TrapezoidFloor(t)};
        }
        default: {
          int w = uniform(1, 60), h = uniform(1, 30);
          auto bits = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>((w + 7) / 8) * h);
          for (uint8_t& v : *bits) v = static_cast<uint8_t>(uniform(0, 255));
          PM_Mask m = {
              uniform(left, right), uniform(top, bottom), h, w, static_cast<uint8_t>(uniform(0, 1)),
              bits->data()};
          return {"mask", [pm, m, bits] { return PM_PageManager_DrawMask(pm, &m); }, p.Mask(m)};
        }
      }
    }
  }

  // A build of the combine type with random primitives; the model follows.
  void randomBuild(int32_t type, Bits* model, std::string* context) {
    ASSERT_EQ(PM_PageManager_StartClip(pm_, type), 0) << *context;
    Bits painted(model->size(), 0);
    // Builds of rectangles alone, which may stay rectangles, and of anything.
    const bool rectangles = chance(30);
    int count = rectangles ? uniform(1, 2) : uniform(0, 6);
    for (int i = 0; i < count; ++i) {
      Drawn d = randomPrimitive();
      if (rectangles && d.name.rfind("rectangle", 0) != 0) {
        --i;
        continue;
      }
      *context += " " + d.name;
      ASSERT_EQ(d.draw(), 0) << *context;
      Bits c = covered(d.coverage);
      for (size_t k = 0; k < painted.size(); ++k) painted[k] |= c[k];
    }
    ASSERT_EQ(PM_PageManager_EndClip(pm_), 0) << *context;
    *model = combine(*model, painted, type);
  }
};

// ---------------------------------------------------------------------------
// The clip algebra against the model

TEST_F(ClipBuildingTest, RandomSequencesMatchABitsetModel) {
  const int32_t TYPES[] = {0, 1, 2, 3, 4, 5, 9, -1};
  std::map<int32_t, int> kinds;
  int saves = 0, restores = 0;
  std::vector<Bits> stack;  // the models of the saved clips
  for (int sequence = 0; sequence < 40; ++sequence) {
    randomForm();
    Bits model = clipBits();
    for (int step = 0; step < 12; ++step) {
      std::string context =
          "sequence " + std::to_string(sequence) + " step " + std::to_string(step);
      int op = uniform(0, 99);
      if (op < 60) {
        int32_t type = TYPES[uniform(0, 7)];
        context += " type " + std::to_string(type);
        randomBuild(type, &model, &context);
        if (HasFatalFailure()) return;
        expectWellFormed(true, context);
        kinds[cm_->currentKind]++;
      } else if (op < 72) {
        bool room = stack.size() < 33;
        ASSERT_EQ(PM_PageManager_SaveClip(pm_), room ? 0 : 1) << context;
        if (room) stack.push_back(model);
        saves += room;
      } else if (op < 84) {
        bool any = !stack.empty();
        ASSERT_EQ(PM_PageManager_RestoreClip(pm_), any ? 0 : 1) << context;
        if (any) {
          model = stack.back();
          stack.pop_back();
        }
        restores += any;
      } else if (op < 94) {
        int dx = uniform(-60, 60), dy = uniform(-60, 60);
        context += " offset " + std::to_string(dx) + "," + std::to_string(dy);
        ASSERT_EQ(PM_PageManager_OffsetClip(pm_, dx, dy), 0);
        model = offset(model, dx, dy);
      } else if (op < 97) {
        ASSERT_EQ(PM_PageManager_InitClip(pm_), 0);
        model.assign(model.size(), 1);
      } else {
        randomForm();
        model = clipBits();
      }
      ASSERT_EQ(firstDifference(model), "") << context;
      expectWellFormed(false, context);
      expectNoBuild(context);
      ASSERT_EQ(cm_->saveLevel, static_cast<int32_t>(stack.size())) << context;
    }
  }
  // Every form came out of the builds, and the stack was used.
  EXPECT_GT(kinds[PM_CLIP_EMPTY], 0);
  EXPECT_GT(kinds[PM_CLIP_RECTANGLE], 0);
  EXPECT_GT(kinds[PM_CLIP_FREE], 0);
  EXPECT_GT(saves, 10);
  EXPECT_GT(restores, 10);
}

// ---------------------------------------------------------------------------
// Forms kept by the builds

TEST_F(ClipBuildingTest, OneRectangleStaysARectangle) {
  startPage(300, 300);
  // Replacement by one round-half rectangle: lines 20..220, x 10..109.
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 1), 0);
  PM_Rectangle r = {20, 220, 10.0, 110.0};
  ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &r), 0);
  EXPECT_EQ(cm_->buildingKind, PM_CLIP_RECTANGLE);
  // A second rectangle inside it changes nothing and takes no node.
  PM_Rectangle inside = {30, 40, 20.0, 30.0};
  ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &inside), 0);
  EXPECT_EQ(PM_NodePool_Count(cm_->buildingPool), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  ASSERT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  const PM_ClipRect& c = cm_->currentRect;
  EXPECT_EQ((std::vector<int>{c.x0, c.y0, c.x1, c.y1}), (std::vector<int>{10, 20, 109, 220}));
  expectNoBuild("rectangle");

  // One partly outside turns the build into the spans of the union.
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 1), 0);
  ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &r), 0);
  PM_Rectangle across = {200, 250, 100.0, 150.0};
  ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &across), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  ASSERT_EQ(cm_->currentKind, PM_CLIP_FREE);
  std::vector<ClipLine> lines = freeClipLines();
  EXPECT_EQ(lines[19], ClipLine{});
  EXPECT_EQ(lines[20], (ClipLine{{10, 109}}));
  EXPECT_EQ(lines[210], (ClipLine{{10, 149}}));
  EXPECT_EQ(lines[230], (ClipLine{{100, 149}}));
  EXPECT_EQ(lines[251], ClipLine{});

  // A rectangle partly off the page is cut to it.
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 1), 0);
  PM_Rectangle off = {-40, 400, -50.0, 20.0};
  ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &off), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  ASSERT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  EXPECT_EQ((std::vector<int>{c.x0, c.y0, c.x1, c.y1}), (std::vector<int>{0, 0, 19, 299}));
}

TEST_F(ClipBuildingTest, DifferenceWithAnEnclosingOrEqualRectangle) {
  setRectangleClip(10, 20, 50, 60);
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 3), 0);
  PM_Rectangle enclosing = {19, 61, 9.0, 51.0};
  ASSERT_EQ(PM_PageManager_DrawRectangleFloor(pm_, &enclosing), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);

  setRectangleClip(10, 20, 50, 60);
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 3), 0);
  PM_Rectangle same = {20, 60, 10.0, 50.0};
  ASSERT_EQ(PM_PageManager_DrawRectangleFloor(pm_, &same), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_FREE);
  EXPECT_EQ(freeClipLines(), std::vector<ClipLine>(PAGE_HEIGHT));
  // Nothing is drawn through it.
  PM_Rectangle all = {0, PAGE_HEIGHT - 1, 0.0, PAGE_WIDTH - 1.0};
  ReadPage page = drawn([&] { return PM_PageManager_DrawRectangleFloor(pm_, &all); });
  EXPECT_EQ(page.objects, 0);
}

TEST_F(ClipBuildingTest, IntersectionWithACircleAndWithNothing) {
  // A circle as spans intersected with the page gives the circle's spans.
  std::vector<ClipLine> circle(PAGE_HEIGHT);
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 0), 0);
  for (int y = 40; y <= 100; ++y) {
    double half = std::sqrt(900.0 - (y - 70) * (y - 70));
    PM_Span s = {y, 100 - half, 100 + half};
    ASSERT_EQ(PM_PageManager_DrawSpan(pm_, &s), 0);
    int x0 = static_cast<int>(std::floor(static_cast<float>(100 - half) + 0.5));
    int x1 = static_cast<int>(std::floor(static_cast<float>(100 + half) + 0.5)) - 1;
    if (x0 <= x1) circle[y] = {{x0, x1}};
  }
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_FREE);
  EXPECT_EQ(freeClipLines(), circle);

  setEmptyClip();
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 0), 0);
  PM_Rectangle r = {0, 99, 0.0, 99.0};
  ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &r), 0);
  PM_Span s = {5, 1.0, 50.0};
  ASSERT_EQ(PM_PageManager_DrawSpan(pm_, &s), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
}

// Intersection builds from each form of the current clip (a rectangle, a
// free figure of two spans per line with a gap between, empty) with single
// primitives against its edges: inside, across each edge, touching it from
// outside, enclosing it and away from it; the clip after the build shows
// exactly the pixels both show.
TEST_F(ClipBuildingTest, IntersectionAtEveryEdgeOfEachForm) {
  std::vector<ClipLine> twoSpans(PAGE_HEIGHT);
  for (int y = 40; y <= 109; ++y) twoSpans[y] = {{50, 89}, {110, 149}};
  struct Form {
    const char* name;
    std::function<void()> set;
  };
  const Form forms[] = {
      {"rectangle", [&] { setRectangleClip(50, 40, 149, 109); }},
      {"two spans a line", [&] { setFreeClip(0, twoSpans); }},
      {"empty", [&] { setEmptyClip(); }},
  };
  PM_PageManager* pm = pm_;
  const PrimitivePainter p = painter();
  const auto rectangle = [&](const char* name, int32_t y0, int32_t y1, double x0, double x1) {
    const PM_Rectangle r = {y0, y1, x0, x1};
    return Drawn{name, [pm, r] { return PM_PageManager_DrawRectangle(pm, &r); }, p.Rectangle(r)};
  };
  const auto span = [&](const char* name, int32_t y, double x0, double x1) {
    const PM_Span s = {y, x0, x1};
    return Drawn{name, [pm, s] { return PM_PageManager_DrawSpan(pm, &s); }, p.Span(s)};
  };
  // Round-half ends: x0..x1 paints floor(x0 + 0.5) to floor(x1 + 0.5) − 1.
  const Drawn primitives[] = {
      rectangle("rectangle inside", 60, 90, 70, 120),
      rectangle("rectangle across the left edge", 60, 90, 20, 80),
      rectangle("rectangle across the right edge", 60, 90, 120, 180),
      rectangle("rectangle across the top", 20, 60, 70, 120),
      rectangle("rectangle across the bottom", 90, 130, 70, 120),
      rectangle("rectangle across a corner", 100, 140, 140, 190),
      rectangle("rectangle touching the left edge", 60, 90, 20, 50),
      rectangle("rectangle on the left column", 60, 90, 50, 51),
      rectangle("rectangle on the last line", 109, 109, 70, 120),
      rectangle("rectangle enclosing", 20, 130, 20, 180),
      rectangle("rectangle away", 0, 10, 0, 30),
      span("span across the left edge", 60, 30, 70),
      span("span across the right edge", 60, 130, 180),
      span("span across the gap", 60, 80, 120),
      span("span on the first line", 40, 10, 190),
      span("span above the first line", 39, 10, 190),
      span("span on the last line", 109, 60, 100),
      span("span touching the right edge", 80, 150, 170),
      span("span from the right edge", 80, 149, 170),
      span("span from the end of the first span", 80, 89, 100),
      span("span in the gap", 80, 95, 105),
  };
  for (const Form& form : forms)
    for (const Drawn& d : primitives) {
      const std::string context = std::string(form.name) + ", " + d.name;
      form.set();
      const Bits current = clipBits();
      ASSERT_EQ(PM_PageManager_StartClip(pm_, 0), 0) << context;
      ASSERT_EQ(d.draw(), 0) << context;
      ASSERT_EQ(PM_PageManager_EndClip(pm_), 0) << context;
      EXPECT_EQ(firstDifference(combine(current, covered(d.coverage), 0)), "") << context;
      expectWellFormed(true, context);
    }
}

TEST_F(ClipBuildingTest, ExclusiveOrPunchesAHoleAndUnionMergesTouchingSpans) {
  PM_PageManager_InitClip(pm_);
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 4), 0);
  PM_Rectangle hole = {30, 39, 50.0, 70.0};
  ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &hole), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  ASSERT_EQ(cm_->currentKind, PM_CLIP_FREE);
  std::vector<ClipLine> lines = freeClipLines();
  for (int y = 0; y < PAGE_HEIGHT; ++y) {
    ClipLine want = y >= 30 && y <= 39 ? ClipLine{{0, 49}, {70, PAGE_WIDTH - 1}}
                                       : ClipLine{{0, PAGE_WIDTH - 1}};
    ASSERT_EQ(lines[y], want) << y;
  }

  setEmptyClip();
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 2), 0);
  PM_Span a = {7, 0.0, 9.0}, b = {7, 10.0, 19.0};
  ASSERT_EQ(PM_PageManager_DrawSpanFloor(pm_, &b), 0);
  ASSERT_EQ(PM_PageManager_DrawSpanFloor(pm_, &a), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  EXPECT_EQ(freeClipLines()[7], (ClipLine{{0, 19}}));
}

// The toggle keeps each line sorted whatever it meets: spans inside, across
// either end, equal to the range, and gaps of every size.
TEST_F(ClipBuildingTest, ToggleAgainstALineModel) {
  for (int round = 0; round < 300; ++round) {
    setFreeClip(0, {});
    ASSERT_EQ(PM_PageManager_StartClip(pm_, 4), 0);
    std::vector<uint8_t> line(PAGE_WIDTH, 0);
    for (int k = 0; k < 8; ++k) {
      int x0 = uniform(-5, PAGE_WIDTH + 2), x1 = x0 + uniform(-1, 40);
      ASSERT_EQ(PM_ClipManager_ToggleSpan(cm_, 3, x0, x1), 0);
      for (int x = std::max(x0, 0); x <= std::min(x1, PAGE_WIDTH - 1); ++x) line[x] ^= 1;
      int previous = -1;
      for (const PM_Node* n = cm_->buildingLines[3]; n != nullptr; n = n->next) {
        ASSERT_TRUE(n->x0 > previous && n->x0 <= n->x1) << round;
        for (int x = previous + 1; x < n->x0; ++x) ASSERT_EQ(line[x], 0) << round << " x " << x;
        for (int x = n->x0; x <= n->x1; ++x) ASSERT_EQ(line[x], 1) << round << " x " << x;
        previous = n->x1;
      }
      for (int x = previous + 1; x < PAGE_WIDTH; ++x) ASSERT_EQ(line[x], 0) << round;
    }
    cm_->mode = 0;
    PM_ClipManager_ClearBuilding(cm_);
  }
}

// ---------------------------------------------------------------------------
// Start, end and failed builds

TEST_F(ClipBuildingTest, StartAndEndOutsideTheirOrder) {
  // EndClip without a build only sets mode 0.
  EXPECT_EQ(PM_PageManager_EndClip(pm_), 0);
  EXPECT_EQ(cm_->mode, 0);
  // The page manager's types map to the modes; unknown types intersect.
  const std::pair<int32_t, int32_t> MODES[] = {{0, 1}, {1, 2}, {2, 3},  {3, 4},
                                               {4, 5}, {5, 1}, {-3, 1}, {1000, 1}};
  for (const auto& [type, mode] : MODES) {
    ASSERT_EQ(PM_PageManager_StartClip(pm_, type), 0);
    EXPECT_EQ(cm_->mode, mode) << type;
    // A second start is refused and changes nothing.
    messages_.clear();
    EXPECT_EQ(PM_PageManager_StartClip(pm_, type == 1 ? 2 : 1), 1);
    EXPECT_EQ(cm_->mode, mode);
    EXPECT_EQ(errCount(), 1);
    ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  }
}

TEST_F(ClipBuildingTest, ABuildOutOfNodesFailsAtItsEnd) {
  for (int32_t type : {0, 1, 2, 3, 4}) {
    setRectangleClip(10, 10, 150, 120);
    ASSERT_EQ(PM_PageManager_StartClip(pm_, type), 0);
    // Room for five more nodes.
    const int64_t limit = cm_->buildingPool->limit;
    cm_->buildingPool->limit = PM_NodePool_Count(cm_->buildingPool) + 5;
    PM_Trapezoid t = {0, 100, 5.0, 180.0, 0.25, -0.25};
    messages_.clear();
    EXPECT_EQ(PM_PageManager_DrawTrapezoid(pm_, &t), 1) << type;
    EXPECT_GT(errCount(), 0);
    // The failure stands: the build takes nothing more and cannot be restarted.
    PM_Rectangle r = {5, 6, 5.0, 6.0};
    EXPECT_EQ(PM_PageManager_DrawRectangle(pm_, &r), 1);
    EXPECT_EQ(PM_PageManager_StartClip(pm_, type), 1);
    EXPECT_EQ(PM_PageManager_SaveClip(pm_), 1);
    cm_->buildingPool->limit = limit;
    // Its end reports the failure and leaves nothing visible, ready for the next build.
    messages_.clear();
    EXPECT_EQ(PM_PageManager_EndClip(pm_), 1);
    EXPECT_EQ(errCount(), 1);
    EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
    expectNoBuild("after a failed build");
    EXPECT_EQ(PM_NodePool_Count(cm_->currentPool), 0);
    PM_Rectangle all = {0, 99, 0.0, 99.0};
    ReadPage page = drawn([&] { return PM_PageManager_DrawRectangle(pm_, &all); });
    EXPECT_EQ(page.objects, 0);
    ASSERT_EQ(PM_PageManager_StartClip(pm_, 1), 0);
    ASSERT_EQ(PM_PageManager_DrawRectangle(pm_, &all), 0);
    ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
    EXPECT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  }
}

TEST_F(ClipBuildingTest, ExclusiveOrOutOfNodesAtItsEndFails) {
  std::vector<ClipLine> lines(PAGE_HEIGHT, ClipLine{{0, 3}, {10, 20}, {40, 41}});
  setFreeClip(0, lines);
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 4), 0);
  PM_Rectangle r = {0, PAGE_HEIGHT - 1, 2.0, 30.0};
  ASSERT_EQ(PM_PageManager_DrawRectangleFloor(pm_, &r), 0);
  cm_->buildingPool->limit = PM_NodePool_Count(cm_->buildingPool) + 10;
  EXPECT_EQ(PM_PageManager_EndClip(pm_), 1);
  cm_->buildingPool->limit = cm_->currentPool->limit;
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
  expectNoBuild("exclusive-or");
}

// A build whose node blocks cannot be had from the services fails cleanly and
// gives back every block it took.
TEST_F(ClipBuildingTest, ABuildWithoutMemoryGivesBackWhatItTook) {
  startPage(400, 300);
  const int64_t before = services_.lowInUse();
  // Fill the low end of the pool.
  std::vector<void*> filler;
  for (size_t size = 1 << 20; size >= 64; size /= 2) {
    while (void* p = HB_Services_Alloc(services_.get(), size)) filler.push_back(p);
  }
  // Stripes of one pixel on every line: 150 spans a line, more than the first block's nodes.
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 1), 0);
  std::vector<uint8_t> bits(50 * 300, 0xAA);
  PM_Mask mask = {0, 0, 300, 400, 1, bits.data()};
  EXPECT_EQ(PM_PageManager_DrawMask(pm_, &mask), 1);
  EXPECT_EQ(PM_PageManager_EndClip(pm_), 1);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
  for (void* p : filler) HB_Services_Free(services_.get(), p);
  EXPECT_EQ(services_.lowInUse(), before);
  // With memory back the same build succeeds.
  ASSERT_EQ(PM_PageManager_StartClip(pm_, 1), 0);
  ASSERT_EQ(PM_PageManager_DrawMask(pm_, &mask), 0);
  ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  EXPECT_EQ(freeClipLines()[299].size(), 200u);
  PM_PageManager_InitClip(pm_);
  EXPECT_EQ(services_.lowInUse(), before);
}

}  // namespace
