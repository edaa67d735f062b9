/*
 * Builds the command objects for path building, path drawing and clipping, and gives each kind a
 * table of compare, replay and destroy entries that IMG_CommandPath_OperationsOf hands out by
 * kind. Constructors allocate through IMG_Command_Allocate or IMG_Command_New with the kind, a
 * category and the table, then fill in the payload. Replay casts the command back to its payload
 * record, calls the matching operation of the target filter, and maps that result to 0 or -1.
 * AddLinePath is the only kind here with a destroy entry, for its points array, which its replay
 * may also free early.
 */
#include "Imager/RopReduction/src/IMG_CommandPath.h"

#include "Imager/RopReduction/src/IMG_CommandReplay.h"

namespace {

// Every Slot below names a member of the target's operation table, which is reached through
// IMG_Command_TargetOperation.
typedef IMG_CommandTargetOperations Ops;

// ---- commands without payload: the header decides

const IMG_CommandOperations INIT_PATH_OPS = {nullptr, IMG_Command_ReplayBare<&Ops::InitPath>,
                                             nullptr};
const IMG_CommandOperations CLOSE_PATH_OPS = {nullptr, IMG_Command_ReplayBare<&Ops::ClosePath>,
                                              nullptr};
const IMG_CommandOperations DRAW_PATH_OPS = {nullptr, IMG_Command_ReplayBare<&Ops::DrawPath>,
                                             nullptr};
const IMG_CommandOperations INIT_CLIP_OPS = {nullptr, IMG_Command_ReplayBare<&Ops::InitClip>,
                                             nullptr};

// ---- MovePoint, AddRectanglePath

typedef IMG_CommandPoint Point;

// Only the stored point is compared. MovePoint and AddRectanglePath both use this through
// comparePoint.
bool samePointCommand(const Point& a, const Point& b) { return IMG_Command_SamePoint(a.point, b.point); }

constexpr auto comparePoint = IMG_Command_CompareOf<Point, samePointCommand>;

// MovePoint and AddRectanglePath: the operation on the point.
template <auto Slot>
int32_t replayPoint(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  // The hand-over flag is ignored because the point lives inside the command; the target gets its
  // address.
  const auto operation = IMG_Command_TargetOperation<Slot>(command, target);
  if (operation == nullptr) return -1;
  return IMG_Command_ReplayResult(operation(target, &reinterpret_cast<Point*>(command)->point));
}

const IMG_CommandOperations MOVE_POINT_OPS = {comparePoint, replayPoint<&Ops::MovePoint>, nullptr};
const IMG_CommandOperations ADD_RECTANGLE_PATH_OPS = {comparePoint,
                                                      replayPoint<&Ops::AddRectanglePath>, nullptr};

// ---- AddLinePath

typedef IMG_CommandAddLinePath LinePath;

// Counts are compared first, so the byte compare covers the same number of points on both sides.
// Converting to size_t keeps the product exact; for example, 3 points compare 3 ×
// sizeof(IMG_FloatPoint) bytes.
bool sameLinePath(const LinePath& a, const LinePath& b) {
  return a.count == b.count &&
         IMG_Command_BuffersEqual(a.points, b.points, size_t{a.count} * sizeof(IMG_FloatPoint));
}

// The target copies what it keeps: the array is only lent, and freed
// afterwards when the last reference is about to go.
int32_t replayLinePath(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  const auto operation = IMG_Command_TargetOperation<&Ops::AddLinePath>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<LinePath*>(command);
  // A line path whose array was freed by an earlier hand-over replay, or was stored as NULL, fails
  // here instead of lending a null array.
  if (c->points == nullptr) return -1;
  const int32_t r = operation(target, c->points, c->count);
  // The array is freed only when the caller hands over and this is the last reference, so commands
  // still held elsewhere keep it for later replays. The target's result was saved in r first, so
  // freeing does not depend on it. Clearing points leaves no freed pointer behind in the command.
  if (handOver != 0 && command->references == 1) {
    IMG_Command_FreeBuffer(command, c->points);
    c->points = nullptr;
  }
  return IMG_Command_ReplayResult(r);
}

const IMG_CommandOperations ADD_LINE_PATH_OPS = {
    IMG_Command_CompareOf<LinePath, sameLinePath>, replayLinePath,
    IMG_Command_DestroyOwning<LinePath, &LinePath::points>};

// ---- SetRectangleClip

typedef IMG_CommandSetRectangleClip RectangleClip;

// The mode and both corners are compared in order, so a clip with its corners swapped compares as
// different.
bool sameRectangleClip(const RectangleClip& a, const RectangleClip& b) {
  return a.clipMode == b.clipMode && IMG_Command_SamePoint(a.corner1, b.corner1) &&
         IMG_Command_SamePoint(a.corner2, b.corner2);
}

// The corners are passed by address from the command. The hand-over flag is unused because nothing
// is owned.
int32_t replayRectangleClip(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation = IMG_Command_TargetOperation<&Ops::SetRectangleClip>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<RectangleClip*>(command);
  return IMG_Command_ReplayResult(operation(target, c->clipMode, &c->corner1, &c->corner2));
}

const IMG_CommandOperations RECTANGLE_CLIP_OPS = {
    IMG_Command_CompareOf<RectangleClip, sameRectangleClip>, replayRectangleClip, nullptr};

// ---- ClipPath: the header decides the compare

const IMG_CommandOperations CLIP_PATH_OPS = {
    nullptr, IMG_Command_ReplayValue<&Ops::ClipPath, &IMG_CommandClipPath::clipMode, int32_t>,
    nullptr};

}  // namespace

// There is no payload, so the record is a bare IMG_Command, and the owner check is left to
// IMG_Command_Allocate. The number after the size (24 here) grows with the payload: 28 for
// ClipPath, 32 for one point, 44 for the rectangle clip.
IMG_Command* IMG_Command_InitPath(IMG_JobContext* owner) {
  return IMG_Command_Allocate(owner, sizeof(IMG_Command), 24, IMG_COMMAND_INIT_PATH,
                              IMG_COMMAND_PATH, &INIT_PATH_OPS, "IMG_Command_InitPath", __FILE__,
                              __LINE__);
}

// The point is copied into the command, so the caller's point may change or go away afterwards.
IMG_Command* IMG_Command_MovePoint(IMG_JobContext* owner, const IMG_FloatPoint* point) {
  if (owner == nullptr || point == nullptr) return nullptr;
  auto* c = IMG_Command_New<Point>(owner, 32, IMG_COMMAND_MOVE_POINT, IMG_COMMAND_PATH, &MOVE_POINT_OPS,
                            "IMG_Command_MovePoint", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->point = *point;
  return &c->head;
}

IMG_Command* IMG_Command_AddRectanglePath(IMG_JobContext* owner, const IMG_FloatPoint* corner) {
  if (owner == nullptr || corner == nullptr) return nullptr;
  auto* c = IMG_Command_New<Point>(owner, 32, IMG_COMMAND_ADD_RECTANGLE_PATH, IMG_COMMAND_PATH,
                            &ADD_RECTANGLE_PATH_OPS, "IMG_Command_AddRectanglePath", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->point = *corner;
  return &c->head;
}

// Unlike the other checked constructors, this one checks neither owner nor points, and it stores
// the array pointer rather than copying it. If allocation fails, the array stays with the caller.
// The size figure grows by 8 per point: 10 points give 32 + 80 = 112, and the 16-bit count caps it
// at 65535 points, or 524312.
IMG_Command* IMG_Command_AddLinePath(IMG_JobContext* owner, IMG_FloatPoint* points,
                                     uint16_t count) {
  auto* c = IMG_Command_New<LinePath>(owner, 32 + 8 * int32_t{count}, IMG_COMMAND_ADD_LINE_PATH,
                               IMG_COMMAND_PATH, &ADD_LINE_PATH_OPS, "IMG_Command_AddLinePath",
                               __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->count = count;
  c->points = points;
  return &c->head;
}

IMG_Command* IMG_Command_ClosePath(IMG_JobContext* owner) {
  return IMG_Command_Allocate(owner, sizeof(IMG_Command), 24, IMG_COMMAND_CLOSE_PATH,
                              IMG_COMMAND_PATH, &CLOSE_PATH_OPS, "IMG_Command_ClosePath",
                              __FILE__, __LINE__);
}

// Its category is IMG_COMMAND_DRAWING, unlike the path-building kinds in this file, so category
// tests group it with drawing.
IMG_Command* IMG_Command_DrawPath(IMG_JobContext* owner) {
  return IMG_Command_Allocate(owner, sizeof(IMG_Command), 24, IMG_COMMAND_DRAW_PATH,
                              IMG_COMMAND_DRAWING, &DRAW_PATH_OPS, "IMG_Command_DrawPath",
                              __FILE__, __LINE__);
}

// It shares IMG_COMMAND_CLIP with SetRectangleClip and ClipPath.
IMG_Command* IMG_Command_InitClip(IMG_JobContext* owner) {
  return IMG_Command_Allocate(owner, sizeof(IMG_Command), 24, IMG_COMMAND_INIT_CLIP,
                              IMG_COMMAND_CLIP, &INIT_CLIP_OPS, "IMG_Command_InitClip", __FILE__,
                              __LINE__);
}

// Both corners are copied. clipMode is stored without a check and is read back by
// IMG_CommandPath_ClipMode.
IMG_Command* IMG_Command_SetRectangleClip(IMG_JobContext* owner, int32_t clipMode,
                                          const IMG_FloatPoint* corner1,
                                          const IMG_FloatPoint* corner2) {
  if (owner == nullptr || corner1 == nullptr || corner2 == nullptr) return nullptr;
  auto* c = IMG_Command_New<RectangleClip>(owner, 44, IMG_COMMAND_SET_RECTANGLE_CLIP, IMG_COMMAND_CLIP,
                                    &RECTANGLE_CLIP_OPS, "IMG_Command_SetRectangleClip",
                                    __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->clipMode = clipMode;
  c->corner1 = *corner1;
  c->corner2 = *corner2;
  return &c->head;
}

// Replay passes clipMode to the target's ClipPath as an int32_t through IMG_Command_ReplayValue.
// The compare entry is left NULL.
IMG_Command* IMG_Command_ClipPath(IMG_JobContext* owner, int32_t clipMode) {
  auto* c = IMG_Command_New<IMG_CommandClipPath>(owner, 28, IMG_COMMAND_CLIP_PATH, IMG_COMMAND_CLIP,
                                          &CLIP_PATH_OPS, "IMG_Command_ClipPath", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->clipMode = clipMode;
  return &c->head;
}

// The kind selects the payload record to read. Any other kind, or a null command, gives -1.
int32_t IMG_CommandPath_ClipMode(const IMG_Command* command) {
  if (command == nullptr) return -1;
  if (command->kind == IMG_COMMAND_SET_RECTANGLE_CLIP)
    return reinterpret_cast<const RectangleClip*>(command)->clipMode;
  if (command->kind == IMG_COMMAND_CLIP_PATH)
    return reinterpret_cast<const IMG_CommandClipPath*>(command)->clipMode;
  return -1;
}

// Maps each of the nine kinds built here to its table and returns NULL for every other kind.
const IMG_CommandOperations* IMG_CommandPath_OperationsOf(uint16_t kind) {
  switch (kind) {
    case IMG_COMMAND_INIT_PATH: return &INIT_PATH_OPS;
    case IMG_COMMAND_MOVE_POINT: return &MOVE_POINT_OPS;
    case IMG_COMMAND_ADD_RECTANGLE_PATH: return &ADD_RECTANGLE_PATH_OPS;
    case IMG_COMMAND_ADD_LINE_PATH: return &ADD_LINE_PATH_OPS;
    case IMG_COMMAND_CLOSE_PATH: return &CLOSE_PATH_OPS;
    case IMG_COMMAND_DRAW_PATH: return &DRAW_PATH_OPS;
    case IMG_COMMAND_INIT_CLIP: return &INIT_CLIP_OPS;
    case IMG_COMMAND_SET_RECTANGLE_CLIP: return &RECTANGLE_CLIP_OPS;
    case IMG_COMMAND_CLIP_PATH: return &CLIP_PATH_OPS;
    default: return nullptr;
  }
}

// Each of the same nine kinds also gets the Rebind function declared for it in the header.
IMG_COMMAND_DEFINE_REBINDER(InitPath, IMG_COMMAND_INIT_PATH)
IMG_COMMAND_DEFINE_REBINDER(MovePoint, IMG_COMMAND_MOVE_POINT)
IMG_COMMAND_DEFINE_REBINDER(AddRectanglePath, IMG_COMMAND_ADD_RECTANGLE_PATH)
IMG_COMMAND_DEFINE_REBINDER(AddLinePath, IMG_COMMAND_ADD_LINE_PATH)
IMG_COMMAND_DEFINE_REBINDER(ClosePath, IMG_COMMAND_CLOSE_PATH)
IMG_COMMAND_DEFINE_REBINDER(DrawPath, IMG_COMMAND_DRAW_PATH)
IMG_COMMAND_DEFINE_REBINDER(InitClip, IMG_COMMAND_INIT_CLIP)
IMG_COMMAND_DEFINE_REBINDER(SetRectangleClip, IMG_COMMAND_SET_RECTANGLE_CLIP)
IMG_COMMAND_DEFINE_REBINDER(ClipPath, IMG_COMMAND_CLIP_PATH)
