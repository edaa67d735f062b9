// Pages through the codec and back through the test decoder, in every layout,
// pixel type, tag setting and descriptor, at widths from 1 to 8000.
#include <gtest/gtest.h>

#include "EdgeSink2/Omba2/Omba2TestSupport.h"

namespace {

struct RoundTrip {
  const char* name;
  Omba2Config config;
};

std::vector<RoundTrip> configurations() {
  std::vector<RoundTrip> out;
  const ES_PixelFormat gray{0, 1, 0, 0}, gray1{1, 1, 0, 0}, cmyk{4, 4, 0, 1};
  const ES_PixelFormat rgbLast{2, 4, 2, 1}, rgbFirst{2, 4, 1, 1}, bgrLast{3, 4, 2, 2};
  for (int32_t layout : {1, 4, 5})
    for (int32_t tag : {0, 2, 3}) {
      out.push_back({"gray", {layout, gray, 8, tag}});
      out.push_back({"cmyk", {layout, cmyk, 8, layout == 1 ? 0 : tag}});
    }
  out.push_back({"one-bit gray", {1, gray1, 1, 0}});
  out.push_back({"one-bit gray, symbols", {5, gray, 1, 2}});
  for (int32_t tag : {0, 2, 3, 8, 255, 0x01000008, 0x02000003}) {
    out.push_back({"rgb, spare last", {1, rgbLast, 8, tag}});
    out.push_back({"rgb, spare first", {1, rgbFirst, 8, tag}});
    out.push_back({"bgr", {1, bgrLast, 8, tag}});
  }
  return out;
}

TEST(Omba2RoundTrip, EveryFormatComesBackExactlyInBothDescriptors) {
  std::mt19937 random(2601);
  for (const RoundTrip& c : configurations())
    for (int32_t flag : {1, 0})
      for (int32_t width : {1, 2, 5, 33, 300}) {
        Omba2Config config = c.config;
        config.flag = flag;
        SCOPED_TRACE(testing::Message() << c.name << " layout " << config.layout << " tag "
                                        << config.tagMode << " flag " << flag << " width " << width);
        const int32_t height = width < 10 ? 9 : 14;
        Omba2Harness h(config, width, height);
        ASSERT_NE(h.codec(), nullptr);
        const int32_t units = config.bits == 1 ? (width + 7) / 8 : width;
        const Omba2Page page = RandomOmba2Page(random, units, config.format.bytesPerPixel, height);
        ASSERT_EQ(h.encode(page), 0);
        EXPECT_EQ(h.compare(page, h.decode(page)), "");
        EXPECT_EQ(h.pool()->freeSpanCount, h.pool()->spanLineCount);
        EXPECT_FALSE(h.planes().anyOpen());
      }
}

TEST(Omba2RoundTrip, WideAndTallPagesWithLongRuns) {
  std::mt19937 random(2602);
  PageShape shape;
  shape.maxRun = 400;
  for (const Omba2Config& config :
       {Omba2Config{1, {4, 4, 0, 1}, 8, 0}, Omba2Config{4, {4, 4, 0, 1}, 8, 2},
        Omba2Config{5, {0, 1, 0, 0}, 8, 3}, Omba2Config{1, {2, 4, 2, 1}, 8, 8, 0}}) {
    SCOPED_TRACE(testing::Message() << "layout " << config.layout << " type " << config.format.type);
    Omba2Harness h(config, 8000, 12);
    const Omba2Page page = RandomOmba2Page(random, 8000, config.format.bytesPerPixel, 12, shape);
    ASSERT_EQ(h.encode(page), 0);
    EXPECT_EQ(h.compare(page, h.decode(page)), "");
  }
}

TEST(Omba2RoundTrip, ImageAreasBesideOtherClassesKeepTheirTags) {
  // Literal image spans right of text or graphics, over literal image spans:
  // the fast path codes them, and a tag plane must still come back right.
  std::mt19937 random(2603);
  PageShape shape;
  shape.classes = {2, 2, 2, 0, 1};
  shape.literalShare = 0.8;
  shape.sameAbove = false;
  for (const Omba2Config& config :
       {Omba2Config{1, {2, 4, 2, 1}, 8, 8}, Omba2Config{1, {2, 4, 1, 1}, 8, 0x01000008},
        Omba2Config{1, {0, 1, 0, 0}, 8, 2}, Omba2Config{5, {4, 4, 0, 0}, 8, 3},
        Omba2Config{4, {0, 1, 0, 0}, 8, 3}}) {
    for (int32_t seed = 0; seed < 4; ++seed) {
      SCOPED_TRACE(testing::Message() << "layout " << config.layout << " tag " << config.tagMode);
      Omba2Harness h(config, 200, 20);
      const Omba2Page page = RandomOmba2Page(random, 200, config.format.bytesPerPixel, 20, shape);
      ASSERT_EQ(h.encode(page), 0);
      EXPECT_EQ(h.compare(page, h.decode(page)), "");
    }
  }
}

TEST(Omba2RoundTrip, TheLayoutsOfOnePageAgree) {
  std::mt19937 random(2604);
  const Omba2Page page = RandomOmba2Page(random, 120, 4, 16);
  std::vector<std::vector<std::array<uint8_t, 4>>> first;
  for (int32_t layout : {1, 4, 5}) {
    Omba2Harness h({layout, {4, 4, 0, 0}, 8, 0}, 120, 16);
    ASSERT_EQ(h.encode(page), 0);
    Omba2OracleImage image = h.decode(page);
    ASSERT_TRUE(image.ok) << image.error;
    if (first.empty()) first = image.units;
    EXPECT_EQ(image.units, first) << layout;
  }
}

}  // namespace
