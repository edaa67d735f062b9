// Apart on purpose: JBIG records in one plane file, fax geometry, set-end flags, no recompressor.
#include "devices/src/SIF_ES_EdgeSink2KVR.h"

#include <iterator>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_Filter2.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "devices/src/SIF_ES_JBIGEncoder.h"
#include "devices/src/SIF_FaxLine.h"
#include "devices/src/SIF_Sink2Parts.h"
#include "devices/src/SIF_SinkFilterList.h"
#include "devices/src/SIF_SinkOperations.h"
#include "interface/HB_JobContext.h"
#include "services/SIF_Services.h"

namespace {

using Sink = SIF_ES_EdgeSink2KVR;

// CheckSpec returns one of these check codes and Create passes it on with MODULE when it reports a
// refused spec. Every code must stay non-zero, because 0 means the spec passed.
constexpr const char* MODULE = "devices/src/SIF_ES_EdgeSink2KVR";
constexpr int32_t LINE_SPEC = 155;
constexpr int32_t LINE_SCREEN = 170;
constexpr int32_t LINE_CODEC = 263;
constexpr int32_t LINE_BITS1 = 268;
constexpr int32_t LINE_BITS0 = 272;
constexpr int32_t LINE_TAG1 = 278;
constexpr int32_t LINE_TAG0 = 284;
constexpr int32_t LINE_TYPE0 = 293;
constexpr int32_t LINE_TYPE1 = 301;

// The Halftone id is the only screen filter in the order given to normalisation. The normalisation
// header requires it when a descriptor is 1-bit and forbids it otherwise.
constexpr int32_t HALFTONE = 0x3005;
constexpr SIF_SinkFilterOrder FILTER_ORDER = {
    .ids = SIF_KVR_FILTER_ORDER,
    .count = static_cast<int32_t>(std::size(SIF_KVR_FILTER_ORDER)),
    .screens = &HALFTONE,
    .screenCount = 1};
// These go into the job header, which beginPass writes on the first page: kind 11 for a fax job
// and 3 for any other job, with version 1 in both cases.
constexpr uint16_t JOB_KIND_FAX = 11;
constexpr uint16_t JOB_KIND_PRINT = 3;
constexpr uint16_t JOB_VERSION = 1;

// The cast is valid only for formatters made by Create, which hands out the address of base.
Sink* self(ES_Formatter* formatter) { return reinterpret_cast<Sink*>(formatter); }

// Without a job context the job counts as a print job, so the fax geometry and the fax kind are
// skipped.
bool faxJob(const Sink* s) { return s->jobContext != nullptr && s->jobContext->faxFlag != 0; }

// Each call builds a fresh command stream over the sink's current page output.
SIF_CommandStream commands(Sink* s) { return SIF_CommandStream_OverPageOutput(s->pageOutput); }

// The set counts are cleared before the common job start, so the set-end flags of one job never
// count pages of the previous one.
int32_t startJob(ES_Formatter* formatter, int32_t*, int32_t) {
  Sink* s = self(formatter);
  s->setLength = 0;
  s->setCounter = 0;
  return SIF_Sink_StartJob<Sink>(formatter, nullptr, 0);
}

// A job end that did not go out is reported, as the Vantor sinks report it.
int32_t endJob(ES_Formatter* formatter, int32_t) {
  Sink* s = self(formatter);
  return SIF_Sink_EndJob(s, commands(s));
}

// setLength is read from the sink's record after the common start has run and is kept only when
// odd. A set length of 3 gives 3, while 4 gives 0, and 0 never matches the counter (at least 1
// after beginPass), so no page gets the set-end flag.
int32_t startPage(ES_Formatter* formatter, int32_t flag, const void* pageRecord) {
  Sink* s = self(formatter);
  s->pageFlag = flag;
  const int32_t selected = SIF_Sink_StartPage<Sink>(formatter, flag, pageRecord);
  const uint16_t length = SIF_PageRecord_Get16(s->record, SIF_PAGE_SET_LENGTH);
  s->setLength = (length & 1) != 0 ? length : 0;
  return selected;
}

int32_t endPage(ES_Formatter* formatter, int32_t reserved) {
  Sink* s = self(formatter);
  s->pageFlag = ES_DESCRIPTOR_NONE;
  return s->chain->ops.ReleaseDescriptor(s->chain, reserved);
}

int32_t beginPass(ES_Formatter* formatter, uint8_t*, int64_t, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat, const int32_t*, const int32_t*, int32_t) {
  Sink* s = self(formatter);
  if (pixelFormat == nullptr || width < 0 || height < 0) return -1;
  // A page on the second descriptor becomes four halftone planes, of which the
  // codec would code only the first: such a page is refused, not sent as one ink.
  if (s->pageFlag == 0) return -1;
  // Width and height must be stored before FaxGeometry is called, because it reads both of them.
  s->width = width;
  s->height = height;
  const SIF_KVRGeometry geometry = SIF_ES_EdgeSink2KVR_FaxGeometry(s);
  // A fax page without a fax width, or not taller than the 8 mm cut, has no
  // geometry the device could take.
  if (faxJob(s) && (geometry.width <= 0 || geometry.height <= 0)) return -1;
  s->passFormat = *pixelFormat;
  s->pageCount += 1;
  s->setCounter += 1;
  // The width is rounded up to whole bytes in 64 bits, so a width near INT32_MAX does not
  // overflow. For example, width 1729 gives (1729 + 7) / 8 = 217.
  s->lineBytes = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
  s->linesReceived = 0;
  // The chain begins the pass before any record is written, so a refusal from the chain leaves the
  // page output untouched. The page and set counts have already advanced by then.
  const int32_t begun = s->chain->ops.BeginPass(s->chain, width, height, &s->passFormat);
  if (begun != 0) return begun;
  const SIF_CommandStream cs = commands(s);
  int32_t written = 0;
  if (s->pageCount == 1)
    written += SIF_CommandStream_JobHeader(&cs, s->value81, true,
                                           faxJob(s) ? JOB_KIND_FAX : JOB_KIND_PRINT, JOB_VERSION);
  written += SIF_CommandStream_KVRPage(&cs, s->record, geometry.paperCode,
                                       static_cast<uint32_t>(geometry.width),
                                       static_cast<uint32_t>(geometry.height));
  // Each record writer returns the sum of its write results, so any failed write anywhere in the
  // header or the page attributes turns into -1.
  return written == 0 ? 0 : -1;
}

int32_t endPass(ES_Formatter* formatter) {
  Sink* s = self(formatter);
  // A page that received fewer or more lines than its height is refused before the chain ends the
  // pass.
  if (s->linesReceived != s->height) return -1;
  const int64_t ended = s->chain->ops.EndPass(s->chain);
  if (ended < 0) return static_cast<int32_t>(ended);
  int64_t total = 0;
  // Only the total of the page's plane files is asked for, not their separate sizes. The page
  // index is pageCount - 1.
  if (SIF_Sink2_MeasurePlanes(s->services, s->write, s->read, s->pageCount - 1, "JBIG", nullptr,
                              &total) != 0)
    return -1;
  ES_PageOutput* out = s->pageOutput;
  const int32_t sent = SIF_Sink2_SendPlanes(out, s->read);
  if (sent != 0) return sent;
  const SIF_CommandStream cs = commands(s);
  // The flag is taken after the planes have gone out. It is written right after the page end, as
  // the set-end attribute.
  const uint8_t flag = SIF_ES_EdgeSink2KVR_SetEndFlag(s);
  const int32_t written =
      SIF_CommandStream_PageEnd(&cs) + SIF_CommandStream_Attribute8(&cs, SIF_CS_SET_END, flag);
  // NextPage runs even when the page-end records failed, so the output still moves on. In that
  // case the write failure takes precedence in the result.
  const int32_t next = out->ops.NextPage(out);
  if (written != 0) return -1;
  return next;
}

int32_t destroy(ES_Formatter* formatter) {
  Sink* s = self(formatter);
  // Any non-zero answer from the chain becomes 1, and the sink's memory is freed whatever the
  // chain answered.
  const int32_t result = s->chain->ops.Destroy(s->chain) != 0 ? 1 : 0;
  SIF_Services_Free(s->services, s);
  return result;
}

}  // namespace

int32_t SIF_ES_EdgeSink2KVR_CheckSpec(const ES_SinkSpec* spec) {
  // The checks run in order and the first failure is returned: the JBIG codec, a 1-bit descriptor
  // 1, an 8-bit descriptor 0, and then the shared descriptor checks.
  if (spec->codecId != SIF_JBIG_CODEC_TYPE) return LINE_CODEC;
  if (spec->descriptor1.bitsPerComponent != 1) return LINE_BITS1;
  if (spec->descriptor0.bitsPerComponent != 8) return LINE_BITS0;
  return SIF_Sink2_CheckDescriptors(spec, {LINE_TAG1, LINE_TAG0, LINE_TYPE0, LINE_TYPE1});
}

bool SIF_ES_EdgeSink2KVR_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS]) {
  return SIF_Sink_NormalizeFilters(spec, modes, FILTER_ORDER, nullptr);
}

SIF_KVRGeometry SIF_ES_EdgeSink2KVR_FaxGeometry(const SIF_ES_EdgeSink2KVR* s) {
  SIF_KVRGeometry g{SIF_PageRecord_Get16(s->record, SIF_PAGE_PAPER), s->width, s->height};
  if (!faxJob(s)) return g;
  const SIF_FaxLine fax = SIF_FaxLine_Select(s->jobContext);
  g.paperCode = static_cast<uint16_t>(fax.paperCode);
  g.width = fax.width;
  // The height is 64-bit, so a pass shorter than the cut gives a negative height, which beginPass
  // refuses for fax jobs. An odd result is rounded up: 2000 - 63 = 1937 becomes 1938.
  g.height = static_cast<int64_t>(s->height) - fax.cut;
  if ((g.height & 1) != 0) g.height += 1;
  return g;
}

uint8_t SIF_ES_EdgeSink2KVR_SetEndFlag(SIF_ES_EdgeSink2KVR* s) {
  // For example, with set length 3 and attribute 0x98 equal to 1: page 1 brings the counter to 1,
  // so the flag is 0. Page 2 brings it to 2, which is even, so it is bumped to 3, matching the
  // length: the flag is 1 and the counter resets. Without that attribute the flag would come on
  // the third page.
  if (s->setCounter % 2 == 0 && SIF_PageRecord_Get16(s->record, SIF_PAGE_ATTRIBUTE_98) == 1)
    s->setCounter += 1;
  if (s->setLength == s->setCounter) {
    s->setCounter = 0;
    return 1;
  }
  return 0;
}

ES_Formatter* SIF_ES_EdgeSink2KVR_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                         ES_PlaneSet* writeSet, ES_PlaneSet* readSet,
                                         ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                         const ES_TagTable* inverseTagTable, SIF_Services* services,
                                         HB_JobContext* jobContext) {
  // The spec is checked and reported before the other pointers are looked at, so a bad spec is
  // reported even when the output or plane sets are missing.
  if (spec == nullptr || pool == nullptr) return nullptr;
  const int32_t refused = SIF_ES_EdgeSink2KVR_CheckSpec(spec);
  if (refused != 0) {
    SIF_Sink2_ReportSpec(services, MODULE, refused, LINE_SPEC);
    return nullptr;
  }
  if (pageOutput == nullptr || writeSet == nullptr || readSet == nullptr) return nullptr;
  Sink* s = SIF_Sink_Allocate<Sink>(services);
  if (s == nullptr) return nullptr;
  s->services = services;
  s->write = writeSet;
  s->read = readSet;
  s->pageOutput = pageOutput;
  s->pool = pool;
  s->pageCount = 0;
  s->pageFlag = ES_DESCRIPTOR_NONE;
  // Normalisation edits the sink's copy of the spec, never the caller's. When normalisation fails,
  // the sink is freed before the screen error is reported.
  s->spec = *spec;
  int32_t modes[ES_SPEC_FILTERS];
  if (!SIF_ES_EdgeSink2KVR_NormalizeFilters(&s->spec, modes)) {
    SIF_Services_Free(services, s);
    SIF_Sink_ReportScreen(services, MODULE, LINE_SCREEN);
    return nullptr;
  }
  // There is no codec parameter for this sink. If the chain fails, the sink is freed and the pool
  // stays with the caller.
  s->chain = SIF_Sink2_CreateChain(&s->spec, modes, nullptr, nullptr, pool, writeSet, tagTable,
                                   inverseTagTable, services);
  if (s->chain == nullptr) {
    SIF_Services_Free(services, s);
    return nullptr;
  }
  s->jobContext = jobContext;
  SIF_ES_EdgeSink2KVR_Attach(&s->base);
  return &s->base;
}

void SIF_ES_EdgeSink2KVR_Attach(ES_Formatter* sink) {
  Sink* s = self(sink);
  // The two null slots are operations this sink does not provide. The chain is attached to the
  // sink's normalised copy of the spec.
  SIF_Sink_FillOps<Sink>(
      sink, {startJob, endJob, startPage, endPage, beginPass, endPass, nullptr, nullptr, destroy});
  ES_Filter2_AttachChain(s->chain, &s->spec);
}
