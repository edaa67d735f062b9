/*
 * Checks a span merger that takes the runs of one line in the order offered, lets the first run to
 * reach a pixel own it, and finally builds a sorted span array. Calls go Create, StartPage,
 * StartLine with an output buffer, any number of Insert, then Finish. Insert records only the
 * parts of a run not yet covered as items in emission order and keeps the covered pixels as
 * intervals: a start bitmap in covered.bottom plus the interval's last pixel in coveredLast. The
 * tests compare this against hand-worked cases, a per-pixel ownership model and a list-walk
 * reference merger.
 */
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "Renderer/src/RND_SpanMerger.h"
#include "RendererAreas.h"
#include "support/ListSpanMerger.h"

namespace {

using Interval = std::pair<int, int>;

// A comparable flattening of an output span; value holds either the colour word or the record
// pointer, chosen by flag bit 0x80.
struct Item {
  int x0, x1;
  uint32_t flags;
  uint64_t value;  // colour word, or the record's address for raster runs
  bool operator==(const Item&) const = default;
};

// Both the merger's capacity and its page are 64 pixels wide, and out_ has one slot per pixel, so
// a line of runs that never merge still fits.
class Merger : public ::testing::Test {
 protected:
  void SetUp() override {
    merger_ = RND_SpanMerger_Create(areas_.services(), kWidth, 100);
    ASSERT_NE(merger_, nullptr);
    RND_SpanMerger_StartPage(merger_, kWidth, 100);
    out_.resize(kWidth);
    RND_SpanMerger_StartLine(merger_, out_.data());
  }
  void TearDown() override { RND_SpanMerger_Destroy(merger_); }

  // A solid run with colour word 7 and class 0 by default; Insert returns 0 on success.
  void insert(int x0, int x1, uint32_t word = 7, uint32_t flags = 0) {
    RND_SpanValue v;
    v.word = word;
    ASSERT_EQ(RND_SpanMerger_Insert(merger_, v, flags, x0, x1), 0);
  }
  // A raster run sets bit 0x80 above its class in the flags and carries a record pointer instead
  // of a colour.
  void insertRaster(int x0, int x1, void* record, uint32_t cls = 2) {
    RND_SpanValue v;
    v.record = record;
    ASSERT_EQ(RND_SpanMerger_Insert(merger_, v, 0x80 | cls, x0, x1), 0);
  }
  // Rebuilds the covered intervals by scanning the start bitmap 64 bits per word and reading each
  // start's last pixel, and also checks that intervalCount matches the number of starts found.
  std::vector<Interval> covered() const {
    std::vector<Interval> list;
    for (int32_t x = 0; x < kWidth; ++x)
      if (merger_->covered.bottom[x >> 6] >> (x & 63) & 1)
        list.push_back({x, merger_->coveredLast[x]});
    EXPECT_EQ(static_cast<size_t>(merger_->intervalCount), list.size());
    return list;
  }
  // The items recorded so far, in the order emitted.
  std::vector<Interval> emitted() const {
    std::vector<Interval> list;
    for (int32_t i = 0; i < merger_->itemCount; ++i)
      list.push_back({merger_->items[i].x0, merger_->items[i].x1});
    return list;
  }
  std::vector<Item> finish() {
    // -1 shows whether Finish wrote a count at all.
    int32_t count = -1;
    EXPECT_EQ(RND_SpanMerger_Finish(merger_, &count), 0);
    std::vector<Item> spans;
    for (int32_t i = 0; i < count; ++i) {
      const ES_Span& s = out_[i];
      uint64_t value =
          (s.flags & 0x80) ? reinterpret_cast<uintptr_t>(s.value.pixels) : s.value.word;
      spans.push_back({s.x0, s.x1, s.flags, value});
    }
    return spans;
  }

  static constexpr int32_t kWidth = 64;
  ImagingAreas areas_{1 << 20, 1 << 20};
  RND_SpanMerger* merger_ = nullptr;
  std::vector<ES_Span> out_;
};

TEST_F(Merger, OverlapEmitsOnlyTheUncoveredPart) {
  insert(10, 20);
  insert(15, 30);
  // Pixels 15 to 20 are already owned, so only 21 to 30 is new.
  EXPECT_EQ(emitted(), (std::vector<Interval>{{10, 20}, {21, 30}}));
  EXPECT_EQ(covered(), (std::vector<Interval>{{10, 30}}));
}

TEST_F(Merger, RunOverSeveralIntervalsFillsTheGaps) {
  insert(10, 20);
  insert(30, 40);
  insert(0, 50);
  // The earlier items stay first, and the gaps of the covering run follow in left-to-right order.
  EXPECT_EQ(emitted(), (std::vector<Interval>{{10, 20}, {30, 40}, {0, 9}, {21, 29}, {41, 50}}));
  EXPECT_EQ(covered(), (std::vector<Interval>{{0, 50}}));
}

TEST_F(Merger, AdjacentRunsJoinTheirIntervals) {
  insert(10, 20);
  // Touching without overlap is enough to join: 9 and 10 are neighbours.
  insert(5, 9);
  EXPECT_EQ(covered(), (std::vector<Interval>{{5, 20}}));
  insert(21, 25);
  EXPECT_EQ(covered(), (std::vector<Interval>{{5, 25}}));
  insert(30, 31);
  insert(27, 28);
  // Pixel 26 joins 5..25 with 27..28, and then pixel 29 joins the result with 30..31.
  insert(26, 26);  // closes the gap between two intervals
  insert(29, 29);
  EXPECT_EQ(covered(), (std::vector<Interval>{{5, 31}}));
}

TEST_F(Merger, CoveredRunEmitsNothing) {
  insert(10, 20);
  insert(12, 18);
  // A run lying wholly inside covered pixels adds no item, even when it repeats the first run
  // exactly.
  insert(10, 20);
  EXPECT_EQ(emitted(), (std::vector<Interval>{{10, 20}}));
}

TEST_F(Merger, RunsAreClippedToThePage) {
  // -5..3 is clipped to 0..3 and 60..1000 to 60..63; 70..80 and -9..-1 lie wholly off the page and
  // yield nothing.
  insert(-5, 3);
  insert(60, 1000);
  insert(70, 80);
  insert(-9, -1);
  EXPECT_EQ(emitted(), (std::vector<Interval>{{0, 3}, {60, 63}}));
  RND_SpanMerger_StartPage(merger_, 1000, 100);  // wider than the capacity: held at W
  EXPECT_EQ(merger_->pageWidth, kWidth);
}

// The 0x82 spans below are the raster flag 0x80 with insertRaster's default class 2.
TEST_F(Merger, FinishSortsAndJoinsEqualSolidNeighbours) {
  int record = 0;
  insert(20, 29, 5);
  insert(10, 19, 5);     // same colour: joins with [20, 29]
  insert(30, 39, 5, 1);  // other class: stays apart
  insertRaster(40, 44, &record);
  insertRaster(45, 49, &record);  // raster runs never join
  // Offered last, the full-line run only fills what is still uncovered: 0 to 9 and 50 to 63.
  insert(0, 63, 9, 3);            // white where nothing else lies
  std::vector<Item> spans = finish();
  uintptr_t r = reinterpret_cast<uintptr_t>(&record);
  EXPECT_EQ(spans, (std::vector<Item>{{0, 9, 3, 9},
                                      {10, 29, 0, 5},
                                      {30, 39, 1, 5},
                                      {40, 44, 0x82, r},
                                      {45, 49, 0x82, r},
                                      {50, 63, 3, 9}}));
}

TEST_F(Merger, EmptyLineGivesOneWhiteSpan) {
  // On an empty line the single full-width run becomes the whole output.
  insert(0, kWidth - 1, 0xFFFFFF, 3);
  EXPECT_EQ(finish(), (std::vector<Item>{{0, kWidth - 1, 3, 0xFFFFFF}}));
}

// On a page narrower than the merger's width, positions past the page count as
// covered: the uncovered stretches end at the page's last pixel, and a range
// starting past it (or covered up to it) has none.
TEST_F(Merger, UncoveredStretchesEndAtTheEdgeOfANarrowerPage) {
  // The merger keeps its 64-pixel capacity while the page shrinks to 40.
  RND_SpanMerger_StartPage(merger_, 40, 100);
  auto stretches = [&](int32_t from, int32_t to) {
    std::vector<Interval> list;
    int32_t end = -1;
    // Uncovered gives the first uncovered pixel at or after from and sets end to the last pixel of
    // that stretch; a result past to ends the loop.
    for (int32_t x = RND_SpanMerger_Uncovered(merger_, from, to, &end); x <= to;
         x = RND_SpanMerger_Uncovered(merger_, end + 1, to, &end))
      list.push_back({x, end});
    return list;
  };
  // -5 is clipped to 0, and 40 to 63 is beyond the page, so the stretch stops at 39.
  EXPECT_EQ(stretches(-5, kWidth - 1), (std::vector<Interval>{{0, 39}}));
  EXPECT_EQ(stretches(40, kWidth - 1), std::vector<Interval>{});
  insert(10, 19);
  // After clipping this covers 30 to 39, which leaves only 0 to 9 and 20 to 29 uncovered on the
  // page.
  insert(30, kWidth - 1);  // clipped to the page
  struct Case {
    int32_t from, to;
    std::vector<Interval> want;
  };
  // For example, 15..22 starts inside the covered 10..19, so its only stretch is 20..22.
  const Case cases[] = {
      {-5, kWidth - 1, {{0, 9}, {20, 29}}},
      {15, 22, {{20, 22}}},
      {25, kWidth - 1, {{25, 29}}},
      {35, kWidth - 1, {}},
      {45, kWidth - 1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(stretches(c.from, c.to), c.want) << c.from << ".." << c.to;
}

// Random runs against a plain per-pixel model: the first run offered at a pixel
// owns it; the output is the owners' runs, solid neighbours of equal flags and
// colour joined; the covered list is the union of every run offered.
TEST_F(Merger, MatchesAPerPixelModel) {
  std::mt19937 random(11);
  int records[4];
  for (int round = 0; round < 400; ++round) {
    RND_SpanMerger_StartLine(merger_, out_.data());
    int runs = 1 + random() % 24;
    std::vector<int> owner(kWidth, -1);
    std::vector<Item> offered;
    for (int r = 0; r < runs; ++r) {
      // Starts range from -4 to 67, and every third round allows runs 39 pixels longer, so runs
      // cross both page edges.
      int a = static_cast<int>(random() % (kWidth + 8)) - 4;
      int b = a + static_cast<int>(random() % (round % 3 == 0 ? 40 : 8));
      bool raster = random() % 5 == 0;
      uint32_t cls = random() % 3;
      Item item{a, b, raster ? 0x80 | cls : cls,
                raster ? reinterpret_cast<uintptr_t>(&records[random() % 4]) : random() % 3};
      offered.push_back(item);
      if (raster) {
        insertRaster(a, b, reinterpret_cast<void*>(item.value), cls);
      } else {
        insert(a, b, static_cast<uint32_t>(item.value), cls);
      }
      // The model applies the same rule: only the first run offered at a pixel owns it, clipped to
      // the page.
      for (int x = std::max(a, 0); x <= std::min(b, kWidth - 1); ++x)
        if (owner[x] == -1) owner[x] = r;
    }
    // The uncovered stretches of a few ranges, some reaching past the page.
    for (int q = 0; q < 6; ++q) {
      int from = static_cast<int>(random() % (kWidth + 8)) - 4;
      int to = from + static_cast<int>(random() % 70);
      std::vector<Interval> stretches, model;
      int32_t end = -1;
      for (int32_t x = RND_SpanMerger_Uncovered(merger_, from, to, &end); x <= to;
           x = RND_SpanMerger_Uncovered(merger_, end + 1, to, &end)) {
        ASSERT_LE(x, end);
        stretches.push_back({x, end});
      }
      // The model clips each query to the page and groups unowned pixels into maximal stretches.
      for (int x = std::max(from, 0); x <= std::min(to, kWidth - 1); ++x) {
        if (owner[x] != -1) continue;
        if (!model.empty() && model.back().second == x - 1) {
          model.back().second = x;
        } else {
          model.push_back({x, x});
        }
      }
      ASSERT_EQ(stretches, model) << round << " " << from << ".." << to;
    }
    // Covered list.
    std::vector<Interval> union_;
    for (int x = 0; x < kWidth; ++x) {
      if (owner[x] == -1) continue;
      if (!union_.empty() && union_.back().second == x - 1) {
        union_.back().second = x;
      } else {
        union_.push_back({x, x});
      }
    }
    ASSERT_EQ(covered(), union_) << round;
    // Spans.
    std::vector<Item> want;
    // Maximal runs of one owner become spans, and a solid span joins the previous one when flags
    // and value match and the two touch, even if they come from different runs.
    for (int x = 0; x < kWidth;) {
      if (owner[x] == -1) {
        ++x;
        continue;
      }
      int o = owner[x];
      int end = x;
      while (end + 1 < kWidth && owner[end + 1] == o) ++end;
      Item item{x, end, offered[o].flags, offered[o].value};
      const Item* last = want.empty() ? nullptr : &want.back();
      if (last && !(item.flags & 0x80) && last->flags == item.flags && last->value == item.value &&
          last->x1 + 1 == x) {
        want.back().x1 = end;
      } else {
        want.push_back(item);
      }
      x = end + 1;
    }
    ASSERT_EQ(finish(), want) << round;
  }
}

// The merger against the plain list-walk merger on random lines of pages of
// several widths: after every run the same items in the same order and the
// same covered intervals; at the end of the line the same span array.
TEST(SpanMergerDifferential, MatchesTheListWalkMerger) {
  // 32767 is the widest capacity Create accepts; 32768 is refused below.
  constexpr int32_t kCapacity = 32767;
  ImagingAreas areas(1 << 20, 4 << 20);
  RND_SpanMerger* merger = RND_SpanMerger_Create(areas.services(), kCapacity, 10);
  ASSERT_NE(merger, nullptr);
  ListSpanMerger reference(kCapacity);
  std::vector<ES_Span> out(kCapacity), want(kCapacity);
  std::mt19937 random(12);
  int records[3];
  enum Shape { RANDOM, TOUCHING, NESTED, COVERING, WHOLE_LINE, SHAPES };
  auto coveredOf = [&](int32_t width) {
    std::vector<std::pair<int32_t, int32_t>> list;
    for (int32_t x = 0; x < width; ++x)
      if (merger->covered.bottom[x >> 6] >> (x & 63) & 1)
        list.push_back({x, merger->coveredLast[x]});
    return list;
  };
  // Widths straddle the 64-pixel bitmap word and the 4096 mark and include the full capacity.
  for (int32_t width : {1, 2, 3, 63, 64, 65, 130, 4095, 4096, 4097, 4960, kCapacity}) {
    RND_SpanMerger_StartPage(merger, width, 10);
    reference.StartPage(width);
    int lines = width < 100 ? 60 : 12;
    for (int line = 0; line < lines; ++line) {
      RND_SpanMerger_StartLine(merger, out.data());
      reference.StartLine(want.data());
      // Every third line may carry up to 600 runs, so most of the line becomes covered.
      int runs = 1 + static_cast<int>(random() % (line % 3 == 0 ? 600 : 40));
      int32_t lastA = 0, lastB = 0;
      for (int r = 0; r < runs; ++r) {
        // Widths from 1 up to a few thousand, reaching past both page ends.
        int32_t maxWidth = line % 2 ? 8 : 3000;
        int32_t w = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(maxWidth));
        int32_t a = static_cast<int32_t>(random() % static_cast<uint32_t>(width + 20)) - 10;
        // The shapes derive a run from the previous one: touching either end of it, nested inside
        // it, covering it with up to 4 extra pixels on each side, or spanning the whole line.
        // Since w is at least 1, lastB is never below lastA, so the moduli stay positive.
        switch (static_cast<Shape>(random() % SHAPES)) {
          case TOUCHING:
            a = random() % 2 ? lastB + 1 : lastA - w;
            break;
          case NESTED:
            a = lastA + static_cast<int32_t>(random() % static_cast<uint32_t>(lastB - lastA + 1));
            w = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(lastB - a + 1));
            break;
          case COVERING:
            a = lastA - static_cast<int32_t>(random() % 5);
            w = lastB - a + 1 + static_cast<int32_t>(random() % 5);
            break;
          case WHOLE_LINE:
            a = 0;
            w = width;
            break;
          default:
            break;
        }
        int32_t b = a + w - 1;
        lastA = a;
        lastB = b;
        RND_SpanValue v;
        uint32_t cls = random() % 4;
        uint32_t flags = cls;
        if (random() % 6 == 0) {
          // ES_SPAN_LITERAL runs carry a record pointer; the comparisons below read the pixels
          // member for both kinds of span.
          flags |= ES_SPAN_LITERAL;
          v.record = &records[random() % 3];
        } else {
          v.word = random() % 3;
        }
        ASSERT_EQ(RND_SpanMerger_Insert(merger, v, flags, a, b), 0);
        ASSERT_EQ(reference.Insert(v, flags, a, b), 0);
        ASSERT_EQ(merger->itemCount, static_cast<int32_t>(reference.Items().size()));
        for (int32_t i = 0; i < merger->itemCount; ++i) {
          const ES_Span& m = merger->items[i];
          const ES_Span& l = reference.Items()[i];
          ASSERT_TRUE(m.x0 == l.x0 && m.x1 == l.x1 && m.flags == l.flags &&
                      m.value.pixels == l.value.pixels)
              << "width " << width << " line " << line << " run " << r << " item " << i;
        }
        // The covered intervals are compared every 16th run and after the last run.
        if (r % 16 == 0 || r + 1 == runs) {
          ASSERT_EQ(coveredOf(width), reference.Covered());
        }
      }
      // Three lines in four end with a full-width white run; the fourth leaves gaps, so Finish
      // also handles partly covered lines.
      if (line % 4 != 3) {
        RND_SpanValue white;
        white.word = 0xFFFFFF;
        ASSERT_EQ(RND_SpanMerger_Insert(merger, white, 3, 0, width - 1), 0);
        ASSERT_EQ(reference.Insert(white, 3, 0, width - 1), 0);
      }
      int32_t count = -1;
      ASSERT_EQ(RND_SpanMerger_Finish(merger, &count), 0);
      ASSERT_EQ(count, reference.Finish());
      for (int32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(out[i].x0 == want[i].x0 && out[i].x1 == want[i].x1 &&
                    out[i].flags == want[i].flags && out[i].value.pixels == want[i].value.pixels)
            << "width " << width << " line " << line << " span " << i;
      }
      // Finish leaves nothing behind for the next line.
      EXPECT_EQ(merger->covered.top, 0u);
      EXPECT_EQ(merger->itemStarts.top, 0u);
    }
  }
  // A line given up half way (no Finish) does not leak into the next one.
  RND_SpanMerger_StartPage(merger, 4960, 10);
  RND_SpanMerger_StartLine(merger, out.data());
  RND_SpanValue v;
  v.word = 1;
  ASSERT_EQ(RND_SpanMerger_Insert(merger, v, 0, 100, 4000), 0);
  RND_SpanMerger_StartLine(merger, out.data());
  ASSERT_EQ(RND_SpanMerger_Insert(merger, v, 0, 200, 300), 0);
  int32_t count = -1;
  RND_SpanMerger_Finish(merger, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0].x0, 200);
  EXPECT_EQ(out[0].x1, 300);
  RND_SpanMerger_Destroy(merger);
}

// Widths of 0 and 32768 and null services are refused.
TEST(SpanMergerCreate, RefusesBadWidths) {
  ImagingAreas areas(1 << 20, 1 << 19);
  EXPECT_EQ(RND_SpanMerger_Create(areas.services(), 0, 10), nullptr);
  EXPECT_EQ(RND_SpanMerger_Create(areas.services(), 32768, 10), nullptr);
  EXPECT_EQ(RND_SpanMerger_Create(nullptr, 10, 10), nullptr);
  // Too little memory: nothing is left behind.
  int64_t before = areas.displayListInUse();
  EXPECT_EQ(RND_SpanMerger_Create(areas.services(), 32767, 10), nullptr);
  EXPECT_EQ(areas.displayListInUse(), before);
}

}  // namespace
