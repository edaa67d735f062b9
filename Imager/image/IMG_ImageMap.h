// Image mapping: copies a source raster into destination rows in device
// orientation through the linear part of a matrix (destination pixels per
// source pixel). It scales by any factor, mirrors and turns by quarter turns
// (only the eight axis-aligned orientations), and changes the pixel form on
// the way. Point sampling (mode 0) takes one source pixel per destination
// pixel; any other mode averages the box of source pixels a destination pixel
// covers, and mode 1 keeps 1-bit sources 1-bit, set where any pixel of the box
// is ink.
//
// Pixel forms: 1-bit rows with the leftmost pixel in the most significant bit;
// 4-bit rows with the left pixel in the high nibble; 8-bit rows (palette index
// or grey); direct colour (model 0, 8 bits per component) interleaved, three
// bytes per pixel, or line-planar, each row three component planes of width
// bytes. Destination colour pixels take three bytes, or four with the pad flag
// (the fourth byte is skipped). Grey and one-byte results of 1-bit sources are
// densities: 255 is ink.
//
// Source rows come from memory or from a data file; destination rows go into a
// caller buffer or, through a one-row buffer, into a stream. Nothing is
// allocated: every buffer is the caller's.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Imager/src/IMG_JobRecords.h"
#include "Imager/src/IMG_Matrix.h"

// Palette descriptor of the bitmap shapes: entries of three bytes (kind 1) or
// one byte (kind 2); kind 0 has none.
struct IMG_ImagePalette {
  uint32_t kind;
  uint16_t paletteEntries;
  uint32_t paletteByteSize;
  uint8_t* paletteData;
  uint8_t owns;  // 1: the owner's destroy frees paletteData
};

enum : uint32_t {
  IMG_IMAGEMAP_DIRECT_COLOUR = 0,
  IMG_IMAGEMAP_DIRECT_GREY = 1,
  IMG_IMAGEMAP_PALETTE_RGB = 2,
  IMG_IMAGEMAP_PALETTE_GREY = 3,
};

struct IMG_ImageMapRequest {
  void* servicesHolder;  // its first word is the HB_Services context
  const IMG_Matrix* matrix;  // only a, b, c, d are read
  uint32_t colourModel;      // IMG_IMAGEMAP_*
  uint8_t bits;              // 1, 4 or 8 per pixel (per component for model 0)
  uint16_t sourceWidth;
  uint16_t sourceStride;
  uint16_t sourceHeight;
  uint32_t interleaved;  // model 0: non-zero three-byte pixels, zero line-planar
  int32_t polarity;      // 1 normal; any other value inverts 1-bit sources
  const uint8_t* sourceData;  // NULL: nothing to do for the memory variant
  FILE* sourceStream;         // the file variant's source; offsets from the start
  uint32_t destinationKind;   // 0 colour pixels; non-zero one byte or one bit per pixel
  uint8_t destinationBits;    // 8 or 1
  uint32_t orientation;       // 0, 9, 18, 27, 100, 109, 118, 127
  uint16_t destinationWidth;
  uint16_t destinationStride;
  uint16_t destinationHeight;
  uint32_t pad;  // colour pixels take four bytes
  uint8_t* destinationBuffer;  // whole image, rows at the destination stride
  FILE* destinationStream;     // one row at a time when there is no buffer
  uint8_t* rowBuffer;          // one destination row, for the stream
  uint8_t colourOutput;        // averaging of 1-bit sources: 1 colour, 0 density byte
  uint32_t mode;               // 0 point sampling, 1 any-ink, others area averaging
  uint16_t boxLimit;           // 0 none; else the largest box side
  const IMG_ImagePalette* palette;
};

struct IMG_ImageMapSteps {
  int64_t origin;        // byte of the first destination pixel, from the image start
  int8_t startPosition;  // 1-bit: bit index (7 leftmost); 4-bit: nibble (1 high); else 7
  float columnStepX;     // source pixels per destination column
  float columnStepY;
  float rowStepX;  // source pixels per destination row
  float rowStepY;
  int16_t columnSignX;  // -1, 0, +1 (mode non-zero only)
  int16_t columnSignY;
  int16_t rowSignX;
  int16_t rowSignY;
  uint16_t lastColumnWidth;  // source pixels left for the last destination column
  uint16_t lastRowHeight;
  int32_t turned;  // 1 for the quarter-turn orientations
  uint16_t boxWidth;   // along the column step
  uint16_t boxHeight;  // along the row step
};

// 0 on success or when there is nothing to do (no source data, any size 0),
// -1 on failure (missing destination, refused steps or combination, palette
// missing or too small for the source depth, a row write that falls short).
int32_t IMG_ImageMap_Execute(const IMG_ImageMapRequest* request);
// The same with source rows read from the source stream: direct interleaved
// colour only, point sampling only; rows go into the destination buffer when
// there is one, else through the row buffer into the destination stream. A
// failed seek or short read gives -1.
int32_t IMG_ImageMap_ExecuteFromFile(const IMG_ImageMapRequest* request);
// 0, or -1 for an orientation outside the eight codes or a source stride that
// cannot hold a row.
int32_t IMG_ImageMap_BuildSteps(IMG_ImageMapSteps* steps, const IMG_ImageMapRequest* request);
// Whole device pixels between two device corners, each coordinate rounded
// half away from zero before corner0 is subtracted from corner1; 16-bit
// results. 0.
int32_t IMG_ImageMap_PixelExtent(const IMG_FloatPoint* corner0, const IMG_FloatPoint* corner1,
                                 uint16_t* width, uint16_t* height);
// The whole device pixel of a coordinate as PixelExtent rounds it:
// truncate(v - (1 if v < 0) + 0.5), kept in 64 bits (NaN gives 0).
int64_t IMG_ImageMap_RoundPixel(float v);
