// Cross-check of the codec core with the second-generation Omba2 codec: pixel
// type 4 pages written by the Omba2 encoder (pixel interleave and symbol
// separation) decode with CoreDec set up as the compressor's decoder context
// (tables 1, 1, 5; references 1, 129, 128, 130, 131; initial value 0), and
// CoreEnc output goes through the Omba2 test-side decoder. Order, run, error,
// table-switch (111110) and end-of-image (11111 111) codes are shared; two
// things differ by design and are compared explicitly:
// - the margins: Omba2 fills outside the page with 0xFF in every byte of a
//   4-byte unit, the decoder context with 0. Every reference is a copy of a
//   neighbour and errors are byte differences, so each decoded byte comes back
//   as the original + 1 (mod 256); with an initial value of 0xFF it is exact.
// - the five streams: Omba2 puts the error of byte k in stream k + 1, the core
//   reads byte 0 from stream 2, bytes 1 and 2 from streams 3 and 4 and byte 3
//   from stream 1. Streams handed over in plane order come back rotated by one
//   byte; handed over as (0, 4, 1, 2, 3) they come back in place.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "EdgeSink2/Omba2/Omba2TestSupport.h"
#include "omba/OmbaHarness.h"

namespace {

using ombatest::Image;

// The decoder context of the compressor over a 4-byte page.
ombatest::Params ContextParams(int width, bool separated) {
  ombatest::Params p;
  p.width = width;
  p.bits = 32;
  p.separated = separated;
  p.run_table = 1;
  p.error_table = 1;
  p.marker_table = 5;
  p.referers = {1, 129, 128, 130, 131};
  p.error_operator = 1;
  p.tag_operator = 2;
  p.initial_colour = 0;
  return p;
}

// An Omba2 configuration for pixel type 4 whose descriptor 0 uses the far
// predictor "x + 2 above" (far distance 1), the core's reference 131.
Omba2Config Type4Config(int32_t layout) {
  Omba2Config c;
  c.layout = layout;
  c.format = ES_PixelFormat{4, 4, 0, 1};
  c.bits = 8;
  c.tagMode = 0;
  c.flag = 0;
  c.farDistance0 = 1;
  return c;
}

// The page's units as raw lines: byte (x, k) = f(page byte (x, map[k])).
Image ExpectedLines(const Omba2Page& page, const std::array<int, 4>& map, int add) {
  Image out;
  for (const LineModel& line : page.lines) {
    ombatest::Line raw;
    for (int32_t x = 0; x < page.units; ++x) {
      const std::vector<uint8_t> unit = line.pixel(x);
      for (int k = 0; k < 4; ++k)
        raw.push_back(static_cast<uint8_t>(unit[static_cast<size_t>(map[static_cast<size_t>(k)])] + add));
    }
    out.push_back(raw);
  }
  return out;
}

struct OmbaPage {
  int32_t width;
  int32_t height;
  PageShape shape;
};

std::vector<OmbaPage> Pages() {
  PageShape noise;
  noise.noise = true;
  noise.literalShare = 0.8;
  PageShape flat;
  flat.literalShare = 0.0;
  flat.maxRun = 4000;
  return {{1, 6, {}}, {2, 9, {}}, {7, 12, {}}, {64, 20, {}}, {301, 16, {}},
          {300, 10, noise}, {1000, 40, flat}, {37, 25, noise}};
}

ombatest::Encoded EncodedFrom(const std::vector<std::vector<uint8_t>>& planes,
                              const std::array<int, 5>& order) {
  ombatest::Encoded e;
  for (size_t s = 0; s < planes.size(); ++s) e.streams[s] = planes[static_cast<size_t>(order[s])];
  return e;
}

TEST(Omba2Cross, Omba2PagesDecodeWithTheDecoderContextUpToFillAndStreamOrder) {
  std::mt19937 random(2828);
  int32_t switches = 0;
  for (int32_t layout : {1, 5}) {
    Omba2Harness h(Type4Config(layout), 1000, 40, 0, size_t{16} << 20);
    ASSERT_NE(h.codec(), nullptr);
    for (const OmbaPage& c : Pages()) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << " width " << c.width << " height "
                                      << c.height << " noise " << c.shape.noise);
      h.setWidth(c.width);
      const Omba2Page page = RandomOmba2Page(random, c.width, 4, c.height, c.shape);
      ASSERT_EQ(h.encode(page), 0);
      // The Omba2 side reads its own page back.
      const Omba2OracleImage own = h.decode(page);
      ASSERT_EQ(h.compare(page, own), "");
      switches += own.switches;
      const std::vector<std::vector<uint8_t>> planes = h.planes().planes();
      ASSERT_EQ(planes.size(), layout == 1 ? 1u : 5u);

      struct Case {
        const char* what;
        std::array<int, 5> order;   // core stream s gets plane order[s]
        int initial;                // the decoder's initial value
        std::array<int, 4> map;     // decoded byte k = page byte map[k] ...
        int add;                    // ... + add
      };
      std::vector<Case> cases;
      if (layout == 1) {
        cases.push_back({"context fill 0", {0, 0, 0, 0, 0}, 0, {0, 1, 2, 3}, 1});
        cases.push_back({"fill 0xFF", {0, 0, 0, 0, 0}, 0xFF, {0, 1, 2, 3}, 0});
      } else {
        cases.push_back({"plane order, fill 0", {0, 1, 2, 3, 4}, 0, {1, 2, 3, 0}, 1});
        cases.push_back({"plane order, fill 0xFF", {0, 1, 2, 3, 4}, 0xFF, {1, 2, 3, 0}, 0});
        cases.push_back({"core order, fill 0", {0, 4, 1, 2, 3}, 0, {0, 1, 2, 3}, 1});
        cases.push_back({"core order, fill 0xFF", {0, 4, 1, 2, 3}, 0xFF, {0, 1, 2, 3}, 0});
      }
      for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ombatest::Params p = ContextParams(c.width, layout == 5);
        p.initial_colour = k.initial;
        const ombatest::Encoded e = EncodedFrom(planes, k.order);
        const ombatest::Decoded d = ombatest::decode(p, e, c.height);
        ASSERT_EQ(d.status, -1);  // clear
        EXPECT_EQ(d.terminate_result, 0);
        for (int64_t r : d.results) EXPECT_GE(r, 0);
        EXPECT_EQ(d.lines, ExpectedLines(page, k.map, k.add));
      }
    }
  }
  EXPECT_GT(switches, 0);  // table switches were part of what both sides read
}

// A core stream carries the Omba2 codes in the same order: the table switch
// and the end of the image coincide bit for bit, so the core's stream is what
// the Omba2 decoder reads, with the same stream rotation and fill in reverse.
TEST(Omba2Cross, CoreStreamsDecodeWithTheOmba2TestDecoder) {
  int32_t switches = 0;
  for (bool separated : {false, true})
    for (int width : {1, 3, 37, 301, 1200}) {
      ombatest::Params p = ContextParams(width, separated);
      for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(testing::Message() << "separated " << separated << " width " << width
                                        << " variant " << variant);
        const int height = width > 300 ? 12 : 20;
        Image image;
        if (variant == 0) image = ombatest::office_image(p, height, 2800u + static_cast<uint32_t>(width));
        else if (variant == 1) image = ombatest::noise_image(p, height, 2801u + static_cast<uint32_t>(width), 4);
        else image = Image(static_cast<size_t>(height), ombatest::Line(static_cast<size_t>(width) * 4, 0x00));
        const ombatest::Encoded e = ombatest::encode(p, image);
        ASSERT_EQ(e.status, -1);  // clear
        ASSERT_GE(e.terminate_result, 0);

        Omba2OracleSetup setup;
        setup.layout = separated ? 5 : 1;
        setup.units = width;
        setup.height = height;
        setup.pixelType = 4;
        setup.fill = 0;  // the core's initial value
        setup.farDistance = 1;
        std::vector<std::vector<uint8_t>> planes;
        if (separated) {
          // Omba2 plane k + 1 holds byte k: core streams 2, 3, 4, 1.
          for (int s : {0, 2, 3, 4, 1}) planes.push_back(e.streams[s]);
        } else {
          planes.push_back(e.streams[0]);
        }
        const Omba2OracleImage o = Omba2Decode(setup, planes);
        ASSERT_TRUE(o.ok) << o.error;
        ASSERT_EQ(o.units.size(), static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            for (int k = 0; k < 4; ++k)
              ASSERT_EQ(o.units[static_cast<size_t>(y)][static_cast<size_t>(x)][static_cast<size_t>(k)],
                        image[static_cast<size_t>(y)][static_cast<size_t>(x * 4 + k)])
                  << x << "," << y << " byte " << k;
        switches += o.switches;

        // In plane order the error streams give the bytes rotated the other way.
        if (separated) {
          std::vector<std::vector<uint8_t>> plain(e.streams, e.streams + 5);
          const Omba2OracleImage r = Omba2Decode(setup, plain);
          ASSERT_TRUE(r.ok) << r.error;
          for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
              for (int k = 0; k < 4; ++k)
                ASSERT_EQ(r.units[static_cast<size_t>(y)][static_cast<size_t>(x)][static_cast<size_t>(k)],
                          image[static_cast<size_t>(y)][static_cast<size_t>(x * 4 + (k + 3) % 4)])
                    << x << "," << y << " byte " << k;
        }
      }
    }
  EXPECT_GT(switches, 0);  // table switches were part of what both sides read
}

}  // namespace
