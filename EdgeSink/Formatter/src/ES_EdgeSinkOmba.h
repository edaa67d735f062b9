// ES_EdgeSinkOmba (formatter type 0): frames a page made by one compressing
// encoder, the Omba encoder (codec 1, single-stream form) or the Tarn21 encoder
// (codec 2), behind an ES_OmbaPageHeader. On the job's page chain the page goes
// out through a direct stream (codec 1) or a temporary-file stream (codec 2,
// whose header is computed at the end of the page and sent ahead of it); on the
// secondary chain it stores fallback base pages through a file write stream
// into the base-page file the pass names, with the 32-byte header.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"

struct ES_EdgeSinkOmba {
  ES_Formatter base;
  SIF_Services* services;
  ES_Encoder* encoder;
  ES_Stream* stream;
  ES_LinePool* pool;
  ES_SinkSpec spec;
  int32_t pageCounter;
  int32_t streamKind;
  ES_FormatterPage page;
  ES_FormatterPass pass;
};

// The factory's create for formatter id 0. primary: 1 for the job's page chain,
// 0 for the secondary (fallback) chain. The pool reference the caller hands on
// for this chain goes to the encoder. NULL when the spec is refused (reported),
// or when the stream or the encoder cannot be made.
ES_Formatter* ES_EdgeSinkOmba_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                     ES_WriteCallback callback, int32_t xResolution,
                                     int32_t yResolution, SIF_Services* services);
// Refills the formatter's nine operations, its encoder's (by the spec's codec id)
// and its stream's.
void ES_EdgeSinkOmba_Attach(ES_Formatter* formatter);

// The record of an Omba or Mirol image formatter with its stream of streamKind and
// its encoder: the spec's codec (the Omba encoder in its single-stream form), told
// the resolutions when it is the Tarn21 encoder. NULL when the stream or the
// encoder cannot be made.
ES_EdgeSinkOmba* ES_EdgeSinkOmba_Make(const ES_SinkSpec* spec, ES_LinePool* pool,
                                      int32_t streamKind, ES_WriteCallback callback,
                                      int32_t xResolution, int32_t yResolution,
                                      SIF_Services* services);
// BeginPass and EndPass of both formatters, which differ only in the framing:
// `framed`, the Omba page header and the page's message (the Omba formatter), or
// neither (the Mirol image form). BeginPass counts the page, keeps the pass,
// reports `noPageLine` of `module` when no page was started (-1), opens the
// stream on the pass buffer and begins the encoder's pass; EndPass ends the
// encoder's pass and sends the page.
int32_t ES_EdgeSinkOmba_BeginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size,
                                  int32_t width, int32_t height, const ES_PixelFormat* pixelFormat,
                                  const int32_t* outputHandles, bool framed, const char* module,
                                  int32_t noPageLine);
int32_t ES_EdgeSinkOmba_EndPass(ES_Formatter* formatter, bool framed);
// Refills the nine operations, the other seven being those both formatters share
// over this record, then the encoder's (by the spec's codec id) and the stream's.
void ES_EdgeSinkOmba_AttachPasses(ES_Formatter* formatter,
                                  decltype(ES_FormatterOps::BeginPass) beginPass,
                                  decltype(ES_FormatterOps::EndPass) endPass);
