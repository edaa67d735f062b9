// The round rectangle: a rectangle whose corners are quarter ellipses of radii
// rx and ry (the host's DrawRoundRectangle and AddRoundRectanglePath).
#pragma once

#include <cstdint>

#include "Imager/src/IMG_GeometricShape.h"
#include "Imager/src/IMG_JobRecords.h"

struct IMG_RoundRectangleShape {
  IMG_GeometricShape head;  // fillDevice returns -1
  IMG_FloatPoint corner1;
  IMG_FloatPoint corner2;
  float rx;
  float ry;
};

// NULL when the pool is exhausted.
IMG_RoundRectangleShape* IMG_RoundRectangleShape_Create(IMG_JobContext* context,
                                                        IMG_FloatPoint corner1,
                                                        IMG_FloatPoint corner2, float rx,
                                                        float ry);
