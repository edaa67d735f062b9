#include "EdgeSink/Formatter/src/ES_EdgeSinkMirolImage.h"

#include <cstring>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkMirolImage";
constexpr int32_t LINE_CODEC = 172;
constexpr int32_t LINE_NO_PAGE = 309;

ES_EdgeSinkOmba* self(ES_Formatter* formatter) {
  return reinterpret_cast<ES_EdgeSinkOmba*>(formatter);
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  ES_EdgeSinkOmba* f = self(formatter);
  const int32_t opened = ES_EdgeSinkOmba_OpenPass(formatter, buffer, size, width, height,
                                                  pixelFormat, outputHandles, MODULE, LINE_NO_PAGE);
  if (opened != 0) return opened;
  return f->encoder->ops.BeginPass(f->encoder, width, height, pixelFormat);
}

int32_t endPass(ES_Formatter* formatter) {
  ES_EdgeSinkOmba* f = self(formatter);
  const int64_t bytes = f->encoder->ops.EndPass(f->encoder);
  if (bytes < 0) return -1;
  return f->stream->ops.Send(f->stream);
}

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
  auto* f = static_cast<ES_EdgeSinkOmba*>(SIF_Services_Alloc(services, sizeof(ES_EdgeSinkOmba)));
  if (f == nullptr) return nullptr;
  std::memset(static_cast<void*>(f), 0, sizeof(ES_EdgeSinkOmba));
  f->services = services;
  f->pool = pool;
  f->spec = *spec;
  ES_FormatterPage_Release(&f->page);
  const int64_t size = static_cast<int64_t>(ES_Encoder_GetBufferFactor(ES_ENCODER_TN21)) *
                       ES_Encoder_GetLinesHeld(spec) * pool->totalWidth * pool->bytesPerPixel;
  f->streamKind = ES_STREAM_TEMPFILE;
  f->stream = size > 0 ? ES_Stream_Create(f->streamKind, size, 1, callback, services) : nullptr;
  if (f->stream == nullptr) {
    SIF_Services_Free(services, f);
    return nullptr;
  }
  const ES_PageDescriptor& d1 = f->spec.descriptor1;
  const ES_PageDescriptor& d0 = f->spec.descriptor0;
  f->encoder = ES_Encoder_Create(ES_ENCODER_TN21, spec->codecParameter, ES_LINE_SPAN,
                                 d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat,
                                 d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat, pool, f->stream,
                                 nullptr, services);
  if (f->encoder == nullptr) {
    f->stream->ops.Destroy(f->stream);
    SIF_Services_Free(services, f);
    return nullptr;
  }
  ES_TN21Encoder_SetResolution(f->encoder, xResolution, yResolution);
  ES_TN21Encoder_SetJobContext(f->encoder, f->spec.jobContext);
  f->pageCounter = 0;
  ES_EdgeSinkMirolImage_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkMirolImage_Attach(ES_Formatter* formatter) {
  ES_EdgeSinkOmba* f = self(formatter);
  f->base.ops = {ES_EdgeSinkOmba_StartJob, ES_EdgeSinkOmba_EndJob, ES_EdgeSinkOmba_StartPage,
                 ES_EdgeSinkOmba_EndPage,  beginPass,              endPass,
                 ES_EdgeSinkOmba_GetLine,  ES_EdgeSinkOmba_PutLine, ES_EdgeSinkOmba_Destroy};
  ES_Encoder_Attach(f->encoder, &f->spec);
  ES_Stream_Attach(f->stream, f->streamKind);
}
