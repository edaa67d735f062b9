// The compressor over pages coded by the core: the three-pass life against
// the block preprocessor applied to the decoded input, the decision, ratios,
// failures of reads and writes, and its memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "omba/Compressor.h"
#include "omba/CompressorPages.h"

namespace {

using namespace comptest;

TEST(Compressor, ThreePassesMatchThePreprocessedInput) {
  struct Case {
    int width, height;
  };
  for (const Case k : {Case{31, 20}, Case{4, 7}, Case{64, 30}}) {
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height);
    const Page page = make_page(k.width, k.height, 7);
    const Streams stored = store(page, k.width);
    ASSERT_EQ(decode(stored, k.width, k.height), page);
    Omba_Compressor* c = make(k.width, k.height, stored.total(), 400.0);
    ASSERT_NE(c, nullptr);
    PassIo first(stored);
    first.run(c);
    const int index = Omba_Compressor_GetLevelIndex(c);
    ASSERT_GE(index, 0);
    ASSERT_LE(index, 3);
    const int level = Omba_LevelTable[index];
    ASSERT_EQ(Omba_Compressor_SetLevel(c, level), 0);
    PassIo second(stored);
    // So small a target is never met.
    ASSERT_EQ(second.run(c), -4);
    EXPECT_EQ(Omba_Compressor_GetCodedLines(c), (k.height + 2) / 3 * 3);
    // Only the chosen candidate's bytes reach the streams.
    for (int j = 0; j < kStreams; ++j)
      EXPECT_EQ(Omba_Compressor_GetStreamBytes(c, j), static_cast<int64_t>(second.output.s[j].size())) << j;
    const Page two = decode(second.output, k.width, k.height);
    EXPECT_EQ(two, preprocess(page, k.width, level, level, false));
    ASSERT_EQ(Omba_Compressor_AdjustThreshold(c), 0);
    const int raised = Omba_Compressor_GetLevel(c);
    EXPECT_GT(raised, level);
    PassIo third(second.output);
    const int r3 = third.run(c);
    EXPECT_TRUE(r3 == 0 || r3 == -4) << r3;
    EXPECT_EQ(decode(third.output, k.width, k.height), preprocess(two, k.width, level, raised, true));
    Omba_Compressor_Destroy(c);
  }
}

TEST(Compressor, PassMeetingItsTargetReturnsZero) {
  const Page page = make_page(30, 12, 3);
  const Streams stored = store(page, 30);
  Omba_Compressor* c = make(30, 12, stored.total(), 0.5);
  PassIo first(stored);
  first.run(c);
  // A target twice the raw page: candidate 0 is under the goal.
  EXPECT_EQ(Omba_Compressor_GetLevelIndex(c), 0);
  EXPECT_EQ(Omba_Compressor_GetInterpolatedLevel(c), 32);
  Omba_Compressor_SetLevel(c, 32);
  PassIo second(stored);
  EXPECT_EQ(second.run(c), 0);
  Omba_Compressor_Destroy(c);
}

TEST(Compressor, DecisionTable) {
  const int width = 48, height = 24;
  const Page page = make_page(width, height, 11);
  const Streams stored = store(page, width);
  // An input total below 20 bytes: checkpoint and limit stay 0; this noisy page
  // never has candidate 3 under 0.4 of its input, so the pass decides at its end.
  Omba_Compressor* probe = make(width, height, 10, 1.0e6);
  PassIo p(stored);
  p.run(probe);
  EXPECT_EQ(Omba_Compressor_GetLevelIndex(probe), 3);
  EXPECT_EQ(Omba_Compressor_GetInterpolatedLevel(probe), 182);
  int64_t sizes[4];
  for (int i = 0; i < 4; ++i) sizes[i] = Omba_Compressor_GetCandidateBytes(probe, i);
  Omba_Compressor_Destroy(probe);
  ASSERT_GT(sizes[0], sizes[3]);
  // Across ratios: the index is the first candidate under the goal, with the
  // level interpolated between it and the one before.
  bool middle = false;
  for (double ratio = 1.0; ratio < 200.0; ratio *= 1.25) {
    Omba_Compressor* c = make(width, height, stored.total(), ratio);
    PassIo q(stored);
    q.run(c);
    int64_t consumed = 0;
    for (int j = 0; j < kStreams; ++j) consumed += Omba_Compressor_GetConsumedBytes(c, j);
    const int64_t goal = static_cast<int64_t>(static_cast<double>(Omba_Compressor_GetTarget(c)) *
                                              0.85 * static_cast<double>(consumed) /
                                              static_cast<double>(stored.total()));
    int64_t s[4];
    for (int i = 0; i < 4; ++i) s[i] = Omba_Compressor_GetCandidateBytes(c, i);
    int want = 3, level = 182;
    for (int i = 0; i < 4; ++i) {
      if (s[i] >= goal) continue;
      want = i;
      level = i == 0 ? 32
                     : static_cast<int>(static_cast<double>(Omba_LevelTable[i] - Omba_LevelTable[i - 1]) *
                                        static_cast<double>(goal - s[i - 1]) /
                                        static_cast<double>(s[i] - s[i - 1])) +
                           Omba_LevelTable[i - 1];
      break;
    }
    EXPECT_EQ(Omba_Compressor_GetLevelIndex(c), want) << ratio;
    EXPECT_EQ(Omba_Compressor_GetInterpolatedLevel(c), level) << ratio;
    middle = middle || (want == 1 || want == 2);
    Omba_Compressor_Destroy(c);
  }
  EXPECT_TRUE(middle);
}

TEST(Compressor, Ratios) {
  Omba_Compressor* c = Omba_Compressor_CreateDefault(100, 50, 4, 10, 2);
  EXPECT_EQ(c->checkpoint, 0);
  EXPECT_EQ(c->checkpoint_limit, 0);
  EXPECT_EQ(Omba_Compressor_GetTarget(c), static_cast<int64_t>(20000 / 5.7));
  Omba_Compressor_SetRatio(c, 2.0, 4.0);  // a < b: target from b, factor 1
  EXPECT_EQ(Omba_Compressor_GetTarget(c), 5000);
  EXPECT_EQ(c->ratio_factor, 1.0);
  Omba_Compressor_SetRatio(c, 8.0, 4.0);  // a > b: target from a, factor 2
  EXPECT_EQ(Omba_Compressor_GetTarget(c), 2500);
  EXPECT_EQ(c->ratio_factor, 2.0);
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    Omba_Compressor_SetRatio(c, bad, bad);
    EXPECT_EQ(Omba_Compressor_GetTarget(c), 2500);
  }
  Omba_Compressor_Destroy(c);
  Omba_Compressor* d = Omba_Compressor_CreateDefault(100, 50, 4, 4000, 2);
  Omba_Compressor_SetRatio(d, 4.0, 4.0);
  // checkpoint 200; k = (int)(5000 / 200 - 1) = 24, capped at 4.
  EXPECT_EQ(d->checkpoint, 200);
  EXPECT_EQ(d->checkpoint_limit, 800);
  Omba_Compressor_Destroy(d);
  EXPECT_EQ(Omba_Compressor_CreateDefault(10, 10, 4, 100, 0), nullptr);
  EXPECT_EQ(Omba_Compressor_GetWorkSize(10, 4, 0), 0u);
  EXPECT_EQ(Omba_Compressor_GetWorkSize(10, 4, 3), 0u);
}

// After a pass over its target, a pass with no SetLevel or AdjustThreshold in
// between decodes the kept skip count of lines and neither starts nor feeds
// the encoders; SetLevel and AdjustThreshold clear the count.
TEST(Compressor, SkipLineResume) {
  const int width = 20, height = 12;
  const Page page = make_page(width, height, 5);
  // The whole page in one chunk (the recompressor's use), the input opened
  // again for each pass.
  {
    const Streams stored = store(page, width);
    Omba_Compressor* c = make(width, height, stored.total(), 400.0);
    PassIo first(stored);
    first.run(c);
    const int level = Omba_LevelTable[Omba_Compressor_GetLevelIndex(c)];
    Omba_Compressor_SetLevel(c, level);
    PassIo second(stored);
    ASSERT_EQ(second.run(c), -4);
    EXPECT_EQ(c->skip_lines, height);
    PassIo resumed(stored);
    // The status of the pass over its target stays; the page is read again,
    // nothing is written.
    EXPECT_EQ(resumed.run(c), -4);
    EXPECT_GT(resumed.reads, 0);
    EXPECT_EQ(c->read_lines, 2 * height);
    EXPECT_EQ(c->skip_lines, 0);
    EXPECT_EQ(resumed.writes, 0);
    Omba_Compressor_SetLevel(c, level);
    EXPECT_EQ(c->skip_lines, 0);
    PassIo again(stored);
    EXPECT_EQ(again.run(c), -4);
    EXPECT_EQ(decode(again.output, width, height), preprocess(page, width, level, level, false));
    EXPECT_EQ(c->skip_lines, height);
    ASSERT_EQ(Omba_Compressor_AdjustThreshold(c), 0);
    EXPECT_EQ(c->skip_lines, 0);
    PassIo third(again.output);
    const int r3 = third.run(c);
    EXPECT_TRUE(r3 == 0 || r3 == -4) << r3;
    EXPECT_EQ(decode(third.output, width, height).size(), static_cast<size_t>(height));
    Omba_Compressor_Destroy(c);
  }
  // Chunks of 6 lines (the page stored as two 6-line images), each pass fed
  // from the bytes consumed so far: the pass after the first band's -4 decodes
  // the 6 kept lines and codes none.
  {
    Streams stored;
    for (int top = 0; top < height; top += 6) {
      const Streams band = store(Page(page.begin() + top, page.begin() + top + 6), width);
      for (int j = 0; j < kStreams; ++j) stored.s[j].insert(stored.s[j].end(), band.s[j].begin(), band.s[j].end());
    }
    Omba_Compressor* c = Omba_Compressor_CreateDefault(width, height, 4, stored.total(), 2);
    Omba_Compressor_SetDecodeLines(c, 6);
    Omba_Compressor_SetRatio(c, 400.0, 400.0);
    Omba_Compressor_SetLevel(c, 58);
    PassIo band(stored);
    ASSERT_EQ(band.run(c), -4);
    EXPECT_EQ(c->skip_lines, 6);
    EXPECT_EQ(Omba_Compressor_GetCodedLines(c), 6);
    PassIo resumed(stored);
    for (int j = 0; j < kStreams; ++j)
      resumed.sources[j].pos = static_cast<size_t>(Omba_Compressor_GetConsumedBytes(c, j));
    resumed.run(c);
    EXPECT_EQ(resumed.writes, 0);
    EXPECT_GT(resumed.reads, 0);
    EXPECT_EQ(c->skip_lines, 0);
    EXPECT_EQ(c->read_lines, 12);
    EXPECT_EQ(Omba_Compressor_GetCodedLines(c), 6);
    Omba_Compressor_Destroy(c);
  }
}

TEST(Compressor, AdjustWithoutACodedLineIsRefused) {
  Omba_Compressor* c = Omba_Compressor_CreateDefault(9, 9, 4, 100, 2);
  Omba_Compressor_SetLevel(c, 32);
  EXPECT_EQ(Omba_Compressor_AdjustThreshold(c), -5);
  Omba_Compressor_Destroy(c);
}

TEST(Compressor, FailedReadsAndWritesFailThePass) {
  const int width = 20, height = 9;
  const Page page = make_page(width, height, 5);
  const Streams stored = store(page, width);
  for (int fail_write = 0; fail_write < 2; ++fail_write) {
    for (int at = 0;; ++at) {
      Omba_Compressor* c = make(width, height, stored.total(), 400.0);
      PassIo first(stored);
      first.run(c);
      Omba_Compressor_SetLevel(c, Omba_LevelTable[Omba_Compressor_GetLevelIndex(c)]);
      PassIo second(stored);
      (fail_write != 0 ? second.fail_write_at : second.fail_read_at) = at;
      const int r = second.run(c);
      const int calls = fail_write != 0 ? second.writes : second.reads;
      const int level = Omba_Compressor_GetLevel(c);
      Omba_Compressor_Destroy(c);
      if (at >= calls) {
        EXPECT_EQ(r, -4);  // no failure injected: the pass ran whole
        break;
      }
      // An empty read is the end of input: it fails the pass only when the
      // decoder needed bytes it did not get; otherwise the page is whole.
      if (fail_write == 0 && r != -1) {
        EXPECT_EQ(r, -4) << "call " << at;
        EXPECT_EQ(decode(second.output, width, height),
                  preprocess(page, width, level, level, false));
        continue;
      }
      EXPECT_EQ(r, fail_write != 0 ? -2 : -1) << "call " << at;
    }
  }
}

struct Bump {
  std::vector<uint8_t> memory;
  size_t used = 0;
  static void* take(size_t size, void* user) {
    auto* b = static_cast<Bump*>(user);
    const size_t need = (size + 7) / 8 * 8;
    if (need > b->memory.size() - b->used) return nullptr;
    void* p = b->memory.data() + b->used;
    b->used += need;
    return p;
  }
  static void give(void*, void*) {}
};

TEST(Compressor, CreationAndThreePassesFitTheWorkSize) {
  for (int width : {1, 3, 4961, 32767}) {
    SCOPED_TRACE(width);
    const int height = 4;
    const Page page = make_page(width, height, 9);
    const Streams stored = store(page, width);
    Bump bump;
    bump.memory.resize(Omba_Compressor_GetWorkSize(width, 4, 2));
    Omba_Compressor* c = Omba_Compressor_Create(width, height, 4, stored.total(), 2, Bump::take,
                                                &bump, Bump::give, &bump);
    ASSERT_NE(c, nullptr);
    Omba_Compressor_SetDecodeLines(c, height);
    Omba_Compressor_SetRatio(c, 1000.0, 1000.0);
    PassIo first(stored);
    EXPECT_NE(first.run(c), -1);
    Omba_Compressor_SetLevel(c, Omba_LevelTable[Omba_Compressor_GetLevelIndex(c)]);
    PassIo second(stored);
    EXPECT_EQ(second.run(c), -4);
    ASSERT_EQ(Omba_Compressor_AdjustThreshold(c), 0);
    PassIo third(second.output);
    const int r = third.run(c);
    EXPECT_TRUE(r == 0 || r == -4) << r;
    Omba_Compressor_Destroy(c);
  }
}

TEST(Compressor, CreationFailuresReleaseEverything) {
  struct Counting {
    int calls = 0, fail_at = -1, live = 0;
  };
  auto take = [](size_t size, void* user) -> void* {
    auto* c = static_cast<Counting*>(user);
    if (c->calls++ == c->fail_at) return nullptr;
    ++c->live;
    return std::malloc(size);
  };
  auto give = [](void* p, void* user) {
    --static_cast<Counting*>(user)->live;
    std::free(p);
  };
  Counting all;
  Omba_Compressor* c = Omba_Compressor_Create(10, 10, 4, 100, 2, take, &all, give, &all);
  ASSERT_NE(c, nullptr);
  Omba_Compressor_Destroy(c);
  EXPECT_EQ(all.live, 0);
  for (int fail = 0; fail < all.calls; ++fail) {
    Counting f;
    f.fail_at = fail;
    EXPECT_EQ(Omba_Compressor_Create(10, 10, 4, 100, 2, take, &f, give, &f), nullptr);
    EXPECT_EQ(f.live, 0);
  }
}

}  // namespace
