// ES_EdgeSinkMirolImage (formatter type 0x2000): the Mirol image form, the
// page data of the Tarn21 encoder with no header of its own, written through a
// temporary-file stream so that a page over its byte target can be coded again
// before anything reaches the output. Its record and most operations are those
// of the Omba formatter (ES_EdgeSinkOmba).
#pragma once

#include <cstdint>

#include "EdgeSink/Formatter/src/ES_EdgeSinkOmba.h"

// The factory's create for formatter id 0x2000. The pool reference the caller
// hands on goes to the encoder. NULL for a spec that does not name codec 2
// (reported), or when the stream or the encoder cannot be made.
ES_Formatter* ES_EdgeSinkMirolImage_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                           int32_t primary, ES_WriteCallback callback,
                                           int32_t xResolution, int32_t yResolution,
                                           SIF_Services* services);
// Refills the formatter's nine operations, its encoder's and its stream's.
void ES_EdgeSinkMirolImage_Attach(ES_Formatter* formatter);
