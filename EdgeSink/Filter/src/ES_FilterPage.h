// The page and pass state the first-generation filters share: their two page
// descriptors, the one selected and the pass's size and line count, with the
// operations that keep it and pass the call on to the inner stage, the slots of
// ES_EncoderOps built on them and the making of a filter record that keeps it as
// `page`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Filter.h"

struct ES_FilterPage {
  int32_t bits1;  // page descriptor 1
  ES_PixelFormat format1;
  int32_t bits0;  // page descriptor 0
  ES_PixelFormat format0;
  int32_t flag;  // ES_DESCRIPTOR_NONE when none is selected
  int32_t bits;  // of the selected descriptor
  const ES_PixelFormat* selected;
  ES_PixelFormat passFormat;  // the one stated at BeginPass
  int32_t width;
  int32_t height;
  int32_t lines;
};

// The two descriptors, none selected.
void ES_FilterPage_Init(ES_FilterPage* page, int32_t bits1, const ES_PixelFormat* format1,
                        int32_t bits0, const ES_PixelFormat* format0);
// Selects descriptor 1 (flag not 0) or 0, then the inner stage's SelectDescriptor.
int32_t ES_FilterPage_Select(ES_FilterPage* page, ES_Encoder* inner, int32_t flag,
                             const void* pageRecord);
// Forgets the descriptor, then the inner stage's ReleaseDescriptor.
int32_t ES_FilterPage_Release(ES_FilterPage* page, ES_Encoder* inner, int32_t reserved);
// -1 without a selected descriptor; else keeps the pass and begins it in the
// inner stage with the selected descriptor's pixel format.
int32_t ES_FilterPage_Begin(ES_FilterPage* page, ES_Encoder* inner, int32_t width, int32_t height,
                            const ES_PixelFormat* pixelFormat);
// -1 when the lines received are not the pass's height, else the inner stage's EndPass.
int64_t ES_FilterPage_End(const ES_FilterPage* page, ES_Encoder* inner);
// Destroy of a filter that holds a pool reference: the inner stage, then the
// reference; the record (which begins with `head`) is freed, 0. When the release
// fails the record is kept and the result is 1.
int32_t ES_FilterPage_Destroy(ES_Filter* head, SIF_Services* services);

// A record of `bytes`, zero-filled, from the services; NULL without memory.
void* ES_FilterPage_Alloc(SIF_Services* services, size_t bytes);

// A filter's record, which begins with its ES_Filter `head`, then `caps`,
// `services`, `inputKind` and `page`: those set (inner stage and pool in the
// head, the two descriptors in the page, none selected), the rest zero. NULL
// without memory.
template <typename F>
F* ES_FilterPage_NewRecord(SIF_Services* services, ES_Encoder* inner, ES_LinePool* pool,
                           const ES_StageCaps* caps, int32_t inputKind, int32_t bits1,
                           const ES_PixelFormat* format1, int32_t bits0,
                           const ES_PixelFormat* format0) {
  auto* f = static_cast<F*>(ES_FilterPage_Alloc(services, sizeof(F)));
  if (f == nullptr) return nullptr;
  f->head.inner = inner;
  f->head.pool = pool;
  f->caps = caps;
  f->services = services;
  f->inputKind = inputKind;
  ES_FilterPage_Init(&f->page, bits1, format1, bits0, format0);
  return f;
}

// The slots, over a record that begins with its ES_Filter head and keeps `page`.
template <typename F>
int32_t ES_FilterPage_SelectSlot(ES_Encoder* stage, int32_t flag, const void* pageRecord) {
  F* f = reinterpret_cast<F*>(stage);
  return ES_FilterPage_Select(&f->page, f->head.inner, flag, pageRecord);
}

template <typename F>
int32_t ES_FilterPage_ReleaseSlot(ES_Encoder* stage, int32_t reserved) {
  F* f = reinterpret_cast<F*>(stage);
  return ES_FilterPage_Release(&f->page, f->head.inner, reserved);
}

template <typename F>
int32_t ES_FilterPage_BeginSlot(ES_Encoder* stage, int32_t width, int32_t height,
                                const ES_PixelFormat* pixelFormat) {
  F* f = reinterpret_cast<F*>(stage);
  return ES_FilterPage_Begin(&f->page, f->head.inner, width, height, pixelFormat);
}

template <typename F>
int64_t ES_FilterPage_EndSlot(ES_Encoder* stage) {
  F* f = reinterpret_cast<F*>(stage);
  return ES_FilterPage_End(&f->page, f->head.inner);
}
