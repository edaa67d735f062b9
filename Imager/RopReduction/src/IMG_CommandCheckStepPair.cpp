/*
 * Implements the step-pair checks, which judge each command of a step against the earlier step.
 * Each check holds two evaluators: one walks the step under test and the second walks the earlier
 * step. Evaluate runs the command through the check's map operation and accepts any non-drawing
 * command outright. For a drawing it advances the second evaluator to the next drawing or image
 * (the counterpart) and hands both to the test that the kind's Rebind installed. Create allocates
 * the record, runs the common Init and then the Rebind, and discards the record if either fails.
 * The helpers return -1 for a failed comparison, 0 for unequal and 1 for equal; a -1 is returned
 * as a failure of the evaluation, not as an unequal command.
 */
#include "Imager/RopReduction/src/IMG_CommandCheckStepPair.h"

#include <initializer_list>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CurrentClipStorage.h"
#include "Imager/RopReduction/src/IMG_PathCommandStorage.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

// Reasons handed to IMG_CommandCheckResult_Set together with each test's verdict; the shown code
// passes one whether the verdict is 1 or 0.
constexpr const char* SHAPE_NOT_EQUAL = "Grapchis Shape Not Equal";
constexpr const char* IMAGE_COUNT_NOT_EQUAL = "Image Shape Command Size Not Equal";
constexpr const char* IMAGE_SIZE_NOT_EQUAL = "Image Shape Size Not Equal";
constexpr const char* PIXEL_MAP_NOT_EQUAL = "Image Shape Pixel Map Not Equal";
constexpr const char* COMMAND_NOT_EQUAL = "Command Not Equal";

// -1 failure, 0 unequal, 1 equal; two missing commands are equal.
int32_t sameCommand(const IMG_Command* a, const IMG_Command* b) {
  // Identical pointers, two nulls included, are equal without calling the compare.
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  int32_t equal = 0;
  // A failing compare becomes -1 so that callers can tell it apart from a plain mismatch.
  if (IMG_Command_Compare(a, b, &equal) != 0) return -1;
  return equal != 0 ? 1 : 0;
}

int32_t sameField(const IMG_DrawingAttribute& a, const IMG_DrawingAttribute& b,
                  IMG_DrawingAttributeField field) {
  // A slot that is empty in both snapshots counts as equal, through the pointer test in
  // sameCommand.
  return sameCommand(a.attributes[field], b.attributes[field]);
}

// -1 failure, 0 unequal, 1 equal.
int32_t samePath(IMG_PathCommandStorage* a, IMG_PathCommandStorage* b) {
  // Two null storages are equal; exactly one null is unequal.
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  int32_t equal = 0;
  if (IMG_PathCommandStorage_Equals(a, b, &equal) != 0) return -1;
  return equal != 0 ? 1 : 0;
}

// The clips built so far: the same commands, started under the same matrix.
int32_t sameClip(const IMG_CurrentClipStorage* a, const IMG_CurrentClipStorage* b) {
  if (a == nullptr || b == nullptr) return a == b ? 1 : 0;
  const int32_t list = samePath(a->commands, b->commands);
  // Both 0 and -1 from the path comparison are passed on unchanged.
  if (list != 1) return list;
  // With equal but empty command lists no clip has been started, so the base matrix is not
  // compared; two empty clips are equal whatever matrices they carry.
  const bool empty = a->commands->list == nullptr || a->commands->list->first == nullptr;
  return empty ? 1 : sameCommand(a->baseMatrix, b->baseMatrix);
}

// The state that decides where a graphics drawing lands, colour aside: draw
// mode, fill rule when filling, line state when stroking, matrix, the path a
// DrawPath drew and the clip. -1 failure, 0 unequal, 1 equal.
int32_t sameGeometry(const IMG_DrawingAttribute& a, const IMG_DrawingAttribute& b,
                     const IMG_Command* drawing) {
  // The draw mode is compared first because its value decides which of the other fields take part.
  int32_t same = sameField(a, b, IMG_ATTRIBUTE_DRAW_MODE);
  if (same != 1) return same;
  // Traced by value: mode 0 compares the fill rule but not the line fields, mode 1 the five line
  // fields but not the fill rule, and any other value, e.g. 2, compares both.
  const int32_t mode = IMG_CommandAttribute_Value(a.attributes[IMG_ATTRIBUTE_DRAW_MODE]);
  if (mode != 1 && (same = sameField(a, b, IMG_ATTRIBUTE_FILL_RULE)) != 1) return same;
  if (mode != 0)
    for (IMG_DrawingAttributeField f : {IMG_ATTRIBUTE_CAP, IMG_ATTRIBUTE_JOIN, IMG_ATTRIBUTE_MITER,
                                        IMG_ATTRIBUTE_WIDTH, IMG_ATTRIBUTE_LINE_STYLE})
      if ((same = sameField(a, b, f)) != 1) return same;
  // The matrix is compared for every mode.
  if ((same = sameField(a, b, IMG_ATTRIBUTE_MATRIX)) != 1) return same;
  // drawing is the step's command, which already compared equal to its counterpart; its kind alone
  // decides whether the snapshots' drawn paths take part.
  if (drawing->kind == IMG_COMMAND_DRAW_PATH &&
      (same = samePath(a.drawnPath, b.drawnPath)) != 1)
    return same;
  return sameClip(a.clipStorage, b.clipStorage);
}

// The solid colour a drawing is made with (by the draw mode; fill and stroke
// of one value when both draw); false when it is none or not one solid colour.
bool solidColour(const IMG_DrawingAttribute& s, int32_t* form, uint8_t colour[3]) {
  const int32_t mode = IMG_CommandAttribute_Value(s.attributes[IMG_ATTRIBUTE_DRAW_MODE]);
  const IMG_Command* fill = s.attributes[IMG_ATTRIBUTE_FILL_COLOR];
  const IMG_Command* stroke = s.attributes[IMG_ATTRIBUTE_STROKE_COLOR];
  // Mode 0 takes the fill colour and every other mode takes the stroke colour.
  const IMG_Command* used = mode == 0 ? fill : stroke;
  if (used == nullptr || used->kind != IMG_COMMAND_SET_SOLID_COLOR) return false;
  const auto* solid = reinterpret_cast<const IMG_CommandSetSolidColor*>(used);
  *form = solid->colorForm == 1 ? 1 : 0;
  const int32_t bytes = *form == 1 ? 1 : 3;
  // Unused bytes are zeroed so that the three-byte comparison in oneSolidColour also works for
  // one-byte colours.
  colour[0] = colour[1] = colour[2] = 0;
  for (int32_t i = 0; i < bytes; ++i) colour[i] = solid->colour.colour[i];
  // Modes 0 and 1 need only the one colour; a mode other than 0, 1 or 2 gives false.
  if (mode != 2) return mode == 0 || mode == 1;
  // Mode 2 also needs a solid fill with the stroke's form and bytes: stroke {255, 0, 0} with fill
  // {255, 0, 0} passes, but fill {254, 0, 0} fails.
  if (fill == nullptr || fill->kind != IMG_COMMAND_SET_SOLID_COLOR) return false;
  const auto* other = reinterpret_cast<const IMG_CommandSetSolidColor*>(fill);
  if ((other->colorForm == 1 ? 1 : 0) != *form) return false;
  for (int32_t i = 0; i < bytes; ++i)
    if (other->colour.colour[i] != colour[i]) return false;
  return true;
}

// The step draws all its drawings in one solid colour, the one of its first.
bool oneSolidColour(IMG_CommandCheck* check) {
  int32_t form = 0;
  uint8_t colour[3];
  // The colour is read from the step evaluator's snapshot, that is, the state of the drawing being
  // evaluated.
  if (!solidColour(check->evaluator.snapshot, &form, colour)) return false;
  // The check keeps the colour across Evaluate calls, so the first drawing to get here fixes the
  // colour that every later one must match.
  if (check->hasSolid == 0) {
    check->hasSolid = 1;
    check->solidForm = form;
    for (int32_t i = 0; i < 3; ++i) check->solid[i] = colour[i];
    return true;
  }
  // The form is compared as well, so a one-byte 0 and a three-byte {0, 0, 0} differ.
  return form == check->solidForm && colour[0] == check->solid[0] &&
         colour[1] == check->solid[1] && colour[2] == check->solid[2];
}

// The same shape as the counterpart, drawn in the same state and clip, and in
// the step's one solid colour.
int32_t testGraphicsShape(IMG_CommandCheck* check, IMG_Command* command, IMG_Command* counterpart,
                          IMG_CommandCheckResult* result) {
  // A missing counterpart, when the earlier step has no drawing left, is unequal.
  int32_t same = counterpart == nullptr ? 0 : sameCommand(command, counterpart);
  if (same == 1) same = sameGeometry(check->evaluator.snapshot, check->second.snapshot, command);
  // A failure aborts before the colour check, so the stored step colour is left as it was.
  if (same < 0) return -1;
  // oneSolidColour runs only for shapes that match, so the step's colour comes from its first
  // matching drawing.
  if (same == 1 && !oneSolidColour(check)) same = 0;
  return IMG_CommandCheckResult_Set(result, static_cast<uint8_t>(same), command, SHAPE_NOT_EQUAL);
}

bool samePlacement(const IMG_CommandDrawImage& a, const IMG_CommandDrawImage& b) {
  const IMG_ImageParameter& p = a.parameter;
  const IMG_ImageParameter& q = b.parameter;
  // The ten float fields are compared with IMG_Command_SameFloat rather than with ==.
  const float pf[] = {p.x, p.y, p.a, p.b, p.c, p.d, p.tx, p.ty, p.ratioX, p.ratioY};
  const float qf[] = {q.x, q.y, q.a, q.b, q.c, q.d, q.tx, q.ty, q.ratioX, q.ratioY};
  for (size_t i = 0; i < sizeof(pf) / sizeof(pf[0]); ++i)
    if (!IMG_Command_SameFloat(pf[i], qf[i])) return false;
  if (p.widen != q.widen || p.maskPolarity != q.maskPolarity || p.maskSize != q.maskSize)
    return false;
  // The mask sizes are equal by now, so one length serves both buffers; a negative size compares
  // zero bytes.
  return IMG_Command_BuffersEqual(a.maskData, b.maskData, p.maskSize > 0 ? size_t(p.maskSize) : 0);
}

// An image of the counterpart's size and placement (matrix and clip included)
// whose pixels keep to the class limits where the counterpart is white and
// where it is black.
int32_t testImageShape(IMG_CommandCheck* check, IMG_Command* command, IMG_Command* counterpart,
                       IMG_CommandCheckResult* result) {
  // The earlier step has run out of drawings.
  if (counterpart == nullptr)
    return IMG_CommandCheckResult_Set(result, 0, command, IMAGE_COUNT_NOT_EQUAL);
  // A pairing in which either command is not a DrawImage, such as a graphics drawing against an
  // image, fails as a pixel-map mismatch.
  if (command->kind != IMG_COMMAND_DRAW_IMAGE || counterpart->kind != IMG_COMMAND_DRAW_IMAGE)
    return IMG_CommandCheckResult_Set(result, 0, command, PIXEL_MAP_NOT_EQUAL);
  // second is the step's image and first is the earlier step's, despite the names.
  const auto* second = reinterpret_cast<const IMG_CommandDrawImage*>(command);
  const auto* first = reinterpret_cast<const IMG_CommandDrawImage*>(counterpart);
  // Width and height are checked first because a size mismatch has its own reason.
  if (second->parameter.height != first->parameter.height ||
      second->parameter.width != first->parameter.width)
    return IMG_CommandCheckResult_Set(result, 0, command, IMAGE_SIZE_NOT_EQUAL);
  const IMG_DrawingAttribute& here = check->evaluator.snapshot;
  const IMG_DrawingAttribute& there = check->second.snapshot;
  // Placement, then the matrix, then the clip; each is compared only when the one before it
  // passed.
  int32_t same = samePlacement(*second, *first) ? sameField(here, there, IMG_ATTRIBUTE_MATRIX) : 0;
  if (same == 1) same = sameClip(here.clipStorage, there.clipStorage);
  if (same < 0) return -1;
  int32_t match = 0;
  int32_t sets[2] = {0, 0};
  IMG_RopImageInfo a, b;
  // The counterpart is converted as a and the step's image as b; this order decides which image
  // the two class sets describe.
  if (same == 1 && IMG_RopImageInfo_FromDrawImage(check->owner, counterpart, &a) == 0 &&
      IMG_RopImageInfo_FromDrawImage(check->owner, command, &b) == 0 &&
      IMG_RopDataConversionLib_ComparePixelMaps(&a, &b, &match, sets) == 0) {
    const int32_t* limits = check->classLimits;
    // sets[0] is checked against limits[0] and sets[1] against limits[1]; any shared bit, or a
    // pixel-map mismatch, makes the verdict 0.
    same = match != 0 && (sets[0] & limits[0]) == 0 && (sets[1] & limits[1]) == 0;
  } else {
    same = 0;  // images that cannot be compared are not the same
  }
  return IMG_CommandCheckResult_Set(result, static_cast<uint8_t>(same), command,
                                    PIXEL_MAP_NOT_EQUAL);
}

// An equal command of the earlier step up to its next drawing takes the place
// of this one, so that the two steps share it.
int32_t mapEqual(IMG_CommandCheck* check, IMG_Command* command, IMG_Command** mapped) {
  IMG_Command* found = nullptr;
  // The search runs over the earlier step's evaluator, not the step under test.
  if (IMG_CommandEvaluator_FindEqual(&check->second, command, 48, &found) != 0) return -1;
  // Without an equal command the step's own command is judged unchanged.
  if (found == nullptr) {
    *mapped = command;
    return 0;
  }
  // The step evaluator is made to share the found command in place of its current one; on failure
  // mapped is left unset and -1 returned.
  if (IMG_CommandEvaluator_ShareCurrent(&check->evaluator, found) != 0) return -1;
  *mapped = found;
  return 0;
}

// The same drawing in the same state as the counterpart, clip included.
int32_t testEquality(IMG_CommandCheck* check, IMG_Command* command, IMG_Command* counterpart,
                     IMG_CommandCheckResult* result) {
  // Without a counterpart the verdict stays 0.
  int32_t same = 0;
  if (counterpart != nullptr) {
    if (IMG_CommandEvaluator_AttributesEqual(&check->evaluator, &check->second, &same) != 0)
      return -1;
    if (same != 0) same = sameClip(check->evaluator.snapshot.clipStorage,
                                   check->second.snapshot.clipStorage);
    // Needed because the verdict below treats any nonzero value as equal, so a -1 would otherwise
    // pass as equal.
    if (same < 0) return -1;
  }
  return IMG_CommandCheckResult_Set(result, same != 0 ? 1 : 0, command, COMMAND_NOT_EQUAL);
}

// Compare and Evaluate need both evaluators to have an owner and a map and test installed, which a
// Rebind provides.
bool holdsBoth(const IMG_CommandCheck* check) {
  return IMG_CommandCheck_IsValid(check) && check->evaluator.owner != nullptr &&
         check->second.owner != nullptr && check->map != nullptr && check->test != nullptr;
}

// Every kind gets the step-pair Compare and Evaluate; only its test and map differ.
int32_t install(IMG_CommandCheck* check, int32_t type, IMG_CommandCheckTestOp test,
                IMG_CommandCheckMapOp map) {
  return IMG_CommandCheck_Install(check, type, IMG_CommandCheckStepPair_Compare,
                                  IMG_CommandCheckStepPair_Evaluate, test, map);
}

IMG_CommandCheck* create(IMG_JobContext* owner, IMG_CommandSequence* step,
                         IMG_CommandSequence* earlier, const int32_t* classLimits, int32_t type,
                         const char* name, int32_t line, int32_t (*rebind)(IMG_CommandCheck*)) {
  // Unlike the checks on a single step, these checks need the earlier step as well.
  if (owner == nullptr || step == nullptr || earlier == nullptr) return nullptr;
  IMG_CommandCheck* check = IMG_CommandCheck_Allocate(owner, name, __FILE__, line);
  if (check == nullptr) return nullptr;
  // classLimits is set before the Rebind runs, and the image kind's Rebind refuses a null one.
  check->classLimits = classLimits;
  if (IMG_CommandCheckStepPair_Init(check, owner, type, step, earlier) != 0 ||
      rebind(check) != 0) {
    // A failure in Init or in the Rebind discards the record, so the caller gets either a complete
    // check or nullptr.
    IMG_CommandCheck_Discard(check);
    return nullptr;
  }
  return check;
}

}  // namespace

int32_t IMG_CommandCheckStepPair_DefaultMap(IMG_CommandCheck* check, IMG_Command* command,
                                            IMG_Command** mapped) {
  // The command is passed through as it is; Evaluate has already refused a null one.
  if (check == nullptr || mapped == nullptr) return -1;
  *mapped = command;
  return 0;
}

int32_t IMG_CommandCheckStepPair_Init(IMG_CommandCheck* check, IMG_JobContext* owner,
                                      int32_t type, IMG_CommandSequence* step,
                                      IMG_CommandSequence* earlier) {
  // The base Init binds the step, then the second evaluator is bound to the earlier step.
  if (earlier == nullptr || IMG_CommandCheck_Init(check, owner, type, step) != 0) return -1;
  if (IMG_CommandEvaluator_Init(&check->second, owner, earlier) != 0) return -1;
  check->compare = IMG_CommandCheckStepPair_Compare;
  check->evaluate = IMG_CommandCheckStepPair_Evaluate;
  // No test is set here; the kind's Rebind installs it together with the map.
  check->map = IMG_CommandCheckStepPair_DefaultMap;
  return 0;
}

int32_t IMG_CommandCheckStepPair_Compare(IMG_CommandCheck* check, IMG_CommandCheck* other,
                                         int32_t* equal) {
  // The record's own shape and the output pointer are checked before anything is written to equal.
  if (!holdsBoth(check) || !IMG_CommandCheck_IsValid(other) || equal == nullptr) return -1;
  *equal = 0;
  // Checks of different kinds are unequal without error, before other's shape is examined.
  if (check->type != other->type) return 0;
  if (!holdsBoth(other)) return -1;
  int32_t first = 0, second = 0;
  // The evaluators are compared pairwise: step with step and earlier with earlier.
  if (IMG_CommandEvaluator_Compare(&check->evaluator, &other->evaluator, &first) != 0 ||
      IMG_CommandEvaluator_Compare(&check->second, &other->second, &second) != 0)
    return -1;
  *equal = first != 0 && second != 0;
  // Checks of other class limits judge images differently.
  if (*equal != 0 && check->type == IMG_CHECK_IMAGE_SHAPE_EQUALITY)
    *equal = check->classLimits[0] == other->classLimits[0] &&
             check->classLimits[1] == other->classLimits[1];
  return 0;
}

int32_t IMG_CommandCheckStepPair_Evaluate(IMG_CommandCheck* check, IMG_Command* command,
                                          IMG_CommandCheckResult* result) {
  if (!holdsBoth(check) || command == nullptr || result == nullptr) return -1;
  IMG_Command* mapped = nullptr;
  // A map that succeeds but yields no command is also a failure.
  if (check->map(check, command, &mapped) != 0 || mapped == nullptr) return -1;
  // Non-drawing commands are accepted without advancing the second evaluator, so drawings pair
  // only with drawings, in order.
  if (!IMG_Command_IsAnyDrawingCategory(mapped->category))
    return IMG_CommandCheckResult_Set(result, 1, mapped, nullptr);
  IMG_Command* counterpart = nullptr;
  // The counterpart may come back null when the earlier step is exhausted; the tests treat that as
  // unequal.
  if (IMG_CommandEvaluator_Next(&check->second, IMG_COMMAND_DRAWING | IMG_COMMAND_IMAGE) != 0 ||
      IMG_CommandEvaluator_GetCurrent(&check->second, &counterpart) != 0)
    return -1;
  return check->test(check, mapped, counterpart, result);
}

int32_t IMG_CommandCheckGraphicsShapeEquality_Rebind(IMG_CommandCheck* check) {
  return install(check, IMG_CHECK_GRAPHICS_SHAPE_EQUALITY, testGraphicsShape,
                 IMG_CommandCheckStepPair_DefaultMap);
}

int32_t IMG_CommandCheckImageShapeEquality_Rebind(IMG_CommandCheck* check) {
  // The image test reads classLimits on every image, so a check without limits is refused.
  if (check == nullptr || check->classLimits == nullptr) return -1;
  return install(check, IMG_CHECK_IMAGE_SHAPE_EQUALITY, testImageShape,
                 IMG_CommandCheckStepPair_DefaultMap);
}

int32_t IMG_CommandCheckEquality_Rebind(IMG_CommandCheck* check) {
  // Only the equality kind replaces commands with equal ones of the earlier step.
  return install(check, IMG_CHECK_EQUALITY, testEquality, mapEqual);
}

IMG_CommandCheck* IMG_CommandCheckGraphicsShapeEquality_Create(IMG_JobContext* owner,
                                                               IMG_CommandSequence* step,
                                                               IMG_CommandSequence* earlier) {
  return create(owner, step, earlier, nullptr, IMG_CHECK_GRAPHICS_SHAPE_EQUALITY,
                "IMG_CommandCheckGraphicsShapeEquality", 45,
                IMG_CommandCheckGraphicsShapeEquality_Rebind);
}

IMG_CommandCheck* IMG_CommandCheckImageShapeEquality_Create(IMG_JobContext* owner,
                                                            IMG_CommandSequence* step,
                                                            IMG_CommandSequence* earlier,
                                                            const int32_t* classLimits) {
  // The image kind cannot work without class limits, so a missing array gives nullptr before any
  // allocation.
  if (classLimits == nullptr) return nullptr;
  return create(owner, step, earlier, classLimits, IMG_CHECK_IMAGE_SHAPE_EQUALITY,
                "IMG_CommandCheckImageShapeEquality", 50,
                IMG_CommandCheckImageShapeEquality_Rebind);
}

IMG_CommandCheck* IMG_CommandCheckEquality_Create(IMG_JobContext* owner,
                                                  IMG_CommandSequence* step,
                                                  IMG_CommandSequence* earlier) {
  return create(owner, step, earlier, nullptr, IMG_CHECK_EQUALITY, "IMG_CommandCheckEquality", 54,
                IMG_CommandCheckEquality_Rebind);
}
