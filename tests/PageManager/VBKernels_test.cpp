// The page-buffer span kernels: the binary and ternary operations against a
// per-bit truth table, the alpha blends, image column sampling, pattern phase,
// and the 4-byte family against its 3-byte twins.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/PageManager/VBTestEnv.h"

namespace {

// Bit by bit: bit (2s + d) of a binary code, bit (4p + 2s + d) of a ternary one.
uint8_t truth(uint32_t code, int bits, uint8_t p, uint8_t s, uint8_t d) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    int pb = (p >> i) & 1, sb = (s >> i) & 1, db = (d >> i) & 1;
    // For binary code 6 (XOR), source 1 and page 0 give index 2, and bit 2 of 6 is 1.
    int index = bits == 4 ? 2 * sb + db : 4 * pb + 2 * sb + db;
    out |= static_cast<uint8_t>(((code >> index) & 1) << i);
  }
  return out;
}

std::vector<uint8_t> randomBytes(std::mt19937& random, size_t n) {
  std::vector<uint8_t> v(n);
  // Each 32-bit output of the fixed-seed generator is cut to its low byte, so runs repeat.
  for (uint8_t& b : v) b = static_cast<uint8_t>(random());
  return v;
}

TEST(VBKernels, BinaryAndTernaryOperationsFollowTheTruthTable) {
  std::mt19937 random(7);
  // Columns are inclusive: x0 3 to x1 40 changes bytes 9 to 122 at three bytes per pixel and bytes
  // 12 to 163 at four.
  const int32_t x0 = 3, x1 = 40;  // of 48 pixels
  for (int bytesPerPixel : {3, 4}) {
    const size_t n = 48 * static_cast<size_t>(bytesPerPixel);
    for (uint32_t code = 0; code < 256; ++code) {
      SCOPED_TRACE(testing::Message() << bytesPerPixel << " bytes, code " << code);
      // New page, source and pattern bytes for every code, taken from the one seeded stream.
      const auto page = randomBytes(random, n), source = randomBytes(random, n),
                 pattern = randomBytes(random, n);
      auto binary = page, ternary = page;
      if (bytesPerPixel == 3) {
        PM_VBGenerator_Rop2(binary.data(), source.data(), x0, x1, code);
        PM_VBGenerator_Rop3(ternary.data(), source.data(), pattern.data(), x0, x1, code);
      } else {
        PM_VBGenerator_Rop2_32(binary.data(), source.data(), x0, x1, code);
        PM_VBGenerator_Rop3_32(ternary.data(), source.data(), pattern.data(), x0, x1, code);
      }
      for (size_t i = 0; i < n; ++i) {
        // At four bytes per pixel the fourth byte is checked against the truth table like the
        // colour bytes.
        const bool inside = i >= static_cast<size_t>(x0 * bytesPerPixel) &&
                            i < static_cast<size_t>((x1 + 1) * bytesPerPixel);
        // Codes of 16 and above leave the page.
        const uint8_t wantBinary =
            inside && code < 16 ? truth(code, 4, 0, source[i], page[i]) : page[i];
        const uint8_t wantTernary =
            inside ? truth(code, 8, pattern[i], source[i], page[i]) : page[i];
        ASSERT_EQ(binary[i], wantBinary) << "byte " << i;
        ASSERT_EQ(ternary[i], wantTernary) << "byte " << i;
      }
    }
  }
}

// An alpha mask over one row of a page painted `pageByte`, blended with the
// colour byte `colour`, 1:1 or enlarged to twice its width.
uint8_t alphaResult(uint8_t pageByte, uint8_t colour, uint8_t alpha, bool scaled) {
  // The whole row is first painted grey at pageByte, then the attribute is switched to the blend
  // colour. The 4 x 1 mask is shown either 4 or 8 pixels wide.
  PageBufferEnv env(8, 1);
  EXPECT_TRUE(env.started());
  EXPECT_EQ(env.Attribute(pageByte * 0x010101u), 0);
  PM_RectangleInt all{0, 0, 0, 7};
  EXPECT_EQ(PM_Generator_FillRectangleInt(env.handle(), &all), 0);
  EXPECT_EQ(env.Attribute(colour * 0x010101u), 0);
  PM_AlphaMaskRecord mask{0, 0, scaled ? 8 : 4, 1, 4, 1, -1, nullptr, nullptr};
  EXPECT_EQ(PM_Generator_StartAlphaMask(env.handle(), &mask), 0);
  EXPECT_EQ(mask.inFile, 0);
  EXPECT_NE(mask.buffer, nullptr);
  // All four mask bytes get the same alpha, so every painted pixel blends alike.
  std::memset(mask.buffer, alpha, 4);
  PM_ImageSpan span{0, 0, 3};
  EXPECT_EQ(PM_Generator_DrawAlphaMaskSpans(env.handle(), &span, 1), 0);
  EXPECT_EQ(env.vb()->alphaFlag, 0);
  // The low byte of pixel (0, 0) is its blue byte, and every byte was set to the same grey.
  return static_cast<uint8_t>(env.At(0, 0));
}

TEST(VBKernels, AlphaBlendsShiftAtOneToOneAndDivideWhenScaled) {
  struct Case {
    uint8_t page, colour, alpha, oneToOne, scaled;
  };
  // The middle values match (page times (255 - a) plus colour times a) taken two ways. At 1:1 it
  // is shifted right by 8: 255 x 127 = 32385 gives 126. When scaled it is divided by 255 and gives
  // 127. Alpha 0 keeps the page and 255 gives the colour on both paths.
  const Case cases[] = {
      {255, 0, 128, 126, 127}, {0, 255, 254, 253, 254},  {255, 0, 1, 253, 254},
      {37, 200, 0, 37, 37},    {37, 200, 255, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.page) << " " << int(c.colour) << " " << int(c.alpha));
    EXPECT_EQ(alphaResult(c.page, c.colour, c.alpha, false), c.oneToOne);
    EXPECT_EQ(alphaResult(c.page, c.colour, c.alpha, true), c.scaled);
  }
}

// A 2 x 1 image (red, blue) shown `width` pixels wide on a fresh page; the
// span covers x0..x1; the source pixel index painted per column, -1 for none.
std::vector<int> sampled(int32_t x0, int32_t x1) {
  PageBufferEnv env(8, 1);
  EXPECT_EQ(env.Attribute(0), 0);
  // The 2 x 1 source is shown five pixels wide starting at x 0.
  PM_ImageRecord image{0, 0, 5, 1, 2, 1, PM_VBPIXEL_RGB24, 0, -1, nullptr, nullptr};
  EXPECT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  const uint8_t pixels[6] = {0, 0, 255, 255, 0, 0};  // blue, green, red each
  std::memcpy(image.buffer, pixels, 6);
  PM_ImageSpan span{0, static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
  EXPECT_EQ(PM_Generator_DrawImageSpans(env.handle(), &span, 1), 0);
  std::vector<int> out;
  for (int32_t x = 0; x < 5; ++x) {
    const uint32_t c = env.At(x, 0);
    // At returns red in the high byte, so source pixel 0 reads as 0xFF0000 and pixel 1 as
    // 0x0000FF.
    out.push_back(c == 0xFF0000 ? 0 : c == 0x0000FF ? 1 : -1);
  }
  return out;
}

TEST(VBKernels, EnlargedImagesSampleFromTheImageLeftEdge) {
  // With scale 2/5, column x takes source pixel floor(0.4 x): columns 0 to 2 give 0 and columns 3
  // and 4 give 1.
  EXPECT_EQ(sampled(0, 4), (std::vector<int>{0, 0, 0, 1, 1}));
  // A span starting at column 2 still samples by column from the image's left edge (0, 1, 1), not
  // from the span start.
  EXPECT_EQ(sampled(2, 4), (std::vector<int>{-1, -1, 0, 1, 1}));
  // A span past the image is cut to its destination rectangle.
  EXPECT_EQ(sampled(3, 7), (std::vector<int>{-1, -1, -1, 1, 1}));
}

TEST(VBKernels, PatternPhaseShiftsTheColumns) {
  PageBufferEnv env(16, 2);
  std::vector<uint8_t> cells(8 * 4 * 2);
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 8; ++column) {
      uint8_t* c = &cells[(row * 8 + column) * 4];
      // Blue, green, red, a spare byte (not kept).
      c[0] = 0x80;
      c[1] = static_cast<uint8_t>(row);
      c[2] = static_cast<uint8_t>(column);
      c[3] = 0xEE;
    }
  // The phase is 3 in x and 1 in y. A cell's green byte holds its row and its red byte holds its
  // column.
  PM_Pattern pattern{3, 1, 8, 2, PM_PATTERN_CELLS, 0, 0, cells.data(), 0xFFFFFFFFu};
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0, &pattern, ROP_COPY), 0);
  PM_RectangleInt all{0, 1, 0, 15};
  ASSERT_EQ(PM_Generator_FillRectangleInt(env.handle(), &all), 0);
  EXPECT_EQ(env.At(3, 1), 0x000080u);  // column 0, row 0 (phase y 1)
  // (2 - 3) mod 8 = 7.
  EXPECT_EQ(env.At(2, 1), 0x070080u);  // column 7
  EXPECT_EQ(env.At(11, 0), 0x000180u);
}

TEST(VBKernels, MaskPatternsUnderABinaryOperationLeaveTheirUnsetPixels) {
  // As the renderer draws them: only the set cells take part, so AND does not
  // blacken the background between them.
  PageBufferEnv env(8, 1);
  uint8_t cells[2] = {0xFF, 0x00};
  PM_Pattern pattern{0, 0, 2, 1, PM_PATTERN_MASK, 0x30405000u, 0, cells, 0xFFFFFFFFu};
  // In binary code 8 only index 3 (source and page both set) is on, so it is AND.
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0, &pattern, 8 /* AND */), 0);
  PM_RectangleInt all{0, 0, 0, 7};
  ASSERT_EQ(PM_Generator_FillRectangleInt(env.handle(), &all), 0);
  // The set cell ANDs the colour into white, giving the colour. The clear cell at x 1 leaves
  // white.
  EXPECT_EQ(env.At(0, 0), 0x304050u);
  EXPECT_EQ(env.At(1, 0), 0xFFFFFFu);
  EXPECT_EQ(env.vb()->kernel, PM_VBGenerator_PatternRopSpan);
}

TEST(VBKernels, TernaryImageOverAMaskPatternKeepsThePageWhereThePatternIsClear) {
  // 0x5A: P XOR D. Where the pattern byte is not 255, P is 0 and D stays.
  PageBufferEnv env(4, 1);
  uint8_t cells[2] = {0xFF, 0x00};
  PM_Pattern pattern{0, 0, 2, 1, PM_PATTERN_MASK, 0x0F0F0F00u, 0, cells, 0xFFFFFFFFu};
  // Code 0x5A ignores the source, so the 0x33 image bytes do not reach the page.
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 2, 0, &pattern, 0x1005A), 0);
  PM_ImageRecord image{0, 0, 4, 1, 4, 1, PM_VBPIXEL_RGB24, 0, -1, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  std::memset(image.buffer, 0x33, 12);
  PM_ImageSpan span{0, 0, 3};
  ASSERT_EQ(PM_Generator_DrawImageSpans(env.handle(), &span, 1), 0);
  // White XOR the pattern colour 0x0F0F0F gives 0xF0F0F0 where the cell is set. The two-cell
  // pattern repeats, so x 2 matches x 0.
  EXPECT_EQ(env.At(0, 0), 0xF0F0F0u);
  EXPECT_EQ(env.At(1, 0), 0xFFFFFFu);
  EXPECT_EQ(env.At(2, 0), 0xF0F0F0u);
}

TEST(VBKernels, EmptySpansPaintNothingInEveryKernel) {
  PageBufferEnv env(8, 1);
  PM_VBGenerator* g = env.vb();
  uint8_t cells[1] = {0xFF};
  PM_Pattern pattern{0, 0, 1, 1, PM_PATTERN_TWO_COLOUR, 0, 0, cells, 0xFFFFFFFFu};
  // The pattern, image and begun spans give each kernel below the state it reads.
  ASSERT_EQ(PM_Generator_StartAttribute(env.handle(), 0, 0, &pattern, 0x100C3), 0);
  PM_ImageRecord image{0, 0, 8, 1, 8, 1, PM_VBPIXEL_RGB24, 0, -1, nullptr, nullptr};
  ASSERT_EQ(PM_Generator_StartImage(env.handle(), &image), 0);
  std::memset(image.buffer, 0, 24);
  ASSERT_EQ(PM_Generator_BeginImageSpans(env.handle()), 0);
  const PM_VBSpanKernel kernels[] = {
      PM_VBGenerator_SolidSpan,      PM_VBGenerator_PatternSpan,    PM_VBGenerator_ImageSpan,
      PM_VBGenerator_AlphaSpan,      PM_VBGenerator_SolidRopSpan,   PM_VBGenerator_PatternRopSpan,
      PM_VBGenerator_ImageRopSpan,   PM_VBGenerator_AlphaRopSpan,   PM_VBGenerator_SolidSpan32,
      PM_VBGenerator_PatternSpan32,  PM_VBGenerator_ImageSpan32,    PM_VBGenerator_AlphaSpan32,
      PM_VBGenerator_AlphaRopSpan32, PM_VBGenerator_SolidRopSpan32, PM_VBGenerator_PatternRopSpan32,
      PM_VBGenerator_ImageRopSpan32,
  };
  // A non-copy code, set directly so the raster-operation kernels have work to do.
  g->ropCode = 6;
  // 32 bytes cover eight pixels at four bytes per pixel, enough for either family.
  std::vector<uint8_t> row(32, 0x5A);
  for (PM_VBSpanKernel kernel : kernels) {
    // A span with x0 4 past x1 3 is empty: every kernel should return 0 and leave the row as it
    // was.
    EXPECT_EQ(kernel(g, 0, 4, 3, row.data()), 0);
    EXPECT_EQ(row, std::vector<uint8_t>(32, 0x5A));
  }
}

// The 4-byte family computes what its 3-byte twin computes, on rows and
// sources of 4-byte pixels.
class TwinTest : public testing::Test {
 protected:
  static constexpr int32_t W = 16;
  void SetUp() override {
    ASSERT_TRUE(env_.started());
    g_ = env_.vb();
    std::mt19937 random(11);
    // The 4-byte page repeats the 3-byte page's colour bytes and adds a random fourth byte, which
    // the comparison never reads.
    page3_ = randomBytes(random, 3 * W);
    page4_.resize(4 * W);
    for (int32_t x = 0; x < W; ++x) {
      std::memcpy(&page4_[4 * x], &page3_[3 * x], 3);
      page4_[4 * x + 3] = static_cast<uint8_t>(random());
    }
    // A 5 x 3 image and its 4-byte twin.
    source3_ = randomBytes(random, 5 * 3 * 3);
    source4_.resize(5 * 3 * 4);
    for (int i = 0; i < 15; ++i) {
      std::memcpy(&source4_[4 * i], &source3_[3 * i], 3);
      source4_[4 * i + 3] = static_cast<uint8_t>(random());
    }
    // Cells 0 and 4 are forced to 0xFF so the mask patterns have set cells among the random ones.
    cells_ = randomBytes(random, 3 * 2);
    cells_[0] = 0xFF;
    cells_[4] = 0xFF;
    colourCells3_ = randomBytes(random, 3 * 2 * 3);
    colourCells4_.resize(4 * 6);
    for (int i = 0; i < 6; ++i) {
      std::memcpy(&colourCells4_[4 * i], &colourCells3_[3 * i], 3);
      // The spare fourth byte of each 4-byte colour cell is a fixed 0x77 that the 3-byte cells
      // lack.
      colourCells4_[4 * i + 3] = 0x77;
    }
  }
  // The rasters and patterns these point to are test locals, so the generator must not keep them
  // past the test.
  void TearDown() override {
    g_->store->image = nullptr;
    g_->image = nullptr;
    g_->pattern = nullptr;
  }

  // The raster is an RGB24 5 x 3 source placed at x 2, four lines high and dw wide. Its scales are
  // source over destination, so dw 5 gives 1.0 across and dw 11 gives 5/11.
  PM_VBRaster image(std::vector<uint8_t>* pixels, int16_t dw, PM_VBPatternRaster* pattern) {
    PM_VBRaster r{};
    r.pixelType = PM_VBPIXEL_RGB24;
    r.ropCode = 12;
    r.x = 2;
    r.y = 0;
    r.destinationWidth = dw;
    r.destinationHeight = 4;
    r.sourceWidth = 5;
    r.sourceHeight = 3;
    r.pattern = pattern;
    r.pixels = pixels->data();
    r.fileOffset = -1;
    r.firstHeldRow = r.lastHeldRow = -1;
    r.horizontalScale = 5.0 / dw;
    r.verticalScale = 3.0 / 4;
    return r;
  }
  PM_VBPatternRaster pattern(uint8_t kind, uint8_t* pixels, uint8_t code) {
    return PM_VBPatternRaster{kind, 0, code, 1, 0, 3, 2, {10, 20, 30, 0}, {40, 50, 60, 0}, pixels};
  }

  // Runs the twins over the same span and compares the colour bytes.
  void compare(PM_VBSpanKernel three, PM_VBSpanKernel four, PM_VBRaster* i3, PM_VBRaster* i4,
               PM_VBPatternRaster* p3, PM_VBPatternRaster* p4, int32_t y = 1) {
    // Each twin starts from the same page contents.
    auto row3 = page3_, row4 = page4_;
    g_->image = g_->store->image = i3;
    g_->pattern = p3;
    ASSERT_EQ(three(g_, y, 1, 13, row3.data()), 0);
    // The held-row range goes back to -1, its starting value, so the 4-byte run begins from the
    // same raster state as the 3-byte one.
    if (i3 != nullptr) i3->firstHeldRow = i3->lastHeldRow = -1;
    g_->image = g_->store->image = i4;
    g_->pattern = p4;
    ASSERT_EQ(four(g_, y, 1, 13, row4.data()), 0);
    // Only the three colour bytes of each 4-byte pixel are compared.
    for (int32_t x = 0; x < W; ++x)
      for (int b = 0; b < 3; ++b) ASSERT_EQ(row4[4 * x + b], row3[3 * x + b]) << "x " << x;
  }

  PageBufferEnv env_{W, 4};
  PM_VBGenerator* g_ = nullptr;
  std::vector<uint8_t> page3_, page4_, source3_, source4_, cells_, colourCells3_, colourCells4_;
};

TEST_F(TwinTest, SolidPatternAndImageKernels) {
  g_->solidColour[0] = 9;
  g_->solidColour[1] = 99;
  g_->solidColour[2] = 199;
  // The codes cover copy, XOR, AND, two other binary codes, and 20, a code of 16 or more.
  for (uint32_t code : {12u, 6u, 8u, 1u, 14u, 20u}) {
    SCOPED_TRACE(code);
    g_->ropCode = static_cast<uint8_t>(code);
    compare(PM_VBGenerator_SolidSpan, PM_VBGenerator_SolidSpan32, nullptr, nullptr, nullptr,
            nullptr);
    compare(PM_VBGenerator_SolidRopSpan, PM_VBGenerator_SolidRopSpan32, nullptr, nullptr, nullptr,
            nullptr);
    for (uint8_t kind : {PM_PATTERN_MASK, PM_PATTERN_TWO_COLOUR}) {
      PM_VBPatternRaster p = pattern(kind, cells_.data(), static_cast<uint8_t>(code));
      compare(PM_VBGenerator_PatternSpan, PM_VBGenerator_PatternSpan32, nullptr, nullptr, &p, &p);
      compare(PM_VBGenerator_PatternRopSpan, PM_VBGenerator_PatternRopSpan32, nullptr, nullptr, &p,
              &p);
    }
    PM_VBPatternRaster c3 =
        pattern(PM_PATTERN_CELLS, colourCells3_.data(), static_cast<uint8_t>(code));
    PM_VBPatternRaster c4 =
        pattern(PM_PATTERN_CELLS, colourCells4_.data(), static_cast<uint8_t>(code));
    compare(PM_VBGenerator_PatternSpan, PM_VBGenerator_PatternSpan32, nullptr, nullptr, &c3, &c4);
    compare(PM_VBGenerator_PatternRopSpan, PM_VBGenerator_PatternRopSpan32, nullptr, nullptr, &c3,
            &c4);
    // dw 5 draws the source 1:1 and dw 11 enlarges it.
    for (int16_t dw : {5, 11}) {
      PM_VBRaster i3 = image(&source3_, dw, nullptr), i4 = image(&source4_, dw, nullptr);
      i3.ropCode = i4.ropCode = static_cast<uint8_t>(code);
      compare(PM_VBGenerator_ImageSpan, PM_VBGenerator_ImageSpan32, &i3, &i4, nullptr, nullptr);
      compare(PM_VBGenerator_ImageRopSpan, PM_VBGenerator_ImageRopSpan32, &i3, &i4, nullptr,
              nullptr);
      // Ternary with a pattern.
      PM_VBPatternRaster p = pattern(PM_PATTERN_TWO_COLOUR, cells_.data(), 12);
      i3.pattern = i4.pattern = &p;
      // The ternary code varies with the loop, while the pattern itself uses copy.
      i3.ropCode = i4.ropCode = static_cast<uint8_t>(0x5A + code);
      compare(PM_VBGenerator_ImageRopSpan, PM_VBGenerator_ImageRopSpan32, &i3, &i4, nullptr,
              nullptr);
    }
  }
}

TEST_F(TwinTest, FourByteOperationsCombineTheFourthByteAndSolidsClearIt) {
  g_->ropCode = 6;
  g_->solidColour[0] = g_->solidColour[1] = g_->solidColour[2] = 0;
  auto row = page4_;
  // XOR with red, green, blue and a zero fourth byte leaves all four bytes unchanged.
  ASSERT_EQ(PM_VBGenerator_SolidRopSpan32(g_, 0, 0, W - 1, row.data()), 0);
  EXPECT_EQ(row, page4_);  // XOR with R, G, B, 0
  // A plain solid span over pixel 0 writes zero into its fourth byte.
  ASSERT_EQ(PM_VBGenerator_SolidSpan32(g_, 0, 0, 0, row.data()), 0);
  EXPECT_EQ(row[3], 0);
  PM_VBRaster i4 = image(&source4_, 5, nullptr);
  g_->image = g_->store->image = &i4;
  ASSERT_EQ(PM_VBGenerator_ImageSpan32(g_, 0, 2, 6, row.data()), 0);
  // Blue, green, red and the fourth byte become red, green, blue and the
  // fourth byte.
  std::vector<uint8_t> turned(source4_.begin(), source4_.begin() + 20);
  for (size_t i = 0; i < turned.size(); i += 4) std::swap(turned[i], turned[i + 2]);
  EXPECT_EQ(std::vector<uint8_t>(row.begin() + 8, row.begin() + 28), turned);
}

TEST_F(TwinTest, FourByteAlphaDividesOnBothPaths) {
  // A 1:1 alpha mask: the 3-byte kernel shifts, the 4-byte one divides by 255.
  std::vector<uint8_t> alpha = {128, 1, 254, 0, 255};
  PM_VBRaster m{};
  m.pixelType = PM_VBPIXEL_ALPHA;
  m.ropCode = 12;
  m.destinationWidth = 5;
  m.destinationHeight = 1;
  m.sourceWidth = 5;
  m.sourceHeight = 1;
  m.pixels = alpha.data();
  m.fileOffset = -1;
  m.firstHeldRow = m.lastHeldRow = -1;
  m.horizontalScale = m.verticalScale = 1.0;
  g_->image = g_->store->image = &m;
  g_->solidColour[0] = 0;
  g_->solidColour[1] = 255;
  g_->solidColour[2] = 100;
  std::vector<uint8_t> row(4 * W, 255);
  ASSERT_EQ(PM_VBGenerator_AlphaRopSpan32(g_, 0, 0, 4, row.data()), 0);
  for (int32_t x = 0; x < 5; ++x) {
    const uint32_t a = alpha[x];
    for (int b = 0; b < 3; ++b) {
      const uint32_t c = g_->solidColour[b];
      // The 4-byte kernel divides by 255 at 1:1. For a = 128 and c = 0 that gives 255 x 127 / 255
      // = 127, where the 3-byte shift gives 126.
      const uint32_t want = a == 0 ? 255 : a == 255 ? c : (255 * (255 - a) + c * a) / 255;
      EXPECT_EQ(row[4 * x + b], want) << x << " " << b;
    }
    // The fourth byte stays 255 only where alpha is 0; every blended pixel gets 0 there.
    EXPECT_EQ(row[4 * x + 3], a == 0 ? 255 : 0);
  }
}

}  // namespace
