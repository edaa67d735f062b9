// Command objects of the attribute calls: solid colours and the three pattern
// kinds (category colour), and fill rule, draw mode, stroke width, cap, join,
// miter limit, line style and matrix (category state).
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/src/IMG_JobRecords.h"
#include "Imager/src/IMG_Matrix.h"

struct IMG_CommandSetSolidColor {
  IMG_Command head;
  int32_t target;      // 0 fill, 1 stroke, 2 both
  int32_t colorForm;   // 1 one grey byte, otherwise three bytes
  IMG_SolidColorRecord colour;
};

struct IMG_CommandSetHatchPattern {
  IMG_Command head;
  int32_t target;
  IMG_HatchPatternRecord record;
};

struct IMG_CommandSetMaskPattern {
  IMG_Command head;
  int32_t target;
  IMG_MaskPatternRecord record;
  uint8_t* bits;  // record.byteCount bytes, owned
};

struct IMG_CommandSetRasterPattern {
  IMG_Command head;
  int32_t target;
  IMG_RasterPatternRecord record;
  uint8_t* bits;  // record.size bytes, owned
};

struct IMG_CommandValue {  // SetFillRule, SetDrawMode, SetCapStyle, SetJoinStyle
  IMG_Command head;
  int32_t value;
};

struct IMG_CommandFloat {  // SetStrokeWidth, SetMiterLimit
  IMG_Command head;
  float value;
};

struct IMG_CommandSetLineStyle {
  IMG_Command head;
  int32_t lineType;
  float dashOffset;  // 0 for line types 0 and 1
  uint16_t count;    // 0 for line types 0 and 1
  float* dashes;     // count entries, owned; NULL for line types 0 and 1
};

struct IMG_CommandSetMatrix {
  IMG_Command head;
  IMG_Matrix matrix;
};

IMG_Command* IMG_Command_SetSolidColor(IMG_JobContext* owner, int32_t target, int32_t colorForm,
                                       const IMG_SolidColorRecord* colour);
IMG_Command* IMG_Command_SetHatchPattern(IMG_JobContext* owner, int32_t target,
                                         const IMG_HatchPatternRecord* record);
// handOver 1: the bits are stored as given; 0: copied (record.byteCount bytes).
IMG_Command* IMG_Command_SetMaskPattern(IMG_JobContext* owner, int32_t target,
                                        const IMG_MaskPatternRecord* record, const uint8_t* bits,
                                        int32_t handOver);
// The bits are always copied (record.size bytes).
IMG_Command* IMG_Command_SetRasterPattern(IMG_JobContext* owner, int32_t target,
                                          const IMG_RasterPatternRecord* record,
                                          const uint8_t* bits);
IMG_Command* IMG_Command_SetFillRule(IMG_JobContext* owner, int32_t rule);
IMG_Command* IMG_Command_SetDrawMode(IMG_JobContext* owner, int32_t mode);
IMG_Command* IMG_Command_SetStrokeWidth(IMG_JobContext* owner, float width);
IMG_Command* IMG_Command_SetCapStyle(IMG_JobContext* owner, int32_t cap);
IMG_Command* IMG_Command_SetJoinStyle(IMG_JobContext* owner, int32_t join);
IMG_Command* IMG_Command_SetMiterLimit(IMG_JobContext* owner, float limit);
// The dash array is handed over; line types 0 and 1 keep no offset, count or
// array (an array given with them is freed).
IMG_Command* IMG_Command_SetLineStyle(IMG_JobContext* owner, int32_t lineType, float dashOffset,
                                      uint16_t count, float* dashes);
IMG_Command* IMG_Command_SetMatrix(IMG_JobContext* owner, const IMG_Matrix* matrix);

// The target of a colour or pattern command (0, 1 or 2); -1 for another kind.
int32_t IMG_CommandAttribute_Target(const IMG_Command* command);
// The value of a fill-rule, draw-mode, cap or join command; -1 for another kind.
int32_t IMG_CommandAttribute_Value(const IMG_Command* command);

const IMG_CommandOperations* IMG_CommandAttribute_OperationsOf(uint16_t kind);

int32_t IMG_Command_RebindSetSolidColor(IMG_Command* command);
int32_t IMG_Command_RebindSetHatchPattern(IMG_Command* command);
int32_t IMG_Command_RebindSetMaskPattern(IMG_Command* command);
int32_t IMG_Command_RebindSetRasterPattern(IMG_Command* command);
int32_t IMG_Command_RebindSetFillRule(IMG_Command* command);
int32_t IMG_Command_RebindSetDrawMode(IMG_Command* command);
int32_t IMG_Command_RebindSetStrokeWidth(IMG_Command* command);
int32_t IMG_Command_RebindSetCapStyle(IMG_Command* command);
int32_t IMG_Command_RebindSetJoinStyle(IMG_Command* command);
int32_t IMG_Command_RebindSetMiterLimit(IMG_Command* command);
int32_t IMG_Command_RebindSetLineStyle(IMG_Command* command);
int32_t IMG_Command_RebindSetMatrix(IMG_Command* command);
