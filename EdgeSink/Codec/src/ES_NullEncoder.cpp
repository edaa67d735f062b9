/*
 * Passes pixels through uncoded. The record holds two page descriptors, and SelectDescriptor picks
 * one by flag. BeginPass checks the pass pixel format against the chosen one and works out the
 * bytes of one line. Each PutLine or PutPlanarLine then writes that many bytes and hands the line
 * back to the pool. EndPass closes the streams and returns the byte total, and ReleaseDescriptor
 * clears the choice, so BeginPass fails until a descriptor is selected again.
 */
#include "EdgeSink/Codec/src/ES_NullEncoder.h"

#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Codec/src/ES_NullEncoder";
// Lines of the pass checks: pixel type, bytes per pixel, placement or order, pass refused.
constexpr int32_t PASS_LINES[4] = {173, 179, 186, 248};

// The cast holds because base is the first member of ES_NullEncoder.
ES_NullEncoder* asNull(ES_Encoder* stage) { return reinterpret_cast<ES_NullEncoder*>(stage); }
ES_Stream* streamOf(ES_NullEncoder* encoder) { return static_cast<ES_Stream*>(encoder->stream); }

int32_t nullBeginPass(ES_Encoder* stage, int32_t width, int32_t height,
                      const ES_PixelFormat* pixelFormat) {
  return ES_NullEncoder_StartPass(asNull(stage), width, height, pixelFormat, MODULE, PASS_LINES);
}

int64_t nullEndPass(ES_Encoder* stage) {
  ES_NullEncoder* encoder = asNull(stage);
  ES_Stream* stream = streamOf(encoder);
  // When the first stream fails to close, the second is left open and -2 is returned; a failed
  // second close gives -3.
  if (stream->ops.Close(stream) != 0) return -2;
  ES_Stream* second = encoder->secondStream;
  if (second != nullptr && second->ops.Close(second) != 0) return -3;
  return encoder->bytesWritten;
}

int64_t nullPutLine(ES_Encoder* stage, ES_SpanLine* line) {
  ES_NullEncoder* encoder = asNull(stage);
  if (line == nullptr) return -1;
  ++encoder->lines;
  // With no descriptor chosen the line is expanded at 0 bytes per pixel.
  const int32_t bytesPerPixel = encoder->chosen != nullptr ? encoder->chosen->bytesPerPixel : 0;
  int64_t result = encoder->lineBytes;
  // Expansion fills line->pixels; when it fails nothing is written, but the line is still counted
  // in lines.
  if (ES_SpanLine_Expand(line, bytesPerPixel) != 0) {
    result = -1;
  } else {
    ES_Stream* stream = streamOf(encoder);
    if (stream->ops.Write(stream, line->pixels, encoder->lineBytes) != encoder->lineBytes)
      result = -1;
  }
  // The line is the encoder's now: it goes back to the pool also when it failed.
  ES_LinePool_PutLine(encoder->pool, line);
  // Only lines fully written add to the total, so bytesWritten can trail lines times lineBytes.
  if (result >= 0) encoder->bytesWritten += encoder->lineBytes;
  return result;
}

int64_t nullPutPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  ES_NullEncoder* encoder = asNull(stage);
  if (line == nullptr) return -1;
  ++encoder->lines;
  ES_Stream* stream = streamOf(encoder);
  const int64_t bytes = encoder->lineBytes;
  // Any other line kind writes nothing and reports 0 bytes, but the line still goes back to the
  // pool.
  int64_t result = 0;
  if (encoder->lineKind == ES_LINE_CHUNKY) {
    if (line->planes[0] == nullptr || stream->ops.Write(stream, line->planes[0], bytes) != bytes)
      result = -1;
    else
      result = bytes;
  } else if (encoder->lineKind == ES_LINE_PLANAR) {
    // Planar lines take one plane stream per byte of the pixel, each written with lineBytes from
    // its own plane buffer.
    const int32_t planes = encoder->chosen != nullptr ? encoder->chosen->bytesPerPixel : 0;
    for (int32_t i = 0; i < planes && result >= 0; ++i) {
      ES_Stream* plane = ES_SubStreamSet_GetPlane(stream, i);
      // A plane index above 3 fails the line, so at most four planes are written; the loop stops
      // at the first failure.
      if (plane == nullptr || i > 3 || line->planes[i] == nullptr ||
          plane->ops.Write(plane, line->planes[i], bytes) != bytes)
        result = -1;
      else
        result += bytes;
    }
  }
  ES_LinePool_PutPlanarLine(encoder->pool, line);
  // The result sums every plane, e.g. 3 planes of 100 bytes gives 300, while bytesWritten grows by
  // 100.
  if (result >= 0) encoder->bytesWritten += bytes;
  return result;
}

}  // namespace

ES_NullEncoder* ES_NullEncoder_NewRecord(const ES_StageCaps* caps, int32_t codecParameter,
                                         int32_t lineKind, int32_t bits1, int32_t tagMode1,
                                         const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                         int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                         ES_LinePool* pool, void* stream, ES_Stream* secondStream,
                                         SIF_Services* services) {
  // Null services or either pixel format yields no record; caps, pool and stream are not checked
  // here.
  if (services == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr) return nullptr;
  auto* encoder =
      static_cast<ES_NullEncoder*>(SIF_Services_Alloc(services, sizeof(ES_NullEncoder)));
  if (encoder == nullptr) return nullptr;
  encoder->caps = caps;
  encoder->pool = pool;
  encoder->stream = stream;
  encoder->secondStream = secondStream;
  encoder->services = services;
  encoder->codecParameter = codecParameter;
  encoder->lineKind = lineKind;
  // The pixel formats are copied into the record, so the caller's structures need not outlive it.
  encoder->descriptor1 = {bits1, tagMode1, *pixelFormat1};
  encoder->descriptor0 = {bits0, tagMode0, *pixelFormat0};
  // A new record has no descriptor chosen, so BeginPass refuses until SelectDescriptor runs.
  encoder->flag = ES_DESCRIPTOR_NONE;
  encoder->bits = 0;
  encoder->tagMode = 0;
  encoder->chosen = nullptr;
  encoder->passFormat = {0, 0, 0, 0};
  encoder->width = 0;
  encoder->height = 0;
  encoder->lineBytes = 0;
  encoder->bytesWritten = 0;
  encoder->lines = 0;
  return encoder;
}

ES_Encoder* ES_NullEncoder_Create(int32_t codecParameter, int32_t lineKind, int32_t bits1,
                                  int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                                  int32_t bits0, int32_t tagMode0,
                                  const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
                                  ES_Stream* stream, ES_Stream* secondStream,
                                  SIF_Services* services) {
  // Create checks the stream because NewRecord stores it unchecked.
  if (stream == nullptr) return nullptr;
  ES_NullEncoder* encoder = ES_NullEncoder_NewRecord(
      ES_Encoder_GetCaps(ES_ENCODER_NULL), codecParameter, lineKind, bits1, tagMode1, pixelFormat1,
      bits0, tagMode0, pixelFormat0, pool, stream, secondStream, services);
  if (encoder == nullptr) return nullptr;
  ES_NullEncoder_Attach(&encoder->base);
  return &encoder->base;
}

void ES_NullEncoder_Attach(ES_Encoder* encoder) {
  ES_EncoderOps& ops = encoder->ops;
  ops.SelectDescriptor = ES_NullEncoder_SelectDescriptor;
  ops.ReleaseDescriptor = ES_NullEncoder_ReleaseDescriptor;
  ops.BeginPass = nullBeginPass;
  ops.EndPass = nullEndPass;
  ops.GetLine = ES_Default_NoLine;
  ops.Reserved = ES_Default_Reserved;
  ops.PutLine = nullPutLine;
  ops.PutPlanarLine = nullPutPlanarLine;
  ops.Destroy = ES_NullEncoder_Destroy;
}

int32_t ES_NullEncoder_SelectDescriptor(ES_Encoder* stage, int32_t flag, const void*) {
  ES_NullEncoder* encoder = asNull(stage);
  // Any nonzero flag picks descriptor1; chosen then points into the record itself and stays valid
  // until Destroy.
  const ES_PageDescriptor& descriptor = flag != 0 ? encoder->descriptor1 : encoder->descriptor0;
  encoder->flag = flag;
  encoder->bits = descriptor.bitsPerComponent;
  encoder->tagMode = descriptor.tagMode;
  encoder->chosen = &descriptor.pixelFormat;
  return 0;
}

int32_t ES_NullEncoder_ReleaseDescriptor(ES_Encoder* stage, int32_t) {
  ES_NullEncoder* encoder = asNull(stage);
  // The pass fields keep their values; only the descriptor choice is cleared.
  encoder->flag = ES_DESCRIPTOR_NONE;
  encoder->chosen = nullptr;
  return 0;
}

int32_t ES_NullEncoder_Destroy(ES_Encoder* stage) {
  ES_NullEncoder* encoder = asNull(stage);
  // 1 from the release means other holders remain, which is normal.
  ES_LinePool_Release(encoder->pool);
  // The streams are not closed here; that happens only in EndPass.
  SIF_Services_Free(encoder->services, encoder);
  return 0;
}

int32_t ES_NullEncoder_StartPass(ES_NullEncoder* encoder, int32_t width, int32_t height,
                                 const ES_PixelFormat* pixelFormat, const char* module,
                                 const int32_t lines[4]) {
  // Without a chosen descriptor the pass is refused with no report.
  if (encoder->flag == ES_DESCRIPTOR_NONE || encoder->chosen == nullptr) return -1;
  const ES_PixelFormat& chosen = *encoder->chosen;
  int32_t failure = 0;
  // The first mismatch found, in the order type, bytes per pixel, then placement or order, picks
  // the reported line.
  if (pixelFormat == nullptr || pixelFormat->type != chosen.type)
    failure = lines[0];
  else if (pixelFormat->bytesPerPixel != chosen.bytesPerPixel)
    failure = lines[1];
  else if (pixelFormat->fourthByte != chosen.fourthByte || pixelFormat->order != chosen.order)
    failure = lines[2];
  // A format mismatch is reported twice: once with its own line here and again with lines[3]
  // below.
  if (failure != 0) ES_ReportFatalError(encoder->services, module, failure);
  // A line wider than the pool's lines would be read past their buffers.
  const int64_t componentBytes = encoder->lineKind == ES_LINE_PLANAR ? 1 : chosen.bytesPerPixel;
  // Negative sizes or a chosen format under one byte per pixel refuse the pass too.
  if (failure == 0 &&
      (width < 0 || height < 0 || chosen.bytesPerPixel < 1 ||
       ES_LinePool_Fits(encoder->pool, width, static_cast<int32_t>(componentBytes)) == 0))
    failure = lines[3];
  if (failure != 0) {
    ES_ReportFatalError(encoder->services, module, lines[3]);
    return -1;
  }
  encoder->passFormat = *pixelFormat;
  encoder->width = width;
  encoder->height = height;
  const int64_t w = width;
  const int64_t p = chosen.bytesPerPixel;
  // For 1-bit samples rows are packed to bytes: width 10 at 3 bytes per pixel gives (30 + 7) / 8 =
  // 4 bytes chunky, and a planar row of width 10 gives 2 bytes per plane.
  if (encoder->lineKind == ES_LINE_PLANAR)
    encoder->lineBytes = encoder->bits == 1 ? (w + 7) / 8 : w;
  else
    encoder->lineBytes = encoder->bits == 1 ? (w * p + 7) / 8 : w * p;
  // Counters restart with each pass, so EndPass reports only the bytes of the last pass.
  encoder->bytesWritten = 0;
  encoder->lines = 0;
  return 0;
}
