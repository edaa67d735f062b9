// Brushes: the colour source of a fill or a stroke. Every brush starts with
// this head (three operations, its kind, a copy of the job context whose
// services supply its allocations); the kinds append their own fields. The
// page creates one per colour or pattern command, realizes it once for the
// device and selects it into the page-manager interface before each drawing.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Job.h"

struct IMG_Brush;
struct IMG_PageManagerInterface;

enum : uint8_t {
  IMG_BRUSH_SOLID = 1,
  IMG_BRUSH_HATCH = 2,
  IMG_BRUSH_MASK = 3,
  IMG_BRUSH_RASTER = 4,
};

struct IMG_Brush {
  // Frees what the brush owns, then the record. 0.
  int32_t (*destroy)(IMG_Brush* brush);
  // Prepares the brush for the device through the brush matrix; 0 or -1.
  int32_t (*realize)(IMG_Brush* brush, const IMG_Matrix* matrix);
  // Makes the brush the interface's colour source; the interface's result.
  int32_t (*select)(IMG_Brush* brush, IMG_PageManagerInterface* pmi);
  uint8_t kind;  // IMG_BRUSH_*
  IMG_JobContext context;
};

// Colour mode 0: red, green, blue; 1: a grey value in the first byte.
struct IMG_SolidBrush {
  IMG_Brush head;
  uint32_t colourMode;
  uint8_t rgb[3];
};

// NULL (after "Cannot allocate object") when the record cannot be allocated.
IMG_SolidBrush* IMG_SolidBrush_Create(const IMG_JobContext* context, uint32_t colourMode,
                                      const uint8_t rgb[3]);
