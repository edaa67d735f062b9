/*
 * Builds and tears down the edge-sink manager of one job. Create merges the stage needs of both
 * chains and sizes the line pool from them. It then makes, in order, the primary formatter, the
 * secondary formatter, the base-page read stream, the Omba decoder and the distributor. On a
 * failure it releases any pool reference it has just taken and undoes whatever was made so far.
 * The chains and the decoder hold the pool's references; the manager holds none. After creation,
 * the job and page calls go straight to the distributor.
 */
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_EdgeSink2.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/src/ES_EdgeSink2Mgr";

// Lines that identify each failure in the reports.
constexpr int32_t LINE_NO_MEMORY = 86;
// Each value goes in the line argument of ES_ReportFatalError and marks which step failed.
constexpr int32_t LINE_FILTER_SPEC = 118;
constexpr int32_t LINE_POOL = 153;
constexpr int32_t LINE_PRIMARY = 179;
constexpr int32_t LINE_SECONDARY = 210;
constexpr int32_t LINE_READ_STREAM = 232;
constexpr int32_t LINE_NO_PRIMARY_DESTROY = 335;
constexpr int32_t LINE_NO_SECONDARY_DESTROY = 344;
constexpr int32_t LINE_NO_STREAM_DESTROY = 353;
constexpr int32_t LINE_NO_DECODER_DESTROY = 362;

// The formatter generations and the formatters whose own encoder the pool must serve.
constexpr int32_t FIRST_SECOND_GENERATION_ID = 0x6100;
// These are the formatter ids for which AdjustSpec adds the Omba encoder's record.
constexpr int32_t FORMATTER_OMBA = 0;
constexpr int32_t FORMATTER_MIROL_IMAGE = 0x2000;
// Span lines kept for the distributor and the renderer beyond the stages' own.
constexpr int32_t DISTRIBUTOR_LINES = 2;

void report(SIF_Services* services, int32_t line) { ES_ReportFatalError(services, MODULE, line); }

// Adds value to a line count: false when the sum leaves 32 bits.
bool addCount(int32_t* total, int32_t value) {
  // The sum is taken in 64 bits, and *total changes only when the sum fits. For example, INT32_MAX
  // plus 2 gives false and leaves *total as it was.
  int64_t sum = static_cast<int64_t>(*total) + value;
  if (sum < INT32_MIN || sum > INT32_MAX) return false;
  *total = static_cast<int32_t>(sum);
  return true;
}

int32_t larger(int32_t a, int32_t b) { return a > b ? a : b; }

// The secondary codec's own record: line counts and margins the larger of the
// two, alignments combined.
bool mergeLarger(ES_StageCaps* needs, const ES_StageCaps* record) {
  int32_t margin = ES_StageCaps_CombineAlignment(needs->marginAlignment, record->marginAlignment);
  int32_t width = ES_StageCaps_CombineAlignment(needs->widthAlignment, record->widthAlignment);
  // Combined alignments below 1 give false, and needs is left as it was because nothing has been
  // written to it yet.
  if (margin < 1 || width < 1) return false;
  // Line counts take the larger of the two values rather than their sum. For example, 4 and 6 give
  // 6.
  needs->spanLinesHeld = larger(needs->spanLinesHeld, record->spanLinesHeld);
  needs->planarLinesHeld = larger(needs->planarLinesHeld, record->planarLinesHeld);
  needs->leftMargin = larger(needs->leftMargin, record->leftMargin);
  needs->rightMargin = larger(needs->rightMargin, record->rightMargin);
  needs->marginAlignment = margin;
  needs->widthAlignment = width;
  return true;
}

// Adds the lines a record holds; margins the larger; alignments combined when
// combine is set, else untouched.
bool mergeAdded(ES_StageCaps* needs, const ES_StageCaps* record, bool combine) {
  ES_StageCaps merged = *needs;
  if (!addCount(&merged.spanLinesHeld, record->spanLinesHeld) ||
      !addCount(&merged.planarLinesHeld, record->planarLinesHeld))
    return false;
  merged.leftMargin = larger(merged.leftMargin, record->leftMargin);
  merged.rightMargin = larger(merged.rightMargin, record->rightMargin);
  // When combine is false, as in AdjustSpec, the alignments of needs are kept.
  if (combine) {
    merged.marginAlignment =
        ES_StageCaps_CombineAlignment(needs->marginAlignment, record->marginAlignment);
    merged.widthAlignment =
        ES_StageCaps_CombineAlignment(needs->widthAlignment, record->widthAlignment);
    if (merged.marginAlignment < 1 || merged.widthAlignment < 1) return false;
  }
  *needs = merged;
  return true;
}

// The merged needs of both chains and the distributor; false when a stage id has
// no capability record.
bool buildNeeds(const ES_SinkSpec* primary, const ES_SinkSpec* secondary, ES_StageCaps* needs) {
  // The merge runs in this order: the primary filters and codec, the secondary codec taking the
  // larger values, the optional base record added, the primary formatter's own needs, and finally
  // the distributor's lines.
  if (ES_EdgeSink2_MergeFilterCaps(needs, primary->filterIds, primary->codecId) == 0) return false;
  const ES_StageCaps* codec = ES_Encoder_GetCaps(secondary->codecId);
  if (codec == nullptr || !mergeLarger(needs, codec)) return false;
  const ES_StageCaps* base = ES_Encoder_GetBaseCaps(secondary->codecId);
  if (base != nullptr && !mergeAdded(needs, base, true)) return false;
  // An unlisted formatter id gives 0 here, which does not fail the build; it just adds nothing.
  ES_EdgeSink2_AdjustSpec(primary, needs);
  // For example, merged span lines of 6 become 8.
  return addCount(&needs->spanLinesHeld, DISTRIBUTOR_LINES);
}

// Destroys a formatter, stream or decoder of the manager; one without a Destroy
// operation is reported (at `line`) and left.
template <typename Stage>
void destroyStage(SIF_Services* services, Stage* stage, int32_t line) {
  if (stage == nullptr) return;
  // A stage without a Destroy operation is reported and left in place.
  if (stage->ops.Destroy != nullptr)
    stage->ops.Destroy(stage);
  else
    report(services, line);
}

// Undoes a create: the objects made so far, newest first, then the record.
void undo(ES_EdgeSink2Mgr* manager) {
  SIF_Services* services = manager->services;
  // The stages are destroyed newest first. NULL members are skipped, so undo works at every step
  // of Create.
  destroyStage(services, manager->decoder, LINE_NO_DECODER_DESTROY);
  destroyStage(services, manager->readStream, LINE_NO_STREAM_DESTROY);
  destroyStage(services, manager->secondary, LINE_NO_SECONDARY_DESTROY);
  destroyStage(services, manager->primary, LINE_NO_PRIMARY_DESTROY);
  // The pool is not released here; each failed step of Create releases its own reference.
  SIF_Services_Free(services, manager);
}

}  // namespace

int32_t ES_EdgeSink2_AdjustSpec(const ES_SinkSpec* spec, ES_StageCaps* needs) {
  switch (spec->formatterId) {
    // These two ids add the Omba encoder's record: lines added, margins the larger, alignments
    // kept.
    case FORMATTER_OMBA:
    case FORMATTER_MIROL_IMAGE: {
      const ES_StageCaps* omba = ES_Encoder_GetCaps(ES_ENCODER_OMBA);
      if (omba == nullptr || !mergeAdded(needs, omba, false)) return 0;
      return 1;
    }
    // The listed ids need nothing more from the pool, but still give 1.
    case 0x6000:
    case 0x6001:
    case 0x6002:
    case 0x6004:
    case 0x6005:
    case 0x6006:
    case 0x6100:
    case 0x6101:
    case 0x6200:
    case 8:
    case 9:
      return 1;
    default:
      return 0;
  }
}

ES_EdgeSink2Mgr* ES_EdgeSink2Mgr_Create(
    int32_t width, int32_t height, int32_t bytesPerPixel, int32_t xResolution, int32_t yResolution,
    const ES_SinkSpec* primarySpec, const ES_SinkSpec* secondarySpec,
    const ES_Codec2Parameter* parameters, ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
    ES_PlaneSet* secondPlaneWriteSet, ES_PlaneSet* secondPlaneReadSet, int32_t reserved,
    ES_PageOutput* pageOutput, SIF_Services* services, HB_JobContext* jobContext) {
  // This returns without a report, since the missing services or the page output is what reporting
  // would need.
  if (services == nullptr || primarySpec == nullptr || secondarySpec == nullptr ||
      pageOutput == nullptr)
    return nullptr;
  // A page output without the operation has no write callback to give: the
  // chains are made without one, and their streams refuse every write (each
  // failed write is reported where it happens).
  ES_WriteCallback callback = pageOutput->ops.GetWriteCallback != nullptr
                                  ? pageOutput->ops.GetWriteCallback(pageOutput)
                                  : nullptr;

  auto* manager =
      static_cast<ES_EdgeSink2Mgr*>(SIF_Services_Alloc(services, sizeof(ES_EdgeSink2Mgr)));
  if (manager == nullptr) {
    report(services, LINE_NO_MEMORY);
    return nullptr;
  }
  manager->width = width;
  manager->height = height;
  manager->bytesPerPixel = bytesPerPixel;
  manager->xResolution = xResolution;
  manager->yResolution = yResolution;
  manager->primarySpec = *primarySpec;
  manager->secondarySpec = *secondarySpec;
  manager->services = services;
  // Every stage pointer starts as NULL, so undo can run safely from any failure below.
  manager->pool = nullptr;
  manager->primary = nullptr;
  manager->secondary = nullptr;
  manager->readStream = nullptr;
  manager->decoder = nullptr;
  manager->distributor = nullptr;
  // From here on the code uses the manager's copies of the specs.
  const ES_SinkSpec* primary = &manager->primarySpec;
  const ES_SinkSpec* secondary = &manager->secondarySpec;

  ES_StageCaps needs = {};
  if (!buildNeeds(primary, secondary, &needs)) {
    report(services, LINE_FILTER_SPEC);
    ES_ReportMessage(services, "Filter spec Error\n");
    undo(manager);
    return nullptr;
  }

  // The pool is sized for the largest page and the merged needs of both chains.
  ES_LinePool* pool = ES_LinePool_Create(services, width, height, bytesPerPixel, &needs);
  if (pool == nullptr) {
    report(services, LINE_POOL);
    undo(manager);
    return nullptr;
  }
  manager->pool = pool;

  // The pool's first reference goes with the primary chain.
  if (primary->formatterId < FIRST_SECOND_GENERATION_ID) {
    // Ids below FIRST_SECOND_GENERATION_ID take the first-generation create with argument 1; the
    // secondary chain gets 0.
    manager->primary =
        ES_EdgeSink_Create(primary, pool, 1, callback, xResolution, yResolution, services);
  } else {
    manager->primary = ES_EdgeSink2_Create(
        primary, pool, xResolution, yResolution, parameters, planeWriteSet, planeReadSet,
        secondPlaneWriteSet, secondPlaneReadSet, reserved, pageOutput, ES_TagTable_Get(),
        ES_TagInverseTable_Get(), services, jobContext);
  }
  if (manager->primary == nullptr) {
    report(services, LINE_PRIMARY);
    // A failed create leaves the pool reference with the caller, so it is released here before
    // undo.
    ES_LinePool_Release(pool);
    undo(manager);
    return nullptr;
  }

  // One more reference is taken for the secondary chain before it is created.
  ES_LinePool_AddRef(pool);
  manager->secondary =
      ES_EdgeSink_Create(secondary, pool, 0, callback, xResolution, yResolution, services);
  if (manager->secondary == nullptr) {
    report(services, LINE_SECONDARY);
    ES_LinePool_Release(pool);
    undo(manager);
    return nullptr;
  }

  // The base-page reader: a window of the secondary codec's buffer size for one line.
  int64_t factor = ES_Encoder_GetBufferFactor(secondary->codecId);
  // For example, factor 2 with width 4960 and 4 bytes per pixel gives 39680 bytes.
  int64_t bufferSize = factor * static_cast<int64_t>(width) * bytesPerPixel;
  manager->readStream =
      factor > 0 && bufferSize > 0
          ? ES_Stream_Create(ES_STREAM_FILEREAD, bufferSize, bytesPerPixel, callback, services)
          : nullptr;
  if (manager->readStream == nullptr) {
    report(services, LINE_READ_STREAM);
    undo(manager);
    return nullptr;
  }

  // A third reference is taken for the decoder.
  ES_LinePool_AddRef(pool);
  manager->decoder = ES_OmbaDecoder_Create(
      secondary->descriptor1.bitsPerComponent, secondary->descriptor1.tagMode,
      &secondary->descriptor1.pixelFormat, secondary->descriptor0.bitsPerComponent,
      secondary->descriptor0.tagMode, &secondary->descriptor0.pixelFormat, pool,
      manager->readStream, nullptr, services);
  // A decoder failure releases its reference and undoes the build, but is not reported.
  if (manager->decoder == nullptr) {
    ES_LinePool_Release(pool);
    undo(manager);
    return nullptr;
  }
  // The decoder is attached to the manager's copy of the secondary spec.
  ES_OmbaDecoder_Attach(manager->decoder, secondary);

  // The distributor gets both chains, the read stream and the decoder; no pool reference is added
  // for it.
  manager->distributor =
      ES_Distributor_Create(primary, manager->primary, secondary, manager->secondary,
                            manager->readStream, manager->decoder, pool, services);
  if (manager->distributor == nullptr) {
    undo(manager);
    return nullptr;
  }
  return manager;
}

int32_t ES_EdgeSink2Mgr_Destroy(ES_EdgeSink2Mgr* manager) {
  // A NULL manager is accepted and gives 0.
  if (manager == nullptr) return 0;
  SIF_Services* services = manager->services;
  // Here the stages are destroyed in creation order, with the distributor last before the record.
  destroyStage(services, manager->primary, LINE_NO_PRIMARY_DESTROY);
  destroyStage(services, manager->secondary, LINE_NO_SECONDARY_DESTROY);
  destroyStage(services, manager->readStream, LINE_NO_STREAM_DESTROY);
  destroyStage(services, manager->decoder, LINE_NO_DECODER_DESTROY);
  ES_Distributor_Destroy(manager->distributor);
  SIF_Services_Free(services, manager);
  return 0;
}

int32_t ES_EdgeSink2Mgr_StartJob(ES_EdgeSink2Mgr* manager, int32_t* outputHandle,
                                 int32_t reserved) {
  // There is no NULL check, so the manager must come from a successful Create.
  return ES_Distributor_StartJob(manager->distributor, outputHandle, reserved);
}

int32_t ES_EdgeSink2Mgr_EndJob(ES_EdgeSink2Mgr* manager, int32_t reserved) {
  return ES_Distributor_EndJob(manager->distributor, reserved);
}

int32_t ES_EdgeSink2Mgr_StartPage(ES_EdgeSink2Mgr* manager, int32_t flag, const void* pageRecord) {
  return ES_Distributor_StartPage(manager->distributor, flag, pageRecord);
}

int32_t ES_EdgeSink2Mgr_EndPage(ES_EdgeSink2Mgr* manager, int32_t reserved) {
  return ES_Distributor_EndPage(manager->distributor, reserved);
}

ES_Distributor* ES_EdgeSink2Mgr_GetDistributor(ES_EdgeSink2Mgr* manager) {
  // This is the same pointer that Create stored, for the manager's whole life.
  return manager->distributor;
}
