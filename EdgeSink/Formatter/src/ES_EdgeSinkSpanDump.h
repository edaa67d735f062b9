// The span dump (formatter type 0x6006): writes the rendered span lines span by
// span, in big-endian 32-bit words, through a direct stream to the job's output,
// for diagnosis. Stream: once per job FF FF FF FF and the two resolutions; per
// pass the pixel format's four words, width, height, the tag bit count and four
// tag-class boxes (empty flag, first x, first y, last x, last y; the whole page);
// per line the span count, the pixel-data flag, 16 bytes per span (flags word,
// first x, last x, the solid colour's four bytes or 0 for a literal span) and,
// when the line holds pixels, its pixel buffer padded to 4 bytes.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"

struct ES_SinkSpec;

constexpr int32_t ES_SPANDUMP_BATCH = 1000;  // span entries written at a time
constexpr int32_t ES_SPANDUMP_ENTRY_BYTES = 16;
constexpr int32_t ES_SPANDUMP_TAG_BITS = 2;

struct ES_EdgeSinkSpanDump {
  ES_Formatter base;
  SIF_Services* services;
  ES_Stream* stream;
  ES_LinePool* pool;
  int64_t pageCounter;
  int32_t xResolution;
  int32_t yResolution;
  int32_t tagBits;
  int32_t jobStartWritten;
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int32_t lines;
  int64_t lineBytes;
  int32_t boxes[4][16];  // first x, first y, last x, last y per tag class
};

ES_Formatter* ES_EdgeSinkSpanDump_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                         int32_t primary, ES_WriteCallback callback,
                                         int32_t xResolution, int32_t yResolution,
                                         SIF_Services* services);
void ES_EdgeSinkSpanDump_Attach(ES_Formatter* formatter);
