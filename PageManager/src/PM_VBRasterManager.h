// Raster store of the page-buffer generator: at most one current image (or
// alpha mask) and one current pattern, each while the attribute that uses it
// lasts. An image lives in memory or in the page's temporary file; its source
// rows reach the span kernels in forward-only windows that fit a 512 KB
// buffer, palette images expanded to three-byte pixels on the way; held rows
// keep the host's order of colour bytes (blue, green, red, as the renderer
// reads them), which the image kernels turn into the page's. A PM_Pattern
// becomes the tiling record the pattern kernels read, its colour cells turned
// into the page's red, green, blue.
//
// Every block comes from the high end of the display-list pool, files from the
// services' temporary files. Operations return 0 or 1; a refusal reports
// "ERR:%s,%d\n" and leaves no half-made record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "PageManager/src/PM_Primitives.h"

struct HB_Services;

// Pixel types of the page-buffer rasters (0-2 as the image request gives them).
constexpr uint8_t PM_VBPIXEL_RGB24 = 0;
constexpr uint8_t PM_VBPIXEL_BILEVEL = 1;
constexpr uint8_t PM_VBPIXEL_INDEXED8 = 2;
constexpr uint8_t PM_VBPIXEL_ALPHA = 3;

constexpr int64_t PM_VBRASTER_MEMORY_LIMIT = 0x10000000;
constexpr int64_t PM_VBRASTER_FILE_LIMIT = 0x10000000;
constexpr int32_t PM_VBRASTER_BUFFER_BYTES = 0x80000;
constexpr int32_t PM_VBRASTER_SMALL_BYTES = 1024;
constexpr int32_t PM_VBRASTER_MAX_SIZE = 0x7FFE;  // destination sizes and positions
constexpr int32_t PM_VBRASTER_MIN_POSITION = -32766;

struct PM_VBPatternRaster {
  uint8_t kind;  // 0 mask of the first colour, 1 mask of both colours, 2 R, G, B cells
  uint8_t spare;
  uint8_t ropCode;
  int16_t phaseX;  // origin mod width, not negative
  int16_t phaseY;
  int16_t width;
  int16_t height;
  uint8_t colourA[4];  // R, G, B, spare
  uint8_t colourB[4];
  uint8_t* pixels;  // width x height bytes; kind 2: 3 bytes a pixel in a block of 4 x w x h
};

struct PM_VBRaster {
  uint8_t pixelType;  // PM_VBPIXEL_*
  uint8_t ropCode;    // 12 for an alpha mask
  int16_t x;
  int16_t y;
  int16_t destinationWidth;
  int16_t destinationHeight;
  uint16_t sourceWidth;
  uint16_t sourceHeight;
  PM_VBPatternRaster* pattern;  // ternary operations only
  uint8_t* pixels;              // rows in memory, or NULL when in the page file
  int32_t fileOffset;           // 0 in the page file, -1 in memory
  uint8_t* palette;             // 768 bytes for types 1 and 2
  uint8_t* heldRows;            // the first held row: blue, green, red (type 3: 1 byte)
  uint8_t* expansionPalette;
  int32_t firstHeldRow;  // -1 until rows are loaded
  int32_t lastHeldRow;
  double horizontalScale;  // source / destination, at most 1
  double verticalScale;
};

struct PM_VBRasterManager {
  HB_Services* services;
  int32_t width;  // given at creation
  int32_t height;
  int32_t pageWidth;
  int32_t pageHeight;
  int64_t memoryLimit;
  int64_t fileLimit;
  PM_VBRaster* image;
  PM_VBPatternRaster* pattern;
  FILE* pageFile;
  uint8_t* rowBuffer;  // expanded rows of palette images
  int32_t rowBufferBytes;
  uint8_t* readBuffer;  // rows read from the page file
  int32_t readBufferBytes;
  uint8_t* smallBuffer;  // the initial expansion palette, never read
  int32_t smallBufferBytes;
};

// A set of byte planes: pixel i of plane k at planes[k][i * step].
struct PM_VBPlaneSet {
  uint16_t planeCount;  // at most 4
  int16_t step;
  int32_t pixelCount;
  uint8_t* planes[4];
};

PM_VBRasterManager* PM_VBRasterManager_Create(HB_Services* services, int32_t width, int32_t height);
int32_t PM_VBRasterManager_Destroy(PM_VBRasterManager* store);
int32_t PM_VBRasterManager_StartPage(PM_VBRasterManager* store, int32_t width, int32_t height);
int32_t PM_VBRasterManager_EndPage(PM_VBRasterManager* store);
// EndPage's releases, then a new page file.
int32_t PM_VBRasterManager_RestartPage(PM_VBRasterManager* store);

// Makes the current image (a still-current one is released first) and writes
// the caller's target into the request: in-file flag, buffer (palette, then
// the rows when in memory), page file at offset 0 when in the file.
int32_t PM_VBRasterManager_StoreImage(PM_VBRasterManager* store, PM_ImageRecord* request,
                                      PM_VBRaster** out, uint8_t ropCode,
                                      PM_VBPatternRaster* pattern);
int32_t PM_VBRasterManager_StoreAlphaMask(PM_VBRasterManager* store, PM_AlphaMaskRecord* request,
                                          PM_VBRaster** out);
int32_t PM_VBRasterManager_StorePattern(PM_VBRasterManager* store, const PM_Pattern* pattern,
                                        PM_VBPatternRaster** out, uint8_t ropCode);
int32_t PM_VBRasterManager_ReleaseImage(PM_VBRasterManager* store);
int32_t PM_VBRasterManager_ReleasePattern(PM_VBRasterManager* store);

// Makes the current image hold a source row; rows are only read forward.
int32_t PM_VBRasterManager_LoadRow(PM_VBRasterManager* store, int32_t row);
int32_t PM_VBRasterManager_ReadRows(PM_VBRasterManager* store, PM_VBRaster* image, int32_t first,
                                    int32_t last);
// Palette expansion of `rows` packed rows of `bits` (1 or 8) per pixel into
// rows of `outputBytes` (1, 3 or 4) per pixel; the palette holds entries of
// outputBytes bytes.
int32_t PM_VBRasterManager_ExpandRows(PM_VBRasterManager* store, int32_t bits, int32_t outputBytes,
                                      const uint8_t* source, uint8_t* destination, int32_t width,
                                      int32_t rows, const uint8_t* palette);
// A colour pattern of at most two colours becomes the two-colour mask form.
int32_t PM_VBRasterManager_ReducePattern(PM_VBPatternRaster* pattern);
int32_t PM_VBRasterManager_CopyPlanes(HB_Services* services, const PM_VBPlaneSet* source,
                                      const PM_VBPlaneSet* destination);
