// Service context of the imaging layers (Imager, geometry, page manager,
// renderer, fonts, ROP reduction): two memory pools (display-list area and
// raster area) with one temporary-file manager each; one pair is current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "services/HB_MemPool.h"
#include "services/HB_TempFileManager.h"

struct HB_Services {
  HB_MemPool* rasterPool;
  HB_MemPool* displayListPool;
  HB_MemPool* currentPool;
  HB_TempFileManager* rasterFiles;
  HB_TempFileManager* displayListFiles;
  HB_TempFileManager* currentFiles;
  int32_t displayListPoolSize;  // bytes the display-list pool was laid over
};

// areas[0]: where the record is placed (the display-list area after the Imager
// job), areas[1]: the raster area; sizes: the bytes available at each. kind must
// be 2 or 3.
HB_Services* HB_Services_Create(void* const areas[2], const size_t sizes[2], int32_t kind,
                                const char* directory);
void HB_Services_Destroy(HB_Services* services);

void HB_Services_UseRasterArea(HB_Services* services);
void HB_Services_UseDisplayListArea(HB_Services* services);

// Operations on the current pool or manager.
void* HB_Services_Alloc(HB_Services* services, size_t bytes);
void HB_Services_Free(HB_Services* services, void* address);
void* HB_Services_AllocHigh(HB_Services* services, size_t bytes);
void HB_Services_FreeHigh(HB_Services* services, void* address);
int32_t HB_Services_SetLowMemoryHandler(HB_Services* services, uint32_t budgetInBytes,
                                        HB_LowMemoryHandler handler, void* argument);
void HB_Services_Lock(HB_Services* services);
void HB_Services_Unlock(HB_Services* services);
void HB_Services_LendFreeArea(HB_Services* services, void** address, int32_t* sizeInBytes);
void HB_Services_ReturnFreeArea(HB_Services* services);
FILE* HB_Services_OpenFile(HB_Services* services, const char* name, const char* mode);
int32_t HB_Services_CloseFile(HB_Services* services, FILE* stream);
FILE* HB_Services_CreateTempFile(HB_Services* services);
int32_t HB_Services_MakeTempName(HB_Services* services, char* name);
const char* HB_Services_GetTempDirectory(HB_Services* services);
int32_t HB_Services_RemoveFile(HB_Services* services, const char* name);
void HB_Services_GetStatistics(HB_Services* services);

// Thin wrappers of the runtime library.
size_t HB_Services_ReadFile(HB_Services* services, void* buffer, size_t size, size_t count,
                            FILE* stream);
size_t HB_Services_WriteFile(HB_Services* services, const void* buffer, size_t size, size_t count,
                             FILE* stream);
// origin 0 start, 1 current, 2 end.
int32_t HB_Services_SeekFile(HB_Services* services, FILE* stream, int64_t offset, int32_t origin);
int64_t HB_Services_TellFile(HB_Services* services, FILE* stream);
int32_t HB_Services_FileNumber(HB_Services* services, FILE* stream);
FILE* HB_Services_OpenDataFile(HB_Services* services, const char* path, const char* mode);
int32_t HB_Services_CloseDataFile(HB_Services* services, FILE* stream);
void* HB_Services_HeapAlloc(size_t bytes);
void HB_Services_HeapFree(void* address);

int32_t HB_Services_GetDisplayListPoolSize(HB_Services* services);

// Trace entry of the page manager and the renderer: writes nothing.
int32_t HB_Services_Trace(HB_Services* services, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
