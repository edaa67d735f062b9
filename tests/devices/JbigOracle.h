// Test side of the JBIG encoder: bilevel test pictures, a reader of the
// bi-level image entity's layout (header, stripes, markers, stuffing), and
// jbigkit's decoder as the oracle that turns an entity back into pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture of packed 1-bit rows, first pixel in the most significant bit.
struct BilevelPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bits;  // height rows of (width + 7) / 8 bytes, unused bits clear
  uint32_t rowBytes() const { return (width + 7) / 8; }
  const uint8_t* row(uint32_t y) const { return bits.data() + static_cast<size_t>(y) * rowBytes(); }
};

enum class Pattern { Blank, Solid, Checkerboard, Text, Halftone, Noise };

// Every pixel of the pattern; with seed the noise and the text differ.
BilevelPicture MakePicture(Pattern pattern, uint32_t width, uint32_t height, uint32_t seed = 1);

// One element of an entity after its header.
struct JbigElement {
  enum Kind { Stripe, NewLen, AtMove } kind = Stripe;
  std::vector<uint8_t> raw;  // Stripe: the bytes before ESC SDNORM, stuffing included
  uint32_t value = 0;        // NewLen: YD; AtMove: the line
  uint8_t tx = 0, ty = 0;
};

struct JbigLayout {
  bool ok = false;
  std::string error;
  uint8_t header[20] = {};
  std::vector<JbigElement> elements;
  uint32_t stripes() const;
};

// Splits an entity; checks that ESC is followed by a known marker byte and
// that the entity ends with an element.
JbigLayout ReadJbigLayout(const std::vector<uint8_t>& bie);

// jbigkit's decoder (after its NEWLEN pre-scan); false with error set when it
// refuses the entity.
bool DecodeJbig(const std::vector<uint8_t>& bie, BilevelPicture* picture, std::string* error);
