// A plane set for the codec benchmarks: it counts the bytes and the writes of
// each plane and, when asked, keeps the bytes (for a decoder to read back);
// with the encoding of an A4 page by a second-generation codec and the page and
// layout cases those benchmarks run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "A4Pages.h"
#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/src/ES_PlaneSet.h"

struct BenchPlanes {
  ES_PlaneSet base;
  int32_t active = 0;
  bool store = false;
  int64_t bytes[5] = {};
  int64_t writes[5] = {};
  std::vector<uint8_t> stored[5];
  explicit BenchPlanes(bool keep = false) : store(keep) {
    ES_PlaneSetOps& o = base.ops;
    o.Count = [](ES_PlaneSet*) { return 5; };
    o.SetActive = [](ES_PlaneSet* s, int32_t n) {
      self(s)->active = n;
      return 0;
    };
    o.Active = [](ES_PlaneSet* s) { return self(s)->active; };
    o.Get = [](ES_PlaneSet*, int32_t) -> ES_PlaneStream* { return nullptr; };
    o.OpenAll = [](ES_PlaneSet* s) {
      BenchPlanes* p = self(s);
      for (int32_t i = 0; i < 5; ++i) {
        p->bytes[i] = p->writes[i] = 0;
        p->stored[i].clear();
      }
      return 0;
    };
    o.TransferAll = [](ES_PlaneSet*, void*, int64_t) { return 0; };
    o.TransferOne = [](ES_PlaneSet* s, int32_t i, void* data, int64_t n) {
      BenchPlanes* p = self(s);
      p->bytes[i] += n;
      ++p->writes[i];
      if (p->store) {
        const auto* b = static_cast<const uint8_t*>(data);
        p->stored[i].insert(p->stored[i].end(), b, b + n);
      }
      return 0;
    };
    o.Sizes = [](ES_PlaneSet*, int64_t*) { return 0; };
    o.CloseAll = [](ES_PlaneSet*) { return 0; };
    o.Destroy = [](ES_PlaneSet*) { return 0; };
  }
  static BenchPlanes* self(ES_PlaneSet* s) { return reinterpret_cast<BenchPlanes*>(s); }
  int64_t total() const {
    int64_t t = 0;
    for (int64_t b : bytes) t += b;
    return t;
  }
  int64_t totalWrites() const {
    int64_t t = 0;
    for (int64_t w : writes) t += w;
    return t;
  }
};

inline constexpr ES_PixelFormat BENCH_CMYK{4, 4, 0, 0};
inline constexpr int32_t BENCH_FAR_DISTANCE = 8;

// Encodes height lines of width four-ink pixels without tags with the
// second-generation codec (Omba2 or QSEG2) in the layout into the planes, line
// y from lineOf(y); the bytes of every plane, or -1.
template <typename LineOf>
int64_t encodeCodec2(Engine& e, int32_t codecId, int32_t layout, int32_t width, int32_t height,
                     BenchPlanes& planes, LineOf lineOf) {
  const ES_Codec2Parameter parameter{layout,
                                     BENCH_FAR_DISTANCE,
                                     {31, 31, 3, 31},
                                     static_cast<int32_t>(ES_CODEC2_SAME_ABOVE_AS_UP)};
  ES_LinePool_AddRef(e.pool);
  ES_Encoder* codec = ES_Codec2_Create(codecId, 0, ES_LINE_SPAN, 8, 0, &BENCH_CMYK, &parameter, 8,
                                       0, &BENCH_CMYK, &parameter, e.pool, &planes.base, nullptr,
                                       ES_TagTable_Get(), ES_TagInverseTable_Get(), e.services);
  if (codec == nullptr) {
    ES_LinePool_Release(e.pool);
    return -1;
  }
  int64_t bytes = -1;
  codec->ops.SelectDescriptor(codec, 1, nullptr);
  if (codec->ops.BeginPass(codec, width, height, &BENCH_CMYK) == 0) {
    for (int32_t y = 0; y < height; ++y) {
      ES_SpanLine* line = codec->ops.GetLine(codec);
      fill(line, lineOf(y));
      codec->ops.PutLine(codec, line);
    }
    if (codec->ops.EndPass(codec) == 0) bytes = planes.total();
  }
  codec->ops.Destroy(codec);
  return bytes;
}

// Line y of the page, in the page's order of its prepared lines.
inline auto linesOf(const Page& page) {
  return [&page](int32_t y) -> const Prepared& {
    return page.lines[static_cast<size_t>(page.order[static_cast<size_t>(y)])];
  };
}

// The five pages of A4Pages.h in the layouts 1 (pixel interleave), 4 (plane
// interleave) and 5 (symbol separation), two iterations each.
inline void PageLayoutCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"page", "layout"})
      ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 4, 5}})
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
}
