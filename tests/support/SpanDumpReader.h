// A reader of the span dump for tests, written from the dump's record layout
// alone: the job words (FF FF FF FF and both resolutions), per pass the
// renderer's pixel format, width, height, tag bit count and the four tag-class
// boxes, per line the span count, the pixel-data flag, 16-byte span entries
// (flags, first and last x, solid colour) and the pixel buffer when the flag
// is set. Every word is big-endian. It checks that each line's spans cover the
// width from 0 without gaps and that literal spans have pixels to point at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DumpSpan {
  uint32_t flags = 0;  // bits 0-1 tag class, bit 6 same as above, bit 7 literal
  int32_t x0 = 0, x1 = 0;
  uint8_t colour[4] = {};  // of a solid span
};

struct DumpLine {
  int32_t pixelData = 0;
  std::vector<DumpSpan> spans;
  std::vector<uint8_t> pixels;  // the pixel buffer from x = 0, when pixelData is set
};

struct DumpPage {
  int32_t format[4] = {};  // type, bytes per pixel, placement, order
  int32_t width = 0, height = 0;
  int32_t tagBits = 0;
  int32_t boxes[4][5] = {};  // per tag class: empty flag, first x, first y, last x, last y
  std::vector<DumpLine> lines;
  int32_t bytesPerPixel() const { return format[1]; }
  // The bytes of pixel x of line y (a literal span's pixel or the solid colour).
  const uint8_t* pixel(int32_t x, int32_t y) const;
  // The tag class (span flags bits 0-1) of pixel x of line y.
  int32_t tagClass(int32_t x, int32_t y) const;
  // Line y's pixels, bytesPerPixel bytes each.
  std::vector<uint8_t> row(int32_t y) const;
  std::vector<uint8_t> tagRow(int32_t y) const;

 private:
  const DumpSpan& spanAt(int32_t x, int32_t y) const;
};

struct SpanDump {
  bool ok = false;
  std::string error;  // where and why the reading stopped
  int32_t xResolution = 0, yResolution = 0;
  std::vector<DumpPage> pages;
};

// lastPage >= 0 stops after that page (0-based): the rest is not read.
SpanDump ReadSpanDump(const std::vector<uint8_t>& bytes, int32_t lastPage = -1);
