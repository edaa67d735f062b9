// Apart on purpose: a first-generation stream sent plane by plane, each plane its own record.
#include "devices/src/SIF_ES_EdgeSinkVantor.h"

#include "EdgeSink/Codec/Omba/src/ES_OmbaWriter.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "devices/src/SIF_SinkFilterList.h"
#include "devices/src/SIF_SinkOperations.h"
#include "services/SIF_Services.h"

namespace {

using Sink = SIF_ES_EdgeSinkVantor;

constexpr const char* MODULE = "devices/src/SIF_ES_EdgeSinkVantor";
constexpr int32_t LINE_SCREEN = 176;
constexpr int32_t LINE_NO_DESCRIPTOR = 333;
constexpr int32_t LINE_PIXEL_TYPE = 361;

Sink* self(ES_Formatter* formatter) { return reinterpret_cast<Sink*>(formatter); }

// Codecs whose planes carry the first-generation prefix.
bool prefixed(const Sink* s) { return s->spec.codecId == 1 || s->spec.codecId == 2; }

uint8_t codecCode(int32_t codecId) {
  if (codecId == 1 || codecId == 2) return 1;
  if (codecId == 4) return 2;
  return 0;
}

SIF_CommandStream commands(Sink* s) { return SIF_CommandStream_OverStream(s->stream, true); }

int32_t endJob(ES_Formatter* formatter, int32_t) {
  Sink* s = self(formatter);
  return SIF_Sink_EndJob(s, commands(s));
}

int32_t planeCount(Sink* s) {
  if (s->spec.descriptor1.bitsPerComponent == 8) return 1;
  const int32_t type = s->chosenCopy.type;
  if (type == 0 || type == 1) return 1;
  if (type >= 2 && type <= 4) return 4;
  ES_ReportFatalError(s->services, MODULE, LINE_PIXEL_TYPE);
  return 1;
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  Sink* s = self(formatter);
  if (!SIF_Vantor_BeginPass(s, MODULE, LINE_NO_DESCRIPTOR, width, height, pixelFormat)) return -1;
  s->planes = planeCount(s);
  const int32_t begun = SIF_Sink_OpenPass(s, buffer, size, outputHandles);
  if (begun != 0) return begun;
  const SIF_CommandStream cs = commands(s);
  int32_t written = 0;
  if (s->pageCount == 1) written += SIF_CommandStream_JobHeader(&cs, s->value81, true, 1, 1);
  written += SIF_Vantor_WritePage(s, cs, false, static_cast<uint32_t>(width),
                                  codecCode(s->spec.codecId), s->page.bits == 1 ? 2 : 0);
  return written == 0 ? 0 : -1;
}

// The raster record of one plane whose data the stream holds: header (and the
// prefix), then the stream's Send. 0, or non-zero.
int32_t sendPlane(Sink* s, ES_Stream* plane, int32_t index) {
  const int64_t size = plane->ops.Size(plane, ES_SIZE_TOTAL);
  if (size < 0) return -1;
  const int64_t length = size + (prefixed(s) ? SIF_CS_FIRST_PREFIX_BYTES : 0);
  if (length > UINT32_MAX) return -1;
  const SIF_CommandStream cs = commands(s);
  int32_t written = SIF_CommandStream_RasterHeader(&cs, index, static_cast<uint32_t>(length));
  if (prefixed(s))
    written += SIF_CommandStream_FirstPrefix(&cs, s->record[SIF_PAGE_PLANE_BYTES + index]);
  if (written != 0) return -1;
  return plane->ops.Send(plane);
}

int32_t endPass(ES_Formatter* formatter) {
  Sink* s = self(formatter);
  if (s->linesReceived != s->height) return -1;
  const int64_t ended = s->chain->ops.EndPass(s->chain);
  if (ended < 0) return static_cast<int32_t>(ended);
  if (s->stream->ops.Flush(s->stream) != 0) return 1;
  if (s->page.bits != 1) {
    const int32_t sent = sendPlane(s, s->stream, 0);
    if (sent != 0) return sent;
  } else {
    for (int32_t p = 0; p < s->planes; ++p) {
      ES_Stream* plane = ES_SubStreamSet_GetPlane(s->stream, p);
      if (plane == nullptr) return -1;
      const int32_t sent = sendPlane(s, plane, p);
      if (sent != 0) return sent;
    }
  }
  const SIF_CommandStream cs = commands(s);
  return SIF_CommandStream_PageEnd(&cs) == 0 ? 0 : -1;
}

int32_t destroy(ES_Formatter* formatter) {
  Sink* s = self(formatter);
  return ES_EdgeSink_DestroyParts(s->services, s, s->chain, s->stream);
}

// The stream: one sub-stream per plane (kind 5) for pages of other than 8
// bits per component, where the chain's encoder writes each plane into its own
// sub-stream (planar lines of the raw encoder, the Omba encoder's plane form);
// else one temporary file (kind 2). An encoder writing one stream (span or
// chunky lines of the raw encoder, the other codecs, the Omba single-stream
// form) hands the set's Write one line's bytes, of which the set would take as
// many again for each further plane from past the line.
int32_t streamKindFor(const ES_SinkSpec& spec) {
  if (spec.descriptor1.bitsPerComponent == 8) return ES_STREAM_TEMPFILE;
  ES_SinkSpec copy = spec;
  int32_t modes[ES_SPEC_FILTERS];
  int32_t encoderMode = ES_LINE_SPAN;
  const bool planes =
      (spec.codecId == 0 && SIF_ES_EdgeSinkVantor_NormalizeFilters(&copy, modes, &encoderMode) &&
       encoderMode == ES_LINE_PLANAR) ||
      (spec.codecId == 1 && spec.codecParameter != ES_OMBA_SINGLE_STREAM);
  return planes ? ES_STREAM_SUBSTREAMS : ES_STREAM_TEMPFILE;
}

}  // namespace

bool SIF_ES_EdgeSinkVantor_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS],
                                            int32_t* encoderMode) {
  // The trapping filter 9 hands chunky lines on, the screen 8 planar lines;
  // filter 7 hands on what it receives.
  static constexpr int32_t ORDER[] = {SIF_VANTOR_TRAPPING, SIF_VANTOR_FILTER7, SIF_VANTOR_SCREEN};
  static constexpr int32_t HANDS_ON[] = {ES_LINE_CHUNKY, 0, ES_LINE_PLANAR};
  static constexpr SIF_SinkFilterOrder FILTER_ORDER = {.ids = ORDER,
                                                       .count = 3,
                                                       .screens = &SIF_VANTOR_SCREEN,
                                                       .screenCount = 1,
                                                       .handsOn = HANDS_ON};
  return SIF_Sink_NormalizeFilters(spec, modes, FILTER_ORDER, encoderMode);
}

ES_Formatter* SIF_ES_EdgeSinkVantor_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t,
                                           ES_WriteCallback callback, int32_t, int32_t,
                                           SIF_Services* services) {
  if (spec == nullptr || pool == nullptr) return nullptr;
  Sink* s = SIF_Sink_Allocate<Sink>(services);
  if (s == nullptr) return nullptr;
  s->streamKind = streamKindFor(*spec);
  s->stream = SIF_Sink_CreateStream(spec, pool, s->streamKind,
                                    ES_Encoder_GetBufferFactor(spec->codecId), callback, services);
  if (s->stream == nullptr) {
    SIF_Services_Free(services, s);
    return nullptr;
  }
  s->spec = *spec;
  int32_t modes[ES_SPEC_FILTERS];
  int32_t encoderMode = ES_LINE_SPAN;
  if (!SIF_ES_EdgeSinkVantor_NormalizeFilters(&s->spec, modes, &encoderMode)) {
    s->stream->ops.Destroy(s->stream);
    SIF_Services_Free(services, s);
    SIF_Sink_ReportScreen(services, MODULE, LINE_SCREEN);
    return nullptr;
  }
  s->chain = SIF_Sink_CreateChain(&s->spec, modes, encoderMode, pool, s->stream, services);
  if (s->chain == nullptr) {
    s->stream->ops.Destroy(s->stream);
    SIF_Services_Free(services, s);
    return nullptr;
  }
  ES_FormatterPage_Release(&s->page);
  s->services = services;
  s->pool = pool;
  SIF_ES_EdgeSinkVantor_Attach(&s->base);
  return &s->base;
}

void SIF_ES_EdgeSinkVantor_Attach(ES_Formatter* sink) {
  Sink* s = self(sink);
  SIF_Sink_FillOps<Sink>(
      sink, {SIF_Sink_StartJob<Sink>, endJob, SIF_Vantor_StartPage<Sink>, SIF_Vantor_EndPage<Sink>,
             beginPass, endPass, nullptr, nullptr, destroy});
  ES_Filter_AttachChain(s->chain, &s->spec);
  ES_Stream_Attach(s->stream, s->streamKind);
}
