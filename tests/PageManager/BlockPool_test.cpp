// The block pool: limits, reset, the free list and a caller's area.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "PageManager/src/PM_BlockPool.h"
#include "tests/PageManager/DLTestEnv.h"

namespace {

// A limit of 5 * 0x4000 + 100 bytes gives 5 units, because the extra 100 bytes are less than one
// unit. The five units are distinct and 8-byte aligned. The sixth request is refused by the limit
// even though a high allocation of the same size still succeeds.
TEST(BlockPool, UnitsAreRefusedAtTheLimitEvenWithMemoryLeft) {
  ServicesEnv env(4u << 20);
  PM_BlockPool* pool = PM_BlockPool_Create(env.services(), nullptr, 0, 0x4000, 5 * 0x4000 + 100);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->maximumUnits, 5);
  std::set<void*> units;
  for (int i = 0; i < 5; ++i) {
    void* u = PM_BlockPool_Get(pool);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(u) % 8, 0u);
    units.insert(u);
  }
  EXPECT_EQ(units.size(), 5u);
  EXPECT_EQ(PM_BlockPool_Get(pool), nullptr);
  EXPECT_NE(HB_Services_AllocHigh(env.services(), 0x4000), nullptr);  // memory is left
  PM_BlockPool_Destroy(pool);
}

// 0x3E800000 / 0x4000 = 64000 units. Creating the pool already allocates one unit's worth (0x4000
// bytes). Setting unitsInUse directly reaches the limit without allocating 64000 units.
TEST(BlockPool, TheGeneratorsPoolAllowsSixtyFourThousandUnits) {
  ServicesEnv env;
  PM_BlockPool* pool = PM_BlockPool_Create(env.services(), nullptr, 0, 0x4000, 0x3E800000);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->maximumUnits, 64000);
  EXPECT_EQ(pool->allocatedBytes, 0x4000);
  pool->unitsInUse = 64000;  // as after 64000 units
  EXPECT_EQ(PM_BlockPool_Get(pool), nullptr);
  pool->unitsInUse = 0;
  PM_BlockPool_Destroy(pool);
}

// This limit is far beyond the 2 MB environment, so the loop ends when memory runs out. After
// Reset, high-taken bytes are no more than before, and the first Get returns the same first unit
// with a count of 1.
TEST(BlockPool, ResetGivesTheFirstUnitAgainAndTheMemoryBack) {
  ServicesEnv env(2u << 20);
  HB_MemPoolStatistics before, after;
  PM_BlockPool* pool = PM_BlockPool_Create(env.services(), nullptr, 0, 0x4000, 0x3E800000);
  ASSERT_NE(pool, nullptr);
  HB_MemPool_GetStatistics(env.services()->displayListPool, &before);
  void* first = PM_BlockPool_Get(pool);
  std::vector<void*> more;
  while (void* u = PM_BlockPool_Get(pool)) more.push_back(u);  // until the area is full
  EXPECT_GT(more.size(), 50u);
  PM_BlockPool_Reset(pool);
  HB_MemPool_GetStatistics(env.services()->displayListPool, &after);
  EXPECT_LE(after.highTakenBytes, before.highTakenBytes);
  EXPECT_EQ(PM_BlockPool_Get(pool), first);
  EXPECT_EQ(pool->unitsInUse, 1);
  PM_BlockPool_Destroy(pool);
}

// A unit given back with Put is the next one handed out, with its first word cleared, and the
// in-use count drops from 2 to 1. The Get after that cannot return b, which is still in use.
TEST(BlockPool, AReturnedUnitIsTheNextHandedOut) {
  ServicesEnv env;
  PM_BlockPool* pool = PM_BlockPool_Create(env.services(), nullptr, 0, 0x4000, 0x100000);
  ASSERT_NE(pool, nullptr);
  void* a = PM_BlockPool_Get(pool);
  void* b = PM_BlockPool_Get(pool);
  static_cast<uint8_t*>(a)[100] = 7;
  PM_BlockPool_Put(pool, a);
  EXPECT_EQ(pool->unitsInUse, 1);
  void* c = PM_BlockPool_Get(pool);
  EXPECT_EQ(c, a);
  void* word = nullptr;
  std::memcpy(&word, c, sizeof(word));
  EXPECT_EQ(word, nullptr);  // first word cleared
  EXPECT_NE(PM_BlockPool_Get(pool), b);
  PM_BlockPool_Destroy(pool);
}

// A caller's area of three units plus 100 bytes yields a first chunk of 3 units and allocates
// nothing. Its units are handed out in address order, 0x4000 apart. The fourth comes from outside
// the area and allocates 0x4000 bytes. Reset gives those bytes back and restarts at the area's
// start.
TEST(BlockPool, ACallersAreaServesTheFirstUnits) {
  ServicesEnv env;
  // The 8-byte alignment matches the alignment the pool guarantees for every unit it hands out.
  alignas(8) static uint8_t area[3 * 0x4000 + 100];
  PM_BlockPool* pool = PM_BlockPool_Create(env.services(), area, sizeof(area), 0x4000, 0x100000);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->allocatedBytes, 0);
  EXPECT_EQ(pool->firstChunk->units, 3);
  EXPECT_EQ(PM_BlockPool_Get(pool), area);
  EXPECT_EQ(PM_BlockPool_Get(pool), area + 0x4000);
  EXPECT_EQ(PM_BlockPool_Get(pool), area + 0x8000);
  void* fourth = PM_BlockPool_Get(pool);
  EXPECT_TRUE(fourth != nullptr && (fourth < area || fourth >= area + sizeof(area)));
  EXPECT_EQ(pool->allocatedBytes, 0x4000);
  PM_BlockPool_Reset(pool);
  EXPECT_EQ(pool->allocatedBytes, 0);
  EXPECT_EQ(PM_BlockPool_Get(pool), area);
  PM_BlockPool_Destroy(pool);
  // Destroy accepts a null pool, and Create with null services returns null.
  PM_BlockPool_Destroy(nullptr);
  EXPECT_EQ(PM_BlockPool_Create(nullptr, nullptr, 0, 0x4000, 0x4000), nullptr);
}

}  // namespace
