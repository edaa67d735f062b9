/*
 * Smooths a page in bands of n = bandHeight lines. PutLine copies each line into a ring of n + 2
 * slots; once a band is complete, Filter smooths it in place and each of its lines is handed, in
 * order, to the line function. Filter works in blocks n pixels wide. It either averages all or
 * selected pixels of a block, or averages the pixels that match none of their eight neighbours.
 * Setup must run before PutLine, and Free releases the ring.
 */
#include "EdgeSink/Codec/Tarn21/src/ES_TN21BandFilter.h"

#include <cstring>

#include "services/SIF_Services.h"

namespace {

// Bytes per pixel of a component code; 0 marks a code that Filter leaves alone.
int32_t bytesOf(int32_t code) {
  if (code == TN21_COMPONENTS_GREY) return 1;
  if (code == TN21_COMPONENTS_FOUR || code == TN21_COMPONENTS_CLASS ||
      code == TN21_COMPONENTS_TAG)
    return 4;
  return 0;
}

struct Band {
  const TN21_BandFilter* f;
  uint8_t* const* lines;
  int32_t count;
  const uint8_t* above;
  const uint8_t* below;
  int32_t b;  // bytes per pixel

  // Bytes a mean changes and bytes a comparison reads (bit per byte).
  uint32_t colourBytes() const {
    if (f->code == TN21_COMPONENTS_GREY) return 1;
    if (f->code == TN21_COMPONENTS_FOUR) return 0xF;
    // Class and tag pixels change and compare every byte but the tag byte: mask 0x7 for tag byte
    // 3, 0xE for tag byte 0.
    return 0xF & ~(1u << f->tagByte);
  }
  uint8_t* at(int32_t row, int32_t x) const {
    return lines[row] + static_cast<int64_t>(x) * b;
  }
  // A neighbour: rows -1 and count are the lines above and below; x is mirrored
  // at the line's ends.
  const uint8_t* neighbour(int32_t row, int32_t x) const {
    const int32_t w = f->width;
    // Mirrors about the end pixel: x = -1 reads x = 1 and x = w reads w - 2; a one-pixel line
    // reads its only pixel.
    if (x < 0) x = w > 1 ? -x : 0;
    if (x >= w) x = w > 1 ? 2 * (w - 1) - x : w - 1;
    if (x < 0) x = 0;
    if (x >= w) x = w - 1;
    const uint8_t* line = row < 0 ? above : (row >= count ? below : lines[row]);
    return line + static_cast<int64_t>(x) * b;
  }
  bool equal(const uint8_t* p, const uint8_t* q) const {
    const uint32_t mask = colourBytes();
    for (int32_t k = 0; k < b; ++k)
      if (((mask >> k) & 1) != 0 && p[k] != q[k]) return false;
    return true;
  }
  bool isolated(int32_t row, int32_t x) const {
    const uint8_t* p = at(row, x);
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        // Comparisons read only the colour bytes, so pixels with equal colour but different tags
        // count as matching.
        if (equal(p, neighbour(row + dy, x + dx))) return false;
      }
    return true;
  }
  // Replaces the colour bytes of the given pixels by their rounded mean; when
  // `select` is set, only pixels passing it count and change.
  template <typename Select>
  void mean(int32_t x0, int32_t bw, Select select, uint32_t bytes) const {
    int64_t sum[4] = {0, 0, 0, 0};
    int32_t k = 0;
    for (int32_t row = 0; row < count; ++row)
      for (int32_t x = x0; x < x0 + bw; ++x) {
        const uint8_t* p = at(row, x);
        if (!select(p)) continue;
        for (int32_t c = 0; c < b; ++c) sum[c] += p[c];
        ++k;
      }
    if (k == 0) return;
    for (int32_t row = 0; row < count; ++row)
      for (int32_t x = x0; x < x0 + bw; ++x) {
        uint8_t* p = at(row, x);
        // The second pass re-tests select on pixels already changed; it picks the same pixels
        // because the tag byte the selectors read is outside the bytes written.
        if (!select(p)) continue;
        for (int32_t c = 0; c < b; ++c)
          if (((bytes >> c) & 1) != 0) p[c] = static_cast<uint8_t>((sum[c] + k / 2) / k);
      }
  }
  void isolatedBlock(int32_t x0, int32_t bw) const {
    bool flags[TN21_MAX_BAND][TN21_MAX_BAND];
    // All flags are taken before any pixel changes, so averaging inside this block cannot change
    // which of its pixels count as isolated.
    for (int32_t row = 0; row < count; ++row)
      for (int32_t x = 0; x < bw; ++x) flags[row][x] = isolated(row, x0 + x);
    if (count == 2 && bw == 2) {
      const int32_t pattern = (flags[0][0] ? 8 : 0) | (flags[0][1] ? 4 : 0) |
                              (flags[1][0] ? 2 : 0) | (flags[1][1] ? 1 : 0);
      int32_t bits = 0;
      for (int32_t v = pattern; v != 0; v >>= 1) bits += v & 1;
      if (bits < 2) return;
    }
    int64_t sum[4] = {0, 0, 0, 0};
    int32_t k = 0;
    for (int32_t row = 0; row < count; ++row)
      for (int32_t x = 0; x < bw; ++x) {
        if (!flags[row][x]) continue;
        const uint8_t* p = at(row, x0 + x);
        for (int32_t c = 0; c < b; ++c) sum[c] += p[c];
        ++k;
      }
    if (k < 2) return;
    const uint32_t bytes = colourBytes();
    for (int32_t row = 0; row < count; ++row)
      for (int32_t x = 0; x < bw; ++x) {
        if (!flags[row][x]) continue;
        uint8_t* p = at(row, x0 + x);
        for (int32_t c = 0; c < b; ++c)
          if (((bytes >> c) & 1) != 0) p[c] = static_cast<uint8_t>((sum[c] + k / 2) / k);
      }
  }
};

}  // namespace

int32_t TN21_BandFilter_Setup(TN21_BandFilter* filter, int32_t width, int32_t height,
                              int32_t bandHeight, int32_t code, int32_t type, int32_t tagByte,
                              SIF_Services* services, TN21_BandLineFunction fn, void* argument) {
  // Zeroing first sets next to 0 and ring to null even when Setup fails, so Free has nothing to
  // release then.
  std::memset(static_cast<void*>(filter), 0, sizeof(TN21_BandFilter));
  if (width < 0 || height < 0) return -1;
  filter->width = width;
  filter->height = height;
  filter->bandHeight = bandHeight < 1 ? 1 : bandHeight;
  filter->code = code;
  filter->type = type;
  filter->tagByte = tagByte == 3 ? 3 : 0;
  filter->pixelBytes = bytesOf(code);
  filter->lineBytes = static_cast<int64_t>(width) * (filter->pixelBytes > 0 ? filter->pixelBytes : 4);
  filter->services = services;
  filter->lineFunction = fn;
  filter->argument = argument;
  // n + 2 slots, because the band's n lines plus the line above and the line below must be held at
  // once.
  const int64_t lines = static_cast<int64_t>(filter->bandHeight) + 2;
  const int64_t bytes = lines * (filter->lineBytes > 0 ? filter->lineBytes : 1);
  if (bytes / lines != (filter->lineBytes > 0 ? filter->lineBytes : 1) || bytes > (int64_t{1} << 40))
    return -1;
  filter->ring = static_cast<uint8_t*>(SIF_Services_Alloc(services, static_cast<size_t>(bytes)));
  return filter->ring != nullptr ? 0 : -1;
}

void TN21_BandFilter_Free(TN21_BandFilter* filter) {
  if (filter->ring != nullptr) SIF_Services_Free(filter->services, filter->ring);
  filter->ring = nullptr;
}

void TN21_BandFilter_Filter(const TN21_BandFilter* f, uint8_t* const* lines, int32_t count,
                            const uint8_t* above, const uint8_t* below) {
  const int32_t n = f->bandHeight;
  if ((n == 1 && count == 1) || n > TN21_MAX_BAND || count > TN21_MAX_BAND || count < 1) return;
  if (f->type < 0 || f->type > 2 || f->pixelBytes == 0) return;
  const Band band{f, lines, count, above, below, f->pixelBytes};
  const int32_t tag = f->tagByte;
  for (int32_t x0 = 0; x0 < f->width; x0 += n) {
    // The last block is narrower: width 10 with n 4 gives blocks at 0, 4 and 8 of widths 4, 4 and
    // 2.
    const int32_t bw = f->width - x0 < n ? f->width - x0 : n;
    if (f->type == 1) {
      band.isolatedBlock(x0, bw);
      continue;
    }
    auto all = [](const uint8_t*) { return true; };
    if (f->code == TN21_COMPONENTS_GREY || f->code == TN21_COMPONENTS_FOUR) {
      band.mean(x0, bw, all, f->code == TN21_COMPONENTS_GREY ? 1u : 0xFu);
    } else if (f->type == 2) {
      band.mean(x0, bw, all, band.colourBytes());
    } else if (f->code == TN21_COMPONENTS_CLASS) {
      // Type 0 with class pixels averages only pixels whose tag has low two bits 1; with tag
      // pixels, only those whose tag byte is 255.
      band.mean(x0, bw, [tag](const uint8_t* p) { return (p[tag] & 3) == 1; },
                band.colourBytes());
    } else {
      band.mean(x0, bw, [tag](const uint8_t* p) { return p[tag] == 255; }, band.colourBytes());
    }
  }
}

void TN21_BandFilter_PutLine(TN21_BandFilter* f, const uint8_t* pixels) {
  const int32_t n = f->bandHeight;
  const int64_t slots = static_cast<int64_t>(n) + 2;
  auto slot = [&](int64_t line) { return f->ring + (line % slots) * f->lineBytes; };
  auto step = [&](int32_t i) {
    if (!((i % n == 0 && i > 0) || i == f->height)) return;
    // Lines since the last boundary: n 4 and height 10 give bands at i 4, 8 and 10 with counts 4,
    // 4 and 2 (first 0, 4 and 8).
    const int32_t count = ((i - 1) % n) + 1;
    const int32_t first = i - count;
    if (count < 1 || first < 0) return;
    const int32_t second = first + 1 < i ? first + 1 : first;
    const int32_t secondLast = i - 2 >= first ? i - 2 : first;
    // For the first band, the line above is mirrored from the band's second line (the band's own
    // line on a one-line page).
    const uint8_t* above = slot(n < i ? first - 1 : (f->height == 1 ? first : second));
    // Below is line i, stored just before this step; on the last band it is mirrored from line i -
    // 2.
    const uint8_t* below = slot(i < f->height ? i : (f->height == 1 ? i - 1 : secondLast));
    if (count <= TN21_MAX_BAND) {
      uint8_t* lines[TN21_MAX_BAND];
      for (int32_t k = 0; k < count; ++k) lines[k] = slot(first + k);
      TN21_BandFilter_Filter(f, lines, count, above, below);
    }
    for (int32_t k = 0; k < count; ++k) f->lineFunction(f->argument, slot(first + k));
  };
  const int32_t i = f->next;
  // Line i is copied before step(i) so that it can serve as the line below the band just ended.
  if (i < f->height) std::memcpy(slot(i), pixels, static_cast<size_t>(f->lineBytes));
  step(i);
  f->next = i + 1;
  // After the page's last line, step(height) flushes the final band, which no later PutLine would
  // reach.
  if (i + 1 == f->height) step(i + 1);
}
