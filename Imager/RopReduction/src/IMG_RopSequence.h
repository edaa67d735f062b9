// A ROP sequence candidate: one known pattern of raster operations that could
// explain the steps the reducer has recorded so far. The candidate walks its
// pattern's rows as steps arrive, runs the row's checks over the commands of
// each step, notices when the pattern is complete and, when chosen, rebuilds
// the recorded drawing into the next filter with a copy raster operation.
// The common record and operations live here; the five kinds
// (IMG_RopSequence1StepNoDraw, 1Step, 2Step, 3Step, 4Step) add their pattern
// tables, completion tests and reductions.
#pragma once

#include <cstdint>

struct IMG_Command;
struct IMG_CommandCheck;
struct IMG_CommandConverter;
struct IMG_CommandFilter;
struct IMG_CommandSequence;
struct IMG_DrawingAttribute;
struct IMG_JobContext;
struct IMG_RopReducer;
struct IMG_RopSequence;

constexpr int32_t IMG_ROP_SEQUENCE_ENTRIES = 4;
constexpr int32_t IMG_ROP_SEQUENCE_CHECKS = 2;

// Candidate kinds.
enum IMG_RopSequenceKind : int32_t {
  IMG_ROP_SEQUENCE_1STEP = 1,
  IMG_ROP_SEQUENCE_1STEP_NODRAW = 2,
  IMG_ROP_SEQUENCE_2STEP = 3,
  IMG_ROP_SEQUENCE_3STEP = 4,
  IMG_ROP_SEQUENCE_4STEP = 5
};

// Answers of AcceptStep, AcceptCommand and EndOfInput.
enum IMG_RopSequenceState : int32_t {
  IMG_ROP_SEQUENCE_MATCHING = 0,  // keep matching
  IMG_ROP_SEQUENCE_DROP = 1,      // drop this candidate
  IMG_ROP_SEQUENCE_COMPLETE = 2   // keep it and stop matching
};

// One row of a pattern table.
struct IMG_RopPatternRow {
  int32_t ropKind;  // 0 binary, 1 ternary
  int32_t ropCode;
  int32_t required;    // 1: a step must match this row; 0: may be skipped
  int32_t check1Code;  // 0 none, 1 colour, 2 black-and-white pattern, 3 equality,
                       // 4 shape equality, 5 clip usage
  int32_t check1Step;  // earlier entry a comparing check compares with, or -1
  int32_t check2Code;
  int32_t check2Step;
  int32_t roleBits;  // 1, 2, 4 or 8: how the reduction finds this row's step
  int32_t selector;  // 0 black pixels count, 1 white pixels count, 2 graphics
};

// Class limits are two 32-bit pixel-class masks (classes 1 black, 2 white,
// 4 other): the classes forbidden in the second image of a shape comparison
// where the first image is white, and where it is black.

struct IMG_RopSequenceEntry {
  const IMG_RopPatternRow* row;  // none when the entry is empty
  IMG_CommandSequence* step;     // none when empty or removed
};

struct IMG_RopSequenceResult {
  int32_t state;         // IMG_RopSequenceState
  const char* message;   // for the reducer's trace, or none
  IMG_Command* command;  // the command a check objected to, or none
};

typedef int32_t (*IMG_RopSequenceDestroyOp)(IMG_RopSequence* candidate);
typedef int32_t (*IMG_RopSequenceExecuteOp)(IMG_RopSequence* candidate, IMG_CommandFilter* target);
typedef int32_t (*IMG_RopSequenceIsCompleteOp)(IMG_RopSequence* candidate, int32_t* complete);
typedef const int32_t* (*IMG_RopSequenceClassLimitsOp)(IMG_RopSequence* candidate, int32_t variant);

struct IMG_RopSequence {
  IMG_RopSequenceDestroyOp destroy;
  IMG_RopSequenceExecuteOp execute;
  IMG_RopSequenceIsCompleteOp isComplete;
  IMG_RopSequenceClassLimitsOp getClassLimits;
  IMG_JobContext* owner;
  int32_t kind;                      // IMG_RopSequenceKind
  const IMG_RopPatternRow* pattern;  // the variant's first row
  int32_t rowCount;
  int32_t variant;
  int32_t lastEntry;  // index of the last matched entry
  uint8_t detached;   // its steps went to another candidate's reduction
  uint8_t complete;   // the completion test succeeded once
  IMG_RopSequenceEntry entries[IMG_ROP_SEQUENCE_ENTRIES];
  IMG_RopReducer* reducer;                            // owns the steps
  IMG_Command* completionCommand;                     // no reference held
  IMG_DrawingAttribute* completionSnapshot;           // owned
  IMG_CommandCheck* checks[IMG_ROP_SEQUENCE_CHECKS];  // one reference each
};

// The GetClassLimits of every kind but the two-step one: none.
const int32_t* IMG_RopSequence_NoClassLimits(IMG_RopSequence* candidate, int32_t variant);

// Common operations: 0 / -1 unless stated; each fails on an invalid candidate.
bool IMG_RopSequence_IsValid(const IMG_RopSequence* candidate);
int32_t IMG_RopSequence_Init(IMG_RopSequence* candidate, IMG_JobContext* owner, int32_t kind,
                             IMG_RopReducer* reducer, const IMG_RopPatternRow* firstRow,
                             int32_t rowCount, int32_t variant, IMG_CommandSequence* firstStep);
// The raster operation changed: the reducer closed the previous step and
// opened newStep.
int32_t IMG_RopSequence_AcceptStep(IMG_RopSequence* candidate, IMG_CommandSequence* newStep,
                                   IMG_RopSequenceResult* result);
// A command was added to the current step.
int32_t IMG_RopSequence_AcceptCommand(IMG_RopSequence* candidate, IMG_RopSequenceResult* result);
// Recording ended.
int32_t IMG_RopSequence_EndOfInput(IMG_RopSequence* candidate, IMG_RopSequenceResult* result);
int32_t IMG_RopSequence_CheckCompletion(IMG_RopSequence* candidate, int32_t* complete);
int32_t IMG_RopSequence_Execute(IMG_RopSequence* candidate, IMG_CommandFilter* target);
int32_t IMG_RopSequence_DetachOthers(IMG_RopSequence* candidate);
int32_t IMG_RopSequence_SetDetached(IMG_RopSequence* candidate);
int32_t IMG_RopSequence_IsDetached(IMG_RopSequence* candidate, int32_t* detached);
// The step of the n-th (from 1) entry whose row shares a role bit with the
// mask; none (still success) when there is none.
int32_t IMG_RopSequence_FindStepByRole(IMG_RopSequence* candidate, int32_t roleMask, int32_t n,
                                       IMG_CommandSequence** step);
const IMG_RopPatternRow* IMG_RopSequence_FindRow(IMG_RopSequence* candidate,
                                                 const IMG_CommandSequence* step);
IMG_CommandSequence* IMG_RopSequence_GetEntryStep(IMG_RopSequence* candidate, int32_t index);
// Has the reducer destroy the step and empties every entry holding it.
int32_t IMG_RopSequence_RemoveStep(IMG_RopSequence* candidate, IMG_CommandSequence* step);
// Detaches from the steps (unless detached), releases the checks, destroys
// the completion snapshot.
int32_t IMG_RopSequence_Finalize(IMG_RopSequence* candidate);
// Slot 0 through the candidate's operations; NULL: -1.
int32_t IMG_RopSequence_Destroy(IMG_RopSequence* candidate);
// Re-installs the checks' operations, used by the kinds' rebinders.
int32_t IMG_RopSequence_Rebind(IMG_RopSequence* candidate);

// What the five kinds share: their table with their own operations, how a
// record is made and how the variants are tried.
typedef IMG_RopSequence* (*IMG_RopSequenceConstructor)(int32_t variant, IMG_JobContext* owner,
                                                       IMG_RopReducer* reducer,
                                                       IMG_CommandSequence* firstStep);
struct IMG_RopSequenceKindTable {
  int32_t kind;
  int32_t variants;
  int32_t rowCount;
  const IMG_RopPatternRow* rows;  // variants x rowCount rows
  IMG_RopSequenceExecuteOp execute;
  IMG_RopSequenceIsCompleteOp isComplete;
  IMG_RopSequenceClassLimitsOp getClassLimits;
};
// Slot 0 of every kind: finalizes and frees the record; the finalize result.
int32_t IMG_RopSequence_DestroyRecord(IMG_RopSequence* candidate);
// Allocates (the kind's name, source and line in the message), initialises
// for the variant and installs the kind's operations; NULL on any failure.
IMG_RopSequence* IMG_RopSequence_New(int32_t variant, IMG_JobContext* owner,
                                     IMG_RopReducer* reducer, IMG_CommandSequence* firstStep,
                                     const IMG_RopSequenceKindTable* table, const char* name,
                                     const char* path, int32_t line);
// Tries the variants in table order until capacity candidates are stored.
int32_t IMG_RopSequence_CreateVariants(IMG_JobContext* owner, IMG_RopReducer* reducer,
                                       IMG_CommandSequence* firstStep, IMG_RopSequence** out,
                                       int32_t capacity, const IMG_RopSequenceKindTable* table,
                                       IMG_RopSequenceConstructor construct);
bool IMG_RopSequence_IsFirstRopOf(const IMG_RopSequenceKindTable* table, int32_t ropKind,
                                  int32_t ropCode);

// For the kinds' reductions.
// The step holds no clip that replaces the current one (InitClip, ClipPath or
// SetRectangleClip with clip mode 2).
bool IMG_RopSequence_StepHasNoClip(const IMG_CommandSequence* step);
// The n-th step of a role (see FindStepByRole); none when missing.
IMG_CommandSequence* IMG_RopSequence_StepOfRole(IMG_RopSequence* candidate, int32_t roleMask,
                                                int32_t n);
// Replays a step into the target ({mask, keep, snapshot, converter, last}).
int32_t IMG_RopSequence_ReplayStep(IMG_CommandSequence* step, IMG_CommandFilter* target,
                                   int32_t mask, int32_t keep, IMG_DrawingAttribute* snapshot,
                                   IMG_CommandConverter* converter, IMG_Command* last);
// A kind's rebinder: re-installs the kind's operations and the variant's
// pattern rows, then rebinds the checks, completion command and snapshot.
int32_t IMG_RopSequence_RebindKind(IMG_RopSequence* candidate,
                                   const IMG_RopSequenceKindTable* table);

// The four entries of a kind (IsFirstRop, the constructor with the kind's
// allocation line, CreateAll, Rebind) over its table.
#define IMG_ROP_SEQUENCE_DEFINE_KIND(Kind, table, line)                                            \
  bool IMG_RopSequence##Kind##_IsFirstRop(int32_t ropKind, int32_t ropCode) {                      \
    return IMG_RopSequence_IsFirstRopOf(&(table), ropKind, ropCode);                               \
  }                                                                                                \
  IMG_RopSequence* IMG_RopSequence##Kind##_Create(int32_t variant, IMG_JobContext* owner,          \
                                                  IMG_RopReducer* reducer,                         \
                                                  IMG_CommandSequence* firstStep) {                \
    return IMG_RopSequence_New(variant, owner, reducer, firstStep, &(table),                       \
                               "IMG_RopSequence" #Kind, __FILE__, line);                           \
  }                                                                                                \
  int32_t IMG_RopSequence##Kind##_CreateAll(IMG_JobContext* owner, IMG_RopReducer* reducer,        \
                                            IMG_CommandSequence* firstStep, IMG_RopSequence** out, \
                                            int32_t capacity) {                                    \
    return IMG_RopSequence_CreateVariants(owner, reducer, firstStep, out, capacity, &(table),      \
                                          IMG_RopSequence##Kind##_Create);                         \
  }                                                                                                \
  int32_t IMG_RopSequence##Kind##_Rebind(IMG_RopSequence* candidate) {                             \
    return IMG_RopSequence_RebindKind(candidate, &(table));                                        \
  }
