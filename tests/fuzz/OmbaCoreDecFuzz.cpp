// libFuzzer target of the codec core's decoder (pages come back from disk).
// The first bytes choose the parameters and the delivery sizes; the rest is
// split into the code streams (one or five) and handed over in those chunks.
// Whatever the bytes, the decoder must stay inside its buffers, hand out
// lines of the raw line size only, and free everything it took.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "omba/CoreDec.h"

namespace {

constexpr size_t HEADER = 12;

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t pos;
  const uint8_t* chunks;  // four delivery sizes, 0 an empty delivery
  size_t next;
};

int deliver(uint8_t* buffer, int count, void* user) {
  auto* f = static_cast<Feed*>(user);
  int n = f->chunks[f->next++ % 4];
  if (n > count) n = count;
  if (static_cast<size_t>(n) > f->size - f->pos) n = static_cast<int>(f->size - f->pos);
  std::memcpy(buffer, f->data + f->pos, static_cast<size_t>(n));
  f->pos += static_cast<size_t>(n);
  return n;
}

int expected_line = 0;

int take_line(const uint8_t* buffer, int count, void*) {
  if (count != expected_line) std::abort();
  volatile uint8_t sink = 0;
  for (int k = 0; k < count; ++k) sink = static_cast<uint8_t>(sink ^ buffer[k]);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER) return 0;
  static const int BITS[8] = {1, 2, 4, 8, 16, 24, 32, 8};
  static const int REFS[4][6] = {{1, 129, 128, 130, 131, 255},
                                 {240, 1, 2, 129, 32, 255},
                                 {129, 255, 255, 255, 255, 255},
                                 {131, 128, 240, 17, 3, 255}};
  omba::Status status;
  omba::Info info;
  info.set_status(&status);
  const int bits = BITS[data[0] & 7];
  const int width = 1 + data[1] % 64;
  const int height = 1 + data[2] % 16;
  info.set_image(width, height, bits);
  if (bits >= 8) info.set_tag(data[0] >> 3 & 3, data[0] >> 5 & 1);
  if (data[0] & 0x40) info.set_separated();
  info.set_tables(1 + (data[3] & 1), 1 + (data[3] >> 1 & 3), 5 + (data[3] >> 3 & 1));
  info.set_referers(REFS[data[3] >> 4 & 3]);
  info.set_differ(data[4] % 3 == 2 && (data[3] >> 4 & 3) == 2 ? 0 : data[4] % 3);
  info.set_operators(1 + data[4] / 3 % 3, 1 + data[4] / 9 % 3);
  info.set_max_run(data[5]);
  info.set_initial_values(data[6], data[6] & 3);
  if (bits >= 8) info.set_sampling(1 + (data[7] & 1), 1 + (data[7] >> 1 & 1));
  if (bits == 24 && (data[7] & 0x0C) != 0) {
    info.set_chroma(1 + (data[7] >> 2 & 1));
    info.set_transform(1 + (data[7] >> 3 & 1));
  }
  const uint8_t* chunks = data + 8;
  const uint8_t* body = data + HEADER;
  const size_t body_size = size - HEADER;

  // Five streams take equal shares of the body, in order.
  Feed feeds[omba::STREAM_COUNT];
  void* users[omba::STREAM_COUNT];
  const bool separated = (data[0] & 0x40) != 0;
  const size_t share = separated ? body_size / omba::STREAM_COUNT : body_size;
  for (int k = 0; k < omba::STREAM_COUNT; ++k) {
    feeds[k] = Feed{body + share * static_cast<size_t>(k), k == 4 && separated
                                                               ? body_size - share * 4
                                                               : share,
                    0, chunks, static_cast<size_t>(k)};
    users[k] = &feeds[k];
  }
  info.set_stream_callbacks(deliver, users, take_line, users);
  expected_line = info.raw_line_bytes();

  omba::CoreDec dec(info);
  if (!dec.ready()) return 0;
  dec.reset();
  for (int y = 0; y <= height; ++y) {
    if (dec.decode_line() <= 0) break;
  }
  if (status.is_clear()) dec.terminate();
  uint8_t back[omba::STREAM_COUNT * 1024 + 64];
  if (dec.remaining_bytes() > static_cast<int64_t>(sizeof back)) std::abort();
  dec.take_remaining(back);
  return 0;
}
