// Command objects: while the ROP reduction records, each drawing, path, clip
// and attribute call becomes a self-describing, reference-counted record of
// the call with its arguments and the buffers it owns. Commands are kept in
// lists, steps and snapshots, compared with each other, and replayed into the
// next command filter, which then receives the call the recording filter
// received.
//
// The record is a common header followed by the payload of its kind. Its three
// operations live in the record itself. Every operation returns 0 on success
// and -1 on failure and first checks the command's validity.
//
// The size field holds the bytes the command accounts for (a fixed figure per
// kind plus the buffers it owns), summed by the recorded steps for the
// reduction's memory budget; it is an accounting figure, not sizeof.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Imager/src/IMG_JobRecords.h"

struct IMG_CommandFilter;
struct IMG_JobContext;
struct IMG_Command;

// Kind codes: two ASCII letters, the first in the high byte.
enum IMG_CommandKind : uint16_t {
  IMG_COMMAND_DRAW_LINE = 0x4341,             // "CA"
  IMG_COMMAND_DRAW_SCANLINE = 0x432C,         // "C,"
  IMG_COMMAND_DRAW_RECTANGLE = 0x4347,        // "CG"
  IMG_COMMAND_DRAW_RECTANGLE_SET = 0x434F,    // "CO"
  IMG_COMMAND_ELLIPSE = 0x4363,               // "Cc"
  IMG_COMMAND_CIRCLE = 0x4362,                // "Cb"
  IMG_COMMAND_ROUND_RECTANGLE = 0x4368,       // "Ch"
  IMG_COMMAND_BEZIER = 0x4366,                // "Cf"
  IMG_COMMAND_DRAW_IMAGE = 0x4371,            // "Cq"
  IMG_COMMAND_DRAW_IMAGE_MASK = 0x4370,       // "Cp"
  IMG_COMMAND_INIT_PATH = 0x4241,             // "BA"
  IMG_COMMAND_MOVE_POINT = 0x4262,            // "Bb"
  IMG_COMMAND_ADD_RECTANGLE_PATH = 0x4276,    // "Bv"
  IMG_COMMAND_ADD_LINE_PATH = 0x4270,         // "Bp"
  IMG_COMMAND_CLOSE_PATH = 0x4243,            // "BC"
  IMG_COMMAND_DRAW_PATH = 0x4244,             // "BD"
  IMG_COMMAND_INIT_CLIP = 0x4152,             // "AR"
  IMG_COMMAND_SET_RECTANGLE_CLIP = 0x4142,    // "AB"
  IMG_COMMAND_CLIP_PATH = 0x4143,             // "AC"
  IMG_COMMAND_SET_SOLID_COLOR = 0x414D,       // "AM"
  IMG_COMMAND_SET_HATCH_PATTERN = 0x414E,     // "AN"
  IMG_COMMAND_SET_MASK_PATTERN = 0x414F,      // "AO"
  IMG_COMMAND_SET_RASTER_PATTERN = 0x4150,    // "AP"
  IMG_COMMAND_SET_FILL_RULE = 0x414A,         // "AJ"
  IMG_COMMAND_SET_DRAW_MODE = 0x414B,         // "AK"
  IMG_COMMAND_SET_STROKE_WIDTH = 0x4144,      // "AD"
  IMG_COMMAND_SET_CAP_STYLE = 0x4145,         // "AE"
  IMG_COMMAND_SET_JOIN_STYLE = 0x4146,        // "AF"
  IMG_COMMAND_SET_MITER_LIMIT = 0x4147,       // "AG"
  IMG_COMMAND_SET_LINE_STYLE = 0x4168,        // "Ah"
  IMG_COMMAND_SET_MATRIX = 0x4161,            // "Aa"
};

constexpr int32_t IMG_COMMAND_KIND_COUNT = 31;
extern const uint16_t IMG_COMMAND_KINDS[IMG_COMMAND_KIND_COUNT];

// One bit per category, so that callers select commands with a mask.
enum IMG_CommandCategory : uint8_t {
  IMG_COMMAND_COLOR = 2,        // colour or pattern
  IMG_COMMAND_STATE = 4,        // line, fill or transformation state
  IMG_COMMAND_CLIP = 8,
  IMG_COMMAND_DRAWING = 16,
  IMG_COMMAND_IMAGE = 32,       // image drawing
  IMG_COMMAND_PATH = 64,        // path building
};

constexpr int8_t IMG_COMMAND_MAX_REFERENCES = 127;

typedef int32_t (*IMG_CommandCompareOp)(const IMG_Command* a, const IMG_Command* b,
                                        int32_t* equal);
typedef int32_t (*IMG_CommandReplayOp)(IMG_Command* command, IMG_CommandFilter* target,
                                       int32_t handOver);
typedef int32_t (*IMG_CommandDestroyOp)(IMG_Command* command);

struct IMG_Command {
  int32_t size;            // accounted bytes: record plus owned buffers
  IMG_JobContext* owner;   // its services allocate and free the record and buffers
  uint16_t kind;           // IMG_CommandKind
  uint8_t category;        // IMG_CommandCategory
  int8_t references;       // 1 at creation, 0..127
  IMG_CommandCompareOp compare;
  IMG_CommandReplayOp replay;
  IMG_CommandDestroyOp destroy;
};

// The operations a kind installs over the defaults.
struct IMG_CommandOperations {
  IMG_CommandCompareOp compare;
  IMG_CommandReplayOp replay;
  IMG_CommandDestroyOp destroy;
};

// Category predicates.
inline bool IMG_Command_IsAttributeCategory(uint8_t c) { return (c & 6) != 0; }
inline bool IMG_Command_IsDrawingCategory(uint8_t c) { return c == IMG_COMMAND_DRAWING; }
inline bool IMG_Command_IsImageCategory(uint8_t c) { return c == IMG_COMMAND_IMAGE; }
inline bool IMG_Command_IsAnyDrawingCategory(uint8_t c) {
  return c == IMG_COMMAND_DRAWING || c == IMG_COMMAND_IMAGE;
}
inline bool IMG_Command_IsClipCategory(uint8_t c) { return c == IMG_COMMAND_CLIP; }
inline bool IMG_Command_IsPathCategory(uint8_t c) { return c == IMG_COMMAND_PATH; }

// Stores the header: count 1, compare CompareHeader, destroy DestroyDefault,
// no replay. -1 for a missing command or owner.
int32_t IMG_Command_Init(IMG_Command* command, IMG_JobContext* owner, int32_t size, uint16_t kind,
                         uint8_t category);
bool IMG_Command_IsValid(const IMG_Command* command);
// *slot = command with one more reference; a missing command stores NULL and
// succeeds; an invalid one or one at 127 references fails.
int32_t IMG_Command_AddReference(IMG_Command** slot, IMG_Command* command);
// Replaces the command in *slot (old released, new referenced; NULL clears).
int32_t IMG_Command_Assign(IMG_Command** slot, IMG_Command* command);
// One reference less; the last one destroys the command.
int32_t IMG_Command_Release(IMG_Command* command);
int32_t IMG_Command_CompareHeader(const IMG_Command* a, const IMG_Command* b, int32_t* equal);
// Frees the record; 0 when the count was 0, else -1 (freed all the same).
int32_t IMG_Command_DestroyDefault(IMG_Command* command);
// Convenience entries over the record's own operations.
int32_t IMG_Command_Compare(const IMG_Command* a, const IMG_Command* b, int32_t* equal);
int32_t IMG_Command_Replay(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver);
// Re-installs the operations from the kind (defaults first); -1 for an unknown kind.
int32_t IMG_Command_Rebind(IMG_Command* command);
// The kind's own operations, NULL for an unknown kind.
const IMG_CommandOperations* IMG_Command_OperationsOf(uint16_t kind);

// Buffers. Size 0 stores NULL; a failed allocation is reported and fails.
int32_t IMG_Command_CopyBuffer(IMG_Command* command, void** slot, const void* source, size_t size);
// Gives a buffer for a target that will own it: with handOver and one
// reference the buffer moves out (the slot empties); otherwise a present buffer
// is copied, an empty slot gives NULL.
int32_t IMG_Command_LendBuffer(IMG_Command* command, void** slot, void** buffer, size_t size,
                               int32_t handOver);
// Undoes a lend: moved back into the slot, or the copy freed.
int32_t IMG_Command_ReturnBuffer(IMG_Command* command, void** slot, void* buffer,
                                 int32_t handOver);
// Frees an owned buffer through the command's owner (NULL: nothing).
void IMG_Command_FreeBuffer(IMG_Command* command, void* buffer);
// Compares two buffers of size bytes: both NULL equal, one NULL unequal.
bool IMG_Command_BuffersEqual(const void* a, const void* b, size_t size);

// Allocates and initialises a command record of the given bytes; NULL after
// the object report naming the constructor.
IMG_Command* IMG_Command_Allocate(IMG_JobContext* owner, size_t recordBytes, int32_t size,
                                  uint16_t kind, uint8_t category,
                                  const IMG_CommandOperations* operations, const char* name,
                                  const char* path, int32_t line);
// Installs the operations over the defaults.
void IMG_Command_Install(IMG_Command* command, const IMG_CommandOperations* operations);

// The per-kind rebinder: re-installs the operations of a command of that kind.
#define IMG_COMMAND_DEFINE_REBINDER(Name, KIND)                  \
  int32_t IMG_Command_Rebind##Name(IMG_Command* command) {       \
    if (command == nullptr || command->kind != (KIND)) return -1; \
    return IMG_Command_Rebind(command);                          \
  }

// Lends or returns a typed buffer slot (IMG_Command_LendBuffer and
// IMG_Command_ReturnBuffer over a slot of any pointer type).
template <class T>
int32_t IMG_Command_Lend(IMG_Command* command, T** slot, T** buffer, size_t size,
                         int32_t handOver) {
  void* held = *slot;
  void* out = nullptr;
  const int32_t result = IMG_Command_LendBuffer(command, &held, &out, size, handOver);
  *slot = static_cast<T*>(held);
  if (result == 0) *buffer = static_cast<T*>(out);
  return result;
}

template <class T>
int32_t IMG_Command_Return(IMG_Command* command, T** slot, T* buffer, int32_t handOver) {
  void* held = *slot;
  const int32_t result = IMG_Command_ReturnBuffer(command, &held, buffer, handOver);
  *slot = static_cast<T*>(held);
  return result;
}

// Copies size bytes of source into a new buffer of the command (size 0: NULL).
template <class T>
int32_t IMG_Command_Copy(IMG_Command* command, T** slot, const void* source, size_t size) {
  void* held = nullptr;
  const int32_t result = IMG_Command_CopyBuffer(command, &held, source, size);
  *slot = static_cast<T*>(held);
  return result;
}

// The compare of a kind: the header decides first; only an equal header of two
// distinct commands lets the payload test decide.
template <class T>
int32_t IMG_Command_ComparePayload(const IMG_Command* a, const IMG_Command* b, int32_t* equal,
                                   bool (*same)(const T& a, const T& b)) {
  if (IMG_Command_CompareHeader(a, b, equal) != 0) return -1;
  if (*equal == 0 || a == b) return 0;
  *equal = same(*reinterpret_cast<const T*>(a), *reinterpret_cast<const T*>(b)) ? 1 : 0;
  return 0;
}

// The compare operation of a kind from its payload test.
template <class T, bool (*Same)(const T& a, const T& b)>
int32_t IMG_Command_CompareOf(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<T>(a, b, equal, Same);
}

// The destroy operation of a kind that owns buffers: each present one freed, in
// the order given, then the record.
template <class T, auto... Buffers>
int32_t IMG_Command_DestroyOwning(IMG_Command* command) {
  const T* c = reinterpret_cast<const T*>(command);
  (IMG_Command_FreeBuffer(command, c->*Buffers), ...);
  return IMG_Command_DestroyDefault(command);
}

// The bytes of a buffer whose size the payload holds as a signed count: a
// negative count is none.
inline size_t IMG_Command_BufferBytes(int32_t count) { return count > 0 ? size_t(count) : 0; }

// The accounted size of a kind with a fixed part and one buffer, at most INT32_MAX.
inline int32_t IMG_Command_SizeWithBuffer(int32_t fixed, int32_t bufferBytes) {
  const int64_t size = int64_t{fixed} + int64_t{bufferBytes > 0 ? bufferBytes : 0};
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// A constructor's copy of a buffer its caller keeps: a present source is
// copied into the slot, an absent one leaves the slot empty. false when the
// copy fails.
template <class T>
bool IMG_Command_CopyIfPresent(IMG_Command* command, T** slot, const void* source, size_t size) {
  return source == nullptr || IMG_Command_Copy(command, slot, source, size) == 0;
}

// A constructor's way out after a failed copy: the new command is destroyed
// with what it already holds. NULL.
inline IMG_Command* IMG_Command_Discard(IMG_Command* command) {
  command->references = 0;
  command->destroy(command);
  return nullptr;
}

// Exact float equality (-0.0 equals 0.0, NaN equals nothing).
inline bool IMG_Command_SameFloat(float a, float b) { return a == b; }

inline bool IMG_Command_SamePoint(const IMG_FloatPoint& a, const IMG_FloatPoint& b) {
  return IMG_Command_SameFloat(a.x, b.x) && IMG_Command_SameFloat(a.y, b.y);
}

// A replay's entry test: a valid command and a target.
inline bool IMG_Command_CanReplay(IMG_Command* command, IMG_CommandFilter* target) {
  return IMG_Command_IsValid(command) && target != nullptr;
}

// A new command record of the payload type T (IMG_Command_Allocate).
template <class T>
T* IMG_Command_New(IMG_JobContext* owner, int32_t size, uint16_t kind, uint8_t category,
                   const IMG_CommandOperations* operations, const char* name, const char* path,
                   int32_t line) {
  return reinterpret_cast<T*>(IMG_Command_Allocate(owner, sizeof(T), size, kind, category,
                                                   operations, name, path, line));
}
