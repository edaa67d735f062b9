/*
 * Recognises a single four-row pattern: a ternary 0x66 step E1, a binary step R with colour and
 * clip checks, a step E2 checked as equal to E1, and a binary step E3 checked for the same shape
 * as R. isComplete compares R with E3. orColour reads from E3 the colour that execute needs.
 * execute builds its converter chain and snapshot before sending any command.
 */
#include "Imager/RopReduction/src/IMG_RopSequence4Step.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandConverter.h"
#include "Imager/RopReduction/src/IMG_CommandConverterDiColor.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/src/IMG_CommandFilter.h"

namespace {

// kind, code, required, check 1 (code, step), check 2 (code, step), roles, selector
constexpr IMG_RopPatternRow ROWS[] = {
    {1, 0x66, 1, 1, -1, 0, -1, 1, 1},
    {0, 13, 1, 1, -1, 5, -1, 2, 2},
    {1, 0x66, 1, 3, 0, 0, -1, 1, 1},
    {0, 15, 1, 4, 1, 0, -1, 1, 2},
};

// Complete once E3, the third role-1 step, has as many drawings as R; while E3 is missing the
// answer is 0 with success.
int32_t isComplete(IMG_RopSequence* c, int32_t* complete) {
  if (!IMG_RopSequence_IsValid(c) || complete == nullptr) return -1;
  const IMG_CommandSequence* r = IMG_RopSequence_StepOfRole(c, 2, 1);
  const IMG_CommandSequence* e3 = IMG_RopSequence_StepOfRole(c, 1, 3);
  *complete = r != nullptr && e3 != nullptr && r->drawingCount == e3->drawingCount ? 1 : 0;
  return 0;
}

// The colour E3 ORs over the shape: its first drawing's fill colour under
// draw mode fill, its stroke colour otherwise; a solid colour only.
const IMG_CommandSetSolidColor* orColour(IMG_CommandSequence* e3) {
  IMG_DrawingColors colours;
  if (IMG_CommandSequence_GetDrawingColors(e3, &colours) != 0) return nullptr;
  // Draw mode 0 picks the fill colour; any colour command other than a solid one makes the
  // reduction fail with -1.
  const IMG_Command* colour = colours.drawMode == 0 ? colours.fillColor : colours.strokeColor;
  if (colour == nullptr || colour->kind != IMG_COMMAND_SET_SOLID_COLOR) return nullptr;
  return reinterpret_cast<const IMG_CommandSetSolidColor*>(colour);
}

// Inside R's shape the image's black pixels take E3's colour and its white
// pixels stay white: R's black, then E2 recoloured with the copy operation
// inside the clip made of R's shape. E3 stays and is replayed as recorded.
int32_t execute(IMG_RopSequence* c, IMG_CommandFilter* target) {
  if (!IMG_RopSequence_IsValid(c) || target == nullptr) return -1;
  IMG_CommandSequence* e1 = IMG_RopSequence_StepOfRole(c, 1, 1);
  IMG_CommandSequence* e2 = IMG_RopSequence_StepOfRole(c, 1, 2);
  IMG_CommandSequence* e3 = IMG_RopSequence_StepOfRole(c, 1, 3);
  IMG_CommandSequence* r = IMG_RopSequence_StepOfRole(c, 2, 1);
  if (e1 == nullptr || e2 == nullptr || e3 == nullptr || r == nullptr) return -1;
  const IMG_RopPatternRow* row = IMG_RopSequence_FindRow(c, r);
  if (row == nullptr) return -1;
  const int32_t s = row->selector;
  const IMG_CommandSetSolidColor* colour = orColour(e3);
  if (colour == nullptr) return -1;
  // Everything that can fail before anything is sent.
  IMG_CommandConverter* converter = nullptr;
  // The clip converter from E2 and R may be empty; the recolour converter is then used alone.
  if (IMG_CommandSequence_CreateClipConverter(e2, r, s, &converter) != 0) return -1;
  IMG_CommandConverter* recolour =
      IMG_CommandConverterDiColor_Create(c->owner, colour->colorForm, colour->colour.colour, 0);
  int32_t made = recolour != nullptr ? 0 : -1;
  // With a clip, the recolour converter is chained after it and its own reference dropped;
  // converter then holds the chain and is released at the end, even if chaining failed.
  if (made == 0 && converter != nullptr) {
    made = IMG_CommandConverter_Append(converter, recolour);
    if (IMG_CommandConverter_Release(recolour) != 0) made = -1;
  } else if (made == 0) {
    converter = recolour;
  }
  // No snapshot, and so nothing is sent, unless every converter was made.
  IMG_DrawingAttribute* snapshot = made == 0 ? IMG_DrawingAttribute_Copy(&e2->startState) : nullptr;
  int32_t result = -1;
  if (snapshot != nullptr) {
    const int32_t noClip = IMG_RopSequence_StepHasNoClip(e2) ? 1 : 0;
    int32_t restore = 0;
    // R is drawn with the copy operation of its kind. E1's copy operation is set only when E1's
    // kind differs, and E1 is removed unsent. Then R's and E2's start attributes are replayed and
    // the clip is saved.
    if (IMG_CommandSequence_SetCopyRop(r, target) == 0 &&
        IMG_CommandSequence_ReplayStartAttributes(r, target, 14) == 0 &&
        IMG_RopSequence_ReplayStep(r, target, 62, 255, nullptr, nullptr, nullptr) == 0 &&
        (e1->ropKind == r->ropKind || IMG_CommandSequence_SetCopyRop(e1, target) == 0) &&
        IMG_RopSequence_RemoveStep(c, e1) == 0 &&
        IMG_CommandSequence_ReplayStartAttributes(r, target, 14) == 0 &&
        IMG_CommandSequence_ReplayStartAttributes(e2, target, 8) == 0 &&
        target->operations.SaveClip(target) == 0) {
      // R's shape becomes the clip, E2 is replayed through the chain with mask 254 up to the
      // completion command, and R is removed.
      if (IMG_CommandSequence_ReplayAsClip(r, target, s, noClip, &restore) == 0 &&
          IMG_CommandSequence_ReplayStartAttributes(e2, target, 6) == 0 &&
          IMG_RopSequence_ReplayStep(e2, target, 254, 0, snapshot, converter,
                                     c->completionCommand) == 0 &&
          IMG_RopSequence_RemoveStep(c, r) == 0)
        result = 0;
      // Restored whenever SaveClip succeeded; E2 is removed only after a full success and a good
      // restore.
      if (target->operations.RestoreClip(target) != 0) result = -1;
      if (result == 0 && IMG_RopSequence_RemoveStep(c, e2) != 0) result = -1;
    }
  }
  // Cleanup runs on every path past the clip converter; a failed destroy or release makes the
  // result -1.
  if (snapshot != nullptr && IMG_DrawingAttribute_Destroy(snapshot) != 0) result = -1;
  if (converter != nullptr && IMG_CommandConverter_Release(converter) != 0) result = -1;
  return result;
}

// A single variant of four rows, with no class limits.
constexpr IMG_RopSequenceKindTable TABLE = {
    IMG_ROP_SEQUENCE_4STEP, 1, 4, ROWS, execute, isComplete, IMG_RopSequence_NoClassLimits};

}  // namespace

IMG_ROP_SEQUENCE_DEFINE_KIND(4Step, TABLE, 175)
