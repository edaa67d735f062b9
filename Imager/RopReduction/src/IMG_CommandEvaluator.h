// Walks the commands of one recorded step from its first command onward and
// keeps a drawing-attribute snapshot showing the state in force at the command
// it stands on (that command included): it starts from the step's starting
// snapshot and applies every command it passes, exactly once. The checks hold
// evaluators to judge each drawing in the state it was drawn in.
//
// Every operation returns 0 or -1 and fails for a missing evaluator or one
// without owner. An evaluator never moves backward; once past the end of its
// list it stays there (commands appended later are not seen).
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"

struct IMG_Command;
struct IMG_CommandSequence;
struct IMG_JobContext;

struct IMG_CommandEvaluator {
  IMG_JobContext* owner;
  uint8_t started;            // 0 until the first move
  IMG_CommandSequence* step;  // the step walked
  IMG_CommandList* list;      // the step's command list
  IMG_CommandListIterator position;  // its current node: none before the first move and at the end
  IMG_DrawingAttribute snapshot;     // the state in force at the current command
};

// NULL after "Cannot allocate object IMG_CommandEvaluator ..." or on invalid arguments.
IMG_CommandEvaluator* IMG_CommandEvaluator_Create(IMG_JobContext* owner, IMG_CommandSequence* step);
// For evaluators held inside other records.
int32_t IMG_CommandEvaluator_Init(IMG_CommandEvaluator* evaluator, IMG_JobContext* owner,
                                  IMG_CommandSequence* step);
// Releases the snapshot's references; the record stays.
int32_t IMG_CommandEvaluator_Clear(IMG_CommandEvaluator* evaluator);
// Clears and frees a record made by IMG_CommandEvaluator_Create.
int32_t IMG_CommandEvaluator_Destroy(IMG_CommandEvaluator* evaluator);
// Moves to the next command whose category shares a bit with mask (255: the
// next command); NULL current at the end.
int32_t IMG_CommandEvaluator_Next(IMG_CommandEvaluator* evaluator, uint8_t mask);
// Moves to the next command of a drawing kind, whatever its category.
int32_t IMG_CommandEvaluator_NextDrawing(IMG_CommandEvaluator* evaluator);
int32_t IMG_CommandEvaluator_GetCurrent(IMG_CommandEvaluator* evaluator, IMG_Command** command);
int32_t IMG_CommandEvaluator_GetLast(IMG_CommandEvaluator* evaluator, IMG_Command** command);
// Read-only search from the command after the current one: the first command
// equal to command; none once a command sharing a bit with stopMask is met.
int32_t IMG_CommandEvaluator_FindEqual(IMG_CommandEvaluator* evaluator, const IMG_Command* command,
                                       uint8_t stopMask, IMG_Command** found);
// Puts found in place of the current command (which is released); the step
// counts the replaced bytes as shared.
int32_t IMG_CommandEvaluator_ShareCurrent(IMG_CommandEvaluator* evaluator, IMG_Command* found);
// Two evaluators that have not moved: equal on the same list when their
// snapshots hold the same commands.
int32_t IMG_CommandEvaluator_Compare(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b,
                                     int32_t* equal);

// Queries of the snapshot.
int32_t IMG_CommandEvaluator_AttributesEqual(IMG_CommandEvaluator* a, IMG_CommandEvaluator* b,
                                             int32_t* equal);
int32_t IMG_CommandEvaluator_IsColorBlack(IMG_CommandEvaluator* evaluator, int32_t* black);
int32_t IMG_CommandEvaluator_IsColorBWPattern(IMG_CommandEvaluator* evaluator, int32_t* pattern);
int32_t IMG_CommandEvaluator_GetDrawMode(IMG_CommandEvaluator* evaluator, int32_t* mode);
int32_t IMG_CommandEvaluator_GetColorCommand(IMG_CommandEvaluator* evaluator, int32_t which,
                                             IMG_Command** command);
int32_t IMG_CommandEvaluator_GetClipKind(IMG_CommandEvaluator* evaluator, int32_t* kind);

// Whether kind is one at which IMG_CommandEvaluator_NextDrawing stops.
bool IMG_CommandEvaluator_IsDrawingKind(uint16_t kind);
