// The slot table behind both temporary-file managers: 20 slots, at most 19 open
// at once, an open list (newest first) and a free-slot list (most recently
// released first). The managers differ only in their name prefix and pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int32_t HB_TEMPFILE_SLOTS = 20;
constexpr int32_t HB_TEMPFILE_PATH = 260;
// Name buffers: prefix + 8 letters + NUL.
constexpr int32_t HB_TEMPNAME_BYTES = 15;
constexpr int32_t SIF_TEMPNAME_BYTES = 16;

struct HB_TempFileSlot {
  HB_TempFileSlot* link;
  char path[HB_TEMPFILE_PATH];
  uint8_t temporary;  // 1: the file is removed when closed
  uint8_t open;       // 1: the stream below is open
  FILE* stream;
  // Identity of a temporary file made by this manager, checked before the
  // file is removed by name.
  uint64_t device;
  uint64_t inode;
};

typedef void* (*HB_TempFileAlloc)(void* pool, size_t bytes);
typedef void (*HB_TempFileFree)(void* pool, void* address);

struct HB_TempFileTable {
  void* pool;
  HB_TempFileSlot* openList;
  char* directory;
  HB_TempFileSlot* slots;
  HB_TempFileSlot* freeList;
  int32_t slotsTaken;      // slots ever drawn from the table
  const char* prefix;      // "tmphb_" or "tmpsif_"
  int32_t directoryExtra;  // 16 or 17: room kept for the longest temporary name
  HB_TempFileAlloc alloc;
  HB_TempFileFree free;
};

// Sets up a table in a record the caller allocated; 0 or -1.
int32_t HB_TempFileTable_Init(HB_TempFileTable* table, void* pool, HB_TempFileAlloc alloc,
                              HB_TempFileFree release, const char* directory, const char* prefix,
                              int32_t directoryExtra);
void HB_TempFileTable_Release(HB_TempFileTable* table);
// What both managers' Create and Destroy do: a record of recordBytes whose first
// member is the table, taken from the pool and set up as HB_TempFileTable_Init
// does (NULL without a directory, on a refusal or without memory, nothing
// kept); and the table released with its record given back.
HB_TempFileTable* HB_TempFileTable_Create(size_t recordBytes, void* pool, HB_TempFileAlloc alloc,
                                          HB_TempFileFree release, const char* directory,
                                          const char* prefix, int32_t directoryExtra);
void HB_TempFileTable_Destroy(HB_TempFileTable* table);
FILE* HB_TempFileTable_OpenFile(HB_TempFileTable* table, const char* name, const char* mode);
FILE* HB_TempFileTable_CreateTempFile(HB_TempFileTable* table);
int32_t HB_TempFileTable_MakeUniqueName(HB_TempFileTable* table, char* name);
int32_t HB_TempFileTable_CloseFile(HB_TempFileTable* table, FILE* file);
int32_t HB_TempFileTable_RemoveFile(HB_TempFileTable* table, const char* name);
