// Temporary-file manager of the imaging layers: owns the open files of one
// memory area, makes unique names ("tmphb_data", else "tmphb_" and 8 letters
// 'a'-'m') in the engine's temporary directory and removes a temporary file
// when it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "services/HB_TempFileTable.h"

struct HB_MemPool;

struct HB_TempFileManager {
  HB_TempFileTable table;
};

// A manager of this design in a pool of any layer: Alloc and Free are the
// pool's low-end allocation and release; prefix and directoryExtra name the
// files and keep room for the longest name (Manager: this record or one that
// derives from it without adding fields).
template <class Manager, class Pool, void* (*Alloc)(Pool*, size_t), void (*Free)(Pool*, void*)>
Manager* HB_TempFileManager_CreateIn(Pool* pool, const char* directory, const char* prefix,
                                     int32_t directoryExtra) {
  static_assert(sizeof(Manager) == sizeof(HB_TempFileManager));
  if (pool == nullptr) return nullptr;
  const HB_TempFileAlloc alloc = [](void* p, size_t bytes) {
    return Alloc(static_cast<Pool*>(p), bytes);
  };
  const HB_TempFileFree release = [](void* p, void* address) {
    Free(static_cast<Pool*>(p), address);
  };
  // The table is the manager's first and only member.
  return reinterpret_cast<Manager*>(HB_TempFileTable_Create(sizeof(Manager), pool, alloc, release,
                                                            directory, prefix, directoryExtra));
}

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
