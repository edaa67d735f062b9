// The wrapper every export with a handle shares: a NULL handle gives -1 before
// the floating-point state is touched; otherwise the call runs in the engine's
// floating-point state and the caller's is given back on every return.
#pragma once

#include <cstdint>

#include "interface/HB_Handle.h"
#include "platform/PK_FpGuard.h"

// Calls forwarded to the job layer (the handle's job context).
template <typename Call>
int32_t HB_GuardJob(HB_Handle* handle, Call call) {
  if (handle == nullptr || handle->jobContext == nullptr) return -1;
  PK_FpGuard guard;
  return call(handle->jobContext);
}

// Calls forwarded to the Imager job (the handle's job).
template <typename Call>
int32_t HB_GuardImager(HB_Handle* handle, Call call) {
  if (handle == nullptr) return -1;
  PK_FpGuard guard;
  return call(handle->imagerJob);
}

// Calls whose arguments go through as the host gives them: Operation on the
// job context or the Imager job, then the arguments.
template <auto Operation, typename... Arguments>
int32_t HB_PassToJob(HB_Handle* handle, Arguments... arguments) {
  return HB_GuardJob(handle,
                     [&](HB_JobContext* context) { return Operation(context, arguments...); });
}

template <auto Operation, typename... Arguments>
int32_t HB_PassToImager(HB_Handle* handle, Arguments... arguments) {
  return HB_GuardImager(handle, [&](IMG_Job* job) { return Operation(job, arguments...); });
}

// The part of a 32-bit argument slot that the Imager reads.
inline uint16_t HB_Low16(int32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
inline uint8_t HB_Low8(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }
