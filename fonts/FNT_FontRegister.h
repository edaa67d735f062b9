// The font register: while recording, every character drawn is noted with its
// code and the device corners of its cell, in chunks of 11 entries.
#pragma once

#include <cstddef>
#include <cstdint>

struct HB_Services;

// The unit handed to the caller of GetFontRegister, laid out as the exported
// HB_FontRegisterEntry (48 bytes).
struct FNT_FontRegisterEntry {
  FNT_FontRegisterEntry* next;  // set by GetFontRegister; NULL on the last
  int32_t codeType;             // 4 for the symbol character set
  int32_t code;
  int32_t corners[4][2];  // top-left, top-right, bottom-right, bottom-left
};

static_assert(sizeof(FNT_FontRegisterEntry) == 48);
static_assert(offsetof(FNT_FontRegisterEntry, codeType) == 8);
static_assert(offsetof(FNT_FontRegisterEntry, code) == 12);
static_assert(offsetof(FNT_FontRegisterEntry, corners) == 16);

constexpr int32_t FNT_REGISTER_CHUNK_ENTRIES = 11;

struct FNT_FontRegisterChunk {
  FNT_FontRegisterChunk* next;
  int32_t used;
  int32_t capacity;
  FNT_FontRegisterEntry* entries;
};

struct FNT_FontRegister {
  HB_Services* services;
  int32_t recording;
  FNT_FontRegisterChunk* first;
  FNT_FontRegisterChunk* last;
};

// Empty and not recording; NULL when the pool cannot serve it.
FNT_FontRegister* FNT_FontRegister_Create(HB_Services* services);
// Clears and frees the register; NULL is ignored.
void FNT_FontRegister_Destroy(FNT_FontRegister* fontRegister);
// Frees every chunk, empties the list and stops recording; 0.
int32_t FNT_FontRegister_Clear(FNT_FontRegister* fontRegister);
// Notes one character; 1 when not recording or memory runs out (then the
// register stays as it was).
int32_t FNT_FontRegister_Add(FNT_FontRegister* fontRegister, int32_t codeType, int32_t code,
                             const int32_t corners[4][2]);
// The list head (NULL when empty) and the entry count after linking.
int32_t FNT_FontRegister_Link(FNT_FontRegister* fontRegister, FNT_FontRegisterEntry** head,
                              int32_t* count);
