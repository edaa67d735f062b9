// Temporary-file manager of the output layers: the design of HB_TempFileManager
// with the prefix "tmpsif_".
#pragma once

#include <cstdint>
#include <cstdio>

#include "services/HB_TempFileTable.h"

struct SIF_MemPool;

struct SIF_TempFileManager {
  HB_TempFileTable table;
};

SIF_TempFileManager* SIF_TempFileManager_Create(SIF_MemPool* pool, const char* directory);
void SIF_TempFileManager_Destroy(SIF_TempFileManager* manager);
FILE* SIF_TempFileManager_OpenFile(SIF_TempFileManager* manager, const char* name,
                                   const char* mode);
FILE* SIF_TempFileManager_CreateTempFile(SIF_TempFileManager* manager);
// Reserves a unique name and writes it, without the directory, into name (at
// least SIF_TEMPNAME_BYTES bytes).
int32_t SIF_TempFileManager_MakeUniqueName(SIF_TempFileManager* manager, char* name);
int32_t SIF_TempFileManager_CloseFile(SIF_TempFileManager* manager, FILE* file);
int32_t SIF_TempFileManager_RemoveFile(SIF_TempFileManager* manager, const char* name);
const char* SIF_TempFileManager_GetDirectory(const SIF_TempFileManager* manager);
