/*
 * Implements the thresholding and packing declared in the header. The pixel helper compares one
 * sample with the current threshold, advances the screen column with a wrap at W, and stores a
 * byte every eight pixels. For each line the order is Begin, then any mix of Samples and
 * run-writer calls, then End to flush a partial byte. The run writers speed up long runs by
 * computing one screen period of bits once and copying it as whole bytes.
 */
#include "devices/src/SIF_HalftoneWriter.h"

#include <cstring>

namespace {

constexpr int32_t SCREEN_WIDTH = 0;
constexpr int32_t SCREEN_HEIGHT = 2;
constexpr int32_t SCREEN_STEP = 4;
constexpr int32_t SCREEN_THRESHOLDS = 12;

// Little-endian: the bytes 0x34 then 0x12 read as 0x1234.
int32_t read16(const uint8_t* p) { return p[0] | p[1] << 8; }

inline void pixel(SIF_HalftoneRow* r, uint8_t value) {
  r->pending = r->pending << 1 | (value >= r->row[r->column] ? 1u : 0u);
  if (++r->column == r->width) r->column = 0;
  if (++r->bits == 8) {
    *r->out++ = static_cast<uint8_t>(r->pending);
    r->pending = 0;
    r->bits = 0;
  }
}

void pixels(SIF_HalftoneRow* r, uint8_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) pixel(r, value);
}

// The pixels before the next byte boundary; what is left of count.
int32_t completeByte(SIF_HalftoneRow* r, uint8_t value, int32_t count) {
  while (r->bits != 0 && count > 0) {
    pixel(r, value);
    --count;
  }
  return count;
}

}  // namespace

bool SIF_HalftoneScreen_Read(const void* table, SIF_HalftoneScreen* screen) {
  if (table == nullptr) return false;
  const auto* p = static_cast<const uint8_t*>(table);
  const int32_t width = read16(p + SCREEN_WIDTH);
  const int32_t height = read16(p + SCREEN_HEIGHT);
  if (width == 0 || height == 0) return false;
  screen->width = width;
  screen->height = height;
  screen->step = read16(p + SCREEN_STEP);
  screen->thresholds = p + SCREEN_THRESHOLDS;
  return true;
}

void SIF_HalftoneRow_Begin(SIF_HalftoneRow* row, const SIF_HalftoneScreen* screen, int32_t line,
                           uint8_t* out) {
  const int64_t r = line % screen->height;
  row->row = screen->thresholds + r * screen->width;
  row->width = screen->width;
  row->column = static_cast<int32_t>(r * screen->step % screen->width);
  row->out = out;
  row->pending = 0;
  row->bits = 0;
}

void SIF_HalftoneRow_Samples(SIF_HalftoneRow* row, const uint8_t* samples, int32_t count,
                             int32_t stride) {
  for (int32_t i = 0; i < count; ++i) pixel(row, samples[static_cast<int64_t>(i) * stride]);
}

void SIF_HalftoneRow_End(SIF_HalftoneRow* row) {
  if (row->bits == 0) return;
  *row->out++ = static_cast<uint8_t>(row->pending << (8 - row->bits));
  row->pending = 0;
  row->bits = 0;
}

void SIF_HalftoneRow_Run(SIF_HalftoneRow* row, uint8_t value, int32_t count) {
  const int32_t w = row->width;
  // The byte-copy path needs a period of whole bytes (W a multiple of 8) and a run of at least one
  // period; otherwise pixels are written one at a time.
  if (count < w || w % 8 != 0) {
    pixels(row, value, count);
    return;
  }
  // Aligning to a byte boundary first lets the period's bits be copied as whole bytes.
  count = completeByte(row, value, count);
  const int32_t periodBytes = w / 8;
  const int32_t periods = count / w;
  if (periods == 0) {
    pixels(row, value, count);
    return;
  }
  // One period from the current column, then copies of it; the column is
  // where it was after each whole period.
  uint8_t* pattern = row->out;
  const int32_t column = row->column;
  pixels(row, value, w);
  for (int32_t p = 1; p < periods; ++p) {
    std::memcpy(row->out, pattern, static_cast<size_t>(periodBytes));
    row->out += periodBytes;
  }
  // Each whole period leaves the column where it started, so the leftover whole bytes can come
  // from the start of the pattern. For example, W 16 and 40 aligned pixels give 2 periods and 8
  // left over: one byte is copied and the column moves on 8.
  count -= periods * w;
  const int32_t bytes = count / 8;
  std::memcpy(row->out, pattern, static_cast<size_t>(bytes));
  row->out += bytes;
  row->column = (column + bytes * 8) % w;
  pixels(row, value, count - bytes * 8);
}

void SIF_HalftoneRow_Run32(SIF_HalftoneRow* row, uint8_t value, int32_t count) {
  if (count < 32) {
    pixels(row, value, count);
    return;
  }
  count = completeByte(row, value, count);
  uint32_t pattern = 0;
  for (int32_t i = 0; i < 32; ++i)
    pattern = pattern << 1 | (value >= row->row[(row->column + i) & 31] ? 1u : 0u);
  const uint8_t bytes[4] = {static_cast<uint8_t>(pattern >> 24),
                            static_cast<uint8_t>(pattern >> 16), static_cast<uint8_t>(pattern >> 8),
                            static_cast<uint8_t>(pattern)};
  const int32_t periods = count / 32;
  for (int32_t p = 0; p < periods; ++p) {
    std::memcpy(row->out, bytes, 4);
    row->out += 4;
  }
  count -= periods * 32;
  const int32_t whole = count / 8;
  // The remainder is under 32 pixels, so whole is at most 3 and the copy stays within the four
  // pattern bytes.
  std::memcpy(row->out, bytes, static_cast<size_t>(whole));
  row->out += whole;
  row->column = (row->column + whole * 8) & 31;
  pixels(row, value, count - whole * 8);
}

SIF_HalftoneRunWriter SIF_HalftoneRow_WriterFor(int32_t screenWidth) {
  // Every other width, including multiples of 32, takes the general writer.
  return screenWidth == 32 ? SIF_HalftoneRow_Run32 : SIF_HalftoneRow_Run;
}
