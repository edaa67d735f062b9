#include "devices/src/SIF_Sink2Parts.h"

#include <cstring>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_Filter2.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink2/src/ES_PlaneSet.h"

namespace {

constexpr int32_t MAX_KINDS = 16;

bool tagListed(int32_t word) {
  const int32_t low = word & 0xFF;
  return low == 0 || low == 8 || low == 255;
}

bool listed(const int32_t* ids, int32_t count, int32_t id) {
  for (int32_t i = 0; i < count; ++i)
    if (ids[i] == id) return true;
  return false;
}

}  // namespace

int32_t SIF_Sink2_CheckDescriptors(const ES_SinkSpec* spec, const SIF_Sink2DescriptorLines& lines) {
  if (!tagListed(spec->descriptor1.tagMode)) return lines.tag1;
  if (!tagListed(spec->descriptor0.tagMode)) return lines.tag0;
  const int32_t type0 = spec->descriptor0.pixelFormat.type;
  const int32_t type1 = spec->descriptor1.pixelFormat.type;
  if (type0 < 0 || type0 > 4) return lines.type0;
  if (type1 < 0 || type1 > 4) return lines.type1;
  return 0;
}

bool SIF_Sink2_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS],
                                const SIF_Sink2FilterOrder& order) {
  const int32_t kinds = order.count < MAX_KINDS ? order.count : MAX_KINDS;
  bool present[MAX_KINDS] = {};
  int64_t parameters[MAX_KINDS] = {};
  for (int32_t i = 0; i < ES_SPEC_FILTERS && spec->filterIds[i] != 0; ++i)
    for (int32_t k = 0; k < kinds; ++k)
      if (spec->filterIds[i] == order.ids[k]) {
        present[k] = true;
        parameters[k] = spec->filterParameters[i];
      }
  const bool oneBit =
      spec->descriptor1.bitsPerComponent == 1 || spec->descriptor0.bitsPerComponent == 1;
  bool screen = false;
  for (int32_t k = 0; k < kinds; ++k)
    if (present[k] && listed(order.screens, order.screenCount, order.ids[k])) screen = true;
  if (screen != oneBit) return false;
  std::memset(spec->filterIds, 0, sizeof(spec->filterIds));
  std::memset(spec->filterParameters, 0, sizeof(spec->filterParameters));
  std::memset(modes, 0, sizeof(int32_t) * ES_SPEC_FILTERS);
  const int64_t step = oneBit ? order.stepOneBit : order.stepOther;
  int32_t n = 0;
  for (int32_t k = 0; k < kinds; ++k) {
    if (!present[k]) continue;
    int64_t parameter = parameters[k];
    if (order.roundedId != 0 && order.ids[k] == order.roundedId && step > 0) {
      parameter = (parameter + step - 1) / step * step;
      if (parameter > INT32_MAX) parameter = INT32_MAX / step * step;
    }
    spec->filterIds[n] = order.ids[k];
    spec->filterParameters[n] = static_cast<int32_t>(parameter);
    // Every filter of the list takes span lines: those before the screen hand
    // span lines on.
    modes[n] = ES_LINE_SPAN;
    ++n;
  }
  return true;
}

void SIF_Sink2_ReportSpec(SIF_Services* services, const char* module, int32_t refused,
                          int32_t line) {
  ES_ReportFatalError(services, module, refused);
  ES_ReportFatalError(services, module, line);
}

void SIF_Sink2_ReportScreen(SIF_Services* services, const char* module, int32_t line) {
  ES_ReportFatalError(services, module, line);
  ES_ReportMessage(services, "Illegal screen filter!!\n");
}

ES_Encoder* SIF_Sink2_CreateChain(const ES_SinkSpec* spec, const int32_t modes[ES_SPEC_FILTERS],
                                  const ES_Codec2Parameter* parameter1,
                                  const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                  ES_PlaneSet* writeSet, const ES_TagTable* tagTable,
                                  const ES_TagTable* inverseTagTable, SIF_Services* services) {
  const ES_PageDescriptor& d1 = spec->descriptor1;
  const ES_PageDescriptor& d0 = spec->descriptor0;
  ES_Encoder* codec = ES_Codec2_Create(
      spec->codecId, spec->codecParameter, ES_LINE_SPAN, d1.bitsPerComponent, d1.tagMode,
      &d1.pixelFormat, parameter1, d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat, parameter0,
      pool, writeSet, nullptr, tagTable, inverseTagTable, services);
  if (codec == nullptr) return nullptr;
  return ES_Filter2_CreateChain(codec, spec->filterIds, spec->filterParameters, modes,
                                d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat,
                                d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat, pool, services);
}

int32_t SIF_Sink2_MeasurePlanes(SIF_Services* services, ES_PlaneSet* write, ES_PlaneSet* read,
                                int32_t pageIndex, const char* codecName,
                                int64_t sizes[SIF_SINK2_MAX_PLANES], int64_t* total) {
  const int32_t active = write->ops.Active(write);
  if (read->ops.SetActive(read, active) != 0) return -1;
  if (read->ops.OpenAll(read) != 0) {
    read->ops.CloseAll(read);
    return -1;
  }
  *total = 0;
  for (int32_t i = 0; i < active; ++i) {
    ES_PlaneStream* plane = read->ops.Get(read, i);
    const int64_t size = plane != nullptr ? plane->ops.Size(plane) : -1;
    if (i >= SIF_SINK2_MAX_PLANES || size < 0) {
      read->ops.CloseAll(read);
      return -1;
    }
    *total += size;
    if (sizes != nullptr) sizes[i] = size;
    ES_ReportMessage(services, "Page(%d), %s(%d), %lld byte\n", pageIndex, codecName, i,
                     static_cast<long long>(*total));
  }
  return read->ops.CloseAll(read) == 0 ? 0 : -1;
}
