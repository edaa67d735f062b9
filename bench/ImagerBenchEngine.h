// The imaging services and a real page manager over heap areas, for the
// Imager's benchmarks: a display-list area (16 MB unless given), a 2 MB raster
// area, a private temporary directory, the display-list pool's bytes in use
// (both ends), and the opening of a page through a page-manager interface.
// Apart from BenchAreas: these areas are zero-filled, touched before any timing.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Imager/src/IMG_PageManagerInterface.h"
#include "PageManager/src/PM_PageManager.h"
#include "services/HB_MemPool.h"
#include "services/HB_Services.h"

struct ImagerBenchEngine {
  ImagerBenchEngine(int32_t pageWidth, int32_t pageHeight, size_t displayListBytes = 16u << 20)
      : dl(displayListBytes / 8), rb((2u << 20) / 8), width(pageWidth), height(pageHeight) {
    void* areas[2] = {dl.data(), rb.data()};
    size_t sizes[2] = {dl.size() * 8, rb.size() * 8};
    char directory[] = "/tmp/pk_bench_XXXXXX";
    path = std::string(mkdtemp(directory)) + "/";
    services = HB_Services_Create(areas, sizes, 2, path.c_str());
    static int renderer;  // kept for a fallback, which these pages never need
    pm = PM_PageManager_Create(services, reinterpret_cast<RND_Renderer*>(&renderer), nullptr, 600,
                               600, width, height, 33);
  }
  ~ImagerBenchEngine() {
    PM_PageManager_Destroy(pm);
    HB_Services_Destroy(services);
    rmdir(path.c_str());
  }
  ImagerBenchEngine(const ImagerBenchEngine&) = delete;
  ImagerBenchEngine& operator=(const ImagerBenchEngine&) = delete;

  int64_t inUse() const {
    HB_MemPoolStatistics record;
    HB_MemPool_GetStatistics(services->displayListPool, &record);
    return record.lowTakenBytes - record.lowRing.freeBytes + record.highTakenBytes -
           record.highRing.freeBytes;
  }

  // Starts a page of the engine's size on the interface and the page manager.
  void startPage(IMG_PageManagerInterface* pmi) const {
    static const int32_t format[4] = {3, 4, 2, 1};
    IMG_PageManagerInterface_ResetPage(pmi, width, height, 1);
    PM_PageManager_StartPage(pm, width, height, 0, format);
  }

  std::vector<uint64_t> dl, rb;
  int32_t width, height;
  std::string path;
  HB_Services* services = nullptr;
  PM_PageManager* pm = nullptr;
};
