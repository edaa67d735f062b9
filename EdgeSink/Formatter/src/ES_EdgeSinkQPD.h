// ES_EdgeSinkQPD (formatter type 0x6002): writes a print job in the QPD page
// language: a text job header of key lines and the job-begin record ahead of the
// first page that goes out, then per page byte-coded records (page begin with
// the paper code, page matrix, three attributes, image header), the page's image
// data, uncompressed (codec 0) or Omba-coded (codec 1), and the image and page
// end; the job-end record closes a job whose header went out. A page waits in a
// spool stream so that its records, which end with the length of its image
// data, go out ahead of the data.
#pragma once

#include <cstdint>

#include "EdgeSink/Formatter/src/ES_RecordBuffer.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"

struct ES_EdgeSinkQPD {
  ES_Formatter base;
  ES_SinkSpec spec;  // both descriptors' pixel formats rewritten to the QPD layouts
  SIF_Services* services;
  ES_Encoder* encoder;
  ES_Stream* stream;  // ES_SpoolStream
  ES_LinePool* pool;
  int32_t xResolution;
  int32_t yResolution;
  int32_t pageCounter;
  int32_t headerSent;  // the job header and job-begin record went out in this job
  // The page.
  ES_FormatterPage page;
  // The pass.
  int32_t inPass;             // 1 from a successful BeginPass to its EndPass
  int32_t pageCarriesHeader;  // the records of this page begin with the job header
  ES_FormatterPass pass;
  int32_t linesReceived;
  int32_t componentMap[4];  // from the renderer's pixel format to the chosen one
  ES_RecordBuffer records;
};

// The factory's create for formatter id 0x6002. The pool reference the caller
// hands on goes to the encoder. NULL when the spec or the resolution is refused
// (reported), or when the stream or the encoder cannot be made.
ES_Formatter* ES_EdgeSinkQPD_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                    ES_WriteCallback callback, int32_t xResolution,
                                    int32_t yResolution, SIF_Services* services);
// Refills the formatter's nine operations, its encoder's (by the codec id) and
// its stream's.
void ES_EdgeSinkQPD_Attach(ES_Formatter* formatter);
