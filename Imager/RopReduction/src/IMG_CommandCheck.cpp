/*
 * Implements the shared life cycle of a command check. Allocate makes a zeroed record, Init binds
 * it to a step's evaluator with count 1, and the kind's rebinder then installs its own operations.
 * Candidates call Evaluate after each recorded command: it moves the evaluator on, runs the
 * check's evaluate operation and caches the answer for sharers. Assign and Release maintain the
 * reference count, and the destroy operation frees the record only at 0.
 */
#include "Imager/RopReduction/src/IMG_CommandCheck.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"

namespace {

// The kinds are numbered 1 to 6 with no gaps, so a range test is enough.
bool knownType(int32_t type) {
  return type >= IMG_CHECK_GRAPHICS_COLOR && type <= IMG_CHECK_CLIP_USAGE;
}

// Whether the evaluator was initialised (a failed or missing Init leaves no owner).
bool holds(const IMG_CommandEvaluator& e) { return e.owner != nullptr; }

}  // namespace

int32_t IMG_CommandCheckResult_Set(IMG_CommandCheckResult* result, uint8_t acceptable,
                                   IMG_Command* command, const char* message) {
  if (result == nullptr) return -1;
  result->acceptable = acceptable;
  result->command = command;
  // An acceptable result always carries no message, whatever the caller passes.
  result->message = acceptable != 0 ? nullptr : message;
  return 0;
}

bool IMG_CommandCheck_IsValid(const IMG_CommandCheck* check) {
  return check != nullptr && check->owner != nullptr && check->compare != nullptr &&
         check->destroy != nullptr && check->evaluate != nullptr && knownType(check->type);
}

IMG_CommandCheck* IMG_CommandCheck_Allocate(IMG_JobContext* owner, const char* name,
                                            const char* path, int32_t line) {
  if (owner == nullptr) return nullptr;
  auto* check = static_cast<IMG_CommandCheck*>(
      IMG_RopMemory_AllocObject(owner, sizeof(IMG_CommandCheck), name, path, line));
  if (check != nullptr) {
    *check = IMG_CommandCheck{};
    check->owner = owner;
  }
  return check;
}

int32_t IMG_CommandCheck_Init(IMG_CommandCheck* check, IMG_JobContext* owner, int32_t type,
                              IMG_CommandSequence* step) {
  if (check == nullptr || owner == nullptr || step == nullptr || !knownType(type)) return -1;
  check->owner = owner;
  check->type = type;
  // A failed evaluator Init returns with owner and type already stored and the operations unset,
  // so the caller must Discard the record.
  if (IMG_CommandEvaluator_Init(&check->evaluator, owner, step) != 0) return -1;
  // test and map stay NULL until the kind's rebinder runs, and patternFlag is left untouched so a
  // value set before Init survives.
  check->test = nullptr;
  check->map = nullptr;
  check->references = 1;
  check->cached = {1, nullptr, nullptr};
  check->compare = IMG_CommandCheck_CommonCompare;
  check->destroy = IMG_CommandCheck_DestroyRecord;
  check->evaluate = IMG_CommandCheck_OneStepEvaluate;
  return 0;
}

int32_t IMG_CommandCheck_Install(IMG_CommandCheck* check, int32_t type,
                                 IMG_CommandCheckCompareOp compare,
                                 IMG_CommandCheckEvaluateOp evaluate, IMG_CommandCheckTestOp test,
                                 IMG_CommandCheckMapOp map) {
  // The type check stops a rebinder from installing one kind's operations into another kind's
  // record.
  if (check == nullptr || check->type != type) return -1;
  check->compare = compare;
  check->destroy = IMG_CommandCheck_DestroyRecord;
  check->evaluate = evaluate;
  check->test = test;
  check->map = map;
  return 0;
}

void IMG_CommandCheck_Discard(IMG_CommandCheck* check) {
  if (check == nullptr) return;
  // Forcing the count to 0 is what lets DestroyRecord accept a half-built record.
  check->references = 0;
  IMG_CommandCheck_DestroyRecord(check);
}

int32_t IMG_CommandCheck_DestroyRecord(IMG_CommandCheck* check) {
  if (check == nullptr || check->owner == nullptr || check->references != 0) return -1;
  int32_t result = 0;
  // A clearing failure is reported, but the record is still freed.
  if (holds(check->evaluator) && IMG_CommandEvaluator_Clear(&check->evaluator) != 0) result = -1;
  if (holds(check->second) && IMG_CommandEvaluator_Clear(&check->second) != 0) result = -1;
  IMG_RopMemory_Free(check->owner, check);
  return result;
}

int32_t IMG_CommandCheck_Destroy(IMG_CommandCheck* check) {
  if (!IMG_CommandCheck_IsValid(check)) return -1;
  return check->destroy(check);
}

int32_t IMG_CommandCheck_Release(IMG_CommandCheck* check) {
  if (!IMG_CommandCheck_IsValid(check) || check->references == 0) return -1;
  // Only the release that takes the count from 1 to 0 destroys; earlier ones just decrement.
  if (--check->references != 0) return 0;
  return check->destroy(check);
}

int32_t IMG_CommandCheck_Assign(IMG_CommandCheck** slot, IMG_CommandCheck* check) {
  if (slot == nullptr) return -1;
  IMG_CommandCheck* old = *slot;
  if (old == check) return 0;
  if (check != nullptr) {
    if (!IMG_CommandCheck_IsValid(check)) return -1;
    // The reference is taken before the old check is released; the result is Release's status, so
    // a failed release fails the assignment even though the slot has already changed.
    ++check->references;
  }
  // The slot never keeps a check its release may have freed.
  *slot = check;
  return old != nullptr ? IMG_CommandCheck_Release(old) : 0;
}

int32_t IMG_CommandCheck_Compare(IMG_CommandCheck* check, IMG_CommandCheck* other,
                                 int32_t* equal) {
  if (!IMG_CommandCheck_IsValid(check) || !IMG_CommandCheck_IsValid(other) || equal == nullptr)
    return -1;
  return check->compare(check, other, equal);
}

int32_t IMG_CommandCheck_CommonCompare(IMG_CommandCheck* check, IMG_CommandCheck* other,
                                       int32_t* equal) {
  if (!IMG_CommandCheck_IsValid(check) || !IMG_CommandCheck_IsValid(other) || equal == nullptr)
    return -1;
  *equal = 0;
  // *equal was zeroed first, so checks of different kinds compare as unequal and the call still
  // succeeds.
  if (check->type != other->type) return 0;
  return IMG_CommandEvaluator_Compare(&check->evaluator, &other->evaluator, equal);
}

int32_t IMG_CommandCheck_OneStepEvaluate(IMG_CommandCheck* check, IMG_Command* command,
                                         IMG_CommandCheckResult* result) {
  if (!IMG_CommandCheck_IsValid(check) || command == nullptr || result == nullptr) return -1;
  // A drawing or image goes to the kind's test; every other command, such as an attribute, is
  // accepted without testing.
  if (IMG_Command_IsAnyDrawingCategory(command->category)) {
    if (check->test == nullptr) return -1;
    return check->test(check, command, nullptr, result);
  }
  return IMG_CommandCheckResult_Set(result, 1, command, nullptr);
}

int32_t IMG_CommandCheck_Evaluate(IMG_CommandCheck* check, IMG_CommandCheckResult* result) {
  if (!IMG_CommandCheck_IsValid(check) || result == nullptr) return -1;
  IMG_Command* last = nullptr;
  if (IMG_CommandEvaluator_GetLast(&check->evaluator, &last) != 0) return -1;
  // A check shared by several candidates judges each command once.
  if (check->cached.command != nullptr && check->cached.command == last) {
    *result = check->cached;
    return 0;
  }
  IMG_Command* current = nullptr;
  if (IMG_CommandEvaluator_Next(&check->evaluator, 255) != 0 ||
      IMG_CommandEvaluator_GetCurrent(&check->evaluator, &current) != 0 || current == nullptr)
    return -1;
  IMG_CommandCheckResult answer = {1, nullptr, nullptr};
  if (check->evaluate(check, current, &answer) != 0) return -1;
  // The cache is written only on success, so a failing evaluation leaves the previous answer in
  // place.
  check->cached = answer;
  *result = answer;
  return 0;
}
