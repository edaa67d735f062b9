// Temporary-file manager of the imaging layers: owns the open files of one
// memory area, makes unique names ("tmphb_data", else "tmphb_" and 8 letters
// 'a'-'m') in the engine's temporary directory and removes a temporary file
// when it is closed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "services/HB_TempFileTable.h"

struct HB_MemPool;

struct HB_TempFileManager {
  HB_TempFileTable table;
};

HB_TempFileManager* HB_TempFileManager_Create(HB_MemPool* pool, const char* directory);
void HB_TempFileManager_Destroy(HB_TempFileManager* manager);
FILE* HB_TempFileManager_OpenFile(HB_TempFileManager* manager, const char* name, const char* mode);
FILE* HB_TempFileManager_CreateTempFile(HB_TempFileManager* manager);
// Reserves a unique name and writes it, without the directory, into name (at
// least HB_TEMPNAME_BYTES bytes).
int32_t HB_TempFileManager_MakeUniqueName(HB_TempFileManager* manager, char* name);
int32_t HB_TempFileManager_CloseFile(HB_TempFileManager* manager, FILE* file);
int32_t HB_TempFileManager_RemoveFile(HB_TempFileManager* manager, const char* name);
const char* HB_TempFileManager_GetDirectory(const HB_TempFileManager* manager);
