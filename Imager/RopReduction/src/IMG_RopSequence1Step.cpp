/*
 * Recognises one step drawn with a single ternary raster operation (0x88, 0xBB, 0xB8 or 0xE2) and
 * rebuilds it with the copy operation. The table holds four one-row variants, each with a colour
 * check, role bit 1 and the black-pixel selector, except 0xE2, which uses the white one.
 * isComplete waits for that step to be closed. execute then sets the target's copy operation and
 * replays the step's commands through a converter that turns images into masks.
 */
#include "Imager/RopReduction/src/IMG_RopSequence1Step.h"

#include "Imager/RopReduction/src/IMG_CommandConverterDiToDm.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"

namespace {

// kind, code, required, check 1 (code, step), check 2 (code, step), roles, selector
constexpr IMG_RopPatternRow ROWS[] = {
    {1, 0x88, 1, 1, -1, 0, -1, 1, 0},
    {1, 0xBB, 1, 1, -1, 0, -1, 1, 0},
    {1, 0xB8, 1, 1, -1, 0, -1, 1, 0},
    {1, 0xE2, 1, 1, -1, 0, -1, 1, 1},
};

// Complete only once the role-1 step exists and the reducer has closed it, so a step still taking
// commands keeps the candidate matching.
int32_t isComplete(IMG_RopSequence* c, int32_t* complete) {
  if (!IMG_RopSequence_IsValid(c) || complete == nullptr) return -1;
  const IMG_CommandSequence* step = IMG_RopSequence_StepOfRole(c, 1, 1);
  *complete = step != nullptr && step->closed != 0 ? 1 : 0;
  return 0;
}

// Each black-and-white image becomes a mask of the pixels that paint: black
// (AND source) or white (OR NOT source) in that colour, or the current brush
// where the source selects the pattern.
int32_t execute(IMG_RopSequence* c, IMG_CommandFilter* target) {
  if (!IMG_RopSequence_IsValid(c) || target == nullptr) return -1;
  IMG_CommandSequence* step = IMG_RopSequence_StepOfRole(c, 1, 1);
  if (step == nullptr) return -1;
  const IMG_RopPatternRow* row = IMG_RopSequence_FindRow(c, step);
  if (row == nullptr || row->selector == 2 || row->ropKind != 1) return -1;
  static const uint8_t BLACK[3] = {0, 0, 0};
  static const uint8_t WHITE[3] = {255, 255, 255};
  const uint8_t* colour = nullptr;
  // 0x88 paints black and 0xBB white, which also gives the converter flag 1; 0xB8 and 0xE2 pass no
  // colour and flag 0.
  switch (row->ropCode) {
    case 0x88:
      colour = BLACK;
      break;
    case 0xBB:
      colour = WHITE;
      break;
    case 0xB8:
    case 0xE2:
      break;
    default:
      return -1;
  }
  IMG_CommandConverter* converter = IMG_CommandConverterDiToDm_Create(
      c->owner, row->selector, colour != nullptr ? 1 : 0, 0, colour, 1);
  if (converter == nullptr) return -1;
  IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(&step->startState);
  int32_t result = -1;
  if (snapshot != nullptr && IMG_CommandSequence_SetCopyRop(step, target) == 0)
    result = IMG_RopSequence_ReplayStep(step, target, 62, 0, snapshot, converter, nullptr);
  // Cleanup runs whatever the replay returned; a failing destroy or release turns a success into
  // -1.
  if (snapshot != nullptr && IMG_DrawingAttribute_Destroy(snapshot) != 0) result = -1;
  if (IMG_CommandConverter_Release(converter) != 0) result = -1;
  return result;
}

constexpr IMG_RopSequenceKindTable TABLE = {
    IMG_ROP_SEQUENCE_1STEP, 4, 1, ROWS, execute, isComplete, IMG_RopSequence_NoClassLimits};

}  // namespace

IMG_ROP_SEQUENCE_DEFINE_KIND(1Step, TABLE, 162)
