/*
 * Filters each span line along its length, one colour component at a time. putLine first unpacks
 * the spans into a work buffer: width x bpp pixel bytes, then one tag byte per pixel, which is 1
 * for image-tagged spans and 0 otherwise. Each pixel at least REACH from both ends becomes a
 * weighted sum of the seven samples centred on it, using the coefficient set its tag selects.
 * beginPass must run first: it allocates the buffer and loads both coefficient sets, and endPass
 * and destroy release the buffer again.
 */
#include "devices/src/SIF_ES_FilterDigitalFilter.h"

#include <cstring>

#include "devices/src/SIF_ES_Registry.h"
#include "interface/HB_JobContext.h"
#include "services/SIF_Services.h"

namespace {

using Filter = SIF_ES_FilterDigitalFilter;

constexpr const char* MODULE = "devices/src/SIF_ES_FilterDigitalFilter";
constexpr int32_t LINE_MODE = 110;
constexpr int32_t REACH = SIF_DIGITAL_TAPS - 1;  // pixels on each side

Filter* self(ES_Encoder* stage) { return reinterpret_cast<Filter*>(stage); }

void freeWork(Filter* f) {
  if (f->work != nullptr) SIF_Services_Free(f->base.services, f->work);
  f->work = nullptr;
}

// One coefficient set: four signed 16-bit taps per component from byte 4 + 8c.
bool loadSet(Filter* f, int32_t set, int32_t number) {
  // A zero address means the job has no table of this number, and the pass then fails.
  const intptr_t table = HB_Job_GetFilterResource(number, f->base.job, SIF_FILTER2_DIGITAL);
  if (table == 0) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(table);
  for (int32_t c = 0; c < 4; ++c)
    for (int32_t t = 0; t < SIF_DIGITAL_TAPS; ++t) {
      // The taps are little-endian, and each one is sign-extended through int16_t. For example,
      // component 2, tap 3 sits at bytes 26 and 27.
      const uint8_t* at = p + 4 + 8 * c + 2 * t;
      f->coefficients[set][c][t] = static_cast<int16_t>(at[0] | at[1] << 8);
    }
  return true;
}

uint8_t filtered(const int32_t w[SIF_DIGITAL_TAPS], const uint8_t* v, int32_t bpp) {
  // The weights are in units of 1/4096, and each weight past the centre applies to the pair of
  // samples at that distance on either side.
  const int64_t d = v[0] * static_cast<int64_t>(w[0]) +
                    (v[-bpp] + v[bpp]) * static_cast<int64_t>(w[1]) +
                    (v[-2 * bpp] + v[2 * bpp]) * static_cast<int64_t>(w[2]) +
                    (v[-3 * bpp] + v[3 * bpp]) * static_cast<int64_t>(w[3]);
  if (d < 0) return 0;
  // Adding bit 11 rounds half up. For example, d = 6144 (1.5 x 4096) gives 1 + 1 = 2. Results
  // above 255 are clamped.
  const int64_t rounded = (d >> 12) + ((d >> 11) & 1);
  return static_cast<uint8_t>(rounded > 255 ? 255 : rounded);
}

int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Filter* f = self(stage);
  if (line == nullptr) return -1;
  const int32_t bpp = SIF_ES_FilterHead_Bpp(&f->base);
  const int32_t width = f->base.width;
  // Without a work buffer there is no pass to serve, and a line that fails the tiling check cannot
  // be unpacked. In both cases the line goes back and -1 is returned.
  if (f->work == nullptr || !SIF_ES_FilterHead_Tiles(line, width)) {
    SIF_ES_FilterHead_ReturnLine(&f->base, line);
    return -1;
  }
  uint8_t* pixels = f->work;
  uint8_t* tags = f->work + static_cast<size_t>(width) * bpp;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    const int32_t count = s.x1 - s.x0 + 1;
    uint8_t* at = pixels + static_cast<size_t>(s.x0) * bpp;
    if ((s.flags & ES_SPAN_LITERAL) != 0) {
      std::memmove(at, s.value.pixels, static_cast<size_t>(count) * bpp);
    } else {
      for (int32_t k = 0; k < count; ++k) std::memcpy(at + k * bpp, s.value.color, bpp);
    }
    const uint8_t tag = (s.flags & ES_SPAN_TAG_MASK) == ES_TAG_IMAGE ? 1 : 0;
    // Tag 1 selects coefficient set 1, which is the set for image pixels.
    std::memset(tags + s.x0, tag, static_cast<size_t>(count));
  }
  ES_SpanLine* out = SIF_ES_FilterHead_TakeOutputLine(&f->base);
  if (out == nullptr) {
    SIF_ES_FilterHead_ReturnLine(&f->base, line);
    return -1;
  }
  // The whole unfiltered line is copied first, so the REACH pixels at each end keep their input
  // values.
  std::memcpy(out->pixels, pixels, static_cast<size_t>(width) * bpp);
  // The filter reads from the work buffer and writes to the output, so every tap sees unfiltered
  // samples. A width of 7 filters only x = 3, and a narrower line filters nothing.
  for (int32_t c = 0; c < bpp && c < 4; ++c)
    for (int32_t x = REACH; x <= width - 1 - REACH; ++x)
      out->pixels[x * bpp + c] =
          filtered(f->coefficients[tags[x]][c], pixels + static_cast<size_t>(x) * bpp + c, bpp);
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    ES_Span& o = out->spans[i];
    // Tag bits survive, but every output span becomes literal and points into the output line's
    // own pixels.
    o.flags = (s.flags & ES_SPAN_TAG_MASK) | ES_SPAN_LITERAL;
    o.x0 = s.x0;
    o.x1 = s.x1;
    o.value.pixels = out->pixels + static_cast<size_t>(s.x0) * bpp;
  }
  out->spanCount = line->spanCount;
  out->pixelData = ES_PIXELS_ALL;
  return SIF_ES_FilterHead_HandOn(&f->base, out, line);
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Filter* f = self(stage);
  freeWork(f);  // what an unfinished pass left
  if (!SIF_ES_FilterHead_BeginChecks(&f->base, width, height, pixelFormat)) return -1;
  SIF_ES_FilterHead_InstallSpanInput(&f->base, putLine);
  const int32_t bpp = SIF_ES_FilterHead_Bpp(&f->base);
  // The coefficient table holds four components, so a wider pixel cannot be filtered.
  if (bpp < 1 || bpp > 4) return -1;
  const size_t bytes = static_cast<size_t>(width) * (bpp + 1);
  f->work = static_cast<uint8_t*>(SIF_Services_Alloc(f->base.services, bytes));
  if (f->work == nullptr) return -1;
  std::memset(f->work, 0, bytes);
  const int32_t p = f->base.parameter;
  // The bits above the low byte name set 0. The low byte, read as signed, names set 1.
  if (!loadSet(f, 0, p >> 8) || !loadSet(f, 1, static_cast<int8_t>(p & 0xFF))) {
    freeWork(f);
    return -1;
  }
  const int32_t begun = SIF_ES_FilterHead_BeginNext(&f->base, width, height);
  // If the next stage refuses to begin, the buffer is released here, because no endPass follows.
  if (begun != 0) freeWork(f);
  return begun;
}

// The work line goes on every path.
int64_t endPass(ES_Encoder* stage) {
  Filter* f = self(stage);
  freeWork(f);
  return SIF_ES_FilterHead_EndPass(stage);
}

int32_t destroy(ES_Encoder* stage) {
  freeWork(self(stage));
  return SIF_ES_FilterHead_Destroy(stage);
}

}  // namespace

ES_Encoder* SIF_ES_FilterDigitalFilter_Create(int32_t parameter, int32_t mode, int32_t bits1,
                                              const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                              const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                              ES_LinePool* pool, SIF_Services* services) {
  return SIF_ES_FilterHead_Make(sizeof(Filter), SIF_FILTER2_DIGITAL, MODULE, LINE_MODE, parameter,
                                mode, bits1, pixelFormat1, bits0, pixelFormat0, next, pool,
                                services, SIF_ES_FilterDigitalFilter_Attach);
}

void SIF_ES_FilterDigitalFilter_Attach(ES_Encoder* filter) {
  SIF_ES_FilterHead_Attach(filter, {beginPass, endPass, putLine, destroy});
}
