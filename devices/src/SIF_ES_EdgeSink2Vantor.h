// SIF_ES_EdgeSink2Vantor (formatter type 0x6200): the second-generation edge
// sink of the Vantor device family. Span lines run through the device filters
// into an Omba2 (0x2001) or QSEG2 (0x2002) codec that stores each colour plane
// of the page in a plane file of write set A; at the end of the pass the sink
// writes the device command stream to the job's page output: the job header
// before the first page, the page attributes, then one raster record carrying
// every stored plane. A second-descriptor Omba2 page larger than the page
// budget of the resource library is coded again by the page recompressor
// before it is sent.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "devices/src/SIF_CommandStream.h"

struct ES_LinePool;
struct ES_PageOutput;
struct ES_PlaneSet;
struct ES_TagTable;
struct HB_JobContext;
struct SIF_ES_Recompressor;
struct SIF_Services;

struct SIF_ES_EdgeSink2Vantor {
  ES_Formatter base;
  SIF_Services* services;
  ES_Encoder* chain;  // the outermost filter, or the codec
  ES_PlaneSet* writeA;
  ES_PlaneSet* readA;
  ES_PlaneSet* writeB;
  ES_PlaneSet* readB;
  SIF_ES_Recompressor* recompressor;
  ES_PageOutput* pageOutput;
  ES_LinePool* pool;
  ES_SinkSpec spec;  // after filter-list normalisation
  // [0] descriptor 1, [1] descriptor 0.
  ES_Codec2Parameter parameters[2];
  ES_FormatterPage page;  // nothing chosen between pages
  // The pass.
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int32_t linesReceived;
  ES_PixelFormat chosenCopy;
  int64_t budget;  // bytes; 0 or less: none
  uint8_t record[SIF_PAGE_RECORD_BYTES];
  int32_t pageCount;
  int32_t planes;
  uint8_t value81;  // always 0
  HB_JobContext* jobContext;
};

// Filter ids the sink keeps, in chain order (the first is the outermost).
constexpr int32_t SIF_VANTOR2_FILTER_ORDER[] = {0x3006, 0x3001, 0x3002, 0x3004, 0x3003,
                                                9,      7,      8,      0x3005};

// parameters: the two codec parameter records ([0] descriptor 1). The pool
// reference given goes to the codec; on failure (NULL) it stays with the
// caller. Spec and filter-list errors are reported.
ES_Formatter* SIF_ES_EdgeSink2Vantor_Create(
    const ES_SinkSpec* spec, ES_LinePool* pool, const ES_Codec2Parameter* parameters,
    ES_PlaneSet* writeA, ES_PlaneSet* readA, ES_PlaneSet* writeB, ES_PlaneSet* readB,
    ES_PageOutput* pageOutput, const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
    SIF_Services* services, HB_JobContext* jobContext);
// Fills the nine operations, re-attaches the stage chain and the recompressor.
void SIF_ES_EdgeSink2Vantor_Attach(ES_Formatter* sink);
// The line of the first failing spec check, or 0.
int32_t SIF_ES_EdgeSink2Vantor_CheckSpec(const ES_SinkSpec* spec);
// Keeps the ids of SIF_VANTOR2_FILTER_ORDER in that order with their
// parameters (the Trim parameter rounded up to 64 with a 1-bit descriptor,
// else to 8) and builds the modes. false (spec unchanged) when the screen rule
// fails: with a 1-bit descriptor 8 or 0x3005 is needed, without one neither is
// allowed.
bool SIF_ES_EdgeSink2Vantor_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS]);
