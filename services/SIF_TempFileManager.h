// Temporary-file manager of the output layers: an HB_TempFileManager in the
// output pool whose names begin "tmpsif_" (one byte more of the directory kept
// free for them); every other operation is its HB_TempFileManager namesake's.
#pragma once

#include <cstdint>
#include <cstdio>

#include "services/HB_TempFileManager.h"

struct SIF_MemPool;

struct SIF_TempFileManager : HB_TempFileManager {};

SIF_TempFileManager* SIF_TempFileManager_Create(SIF_MemPool* pool, const char* directory);

inline void SIF_TempFileManager_Destroy(SIF_TempFileManager* manager) {
  HB_TempFileManager_Destroy(manager);
}
inline FILE* SIF_TempFileManager_OpenFile(SIF_TempFileManager* manager, const char* name,
                                          const char* mode) {
  return HB_TempFileManager_OpenFile(manager, name, mode);
}
inline FILE* SIF_TempFileManager_CreateTempFile(SIF_TempFileManager* manager) {
  return HB_TempFileManager_CreateTempFile(manager);
}
// Reserves a unique name and writes it, without the directory, into name (at
// least SIF_TEMPNAME_BYTES bytes).
inline int32_t SIF_TempFileManager_MakeUniqueName(SIF_TempFileManager* manager, char* name) {
  return HB_TempFileManager_MakeUniqueName(manager, name);
}
inline int32_t SIF_TempFileManager_CloseFile(SIF_TempFileManager* manager, FILE* file) {
  return HB_TempFileManager_CloseFile(manager, file);
}
inline int32_t SIF_TempFileManager_RemoveFile(SIF_TempFileManager* manager, const char* name) {
  return HB_TempFileManager_RemoveFile(manager, name);
}
inline const char* SIF_TempFileManager_GetDirectory(const SIF_TempFileManager* manager) {
  return HB_TempFileManager_GetDirectory(manager);
}
