// Render time of whole pages at 600 dpi A4 (4960 x 7016) through the span walk
// into a null distributor (lines taken and handed back, nothing encoded):
// an empty page, 10 000 solid rectangles, and a busy vector page of
// trapezoids, edges and span lists. Beside them, a memset of the same page
// at 4 bytes per pixel, the machine's floor for producing a full-page raster.
// Counters: spans per line of the rendered pages, and runs offered per line
// to the merger alone.
//
// The span merger alone: the runs the span walk offers on every line of each
// page (newest object first, then the white run) are recorded once and fed,
// line by line, to the renderer's merger and to the plain list-walk merger
// kept as a reference (tests/support/ListSpanMerger), in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "BenchRenderer.h"
#include "PageManager/src/PM_DLFormat.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_SpanMerger.h"
#include "services/HB_Services.h"
#include "services/SIF_Services.h"
#include "support/ListSpanMerger.h"

namespace {

constexpr int32_t kWidth = BENCH_PAGE_WIDTH;
constexpr int32_t kHeight = BENCH_PAGE_HEIGHT;
using Page = BenchPage;

uint32_t colourOf(std::mt19937& random) { return (random() & 0x00FFFFFF) | 12u << 24; }

void addRectangles(Page& page, int count, std::mt19937& random) {
  for (int i = 0; i < count; ++i) {
    int32_t w = 20 + static_cast<int32_t>(random() % 380);
    int32_t h = 20 + static_cast<int32_t>(random() % 380);
    int32_t x = static_cast<int32_t>(random() % (kWidth - w));
    int32_t y = static_cast<int32_t>(random() % (kHeight - h));
    PM_DLRunPayload run{static_cast<uint16_t>(x), static_cast<uint16_t>(x + w - 1)};
    page.Add(PM_DLOBJ_RUN, y, static_cast<uint32_t>(i + 1), colourOf(random), &run, sizeof run, 0,
             static_cast<uint16_t>(h));
  }
}

void addVector(Page& page, std::mt19937& random) {
  uint32_t order = 1;
  for (int i = 0; i < 6000; ++i, ++order) {  // trapezoids, both roundings
    int32_t h = 4 + static_cast<int32_t>(random() % 200);
    int32_t y = static_cast<int32_t>(random() % (kHeight - h));
    int32_t l = static_cast<int32_t>(random() % (kWidth - 600)) << 16;
    int32_t r = l + (static_cast<int32_t>(20 + random() % 300) << 16);
    int32_t dl = static_cast<int32_t>(random() % 0x20000) - 0x10000;
    int32_t dr = static_cast<int32_t>(random() % 0x20000) - 0x10000;
    PM_DLTrapezoidPayload t{l, r, dl, dr};
    page.Add(i % 2 ? PM_DLOBJ_TRAPEZOID : PM_DLOBJ_TRAPEZOID_FLOOR, y, order, colourOf(random), &t,
             sizeof t, 0, static_cast<uint16_t>(h));
  }
  for (int i = 0; i < 4000; ++i, ++order) {  // thin lines
    int32_t h = 10 + static_cast<int32_t>(random() % 400);
    int32_t y = static_cast<int32_t>(random() % (kHeight - h));
    int32_t x = static_cast<int32_t>(1000 + random() % (kWidth - 2000)) << 16;
    PM_DLEdgePayload e{x, static_cast<int32_t>(random() % 0x40000) - 0x20000};
    page.Add(PM_DLOBJ_EDGE, y, order, colourOf(random), &e, sizeof e, 0, static_cast<uint16_t>(h));
  }
  for (int i = 0; i < 20000; ++i, ++order) {  // glyph-like span lists
    uint8_t data[4 + 64];
    int32_t x = static_cast<int32_t>(random() % (kWidth - 40));
    int32_t y = static_cast<int32_t>(random() % (kHeight - 40));
    PM_DLSpansPayload first{static_cast<uint16_t>(x), static_cast<uint16_t>(x + 3)};
    std::memcpy(data, &first, 4);
    int32_t n = 0;
    for (int line = 0; line < 30; ++line) {
      data[4 + n++] = static_cast<uint8_t>(16 * (1 + random() % 7) + 8 + random() % 8);
      if (random() % 3 == 0) data[4 + n++] = static_cast<uint8_t>(16 * 2 + random() % 8);
    }
    page.Add(PM_DLOBJ_SPANS, y, order, colourOf(random), data, 4 + static_cast<size_t>(n),
             static_cast<uint16_t>(4 + n), 0);
  }
}

struct Renderer : BenchRenderer {
  NullDistributor distributor;
  Renderer() : BenchRenderer(kWidth, kHeight, 4u << 20, NullDistributor_Links({})) {}
};

// The runs offered to the merger, line by line.
struct Run {
  int32_t x0;
  int32_t x1;
  uint32_t flags;
  uint32_t word;
};
struct RunStream {
  std::vector<Run> runs;
  std::vector<size_t> lineEnds;  // runs[lineEnds[y - 1] .. lineEnds[y]) belong to line y
};

int32_t recordRun(RND_DLRenderer*, PM_DLObject* object, int32_t, int32_t x0, int32_t x1,
                  void* argument) {
  static_cast<RunStream*>(argument)->runs.push_back(
      {x0, x1, object->flags & PM_DLOBJ_CLASS_MASK, object->value});
  return 0;
}

// Steps the objects of a fresh copy of the page newest first, as the span walk
// does, recording their runs and the white run that ends each line.
RunStream recordPage(Page& page, RND_DLRenderer* state) {
  RunStream stream;
  PM_PageDescriptor* d = page.Fresh(nullptr, 0);
  std::vector<PM_DLObject*> active;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (PM_DLRef ref = page.Heads()[y]; ref != PM_DLREF_NONE;) {
      auto* object = static_cast<PM_DLObject*>(PM_DL_Pointer(d->base, ref));
      active.push_back(object);
      ref = object->next;
    }
    std::stable_sort(active.begin(), active.end(), [](const PM_DLObject* a, const PM_DLObject* b) {
      return (a->flags & PM_DLOBJ_ORDER_MASK) > (b->flags & PM_DLOBJ_ORDER_MASK);
    });
    std::vector<PM_DLObject*> kept;
    for (PM_DLObject* object : active) {
      int32_t done = 0;
      RND_DLRenderer_StepObject(state, y, object, recordRun, &stream, &done);
      if (!done) kept.push_back(object);
    }
    active.swap(kept);
    stream.runs.push_back({0, kWidth - 1, 3, 0xFFFFFF});
    stream.lineEnds.push_back(stream.runs.size());
  }
  return stream;
}

template <typename Merger>
void mergeStream(benchmark::State& state, const RunStream& stream, Merger&& merger) {
  std::vector<ES_Span> out(kWidth);
  int64_t spans = 0;
  for (auto _ : state) {
    spans = 0;
    size_t r = 0;
    for (size_t end : stream.lineEnds) {
      spans += merger(out.data(), stream.runs.data() + r, stream.runs.data() + end);
      r = end;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["spans_per_line"] =
      static_cast<double>(spans) / static_cast<double>(stream.lineEnds.size());
  state.counters["runs_per_line"] =
      static_cast<double>(stream.runs.size()) / static_cast<double>(stream.lineEnds.size());
}

void mergerPages(benchmark::State& state, Page& page, bool reference) {
  Renderer r;
  RunStream stream = recordPage(page, r.renderer->state);
  if (reference) {
    ListSpanMerger merger(kWidth);
    merger.StartPage(kWidth);
    mergeStream(state, stream, [&](ES_Span* out, const Run* run, const Run* end) {
      merger.StartLine(out);
      for (; run != end; ++run) {
        RND_SpanValue v;
        v.word = run->word;
        merger.Insert(v, run->flags, run->x0, run->x1);
      }
      return merger.Finish();
    });
  } else {
    RND_SpanMerger* merger = r.renderer->state->spanMerger;
    RND_SpanMerger_StartPage(merger, kWidth, kHeight);
    mergeStream(state, stream, [&](ES_Span* out, const Run* run, const Run* end) {
      RND_SpanMerger_StartLine(merger, out);
      for (; run != end; ++run) {
        RND_SpanValue v;
        v.word = run->word;
        RND_SpanMerger_Insert(merger, v, run->flags, run->x0, run->x1);
      }
      int32_t count = 0;
      RND_SpanMerger_Finish(merger, &count);
      return count;
    });
  }
}

void renderPages(benchmark::State& state, Page& page) {
  Renderer r;
  const ES_PixelFormat format{2, 4, 2, 1};
  int32_t files[2] = {-1, -1};
  for (auto _ : state) {
    state.PauseTiming();
    PM_PageDescriptor* d = page.Fresh(nullptr, 0);
    state.ResumeTiming();
    if (RND_Renderer_RenderPage(r.renderer, reinterpret_cast<ES_Distributor*>(&r.distributor), d,
                                &format, 0, files) != 0) {
      state.SkipWithError("render failed");
      break;
    }
  }
  state.counters["spans_per_line"] =
      static_cast<double>(r.distributor.spanCount) / static_cast<double>(r.distributor.lineCount);
}

Page& emptyPage() {
  static Page page = [] {
    Page p;
    p.Seal();
    return p;
  }();
  return page;
}

Page& rectanglesPage() {
  static Page page = [] {
    std::mt19937 random(1);
    Page p;
    addRectangles(p, 10000, random);
    p.Seal();
    return p;
  }();
  return page;
}

Page& busyVectorPage() {
  static Page page = [] {
    std::mt19937 random(2);
    Page p;
    addVector(p, random);
    p.Seal();
    return p;
  }();
  return page;
}

void BM_EmptyPage(benchmark::State& state) { renderPages(state, emptyPage()); }
void BM_Rectangles10000(benchmark::State& state) { renderPages(state, rectanglesPage()); }
void BM_BusyVectorPage(benchmark::State& state) { renderPages(state, busyVectorPage()); }

// The merger alone; argument 0 the renderer's, 1 the list-walk reference.
void BM_MergerEmptyPage(benchmark::State& state) {
  mergerPages(state, emptyPage(), state.range(0) != 0);
}
void BM_MergerRectangles10000(benchmark::State& state) {
  mergerPages(state, rectanglesPage(), state.range(0) != 0);
}
void BM_MergerBusyVectorPage(benchmark::State& state) {
  mergerPages(state, busyVectorPage(), state.range(0) != 0);
}

void BM_MemsetPage(benchmark::State& state) {
  std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * kHeight * 4);
  uint8_t value = 0;
  for (auto _ : state) {
    std::memset(raster.data(), ++value, raster.size());
    benchmark::DoNotOptimize(raster.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_EmptyPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rectangles10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyVectorPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergerEmptyPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergerRectangles10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergerBusyVectorPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetPage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
