// Where an image, an image mask or a glyph lands on the page, written from the
// drawing rules rather than from the engine: for a bitmap drawn under the
// identity axis with its own matrix neither turned nor mirrored and an image
// resolution equal to the output resolution.
//
// Images and masks: the bitmap's box goes through its matrix (the reciprocal
// of the host's entry, in single precision), each corner is rounded once to a
// whole device pixel (trunc(v + 0.5)); an axis with more source pixels than
// device pixels is reduced to the device size by point sampling
// (trunc(k x step), step = 1 / entry); the stored bitmap is then enlarged to
// its device rectangle by 16.16 stepping from the rectangle's first pixel:
// columns through an accumulator that starts at half a step and carries one
// source column at each overflow of bit 16, rows from the centre of each line
// (trunc(float((d + 0.5) x step / 65536))).
//
// Glyphs: drawn 1:1 at the anchor (position plus offset, in single precision),
// whose corner is rounded once (trunc(v + 0.5)).
#pragma once

#include <cstdint>
#include <vector>

// One device axis of a placed bitmap.
struct BitmapAxis {
  int32_t first = 0;            // the first device pixel
  std::vector<int32_t> source;  // the source pixel each device pixel shows
  // The source pixel at a device pixel, -1 outside the bitmap.
  int32_t at(int32_t device) const;
};

// The device columns (x) or rows (y) of an image or mask whose corner the host
// gives at `origin` with `sourcePerUnit` source pixels per user unit, for a
// bitmap of `sourcePixels` pixels along that axis.
BitmapAxis PlaceBitmapColumns(float origin, float sourcePerUnit, int32_t sourcePixels);
BitmapAxis PlaceBitmapRows(float origin, float sourcePerUnit, int32_t sourcePixels);

// The device corner of a glyph drawn at `position` with the glyph's `offset`.
int32_t GlyphCorner(int32_t position, float offset);
