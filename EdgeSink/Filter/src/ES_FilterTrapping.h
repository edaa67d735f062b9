// ES_FilterTrapping (first-generation filter type 9): where two differently
// coloured areas meet, overwrites up to two pixels on each side of the edge with
// trap colours derived from both colours, so that a small misregistration of the
// printer's colour planes leaves no gap. It takes span lines of 4-byte pixels
// (three colour bytes and a tag byte, first or last), decides on the third line
// of a four-line window, spreads traps up to two lines up and one line down, and
// so hands each line on three lines after it arrived, every span literal. Pages
// of descriptor flag 1 pass through unchanged.
#pragma once

#include <cstdint>

#include "EdgeSink/Filter/src/ES_FilterPage.h"
#include "EdgeSink/src/ES_Filter.h"

struct ES_FilterTrapping {
  ES_Filter head;  // operations, inner stage, pool
  const ES_StageCaps* caps;
  SIF_Services* services;
  int32_t inputKind;
  ES_FilterPage page;  // both descriptors, the selected one, pass format, size, lines received
  int32_t mode;        // ES_TRAPPING_* of the pass
  int32_t thresholds[3];
  int32_t tagOffset;     // byte of the tag in a pixel
  int32_t colourOffset;  // byte of colour component 0
  int32_t imageRun;
  int32_t rowsProcessed;
  uint8_t* source[4];  // the window as the lines arrived, rows y - 2 to y + 1
  uint8_t* output[4];  // the same rows with the traps written
  uint8_t* windows;    // the memory of both windows
  uint32_t trapX;      // trap colour of the current pixel's side
  uint32_t trapY;      // trap colour of the neighbour's side
  ES_SpanLine* held[4];  // oldest first
};

// Modes of a pass.
constexpr int32_t ES_TRAPPING_IDLE = 0;
constexpr int32_t ES_TRAPPING_PASS_THROUGH = 1;
constexpr int32_t ES_TRAPPING_ACTIVE = 2;
constexpr int32_t ES_TRAPPING_FAILED = 3;

// parameter 4 selects the thresholds 230, 235, 195, any other 240, 240, 210.
// inputKind must be span lines (ES_LINE_SPAN); other kinds are refused
// (reported). NULL also without memory.
ES_Encoder* ES_FilterTrapping_Create(int32_t parameter, int32_t inputKind, int32_t bits1,
                                     const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                     const ES_PixelFormat* pixelFormat0, ES_Encoder* inner,
                                     ES_LinePool* pool, SIF_Services* services);
void ES_FilterTrapping_Attach(ES_Encoder* filter);
