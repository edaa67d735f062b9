// Part of the host-call fuzz harness (HostCallFuzz.cpp): built into both
// variants, with or without PK_HOST_CALL_WIDE.
// The process's surroundings (directories, descriptors, the resource library,
// profiles), the harness's report, and the engine's pools it counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/HB_Handle.h"
#include "interface/HB_Records.h"
#include "services/HB_MemPool.h"
#include "services/SIF_MemPool.h"

namespace hostcall {

struct Surroundings {
  std::string tempDirectory;  // the engine's temporary files; empty after finalise
  std::string outputDirectory;  // output files and image data files
  std::string resourcePath;
#if PK_HOST_CALL_WIDE
  std::string spoolPath;         // the spool plug-in
  std::string profileDirectory;  // ICC profiles written once: valid, cut short, broken
#endif
};

struct Pools {
  const HB_MemPool* displayList = nullptr;
  const HB_MemPool* raster = nullptr;
  const SIF_MemPool* output = nullptr;
};

struct PoolUse {
  int64_t displayListLow = 0, displayListHigh = 0, rasterLow = 0, rasterHigh = 0, output = 0;
  bool operator==(const PoolUse&) const = default;
  bool empty() const { return *this == PoolUse{}; }
};

std::string makeDirectory(const char* name);
std::vector<std::string> entries(const std::string& directory);
std::vector<int> openDescriptors();
bool sameDescriptors(std::vector<int> a, std::vector<int> b);
std::vector<uint8_t> fileBytes(const std::string& path);
#if PK_HOST_CALL_WIDE
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void put32be(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void writeProfiles(const std::string& dir);
#endif
const Surroundings& surroundings();
void report(const char* what);
void setPath(char field[HB_PATH_BYTES], const std::string& text);
Pools poolsOf(const HB_Handle* handle);
PoolUse poolUse(const Pools& pools);
bool pageOpen(const HB_Handle* handle);
int64_t keptBetweenPages(const HB_Handle* handle);
PoolUse pageFigures(const Pools& pools, const HB_Handle* handle);
bool pageGaveBack(const PoolUse& atStart, const PoolUse& atEnd);
void tracePoolUse(const char* when, const PoolUse& use);

}  // namespace hostcall
