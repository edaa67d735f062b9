// SIF_ES_FerlinEncoder, the first-generation encoder of type 0x1000: it does
// not compress; every line is expanded to packed pixels and its bytes are
// written unchanged into the stream. Sink type 8 puts no raster header before
// these lines, so the page's raster data are the plain line bytes between the
// blank-line records.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Stream.h"

constexpr int32_t SIF_FERLIN_TYPE = 0x1000;
// The layout word that marks pixel-interleaved input.
constexpr int32_t SIF_FERLIN_PIXEL_INTERLEAVED = 4;

struct SIF_ES_FerlinEncoder {
  ES_Encoder base;
  const ES_StageCaps* caps;
  ES_LinePool* pool;
  ES_Stream* stream;
  ES_Stream* secondStream;  // NULL when none
  SIF_Services* services;
  int32_t layout;
  // [0] descriptor 1 (flag 1), [1] descriptor 0.
  int32_t bits[2];
  int32_t tagMode[2];
  ES_PixelFormat formats[2];
  // The chosen descriptor.
  int32_t flag;  // ES_DESCRIPTOR_NONE between pages
  int32_t chosenBits;
  int32_t chosenTagMode;
  const ES_PixelFormat* chosen;  // NULL between pages
  // The pass.
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int64_t lineBytes;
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
