#include "Imager/RopReduction/src/IMG_RopSequence2Step.h"

#include "Imager/RopReduction/src/IMG_CommandConverter.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/src/IMG_CommandFilter.h"

namespace {

// kind, code, required, check 1 (code, step), check 2 (code, step), roles, selector
constexpr IMG_RopPatternRow ROWS[] = {
    {1, 0x88, 1, 1, -1, 5, -1, 2, 0}, {1, 0x66, 1, 4, 0, 0, -1, 1, 2},
    {1, 0x88, 1, 1, -1, 5, -1, 2, 0}, {1, 0xEE, 1, 4, 0, 0, -1, 1, 2},
    {1, 0xEE, 1, 1, -1, 5, -1, 2, 1}, {1, 0x88, 1, 4, 0, 0, -1, 1, 2},
    {1, 0x22, 1, 1, -1, 5, -1, 2, 1}, {1, 0xEE, 1, 4, 0, 0, -1, 1, 2},
};

// {forbidden where the first image is white, where it is black}
constexpr int32_t CLASS_LIMITS[4][2] = {{6, 0}, {6, 0}, {0, 5}, {0, 6}};

int32_t isComplete(IMG_RopSequence* c, int32_t* complete) {
  if (!IMG_RopSequence_IsValid(c) || complete == nullptr) return -1;
  const IMG_CommandSequence* a = IMG_RopSequence_StepOfRole(c, 2, 1);
  const IMG_CommandSequence* b = IMG_RopSequence_StepOfRole(c, 1, 1);
  *complete = a != nullptr && b != nullptr && a->drawingCount == b->drawingCount ? 1 : 0;
  return 0;
}

// B drawn with the copy operation inside the clip made of the pixels of A
// that let it through.
int32_t execute(IMG_RopSequence* c, IMG_CommandFilter* target) {
  if (!IMG_RopSequence_IsValid(c) || target == nullptr) return -1;
  IMG_CommandSequence* a = IMG_RopSequence_StepOfRole(c, 2, 1);
  IMG_CommandSequence* b = IMG_RopSequence_StepOfRole(c, 1, 1);
  if (a == nullptr || b == nullptr) return -1;
  const IMG_RopPatternRow* row = IMG_RopSequence_FindRow(c, a);
  if (row == nullptr || row->selector == 2) return -1;
  const int32_t s = row->selector;
  // Everything that can fail before anything is sent.
  IMG_CommandConverter* clip = nullptr;
  if (IMG_CommandSequence_CreateClipConverter(b, a, s, &clip) != 0) return -1;
  IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(&b->startState);
  if (snapshot == nullptr) {
    if (clip != nullptr) IMG_CommandConverter_Release(clip);
    return -1;
  }
  const int32_t noClip = IMG_RopSequence_StepHasNoClip(b) ? 1 : 0;
  int32_t restore = 0;
  int32_t result = -1;
  if (IMG_CommandSequence_SetCopyRop(b, target) == 0 &&
      IMG_CommandSequence_ReplayStartAttributes(b, target, 8) == 0 &&
      target->operations.SaveClip(target) == 0) {
    if (IMG_CommandSequence_ReplayAsClip(a, target, s, noClip, &restore) == 0 &&
        IMG_CommandSequence_ReplayStartAttributes(b, target, 6) == 0 &&
        IMG_RopSequence_ReplayStep(b, target, 62, 0, snapshot, clip, c->completionCommand) == 0 &&
        IMG_RopSequence_RemoveStep(c, a) == 0)
      result = 0;
    // The clip saved above is given back whatever happened in between.
    if (target->operations.RestoreClip(target) != 0) result = -1;
  }
  if (IMG_DrawingAttribute_Destroy(snapshot) != 0) result = -1;
  if (clip != nullptr && IMG_CommandConverter_Release(clip) != 0) result = -1;
  return result;
}

constexpr IMG_RopSequenceKindTable TABLE = {
    IMG_ROP_SEQUENCE_2STEP, 4, 2, ROWS, execute, isComplete, IMG_RopSequence2Step_GetClassLimits};

}  // namespace

const int32_t* IMG_RopSequence2Step_GetClassLimits(IMG_RopSequence*, int32_t variant) {
  if (variant < 0 || variant > 3) return nullptr;
  return CLASS_LIMITS[variant];
}

IMG_ROP_SEQUENCE_DEFINE_KIND(2Step, TABLE, 228)
