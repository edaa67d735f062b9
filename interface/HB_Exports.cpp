// The export layer: the floating-point guard around each call, then the layer
// that does the work.
#include "interface/HB_Exports.h"

#include "interface/HB_Handle.h"
#include "platform/PK_FpGuard.h"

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

}  // extern "C"
