/*
 * Builds, compares, replays and frees the recorded commands for lines, scanlines, rectangles,
 * rectangle sets, ellipses, circles, round rectangles and Bezier curves. Each public constructor
 * allocates a record whose first member is an IMG_Command head, fills it and returns the head.
 * Each kind also gets a constant table of compare, replay and destroy functions, which
 * IMG_CommandGraphics_OperationsOf hands out by kind. Replay casts the head back to its record,
 * checks that the target has the needed operation, lends any arrays through IMG_Command_Lend and
 * maps the target's result through IMG_Command_ReplayResult. Kinds holding arrays free them
 * through IMG_Command_DestroyOwning; the others have no destroy function.
 */
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"

#include "Imager/RopReduction/src/IMG_CommandReplay.h"

namespace {

// Short name for the target operation table, used to form the member pointers given to
// IMG_Command_TargetOperation and IMG_Command_ShapeOperation.
typedef IMG_CommandTargetOperations Ops;

// ---- DrawLine

typedef IMG_CommandDrawLine Line;

// Byte length of the point array, one IMG_FloatPoint per count; for example a count of 3 gives
// three points' worth of bytes, and a count of 0 gives 0.
size_t lineBytes(const Line& c) { return size_t{c.count} * sizeof(IMG_FloatPoint); }

bool sameLine(const Line& a, const Line& b) {
  // The counts are compared first, so the length taken from a is also the length of b's array when
  // the buffers are compared.
  return a.count == b.count && IMG_Command_BuffersEqual(a.points, b.points, lineBytes(a));
}

// Returns -1 when the command cannot be replayed, has no point array, or the target has no
// DrawLine; otherwise it lends the points (handOver decides the hand-over mode) and maps the
// target's result.
int32_t replayLine(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_CanReplay(command, target)) return -1;
  auto* c = reinterpret_cast<Line*>(command);
  if (c->points == nullptr || target->operations.DrawLine == nullptr) return -1;
  IMG_FloatPoint* points = nullptr;
  // A nonzero result from the lend means no array was obtained, so the target is never called with
  // a null or partial array.
  if (IMG_Command_Lend(command, &c->points, &points, lineBytes(*c), handOver) != 0) return -1;
  return IMG_Command_ReplayResult(target->operations.DrawLine(target, c->count, points));
}

// The destroy entry frees the points array, which the record owns once the constructor has
// succeeded.
const IMG_CommandOperations LINE_OPS = {IMG_Command_CompareOf<Line, sameLine>, replayLine,
                                        IMG_Command_DestroyOwning<Line, &Line::points>};

// ---- DrawScanline

typedef IMG_CommandDrawScanline Scanline;

// Both arrays have count entries, so after the counts match, a's byte lengths serve for b too:
// 8-byte points and 2-byte widths.
bool sameScanline(const Scanline& a, const Scanline& b) {
  return a.count == b.count &&
         IMG_Command_BuffersEqual(a.points, b.points, size_t{a.count} * sizeof(IMG_FloatPoint)) &&
         IMG_Command_BuffersEqual(a.widths, b.widths, size_t{a.count} * sizeof(int16_t));
}

// Needs both stored arrays and a DrawScanline on the target; the two arrays are lent in turn,
// points first.
int32_t replayScanline(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_CanReplay(command, target)) return -1;
  auto* c = reinterpret_cast<Scanline*>(command);
  if (c->points == nullptr || c->widths == nullptr || target->operations.DrawScanline == nullptr)
    return -1;
  IMG_FloatPoint* points = nullptr;
  int16_t* widths = nullptr;
  if (IMG_Command_Lend(command, &c->points, &points, size_t{c->count} * sizeof(IMG_FloatPoint),
                       handOver) != 0)
    return -1;
  if (IMG_Command_Lend(command, &c->widths, &widths, size_t{c->count} * sizeof(int16_t),
                       handOver) != 0) {
    // The widths lend failed after the points were already lent, so the points are handed back
    // before failing, and the command still holds both arrays.
    IMG_Command_Return(command, &c->points, points, handOver);
    return -1;
  }
  return IMG_Command_ReplayResult(
      target->operations.DrawScanline(target, c->count, points, widths));
}

// The destroy entry frees both the points and the widths arrays.
const IMG_CommandOperations SCANLINE_OPS = {
    IMG_Command_CompareOf<Scanline, sameScanline>, replayScanline,
    IMG_Command_DestroyOwning<Scanline, &Scanline::points, &Scanline::widths>};

// ---- DrawRectangle

typedef IMG_CommandDrawRectangle Rectangle;

// The corners are compared through IMG_Command_SamePoint and the passed-through value exactly.
bool sameRectangle(const Rectangle& a, const Rectangle& b) {
  return IMG_Command_SamePoint(a.corner1, b.corner1) &&
         IMG_Command_SamePoint(a.corner2, b.corner2) && a.value == b.value;
}

// The record holds no arrays, so the hand-over flag is ignored; the operation comes from
// IMG_Command_TargetOperation, and nullptr from it means -1.
int32_t replayRectangle(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation = IMG_Command_TargetOperation<&Ops::DrawRectangle>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<Rectangle*>(command);
  return IMG_Command_ReplayResult(operation(target, &c->corner1, &c->corner2, c->value));
}

// No destroy function: the rectangle is stored inline and owns no heap arrays.
const IMG_CommandOperations RECTANGLE_OPS = {IMG_Command_CompareOf<Rectangle, sameRectangle>,
                                             replayRectangle, nullptr};

// ---- DrawRectangleSet

typedef IMG_CommandDrawRectangleSet RectangleSet;

// Byte lengths of the five arrays of a rectangle set.
struct SetSizes {
  size_t lines, columns, height, x, width;
};

// The lines and columns arrays are 2-byte entries per block and height 4 bytes per block; x and
// width are 4 bytes per rectangle. For nrect 3 and blocks 2 this gives 4, 4, 8, 12 and 12 bytes.
SetSizes setSizes(uint16_t nrect, uint16_t blocks) {
  return {size_t{blocks} * 2, size_t{blocks} * 2, size_t{blocks} * 4, size_t{nrect} * 4,
          size_t{nrect} * 4};
}

bool sameRectangleSet(const RectangleSet& a, const RectangleSet& b) {
  // The sizes come from a but are only used after the nrect and blocks checks have shown b has the
  // same counts.
  const SetSizes s = setSizes(a.nrect, a.blocks);
  return a.nrect == b.nrect && a.blocks == b.blocks && IMG_Command_SameFloat(a.y, b.y) &&
         IMG_Command_BuffersEqual(a.lines, b.lines, s.lines) &&
         IMG_Command_BuffersEqual(a.columns, b.columns, s.columns) &&
         IMG_Command_BuffersEqual(a.height, b.height, s.height) &&
         IMG_Command_BuffersEqual(a.x, b.x, s.x) &&
         IMG_Command_BuffersEqual(a.width, b.width, s.width);
}

// With the hand-over flag the target owns the arrays it is given (moved or
// copied); without it the target only reads the command's own arrays.
int32_t replayRectangleSet(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  const auto operation = IMG_Command_TargetOperation<&Ops::DrawRectangleSet>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<RectangleSet*>(command);
  // Only x and width are required; lines, columns and height may be null and are lent or passed
  // through as they are.
  if (c->x == nullptr || c->width == nullptr) return -1;
  // Without hand-over the command's own arrays are passed directly with flag 0, so the target only
  // reads them and the command keeps them.
  if (handOver == 0)
    return IMG_Command_ReplayResult(operation(target, c->nrect, c->blocks, c->y, c->lines,
                                              c->columns, c->height, c->x, c->width, 0));
  const SetSizes s = setSizes(c->nrect, c->blocks);
  uint16_t* lines = nullptr;
  uint16_t* columns = nullptr;
  int32_t* height = nullptr;
  int32_t* x = nullptr;
  int32_t* width = nullptr;
  // Counts how many lends succeeded; each ++lent yields a nonzero value, so it only counts and
  // never ends the chain.
  int lent = 0;
  bool ok = IMG_Command_Lend(command, &c->lines, &lines, s.lines, 1) == 0 && ++lent &&
            IMG_Command_Lend(command, &c->columns, &columns, s.columns, 1) == 0 && ++lent &&
            IMG_Command_Lend(command, &c->height, &height, s.height, 1) == 0 && ++lent &&
            IMG_Command_Lend(command, &c->x, &x, s.x, 1) == 0 && ++lent &&
            IMG_Command_Lend(command, &c->width, &width, s.width, 1) == 0 && ++lent;
  // Returns, in reverse order, only the arrays already lent. For example, if the x lend fails,
  // lent is 3, and height, columns and lines go back.
  if (!ok) {
    if (lent > 3) IMG_Command_Return(command, &c->x, x, 1);
    if (lent > 2) IMG_Command_Return(command, &c->height, height, 1);
    if (lent > 1) IMG_Command_Return(command, &c->columns, columns, 1);
    if (lent > 0) IMG_Command_Return(command, &c->lines, lines, 1);
    return -1;
  }
  // All five arrays were lent with hand-over, so the target is called with the lent pointers and
  // flag 1.
  return IMG_Command_ReplayResult(
      operation(target, c->nrect, c->blocks, c->y, lines, columns, height, x, width, 1));
}

// The destroy entry frees all five arrays, including those left null.
const IMG_CommandOperations RECTANGLE_SET_OPS = {
    IMG_Command_CompareOf<RectangleSet, sameRectangleSet>, replayRectangleSet,
    IMG_Command_DestroyOwning<RectangleSet, &RectangleSet::lines, &RectangleSet::columns,
                              &RectangleSet::height, &RectangleSet::x, &RectangleSet::width>};

// ---- Ellipse, Circle and RoundRectangle: drawn, or added to the current path

typedef IMG_CommandEllipse Ellipse;
typedef IMG_CommandCircle Circle;
typedef IMG_CommandRoundRectangle RoundRectangle;

// Centre, angles, arc kind and drawn flag, which ellipses and circles share.
template <class Arc>
bool sameArc(const Arc& a, const Arc& b) {
  // Shared by ellipses and circles, since both records name these five fields alike; the radii are
  // compared by each caller.
  return IMG_Command_SamePoint(a.centre, b.centre) &&
         IMG_Command_SameFloat(a.startAngle, b.startAngle) &&
         IMG_Command_SameFloat(a.endAngle, b.endAngle) && a.arcKind == b.arcKind &&
         a.drawn == b.drawn;
}

// The radii are compared first, then the shared arc fields.
bool sameEllipse(const Ellipse& a, const Ellipse& b) {
  return IMG_Command_SameFloat(a.rx, b.rx) && IMG_Command_SameFloat(a.ry, b.ry) && sameArc(a, b);
}

bool sameCircle(const Circle& a, const Circle& b) {
  return IMG_Command_SameFloat(a.r, b.r) && sameArc(a, b);
}

// The corners and radii are compared like the other shapes, together with the drawn flag, since a
// drawn and a path round rectangle differ.
bool sameRoundRectangle(const RoundRectangle& a, const RoundRectangle& b) {
  return IMG_Command_SamePoint(a.corner1, b.corner1) &&
         IMG_Command_SamePoint(a.corner2, b.corner2) && IMG_Command_SameFloat(a.rx, b.rx) &&
         IMG_Command_SameFloat(a.ry, b.ry) && a.drawn == b.drawn;
}

// IMG_Command_ShapeOperation is given both the drawing and the path member and returns the one to
// call, or nullptr, in which case this returns -1. No arrays are held, so handOver is unused.
int32_t replayEllipse(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation =
      IMG_Command_ShapeOperation<Ellipse, &Ops::DrawEllipse, &Ops::AddEllipsePath>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<Ellipse*>(command);
  return IMG_Command_ReplayResult(
      operation(target, &c->centre, c->rx, c->ry, c->startAngle, c->endAngle, c->arcKind));
}

// Same scheme as the ellipse, with one radius r in place of rx and ry.
int32_t replayCircle(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation =
      IMG_Command_ShapeOperation<Circle, &Ops::DrawCircle, &Ops::AddCirclePath>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<Circle*>(command);
  return IMG_Command_ReplayResult(
      operation(target, &c->centre, c->r, c->startAngle, c->endAngle, c->arcKind));
}

// Same scheme, with the two corners and two corner radii.
int32_t replayRoundRectangle(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  const auto operation = IMG_Command_ShapeOperation<RoundRectangle, &Ops::DrawRoundRectangle,
                                                    &Ops::AddRoundRectanglePath>(command, target);
  if (operation == nullptr) return -1;
  auto* c = reinterpret_cast<RoundRectangle*>(command);
  return IMG_Command_ReplayResult(operation(target, &c->corner1, &c->corner2, c->rx, c->ry));
}

// None of these three shape kinds owns heap data, so none has a destroy function.
const IMG_CommandOperations ELLIPSE_OPS = {IMG_Command_CompareOf<Ellipse, sameEllipse>,
                                           replayEllipse, nullptr};
const IMG_CommandOperations CIRCLE_OPS = {IMG_Command_CompareOf<Circle, sameCircle>, replayCircle,
                                          nullptr};
const IMG_CommandOperations ROUND_RECTANGLE_OPS = {
    IMG_Command_CompareOf<RoundRectangle, sameRoundRectangle>, replayRoundRectangle, nullptr};

// ---- Bezier

typedef IMG_CommandBezier Bezier;

// Each segment carries 3 points, so a count of 2 means 6 points of IMG_FloatPoint.
size_t bezierBytes(const Bezier& c) { return size_t{c.count} * 3 * sizeof(IMG_FloatPoint); }

bool sameBezier(const Bezier& a, const Bezier& b) {
  // The drawn flag is part of equality, because the same data replays through two different target
  // operations.
  return IMG_Command_SamePoint(a.start, b.start) && a.count == b.count && a.drawn == b.drawn &&
         IMG_Command_BuffersEqual(a.points, b.points, bezierBytes(a));
}

int32_t replayBezier(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_CanReplay(command, target)) return -1;
  auto* c = reinterpret_cast<Bezier*>(command);
  if (c->points == nullptr) return -1;
  // Checks the very operation that will be called before lending, so a missing operation never
  // leaves the points lent out.
  if ((c->drawn != 0 ? target->operations.DrawBezier == nullptr
                     : target->operations.AddBezierPath == nullptr))
    return -1;
  IMG_FloatPoint* points = nullptr;
  if (IMG_Command_Lend(command, &c->points, &points, bezierBytes(*c), handOver) != 0) return -1;
  // Only the drawing call takes the start point; the path call gets the points and count alone.
  return IMG_Command_ReplayResult(
      c->drawn != 0 ? target->operations.DrawBezier(target, &c->start, points, c->count)
                    : target->operations.AddBezierPath(target, points, c->count));
}

// The destroy entry frees the 3 x count points array.
const IMG_CommandOperations BEZIER_OPS = {IMG_Command_CompareOf<Bezier, sameBezier>, replayBezier,
                                          IMG_Command_DestroyOwning<Bezier, &Bezier::points>};

// Any nonzero drawn value maps to the drawing category and 0 to the path category, so a Circle
// drawn of 2 also counts as drawing.
uint8_t shapeCategory(int32_t drawn) {
  return drawn != 0 ? IMG_COMMAND_DRAWING : IMG_COMMAND_PATH;
}

}  // namespace

// No argument is checked here; a failed allocation returns nullptr. The size figure grows by 8 per
// point, the size of one IMG_FloatPoint, so a count of 10 gives 32 + 80 = 112.
IMG_Command* IMG_Command_DrawLine(IMG_JobContext* owner, uint16_t count, IMG_FloatPoint* points) {
  auto* c = IMG_Command_New<Line>(owner, 32 + 8 * int32_t{count}, IMG_COMMAND_DRAW_LINE,
                           IMG_COMMAND_DRAWING, &LINE_OPS, "IMG_Command_DrawLine", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->count = count;
  c->points = points;
  // Callers hold the head; replay reaches the record again by casting, which works because head is
  // the first member.
  return &c->head;
}

IMG_Command* IMG_Command_DrawScanline(IMG_JobContext* owner, uint16_t count,
                                      IMG_FloatPoint* points, int16_t* widths) {
  // The size figure grows by 10 per entry: one 8-byte point plus one 2-byte width.
  auto* c = IMG_Command_New<Scanline>(owner, 36 + 10 * int32_t{count}, IMG_COMMAND_DRAW_SCANLINE,
                               IMG_COMMAND_DRAWING, &SCANLINE_OPS, "IMG_Command_DrawScanline",
                               __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->count = count;
  c->points = points;
  c->widths = widths;
  return &c->head;
}

IMG_Command* IMG_Command_DrawRectangle(IMG_JobContext* owner, const IMG_FloatPoint* corner1,
                                       const IMG_FloatPoint* corner2, int32_t value) {
  // The corners are copied by value, so the caller's points need not outlive the command.
  if (owner == nullptr || corner1 == nullptr || corner2 == nullptr) return nullptr;
  auto* c = IMG_Command_New<Rectangle>(owner, 44, IMG_COMMAND_DRAW_RECTANGLE, IMG_COMMAND_DRAWING,
                                &RECTANGLE_OPS, "IMG_Command_DrawRectangle", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->corner1 = *corner1;
  c->corner2 = *corner2;
  c->value = value;
  return &c->head;
}

IMG_Command* IMG_Command_DrawRectangleSet(IMG_JobContext* owner, uint16_t nrect, uint16_t blocks,
                                          float y, const uint16_t* lines,
                                          const uint16_t* columns, const int32_t* height,
                                          const int32_t* x, const int32_t* width,
                                          int32_t handOver) {
  // The size figure grows by 8 per rectangle (4-byte x and width) and by 8 per block (2-byte lines
  // and columns plus 4-byte height); nrect 3 and blocks 2 give 72 + 40 = 112.
  auto* c = IMG_Command_New<RectangleSet>(owner, 72 + 8 * (int32_t{nrect} + int32_t{blocks}),
                                   IMG_COMMAND_DRAW_RECTANGLE_SET, IMG_COMMAND_DRAWING,
                                   &RECTANGLE_SET_OPS, "IMG_Command_DrawRectangleSet", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->nrect = nrect;
  c->blocks = blocks;
  c->y = y;
  // With hand-over the pointers are stored as given and become the record's, to be freed by its
  // destroy function.
  if (handOver != 0) {
    c->lines = const_cast<uint16_t*>(lines);
    c->columns = const_cast<uint16_t*>(columns);
    c->height = const_cast<int32_t*>(height);
    c->x = const_cast<int32_t*>(x);
    c->width = const_cast<int32_t*>(width);
    return &c->head;
  }
  const SetSizes s = setSizes(nrect, blocks);
  IMG_Command* head = &c->head;
  // Copying stops at the first failure; the partly filled command is then passed to
  // IMG_Command_Discard, and its result is returned.
  const bool ok = IMG_Command_CopyIfPresent(head, &c->lines, lines, s.lines) &&
                  IMG_Command_CopyIfPresent(head, &c->columns, columns, s.columns) &&
                  IMG_Command_CopyIfPresent(head, &c->height, height, s.height) &&
                  IMG_Command_CopyIfPresent(head, &c->x, x, s.x) &&
                  IMG_Command_CopyIfPresent(head, &c->width, width, s.width);
  return ok ? head : IMG_Command_Discard(head);
}

IMG_Command* IMG_Command_Ellipse(IMG_JobContext* owner, const IMG_FloatPoint* centre, float rx,
                                 float ry, float startAngle, float endAngle, int32_t arcKind,
                                 uint8_t drawn) {
  if (owner == nullptr || centre == nullptr) return nullptr;
  // The category follows drawn through shapeCategory, and the replay picks the drawing or path
  // operation to match.
  auto* c = IMG_Command_New<Ellipse>(owner, 56, IMG_COMMAND_ELLIPSE, shapeCategory(drawn), &ELLIPSE_OPS,
                              "IMG_Command_Ellipse", __FILE__, __LINE__);
  // On success the record is rebuilt by one aggregate assignment that carries head over unchanged,
  // so the initializer order must follow the struct's field order.
  if (c == nullptr) return nullptr;
  *c = Ellipse{c->head, *centre, rx, ry, startAngle, endAngle, arcKind, drawn};
  return &c->head;
}

IMG_Command* IMG_Command_Circle(IMG_JobContext* owner, const IMG_FloatPoint* centre, float r,
                                float startAngle, float endAngle, int32_t arcKind, int32_t drawn) {
  if (owner == nullptr || centre == nullptr) return nullptr;
  auto* c = IMG_Command_New<Circle>(owner, 52, IMG_COMMAND_CIRCLE, shapeCategory(drawn), &CIRCLE_OPS,
                             "IMG_Command_Circle", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  *c = Circle{c->head, *centre, r, startAngle, endAngle, arcKind, drawn};
  return &c->head;
}

IMG_Command* IMG_Command_RoundRectangle(IMG_JobContext* owner, const IMG_FloatPoint* corner1,
                                        const IMG_FloatPoint* corner2, float rx, float ry,
                                        uint8_t drawn) {
  if (owner == nullptr || corner1 == nullptr || corner2 == nullptr) return nullptr;
  auto* c = IMG_Command_New<RoundRectangle>(owner, 52, IMG_COMMAND_ROUND_RECTANGLE, shapeCategory(drawn),
                                     &ROUND_RECTANGLE_OPS, "IMG_Command_RoundRectangle",
                                     __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  *c = RoundRectangle{c->head, *corner1, *corner2, rx, ry, drawn};
  return &c->head;
}

IMG_Command* IMG_Command_Bezier(IMG_JobContext* owner, const IMG_FloatPoint* start,
                                IMG_FloatPoint* points, uint16_t count, uint8_t drawn) {
  // The Bezier record needs points and at least one segment, and its drawn flag must be exactly 0
  // or 1.
  if (owner == nullptr || points == nullptr || count == 0 || drawn > 1) return nullptr;
  // The size figure grows by 24 per segment, three 8-byte points.
  auto* c = IMG_Command_New<Bezier>(owner, 40 + 24 * int32_t{count}, IMG_COMMAND_BEZIER,
                             shapeCategory(drawn), &BEZIER_OPS, "IMG_Command_Bezier", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  // A missing start point is stored as the origin; only the drawing call uses it.
  c->start = start != nullptr ? *start : IMG_FloatPoint{0.0f, 0.0f};
  c->points = points;
  c->count = count;
  c->drawn = drawn;
  return &c->head;
}

// Maps a command kind to its operations table; any kind not built here gives nullptr.
const IMG_CommandOperations* IMG_CommandGraphics_OperationsOf(uint16_t kind) {
  switch (kind) {
    case IMG_COMMAND_DRAW_LINE: return &LINE_OPS;
    case IMG_COMMAND_DRAW_SCANLINE: return &SCANLINE_OPS;
    case IMG_COMMAND_DRAW_RECTANGLE: return &RECTANGLE_OPS;
    case IMG_COMMAND_DRAW_RECTANGLE_SET: return &RECTANGLE_SET_OPS;
    case IMG_COMMAND_ELLIPSE: return &ELLIPSE_OPS;
    case IMG_COMMAND_CIRCLE: return &CIRCLE_OPS;
    case IMG_COMMAND_ROUND_RECTANGLE: return &ROUND_RECTANGLE_OPS;
    case IMG_COMMAND_BEZIER: return &BEZIER_OPS;
    default: return nullptr;
  }
}

// One rebinder per command kind of this file, matching the IMG_Command_Rebind declarations in the
// header.
IMG_COMMAND_DEFINE_REBINDER(DrawLine, IMG_COMMAND_DRAW_LINE)
IMG_COMMAND_DEFINE_REBINDER(DrawScanline, IMG_COMMAND_DRAW_SCANLINE)
IMG_COMMAND_DEFINE_REBINDER(DrawRectangle, IMG_COMMAND_DRAW_RECTANGLE)
IMG_COMMAND_DEFINE_REBINDER(DrawRectangleSet, IMG_COMMAND_DRAW_RECTANGLE_SET)
IMG_COMMAND_DEFINE_REBINDER(Ellipse, IMG_COMMAND_ELLIPSE)
IMG_COMMAND_DEFINE_REBINDER(Circle, IMG_COMMAND_CIRCLE)
IMG_COMMAND_DEFINE_REBINDER(RoundRectangle, IMG_COMMAND_ROUND_RECTANGLE)
IMG_COMMAND_DEFINE_REBINDER(Bezier, IMG_COMMAND_BEZIER)
