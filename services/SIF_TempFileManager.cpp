/*
 * Lays the output layers' manager into a SIF_MemPool; "tmpsif_" names take 16 bytes, and
 * directoryExtra 17 adds one.
 */
#include "services/SIF_TempFileManager.h"

#include "services/SIF_MemPool.h"

SIF_TempFileManager* SIF_TempFileManager_Create(SIF_MemPool* pool, const char* directory) {
  return HB_TempFileManager_CreateIn<SIF_TempFileManager, SIF_MemPool, SIF_MemPool_Alloc,
                                     SIF_MemPool_Free>(pool, directory, "tmpsif_",
                                                       /*directoryExtra=*/17);
}
