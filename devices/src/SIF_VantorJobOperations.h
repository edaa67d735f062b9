// The job and page operations both Vantor sinks share (the first-generation
// sink and the EdgeSink2 sink): the page count, the job-end record, the page
// record and the chain's descriptor. Each sink record has the fields used
// here; only where its command stream goes differs.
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
