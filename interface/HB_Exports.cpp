// The export layer: the floating-point guard around each call, then the layer
// that does the work.
#include "interface/HB_Exports.h"

#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_JobPage.h"
#include "platform/PK_FpGuard.h"

namespace {

// The wrapper of the job layer's exports: a NULL handle gives -1 before the
// floating-point state is touched; the call runs in the engine's state.
template <typename Call>
int32_t guarded(HB_Handle* handle, Call call) {
  if (handle == nullptr || handle->jobContext == nullptr) return -1;
  PK_FpGuard guard;
  return call(handle->jobContext);
}

}  // namespace

extern "C" {

HB_EXPORT int32_t HB_GetMemSize(int32_t a, int32_t b, int32_t* sizeA, int32_t* sizeB) {
  PK_FpGuard guard;
  return HB_Handle_GetMemSize(a & 0xFFFF, b & 0xFFFF, sizeA, sizeB);
}

HB_EXPORT HB_Handle* HB_Initialize(const void* init, const void* output, const void* job,
                                   const void* colour, void* reserved, const void* resource) {
  PK_FpGuard guard;
  return HB_Handle_Initialize(init, output, job, colour, reserved, resource);
}

// Finalisation runs under the caller's floating-point state: it does no
// arithmetic.
HB_EXPORT int32_t HB_Finalize(HB_Handle* handle) { return HB_Handle_Finalize(handle); }

HB_EXPORT int32_t HB_ErrorFinalize(HB_Handle* handle) { return HB_Handle_Finalize(handle); }

HB_EXPORT int32_t HB_StartJob(HB_Handle* handle, int32_t patternMode) {
  return guarded(handle, [&](HB_JobContext* context) {
    return HB_Job_StartJob(context, patternMode & 0xFFFF);
  });
}

HB_EXPORT int32_t HB_EndJob(HB_Handle* handle) { return guarded(handle, HB_Job_EndJob); }

HB_EXPORT int32_t HB_StartPage(HB_Handle* handle, const void* descriptor, const void* output,
                               const void* parameters) {
  return guarded(handle, [&](HB_JobContext* context) {
    return HB_Job_StartPage(context, descriptor, output, parameters);
  });
}

HB_EXPORT int32_t HB_EndPage(HB_Handle* handle, int32_t value) {
  return guarded(handle, [&](HB_JobContext* context) { return HB_Job_EndPage(context, value); });
}

HB_EXPORT int32_t HB_ShowPage(HB_Handle* handle) { return guarded(handle, HB_Job_ShowPage); }

HB_EXPORT int32_t HB_SetAxis(HB_Handle* handle, float a, float b, float c, float d, float e,
                             float f) {
  return guarded(handle,
                 [&](HB_JobContext* context) { return HB_Job_SetAxis(context, a, b, c, d, e, f); });
}

HB_EXPORT int32_t HB_SetColorParameter(HB_Handle* handle, const void* colour) {
  return guarded(handle,
                 [&](HB_JobContext* context) { return HB_Job_SetColorParameter(context, colour); });
}

HB_EXPORT int32_t HB_SendJobHeader(HB_Handle* handle, const void* record) {
  return guarded(handle,
                 [&](HB_JobContext* context) { return HB_Job_SendJobHeader(context, record); });
}

HB_EXPORT int32_t HB_SendJobTrailer(HB_Handle* handle, const void* record) {
  return guarded(handle,
                 [&](HB_JobContext* context) { return HB_Job_SendJobTrailer(context, record); });
}

}  // extern "C"
