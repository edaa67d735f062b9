// Whole pages of raster-operation idioms through the exports, in one run: an
// A4 600-dpi page (4960 x 7016) of 10 000 XOR-AND-XOR idioms, printed into
// Omba page files by the engine linked into this program. Two pages:
//   - graphics: XOR a coloured rectangle, AND a black ellipse inside it, XOR
//     the rectangle again;
//   - images (the transparent-bitmap idiom): XOR a 40 x 30 RGB picture, AND
//     its black-and-white mask, XOR the picture again, at the image
//     resolution (one source pixel a device pixel).
// Each page is drawn
//   - reduced: through a command chain with the ROP-reduction filter in
//     front, which rewrites every idiom as copy drawing;
//   - without the filter: the same calls drawn with their raster operations
//     (the renderer's read-back walk);
//   - copy only (graphics): the page a host drawing with the copy operation
//     sends for the same result (each idiom an ellipse of the rectangle's
//     colour);
//   - rewritten (graphics): the copy drawing the filter hands on for an
//     idiom, sent through the chain without the filter (the black ellipse,
//     then the rectangle inside a clip built from the ellipse); the clip is
//     built with the chain's own StartClip and EndClip, which have no export.
// Both chains are the page tests' (made with
// IMG_CommandProcessor_CreateWithFront), so the measurement does not depend on
// which filters the engine puts in front by itself.
//
// Reported:
//   Page/<mode>: pages per second (wall time) from HB_StartPage to the end of
//     HB_EndPage, the page file written;
//   Calls/<mode>: the drawing calls alone (page start, show and end not
//     timed): ns_per_call; reduced minus rewritten is what recording,
//     checking and planning cost (both pages take 9 calls an idiom);
//   PoolUse/<mode>: one page with the display-list pool and the reducer's
//     recorded bytes read after every call: the pool's peak bytes in use, its
//     usable bytes, the reducer's budget (0.3725 of the pool) and its peak
//     recorded bytes, the idioms reduced ("Reduced  " traces), the calls
//     the engine refused (0 expected), and whether the page file is byte for
//     byte that of the copy-only page drawn next in the same job.
//
// The colour set-up is left out (conversions stop before the device stage) in
// every mode alike, as in the engine's page tests.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Imager/RopReduction/src/IMG_RopReducer.h"
#include "Imager/src/IMG_CommandFilterRopReduction.h"
#include "Imager/src/IMG_CommandProcessor.h"
#include "Imager/src/IMG_Job.h"
#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_Records.h"
#include "platform/PK_MessageSink.h"
#include "services/HB_MemPool.h"
#include "services/HB_Services.h"
#include "support/RopReductionChains.h"

namespace {

constexpr uint16_t kWidth = 4960;  // A4 at 600 dpi
constexpr uint16_t kHeight = 7016;
constexpr int32_t kColumns = 100;
constexpr int32_t kRows = 100;  // 10 000 idioms
constexpr float kCellWidth = float(kWidth) / kColumns;
constexpr float kCellHeight = float(kHeight) / kRows;
constexpr int32_t kBinary = 1, kTernary = 2;
constexpr int32_t kXor = 7, kAnd = 9, kCopy = 13;
constexpr int32_t kFill = 2, kBothBrushes = 3, kRgb = 4;

enum Mode { kCopyOnly = 0, kWithoutFilter = 1, kReduced = 2, kRewritten = 3 };
const char* const kModeNames[] = {"copy_only", "without_filter", "reduced", "rewritten"};
enum Kind { kGraphics = 0, kImages = 1 };
const char* const kKindNames[] = {"graphics", "images"};

// The image idiom's picture (8-bit RGB, blue first) and its mask (black
// inside a disc, white elsewhere), rows of 120 bytes.
struct Pictures {
  static constexpr int32_t kWidth = 40, kHeight = 30;
  std::vector<uint8_t> picture, mask;
  Pictures() : picture(3 * kWidth * kHeight), mask(3 * kWidth * kHeight, 255) {
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t* p = &picture[size_t(3 * (y * kWidth + x))];
        p[0] = uint8_t(x * y);
        p[1] = uint8_t(200 - 5 * y);
        p[2] = uint8_t(40 + 5 * x);
        if ((x - 20) * (x - 20) + (y - 15) * (y - 15) <= 13 * 13)
          std::memset(&mask[size_t(3 * (y * kWidth + x))], 0, 3);
      }
  }
};
const Pictures& pictures() {
  static const Pictures made;
  return made;
}

// Every mode but reduced draws through the chain without front filters.
const IMG_CommandChainLinks* chainFor(Mode mode) {
  return mode == kReduced ? RopReductionFilteredChain() : RopReductionPlainChain();
}

void setPath(char* field, const std::string& text) {
  std::memset(field, 0, HB_PATH_BYTES);
  std::memcpy(field, text.data(), std::min(text.size(), HB_PATH_BYTES - 1));
}

// The engine with a started job of Omba pages (four inks with tags), each
// page bound to its own file in a private directory.
class Engine {
 public:
  explicit Engine(uint32_t displayListBytes) {
    char pattern[] = "/tmp/pk_bench_rop_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    directory_ = std::string(pattern) + "/";
    pagePath_ = directory_ + "page.omb";

    HB_InitParameters init{};
    init.displayListSize = displayListBytes;
    init.outputSize = 8u << 20;
    init.rasterSize = 8u << 20;
    init.outputResolutionX = init.outputResolutionY = 600;
    init.inputResolutionX = init.inputResolutionY = 600;
    init.imageResolutionX = init.imageResolutionY = 600;
    init.deviceMaxWidth = kWidth;
    init.deviceMaxHeight = kHeight;
    setPath(init.tempDirectory, directory_);
    HB_OutputRecord output{};  // nothing bound: each page binds its file
    output.handle = -1;
    HB_JobParameters job{};
    const int32_t inks[4] = {4, 4, 2, 3};
    job.chainSelector = 1;
    std::memcpy(job.renderFormat1, inks, sizeof(inks));
    std::memcpy(job.renderFormat2, inks, sizeof(inks));
    std::memcpy(job.descriptorFormat1, inks, sizeof(inks));
    std::memcpy(job.descriptorFormat2, inks, sizeof(inks));
    job.bitsPerComponent1 = job.bitsPerComponent2 = 8;
    job.tagMode1 = 8;
    job.formatterId = 0;
    job.codecId = 1;
    std::vector<uint8_t> colour(HB_COLOR_PARAMETERS_BYTES);
    SIF_InitColorParameters(colour.data());
    std::vector<uint8_t> resource(HB_RESOURCE_PATH_OFFSET + HB_PATH_BYTES, 0);
    setPath(reinterpret_cast<char*>(resource.data() + HB_RESOURCE_PATH_OFFSET),
            PK_BENCH_RESOURCE_LIBRARY);
    handle_ = HB_Initialize(&init, &output, &job, colour.data(), nullptr, resource.data());
    if (handle_ == nullptr) return;
    RND_CstParameter* cst = HB_Job_GetCstParameter(handle_->jobContext);
    RND_Cst_Write32(cst->block, RND_CST_GLOBAL_FLAGS,
                    RND_CST_GLOBAL_NO_SETUP | RND_CST_GLOBAL_NO_DEVICE);
    started_ = HB_StartJob(handle_, 0) == 0;
  }
  ~Engine() {
    if (handle_ != nullptr) {
      if (started_) HB_EndJob(handle_);
      HB_Finalize(handle_);
    }
    if (!directory_.empty()) {
      unlink(pagePath_.c_str());
      rmdir(directory_.c_str());
    }
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool ready() const { return started_; }
  HB_Handle* handle() const { return handle_; }
  IMG_Job* imager() const { return handle_->imagerJob; }
  void use(Mode mode) const { handle_->imagerJob->chain = chainFor(mode); }

  bool startPage() const {
    HB_OutputRecord r{};
    r.handle = -1;
    setPath(r.filePath, pagePath_);
    HB_PageDescriptor d{};
    d.kind = 2;
    d.width = d.pageWidth = kWidth;
    d.height = d.pageHeight = kHeight;
    d.orientation = 1;
    HB_PageParameters p{};
    p.printableWidth = kWidth;
    p.printableHeight = kHeight;
    return HB_StartPage(handle_, &d, &r, &p) == 0;
  }
  // Shows and ends the page; its file is removed again, its bytes read
  // first when asked for.
  bool endPage(std::string* bytes = nullptr) const {
    const bool shown = HB_ShowPage(handle_) == 0;
    const bool ended = HB_EndPage(handle_, 0) == 0;
    if (bytes != nullptr) {
      std::ifstream file(pagePath_, std::ios::binary);
      bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    unlink(pagePath_.c_str());
    return shown && ended;
  }

 private:
  std::string directory_, pagePath_;
  HB_Handle* handle_ = nullptr;
  bool started_ = false;
};

// The display-list pool's bytes in use (both ends).
int64_t poolInUse(HB_Services* services) {
  HB_MemPoolStatistics record;
  HB_MemPool_GetStatistics(services->displayListPool, &record);
  return record.lowTakenBytes - record.lowRing.freeBytes + record.highTakenBytes -
         record.highRing.freeBytes;
}

// Peaks read after every call (PoolUse only).
struct Probe {
  IMG_Job* job = nullptr;
  int64_t peakPool = 0;
  int64_t peakRecorded = 0;
  void operator()() {
    peakPool = std::max(peakPool, poolInUse(job->services));
    IMG_CommandProcessor* processor = job->processor;
    if (processor == nullptr || processor->firstFilter == nullptr) return;
    // In the filtered chain the head is the reduction filter.
    if (job->chain != chainFor(kReduced)) return;
    auto* filter = reinterpret_cast<IMG_CommandFilterRopReduction*>(processor->firstFilter);
    if (filter->reducer != nullptr)
      peakRecorded = std::max(peakRecorded, IMG_RopReducer_UsedBytes(filter->reducer));
  }
};

// The page's calls. Every call's result is counted; probe runs after each
// call when given.
class Page {
 public:
  Page(HB_Handle* handle, Probe* probe) : h_(handle), probe_(probe) {}

  int64_t calls = 0;
  int64_t refused = 0;

  void draw(Mode mode, Kind kind) {
    if (kind == kImages) {
      drawImages();
      return;
    }
    static const uint8_t black[3] = {0, 0, 0};
    check(HB_SetDrawMode(h_, kFill));
    if (mode == kCopyOnly || mode == kRewritten) check(HB_SetRopMode(h_, kBinary, kCopy));
    // The head of the chain without the filter: its terminator.
    IMG_CommandProcessor* processor = h_->imagerJob->processor;
    IMG_CommandFilter* chain = processor != nullptr ? processor->firstFilter : nullptr;
    for (int32_t row = 0; row < kRows; ++row) {
      for (int32_t column = 0; column < kColumns; ++column) {
        const float x = float(column) * kCellWidth;
        const float y = float(row) * kCellHeight;
        const int32_t i = row * kColumns + column;
        const uint8_t colour[3] = {uint8_t(255 - (i % 7) * 20), uint8_t((i * 37) & 0xFF),
                                   uint8_t((i * 91) & 0x7F)};
        const float cx = x + 24, cy = y + 35, rx = 16, ry = 24;
        switch (mode) {
          case kCopyOnly:
            // What the idiom paints: the colour inside the ellipse, the page
            // unchanged elsewhere.
            check(HB_SetSolidColor(h_, kBothBrushes, kRgb, colour));
            check(HB_DrawEllipsePie(h_, cx, cy, rx, ry, 0, 360));
            break;
          case kRewritten:
            check(HB_SetSolidColor(h_, kBothBrushes, kRgb, black));
            check(HB_DrawEllipsePie(h_, cx, cy, rx, ry, 0, 360));
            check(HB_SaveClip(h_));
            check(chain != nullptr ? chain->operations.StartClip(chain) : -1);
            check(HB_DrawEllipsePie(h_, cx, cy, rx, ry, 0, 360));
            check(chain != nullptr ? chain->operations.EndClip(chain) : -1);
            check(HB_SetSolidColor(h_, kBothBrushes, kRgb, colour));
            check(HB_DrawRectangle(h_, x + 4, y + 6, x + 44, y + 64, 1));
            check(HB_RestoreClip(h_));
            break;
          default:
            check(HB_SetSolidColor(h_, kBothBrushes, kRgb, colour));
            check(HB_SetRopMode(h_, kBinary, kXor));
            check(HB_DrawRectangle(h_, x + 4, y + 6, x + 44, y + 64, 1));
            check(HB_SetRopMode(h_, kBinary, kAnd));
            check(HB_SetSolidColor(h_, kBothBrushes, kRgb, black));
            check(HB_DrawEllipsePie(h_, cx, cy, rx, ry, 0, 360));
            check(HB_SetRopMode(h_, kBinary, kXor));
            check(HB_SetSolidColor(h_, kBothBrushes, kRgb, colour));
            check(HB_DrawRectangle(h_, x + 4, y + 6, x + 44, y + 64, 1));
            break;
        }
      }
    }
    check(HB_SetRopMode(h_, kBinary, kCopy));
  }

 private:
  // The images page is drawn only reduced and without the filter: the same
  // calls in both.
  void drawImages() {
    const Pictures& p = pictures();
    for (int32_t row = 0; row < kRows; ++row) {
      for (int32_t column = 0; column < kColumns; ++column) {
        const float x = float(column) * kCellWidth + 4;
        const float y = float(row) * kCellHeight + 20;
        check(HB_SetRopMode(h_, kTernary, 0x66));
        image(p.picture, x, y);
        check(HB_SetRopMode(h_, kTernary, 0x88));
        image(p.mask, x, y);
        check(HB_SetRopMode(h_, kTernary, 0x66));
        image(p.picture, x, y);
      }
    }
    check(HB_SetRopMode(h_, kBinary, kCopy));
  }
  void image(const std::vector<uint8_t>& bytes, float x, float y) {
    check(HB_DrawImage(h_, x, y, 1, 0, 0, 1, 0, 0, Pictures::kWidth, Pictures::kHeight, 0, 0, 0,
                       1, kRgb, 8, 0, 0, nullptr, 1, 8, 1, int32_t(bytes.size()), nullptr,
                       bytes.data(), nullptr));
  }
  void check(int32_t result) {
    ++calls;
    if (result != 0) ++refused;
    if (probe_ != nullptr) (*probe_)();
  }
  HB_Handle* h_;
  Probe* probe_;
};

// A benchmark's mode, page and display-list size from its arguments, its
// label, and the engine drawing through the mode's chain (skipped with an
// error when it does not start).
struct Setup {
  explicit Setup(benchmark::State& state)
      : mode(Mode(state.range(0))), kind(Kind(state.range(1))),
        engine(uint32_t(state.range(2)) << 20) {
    state.SetLabel(std::string(kKindNames[kind]) + " " + kModeNames[mode] + " " +
                   std::to_string(state.range(2)) + " MB");
    if (engine.ready())
      engine.use(mode);
    else
      state.SkipWithError("the engine did not start");
  }
  const Mode mode;
  const Kind kind;
  Engine engine;
};

void BM_Page(benchmark::State& state) {
  Setup s(state);
  if (!s.engine.ready()) return;
  int64_t refused = 0, failedPages = 0;
  for (auto _ : state) {
    Page page(s.engine.handle(), nullptr);
    const bool started = s.engine.startPage();
    page.draw(s.mode, s.kind);
    if (!s.engine.endPage() || !started) ++failedPages;
    refused += page.refused;
  }
  state.counters["pages_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["refused_calls"] = double(refused);
  state.counters["failed_pages"] = double(failedPages);
}

void BM_Calls(benchmark::State& state) {
  Setup s(state);
  if (!s.engine.ready()) return;
  int64_t calls = 0, refused = 0;
  double seconds = 0;
  for (auto _ : state) {
    s.engine.startPage();
    Page page(s.engine.handle(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    page.draw(s.mode, s.kind);
    const std::chrono::duration<double> drawing = std::chrono::steady_clock::now() - start;
    s.engine.endPage();
    state.SetIterationTime(drawing.count());
    seconds += drawing.count();
    calls += page.calls;
    refused += page.refused;
  }
  state.counters["calls_per_page"] = double(calls) / double(state.iterations());
  state.counters["ns_per_call"] = seconds * 1e9 / double(calls);
  state.counters["refused_calls"] = double(refused);
}

int64_t gReductions = 0;
void countReductions(void*, int, const char* text) {
  if (std::strstr(text, "Reduced   (") != nullptr && std::strstr(text, "-> OK") != nullptr)
    ++gReductions;
}

void BM_PoolUse(benchmark::State& state) {
  Setup s(state);
  if (!s.engine.ready()) return;
  Probe probe;
  probe.job = s.engine.imager();
  int64_t refused = 0, pageBytes = 0;
  std::string file;
  gReductions = 0;
  PK_MessageSink_Attach(&countReductions, nullptr);
  for (auto _ : state) {
    Page page(s.engine.handle(), &probe);
    const int64_t before = poolInUse(probe.job->services);
    s.engine.startPage();
    page.draw(s.mode, s.kind);
    pageBytes = poolInUse(probe.job->services) - before;  // the display list, before rendering
    s.engine.endPage(&file);
    refused += page.refused;
  }
  // The images page has no copy-only form.
  s.engine.use(kCopyOnly);
  Page copyOnly(s.engine.handle(), nullptr);
  std::string copyOnlyFile;
  if (s.kind == kGraphics) {
    s.engine.startPage();
    copyOnly.draw(kCopyOnly, kGraphics);
    s.engine.endPage(&copyOnlyFile);
  }
  PK_MessageSink_Attach(nullptr, nullptr);
  HB_MemPoolStatistics record;
  HB_MemPool_GetStatistics(probe.job->services->displayListPool, &record);
  state.counters["pool_usable_bytes"] = double(record.usableBytes);
  state.counters["pool_peak_bytes"] = double(probe.peakPool);
  state.counters["page_list_bytes"] = double(pageBytes);
  state.counters["budget_bytes"] = double(IMG_RopReducer_BudgetLimit(&probe.job->context));
  state.counters["recorded_peak_bytes"] = double(probe.peakRecorded);
  state.counters["reduced_idioms"] = double(gReductions) / double(state.iterations());
  state.counters["refused_calls"] = double(refused + copyOnly.refused);
  if (s.kind == kGraphics)
    state.counters["file_as_copy_only"] = !file.empty() && file == copyOnlyFile ? 1 : 0;
}

// The display list of 24 MB is the sample host's; the images page does not
// fit into it (30 000 pictures of 3600 bytes without the filter) and is also
// drawn with one of 128 MB.
void modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "page", "pool_mb"});
  for (Mode mode : {kReduced, kWithoutFilter, kRewritten, kCopyOnly})
    b->Args({mode, kGraphics, 24});
  for (int64_t pool : {24, 128})
    for (Mode mode : {kReduced, kWithoutFilter}) b->Args({mode, kImages, pool});
}

BENCHMARK(BM_Page)->Apply(modes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Calls)->Apply(modes)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PoolUse)->Apply(modes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
