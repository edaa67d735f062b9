// Apart on purpose: all plane files in one record behind the Omba2 prefix, page recompressor.
#include "devices/src/SIF_ES_EdgeSink2Vantor.h"

#include <iterator>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_Filter2.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "devices/src/SIF_ES_Recompressor.h"
#include "devices/src/SIF_Sink2Parts.h"
#include "devices/src/SIF_SinkFilterList.h"
#include "devices/src/SIF_SinkOperations.h"
#include "interface/HB_JobContext.h"
#include "services/SIF_Services.h"

namespace {

using Sink = SIF_ES_EdgeSink2Vantor;

// CheckSpec returns one of these check codes and Create passes it on with MODULE when it reports a
// refused spec. Every code must stay non-zero, because 0 means the spec passed.
constexpr const char* MODULE = "devices/src/SIF_ES_EdgeSink2Vantor";
constexpr int32_t LINE_SPEC = 189;
constexpr int32_t LINE_SCREEN = 215;
constexpr int32_t LINE_CODEC = 331;
constexpr int32_t LINE_BITS1 = 336;
constexpr int32_t LINE_BITS0 = 340;
constexpr int32_t LINE_TAG1 = 346;
constexpr int32_t LINE_TAG0 = 352;
constexpr int32_t LINE_TYPE0 = 361;
constexpr int32_t LINE_TYPE1 = 369;
constexpr int32_t LINE_NO_DESCRIPTOR = 449;
constexpr int32_t LINE_PIXEL_TYPE = 489;

// TRIM is the rounded id in the filter order, with steps of 64 for 1-bit and 8 for other pages.
// Its parameter also caps the width that the page attributes carry.
constexpr int32_t TRIM = 0x3006;
constexpr int32_t HALFTONE = 0x3005;
constexpr int32_t SCREEN = 8;
constexpr int32_t SCREENS[] = {SCREEN, HALFTONE};
constexpr SIF_SinkFilterOrder FILTER_ORDER = {
    .ids = SIF_VANTOR2_FILTER_ORDER,
    .count = static_cast<int32_t>(std::size(SIF_VANTOR2_FILTER_ORDER)),
    .screens = SCREENS,
    .screenCount = 2,
    .roundedId = TRIM,
    .stepOneBit = 64,
    .stepOther = 8};
// BUDGET_TABLE is the resource-library table that pageBudget reads. SECOND_DESCRIPTOR_WORD is
// OR-ed into the Omba2 plane word on second-descriptor pages. MAX_WIDTH caps the attribute width
// when no trim filter is set.
constexpr int32_t BUDGET_TABLE = 100;
constexpr uint32_t SECOND_DESCRIPTOR_WORD = 0x40010000u;
constexpr int64_t MAX_WIDTH = 65535;

Sink* self(ES_Formatter* formatter) { return reinterpret_cast<Sink*>(formatter); }

// Both codecs count here, while the 1-bit branch of countPlanes gives five planes only for Omba2.
bool symbolLayout(const Sink* s) {
  return (s->spec.codecId == ES_CODEC2_OMBA2 || s->spec.codecId == ES_CODEC2_QSEG2) &&
         s->spec.codecParameter == ES_CODEC2_LAYOUT_SYMBOL;
}

SIF_CommandStream commands(Sink* s) { return SIF_CommandStream_OverPageOutput(s->pageOutput); }

// A job whose descriptors mix 1-bit and 8-bit pages is refused (after the
// job's counts are reset all the same): the screen filter that the 1-bit
// pages need would screen the 8-bit pages too, and the codec would refuse
// every line of them.
int32_t startJob(ES_Formatter* formatter, int32_t*, int32_t) {
  Sink* s = self(formatter);
  // The common start runs first, so the job's counts are reset even when the descriptors then
  // refuse the job.
  const int32_t started = SIF_Sink_StartJob<Sink>(formatter, nullptr, 0);
  if (s->spec.descriptor0.bitsPerComponent != s->spec.descriptor1.bitsPerComponent) return -1;
  return started;
}

int32_t endJob(ES_Formatter* formatter, int32_t) {
  Sink* s = self(formatter);
  return SIF_Sink_EndJob(s, commands(s));
}

// The page budget in bytes: the resource library's number of MiB; 0 (none)
// without a library or a number.
int64_t pageBudget(const Sink* s) {
  const HB_JobContext* job = s->jobContext;
  if (job == nullptr || job->resourceGetNumber == nullptr) return 0;
  // The number is shifted left by 20 to turn MiB into bytes: 12 gives 12582912. spec.last is the
  // key asked for.
  return static_cast<int64_t>(job->resourceGetNumber(BUDGET_TABLE, s->spec.last)) << 20;
}

void countPlanes(Sink* s) {
  if (s->spec.descriptor1.bitsPerComponent == 1) {
    // On a 1-bit page the plane count follows the chosen pixel type: types 0 and 1 give 1 plane,
    // and types 2 to 4 give 4 planes, or 5 under Omba2 symbol layout. Any other type is reported
    // as fatal and leaves planes as it was.
    const int32_t type = s->chosenCopy.type;
    if (type == 0 || type == 1)
      s->planes =
          s->spec.codecId == ES_CODEC2_OMBA2 && s->spec.codecParameter == ES_CODEC2_LAYOUT_SYMBOL
              ? 5
              : 1;
    else if (type >= 2 && type <= 4)
      // Symbol separation of four-byte units stores five planes, as it does
      // for 8-bit pages: the raster record must carry the size of each.
      s->planes =
          s->spec.codecId == ES_CODEC2_OMBA2 && s->spec.codecParameter == ES_CODEC2_LAYOUT_SYMBOL
              ? 5
              : 4;
    else
      ES_ReportFatalError(s->services, MODULE, LINE_PIXEL_TYPE);
    return;
  }
  s->planes = symbolLayout(s) ? 5 : 1;
}

// The width the page attributes carry.
uint32_t attributeWidth(const Sink* s) {
  int64_t limit = MAX_WIDTH;
  // The scan stops at the first zero id, and the last TRIM found sets the limit. For example,
  // width 70000 without trim gives 65535, and width 5100 with trim 4960 gives 4960. A negative
  // width gives 0.
  for (int32_t i = 0; i < ES_SPEC_FILTERS && s->spec.filterIds[i] != 0; ++i)
    if (s->spec.filterIds[i] == TRIM) limit = s->spec.filterParameters[i];
  const int64_t width = s->width < limit ? s->width : limit;
  return width < 0 ? 0 : static_cast<uint32_t>(width);
}

int32_t beginPass(ES_Formatter* formatter, uint8_t*, int64_t, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat, const int32_t*, const int32_t*, int32_t) {
  Sink* s = self(formatter);
  // The budget is computed before the pass begins, and the recompressor's Setup gets it by
  // pointer, so the value that recompressible later tests is whatever Setup left in it.
  s->budget = pageBudget(s);
  if (!SIF_Vantor_BeginPass(s, MODULE, LINE_NO_DESCRIPTOR, width, height, pixelFormat)) return -1;
  countPlanes(s);
  const int32_t begun = s->chain->ops.BeginPass(s->chain, width, height, &s->passFormat);
  if (begun != 0) return begun;
  const int32_t setUp = s->recompressor->ops.Setup(s->recompressor, width, height, s->page.bits,
                                                   s->planes, &s->budget);
  if (setUp != 0) return setUp;
  const SIF_CommandStream cs = commands(s);
  if (s->pageCount == 1) {
    // The job header goes out only on the first page of the job, before that page's attributes,
    // with kind 6 and version 1.
    const int32_t header = SIF_CommandStream_JobHeader(&cs, s->value81, true, 6, 1);
    if (header != 0) return header;
  }
  // The attribute codec is 1 for Omba2 and 4 for QSEG2. CheckSpec lets no other codec through, so
  // the 0 branch is never reached.
  const uint8_t codec = s->spec.codecId == ES_CODEC2_OMBA2   ? 1
                        : s->spec.codecId == ES_CODEC2_QSEG2 ? 4
                                                             : 0;
  // Plane flag 2 marks a page with more than one plane or a 1-bit page, and 0 marks any other
  // page.
  const uint8_t planeFlag = s->planes > 1 || s->page.bits == 1 ? 2 : 0;
  return SIF_Vantor_WritePage(s, cs, true, attributeWidth(s), codec, planeFlag);
}

// Whether a stored page is one the recompressor can code again: Omba2 planes
// of symbol separation over 4-byte pixels of four components, on the second
// descriptor, with a budget.
bool recompressible(const Sink* s) {
  return s->page.flag == 0 && s->budget > 0 && s->spec.codecId == ES_CODEC2_OMBA2 &&
         s->spec.codecParameter == ES_CODEC2_LAYOUT_SYMBOL && s->chosenCopy.type == 4;
}

// Steps after the planes are chosen: the raster record, the planes, the page end.
int32_t sendPage(Sink* s, ES_PlaneSet* read, const int64_t sizes[SIF_SINK2_MAX_PLANES],
                 int64_t total) {
  const bool omba2 = s->spec.codecId == ES_CODEC2_OMBA2;
  // The Omba2 prefix is eight words (32 bytes) followed by the sizes of all planes but the last, 4
  // × (planes - 1) bytes, so it adds 28 + 4 × planes. Total 1000 with 5 planes gives 1048.
  const int64_t length = omba2 ? total + 4 * static_cast<int64_t>(s->planes) + 28 : total;
  // The length element holds at most four bytes, so a longer record is refused before anything is
  // written.
  if (length > UINT32_MAX) return -1;
  const SIF_CommandStream cs = commands(s);
  if (SIF_CommandStream_RasterHeader(&cs, 0, static_cast<uint32_t>(length)) != 0) return -1;
  if (omba2) {
    // The plane word keeps the low six bits of the record's plane byte and always has bit 0x100
    // set.
    uint32_t word = (s->record[SIF_PAGE_PLANE_BYTES] & 0x3Fu) | 0x100u;
    if (s->page.flag == 0) word |= SECOND_DESCRIPTOR_WORD;
    if (SIF_CommandStream_Omba2Prefix(&cs, word, sizes, s->planes) != 0) return -1;
  }
  ES_PageOutput* out = s->pageOutput;
  // Each step stops the page at its first failure, so NextPage is called only after every earlier
  // step succeeded.
  if (SIF_Sink2_SendPlanes(out, read) != 0) return -1;
  if (SIF_CommandStream_PageEnd(&cs) != 0) return -1;
  return out->ops.NextPage(out) == 0 ? 0 : -1;
}

int32_t endPass(ES_Formatter* formatter) {
  Sink* s = self(formatter);
  if (s->linesReceived != s->height) {
    // The recompressor is released on every path out of endPass, including the refusals.
    s->recompressor->ops.Release(s->recompressor);
    return -1;
  }
  const int64_t ended = s->chain->ops.EndPass(s->chain);
  if (ended < 0) {
    s->recompressor->ops.Release(s->recompressor);
    return static_cast<int32_t>(ended);
  }
  ES_PlaneSet* write = s->writeA;
  ES_PlaneSet* read = s->readA;
  if (recompressible(s)) {
    // An answer of 1 means the recompressed page now sits in the B sets. An answer of 0 keeps the
    // page in the A sets, and any other answer fails the page.
    const int32_t where = s->recompressor->ops.ProcessPage(s->recompressor, s->readA, s->writeB, 0);
    if (where == 1) {
      write = s->writeB;
      read = s->readB;
    } else if (where != 0) {
      s->recompressor->ops.Release(s->recompressor);
      return -1;
    }
  }
  // Sizes past the planes stored stay 0 in the prefix.
  int64_t sizes[SIF_SINK2_MAX_PLANES] = {0, 0, 0, 0, 0};
  int64_t total = 0;
  const int32_t measured =
      SIF_Sink2_MeasurePlanes(s->services, write, read, s->pageCount - 1, "Omba2", sizes, &total);
  // The release comes before the measurement is checked, so it happens either way. A measuring
  // failure takes precedence over the result of the release.
  const int32_t released = s->recompressor->ops.Release(s->recompressor);
  if (measured != 0) return -1;
  if (released < 0) return released;
  return sendPage(s, read, sizes, total);
}

// Every part goes, whatever one of them answers; 1 when a part's destruction failed.
int32_t destroy(ES_Formatter* formatter) {
  Sink* s = self(formatter);
  int32_t result = 0;
  if (s->chain->ops.Destroy(s->chain) != 0) result = 1;
  // The recompressor is destroyed even when the chain's destruction failed.
  if (s->recompressor->ops.Destroy(s->recompressor) != 0) result = 1;
  SIF_Services_Free(s->services, s);
  return result;
}

}  // namespace

int32_t SIF_ES_EdgeSink2Vantor_CheckSpec(const ES_SinkSpec* spec) {
  // Each descriptor may be 8-bit or 1-bit on its own. A mix of the two passes this check, but
  // startJob refuses it.
  if (spec->codecId != ES_CODEC2_OMBA2 && spec->codecId != ES_CODEC2_QSEG2) return LINE_CODEC;
  const int32_t bits1 = spec->descriptor1.bitsPerComponent;
  const int32_t bits0 = spec->descriptor0.bitsPerComponent;
  if (bits1 != 8 && bits1 != 1) return LINE_BITS1;
  if (bits0 != 8 && bits0 != 1) return LINE_BITS0;
  return SIF_Sink2_CheckDescriptors(spec, {LINE_TAG1, LINE_TAG0, LINE_TYPE0, LINE_TYPE1});
}

bool SIF_ES_EdgeSink2Vantor_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS]) {
  return SIF_Sink_NormalizeFilters(spec, modes, FILTER_ORDER, nullptr);
}

ES_Formatter* SIF_ES_EdgeSink2Vantor_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                            const ES_Codec2Parameter* parameters,
                                            ES_PlaneSet* writeA, ES_PlaneSet* readA,
                                            ES_PlaneSet* writeB, ES_PlaneSet* readB,
                                            ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                            const ES_TagTable* inverseTagTable,
                                            SIF_Services* services, HB_JobContext* jobContext) {
  if (spec == nullptr || pool == nullptr) return nullptr;
  const int32_t refused = SIF_ES_EdgeSink2Vantor_CheckSpec(spec);
  if (refused != 0) {
    SIF_Sink2_ReportSpec(services, MODULE, refused, LINE_SPEC);
    return nullptr;
  }
  if (parameters == nullptr || pageOutput == nullptr || writeA == nullptr || readA == nullptr ||
      writeB == nullptr || readB == nullptr)
    return nullptr;
  Sink* s = SIF_Sink_Allocate<Sink>(services);
  if (s == nullptr) return nullptr;
  s->services = services;
  s->writeA = writeA;
  s->readA = readA;
  s->writeB = writeB;
  s->readB = readB;
  s->pageOutput = pageOutput;
  s->pool = pool;
  // The two codec parameters are copied into the sink, so the pointers the chain receives stay
  // valid as long as the sink does.
  s->parameters[0] = parameters[0];
  s->parameters[1] = parameters[1];
  s->jobContext = jobContext;
  s->pageCount = 0;
  s->spec = *spec;
  int32_t modes[ES_SPEC_FILTERS];
  if (!SIF_ES_EdgeSink2Vantor_NormalizeFilters(&s->spec, modes)) {
    SIF_Services_Free(services, s);
    SIF_Sink_ReportScreen(services, MODULE, LINE_SCREEN);
    return nullptr;
  }
  s->chain = SIF_Sink2_CreateChain(&s->spec, modes, &s->parameters[0], &s->parameters[1], pool,
                                   writeA, tagTable, inverseTagTable, services);
  if (s->chain == nullptr) {
    SIF_Services_Free(services, s);
    return nullptr;
  }
  // The recompressor works on the same four plane sets that endPass chooses between.
  s->recompressor = SIF_ES_Recompressor_Create(services, writeA, readA, writeB, readB);
  if (s->recompressor == nullptr) {
    // The chain's pool reference is the caller's again.
    ES_LinePool_AddRef(pool);
    s->chain->ops.Destroy(s->chain);
    SIF_Services_Free(services, s);
    return nullptr;
  }
  ES_FormatterPage_Release(&s->page);
  // The start and end of a page are the shared Vantor operations. Attach also re-attaches the
  // recompressor as well as the chain.
  SIF_ES_EdgeSink2Vantor_Attach(&s->base);
  return &s->base;
}

void SIF_ES_EdgeSink2Vantor_Attach(ES_Formatter* sink) {
  Sink* s = self(sink);
  SIF_Sink_FillOps<Sink>(
      sink, {startJob, endJob, SIF_Vantor_StartPage<Sink>, SIF_Vantor_EndPage<Sink>, beginPass,
             endPass, nullptr, nullptr, destroy});
  ES_Filter2_AttachChain(s->chain, &s->spec);
  SIF_ES_Recompressor_Attach(s->recompressor);
}
