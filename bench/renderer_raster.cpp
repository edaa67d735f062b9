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

#include "PageManager/src/PM_DLFormat.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRasterSupport.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "services/HB_Services.h"
#include "services/SIF_Services.h"

namespace {

constexpr int32_t kWidth = 4960;
constexpr int32_t kHeight = 7016;
constexpr int32_t kPhotoWidth = kWidth / 2;
constexpr int32_t kPhotoHeight = kHeight / 2;

// The null distributor: one line, reused.
struct NullLine {
  ES_SpanLine line{};
  std::vector<ES_Span> spans = std::vector<ES_Span>(kWidth + 64);
  std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(kWidth + 64) * 4);
};
int32_t beginPass(ES_Distributor*, int32_t, uint8_t*, int64_t, int32_t, int32_t,
                  const ES_PixelFormat*, const int32_t*, const int32_t*, int32_t) {
  return 0;
}
ES_SpanLine* getLine(ES_Distributor* d) {
  auto* n = reinterpret_cast<NullLine*>(d);
  n->line.spans = n->spans.data();
  n->line.pixels = n->pixels.data();
  n->line.spanCount = 0;
  n->line.pixelData = 0;
  return &n->line;
}
int32_t putLine(ES_Distributor*) { return 0; }
int32_t endPass(ES_Distributor*) { return 0; }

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

// A display list in plain memory, rebuilt from a pristine copy for every pass
// (rendering consumes it).
class Page {
 public:
  Page() : memory_(8u << 20, 0), heads_(kHeight, PM_DLREF_NONE), flags_(kHeight, 0) {}
  uint8_t* Place(size_t bytes) {
    used_ = (used_ + 7) / 8 * 8;
    uint8_t* p = memory_.data() + used_;
    used_ += bytes;
    return p;
  }
  PM_DLRef Ref(const void* p) const { return PM_DL_Ref(memory_.data(), p); }
  void AddRun(int32_t y, int32_t lines, int32_t x0, int32_t x1, uint32_t order, uint32_t value,
              uint32_t flags) {
    auto* object = reinterpret_cast<PM_DLObject*>(Place(sizeof(PM_DLObject) + 4));
    object->value = value;
    object->flags = order << PM_DLOBJ_ORDER_SHIFT | PM_DLOBJ_RUN | flags;
    object->a = 0;
    object->b = static_cast<uint16_t>(lines);
    PM_DLRunPayload run{static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
    std::memcpy(PM_DLObject_Payload(object), &run, sizeof run);
    object->next = heads_[static_cast<size_t>(y)];
    heads_[static_cast<size_t>(y)] = Ref(object);
  }
  void Flag(int32_t y0, int32_t lines, uint8_t flag) {
    for (int32_t y = y0; y < y0 + lines; ++y) flags_[static_cast<size_t>(y)] |= flag;
  }
  void Seal() {
    pristine_.assign(memory_.begin(), memory_.begin() + static_cast<ptrdiff_t>(used_));
    pristineHeads_ = heads_;
  }
  PM_PageDescriptor* Fresh(FILE* rasterFile, int32_t rop) {
    std::memcpy(memory_.data(), pristine_.data(), pristine_.size());
    heads_ = pristineHeads_;
    table_ = PM_DLLineTable{flags_.data(), heads_.data(), rasterFile};
    page_ = PM_PageDescriptor{};
    page_.width = kWidth;
    page_.height = kHeight;
    page_.ropFlag = rop;
    page_.lineTable = &table_;
    page_.base = memory_.data();
    return &page_;
  }

 private:
  std::vector<uint8_t> memory_;
  std::vector<uint8_t> pristine_;
  size_t used_ = 16;
  std::vector<PM_DLRef> heads_;
  std::vector<PM_DLRef> pristineHeads_;
  std::vector<uint8_t> flags_;
  PM_DLLineTable table_{};
  PM_PageDescriptor page_{};
};

struct Renderer {
  std::vector<uint8_t> dl = std::vector<uint8_t>(4u << 20);
  std::vector<uint8_t> raster = std::vector<uint8_t>(8u << 20);
  std::vector<uint8_t> out = std::vector<uint8_t>(1u << 20);
  HB_Services* services = nullptr;
  SIF_Services* outputServices = nullptr;
  RND_CstParameter* colour = nullptr;
  RND_Renderer* renderer = nullptr;
  RND_DLRendererLinks links{};
  NullLine line;

  Renderer() {
    void* areas[2] = {dl.data(), raster.data()};
    size_t sizes[2] = {dl.size(), raster.size()};
    services = HB_Services_Create(areas, sizes, 2, "/tmp/");
    void* outAreas[1] = {out.data()};
    size_t outSizes[1] = {out.size()};
    outputServices = SIF_Services_Create(outAreas, outSizes, 1, "/tmp/");
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
    colour = RND_CstParameter_Create(block.data(), outputServices, nullptr);
    renderer = RND_Renderer_Create(services, 600, 600, kWidth, kHeight, colour);
    links = RND_DLRENDERER_LINKS;
    links.BeginPass = beginPass;
    links.GetLine = getLine;
    links.PutLine = putLine;
    links.EndPass = endPass;
    renderer->state->links = &links;
  }
  ~Renderer() {
    RND_Renderer_Destroy(renderer);
    RND_CstParameter_Destroy(colour);
    SIF_Services_Destroy(outputServices);
    HB_Services_Destroy(services);
  }
  void Render(benchmark::State& state, Page& page, FILE* file, int32_t rop) {
    ES_PixelFormat format{2, 4, 2, 1};
    int32_t files[2] = {-1, -1};
    for (auto _ : state) {
      state.PauseTiming();
      PM_PageDescriptor* d = page.Fresh(file, rop);
      state.ResumeTiming();
      if (RND_Renderer_RenderPage(renderer, reinterpret_cast<ES_Distributor*>(&line), d, &format,
                                  0, files) != 0) {
        state.SkipWithError("render failed");
        return;
      }
    }
    state.counters["band_peak_bytes"] = static_cast<double>(renderer->state->rasterSupport->bandPeak);
    state.counters["band_bytes"] = static_cast<double>(renderer->state->rasterSupport->bandBytes);
  }
};

// The photo as one image object over the page, its rows in memory or in the file.
void addPhoto(Page& page, bool inFile) {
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
  page.AddRun(0, kHeight, 0, kWidth - 1, 1, page.Ref(image), PM_DLOBJ_RASTER | PM_DLCLASS_IMAGE);
}

void BM_PhotoInMemory(benchmark::State& state) {
  Renderer r;
  Page page;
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
  Page page;
  addPhoto(page, true);
  page.Seal();
  r.Render(state, page, file, 0);
  std::fclose(file);
}
BENCHMARK(BM_PhotoInFile)->Unit(benchmark::kMillisecond);

void BM_HatchedRectangles(benchmark::State& state) {
  Renderer r;
  Page page;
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
    int32_t w = 20 + static_cast<int32_t>(random() % 600), h = 20 + static_cast<int32_t>(random() % 600);
    int32_t x = static_cast<int32_t>(random() % (kWidth - w)), y = static_cast<int32_t>(random() % (kHeight - h));
    page.AddRun(y, h, x, x + w - 1, i + 1, page.Ref(hatch), PM_DLOBJ_RASTER);
    page.Flag(y, h, PM_LINE_PATTERN);
  }
  page.Seal();
  r.Render(state, page, nullptr, 0);
}
BENCHMARK(BM_HatchedRectangles)->Unit(benchmark::kMillisecond);

void BM_XorPage(benchmark::State& state) {
  Renderer r;
  Page page;
  std::mt19937 random(3);
  page.AddRun(0, kHeight, 0, kWidth - 1, 1, PM_DL_ColourWord(0x80, 0x40, 0x20, 12), 0);
  for (uint32_t i = 0; i < 1000; ++i) {
    int32_t w = 20 + static_cast<int32_t>(random() % 600), h = 20 + static_cast<int32_t>(random() % 600);
    int32_t x = static_cast<int32_t>(random() % (kWidth - w)), y = static_cast<int32_t>(random() % (kHeight - h));
    uint32_t colour = PM_DL_ColourWord(static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                       static_cast<uint8_t>(random()), 6);
    page.AddRun(y, h, x, x + w - 1, i + 2, colour, 0);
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
