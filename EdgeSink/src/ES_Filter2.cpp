// Kept apart from ES_Filter: these chains hold device filters only, around a plane-set codec.
#include "EdgeSink/src/ES_Filter2.h"

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "devices/src/SIF_ES_Registry.h"

namespace {

// Counts the ids before the first zero, capped at ES_SPEC_FILTERS: {0x3001, 0x3002, 0, ...} gives
// 2, and a list with no zero gives ES_SPEC_FILTERS.
int32_t listLength(const int32_t ids[ES_SPEC_FILTERS]) {
  int32_t n = 0;
  while (n < ES_SPEC_FILTERS && ids[n] != 0) ++n;
  return n;
}

// A chain that cannot be completed goes, the codec with it (a filter's Destroy
// destroys its inner stage); the codec's pool reference is the caller's again.
ES_Encoder* dropChain(ES_Encoder* stage, ES_LinePool* pool) {
  ES_LinePool_AddRef(pool);
  // stage is the outermost stage made so far, so this one Destroy reaches every filter already
  // made and the codec.
  stage->ops.Destroy(stage);
  return nullptr;
}

}  // namespace

// Ids below ES_FILTER2_FIRST use the first-generation table, so 9 gives the trapping row and
// 0x1000 the device record; ids from 0x3000 on are looked up in the device registry.
const ES_StageCaps* ES_Filter2_GetCaps(int32_t filterId) {
  if (filterId < ES_FILTER2_FIRST) return ES_Filter_GetCaps(filterId);
  return SIF_ES2_GetFilterCaps(filterId);
}

ES_Encoder* ES_Filter2_CreateChain(ES_Encoder* codec, const int32_t filterIds[ES_SPEC_FILTERS],
                                   const int32_t filterParameters[ES_SPEC_FILTERS],
                                   const int32_t filterData[ES_SPEC_FILTERS], int32_t bits1,
                                   int32_t, const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                   int32_t, const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
                                   SIF_Services* services) {
  if (codec == nullptr || filterIds == nullptr) return nullptr;
  const int32_t count = listLength(filterIds);
  ES_Encoder* stage = codec;
  // Every id is checked before any filter is made, so a first-generation id anywhere in the list
  // destroys only the codec.
  for (int32_t i = 0; i < count; ++i) {
    if (filterIds[i] < ES_FILTER2_FIRST) return dropChain(stage, pool);
  }
  // Built from the last id to the first: for {0x3001, 0x3002}, 0x3002 wraps the codec, 0x3001
  // wraps that, and the 0x3001 filter is returned.
  for (int32_t i = count - 1; i >= 0; --i) {
    // A NULL parameter or data array gives 0 to every filter.
    int32_t parameter = filterParameters != nullptr ? filterParameters[i] : 0;
    int32_t data = filterData != nullptr ? filterData[i] : 0;
    ES_Encoder* outer = SIF_ES2_CreateFilter(filterIds[i], parameter, data, bits1, pixelFormat1,
                                             bits0, pixelFormat0, stage, pool, services);
    if (outer == nullptr) return dropChain(stage, pool);
    stage = outer;
  }
  return stage;
}

void ES_Filter2_AttachChain(ES_Encoder* outermost, const ES_SinkSpec* spec) {
  if (outermost == nullptr || spec == nullptr) return;
  ES_Encoder* stage = outermost;
  // Follows the spec's list in order while stepping inward from the outermost stage; it stops at
  // the list's zero, after ES_SPEC_FILTERS ids, or at a NULL inner link.
  for (int32_t i = 0; i < ES_SPEC_FILTERS && spec->filterIds[i] != 0 && stage != nullptr; ++i) {
    // A skipped id does not move stage inward, since CreateChain makes no stage for such an id.
    if (spec->filterIds[i] < ES_FILTER2_FIRST) continue;  // not a filter of this chain
    SIF_ES2_AttachFilter(stage, spec, spec->filterIds[i]);
    // Every filter record begins with ES_Filter, so its inner link is read through that head.
    stage = reinterpret_cast<ES_Filter*>(stage)->inner;
  }
  if (stage != nullptr) ES_Codec2_Attach(stage, spec);
}
