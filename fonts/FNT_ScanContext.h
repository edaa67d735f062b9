// The scan converter of the glyph rasteriser: takes one glyph's contours in glyph
// units (device pixels), flattens their curves into edges through a path
// processor (plain, plain with dropout records, or a stroking processor when
// emboldening), turns the crossing table into runs by a span maker and hands the
// result out as a 1-bit or 8-bit (anti-aliased at twice the resolution) run list
// or bitmap. One context serves a rasteriser for the whole job: its tables are
// kept from glyph to glyph and only grown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fonts/FNT_AntiAlias.h"
#include "fonts/FNT_CrossingTable.h"
#include "fonts/FNT_SpanMaker.h"
#include "fonts/FNT_Stroker.h"

struct FNT_Allocator;
struct FNT_ScanContext;
struct FNT_PathProcessor;

// The pen of a pipeline: kind 1 (emboldening by amount, amounts in device
// pixels) or 2 (hollow outline, the kind-2 values).
struct FNT_PenRecord {
  int32_t kind;
  int32_t xAmount;
  int32_t yAmount;
  int32_t kind2X;
  int32_t kind2Y;
};

struct FNT_ScanBox {
  double minX, minY, maxX, maxY;
};

// A path processor's operations, in table units; each returns 0, or 1 on failure.
struct FNT_PathOps {
  int (*setup)(FNT_PathProcessor* p, const FNT_PenRecord* pen);
  int (*lineTo)(FNT_PathProcessor* p, float x, float y);  // the edge walker
  int (*moveTo)(FNT_PathProcessor* p, float x, float y);
  int (*endPoint)(FNT_PathProcessor* p, float x, float y);  // a straight segment of the path
  int (*quadTo)(FNT_PathProcessor* p, float x1, float y1, float x2, float y2);
  int (*cubicTo)(FNT_PathProcessor* p, float x1, float y1, float x2, float y2, float x3,
                 float y3);
  int (*close)(FNT_PathProcessor* p);
};

struct FNT_PathProcessor {
  FNT_ScanContext* context;
  int32_t line, column;  // the current pixel
  float startX, startY;
  float x, y;
  int16_t windingUnit;
  int32_t kind;
  FNT_Pen* pen;  // kinds 2 to 4
  const FNT_PathOps* ops;
};

enum FNT_ProcessorKind : int32_t {
  FNT_PROCESSOR_PLAIN = 0,
  FNT_PROCESSOR_DROPOUT = 1,
  FNT_PROCESSOR_HOLLOW = 2,
  FNT_PROCESSOR_BOLD = 3,
  FNT_PROCESSOR_THIN = 4,  // negative amounts: never asked for, not built
};

// Header of a run-list result as the scan converter fills it.
struct FNT_RunTemplate {
  uint16_t height, width;
  uint8_t bitsPerPixel;
  uint16_t lineCount;
  uint32_t runCount;
  const uint16_t* lineCounts;
  const uint16_t* runs;
  uint64_t lineBytes, runBytes;
};

struct FNT_BitmapTemplate {
  uint16_t height, width;
  uint16_t rowBytes;
  uint8_t bitsPerPixel;
  uint64_t rowsBytes;
};

// Largest raster (in table units, oversampled) the converter builds: run x
// values travel on as signed 16-bit values.
constexpr int32_t FNT_SCAN_MAX_EXTENT = 32767;

struct FNT_ScanContext {
  FNT_Allocator* allocator;
  int32_t lines, columns;  // table units
  FNT_PathProcessor* processor;
  FNT_PathProcessor processors[5];
  FNT_Pen pens[3];  // of processors 2 to 4
  uint32_t optionWord;
  int32_t factor, shift, mask;
  int32_t growthX, growthY;
  FNT_PenRecord pen;
  int32_t spanMaker;
  FNT_ScanBox box;
  float originX, originY;
  int32_t pathOpen;
  int32_t forwardDifferencing;  // cubics by forward differencing (never set by the engine)
  FNT_RunTemplate runTemplate;
  FNT_BitmapTemplate bitmapTemplate;
  FNT_CrossingTable table;
  FNT_SpanMaker spans;
  FNT_RunStore runs;    // one-bit runs of the table's lines
  FNT_RunStore levels;  // anti-aliased runs of the output lines
  int32_t levelsBuilt;
  FNT_AntiAlias antiAlias;
};

FNT_ScanContext* FNT_ScanContext_Create(FNT_Allocator* allocator);
void FNT_ScanContext_Destroy(FNT_ScanContext* context);
// Chooses path processor and span maker from the option word (bits as the
// rasteriser's) and the pen: 0, or 1 for a pen that asks for negative amounts.
int FNT_ScanContext_Setup(FNT_ScanContext* context, uint32_t optionWord, const FNT_PenRecord* pen);
// Origin, raster size, templates, empty crossing table: 0, or 1 for a box that is
// not finite or a raster beyond FNT_SCAN_MAX_EXTENT or no memory.
int FNT_ScanContext_Begin(FNT_ScanContext* context, const FNT_ScanBox* box);
// Path operations in glyph units; a point that is not finite fails (1).
int FNT_ScanContext_MoveTo(FNT_ScanContext* context, float x, float y);
int FNT_ScanContext_LineTo(FNT_ScanContext* context, float x, float y);
int FNT_ScanContext_QuadTo(FNT_ScanContext* context, float x1, float y1, float x2, float y2);
int FNT_ScanContext_CubicTo(FNT_ScanContext* context, float x1, float y1, float x2, float y2,
                            float x3, float y3);
int FNT_ScanContext_Close(FNT_ScanContext* context);
// Closes an open contour and turns the crossing table into runs: 0, or 1.
int FNT_ScanContext_End(FNT_ScanContext* context);
// Begin, every contour of the points (flags: bit 0 on the outline, 0x10 first
// point of a contour, 0x20 last point of the glyph), End: 0, or 1.
int FNT_ScanContext_ScanContours(FNT_ScanContext* context, const uint8_t* flags,
                                 const float* points, size_t count, const FNT_ScanBox* box);
// Begin, a byte-coded path (0x11 move, 0x21 line, 0x32 quadratic, 0x43 cubic,
// 0x50 close, 0x60 end; the low nibble counts the points taken), End: 0, or 1 for
// an unknown command, missing points or a failure.
int FNT_ScanContext_ScanPath(FNT_ScanContext* context, const uint8_t* commands,
                             size_t commandCount, const float* points, size_t pointCount,
                             const FNT_ScanBox* box);

// Results, after End. Sizes are the bytes to allocate (header, data, a few bytes
// to spare); an 8-bit run list is built by its size query. 0, or 1 without memory.
int FNT_ScanContext_RunListSize(FNT_ScanContext* context, uint64_t* bytes);
void FNT_ScanContext_FillRunList(FNT_ScanContext* context, uint8_t* result);
int FNT_ScanContext_BitmapSize(FNT_ScanContext* context, uint64_t* bytes);
void FNT_ScanContext_FillBitmap(FNT_ScanContext* context, uint8_t* result);

// Curve flattening shared with the stroker: the curve from (x0, y0) is split at
// its midpoint until its middle control point lies within one unit of the split
// point; each piece's end points go to lineTo(user, x, y).
typedef int (*FNT_LineSink)(void* user, float x, float y);
int FNT_Flatten_Quad(float x0, float y0, float x1, float y1, float x2, float y2,
                     FNT_LineSink lineTo, void* user);
int FNT_Flatten_Cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                      float y3, FNT_LineSink lineTo, void* user);
// The same cubic by forward differencing: steps of 2 / t in the parameter, t an
// estimate of the curve's extent; t <= 1 gives one line.
int FNT_Flatten_CubicForward(float x0, float y0, float x1, float y1, float x2, float y2,
                             float x3, float y3, FNT_LineSink lineTo, void* user);
