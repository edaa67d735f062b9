// An output-layer service context for the tests of the distributor, the manager,
// the plane streams and the page outputs: a heap area with its pool, a private
// temporary directory, the pool bytes in use (leak checks), and a capture of the
// texts the edge-sink reporter posts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/PK_MessageSink.h"
#include "services/SIF_MemPool.h"
#include "services/SIF_Services.h"
#include "support/TestDirectory.h"

class SinkTestServices {
 public:
  explicit SinkTestServices(size_t areaBytes = size_t{4} << 20) {
    area_ = std::aligned_alloc(8, (areaBytes + 7) / 8 * 8);
    if (area_ == nullptr) throw std::runtime_error("no memory for the output area");
    void* areas[1] = {area_};
    size_t sizes[1] = {areaBytes};
    services_ = SIF_Services_Create(areas, sizes, 1, directory_.path().c_str());
    if (services_ == nullptr) {
      std::free(area_);
      throw std::runtime_error("SIF_Services_Create failed");
    }
  }
  ~SinkTestServices() {
    SIF_Services_Destroy(services_);
    std::free(area_);
  }
  SinkTestServices(const SinkTestServices&) = delete;
  SinkTestServices& operator=(const SinkTestServices&) = delete;

  SIF_Services* get() const { return services_; }
  const TestDirectory& directory() const { return directory_; }
  std::vector<std::string> files() const { return directory_.entries(); }
  // Pool bytes taken and not free.
  int64_t bytesInUse() const {
    SIF_MemPoolStatistics record;
    SIF_MemPool_GetStatistics(services_->pool, &record);
    return record.takenBytes - record.ring.freeBytes;
  }
  // Takes every byte of the pool: one large block, then blocks of `small` bytes
  // until none is left. Free them from the back to give room back a block at a time.
  std::vector<void*> fill(size_t small) const {
    std::vector<void*> blocks;
    int64_t large = bytesFree() - 64 * 1024;
    if (large > 0) blocks.push_back(SIF_Services_Alloc(services_, static_cast<size_t>(large)));
    while (void* b = SIF_Services_Alloc(services_, small)) blocks.push_back(b);
    return blocks;
  }
  void release(const std::vector<void*>& blocks) const {
    for (void* b : blocks) SIF_Services_Free(services_, b);
  }
  // Pool bytes still to be had.
  int64_t bytesFree() const {
    SIF_MemPoolStatistics record;
    SIF_MemPool_GetStatistics(services_->pool, &record);
    return record.usableBytes - record.takenBytes + record.ring.freeBytes;
  }

 private:
  TestDirectory directory_;
  void* area_ = nullptr;
  SIF_Services* services_ = nullptr;
};

// Collects the texts posted to the message sink while it lives.
class SinkMessages {
 public:
  SinkMessages() { PK_MessageSink_Attach(&SinkMessages::collect, this); }
  ~SinkMessages() { PK_MessageSink_Attach(nullptr, nullptr); }
  SinkMessages(const SinkMessages&) = delete;
  SinkMessages& operator=(const SinkMessages&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }
  // The report of a failure at a line of a module.
  static std::string fatal(const std::string& module, int line) {
    return "EdgeSink : Fatal Error at " + module + ", " + std::to_string(line) + "\n";
  }
  bool has(const std::string& text) const {
    for (const std::string& l : lines_)
      if (l == text) return true;
    return false;
  }

 private:
  static void collect(void* argument, int, const char* text) {
    static_cast<SinkMessages*>(argument)->lines_.emplace_back(text);
  }
  std::vector<std::string> lines_;
};
