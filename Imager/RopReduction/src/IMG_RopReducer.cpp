/*
 * Records drawing commands in up to IMG_REDUCER_STEPS steps, opening a new step for each ROP mode
 * set. A set of candidate ROP sequences, made by the sequence factories when the reducer is
 * created, sees every command and step change. Candidates that refuse or fail are dropped. When
 * one candidate is both complete and the longest, it rebuilds its steps into the target filter and
 * the steps it did not consume follow unchanged; when no candidate is left or the memory budget
 * runs out, every recorded step is replayed unchanged. Two drawing-attribute snapshots are kept:
 * the start state and the running state that steps are recorded against.
 */
#include "Imager/RopReduction/src/IMG_RopReducer.h"

#include <cstdio>
#include <cstring>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandCheck.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_DrawingAttribute.h"
#include "Imager/RopReduction/src/IMG_RopMemory.h"
#include "Imager/RopReduction/src/IMG_RopSequence.h"
#include "Imager/RopReduction/src/IMG_RopSequence1Step.h"
#include "Imager/RopReduction/src/IMG_RopSequence1StepNoDraw.h"
#include "Imager/RopReduction/src/IMG_RopSequence2Step.h"
#include "Imager/RopReduction/src/IMG_RopSequence3Step.h"
#include "Imager/RopReduction/src/IMG_RopSequence4Step.h"
#include "Imager/src/IMG_CommandFilter.h"
#include "Imager/src/IMG_Log.h"
#include "services/HB_Services.h"
#include "Imager/src/IMG_Job.h"

namespace {

typedef IMG_RopReducer Reducer;

// These strings are the reasons printed in trace lines; REDUCED is padded with spaces to the width
// of CANCELLED.
const char* const NO_MEMORY = "No Memory";
const char* const NO_CANDIDATE = "No Candidate";
// The reason a candidate that fails (rather than refuses) is dropped with.
const char* const UNSUPPORTED = "Unsupported";
const char* const REDUCED = "Reduced  ";
const char* const CANCELLED = "Cancelled";

// ---- traces ----------------------------------------------------------------

void traceSetRopMode(Reducer* r, const char* reason, int32_t number, int32_t kind, int32_t code) {
  // Callers pass the one-based number of the step being opened.
  IMG_LogPrintf(r->context, "%4d:%s No%d SetRopMode(%d %3d)\n", r->pageNumber, reason, number,
                kind, code);
}

void traceCommand(Reducer* r, const char* reason, const IMG_Command* command) {
  // Reports the drawing count and ROP of the open step, printing zeros when that slot is empty.
  const IMG_CommandSequence* open = r->steps[r->stepIndex];
  IMG_LogPrintf(r->context, "%4d:%s No.%d DrawingCommand 0x%x step %d rop (%d %3d)\n",
                r->pageNumber, reason, open != nullptr ? open->drawingCount : 0,
                command != nullptr ? static_cast<unsigned>(command->kind) : 0u, r->stepIndex,
                open != nullptr ? open->ropKind : 0, open != nullptr ? open->ropCode : 0);
}

// Statistics of up to four steps, taken before a reduction or a flush.
struct StepFigures {
  int32_t count;
  IMG_SequenceStatistics of[IMG_REDUCER_STEPS];
};

// Statistics that cannot be read are left out, and steps beyond IMG_REDUCER_STEPS are ignored, so
// count may be lower than the number of steps offered.
void addFigures(StepFigures* figures, IMG_CommandSequence* step) {
  if (step == nullptr || figures->count >= IMG_REDUCER_STEPS) return;
  IMG_SequenceStatistics s{};
  if (IMG_CommandSequence_GetStatistics(step, &s) != 0) return;
  figures->of[figures->count++] = s;
}

// The result line, written as one report.
void traceResult(Reducer* r, const char* what, const StepFigures* f, bool failed) {
  // The whole report is built in one buffer and logged once. After a part that snprintf truncates,
  // used may pass the buffer size, and the guard at the top of put then stops all later parts.
  char line[512];
  size_t used = 0;
  auto put = [&](const char* format, auto... values) {
    if (used >= sizeof(line)) return;
    const int n = std::snprintf(line + used, sizeof(line) - used, format, values...);
    if (n > 0) used += static_cast<size_t>(n);
  };
  put("%4d:%dStep %s (", r->pageNumber, f->count, what);
  for (int32_t i = 0; i < f->count; ++i)
    put("%s%s %3d", i > 0 ? " - " : "", f->of[i].ropKind == 1 ? "R3" : "R2", f->of[i].ropCode);
  put("%s", ") (");
  for (int32_t i = 0; i < f->count; ++i) put("%6d ", f->of[i].commands);
  put("%s", ") (");
  for (int32_t i = 0; i < f->count; ++i) put("%8d ", f->of[i].totalBytes);
  put(") -> %s\n", failed ? "NG" : "OK");
  IMG_LogPrintf(r->context, "%s", line);
}

// ---- candidates ------------------------------------------------------------

int32_t destroyCandidate(Reducer* r, int32_t slot) {
  // The slot is cleared before the candidate is destroyed; an empty slot counts as success.
  IMG_RopSequence* c = r->candidates[slot];
  r->candidates[slot] = nullptr;
  return c != nullptr ? IMG_RopSequence_Destroy(c) : 0;
}

int32_t destroyAllCandidates(Reducer* r) {
  int32_t result = 0;
  // Every slot is destroyed even after a failure, and the result is -1 if any destruction failed.
  for (int32_t i = 0; i < IMG_REDUCER_CANDIDATES; ++i)
    if (destroyCandidate(r, i) != 0) result = -1;
  return result;
}

int32_t destroyDetached(Reducer* r) {
  int32_t result = 0;
  for (int32_t i = 0; i < IMG_REDUCER_CANDIDATES; ++i) {
    if (r->candidates[i] == nullptr) continue;
    int32_t detached = 0;
    // A candidate whose detached state cannot be read is destroyed as if it were detached.
    if (IMG_RopSequence_IsDetached(r->candidates[i], &detached) != 0 || detached != 0)
      if (destroyCandidate(r, i) != 0) result = -1;
  }
  return result;
}

bool anyCandidate(const Reducer* r) {
  for (IMG_RopSequence* c : r->candidates)
    if (c != nullptr) return true;
  return false;
}

// The choose rule: the longest candidate (most rows, first wins) is used only
// when it is also the complete one with the highest last entry (first wins).
// A candidate whose completion test fails is dropped and traced.
IMG_RopSequence* choose(Reducer* r, const IMG_Command* command) {
  // Both picks use strict greater-than, so among equals the lowest slot wins. For example,
  // complete candidates with lastEntry 1 and 2 and 3 rows each give longest as the first and
  // chosen as the second, so NULL is returned.
  IMG_RopSequence* longest = nullptr;
  IMG_RopSequence* chosen = nullptr;
  for (int32_t i = 0; i < IMG_REDUCER_CANDIDATES; ++i) {
    IMG_RopSequence* c = r->candidates[i];
    if (c == nullptr) continue;
    int32_t complete = 0;
    // The failing candidate is destroyed before it is compared, so neither pick can point at it.
    if (IMG_RopSequence_CheckCompletion(c, &complete) != 0) {
      traceCommand(r, UNSUPPORTED, command);
      destroyCandidate(r, i);
      continue;
    }
    if (longest == nullptr || c->rowCount > longest->rowCount) longest = c;
    if (complete != 0 && (chosen == nullptr || c->lastEntry > chosen->lastEntry)) chosen = c;
  }
  // Also NULL when no candidate is complete; decide then keeps recording or cancels.
  return chosen != nullptr && chosen == longest ? chosen : nullptr;
}

// ---- steps -----------------------------------------------------------------

int32_t budgetLimit(IMG_JobContext* context) {
  // The limit is 0.3725 of the display-list pool, truncated: a pool of 1,000,000 bytes gives
  // 372,500.
  const int32_t pool = HB_Services_GetDisplayListPoolSize(context->services);
  return static_cast<int32_t>(0.3725 * static_cast<double>(pool));
}

// Replays the present steps first..last unchanged into the target, starting
// from the state in force when step first opened.
int32_t flushRange(Reducer* r, int32_t first, int32_t last, IMG_CommandFilter* target) {
  StepFigures figures{};
  for (int32_t i = first; i <= last; ++i) addFigures(&figures, r->steps[i]);
  // Attributes are restored from the first step's start state before any step of the run is
  // replayed; a failed restore skips the replays, but the run is still traced.
  int32_t result =
      IMG_CommandSequence_ReplayStartAttributes(r->steps[first], target, 79) == 0 ? 0 : -1;
  const IMG_ReplaySpec spec{255, 0, nullptr, nullptr, nullptr};
  // Replay stops at the first step that fails, and later steps of the run are not sent.
  for (int32_t i = first; i <= last && result == 0; ++i)
    if (IMG_CommandSequence_Replay(r->steps[i], target, &spec) != 0) result = -1;
  traceResult(r, CANCELLED, &figures, result != 0);
  return result;
}

// Flushes every run of present steps among 0..step index, in order; remains
// traces each run first (the steps left after a reduction).
int32_t flushPresent(Reducer* r, IMG_CommandFilter* target, bool remains) {
  // A run is a longest stretch of adjacent present slots. An empty slot, such as one left by
  // RemoveStep, splits runs, so each run restarts from its own first step's attributes.
  for (int32_t i = 0; i <= r->stepIndex && i < IMG_REDUCER_STEPS; ++i) {
    if (r->steps[i] == nullptr) continue;
    int32_t last = i;
    while (last + 1 <= r->stepIndex && last + 1 < IMG_REDUCER_STEPS && r->steps[last + 1] != nullptr)
      ++last;
    if (remains)
      IMG_LogPrintf(r->context, "%4d:Remained Steps %d - %d\n", r->pageNumber, i, last);
    // A failed run stops the flush, so later runs are not sent.
    if (flushRange(r, i, last, target) != 0) return -1;
    // Skips past the run just flushed.
    i = last;
  }
  return 0;
}

int32_t destroySnapshot(IMG_DrawingAttribute** slot) {
  IMG_DrawingAttribute* s = *slot;
  *slot = nullptr;
  return s != nullptr ? IMG_DrawingAttribute_Destroy(s) : 0;
}

// The cancellation: snapshots and candidates dropped, every present step
// replayed unchanged.
int32_t cancel(Reducer* r, IMG_CommandFilter* target, int32_t* outState) {
  // The state is set first, so callers see cancelled even when a release below fails; the steps
  // stay allocated until Destroy or RemoveStep.
  if (outState != nullptr) *outState = IMG_REDUCER_CANCELLED;
  int32_t result = destroySnapshot(&r->runningSnapshot);
  if (destroySnapshot(&r->startSnapshot) != 0) result = -1;
  if (destroyAllCandidates(r) != 0) result = -1;
  // Steps are replayed only after the candidates are gone.
  if (flushPresent(r, target, false) != 0) result = -1;
  return result;
}

// The chosen candidate rebuilds its steps into the target; the steps it did
// not consume follow unchanged. A reduction that fails becomes a cancellation
// of what is left, so the page keeps every drawing that was not yet sent.
int32_t reduce(Reducer* r, IMG_RopSequence* chosen, IMG_CommandFilter* target, int32_t* outState) {
  StepFigures figures{};
  // Figures cover entries 0 to lastEntry of the chosen candidate and are taken before it executes.
  for (int32_t i = 0; i <= chosen->lastEntry; ++i)
    addFigures(&figures, IMG_RopSequence_GetEntryStep(chosen, i));
  // If the other candidates cannot be let go, nothing is executed and every step is replayed
  // unchanged.
  if (IMG_RopSequence_DetachOthers(chosen) != 0) {
    traceResult(r, REDUCED, &figures, true);
    return cancel(r, target, outState);
  }
  // Candidates now marked detached are destroyed before the chosen one runs.
  destroyDetached(r);
  const bool failed = IMG_RopSequence_Execute(chosen, target) != 0;
  traceResult(r, REDUCED, &figures, failed);
  // The chosen candidate is marked detached after it runs, so this sweep destroys it whether or
  // not it failed.
  IMG_RopSequence_SetDetached(chosen);
  destroyDetached(r);
  // outState is set here only on success; on failure cancel sets it to cancelled.
  if (failed) return cancel(r, target, outState);
  *outState = IMG_REDUCER_REDUCED;
  int32_t result = destroyAllCandidates(r);
  // Steps still present are flushed with a Remained Steps trace for each run.
  if (flushPresent(r, target, true) != 0) result = -1;
  return result;
}

// Chooses after a command or a step change: reduce, or go on recording.
int32_t decide(Reducer* r, const IMG_Command* command, IMG_CommandFilter* target,
               int32_t* outState) {
  IMG_RopSequence* chosen = choose(r, command);
  if (chosen != nullptr) return reduce(r, chosen, target, outState);
  // With no choice and no candidate left, the attempt gives up and replays; with candidates left,
  // it keeps recording.
  if (!anyCandidate(r)) return cancel(r, target, outState);
  *outState = IMG_REDUCER_RECORDING;
  return 0;
}

// A candidate's operations by its kind (its rebinder also rebinds its checks).
int32_t rebindCandidate(IMG_RopSequence* c) {
  // An unknown kind makes the rebind fail.
  switch (c->kind) {
    case IMG_ROP_SEQUENCE_1STEP: return IMG_RopSequence1Step_Rebind(c);
    case IMG_ROP_SEQUENCE_1STEP_NODRAW: return IMG_RopSequence1StepNoDraw_Rebind(c);
    case IMG_ROP_SEQUENCE_2STEP: return IMG_RopSequence2Step_Rebind(c);
    case IMG_ROP_SEQUENCE_3STEP: return IMG_RopSequence3Step_Rebind(c);
    case IMG_ROP_SEQUENCE_4STEP: return IMG_RopSequence4Step_Rebind(c);
    default: return -1;
  }
}

}  // namespace

// ---- public ------------------------------------------------------------------

bool IMG_RopReducer_IsReducible(int32_t ropKind, int32_t ropCode) {
  // A ROP mode is reducible when any sequence kind accepts it as a first step.
  return IMG_RopSequence4Step_IsFirstRop(ropKind, ropCode) ||
         IMG_RopSequence3Step_IsFirstRop(ropKind, ropCode) ||
         IMG_RopSequence2Step_IsFirstRop(ropKind, ropCode) ||
         IMG_RopSequence1Step_IsFirstRop(ropKind, ropCode) ||
         IMG_RopSequence1StepNoDraw_IsFirstRop(ropKind, ropCode);
}

bool IMG_RopReducer_IsValid(const IMG_RopReducer* r) {
  return r != nullptr && r->context != nullptr && r->stepIndex >= 0 &&
         r->stepIndex < IMG_REDUCER_STEPS;
}

IMG_RopReducer* IMG_RopReducer_Create(IMG_JobContext* context, IMG_DrawingAttribute* start,
                                      int32_t pageNumber, int32_t ropKind, int32_t ropCode) {
  // Ownership of start passes to the reducer: it is destroyed here on each early return and later
  // through startSnapshot by Destroy.
  if (context == nullptr) {
    if (start != nullptr) IMG_DrawingAttribute_Destroy(start);
    return nullptr;
  }
  auto* r = static_cast<Reducer*>(
      IMG_RopMemory_AllocObject(context, sizeof(Reducer), "IMG_RopReducer", __FILE__, __LINE__));
  if (r == nullptr) {
    if (start != nullptr) IMG_DrawingAttribute_Destroy(start);
    return nullptr;
  }
  // Zeroing makes every slot NULL, so Destroy can run on a half-built reducer.
  std::memset(static_cast<void*>(r), 0, sizeof(Reducer));
  r->context = context;
  r->pageNumber = pageNumber;
  r->startSnapshot = start;
  bool ok = IMG_DrawingAttribute_IsValid(start);
  // Recording works on a copy, and start itself is kept unchanged.
  if (ok) r->runningSnapshot = IMG_DrawingAttribute_Copy(start);
  ok = ok && r->runningSnapshot != nullptr;
  if (ok) r->steps[0] = IMG_CommandSequence_Create(context, ropKind, ropCode, r->runningSnapshot);
  ok = ok && r->steps[0] != nullptr;
  if (ok) {
    typedef int32_t (*Factory)(IMG_JobContext*, IMG_RopReducer*, IMG_CommandSequence*,
                               IMG_RopSequence**, int32_t);
    // Factories run from four steps down to one step without drawing, each making up to five
    // candidates; slots fill in that order, and because choose lets the lower slot win ties, this
    // order decides ties.
    const Factory factories[] = {IMG_RopSequence4Step_CreateAll, IMG_RopSequence3Step_CreateAll,
                                 IMG_RopSequence2Step_CreateAll, IMG_RopSequence1Step_CreateAll,
                                 IMG_RopSequence1StepNoDraw_CreateAll};
    int32_t filled = 0;
    for (Factory make : factories) {
      IMG_RopSequence* made[5] = {};
      const int32_t n = make(context, r, r->steps[0], made, 5);
      for (int32_t i = 0; i < n; ++i) {
        // Candidates beyond IMG_REDUCER_CANDIDATES are destroyed, and creation then fails.
        if (filled < IMG_REDUCER_CANDIDATES) {
          r->candidates[filled++] = made[i];
        } else {
          IMG_RopSequence_Destroy(made[i]);
          ok = false;
        }
      }
    }
    // A reducer with no candidate at all is not created.
    ok = ok && filled > 0;
  }
  if (!ok) {
    IMG_RopReducer_Destroy(r);
    return nullptr;
  }
  return r;
}

int32_t IMG_RopReducer_AddDrawingCommand(IMG_RopReducer* r, IMG_Command* command,
                                         IMG_CommandFilter* target, int32_t* outState) {
  if (!IMG_RopReducer_IsValid(r) || !IMG_Command_IsValid(command) || target == nullptr ||
      outState == nullptr || r->steps[r->stepIndex] == nullptr || r->runningSnapshot == nullptr)
    return -1;
  IMG_CommandSequence* open = r->steps[r->stepIndex];
  // The command is recorded into the open step against the running state before any candidate sees
  // it.
  if (IMG_CommandSequence_AddCommand(open, command, r->runningSnapshot) != 0) {
    // Not recorded: everything before it is drawn, then the command itself.
    traceCommand(r, NO_MEMORY, command);
    int32_t result = cancel(r, target, outState);
    if (IMG_Command_Replay(command, target, 1) != 0) result = -1;
    // On this path the reducer releases the command after sending it.
    if (IMG_Command_Release(command) != 0) result = -1;
    return result;
  }
  // The check runs after recording, so the command that crosses the limit is already in a step and
  // cancel replays it with the rest.
  if (IMG_RopReducer_UsedBytes(r) >= budgetLimit(r->context)) {
    traceCommand(r, NO_MEMORY, command);
    return cancel(r, target, outState);
  }
  for (int32_t i = 0; i < IMG_REDUCER_CANDIDATES; ++i) {
    IMG_RopSequence* c = r->candidates[i];
    if (c == nullptr) continue;
    IMG_RopSequenceResult answer{};
    const int32_t result = IMG_RopSequence_AcceptCommand(c, &answer);
    // State 1 is a refusal. A message in the answer becomes the trace reason, and a command named
    // in the answer is traced in place of the one just added.
    if (result != 0 || answer.state == 1) {
      // A candidate that fails is dropped like one that refuses: the host's
      // call never fails for a candidate's sake.
      const char* reason = result == 0 && answer.message != nullptr ? answer.message : UNSUPPORTED;
      traceCommand(r, reason, result == 0 && answer.command != nullptr ? answer.command : command);
      destroyCandidate(r, i);
    }
  }
  // With every candidate gone the recording can no longer be reduced, so everything is replayed.
  if (!anyCandidate(r)) {
    traceCommand(r, NO_CANDIDATE, command);
    return cancel(r, target, outState);
  }
  return decide(r, command, target, outState);
}

int32_t IMG_RopReducer_SetRopMode(IMG_RopReducer* r, int32_t ropKind, int32_t ropCode,
                                  IMG_CommandFilter* target, int32_t* outState) {
  if (!IMG_RopReducer_IsValid(r) || target == nullptr || outState == nullptr ||
      r->runningSnapshot == nullptr)
    return -1;
  // The open step is closed before the next one opens; a close failure returns -1 without
  // cancelling.
  if (r->steps[r->stepIndex] != nullptr && IMG_CommandSequence_Close(r->steps[r->stepIndex]) != 0)
    return -1;
  const int32_t next = r->stepIndex + 1;
  // No slot for a fifth step: the attempt ends before it would be stored.
  if (next >= IMG_REDUCER_STEPS) return cancel(r, target, outState);
  // The new step starts from the running state as it is at this moment.
  IMG_CommandSequence* step =
      IMG_CommandSequence_Create(r->context, ropKind, ropCode, r->runningSnapshot);
  if (step == nullptr) {
    traceSetRopMode(r, NO_MEMORY, next + 1, ropKind, ropCode);
    return cancel(r, target, outState);
  }
  // stepIndex advances only once the step exists, so a failed create leaves the index on the
  // closed step.
  r->stepIndex = next;
  r->steps[next] = step;
  for (int32_t i = 0; i < IMG_REDUCER_CANDIDATES; ++i) {
    IMG_RopSequence* c = r->candidates[i];
    if (c == nullptr) continue;
    IMG_RopSequenceResult answer{};
    const int32_t result = IMG_RopSequence_AcceptStep(c, step, &answer);
    if (result != 0 || answer.state == 1) {
      const char* reason = result == 0 && answer.message != nullptr ? answer.message : UNSUPPORTED;
      traceSetRopMode(r, reason, next + 1, ropKind, ropCode);
      destroyCandidate(r, i);
    }
  }
  if (!anyCandidate(r)) return cancel(r, target, outState);
  // decide gets no command here, so a trace from choose prints command kind 0.
  return decide(r, nullptr, target, outState);
}

int32_t IMG_RopReducer_End(IMG_RopReducer* r, IMG_CommandFilter* target) {
  if (!IMG_RopReducer_IsValid(r) || target == nullptr) return -1;
  if (r->steps[r->stepIndex] != nullptr) IMG_CommandSequence_Close(r->steps[r->stepIndex]);
  for (int32_t i = 0; i < IMG_REDUCER_CANDIDATES; ++i) {
    IMG_RopSequence* c = r->candidates[i];
    if (c == nullptr) continue;
    IMG_RopSequenceResult answer{};
    // At end of input each candidate gets a last say; candidates that refuse or fail are dropped
    // without a trace.
    if (IMG_RopSequence_EndOfInput(c, &answer) != 0 || answer.state == 1) destroyCandidate(r, i);
  }
  // The state is local, so End reports only success or failure.
  int32_t outState = IMG_REDUCER_CANCELLED;
  IMG_RopSequence* chosen = choose(r, nullptr);
  // Unlike decide, having no choice always ends in cancel, which replays the steps.
  if (chosen != nullptr) return reduce(r, chosen, target, &outState);
  return cancel(r, target, &outState);
}

int32_t IMG_RopReducer_Flush(IMG_RopReducer* r, IMG_CommandFilter* target) {
  if (!IMG_RopReducer_IsValid(r) || target == nullptr) return -1;
  int32_t outState = IMG_REDUCER_CANCELLED;
  // Always cancels: every present step is replayed unchanged and the snapshots and candidates are
  // released, while the steps stay for Destroy.
  return cancel(r, target, &outState);
}

int32_t IMG_RopReducer_Destroy(IMG_RopReducer* r) {
  // A reducer without a context is refused, because its memory goes back to that context.
  if (r == nullptr || r->context == nullptr) return -1;
  int32_t result = destroySnapshot(&r->runningSnapshot);
  if (destroySnapshot(&r->startSnapshot) != 0) result = -1;
  if (destroyAllCandidates(r) != 0) result = -1;
  // Steps are destroyed after the candidates that were handed them.
  for (IMG_CommandSequence*& step : r->steps) {
    if (step != nullptr && IMG_CommandSequence_Destroy(step) != 0) result = -1;
    step = nullptr;
  }
  IMG_RopMemory_Free(r->context, r);
  return result;
}

int32_t IMG_RopReducer_RemoveStep(IMG_RopReducer* r, IMG_CommandSequence* step) {
  if (!IMG_RopReducer_IsValid(r) || step == nullptr) return -1;
  // Only the slot holding step is cleared; a step the reducer does not hold returns -1 and is not
  // destroyed.
  for (IMG_CommandSequence*& slot : r->steps) {
    if (slot != step) continue;
    slot = nullptr;
    return IMG_CommandSequence_Destroy(step);
  }
  return -1;
}

int32_t IMG_RopReducer_FindEqualCheck(IMG_RopReducer* r, IMG_CommandCheck* check,
                                      IMG_CommandCheck** found) {
  // found is cleared first, so every return leaves it NULL unless a match is found.
  if (found != nullptr) *found = nullptr;
  if (!IMG_RopReducer_IsValid(r) || check == nullptr || found == nullptr) return -1;
  for (IMG_RopSequence* c : r->candidates) {
    if (c == nullptr) continue;
    // Checks are searched candidate by candidate in slot order, and the first one that compares
    // equal is returned; a failed compare counts as not equal.
    for (IMG_CommandCheck* other : c->checks) {
      if (other == nullptr || other == check) continue;
      // A check that has started on its step (one of an earlier step, not
      // yet released) cannot be compared: it is not the one to share.
      int32_t equal = 0;
      if (IMG_CommandCheck_Compare(check, other, &equal) == 0 && equal != 0) {
        *found = other;
        return 0;
      }
    }
  }
  // No match is a success with found NULL.
  return 0;
}

int32_t IMG_RopReducer_BudgetLimit(IMG_JobContext* context) {
  // Without a context the limit is 0.
  return context != nullptr ? budgetLimit(context) : 0;
}

int64_t IMG_RopReducer_UsedBytes(const IMG_RopReducer* r) {
  if (r == nullptr) return 0;
  int64_t used = 0;
  // Each present step adds its recorded bytes minus its shared bytes; for example, 5000 recorded
  // and 1200 shared add 3800.
  for (int32_t i = 0; i <= r->stepIndex && i < IMG_REDUCER_STEPS; ++i)
    if (r->steps[i] != nullptr) used += r->steps[i]->recordedBytes - r->steps[i]->sharedBytes;
  return used;
}

int32_t IMG_RopReducer_Rebind(IMG_RopReducer* r) {
  if (!IMG_RopReducer_IsValid(r)) return -1;
  // Snapshots, then steps, then candidates are rebound, and the first failure returns -1 and
  // leaves the later parts unrebound.
  if (r->startSnapshot != nullptr && IMG_DrawingAttribute_Rebind(r->startSnapshot) != 0) return -1;
  if (r->runningSnapshot != nullptr && IMG_DrawingAttribute_Rebind(r->runningSnapshot) != 0)
    return -1;
  for (IMG_CommandSequence* step : r->steps)
    if (step != nullptr && IMG_CommandSequence_Rebind(step) != 0) return -1;
  for (IMG_RopSequence* c : r->candidates)
    if (c != nullptr && rebindCandidate(c) != 0) return -1;
  return 0;
}
