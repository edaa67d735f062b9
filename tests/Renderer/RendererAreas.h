// Memory areas and service contexts for the renderer's tests: an output area
// with its SIF_Services and a display-list plus raster area pair with its
// HB_Services, freed with everything in them afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/HB_Services.h"
#include "services/SIF_Services.h"
#include "support/TestDirectory.h"

class OutputArea {
 public:
  explicit OutputArea(size_t bytes = 1 << 20)
      : bytes_(bytes), area_(static_cast<uint8_t*>(std::aligned_alloc(16, bytes))) {
    void* areas[1] = {area_};
    size_t sizes[1] = {bytes_};
    services_ = SIF_Services_Create(areas, sizes, 1, dir_.path().c_str());
  }
  ~OutputArea() {
    SIF_Services_Destroy(services_);
    std::free(area_);
  }
  OutputArea(const OutputArea&) = delete;
  OutputArea& operator=(const OutputArea&) = delete;

  SIF_Services* services() const { return services_; }
  // Bytes of the pool handed out and not returned.
  int64_t inUse() const {
    SIF_MemPoolStatistics s;
    SIF_MemPool_GetStatistics(services_->pool, &s);
    return s.takenBytes - s.ring.freeBytes;
  }

 private:
  TestDirectory dir_;
  size_t bytes_;
  uint8_t* area_;
  SIF_Services* services_ = nullptr;
};

class ImagingAreas {
 public:
  explicit ImagingAreas(size_t rasterBytes = 8 << 20, size_t dlBytes = 4 << 20)
      : dlBytes_(dlBytes),
        rasterBytes_(rasterBytes),
        dl_(static_cast<uint8_t*>(std::aligned_alloc(16, dlBytes))),
        raster_(static_cast<uint8_t*>(std::aligned_alloc(16, rasterBytes))) {
    void* areas[2] = {dl_, raster_};
    size_t sizes[2] = {dlBytes_, rasterBytes_};
    services_ = HB_Services_Create(areas, sizes, 2, dir_.path().c_str());
  }
  ~ImagingAreas() {
    HB_Services_Destroy(services_);
    std::free(dl_);
    std::free(raster_);
  }
  ImagingAreas(const ImagingAreas&) = delete;
  ImagingAreas& operator=(const ImagingAreas&) = delete;

  HB_Services* services() const { return services_; }
  bool inRaster(const void* p) const { return p >= raster_ && p < raster_ + rasterBytes_; }
  // Bytes of the low end of a pool handed out and not returned.
  int64_t rasterInUse() const { return inUse(services_->rasterPool); }
  int64_t displayListInUse() const { return inUse(services_->displayListPool); }

 private:
  static int64_t inUse(const HB_MemPool* pool) {
    HB_MemPoolStatistics s;
    HB_MemPool_GetStatistics(pool, &s);
    return s.lowTakenBytes - s.lowRing.freeBytes;
  }
  TestDirectory dir_;
  size_t dlBytes_;
  size_t rasterBytes_;
  uint8_t* dl_;
  uint8_t* raster_;
  HB_Services* services_ = nullptr;
};
