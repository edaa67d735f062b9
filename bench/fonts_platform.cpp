// The platform's font services on DejaVu Sans ASCII at 10 pt, 600 dpi (83
// pixels to the em): what a glyph-cache miss costs on each glyph path (the
// native outline fetched and parsed, then rasterised by the engine; the glyph
// bitmap at 0 and 30 degrees; one character of bitmap text at 0 and 45
// degrees), beside FreeType rendering the same characters in monochrome
// directly; and the cost of realising a logical font.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "FreeTypeOracle.h"
#include "fonts/FNT_GlyphPath.h"
#include "fonts/FNT_Rasterizer.h"
#include "platform/PK_Gdi.h"

namespace {

// 10 pt at 600 dpi is 83.3 pixels, truncated.
constexpr int32_t kEm = 83;  // 10 pt at 600 dpi
const PK_GdiOps& gdi = *PK_Gdi_System();

// Returns a rotation in 16.16 fixed point, truncated toward zero. At 30 degrees, cos 0.866 becomes
// 56755 and sin 0.5 becomes 32768.
PK_Mat2 turn(double degrees) {
  double t = degrees * M_PI / 180;
  auto fixed = [](double v) { return static_cast<int32_t>(v * 65536); };
  return {fixed(std::cos(t)), fixed(-std::sin(t)), fixed(std::sin(t)), fixed(std::cos(t))};
}

// A memory context with DejaVu Sans at kEm pixels (turned by escapement tenths).
struct Context {
  // Members initialise in order, so the display context exists before the memory context made
  // compatible with it.
  PK_GdiContext* display = gdi.CreateDisplayContext();
  PK_GdiContext* memory = gdi.CreateCompatibleContext(display);
  PK_GdiFont* initial = nullptr;
  explicit Context(int32_t escapement = 0) {
    PK_LogFontA f{};
    f.head.height = -kEm;
    f.head.weight = 400;
    f.head.escapement = f.head.orientation = escapement;
    std::strcpy(f.faceName, "DejaVu Sans");
    // SelectFont returns the font it displaces. That font is kept so the destructor can select it
    // back.
    initial = gdi.SelectFont(memory, gdi.CreateFontA(&f));
  }
  ~Context() {
    // Reselecting initial hands back the created font, which is then deleted. The memory context
    // is deleted before the display context it was made from.
    gdi.DeleteFont(gdi.SelectFont(memory, initial));
    gdi.DeleteContext(memory);
    gdi.DeleteContext(display);
  }
};

void BM_OutlineGlyphMiss(benchmark::State& state) {
  Context c;
  FontTestServices services(64u << 20);
  FNT_Rasterizer* r = FNT_Rasterizer_Create(services.get(), 600, 600);
  const PK_Mat2 identity = turn(0);
  std::vector<uint8_t> buffer(1 << 16);
  const double flip[6] = {1, 0, 0, -1, 0, 0};
  unsigned code = 33;
  for (auto _ : state) {
    PK_GlyphMetrics m;
    // A call with size 0 and no buffer returns the size needed, and the second call fills the 64
    // KiB buffer. Both calls are timed.
    uint32_t size = gdi.GetGlyphOutlineA(c.memory, code, PK_GGO_NATIVE, &m, 0, nullptr, &identity);
    gdi.GetGlyphOutlineA(c.memory, code, PK_GGO_NATIVE, &m, size, buffer.data(), &identity);
    FNT_ParsedOutline o{};
    FNT_GlyphPath_ParseNativeOutline(services.get(), buffer.data(), size, &o);
    FNT_GlyphPath_TransformPoints(&o, flip);
    FNT_RasterDescriptor d{};
    FNT_Outline form{o.pointCount, o.typeCount, o.points, o.types};
    FNT_Rasterizer_Rasterize(r, &d, FNT_OPTION_RUNS, &form, 0, 10, 0, 0);
    benchmark::DoNotOptimize(d.result);
    FNT_Rasterizer_Release(r, &d);
    FNT_GlyphPath_FreeOutline(services.get(), &o);
    // Codes cycle through 33 to 126, so consecutive iterations fetch different glyphs.
    code = code == 126 ? 33 : code + 1;
  }
  FNT_Rasterizer_Destroy(r);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutlineGlyphMiss);

void BM_BitmapGlyphMiss(benchmark::State& state) {
  Context c;
  const PK_Mat2 matrix = turn(static_cast<double>(state.range(0)));
  std::vector<uint8_t> buffer(1 << 16);
  unsigned code = 33;
  for (auto _ : state) {
    PK_GlyphMetrics m;
    uint32_t size = gdi.GetGlyphOutlineA(c.memory, code, PK_GGO_BITMAP, &m, 0, nullptr, &matrix);
    gdi.GetGlyphOutlineA(c.memory, code, PK_GGO_BITMAP, &m, size, buffer.data(), &matrix);
    benchmark::DoNotOptimize(buffer.data());
    code = code == 126 ? 33 : code + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BitmapGlyphMiss)->Arg(0)->Arg(30);

void BM_BitmapText(benchmark::State& state) {
  auto angle = static_cast<int32_t>(state.range(0));
  // Escapement is in tenths of a degree: 45 gives 3600 - 450 = 3150.
  Context c(angle == 0 ? 0 : 3600 - 10 * angle);
  PK_TextMetric tm;
  gdi.GetTextMetrics(c.memory, &tm);
  int32_t cell = tm.ascent + tm.descent + tm.internalLeading;
  // Side of the square target: turned text gets four character widths or two cells, so the rotated
  // glyph drawn from the centre stays inside.
  int32_t d = angle == 0 ? std::max(tm.maxCharWidth, cell) : std::max(4 * tm.maxCharWidth, 2 * cell);
  PK_BitmapInfo info{};
  info.header = {40, d, -d, 1, 1, 0, 0, 0, 0, 2, 0};
  info.colours[0] = {255, 255, 255, 0};
  // One bit a pixel, rounded up to bytes and then to a multiple of 4: d = 83 gives 11 bytes,
  // padded to 12.
  int32_t rowBytes = ((d + 7) / 8 + 3) / 4 * 4;
  uint8_t code = 33;
  for (auto _ : state) {
    void* bits = nullptr;
    // Each character goes into a new section that is cleared and selected. The previous bitmap is
    // restored before the section is deleted.
    PK_GdiBitmap* section = gdi.CreateDibSection(c.memory, &info, &bits);
    std::memset(bits, 0, static_cast<size_t>(rowBytes) * d);
    PK_GdiBitmap* previous = gdi.SelectBitmap(c.memory, section);
    gdi.SetTextColor(c.memory, 0);
    // Turned text starts at the centre of the square; upright text starts at the corner.
    int32_t origin = angle == 0 ? 0 : d / 2;
    gdi.TextOutA(c.memory, origin, origin, &code, 1);
    benchmark::DoNotOptimize(bits);
    gdi.SelectBitmap(c.memory, previous);
    gdi.DeleteBitmap(section);
    code = code == 126 ? 33 : static_cast<uint8_t>(code + 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BitmapText)->Arg(0)->Arg(45);

// FreeType directly: load, hint for monochrome, render.
void BM_FreeTypeMono(benchmark::State& state) {
  FreeTypeFace face;
  face.SetPixelSize(kEm);
  unsigned code = 33;
  for (auto _ : state) {
    // FT_LOAD_NO_BITMAP makes FreeType render from the outline even where the face carries
    // embedded bitmaps.
    FT_Load_Char(face.face(), code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
    benchmark::DoNotOptimize(face.face()->glyph->bitmap.buffer);
    code = code == 126 ? 33 : code + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreeTypeMono);

void BM_RealiseFont(benchmark::State& state) {
  PK_LogFontA f{};
  f.head.height = -kEm;
  f.head.weight = 400;
  std::strcpy(f.faceName, "DejaVu Sans");
  for (auto _ : state) {
    // Each font is created and deleted without being selected into any context.
    PK_GdiFont* font = gdi.CreateFontA(&f);
    benchmark::DoNotOptimize(font);
    gdi.DeleteFont(font);
  }
}
BENCHMARK(BM_RealiseFont);

}  // namespace

BENCHMARK_MAIN();
