// Filters of the second-generation chains (filter ids from 0x3000, made by the
// device back-ends).
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"

constexpr int32_t ES_FILTER2_FIRST = 0x3000;

// Ids below 0x3000 as ES_Filter_GetCaps; from 0x3000 the device filters' records.
const ES_StageCaps* ES_Filter2_GetCaps(int32_t filterId);
// Wraps the codec with the filters of the zero-ended list, last id innermost.
// The chain owns the codec once given: NULL when the codec is NULL, and, with the
// stages made destroyed, the codec included (a filter's Destroy destroys its inner
// stage), when an id is below 0x3000 or a creation fails; the pool reference the
// codec held is then the caller's again.
ES_Encoder* ES_Filter2_CreateChain(ES_Encoder* codec, const int32_t filterIds[ES_SPEC_FILTERS],
                                   const int32_t filterParameters[ES_SPEC_FILTERS],
                                   const int32_t filterData[ES_SPEC_FILTERS], int32_t bits1,
                                   int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                                   int32_t bits0, int32_t tagMode0,
                                   const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
                                   SIF_Services* services);
// Refills each filter's table while following the inner links, then the codec's.
void ES_Filter2_AttachChain(ES_Encoder* outermost, const ES_SinkSpec* spec);
