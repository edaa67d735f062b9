// ES_EdgeSinkOmbaSep (formatter type 0x6000): writes CMYK pages as four
// separately coded planes. The Omba encoder in its plane form codes each plane
// into its own spool stream of a sub-stream set; at the end of the page a 36-byte
// header with the paper code and the byte count of each plane goes out, then the
// four planes in order.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_Stream.h"

constexpr int32_t ES_OMBASEP_HEADER_BYTES = 36;
constexpr int32_t ES_OMBASEP_PLANES = 4;

struct ES_EdgeSinkOmbaSep {
  ES_Formatter base;
  ES_SinkSpec spec;
  SIF_Services* services;
  ES_Encoder* encoder;
  ES_Stream* stream;  // ES_SubStreamSet, one plane per byte of the pool's pixels
  ES_LinePool* pool;
  int32_t xResolution;
  int32_t yResolution;
  int32_t pageCounter;
  ES_FormatterPage page;
  ES_FormatterPass pass;
};

// The factory's create for formatter id 0x6000. The pool reference the caller
// hands on goes to the encoder. NULL when the spec is refused (reported), or when
// the stream or the encoder cannot be made.
ES_Formatter* ES_EdgeSinkOmbaSep_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                        int32_t primary, ES_WriteCallback callback,
                                        int32_t xResolution, int32_t yResolution,
                                        SIF_Services* services);
// Refills the formatter's nine operations, its encoder's and its stream's.
void ES_EdgeSinkOmbaSep_Attach(ES_Formatter* formatter);
// Writes the page header into out (36 bytes): paper code, width, height, 1, 3 for
// an untagged page (else 0), the four plane byte counts, big-endian. false when a
// count does not fit the header's 32-bit field.
bool ES_OmbaSepHeader_Build(uint8_t out[ES_OMBASEP_HEADER_BYTES], uint8_t paperCode,
                            int32_t width, int32_t height, int32_t tagModeLow,
                            const int64_t planeBytes[ES_OMBASEP_PLANES]);
