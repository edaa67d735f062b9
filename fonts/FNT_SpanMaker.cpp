/*
 * Turns a crossing table into per-line runs under one fill rule. FNT_SpanMaker_Run starts the
 * store with one zeroed count per table line and two values per run. For each line it copies the
 * line's crossing records from the table's linked pool into the maker's scratch array, sorts them
 * by x and merges equal x. It then walks them left to right with running sums, opening a run where
 * the rule turns a column on and appending {start, x - 1} where it turns off. The scratch buffer
 * is reused across lines and calls, and only FNT_SpanMaker_Release frees it.
 */
#include "fonts/FNT_SpanMaker.h"

#include <algorithm>
#include <cstdlib>

#include "fonts/FNT_Allocator.h"
#include "fonts/FNT_CrossingTable.h"

// Frees both arrays through the allocator, then zeroes every field, leaving null pointers, zero
// capacities and zero counts.
void FNT_RunStore_Release(FNT_RunStore* store, FNT_Allocator* allocator) {
  FNT_Allocator_Free(allocator, store->lineCounts);
  FNT_Allocator_Free(allocator, store->runs);
  *store = FNT_RunStore{};
}

int FNT_RunStore_Start(FNT_RunStore* store, FNT_Allocator* allocator, int32_t lines,
                       int32_t valuesPerRun) {
  // The counts are cleared before the negative check, so a failed start still leaves an empty
  // store.
  store->lines = 0;
  store->runCount = 0;
  store->valuesPerRun = valuesPerRun;
  if (lines < 0) return 1;
  void* counts = store->lineCounts;
  // Room is asked for lines + 1 two-byte counts, one more than the lines that are zeroed below.
  if (FNT_Allocator_Reserve(allocator, &counts, &store->lineCapacity, 0,
                            static_cast<size_t>(lines) + 1, 2) != 0)
    return 1;
  store->lineCounts = static_cast<uint16_t*>(counts);
  // Only the first lines counts are reset; for lines = 3, counts 0 to 2 become 0 and the spare
  // entry is left as it was.
  for (int32_t i = 0; i < lines; ++i) store->lineCounts[i] = 0;
  // The line count is set only after the reservation succeeds, so a failure leaves it at 0.
  store->lines = lines;
  return 0;
}

// Grows the run array to runCount + 1 runs and copies the new run to its end. With valuesPerRun 2
// and runCount 3, used is 6, room for 8 values is reserved, and the run lands at indexes 6 and 7.
int FNT_RunStore_Append(FNT_RunStore* store, FNT_Allocator* allocator, int32_t line,
                        const uint16_t* values) {
  size_t n = static_cast<size_t>(store->valuesPerRun);
  size_t used = store->runCount * n;
  void* runs = store->runs;
  if (FNT_Allocator_Reserve(allocator, &runs, &store->runCapacity, used, used + n, 2) != 0)
    return 1;
  store->runs = static_cast<uint16_t*>(runs);
  for (size_t k = 0; k < n; ++k) store->runs[used + k] = values[k];
  ++store->runCount;
  // Runs carry no line number, and the per-line counts alone say where each line's runs begin, so
  // runs must arrive in line order.
  ++store->lineCounts[line];
  return 0;
}

// No scratch is held until the first line that has records.
void FNT_SpanMaker_Init(FNT_SpanMaker* maker, FNT_Allocator* allocator) {
  maker->allocator = allocator;
  maker->scratch = nullptr;
  maker->scratchCapacity = 0;
}

void FNT_SpanMaker_Release(FNT_SpanMaker* maker) {
  FNT_Allocator_Free(maker->allocator, maker->scratch);
  maker->scratch = nullptr;
  maker->scratchCapacity = 0;
}

namespace {

// The line's records sorted by x, records of equal x merged; their number.
size_t gatherLine(FNT_SpanMaker* maker, const FNT_CrossingTable* table, int32_t line,
                  bool* failed) {
  size_t n = 0;
  // Records are chained by 1-based pool index and 0 ends the chain; this first pass only counts
  // them so scratch can be sized once.
  for (uint32_t r = table->heads[line]; r != 0; r = table->pool[r - 1].next) ++n;
  // An empty line returns 0 with failed still false and scratch untouched.
  if (n == 0) return 0;
  void* scratch = maker->scratch;
  // A failed reservation is reported through failed, because a return of 0 already means an empty
  // line.
  if (FNT_Allocator_Reserve(maker->allocator, &scratch, &maker->scratchCapacity, 0, n,
                            sizeof(FNT_ColumnSum)) != 0) {
    *failed = true;
    return 0;
  }
  maker->scratch = static_cast<FNT_ColumnSum*>(scratch);
  FNT_ColumnSum* s = maker->scratch;
  size_t k = 0;
  for (uint32_t r = table->heads[line]; r != 0; r = table->pool[r - 1].next) {
    const FNT_Crossing& c = table->pool[r - 1];
    s[k++] = {c.x, c.winding, c.dropout, c.count};
  }
  // The sort is not stable, but records of equal x are summed next, so their order does not
  // matter.
  std::sort(s, s + n, [](const FNT_ColumnSum& a, const FNT_ColumnSum& b) { return a.x < b.x; });
  // Records are merged in place. Sorted x 3, 3, 7 with windings +1, +1, -1 become x 3 with +2 and
  // x 7 with -1, giving m = 2.
  size_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    if (m > 0 && s[m - 1].x == s[i].x) {
      s[m - 1].winding += s[i].winding;
      s[m - 1].dropout += s[i].dropout;
      s[m - 1].count += s[i].count;
    } else {
      s[m++] = s[i];
    }
  }
  return m;
}

}  // namespace

int FNT_SpanMaker_Run(FNT_SpanMaker* maker, int32_t kind, const FNT_CrossingTable* table,
                      FNT_RunStore* store) {
  FNT_Allocator* allocator = maker->allocator;
  // The store is started even for FNT_SPAN_NONE, which therefore yields every line with a count of
  // 0.
  if (FNT_RunStore_Start(store, allocator, table->lines, 2) != 0) return 1;
  if (kind == FNT_SPAN_NONE) return 0;
  const int32_t width = table->columns;
  const bool dropout = kind == FNT_SPAN_NONZERO_DROPOUT || kind == FNT_SPAN_EVENODD_DROPOUT;
  const bool evenOdd = kind == FNT_SPAN_EVENODD || kind == FNT_SPAN_EVENODD_DROPOUT;
  for (int32_t line = 0; line < table->lines; ++line) {
    bool failed = false;
    size_t n = gatherLine(maker, table, line, &failed);
    // A memory failure stops the whole run, but runs already appended for earlier lines stay in
    // the store.
    if (failed) return 1;
    const FNT_ColumnSum* s = maker->scratch;
    // W, N and T accumulate from the left edge, so after each record they describe the columns to
    // its right. W sums windings, N sums crossing counts (its parity drives even-odd), and T sums
    // dropout marks.
    int32_t W = 0, N = 0, T = 0;
    bool open = false;
    int32_t start = 0;
    // Narrows both ends to 16 bits and appends them to the current line.
    auto emit = [&](int32_t first, int32_t last) {
      uint16_t run[2] = {static_cast<uint16_t>(first), static_cast<uint16_t>(last)};
      return FNT_RunStore_Append(store, allocator, line, run);
    };
    for (size_t i = 0; i < n; ++i) {
      W += s[i].winding;
      N += s[i].count;
      T += s[i].dropout;
      int32_t x = s[i].x;
      bool inside;
      if (kind == FNT_SPAN_WINDING_1_TO_4)
        inside = std::abs(W) >= 1 && std::abs(W) <= 4;
      else
        inside = evenOdd ? (N & 1) != 0 : W != 0;
      // Under dropout control, a dropout sum of 2 or more turns a column on even where the fill
      // rule says outside.
      bool on = inside || (dropout && T >= 2);
      if (!open) {
        if (on) {
          open = true;
          start = x;
        } else if (dropout && s[i].count > 1) {
          int32_t px = x == width ? x - 1 : x;
          if (px >= 0 && emit(px, px) != 0) return 1;
        }
      } else if (!on) {
        open = false;
        // A run covers start to x - 1. Winding +1 at x 2 and -1 at x 6 gives the run {2, 5}.
        if (emit(start, x - 1) != 0) return 1;
      }
    }
    // A run still open after the last record extends to the right edge, unless it starts at or
    // beyond the width.
    if (open && start < width && emit(start, width - 1) != 0) return 1;
  }
  return 0;
}
