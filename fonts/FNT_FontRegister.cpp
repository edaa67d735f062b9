/*
 * Keeps the font register as a singly linked list of chunks, each holding up to 11 entries. Add
 * appends to the last chunk, starting a new one when it is full, and works only while recording is
 * set. Link threads the entries of every chunk, in order, into one list for the caller. Clear
 * frees all chunks and stops recording, and Destroy clears before freeing the register.
 */
#include "fonts/FNT_FontRegister.h"

#include <cstring>

#include "services/HB_Services.h"

FNT_FontRegister* FNT_FontRegister_Create(HB_Services* services) {
  if (services == nullptr) return nullptr;
  auto* reg = static_cast<FNT_FontRegister*>(HB_Services_Alloc(services, sizeof(FNT_FontRegister)));
  if (reg == nullptr) return nullptr;
  std::memset(reg, 0, sizeof(*reg));
  reg->services = services;
  return reg;
}

void FNT_FontRegister_Destroy(FNT_FontRegister* fontRegister) {
  if (fontRegister == nullptr) return;
  FNT_FontRegister_Clear(fontRegister);
  HB_Services_Free(fontRegister->services, fontRegister);
}

int32_t FNT_FontRegister_Clear(FNT_FontRegister* fontRegister) {
  if (fontRegister == nullptr) return 0;
  FNT_FontRegisterChunk* chunk = fontRegister->first;
  while (chunk != nullptr) {
    FNT_FontRegisterChunk* next = chunk->next;
    HB_Services_Free(fontRegister->services, chunk->entries);
    HB_Services_Free(fontRegister->services, chunk);
    chunk = next;
  }
  fontRegister->first = nullptr;
  fontRegister->last = nullptr;
  fontRegister->recording = 0;
  return 0;
}

int32_t FNT_FontRegister_Add(FNT_FontRegister* fontRegister, int32_t codeType, int32_t code,
                             const int32_t corners[4][2]) {
  if (fontRegister == nullptr || !fontRegister->recording) return 1;
  FNT_FontRegisterChunk* chunk = fontRegister->last;
  // A new chunk is started when there is none yet or the last one is full, so after every 11
  // entries.
  if (chunk == nullptr || chunk->used >= chunk->capacity) {
    HB_Services* services = fontRegister->services;
    chunk = static_cast<FNT_FontRegisterChunk*>(
        HB_Services_Alloc(services, sizeof(FNT_FontRegisterChunk)));
    if (chunk == nullptr) return 1;
    chunk->entries = static_cast<FNT_FontRegisterEntry*>(
        HB_Services_Alloc(services, sizeof(FNT_FontRegisterEntry) * FNT_REGISTER_CHUNK_ENTRIES));
    // Freeing the chunk header when its entries cannot be allocated leaves the register as it was.
    if (chunk->entries == nullptr) {
      HB_Services_Free(services, chunk);
      return 1;
    }
    chunk->next = nullptr;
    chunk->used = 0;
    chunk->capacity = FNT_REGISTER_CHUNK_ENTRIES;
    if (fontRegister->last != nullptr)
      fontRegister->last->next = chunk;
    else
      fontRegister->first = chunk;
    fontRegister->last = chunk;
  }
  // The entry's next stays NULL until Link threads the list.
  FNT_FontRegisterEntry* entry = &chunk->entries[chunk->used++];
  entry->next = nullptr;
  entry->codeType = codeType;
  entry->code = code;
  std::memcpy(entry->corners, corners, sizeof(entry->corners));
  return 0;
}

int32_t FNT_FontRegister_Link(FNT_FontRegister* fontRegister, FNT_FontRegisterEntry** head,
                              int32_t* count) {
  FNT_FontRegisterEntry* first = nullptr;
  FNT_FontRegisterEntry* previous = nullptr;
  int32_t total = 0;
  for (FNT_FontRegisterChunk* chunk = fontRegister->first; chunk != nullptr; chunk = chunk->next) {
    for (int32_t i = 0; i < chunk->used; ++i) {
      FNT_FontRegisterEntry* entry = &chunk->entries[i];
      // Entries keep their slots, and linking only sets next. With 13 entries, the 11th entry of
      // the first chunk points at the first entry of the second chunk, and count is 13. The list
      // stays valid only until Clear frees the chunks.
      if (previous != nullptr)
        previous->next = entry;
      else
        first = entry;
      previous = entry;
      ++total;
    }
  }
  if (previous != nullptr) previous->next = nullptr;
  *head = first;
  *count = total;
  return 0;
}
