/*
 * Records the commands of one raster-operation step in a list whose nodes each hold a reference,
 * and keeps the step's counters and byte sums matched to that list on every add and removal.
 * Commands enter through AddCommand, which also applies them to the caller's running attribute
 * snapshot. They leave through RemoveCommands, or through Replay, which re-issues them into a
 * filter, directly or through a converter, and can release each command it visits. The start-state
 * copy supplies the attributes, open path and matrix a replay needs before its first command.
 * Every public operation first checks IsValid.
 */
#include "Imager/RopReduction/src/IMG_CommandSequence.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandConverter.h"
#include "Imager/RopReduction/src/IMG_CommandConverterDiToDm.h"
#include "Imager/RopReduction/src/IMG_CommandConverterIc.h"
#include "Imager/RopReduction/src/IMG_CommandEvaluator.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/RopReduction/src/IMG_RopSequence.h"
#include "Imager/src/IMG_CommandFilter.h"

namespace {

typedef IMG_CommandSequence Step;

// True for the categories a step may hold: attribute, any drawing, clip and path commands.
// AddCommand rejects anything else.
bool recordable(uint8_t category) {
  return IMG_Command_IsAttributeCategory(category) || IMG_Command_IsAnyDrawingCategory(category) ||
         category == IMG_COMMAND_CLIP || category == IMG_COMMAND_PATH;
}

// Raises (+1) or undoes (-1) what a command counts for in the step.
void count(Step* s, const IMG_Command* c, int32_t sign) {
  // The sign is widened before multiplying so the product is 64-bit; removing a 100-byte command
  // subtracts 100.
  s->recordedBytes += int64_t{sign} * c->size;
  // Only mode 2 clips are counted, which is the case CreateClipConverter tests for; the mode is
  // ignored for the other kinds.
  const int32_t mode = IMG_CommandPath_ClipMode(c);
  switch (c->kind) {
    case IMG_COMMAND_DRAW_PATH: s->drawPathCount += sign; break;
    case IMG_COMMAND_INIT_CLIP: s->initClipCount += sign; break;
    case IMG_COMMAND_CLIP_PATH:
      if (mode == 2) s->clipPathCount += sign;
      break;
    case IMG_COMMAND_SET_RECTANGLE_CLIP:
      if (mode == 2) s->rectangleClipCount += sign;
      break;
    default: break;
  }
}

// Unlinks the iterator's node and undoes every count the command raised, so
// that a step emptied by a replay counts nothing.
IMG_Command* removeCurrent(Step* s, IMG_CommandListIterator* it) {
  IMG_Command* c = IMG_CommandListIterator_Current(it);
  IMG_CommandListIterator_RemoveCurrent(it);
  count(s, c, -1);
  // drawingCount is kept outside count(), so AddCommand raises it beside count(s, c, +1) and this
  // line mirrors it.
  if (IMG_Command_IsAnyDrawingCategory(c->category)) --s->drawingCount;
  return c;
}

// Commands that use up an open path; Replay's two forward searches look for these.
bool consumes(const IMG_Command* c) {
  return c->kind == IMG_COMMAND_CLIP_PATH || c->kind == IMG_COMMAND_DRAW_PATH;
}

}  // namespace

// A negative counter or byte sum would mean a removal was undone twice, so the step is then
// treated as invalid.
bool IMG_CommandSequence_IsValid(const IMG_CommandSequence* s) {
  return s != nullptr && s->context != nullptr && (s->ropKind == 0 || s->ropKind == 1) &&
         s->commands != nullptr && s->closed <= 1 && s->drawingCount >= 0 &&
         s->drawPathCount >= 0 && s->clipPathCount >= 0 && s->initClipCount >= 0 &&
         s->rectangleClipCount >= 0 && s->recordedBytes >= 0 && s->sharedBytes >= 0;
}

IMG_CommandSequence* IMG_CommandSequence_Create(IMG_JobContext* context, int32_t ropKind,
                                                int32_t ropCode, IMG_DrawingAttribute* running) {
  // Fails before allocating anything on a missing context, a ropKind other than 0 or 1, or an
  // invalid running snapshot.
  if (context == nullptr || (ropKind != 0 && ropKind != 1) ||
      !IMG_DrawingAttribute_IsValid(running))
    return nullptr;
  auto* s = static_cast<Step*>(
      IMG_RopMemory_AllocObject(context, sizeof(Step), "IMG_CommandSequence", __FILE__, __LINE__));
  if (s == nullptr) return nullptr;
  // Zeroing leaves every counter, the closed flag and every candidate slot at zero or null, which
  // AttachCandidate's search for an empty slot relies on.
  std::memset(static_cast<void*>(s), 0, sizeof(Step));
  s->context = context;
  s->ropKind = ropKind;
  s->ropCode = ropCode;
  // Each failure path undoes what was made before it, in reverse order.
  if (IMG_DrawingAttribute_InitCopy(&s->startState, running) != 0) {
    IMG_RopMemory_Free(context, s);
    return nullptr;
  }
  s->commands = IMG_CommandList_Create(context);
  if (s->commands == nullptr) {
    IMG_DrawingAttribute_Clear(&s->startState);
    IMG_RopMemory_Free(context, s);
    return nullptr;
  }
  return s;
}

// Each node holds one reference, so every command is popped and released before the list goes. A
// failed release or clear makes the result -1 but teardown continues and the memory is still
// freed.
int32_t IMG_CommandSequence_Destroy(IMG_CommandSequence* s) {
  if (s == nullptr || s->context == nullptr) return -1;
  int32_t result = 0;
  if (s->commands != nullptr) {
    IMG_Command* c = nullptr;
    while (IMG_CommandList_PopFront(s->commands, &c) == 0 && c != nullptr)
      if (IMG_Command_Release(c) != 0) result = -1;
    IMG_CommandList_Destroy(s->commands);
  }
  if (IMG_DrawingAttribute_Clear(&s->startState) != 0) result = -1;
  IMG_RopMemory_Free(s->context, s);
  return result;
}

int32_t IMG_CommandSequence_Close(IMG_CommandSequence* s) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  s->closed = 1;
  return 0;
}

int32_t IMG_CommandSequence_AddCommand(IMG_CommandSequence* s, IMG_Command* c,
                                       IMG_DrawingAttribute* running) {
  if (!IMG_CommandSequence_IsValid(s) || !IMG_Command_IsValid(c) || !recordable(c->category))
    return -1;
  // The counters are raised only after both the append and the apply succeed, so a failure leaves
  // them untouched.
  if (IMG_CommandList_Append(s->commands, c) != 0) return -1;
  if (IMG_DrawingAttribute_ApplyCommand(running, c) != 0) {
    // Take the node off again: the caller keeps its reference.
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, s->context, s->commands);
    IMG_CommandListIterator_Begin(&it);
    while (it.current != nullptr && it.current != s->commands->last) IMG_CommandListIterator_Next(&it);
    IMG_CommandListIterator_RemoveCurrent(&it);
    return -1;
  }
  if (IMG_Command_IsAnyDrawingCategory(c->category)) ++s->drawingCount;
  count(s, c, +1);
  return 0;
}

// Removes and releases each command whose category shares a bit with mask, and stops after last
// whether or not last was removed; a null last walks the whole list.
int32_t IMG_CommandSequence_RemoveCommands(IMG_CommandSequence* s, int32_t mask,
                                           IMG_Command* last) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  int32_t result = 0;
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, s->context, s->commands);
  for (IMG_CommandListIterator_Begin(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    IMG_Command* c = IMG_CommandListIterator_Current(&it);
    if ((c->category & mask) != 0 && IMG_Command_Release(removeCurrent(s, &it)) != 0) result = -1;
    if (c == last) break;
  }
  return result;
}

int32_t IMG_CommandSequence_AddSharedBytes(IMG_CommandSequence* s, const IMG_Command* c) {
  if (!IMG_CommandSequence_IsValid(s) || !IMG_Command_IsValid(c)) return -1;
  // Only ever added to; no removal in this step subtracts from it.
  s->sharedBytes += c->size;
  return 0;
}

int32_t IMG_CommandSequence_GetLastCommand(IMG_CommandSequence* s, IMG_Command** c) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  return IMG_CommandList_Last(s->commands, c);
}

int32_t IMG_CommandSequence_IsEmpty(IMG_CommandSequence* s, int32_t* empty) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  return IMG_CommandList_IsEmpty(s->commands, empty);
}

int32_t IMG_CommandSequence_ReplayStartAttributes(IMG_CommandSequence* s,
                                                  IMG_CommandFilter* target, uint8_t mask) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  return IMG_DrawingAttribute_Replay(&s->startState, mask, target);
}

int32_t IMG_CommandSequence_SetCopyRop(IMG_CommandSequence* s, IMG_CommandFilter* target) {
  if (!IMG_CommandSequence_IsValid(s) || target == nullptr ||
      target->operations.SetRopMode == nullptr)
    return -1;
  // The code passed depends only on ropKind, not on the step's own ropCode. Any non-zero return
  // from the target counts as failure.
  const int32_t r = s->ropKind == 1 ? target->operations.SetRopMode(target, 1, 204)
                                    : target->operations.SetRopMode(target, 0, 13);
  return r == 0 ? 0 : -1;
}

int32_t IMG_CommandSequence_SetStartAttributes(IMG_CommandSequence* s,
                                               IMG_DrawingAttribute* snapshot) {
  if (!IMG_CommandSequence_IsValid(s) || !IMG_DrawingAttribute_IsValid(snapshot)) return -1;
  // If the copy below fails, the start state stays cleared.
  if (IMG_DrawingAttribute_Clear(&s->startState) != 0) return -1;
  return IMG_DrawingAttribute_InitCopy(&s->startState, snapshot);
}

int32_t IMG_CommandSequence_AttachCandidate(IMG_CommandSequence* s, IMG_RopSequence* candidate) {
  if (!IMG_CommandSequence_IsValid(s) || candidate == nullptr) return -1;
  // Takes the first empty slot; with all IMG_SEQUENCE_CANDIDATE_SLOTS taken it fails. No duplicate
  // check is made, so one candidate can occupy two slots.
  for (IMG_RopSequence*& slot : s->candidates)
    if (slot == nullptr) {
      slot = candidate;
      return 0;
    }
  return -1;
}

int32_t IMG_CommandSequence_DetachCandidate(IMG_CommandSequence* s, IMG_RopSequence* candidate) {
  if (!IMG_CommandSequence_IsValid(s) || candidate == nullptr) return -1;
  // Clears only the first slot that holds candidate; fails if none does.
  for (IMG_RopSequence*& slot : s->candidates)
    if (slot == candidate) {
      slot = nullptr;
      return 0;
    }
  return -1;
}

int32_t IMG_CommandSequence_DetachOtherCandidates(IMG_CommandSequence* s,
                                                  IMG_RopSequence* candidate) {
  if (!IMG_CommandSequence_IsValid(s) || candidate == nullptr) return -1;
  // Succeeds even if candidate itself was never attached.
  for (IMG_RopSequence*& slot : s->candidates)
    if (slot != nullptr && slot != candidate) {
      slot->detached = 1;
      slot = nullptr;
    }
  return 0;
}

int32_t IMG_CommandSequence_CreateEvaluator(IMG_CommandSequence* s,
                                            IMG_CommandEvaluator** evaluator) {
  if (!IMG_CommandSequence_IsValid(s) || evaluator == nullptr) return -1;
  *evaluator = IMG_CommandEvaluator_Create(s->context, s);
  return *evaluator != nullptr ? 0 : -1;
}

int32_t IMG_CommandSequence_RunEvaluator(IMG_CommandSequence* s, IMG_CommandEvaluator* evaluator) {
  if (!IMG_CommandSequence_IsValid(s) || evaluator == nullptr) return -1;
  return IMG_CommandEvaluator_Init(evaluator, s->context, s);
}

int32_t IMG_CommandSequence_GetDrawingColors(IMG_CommandSequence* s, IMG_DrawingColors* out) {
  if (!IMG_CommandSequence_IsValid(s) || out == nullptr) return -1;
  *out = IMG_DrawingColors{nullptr, nullptr, 0};
  IMG_CommandEvaluator e;
  // The evaluator lives on the stack and is advanced to the step's first drawing; its draw mode
  // decides which colour indexes, 0 fill and 1 stroke, are fetched.
  if (IMG_CommandSequence_RunEvaluator(s, &e) != 0) return -1;
  IMG_Command* drawing = nullptr;
  int32_t mode = 0;
  // A step without drawing has no drawing colours.
  int32_t result = IMG_CommandEvaluator_NextDrawing(&e) == 0 &&
                           IMG_CommandEvaluator_GetCurrent(&e, &drawing) == 0 &&
                           drawing != nullptr && IMG_CommandEvaluator_GetDrawMode(&e, &mode) == 0
                       ? 0
                       : -1;
  // The colour commands stay held by the step's list or start state.
  if (result == 0 && (mode == 0 || mode == 2) &&
      IMG_CommandEvaluator_GetColorCommand(&e, 0, &out->fillColor) != 0)
    result = -1;
  if (result == 0 && (mode == 1 || mode == 2) &&
      IMG_CommandEvaluator_GetColorCommand(&e, 1, &out->strokeColor) != 0)
    result = -1;
  // Cleared whenever it ran, including after a failed fetch. Any failure resets *out to nulls and
  // mode 0, so no partial result is left.
  if (IMG_CommandEvaluator_Clear(&e) != 0) result = -1;
  if (result != 0) {
    *out = IMG_DrawingColors{nullptr, nullptr, 0};
    return -1;
  }
  out->drawMode = mode;
  return 0;
}

int32_t IMG_CommandSequence_CreateClipConverter(IMG_CommandSequence* s, IMG_CommandSequence* other,
                                                int32_t selector,
                                                IMG_CommandConverter** converter) {
  if (!IMG_CommandSequence_IsValid(s) || converter == nullptr) return -1;
  *converter = nullptr;
  // With none of the three clip counters raised no converter is needed: success with *converter
  // null.
  if (s->rectangleClipCount == 0 && s->clipPathCount == 0 && s->initClipCount == 0) return 0;
  *converter = IMG_CommandConverterIc_Create(s->context, other, selector);
  return *converter != nullptr ? 0 : -1;
}

int32_t IMG_CommandSequence_CreateColorConverter(int32_t selector, IMG_CommandSequence* s,
                                                 IMG_CommandConverter** converter) {
  if (!IMG_CommandSequence_IsValid(s) || converter == nullptr) return -1;
  *converter = nullptr;
  // The binary check comes first, so selector 2 on a binary step succeeds with no converter.
  if (s->ropKind == 0) return 0;
  if (selector == 2) return -1;
  *converter = IMG_CommandConverterDiToDm_Create(s->context, selector, 0, 0, nullptr, 1);
  return *converter != nullptr ? 0 : -1;
}

int32_t IMG_CommandSequence_GetStatistics(IMG_CommandSequence* s, IMG_SequenceStatistics* out) {
  if (!IMG_CommandSequence_IsValid(s) || out == nullptr) return -1;
  *out = IMG_SequenceStatistics{};
  out->ropKind = s->ropKind;
  out->ropCode = s->ropCode;
  // Byte counts stop at the largest 32-bit value (a command's size may be
  // that already).
  const auto add = [](int32_t* total, int32_t bytes) {
    *total = static_cast<int32_t>(std::min<int64_t>(int64_t{*total} + bytes, INT32_MAX));
  };
  // Walks the list instead of using the counters so each category's count and bytes come out
  // separately; path commands count only in commands and totalBytes. Example: a total of INT32_MAX
  // - 10 plus a 100-byte command stays at INT32_MAX.
  for (IMG_CommandListNode* n = s->commands->first; n != nullptr; n = n->next) {
    const IMG_Command* c = n->command;
    ++out->commands;
    add(&out->totalBytes, c->size);
    if (IMG_Command_IsAnyDrawingCategory(c->category)) {
      ++out->drawingCommands;
      add(&out->drawingBytes, c->size);
    } else if (IMG_Command_IsAttributeCategory(c->category)) {
      ++out->attributeCommands;
      add(&out->attributeBytes, c->size);
    } else if (c->category == IMG_COMMAND_CLIP) {
      ++out->clipCommands;
      add(&out->clipBytes, c->size);
    }
  }
  return 0;
}

int32_t IMG_CommandSequence_Replay(IMG_CommandSequence* s, IMG_CommandFilter* target,
                                   const IMG_ReplaySpec* spec) {
  if (!IMG_CommandSequence_IsValid(s) || target == nullptr || spec == nullptr) return -1;
  const int32_t mask = spec->replayMask;
  // 1. The step's own raster operation.
  if ((mask & 1) != 0 && (target->operations.SetRopMode == nullptr ||
                          target->operations.SetRopMode(target, s->ropKind, s->ropCode) != 0))
    return -1;
  // 2. The path open at the step's start, when its consumer is replayed.
  IMG_CommandListNode* firstUse = s->commands->first;
  // Finds the first command that uses or starts a path. If it is an InitPath the step opens its
  // own path, so nothing from the start state is re-issued.
  while (firstUse != nullptr && !consumes(firstUse->command) &&
         firstUse->command->kind != IMG_COMMAND_INIT_PATH)
    firstUse = firstUse->next;
  if (firstUse != nullptr) {
    const uint16_t kind = firstUse->command->kind;
    // 48 covers both drawing categories (16 and 32, as counted by drawingCount), so a DrawPath
    // consumer counts when either is replayed.
    if ((kind == IMG_COMMAND_DRAW_PATH && (mask & 48) != 0) ||
        (kind == IMG_COMMAND_CLIP_PATH && (mask & 8) != 0)) {
      // The open path and then the start matrix are re-issued, so the first consumer works on the
      // path and matrix in force when the step began.
      if (IMG_DrawingAttribute_Replay(&s->startState, IMG_COMMAND_PATH, target) != 0) return -1;
      IMG_Command* matrix = s->startState.attributes[IMG_ATTRIBUTE_MATRIX];
      if (matrix != nullptr && IMG_Command_Replay(matrix, target, 0) != 0) return -1;
    }
  }
  // 3. The walk.
  const bool removing = (mask & spec->keepMask) == 0;
  IMG_CommandListNode* consumer = nullptr;  // the next path consumer, once searched
  bool searched = false;
  IMG_CommandListIterator it;
  IMG_CommandListIterator_Init(&it, s->context, s->commands);
  for (IMG_CommandListIterator_Begin(&it); !IMG_CommandListIterator_AtEnd(&it);
       IMG_CommandListIterator_Next(&it)) {
    IMG_CommandListNode* node = it.current;
    IMG_Command* c = node->command;
    int32_t effective = c->category;
    // A path command takes the category of the consumer that will use it, clip for a ClipPath and
    // drawing (48) for a DrawPath, so path pieces replay exactly when their consumer does. A path
    // with no later consumer keeps its own category.
    if (c->category == IMG_COMMAND_PATH) {
      if (!searched) {
        consumer = node;
        while (consumer != nullptr && !consumes(consumer->command)) consumer = consumer->next;
        searched = true;
      }
      if (consumer != nullptr)
        effective = consumer->command->kind == IMG_COMMAND_CLIP_PATH ? IMG_COMMAND_CLIP : 48;
    }
    // Reaching the consumer ends the current path, so the next path command searches afresh.
    if (node == consumer) searched = false;  // the next path looks again
    // Unlinked before the replay, but c is released only after it, so the command stays alive
    // during the replay call. The last argument is 1 exactly when the command is leaving the step.
    if (removing) removeCurrent(s, &it);
    int32_t result = 0;
    if ((effective & mask) != 0) {
      result = spec->converter != nullptr
                   ? IMG_CommandConverter_Convert(spec->converter, spec->snapshot, c, target,
                                                  removing ? 1 : 0)
                   : IMG_Command_Replay(c, target, removing ? 1 : 0);
    }
    if (removing && IMG_Command_Release(c) != 0) result = -1;
    // A failure returns at once, leaving any later commands in the step.
    if (result != 0) return -1;
    // Stops after spec->last; a null last walks to the end.
    if (c == spec->last) break;
  }
  // 4. The converter's finish.
  if (spec->converter != nullptr &&
      (spec->converter->finish == nullptr || spec->converter->finish(spec->converter, target) != 0))
    return -1;
  return 0;
}

int32_t IMG_CommandSequence_ReplayAsClip(IMG_CommandSequence* s, IMG_CommandFilter* target,
                                         int32_t selector, int32_t noClip,
                                         int32_t* restoreMask) {
  if (!IMG_CommandSequence_IsValid(s) || target == nullptr || restoreMask == nullptr ||
      target->operations.StartClip == nullptr || target->operations.EndClip == nullptr)
    return -1;
  // Checked here as well as in CreateColorConverter, before anything reaches the target.
  if (s->ropKind == 1 && selector == 2) return -1;
  IMG_CommandConverter* converter = nullptr;
  if (IMG_CommandSequence_CreateColorConverter(selector, s, &converter) != 0) return -1;
  IMG_DrawingAttribute copy{};
  copy.context = s->context;
  bool copied = false;
  // Only the state attributes of the start are re-issued; the open path and matrix come from
  // Replay itself.
  int32_t result = IMG_CommandSequence_ReplayStartAttributes(s, target, IMG_COMMAND_STATE);
  if (result == 0 && converter != nullptr) {
    // The converter gets its own copy of the start state as snapshot, cleared again below.
    result = IMG_DrawingAttribute_InitCopy(&copy, &s->startState);
    copied = result == 0;
  }
  if (result == 0) {
    // State, drawing and image commands build the clip; with noClip every
    // visited command leaves the step (keep 203 shares no bit with 52).
    const IMG_ReplaySpec spec = {IMG_COMMAND_STATE | IMG_COMMAND_DRAWING | IMG_COMMAND_IMAGE,
                                 noClip != 0 ? 203 : 255, copied ? &copy : nullptr, converter,
                                 nullptr};
    // StartClip, Replay and EndClip run in order and the chain stops at the first failure, so
    // EndClip is skipped when the replay fails.
    result = target->operations.StartClip(target) == 0 &&
                     IMG_CommandSequence_Replay(s, target, &spec) == 0 &&
                     target->operations.EndClip(target) == 0
                 ? 0
                 : -1;
  }
  // The copy and the converter are given up on every path, success or not.
  if (copied && IMG_DrawingAttribute_Clear(&copy) != 0) result = -1;
  if (converter != nullptr && IMG_CommandConverter_Release(converter) != 0) result = -1;
  if (result != 0) return -1;
  *restoreMask = IMG_COMMAND_STATE;
  return 0;
}

int32_t IMG_CommandSequence_Rebind(IMG_CommandSequence* s) {
  if (!IMG_CommandSequence_IsValid(s)) return -1;
  // Stops at the first command that fails to rebind; the start state is rebound only after all
  // commands.
  for (IMG_CommandListNode* n = s->commands->first; n != nullptr; n = n->next)
    if (IMG_Command_Rebind(n->command) != 0) return -1;
  return IMG_DrawingAttribute_Rebind(&s->startState);
}

int32_t IMG_CommandSequence_KindPredicate(IMG_CommandKindPredicate* predicate,
                                          IMG_JobContext* context, const uint16_t* kinds,
                                          int32_t count) {
  // Thin forwards to the predicate initialisers, taking their arguments unchanged.
  return IMG_CommandKindPredicate_Init(predicate, context, kinds, count);
}

int32_t IMG_CommandSequence_CategoryPredicate(IMG_CommandCategoryPredicate* predicate,
                                              IMG_JobContext* context, uint8_t mask) {
  return IMG_CommandCategoryPredicate_Init(predicate, context, mask);
}
