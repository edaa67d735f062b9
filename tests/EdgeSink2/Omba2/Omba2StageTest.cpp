// The entropy stages bit for bit: symbol codes, literals of every layout's
// streams, tag codes, padding, refusals at Reset, block writes and failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Stage.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/SinkTestServices.h"
#include "EdgeSink2/Omba2/MemoryPlaneSet.h"

namespace {

// Bits come most significant first within each byte, in byte order.
std::string bitsOf(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) != 0 ? '1' : '0';
  return s;
}

// Symbol bits, then (with end) the end of image, padded with 1-bits.
std::string stream(std::string bits, bool end = true) {
  // The end of the image is eight 1-bits, and padding to a byte is 1-bits as well. For example,
  // "000" becomes 11 bits and is padded to 16. With end false, only the padding is added, which is
  // how the byte streams of symbol separation close.
  if (end) bits += "11111111";
  while (bits.size() % 8 != 0) bits += '1';
  return bits;
}

// The defaults are pixel interleave, type 0 with one byte per unit, and no tags.
struct StageRun {
  int32_t layout = 1;
  ES_PixelFormat format{0, 1, 0, 0};
  int32_t tagMode = 0;
};

class StageFixture : public testing::Test {
 protected:
  // The parameter and format live in the fixture, so the pointers the stage keeps stay valid after
  // make returns. Both descriptors get the same pair.
  ES_Omba2Stage* make(const StageRun& run) {
    parameter_ = {run.layout, 8, {31, 31, 3, 31}, static_cast<int32_t>(ES_CODEC2_SAME_ABOVE_AS_UP)};
    format_ = run.format;
    stage_ = ES_Omba2Stage_Create(8, run.tagMode, &format_, &parameter_, 8, run.tagMode, &format_,
                                  &parameter_, planes_.get(), ES_TagTable_Get(), services_.get());
    return stage_;
  }
  // A stage still held here is destroyed. Every allocation made during the test must then be back,
  // so services return to the baseline count.
  void TearDown() override {
    if (stage_ != nullptr) {
      EXPECT_EQ(stage_->ops.Destroy(stage_), 0);
    }
    EXPECT_EQ(services_.bytesInUse(), baseline_);
  }
  // A literal whose bytes differ from the left unit's by the given values.
  static ES_MatchContext literal(const uint8_t* current, const uint8_t* left, uint32_t cls = 0,
                                 uint32_t leftCls = 0) {
    ES_MatchContext c{};
    c.current = current;
    c.left = left;
    // The class bits ride in the span flags beside ES_SPAN_LITERAL. The tag cases use them as the
    // tag values.
    c.currentFlags = ES_SPAN_LITERAL | cls;
    c.leftFlags = ES_SPAN_LITERAL | leftCls;
    return c;
  }

  SinkTestServices services_{size_t{16} << 20};
  const int64_t baseline_ = services_.bytesInUse();
  MemoryPlaneSet planes_;
  ES_Codec2Parameter parameter_{};
  ES_PixelFormat format_{};
  ES_Omba2Stage* stage_ = nullptr;
};

// Differences 0, 1, 255 (-1) and 128 (-128) from a left unit of zeros.
const uint8_t ZERO[4] = {0, 0, 0, 0};
const uint8_t MIXED[4] = {0, 1, 255, 128};
// These are the expected codes of the differences 0, 1, -1 and -128. Against ZERO, MIXED yields
// exactly these four.
const std::string ERR0 = "000", ERR1 = "001", ERRM1 = "010", ERR128 = "11111110000";

struct BitCase {
  const char* name;
  StageRun run;
  std::function<void(ES_Omba2Stage*)> symbols;
  std::vector<std::string> planes;  // expected bits of each plane
};

TEST_F(StageFixture, CodesEverySymbolAsTheTablesSay) {
  // Builds a literal of cur over a left unit of zeros, with the given current and left classes.
  auto lit = [](const uint8_t* cur, uint32_t cls = 0, uint32_t leftCls = 0) {
    return [=](ES_Omba2Stage* s) {
      ES_MatchContext c = literal(cur, ZERO, cls, leftCls);
      s->ops.PutLiteral(s, &c);
    };
  };
  // Writes one match at the given predictor position with the given run length.
  auto match = [](int32_t code, int32_t n) {
    return [=](ES_Omba2Stage* s) { s->ops.PutMatch(s, code, n); };
  };
  const uint8_t d128[1] = {128};
  const uint8_t d3[4] = {3, 255, 128, 2};
  // Every literal starts with the prefix "10" before its byte codes. After one switch, the match
  // (0, 1) is written as "1000" instead of "000", and a second switch brings "000" back.
  const std::vector<BitCase> cases = {
      {"end after reset", {}, [](ES_Omba2Stage*) {}, {"11111111"}},
      {"switch", {}, [](ES_Omba2Stage* s) { s->ops.SwitchTables(s); }, {stream("111110")}},
      {"switch changes order codes",
       {},
       [&](ES_Omba2Stage* s) {
         s->ops.SwitchTables(s);
         s->ops.PutMatch(s, 0, 1);
         ES_MatchContext c = literal(ZERO, ZERO);
         s->ops.PutLiteral(s, &c);
         s->ops.SwitchTables(s);
         s->ops.PutMatch(s, 0, 1);
       },
       {stream("111110" "1000" "0000" "111110" "000")}},
      {"match 0,1", {}, match(0, 1), {stream("000")}},
      {"match 4,25", {}, match(4, 25), {stream("11110" "1101111")}},
      {"match 1,26", {}, match(1, 26), {stream("110" "111000" "000")}},
      {"match 2,674", {}, match(2, 674), {stream("11100" "111111" "00000000000000")}},
      {"match 0,17057", {}, match(0, 17057), {stream("0" "111111" "11111111111111")}},
      {"match 3,9", {}, match(3, 9), {stream("11101" "10111")}},
      {"literal equal", {}, lit(ZERO), {stream("10" "000")}},
      {"literal 128", {}, lit(d128), {stream("10" + ERR128)}},
      {"literal error classes",
       {},
       [&](ES_Omba2Stage* s) {
         // The expected codes grow with the size of the difference. Differences 2 and 3 take 5
         // bits after the prefix, and 127 and -127 take 11.
         for (int v : {2, 3, -3, 4, 7, -7, 8, 15, -15, 16, 47, -47, 48, 79, -79, 80, 127, -127}) {
           const uint8_t cur[1] = {static_cast<uint8_t>(v)};
           ES_MatchContext c = literal(cur, ZERO);
           s->ops.PutLiteral(s, &c);
         }
       },
       {stream("1001100" "1001101" "1001111" "10100000" "10100011" "10100111" "101010000"
               "101010111" "101011111" "10110000000" "10110011111" "10110111111" "101110000000"
               "101110011111" "101110111111" "1011110000000" "1011110101111" "1011111101111")}},
      {"type 4 pixel interleave", {1, {4, 4, 0, 0}}, lit(MIXED),
       {stream("10" + ERR0 + ERR1 + ERRM1 + ERR128)}},
      {"type 2, spare last, tag 8 after", {1, {2, 4, 2, 1}, 8}, lit(d3, 2, 0),
       {stream("10" "01101" "010" "11111110000" "010")}},
      {"type 2, spare first, tag 8 first", {1, {2, 4, 1, 1}, 0x01000008}, lit(d3, 0, 2),
       {stream("10" "001" "010" "11111110000" "01100")}},
      {"type 3, tag 255 codes 000", {1, {3, 4, 2, 1}, 255}, lit(MIXED, 2, 0),
       {stream("10" + ERR0 + ERR1 + ERRM1 + "000")}},
      {"type 0, 2-bit tags", {1, {0, 1, 0, 0}, 2},
       [&](ES_Omba2Stage* s) {
         // Under 2-bit tags, a tag of 2 over a left tag of 0 costs "111", and 0 over 2 costs "10".
         // A tag equal to the left one costs the single bit "0".
         lit(ZERO, 2, 0)(s);
         lit(ZERO, 0, 2)(s);
         lit(ZERO, 2, 2)(s);
       },
       {stream("10" "000" "111" "10" "000" "10" "10" "000" "0")}},
      {"type 0, 3-bit tags", {1, {0, 1, 0, 0}, 3},
       [&](ES_Omba2Stage* s) {
         lit(ZERO, 2, 1)(s);
         lit(ZERO, 1, 2)(s);
       },
       {stream("10" "000" "1111" "10" "000" "100")}},
      {"plane interleave, type 4", {4, {4, 4, 0, 0}},
       [&](ES_Omba2Stage* s) {
         // Under plane interleave, each byte goes to its own plane with its own literal prefix,
         // and the match is repeated on all four planes.
         lit(MIXED)(s);
         s->ops.PutMatch(s, 1, 26);
       },
       {stream("10" + ERR0 + "110111000000"), stream("10" + ERR1 + "110111000000"),
        stream("10" + ERRM1 + "110111000000"), stream("10" + ERR128 + "110111000000")}},
      {"plane interleave, switch on every stream", {4, {4, 4, 0, 0}},
       [](ES_Omba2Stage* s) { s->ops.SwitchTables(s); },
       {stream("111110"), stream("111110"), stream("111110"), stream("111110")}},
      {"plane interleave, type 0 with 2-bit tags", {4, {0, 1, 0, 0}, 2}, lit(d128, 2, 0),
       {stream("10" + ERR128 + "111")}},
      {"symbol separation, type 4", {5, {4, 4, 0, 0}},
       [&](ES_Omba2Stage* s) {
         // Under symbol separation, plane 0 holds the symbol codes and each byte's error code goes
         // to a plane of its own without an end marker. After the switch, the literal symbol on
         // plane 0 is "0".
         s->ops.SwitchTables(s);
         lit(MIXED)(s);
       },
       {stream("111110" "0"), stream(ERR0, false), stream(ERR1, false), stream(ERRM1, false),
        stream(ERR128, false)}},
      {"symbol separation, type 0 with 3-bit tags", {5, {0, 1, 0, 0}, 3}, lit(ZERO, 2, 0),
       {stream("10" "1111"), stream(ERR0, false)}},
      {"symbol separation, matches only", {5, {0, 1, 0, 0}}, match(0, 5),
       {stream("0" "1001"), {}}},
  };
  // Each case uses a fresh stage on the same memory planes. The case destroys it and clears stage_
  // so TearDown does not destroy it again.
  for (const BitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ES_Omba2Stage* stage = make(c.run);
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
    c.symbols(stage);
    EXPECT_EQ(stage->ops.EndImage(stage), 0);
    EXPECT_FALSE(planes_.anyOpen());
    // The number of planes the stage made active must equal the number of expected streams. A
    // stream that stays empty, as in the matches-only case, still counts.
    ASSERT_EQ(planes_.active(), static_cast<int32_t>(c.planes.size()));
    for (size_t k = 0; k < c.planes.size(); ++k) EXPECT_EQ(bitsOf(planes_.plane(static_cast<int32_t>(k))), c.planes[k]) << k;
    stage->ops.Destroy(stage);
    stage_ = nullptr;
  }
}

TEST_F(StageFixture, ResetRefusesWhatALayoutCannotCode) {
  struct Refusal {
    StageRun run;
    bool accepted;
  };
  // Among these: pixel interleave refuses type 0 with tag 8 but takes type 5 with tag 8. Plane
  // interleave takes type 4 with 3-bit tags but not tag 8. Symbol separation refuses tag 255 on
  // type 0 but takes 2-bit tags on type 1.
  const std::vector<Refusal> cases = {
      {{1, {0, 1, 0, 0}, 8}, false},          {{1, {1, 1, 0, 0}, 0x01000002}, false},
      {{1, {4, 4, 0, 0}, 2}, false},          {{1, {7, 4, 0, 0}, 0}, false},
      {{1, {2, 4, 0, 0}, 0}, false},          {{1, {5, 4, 2, 0}, 8}, true},
      {{1, {6, 4, 1, 0}, 0}, true},           {{1, {3, 4, 2, 1}, 255}, true},
      {{4, {2, 4, 2, 1}, 0}, false},          {{4, {3, 4, 2, 1}, 0}, false},
      {{4, {4, 4, 0, 0}, 8}, false},          {{4, {4, 4, 0, 0}, 0x01000002}, false},
      {{4, {4, 4, 0, 0}, 3}, true},           {{5, {2, 4, 2, 1}, 0}, false},
      {{5, {0, 1, 0, 0}, 255}, false},        {{5, {1, 1, 0, 0}, 2}, true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(testing::Message() << c.run.layout << " type " << c.run.format.type << " tag "
                                    << c.run.tagMode);
    ES_Omba2Stage* stage = make(c.run);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->ops.Reset(stage, 0), c.accepted ? 0 : -1);
    // A refused Reset leaves no plane open. An accepted one leaves them open until EndImage.
    EXPECT_EQ(planes_.anyOpen(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(stage->ops.EndImage(stage), 0);
    }
    stage->ops.Destroy(stage);
    stage_ = nullptr;
  }
}

TEST_F(StageFixture, CreateRefusesMixedOrUnknownLayoutsAndLeavesNothingWhenShort) {
  // The two descriptors differ in layout (1 against 4) and must be refused. Layout 2 below must be
  // refused too.
  ES_Codec2Parameter a{1, 8, {31, 31, 3, 31}, 0}, b = a;
  b.layout = 4;
  const ES_PixelFormat f{0, 1, 0, 0};
  EXPECT_EQ(ES_Omba2Stage_Create(8, 0, &f, &a, 8, 0, &f, &b, planes_.get(), ES_TagTable_Get(),
                                 services_.get()),
            nullptr);
  a.layout = b.layout = 2;
  EXPECT_EQ(ES_Omba2Stage_Create(8, 0, &f, &a, 8, 0, &f, &b, planes_.get(), ES_TagTable_Get(),
                                 services_.get()),
            nullptr);
  a.layout = b.layout = 5;
  // Room for the record and some of the five buffers only.
  for (int64_t room : {int64_t{1024}, int64_t{3} << 20, int64_t{9} << 19}) {
    std::vector<void*> blocks = services_.fill(4096, room);
    EXPECT_EQ(ES_Omba2Stage_Create(8, 0, &f, &a, 8, 0, &f, &b, planes_.get(), ES_TagTable_Get(),
                                   services_.get()),
              nullptr);
    services_.release(blocks);
  }
}

// n literals of type-0 units whose byte equals the left one: 5 bits each.
void putEqualLiterals(ES_Omba2Stage* stage, int64_t n) {
  ES_MatchContext c{};
  c.current = ZERO;
  c.left = ZERO;
  c.currentFlags = c.leftFlags = ES_SPAN_LITERAL;
  for (int64_t i = 0; i < n; ++i) stage->ops.PutLiteral(stage, &c);
}

TEST_F(StageFixture, WritesFullBlocksDuringCodingAndTheRestAtTheEnd) {
  // 1,677,720 literals of 5 bits and the end byte make exactly 1,048,576 bytes:
  // one full block, and nothing left for the end of the image.
  ES_Omba2Stage* stage = make({});
  ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
  // 1,677,720 × 5 = 8,388,600 bits, which is 1,048,575 bytes. That is one byte short of a block,
  // so nothing is written before EndImage.
  putEqualLiterals(stage, 1677720);
  EXPECT_EQ(planes_.transfers(), 0);
  EXPECT_EQ(stage->ops.EndImage(stage), 0);
  EXPECT_EQ(planes_.transferSizes(), std::vector<int64_t>{int64_t{1} << 20});
  ASSERT_EQ(planes_.plane(0).size(), size_t{1} << 20);
  EXPECT_EQ(planes_.plane(0).back(), 0xFF);
  // Eight literals more: the block, then 4 bytes and the end byte.
  ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
  // 1,677,728 × 5 = 8,388,640 bits, which is 1,048,580 bytes. One block goes out during coding,
  // then 4 bytes and the end byte. The sizes list still holds the first page's block.
  putEqualLiterals(stage, 1677728);
  EXPECT_EQ(stage->ops.EndImage(stage), 0);
  EXPECT_EQ(planes_.transferSizes(),
            (std::vector<int64_t>{int64_t{1} << 20, int64_t{1} << 20, 5}));
  EXPECT_EQ(planes_.plane(0).size(), (size_t{1} << 20) + 5);
  EXPECT_EQ(planes_.plane(0).back(), 0xFF);
}

TEST_F(StageFixture, AFailedWriteIsReportedAndFailsTheEndOfTheImage) {
  SinkMessages messages;
  const std::string pi = "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPixelInterleave";
  const std::string ss = "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanSymbolSeparation";
  const std::string pl = "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeHuffmanPlaneInterleave";
  struct Failing {
    StageRun run;
    // Each such literal codes four nonzero differences.
    int64_t literals;  // of a unit {1, 2, 3, 4} over zeros
    int64_t matches;   // (0, 1): three bits on the symbol stream
    int32_t call;      // the failing TransferOne
    std::string module;
    int line;
  };
  // Each case sets which TransferOne call fails, and the module and number the fatal message must
  // carry. Large counts fill blocks during coding, and small ones fail only at EndImage.
  const std::vector<Failing> cases = {
      {{}, 1800000, 0, 0, pi, 101},
      {{}, 1800000, 0, 1, pi, 386},
      {{}, 100, 0, 0, pi, 386},
      {{5, {0, 1, 0, 0}}, 100, 0, 0, ss, 168},
      {{5, {0, 1, 0, 0}}, 100, 0, 1, ss, 164},
      {{5, {0, 1, 0, 0}}, 0, 2900000, 0, ss, 110},
      {{5, {0, 1, 0, 0}}, 3000000, 0, 0, ss, 106},
      {{4, {4, 4, 0, 0}}, 100, 0, 2, pl, 163},
      {{4, {4, 4, 0, 0}}, 1800000, 0, 0, pl, 108},
  };
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.line);
    messages.clear();
    planes_.failTransferCall = c.call;
    planes_.clearCounts();
    ES_Omba2Stage* stage = make(c.run);
    ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
    const uint8_t unit[4] = {1, 2, 3, 4};
    ES_MatchContext ctx = literal(unit, ZERO);
    for (int64_t i = 0; i < c.literals; ++i) stage->ops.PutLiteral(stage, &ctx);
    for (int64_t i = 0; i < c.matches; ++i) stage->ops.PutMatch(stage, 0, 1);
    EXPECT_EQ(stage->ops.EndImage(stage), -1);
    // Even after a failed write, EndImage closes every plane.
    EXPECT_FALSE(planes_.anyOpen());
    EXPECT_TRUE(messages.has(SinkMessages::fatal(c.module, c.line)));
    // The next page starts clean.
    planes_.failTransferCall = -1;
    ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
    EXPECT_EQ(stage->ops.EndImage(stage), 0);
    stage->ops.Destroy(stage);
    stage_ = nullptr;
  }
}

TEST_F(StageFixture, ResetFailsWhenThePlanesDoNotOpenAndLeavesNoneOpen) {
  // Symbol separation of type 4 opens five planes. Failing the open of any of them must close
  // those already opened.
  for (int32_t plane : {0, 1, 3, 4}) {
    planes_.failOpenOf = plane;
    ES_Omba2Stage* stage = make({5, {4, 4, 0, 0}});
    EXPECT_EQ(stage->ops.Reset(stage, 1), -1);
    EXPECT_FALSE(planes_.anyOpen());
    stage->ops.Destroy(stage);
    stage_ = nullptr;
  }
  planes_.failOpenOf = -1;
  // Reset must also fail when making the planes active fails.
  planes_.failSetActive = true;
  ES_Omba2Stage* stage = make({});
  EXPECT_EQ(stage->ops.Reset(stage, 1), -1);
  planes_.failSetActive = false;
  // A failing close makes EndImage return -1, but no plane may stay open.
  planes_.failClose = true;
  ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
  EXPECT_EQ(stage->ops.EndImage(stage), -1);
  EXPECT_FALSE(planes_.anyOpen());
}

}  // namespace
