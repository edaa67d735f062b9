/*
 * Operates on span lines in place. Solid spans carry their colour in the span; literal spans point
 * at their pixels in the line's buffer, at x0 times bytes per pixel. Each operation walks the
 * spans in order, and those that write pixels skip spans with an unusable range. Copy duplicates
 * spans and moves literal pointers into the target buffer. Expand, SetTagByte and ToPlanes turn
 * solid colours into real pixels or planes, and Reorder changes the pixel size through a component
 * map, walking in whichever direction lets it rewrite the buffer in place. Validate checks the
 * invariants the others rely on, and the tag painters are diagnostics.
 */
#include "EdgeSink/src/ES_SpanLine.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

bool isLiteral(const ES_Span& span) { return (span.flags & ES_SPAN_LITERAL) != 0; }
// Every pixel-writing operation silently skips a span that starts left of 0 or ends before it
// starts.
bool usable(const ES_Span& span) { return span.x0 >= 0 && span.x1 >= span.x0; }
// The end is inclusive: x0 = 3 and x1 = 5 give 3 pixels.
int32_t spanLength(const ES_Span& span) { return span.x1 - span.x0 + 1; }

uint8_t* pixelAt(const ES_SpanLine* line, int32_t x, int32_t bytesPerPixel) {
  return line->pixels + static_cast<ptrdiff_t>(x) * bytesPerPixel;
}

// Fills n pixels at p with the first bytesPerPixel bytes of colour.
void fillPixels(uint8_t* p, int32_t n, const uint8_t color[4], int32_t bytesPerPixel) {
  // Other sizes write nothing; Expand and PaintTags check usableBytes before calling.
  switch (bytesPerPixel) {
    case 1:
      std::memset(p, color[0], static_cast<size_t>(n));
      break;
    case 3:
      for (int32_t i = 0; i < n; ++i, p += 3) {
        p[0] = color[0];
        p[1] = color[1];
        p[2] = color[2];
      }
      break;
    case 4:
      for (int32_t i = 0; i < n; ++i, p += 4) std::memcpy(p, color, 4);
      break;
    default:
      break;
  }
}

// Byte i of a reordered pixel: source byte map[i] when it names one, else 0.
uint8_t mapped(const uint8_t* source, const int32_t map[4], int32_t i, int32_t sourceBytes) {
  // Negative entries (spare, missing, absent) and indices past the source pixel all give 0.
  int32_t j = map[i];
  return j >= 0 && j < sourceBytes ? source[j] : 0;
}

void reorderColor(ES_Span& span, const int32_t map[4], int32_t sourceBytes, int32_t targetBytes) {
  // The colour is copied first because the map may read a byte that an earlier target byte already
  // replaced, e.g. map {2, 1, 0} swaps bytes 0 and 2.
  uint8_t old[4];
  std::memcpy(old, span.value.color, 4);
  for (int32_t i = 0; i < 4; ++i)
    span.value.color[i] = i < targetBytes ? mapped(old, map, i, sourceBytes) : 0;
}

void reorderPixel(uint8_t* target, const uint8_t* source, const int32_t map[4], int32_t sourceBytes,
                  int32_t targetBytes) {
  // Source and target can overlap in the same buffer, so the source pixel is read into a zeroed
  // copy before any target byte is written.
  uint8_t old[4] = {0, 0, 0, 0};
  std::memcpy(old, source, static_cast<size_t>(sourceBytes));
  for (int32_t i = 0; i < targetBytes; ++i) target[i] = mapped(old, map, i, sourceBytes);
}

bool usableBytes(int32_t bytesPerPixel) {
  return bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4;
}

// Fixed colours by tag class (graphics, text, image, background), bytes in memory order.
constexpr uint8_t TAG_COLORS[4][4] = {
    {0xC0, 0x40, 0x40, 0x00},
    {0x40, 0x40, 0xC0, 0x00},
    {0x40, 0xC0, 0x40, 0x00},
    {0xE0, 0xE0, 0xE0, 0x00},
};
// Indexed by tag class like TAG_COLORS, and used only for one-byte pixels.
constexpr uint8_t TAG_GRAYS[4] = {0x60, 0x20, 0xA0, 0xE0};

// A lighter form of a colour: halfway to white, or to no ink for four-component pixels.
uint8_t lighter(uint8_t v, int32_t type) {
  // Example: 0x40 becomes 0x40 + 0xBF / 2 = 0x9F for types 0 to 3, and 0x40 / 2 = 0x20 for type 4.
  return type == 4 ? static_cast<uint8_t>(v / 2) : static_cast<uint8_t>(v + (255 - v) / 2);
}

}  // namespace

int32_t ES_SpanLine_Copy(const ES_SpanLine* source, ES_SpanLine* target, int32_t bytesPerPixel) {
  target->spanCount = source->spanCount;
  target->pixelData = source->pixelData;
  for (int32_t i = 0; i < source->spanCount; ++i) {
    const ES_Span& from = source->spans[i];
    ES_Span& to = target->spans[i];
    to = from;
    // Literal pointers are rebased to the target buffer at the same x, so no target span points
    // into the source line.
    if (isLiteral(from)) to.value.pixels = pixelAt(target, from.x0, bytesPerPixel);
    // The overlap check only prints; the copy goes on. A span that starts at x = 0 is not checked.
    if (i > 0 && from.x0 != 0 && source->spans[i - 1].x1 >= from.x0) std::fputs("err\n", stderr);
  }
  // Pixels are copied up to the last span's x1, e.g. x1 = 99 with 3 bytes per pixel copies 300
  // bytes. With no pixel data, only the spans are copied.
  if (source->pixelData != ES_PIXELS_NONE && source->spanCount > 0) {
    int64_t bytes =
        (static_cast<int64_t>(source->spans[source->spanCount - 1].x1) + 1) * bytesPerPixel;
    if (bytes > 0) std::memcpy(target->pixels, source->pixels, static_cast<size_t>(bytes));
  }
  return 0;
}

int32_t ES_SpanLine_Expand(ES_SpanLine* line, int32_t bytesPerPixel) {
  if (!usableBytes(bytesPerPixel)) return 1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& span = line->spans[i];
    // Literal spans already hold their pixels, so only solid colours are written.
    if (isLiteral(span) || !usable(span)) continue;
    fillPixels(pixelAt(line, span.x0, bytesPerPixel), spanLength(span), span.value.color,
               bytesPerPixel);
  }
  return 0;
}

int32_t ES_SpanLine_SetTagByte(ES_SpanLine* line, const ES_PixelFormat* format,
                               const int32_t values[4]) {
  if (format == nullptr || (format->type != 2 && format->type != 3)) return -1;
  if (format->bytesPerPixel != 4 || (format->fourthByte != 1 && format->fourthByte != 2)) return -1;
  // fourthByte 1 puts the tag in byte 0 and 2 puts it in byte 3; the other three bytes keep their
  // places.
  const bool first = format->fourthByte == 1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& span = line->spans[i];
    if (!usable(span)) continue;
    // The tag class (0 to 3) indexes values, and only the low byte is stored: 0x1FF writes 0xFF.
    const uint8_t tag = static_cast<uint8_t>(values[span.flags & ES_SPAN_TAG_MASK] & 0xFF);
    uint8_t* p = pixelAt(line, span.x0, 4);
    const int32_t n = spanLength(span);
    // Literal pixels keep their colour bytes; only the spare byte is overwritten.
    if (isLiteral(span)) {
      for (int32_t k = 0; k < n; ++k, p += 4) p[first ? 0 : 3] = tag;
      continue;
    }
    // A solid span's colour, with the tag put in, is written as full pixels, while the span itself
    // stays solid and keeps its colour.
    uint8_t pixel[4];
    std::memcpy(pixel, span.value.color, 4);
    pixel[first ? 0 : 3] = tag;
    for (int32_t k = 0; k < n; ++k, p += 4) std::memcpy(p, pixel, 4);
  }
  return 0;
}

int32_t ES_SpanLine_ToPlanes(const ES_SpanLine* line, uint8_t* const planes[4],
                             int32_t bytesPerPixel) {
  if (!usableBytes(bytesPerPixel)) return 1;
  // Every plane below bytesPerPixel must exist; planes past it are not touched.
  for (int32_t k = 0; k < bytesPerPixel; ++k)
    if (planes[k] == nullptr) return 1;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& span = line->spans[i];
    if (!usable(span)) continue;
    const int32_t n = spanLength(span);
    // Planes are indexed by absolute x, so each span lands on its own columns.
    if (isLiteral(span)) {
      const uint8_t* p = pixelAt(line, span.x0, bytesPerPixel);
      if (bytesPerPixel == 1) {
        std::memcpy(planes[0] + span.x0, p, static_cast<size_t>(n));
        continue;
      }
      for (int32_t x = 0; x < n; ++x, p += bytesPerPixel)
        for (int32_t k = 0; k < bytesPerPixel; ++k) planes[k][span.x0 + x] = p[k];
      continue;
    }
    // Plane k of a solid span is filled with colour byte k across the span.
    for (int32_t k = 0; k < bytesPerPixel; ++k)
      std::memset(planes[k] + span.x0, span.value.color[k], static_cast<size_t>(n));
  }
  return 0;
}

int32_t ES_SpanLine_Reorder(ES_SpanLine* line, int32_t sourceBytes, int32_t targetBytes,
                            const int32_t map[4], int32_t invert) {
  if (sourceBytes < 1 || sourceBytes > 4) return 1;
  // A one-byte target handles only a one-byte source. The map is not used, and the only change is
  // the optional inversion.
  if (targetBytes == 1) {
    if (sourceBytes != 1) return 1;
    if (invert == 0) return 0;
    for (int32_t i = 0; i < line->spanCount; ++i) {
      ES_Span& span = line->spans[i];
      if (!usable(span)) continue;
      if (!isLiteral(span)) {
        span.value.color[0] = static_cast<uint8_t>(255 - span.value.color[0]);
        continue;
      }
      uint8_t* p = pixelAt(line, span.x0, 1);
      for (int32_t x = 0; x < spanLength(span); ++x) p[x] = static_cast<uint8_t>(255 - p[x]);
    }
    return 0;
  }
  // A target of 3 needs a source of 3 or 4 bytes, while a target of 4 takes any source from 1 to
  // 4.
  if (targetBytes == 3 && sourceBytes < 3) return 1;
  if (targetBytes != 3 && targetBytes != 4) return 1;

  if (targetBytes <= sourceBytes) {
    // Pixels shrink or keep their size: forward, each pixel's new place lies at
    // or before its old one and after every place still to be read.
    for (int32_t i = 0; i < line->spanCount; ++i) {
      ES_Span& span = line->spans[i];
      if (!usable(span)) continue;
      if (!isLiteral(span)) {
        reorderColor(span, map, sourceBytes, targetBytes);
        continue;
      }
      // Example, 4 to 3 bytes: pixel x moves from byte 4x to 3x, and 3x + 2 < 4x + 4, so the next
      // pixel's bytes are still intact when it is read.
      for (int32_t x = span.x0; x <= span.x1; ++x)
        reorderPixel(pixelAt(line, x, targetBytes), pixelAt(line, x, sourceBytes), map, sourceBytes,
                     targetBytes);
      // The literal pointer is recomputed for the new pixel size. Solid spans keep their place and
      // change only their colour bytes.
      span.value.pixels = pixelAt(line, span.x0, targetBytes);
    }
    return 0;
  }
  // Pixels grow to 4 bytes in the same buffer: backwards, last span and last pixel first.
  for (int32_t i = line->spanCount - 1; i >= 0; --i) {
    ES_Span& span = line->spans[i];
    if (!usable(span)) continue;
    if (!isLiteral(span)) {
      reorderColor(span, map, sourceBytes, targetBytes);
      continue;
    }
    // Example, 3 to 4 bytes: moving pixel 0 forward to bytes 0..3 would overwrite byte 3, the
    // start of pixel 1. Walking down, pixel x goes to 4x and every unread pixel lies below 3x. The
    // buffer must hold 4 bytes per pixel up to the last span's x1.
    for (int32_t x = span.x1; x >= span.x0; --x)
      reorderPixel(pixelAt(line, x, targetBytes), pixelAt(line, x, sourceBytes), map, sourceBytes,
                   targetBytes);
    span.value.pixels = pixelAt(line, span.x0, targetBytes);
  }
  return 0;
}

int32_t ES_SpanLine_Validate(const ES_SpanLine* line, const ES_PixelFormat* format, int32_t width) {
  // An empty line passes whatever the format or width.
  if (line->spanCount <= 0) return 0;
  if (format == nullptr || format->type < 0 || format->type > 4) return -1;
  if (line->pixelData < ES_PIXELS_NONE || line->pixelData > ES_PIXELS_SOME) return -2;
  const ES_Span* spans = line->spans;
  if (spans[0].x0 != 0) return -3;
  if (spans[0].x1 < 0) return -4;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& span = spans[i];
    // Only the literal, same-above and tag bits (0xC3) may be set.
    if ((span.flags & ~0xC3u) != 0) return -5;
    if (span.x1 < span.x0) return -4;
    // Literal pointers must sit where the format's bytes per pixel put them, so a line that went
    // through Reorder is checked against its new format.
    if (isLiteral(span) && span.value.pixels != pixelAt(line, span.x0, format->bytesPerPixel))
      return -6;
    // Each span starts right after its predecessor ends: no gaps and no overlaps.
    if (i > 0 && span.x0 != spans[i - 1].x1 + 1) return -7;
  }
  // Together with the first span starting at 0, this makes the spans tile exactly 0 to width - 1.
  // Stopping short of the width and running past it share code -7.
  if (spans[line->spanCount - 1].x1 != width - 1) return -7;
  return 0;
}

int32_t ES_SpanLine_PaintTags(ES_SpanLine* line, const ES_PixelFormat* format) {
  if (format == nullptr || !usableBytes(format->bytesPerPixel)) return 1;
  const int32_t bytes = format->bytesPerPixel;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& span = line->spans[i];
    if (!usable(span)) continue;
    const int32_t tag = static_cast<int32_t>(span.flags & ES_SPAN_TAG_MASK);
    uint8_t color[4];
    // One-byte pixels get a grey by class. Wider pixels get the same four class bytes in memory
    // order whatever the format's order.
    if (bytes == 1) {
      color[0] = TAG_GRAYS[tag];
      color[1] = color[2] = color[3] = 0;
    } else {
      std::memcpy(color, TAG_COLORS[tag], 4);
    }
    // Solid spans change only their colour value. Literal spans get their pixels overwritten in
    // the lighter form, e.g. grey 0x60 becomes 0xAF for type 0.
    if (!isLiteral(span)) {
      std::memcpy(span.value.color, color, 4);
      continue;
    }
    for (uint8_t& c : color) c = lighter(c, format->type);
    fillPixels(pixelAt(line, span.x0, bytes), spanLength(span), color, bytes);
  }
  return 0;
}

int32_t ES_SpanLine_KeepTag(ES_SpanLine* line, const ES_PixelFormat* format, int32_t keepTag) {
  if (format == nullptr || !usableBytes(format->bytesPerPixel)) return 1;
  const int32_t bytes = format->bytesPerPixel;
  // Type 0 blanks to 0 and every other type to 255, in all bytes, the spare byte included.
  const uint8_t blank = format->type == 0 ? 0 : 255;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    ES_Span& span = line->spans[i];
    // Spans of the kept class are untouched. Elsewhere, solid spans change only their colour, and
    // literal spans have their pixels overwritten.
    if (!usable(span) || static_cast<int32_t>(span.flags & ES_SPAN_TAG_MASK) == keepTag) continue;
    if (!isLiteral(span)) {
      std::memset(span.value.color, blank, 4);
      continue;
    }
    std::memset(pixelAt(line, span.x0, bytes), blank,
                static_cast<size_t>(spanLength(span)) * bytes);
  }
  return 0;
}
