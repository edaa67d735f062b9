// ES_NullEncoder (encoder type 0): writes every line as plain pixels, span lines
// expanded first, chunky lines to the stream, planar lines one component row per
// plane stream of an ES_SubStreamSet. The record is shared with ES_Null2Encoder.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"

struct ES_NullEncoder {
  ES_Encoder base;
  const ES_StageCaps* caps;
  ES_LinePool* pool;
  void* stream;  // ES_Stream (first generation) or the plane write set (second)
  ES_Stream* secondStream;
  SIF_Services* services;
  int32_t codecParameter;
  int32_t lineKind;  // ES_LINE_SPAN, ES_LINE_CHUNKY or ES_LINE_PLANAR
  ES_PageDescriptor descriptor1;
  ES_PageDescriptor descriptor0;
  // Chosen descriptor.
  int32_t flag;  // ES_DESCRIPTOR_NONE when none
  int32_t bits;
  int32_t tagMode;
  const ES_PixelFormat* chosen;  // NULL outside a page
  // The pass.
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int64_t lineBytes;
  int64_t bytesWritten;
  int32_t lines;
};

ES_Encoder* ES_NullEncoder_Create(int32_t codecParameter, int32_t lineKind, int32_t bits1,
                                  int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                                  int32_t bits0, int32_t tagMode0,
                                  const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
                                  ES_Stream* stream, ES_Stream* secondStream,
                                  SIF_Services* services);
void ES_NullEncoder_Attach(ES_Encoder* encoder);

// Shared with ES_Null2Encoder.
ES_NullEncoder* ES_NullEncoder_NewRecord(const ES_StageCaps* caps, int32_t codecParameter,
                                         int32_t lineKind, int32_t bits1, int32_t tagMode1,
                                         const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                         int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                         ES_LinePool* pool, void* stream, ES_Stream* secondStream,
                                         SIF_Services* services);
int32_t ES_NullEncoder_SelectDescriptor(ES_Encoder* stage, int32_t flag, const void* pageRecord);
int32_t ES_NullEncoder_ReleaseDescriptor(ES_Encoder* stage, int32_t reserved);
int32_t ES_NullEncoder_Destroy(ES_Encoder* stage);
// BeginPass with the reporting module and the lines of the pixel-format checks
// {type, bytes per pixel, placement or order, pass refused}.
int32_t ES_NullEncoder_StartPass(ES_NullEncoder* encoder, int32_t width, int32_t height,
                                 const ES_PixelFormat* pixelFormat, const char* module,
                                 const int32_t lines[4]);
