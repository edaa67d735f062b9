// Pages for the compressor's tests and its caller's: made-up CMYK pages,
// stored as the compressor reads them (five code streams of 32-bit pixels),
// decoded back, the block preprocessor applied row by row as a pass applies
// it, and one pass of a compressor over streams in memory with optional
// failures of a read or a write call.
#pragma once

#include <cstdint>
#include <vector>

#include "omba/Compressor.h"

namespace comptest {

using Bytes = std::vector<uint8_t>;
using Page = std::vector<Bytes>;
constexpr int kStreams = 5;

struct Streams {
  Bytes s[kStreams];
  int64_t total() const {
    int64_t t = 0;
    for (const Bytes& b : s) t += static_cast<int64_t>(b.size());
    return t;
  }
};

// Flat areas, gradients and 6-bit noise in bands of 7 columns and 5 lines.
Page make_page(int width, int height, uint32_t seed);
// A page stored the way the compressor expects it: five streams, 32 bits.
Streams store(const Page& page, int width);
// The page's lines (fewer when the streams end early).
Page decode(const Streams& in, int width, int height);
// The preprocessor applied to a page row by row as the compressor does it.
Page preprocess(const Page& in, int width, int old_level, int level, bool forced);

// Input and output of one pass, with optional failures.
struct PassIo {
  explicit PassIo(const Streams& input);
  struct Source {
    PassIo* io;
    int j;
    size_t pos;
  };
  struct Sink {
    PassIo* io;
    int j;
  };
  static int read(uint8_t** cell, int count, void* context);
  static int write(const uint8_t* data, int count, void* context);
  int run(Omba_Compressor* c);
  const Streams& input;
  Streams output;
  Source sources[kStreams];
  Sink sinks[kStreams];
  void* read_contexts[kStreams];
  void* write_contexts[20];
  int reads = 0, writes = 0, fail_read_at = -1, fail_write_at = -1;
};

// A compressor on the heap for one page, decoding it in one chunk.
Omba_Compressor* make(int width, int height, int64_t input_total, double ratio);

}  // namespace comptest
