/*
 * Lays the shared slot table into an HB_MemPool with the name prefix "tmphb_" and forwards every
 * other entry to that table. A null manager is answered with nullptr or -1, or is ignored by
 * Destroy.
 */
#include "services/HB_TempFileManager.h"

#include "services/HB_MemPool.h"

HB_TempFileManager* HB_TempFileManager_Create(HB_MemPool* pool, const char* directory) {
  // directoryExtra 16 holds "tmphb_", 8 letters and the NUL (15 bytes) plus one; Init accepts a
  // directory of up to 244 bytes (244 + 16 = 260).
  return HB_TempFileManager_CreateIn<HB_TempFileManager, HB_MemPool, HB_MemPool_Alloc,
                                     HB_MemPool_Free>(pool, directory, "tmphb_",
                                                      /*directoryExtra=*/16);
}

void HB_TempFileManager_Destroy(HB_TempFileManager* manager) {
  // Closes the streams still open, removes any temporary ones, then returns the directory, slots
  // and record to the pool.
  if (manager != nullptr) HB_TempFileTable_Destroy(&manager->table);
}

FILE* HB_TempFileManager_OpenFile(HB_TempFileManager* manager, const char* name, const char* mode) {
  return manager ? HB_TempFileTable_OpenFile(&manager->table, name, mode) : nullptr;
}

FILE* HB_TempFileManager_CreateTempFile(HB_TempFileManager* manager) {
  return manager ? HB_TempFileTable_CreateTempFile(&manager->table) : nullptr;
}

int32_t HB_TempFileManager_MakeUniqueName(HB_TempFileManager* manager, char* name) {
  // The table copies the name into this buffer without checking it, so a null buffer is refused
  // here.
  return manager && name ? HB_TempFileTable_MakeUniqueName(&manager->table, name) : -1;
}

int32_t HB_TempFileManager_CloseFile(HB_TempFileManager* manager, FILE* file) {
  return manager ? HB_TempFileTable_CloseFile(&manager->table, file) : -1;
}

int32_t HB_TempFileManager_RemoveFile(HB_TempFileManager* manager, const char* name) {
  return manager ? HB_TempFileTable_RemoveFile(&manager->table, name) : -1;
}

const char* HB_TempFileManager_GetDirectory(const HB_TempFileManager* manager) {
  return manager ? manager->table.directory : nullptr;
}
