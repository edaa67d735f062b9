// The glyph cache: rasterised glyphs kept for the whole job in one arena (see
// FNT_GlyphArena.h), keyed by font state and code or by data-glyph key. Glyphs
// are stored as run lists, or as 1-bit masks when the run list would not be
// smaller; when the heap is full the 100 oldest entries are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/FNT_Allocator.h"

struct FNT_GlyphArena;
struct FNT_GlyphKey;
struct HB_Services;

// A run list: per-line run counts and runs {first x, last x} (1-bit) relative to
// the glyph's first column.
struct FNT_CachedRunList {
  float yOffset;
  float xOffset;
  uint16_t height;
  uint16_t width;
  uint8_t depth;
  uint16_t lineCount;
  uint16_t runCount;
  uint16_t* lineCounts;
  uint16_t* runs;
};

// A 1-bit mask, rows first row on top, most significant bit leftmost.
struct FNT_CachedMask {
  float yOffset;
  float xOffset;
  uint16_t rows;
  uint16_t rowBits;
  uint16_t rowBytes;
  uint8_t depth;
  uint8_t* bits;
};

constexpr int32_t FNT_GLYPH_ABSENT = -1;
constexpr int32_t FNT_GLYPH_RUNS = 0;
constexpr int32_t FNT_GLYPH_MASK = 1;

struct FNT_CachedGlyph {
  int32_t form;  // FNT_GLYPH_RUNS, FNT_GLYPH_MASK or FNT_GLYPH_ABSENT
  FNT_CachedRunList runList;
  FNT_CachedMask mask;
};

constexpr int32_t FNT_CACHE_FACES = 256;
constexpr size_t FNT_CACHE_FACE_BYTES = 64;
constexpr size_t FNT_CACHE_MIN_ARENA = 512000;
// Largest payload stored.
constexpr uint32_t FNT_CACHE_MAX_PAYLOAD = 15360;
constexpr size_t FNT_CACHED_RUNS_BYTES = 28;
constexpr size_t FNT_CACHED_MASK_BYTES = 20;

struct FNT_GlyphCache {
  HB_Services* services;
  FNT_GlyphArena* arena;
  FNT_Allocator* runAllocator;  // for the run lists made from masks
  uint8_t* faceNames;           // FNT_CACHE_FACES entries of FNT_CACHE_FACE_BYTES
  uint8_t* faceLengths;         // the length of each entry's name
  int32_t capacity;
  int32_t faceCount;
};

// NULL when the arena is shorter than FNT_CACHE_MIN_ARENA bytes, not 8-byte
// aligned, or an allocation fails.
FNT_GlyphCache* FNT_GlyphCache_Create(HB_Services* services, void* arena, size_t length);
void FNT_GlyphCache_Destroy(FNT_GlyphCache* cache);
// 0 with out->form FNT_GLYPH_RUNS, FNT_GLYPH_MASK or FNT_GLYPH_ABSENT; 1 when an
// argument is missing. The pointers handed out point into the arena and stay
// valid until the entry is evicted.
int FNT_GlyphCache_Lookup(FNT_GlyphCache* cache, const FNT_GlyphKey* key, FNT_CachedGlyph* out);
// Stores the glyph (glyph->form says which record): 0, with out->form
// FNT_GLYPH_ABSENT when nothing was stored (too large, no slot, no room, already
// present, face table full); 1 when an argument is missing.
int FNT_GlyphCache_Insert(FNT_GlyphCache* cache, const FNT_GlyphKey* key,
                          const FNT_CachedGlyph* glyph, FNT_CachedGlyph* out);
// The mask as a run list in one buffer from the allocator (line counts, rows
// rounded up to even, then the runs; out->lineCounts is the buffer to free):
// 0; 1 when the run list would be as large as the mask (c x rows / 4 runs, c the
// row bytes); 2 without memory.
int FNT_GlyphMask_ToRuns(FNT_Allocator* allocator, const FNT_CachedMask* mask,
                         FNT_CachedRunList* out);
// The 37 compared bytes and hash word of a key as stored with form (-1 when the
// face cannot be cached). For the cache and its checks.
int FNT_GlyphCache_KeyBytes(FNT_GlyphCache* cache, const FNT_GlyphKey* key, int32_t form,
                            bool append, uint8_t* compared, uint32_t* hash);
