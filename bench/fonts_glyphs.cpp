// The glyph rasteriser on DejaVu Sans ASCII at 10 and 72 pt, 600 dpi, in its four
// forms (1-bit runs, 1-bit bitmap, 8-bit runs, emboldened runs) beside
// FreeType's monochrome rasteriser on the same unhinted outlines; the glyph
// cache's hits, evicting inserts, and free room after 100 000 random inserts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "FreeTypeOracle.h"
#include "fonts/FNT_GlyphArena.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_GlyphKey.h"

namespace {

// Keeps each printable ASCII glyph of one size in two forms: the engine's OutlineData and a
// FreeType outline copy. A code that fails to load is skipped for both, so the two vectors always
// have the same length and index the same characters.
struct Glyphs {
  FreeTypeFace face;
  std::vector<OutlineData> outlines;
  std::vector<FT_Outline> ftOutlines;  // FreeType's copies, owned here
  explicit Glyphs(int points) {
    // Integer pixel size: 10 pt gives 6000 / 72 = 83 pixels, and 72 pt gives 600.
    face.SetPixelSize(points * 600 / 72);
    for (unsigned code = 33; code < 127; ++code) {
      OutlineData o;
      if (!face.Load(code, &o)) continue;
      outlines.push_back(o);
      outlines.back().Finish();
      // The glyph slot's outline is replaced by the next Load, so it is copied into an outline
      // allocated to the source's point and contour counts; the destructor frees each copy.
      FT_Outline copy;
      const FT_Outline& src = face.face()->glyph->outline;
      FT_Outline_New(face.face()->glyph->library, src.n_points, src.n_contours, &copy);
      FT_Outline_Copy(&src, &copy);
      ftOutlines.push_back(copy);
    }
  }
  // Frees each copy through the library that allocated it; the face member is destroyed only after
  // this body runs, so the library is still live here.
  ~Glyphs() {
    for (FT_Outline& o : ftOutlines) FT_Outline_Done(face.face()->glyph->library, &o);
  }
};

// Both sizes are built once, on the first call, and shared by every benchmark; any size other than
// 10 gets the 72-pt set.
Glyphs& glyphsAt(int points) {
  static Glyphs ten(10), seventyTwo(72);
  return points == 10 ? ten : seventyTwo;
}

void BM_Rasterize(benchmark::State& state) {
  int points = static_cast<int>(state.range(0));
  int mode = static_cast<int>(state.range(1));
  // Mode 3 passes the same option word as mode 0; only the weight of 7 set below differs.
  const uint32_t options[] = {0x3156, 0x1156, 0x3256, 0x3156};
  Glyphs& g = glyphsAt(points);
  FontTestServices services(64u << 20);
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  size_t i = 0;
  for (auto _ : state) {
    FNT_RasterDescriptor d{};
    const OutlineData& o = g.outlines[i++ % g.outlines.size()];
    int16_t weight = mode == 3 ? 7 : 0;
    if (FNT_Rasterizer_Rasterize(r, &d, options[mode], &o.outline, weight, points, 0, 0) != 0) {
      state.SkipWithError("rasterise failed");
      break;
    }
    benchmark::DoNotOptimize(d.result);
    // Every Rasterize is paired with one Release before the next glyph.
    FNT_Rasterizer_Release(r, &d);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  FNT_Rasterizer_Destroy(r);
}
// mode: 0 1-bit runs, 1 1-bit bitmap, 2 8-bit runs, 3 emboldened 1-bit runs.
BENCHMARK(BM_Rasterize)
    ->ArgNames({"pt", "mode"})
    ->ArgsProduct({{10, 72}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

void BM_FreeTypeMono(benchmark::State& state) {
  int points = static_cast<int>(state.range(0));
  Glyphs& g = glyphsAt(points);
  FT_Library library = g.face.face()->glyph->library;
  std::vector<unsigned char> buffer;
  size_t i = 0;
  for (auto _ : state) {
    FT_Outline& o = g.ftOutlines[i++ % g.ftOutlines.size()];
    FT_BBox box;
    FT_Outline_Get_CBox(&o, &box);
    // The control box is in 26.6 fixed point, so dividing by 64 gives pixels, plus two for the
    // floored minimum and the truncation; xMin 70 and xMax 700 give 630 / 64 + 2 = 11 columns.
    int width = static_cast<int>((box.xMax - box.xMin) / 64) + 2;
    int height = static_cast<int>((box.yMax - box.yMin) / 64) + 2;
    FT_Bitmap bitmap;
    std::memset(&bitmap, 0, sizeof(bitmap));
    bitmap.width = static_cast<unsigned>(width);
    bitmap.rows = static_cast<unsigned>(height);
    // Rows are padded to whole bytes: 11 columns take 2 bytes.
    bitmap.pitch = (width + 7) / 8;
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    buffer.assign(static_cast<size_t>(bitmap.pitch) * height, 0);
    bitmap.buffer = buffer.data();
    // Moves the box's lower-left corner, floored to a whole pixel (xMin 70 becomes 64), to the
    // origin; the translate back below leaves the shared outline as it was for later iterations.
    FT_Outline_Translate(&o, -(box.xMin & ~63), -(box.yMin & ~63));
    FT_Outline_Get_Bitmap(library, &o, &bitmap);
    FT_Outline_Translate(&o, box.xMin & ~63, box.yMin & ~63);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FreeTypeMono)->ArgNames({"pt"})->Arg(10)->Arg(72)->Unit(benchmark::kMicrosecond);

// Members initialise in declaration order, so services and the 8-byte-aligned 819200-byte arena
// exist before the cache is created over them. Every glyph's payload points into counts and runs,
// so lines may be at most 100.
struct CacheBench {
  FontTestServices services;
  std::vector<uint64_t> arena = std::vector<uint64_t>(819200 / 8);
  FNT_GlyphCache* cache = FNT_GlyphCache_Create(services.get(), arena.data(), 819200);
  std::vector<uint16_t> counts = std::vector<uint16_t>(100, 1);
  std::vector<uint16_t> runs = std::vector<uint16_t>(200, 3);
  ~CacheBench() { FNT_GlyphCache_Destroy(cache); }
  // Zeroing first makes unused fields and padding equal across keys. The low 16 bits of code
  // become codeHigh and codeLow, and the bits above become the height.
  FNT_GlyphKey Key(uint32_t code) {
    FNT_GlyphKey key;
    std::memset(&key, 0, sizeof(key));
    key.height = static_cast<int32_t>(code >> 16);
    key.codeHigh = static_cast<uint8_t>(code >> 8);
    key.codeLow = static_cast<uint8_t>(code);
    key.faceName = "DejaVu Sans";
    key.faceNameSize = 11;
    return key;
  }
  FNT_CachedGlyph Glyph(int lines) {
    FNT_CachedGlyph g{};
    g.form = FNT_GLYPH_RUNS;
    g.runList = {0, 0, static_cast<uint16_t>(lines), 40, 1, static_cast<uint16_t>(lines),
                 static_cast<uint16_t>(lines), counts.data(), runs.data()};
    return g;
  }
};

// Inserts the same 94 keys once, then looks them up in turn.
void BM_CacheHit(benchmark::State& state) {
  CacheBench b;
  FNT_CachedGlyph g = b.Glyph(40), out;
  for (uint32_t code = 0; code < 94; ++code) {
    FNT_GlyphKey key = b.Key(code);
    FNT_GlyphCache_Insert(b.cache, &key, &g, &out);
  }
  uint32_t i = 0;
  for (auto _ : state) {
    FNT_GlyphKey key = b.Key(i++ % 94);
    FNT_GlyphCache_Lookup(b.cache, &key, &out);
    benchmark::DoNotOptimize(out.runList.runs);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CacheHit);

void BM_CacheEvictingInsert(benchmark::State& state) {
  CacheBench b;
  // Glyphs of 628-byte payloads fill the heap before the slots run out; from
  // then on every hundredth insert evicts.
  FNT_CachedGlyph g = b.Glyph(100), out;
  uint32_t code = 0;
  // Fills the arena until 8192 bytes or fewer are free, capped at 100 000 inserts. Because code
  // keeps rising, every key inserted, timed or not, is new.
  while (FNT_GlyphArena_FreeBytes(b.cache->arena) > 8192 && code < 100000) {
    FNT_GlyphKey key = b.Key(code++);
    FNT_GlyphCache_Insert(b.cache, &key, &g, &out);
  }
  for (auto _ : state) {
    FNT_GlyphKey key = b.Key(code++);
    FNT_GlyphCache_Insert(b.cache, &key, &g, &out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CacheEvictingInsert);

// A fresh cache per iteration with a fixed seed, so the run repeats exactly. Keys drawn from 200
// 000 codes can repeat, and sizes range from 1 to 100 lines.
void BM_CacheRandomInserts(benchmark::State& state) {
  for (auto _ : state) {
    CacheBench b;
    std::mt19937 rng(5);
    FNT_CachedGlyph out;
    for (int k = 0; k < 100000; ++k) {
      FNT_GlyphKey key = b.Key(rng() % 200000);
      FNT_CachedGlyph g = b.Glyph(1 + static_cast<int>(rng() % 100));
      FNT_GlyphCache_Insert(b.cache, &key, &g, &out);
    }
    // Free bytes divided by 8 give the free 8-byte units.
    state.counters["free_units"] = FNT_GlyphArena_FreeBytes(b.cache->arena) / 8;
    state.counters["entries"] = FNT_GlyphArena_SlotsInUse(b.cache->arena);
  }
}
BENCHMARK(BM_CacheRandomInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
