// The ordered container of command objects used by the recorded steps and by
// the stored paths and clips: a singly linked list whose nodes come from
// blocks of 128 (never returned one by one), walked by iterators that may
// remove the node under them while other iterators of the same chain stay
// consistent, and searched with small predicate objects.
//
// A node holds one reference to its command: the one handed over by whoever
// appended it. The list never adds or drops references itself. Every
// operation returns 0 or -1 (missing argument or broken invariant).
#pragma once

#include <cstdint>

struct IMG_Command;
struct IMG_JobContext;

constexpr int32_t IMG_COMMAND_LIST_BLOCK_NODES = 128;

struct IMG_CommandListNode {
  IMG_CommandListNode* next;
  IMG_Command* command;
};

struct IMG_CommandListItemPool {
  IMG_CommandListItemPool* previous;  // the block allocated before
  IMG_CommandListNode nodes[IMG_COMMAND_LIST_BLOCK_NODES];
  int32_t used;  // nodes handed out, 0..128
};

struct IMG_CommandList {
  IMG_JobContext* context;
  IMG_CommandListNode* first;
  IMG_CommandListNode* last;
  IMG_CommandListItemPool* pool;  // the newest block
  int32_t count;
};

struct IMG_CommandListIterator {
  IMG_JobContext* context;
  IMG_CommandList* list;
  IMG_CommandListNode* previous;
  IMG_CommandListNode* current;        // none after a removal or at the end
  IMG_CommandListNode* nextOfRemoved;  // after a removal: the node that becomes current
  IMG_CommandListIterator* chain;      // the first iterator of the group
  IMG_CommandListIterator* chainPrevious;
  IMG_CommandListIterator* chainNext;
};

// A place in a list for the search.
struct IMG_CommandListPosition {
  IMG_CommandList* list;
  IMG_CommandListNode* node;  // NULL: the end
};

struct IMG_CommandPredicate;
typedef int32_t (*IMG_CommandPredicateTest)(const IMG_CommandPredicate* predicate,
                                            const IMG_Command* command, int32_t* match);

struct IMG_CommandPredicate {
  IMG_JobContext* context;
  IMG_CommandPredicateTest test;
};

struct IMG_CommandKindPredicate {  // the command's kind is one of kinds
  IMG_CommandPredicate base;
  const uint16_t* kinds;
  int32_t count;
};

struct IMG_CommandCategoryPredicate {  // category & mask non-zero
  IMG_CommandPredicate base;
  uint8_t mask;
};

struct IMG_CommandAnyPredicate {  // the first matching predicate stops the walk
  IMG_CommandPredicate base;
  const IMG_CommandPredicate* const* predicates;
  int32_t count;
};

int32_t IMG_CommandKindPredicate_Init(IMG_CommandKindPredicate* p, IMG_JobContext* context,
                                      const uint16_t* kinds, int32_t count);
int32_t IMG_CommandCategoryPredicate_Init(IMG_CommandCategoryPredicate* p,
                                          IMG_JobContext* context, uint8_t mask);
int32_t IMG_CommandAnyPredicate_Init(IMG_CommandAnyPredicate* p, IMG_JobContext* context,
                                     const IMG_CommandPredicate* const* predicates, int32_t count);
int32_t IMG_CommandPredicate_Test(const IMG_CommandPredicate* p, const IMG_Command* command,
                                  int32_t* match);

// NULL after "Cannot allocate object IMG_CommandList ...".
IMG_CommandList* IMG_CommandList_Create(IMG_JobContext* context);
// Frees every block and the record; the commands must have been released.
int32_t IMG_CommandList_Destroy(IMG_CommandList* list);
bool IMG_CommandList_IsValid(const IMG_CommandList* list);
int32_t IMG_CommandList_Append(IMG_CommandList* list, IMG_Command* command);
int32_t IMG_CommandList_PopFront(IMG_CommandList* list, IMG_Command** command);
int32_t IMG_CommandList_First(IMG_CommandList* list, IMG_Command** command);
int32_t IMG_CommandList_Last(IMG_CommandList* list, IMG_Command** command);
int32_t IMG_CommandList_IsEmpty(IMG_CommandList* list, int32_t* empty);
int32_t IMG_CommandList_Equals(IMG_CommandList* a, IMG_CommandList* b, int32_t* equal);
// From start up to (not including) end; found->node NULL when nothing matches.
int32_t IMG_CommandList_Find(IMG_CommandList* list, const IMG_CommandListPosition* start,
                             const IMG_CommandListPosition* end,
                             const IMG_CommandPredicate* predicate,
                             IMG_CommandListPosition* found);
// The first and the end position of a list.
IMG_CommandListPosition IMG_CommandList_Begin(IMG_CommandList* list);
IMG_CommandListPosition IMG_CommandList_End(IMG_CommandList* list);

int32_t IMG_CommandListIterator_Init(IMG_CommandListIterator* it, IMG_JobContext* context,
                                     IMG_CommandList* list);
int32_t IMG_CommandListIterator_Begin(IMG_CommandListIterator* it);
bool IMG_CommandListIterator_AtEnd(const IMG_CommandListIterator* it);
IMG_Command* IMG_CommandListIterator_Current(const IMG_CommandListIterator* it);
int32_t IMG_CommandListIterator_Next(IMG_CommandListIterator* it);
int32_t IMG_CommandListIterator_RemoveCurrent(IMG_CommandListIterator* it);
// Puts command into the current node; the one it held (NULL without a current node).
IMG_Command* IMG_CommandListIterator_ReplaceCurrent(IMG_CommandListIterator* it,
                                                    IMG_Command* command);
int32_t IMG_CommandListIterator_Clone(IMG_CommandListIterator* copy,
                                      IMG_CommandListIterator* existing);
int32_t IMG_CommandListIterator_Unlink(IMG_CommandListIterator* it);
