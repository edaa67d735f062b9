// Turns and scalings of 1-bit masks against a plain pixel model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "fonts/FNT_Allocator.h"
#include "fonts/FNT_DataGlyphMask.h"
#include "fonts/FNT_GlyphCache.h"

namespace {

// Expected or decoded mask state: w columns, r rows, the two offsets, and one string of '#' and
// '.' per row. The defaulted == compares every field, offsets included, with exact float equality,
// so expected offsets must be exact values.
struct Pixels {
  int w = 0, r = 0;
  float ox = 0, oy = 0;
  std::vector<std::string> rows;
  bool operator==(const Pixels&) const = default;
};

// Lets gtest print a mismatch as "WxR (ox, oy)" followed by each row string.
std::ostream& operator<<(std::ostream& os, const Pixels& p) {
  os << p.w << "x" << p.r << " (" << p.ox << ", " << p.oy << ")";
  for (const auto& row : p.rows) os << " " << row;
  return os;
}

// Each mask's bits come from allocator_, and each mask is recorded in made_ so that TearDown can
// free it.
class MaskTest : public ::testing::Test {
 protected:
  FontTestServices services_;
  FNT_Allocator allocator_{0, services_.get()};
  std::vector<FNT_CachedMask> made_;

  // One bits pointer can be in made_ more than once: make then read of the same mask, a loop
  // result pushed and then read, or a copy sharing m's bits. The set removes the duplicates, so
  // each block is freed once.
  void TearDown() override {
    std::set<uint8_t*> bits;
    for (FNT_CachedMask& m : made_) bits.insert(m.bits);
    for (uint8_t* b : bits) FNT_Allocator_Free(&allocator_, b);
  }
  // Packs the rows most significant bit first, with rowBytes = ceil(w / 8). For w 5 that is 1
  // byte, and pixel i = 9 of a wider row would set bit 0x40 of byte j * rowBytes + 1.
  FNT_CachedMask make(const Pixels& p) {
    FNT_CachedMask m{};
    m.rowBits = static_cast<uint16_t>(p.w);
    m.rows = static_cast<uint16_t>(p.r);
    m.rowBytes = static_cast<uint16_t>((p.w + 7) / 8);
    m.depth = 1;
    m.xOffset = p.ox;
    m.yOffset = p.oy;
    m.bits = static_cast<uint8_t*>(FNT_Allocator_Alloc(&allocator_, m.rowBytes * m.rows + 1));
    // Clears the whole block, including the bits past w in each row and the spare final byte, so
    // only '#' pixels end up set.
    std::memset(m.bits, 0, m.rowBytes * m.rows + 1);
    for (int j = 0; j < p.r; ++j)
      for (int i = 0; i < p.w; ++i)
        if (p.rows[j][i] == '#') m.bits[j * m.rowBytes + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    made_.push_back(m);
    return m;
  }
  // Records m so that a transform's output gets freed. Decoding uses m.rowBytes rather than
  // recomputing it, so an output with wider padded rows still reads correctly.
  Pixels read(const FNT_CachedMask& m) {
    made_.push_back(m);
    Pixels p;
    p.w = m.rowBits;
    p.r = m.rows;
    p.ox = m.xOffset;
    p.oy = m.yOffset;
    for (int j = 0; j < p.r; ++j) {
      std::string row;
      for (int i = 0; i < p.w; ++i)
        row += (m.bits[j * m.rowBytes + i / 8] & (0x80 >> (i % 8))) != 0 ? '#' : '.';
      p.rows.push_back(row);
    }
    return p;
  }
};

// The model of a quarter turn (y down): (i, j) -> (r - 1 - j, i); offsets (-oy - r, ox).
Pixels Turn(const Pixels& p) {
  // Traced on kAsymmetric (5 by 3, offsets (1, -4)): the result is 3 by 5 with offsets (4 - 3, 1)
  // = (1, 1).
  Pixels t;
  t.w = p.r;
  t.r = p.w;
  t.ox = -p.oy - p.r;
  t.oy = p.ox;
  t.rows.assign(t.r, std::string(t.w, '.'));
  for (int j = 0; j < p.r; ++j)
    for (int i = 0; i < p.w; ++i)
      if (p.rows[j][i] == '#') t.rows[i][p.r - 1 - j] = '#';
  return t;
}

// No row or column of this shape mirrors another, so a turn in the wrong direction or a flip
// changes the rows. The unequal offsets expose a swapped or sign-flipped offset.
const Pixels kAsymmetric = {5, 3, 1.0f, -4.0f, {"##...", "#..#.", "....#"}};

TEST_F(MaskTest, QuarterTurnsFollowTheModelAndFourMakeTheIdentity) {
  FNT_CachedMask m = make(kAsymmetric);
  Pixels model = kAsymmetric;
  // out is reused by the three calls; each result is read, and so recorded, before the next call
  // overwrites it.
  FNT_CachedMask out;
  ASSERT_EQ(FNT_GlyphMask_Rotate90(&allocator_, &out, &m), 0);
  model = Turn(model);
  EXPECT_EQ(read(out), model);
  ASSERT_EQ(FNT_GlyphMask_Rotate180(&allocator_, &out, &m), 0);
  EXPECT_EQ(read(out), Turn(Turn(kAsymmetric)));
  ASSERT_EQ(FNT_GlyphMask_Rotate270(&allocator_, &out, &m), 0);
  EXPECT_EQ(read(out), Turn(Turn(Turn(kAsymmetric))));
  // a starts as a copy sharing m's bits. Each intermediate b is recorded, so all four outputs are
  // freed.
  FNT_CachedMask a = m, b;
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(FNT_GlyphMask_Rotate90(&allocator_, &b, &a), 0);
    made_.push_back(b);
    a = b;
  }
  EXPECT_EQ(read(a), kAsymmetric);
  // The three-by-two case: two columns by three rows, offsets (-oy - 2, ox).
  FNT_CachedMask small = make({3, 2, 5, 7, {"#.#", "##."}});
  // With the numbers: -oy - 2 = -7 - 2 = -9, and the new oy is ox = 5.
  ASSERT_EQ(FNT_GlyphMask_Rotate90(&allocator_, &out, &small), 0);
  EXPECT_EQ(read(out), (Pixels{2, 3, -9, 5, {"##", "#.", ".#"}}));
}

TEST_F(MaskTest, ScalingSamplesTheNearestSourcePixelAndScalesTheOffsets) {
  // Traced: output row 2 samples source row trunc(2 / 1.5 + 0.5) = 1 (".#."). Its columns 1 and 2
  // both sample source column 1, which gives ".##...".
  FNT_CachedMask m = make({3, 2, -1.0f, 3.0f, {"#.#", ".#."}});
  FNT_CachedMask out;
  ASSERT_EQ(FNT_GlyphMask_Scale(&allocator_, &out, &m, 2, 1.5), 0);
  // Width trunc(6.5) = 6, rows trunc(3.5) = 3; column i takes trunc(i / 2 + 0.5),
  // row j trunc(j / 1.5 + 0.5); offsets trunc(-2 + 0.5) = -1, trunc(4.5 + 0.5) = 5.
  Pixels want{6, 3, -1, 5, {"#..##.", ".##...", ".##..."}};
  EXPECT_EQ(read(out), want);
}

TEST_F(MaskTest, TransformTurnsThenScalesAndRefusesOtherAngles) {
  // Holds a linear part, the expected result, and the output size expected on success.
  // Quarter-turn matrices swap 5 by 3 into 3 by 5, and the scaled ones multiply the size after the
  // swap.
  struct Case {
    double m[4];
    int result;
    int w, r;
  } cases[] = {
      {{1, 0, 0, 1}, 0, 5, 3},      {{0, 1, -1, 0}, 0, 3, 5},   {{-1, 0, 0, -1}, 0, 5, 3},
      {{0, -1, 1, 0}, 0, 3, 5},     {{2, 0, 0, 3}, 0, 10, 9},   {{0, 2, -3, 0}, 0, 9, 10},
      {{0.7071067811865476, 0.7071067811865476, -0.7071067811865476, 0.7071067811865476}, 1, 0, 0},
      {{2, 1, 0, 1}, 1, 0, 0},      {{0, 0, 0, 1}, 1, 0, 0},    {{NAN, 0, 0, 1}, 1, 0, 0},
      {{4e4, 0, 0, 1}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const double m[6] = {c.m[0], c.m[1], c.m[2], c.m[3], 0, 0};
    // Each case gets a fresh mask. A refused case never reads out, so out is not recorded.
    FNT_CachedMask mask = make(kAsymmetric), out;
    int32_t result = FNT_GlyphMask_Transform(&allocator_, &out, &mask, m);
    EXPECT_EQ(result, c.result) << c.m[0] << " " << c.m[1] << " " << c.m[2] << " " << c.m[3];
    if (result != 0) continue;
    Pixels p = read(out);
    EXPECT_EQ(p.w, c.w);
    EXPECT_EQ(p.r, c.r);
  }
  // A half turn through the transform equals two quarter turns.
  const double half[6] = {-1, 0, 0, -1, 0, 0};
  FNT_CachedMask mask = make(kAsymmetric), out;
  ASSERT_EQ(FNT_GlyphMask_Transform(&allocator_, &out, &mask, half), 0);
  EXPECT_EQ(read(out), Turn(Turn(kAsymmetric)));
}

}  // namespace
