// Brute-force painter of the generator's primitive records: for each record
// it counts, per pixel, how many times the display list is to paint the pixel,
// following the rounding rules and decompositions of the display-list
// primitives (floor and round-half families, the threshold of 4 lines, the
// 16.16 stepping of trapezoid and edge objects, the thin-line pieces, mask
// walks). Written plainly, pixel by pixel, as an oracle for the generator and
// the format's reader.
#pragma once

#include <cstdint>
#include <vector>

#include "PageManager/src/PM_Primitives.h"
#include "support/DLTestReader.h"

class PrimitivePainter {
 public:
  // Paint counts of one primitive, one per page pixel.
  struct Coverage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> counts;
    uint8_t at(int32_t x, int32_t y) const { return counts[static_cast<size_t>(y) * width + x]; }
    int total() const;
  };

  PrimitivePainter(int32_t width, int32_t height) : width_(width), height_(height) {}

  // Whether the attribute has a non-copy raster operation: under one a
  // trapezoid is always spans and a thin line's middle always an edge object.
  void SetRop(bool rop) { rop_ = rop; }

  Coverage RectangleFloor(const PM_Rectangle& r) const;
  Coverage Rectangle(const PM_Rectangle& r) const;
  Coverage RectangleInt(const PM_RectangleInt& r) const;
  Coverage TrapezoidFloor(const PM_Trapezoid& t) const;
  Coverage Trapezoid(const PM_Trapezoid& t) const;
  Coverage SpanFloor(const PM_Span& s) const;
  Coverage Span(const PM_Span& s) const;
  Coverage SpanInt(const PM_SpanInt& s) const;
  Coverage ColumnFloor(const PM_Column& c) const;
  Coverage Column(const PM_Column& c) const;
  Coverage ColumnInt(const PM_ColumnInt& c) const;
  Coverage ThinLine(const PM_ThinLine& l) const;
  Coverage Mask(const PM_Mask& m) const;
  Coverage ScaledMask(const PM_ScaledMask& m) const;
  Coverage RunList(const PM_RunList& r) const;

  // Paints a coverage into a bitmap with a colour (0x00RRGGBB) and a binary
  // raster-operation code, applied once per count (12 is copy).
  static void Paint(TestBitmap* bitmap, const Coverage& coverage, uint32_t colour, uint32_t code);

 private:
  Coverage empty() const;
  void span(Coverage* c, int64_t y, int64_t x0, int64_t x1) const;
  Coverage trapezoid(const PM_Trapezoid& t, bool roundHalf) const;
  Coverage column(int32_t x, double y0, double y1, bool roundHalf) const;
  Coverage box(int64_t y0, int64_t y1, int64_t x0, int64_t x1) const;

  int32_t width_;
  int32_t height_;
  bool rop_ = false;
};
