// Code strings through the font services (the body of HB_DrawCodeFont) into a
// real page manager at 600 dpi: DejaVu Sans at 10 pt, lines of 64 ASCII
// characters. Reported as characters per second: with every glyph in the
// cache (outline path at 0 degrees), with a cache miss for every character
// (the glyph-bitmap path, and the outline path with simulated bold), and on
// the bitmap-text path at 0 and 45 degrees; beside FreeType rendering the same
// characters in monochrome in the same run. The page is finished and started
// again every 200 lines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "FreeTypeOracle.h"
#include "ImagerBenchEngine.h"
#include "Imager/src/IMG_JobRecords.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_GlyphArena.h"
#include "fonts/FNT_Services.h"

namespace {

constexpr int32_t kWidth = 4800;
constexpr int32_t kHeight = 6800;
constexpr int kLine = 64;
constexpr int kLinesPerPage = 200;
const double kPoints[6] = {600.0 / 72, 0, 0, 600.0 / 72, 0, 0};

struct TextBench {
  explicit TextBench(int32_t escapement, int32_t weight, uint8_t simulation, int32_t platformClass)
      : engine(kWidth, kHeight) {
    fonts = FNT_Services_Create(engine.services, engine.pm, 600, 600);
    FNT_LogicalFont_SetPlatformClass(&fonts->engine->font, platformClass);
    std::memset(&font, 0, sizeof(font));
    font.height = -10;  // 10 pt: 83 pixels to the em
    font.escapement = font.orientation = escapement;
    font.weight = weight;
    static const char face[] = "DejaVu Sans";
    font.faceNameSize = sizeof(face) - 1;
    std::memcpy(font.faceName, face, sizeof(face) - 1);
    font.value1 = 1;
    font.value2 = simulation;
    for (int i = 0; i < kLine; ++i) code.push_back(static_cast<char>(33 + i % 94));
    pitches.assign(kLine, 6.0f);
    request.pitchMode = 2;
    request.pitchLength = kLine;
    request.pitchData = pitches.data();
    request.codeSize = kLine;
    request.codePtr = code.data();
    request.value1 = 1;
    request.value2 = 22;
    request.bkTransparency = 1;
    startPage();
  }
  ~TextBench() {
    endPage();
    FNT_Services_Destroy(fonts);
  }
  void startPage() {
    static const int32_t format[4] = {3, 4, 2, 1};
    static const int32_t record[5] = {0, kHeight, kWidth, 0, 0};
    PM_PageManager_StartPage(engine.pm, kWidth, kHeight, 0, format);
    FNT_Services_StartPage(fonts, record);
    FNT_Services_SetLogFont(fonts, &font, kPoints);
    if (forceBold) {
      // As for a face without a bold style: the engine emboldens the outlines.
      fonts->engine->font.record.weight = 700;
      fonts->engine->font.record.value2 |= 1;
    }
    const FNT_TextAttribute attribute{1, 0x20202000u, nullptr, 12};
    FNT_Services_StartAttribute(fonts, &attribute);
    lines = 0;
  }
  void endPage() {
    FNT_Services_EndAttribute(fonts);
    FNT_Services_EndPage(fonts);
    PM_PageDescriptor* page = nullptr;
    PM_PageManager_FinishPage(engine.pm, &page);
    PM_PageManager_ReleasePage(engine.pm);
  }
  // One line; a new page after kLinesPerPage.
  int32_t line() {
    if (lines == kLinesPerPage) {
      endPage();
      startPage();
    }
    double position[2] = {20, 20 + 3.0 * lines++};
    const IMG_CodeFontAdvance rectangle{};
    return FNT_Services_DrawCodeFont(fonts, position, &request, 0, &rectangle, nullptr);
  }
  void emptyCache() {
    FNT_GlyphCache* cache = fonts->engine->cache;
    FNT_GlyphCache_Destroy(cache);
    fonts->engine->cache = FNT_GlyphCache_Create(engine.services, fonts->engine->arena,
                                                 FNT_ARENA_BYTES);
  }

  ImagerBenchEngine engine;
  FNT_Services* fonts = nullptr;
  IMG_LogFontRecord font;
  std::string code;
  std::vector<float> pitches;
  IMG_CodeFontRequest request{};
  int lines = 0;
  bool forceBold = false;
};

void run(benchmark::State& state, TextBench& b, bool misses) {
  if (b.line() != 0) {
    state.SkipWithError("the string was refused");
    return;
  }
  for (auto _ : state) {
    if (misses) {
      state.PauseTiming();
      b.emptyCache();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(b.line());
  }
  state.SetItemsProcessed(state.iterations() * kLine);
}

void BM_CodeStringCacheHits(benchmark::State& state) {
  TextBench b(0, 400, 0, 6);
  run(state, b, false);
}
BENCHMARK(BM_CodeStringCacheHits);

void BM_CodeStringBitmapGlyphMisses(benchmark::State& state) {
  TextBench b(0, 400, 0, 6);
  run(state, b, true);
}
BENCHMARK(BM_CodeStringBitmapGlyphMisses);

void BM_CodeStringOutlineGlyphMisses(benchmark::State& state) {
  // Simulated bold: every glyph from its outline, emboldened.
  TextBench b(0, 400, 0, 6);
  b.forceBold = true;
  b.endPage();
  b.startPage();
  run(state, b, true);
}
BENCHMARK(BM_CodeStringOutlineGlyphMisses);

void BM_CodeStringBitmapText(benchmark::State& state) {
  // Platform class 0 forces the bitmap-text path.
  TextBench b(static_cast<int32_t>(state.range(0)) * 10, 400, 0, 0);
  run(state, b, false);
}
BENCHMARK(BM_CodeStringBitmapText)->Arg(0)->Arg(45);

void BM_FreeTypeMonoLine(benchmark::State& state) {
  FreeTypeFace face;
  face.SetPixelSize(83);
  for (auto _ : state)
    for (int i = 0; i < kLine; ++i) {
      FT_Load_Char(face.face(), 33 + i % 94,
                   FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
      benchmark::DoNotOptimize(face.face()->glyph->bitmap.buffer);
    }
  state.SetItemsProcessed(state.iterations() * kLine);
}
BENCHMARK(BM_FreeTypeMonoLine);

}  // namespace

BENCHMARK_MAIN();
