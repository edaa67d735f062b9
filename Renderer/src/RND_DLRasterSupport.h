// Read-back of the images and patterns a page stored with its display list.
// For every active image it keeps, per band of 16 lines, the source rows the
// band needs, already converted to output pixels, in one band buffer sized at
// creation; patterns have their colours or colour cells converted once. An
// image whose rows for a band do not fit is cropped to the page first, in
// place (the record, and its rows in memory or in the page raster file).
//
// The scaling of an image is fixed by the record as stored: its cache keeps
// the stored position, sizes and 16.16 steps, and cropping only records which
// source columns and rows are still held. The painters therefore take the same
// source pixel for a device pixel whether or not the image was cropped.
//
// Results: 0 success, 1 failure after a message "ERR:%s,%d".
#pragma once

#include <cstdint>
#include <cstdio>

#include "PageManager/src/PM_DLFormat.h"

struct HB_Services;
struct RND_CstParameter;
struct RND_ColorRun;

constexpr int32_t RND_BAND_HEIGHT = 16;
constexpr int32_t RND_BAND_BYTES_PER_PIXEL = 192;  // per unit of the capacity width
// Rows read from the page raster file are staged in pieces of at most this
// many bytes per unit of the capacity width (whole pixels, or whole bytes of a
// palette row), so the staging area need not hold a band's rows.
constexpr int32_t RND_READ_BYTES_PER_PIXEL = 16;
constexpr int32_t RND_PALETTE_BUFFER_BYTES = 1024;

// The line cache of one active image.
struct RND_ImageCache {
  RND_ImageCache* next;
  PM_DLRaster* image;
  uint8_t* band;     // rows firstRow..lastRow, rowPixels pixels of `bytes` bytes each
  uint8_t* palette;  // converted palette of 1-bit and 8-bit images while loading
  int32_t firstRow;  // source rows in the numbering of the stored image
  int32_t lastRow;
  double xstep;  // sw / dw and sh / dh of the stored image
  double ystep;
  int32_t previousLine;
  int32_t previousX0;
  int32_t previousX1;
  uint8_t previousValid;
  int8_t cls;  // -1 when colours are not converted
  uint8_t identity;
  uint8_t cropped;
  // Geometry of the image as stored.
  int32_t originX;  // destination left and top
  int32_t originY;
  int32_t destinationWidth;
  int32_t destinationHeight;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t xs;  // 16.16 steps, truncated
  int32_t ys;
  uint8_t unitStep;  // sw == dw: columns are copied
  // What the data (after a crop) holds: columns from columnOffset, rowPixels
  // of them per row, and rows from rowOffset, rowCount of them.
  int32_t columnOffset;
  int32_t rowOffset;
  int32_t rowPixels;
  int32_t rowCount;
  int32_t bytes;  // bytes per pixel in the band: 4, or 1
};

struct RND_DLRasterSupport {
  HB_Services* services;
  RND_CstParameter* colour;
  int32_t capacityWidth;
  int32_t capacityHeight;
  int32_t pageWidth;
  int32_t pageHeight;
  uint8_t* band;
  int64_t bandBytes;
  uint8_t* readBuffer;
  int64_t readBytes;
  RND_ImageCache* cachePool;
  int64_t cachePoolBytes;
  uint8_t* paletteBuffer;
  int32_t paletteBytes;
  int64_t bandUsed;
  int64_t cachesUsed;  // caches taken from the pool
  int64_t bandPeak;    // most band bytes in use at once on the page
  int32_t bandHeight;
  int32_t componentOffsets[4];
  int32_t bytesPerPixel;
  RND_ImageCache* active;
  RND_ImageCache* free;
  FILE* pageRasterFile;
};

RND_DLRasterSupport* RND_DLRasterSupport_Create(HB_Services* services, RND_CstParameter* colour,
                                                int32_t capacityWidth, int32_t capacityHeight);
void RND_DLRasterSupport_Destroy(RND_DLRasterSupport* support);
// Forgets every cache of the previous page. 0.
int32_t RND_DLRasterSupport_StartPage(RND_DLRasterSupport* support, int32_t width, int32_t height,
                                      const int32_t* componentOffsets, int32_t bytesPerPixel,
                                      FILE* pageRasterFile);
int32_t RND_DLRasterSupport_EndPage(RND_DLRasterSupport* support);
// Gives an image becoming active on line y its cache and the rows of y's band.
int32_t RND_DLRasterSupport_StartImage(RND_DLRasterSupport* support, PM_DLRaster* image, int32_t y,
                                       int32_t cls, int32_t identity);
// On every 16th line: frees the caches of images ended above y and loads the
// rows of the new band for the others.
int32_t RND_DLRasterSupport_RefreshBand(RND_DLRasterSupport* support, int32_t y);
int32_t RND_DLRasterSupport_PreparePattern(RND_DLRasterSupport* support,
                                           PM_DLPatternRaster* pattern, int32_t cls,
                                           int32_t identity);
// Source rows (stored numbering) that the band of line y needs.
int32_t RND_DLRasterSupport_BandRows(RND_DLRasterSupport* support, const PM_DLRaster* image,
                                     int32_t y, int32_t* firstRow, int32_t* lastRow);
// Crops an image that has a cache to the columns and rows the page shows.
int32_t RND_DLRasterSupport_CropImage(RND_DLRasterSupport* support, PM_DLRaster* image);
int32_t RND_DLRasterSupport_LoadRows(RND_DLRasterSupport* support, PM_DLRaster* image,
                                     RND_ImageCache* cache, int32_t firstRow, int32_t lastRow,
                                     int32_t bytesPerPixel);
int32_t RND_DLRasterSupport_ExpandPalette(RND_DLRasterSupport* support, int32_t bits,
                                          int32_t bytesPerPixel, const uint8_t* rows,
                                          uint8_t* output, int32_t pixelsPerRow, int32_t rowCount,
                                          const uint8_t* palette);
int32_t RND_DLRasterSupport_CopyComponents(RND_DLRasterSupport* support, const RND_ColorRun* source,
                                           const RND_ColorRun* destination);

// Copies a run: equal component counts component by component, otherwise each
// pixel gathered into four bytes that start at 0 and scattered, so missing
// components become 0. False (nothing written) when the pixel counts differ or
// the destination has fewer components than the source or more than four.
bool RND_ColorRun_Copy(const RND_ColorRun* source, const RND_ColorRun* destination);

// The scaling shared with the painters: the source row of destination line d
// (lines below the image top), trunc(float((d + 0.5) x ys / 65536)), and the
// source column of destination pixel k (pixels right of the image's left
// edge) as the painters' 16.16 accumulator reaches it.
int32_t RND_ImageCache_RowAt(int32_t ys, int64_t d);
int32_t RND_ImageCache_ColumnAt(const RND_ImageCache* cache, int64_t k);
