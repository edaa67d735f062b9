/*
 * Builds a second-generation formatter by switching on the spec's formatter id. Two formatters are
 * in this build, and two ids go to the device registry. Only the registry path receives the
 * resolutions, the second plane sets, the reserved value and the job context. The second function
 * computes one chain's merged needs: it starts from the codec's capability record with accepted
 * and produced cleared, then adds each of the sixteen filter slots in turn.
 */
#include "EdgeSink/src/ES_EdgeSink2.h"

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_Filter2.h"
#include "EdgeSink2/Formatter2/src/ES_EdgeSink2Omba.h"
#include "EdgeSink2/Formatter2/src/ES_EdgeSink2QSEG.h"
#include "devices/src/SIF_ES_Registry.h"

ES_Formatter* ES_EdgeSink2_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t xResolution,
                                  int32_t yResolution,
                                  const ES_Codec2Parameter* parameters, ES_PlaneSet* planeWriteSet,
                                  ES_PlaneSet* planeReadSet, ES_PlaneSet* secondPlaneWriteSet,
                                  ES_PlaneSet* secondPlaneReadSet, int32_t reserved,
                                  ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                  const ES_TagTable* inverseTagTable, SIF_Services* services,
                                  HB_JobContext* jobContext) {
  // A null spec yields no formatter.
  if (spec == nullptr) return nullptr;
  switch (spec->formatterId) {
    case ES_FORMATTER2_OMBA2:
      return ES_EdgeSink2Omba_Create(spec, pool, parameters, planeWriteSet, planeReadSet,
                                     pageOutput, tagTable, inverseTagTable, services);
    case ES_FORMATTER2_QSEG2:
      return ES_EdgeSink2QSEG_Create(spec, pool, parameters, planeWriteSet, planeReadSet,
                                     pageOutput, tagTable, inverseTagTable, services);
    case SIF_SINK2_VANTOR:
    case SIF_SINK2_KVR:
      return SIF_ES2_CreateSink(spec, pool, xResolution, yResolution, parameters, planeWriteSet,
                                planeReadSet, secondPlaneWriteSet, secondPlaneReadSet, reserved,
                                pageOutput, tagTable, inverseTagTable, services, jobContext);
    default:
      return nullptr;
  }
}

int32_t ES_EdgeSink2_MergeFilterCaps(ES_StageCaps* needs, const int32_t filterIds[ES_SPEC_FILTERS],
                                     int32_t codecId) {
  if (needs == nullptr || filterIds == nullptr) return 0;
  const ES_StageCaps* codec =
      codecId < ES_CODEC2_NULL ? ES_Encoder_GetCaps(codecId) : ES_Codec2_GetCaps(codecId);
  if (codec == nullptr) return 0;
  ES_StageCaps merged = *codec;
  // Both masks start at zero, so whatever ES_StageCaps_Add contributes from the filter records is
  // all that ends up in them.
  merged.accepted = 0;
  merged.produced = 0;
  // Every slot of the list, zeros included: a zero selects the empty record.
  for (int32_t i = 0; i < ES_SPEC_FILTERS; ++i) {
    const int32_t id = filterIds[i];
    // The same split as for the codec picks the filter table; an id of 0 reads the
    // first-generation empty row.
    const ES_StageCaps* record =
        id < ES_CODEC2_NULL ? ES_Filter_GetCaps(id) : ES_Filter2_GetCaps(id);
    // Any id without a record, or a failing add, returns 0 and leaves needs untouched.
    if (record == nullptr || ES_StageCaps_Add(&merged, record) == 0) return 0;
  }
  *needs = merged;
  return 1;
}
