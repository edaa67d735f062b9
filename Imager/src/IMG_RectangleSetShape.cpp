/*
 * Fills a grid of rectangles given as parallel arrays: blocks of rows, each block with its own row
 * count, cells per row and row height, plus a left edge and width for each cell. Fill brackets the
 * whole grid as one tag-1 object. It draws each cell by creating a temporary exact-corner
 * rectangle shape, filling it and destroying it at once. The arrays are held by pointer, and
 * destroy frees them only when the set was created as their owner.
 */
#include "Imager/src/IMG_RectangleSetShape.h"

#include "Imager/src/IMG_GraphicsContext.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_RectangleShape.h"
#include "Imager/src/IMG_TagFilter2Bit.h"
#include "services/HB_Services.h"

namespace {

IMG_RectangleSetShape* asSet(IMG_GeometricShape* shape) {
  return reinterpret_cast<IMG_RectangleSetShape*>(shape);
}

int32_t destroySet(IMG_GeometricShape* shape) {
  IMG_RectangleSetShape* set = asSet(shape);
  HB_Services* services = set->head.context.services;
  // Each array that is not null is freed; create stores the pointers even when some are null.
  if (set->ownsArrays != 0) {
    void* arrays[5] = {set->lines, set->columns, set->height, set->x, set->width};
    for (void* array : arrays)
      if (array != nullptr) HB_Services_Free(services, array);
  }
  HB_Services_Free(services, set);
  return 0;
}

// Cells block by block, row by row, column by column; a grid that names more
// cells than the set holds stops at the last one.
int32_t fillCells(IMG_RectangleSetShape* set, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  // y moves down the grid, starting at the top of the first block and growing by the block's row
  // height after each row. The cell index runs on across all blocks and picks each cell's x and
  // width.
  float y = set->y;
  int32_t cell = 0;
  for (int32_t b = 0; b < set->blocks; ++b) {
    for (int32_t row = 0; row < set->lines[b]; ++row) {
      for (int32_t column = 0; column < set->columns[b]; ++column, ++cell) {
        // Example: two blocks of 1 row by 3 cells name 6 cells; with nrect 4, reaching the fifth
        // cell ends the fill with success.
        if (cell >= set->nrect) return 0;
        const IMG_FloatPoint corner1{set->x[cell], y};
        // The cell's height comes from its block, and its left edge and width from the cell
        // itself; exactCorners 1 keeps the row and column at corner2.
        const IMG_FloatPoint corner2{set->x[cell] + set->width[cell], y + set->height[b]};
        IMG_RectangleShape* rectangle =
            IMG_RectangleShape_Create(&set->head.context, corner1, corner2, 1);
        if (rectangle == nullptr) return -1;
        const int32_t result = rectangle->head.fill(&rectangle->head, pmi, tagFilter, gc);
        // The rectangle is destroyed before the result is checked, so a failed fill frees it too.
        rectangle->head.destroy(&rectangle->head);
        if (result != 0) return -1;
      }
      y += set->height[b];
    }
  }
  return 0;
}

int32_t fillSet(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (pmi == nullptr || gc == nullptr) return -1;
  IMG_RectangleSetShape* set = asSet(shape);
  // Tag 1, as every geometric shape (the interface knows only tags 1 to 3).
  const IMG_TagRequest request{1, IMG_DRAW_FILL, gc, nullptr};
  if (IMG_TagFilter2Bit_BeginObject(tagFilter, pmi, &request) != 0) return -1;
  const int32_t result = fillCells(set, pmi, tagFilter, gc);
  // EndObject runs even when fillCells failed, so the object does not stay open; a failing
  // EndObject gives -1 whatever the cells returned.
  if (IMG_TagFilter2Bit_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

const IMG_GeometricShape OPERATIONS = {destroySet,
                                       fillSet,
                                       IMG_GeometricShape_NoDeviceForm,
                                       IMG_GeometricShape_NoStroke,
                                       IMG_GeometricShape_NoPath,
                                       {}};

}  // namespace

IMG_RectangleSetShape* IMG_RectangleSetShape_Create(IMG_JobContext* context, uint16_t nrect,
                                                    uint16_t blocks, float y, uint16_t* lines,
                                                    uint16_t* columns, float* height, float* x,
                                                    float* width, int32_t ownsArrays) {
  if (context == nullptr) return nullptr;
  auto* set = IMG_GeometricShape_New<IMG_RectangleSetShape>(
      context, OPERATIONS, "IMG_RectangleSetShape", __FILE__, __LINE__);
  if (set == nullptr) return nullptr;
  // If any array is missing, nrect and blocks are zero and fill draws nothing; the pointers are
  // stored anyway for destroy.
  const bool complete = lines != nullptr && columns != nullptr && height != nullptr &&
                        x != nullptr && width != nullptr;
  set->nrect = complete ? nrect : 0;
  set->blocks = complete ? blocks : 0;
  set->y = y;
  set->lines = lines;
  set->columns = columns;
  set->height = height;
  set->x = x;
  set->width = width;
  set->ownsArrays = ownsArrays;
  return set;
}
