// SIF_ES_FilterHalftone: turns 8-bit samples into 1-bit pixels through a
// threshold screen of the resource library. The screen filter of the device
// chains: second-generation filter 0x3005 and first-generation filter 0x1000
// (the same code with another capability record). With the first page
// descriptor it makes one packed plane, with the second (4-byte pixels) four,
// one per component. For the Vantor EdgeSink2 sink, whose codec takes span
// lines only, the planes go on as one literal span of (width + 7) / 8 pixels:
// byte pixels of the one plane, or four-byte pixels holding byte k of each of
// the four planes; for the other sinks as planar lines.
#pragma once

#include <cstdint>

#include "devices/src/SIF_ES_FilterHead.h"
#include "devices/src/SIF_HalftoneWriter.h"

struct SIF_ES_FilterHalftone {
  SIF_ES_FilterHead base;
  SIF_HalftoneScreen screens[4];  // one per plane, all the same screen
  int32_t line;                   // n, the line of the pass
  int32_t formatterId;            // of the job
  SIF_HalftoneRunWriter writers[4];
  int32_t path;                // the input path BeginPass installed (0: none)
  ES_LinePool* poolReference;  // the filter's own reference
};

// caps: the record of the type (0x3005 or the first-generation 0x1000).
ES_Encoder* SIF_ES_FilterHalftone_Create(const ES_StageCaps* caps, int32_t parameter, int32_t mode,
                                         int32_t bits1, const ES_PixelFormat* pixelFormat1,
                                         int32_t bits0, const ES_PixelFormat* pixelFormat0,
                                         ES_Encoder* next, ES_LinePool* pool,
                                         SIF_Services* services);
void SIF_ES_FilterHalftone_Attach(ES_Encoder* filter);
