// ES_EdgeSinkBMP (formatter type 0x6005): writes every page as two Windows BMP
// pictures in the engine's file directory: "tag_NNN.bmp", the object class of
// every pixel on a fixed palette, and, when the pass has an output handle,
// "ras_NNN.bmp", the page's pixels (24-bit, or 8-bit on a gray palette for gray
// pages). Rows are stored bottom-up under a positive height, each at its place
// as its line arrives. No stream, encoder or spec copy.
#pragma once

#include <cstdint>
#include <cstdio>

#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_WriteCallback.h"

struct SIF_Services;
struct ES_SinkSpec;

constexpr int32_t ES_BMP_HEADER_BYTES = 54;
constexpr int32_t ES_BMP_PALETTE_BYTES = 1024;

struct ES_EdgeSinkBMP {
  ES_Formatter base;
  SIF_Services* services;
  FILE* rasterFile;
  FILE* tagFile;
  ES_LinePool* pool;
  int64_t pageCounter;
  int32_t xResolution;
  int32_t yResolution;
  uint8_t* tagRow;  // the pool's width rounded up to 4 bytes
  int32_t tagRowCapacity;
  ES_PixelFormat passFormat;  // the renderer's
  int32_t width;
  int32_t height;
  int32_t lines;
  int32_t tagRowBytes;
  int32_t rasterRowBytes;
  int32_t rasterOffset;  // offset of the pixel rows in the raster picture
  ES_PixelFormat target;
  int32_t map[4];
  int32_t gray;         // invert gray bytes: the renderer's pixel type 0 holds amounts of black
  int32_t writeFailed;  // a header or row of this pass did not go out
};

ES_Formatter* ES_EdgeSinkBMP_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                    ES_WriteCallback callback, int32_t xResolution,
                                    int32_t yResolution, SIF_Services* services);
void ES_EdgeSinkBMP_Attach(ES_Formatter* formatter);

// "tag_001.bmp" ... "tag_010.bmp" ... "tag_100.bmp" ...: prefix and page number
// (from 1) into name (at least 32 bytes).
void ES_EdgeSinkBMP_FileName(char* name, int32_t size, const char* prefix, int64_t page);
