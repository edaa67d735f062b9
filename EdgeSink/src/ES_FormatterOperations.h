// The formatter operations first-generation formatters share, as templates over
// their records, each of which has the fields a template uses: the job's page
// counter, the page descriptor chosen for the stage chain in front of the
// stream, lines from that chain or from the line pool, and the destroy of chain,
// stream and record. What a pass writes, each format's own, stays with its
// formatter.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_LinePool.h"

template <typename F>
F* ES_Formatter_Record(ES_Formatter* formatter) {
  return reinterpret_cast<F*>(formatter);
}

// StartJob of a formatter whose job is its page counter: it starts again; 0.
template <typename F>
int32_t ES_Formatter_StartJob(ES_Formatter* formatter, int32_t*, int32_t) {
  ES_Formatter_Record<F>(formatter)->pageCounter = 0;
  return 0;
}

// StartPage: the spec's descriptor for the flag is chosen, then the chain selects it.
template <typename F, ES_Encoder* F::*Chain = &F::encoder>
int32_t ES_Formatter_StartPage(ES_Formatter* formatter, int32_t flag, const void* pageRecord) {
  F* f = ES_Formatter_Record<F>(formatter);
  ES_FormatterPage_Choose(&f->page, &f->spec, flag);
  ES_Encoder* chain = f->*Chain;
  return chain->ops.SelectDescriptor(chain, flag, pageRecord);
}

// EndPage: no descriptor is chosen any more, and the chain releases its own.
template <typename F, ES_Encoder* F::*Chain = &F::encoder>
int32_t ES_Formatter_EndPage(ES_Formatter* formatter, int32_t reserved) {
  F* f = ES_Formatter_Record<F>(formatter);
  ES_FormatterPage_Release(&f->page);
  ES_Encoder* chain = f->*Chain;
  return chain->ops.ReleaseDescriptor(chain, reserved);
}

// GetLine of a formatter in front of a stage chain: the chain's line.
template <typename F, ES_Encoder* F::*Chain = &F::encoder>
ES_SpanLine* ES_Formatter_ChainLine(ES_Formatter* formatter) {
  ES_Encoder* chain = ES_Formatter_Record<F>(formatter)->*Chain;
  return chain->ops.GetLine(chain);
}

// GetLine of a formatter without an encoder: a line of the pool.
template <typename F>
ES_SpanLine* ES_Formatter_PoolLine(ES_Formatter* formatter) {
  return ES_LinePool_GetLine(ES_Formatter_Record<F>(formatter)->pool);
}

// Destroy: the chain, the stream, the record (ES_EdgeSink_DestroyParts).
template <typename F, ES_Encoder* F::*Chain = &F::encoder>
int32_t ES_Formatter_Destroy(ES_Formatter* formatter) {
  F* f = ES_Formatter_Record<F>(formatter);
  return ES_EdgeSink_DestroyParts(f->services, f, f->*Chain, f->stream);
}

// The table of a formatter in front of an encoder that chooses page descriptors:
// the shared StartPage, EndPage, GetLine and Destroy around the formatter's own
// job, pass and line operations.
template <typename F>
ES_FormatterOps ES_Formatter_EncoderOps(decltype(ES_FormatterOps::StartJob) startJob,
                                        decltype(ES_FormatterOps::EndJob) endJob,
                                        decltype(ES_FormatterOps::BeginPass) beginPass,
                                        decltype(ES_FormatterOps::EndPass) endPass,
                                        decltype(ES_FormatterOps::PutLine) putLine) {
  return {startJob,
          endJob,
          ES_Formatter_StartPage<F>,
          ES_Formatter_EndPage<F>,
          beginPass,
          endPass,
          ES_Formatter_ChainLine<F>,
          putLine,
          ES_Formatter_Destroy<F>};
}
