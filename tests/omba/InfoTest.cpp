// The parameter block: defaults, setters, normalization and derived sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "omba/Info.h"

using omba::Info;
using omba::Status;

namespace {

// The setter runs after set_image(10, 2, 8). error is the expected status number, with -1 for
// none; normalize_omba_info must return that number, or 0 when it is -1.
struct NormCase {
  const char* name;
  std::function<void(Info&)> set;
  int error;  // -1: none
};

}  // namespace

// Normalization fills the run limit, the reference list, the marker table and the unit count. Here
// the unit count equals the width, 100.
TEST(OmbaInfo, FreshBlockNormalizesToDefaults) {
  Status status;
  Info info;
  info.set_status(&status);
  info.set_image(100, 10, 8);
  EXPECT_EQ(info.normalize_omba_info(), 0);
  EXPECT_TRUE(status.is_clear());
  EXPECT_EQ(info.max_run, 17057);
  const int refs[5] = {1, 129, 128, 130, 131};
  EXPECT_EQ(std::memcmp(info.referers, refs, sizeof refs), 0);
  EXPECT_EQ(info.marker_table, 6);
  EXPECT_EQ(info.units, 100);
  EXPECT_STREQ(Info::version(), "2.4.2");
}

// Status 111 covers depth, tag, width and ihdr extra; 112 covers references, operators and tables;
// 113 covers sampling, chroma and transform. The table checks only status and return value, so the
// two run-limit cases are repeated below to check max_run itself.
TEST(OmbaInfo, NormalizationTable) {
  const NormCase cases[] = {
      {"run table 2 gives 1040", [](Info& i) { i.set_tables(2, 1, 6); }, -1},
      {"run above 17057", [](Info& i) { i.set_max_run(20000); }, -1},
      {"bits 12", [](Info& i) { i.bits = 12; }, 111},
      {"tag bits 4", [](Info& i) { i.set_tag(4, 0); }, 111},
      {"tag first 2", [](Info& i) { i.set_tag(1, 2); }, 111},
      {"ihdr extra 196", [](Info& i) { i.set_ihdr_extra(196); }, 111},
      {"ihdr extra 195", [](Info& i) { i.set_ihdr_extra(195); }, -1},
      {"tag on packed pixels", [](Info& i) { i.bits = 4, i.set_tag(1, 0); }, 111},
      {"negative width", [](Info& i) { i.width = -1; }, 111},
      {"1 5 255 differ 1",
       [](Info& i) {
         const int r[] = {1, 5, 255};
         i.set_referers(r);
         i.differ = 1;
       },
       -1},
      {"1 5 255 differ 2",
       [](Info& i) {
         const int r[] = {1, 5, 255};
         i.set_referers(r);
         i.differ = 2;
       },
       112},
      {"code 200 before 255",
       [](Info& i) {
         const int r[] = {1, 200, 255};
         i.set_referers(r);
       },
       112},
      {"third line refused",
       [](Info& i) {
         const int r[] = {1, 241, 255};
         i.set_referers(r);
       },
       112},
      {"error operator 4", [](Info& i) { i.set_operators(4, 1); }, 112},
      {"error table 5", [](Info& i) { i.error_table = 5; }, 112},
      {"marker table 4", [](Info& i) { i.marker_table = 4; }, 112},
      {"transform without chroma", [](Info& i) { i.bits = 24, i.set_transform(1); }, 113},
      {"transform at 8 bits",
       [](Info& i) { i.set_chroma(1), i.set_transform(1); }, 113},
      {"sampling at 4 bits", [](Info& i) { i.bits = 4, i.set_sampling(2, 1); }, 113},
      {"sampling 3", [](Info& i) { i.set_sampling(3, 1); }, 113},
      {"transform 24 bits",
       [](Info& i) { i.bits = 24, i.set_chroma(2), i.set_transform(2), i.set_sampling(2, 2); },
       -1},
  };
  // A fresh status and block for each case, so no status carries over from one case to the next.
  for (const NormCase& c : cases) {
    Status status;
    Info info;
    info.set_status(&status);
    info.set_image(10, 2, 8);
    c.set(info);
    const int r = info.normalize_omba_info();
    EXPECT_EQ(status.number(), c.error) << c.name;
    EXPECT_EQ(r, c.error == -1 ? 0 : c.error) << c.name;
  }
  // Run table 2 brings max_run to 1040, and a request of 20000 is cut to 17057, in both cases
  // without a status.
  Info a;
  a.set_image(4, 1, 8);
  a.set_tables(2, 1, 6);
  a.normalize_omba_info();
  EXPECT_EQ(a.max_run, 1040);
  Info b;
  b.set_image(4, 1, 8);
  b.set_max_run(20000);
  b.normalize_omba_info();
  EXPECT_EQ(b.max_run, 17057);
}

// The entries after 255 read back as 255, so index 4 holds 255, not 7.
TEST(OmbaInfo, SettersAndPresets) {
  Status status;
  Info i;
  i.set_status(&status);
  const int refs[] = {129, 240, 3, 255, 7};
  i.set_referers(refs);
  EXPECT_EQ(i.referers[3], 255);
  EXPECT_EQ(i.referers[4], 255);
  // Checks only that these feature bits are set.
  EXPECT_EQ(i.features[0] & 0x5000800u, 0x5000800u);
  // A differ of 3 is refused with status 110.
  i.set_differ(3);
  EXPECT_EQ(status.number(), 110);
  i.set_tables(1, 1, 5);
  EXPECT_EQ(i.features[0] & 0x20000001u, 0x20000001u);
  // Asking for marker 4 leaves marker table 6.
  i.enable_marker(4);
  EXPECT_EQ(i.marker_table, 6);
  i.enable_option(5);
  i.enable_extension();
  EXPECT_EQ(i.features[1], 0x2000001u);

  // Presets depend on depth: 8 bits gives initial colour 0 and marker table 5; the 24-bit preset
  // gives 0xFF and puts its second argument, 17, as the last reference; the 1-bit profile ends the
  // list with 5.
  Info eight;
  eight.set_image(1, 1, 8);
  eight.set_v1_default();
  EXPECT_EQ(eight.initial_colour, 0);
  EXPECT_EQ(eight.marker_table, 5);
  Info rgb;
  rgb.set_image(1, 1, 24);
  rgb.set_v1_preset(1, 17);
  EXPECT_EQ(rgb.initial_colour, 0xFF);
  EXPECT_EQ(rgb.error_operator, 2);
  EXPECT_EQ(rgb.differ, 3);
  EXPECT_EQ(rgb.error_table, 3);
  EXPECT_EQ(rgb.run_table, 2);
  EXPECT_EQ(rgb.referers[4], 17);
  Info mono;
  mono.set_image(1, 1, 1);
  mono.set_v1_profile(true);
  EXPECT_EQ(mono.referers[4], 5);
  Status none;
  Info zero;
  zero.set_status(&none);
  // On a block with no image set, the default preset sets status 114.
  zero.set_v1_default();
  EXPECT_EQ(none.number(), 114);

  // Only the values checked here are tied to the record: max_run 100, initial colour 0xFF, initial
  // tag 3 and marker table 5.
  omba::AprmRecord aprm{100, {2, 129, 255, 255, 255}, 1, 2, 3, 2, 4, 5, 0x03FF};
  Info a;
  a.set_aprm(aprm);
  EXPECT_EQ(a.max_run, 100);
  EXPECT_EQ(a.initial_colour, 0xFF);
  EXPECT_EQ(a.initial_tag, 3);
  EXPECT_EQ(a.marker_table, 5);
}

// Raw line bytes ignore sampling: 24 bits at width 5 gives 15 for every pattern. One bit at width
// 17 gives 3 bytes, and a tag turns 24 bits into 4-byte groups and 20 raw bytes. At 2x2, chroma 1
// gives 6-byte groups and 3 units, and chroma 2 gives 3-byte groups and 6 units.
TEST(OmbaInfo, DerivedSizes) {
  struct Size {
    int bits, tag, h, v, chroma, transform, width;
    int group, units, raw_line;
  };
  const Size sizes[] = {
      {1, 0, 1, 1, 0, 0, 17, 1, 3, 3},   {2, 0, 1, 1, 0, 0, 5, 1, 2, 2},
      {4, 0, 1, 1, 0, 0, 5, 1, 3, 3},    {24, 1, 1, 1, 0, 0, 5, 4, 5, 20},
      {24, 0, 2, 2, 1, 1, 5, 6, 3, 15},  {24, 0, 2, 2, 2, 1, 5, 3, 6, 15},
      {24, 1, 2, 1, 1, 1, 5, 5, 3, 20},  {24, 0, 1, 2, 2, 1, 5, 2, 10, 15},
      {24, 0, 1, 1, 2, 2, 5, 3, 5, 15},  {32, 1, 2, 2, 0, 0, 5, 5, 3, 25},
  };
  for (const Size& s : sizes) {
    Info i;
    i.set_image(s.width, 1, s.bits);
    i.set_tag(s.tag, 0);
    i.set_sampling(s.h, s.v);
    i.set_chroma(s.chroma);
    i.set_transform(s.transform);
    EXPECT_EQ(i.pixel_group_bytes(), s.group) << s.bits << " " << s.h << s.v << s.chroma;
    EXPECT_EQ(i.units_per_line(), s.units) << s.bits << " " << s.h << s.v << s.chroma;
    EXPECT_EQ(i.raw_line_bytes(), s.raw_line);
  }
}
