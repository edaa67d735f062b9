/*
 * Draws the stroker pens' bands through the page-manager interface: a rectangle band turns its y
 * range into the whole rows whose centres it covers, and a trapezoid band passes its rows and
 * edges on, optionally widened.
 */
#include "Imager/geometry/IMG_Pen.h"

#include <cmath>

#include "Imager/src/IMG_Convert.h"
#include "Imager/src/IMG_PageManagerInterface.h"

int32_t IMG_Pen_Row(double v) { return IMG_Convert_Floor<int32_t>(v); }

int32_t IMG_Pen_DrawRectangleBand(IMG_PageManagerInterface* pmi, float x0, float y0, float x1,
                                  float y1) {
  // Row r's centre is r + 0.5, so y0 = 2.3 gives floor(2.8) = 2 and y1 = 4.6 gives floor(4.1) = 4.
  int32_t first = IMG_Pen_Row(double(y0) + 0.5);
  int32_t last = IMG_Pen_Row(double(y1) - 0.5);
  if (first > last) {
    if (y1 < y0) return 0;
    // No row centre inside: the row nearer to the band.
    const bool lower = double(last) - y1 > double(first) - y0;
    first = last = IMG_Pen_Row(lower ? y1 : y0);
  }
  IMG_PMIRectangle rectangle{first, last, x0, x1};
  return pmi->operations.DrawRectangle(pmi, &rectangle, 1, 1);
}

int32_t IMG_Pen_DrawTrapezoidBand(IMG_PageManagerInterface* pmi, float leftX, float leftSlope,
                                  float rightX, float rightSlope, int32_t firstRow,
                                  int32_t lastRow, int32_t widen) {
  IMG_PMITrapezoid trapezoid{firstRow,
                             lastRow,
                             widen != 0 ? leftX - 0.05f : leftX,
                             widen != 0 ? rightX + 0.05f : rightX,
                             leftSlope,
                             rightSlope};
  return pmi->operations.DrawTrapezoid(pmi, &trapezoid);
}
