/*
 * Implements the shared life of every command record: header set-up, the validity test, reference
 * counting, dispatch of compare and replay through the operations stored in each record, and the
 * buffer helpers that kinds use to copy, lend and return owned memory. A record is allocated
 * zeroed by IMG_Command_Allocate, gets its header from Init and then its operations from Install.
 * Rebind instead finds the operations by kind, asking the graphics, image, path and attribute
 * tables in turn. Release drops one reference and calls the record's own destroy at zero;
 * AddReference and Assign keep the count in step with the slots that hold a command.
 */
#include "Imager/RopReduction/src/IMG_Command.h"

#include <cstring>

#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

// The initialiser names 31 codes, one per enumerator, so it fills every element of the
// IMG_COMMAND_KIND_COUNT array.
const uint16_t IMG_COMMAND_KINDS[IMG_COMMAND_KIND_COUNT] = {
    IMG_COMMAND_DRAW_LINE,          IMG_COMMAND_DRAW_SCANLINE,
    IMG_COMMAND_DRAW_RECTANGLE,     IMG_COMMAND_DRAW_RECTANGLE_SET,
    IMG_COMMAND_ELLIPSE,            IMG_COMMAND_CIRCLE,
    IMG_COMMAND_ROUND_RECTANGLE,    IMG_COMMAND_BEZIER,
    IMG_COMMAND_DRAW_IMAGE,         IMG_COMMAND_DRAW_IMAGE_MASK,
    IMG_COMMAND_INIT_PATH,          IMG_COMMAND_MOVE_POINT,
    IMG_COMMAND_ADD_RECTANGLE_PATH, IMG_COMMAND_ADD_LINE_PATH,
    IMG_COMMAND_CLOSE_PATH,         IMG_COMMAND_DRAW_PATH,
    IMG_COMMAND_INIT_CLIP,          IMG_COMMAND_SET_RECTANGLE_CLIP,
    IMG_COMMAND_CLIP_PATH,          IMG_COMMAND_SET_SOLID_COLOR,
    IMG_COMMAND_SET_HATCH_PATTERN,  IMG_COMMAND_SET_MASK_PATTERN,
    IMG_COMMAND_SET_RASTER_PATTERN, IMG_COMMAND_SET_FILL_RULE,
    IMG_COMMAND_SET_DRAW_MODE,      IMG_COMMAND_SET_STROKE_WIDTH,
    IMG_COMMAND_SET_CAP_STYLE,      IMG_COMMAND_SET_JOIN_STYLE,
    IMG_COMMAND_SET_MITER_LIMIT,    IMG_COMMAND_SET_LINE_STYLE,
    IMG_COMMAND_SET_MATRIX,
};

int32_t IMG_Command_Init(IMG_Command* command, IMG_JobContext* owner, int32_t size, uint16_t kind,
                         uint8_t category) {
  if (command == nullptr || owner == nullptr) return -1;
  command->size = size;
  command->owner = owner;
  command->kind = kind;
  command->category = category;
  // The creator holds the first reference. Replay stays null until Install sets a kind's
  // operation, so a record straight from Init fails IsValid.
  command->references = 1;
  command->compare = IMG_Command_CompareHeader;
  command->replay = nullptr;
  command->destroy = IMG_Command_DestroyDefault;
  return 0;
}

bool IMG_Command_IsValid(const IMG_Command* command) {
  if (command == nullptr || command->owner == nullptr) return false;
  if (command->kind == 0 || command->category == 0 || command->size == 0) return false;
  if (command->compare == nullptr || command->replay == nullptr || command->destroy == nullptr)
    return false;
  const uint8_t c = command->category;
  // A category passes when it has the colour or state bit (2 or 4, alone or together) or equals
  // exactly one of 8, 16, 32 or 64. For example 6 passes, while 24 (8|16) fails because 24 & 6 is
  // 0 and it matches no single bit.
  const bool known = (c & 6) != 0 || c == 8 || c == 16 || c == 32 || c == 64;
  return known && command->references >= 0;
}

int32_t IMG_Command_AddReference(IMG_Command** slot, IMG_Command* command) {
  if (slot == nullptr) return -1;
  if (command == nullptr) {
    *slot = nullptr;
    return 0;
  }
  // The check against IMG_COMMAND_MAX_REFERENCES keeps the int8_t count at 127 or below.
  if (!IMG_Command_IsValid(command) || command->references >= IMG_COMMAND_MAX_REFERENCES)
    return -1;
  ++command->references;
  *slot = command;
  return 0;
}

int32_t IMG_Command_Assign(IMG_Command** slot, IMG_Command* command) {
  if (slot == nullptr) return -1;
  IMG_Command* old = *slot;
  if (old != nullptr && !IMG_Command_IsValid(old)) return -1;
  if (command != nullptr &&
      (!IMG_Command_IsValid(command) || command->references >= IMG_COMMAND_MAX_REFERENCES))
    return -1;
  // All checks run before this test, so storing the command the slot already holds changes no
  // count. The slot is switched before the old command is released, so if that release destroys it
  // the slot never points at freed memory. A failed destroy still returns -1 after the slot has
  // changed.
  if (old == command) return 0;
  if (command != nullptr) ++command->references;
  *slot = command;
  if (old != nullptr && IMG_Command_Release(old) != 0) return -1;
  return 0;
}

int32_t IMG_Command_Release(IMG_Command* command) {
  if (!IMG_Command_IsValid(command)) return -1;
  --command->references;
  // The last reference hands the record to its destroy, which frees it for the default and owning
  // destroys, so the caller must not touch the command afterwards.
  if (command->references == 0) return command->destroy(command) == 0 ? 0 : -1;
  return 0;
}

int32_t IMG_Command_CompareHeader(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  if (equal == nullptr || !IMG_Command_IsValid(a) || !IMG_Command_IsValid(b)) return -1;
  // The same pointer is equal at once. Otherwise only the header decides, so two commands of one
  // kind whose accounted sizes differ (for example through buffer bytes) are already unequal here.
  if (a == b) {
    *equal = 1;
    return 0;
  }
  *equal = (a->category == b->category && a->kind == b->kind && a->size == b->size) ? 1 : 0;
  return 0;
}

int32_t IMG_Command_DestroyDefault(IMG_Command* command) {
  if (command == nullptr || command->owner == nullptr) return -1;
  // The result is taken before the free because the record cannot be read afterwards. The record
  // is freed even when references remain.
  const int32_t result = command->references == 0 ? 0 : -1;
  IMG_RopMemory_Free(command->owner, command);
  return result;
}

int32_t IMG_Command_Compare(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  // Only a is checked here; b is left to the installed compare, and CompareHeader checks it there.
  if (!IMG_Command_IsValid(a)) return -1;
  return a->compare(a, b, equal);
}

int32_t IMG_Command_Replay(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_IsValid(command) || target == nullptr) return -1;
  return command->replay(command, target, handOver);
}

const IMG_CommandOperations* IMG_Command_OperationsOf(uint16_t kind) {
  // The first table that claims the kind wins, in the order graphics, image, path, attribute.
  const IMG_CommandOperations* ops = IMG_CommandGraphics_OperationsOf(kind);
  if (ops == nullptr) ops = IMG_CommandImage_OperationsOf(kind);
  if (ops == nullptr) ops = IMG_CommandPath_OperationsOf(kind);
  if (ops == nullptr) ops = IMG_CommandAttribute_OperationsOf(kind);
  return ops;
}

void IMG_Command_Install(IMG_Command* command, const IMG_CommandOperations* operations) {
  // Defaults go in first, so a null operations pointer or a null entry leaves the default compare
  // and destroy and no replay.
  command->compare = IMG_Command_CompareHeader;
  command->replay = nullptr;
  command->destroy = IMG_Command_DestroyDefault;
  if (operations == nullptr) return;
  if (operations->compare != nullptr) command->compare = operations->compare;
  if (operations->replay != nullptr) command->replay = operations->replay;
  if (operations->destroy != nullptr) command->destroy = operations->destroy;
}

int32_t IMG_Command_Rebind(IMG_Command* command) {
  if (command == nullptr) return -1;
  const IMG_CommandOperations* ops = IMG_Command_OperationsOf(command->kind);
  if (ops == nullptr) return -1;
  IMG_Command_Install(command, ops);
  return 0;
}

int32_t IMG_Command_CopyBuffer(IMG_Command* command, void** slot, const void* source,
                               size_t size) {
  if (command == nullptr || command->owner == nullptr || slot == nullptr) return -1;
  // Size 0 stores NULL without reading source, so source may then be null.
  if (size == 0) {
    *slot = nullptr;
    return 0;
  }
  if (source == nullptr) return -1;
  void* copy = IMG_RopMemory_AllocBuffer(command->owner, size, __FILE__, __LINE__);
  if (copy == nullptr) return -1;
  std::memcpy(copy, source, size);
  *slot = copy;
  return 0;
}

int32_t IMG_Command_LendBuffer(IMG_Command* command, void** slot, void** buffer, size_t size,
                               int32_t handOver) {
  if (!IMG_Command_IsValid(command) || slot == nullptr || buffer == nullptr) return -1;
  // With handOver and the caller as sole holder, the original buffer moves to the target without a
  // copy and the slot empties. With more holders, for example references 2, a copy is made so the
  // other holders keep theirs.
  if (handOver != 0 && command->references == 1) {
    *buffer = *slot;
    *slot = nullptr;
    return 0;
  }
  // An empty slot or zero size lends NULL and still succeeds.
  if (*slot == nullptr || size == 0) {
    *buffer = nullptr;
    return 0;
  }
  void* copy = IMG_RopMemory_AllocBuffer(command->owner, size, __FILE__, __LINE__);
  if (copy == nullptr) return -1;
  std::memcpy(copy, *slot, size);
  *buffer = copy;
  return 0;
}

int32_t IMG_Command_ReturnBuffer(IMG_Command* command, void** slot, void* buffer,
                                 int32_t handOver) {
  if (!IMG_Command_IsValid(command) || slot == nullptr) return -1;
  // This repeats LendBuffer's decision, so it needs the same handOver and reference count as at
  // the lend. Otherwise a moved buffer would be freed, or a copy would be stored in the slot.
  if (handOver != 0 && command->references == 1) {
    *slot = buffer;
  } else {
    IMG_RopMemory_Free(command->owner, buffer);
  }
  return 0;
}

void IMG_Command_FreeBuffer(IMG_Command* command, void* buffer) {
  if (command != nullptr) IMG_RopMemory_Free(command->owner, buffer);
}

bool IMG_Command_BuffersEqual(const void* a, const void* b, size_t size) {
  // Both NULL are equal and one NULL is unequal. Two present buffers with size 0 are equal without
  // being read.
  if (a == nullptr || b == nullptr) return a == b;
  return size == 0 || std::memcmp(a, b, size) == 0;
}

IMG_Command* IMG_Command_Allocate(IMG_JobContext* owner, size_t recordBytes, int32_t size,
                                  uint16_t kind, uint8_t category,
                                  const IMG_CommandOperations* operations, const char* name,
                                  const char* path, int32_t line) {
  if (owner == nullptr) return nullptr;
  auto* command =
      static_cast<IMG_Command*>(IMG_RopMemory_AllocObject(owner, recordBytes, name, path, line));
  if (command == nullptr) return nullptr;
  // Zeroing leaves payload fields and buffer pointers null. An owning destroy relies on this when
  // a constructor discards a record before all its buffers are set.
  std::memset(static_cast<void*>(command), 0, recordBytes);
  IMG_Command_Init(command, owner, size, kind, category);
  IMG_Command_Install(command, operations);
  return command;
}
