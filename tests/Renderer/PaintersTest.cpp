// The painters on their own: patterns and their tags, the tag rule of a page
// that had a fallback, and the byte-pixel raster-operation painters with the
// dual codes of inverted (one-byte) pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Renderer/src/RND_DLRasterSupport.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_Painters.h"
#include "Renderer/src/RND_RopKernels.h"
#include "RendererAreas.h"

namespace {

class Painters : public ::testing::Test {
 protected:
  void SetUp() override {
    state = RND_DLRenderer_Create(areas.services(), 128, 16, nullptr);
    ASSERT_NE(state, nullptr);
    state->pageWidth = 128;
    state->ropWalkMask = 0x00FFFFFFu;
    state->colourMask = 0x00FFFFFFu;
    static const uint8_t dual[16] = {15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0};
    std::memcpy(state->dualTable, dual, 16);
    clearTags();
  }
  void TearDown() override { RND_DLRenderer_Destroy(state); }
  void clearTags() { std::memset(state->tagPlane, 0xFF, 48); }
  int tag(int32_t x) { return RND_Tag_Read(state, x); }
  ImagingAreas areas{4 << 20, 1 << 20};
  RND_DLRenderer* state = nullptr;
};

TEST_F(Painters, OneColourPatternTagsItsWholeRun) {
  uint8_t cells[3] = {0xFF, 0x00, 0x00};
  PM_DLPatternRaster p{};
  p.patternKind = PM_PATTERN_MASK;
  p.width = 3;
  p.height = 1;
  p.originX = 1;
  p.cells = cells;
  uint32_t colour = 0x00112233u;
  std::memcpy(p.colourA, &colour, 4);
  std::vector<uint32_t> line(128, 0x00ABCDEFu);
  ASSERT_EQ(RND_DrawPattern32(state, &p, 0, 10, 20, reinterpret_cast<uint8_t*>(line.data()), 1), 0);
  for (int32_t x = 0; x < 128; ++x) {
    bool in = x >= 10 && x <= 20;
    bool set = in && (x - 1) % 3 == 0;
    EXPECT_EQ(line[static_cast<size_t>(x)], set ? colour : 0x00ABCDEFu) << x;
    EXPECT_EQ(tag(x), in ? 1 : 3) << x;
  }
}

// After a fallback every pixel an operation changed takes the object's class,
// exclusive-or and and included; unchanged pixels keep theirs.
TEST_F(Painters, AfterAFallbackChangedPixelsTakeTheClass) {
  for (uint32_t code : {6u, 8u}) {
    state->pageHadFallback = 1;
    clearTags();
    RND_Tag_Write(state, 0, 127, 1);
    std::vector<uint32_t> line(128, 0x00FFFFFFu);
    line[5] = 0x000F0F0Fu;  // AND with 0x0F0F0F leaves it
    uint32_t colour = static_cast<uint32_t>(code) << 24 | 0x000F0F0Fu;
    ASSERT_EQ(RND_RopSolid32(state, colour, 0, 0, 9, reinterpret_cast<uint8_t*>(line.data()), 2),
              0);
    for (int32_t x = 0; x < 12; ++x) {
      bool changed = x <= 9 && !(code == 8 && x == 5);
      EXPECT_EQ(tag(x), changed ? 2 : 1) << code << " " << x;
    }
  }
  state->pageHadFallback = 0;
}

TEST_F(Painters, ByteOperationsAndTheirDuals) {
  std::mt19937 random(11);
  for (int dual = 0; dual < 2; ++dual) {
    state->dual = dual;
    for (uint32_t code = 0; code < 16; ++code) {
      std::vector<uint8_t> line(128), before;
      for (auto& b : line) b = static_cast<uint8_t>(random());
      before = line;
      uint8_t colour = static_cast<uint8_t>(random());
      ASSERT_EQ(RND_RopSolid8(state, code << 24 | colour, 0, 3, 70, line.data(), 0), 0);
      for (int32_t x = 0; x < 128; ++x) {
        uint8_t d = before[static_cast<size_t>(x)];
        // On inverted pixels the dual code does what the code does on plain ones.
        uint8_t want = x < 3 || x > 70 ? d
                       : dual ? static_cast<uint8_t>(~RND_Rop2(code, static_cast<uint8_t>(~colour),
                                                               static_cast<uint8_t>(~d)))
                              : static_cast<uint8_t>(RND_Rop2(code, colour, d));
        ASSERT_EQ(line[static_cast<size_t>(x)], want)
            << "dual " << dual << " code " << code << " x " << x;
      }
    }
  }
  // Ternary duals: the same property over all 256 codes.
  state->dual = 1;
  for (uint32_t code = 0; code < 256; ++code) {
    uint32_t d3 = RND_DualRop3(state, code);
    for (uint32_t p : {0x0Fu, 0x33u}) {
      uint32_t s = 0x55u, d = 0x96u;
      EXPECT_EQ(RND_Rop3(d3, p, s, d) & 0xFF, ~RND_Rop3(code, ~p, ~s, ~d) & 0xFF) << code;
    }
  }
  state->dual = 0;
}

TEST_F(Painters, BytePatternsAndTheirOperations) {
  uint8_t cells[4] = {0xFF, 0x00, 0x00, 0xFF};
  PM_DLPatternRaster p{};
  p.patternKind = PM_PATTERN_TWO_COLOUR;
  p.width = 2;
  p.height = 2;
  p.cells = cells;
  p.colourA[0] = 0xF0;
  p.colourB[0] = 0x0F;
  std::vector<uint8_t> line(128, 0x33);
  ASSERT_EQ(RND_DrawPattern8(state, &p, 1, 0, 5, line.data(), 0), 0);
  EXPECT_EQ(line[0], 0x0F);  // row 1: clear, set
  EXPECT_EQ(line[1], 0xF0);
  EXPECT_EQ(line[6], 0x33);
  // Exclusive-or through the pattern, twice, restores the line.
  p.ropCode = 6;
  std::vector<uint8_t> before = line;
  ASSERT_EQ(RND_RopPattern8(state, &p, 0, 0, 127, line.data(), 0), 0);
  EXPECT_EQ(line[0], 0x0F ^ 0xF0);
  ASSERT_EQ(RND_RopPattern8(state, &p, 0, 0, 127, line.data(), 0), 0);
  EXPECT_EQ(line, before);
  // One colour through its mask: clear cells keep the pixel.
  p.patternKind = PM_PATTERN_MASK;
  p.ropCode = 14;  // OR
  ASSERT_EQ(RND_RopPattern8(state, &p, 0, 0, 3, line.data(), 0), 0);
  EXPECT_EQ(line[0], before[0] | 0xF0);
  EXPECT_EQ(line[1], before[1]);
}

// A byte image painter and its operation form over a cache of one-byte rows.
TEST_F(Painters, ByteImages) {
  std::vector<uint8_t> band = {1, 2, 3, 4, 5, 6, 7, 8};  // two rows of four
  PM_DLRaster image{};
  image.recordKind = PM_DLRASTER_IMAGE;
  image.ropCode = 6;
  RND_ImageCache cache{};
  cache.image = &image;
  cache.band = band.data();
  cache.lastRow = 1;
  cache.sourceWidth = cache.rowPixels = 4;
  cache.sourceHeight = cache.rowCount = 2;
  cache.destinationWidth = 8;
  cache.destinationHeight = 2;
  cache.xs = 0x8000;  // each column twice
  cache.ys = 0x10000;
  cache.bytes = 1;
  image.cache = &cache;
  std::vector<uint8_t> line(128, 0);
  ASSERT_EQ(RND_DrawImage8(state, &image, 1, 1, 6, line.data(), 2), 0);
  EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + 8),
            (std::vector<uint8_t>{0, 5, 6, 6, 7, 7, 8, 0}));
  EXPECT_EQ(tag(1), 2);
  ASSERT_EQ(RND_RopImage8(state, &image, 1, 1, 6, line.data(), 2), 0);
  EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  // Columns past the rows held are refused, not read.
  EXPECT_EQ(RND_DrawImage8(state, &image, 1, 0, 9, line.data(), 2), 1);
}

}  // namespace
