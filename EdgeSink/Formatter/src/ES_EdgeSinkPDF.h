// ES_EdgeSinkPDF (formatter type 0x6001): writes a whole job as one PDF 1.3
// document, every page one uncompressed image painted over the page. 8-bit
// gray, RGB or CMYK pages go as span lines to the null encoder; 1-bit pages go
// through the error-diffusion (6) and separation-to-contone (5) filters first.
// Object offsets are kept in a table that grows from the output pool; a page is
// counted, and the document header written, only once its bytes go out. After a
// page failed part way through the document, no further page is taken and the
// job ends without a trailer.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"

// PDF user space: 72 units per inch.
constexpr int32_t ES_PDF_UNITS_PER_INCH = 72;
constexpr int32_t ES_PDF_TEXT_BYTES = 4096;

struct ES_EdgeSinkPDF {
  ES_Formatter base;
  ES_SinkSpec spec;  // pixel formats rewritten, filter list emptied for 8-bit pages
  SIF_Services* services;
  ES_Encoder* chain;  // outermost stage
  ES_Stream* stream;
  ES_LinePool* pool;
  int64_t* offsets;  // offsets[i]: byte offset of object i + 1
  int64_t offsetCapacity;
  int64_t pages;   // pages whose bytes went out whole
  int64_t offset;  // bytes handed to the stream since the job start
  int32_t xResolution;
  int32_t yResolution;
  int32_t headerOut;  // the document header went out
  int32_t broken;     // a page failed after some of its bytes were handed on
  int32_t inPass;     // a pass began and has not ended
  ES_FormatterPage page;
  ES_FormatterPass pass;
  int32_t lines;
  int32_t map[4];
  int32_t gray;  // invert gray bytes: the chosen pixel type 0 holds amounts of black
  int32_t textLength;
  char text[ES_PDF_TEXT_BYTES];
};

ES_Formatter* ES_EdgeSinkPDF_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                    ES_WriteCallback callback, int32_t xResolution,
                                    int32_t yResolution, SIF_Services* services);
// Refills the formatter's operations, its chain's and its stream's.
void ES_EdgeSinkPDF_Attach(ES_Formatter* formatter);

// The text of a float as "%f" prints it, whatever the locale. Bytes written (at
// most size - 1), the text ended by a zero.
int32_t ES_PDF_FormatFixed(char* out, int32_t size, float value);
