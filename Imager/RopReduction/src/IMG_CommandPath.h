// Command objects of the path and clip calls: InitPath, MovePoint,
// AddRectanglePath, AddLinePath, ClosePath (path building), DrawPath
// (drawing), InitClip, SetRectangleClip and ClipPath (clip).
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_CommandPoint {  // MovePoint, AddRectanglePath
  IMG_Command head;
  IMG_FloatPoint point;
};

struct IMG_CommandAddLinePath {
  IMG_Command head;
  uint16_t count;
  IMG_FloatPoint* points;  // owned; only lent to the target, which copies it
};

struct IMG_CommandSetRectangleClip {
  IMG_Command head;
  int32_t clipMode;
  IMG_FloatPoint corner1;
  IMG_FloatPoint corner2;
};

struct IMG_CommandClipPath {
  IMG_Command head;
  int32_t clipMode;
};

IMG_Command* IMG_Command_InitPath(IMG_JobContext* owner);
IMG_Command* IMG_Command_MovePoint(IMG_JobContext* owner, const IMG_FloatPoint* point);
IMG_Command* IMG_Command_AddRectanglePath(IMG_JobContext* owner, const IMG_FloatPoint* corner);
// The array is handed over by the caller and stored as given.
IMG_Command* IMG_Command_AddLinePath(IMG_JobContext* owner, IMG_FloatPoint* points,
                                     uint16_t count);
IMG_Command* IMG_Command_ClosePath(IMG_JobContext* owner);
IMG_Command* IMG_Command_DrawPath(IMG_JobContext* owner);
IMG_Command* IMG_Command_InitClip(IMG_JobContext* owner);
IMG_Command* IMG_Command_SetRectangleClip(IMG_JobContext* owner, int32_t clipMode,
                                          const IMG_FloatPoint* corner1,
                                          const IMG_FloatPoint* corner2);
IMG_Command* IMG_Command_ClipPath(IMG_JobContext* owner, int32_t clipMode);

// The clip mode of a SetRectangleClip or ClipPath command; -1 for another kind.
int32_t IMG_CommandPath_ClipMode(const IMG_Command* command);

const IMG_CommandOperations* IMG_CommandPath_OperationsOf(uint16_t kind);

int32_t IMG_Command_RebindInitPath(IMG_Command* command);
int32_t IMG_Command_RebindMovePoint(IMG_Command* command);
int32_t IMG_Command_RebindAddRectanglePath(IMG_Command* command);
int32_t IMG_Command_RebindAddLinePath(IMG_Command* command);
int32_t IMG_Command_RebindClosePath(IMG_Command* command);
int32_t IMG_Command_RebindDrawPath(IMG_Command* command);
int32_t IMG_Command_RebindInitClip(IMG_Command* command);
int32_t IMG_Command_RebindSetRectangleClip(IMG_Command* command);
int32_t IMG_Command_RebindClipPath(IMG_Command* command);
