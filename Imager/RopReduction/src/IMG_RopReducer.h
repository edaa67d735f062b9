// One attempt at reducing a stretch of raster-operation drawing. The
// reduction filter makes a reducer when a raster operation that can begin a
// known sequence is set, hands it every following command and raster
// operation, and the end of the page. The reducer records the commands into
// steps, one per raster operation (at most four), lets up to four candidate
// sequences follow the steps and ends in one of three ways: a complete
// candidate that is also the longest rebuilds the drawing with the copy
// operation into the next filter ("Reduced  "), or every recorded step is
// replayed unchanged into the next filter ("Cancelled"), or recording goes on.
//
// Every operation returns 0 on success and -1 on failure (missing or invalid
// reducer, command or step, or a failing part). The target filter is the
// filter after the reduction filter: every replay and every rebuilt command
// goes there.
#pragma once

#include <cstdint>

struct IMG_Command;
struct IMG_CommandCheck;
struct IMG_CommandFilter;
struct IMG_CommandSequence;
struct IMG_DrawingAttribute;
struct IMG_JobContext;
struct IMG_RopSequence;

constexpr int32_t IMG_REDUCER_STEPS = 4;
constexpr int32_t IMG_REDUCER_CANDIDATES = 4;

// What an operation taking a command or a raster operation reports.
enum IMG_RopReducerOutState : int32_t {
  IMG_REDUCER_REDUCED = 0,    // a reduction was performed; the filter restarts
  IMG_REDUCER_CANCELLED = 1,  // every step was flushed unchanged
  IMG_REDUCER_RECORDING = 2,  // recording goes on
};

struct IMG_RopReducer {
  IMG_JobContext* context;
  int32_t stepIndex;   // the open step, 0 to 3
  int32_t pageNumber;  // printed in every trace
  IMG_DrawingAttribute* startSnapshot;    // the filter's state when recording began (owned)
  IMG_DrawingAttribute* runningSnapshot;  // updated by every recorded command (owned); the
                                          // candidates read it and new steps start from it
  IMG_CommandSequence* steps[IMG_REDUCER_STEPS];  // filled in order; emptied when consumed
  IMG_RopSequence* candidates[IMG_REDUCER_CANDIDATES];
};

// True when (kind, code) is the first row of a variant of the four-step,
// three-step, two-step, one-step or no-draw sequences. Never for the copy
// operations (binary 13, ternary 204).
bool IMG_RopReducer_IsReducible(int32_t ropKind, int32_t ropCode);

// Opens step 0 for (ropKind, ropCode) with every candidate that begins with
// it. Takes over start (a copy of the filter's snapshot), also when it fails;
// NULL when nothing could be set up (everything made is released).
IMG_RopReducer* IMG_RopReducer_Create(IMG_JobContext* context, IMG_DrawingAttribute* start,
                                      int32_t pageNumber, int32_t ropKind, int32_t ropCode);
bool IMG_RopReducer_IsValid(const IMG_RopReducer* reducer);

// Records one command of any category; the reducer takes over the caller's
// reference (on success; a command refused as invalid stays the caller's).
int32_t IMG_RopReducer_AddDrawingCommand(IMG_RopReducer* reducer, IMG_Command* command,
                                         IMG_CommandFilter* target, int32_t* outState);
// Opens the next step. A fifth step has no slot: the attempt is cancelled
// (flushed, out state 1) before it is stored.
int32_t IMG_RopReducer_SetRopMode(IMG_RopReducer* reducer, int32_t ropKind, int32_t ropCode,
                                  IMG_CommandFilter* target, int32_t* outState);
// The page is being shown: reduce when a candidate is complete, else flush.
int32_t IMG_RopReducer_End(IMG_RopReducer* reducer, IMG_CommandFilter* target);
// Cancels: drops the snapshots and candidates and replays every present step
// unchanged.
int32_t IMG_RopReducer_Flush(IMG_RopReducer* reducer, IMG_CommandFilter* target);
// Both snapshots, every candidate and every step, then the record; -1 when a
// part fails (the rest is still released).
int32_t IMG_RopReducer_Destroy(IMG_RopReducer* reducer);

// Destroys the step held in one of the slots and empties the slot (used by
// candidates that consume a step); -1 when no slot holds it.
int32_t IMG_RopReducer_RemoveStep(IMG_RopReducer* reducer, IMG_CommandSequence* step);
// The first check, other than check itself, held in a check slot of any
// candidate that compares equal to check; *found NULL when none.
int32_t IMG_RopReducer_FindEqualCheck(IMG_RopReducer* reducer, IMG_CommandCheck* check,
                                      IMG_CommandCheck** found);

// The budget of recorded bytes: truncate(0.3725 x the display-list pool size).
int32_t IMG_RopReducer_BudgetLimit(IMG_JobContext* context);
// Recorded minus shared bytes over the present steps 0..step index.
int64_t IMG_RopReducer_UsedBytes(const IMG_RopReducer* reducer);

// Re-installs the operations of the snapshots, the steps and the candidates.
int32_t IMG_RopReducer_Rebind(IMG_RopReducer* reducer);
