// Render time of 600 dpi A4 pages (4960 x 7016) that hold stored rasters and
// raster operations, into a null distributor (lines taken and handed back,
// nothing encoded), in ms per page:
// - a full-page photo of 2480 x 3508 three-byte pixels enlarged 2x, its rows in
//   memory, and the same photo in the page raster file;
// - 1000 rectangles hatched by an 8 x 8 one-colour pattern (painted as pixels);
// - an XOR page: 1000 rectangles under exclusive-or over a ground (the
//   raster-operation walk).
// Beside them in the same run: a memset of the page at 4 bytes a pixel, and
// pixman scaling the same photo 2x by nearest neighbour into a page of 4-byte
// pixels. Counters: peak bytes of the band buffer in use, and its size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "BenchRenderer.h"
#include "PageManager/src/PM_DLFormat.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRasterSupport.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "services/HB_Services.h"
#include "services/SIF_Services.h"

namespace {

constexpr int32_t kWidth = BENCH_PAGE_WIDTH;
constexpr int32_t kHeight = BENCH_PAGE_HEIGHT;
constexpr int32_t kPhotoWidth = kWidth / 2;
constexpr int32_t kPhotoHeight = kHeight / 2;

// Smooth tones with noise, three bytes a pixel.
const std::vector<uint8_t>& photo() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(static_cast<size_t>(kPhotoWidth) * kPhotoHeight * 3);
    std::mt19937 random(1);
    for (int32_t y = 0; y < kPhotoHeight; ++y)
      for (int32_t x = 0; x < kPhotoWidth; ++x) {
        uint8_t* q = &p[(static_cast<size_t>(y) * kPhotoWidth + x) * 3];
        q[0] = static_cast<uint8_t>(x / 10 + random() % 8);
        q[1] = static_cast<uint8_t>(y / 14 + random() % 8);
        q[2] = static_cast<uint8_t>((x + y) / 24 + random() % 8);
      }
    return p;
  }();
  return pixels;
}

// One run object of `lines` lines.
void addRun(BenchPage& page, int32_t y, int32_t lines, int32_t x0, int32_t x1, uint32_t order,
            uint32_t value, uint32_t flags) {
  PM_DLRunPayload run{static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
  page.Add(PM_DLOBJ_RUN | flags, y, order, value, &run, sizeof run, 0,
           static_cast<uint16_t>(lines));
}

struct Renderer : BenchRenderer {
  NullDistributor line;
  Renderer()
      : BenchRenderer(kWidth, kHeight, 8u << 20, NullDistributor_Links(RND_DLRENDERER_LINKS)) {}
  void Render(benchmark::State& state, BenchPage& page, FILE* file, int32_t rop) {
    ES_PixelFormat format{2, 4, 2, 1};
    int32_t files[2] = {-1, -1};
    for (auto _ : state) {
      state.PauseTiming();
      PM_PageDescriptor* d = page.Fresh(file, rop);
      state.ResumeTiming();
      if (RND_Renderer_RenderPage(renderer, line.handle(), d, &format, 0, files) != 0) {
        state.SkipWithError("render failed");
        return;
      }
    }
    state.counters["band_peak_bytes"] =
        static_cast<double>(renderer->state->rasterSupport->bandPeak);
    state.counters["band_bytes"] = static_cast<double>(renderer->state->rasterSupport->bandBytes);
  }
};

// The photo as one image object over the page, its rows in memory or in the file.
void addPhoto(BenchPage& page, bool inFile) {
  auto* image = reinterpret_cast<PM_DLRaster*>(page.Place(sizeof(PM_DLRaster)));
  *image = PM_DLRaster{};
  image->recordKind = PM_DLRASTER_IMAGE;
  image->pixelType = PM_PIXEL_RGB24;
  image->ropCode = 12;
  image->destinationWidth = kWidth;
  image->destinationHeight = kHeight;
  image->sourceWidth = kPhotoWidth;
  image->sourceHeight = kPhotoHeight;
  image->data = inFile ? nullptr : const_cast<uint8_t*>(photo().data());
  image->fileOffset = inFile ? 0 : -1;
  addRun(page, 0, kHeight, 0, kWidth - 1, 1, page.Ref(image), PM_DLOBJ_RASTER | PM_DLCLASS_IMAGE);
}

void BM_PhotoInMemory(benchmark::State& state) {
  Renderer r;
  BenchPage page;
  addPhoto(page, false);
  page.Seal();
  r.Render(state, page, nullptr, 0);
}
BENCHMARK(BM_PhotoInMemory)->Unit(benchmark::kMillisecond);

void BM_PhotoInFile(benchmark::State& state) {
  FILE* file = std::tmpfile();
  std::fwrite(photo().data(), 1, photo().size(), file);
  std::fflush(file);
  Renderer r;
  BenchPage page;
  addPhoto(page, true);
  page.Seal();
  r.Render(state, page, file, 0);
  std::fclose(file);
}
BENCHMARK(BM_PhotoInFile)->Unit(benchmark::kMillisecond);

void BM_HatchedRectangles(benchmark::State& state) {
  Renderer r;
  BenchPage page;
  auto* hatch = reinterpret_cast<PM_DLPatternRaster*>(page.Place(sizeof(PM_DLPatternRaster)));
  *hatch = PM_DLPatternRaster{};
  hatch->recordKind = PM_DLRASTER_PATTERN;
  hatch->patternKind = PM_PATTERN_MASK;
  hatch->ropCode = 12;
  hatch->width = hatch->height = 8;
  hatch->colourA[0] = 0x20;
  hatch->cells = page.Place(64);
  for (int i = 0; i < 64; ++i) hatch->cells[i] = (i / 8 + i % 8) % 8 == 0 ? 0xFF : 0x00;
  hatch->identifier = -1;
  std::mt19937 random(2);
  for (uint32_t i = 0; i < 1000; ++i) {
    int32_t w = 20 + static_cast<int32_t>(random() % 600),
            h = 20 + static_cast<int32_t>(random() % 600);
    int32_t x = static_cast<int32_t>(random() % (kWidth - w)),
            y = static_cast<int32_t>(random() % (kHeight - h));
    addRun(page, y, h, x, x + w - 1, i + 1, page.Ref(hatch), PM_DLOBJ_RASTER);
    page.Flag(y, h, PM_LINE_PATTERN);
  }
  page.Seal();
  r.Render(state, page, nullptr, 0);
}
BENCHMARK(BM_HatchedRectangles)->Unit(benchmark::kMillisecond);

void BM_XorPage(benchmark::State& state) {
  Renderer r;
  BenchPage page;
  std::mt19937 random(3);
  addRun(page, 0, kHeight, 0, kWidth - 1, 1, PM_DL_ColourWord(0x80, 0x40, 0x20, 12), 0);
  for (uint32_t i = 0; i < 1000; ++i) {
    int32_t w = 20 + static_cast<int32_t>(random() % 600),
            h = 20 + static_cast<int32_t>(random() % 600);
    int32_t x = static_cast<int32_t>(random() % (kWidth - w)),
            y = static_cast<int32_t>(random() % (kHeight - h));
    uint32_t colour =
        PM_DL_ColourWord(static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                         static_cast<uint8_t>(random()), 6);
    addRun(page, y, h, x, x + w - 1, i + 2, colour, 0);
    page.Flag(y, h, PM_LINE_ROP);
  }
  page.Seal();
  r.Render(state, page, nullptr, 1);
}
BENCHMARK(BM_XorPage)->Unit(benchmark::kMillisecond);

void BM_PageMemset(benchmark::State& state) {
  std::vector<uint8_t> page(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
    std::memset(page.data(), 0xFF, page.size());
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PageMemset)->Unit(benchmark::kMillisecond);

// pixman: the photo (as 4-byte pixels) scaled 2x by nearest neighbour.
void BM_PixmanNearest2x(benchmark::State& state) {
  std::vector<uint32_t> source(static_cast<size_t>(kPhotoWidth) * kPhotoHeight);
  const std::vector<uint8_t>& p = photo();
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<uint32_t>(p[3 * i] << 16 | p[3 * i + 1] << 8 | p[3 * i + 2]);
  std::vector<uint32_t> target(static_cast<size_t>(kWidth) * kHeight);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kPhotoWidth, kPhotoHeight,
                                                 source.data(), kPhotoWidth * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanNearest2x)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
