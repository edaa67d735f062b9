// Services over heap areas for the geometry and shape tests, with a job
// context that carries them (and a job record the shapes read the output
// resolution from), and a way to run the pool dry; and the records of a
// point path read back.
#pragma once

#include <cstdint>
#include <vector>

#include "Imager/geometry/IMG_PointPath.h"
#include "Imager/src/IMG_Job.h"
#include "services/HB_Services.h"
#include "support/TestDirectory.h"

struct GeometryServices {
  explicit GeometryServices(size_t bytes = 4u << 20) : dl((bytes + 7) / 8), raster(102400 / 8 + 1024) {
    void* areas[2] = {dl.data(), raster.data()};
    size_t sizes[2] = {dl.size() * 8, raster.size() * 8};
    services = HB_Services_Create(areas, sizes, 2, directory.path().c_str());
    context.services = services;
    job.outputResolutionX = 600;
    job.outputResolutionY = 600;
    context.job = &job;
  }
  ~GeometryServices() {
    for (void* p : hog) HB_Services_Free(services, p);
    HB_Services_Destroy(services);
  }
  // Takes every byte the pool still has.
  void exhaust() {
    for (size_t size = 1u << 20; size >= 8; size /= 2)
      while (void* p = HB_Services_Alloc(services, size)) hog.push_back(p);
  }
  // Leaves the pool's free memory in pieces: every other one of `count`
  // blocks of 512 bytes, the rest of the pool taken.
  void fragment(size_t count) {
    std::vector<void*> taken;
    while (taken.size() < count) {
      void* p = HB_Services_Alloc(services, 512);
      if (p == nullptr) break;
      taken.push_back(p);
    }
    exhaust();
    for (size_t i = 0; i < taken.size(); ++i) {
      if (i % 2 == 0)
        HB_Services_Free(services, taken[i]);
      else
        hog.push_back(taken[i]);
    }
  }
  void release() {
    for (void* p : hog) HB_Services_Free(services, p);
    hog.clear();
  }
  TestDirectory directory;
  std::vector<uint64_t> dl;
  std::vector<uint64_t> raster;
  HB_Services* services = nullptr;
  IMG_Job job{};
  IMG_JobContext context{};
  std::vector<void*> hog;
};


// One record of a point path as read back.
struct PointRecord {
  uint16_t op;
  std::vector<IMG_FloatPoint> points;
};

inline std::vector<PointRecord> ReadPointRecords(IMG_PointPath* path) {
  std::vector<PointRecord> out;
  IMG_PointPath_Rewind(path);
  const IMG_FloatPoint* p = nullptr;
  while (const IMG_PointRecord* r = IMG_PointPath_NextRecord(path, &p))
    out.push_back(PointRecord{r->op, std::vector<IMG_FloatPoint>(p, p + r->count)});
  return out;
}
