// The run-length span code: exact bytes on every class boundary and back.
#include <gtest/gtest.h>

#include <vector>

#include "PageManager/src/PM_DLFormat.h"

namespace {

// One encoder case: the triple (g, dx, w) and the exact bytes PM_DLSpanCode_Encode must write for
// it. An empty byte list means Encode must return 0 and write no code.
struct CodeCase {
  int g, dx, w;
  std::vector<uint8_t> bytes;  // empty: no code holds it
};

// Each case sits on an edge of the short, medium or long class, or just outside all three. For
// example, g 1, dx 1, w 5 is short: 16·5 + 8·1 + (1 + 4) = 93 = 0x5D. Likewise, g 1, dx 10, w 20
// is medium: 0x80 + 20 = 0x94, then 128 + 74 = 0xCA.
TEST(DLSpanCode, BoundariesGiveExactBytesAndDecodeBack) {
  const std::vector<CodeCase> cases = {
      // short: 16w + 8g + (dx + 4)
      {0, -4, 1, {0x10}},
      {1, -4, 1, {0x18}},
      {0, 3, 7, {0x77}},
      {1, 3, 7, {0x7F}},
      {1, 1, 5, {0x5D}},
      // medium: 0x80 + w; 128g + (dx + 64)
      {0, 4, 1, {0x81, 0x44}},
      {0, -5, 1, {0x81, 0x3B}},
      {1, 0, 8, {0x88, 0xC0}},
      {1, -64, 63, {0xBF, 0x80}},
      {0, 63, 63, {0xBF, 0x7F}},
      {1, 10, 20, {0x94, 0xCA}},
      // long: 0xC0 + (w >> 8); w & 0xFF; 128g + ((dx + 0x4000) >> 8); (dx + 0x4000) & 0xFF
      {0, 64, 1, {0xC0, 0x01, 0x40, 0x40}},
      {1, -65, 1, {0xC0, 0x01, 0xBF, 0xBF}},
      {0, 0, 64, {0xC0, 0x40, 0x40, 0x00}},
      {1, -16384, 16383, {0xFF, 0xFF, 0x80, 0x00}},
      {0, 16383, 16383, {0xFF, 0xFF, 0x7F, 0xFF}},
      {1, 0, 256, {0xC1, 0x00, 0xC0, 0x00}},
      // nothing holds these
      {0, 16384, 1, {}},
      {0, -16385, 1, {}},
      {0, 0, 16384, {}},
      {0, 0, 0, {}},
      {2, 0, 1, {}},
      {-1, 0, 1, {}},
  };
  // Each case is encoded into a zeroed 4-byte buffer. The length is checked first, then the bytes,
  // then a decode back to the same triple.
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "g=" << c.g << " dx=" << c.dx << " w=" << c.w);
    uint8_t out[4] = {0, 0, 0, 0};
    int32_t n = PM_DLSpanCode_Encode(c.g, c.dx, c.w, out);
    ASSERT_EQ(n, static_cast<int32_t>(c.bytes.size()));
    // A triple that no code holds writes nothing, so there are no bytes to compare or decode.
    if (n == 0) continue;
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);
    // The first byte of every code must lie at or above PM_DLCODE_FIRST.
    EXPECT_GE(out[0], PM_DLCODE_FIRST);
    PM_DLSpanCode back{};
    // Decode must consume exactly the bytes Encode wrote, no fewer.
    ASSERT_EQ(PM_DLSpanCode_Decode(out, n, &back), n);
    EXPECT_EQ(back.g, c.g);
    EXPECT_EQ(back.dx, c.dx);
    EXPECT_EQ(back.w, c.w);
    // A code cut short is no code.
    if (n > 1) {
      // Decode gets one byte less than the code needs and must report 0 consumed, not a partial
      // code.
      EXPECT_EQ(PM_DLSpanCode_Decode(out, n - 1, &back), 0);
    }
  }
}

// This sweeps every (g, w, dx) on the grid. Each must take the fewest bytes its class ranges allow
// and decode back unchanged.
TEST(DLSpanCode, EveryEncodableTripleRoundTripsWithTheShortestCode) {
  for (int g = 0; g <= 1; ++g)
    for (int w : {1, 2, 7, 8, 63, 64, 255, 256, 16383})
      for (int dx : {-16384, -16383, -65, -64, -63, -5, -4, -1, 0, 1, 3, 4, 63, 64, 16383}) {
        uint8_t out[4];
        int32_t n = PM_DLSpanCode_Encode(g, dx, w, out);
        // Expected length from the class ranges. dx -5 with w 1 is outside the short range, so it
        // takes 2 bytes. dx 64 with w 1 is outside the medium range, so it takes 4.
        int32_t want = (dx >= -4 && dx <= 3 && w <= 7)      ? 1
                       : (dx >= -64 && dx <= 63 && w <= 63) ? 2
                                                            : 4;
        ASSERT_EQ(n, want) << g << " " << dx << " " << w;
        PM_DLSpanCode back{};
        ASSERT_EQ(PM_DLSpanCode_Decode(out, n, &back), n);
        EXPECT_TRUE(back.g == g && back.dx == dx && back.w == w);
      }
}

// Each of these byte sequences starts a skip pair, a repeat pair or a lone count, and must decode
// as 0 bytes consumed.
TEST(DLSpanCode, SkipRepeatAndCountBytesAreNoCodes) {
  PM_DLSpanCode code{};
  const uint8_t skip[2] = {0x80, 4};
  const uint8_t repeat[2] = {0x00, 10};
  const uint8_t count[1] = {7};
  EXPECT_EQ(PM_DLSpanCode_Decode(skip, 2, &code), 0);
  EXPECT_EQ(PM_DLSpanCode_Decode(repeat, 2, &code), 0);
  EXPECT_EQ(PM_DLSpanCode_Decode(count, 1, &code), 0);
  // 0x12 after a code is the next short code (w 1, g 0, dx -2), not a count.
  const uint8_t next[1] = {0x12};
  // 0x12 = 16·1 + 8·0 + 2, so w 1, g 0 and dx + 4 = 2, which gives dx -2.
  ASSERT_EQ(PM_DLSpanCode_Decode(next, 1, &code), 1);
  EXPECT_EQ(code.w, 1);
  EXPECT_EQ(code.g, 0);
  EXPECT_EQ(code.dx, -2);
}

// The pixel is the integer part of a 16.16 value. RoundHalf rounds a fraction of exactly 0x8000 up
// (10 to 11) and 0x7FFF down.
TEST(DLFormat, FixedPointHelpersReadAsTheFormatSays) {
  EXPECT_EQ(PM_DL_FixedPixel(5 << 16 | 0xFFFF), 5);
  EXPECT_EQ(PM_DL_FixedPixel(-1), -1);  // arithmetic shift: left of the page stays left
  EXPECT_EQ(PM_DL_FixedPixel(-0x10000), -1);
  EXPECT_EQ(PM_DL_FixedPixel(-0x10001), -2);
  EXPECT_EQ(PM_DL_FixedPixel(32767 << 16 | 0xFFFF), 32767);
  EXPECT_EQ(PM_DL_FixedRoundHalf(10 << 16 | 0x8000), 11);
  EXPECT_EQ(PM_DL_FixedRoundHalf(10 << 16 | 0x7FFF), 10);
  // Additions wrap without undefined behaviour.
  EXPECT_EQ(PM_DL_FixedAdd(INT32_MAX, 1), INT32_MIN);
  // Each expected start is the first multiple of 4 above the given fill. So 16336 and 16339 both
  // give 16340, while 16340 gives 16344.
  EXPECT_EQ(PM_DLBlock_ObjectStart(0), 4);
  EXPECT_EQ(PM_DLBlock_ObjectStart(16336), 16340);
  EXPECT_EQ(PM_DLBlock_ObjectStart(16339), 16340);
  EXPECT_EQ(PM_DLBlock_ObjectStart(16340), 16344);
}

// References are byte offsets from the base. Null maps to PM_DLREF_NONE and back, and memory + 40
// maps to 40 and back.
TEST(DLFormat, ReferencesCountFromTheBase) {
  alignas(8) uint8_t memory[64];
  EXPECT_EQ(PM_DL_Ref(memory, nullptr), PM_DLREF_NONE);
  EXPECT_EQ(PM_DL_Pointer(memory, PM_DLREF_NONE), nullptr);
  EXPECT_EQ(PM_DL_Ref(memory, memory + 40), 40u);
  EXPECT_EQ(PM_DL_Pointer(memory, 40), memory + 40);
  // The colour word keeps the three channels and the fourth value as bytes 0 to 3, which
  // ColourByte reads back by index.
  uint32_t word = PM_DL_ColourWord(1, 2, 3, 12);
  EXPECT_EQ(PM_DL_ColourByte(word, 0), 1);
  EXPECT_EQ(PM_DL_ColourByte(word, 3), 12);
}

}  // namespace
