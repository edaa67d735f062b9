// The edge-sink side of one job: builds the line pool, the primary formatter
// chain (the job's output), the secondary chain (Omba formatter and encoder
// storing fallback base pages), the read stream and Omba decoder that read base
// pages back, and the distributor that routes page passes between them; then
// carries the job layer's job and page boundaries to the distributor.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_StageCaps.h"
#include "EdgeSink/src/ES_Stream.h"

struct ES_Codec2Parameter;
struct ES_PageOutput;
struct ES_PlaneSet;
struct HB_JobContext;
struct SIF_Services;

struct ES_EdgeSink2Mgr {
  int32_t width;  // the largest page (the device's maximum page size)
  int32_t height;
  int32_t bytesPerPixel;
  int32_t xResolution;
  int32_t yResolution;
  ES_SinkSpec primarySpec;
  ES_SinkSpec secondarySpec;
  SIF_Services* services;
  ES_LinePool* pool;  // no reference of its own: the chains and the decoder hold it
  ES_Formatter* primary;
  ES_Formatter* secondary;
  ES_Stream* readStream;  // ES_FileReadStream over stored base pages
  ES_Encoder* decoder;    // Omba decoder of the base-page replay
  ES_Distributor* distributor;
};

// parameters: the two default ES_Codec2Parameter records of the job layer (only
// for primary codecs 0x2001 and 0x2002, else NULL). Everything from parameters
// on is passed to second-generation formatters only; reserved is 0. The write
// callback of the first-generation chains comes from the page output. NULL when
// any part cannot be built; what was built is then undone (nothing is left of the
// manager, its pool or its chains).
ES_EdgeSink2Mgr* ES_EdgeSink2Mgr_Create(
    int32_t width, int32_t height, int32_t bytesPerPixel, int32_t xResolution, int32_t yResolution,
    const ES_SinkSpec* primarySpec, const ES_SinkSpec* secondarySpec,
    const ES_Codec2Parameter* parameters, ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
    ES_PlaneSet* secondPlaneWriteSet, ES_PlaneSet* secondPlaneReadSet, int32_t reserved,
    ES_PageOutput* pageOutput, SIF_Services* services, HB_JobContext* jobContext);
// Destroys the formatters, the read stream, the decoder and the distributor, and
// frees the record; the pool goes with the last of its holders. Always 0.
int32_t ES_EdgeSink2Mgr_Destroy(ES_EdgeSink2Mgr* manager);

// Forwarders to the distributor; their results are the distributor's.
int32_t ES_EdgeSink2Mgr_StartJob(ES_EdgeSink2Mgr* manager, int32_t* outputHandle, int32_t reserved);
int32_t ES_EdgeSink2Mgr_EndJob(ES_EdgeSink2Mgr* manager, int32_t reserved);
int32_t ES_EdgeSink2Mgr_StartPage(ES_EdgeSink2Mgr* manager, int32_t flag, const void* pageRecord);
int32_t ES_EdgeSink2Mgr_EndPage(ES_EdgeSink2Mgr* manager, int32_t reserved);
// The distributor, the same for the manager's whole life: the job's edge-sink set.
ES_Distributor* ES_EdgeSink2Mgr_GetDistributor(ES_EdgeSink2Mgr* manager);

// Adds what the primary formatter itself needs of the pool to the merged needs:
// formatter ids 0 and 0x2000 add the Omba encoder's record (lines held added,
// margins the larger, alignments untouched) and give 1; the other first-
// generation ids and the second-generation ids give 1 and add nothing; any other
// id gives 0.
int32_t ES_EdgeSink2_AdjustSpec(const ES_SinkSpec* spec, ES_StageCaps* needs);
