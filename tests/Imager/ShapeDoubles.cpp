/*
 * Supplies the fake objects that the shape-link table builds: geometric shapes, bitmap shapes,
 * pattern brushes and a minimal path. Each creator allocates from the job's service pool and names
 * or numbers the object from its creation arguments. Its callbacks append text lines to the global
 * log and return results the test presets there. The log pointer is the only shared state, and it
 * is read at call time. With no log, objects are still allocated and freed, but nothing is
 * recorded and results are 0. Every object keeps a copy of the job context plus any arrays handed
 * over to it, so destroy frees through the same services it was allocated from.
 */
#include "Imager/ShapeDoubles.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "Imager/src/IMG_BitmapShape.h"
#include "Imager/src/IMG_Brush.h"
#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Job.h"
#include "services/HB_Services.h"

// Read by every callback when it runs, not when the object is made, so shapesAlive and pathsAlive
// only balance if the same log is in place at creation and at destruction.
ShapeLog* gShapeLog = nullptr;

namespace {

// Appends in call order, so the list reads as the sequence in which the engine invoked the
// doubles; with no log the call is silently dropped.
void note(const std::string& text) {
  if (gShapeLog != nullptr) gShapeLog->calls.push_back(text);
}

// Uses default stream formatting, so {10.5, 20} becomes "10.5,20"; a null point gives "null" so
// creators passed no point still produce a readable name.
std::string pt(const IMG_FloatPoint* p) {
  if (p == nullptr) return "null";
  std::ostringstream out;
  out << p->x << "," << p->y;
  return out.str();
}

// A geometric shape that records its operations under its name and frees the
// arrays it was given.
struct TestShape {
  // Must stay the first member: callbacks receive a pointer to head and cast it back to TestShape,
  // which only reaches name and owned because head sits at offset zero.
  IMG_GeometricShape head;
  // snprintf cuts longer names to 47 characters plus the terminator.
  char name[48];
  // At most two arrays handed over at creation (points and widths for scanlines); null slots are
  // skipped when freeing.
  void* owned[2];
};

// Valid only for shapes made by makeShape, since it relies on the TestShape layout.
const char* nameOf(IMG_GeometricShape* s) { return reinterpret_cast<TestShape*>(s)->name; }

IMG_GeometricShape* makeShape(IMG_JobContext* context, const std::string& name, void* owned0,
                              void* owned1) {
  // Allocated from the job's pool rather than with new, so a shape never destroyed stays visible
  // as pool bytes; on exhaustion the null goes straight back and no counter moves.
  auto* s = static_cast<TestShape*>(HB_Services_Alloc(context->services, sizeof(TestShape)));
  if (s == nullptr) return nullptr;
  std::snprintf(s->name, sizeof(s->name), "%s", name.c_str());
  s->owned[0] = owned0;
  s->owned[1] = owned1;
  // A copy rather than a pointer, because destroy needs the services after the caller's context
  // may be gone.
  s->head.context = *context;
  // Owned blocks are freed before the shape itself, because their pointers live inside the shape's
  // own memory.
  s->head.destroy = [](IMG_GeometricShape* shape) {
    auto* t = reinterpret_cast<TestShape*>(shape);
    for (void* block : t->owned)
      if (block != nullptr) HB_Services_Free(shape->context.services, block);
    if (gShapeLog != nullptr) --gShapeLog->shapesAlive;
    HB_Services_Free(shape->context.services, shape);
    return 0;
  };
  // Besides logging, it keeps the raster-op kind and code, fill mode and clip-building flag of the
  // last fill, so a test can check what state its caller set up; the result is the preset
  // fillResult.
  s->head.fill = [](IMG_GeometricShape* shape, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
                    IMG_GraphicsContext* gc) {
    note(std::string("fill ") + nameOf(shape));
    if (gShapeLog == nullptr) return 0;
    gShapeLog->seenRopKind = gc->ropKind;
    gShapeLog->seenRopCode = gc->ropCode;
    gShapeLog->seenFillMode = gc->fillMode;
    gShapeLog->seenClipBuilding = gc->clipBuilding;
    return gShapeLog->fillResult;
  };
  // Device-space fill is refused with -1 whether or not a log is set.
  s->head.fillDevice = [](IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_GraphicsContext*) {
    return -1;
  };
  // Has its own preset, strokeResult, so a test can fail stroking while fills succeed.
  s->head.stroke = [](IMG_GeometricShape* shape, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
                      IMG_GraphicsContext*) {
    note(std::string("stroke ") + nameOf(shape));
    return gShapeLog != nullptr ? gShapeLog->strokeResult : 0;
  };
  s->head.addToPath = [](IMG_GeometricShape* shape, IMG_Path*, IMG_GraphicsContext*,
                         int32_t transform) {
    note(std::string("addToPath ") + nameOf(shape) + " " + std::to_string(transform));
    return gShapeLog != nullptr ? gShapeLog->fillResult : 0;
  };
  // Counted only once the allocation has succeeded and every callback is set.
  if (gShapeLog != nullptr) ++gShapeLog->shapesAlive;
  return &s->head;
}

// Same layout rule as TestShape: head first, so draw can cast back to reach name.
struct TestBitmap {
  IMG_BitmapShape head;
  char name[48];
};

IMG_BitmapShape* makeBitmap(IMG_JobContext* context, const std::string& name, uint8_t kind) {
  auto* s = static_cast<TestBitmap*>(HB_Services_Alloc(context->services, sizeof(TestBitmap)));
  if (s == nullptr) return nullptr;
  std::snprintf(s->name, sizeof(s->name), "%s", name.c_str());
  // Stored so the caller can tell a mask, an image and a glyph apart.
  s->head.kind = kind;
  s->head.context = *context;
  // Owns no arrays, so only the object itself is freed.
  s->head.destroy = [](IMG_BitmapShape* shape) {
    if (gShapeLog != nullptr) --gShapeLog->shapesAlive;
    HB_Services_Free(shape->context.services, shape);
    return 0;
  };
  // Logs "draw " and the name; the matrix is ignored and the result is fillResult.
  s->head.draw = [](IMG_BitmapShape* shape, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
                    const IMG_Matrix*) {
    note(std::string("draw ") + reinterpret_cast<TestBitmap*>(shape)->name);
    return gShapeLog != nullptr ? gShapeLog->fillResult : 0;
  };
  if (gShapeLog != nullptr) ++gShapeLog->shapesAlive;
  return &s->head;
}

// A pattern brush that counts its destruction by its number; like the
// engine's brushes it owns pattern bits handed over to it.
struct TestBrush {
  IMG_Brush head;
  // An index into the log's brushDestroys, or -1 when the brush was made without a log.
  int number;
  // Pattern bits handed over at creation; null when the caller kept them.
  uint8_t* owned;
};

IMG_Brush* makeBrush(IMG_JobContext* context, uint8_t kind, uint32_t id,
                     uint8_t* owned = nullptr) {
  auto* b = static_cast<TestBrush*>(HB_Services_Alloc(context->services, sizeof(TestBrush)));
  if (b == nullptr) return nullptr;
  b->head.kind = kind;
  b->head.context = *context;
  // -1 keeps destroy from counting into a vector that has no slot for this brush.
  b->number = -1;
  b->owned = owned;
  if (gShapeLog != nullptr) {
    // Numbers follow creation order: the first brush under a log is 0, the next 1. Its slot starts
    // at 0 and each destroy adds one, so 1 means destroyed once and 2 means destroyed twice.
    b->number = static_cast<int>(gShapeLog->brushDestroys.size());
    gShapeLog->brushDestroys.push_back(0);
  }
  // Logged even without a log-assigned number, e.g. "brush 0 id 7", or "brush -1 id 7" with no log
  // (then dropped); the id is used only here.
  note("brush " + std::to_string(b->number) + " id " + std::to_string(id));
  // Counts before freeing, since the number is read from the brush's own memory.
  b->head.destroy = [](IMG_Brush* brush) {
    auto* t = reinterpret_cast<TestBrush*>(brush);
    if (gShapeLog != nullptr && t->number >= 0) ++gShapeLog->brushDestroys[t->number];
    if (t->owned != nullptr) HB_Services_Free(brush->context.services, t->owned);
    HB_Services_Free(brush->context.services, brush);
    return 0;
  };
  // Ignores the matrix; returns the preset realizeResult.
  b->head.realize = [](IMG_Brush*, const IMG_Matrix*) {
    return gShapeLog != nullptr ? gShapeLog->realizeResult : 0;
  };
  // Logs "select brush N" with the creation number and always succeeds.
  b->head.select = [](IMG_Brush* brush, IMG_PageManagerInterface*) {
    note("select brush " + std::to_string(reinterpret_cast<TestBrush*>(brush)->number));
    return 0;
  };
  return &b->head;
}

// The path: its current point (user space) and whether it has one.
struct TestPath {
  // Meaningful only while hasPoint is true; PathCreate leaves it unset.
  IMG_FloatPoint current;
  bool hasPoint;
  // Kept in the path itself because PathDestroy receives no context.
  HB_Services* services;
};

TestPath* pathOf(IMG_Path* p) { return reinterpret_cast<TestPath*>(p); }

}  // namespace

// The lambdas capture nothing, so each converts to the plain function pointer the table holds; all
// state they share goes through gShapeLog.
void UseShapeDoubles(IMG_ShapeLinks* l) {
  l->LineShapeCreate = [](IMG_JobContext* c, uint16_t n, IMG_FloatPoint* p) {
    return makeShape(c, "line " + std::to_string(n) + " " + pt(p), p, nullptr);
  };
  // Takes both the point array and the width array, freeing both on destroy.
  l->ScanlineSetShapeCreate = [](IMG_JobContext* c, uint16_t n, IMG_FloatPoint* p, int16_t* w) {
    return makeShape(c, "scanlines " + std::to_string(n), p, w);
  };
  l->RectangleShapeCreate = [](IMG_JobContext* c, const IMG_FloatPoint* a,
                               const IMG_FloatPoint* b, int32_t exact) {
    return makeShape(c, "rectangle " + pt(a) + " " + pt(b) + " " + std::to_string(exact), nullptr,
                     nullptr);
  };
  // The owns flag is logged, but no array is kept, so nothing beyond the shape is freed.
  l->RectangleSetShapeCreate = [](IMG_JobContext* c, uint16_t n, uint16_t, float, const uint16_t*,
                                  const uint16_t*, const int32_t*, const int32_t*, const int32_t*,
                                  int32_t owns) {
    return makeShape(c, "rectangles " + std::to_string(n) + " " + std::to_string(owns), nullptr,
                     nullptr);
  };
  // Only the centre, first radius and kind reach the name; the remaining arguments are ignored.
  l->EllipseShapeCreate = [](IMG_JobContext* c, const IMG_FloatPoint* centre, float rx, float,
                             float, float, int32_t kind) {
    std::ostringstream out;
    out << "ellipse " << pt(centre) << " " << rx << " " << kind;
    return makeShape(c, out.str(), nullptr, nullptr);
  };
  l->CircleShapeCreate = [](IMG_JobContext* c, float r, const IMG_FloatPoint* centre, float,
                            float, int32_t kind) {
    std::ostringstream out;
    out << "circle " << pt(centre) << " " << r << " " << kind;
    return makeShape(c, out.str(), nullptr, nullptr);
  };
  // The control points are owned by the shape; the start point is only logged.
  l->BezierShapeCreate = [](IMG_JobContext* c, const IMG_FloatPoint* start, IMG_FloatPoint* p,
                            uint16_t n) {
    return makeShape(c, "bezier " + pt(start) + " " + std::to_string(n), p, nullptr);
  };
  l->RoundRectangleShapeCreate = [](IMG_JobContext* c, const IMG_FloatPoint* a,
                                    const IMG_FloatPoint*, float, float) {
    return makeShape(c, "round " + pt(a), nullptr, nullptr);
  };
  // int{} makes the byte flags print as digits rather than characters. With no separators, flags
  // 1,0,1,0 and strengths 2 and 3 give "mask 1010 2,3".
  l->ImageMaskShapeCreate = [](IMG_JobContext* c, const IMG_ImageMaskParameter* r,
                               const uint8_t*) {
    std::ostringstream out;
    out << "mask " << int{r->flag} << int{r->zero} << int{r->smoothingFlagA}
        << int{r->smoothingFlagB} << " " << r->smoothingStrengthA << "," << r->smoothingStrengthB;
    return makeBitmap(c, out.str(), IMG_BITMAP_IMAGE_MASK);
  };
  l->ImageShapeCreate = [](IMG_JobContext* c, const IMG_ImageParameter* r, const uint8_t*,
                           const uint8_t*, const uint8_t*, const char*) {
    std::ostringstream out;
    out << "image " << int{r->widen} << int{r->smoothingFlagA} << int{r->smoothingFlagB};
    return makeBitmap(c, out.str(), IMG_BITMAP_IMAGE);
  };
  l->GlyphShapeCreate = [](IMG_JobContext* c, const IMG_FloatPoint* p, const void*) {
    return makeBitmap(c, "glyph " + pt(p), IMG_BITMAP_GLYPH);
  };
  l->HatchBrushCreate = [](IMG_JobContext* c, const IMG_HatchPatternRecord* r) {
    return makeBrush(c, IMG_BRUSH_HATCH, r->patternId);
  };
  // The data is kept for freeing only when handedOver is nonzero; the const_cast is needed because
  // the brush releases it on destroy.
  l->MaskBrushCreate = [](IMG_JobContext* c, const IMG_MaskPatternRecord* r, const uint8_t* d) {
    return makeBrush(c, IMG_BRUSH_MASK, r->patternId,
                     r->handedOver != 0 ? const_cast<uint8_t*>(d) : nullptr);
  };
  l->RasterBrushCreate = [](IMG_JobContext* c, const IMG_RasterPatternRecord* r,
                            const uint8_t* d) {
    return makeBrush(c, IMG_BRUSH_RASTER, r->patternId,
                     r->handedOver != 0 ? const_cast<uint8_t*>(d) : nullptr);
  };
  // The null is cast to IMG_Path* so both returns of the lambda have the same type.
  l->PathCreate = [](IMG_JobContext* c, IMG_GraphicsContext*) {
    auto* p = static_cast<TestPath*>(HB_Services_Alloc(c->services, sizeof(TestPath)));
    if (p == nullptr) return static_cast<IMG_Path*>(nullptr);
    p->hasPoint = false;
    p->services = c->services;
    if (gShapeLog != nullptr) ++gShapeLog->pathsAlive;
    note("path created");
    return reinterpret_cast<IMG_Path*>(p);
  };
  l->PathDestroy = [](IMG_Path* path) {
    if (gShapeLog != nullptr) --gShapeLog->pathsAlive;
    note("path destroyed");
    HB_Services_Free(pathOf(path)->services, path);
    return 0;
  };
  // Logs only the first point but takes the last as current: with n = 3 the current point becomes
  // p[2]. It never fails.
  l->PathMoveTo = [](IMG_Path* path, const IMG_FloatPoint* p, int32_t n, int32_t t) {
    note("move " + pt(p) + " " + std::to_string(n) + " " + std::to_string(t));
    pathOf(path)->current = p[n - 1];
    pathOf(path)->hasPoint = true;
    return 0;
  };
  // Every point is logged, even when the call then fails with -1 for lack of a current point.
  l->PathLineTo = [](IMG_Path* path, const IMG_FloatPoint* p, int32_t n, int32_t t) {
    std::string text = "line";
    for (int32_t i = 0; i < n; ++i) text += " " + pt(p + i);
    note(text + " " + std::to_string(t));
    if (!pathOf(path)->hasPoint) return -1;
    pathOf(path)->current = p[n - 1];
    return 0;
  };
  // Leaves the current point and hasPoint unchanged.
  l->PathClose = [](IMG_Path*) {
    note("close");
    return 0;
  };
  // Answers only in user space: a device request, or a path with no point yet, gives -1 and leaves
  // out untouched.
  l->PathGetCurrentPoint = [](IMG_Path* path, IMG_FloatPoint* out, int32_t device) {
    if (!pathOf(path)->hasPoint || device != 0) return -1;
    *out = pathOf(path)->current;
    return 0;
  };
  // Records the raster-op code and fill mode it was called under, not the kind or clip flag, and
  // returns pathResult.
  l->PathFillNoTransform = [](IMG_Path*, IMG_JobContext*, IMG_PageManagerInterface*,
                              IMG_TagFilter2Bit*, IMG_GraphicsContext* gc) {
    note("path fill");
    if (gShapeLog == nullptr) return 0;
    gShapeLog->seenRopCode = gc->ropCode;
    gShapeLog->seenFillMode = gc->fillMode;
    return gShapeLog->pathResult;
  };
  // Shares pathResult with the path fill, so both succeed or fail together.
  l->PathStroke = [](IMG_Path*, IMG_JobContext*, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
                     IMG_GraphicsContext*) {
    note("path stroke");
    return gShapeLog != nullptr ? gShapeLog->pathResult : 0;
  };
}
