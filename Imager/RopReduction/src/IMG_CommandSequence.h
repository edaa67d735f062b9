// A recorded step: the commands that arrived while one raster operation was in
// force, the drawing state at the step's start, counters and byte sums kept up
// to date on every add and removal (the reducer's memory budget is a sum over
// its steps), back-references to the candidates that matched it, and the
// replay of its commands into the next filter, unchanged or through a
// converter, removing them as it goes.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"

struct IMG_Command;
struct IMG_CommandConverter;
struct IMG_CommandEvaluator;
struct IMG_CommandFilter;
struct IMG_CommandList;
struct IMG_JobContext;
struct IMG_RopSequence;

constexpr int32_t IMG_SEQUENCE_CANDIDATE_SLOTS = 4;

struct IMG_CommandSequence {
  IMG_JobContext* context;
  int32_t ropKind;  // 0 binary, 1 ternary
  int32_t ropCode;
  uint8_t closed;
  int32_t drawingCount;        // commands of category 16 or 32 added
  int32_t drawPathCount;       // DrawPath commands held
  int32_t clipPathCount;       // ClipPath commands with clip mode 2 held
  int32_t initClipCount;       // InitClip commands held
  int32_t rectangleClipCount;  // SetRectangleClip commands with clip mode 2 held
  int64_t recordedBytes;       // sizes of the commands held
  int64_t sharedBytes;         // sizes of commands replaced by equal shared ones
  IMG_CommandList* commands;   // each node holds one reference
  IMG_DrawingAttribute startState;  // tracking copy of the running snapshot at the start
  IMG_RopSequence* candidates[IMG_SEQUENCE_CANDIDATE_SLOTS];
};

// What a step replay does: the categories replayed (bit 1 also re-issues the
// step's raster operation), the categories kept in the step (a replay whose
// mask shares no bit with them removes every command it visits), the snapshot
// and converter a conversion runs with, and the command after which it stops.
struct IMG_ReplaySpec {
  int32_t replayMask;
  int32_t keepMask;
  IMG_DrawingAttribute* snapshot;
  IMG_CommandConverter* converter;
  IMG_Command* last;
};

struct IMG_SequenceStatistics {
  int32_t ropKind;
  int32_t ropCode;
  int32_t commands;
  int32_t drawingCommands;
  int32_t attributeCommands;
  int32_t clipCommands;
  int32_t totalBytes;
  int32_t drawingBytes;
  int32_t attributeBytes;
  int32_t clipBytes;
};

// NULL after "Cannot allocate object IMG_CommandSequence ..." or when the
// list or the start state cannot be made.
IMG_CommandSequence* IMG_CommandSequence_Create(IMG_JobContext* context, int32_t ropKind,
                                                int32_t ropCode, IMG_DrawingAttribute* running);
bool IMG_CommandSequence_IsValid(const IMG_CommandSequence* step);
int32_t IMG_CommandSequence_Destroy(IMG_CommandSequence* step);
int32_t IMG_CommandSequence_Close(IMG_CommandSequence* step);
// The list takes the caller's reference; on failure the step is unchanged and
// the reference stays the caller's.
int32_t IMG_CommandSequence_AddCommand(IMG_CommandSequence* step, IMG_Command* command,
                                       IMG_DrawingAttribute* running);
int32_t IMG_CommandSequence_RemoveCommands(IMG_CommandSequence* step, int32_t mask,
                                           IMG_Command* last);
int32_t IMG_CommandSequence_AddSharedBytes(IMG_CommandSequence* step, const IMG_Command* command);
int32_t IMG_CommandSequence_GetLastCommand(IMG_CommandSequence* step, IMG_Command** command);
int32_t IMG_CommandSequence_IsEmpty(IMG_CommandSequence* step, int32_t* empty);
int32_t IMG_CommandSequence_ReplayStartAttributes(IMG_CommandSequence* step,
                                                  IMG_CommandFilter* target, uint8_t mask);
int32_t IMG_CommandSequence_SetCopyRop(IMG_CommandSequence* step, IMG_CommandFilter* target);
int32_t IMG_CommandSequence_SetStartAttributes(IMG_CommandSequence* step,
                                               IMG_DrawingAttribute* snapshot);
int32_t IMG_CommandSequence_AttachCandidate(IMG_CommandSequence* step, IMG_RopSequence* candidate);
int32_t IMG_CommandSequence_DetachCandidate(IMG_CommandSequence* step, IMG_RopSequence* candidate);
// Every other attached candidate is marked detached and its slot cleared.
int32_t IMG_CommandSequence_DetachOtherCandidates(IMG_CommandSequence* step,
                                                  IMG_RopSequence* candidate);
// A new evaluator over the step (IMG_CommandEvaluator_Destroy frees it).
int32_t IMG_CommandSequence_CreateEvaluator(IMG_CommandSequence* step,
                                            IMG_CommandEvaluator** evaluator);
// Initialises an evaluator held in place over the step (IMG_CommandEvaluator_Clear ends it).
int32_t IMG_CommandSequence_RunEvaluator(IMG_CommandSequence* step,
                                         IMG_CommandEvaluator* evaluator);
// The colours the step's first drawing is drawn with: the fill colour command
// for draw modes 0 and 2, the stroke colour command for modes 1 and 2 (the
// other none). The commands are borrowed: they stay valid while the step holds
// them (its list or start state); no reference is given.
struct IMG_DrawingColors {
  IMG_Command* fillColor;
  IMG_Command* strokeColor;
  int32_t drawMode;
};
int32_t IMG_CommandSequence_GetDrawingColors(IMG_CommandSequence* step, IMG_DrawingColors* colors);
// None (success) when step holds no clip that replaces the current one
// (InitClip, or ClipPath / SetRectangleClip with clip mode 2); otherwise a new
// clip converter that re-enters the clip made of other's drawing. The caller
// owns the converter's reference.
int32_t IMG_CommandSequence_CreateClipConverter(IMG_CommandSequence* step,
                                                IMG_CommandSequence* other, int32_t selector,
                                                IMG_CommandConverter** converter);
// None (success) for a binary step; for a ternary step a converter that turns
// each DrawImage into a mask of its black (selector 0) or white (1) pixels,
// without colour; selector 2 on a ternary step fails.
int32_t IMG_CommandSequence_CreateColorConverter(int32_t selector, IMG_CommandSequence* step,
                                                 IMG_CommandConverter** converter);
int32_t IMG_CommandSequence_GetStatistics(IMG_CommandSequence* step,
                                          IMG_SequenceStatistics* statistics);
int32_t IMG_CommandSequence_Replay(IMG_CommandSequence* step, IMG_CommandFilter* target,
                                   const IMG_ReplaySpec* spec);
// Turns the step's state and drawing into clip construction between the
// target's StartClip and EndClip (ternary steps through the colour converter
// of the selector). With noClip set every visited command leaves the step,
// otherwise all stay. restoreMask receives the state categories the replay
// changed in the target (4).
int32_t IMG_CommandSequence_ReplayAsClip(IMG_CommandSequence* step, IMG_CommandFilter* target,
                                         int32_t selector, int32_t noClip, int32_t* restoreMask);
int32_t IMG_CommandSequence_Rebind(IMG_CommandSequence* step);

// The command predicates of the lists, built here.
struct IMG_CommandKindPredicate;
struct IMG_CommandCategoryPredicate;
int32_t IMG_CommandSequence_KindPredicate(IMG_CommandKindPredicate* predicate,
                                          IMG_JobContext* context, const uint16_t* kinds,
                                          int32_t count);
int32_t IMG_CommandSequence_CategoryPredicate(IMG_CommandCategoryPredicate* predicate,
                                              IMG_JobContext* context, uint8_t mask);
