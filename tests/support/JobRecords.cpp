/*
 * Builds the records a test hands to the engine and checks what stays behind afterwards. The
 * JobRecords constructor fills the init, output, job, colour and resource blocks with fixed
 * values. setResourcePath, bindPerPage and bindSpool rewrite parts of those blocks before
 * initialize passes all five to HB_Initialize. TestResourceLibrary opens the test resource library
 * on its own handle and resolves its control entry points. LibraryMapped and ExpectNothingBound
 * inspect the process's open descriptors, the test directory and the mapped libraries.
 */
#include "support/JobRecords.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"

namespace {

std::string buildDirectory() {
  // The PK_BUILD_DIR environment variable, when set, takes the place of the compiled-in
  // PK_BUILD_DIR.
  const char* fromEnvironment = std::getenv("PK_BUILD_DIR");
  return fromEnvironment != nullptr ? fromEnvironment : PK_BUILD_DIR;
}

template <typename Function>
Function resolve(void* library, const char* name) {
  void* entry = dlsym(library, name);
  // A missing entry point throws, so a TestResourceLibrary is never built with a null function
  // pointer.
  if (entry == nullptr) throw std::runtime_error(std::string("missing ") + name);
  return reinterpret_cast<Function>(entry);
}

}  // namespace

std::string TestResourceLibraryPath(bool withGetNumber) {
  return buildDirectory() +
         (withGetNumber ? "/libpk_test_resource.so" : "/libpk_test_resource_nonumber.so");
}

std::string SpoolPluginPath() { return buildDirectory() + "/libspoolkern.so"; }

void SetPathField(char field[HB_PATH_BYTES], const std::string& text) {
  // The whole field is zeroed first, and at most HB_PATH_BYTES − 1 bytes are copied, so the last
  // byte stays NUL and longer text is cut off.
  std::memset(field, 0, HB_PATH_BYTES);
  std::memcpy(field, text.data(), std::min(text.size(), HB_PATH_BYTES - 1));
}

JobRecords::JobRecords(const TestDirectory& directory)
    : init{}, output{}, job{}, colour(HB_COLOR_PARAMETERS_BYTES), resource(4 + HB_PATH_BYTES) {
  // The sizes are 2 MiB for the display list, 1 MiB for output and 5 MiB for the raster.
  init.displayListSize = 2 << 20;
  init.outputSize = 1 << 20;
  // At the device width of 4960 pixels, that band buffer alone takes 4960 × 192 = 952320 bytes.
  init.rasterSize = 5 << 20;  // the renderer's share (its band buffer alone is 192 bytes a pixel of width)
  init.outputResolutionX = init.outputResolutionY = 600;
  init.inputResolutionX = init.inputResolutionY = 600;
  init.imageResolutionX = init.imageResolutionY = 300;
  init.deviceMaxWidth = 4960;
  init.deviceMaxHeight = 7016;
  SetPathField(init.tempDirectory, directory.path());

  // The file name is appended directly to directory.path().
  outputPath = directory.path() + "job.out";
  output.handle = -1;
  SetPathField(output.filePath, outputPath);

  // The same four values go into both render formats and both descriptor formats.
  const int32_t inks[4] = {4, 4, 2, 3};
  job.chainSelector = 1;
  std::memcpy(job.renderFormat1, inks, sizeof(inks));
  std::memcpy(job.renderFormat2, inks, sizeof(inks));
  job.bitsPerComponent1 = 8;
  job.tagMode1 = 8;
  std::memcpy(job.descriptorFormat1, inks, sizeof(inks));
  job.bitsPerComponent2 = 8;
  job.tagMode2 = 0;
  std::memcpy(job.descriptorFormat2, inks, sizeof(inks));
  job.formatterId = 0;
  job.codecId = 1;

  SIF_InitColorParameters(colour.data());
  setResourcePath(TestResourceLibraryPath());
}

void JobRecords::setResourcePath(const std::string& path) {
  // The whole record is zeroed, so bytes 0 to 3 stay zero and the path, cut to HB_PATH_BYTES − 1
  // bytes, ends with a NUL.
  std::fill(resource.begin(), resource.end(), 0);
  std::memcpy(resource.data() + 4, path.data(), std::min(path.size(), HB_PATH_BYTES - 1));
}

void JobRecords::bindPerPage() {
  // Only the two paths are cleared; the handle keeps the value it had.
  std::memset(output.spoolPath, 0, HB_PATH_BYTES);
  std::memset(output.filePath, 0, HB_PATH_BYTES);
}

void JobRecords::bindSpool(int32_t printerHandle) {
  // The file path is cleared first, so only the spool plug-in and the descriptor remain set.
  bindPerPage();
  output.handle = printerHandle;
  SetPathField(output.spoolPath, SpoolPluginPath());
}

HB_Handle* JobRecords::initialize() {
  return HB_Initialize(&init, &output, &job, colour.data(), nullptr, resource.data());
}

std::vector<uint8_t> JobTextRecord(const std::string& text, int32_t count) {
  // Bytes 0 to 3 stay zero, the count goes at byte 4 and the text at byte 8, with no terminator.
  // The count may differ from the text's length.
  std::vector<uint8_t> record(8 + text.size());
  std::memcpy(record.data() + 4, &count, 4);
  std::memcpy(record.data() + 8, text.data(), text.size());
  return record;
}

std::vector<uint8_t> JobTextRecord(const std::string& text) {
  return JobTextRecord(text, static_cast<int32_t>(text.size()));
}

HB_PageDescriptor MakePageDescriptor(uint16_t width, uint16_t height, uint16_t orientation,
                                     uint16_t kind) {
  HB_PageDescriptor d{};
  d.kind = kind;
  d.width = width;
  d.height = height;
  d.orientation = orientation;
  // The page size is given the same values as the descriptor's width and height.
  d.pageWidth = width;
  d.pageHeight = height;
  return d;
}

HB_PageParameters MakePageParameters(float printableWidth, float printableHeight) {
  HB_PageParameters p{};
  p.printableWidth = printableWidth;
  p.printableHeight = printableHeight;
  return p;
}

TestResourceLibrary::TestResourceLibrary(bool withGetNumber) {
  // RTLD_NOW binds every symbol at open. Failure throws with dlerror's text.
  library_ = dlopen(TestResourceLibraryPath(withGetNumber).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) throw std::runtime_error(dlerror());
  setBuffer_ = resolve<decltype(setBuffer_)>(library_, "TestResource_SetBuffer");
  setNumber_ = resolve<decltype(setNumber_)>(library_, "TestResource_SetNumber");
  reset_ = resolve<decltype(reset_)>(library_, "TestResource_Reset");
  count_ = resolve<decltype(count_)>(library_, "TestResource_CallCount");
  call_ = resolve<decltype(call_)>(library_, "TestResource_GetCall");
  // reset_ runs both here and in the destructor, so each test starts and ends with the library in
  // its reset state.
  reset_();
}

TestResourceLibrary::~TestResourceLibrary() {
  reset_();
  // dlopen keeps a reference count, so while this handle is open the engine's own loads and frees
  // do not unmap the library.
  dlclose(library_);
}

void TestResourceLibrary::setBuffer(int32_t type, int32_t number, const void* table) const {
  setBuffer_(type, number, table);
}

void TestResourceLibrary::setNumber(int32_t type, int32_t number, int32_t value) const {
  setNumber_(type, number, value);
}

void TestResourceLibrary::reset() const { reset_(); }

std::vector<TestResourceLibrary::Call> TestResourceLibrary::calls() const {
  std::vector<Call> list;
  for (int32_t i = 0; i < count_(); ++i) {
    Call c{};
    // call_ returns the call's kind and fills in its type and number; the calls are listed in
    // index order.
    c.kind = call_(i, &c.type, &c.number);
    list.push_back(c);
  }
  return list;
}

bool LibraryMapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // Only the file name after the last '/' is compared with the end of each maps line. A path with
  // no '/' is compared whole, because npos + 1 is 0.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  while (std::getline(maps, line))
    if (line.size() >= name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0)
      return true;
  return false;
}

void ExpectNothingBound(const TestDirectory& directory, const std::vector<int>& descriptors) {
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // Every entry has to be job.out, so an empty directory also passes.
  for (const std::string& name : directory.entries()) EXPECT_EQ(name, "job.out");
  EXPECT_FALSE(LibraryMapped(TestResourceLibraryPath()));
  EXPECT_FALSE(LibraryMapped(TestResourceLibraryPath(false)));
  EXPECT_FALSE(LibraryMapped(SpoolPluginPath()));
}
