// The error-diffusion and separation-to-contone filters against a plain
// diffusion model and a plain bit join, behind a recording inner stage.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdgeSink/Filter/src/ES_FilterErrorDiffusion.h"
#include "EdgeSink/Filter/src/ES_FilterSep2Contone.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "tests/EdgeSink/DiffusionModel.h"
#include "tests/EdgeSink/LineModel.h"
#include "tests/EdgeSink2/SinkTestServices.h"

namespace {

constexpr int32_t POOL_WIDTH = 80;

// The inner stage: keeps the bytes of every planar line it is handed.
struct Recorder {
  ES_Encoder base;
  ES_LinePool* pool;
  int32_t planes;
  int32_t bytes;  // per plane
  int32_t begun = 0;
  ES_PixelFormat beginFormat{};
  std::vector<std::vector<std::vector<uint8_t>>> lines;  // line, plane, bytes
  int64_t result = 0;
};

Recorder* rec(ES_Encoder* e) { return reinterpret_cast<Recorder*>(e); }

void attachRecorder(Recorder* r) {
  r->base.ops.SelectDescriptor = [](ES_Encoder*, int32_t, const void*) { return 0; };
  r->base.ops.ReleaseDescriptor = [](ES_Encoder*, int32_t) { return 0; };
  r->base.ops.BeginPass = [](ES_Encoder* e, int32_t, int32_t, const ES_PixelFormat* f) {
    rec(e)->begun++;
    rec(e)->beginFormat = *f;
    return 0;
  };
  r->base.ops.EndPass = [](ES_Encoder* e) -> int64_t { return rec(e)->result; };
  r->base.ops.GetLine = ES_Default_NoLine;
  r->base.ops.Reserved = ES_Default_Reserved;
  r->base.ops.PutLine = [](ES_Encoder* e, ES_SpanLine* line) -> int64_t {
    ES_LinePool_PutLine(rec(e)->pool, line);
    return -1;
  };
  r->base.ops.PutPlanarLine = [](ES_Encoder* e, ES_PlanarLine* line) -> int64_t {
    Recorder* r = rec(e);
    std::vector<std::vector<uint8_t>> planes;
    const int32_t count = line->layout == ES_LAYOUT_PLANAR ? r->planes : 1;
    for (int32_t k = 0; k < count; ++k)
      planes.emplace_back(line->planes[k], line->planes[k] + r->bytes);
    r->lines.push_back(planes);
    ES_LinePool_PutPlanarLine(r->pool, line);
    return r->bytes;
  };
  r->base.ops.Destroy = [](ES_Encoder*) { return 0; };
}

struct Fixture {
  SinkTestServices env;
  ES_LinePool* pool;
  Recorder recorder;
  int64_t before;
  Fixture(int32_t bytesPerPixel = 4) {
    before = env.bytesInUse();
    ES_StageCaps needs{1, 0, 2, 3, 1, 3, 1, 1};
    pool = ES_LinePool_Create(env.get(), POOL_WIDTH, 10, bytesPerPixel, &needs);
    recorder.pool = pool;
    attachRecorder(&recorder);
  }
  ~Fixture() {
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
    EXPECT_EQ(pool->freePlanarCount, pool->planarLineCount);
    EXPECT_EQ(ES_LinePool_Release(pool), 0);
    EXPECT_EQ(env.bytesInUse(), before);
  }
};

// A span line of one literal span holding the given pixel bytes.
ES_SpanLine* literalLine(ES_LinePool* pool, const std::vector<uint8_t>& pixels, int32_t width) {
  ES_SpanLine* line = ES_LinePool_GetLine(pool);
  std::copy(pixels.begin(), pixels.end(), line->pixels);
  line->spans[0].flags = ES_SPAN_LITERAL;
  line->spans[0].x0 = 0;
  line->spans[0].x1 = static_cast<int16_t>(width - 1);
  line->spans[0].value.pixels = line->pixels;
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_ALL;
  return line;
}

TEST(ErrorDiffusion, MatchesThePlainModelOnRandomPlanes) {
  std::mt19937 random(7);
  for (int32_t planes : {1, 3, 4}) {
    for (int32_t width = 1; width <= 70; ++width) {
      SCOPED_TRACE(::testing::Message() << planes << " planes, width " << width);
      Fixture fx(planes);
      const ES_PixelFormat format = planes == 1   ? ES_PixelFormat{0, 1, 0, 0}
                                    : planes == 3 ? ES_PixelFormat{2, 3, 0, 0}
                                                  : ES_PixelFormat{4, 4, 0, 0};
      ES_Encoder* f = ES_FilterErrorDiffusion_Create(0, ES_LINE_SPAN, &format, &format,
                                                     &fx.recorder.base, fx.pool, fx.env.get());
      ASSERT_NE(f, nullptr);
      fx.recorder.planes = planes;
      fx.recorder.bytes = (width + 7) / 8;
      const int32_t height = 6;
      ASSERT_EQ(f->ops.SelectDescriptor(f, 1, nullptr), 0);
      ASSERT_EQ(f->ops.BeginPass(f, width, height, &format), 0);
      std::vector<std::vector<std::vector<uint8_t>>> planeRows(static_cast<size_t>(planes));
      for (int32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width * planes));
        // Mid-gray heavy values make long error chains.
        for (auto& p : pixels)
          p = static_cast<uint8_t>(random() % 4 == 0 ? random() % 256 : 96 + random() % 64);
        for (int32_t k = 0; k < planes; ++k) {
          std::vector<uint8_t> row;
          for (int32_t x = 0; x < width; ++x)
            row.push_back(pixels[static_cast<size_t>(x * planes + k)]);
          planeRows[static_cast<size_t>(k)].push_back(row);
        }
        ASSERT_EQ(f->ops.PutLine(f, literalLine(fx.pool, pixels, width)), fx.recorder.bytes);
      }
      EXPECT_EQ(f->ops.EndPass(f), 0);
      ASSERT_EQ(fx.recorder.lines.size(), static_cast<size_t>(height));
      for (int32_t k = 0; k < planes; ++k) {
        const auto expected = ModelDiffusion(planeRows[static_cast<size_t>(k)], width);
        for (int32_t y = 0; y < height; ++y)
          EXPECT_EQ(fx.recorder.lines[static_cast<size_t>(y)][static_cast<size_t>(k)],
                    expected[static_cast<size_t>(y)])
              << "plane " << k << " line " << y;
      }
      EXPECT_EQ(f->ops.Destroy(f), 0);
    }
  }
}

TEST(ErrorDiffusion, ConstantPlanes) {
  struct Case {
    uint8_t value;
    uint8_t even, odd;  // bytes of rows 0, 2, ... and 1, 3, ...
  };
  for (const Case& c : {Case{128, 0xAA, 0x55}, Case{0, 0, 0}, Case{255, 0xFF, 0xFF}}) {
    SCOPED_TRACE(static_cast<int>(c.value));
    Fixture fx(1);
    const ES_PixelFormat format{0, 1, 0, 0};
    ES_Encoder* f = ES_FilterErrorDiffusion_Create(0, ES_LINE_SPAN, &format, &format,
                                                   &fx.recorder.base, fx.pool, fx.env.get());
    ASSERT_NE(f, nullptr);
    fx.recorder.planes = 1;
    fx.recorder.bytes = 8;
    ASSERT_EQ(f->ops.SelectDescriptor(f, 0, nullptr), 0);
    ASSERT_EQ(f->ops.BeginPass(f, 60, 4, &format), 0);
    for (int y = 0; y < 4; ++y)
      f->ops.PutLine(f, literalLine(fx.pool, std::vector<uint8_t>(60, c.value), 60));
    for (int y = 0; y < 4; ++y) {
      std::vector<uint8_t> expected(8, y % 2 == 0 ? c.even : c.odd);
      // 60 pixels: the last byte holds 4 pixels from bit 7 down, the rest 0.
      expected[7] &= 0xF0;
      EXPECT_EQ(fx.recorder.lines[static_cast<size_t>(y)][0], expected) << y;
    }
    EXPECT_EQ(f->ops.EndPass(f), 0);
    EXPECT_EQ(f->ops.Destroy(f), 0);
  }
}

TEST(ErrorDiffusion, RefusalsGiveTheirLinesBack) {
  Fixture fx(3);
  const ES_PixelFormat format{2, 3, 0, 0};
  fx.recorder.planes = 3;
  fx.recorder.bytes = 1;
  // Input kinds it does not take, and a pool of too many bytes per pixel.
  EXPECT_EQ(ES_FilterErrorDiffusion_Create(0, 8, &format, &format, &fx.recorder.base, fx.pool,
                                           fx.env.get()),
            nullptr);
  ES_Encoder* f = ES_FilterErrorDiffusion_Create(0, ES_LINE_SPAN, &format, &format,
                                                 &fx.recorder.base, fx.pool, fx.env.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->ops.BeginPass(f, 5, 1, &format), -1);  // no descriptor
  ASSERT_EQ(f->ops.SelectDescriptor(f, 1, nullptr), 0);
  EXPECT_EQ(f->ops.BeginPass(f, POOL_WIDTH + 1, 1, &format), -1);  // wider than the error rows
  ASSERT_EQ(f->ops.BeginPass(f, 5, 2, &format), 0);
  // No planar line to be had: -1, the span line goes back.
  std::vector<ES_PlanarLine*> taken;
  while (ES_PlanarLine* p = ES_LinePool_GetPlanarLine(fx.pool, ES_LAYOUT_PLANAR))
    taken.push_back(p);
  EXPECT_EQ(f->ops.PutLine(f, literalLine(fx.pool, std::vector<uint8_t>(15, 9), 5)), -1);
  // A planar line but no output line: -1, the planar line goes back.
  ES_LinePool_PutPlanarLine(fx.pool, taken.back());
  taken.pop_back();
  EXPECT_EQ(f->ops.PutLine(f, literalLine(fx.pool, std::vector<uint8_t>(15, 9), 5)), -1);
  for (ES_PlanarLine* p : taken) ES_LinePool_PutPlanarLine(fx.pool, p);
  EXPECT_EQ(f->ops.PutPlanarLine(f, ES_LinePool_GetPlanarLine(fx.pool, ES_LAYOUT_PLANAR)), -1);
  EXPECT_EQ(f->ops.EndPass(f), -1);  // two lines short
  EXPECT_EQ(f->ops.Destroy(f), 0);
}

}  // namespace

// Odd line widths through the two screening filters: 1, 7 and 9 pixels, and 40,
// one byte past a 32-bit word of packed bits. A 1-bit plane holds its pixels in
// (width + 7) / 8 bytes, pixel x in bit 7 - x % 8 of byte x / 8, and the bits
// past the last pixel are 0; a joined line of P planes holds them in
// (P x width + 7) / 8 bytes, pixel x's P bits from bit P x x on.
namespace {

constexpr int32_t ODD_WIDTHS[] = {1, 7, 9, 40};
constexpr uint8_t GUARD = 0xA5;

// One bit per entry (0 or 1) packed most significant bit first; the rest of the
// last byte 0.
std::vector<uint8_t> packBits(const std::vector<int>& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] != 0) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

TEST(ErrorDiffusionWidths, WholeBytesWithClearedPaddingAndNothingPastThem) {
  // Three planes of constant 255, 128 and 0: every pixel 1; 1010... on the
  // first row and 0101... on the second; every pixel 0. The output lines come
  // painted with the guard, so the padding bits are written, not left.
  for (int32_t width : ODD_WIDTHS) {
    SCOPED_TRACE(::testing::Message() << "width " << width);
    Fixture fx(3);
    const ES_PixelFormat format{2, 3, 0, 0};
    ES_Encoder* f = ES_FilterErrorDiffusion_Create(0, ES_LINE_SPAN, &format, &format,
                                                   &fx.recorder.base, fx.pool, fx.env.get());
    ASSERT_NE(f, nullptr);
    const int32_t rowBytes = (width + 7) / 8;
    fx.recorder.planes = 3;
    fx.recorder.bytes = rowBytes + 1;  // and the byte after the row
    ASSERT_EQ(f->ops.SelectDescriptor(f, 1, nullptr), 0);
    ASSERT_EQ(f->ops.BeginPass(f, width, 2, &format), 0);
    std::vector<uint8_t> pixels;
    for (int32_t x = 0; x < width; ++x) pixels.insert(pixels.end(), {255, 128, 0});
    for (int32_t y = 0; y < 2; ++y) {
      DirtyPoolLines(fx.pool, GUARD);
      ASSERT_EQ(f->ops.PutLine(f, literalLine(fx.pool, pixels, width)), rowBytes + 1);
    }
    EXPECT_EQ(f->ops.EndPass(f), 0);
    ASSERT_EQ(fx.recorder.lines.size(), 2u);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t k = 0; k < 3; ++k) {
        std::vector<int> bits(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x)
          bits[static_cast<size_t>(x)] = k == 0 ? 1 : k == 1 ? (x + y + 1) % 2 : 0;
        std::vector<uint8_t> expected = packBits(bits);
        expected.push_back(GUARD);
        EXPECT_EQ(fx.recorder.lines[static_cast<size_t>(y)][static_cast<size_t>(k)], expected)
            << "line " << y << ", plane " << k;
      }
    }
    EXPECT_EQ(f->ops.Destroy(f), 0);
  }
}

TEST(Sep2Contone, JoinsBitPlanesAndRefusesSpanLines) {
  std::mt19937 random(3);
  for (int32_t planes : {1, 3, 4}) {
    // 40: one byte past a 32-bit word of packed pixels.
    for (int32_t width : {1, 7, 8, 9, 33, 40, 70}) {
      SCOPED_TRACE(::testing::Message() << planes << " planes, width " << width);
      Fixture fx(4);
      const ES_PixelFormat format = planes == 1   ? ES_PixelFormat{0, 1, 0, 0}
                                    : planes == 3 ? ES_PixelFormat{2, 3, 0, 0}
                                                  : ES_PixelFormat{4, 4, 0, 0};
      ES_Encoder* f = ES_FilterSep2Contone_Create(0, ES_LINE_PLANAR, 1, &format, 1, &format,
                                                  &fx.recorder.base, fx.pool, fx.env.get());
      ASSERT_NE(f, nullptr);
      fx.recorder.planes = 1;
      fx.recorder.bytes = (width * planes + 7) / 8;
      ASSERT_EQ(f->ops.SelectDescriptor(f, 1, nullptr), 0);
      ASSERT_EQ(f->ops.BeginPass(f, width, 2, &format), 0);
      EXPECT_EQ(fx.recorder.beginFormat.type, format.type);
      for (int y = 0; y < 2; ++y) {
        ES_PlanarLine* in = ES_LinePool_GetPlanarLine(fx.pool, ES_LAYOUT_PLANAR);
        std::vector<int> bits(static_cast<size_t>(width * planes));
        // Random pixels, the bits past the width 0 as the diffusion leaves them.
        for (int32_t k = 0; k < planes; ++k) {
          for (int32_t i = 0; i < (width + 7) / 8; ++i)
            in->planes[k][i] = static_cast<uint8_t>(random());
          if (width % 8 != 0)
            in->planes[k][width / 8] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
        }
        // Model: pixel x's bits, plane 0 first, packed most significant bit
        // first, the bits past the last pixel 0.
        std::vector<uint8_t> expected(static_cast<size_t>(fx.recorder.bytes), 0);
        for (int32_t x = 0; x < width; ++x)
          for (int32_t k = 0; k < planes; ++k) {
            const int bit = (in->planes[k][x / 8] >> (7 - x % 8)) & 1;
            const int32_t at = x * planes + k;
            if (bit != 0)
              expected[static_cast<size_t>(at / 8)] |= static_cast<uint8_t>(0x80 >> (at % 8));
          }
        DirtyPoolLines(fx.pool, GUARD);  // the padding bits are written, not left
        ASSERT_EQ(f->ops.PutPlanarLine(f, in), fx.recorder.bytes);
        EXPECT_EQ(fx.recorder.lines.back()[0], expected);
      }
      EXPECT_EQ(f->ops.PutLine(f, ES_LinePool_GetLine(fx.pool)), -1);
      EXPECT_EQ(f->ops.EndPass(f), 0);
      EXPECT_EQ(f->ops.Destroy(f), 0);
    }
  }
  SinkMessages messages;
  Fixture fx;
  const ES_PixelFormat format{2, 3, 0, 0};
  EXPECT_EQ(ES_FilterSep2Contone_Create(0, ES_LINE_SPAN, 1, &format, 1, &format, &fx.recorder.base,
                                        fx.pool, fx.env.get()),
            nullptr);
  EXPECT_TRUE(messages.has(SinkMessages::fatal("EdgeSink/Filter/src/ES_FilterSep2Contone", 86)));
}

}  // namespace
