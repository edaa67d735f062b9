// The recorded commands of one path (or of the clip built so far): a command
// list in which each node holds its own reference.
#pragma once

#include <cstdint>

struct IMG_Command;
struct IMG_CommandFilter;
struct IMG_CommandList;
struct IMG_JobContext;

struct IMG_PathCommandStorage {
  IMG_JobContext* context;
  IMG_CommandList* list;
};

// NULL after "Cannot allocate object IMG_PathCommandStorage ...".
IMG_PathCommandStorage* IMG_PathCommandStorage_Create(IMG_JobContext* context);
bool IMG_PathCommandStorage_IsValid(const IMG_PathCommandStorage* storage);
// Appends the command with a reference of its own.
int32_t IMG_PathCommandStorage_Append(IMG_PathCommandStorage* storage, IMG_Command* command);
// Every command of source goes to target (a new reference there, the source's
// released); source ends empty.
int32_t IMG_PathCommandStorage_MoveAll(IMG_PathCommandStorage* source,
                                       IMG_PathCommandStorage* target);
int32_t IMG_PathCommandStorage_Equals(IMG_PathCommandStorage* a, IMG_PathCommandStorage* b,
                                      int32_t* equal);
// InitPath first (the target may hold a path of its own), then every command
// in order, hand-over clear.
int32_t IMG_PathCommandStorage_Replay(IMG_PathCommandStorage* storage, IMG_CommandFilter* target);
int32_t IMG_PathCommandStorage_Clear(IMG_PathCommandStorage* storage);
int32_t IMG_PathCommandStorage_Destroy(IMG_PathCommandStorage* storage);
// A new storage with a reference to each command of the source; NULL on failure.
IMG_PathCommandStorage* IMG_PathCommandStorage_Copy(IMG_PathCommandStorage* source);
int32_t IMG_PathCommandStorage_Rebind(IMG_PathCommandStorage* storage);
