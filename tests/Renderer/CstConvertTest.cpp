// Pixel and run colour conversion: the edge cases as one table, lattice and
// formula checks, and the run form against the pixel form.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ColourTestLibrary.h"
#include "Renderer/src/RND_CstConvert.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_IccTable.h"
#include "RendererAreas.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

// Fixture: a parameter object over a block from SIF_InitColorParameters, allocated through the
// output area's services, bound to the test library and set up once in mode 3. Configure only
// rewrites block fields, so tests that replace a table or change gamma, white point or adjustment
// bytes run RND_CstParameter_SetUp again before converting.
class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    // The defaults come first; the two calls below then overwrite gray curve 1 and the output
    // curves that SetDefaults made identities.
    library_.SetDefaults();
    // A gray curve and output curves that tell their entries apart.
    library_.SetGrayCurve(1, [](int32_t i) { return static_cast<uint8_t>(3 + i * 200 / 255); });
    // Curve k scales by (10 - k)/10, so the four curves differ: 255 gives 255, 229, 204 and 178.
    // The gray curve above gives g(0) = 3, g(55) = 46 and g(255) = 203, so a wrong entry shows as
    // a wrong number.
    library_.SetOutputCurves([](int32_t k, int32_t i) { return static_cast<uint8_t>(i * (10 - k) / 10); });
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
    SIF_InitColorParameters(block.data());
    object_ = RND_CstParameter_Create(block.data(), out_.services(), nullptr);
    ASSERT_NE(object_, nullptr);
    // Bound before SetUp, so the tables SetUp asks for come from library_ and not from elsewhere.
    library_.Bind(object_);
    // Curves as loaded, so that g[0] and g[255] are the resource's.
    Configure(3, RND_CST_CLASS_KEEP_CURVES, 0);
    ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
  }
  void TearDown() override {
    // The run test points these slots at a table it allocated and frees itself, leaving a dangling
    // slot; clearing both keeps that table away from Destroy.
    object_->iccTables[0] = object_->iccTables[1] = nullptr;
    RND_CstParameter_Destroy(object_);
  }
  // Mode, flags of every class and global flags (read at conversion time).
  void Configure(uint16_t mode, uint32_t flags, uint32_t global) {
    RND_Cst_Write16(object_->block, RND_CST_OUTPUT_MODE, mode);
    // Every class gets the same flags, so a case's class only picks which class's settings are
    // read.
    for (int c = 0; c < 3; ++c) RND_Cst_Write32(object_->block, RND_CST_CLASS_FLAGS + 4 * c, flags);
    RND_Cst_Write32(object_->block, RND_CST_GLOBAL_FLAGS, global);
  }
  // Takes the pixel by value and converts the copy in place; a nonzero result is recorded as a
  // failure but the copy is still returned.
  Pixel ConvertPixel(Pixel p, int32_t cls) {
    EXPECT_EQ(RND_Cst_ConvertPixel(object_, p.data(), cls), 0);
    return p;
  }
  // Gray curve 1 is the one SetUp replaced; curve(k, i) reads output curve k.
  uint8_t g(int i) const { return library_.Table(103, 4501)[i]; }
  uint8_t curve(int k, int i) const { return library_.Table(103, 4000)[256 * k + i]; }
  uint32_t entry(int table, int index) const {
    // Reads the entry little-endian, the order SetColorTable stores it in.
    const uint8_t* e = library_.Table(101, table) + RND_CLUT_LATTICE + 4 * index;
    return static_cast<uint32_t>(e[0] | e[1] << 8 | e[2] << 16 | e[3] << 24);
  }
  // Splits an entry high byte first: byte 0 of the pixel is bits 24..31, byte 3 is bits 0..7.
  static Pixel Cmyk(uint32_t e) {
    return {static_cast<uint8_t>(e >> 24), static_cast<uint8_t>(e >> 16), static_cast<uint8_t>(e >> 8),
            static_cast<uint8_t>(e)};
  }

  OutputArea out_;
  ColourTestLibrary library_;
  RND_CstParameter* object_ = nullptr;
};

// Each case is one pixel through one mode, class and flag set. Traced values: mode 3 gray 200 with
// the gray-to-black rule gives g(255 - 200) = g(55) = 46, or 55 itself with bit 11 and 200 with no
// device stage. UCR of {10, 40, 20}: complements 245, 215, 235, black takes their minimum 215, and
// the remainders 30, 0, 20 land as red's in byte 3, green's in byte 2 and blue's in byte 1.
TEST_F(Convert, EdgeCases) {
  const uint32_t keep = RND_CST_CLASS_KEEP_CURVES;
  const uint32_t noCurves = RND_CST_CLASS_NO_CURVES;
  // Colour table 1's lattice point (i0, i1, i2) with identity input curves.
  auto lattice = [&](int i0, int i1, int i2) { return Cmyk(entry(1, i0 * 289 + i1 * 17 + i2)); };
  struct Case {
    const char* name;
    uint16_t mode;
    int32_t cls;
    uint32_t flags, global;
    Pixel in;
    Pixel expected;
  };
  const Case cases[] = {
      {"mode 4 white gives g[0]", 4, 0, keep, 0, {255, 255, 255, 9}, {g(0), 255, 255, 9}},
      {"mode 4 black gives g[255]", 4, 0, keep, 0, {0, 0, 0, 9}, {g(255), 0, 0, 9}},
      {"mode 5 gray 100 gives g[100]", 5, 1, keep, 0, {100, 100, 100, 0}, {g(100), 100, 100, 0}},
      {"mode 5 luminance with bit 11", 5, 0, noCurves, 0, {10, 20, 30, 0}, {(77 * 10 + 151 * 20 + 28 * 30) >> 8, 20, 30, 0}},
      {"mode 4 inverted luminance with bit 11", 4, 0, noCurves, 0, {10, 20, 30, 0}, {static_cast<uint8_t>(255 - ((77 * 10 + 151 * 20 + 28 * 30) >> 8)), 20, 30, 0}},
      {"mode 4 pure black rule", 4, 2, keep | RND_CST_CLASS_PURE_BLACK, 0, {254, 254, 254, 0}, {g(255), 254, 254, 0}},
      {"mode 4 no device stage", 4, 0, keep, RND_CST_GLOBAL_NO_DEVICE, {50, 50, 50, 0}, {50, 50, 50, 0}},
      {"mode 3 pure black gray 200", 3, 0, keep | RND_CST_CLASS_PURE_BLACK, 0, {200, 200, 200, 7}, {g(255), 0, 0, 0}},
      {"mode 3 pure black white", 3, 0, keep | RND_CST_CLASS_PURE_BLACK, 0, {255, 255, 255, 7}, {g(0), 0, 0, 0}},
      {"mode 3 gray to black", 3, 1, keep | RND_CST_CLASS_GRAY_BLACK, 0, {200, 200, 200, 7}, {g(55), 0, 0, 0}},
      {"mode 3 gray to black, bit 11", 3, 1, noCurves | RND_CST_CLASS_GRAY_BLACK, 0, {200, 200, 200, 7}, {55, 0, 0, 0}},
      {"mode 3 gray to black, no device stage", 3, 1, keep | RND_CST_CLASS_GRAY_BLACK, RND_CST_GLOBAL_NO_DEVICE, {200, 200, 200, 7}, {200, 0, 0, 0}},
      {"mode 3 image grays take the colour path", 3, 2, noCurves | RND_CST_CLASS_PURE_BLACK, 0, {0, 0, 0, 7}, Cmyk(entry(2, 0))},
      {"mode 3 all 255: the last entry", 3, 0, noCurves, 0, {255, 255, 255, 7}, lattice(16, 16, 16)},
      {"mode 3 all 0: the first entry", 3, 0, noCurves, 0, {0, 0, 0, 7}, lattice(0, 0, 0)},
      {"mode 3 a lattice point", 3, 0, noCurves, 0, {32, 64, 16, 7}, lattice(1, 4, 2)},
      {"mode 3 output curves", 3, 0, keep, 0, {255, 255, 255, 7},
       {curve(0, lattice(16, 16, 16)[0]), curve(1, lattice(16, 16, 16)[1]), curve(2, lattice(16, 16, 16)[2]), curve(3, lattice(16, 16, 16)[3])}},
      {"UCR of pure red", 3, 0, noCurves | RND_CST_CLASS_UCR, 0, {255, 0, 0, 7}, {0, 255, 255, 0}},
      {"UCR of a dark colour", 3, 0, noCurves | RND_CST_CLASS_UCR, 0, {10, 40, 20, 7}, {215, 20, 0, 30}},
      {"mode 3 no device stage keeps RGB", 3, 0, keep, RND_CST_GLOBAL_NO_DEVICE, {1, 2, 3, 7}, {1, 2, 3, 7}},
      {"mode 0 is RGB", 0, 0, keep, 0, {1, 2, 3, 7}, {1, 2, 3, 7}},
      {"mode 1 with an ICC bit and no table", 1, 0, RND_CST_CLASS_ADJUST | RND_CST_CLASS_ICC_SOLID, 0, {1, 2, 3, 7}, {1, 2, 3, 7}},
      {"an unknown mode converts as 3", 99, 0, noCurves, 0, {255, 255, 255, 7}, lattice(16, 16, 16)},
      {"class 5 converts as class 0", 3, 5, keep | RND_CST_CLASS_PURE_BLACK, 0, {200, 200, 200, 7}, {g(255), 0, 0, 0}},
  };
  for (const Case& k : cases) {
    // Reconfigured before every case, so no flags or global bits carry over from the previous one.
    Configure(k.mode, k.flags, k.global);
    EXPECT_EQ(ConvertPixel(k.in, k.cls), k.expected) << k.name;
  }
  // A null object is refused with -1 before any pixel is read.
  EXPECT_EQ(RND_Cst_ConvertPixel(nullptr, nullptr, 0), -1);
}

// A lattice linear in its index reproduces that map exactly: with identity
// curves, black = 15 v'/16 and cyan = 255 - 15 v'/16 of blue (byte 2; v' = v,
// but 256 for 255), yellow and magenta likewise of green and red.
TEST_F(Convert, LinearLatticeIsReproducedExactly) {
  // Bit 11 leaves out the output curves, so the lattice result is compared directly.
  Configure(3, RND_CST_CLASS_NO_CURVES, 0);
  // 255 counts as 256 so the top end reaches the last grid point: 255 -> 240, 128 -> 120, 0 -> 0.
  auto expect = [](int v) { return (15 * (v == 255 ? 256 : v)) / 16; };
  std::mt19937 random(7);
  for (int n = 0; n < 40000; ++n) {
    Pixel p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0};
    // The first 256 iterations sweep every byte value through all three channels (green reversed)
    // before random pixels follow.
    if (n < 256) p = {static_cast<uint8_t>(n), static_cast<uint8_t>(255 - n), static_cast<uint8_t>(n), 0};
    Pixel q = ConvertPixel(p, 0);
    ASSERT_EQ(q[0], expect(p[2])) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    ASSERT_EQ(q[1], expect(p[1]));
    ASSERT_EQ(q[2], expect(p[0]));
    // Cyan rounds its subtraction up: 255 gives 255 - 240 = 15, 0 gives 255.
    ASSERT_EQ(q[3], 255 - (15 * (p[2] == 255 ? 256 : p[2]) + 15) / 16);
  }
}

TEST_F(Convert, ExtremesGiveTheExactEntriesOfARandomLattice) {
  std::mt19937 random(3);
  // Random entries defeat interpolation between neighbours, so only the extremes can match an
  // entry exactly; green's input curve is inverted.
  library_.SetColorTable(
      1, [](int32_t k, int32_t v) { return static_cast<uint8_t>(k == 1 ? 255 - v : v); },
      [&](int32_t, int32_t, int32_t) { return static_cast<uint32_t>(random()); });
  // Run again so the replaced table is the one conversion reads.
  ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
  Configure(3, RND_CST_CLASS_NO_CURVES, 0);
  // Curved values all 0 and all 255 (green's curve is inverted).
  EXPECT_EQ(ConvertPixel({0, 255, 0, 0}, 0), Cmyk(entry(1, 0)));
  // All three curved values at 255 pick the last entry, 16 * 289 + 16 * 17 + 16 = 4912.
  EXPECT_EQ(ConvertPixel({255, 0, 255, 0}, 0), Cmyk(entry(1, 4912)));
}

// The device-matrix step against the double formula (gamma, primaries, XYZ to
// linear RGB, sRGB encoding), and white kept white by the near-white cell.
TEST_F(Convert, DeviceMatrixFollowsTheColorimetry) {
  // Primaries-to-XYZ columns per input channel and the XYZ-to-linear-RGB rows; their product is
  // near the identity, so the expected output is the input linearized with gamma 2.2 and
  // re-encoded with the sRGB curve.
  static const double p6500[3][3] = {{0.4124, 0.2126, 0.0193}, {0.3576, 0.7152, 0.1192}, {0.1805, 0.0722, 0.9505}};
  static const double toRgb[3][3] = {{3.2410, -1.5374, -0.4986}, {-0.9692, 1.8760, 0.0416}, {0.0556, -0.2040, 1.0570}};
  // Gamma 22 (read as 2.2) for every class; the block stores one class every 8 bytes here.
  for (int c = 0; c < 3; ++c) RND_Cst_Write32(object_->block, RND_CST_GAMMA + 8 * c, 22);
  ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
  // Flag 0x8 with the adjust bit selects the device-matrix step on class 0.
  Configure(0, RND_CST_CLASS_ADJUST | 0x8, 0);
  std::mt19937 random(5);
  for (int n = 0; n < 3000; ++n) {
    Pixel p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0};
    double lin[3] = {std::pow(p[0] / 255.0, 2.2), std::pow(p[1] / 255.0, 2.2), std::pow(p[2] / 255.0, 2.2)};
    Pixel q = ConvertPixel(p, 0);
    for (int r = 0; r < 3; ++r) {
      double v = 0;
      for (int j = 0; j < 3; ++j)
        for (int col = 0; col < 3; ++col) v += toRgb[r][j] * p6500[col][j] * lin[col];
      // Clamped before encoding, as a byte result cannot leave 0..255; the tolerance of 2.5 allows
      // for fixed-point rounding.
      v = std::clamp(v, 0.0, 1.0);
      double e = v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      ASSERT_NEAR(q[r], 255 * e, 2.5) << r << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
  }
  // White must map exactly to white for both a warm and a cool white point, and a componentwise
  // larger input inside the near-white cell must not give a smaller output.
  for (int white : {5000, 9300}) {
    for (int c = 0; c < 3; ++c) RND_Cst_Write32(object_->block, RND_CST_WHITE_POINT + 8 * c, white);
    ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
    Configure(0, RND_CST_CLASS_ADJUST | 0x10, 0);
    EXPECT_EQ(ConvertPixel({255, 255, 255, 0}, 1), (Pixel{255, 255, 255, 0})) << white;
    // Inside the near-white cell the result moves towards white.
    Pixel a = ConvertPixel({250, 252, 254, 0}, 1);
    Pixel b = ConvertPixel({253, 254, 255, 0}, 1);
    for (int k = 0; k < 3; ++k) EXPECT_GE(b[k], a[k]) << white;
  }
}

TEST_F(Convert, AdjustmentStepsFollowTheirFormulas) {
  // With every adjustment byte at its initialised 0 the 0x80 step must return each pixel byte
  // unchanged.
  Configure(0, RND_CST_CLASS_ADJUST | 0x80, 0);
  // Identity at 0: every byte unchanged.
  for (int v = 0; v < 256; ++v) {
    Pixel p = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), 0};
    ASSERT_EQ(ConvertPixel(p, 0), p);
  }
  // Brightness +20, contrast -40, saturation +60 on class 0.
  object_->block[RND_CST_ADJUSTMENT] = 20;
  // Contrast is a signed byte, so -40 is stored as 216.
  object_->block[RND_CST_ADJUSTMENT + 1] = static_cast<uint8_t>(-40);
  object_->block[RND_CST_ADJUSTMENT + 2] = 60;
  ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
  Configure(0, RND_CST_CLASS_ADJUST | 0x100, 0);
  // Worked numbers: contrast -40 gives G = 0.88, saturation 60 gives S = 1.6, brightness 20 adds
  // 10, so B = 10 + 0.12 * 255 = 40.6, floored to 40 below.
  double g = 1 - 0.12, s = 1.6, b = 10 + (1 - g) * 255;
  const double w[3] = {0.3, 0.59, 0.11};
  std::mt19937 random(9);
  for (int n = 0; n < 2000; ++n) {
    Pixel p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0};
    // Inputs are widened by 257/256 so 255 reaches a full 256 before the matrix.
    double in[3] = {p[0] * 257.0 / 256, p[1] * 257.0 / 256, p[2] * 257.0 / 256};
    Pixel q = ConvertPixel(p, 0);
    for (int r = 0; r < 3; ++r) {
      double v = std::floor(b);
      // Row r mixes saturation about the 0.3, 0.59, 0.11 luminance (S times the distance from it)
      // with contrast on the luminance itself.
      for (int c = 0; c < 3; ++c) v += (g * w[c] + s * ((r == c) - w[c])) * in[c];
      ASSERT_NEAR(q[r], std::clamp(v, 0.0, 255.0), 1.05);
    }
  }
  // The gray adjustment in mode 5 with bit 11: luminance times G plus B.
  Configure(5, RND_CST_CLASS_ADJUST | 0x200 | RND_CST_CLASS_NO_CURVES, 0);
  for (int v = 0; v < 256; v += 5) {
    Pixel p = {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 0};
    // Gray 0 gives 40 and gray 255 gives 40 + 0.88 * 256, about 265, clamped to 255.
    ASSERT_NEAR(ConvertPixel(p, 0)[0], std::clamp(std::floor(b) + g * v * 257 / 256, 0.0, 255.0), 1.0) << v;
  }
}

// Runs of n pixels in interleaved (stride 4) or planar (one array per
// component, stride 1) layout.
struct RunBuffer {
  // Interleaved points the four component addresses into one byte array at offsets 0..3 with
  // stride 4; planar gives each component its own array with stride 1. Every byte starts at 0.
  RunBuffer(int n, int components, bool planar) : planar(planar), count(n) {
    bytes.assign(static_cast<size_t>(4 * n), 0);
    for (int k = 0; k < 4; ++k) {
      planes[k].assign(static_cast<size_t>(n), 0);
      addresses[k] = planar ? planes[k].data() : bytes.data() + k;
    }
    run = {static_cast<int16_t>(components), static_cast<int16_t>(planar ? 1 : 4), n, addresses.data()};
  }
  void Put(int i, const Pixel& p) {
    // Put and Get always touch all four bytes whatever the component count, so a test can check
    // that bytes beyond the output stay 0.
    for (int k = 0; k < 4; ++k) addresses[k][i * run.stride] = p[k];
  }
  Pixel Get(int i) const {
    Pixel p;
    for (int k = 0; k < 4; ++k) p[k] = addresses[k][i * run.stride];
    return p;
  }
  bool planar;
  int count;
  std::vector<uint8_t> bytes;
  std::array<std::vector<uint8_t>, 4> planes;
  std::array<uint8_t*, 4> addresses;
  RND_ColorRun run;
};

// A matrix profile table made by hand (status 0): a mild, non-trivial map.
RND_IccTable* handMadeMatrixTable(SIF_Services* services) {
  // The caller owns the table and frees it with SIF_Services_Free.
  auto* t = static_cast<RND_IccTable*>(SIF_Services_Alloc(services, sizeof(RND_IccTable)));
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 256; ++i) t->curves[k][i] = static_cast<uint16_t>(257 * i * i / 255);
  // Diagonal entries near 65536 with small cross terms, one negative.
  const int32_t m[3][3] = {{60000, 5000, 500}, {3000, 61000, 1500}, {-800, 2000, 64000}};
  std::memcpy(t->matrix, m, sizeof m);
  t->status = RND_ICC_STATUS_MATRIX;
  return t;
}

TEST_F(Convert, RunFormMatchesThePixelFormForEveryModeAndFlagSet) {
  for (int c = 0; c < 3; ++c) {
    // Per-class adjustments differ: brightness bytes -7, 3, 13 and saturation bytes 30, 10, -10,
    // with class 1 at white point 5000 and the others at 6500.
    object_->block[RND_CST_ADJUSTMENT + 4 * c] = static_cast<uint8_t>(10 * c - 7);
    object_->block[RND_CST_ADJUSTMENT + 4 * c + 2] = static_cast<uint8_t>(30 - 20 * c);
    RND_Cst_Write32(object_->block, RND_CST_WHITE_POINT + 8 * c, c == 1 ? 5000 : 6500);
  }
  Configure(3, 0, 0);
  // Run after the bytes above are written so the set-up object takes them up.
  ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
  RND_IccTable* icc = handMadeMatrixTable(out_.services());
  const int n = 300;
  std::mt19937 random(21);
  std::vector<Pixel> pixels(n);
  for (int i = 0; i < n; ++i) {
    uint8_t v = static_cast<uint8_t>(random());
    pixels[i] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0};
    // Pixel 0 and every fifth pixel are pure grays, so the pure-gray rules are reached; pixels 1
    // and 2 hit exact white and the near-white cell.
    if (i % 5 == 0) pixels[i] = {v, v, v, 0};  // pure grays
    if (i == 1) pixels[i] = {255, 255, 255, 0};
    if (i == 2) pixels[i] = {250, 253, 255, 0};  // near white
  }
  // 7 and 20 are modes outside the edge-case table's named ones.
  const uint16_t modes[] = {0, 1, 2, 3, 4, 5, 7, 20};
  const uint32_t flagSets[] = {
      0, RND_CST_CLASS_NO_CURVES, RND_CST_CLASS_KEEP_CURVES | RND_CST_CLASS_UCR,
      RND_CST_CLASS_ADJUST | 0x18 | 0x380, RND_CST_CLASS_ADJUST | 0x8 | RND_CST_CLASS_GRAY_BLACK,
      RND_CST_CLASS_PURE_BLACK | RND_CST_CLASS_NO_CURVES,
      RND_CST_CLASS_ADJUST | RND_CST_CLASS_ICC_SOLID | RND_CST_CLASS_ICC_RUNS,
      RND_CST_CLASS_ADJUST | 0x100 | RND_CST_CLASS_ICC_SOLID | RND_CST_CLASS_ICC_RUNS | RND_CST_CLASS_GRAY_BLACK,
  };
  for (bool withIcc : {false, true}) {
    object_->iccTables[0] = object_->iccTables[1] = withIcc ? icc : nullptr;
    for (uint16_t mode : modes) {
      for (uint32_t flags : flagSets) {
        for (uint32_t global : {0u, RND_CST_GLOBAL_NO_DEVICE}) {
          for (int cls = 0; cls < 3; ++cls) {
            SCOPED_TRACE(testing::Message() << "icc " << withIcc << " mode " << mode << " flags " << flags
                                            << " global " << global << " class " << cls);
            Configure(mode, flags, global);
            bool gray = mode == 4 || mode == 5;
            bool cmyk = mode > 1 && !gray;
            bool pureGrayRule = cmyk && cls < 2 && (flags & 6);
            // Expected output components: 1 for the gray modes 4 and 5; 4 for other modes above 1
            // unless global bit 4 is set, where the pure-gray rule (classes 0 and 1 with flag bits
            // 0x6) still gives 4; 3 otherwise.
            int out = gray ? 1 : (cmyk && (!(global & 4) || pureGrayRule)) ? 4 : 3;
            for (bool planar : {false, true}) {
              RunBuffer src(n, 3, planar);
              // The destination takes the opposite layout, so both interleaved-to-planar and
              // planar-to-interleaved copies are covered.
              RunBuffer dst(n, out, !planar);
              for (int i = 0; i < n; ++i) src.Put(i, pixels[i]);
              ASSERT_EQ(RND_Cst_ConvertRun(object_, &src.run, &dst.run, cls), 0);
              // In place, interleaved.
              RunBuffer same(n, 4, false);
              for (int i = 0; i < n; ++i) same.Put(i, pixels[i]);
              RND_ColorRun inPlace = same.run;
              // The in-place run reads 3 source components from the same bytes, so its count never
              // drops below 3 even for gray output.
              inPlace.componentCount = static_cast<int16_t>(out < 3 ? 3 : out);
              ASSERT_EQ(RND_Cst_ConvertRun(object_, &same.run, &inPlace, cls), 0);
              for (int i = 0; i < n; ++i) {
                // The pixel form with the run's ICC choice: table 1 on the
                // colour path, none for pixels of the pure-gray rule.
                uint32_t pixelFlags = flags & ~RND_CST_CLASS_ICC_SOLID;
                // The pixel form's ICC choice is made to match the run form's: table use only with
                // the runs bit and never for pixels of the pure-gray rule.
                if ((flags & RND_CST_CLASS_ICC_RUNS) && !pureGrayRule) pixelFlags |= RND_CST_CLASS_ICC_SOLID;
                RND_Cst_Write32(object_->block, RND_CST_CLASS_FLAGS + 4 * cls, pixelFlags);
                Pixel expected = ConvertPixel(pixels[i], cls);
                // Restored before the next pixel, since the run results were produced with the
                // original flags.
                RND_Cst_Write32(object_->block, RND_CST_CLASS_FLAGS + 4 * cls, flags);
                Pixel got = dst.Get(i);
                Pixel gotInPlace = same.Get(i);
                for (int k = 0; k < out; ++k) {
                  ASSERT_EQ(got[k], expected[k]) << "pixel " << i << " byte " << k << " planar " << planar;
                  ASSERT_EQ(gotInPlace[k], expected[k]) << "pixel " << i << " byte " << k;
                }
                // The destination started zeroed, so any nonzero byte here was written past the
                // output's components.
                for (int k = out; k < 4; ++k) ASSERT_EQ(got[k], 0) << "written beyond the output";
              }
            }
          }
        }
      }
    }
  }
  // The pixel form takes table 0, the run form table 1.
  object_->iccTables[0] = icc;
  // With the table only in slot 0, the run form leaves the pixel unchanged while the pixel form
  // converts it.
  object_->iccTables[1] = nullptr;
  Configure(0, RND_CST_CLASS_ADJUST | RND_CST_CLASS_ICC_SOLID | RND_CST_CLASS_ICC_RUNS, 0);
  RunBuffer src(1, 3, false), dst(1, 3, false);
  src.Put(0, {30, 60, 90, 0});
  ASSERT_EQ(RND_Cst_ConvertRun(object_, &src.run, &dst.run, 0), 0);
  EXPECT_EQ(dst.Get(0), (Pixel{30, 60, 90, 0}));
  EXPECT_NE(ConvertPixel({30, 60, 90, 0}, 0), (Pixel{30, 60, 90, 0}));
  // An unread table is absent.
  icc->status = RND_ICC_STATUS_UNUSABLE;
  EXPECT_EQ(ConvertPixel({30, 60, 90, 0}, 0), (Pixel{30, 60, 90, 0}));
  // Slot 0 still holds this pointer; TearDown clears it before Destroy.
  SIF_Services_Free(out_.services(), icc);
}

TEST_F(Convert, RunsThatCannotHoldTheOutputAreRefused) {
  RunBuffer src(8, 3, false);
  for (int i = 0; i < 8; ++i) src.Put(i, {1, 2, 3, 4});
  struct Case {
    uint16_t mode;
    int16_t count, stride;
    int32_t result;
  };
  // Mode 3 with UCR needs four components, mode 0 three, mode 4 one and mode 5 at least one; count
  // 4 with stride 3 is refused while count 3 with stride 3 is accepted.
  const Case cases[] = {{3, 3, 4, -1}, {3, 4, 3, -1}, {3, 4, 4, 0}, {0, 2, 4, -1}, {0, 3, 3, 0},
                        {4, 1, 1, 0},  {5, 0, 1, -1}};
  for (const Case& k : cases) {
    Configure(k.mode, RND_CST_CLASS_UCR, 0);
    // Filled with 0xAB so a refused run can be shown to have written nothing.
    std::vector<uint8_t> bytes(8 * static_cast<size_t>(k.stride) + 4, 0xAB);
    std::array<uint8_t*, 4> a = {bytes.data(), bytes.data() + 1, bytes.data() + 2, bytes.data() + 3};
    RND_ColorRun d = {k.count, k.stride, 8, a.data()};
    EXPECT_EQ(RND_Cst_ConvertRun(object_, &src.run, &d, 0), k.result) << k.mode << " " << k.count;
    if (k.result != 0) {
      EXPECT_EQ(bytes[0], 0xAB);
    }
  }
  RND_ColorRun shortSource = src.run;
  shortSource.componentCount = 2;
  // A source of two components cannot feed an RGB conversion and is refused.
  EXPECT_EQ(RND_Cst_ConvertRun(object_, &shortSource, &src.run, 0), -1);
  EXPECT_EQ(RND_Cst_ConvertRun(nullptr, &src.run, &src.run, 0), -1);
  EXPECT_EQ(RND_Cst_ConvertRun(object_, nullptr, &src.run, 0), -1);
  // A gray run with the device matrix on writes one byte per pixel only.
  Configure(4, RND_CST_CLASS_ADJUST | 0x8, 0);
  std::vector<uint8_t> gray(8);
  uint8_t* g = gray.data();
  RND_ColorRun d = {1, 1, 8, &g};
  EXPECT_EQ(RND_Cst_ConvertRun(object_, &src.run, &d, 0), 0);
}

}  // namespace
