// The operations the device sinks share, mostly as templates over their
// records (each record has the fields a template uses): the zeroed record,
// the operation table with the shared line operations, the job start and end,
// the page start; for the two Vantor sinks (first generation and EdgeSink2)
// the chosen descriptor, the checks and counts a pass begins with and the
// page attributes; for the two first-generation sinks their stream, their
// filter chain and the opening of a pass.
#pragma once

#include <cstdint>
#include <cstring>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink/src/ES_WriteCallback.h"
#include "devices/src/SIF_CommandStream.h"
#include "services/SIF_Services.h"

// A zeroed sink record from the output services, or NULL.
template <typename Sink>
Sink* SIF_Sink_Allocate(SIF_Services* services) {
  auto* s = static_cast<Sink*>(SIF_Services_Alloc(services, sizeof(Sink)));
  if (s != nullptr) std::memset(static_cast<void*>(s), 0, sizeof(Sink));
  return s;
}

// A line from the stage chain.
template <typename Sink>
ES_SpanLine* SIF_Sink_GetLine(ES_Formatter* formatter) {
  Sink* s = reinterpret_cast<Sink*>(formatter);
  return s->chain->ops.GetLine(s->chain);
}

// A line to the stage chain: 2 when the chain refuses it, else counted in the pass.
template <typename Sink>
int32_t SIF_Sink_PutLine(ES_Formatter* formatter, ES_SpanLine* line) {
  Sink* s = reinterpret_cast<Sink*>(formatter);
  if (s->chain->ops.PutLine(s->chain, line) < 0) return 2;
  s->linesReceived += 1;
  return 0;
}

// Fills the nine operations of a sink from its own, whose GetLine and
// PutLine slots are left empty: GetLine the shared one, PutLine too unless a
// sink brings its own.
template <typename Sink, int32_t (*PutLine)(ES_Formatter*, ES_SpanLine*) = SIF_Sink_PutLine<Sink>>
void SIF_Sink_FillOps(ES_Formatter* formatter, ES_FormatterOps own) {
  own.GetLine = SIF_Sink_GetLine<Sink>;
  own.PutLine = PutLine;
  formatter->ops = own;
}

// StartJob: no page begun yet; job attribute 0x81 is 0.
template <typename Sink>
int32_t SIF_Sink_StartJob(ES_Formatter* formatter, int32_t*, int32_t) {
  Sink* s = reinterpret_cast<Sink*>(formatter);
  s->pageCount = 0;
  s->value81 = 0;
  return 0;
}

// 'B' when a page was begun: 0, or the write's status.
template <typename Sink>
int32_t SIF_Sink_EndJob(Sink* s, const SIF_CommandStream& commands) {
  return SIF_CommandStream_JobEnd(&commands, s->pageCount);
}

// StartPage: copies the page record and chooses the chain's descriptor.
template <typename Sink>
int32_t SIF_Sink_StartPage(ES_Formatter* formatter, int32_t flag, const void* pageRecord) {
  Sink* s = reinterpret_cast<Sink*>(formatter);
  SIF_PageRecord_Copy(s->record, pageRecord);
  return s->chain->ops.SelectDescriptor(s->chain, flag, s->spec.jobContext);
}

// StartPage of a Vantor sink, which keeps the chosen descriptor of the page too.
template <typename Sink>
int32_t SIF_Vantor_StartPage(ES_Formatter* formatter, int32_t flag, const void* pageRecord) {
  Sink* s = reinterpret_cast<Sink*>(formatter);
  ES_FormatterPage_Choose(&s->page, &s->spec, flag);
  return SIF_Sink_StartPage<Sink>(formatter, flag, pageRecord);
}

// EndPage of a Vantor sink.
template <typename Sink>
int32_t SIF_Vantor_EndPage(ES_Formatter* formatter, int32_t reserved) {
  Sink* s = reinterpret_cast<Sink*>(formatter);
  ES_FormatterPage_Release(&s->page);
  return s->chain->ops.ReleaseDescriptor(s->chain, reserved);
}

// The checks and counts a Vantor pass begins with: false (reported with
// noDescriptorLine) when no descriptor was chosen, false for a missing pixel
// format or a negative size; else the pass is kept, the page counted and the
// chosen descriptor's pixel format copied.
template <typename Sink>
bool SIF_Vantor_BeginPass(Sink* s, const char* module, int32_t noDescriptorLine, int32_t width,
                          int32_t height, const ES_PixelFormat* pixelFormat) {
  if (!ES_FormatterPage_IsChosen(&s->page)) {
    ES_ReportFatalError(s->services, module, noDescriptorLine);
    return false;
  }
  if (pixelFormat == nullptr || width < 0 || height < 0) return false;
  s->passFormat = *pixelFormat;
  s->width = width;
  s->height = height;
  s->linesReceived = 0;
  s->pageCount += 1;
  s->chosenCopy = *s->page.chosen;
  return true;
}

// The page attributes of a Vantor page; width, codec code and plane flag are
// the sink's own. 0, or the sum of the write results.
template <typename Sink>
int32_t SIF_Vantor_WritePage(Sink* s, const SIF_CommandStream& commands, bool secondGeneration,
                             uint32_t width, uint8_t codec, uint8_t planeFlag) {
  SIF_VantorPage page{};
  page.record = s->record;
  page.pageNumber = static_cast<uint32_t>(s->pageCount);
  page.width = width;
  page.height = static_cast<uint32_t>(s->height);
  page.codec = codec;
  SIF_CommandStream_ColourMode(secondGeneration, s->page.flag != 0, s->page.bits, s->spec.codecId,
                               s->spec.codecParameter, &page.colourMode, &page.bitsPerPixel);
  page.planeFlag = planeFlag;
  page.planes = static_cast<uint8_t>(s->planes);
  return SIF_CommandStream_VantorPage(&commands, &page);
}

// The stream of a first-generation sink: of the kind given, its buffer the
// lines the spec's encoder holds x factor x the pool's padded width x its
// pixel size, one plane per byte of a pixel. NULL when the encoder's lines or
// the factor are unknown, or when it cannot be made.
ES_Stream* SIF_Sink_CreateStream(const ES_SinkSpec* spec, const ES_LinePool* pool, int32_t kind,
                                 int64_t factor, ES_WriteCallback callback, SIF_Services* services);
// The first-generation filter chain of a normalised spec around its encoder,
// which writes the stream: the outermost stage, or NULL.
ES_Encoder* SIF_Sink_CreateChain(const ES_SinkSpec* spec, const int32_t modes[ES_SPEC_FILTERS],
                                 int32_t encoderMode, ES_LinePool* pool, ES_Stream* stream,
                                 SIF_Services* services);

// A first-generation pass: the stream opened over the pass buffer with the
// first output handle, then the chain's BeginPass. 0, or the first non-zero
// result.
template <typename Sink>
int32_t SIF_Sink_OpenPass(Sink* s, uint8_t* buffer, int64_t size, const int32_t* outputHandles) {
  const int32_t handle = outputHandles != nullptr ? outputHandles[0] : -1;
  const int32_t opened = s->stream->ops.Open(s->stream, buffer, size, ES_STREAM_WRITE, handle);
  if (opened != 0) return opened;
  return s->chain->ops.BeginPass(s->chain, s->width, s->height, &s->passFormat);
}
