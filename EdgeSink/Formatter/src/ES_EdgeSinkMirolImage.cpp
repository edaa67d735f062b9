#include "EdgeSink/Formatter/src/ES_EdgeSinkMirolImage.h"

#include "EdgeSink/src/ES_ReportMessage.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkMirolImage";
constexpr int32_t LINE_CODEC = 172;
constexpr int32_t LINE_NO_PAGE = 309;

// No header of its own and no message: the Tarn21 page data alone.
int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  return ES_EdgeSinkOmba_BeginPass(formatter, buffer, size, width, height, pixelFormat,
                                   outputHandles, false, MODULE, LINE_NO_PAGE);
}

int32_t endPass(ES_Formatter* formatter) { return ES_EdgeSinkOmba_EndPass(formatter, false); }

}  // namespace

ES_Formatter* ES_EdgeSinkMirolImage_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                           int32_t, ES_WriteCallback callback,
                                           int32_t xResolution, int32_t yResolution,
                                           SIF_Services* services) {
  if (spec == nullptr || pool == nullptr) return nullptr;
  // The encoder's operations are re-attached by the spec's codec id: a spec
  // naming another codec would give the Tarn21 record another encoder's table.
  if (spec->codecId != ES_ENCODER_TN21) {
    ES_ReportFatalError(services, MODULE, LINE_CODEC);
    return nullptr;
  }
  ES_EdgeSinkOmba* f = ES_EdgeSinkOmba_Make(spec, pool, ES_STREAM_TEMPFILE, callback, xResolution,
                                            yResolution, services);
  if (f == nullptr) return nullptr;
  ES_EdgeSinkMirolImage_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkMirolImage_Attach(ES_Formatter* formatter) {
  ES_EdgeSinkOmba_AttachPasses(formatter, beginPass, endPass);
}
