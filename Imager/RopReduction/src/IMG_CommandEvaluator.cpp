/*
 * Walks one step's command list while a drawing-attribute snapshot, copied from the step's
 * starting state by Init, takes in each command it passes, so the snapshot queries describe the
 * state at the current command. advance does the shared moving: the first call starts at the
 * list's head and later calls step past the current command. Each command reached is applied
 * before the stop test, so the command stopped on is part of the snapshot. FindEqual looks ahead
 * without moving or applying anything. ShareCurrent puts the command passed in at the current node
 * and releases the node's old one. A failed Init clears owner, and every later operation then
 * refuses.
 */
#include "Imager/RopReduction/src/IMG_CommandEvaluator.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

// These are the kinds NextDrawing stops at, whatever their category says, as
// IMG_CommandEvaluator_IsDrawingKind checks by a linear scan.
constexpr uint16_t kDrawingKinds[] = {
    IMG_COMMAND_DRAW_PATH,       IMG_COMMAND_DRAW_SCANLINE,   IMG_COMMAND_DRAW_LINE,
    IMG_COMMAND_DRAW_RECTANGLE,  IMG_COMMAND_DRAW_RECTANGLE_SET, IMG_COMMAND_CIRCLE,
    IMG_COMMAND_ELLIPSE,         IMG_COMMAND_BEZIER,          IMG_COMMAND_ROUND_RECTANGLE,
    IMG_COMMAND_DRAW_IMAGE_MASK, IMG_COMMAND_DRAW_IMAGE,
};

bool usable(const IMG_CommandEvaluator* e) { return e != nullptr && e->owner != nullptr; }

// The walk shared by Next and NextDrawing: stops at the first command for
// which stop() holds, applying each command passed to the snapshot.
template <class Stop>
int32_t advance(IMG_CommandEvaluator* e, Stop stop) {
  if (!usable(e)) return -1;
  // Position and started flag are kept so that a failed apply leaves the evaluator where it stood.
  IMG_CommandListIterator saved = e->position;
  const uint8_t wasStarted = e->started;
  if (e->started == 0) {
    if (IMG_CommandListIterator_Begin(&e->position) != 0) return -1;
    e->started = 1;
  } else if (IMG_CommandListIterator_Next(&e->position) != 0) {
    return -1;
  }
  // Running off the end leaves the current command null and still returns 0.
  while (IMG_Command* command = IMG_CommandListIterator_Current(&e->position)) {
    if (IMG_DrawingAttribute_ApplyCommand(&e->snapshot, command) != 0) {
      // Left where it stood; the commands applied so far stay in the snapshot.
      e->position = saved;
      e->started = wasStarted;
      return -1;
    }
    // The stop test comes after the apply, so the command stopped on is already in the snapshot.
    if (stop(command)) return 0;
    if (IMG_CommandListIterator_Next(&e->position) != 0) return -1;
  }
  return 0;
}

}  // namespace

bool IMG_CommandEvaluator_IsDrawingKind(uint16_t kind) {
  for (uint16_t k : kDrawingKinds)
    if (k == kind) return true;
  return false;
}

IMG_CommandEvaluator* IMG_CommandEvaluator_Create(IMG_JobContext* owner,
                                                  IMG_CommandSequence* step) {
  if (owner == nullptr || !IMG_CommandSequence_IsValid(step)) return nullptr;
  auto* e = static_cast<IMG_CommandEvaluator*>(IMG_RopMemory_AllocObject(
      owner, sizeof(IMG_CommandEvaluator), "IMG_CommandEvaluator", __FILE__, 38));
  if (e == nullptr) return nullptr;
  // A record whose Init failed is freed here rather than returned half-usable.
  if (IMG_CommandEvaluator_Init(e, owner, step) != 0) {
    IMG_RopMemory_Free(owner, e);
    return nullptr;
  }
  return e;
}

int32_t IMG_CommandEvaluator_Init(IMG_CommandEvaluator* e, IMG_JobContext* owner,
                                  IMG_CommandSequence* step) {
  if (e == nullptr || owner == nullptr || !IMG_CommandSequence_IsValid(step)) return -1;
  e->owner = owner;
  e->started = 0;
  e->step = step;
  e->list = step->commands;
  IMG_CommandListIterator_Init(&e->position, owner, step->commands);
  // The snapshot is zeroed and given its context before InitCopy fills it from the step's starting
  // state.
  e->snapshot = {};
  e->snapshot.context = owner;
  if (IMG_DrawingAttribute_InitCopy(&e->snapshot, &step->startState) != 0) {
    e->owner = nullptr;  // unusable: every later operation fails
    return -1;
  }
  return 0;
}

int32_t IMG_CommandEvaluator_Clear(IMG_CommandEvaluator* e) {
  if (!usable(e)) return -1;
  return IMG_DrawingAttribute_Clear(&e->snapshot);
}

int32_t IMG_CommandEvaluator_Destroy(IMG_CommandEvaluator* e) {
  if (!usable(e)) return -1;
  // The snapshot's references are released before the record is freed, and Clear's result is
  // returned even though the memory is gone either way.
  const int32_t result = IMG_CommandEvaluator_Clear(e);
  IMG_RopMemory_Free(e->owner, e);
  return result;
}

int32_t IMG_CommandEvaluator_Next(IMG_CommandEvaluator* e, uint8_t mask) {
  // A mask of 255 stops at any command whose category has a bit set; a mask of 0 never stops, so
  // the walk runs to the end.
  return advance(e, [mask](const IMG_Command* c) { return (c->category & mask) != 0; });
}

int32_t IMG_CommandEvaluator_NextDrawing(IMG_CommandEvaluator* e) {
  return advance(e, [](const IMG_Command* c) { return IMG_CommandEvaluator_IsDrawingKind(c->kind); });
}

int32_t IMG_CommandEvaluator_GetCurrent(IMG_CommandEvaluator* e, IMG_Command** command) {
  if (!usable(e) || command == nullptr) return -1;
  *command = IMG_CommandListIterator_Current(&e->position);
  return 0;
}

int32_t IMG_CommandEvaluator_GetLast(IMG_CommandEvaluator* e, IMG_Command** command) {
  if (!usable(e) || command == nullptr) return -1;
  return IMG_CommandList_Last(e->list, command);
}

int32_t IMG_CommandEvaluator_FindEqual(IMG_CommandEvaluator* e, const IMG_Command* command,
                                       uint8_t stopMask, IMG_Command** found) {
  if (!usable(e) || found == nullptr || !IMG_Command_IsValid(command) ||
      !IMG_CommandList_IsValid(e->list))
    return -1;
  *found = nullptr;
  IMG_CommandListNode* node;
  // The search starts where the next move would land: the list's first node before any move,
  // otherwise the node after the current one, or the node recorded when the current one was
  // removed or passed.
  if (e->started == 0) {
    node = e->list->first;
  } else if (e->position.current != nullptr) {
    node = e->position.current->next;
  } else {
    node = e->position.nextOfRemoved;  // past the end (or after a removal)
  }
  for (; node != nullptr; node = node->next) {
    int32_t equal = 0;
    if (IMG_Command_Compare(command, node->command, &equal) != 0) return -1;
    if (equal != 0) {
      *found = node->command;
      return 0;
    }
    // A command is tested for equality before the stop bits, so a stopping command that is itself
    // equal is still found.
    if ((node->command->category & stopMask) != 0) return 0;
  }
  return 0;
}

int32_t IMG_CommandEvaluator_ShareCurrent(IMG_CommandEvaluator* e, IMG_Command* found) {
  if (!usable(e) || !IMG_Command_IsValid(found)) return -1;
  IMG_Command* replaced = IMG_CommandListIterator_Current(&e->position);
  if (replaced == nullptr) return -1;
  // Putting a command in place of itself changes no references and counts no bytes.
  if (replaced == found) return 0;
  // The node's new reference first, so that a full count changes nothing.
  IMG_Command* held = nullptr;
  if (IMG_Command_AddReference(&held, found) != 0) return -1;
  IMG_CommandListIterator_ReplaceCurrent(&e->position, found);
  // The replaced command's bytes are counted as shared before its reference is released.
  int32_t result = IMG_CommandSequence_AddSharedBytes(e->step, replaced);
  if (IMG_Command_Release(replaced) != 0) result = -1;
  return result;
}

int32_t IMG_CommandEvaluator_Compare(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b,
                                     int32_t* equal) {
  // Only evaluators that have not moved are compared, and evaluators on different lists are
  // unequal without their snapshots being looked at.
  if (!usable(a) || !usable(b) || equal == nullptr || a->started != 0 || b->started != 0)
    return -1;
  if (a->list != b->list) {
    *equal = 0;
    return 0;
  }
  return IMG_DrawingAttribute_Compare(&a->snapshot, &b->snapshot, equal);
}

int32_t IMG_CommandEvaluator_AttributesEqual(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b,
                                             int32_t* equal) {
  if (!usable(a) || !usable(b)) return -1;
  // Unlike Compare, this works at any position and compares only the two snapshots.
  return IMG_DrawingAttribute_Equals(&a->snapshot, &b->snapshot, equal);
}

int32_t IMG_CommandEvaluator_IsColorBlack(IMG_CommandEvaluator* e, int32_t* black) {
  return usable(e) ? IMG_DrawingAttribute_IsColorBlack(&e->snapshot, black) : -1;
}

int32_t IMG_CommandEvaluator_IsColorBWPattern(IMG_CommandEvaluator* e, int32_t* pattern) {
  return usable(e) ? IMG_DrawingAttribute_IsColorBWPattern(&e->snapshot, pattern) : -1;
}

int32_t IMG_CommandEvaluator_GetDrawMode(IMG_CommandEvaluator* e, int32_t* mode) {
  return usable(e) ? IMG_DrawingAttribute_GetDrawMode(&e->snapshot, mode) : -1;
}

int32_t IMG_CommandEvaluator_GetColorCommand(IMG_CommandEvaluator* e, int32_t which,
                                             IMG_Command** command) {
  return usable(e) ? IMG_DrawingAttribute_GetColorCommand(&e->snapshot, which, command) : -1;
}

int32_t IMG_CommandEvaluator_GetClipKind(IMG_CommandEvaluator* e, int32_t* kind) {
  return usable(e) ? IMG_DrawingAttribute_GetClipKind(&e->snapshot, kind) : -1;
}
