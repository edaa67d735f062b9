// The part of their record the device codecs (the Ferlin encoder and the JBIG
// codec) share, and what they do with it alike: both page descriptors as
// created, the descriptor chosen for the page, and the pass, whose pixel
// format must be the chosen descriptor's and whose bytes per line follow from
// the layout word.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_SpanLine.h"

struct SIF_Services;

// The layout word that marks pixel-interleaved input (a line holds bytes per
// pixel samples per pixel).
constexpr int32_t SIF_CODEC_PIXEL_INTERLEAVED = 4;

struct SIF_CodecHead {
  int32_t layout;
  // [0] descriptor 1 (flag 1), [1] descriptor 0.
  int32_t bits[2];
  int32_t tagMode[2];
  ES_PixelFormat formats[2];
  // The chosen descriptor.
  int32_t flag;  // ES_DESCRIPTOR_NONE between pages
  int32_t chosenBits;
  int32_t chosenTagMode;
  const ES_PixelFormat* chosen;  // NULL between pages
  // The pass.
  ES_PixelFormat passFormat;
  int32_t width;
  int32_t height;
  int64_t lineBytes;
};

// Lines a codec reports when the pass's pixel format is not the chosen
// descriptor's: the word that differs, then the pass.
struct SIF_CodecHeadLines {
  int32_t type;           // format type
  int32_t bytesPerPixel;  // bytes per pixel
  int32_t words;          // words 2 and 3
  int32_t pass;
};

// Stores the layout word and both descriptors; nothing chosen.
void SIF_CodecHead_Init(SIF_CodecHead* h, int32_t layout, int32_t bits1, int32_t tagMode1,
                        const ES_PixelFormat* pixelFormat1, int32_t bits0, int32_t tagMode0,
                        const ES_PixelFormat* pixelFormat0);
// Chooses descriptor 1 for a non-zero flag, else descriptor 0.
void SIF_CodecHead_Select(SIF_CodecHead* h, int32_t flag);
// Forgets the chosen descriptor.
void SIF_CodecHead_Release(SIF_CodecHead* h);
// The checks a pass begins with: a descriptor chosen, a pixel format, no
// negative size, and a pixel format equal to the chosen one (else reported as
// "Fatal Error at <module>, <line>" with the line of the word that differs,
// then the pass line). On success keeps the pass format and size and the
// bytes per line: (bytes per pixel x width + 7) / 8 for 1 bit, else bytes per
// pixel x width, with pixel-interleaved layout; (width + 7) / 8 for 1 bit,
// else width, without.
bool SIF_CodecHead_BeginPass(SIF_CodecHead* h, SIF_Services* services, const char* module,
                             const SIF_CodecHeadLines& lines, int32_t width, int32_t height,
                             const ES_PixelFormat* pixelFormat);
// Expands a span line into its pixel buffer with the chosen descriptor's
// bytes per pixel: false when no descriptor is chosen or the line cannot be
// expanded.
bool SIF_CodecHead_Expand(const SIF_CodecHead* h, ES_SpanLine* line);
