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

// Job and page control. patternMode: 0, 1 or 2 (low 16 bits read).
HB_EXPORT int32_t HB_StartJob(struct HB_Handle* handle, int32_t patternMode);
HB_EXPORT int32_t HB_EndJob(struct HB_Handle* handle);
// descriptor: HB_PageDescriptor (20 bytes); output: HB_OutputRecord, read only
// when each page binds its own output; parameters: the page parameters (48 bytes).
HB_EXPORT int32_t HB_StartPage(struct HB_Handle* handle, const void* descriptor, const void* output,
                               const void* parameters);
HB_EXPORT int32_t HB_EndPage(struct HB_Handle* handle, int32_t value);
HB_EXPORT int32_t HB_ShowPage(struct HB_Handle* handle);
// The user matrix: x' = a*x + c*y + e, y' = b*x + d*y + f.
HB_EXPORT int32_t HB_SetAxis(struct HB_Handle* handle, float a, float b, float c, float d, float e,
                             float f);
// colour: HB_ColorParameters (14380 bytes).
HB_EXPORT int32_t HB_SetColorParameter(struct HB_Handle* handle, const void* colour);
// record: int32 (not read), int32 byte count, then the bytes.
HB_EXPORT int32_t HB_SendJobHeader(struct HB_Handle* handle, const void* record);
HB_EXPORT int32_t HB_SendJobTrailer(struct HB_Handle* handle, const void* record);

#ifdef __cplusplus
}
#endif
