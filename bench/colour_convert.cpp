// Colour conversion speed: RND_Cst_ConvertRun per path (three-dimensional
// table, under-colour removal, gray, ICC matrix, ICC grid) on one line of 4960
// random pixels (A4 at 600 dpi), beside LittleCMS's cmsDoTransform of the same
// profiles (and of a device link with a table of the same size) on the same
// pixels and a memcpy floor; and the colour set-up, which
// runs for every converted page, with and without a lookup-table profile.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Renderer/src/RND_CstConvert.h"
#include "Renderer/src/RND_CstParameter.h"
#include "services/SIF_Services.h"
#include "tests/Renderer/ColourTestLibrary.h"
#include "tests/Renderer/LcmsProfiles.h"

namespace {

constexpr int kPixels = 4960;

enum Path { kTable, kUcr, kGray, kIccMatrix, kIccGrid };

// A matrix profile (sRGB primaries, gamma 2.2) or an input profile with a
// 17-point lookup table, written by LittleCMS.
cmsHPROFILE makeProfile(bool grid) {
  if (!grid) {
    return LcmsMatrixProfile({0.3127, 0.3290, 1}, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 2.2);
  }
  // The D50 XYZ of the sRGB colorants with gamma 2.
  auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
    static const double c[3][3] = {{0.4361, 0.3851, 0.1431}, {0.2225, 0.7169, 0.0606}, {0.0139, 0.0971, 0.7141}};
    double lin[3];
    for (int k = 0; k < 3; ++k) lin[k] = in[k] / 65535.0 * (in[k] / 65535.0);
    cmsCIEXYZ xyz = {c[0][0] * lin[0] + c[0][1] * lin[1] + c[0][2] * lin[2],
                     c[1][0] * lin[0] + c[1][1] * lin[1] + c[1][2] * lin[2],
                     c[2][0] * lin[0] + c[2][1] * lin[1] + c[2][2] * lin[2]};
    cmsFloat2XYZEncoded(out, &xyz);
    return 1;
  };
  return LcmsLutInputProfile(false, sampler, nullptr);
}

// An output pool, a colour object over the test resource library, and the two
// profiles written to a private directory.
class Environment {
 public:
  Environment() : area_(std::aligned_alloc(16, kAreaBytes)) {
    char tmpl[] = "/tmp/colourbenchXXXXXX";
    directory_ = mkdtemp(tmpl);
    void* areas[1] = {area_};
    const size_t sizes[1] = {kAreaBytes};
    services_ = SIF_Services_Create(areas, sizes, 1, (directory_ + "/").c_str());
    library_.SetDefaults();
    for (bool grid : {false, true}) {
      cmsHPROFILE h = makeProfile(grid);
      cmsSaveProfileToFile(h, Profile(grid).c_str());
      cmsCloseProfile(h);
    }
    std::mt19937 random(1);
    pixels_.resize(4 * kPixels);
    for (uint8_t& b : pixels_) b = static_cast<uint8_t>(random());
  }
  ~Environment() {
    for (bool grid : {false, true}) unlink(Profile(grid).c_str());
    rmdir(directory_.c_str());
    SIF_Services_Destroy(services_);
    std::free(area_);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  std::string Profile(bool grid) const { return directory_ + (grid ? "/grid.icc" : "/matrix.icc"); }

  // A colour object set up for a path (ICC paths name the profile as profile 1).
  RND_CstParameter* Object(Path path) {
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
    SIF_InitColorParameters(block.data());
    uint32_t flags = 0;
    uint16_t mode = 3;
    if (path == kUcr) flags = RND_CST_CLASS_UCR;
    if (path == kGray) mode = 4;
    if (path == kIccMatrix || path == kIccGrid) {
      mode = 0;
      flags = RND_CST_CLASS_ADJUST | RND_CST_CLASS_ICC_RUNS;
      std::string p = Profile(path == kIccGrid);
      std::memcpy(block.data() + RND_CST_ICC_PATH1, p.c_str(), p.size() + 1);
    }
    RND_Cst_Write16(block.data(), RND_CST_OUTPUT_MODE, mode);
    for (int c = 0; c < 3; ++c) RND_Cst_Write32(block.data(), RND_CST_CLASS_FLAGS + 4 * c, flags);
    RND_CstParameter* o = RND_CstParameter_Create(block.data(), services_, nullptr);
    library_.Bind(o);
    RND_CstParameter_SetUp(o);
    return o;
  }
  void Release(RND_CstParameter* o) {
    RND_CstParameter_FreeProfiles(o);
    RND_CstParameter_Destroy(o);
  }
  uint8_t* pixels() { return pixels_.data(); }

 private:
  static constexpr size_t kAreaBytes = size_t{8} << 20;
  void* area_;
  std::string directory_;
  SIF_Services* services_ = nullptr;
  ColourTestLibrary library_;
  std::vector<uint8_t> pixels_;
};

Environment& environment() {
  static Environment env;
  return env;
}

void BM_ConvertRun(benchmark::State& state, Path path) {
  Environment& env = environment();
  RND_CstParameter* o = env.Object(path);
  std::vector<uint8_t> out(4 * kPixels);
  std::array<uint8_t*, 4> src = {env.pixels(), env.pixels() + 1, env.pixels() + 2, env.pixels() + 3};
  std::array<uint8_t*, 4> dst = {out.data(), out.data() + 1, out.data() + 2, out.data() + 3};
  const int16_t outBytes = path == kGray ? 1 : 4;
  const RND_ColorRun source = {3, 4, kPixels, src.data()};
  const RND_ColorRun destination = {static_cast<int16_t>(path == kGray ? 1 : path >= kIccMatrix ? 3 : 4),
                                    outBytes, kPixels, dst.data()};
  for (auto _ : state) {
    RND_Cst_ConvertRun(o, &source, &destination, 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  env.Release(o);
}

// Times a LittleCMS transform over the line of pixels, then deletes it.
void timeTransform(benchmark::State& state, Environment& env, cmsHTRANSFORM t) {
  std::vector<uint8_t> out(4 * kPixels);
  for (auto _ : state) {
    cmsDoTransform(t, env.pixels(), out.data(), kPixels);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  cmsDeleteTransform(t);
}

void BM_LittleCms(benchmark::State& state, bool grid) {
  Environment& env = environment();
  cmsHPROFILE in = cmsOpenProfileFromFile(env.Profile(grid).c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  timeTransform(
      state, env,
      cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, 0));
  cmsCloseProfile(srgb);
  cmsCloseProfile(in);
}

// The colour table's work for LittleCMS: a device link of identity curves and
// a 17-point table of the same lattice size, RGB to CMYK, and its 8-bit
// transform (LittleCMS's own optimisation allowed).
void BM_LittleCmsTable(benchmark::State& state) {
  Environment& env = environment();
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(link, 4.3);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, cmsSigCmykData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 4);
  cmsToneCurve* id = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[4] = {id, id, id, id};
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  std::vector<cmsUInt16Number> table(4913 * 4);
  for (int i = 0; i < 4913; ++i) {
    uint32_t e = ColourTestLibrary::LinearEntry(i / 289, i / 17 % 17, i % 17);
    for (int k = 0; k < 4; ++k) table[4 * i + k] = static_cast<cmsUInt16Number>((e >> (24 - 8 * k) & 255) * 257);
  }
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 17, 3, 4, table.data()));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, curves));
  cmsWriteTag(link, cmsSigAToB0Tag, lut);
  cmsWriteTag(link, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  timeTransform(state, env,
                cmsCreateTransform(link, TYPE_RGBA_8, nullptr, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0));
  cmsPipelineFree(lut);
  cmsFreeToneCurve(id);
  cmsCloseProfile(link);
}

void BM_MemcpyFloor(benchmark::State& state) {
  Environment& env = environment();
  std::vector<uint8_t> out(4 * kPixels);
  for (auto _ : state) {
    std::memcpy(out.data(), env.pixels(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_SetUp(benchmark::State& state, Path path) {
  Environment& env = environment();
  RND_CstParameter* o = env.Object(path);
  for (auto _ : state) benchmark::DoNotOptimize(RND_CstParameter_SetUp(o));
  env.Release(o);
}

BENCHMARK_CAPTURE(BM_ConvertRun, table, kTable);
BENCHMARK(BM_LittleCmsTable);
BENCHMARK_CAPTURE(BM_ConvertRun, ucr, kUcr);
BENCHMARK_CAPTURE(BM_ConvertRun, gray, kGray);
BENCHMARK_CAPTURE(BM_ConvertRun, icc_matrix, kIccMatrix);
BENCHMARK_CAPTURE(BM_LittleCms, icc_matrix, false);
BENCHMARK_CAPTURE(BM_ConvertRun, icc_grid, kIccGrid);
BENCHMARK_CAPTURE(BM_LittleCms, icc_grid, true);
BENCHMARK(BM_MemcpyFloor);
BENCHMARK_CAPTURE(BM_SetUp, without_profile, kTable);
BENCHMARK_CAPTURE(BM_SetUp, with_grid_profile, kIccGrid);

}  // namespace

BENCHMARK_MAIN();
