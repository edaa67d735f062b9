/*
 * Test helpers for the compressor. They build synthetic pages of 4 bytes per pixel, round-trip
 * them through CoreEnc and CoreDec using per-stream callbacks, and run the block preprocessor over
 * groups of three lines. PassIo feeds stream bytes to an encode pass and collects the output per
 * stream. It can be made to fail at a chosen read or write call, counted across all streams. Pages
 * are vectors of byte lines, and Streams holds one byte vector per stream.
 */
#include "omba/CompressorPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace comptest {

namespace {

int collect(const uint8_t* data, int count, void* user) {
  auto* b = static_cast<Bytes*>(user);
  b->insert(b->end(), data, data + count);
  return count;
}

// Position in a page. Each give_line call copies count bytes of line next and then moves on to the
// following line.
struct LineSource {
  const Page* page;
  size_t next;
};

int give_line(uint8_t* buffer, int count, void* user) {
  auto* src = static_cast<LineSource*>(user);
  std::memcpy(buffer, (*src->page)[src->next++].data(), static_cast<size_t>(count));
  return count;
}

struct ByteSource {
  const Bytes* data;
  size_t pos;
};

// Copies up to count bytes from the current position and returns 0 once the data is used up.
int give_bytes(uint8_t* buffer, int count, void* user) {
  auto* src = static_cast<ByteSource*>(user);
  const size_t n = std::min(static_cast<size_t>(count), src->data->size() - src->pos);
  std::memcpy(buffer, src->data->data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

// Each call appends exactly one output line of count bytes to the page.
int take_line(const uint8_t* data, int count, void* user) {
  static_cast<Page*>(user)->emplace_back(data, data + count);
  return count;
}

}  // namespace

Page make_page(int width, int height, uint32_t seed) {
  Page page;
  uint32_t s = seed;
  for (int y = 0; y < height; ++y) {
    Bytes line(4 * static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
      // The generator advances once per pixel, even where the value is not used, so the noise
      // depends on the pixel's position.
      s = s * 1103515245u + 12345u;
      // Kinds cycle over bands 7 pixels wide and 5 rows tall: zeros, a gradient, or noise limited
      // to 0..63. For example, x=7, y=0 gives kind 1, and x=14, y=5 gives (2+1)%3 = 0.
      const int kind = (x / 7 + y / 5) % 3;
      uint8_t px[4];
      for (int c = 0; c < 4; ++c) {
        if (kind == 0) px[c] = 0;
        else if (kind == 1) px[c] = static_cast<uint8_t>((x * 3 + y * (c + 1)) & 0xFF);
        else px[c] = static_cast<uint8_t>((s >> (8 + 4 * c)) & 0x3F);
      }
      std::memcpy(line.data() + 4 * x, px, 4);
    }
    page.push_back(line);
  }
  return page;
}

Streams store(const Page& page, int width) {
  Streams out;
  omba::Status status;
  omba::Info info;
  info.set_status(&status);
  Omba_SetPageParameters(&info, width, static_cast<int>(page.size()), 32, true);
  // All streams share one LineSource, so lines are handed out in page order whichever stream asks
  // for them.
  LineSource src{&page, 0};
  void* in_users[kStreams];
  void* out_users[kStreams];
  for (int j = 0; j < kStreams; ++j) {
    in_users[j] = &src;
    out_users[j] = &out.s[j];
  }
  info.set_stream_callbacks(give_line, in_users, collect, out_users);
  omba::CoreEnc enc(info);
  EXPECT_TRUE(enc.ready());
  enc.reset();
  // One plain line is encoded per page row, then the stream is closed with the EOI marker.
  for (size_t y = 0; y < page.size(); ++y) enc.encode_line(omba::MARKER_PLAIN, nullptr);
  enc.terminate(omba::MARKER_EOI, false);
  EXPECT_TRUE(status.is_clear());
  return out;
}

Page decode(const Streams& in, int width, int height) {
  Page page;
  omba::Status status;
  omba::Info info;
  info.set_status(&status);
  Omba_SetPageParameters(&info, width, height, 32, true);
  // Each stream reads its own byte vector, but every decoded line is appended to the same page.
  ByteSource src[kStreams];
  void* in_users[kStreams];
  void* out_users[kStreams];
  for (int j = 0; j < kStreams; ++j) {
    src[j] = ByteSource{&in.s[j], 0};
    in_users[j] = &src[j];
    out_users[j] = &page;
  }
  info.set_stream_callbacks(give_bytes, in_users, take_line, out_users);
  omba::CoreDec dec(info);
  EXPECT_TRUE(dec.ready());
  dec.reset();
  for (int y = 0; y < height; ++y)
    if (dec.decode_line() <= 0) break;
  EXPECT_TRUE(status.is_clear()) << status.number();
  return page;
}

Page preprocess(const Page& in, int width, int old_level, int level, bool forced) {
  Omba_BlockPreprocessor* p =
      Omba_BlockPreprocessor_CreateDefault(width, static_cast<int>(in.size()), 4, 32, 1, 0, 1, 1, 0);
  Omba_BlockPreprocessor_SetLevel(p, old_level, 1);
  Omba_BlockPreprocessor_SetLevel(p, level, 1);
  // Each line slot holds width+64 pixels. The line pointers start 32 bytes into their slot,
  // leaving space on both sides.
  const size_t slot = static_cast<size_t>(width + 64) * 4;
  std::vector<uint8_t> memory(4 * slot, 0);
  uint8_t* lines[4];
  for (int k = 0; k < 4; ++k) lines[k] = memory.data() + k * slot + 32;
  Page out;
  const int height = static_cast<int>(in.size());
  // lines[1..3] hold the current group of three rows, and lines[0] holds the unprocessed copy of
  // the previous group's last row (zeros at first). Past the end, rows repeat the last input line
  // but are not emitted. For example, with height 7 the group at y=6 copies row 6 three times and
  // emits only row 6.
  for (int y = 0; y < height; y += 3) {
    for (int r = 1; r <= 3; ++r)
      std::memcpy(lines[r], in[std::min(y + r - 1, height - 1)].data(), 4 * width);
    Bytes raw_third(lines[3], lines[3] + 4 * width);
    Omba_BlockPreprocessor_Process(p, lines, forced ? 1 : 0);
    for (int r = 1; r <= 3 && y + r - 1 < height; ++r) out.emplace_back(lines[r], lines[r] + 4 * width);
    std::memcpy(lines[0], raw_third.data(), raw_third.size());
  }
  Omba_BlockPreprocessor_Destroy(p);
  return out;
}

PassIo::PassIo(const Streams& input) : input(input) {
  for (int j = 0; j < kStreams; ++j) {
    sources[j] = Source{this, j, 0};
    read_contexts[j] = &sources[j];
    sinks[j] = Sink{this, j};
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < kStreams; ++j) write_contexts[5 * i + j] = &sinks[j];
}

int PassIo::read(uint8_t** cell, int count, void* context) {
  auto* s = static_cast<Source*>(context);
  // The call counter increases on every read. The read whose number before the increment equals
  // fail_read_at returns 0.
  if (s->io->reads++ == s->io->fail_read_at) return 0;
  const Bytes& data = s->io->input.s[s->j];
  const size_t n = std::min(static_cast<size_t>(count), data.size() - s->pos);
  std::memcpy(*cell, data.data() + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

int PassIo::write(const uint8_t* data, int count, void* context) {
  auto* s = static_cast<Sink*>(context);
  // At the chosen write call, one byte fewer than offered is reported and nothing is stored.
  if (s->io->writes++ == s->io->fail_write_at) return count - 1;
  Bytes& out = s->io->output.s[s->j];
  out.insert(out.end(), data, data + count);
  return count;
}

int PassIo::run(Omba_Compressor* c) {
  return Omba_Compressor_EncodePass(c, read, read_contexts, write, write_contexts, 0);
}

Omba_Compressor* make(int width, int height, int64_t input_total, double ratio) {
  Omba_Compressor* c = Omba_Compressor_CreateDefault(width, height, 4, input_total, 2);
  // Sets the decode line count to the full height and uses the same ratio for both arguments.
  Omba_Compressor_SetDecodeLines(c, height);
  Omba_Compressor_SetRatio(c, ratio, ratio);
  return c;
}

}  // namespace comptest
