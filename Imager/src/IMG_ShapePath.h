// Small steps the curved and polyline shapes share when they build paths.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Path.h"

// Continues the current subpath: a move on an empty path, a line otherwise.
inline int32_t IMG_ShapePath_Join(IMG_Path* path, IMG_FloatPoint point, int32_t transform) {
  if (path->state == IMG_PATH_EMPTY) return IMG_Path_MoveTo(path, &point, 1, transform);
  return IMG_Path_LineTo(path, &point, 1, transform);
}

inline int32_t IMG_ShapePath_LineTo(IMG_Path* path, IMG_FloatPoint point, int32_t transform) {
  return IMG_Path_LineTo(path, &point, 1, transform);
}

inline bool IMG_ShapePath_SamePoint(IMG_FloatPoint a, IMG_FloatPoint b) {
  return a.x == b.x && a.y == b.y;
}
