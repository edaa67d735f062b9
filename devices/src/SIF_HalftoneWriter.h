// Writing 8-bit samples of one line as packed 1-bit pixels through a
// threshold screen: pixel x of line n is 1 when its sample is at least the
// threshold of row n mod H at column ((n mod H) x S + x) mod W. Bits are
// packed most significant first; a last partial byte keeps its low bits 0.
// Runs of one value go through a run writer: the general one, or the one for
// 32-pixel screens; both give exactly the bits of the rule.
#pragma once

#include <cstdint>

// A screen table as the resource library gives it (read by byte offset,
// little-endian): W at 0, H at 2, S at 4, W x H thresholds from 12.
struct SIF_HalftoneScreen {
  int32_t width;   // W
  int32_t height;  // H
  int32_t step;    // S
  const uint8_t* thresholds;
};

// false (screen unchanged) for a NULL table or one with W or H of 0.
bool SIF_HalftoneScreen_Read(const void* table, SIF_HalftoneScreen* screen);

// One plane of one line being written.
struct SIF_HalftoneRow {
  const uint8_t* row;  // thresholds of the line's screen row
  int32_t width;       // W
  int32_t column;      // screen column of the next pixel
  uint8_t* out;        // next byte to store
  uint32_t pending;    // bits of the byte being built
  int32_t bits;        // how many, 0 to 7
};

// Starts line n of a plane at x = 0.
void SIF_HalftoneRow_Begin(SIF_HalftoneRow* row, const SIF_HalftoneScreen* screen, int32_t line,
                           uint8_t* out);
// count samples read stride bytes apart.
void SIF_HalftoneRow_Samples(SIF_HalftoneRow* row, const uint8_t* samples, int32_t count,
                             int32_t stride);
// Stores a last partial byte.
void SIF_HalftoneRow_End(SIF_HalftoneRow* row);

// count pixels of one sample value.
typedef void (*SIF_HalftoneRunWriter)(SIF_HalftoneRow* row, uint8_t value, int32_t count);
void SIF_HalftoneRow_Run(SIF_HalftoneRow* row, uint8_t value, int32_t count);
void SIF_HalftoneRow_Run32(SIF_HalftoneRow* row, uint8_t value, int32_t count);
// The writer for a screen width.
SIF_HalftoneRunWriter SIF_HalftoneRow_WriterFor(int32_t screenWidth);
