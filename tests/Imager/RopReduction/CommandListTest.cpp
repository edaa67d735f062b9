/*
 * Tests the command list: a linked list of command nodes taken from blocks of 128, chained through
 * `previous`, and iterators that can be chained so one may remove nodes while others walk. The
 * fixture creates a list, fill appends MovePoint commands with distinct x, and contents reads the
 * list by following `next`. The list never releases commands, so each test releases every command
 * it removes or pops. TearDown pops and releases the rest, destroys the list and checks pool usage
 * against the baseline. Equality, predicate search, popping from an empty list, a broken invariant
 * and allocation failure are covered as well.
 */
#include <vector>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "doubles/IMGT_CommandStream.h"

namespace {

class CommandListTest : public RopTest {
 protected:
  void SetUp() override {
    baseline = inUse();
    list = IMG_CommandList_Create(context);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    releaseAll(list);
    IMG_CommandList_Destroy(list);
    EXPECT_EQ(inUse(), baseline);
  }
  // Pops until the pop fails or yields null (an empty list) and releases each command, since the
  // list does not.
  static void releaseAll(IMG_CommandList* l) {
    IMG_Command* c = nullptr;
    while (IMG_CommandList_PopFront(l, &c) == 0 && c != nullptr) IMG_Command_Release(c);
  }
  std::vector<IMG_Command*> fill(int32_t n) {
    std::vector<IMG_Command*> made;
    for (int32_t i = 0; i < n; ++i) {
      // x = i makes every command distinct, so comparing with contents() checks the order.
      const IMG_FloatPoint p = {float(i), 0};
      made.push_back(IMG_Command_MovePoint(context, &p));
      EXPECT_EQ(IMG_CommandList_Append(list, made.back()), 0);
    }
    return made;
  }
  std::vector<IMG_Command*> contents() {
    std::vector<IMG_Command*> out;
    for (IMG_CommandListNode* n = list->first; n != nullptr; n = n->next) out.push_back(n->command);
    return out;
  }
  int64_t baseline = 0;
  IMG_CommandList* list = nullptr;
};

// 128 nodes fill the first block, leaving `previous` null. The 129th opens a second block that
// becomes `pool`, with the first one behind it and one node used.
TEST_F(CommandListTest, NodesComeIn128NodeBlocks) {
  std::vector<IMG_Command*> made = fill(128);
  EXPECT_EQ(list->pool->previous, nullptr);
  made.push_back(fill(1)[0]);
  ASSERT_NE(list->pool->previous, nullptr);
  EXPECT_EQ(list->pool->previous->previous, nullptr);
  EXPECT_EQ(list->pool->used, 1);
  EXPECT_EQ(list->count, 129);
  EXPECT_EQ(contents(), made);
  IMG_Command* c = nullptr;
  EXPECT_EQ(IMG_CommandList_Last(list, &c), 0);
  EXPECT_EQ(c, made.back());
}

// Cloning chains `inner` to `outer`, and removals through one iterator then fix the other's links.
// After `outer` removes node 2, `inner` had node 2 as previous and now has node 1.
TEST_F(CommandListTest, RemovalWhileAChainedIteratorWalks) {
  std::vector<IMG_Command*> made = fill(6);
  IMG_CommandListIterator outer, inner;
  IMG_CommandListIterator_Init(&outer, context, list);
  IMG_CommandListIterator_Begin(&outer);
  IMG_CommandListIterator_Next(&outer);  // on node 1
  ASSERT_EQ(IMG_CommandListIterator_Clone(&inner, &outer), 0);
  IMG_CommandListIterator_Next(&inner);  // on node 2, previous node 1
  IMG_CommandListIterator_Next(&inner);  // on node 3, previous node 2
  IMG_CommandListIterator_Next(&outer);  // on node 2
  // The outer iterator removes node 2, the inner one's previous.
  ASSERT_EQ(IMG_CommandListIterator_RemoveCurrent(&outer), 0);
  // RemoveCurrent only unlinks the node; the test releases the command.
  IMG_Command_Release(made[2]);
  EXPECT_EQ(inner.previous->command, made[1]);
  // The inner one walks on and removes node 4; the outer one, whose next
  // node is 3, goes on to 3 and then straight to 5.
  IMG_CommandListIterator_Next(&inner);
  ASSERT_EQ(IMG_CommandListIterator_Current(&inner), made[4]);
  ASSERT_EQ(IMG_CommandListIterator_RemoveCurrent(&inner), 0);
  IMG_Command_Release(made[4]);
  // Node 4 was removed after `outer` had already taken node 3 as its next, so `outer` goes to 3
  // and then straight to 5.
  IMG_CommandListIterator_Next(&outer);
  EXPECT_EQ(IMG_CommandListIterator_Current(&outer), made[3]);
  IMG_CommandListIterator_Next(&outer);
  EXPECT_EQ(IMG_CommandListIterator_Current(&outer), made[5]);
  EXPECT_EQ(contents(), (std::vector<IMG_Command*>{made[0], made[1], made[3], made[5]}));
  EXPECT_TRUE(messages.empty());
  // Standing on the node another one removes is reported and carried out.
  IMG_CommandListIterator_Next(&inner);
  ASSERT_EQ(IMG_CommandListIterator_Current(&inner), made[5]);
  ASSERT_EQ(IMG_CommandListIterator_RemoveCurrent(&inner), 0);
  IMG_Command_Release(made[5]);
  EXPECT_TRUE(logged("Imager Error removing == p->current\n"));
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(list->last->command, made[3]);
  // Unlink takes `inner` out of the chain, so `outer` no longer points on to it.
  EXPECT_EQ(IMG_CommandListIterator_Unlink(&inner), 0);
  EXPECT_EQ(outer.chainNext, nullptr);
}

// Removing the current node inside the loop still lets Next reach the following node. All 130
// nodes, across two blocks, are visited once each in order, and the list is left fully empty.
TEST_F(CommandListTest, RemovingEveryNodeVisitsEachOnce) {
  std::vector<IMG_Command*> made = fill(130);
  std::vector<IMG_Command*> seen;
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, context, list);
  for (IMG_CommandListIterator_Begin(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    IMG_Command* c = IMG_CommandListIterator_Current(&it);
    seen.push_back(c);
    ASSERT_EQ(IMG_CommandListIterator_RemoveCurrent(&it), 0);
    IMG_Command_Release(c);
  }
  EXPECT_EQ(seen, made);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  EXPECT_EQ(list->count, 0);
  int32_t empty = 0;
  EXPECT_EQ(IMG_CommandList_IsEmpty(list, &empty), 0);
  EXPECT_EQ(empty, 1);
}

TEST_F(CommandListTest, RemovingTheLastNodeThenAppending) {
  std::vector<IMG_Command*> made = fill(3);
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, context, list);
  IMG_CommandListIterator_Begin(&it);
  IMG_CommandListIterator_Next(&it);
  IMG_CommandListIterator_Next(&it);
  // Removing the final node moves the list's last back to node 1, and Next then reaches the end. A
  // later append goes after node 1.
  IMG_CommandListIterator_RemoveCurrent(&it);
  IMG_Command_Release(made[2]);
  IMG_CommandListIterator_Next(&it);
  EXPECT_TRUE(IMG_CommandListIterator_AtEnd(&it));
  EXPECT_EQ(list->last->command, made[1]);
  IMG_Command* extra = fill(1)[0];
  EXPECT_EQ(contents(), (std::vector<IMG_Command*>{made[0], made[1], extra}));
  // Replacing the current command hands back the old one.
  IMG_CommandListIterator_Begin(&it);
  IMG_Command* other = IMG_Command_InitPath(context);
  // The old command is handed back for the caller to release; `other` stays in the list for
  // TearDown.
  EXPECT_EQ(IMG_CommandListIterator_ReplaceCurrent(&it, other), made[0]);
  IMG_Command_Release(made[0]);
}

// Equality needs the same length and equal commands pairwise. [1,2] against [1,2,ClosePath]
// differs in length, and [1,2,DrawPath] against [1,2,ClosePath] differs in the last command.
TEST_F(CommandListTest, EqualsFindAndPop) {
  IMG_CommandList* other = IMG_CommandList_Create(context);
  for (int32_t v : {1, 2}) {
    IMG_CommandList_Append(list, IMGT_MakeCommand(context, IMG_COMMAND_MOVE_POINT, v));
    IMG_CommandList_Append(other, IMGT_MakeCommand(context, IMG_COMMAND_MOVE_POINT, v));
  }
  int32_t equal = 0;
  EXPECT_EQ(IMG_CommandList_Equals(list, other, &equal), 0);
  EXPECT_EQ(equal, 1);
  IMG_CommandList_Append(other, IMG_Command_ClosePath(context));
  EXPECT_EQ(IMG_CommandList_Equals(list, other, &equal), 0);
  EXPECT_EQ(equal, 0);
  IMG_CommandList_Append(list, IMG_Command_DrawPath(context));
  EXPECT_EQ(IMG_CommandList_Equals(list, other, &equal), 0);
  EXPECT_EQ(equal, 0);

  IMG_CommandCategoryPredicate drawing;
  // A category predicate for 16|32, a kind predicate for ClipPath or DrawPath, and an
  // any-predicate over both. Each matches only the DrawPath, the list's last node.
  IMG_CommandCategoryPredicate_Init(&drawing, context, 16 | 32);
  const uint16_t kinds[] = {IMG_COMMAND_CLIP_PATH, IMG_COMMAND_DRAW_PATH};
  IMG_CommandKindPredicate consumer;
  IMG_CommandKindPredicate_Init(&consumer, context, kinds, 2);
  const IMG_CommandPredicate* both[] = {&drawing.base, &consumer.base};
  IMG_CommandAnyPredicate any;
  IMG_CommandAnyPredicate_Init(&any, context, both, 2);
  IMG_CommandListPosition begin = IMG_CommandList_Begin(list), end = IMG_CommandList_End(list);
  IMG_CommandListPosition found;
  for (const IMG_CommandPredicate* p : {&drawing.base, &consumer.base, &any.base}) {
    ASSERT_EQ(IMG_CommandList_Find(list, &begin, &end, p, &found), 0);
    ASSERT_NE(found.node, nullptr);
    EXPECT_EQ(found.node, list->last);
  }
  // An empty range (begin to begin) yields no node and still returns 0.
  EXPECT_EQ(IMG_CommandList_Find(list, &begin, &begin, &any.base, &found), 0);
  EXPECT_EQ(found.node, nullptr);
  const uint16_t none[] = {IMG_COMMAND_INIT_CLIP};
  // Re-initialised with InitClip only, a kind the list does not contain, so the search finds
  // nothing.
  IMG_CommandKindPredicate_Init(&consumer, context, none, 1);
  EXPECT_EQ(IMG_CommandList_Find(list, &begin, &end, &consumer.base, &found), 0);
  EXPECT_EQ(found.node, nullptr);

  releaseAll(other);
  IMG_Command* c = reinterpret_cast<IMG_Command*>(1);
  // Popping an empty list succeeds and writes null.
  EXPECT_EQ(IMG_CommandList_PopFront(other, &c), 0);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(IMG_CommandList_Append(other, nullptr), -1);
  // A null first with a non-null last makes IsEmpty fail with -1. `last` is reset afterwards so
  // Destroy sees a consistent list.
  other->first = nullptr;
  other->last = other->pool->nodes;  // broken invariant
  EXPECT_EQ(IMG_CommandList_IsEmpty(other, &equal), -1);
  other->last = nullptr;
  IMG_CommandList_Destroy(other);
}

TEST_F(CommandListTest, AFailedBlockLeavesTheListAsItWas) {
  // 128 commands fill the first block exactly, so the next append must allocate a new one.
  std::vector<IMG_Command*> made = fill(128);
  IMG_Command* more = IMG_Command_InitPath(context);
  env.exhaust();
  // With the pool exhausted, the append fails and logs. The count and the order stay as they were.
  EXPECT_EQ(IMG_CommandList_Append(list, more), -1);
  EXPECT_TRUE(logged("Cannot allocate object IMG_CommandListItemPool file = "));
  EXPECT_EQ(list->count, 128);
  EXPECT_EQ(contents(), made);
  EXPECT_EQ(IMG_CommandList_Create(context), nullptr);
  EXPECT_TRUE(logged("Cannot allocate object IMG_CommandList file = "));
  // The pool is released before `more` is released, so TearDown can reach the baseline.
  env.release();
  IMG_Command_Release(more);
}

}  // namespace
