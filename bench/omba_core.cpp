// Speed and size of the lossless codec core on 600 dpi A4 pages (4960 x 7016
// pixels), beside zlib and libdeflate (levels 1 and 6) on the same raster in
// the same run. Throughput in MB/s of raw pixels; "bytes" is the coded size,
// "ratio" raw bytes over coded bytes.
//
// Pages (32-bit pixels): blank (all zero), office (text-like strokes in rows,
// rules, margins, a logo block), photo (smooth tones with noise), cmyk (a
// rendered-looking CMYK page: black text, solid colour areas, a photo area
// with four inks). Codec core: one stream and five streams; per unit size the
// office page in 8, 16, 24, 32 bits and 32 bits with a tag byte.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "omba/CoreDec.h"
#include "omba/CoreEnc.h"

namespace {

// Every page, whatever its kind or unit size, is 4960 x 7016 = 34,799,360 pixels, so a 32-bit page
// holds 139,197,440 raw bytes and a 32-bit page with a tag byte holds 173,996,800.
constexpr int WIDTH = 4960;
constexpr int HEIGHT = 7016;

// The values index the first dimension of the page cache and KIND_NAMES, so the order here must
// match both.
enum Kind { BLANK = 0, OFFICE = 1, PHOTO = 2, CMYK = 3 };

// A page stored line after line, line_bytes apart; each pixel is bits/8 bytes, lowest byte first,
// followed by one tag byte when tag_bits is nonzero.
struct Raster {
  int bits = 32;
  int tag_bits = 0;
  int line_bytes = 0;
  std::vector<uint8_t> pixels;
};

void put_pixel(Raster& r, int x, int y, uint32_t value) {
  const int bytes = r.bits / 8;
  uint8_t* p = r.pixels.data() + static_cast<size_t>(y) * r.line_bytes +
               static_cast<size_t>(x) * (bytes + (r.tag_bits ? 1 : 0));
  for (int k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
  if (r.tag_bits) p[bytes] = static_cast<uint8_t>(value >> 28 & 3);
}

// The generator is seeded with 42 on each call, so the same arguments always give the same pixels.
// Units narrower than 32 bits keep only the low bytes of each drawn value.
Raster make_page(Kind kind, int bits, int tag_bits) {
  Raster r;
  r.bits = bits;
  r.tag_bits = tag_bits;
  // Example: 32 bits with a tag is 5 bytes per pixel, so each line is 24,800 bytes.
  r.line_bytes = WIDTH * (bits / 8 + (tag_bits ? 1 : 0));
  r.pixels.assign(static_cast<size_t>(r.line_bytes) * HEIGHT, 0);
  std::mt19937 rng(42);
  // The buffer is already all zero, so the blank page needs no drawing.
  if (kind == BLANK) return r;
  if (kind == PHOTO) {
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
          // Each of the four channels is a sine of x and y with its own frequencies, 120 plus or
          // minus 90. Noise of -4..4 is then added and the result is clamped to 0..255.
          const double t = std::sin(x * 0.003 * (k + 1) + y * 0.002 * (4 - k)) * 90 + 120;
          v |= static_cast<uint32_t>(std::clamp(static_cast<int>(t) + static_cast<int>(rng() % 9) - 4, 0, 255))
               << (8 * k);
        }
        put_pixel(r, x, y, v);
      }
    }
    return r;
  }
  // Text-like rows: strokes of glyph width in lines of 50 pixels, margins of 300.
  const uint32_t ink = kind == CMYK ? 0xFF000000u : 0x00000000u;
  // CMYK pages put black in the top byte over zero paper; the others use zero ink over paper with
  // the low three bytes set. Strokes OR in 0x10000000, so on a tagged page they carry a nonzero
  // tag while paper carries tag 0.
  const uint32_t paper = kind == CMYK ? 0x00000000u : 0x00FFFFFFu;
  for (int y = 0; y < HEIGHT; ++y) {
    // Paper goes down first; the strokes, the rule and the block are drawn over it.
    for (int x = 0; x < WIDTH; ++x) put_pixel(r, x, y, paper);
  }
  // Text rows start every 50 pixels from 300 and continue while a row plus 40 ends above the
  // bottom margin. A row whose row/50 is a multiple of 17 stays empty, so rows 850, 1700 and so on
  // are skipped.
  for (int row = 300; row + 40 < HEIGHT - 300; row += 50) {
    if (row / 50 % 17 == 0) continue;  // paragraph gap
    int x = 300;
    while (x < WIDTH - 300) {
      // Glyphs are 12..29 pixels wide and ink only their first glyph-4 columns. A pattern bit
      // picks each column, shifted by one every four rows to give a slant. Only rows with (y -
      // row) % 7 below 3, or columns that are multiples of 5, are inked, which gives bars and
      // stems 30 rows high.
      const int glyph = 12 + static_cast<int>(rng() % 18);
      const uint32_t pattern = rng();
      for (int y = row; y < row + 30; ++y) {
        for (int gx = 0; gx < glyph - 4; ++gx) {
          if ((pattern >> ((gx + (y - row) / 4) % 32)) & 1) {
            if ((y - row) % 7 < 3 || gx % 5 == 0) put_pixel(r, x + gx, y, ink | 0x10000000u);
          }
        }
      }
      // About one glyph in nine is followed by a 25-pixel word space.
      x += glyph + (rng() % 9 == 0 ? 25 : 0);
    }
  }
  // A four-line rule across the text width, drawn without the 0x10000000 bit that the strokes
  // carry.
  for (int y = 1200; y < 1204; ++y) {
    for (int x = 300; x < WIDTH - 300; ++x) put_pixel(r, x, y, ink);
  }
  // A colour block and a small photo area.
  for (int y = 400; y < 1000; ++y) {
    // The block covers x 3400..4599 and y 400..999 and is drawn after the text, so it covers any
    // strokes there. Rows up to 700 are one solid colour. Rows 701..999 hold a ramp built from x
    // and y with noise 0..4 per channel: four channels on CMYK pages, three otherwise.
    for (int x = 3400; x < 4600; ++x) {
      uint32_t v = kind == CMYK ? 0x0000C0FFu : 0x003080E0u;
      if (y > 700) {
        v = 0;
        for (int k = 0; k < (kind == CMYK ? 4 : 3); ++k) {
          v |= static_cast<uint32_t>((x * (k + 1) + y * 3 + static_cast<int>(rng() % 5)) & 0xFF) << (8 * k);
        }
      }
      put_pixel(r, x, y, v);
    }
  }
  return r;
}

// Builds a page on first request and keeps it until the program ends, so benchmarks with the same
// kind, unit size and tag flag share one raster and none of them times its generation. Any bits
// value other than 8, 16 or 24 uses the 32-bit slot, and every nonzero tag_bits shares one tagged
// slot.
const Raster& page(Kind kind, int bits = 32, int tag_bits = 0) {
  static std::unique_ptr<Raster> cache[4][5][2];
  const int b = bits == 8 ? 0 : bits == 16 ? 1 : bits == 24 ? 2 : 3;
  auto& slot = cache[kind][b][tag_bits ? 1 : 0];
  if (!slot) slot = std::make_unique<Raster>(make_page(kind, bits, tag_bits));
  return *slot;
}

// Hands out the raster's lines in order; y is the next line to copy.
struct LineSource {
  const Raster* r;
  int y;
};

// Each call copies count bytes from the start of line y and then moves to the next line, so the
// coder must ask for one line per call. y is not checked, so the coder may ask for at most HEIGHT
// lines.
int read_line(uint8_t* buffer, int count, void* user) {
  auto* s = static_cast<LineSource*>(user);
  std::memcpy(buffer, s->r->pixels.data() + static_cast<size_t>(s->y++) * s->r->line_bytes,
              static_cast<size_t>(count));
  return count;
}

// Appends each coded chunk to the vector given as user and reports all count bytes as taken.
int append(const uint8_t* buffer, int count, void* user) {
  auto* v = static_cast<std::vector<uint8_t>*>(user);
  v->insert(v->end(), buffer, buffer + count);
  return count;
}

// Reads one coded stream from the front; pos counts the bytes already handed out.
struct ByteSource {
  const std::vector<uint8_t>* data;
  size_t pos;
};

// Gives at most count bytes, fewer at the end of the stream, and returns 0 once pos reaches the
// size.
int read_bytes(uint8_t* buffer, int count, void* user) {
  auto* s = static_cast<ByteSource*>(user);
  const size_t n = std::min(static_cast<size_t>(count), s->data->size() - s->pos);
  std::memcpy(buffer, s->data->data() + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

// Collects decoded lines back to back. It writes through data() and never grows the vector, so out
// must already be the size of the raster.
struct LineSink {
  std::vector<uint8_t>* out;
  size_t pos;
};

// Copies each decoded chunk at pos and advances. Because every stream writes here, chunks land in
// the order the decoder emits them.
int write_line(const uint8_t* buffer, int count, void* user) {
  auto* s = static_cast<LineSink*>(user);
  std::memcpy(s->out->data() + s->pos, buffer, static_cast<size_t>(count));
  s->pos += static_cast<size_t>(count);
  return count;
}

// Describes the page to the coder: the fixed size, the raster's unit bits and its tag bits.
// separated is set only for the five_streams benchmarks.
omba::Info core_info(const Raster& r, bool separated) {
  omba::Info info;
  info.set_image(WIDTH, HEIGHT, r.bits);
  info.set_tag(r.tag_bits, 0);
  if (separated) info.set_separated();
  return info;
}

// Holds one coded vector per coder stream. total sums all of them, so a stream the coder leaves
// empty adds nothing.
struct Coded {
  std::vector<uint8_t> streams[omba::STREAM_COUNT];
  size_t total() const {
    size_t n = 0;
    for (const auto& s : streams) n += s.size();
    return n;
  }
};

// All streams read through one LineSource, so lines leave in page order whichever stream asks;
// each stream writes to its own vector. The vectors are cleared first, so a repeated iteration
// replaces the last result instead of appending to it.
void encode_page(const Raster& r, bool separated, Coded& out) {
  LineSource src{&r, 0};
  void* in[omba::STREAM_COUNT];
  void* users[omba::STREAM_COUNT];
  for (int k = 0; k < omba::STREAM_COUNT; ++k) {
    out.streams[k].clear();
    in[k] = &src;
    users[k] = &out.streams[k];
  }
  omba::Info info = core_info(r, separated);
  info.set_stream_callbacks(read_line, in, append, users);
  omba::CoreEnc enc(info);
  enc.reset();
  for (int y = 0; y < HEIGHT; ++y) enc.encode_line(-1, nullptr);
  enc.terminate(2, false);
}

// Each stream reads its own coded vector, and all streams write to one sink that starts at offset
// 0, so every call overwrites out from the top. out must already hold the raster's size in bytes.
void decode_page(const Raster& r, bool separated, const Coded& in, std::vector<uint8_t>& out) {
  ByteSource sources[omba::STREAM_COUNT];
  void* users[omba::STREAM_COUNT];
  LineSink sink{&out, 0};
  void* outs[omba::STREAM_COUNT];
  for (int k = 0; k < omba::STREAM_COUNT; ++k) {
    sources[k] = ByteSource{&in.streams[k], 0};
    users[k] = &sources[k];
    outs[k] = &sink;
  }
  omba::Info info = core_info(r, separated);
  info.set_stream_callbacks(read_bytes, users, write_line, outs);
  omba::CoreDec dec(info);
  dec.reset();
  for (int y = 0; y < HEIGHT; ++y) dec.decode_line();
  dec.terminate();
}

// Processed bytes are the raw raster bytes times the iterations, which the library reports as MB/s
// of raw pixels. Example: a 139,197,440-byte page coded to 13,919,744 bytes shows ratio 10.
void report(benchmark::State& state, const Raster& r, size_t coded) {
  const double raw = static_cast<double>(r.pixels.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.pixels.size()));
  state.counters["bytes"] = static_cast<double>(coded);
  state.counters["ratio"] = raw / static_cast<double>(coded);
}

// The page comes from the cache, outside the timed loop; the reported size is that of the last
// iteration's streams.
void BM_CoreEncode(benchmark::State& state, Kind kind, bool separated, int bits, int tag) {
  const Raster& r = page(kind, bits, tag);
  Coded coded;
  for (auto _ : state) encode_page(r, separated, coded);
  report(state, r, coded.total());
}

// The page is encoded once, untimed, and each iteration decodes it into the same buffer.
// Afterwards the decoded bytes are compared with the raster, and any difference marks the run as
// an error.
void BM_CoreDecode(benchmark::State& state, Kind kind, bool separated, int bits, int tag) {
  const Raster& r = page(kind, bits, tag);
  Coded coded;
  encode_page(r, separated, coded);
  std::vector<uint8_t> out(r.pixels.size());
  for (auto _ : state) decode_page(r, separated, coded, out);
  if (out != r.pixels) state.SkipWithError("decoded page differs");
  report(state, r, coded.total());
}

// size is reset to the buffer's capacity before each call because compress2 reads it as the space
// available and overwrites it with the coded length.
void BM_ZlibEncode(benchmark::State& state, Kind kind, int level) {
  const Raster& r = page(kind);
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(r.pixels.size())));
  uLongf size = 0;
  for (auto _ : state) {
    size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, r.pixels.data(), static_cast<uLong>(r.pixels.size()), level);
  }
  report(state, r, size);
}

// Compresses once before the loop, then times only uncompress. n is reset each iteration for the
// same in-and-out reason as size in the encoder.
void BM_ZlibDecode(benchmark::State& state, Kind kind, int level) {
  const Raster& r = page(kind);
  std::vector<uint8_t> coded(compressBound(static_cast<uLong>(r.pixels.size())));
  uLongf size = static_cast<uLongf>(coded.size());
  compress2(coded.data(), &size, r.pixels.data(), static_cast<uLong>(r.pixels.size()), level);
  std::vector<uint8_t> out(r.pixels.size());
  for (auto _ : state) {
    uLongf n = static_cast<uLongf>(out.size());
    uncompress(out.data(), &n, coded.data(), size);
  }
  if (out != r.pixels) state.SkipWithError("zlib page differs");
  report(state, r, size);
}

// One compressor serves every iteration, and the output buffer is sized by the library's zlib
// bound for this input.
void BM_DeflateEncode(benchmark::State& state, Kind kind, int level) {
  const Raster& r = page(kind);
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, r.pixels.size()));
  size_t size = 0;
  for (auto _ : state) {
    size = libdeflate_zlib_compress(c, r.pixels.data(), r.pixels.size(), out.data(), out.size());
  }
  libdeflate_free_compressor(c);
  report(state, r, size);
}

// Compresses once with a temporary compressor and frees it, then times only decompression with one
// decompressor reused across iterations.
void BM_DeflateDecode(benchmark::State& state, Kind kind, int level) {
  const Raster& r = page(kind);
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> coded(libdeflate_zlib_compress_bound(c, r.pixels.size()));
  const size_t size =
      libdeflate_zlib_compress(c, r.pixels.data(), r.pixels.size(), coded.data(), coded.size());
  libdeflate_free_compressor(c);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<uint8_t> out(r.pixels.size());
  for (auto _ : state) {
    size_t n = 0;
    libdeflate_zlib_decompress(d, coded.data(), size, out.data(), out.size(), &n);
  }
  libdeflate_free_decompressor(d);
  if (out != r.pixels) state.SkipWithError("libdeflate page differs");
  report(state, r, size);
}

// Indexed by Kind, so the order must follow the enum.
const char* const KIND_NAMES[] = {"blank", "office", "photo", "cmyk"};

// Registers each benchmark under a name such as core_encode/office/five_streams or
// zlib_decode/photo/level6. Iteration counts are fixed: two for the core and for every decoder,
// one for the zlib and libdeflate encoders.
int register_all() {
  for (int k = 0; k < 4; ++k) {
    const Kind kind = static_cast<Kind>(k);
    const std::string n = KIND_NAMES[k];
    for (bool sep : {false, true}) {
      const std::string s = sep ? "/five_streams" : "/one_stream";
      benchmark::RegisterBenchmark(("core_encode/" + n + s).c_str(), BM_CoreEncode, kind, sep, 32, 0)
          ->Unit(benchmark::kMillisecond)->Iterations(2);
      benchmark::RegisterBenchmark(("core_decode/" + n + s).c_str(), BM_CoreDecode, kind, sep, 32, 0)
          ->Unit(benchmark::kMillisecond)->Iterations(2);
    }
    for (int level : {1, 6}) {
      const std::string l = "/level" + std::to_string(level);
      benchmark::RegisterBenchmark(("zlib_encode/" + n + l).c_str(), BM_ZlibEncode, kind, level)
          ->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark(("zlib_decode/" + n + l).c_str(), BM_ZlibDecode, kind, level)
          ->Unit(benchmark::kMillisecond)->Iterations(2);
      benchmark::RegisterBenchmark(("libdeflate_encode/" + n + l).c_str(), BM_DeflateEncode, kind, level)
          ->Unit(benchmark::kMillisecond)->Iterations(1);
      benchmark::RegisterBenchmark(("libdeflate_decode/" + n + l).c_str(), BM_DeflateDecode, kind, level)
          ->Unit(benchmark::kMillisecond)->Iterations(2);
    }
  }
  // Per unit size of the line coder: 1, 2, 4 (padded 3-byte pixels), 4, 8.
  const int unit_bits[][2] = {{8, 0}, {16, 0}, {24, 0}, {32, 0}, {32, 2}};
  // Uses only the office page with one stream; names run from bits8 to bits32, plus bits32_tag for
  // the pair with two tag bits.
  for (const auto& ub : unit_bits) {
    const std::string n = "office/bits" + std::to_string(ub[0]) + (ub[1] ? "_tag" : "");
    benchmark::RegisterBenchmark(("core_encode_unit/" + n).c_str(), BM_CoreEncode, OFFICE, false, ub[0], ub[1])
        ->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark(("core_decode_unit/" + n).c_str(), BM_CoreDecode, OFFICE, false, ub[0], ub[1])
        ->Unit(benchmark::kMillisecond)->Iterations(2);
  }
  return 0;
}

// Its initializer runs register_all during static initialization, so every benchmark exists before
// main starts; the value itself is never read.
const int registered = register_all();

}  // namespace

// Defines main, which reads the library's command-line flags and runs the registered benchmarks.
BENCHMARK_MAIN();
