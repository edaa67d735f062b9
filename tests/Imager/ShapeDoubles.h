// Doubles of what the page and the terminator build through the shape table:
// geometric and bitmap shapes, pattern brushes and the Imager path. Each one
// writes what is asked of it into the current ShapeLog and frees itself
// through the job's pool, so that leaks show as pool bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Imager/src/IMG_ShapeLinks.h"

struct IMG_GraphicsContext;

struct ShapeLog {
  std::vector<std::string> calls;
  int32_t fillResult = 0;     // of shape fill / stroke / draw / addToPath
  int32_t strokeResult = 0;
  int32_t realizeResult = 0;  // of pattern brushes
  int32_t pathResult = 0;     // of the path's fill and stroke
  int shapesAlive = 0;
  int pathsAlive = 0;
  std::vector<int> brushDestroys;  // per pattern brush made, in order
  // What the last shape fill saw of the graphics context.
  int32_t seenRopKind = -1, seenRopCode = -1, seenFillMode = -1, seenClipBuilding = -1;
};

// The log the doubles write to (set by the test).
extern ShapeLog* gShapeLog;

// Sets every entry of links to a double.
void UseShapeDoubles(IMG_ShapeLinks* links);
