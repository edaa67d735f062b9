// libFuzzer target of the Omba decoder. The first three bytes choose the pixel
// format, the width and the height; the rest is the page's stream, read from a
// file as base pages are. Whatever the bytes, the decoder must hand out at most
// the page's lines, each of them a sound span line, and give every pool line
// back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

// The descriptor and tag mode word are handed to the decoder. The page format goes to BeginPass,
// and its bytesPerPixel places literal spans in checkLine.
struct Format {
  ES_PixelFormat descriptor;
  int32_t tagModeWord;
  ES_PixelFormat page;
};

const Format FORMATS[] = {
    {{0, 1, 0, 0}, 0, {0, 1, 0, 0}},          {{0, 1, 0, 0}, 8, {0, 1, 0, 0}},
    {{1, 1, 0, 0}, 0x01000008, {1, 1, 0, 0}}, {{2, 3, 0, 1}, 0, {2, 3, 0, 1}},
    {{2, 3, 0, 1}, 8, {2, 4, 2, 1}},          {{2, 3, 0, 1}, 0x01000008, {2, 4, 1, 1}},
    {{3, 3, 0, 0}, 255, {3, 3, 0, 0}},        {{2, 4, 2, 1}, 255, {2, 4, 2, 1}},
    {{4, 4, 0, 0}, 0, {4, 4, 0, 0}},          {{4, 4, 0, 0}, 0x01000008, {4, 4, 0, 0}},
};
constexpr int32_t FORMAT_COUNT = sizeof(FORMATS) / sizeof(FORMATS[0]);
// Bounds the width drawn from the second byte to 1 through 64. It is also the line width the pool
// is created for.
constexpr int32_t MAX_WIDTH = 64;

struct State {
  SIF_Services* services;
  ES_LinePool* pool;
  ES_Stream* stream;
  int fd;
};

State* state() {
  // Built once per process and shared by every input: a 16 MiB area for the services, one pool,
  // one file-read stream and one memory file. Failing to create any of them aborts, because no
  // input could run.
  static State* s = [] {
    auto* st = new State;
    const size_t bytes = size_t{16} << 20;
    void* area = std::aligned_alloc(64, bytes);
    void* areas[1] = {area};
    size_t sizes[1] = {bytes};
    st->services = SIF_Services_Create(areas, sizes, 1, "/tmp/");
    ES_StageCaps needs{1, 0, 3, 0, 32, 3, 1, 1};
    st->pool = ES_LinePool_Create(st->services, MAX_WIDTH, 1, 4, &needs);
    st->stream = ES_Stream_Create(ES_STREAM_FILEREAD, 61, 1, nullptr, st->services);
    st->fd = memfd_create("omba-fuzz", 0);
    if (st->services == nullptr || st->pool == nullptr || st->stream == nullptr || st->fd < 0)
      std::abort();
    return st;
  }();
  return s;
}

void check(bool condition) {
  // Traps rather than returning, so the fuzzer records the input as a crash.
  if (!condition) __builtin_trap();
}

// The spans must tile 0 to width-1 in order with no gaps: at width 5, [0,2] then [3,4] passes.
// Only flag bits within 0xC3 are allowed. A literal span must point into the line's pixels at x0
// times the pixel size. pixelData must be 0 with no literal span, 1 when one span is literal and
// alone, and 2 when a literal span has others beside it.
void checkLine(const ES_SpanLine* line, int32_t width, int32_t bytes) {
  check(line->spanCount >= 1 && line->spanCount <= width);
  int32_t next = 0;
  bool literal = false;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    check(s.x0 == next && s.x1 >= s.x0 && s.x1 < width);
    check((s.flags & ~0xC3u) == 0);
    if ((s.flags & ES_SPAN_LITERAL) != 0) {
      literal = true;
      check(s.value.pixels == line->pixels + static_cast<int64_t>(s.x0) * bytes);
    }
    next = s.x1 + 1;
  }
  check(next == width);
  check(line->pixelData == (literal ? (line->spanCount == 1 ? 1 : 2) : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  State* st = state();
  const Format& format = FORMATS[data[0] % FORMAT_COUNT];
  const int32_t width = 1 + data[1] % MAX_WIDTH;
  // Zero to 64 lines. A page of height 0 is allowed, so any line it hands out fails the check.
  const int32_t height = data[2] % 65;
  // The memory file is emptied, refilled with the payload and rewound, so each input reads only
  // its own bytes.
  if (ftruncate(st->fd, 0) != 0) std::abort();
  const ssize_t written = pwrite(st->fd, data + 3, size - 3, 0);
  if (written != static_cast<ssize_t>(size - 3)) std::abort();
  lseek(st->fd, 0, SEEK_SET);

  ES_LinePool_AddRef(st->pool);
  ES_Encoder* dec =
      ES_OmbaDecoder_Create(8, format.tagModeWord, &format.descriptor, 8, format.tagModeWord,
                            &format.descriptor, st->pool, st->stream, nullptr, st->services);
  check(dec != nullptr);
  check(st->stream->ops.Open(st->stream, nullptr, 0, ES_STREAM_READ, st->fd) == 0);
  dec->ops.SelectDescriptor(dec, 1, nullptr);
  int32_t lines = 0;
  // When BeginPass refuses, the line loop is skipped, but EndPass, AbortPage and ReleaseDescriptor
  // still run on that path.
  if (dec->ops.BeginPass(dec, width, height, &format.page) == 0) {
    for (;;) {
      ES_SpanLine* line = dec->ops.GetLine(dec);
      if (line == nullptr) break;
      ++lines;
      check(lines <= height);
      checkLine(line, width, format.page.bytesPerPixel);
      // Each line goes back before the next one is asked for.
      dec->ops.PutLine(dec, line);
    }
  }
  dec->ops.EndPass(dec);
  ES_OmbaDecoder_AbortPage(dec);
  dec->ops.ReleaseDescriptor(dec, 0);
  // After teardown, every span line of the pool must be free again.
  check(st->pool->freeSpanCount == st->pool->spanLineCount);
  dec->ops.Destroy(dec);
  return 0;
}
