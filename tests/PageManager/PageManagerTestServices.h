// Imaging-layer services over two heap areas and a private temporary directory,
// for the page-manager and clip tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/HB_Services.h"
#include "support/TestDirectory.h"

class PageManagerTestServices {
 public:
  explicit PageManagerTestServices(size_t displayListBytes = 8u << 20,
                                   size_t rasterBytes = 1u << 20)
      : displayList_((displayListBytes + 7) / 8), raster_((rasterBytes + 7) / 8) {
    void* areas[2] = {displayList_.data(), raster_.data()};
    size_t sizes[2] = {displayList_.size() * 8, raster_.size() * 8};
    services_ = HB_Services_Create(areas, sizes, 2, directory_.path().c_str());
  }
  ~PageManagerTestServices() { HB_Services_Destroy(services_); }
  PageManagerTestServices(const PageManagerTestServices&) = delete;
  PageManagerTestServices& operator=(const PageManagerTestServices&) = delete;

  HB_Services* get() const { return services_; }
  size_t displayListBytes() const { return displayList_.size() * 8; }
  // Bytes of the display-list pool's low end held by live blocks.
  int64_t lowInUse() const {
    HB_MemPoolStatistics record;
    HB_MemPool_GetStatistics(services_->displayListPool, &record);
    return record.lowTakenBytes - record.lowRing.freeBytes;
  }
  // The same of the high end.
  int64_t highInUse() const {
    HB_MemPoolStatistics record;
    HB_MemPool_GetStatistics(services_->displayListPool, &record);
    return record.highTakenBytes - record.highRing.freeBytes;
  }

 private:
  TestDirectory directory_;
  std::vector<uint64_t> displayList_;
  std::vector<uint64_t> raster_;
  HB_Services* services_ = nullptr;
};
