// The JBIG encoder core: every entity it writes is decoded by jbigkit to the
// picture it was given (templates, typical prediction, stripe lengths, AT
// moves, NEWLEN), its layout is read back (header, stripes, markers, stuffing,
// no held zero at a stripe end), and the phases, sticky errors, negotiation,
// header reading and queries behave as the interface states.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "JbigOracle.h"
#include "devices/src/JBIG_Encoder.h"

namespace {

// The output callback: each byte the encoder writes is appended to the vector passed as user.
void collect(JBIG_Encoder*, uint8_t byte, void* user) {
  static_cast<std::vector<uint8_t>*>(user)->push_back(byte);
}

// One AT request: encode() issues it through MoveAT just before the first line of the named
// stripe.
struct AtMove {
  uint32_t stripe;  // moved before this stripe's first line
  uint32_t line;    // within the stripe
  int32_t tx;
};

// Fields in aggregate order, so {options, l0, mx, moves, newLength} builds one. A
// value-initialised Encoding gives the defaults the tests write as {}.
struct Encoding {
  uint8_t options = 0;
  uint32_t l0 = 128;
  uint32_t mx = 0;
  std::vector<AtMove> moves;
  uint32_t newLength = 0;  // 0: none; set before the first line
};

class JbigEncoder : public ::testing::Test {
 protected:
  // Fills the record with 0xA5, so a field Init leaves unset shows as a non-zero pattern rather
  // than zero.
  void SetUp() override { std::memset(static_cast<void*>(&s_), 0xA5, sizeof(s_)); }

  // Clears the captured bytes for each new entity. The output is hooked up only after a successful
  // Init.
  int32_t init() {
    bytes_.clear();
    const int32_t r = JBIG_Encoder_Init(&s_, 0, 1, 4, JBIG_ENCODER_RECORD_BYTES);
    if (r == 0) JBIG_Encoder_SetOutput(&s_, collect, &bytes_);
    return r;
  }

  // The whole entity of a picture; the first non-zero result fails the test.
  std::vector<uint8_t> encode(const BilevelPicture& p, const Encoding& e) {
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(JBIG_Encoder_SetImageSize(&s_, p.width, p.height), 0);
    EXPECT_EQ(JBIG_Encoder_SetStripeLines(&s_, e.l0), 0);
    EXPECT_EQ(JBIG_Encoder_SetOptions(&s_, e.options), 0);
    EXPECT_EQ(JBIG_Encoder_SetMX(&s_, e.mx), 0);
    EXPECT_EQ(JBIG_Encoder_Start(&s_), 0);
    EXPECT_EQ(JBIG_Encoder_StartData(&s_), 0);
    if (e.newLength != 0) {
      EXPECT_EQ(JBIG_Encoder_SetNewLength(&s_, e.newLength), 0);
    }
    // With NEWLEN only the shortened number of lines is sent, since the image ends there.
    const uint32_t lines = e.newLength != 0 ? e.newLength : p.height;
    for (uint32_t y = 0; y < lines; ++y) {
      // At the first line of each stripe, the moves for that stripe are applied. For example, with
      // L0 128, y = 128 is stripe 1.
      if (y % e.l0 == 0) {
        for (const AtMove& m : e.moves) {
          if (m.stripe == y / e.l0) {
            EXPECT_EQ(JBIG_Encoder_MoveAT(&s_, m.line, m.tx), 0) << y;
          }
        }
      }
      EXPECT_EQ(JBIG_Encoder_EncodeLine(&s_, p.row(y)), 0) << y;
    }
    EXPECT_EQ(JBIG_Encoder_Finish(&s_), 0);
    return bytes_;
  }

  // Encodes, decodes with jbigkit and compares pixel for pixel; checks the
  // stuffing and that no stripe's data end in a zero byte.
  void roundTrip(const BilevelPicture& p, const Encoding& e, const std::string& what) {
    SCOPED_TRACE(what);
    // The entity is copied here because later checks read bytes_ afterwards.
    const std::vector<uint8_t> bie = encode(p, e);
    const JbigLayout layout = ReadJbigLayout(bie);
    ASSERT_TRUE(layout.ok) << layout.error;
    for (const JbigElement& el : layout.elements) {
      if (el.kind != JbigElement::Stripe || el.raw.empty()) continue;
      EXPECT_NE(el.raw.back(), 0x00) << "a held zero byte went out at a stripe end";
    }
    BilevelPicture decoded;
    std::string error;
    ASSERT_TRUE(DecodeJbig(bie, &decoded, &error)) << error;
    // The decoded picture must have the NEWLEN height when one was set.
    const uint32_t height = e.newLength != 0 ? e.newLength : p.height;
    ASSERT_EQ(decoded.width, p.width);
    ASSERT_EQ(decoded.height, height);
    const size_t bytes = static_cast<size_t>(p.rowBytes()) * height;
    ASSERT_EQ(decoded.bits.size(), bytes);
    for (uint32_t y = 0; y < height; ++y)
      ASSERT_EQ(std::memcmp(decoded.row(y), p.row(y), p.rowBytes()), 0) << "line " << y;
  }

  JBIG_Encoder s_;
  std::vector<uint8_t> bytes_;
};

// Gives a readable name for the trace messages.
const char* patternName(Pattern p) {
  switch (p) {
    case Pattern::Blank: return "blank";
    case Pattern::Solid: return "solid";
    case Pattern::Checkerboard: return "checkerboard";
    case Pattern::Text: return "text";
    case Pattern::Halftone: return "halftone";
    case Pattern::Noise: return "noise";
  }
  return "?";
}

TEST_F(JbigEncoder, JbigkitDecodesEveryPatternWidthAndOption) {
  const Pattern patterns[] = {Pattern::Blank, Pattern::Solid,    Pattern::Checkerboard,
                              Pattern::Text,  Pattern::Halftone, Pattern::Noise};
  struct Size {
    uint32_t width, height;
  };
  // Widths 7, 8 and 9 sit around a byte boundary, and heights 127, 128 and 129 around the default
  // L0 of 128, so the last stripe is short, full, or a single line.
  const Size sizes[] = {{1, 1}, {7, 129}, {8, 128}, {9, 127}, {1728, 40}, {61, 300}};
  const uint8_t options[] = {0, JBIG_OPTION_VLENGTH, JBIG_OPTION_LRLTWO, JBIG_OPTION_TPBON,
                             JBIG_OPTION_TPBON | JBIG_OPTION_LRLTWO | JBIG_OPTION_VLENGTH};
  for (Pattern pattern : patterns)
    for (const Size& size : sizes)
      for (uint8_t option : options) {
        const BilevelPicture p = MakePicture(pattern, size.width, size.height, size.width);
        Encoding e;
        e.options = option;
        roundTrip(p, e,
                  std::string(patternName(pattern)) + " " + std::to_string(size.width) + "x" +
                      std::to_string(size.height) + " options " + std::to_string(option));
      }
}

TEST_F(JbigEncoder, WideAndTallPicturesDecode) {
  roundTrip(MakePicture(Pattern::Text, 4961, 30, 3), {}, "4961 text");
  roundTrip(MakePicture(Pattern::Noise, 32768, 3, 4), {}, "32768 noise");
  roundTrip(MakePicture(Pattern::Halftone, 32768, 2, 5), {JBIG_OPTION_TPBON, 1, 0, {}, 0},
            "32768 halftone, one-line stripes");
  Encoding single;
  single.l0 = 300;
  roundTrip(MakePicture(Pattern::Text, 200, 300, 6), single, "one stripe of 300");
}

TEST_F(JbigEncoder, StripeLengthsDecode) {
  const BilevelPicture p = MakePicture(Pattern::Halftone, 100, 300, 7);
  // 0xFFFFFFFF puts the whole picture in one stripe.
  for (uint32_t l0 : {1u, 2u, 7u, 64u, 128u, 299u, 300u, 301u, 0xFFFFFFFFu}) {
    Encoding e;
    e.l0 = l0;
    e.options = JBIG_OPTION_TPBON;
    roundTrip(p, e, "L0 " + std::to_string(l0));
    // The sum is taken in 64 bits because 300 + 0xFFFFFFFF - 1 would wrap in 32. For example, L0 =
    // 7 gives 306 / 7 = 43 stripes, and L0 = 301 gives 1.
    const uint32_t stripes = static_cast<uint32_t>((300 + static_cast<uint64_t>(l0) - 1) / l0);
    EXPECT_EQ(ReadJbigLayout(bytes_).stripes(), stripes) << l0;
  }
}

TEST_F(JbigEncoder, AtMovesDecodeWithBothTemplates) {
  const BilevelPicture text = MakePicture(Pattern::Text, 300, 260, 8);
  const BilevelPicture noise = MakePicture(Pattern::Noise, 150, 260, 9);
  struct Case {
    uint8_t options;
    uint32_t mx;
    std::vector<AtMove> moves;
  };
  const Case cases[] = {
      {0, 127, {{0, 0, 3}}},
      {0, 127, {{0, 5, 24}, {0, 20, 25}, {1, 0, 0}, {1, 3, 127}}},
      {JBIG_OPTION_LRLTWO, 16, {{0, 0, 5}, {1, 10, 16}, {2, 1, 0}}},
      {JBIG_OPTION_LRLTWO | JBIG_OPTION_TPBON, 127, {{0, 2, 100}, {0, 9, 7}, {1, 0, 6}}},
      {JBIG_OPTION_TPBON, 30, {{1, 127, 30}, {2, 0, 4}}},
  };
  for (const Case& c : cases)
    for (const BilevelPicture* p : {&text, &noise}) {
      Encoding e;
      e.options = c.options;
      e.mx = c.mx;
      e.moves = c.moves;
      roundTrip(*p, e, "AT options " + std::to_string(c.options));
      const JbigLayout layout = ReadJbigLayout(bytes_);
      size_t moves = 0;
      for (const JbigElement& el : layout.elements)
        if (el.kind == JbigElement::AtMove) {
          // Stops before c.moves is indexed past its end when the entity holds more AT moves than
          // were asked for.
          ASSERT_LT(moves, c.moves.size());
          EXPECT_EQ(el.value, c.moves[moves].line);
          EXPECT_EQ(el.tx, c.moves[moves].tx);
          EXPECT_EQ(el.ty, 0);
          ++moves;
        }
      EXPECT_EQ(moves, c.moves.size());
    }
}

TEST_F(JbigEncoder, AtRequestChecks) {
  struct Case {
    uint8_t options;
    uint32_t mx;
    int32_t tx;
    int32_t error;
  };
  // Without LRLTWO, tx 0 and 3 up to MX pass, while 1, 2, negative values and values above MX are
  // refused. With LRLTWO, 4 is refused and 5 passes while MX allows it; MX 0 refuses 5.
  const Case cases[] = {
      {0, 10, 1, JBIG_ERROR_AT_TX},  {0, 10, 2, JBIG_ERROR_AT_TX},  {0, 10, 3, 0},
      {0, 10, 11, JBIG_ERROR_AT_TX}, {0, 10, -1, JBIG_ERROR_AT_TX}, {0, 10, 0, 0},
      {JBIG_OPTION_LRLTWO, 10, 4, JBIG_ERROR_AT_TX},                {JBIG_OPTION_LRLTWO, 10, 5, 0},
      {JBIG_OPTION_LRLTWO, 0, 5, JBIG_ERROR_AT_TX},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(init(), 0);
    JBIG_Encoder_SetImageSize(&s_, 64, 10);
    JBIG_Encoder_SetOptions(&s_, c.options);
    JBIG_Encoder_SetMX(&s_, c.mx);
    ASSERT_EQ(JBIG_Encoder_Start(&s_), 0);
    EXPECT_EQ(JBIG_Encoder_MoveAT(&s_, 0, c.tx), c.error) << c.tx;
  }
  // Four requests a stripe; a fifth is error 8. Requests come out sorted by line.
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 64, 10);
  JBIG_Encoder_SetMX(&s_, 20);
  ASSERT_EQ(JBIG_Encoder_StartData(&s_), 0);
  // The lines are requested out of order; the stored table comes out as 2, 4, 6, 9.
  for (uint32_t line : {6u, 2u, 9u, 4u}) EXPECT_EQ(JBIG_Encoder_MoveAT(&s_, line, 5), 0);
  EXPECT_EQ(s_.at[0].line, 2u);
  EXPECT_EQ(s_.at[3].line, 9u);
  EXPECT_EQ(JBIG_Encoder_MoveAT(&s_, 1, 5), JBIG_ERROR_AT_COUNT);
  // Inside a stripe the move is refused.
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 8, 10);
  JBIG_Encoder_SetMX(&s_, 20);
  ASSERT_EQ(JBIG_Encoder_StartData(&s_), 0);
  const uint8_t line = 0x5A;
  // A one-byte line for the width of 8; after it the first stripe is open.
  ASSERT_EQ(JBIG_Encoder_EncodeLine(&s_, &line), 0);
  EXPECT_EQ(JBIG_Encoder_MoveAT(&s_, 3, 5), JBIG_ERROR_PHASE);
}

TEST_F(JbigEncoder, FaxStripesCarryNewLenAfterTheLastCompleteStripe) {
  const BilevelPicture p = MakePicture(Pattern::Text, 1728, 300, 10);
  Encoding e;
  e.options = JBIG_OPTION_VLENGTH;
  roundTrip(p, e, "fax 300");
  const JbigLayout layout = ReadJbigLayout(bytes_);
  // 300 lines at L0 128 give stripes of 128 and 128, then the NEWLEN, then the last stripe of 44
  // lines.
  ASSERT_EQ(layout.elements.size(), 4u);
  EXPECT_EQ(layout.elements[0].kind, JbigElement::Stripe);
  EXPECT_EQ(layout.elements[1].kind, JbigElement::Stripe);
  EXPECT_EQ(layout.elements[2].kind, JbigElement::NewLen);
  EXPECT_EQ(layout.elements[2].value, 300u);
  EXPECT_EQ(layout.elements[3].kind, JbigElement::Stripe);
  // The header: DL 0, D 0, P 1, 0, XD, YD, L0, MX, MY, Order, Options.
  const uint8_t header[20] = {0, 0, 1, 0, 0, 0, 0x06, 0xC0, 0, 0, 0x01, 0x2C,
                              0, 0, 0,    0x80, 0, 0, 0, 0x20};
  EXPECT_EQ(std::memcmp(layout.header, header, 20), 0);
  // The last two bytes are the marker that ends the final stripe.
  EXPECT_EQ(std::memcmp(bytes_.data() + bytes_.size() - 2, "\xFF\x02", 2), 0);

  // Height a multiple of L0: SDNORM ends the last stripe, NEWLEN follows it.
  roundTrip(MakePicture(Pattern::Noise, 40, 256, 11), e, "256 lines");
  const JbigLayout whole = ReadJbigLayout(bytes_);
  ASSERT_EQ(whole.elements.size(), 3u);
  EXPECT_EQ(whole.elements[2].kind, JbigElement::NewLen);
  EXPECT_EQ(whole.elements[2].value, 256u);
  // Without VLENGTH no NEWLEN at all.
  roundTrip(MakePicture(Pattern::Noise, 40, 256, 11), {}, "256 lines plain");
  // Only the two stripes, ending with the 0x02 of their marker.
  EXPECT_EQ(ReadJbigLayout(bytes_).elements.size(), 2u);
  EXPECT_EQ(bytes_.back(), 0x02);
}

TEST_F(JbigEncoder, NewLengthShortensTheImage) {
  const BilevelPicture p = MakePicture(Pattern::Halftone, 77, 400, 12);
  Encoding e;
  e.options = JBIG_OPTION_VLENGTH | JBIG_OPTION_TPBON;
  e.newLength = 300;
  roundTrip(p, e, "400 -> 300");
  // 300 lines at L0 128 give 128, 128 and 44.
  EXPECT_EQ(ReadJbigLayout(bytes_).stripes(), 3u);
  // Without VLENGTH: error 9, and it sticks.
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(JBIG_Encoder_SetNewLength(&s_, 5), JBIG_ERROR_NEWLEN);
  // The refused NEWLEN stays: the next setter returns the same error.
  EXPECT_EQ(JBIG_Encoder_SetImageSize(&s_, 8, 8), JBIG_ERROR_NEWLEN);
  // Growing after the header, or a length whose NEWLEN stripe has passed: 14.
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 8, 300);
  JBIG_Encoder_SetOptions(&s_, JBIG_OPTION_VLENGTH);
  ASSERT_EQ(JBIG_Encoder_Start(&s_), 0);
  // 301 is longer than the 300 lines declared in the header.
  EXPECT_EQ(JBIG_Encoder_SetNewLength(&s_, 301), JBIG_ERROR_YD);
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 8, 300);
  JBIG_Encoder_SetOptions(&s_, JBIG_OPTION_VLENGTH);
  ASSERT_EQ(JBIG_Encoder_StartData(&s_), 0);
  EXPECT_EQ(JBIG_Encoder_SetNewLength(&s_, 100), JBIG_ERROR_YD);  // no complete stripe
}

TEST_F(JbigEncoder, StuffingFollowsEveryCodedFF) {
  // Noise codes to nearly random bytes: many 0xFF among them.
  roundTrip(MakePicture(Pattern::Noise, 512, 200, 13), {}, "noise");
  size_t ff = 0;
  // Starting at 20 skips the header. The byte after each 0xFF must be 0x00 stuffing or 0x02 of a
  // marker, and the step over it keeps it from being read again.
  for (size_t i = 20; i + 1 < bytes_.size(); ++i)
    if (bytes_[i] == 0xFF) {
      ++ff;
      EXPECT_TRUE(bytes_[i + 1] == 0x00 || bytes_[i + 1] == 0x02) << i;
      ++i;
    }
  // Makes sure the noise produced enough 0xFF bytes for the check to mean anything.
  EXPECT_GT(ff, 10u);
}

TEST_F(JbigEncoder, SizeLimitsAndParameterChecks) {
  // 32768 is the widest picture Start accepts; 32769 is refused below.
  const BilevelPicture p = MakePicture(Pattern::Checkerboard, 32768, 1);
  roundTrip(p, {}, "32768");
  struct Case {
    uint32_t xd, yd, l0, p, mx;
    int32_t error;
  };
  const Case cases[] = {{32769, 1, 128, 1, 0, JBIG_ERROR_XD}, {0, 1, 128, 1, 0, JBIG_ERROR_XD},
                        {8, 0, 128, 1, 0, JBIG_ERROR_YD},     {8, 1, 0, 1, 0, JBIG_ERROR_L0},
                        {8, 1, 128, 2, 0, JBIG_ERROR_P},      {8, 1, 128, 1, 128, JBIG_ERROR_MX},
                        {8, 1, 128, 1, 127, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(init(), 0);
    JBIG_Encoder_SetImageSize(&s_, c.xd, c.yd);
    JBIG_Encoder_SetStripeLines(&s_, c.l0);
    JBIG_Encoder_SetPlanes(&s_, c.p);
    JBIG_Encoder_SetMX(&s_, c.mx);
    EXPECT_EQ(JBIG_Encoder_Start(&s_), c.error) << c.xd << " " << c.yd;
    // Start writes the 20-byte header only when no error is found.
    EXPECT_EQ(bytes_.size(), c.error == 0 ? 20u : 0u);
  }
}

TEST_F(JbigEncoder, PhasesAndStickyErrors) {
  // Two bytes: one line of the 16-pixel width.
  const uint8_t line[2] = {0xF0, 0x0F};
  // EncodeLine after Start without StartData.
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 16, 4);
  ASSERT_EQ(JBIG_Encoder_Start(&s_), 0);
  EXPECT_EQ(s_.phase, JBIG_PHASE_STARTED);
  EXPECT_EQ(JBIG_Encoder_EncodeLine(&s_, line), JBIG_ERROR_PHASE);
  EXPECT_EQ(JBIG_Encoder_StartData(&s_), JBIG_ERROR_PHASE);  // sticks
  // While an error is set, the queries return 0.
  EXPECT_EQ(JBIG_Encoder_GetXD(&s_), 0u);                      // queries give 0
  EXPECT_EQ(JBIG_Encoder_GetError(&s_), JBIG_ERROR_PHASE);
  // Init with a wrong record size or mode 3 keeps the earlier error.
  EXPECT_EQ(JBIG_Encoder_Init(&s_, 0, 1, 4, JBIG_ENCODER_RECORD_BYTES - 1), JBIG_ERROR_VERSION);
  EXPECT_EQ(JBIG_Encoder_GetError(&s_), JBIG_ERROR_PHASE);
  EXPECT_EQ(JBIG_Encoder_Init(&s_, 3, 1, 4, JBIG_ENCODER_RECORD_BYTES), JBIG_ERROR_MODE);
  EXPECT_EQ(JBIG_Encoder_Init(&s_, 0, 1, 3, JBIG_ENCODER_RECORD_BYTES), JBIG_ERROR_VERSION);
  EXPECT_EQ(JBIG_Encoder_GetError(&s_), JBIG_ERROR_PHASE);
  // A good Init clears it; setters after Start are refused.
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(s_.phase, JBIG_PHASE_INITIALISED);
  JBIG_Encoder_SetImageSize(&s_, 16, 4);
  JBIG_Encoder_SetStripeLines(&s_, 2);
  // StartData without Start writes no header, so the output stays empty until a stripe closes.
  ASSERT_EQ(JBIG_Encoder_StartData(&s_), 0);  // no header
  EXPECT_TRUE(bytes_.empty());
  EXPECT_EQ(s_.phase, JBIG_PHASE_DATA);
  ASSERT_EQ(JBIG_Encoder_EncodeLine(&s_, line), 0);
  EXPECT_EQ(s_.phase, JBIG_PHASE_IN_STRIPE);
  EXPECT_EQ(JBIG_Encoder_GetStripeLinesDone(&s_), 1u);
  ASSERT_EQ(JBIG_Encoder_EncodeLine(&s_, line), 0);
  // With L0 2, the second line closes stripe 0, so one stripe is done and two lines in all.
  EXPECT_EQ(s_.phase, JBIG_PHASE_BETWEEN_STRIPES);
  EXPECT_EQ(JBIG_Encoder_GetStripe(&s_), 1u);
  EXPECT_EQ(JBIG_Encoder_GetLinesDone(&s_), 2u);
  // Finish before YD lines: the open stripe is not flushed.
  ASSERT_EQ(JBIG_Encoder_EncodeLine(&s_, line), 0);
  const size_t before = bytes_.size();
  EXPECT_EQ(JBIG_Encoder_Finish(&s_), 0);
  EXPECT_EQ(s_.phase, JBIG_PHASE_FINISHED);
  EXPECT_EQ(bytes_.size(), before);
  EXPECT_EQ(JBIG_Encoder_EncodeLine(&s_, line), JBIG_ERROR_PHASE);
  EXPECT_EQ(JBIG_Encoder_SetOptions(&s_, 0), JBIG_ERROR_PHASE);
  // Lines past YD do nothing; the queries then give YD and L0.
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 16, 1);
  ASSERT_EQ(JBIG_Encoder_StartData(&s_), 0);
  ASSERT_EQ(JBIG_Encoder_EncodeLine(&s_, line), 0);
  const size_t after = bytes_.size();
  // YD is 1, so this second line is dropped and writes nothing.
  EXPECT_EQ(JBIG_Encoder_EncodeLine(&s_, line), 0);
  EXPECT_EQ(bytes_.size(), after);
  EXPECT_EQ(JBIG_Encoder_GetLinesDone(&s_), 1u);
  // Past YD the stripe query reports the default L0 of 128, and the 16-pixel width gives 2 bytes a
  // line.
  EXPECT_EQ(JBIG_Encoder_GetStripeLinesDone(&s_), 128u);
  EXPECT_EQ(JBIG_Encoder_GetLineBytes(&s_), 2u);
  // The first error set wins, and Finish returns it.
  EXPECT_EQ(JBIG_Encoder_SetError(&s_, 77), 77);
  EXPECT_EQ(JBIG_Encoder_SetError(&s_, 78), 77);
  EXPECT_EQ(JBIG_Encoder_Finish(&s_), 77);
}

// Widths that end inside a byte, and one byte past a 32-bit word (40; the
// pixel registers are 32 bits): a line is (XD + 7) / 8 bytes, and whatever a
// line holds past XD (the bits of its last byte, the byte after it) changes
// nothing, with typical prediction too, where each pair of equal lines differs
// only there. jbigkit decodes the entity to the clean picture.
TEST_F(JbigEncoder, BitsBeyondTheWidthAreIgnored) {
  struct Case {
    uint32_t width, lineBytes;
  };
  for (const Case c : {Case{1, 1}, Case{7, 1}, Case{9, 2}, Case{13, 2}, Case{40, 5}})
    for (const uint8_t options : {uint8_t{0}, uint8_t{JBIG_OPTION_TPBON}}) {
      SCOPED_TRACE(testing::Message() << "width " << c.width << " options " << int{options});
      // Every line twice.
      const BilevelPicture half = MakePicture(Pattern::Noise, c.width, 20, c.width);
      BilevelPicture p;
      p.width = c.width;
      p.height = 40;
      for (uint32_t y = 0; y < p.height; ++y)
        p.bits.insert(p.bits.end(), half.row(y / 2), half.row(y / 2) + half.rowBytes());
      ASSERT_EQ(p.rowBytes(), c.lineBytes);
      roundTrip(p, {options, 128, 0, {}, 0}, "clean");
      const std::vector<uint8_t> clean = bytes_;
      // Rows of a byte more, with other bits past the width on every line.
      std::vector<std::vector<uint8_t>> rows;
      for (uint32_t y = 0; y < p.height; ++y) {
        std::vector<uint8_t> row(p.row(y), p.row(y) + c.lineBytes);
        // A mask of the bits past the width in the last byte. For example, width 13 gives 13 mod 8
        // = 5 and a mask of 0xFF >> 5 = 0x07. Width 40 gives a shift of 8 and no mask, leaving
        // only the extra byte.
        const uint8_t pad = static_cast<uint8_t>(0xFF >> (c.width % 8 == 0 ? 8 : c.width % 8));
        // The junk differs from line to line, so the pairs of equal lines differ only past the
        // width.
        row.back() |= static_cast<uint8_t>((y * 0x35 + 0x5A) & pad);
        row.push_back(static_cast<uint8_t>(y * 0x47 + 0x93));
        rows.push_back(row);
      }
      ASSERT_EQ(init(), 0);
      ASSERT_EQ(JBIG_Encoder_SetImageSize(&s_, p.width, p.height), 0);
      ASSERT_EQ(JBIG_Encoder_SetOptions(&s_, options), 0);
      ASSERT_EQ(JBIG_Encoder_Start(&s_), 0);
      EXPECT_EQ(JBIG_Encoder_GetLineBytes(&s_), c.lineBytes);
      ASSERT_EQ(JBIG_Encoder_StartData(&s_), 0);
      for (const std::vector<uint8_t>& row : rows)
        ASSERT_EQ(JBIG_Encoder_EncodeLine(&s_, row.data()), 0);
      ASSERT_EQ(JBIG_Encoder_Finish(&s_), 0);
      // The padded rows must give byte for byte the entity of the clean picture.
      EXPECT_EQ(bytes_, clean);
    }
}

struct Source {
  const BilevelPicture* picture;
  uint32_t next = 0;
};

// The line source hands out the picture's rows in order and gives null once all rows are sent.
const uint8_t* nextLine(JBIG_Encoder*, void* user) {
  auto* source = static_cast<Source*>(user);
  if (source->next >= source->picture->height) return nullptr;
  return source->picture->row(source->next++);
}

TEST_F(JbigEncoder, EncodeAllTakesLinesFromTheSource) {
  const BilevelPicture p = MakePicture(Pattern::Text, 90, 140, 15);
  const std::vector<uint8_t> lineByLine = encode(p, {});
  ASSERT_EQ(init(), 0);
  Source source{&p};
  JBIG_Encoder_SetImageSize(&s_, 90, 140);
  JBIG_Encoder_SetLineSource(&s_, nextLine, &source);
  ASSERT_EQ(JBIG_Encoder_EncodeAll(&s_), 0);
  EXPECT_EQ(s_.phase, JBIG_PHASE_FINISHED);
  // No header from EncodeAll: the rest equals the line-by-line entity.
  EXPECT_EQ(bytes_, std::vector<uint8_t>(lineByLine.begin() + 20, lineByLine.end()));
  // The default source: error 4.
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 8, 2);
  // No line source was set, so EncodeAll fails on its first line.
  EXPECT_EQ(JBIG_Encoder_EncodeAll(&s_), JBIG_ERROR_NO_LINE);
}

TEST_F(JbigEncoder, NegotiationAsksEachParameter) {
  struct Asked {
    std::vector<int32_t> indices;
    std::vector<uint32_t> suggestions;
  } asked;
  // On entry *answer holds the encoder's suggestion, which is logged. Only the MX and L0 answers
  // are changed.
  auto hook = [](JBIG_Encoder*, int32_t index, uint32_t, uint32_t* answer, void* user) {
    auto* a = static_cast<Asked*>(user);
    a->indices.push_back(index);
    a->suggestions.push_back(*answer);
    if (index == JBIG_ASK_MX) *answer = 8;
    if (index == JBIG_ASK_L0) *answer = 16;
  };
  // Mode 1, with a YD of 0.
  ASSERT_EQ(JBIG_Encoder_Init(&s_, 1, 1, 4, JBIG_ENCODER_RECORD_BYTES), 0);
  JBIG_Encoder_SetOutput(&s_, collect, &bytes_);
  JBIG_Encoder_SetImageSize(&s_, 40, 0);
  JBIG_Encoder_SetNegotiation(&s_, 1);
  JBIG_Encoder_SetNegotiationHook(&s_, hook, &asked);
  ASSERT_EQ(JBIG_Encoder_Start(&s_), 0);
  EXPECT_EQ(asked.indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(asked.suggestions,
            (std::vector<uint32_t>{0, 0, 1, 40, 0xFFFFFFFFu, 128, 127, 0, 1}));
  EXPECT_EQ(JBIG_Encoder_GetMX(&s_), 8u);
  EXPECT_EQ(JBIG_Encoder_GetL0(&s_), 16u);
  // The options come back as VLENGTH although none were set.
  EXPECT_EQ(JBIG_Encoder_GetOptions(&s_), JBIG_OPTION_VLENGTH);
  // AT requests ask 9-11.
  ASSERT_EQ(JBIG_Encoder_StartData(&s_), 0);
  asked.indices.clear();
  EXPECT_EQ(JBIG_Encoder_MoveAT(&s_, 0, 6), 0);
  EXPECT_EQ(asked.indices, (std::vector<int32_t>{9, 10, 11}));
  // Without a hook the suggestions stand (mode 0: L0 as set).
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 40, 9);
  JBIG_Encoder_SetStripeLines(&s_, 5);
  JBIG_Encoder_SetNegotiation(&s_, 1);
  ASSERT_EQ(JBIG_Encoder_Start(&s_), 0);
  EXPECT_EQ(JBIG_Encoder_GetMX(&s_), 127u);
  EXPECT_EQ(JBIG_Encoder_GetL0(&s_), 5u);
}

struct ByteFeed {
  std::vector<uint8_t> bytes;
  size_t next = 0;
};

int32_t feedByte(JBIG_Encoder*, void* user) {
  auto* feed = static_cast<ByteFeed*>(user);
  // Returns -1 once the bytes run out.
  return feed->next < feed->bytes.size() ? feed->bytes[feed->next++] : -1;
}

TEST_F(JbigEncoder, ReadHeaderFillsAndChecksTheParameters) {
  const std::vector<uint8_t> bie = encode(MakePicture(Pattern::Text, 333, 17, 16),
                                          {JBIG_OPTION_LRLTWO | JBIG_OPTION_TPBON, 8, 12, {}, 0});
  // The feed starts at byte 2. The first two bytes are pushed back in reverse, so bie[0] is read
  // first.
  ByteFeed feed{std::vector<uint8_t>(bie.begin() + 2, bie.begin() + 20)};
  ASSERT_EQ(JBIG_Encoder_Init(&s_, 0, 1, 4, JBIG_ENCODER_RECORD_BYTES), 0);
  ASSERT_EQ(JBIG_Encoder_SetByteSource(&s_, feedByte, &feed), 0);
  // The first two bytes come back from the push-back store (last pushed first).
  ASSERT_EQ(JBIG_Encoder_PushBack(&s_, bie[1]), 0);
  ASSERT_EQ(JBIG_Encoder_PushBack(&s_, bie[0]), 0);
  ASSERT_EQ(JBIG_Encoder_ReadHeader(&s_), 0);
  EXPECT_EQ(JBIG_Encoder_GetXD(&s_), 333u);
  EXPECT_EQ(JBIG_Encoder_GetYD(&s_), 17u);
  EXPECT_EQ(JBIG_Encoder_GetL0(&s_), 8u);
  EXPECT_EQ(JBIG_Encoder_GetMX(&s_), 12u);
  EXPECT_EQ(JBIG_Encoder_GetOptions(&s_), static_cast<uint32_t>(JBIG_OPTION_LRLTWO | JBIG_OPTION_TPBON));
  struct Case {
    uint32_t xd, yd;
    int32_t error;
  };
  // Each case rewrites XD in bytes 4 to 7 and YD in bytes 8 to 11, most significant byte first.
  // For example, 32769 becomes 00 00 80 01.
  for (const Case& c : {Case{32769, 5, JBIG_ERROR_XD}, Case{0, 5, JBIG_ERROR_XD},
                        Case{32768, 0, JBIG_ERROR_YD}, Case{32768, 1, 0}}) {
    ByteFeed f{std::vector<uint8_t>(bie.begin(), bie.begin() + 20)};
    for (int i = 0; i < 4; ++i) {
      f.bytes[4 + i] = static_cast<uint8_t>(c.xd >> (24 - 8 * i));
      f.bytes[8 + i] = static_cast<uint8_t>(c.yd >> (24 - 8 * i));
    }
    ASSERT_EQ(JBIG_Encoder_Init(&s_, 0, 1, 4, JBIG_ENCODER_RECORD_BYTES), 0);
    JBIG_Encoder_SetByteSource(&s_, feedByte, &f);
    EXPECT_EQ(JBIG_Encoder_ReadHeader(&s_), c.error) << c.xd << " " << c.yd;
  }
  // A short source: error 4; a full push-back store refuses a ninth byte.
  ByteFeed shortFeed{std::vector<uint8_t>(5, 0)};
  ASSERT_EQ(JBIG_Encoder_Init(&s_, 0, 1, 4, JBIG_ENCODER_RECORD_BYTES), 0);
  JBIG_Encoder_SetByteSource(&s_, feedByte, &shortFeed);
  EXPECT_EQ(JBIG_Encoder_ReadHeader(&s_), JBIG_ERROR_NO_LINE);
  ASSERT_EQ(JBIG_Encoder_Init(&s_, 0, 1, 4, JBIG_ENCODER_RECORD_BYTES), 0);
  // The push-back store holds eight bytes.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(JBIG_Encoder_PushBack(&s_, 1), 0);
  EXPECT_NE(JBIG_Encoder_PushBack(&s_, 1), 0);
}

TEST_F(JbigEncoder, LineHelpersCopyAndRepeat) {
  ASSERT_EQ(init(), 0);
  JBIG_Encoder_SetImageSize(&s_, 12, 3);
  ASSERT_EQ(JBIG_Encoder_StartData(&s_), 0);
  const uint8_t first[2] = {0xAB, 0xCF};
  ASSERT_EQ(JBIG_Encoder_EncodeLine(&s_, first), 0);
  // The line just coded is now the previous one: repeat it into the current.
  ASSERT_EQ(JBIG_Encoder_RepeatPreviousLine(&s_), 0);
  uint8_t copy[2] = {};
  ASSERT_EQ(JBIG_Encoder_CopyCurrentLine(&s_, copy), 0);
  EXPECT_EQ(copy[0], 0xAB);
  // The width of 12 keeps only the top four bits of the second byte: 0xCF gives 0xC0.
  EXPECT_EQ(copy[1], 0xC0);  // bits past 12 cleared
}

}  // namespace
