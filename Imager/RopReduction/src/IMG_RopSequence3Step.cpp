/*
 * Recognises a four-row pattern: a first step X1, an optional step N, a mask step M, and a last
 * step X2 that is checked as equal to X1. The table holds six variants mixing binary and ternary
 * operations. X1 and X2 carry role bit 1, N carries role 8, and M carries role 2 or 4, where 4
 * marks a black-and-white pattern check. plan makes every converter, snapshot and pattern before
 * anything is sent. drawBlack and execute then send the commands, and releasePlan frees whatever
 * plan made.
 */
#include "Imager/RopReduction/src/IMG_RopSequence3Step.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandConverter.h"
#include "Imager/RopReduction/src/IMG_CommandConverterDiToDm.h"
#include "Imager/RopReduction/src/IMG_CommandConverterScToPm.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/src/IMG_CommandFilter.h"

namespace {

// kind, code, required, check 1 (code, step), check 2 (code, step), roles, selector
constexpr IMG_RopPatternRow ROWS[] = {
    {0, 7, 1, 0, -1, 0, -1, 1, 2},    {0, 11, 0, 0, -1, 0, -1, 8, 2},
    {0, 13, 1, 1, -1, 5, -1, 2, 2},   {0, 7, 1, 3, 0, 0, -1, 1, 2},
    {0, 7, 1, 0, -1, 0, -1, 1, 2},    {0, 11, 0, 0, -1, 0, -1, 8, 2},
    {0, 9, 1, 1, -1, 5, -1, 2, 2},    {0, 7, 1, 3, 0, 0, -1, 1, 2},
    {0, 7, 1, 0, -1, 0, -1, 1, 2},    {0, 11, 0, 0, -1, 0, -1, 8, 2},
    {0, 9, 1, 2, -1, 5, -1, 4, 2},    {0, 7, 1, 3, 0, 0, -1, 1, 2},
    {1, 0x66, 1, 0, -1, 0, -1, 1, 2}, {0, 11, 0, 0, -1, 0, -1, 8, 2},
    {0, 13, 1, 1, -1, 5, -1, 2, 2},   {1, 0x66, 1, 3, 0, 0, -1, 1, 2},
    {0, 7, 1, 0, -1, 0, -1, 1, 2},    {0, 11, 0, 0, -1, 0, -1, 8, 2},
    {1, 0x88, 1, 1, -1, 5, -1, 2, 0}, {0, 7, 1, 3, 0, 0, -1, 1, 2},
    {1, 0x66, 1, 0, -1, 0, -1, 1, 2}, {0, 11, 0, 0, -1, 0, -1, 8, 2},
    {1, 0x88, 1, 1, -1, 5, -1, 2, 0}, {1, 0x66, 1, 3, 0, 0, -1, 1, 2},
};

// Complete when the first and second role-1 steps, X1 and X2, hold the same number of drawings;
// while X2 is missing the answer is 0 with success.
int32_t isComplete(IMG_RopSequence* c, int32_t* complete) {
  if (!IMG_RopSequence_IsValid(c) || complete == nullptr) return -1;
  const IMG_CommandSequence* x1 = IMG_RopSequence_StepOfRole(c, 1, 1);
  const IMG_CommandSequence* x2 = IMG_RopSequence_StepOfRole(c, 1, 2);
  *complete = x1 != nullptr && x2 != nullptr && x1->drawingCount == x2->drawingCount ? 1 : 0;
  return 0;
}

// What the reduction builds before it sends anything.
struct Plan {
  // Steps found by role: X1 and X2 are the first and second of role 1, N is of role 8 and may be
  // missing, M is of role 2 or 4.
  IMG_CommandSequence *x1, *x2, *n, *m;
  // M's row selector, handed to the clip converter and to the clip replay.
  int32_t selector;
  IMG_CommandConverter* converter;  // for X2: clip, pattern, both or none
  IMG_DrawingAttribute* x2Snapshot;
  IMG_CommandConverter* blackConverter;  // M's images as black masks
  IMG_DrawingAttribute* mSnapshot;
  IMG_Command* blackPatterns[2];  // M's pattern in black, both brushes
};

// Releases whatever plan got as far as making; a failed release still lets the others go and only
// turns the answer into -1.
int32_t releasePlan(Plan* p) {
  int32_t result = 0;
  if (p->converter != nullptr && IMG_CommandConverter_Release(p->converter) != 0) result = -1;
  if (p->blackConverter != nullptr && IMG_CommandConverter_Release(p->blackConverter) != 0)
    result = -1;
  if (p->x2Snapshot != nullptr && IMG_DrawingAttribute_Destroy(p->x2Snapshot) != 0) result = -1;
  if (p->mSnapshot != nullptr && IMG_DrawingAttribute_Destroy(p->mSnapshot) != 0) result = -1;
  for (IMG_Command* pattern : p->blackPatterns)
    if (pattern != nullptr && IMG_Command_Release(pattern) != 0) result = -1;
  return result;
}

// M's own black: the black pen as recorded, the black pixels of its images,
// or its black-and-white pattern painting black where it is black.
int32_t planBlack(IMG_RopSequence* c, Plan* p, IMG_CommandConverter* pattern) {
  static const uint8_t BLACK[3] = {0, 0, 0};
  // A ternary M gets a converter keeping its images' black pixels in black, plus its own
  // start-state snapshot; both must exist.
  if (p->m->ropKind == 1) {
    p->blackConverter = IMG_CommandConverterDiToDm_Create(c->owner, 0, 1, 0, BLACK, 1);
    p->mSnapshot = IMG_DrawingAttribute_Copy(&p->m->startState);
    return p->blackConverter != nullptr && p->mSnapshot != nullptr ? 0 : -1;
  }
  // A binary M without a pattern converter needs nothing extra and is later replayed as recorded.
  if (pattern == nullptr) return 0;
  IMG_SolidColorRecord black = {{0, 0, 0}};
  IMG_Command* solid = IMG_Command_SetSolidColor(c->owner, 2, 0, &black);
  if (solid == nullptr) return -1;
  // One black mask pattern per brush, both from the same solid black; a missing one is caught
  // below, after the solid's reference is given up.
  for (int32_t brush = 0; brush < 2; ++brush)
    p->blackPatterns[brush] = IMG_CommandConverterScToPm_MaskPattern(pattern, brush, solid);
  const int32_t released = IMG_Command_Release(solid);
  return released == 0 && p->blackPatterns[0] != nullptr && p->blackPatterns[1] != nullptr ? 0 : -1;
}

// Fills the plan without sending anything; on -1 the caller still runs releasePlan, so each object
// made is either stored in the plan or released here.
int32_t plan(IMG_RopSequence* c, Plan* p) {
  *p = Plan{};
  p->x1 = IMG_RopSequence_StepOfRole(c, 1, 1);
  p->x2 = IMG_RopSequence_StepOfRole(c, 1, 2);
  p->n = IMG_RopSequence_StepOfRole(c, 8, 1);
  p->m = IMG_RopSequence_StepOfRole(c, 2 | 4, 1);
  if (p->x1 == nullptr || p->x2 == nullptr || p->m == nullptr) return -1;
  const IMG_RopPatternRow* row = IMG_RopSequence_FindRow(c, p->m);
  // A ternary M with the graphics selector is refused; a binary M may carry it.
  if (row == nullptr || (row->ropKind == 1 && row->selector == 2)) return -1;
  p->selector = row->selector;
  IMG_CommandConverter* clip = nullptr;
  // The clip converter may come back empty; X2 is then replayed with the pattern converter only,
  // or with none.
  if (IMG_CommandSequence_CreateClipConverter(p->x2, p->m, p->selector, &clip) != 0) return -1;
  IMG_CommandConverter* pattern = nullptr;
  // Role bit 4 turns M's recorded colour (fill under draw mode 0, stroke otherwise) into a pattern
  // converter; if it is missing, the clip is released here because it is not yet in the plan.
  if ((row->roleBits & 4) != 0) {
    IMG_DrawingColors colours;
    IMG_Command* recorded = nullptr;
    if (IMG_CommandSequence_GetDrawingColors(p->m, &colours) == 0)
      recorded = colours.drawMode == 0 ? colours.fillColor : colours.strokeColor;
    if (recorded != nullptr) pattern = IMG_CommandConverterScToPm_Create(c->owner, recorded, 0);
    if (pattern == nullptr) {
      if (clip != nullptr) IMG_CommandConverter_Release(clip);
      return -1;
    }
  }
  // With both converters the pattern is chained after the clip, and the plan owns the chain
  // through the clip; planBlack still receives the pattern before its reference is dropped.
  if (clip != nullptr && pattern != nullptr) {
    p->converter = clip;
    const int32_t appended = IMG_CommandConverter_Append(clip, pattern);
    const int32_t black = planBlack(c, p, pattern);
    // The chain keeps its own reference.
    if (IMG_CommandConverter_Release(pattern) != 0 || appended != 0 || black != 0) return -1;
  } else {
    p->converter = clip != nullptr ? clip : pattern;
    if (planBlack(c, p, pattern) != 0) return -1;
  }
  // X2's start-state snapshot is made last; its failure is plan's final way to return -1.
  p->x2Snapshot = IMG_DrawingAttribute_Copy(&p->x2->startState);
  return p->x2Snapshot != nullptr ? 0 : -1;
}

// M's black under M's own clip, with the copy operation of M's kind.
int32_t drawBlack(Plan* p, IMG_CommandFilter* target) {
  // The copy operation of M's kind is set and M's start attributes replayed before any of M is
  // drawn.
  if (IMG_CommandSequence_SetCopyRop(p->m, target) != 0 ||
      IMG_CommandSequence_ReplayStartAttributes(p->m, target, 14) != 0)
    return -1;
  int32_t mask = 62;
  // Black pattern commands exist only for a binary M with a pattern; both are sent ahead of M's
  // drawings.
  if (p->blackPatterns[0] != nullptr) {
    mask = 60;  // the recorded pattern stays out; the black one is in force
    for (IMG_Command* pattern : p->blackPatterns)
      if (IMG_Command_Replay(pattern, target, 0) != 0) return -1;
  }
  return IMG_RopSequence_ReplayStep(p->m, target, mask, 255, p->mSnapshot, p->blackConverter,
                                    nullptr);
}

// The XOR drawing remains only where M made the page black: M's black, then
// X2 drawn with the copy operation inside the clip made of M's drawing.
int32_t execute(IMG_RopSequence* c, IMG_CommandFilter* target) {
  if (!IMG_RopSequence_IsValid(c) || target == nullptr) return -1;
  Plan p;
  // A failed plan is released piece by piece, since plan stores everything it made.
  if (plan(c, &p) != 0) {
    releasePlan(&p);
    return -1;
  }
  // Decided from X2 before anything is sent, then given to the clip replay.
  const int32_t noClip = IMG_RopSequence_StepHasNoClip(p.x2) ? 1 : 0;
  int32_t restore = 0;
  int32_t result = -1;
  // Each call runs only if the previous ones succeeded. After M's black, X1's copy operation is
  // set only when its kind differs from M's. X1 and any N are removed unsent, and the clip is
  // saved last.
  if (drawBlack(&p, target) == 0 &&
      (p.x1->ropKind == p.m->ropKind || IMG_CommandSequence_SetCopyRop(p.x1, target) == 0) &&
      IMG_RopSequence_RemoveStep(c, p.x1) == 0 &&
      (p.n == nullptr || IMG_RopSequence_RemoveStep(c, p.n) == 0) &&
      IMG_CommandSequence_ReplayStartAttributes(p.m, target, 6) == 0 &&
      IMG_CommandSequence_ReplayStartAttributes(p.x2, target, 8) == 0 &&
      target->operations.SaveClip(target) == 0) {
    // Inside the saved clip, M's drawing becomes the clip and X2 is replayed through the plan's
    // converter up to the completion command; then M is removed.
    if (IMG_CommandSequence_ReplayAsClip(p.m, target, p.selector, noClip, &restore) == 0 &&
        IMG_CommandSequence_ReplayStartAttributes(p.x2, target, 6) == 0 &&
        IMG_RopSequence_ReplayStep(p.x2, target, 62, 0, p.x2Snapshot, p.converter,
                                   c->completionCommand) == 0 &&
        IMG_RopSequence_RemoveStep(c, p.m) == 0)
      result = 0;
    // Restored whenever SaveClip succeeded, even if the steps in between failed.
    if (target->operations.RestoreClip(target) != 0) result = -1;
  }
  // The plan is released on success and failure alike; a failure there makes the whole result -1.
  if (releasePlan(&p) != 0) result = -1;
  return result;
}

// Six variants of four rows each, 24 rows in all, with no class limits.
constexpr IMG_RopSequenceKindTable TABLE = {
    IMG_ROP_SEQUENCE_3STEP, 6, 4, ROWS, execute, isComplete, IMG_RopSequence_NoClassLimits};

}  // namespace

IMG_ROP_SEQUENCE_DEFINE_KIND(3Step, TABLE, 210)
