// Raster smoothing: the whole driver (analysis, smoothing, edge-directed 2x
// enlargement) on gray and colour photographs, in source megabytes per second,
// beside pixman's bilinear 2x of the same images; and the row blender, vector
// and scalar, beside memcpy.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Imager/image/IMG_ImageKernels.h"
#include "Imager/image/IMG_RasterSmoothing.h"
#include "Imager/src/IMG_Job.h"
#include "services/HB_Services.h"

namespace {

// A natural-looking photograph: soft shapes, edges and grain, with the steps
// of 8-pixel block coding.
std::vector<uint8_t> photograph(int w, int h, int b) {
  std::vector<uint8_t> v(size_t(w) * h * b);
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < b; ++k) {
        // Each sample sums waves shifted per channel by k, a ±40 checker of 37 by 29 cells, noise
        // of 0 to 6 and a 0 to 2 step from 8-pixel blocks, clamped to 0..255. For example, (0,0,0)
        // gives 128 - 40 = 88 plus noise.
        double s = 128 + 60 * std::sin(x * 0.031 + k) * std::cos(y * 0.027) +
                   ((x / 37 + y / 29) % 2 ? 40 : -40) + int(rng() % 7) + ((x / 8 + y / 8) % 3);
        v[(size_t(y) * w + x) * b + k] = uint8_t(std::clamp(int(s), 0, 255));
      }
  return v;
}

// Both areas are 64-byte aligned, with sizes that are multiples of 64, as aligned_alloc needs. The
// destructor body destroys the services before the members free the areas they use.
struct Pool {
  explicit Pool(size_t bytes) : area(static_cast<uint64_t*>(std::aligned_alloc(64, bytes))),
                                raster(static_cast<uint64_t*>(std::aligned_alloc(64, 1 << 20))) {
    void* areas[2] = {area.get(), raster.get()};
    size_t sizes[2] = {bytes, 1 << 20};
    services = HB_Services_Create(areas, sizes, 2, "/tmp/");
    context.services = services;
  }
  ~Pool() { HB_Services_Destroy(services); }
  struct Free {
    void operator()(uint64_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint64_t, Free> area, raster;
  HB_Services* services = nullptr;
  IMG_JobContext context{};
};

void BM_SmoothingExecute(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1)), model = int(state.range(2));
  // Model 0 is colour with 3 bytes a pixel; any other model is gray with 1.
  const int b = model == 0 ? 3 : 1;
  const std::vector<uint8_t> source = photograph(w, h, b);
  // out holds the 2x-wide, 2x-high result: four times the source bytes for the same bytes a pixel.
  std::vector<uint8_t> rows(source.size()), out(size_t(4) * source.size());
  Pool pool(size_t(16) << 20);
  for (auto _ : state) {
    // rows is refilled from the unchanged source before each run, so every iteration starts from
    // the same input whatever Execute does to sourceRows.
    std::memcpy(rows.data(), source.data(), source.size());
    IMG_RasterSmoothingRequest r = {};
    r.servicesHolder = &pool.context;
    r.colourModel = uint32_t(model);
    // These fields are 16-bit, so w * b and 2 * w * b must stay below 65536. The largest case, 640
    // colour, gives 3840.
    r.sourceWidth = uint16_t(w);
    r.sourceStride = uint16_t(w * b);
    r.sourceHeight = uint16_t(h);
    r.sourceRows = rows.data();
    r.destinationWidth = uint16_t(2 * w);
    r.destinationHeight = uint16_t(2 * h);
    // Prepare sees the request before the destination row bytes and buffer are set. A failure
    // marks the run as an error and leaves the loop.
    if (IMG_RasterSmoothing_Prepare(&r) != 0) {
      state.SkipWithError("prepare failed");
      break;
    }
    r.destinationRowBytes = uint16_t(2 * w * b);
    r.destinationBuffer = out.data();
    if (IMG_RasterSmoothing_Execute(&r) != 0) {
      state.SkipWithError("execute failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts source bytes, not the four times larger output.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  state.SetLabel(model == 0 ? "colour" : "gray");
}

// pixman's bilinear 2x of the same photograph (a8 for gray, x8r8g8b8 for
// colour: pixman has no three-byte format it filters).
void BM_PixmanBilinear2x(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1)), model = int(state.range(2));
  const int b = model == 0 ? 3 : 1;
  const std::vector<uint8_t> source = photograph(w, h, b);
  const int bpp = model == 0 ? 4 : 1;
  // Strides are rounded up to a multiple of 4 bytes, as pixman requires. A 256-wide gray image
  // gives 256 and 512, and colour gives 1024 and 2048.
  const int srcStride = (w * bpp + 3) & ~3, dstStride = (2 * w * bpp + 3) & ~3;
  std::vector<uint32_t> src(size_t(srcStride) * h / 4), dst(size_t(dstStride) * 2 * h / 4);
  auto* bytes = reinterpret_cast<uint8_t*>(src.data());
  // Each source pixel's b bytes go into the first b bytes of its bpp-byte slot; in colour, the
  // fourth byte stays zero from the vector's initialisation.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < b; ++k) bytes[size_t(y) * srcStride + size_t(x) * bpp + k] = source[(size_t(y) * w + x) * b + k];
  const pixman_format_code_t format = model == 0 ? PIXMAN_x8r8g8b8 : PIXMAN_a8;
  pixman_image_t* s = pixman_image_create_bits(format, w, h, src.data(), srcStride);
  pixman_image_t* d = pixman_image_create_bits(format, 2 * w, 2 * h, dst.data(), dstStride);
  pixman_transform_t t;
  // The transform maps destination coordinates to source ones, so a scale of 0.5 enlarges 2x. PAD
  // repeats edge pixels for samples beyond the border.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    // Only the composite is timed; the images, transform and filter are built once outside the
    // loop.
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 2 * w, 2 * h);
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  state.SetLabel(model == 0 ? "colour" : "gray");
}

void sizes(benchmark::internal::Benchmark* b) {
  // Each model gets two sizes, gray first, giving four cases.
  for (int model : {1, 0}) {
    b->Args({256, 256, model});
    b->Args({640, 480, model});
  }
}
BENCHMARK(BM_SmoothingExecute)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanBilinear2x)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Row blends of n bytes; range(1): 0 memcpy, 1 vector, 2 scalar.
void BM_BlendRows(benchmark::State& state) {
  const int n = int(state.range(0)), form = int(state.range(1));
  // dst is written from offset 1 so its rows start unaligned, and the 16 spare bytes keep that
  // shifted write in bounds.
  std::vector<uint8_t> from(size_t(n) + 16), to(size_t(n) + 16), dst(size_t(n) + 16);
  std::mt19937 rng(3);
  for (auto& v : from) v = uint8_t(rng());
  for (auto& v : to) v = uint8_t(rng());
  // The scalar blend is forced only for form 2 and reset after the loop, so later benchmarks in
  // the same run see the detected path.
  IMG_Cpu_DetectSSE2();
  IMG_Kernels_ForceScalarBlend(form == 2);
  for (auto _ : state) {
    if (form == 0) {
      std::memcpy(dst.data() + 1, from.data(), size_t(n));
    } else {
      IMG_BlendRows(dst.data() + 1, from.data(), to.data(), 77, n);
    }
    // ClobberMemory keeps the stores to dst from being dropped as unused.
    benchmark::ClobberMemory();
  }
  IMG_Kernels_ForceScalarBlend(false);
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
  state.SetLabel(form == 0 ? "memcpy" : form == 1 ? "sse2" : "scalar");
}
// A product of two sizes by three forms gives six cases.
BENCHMARK(BM_BlendRows)->ArgsProduct({{1920, 65536}, {0, 1, 2}});

}  // namespace

BENCHMARK_MAIN();
