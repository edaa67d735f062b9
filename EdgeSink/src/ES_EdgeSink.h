// Formatter factory of the first generation (formatter ids below 0x6100).
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_WriteCallback.h"

struct SIF_Services;

// primary: 1 for the job's page chain, 0 for the secondary (fallback) chain.
// NULL for an id without a formatter in this build, 0x6003 included.
ES_Formatter* ES_EdgeSink_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                 ES_WriteCallback callback, int32_t xResolution,
                                 int32_t yResolution, SIF_Services* services);
// Refills the formatter's table (and its chain's) for its id: 1, or 0 for any
// other id (second-generation ids included), table unchanged.
int32_t ES_EdgeSink_Attach(ES_Formatter* formatter, int32_t formatterId);
