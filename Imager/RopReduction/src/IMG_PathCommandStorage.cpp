/*
 * Holds a path as a list of counted command references: Append takes one reference per entry, and
 * Clear and Destroy give them back. MoveAll transfers entries between stores, for example into a
 * clip, and Copy builds a new store whose list shares the same commands. Replay starts a fresh
 * path in a filter with InitPath and then re-issues every entry in order.
 */
#include "Imager/RopReduction/src/IMG_PathCommandStorage.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/src/IMG_CommandFilter.h"

IMG_PathCommandStorage* IMG_PathCommandStorage_Create(IMG_JobContext* context) {
  if (context == nullptr) return nullptr;
  auto* storage = static_cast<IMG_PathCommandStorage*>(IMG_RopMemory_AllocObject(
      context, sizeof(IMG_PathCommandStorage), "IMG_PathCommandStorage", __FILE__, __LINE__));
  // If the list cannot be made, the record is freed and NULL returned, so a store never exists
  // without its list.
  if (storage == nullptr) return nullptr;
  storage->context = context;
  storage->list = IMG_CommandList_Create(context);
  if (storage->list == nullptr) {
    IMG_RopMemory_Free(context, storage);
    return nullptr;
  }
  return storage;
}

bool IMG_PathCommandStorage_IsValid(const IMG_PathCommandStorage* storage) {
  if (storage == nullptr || storage->context == nullptr ||
      !IMG_CommandList_IsValid(storage->list))
    return false;
  // Every node is checked, so validity costs a walk of the whole list.
  for (const IMG_CommandListNode* n = storage->list->first; n != nullptr; n = n->next)
    if (!IMG_Command_IsValid(n->command)) return false;
  return true;
}

int32_t IMG_PathCommandStorage_Append(IMG_PathCommandStorage* storage, IMG_Command* command) {
  if (storage == nullptr || !IMG_CommandList_IsValid(storage->list) || command == nullptr)
    return -1;
  IMG_Command* held = nullptr;
  // The reference is first taken into a local, so that it can be undone if the list refuses the
  // node.
  if (IMG_Command_AddReference(&held, command) != 0) return -1;
  if (IMG_CommandList_Append(storage->list, held) != 0) {
    --held->references;  // the reference just taken; the caller still holds one
    return -1;
  }
  return 0;
}

int32_t IMG_PathCommandStorage_MoveAll(IMG_PathCommandStorage* source,
                                       IMG_PathCommandStorage* target) {
  if (source == nullptr || target == nullptr || !IMG_CommandList_IsValid(source->list)) return -1;
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, source->context, source->list);
  for (IMG_CommandListIterator_Begin(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    IMG_Command* command = IMG_CommandListIterator_Current(&it);
    // Each command is appended to the target, with a new reference, before the source's node is
    // removed and its reference released, so its count never drops to zero during the move. On
    // failure the moved entries stay in the target and the rest stay in the source.
    if (IMG_PathCommandStorage_Append(target, command) != 0) return -1;
    IMG_CommandListIterator_RemoveCurrent(&it);
    if (IMG_Command_Release(command) != 0) return -1;
  }
  return 0;
}

int32_t IMG_PathCommandStorage_Equals(IMG_PathCommandStorage* a, IMG_PathCommandStorage* b,
                                      int32_t* equal) {
  if (a == nullptr || b == nullptr) return -1;
  // Null stores fail; otherwise the lists decide, and their comparison sets *equal.
  return IMG_CommandList_Equals(a->list, b->list, equal);
}

int32_t IMG_PathCommandStorage_Replay(IMG_PathCommandStorage* storage, IMG_CommandFilter* target) {
  if (!IMG_PathCommandStorage_IsValid(storage) || target == nullptr ||
      target->operations.InitPath == nullptr)
    return -1;
  // InitPath starts a fresh path in the target so that nothing it held joins this one. The
  // commands then go out in list order with the hand-over flag clear.
  if (target->operations.InitPath(target) != 0) return -1;
  for (IMG_CommandListNode* n = storage->list->first; n != nullptr; n = n->next)
    if (IMG_Command_Replay(n->command, target, 0) != 0) return -1;
  return 0;
}

int32_t IMG_PathCommandStorage_Clear(IMG_PathCommandStorage* storage) {
  if (storage == nullptr || !IMG_CommandList_IsValid(storage->list)) return -1;
  int32_t result = 0;
  IMG_Command* command = nullptr;
  // Popping continues after a failed release, so every entry leaves the list, but the failure is
  // reported.
  while (IMG_CommandList_PopFront(storage->list, &command) == 0 && command != nullptr)
    if (IMG_Command_Release(command) != 0) result = -1;
  return result;
}

int32_t IMG_PathCommandStorage_Destroy(IMG_PathCommandStorage* storage) {
  if (storage == nullptr || storage->context == nullptr) return -1;
  const int32_t cleared = IMG_PathCommandStorage_Clear(storage);
  if (storage->list != nullptr) IMG_CommandList_Destroy(storage->list);
  // The record is freed even when clearing failed, and the clear result is returned.
  IMG_RopMemory_Free(storage->context, storage);
  return cleared;
}

IMG_PathCommandStorage* IMG_PathCommandStorage_Copy(IMG_PathCommandStorage* source) {
  if (!IMG_PathCommandStorage_IsValid(source)) return nullptr;
  IMG_PathCommandStorage* copy = IMG_PathCommandStorage_Create(source->context);
  if (copy == nullptr) return nullptr;
  // The copy shares the same commands, each with one more reference, and a partial copy is
  // destroyed on failure.
  for (IMG_CommandListNode* n = source->list->first; n != nullptr; n = n->next)
    if (IMG_PathCommandStorage_Append(copy, n->command) != 0) {
      IMG_PathCommandStorage_Destroy(copy);
      return nullptr;
    }
  return copy;
}

int32_t IMG_PathCommandStorage_Rebind(IMG_PathCommandStorage* storage) {
  if (storage == nullptr || !IMG_CommandList_IsValid(storage->list)) return -1;
  // The first failure returns -1, and later entries are not rebound.
  for (IMG_CommandListNode* n = storage->list->first; n != nullptr; n = n->next)
    if (IMG_Command_Rebind(n->command) != 0) return -1;
  return 0;
}
