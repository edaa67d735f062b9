// The page recompressor over real plane files: which pair of plane sets holds
// the page after each outcome (under the budget, at it, target met, third
// pass), failures of every open, read and write of every pass, its work block
// and bump allocator, and the pool at its baseline after every case. The
// planes it leaves are checked against the same compressor life run over
// streams in memory, and against the block preprocessor applied to the
// decoded input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/devices/RecompressorRig.h"

namespace {

using comptest::Bytes;
using comptest::Page;
using comptest::Streams;
using namespace rectest;

// Small noise on every byte: stored large, flattened to almost nothing.
Page QuietNoise(int width, int height, uint32_t seed) {
  Page page;
  uint32_t s = seed;
  for (int y = 0; y < height; ++y) {
    Bytes line(4 * static_cast<size_t>(width));
    for (uint8_t& b : line) {
      s = s * 1103515245u + 12345u;
      b = static_cast<uint8_t>(100 + ((s >> 16) & 7));
    }
    page.push_back(line);
  }
  return page;
}

// A made-up page as stored, a budget of its total / den, and the reference.
struct Setting {
  Streams stored;
  int64_t budget;
  Reference ref;
};

Setting OverBudget(int width, int height, uint32_t seed, int64_t den) {
  Setting s;
  s.stored = comptest::store(comptest::make_page(width, height, seed), width);
  s.budget = s.stored.total() / den;
  s.ref = Model(s.stored, width, height, s.budget);
  return s;
}

class Recompressor : public ::testing::Test {
 protected:
  void SetUp() override { start_ = out_.bytesInUse(); }
  void TearDown() override { EXPECT_EQ(out_.bytesInUse(), start_) << "pool bytes leaked"; }

  SinkTestServices out_{size_t{24} << 20};
  int64_t start_ = 0;
};

TEST_F(Recompressor, OutcomesNameThePairHoldingThePage) {
  struct Case {
    const char* what;
    int width, height;
    bool quiet;
    int64_t num, den;  // budget = total x num / den (+ 1 when num is 0)
    int expect;        // result
    bool compressed;
    bool third;
  };
  const Case cases[] = {
      {"under the budget", 31, 20, false, 0, 1, 0, false, false},
      {"exactly at the budget", 31, 20, false, 1, 1, -1, true, false},
      {"target met", 40, 17, true, 1, 1, 1, true, false},
      {"still over: third pass", 64, 30, false, 1, 40, 0, true, true},
      {"third pass, 1 column", 1, 8, false, 1, 10, 0, true, true},
      {"third pass, 3 columns", 3, 7, false, 1, 10, 0, true, true},
      {"third pass at the top level", 31, 20, false, 1, 1000, 0, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Rig rig(out_);
    ASSERT_NE(rig.recompressor, nullptr);
    const int64_t baseline = out_.bytesInUse();
    const Page page = k.quiet ? QuietNoise(k.width, k.height, 5)
                              : comptest::make_page(k.width, k.height, 17);
    const Streams stored = comptest::store(page, k.width);
    rig.store(stored);
    const int64_t budget = k.num == 0 ? stored.total() + 1 : stored.total() * k.num / k.den;
    const Reference ref = Model(stored, k.width, k.height, budget);
    ASSERT_EQ(ref.compressed, k.compressed);
    ASSERT_EQ(ref.third, k.third);
    ASSERT_EQ(ref.adjusted, 0);
    if (k.expect >= 0) {
      ASSERT_EQ(ref.result, k.expect);
    }

    const int32_t result = rig.process(k.width, k.height, budget);
    EXPECT_EQ(out_.bytesInUse(), baseline);
    EXPECT_FALSE(rig.anyOpen());
    EXPECT_EQ(result, ref.result);
    // The compressor takes its memory from the block only, never the 64 KiB
    // beyond its work size; no compressor, nothing taken.
    if (k.compressed) {
      EXPECT_LT(rig.leftAfter, rig.blockBytes);
      EXPECT_GE(rig.leftAfter + 8, SIF_RECOMPRESSOR_SPARE_BYTES);
    } else {
      EXPECT_EQ(rig.leftAfter, rig.blockBytes);
    }
    const Streams a = rig.files(true);
    const Streams b = rig.files(false);
    for (int i = 0; i < kPlanes; ++i) {
      EXPECT_EQ(a.s[i], ref.a.s[i]) << "A" << i;
      if (k.compressed) {
        EXPECT_EQ(b.s[i], ref.b.s[i]) << "B" << i;
      }
    }
    if (!k.compressed) continue;
    // What the planes decode to: the preprocessed input, and for the third
    // pass the forced kernels at the raised level over the second's output.
    const Page input = comptest::decode(stored, k.width, k.height);
    ASSERT_EQ(input, page);
    const Page second = comptest::decode(b, k.width, k.height);
    EXPECT_EQ(second, comptest::preprocess(input, k.width, ref.level, ref.level, false));
    if (k.third) {
      EXPECT_GT(ref.raised, ref.level);
      EXPECT_EQ(comptest::decode(a, k.width, k.height),
                comptest::preprocess(second, k.width, ref.level, ref.raised, true));
    }
    if (result == 1) {
      EXPECT_LT(b.total(), budget);
    }
  }
}

// A failure of any open, read or write, in any pass, leaves a pair holding a
// whole page, and the result names it.
TEST_F(Recompressor, FailuresLeaveAWholePageInTheNamedPair) {
  const int width = 24, height = 14;
  const Setting set = OverBudget(width, height, 23, 40);
  const Streams& stored = set.stored;
  const int64_t budget = set.budget;
  const Reference& ref = set.ref;
  ASSERT_TRUE(ref.third);

  // A clean run: where each pass starts in each group's calls.
  Faults clean;
  {
    Rig rig(out_);
    rig.store(stored);
    ASSERT_EQ(rig.process(width, height, budget), 0);
    clean = rig.faults;
  }
  // Pass p reads group (A, A, B) and writes group (B, B, A) from the p-th
  // plane-0 open of that group.
  struct PassGroups {
    Group read, write;
    int occurrence;
  };
  const PassGroups passes[3] = {{kReadA, kWriteB, 0}, {kReadA, kWriteB, 1}, {kReadB, kWriteA, 0}};
  auto span = [&](Group g, int occurrence, int* first, int* count) {
    const std::vector<int>& starts = clean.passStarts[g];
    ASSERT_GT(static_cast<int>(starts.size()), occurrence);
    *first = starts[static_cast<size_t>(occurrence)];
    const int end = occurrence + 1 < static_cast<int>(starts.size())
                        ? starts[static_cast<size_t>(occurrence) + 1]
                        : clean.transfers[g];
    *count = end - *first;
  };

  struct Outcome {
    std::string what;
    int result;
    bool storedInA;  // 0 with set A as stored, else 0 with A from the third pass
  };
  auto check = [&](Rig& rig, const Outcome& o, int32_t result) {
    SCOPED_TRACE(o.what);
    EXPECT_EQ(result, o.result);
    EXPECT_FALSE(rig.anyOpen());
    const Streams a = rig.files(true);
    const Streams b = rig.files(false);
    for (int i = 0; i < kPlanes; ++i) {
      if (o.result == 1) {
        EXPECT_EQ(b.s[i], ref.b.s[i]) << "B" << i;
      } else if (o.result == 0) {
        EXPECT_EQ(a.s[i], o.storedInA ? stored.s[i] : ref.a.s[i]) << "A" << i;
      }
    }
  };

  for (int p = 0; p < 3; ++p) {
    for (int write = 0; write < 2; ++write) {
      const Group g = write != 0 ? passes[p].write : passes[p].read;
      int first = 0, count = 0;
      span(g, passes[p].occurrence, &first, &count);
      ASSERT_GT(count, 0);
      for (int at : {first, first + count / 2, first + count - 1}) {
        Rig rig(out_);
        rig.store(stored);
        const int64_t baseline = out_.bytesInUse();
        rig.faults.failTransfer[g] = at;
        const int32_t result = rig.process(width, height, budget);
        EXPECT_EQ(out_.bytesInUse(), baseline);
        // Passes 1 and 2 leave A as stored; a failed third pass leaves B whole.
        check(rig,
              {"pass " + std::to_string(p + 1) + (write ? " write " : " read ") +
                   std::to_string(at - first) + " of " + std::to_string(count),
               p < 2 ? 0 : 1, true},
              result);
      }
    }
  }

  // Opens, by group and call (five planes per open of a set).
  struct OpenCase {
    const char* what;
    Group group;
    int call;
    int result;
  };
  const OpenCase opens[] = {
      {"read A before the first pass", kReadA, 2, -1},
      {"write B before the first pass", kWriteB, 0, -1},
      {"read A again for the second pass", kReadA, 5 + 3, 0},
      {"write B again for the second pass", kWriteB, 5 + 1, 0},
      {"read B for the third pass", kReadB, 4, 0},
      {"write A for the third pass", kWriteA, 2, 1},
  };
  for (const OpenCase& k : opens) {
    Rig rig(out_);
    rig.store(stored);
    const int64_t baseline = out_.bytesInUse();
    rig.faults.failOpen[k.group] = k.call;
    const int32_t result = rig.process(width, height, budget);
    EXPECT_EQ(out_.bytesInUse(), baseline);
    check(rig, {k.what, k.result, true}, result);
  }
}

TEST_F(Recompressor, PagesTheCompressorCannotCodeAreSentAsStored) {
  const Page page = comptest::make_page(16, 9, 3);
  const Streams stored = comptest::store(page, 16);
  struct Case {
    const char* what;
    int bits, planes;
    int64_t budget;
  };
  for (const Case& k : {Case{"1-bit components", 1, 5, 1}, Case{"four planes", 8, 4, 1},
                        Case{"one plane", 8, 1, 1}, Case{"no budget", 8, 5, 0},
                        Case{"negative budget", 8, 5, -5}}) {
    SCOPED_TRACE(k.what);
    Rig rig(out_);
    rig.store(stored);
    EXPECT_EQ(rig.process(16, 9, k.budget, k.bits, k.planes), 0);
    for (int g = 0; g < kGroups; ++g) EXPECT_EQ(rig.faults.opens[g], 0);
    EXPECT_EQ(rig.leftAfter, rig.blockBytes);
    EXPECT_EQ(rig.files(true).s[0], stored.s[0]);
  }
  // Five planes announced, fewer stored: kept as stored as well.
  Rig rig(out_);
  rig.store(stored, 4);
  EXPECT_EQ(rig.process(16, 9, 1), 0);
  EXPECT_EQ(rig.leftAfter, rig.blockBytes);
  EXPECT_FALSE(rig.anyOpen());
}

TEST_F(Recompressor, WorkBlockIsTakenAtSetupAndGivenBackOnce) {
  const int64_t empty = out_.bytesInUse();
  Rig rig(out_);
  SIF_ES_Recompressor* r = rig.recompressor;
  ASSERT_NE(r, nullptr);
  const int64_t baseline = out_.bytesInUse();
  int64_t budget = 1000;
  // No block yet: nothing to hand out, nothing to release.
  EXPECT_EQ(SIF_ES_Recompressor_Allocate(8, r), nullptr);
  EXPECT_EQ(r->ops.Release(r), 0);

  ASSERT_EQ(r->ops.Setup(r, 100, 10, 8, 5, &budget), 0);
  const int64_t one = out_.bytesInUse() - baseline;
  const size_t block = Omba_Compressor_GetWorkSize(100, 4, 2) + SIF_RECOMPRESSOR_SPARE_BYTES;
  EXPECT_GE(one, static_cast<int64_t>(block));
  EXPECT_EQ(r->budget, 1000);
  // A page that ended without Release: the next Setup gives its block back.
  for (int page = 0; page < 3; ++page) ASSERT_EQ(r->ops.Setup(r, 100, 10, 8, 5, &budget), 0);
  EXPECT_EQ(out_.bytesInUse() - baseline, one);
  EXPECT_EQ(r->ops.Release(r), 0);
  EXPECT_EQ(out_.bytesInUse(), baseline);
  EXPECT_EQ(r->ops.Release(r), 0);

  // Unusable arguments and a pool without room give -1 and hold nothing.
  EXPECT_EQ(r->ops.Setup(r, 100, 10, 8, 5, nullptr), -1);
  EXPECT_EQ(r->ops.Setup(r, 0, 10, 8, 5, &budget), -1);
  EXPECT_EQ(r->ops.Setup(r, 100, 0, 8, 5, &budget), -1);
  EXPECT_EQ(r->ops.Setup(r, std::numeric_limits<int32_t>::max(), 10, 8, 5, &budget), -1);
  EXPECT_EQ(out_.bytesInUse(), baseline);
  const std::vector<void*> filler = Exhaust(out_.get());
  EXPECT_EQ(r->ops.Setup(r, 100, 10, 8, 5, &budget), -1);
  EXPECT_EQ(r->workBase, nullptr);
  out_.release(filler);
  EXPECT_EQ(out_.bytesInUse(), baseline);

  // Destroy gives back a block still held.
  ASSERT_EQ(r->ops.Setup(r, 100, 10, 8, 5, &budget), 0);
  EXPECT_EQ(r->ops.Destroy(r), 0);
  rig.recompressor = nullptr;
  EXPECT_LT(out_.bytesInUse(), baseline);
  EXPECT_GE(out_.bytesInUse(), empty);
}

TEST_F(Recompressor, BumpAllocatorHandsOutAlignedPiecesWithinTheBlock) {
  Rig rig(out_);
  SIF_ES_Recompressor* r = rig.recompressor;
  int64_t budget = 1;
  ASSERT_EQ(r->ops.Setup(r, 1, 1, 8, 5, &budget), 0);
  const size_t total = r->workLeft;
  ASSERT_EQ(total % 8, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r->workNext) % 8, 0u);
  auto* a = static_cast<uint8_t*>(SIF_ES_Recompressor_Allocate(1, r));
  auto* b = static_cast<uint8_t*>(SIF_ES_Recompressor_Allocate(9, r));
  auto* c = static_cast<uint8_t*>(SIF_ES_Recompressor_Allocate(0, r));
  auto* d = static_cast<uint8_t*>(SIF_ES_Recompressor_Allocate(16, r));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(c, b + 16);
  EXPECT_EQ(d, c);
  EXPECT_EQ(r->workLeft, total - 40);
  SIF_ES_Recompressor_Free(a, r);  // frees nothing
  EXPECT_EQ(r->workLeft, total - 40);
  // More than is left: nothing taken; then exactly what is left.
  EXPECT_EQ(SIF_ES_Recompressor_Allocate(total - 39, r), nullptr);
  EXPECT_EQ(SIF_ES_Recompressor_Allocate(std::numeric_limits<size_t>::max(), r), nullptr);
  EXPECT_EQ(SIF_ES_Recompressor_Allocate(std::numeric_limits<size_t>::max() - 3, r), nullptr);
  EXPECT_EQ(r->workLeft, total - 40);
  auto* last = static_cast<uint8_t*>(SIF_ES_Recompressor_Allocate(total - 41, r));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last, d + 16);
  std::memset(last, 0xAB, total - 41);  // the whole piece is ours (sanitizer build)
  EXPECT_EQ(r->workLeft, 0u);
  EXPECT_EQ(SIF_ES_Recompressor_Allocate(1, r), nullptr);
  EXPECT_EQ(SIF_ES_Recompressor_Allocate(8, nullptr), nullptr);
  EXPECT_EQ(r->ops.Release(r), 0);
}

TEST_F(Recompressor, CreationNeedsFourSetsAndRoom) {
  Rig rig(out_);
  ES_PlaneSet* wa = rig.set(kWriteA);
  ES_PlaneSet* ra = rig.set(kReadA);
  ES_PlaneSet* wb = rig.set(kWriteB);
  ES_PlaneSet* rb = rig.set(kReadB);
  EXPECT_EQ(SIF_ES_Recompressor_Create(nullptr, wa, ra, wb, rb), nullptr);
  EXPECT_EQ(SIF_ES_Recompressor_Create(out_.get(), nullptr, ra, wb, rb), nullptr);
  EXPECT_EQ(SIF_ES_Recompressor_Create(out_.get(), wa, ra, wb, nullptr), nullptr);
  const int64_t baseline = out_.bytesInUse();
  const std::vector<void*> filler = Exhaust(out_.get());
  EXPECT_EQ(SIF_ES_Recompressor_Create(out_.get(), wa, ra, wb, rb), nullptr);
  out_.release(filler);
  EXPECT_EQ(out_.bytesInUse(), baseline);
  // The handle tables: plane numbers, one read row, four identical write rows.
  SIF_ES_Recompressor* r = rig.recompressor;
  for (int i = 0; i < kPlanes; ++i) {
    EXPECT_EQ(r->readHandles[i].plane, i);
    EXPECT_EQ(r->writeHandles[i].plane, i);
    EXPECT_EQ(r->readTable[i], &r->readHandles[i]);
    for (int c = 0; c < SIF_RECOMPRESSOR_CANDIDATES; ++c)
      EXPECT_EQ(r->writeTable[c * kPlanes + i], &r->writeHandles[i]);
  }
  EXPECT_EQ(r->ops.Destroy(nullptr), 0);
}

// Creation and three passes inside the block for a wide page.
TEST_F(Recompressor, WidePageFitsTheBlock) {
  const int width = 4961, height = 4;
  const Setting set = OverBudget(width, height, 41, 30);
  ASSERT_TRUE(set.ref.third);
  Rig rig(out_);
  rig.store(set.stored);
  EXPECT_EQ(rig.process(width, height, set.budget), 0);
  EXPECT_GE(rig.leftAfter + 8, SIF_RECOMPRESSOR_SPARE_BYTES);
  const Streams a = rig.files(true);
  for (int i = 0; i < kPlanes; ++i) EXPECT_EQ(a.s[i], set.ref.a.s[i]) << i;
}

}  // namespace
