// ES_FilterSep2Contone (filter type 5): joins the planes of a planar line into
// one chunky line with the selected descriptor's bits per component.
#pragma once

#include <cstdint>

#include "EdgeSink/Filter/src/ES_FilterPage.h"
#include "EdgeSink/src/ES_Filter.h"

struct ES_FilterSep2Contone {
  ES_Filter head;  // operations, inner stage, line pool (one reference)
  const ES_StageCaps* caps;
  SIF_Services* services;
  int32_t inputKind;
  ES_FilterPage page;  // both descriptors, the selected one and its bits, pass size, lines
};

// NULL when the input kind is not planar lines (reported) or memory runs out.
ES_Encoder* ES_FilterSep2Contone_Create(int32_t parameter, int32_t inputKind, int32_t bits1,
                                        const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                        const ES_PixelFormat* pixelFormat0, ES_Encoder* inner,
                                        ES_LinePool* pool, SIF_Services* services);
void ES_FilterSep2Contone_Attach(ES_Encoder* stage);
