#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "services/HB_MemPool.h"
#include "services/MemPoolModel.h"
#include "services/SIF_MemPool.h"

namespace {

struct Area {
  explicit Area(size_t bytes)
      : bytes(bytes),
        memory(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16))) {}
  ~Area() { std::free(memory); }
  size_t bytes;
  uint8_t* memory;
};

int unitOf(const HB_MemPool* pool, const void* address) {
  return static_cast<int>((static_cast<const uint8_t*>(address) - pool->dataStart) / 8);
}

// The real ring as (offset, size) pairs, sentinel excluded.
std::vector<std::pair<int, int>> ringOf(uint8_t* data, HB_MemBlock* sentinel) {
  std::vector<std::pair<int, int>> out;
  HB_MemRing ring{data, sentinel};
  for (HB_MemBlock* b = HB_MemRing_Next(ring, sentinel); b != sentinel;
       b = HB_MemRing_Next(ring, b)) {
    HB_Mem_Unpoison(b, 8);
    out.emplace_back(HB_MemRing_Offset(ring, b), b->size);
    HB_Mem_Poison(b, 8);
  }
  return out;
}

std::vector<std::pair<int, int>> ringOf(HB_MemPool* pool, HB_MemBlock* sentinel, bool closed) {
  if (!closed) return {};
  return ringOf(pool->dataStart, sentinel);
}

std::vector<std::pair<int, int>> ringOf(const MemPoolModel::Ring& ring) {
  std::vector<std::pair<int, int>> out;
  for (const auto& b : ring.blocks) out.emplace_back(b.offset, b.size);
  return out;
}

TEST(MemPool, AreaSizeLimits) {
  Area area(102400);
  EXPECT_EQ(HB_MemPool_Init(area.memory, 102399), nullptr);
  EXPECT_EQ(SIF_MemPool_Init(area.memory, 102399), nullptr);
  EXPECT_EQ(HB_MemPool_Init(nullptr, 102400), nullptr);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, 102400);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(HB_MemPool_GetSize(pool), 102400);
  EXPECT_EQ(pool->total,
            static_cast<int>((102400 - HB_MemPool_RoundHeader(sizeof(HB_MemPool))) / 8) - 1);
  EXPECT_NE(SIF_MemPool_Init(area.memory, 102400), nullptr);
}

TEST(MemPool, FirstRequestIsCutFromTheTopOfTheFirstGrowth) {
  Area area(1 << 20);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  void* a = HB_MemPool_Alloc(pool, 8);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(a), pool->dataStart + 1022 * 8 + 8);
  EXPECT_EQ(pool->low, 1024);

  // A request of 0 bytes still takes one unit and gives a distinct aligned address.
  void* z = HB_MemPool_Alloc(pool, 0);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(z) % 8, 0u);
  EXPECT_EQ(static_cast<uint8_t*>(z), pool->dataStart + 1021 * 8 + 8);
  HB_MemPoolStatistics stats;
  HB_MemPool_GetStatistics(pool, &stats);
  EXPECT_EQ(stats.lowRing.freeBytes, (1024 - 3) * 8);

  SIF_MemPool* sif = SIF_MemPool_Init(area.memory, area.bytes);
  void* s = SIF_MemPool_Alloc(sif, 8);
  EXPECT_EQ(static_cast<uint8_t*>(s), sif->dataStart + 1022 * 8 + 8);
}

// Fragments a fresh pool: blocks of the given byte sizes are allocated one after
// another (each cut below the previous one), then the chosen ones are freed in
// the given order.
struct Fragmented {
  Area area{1 << 20};
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  std::vector<void*> blocks;
  Fragmented(std::vector<size_t> sizes, std::vector<int> freeOrder) {
    for (size_t s : sizes) blocks.push_back(HB_MemPool_Alloc(pool, s));
    for (int i : freeOrder) HB_MemPool_Free(pool, blocks[static_cast<size_t>(i)]);
  }
};

TEST(MemPool, ExactFitBeatsSmallExcessSeenFirst) {
  // blocks: 0 (5 units), 1 (separator), 2 (4 units), 3 (separator). Freeing 2
  // then 0 leaves the rover on block 2, so block 0 (excess 1) is scanned before
  // block 2 comes round as an exact fit.
  Fragmented f({32, 0, 24, 0}, {2, 0});
  EXPECT_EQ(HB_MemPool_Alloc(f.pool, 24), f.blocks[2]);
}

TEST(MemPool, AmongEqualExcessTheFirstAfterTheRoverWins) {
  // Two 5-unit holes; freeing 2 then 0 puts the rover on block 2 (the lower
  // one), so block 0 is the first candidate after it.
  Fragmented f({32, 0, 32, 0}, {2, 0});
  void* got = HB_MemPool_Alloc(f.pool, 16);  // 3 units: excess 2 in both holes
  // The upper 3 units of block 0's 5 are handed out.
  EXPECT_EQ(static_cast<uint8_t*>(got), static_cast<uint8_t*>(f.blocks[0]) + 2 * 8);
}

TEST(MemPool, NeighboursMergeAndTheLowBoundaryStays) {
  Fragmented f({100, 100, 100}, {});
  int low = f.pool->low;
  HB_MemPool_Free(f.pool, f.blocks[0]);
  HB_MemPool_Free(f.pool, f.blocks[2]);
  HB_MemPool_Free(f.pool, f.blocks[1]);
  HB_MemPoolStatistics stats;
  HB_MemPool_GetStatistics(f.pool, &stats);
  EXPECT_EQ(stats.lowRing.blockCount, 1);
  EXPECT_EQ(stats.lowRing.freeBytes, 1024 * 8);
  EXPECT_EQ(f.pool->low, low);
}

TEST(MemPool, HighBoundaryLowersOnlyWhenTheBoundaryBlockIsFreed) {
  Area area(1 << 20);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  void* top = HB_MemPool_AllocHigh(pool, 16384);    // 2049 units, growth of 2049
  void* below = HB_MemPool_AllocHigh(pool, 16384);  // the next growth, below it
  ASSERT_NE(top, nullptr);
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(pool->high, 2 * 2049);
  HB_MemPool_FreeHigh(pool, top);
  EXPECT_EQ(pool->high, 2 * 2049);  // not at the boundary
  HB_MemPool_FreeHigh(pool, below);
  EXPECT_EQ(pool->high, 0);  // the merged block touched the boundary
}

TEST(MemPool, LockedAndLentPools) {
  Area area(1 << 20);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  void* high = HB_MemPool_AllocHigh(pool, 100);
  int highUnits = pool->high;
  HB_MemPool_Lock(pool);
  EXPECT_EQ(HB_MemPool_AllocHigh(pool, 100), nullptr);
  HB_MemPool_FreeHigh(pool, high);  // dropped
  EXPECT_EQ(pool->high, highUnits);
  EXPECT_NE(HB_MemPool_Alloc(pool, 100), nullptr);  // the low end still serves
  HB_MemPool_Unlock(pool);

  void* lowBlock = HB_MemPool_Alloc(pool, 200);
  void* address = nullptr;
  int32_t size = 0;
  HB_MemPool_LendFreeArea(pool, &address, &size);
  EXPECT_EQ(HB_MemPool_Alloc(pool, 8), nullptr);
  EXPECT_EQ(HB_MemPool_AllocHigh(pool, 8), nullptr);
  HB_MemPoolStatistics before;
  HB_MemPool_GetStatistics(pool, &before);
  HB_MemPool_Free(pool, lowBlock);  // low-end frees still merge
  HB_MemPoolStatistics after;
  HB_MemPool_GetStatistics(pool, &after);
  EXPECT_EQ(after.lowRing.freeBytes, before.lowRing.freeBytes + 26 * 8);
  // The lent middle is usable memory.
  std::memset(address, 0xA5, static_cast<size_t>(size));
  HB_MemPool_ReturnFreeArea(pool);
  EXPECT_NE(HB_MemPool_Alloc(pool, 8), nullptr);
}

TEST(MemPool, LendGivesBackTheTopFreeLowBlock) {
  Area area(1 << 20);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  // A pool whose low end was never used gives the whole middle.
  int32_t size = 0;
  void* address = nullptr;
  HB_MemPool_LendFreeArea(pool, &address, &size);
  EXPECT_EQ(size, pool->total * 8);
  EXPECT_EQ(address, pool->dataStart);
  HB_MemPool_ReturnFreeArea(pool);

  // One block cut from the top of a growth: the free rest lies below it and
  // does not touch the boundary, so nothing comes back.
  void* a = HB_MemPool_Alloc(pool, 64);
  HB_MemPool_LendFreeArea(pool, &address, &size);
  EXPECT_EQ(size, (pool->total - 1024) * 8);
  HB_MemPool_ReturnFreeArea(pool);
  // Freeing a merges the whole chunk into one block and leaves the rover on it:
  // the rover being the highest block, nothing is given back.
  HB_MemPool_Free(pool, a);
  HB_MemPool_LendFreeArea(pool, &address, &size);
  EXPECT_EQ(pool->low, 1024);
  HB_MemPool_ReturnFreeArea(pool);

  // Two blocks, the top one freed: the rover is the rest of the chunk below
  // them, the freed top block is the highest free block and ends at the
  // boundary, so it goes back to the middle.
  Area area2(1 << 20);
  HB_MemPool* fresh = HB_MemPool_Init(area2.memory, area2.bytes);
  void* top = HB_MemPool_Alloc(fresh, 64);
  HB_MemPool_Alloc(fresh, 64);
  HB_MemPool_Free(fresh, top);
  HB_MemPool_LendFreeArea(fresh, &address, &size);
  EXPECT_EQ(fresh->low, 1024 - 9);
  EXPECT_EQ(size, (fresh->total - (1024 - 9)) * 8);
  EXPECT_EQ(address, fresh->dataStart + (1024 - 9) * 8);
  HB_MemPool_ReturnFreeArea(fresh);
}

struct HandlerProbe {
  HB_MemPool* pool;
  std::vector<void*> toFree;
  int calls = 0;
  static void run(void* argument) {
    auto* probe = static_cast<HandlerProbe*>(argument);
    probe->calls++;
    for (void* p : probe->toFree) HB_MemPool_FreeHigh(probe->pool, p);
    probe->toFree.clear();
  }
};

TEST(MemPool, LowMemoryHandler) {
  Area area(200 * 1024);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  HandlerProbe probe{pool, {}};
  HB_MemPool_SetLowMemoryHandler(pool, 1048576000u, &HandlerProbe::run, &probe);
  EXPECT_EQ(pool->recorded, 0);
  // Fill the high end until the middle cannot give a low growth.
  std::vector<void*> highs;
  while (void* p = HB_MemPool_AllocHigh(pool, 8000)) highs.push_back(p);
  ASSERT_LT(pool->total - pool->low - pool->high, 1024);

  // A handler that makes no room: called once for the request, which fails.
  EXPECT_EQ(HB_MemPool_Alloc(pool, 8), nullptr);
  EXPECT_EQ(probe.calls, 1);

  // A locked pool never calls it.
  HB_MemPool_Lock(pool);
  EXPECT_EQ(HB_MemPool_Alloc(pool, 8), nullptr);
  EXPECT_EQ(probe.calls, 1);
  HB_MemPool_Unlock(pool);

  // A handler that frees the high end: the one more growth succeeds.
  probe.toFree = highs;
  EXPECT_NE(HB_MemPool_Alloc(pool, 8), nullptr);
  EXPECT_EQ(probe.calls, 2);
  EXPECT_EQ(pool->high, 0);
}

TEST(MemPool, HandlerNotCalledWhenTheRecordedHighUseForbidsIt) {
  Area area(200 * 1024);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  HandlerProbe probe{pool, {}};
  // The high end holds most of the area when the handler is registered: even
  // freeing everything taken since cannot make room for this request.
  while (HB_MemPool_AllocHigh(pool, 8000) != nullptr) {
  }
  HB_MemPool_SetLowMemoryHandler(pool, 1048576000u, &HandlerProbe::run, &probe);
  int middle = pool->total - pool->low - pool->high;
  // n = middle + 1 units: the middle is too small, and recorded + n + low > total.
  EXPECT_EQ(HB_MemPool_Alloc(pool, static_cast<size_t>(middle) * 8), nullptr);
  EXPECT_EQ(probe.calls, 0);
  // One unit less than the recorded limit allows the handler.
  HB_MemPool_Alloc(pool, 8);
  EXPECT_EQ(probe.calls, 1);
}

TEST(MemPool, HighEndBudget) {
  Area area(1 << 20);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  HB_MemPool_SetLowMemoryHandler(pool, 1500 * 8, nullptr, nullptr);
  EXPECT_NE(HB_MemPool_AllocHigh(pool, 100), nullptr);  // growth of 1024 units
  // 1014 units do not fit the 1010 left; a second growth would pass 1500 units,
  // whatever the middle holds.
  EXPECT_EQ(HB_MemPool_AllocHigh(pool, 8100), nullptr);
  EXPECT_NE(HB_MemPool_AllocHigh(pool, 8000), nullptr);  // 1001 units still fit
  EXPECT_GT(pool->total - pool->low - pool->high, 100000);
}

TEST(MemPool, HugeRequestsAreRefused) {
  Area area(1 << 20);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  EXPECT_EQ(HB_MemPool_Alloc(pool, SIZE_MAX), nullptr);
  EXPECT_EQ(HB_MemPool_AllocHigh(pool, SIZE_MAX - 3), nullptr);
  EXPECT_EQ(HB_MemPool_Alloc(pool, 1u << 31), nullptr);
  SIF_MemPool* sif = SIF_MemPool_Init(area.memory, area.bytes);
  EXPECT_EQ(SIF_MemPool_Alloc(sif, SIZE_MAX), nullptr);
}

// Random traffic at both ends against the model: every address, both rings and
// both boundaries agree after each step, and no two live blocks overlap (each
// block carries its own fill pattern, checked before it is freed).
TEST(MemPool, RandomTrafficMatchesTheModel) {
  Area area(3 << 20);
  HB_MemPool* pool = HB_MemPool_Init(area.memory, area.bytes);
  MemPoolModel model(pool->total);
  std::mt19937 rng(12345);
  struct Live {
    void* address;
    size_t bytes;
    bool high;
    uint8_t fill;
  };
  std::vector<Live> live;
  HandlerProbe probe{pool, {}};
  bool handlerRegistered = false;

  auto check = [&](int step) {
    ASSERT_EQ(pool->low, model.low) << "step " << step;
    ASSERT_EQ(pool->high, model.high) << "step " << step;
    ASSERT_EQ(ringOf(pool, &pool->lowSentinel, pool->lowRover != nullptr), ringOf(model.lowRing))
        << "step " << step;
    ASSERT_EQ(ringOf(pool, &pool->highSentinel, pool->highRover != nullptr), ringOf(model.highRing))
        << "step " << step;
  };
  auto verifyAndForget = [&](size_t index) {
    const Live& l = live[index];
    for (size_t i = 0; i < l.bytes; ++i)
      ASSERT_EQ(static_cast<uint8_t*>(l.address)[i], l.fill) << "block overwritten";
  };

  for (int step = 0; step < 6000; ++step) {
    int op = static_cast<int>(rng() % 100);
    if (step == 3000 && !handlerRegistered) {
      HB_MemPool_SetLowMemoryHandler(pool, 1048576000u, &HandlerProbe::run, &probe);
      model.budget = static_cast<int>(1048576000u / 8);
      model.recorded = model.high;
      model.handlerSet = true;
      handlerRegistered = true;
    }
    if (op < 40) {
      size_t bytes = rng() % 8 == 0 ? rng() % 30000 : rng() % 200;
      auto expect = model.alloc(bytes, [&] {
        // The model's handler does what the probe will do: free the queued high blocks.
        for (void* p : probe.toFree) {
          for (size_t i = 0; i < live.size(); ++i) {
            if (live[i].address == p) {
              model.freeHigh(unitOf(pool, p), MemPoolModel::unitsFor(live[i].bytes));
              live.erase(live.begin() + static_cast<long>(i));
              break;
            }
          }
        }
      });
      void* got = HB_MemPool_Alloc(pool, bytes);
      ASSERT_EQ(got != nullptr, expect.has_value()) << "step " << step;
      if (got) {
        ASSERT_EQ(unitOf(pool, got), *expect) << "step " << step;
        uint8_t fill = static_cast<uint8_t>(rng());
        std::memset(got, fill, bytes);
        live.push_back({got, bytes, false, fill});
      }
    } else if (op < 55) {
      size_t bytes = 16384 + rng() % 4000;
      auto expect = model.allocHigh(bytes);
      void* got = HB_MemPool_AllocHigh(pool, bytes);
      ASSERT_EQ(got != nullptr, expect.has_value()) << "step " << step;
      if (got) {
        ASSERT_EQ(unitOf(pool, got), *expect) << "step " << step;
        uint8_t fill = static_cast<uint8_t>(rng());
        std::memset(got, fill, bytes);
        live.push_back({got, bytes, true, fill});
        if (handlerRegistered && rng() % 2 == 0) probe.toFree.push_back(got);
      }
    } else if (op < 95 && !live.empty()) {
      size_t index = rng() % live.size();
      Live l = live[index];
      bool queued =
          std::find(probe.toFree.begin(), probe.toFree.end(), l.address) != probe.toFree.end();
      if (queued) continue;
      verifyAndForget(index);
      if (l.high) {
        model.freeHigh(unitOf(pool, l.address), MemPoolModel::unitsFor(l.bytes));
        HB_MemPool_FreeHigh(pool, l.address);
      } else {
        model.free(unitOf(pool, l.address), MemPoolModel::unitsFor(l.bytes));
        HB_MemPool_Free(pool, l.address);
      }
      live.erase(live.begin() + static_cast<long>(index));
    } else if (op < 97) {
      void* address = nullptr;
      int32_t size = 0;
      int expectSize = model.lend();
      HB_MemPool_LendFreeArea(pool, &address, &size);
      ASSERT_EQ(size, expectSize) << "step " << step;
      ASSERT_EQ(address, pool->dataStart + static_cast<size_t>(model.low) * 8);
      HB_MemPool_ReturnFreeArea(pool);
      model.lent = false;
    } else {
      HB_MemPool_Lock(pool);
      model.locked = true;
      size_t bytes = rng() % 100;
      auto expect = model.alloc(bytes, [] {});
      void* got = HB_MemPool_Alloc(pool, bytes);
      ASSERT_EQ(got != nullptr, expect.has_value());
      if (got) {
        ASSERT_EQ(unitOf(pool, got), *expect);
        live.push_back({got, bytes, false, 0});
        std::memset(got, 0, bytes);
      }
      HB_MemPool_Unlock(pool);
      model.locked = false;
    }
    check(step);
    if (HasFatalFailure()) return;
  }
  for (size_t i = 0; i < live.size(); ++i) verifyAndForget(i);
  EXPECT_GT(probe.calls, 0) << "the traffic never reached the low-memory handler";
}

// Runs of requests of one size over a ring of many small fragments, as a table
// of edges taken block by block does, mixed with smaller requests, frees and
// lending, in both pool kinds: every address and the whole ring agree with the
// plain walk of the model, also where the size grows within a run, where the
// cut block is used up to an exact fit and where a run outgrows it.
TEST(MemPool, RunsOfRequestsOverManyFragmentsMatchTheModel) {
  for (bool output : {false, true}) {
    SCOPED_TRACE(output ? "output pool" : "imaging pool");
    Area area(4 << 20);
    HB_MemPool* pool = output ? nullptr : HB_MemPool_Init(area.memory, area.bytes);
    SIF_MemPool* sif = output ? SIF_MemPool_Init(area.memory, area.bytes) : nullptr;
    uint8_t* data = output ? sif->dataStart : pool->dataStart;
    MemPoolModel model(output ? sif->total : pool->total);
    auto alloc = [&](size_t bytes) {
      return output ? SIF_MemPool_Alloc(sif, bytes) : HB_MemPool_Alloc(pool, bytes);
    };
    auto release = [&](void* address) {
      if (output)
        SIF_MemPool_Free(sif, address);
      else
        HB_MemPool_Free(pool, address);
    };
    auto unit = [&](const void* address) {
      return static_cast<int>((static_cast<const uint8_t*>(address) - data) / 8);
    };
    std::mt19937 rng(777);
    struct LiveBlock {
      void* address;
      size_t bytes;
    };
    std::vector<LiveBlock> live;
    int remembered = 0;
    auto request = [&](size_t bytes) {
      auto expect = model.alloc(bytes, [] {});
      void* got = alloc(bytes);
      ASSERT_EQ(got != nullptr, expect.has_value());
      if (got == nullptr) return;
      ASSERT_EQ(unit(got), *expect);
      live.push_back({got, bytes});
      if ((output ? sif->memo.units : pool->lowMemo.units) != 0) ++remembered;
    };
    auto releaseAt = [&](size_t index) {
      model.free(unit(live[index].address), MemPoolModel::unitsFor(live[index].bytes));
      release(live[index].address);
      live.erase(live.begin() + static_cast<long>(index));
    };
    // Thousands of small fragments: every other block of a long run is freed.
    for (int i = 0; i < 1500; ++i) {
      request(8 + rng() % 120);
      if (HasFatalFailure()) return;
    }
    for (size_t i = live.size(); i-- > 0;)
      if (i % 2 == 0) releaseAt(i);
    for (int run = 0; run < 150; ++run) {
      size_t size = 64 + rng() % 3000;
      int length = 1 + static_cast<int>(rng() % 40);
      for (int k = 0; k < length; ++k) {
        int op = static_cast<int>(rng() % 100);
        if (op < 75) {
          request(size);
        } else if (op < 85) {
          request(size + rng() % 400);  // a larger one within the run
        } else if (op < 93) {
          request(rng() % 200);
        } else if (op < 99 || output) {
          if (!live.empty()) releaseAt(rng() % live.size());
        } else {
          void* address = nullptr;
          int32_t bytes = 0;
          ASSERT_EQ((HB_MemPool_LendFreeArea(pool, &address, &bytes), bytes), model.lend());
          HB_MemPool_ReturnFreeArea(pool);
          model.lent = false;
        }
        if (HasFatalFailure()) return;
      }
      ASSERT_EQ(ringOf(data, output ? &sif->sentinel : &pool->lowSentinel), ringOf(model.lowRing))
          << "run " << run;
      if (rng() % 4 == 0)
        while (live.size() > 800) releaseAt(rng() % live.size());
    }
    EXPECT_GT(remembered, 500) << "the runs never reached a remembered cut block";
  }
}

}  // namespace
