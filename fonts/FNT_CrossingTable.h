// Where a glyph's outline crosses the centres of its scan lines: one list head
// per line and a pool of 12-byte crossing records, with the edge walker that
// fills them (optionally with dropout records). Coordinates are in table units
// (pixels times the oversampling factor); line i samples y = i + 0.5.
#pragma once

#include <cstddef>
#include <cstdint>

struct FNT_Allocator;

struct FNT_Crossing {
  int16_t x;
  int16_t winding;
  int16_t dropout;
  int16_t count;
  uint32_t next;  // index + 1 of the next record of the line, 0 at the end
};
static_assert(sizeof(FNT_Crossing) == 12);

struct FNT_CrossingTable {
  FNT_Allocator* allocator;
  int32_t lines;
  int32_t columns;
  uint32_t* heads;  // lines + 10 heads, index + 1 of a line's first record
  size_t headCapacity;
  FNT_Crossing* kept;  // the pool kept from glyph to glyph
  size_t keptCapacity;
  FNT_Crossing* own;  // a large glyph's own pool, freed at the next reset
  size_t ownCapacity;
  FNT_Crossing* pool;  // kept or own
  size_t capacity;
  size_t used;
  int32_t failed;  // a record could not be stored
};

// Lines of a glyph from which it gets a pool of its own.
constexpr int32_t FNT_CROSSING_OWN_POOL_LINES = 140;

void FNT_CrossingTable_Init(FNT_CrossingTable* table, FNT_Allocator* allocator);
void FNT_CrossingTable_Release(FNT_CrossingTable* table);
// Empties the table for a raster of lines x columns: 0, or 1 without memory.
int FNT_CrossingTable_Reset(FNT_CrossingTable* table, int32_t lines, int32_t columns);
// One record on a line; a line outside the table or a column beyond the width
// drops it, a negative column is stored as 0. 0, or 1 without memory.
int FNT_CrossingTable_Add(FNT_CrossingTable* table, int32_t line, int32_t x, int32_t winding,
                          int32_t dropout, int32_t count);
// The edge from (x0, y0) to (x1, y1): a crossing of winding +unit (downwards) or
// -unit on every line whose centre it passes; with dropout, the records that let
// the span makers keep parts thinner than a pixel. 0, or 1 without memory.
int FNT_CrossingTable_AddEdge(FNT_CrossingTable* table, double x0, double y0, double x1,
                              double y1, int32_t unit, bool dropout);
