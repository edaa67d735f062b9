// CMYK pages stored by the Omba2 codec in its symbol-separation layout go
// through the page recompressor as the Vantor sink hands them over. Under the
// budget the planes sent are the stored planes; over it, the planes sent
// decode to the block preprocessing of the Omba2 input. The compressor's core
// reads plane k + 1 as byte k of a 32-bit pixel, one byte along (byte k of the
// core's pixel is byte k + 1 of the page's unit, mod 4), and codes its output
// the same way, so the Omba2 test decoder reads the output planes with the
// bytes back in page order; both see 0xFF outside the page.
#include <gtest/gtest.h>

#include <random>

#include "EdgeSink2/Omba2/Omba2TestSupport.h"
#include "tests/devices/RecompressorRig.h"

namespace {

using comptest::Page;
using comptest::Streams;
using namespace rectest;

Omba2Config CmykLayout5() {
  Omba2Config c;
  c.layout = 5;
  c.format = ES_PixelFormat{4, 4, 0, 1};
  c.bits = 8;
  c.tagMode = 0;
  c.flag = 0;          // descriptor 0 ...
  c.farDistance0 = 1;  // ... whose far predictor is the core's fifth reference
  return c;
}

// The page as the core decodes it from the planes in plane order.
Page CoreView(const Omba2Page& page) {
  Page out;
  for (const LineModel& line : page.lines) {
    comptest::Bytes raw;
    for (int32_t x = 0; x < page.units; ++x) {
      const std::vector<uint8_t> unit = line.pixel(x);
      for (int k = 0; k < 4; ++k) raw.push_back(unit[static_cast<size_t>((k + 1) % 4)]);
    }
    out.push_back(raw);
  }
  return out;
}

TEST(RecompressorOmba2, StoredPagesComeOutAsTheBlockModelOfTheOmba2Input) {
  struct Case {
    int width, height;
    bool noise;
  };
  std::mt19937 random(1133);
  Omba2Harness h(CmykLayout5(), 200, 30, 0, size_t{16} << 20);
  ASSERT_NE(h.codec(), nullptr);
  SinkTestServices out(size_t{16} << 20);
  for (const Case k : {Case{37, 25, true}, Case{200, 16, false}, Case{5, 13, true}}) {
    SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << " noise " << k.noise);
    PageShape shape;
    shape.noise = k.noise;
    shape.literalShare = k.noise ? 0.8 : 0.3;
    h.setWidth(k.width);
    const Omba2Page page = RandomOmba2Page(random, k.width, 4, k.height, shape);
    ASSERT_EQ(h.encode(page), 0);
    const std::vector<std::vector<uint8_t>> planes = h.planes().planes();
    ASSERT_EQ(planes.size(), 5u);
    Streams stored;
    for (int i = 0; i < 5; ++i) stored.s[i] = planes[static_cast<size_t>(i)];
    const Page input = CoreView(page);
    ASSERT_EQ(comptest::decode(stored, k.width, k.height), input);

    // Under the budget: sent as stored.
    {
      Rig rig(out);
      rig.store(stored);
      EXPECT_EQ(rig.process(k.width, k.height, stored.total() + 1), 0);
      const Streams a = rig.files(true);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(a.s[i], stored.s[i]) << i;
    }
    // Over it: the pair named holds the preprocessed page.
    for (int64_t den : {int64_t{1}, int64_t{30}}) {
      SCOPED_TRACE(den);
      const int64_t budget = stored.total() / den;
      const Reference ref = Model(stored, k.width, k.height, budget);
      Rig rig(out);
      rig.store(stored);
      const int32_t result = rig.process(k.width, k.height, budget);
      ASSERT_EQ(result, ref.result);
      const Streams sent = rig.files(result == 0);
      Page expected = comptest::preprocess(input, k.width, ref.level, ref.level, false);
      if (ref.third)
        expected = comptest::preprocess(expected, k.width, ref.level, ref.raised, true);
      EXPECT_EQ(comptest::decode(sent, k.width, k.height), expected);

      Omba2OracleSetup setup;
      setup.layout = 5;
      setup.units = k.width;
      setup.height = k.height;
      setup.pixelType = 4;
      setup.fill = 0xFF;
      setup.farDistance = 1;
      const Omba2OracleImage o =
          Omba2Decode(setup, std::vector<std::vector<uint8_t>>(sent.s, sent.s + 5));
      ASSERT_TRUE(o.ok) << o.error;
      ASSERT_EQ(o.units.size(), static_cast<size_t>(k.height));
      for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x)
          for (int b = 0; b < 4; ++b)
            ASSERT_EQ(o.units[static_cast<size_t>(y)][static_cast<size_t>(x)][static_cast<size_t>(b)],
                      expected[static_cast<size_t>(y)][static_cast<size_t>(x * 4 + (b + 3) % 4)])
                << x << "," << y << " byte " << b;
    }
  }
}

}  // namespace
