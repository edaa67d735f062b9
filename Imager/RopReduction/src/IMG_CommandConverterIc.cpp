/*
 * Keeps a reduction clip in force while a step's commands pass through. A clip command of mode 2,
 * which would replace the clip, is replayed as mode 1 after the target's clip is reset and the
 * reduction clip is entered, so it intersects with that clip. An InitClip is replayed and then
 * followed by entering the reduction clip. The entered flag, shared by enter, destroy and finish,
 * records an open SaveClip: the first enter builds the clip by replaying the step as clip, later
 * ones restore it, and finish restores it once. Path commands and DrawPath also reach the
 * snapshot, so the first enter can re-issue the path being built.
 */
#include "Imager/RopReduction/src/IMG_CommandConverterIc.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/src/IMG_CommandFilter.h"

namespace {

typedef IMG_CommandConverterIc Ic;

int32_t destroy(IMG_CommandConverter* c) {
  // A converter is not freed while its SaveClip is still open; finish has to close it first.
  if (!IMG_CommandConverter_IsValid(c) || reinterpret_cast<Ic*>(c)->entered != 0) return -1;
  return IMG_CommandConverter_Free(c);
}

// A target that lacks the operation counts as a failure, just as a nonzero return does.
int32_t call(IMG_CommandFilter* target, int32_t (*operation)(IMG_CommandFilter*)) {
  return operation != nullptr && operation(target) == 0 ? 0 : -1;
}

// Makes the reduction clip the current clip and saves it, so that a later
// entry only has to restore it. The first entry replays the clip step: the
// state it changed and the path being built (which the clip step's own paths
// replace in the target) come back from the snapshot.
int32_t enter(Ic* ic, IMG_DrawingAttribute* snapshot, IMG_CommandFilter* target) {
  // RestoreClip goes back to the saved reduction clip and closes that save, so SaveClip reopens it
  // for the next entry or for finish.
  if (ic->entered != 0)
    return call(target, target->operations.RestoreClip) == 0 &&
                   call(target, target->operations.SaveClip) == 0
               ? 0
               : -1;
  // The copy holds the state from before the clip step is replayed, so replaying it afterwards
  // undoes that replay's effect on the target.
  IMG_DrawingAttribute saved{};
  saved.context = ic->common.owner;
  if (IMG_DrawingAttribute_InitCopy(&saved, snapshot) != 0) return -1;
  int32_t restore = 0;
  // restore receives the attribute bits that the replay changed; the path bit is ORed in because
  // the step's paths always overwrite the path being built.
  int32_t result = IMG_CommandSequence_ReplayAsClip(ic->step, target, ic->selector, 0, &restore);
  if (result == 0)
    result = IMG_DrawingAttribute_Replay(&saved, static_cast<uint8_t>(restore | IMG_COMMAND_PATH),
                                         target);
  // The copy's references are released even when the replay failed.
  if (IMG_DrawingAttribute_Clear(&saved) != 0) result = -1;
  if (result == 0) result = call(target, target->operations.SaveClip);
  // The flag is set only once the save exists, so destroy and finish see a failed entry as not
  // entered.
  if (result == 0) ic->entered = 1;
  return result;
}

int32_t convert(IMG_CommandConverter* c, IMG_DrawingAttribute* snapshot, IMG_Command* command,
                IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_CommandConverter_IsValid(c) || !IMG_Command_IsValid(command) || target == nullptr)
    return -1;
  auto* ic = reinterpret_cast<Ic*>(c);
  switch (command->kind) {
    case IMG_COMMAND_CLIP_PATH:
    case IMG_COMMAND_SET_RECTANGLE_CLIP: {
      // Mode 1 intersects and mode 2 replaces; any other mode is refused.
      const int32_t mode = IMG_CommandPath_ClipMode(command);
      if (mode == 1) break;
      if (mode != 2) return -1;
      if (call(target, target->operations.InitClip) != 0 || enter(ic, snapshot, target) != 0)
        return -1;
      // The mode is set to 1 only for the replay and then put back to 2, so the target intersects
      // while the recorded command and the snapshot keep the replacing clip.
      int32_t* clipMode = command->kind == IMG_COMMAND_CLIP_PATH
                              ? &reinterpret_cast<IMG_CommandClipPath*>(command)->clipMode
                              : &reinterpret_cast<IMG_CommandSetRectangleClip*>(command)->clipMode;
      *clipMode = 1;
      const int32_t result = IMG_Command_Replay(command, target, handOver);
      *clipMode = 2;
      if (result != 0) return -1;
      return IMG_DrawingAttribute_ApplyCommand(snapshot, command);
    }
    case IMG_COMMAND_INIT_CLIP:
      // After InitClip has reset the target's clip, entering brings the reduction clip back as the
      // clip in force.
      if (IMG_Command_Replay(command, target, handOver) != 0 ||
          IMG_DrawingAttribute_ApplyCommand(snapshot, command) != 0)
        return -1;
      return enter(ic, snapshot, target);
    default:
      // Path building and drawing reach the snapshot too, so that it knows
      // the path being built when the reduction clip is first entered.
      if ((command->category == IMG_COMMAND_PATH || command->kind == IMG_COMMAND_DRAW_PATH) &&
          IMG_DrawingAttribute_ApplyCommand(snapshot, command) != 0)
        return -1;
      return IMG_CommandConverter_PassOn(c, snapshot, command, target, handOver);
  }
  // A clip of mode 1 intersects with the current clip: unchanged.
  if (IMG_Command_Replay(command, target, handOver) != 0) return -1;
  return IMG_DrawingAttribute_ApplyCommand(snapshot, command);
}

int32_t finish(IMG_CommandConverter* c, IMG_CommandFilter* target) {
  if (!IMG_CommandConverter_IsValid(c) || target == nullptr) return -1;
  auto* ic = reinterpret_cast<Ic*>(c);
  if (ic->entered != 0) {
    // entered is cleared so that a second finish does not restore again, and the call then moves
    // on to the next converter's finish.
    if (call(target, target->operations.RestoreClip) != 0) return -1;
    ic->entered = 0;
  }
  return IMG_CommandConverter_FinishNext(c, target);
}

void install(IMG_CommandConverter* c) {
  c->destroy = destroy;
  c->convert = convert;
  c->finish = finish;
}

}  // namespace

IMG_CommandConverter* IMG_CommandConverterIc_Create(IMG_JobContext* owner,
                                                    IMG_CommandSequence* step, int32_t selector) {
  // A step whose ropKind is 0 must come with selector 2, and any other step must come with a
  // selector other than 2.
  if (owner == nullptr || !IMG_CommandSequence_IsValid(step) ||
      (step->ropKind == 0) != (selector == 2))
    return nullptr;
  IMG_CommandConverter* c =
      IMG_CommandConverter_Allocate(owner, sizeof(Ic), "IMG_CommandConverterIc", __FILE__, 77);
  if (c == nullptr) return nullptr;
  install(c);
  auto* ic = reinterpret_cast<Ic*>(c);
  ic->step = step;
  ic->entered = 0;
  ic->selector = selector;
  return c;
}

int32_t IMG_CommandConverterIc_Rebind(IMG_CommandConverter* c) {
  return IMG_CommandConverter_Reinstall(c, install);
}
