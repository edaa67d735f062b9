// Sampling and colour transforms: the decoded image equals a per-pixel model
// of the sample-pattern table (merging in the encoder, expansion in the
// decoder) and of the integer colour transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "OmbaHarness.h"

using namespace ombatest;

namespace {

// Reads the low byte as signed, so 200 becomes -56. Chroma bytes are read this way.
int s8(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }
int clamp(int v) { return std::clamp(v, 0, 255); }

// Up to four colour bytes and the tag value of one pixel.
struct Pixel {
  int c[4];  // colour bytes (Y Cb Cr after a transform)
  int tag;
};

// The input pixel as the encoder sees it (after the forward transform).
Pixel input(const Params& p, const Image& img, int y, int x) {
  // Coordinates past the right or bottom edge are clamped, so an edge pair repeats its edge pixel.
  // At width 5 with h_sampling 2, x 4 is paired with x 5, which is read as x 4 again.
  const int colours = p.bits / 8;
  const int tag = p.tag_bits != 0 ? 1 : 0;
  const int stride = colours + tag;
  const int co = tag && p.tag_first ? 1 : 0;
  x = std::min(x, p.width - 1);
  y = std::min(y, static_cast<int>(img.size()) - 1);
  const uint8_t* s = img[static_cast<size_t>(y)].data() + x * stride;
  Pixel px{};
  for (int k = 0; k < colours; ++k) px.c[k] = s[co + k];
  px.tag = tag ? s[p.tag_first ? 0 : colours] : 0;
  // Transform 1 reads the bytes as R G B and transform 2 as B G R. Each sum gets 2047 added before
  // the 12-bit shift. The cast keeps the low byte, so negative chroma becomes 128 to 255.
  if (p.transform != 0) {
    const int r = p.transform == 1 ? px.c[0] : px.c[2];
    const int g = px.c[1];
    const int b = p.transform == 1 ? px.c[2] : px.c[0];
    px.c[0] = static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b + 2047) >> 12);
    px.c[1] = static_cast<uint8_t>((2048 * b - 691 * r - 1357 * g + 2047) >> 12);
    px.c[2] = static_cast<uint8_t>((2048 * r - 1715 * g - 333 * b + 2047) >> 12);
  }
  return px;
}

// For each pixel, reads the group corners a (top left), b (top right), c (bottom left) and d
// (bottom right), merges them as the pattern says, then applies the inverse transform and writes
// the bytes back in tag-first or tag-last order.
Line expected_line(const Params& p, const Image& img, int y) {
  const int colours = p.bits / 8;
  const int tag = p.tag_bits != 0 ? 1 : 0;
  const int co = tag && p.tag_first ? 1 : 0;
  // With vertical sampling 2 a pair starts at the even line, so y 3 gives top 2 and bottom 3.
  const int top = p.v_sampling == 2 ? y / 2 * 2 : y;
  const int bottom = p.v_sampling == 2 ? top + 1 : y;
  const bool is_top = y == top;
  Line out;
  for (int x = 0; x < p.width; ++x) {
    const int left = p.h_sampling == 2 ? x / 2 * 2 : x;
    const int right = p.h_sampling == 2 ? left + 1 : x;
    const Pixel a = input(p, img, top, left), b = input(p, img, top, right);
    const Pixel c = input(p, img, bottom, left), d = input(p, img, bottom, right);
    const Pixel own = input(p, img, y, x);
    Pixel o{};
    // The key is chroma * 256 + h * 16 + v, so chroma 1, h 2, v 1 gives 289. The keys 17, 273 and
    // 529 are unsampled and keep each pixel.
    switch (p.chroma * 256 + p.h_sampling * 16 + p.v_sampling) {
      case 17:
      case 273:
      case 529: o = own; break;
      case 18:
        // Each byte is halved before adding, so 3 and 5 give 1 + 2 = 3, not 4. The tag comes from
        // the top pixel.
        for (int k = 0; k < colours; ++k) o.c[k] = static_cast<uint8_t>((a.c[k] >> 1) + (c.c[k] >> 1));
        o.tag = a.tag;
        break;
      case 33:
        // Here the bytes are added before halving, so 3 and 5 give 4.
        for (int k = 0; k < colours; ++k) o.c[k] = (a.c[k] + b.c[k]) >> 1;
        o.tag = a.tag;
        break;
      case 34:
        for (int k = 0; k < colours; ++k) {
          // Each pair sum is shifted by 2 and the two quarters are added, so 1, 2, 3, 4 give 0 + 1
          // = 1.
          o.c[k] = static_cast<uint8_t>(((a.c[k] + b.c[k]) >> 2) + ((c.c[k] + d.c[k]) >> 2));
        }
        o.tag = a.tag;
        break;
      case 289:
      case 545:
        o.c[0] = own.c[0];
        // Luma stays per pixel. Chroma is averaged as signed values with division that truncates
        // toward zero, so -3 and 0 give -1. Chroma 1 takes the group's tag, and chroma 2 keeps the
        // pixel's own tag.
        for (int k = 1; k < 3; ++k) o.c[k] = (s8(a.c[k]) + s8(b.c[k])) / 2;
        o.tag = p.chroma == 1 ? a.tag : own.tag;
        break;
      case 274:
      case 530:
        o.c[0] = own.c[0];
        // Each signed value is halved first, so -3 and -3 give -1 + -1 = -2.
        for (int k = 1; k < 3; ++k) o.c[k] = s8(a.c[k]) / 2 + s8(c.c[k]) / 2;
        o.tag = p.chroma == 1 ? a.tag : own.tag;
        break;
      case 290:
      case 546:
        o.c[0] = own.c[0];
        for (int k = 1; k < 3; ++k) {
          o.c[k] = (s8(a.c[k]) + s8(b.c[k])) / 4 + (s8(c.c[k]) + s8(d.c[k])) / 4;
        }
        // With chroma 2 the tag comes from the left pixel of the pixel's own line.
        o.tag = p.chroma == 1 ? a.tag : (is_top ? a.tag : c.tag);
        break;
      default: ADD_FAILURE() << "pattern"; break;
    }
    // Luma is taken as the low byte and chroma read as signed. Each product is rounded with 2047
    // and shifted by 12, and each channel is clamped to 0 to 255. Transform 2 writes B G R, the
    // order it read.
    if (p.transform != 0) {
      const int yy = o.c[0] & 0xFF, cb = s8(o.c[1]), cr = s8(o.c[2]);
      const int r = clamp(yy + ((5743 * cr + 2047) >> 12));
      const int g = clamp(yy + ((2047 - 1410 * cb - 2925 * cr) >> 12));
      const int bl = clamp(yy + ((7258 * cb + 2047) >> 12));
      o.c[0] = p.transform == 1 ? r : bl;
      o.c[1] = g;
      o.c[2] = p.transform == 1 ? bl : r;
    }
    // Room for four colour bytes and one tag byte.
    uint8_t px[5];
    for (int k = 0; k < colours; ++k) px[co + k] = static_cast<uint8_t>(o.c[k]);
    if (tag) px[p.tag_first ? 0 : colours] = static_cast<uint8_t>(o.tag);
    out.insert(out.end(), px, px + colours + tag);
  }
  return out;
}

}  // namespace

// Each of the twelve patterns runs with no tag, a leading tag and a trailing tag (3 tag bits), at
// widths 1, 2, 5 and 16 and heights 1, 4 and 5, so odd sizes leave half-filled groups. The seed
// switches streams between separated and not on alternate runs and picks an office image every
// third run.
TEST(OmbaCoreSampling, DecodedImageFollowsThePatternModel) {
  struct Pattern {
    int h, v, chroma, transform, bits;
  };
  const Pattern patterns[] = {
      {1, 2, 0, 0, 8},  {2, 1, 0, 0, 16}, {2, 2, 0, 0, 32}, {2, 2, 0, 0, 24},
      {1, 1, 1, 1, 24}, {1, 1, 2, 2, 24}, {2, 1, 1, 1, 24}, {1, 2, 1, 2, 24},
      {2, 2, 1, 1, 24}, {2, 1, 2, 2, 24}, {1, 2, 2, 1, 24}, {2, 2, 2, 2, 24},
  };
  int seed = 0;
  for (const Pattern& pt : patterns) {
    for (int tag : {0, 1, 2}) {
      for (int width : {1, 2, 5, 16}) {
        for (int height : {1, 4, 5}) {
          Params p;
          p.bits = pt.bits;
          p.h_sampling = pt.h;
          p.v_sampling = pt.v;
          p.chroma = pt.chroma;
          p.transform = pt.transform;
          p.width = width;
          p.tag_bits = tag == 0 ? 0 : 3;
          p.tag_first = tag == 1 ? 1 : 0;
          p.separated = seed % 2 == 1;
          const Image img = seed % 3 == 0 ? office_image(p, height, static_cast<uint32_t>(seed))
                                          : noise_image(p, height, static_cast<uint32_t>(seed));
          ++seed;
          const Encoded e = encode(p, img);
          const std::string what = "pattern " + std::to_string(pt.chroma * 256 + pt.h * 16 + pt.v) +
                                   " tag " + std::to_string(tag) + " width " +
                                   std::to_string(width) + " height " + std::to_string(height);
          ASSERT_EQ(e.status, -1) << what;
          const Decoded d = decode(p, e, height);
          ASSERT_EQ(d.status, -1) << what;
          ASSERT_EQ(d.lines.size(), img.size()) << what;
          for (int y = 0; y < height; ++y) {
            ASSERT_EQ(d.lines[static_cast<size_t>(y)], expected_line(p, img, y))
                << what << " line " << y;
          }
          EXPECT_EQ(d.terminate_result, 0) << what;
        }
      }
    }
  }
}

// The test requires white to come back as exactly 255 after the forward and inverse rounding at
// chroma 1, transform 1.
TEST(OmbaCoreSampling, WhiteSurvivesTheTransform) {
  Params p;
  p.bits = 24;
  p.chroma = 1;
  p.transform = 1;
  p.width = 3;
  const Image img(2, Line(9, 0xFF));
  const Decoded d = decode(p, encode(p, img), 2);
  EXPECT_EQ(d.lines, img);
}

TEST(OmbaCoreSampling, LastGroupCompletedAsRawLine) {
  for (int chroma : {0, 2}) {
    Params p;
    p.bits = 24;
    p.v_sampling = 2;
    p.h_sampling = chroma == 0 ? 1 : 2;
    p.chroma = chroma;
    p.transform = chroma == 0 ? 0 : 1;
    p.width = 7;
    const Image img = noise_image(p, 5, 21);
    const Encoded coded = encode(p, img, {}, 2, false);
    const Encoded raw = encode(p, img, {}, 2, true);
    EXPECT_NE(raw.streams[0], coded.streams[0]);
    const Decoded d = decode(p, raw, 5);
    ASSERT_EQ(d.status, -1);
    ASSERT_EQ(d.lines.size(), 5u);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(d.lines[static_cast<size_t>(y)], expected_line(p, img, y)) << y;
  }
}
