/*
 * Builds bilevel test pictures and reads JBIG entities back two ways: ReadJbigLayout splits the
 * bytes after the 20-byte header into stripes and marker elements without decoding them, and
 * DecodeJbig runs jbigkit to get pixels. MakePicture and DecodeJbig both fill BilevelPicture's
 * packed rows, so their results compare row by row.
 */
#include "JbigOracle.h"

#include <random>

extern "C" {
#include <jbig.h>
}

namespace {

// The leftmost pixel is bit 7, so x = 10 sets mask 0x20 in byte 1 of the row. Bits are only ever
// set, which is why the buffer must start zeroed.
void setPixel(BilevelPicture* p, uint32_t x, uint32_t y) {
  p->bits[static_cast<size_t>(y) * p->rowBytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Reads big-endian, so the bytes 00 00 01 2C give 300.
uint32_t word32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

}  // namespace

BilevelPicture MakePicture(Pattern pattern, uint32_t width, uint32_t height, uint32_t seed) {
  BilevelPicture p;
  p.width = width;
  p.height = height;
  p.bits.assign(static_cast<size_t>(p.rowBytes()) * height, 0);
  std::mt19937 random(seed);
  switch (pattern) {
    case Pattern::Blank:
      break;
    case Pattern::Solid:
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) setPixel(&p, x, y);
      break;
    case Pattern::Checkerboard:
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          if ((x + y) % 2 == 0) setPixel(&p, x, y);
      break;
    case Pattern::Text: {
      // Rows of "glyphs": random strokes in 12 x 16 cells with white leading.
      for (uint32_t top = 2; top + 16 < height + 16; top += 24)
        for (uint32_t left = 3; left + 12 <= width; left += 14) {
          // In each cell, bit k (for k < 5) turns stroke k on, bit k + 8 makes it horizontal, and
          // the bits from k * 3 + 12 pick its offset 0-9. A horizontal stroke at offset 3 lies on
          // row top + 5.
          const uint32_t shape = random();
          for (uint32_t k = 0; k < 5; ++k) {
            if ((shape >> k & 1) == 0) continue;
            const bool across = (shape >> (k + 8) & 1) != 0;
            const uint32_t at = (shape >> (k * 3 + 12)) % 10;
            for (uint32_t s = 0; s < (across ? 12u : 16u); ++s) {
              const uint32_t x = left + (across ? s : at);
              const uint32_t y = top + (across ? at + 2 : s);
              if (x < width && y < height) setPixel(&p, x, y);
            }
          }
        }
      break;
    }
    case Pattern::Halftone:
      // An 8 x 8 clustered screen over a diagonal ramp.
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          // Ramps from 0 at the top-left toward 63 at the bottom-right. For example, x + y = 100
          // with width + height = 400 gives level 16.
          const uint32_t level = ((x + y) * 64 / (width + height)) % 64;
          const uint32_t dx = x % 8, dy = y % 8;
          // Folds each axis so that dx 0-7 becomes 0,1,2,3,3,2,1,0. That makes d 0 at the cell's
          // corners and 6 at its middle, so dots grow from the corners as level rises. Level 0
          // leaves a cell white, and level 57 or more fills it.
          const uint32_t d = (dx > 3 ? 7 - dx : dx) + (dy > 3 ? 7 - dy : dy);
          if (d * 9 + (dx + dy) % 3 < level) setPixel(&p, x, y);
        }
      break;
    case Pattern::Noise:
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          if ((random() & 3) == 0) setPixel(&p, x, y);
      break;
  }
  return p;
}

uint32_t JbigLayout::stripes() const {
  uint32_t n = 0;
  for (const JbigElement& e : elements) n += e.kind == JbigElement::Stripe ? 1 : 0;
  return n;
}

JbigLayout ReadJbigLayout(const std::vector<uint8_t>& bie) {
  JbigLayout layout;
  if (bie.size() < 20) {
    layout.error = "no header";
    return layout;
  }
  std::copy(bie.begin(), bie.begin() + 20, layout.header);
  size_t i = 20;
  std::vector<uint8_t> raw;
  while (i < bie.size()) {
    if (bie[i] != 0xFF) {
      raw.push_back(bie[i++]);
      continue;
    }
    if (i + 1 >= bie.size()) {
      layout.error = "ESC at the end";
      return layout;
    }
    const uint8_t marker = bie[i + 1];
    // A stuffed ESC is kept as both bytes, so raw matches the entity's own bytes.
    if (marker == 0x00) {
      raw.push_back(0xFF);
      raw.push_back(0x00);
      i += 2;
    } else if (marker == 0x02) {
      layout.elements.push_back({JbigElement::Stripe, raw, 0, 0, 0});
      raw.clear();
      i += 2;
    } else if (marker == 0x05 && raw.empty() && i + 6 <= bie.size()) {
      layout.elements.push_back({JbigElement::NewLen, {}, word32(bie, i + 2), 0, 0});
      i += 6;
    } else if (marker == 0x06 && raw.empty() && i + 8 <= bie.size()) {
      layout.elements.push_back(
          {JbigElement::AtMove, {}, word32(bie, i + 2), bie[i + 6], bie[i + 7]});
      i += 8;
    } else {
      layout.error = "unexpected marker " + std::to_string(marker) + " at " + std::to_string(i);
      return layout;
    }
  }
  if (!raw.empty()) {
    layout.error = "data after the last element";
    return layout;
  }
  layout.ok = true;
  return layout;
}

bool DecodeJbig(const std::vector<uint8_t>& bie, BilevelPicture* picture, std::string* error) {
  std::vector<uint8_t> copy = bie;
  // jbg_newlen works on a copy because it can rewrite the header's height in place from a NEWLEN
  // marker. Entities shorter than the header go straight to the decoder.
  if (copy.size() >= 20) jbg_newlen(copy.data(), copy.size());
  jbg_dec_state state;
  jbg_dec_init(&state);
  size_t used = 0;
  const int result = jbg_dec_in(&state, copy.data(), copy.size(), &used);
  // Any result other than JBG_EOK counts as a failure, including input that ends before the image
  // is complete. The value in used shows how far the decoder got.
  if (result != JBG_EOK) {
    *error = std::string("jbigkit: ") + jbg_strerror(result) + " after " + std::to_string(used) +
             " of " + std::to_string(copy.size()) + " bytes";
    jbg_dec_free(&state);
    return false;
  }
  picture->width = static_cast<uint32_t>(jbg_dec_getwidth(&state));
  picture->height = static_cast<uint32_t>(jbg_dec_getheight(&state));
  // jbigkit's plane 0 rows are packed MSB-first like BilevelPicture's, so the bytes are copied as
  // they are.
  const unsigned char* image = jbg_dec_getimage(&state, 0);
  picture->bits.assign(image, image + jbg_dec_getsize(&state));
  jbg_dec_free(&state);
  return true;
}
