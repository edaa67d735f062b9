// The ROP reduction's image services and command recording: black-and-white
// classification and mask conversion of A4 600-dpi images (a 1-bit palette
// image and an 8-bit RGB image) in MB/s beside memcpy of the same bytes, and
// the cost of recording a command and replaying it beside calling the filter
// directly.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Imager/RopReduction/src/IMG_Command.h"
#include "Imager/RopReduction/src/IMG_CommandGraphics.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_RopDataConversionLib.h"
#include "Imager/src/IMG_CommandFilter.h"
#include "Imager/src/IMG_Job.h"
#include "services/HB_Services.h"

namespace {

constexpr int32_t kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi

// Both areas are backed by uint64_t vectors, so each starts on an 8-byte boundary; the element
// counts are bytes divided by 8 (48 MB for the display list, 1 MB for rasters), and the byte sizes
// are multiplied back by 8.
struct Services {
  Services() : dl((48u << 20) / 8), raster((1u << 20) / 8) {
    void* areas[2] = {dl.data(), raster.data()};
    size_t sizes[2] = {dl.size() * 8, raster.size() * 8};
    services = HB_Services_Create(areas, sizes, 2, "/tmp/");  // ends with the separator
    // Images and commands made with this context reach the services through it.
    context.services = services;
  }
  // The destructor body runs before the members are destroyed, so both areas outlive the services.
  ~Services() { HB_Services_Destroy(services); }
  std::vector<uint64_t> dl, raster;
  HB_Services* services = nullptr;
  IMG_JobContext context{};
};

struct Image {
  std::vector<uint8_t> data;
  // Two RGB entries, black then white, six bytes; only the 1-bit image points at it.
  uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  IMG_RopImageInfo info{};
};

Image makeImage(IMG_JobContext* owner, bool onebit) {
  Image im;
  // Rows are byte-padded: a 1-bit row is (4960 + 7) / 8 = 620 bytes and an RGB row is 14880,
  // giving 4,349,920 or 104,398,080 bytes for the page.
  const size_t stride = onebit ? (kWidth + 7) / 8 : 3 * size_t(kWidth);
  im.data.resize(stride * kHeight);
  for (size_t i = 0; i < im.data.size(); ++i)
    im.data[i] = onebit ? uint8_t(i * 37) : (((i / 3) / 97) % 2 ? 255 : 0);
  IMG_RopImageInfo& i = im.info;
  i.owner = owner;
  i.colorKind = onebit ? 2 : 0;
  i.order = 1;
  i.bits = onebit ? 1 : 8;
  i.width = kWidth;
  i.height = kHeight;
  i.data = im.data.data();
  i.stride = stride;
  i.dataBytes = im.data.size();
  if (onebit) {
    i.paletteEntryBits = 8;
    i.paletteEntryCount = 2;
    i.paletteByteSize = 6;
    i.palette = im.palette;
  }
  return im;
}

void IsBlackWhite(benchmark::State& state) {
  Services s;
  // A nonzero argument builds the 1-bit palette image, zero the RGB one.
  const Image im = makeImage(&s.context, state.range(0) != 0);
  for (auto _ : state) {
    int32_t flag = 0;
    IMG_RopDataConversionLib_IsBlackWhite(&im.info, &flag);
    benchmark::DoNotOptimize(flag);
  }
  // Counting bytes per iteration makes the report MB/s of source image bytes, comparable with
  // Memcpy.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(im.data.size()));
}

void ConvertToMask(benchmark::State& state) {
  Services s;
  const Image im = makeImage(&s.context, state.range(0) != 0);
  for (auto _ : state) {
    IMG_RopMask mask{};
    if (IMG_RopDataConversionLib_ConvertToMask(&im.info, &mask) != 0) state.SkipWithError("mask");
    // The mask buffer goes back to the services each iteration, so repeated iterations do not keep
    // taking from them.
    HB_Services_Free(s.services, mask.bits);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(im.data.size()));
}

void Memcpy(benchmark::State& state) {
  Services s;
  const Image im = makeImage(&s.context, state.range(0) != 0);
  std::vector<uint8_t> out(im.data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), im.data.data(), im.data.size());
    // Without the clobber the copy into an unread vector could be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(im.data.size()));
}

// range 0: 1-bit palette; 1: 8-bit RGB.
BENCHMARK(IsBlackWhite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertToMask)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A filter that only counts.
int64_t gCalls = 0;
int32_t countRectangle(IMG_CommandFilter*, const IMG_FloatPoint*, const IMG_FloatPoint*, int32_t) {
  ++gCalls;
  return 0;
}
int32_t countColour(IMG_CommandFilter*, int32_t, int32_t, const IMG_SolidColorRecord*) {
  ++gCalls;
  return 0;
}

// The filter is initialised normally, then only these two operations are replaced, so each call
// just counts.
IMG_CommandFilter countingFilter(IMG_JobContext* context) {
  IMG_CommandFilter f{};
  IMG_CommandFilter_Init(&f, context, 0, nullptr);
  f.operations.DrawRectangle = countRectangle;
  f.operations.SetSolidColor = countColour;
  return f;
}

void DirectCall(benchmark::State& state) {
  Services s;
  IMG_CommandFilter f = countingFilter(&s.context);
  const IMG_FloatPoint a = {1, 2}, b = {30, 40};
  const IMG_SolidColorRecord c = {{1, 2, 3}};
  for (auto _ : state) {
    f.operations.SetSolidColor(&f, 0, 0, &c);
    f.operations.DrawRectangle(&f, &a, &b, 1);
  }
  // Two calls per iteration, matching the two commands in RecordAndReplay.
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}

void RecordAndReplay(benchmark::State& state) {
  Services s;
  IMG_CommandFilter f = countingFilter(&s.context);
  const IMG_FloatPoint a = {1, 2}, b = {30, 40};
  const IMG_SolidColorRecord c = {{1, 2, 3}};
  for (auto _ : state) {
    // Each iteration pays for creating both commands, replaying each once into the counting filter
    // and releasing them.
    IMG_Command* colour = IMG_Command_SetSolidColor(&s.context, 0, 0, &c);
    IMG_Command* rect = IMG_Command_DrawRectangle(&s.context, &a, &b, 1);
    IMG_Command_Replay(colour, &f, 1);
    IMG_Command_Replay(rect, &f, 1);
    IMG_Command_Release(colour);
    IMG_Command_Release(rect);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}

BENCHMARK(DirectCall);
BENCHMARK(RecordAndReplay);

}  // namespace

BENCHMARK_MAIN();
