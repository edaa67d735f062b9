// SIF_ES_FerlinEncoder, the first-generation encoder of type 0x1000: it does
// not compress; every line is expanded to packed pixels and its bytes are
// written unchanged into the stream. Sink type 8 puts no raster header before
// these lines, so the page's raster data are the plain line bytes between the
// blank-line records.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Stream.h"
#include "devices/src/SIF_CodecHead.h"

constexpr int32_t SIF_FERLIN_TYPE = 0x1000;
// The layout word that marks pixel-interleaved input.
constexpr int32_t SIF_FERLIN_PIXEL_INTERLEAVED = SIF_CODEC_PIXEL_INTERLEAVED;

struct SIF_ES_FerlinEncoder {
  ES_Encoder base;
  const ES_StageCaps* caps;
  ES_LinePool* pool;
  ES_Stream* stream;
  ES_Stream* secondStream;  // NULL when none
  SIF_Services* services;
  SIF_CodecHead head;  // layout word, descriptors, the chosen one, the pass
  int64_t total;
  int32_t lines;
};

// The pool reference given becomes the encoder's own; on failure (NULL) it
// stays with the caller.
ES_Encoder* SIF_ES_FerlinEncoder_Create(int32_t layout, int32_t lineKind, int32_t bits1,
                                        int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                                        int32_t bits0, int32_t tagMode0,
                                        const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
                                        ES_Stream* stream, ES_Stream* secondStream,
                                        SIF_Services* services);
void SIF_ES_FerlinEncoder_Attach(ES_Encoder* encoder);
