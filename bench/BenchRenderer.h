// What the renderer benchmarks share: 600 dpi A4 pages (4960 x 7016) as
// display lists in plain memory, a null distributor, and a renderer with areas
// and services of its own and a colour object that asks for no set-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PageManager/src/PM_DLFormat.h"

#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "services/HB_Services.h"
#include "services/SIF_Services.h"

constexpr int32_t BENCH_PAGE_WIDTH = 4960;
constexpr int32_t BENCH_PAGE_HEIGHT = 7016;

// The null distributor: one line, reused; counts the spans it is given.
struct NullDistributor {
  ES_SpanLine line{};
  std::vector<ES_Span> spans = std::vector<ES_Span>(BENCH_PAGE_WIDTH + 64);
  std::vector<uint8_t> pixels =
      std::vector<uint8_t>(static_cast<size_t>(BENCH_PAGE_WIDTH + 64) * 4);
  int64_t spanCount = 0;
  int64_t lineCount = 0;

  ES_Distributor* handle() { return reinterpret_cast<ES_Distributor*>(this); }
};

// `neighbours` with the null distributor's pass operations.
inline RND_DLRendererLinks NullDistributor_Links(RND_DLRendererLinks neighbours) {
  neighbours.BeginPass = [](ES_Distributor*, int32_t, uint8_t*, int64_t, int32_t, int32_t,
                            const ES_PixelFormat*, const int32_t*, const int32_t*,
                            int32_t) -> int32_t { return 0; };
  neighbours.GetLine = [](ES_Distributor* d) -> ES_SpanLine* {
    auto* n = reinterpret_cast<NullDistributor*>(d);
    n->line.spans = n->spans.data();
    n->line.pixels = n->pixels.data();
    n->line.spanCount = 0;
    n->line.pixelData = 0;
    return &n->line;
  };
  neighbours.PutLine = [](ES_Distributor* d) -> int32_t {
    auto* n = reinterpret_cast<NullDistributor*>(d);
    n->spanCount += n->line.spanCount;
    n->lineCount += 1;
    return 0;
  };
  neighbours.EndPass = [](ES_Distributor*) -> int32_t { return 0; };
  return neighbours;
}

// A display list in plain memory, objects pushed on their first line's list;
// rebuilt from a pristine copy for every pass (rendering consumes it).
class BenchPage {
 public:
  BenchPage()
      : memory_(16u << 20, 0),
        heads_(BENCH_PAGE_HEIGHT, PM_DLREF_NONE),
        flags_(BENCH_PAGE_HEIGHT, 0) {}

  // Room for a record (raster records, cells) in the list's memory.
  uint8_t* Place(size_t bytes) {
    used_ = (used_ + 7) / 8 * 8;
    uint8_t* p = memory_.data() + used_;
    used_ += bytes;
    return p;
  }
  PM_DLRef Ref(const void* record) const { return PM_DL_Ref(memory_.data(), record); }
  void Add(uint32_t kind, int32_t firstLine, uint32_t order, uint32_t colour, const void* payload,
           size_t payloadBytes, uint16_t a, uint16_t b) {
    used_ = (used_ + 3) / 4 * 4;
    auto* object = reinterpret_cast<PM_DLObject*>(memory_.data() + used_);
    used_ += sizeof(PM_DLObject) + payloadBytes;
    object->value = colour;
    object->flags = order << PM_DLOBJ_ORDER_SHIFT | kind;
    object->a = a;
    object->b = b;
    std::memcpy(PM_DLObject_Payload(object), payload, payloadBytes);
    object->next = heads_[firstLine];
    heads_[firstLine] = PM_DL_Ref(memory_.data(), object);
  }
  // Marks lines with a flag of the line table.
  void Flag(int32_t firstLine, int32_t lines, uint8_t flag) {
    for (int32_t y = firstLine; y < firstLine + lines; ++y) flags_[static_cast<size_t>(y)] |= flag;
  }
  void Seal() {
    pristine_ = memory_;
    pristineHeads_ = heads_;
  }
  const std::vector<PM_DLRef>& Heads() const { return pristineHeads_; }
  // The list as built, with a page raster file and the raster-operation word.
  PM_PageDescriptor* Fresh(FILE* rasterFile, int32_t rop) {
    std::memcpy(memory_.data(), pristine_.data(), used_);
    heads_ = pristineHeads_;
    table_ = PM_DLLineTable{flags_.data(), heads_.data(), rasterFile};
    page_ = PM_PageDescriptor{};
    page_.width = BENCH_PAGE_WIDTH;
    page_.height = BENCH_PAGE_HEIGHT;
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

struct BenchRenderer {
  std::vector<uint8_t> dl = std::vector<uint8_t>(4u << 20);
  std::vector<uint8_t> raster;
  std::vector<uint8_t> out = std::vector<uint8_t>(1u << 20);
  HB_Services* services = nullptr;
  SIF_Services* outputServices = nullptr;
  RND_CstParameter* colour = nullptr;
  RND_Renderer* renderer = nullptr;
  RND_DLRendererLinks links;

  // A renderer of capacity 600 dpi plus width x height in a raster area of
  // rasterBytes; `neighbours` is its table (pass operations included).
  BenchRenderer(int32_t width, int32_t height, size_t rasterBytes,
                const RND_DLRendererLinks& neighbours)
      : raster(rasterBytes), links(neighbours) {
    void* areas[2] = {dl.data(), raster.data()};
    size_t sizes[2] = {dl.size(), raster.size()};
    services = HB_Services_Create(areas, sizes, 2, "/tmp/");
    void* outAreas[1] = {out.data()};
    size_t outSizes[1] = {out.size()};
    outputServices = SIF_Services_Create(outAreas, outSizes, 1, "/tmp/");
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
    colour = RND_CstParameter_Create(block.data(), outputServices, nullptr);
    renderer = RND_Renderer_Create(services, 600, 600, width, height, colour);
    renderer->state->links = &links;
  }
  ~BenchRenderer() {
    RND_Renderer_Destroy(renderer);
    RND_CstParameter_Destroy(colour);
    SIF_Services_Destroy(outputServices);
    HB_Services_Destroy(services);
  }
  BenchRenderer(const BenchRenderer&) = delete;
  BenchRenderer& operator=(const BenchRenderer&) = delete;
};
