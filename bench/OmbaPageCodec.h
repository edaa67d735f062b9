// The landed Omba codec over an A4 page of A4Pages.h, in the base-page format
// (4-byte pixels, fourth byte last, tag mode 255), for the codec benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "A4Pages.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"
#include "EdgeSink/src/ES_Stream.h"

inline constexpr ES_PixelFormat FORMAT{2, 4, 2, 1};
constexpr int32_t TAG_MODE = 255;

// Encodes the page into fd; the page's bytes, or -1.
inline int64_t encode(Engine& e, const Page& page, int fd) {
  ES_LinePool_AddRef(e.pool);
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_FILEWRITE, 2 * WIDTH * BYTES, 1, nullptr, e.services);
  ES_Encoder* enc = ES_OmbaEncoder_Create(0, 8, TAG_MODE, &FORMAT, 8, TAG_MODE, &FORMAT, e.pool,
                                          stream, nullptr, e.services);
  stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, fd);
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  int64_t bytes = -1;
  if (enc->ops.BeginPass(enc, WIDTH, HEIGHT, &FORMAT) == 0) {
    for (int32_t y = 0; y < HEIGHT; ++y) {
      ES_SpanLine* line = enc->ops.GetLine(enc);
      fill(line, page.lines[page.order[y]]);
      enc->ops.PutLine(enc, line);
    }
    bytes = enc->ops.EndPass(enc);
  }
  enc->ops.Destroy(enc);
  stream->ops.Destroy(stream);
  return bytes;
}


// The Omba encoder over the page of range(0), into /dev/null.
inline void BM_OmbaEncode(benchmark::State& state) {
  const Page& page = pageOf(static_cast<Kind>(state.range(0)));
  Engine e;
  const int fd = open("/dev/null", O_WRONLY);
  int64_t bytes = 0;
  for (auto _ : state) bytes = encode(e, page, fd);
  close(fd);
  reportPage(state, "omba_bytes", bytes);
}
