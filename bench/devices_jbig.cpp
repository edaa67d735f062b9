// The JBIG encoder core beside jbigkit's encoder in the same run, both with
// one layer, the page as one stripe (L0 = height), no AT moves and options 0,
// on bilevel 600 dpi A4 pages (4960 x 7016): blank, text, a halftoned photo
// and noise. Items are pixels (Mpixel/s); the counter "bytes" is the size of
// the entity each encoder wrote.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "devices/src/JBIG_Encoder.h"

extern "C" {
#include <jbig.h>
}

namespace {

// ROW is 620 bytes, and 4960 divides by 8 exactly, so no row has padding bits.
constexpr uint32_t WIDTH = 4960;
constexpr uint32_t HEIGHT = 7016;
constexpr uint32_t ROW = (WIDTH + 7) / 8;

// The values are the benchmark argument and index pages[] in page(), so they must stay 0 to 3.
enum Kind { BLANK = 0, TEXT = 1, PHOTO = 2, NOISE = 3 };

// Bits are set most significant first: x = 9 sets mask 0x40 in byte 1 of row y; there is no bounds
// check, so callers keep x and y in range.
void set(std::vector<uint8_t>& bits, uint32_t x, uint32_t y) {
  bits[static_cast<size_t>(y) * ROW + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Each kind is built on first use and cached in a static vector, and later calls return the same
// bytes; every kind reseeds with 77, and a blank page stays all zero.
const std::vector<uint8_t>& page(Kind kind) {
  static std::vector<uint8_t> pages[4];
  std::vector<uint8_t>& bits = pages[kind];
  if (!bits.empty()) return bits;
  bits.assign(static_cast<size_t>(ROW) * HEIGHT, 0);
  std::mt19937 random(77);
  if (kind == TEXT) {
    // Lines of 40-pixel glyph cells with strokes 5 pixels wide, in margins.
    for (uint32_t top = 400; top + 60 < HEIGHT - 400; top += 100)
      for (uint32_t left = 400; left + 40 < WIDTH - 400; left += 44) {
        // The low four bits pick a space 1 time in 16; bits 4 to 9 switch the six strokes on or
        // off.
        const uint32_t shape = random();
        if ((shape & 15) == 0) continue;  // a space
        for (uint32_t k = 0; k < 6; ++k) {
          if ((shape >> (k + 4) & 1) == 0) continue;
          // Strokes 0–2 are bars 40 wide at rows 0, 25 and 50 of the cell; strokes 3–5 are bars 60
          // tall at columns 0, 12 and 25, each 5 pixels thick, all inside a 40 × 60 cell.
          const bool across = k < 3;
          const uint32_t at = (k % 3) * 25;
          for (uint32_t s = 0; s < (across ? 40u : 60u); ++s)
            for (uint32_t w = 0; w < 5; ++w)
              set(bits, left + (across ? s : at / 2 + w), top + (across ? at + w : s));
        }
      }
  } else if (kind == PHOTO) {
    // A smooth picture through an 8 x 8 ordered dither.
    static const uint8_t bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    for (uint32_t y = 0; y < HEIGHT; ++y)
      for (uint32_t x = 0; x < WIDTH; ++x) {
        // v stays within 0.05 to 0.95; at v = 0.5, v * 64 = 32, so a pixel is set where its Bayer
        // entry plus 0 to 2 of noise is below 32.
        const double v = 0.5 + 0.25 * std::sin(x * 0.003) * std::cos(y * 0.002) +
                         0.2 * std::sin((x + y) * 0.0007);
        if (v * 64 > bayer[y % 8][x % 8] + (random() % 3)) set(bits, x, y);
      }
  } else if (kind == NOISE) {
    for (uint8_t& b : bits) b = static_cast<uint8_t>(random());
  }
  return bits;
}

// Called once per output byte; counts bytes into the int64_t passed as user data.
void count(JBIG_Encoder*, uint8_t, void* user) { ++*static_cast<int64_t*>(user); }

void BM_Core(benchmark::State& state) {
  const std::vector<uint8_t>& bits = page(static_cast<Kind>(state.range(0)));
  // One static encoder is reused, and Init resets it at the start of each iteration.
  static JBIG_Encoder encoder;
  int64_t bytes = 0;
  for (auto _ : state) {
    // Reset per page, so the counter reports the size of the last page encoded.
    bytes = 0;
    JBIG_Encoder_Init(&encoder, 0, JBIG_VERSION_MAJOR, JBIG_VERSION_MINOR,
                      JBIG_ENCODER_RECORD_BYTES);
    JBIG_Encoder_SetImageSize(&encoder, WIDTH, HEIGHT);
    // Stripe height equal to the page height, so the whole page is one stripe.
    JBIG_Encoder_SetStripeLines(&encoder, HEIGHT);
    JBIG_Encoder_SetOutput(&encoder, count, &bytes);
    JBIG_Encoder_Start(&encoder);
    JBIG_Encoder_StartData(&encoder);
    for (uint32_t y = 0; y < HEIGHT; ++y)
      JBIG_Encoder_EncodeLine(&encoder, bits.data() + static_cast<size_t>(y) * ROW);
    if (JBIG_Encoder_Finish(&encoder) != 0) state.SkipWithError("the encoder failed");
  }
  // Every iteration counts as 4960 × 7016 = 34,799,360 pixels.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(WIDTH) * HEIGHT);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// jbigkit may deliver output in chunks of any length; the lengths are summed.
void jbigkitOut(unsigned char*, size_t length, void* user) {
  *static_cast<int64_t*>(user) += static_cast<int64_t>(length);
}

void BM_Jbigkit(benchmark::State& state) {
  // A copy, because jbg_enc_init takes non-const plane pointers; it is made before the timed loop.
  std::vector<uint8_t> bits = page(static_cast<Kind>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    unsigned char* planes[1] = {bits.data()};
    jbg_enc_state s;
    jbg_enc_init(&s, WIDTH, HEIGHT, 1, planes, jbigkitOut, &bytes);
    jbg_enc_options(&s, 0, 0, HEIGHT, 0, 0);
    jbg_enc_out(&s);
    // Frees the encoder state each iteration, so every page starts from a fresh encoder.
    jbg_enc_free(&s);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(WIDTH) * HEIGHT);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Gives both encoders the same four pages and reports times in milliseconds.
void pages(benchmark::internal::Benchmark* b) {
  b->ArgName("page");  // 0 blank, 1 text, 2 photo, 3 noise
  for (int kind = BLANK; kind <= NOISE; ++kind) b->Arg(kind);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Core)->Apply(pages);
BENCHMARK(BM_Jbigkit)->Apply(pages);

}  // namespace

BENCHMARK_MAIN();
