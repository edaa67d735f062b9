// The job and page operations both Vantor sinks share (the first-generation
// sink and the EdgeSink2 sink): the page count, the job-end record, the page
// record and the chain's descriptor; and the line operations, shared with the
// KVR sink. Each sink record has the fields used here; only where its command
// stream goes differs.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "devices/src/SIF_CommandStream.h"

template <typename Sink>
int32_t SIF_Vantor_StartJob(Sink* s) {
  s->pageCount = 0;
  s->value81 = 0;
  return 0;
}

template <typename Sink>
int32_t SIF_Vantor_EndJob(Sink* s, const SIF_CommandStream& commands) {
  return SIF_CommandStream_JobEnd(&commands, s->pageCount);
}

template <typename Sink>
int32_t SIF_Vantor_StartPage(Sink* s, int32_t flag, const void* pageRecord) {
  ES_FormatterPage_Choose(&s->page, &s->spec, flag);
  SIF_PageRecord_Copy(s->record, pageRecord);
  return s->chain->ops.SelectDescriptor(s->chain, flag, s->spec.jobContext);
}

template <typename Sink>
int32_t SIF_Vantor_EndPage(Sink* s, int32_t reserved) {
  ES_FormatterPage_Release(&s->page);
  return s->chain->ops.ReleaseDescriptor(s->chain, reserved);
}

// The line operations, which the KVR sink shares too: a line from the stage
// chain; a line to it, 2 when the chain refuses it, else counted in the pass.
template <typename Sink>
ES_SpanLine* SIF_Vantor_GetLine(ES_Formatter* formatter) {
  Sink* s = reinterpret_cast<Sink*>(formatter);
  return s->chain->ops.GetLine(s->chain);
}

template <typename Sink>
int32_t SIF_Vantor_PutLine(ES_Formatter* formatter, ES_SpanLine* line) {
  Sink* s = reinterpret_cast<Sink*>(formatter);
  if (s->chain->ops.PutLine(s->chain, line) < 0) return 2;
  s->linesReceived += 1;
  return 0;
}
