#include "devices/src/SIF_ES_FerlinEncoder.h"

#include <cstring>

#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "devices/src/SIF_ES_Registry.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "devices/src/SIF_ES_FerlinEncoder";
constexpr int32_t LINE_TYPE = 177;
constexpr int32_t LINE_BYTES = 183;
constexpr int32_t LINE_WORDS = 190;
constexpr int32_t LINE_PASS = 252;

using Encoder = SIF_ES_FerlinEncoder;

Encoder* self(ES_Encoder* stage) { return reinterpret_cast<Encoder*>(stage); }

int32_t selectDescriptor(ES_Encoder* stage, int32_t flag, const void*) {
  Encoder* e = self(stage);
  const int32_t i = flag != 0 ? 0 : 1;
  e->flag = flag;
  e->chosenBits = e->bits[i];
  e->chosenTagMode = e->tagMode[i];
  e->chosen = &e->formats[i];
  return 0;
}

int32_t releaseDescriptor(ES_Encoder* stage, int32_t) {
  Encoder* e = self(stage);
  e->flag = ES_DESCRIPTOR_NONE;
  e->chosen = nullptr;
  return 0;
}

// The line of the first word that differs from the chosen descriptor's, or 0.
int32_t formatMismatch(const ES_PixelFormat& chosen, const ES_PixelFormat& given) {
  if (given.type != chosen.type) return LINE_TYPE;
  if (given.bytesPerPixel != chosen.bytesPerPixel) return LINE_BYTES;
  if (given.fourthByte != chosen.fourthByte || given.order != chosen.order) return LINE_WORDS;
  return 0;
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Encoder* e = self(stage);
  if (e->chosen == nullptr || pixelFormat == nullptr || width < 0 || height < 0) return -1;
  const int32_t mismatch = formatMismatch(*e->chosen, *pixelFormat);
  if (mismatch != 0) {
    ES_ReportFatalError(e->services, MODULE, mismatch);
    ES_ReportFatalError(e->services, MODULE, LINE_PASS);
    return -1;
  }
  e->passFormat = *pixelFormat;
  e->width = width;
  e->height = height;
  const int64_t bytes = pixelFormat->bytesPerPixel;
  const bool oneBit = e->chosenBits == 1;
  if (e->layout == SIF_FERLIN_PIXEL_INTERLEAVED)
    e->lineBytes = oneBit ? (bytes * width + 7) / 8 : bytes * width;
  else
    e->lineBytes = oneBit ? (static_cast<int64_t>(width) + 7) / 8 : width;
  e->total = 0;
  e->lines = 0;
  return 0;
}

int64_t endPass(ES_Encoder* stage) {
  Encoder* e = self(stage);
  if (e->stream->ops.Close(e->stream) != 0) return -2;
  if (e->secondStream != nullptr && e->secondStream->ops.Close(e->secondStream) != 0) return -3;
  return e->total;
}

// Writes one line's bytes: bytes per line, or -1 when the stream took fewer.
int64_t writeLine(Encoder* e, const uint8_t* bytes) {
  const int64_t written = e->stream->ops.Write(e->stream, bytes, e->lineBytes);
  if (written != e->lineBytes) return -1;
  e->total += e->lineBytes;
  return e->lineBytes;
}

int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Encoder* e = self(stage);
  if (line == nullptr) return -1;
  ++e->lines;
  int64_t result = -1;
  if (e->chosen != nullptr && ES_SpanLine_Expand(line, e->chosen->bytesPerPixel) == 0)
    result = writeLine(e, line->pixels);
  ES_LinePool_PutLine(e->pool, line);
  return result;
}

// The chunky lines of a filter in front (the line kind the capability record
// names) go out like expanded span lines; planar lines are refused.
int64_t putPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  Encoder* e = self(stage);
  if (line == nullptr) return -1;
  int64_t result = -1;
  if (e->chosen != nullptr && line->layout == ES_LAYOUT_CHUNKY) {
    ++e->lines;
    result = writeLine(e, line->planes[0]);
  }
  ES_LinePool_PutPlanarLine(e->pool, line);
  return result;
}

int32_t destroy(ES_Encoder* stage) {
  Encoder* e = self(stage);
  ES_LinePool_Release(e->pool);
  SIF_Services_Free(e->services, e);
  return 0;
}

}  // namespace

ES_Encoder* SIF_ES_FerlinEncoder_Create(int32_t layout, int32_t, int32_t bits1, int32_t tagMode1,
                                        const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                        int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                        ES_LinePool* pool, ES_Stream* stream,
                                        ES_Stream* secondStream, SIF_Services* services) {
  if (pool == nullptr || stream == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr)
    return nullptr;
  auto* e = static_cast<Encoder*>(SIF_Services_Alloc(services, sizeof(Encoder)));
  if (e == nullptr) return nullptr;
  std::memset(static_cast<void*>(e), 0, sizeof(Encoder));
  e->caps = SIF_ES_GetCodecCaps(SIF_FERLIN_TYPE);
  e->pool = pool;
  e->stream = stream;
  e->secondStream = secondStream;
  e->services = services;
  e->layout = layout;
  e->bits[0] = bits1;
  e->tagMode[0] = tagMode1;
  e->formats[0] = *pixelFormat1;
  e->bits[1] = bits0;
  e->tagMode[1] = tagMode0;
  e->formats[1] = *pixelFormat0;
  e->flag = ES_DESCRIPTOR_NONE;
  e->chosen = nullptr;
  SIF_ES_FerlinEncoder_Attach(&e->base);
  return &e->base;
}

void SIF_ES_FerlinEncoder_Attach(ES_Encoder* encoder) {
  encoder->ops = {selectDescriptor,   releaseDescriptor, beginPass, endPass,      ES_Default_NoLine,
                  ES_Default_Reserved, putLine,          putPlanarLine, destroy};
}
