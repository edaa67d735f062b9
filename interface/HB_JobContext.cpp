/*
 * Builds and tears down the job context and runs job and page control. The drawing side is reached
 * through the context's HB_JobImagerLinks table, and the output side through the edge-sink manager
 * and page output. HB_Job_Create allocates the record from the output services and fills it in a
 * fixed order: sink specs and render parameters, output binding, page output and plane streams,
 * manager, colour object, resource library. On any failure it calls releaseContext, which undoes
 * what exists and frees the record. SendJobTrailer stores a trailer that EndJob writes once and
 * then drops. Colour blocks always pass through HB_Job_BuildColorParameters before they reach the
 * colour object.
 */
#include "interface/HB_JobContext.h"

#include <cstring>

#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "Imager/src/IMG_Matrix.h"
#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_JobImagerLinks.h"
#include "interface/HB_JobOutput.h"
#include "interface/HB_JobPage.h"
#include "services/SIF_Services.h"

namespace {

// Words of the colour block the job layer sets in its copy.
constexpr int32_t COLOR_WORD52 = 52;
constexpr int32_t COLOR_OUTPUT_MODE = 54;
// Three 32-bit words of the colour copy; bit 1 (mask 2) is cleared in each of them.
constexpr int32_t COLOR_CLASS_FLAGS[3] = {4, 8, 12};
constexpr uint32_t COLOR_CLASS_BIT1 = 2;

// Filter types of the device filters and the resource tables they read.
struct FilterTable {
  int32_t filterType;
  int32_t table;
  // Added to the requested number before the table lookup. For example, filter type 8 with number
  // 5 reads entry 3005 of table 102.
  int32_t numberOffset;
};
// Types 8 and 0x3005 share table 102 and its offset. The remaining three types each read their own
// table with the number unchanged.
constexpr FilterTable FILTER_TABLES[] = {
    {8, 102, 3000}, {0x3005, 102, 3000}, {0x3001, 104, 0}, {0x3002, 105, 0}, {0x3004, 106, 0},
};

// The white of the margins and the copy raster operation of the page show.
constexpr uint8_t WHITE[3] = {0xFF, 0xFF, 0xFF};
// The draw mode of the page-show reset, also passed as the drawing method of the white solid
// colour.
constexpr uint16_t SHOW_DRAW_MODE = 2;
constexpr uint8_t SHOW_ROP_KIND = 1;
constexpr int32_t SHOW_ROP_COPY = 13;
constexpr uint16_t SHOW_COLOR_SPACE = 4;

// The render parameter the chain flag and selector pick for the colours.
const int32_t* colourRenderParameter(const HB_JobContext* context) {
  // A selector of 0 defers to the chain flag: flag 1 picks the first parameter set and any other
  // flag the second. A selector of 1 picks the first set, and any other selector the second. For
  // example, selector 0 with flag 1 gives rndParameter[0], and selector 2 gives rndParameter[1].
  if (context->chainSelector == 0) return context->rndParameter[context->chainFlag == 1 ? 0 : 1];
  return context->rndParameter[context->chainSelector == 1 ? 0 : 1];
}

// The job text record's bytes and count; false for a NULL record or a negative count.
bool textRecord(const void* record, const uint8_t** bytes, int32_t* count) {
  if (record == nullptr) return false;
  const auto* text = static_cast<const HB_JobTextRecord*>(record);
  // memcpy reads the count without needing the record to be aligned for an int32_t. A count of 0
  // is accepted.
  std::memcpy(count, &text->count, sizeof(*count));
  if (*count < 0) return false;
  *bytes = static_cast<const uint8_t*>(record) + offsetof(HB_JobTextRecord, bytes);
  return true;
}

// Writes bytes at once through the page output to its handle: 0 when all were written.
int32_t writeThroughPageOutput(HB_JobContext* context, const uint8_t* bytes, int32_t count) {
  // An empty write succeeds even when there is no page output. Any nonzero result from the write
  // option becomes -1.
  if (count == 0) return 0;
  ES_PageOutput* output = context->pageOutput;
  if (output == nullptr) return -1;
  ES_PageOutputArgs args = {};
  args.word[0].pointer = bytes;
  args.word[1].number = count;
  return output->ops.Option(output, ES_PAGEOUTPUT_WRITE, &args) == 0 ? 0 : -1;
}

// Can be called repeatedly. It leaves no trailer and a length of 0, so EndJob then writes nothing.
void freeTrailer(HB_JobContext* context) {
  if (context->trailer != nullptr) SIF_Services_Free(context->services, context->trailer);
  context->trailer = nullptr;
  context->trailerLength = 0;
}

// Everything the context made or bound, newest first; the binding last, after
// the manager and the page output that write through it. Safe on a context
// that was built only in part.
void releaseContext(HB_JobContext* context) {
  // Each pointer is cleared after its object is destroyed, so the later steps see only what is
  // still live.
  if (context->manager != nullptr) ES_EdgeSink2Mgr_Destroy(context->manager);
  context->manager = nullptr;
  HB_Job_CloseOutputStreams(context);
  if (context->colour != nullptr) {
    // A job that never reached its end (finalised while open, or a start that
    // failed after the colour set-up) leaves its ICC tables with the object.
    RND_CstParameter_FreeIccTables(context->colour);
    RND_CstParameter_Destroy(context->colour);
  }
  context->colour = nullptr;
  freeTrailer(context);
  HB_Job_ClosePageOutput(context);
  // With fileBound set, the job's output file is closed. Otherwise the spool module is freed, but
  // only when a spool plug-in was bound.
  HB_Job_UnbindOutput(context, &context->output, context->fileBound);
  if (context->resourceModule != nullptr) PK_Library_Free(context->resourceModule);
  context->resourceModule = nullptr;
  context->resourceGetBuffer = nullptr;
  context->resourceGetNumber = nullptr;
  // The record itself goes back to the services pool, so the context must not be used after this.
  SIF_Services_Free(context->services, context);
}

// Loads the resource library from the record's path and binds both entries.
bool bindResources(HB_JobContext* context, const void* resource) {
  // The path sits at a fixed offset inside the caller's resource record.
  const char* path = static_cast<const char*>(resource) + HB_RESOURCE_PATH_OFFSET;
  // A path that fills all HB_PATH_BYTES without a terminator is refused before any load.
  if (strnlen(path, HB_PATH_BYTES) == HB_PATH_BYTES) return false;
  context->resourceModule = PK_Library_Load(path);
  context->resourceGetBuffer = reinterpret_cast<HB_ResourceGetBuffer>(
      PK_Library_Resolve(context->resourceModule, "RES_GetBuffer"));
  context->resourceGetNumber = reinterpret_cast<HB_ResourceGetNumber>(
      PK_Library_Resolve(context->resourceModule, "RES_GetNumber"));
  // True only when both entries resolved. On failure the loaded module stays in the context, and
  // releaseContext frees it.
  return context->resourceGetBuffer != nullptr && context->resourceGetNumber != nullptr;
}

}  // namespace

// A size of zero means "use the default". Nonzero sizes are kept as given.
void HB_Job_ApplyMemoryDefaults(HB_InitParameters* parameters) {
  if (parameters->displayListSize == 0) parameters->displayListSize = HB_DEFAULT_DISPLAY_LIST_SIZE;
  if (parameters->outputSize == 0) parameters->outputSize = HB_DEFAULT_OUTPUT_SIZE;
  if (parameters->rasterSize == 0) parameters->rasterSize = HB_DEFAULT_RASTER_SIZE;
}

HB_JobContext* HB_Job_Create(SIF_Services* services, const HB_InitParameters* init,
                             const void* output, const void* job, const void* colour, void*,
                             const void* resource) {
  if (services == nullptr || init == nullptr || output == nullptr || job == nullptr ||
      colour == nullptr || resource == nullptr)
    return nullptr;
  auto* context = static_cast<HB_JobContext*>(SIF_Services_Alloc(services, sizeof(HB_JobContext)));
  if (context == nullptr) return nullptr;
  // Zeroing makes every pointer and flag NULL or 0, so releaseContext can undo a context at any
  // point of its construction.
  std::memset(static_cast<void*>(context), 0, sizeof(*context));
  context->services = services;
  context->imager = &HB_JOB_IMAGER_LINKS;
  context->orientationSetting = init->orientationSetting;
  // The job resolution pair keeps the initial output resolution, because a page start may change
  // the output pair.
  context->outputResolutionX = context->jobResolutionX = init->outputResolutionX;
  context->outputResolutionY = context->jobResolutionY = init->outputResolutionY;
  context->inputResolutionX = init->inputResolutionX;
  context->inputResolutionY = init->inputResolutionY;
  context->location[0] = context->location[1] = -1;

  HB_JobParameters parameters;
  std::memcpy(&parameters, job, sizeof(parameters));
  // This also sets formatterId, chainSelector, chainFlag, the two render parameters and faxFlag in
  // the context. Colour building and stream creation below read them, so it must come first.
  HB_Job_BuildSinkSpec(&parameters, &context->primarySpec, &context->secondarySpec, context);

  // The binding works on the context's copy, so the file handle it opens is written there, not
  // into the caller's record.
  std::memcpy(&context->output, output, sizeof(HB_OutputRecord));
  ES_WriteCallback callback =
      HB_Job_BindOutput(context, &context->output, &context->spoolBound, &context->fileBound);
  if (callback == nullptr) {
    // A failed binding holds nothing (the caller's handle is not to be closed).
    context->spoolBound = 0;
    context->fileBound = 0;
    releaseContext(context);
    return nullptr;
  }
  // With nothing bound, each page binds its own file and the job handle stays -1. Otherwise the
  // handle is the one the binding left in the output record.
  if (context->spoolBound == 0 && context->fileBound == 0) {
    context->perPage = 1;
    context->location[0] = -1;
  } else {
    context->location[0] = context->output.handle;
  }
  context->location[1] = -1;
  context->writeCallback = callback;

  // NULL unless the primary codec is 0x2001 or 0x2002.
  const int32_t* codecRecord = HB_Job_GetCodecParameter(context->primarySpec.codecId);
  // The page output takes location[0] as its handle, so this must follow the binding.
  if (HB_Job_CreateOutputStreams(&context->primarySpec, callback, context, codecRecord) != 0) {
    releaseContext(context);
    return nullptr;
  }
  // The manager is given the plane sets and the page output just created, so it cannot be created
  // before them.
  context->manager = ES_EdgeSink2Mgr_Create(
      init->deviceMaxWidth, init->deviceMaxHeight, 4, context->outputResolutionX,
      context->outputResolutionY, &context->primarySpec, &context->secondarySpec,
      reinterpret_cast<const ES_Codec2Parameter*>(codecRecord), context->planeWriteA,
      context->planeReadA, context->planeWriteB, context->planeReadB, context->planeZero,
      context->pageOutput, services, context);
  if (context->manager == nullptr) {
    releaseContext(context);
    return nullptr;
  }
  // HB_Job_BuildColorParameters reads bitsPerComponent1, so this must be set before the colour
  // copy is built.
  context->bitsPerComponent1 = parameters.bitsPerComponent1;
  context->bitsPerComponent2 = parameters.bitsPerComponent2;

  uint8_t copy[HB_COLOR_PARAMETERS_BYTES];
  HB_Job_BuildColorParameters(colour, copy, context);
  // A NULL colour object does not fail creation; the later colour steps check for it.
  context->colour = RND_CstParameter_Create(copy, services, context);
  context->pageCounter = 0;

  if (!bindResources(context, resource)) {
    releaseContext(context);
    return nullptr;
  }
  // The colour set-up reads its tables from the job's resource library.
  if (context->colour != nullptr) {
    RND_CstParameter_SetResources(
        context->colour, context->resourceGetBuffer,
        context->resourceGetNumber);
  }
  context->deviceMaxWidth = init->deviceMaxWidth;
  context->deviceMaxHeight = init->deviceMaxHeight;
  // formatterId was set by HB_Job_BuildSinkSpec above.
  context->formatterId2 = context->formatterId;
  return context;
}

int32_t HB_Job_Finalize(HB_JobContext* context) {
  if (context == nullptr) return 0;
  // The services are read first, because releaseContext frees the record from them. The services
  // are destroyed last.
  SIF_Services* services = context->services;
  releaseContext(context);
  SIF_Services_Destroy(services);
  return 0;
}

int32_t HB_Job_SetImager(HB_JobContext* context, IMG_Job* job) {
  // The job is stored even when it is NULL; only the result reports it.
  context->imagerJob = job;
  return job != nullptr ? 0 : -1;
}

ES_Distributor* HB_Job_GetEdgeSinkSet(HB_JobContext* context) {
  if (context == nullptr || context->manager == nullptr) return nullptr;
  return ES_EdgeSink2Mgr_GetDistributor(context->manager);
}

RND_CstParameter* HB_Job_GetCstParameter(HB_JobContext* context) {
  return context != nullptr ? context->colour : nullptr;
}

// Works on a copy of the caller's block. It zeroes the word at offset 0, sets the word at
// COLOR_WORD52 to 1, and picks the output mode from the first word of the selected render
// parameter.
int32_t HB_Job_BuildColorParameters(const void* colour, uint8_t* copy,
                                    const HB_JobContext* context) {
  std::memcpy(copy, colour, HB_COLOR_PARAMETERS_BYTES);
  RND_Cst_Write32(copy, 0, 0);
  const int32_t type = colourRenderParameter(context)[0];
  RND_Cst_Write16(copy, COLOR_WORD52, 1);
  uint16_t mode = RND_Cst_Read16(copy, COLOR_OUTPUT_MODE);
  switch (type) {
    // Type 0 gives mode 4, type 2 gives mode 1, and types 3 and 4 give mode 3 unless the caller's
    // mode is already 6 or more. For example, type 3 with mode 7 keeps 7. Any other type returns
    // -1 after the two earlier writes.
    case 0:
      mode = 4;
      break;
    case 2:
      mode = 1;
      break;
    case 3:
    case 4:
      if (mode < 6) mode = 3;
      break;
    default:
      return -1;
  }
  // Mode 4 becomes 5 when the first bit depth is not 1. For example, type 0 with 8 bits per
  // component ends as mode 5.
  if (context->bitsPerComponent1 != 1 && mode == 4) mode = 5;
  RND_Cst_Write16(copy, COLOR_OUTPUT_MODE, mode);
  for (int32_t offset : COLOR_CLASS_FLAGS)
    RND_Cst_Write32(copy, offset, RND_Cst_Read32(copy, offset) & ~COLOR_CLASS_BIT1);
  return 0;
}

int32_t HB_Job_SetColorParameter(HB_JobContext* context, const void* colour) {
  if (colour == nullptr) return -1;
  uint8_t copy[HB_COLOR_PARAMETERS_BYTES];
  HB_Job_BuildColorParameters(colour, copy, context);
  // The existing colour object is updated in place, and the same object is then handed to the
  // Imager.
  RND_CstParameter_Set(context->colour, copy);
  const HB_JobImagerLinks* imager = context->imager;
  if (imager->SetColorParameter == nullptr) return -1;
  return imager->SetColorParameter(context->imagerJob, context->colour);
}

// A job the output refuses at its start is refused; the Imager job is started
// all the same, so that the engine's state is that of a started job.
int32_t HB_Job_StartJob(HB_JobContext* context, int32_t patternMode) {
  // The sinks are started with the current handles; their failure is only reported after the
  // Imager job has started.
  const int32_t sinks = ES_EdgeSink2Mgr_StartJob(context->manager, context->location, 0);
  const HB_JobImagerLinks* imager = context->imager;
  if (imager->StartJob == nullptr) return -1;
  const int32_t started = imager->StartJob(context->imagerJob, patternMode);
  return sinks != 0 ? -1 : started;
}

int32_t HB_Job_EndJob(HB_JobContext* context) {
  const int32_t sinks = ES_EdgeSink2Mgr_EndJob(context->manager, 0);
  // If the sinks fail, the Imager job is not ended and the stored trailer stays.
  if (sinks != 0) return sinks;
  const HB_JobImagerLinks* imager = context->imager;
  const int32_t ended = imager->EndJob != nullptr ? imager->EndJob(context->imagerJob) : -1;
  int32_t written = 0;
  if (context->trailerLength != 0) {
    // The trailer ends this job only: it is not written again at a later one.
    written = writeThroughPageOutput(context, context->trailer, context->trailerLength);
    freeTrailer(context);
  }
  // An Imager failure takes precedence over the trailer write's result.
  if (ended != 0) return ended;
  return written;
}

int32_t HB_Job_EndPage(HB_JobContext* context, int32_t value) {
  // Both sides end their page and the page's file is closed whatever fails;
  // the Imager's failure is reported first.
  const HB_JobImagerLinks* imager = context->imager;
  const int32_t ended = imager->EndPage != nullptr ? imager->EndPage(context->imagerJob) : -1;
  const int32_t sinks = ES_EdgeSink2Mgr_EndPage(context->manager, value);
  HB_Job_ClosePageOutput(context);
  // Any Imager failure is reported as -1; otherwise the sinks' own code is returned.
  if (ended != 0) return -1;
  return sinks;
}

int32_t HB_Job_ShowPage(HB_JobContext* context) {
  const HB_JobImagerLinks* imager = context->imager;
  IMG_Job* job = context->imagerJob;
  // Reset of the drawing state; each result is passed over.
  if (imager->SetAxis != nullptr) imager->SetAxis(job, 1, 0, 0, 1, 0, 0);
  if (imager->SetDrawMode != nullptr) imager->SetDrawMode(job, SHOW_DRAW_MODE);
  if (imager->SetRopMode != nullptr) imager->SetRopMode(job, SHOW_ROP_KIND, SHOW_ROP_COPY);
  if (imager->SetSolidColor != nullptr)
    imager->SetSolidColor(job, SHOW_DRAW_MODE, SHOW_COLOR_SPACE, WHITE);
  if (imager->InitClip != nullptr) imager->InitClip(job);

  // White margins outside the page box.
  const float w = context->boxPixelWidth;
  const float h = context->boxPixelHeight;
  const float l = context->boxLeft;
  const float t = context->boxTop;
  const float r = context->boxRight;
  const float b = context->boxBottom;
  // The right and bottom edges reach half a pixel past the box, for example 100 becomes 100.5.
  const float wEdge = static_cast<float>(static_cast<double>(w) + 0.5);
  const float hEdge = static_cast<float>(static_cast<double>(h) + 0.5);
  if (imager->DrawRectangle != nullptr) {
    // Margins are the top band (0..wEdge by 0..t), the left band (0..l by full height), the right
    // band (r..wEdge) and the bottom band (from b to hEdge). For w=100, h=200, l=10, t=20, r=90,
    // b=180, all four bands are drawn. Each band is skipped when its extent is empty.
    if (w > 0 && t > 0) imager->DrawRectangle(job, 0, 0, wEdge, t, 0);
    if (l > 0 && t < b) imager->DrawRectangle(job, 0, 0, l, hEdge, 0);
    if (r < w && t < b) imager->DrawRectangle(job, r, 0, wEdge, hEdge, 0);
    if (w > 0 && b < h) imager->DrawRectangle(job, 0, b, wEdge, hEdge, 0);
  }

  // Unlike the colour path, the show picks its render parameter by the chain flag alone.
  const int32_t* selected = context->rndParameter[context->chainFlag == 1 ? 0 : 1];
  // Word 8 holds the tag-mode word. When it is nonzero, the second handle repeats the output
  // handle; otherwise it is -1.
  context->location[1] = selected[8] != 0 ? context->location[0] : -1;
  if (imager->ShowPage == nullptr) return -1;
  return imager->ShowPage(job, context->location, selected);
}

int32_t HB_Job_SetAxis(HB_JobContext* context, float a, float b, float c, float d, float e,
                       float f) {
  IMG_Matrix matrix = {a, b, c, d, e, f};
  // When the resolutions differ, the matrix is combined with the output/input ratio. For example,
  // 300 dpi input at 600 dpi output scales both axes by 2.
  if (context->inputResolutionX != context->outputResolutionX ||
      context->inputResolutionY != context->outputResolutionY) {
    const IMG_Matrix scaling = {static_cast<float>(static_cast<double>(context->outputResolutionX) /
                                                   context->inputResolutionX),
                                0,
                                0,
                                static_cast<float>(static_cast<double>(context->outputResolutionY) /
                                                   context->inputResolutionY),
                                0,
                                0};
    IMG_Matrix_Multiply(&matrix, &scaling, &matrix);
  }
  IMG_Matrix turned;
  // The page orientation and the unrotated page extents turn the matrix; if that fails, the Imager
  // axis is left unchanged.
  if (HB_Job_ApplyOrientation(context, &matrix, &turned, context->pageOrientation,
                              context->pageWidth, context->pageHeight) != 0)
    return -1;
  const HB_JobImagerLinks* imager = context->imager;
  if (imager->SetAxis == nullptr) return -1;
  return imager->SetAxis(context->imagerJob, turned.a, turned.b, turned.c, turned.d, turned.tx,
                         turned.ty);
}

int32_t HB_Job_SendJobHeader(HB_JobContext* context, const void* record) {
  const uint8_t* bytes = nullptr;
  int32_t count = 0;
  if (!textRecord(record, &bytes, &count)) return -1;
  // The header is written at once and not stored.
  return writeThroughPageOutput(context, bytes, count);
}

int32_t HB_Job_SendJobTrailer(HB_JobContext* context, const void* record) {
  const uint8_t* bytes = nullptr;
  int32_t count = 0;
  if (!textRecord(record, &bytes, &count)) return -1;
  uint8_t* copy = nullptr;
  // A count of 0 stores no bytes, which clears any earlier trailer.
  if (count > 0) {
    copy = static_cast<uint8_t*>(SIF_Services_Alloc(context->services, static_cast<size_t>(count)));
    if (copy == nullptr) return -1;  // the stored trailer stays
    std::memcpy(copy, bytes, static_cast<size_t>(count));
  }
  // A new trailer replaces the earlier one only after its copy succeeded.
  freeTrailer(context);
  context->trailer = copy;
  context->trailerLength = count;
  return 0;
}

intptr_t HB_Job_GetFilterResource(int32_t number, HB_JobContext* context, int32_t filterType) {
  if (context == nullptr) return 0;
  // The first entry with a matching filter type decides. A listed type without a bound buffer
  // entry gives 0.
  for (const FilterTable& entry : FILTER_TABLES) {
    if (entry.filterType != filterType) continue;
    if (context->resourceGetBuffer == nullptr) return 0;
    return reinterpret_cast<intptr_t>(
        context->resourceGetBuffer(entry.table, number + entry.numberOffset));
  }
  // Unlisted filter types return the number itself, not a table pointer.
  return number;
}
