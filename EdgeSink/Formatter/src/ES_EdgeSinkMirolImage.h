// ES_EdgeSinkMirolImage (formatter type 0x2000): the Mirol image form, the
// page data of the Tarn21 encoder with no header of its own, written through a
// temporary-file stream so that a page over its byte target can be coded again
// before anything reaches the output.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"

struct ES_EdgeSinkMirolImage {
  ES_Formatter base;
  SIF_Services* services;
  ES_Encoder* encoder;
  ES_Stream* stream;
  ES_LinePool* pool;
  ES_SinkSpec spec;
  int32_t pageCounter;
  int32_t streamKind;
  ES_FormatterPage page;
  ES_PixelFormat passFormat;  // the renderer's
  int32_t width;
  int32_t height;
  int64_t lineBytes;
  ES_PixelFormat chosenCopy;
};

// The factory's create for formatter id 0x2000. The pool reference the caller
// hands on goes to the encoder. NULL for a spec that does not name codec 2
// (reported), or when the stream or the encoder cannot be made.
ES_Formatter* ES_EdgeSinkMirolImage_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                           int32_t primary, ES_WriteCallback callback,
                                           int32_t xResolution, int32_t yResolution,
                                           SIF_Services* services);
// Refills the formatter's nine operations, its encoder's and its stream's.
void ES_EdgeSinkMirolImage_Attach(ES_Formatter* formatter);
