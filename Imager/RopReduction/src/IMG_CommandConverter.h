// The common part of the command converters: while a recorded step is
// replayed into the next filter, each command may pass through a chain of
// converters that replace it by other commands; the last converter of the
// chain lets the command replay itself. Converters are reference counted and
// hold their next converter by reference. The kinds add their fields after
// this common part and install Destroy and Convert (and Finish when they need
// one) after IMG_CommandConverter_Init.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Imager/RopReduction/src/IMG_Command.h"

struct IMG_Command;
struct IMG_RopMask;
struct IMG_CommandFilter;
struct IMG_DrawingAttribute;
struct IMG_JobContext;
struct IMG_CommandConverter;

typedef int32_t (*IMG_CommandConverterFinishOp)(IMG_CommandConverter* converter,
                                                IMG_CommandFilter* target);
typedef int32_t (*IMG_CommandConverterDestroyOp)(IMG_CommandConverter* converter);
typedef int32_t (*IMG_CommandConverterConvertOp)(IMG_CommandConverter* converter,
                                                 IMG_DrawingAttribute* snapshot,
                                                 IMG_Command* command, IMG_CommandFilter* target,
                                                 int32_t handOver);

struct IMG_CommandConverter {
  IMG_CommandConverterFinishOp finish;    // once after the last command of a replay
  IMG_CommandConverterDestroyOp destroy;  // frees the converter when its count reached 0
  IMG_CommandConverterConvertOp convert;
  IMG_JobContext* owner;
  IMG_CommandConverter* next;  // one reference held, or none
  uint8_t references;          // 1 at creation
};

// next none, count 1, Finish doing nothing, Destroy and Convert none.
int32_t IMG_CommandConverter_Init(IMG_CommandConverter* converter, IMG_JobContext* owner);
// Present, with Destroy and Finish.
bool IMG_CommandConverter_IsValid(const IMG_CommandConverter* converter);
int32_t IMG_CommandConverter_Release(IMG_CommandConverter* converter);
int32_t IMG_CommandConverter_Assign(IMG_CommandConverter** slot, IMG_CommandConverter* converter);
// Makes converter the next of the last converter of the chain at first. The
// chain takes a reference of its own: the caller still releases its own.
// A converter already in the chain (or one whose chain holds first) is refused.
int32_t IMG_CommandConverter_Append(IMG_CommandConverter* first, IMG_CommandConverter* converter);
// The entry of the step replay: a colour or state command is applied to the
// snapshot first (so that it shows the state in force), then Convert.
int32_t IMG_CommandConverter_Convert(IMG_CommandConverter* converter,
                                     IMG_DrawingAttribute* snapshot, IMG_Command* command,
                                     IMG_CommandFilter* target, int32_t handOver);
// To the next converter, or the command's own replay without one.
int32_t IMG_CommandConverter_PassOn(IMG_CommandConverter* converter,
                                    IMG_DrawingAttribute* snapshot, IMG_Command* command,
                                    IMG_CommandFilter* target, int32_t handOver);
int32_t IMG_CommandConverter_FinishNext(IMG_CommandConverter* converter, IMG_CommandFilter* target);
// For a kind's Destroy: count 0 required; releases the next converter.
int32_t IMG_CommandConverter_Clear(IMG_CommandConverter* converter);

// For the kinds' constructors: a record of bytes from the owner's pool with
// the common part initialised ("Cannot allocate object <name> ..." with the
// line given on failure).
IMG_CommandConverter* IMG_CommandConverter_Allocate(IMG_JobContext* owner, size_t bytes,
                                                    const char* name, const char* path,
                                                    int32_t line);
// For the kinds' Destroy: requires count 0; clears the common part and frees
// the record, which is freed even when releasing the next converter fails (-1).
int32_t IMG_CommandConverter_Free(IMG_CommandConverter* converter);
// The 1-bit mask of a DrawImage's white pixels (bits from the owner's pool).
int32_t IMG_CommandConverter_ImageMask(IMG_JobContext* owner, const IMG_Command* drawImage,
                                       IMG_RopMask* mask);
// Builds nothing: replays a command made for the target with hand-over 1 and
// releases it; a missing command fails.
int32_t IMG_CommandConverter_Emit(IMG_Command* command, IMG_CommandFilter* target);
// For the kinds' rebinders: the common Finish, then install, on a converter
// with an owner.
int32_t IMG_CommandConverter_Reinstall(IMG_CommandConverter* converter,
                                       void (*install)(IMG_CommandConverter* converter));

// The convert operation of a converter that rebuilds image drawing: an
// invalid converter or command, or a missing target, gives -1; a command other
// than DrawImage is passed on; a DrawImage goes to ConvertImage.
template <int32_t (*ConvertImage)(IMG_CommandConverter* converter, IMG_DrawingAttribute* snapshot,
                                  IMG_Command* image, IMG_CommandFilter* target)>
int32_t IMG_CommandConverter_ConvertImages(IMG_CommandConverter* converter,
                                           IMG_DrawingAttribute* snapshot, IMG_Command* command,
                                           IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_CommandConverter_IsValid(converter) || !IMG_Command_IsValid(command) ||
      target == nullptr)
    return -1;
  if (command->kind != IMG_COMMAND_DRAW_IMAGE)
    return IMG_CommandConverter_PassOn(converter, snapshot, command, target, handOver);
  return ConvertImage(converter, snapshot, command, target);
}
