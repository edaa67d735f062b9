/*
 * Keeps a ring of up to SIF_FILTER_RING_MAX line slots in one allocation: count span arrays, then
 * count padded pixel rows, then one padded row of zeros. For each received line a window filter
 * calls Admit, stores the line at writeIndex with Store when Admit gives 1, then calls Taken.
 * Complete tells when the pass height is reached, and Free returns the block.
 */
#include "devices/src/SIF_FilterRing.h"

#include <cstring>

#include "devices/src/SIF_ES_FilterHead.h"
#include "services/SIF_Services.h"

bool SIF_FilterRing_Create(SIF_FilterRing* ring, SIF_Services* services, int32_t count,
                           int32_t width, int32_t bpp, int32_t pad) {
  if (count < 1 || count > SIF_FILTER_RING_MAX || width < 1 || bpp < 1 || pad < 0) return false;
  const size_t spanBytes = static_cast<size_t>(width) * sizeof(ES_Span);
  const size_t rowBytes = static_cast<size_t>(width + 2 * pad) * bpp;
  // Each row carries pad pixels on both sides. For example, width 10, bpp 1, pad 2 and count 3
  // give rows of 14 bytes and a total of 3 x (spanBytes + 14) + 14.
  const size_t bytes = static_cast<size_t>(count) * (spanBytes + rowBytes) + rowBytes;
  auto* block = static_cast<uint8_t*>(SIF_Services_Alloc(services, bytes));
  if (block == nullptr) return false;
  // Clearing the whole block makes the pad bytes and the zero row 0 with no separate pass.
  std::memset(block, 0, bytes);
  *ring = SIF_FilterRing{};
  ring->block = block;
  ring->count = count;
  ring->width = width;
  ring->bpp = bpp;
  uint8_t* at = block;
  for (int32_t i = 0; i < count; ++i) {
    ring->slots[i].spans = reinterpret_cast<ES_Span*>(at);
    at += spanBytes;
  }
  const size_t padBytes = static_cast<size_t>(pad) * bpp;
  for (int32_t i = 0; i < count; ++i) {
    // row points past the left pad, so the bytes from row - pad x bpp up to row + (width + pad) x
    // bpp - 1 lie inside the block.
    ring->slots[i].row = at + padBytes;
    at += rowBytes;
  }
  ring->zero = at + padBytes;
  return true;
}

void SIF_FilterRing_Free(SIF_FilterRing* ring, SIF_Services* services) {
  if (ring->block != nullptr) SIF_Services_Free(services, ring->block);
  *ring = SIF_FilterRing{};
}

// Neither slot nor the span bounds are checked here; spans are expected to lie within 0 to width -
// 1, as Admit's tiling check requires. Literal pixels are copied and their pointer cleared, so the
// slot keeps nothing from the line that Taken gives back.
void SIF_FilterRing_Store(SIF_FilterRing* ring, int32_t slot, const ES_SpanLine* line) {
  SIF_FilterRingSlot& s = ring->slots[slot];
  const int32_t bpp = ring->bpp;
  s.spanCount = line->spanCount;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span span = line->spans[i];
    const int32_t count = span.x1 - span.x0 + 1;
    uint8_t* at = s.row + static_cast<size_t>(span.x0) * bpp;
    if ((span.flags & ES_SPAN_LITERAL) != 0) {
      std::memcpy(at, span.value.pixels, static_cast<size_t>(count) * bpp);
      span.value.pixels = nullptr;
    } else {
      for (int32_t k = 0; k < count; ++k)
        std::memcpy(at + static_cast<size_t>(k) * bpp, span.value.color, bpp);
    }
    s.spans[i] = span;
  }
}

int32_t SIF_FilterRing_Admit(const SIF_FilterRing* ring, SIF_ES_FilterHead* f, ES_SpanLine* line) {
  if (f->linesReceived >= f->height) {
    SIF_ES_FilterHead_ReturnLine(f, line);
    return 0;
  }
  if (ring->block == nullptr || !SIF_ES_FilterHead_Tiles(line, f->width)) {
    SIF_ES_FilterHead_ReturnLine(f, line);
    return -1;
  }
  return 1;
}

void SIF_FilterRing_Taken(SIF_FilterRing* ring, SIF_ES_FilterHead* f, ES_SpanLine* line) {
  // writeIndex wraps at count, so with 3 slots it runs 0, 1, 2, 0, and each new line overwrites
  // the oldest slot.
  ring->writeIndex = (ring->writeIndex + 1) % ring->count;
  f->linesReceived += 1;
  SIF_ES_FilterHead_ReturnLine(f, line);
}

bool SIF_FilterRing_Complete(const SIF_FilterRing* ring, const SIF_ES_FilterHead* f) {
  return ring->block != nullptr && f->linesReceived == f->height;
}
