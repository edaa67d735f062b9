/*
 * Checks HB_Initialize and the other entry calls that do not draw. A table of parameter changes is
 * run through initialisation, and each case is checked for acceptance. Every case must leave the
 * floating-point state, open descriptors, temporary directory and loaded libraries as they were.
 * Further tests cover the default memory areas and where the service contexts lie inside them,
 * closing temporary files on finalisation, null arguments, the floating-point guard, and the set
 * of symbols the shared library exports.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "Imager/src/IMG_Job.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_Records.h"
#include "platform/PK_FpGuard.h"
#include "services/HB_Services.h"
#include "services/SIF_Services.h"
#include "support/FpState.h"
#include "support/JobRecords.h"
#include "support/TestDirectory.h"

namespace {

// One initialisation case: a change applied to the default init record before HB_Initialize, and
// whether the engine must then give a handle.
struct Case {
  const char* what;
  void (*change)(HB_InitParameters&);
  bool accepted;
};

// The cases sit on both sides of each limit: output resolution 1200 is accepted and 1201 refused,
// and image resolution equal to output is accepted while one above it on either axis is refused.
// Zero resolutions, undersized areas and a malformed temporary directory are all refused.
const Case kCases[] = {
    {"good", [](HB_InitParameters&) {}, true},
    {"input X differs from Y", [](HB_InitParameters& p) { p.inputResolutionY = 300; }, false},
    {"image X above output X", [](HB_InitParameters& p) { p.imageResolutionX = 1200; }, false},
    {"image Y above output Y", [](HB_InitParameters& p) { p.imageResolutionY = 601; }, false},
    {"image equal to output",
     [](HB_InitParameters& p) { p.imageResolutionX = p.imageResolutionY = 600; }, true},
    {"input resolution 0",
     [](HB_InitParameters& p) { p.inputResolutionX = p.inputResolutionY = 0; }, false},
    {"image resolution 0", [](HB_InitParameters& p) { p.imageResolutionY = 0; }, false},
    {"output resolution 0",
     [](HB_InitParameters& p) {
       p.outputResolutionX = 0;
       p.imageResolutionX = 0;
     },
     false},
    {"output resolution 1201", [](HB_InitParameters& p) { p.outputResolutionY = 1201; }, false},
    {"output resolution 1200",
     [](HB_InitParameters& p) { p.outputResolutionX = p.outputResolutionY = 1200; }, true},
    {"output area too small for its pool", [](HB_InitParameters& p) { p.outputSize = 50000; },
     false},
    {"raster area too small for its pool", [](HB_InitParameters& p) { p.rasterSize = 100000; },
     false},
    {"display-list area too small for its pool",
     [](HB_InitParameters& p) { p.displayListSize = 100000; }, false},
    {"display-list area too small for the imaging objects",
     [](HB_InitParameters& p) { p.displayListSize = 600000; }, false},
    {"display-list area holding only the job record",
     [](HB_InitParameters& p) { p.displayListSize = 200; }, false},
    {"area beyond 32-bit pool sizes", [](HB_InitParameters& p) { p.outputSize = 0x80000000u; },
     false},
    {"directory without separator",
     [](HB_InitParameters& p) { p.tempDirectory[std::strlen(p.tempDirectory) - 1] = '\0'; }, false},
    {"directory not terminated",
     [](HB_InitParameters& p) { std::memset(p.tempDirectory, 'x', 260); }, false},
};

class InitCase : public ::testing::TestWithParam<Case> {};

// Every case leaves the caller's floating-point state, descriptors and
// temporary directory as they were, accepted or refused.
TEST_P(InitCase, ValidatesAndCleansUp) {
  TestDirectory dir;
  JobRecords records(dir);
  GetParam().change(records.init);
  std::vector<int> fdsBefore = OpenDescriptors();
  FpState saved = ReadFpState();
  // A known caller state is written just before the call, so the state read afterwards can be
  // compared with a fixed value. The saved state is put back at once so that the assertions run
  // under the harness's own state.
  WriteFpState(kCallerFpState);
  HB_Handle* handle = records.initialize();
  FpState after = ReadFpState();
  WriteFpState(saved);
  EXPECT_EQ(after, kCallerFpState);
  EXPECT_EQ(handle != nullptr, GetParam().accepted);
  if (handle != nullptr) {
    EXPECT_EQ(HB_Finalize(handle), 0);
  }
  // For accepted cases this is checked after HB_Finalize, so descriptors opened by the engine must
  // all be closed by then.
  EXPECT_EQ(OpenDescriptors(), fdsBefore);
  // Only the output file may remain, made by an accepted initialisation.
  for (const auto& name : dir.entries()) EXPECT_EQ(name, "job.out");
  // The resource library must be unmapped whether initialisation failed or the handle was
  // finalised.
  EXPECT_FALSE(LibraryMapped(TestResourceLibraryPath()));
}

INSTANTIATE_TEST_SUITE_P(Parameters, InitCase, ::testing::ValuesIn(kCases), [](const auto& info) { return CaseName(info.param.what); });

TEST(Initialize, DefaultsGiveTheStandardAreas) {
  TestDirectory dir;
  JobRecords records(dir);
  // Zero sizes ask for the standard areas; the checks below expect 0x1800000 bytes for the display
  // list and 0x800000 for the raster pool.
  records.init.displayListSize = records.init.outputSize = records.init.rasterSize = 0;
  HB_Handle* handle = records.initialize();
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(handle->displayListArea, nullptr);
  EXPECT_NE(handle->outputArea, nullptr);
  EXPECT_NE(handle->rasterArea, nullptr);
  EXPECT_EQ(handle->reserved, nullptr);
  // The service contexts sit where the areas' layout puts them.
  EXPECT_EQ(static_cast<void*>(handle->jobContext->services), handle->outputArea);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(handle->imagerJob->services),
            static_cast<uint8_t*>(handle->displayListArea) + IMG_JOB_RECORD_BYTES);
  // The display-list pool is the area less the imager's job record and the services record rounded
  // up to 8 bytes. For example, a 100-byte services record would take 104.
  EXPECT_EQ(
      HB_Services_GetDisplayListPoolSize(handle->imagerJob->services),
      static_cast<int32_t>(0x1800000 - IMG_JOB_RECORD_BYTES - ((sizeof(HB_Services) + 7) / 8 * 8)));
  EXPECT_EQ(HB_MemPool_GetSize(handle->imagerJob->services->rasterPool), 0x800000);
  // The handle is released through HB_ErrorFinalize, which must answer 0 for a live handle.
  EXPECT_EQ(HB_ErrorFinalize(handle), 0);
}

TEST(Initialize, FinalizeClosesOpenTemporaryFiles) {
  TestDirectory dir;
  JobRecords records(dir);
  std::vector<int> fdsBefore = OpenDescriptors();
  HB_Handle* handle = records.initialize();
  ASSERT_NE(handle, nullptr);
  // Two temporary files come from the imager's services, one before and one after switching to the
  // raster area. A third comes from the job context's services.
  ASSERT_NE(HB_Services_CreateTempFile(handle->imagerJob->services), nullptr);
  HB_Services_UseRasterArea(handle->imagerJob->services);
  ASSERT_NE(HB_Services_CreateTempFile(handle->imagerJob->services), nullptr);
  ASSERT_NE(SIF_Services_CreateTempFile(handle->jobContext->services), nullptr);
  // Three temporary files plus job.out make four entries.
  EXPECT_EQ(dir.entries().size(), 4u);  // and the output file
  // Finalisation must close every temporary descriptor and remove the files, leaving only the
  // output file.
  EXPECT_EQ(HB_Finalize(handle), 0);
  EXPECT_EQ(OpenDescriptors(), fdsBefore);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"job.out"});
}

TEST(Exports, NullArgumentsAndMemorySizes) {
  FpState saved = ReadFpState();
  WriteFpState(kCallerFpState);
  // Results are collected first and checked only after the saved state is restored, so no
  // assertion code runs between the calls and the state read.
  int32_t results[4];
  results[0] = HB_Finalize(nullptr);
  results[1] = HB_ErrorFinalize(nullptr);
  HB_Handle* none = HB_Initialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  int32_t a = 0, b = 0;
  results[2] = HB_GetMemSize(7, 0x12345, &a, &b);
  // A null output pointer makes HB_GetMemSize answer -1.
  results[3] = HB_GetMemSize(0, 0, nullptr, &b);
  FpState after = ReadFpState();
  WriteFpState(saved);
  EXPECT_EQ(after, kCallerFpState);
  EXPECT_EQ(results[0], -1);
  EXPECT_EQ(results[1], -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(a, 0xFF0000);
  EXPECT_EQ(b, 0x500000);
  EXPECT_EQ(results[3], -1);
}

TEST(Exports, GuardSetsTheEngineStateAndRestoresTheCallers) {
  FpState saved = ReadFpState();
  WriteFpState(kCallerFpState);
  FpState inside;
  {
    // The guard holds the engine's state for its scope and restores the caller's on destruction.
    PK_FpGuard guard;
    inside = ReadFpState();
  }
  FpState after = ReadFpState();
  WriteFpState(saved);
  EXPECT_EQ(inside.x87, PK_FP_ENGINE_X87);
  // The mask drops MXCSR's six sticky exception flags, which code run under the guard may set.
  EXPECT_EQ(inside.mxcsr & 0xFFC0u, PK_FP_ENGINE_MXCSR);
  EXPECT_EQ(after, kCallerFpState);
}

// The shared library exports exactly the 62 calls of the drawing interface;
// the six further calls built like them stay hidden.
TEST(Exports, SharedLibraryExportsOnlyTheInterface) {
  // PK_BUILD_DIR locates the built library, and nm lists only the dynamic symbols it defines.
  std::string library = std::string(PK_BUILD_DIR) + "/libpagekern.so";
  std::string command = "nm -D --defined-only " + library;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe)) {
    char type = 0;
    char name[400] = {};
    unsigned long long value = 0;
    // Each listed line is address, type letter and name; lines that do not parse into all three
    // fields are skipped.
    if (std::sscanf(line, "%llx %c %399s", &value, &type, name) == 3) names.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  const std::set<std::string> expected = {
      "HB_GetMemSize",          "HB_Initialize",        "HB_Finalize",
      "HB_StartJob",            "HB_EndJob",            "HB_StartPage",
      "HB_EndPage",             "HB_ShowPage",          "HB_SetPatternResolution",
      "HB_SetColorParameter",   "HB_SetAxis",           "HB_SetRectangleClip",
      "HB_ClipPath",            "HB_SetLineWidth",      "HB_SetLineCap",
      "HB_SetLineJoin",         "HB_SetMiterLimit",     "HB_SetLineType",
      "HB_AdjustStroke",        "HB_SetFillMode",       "HB_SetDrawMode",
      "HB_SetRopMode",          "HB_SetGraphicsMode",   "HB_InitClip",
      "HB_SetSolidColor",       "HB_SetHatchPattern",   "HB_SetMaskPattern",
      "HB_SetRasterPattern",    "HB_InitPath",          "HB_ClosePath",
      "HB_MovePoint",           "HB_DrawPath",          "HB_AddLinePath",
      "HB_AddRectanglePath",    "HB_DrawLine",          "HB_DrawScanline",
      "HB_DrawRectangle",       "HB_DrawImageMask",     "HB_DrawImage",
      "HB_DrawFont",            "HB_AddEllipseArcPath", "HB_AddEllipseChordPath",
      "HB_AddEllipsePiePath",   "HB_AddBezierPath",     "HB_AddRoundRectanglePath",
      "HB_DrawCircleArc",       "HB_DrawEllipseArc",    "HB_DrawEllipseChord",
      "HB_DrawCirclePie",       "HB_DrawBezier",        "HB_DrawRoundRectangle",
      "HB_DrawEllipsePie",      "HB_SetLogFont",        "HB_DrawCodeFont",
      "HB_DrawDataFont",        "HB_StartFontRegister", "HB_EndFontRegister",
      "HB_GetFontRegister",     "HB_SendJobHeader",     "HB_SendJobTrailer",
      "HB_SetRasterSmoothingMode", "HB_ErrorFinalize"};
  // This guards the expected list itself, so a name dropped or duplicated here cannot make the
  // comparison pass.
  ASSERT_EQ(expected.size(), 62u);
  EXPECT_EQ(names, expected);

  // And the library loads by path and resolves them, as a host would.
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const auto& n : expected) EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
  // These calls are built like the exported ones but must not resolve from the loaded library.
  for (const char* hidden : {"HB_SetRasterSmoothingMode2", "HB_SetClipRegion", "HB_OffsetClip",
                             "HB_SaveClip", "HB_RestoreClip", "HB_DrawRectangleSet"})
    EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
  dlclose(lib);
}

}  // namespace
