#include "devices/src/SIF_ES_FilterHalftone.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "devices/src/SIF_ES_Registry.h"
#include "interface/HB_JobContext.h"
#include "services/SIF_Services.h"

namespace {

using Filter = SIF_ES_FilterHalftone;

constexpr const char* MODULE = "devices/src/SIF_ES_FilterHalftone";
constexpr int32_t LINE_MODE = 143;
constexpr int32_t SCREEN_FILTER_TYPE = 8;
constexpr int32_t PLANES = 4;

// The input paths by mode and descriptor.
enum Path : int32_t {
  NONE = 0,
  SPAN_ONE,
  SPAN_FOUR,
  CHUNKY_ONE,
  CHUNKY_FOUR,
  PLANAR_ONE,
  PLANAR_FOUR,
};

Filter* self(ES_Encoder* stage) { return reinterpret_cast<Filter*>(stage); }
ES_Encoder* next(Filter* f) { return SIF_ES_FilterHead_Next(&f->base); }

// The screen number of a fax job comes from its two output resolutions.
int32_t screenNumber(const Filter* f) {
  const HB_JobContext* job = f->base.job;
  if (job == nullptr || job->faxFlag == 0) return f->base.parameter;
  switch (job->outputResolutionX + job->outputResolutionY) {
    case 300:
      return 2;
    case 400:
      return 3;
    case 800:
      return 4;
    case 1200:
      return 5;
    default:
      return f->base.parameter;
  }
}

// Thresholds the spans of a span line into out with the screen and writer
// of a plane: sample byte `component` of a solid colour, and of literal pixels
// every stride-th byte from it.
void screenSpans(Filter* f, const ES_SpanLine* line, int32_t plane, int32_t component,
                 int32_t stride, uint8_t* out) {
  SIF_HalftoneRow row;
  SIF_HalftoneRow_Begin(&row, &f->screens[plane], f->line, out);
  const SIF_HalftoneRunWriter run = f->writers[plane];
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    const int32_t count = s.x1 - s.x0 + 1;
    if ((s.flags & ES_SPAN_LITERAL) != 0)
      SIF_HalftoneRow_Samples(&row, s.value.pixels + component, count, stride);
    else
      run(&row, s.value.color[component], count);
  }
  SIF_HalftoneRow_End(&row);
}

void screenSamples(Filter* f, int32_t plane, const uint8_t* samples, int32_t stride, uint8_t* out) {
  SIF_HalftoneRow row;
  SIF_HalftoneRow_Begin(&row, &f->screens[plane], f->line, out);
  SIF_HalftoneRow_Samples(&row, samples, f->base.width, stride);
  SIF_HalftoneRow_End(&row);
}

int32_t packedBytes(const Filter* f) { return (f->base.width + 7) / 8; }

int64_t refuseSpanLine(Filter* f, ES_SpanLine* line) {
  ES_LinePool_PutLine(f->base.head.pool, line);
  return -1;
}

// Hands the packed bytes of planes 0 to count - 1 to the next stage in out, a
// span line of its own, as one literal span of (width + 7) / 8 pixels of count
// bytes: byte i of pixel k is byte k of plane i. The line of planes goes back
// to the pool.
int64_t putPacked(Filter* f, ES_PlanarLine* packed, int32_t count, ES_SpanLine* out) {
  const int32_t bytes = packedBytes(f);
  if (count == 1) {
    std::memcpy(out->pixels, packed->planes[0], static_cast<size_t>(bytes));
  } else {
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* plane = packed->planes[i];
      for (int32_t k = 0; k < bytes; ++k) out->pixels[count * k + i] = plane[k];
    }
  }
  ES_Span& span = out->spans[0];
  // The line comes from the next stage as it was last used (or never): none of
  // its flags but the literal bit are carried over.
  span.flags = ES_SPAN_LITERAL;
  span.x0 = 0;
  span.x1 = static_cast<int16_t>(bytes - 1);
  span.value.pixels = out->pixels;
  out->spanCount = 1;
  out->pixelData = ES_PIXELS_ALL;
  ES_LinePool_PutPlanarLine(f->base.head.pool, packed);
  return next(f)->ops.PutLine(next(f), out);
}

// One plane (or four) from a span line: for the Vantor EdgeSink2 sink, which
// codes all inks of the page, as one literal span of packed bytes (byte
// pixels for one plane, four-byte pixels for four) in a span line of the next
// stage; for the other sinks as a chunky (or planar) line.
int64_t putSpan(ES_Encoder* stage, ES_SpanLine* line, bool four) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  if (!SIF_ES_FilterHead_Tiles(line, f->base.width)) return refuseSpanLine(f, line);
  ES_LinePool* pool = f->base.head.pool;
  ES_PlanarLine* planes =
      ES_LinePool_GetPlanarLine(pool, four ? ES_LAYOUT_PLANAR : ES_LAYOUT_CHUNKY);
  if (planes == nullptr) return refuseSpanLine(f, line);
  if (four) {
    for (int32_t i = 0; i < PLANES; ++i) screenSpans(f, line, i, i, PLANES, planes->planes[i]);
  } else {
    // One plane takes byte 0 of a solid colour and every byte of literal pixels.
    screenSpans(f, line, PLANES - 1, 0, 1, planes->planes[0]);
  }
  ES_SpanLine* out = nullptr;
  if (f->formatterId == SIF_SINK2_VANTOR) {
    out = ES_Filter_ForwardGetLine(stage);
    if (out == nullptr) {
      ES_LinePool_PutPlanarLine(pool, planes);
      return refuseSpanLine(f, line);
    }
  }
  ES_LinePool_PutLine(pool, line);
  f->line += 1;
  f->base.linesReceived += 1;
  if (out != nullptr) return putPacked(f, planes, four ? PLANES : 1, out);
  return next(f)->ops.PutPlanarLine(next(f), planes);
}

int64_t putSpanOne(ES_Encoder* stage, ES_SpanLine* line) { return putSpan(stage, line, false); }
int64_t putSpanFour(ES_Encoder* stage, ES_SpanLine* line) { return putSpan(stage, line, true); }

int64_t putChunky(ES_Encoder* stage, ES_PlanarLine* line, bool four) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  ES_LinePool* pool = f->base.head.pool;
  ES_PlanarLine* planes =
      line->planes[0] != nullptr ? ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_PLANAR) : nullptr;
  if (planes == nullptr) return ES_Filter_NoPutPlanarLine(stage, line);
  if (four) {
    for (int32_t i = 0; i < PLANES; ++i)
      screenSamples(f, i, line->planes[0] + i, PLANES, planes->planes[i]);
  } else {
    screenSamples(f, PLANES - 1, line->planes[0], 1, planes->planes[0]);
  }
  ES_LinePool_PutPlanarLine(pool, line);
  f->line += 1;
  f->base.linesReceived += 1;
  return next(f)->ops.PutPlanarLine(next(f), planes);
}

int64_t putChunkyOne(ES_Encoder* stage, ES_PlanarLine* line) {
  return putChunky(stage, line, false);
}
int64_t putChunkyFour(ES_Encoder* stage, ES_PlanarLine* line) {
  return putChunky(stage, line, true);
}

// Planes are packed back into their own bytes: byte k is written once pixels
// 8k to 8k + 7 were read, and is never read again.
int64_t putPlanar(ES_Encoder* stage, ES_PlanarLine* line, int32_t count) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i)
    if (line->planes[i] == nullptr) return ES_Filter_NoPutPlanarLine(stage, line);
  for (int32_t i = 0; i < count; ++i)
    screenSamples(f, count == 1 ? PLANES - 1 : i, line->planes[i], 1, line->planes[i]);
  f->line += 1;
  f->base.linesReceived += 1;
  return next(f)->ops.PutPlanarLine(next(f), line);
}

int64_t putPlanarOne(ES_Encoder* stage, ES_PlanarLine* line) { return putPlanar(stage, line, 1); }
int64_t putPlanarFour(ES_Encoder* stage, ES_PlanarLine* line) {
  return putPlanar(stage, line, PLANES);
}

void install(Filter* f) {
  ES_EncoderOps& ops = f->base.head.ops;
  ops.PutLine = ES_Filter_NoPutLine;
  ops.PutPlanarLine = ES_Filter_NoPutPlanarLine;
  switch (f->path) {
    case SPAN_ONE:
      ops.PutLine = putSpanOne;
      break;
    case SPAN_FOUR:
      ops.PutLine = putSpanFour;
      break;
    case CHUNKY_ONE:
      ops.PutPlanarLine = putChunkyOne;
      break;
    case CHUNKY_FOUR:
      ops.PutPlanarLine = putChunkyFour;
      break;
    case PLANAR_ONE:
      ops.PutPlanarLine = putPlanarOne;
      break;
    case PLANAR_FOUR:
      ops.PutPlanarLine = putPlanarFour;
      break;
    default:
      break;
  }
}

int32_t selectDescriptor(ES_Encoder* stage, int32_t flag, const void* job) {
  Filter* f = self(stage);
  SIF_ES_FilterHead& b = f->base;
  SIF_ES_FilterHead_Choose(&b, flag, job);
  f->formatterId = b.job != nullptr ? b.job->formatterId : 0;
  const intptr_t table = HB_Job_GetFilterResource(screenNumber(f), b.job, SCREEN_FILTER_TYPE);
  SIF_HalftoneScreen screen;
  if (!SIF_HalftoneScreen_Read(reinterpret_cast<const void*>(table), &screen)) {
    // No page can be screened without it.
    SIF_ES_FilterHead_Forget(&b);
    return -1;
  }
  for (SIF_HalftoneScreen& s : f->screens) s = screen;
  const SIF_HalftoneRunWriter writer = SIF_HalftoneRow_WriterFor(screen.width);
  f->writers[PLANES - 1] = writer;
  if (flag == 0)
    for (int32_t i = 0; i < PLANES - 1; ++i) f->writers[i] = writer;
  return next(f)->ops.SelectDescriptor(next(f), flag, job);
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Filter* f = self(stage);
  if (!SIF_ES_FilterHead_BeginChecks(&f->base, width, height, pixelFormat)) return -1;
  const int32_t bpp = SIF_ES_FilterHead_Bpp(&f->base);
  const bool four = f->base.flag == 0;
  // The four-plane paths read every fourth byte: they need 4-byte pixels.
  if (ES_LinePool_Fits(f->base.head.pool, width, four ? PLANES : bpp) == 0 ||
      (four && bpp != PLANES))
    return -1;
  f->line = 0;
  switch (f->base.mode) {
    case ES_LINE_SPAN:
      f->path = four ? SPAN_FOUR : SPAN_ONE;
      break;
    case ES_LINE_CHUNKY:
      f->path = four ? CHUNKY_FOUR : CHUNKY_ONE;
      break;
    case ES_LINE_PLANAR:
      f->path = four ? PLANAR_FOUR : PLANAR_ONE;
      break;
    default:
      f->path = NONE;
      break;
  }
  install(f);
  return next(f)->ops.BeginPass(next(f), width, height, f->base.chosen);
}

int64_t endPass(ES_Encoder* stage) {
  Filter* f = self(stage);
  return next(f)->ops.EndPass(next(f));
}

int32_t destroy(ES_Encoder* stage) {
  Filter* f = self(stage);
  ES_Encoder* inner = next(f);
  if (inner != nullptr) inner->ops.Destroy(inner);
  if (f->poolReference != nullptr) ES_LinePool_Release(f->poolReference);
  SIF_Services_Free(f->base.services, f);
  return 0;
}

}  // namespace

ES_Encoder* SIF_ES_FilterHalftone_Create(const ES_StageCaps* caps, int32_t parameter, int32_t mode,
                                         int32_t bits1, const ES_PixelFormat* pixelFormat1,
                                         int32_t bits0, const ES_PixelFormat* pixelFormat0,
                                         ES_Encoder* next, ES_LinePool* pool,
                                         SIF_Services* services) {
  void* record =
      SIF_ES_FilterHead_Create(sizeof(Filter), caps, MODULE, LINE_MODE, parameter, mode, bits1,
                               pixelFormat1, bits0, pixelFormat0, next, pool, services);
  if (record == nullptr) return nullptr;
  auto* f = static_cast<Filter*>(record);
  f->poolReference = pool != nullptr ? ES_LinePool_AddRef(pool) : nullptr;
  auto* stage = static_cast<ES_Encoder*>(record);
  SIF_ES_FilterHalftone_Attach(stage);
  return stage;
}

void SIF_ES_FilterHalftone_Attach(ES_Encoder* filter) {
  Filter* f = self(filter);
  filter->ops = {selectDescriptor,
                 SIF_ES_FilterHead_ReleaseDescriptor,
                 beginPass,
                 endPass,
                 ES_Filter_ForwardGetLine,
                 ES_Filter_ForwardReserved,
                 ES_Filter_NoPutLine,
                 ES_Filter_NoPutPlanarLine,
                 destroy};
  install(f);
}
