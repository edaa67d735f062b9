// Brushes: the colour source of a fill or a stroke. Every brush starts with
// this head (three operations, its kind, a copy of the job context whose
// services supply its allocations); the kinds append their own fields. The
// page creates one per colour or pattern command, realizes it once for the
// device and selects it into the page-manager interface before each drawing.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_JobRecords.h"
#include "Imager/src/IMG_Log.h"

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

// A new pattern brush record of the kind Brush (its head first) from the
// context's services, zeroed, with the kind's head and a copy of the context;
// NULL after the "Cannot allocate object" report naming it.
template <class Brush>
Brush* IMG_Brush_New(const IMG_JobContext* context, int32_t (*destroy)(IMG_Brush*),
                     int32_t (*realize)(IMG_Brush*, const IMG_Matrix*),
                     int32_t (*select)(IMG_Brush*, IMG_PageManagerInterface*), uint8_t kind,
                     const char* name, const char* path, int32_t line) {
  auto* brush = static_cast<Brush*>(
      IMG_AllocObject(const_cast<IMG_JobContext*>(context), sizeof(Brush), name, path, line));
  if (brush == nullptr) return nullptr;
  *brush = Brush{};
  brush->head = {destroy, realize, select, kind, *context};
  return brush;
}

// Colour mode 0: red, green, blue; 1: a grey value in the first byte.
struct IMG_SolidBrush {
  IMG_Brush head;
  uint32_t colourMode;
  uint8_t rgb[3];
};

// NULL (after "Cannot allocate object") when the record cannot be allocated.
IMG_SolidBrush* IMG_SolidBrush_Create(const IMG_JobContext* context, uint32_t colourMode,
                                      const uint8_t rgb[3]);

// The cell of a pattern brush: the host's cell until realized, then the
// device cell the brush owns (one byte per device pixel, 0x00 or 0xFF, for
// hatch and mask; four bytes per device pixel for raster).
struct IMG_PatternCell {
  uint16_t width;  // pixels
  uint16_t bytesPerRow;
  uint16_t height;
  uint32_t dataSize;
  uint8_t* data;
  uint8_t ownsData;
};

// The place and the two colours of a hatch or mask pattern. polarity 1 (the
// host's polarity FALSE): the cell's 0 bits are the foreground; otherwise its
// 1 bits are. The hatch table's 0 bits are its line pixels.
struct IMG_TwoColourPattern {
  float originX;  // user units until realized, device pixels after
  float originY;
  uint32_t foregroundMode;
  uint32_t backgroundMode;
  uint8_t foreground[3];
  uint8_t background[3];
  uint32_t transparency;  // the pattern's flag: 1 two colours, 0 the foreground alone
  uint32_t patternId;
  uint32_t polarity;
};

// An 8 x 8 hatch of style 0..6.
struct IMG_HatchBrush {
  IMG_Brush head;
  IMG_TwoColourPattern pattern;
  uint32_t hatchStyle;
  IMG_PatternCell cell;
};

// A one-bit pattern of the host's size.
struct IMG_MaskBrush {
  IMG_Brush head;
  IMG_TwoColourPattern pattern;
  IMG_PatternCell cell;
};

// A colour pattern: grey (colour kind 1, one byte per pixel) or red, green,
// blue (colour kind 0), the components of a pixel together (order 1) or each
// row as three planes (order 0); after realizing four bytes per device pixel,
// colour kind 0 and order 1.
struct IMG_RasterBrush {
  IMG_Brush head;
  float originX;
  float originY;
  uint32_t colourKind;
  uint32_t order;
  uint8_t depth;
  uint32_t patternId;
  IMG_PatternCell cell;
};

// The eight rows of each hatch style, most significant bit leftmost; a 0 bit
// is a line pixel.
extern const uint8_t IMG_HATCH_TABLE[7][8];

// Each keeps the data pointer (valid until the realize) and copies the rest
// of the record. NULL when the pool is exhausted (after "Cannot allocate
// object"), for a hatch style outside 0..6 and for a NULL argument.
IMG_HatchBrush* IMG_HatchBrush_Create(const IMG_JobContext* context,
                                      const IMG_HatchPatternRecord* record);
IMG_MaskBrush* IMG_MaskBrush_Create(const IMG_JobContext* context,
                                    const IMG_MaskPatternRecord* record, const uint8_t* data);
IMG_RasterBrush* IMG_RasterBrush_Create(const IMG_JobContext* context,
                                        const IMG_RasterPatternRecord* record,
                                        const uint8_t* data);
