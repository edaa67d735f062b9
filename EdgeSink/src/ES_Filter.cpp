// Kept apart from ES_Filter2: these chains hold this build's filter types around a stream encoder.
#include "EdgeSink/src/ES_Filter.h"

#include "EdgeSink/Filter/src/ES_FilterTrapping.h"
#include "EdgeSink/Filter/src/ES_FilterErrorDiffusion.h"
#include "EdgeSink/Filter/src/ES_FilterSep2Contone.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "devices/src/SIF_ES_Registry.h"

namespace {

// Indexed by filter type. Types 1-4, 7 and 8 have records but no filter.
constexpr ES_StageCaps FILTER_CAPS[] = {
    {0, 0, 0, 0, 0, 0, 1, 1},  // 0 empty list slot
    {1, 1, 0, 0, 0, 0, 1, 1},  // 1
    {1, 2, 0, 0, 0, 0, 1, 1},  // 2
    {1, 4, 0, 0, 0, 0, 1, 1},  // 3
    {2, 4, 0, 0, 0, 0, 1, 1},  // 4
    {4, 2, 0, 0, 0, 0, 1, 1},  // 5 ES_FilterSep2Contone
    {7, 4, 0, 2, 1, 3, 1, 1},  // 6 ES_FilterErrorDiffusion
    {7, 7, 0, 0, 0, 0, 1, 1},  // 7
    {7, 4, 0, 1, 0, 0, 1, 1},  // 8
    {7, 1, 3, 0, 0, 0, 1, 1},  // 9 ES_FilterTrapping
};
// Ten rows, types 0 to 9.
constexpr int32_t FILTER_TYPES = static_cast<int32_t>(sizeof(FILTER_CAPS) / sizeof(FILTER_CAPS[0]));

// A list ends at its first zero or after all sixteen slots, so ids after a zero are ignored.
int32_t listLength(const int32_t ids[ES_SPEC_FILTERS]) {
  int32_t n = 0;
  while (n < ES_SPEC_FILTERS && ids[n] != 0) ++n;
  return n;
}

}  // namespace

ES_Encoder* ES_Filter_Create(int32_t type, int32_t filterParameter, int32_t filterData,
                             int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                             int32_t bits0, int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                             ES_Encoder* inner, ES_LinePool* pool, SIF_Services* services) {
  // Only trapping, Sep2Contone and error diffusion build a filter here; the trapping filter alone
  // is given the filter data, and none of the three receives the tag modes.
  switch (type) {
    case ES_FILTER_TRAPPING:
      // The filter data is the kind of line the filter receives.
      return ES_FilterTrapping_Create(filterParameter, filterData, bits1, pixelFormat1, bits0,
                                      pixelFormat0, inner, pool, services);
    case ES_FILTER_SEP2CONTONE:
      // Its lines come from the diffusion in front of it.
      return ES_FilterSep2Contone_Create(filterParameter, ES_LINE_PLANAR, bits1, pixelFormat1,
                                         bits0, pixelFormat0, inner, pool, services);
    case ES_FILTER_ERRORDIFFUSION:
      // It stands at the head of its chain and takes the formatter's span lines.
      return ES_FilterErrorDiffusion_Create(filterParameter, ES_LINE_SPAN, pixelFormat1,
                                            pixelFormat0, inner, pool, services);
    default:
      // Types from ES_FILTER_DEVICE go to the device registry with every argument; types 1 to 4, 7
      // and 8 still have capability rows.
      if (type >= ES_FILTER_DEVICE)
        return SIF_ES_CreateFilter(type, filterParameter, filterData, bits1, tagMode1,
                                   pixelFormat1, bits0, tagMode0, pixelFormat0, inner, pool,
                                   services);
      // The other types have no filter.
      return nullptr;
  }
}

// Builds the chain inside out. The encoder is made first, then each listed filter from the last to
// the first wraps the stage before it. For ids {9, 6, 0, …}, filter 6 wraps the encoder, filter 9
// wraps filter 6 and is returned. So filterIds[0] is the outermost stage.
ES_Encoder* ES_Filter_CreateChain(
    const int32_t filterIds[ES_SPEC_FILTERS], const int32_t filterParameters[ES_SPEC_FILTERS],
    const int32_t filterData[ES_SPEC_FILTERS], int32_t codecId, int32_t codecParameter,
    int32_t lineKind, int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    int32_t bits0, int32_t tagMode0, const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
    ES_Stream* stream, ES_Stream* secondStream, SIF_Services* services) {
  // A null list returns before any stage exists.
  if (filterIds == nullptr) return nullptr;
  ES_Encoder* stage =
      ES_Encoder_Create(codecId, codecParameter, lineKind, bits1, tagMode1, pixelFormat1, bits0,
                        tagMode0, pixelFormat0, pool, stream, secondStream, services);
  if (stage == nullptr) return nullptr;
  for (int32_t i = listLength(filterIds) - 1; i >= 0; --i) {
    // Missing parameter or data arrays give 0 for every filter.
    int32_t parameter = filterParameters != nullptr ? filterParameters[i] : 0;
    int32_t data = filterData != nullptr ? filterData[i] : 0;
    ES_Encoder* outer =
        ES_Filter_Create(filterIds[i], parameter, data, bits1, tagMode1, pixelFormat1, bits0,
                         tagMode0, pixelFormat0, stage, pool, services);
    if (outer == nullptr) {
      // Destroying the stages made releases the encoder's pool reference, which
      // on failure belongs to the caller again: take one for it first.
      ES_LinePool_AddRef(pool);
      stage->ops.Destroy(stage);
      return nullptr;
    }
    stage = outer;
  }
  // The outermost stage, or the bare encoder when the list is empty.
  return stage;
}

// Walks from the outermost stage inward in list order, the reverse of creation, so filterIds[i]
// meets the stage CreateChain built for it.
void ES_Filter_AttachChain(ES_Encoder* outermost, const ES_SinkSpec* spec) {
  if (outermost == nullptr || spec == nullptr) return;
  ES_Encoder* stage = outermost;
  for (int32_t i = 0; i < ES_SPEC_FILTERS && spec->filterIds[i] != 0 && stage != nullptr; ++i) {
    // Each filter refills its own table; types without a filter leave the stage as it is.
    switch (spec->filterIds[i]) {
      case ES_FILTER_TRAPPING:
        ES_FilterTrapping_Attach(stage);
        break;
      case ES_FILTER_SEP2CONTONE:
        ES_FilterSep2Contone_Attach(stage);
        break;
      case ES_FILTER_ERRORDIFFUSION:
        ES_FilterErrorDiffusion_Attach(stage);
        break;
      default:
        if (spec->filterIds[i] >= ES_FILTER_DEVICE) SIF_ES_AttachFilter(stage, spec->filterIds[i]);
        break;
    }
    // Every filter stage's record begins as an ES_Filter, whose inner link leads one stage closer
    // to the encoder.
    stage = reinterpret_cast<ES_Filter*>(stage)->inner;
  }
  // The innermost stage is the encoder, refilled by the spec's codec id.
  if (stage != nullptr) ES_Encoder_Attach(stage, spec);
}

const ES_StageCaps* ES_Filter_GetCaps(int32_t type) {
  if (type >= 0 && type < FILTER_TYPES) return &FILTER_CAPS[type];
  // Types above the table but below ES_FILTER_DEVICE have no record.
  return type >= ES_FILTER_DEVICE ? SIF_ES_GetFilterCaps(type) : nullptr;
}

// Checks links from the encoder outward: each filter must produce a line kind the stage inside it
// accepts. If the inner stage accepts only bit 1 and the filter produces only bit 2, the AND is 0
// and the chain is refused. Finally the outermost stage must accept span lines.
int32_t ES_Filter_CheckChain(const int32_t filterIds[ES_SPEC_FILTERS], int32_t codecId) {
  if (filterIds == nullptr) return 0;
  const ES_StageCaps* inner = ES_Encoder_GetCaps(codecId);
  if (inner == nullptr) return 0;
  for (int32_t i = listLength(filterIds) - 1; i >= 0; --i) {
    const ES_StageCaps* filter = ES_Filter_GetCaps(filterIds[i]);
    if (filter == nullptr || (filter->produced & inner->accepted) == 0) return 0;
    inner = filter;
  }
  // With an empty list the encoder itself must accept span lines.
  return (inner->accepted & ES_LINE_SPAN) != 0 ? 1 : 0;
}

// Filters with nothing of their own to give pass GetLine and Reserved straight to the stage
// inside.
ES_SpanLine* ES_Filter_ForwardGetLine(ES_Encoder* stage) {
  ES_Encoder* inner = reinterpret_cast<ES_Filter*>(stage)->inner;
  return inner->ops.GetLine(inner);
}

int32_t ES_Filter_ForwardReserved(ES_Encoder* stage) {
  ES_Encoder* inner = reinterpret_cast<ES_Filter*>(stage)->inner;
  return inner->ops.Reserved(inner);
}

// Ownership of the line passed to this stage, so it goes back to the pool before -1 is returned.
int64_t ES_Filter_NoPutLine(ES_Encoder* stage, ES_SpanLine* line) {
  ES_LinePool_PutLine(reinterpret_cast<ES_Filter*>(stage)->pool, line);
  return -1;
}

// Same as for span lines: the planar line goes back to the pool, and -1 is returned.
int64_t ES_Filter_NoPutPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  ES_LinePool_PutPlanarLine(reinterpret_cast<ES_Filter*>(stage)->pool, line);
  return -1;
}
