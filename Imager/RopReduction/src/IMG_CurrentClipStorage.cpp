/*
 * Keeps the clip currently in force as a replayable list: a base matrix, the matrix last set, and
 * the clip commands, paths and matrix changes since the clip last started afresh. A replacing clip
 * (InitClip, or ClipPath / SetRectangleClip with clip mode 2) restarts the list and makes the
 * current matrix the base; mode 1 clips and matrix changes only append. Replay re-issues the base
 * matrix and then the list, opening a path where a path command would otherwise start without one.
 * Create references the given matrix twice, once per matrix field.
 */
#include "Imager/RopReduction/src/IMG_CurrentClipStorage.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_PathCommandStorage.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/src/IMG_CommandFilter.h"

namespace {

bool valid(const IMG_CurrentClipStorage* s) {
  return s != nullptr && s->context != nullptr && s->commands != nullptr;
}

// The clip starts afresh: the base matrix becomes the current one, the list empties.
int32_t restart(IMG_CurrentClipStorage* s) {
  // Called before the new clip command is appended, so the base is the matrix in force when the
  // clip restarted and Replay starts from it.
  if (IMG_Command_Assign(&s->baseMatrix, s->currentMatrix) != 0) return -1;
  return IMG_PathCommandStorage_Clear(s->commands);
}

}  // namespace

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Create(IMG_JobContext* context,
                                                      IMG_Command* matrix) {
  if (context == nullptr) return nullptr;
  auto* s = static_cast<IMG_CurrentClipStorage*>(IMG_RopMemory_AllocObject(
      context, sizeof(IMG_CurrentClipStorage), "IMG_CurrentClipStorage", __FILE__, __LINE__));
  if (s == nullptr) return nullptr;
  *s = {context, nullptr, nullptr, nullptr};
  if (IMG_Command_AddReference(&s->baseMatrix, matrix) != 0 ||
      IMG_Command_AddReference(&s->currentMatrix, matrix) != 0 ||
      (s->commands = IMG_PathCommandStorage_Create(context)) == nullptr) {
    IMG_CurrentClipStorage_Destroy(s);
    return nullptr;
  }
  return s;
}

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Copy(IMG_CurrentClipStorage* source) {
  if (!valid(source)) return nullptr;
  // The new storage starts with source's base matrix in both fields; the current matrix and a
  // copied list follow.
  IMG_CurrentClipStorage* s = IMG_CurrentClipStorage_Create(source->context, source->baseMatrix);
  if (s == nullptr) return nullptr;
  IMG_PathCommandStorage* list = IMG_PathCommandStorage_Copy(source->commands);
  if (list == nullptr || IMG_Command_Assign(&s->currentMatrix, source->currentMatrix) != 0) {
    if (list != nullptr) IMG_PathCommandStorage_Destroy(list);
    IMG_CurrentClipStorage_Destroy(s);
    return nullptr;
  }
  // The empty list Create made is destroyed only once the copy has succeeded.
  IMG_PathCommandStorage_Destroy(s->commands);
  s->commands = list;
  return s;
}

int32_t IMG_CurrentClipStorage_Destroy(IMG_CurrentClipStorage* s) {
  if (s == nullptr || s->context == nullptr) return -1;
  int32_t result = 0;
  // A failure is recorded but teardown continues and the memory is always freed.
  if (s->baseMatrix != nullptr && IMG_Command_Release(s->baseMatrix) != 0) result = -1;
  if (s->currentMatrix != nullptr && IMG_Command_Release(s->currentMatrix) != 0) result = -1;
  if (s->commands != nullptr && IMG_PathCommandStorage_Destroy(s->commands) != 0) result = -1;
  IMG_RopMemory_Free(s->context, s);
  return result;
}

int32_t IMG_CurrentClipStorage_Replay(IMG_CurrentClipStorage* s, IMG_CommandFilter* target) {
  if (!valid(s) || target == nullptr || !IMG_PathCommandStorage_IsValid(s->commands)) return -1;
  if (s->baseMatrix != nullptr && IMG_Command_Replay(s->baseMatrix, target, 0) != 0) return -1;
  // inPath tracks an open path; a ClipPath closes it, so the next path command starts a new one
  // and gets InitPath issued first unless it is one.
  bool inPath = false;
  for (IMG_CommandListNode* n = s->commands->list->first; n != nullptr; n = n->next) {
    IMG_Command* c = n->command;
    if (c->category == IMG_COMMAND_PATH && !inPath) {
      inPath = true;
      if (c->kind != IMG_COMMAND_INIT_PATH &&
          (target->operations.InitPath == nullptr || target->operations.InitPath(target) != 0))
        return -1;
    }
    if (c->kind == IMG_COMMAND_CLIP_PATH) inPath = false;
    if (IMG_Command_Replay(c, target, 0) != 0) return -1;
  }
  return 0;
}

int32_t IMG_CurrentClipStorage_SetRectangleClip(IMG_CurrentClipStorage* s, IMG_Command* command) {
  if (!valid(s) || command == nullptr || command->kind != IMG_COMMAND_SET_RECTANGLE_CLIP)
    return -1;
  const int32_t mode = IMG_CommandPath_ClipMode(command);
  // Modes other than 1 and 2 are rejected; mode 2 restarts so the rectangle replaces the stored
  // clip, mode 1 adds to it.
  if (mode != 1 && mode != 2) return -1;
  if (mode == 2 && restart(s) != 0) return -1;
  return IMG_PathCommandStorage_Append(s->commands, command);
}

int32_t IMG_CurrentClipStorage_ClipPath(IMG_CurrentClipStorage* s, IMG_Command* command,
                                        IMG_PathCommandStorage* path) {
  if (!valid(s) || command == nullptr || command->kind != IMG_COMMAND_CLIP_PATH ||
      path == nullptr)
    return -1;
  const int32_t mode = IMG_CommandPath_ClipMode(command);
  if (mode != 1 && mode != 2) return -1;
  // From here on the path is taken, whatever happens.
  const bool moved = (mode != 2 || restart(s) == 0) &&
                     IMG_PathCommandStorage_MoveAll(path, s->commands) == 0;
  IMG_PathCommandStorage_Destroy(path);
  if (!moved) return -1;
  return IMG_PathCommandStorage_Append(s->commands, command);
}

int32_t IMG_CurrentClipStorage_InitClip(IMG_CurrentClipStorage* s, IMG_Command* command) {
  if (!valid(s) || command == nullptr || command->kind != IMG_COMMAND_INIT_CLIP) return -1;
  if (restart(s) != 0) return -1;
  return IMG_PathCommandStorage_Append(s->commands, command);
}

int32_t IMG_CurrentClipStorage_SetMatrix(IMG_CurrentClipStorage* s, IMG_Command* command) {
  if (!valid(s) || command == nullptr || command->kind != IMG_COMMAND_SET_MATRIX) return -1;
  if (s->currentMatrix != nullptr) {
    int32_t equal = 0;
    if (IMG_Command_Compare(s->currentMatrix, command, &equal) != 0) return -1;
    // An equal matrix is skipped, so repeated identical SetMatrix commands do not grow the list.
    if (equal != 0) return 0;
  }
  if (IMG_Command_Assign(&s->currentMatrix, command) != 0) return -1;
  return IMG_PathCommandStorage_Append(s->commands, command);
}

int32_t IMG_CurrentClipStorage_Rebind(IMG_CurrentClipStorage* s) {
  if (!valid(s)) return -1;
  if (s->baseMatrix != nullptr && IMG_Command_Rebind(s->baseMatrix) != 0) return -1;
  if (s->currentMatrix != nullptr && IMG_Command_Rebind(s->currentMatrix) != 0) return -1;
  // Stops at the first failing rebind: base matrix, then current matrix, then the list.
  return IMG_PathCommandStorage_Rebind(s->commands);
}
