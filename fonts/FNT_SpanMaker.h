// Turns a crossing table into runs, line by line, by the fill rule: non-zero or
// even-odd, each with or without dropout control, a maker that makes nothing,
// and one that fills where the winding's magnitude lies between 1 and 4.
#pragma once

#include <cstddef>
#include <cstdint>

struct FNT_Allocator;
struct FNT_Crossing;
struct FNT_CrossingTable;

enum FNT_SpanMakerKind : int32_t {
  FNT_SPAN_NONZERO = 1,
  FNT_SPAN_NONZERO_DROPOUT = 2,
  FNT_SPAN_EVENODD = 3,
  FNT_SPAN_EVENODD_DROPOUT = 4,
  FNT_SPAN_NONE = 5,
  FNT_SPAN_WINDING_1_TO_4 = 6,
};

// Runs per line: a 16-bit run count per line, and the runs {first x, last x}
// (two values each) or, for levels, {level, first x, last x} (three each).
struct FNT_RunStore {
  uint16_t* lineCounts;
  size_t lineCapacity;
  uint16_t* runs;
  size_t runCapacity;  // in 16-bit values
  int32_t lines;
  size_t runCount;
  int32_t valuesPerRun;  // 2 or 3
};

void FNT_RunStore_Release(FNT_RunStore* store, FNT_Allocator* allocator);
// Empties the store for lines lines of runs of valuesPerRun values: 0, or 1.
int FNT_RunStore_Start(FNT_RunStore* store, FNT_Allocator* allocator, int32_t lines,
                       int32_t valuesPerRun);
// Appends a run to line (lines are filled in order): 0, or 1 without memory.
int FNT_RunStore_Append(FNT_RunStore* store, FNT_Allocator* allocator, int32_t line,
                        const uint16_t* values);

// One line's records of one column, summed.
struct FNT_ColumnSum {
  int32_t x;
  int32_t winding;
  int32_t dropout;
  int32_t count;
};

struct FNT_SpanMaker {
  FNT_Allocator* allocator;
  FNT_ColumnSum* scratch;  // one line's records, sorted and merged
  size_t scratchCapacity;
};

void FNT_SpanMaker_Init(FNT_SpanMaker* maker, FNT_Allocator* allocator);
void FNT_SpanMaker_Release(FNT_SpanMaker* maker);
// Every line of the table into the store (runs of two values): 0, or 1.
int FNT_SpanMaker_Run(FNT_SpanMaker* maker, int32_t kind, const FNT_CrossingTable* table,
                      FNT_RunStore* store);
