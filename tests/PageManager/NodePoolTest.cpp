/*
 * These tests cover a node pool whose first block is either taken from the services or supplied by
 * the caller, with growth block size and node limit both given in bytes. PM_NodePool_Get reuses
 * put-back nodes first, most recent first, and otherwise carves fresh nodes in address order from
 * the current block. When that block is used up it adds a block from the services, and it returns
 * null once the limit is reached or the allocation fails. PM_NodePool_Reset frees the grown blocks
 * and restarts carving at the first block. The tests follow the services' memory through lowInUse
 * to show that Reset and Destroy give back everything the pool took.
 */
#include "PageManager/src/PM_NodePool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "PageManager/PageManagerTestServices.h"

namespace {

// The clip manager's sizes: 16384 nodes per block, at most 131,072,000 nodes.
constexpr int64_t CLIP_BLOCK_NODES = 16384;
// The limit is passed in bytes, but pool->limit holds it as a node count, as the check after
// creation shows.
constexpr int64_t CLIP_LIMIT_NODES = 131072000;

class NodePoolTest : public ::testing::Test {
 protected:
  // A fresh services object for each test, so lowInUse baselines taken inside a test see only that
  // test's pool.
  PageManagerTestServices services_;
};

TEST_F(NodePoolTest, SecondBlockAtNode16385AndResetKeepsOnlyTheFirst) {
  PM_NodePool* pool =
      PM_NodePool_Create(services_.get(), nullptr, 0, CLIP_BLOCK_NODES * PM_NODE_BYTES,
                         CLIP_LIMIT_NODES * PM_NODE_BYTES);
  ASSERT_NE(pool, nullptr);
  // bytesHeld counts only block memory the pool took from the services, here exactly one block of
  // 16384 nodes.
  EXPECT_EQ(pool->bytesHeld, CLIP_BLOCK_NODES * PM_NODE_BYTES);
  EXPECT_EQ(pool->limit, CLIP_LIMIT_NODES);

  // Baseline after the first block exists: handing out every node of that block must not take any
  // more memory.
  const int64_t afterCreate = services_.lowInUse();
  PM_Node* firstNode = nullptr;
  for (int64_t i = 0; i < CLIP_BLOCK_NODES; ++i) {
    PM_Node* node = PM_NodePool_Get(pool);
    ASSERT_NE(node, nullptr);
    // Freshly carved nodes start unlinked, so callers can chain them without clearing first.
    ASSERT_EQ(node->next, nullptr);
    if (i == 0) firstNode = node;
    // Carved in address order within the block.
    ASSERT_EQ(node, firstNode + i);
  }
  EXPECT_EQ(pool->current, pool->first);
  EXPECT_EQ(services_.lowInUse(), afterCreate);

  // Block one is empty, so this Get must allocate a second block and move current off first.
  PM_Node* grown = PM_NodePool_Get(pool);  // the 16385th
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(pool->current, pool->first);
  EXPECT_EQ(pool->bytesHeld, 2 * CLIP_BLOCK_NODES * PM_NODE_BYTES);
  EXPECT_GT(services_.lowInUse(), afterCreate);
  // Count is nodes handed out and not put back: 16384 + 1 here, and later in the file 2 Gets minus
  // 1 Put gives 1.
  EXPECT_EQ(PM_NodePool_Count(pool), CLIP_BLOCK_NODES + 1);

  // Reset frees the second block, keeps the first and zeroes the count, so the same 16384
  // addresses come out again without new memory.
  PM_NodePool_Reset(pool);
  EXPECT_EQ(services_.lowInUse(), afterCreate);
  EXPECT_EQ(PM_NodePool_Count(pool), 0);
  EXPECT_EQ(pool->bytesHeld, CLIP_BLOCK_NODES * PM_NODE_BYTES);
  for (int64_t i = 0; i < CLIP_BLOCK_NODES; ++i) {
    PM_Node* node = PM_NodePool_Get(pool);
    ASSERT_EQ(node, firstNode + i);
  }
  EXPECT_EQ(services_.lowInUse(), afterCreate);
  PM_NodePool_Destroy(pool);
}

// Put pushes a node onto a free list that Get drains before carving; the test checks that next
// comes back null even though it was set before the Put.
TEST_F(NodePoolTest, PutNodeComesBackWithItsLinkCleared) {
  PM_NodePool* pool =
      PM_NodePool_Create(services_.get(), nullptr, 0, 64 * PM_NODE_BYTES, 1000 * PM_NODE_BYTES);
  ASSERT_NE(pool, nullptr);
  PM_Node* a = PM_NodePool_Get(pool);
  PM_Node* b = PM_NodePool_Get(pool);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->next = b;
  a->x0 = 3;
  a->x1 = 9;
  PM_NodePool_Put(pool, a);
  EXPECT_EQ(PM_NodePool_Count(pool), 1);
  PM_Node* again = PM_NodePool_Get(pool);
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->next, nullptr);
  // A reused node counts as handed out again: 1 + 1 = 2.
  EXPECT_EQ(PM_NodePool_Count(pool), 2);
  // Several put back come out last in, first out, then carving goes on.
  PM_NodePool_Put(pool, a);
  PM_NodePool_Put(pool, b);
  EXPECT_EQ(PM_NodePool_Get(pool), b);
  EXPECT_EQ(PM_NodePool_Get(pool), a);
  PM_Node* fresh = PM_NodePool_Get(pool);
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
  PM_NodePool_Destroy(pool);
}

// The limit caps nodes outstanding, not block size: the block holds 64, but only 2 may be out at
// once. A Put frees one slot again.
TEST_F(NodePoolTest, LimitOfTwoNodesHandsOutExactlyTwo) {
  PM_NodePool* pool =
      PM_NodePool_Create(services_.get(), nullptr, 0, 64 * PM_NODE_BYTES, 2 * PM_NODE_BYTES);
  ASSERT_NE(pool, nullptr);
  PM_Node* a = PM_NodePool_Get(pool);
  PM_Node* b = PM_NodePool_Get(pool);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(PM_NodePool_Get(pool), nullptr);
  EXPECT_EQ(PM_NodePool_Get(pool), nullptr);
  PM_NodePool_Put(pool, b);
  EXPECT_EQ(PM_NodePool_Get(pool), b);
  EXPECT_EQ(PM_NodePool_Get(pool), nullptr);
  PM_NodePool_Destroy(pool);
}

// A caller buffer of 4 nodes becomes the first block, with owned 0 and bytesHeld 0, because the
// pool did not take it from the services.
TEST_F(NodePoolTest, CallerBufferIsTheFirstBlockAndGrowthFollows) {
  std::vector<PM_Node> buffer(4);
  PM_NodePool* pool = PM_NodePool_Create(services_.get(), buffer.data(), 4 * PM_NODE_BYTES,
                                         8 * PM_NODE_BYTES, 100 * PM_NODE_BYTES);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->bytesHeld, 0);
  EXPECT_EQ(pool->first->owned, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PM_NodePool_Get(pool), &buffer[i]);
  // The fifth Get goes past the buffer, so it comes from a grown block of 8 nodes outside the
  // caller's memory.
  PM_Node* grown = PM_NodePool_Get(pool);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(grown < buffer.data() || grown >= buffer.data() + buffer.size());
  EXPECT_EQ(pool->bytesHeld, 8 * PM_NODE_BYTES);
  // Reset frees only the grown block. bytesHeld drops back to 0 and carving restarts at buffer[0].
  PM_NodePool_Reset(pool);
  EXPECT_EQ(pool->bytesHeld, 0);
  EXPECT_EQ(PM_NodePool_Get(pool), &buffer[0]);
  PM_NodePool_Destroy(pool);  // must not hand the caller's buffer to the services
}

// A growth size of 0 turns growth off, so after the 2 buffer nodes Get returns null. The failed
// Get does not raise Count.
TEST_F(NodePoolTest, CallerBufferWithoutGrowthRunsOut) {
  std::vector<PM_Node> buffer(2);
  PM_NodePool* pool =
      PM_NodePool_Create(services_.get(), buffer.data(), 2 * PM_NODE_BYTES, 0, 100 * PM_NODE_BYTES);
  ASSERT_NE(pool, nullptr);
  EXPECT_NE(PM_NodePool_Get(pool), nullptr);
  EXPECT_NE(PM_NodePool_Get(pool), nullptr);
  EXPECT_EQ(PM_NodePool_Get(pool), nullptr);
  EXPECT_EQ(PM_NodePool_Count(pool), 2);
  PM_NodePool_Destroy(pool);
}

// Each call below is refused with null and leaves no memory taken. The cases are: no services, a
// block size of zero or below, a negative limit, a buffer starting one byte past an 8-aligned
// array, and a first block of 2^32 bytes.
TEST_F(NodePoolTest, CreateRefusesUnusableArguments) {
  alignas(8) unsigned char bytes[64];
  const int64_t before = services_.lowInUse();
  EXPECT_EQ(PM_NodePool_Create(nullptr, nullptr, 0, 1024, 1024), nullptr);
  EXPECT_EQ(PM_NodePool_Create(services_.get(), nullptr, 0, 0, 1024), nullptr);
  EXPECT_EQ(PM_NodePool_Create(services_.get(), nullptr, 0, -16, 1024), nullptr);
  EXPECT_EQ(PM_NodePool_Create(services_.get(), nullptr, 0, 1024, -1), nullptr);
  EXPECT_EQ(PM_NodePool_Create(services_.get(), bytes + 1, 32, 1024, 1024), nullptr);
  // Far more than the area holds: the first block cannot be had.
  EXPECT_EQ(PM_NodePool_Create(services_.get(), nullptr, 0, int64_t{1} << 32, 1024), nullptr);
  EXPECT_EQ(services_.lowInUse(), before);
}

TEST_F(NodePoolTest, GrowthFailureLeavesThePoolUsable) {
  // Blocks of 256 KB in an area of 1 MB: growth fails after a few blocks.
  PageManagerTestServices small(1u << 20);
  const int64_t before = small.lowInUse();
  PM_NodePool* pool = PM_NodePool_Create(small.get(), nullptr, 0, 16384 * PM_NODE_BYTES,
                                         CLIP_LIMIT_NODES * PM_NODE_BYTES);
  ASSERT_NE(pool, nullptr);
  std::set<PM_Node*> seen;
  PM_Node* node = nullptr;
  int64_t handedOut = 0;
  // Get until it fails. The set insert shows that no node is handed out twice across blocks.
  while ((node = PM_NodePool_Get(pool)) != nullptr && handedOut < CLIP_LIMIT_NODES) {
    ASSERT_TRUE(seen.insert(node).second);
    ++handedOut;
  }
  EXPECT_EQ(node, nullptr);
  // Failure comes only when a new block is needed, so the pool ends having handed out whole blocks
  // of 16384.
  EXPECT_EQ(handedOut % 16384, 0);
  EXPECT_EQ(PM_NodePool_Count(pool), handedOut);
  // std::set orders by address, so this is the highest node handed out. After a Put it comes
  // straight back even though growth now fails, because the free list is checked first.
  PM_Node* last = *seen.rbegin();
  PM_NodePool_Put(pool, last);
  EXPECT_EQ(PM_NodePool_Get(pool), last);
  // After Reset the first block serves again. Destroy then returns the area to its level before
  // the pool was created.
  PM_NodePool_Reset(pool);
  EXPECT_NE(PM_NodePool_Get(pool), nullptr);
  PM_NodePool_Destroy(pool);
  EXPECT_EQ(small.lowInUse(), before);
}

}  // namespace
