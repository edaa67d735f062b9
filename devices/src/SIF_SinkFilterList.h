// The rewriting of a spec's filter list into a device sink's chain order, as
// the first-generation Vantor sink and both EdgeSink2 sinks do it: the ids a
// sink keeps, in its order, with their parameters and the line kind each
// filter receives, under the screen rule.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_SinkSpec.h"

struct SIF_Services;

// How a sink keeps the spec's filters.
struct SIF_SinkFilterOrder {
  const int32_t* ids = nullptr;  // the ids kept, in chain order (the first is the outermost)
  int32_t count = 0;
  const int32_t* screens = nullptr;  // the ids among them that screen to 1 bit
  int32_t screenCount = 0;
  int32_t roundedId = 0;   // an id whose parameter is rounded up (0: none) ...
  int32_t stepOneBit = 0;  // ... to a multiple of this with a 1-bit descriptor
  int32_t stepOther = 0;   // ... and of this without
  // Per id of ids, the line kind the filter hands on (0: the kind it
  // receives); NULL: every filter hands span lines on.
  const int32_t* handsOn = nullptr;
};

// Keeps the spec's ids listed in order (with their parameters) in that order,
// zero-terminated; modes[i] is the line kind filter i receives (span lines
// for the first) and *encoderMode (when given) the kind the stage after the
// last filter receives. false, the spec unchanged, when the screen rule
// fails: with a 1-bit descriptor a screen is needed, without one none is
// allowed.
bool SIF_Sink_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS],
                               const SIF_SinkFilterOrder& order, int32_t* encoderMode);

// Reports a refused filter list: the line, then "Illegal screen filter!!".
void SIF_Sink_ReportScreen(SIF_Services* services, const char* module, int32_t line);
