/*
 * Stores both page descriptors as created, chooses one per page, and checks each pass against the
 * chosen one. Init stores the layout word and the two descriptors, then releases, so nothing is
 * chosen until Select; Release returns to that state between pages. BeginPass and Expand both need
 * a chosen descriptor. BeginPass compares the pass pixel format word by word with the chosen
 * descriptor, reports the first mismatch, and otherwise records the pass size and bytes per line.
 */
#include "devices/src/SIF_CodecHead.h"

#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_SinkSpec.h"

namespace {

// The line of the first word that differs from the chosen descriptor's, or 0.
int32_t formatMismatch(const SIF_CodecHeadLines& lines, const ES_PixelFormat& chosen,
                       const ES_PixelFormat& given) {
  // The tests run in this order, so only the first differing word's line is returned. fourthByte
  // and order share one line, lines.words.
  if (given.type != chosen.type) return lines.type;
  if (given.bytesPerPixel != chosen.bytesPerPixel) return lines.bytesPerPixel;
  if (given.fourthByte != chosen.fourthByte || given.order != chosen.order) return lines.words;
  return 0;
}

}  // namespace

void SIF_CodecHead_Init(SIF_CodecHead* h, int32_t layout, int32_t bits1, int32_t tagMode1,
                        const ES_PixelFormat* pixelFormat1, int32_t bits0, int32_t tagMode0,
                        const ES_PixelFormat* pixelFormat0) {
  h->layout = layout;
  h->bits[0] = bits1;
  h->tagMode[0] = tagMode1;
  h->formats[0] = *pixelFormat1;
  h->bits[1] = bits0;
  h->tagMode[1] = tagMode0;
  h->formats[1] = *pixelFormat0;
  // Leaves flag at ES_DESCRIPTOR_NONE and chosen null, so BeginPass and Expand fail until Select
  // is called.
  SIF_CodecHead_Release(h);
}

void SIF_CodecHead_Select(SIF_CodecHead* h, int32_t flag) {
  // Any non-zero flag picks slot 0, descriptor 1; for example flag 2 gives index 0 and flag 0
  // gives index 1.
  const int32_t i = flag != 0 ? 0 : 1;
  h->flag = flag;
  h->chosenBits = h->bits[i];
  h->chosenTagMode = h->tagMode[i];
  // Points into this record's own formats array, not at the caller's descriptor passed to Init.
  h->chosen = &h->formats[i];
}

void SIF_CodecHead_Release(SIF_CodecHead* h) {
  h->flag = ES_DESCRIPTOR_NONE;
  h->chosen = nullptr;
}

bool SIF_CodecHead_BeginPass(SIF_CodecHead* h, SIF_Services* services, const char* module,
                             const SIF_CodecHeadLines& lines, int32_t width, int32_t height,
                             const ES_PixelFormat* pixelFormat) {
  // These failures return false without reporting anything.
  if (h->chosen == nullptr || pixelFormat == nullptr || width < 0 || height < 0) return false;
  const int32_t mismatch = formatMismatch(lines, *h->chosen, *pixelFormat);
  if (mismatch != 0) {
    // Two reports go out, the differing word's line and then the pass line, and the pass fields
    // keep their earlier values.
    ES_ReportFatalError(services, module, mismatch);
    ES_ReportFatalError(services, module, lines.pass);
    return false;
  }
  h->passFormat = *pixelFormat;
  h->width = width;
  h->height = height;
  // Widened to 64 bits so the product with width is formed without 32-bit overflow. For 3 bytes
  // per pixel and width 10 at 1 bit: interleaved gives (30 + 7) / 8 = 4, otherwise (10 + 7) / 8 =
  // 2.
  const int64_t bytes = pixelFormat->bytesPerPixel;
  const bool oneBit = h->chosenBits == 1;
  if (h->layout == SIF_CODEC_PIXEL_INTERLEAVED)
    h->lineBytes = oneBit ? (bytes * width + 7) / 8 : bytes * width;
  else
    h->lineBytes = oneBit ? (static_cast<int64_t>(width) + 7) / 8 : width;
  return true;
}

bool SIF_CodecHead_Expand(const SIF_CodecHead* h, ES_SpanLine* line) {
  // Also false when ES_SpanLine_Expand returns any non-zero value.
  return h->chosen != nullptr && ES_SpanLine_Expand(line, h->chosen->bytesPerPixel) == 0;
}
