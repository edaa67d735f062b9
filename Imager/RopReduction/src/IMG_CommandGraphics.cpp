#include "Imager/RopReduction/src/IMG_CommandGraphics.h"

#include "Imager/src/IMG_CommandFilter.h"

namespace {

// ---- DrawLine

typedef IMG_CommandDrawLine Line;

size_t lineBytes(const Line& c) { return size_t{c.count} * sizeof(IMG_FloatPoint); }

bool sameLine(const Line& a, const Line& b) {
  return a.count == b.count && IMG_Command_BuffersEqual(a.points, b.points, lineBytes(a));
}

int32_t compareLine(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Line>(a, b, equal, sameLine);
}

int32_t replayLine(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_CanReplay(command, target)) return -1;
  auto* c = reinterpret_cast<Line*>(command);
  if (c->points == nullptr || target->operations.DrawLine == nullptr) return -1;
  IMG_FloatPoint* points = nullptr;
  if (IMG_Command_Lend(command, &c->points, &points, lineBytes(*c), handOver) != 0) return -1;
  return target->operations.DrawLine(target, c->count, points) == 0 ? 0 : -1;
}

int32_t destroyLine(IMG_Command* command) {
  IMG_Command_FreeBuffer(command, reinterpret_cast<Line*>(command)->points);
  return IMG_Command_DestroyDefault(command);
}

const IMG_CommandOperations LINE_OPS = {compareLine, replayLine, destroyLine};

// ---- DrawScanline

typedef IMG_CommandDrawScanline Scanline;

bool sameScanline(const Scanline& a, const Scanline& b) {
  return a.count == b.count &&
         IMG_Command_BuffersEqual(a.points, b.points, size_t{a.count} * sizeof(IMG_FloatPoint)) &&
         IMG_Command_BuffersEqual(a.widths, b.widths, size_t{a.count} * sizeof(int16_t));
}

int32_t compareScanline(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Scanline>(a, b, equal, sameScanline);
}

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
    IMG_Command_Return(command, &c->points, points, handOver);
    return -1;
  }
  return target->operations.DrawScanline(target, c->count, points, widths) == 0 ? 0 : -1;
}

int32_t destroyScanline(IMG_Command* command) {
  auto* c = reinterpret_cast<Scanline*>(command);
  IMG_Command_FreeBuffer(command, c->points);
  IMG_Command_FreeBuffer(command, c->widths);
  return IMG_Command_DestroyDefault(command);
}

const IMG_CommandOperations SCANLINE_OPS = {compareScanline, replayScanline, destroyScanline};

// ---- DrawRectangle

typedef IMG_CommandDrawRectangle Rectangle;

bool sameRectangle(const Rectangle& a, const Rectangle& b) {
  return IMG_Command_SamePoint(a.corner1, b.corner1) && IMG_Command_SamePoint(a.corner2, b.corner2) && a.value == b.value;
}

int32_t compareRectangle(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Rectangle>(a, b, equal, sameRectangle);
}

int32_t replayRectangle(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  if (!IMG_Command_CanReplay(command, target) || target->operations.DrawRectangle == nullptr) return -1;
  auto* c = reinterpret_cast<Rectangle*>(command);
  return target->operations.DrawRectangle(target, &c->corner1, &c->corner2, c->value) == 0 ? 0
                                                                                         : -1;
}

const IMG_CommandOperations RECTANGLE_OPS = {compareRectangle, replayRectangle, nullptr};

// ---- DrawRectangleSet

typedef IMG_CommandDrawRectangleSet RectangleSet;

struct SetSizes {
  size_t lines, columns, height, x, width;
};

SetSizes setSizes(uint16_t nrect, uint16_t blocks) {
  return {size_t{blocks} * 2, size_t{blocks} * 2, size_t{blocks} * 4, size_t{nrect} * 4,
          size_t{nrect} * 4};
}

bool sameRectangleSet(const RectangleSet& a, const RectangleSet& b) {
  const SetSizes s = setSizes(a.nrect, a.blocks);
  return a.nrect == b.nrect && a.blocks == b.blocks && IMG_Command_SameFloat(a.y, b.y) &&
         IMG_Command_BuffersEqual(a.lines, b.lines, s.lines) &&
         IMG_Command_BuffersEqual(a.columns, b.columns, s.columns) &&
         IMG_Command_BuffersEqual(a.height, b.height, s.height) &&
         IMG_Command_BuffersEqual(a.x, b.x, s.x) &&
         IMG_Command_BuffersEqual(a.width, b.width, s.width);
}

int32_t compareRectangleSet(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<RectangleSet>(a, b, equal, sameRectangleSet);
}

// With the hand-over flag the target owns the arrays it is given (moved or
// copied); without it the target only reads the command's own arrays.
int32_t replayRectangleSet(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_CanReplay(command, target) || target->operations.DrawRectangleSet == nullptr) return -1;
  auto* c = reinterpret_cast<RectangleSet*>(command);
  if (c->x == nullptr || c->width == nullptr) return -1;
  if (handOver == 0)
    return target->operations.DrawRectangleSet(target, c->nrect, c->blocks, c->y, c->lines,
                                               c->columns, c->height, c->x, c->width, 0) == 0
               ? 0
               : -1;
  const SetSizes s = setSizes(c->nrect, c->blocks);
  uint16_t* lines = nullptr;
  uint16_t* columns = nullptr;
  int32_t* height = nullptr;
  int32_t* x = nullptr;
  int32_t* width = nullptr;
  int lent = 0;
  bool ok = IMG_Command_Lend(command, &c->lines, &lines, s.lines, 1) == 0 && ++lent &&
            IMG_Command_Lend(command, &c->columns, &columns, s.columns, 1) == 0 && ++lent &&
            IMG_Command_Lend(command, &c->height, &height, s.height, 1) == 0 && ++lent &&
            IMG_Command_Lend(command, &c->x, &x, s.x, 1) == 0 && ++lent &&
            IMG_Command_Lend(command, &c->width, &width, s.width, 1) == 0 && ++lent;
  if (!ok) {
    if (lent > 3) IMG_Command_Return(command, &c->x, x, 1);
    if (lent > 2) IMG_Command_Return(command, &c->height, height, 1);
    if (lent > 1) IMG_Command_Return(command, &c->columns, columns, 1);
    if (lent > 0) IMG_Command_Return(command, &c->lines, lines, 1);
    return -1;
  }
  return target->operations.DrawRectangleSet(target, c->nrect, c->blocks, c->y, lines, columns,
                                             height, x, width, 1) == 0
             ? 0
             : -1;
}

int32_t destroyRectangleSet(IMG_Command* command) {
  auto* c = reinterpret_cast<RectangleSet*>(command);
  IMG_Command_FreeBuffer(command, c->lines);
  IMG_Command_FreeBuffer(command, c->columns);
  IMG_Command_FreeBuffer(command, c->height);
  IMG_Command_FreeBuffer(command, c->x);
  IMG_Command_FreeBuffer(command, c->width);
  return IMG_Command_DestroyDefault(command);
}

const IMG_CommandOperations RECTANGLE_SET_OPS = {compareRectangleSet, replayRectangleSet,
                                                 destroyRectangleSet};

// ---- Ellipse

typedef IMG_CommandEllipse Ellipse;

bool sameEllipse(const Ellipse& a, const Ellipse& b) {
  return IMG_Command_SamePoint(a.centre, b.centre) && IMG_Command_SameFloat(a.rx, b.rx) &&
         IMG_Command_SameFloat(a.ry, b.ry) && IMG_Command_SameFloat(a.startAngle, b.startAngle) &&
         IMG_Command_SameFloat(a.endAngle, b.endAngle) && a.arcKind == b.arcKind &&
         a.drawn == b.drawn;
}

int32_t compareEllipse(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Ellipse>(a, b, equal, sameEllipse);
}

int32_t replayEllipse(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  if (!IMG_Command_CanReplay(command, target)) return -1;
  auto* c = reinterpret_cast<Ellipse*>(command);
  auto op = c->drawn != 0 ? target->operations.DrawEllipse : target->operations.AddEllipsePath;
  if (op == nullptr) return -1;
  return op(target, &c->centre, c->rx, c->ry, c->startAngle, c->endAngle, c->arcKind) == 0 ? 0
                                                                                           : -1;
}

const IMG_CommandOperations ELLIPSE_OPS = {compareEllipse, replayEllipse, nullptr};

// ---- Circle

typedef IMG_CommandCircle Circle;

bool sameCircle(const Circle& a, const Circle& b) {
  return IMG_Command_SamePoint(a.centre, b.centre) && IMG_Command_SameFloat(a.r, b.r) &&
         IMG_Command_SameFloat(a.startAngle, b.startAngle) &&
         IMG_Command_SameFloat(a.endAngle, b.endAngle) && a.arcKind == b.arcKind &&
         a.drawn == b.drawn;
}

int32_t compareCircle(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Circle>(a, b, equal, sameCircle);
}

int32_t replayCircle(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  if (!IMG_Command_CanReplay(command, target)) return -1;
  auto* c = reinterpret_cast<Circle*>(command);
  auto op = c->drawn != 0 ? target->operations.DrawCircle : target->operations.AddCirclePath;
  if (op == nullptr) return -1;
  return op(target, &c->centre, c->r, c->startAngle, c->endAngle, c->arcKind) == 0 ? 0 : -1;
}

const IMG_CommandOperations CIRCLE_OPS = {compareCircle, replayCircle, nullptr};

// ---- RoundRectangle

typedef IMG_CommandRoundRectangle RoundRectangle;

bool sameRoundRectangle(const RoundRectangle& a, const RoundRectangle& b) {
  return IMG_Command_SamePoint(a.corner1, b.corner1) && IMG_Command_SamePoint(a.corner2, b.corner2) &&
         IMG_Command_SameFloat(a.rx, b.rx) && IMG_Command_SameFloat(a.ry, b.ry) &&
         a.drawn == b.drawn;
}

int32_t compareRoundRectangle(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<RoundRectangle>(a, b, equal, sameRoundRectangle);
}

int32_t replayRoundRectangle(IMG_Command* command, IMG_CommandFilter* target, int32_t) {
  if (!IMG_Command_CanReplay(command, target)) return -1;
  auto* c = reinterpret_cast<RoundRectangle*>(command);
  auto op = c->drawn != 0 ? target->operations.DrawRoundRectangle
                          : target->operations.AddRoundRectanglePath;
  if (op == nullptr) return -1;
  return op(target, &c->corner1, &c->corner2, c->rx, c->ry) == 0 ? 0 : -1;
}

const IMG_CommandOperations ROUND_RECTANGLE_OPS = {compareRoundRectangle, replayRoundRectangle,
                                                   nullptr};

// ---- Bezier

typedef IMG_CommandBezier Bezier;

size_t bezierBytes(const Bezier& c) { return size_t{c.count} * 3 * sizeof(IMG_FloatPoint); }

bool sameBezier(const Bezier& a, const Bezier& b) {
  return IMG_Command_SamePoint(a.start, b.start) && a.count == b.count && a.drawn == b.drawn &&
         IMG_Command_BuffersEqual(a.points, b.points, bezierBytes(a));
}

int32_t compareBezier(const IMG_Command* a, const IMG_Command* b, int32_t* equal) {
  return IMG_Command_ComparePayload<Bezier>(a, b, equal, sameBezier);
}

int32_t replayBezier(IMG_Command* command, IMG_CommandFilter* target, int32_t handOver) {
  if (!IMG_Command_CanReplay(command, target)) return -1;
  auto* c = reinterpret_cast<Bezier*>(command);
  if (c->points == nullptr) return -1;
  if ((c->drawn != 0 ? target->operations.DrawBezier == nullptr
                     : target->operations.AddBezierPath == nullptr))
    return -1;
  IMG_FloatPoint* points = nullptr;
  if (IMG_Command_Lend(command, &c->points, &points, bezierBytes(*c), handOver) != 0) return -1;
  const int32_t result = c->drawn != 0
                             ? target->operations.DrawBezier(target, &c->start, points, c->count)
                             : target->operations.AddBezierPath(target, points, c->count);
  return result == 0 ? 0 : -1;
}

int32_t destroyBezier(IMG_Command* command) {
  IMG_Command_FreeBuffer(command, reinterpret_cast<Bezier*>(command)->points);
  return IMG_Command_DestroyDefault(command);
}

const IMG_CommandOperations BEZIER_OPS = {compareBezier, replayBezier, destroyBezier};

uint8_t shapeCategory(int32_t drawn) {
  return drawn != 0 ? IMG_COMMAND_DRAWING : IMG_COMMAND_PATH;
}

}  // namespace

IMG_Command* IMG_Command_DrawLine(IMG_JobContext* owner, uint16_t count, IMG_FloatPoint* points) {
  auto* c = IMG_Command_New<Line>(owner, 32 + 8 * int32_t{count}, IMG_COMMAND_DRAW_LINE,
                           IMG_COMMAND_DRAWING, &LINE_OPS, "IMG_Command_DrawLine", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->count = count;
  c->points = points;
  return &c->head;
}

IMG_Command* IMG_Command_DrawScanline(IMG_JobContext* owner, uint16_t count,
                                      IMG_FloatPoint* points, int16_t* widths) {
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
  auto* c = IMG_Command_New<RectangleSet>(owner, 72 + 8 * (int32_t{nrect} + int32_t{blocks}),
                                   IMG_COMMAND_DRAW_RECTANGLE_SET, IMG_COMMAND_DRAWING,
                                   &RECTANGLE_SET_OPS, "IMG_Command_DrawRectangleSet", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->nrect = nrect;
  c->blocks = blocks;
  c->y = y;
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
  const bool ok = (lines == nullptr || IMG_Command_Copy(head, &c->lines, lines, s.lines) == 0) &&
                  (columns == nullptr ||
                   IMG_Command_Copy(head, &c->columns, columns, s.columns) == 0) &&
                  (height == nullptr || IMG_Command_Copy(head, &c->height, height, s.height) == 0) &&
                  (x == nullptr || IMG_Command_Copy(head, &c->x, x, s.x) == 0) &&
                  (width == nullptr || IMG_Command_Copy(head, &c->width, width, s.width) == 0);
  if (!ok) {
    c->head.references = 0;
    destroyRectangleSet(head);
    return nullptr;
  }
  return head;
}

IMG_Command* IMG_Command_Ellipse(IMG_JobContext* owner, const IMG_FloatPoint* centre, float rx,
                                 float ry, float startAngle, float endAngle, int32_t arcKind,
                                 uint8_t drawn) {
  if (owner == nullptr || centre == nullptr) return nullptr;
  auto* c = IMG_Command_New<Ellipse>(owner, 56, IMG_COMMAND_ELLIPSE, shapeCategory(drawn), &ELLIPSE_OPS,
                              "IMG_Command_Ellipse", __FILE__, __LINE__);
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
  if (owner == nullptr || points == nullptr || count == 0 || drawn > 1) return nullptr;
  auto* c = IMG_Command_New<Bezier>(owner, 40 + 24 * int32_t{count}, IMG_COMMAND_BEZIER,
                             shapeCategory(drawn), &BEZIER_OPS, "IMG_Command_Bezier", __FILE__, __LINE__);
  if (c == nullptr) return nullptr;
  c->start = start != nullptr ? *start : IMG_FloatPoint{0.0f, 0.0f};
  c->points = points;
  c->count = count;
  c->drawn = drawn;
  return &c->head;
}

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

IMG_COMMAND_DEFINE_REBINDER(DrawLine, IMG_COMMAND_DRAW_LINE)
IMG_COMMAND_DEFINE_REBINDER(DrawScanline, IMG_COMMAND_DRAW_SCANLINE)
IMG_COMMAND_DEFINE_REBINDER(DrawRectangle, IMG_COMMAND_DRAW_RECTANGLE)
IMG_COMMAND_DEFINE_REBINDER(DrawRectangleSet, IMG_COMMAND_DRAW_RECTANGLE_SET)
IMG_COMMAND_DEFINE_REBINDER(Ellipse, IMG_COMMAND_ELLIPSE)
IMG_COMMAND_DEFINE_REBINDER(Circle, IMG_COMMAND_CIRCLE)
IMG_COMMAND_DEFINE_REBINDER(RoundRectangle, IMG_COMMAND_ROUND_RECTANGLE)
IMG_COMMAND_DEFINE_REBINDER(Bezier, IMG_COMMAND_BEZIER)
