// The description of one output chain, built by the job layer and copied by
// value into the edge-sink manager, the distributor and every formatter.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_PixelFormat.h"

struct HB_JobContext;

constexpr int32_t ES_SPEC_FILTERS = 16;

// One of the two page descriptors of a spec; a per-page flag chooses one.
struct ES_PageDescriptor {
  int32_t bitsPerComponent;  // 1 or 8
  int32_t tagMode;           // low byte 0, 8 or 255; top byte a second setting
  ES_PixelFormat pixelFormat;
};

struct ES_SinkSpec {
  int32_t formatterId;
  int32_t option;
  int32_t filterIds[ES_SPEC_FILTERS];         // 0 ends the list
  int32_t filterParameters[ES_SPEC_FILTERS];  // one per filter id
  int32_t codecId;
  int32_t codecParameter;
  ES_PageDescriptor descriptor1;  // chosen by descriptor flag 1
  ES_PageDescriptor descriptor0;  // chosen by descriptor flag 0
  HB_JobContext* jobContext;
  int32_t last;
};

// Value of a descriptor flag while no descriptor is chosen.
constexpr int32_t ES_DESCRIPTOR_NONE = -999;
