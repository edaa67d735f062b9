// The page and pass state the screening filters share: the selected page
// descriptor and the pass's size and line count, with the operations that keep
// it and pass the call on to the inner stage.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"

struct ES_FilterPage {
  int32_t flag;  // ES_DESCRIPTOR_NONE when none is selected
  const ES_PixelFormat* selected;
  ES_PixelFormat passFormat;  // the one stated at BeginPass
  int32_t width;
  int32_t height;
  int32_t lines;
};

void ES_FilterPage_Init(ES_FilterPage* page);
// Keeps the flag and the descriptor's pixel format, then the inner stage's SelectDescriptor.
int32_t ES_FilterPage_Select(ES_FilterPage* page, ES_Encoder* inner, int32_t flag,
                             const ES_PixelFormat* selected, const void* pageRecord);
// Forgets the descriptor, then the inner stage's ReleaseDescriptor.
int32_t ES_FilterPage_Release(ES_FilterPage* page, ES_Encoder* inner, int32_t reserved);
// -1 without a selected descriptor; else keeps the pass and begins it in the
// inner stage with the selected descriptor's pixel format.
int32_t ES_FilterPage_Begin(ES_FilterPage* page, ES_Encoder* inner, int32_t width, int32_t height,
                            const ES_PixelFormat* pixelFormat);
// -1 when the lines received are not the pass's height, else the inner stage's EndPass.
int64_t ES_FilterPage_End(const ES_FilterPage* page, ES_Encoder* inner);
