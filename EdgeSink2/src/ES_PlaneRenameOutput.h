// The page output that moves each finished plane file to its final name: base
// name + suffix of the plane + "." + extension of the plane.
#pragma once

#include <cstdint>

#include "EdgeSink2/src/ES_PageOutput.h"

struct SIF_Services;

// Room for a final name, terminating zero included; a longer name is refused.
constexpr int32_t ES_PLANENAME_BYTES = 260;

struct ES_PlaneRenameOutput {
  ES_PageOutputHead head;
  char* baseName;                 // own copy, NULL until set
  const char* const* suffixes;    // one per plane, or NULL for none
  const char* const* extensions;  // one per plane, or NULL for none
};

// baseName may be NULL (set later with option 2); the page output keeps its own
// copy. The plane count is not used. NULL when memory runs out.
ES_PageOutput* ES_PlaneRenameOutput_Create(ES_WriteCallback callback, int32_t handle,
                                           int32_t planeCount, const char* baseName,
                                           SIF_Services* services);

// The final name of plane i into name (ES_PLANENAME_BYTES bytes): 0, or -1 when
// there is no base name or the name does not fit (name is then empty).
int32_t ES_PlaneRenameOutput_BuildName(const ES_PlaneRenameOutput* output, int32_t i, char* name);
