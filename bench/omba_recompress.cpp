// Near-lossless recompression of an over-budget 600 dpi A4 CMYK page (4960 x
// 7016 pixels, five code streams of 32-bit pixels): milliseconds of each of
// the compressor's three passes, the lines the first pass reads before it
// decides, final bytes over the budget, and the whole page recompressor over
// plane files with the bytes of its work block in use. Beside it in the same
// run: one plain core decode + encode of the page (the floor of any pass) and
// libdeflate level 6 on the same raster.
//
// The page: black text rows and a colour block over the top fifth, a
// four-ink photo with light grain down to three fifths, then a quarter of the
// page of scanned-in noise; the budget is a sixth of the stored size. The
// first pass decides on the text and photo, which flatten well, so the second
// pass comes out over the target on the noise and the third runs.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink2/src/ES_PlaneReadStream.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"
#include "devices/src/SIF_ES_Recompressor.h"
#include "omba/Compressor.h"
#include "services/SIF_Services.h"

namespace {

// A line is 4960 pixels of four bytes, 19,840 bytes, so the raster holds 139,197,440 bytes;
// kStreams is the number of streams the stored page is coded into.
constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr int kStreams = 5;
constexpr size_t kLineBytes = static_cast<size_t>(kWidth) * 4;

using Bytes = std::vector<uint8_t>;

// The stored page: the raw raster, its core-coded streams, their summed size and the budget
// derived from that size.
struct Stored {
  Bytes raster;  // kHeight lines of kLineBytes
  Bytes streams[kStreams];
  int64_t total = 0;
  int64_t budget = 0;
};

// Writes one pixel as four bytes in the order c, m, y, k. There is no bounds check, so x and y
// must lie inside the page.
void ink(Bytes& r, int x, int y, uint8_t c, uint8_t m, uint8_t yl, uint8_t k) {
  uint8_t* p = r.data() + static_cast<size_t>(y) * kLineBytes + static_cast<size_t>(x) * 4;
  p[0] = c;
  p[1] = m;
  p[2] = yl;
  p[3] = k;
}

// Seeded with 29, so every run codes the same pixels. Text rows start at y 200, every 48 pixels,
// while the row plus 36 stays above y 1403 (a fifth of 7016). Glyphs are 10..25 pixels wide with
// their last three columns empty, and about one in seven is followed by a 30-pixel gap instead of
// 1.
Bytes cmyk_raster() {
  Bytes r(kLineBytes * kHeight, 0);
  std::mt19937 rng(29);
  for (int row = 200; row + 36 < kHeight / 5; row += 48) {
    int x = 240;
    while (x < kWidth - 240) {
      const int glyph = 10 + static_cast<int>(rng() % 16);
      const uint32_t shape = rng();
      for (int y = row; y < row + 32; ++y)
        for (int gx = 0; gx < glyph - 3; ++gx)
          if ((shape >> ((gx * 3 + (y - row) / 3) % 32)) & 1) ink(r, x + gx, y, 0, 0, 0, 255);
      x += glyph + (rng() % 7 == 0 ? 30 : 1);
    }
  }
  // Solid magenta 200 and yellow 255 over x 3360..4659 and y 300..899, drawn after the text, so it
  // replaces any strokes there.
  for (int y = 300; y < 900; ++y)
    for (int x = kWidth - 1600; x < kWidth - 300; ++x) ink(r, x, y, 0, 200, 255, 0);
  // The photo band runs from y 1403 to 4208 and x 200..4759. Each ink is 110 plus a sine of
  // amplitude 70 plus noise of -6..6, so values lie in 34..186 before K is halved to 17..93.
  for (int y = kHeight / 5; y < kHeight * 3 / 5; ++y)
    for (int x = 200; x < kWidth - 200; ++x) {
      uint8_t v[4];
      for (int k = 0; k < 4; ++k) {
        const double t = 110 + 70 * std::sin(x * 0.0021 * (k + 2) - y * 0.0017 * (k + 1)) +
                         static_cast<int>(rng() % 13) - 6;
        v[k] = static_cast<uint8_t>(std::clamp(static_cast<int>(t), 0, 255));
      }
      ink(r, x, y, v[0], v[1], v[2], v[3] / 2);
    }
  for (int y = kHeight * 13 / 20; y < kHeight * 9 / 10; ++y)
    for (int x = 200; x < kWidth - 200; ++x) {
      const uint32_t v = rng();
      ink(r, x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24));
    }
  return r;
}

// Appends each coded chunk to the vector given as user; it serves the core encoder and every
// pass's outputs.
int collect(const uint8_t* data, int count, void* user) {
  auto* b = static_cast<Bytes*>(user);
  b->insert(b->end(), data, data + count);
  return count;
}

// Walks a raster by byte offset; next is where the following read starts.
struct LineFeed {
  const Bytes* raster;
  size_t next = 0;
};

// Copies whatever count the caller asks for and advances by that much, so it follows the caller's
// chunk size rather than whole lines.
int feed_line(uint8_t* buffer, int count, void* user) {
  auto* f = static_cast<LineFeed*>(user);
  std::memcpy(buffer, f->raster->data() + f->next, static_cast<size_t>(count));
  f->next += static_cast<size_t>(count);
  return count;
}

// Codes the raster with the core as the compressor reads it: five streams.
void core_store(const Bytes& raster, Bytes* streams) {
  // The status and page parameters go on the Info along with the callbacks. All five streams read
  // from one feed, so lines leave in page order whichever stream asks.
  omba::Status status;
  omba::Info info;
  info.set_status(&status);
  Omba_SetPageParameters(&info, kWidth, kHeight, 32, true);
  LineFeed feed{&raster};
  void* in[kStreams];
  void* out[kStreams];
  for (int j = 0; j < kStreams; ++j) {
    in[j] = &feed;
    streams[j].clear();
    out[j] = &streams[j];
  }
  info.set_stream_callbacks(feed_line, in, collect, out);
  omba::CoreEnc enc(info);
  enc.reset();
  // Each line is coded with the plain marker, and the page ends with the end marker.
  for (int y = 0; y < kHeight; ++y) enc.encode_line(omba::MARKER_PLAIN, nullptr);
  enc.terminate(omba::MARKER_EOI, false);
}

// The page is built and coded, and the budget fixed, on the first call only, which keeps that work
// out of every timed loop. The budget is a sixth of the coded total by integer division: a total
// of 60,000,005 gives 10,000,000.
const Stored& stored_page() {
  static std::unique_ptr<Stored> page;
  if (!page) {
    page = std::make_unique<Stored>();
    page->raster = cmyk_raster();
    core_store(page->raster, page->streams);
    for (const Bytes& s : page->streams) page->total += static_cast<int64_t>(s.size());
    page->budget = page->total / 6;
  }
  return *page;
}

// One pass's streams in memory.
struct Io {
  // A cursor over one input stream.
  struct Source {
    const Bytes* data;
    size_t pos;
  };
  Source sources[kStreams];
  Bytes output[kStreams];
  void* read_contexts[kStreams];
  // Four write slots per stream: slot i of stream j sits at i * kStreams + j. The constructor
  // points all four at output[j], so whichever slot the compressor writes for a stream ends up in
  // one vector.
  void* write_contexts[4 * kStreams];
  // Keeps pointers into its own members, so an Io must stay where it was built; the benchmark
  // holds each one through unique_ptr. input must point at kStreams vectors.
  explicit Io(const Bytes* input) {
    for (int j = 0; j < kStreams; ++j) {
      sources[j] = {&input[j], 0};
      read_contexts[j] = &sources[j];
      for (int i = 0; i < 4; ++i) write_contexts[kStreams * i + j] = &output[j];
    }
  }
  // The compressor passes a pointer to its buffer pointer, and the bytes go to *cell: at most
  // count, fewer at the end of the stream, 0 once it is spent.
  static int read(uint8_t** cell, int count, void* context) {
    auto* s = static_cast<Source*>(context);
    const size_t n = std::min(static_cast<size_t>(count), s->data->size() - s->pos);
    std::memcpy(*cell, s->data->data() + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
  }
  // Runs one encode pass of the compressor from this Io's inputs into its outputs and returns the
  // pass's result.
  int run(Omba_Compressor* c) {
    return Omba_Compressor_EncodePass(c, read, read_contexts, collect, write_contexts, 0);
  }
  // The coded size of this pass: the sum of the five output vectors.
  int64_t bytes() const {
    int64_t t = 0;
    for (const Bytes& b : output) t += static_cast<int64_t>(b.size());
    return t;
  }
};

// Builds a fresh compressor for the stored page, told to decode all 7016 lines. Both ratio
// arguments get raw bytes over budget: with a budget of 10,000,000 bytes that is 139,197,440 /
// 10,000,000, about 13.92.
Omba_Compressor* make_compressor(const Stored& p) {
  Omba_Compressor* c = Omba_Compressor_CreateDefault(kWidth, kHeight, 4, p.total, 2);
  Omba_Compressor_SetDecodeLines(c, kHeight);
  const double ratio = static_cast<double>(kWidth) * kHeight * 4 / static_cast<double>(p.budget);
  Omba_Compressor_SetRatio(c, ratio, ratio);
  return c;
}

// Counters shared by every benchmark here: the stored size and the budget.
void report(benchmark::State& state, const Stored& p) {
  state.counters["stored_bytes"] = static_cast<double>(p.total);
  state.counters["budget"] = static_cast<double>(p.budget);
}

// Pass range(0) (1, 2 or 3) of the compressor; the passes before it run
// untimed in each iteration.
void BM_Pass(benchmark::State& state) {
  const Stored& p = stored_page();
  const int which = static_cast<int>(state.range(0));
  int result = 0;
  int64_t bytes = 0;
  int lines_read = 0, level = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Omba_Compressor* c = make_compressor(p);
    auto first = std::make_unique<Io>(p.streams);
    std::unique_ptr<Io> second, third;
    // For passes 2 and 3, the first pass runs and the level is set from the table entry at the
    // index it chose. The second pass then reads the stored streams again, not the first pass's
    // output.
    if (which > 1) {
      first->run(c);
      Omba_Compressor_SetLevel(c, Omba_LevelTable[Omba_Compressor_GetLevelIndex(c)]);
      second = std::make_unique<Io>(p.streams);
    }
    // over stays true for passes 1 and 2, so only pass 3 can end here. For pass 3 it is true only
    // when the second pass returns -4; otherwise the compressor is freed and the run ends with an
    // error.
    bool over = true;
    if (which > 2) {
      // After the second pass the threshold is adjusted, and the third pass reads the second
      // pass's output rather than the stored streams.
      over = second->run(c) == -4;
      Omba_Compressor_AdjustThreshold(c);
      third = std::make_unique<Io>(second->output);
    }
    state.ResumeTiming();
    if (!over) {
      Omba_Compressor_Destroy(c);
      state.SkipWithError("the second pass met the target");
      break;
    }
    // Picks the Io of the pass being measured; only its run is timed.
    Io* io = which == 1 ? first.get() : which == 2 ? second.get() : third.get();
    result = io->run(c);
    // Results are read untimed, and the counters show the last iteration only.
    state.PauseTiming();
    bytes = io->bytes();
    lines_read = c->read_lines;
    level = Omba_Compressor_GetLevel(c);
    Omba_Compressor_Destroy(c);
    state.ResumeTiming();
  }
  report(state, p);
  state.counters["result"] = result;
  state.counters["level"] = level;
  // Pass 1 reports how many lines it read before deciding. Passes 2 and 3 report coded bytes over
  // the budget, where 1.0 means exactly the budget.
  if (which == 1) state.counters["lines_before_decision"] = lines_read;
  else state.counters["bytes_over_budget"] = static_cast<double>(bytes) / static_cast<double>(p.budget);
}

// The page recompressor over plane files: Setup, ProcessPage, Release.
void BM_Recompressor(benchmark::State& state) {
  const Stored& p = stored_page();
  // A 96 MiB work area with 64 spare bytes, its start rounded up to a multiple of 64: an address
  // ending in 0x1010 becomes one ending in 0x1040.
  const size_t area_bytes = size_t{96} << 20;
  std::vector<uint8_t> area_memory(area_bytes + 64);
  void* areas[1] = {reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(area_memory.data()) + 63) /
                                            64 * 64)};
  const size_t sizes[1] = {area_bytes};
  // mkdtemp replaces the six X's with a unique name and creates the directory that holds the plane
  // files.
  char directory[] = "/tmp/omba_recompress_XXXXXX";
  if (mkdtemp(directory) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string dir = std::string(directory) + "/";
  SIF_Services* services = SIF_Services_Create(areas, sizes, 1, dir.c_str());
  ES_PlaneStream* streams[4][kStreams];
  ES_PlaneSet* sets[4];
  // Four plane sets: set 0 writes files A0..A4, set 1 reads them, set 2 writes B0..B4 and set 3
  // reads those. The recompressor gets all four.
  for (int g = 0; g < 4; ++g) {
    const bool write = g % 2 == 0;
    for (int i = 0; i < kStreams; ++i) {
      const std::string path = dir + (g < 2 ? "A" : "B") + std::to_string(i);
      streams[g][i] = write ? ES_PlaneWriteStream_Create(services, path.c_str())
                            : ES_PlaneReadStream_Create(services, path.c_str());
    }
    sets[g] = write ? ES_PlaneWriteSet_Create(services, kStreams, streams[g])
                    : ES_PlaneReadSet_Create(services, kStreams, streams[g]);
  }
  SIF_ES_Recompressor* r = SIF_ES_Recompressor_Create(services, sets[0], sets[1], sets[2], sets[3]);
  int32_t result = 0;
  size_t used = 0, block = 0;
  int64_t sent = 0;
  for (auto _ : state) {
    // Untimed: before each timed run, the stored streams are written into the A files through set
    // 0.
    state.PauseTiming();
    ES_PlaneSet* a = sets[0];
    a->ops.SetActive(a, kStreams);
    a->ops.OpenAll(a);
    for (int i = 0; i < kStreams; ++i)
      a->ops.TransferOne(a, i, const_cast<uint8_t*>(p.streams[i].data()),
                         static_cast<int64_t>(p.streams[i].size()));
    a->ops.CloseAll(a);
    state.ResumeTiming();
    // The budget is copied each iteration because Setup takes it by pointer. workLeft before and
    // after ProcessPage gives the work block and the bytes used from it.
    int64_t budget = p.budget;
    r->ops.Setup(r, kWidth, kHeight, 8, kStreams, &budget);
    block = r->workLeft;
    result = r->ops.ProcessPage(r, sets[1], sets[2], 0);
    used = block - r->workLeft;
    r->ops.Release(r);
    state.PauseTiming();
    // With result 1 the sizes come from the B files through set 3, otherwise from the A files
    // through set 1; their sum is the bytes sent.
    ES_PlaneSet* named = result == 1 ? sets[3] : sets[1];
    named->ops.SetActive(named, kStreams);
    named->ops.OpenAll(named);
    int64_t s[kStreams] = {};
    named->ops.Sizes(named, s);
    named->ops.CloseAll(named);
    sent = 0;
    for (int64_t v : s) sent += v;
    state.ResumeTiming();
  }
  // Teardown order: the recompressor, then the sets, then the streams, with the read streams of
  // each pair destroyed before the write streams.
  r->ops.Destroy(r);
  for (int g = 0; g < 4; ++g) sets[g]->ops.Destroy(sets[g]);
  for (int g : {1, 3, 0, 2})
    for (ES_PlaneStream* s : streams[g]) s->ops.Destroy(s);
  SIF_Services_Destroy(services);
  std::remove(directory);
  report(state, p);
  state.counters["result"] = result;
  state.counters["bytes_over_budget"] = static_cast<double>(sent) / static_cast<double>(p.budget);
  state.counters["bump_bytes_used"] = static_cast<double>(used);
  state.counters["work_block"] = static_cast<double>(block);
}

// Adapts Io::read, which takes a pointer to the buffer pointer, to the plain buffer callback that
// the core decoder uses.
int give_bytes(uint8_t* buffer, int count, void* user) { return Io::read(&buffer, count, user); }

// The floor: the stored page decoded and its lines coded again, losslessly.
void BM_CoreDecodeEncode(benchmark::State& state) {
  const Stored& p = stored_page();
  int64_t bytes = 0;
  // Both coders are built inside the loop, so their setup is timed along with the decode and
  // re-encode.
  for (auto _ : state) {
    omba::Status ds, es;
    omba::Info di, ei;
    di.set_status(&ds);
    ei.set_status(&es);
    Omba_SetPageParameters(&di, kWidth, kHeight, 32, true);
    Omba_SetPageParameters(&ei, kWidth, kHeight, 32, true);
    Io::Source sources[kStreams];
    Bytes out[kStreams];
    // One line buffer joins the two coders: the decoder writes each line into it and the encoder
    // reads it back through feed.
    Bytes line(kLineBytes);
    LineFeed feed{&line};
    void* din[kStreams];
    void* dout[kStreams];
    void* ein[kStreams];
    void* eout[kStreams];
    for (int j = 0; j < kStreams; ++j) {
      sources[j] = {&p.streams[j], 0};
      din[j] = &sources[j];
      ein[j] = &feed;
      eout[j] = &out[j];
    }
    ei.set_stream_callbacks(feed_line, ein, collect, eout);
    omba::CoreEnc enc(ei);
    enc.reset();
    for (int j = 0; j < kStreams; ++j) dout[j] = &line;
    // Copies each decoded chunk to the start of line, so a chunk may be at most kLineBytes. A
    // lambda with no captures converts to the plain callback type.
    auto take = [](const uint8_t* data, int count, void* user) -> int {
      std::memcpy(static_cast<Bytes*>(user)->data(), data, static_cast<size_t>(count));
      return count;
    };
    di.set_stream_callbacks(give_bytes, din, take, dout);
    omba::CoreDec dec(di);
    dec.reset();
    for (int y = 0; y < kHeight; ++y) {
      dec.decode_line();
      // Rewinding the feed before each encode makes the encoder read the line just decoded, so in
      // each step the decode must come first.
      feed.next = 0;
      enc.encode_line(omba::MARKER_PLAIN, nullptr);
    }
    enc.terminate(omba::MARKER_EOI, false);
    bytes = 0;
    for (const Bytes& b : out) bytes += static_cast<int64_t>(b.size());
    // The check compares the total coded size with the stored total.
    if (bytes != p.total) state.SkipWithError("the page did not come back the same size");
  }
  report(state, p);
  state.counters["bytes_over_budget"] = static_cast<double>(bytes) / static_cast<double>(p.budget);
}

// libdeflate level 6 over the raw raster, with one compressor for every iteration, reported as
// coded size over the budget.
void BM_Deflate6(benchmark::State& state) {
  const Stored& p = stored_page();
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  Bytes out(libdeflate_zlib_compress_bound(c, p.raster.size()));
  size_t size = 0;
  for (auto _ : state)
    size = libdeflate_zlib_compress(c, p.raster.data(), p.raster.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  report(state, p);
  state.counters["bytes_over_budget"] = static_cast<double>(size) / static_cast<double>(p.budget);
}

// Each Arg becomes range(0), the pass to time, and each variant runs a single iteration.
BENCHMARK(BM_Pass)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Recompressor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CoreDecodeEncode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Deflate6)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
