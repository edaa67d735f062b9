// The recorded commands that build the current clip of a tracking snapshot:
// the clip commands since the clip was last started afresh, the paths they
// consumed and the matrix changes between them, with the matrix in force at
// that start (base) and the last one seen (current).
#pragma once

#include <cstdint>

struct IMG_Command;
struct IMG_CommandFilter;
struct IMG_JobContext;
struct IMG_PathCommandStorage;

struct IMG_CurrentClipStorage {
  IMG_JobContext* context;
  IMG_PathCommandStorage* commands;
  IMG_Command* baseMatrix;     // a reference
  IMG_Command* currentMatrix;  // a reference
};

// NULL after "Cannot allocate object IMG_CurrentClipStorage ...".
IMG_CurrentClipStorage* IMG_CurrentClipStorage_Create(IMG_JobContext* context,
                                                      IMG_Command* matrix);
IMG_CurrentClipStorage* IMG_CurrentClipStorage_Copy(IMG_CurrentClipStorage* source);
int32_t IMG_CurrentClipStorage_Destroy(IMG_CurrentClipStorage* storage);
// The base matrix, then the list; every path in it is begun afresh (InitPath),
// so that no path the target holds joins it.
int32_t IMG_CurrentClipStorage_Replay(IMG_CurrentClipStorage* storage, IMG_CommandFilter* target);
// Mode 2 starts afresh (base = current matrix, list cleared); mode 1 appends;
// other modes and other kinds fail.
int32_t IMG_CurrentClipStorage_SetRectangleClip(IMG_CurrentClipStorage* storage,
                                                IMG_Command* command);
// As above; the path's commands move into the list, the emptied path storage
// is destroyed, then the ClipPath is appended. Once the mode is accepted the
// path storage is taken (destroyed) even when a later step fails.
int32_t IMG_CurrentClipStorage_ClipPath(IMG_CurrentClipStorage* storage, IMG_Command* command,
                                        IMG_PathCommandStorage* path);
int32_t IMG_CurrentClipStorage_InitClip(IMG_CurrentClipStorage* storage, IMG_Command* command);
// A matrix equal to the current one adds nothing; another becomes current and
// is appended.
int32_t IMG_CurrentClipStorage_SetMatrix(IMG_CurrentClipStorage* storage, IMG_Command* command);
int32_t IMG_CurrentClipStorage_Rebind(IMG_CurrentClipStorage* storage);
