/*
 * Shared head of the span-line device filters: Create allocates a zeroed record and fills the
 * head, Attach installs the nine operations, and Make combines the two. SelectDescriptor picks one
 * of the two descriptor records and forwards, and ReleaseDescriptor forgets it. A filter's
 * BeginPass runs BeginChecks, reinstalls its input and calls BeginNext. Each PutLine takes an
 * output line from the next stage, builds it and calls HandOn, which passes the line on, returns
 * the input line to the pool and counts it. EndPass then requires that count to equal the pass
 * height, and the span and pixel helpers serve the filters' line work.
 */
#include "devices/src/SIF_ES_FilterHead.h"

#include <cstddef>
#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "devices/src/SIF_ES_Registry.h"
#include "services/SIF_Services.h"

void* SIF_ES_FilterHead_Create(size_t bytes, const ES_StageCaps* caps, const char* module,
                               int32_t line, int32_t parameter, int32_t mode, int32_t bits1,
                               const ES_PixelFormat* pixelFormat1, int32_t bits0,
                               const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                               ES_LinePool* pool, SIF_Services* services) {
  // This check comes first, so only a mode the caps do not accept is reported as fatal; every
  // later failure returns NULL without a report.
  if (caps == nullptr || (mode & caps->accepted) == 0) {
    ES_ReportFatalError(services, module, line);
    return nullptr;
  }
  // The record is written through the head type, so it must be at least that large; the filter's
  // own fields follow the head.
  if (next == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr ||
      bytes < sizeof(SIF_ES_FilterHead))
    return nullptr;
  void* record = SIF_Services_Alloc(services, bytes);
  if (record == nullptr) return nullptr;
  // Every field past the head starts at zero, including the ring, counters and flags of a filter's
  // own record.
  std::memset(record, 0, bytes);
  auto* f = static_cast<SIF_ES_FilterHead*>(record);
  // head.inner is what SIF_ES_FilterHead_Next returns, and every forwarded call goes through it.
  f->head.inner = next;
  f->head.pool = pool;
  f->caps = caps;
  f->parameter = parameter;
  f->services = services;
  f->mode = mode;
  // The "1" pair goes to slot 0 and the "0" pair to slot 1, so Choose's index 0 for a non-zero
  // flag selects bits1 and pixelFormat1.
  f->bits[0] = bits1;
  f->bits[1] = bits0;
  f->formats[0] = *pixelFormat1;
  f->formats[1] = *pixelFormat0;
  // BeginChecks refuses every pass while flag is ES_DESCRIPTOR_NONE or chosen is NULL, that is,
  // until SelectDescriptor runs.
  f->flag = ES_DESCRIPTOR_NONE;
  f->chosen = nullptr;
  return record;
}

void SIF_ES_FilterHead_Choose(SIF_ES_FilterHead* f, int32_t flag, const void* job) {
  // For example, flag 2 gives which 0 (bits1, pixelFormat1), and flag 0 gives which 1 (bits0,
  // pixelFormat0).
  const int32_t which = flag != 0 ? 0 : 1;
  f->flag = flag;
  f->chosenBits = f->bits[which];
  f->chosen = &f->formats[which];
  // The const is cast away so the job can be stored and later handed to resource lookups, as
  // Trapping does with HB_Job_GetFilterResource.
  f->job = static_cast<HB_JobContext*>(const_cast<void*>(job));
}

void SIF_ES_FilterHead_Forget(SIF_ES_FilterHead* f) {
  f->flag = ES_DESCRIPTOR_NONE;
  f->chosen = nullptr;
}

int32_t SIF_ES_FilterHead_SelectDescriptor(ES_Encoder* stage, int32_t flag, const void* job) {
  SIF_ES_FilterHead* f = SIF_ES_FilterHead_Of(stage);
  // The choice is kept even when the next stage then fails; that stage's result is returned
  // unchanged.
  SIF_ES_FilterHead_Choose(f, flag, job);
  ES_Encoder* next = SIF_ES_FilterHead_Next(f);
  return next->ops.SelectDescriptor(next, flag, job);
}

int32_t SIF_ES_FilterHead_ReleaseDescriptor(ES_Encoder* stage, int32_t reserved) {
  SIF_ES_FilterHead* f = SIF_ES_FilterHead_Of(stage);
  // After this, BeginPass fails in BeginChecks until a new SelectDescriptor.
  SIF_ES_FilterHead_Forget(f);
  ES_Encoder* next = SIF_ES_FilterHead_Next(f);
  return next->ops.ReleaseDescriptor(next, reserved);
}

bool SIF_ES_FilterHead_BeginChecks(SIF_ES_FilterHead* f, int32_t width, int32_t height,
                                   const ES_PixelFormat* pixelFormat) {
  // Pool lines must hold width pixels at the chosen descriptor's pixel size. A height of 0 is
  // allowed, and EndPass then expects no lines.
  if (f->flag == ES_DESCRIPTOR_NONE || f->chosen == nullptr || pixelFormat == nullptr ||
      width < 1 || height < 0 ||
      ES_LinePool_Fits(f->head.pool, width, f->chosen->bytesPerPixel) == 0)
    return false;
  // The pass format is copied, so the caller's pointer need not outlive the call; BeginNext passes
  // this copy on.
  f->passFormat = *pixelFormat;
  f->width = width;
  f->height = height;
  // HandOn increments this count, and EndPass compares it with height.
  f->linesReceived = 0;
  return true;
}

int32_t SIF_ES_FilterHead_BeginNext(SIF_ES_FilterHead* f, int32_t width, int32_t height) {
  ES_Encoder* next = SIF_ES_FilterHead_Next(f);
  return next->ops.BeginPass(next, width, height, &f->passFormat);
}

void SIF_ES_FilterHead_InstallSpanInput(SIF_ES_FilterHead* f,
                                        int64_t (*putLine)(ES_Encoder*, ES_SpanLine*)) {
  // For a mode other than ES_LINE_SPAN both line entries refuse, so the stage accepts no lines at
  // all.
  f->head.ops.PutLine = f->mode == ES_LINE_SPAN ? putLine : ES_Filter_NoPutLine;
  f->head.ops.PutPlanarLine = ES_Filter_NoPutPlanarLine;
}

int64_t SIF_ES_FilterHead_EndPass(ES_Encoder* stage) {
  SIF_ES_FilterHead* f = SIF_ES_FilterHead_Of(stage);
  // For example, with height 100 and 99 lines counted, the result is -1 and the next stage's
  // EndPass is not called.
  if (f->linesReceived != f->height) return -1;
  ES_Encoder* next = SIF_ES_FilterHead_Next(f);
  return next->ops.EndPass(next);
}

int32_t SIF_ES_FilterHead_Destroy(ES_Encoder* stage) {
  SIF_ES_FilterHead* f = SIF_ES_FilterHead_Of(stage);
  ES_Encoder* next = SIF_ES_FilterHead_Next(f);
  // Destroying a stage destroys the whole chain behind it first; the record is freed last through
  // the services it holds.
  if (next != nullptr) next->ops.Destroy(next);
  SIF_Services_Free(f->services, f);
  return 0;
}

ES_SpanLine* SIF_ES_FilterHead_TakeOutputLine(SIF_ES_FilterHead* f) {
  ES_Encoder* next = SIF_ES_FilterHead_Next(f);
  // Output lines come from the next stage. A line without a pixel buffer is put back in the pool
  // so it does not go missing.
  ES_SpanLine* line = next->ops.GetLine(next);
  if (line == nullptr) return nullptr;
  if (line->pixels == nullptr) {
    ES_LinePool_PutLine(f->head.pool, line);
    return nullptr;
  }
  return line;
}

void SIF_ES_FilterHead_ReturnLine(SIF_ES_FilterHead* f, ES_SpanLine* line) {
  if (line == nullptr) return;
  // The span count is cleared so a reused line starts empty.
  line->spanCount = 0;
  ES_LinePool_PutLine(f->head.pool, line);
}

int64_t SIF_ES_FilterHead_HandOn(SIF_ES_FilterHead* f, ES_SpanLine* out, ES_SpanLine* input) {
  ES_Encoder* next = SIF_ES_FilterHead_Next(f);
  // The input line is returned and counted whatever the next stage's result, so a failing PutLine
  // still advances linesReceived.
  const int64_t result = next->ops.PutLine(next, out);
  SIF_ES_FilterHead_ReturnLine(f, input);
  f->linesReceived += 1;
  return result;
}

void SIF_ES_FilterHead_BlankLine(ES_SpanLine* line, int32_t width) {
  line->spans[0] = ES_Span{};
  // x0 and the colour are already 0 from the value-initialised span; for example, width 640 gives
  // x1 639.
  line->spans[0].x1 = static_cast<int16_t>(width - 1);
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_NONE;
}

bool SIF_ES_FilterHead_SpansInside(const ES_SpanLine* line, int32_t width) {
  // end starts at -1 so the first span may begin at 0. For width 10, spans [0,3],[5,9] pass (gaps
  // are allowed), while [0,3],[3,5] fail because 3 <= 3.
  int32_t end = -1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x0 <= end || s.x1 < s.x0 || s.x1 >= width) return false;
    end = s.x1;
  }
  return true;
}

int32_t SIF_ES_FilterHead_PixelData(const ES_SpanLine* line) {
  // For example, three spans with one literal give ES_PIXELS_SOME, and a line with no spans gives
  // ES_PIXELS_NONE.
  int32_t literal = 0;
  for (int32_t i = 0; i < line->spanCount; ++i)
    if ((line->spans[i].flags & ES_SPAN_LITERAL) != 0) ++literal;
  if (literal == 0) return ES_PIXELS_NONE;
  return literal == line->spanCount ? ES_PIXELS_ALL : ES_PIXELS_SOME;
}

void SIF_ES_FilterHead_MoveSpans(ES_SpanLine* line, int32_t s, int32_t last, int32_t bpp) {
  int32_t n = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span span = line->spans[i];
    // For example, with s = -3 and last 9, span [1,5] becomes [-2,2] and is clipped to [0,2], and
    // span [0,1] becomes [-3,-2] and is dropped.
    int32_t x0 = span.x0 + s;
    int32_t x1 = span.x1 + s;
    if (x1 < 0 || x0 > last || x1 < x0) continue;
    if (x0 < 0) x0 = 0;
    if (x1 > last) x1 = last;
    span.x0 = static_cast<int16_t>(x0);
    span.x1 = static_cast<int16_t>(x1);
    // A literal span is re-pointed at its new x0 in the line's buffer, which matches the pixels
    // after MovePixels with the same s.
    if ((span.flags & ES_SPAN_LITERAL) != 0)
      span.value.pixels = line->pixels + static_cast<ptrdiff_t>(x0) * bpp;
    // The list is compacted in place; n never passes i, so no unread span is overwritten.
    line->spans[n++] = span;
  }
  line->spanCount = n;
}

void SIF_ES_FilterHead_MovePixels(ES_SpanLine* line, int32_t s, int32_t oldWidth, int32_t newWidth,
                                  int32_t bpp) {
  // Old pixels x land on x + s; those of the new width come from lo to hi.
  const int32_t lo = s < 0 ? -s : 0;
  // For example, s = 2, oldWidth 5, newWidth 6 give lo 0 and hi min(4, 3) = 3, so old pixels 0..3
  // land on 2..5. With s = -2, lo is 2 and hi is 4, so they land on 0..2.
  const int32_t hi = oldWidth - 1 < newWidth - 1 - s ? oldWidth - 1 : newWidth - 1 - s;
  uint8_t* p = line->pixels;
  const size_t unit = static_cast<size_t>(bpp);
  // When no old pixel reaches the new width, for example s >= newWidth, the whole new width is
  // zeroed.
  if (hi < lo) {
    std::memset(p, 0, static_cast<size_t>(newWidth) * unit);
    return;
  }
  const int32_t to = lo + s;
  const int32_t count = hi - lo + 1;
  // memmove, because source and destination overlap whenever |s| is less than the count.
  std::memmove(p + static_cast<size_t>(to) * unit, p + static_cast<size_t>(lo) * unit,
               static_cast<size_t>(count) * unit);
  std::memset(p, 0, static_cast<size_t>(to) * unit);
  // Zeroes the tail after the moved block; in the s = 2 example its size is 6 - 2 - 4 = 0, and
  // with s = -2 it covers pixels 3 onward.
  std::memset(p + static_cast<size_t>(to + count) * unit, 0,
              static_cast<size_t>(newWidth - to - count) * unit);
}

bool SIF_ES_FilterHead_Tiles(const ES_SpanLine* line, int32_t width) {
  int32_t next = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    // For width 10, spans [0,4],[5,9] tile, but [0,4],[6,9] leave a gap and fail. A line with no
    // spans tiles only a width of 0.
    if (s.x0 != next || s.x1 < s.x0 || s.x1 >= width) return false;
    next = s.x1 + 1;
  }
  return next == width;
}

void SIF_ES_FilterHead_InkLimit(uint8_t p[4], int64_t limit) {
  const int64_t rest = static_cast<int64_t>(p[1]) + p[2] + p[3];
  // For example, limit 300 and p = {200,100,50,50} give rest 200 and room 100, so p1 to p3 become
  // 50, 25 and 25, a total of 300. When rest is 0 the total exceeds the limit only if room < 0, so
  // no division by zero happens.
  if (p[0] + rest <= limit) return;
  const int64_t room = limit - p[0];
  for (int32_t k = 1; k < 4; ++k) p[k] = room <= 0 ? 0 : static_cast<uint8_t>(room * p[k] / rest);
}

void SIF_ES_FilterHead_Attach(ES_Encoder* filter, const SIF_ES_FilterOwnOps& own) {
  // Order: select, release, begin, end, get, reserved, put, planar put, destroy. GetLine forwards,
  // so the stages in front take their lines from the far end of the chain.
  filter->ops = {SIF_ES_FilterHead_SelectDescriptor,
                 SIF_ES_FilterHead_ReleaseDescriptor,
                 own.BeginPass,
                 own.EndPass != nullptr ? own.EndPass : SIF_ES_FilterHead_EndPass,
                 ES_Filter_ForwardGetLine,
                 ES_Filter_ForwardReserved,
                 ES_Filter_NoPutLine,
                 ES_Filter_NoPutPlanarLine,
                 own.Destroy != nullptr ? own.Destroy : SIF_ES_FilterHead_Destroy};
  // PutLine is set by the mode right away, and each filter's BeginPass sets it again.
  SIF_ES_FilterHead_InstallSpanInput(SIF_ES_FilterHead_Of(filter), own.PutLine);
}

ES_Encoder* SIF_ES_FilterHead_Make(size_t bytes, int32_t type, const char* module, int32_t line,
                                   int32_t parameter, int32_t mode, int32_t bits1,
                                   const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                   const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                   ES_LinePool* pool, SIF_Services* services,
                                   void (*attach)(ES_Encoder* filter)) {
  // If the type has no caps record and the lookup gives NULL, Create reports the fatal error with
  // module and line.
  void* record =
      SIF_ES_FilterHead_Create(bytes, SIF_ES2_GetFilterCaps(type), module, line, parameter, mode,
                               bits1, pixelFormat1, bits0, pixelFormat0, next, pool, services);
  if (record == nullptr) return nullptr;
  auto* stage = static_cast<ES_Encoder*>(record);
  // attach runs only once the record exists, so a failed creation installs no operations.
  attach(stage);
  return stage;
}
