// The operations of its neighbours that the display-list renderer calls: the
// distributor that carries the pass's lines, the colour conversion of single
// colours, the read-back of stored images and patterns, the image painters of
// the span path, and the pixel path with the raster-operation walk.
//
// Each renderer holds a table of them, the engine's own from its creation. An
// entry that is NULL makes every step that needs it fail (with its message)
// instead of rendering without it. Tests give a renderer a table of test
// doubles to inject failures.
#pragma once

#include <cstdint>
#include <cstdio>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "PageManager/src/PM_DLFormat.h"

struct HB_Services;
struct ES_Distributor;
struct RND_CstParameter;
struct RND_DLRasterSupport;
struct RND_DLRenderer;

// Painters: paint pixels [x0, x1] of line y into pixels (4-byte pixels at
// pixels + 4x, 1-byte pixels at pixels + x); class -1 leaves the tag plane alone.
typedef int32_t (*RND_ImagePainter)(RND_DLRenderer* state, PM_DLRaster* image, int32_t y,
                                    int32_t x0, int32_t x1, uint8_t* pixels, int32_t cls);
typedef int32_t (*RND_PatternPainter)(RND_DLRenderer* state, PM_DLPatternRaster* pattern, int32_t y,
                                      int32_t x0, int32_t x1, uint8_t* pixels, int32_t cls);
typedef int32_t (*RND_SolidPainter)(RND_DLRenderer* state, uint32_t colourWord, int32_t y,
                                    int32_t x0, int32_t x1, uint8_t* pixels, int32_t cls);

struct RND_DLRendererLinks {
  // The distributor of the pass (mode 0 primary chain, 1 secondary chain). The
  // renderer takes one line per page line with GetLine and hands it back with
  // PutLine; 0 is success for BeginPass, PutLine and EndPass.
  int32_t (*BeginPass)(ES_Distributor* distributor, int32_t mode, uint8_t* buffer, int64_t size,
                       int32_t width, int32_t height, const ES_PixelFormat* pixelFormat,
                       const int32_t* baseFiles, const int32_t* outputFiles, int32_t extra);
  ES_SpanLine* (*GetLine)(ES_Distributor* distributor);
  int32_t (*PutLine)(ES_Distributor* distributor);
  int32_t (*EndPass)(ES_Distributor* distributor);

  // Converts a 4-byte colour in place for an object class; 0.
  int32_t (*ConvertPixel)(RND_CstParameter* colour, uint8_t* pixel, int32_t cls);

  // Stored raster read-back (0 is success; class -1 converts nothing).
  RND_DLRasterSupport* (*RasterSupportCreate)(HB_Services* services, RND_CstParameter* colour,
                                              int32_t capacityWidth, int32_t capacityHeight);
  void (*RasterSupportDestroy)(RND_DLRasterSupport* support);
  int32_t (*RasterSupportStartPage)(RND_DLRasterSupport* support, int32_t width, int32_t height,
                                    const int32_t* componentOffsets, int32_t bytesPerPixel,
                                    FILE* pageRasterFile);
  int32_t (*RasterSupportEndPage)(RND_DLRasterSupport* support);
  int32_t (*RefreshBand)(RND_DLRasterSupport* support, int32_t y);
  int32_t (*StartImage)(RND_DLRasterSupport* support, PM_DLRaster* image, int32_t y, int32_t cls,
                        int32_t identity);
  int32_t (*PreparePattern)(RND_DLRasterSupport* support, PM_DLPatternRaster* pattern, int32_t cls,
                            int32_t identity);

  // Image painters of the span path: 4-byte pixels of types 2 and 3, 4-byte
  // pixels of type 4, 1-byte pixels.
  RND_ImagePainter DrawImage32Copy;
  RND_ImagePainter DrawImage32;
  RND_ImagePainter DrawImage8;

  // The raster-operation walk over a whole page (0 or 1).
  int32_t (*RenderLinesRop)(RND_DLRenderer* state, const PM_DLLineTable* lines,
                            RND_CstParameter* colour);
  // Pixel path of a flagged line: conversion of a line to the output layout,
  // expansion of its spans into pixels and tags, and painting of the active
  // objects (oldest first, as the state holds them) followed by the rebuild of
  // the spans from the tags.
  int32_t (*ConvertLine)(RND_DLRenderer* state, ES_SpanLine* line, RND_CstParameter* colour);
  int32_t (*ExpandLine)(RND_DLRenderer* state, ES_SpanLine* line, int32_t bytesPerPixel);
  int32_t (*PaintLine)(RND_DLRenderer* state, int32_t y, ES_SpanLine* line, int32_t ropLine,
                       int32_t walkSelector);
};

// The engine's own table.
extern const RND_DLRendererLinks RND_DLRENDERER_LINKS;
