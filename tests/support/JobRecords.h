// Valid records for HB_Initialize and HB_StartPage, made for a test's own
// temporary directory: 600 dpi, Omba pages (formatter 0, codec 1) of four inks
// written to an output file in the directory, the colour block's defaults, and
// the test resource library by path. Tests change what they examine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/HB_Records.h"
#include "support/TestDirectory.h"

struct HB_Handle;

// Paths of the libraries the engine loads by path in the tests.
std::string TestResourceLibraryPath(bool withGetNumber = true);
std::string SpoolPluginPath();

// Writes text into a fixed path field (NUL-terminated, the rest zero).
void SetPathField(char field[HB_PATH_BYTES], const std::string& text);

struct JobRecords {
  explicit JobRecords(const TestDirectory& directory);

  HB_InitParameters init;
  HB_OutputRecord output;
  HB_JobParameters job;
  std::vector<uint8_t> colour;    // HB_COLOR_PARAMETERS_BYTES
  std::vector<uint8_t> resource;  // HB_ResourceInfo: the path from byte 4

  // The output file's path (in the directory).
  std::string outputPath;

  void setResourcePath(const std::string& path);
  // Nothing bound at initialisation: each page binds its own output.
  void bindPerPage();
  // The spool plug-in at its path, writing to the descriptor.
  void bindSpool(int32_t printerHandle);

  HB_Handle* initialize();
};

// The record of HB_SendJobHeader and HB_SendJobTrailer: the text with a count
// (by default its length).
std::vector<uint8_t> JobTextRecord(const std::string& text);
std::vector<uint8_t> JobTextRecord(const std::string& text, int32_t count);

// A page descriptor and page parameters for HB_StartPage.
HB_PageDescriptor MakePageDescriptor(uint16_t width, uint16_t height, uint16_t orientation = 1,
                                     uint16_t kind = 2);
// The caller's 48 bytes (the rest of the record zero): the printable area the
// whole page.
HB_PageParameters MakePageParameters(float printableWidth, float printableHeight);

// The test resource library held open by the test, so that the tables it sets
// stay while the engine loads and frees the library.
class TestResourceLibrary {
 public:
  explicit TestResourceLibrary(bool withGetNumber = true);
  ~TestResourceLibrary();
  TestResourceLibrary(const TestResourceLibrary&) = delete;
  TestResourceLibrary& operator=(const TestResourceLibrary&) = delete;

  void setBuffer(int32_t type, int32_t number, const void* table) const;
  void setNumber(int32_t type, int32_t number, int32_t value) const;
  void reset() const;
  struct Call {
    int32_t kind;  // 0 RES_GetBuffer, 1 RES_GetNumber
    int32_t type;
    int32_t number;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls() const;

 private:
  void* library_ = nullptr;
  void (*setBuffer_)(int32_t, int32_t, const void*) = nullptr;
  void (*setNumber_)(int32_t, int32_t, int32_t) = nullptr;
  void (*reset_)() = nullptr;
  int32_t (*count_)() = nullptr;
  int32_t (*call_)(int32_t, int32_t*, int32_t*) = nullptr;
};

// Whether a library of that path is mapped into the process.
bool LibraryMapped(const std::string& path);

// Expects that the engine holds nothing any more: the descriptors are those
// given, the directory holds at most the output file, and neither library of
// the tests is loaded.
void ExpectNothingBound(const TestDirectory& directory, const std::vector<int>& descriptors);
