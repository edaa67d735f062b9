/*
 * Implements the common part of the command converters: reference counting, chaining, the replay
 * entry and helpers for the kinds. Convert applies colour and state commands to the snapshot and
 * then calls the kind's convert. That convert either builds replacement commands and Emits them,
 * or uses PassOn to reach the next converter; the command replays itself when no converter
 * follows. Each converter holds one reference to its next. When Release drops a count to zero it
 * calls the kind's destroy, and through Free and Clear that releases the next in turn, so
 * releasing a head unwinds the chain as far as the counts reach zero.
 */
#include "Imager/RopReduction/src/IMG_CommandConverter.h"

#include <cstring>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

// The default finish, which does nothing.
int32_t finishNothing(IMG_CommandConverter*, IMG_CommandFilter*) { return 0; }

}  // namespace

int32_t IMG_CommandConverter_Init(IMG_CommandConverter* converter, IMG_JobContext* owner) {
  if (converter == nullptr || owner == nullptr) return -1;
  *converter = {finishNothing, nullptr, nullptr, owner, nullptr, 1};
  return 0;
}

bool IMG_CommandConverter_IsValid(const IMG_CommandConverter* converter) {
  // convert is not part of validity; Convert checks it separately.
  return converter != nullptr && converter->destroy != nullptr && converter->finish != nullptr;
}

int32_t IMG_CommandConverter_Release(IMG_CommandConverter* converter) {
  // A count that is already zero is refused, so a second release cannot destroy a record twice.
  if (!IMG_CommandConverter_IsValid(converter) || converter->references == 0) return -1;
  --converter->references;
  // If destroy fails the result is -1, although the count is already zero.
  if (converter->references == 0) return converter->destroy(converter) == 0 ? 0 : -1;
  return 0;
}

int32_t IMG_CommandConverter_Assign(IMG_CommandConverter** slot, IMG_CommandConverter* converter) {
  if (slot == nullptr) return -1;
  IMG_CommandConverter* held = *slot;
  if ((held != nullptr && !IMG_CommandConverter_IsValid(held)) ||
      (converter != nullptr && !IMG_CommandConverter_IsValid(converter)))
    return -1;
  // Assigning the held converter again leaves every count as it is.
  if (held == converter) return 0;
  // The count is a uint8_t, so at 255 the reference is refused rather than wrapped round to 0.
  if (converter != nullptr && converter->references == UINT8_MAX) return -1;
  // The old converter is released before the new one is counted; a failed release leaves the slot
  // unchanged.
  if (held != nullptr && IMG_CommandConverter_Release(held) != 0) return -1;
  if (converter != nullptr) ++converter->references;
  *slot = converter;
  return 0;
}

int32_t IMG_CommandConverter_Append(IMG_CommandConverter* first, IMG_CommandConverter* converter) {
  // Both chains must be valid and have owners.
  if (!IMG_CommandConverter_IsValid(first) || !IMG_CommandConverter_IsValid(converter) ||
      first->owner == nullptr || converter->owner == nullptr)
    return -1;
  // No cycles: the two chains share no converter.
  for (IMG_CommandConverter* a = first; a != nullptr; a = a->next)
    for (IMG_CommandConverter* b = converter; b != nullptr; b = b->next)
      if (a == b) return -1;
  IMG_CommandConverter* last = first;
  while (last->next != nullptr) last = last->next;
  // Assign takes the chain's own reference to converter.
  return IMG_CommandConverter_Assign(&last->next, converter);
}

int32_t IMG_CommandConverter_Convert(IMG_CommandConverter* converter,
                                     IMG_DrawingAttribute* snapshot, IMG_Command* command,
                                     IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_CommandConverter_IsValid(converter) || converter->owner == nullptr ||
      snapshot == nullptr || converter->convert == nullptr || !IMG_Command_IsValid(command) ||
      target == nullptr)
    return -1;
  // Only colour and state commands change the snapshot, and they do so before any converter sees
  // them.
  if ((command->category == IMG_COMMAND_COLOR || command->category == IMG_COMMAND_STATE) &&
      IMG_DrawingAttribute_ApplyCommand(snapshot, command) != 0)
    return -1;
  return converter->convert(converter, snapshot, command, target, handOver);
}

int32_t IMG_CommandConverter_PassOn(IMG_CommandConverter* converter,
                                    IMG_DrawingAttribute* snapshot, IMG_Command* command,
                                    IMG_CommandFilter* target, int32_t handOver) {
  if (converter == nullptr) return -1;
  if (converter->next != nullptr)
    return IMG_CommandConverter_Convert(converter->next, snapshot, command, target, handOver);
  // At the end of the chain the command replays itself into the target with the given hand-over.
  return IMG_Command_Replay(command, target, handOver);
}

int32_t IMG_CommandConverter_FinishNext(IMG_CommandConverter* converter,
                                        IMG_CommandFilter* target) {
  if (converter == nullptr) return -1;
  // The end of the chain has nothing to finish.
  if (converter->next == nullptr) return 0;
  if (!IMG_CommandConverter_IsValid(converter->next)) return -1;
  // Only the next converter's finish is called; whether it goes further is up to its kind.
  return converter->next->finish(converter->next, target);
}

int32_t IMG_CommandConverter_Clear(IMG_CommandConverter* converter) {
  if (!IMG_CommandConverter_IsValid(converter) || converter->owner == nullptr ||
      converter->references != 0)
    return -1;
  IMG_CommandConverter* next = converter->next;
  // next is detached before the release, so the converter is no longer linked to a record that may
  // be freed.
  converter->next = nullptr;
  return next != nullptr ? IMG_CommandConverter_Release(next) : 0;
}

IMG_CommandConverter* IMG_CommandConverter_Allocate(IMG_JobContext* owner, size_t bytes,
                                                    const char* name, const char* path,
                                                    int32_t line) {
  // The size must cover the common part, since the kinds place their fields after it.
  if (owner == nullptr || bytes < sizeof(IMG_CommandConverter)) return nullptr;
  auto* c = static_cast<IMG_CommandConverter*>(
      IMG_RopMemory_AllocObject(owner, bytes, name, path, line));
  if (c == nullptr) return nullptr;
  // The whole record is zeroed, the kind's fields included, before Init sets the common part.
  std::memset(static_cast<void*>(c), 0, bytes);
  IMG_CommandConverter_Init(c, owner);
  return c;
}

int32_t IMG_CommandConverter_Free(IMG_CommandConverter* converter) {
  if (!IMG_CommandConverter_IsValid(converter) || converter->owner == nullptr ||
      converter->references != 0)
    return -1;
  const int32_t result = IMG_CommandConverter_Clear(converter);
  // The record is freed even when Clear failed; its -1 is still returned.
  IMG_RopMemory_Free(converter->owner, converter);
  return result;
}

int32_t IMG_CommandConverter_ImageMask(IMG_JobContext* owner, const IMG_Command* drawImage,
                                       IMG_RopMask* mask) {
  IMG_RopImageInfo info;
  if (IMG_RopImageInfo_FromDrawImage(owner, drawImage, &info) != 0) return -1;
  // The info is filled from the DrawImage and then converted into the mask.
  return IMG_RopDataConversionLib_ConvertToMask(&info, mask);
}

int32_t IMG_CommandConverter_Emit(IMG_Command* command, IMG_CommandFilter* target) {
  if (command == nullptr) return -1;
  const int32_t result = IMG_Command_Replay(command, target, 1);
  // The command is released whatever the replay returned; either failure gives -1.
  return IMG_Command_Release(command) == 0 && result == 0 ? 0 : -1;
}

int32_t IMG_CommandConverter_Reinstall(IMG_CommandConverter* converter,
                                       void (*install)(IMG_CommandConverter* converter)) {
  if (converter == nullptr || converter->owner == nullptr || install == nullptr) return -1;
  // finish is reset before install, so a kind that sets none keeps finishNothing.
  converter->finish = finishNothing;  // unless the kind has its own
  install(converter);
  return 0;
}
