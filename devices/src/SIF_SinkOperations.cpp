/*
 * Builds a first-generation sink's stream and filter chain from a normalised spec. The stream is
 * sized from the encoder's held lines, and the chain gets both descriptors' settings.
 */
#include "devices/src/SIF_SinkOperations.h"

#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"

ES_Stream* SIF_Sink_CreateStream(const ES_SinkSpec* spec, const ES_LinePool* pool, int32_t kind,
                                 int64_t factor, ES_WriteCallback callback,
                                 SIF_Services* services) {
  const int64_t held = ES_Encoder_GetLinesHeld(spec);
  // A negative held count means the encoder's lines are unknown.
  if (held < 0 || factor <= 0) return nullptr;
  // E.g. 2 held lines x factor 3 x padded width 100 x 4 bytes per pixel = 2400 bytes.
  const int64_t size = held * factor * pool->paddedWidth * pool->bytesPerPixel;
  return ES_Stream_Create(kind, size, pool->bytesPerPixel, callback, services);
}

ES_Encoder* SIF_Sink_CreateChain(const ES_SinkSpec* spec, const int32_t modes[ES_SPEC_FILTERS],
                                 int32_t encoderMode, ES_LinePool* pool, ES_Stream* stream,
                                 SIF_Services* services) {
  const ES_PageDescriptor& d1 = spec->descriptor1;
  const ES_PageDescriptor& d0 = spec->descriptor0;
  // Descriptor 1's bits, tag mode and format go before descriptor 0's.
  return ES_Filter_CreateChain(spec->filterIds, spec->filterParameters, modes, spec->codecId,
                               spec->codecParameter, encoderMode, d1.bitsPerComponent, d1.tagMode,
                               &d1.pixelFormat, d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat,
                               pool, stream, nullptr, services);
}
