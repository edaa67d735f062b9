// Image mapping against plain models: a geometric model of the eight
// orientations (each source pixel's mapped position), the point-sampling rule
// written out in double, a naive box averager, and the memory variant as the
// model of the file variant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Imager/image/IMG_ImageMap.h"
#include "Imager/src/IMG_Matrix.h"

namespace {

// Source pixel values, row-major; one value per pixel (colour: 24 bits).
struct Image {
  // v holds w*h values row-major; at() does no bounds check.
  int32_t w = 0, h = 0;
  std::vector<uint32_t> v;
  uint32_t at(int32_t x, int32_t y) const { return v[size_t(y) * w + x]; }
};

// Planar stores each row as three runs of w bytes, one per component.
enum class Form { Bit1, Bit4, Byte8, Interleaved, Planar };

// Packed bytes in one row: 11 one-bit pixels need 2 bytes, and 11 four-bit pixels need 6.
int32_t rowBytesOf(Form f, int32_t w) {
  switch (f) {
    case Form::Bit1: return (w + 7) / 8;
    case Form::Bit4: return (w + 1) / 2;
    case Form::Byte8: return w;
    default: return 3 * w;
  }
}

// An exclusive bound, used as the modulus for random pixel values.
uint32_t valueLimit(Form f) {
  switch (f) {
    case Form::Bit1: return 2;
    case Form::Bit4: return 16;
    case Form::Byte8: return 256;
    default: return 1u << 24;
  }
}

Image randomImage(int32_t w, int32_t h, Form f, uint32_t seed) {
  std::mt19937 rng(seed);
  Image img{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (uint32_t& x : img.v) x = rng() % valueLimit(f);
  return img;
}

// Rows at the given stride; padding bytes are filled with noise so that a
// read past a row's pixels shows.
std::vector<uint8_t> pack(const Image& img, Form f, int32_t stride) {
  // The whole buffer starts as 0xA5. Each row's pixel bytes are cleared before bits are OR-ed in,
  // so only padding keeps the fill.
  std::vector<uint8_t> out(size_t(stride) * img.h, 0xA5);
  for (int32_t y = 0; y < img.h; ++y) {
    uint8_t* row = out.data() + size_t(y) * stride;
    for (int32_t b = 0; b < rowBytesOf(f, img.w); ++b) row[b] = 0;
    for (int32_t x = 0; x < img.w; ++x) {
      const uint32_t v = img.at(x, y);
      switch (f) {
        // 1-bit pixels go most significant bit first: pixel x is bit 7 - x%8 of byte x/8. 4-bit
        // pixels put even x in the high nibble. Colour splits the 24-bit value high byte first;
        // planar puts component k of pixel x at k*w + x.
        case Form::Bit1: row[x / 8] |= uint8_t(v << (7 - x % 8)); break;
        case Form::Bit4: row[x / 2] |= uint8_t((x % 2) != 0 ? v : v << 4); break;
        case Form::Byte8: row[x] = uint8_t(v); break;
        case Form::Interleaved:
          for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t(v >> (16 - 8 * k));
          break;
        case Form::Planar:
          for (int k = 0; k < 3; ++k) row[k * img.w + x] = uint8_t(v >> (16 - 8 * k));
          break;
      }
    }
  }
  return out;
}

// The bytes point sampling writes for one source value.
std::vector<uint8_t> pointBytes(Form f, uint32_t v, int32_t polarity = 1) {
  switch (f) {
    // A 1-bit pixel becomes a whole byte: 0x00 when the bit is set under polarity 1, or clear
    // under any other polarity, and 0xFF otherwise.
    case Form::Bit1: return {uint8_t((polarity == 1) == (v != 0) ? 0x00 : 0xFF)};
    case Form::Bit4:
    case Form::Byte8: return {uint8_t(v)};
    default: return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  }
}

// The geometric model at scale 1: every source pixel lands where the matrix
// puts it, moved so that the smallest position is (0, 0).
struct Placed {
  int32_t w, h;
  std::vector<int32_t> sourceIndex;  // per destination pixel
};
// Only the signs of the entries are used, so this models the eight unit matrices. Each (x, y) maps
// to (a x + c y, b x + d y) and the bounding box is moved to 0. For example, (0, 1, -1, 0) on 3 x
// 2 sends (x, y) to (1 - y, x) in a 2 x 3 box.
Placed placeUnit(const Image& img, const IMG_Matrix& m) {
  auto sgn = [](float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
  const int a = sgn(m.a), b = sgn(m.b), c = sgn(m.c), d = sgn(m.d);
  int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const int px = a * x + c * y, py = b * x + d * y;
      minX = std::min(minX, px), maxX = std::max(maxX, px);
      minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
  Placed p{maxX - minX + 1, maxY - minY + 1, {}};
  p.sourceIndex.assign(size_t(p.w) * p.h, -1);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const int px = a * x + c * y - minX, py = b * x + d * y - minY;
      p.sourceIndex[size_t(py) * p.w + px] = y * img.w + x;
    }
  return p;
}

// Four matrices keep the axes (b = c = 0) and four swap them (a = d = 0), each with every sign
// pair.
const IMG_Matrix kUnitMatrices[8] = {
    {1, 0, 0, 1, 0, 0},  {0, 1, -1, 0, 0, 0},  {-1, 0, 0, -1, 0, 0}, {0, -1, 1, 0, 0, 0},
    {1, 0, 0, -1, 0, 0}, {0, 1, 1, 0, 0, 0},   {-1, 0, 0, 1, 0, 0},  {0, -1, -1, 0, 0, 0},
};

IMG_Matrix scaled(const IMG_Matrix& m, float sx, float sy) {
  // sx scales the entries that make device x, sy those that make device y.
  return {m.a * sx, m.b * sy, m.c * sx, m.d * sy, 0, 0};
}

// The four orientation codes the tests treat as turned, swapping rows and columns. GetOrientation
// gives 9 for (0, 1, -1, 0).
bool turnedCode(int32_t o) { return o == 9 || o == 27 || o == 109 || o == 127; }

// The request holds pointers into this object's own members, so a copied Harness still points at
// the original until those pointers are reset.
struct Harness {
  void* holder = nullptr;  // services context: the file writes take none
  IMG_Matrix matrix{};
  IMG_ImageMapRequest r{};
  std::vector<uint8_t> source;
  std::vector<uint8_t> destination;

  // Resets the whole request, so it must come before setDestination. Colour forms get model 0 with
  // a three-byte destination kind 0; the other forms get model 1 with kind 2. Only the planar form
  // clears interleaved.
  void setSource(const Image& img, Form f, int32_t stride, const IMG_Matrix& m) {
    source = pack(img, f, stride);
    matrix = m;
    r = IMG_ImageMapRequest{};
    r.servicesHolder = &holder;
    r.matrix = &matrix;
    r.colourModel = (f == Form::Interleaved || f == Form::Planar) ? 0 : 1;
    r.bits = f == Form::Bit1 ? 1 : f == Form::Bit4 ? 4 : 8;
    r.sourceWidth = uint16_t(img.w);
    r.sourceStride = uint16_t(stride);
    r.sourceHeight = uint16_t(img.h);
    r.interleaved = f == Form::Planar ? 0 : 1;
    r.polarity = 1;
    r.sourceData = source.data();
    r.destinationKind = r.colourModel == 0 ? 0 : 2;
    r.destinationBits = 8;
    r.orientation = uint32_t(IMG_Matrix_GetOrientation(&matrix));
  }
  void setDestination(int32_t w, int32_t h, int32_t bytesPerPixel) {
    r.destinationWidth = uint16_t(w);
    r.destinationHeight = uint16_t(h);
    // The two spare bytes keep the 0xEE fill, and expectPointSampled checks the first of them.
    r.destinationStride = uint16_t(w * bytesPerPixel + 2);  // two spare bytes per row
    destination.assign(size_t(r.destinationStride) * h, 0xEE);
    r.destinationBuffer = destination.data();
  }
  const uint8_t* pixel(int32_t x, int32_t y, int32_t bytesPerPixel) const {
    return destination.data() + size_t(y) * r.destinationStride + size_t(x) * bytesPerPixel;
  }
};

int32_t bytesPerPixelOf(Form f) { return (f == Form::Interleaved || f == Form::Planar) ? 3 : 1; }

// Point sampling at scales given as the device entries' magnitudes: the
// sample of column j lies trunc(j / scale) pixels from the origin corner.
void expectPointSampled(Form f, const Image& img, const IMG_Matrix& unit, float sx, float sy,
                        int32_t stridePad) {
  Harness t;
  const IMG_Matrix m = scaled(unit, sx, sy);
  t.setSource(img, f, rowBytesOf(f, img.w) + stridePad, m);
  const Placed placed = placeUnit(img, unit);
  const int32_t dw = int32_t(std::floor(placed.w * double(sx)));
  const int32_t dh = int32_t(std::floor(placed.h * double(sy)));
  const int32_t bpp = bytesPerPixelOf(f);
  t.setDestination(dw, dh, bpp);
  ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
  const float stepX = 1.0f / sx, stepY = 1.0f / sy;  // stored as floats
  for (int32_t i = 0; i < dh; ++i)
    for (int32_t j = 0; j < dw; ++j) {
      // The product is taken in double from the float step, so the float reciprocal's rounding
      // carries into the sample index as it would in a float-step sampler.
      const auto u = int32_t(std::trunc(double(j) * double(stepX)));
      const auto v = int32_t(std::trunc(double(i) * double(stepY)));
      const uint32_t value = img.v[size_t(placed.sourceIndex[size_t(v) * placed.w + u])];
      const std::vector<uint8_t> want = pointBytes(f, value);
      ASSERT_EQ(std::vector<uint8_t>(t.pixel(j, i, bpp), t.pixel(j, i, bpp) + bpp), want)
          << "orientation " << t.r.orientation << " scale " << sx << "," << sy << " at " << j
          << "," << i;
    }
  // The spare bytes after each row are untouched.
  for (int32_t i = 0; i < dh; ++i)
    EXPECT_EQ(t.pixel(dw, i, bpp)[0], 0xEE) << "row " << i;
}

// Every destination pixel must be the source pixel that the unit matrix places there, for all 40
// pairs of form and orientation.
TEST(ImageMapTest, EveryOrientationAndPixelFormAtScaleOne) {
  const Form forms[] = {Form::Bit1, Form::Bit4, Form::Byte8, Form::Interleaved, Form::Planar};
  for (Form f : forms) {
    // A 3 x 2 asymmetric image and one whose rows end inside a byte.
    const Image small = randomImage(3, 2, f, 7);
    const Image odd = randomImage(11, 5, f, 8);
    for (const IMG_Matrix& m : kUnitMatrices) {
      expectPointSampled(f, small, m, 1, 1, 0);
      expectPointSampled(f, odd, m, 1, 1, 0);
      expectPointSampled(f, odd, m, 1, 1, 3);  // wider stride: right starts move back
    }
  }
}

TEST(ImageMapTest, QuarterTurnReadsColumnsFromTheLastRowUp) {
  // (0, 1, -1, 0): destination row i is source column i read upward.
  Image img{3, 2, {1, 2, 3, 4, 5, 6}};
  Harness t;
  t.setSource(img, Form::Byte8, 3, IMG_Matrix{0, 1, -1, 0, 0, 0});
  EXPECT_EQ(t.r.orientation, 9u);
  t.setDestination(2, 3, 1);
  ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
  // Traced through placeUnit: source (x, y) lands at (1 - y, x), so destination row i holds source
  // column i with row 1's pixel first.
  const uint8_t want[3][2] = {{4, 1}, {5, 2}, {6, 3}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(t.pixel(j, i, 1)[0], want[i][j]) << j << "," << i;
}

TEST(ImageMapTest, WholeAndGeneralStepsEqualTheSampler) {
  // Scale 2 and 0.5 run the integer kernels, 1.5, 0.4 and 3 / 7 the general ones.
  const float scales[][2] = {{2, 2}, {0.5f, 0.5f}, {1.5f, 0.4f}, {3.0f / 7, 2.5f}, {1, 3}};
  const Form forms[] = {Form::Bit1, Form::Bit4, Form::Byte8, Form::Interleaved, Form::Planar};
  for (Form f : forms) {
    const Image img = randomImage(17, 13, f, 11);
    for (const IMG_Matrix& m : kUnitMatrices)
      for (const auto& s : scales) expectPointSampled(f, img, m, s[0], s[1], 1);
  }
}

TEST(ImageMapTest, EnlargementRepeatsAndReductionSkips) {
  Image img{4, 1, {10, 20, 30, 40}};
  Harness t;
  // Scale 2 on x alone repeats each byte twice. The 0.5 matrix below steps by 2 and samples
  // columns 0 and 2.
  t.setSource(img, Form::Byte8, 4, IMG_Matrix{2, 0, 0, 1, 0, 0});
  t.setDestination(8, 1, 1);
  ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
  EXPECT_EQ(std::vector<uint8_t>(t.destination.begin(), t.destination.begin() + 8),
            (std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 40, 40}));
  t.setSource(img, Form::Byte8, 4, IMG_Matrix{0.5f, 0, 0, 1, 0, 0});
  t.setDestination(2, 1, 1);
  ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
  EXPECT_EQ(t.destination[0], 10);
  EXPECT_EQ(t.destination[1], 30);
}

TEST(ImageMapTest, RightStartsOfOneAndFourBitRows) {
  struct Case {
    uint8_t bits;
    uint16_t width, stride;
    uint32_t orientation;
    int64_t origin;
    int8_t start;
  };
  // Each origin and start names the first pixel read. Orientation 0 starts at the first pixel of
  // row 0, 118 and 27 at the last pixel of row 0, 18 and 127 at the last pixel of row 1, and 9 at
  // the first pixel of row 1. The start is that pixel's place in pack's layout: 7 - x%8 for one
  // bit, or 1 for a high nibble and 0 for a low one.
  const Case cases[] = {
      {1, 9, 2, 118, 1, 7},  // the last pixel is bit 7 of the second byte
      {1, 9, 3, 118, 1, 7},  // a wider stride moves the origin back to the same pixel
      {1, 10, 2, 118, 1, 6},
      {1, 16, 2, 118, 1, 0},
      {1, 9, 2, 18, 3, 7},   // last row: (H - 1) * S + 1
      {1, 9, 2, 0, 0, 7},
      {4, 5, 3, 127, 5, 1},  // 3 + 2 - floor(1 / 2), the high nibble (W mod 2 = 1)
      {4, 6, 3, 27, 2, 0},
      {4, 6, 3, 9, 3, 1},
  };
  for (const Case& c : cases) {
    IMG_Matrix m{1, 0, 0, 1, 0, 0};
    IMG_ImageMapRequest r{};
    r.matrix = &m;
    r.colourModel = 2;
    r.bits = c.bits;
    r.sourceWidth = c.width;
    r.sourceStride = c.stride;
    r.sourceHeight = 2;
    r.orientation = c.orientation;
    IMG_ImageMapSteps s{};
    ASSERT_EQ(IMG_ImageMap_BuildSteps(&s, &r), 0) << c.width << "/" << c.orientation;
    EXPECT_EQ(s.origin, c.origin) << c.width << "/" << c.stride << "/" << c.orientation;
    EXPECT_EQ(s.startPosition, c.start) << c.width << "/" << c.stride << "/" << c.orientation;
  }
}

TEST(ImageMapTest, StepsOriginsSignsAndBoxes) {
  // 100 columns to 30 by area averaging: boxes of 4, a last box of 4.
  IMG_Matrix m{0.3f, 0, 0, 1, 0, 0};
  IMG_ImageMapRequest r{};
  r.matrix = &m;
  r.colourModel = 1;
  r.bits = 8;
  r.sourceWidth = 100;
  r.sourceStride = 100;
  r.sourceHeight = 3;
  r.destinationWidth = 30;
  r.destinationHeight = 3;
  r.mode = 2;
  IMG_ImageMapSteps s{};
  ASSERT_EQ(IMG_ImageMap_BuildSteps(&s, &r), 0);
  // The step 1/0.3 ≈ 3.33 rounds up to boxes of 4. The last column starts at trunc(29 · 3.33) =
  // 96, leaving 100 - 96 = 4.
  EXPECT_EQ(s.boxWidth, 4);
  EXPECT_EQ(s.boxHeight, 1);
  EXPECT_EQ(s.lastColumnWidth, 100 - int(std::trunc(29 * double(1.0f / 0.3f))));
  EXPECT_EQ(s.lastRowHeight, 1);
  EXPECT_EQ(s.columnSignX, 1);
  EXPECT_EQ(s.rowSignY, 1);
  EXPECT_EQ(s.columnSignY, 0);
  EXPECT_EQ(s.turned, 0);
  // Turned and mirrored: origins by orientation for interleaved colour.
  r.colourModel = 0;
  r.interleaved = 1;
  r.sourceStride = 300;
  const struct {
    IMG_Matrix m;
    int64_t origin;
  } origins[] = {{{1, 0, 0, 1, 0, 0}, 0},           {{0, 1, -1, 0, 0, 0}, 600},
                 {{-1, 0, 0, -1, 0, 0}, 600 + 297}, {{0, -1, 1, 0, 0, 0}, 297},
                 {{1, 0, 0, -1, 0, 0}, 600},        {{0, 1, 1, 0, 0, 0}, 0},
                 {{-1, 0, 0, 1, 0, 0}, 297},        {{0, -1, -1, 0, 0, 0}, 600 + 297}};
  for (const auto& o : origins) {
    m = o.m;
    r.orientation = uint32_t(IMG_Matrix_GetOrientation(&m));
    ASSERT_EQ(IMG_ImageMap_BuildSteps(&s, &r), 0);
    EXPECT_EQ(s.origin, o.origin) << r.orientation;
    EXPECT_EQ(s.turned, turnedCode(int32_t(r.orientation)) ? 1 : 0);
  }
  // A box limit caps both sides, and the source caps them too.
  m = IMG_Matrix{0.01f, 0, 0, 0.1f, 0, 0};
  r.orientation = 0;
  r.destinationWidth = 1;
  r.destinationHeight = 1;
  r.boxLimit = 7;
  ASSERT_EQ(IMG_ImageMap_BuildSteps(&s, &r), 0);
  EXPECT_EQ(s.boxWidth, 7);
  EXPECT_EQ(s.boxHeight, 3);
  // Unknown orientation; a stride that cannot hold a row in any orientation.
  r.orientation = 5;
  EXPECT_EQ(IMG_ImageMap_BuildSteps(&s, &r), -1);
  for (uint32_t o : {0u, 9u, 18u, 27u, 100u, 109u, 118u, 127u}) {
    r.orientation = o;
    r.sourceStride = 299;
    EXPECT_EQ(IMG_ImageMap_BuildSteps(&s, &r), -1) << o;
  }
}

// Naive box averaging from the rules: the box starts at the point sample and
// runs box-width pixels along the column step and box-height pixels along the
// row step; the last column and row use what is left, a remainder of 0
// repeats the neighbour; each sum is divided by the box's pixel count.
struct BoxModel {
  int32_t W, H, dw, dh;
  IMG_Matrix m;
  uint16_t boxLimit = 0;

  template <typename Value>  // Value(x, y) -> one component
  std::vector<uint32_t> average(Value value) const {
    const int32_t o = IMG_Matrix_GetOrientation(&m);
    const bool turned = turnedCode(o);
    const bool right = o == 18 || o == 127 || o == 27 || o == 118;
    const bool bottom = o == 9 || o == 100 || o == 18 || o == 127;
    // An entry of magnitude below about 1.19e-7 counts as no step instead of an enormous
    // reciprocal.
    auto rec = [](float e) { return std::fabs(e) < 1.1920929e-7f ? 0.0f : 1.0f / e; };
    // For turned codes the column step comes from c and the row step from b; otherwise they come
    // from a and d.
    const float csx = turned ? 0 : rec(m.a), rsy = turned ? 0 : rec(m.d);
    const float csy = turned ? rec(m.c) : 0, rsx = turned ? rec(m.b) : 0;
    auto sgn = [](float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    // The box side is the step magnitude rounded up, for example 3.33 to 4. It is capped by a
    // nonzero boxLimit, then by the source extent along that side.
    auto side = [&](float s, int32_t cap) {
      int32_t n = int32_t(std::ceil(std::fabs(double(s))));
      if (boxLimit != 0 && n > boxLimit) n = boxLimit;
      return std::min(n, cap);
    };
    const int32_t bw = side(csx != 0 ? csx : csy, turned ? H : W);
    const int32_t bh = side(rsx != 0 ? rsx : rsy, turned ? W : H);
    // B and C are the truncated source offsets where the last column and last row start; the last
    // box gets what remains. Four rows onto three at step 2 give C = 4, so lastH = 0.
    const double B = std::trunc(double(dw - 1) * csx + double(dh - 1) * rsx);
    const double C = std::trunc(double(dh - 1) * rsy + double(dw - 1) * csy);
    int32_t lastW = W - int32_t(std::fabs(B)), lastH = H - int32_t(std::fabs(C));
    // When turned, the x remainder belongs to the last destination row and the y remainder to the
    // last column.
    if (turned) std::swap(lastW, lastH);
    std::vector<uint32_t> out(size_t(dw) * dh);
    for (int32_t i = 0; i < dh; ++i)
      for (int32_t j = 0; j < dw; ++j) {
        uint32_t& pixel = out[size_t(i) * dw + j];
        // A zero remainder repeats the neighbour only when one exists. The row check comes first,
        // so the bottom-right pixel copies from the pixel above it.
        if (i == dh - 1 && lastH == 0 && i > 0) {
          pixel = out[size_t(i - 1) * dw + j];
          continue;
        }
        if (j == dw - 1 && lastW == 0 && j > 0) {
          pixel = out[size_t(i) * dw + j - 1];
          continue;
        }
        // The box starts at the orientation's corner, plus the truncated row and column offsets.
        // The step signs then walk the box along and across from there.
        const int32_t sx = (right ? W - 1 : 0) + int32_t(std::trunc(double(i) * rsx)) +
                           int32_t(std::trunc(double(j) * csx));
        const int32_t sy = (bottom ? H - 1 : 0) + int32_t(std::trunc(double(i) * rsy)) +
                           int32_t(std::trunc(double(j) * csy));
        const int32_t along = j == dw - 1 ? lastW : bw;
        const int32_t across = i == dh - 1 ? lastH : bh;
        uint64_t sum = 0;
        for (int32_t v = 0; v < across; ++v)
          for (int32_t u = 0; u < along; ++u)
            sum += value(sx + u * sgn(csx) + v * sgn(rsx), sy + u * sgn(csy) + v * sgn(rsy));
        // The mean truncates: (1 + 2 + 5 + 6) / 4 = 3.5 becomes 3.
        pixel = uint32_t(sum / uint64_t(along * across));
      }
    return out;
  }
};

TEST(ImageMapTest, BoxAveragesEqualNaiveMeans) {
  struct Case {
    int32_t w, h, dw, dh;
    float scaleX, scaleY;
  };
  const Case cases[] = {
      {100, 7, 30, 3, 0.3f, 3.0f / 7}, {100, 5, 1, 1, 0.01f, 0.2f}, {23, 19, 7, 5, 7.0f / 23, 5.0f / 19},
      {9, 4, 4, 3, 4.0f / 9, 0.75f},
  };
  std::vector<uint8_t> palette(768);
  std::mt19937 rng(3);
  for (uint8_t& b : palette) b = uint8_t(rng());
  const IMG_ImagePalette rgbPalette = {1, 256, 768, palette.data(), 0};
  const IMG_ImagePalette greyPalette = {2, 256, 256, palette.data(), 0};
  for (const Case& c : cases)
    for (const IMG_Matrix& unit : kUnitMatrices) {
      const bool turned = turnedCode(IMG_Matrix_GetOrientation(&unit));
      // Turned codes get swapped source sizes, so the same dw x dh fits every orientation.
      const int32_t sw = turned ? c.h : c.w, sh = turned ? c.w : c.h;
      const IMG_Matrix m = scaled(unit, c.scaleX, c.scaleY);
      const BoxModel model{sw, sh, c.dw, c.dh, m};
      // Direct colour, honouring the pad flag.
      {
        const Image img = randomImage(sw, sh, Form::Interleaved, 21);
        Harness t;
        t.setSource(img, Form::Interleaved, 3 * sw, m);
        t.r.mode = 2;
        // With four destination bytes per pixel and pad set, components fill bytes 0 to 2 and byte
        // 3 must keep its fill.
        t.r.pad = 1;
        t.setDestination(c.dw, c.dh, 4);
        ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
        for (int k = 0; k < 3; ++k) {
          const auto want = model.average(
              [&](int32_t x, int32_t y) { return (img.at(x, y) >> (16 - 8 * k)) & 0xFF; });
          for (int32_t i = 0; i < c.dh; ++i)
            for (int32_t j = 0; j < c.dw; ++j)
              ASSERT_EQ(t.pixel(j, i, 4)[k], want[size_t(i) * c.dw + j])
                  << "colour " << k << " orientation " << t.r.orientation << " " << j << "," << i;
        }
        for (int32_t i = 0; i < c.dh; ++i)
          for (int32_t j = 0; j < c.dw; ++j) EXPECT_EQ(t.pixel(j, i, 4)[3], 0xEE);  // skipped
      }
      // 8-bit grey, 8-bit one-byte palette, 4-bit and 8-bit three-byte palettes.
      for (int kind = 0; kind < 4; ++kind) {
        const Form f = kind == 2 ? Form::Bit4 : Form::Byte8;
        const Image img = randomImage(sw, sh, f, 22 + kind);
        Harness t;
        t.setSource(img, f, rowBytesOf(f, sw), m);
        t.r.mode = 2;
        // Kind 0 is grey with no lookup, kind 1 uses model 3 with greyPalette, which reads the
        // same bytes as 256 one-byte entries, and kinds 2 and 3 use model 2 with three-byte
        // entries, 4-bit for kind 2. Destination kind 2 writes one byte per pixel and kind 0
        // writes three.
        t.r.colourModel = kind == 0 ? 1 : kind == 1 ? 3 : 2;
        t.r.destinationKind = kind <= 1 ? 2 : 0;
        t.r.palette = kind == 1 ? &greyPalette : &rgbPalette;
        const int32_t bpp = kind <= 1 ? 1 : 3;
        t.setDestination(c.dw, c.dh, bpp);
        ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0) << kind;
        for (int k = 0; k < bpp; ++k) {
          const auto want = model.average([&](int32_t x, int32_t y) -> uint32_t {
            const uint32_t v = img.at(x, y);
            if (kind == 0) return v;
            if (kind == 1) return palette[v];
            return palette[3 * v + k];
          });
          for (int32_t i = 0; i < c.dh; ++i)
            for (int32_t j = 0; j < c.dw; ++j)
              ASSERT_EQ(t.pixel(j, i, bpp)[k], want[size_t(i) * c.dw + j])
                  << "kind " << kind << " orientation " << t.r.orientation << " " << j << ","
                  << i;
        }
      }
      // 1-bit palette images: colour output, and densities for either polarity.
      for (int32_t polarity : {1, 0}) {
        const Image img = randomImage(sw, sh, Form::Bit1, 30);
        for (uint8_t colour : {1, 0}) {
          Harness t;
          t.setSource(img, Form::Bit1, rowBytesOf(Form::Bit1, sw), m);
          t.r.colourModel = 2;
          t.r.mode = 2;
          t.r.polarity = polarity;
          t.r.colourOutput = colour;
          t.r.destinationKind = colour != 0 ? 0 : 2;
          t.r.palette = &rgbPalette;
          const int32_t bpp = colour != 0 ? 3 : 1;
          t.setDestination(c.dw, c.dh, bpp);
          ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
          for (int k = 0; k < bpp; ++k) {
            const auto want = model.average([&](int32_t x, int32_t y) -> uint32_t {
              uint32_t v = img.at(x, y);
              // A polarity other than 1 flips the bit before the lookup. Without colour output the
              // model is a density: 255 minus the entry's first byte.
              if (polarity != 1) v ^= 1;
              return colour != 0 ? palette[3 * v + k] : 255u - palette[3 * v];
            });
            for (int32_t i = 0; i < c.dh; ++i)
              for (int32_t j = 0; j < c.dw; ++j)
                ASSERT_EQ(t.pixel(j, i, bpp)[k], want[size_t(i) * c.dw + j])
                    << "polarity " << polarity << " colour " << int(colour) << " orientation "
                    << t.r.orientation;
          }
        }
      }
    }
}

TEST(ImageMapTest, CoverageOfABlackAndWhiteMaskAndAnyInk) {
  // 100 x 100 onto 25 x 25: each byte is the ink share of a 4 x 4 box x 255.
  const Image img = randomImage(100, 100, Form::Bit1, 5);
  // Entry 0 is white and entry 1 black, so a set bit counts as ink. Stride 13 holds the 100 bits
  // of a row.
  uint8_t entries[6] = {255, 255, 255, 0, 0, 0};
  const IMG_ImagePalette palette = {1, 2, 6, entries, 0};
  Harness t;
  t.setSource(img, Form::Bit1, 13, IMG_Matrix{0.25f, 0, 0, 0.25f, 0, 0});
  t.r.colourModel = 2;
  t.r.mode = 2;
  t.r.palette = &palette;
  t.setDestination(25, 25, 1);
  ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
  for (int v = 0; v < 25; ++v)
    for (int u = 0; u < 25; ++u) {
      int ink = 0;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ink += int(img.at(4 * u + x, 4 * v + y));
      ASSERT_EQ(t.pixel(u, v, 1)[0], 255 * ink / 16) << u << "," << v;
    }
  // Any ink: a set destination bit wherever its box holds ink. Ink is 1
  // without a palette, 0 under a palette whose entry 1 is lighter.
  uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
  const IMG_ImagePalette inverted = {1, 2, 6, blackWhite, 0};
  for (const IMG_ImagePalette* p : {static_cast<const IMG_ImagePalette*>(nullptr), &inverted})
    for (int32_t polarity : {1, 0}) {
      // Mode 1 writes one bit per destination pixel into rows of 4 bytes, so 25 bits leave 7 low
      // bits of the last byte. Those 7 bits must stay clear.
      t.r.mode = 1;
      t.r.palette = p;
      t.r.polarity = polarity;
      t.r.destinationStride = 4;
      t.r.destinationWidth = 25;
      ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
      // Ink is bit value 1 without a palette and 0 under the inverted one; any polarity other than
      // 1 flips it.
      const uint32_t ink = (p == nullptr ? 1u : 0u) ^ (polarity == 1 ? 0u : 1u);
      for (int v = 0; v < 25; ++v)
        for (int u = 0; u < 25; ++u) {
          bool any = false;
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) any = any || img.at(4 * u + x, 4 * v + y) == ink;
          // Destination bits go most significant first: pixel u is bit 7 - u%8 of byte u/8.
          const int bit = (t.destination[size_t(v) * 4 + u / 8] >> (7 - u % 8)) & 1;
          ASSERT_EQ(bit, any ? 1 : 0) << u << "," << v;
        }
      for (int v = 0; v < 25; ++v) EXPECT_EQ(t.destination[size_t(v) * 4 + 3] & 0x7F, 0);
    }
}

TEST(ImageMapTest, RemaindersOfZeroRepeatTheNeighbour) {
  // Four rows onto three at a row step of 2: the last row has nothing left
  // and repeats the row above, written again through the row buffer.
  Image img{4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  Harness t;
  t.setSource(img, Form::Byte8, 4, IMG_Matrix{0.5f, 0, 0, 0.5f, 0, 0});
  t.r.mode = 2;
  t.r.destinationWidth = 3;
  t.r.destinationHeight = 3;
  t.r.destinationStride = 3;
  std::vector<uint8_t> row(3);
  // With a stream and a row buffer of one row, the result goes to the temporary file instead of
  // memory.
  t.r.rowBuffer = row.data();
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  t.r.destinationStream = out;
  ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
  std::vector<uint8_t> written(9);
  std::rewind(out);
  ASSERT_EQ(std::fread(written.data(), 1, 9, out), 9u);
  std::fclose(out);
  // Boxes of 2 x 2; the last column and row have nothing left and repeat.
  const uint8_t a = (1 + 2 + 5 + 6) / 4, b = (3 + 4 + 7 + 8) / 4;
  const uint8_t c = (9 + 10 + 13 + 14) / 4, d = (11 + 12 + 15 + 16) / 4;
  EXPECT_EQ(written, (std::vector<uint8_t>{a, b, b, c, d, d, c, d, d}));
}

TEST(ImageMapTest, NothingToDoRefusalsAndShortPalettes) {
  const Image img = randomImage(8, 4, Form::Byte8, 1);
  Harness t;
  auto reset = [&] {
    t.setSource(img, Form::Byte8, 8, IMG_Matrix{1, 0, 0, 1, 0, 0});
    t.setDestination(8, 4, 1);
  };
  // Any zero size, or no source: 0 and nothing written.
  const std::vector<uint8_t> untouched(t.destination);
  for (int which = 0; which < 5; ++which) {
    // Each of the five changes alone turns an otherwise valid 8 x 4 job into an empty one.
    reset();
    const std::vector<uint8_t> before = t.destination;
    if (which == 0) t.r.sourceData = nullptr;
    if (which == 1) t.r.sourceWidth = 0;
    if (which == 2) t.r.sourceHeight = 0;
    if (which == 3) t.r.destinationWidth = 0;
    if (which == 4) t.r.destinationHeight = 0;
    EXPECT_EQ(IMG_ImageMap_Execute(&t.r), 0) << which;
    EXPECT_EQ(t.destination, before) << which;
  }
  // No destination at all; a stream without its row buffer.
  reset();
  // With neither buffer nor stream the call fails. It also fails with a stream whose row buffer is
  // missing.
  t.r.destinationBuffer = nullptr;
  EXPECT_EQ(IMG_ImageMap_Execute(&t.r), -1);
  FILE* f = std::tmpfile();
  t.r.destinationStream = f;
  EXPECT_EQ(IMG_ImageMap_Execute(&t.r), -1);
  std::fclose(f);
  // Combinations outside the kernels, short strides, missing or short palettes.
  struct Refusal {
    const char* what;
    void (*change)(IMG_ImageMapRequest&);
  };
  static uint8_t shortEntries[30];
  static const IMG_ImagePalette shortPalette = {1, 10, 30, shortEntries, 0};
  // Each change alone must make an otherwise valid 8-bit request fail. The short palette has only
  // 10 three-byte entries for 8-bit values.
  const Refusal refusals[] = {
      {"bits 2", [](IMG_ImageMapRequest& r) { r.bits = 2; }},
      {"model 4", [](IMG_ImageMapRequest& r) { r.colourModel = 4; }},
      {"colour into bytes", [](IMG_ImageMapRequest& r) { r.colourModel = 0; r.sourceStride = 24; }},
      {"1-bit to 4 bits", [](IMG_ImageMapRequest& r) { r.bits = 1; r.destinationBits = 4; }},
      {"4-bit averaged into bytes", [](IMG_ImageMapRequest& r) { r.bits = 4; r.mode = 2; }},
      {"8-bit rgb palette averaged into bytes",
       [](IMG_ImageMapRequest& r) { r.colourModel = 2; r.mode = 2; r.palette = nullptr; }},
      {"palette missing", [](IMG_ImageMapRequest& r) { r.destinationKind = 0; r.mode = 2; r.destinationStride = 24; }},
      {"palette short", [](IMG_ImageMapRequest& r) {
         r.destinationKind = 0; r.mode = 2; r.destinationStride = 24; r.palette = &shortPalette; }},
      {"destination stride", [](IMG_ImageMapRequest& r) { r.destinationStride = 7; }},
      {"source stride", [](IMG_ImageMapRequest& r) { r.sourceStride = 7; }},
      {"orientation", [](IMG_ImageMapRequest& r) { r.orientation = 1; }},
  };
  for (const Refusal& refusal : refusals) {
    reset();
    refusal.change(t.r);
    EXPECT_EQ(IMG_ImageMap_Execute(&t.r), -1) << refusal.what;
  }
}

TEST(ImageMapTest, SamplesStayInTheSource) {
  // A destination larger than the matrix covers: the samples past the edge
  // repeat the edge pixel instead of reading past the rows.
  const Image img = randomImage(5, 3, Form::Bit1, 2);
  for (const IMG_Matrix& unit : kUnitMatrices) {
    Harness t;
    // Stride 1 holds the five bits of a row. The source is cut to exactly three bytes, and the 9 x
    // 9 destination runs past the placed extent.
    t.setSource(img, Form::Bit1, 1, unit);
    t.source.resize(3);  // exactly the rows: ASan sees any read past them
    t.r.sourceData = t.source.data();
    t.setDestination(9, 9, 1);
    ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
    // The same request is then run again by area averaging, giving density output through a
    // black-to-white palette.
    t.r.mode = 2;
    t.r.colourOutput = 0;
    static uint8_t entries[6] = {0, 0, 0, 255, 255, 255};
    static const IMG_ImagePalette palette = {1, 2, 6, entries, 0};
    t.r.palette = &palette;
    ASSERT_EQ(IMG_ImageMap_Execute(&t.r), 0);
  }
}

TEST(ImageMapTest, FileSourceEqualsMemorySource) {
  const Image img = randomImage(13, 9, Form::Interleaved, 9);
  const int32_t stride = 3 * 13 + 2;
  const std::vector<uint8_t> bytes = pack(img, Form::Interleaved, stride);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  const float scales[][2] = {{1, 1}, {2, 0.5f}, {1.5f, 0.75f}};
  for (const IMG_Matrix& unit : kUnitMatrices)
    for (const auto& s : scales) {
      const IMG_Matrix m = scaled(unit, s[0], s[1]);
      const Placed placed = placeUnit(img, unit);
      // The destination size is the placed extent times the scale, truncated.
      const int32_t dw = int32_t(placed.w * s[0]), dh = int32_t(placed.h * s[1]);
      Harness memory;
      memory.setSource(img, Form::Interleaved, stride, m);
      memory.setDestination(dw, dh, 3);
      ASSERT_EQ(IMG_ImageMap_Execute(&memory.r), 0);
      // Into a buffer.
      Harness fromFile = memory;
      // The copy's request still names memory's matrix and services holder until both are
      // repointed here.
      fromFile.r.matrix = &fromFile.matrix;
      fromFile.r.servicesHolder = &fromFile.holder;
      fromFile.r.sourceData = nullptr;
      fromFile.r.sourceStream = file;
      fromFile.r.interleaved = 0;  // not consulted: three-byte pixels
      fromFile.destination.assign(memory.destination.size(), 0xEE);
      fromFile.r.destinationBuffer = fromFile.destination.data();
      ASSERT_EQ(IMG_ImageMap_ExecuteFromFile(&fromFile.r), 0);
      EXPECT_EQ(fromFile.destination, memory.destination) << fromFile.r.orientation;
      // Through the row buffer into a stream.
      FILE* out = std::tmpfile();
      // The row buffer holds exactly one destination row.
      std::vector<uint8_t> row(fromFile.r.destinationStride, 0xEE);
      fromFile.r.destinationBuffer = nullptr;
      fromFile.r.destinationStream = out;
      fromFile.r.rowBuffer = row.data();
      ASSERT_EQ(IMG_ImageMap_ExecuteFromFile(&fromFile.r), 0);
      std::vector<uint8_t> written(memory.destination.size());
      std::rewind(out);
      ASSERT_EQ(std::fread(written.data(), 1, written.size(), out), written.size());
      std::fclose(out);
      // Only the 3*dw pixel bytes of each row are compared; the two spare bytes are not.
      for (int32_t i = 0; i < dh; ++i)
        EXPECT_EQ(0, std::memcmp(written.data() + size_t(i) * memory.r.destinationStride,
                                 memory.destination.data() + size_t(i) * memory.r.destinationStride,
                                 size_t(3) * dw))
            << "row " << i << " orientation " << fromFile.r.orientation;
    }
  // A file shorter than the image fails the read.
  FILE* shortFile = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size() / 2, shortFile);
  Harness t;
  t.setSource(img, Form::Interleaved, stride, IMG_Matrix{1, 0, 0, 1, 0, 0});
  t.setDestination(13, 9, 3);
  t.r.sourceData = nullptr;
  t.r.sourceStream = shortFile;
  EXPECT_EQ(IMG_ImageMap_ExecuteFromFile(&t.r), -1);
  t.r.colourModel = 1;
  t.r.sourceStream = file;
  // Even with the whole file available, the one-byte model is refused on the file path.
  EXPECT_EQ(IMG_ImageMap_ExecuteFromFile(&t.r), -1);  // colour only
  std::fclose(shortFile);
  std::fclose(file);
}

TEST(ImageMapTest, PixelExtentRoundsHalfAwayFromZero) {
  struct Case {
    IMG_FloatPoint c0, c1;
    uint16_t w, h;
  };
  const Case cases[] = {{{0, 0}, {8, 8}, 8, 8},
                        {{-3, 5}, {5, 13}, 8, 8},
                        {{-0.5f, 0.4f}, {2.5f, 1.6f}, 4, 2},   // -1 .. 3, 0 .. 2
                        {{-1.7f, -0.7f}, {-0.2f, 0.7f}, 2, 2}};  // -2 .. 0, -1 .. 1
  // Each extent is the difference of the corners after rounding half away from zero, so -3 to 5
  // gives 8.
  for (const Case& c : cases) {
    uint16_t w = 0, h = 0;
    EXPECT_EQ(IMG_ImageMap_PixelExtent(&c.c0, &c.c1, &w, &h), 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

}  // namespace
