#include "services/SIF_TempFileManager.h"

#include "services/SIF_MemPool.h"

namespace {

void* poolAlloc(void* pool, size_t bytes) {
  return SIF_MemPool_Alloc(static_cast<SIF_MemPool*>(pool), bytes);
}
void poolFree(void* pool, void* address) {
  SIF_MemPool_Free(static_cast<SIF_MemPool*>(pool), address);
}

constexpr int32_t DIRECTORY_EXTRA = 17;

}  // namespace

SIF_TempFileManager* SIF_TempFileManager_Create(SIF_MemPool* pool, const char* directory) {
  if (pool == nullptr) return nullptr;
  // The table is the manager's first and only member.
  return reinterpret_cast<SIF_TempFileManager*>(
      HB_TempFileTable_Create(sizeof(SIF_TempFileManager), pool, poolAlloc, poolFree, directory,
                              "tmpsif_", DIRECTORY_EXTRA));
}

void SIF_TempFileManager_Destroy(SIF_TempFileManager* manager) {
  if (manager != nullptr) HB_TempFileTable_Destroy(&manager->table);
}

FILE* SIF_TempFileManager_OpenFile(SIF_TempFileManager* manager, const char* name,
                                   const char* mode) {
  return manager ? HB_TempFileTable_OpenFile(&manager->table, name, mode) : nullptr;
}

FILE* SIF_TempFileManager_CreateTempFile(SIF_TempFileManager* manager) {
  return manager ? HB_TempFileTable_CreateTempFile(&manager->table) : nullptr;
}

int32_t SIF_TempFileManager_MakeUniqueName(SIF_TempFileManager* manager, char* name) {
  return manager && name ? HB_TempFileTable_MakeUniqueName(&manager->table, name) : -1;
}

int32_t SIF_TempFileManager_CloseFile(SIF_TempFileManager* manager, FILE* file) {
  return manager ? HB_TempFileTable_CloseFile(&manager->table, file) : -1;
}

int32_t SIF_TempFileManager_RemoveFile(SIF_TempFileManager* manager, const char* name) {
  return manager ? HB_TempFileTable_RemoveFile(&manager->table, name) : -1;
}

const char* SIF_TempFileManager_GetDirectory(const SIF_TempFileManager* manager) {
  return manager ? manager->table.directory : nullptr;
}
