// Entries apart from SIF_Services on purpose: each acts on the current one of two area pairs.
#include "services/HB_Services.h"

#include <cstdarg>
#include <cstdlib>

#include "platform/PK_File.h"
#include "platform/PK_MessageSink.h"
#include "services/HB_ServiceRecord.h"

// Only kinds 2 and 3 are accepted; kind is not used beyond that check. The raster pool takes all
// of areas[1], while areas[0] holds the record and then the display-list pool. On a failure,
// nothing already laid is undone except the first manager, since pools live in the caller's areas.
HB_Services* HB_Services_Create(void* const areas[2], const size_t sizes[2], int32_t kind,
                                const char* directory) {
  if (areas == nullptr || sizes == nullptr) return nullptr;
  if (kind != 2 && kind != 3) return nullptr;
  // The record is placed at the given address; the display-list pool follows it
  // at the next unit boundary.
  uint8_t* dlArea = nullptr;
  size_t dlBytes = 0;
  auto* services = HB_ServiceRecord_Place<HB_Services>(areas, sizes, &dlArea, &dlBytes);
  if (services == nullptr) return nullptr;
  // The pool refuses less than HB_MEMPOOL_MIN_AREA, so areas[0] must hold the rounded record plus
  // at least 102400 bytes.
  services->displayListPool = HB_MemPool_Init(dlArea, dlBytes);
  if (services->displayListPool == nullptr) return nullptr;
  // This counts the bytes after the record, pool header included.
  services->displayListPoolSize = static_cast<int32_t>(dlBytes);
  services->rasterPool = HB_MemPool_Init(areas[1], sizes[1]);
  if (services->rasterPool == nullptr) return nullptr;
  // Each manager is tied to one pool, so the two pairs never share files or memory.
  services->displayListFiles = HB_TempFileManager_Create(services->displayListPool, directory);
  if (services->displayListFiles == nullptr) return nullptr;
  services->rasterFiles = HB_TempFileManager_Create(services->rasterPool, directory);
  if (services->rasterFiles == nullptr) {
    // Unlike the pools, a manager may hold open files: give it back.
    HB_TempFileManager_Destroy(services->displayListFiles);
    return nullptr;
  }
  // The display-list pair is current until UseRasterArea is called.
  services->currentPool = services->displayListPool;
  services->currentFiles = services->displayListFiles;
  return services;
}

// Only the managers are released; the record and both pools lie in the caller's areas and are
// simply abandoned, while currentPool keeps its value.
void HB_Services_Destroy(HB_Services* services) {
  if (services == nullptr) return;
  HB_TempFileManager_Destroy(services->displayListFiles);
  HB_TempFileManager_Destroy(services->rasterFiles);
  services->displayListFiles = nullptr;
  services->rasterFiles = nullptr;
  services->currentFiles = nullptr;
}

// Every memory and temp-file entry below acts on the pair chosen here. Switching moves nothing, so
// a block must be freed while its own pool is current.
void HB_Services_UseRasterArea(HB_Services* services) {
  services->currentPool = services->rasterPool;
  services->currentFiles = services->rasterFiles;
}

void HB_Services_UseDisplayListArea(HB_Services* services) {
  services->currentPool = services->displayListPool;
  services->currentFiles = services->displayListFiles;
}

void* HB_Services_Alloc(HB_Services* services, size_t bytes) {
  return HB_MemPool_Alloc(services->currentPool, bytes);
}

void HB_Services_Free(HB_Services* services, void* address) {
  HB_MemPool_Free(services->currentPool, address);
}

void* HB_Services_AllocHigh(HB_Services* services, size_t bytes) {
  return HB_MemPool_AllocHigh(services->currentPool, bytes);
}

void HB_Services_FreeHigh(HB_Services* services, void* address) {
  HB_MemPool_FreeHigh(services->currentPool, address);
}

int32_t HB_Services_SetLowMemoryHandler(HB_Services* services, uint32_t budgetInBytes,
                                        HB_LowMemoryHandler handler, void* argument) {
  // The handler is registered on the current pool only, and the pool's result is ignored in favour
  // of 0.
  HB_MemPool_SetLowMemoryHandler(services->currentPool, budgetInBytes, handler, argument);
  return 0;
}

void HB_Services_Lock(HB_Services* services) { HB_MemPool_Lock(services->currentPool); }
void HB_Services_Unlock(HB_Services* services) { HB_MemPool_Unlock(services->currentPool); }

// While lent, the current pool's Alloc and AllocHigh return NULL until ReturnFreeArea.
void HB_Services_LendFreeArea(HB_Services* services, void** address, int32_t* sizeInBytes) {
  HB_MemPool_LendFreeArea(services->currentPool, address, sizeInBytes);
}

void HB_Services_ReturnFreeArea(HB_Services* services) {
  HB_MemPool_ReturnFreeArea(services->currentPool);
}

// Files go through the current pair's manager, which holds them open until they are closed through
// it.
FILE* HB_Services_OpenFile(HB_Services* services, const char* name, const char* mode) {
  return HB_TempFileManager_OpenFile(services->currentFiles, name, mode);
}

int32_t HB_Services_CloseFile(HB_Services* services, FILE* stream) {
  return HB_TempFileManager_CloseFile(services->currentFiles, stream);
}

FILE* HB_Services_CreateTempFile(HB_Services* services) {
  return HB_TempFileManager_CreateTempFile(services->currentFiles);
}

int32_t HB_Services_MakeTempName(HB_Services* services, char* name) {
  return HB_TempFileManager_MakeUniqueName(services->currentFiles, name);
}

const char* HB_Services_GetTempDirectory(HB_Services* services) {
  return HB_TempFileManager_GetDirectory(services->currentFiles);
}

int32_t HB_Services_RemoveFile(HB_Services* services, const char* name) {
  return HB_TempFileManager_RemoveFile(services->currentFiles, name);
}

void HB_Services_GetStatistics(HB_Services* services) {
  HB_MemPoolStatistics record;
  HB_MemPool_GetStatistics(services->currentPool, &record);
}

// Stream entries ignore the services record and act on the stream directly.
size_t HB_Services_ReadFile(HB_Services*, void* buffer, size_t size, size_t count, FILE* stream) {
  return fread(buffer, size, count, stream);
}

size_t HB_Services_WriteFile(HB_Services*, const void* buffer, size_t size, size_t count,
                             FILE* stream) {
  return fwrite(buffer, size, count, stream);
}

int32_t HB_Services_SeekFile(HB_Services*, FILE* stream, int64_t offset, int32_t origin) {
  return PK_File_Seek(stream, offset, origin);
}

int64_t HB_Services_TellFile(HB_Services*, FILE* stream) { return ftello(stream); }

int32_t HB_Services_FileNumber(HB_Services*, FILE* stream) { return fileno(stream); }

FILE* HB_Services_OpenDataFile(HB_Services*, const char* path, const char* mode) {
  // The host names a data file of its own: opening that path is the job.
  if (path == nullptr || mode == nullptr) return nullptr;
  return fopen(path, mode);
}

int32_t HB_Services_CloseDataFile(HB_Services*, FILE* stream) {
  // A NULL stream gives -1 without reaching fclose.
  return stream ? fclose(stream) : -1;
}

// This uses the process heap, not either pool, so its blocks must go back through HeapFree.
void* HB_Services_HeapAlloc(size_t bytes) { return std::malloc(bytes); }
void HB_Services_HeapFree(void* address) { std::free(address); }

int32_t HB_Services_GetDisplayListPoolSize(HB_Services* services) {
  return services->displayListPoolSize;
}

int32_t HB_Services_Trace(HB_Services*, const char* format, ...) {
  // When no sink is attached, the arguments are never read and 0 is still returned.
  if (!PK_MessageSink_Attached()) return 0;
  va_list args;
  va_start(args, format);
  PK_MessageSink_VPost(PK_MESSAGE_HB_TRACE, format, args);
  va_end(args);
  return 0;
}
