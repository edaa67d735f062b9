// Apart on purpose: plain line bytes into a first-generation stream, no coding, no records.
#include "devices/src/SIF_ES_FerlinEncoder.h"

#include <cstring>

#include "EdgeSink/src/ES_SinkSpec.h"
#include "devices/src/SIF_ES_Registry.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "devices/src/SIF_ES_FerlinEncoder";
// Pixel format type, bytes per pixel, words 2 and 3, then the pass.
constexpr SIF_CodecHeadLines LINES = {177, 183, 190, 252};

using Encoder = SIF_ES_FerlinEncoder;

Encoder* self(ES_Encoder* stage) { return reinterpret_cast<Encoder*>(stage); }

// The head records the descriptor that the flag picks; the third argument is ignored.
int32_t selectDescriptor(ES_Encoder* stage, int32_t flag, const void*) {
  SIF_CodecHead_Select(&self(stage)->head, flag);
  return 0;
}

int32_t releaseDescriptor(ES_Encoder* stage, int32_t) {
  SIF_CodecHead_Release(&self(stage)->head);
  return 0;
}

int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  Encoder* e = self(stage);
  // The head checks the pixel format and the size, and reports a failure under MODULE with the
  // matching entry of LINES.
  if (!SIF_CodecHead_BeginPass(&e->head, e->services, MODULE, LINES, width, height, pixelFormat))
    return -1;
  // The byte and line counts start again on each pass.
  e->total = 0;
  e->lines = 0;
  return 0;
}

int64_t endPass(ES_Encoder* stage) {
  Encoder* e = self(stage);
  // The two closes give different errors, -2 for the first stream and -3 for the second; the
  // second is closed only when present and only after the first succeeded.
  if (e->stream->ops.Close(e->stream) != 0) return -2;
  if (e->secondStream != nullptr && e->secondStream->ops.Close(e->secondStream) != 0) return -3;
  // The result is the number of line bytes written during the pass.
  return e->total;
}

// Writes one line's bytes: bytes per line, or -1 when the stream took fewer.
int64_t writeLine(Encoder* e, const uint8_t* bytes) {
  const int64_t lineBytes = e->head.lineBytes;
  const int64_t written = e->stream->ops.Write(e->stream, bytes, lineBytes);
  // A short write fails the line and leaves total unchanged.
  if (written != lineBytes) return -1;
  e->total += lineBytes;
  return lineBytes;
}

int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  Encoder* e = self(stage);
  if (line == nullptr) return -1;
  ++e->lines;
  int64_t result = -1;
  // When expansion fails the result stays -1, yet the line still goes back to the pool.
  if (SIF_CodecHead_Expand(&e->head, line)) result = writeLine(e, line->pixels);
  ES_LinePool_PutLine(e->pool, line);
  return result;
}

// The chunky lines of a filter in front (the line kind the capability record
// names) go out like expanded span lines; planar lines are refused.
int64_t putPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  Encoder* e = self(stage);
  if (line == nullptr) return -1;
  int64_t result = -1;
  // A line is written only once a descriptor is chosen and only in chunky layout; otherwise it is
  // refused with -1.
  if (e->head.chosen != nullptr && line->layout == ES_LAYOUT_CHUNKY) {
    ++e->lines;
    // A chunky line holds all of its bytes in its first plane.
    result = writeLine(e, line->planes[0]);
  }
  ES_LinePool_PutPlanarLine(e->pool, line);
  return result;
}

int32_t destroy(ES_Encoder* stage) {
  Encoder* e = self(stage);
  // The pool reference taken over at creation is released here.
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
  // The zero fill starts total and lines at 0 and leaves secondStream NULL until it is set.
  std::memset(static_cast<void*>(e), 0, sizeof(Encoder));
  e->caps = SIF_ES_GetCodecCaps(SIF_FERLIN_TYPE);
  e->pool = pool;
  e->stream = stream;
  e->secondStream = secondStream;
  e->services = services;
  // The head keeps both descriptors' bits, tag modes and pixel formats, and SelectDescriptor later
  // picks one of them.
  SIF_CodecHead_Init(&e->head, layout, bits1, tagMode1, pixelFormat1, bits0, tagMode0,
                     pixelFormat0);
  SIF_ES_FerlinEncoder_Attach(&e->base);
  return &e->base;
}

void SIF_ES_FerlinEncoder_Attach(ES_Encoder* encoder) {
  // The fifth and sixth operations use the shared defaults.
  encoder->ops = {selectDescriptor,   releaseDescriptor, beginPass, endPass,      ES_Default_NoLine,
                  ES_Default_Reserved, putLine,          putPlanarLine, destroy};
}
