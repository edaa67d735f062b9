#include "Imager/src/IMG_RectangleShape.h"

#include <algorithm>
#include <cmath>

#include "Imager/geometry/IMG_Stroker.h"
#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_Matrix.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

IMG_RectangleShape* asRectangle(IMG_GeometricShape* shape) {
  return reinterpret_cast<IMG_RectangleShape*>(shape);
}

// The integer part toward zero, held to +-2^30: far beyond any page, and room
// for the row arithmetic that follows (the last row is one less, the interface
// shifts rows by one) without leaving the int32 range. Not a number gives -2^30.
int32_t truncated(float v) {
  constexpr int32_t LIMIT = 1 << 30;
  return std::clamp(IMG_Convert_Trunc<int32_t>(v, -LIMIT), -LIMIT, LIMIT);
}

float snapToQuarter(float v) { return std::trunc(v - 0.25f + 0.5f) + 0.25f; }

// Leaves out the device row and column at the side where corner2 lands. With
// the axes swapped (109, 127) corner2 lands where it does without the swap:
// at B under 109, which reverses neither axis, and at A under 127, which
// reverses both.
void trimAtCorner2(int32_t orientation, IMG_FloatPoint* a, IMG_FloatPoint* b) {
  switch (orientation) {
    case 0:
    case 109:
      b->x -= 1;
      b->y -= 1;
      break;
    case 9:
    case 118:
      a->x += 1;
      b->y -= 1;
      break;
    case 18:
    case 127:
      a->x += 1;
      a->y += 1;
      break;
    case 27:
    case 100:
      b->x -= 1;
      a->y += 1;
      break;
    default:
      break;
  }
}

// The device rectangle from A to B: snapped under AdjustStroke, trimmed unless
// the corners are exact, rows rounded half up, widened to one pixel when the
// rounded extent is empty and the context asks for it.
int32_t drawDeviceRectangle(const IMG_RectangleShape* shape, IMG_PageManagerInterface* pmi,
                            const IMG_GraphicsContext* gc, IMG_FloatPoint a, IMG_FloatPoint b) {
  if (gc->adjustStroke != 0) {
    a = IMG_FloatPoint{snapToQuarter(a.x), snapToQuarter(a.y)};
    b = IMG_FloatPoint{snapToQuarter(b.x), snapToQuarter(b.y)};
  }
  if (shape->exactCorners == 0) trimAtCorner2(IMG_Matrix_GetOrientation(&gc->ctm), &a, &b);
  IMG_PMIRectangle record{truncated(a.y + 0.5f), truncated(b.y + 0.5f) - 1, a.x, b.x};
  uint8_t shiftX = 1;
  uint8_t shiftY = 1;
  if (gc->widenThinFills != 0 && (gc->clipBuilding != 0 || IMG_GraphicsContext_IsCopyRop(gc))) {
    if (b.x > a.x && truncated(a.x + 0.5f) >= truncated(b.x + 0.5f)) {
      const int32_t m = truncated((a.x + b.x) * 0.5f + 0.5f);
      record.x0 = static_cast<float>(m);
      record.x1 = static_cast<float>(m) + 1.0f;
      shiftX = 0;
    }
    if (b.y > a.y && record.y0 > record.y1) {
      record.y0 = record.y1 = truncated((a.y + b.y) * 0.5f + 0.5f);
      shiftY = 0;
    }
  }
  return pmi->operations.DrawRectangle(pmi, &record, shiftX, shiftY) != 0 ? -1 : 0;
}

// The outline as one closed subpath in user space: corner1, (corner2.x,
// corner1.y), corner2, (corner1.x, corner2.y).
IMG_Path* outlinePath(IMG_RectangleShape* shape, IMG_GraphicsContext* gc) {
  IMG_Path* path = IMG_Path_Create(&shape->head.context, gc);
  if (path == nullptr) return nullptr;
  const IMG_FloatPoint c1 = shape->corner1;
  const IMG_FloatPoint c2 = shape->corner2;
  const IMG_FloatPoint corners[4] = {c1, {c2.x, c1.y}, c2, {c1.x, c2.y}};
  if (IMG_Path_MoveTo(path, corners, 4, 1) != 0 || IMG_Path_ClosePath(path) != 0) {
    IMG_Path_Destroy(path);
    return nullptr;
  }
  return path;
}

int32_t destroyRectangle(IMG_GeometricShape* shape) {
  if (shape == nullptr) return 0;
  HB_Services_Free(shape->context.services, shape);
  return 0;
}

// Opens the rectangle's object with its classifier (read by the filter at
// once, so it may live on the stack).
int32_t beginObject(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc, int32_t drawMode) {
  const IMG_ShapeClassifier classifier{&shape->context, IMG_RectangleShape_Classify, shape};
  const IMG_TagRequest request{1, drawMode, gc, &classifier};
  return IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request);
}

int32_t fillRectangle(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                      IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (shape == nullptr || pmi == nullptr || gc == nullptr) return -1;
  IMG_RectangleShape* rectangle = asRectangle(shape);
  if (beginObject(shape, pmi, tagFilter, gc, IMG_DRAW_FILL) != 0) return -1;
  int32_t result;
  IMG_FloatPoint a;
  IMG_FloatPoint b;
  if (IMG_Matrix_TransformBox(&gc->ctm, &rectangle->corner1, &rectangle->corner2, &a, &b) != 0) {
    // Not axis-aligned: a four-point polygon.
    IMG_Path* path = outlinePath(rectangle, gc);
    result = path == nullptr ? -1
                             : IMG_Path_Fill_NOTRANSFORM(path, &shape->context, pmi, tagFilter, gc);
    IMG_Path_Destroy(path);
  } else {
    result = drawDeviceRectangle(rectangle, pmi, gc, a, b);
  }
  // The object is ended also after a failure, so that it does not stay open.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

int32_t fillRectangleDevice(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                            IMG_GraphicsContext* gc) {
  if (shape == nullptr || pmi == nullptr || gc == nullptr) return -1;
  IMG_RectangleShape* rectangle = asRectangle(shape);
  return drawDeviceRectangle(rectangle, pmi, gc, rectangle->corner1, rectangle->corner2);
}

// The four sides through the stroker's handlers, with a join at each corner
// and no caps; the stroke lies inside the rectangle for a wide solid pen.
int32_t strokeSides(IMG_RectangleShape* rectangle, IMG_Stroker* stroker, IMG_GraphicsContext* gc) {
  IMG_FloatPoint a;
  IMG_FloatPoint b;
  if (IMG_Matrix_TransformBox(&gc->ctm, &rectangle->corner1, &rectangle->corner2, &a, &b) != 0)
    return -1;
  if (rectangle->exactCorners == 0) trimAtCorner2(IMG_Matrix_GetOrientation(&gc->ctm), &a, &b);
  if (gc->lineType == 0 && stroker->penWidth > 1.0f) {
    const float half = stroker->penWidth / 2;
    a = IMG_FloatPoint{a.x + half, a.y + half};
    b = IMG_FloatPoint{b.x - half, b.y - half};
  }
  if (gc->adjustStroke != 0) {
    a = IMG_FloatPoint{snapToQuarter(a.x), snapToQuarter(a.y)};
    b = IMG_FloatPoint{snapToQuarter(b.x), snapToQuarter(b.y)};
  }
  const IMG_FloatPoint c{b.x, a.y};
  const IMG_FloatPoint d{a.x, b.y};
  const IMG_FloatPoint ring[6] = {a, c, b, d, a, c};
  for (int32_t i = 0; i < 4; ++i) {
    if (stroker->segment(stroker, ring[i], ring[i + 1]) != 0) return -1;
    if (stroker->join(stroker, ring[i], ring[i + 1], ring[i + 2]) != 0) return -1;
  }
  return 0;
}

int32_t strokeRectangle(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                        IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (shape == nullptr || pmi == nullptr || gc == nullptr) return -1;
  IMG_RectangleShape* rectangle = asRectangle(shape);
  if (beginObject(shape, pmi, tagFilter, gc, IMG_DRAW_STROKE) != 0) return -1;
  int32_t result = -1;
  if (gc->lineType >= 2 && gc->lineType <= 6) {
    // Dashed: the outline as a path.
    IMG_Path* path = outlinePath(rectangle, gc);
    if (path != nullptr) result = IMG_Path_Stroke(path, &shape->context, pmi, tagFilter, gc);
    IMG_Path_Destroy(path);
  } else if (IMG_Stroker* stroker = IMG_Stroker_Create(&shape->context, pmi, tagFilter, gc)) {
    result = strokeSides(rectangle, stroker, gc);
    if (result == 0)
      result = IMG_Path_FillStrokeOutline(stroker->outline, &shape->context, pmi, gc);
    IMG_Stroker_Destroy(stroker);
  }
  // The object is ended also after a failure, so that it does not stay open.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

int32_t addRectangleToPath(IMG_GeometricShape*, IMG_Path*, IMG_GraphicsContext*, int32_t) {
  return -1;
}

const IMG_GeometricShape OPERATIONS = {destroyRectangle, fillRectangle,      fillRectangleDevice,
                                       strokeRectangle,  addRectangleToPath, {}};

}  // namespace

int32_t IMG_RectangleShape_Classify(const IMG_ShapeClassifier* classifier, int32_t drawMode,
                                    const IMG_GraphicsContext* gc, uint8_t* result) {
  if (classifier == nullptr || classifier->shape == nullptr || gc == nullptr || result == nullptr)
    return -1;
  if (drawMode == IMG_DRAW_STROKE) {
    *result = 1;
    return 0;
  }
  const IMG_RectangleShape* rectangle =
      reinterpret_cast<const IMG_RectangleShape*>(classifier->shape);
  IMG_FloatPoint a;
  IMG_FloatPoint b;
  if (IMG_Matrix_TransformBox(&gc->ctm, &rectangle->corner1, &rectangle->corner2, &a, &b) != 0) {
    *result = 0;
    return 0;
  }
  const IMG_JobContext* context = classifier->context;
  if (context == nullptr || context->job == nullptr) return -1;
  const double cx = context->job->outputResolutionX / 200.0;
  const double cy = context->job->outputResolutionY / 200.0;
  const double w = static_cast<double>(b.x) - a.x;
  const double h = static_cast<double>(b.y) - a.y;
  const double area = w * h;
  *result = (w <= 8 * cx || h <= 8 * cy || (area > 0 && area < 100 * cx * cy)) ? 1 : 0;
  return 0;
}

IMG_RectangleShape* IMG_RectangleShape_Create(IMG_JobContext* context, IMG_FloatPoint corner1,
                                              IMG_FloatPoint corner2, uint8_t exactCorners) {
  if (context == nullptr) return nullptr;
  auto* shape = IMG_GeometricShape_New<IMG_RectangleShape>(
      context, OPERATIONS, "IMG_RectangleShape", __FILE__, __LINE__);
  if (shape == nullptr) return nullptr;
  shape->corner1 = corner1;
  shape->corner2 = corner2;
  shape->exactCorners = exactCorners;
  return shape;
}
