// ES_OmbaStreamWriter: the single-stream form of the Omba line code, written
// straight into the output stream's window at its cursor. When the window is
// full the stream's Ensure makes room; the writer never stores past the window.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Omba/src/ES_OmbaBitWriter.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaWriter.h"

struct SIF_Services;

struct ES_OmbaStreamWriter {
  ES_OmbaWriter base;
  ES_Stream* stream;
  SIF_Services* services;
  ES_OmbaBitWriter bits;
  int32_t components;
  int32_t tagFlag;
  int32_t tagFirst;
};

// NULL without memory.
ES_OmbaWriter* ES_OmbaStreamWriter_Create(SIF_Services* services);
