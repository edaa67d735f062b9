// The Tarn21 code bit for bit: run and difference codes at their class
// boundaries, run pieces, the row switch, whole small pages, the page end and
// the tolerance table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21LineCoder.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21RasterKernel.h"
#include "TN21TestSupport.h"

namespace {

using namespace tn21_test;

std::string bitsOf(TN21_Code c) {
  std::string s;
  for (int32_t i = c.length - 1; i >= 0; --i) s += ((c.bits >> i) & 1) != 0 ? '1' : '0';
  return s;
}

std::string clean(const std::string& bits) {
  std::string s;
  for (char c : bits)
    if (c == '0' || c == '1') s += c;
  return s;
}

TEST(TN21LineCode, RunCodesAtClassBoundaries) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {1, "00"},
      {2, "010"},
      {3, "011"},
      {4, "1000"},
      {5, "1001"},
      {6, "101 00"},
      {9, "101 11"},
      {10, "110 0000"},
      {25, "110 1111"},
      {26, "111 000 000"},
      {33, "111 000 111"},
      {34, "111 001 000"},
      {50, "111 011 0000"},
      {66, "111 100 00000"},
      {98, "111 101 000000"},
      {161, "111 101 111111"},
      {162, "111 110 000000000"},
      {673, "111 110 111111111"},
      {674, "111 111 00000000000000"},
      {17057, "111 111 11111111111111"},
  };
  for (const auto& [n, bits] : cases) EXPECT_EQ(bitsOf(TN21_RunCode(n)), clean(bits)) << n;
}

TEST(TN21LineCode, DifferenceCodesAtClassBoundaries) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "000"},          {1, "001"},           {-1, "010"},          {2, "011 0 0"},
      {3, "011 0 1"},      {-2, "011 1 0"},      {4, "100 0 00"},      {7, "100 0 11"},
      {-8, "101 1 000"},   {15, "101 0 111"},    {16, "110 0 00000"},  {47, "110 0 11111"},
      {48, "1110 0 00000"}, {-79, "1110 1 11111"}, {80, "1111 0 000000"}, {127, "1111 0 101111"},
      {-127, "1111 1 101111"}, {-128, "1111 1 110000"},
  };
  for (const auto& [v, bits] : cases)
    EXPECT_EQ(bitsOf(TN21_ErrorCode(static_cast<uint8_t>(v))), clean(bits)) << v;
}

TEST(TN21LineCode, OrderCodeRows) {
  const char* row0[7] = {"0", "110", "11100", "11101", "11110", "10", "11111"};
  const char* row1[7] = {"10", "110", "11100", "11101", "11110", "0", "11111"};
  for (int32_t k = 0; k < 7; ++k) {
    EXPECT_EQ(bitsOf(TN21_ORDER_CODES[0][k]), row0[k]);
    EXPECT_EQ(bitsOf(TN21_ORDER_CODES[1][k]), row1[k]);
  }
}

// A line coder writing into a byte vector, and the bits it wrote.
struct Writer {
  ES_TN21LineCoder coder{};
  std::vector<uint8_t> out = std::vector<uint8_t>(1 << 16, 0);
  Writer() {
    ES_TN21LineCoder_Setup(&coder, 16, 1, 0, nullptr);
    ES_TN21LineCoder_StartPass(&coder, 0, 0, out.data(), 8);
  }
  std::string bits() const {
    std::string s;
    for (int64_t i = 0; i < coder.s.position; ++i)
      for (int32_t b = 7; b >= 0; --b) s += ((out[i] >> b) & 1) != 0 ? '1' : '0';
    for (int32_t b = coder.s.bitCount - 1; b >= 0; --b)
      s += ((coder.s.bits >> b) & 1) != 0 ? '1' : '0';
    return s;
  }
};

TEST(TN21LineCode, RunPieces) {
  const std::string piece = clean("111 111 11111111111111");
  {
    // Exactly one piece: written at once, nothing pending, no exclusion.
    Writer w;
    TN21_RunState run = TN21_LoadRun(&w.coder.s);
    TN21_RunEvent(&w.coder.s, &run, 2, TN21_MAX_RUN);
    EXPECT_EQ(w.bits(), "11100" + piece);
    EXPECT_EQ(run.pending, 0);
    EXPECT_EQ(run.exclusion, 0);
    EXPECT_EQ(run.balance, 1);
    // The next run is coded by its list position itself.
    TN21_RunEvent(&w.coder.s, &run, 3, 5);
    EXPECT_EQ(run.codeIndex, 3);
  }
  {
    // One pixel short of a piece: nothing written, the run keeps its index.
    Writer w;
    TN21_RunState run = TN21_LoadRun(&w.coder.s);
    TN21_RunEvent(&w.coder.s, &run, 2, TN21_MAX_RUN - 1);
    EXPECT_EQ(w.bits(), "");
    EXPECT_EQ(run.pending, TN21_MAX_RUN - 1);
    EXPECT_EQ(run.codeIndex, 2);
  }
  {
    Writer w;
    TN21_RunState run = TN21_LoadRun(&w.coder.s);
    TN21_RunEvent(&w.coder.s, &run, 0, 17058);
    EXPECT_EQ(w.bits(), "0" + piece);
    EXPECT_EQ(run.pending, 1);
    EXPECT_EQ(run.codeIndex, 0);
    EXPECT_EQ(run.exclusion, 0);
  }
  {
    // 40000 pixels of one reference: 17057 and 17057 with code indexes c then
    // 0, and 5886 pending.
    Writer w;
    TN21_RunState run = TN21_LoadRun(&w.coder.s);
    TN21_RunEvent(&w.coder.s, &run, 1, 1000);
    TN21_RunEvent(&w.coder.s, &run, 0, 39000);
    EXPECT_EQ(w.bits(), "110" + piece + "0" + piece);
    EXPECT_EQ(run.pending, 5886);
    EXPECT_EQ(run.codeIndex, 0);
  }
  {
    // After a literal no run is excluded: the code index is the list position.
    Writer w;
    TN21_RunState run = TN21_LoadRun(&w.coder.s);
    TN21_RunEvent(&w.coder.s, &run, 2, 3);
    TN21_LiteralEvent(&w.coder.s, &run);
    TN21_RunEvent(&w.coder.s, &run, 0, 2);
    EXPECT_EQ(run.codeIndex, 0);
    TN21_RunEvent(&w.coder.s, &run, 1, 2);
    EXPECT_EQ(run.codeIndex, 0);  // list position 1, after a run that ended: index 0
    EXPECT_EQ(w.bits(), clean("11100 011  10  0 010"));
  }
}

// One page through the given mode and kind 0, width 4 or 1, thresholds 0.
std::vector<uint8_t> greyPage(int32_t mode, const std::vector<uint32_t>& pixels) {
  Rig rig(0, Word(mode), static_cast<int32_t>(pixels.size()));
  Line line;
  line.spans.push_back(Literal(0, pixels));
  if (pixels == std::vector<uint32_t>{0, 0, 5, 5}) {
    line.spans = {Solid(0, 1, 0), Literal(2, {5, 5})};
  }
  const Page page = rig.Code({line});
  EXPECT_EQ(page.beginPass, 0);
  EXPECT_GE(page.endPass, 0);
  return page.bytes;
}

TEST(TN21LineCode, SmallPagesEveryMode) {
  for (int32_t mode : {0, 2, 3}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(greyPage(mode, {0, 0, 0, 0}), (std::vector<uint8_t>{0x47, 0xFF}));
    EXPECT_EQ(greyPage(mode, {5}), (std::vector<uint8_t>{0xA1, 0xFF}));
    EXPECT_EQ(greyPage(mode, {0, 0, 5, 5}), (std::vector<uint8_t>{0x2A, 0x11, 0xFF}));
  }
}

TEST(TN21LineCode, RowSwitchAfterNineLiterals) {
  std::vector<uint32_t> pixels;
  for (uint32_t i = 1; i <= 9; ++i) pixels.push_back(16 * i);
  for (int32_t mode : {0, 2}) {
    Rig rig(0, Word(mode), 9);
    Line line;
    line.spans.push_back(Literal(0, pixels));
    const Page page = rig.Code({line, line});
    std::string bits;
    for (int32_t i = 0; i < 9; ++i) bits += "10 110 0 00000";
    bits += "11111 0";
    // The second line repeats the first: one run of 9 of the line above (row 1:
    // "110" at list position 1), written at the page end, then the escape and "111".
    bits += "110 10111 11111 111";
    EXPECT_EQ(page.bytes, omba_test::Bits(bits)) << mode;
  }
}

TEST(TN21LineCode, PageEndPadsToTheByte) {
  Writer w;
  TN21_PutBits(&w.coder.s, 0b101, 3);
  EXPECT_EQ(ES_TN21LineCoder_Finish(&w.coder), 2);
  EXPECT_EQ(w.out[0], 0xBF);  // 101 11111
  EXPECT_EQ(w.out[1], 0xFF);  // 111 and five 1-bits
}

TEST(TN21LineCode, ThresholdRows) {
  ES_TN21LineCoder coder{};
  ES_TN21LineCoder_Setup(&coder, 8, 1, 0, nullptr);
  auto table = [&](int32_t q) {
    coder.s.quality = q;
    ES_TN21LineCoder_SetThresholdFunction(&coder, TN21_StandardThresholds, 0);
    return std::vector<int32_t>(coder.threshold, coder.threshold + TN21_THRESHOLDS);
  };
  for (int32_t v : table(0)) EXPECT_EQ(v, 0);
  std::vector<int32_t> t = table(-3);
  for (int32_t i = 0; i < TN21_THRESHOLDS; ++i) EXPECT_EQ(t[i], i < 3 ? 255 : 0);
  t = table(600);
  EXPECT_EQ(t[0], 20);
  EXPECT_EQ(t[8], 9);
  EXPECT_EQ(t[63], 1);
  t = table(599);
  EXPECT_EQ(t[0], 20);
  EXPECT_EQ(t[1], 20);
  EXPECT_EQ(t[10], 7);
  t = table(1);
  for (int32_t v : t) EXPECT_EQ(v, 0);
  t = table(100000);
  EXPECT_EQ(t[0], 255);
  EXPECT_EQ(t[63], 198);
  t = table(INT32_MIN);
  for (int32_t v : t) EXPECT_EQ(v, 255);
}

}  // namespace
