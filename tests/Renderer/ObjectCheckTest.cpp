/*
 * Exercises the display-list object check on test pages and compares its four bound tables with
 * expected values. The tables hold, per entry, the least x, first line, greatest x and last line.
 * The fixture creates the check over the harness's imaging areas in SetUp, and TearDown expects
 * Destroy to return 0. `run` hands one `Bounds` to the check and returns its result. The tests
 * cover a call that only records the page size, the mode and flag combinations that fill
 * whole-page bounds or log an error, per-class extents worked out independently from random
 * objects, and an unknown object kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "MessageLog.h"
#include "RenderHarness.h"
#include "Renderer/src/RND_DLObjectCheck.h"

namespace {

using Table = std::array<int32_t, RND_BOUND_ENTRIES>;
using Errors = std::vector<int>;

// Every table starts at 7, a value the check is never expected to leave. Any entry the check fails
// to write then shows up as a mismatch against the expected -1, 0 or page edge.
struct Bounds {
  Table least, first, greatest, last;
  Bounds() {
    least.fill(7);
    first.fill(7);
    greatest.fill(7);
    last.fill(7);
  }
};

class ObjectCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    check_ = RND_DLObjectCheck_Create(areas_.services());
    ASSERT_NE(check_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(RND_DLObjectCheck_Destroy(check_), 0); }
  int32_t run(const PM_PageDescriptor* page, int32_t mode, int32_t bounds, Bounds* b) {
    return RND_DLObjectCheck_Check(check_, page, mode, bounds, b->least.data(), b->first.data(),
                                   b->greatest.data(), b->last.data());
  }
  ImagingAreas areas_{1 << 20, 1 << 20};
  RND_DLObjectCheck* check_ = nullptr;
};

// count leading entries of wholeValue, the rest -1.
Table filled(int32_t count, int32_t wholeValue) {
  Table t;
  t.fill(-1);
  std::fill(t.begin(), t.begin() + count, wholeValue);
  return t;
}

// Mode 2 with bounds 0 returns 0 and stores the page width and height. It still writes every entry
// of all four tables, to -1, because `filled(0, 0)` is all -1.
TEST_F(ObjectCheck, RenderPassCallOnlyRecordsThePageSize) {
  std::mt19937 random(3);
  TestPage page(50, 40, 0);
  page.AddRandom(random, 30, false);
  Bounds b;
  EXPECT_EQ(run(page.Build(), 2, 0, &b), 0);
  EXPECT_EQ(check_->pageWidth, 50);
  EXPECT_EQ(check_->pageHeight, 40);
  for (const Table* t : {&b.least, &b.first, &b.greatest, &b.last}) EXPECT_EQ(*t, filled(0, 0));
}

TEST_F(ObjectCheck, ModesAndWholePageBounds) {
  struct Case {
    int32_t mode, bounds, rop, ropBefore, fallback;
    int32_t result;
    int error;
    int32_t wholeEntries;  // entries that get the whole page
  } cases[] = {
      {4, 0, 1, 0, 0, 0, 0, 0},   {4, 0, 0, 0, 0, 0, 0, 0},  {3, 0, 0, 0, 0, 1, 67, 0},
      {2, 1, 0, 0, 1, 0, 0, 4},   {2, 1, 1, 0, 0, 0, 0, 4},  {2, 1, 0, 1, 0, 0, 0, 4},
      {4, 1, 1, 0, 0, 0, 0, 16},  {4, 1, 0, 1, 1, 0, 0, 16}, {4, 1, 0, 0, 1, 0, 0, 16},
      {5, 1, 0, 0, 0, 1, 110, 0}, {2, 1, 2, 0, 0, 0, 0, -1}, {4, 1, 0, 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " bounds " << c.bounds << " rop "
                                    << c.rop << "/" << c.ropBefore << " fallback " << c.fallback);
    MessageLog log;
    TestPage page(30, 20, 0);  // no objects: extents leave every class at -1
    PM_PageDescriptor* d = page.Build();
    d->ropFlag = c.rop;
    d->ropFlagBeforeFallback = c.ropBefore;
    d->fallbackFlag = c.fallback;
    Bounds b;
    // Traced through the table: mode 2 with bounds 1 fills 4 entries, and mode 4 with bounds 1
    // fills 16, when a raster-operation or fallback flag is 1. Both fill nothing with no flags or
    // with rop 2. Mode 3 returns 1 and logs 67, and mode 5 returns 1 and logs 110.
    EXPECT_EQ(run(d, c.mode, c.bounds, &b), c.result);
    EXPECT_EQ(log.errors(kObjectCheckSource), c.error ? Errors{c.error} : Errors{});
    int32_t n = c.wholeEntries < 0 ? 0 : c.wholeEntries;
    EXPECT_EQ(b.least, filled(n, 0));
    EXPECT_EQ(b.first, filled(n, 0));
    // A whole-page entry spans 0 to width-1 and 0 to height-1; for this 30 by 20 page that is 29
    // and 19.
    EXPECT_EQ(b.greatest, filled(n, 29));
    EXPECT_EQ(b.last, filled(n, 19));
  }
}

// Extents of random pages against the objects' descriptions.
TEST_F(ObjectCheck, PageExtentsByClass) {
  std::mt19937 random(8);
  // Takes the integer part of a 16.16 value by shifting. With an arithmetic shift this floors, so
  // -0x8000 (-0.5) gives -1.
  auto floorOf = [](int64_t v) { return static_cast<int32_t>(static_cast<int32_t>(v) >> 16); };
  // Rounds a 16.16 value half up through float precision, then truncates toward zero. 0x18000
  // (1.5) gives 2, -0x8000 (-0.5) gives 0, and -0x18000 (-1.5) gives -1.
  auto roundHalf = [](int64_t v) {
    return static_cast<int32_t>(std::trunc(
        static_cast<double>(static_cast<float>(static_cast<int32_t>(v) / 65536.0)) + 0.5));
  };
  for (int round = 0; round < 30; ++round) {
    TestPage page(80, 60, 0);
    page.AddRandom(random, static_cast<int>(random() % 12), false);
    int32_t least[4], first[4], greatest[4], last[4];
    for (int c = 0; c < 4; ++c) {
      least[c] = first[c] = INT32_MAX;
      greatest[c] = last[c] = INT32_MIN;
    }
    for (const TestObject& o : page.objects) {
      int c = static_cast<int>(page.attributes[static_cast<size_t>(o.attribute)].cls);
      int32_t lo = 0, hi = 0, lines = o.lineCount;
      int64_t n = o.lineCount;
      switch (o.kind) {
        case PM_DLOBJ_RUN:
          lo = o.x0;
          hi = o.x1;
          break;
        case PM_DLOBJ_EDGE:
          // An edge starts at x and moves dx per line. Its extent runs between the start and the
          // value after lineCount steps, in whichever order they fall.
          lo = std::min(floorOf(o.x), floorOf(o.x + n * o.dx));
          hi = std::max(floorOf(o.x), floorOf(o.x + n * o.dx));
          break;
        case PM_DLOBJ_TRAPEZOID_FLOOR:
          lo = std::min(floorOf(o.l), floorOf(o.l + n * o.dl));
          hi = std::max(floorOf(o.r), floorOf(o.r + n * o.dr));
          break;
        case PM_DLOBJ_TRAPEZOID:
          lo = std::min(roundHalf(o.l), roundHalf(o.l + n * o.dl));
          // Rounded right edges are exclusive, hence the -1. A right edge of 0x50000 (5.0) makes
          // the last pixel 4.
          hi = std::max(roundHalf(o.r), roundHalf(o.r + n * o.dr)) - 1;
          break;
        case PM_DLOBJ_SPANS:
          lo = INT32_MAX;
          hi = INT32_MIN;
          for (const TestRun& r : o.runs) {
            lo = std::min(lo, r.x0);
            hi = std::max(hi, r.x1);
          }
          // For spans the line count comes from the last run's dy offset plus one, not from
          // `lineCount`.
          lines = o.runs.back().dy + 1;
          break;
      }
      least[c] = std::min(least[c], lo);
      greatest[c] = std::max(greatest[c], hi);
      first[c] = std::min(first[c], o.firstLine);
      last[c] = std::max(last[c], o.firstLine + lines - 1);
    }
    Bounds b;
    // Mode 2 with bounds 1 is the call that fills per-class extents rather than whole-page ones.
    ASSERT_EQ(run(page.Build(), 2, 1, &b), 0);
    for (int c = 0; c < 4; ++c) {
      bool none = least[c] == INT32_MAX;
      EXPECT_EQ(b.least[c], none ? -1 : least[c]) << round << " class " << c;
      EXPECT_EQ(b.first[c], none ? -1 : first[c]) << round << " class " << c;
      EXPECT_EQ(b.greatest[c], none ? -1 : greatest[c]) << round << " class " << c;
      EXPECT_EQ(b.last[c], none ? -1 : last[c]) << round << " class " << c;
    }
    // Only the first four entries are per class; the check must leave every later entry at -1.
    for (int e = 4; e < RND_BOUND_ENTRIES; ++e) EXPECT_EQ(b.least[e], -1);
  }
}

TEST_F(ObjectCheck, UnknownKindIsReported) {
  MessageLog log;
  PM_DLObject object{};
  object.flags = 0x60;
  int32_t lo, hi, lines;
  // With flags 0x60 the extent call returns 1 and logs error 255, and `Destroy` of a null check
  // returns 1.
  EXPECT_EQ(RND_DLObjectCheck_ObjectExtent(check_, &object, &lo, &hi, &lines), 1);
  EXPECT_EQ(log.errors(kObjectCheckSource), Errors{255});
  EXPECT_EQ(RND_DLObjectCheck_Destroy(nullptr), 1);
}

}  // namespace
