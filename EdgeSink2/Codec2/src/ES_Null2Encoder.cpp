/*
 * A codec stage that accepts passes like the first-generation null encoder but produces no output.
 * BeginPass uses the shared pass checks with this module's report lines. Every line is counted,
 * expanded and handed back to the pool with -1, and EndPass always fails. Create builds the shared
 * null record and installs these operations.
 */
#include "EdgeSink2/Codec2/src/ES_Null2Encoder.h"

#include "EdgeSink/src/ES_LinePool.h"

namespace {

constexpr const char* MODULE = "EdgeSink2/Codec2/src/ES_Null2Encoder";
// Lines of the pass checks: pixel type, bytes per pixel, placement or order, pass refused.
constexpr int32_t PASS_LINES[4] = {175, 181, 188, 250};

// The stage pointer is read as the null record, whose base is the ES_Encoder that Create hands
// out.
ES_NullEncoder* asNull(ES_Encoder* stage) { return reinterpret_cast<ES_NullEncoder*>(stage); }

int32_t null2BeginPass(ES_Encoder* stage, int32_t width, int32_t height,
                       const ES_PixelFormat* pixelFormat) {
  return ES_NullEncoder_StartPass(asNull(stage), width, height, pixelFormat, MODULE, PASS_LINES);
}

int64_t null2EndPass(ES_Encoder*) { return -1; }

// Produces nothing: the line is expanded and refused, and goes back to the pool.
int64_t null2PutLine(ES_Encoder* stage, ES_SpanLine* line) {
  ES_NullEncoder* encoder = asNull(stage);
  // A null line is refused without touching the count or the pool.
  if (line == nullptr) return -1;
  ++encoder->lines;
  // Before a descriptor is chosen, chosen is null and the line is expanded with 0 bytes per pixel.
  const int32_t bytesPerPixel = encoder->chosen != nullptr ? encoder->chosen->bytesPerPixel : 0;
  ES_SpanLine_Expand(line, bytesPerPixel);
  ES_LinePool_PutLine(encoder->pool, line);
  return -1;
}

int64_t null2PutPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  ES_LinePool_PutPlanarLine(asNull(stage)->pool, line);
  return -1;
}

}  // namespace

ES_Encoder* ES_Null2Encoder_Create(int32_t codecParameter, const ES_StageCaps* caps,
                                   int32_t lineKind, int32_t bits1, int32_t tagMode1,
                                   const ES_PixelFormat* pixelFormat1, const ES_Codec2Parameter*,
                                   int32_t bits0, int32_t tagMode0,
                                   const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter*,
                                   ES_LinePool* pool, ES_PlaneSet* planeWriteSet, ES_Stream*,
                                   const ES_TagTable*, const ES_TagTable*, SIF_Services* services) {
  // The record gets nullptr for its second stream; the parameter records and tag tables are not
  // used.
  ES_NullEncoder* encoder =
      ES_NullEncoder_NewRecord(caps, codecParameter, lineKind, bits1, tagMode1, pixelFormat1, bits0,
                               tagMode0, pixelFormat0, pool, planeWriteSet, nullptr, services);
  if (encoder == nullptr) return nullptr;
  ES_Null2Encoder_Attach(&encoder->base);
  return &encoder->base;
}

void ES_Null2Encoder_Attach(ES_Encoder* encoder) {
  ES_EncoderOps& ops = encoder->ops;
  ops.SelectDescriptor = ES_NullEncoder_SelectDescriptor;
  ops.ReleaseDescriptor = ES_NullEncoder_ReleaseDescriptor;
  ops.BeginPass = null2BeginPass;
  ops.EndPass = null2EndPass;
  ops.GetLine = ES_Default_NoLine;
  ops.Reserved = ES_Default_Reserved;
  ops.PutLine = null2PutLine;
  ops.PutPlanarLine = null2PutPlanarLine;
  ops.Destroy = ES_NullEncoder_Destroy;
}
