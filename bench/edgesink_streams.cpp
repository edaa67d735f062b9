// Stream write throughput and write calls per page: a 600 dpi A4 page of raw
// pixel lines (4961 x 7016, 3 bytes per pixel) through the null encoder into a
// direct stream (callback that only counts) or a spool stream (temporary file,
// delivered at Send).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

constexpr int32_t WIDTH = 4961;
constexpr int32_t HEIGHT = 7016;
constexpr int32_t BPP = 3;

// Globals, because the stream callback has no user pointer.
int64_t gCalls = 0;
int64_t gBytes = 0;

int32_t countingCallback(int32_t, const void*, uint32_t count, uint32_t* written) {
  ++gCalls;
  gBytes += count;
  *written = count;
  return 1;
}

// Makes a temporary directory and a 64 MiB area for the services; the destructor destroys the
// services before freeing the area and removes the directory.
struct Output {
  std::string directory;
  void* area = nullptr;
  SIF_Services* services = nullptr;

  Output() {
    std::string base = std::filesystem::temp_directory_path().string() + "/pk-bench-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    directory = std::string(mkdtemp(name.data())) + "/";
    const size_t bytes = size_t{64} << 20;
    area = std::aligned_alloc(8, bytes);
    void* areas[1] = {area};
    size_t sizes[1] = {bytes};
    services = SIF_Services_Create(areas, sizes, 1, directory.c_str());
  }
  ~Output() {
    SIF_Services_Destroy(services);
    std::free(area);
    std::filesystem::remove_all(directory);
  }
};

// One page of span lines: runs of solid colour with a literal stretch on every
// fourth line, through the null encoder chain.
void writePage(benchmark::State& state, int32_t streamKind) {
  Output output;
  const ES_StageCaps needs{0, 0, 2, 0, 0, 0, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(output.services, WIDTH, HEIGHT, 4, &needs);
  // Window size of the stream, taken from the benchmark argument.
  const int64_t window = static_cast<int64_t>(state.range(0));
  ES_Stream* stream = ES_Stream_Create(streamKind, window, 1, countingCallback, output.services);
  const ES_PixelFormat format{2, BPP, 0, 0};
  const int32_t none[ES_SPEC_FILTERS] = {};
  ES_Encoder* chain =
      ES_Filter_CreateChain(none, none, none, ES_ENCODER_NULL, 0, ES_LINE_SPAN, 8, 0, &format, 8, 0,
                            &format, pool, stream, nullptr, output.services);
  if (pool == nullptr || stream == nullptr || chain == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  std::mt19937 random(1);
  int64_t calls = 0;
  // Every page repeats the same order: SelectDescriptor, Open, BeginPass, the lines, EndPass,
  // Send, ReleaseDescriptor.
  for (auto _ : state) {
    gCalls = 0;
    chain->ops.SelectDescriptor(chain, 1, nullptr);
    stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, 1);
    chain->ops.BeginPass(chain, WIDTH, HEIGHT, &format);
    for (int32_t y = 0; y < HEIGHT; ++y) {
      ES_SpanLine* line = ES_LinePool_GetLine(pool);
      int32_t count = 0;
      // 64-pixel spans give 78 per line, the last covering 4928–4960 (33 pixels).
      for (int32_t x = 0; x < WIDTH; x += 64) {
        ES_Span& span = line->spans[count++];
        span.x0 = static_cast<int16_t>(x);
        span.x1 = static_cast<int16_t>(std::min(WIDTH - 1, x + 63));
        span.flags = 0;
        span.value.word = static_cast<uint32_t>(random());
        // On every fourth line, spans starting at a multiple of 256 (x = 0, 256, …, 4864: 20
        // spans) are literal and point at whatever the pool line's pixels hold.
        if (y % 4 == 0 && x % 256 == 0) {
          span.flags = ES_SPAN_LITERAL;
          span.value.pixels = line->pixels + x * BPP;
        }
      }
      line->spanCount = count;
      chain->ops.PutLine(chain, line);
    }
    chain->ops.EndPass(chain);
    stream->ops.Send(stream);
    chain->ops.ReleaseDescriptor(chain, 0);
    // Only the last page's write-call count is reported.
    calls = gCalls;
  }
  // 4961 × 7016 × 3 = 104,418,228 bytes per page.
  state.SetBytesProcessed(state.iterations() * int64_t{WIDTH} * HEIGHT * BPP);
  state.counters["write_calls_per_page"] = static_cast<double>(calls);
  chain->ops.Destroy(chain);
  stream->ops.Destroy(stream);
}

void BM_DirectStreamPage(benchmark::State& state) { writePage(state, ES_STREAM_DIRECT); }
void BM_SpoolStreamPage(benchmark::State& state) { writePage(state, ES_STREAM_SPOOL); }

// Raw bytes through Write alone, in line-sized pieces.
void BM_DirectStreamWrites(benchmark::State& state) {
  Output output;
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_DIRECT, state.range(0), 1, countingCallback, output.services);
  std::vector<uint8_t> line(static_cast<size_t>(WIDTH) * BPP, 0x5A);
  int64_t calls = 0;
  for (auto _ : state) {
    gCalls = 0;
    stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, 1);
    // 7016 writes of 14,883 bytes each.
    for (int32_t y = 0; y < HEIGHT; ++y)
      stream->ops.Write(stream, line.data(), static_cast<int64_t>(line.size()));
    stream->ops.Send(stream);
    calls = gCalls;
  }
  state.SetBytesProcessed(state.iterations() * int64_t{WIDTH} * HEIGHT * BPP);
  state.counters["write_calls_per_page"] = static_cast<double>(calls);
  stream->ops.Destroy(stream);
}

}  // namespace

// Window sizes: one line (the null encoder's buffer factor times one pool line),
// and 1 MiB.
BENCHMARK(BM_DirectStreamWrites)->Arg(4 * (WIDTH + 1))->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectStreamPage)->Arg(4 * (WIDTH + 1))->Arg(1 << 20)->Unit(benchmark::kMillisecond);
// The spool stream is measured at the 1 MiB window only.
BENCHMARK(BM_SpoolStreamPage)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
