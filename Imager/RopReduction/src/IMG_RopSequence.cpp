/*
 * Tracks one candidate sequence of raster operations against the steps a reducer records. A
 * candidate holds one variant's slice of a kind table's pattern rows and one entry per matched
 * step, pairing the row with the step. The reducer offers it new steps (AcceptStep), recorded
 * commands (AcceptCommand) and the end of input (EndOfInput). Each answer is matching, dropped
 * with a message and offending command, or complete. The checks named by the row of the open step
 * judge its commands; they are released when a new step opens or input ends, and an equal check
 * another candidate holds is shared. On completion the candidate keeps a copy of the reducer's
 * running snapshot; Execute then runs the kind's reduction into the target filter, and Finalize or
 * Destroy unhooks it from its steps.
 */
#include "Imager/RopReduction/src/IMG_RopSequence.h"

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandCheck.h"
#include "Imager/RopReduction/src/IMG_CommandCheckOneStep.h"
#include "Imager/RopReduction/src/IMG_CommandCheckStepPair.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/RopReduction/src/IMG_RopReducer.h"
#include "Imager/RopReduction/src/IMG_RopSequenceGuard.h"

namespace {

typedef IMG_RopSequence Candidate;

// Drop messages put in a result: no next row fits the new step, or the previous step recorded no
// drawing command.
const char* const UNSUPPORTED = "Unsupported";
const char* const NO_DRAWING = "No Drawing Command";

// Fills every field of a result; message and command may be null, as they are for matching and
// complete answers.
void answer(IMG_RopSequenceResult* result, int32_t state, const char* message,
            IMG_Command* command) {
  result->state = state;
  result->message = message;
  result->command = command;
}

// Rows and steps are matched by raster operation only: kind and code must both agree, and the
// check and role fields are not compared.
bool sameRop(const IMG_RopPatternRow* a, const IMG_RopPatternRow* b) {
  return a->ropKind == b->ropKind && a->ropCode == b->ropCode;
}

// Goes on past a failing release and nulls that slot, so no slot keeps a reference; -1 when any
// release failed.
int32_t releaseChecks(Candidate* c) {
  int32_t result = 0;
  for (IMG_CommandCheck*& slot : c->checks)
    if (slot != nullptr && IMG_CommandCheck_Assign(&slot, nullptr) != 0) {
      result = -1;
      slot = nullptr;  // the reference is gone either way
    }
  return result;
}

// The step of an entry without the validity test (also used while the
// candidate is being set up).
IMG_CommandSequence* entryStep(Candidate* c, int32_t index) {
  // The index is an entry index, not a row index; anything past the last entry gives null.
  if (index < 0 || index > c->lastEntry) return nullptr;
  return c->entries[index].step;
}

// Builds the check for a row's check code on the step that just matched. Code 1 is a colour check
// (image colour for a ternary row, kind 1, else graphics colour). Code 2 is graphics colour with
// argument 1. Codes 3 and 4 are equality and shape equality against the entry at index stepWord,
// and 5 is clip usage. Another code, or a stepWord past the last entry, gives null, which
// createChecks treats as failure.
IMG_CommandCheck* makeCheck(Candidate* c, const IMG_RopPatternRow* row, int32_t code,
                            int32_t stepWord, IMG_CommandSequence* step) {
  const bool ternary = row->ropKind == 1;
  switch (code) {
    case 1:
      return ternary ? IMG_CommandCheckImageColor_Create(c->owner, step, 0)
                     : IMG_CommandCheckGraphicsColor_Create(c->owner, step, 0);
    case 2:
      return IMG_CommandCheckGraphicsColor_Create(c->owner, step, 1);
    case 3: {
      IMG_CommandSequence* earlier = entryStep(c, stepWord);
      return earlier == nullptr ? nullptr
                                : IMG_CommandCheckEquality_Create(c->owner, step, earlier);
    }
    case 4: {
      IMG_CommandSequence* earlier = entryStep(c, stepWord);
      if (earlier == nullptr) return nullptr;
      if (!ternary) return IMG_CommandCheckGraphicsShapeEquality_Create(c->owner, step, earlier);
      // During Init the class limits come from the default, which gives null, because install sets
      // the kind's function only after Init returns.
      return IMG_CommandCheckImageShapeEquality_Create(c->owner, step, earlier,
                                                       c->getClassLimits(c, c->variant));
    }
    case 5:
      return IMG_CommandCheckClipUsage_Create(c->owner, step);
    default:
      return nullptr;
  }
}

// The checks a row names for the step that matched it. A check equal to one
// another candidate already holds is shared instead, so that it evaluates
// each command once.
int32_t createChecks(Candidate* c, const IMG_RopPatternRow* row, IMG_CommandSequence* step) {
  // A code of 0 leaves its slot untouched, so callers release the previous step's checks before
  // this runs.
  const int32_t codes[IMG_ROP_SEQUENCE_CHECKS] = {row->check1Code, row->check2Code};
  const int32_t steps[IMG_ROP_SEQUENCE_CHECKS] = {row->check1Step, row->check2Step};
  for (int32_t i = 0; i < IMG_ROP_SEQUENCE_CHECKS; ++i) {
    if (codes[i] == 0) continue;
    IMG_CommandCheck* check = makeCheck(c, row, codes[i], steps[i], step);
    if (check == nullptr) return -1;
    // A slot still holding a check is released first; if that fails the new check is released too,
    // so its reference does not leak.
    if (c->checks[i] != nullptr && IMG_CommandCheck_Assign(&c->checks[i], nullptr) != 0) {
      IMG_CommandCheck_Release(check);
      return -1;
    }
    c->checks[i] = check;  // takes the constructor's reference
    // A search that cannot compare (a started check) only costs the sharing.
    IMG_CommandCheck* found = nullptr;
    // When an equal check is found, the slot is assigned to it in place of this candidate's own,
    // so both candidates then point at one check.
    if (IMG_RopReducer_FindEqualCheck(c->reducer, check, &found) == 0 && found != nullptr &&
        IMG_CommandCheck_Assign(&c->checks[i], found) != 0)
      return -1;
  }
  return 0;
}

// The index of the row the last entry matched, walking rows and entries
// together; -1 when the entries do not fit the rows.
int32_t lastRowIndex(const Candidate* c) {
  // Example: rows A (required), B (optional), C (required), and entries matched to A and C with
  // last entry 1. A matches entry 0; B does not match entry 1 and is optional, so it is passed; C
  // matches the last entry, and 2 is returned.
  if (c->lastEntry < 0 || c->lastEntry >= c->rowCount) return -1;
  int32_t entry = 0;
  for (int32_t r = 0; r < c->rowCount; ++r) {
    const IMG_RopPatternRow* row = &c->pattern[r];
    const IMG_RopPatternRow* matched = c->entries[entry].row;
    if (matched != nullptr && sameRop(row, matched)) {
      if (entry == c->lastEntry) return r;
      ++entry;
    } else if (row->required != 0) {
      return -1;
    }
  }
  return -1;
}

// The row the next step may match: optional rows are passed over while they
// do not match, a required row never.
const IMG_RopPatternRow* findNextRow(const Candidate* c, int32_t ropKind, int32_t ropCode) {
  const int32_t position = lastRowIndex(c);
  if (position < 0) return nullptr;
  // Example: with only A matched (position 0), a step of C passes optional B and returns row C. A
  // step of D stops at required C and gives null.
  for (int32_t r = position + 1; r < c->rowCount; ++r) {
    const IMG_RopPatternRow* row = &c->pattern[r];
    if (row->ropKind == ropKind && row->ropCode == ropCode) return row;
    if (row->required != 0) return nullptr;
  }
  return nullptr;
}

// The completion test, then what must hold of the recorded drawing for the
// rewrite to give the same page; a candidate whose drawing fails it is
// refused (*refusal set) and stays incomplete.
int32_t checkCompletion(Candidate* c, int32_t* complete, IMG_RopSequenceResult* refusal) {
  *complete = 0;
  // The refusal starts as matching, so a caller reads a defined answer whichever way the test
  // ends.
  if (refusal != nullptr) answer(refusal, IMG_ROP_SEQUENCE_MATCHING, nullptr, nullptr);
  // Completion is latched: once set, neither the kind's test nor the guard runs again.
  if (c->complete != 0) {
    *complete = 1;
    return 0;
  }
  int32_t done = 0;
  // The kind's own test decides whether the steps so far form the whole sequence.
  if (c->isComplete(c, &done) != 0) return -1;
  if (done == 0) return 0;
  const char* message = nullptr;
  IMG_Command* offender = nullptr;
  // A non-null message from the guard refuses the rewrite. c->complete stays 0, so a later call
  // runs both tests again.
  if (IMG_RopSequenceGuard_Check(c, &message, &offender) != 0) return -1;
  if (message != nullptr) {
    if (refusal != nullptr) answer(refusal, IMG_ROP_SEQUENCE_DROP, message, offender);
    return 0;
  }
  IMG_CommandSequence* last = c->entries[c->lastEntry].step;
  if (last == nullptr) return -1;
  // The running snapshot keeps changing with every recorded command, so a copy fixes the state at
  // completion. Execute later gives it to the last step as its start state.
  IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(c->reducer->runningSnapshot);
  if (snapshot == nullptr) return -1;
  IMG_Command* command = nullptr;
  if (IMG_CommandSequence_GetLastCommand(last, &command) != 0) {
    IMG_DrawingAttribute_Destroy(snapshot);
    return -1;
  }
  if (c->completionSnapshot != nullptr) IMG_DrawingAttribute_Destroy(c->completionSnapshot);
  c->completionSnapshot = snapshot;
  // The last command the last step held at completion; Rebind re-installs it along with the
  // snapshot.
  c->completionCommand = command;
  c->complete = 1;
  *complete = 1;
  return 0;
}

// Complete (state 2), refused (state 1 with the refusal) or still matching.
int32_t completionAnswer(Candidate* c, IMG_RopSequenceResult* result, int32_t* complete) {
  // checkCompletion fills the refusal on every successful return, so copying it below is defined.
  IMG_RopSequenceResult refusal;
  if (checkCompletion(c, complete, &refusal) != 0) return -1;
  if (*complete != 0)
    answer(result, IMG_ROP_SEQUENCE_COMPLETE, nullptr, nullptr);
  else
    *result = refusal;
  return 0;
}

// destroy is the same for every kind: it finalizes and frees the record.
void install(Candidate* c, const IMG_RopSequenceKindTable* table) {
  c->destroy = IMG_RopSequence_DestroyRecord;
  c->execute = table->execute;
  c->isComplete = table->isComplete;
  c->getClassLimits = table->getClassLimits;
}

}  // namespace

// Default class-limit source: no limits for any variant.
const int32_t* IMG_RopSequence_NoClassLimits(IMG_RopSequence*, int32_t) { return nullptr; }

// Entries before the last must have a row, and lastEntry must lie inside the row count, which must
// fit the entry array. Only install sets destroy, so a record that went through Init but not
// install is not valid.
bool IMG_RopSequence_IsValid(const IMG_RopSequence* c) {
  if (c == nullptr || c->owner == nullptr || c->reducer == nullptr ||
      c->reducer->context == nullptr)
    return false;
  if (c->destroy == nullptr || c->execute == nullptr || c->isComplete == nullptr ||
      c->getClassLimits == nullptr || c->pattern == nullptr)
    return false;
  if (c->lastEntry < 0 || c->lastEntry >= c->rowCount || c->rowCount > IMG_ROP_SEQUENCE_ENTRIES)
    return false;
  for (int32_t i = 0; i < c->lastEntry; ++i)
    if (c->entries[i].row == nullptr) return false;
  return true;
}

// Sets a candidate up on its first step, whose raster operation must equal the first row's. The
// record is zeroed first; every failure after the checks are made releases them, so nothing stays
// held, and New then frees the record.
int32_t IMG_RopSequence_Init(IMG_RopSequence* c, IMG_JobContext* owner, int32_t kind,
                             IMG_RopReducer* reducer, const IMG_RopPatternRow* firstRow,
                             int32_t rowCount, int32_t variant, IMG_CommandSequence* firstStep) {
  if (c == nullptr || owner == nullptr || reducer == nullptr || firstStep == nullptr ||
      firstRow == nullptr || rowCount < 1 || rowCount > IMG_ROP_SEQUENCE_ENTRIES)
    return -1;
  *c = IMG_RopSequence{};
  c->owner = owner;
  c->reducer = reducer;
  // Set before any check is made, so makeCheck never calls a null class-limit function.
  c->getClassLimits = IMG_RopSequence_NoClassLimits;
  c->kind = kind;
  if (firstStep->ropKind != firstRow->ropKind || firstStep->ropCode != firstRow->ropCode) return -1;
  c->variant = variant;
  c->pattern = firstRow;
  c->rowCount = rowCount;
  c->lastEntry = 0;
  c->entries[0] = {firstRow, firstStep};
  if (createChecks(c, firstRow, firstStep) != 0) {
    releaseChecks(c);
    return -1;
  }
  // The step now lists this candidate; Finalize removes it again.
  if (IMG_CommandSequence_AttachCandidate(firstStep, c) != 0) {
    releaseChecks(c);
    return -1;
  }
  return 0;
}

// Offers a newly opened step. A candidate that already completes with its earlier steps answers
// complete and does not take the step; one refused by the guard answers with that drop. Otherwise
// it drops when the previous step drew nothing or no row fits. Else it records the step as a new
// entry with that row's checks and answers matching.
int32_t IMG_RopSequence_AcceptStep(IMG_RopSequence* c, IMG_CommandSequence* step,
                                   IMG_RopSequenceResult* result) {
  if (!IMG_RopSequence_IsValid(c) || step == nullptr || result == nullptr) return -1;
  if (releaseChecks(c) != 0) return -1;  // they belonged to the previous step
  int32_t complete = 0;
  if (completionAnswer(c, result, &complete) != 0) return -1;
  if (complete != 0 || result->state == IMG_ROP_SEQUENCE_DROP) return 0;
  const IMG_CommandSequence* last = c->entries[c->lastEntry].step;
  if (last != nullptr && last->drawingCount == 0) {
    answer(result, IMG_ROP_SEQUENCE_DROP, NO_DRAWING, nullptr);
    return 0;
  }
  const IMG_RopPatternRow* row = findNextRow(c, step->ropKind, step->ropCode);
  if (row == nullptr) {
    answer(result, IMG_ROP_SEQUENCE_DROP, UNSUPPORTED, nullptr);
    return 0;
  }
  // Entries after the last stay empty on failure, so the record stays whole.
  if (IMG_CommandSequence_AttachCandidate(step, c) != 0) return -1;
  ++c->lastEntry;
  c->entries[c->lastEntry] = {row, step};
  // Rollback runs in reverse order (checks, attachment, entry, index), leaving the candidate as it
  // was before the step.
  if (createChecks(c, row, step) != 0) {
    releaseChecks(c);
    IMG_CommandSequence_DetachCandidate(step, c);
    c->entries[c->lastEntry] = {nullptr, nullptr};
    --c->lastEntry;
    return -1;
  }
  answer(result, IMG_ROP_SEQUENCE_MATCHING, nullptr, nullptr);
  return 0;
}

// Judges the command just recorded in the open step. The first check in slot order that finds it
// unacceptable drops the candidate with that check's message and command; only when all pass is
// completion tested.
int32_t IMG_RopSequence_AcceptCommand(IMG_RopSequence* c, IMG_RopSequenceResult* result) {
  if (!IMG_RopSequence_IsValid(c) || result == nullptr) return -1;
  if (c->complete != 0) {
    answer(result, IMG_ROP_SEQUENCE_COMPLETE, nullptr, nullptr);
    return 0;
  }
  for (IMG_CommandCheck* check : c->checks) {
    if (check == nullptr) continue;
    IMG_CommandCheckResult judged;
    if (IMG_CommandCheck_Evaluate(check, &judged) != 0) return -1;
    if (judged.acceptable == 0) {
      answer(result, IMG_ROP_SEQUENCE_DROP, judged.message, judged.command);
      return 0;
    }
  }
  int32_t complete = 0;
  if (completionAnswer(c, result, &complete) != 0) return -1;
  // Completing here still answers "go on": the reducer chooses afterwards.
  if (result->state == IMG_ROP_SEQUENCE_COMPLETE)
    answer(result, IMG_ROP_SEQUENCE_MATCHING, nullptr, nullptr);
  return 0;
}

// At the end of input the answer is only complete or drop: an incomplete candidate with no refusal
// of its own gets UNSUPPORTED.
int32_t IMG_RopSequence_EndOfInput(IMG_RopSequence* c, IMG_RopSequenceResult* result) {
  if (!IMG_RopSequence_IsValid(c) || result == nullptr) return -1;
  if (releaseChecks(c) != 0) return -1;
  int32_t complete = 0;
  if (completionAnswer(c, result, &complete) != 0) return -1;
  if (complete == 0 && result->state != IMG_ROP_SEQUENCE_DROP)
    answer(result, IMG_ROP_SEQUENCE_DROP, UNSUPPORTED, nullptr);
  return 0;
}

// Completion test without a refusal record: a guard refusal reads here simply as not complete.
int32_t IMG_RopSequence_CheckCompletion(IMG_RopSequence* c, int32_t* complete) {
  if (!IMG_RopSequence_IsValid(c) || complete == nullptr) return -1;
  return checkCompletion(c, complete, nullptr);
}

// Runs only for a complete, undetached candidate that holds its completion snapshot. The snapshot
// is destroyed at the end, so a second call returns -1.
int32_t IMG_RopSequence_Execute(IMG_RopSequence* c, IMG_CommandFilter* target) {
  if (!IMG_RopSequence_IsValid(c) || target == nullptr) return -1;
  if (c->complete == 0 || c->detached != 0 || c->completionSnapshot == nullptr) return -1;
  if (releaseChecks(c) != 0) return -1;
  if (c->execute(c, target) != 0) return -1;
  IMG_CommandSequence* last = c->entries[c->lastEntry].step;
  if (last == nullptr) return -1;
  // The commands the reduction left in the last step were recorded in the
  // state at completion. The four-step reduction consumes nothing of its last
  // step, which keeps the state it began in.
  if (c->kind != IMG_ROP_SEQUENCE_4STEP &&
      IMG_CommandSequence_SetStartAttributes(last, c->completionSnapshot) != 0)
    return -1;
  IMG_DrawingAttribute_Destroy(c->completionSnapshot);
  c->completionSnapshot = nullptr;
  return 0;
}

// Unhooks every other candidate from each step this one matched, through the steps' own lists; an
// incomplete candidate gets -1.
int32_t IMG_RopSequence_DetachOthers(IMG_RopSequence* c) {
  if (!IMG_RopSequence_IsValid(c) || c->complete == 0) return -1;
  for (int32_t i = 0; i <= c->lastEntry; ++i) {
    IMG_CommandSequence* step = c->entries[i].step;
    if (step != nullptr && IMG_CommandSequence_DetachOtherCandidates(step, c) != 0) return -1;
  }
  return 0;
}

// Marks a candidate that shares steps with the chosen one. Execute then refuses it, and Finalize
// clears its step slots directly instead of asking each step to detach it.
int32_t IMG_RopSequence_SetDetached(IMG_RopSequence* c) {
  if (!IMG_RopSequence_IsValid(c)) return -1;
  c->detached = 1;
  return 0;
}

int32_t IMG_RopSequence_IsDetached(IMG_RopSequence* c, int32_t* detached) {
  if (!IMG_RopSequence_IsValid(c) || detached == nullptr) return -1;
  *detached = c->detached;
  return 0;
}

// Finds the n-th entry, counting from 1, whose row has any bit of roleMask. Example: role bits on
// the rows of entries 0 and 2 with n = 2 give entry 2's step. No match, or n below 1, leaves *step
// null and still returns 0; a removed step also yields null.
int32_t IMG_RopSequence_FindStepByRole(IMG_RopSequence* c, int32_t roleMask, int32_t n,
                                       IMG_CommandSequence** step) {
  if (!IMG_RopSequence_IsValid(c) || step == nullptr) return -1;
  *step = nullptr;
  int32_t seen = 0;
  for (int32_t i = 0; i <= c->lastEntry; ++i) {
    const IMG_RopPatternRow* row = c->entries[i].row;
    if (row == nullptr || (row->roleBits & roleMask) == 0) continue;
    if (++seen == n) {
      *step = c->entries[i].step;
      break;
    }
  }
  return 0;
}

// The row a step matched in this candidate; null when the step is none of its entries.
const IMG_RopPatternRow* IMG_RopSequence_FindRow(IMG_RopSequence* c,
                                                 const IMG_CommandSequence* step) {
  if (!IMG_RopSequence_IsValid(c) || step == nullptr) return nullptr;
  for (int32_t i = 0; i <= c->lastEntry; ++i)
    if (c->entries[i].step == step) return c->entries[i].row;
  return nullptr;
}

// The bounds-checked entry step, available only for a valid candidate.
IMG_CommandSequence* IMG_RopSequence_GetEntryStep(IMG_RopSequence* c, int32_t index) {
  if (!IMG_RopSequence_IsValid(c)) return nullptr;
  return entryStep(c, index);
}

// Empties every entry slot holding step but keeps the entries' rows, so lastRowIndex can still
// walk the pattern. The reducer then destroys the step; -1 when this candidate never held it.
int32_t IMG_RopSequence_RemoveStep(IMG_RopSequence* c, IMG_CommandSequence* step) {
  if (!IMG_RopSequence_IsValid(c) || step == nullptr) return -1;
  bool held = false;
  for (int32_t i = 0; i <= c->lastEntry; ++i)
    if (c->entries[i].step == step) {
      held = true;
      c->entries[i].step = nullptr;
    }
  if (!held) return -1;
  return IMG_RopReducer_RemoveStep(c->reducer, step);
}

// Releases what the candidate holds without freeing the record: its place in each step's candidate
// list, its checks and its completion snapshot. A failure is remembered, but the rest is still
// released.
int32_t IMG_RopSequence_Finalize(IMG_RopSequence* c) {
  if (!IMG_RopSequence_IsValid(c)) return -1;
  int32_t result = 0;
  for (int32_t i = 0; i <= c->lastEntry; ++i) {
    IMG_CommandSequence* step = c->entries[i].step;
    if (step == nullptr) continue;
    if (c->detached == 0) {
      if (IMG_CommandSequence_DetachCandidate(step, c) != 0) result = -1;
      continue;
    }
    // Detached from the steps it shared with the chosen candidate only: no
    // step it matched alone may keep pointing at the freed record.
    for (IMG_RopSequence*& slot : step->candidates)
      if (slot == c) slot = nullptr;
  }
  if (releaseChecks(c) != 0) result = -1;
  if (c->completionSnapshot != nullptr) {
    if (IMG_DrawingAttribute_Destroy(c->completionSnapshot) != 0) result = -1;
    c->completionSnapshot = nullptr;
  }
  return result;
}

// Dispatches through the installed destroy, which for records made by New is DestroyRecord.
int32_t IMG_RopSequence_Destroy(IMG_RopSequence* c) {
  if (!IMG_RopSequence_IsValid(c)) return -1;
  return c->destroy(c);
}

// Finalize runs first so that no step keeps the record in its list; the memory is freed even when
// Finalize fails.
int32_t IMG_RopSequence_DestroyRecord(IMG_RopSequence* c) {
  if (!IMG_RopSequence_IsValid(c)) return -1;
  const int32_t result = IMG_RopSequence_Finalize(c);
  IMG_RopMemory_Free(c->owner, c);
  return result;
}

// A variant's rows are the rowCount rows starting at variant x rowCount; for example, rowCount 4
// and variant 2 give rows 8 to 11. Init fails and the record is freed when firstStep's raster
// operation is not that variant's first row.
IMG_RopSequence* IMG_RopSequence_New(int32_t variant, IMG_JobContext* owner,
                                     IMG_RopReducer* reducer, IMG_CommandSequence* firstStep,
                                     const IMG_RopSequenceKindTable* table, const char* name,
                                     const char* path, int32_t line) {
  if (owner == nullptr || table == nullptr) return nullptr;
  if (variant < 0 || variant >= table->variants) return nullptr;
  auto* c = static_cast<Candidate*>(
      IMG_RopMemory_AllocObject(owner, sizeof(Candidate), name, path, line));
  if (c == nullptr) return nullptr;
  if (IMG_RopSequence_Init(c, owner, table->kind, reducer, &table->rows[variant * table->rowCount],
                           table->rowCount, variant, firstStep) != 0) {
    IMG_RopMemory_Free(owner, c);
    return nullptr;
  }
  install(c, table);
  return c;
}

// Keeps the candidates that construct returns, in variant order, until capacity is reached;
// variants for which it returns null are simply absent. Returns how many were stored, 0 when an
// argument is missing.
int32_t IMG_RopSequence_CreateVariants(IMG_JobContext* owner, IMG_RopReducer* reducer,
                                       IMG_CommandSequence* firstStep, IMG_RopSequence** out,
                                       int32_t capacity, const IMG_RopSequenceKindTable* table,
                                       IMG_RopSequenceConstructor construct) {
  if (owner == nullptr || out == nullptr || table == nullptr) return 0;
  int32_t made = 0;
  for (int32_t v = 0; v < table->variants && made < capacity; ++v) {
    IMG_RopSequence* c = construct(v, owner, reducer, firstStep);
    if (c != nullptr) out[made++] = c;
  }
  return made;
}

// Only each variant's first row is compared, so this tells whether a kind can begin at this raster
// operation.
bool IMG_RopSequence_IsFirstRopOf(const IMG_RopSequenceKindTable* table, int32_t ropKind,
                                  int32_t ropCode) {
  for (int32_t v = 0; v < table->variants; ++v) {
    const IMG_RopPatternRow& row = table->rows[v * table->rowCount];
    if (row.ropKind == ropKind && row.ropCode == ropCode) return true;
  }
  return false;
}

// Re-installs the operations of each held check by its type, then of the completion command and
// snapshot. Only c is tested for null here; an unknown check type makes it fail.
int32_t IMG_RopSequence_Rebind(IMG_RopSequence* c) {
  if (c == nullptr) return -1;
  for (IMG_CommandCheck* check : c->checks) {
    if (check == nullptr) continue;
    int32_t result = -1;
    switch (check->type) {
      case IMG_CHECK_GRAPHICS_COLOR:
        result = IMG_CommandCheckGraphicsColor_Rebind(check);
        break;
      case IMG_CHECK_IMAGE_COLOR:
        result = IMG_CommandCheckImageColor_Rebind(check);
        break;
      case IMG_CHECK_GRAPHICS_SHAPE_EQUALITY:
        result = IMG_CommandCheckGraphicsShapeEquality_Rebind(check);
        break;
      case IMG_CHECK_IMAGE_SHAPE_EQUALITY:
        result = IMG_CommandCheckImageShapeEquality_Rebind(check);
        break;
      case IMG_CHECK_EQUALITY:
        result = IMG_CommandCheckEquality_Rebind(check);
        break;
      case IMG_CHECK_CLIP_USAGE:
        result = IMG_CommandCheckClipUsage_Rebind(check);
        break;
      default:
        break;
    }
    if (result != 0) return -1;
  }
  if (c->completionCommand != nullptr && IMG_Command_Rebind(c->completionCommand) != 0) return -1;
  if (c->completionSnapshot != nullptr && IMG_DrawingAttribute_Rebind(c->completionSnapshot) != 0)
    return -1;
  return 0;
}

// A step counts as unclipped only when all three of its clip counters are zero.
bool IMG_RopSequence_StepHasNoClip(const IMG_CommandSequence* step) {
  return step->initClipCount == 0 && step->clipPathCount == 0 && step->rectangleClipCount == 0;
}

// Same search as FindStepByRole, with null for a failed search as well as for no match.
IMG_CommandSequence* IMG_RopSequence_StepOfRole(IMG_RopSequence* c, int32_t roleMask, int32_t n) {
  IMG_CommandSequence* step = nullptr;
  return IMG_RopSequence_FindStepByRole(c, roleMask, n, &step) == 0 ? step : nullptr;
}

// Packs the replay arguments into one spec for IMG_CommandSequence_Replay, in the order its fields
// are declared.
int32_t IMG_RopSequence_ReplayStep(IMG_CommandSequence* step, IMG_CommandFilter* target,
                                   int32_t mask, int32_t keep, IMG_DrawingAttribute* snapshot,
                                   IMG_CommandConverter* converter, IMG_Command* last) {
  const IMG_ReplaySpec spec = {mask, keep, snapshot, converter, last};
  return IMG_CommandSequence_Replay(step, target, &spec);
}

// Points a candidate at a kind table again. The table must be of the same kind, have the
// candidate's variant and use the same row count. The operations are re-installed and the pattern
// moves to that variant's rows in the table.
int32_t IMG_RopSequence_RebindKind(IMG_RopSequence* c, const IMG_RopSequenceKindTable* table) {
  if (c == nullptr || table == nullptr || c->kind != table->kind || c->variant < 0 ||
      c->variant >= table->variants || c->rowCount != table->rowCount)
    return -1;
  const IMG_RopPatternRow* old = c->pattern;
  const IMG_RopPatternRow* rows = &table->rows[c->variant * table->rowCount];
  install(c, table);
  c->pattern = rows;
  // Entries point at rows of the variant: the same rows of the new table.
  for (IMG_RopSequenceEntry& e : c->entries)
    if (e.row != nullptr && old != nullptr) e.row = rows + (e.row - old);
  return IMG_RopSequence_Rebind(c);
}
