// ES_EdgeSinkVOLMIRA (formatter type 0x6004): writes a job for a raster printer:
// a PJL prologue that enters the VOLMIRA raster language and the job-begin
// record ahead of the first page that goes out, then per page the page-begin
// record, the line records of the delta-row encoder and the page end; the
// job-end record closes a job whose prologue went out. Everything leaves through
// one direct stream as its window fills or a record is flushed.
#pragma once

#include <cstdint>

#include "EdgeSink/Formatter/src/ES_RecordBuffer.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"

struct ES_EdgeSinkVOLMIRA {
  ES_Formatter base;
  ES_SinkSpec spec;
  SIF_Services* services;
  ES_Encoder* encoder;  // ES_VOLMIRAEncoder
  ES_Stream* stream;    // ES_DirectStream
  ES_LinePool* pool;
  int32_t pageCounter;
  int32_t xResolution;
  int32_t prologueSent;  // the prologue and job-begin record went out in this job
  // The pass.
  int32_t inPass;
  ES_PixelFormat passFormat;  // the renderer's
  int32_t width;
  int32_t height;
  int32_t linesReceived;
  ES_PixelFormat encoderFormat;
  ES_RecordBuffer records;
};

// The factory's create for formatter id 0x6004; the spec's codec must be 4 (the
// delta-row encoder), else it is refused (reported). The pool reference the
// caller hands on goes to the encoder. NULL when the stream or the encoder
// cannot be made.
ES_Formatter* ES_EdgeSinkVOLMIRA_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                        int32_t primary, ES_WriteCallback callback,
                                        int32_t xResolution, int32_t yResolution,
                                        SIF_Services* services);
// Refills the formatter's nine operations, its encoder's and its stream's.
void ES_EdgeSinkVOLMIRA_Attach(ES_Formatter* formatter);
