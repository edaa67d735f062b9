/*
 * Rewrites a spec's filter list into a sink's chain order. It first records which of the order's
 * ids the spec holds, with their parameters, and checks the screen rule against the two
 * descriptors' bit depths. Only then does it rewrite the ids, parameters and per-filter line kinds
 * in the order's sequence.
 */
#include "devices/src/SIF_SinkFilterList.h"

#include <cstring>

#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_StageCaps.h"

namespace {

constexpr int32_t MAX_KINDS = 16;

bool listed(const int32_t* ids, int32_t count, int32_t id) {
  for (int32_t i = 0; i < count; ++i)
    if (ids[i] == id) return true;
  return false;
}

}  // namespace

bool SIF_Sink_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS],
                               const SIF_SinkFilterOrder& order, int32_t* encoderMode) {
  // Ids past the sixteenth in the order are ignored.
  const int32_t kinds = order.count < MAX_KINDS ? order.count : MAX_KINDS;
  bool present[MAX_KINDS] = {};
  int64_t parameters[MAX_KINDS] = {};
  // The scan stops at the first zero id; when an id appears twice, the later parameter wins.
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
  // Returning before the memsets leaves the spec untouched on refusal.
  if (screen != oneBit) return false;
  std::memset(spec->filterIds, 0, sizeof(spec->filterIds));
  std::memset(spec->filterParameters, 0, sizeof(spec->filterParameters));
  std::memset(modes, 0, sizeof(int32_t) * ES_SPEC_FILTERS);
  const int64_t step = oneBit ? order.stepOneBit : order.stepOther;
  int32_t n = 0;
  int32_t mode = ES_LINE_SPAN;
  for (int32_t k = 0; k < kinds; ++k) {
    if (!present[k]) continue;
    int64_t parameter = parameters[k];
    if (order.roundedId != 0 && order.ids[k] == order.roundedId && step > 0) {
      // Rounds up to a multiple of step, e.g. step 8 turns 13 into (13 + 7) / 8 * 8 = 16.
      parameter = (parameter + step - 1) / step * step;
      // A result past INT32_MAX drops to the largest multiple of step not above it.
      if (parameter > INT32_MAX) parameter = INT32_MAX / step * step;
    }
    spec->filterIds[n] = order.ids[k];
    spec->filterParameters[n] = static_cast<int32_t>(parameter);
    modes[n] = mode;
    ++n;
    // The kind changes only after it is stored, so filter k's handsOn reaches the next filter or,
    // for the last, *encoderMode.
    if (order.handsOn != nullptr && order.handsOn[k] != 0) mode = order.handsOn[k];
  }
  if (encoderMode != nullptr) *encoderMode = mode;
  return true;
}

void SIF_Sink_ReportScreen(SIF_Services* services, const char* module, int32_t line) {
  ES_ReportFatalError(services, module, line);
  ES_ReportMessage(services, "Illegal screen filter!!\n");
}
