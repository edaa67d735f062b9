// SIF_ES_EdgeSink8 (formatter type 8): a bilevel device back end of the first
// generation, used with the Ferlin codec. It passes span lines through at most
// one filter into its encoder and writes the device command stream through a
// direct stream; blank lines are not passed on but written as runs ('T'
// records).
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink/src/ES_WriteCallback.h"
#include "devices/src/SIF_CommandStream.h"

struct SIF_ES_EdgeSink8 {
  ES_Formatter base;
  SIF_Services* services;
  ES_Encoder* chain;  // the kept filter around the encoder, or the encoder
  ES_Stream* stream;
  ES_LinePool* pool;
  ES_SinkSpec spec;  // with only the first filter kept
  int32_t pageCount;
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int32_t linesHandled;
  int32_t bytesPerLine;  // (width + 7) / 8
  uint8_t record[SIF_PAGE_RECORD_BYTES];
  int32_t blankRun;
  uint8_t value81;  // always 0
};

// The pool reference given goes to the chain. NULL (silently) when the stream
// or the chain cannot be made.
ES_Formatter* SIF_ES_EdgeSink8_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                      ES_WriteCallback callback, int32_t xResolution,
                                      int32_t yResolution, SIF_Services* services);
// Refills the nine operations, the chain's tables and the stream's.
void SIF_ES_EdgeSink8_Attach(ES_Formatter* sink);
// Whether a span line of pixels of bytesPerPixel bytes is blank: at most four
// spans, every one solid with all its pixel bytes 0.
bool SIF_ES_EdgeSink8_IsBlank(const ES_SpanLine* line, int32_t bytesPerPixel);
