/*
 * Builds the one-step checks: GraphicsColor, ImageColor and ClipUsage. Each constructor allocates
 * a record, runs the common Init and then the kind's rebinder. The rebinder installs the kind's
 * compare and test together with the common one-step evaluate. Evaluating a command with such a
 * check runs its test only for drawing and image commands, and the test reads the pen or clip
 * state from the check's evaluator.
 */
#include "Imager/RopReduction/src/IMG_CommandCheckOneStep.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

constexpr const char* NOT_BLACK = "Graphics Color Not Black";
constexpr const char* NOT_BW_PATTERN = "Graphics Color Not BW Pattern";
constexpr const char* IMAGE_NOT_BW = "Image Color Not BW";

const char* graphicsMessage(const IMG_CommandCheck* check) {
  // The message follows the requirement: patternFlag 0 reports a non-black pen, and any other
  // value reports a missing black-and-white pattern.
  return check->patternFlag == 0 ? NOT_BLACK : NOT_BW_PATTERN;
}

// The pen in force at a drawing is black (flag 0) or a black-and-white pattern
// (flag 1). An image is no graphics drawing: not acceptable.
int32_t testGraphicsColor(IMG_CommandCheck* check, IMG_Command* command, IMG_Command*,
                          IMG_CommandCheckResult* result) {
  // A command can pass the evaluate step's drawing test without being a graphics drawing, for
  // example an image; it is rejected with the colour message.
  if (!IMG_Command_IsDrawingCategory(command->category))
    return IMG_CommandCheckResult_Set(result, 0, command, graphicsMessage(check));
  int32_t fits = 0;
  // Both queries read the evaluator's current pen state at this drawing rather than anything
  // stored in the command.
  const int32_t status =
      check->patternFlag == 0 ? IMG_CommandEvaluator_IsColorBlack(&check->evaluator, &fits)
                              : IMG_CommandEvaluator_IsColorBWPattern(&check->evaluator, &fits);
  if (status != 0) return -1;
  return IMG_CommandCheckResult_Set(result, fits != 0 ? 1 : 0, command, graphicsMessage(check));
}

// Every pixel of the image is black or white. Anything but a DrawImage, or an
// image whose pixels cannot be classified, is not acceptable.
int32_t testImageColor(IMG_CommandCheck* check, IMG_Command* command, IMG_Command*,
                       IMG_CommandCheckResult* result) {
  int32_t blackWhite = 0;
  IMG_RopImageInfo info;
  // blackWhite ends at 1 only for a DrawImage whose info is built and classified black and white.
  // A non-image, a failed conversion or a failed classification all leave or force it at 0.
  if (command->kind == IMG_COMMAND_DRAW_IMAGE &&
      IMG_RopImageInfo_FromDrawImage(check->owner, command, &info) == 0 &&
      IMG_RopDataConversionLib_IsBlackWhite(&info, &blackWhite) != 0)
    blackWhite = 0;
  return IMG_CommandCheckResult_Set(result, blackWhite != 0 ? 1 : 0, command, IMAGE_NOT_BW);
}

// No clip is in force at the drawing, counting those in force when the step began.
int32_t testClipUsage(IMG_CommandCheck* check, IMG_Command* command, IMG_Command*,
                      IMG_CommandCheckResult* result) {
  int32_t kind = 0;
  // The clip kind reflects clips set before the step began as well as inside it. Only an evaluator
  // failure makes the check fail; every kind of clip yields a result.
  if (IMG_CommandEvaluator_GetClipKind(&check->evaluator, &kind) != 0) return -1;
  switch (kind) {
    // Kind 0, meaning no clip command seen, and InitClip both count as no clip in force.
    case 0:
    case IMG_COMMAND_INIT_CLIP:
      return IMG_CommandCheckResult_Set(result, 1, command, nullptr);
    case IMG_COMMAND_SET_RECTANGLE_CLIP:
      return IMG_CommandCheckResult_Set(result, 0, command, "SetRectangleClip used");
    case IMG_COMMAND_CLIP_PATH:
      return IMG_CommandCheckResult_Set(result, 0, command, "ClipPath used");
    default:
      return IMG_CommandCheckResult_Set(result, 0, command, "Unknown clip command used");
  }
}

int32_t graphicsColorCompare(IMG_CommandCheck* check, IMG_CommandCheck* other, int32_t* equal) {
  if (IMG_CommandCheck_CommonCompare(check, other, equal) != 0) return -1;
  // Two GraphicsColor checks on the same step are shared only if they demand the same thing, so a
  // black check never answers for a pattern check.
  if (*equal != 0 && check->patternFlag != other->patternFlag) *equal = 0;
  return 0;
}

int32_t install(IMG_CommandCheck* check, int32_t type, IMG_CommandCheckCompareOp compare,
                IMG_CommandCheckTestOp test) {
  return IMG_CommandCheck_Install(check, type, compare, IMG_CommandCheck_OneStepEvaluate, test,
                                  nullptr);
}

IMG_CommandCheck* create(IMG_JobContext* owner, IMG_CommandSequence* step, int32_t type,
                         int32_t patternFlag, const char* name, int32_t line,
                         int32_t (*rebind)(IMG_CommandCheck*)) {
  if (owner == nullptr || step == nullptr) return nullptr;
  IMG_CommandCheck* check = IMG_CommandCheck_Allocate(owner, name, __FILE__, line);
  if (check == nullptr) return nullptr;
  // Set before Init, which leaves the field untouched, so the flag is already in place when the
  // rebinder runs.
  check->patternFlag = patternFlag;
  if (IMG_CommandCheck_Init(check, owner, type, step) != 0 || rebind(check) != 0) {
    // The record is freed whatever its count, since no holder has it yet.
    IMG_CommandCheck_Discard(check);
    return nullptr;
  }
  return check;
}

}  // namespace

int32_t IMG_CommandCheckGraphicsColor_Rebind(IMG_CommandCheck* check) {
  return install(check, IMG_CHECK_GRAPHICS_COLOR, graphicsColorCompare, testGraphicsColor);
}

int32_t IMG_CommandCheckImageColor_Rebind(IMG_CommandCheck* check) {
  return install(check, IMG_CHECK_IMAGE_COLOR, IMG_CommandCheck_CommonCompare, testImageColor);
}

int32_t IMG_CommandCheckClipUsage_Rebind(IMG_CommandCheck* check) {
  return install(check, IMG_CHECK_CLIP_USAGE, IMG_CommandCheck_CommonCompare, testClipUsage);
}

IMG_CommandCheck* IMG_CommandCheckGraphicsColor_Create(IMG_JobContext* owner,
                                                       IMG_CommandSequence* step,
                                                       int32_t patternFlag) {
  // Only the flag values 0 and 1 have a test, so any other value is refused before allocation.
  if (patternFlag != 0 && patternFlag != 1) return nullptr;
  return create(owner, step, IMG_CHECK_GRAPHICS_COLOR, patternFlag,
                "IMG_CommandCheckGraphicsColor", 50, IMG_CommandCheckGraphicsColor_Rebind);
}

IMG_CommandCheck* IMG_CommandCheckImageColor_Create(IMG_JobContext* owner,
                                                    IMG_CommandSequence* step, int32_t flag) {
  // ImageColor has no variants, so any nonzero flag is refused.
  if (flag != 0) return nullptr;
  return create(owner, step, IMG_CHECK_IMAGE_COLOR, 0, "IMG_CommandCheckImageColor", 46,
                IMG_CommandCheckImageColor_Rebind);
}

IMG_CommandCheck* IMG_CommandCheckClipUsage_Create(IMG_JobContext* owner,
                                                   IMG_CommandSequence* step) {
  return create(owner, step, IMG_CHECK_CLIP_USAGE, 0, "IMG_CommandCheckClipUsage", 46,
                IMG_CommandCheckClipUsage_Rebind);
}
