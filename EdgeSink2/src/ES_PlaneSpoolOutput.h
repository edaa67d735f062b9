// The page output that copies each finished plane file, whole and in plane
// order, to the job's output through the write callback in 64 KiB pieces.
#pragma once

#include <cstdint>

#include "EdgeSink2/src/ES_PageOutput.h"

struct SIF_Services;

constexpr int64_t ES_PLANESPOOL_CHUNK = 65536;

struct ES_PlaneSpoolOutput {
  ES_PageOutputHead head;
  uint8_t* buffer;  // ES_PLANESPOOL_CHUNK bytes
};

// The plane count is not used: a page delivers the read set's active planes.
// NULL when memory runs out.
ES_PageOutput* ES_PlaneSpoolOutput_Create(ES_WriteCallback callback, int32_t handle,
                                          int32_t planeCount, SIF_Services* services);
