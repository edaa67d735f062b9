// Service context of the output layers (job layer, edge sinks, codecs, device
// back-ends): one pool over the output area and one temporary-file manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "services/SIF_MemPool.h"
#include "services/SIF_TempFileManager.h"

struct SIF_Services {
  SIF_MemPool* pool;
  SIF_TempFileManager* files;
};

// areas[0] and sizes[0]: the output area; kind must be 1.
SIF_Services* SIF_Services_Create(void* const areas[1], const size_t sizes[1], int32_t kind,
                                  const char* directory);
void SIF_Services_Destroy(SIF_Services* services);

void* SIF_Services_Alloc(SIF_Services* services, size_t bytes);
void SIF_Services_Free(SIF_Services* services, void* address);
FILE* SIF_Services_OpenFile(SIF_Services* services, const char* name, const char* mode);
int32_t SIF_Services_CloseFile(SIF_Services* services, FILE* stream);
FILE* SIF_Services_CreateTempFile(SIF_Services* services);
int32_t SIF_Services_MakeTempName(SIF_Services* services, char* name);
const char* SIF_Services_GetTempDirectory(SIF_Services* services);
int32_t SIF_Services_RemoveFile(SIF_Services* services, const char* name);
void SIF_Services_GetStatistics(SIF_Services* services);

size_t SIF_Services_ReadFile(SIF_Services* services, void* buffer, size_t size, size_t count,
                             FILE* stream);
size_t SIF_Services_WriteFile(SIF_Services* services, const void* buffer, size_t size, size_t count,
                              FILE* stream);
int32_t SIF_Services_SeekFile(SIF_Services* services, FILE* stream, int64_t offset, int32_t origin);
int64_t SIF_Services_TellFile(SIF_Services* services, FILE* stream);
int32_t SIF_Services_FileNumber(SIF_Services* services, FILE* stream);
void* SIF_Services_HeapAlloc(size_t bytes);
void SIF_Services_HeapFree(void* address);

// The message sink of the edge-sink reporter: discards the message.
int32_t SIF_Services_Trace(SIF_Services* services, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
