// One 600 dpi A4 page of rectangles, trapezoids and images drawn through the
// page-buffer generator (kind 1), and through the display-list generator
// (kind 0) plus the render pass into a null distributor, beside a memset of
// the page buffer's 3 x w x h bytes. Counters: pages per second and the peak
// bytes each road holds (the page buffer and the store's buffers; the list
// and its images plus the renderer's band buffers).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "BenchAreas.h"
#include "BenchRenderer.h"
#include "PageManager/src/PM_Generator.h"
#include "services/HB_MemPool.h"

namespace {

// The page size comes from the bench headers, and FORMAT is passed unchanged to every StartPage.
constexpr int32_t W = BENCH_PAGE_WIDTH;
constexpr int32_t H = BENCH_PAGE_HEIGHT;
constexpr int32_t FORMAT[4] = {3, 4, 2, 1};

// An image's record for the generator and its source pixels, three bytes each.
struct Image {
  PM_ImageRecord record;
  std::vector<uint8_t> pixels;
};

// The page's content, the same for both generators.
struct Content {
  std::vector<PM_Rectangle> rectangles;
  std::vector<PM_Trapezoid> trapezoids;
  std::vector<Image> images;
  std::vector<uint32_t> colours;

  // Seeded with 5, so both generators draw the same page on every run. It holds 400 rectangles
  // 10..399 tall and 10..599 wide with x edges on half pixels, each with a colour whose low byte
  // is zero. It also holds 200 trapezoids 10..299 tall starting at x 300..W-900, and 24 images.
  Content() {
    std::mt19937 random(5);
    // Builds a new inclusive distribution for each draw, all sharing the one generator.
    auto uniform = [&](int32_t lo, int32_t hi) {
      return std::uniform_int_distribution<int32_t>(lo, hi)(random);
    };
    for (int i = 0; i < 400; ++i) {
      const int32_t y0 = uniform(0, H - 400), x0 = uniform(0, W - 600);
      rectangles.push_back({y0, y0 + uniform(10, 399), x0 + 0.5, x0 + uniform(10, 599) + 0.5});
      colours.push_back(static_cast<uint32_t>(random()) << 8);
    }
    for (int i = 0; i < 200; ++i) {
      const int32_t y0 = uniform(0, H - 300);
      const double x0 = uniform(300, W - 900);
      trapezoids.push_back({y0, y0 + uniform(10, 299), x0, x0 + uniform(10, 500), -0.75, 0.5});
    }
    for (int i = 0; i < 24; ++i) {
      Image image;
      // Each image has 300 x 200 source pixels shown at 600 x 400, and its position keeps the
      // destination inside the page, with x at most W - 601.
      const int32_t sw = 300, sh = 200;
      image.record = PM_ImageRecord{uniform(0, W - 601),
                                    uniform(0, H - 401),
                                    2 * sw,
                                    2 * sh,
                                    sw,
                                    sh,
                                    0,
                                    0,
                                    -1,
                                    nullptr,
                                    nullptr};
      image.pixels.resize(static_cast<size_t>(sw) * sh * 3);
      for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(random());
      images.push_back(std::move(image));
    }
  }

  // Draws the page; false when a call is refused.
  bool Draw(PM_Generator* g) {
    // Failures are ANDed into ok, so drawing goes on after a refused call and the page reports
    // false at the end.
    bool ok = true;
    for (size_t i = 0; i < rectangles.size(); ++i) {
      ok &= PM_Generator_StartAttribute(g, 0, colours[i], nullptr, 12) == 0;
      ok &= PM_Generator_FillRectangle(g, &rectangles[i]) == 0;
      ok &= PM_Generator_EndAttribute(g) == 0;
    }
    ok &= PM_Generator_StartAttribute(g, 0, 0x33669900u, nullptr, 12) == 0;
    for (const PM_Trapezoid& t : trapezoids) ok &= PM_Generator_FillTrapezoid(g, &t) == 0;
    ok &= PM_Generator_EndAttribute(g) == 0;
    std::vector<PM_ImageSpan> spans;
    for (Image& image : images) {
      PM_ImageRecord record = image.record;
      ok &= PM_Generator_StartAttribute(g, 2, 0, nullptr, 12) == 0;
      // A refused StartImage returns at once, before the record's file or buffer is used.
      if (PM_Generator_StartImage(g, &record) != 0) return false;
      // After StartImage the record says where the pixels go: written to its file when inFile is
      // set, otherwise copied to its buffer.
      if (record.inFile)
        ok &= std::fwrite(image.pixels.data(), 1, image.pixels.size(), record.file) ==
              image.pixels.size();
      else
        std::memcpy(record.buffer, image.pixels.data(), image.pixels.size());
      spans.clear();
      // One span per destination row, from x to the last column inclusive: 400 spans of 600 pixels
      // for each image, each narrowed to 16 bits.
      for (int32_t y = record.y; y < record.y + record.destinationHeight; ++y)
        spans.push_back({static_cast<int16_t>(y), static_cast<int16_t>(record.x),
                         static_cast<int16_t>(record.x + record.destinationWidth - 1)});
      ok &= PM_Generator_DrawImageSpans(g, spans.data(), static_cast<int32_t>(spans.size())) == 0;
      ok &= PM_Generator_EndAttribute(g) == 0;
    }
    return ok;
  }
};

// Built on the first call and shared by every later call.
Content& content() {
  static Content c;
  return c;
}

// Starts a page on the generator and draws the content; false when refused.
bool drawPage(PM_Generator* g) {
  // StartPage must succeed before anything is drawn; the && stops there on refusal.
  return PM_Generator_StartPage(g, W, H, 0, FORMAT) == 0 && content().Draw(g);
}

// Returns the address of a static int as the renderer handle; nothing in this file reads through
// it.
RND_Renderer* fakeRenderer() {
  static int renderer;
  return reinterpret_cast<RND_Renderer*>(&renderer);
}

void BM_PageBuffer(benchmark::State& state) {
  BenchAreas areas(160u << 20);
  PM_Generator* g =
      PM_Generator_Create(areas.services, fakeRenderer(), nullptr, W, H, PM_GENERATOR_PAGE_BUFFER);
  if (g == nullptr) {
    state.SkipWithError("no generator");
    return;
  }
  // idle is the area's in-use high mark once the generator exists and before any page is drawn,
  // within an area of 160 MiB.
  const int64_t idle = areas.highInUse();
  int64_t peak = 0;
  // One page before timing: the first touches the area's memory.
  PM_PageDescriptor* warm = nullptr;
  if (!drawPage(g) || PM_Generator_FinishPage(g, &warm) != 0 ||
      PM_Generator_ReleasePage(g) != 0) {
    state.SkipWithError("page refused");
    return;
  }
  for (auto _ : state) {
    if (!drawPage(g)) {
      state.SkipWithError("page refused");
      break;
    }
    // Reading one byte of the finished page buffer through DoNotOptimize keeps the drawing
    // observable, and peak follows the area's high mark across pages.
    PM_PageDescriptor* page = nullptr;
    PM_Generator_FinishPage(g, &page);
    peak = std::max(peak, areas.highInUse());
    benchmark::DoNotOptimize(page->pageBuffer[12345]);
    PM_Generator_ReleasePage(g);
  }
  PM_Generator_Destroy(g);
  // kIsRate divides the iteration count by elapsed time, which gives pages per second.
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["idle MiB"] = static_cast<double>(idle) / (1 << 20);
}

void BM_DisplayListAndRender(benchmark::State& state) {
  // The list lives in a 64 MiB area, while the renderer has its own services, whose raster pool is
  // read after each page.
  BenchAreas areas(64u << 20);
  PM_Generator* g =
      PM_Generator_Create(areas.services, fakeRenderer(), nullptr, W, H, PM_GENERATOR_DISPLAY_LIST);
  BenchRenderer bench(W, H, 8u << 20, NullDistributor_Links(RND_DLRENDERER_LINKS));
  NullDistributor distributor;
  if (g == nullptr || bench.renderer == nullptr) {
    state.SkipWithError("no generator or renderer");
    return;
  }
  int64_t peak = 0, listPeak = 0;
  for (auto _ : state) {
    if (!drawPage(g)) {
      state.SkipWithError("page refused");
      break;
    }
    PM_PageDescriptor* page = nullptr;
    PM_Generator_FinishPage(g, &page);
    // The area's high mark right after FinishPage is the size of the list together with its
    // images.
    const int64_t list = areas.highInUse();
    const ES_PixelFormat format{2, 4, 2, 1};
    int32_t outputFiles[2] = {-1, -1};
    if (RND_Renderer_RenderPage(bench.renderer, distributor.handle(), page, &format, 0,
                                outputFiles) != 0) {
      state.SkipWithError("render failed");
      break;
    }
    HB_MemPoolStatistics raster;
    HB_MemPool_GetStatistics(bench.services->rasterPool, &raster);
    // peak is the list plus the raster pool's lowTakenBytes after the render.
    peak = std::max(peak, list + raster.lowTakenBytes);
    listPeak = std::max(listPeak, list);
    PM_Generator_ReleasePage(g);
  }
  PM_Generator_Destroy(g);
  state.counters["list MiB"] = static_cast<double>(listPeak) / (1 << 20);
  // Lines per page: the distributor's count divided by the iterations, floored at 1 so a run with
  // no iterations does not divide by zero.
  state.counters["lines"] = static_cast<double>(distributor.lineCount) /
                            static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak MiB"] = static_cast<double>(peak) / (1 << 20);
}

// Fills 3 x W x H bytes with 0xFF once per page, and DoNotOptimize keeps the stores.
void BM_MemsetPageBuffer(benchmark::State& state) {
  std::vector<uint8_t> buffer(static_cast<size_t>(W) * H * 3);
  for (auto _ : state) {
    std::memset(buffer.data(), 0xFF, buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak MiB"] = static_cast<double>(buffer.size()) / (1 << 20);
}

// No fixed iteration count, so the library picks how many pages to time.
BENCHMARK(BM_PageBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayListAndRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetPageBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
