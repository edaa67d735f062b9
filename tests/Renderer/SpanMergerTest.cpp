#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "Renderer/src/RND_SpanMerger.h"
#include "RendererAreas.h"

namespace {

using Interval = std::pair<int, int>;

struct Item {
  int x0, x1;
  uint32_t flags;
  uint64_t value;  // colour word, or the record's address for raster runs
  bool operator==(const Item&) const = default;
};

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

  void insert(int x0, int x1, uint32_t word = 7, uint32_t flags = 0) {
    RND_SpanValue v;
    v.word = word;
    ASSERT_EQ(RND_SpanMerger_Insert(merger_, v, flags, x0, x1), 0);
  }
  void insertRaster(int x0, int x1, void* record, uint32_t cls = 2) {
    RND_SpanValue v;
    v.record = record;
    ASSERT_EQ(RND_SpanMerger_Insert(merger_, v, 0x80 | cls, x0, x1), 0);
  }
  std::vector<Interval> covered() const {
    std::vector<Interval> list;
    for (int32_t n = merger_->covered; n != -1; n = merger_->nodes[n].next)
      list.push_back({merger_->nodes[n].x0, merger_->nodes[n].x1});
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
  EXPECT_EQ(emitted(), (std::vector<Interval>{{10, 20}, {21, 30}}));
  EXPECT_EQ(covered(), (std::vector<Interval>{{10, 30}}));
}

TEST_F(Merger, RunOverSeveralIntervalsFillsTheGaps) {
  insert(10, 20);
  insert(30, 40);
  insert(0, 50);
  EXPECT_EQ(emitted(), (std::vector<Interval>{{10, 20}, {30, 40}, {0, 9}, {21, 29}, {41, 50}}));
  EXPECT_EQ(covered(), (std::vector<Interval>{{0, 50}}));
}

TEST_F(Merger, AdjacentRunsJoinTheirIntervals) {
  insert(10, 20);
  insert(5, 9);
  EXPECT_EQ(covered(), (std::vector<Interval>{{5, 20}}));
  insert(21, 25);
  EXPECT_EQ(covered(), (std::vector<Interval>{{5, 25}}));
  insert(30, 31);
  insert(27, 28);
  insert(26, 26);  // closes the gap between two intervals
  insert(29, 29);
  EXPECT_EQ(covered(), (std::vector<Interval>{{5, 31}}));
}

TEST_F(Merger, CoveredRunEmitsNothing) {
  insert(10, 20);
  insert(12, 18);
  insert(10, 20);
  EXPECT_EQ(emitted(), (std::vector<Interval>{{10, 20}}));
}

TEST_F(Merger, RunsAreClippedToThePage) {
  insert(-5, 3);
  insert(60, 1000);
  insert(70, 80);
  insert(-9, -1);
  EXPECT_EQ(emitted(), (std::vector<Interval>{{0, 3}, {60, 63}}));
  RND_SpanMerger_StartPage(merger_, 1000, 100);  // wider than the capacity: held at W
  EXPECT_EQ(merger_->pageWidth, kWidth);
}

TEST_F(Merger, FinishSortsAndJoinsEqualSolidNeighbours) {
  int record = 0;
  insert(20, 29, 5);
  insert(10, 19, 5);     // same colour: joins with [20, 29]
  insert(30, 39, 5, 1);  // other class: stays apart
  insertRaster(40, 44, &record);
  insertRaster(45, 49, &record);  // raster runs never join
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
  insert(0, kWidth - 1, 0xFFFFFF, 3);
  EXPECT_EQ(finish(), (std::vector<Item>{{0, kWidth - 1, 3, 0xFFFFFF}}));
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
      for (int x = std::max(a, 0); x <= std::min(b, kWidth - 1); ++x)
        if (owner[x] == -1) owner[x] = r;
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
    ASSERT_LE(merger_->nodesUsed, kWidth / 2 + 1);
    // Spans.
    std::vector<Item> want;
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

TEST(SpanMergerCreate, RefusesBadWidths) {
  ImagingAreas areas(1 << 20, 1 << 20);
  EXPECT_EQ(RND_SpanMerger_Create(areas.services(), 0, 10), nullptr);
  EXPECT_EQ(RND_SpanMerger_Create(areas.services(), 32768, 10), nullptr);
  EXPECT_EQ(RND_SpanMerger_Create(nullptr, 10, 10), nullptr);
  // Too little memory: nothing is left behind.
  int64_t before = areas.displayListInUse();
  EXPECT_EQ(RND_SpanMerger_Create(areas.services(), 32767, 10), nullptr);
  EXPECT_EQ(areas.displayListInUse(), before);
}

}  // namespace
