// Round trips through the encoder and decoder cores over a table of
// parameters and images: lossless settings give every line back.
#include <gtest/gtest.h>

#include <string>

#include "OmbaHarness.h"

using namespace ombatest;

namespace {

// One named parameter set. Several cases share a name, so the test adds the case index to its
// messages.
struct Case {
  const char* name;
  Params p;
};

// Lists the lossless cases: each depth alone, each tag width and tag position at 8, 24 and 32
// bits, separated streams, every error table with every error operator, and one-off cases for
// tables, run limit and reference lists. Width is left for the test to set.
std::vector<Case> lossless_cases() {
  std::vector<Case> cases;
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    Params p;
    p.bits = bits;
    cases.push_back({"bits", p});
  }
  for (int tag_bits : {1, 2, 3}) {
    for (int first : {0, 1}) {
      for (int bits : {8, 24, 32}) {
        Params p;
        p.bits = bits;
        p.tag_bits = tag_bits;
        p.tag_first = first;
        p.initial_tag = 1;
        p.initial_colour = 0xFF;
        cases.push_back({"tag", p});
      }
    }
  }
  for (int bits : {8, 16, 24, 32}) {
    Params p;
    p.bits = bits;
    p.separated = true;
    // In separated mode only the 32-bit case gets a tag.
    p.tag_bits = bits == 32 ? 2 : 0;
    cases.push_back({"separated", p});
  }
  for (int et = 1; et <= 4; ++et) {
    for (int op = 1; op <= 3; ++op) {
      Params p;
      p.bits = 24;
      p.error_table = et;
      p.error_operator = op;
      p.tag_bits = 3;
      // The tag operator mirrors the error operator: op 1 pairs with tag operator 3, and op 3 with
      // 1.
      p.tag_operator = 4 - op;
      cases.push_back({"errors", p});
    }
  }
  {
    Params p;
    p.run_table = 2;
    p.marker_table = 5;
    cases.push_back({"run2_marker5", p});
  }
  {
    Params p;
    p.max_run = 5;
    p.bits = 16;
    cases.push_back({"max_run_5", p});
  }
  {
    Params p;
    // The lists here leave out the closing 255, because make_info appends it.
    p.referers = {2, 240, 129, 32, 131};
    p.differ = 2;
    p.bits = 24;
    cases.push_back({"left_k_ruc", p});
  }
  {
    Params p;
    p.referers = {240, 1, 3};
    p.differ = 1;
    p.bits = 32;
    p.separated = true;
    cases.push_back({"ruc_first", p});
  }
  {
    Params p;
    p.referers = {129};
    cases.push_back({"single_reference", p});
  }
  {
    Params p;
    p.referers = {128, 131, 5, 17, 240};
    p.differ = 4;
    p.bits = 8;
    p.tag_bits = 2;
    p.initial_colour = 0x00;
    p.initial_tag = 3;
    cases.push_back({"ruc_differ_uneven_initial", p});
  }
  return cases;
}

// The line count is checked first, so a short decode stops before missing lines are indexed. The
// status shows why decoding ended.
void expect_same(const Image& want, const Decoded& got, const std::string& what) {
  ASSERT_EQ(got.lines.size(), want.size()) << what << " status " << got.status;
  for (size_t y = 0; y < want.size(); ++y) {
    ASSERT_EQ(got.lines[y], want[y]) << what << " line " << y;
  }
}

}  // namespace

// Every case runs at widths 1, 3, 37 and 301 with three images: five flat lines, 24 office-like
// lines and 6 noise lines. Encoding must end with status -1 (clear) and a positive terminate
// result, and decoding with -1 and a terminate result of 0.
TEST(OmbaCoreRoundTrip, LosslessParameterTableOverImages) {
  int index = 0;
  for (const Case& c : lossless_cases()) {
    for (int width : {1, 3, 37, 301}) {
      Params p = c.p;
      p.width = width;
      const std::string what = std::string(c.name) + " #" + std::to_string(index) + " width " +
                               std::to_string(width);
      for (int kind = 0; kind < 3; ++kind) {
        Image img;
        // Without a tag, each byte of the flat image is the initial colour.
        if (kind == 0) img = Image(5, Line(static_cast<size_t>(raw_line_bytes(p)),
                                         static_cast<uint8_t>(p.initial_colour)));
        if (kind == 1) img = office_image(p, 24, 7u + static_cast<uint32_t>(index));
        // Odd cases get only the values 0 to 3, and even cases the full byte range.
        if (kind == 2) img = noise_image(p, 6, 11u + static_cast<uint32_t>(index), index % 2 ? 4 : 256);
        // With a tag, the flat fill would also put the colour byte into the tag byte, beyond the
        // tag mask. A one-line office image is always its masked background line, so that line is
        // repeated five times.
        if (kind == 0 && p.tag_bits != 0) img = office_image(p, 1, 1) , img.resize(1),
                                          img = Image(5, img[0]);
        const Encoded e = encode(p, img);
        ASSERT_EQ(e.status, -1) << what;
        ASSERT_GT(e.terminate_result, 0) << what;
        const Decoded d = decode(p, e, static_cast<int>(img.size()));
        ASSERT_EQ(d.status, -1) << what << " kind " << kind;
        expect_same(img, d, what + " kind " + std::to_string(kind));
        EXPECT_EQ(d.terminate_result, 0) << what;
      }
    }
    ++index;
  }
}

// Width 4000 at 1, 8 and 32 bits: twelve office lines followed by eight zero lines.
TEST(OmbaCoreRoundTrip, WideLinesAndLongRuns) {
  for (int bits : {1, 8, 32}) {
    Params p;
    p.bits = bits;
    p.width = 4000;
    Image img = office_image(p, 12, 5);
    // Flat lines give runs far beyond one line and beyond the maximum run.
    for (int y = 0; y < 8; ++y) img.push_back(Line(static_cast<size_t>(raw_line_bytes(p)), 0));
    const Encoded e = encode(p, img);
    const Decoded d = decode(p, e, static_cast<int>(img.size()));
    ASSERT_EQ(d.status, -1);
    expect_same(img, d, "bits " + std::to_string(bits));
  }
}
