// SIF_ES_EdgeSinkVantor (formatter type 9): the first-generation back end of
// the Vantor device family. Span lines run through the first-generation
// filters (9, 7, 8, in that order) into the encoder, which writes a temporary
// file (8 bits per component) or one sub-stream per plane (1 bit); at the end
// of the pass the sink writes the device command stream straight to the
// output, each plane's raster record ahead of the plane's data.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink/src/ES_WriteCallback.h"
#include "devices/src/SIF_CommandStream.h"

struct SIF_ES_EdgeSinkVantor {
  ES_Formatter base;
  SIF_Services* services;
  ES_Encoder* chain;
  ES_Stream* stream;
  int32_t streamKind;  // ES_STREAM_TEMPFILE or ES_STREAM_SUBSTREAMS
  ES_LinePool* pool;
  ES_SinkSpec spec;  // after filter-list normalisation
  ES_FormatterPage page;  // nothing chosen between pages
  // The pass.
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int32_t linesReceived;
  ES_PixelFormat chosenCopy;
  uint8_t record[SIF_PAGE_RECORD_BYTES];
  int32_t pageCount;
  int32_t planes;
  uint8_t value81;  // always 0
};

// The first-generation filter ids of the list.
constexpr int32_t SIF_VANTOR_TRAPPING = 9;
constexpr int32_t SIF_VANTOR_FILTER7 = 7;
constexpr int32_t SIF_VANTOR_SCREEN = 8;

// The pool reference given goes to the chain. NULL when the stream or the chain
// cannot be made, or (reported) when the filter list breaks the screen rule.
ES_Formatter* SIF_ES_EdgeSinkVantor_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                           int32_t primary, ES_WriteCallback callback,
                                           int32_t xResolution, int32_t yResolution,
                                           SIF_Services* services);
void SIF_ES_EdgeSinkVantor_Attach(ES_Formatter* sink);
// Keeps 9, 7 and 8 of the spec's list (in that order, with their parameters)
// and builds the modes: modes[i] is the line kind filter i receives, and
// *encoderMode the kind the encoder receives. false (spec unchanged) when the
// screen filter 8 is missing with a 1-bit descriptor or present without one.
bool SIF_ES_EdgeSinkVantor_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS],
                                            int32_t* encoderMode);
