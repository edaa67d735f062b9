// SIF_ES_EdgeSink2KVR (formatter type 0x6201): the second-generation edge sink
// of the KVR device family, a bilevel printer and fax back end. Span lines run
// through the device filters and the Halftone filter into the JBIG codec, which
// stores the page as raster records of the device command stream in a plane
// file; at the end of the pass the sink sends the job header (first page), the
// page attributes, the plane file and the page-end records to the page output.
// A fax job reports the fax page geometry of the resource library's fax width
// table.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "devices/src/SIF_CommandStream.h"

struct ES_LinePool;
struct ES_PageOutput;
struct ES_PlaneSet;
struct ES_TagTable;
struct HB_JobContext;
struct SIF_Services;

struct SIF_ES_EdgeSink2KVR {
  ES_Formatter base;
  SIF_Services* services;
  ES_Encoder* chain;  // the outermost filter, or the codec
  ES_PlaneSet* write;
  ES_PlaneSet* read;
  ES_PageOutput* pageOutput;
  ES_LinePool* pool;
  ES_SinkSpec spec;  // after filter-list normalisation
  int32_t pageCount;
  // The pass.
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int32_t linesReceived;
  int32_t lineBytes;
  uint8_t record[SIF_PAGE_RECORD_BYTES];
  uint8_t value81;  // always 0
  int32_t setLength;
  int32_t setCounter;
  int32_t pageFlag;  // the descriptor flag of the page, ES_DESCRIPTOR_NONE between pages
  HB_JobContext* jobContext;
};

// Filter ids the sink keeps, in chain order (the first is the outermost).
constexpr int32_t SIF_KVR_FILTER_ORDER[] = {0x3007, 0x3002, 0x3004, 0x3003, 0x3005};

// The page geometry the attributes carry.
struct SIF_KVRGeometry {
  uint16_t paperCode;
  int64_t width;
  int64_t height;
};

// The pool reference given goes to the codec; on failure (NULL) it stays with
// the caller. Spec and filter-list errors are reported.
ES_Formatter* SIF_ES_EdgeSink2KVR_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                         ES_PlaneSet* writeSet, ES_PlaneSet* readSet,
                                         ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                         const ES_TagTable* inverseTagTable,
                                         SIF_Services* services, HB_JobContext* jobContext);
// Fills the nine operations and re-attaches the stage chain.
void SIF_ES_EdgeSink2KVR_Attach(ES_Formatter* sink);
// The line of the first failing spec check, or 0.
int32_t SIF_ES_EdgeSink2KVR_CheckSpec(const ES_SinkSpec* spec);
// Keeps the ids of SIF_KVR_FILTER_ORDER in that order with their parameters;
// every mode 1 (span lines). false (spec unchanged) when the screen rule fails:
// with a 1-bit descriptor 0x3005 is needed, without one it is not allowed.
bool SIF_ES_EdgeSink2KVR_NormalizeFilters(ES_SinkSpec* spec, int32_t modes[ES_SPEC_FILTERS]);
// The paper code, width and height of a page: the page record's code and the
// pass size, or for a fax job the fax width table's choice with 8 mm of lines
// removed and the height made even.
SIF_KVRGeometry SIF_ES_EdgeSink2KVR_FaxGeometry(const SIF_ES_EdgeSink2KVR* sink);
// The set-end flag of the page just ended (the counter advances as the rule says).
uint8_t SIF_ES_EdgeSink2KVR_SetEndFlag(SIF_ES_EdgeSink2KVR* sink);
