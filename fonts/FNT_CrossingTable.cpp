/*
 * Records where a glyph's outline edges cross its scan-line centres. Reset sizes the line heads
 * and picks a pool: the kept pool, reused from glyph to glyph, below FNT_CROSSING_OWN_POOL_LINES
 * lines, else an own pool freed at the next reset. Add pushes one record onto its line's list,
 * newest first, linked by index + 1 so that 0 ends a list, and grows the pool by copying when it
 * is full. AddEdge rounds an edge to lines and columns, adds its crossings and, on request,
 * dropout pairs that open with s and close with -s.
 */
#include "fonts/FNT_CrossingTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Convert.h"
#include "fonts/FNT_Allocator.h"

namespace {

// trunc(v) for any v, kept within a range no table reaches (not a number gives
// the lower end).
int32_t truncated(double v) {
  constexpr int32_t LIMIT = 1000000000;
  return std::clamp(IMG_Convert_Trunc<int32_t>(v, -LIMIT), -LIMIT, LIMIT);
}

// Halves round up for non-negative values but toward zero below: 2.5 gives 3, -1.2 gives 0.
int32_t roundedHalf(double v) { return truncated(v + 0.5); }

int growPool(FNT_CrossingTable* t) {
  // Example: a 100-line table grows by 700 records; the step is never under 16.
  size_t step = static_cast<size_t>(t->lines) * 7;
  if (step < 16) step = 16;
  size_t capacity = t->capacity + step;
  auto* fresh = static_cast<FNT_Crossing*>(
      FNT_Allocator_Alloc(t->allocator, capacity * sizeof(FNT_Crossing)));
  // On failure the old pool and its records stay as they were.
  if (fresh == nullptr) return 1;
  // Links are indices: moving the records keeps them valid.
  std::memcpy(fresh, t->pool, t->used * sizeof(FNT_Crossing));
  FNT_Allocator_Free(t->allocator, t->pool);
  // The grown block replaces whichever of kept and own the pool was, so Reset and Release free it.
  if (t->pool == t->kept) {
    t->kept = fresh;
    t->keptCapacity = capacity;
  } else {
    t->own = fresh;
    t->ownCapacity = capacity;
  }
  t->pool = fresh;
  t->capacity = capacity;
  return 0;
}

}  // namespace

void FNT_CrossingTable_Init(FNT_CrossingTable* table, FNT_Allocator* allocator) {
  std::memset(table, 0, sizeof(*table));
  table->allocator = allocator;
}

void FNT_CrossingTable_Release(FNT_CrossingTable* table) {
  // pool always aliases kept or own, so it is not freed separately.
  FNT_Allocator_Free(table->allocator, table->heads);
  FNT_Allocator_Free(table->allocator, table->kept);
  FNT_Allocator_Free(table->allocator, table->own);
  FNT_Allocator* allocator = table->allocator;
  FNT_CrossingTable_Init(table, allocator);
}

int FNT_CrossingTable_Reset(FNT_CrossingTable* t, int32_t lines, int32_t columns) {
  // Emptied first, so after any failure below the table has no lines and Add drops every record.
  t->lines = 0;
  t->columns = 0;
  t->used = 0;
  t->failed = 0;
  if (lines < 0 || columns < 0) return 1;
  FNT_Allocator_Free(t->allocator, t->own);
  t->own = nullptr;
  t->ownCapacity = 0;
  t->pool = nullptr;
  t->capacity = 0;

  // The head array only grows; lines + 10 heads are zeroed on each reset.
  size_t heads = static_cast<size_t>(lines) + 10;
  if (heads > t->headCapacity) {
    auto* fresh = static_cast<uint32_t*>(FNT_Allocator_Alloc(t->allocator, heads * 4));
    if (fresh == nullptr) return 1;
    FNT_Allocator_Free(t->allocator, t->heads);
    t->heads = fresh;
    t->headCapacity = heads;
  }
  std::memset(t->heads, 0, heads * 4);

  if (lines < FNT_CROSSING_OWN_POOL_LINES) {
    // Example: 100 lines need 1650 records; a kept pool that large already is reused as it is.
    size_t records = static_cast<size_t>(lines) * 15 + 150;
    if (records > t->keptCapacity) {
      auto* fresh = static_cast<FNT_Crossing*>(
          FNT_Allocator_Alloc(t->allocator, records * sizeof(FNT_Crossing)));
      if (fresh == nullptr) return 1;
      FNT_Allocator_Free(t->allocator, t->kept);
      t->kept = fresh;
      t->keptCapacity = records;
    }
    t->pool = t->kept;
    t->capacity = t->keptCapacity;
  } else {
    // Example: 200 lines get an own pool of 3000 records.
    size_t records = static_cast<size_t>(lines) * 15;
    t->own = static_cast<FNT_Crossing*>(
        FNT_Allocator_Alloc(t->allocator, records * sizeof(FNT_Crossing)));
    if (t->own == nullptr) return 1;
    t->ownCapacity = records;
    t->pool = t->own;
    t->capacity = records;
  }
  t->lines = lines;
  t->columns = columns;
  return 0;
}

int FNT_CrossingTable_Add(FNT_CrossingTable* t, int32_t line, int32_t x, int32_t winding,
                          int32_t dropout, int32_t count) {
  // A column equal to columns is still stored.
  if (line < 0 || line >= t->lines || x > t->columns) return 0;
  if (x < 0) x = 0;
  if (t->used == t->capacity && growPool(t) != 0) {
    t->failed = 1;
    return 1;
  }
  FNT_Crossing& c = t->pool[t->used];
  c.x = static_cast<int16_t>(x);
  c.winding = static_cast<int16_t>(winding);
  c.dropout = static_cast<int16_t>(dropout);
  c.count = static_cast<int16_t>(count);
  // Example: a line's first record, stored at pool index 0, makes its head 1 and its next 0.
  c.next = t->heads[line];
  t->heads[line] = static_cast<uint32_t>(++t->used);
  return 0;
}

namespace {

// A dropout record: one on the line just below the last goes on the last line.
int addDropout(FNT_CrossingTable* t, int32_t line, int32_t x, int32_t value) {
  if (line == t->lines) line = t->lines - 1;
  return FNT_CrossingTable_Add(t, line, x, 0, value, 0);
}

}  // namespace

int FNT_CrossingTable_AddEdge(FNT_CrossingTable* t, double x0, double y0, double x1, double y1,
                              int32_t unit, bool dropout) {
  double xr = x0, yr = y0, xq = x1, yq = y1;
  int32_t w = unit;
  // The upper end comes first; an edge running downward gets +unit, upward -unit.
  if (y1 < y0) {
    xr = x1, yr = y1, xq = x0, yq = y0;
    w = -unit;
  }
  int32_t i0 = roundedHalf(yr);
  int32_t i1 = roundedHalf(yq) - 1;
  int32_t e = roundedHalf(xr);
  int32_t d = roundedHalf(xq);
  // Lines the table holds (records on other lines are dropped anyway).
  int32_t first = i0 < 0 ? 0 : i0;
  int32_t last = i1 >= t->lines ? t->lines - 1 : i1;
  int s = e < d ? 1 : -1;

  // Both ends in one column: one crossing per line and no dropout records.
  if (e == d) {
    for (int32_t i = first; i <= last; ++i)
      if (FNT_CrossingTable_Add(t, i, e, w, 0, 1) != 0) return 1;
    return 0;
  }
  if (i0 > i1) {  // between two line centres
    if (!dropout) return 0;
    // The edge passes no centre: with dropout, a stretch from e to d goes on the line above it.
    if (addDropout(t, i0 - 1, e, s) != 0 || addDropout(t, i0 - 1, d, -s) != 0) return 1;
    return 0;
  }
  double m = (xq - xr) / (yq - yr);
  auto column = [&](int32_t i) { return roundedHalf(xr + (i + 0.5 - yr) * m); };
  if (!dropout) {
    for (int32_t i = first; i <= last; ++i)
      if (FNT_CrossingTable_Add(t, i, column(i), w, 0, 1) != 0) return 1;
    return 0;
  }
  int32_t firstColumn = column(i0);
  // When the first crossing lies in another column than the upper end, that stretch is recorded on
  // the line above.
  if (firstColumn != e &&
      (addDropout(t, i0 - 1, e, s) != 0 || addDropout(t, i0 - 1, firstColumn, -s) != 0))
    return 1;
  if (std::fabs(m) <= 1) {  // steep
    for (int32_t i = first; i <= last; ++i)
      if (FNT_CrossingTable_Add(t, i, column(i), w, 0, 1) != 0) return 1;
    int32_t lastColumn = column(i1);
    if (lastColumn != d &&
        (addDropout(t, i1, lastColumn, s) != 0 || addDropout(t, i1, d, -s) != 0))
      return 1;
    return 0;
  }
  // Flat: each line's crossing also opens a dropout stretch that the next
  // line's column (or the lower end) closes.
  for (int32_t i = first; i <= last; ++i) {
    int32_t exit = i == i1 ? d : column(i + 1);
    if (FNT_CrossingTable_Add(t, i, column(i), w, s, 1) != 0 || addDropout(t, i, exit, -s) != 0)
      return 1;
  }
  return 0;
}
