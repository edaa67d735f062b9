// The shared output-layer test context, with what the tests of the distributor,
// the manager, the plane streams and the page outputs add to it: the bytes still
// free in the pool, filling the pool to make allocations fail, and the reports
// of failures by module and line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/SIF_MemPool.h"
#include "services/SIF_Services.h"
#include "support/OutputServices.h"

class SinkTestServices : public OutputServices {
 public:
  using OutputServices::OutputServices;

  // Pool bytes still to be had.
  int64_t bytesFree() const {
    SIF_MemPoolStatistics record;
    SIF_MemPool_GetStatistics(get()->pool, &record);
    return record.usableBytes - record.takenBytes + record.ring.freeBytes;
  }
  // Takes every byte of the pool: one large block, then blocks of `small` bytes
  // for the last `room` bytes until none is left. Free them from the back to give
  // room back a block at a time.
  std::vector<void*> fill(size_t small, int64_t room = 160 * 1024) const {
    std::vector<void*> blocks;
    int64_t large = bytesFree() - room;
    if (large > 0) blocks.push_back(SIF_Services_Alloc(get(), static_cast<size_t>(large)));
    while (void* b = SIF_Services_Alloc(get(), small)) blocks.push_back(b);
    return blocks;
  }
  void release(const std::vector<void*>& blocks) const {
    for (void* b : blocks) SIF_Services_Free(get(), b);
  }
};

class SinkMessages : public MessageCapture {
 public:
  // The report of a failure at a line of a module.
  static std::string fatal(const std::string& module, int line) {
    return "EdgeSink : Fatal Error at " + module + ", " + std::to_string(line) + "\n";
  }
  bool has(const std::string& text) const {
    for (const std::string& l : lines())
      if (l == text) return true;
    return false;
  }
};
