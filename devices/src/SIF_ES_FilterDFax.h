// SIF_ES_FilterDFax (filter 0x3007): fits a rendered page to a fax line width.
// Each line is widened (or narrowed) to the width chosen from the fax width
// table, the image centred in it, and lines are dropped at the top and the
// bottom so that about 8 mm of the page height goes and the height is even.
// Works in place on span lines and hands the same line on.
#pragma once

#include <cstdint>

#include "devices/src/SIF_ES_FilterHead.h"

struct SIF_ES_FilterDFax {
  SIF_ES_FilterHead base;
  int32_t wide;          // the page is wider than the widest fax line
  int32_t faxWidth;      // F
  int32_t outputHeight;  // H
  int32_t removed;       // d, lines dropped in all
  int32_t shift;         // F minus the width kept
  int32_t cutEnd;        // last x of the kept image on a fitted line
};

ES_Encoder* SIF_ES_FilterDFax_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                     const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                     const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                     ES_LinePool* pool, SIF_Services* services);
void SIF_ES_FilterDFax_Attach(ES_Encoder* filter);
