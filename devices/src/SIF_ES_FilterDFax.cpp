// Apart on purpose: widens or narrows to a fax width, centres, drops lines at top and bottom.
#include "devices/src/SIF_ES_FilterDFax.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "devices/src/SIF_ES_Registry.h"
#include "devices/src/SIF_FaxLine.h"
#include "interface/HB_JobContext.h"

namespace {

using Filter = SIF_ES_FilterDFax;

constexpr const char* MODULE = "devices/src/SIF_ES_FilterDFax";
constexpr int32_t LINE_MODE = 96;
constexpr int64_t WIDEST_LINE = 2432;  // at 200 dots per inch

Filter* self(ES_Encoder* stage) { return reinterpret_cast<Filter*>(stage); }

bool colourZero(const ES_Span& span, int32_t bpp) {
  for (int32_t k = 0; k < bpp; ++k)
    if (span.value.color[k] != 0) return false;
  return true;
}

// Fits a kept line to the fax width: the image moves by half the shift (a
// negative shift crops from the left), spans are clipped to the fax line and
// to the cut of a wide page, the first span starts at 0 and the line ends at
// F - 1, after the cut with pixels of 0.
void fit(Filter* f, ES_SpanLine* line) {
  const int32_t bpp = SIF_ES_FilterHead_Bpp(&f->base);
  const int32_t s = f->shift / 2;
  const int32_t last = f->faxWidth - 1;
  const int32_t cut = f->cutEnd;
  SIF_ES_FilterHead_MoveSpans(line, s, cut, bpp);
  if (line->spanCount == 0) {
    SIF_ES_FilterHead_BlankLine(line, f->faxWidth);
    return;
  }
  ES_Span& first = line->spans[0];
  if (first.x0 > 0) {
    first.x0 = 0;
    if ((first.flags & ES_SPAN_LITERAL) != 0) first.value.pixels = line->pixels;
  }
  ES_Span* end = &line->spans[line->spanCount - 1];
  if (end->x1 < cut) end->x1 = static_cast<int16_t>(cut);
  if (cut < last) {
    if ((end->flags & ES_SPAN_LITERAL) != 0 || colourZero(*end, bpp)) {
      end->x1 = static_cast<int16_t>(last);
    } else {
      ES_Span& blank = line->spans[line->spanCount];
      blank = ES_Span{};
      blank.x0 = static_cast<int16_t>(cut + 1);
      blank.x1 = static_cast<int16_t>(last);
      line->spanCount += 1;
    }
  }
  if (line->pixelData != ES_PIXELS_NONE) {
    SIF_ES_FilterHead_MovePixels(line, s, f->base.width, f->faxWidth, bpp);
    if (cut < last)
      std::memset(line->pixels + static_cast<size_t>(cut + 1) * bpp, 0,
                  static_cast<size_t>(last - cut) * bpp);
  }
}

int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  const int32_t i = f->base.linesReceived;
  f->base.linesReceived += 1;
  const int32_t top = f->removed / 2;
  if (i <= top || i > top + f->outputHeight) {
    SIF_ES_FilterHead_ReturnLine(&f->base, line);
    return 0;
  }
  fit(f, line);
  ES_Encoder* next = SIF_ES_FilterHead_Next(&f->base);
  return next->ops.PutLine(next, line);
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Filter* f = self(stage);
  if (!SIF_ES_FilterHead_BeginChecks(&f->base, width, height, pixelFormat)) return -1;
  HB_JobContext* job = f->base.job;
  if (job == nullptr) return -1;
  const SIF_FaxLine fax = SIF_FaxLine_Select(job);
  const int64_t faxWidth = fax.width;
  const int64_t widest = fax.resolutionX * WIDEST_LINE / SIF_FAX_TABLE_RESOLUTION;
  const int32_t bpp = SIF_ES_FilterHead_Bpp(&f->base);
  // A fax line of no pixels (no width table) or one wider than the pool's
  // lines cannot be made.
  if (faxWidth < 1 || faxWidth > ES_SPANLINE_MAX_WIDTH ||
      ES_LinePool_Fits(f->base.head.pool, static_cast<int32_t>(faxWidth), bpp) == 0)
    return -1;
  f->faxWidth = static_cast<int32_t>(faxWidth);
  f->wide = widest < width ? 1 : 0;
  f->shift = static_cast<int32_t>(f->wide != 0 ? faxWidth - widest : faxWidth - width);
  const int32_t cut = static_cast<int32_t>(fax.cut);
  const int32_t removed = cut - (height - cut) % 2;
  const int32_t outputHeight = height - removed;
  // A page no taller than the cut leaves no line.
  if (removed < 0 || outputHeight <= 0) return -1;
  f->removed = removed;
  f->outputHeight = outputHeight;
  // The image of a wide page is cut at the widest line, measured with the
  // horizontal resolution as the job gives it.
  int64_t cutEnd = f->faxWidth - 1;
  if (f->wide != 0) {
    const int64_t unturned =
        static_cast<int64_t>(job->outputResolutionX) * WIDEST_LINE / SIF_FAX_TABLE_RESOLUTION;
    const int64_t end = f->shift / 2 + unturned;
    if (end < cutEnd) cutEnd = end < 0 ? 0 : end;
  }
  f->cutEnd = static_cast<int32_t>(cutEnd);
  SIF_ES_FilterHead_InstallSpanInput(&f->base, putLine);
  return SIF_ES_FilterHead_BeginNext(&f->base, f->faxWidth, outputHeight);
}

}  // namespace

ES_Encoder* SIF_ES_FilterDFax_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                     const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                     const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                     ES_LinePool* pool, SIF_Services* services) {
  return SIF_ES_FilterHead_Make(sizeof(Filter), SIF_FILTER2_DFAX, MODULE, LINE_MODE, parameter,
                                mode, bits1, pixelFormat1, bits0, pixelFormat0, next, pool,
                                services, SIF_ES_FilterDFax_Attach);
}

void SIF_ES_FilterDFax_Attach(ES_Encoder* filter) {
  SIF_ES_FilterHead_Attach(filter, {beginPass, nullptr, putLine, nullptr});
}
