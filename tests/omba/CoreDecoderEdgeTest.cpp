// The decoder core at the edges: input in small chunks and running dry,
// early end of image, markers out of place, damaged streams, read-ahead.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "OmbaHarness.h"
#include "omba/HuffmanEnc.h"

using namespace ombatest;

namespace {

// A stream written symbol by symbol through the encoder core's writer.
Encoded craft(const Params& p, const std::function<void(omba::HuffmanEnc&)>& write) {
  // The returned value collects each stream's bytes in its own vector, which the write callback
  // below fills as the encoder core flushes them.
  Encoded e;
  omba::Status status;
  omba::Info info = make_info(p, 1, &status);
  void* users[omba::STREAM_COUNT];
  // Each stream's user pointer is its own vector in e, so the bytes of stream k land only in
  // e.streams[k].
  for (int k = 0; k < omba::STREAM_COUNT; ++k) users[k] = &e.streams[k];
  info.set_stream_callbacks(
      nullptr, users,
      [](const uint8_t* b, int n, void* u) {
        // Every write is taken whole and reported as n bytes, so the encoder never sees a short or
        // failed write here.
        auto* v = static_cast<std::vector<uint8_t>*>(u);
        v->insert(v->end(), b, b + n);
        return n;
      },
      users);
  omba::CoreEnc enc(info);
  EXPECT_TRUE(enc.ready());
  // The writer is driven directly rather than through encode_line, so a test can put symbols in
  // orders that line coding would never produce.
  enc.reset();
  write(*enc.writer());
  // Flushing pushes the bits still held by the writer out to the callbacks; without it, the end of
  // a crafted stream could be missing from e.
  enc.writer()->flush();
  return e;
}

void put_pixel(omba::HuffmanEnc& h, uint8_t value) {
  // One pixel as these tests code it: order 5, then a single error byte holding the value.
  h.put_order(5);
  h.put_errors(&value);
}

}  // namespace

TEST(OmbaCoreDecoder, ChunkedInputGivesTheSameLines) {
  for (bool separated : {false, true}) {
    Params p;
    p.bits = 32;
    p.width = 211;
    p.separated = separated;
    const Image img = office_image(p, 40, 9);
    const Encoded e = encode(p, img);
    // Each list gives the sizes of successive deliveries to the decoder, from single bytes to
    // mixed sizes, and every pattern must give the same lines.
    for (const std::vector<int>& chunks :
         {std::vector<int>{1}, {2}, {3}, {1024}, {1, 2, 3, 1000}}) {
      const Decoded d = decode(p, e, 40, chunks);
      // A status of -1 is the clear state that a clean decode leaves, and a terminate result of 0
      // shows no bytes were left unconsumed.
      ASSERT_EQ(d.status, -1) << chunks[0];
      ASSERT_EQ(d.lines, img) << chunks[0];
      EXPECT_EQ(d.terminate_result, 0);
    }
  }
}

TEST(OmbaCoreDecoder, InputRunningDryFailsTheLine) {
  Params p;
  p.bits = 24;
  p.width = 97;
  const Image img = noise_image(p, 12, 4);
  const Encoded e = encode(p, img);
  // The stream must be longer than the largest delivery tried below (7 bytes), so that every
  // pattern runs dry before the image is complete.
  ASSERT_GT(e.streams[0].size(), 40u);
  // An empty delivery ends the input: 1 byte then nothing, 7 bytes then nothing.
  for (const std::vector<int>& chunks : {std::vector<int>{1, 0}, {7, 0}, {0}}) {
    const Decoded d = decode(p, e, 12, chunks);
    ASSERT_FALSE(d.results.empty());
    EXPECT_EQ(d.results.back(), -1) << chunks[0];
    // Either of two error numbers is accepted; the test does not pin down which one a given cut
    // produces.
    EXPECT_TRUE(d.status == 181 || d.status == 182) << d.status;
    EXPECT_LE(d.delivered[0], static_cast<int64_t>(e.streams[0].size()));
    // Lines handed out before the failure must still be exact.
    for (size_t y = 0; y < d.lines.size(); ++y) EXPECT_EQ(d.lines[y], img[y]);
  }
  // A stream cut short: the lines it holds, then the error.
  Encoded cut = e;
  // Halving the stream keeps its first lines intact but cuts it before the last line ends.
  cut.streams[0].resize(e.streams[0].size() / 2);
  const Decoded d = decode(p, cut, 12);
  EXPECT_EQ(d.results.back(), -1);
  EXPECT_TRUE(d.status == 181 || d.status == 182);
  EXPECT_LT(d.lines.size(), img.size());
  for (size_t y = 0; y < d.lines.size(); ++y) EXPECT_EQ(d.lines[y], img[y]);
}

TEST(OmbaCoreDecoder, CallbackCountOutsideTheRequestIsAnError) {
  Params p;
  omba::Status status;
  omba::Info info = make_info(p, 1, &status);
  // Returning one byte more than was asked for is refused with error 181.
  info.set_callbacks([](uint8_t*, int n, void*) { return n + 1; }, nullptr,
                     [](const uint8_t*, int n, void*) { return n; }, nullptr);
  omba::CoreDec dec(info);
  dec.reset();
  EXPECT_EQ(dec.decode_line(), -1);
  EXPECT_EQ(status.number(), 181);
  // A negative count from the read callback gives the same error 181.
  info.set_callbacks([](uint8_t*, int, void*) { return -5; }, nullptr,
                     [](const uint8_t*, int n, void*) { return n; }, nullptr);
  // The status is cleared so that the second check sees only dec2's error; info now carries the
  // new callbacks.
  status.clear();
  omba::CoreDec dec2(info);
  dec2.reset();
  EXPECT_EQ(dec2.decode_line(), -1);
  EXPECT_EQ(status.number(), 181);
}

TEST(OmbaCoreDecoder, OneLineMoreThanTheImageMeetsEarlyEoi) {
  Params p;
  p.width = 13;
  const Image img = office_image(p, 6, 2);
  const Encoded e = encode(p, img);
  // Seven lines are asked for from a six-line image, so the seventh call meets the end of image
  // and returns 0 with status 32.
  const Decoded d = decode(p, e, 7, {}, false);
  EXPECT_EQ(d.results.back(), 0);
  EXPECT_EQ(d.status, 32);
  ASSERT_EQ(d.lines.size(), 6u);
  EXPECT_EQ(d.lines, img);
}

TEST(OmbaCoreDecoder, DamagedStreamsKeepTheirError) {
  // Each entry writes a hand-made stream for an 8-pixel line and names the error that its first
  // decode_line must record.
  struct Damage {
    const char* name;
    void (*write)(omba::HuffmanEnc&);
    int error;
  };
  const Damage damages[] = {
      {"line-start marker mid-line",
       [](omba::HuffmanEnc& h) {
         put_pixel(h, 3);
         // A line-start marker after one pixel of an 8-pixel line is out of place and gives error
         // 30.
         h.put_marker(1);
       },
       30},
      {"run of a sixth reference",
       [](omba::HuffmanEnc& h) {
         put_pixel(h, 3);
         h.put_run(1, 1);  // exclusion -1 after it
         h.put_run(4, 1);  // names position 5
       },
       200},
      {"unknown marker",
       [](omba::HuffmanEnc& h) {
         h.put_order(6);
         h.stream(0)->put_bits(7, 0b1010110);  // table 6: 3 + 6
       },
       33},
      {"raw line mid-line",
       [](omba::HuffmanEnc& h) {
         put_pixel(h, 3);
         h.put_marker(3);
       },
       30},
  };
  for (const Damage& dm : damages) {
    Params p;
    p.width = 8;
    const Encoded e = craft(p, dm.write);
    omba::Status status;
    const Decoded d = decode(p, e, 3, {}, false);
    ASSERT_FALSE(d.results.empty()) << dm.name;
    // The damage sits in the first line, so the first call already fails and no line is delivered.
    EXPECT_EQ(d.results[0], -1) << dm.name;
    EXPECT_EQ(d.status, dm.error) << dm.name;
    EXPECT_TRUE(d.lines.empty()) << dm.name;
  }
}

TEST(OmbaCoreDecoder, TextBetweenSymbolsKeepsThePosition) {
  Params p;
  p.width = 4;
  const Encoded e = craft(p, [](omba::HuffmanEnc& h) {
    put_pixel(h, 10);
    h.put_marker(6);
    // The text bytes follow at a byte boundary, so the writer is aligned first.
    h.align();
    // The first byte, 3, is the length of the text; only the three bytes after it come back as the
    // text record.
    const uint8_t text[4] = {3, 'a', 'b', 'c'};
    h.put_bytes(text, 4);
    h.put_run(0, 3);  // reference 1 repeats the pixel to the left
    h.put_marker(2);
  });
  const Decoded d = decode(p, e, 1);
  ASSERT_EQ(d.lines.size(), 1u);
  // The run of 3 after the text fills positions 1 to 3 with 10, which shows that the text record
  // did not move the position in the line.
  EXPECT_EQ(d.lines[0], (Line{10, 10, 10, 10}));
  ASSERT_EQ(d.texts.size(), 1u);
  EXPECT_EQ(d.texts[0], (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(d.status, -1);
}

TEST(OmbaCoreDecoder, RemainingBytesAreTheReadAhead) {
  Params p;
  p.width = 50;
  const Image img = office_image(p, 10, 5);
  Encoded e = encode(p, img);
  const size_t coded = e.streams[0].size();
  // One hundred bytes past the coded data let the test see how much the decoder read ahead and
  // what it hands back.
  for (int k = 0; k < 100; ++k) e.streams[0].push_back(static_cast<uint8_t>(k));
  omba::Status status;
  struct Feed {
    std::vector<uint8_t>* data;
    size_t pos;
  } feed{&e.streams[0], 0};
  Image out;
  omba::Info info = make_info(p, 10, &status);
  info.set_callbacks(
      [](uint8_t* b, int n, void* u) {
        auto* f = static_cast<Feed*>(u);
        // The callback hands out at most what is left of the stream, so it returns 0 once
        // everything has been delivered.
        const int k = std::min<int>(n, static_cast<int>(f->data->size() - f->pos));
        std::copy_n(f->data->begin() + static_cast<long>(f->pos), k, b);
        f->pos += static_cast<size_t>(k);
        return k;
      },
      &feed,
      [](const uint8_t* b, int n, void* u) {
        static_cast<Image*>(u)->emplace_back(b, b + n);
        return n;
      },
      &out);
  omba::CoreDec dec(info);
  dec.reset();
  for (int y = 0; y < 10; ++y) ASSERT_GT(dec.decode_line(), 0);
  // terminate reports the 100 bytes that were read but not consumed, while consumed_bytes counts
  // only the coded part.
  EXPECT_EQ(dec.terminate(), 100);
  EXPECT_EQ(dec.consumed_bytes(), static_cast<int64_t>(coded));
  EXPECT_EQ(dec.stream_remaining_bytes(1), 0);
  std::vector<uint8_t> back(1024);
  // take_remaining copies those 100 bytes into the buffer; the buffer is larger than needed, and
  // afterwards nothing remains.
  EXPECT_EQ(dec.take_remaining(back.data()), 100);
  back.resize(100);
  EXPECT_EQ(back, std::vector<uint8_t>(e.streams[0].begin() + static_cast<long>(coded),
                                       e.streams[0].end()));
  EXPECT_EQ(dec.remaining_bytes(), 0);
  EXPECT_EQ(out, img);
}
