// Page start and page geometry: orientation, raster size after rotation, fax
// fitting, width alignment and the device limit, the printable box, and the
// page records handed to the Imager job and the edge-sink manager; the
// orientation transform of the axis matrix and the fax line-width choice.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_Matrix.h"

struct HB_JobContext;
struct HB_PageParameters;

// The fax line width: code (low 16 bits), line width, rotate flag.
struct HB_FaxWidth {
  int32_t code;
  int32_t lineWidth;
  int32_t rotate;
};

// The page manager's pixel format of every page.
constexpr int32_t HB_PM_PIXEL_FORMAT[4] = {3, 4, 2, 1};

// 0, -1, or the edge-sink manager's page-start code. Refused with -1 before
// anything changes while a page is open, and for a NULL descriptor or
// parameter record or an orientation code outside 1-4.
int32_t HB_Job_StartPage(HB_JobContext* context, const void* descriptor, const void* outputRecord,
                         const void* parameters);
// The page's orientation code (1-4) from the caller's code (1-4).
uint16_t HB_Job_ResolvePageOrientation(uint16_t code, const HB_PageParameters* parameters,
                                       HB_JobContext* context);
// From resource table 108 by the context's paper code; {0, 0, 0} for a NULL
// context or when the library has no table 108.
HB_FaxWidth HB_Job_SelectFaxWidth(HB_JobContext* context);
// out := in turned for the page orientation code, W and H the page's float
// extents. 0; -1 for a code outside 1-4 (out unchanged). A NULL out is left alone.
int32_t HB_Job_ApplyOrientation(HB_JobContext* context, const IMG_Matrix* in, IMG_Matrix* out,
                                int32_t code, float width, float height);
