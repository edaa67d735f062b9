// The raster-operation kernels against a per-bit truth table of the codes, and
// the tag plane against a plain array of 2-bit classes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_RopKernels.h"
#include "RendererAreas.h"

namespace {

// Bit i of the result: bit (2s + d) of a binary code, bit (4p + 2s + d) of a
// ternary code, one bit at a time.
uint32_t truth2(uint32_t code, uint32_t s, uint32_t d) {
  // Codes whose low byte is above 15 leave the destination unchanged; otherwise result bit i is
  // bit (2s + d) of the code. For example, code 12 (binary 1100) sets only the indices where the
  // source bit is 1, so it returns s, and code 10 (1010) returns d.
  if ((code & 0xFF) > 15) return d;
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    uint32_t sb = (s >> i) & 1, db = (d >> i) & 1;
    r |= ((code >> (2 * sb + db)) & 1) << i;
  }
  return r;
}

// All 256 codes are meaningful, indexed by 4p + 2s + d, so 0xF0 selects p, 0xCC selects s and 0xAA
// selects d.
uint32_t truth3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    uint32_t pb = (p >> i) & 1, sb = (s >> i) & 1, db = (d >> i) & 1;
    r |= ((code >> (4 * pb + 2 * sb + db)) & 1) << i;
  }
  return r;
}

// Each test gets a fresh renderer over its own imaging areas; the ASSERT in SetUp ends the test
// before any kernel runs on a null state.
class Kernels : public ::testing::Test {
 protected:
  void SetUp() override {
    state = RND_DLRenderer_Create(areas.services(), 256, 16, nullptr);
    ASSERT_NE(state, nullptr);
  }
  void TearDown() override { RND_DLRenderer_Destroy(state); }
  ImagingAreas areas{4 << 20, 1 << 20};
  RND_DLRenderer* state = nullptr;
};

TEST_F(Kernels, BinaryCodesFollowTheirTruthTable) {
  std::mt19937 random(7);
  std::vector<uint32_t> s(64), d(64), out(64);
  std::vector<uint8_t> sb(64), db(64), ob(64);
  for (auto& v : s) v = random();
  for (auto& v : d) v = random();
  for (size_t i = 0; i < 64; ++i) {
    // The byte kernels get the low byte of the same random words, so words and bytes use identical
    // bit patterns.
    sb[i] = static_cast<uint8_t>(s[i]);
    db[i] = static_cast<uint8_t>(d[i]);
  }
  // All 16 codes, codes above 15 (unchanged) and codes whose low byte counts.
  std::vector<uint32_t> codes;
  for (uint32_t c = 0; c < 16; ++c) codes.push_back(c);
  // 0x10C and 0x206 must act as 12 and 6 because only the low byte counts; 16, 0x5A, 0xF0 and 0xFF
  // must leave the destination as it was.
  for (uint32_t c : {16u, 0x5Au, 0xF0u, 0xFFu, 0x10Cu, 0x206u}) codes.push_back(c);
  for (uint32_t code : codes) {
    out = d;
    RND_Rop2_Words(state, 64, out.data(), s.data(), code);
    for (size_t i = 0; i < 64; ++i)
      ASSERT_EQ(out[i], truth2(code & 0xFF, s[i], d[i])) << "code " << code << " word " << i;
    out = d;
    // The constant variant applies the single source word s[3] against every destination word.
    RND_Rop2_WordsConst(state, 64, out.data(), s[3], code);
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(out[i], truth2(code & 0xFF, s[3], d[i])) << code;
    ob = db;
    RND_Rop2_Bytes(state, 64, ob.data(), sb.data(), code);
    for (size_t i = 0; i < 64; ++i)
      ASSERT_EQ(ob[i], truth2(code & 0xFF, sb[i], db[i]) & 0xFF) << code;
  }
}

TEST_F(Kernels, TernaryCodesFollowTheirTruthTable) {
  std::mt19937 random(8);
  std::vector<uint32_t> p(32), s(32), d(32), out(32);
  for (auto* v : {&p, &s, &d})
    for (auto& w : *v) w = random();
  std::vector<uint8_t> pb(32), sb(32), db(32), ob(32);
  for (size_t i = 0; i < 32; ++i) {
    // The ternary byte inputs take bits 8 to 15 of the words rather than the low byte.
    pb[i] = static_cast<uint8_t>(p[i] >> 8);
    sb[i] = static_cast<uint8_t>(s[i] >> 8);
    db[i] = static_cast<uint8_t>(d[i] >> 8);
  }
  // Every ternary code is checked exhaustively against truth3.
  for (uint32_t code = 0; code < 256; ++code) {
    out = d;
    RND_Rop3_Words(state, 32, out.data(), s.data(), p.data(), code);
    for (size_t i = 0; i < 32; ++i)
      ASSERT_EQ(out[i], truth3(code, p[i], s[i], d[i])) << "code " << code << " word " << i;
    ob = db;
    RND_Rop3_Bytes(state, 32, ob.data(), sb.data(), pb.data(), code);
    for (size_t i = 0; i < 32; ++i) ASSERT_EQ(ob[i], truth3(code, pb[i], sb[i], db[i]) & 0xFF);
  }
}

TEST_F(Kernels, NamedOperations) {
  uint32_t s[2] = {0x12345678u, 0xCAFEF00Du};
  uint32_t p[2] = {0x0F0F0F0Fu, 0xFFFF0000u};
  const uint32_t d0[2] = {0xA5A5A5A5u, 0x00FF00FFu};
  auto rop2 = [&](uint32_t code) {
    uint32_t d[2] = {d0[0], d0[1]};
    RND_Rop2_Words(state, 2, d, s, code);
    return std::vector<uint32_t>{d[0], d[1]};
  };
  auto rop3 = [&](uint32_t code) {
    uint32_t d[2] = {d0[0], d0[1]};
    RND_Rop3_Words(state, 2, d, s, p, code);
    return std::vector<uint32_t>{d[0], d[1]};
  };
  // Code 10 keeps d, 12 copies s, 0 clears and 15 sets every bit.
  EXPECT_EQ(rop2(10), (std::vector<uint32_t>{d0[0], d0[1]}));
  EXPECT_EQ(rop2(12), (std::vector<uint32_t>{s[0], s[1]}));
  EXPECT_EQ(rop2(0), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(rop2(15), (std::vector<uint32_t>{~0u, ~0u}));
  // Code 6 (binary 0110) is exclusive or, so applying it twice with the same source restores the
  // destination.
  uint32_t twice[2] = {d0[0], d0[1]};
  RND_Rop2_Words(state, 2, twice, s, 6);
  RND_Rop2_Words(state, 2, twice, s, 6);
  EXPECT_EQ(twice[0], d0[0]);
  EXPECT_EQ(twice[1], d0[1]);
  EXPECT_EQ(rop3(0xCC), (std::vector<uint32_t>{s[0], s[1]}));
  EXPECT_EQ(rop3(0xF0), (std::vector<uint32_t>{p[0], p[1]}));
  EXPECT_EQ(rop3(0xAA), (std::vector<uint32_t>{d0[0], d0[1]}));
  // 0x5A has bits 1, 3, 4 and 6 set, which is 1 exactly where p differs from d whatever s is, so
  // the result is p ^ d.
  EXPECT_EQ(rop3(0x5A), (std::vector<uint32_t>{p[0] ^ d0[0], p[1] ^ d0[1]}));
}

// The tag plane against a plain array of classes.
class Tags : public Kernels {
 protected:
  // Reads the tag plane as 32-bit words; clear touches its first 64 bytes, which at 2 bits per
  // pixel are the 256 pixels of the fixture's width.
  uint32_t word(int i) const { return reinterpret_cast<const uint32_t*>(state->tagPlane)[i]; }
  void clear(uint8_t byte) { std::memset(state->tagPlane, byte, 64); }
};

TEST_F(Tags, WritingAndTogglingMatchAPlainArray) {
  std::mt19937 random(9);
  // Widths straddle the 16-pixel boundary of a 32-bit tag word.
  for (int32_t width : {1, 15, 16, 17, 33, 200}) {
    // The model starts at class 3 because clear(0xFF) sets every 2-bit class to 3.
    std::vector<int> plain(static_cast<size_t>(width), 3);
    clear(0xFF);
    for (int round = 0; round < 300; ++round) {
      int32_t a = static_cast<int32_t>(random() % width);
      int32_t b = static_cast<int32_t>(random() % width);
      if (a > b) std::swap(a, b);
      int32_t cls = static_cast<int32_t>(random() % 4);
      if (random() % 3 == 0) {
        RND_Tag_Toggle(state, a, b, cls);
        // Toggling XORs the class into every pixel of the inclusive range a..b.
        for (int32_t x = a; x <= b; ++x) plain[static_cast<size_t>(x)] ^= cls;
      } else {
        RND_Tag_Write(state, a, b, cls);
        for (int32_t x = a; x <= b; ++x) plain[static_cast<size_t>(x)] = cls;
      }
      for (int32_t x = 0; x < width; ++x)
        ASSERT_EQ(RND_Tag_Read(state, x), plain[static_cast<size_t>(x)])
            << "width " << width << " x " << x << " round " << round;
    }
  }
  // An empty run changes nothing.
  clear(0);
  // A start past the end (5 > 4) is an empty run.
  RND_Tag_Write(state, 5, 4, 3);
  EXPECT_EQ(word(0), 0u);
}

TEST_F(Tags, WordsOfTheRun) {
  clear(0);
  RND_Tag_Write(state, 3, 5, 2);
  // Pixel 0 holds the top two bits, so pixel x sits at bits 31-2x and 30-2x; class 2 at pixels 3
  // to 5 gives 10 10 10 at bits 25 to 20.
  EXPECT_EQ(word(0), 0x02A00000u);  // bits 25-20 only
  clear(0);
  RND_Tag_Write(state, 10, 40, 1);
  EXPECT_EQ(word(0), 0x00000555u);  // pixels 10-15
  EXPECT_EQ(word(1), 0x55555555u);
  // Pixels 32 to 39 fill the top 16 bits with 0x5555, and pixel 40 adds 01 at bits 15 and 14,
  // giving 0x4000.
  EXPECT_EQ(word(2), 0x55554000u);  // pixels 32-40
  EXPECT_EQ(word(3), 0u);
}

}  // namespace
