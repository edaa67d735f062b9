// Markers through both cores: raw lines, CPY, FIL, EOB, line-start markers and
// text records come back as the lines and texts that were coded; refused
// markers leave the stream decodable.
#include <gtest/gtest.h>

#include <string>

#include "OmbaHarness.h"

using namespace ombatest;

namespace {

// Applies the promise of CPY and FIL to the image: the line group after a
// CPY repeats the line, after a FIL it is filled with the byte.
void apply_steps(Image& img, const std::vector<Step>& steps, int v) {
  for (size_t i = 0; i < steps.size() && i < img.size(); ++i) {
    for (int k = 1; k <= v && i + static_cast<size_t>(k) < img.size(); ++k) {
      if (steps[i].type == 4) img[i + static_cast<size_t>(k)] = img[i];
      if (steps[i].type == 5) {
        img[i + static_cast<size_t>(k)] = Line(img[i].size(), steps[i].fill);
      }
    }
  }
}

// The indices up to 16 need at least 17 lines; the only call uses 20.
std::vector<Step> marker_steps(int lines) {
  std::vector<Step> steps(static_cast<size_t>(lines));
  steps[1].type = 3;
  steps[2].type = 4;
  steps[4].type = 1;
  steps[5].type = 5;
  steps[5].fill = 0x00;
  steps[7].type = 7;
  steps[8].text = {'h', 'e', 'l', 'l', 'o'};
  steps[9].type = 5;
  steps[9].fill = 0x5A;
  steps[11].type = 3;
  steps[12].type = 3;
  // A 255-byte text is the longest that is accepted; TerminateCases shows 256 being refused with
  // error 44.
  steps[13].text = std::vector<uint8_t>(255, 'x');
  steps[14].type = 4;
  steps[16].type = 7;
  return steps;
}

}  // namespace

TEST(OmbaCoreMarkers, EveryMarkerComesBack) {
  for (int bits : {8, 24, 32}) {
    for (bool separated : {false, true}) {
      for (int width : {1, 29, 300}) {
        Params p;
        p.bits = bits;
        p.width = width;
        p.separated = separated;
        p.referers = {1, 129, 2, 240, 130};
        const std::vector<Step> steps = marker_steps(20);
        // The seed depends on width and bits, so each shape gets a different image.
        Image img = office_image(p, 20, static_cast<uint32_t>(width + bits));
        // The image is given the CPY and FIL effects first, so that it equals what the decoder
        // will hand back.
        apply_steps(img, steps, 1);
        const Encoded e = encode(p, img, steps);
        ASSERT_EQ(e.status, -1);
        // The input is delivered 3 bytes at a time, so markers and texts are split across
        // deliveries.
        const Decoded d = decode(p, e, 20, {3});
        const std::string what =
            "bits " + std::to_string(bits) + " width " + std::to_string(width);
        ASSERT_EQ(d.status, -1) << what;
        ASSERT_EQ(d.lines.size(), img.size()) << what;
        for (size_t y = 0; y < img.size(); ++y) ASSERT_EQ(d.lines[y], img[y]) << what << " " << y;
        // Exactly the two text records come back, in stream order.
        ASSERT_EQ(d.texts.size(), 2u) << what;
        EXPECT_EQ(d.texts[0], steps[8].text);
        EXPECT_EQ(d.texts[1], steps[13].text);
      }
    }
  }
}

TEST(OmbaCoreMarkers, RefusedMarkersLeaveTheStreamDecodable) {
  // Each refusal names a marker table, a vertical sampling, the marker type tried, the line it is
  // tried on, and the error number the encoder must record.
  struct Refusal {
    int marker_table;
    int v;
    int type;
    int line;
    int error;
  };
  const Refusal refusals[] = {
      {5, 1, 4, 3, 43}, {5, 1, 5, 3, 43}, {5, 1, 7, 3, 43}, {6, 1, 2, 3, 43},
      {6, 1, 6, 3, 43}, {6, 1, 9, 3, 43}, {6, 2, 4, 2, 41}, {6, 2, 5, 4, 42},
  };
  for (const Refusal& r : refusals) {
    Params p;
    p.marker_table = r.marker_table;
    p.width = 21;
    if (r.v == 2) {
      // With vertical sampling 2, lines are coded in pairs, so the image below is made so that
      // each pair can be coded exactly.
      p.v_sampling = 2;
    }
    Image img = office_image(p, 8, 3);
    if (r.v == 2) {
      // Each odd line repeats the line above it, so every pair is made of two identical lines.
      for (size_t y = 0; y + 1 < img.size(); y += 2) img[y + 1] = img[y];
      for (Line& l : img) {
        for (uint8_t& b : l) b &= 0xFE;  // halves add back exactly
      }
    }
    omba::Status status;
    std::vector<Step> steps(8);
    steps[static_cast<size_t>(r.line)].type = r.type;
    Encoded e = encode(p, img, steps);
    // The encoder records the refusal, but the decoder sees a clean stream and the exact lines, so
    // a refused marker wrote nothing that breaks decoding.
    EXPECT_EQ(e.status, r.error) << r.type << " " << r.marker_table;
    const Decoded d = decode(p, e, 8);
    EXPECT_EQ(d.status, -1) << r.type << " " << r.marker_table;
    ASSERT_EQ(d.lines.size(), img.size());
    for (size_t y = 0; y < img.size(); ++y) EXPECT_EQ(d.lines[y], img[y]) << y;
  }
}

TEST(OmbaCoreMarkers, TerminateCases) {
  Params p;
  p.width = 5;
  omba::Status status;
  std::vector<uint8_t> out;
  omba::Info info = make_info(p, 4, &status);
  info.set_callbacks(
      [](uint8_t* b, int n, void*) {
        // The read callback is set only because set_callbacks takes one; no check here depends on
        // what it returns.
        for (int k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(k);
        return n;
      },
      nullptr,
      [](const uint8_t* b, int n, void* u) {
        auto* v = static_cast<std::vector<uint8_t>*>(u);
        v->insert(v->end(), b, b + n);
        return n;
      },
      &out);
  omba::CoreEnc enc(info);
  ASSERT_TRUE(enc.ready());
  enc.reset();
  EXPECT_EQ(enc.terminate(2, false), 0);  // nothing coded since reset
  EXPECT_TRUE(out.empty());
  enc.encode_line(-1, nullptr);
  // Type 5 is refused with error 45 at terminate; the encoder still accepts a terminate
  // afterwards.
  EXPECT_EQ(enc.terminate(5, false), -1);
  EXPECT_EQ(status.number(), 45);
  status.clear();
  // Once the status is cleared, terminating with type 7 writes bytes and sets no error.
  EXPECT_GT(enc.terminate(7, false), 0);  // EOB ends the band
  EXPECT_TRUE(status.is_clear());
  // Every byte that was written went to stream 0, and stream 3 got none.
  EXPECT_EQ(enc.stream_bytes(0), static_cast<int64_t>(out.size()));
  EXPECT_EQ(enc.stream_bytes(3), 0);

  // Text records only: other types and texts over 255 bytes are refused.
  enc.reset();
  const int64_t before = enc.total_bytes();
  // A type of -1 with no data is accepted and sets no error.
  enc.insert_marker(-1, nullptr, 0);
  EXPECT_TRUE(status.is_clear());
  const std::vector<uint8_t> long_text(256, 'a');
  enc.insert_marker(6, long_text.data(), 256);
  EXPECT_EQ(status.number(), 44);
  status.clear();
  enc.insert_marker(5, long_text.data(), 3);
  EXPECT_EQ(status.number(), 44);
  // Neither refused insert added any bytes to the output.
  EXPECT_EQ(enc.total_bytes(), before);
  status.clear();

  // Under marker table 5 EOB would read back as a raw line: refused.
  Params q = p;
  q.marker_table = 5;
  omba::Info info5 = make_info(q, 4, &status);
  // The callbacks of the first info are reused, so enc5 writes into the same out vector.
  info5.set_callbacks(info.callback_in, nullptr, info.callback_out, &out);
  omba::CoreEnc enc5(info5);
  status.clear();
  enc5.reset();
  enc5.encode_line(-1, nullptr);
  EXPECT_EQ(enc5.terminate(7, false), -1);
  EXPECT_EQ(status.number(), 45);
  status.clear();
  // Type 2 is still accepted under marker table 5 after the refusal.
  EXPECT_GT(enc5.terminate(2, false), 0);
}
