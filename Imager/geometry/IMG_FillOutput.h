// What the scan converter needs of the page-manager interface: its rectangle and
// trapezoid entries (records as the interface takes them; it may write shifted
// coordinates back) and the drawing attributes of the page it fills under.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Matrix.h"

// Rows y0..y1 (inclusive), x0..x1.
struct IMG_FillRectangleRecord {
  int32_t y0;
  int32_t y1;
  float x0;
  float x1;
};

// Rows y0..y1 (inclusive); the x values belong to row y0 and change by the
// slopes for each further row.
struct IMG_FillTrapezoidRecord {
  int32_t y0;
  int32_t y1;
  float leftX;
  float rightX;
  float leftSlope;
  float rightSlope;
};

struct IMG_FillOutput {
  void* target;  // handed first to each entry
  // 0 on success; the flags ask the target to apply its x and y axis-flip shifts.
  int32_t (*drawRectangle)(void* target, IMG_FillRectangleRecord* record, uint8_t applyShiftX,
                           uint8_t applyShiftY);
  // 0 on success, negative on failure.
  int32_t (*drawTrapezoid)(void* target, IMG_FillTrapezoidRecord* record);
};

// The drawing attributes a fill reads.
struct IMG_FillAttributes {
  int32_t ropKind;   // 0 binary, 1 ternary
  int32_t ropValue;  // binary 13 or ternary 204: copy
  int32_t fillMode;  // 0 even-odd, 1 winding
  uint8_t widenThinFills;  // first graphics-mode flag
  uint8_t clipBuilding;
  IMG_Matrix ctm;
};
