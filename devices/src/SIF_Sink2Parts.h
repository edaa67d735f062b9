// The parts the second-generation device sinks (Vantor 0x6200 and KVR 0x6201)
// share: the descriptor checks of their specs, the codec with its filter
// chain, the measuring of the stored planes at the end of a pass and the
// sending of them.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"

struct ES_LinePool;
struct ES_PageOutput;
struct ES_PlaneSet;
struct ES_TagTable;
struct SIF_Services;

constexpr int32_t SIF_SINK2_MAX_PLANES = 5;

// Lines reported for the descriptor checks, in the order they are made.
struct SIF_Sink2DescriptorLines {
  int32_t tag1;   // low byte of descriptor 1's tag-mode word not 0, 8 or 255
  int32_t tag0;   // of descriptor 0's
  int32_t type0;  // descriptor 0's pixel format type outside 0-4
  int32_t type1;  // descriptor 1's
};

// The tag-mode and pixel-type checks both sinks make after their codec and
// bit checks: the line of the first that fails, or 0.
int32_t SIF_Sink2_CheckDescriptors(const ES_SinkSpec* spec, const SIF_Sink2DescriptorLines& lines);

// Reports a refused spec: the failed check's line, then the sink's.
void SIF_Sink2_ReportSpec(SIF_Services* services, const char* module, int32_t refused,
                          int32_t line);

// The spec's codec (descriptor 1 with parameter1, descriptor 0 with
// parameter0), wrapped in the filters of the normalised spec: the outermost
// stage, or NULL.
ES_Encoder* SIF_Sink2_CreateChain(const ES_SinkSpec* spec, const int32_t modes[ES_SPEC_FILTERS],
                                  const ES_Codec2Parameter* parameter1,
                                  const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                  ES_PlaneSet* writeSet, const ES_TagTable* tagTable,
                                  const ES_TagTable* inverseTagTable, SIF_Services* services);

// Opens the read set over the write set's active planes and adds up their
// sizes, reporting "Page(%d), <codec>(%d), %lld byte" after each plane with
// the page index and the total so far; sizes[i] (when given) gets plane i's
// size. 0, or -1 (the read set closed) when a plane cannot be measured or
// there are more than SIF_SINK2_MAX_PLANES.
int32_t SIF_Sink2_MeasurePlanes(SIF_Services* services, ES_PlaneSet* write, ES_PlaneSet* read,
                                int32_t pageIndex, const char* codecName,
                                int64_t sizes[SIF_SINK2_MAX_PLANES], int64_t* total);

// The page output's reserved operation, then its output of every plane of the
// read set in order: 0, or the first non-zero result.
int32_t SIF_Sink2_SendPlanes(ES_PageOutput* pageOutput, ES_PlaneSet* read);
