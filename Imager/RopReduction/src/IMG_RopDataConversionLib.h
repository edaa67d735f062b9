// Image services of the ROP reductions over a plain description of an image:
// classification of every pixel as black, white or other, the black-and-white
// test, conversion to a 1-bit mask of the white pixels, and the comparison of
// two images' pixel maps.
//
// Pixels are read exactly as the image path draws them: rows follow each other
// at the record's bytes per row; colour kind 0 always has 8 bits per sample
// (interleaved, or three planes of width bytes per row); grey values and grey
// palette entries count ink (0 white, 255 black), so a grey value below 255 is
// never black; an index with no palette entry is never black or white. An
// image whose rows or palette do not fit in its buffers, or with a zero side,
// is not black and white, and is never converted.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_Command;
struct IMG_JobContext;
struct IMG_RasterPatternRecord;

// Pixel classes, used as bits of class sets.
enum IMG_RopPixelClass : int32_t {
  IMG_ROP_BLACK = 1,
  IMG_ROP_WHITE = 2,
  IMG_ROP_OTHER = 4,
};

struct IMG_RopImageInfo {
  IMG_JobContext* owner;
  int32_t colorKind;  // 0 RGB, 1 grey, 2 RGB palette, 3 grey palette
  int32_t order;      // kind 0: 1 interleaved, 0 three planes per row
  uint8_t bits;       // per sample or index
  int32_t width;
  int32_t height;
  const uint8_t* data;
  uint8_t paletteEntryBits;     // 8 for indexed kinds, else 0
  uint16_t paletteEntryCount;   // indexed kinds, else 0
  uint16_t paletteByteSize;     // indexed kinds, else 0 (saturated)
  const uint8_t* palette;
  size_t stride;     // bytes from one row to the next
  size_t dataBytes;  // bytes the data buffer holds
};

struct IMG_RopMask {
  uint8_t* bits;      // owned by the receiver (the display-list pool)
  int32_t byteCount;
  uint8_t inverted;   // 1: a copy of 1-bit indexed data whose entry 0 is white
};

// A pixel classifier: (info, row start in bytes, pixel index) -> class.
typedef int32_t (*IMG_RopPixelClassifier)(const IMG_RopImageInfo* info, const uint8_t* row,
                                          int32_t x);

struct IMG_RopPixelClassifierRow {
  int32_t colorKind;
  uint8_t bits;  // 0 any
  int32_t order;
  uint8_t paletteEntryBits;  // 0 any
  IMG_RopPixelClassifier classifier;
};

constexpr int32_t IMG_ROP_CLASSIFIER_ROWS = 12;
extern const IMG_RopPixelClassifierRow IMG_RopPixelClassifierTable[IMG_ROP_CLASSIFIER_ROWS];

// The first row that fits the info, NULL when none does.
IMG_RopPixelClassifier IMG_RopDataConversionLib_FindClassifier(const IMG_RopImageInfo* info);
// Whether rows, palette and sides are readable as described above.
bool IMG_RopDataConversionLib_IsReadable(const IMG_RopImageInfo* info);
// The class of pixel (x, y); the info must be readable and have a classifier.
int32_t IMG_RopDataConversionLib_ClassifyPixel(const IMG_RopImageInfo* info, int32_t x, int32_t y);

int32_t IMG_RopDataConversionLib_IsBlackWhite(const IMG_RopImageInfo* info, int32_t* flag);
int32_t IMG_RopDataConversionLib_ConvertToMask(const IMG_RopImageInfo* info, IMG_RopMask* mask);
// sets[0]: classes of the second image where the first is white; sets[1]:
// where it is black.
int32_t IMG_RopDataConversionLib_ComparePixelMaps(const IMG_RopImageInfo* first,
                                                  const IMG_RopImageInfo* second, int32_t* match,
                                                  int32_t sets[2]);
int32_t IMG_RopImageInfo_FromDrawImage(IMG_JobContext* owner, const IMG_Command* command,
                                       IMG_RopImageInfo* info);
// A raster pattern's cell: 8 bits, rows of width (grey) or 3 x width bytes.
int32_t IMG_RopImageInfo_FromRasterPattern(IMG_JobContext* owner,
                                           const IMG_RasterPatternRecord* record,
                                           const uint8_t* bits, IMG_RopImageInfo* info);

// Small helpers.
inline uint32_t IMG_RopDataConversionLib_RoundUp(uint32_t value, uint32_t powerOfTwo) {
  return (value + powerOfTwo - 1) & ~(powerOfTwo - 1);
}
inline bool IMG_RopDataConversionLib_IsPure(int32_t set) {
  return set == IMG_ROP_BLACK || set == IMG_ROP_WHITE;
}
inline bool IMG_RopDataConversionLib_IsMixed(int32_t set) {
  return (set & IMG_ROP_OTHER) != 0 || (set & 3) == 3;
}
inline bool IMG_RopDataConversionLib_IsBlackOrWhite(int32_t c) {
  return c == IMG_ROP_BLACK || c == IMG_ROP_WHITE;
}
// The class of a colour in a colour form (1 one grey byte, otherwise three).
int32_t IMG_RopDataConversionLib_ClassifyColor(int32_t colorForm, const uint8_t* colour);
// Black or white written in a colour form.
void IMG_RopDataConversionLib_SetBlack(int32_t colorForm, uint8_t* colour);
void IMG_RopDataConversionLib_SetWhite(int32_t colorForm, uint8_t* colour);
