// The drawing attributes of a page: what the shapes, the paths and the
// geometry (fills, strokes, dashes) read. The page holds one by value and
// changes it through its attribute operations.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Matrix.h"

enum : int32_t {
  IMG_DRAW_FILL = 0,
  IMG_DRAW_STROKE = 1,
  IMG_DRAW_FILL_STROKE = 2,
};

struct IMG_GraphicsContext {
  int32_t drawMode;   // 0 fill, 1 stroke, 2 fill then stroke
  int32_t ropKind;    // 0 binary raster operation, 1 ternary
  int32_t ropCode;    // host numbering: binary 1..16, ternary 0..255
  int32_t fillMode;   // 0 even-odd, 1 nonzero winding
  float lineWidth;    // user units
  int32_t lineCap;    // 0..2
  int32_t lineJoin;   // 0..2
  float miterLimit;
  int32_t lineType;   // 0 and 1 solid, 2..6 dashed
  float dashOffset;   // skipped at the start of each subpath
  uint16_t dashCount;
  float* dashArray;   // owned by the page
  uint8_t widenThinFills;  // an axis-aligned fill with an empty rounded extent is drawn 1 pixel wide
  uint8_t widenThinLines;  // the pen is at least two device pixels wide
  uint8_t adjustStroke;    // device points snapped to the quarter-pixel grid
  IMG_Matrix ctm;
  uint8_t clipBuilding;    // 1 while a clip in mode 1 or 2 is being drawn
};

// The values a new page starts with.
inline void IMG_GraphicsContext_SetDefaults(IMG_GraphicsContext* gc) {
  gc->drawMode = IMG_DRAW_STROKE;
  gc->ropKind = 0;
  gc->ropCode = 13;
  gc->fillMode = 0;
  gc->lineWidth = 0.0f;
  gc->lineCap = 0;
  gc->lineJoin = 0;
  gc->miterLimit = 0.0f;
  gc->lineType = 0;
  gc->dashOffset = 0.0f;
  gc->dashCount = 0;
  gc->dashArray = nullptr;
  gc->widenThinFills = 0;
  gc->widenThinLines = 0;
  gc->adjustStroke = 0;
  gc->ctm = IMG_Matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  gc->clipBuilding = 0;
}

// Binary 13 or ternary 204.
inline bool IMG_GraphicsContext_IsCopyRop(const IMG_GraphicsContext* gc) {
  return (gc->ropKind == 0 && gc->ropCode == 13) || (gc->ropKind == 1 && gc->ropCode == 204);
}
