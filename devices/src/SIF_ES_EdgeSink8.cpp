// Apart on purpose: no descriptor or plane count, one filter, blank lines written as runs.
#include "devices/src/SIF_ES_EdgeSink8.h"

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "devices/src/SIF_ES_FerlinEncoder.h"
#include "devices/src/SIF_SinkOperations.h"
#include "services/SIF_Services.h"

namespace {

using Sink = SIF_ES_EdgeSink8;

// A line with more spans than this is never taken as blank, which keeps the scan in
// SIF_ES_EdgeSink8_IsBlank short; such a line goes to the chain even if every span is zero.
constexpr int32_t MAX_BLANK_SPANS = 4;
// The largest count the 16-bit 'T' record holds; putLine writes the run out when it reaches this,
// so 70000 blank lines in a row go out as 65535 and then 4465.
constexpr int32_t MAX_BLANK_RUN = 0xFFFF;

Sink* self(ES_Formatter* formatter) { return reinterpret_cast<Sink*>(formatter); }

bool ferlin(const Sink* s) { return s->spec.codecId == SIF_FERLIN_TYPE; }

// Pass-time records go through the stream with false, where endJob uses true to write straight to
// the output.
SIF_CommandStream commands(Sink* s) { return SIF_CommandStream_OverStream(s->stream, false); }

// Writes the pending blank run as a 'T' record: 0, or -1 when it did not go out.
int32_t flushBlankRun(Sink* s) {
  // An empty run writes nothing, so this can be called before every non-blank line and again at
  // the end of the pass.
  if (s->blankRun == 0) return 0;
  const SIF_CommandStream cs = commands(s);
  const int32_t written = SIF_CommandStream_BlankLines(&cs, static_cast<uint16_t>(s->blankRun));
  // The run is cleared even when the write failed, so the same lines are not written twice; the
  // caller gets -1.
  s->blankRun = 0;
  return written == 0 ? 0 : -1;
}

// The job end goes straight to the output: the stream's window may still be
// the buffer of a pass that failed before it was sent, which is the
// renderer's again once the pass has ended.
int32_t endJob(ES_Formatter* formatter, int32_t) {
  Sink* s = self(formatter);
  // pageCount counts begun passes, so with none no job header went out and no job end is written.
  if (s->pageCount == 0) return 0;
  const SIF_CommandStream cs = SIF_CommandStream_OverStream(s->stream, true);
  return SIF_CommandStream_JobEnd(&cs, s->pageCount) != 0 ? 1 : 0;
}

int32_t endPage(ES_Formatter* formatter, int32_t reserved) {
  Sink* s = self(formatter);
  // The page end only hands the chain's descriptor back; the page's records are finished in
  // endPass.
  return s->chain->ops.ReleaseDescriptor(s->chain, reserved);
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  Sink* s = self(formatter);
  // A bad pass is refused before any field is touched.
  if (pixelFormat == nullptr || width < 0 || height < 0) return -1;
  s->passFormat = *pixelFormat;
  s->pageCount += 1;
  s->linesHandled = 0;
  // One bit per pixel rounded up to whole bytes: width 1001 gives 126; the 64-bit sum keeps a
  // width near INT32_MAX from overflowing.
  s->bytesPerLine = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
  s->blankRun = 0;
  s->width = width;
  s->height = height;
  const int32_t begun = SIF_Sink_OpenPass(s, buffer, size, outputHandles);
  if (begun != 0) return begun;
  const SIF_CommandStream cs = commands(s);
  int32_t written = 0;
  // The job header goes out only on the first pass of the job.
  if (s->pageCount == 1) written += SIF_CommandStream_JobHeader(&cs, s->value81, ferlin(s), 2, 1);
  written += SIF_CommandStream_Sink8Page(&cs, s->record, ferlin(s));
  return written == 0 ? 0 : -1;
}

int32_t endPass(ES_Formatter* formatter) {
  Sink* s = self(formatter);
  // Every line of the height, blank or not, must have been handled before the page is closed.
  if (s->linesHandled != s->height) return -1;
  // Blank lines at the foot of the page are still held in blankRun and are written here, ahead of
  // the chain's end and the page end.
  if (flushBlankRun(s) != 0) return -1;
  const int64_t ended = s->chain->ops.EndPass(s->chain);
  if (ended < 0) return static_cast<int32_t>(ended);
  const SIF_CommandStream cs = commands(s);
  if (SIF_CommandStream_PageEnd(&cs) != 0) return -1;
  // The stream's Send puts the buffered page out, and its result is the pass's.
  return s->stream->ops.Send(s->stream);
}

int32_t putLine(ES_Formatter* formatter, ES_SpanLine* line) {
  Sink* s = self(formatter);
  if (line == nullptr) return 2;
  // A blank line never reaches the chain: it goes back to the pool and is only counted.
  if (SIF_ES_EdgeSink8_IsBlank(line, s->passFormat.bytesPerPixel)) {
    ES_LinePool_PutLine(s->pool, line);
    s->blankRun += 1;
    s->linesHandled += 1;
    // A run the count cannot hold goes out in pieces.
    if (s->blankRun == MAX_BLANK_RUN && flushBlankRun(s) != 0) return 2;
    return 0;
  }
  const SIF_CommandStream cs = commands(s);
  // Pending blank lines are written first, so the records keep the order of the lines.
  int32_t written = flushBlankRun(s);
  // Non-Ferlin codecs get a raster header with plane index -1 and bytesPerLine as the length
  // before each non-blank line; Ferlin lines go without one.
  if (!ferlin(s))
    written += SIF_CommandStream_RasterHeader(&cs, -1, static_cast<uint32_t>(s->bytesPerLine));
  if (written != 0) {
    // On a failed write the chain never sees the line, so it is handed back to the pool here.
    ES_LinePool_PutLine(s->pool, line);
    return 2;
  }
  if (s->chain->ops.PutLine(s->chain, line) < 0) return 2;
  // Only lines the chain accepted are counted.
  s->linesHandled += 1;
  return 0;
}

int32_t destroy(ES_Formatter* formatter) {
  Sink* s = self(formatter);
  return ES_EdgeSink_DestroyParts(s->services, s, s->chain, s->stream);
}

}  // namespace

bool SIF_ES_EdgeSink8_IsBlank(const ES_SpanLine* line, int32_t bytesPerPixel) {
  if (line->spanCount > MAX_BLANK_SPANS) return false;
  // Only 1 to 4 bytes per pixel are compared; any other size never counts as blank.
  if (bytesPerPixel < 1 || bytesPerPixel > 4) return false;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& span = line->spans[i];
    // A span flagged literal makes the line non-blank without its bytes being read.
    if ((span.flags & ES_SPAN_LITERAL) != 0) return false;
    for (int32_t b = 0; b < bytesPerPixel; ++b)
      if (span.value.color[b] != 0) return false;
  }
  // A line with no spans counts as blank.
  return true;
}

ES_Formatter* SIF_ES_EdgeSink8_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t,
                                      ES_WriteCallback callback, int32_t, int32_t,
                                      SIF_Services* services) {
  if (spec == nullptr || pool == nullptr) return nullptr;
  Sink* s = SIF_Sink_Allocate<Sink>(services);
  if (s == nullptr) return nullptr;
  s->stream = SIF_Sink_CreateStream(spec, pool, ES_STREAM_DIRECT, 1, callback, services);
  if (s->stream == nullptr) {
    SIF_Services_Free(services, s);
    return nullptr;
  }
  s->spec = *spec;
  // The second id is cleared, so the chain is built from the first filter alone.
  s->spec.filterIds[1] = 0;
  // The kept filter takes span lines and hands chunky lines to the encoder;
  // without a filter the encoder takes the span lines itself.
  const bool filtered = s->spec.filterIds[0] != 0;
  const int32_t modes[ES_SPEC_FILTERS] = {ES_LINE_SPAN, ES_LINE_CHUNKY};
  // With a filter in front the encoder receives chunky lines; with none it takes the span lines.
  s->chain = SIF_Sink_CreateChain(&s->spec, modes, filtered ? ES_LINE_CHUNKY : ES_LINE_SPAN, pool,
                                  s->stream, services);
  if (s->chain == nullptr) {
    // The chain was not made, so only the stream and the sink are freed; the pool reference stays
    // with the caller.
    s->stream->ops.Destroy(s->stream);
    SIF_Services_Free(services, s);
    return nullptr;
  }
  s->services = services;
  s->pool = pool;
  s->pageCount = 0;
  SIF_ES_EdgeSink8_Attach(&s->base);
  return &s->base;
}

void SIF_ES_EdgeSink8_Attach(ES_Formatter* sink) {
  Sink* s = self(sink);
  // The seventh and eighth operations are left empty; putLine is supplied as a template argument.
  SIF_Sink_FillOps<Sink, putLine>(sink, {SIF_Sink_StartJob<Sink>, endJob, SIF_Sink_StartPage<Sink>,
                                         endPage, beginPass, endPass, nullptr, nullptr, destroy});
  ES_Filter_AttachChain(s->chain, &s->spec);
  ES_Stream_Attach(s->stream, ES_STREAM_DIRECT);
}
