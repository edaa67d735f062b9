// The colour set-up against plain double formulas, with the resource tables of
// an in-process recording library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ColourTestLibrary.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_CstTables.h"
#include "RendererAreas.h"

namespace {

// Reads a little-endian 32-bit field as signed, so negative matrix entries such as -1.5374 x 65536
// compare correctly.
int32_t s32(const uint8_t* block, int32_t at) {
  return static_cast<int32_t>(RND_Cst_Read32(block, at));
}

// Fixture that holds one object bound to a recording library. Each test calls SetUpObject once,
// and TearDown frees the ICC profiles before Destroy.
class SetUp : public ::testing::Test {
 protected:
  // Loads the library's default buffers only if the test has not already done so, which keeps any
  // curves a test set before this call. It then creates the object from block and binds the
  // library to it.
  void SetUpObject(const std::vector<uint8_t>& block) {
    if (library_.buffers.empty()) library_.SetDefaults();
    object_ = RND_CstParameter_Create(block.data(), out_.services(), nullptr);
    ASSERT_NE(object_, nullptr);
    library_.Bind(object_);
  }
  // FreeProfiles runs before Destroy so that ICC tables made by SetUp go back to the pool. Both
  // calls are skipped when SetUpObject never produced an object.
  void TearDown() override {
    if (object_ != nullptr) {
      RND_CstParameter_FreeProfiles(object_);
      RND_CstParameter_Destroy(object_);
    }
  }
  // Returns a fresh block holding SIF_InitColorParameters' defaults, which most tests then edit.
  static std::vector<uint8_t> Defaults() {
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
    SIF_InitColorParameters(block.data());
    return block;
  }
  uint8_t* block() { return object_->block; }
  // Returns output curve k of class c. Each class has RND_CST_OUTPUT_CURVES_BYTES from
  // RND_CST_OUTPUT_CURVES, and each curve is 256 bytes. For example, class 1 curve 3 starts at
  // RND_CST_OUTPUT_CURVES + RND_CST_OUTPUT_CURVES_BYTES + 768.
  const uint8_t* curve(int32_t c, int32_t k) {
    return object_->block + RND_CST_OUTPUT_CURVES + RND_CST_OUTPUT_CURVES_BYTES * c + 256 * k;
  }
  // True when the library saw any buffer request of this resource type, whatever its number.
  bool fetched(int32_t type) const {
    return std::any_of(library_.bufferCalls.begin(), library_.bufferCalls.end(),
                       [type](const ColourTestLibrary::Key& k) { return k.first == type; });
  }

  OutputArea out_;
  ColourTestLibrary library_;
  RND_CstParameter* object_ = nullptr;
};

TEST(CstTables, GammaAndSrgbTablesFollowTheirFormulas) {
  const RND_CstTables* t = RND_CstTables_Get();
  const double gammas[5] = {1.0, 1.4, 1.8, 2.2, 2.6};
  for (int g = 0; g < 5; ++g)
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(t->gamma[g][i], std::lround(65535.0 * std::pow(i / 255.0, gammas[g]))) << g << " " << i;
  // The 4096-entry sRGB table maps v/4095 through the sRGB encoding, which is linear below
  // 0.0031308, onto 0..255. For example, v 4095 gives 1.055 - 0.055 = 1, so 255.
  for (int v = 0; v < 4096; ++v) {
    double x = v / 4095.0;
    double e = x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    ASSERT_EQ(t->srgb[v], std::lround(255 * e)) << v;
  }
  EXPECT_EQ(t->srgb[0], 0);
  EXPECT_EQ(t->srgb[4095], 255);
}

TEST_F(SetUp, WhitePointsAndGammasBuildTheDeviceMatrixRecords) {
  // Each case holds the given white point and gamma, then the values SetUp stores back, the flag
  // expected in the device matrix record, the gamma as a real exponent, and the primaries expected
  // for that white.
  struct Case {
    int32_t white, gamma;   // given
    int32_t storedWhite, storedGamma, flag;
    double gammaValue;
    const double (*primaries)[3];
  };
  // XYZ primaries for the 6500, 5000 and 9300 whites, and the XYZ-to-RGB matrix that the expected
  // record matrix combines with them.
  static const double p6500[3][3] = {{0.4124, 0.2126, 0.0193}, {0.3576, 0.7152, 0.1192}, {0.1805, 0.0722, 0.9505}};
  static const double p5000[3][3] = {{0.4333, 0.2178, 0.0147}, {0.3961, 0.7125, 0.0911}, {0.1349, 0.0697, 0.7236}};
  static const double p9300[3][3] = {{0.3918, 0.2074, 0.0249}, {0.3208, 0.7177, 0.1534}, {0.2368, 0.0749, 1.2275}};
  static const double toRgb[3][3] = {{3.2410, -1.5374, -0.4986}, {-0.9692, 1.8760, 0.0416}, {0.0556, -0.2040, 1.0570}};
  // 0/0 is kept as given but built with the 6500 tables, and 7000/12 is stored back as 6500/10. A
  // white of -1 becomes 6500 while its gamma 22 stays. Only the 5000 and 9300 whites set the flag.
  const Case cases[] = {
      {6500, 10, 6500, 10, 0, 1.0, p6500}, {0, 0, 0, 0, 0, 1.0, p6500},
      {5000, 14, 5000, 14, 1, 1.4, p5000}, {9300, 18, 9300, 18, 1, 1.8, p9300},
      {7000, 12, 6500, 10, 0, 1.0, p6500}, {-1, 22, 6500, 22, 0, 2.2, p6500},
      {5000, 26, 5000, 26, 1, 2.6, p5000},
  };
  std::vector<uint8_t> b = Defaults();
  RND_Cst_Write16(b.data(), RND_CST_OUTPUT_MODE, 0);
  SetUpObject(b);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.white << "/" << k.gamma);
    for (int c = 0; c < 3; ++c) {
      // All three classes get the same white and gamma, and the checks below run once per class.
      RND_Cst_Write32(block(), RND_CST_WHITE_POINT + 8 * c, static_cast<uint32_t>(k.white));
      RND_Cst_Write32(block(), RND_CST_GAMMA + 8 * c, static_cast<uint32_t>(k.gamma));
    }
    ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(s32(block(), RND_CST_WHITE_POINT + 8 * c), k.storedWhite);
      EXPECT_EQ(s32(block(), RND_CST_GAMMA + 8 * c), k.storedGamma);
      // Each class has its own RND_CST_DEVICE_MATRIX_BYTES record: three 256-entry 16-bit tables,
      // a 3x4 matrix, a zero word, the flag, and eight corner triples.
      const uint8_t* rec = block() + RND_CST_DEVICE_MATRIX + RND_CST_DEVICE_MATRIX_BYTES * c;
      // All three tables of a record must hold the same gamma curve, word for word.
      for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 256; ++i)
          ASSERT_EQ(RND_Cst_Read16(rec, RND_DM_TABLES + 512 * t + 2 * i),
                    std::lround(65535.0 * std::pow(i / 255.0, k.gammaValue)));
      int32_t m[3][3];
      for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
          double v = 0;
          // The expected entry is row r of toRgb times primary column col, in 16.16 fixed point
          // with a tolerance of 2. The fourth word of each row must be 0.
          for (int j = 0; j < 3; ++j) v += toRgb[r][j] * k.primaries[col][j];
          m[r][col] = s32(rec, RND_DM_MATRIX + 16 * r + 4 * col);
          EXPECT_NEAR(m[r][col], v * 65536, 2.0);
        }
        EXPECT_EQ(s32(rec, RND_DM_MATRIX + 16 * r + 12), 0);
      }
      EXPECT_EQ(s32(rec, RND_DM_ZERO), 0);
      EXPECT_EQ(s32(rec, RND_DM_FLAG), k.flag);
      for (int corner = 0; corner < 8; ++corner) {
        for (int r = 0; r < 3; ++r) {
          int32_t expected = 0;
          if (k.flag == 1) {
            int64_t sum = 0;
            // Only flagged records fill corners. Each corner bit picks 0xFFFF or 0xEFFF for one
            // input, which is multiplied by the matrix entry shifted right by 2; the sum shifted
            // right by 14 then removes the 16.16 scale. Corner 7 is pinned to 0xFFFF, and
            // unflagged records keep all 24 words at 0.
            for (int in = 0; in < 3; ++in) sum += int64_t{m[r][in] >> 2} * ((corner >> in & 1) ? 0xFFFF : 0xEFFF);
            expected = corner == 7 ? 0xFFFF : static_cast<int32_t>(sum >> 14);
          }
          EXPECT_EQ(s32(rec, RND_DM_CORNERS + 4 * (3 * corner + r)), expected) << corner << r;
        }
      }
    }
  }
}

TEST_F(SetUp, AdjustmentRecordsFollowBrightnessContrastAndSaturation) {
  struct Case {
    int8_t b, c, s;     // given
    int8_t cb, cc, cs;  // written back
  };
  // Given values beyond ±100 are clamped and written back as ±100, while values within range stay
  // as given.
  const Case cases[] = {{0, 0, 0, 0, 0, 0},           {-128, -128, -128, -100, -100, -100},
                        {127, 127, 127, 100, 100, 100}, {20, -40, 60, 20, -40, 60},
                        {-100, 100, -50, -100, 100, -50}};
  std::vector<uint8_t> b = Defaults();
  RND_Cst_Write16(b.data(), RND_CST_OUTPUT_MODE, 0);
  SetUpObject(b);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.b) << " " << int(k.c) << " " << int(k.s));
    // Class 1's adjustment word: bytes 0, 1 and 2 are signed brightness, contrast and saturation.
    // Byte 3 is set to 0x5A to show that SetUp leaves it alone.
    uint8_t* word = block() + RND_CST_ADJUSTMENT + 4;  // class 1
    word[0] = static_cast<uint8_t>(k.b);
    word[1] = static_cast<uint8_t>(k.c);
    word[2] = static_cast<uint8_t>(k.s);
    word[3] = 0x5A;
    ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
    EXPECT_EQ(static_cast<int8_t>(word[0]), k.cb);
    EXPECT_EQ(static_cast<int8_t>(word[1]), k.cc);
    EXPECT_EQ(static_cast<int8_t>(word[2]), k.cs);
    EXPECT_EQ(word[3], 0x5A);
    // Gain g is 1 + 0.003 x contrast, and the offset is 0.5 x brightness + (1 - g) x 255. For
    // example, brightness 20 and contrast -40 give g 0.88 and an offset of 10 + 30.6 = 40.6.
    double g = 1 + 0.003 * k.cc;
    double bo = 0.5 * k.cb + (1 - g) * 255;
    // Saturation scales by 0.01 per step upward but 0.005 downward, so -100 gives 0.5 and +100
    // gives 2.
    double s = k.cs >= 0 ? 1 + 0.01 * k.cs : 1 + 0.005 * k.cs;
    // Each entry is g x w[col] + s x (delta - w[col]) with luma weights 0.3, 0.59 and 0.11, so g 1
    // and s 1 give the identity.
    const double w[3] = {0.3, 0.59, 0.11};
    // Class 1's record is the second RND_CST_ADJUST_RECORD_BYTES slot after RND_CST_ADJUST_RECORD.
    const uint8_t* rec = block() + RND_CST_ADJUST_RECORD + RND_CST_ADJUST_RECORD_BYTES;
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col)
        EXPECT_NEAR(s32(rec, RND_ADJ_MATRIX + 16 * r + 4 * col), (g * w[col] + s * ((r == col) - w[col])) * 65536, 2.0);
      // The offset column of each row, like the separate offset word, carries the offset in 16.16
      // and may be up to 4 units off.
      EXPECT_NEAR(s32(rec, RND_ADJ_MATRIX + 16 * r + 12), bo * 65536, 4.0);
    }
    EXPECT_NEAR(s32(rec, RND_ADJ_GAIN), g * 65536, 1.0);
    EXPECT_NEAR(s32(rec, RND_ADJ_OFFSET), bo * 65536, 4.0);
    if (k.c == 0 && k.b == 0 && k.s == 0) {
      // The identity, exactly.
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col)
          EXPECT_EQ(s32(rec, RND_ADJ_MATRIX + 16 * r + 4 * col), r == col ? 0x10000 : 0);
      EXPECT_EQ(s32(rec, RND_ADJ_GAIN), 0x10000);
      EXPECT_EQ(s32(rec, RND_ADJ_OFFSET), 0);
    }
  }
  // Saturation -100 and +100: S 0.5 and 2 (red row's red entry 0.3 + 0.7 S).
  for (auto [sat, expected] : {std::pair{-100, 0.3 + 0.35}, std::pair{100, 0.3 + 1.4}}) {
    // Writes class 0's saturation byte only. The expected values take class 0's contrast as 0, so
    // g is 1.
    block()[RND_CST_ADJUSTMENT + 2] = static_cast<uint8_t>(sat);
    ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
    EXPECT_NEAR(s32(block(), RND_CST_ADJUST_RECORD + RND_ADJ_MATRIX), expected * 65536, 1.0);
  }
  // The fourth matrix: nine entries 0x10000, offsets 0.
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 4; ++col)
      EXPECT_EQ(s32(block(), RND_CST_FOURTH_ADJUST + 16 * r + 4 * col), col < 3 ? 0x10000 : 0);
}

TEST(CstSetUpCurves, DefaultCurveValues) {
  uint8_t ramps[8][33];
  uint8_t groups[4][6];
  // Each of the eight 33-point ramps runs 0, 8, ..., 248 and ends at 255, since 8 x 32 = 256 does
  // not fit a byte. Every byte of the four 6-byte groups is 6.
  SIF_InitDefaultCurves(ramps, groups);
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 32; ++j) EXPECT_EQ(ramps[r][j], 8 * j);
    EXPECT_EQ(ramps[r][32], 255);
  }
  for (auto& g : groups)
    for (uint8_t v : g) EXPECT_EQ(v, 6);
}

// The expected level curve of the Part's formula, in double.
std::vector<int> levelCurve(const std::vector<uint8_t>& t, int s0, int s1, int s2) {
  // Selectors are clamped to -3..3 and pick within seven-entry groups of t centred at 3, 10, 17
  // and 24. The third selector picks both the third and the fourth level.
  auto clampSel = [](int s) { return std::clamp(s, -3, 3); };
  double l1 = t[3 + clampSel(s0)], l2 = t[10 + clampSel(s1)], l3 = t[17 + clampSel(s2)],
         l4 = t[24 + clampSel(s2)];
  std::vector<int> out(256, 0);
  // Four linear pieces of 64 steps run from 0 up to l1, l2, l3 and l4. The last piece divides by
  // 63 so that i 255 lands exactly on l4, and entry 0 stays 0.
  for (int i = 1; i < 256; ++i) {
    double v = i <= 64 ? l1 * i / 64 : i <= 128 ? l1 + (l2 - l1) * (i - 64) / 64
               : i <= 192 ? l2 + (l3 - l2) * (i - 128) / 64 : l3 + (l4 - l3) * (i - 192) / 63;
    // Rounds half up and clamps to 0..255.
    out[i] = v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(std::floor(v + 0.5));
  }
  return out;
}

TEST_F(SetUp, CurvesComposeResourceCurvesLevelsAndDensity) {
  library_.SetDefaults();
  // Resource curve k is i x (k + 2) / 2 capped at 255, so curve 0 is the identity and higher
  // curves are steeper. Gray curve 1 is the inverse ramp 255 - i.
  library_.SetOutputCurves([](int32_t k, int32_t i) { return static_cast<uint8_t>(std::min(255, i * (k + 2) / 2)); });
  library_.SetGrayCurve(1, [](int32_t i) { return static_cast<uint8_t>(255 - i); });
  std::vector<uint8_t> b = Defaults();
  // Class 0: selectors (+2, -1, +3) on curve 0, out-of-range (+100, -100, -9)
  // on curve 1, density 0; class 1: identity levels, density 255; class 2:
  // keeps its curves (bit 10), density 30.
  auto putLevels = [&](int c, int k, int s0, int s1, int s2) {
    // Packs three signed selectors into bytes 0, 1 and 2 of the levels word for class c, curve k,
    // giving 16 bytes per class and 4 per curve.
    uint32_t w = static_cast<uint8_t>(s0) | static_cast<uint8_t>(s1) << 8 | static_cast<uint8_t>(s2) << 16;
    RND_Cst_Write32(b.data(), RND_CST_CURVE_LEVELS + 16 * c + 4 * k, w);
  };
  putLevels(0, 0, 2, -1, 3);
  // These out-of-range selectors are expected to clamp to +3, -3 and -3, as the second check below
  // encodes.
  putLevels(0, 1, 100, -100, -9);
  // The density bytes at +4 and +8 belong to classes 1 and 2; class 0 keeps 0.
  b[RND_CST_DENSITY + 4] = 255;
  b[RND_CST_DENSITY + 8] = 30;
  RND_Cst_Write32(b.data(), RND_CST_CLASS_FLAGS + 8, RND_CST_CLASS_KEEP_CURVES);
  SetUpObject(b);
  ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);

  // The 1024-byte tone buffer 103/4000 holds curves 0 to 3 at 256 bytes each; curve 4 comes from
  // 103/4501.
  const std::vector<uint8_t>& tones = library_.buffers[{103, 4000}];
  const std::vector<uint8_t> levels = ColourTestLibrary::IdentityLevels();
  // Pins the ends to 0 and 255, applies the resource curve and then the level curve, and scales in
  // float by (255 - density) / 255 with truncation. For example, density 30 gives x 0.88235, so v
  // 200 becomes 176.
  auto composed = [&](const uint8_t* resource, const std::vector<int>& level, int density, int i) {
    // The base curves are the identity.
    int v = (i == 0) ? 0 : (i == 255) ? 255 : resource[i];
    v = (i == 0) ? 0 : (i == 255) ? 255 : level[v];
    float x = static_cast<float>(255 - density) / 255.0f;
    if (i == 0) return 0;
    return static_cast<int>(static_cast<float>(v) * x);
  };
  struct Check {
    int c, k;
    std::vector<int> level;
    int density;
  };
  // Curve 4 of class 0 is expected to use curve 0's selectors (+2, -1, +3), and curve 2, which has
  // no levels set, the zero selectors.
  const Check checks[] = {{0, 0, levelCurve(levels, 2, -1, 3), 0},
                          {0, 1, levelCurve(levels, 3, -3, -3), 0},
                          {0, 2, levelCurve(levels, 0, 0, 0), 0},
                          {0, 4, levelCurve(levels, 2, -1, 3), 0},
                          {1, 3, levelCurve(levels, 0, 0, 0), 255}};
  for (const Check& ch : checks) {
    const uint8_t* resource = ch.k < 4 ? tones.data() + 256 * ch.k : library_.Table(103, 4501);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(curve(ch.c, ch.k)[i], composed(resource, ch.level, ch.density, i)) << ch.c << " " << ch.k << " " << i;
  }
  // Identity levels: the curve is the resource curve with pinned ends.
  EXPECT_EQ(levelCurve(levels, 0, 0, 0)[100], 100);
  // Density 0 keeps 255 at 255; density 255 makes every entry 0.
  EXPECT_EQ(curve(0, 2)[255], 255);
  // Density 255 gives a factor of 0, so every entry of all five class-1 curves is 0.
  for (int k = 0; k < 5; ++k)
    for (int i = 0; i < 256; ++i) ASSERT_EQ(curve(1, k)[i], 0);
  // Class 2 keeps the curves as loaded.
  EXPECT_EQ(std::memcmp(curve(2, 0), tones.data(), 1024), 0);
  // Class 2 keeps the loaded bytes: the four tone curves, then gray curve 1 as curve 4.
  EXPECT_EQ(std::memcmp(curve(2, 4), library_.Table(103, 4501), 256), 0);
  // The run-time slots inside the scratch area are as before.
  for (int i = 0; i < RND_CST_RUNTIME_WORDS_BYTES; ++i) EXPECT_EQ(block()[RND_CST_COLOR_TABLES + i], 0);
}

TEST_F(SetUp, GatingByClassBitsAndModes) {
  library_.SetDefaults();
  // Number 2 for key 109/7, which mode 7 below uses as the colour table number.
  library_.numbers[{109, 7}] = 2;
  std::vector<uint8_t> b = Defaults();
  SetUpObject(b);

  // Every class with bit 11: no tone table is fetched, the curves keep the
  // block's bytes.
  for (int c = 0; c < 3; ++c) RND_Cst_Write32(block(), RND_CST_CLASS_FLAGS + 4 * c, RND_CST_CLASS_NO_CURVES);
  // The curves are filled with 0x33 so that an untouched curve can be recognised afterwards.
  std::memset(block() + RND_CST_OUTPUT_CURVES, 0x33, 3 * RND_CST_OUTPUT_CURVES_BYTES);
  ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
  EXPECT_FALSE(fetched(103));
  EXPECT_FALSE(fetched(107));
  EXPECT_EQ(curve(1, 2)[17], 0x33);
  // Mode 3: each class's own table number (1, 1, 2).
  EXPECT_EQ(object_->colorTables[0], library_.Table(101, 1));
  EXPECT_EQ(object_->colorTables[2], library_.Table(101, 2));

  // Every class with bit 10: tables loaded, nothing composed, no level table.
  library_.bufferCalls.clear();
  for (int c = 0; c < 3; ++c) RND_Cst_Write32(block(), RND_CST_CLASS_FLAGS + 4 * c, RND_CST_CLASS_KEEP_CURVES);
  ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
  EXPECT_TRUE(fetched(103));
  EXPECT_FALSE(fetched(107));

  // Mode 7: RES_GetNumber(109, 7) for every class without bit 12.
  library_.bufferCalls.clear();
  RND_Cst_Write16(block(), RND_CST_OUTPUT_MODE, 7);
  RND_Cst_Write32(block(), RND_CST_CLASS_FLAGS + 4, RND_CST_CLASS_UCR);
  // Clears class 1's table so the check below shows that, with the UCR flag set, it is not fetched
  // again.
  object_->colorTables[1] = nullptr;
  ASSERT_EQ(RND_CstParameter_SetUp(object_), 0);
  EXPECT_EQ(library_.numberCalls.back(), (ColourTestLibrary::Key{109, 7}));
  EXPECT_EQ(object_->colorTables[0], library_.Table(101, 2));
  EXPECT_EQ(object_->colorTables[1], nullptr);  // bit 12: not fetched
  EXPECT_EQ(object_->colorTables[2], library_.Table(101, 2));
  int colourFetches = 0;
  for (auto& k : library_.bufferCalls) colourFetches += k.first == 101;
  // Only classes 0 and 2 fetch a colour table of type 101 in this pass.
  EXPECT_EQ(colourFetches, 2);

  // Modes 6..15 all ask the library; 16 is not one of them.
  for (int mode = 6; mode <= 16; ++mode) {
    // Each of modes 6 to 15 must ask the library twice, once for each class without the UCR flag,
    // since class 1 still has it. Mode 16 must not ask at all.
    library_.numberCalls.clear();
    RND_Cst_Write16(block(), RND_CST_OUTPUT_MODE, static_cast<uint16_t>(mode));
    library_.numbers[{109, mode}] = 1;
    ASSERT_EQ(RND_CstParameter_SetUp(object_), 0) << mode;
    EXPECT_EQ(library_.numberCalls.size(), mode <= 15 ? 2u : 0u) << mode;
  }
}

TEST_F(SetUp, MissingTablesFailTheSetUpOnlyWhereTheyWouldBeRead) {
  std::vector<uint8_t> b = Defaults();
  SetUpObject(b);
  struct Case {
    const char* name;
    ColourTestLibrary::Key removed;
    uint16_t mode;
    uint32_t flags;  // on every class
    uint32_t global;
    int32_t result;
  };
  // Each case removes one resource and sets a mode and flags. A missing table fails SetUp only
  // where that path reads it: keep-curves skips the level table, no-curves skips the tone curves,
  // and modes 0 and 5, the UCR class flag and the no-device global flag all skip colour table 1.
  const Case cases[] = {
      {"output curves", {103, 4000}, 3, 0, 0, -1},
      {"gray curve 1", {103, 4501}, 4, 0, 0, -1},
      {"level table", {107, 0}, 3, 0, 0, -1},
      {"level table, curves kept", {107, 0}, 3, RND_CST_CLASS_KEEP_CURVES, 0, 0},
      {"output curves, no curves", {103, 4000}, 3, RND_CST_CLASS_NO_CURVES, 0, 0},
      {"colour table, CMYK", {101, 1}, 3, 0, 0, -1},
      {"colour table, RGB", {101, 1}, 0, 0, 0, 0},
      {"colour table, gray", {101, 1}, 5, 0, 0, 0},
      {"colour table, UCR", {101, 1}, 3, RND_CST_CLASS_UCR, 0, 0},
      {"colour table, no device stage", {101, 1}, 3, 0, RND_CST_GLOBAL_NO_DEVICE, 0},
      {"nothing missing", {0, 0}, 3, 0, 0, 0},
  };
  for (const Case& k : cases) {
    // The buffers are rebuilt from the defaults in each case, so only the single removed key is
    // missing.
    library_.buffers.clear();
    library_.SetDefaults();
    library_.buffers.erase(k.removed);
    RND_Cst_Write16(block(), RND_CST_OUTPUT_MODE, k.mode);
    RND_Cst_Write32(block(), RND_CST_GLOBAL_FLAGS, k.global);
    for (int c = 0; c < 3; ++c) RND_Cst_Write32(block(), RND_CST_CLASS_FLAGS + 4 * c, k.flags);
    EXPECT_EQ(RND_CstParameter_SetUp(object_), k.result) << k.name;
  }
  // Bits 0 and 1 together: nothing is built or fetched.
  library_.bufferCalls.clear();
  // A snapshot taken before the flags and white point are written; it is then patched with the
  // bytes those writes change, so the memcmp shows that SetUp wrote nothing else.
  std::vector<uint8_t> before(block(), block() + RND_CST_BLOCK_BYTES);
  RND_Cst_Write32(block(), RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
  before[0] = block()[0];
  // A real set-up would store white 7000 back as 6500, as the white-point test shows, so the
  // unchanged bytes prove the set-up was skipped.
  RND_Cst_Write32(block(), RND_CST_WHITE_POINT, 7000);
  before[RND_CST_WHITE_POINT] = block()[RND_CST_WHITE_POINT];
  before[RND_CST_WHITE_POINT + 1] = block()[RND_CST_WHITE_POINT + 1];
  EXPECT_EQ(RND_CstParameter_SetUp(object_), 0);
  EXPECT_TRUE(library_.bufferCalls.empty());
  EXPECT_EQ(std::memcmp(before.data(), block(), RND_CST_BLOCK_BYTES), 0);
  // A null object or null arguments give -1.
  EXPECT_EQ(RND_CstParameter_SetUp(nullptr), -1);
  EXPECT_EQ(RND_CstParameter_SetResources(nullptr, nullptr, nullptr), -1);
}

TEST(CstResources, AccessorsAskTheLibraryForTheirTypesAndNumbers) {
  ColourTestLibrary library;
  library.buffers[{103, 4000}] = {1};
  library.buffers[{103, 4507}] = {2};
  library.buffers[{101, 9}] = {3};
  library.buffers[{107, 0}] = {4};
  library.numbers[{109, 12}] = 44;
  // The recording library's two entry points, through which every accessor below reaches the
  // buffers and numbers.
  SIF_ResourceLibrary entries{&ColourTestLibrary::GetBuffer, &ColourTestLibrary::GetNumber};
  // The tone accessor maps (99, 0) to 103/4000 and (7, 1) to 103/4507, while (7, 2) finds no
  // buffer and gives null.
  EXPECT_EQ(*SIF_Res_GetToneTable(&entries, 99, 0), 1);
  EXPECT_EQ(*SIF_Res_GetToneTable(&entries, 7, 1), 2);
  EXPECT_EQ(SIF_Res_GetToneTable(&entries, 7, 2), nullptr);
  EXPECT_EQ(*SIF_Res_GetColorTable(&entries, 9), 3);
  EXPECT_EQ(*SIF_Res_GetTable107(&entries), 4);
  EXPECT_EQ(SIF_Res_GetColorTableNumber(&entries, 12), 44);
  // The recorded calls show each buffer accessor made exactly one request, in call order.
  EXPECT_EQ(library.bufferCalls, (std::vector<ColourTestLibrary::Key>{{103, 4000}, {103, 4507}, {101, 9}, {107, 0}}));
  // With no entry points set, the accessors give null or 0, and a null library pointer gives null
  // too.
  SIF_ResourceLibrary none{nullptr, nullptr};
  EXPECT_EQ(SIF_Res_GetColorTable(&none, 9), nullptr);
  EXPECT_EQ(SIF_Res_GetColorTableNumber(&none, 12), 0);
  EXPECT_EQ(SIF_Res_GetTable107(nullptr), nullptr);
}

}  // namespace
