// Six calls built like the exports (handle check, floating-point guard, the
// same argument slots) that the library does not export: no host can reach
// them. Each needs an open page except the mask smoothing mode, which is
// refused while one is open. 0, or -1.
#pragma once

#include <cstdint>

struct HB_Handle;

extern "C" {

// mode: 16-bit 0-3; strength: byte, two 4-bit fields (image masks).
int32_t HB_SetRasterSmoothingMode2(HB_Handle* handle, int32_t mode, int32_t strength);
// clipMode: 16-bit 1-5; num: 16-bit count of the region's records in data.
int32_t HB_SetClipRegion(HB_Handle* handle, int32_t clipMode, int32_t num, const void* data);
int32_t HB_OffsetClip(HB_Handle* handle, float dx, float dy);
int32_t HB_SaveClip(HB_Handle* handle);
int32_t HB_RestoreClip(HB_Handle* handle);
// nrect, blocks: 16-bit; y: the first line; the five arrays describe the set.
int32_t HB_DrawRectangleSet(HB_Handle* handle, int32_t nrect, int32_t blocks, float y,
                            const uint16_t* lines, const uint16_t* columns, const int32_t* height,
                            const int32_t* x, const int32_t* width);

}  // extern "C"
