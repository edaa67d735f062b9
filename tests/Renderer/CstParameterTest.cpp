/*
 * Tests for the colour-parameter object. Create copies a caller's block into pool memory and
 * clears the run-time slots: eight bytes at RND_CST_ICC_TABLE0 and RND_CST_RUNTIME_WORDS_BYTES
 * bytes at RND_CST_COLOR_TABLES. Set replaces the block but keeps those slots and frees the ICC
 * tables. SetUp returns at once when global flag bits 0 and 1 are both set, and FreeProfiles
 * returns ICC tables to the pool. The defaults and the little-endian field accessors are checked
 * byte for byte. Each object is made with Create and ended with Destroy, and OutputArea::inUse is
 * compared before and after to show what the object holds in the pool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"
#include "RendererAreas.h"

namespace {

// Fills a whole block from a Mersenne Twister seeded with seed, keeping the low byte of each
// 32-bit draw. Each test's block is therefore the same on every run, and different seeds give
// different blocks.
std::vector<uint8_t> randomBlock(uint32_t seed) {
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
  std::mt19937 random(seed);
  for (uint8_t& b : block) b = static_cast<uint8_t>(random());
  return block;
}

// Every byte of the block but the slots of the run-time words.
bool sameOutsideRuntimeSlots(const uint8_t* a, const uint8_t* b) {
  // Returns false at the first byte that differs outside the two run-time ranges. Bytes inside
  // those ranges may differ freely, because Create and Set rewrite them.
  for (int32_t i = 0; i < RND_CST_BLOCK_BYTES; ++i) {
    bool slot =
        (i >= RND_CST_ICC_TABLE0 && i < RND_CST_ICC_TABLE0 + 8) ||
        (i >= RND_CST_COLOR_TABLES && i < RND_CST_COLOR_TABLES + RND_CST_RUNTIME_WORDS_BYTES);
    if (!slot && a[i] != b[i]) return false;
  }
  return true;
}

// True only when all eight bytes at RND_CST_ICC_TABLE0 and all RND_CST_RUNTIME_WORDS_BYTES bytes
// at RND_CST_COLOR_TABLES are zero, which is the state Create must leave them in.
bool slotsClear(const uint8_t* block) {
  for (int32_t i = 0; i < 8; ++i)
    if (block[RND_CST_ICC_TABLE0 + i] != 0) return false;
  for (int32_t i = 0; i < RND_CST_RUNTIME_WORDS_BYTES; ++i)
    if (block[RND_CST_COLOR_TABLES + i] != 0) return false;
  return true;
}

TEST(CstParameter, CreateCopiesTheBlockAndRecordsTheRuntimeWords) {
  OutputArea out;
  std::vector<uint8_t> block = randomBlock(1);  // garbage in every handle slot too
  auto* job = reinterpret_cast<HB_JobContext*>(0x1234);
  // Usage is sampled before Create so its growth can be checked against the block size, and
  // checked again after Destroy for a return to this value.
  int64_t before = out.inUse();
  RND_CstParameter* object = RND_CstParameter_Create(block.data(), out.services(), job);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(sameOutsideRuntimeSlots(object->block, block.data()));
  EXPECT_TRUE(slotsClear(object->block));
  EXPECT_EQ(object->services, out.services());
  EXPECT_EQ(object->job, job);
  EXPECT_EQ(object->self, object);
  for (const uint8_t* table : object->colorTables) EXPECT_EQ(table, nullptr);
  for (RND_IccTable* table : object->iccTables) EXPECT_EQ(table, nullptr);
  // The object holds at least a full copy of the block in the pool, so usage grows by
  // RND_CST_BLOCK_BYTES or more.
  EXPECT_GE(out.inUse() - before, RND_CST_BLOCK_BYTES);
  EXPECT_EQ(RND_CstParameter_Destroy(object), 0);
  EXPECT_EQ(out.inUse(), before);

  // Create refuses a null block or null services by returning null, and Destroy of null returns -1
  // rather than 0.
  EXPECT_EQ(RND_CstParameter_Create(nullptr, out.services(), job), nullptr);
  EXPECT_EQ(RND_CstParameter_Create(block.data(), nullptr, job), nullptr);
  EXPECT_EQ(RND_CstParameter_Destroy(nullptr), -1);
}

TEST(CstParameter, CreateFailsWhenThePoolCannotServeIt) {
  // A 160 KiB pool: Create must succeed at least twice and return null before the twentieth
  // object, showing that an exhausted pool is reported as a null result.
  OutputArea out(160 * 1024);
  ASSERT_NE(out.services(), nullptr);
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
  std::vector<RND_CstParameter*> made;
  for (int i = 0; i < 20; ++i) {
    RND_CstParameter* object = RND_CstParameter_Create(block.data(), out.services(), nullptr);
    if (object == nullptr) break;
    made.push_back(object);
  }
  EXPECT_GT(made.size(), 1u);
  EXPECT_LT(made.size(), 20u);
  // Every object that was made is destroyed before the pool goes away.
  for (RND_CstParameter* object : made) RND_CstParameter_Destroy(object);
}

TEST(CstParameter, SetReplacesTheBlockAndKeepsTheRuntimeWords) {
  OutputArea out;
  std::vector<uint8_t> first = randomBlock(2);
  std::vector<uint8_t> second = randomBlock(3);
  auto* job = reinterpret_cast<HB_JobContext*>(0x5678);
  RND_CstParameter* object = RND_CstParameter_Create(first.data(), out.services(), job);
  ASSERT_NE(object, nullptr);
  // Tables the set-up would have made.
  const uint8_t tables[3] = {1, 2, 3};
  // These colorTables point at local bytes and are compared only by address; Set must leave them
  // as they are.
  for (int c = 0; c < 3; ++c) object->colorTables[c] = &tables[c];
  // Usage is sampled before the two ICC tables are taken, so after Set frees them usage must equal
  // this value again.
  int64_t withoutProfiles = out.inUse();
  object->iccTables[0] = static_cast<RND_IccTable*>(SIF_Services_Alloc(out.services(), 4000));
  object->iccTables[1] = static_cast<RND_IccTable*>(SIF_Services_Alloc(out.services(), 4000));
  // Scratch bytes the set-up leaves at the run-time slots are the object's.
  object->block[RND_CST_COLOR_TABLES + 5] = 0x77;

  // A NULL argument changes nothing.
  std::vector<uint8_t> copy(object->block, object->block + RND_CST_BLOCK_BYTES);
  // Either argument null returns -1 and, as the memcmp below shows, leaves the block and the ICC
  // handles as they were.
  EXPECT_EQ(RND_CstParameter_Set(object, nullptr), -1);
  EXPECT_EQ(RND_CstParameter_Set(nullptr, second.data()), -1);
  EXPECT_EQ(std::memcmp(copy.data(), object->block, RND_CST_BLOCK_BYTES), 0);
  EXPECT_NE(object->iccTables[0], nullptr);

  // Set copies the new block except the run-time slots. The scratch byte 0x77 at offset 5 of the
  // colour-table slots survives, the eight ICC slot bytes read zero, and services, job, self and
  // colorTables keep their values.
  EXPECT_EQ(RND_CstParameter_Set(object, second.data()), 0);
  EXPECT_TRUE(sameOutsideRuntimeSlots(object->block, second.data()));
  EXPECT_EQ(object->block[RND_CST_COLOR_TABLES + 5], 0x77);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(object->block[RND_CST_ICC_TABLE0 + i], 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(object->colorTables[c], &tables[c]);
  EXPECT_EQ(object->services, out.services());
  EXPECT_EQ(object->job, job);
  EXPECT_EQ(object->self, object);
  EXPECT_EQ(object->iccTables[0], nullptr);
  EXPECT_EQ(object->iccTables[1], nullptr);
  EXPECT_EQ(out.inUse(), withoutProfiles);  // the old ICC tables went back to the pool

  // Set from the object's own bytes is harmless.
  EXPECT_EQ(RND_CstParameter_Set(object, object->block), 0);
  EXPECT_TRUE(sameOutsideRuntimeSlots(object->block, second.data()));
  RND_CstParameter_Destroy(object);
}

TEST(CstParameter, SetUpReturnsAtOnceForBlocksThatAskForNoSetUp) {
  OutputArea out;
  std::vector<uint8_t> block = randomBlock(4);
  // A global flags word with bits 0 and 1 set among others. With both bits present SetUp returns 0
  // at once, leaving the block byte-identical and fetching no colour table.
  RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, 0xFFFFFF03u);
  RND_CstParameter* object = RND_CstParameter_Create(block.data(), out.services(), nullptr);
  ASSERT_NE(object, nullptr);
  std::vector<uint8_t> copy(object->block, object->block + RND_CST_BLOCK_BYTES);
  EXPECT_EQ(RND_CstParameter_SetUp(object), 0);
  EXPECT_EQ(std::memcmp(copy.data(), object->block, RND_CST_BLOCK_BYTES), 0);
  for (const uint8_t* table : object->colorTables) EXPECT_EQ(table, nullptr);

  // Only both bits together skip the set-up; without a resource library the
  // tone tables it must copy are missing, so the set-up is refused.
  std::memset(object->block, 0, RND_CST_BLOCK_BYTES);
  // Flags 0, 1, 2 and 4 each lack one of the two bits, so the set-up runs. With no resource
  // library bound to this object it returns -1 for every one of them.
  for (uint32_t flags : {0u, 1u, 2u, 4u}) {
    RND_Cst_Write32(object->block, RND_CST_GLOBAL_FLAGS, flags);
    EXPECT_EQ(RND_CstParameter_SetUp(object), -1) << flags;
  }
  EXPECT_EQ(RND_CstParameter_SetUp(nullptr), -1);
  // EndPage on the same object still returns 0 after those refused set-ups.
  EXPECT_EQ(RND_CstParameter_EndPage(object), 0);
  RND_CstParameter_Destroy(object);
}

TEST(CstParameter, FreeProfilesReturnsTheTablesAndClearsTheHandles) {
  OutputArea out;
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
  RND_CstParameter* object = RND_CstParameter_Create(block.data(), out.services(), nullptr);
  ASSERT_NE(object, nullptr);
  int64_t before = out.inUse();
  // A 30000-byte table goes into slot 1 only. FreeProfiles must free it, null both slots, and
  // bring usage back to the value from before the allocation.
  object->iccTables[1] = static_cast<RND_IccTable*>(SIF_Services_Alloc(out.services(), 30000));
  EXPECT_EQ(RND_CstParameter_FreeProfiles(object), 0);
  EXPECT_EQ(object->iccTables[0], nullptr);
  EXPECT_EQ(object->iccTables[1], nullptr);
  EXPECT_EQ(out.inUse(), before);
  EXPECT_EQ(RND_CstParameter_FreeProfiles(object), 0);  // nothing left: still fine
  EXPECT_EQ(RND_CstParameter_FreeProfiles(nullptr), -1);
  RND_CstParameter_Destroy(object);
}

TEST(CstParameter, Defaults) {
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0xA5);
  // The block starts as 0xA5 everywhere so that any byte SIF_InitColorParameters leaves alone
  // would show up. It must zero the whole block and set only the fields below.
  SIF_InitColorParameters(block.data());
  std::vector<uint8_t> expected(RND_CST_BLOCK_BYTES, 0);
  // Writes v little-endian at byte at of expected, the same layout RND_Cst_Write32 uses.
  auto put32 = [&](int32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) expected[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Three 8-byte pairs, one per class: 6500 at 16 + 8c and 10 at 20 + 8c. For example, class 2 is
  // written at bytes 32 and 36.
  for (int c = 0; c < 3; ++c) {
    put32(16 + 8 * c, 6500);
    put32(20 + 8 * c, 10);
  }
  expected[52] = 1;
  expected[54] = 3;
  put32(56, 0x0101);
  put32(60, 0x0101);
  put32(64, 0x0102);
  EXPECT_EQ(block, expected);
  SIF_InitColorParameters(nullptr);  // ignored

  // Table numbers 0 and 1 give 1, while 2 and 7 give 2; every gray-curve kind from 0 to 3 gives 1.
  EXPECT_EQ(SIF_DefaultColorTableNumber(0), 1);
  EXPECT_EQ(SIF_DefaultColorTableNumber(1), 1);
  EXPECT_EQ(SIF_DefaultColorTableNumber(2), 2);
  EXPECT_EQ(SIF_DefaultColorTableNumber(7), 2);
  for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(SIF_DefaultGrayCurveNumber(kind), 1);
}

TEST(CstParameter, FieldsAreLittleEndian) {
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
  // The lowest byte 0x44 lands at offset 100 and 0x11 at 103. The 16-bit 0xA1B2 is stored as 0xB2
  // then 0xA1, and both reads rebuild the values that were written.
  RND_Cst_Write32(block.data(), 100, 0x11223344u);
  RND_Cst_Write16(block.data(), 54, 0xA1B2);
  EXPECT_EQ(block[100], 0x44);
  EXPECT_EQ(block[103], 0x11);
  EXPECT_EQ(block[54], 0xB2);
  EXPECT_EQ(block[55], 0xA1);
  EXPECT_EQ(RND_Cst_Read32(block.data(), 100), 0x11223344u);
  EXPECT_EQ(RND_Cst_Read16(block.data(), 54), 0xA1B2);
}

}  // namespace
