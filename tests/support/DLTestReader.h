// Test-only reader of a finished display list: walks a PM_PageDescriptor line
// by line by the format's reading rules (the renderer's rules, written plainly
// and independently of the generator) and paints what it reads into a bitmap.
// Reading consumes the list, as rendering does: a page is read once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PageManager/src/PM_DLFormat.h"

// 32-bit pixels; solid colours of output kind 0 are 0x00RRGGBB.
struct TestBitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  TestBitmap() = default;
  TestBitmap(int32_t w, int32_t h, uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
  uint32_t& at(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool operator==(const TestBitmap& other) const = default;
  // "x,y: got != want" lines for the first few differences, empty when equal.
  std::string Differences(const TestBitmap& want, int limit = 10) const;
};

// Applies a binary raster-operation code (bit 2s + d of the 4-bit code gives
// the result bit) to every bit of the 24-bit source and destination.
uint32_t TestRop(uint32_t code, uint32_t source, uint32_t destination);

// One span read from the list (bounds inclusive, as read, not clipped).
struct DLReadSpan {
  int32_t y;
  int32_t x0;
  int32_t x1;
  const PM_DLObject* object;
};

class DLTestReader {
 public:
  // Reads every line. False, with error() set, when the list breaks a rule of
  // the format: an unknown kind, a reference outside the display-list memory
  // named by [page->base, page->base + memoryBytes), an object running past the
  // last line, a code running past its data or a byte where a code must stand.
  bool Read(PM_PageDescriptor* page, size_t memoryBytes);
  // Objects may reach past the page's last line (as lists written by hand for
  // the renderer's tests do; the generator never writes them): reading stops
  // at the last line. False by default.
  bool allowPastLastLine = false;

  const std::vector<DLReadSpan>& spans() const { return spans_; }
  const std::string& error() const { return error_; }
  // Objects read, by kind (0x00 ... 0x40).
  const std::map<uint32_t, int>& objectsByKind() const { return objectsByKind_; }
  int objectCount() const;

  // Paints the spans read over a background, objects in drawing order (oldest
  // first; a newer object lies on top). A solid object of output kind 0 applies
  // its colour word's raster-operation code to red, green and blue; of output
  // kind 2 it copies its four bytes. A raster object takes the colour that
  // `raster` gives for a pixel; without one, pattern records paint their cells
  // and image records a marker 0xFF000000 | (reference & 0xFFFFFF).
  using RasterColour = std::function<bool(const PM_DLObject* object, const void* record, int32_t x,
                                          int32_t y, uint32_t* colour)>;
  TestBitmap Paint(uint32_t background, const RasterColour& raster = {}) const;

 private:
  bool fail(const std::string& message);
  bool readSpans(PM_DLObject* object, bool firstLine, int32_t y);

  const PM_PageDescriptor* page_ = nullptr;
  std::vector<DLReadSpan> spans_;
  std::map<uint32_t, int> objectsByKind_;
  std::string error_;
};
