// The imaging services over two heap areas aligned to 64 bytes (a display-list
// area of the size given, a 1 MB raster area) with a private temporary
// directory, for the page-manager benchmarks; and the bytes in use at the high
// end of the display-list pool (where the list's blocks and rasters lie).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/HB_MemPool.h"
#include "services/HB_Services.h"

struct BenchAreas {
  std::unique_ptr<void, decltype(&std::free)> displayList{nullptr, &std::free};
  std::unique_ptr<void, decltype(&std::free)> raster{nullptr, &std::free};
  HB_Services* services = nullptr;
  std::string directory;

  explicit BenchAreas(size_t displayListBytes) {
    char name[] = "/tmp/pagekern-bench-XXXXXX";
    directory = std::string(mkdtemp(name)) + "/";
    const size_t sizes[2] = {displayListBytes, 1u << 20};
    displayList.reset(std::aligned_alloc(64, sizes[0]));
    raster.reset(std::aligned_alloc(64, sizes[1]));
    void* areas[2] = {displayList.get(), raster.get()};
    services = HB_Services_Create(areas, sizes, 2, directory.c_str());
  }
  ~BenchAreas() {
    HB_Services_Destroy(services);
    rmdir(directory.c_str());
  }
  BenchAreas(const BenchAreas&) = delete;
  BenchAreas& operator=(const BenchAreas&) = delete;

  int64_t highInUse() const {
    HB_MemPoolStatistics s;
    HB_MemPool_GetStatistics(services->displayListPool, &s);
    return s.highTakenBytes - s.highRing.freeBytes;
  }
};
