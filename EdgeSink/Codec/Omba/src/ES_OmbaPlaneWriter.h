// ES_OmbaPlaneWriter: the plane form of the Omba line code, one bit stream per
// colour plane, each written into its own sub-stream of an ES_SubStreamSet.
// Every plane carries the same commands; a literal gives plane i its component
// i (and, with a tag, the tag value coded with the plane tag table). At the end
// of the page every plane is padded with 0xFF bytes to a multiple of 4 bytes.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Omba/src/ES_OmbaBitWriter.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaWriter.h"

struct SIF_Services;

constexpr int32_t ES_OMBA_MAX_PLANES = 4;

struct ES_OmbaPlaneWriter {
  ES_OmbaWriter base;
  ES_Stream* planeSet;
  SIF_Services* services;
  ES_OmbaBitWriter planes[ES_OMBA_MAX_PLANES];
  ES_Stream* planeStreams[ES_OMBA_MAX_PLANES];
  int32_t planeCount;  // 1 to 4
  int32_t tagFlag;
  int32_t tagFirst;
};

// NULL without memory.
ES_OmbaWriter* ES_OmbaPlaneWriter_Create(SIF_Services* services);
// Bytes written so far to plane i (0 outside the planes).
int64_t ES_OmbaPlaneWriter_PlaneBytes(const ES_OmbaWriter* writer, int32_t plane);
