// Formatter factory of the second generation (formatter ids from 0x6100) and the
// merged needs of a chain.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_StageCaps.h"

struct ES_Codec2Parameter;
struct ES_PlaneSet;
struct ES_PageOutput;
struct ES_TagTable;
struct SIF_Services;

// NULL for an id without a formatter in this build.
ES_Formatter* ES_EdgeSink2_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t xResolution,
                                  int32_t yResolution, const ES_Codec2Parameter* parameters,
                                  ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
                                  ES_PlaneSet* secondPlaneWriteSet, ES_PlaneSet* secondPlaneReadSet,
                                  int32_t reserved, ES_PageOutput* pageOutput,
                                  const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                                  SIF_Services* services, HB_JobContext* jobContext);

// The merged needs of one chain: the codec's record (encoder table below 0x2000,
// codec table from 0x2000), then every one of the 16 filter ids (zeros included)
// added with ES_StageCaps_Add. 1, or 0 when an id has no record.
int32_t ES_EdgeSink2_MergeFilterCaps(ES_StageCaps* needs, const int32_t filterIds[ES_SPEC_FILTERS],
                                     int32_t codecId);
