// Formatter factory of the first generation (formatter ids below 0x6100).
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_WriteCallback.h"

struct ES_Stream;
struct SIF_Services;

// primary: 1 for the job's page chain, 0 for the secondary (fallback) chain.
// NULL for an id without a formatter in this build, 0x6003 included.
ES_Formatter* ES_EdgeSink_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                 ES_WriteCallback callback, int32_t xResolution,
                                 int32_t yResolution, SIF_Services* services);
// Refills the formatter's table (and its chain's) for its id: 1, or 0 for any
// other id (second-generation ids included), table unchanged.
int32_t ES_EdgeSink_Attach(ES_Formatter* formatter, int32_t formatterId);

// What a first-generation formatter keeps of the page descriptor StartPage chose.
struct ES_FormatterPage {
  int32_t flag;  // ES_DESCRIPTOR_NONE outside a page
  int32_t bits;  // ES_DESCRIPTOR_NONE outside a page
  int32_t tagModeLow;
  int32_t tagModeHigh;
  const ES_PixelFormat* chosen;  // into the formatter's spec copy; NULL outside a page
};
// Descriptor 1 of the spec for a flag other than 0, else descriptor 0.
void ES_FormatterPage_Choose(ES_FormatterPage* page, const ES_SinkSpec* spec, int32_t flag);
void ES_FormatterPage_Release(ES_FormatterPage* page);
inline bool ES_FormatterPage_IsChosen(const ES_FormatterPage* page) {
  return page->chosen != nullptr && page->bits != ES_DESCRIPTOR_NONE;
}

// A formatter's Destroy: its encoder, its stream (either may be NULL), then the
// record, whatever a part answers. 0, or 1 when the encoder's destruction failed,
// 2 when (only) the stream's did.
int32_t ES_EdgeSink_DestroyParts(SIF_Services* services, void* record, ES_Encoder* encoder,
                                 ES_Stream* stream);
