/*
 * Fills a set of one-row runs, each given by a left point and a width, as one tag-1 object. When
 * the ctm's orientation is anything but -1, each run goes straight to the page-manager interface
 * as a device rectangle. Otherwise each run becomes a closed four-point path that is filled on its
 * own. Destroy frees the points and widths arrays along with the record, and stroke always fails
 * with an error message.
 */
#include "Imager/src/IMG_ScanlineSetShape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "Imager/src/IMG_Path.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

IMG_ScanlineSetShape* asSet(IMG_GeometricShape* shape) {
  return reinterpret_cast<IMG_ScanlineSetShape*>(shape);
}

// The integer part toward zero, held to +-2^30 (far beyond any page): the last
// row of a rectangle is one less. Not a number gives -2^30.
int32_t truncated(double v) {
  constexpr int32_t LIMIT = 1 << 30;
  return std::clamp(IMG_Convert_Trunc<int32_t>(v, -LIMIT), -LIMIT, LIMIT);
}

int32_t destroySet(IMG_GeometricShape* shape) {
  IMG_ScanlineSetShape* set = asSet(shape);
  HB_Services* services = set->head.context.services;
  if (set->points != nullptr) HB_Services_Free(services, set->points);
  if (set->widths != nullptr) HB_Services_Free(services, set->widths);
  HB_Services_Free(services, set);
  return 0;
}

int32_t deviceRuns(IMG_ScanlineSetShape* set, IMG_PageManagerInterface* pmi,
                   IMG_GraphicsContext* gc) {
  for (int32_t i = 0; i < set->count; ++i) {
    const IMG_FloatPoint corner1 = set->points[i];
    // A run covers one user unit downwards, from (x, y) to (x + width, y + 1).
    const IMG_FloatPoint corner2{corner1.x + float(set->widths[i]), corner1.y + 1.0f};
    IMG_FloatPoint a, b;
    // fillSet takes this branch only when the ctm's orientation is not -1.
    IMG_Matrix_TransformBox(&gc->ctm, &corner1, &corner2, &a, &b);
    // Rows are rounded half up and the last row is one less: device y from 10.2 to 11.2 gives rows
    // 10 to 10. The x edges pass as floats, with both shifts 1.
    IMG_PMIRectangle rectangle{truncated(double(a.y) + 0.5), truncated(double(b.y) + 0.5) - 1,
                               a.x, b.x};
    if (pmi->operations.DrawRectangle(pmi, &rectangle, 1, 1) != 0) return -1;
  }
  return 0;
}

int32_t pathRuns(IMG_ScanlineSetShape* set, IMG_PageManagerInterface* pmi,
                 IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  // One path serves every run and is reset after each fill, so each run is filled separately.
  IMG_Path* path = IMG_Path_Create(&set->head.context, gc);
  if (path == nullptr) return -1;
  int32_t result = 0;
  // The loop stops at the first failing step; the path is still reset and then destroyed.
  for (int32_t i = 0; i < set->count && result == 0; ++i) {
    const IMG_FloatPoint p = set->points[i];
    const float right = p.x + float(set->widths[i]), below = p.y + 1.0f;
    const IMG_FloatPoint rest[3] = {{right, p.y}, {right, below}, {p.x, below}};
    // Points are added with transform 1, so the path is filled with the NOTRANSFORM variant.
    result = IMG_Path_MoveTo(path, &p, 1, 1);
    if (result == 0) result = IMG_Path_LineTo(path, rest, 3, 1);
    if (result == 0) result = IMG_Path_ClosePath(path);
    if (result == 0)
      result = IMG_Path_Fill_NOTRANSFORM(path, &set->head.context, pmi, tagFilter, gc);
    IMG_Path_Reset(path);
  }
  IMG_Path_Destroy(path);
  return result != 0 ? -1 : 0;
}

int32_t fillSet(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (pmi == nullptr || gc == nullptr) return -1;
  IMG_ScanlineSetShape* set = asSet(shape);
  // This request carries no graphics context and no classifier.
  const IMG_TagRequest request{1, IMG_DRAW_FILL, nullptr, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  // An orientation of -1 selects the path form; any other value selects device rectangles.
  const int32_t result = IMG_Matrix_GetOrientation(&gc->ctm) != -1
                             ? deviceRuns(set, pmi, gc)
                             : pathRuns(set, pmi, tagFilter, gc);
  // The object is ended also after a failing run, so that it does not stay open.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

int32_t strokeSet(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
                  IMG_GraphicsContext*) {
  // Always fails; the message ends without a newline.
  std::fputs("ERROR! ScanlineSet_stroke", stderr);
  return -1;
}

const IMG_GeometricShape OPERATIONS = {
    destroySet, fillSet, IMG_GeometricShape_NoDeviceForm, strokeSet, IMG_GeometricShape_NoPath, {}};

}  // namespace

IMG_ScanlineSetShape* IMG_ScanlineSetShape_Create(IMG_JobContext* context, uint16_t count,
                                                  IMG_FloatPoint* points, uint16_t* widths) {
  if (context == nullptr) return nullptr;
  auto* set = IMG_GeometricShape_New<IMG_ScanlineSetShape>(
      context, OPERATIONS, "IMG_ScanlineSetShape", __FILE__, __LINE__);
  if (set == nullptr) return nullptr;
  // If either array is missing there are zero runs and fill draws nothing; both pointers are still
  // stored, and destroy frees whichever one is not null.
  set->count = (points == nullptr || widths == nullptr) ? 0 : count;
  set->points = points;
  set->widths = widths;
  return set;
}
