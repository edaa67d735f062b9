// Records with which the page manager hands clipped device primitives, images
// and patterns to a generator. All are passed by pointer; coordinates are
// device pixels, line 0 at the top.
#pragma once

#include <cstdint>
#include <cstdio>

// Lines y0 to y1 inclusive, x as doubles rounded by the operation's family.
struct PM_Rectangle {
  int32_t y0;
  int32_t y1;
  double x0;
  double x1;
};

// All bounds inclusive.
struct PM_RectangleInt {
  int32_t y0;
  int32_t y1;
  int32_t x0;
  int32_t x1;
};

// x at line y0 and the change per line of each edge.
struct PM_Trapezoid {
  int32_t y0;
  int32_t y1;
  double xLeft;
  double xRight;
  double dxLeft;
  double dxRight;
};

struct PM_Span {
  int32_t y;
  double x0;
  double x1;
};

struct PM_SpanInt {
  int16_t y;
  int16_t x0;
  int16_t x1;
};

struct PM_Column {
  int32_t x;
  double y0;
  double y1;
};

struct PM_ColumnInt {
  int16_t x;
  int16_t y0;
  int16_t y1;
};

// One-pixel line; the caller orders the end points so that y0 <= y1.
struct PM_ThinLine {
  double x0;
  double y0;
  double x1;
  double y1;
};

// 1-bit mask at 1:1: rows of ceil(width / 8) bytes, most significant bit first.
// Polarity 1: set bits paint; otherwise clear bits paint.
struct PM_Mask {
  int32_t x;
  int32_t y;
  int32_t height;
  int32_t width;
  uint8_t polarity;
  const uint8_t* data;
};

// 1-bit mask enlarged from the source size to the destination size.
struct PM_ScaledMask {
  int32_t x;
  int32_t y;
  int32_t sourceHeight;
  int32_t sourceWidth;
  int32_t destinationHeight;
  int32_t destinationWidth;
  uint8_t polarity;
  const uint8_t* data;
};

// Glyph run list of the font services (format 1): line j (origin y + j) has
// runCounts[j] runs, taken in turn from runs (int16 x0, x1 pairs relative to
// origin x, inclusive); runTotal is the number of pairs in runs.
constexpr uint8_t PM_RUNLIST_FORMAT = 1;
struct PM_RunList {
  int32_t originX;
  int32_t originY;
  int32_t height;
  int32_t width;
  uint8_t format;
  uint16_t lineCount;
  uint16_t runTotal;
  const uint16_t* runCounts;
  const int16_t* runs;
};

// Image span (inclusive); span arrays are contiguous triples.
struct PM_ImageSpan {
  int16_t y;
  int16_t x0;
  int16_t x1;
};

// Image request. The generator writes the three results: whether the pixels go
// to the page raster file, where the caller writes the palette (and for an
// image in memory the pixel rows right after it), and the page raster file
// (positioned where the rows go) when they go there.
struct PM_ImageRecord {
  int32_t x;
  int32_t y;
  int32_t destinationWidth;
  int32_t destinationHeight;
  int32_t sourceWidth;
  int32_t sourceHeight;
  uint8_t pixelType;  // PM_PIXEL_* of the display-list format
  int32_t flag;       // the page manager's; not read by the generators
  int32_t inFile;
  uint8_t* buffer;
  FILE* file;
};

// Alpha-mask request (page-buffer generator only).
struct PM_AlphaMaskRecord {
  int32_t x;
  int32_t y;
  int32_t destinationWidth;
  int32_t destinationHeight;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t inFile;
  uint8_t* buffer;
  FILE* file;
};

// Pattern record filled by the page-manager interface.
struct PM_Pattern {
  int32_t originX;
  int32_t originY;
  uint32_t width;  // cells
  uint32_t height;
  uint32_t kind;     // 0 one colour, 1 two colours through a mask, 2 colour cells
  uint32_t colourA;  // red << 24 | green << 16 | blue << 8
  uint32_t colourB;
  uint8_t* data;  // cells: one byte each (four for kind 2)
  uint32_t id;    // 0xFFFFFFFF: no identity
};
