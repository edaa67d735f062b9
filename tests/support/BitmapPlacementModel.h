// Where an image, an image mask (a 1-bit mask or, with the image-mask
// smoothing on and the mask reduced, an 8-bit coverage mask) or a glyph lands
// on the page, written from the drawing rules rather than from the engine:
// for a bitmap whose own matrix keeps its axes (positive entries), under any
// of the eight axis-aligned axes the host can set, at an image resolution equal
// to the output resolution and under the copy operation (so a thin bitmap is
// widened).
//
// Images and masks, step by step:
// - the bitmap's box goes through its own matrix (the reciprocal of each of
//   the host's entries, in single precision) and then through the axis, whose
//   device box is the smaller and the larger mapped corner;
// - each corner is rounded once to a whole device pixel (trunc(v + 0.5)); an
//   axis whose rounded extent is empty is widened to the one pixel at the
//   rounded midpoint and is then exempt from the axis's flip shift;
// - the device matrix is the bitmap's matrix followed by the axis; a device
//   axis with more source pixels along it than device pixels is stored at the
//   device size, the others at the source size with an entry of +-1; the
//   stored bitmap is point sampled from the source corner that the device
//   matrix's orientation starts at (trunc of each step product on its own);
//   a coverage mask instead averages each stored pixel's box of mask bits;
// - the page adds the flip shifts of the axis (x for the orientations 9, 118,
//   18 and 127, y for 27, 100, 18 and 127: the device axes that run against
//   the host's; a transposition, 109, reverses neither) to the corner, and
//   enlarges the stored bitmap to its rectangle by 16.16 stepping from the
//   rectangle's first pixel: columns through an accumulator that starts at
//   half a step and carries one stored column at each overflow of bit 16, rows
//   from the centre of each line (trunc(float((n + 0.5) x step / 65536))).
//
// Glyphs: drawn 1:1 at the anchor (position plus offset, in single precision)
// mapped by the axis, moved left by the glyph's width and up by its height
// where the axis reverses that device axis, rounded once (trunc(v + 0.5)); the
// page adds both flip shifts of the axis.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The host's axis: x' = a x + c y + e, y' = b x + d y + f.
struct HostAxis {
  float a, b, c, d, e, f;
};
constexpr HostAxis kIdentityAxis = {1, 0, 0, 1, 0, 0};

// The orientation code of a linear part: 0, 9, 18, 27, 100, 109, 118 or 127;
// -1 when it is not axis-aligned.
int32_t AxisOrientation(float a, float b, float c, float d);

// The one-pixel shifts the page adds for an axis, 0 or 1 each.
struct FlipShifts {
  int32_t x = 0, y = 0;
};
FlipShifts AxisFlipShifts(const HostAxis& axis);

// An image or an image mask as the host draws it.
struct HostBitmap {
  float x, y;    // the corner
  float a, d;    // source pixels per user unit (the host's matrix entries)
  int32_t w, h;  // source size
};

struct SourcePixel {
  int32_t x = -1, y = -1;  // -1: none
};

struct PlacedBitmap {
  bool drawn = false;                 // an empty device rectangle draws nothing
  bool coverage = false;              // drawn as an 8-bit coverage mask
  int32_t x = 0, y = 0;               // the device corner the shape gives, before the flip shift
  bool shiftX = true, shiftY = true;  // whether the page adds the flip shift
  int32_t deviceWidth = 0, deviceHeight = 0;
  int32_t storedWidth = 0, storedHeight = 0;

  // The source pixel a page pixel shows: none outside the rectangle. Only for
  // bitmaps that are not coverage masks.
  SourcePixel at(int32_t pageX, int32_t pageY, const FlipShifts& flips) const;
  // The bytes of a coverage mask, row by row: 255 x the share of ink in each
  // stored pixel's box, truncated.
  std::vector<uint8_t> coverageBytes(const std::function<bool(int32_t, int32_t)>& ink) const;

  // Stored pixel (j, i) at j + i x storedWidth: its point sample, and for a
  // coverage mask its box (in source pixels from the sample, along the column
  // and the row direction; a box of width or height 0 repeats its left or
  // upper neighbour).
  std::vector<SourcePixel> samples;
  struct Box {
    int32_t width = 0, height = 0;
  };
  std::vector<Box> boxes;
  int32_t columnStepX = 0, columnStepY = 0, rowStepX = 0, rowStepY = 0;  // signs
  std::vector<int32_t> columns;  // device column of the rectangle -> stored column
  std::vector<int32_t> rows;     // device row of the rectangle -> stored row
};

// coverage: the mask is drawn with the image-mask smoothing on (it becomes a
// coverage mask when it is reduced on either axis).
PlacedBitmap PlaceBitmap(const HostBitmap& bitmap, const HostAxis& axis, bool coverage = false);

// The device corner of a glyph drawn at `x`, `y` with the glyph's offset and
// pixel size, before the page adds the flip shifts.
struct PlacedGlyph {
  int32_t x = 0, y = 0;
};
PlacedGlyph PlaceGlyph(int32_t x, int32_t y, float offsetX, float offsetY, int32_t width,
                       int32_t height, const HostAxis& axis);
