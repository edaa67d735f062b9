// The exported drawing interface of pagekern, as a host sees it. Every export
// but HB_GetMemSize and HB_Initialize takes the handle first; a NULL handle
// gives -1 at once. Each call runs with the engine's floating-point state and
// gives the caller's back on return.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define HB_EXPORT __attribute__((visibility("default")))
#else
#define HB_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct HB_Handle;

// Writes the engine's memory figures; 0, or -1.
HB_EXPORT int32_t HB_GetMemSize(int32_t a, int32_t b, int32_t* sizeA, int32_t* sizeB);

// init: HB_InitParameters (296 bytes); output: HB_OutputRecord (540 bytes);
// job: HB_JobParameters (236 bytes); colour: HB_ColorParameters (14380 bytes);
// reserved: passed on, not read; resource: HB_ResourceInfo (path from byte 4).
// The engine handle, or NULL.
HB_EXPORT struct HB_Handle* HB_Initialize(const void* init, const void* output, const void* job,
                                          const void* colour, void* reserved, const void* resource);

// Tear the engine down and free the handle; 0, or -1 for NULL.
HB_EXPORT int32_t HB_Finalize(struct HB_Handle* handle);
HB_EXPORT int32_t HB_ErrorFinalize(struct HB_Handle* handle);

#ifdef __cplusplus
}
#endif
