// The glyph cache's arena: one caller's block holding a header, 109 hash
// buckets, a table of 68-byte entry slots and a first-fit heap of 8-byte units.
// Every link inside it is a 32-bit byte offset from the arena's start (0: none),
// so its layout does not depend on the pointer size.
//
// Header (13 words): heap sentinel {next, size 0}, rover, bucket array, slot
// array, free-slot list, newest entry, oldest entry, free units, used units, slot
// capacity, slots ever taken, bucket count.
// Slot: bucket chain next, age list previous and next, payload, payload bytes,
// hash word, then the 37 compared bytes.
// Heap block: {next free block, size in units including this header}, payload.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t FNT_ARENA_BUCKETS = 109;
constexpr size_t FNT_ARENA_SLOT_BYTES = 68;
constexpr size_t FNT_ARENA_COMPARED_BYTES = 37;
constexpr size_t FNT_ARENA_HEADER_WORDS = 13;
// Entries dropped at a time once more than this many slots were ever taken.
constexpr uint32_t FNT_ARENA_EVICTION = 100;

struct FNT_GlyphArena;  // the block itself

// Lays the arena over block (8-byte aligned, length bytes): 0, or 1 when the
// block is too small for its tables or too large for 32-bit offsets.
int FNT_GlyphArena_Init(void* block, size_t length);
void* FNT_GlyphArena_Alloc(FNT_GlyphArena* arena, size_t bytes);
void FNT_GlyphArena_Free(FNT_GlyphArena* arena, void* block);
// The payload of the entry with this hash word and compared bytes, or NULL; its
// byte count in *bytes.
void* FNT_GlyphArena_Find(FNT_GlyphArena* arena, uint32_t hash, const uint8_t* compared,
                          uint32_t* bytes);
// A new entry with a payload of bytes bytes: 0 with *payload set, or 1 when it
// already exists, no slot is free or the heap cannot give room even after
// eviction (*payload NULL).
int FNT_GlyphArena_Put(FNT_GlyphArena* arena, uint32_t bytes, uint32_t hash,
                       const uint8_t* compared, void** payload);
// Removes the entry: 0, or 1 when there is none.
int FNT_GlyphArena_Remove(FNT_GlyphArena* arena, uint32_t hash, const uint8_t* compared);
// Drops the FNT_ARENA_EVICTION oldest entries once more than that many slots were
// ever taken; otherwise nothing.
void FNT_GlyphCache_EvictOldest(FNT_GlyphArena* arena);

uint32_t FNT_GlyphArena_FreeBytes(const FNT_GlyphArena* arena);
uint32_t FNT_GlyphArena_UsedUnits(const FNT_GlyphArena* arena);
uint32_t FNT_GlyphArena_SlotsInUse(const FNT_GlyphArena* arena);
uint32_t FNT_GlyphArena_SlotsTaken(const FNT_GlyphArena* arena);
uint32_t FNT_GlyphArena_Capacity(const FNT_GlyphArena* arena);
uint32_t FNT_GlyphArena_Bucket(uint32_t hash);
// Byte offset of the first heap unit (the heap starts there as one free block).
uint32_t FNT_GlyphArena_HeapStart(const FNT_GlyphArena* arena);
// The byte offsets of the free blocks in address order, with their sizes in
// units; returns their number (at most max are written). For checks.
size_t FNT_GlyphArena_FreeBlocks(const FNT_GlyphArena* arena, uint32_t* offsets, uint32_t* units,
                                 size_t max);
// Byte offset of the rover's block (0: the sentinel).
uint32_t FNT_GlyphArena_Rover(const FNT_GlyphArena* arena);
