// Plain models of three device filters of the Vantor chain, written from
// their rules, applied one after the other to a whole page of four-byte
// pixels (black first) as the span dump gives it: trapping (dark pixels
// beside light ones take up their neighbours' inks, under an ink limit), edge
// enhancement (samples on strong gradients or one-pixel lines through the
// enhancement table, the span's later pixels under an ink limit) and the
// digital filter (a symmetric 7-tap filter along the line, one set of taps
// for image pixels and one for the rest). Each filter sees the whole output
// of the one before; pixels outside the page read 0. The tables are those the
// engine reads from the resource library.
#pragma once

#include <cstdint>
#include <vector>

#include "support/SpanDumpReader.h"

class DeviceFilterModel {
 public:
  // trapping: table 104 (28 bytes); edge: table 105 (1068 bytes); the digital
  // filter's tables 106 (36 bytes) for graphics and text and for images.
  DeviceFilterModel(std::vector<uint8_t> trapping, std::vector<uint8_t> edge,
                    std::vector<uint8_t> graphicsTaps, std::vector<uint8_t> imageTaps);
  // Whether every table was given whole.
  bool ready() const;
  // The page after the three filters, four bytes a pixel, row by row.
  std::vector<uint8_t> run(const DumpPage& page) const;

 private:
  int sample(const std::vector<uint8_t>& page, int x, int y, int c) const;
  std::vector<uint8_t> trap(const std::vector<uint8_t>& in) const;
  std::vector<uint8_t> enhance(const std::vector<uint8_t>& in, const DumpPage& d) const;
  std::vector<uint8_t> filter(const std::vector<uint8_t>& in, const std::vector<uint8_t>& image) const;

  std::vector<uint8_t> trap_, edge_;
  std::vector<uint8_t> digital_[2];
  mutable int w_ = 0, h_ = 0;
};
