// The band pre-filter of mode 3: collects the lines of a page in bands of a
// few lines, smooths each band in blocks (block means, or averaging of isolated
// pixels) and hands every filtered line on, in order, one band late.
#pragma once

#include <cstdint>

struct SIF_Services;

// Component codes.
constexpr int32_t TN21_COMPONENTS_GREY = 0;
constexpr int32_t TN21_COMPONENTS_FOUR = 3;
constexpr int32_t TN21_COMPONENTS_CLASS = 256;
constexpr int32_t TN21_COMPONENTS_TAG = 257;

// Largest band height and band line count the filter works on.
constexpr int32_t TN21_MAX_BAND = 16;

typedef void (*TN21_BandLineFunction)(void* argument, uint8_t* pixels);

struct TN21_BandFilter {
  int32_t width;
  int32_t height;
  int32_t bandHeight;  // n, at least 1
  int32_t code;
  int32_t type;
  int32_t tagByte;  // byte holding the tag (codes 256, 257): 0, or 3 for a tag-last pixel
  int32_t pixelBytes;
  int64_t lineBytes;
  int32_t next;
  uint8_t* ring;  // n + 2 lines
  SIF_Services* services;
  TN21_BandLineFunction lineFunction;
  void* argument;
};

// Fills the record and allocates the ring. 0, or -1 when it cannot be allocated
// or a size is out of range. Band heights below 1 work as 1 (no filtering).
int32_t TN21_BandFilter_Setup(TN21_BandFilter* filter, int32_t width, int32_t height,
                              int32_t bandHeight, int32_t code, int32_t type, int32_t tagByte,
                              SIF_Services* services, TN21_BandLineFunction fn, void* argument);
void TN21_BandFilter_Free(TN21_BandFilter* filter);
// Stores a line; filters and hands on a band when it is complete (and the last
// band after the page's last line).
void TN21_BandFilter_PutLine(TN21_BandFilter* filter, const uint8_t* pixels);
// Filters a band in place: `count` lines of `lineBytes` at `lines[0..count-1]`,
// with the line above and below (read only).
void TN21_BandFilter_Filter(const TN21_BandFilter* filter, uint8_t* const* lines, int32_t count,
                            const uint8_t* above, const uint8_t* below);
