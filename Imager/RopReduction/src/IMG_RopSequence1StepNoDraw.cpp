#include "Imager/RopReduction/src/IMG_RopSequence1StepNoDraw.h"

#include "Imager/RopReduction/src/IMG_CommandSequence.h"

namespace {

// kind, code, required, check 1 (code, step), check 2 (code, step), roles, selector
constexpr IMG_RopPatternRow ROWS[] = {
    {0, 11, 1, 0, -1, 0, -1, 8, 2},
    {1, 0xAA, 1, 0, -1, 0, -1, 8, 2},
};

int32_t isComplete(IMG_RopSequence* c, int32_t* complete) {
  if (!IMG_RopSequence_IsValid(c) || complete == nullptr) return -1;
  const IMG_CommandSequence* step = IMG_RopSequence_StepOfRole(c, 8, 1);
  *complete = step != nullptr && step->closed != 0 ? 1 : 0;
  return 0;
}

// The page stays as it was: the step's commands are dropped.
int32_t execute(IMG_RopSequence* c, IMG_CommandFilter* target) {
  if (!IMG_RopSequence_IsValid(c) || target == nullptr) return -1;
  IMG_CommandSequence* step = IMG_RopSequence_StepOfRole(c, 8, 1);
  if (step == nullptr) return -1;
  return IMG_CommandSequence_RemoveCommands(step, 255, nullptr);
}

constexpr IMG_RopSequenceKindTable TABLE = {
    IMG_ROP_SEQUENCE_1STEP_NODRAW, 2, 1, ROWS, execute, isComplete, IMG_RopSequence_NoClassLimits};

}  // namespace

IMG_ROP_SEQUENCE_DEFINE_KIND(1StepNoDraw, TABLE, 142)
