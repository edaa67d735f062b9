/*
 * Keeps command pointers in a singly linked list whose nodes are carved from 128-node blocks
 * chained newest first. Append takes the next free node of the newest block, and neither PopFront
 * nor a removal gives a node back, so every node lives until Destroy frees the blocks. Searches go
 * through predicate records whose first member holds a test function, which Find and testAny reach
 * through IMG_CommandPredicate_Test. Iterators walk the list and may unlink the node under them;
 * clones of an iterator form a doubly linked group, so a removal can repair the other members'
 * previous pointers. Begin must run before an iterator walks, and node pointers held by any
 * iterator dangle after Destroy.
 */
#include "Imager/RopReduction/src/IMG_CommandList.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/src/IMG_Log.h"

namespace {

// The cast holds because Init builds the kind predicate with base as its first member. The loop
// runs over all kinds without stopping, so duplicates in the array change nothing, and with count
// 0 nothing matches. A null array is accepted only when count is 0.
int32_t testKinds(const IMG_CommandPredicate* p, const IMG_Command* command, int32_t* match) {
  const auto* k = reinterpret_cast<const IMG_CommandKindPredicate*>(p);
  if (command == nullptr || match == nullptr || (k->kinds == nullptr && k->count > 0)) return -1;
  *match = 0;
  for (int32_t i = 0; i < k->count; ++i)
    if (k->kinds[i] == command->kind) *match = 1;
  return 0;
}

// Any shared bit is a match: a category of 0x06 against a mask of 0x04 gives 1, while a mask of 0
// never matches.
int32_t testCategory(const IMG_CommandPredicate* p, const IMG_Command* command, int32_t* match) {
  if (command == nullptr || match == nullptr) return -1;
  *match = (command->category & reinterpret_cast<const IMG_CommandCategoryPredicate*>(p)->mask) != 0;
  return 0;
}

// The command is not checked here; each inner predicate checks it. The walk stops at the first
// match. An inner error, including a null entry that IMG_CommandPredicate_Test rejects, ends the
// walk with -1. With count 0 the result is no match.
int32_t testAny(const IMG_CommandPredicate* p, const IMG_Command* command, int32_t* match) {
  const auto* any = reinterpret_cast<const IMG_CommandAnyPredicate*>(p);
  if (match == nullptr || (any->predicates == nullptr && any->count > 0)) return -1;
  *match = 0;
  for (int32_t i = 0; i < any->count; ++i) {
    if (IMG_CommandPredicate_Test(any->predicates[i], command, match) != 0) return -1;
    if (*match != 0) return 0;
  }
  return 0;
}

// A node for an append: the newest block's next one, or a new block.
IMG_CommandListNode* takeNode(IMG_CommandList* list) {
  IMG_CommandListItemPool* block = list->pool;
  // This covers both no block yet and a full newest block. At 128 nodes per block, the 129th
  // append allocates a second block and links it to the first through previous. If the allocation
  // fails the list is untouched and Append returns -1.
  if (block == nullptr || block->used >= IMG_COMMAND_LIST_BLOCK_NODES) {
    auto* fresh = static_cast<IMG_CommandListItemPool*>(IMG_RopMemory_AllocObject(
        list->context, sizeof(IMG_CommandListItemPool), "IMG_CommandListItemPool", __FILE__,
        __LINE__));
    if (fresh == nullptr) return nullptr;
    fresh->previous = block;
    fresh->used = 0;
    list->pool = fresh;
    block = fresh;
  }
  return &block->nodes[block->used++];
}

}  // namespace

// The kinds array is borrowed, not copied, so it must outlive every test. A negative count is
// refused.
int32_t IMG_CommandKindPredicate_Init(IMG_CommandKindPredicate* p, IMG_JobContext* context,
                                      const uint16_t* kinds, int32_t count) {
  if (p == nullptr || count < 0) return -1;
  *p = {{context, testKinds}, kinds, count};
  return 0;
}

int32_t IMG_CommandCategoryPredicate_Init(IMG_CommandCategoryPredicate* p,
                                          IMG_JobContext* context, uint8_t mask) {
  if (p == nullptr) return -1;
  *p = {{context, testCategory}, mask};
  return 0;
}

// The predicate array is borrowed, and its entries may themselves be Any predicates, which nests
// the walk.
int32_t IMG_CommandAnyPredicate_Init(IMG_CommandAnyPredicate* p, IMG_JobContext* context,
                                     const IMG_CommandPredicate* const* predicates,
                                     int32_t count) {
  if (p == nullptr || count < 0) return -1;
  *p = {{context, testAny}, predicates, count};
  return 0;
}

int32_t IMG_CommandPredicate_Test(const IMG_CommandPredicate* p, const IMG_Command* command,
                                  int32_t* match) {
  if (p == nullptr || p->test == nullptr) return -1;
  return p->test(p, command, match);
}

// The list starts empty with no block; the first Append allocates one.
IMG_CommandList* IMG_CommandList_Create(IMG_JobContext* context) {
  if (context == nullptr) return nullptr;
  auto* list = static_cast<IMG_CommandList*>(IMG_RopMemory_AllocObject(
      context, sizeof(IMG_CommandList), "IMG_CommandList", __FILE__, __LINE__));
  if (list == nullptr) return nullptr;
  *list = {context, nullptr, nullptr, nullptr, 0};
  return list;
}

// Only the two ends are checked. Both null requires count 0, and both set is accepted without
// checking count or the links in between.
bool IMG_CommandList_IsValid(const IMG_CommandList* list) {
  if (list == nullptr || list->context == nullptr) return false;
  if (list->first == nullptr || list->last == nullptr)
    return list->first == nullptr && list->last == nullptr && list->count == 0;
  return true;
}

// Blocks are freed newest first by following previous. The nodes go with their blocks, but the
// commands they point at are not touched.
int32_t IMG_CommandList_Destroy(IMG_CommandList* list) {
  if (list == nullptr || list->context == nullptr) return -1;
  IMG_CommandListItemPool* block = list->pool;
  while (block != nullptr) {
    IMG_CommandListItemPool* previous = block->previous;
    IMG_RopMemory_Free(list->context, block);
    block = previous;
  }
  IMG_RopMemory_Free(list->context, list);
  return 0;
}

int32_t IMG_CommandList_Append(IMG_CommandList* list, IMG_Command* command) {
  if (!IMG_CommandList_IsValid(list) || command == nullptr) return -1;
  IMG_CommandListNode* node = takeNode(list);
  if (node == nullptr) return -1;
  // takeNode returns the node as it lies in the block, so next must be set here before the node
  // becomes last.
  node->next = nullptr;
  node->command = command;
  if (list->last == nullptr) {
    list->first = node;
  } else {
    list->last->next = node;
  }
  list->last = node;
  ++list->count;
  return 0;
}

// On an empty list *command becomes NULL and 0 is returned, so a caller tells empty from error by
// the null. The caller receives the node's reference. When the popped node was the only one, first
// already became NULL through its next, and last is cleared to match.
int32_t IMG_CommandList_PopFront(IMG_CommandList* list, IMG_Command** command) {
  if (!IMG_CommandList_IsValid(list) || command == nullptr) return -1;
  IMG_CommandListNode* node = list->first;
  *command = nullptr;
  if (node == nullptr) return 0;
  *command = node->command;
  list->first = node->next;
  if (list->last == node) list->last = nullptr;
  --list->count;
  return 0;
}

int32_t IMG_CommandList_First(IMG_CommandList* list, IMG_Command** command) {
  if (!IMG_CommandList_IsValid(list) || command == nullptr) return -1;
  *command = list->first != nullptr ? list->first->command : nullptr;
  return 0;
}

int32_t IMG_CommandList_Last(IMG_CommandList* list, IMG_Command** command) {
  if (!IMG_CommandList_IsValid(list) || command == nullptr) return -1;
  *command = list->last != nullptr ? list->last->command : nullptr;
  return 0;
}

int32_t IMG_CommandList_IsEmpty(IMG_CommandList* list, int32_t* empty) {
  if (!IMG_CommandList_IsValid(list) || empty == nullptr) return -1;
  *empty = list->count == 0 ? 1 : 0;
  return 0;
}

// Different counts mean unequal at once. Identical pointers skip the compare; otherwise
// IMG_Command_Compare decides, and a failure there makes the whole call return -1. equal becomes 1
// only when both walks end together.
int32_t IMG_CommandList_Equals(IMG_CommandList* a, IMG_CommandList* b, int32_t* equal) {
  if (!IMG_CommandList_IsValid(a) || !IMG_CommandList_IsValid(b) || equal == nullptr) return -1;
  *equal = 0;
  if (a->count != b->count) return 0;
  const IMG_CommandListNode* p = a->first;
  const IMG_CommandListNode* q = b->first;
  for (; p != nullptr && q != nullptr; p = p->next, q = q->next) {
    if (p->command == q->command) continue;
    int32_t same = 0;
    if (IMG_Command_Compare(p->command, q->command, &same) != 0) return -1;
    if (same == 0) return 0;
  }
  *equal = (p == nullptr && q == nullptr) ? 1 : 0;
  return 0;
}

IMG_CommandListPosition IMG_CommandList_Begin(IMG_CommandList* list) {
  return {list, list != nullptr ? list->first : nullptr};
}

IMG_CommandListPosition IMG_CommandList_End(IMG_CommandList* list) { return {list, nullptr}; }

// found->list is copied from start. found->node stays NULL both when nothing matches and on a
// predicate error. If end's node is never met on the walk, for example when it is NULL or lies
// before start, the search runs to the end of the list.
int32_t IMG_CommandList_Find(IMG_CommandList* list, const IMG_CommandListPosition* start,
                             const IMG_CommandListPosition* end,
                             const IMG_CommandPredicate* predicate,
                             IMG_CommandListPosition* found) {
  if (!IMG_CommandList_IsValid(list) || start == nullptr || end == nullptr ||
      predicate == nullptr || found == nullptr)
    return -1;
  *found = {start->list, nullptr};
  for (IMG_CommandListNode* node = start->node; node != nullptr && node != end->node;
       node = node->next) {
    int32_t match = 0;
    if (IMG_CommandPredicate_Test(predicate, node->command, &match) != 0) return -1;
    if (match != 0) {
      found->node = node;
      return 0;
    }
  }
  return 0;
}

// The iterator starts as the lead of its own one-member group (chain is it) with no current node,
// so AtEnd is true until Begin runs.
int32_t IMG_CommandListIterator_Init(IMG_CommandListIterator* it, IMG_JobContext* context,
                                     IMG_CommandList* list) {
  if (it == nullptr) return -1;
  *it = {context, list, nullptr, nullptr, nullptr, it, nullptr, nullptr};
  return 0;
}

int32_t IMG_CommandListIterator_Begin(IMG_CommandListIterator* it) {
  if (it == nullptr || !IMG_CommandList_IsValid(it->list)) return -1;
  it->previous = nullptr;
  it->nextOfRemoved = nullptr;
  it->current = it->list->first;
  return 0;
}

// After a removal current is NULL, but nextOfRemoved may still hold the following node, so both
// must be NULL to mean the end.
bool IMG_CommandListIterator_AtEnd(const IMG_CommandListIterator* it) {
  return it == nullptr || (it->current == nullptr && it->nextOfRemoved == nullptr);
}

IMG_Command* IMG_CommandListIterator_Current(const IMG_CommandListIterator* it) {
  return it != nullptr && it->current != nullptr ? it->current->command : nullptr;
}

int32_t IMG_CommandListIterator_Next(IMG_CommandListIterator* it) {
  if (it == nullptr) return -1;
  if (it->current == nullptr && it->nextOfRemoved == nullptr) return 0;
  // After a removal, previous is left as it is because it is already the predecessor of
  // nextOfRemoved. Example: in A, B, C with current B and previous A, removing B links A to C;
  // Next then makes C current while previous stays A.
  if (it->nextOfRemoved != nullptr) {
    it->current = it->nextOfRemoved;
    it->nextOfRemoved = nullptr;
    return 0;
  }
  it->previous = it->current;
  it->current = it->current->next;
  return 0;
}

// The call fails when there is no current node, so two removals need a Next between them. The
// removed node's command is not released, and Current returns NULL afterwards, so read the command
// before removing.
int32_t IMG_CommandListIterator_RemoveCurrent(IMG_CommandListIterator* it) {
  if (it == nullptr || it->current == nullptr || !IMG_CommandList_IsValid(it->list)) return -1;
  IMG_CommandListNode* removed = it->current;
  // Walk the whole group from its first iterator.
  IMG_CommandListIterator* first = it->chain != nullptr ? it->chain : it;
  while (first->chainPrevious != nullptr) first = first->chainPrevious;
  // Starting at chain and then following chainPrevious reaches the group's first member even when
  // chain does not point at it.
  for (IMG_CommandListIterator* p = first; p != nullptr; p = p->chainNext) {
    if (p == it) continue;
    // An iterator whose previous was the removed node now stands after it->previous. An iterator
    // whose current or nextOfRemoved is the removed node is only logged and keeps pointing at the
    // unlinked node.
    if (p->previous == removed) p->previous = it->previous;
    if (p->current == removed) IMG_LogPrintf(it->context, "Imager Error removing == p->current\n");
    if (p->nextOfRemoved == removed)
      IMG_LogPrintf(it->context, "Imager Error removing == p->nextOfRemoved\n");
  }
  IMG_CommandList* list = it->list;
  if (it->previous != nullptr) {
    it->previous->next = removed->next;
  } else {
    list->first = removed->next;
  }
  // When the tail is removed, last becomes its predecessor. That is NULL when the list is now
  // empty, in which case first was already set to removed->next, which is NULL.
  if (list->last == removed) list->last = it->previous;
  it->nextOfRemoved = removed->next;
  it->current = nullptr;
  --list->count;
  return 0;
}

// No reference is taken or dropped; the old command goes back to the caller. After a removal
// current is cleared, so the call returns NULL.
IMG_Command* IMG_CommandListIterator_ReplaceCurrent(IMG_CommandListIterator* it,
                                                    IMG_Command* command) {
  if (it == nullptr || it->current == nullptr) return nullptr;
  IMG_Command* old = it->current->command;
  it->current->command = command;
  return old;
}

// The copy takes the existing iterator's list and position, then is inserted right after it in the
// group. Example: cloning Y from lead X gives X, Y; cloning Z from X then gives X, Z, Y, all with
// chain X. Cloning onto itself is refused because the iterator would then link to itself.
int32_t IMG_CommandListIterator_Clone(IMG_CommandListIterator* copy,
                                      IMG_CommandListIterator* existing) {
  if (copy == nullptr || existing == nullptr || copy == existing) return -1;
  *copy = *existing;
  copy->chain = existing->chain != nullptr ? existing->chain : existing;
  copy->chainPrevious = existing;
  copy->chainNext = existing->chainNext;
  if (existing->chainNext != nullptr) existing->chainNext->chainPrevious = copy;
  existing->chainNext = copy;
  return 0;
}

// Afterwards the iterator leads a group of its own again and keeps its list position.
int32_t IMG_CommandListIterator_Unlink(IMG_CommandListIterator* it) {
  if (it == nullptr) return -1;
  IMG_CommandListIterator* head = it->chain;
  if (it->chainPrevious != nullptr) it->chainPrevious->chainNext = it->chainNext;
  if (it->chainNext != nullptr) it->chainNext->chainPrevious = it->chainPrevious;
  // When the group's first iterator leaves, the next one leads the group.
  if (head == it && it->chainNext != nullptr) {
    IMG_CommandListIterator* lead = it->chainNext;
    // Every remaining member, not only the new lead, is repointed so that chain still names the
    // group's first.
    for (IMG_CommandListIterator* p = lead; p != nullptr; p = p->chainNext) p->chain = lead;
  }
  it->chain = it;
  it->chainPrevious = nullptr;
  it->chainNext = nullptr;
  return 0;
}
