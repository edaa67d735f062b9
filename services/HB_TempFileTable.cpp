#include "services/HB_TempFileTable.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/PK_File.h"

namespace {

constexpr int32_t RANDOM_TRIES = 100000;
constexpr int32_t RANDOM_LETTERS = 8;

// directory + name into out (HB_TEMPFILE_PATH bytes); false when it does not fit.
bool joinPath(const HB_TempFileTable* table, const char* name, char* out) {
  size_t d = std::strlen(table->directory);
  size_t n = std::strlen(name);
  if (d + n + 1 > static_cast<size_t>(HB_TEMPFILE_PATH)) return false;
  std::memcpy(out, table->directory, d);
  std::memcpy(out + d, name, n + 1);
  return true;
}

// At most 19 files are open at once: a released slot is reused first, and a
// new one is drawn from the table only while fewer than 19 were ever drawn.
HB_TempFileSlot* takeSlot(HB_TempFileTable* table) {
  if (table->freeList != nullptr) {
    HB_TempFileSlot* slot = table->freeList;
    table->freeList = slot->link;
    return slot;
  }
  if (table->slotsTaken + 1 >= HB_TEMPFILE_SLOTS) return nullptr;
  return &table->slots[table->slotsTaken++];
}

void releaseSlot(HB_TempFileTable* table, HB_TempFileSlot* slot) {
  slot->link = table->freeList;
  slot->stream = nullptr;
  slot->open = 0;
  slot->temporary = 0;
  table->freeList = slot;
}

void pushOpen(HB_TempFileTable* table, HB_TempFileSlot* slot, FILE* stream, uint8_t temporary) {
  slot->stream = stream;
  slot->temporary = temporary;
  slot->open = 1;
  slot->link = table->openList;
  table->openList = slot;
}

void unlinkOpen(HB_TempFileTable* table, HB_TempFileSlot* slot) {
  for (HB_TempFileSlot** p = &table->openList; *p != nullptr; p = &(*p)->link) {
    if (*p == slot) {
      *p = slot->link;
      return;
    }
  }
}

// Tries one name: on success the file exists, empty, and its open descriptor
// is returned; -1 with errno set otherwise.
int probe(const HB_TempFileTable* table, const char* name, char* path) {
  if (!joinPath(table, name, path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return PK_File_CreateExclusive(path);
}

// Makes and creates a unique name; returns the descriptor (name and path
// filled) or -1.
int createUnique(const HB_TempFileTable* table, char* name, char* path) {
  size_t prefix = std::strlen(table->prefix);
  std::memcpy(name, table->prefix, prefix);
  std::memcpy(name + prefix, "data", 5);
  int fd = probe(table, name, path);
  if (fd >= 0) return fd;
  if (errno != EEXIST) return -1;
  for (int32_t i = 0; i < RANDOM_TRIES; ++i) {
    PK_Random_Letters(name + prefix, RANDOM_LETTERS);
    name[prefix + RANDOM_LETTERS] = '\0';
    fd = probe(table, name, path);
    if (fd >= 0) return fd;
    // Only a taken name is worth another draw.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Removes a temporary file of a slot, only if the name still leads to it.
int removeTemporary(HB_TempFileSlot* slot) {
  return PK_File_RemoveIfSame(slot->path, slot->device, slot->inode);
}

}  // namespace

int32_t HB_TempFileTable_Init(HB_TempFileTable* table, void* pool, HB_TempFileAlloc alloc,
                              HB_TempFileFree release, const char* directory, const char* prefix,
                              int32_t directoryExtra) {
  if (directory == nullptr) return -1;
  size_t length = std::strlen(directory);
  if (length + static_cast<size_t>(directoryExtra) > static_cast<size_t>(HB_TEMPFILE_PATH))
    return -1;
  // Paths are the directory followed directly by the name: a directory that
  // does not end with its separator would put the files beside it.
  if (length > 0 && directory[length - 1] != '/') return -1;
  std::memset(table, 0, sizeof(*table));
  table->pool = pool;
  table->alloc = alloc;
  table->free = release;
  table->prefix = prefix;
  table->directoryExtra = directoryExtra;
  table->slots =
      static_cast<HB_TempFileSlot*>(alloc(pool, sizeof(HB_TempFileSlot) * HB_TEMPFILE_SLOTS));
  if (table->slots == nullptr) return -1;
  table->directory = static_cast<char*>(alloc(pool, length + static_cast<size_t>(directoryExtra)));
  if (table->directory == nullptr) {
    release(pool, table->slots);
    table->slots = nullptr;
    return -1;
  }
  std::memset(table->slots, 0, sizeof(HB_TempFileSlot) * HB_TEMPFILE_SLOTS);
  std::memcpy(table->directory, directory, length + 1);
  table->openList = nullptr;
  table->freeList = nullptr;
  table->slotsTaken = 0;
  return 0;
}

void HB_TempFileTable_Release(HB_TempFileTable* table) {
  HB_TempFileSlot* slot = table->openList;
  while (slot != nullptr) {
    HB_TempFileSlot* next = slot->link;
    if (slot->open) fclose(slot->stream);
    // A temporary file still held at teardown is removed too: nothing else
    // knows its name any more, so it would only litter the directory.
    if (slot->temporary) removeTemporary(slot);
    releaseSlot(table, slot);
    slot = next;
  }
  table->openList = nullptr;
  table->free(table->pool, table->directory);
  table->free(table->pool, table->slots);
  table->directory = nullptr;
  table->slots = nullptr;
}

HB_TempFileTable* HB_TempFileTable_Create(size_t recordBytes, void* pool, HB_TempFileAlloc alloc,
                                          HB_TempFileFree release, const char* directory,
                                          const char* prefix, int32_t directoryExtra) {
  if (directory == nullptr) return nullptr;
  auto* table = static_cast<HB_TempFileTable*>(alloc(pool, recordBytes));
  if (table == nullptr) return nullptr;
  if (HB_TempFileTable_Init(table, pool, alloc, release, directory, prefix, directoryExtra) != 0) {
    release(pool, table);
    return nullptr;
  }
  return table;
}

void HB_TempFileTable_Destroy(HB_TempFileTable* table) {
  void* pool = table->pool;
  HB_TempFileFree release = table->free;
  HB_TempFileTable_Release(table);
  release(pool, table);
}

int32_t HB_TempFileTable_MakeUniqueName(HB_TempFileTable* table, char* name) {
  char path[HB_TEMPFILE_PATH];
  char local[32];
  int fd = createUnique(table, local, path);
  if (fd < 0) return -1;
  close(fd);  // the empty file stays as the reservation
  std::memcpy(name, local, std::strlen(local) + 1);
  return 0;
}

FILE* HB_TempFileTable_OpenFile(HB_TempFileTable* table, const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  if (std::strlen(table->directory) + std::strlen(name) + 2 > static_cast<size_t>(HB_TEMPFILE_PATH))
    return nullptr;
  HB_TempFileSlot* slot = takeSlot(table);
  if (slot == nullptr) return nullptr;
  joinPath(table, name, slot->path);
  FILE* stream = PK_File_Open(slot->path, mode, 0600);
  if (stream == nullptr) {
    releaseSlot(table, slot);
    return nullptr;
  }
  slot->device = 0;
  slot->inode = 0;
  pushOpen(table, slot, stream, 0);
  return stream;
}

FILE* HB_TempFileTable_CreateTempFile(HB_TempFileTable* table) {
  // The slot is taken before the name is made, so that a manager out of slots
  // leaves no reservation file behind.
  HB_TempFileSlot* slot = takeSlot(table);
  if (slot == nullptr) return nullptr;
  char name[32];
  int fd = createUnique(table, name, slot->path);
  if (fd < 0) {
    releaseSlot(table, slot);
    return nullptr;
  }
  // The descriptor of the exclusive create is the file from now on: the name
  // is never opened again.
  if (!PK_File_Identity(fd, &slot->device, &slot->inode)) {
    close(fd);
    releaseSlot(table, slot);
    return nullptr;
  }
  FILE* stream = fdopen(fd, "w+b");
  if (stream == nullptr) {
    close(fd);
    PK_File_RemoveIfSame(slot->path, slot->device, slot->inode);
    releaseSlot(table, slot);
    return nullptr;
  }
  pushOpen(table, slot, stream, 1);
  return stream;
}

int32_t HB_TempFileTable_CloseFile(HB_TempFileTable* table, FILE* file) {
  if (file == nullptr) return -1;
  HB_TempFileSlot* slot = table->openList;
  while (slot != nullptr && !(slot->open && slot->stream == file)) slot = slot->link;
  if (slot == nullptr) return fclose(file);
  if (slot->temporary) {
    int closeResult = fclose(file);
    slot->open = 0;  // the stream is gone whatever fclose said
    slot->stream = nullptr;
    int removeResult = removeTemporary(slot);
    if (closeResult != 0) return closeResult;
    if (removeResult != 0) return removeResult;
    unlinkOpen(table, slot);
    releaseSlot(table, slot);
    return 0;
  }
  unlinkOpen(table, slot);
  releaseSlot(table, slot);
  return fclose(file);
}

int32_t HB_TempFileTable_RemoveFile(HB_TempFileTable* table, const char* name) {
  char path[HB_TEMPFILE_PATH];
  if (name == nullptr || !joinPath(table, name, path)) return -1;
  for (HB_TempFileSlot* slot = table->openList; slot != nullptr; slot = slot->link) {
    if (slot->temporary || std::strcmp(slot->path, path) != 0) continue;
    unlinkOpen(table, slot);
    int closeResult = slot->open ? fclose(slot->stream) : 0;
    int removeResult = unlink(path);
    releaseSlot(table, slot);
    if (closeResult != 0) return closeResult;
    return removeResult;
  }
  return unlink(path);
}
