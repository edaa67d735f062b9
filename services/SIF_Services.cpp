// Entries apart from HB_Services on purpose: each acts on the output area's only pool and manager.
#include "services/SIF_Services.h"

#include <cstdarg>
#include <cstdlib>

#include "platform/PK_File.h"
#include "platform/PK_MessageSink.h"
#include "services/HB_ServiceRecord.h"

// HB_ServiceRecord_Place puts the record in the area and reports the area and size left for the
// pool. The pool is laid there, and the manager is then allocated from that pool.
SIF_Services* SIF_Services_Create(void* const areas[1], const size_t sizes[1], int32_t kind,
                                  const char* directory) {
  // Any kind but 1 gets NULL before the area is touched.
  if (kind != 1) return nullptr;
  uint8_t* poolArea = nullptr;
  size_t poolBytes = 0;
  auto* services = HB_ServiceRecord_Place<SIF_Services>(areas, sizes, &poolArea, &poolBytes);
  if (services == nullptr) return nullptr;
  services->pool = SIF_MemPool_Init(poolArea, poolBytes);
  if (services->pool == nullptr) return nullptr;
  services->files = SIF_TempFileManager_Create(services->pool, directory);
  if (services->files == nullptr) return nullptr;
  return services;
}

// Only the manager is torn down, which closes its files and removes the temporary ones. The pool
// lies in the caller's area and is left as it is.
void SIF_Services_Destroy(SIF_Services* services) {
  if (services == nullptr) return;
  SIF_TempFileManager_Destroy(services->files);
  services->files = nullptr;
}

// services is dereferenced, so it must not be null for this or any other pool or file entry.
void* SIF_Services_Alloc(SIF_Services* services, size_t bytes) {
  return SIF_MemPool_Alloc(services->pool, bytes);
}

void SIF_Services_Free(SIF_Services* services, void* address) {
  SIF_MemPool_Free(services->pool, address);
}

FILE* SIF_Services_OpenFile(SIF_Services* services, const char* name, const char* mode) {
  return SIF_TempFileManager_OpenFile(services->files, name, mode);
}

int32_t SIF_Services_CloseFile(SIF_Services* services, FILE* stream) {
  return SIF_TempFileManager_CloseFile(services->files, stream);
}

FILE* SIF_Services_CreateTempFile(SIF_Services* services) {
  return SIF_TempFileManager_CreateTempFile(services->files);
}

int32_t SIF_Services_MakeTempName(SIF_Services* services, char* name) {
  return SIF_TempFileManager_MakeUniqueName(services->files, name);
}

const char* SIF_Services_GetTempDirectory(SIF_Services* services) {
  return SIF_TempFileManager_GetDirectory(services->files);
}

int32_t SIF_Services_RemoveFile(SIF_Services* services, const char* name) {
  return SIF_TempFileManager_RemoveFile(services->files, name);
}

void SIF_Services_GetStatistics(SIF_Services* services) {
  SIF_MemPoolStatistics record;
  SIF_MemPool_GetStatistics(services->pool, &record);
}

// The context is ignored; these wrappers call the C library directly.
size_t SIF_Services_ReadFile(SIF_Services*, void* buffer, size_t size, size_t count, FILE* stream) {
  return fread(buffer, size, count, stream);
}

size_t SIF_Services_WriteFile(SIF_Services*, const void* buffer, size_t size, size_t count,
                              FILE* stream) {
  return fwrite(buffer, size, count, stream);
}

int32_t SIF_Services_SeekFile(SIF_Services*, FILE* stream, int64_t offset, int32_t origin) {
  return PK_File_Seek(stream, offset, origin);
}

// ftello's -1 on failure passes through unchanged.
int64_t SIF_Services_TellFile(SIF_Services*, FILE* stream) { return ftello(stream); }

int32_t SIF_Services_FileNumber(SIF_Services*, FILE* stream) { return fileno(stream); }

// Heap blocks bypass the pool: they must go back through SIF_Services_HeapFree, not
// SIF_Services_Free.
void* SIF_Services_HeapAlloc(size_t bytes) { return std::malloc(bytes); }
void SIF_Services_HeapFree(void* address) { std::free(address); }

int32_t SIF_Services_Trace(SIF_Services*, const char* format, ...) {
  // Without an attached sink the message is dropped; the result is 0 in either case.
  if (!PK_MessageSink_Attached()) return 0;
  va_list args;
  va_start(args, format);
  // The argument list is handed on once, between va_start and va_end, tagged PK_MESSAGE_SIF_TRACE.
  PK_MessageSink_VPost(PK_MESSAGE_SIF_TRACE, format, args);
  va_end(args);
  return 0;
}
