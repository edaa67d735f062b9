/*
 * Scales every sample of each span line by parameter / 100 and hands a new line on. beginPass
 * checks the pass, reinstalls the input and forwards. putLine checks the input's spans, takes an
 * output line, copies the input into it, scales its literal pixels and solid colours, and hands it
 * on.
 */
#include "devices/src/SIF_ES_FilterTRC.h"

#include "devices/src/SIF_ES_Registry.h"

namespace {

using Filter = SIF_ES_FilterTRC;

constexpr const char* MODULE = "devices/src/SIF_ES_FilterTRC";
// LINE_MODE is the line number reported with MODULE when Create's mode check fails.
constexpr int32_t LINE_MODE = 91;

Filter* self(ES_Encoder* stage) { return reinterpret_cast<Filter*>(stage); }

// trunc(v x g + 0.5) in single precision; gains above 100 % stop at 255.
uint8_t scale(uint8_t v, float gain) {
  // For example, parameter 150 gives gain 1.5, so 100 becomes 150 (150.5 truncated) and 200
  // becomes 255. With parameter 50, 3 becomes 2.
  const float scaled = static_cast<float>(v) * gain + 0.5f;
  // Written as !(scaled > 0) so a NaN, like a negative gain, gives 0.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}

int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  const int32_t bpp = SIF_ES_FilterHead_Bpp(&f->base);
  // Spans are checked against the pass width before any output line is taken. On either failure
  // the input goes back uncounted and the result is -1, so EndPass later fails its count.
  ES_SpanLine* out = SIF_ES_FilterHead_SpansInside(line, f->base.width)
                         ? SIF_ES_FilterHead_TakeOutputLine(&f->base)
                         : nullptr;
  if (out == nullptr) {
    SIF_ES_FilterHead_ReturnLine(&f->base, line);
    return -1;
  }
  ES_SpanLine_Copy(line, out, bpp);
  // The gain is computed once per line from the creation parameter.
  const float gain = static_cast<float>(f->base.parameter) / 100.0f;
  for (int32_t i = 0; i < out->spanCount; ++i) {
    ES_Span& s = out->spans[i];
    if ((s.flags & ES_SPAN_LITERAL) != 0) {
      // All components of the span's pixels: for example, span [2,5] at 4 bytes per pixel gives 16
      // bytes.
      const int64_t bytes = static_cast<int64_t>(s.x1 - s.x0 + 1) * bpp;
      for (int64_t k = 0; k < bytes; ++k) s.value.pixels[k] = scale(s.value.pixels[k], gain);
    } else {
      // A solid span has one colour of bpp components.
      for (int32_t k = 0; k < bpp; ++k) s.value.color[k] = scale(s.value.color[k], gain);
    }
  }
  return SIF_ES_FilterHead_HandOn(&f->base, out, line);
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Filter* f = self(stage);
  if (!SIF_ES_FilterHead_BeginChecks(&f->base, width, height, pixelFormat)) return -1;
  // Reinstalled each pass, so the stage's mode decides whether span lines are accepted.
  SIF_ES_FilterHead_InstallSpanInput(&f->base, putLine);
  return SIF_ES_FilterHead_BeginNext(&f->base, width, height);
}

}  // namespace

ES_Encoder* SIF_ES_FilterTRC_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                    const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                    const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                    ES_LinePool* pool, SIF_Services* services) {
  return SIF_ES_FilterHead_Make(sizeof(Filter), SIF_FILTER2_TRC, MODULE, LINE_MODE, parameter, mode,
                                bits1, pixelFormat1, bits0, pixelFormat0, next, pool, services,
                                SIF_ES_FilterTRC_Attach);
}

void SIF_ES_FilterTRC_Attach(ES_Encoder* filter) {
  SIF_ES_FilterHead_Attach(filter, {beginPass, nullptr, putLine, nullptr});
}
