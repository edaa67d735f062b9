/*
 * Each export narrows its integer arguments with HB_Low16 or HB_Low8 and hands the Imager job call
 * to HB_GuardImager, which returns the call's result to the host.
 */
#include "interface/HB_HiddenExports.h"

#include "Imager/src/IMG_Job.h"
#include "interface/HB_ExportGuard.h"

extern "C" {

int32_t HB_SetRasterSmoothingMode2(HB_Handle* handle, int32_t mode, int32_t strength) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    // Only the low 16 bits of mode and the low 8 bits of strength reach the Imager. For example, a
    // mode of 0x10002 arrives as 2.
    return IMG_Job_SetRasterSmoothingMode2(job, HB_Low16(mode), HB_Low8(strength));
  });
}

int32_t HB_SetClipRegion(HB_Handle* handle, int32_t clipMode, int32_t num, const void* data) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_SetClipRegion(job, HB_Low16(clipMode), HB_Low16(num), data);
  });
}

int32_t HB_OffsetClip(HB_Handle* handle, float dx, float dy) {
  return HB_GuardImager(handle, [&](IMG_Job* job) { return IMG_Job_OffsetClip(job, dx, dy); });
}

// IMG_Job_SaveClip and IMG_Job_RestoreClip take only the job, so they are passed to the guard
// directly, with no lambda.
int32_t HB_SaveClip(HB_Handle* handle) { return HB_GuardImager(handle, IMG_Job_SaveClip); }

int32_t HB_RestoreClip(HB_Handle* handle) { return HB_GuardImager(handle, IMG_Job_RestoreClip); }

int32_t HB_DrawRectangleSet(HB_Handle* handle, int32_t nrect, int32_t blocks, float y,
                            const uint16_t* lines, const uint16_t* columns, const int32_t* height,
                            const int32_t* x, const int32_t* width) {
  return HB_GuardImager(handle, [&](IMG_Job* job) {
    return IMG_Job_DrawRectangleSet(job, HB_Low16(nrect), HB_Low16(blocks), y, lines, columns,
                                    height, x, width);
  });
}

}  // extern "C"
