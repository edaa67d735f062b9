// Apart on purpose: only cuts a line down to its parameter, the same on both sides.
#include "devices/src/SIF_ES_FilterTrim.h"

#include "devices/src/SIF_ES_Registry.h"

namespace {

using Filter = SIF_ES_FilterTrim;

constexpr const char* MODULE = "devices/src/SIF_ES_FilterTrim";
constexpr int32_t LINE_MODE = 95;

Filter* self(ES_Encoder* stage) { return reinterpret_cast<Filter*>(stage); }

// Lines of a page no wider than the parameter pass unchanged; wider ones lose
// half the excess on each side (spans wholly cut away are dropped).
int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  if (f->excess > 0) {
    const int32_t bpp = SIF_ES_FilterHead_Bpp(&f->base);
    const int32_t cut = f->excess / 2;
    SIF_ES_FilterHead_MoveSpans(line, -cut, f->outputWidth - 1, bpp);
    if (line->pixelData != ES_PIXELS_NONE)
      SIF_ES_FilterHead_MovePixels(line, -cut, f->base.width, f->outputWidth, bpp);
  }
  f->base.linesReceived += 1;
  ES_Encoder* next = SIF_ES_FilterHead_Next(&f->base);
  return next->ops.PutLine(next, line);
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Filter* f = self(stage);
  if (!SIF_ES_FilterHead_BeginChecks(&f->base, width, height, pixelFormat)) return -1;
  const int32_t p = f->base.parameter;
  // A line cut to no pixel is no line.
  if (p < 1) return -1;
  f->outputWidth = p < width ? p : width;
  f->excess = p < width ? width - p : 0;
  SIF_ES_FilterHead_InstallSpanInput(&f->base, putLine);
  return SIF_ES_FilterHead_BeginNext(&f->base, f->outputWidth, height);
}

}  // namespace

ES_Encoder* SIF_ES_FilterTrim_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                     const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                     const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                     ES_LinePool* pool, SIF_Services* services) {
  return SIF_ES_FilterHead_Make(sizeof(Filter), SIF_FILTER2_TRIM, MODULE, LINE_MODE, parameter,
                                mode, bits1, pixelFormat1, bits0, pixelFormat0, next, pool,
                                services, SIF_ES_FilterTrim_Attach);
}

void SIF_ES_FilterTrim_Attach(ES_Encoder* filter) {
  SIF_ES_FilterHead_Attach(filter, {beginPass, nullptr, putLine, nullptr});
}
