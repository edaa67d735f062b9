// Command checks: a ROP sequence candidate is only a guess from the raster
// operations; a check bound to one recorded step decides, for every command
// added to that step, whether it really fits the pattern (a black pen, a
// black-and-white image, no clip, the same drawing as an earlier step), with
// a message when it does not. A check walks its step with an evaluator as the
// commands are recorded and never re-reads one.
//
// Checks are reference counted and keep the answer for the last command they
// judged, so that several candidates waiting on the same step share one check
// and evaluate each command once.
//
// One-step checks (GraphicsColor, ImageColor, ClipUsage) look at one step;
// step-pair checks (GraphicsShapeEquality, ImageShapeEquality, Equality)
// compare the step with an earlier step of the same candidate, holding a
// second evaluator over the earlier step. The constructors of the six kinds
// are in IMG_CommandCheckOneStep.h and IMG_CommandCheckStepPair.h.
//
// Every operation returns 0 on success and -1 on failure. A command that is
// merely not acceptable is no failure: it yields a result with its message.
#pragma once

#include <cstdint>

#include "Imager/RopReduction/src/IMG_CommandEvaluator.h"

struct IMG_Command;
struct IMG_CommandCheck;
struct IMG_CommandSequence;
struct IMG_JobContext;

enum IMG_CommandCheckType : int32_t {
  IMG_CHECK_GRAPHICS_COLOR = 1,
  IMG_CHECK_IMAGE_COLOR = 2,
  IMG_CHECK_GRAPHICS_SHAPE_EQUALITY = 3,
  IMG_CHECK_IMAGE_SHAPE_EQUALITY = 4,
  IMG_CHECK_EQUALITY = 5,
  IMG_CHECK_CLIP_USAGE = 6,
};

// The answer for one command: acceptable 1 yes, 0 no; the command judged; the
// message (none when acceptable). Messages are static texts.
struct IMG_CommandCheckResult {
  uint8_t acceptable;
  IMG_Command* command;
  const char* message;
};

typedef int32_t (*IMG_CommandCheckCompareOp)(IMG_CommandCheck* check, IMG_CommandCheck* other,
                                             int32_t* equal);
typedef int32_t (*IMG_CommandCheckDestroyOp)(IMG_CommandCheck* check);
typedef int32_t (*IMG_CommandCheckEvaluateOp)(IMG_CommandCheck* check, IMG_Command* command,
                                              IMG_CommandCheckResult* result);
// The kind's own test. One-step kinds get no counterpart (NULL); step-pair
// kinds get the earlier step's next drawing, or NULL when it has no more.
typedef int32_t (*IMG_CommandCheckTestOp)(IMG_CommandCheck* check, IMG_Command* command,
                                          IMG_Command* counterpart,
                                          IMG_CommandCheckResult* result);
// Step-pair checks: the command to judge in place of the one recorded.
typedef int32_t (*IMG_CommandCheckMapOp)(IMG_CommandCheck* check, IMG_Command* command,
                                         IMG_Command** mapped);

struct IMG_CommandCheck {
  IMG_CommandCheckCompareOp compare;    // slot 0
  IMG_CommandCheckDestroyOp destroy;    // slot 1: reference count 0 required
  IMG_CommandCheckEvaluateOp evaluate;  // slot 2
  IMG_JobContext* owner;                // allocation and log context
  IMG_CommandEvaluator evaluator;       // walks this step's commands
  IMG_CommandCheckResult cached;        // answer for the last command; {1, none, none} at first
  int32_t type;                         // IMG_CommandCheckType
  uint32_t references;                  // 1 at creation
  IMG_CommandCheckTestOp test;
  // The parameter: GraphicsColor's pattern flag (0 black required, 1 a
  // black-and-white pattern required), the step-pair checks' Map.
  int32_t patternFlag;
  IMG_CommandCheckMapOp map;
  IMG_CommandEvaluator second;   // step-pair checks: walks the earlier step
  const int32_t* classLimits;    // ImageShapeEquality: two class masks, owned by the caller
  // GraphicsShapeEquality: the one solid colour the step draws with, taken at
  // its first drawing (the reduction recolours with it).
  uint8_t hasSolid;
  int32_t solidForm;  // 1 one grey byte, otherwise three bytes
  uint8_t solid[3];
};

// Stores owner and type, initialises the evaluator on the step, clears the
// operations, count 1, cached result {1, none, none}; then installs the common
// Compare and the one-step Evaluate. Fails for a missing check, owner or step.
int32_t IMG_CommandCheck_Init(IMG_CommandCheck* check, IMG_JobContext* owner, int32_t type,
                              IMG_CommandSequence* step);
// Present, with an owner and the three operations.
bool IMG_CommandCheck_IsValid(const IMG_CommandCheck* check);
// One reference less; at 0 the check is destroyed. Fails when the count is
// already 0 or Destroy fails.
int32_t IMG_CommandCheck_Release(IMG_CommandCheck* check);
// Replaces the check held in *slot: the same check does nothing; otherwise the
// old one is released (its failure fails) and the new one gains a reference.
// A NULL check empties the slot.
int32_t IMG_CommandCheck_Assign(IMG_CommandCheck** slot, IMG_CommandCheck* check);
// The entry used by candidates after every command added to the step: judges
// the step's last command (once; a shared check answers from its cache).
int32_t IMG_CommandCheck_Evaluate(IMG_CommandCheck* check, IMG_CommandCheckResult* result);
// Slot 0 of the check (used to find an equal check to share).
int32_t IMG_CommandCheck_Compare(IMG_CommandCheck* check, IMG_CommandCheck* other,
                                 int32_t* equal);
// Slot 1: frees a check whose count is 0 (clears the evaluators that were
// initialised); fails and frees nothing while references remain.
int32_t IMG_CommandCheck_Destroy(IMG_CommandCheck* check);
int32_t IMG_CommandCheckResult_Set(IMG_CommandCheckResult* result, uint8_t acceptable,
                                   IMG_Command* command, const char* message);

// Common operations the kinds install.
int32_t IMG_CommandCheck_CommonCompare(IMG_CommandCheck* check, IMG_CommandCheck* other,
                                       int32_t* equal);
int32_t IMG_CommandCheck_OneStepEvaluate(IMG_CommandCheck* check, IMG_Command* command,
                                         IMG_CommandCheckResult* result);
int32_t IMG_CommandCheck_DestroyRecord(IMG_CommandCheck* check);
// A kind's rebinder: installs its operations (Destroy is the common one) in a
// record of that type; -1 for a missing record or another type.
int32_t IMG_CommandCheck_Install(IMG_CommandCheck* check, int32_t type,
                                 IMG_CommandCheckCompareOp compare,
                                 IMG_CommandCheckEvaluateOp evaluate, IMG_CommandCheckTestOp test,
                                 IMG_CommandCheckMapOp map);
// Frees a record whose construction failed, whatever its count.
void IMG_CommandCheck_Discard(IMG_CommandCheck* check);
// Allocates a check record from the display-list pool; NULL after "Cannot
// allocate object <name> file = <path> line = <line>".
IMG_CommandCheck* IMG_CommandCheck_Allocate(IMG_JobContext* owner, const char* name,
                                            const char* path, int32_t line);
