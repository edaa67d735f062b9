// A plane write set in memory for the Omba2 tests: keeps the bytes of each
// plane, counts opens, block writes and closes, and fails the open of one
// plane, one TransferOne call or the closing when told to.
#pragma once

#include <cstdint>
#include <vector>

#include "EdgeSink2/src/ES_PlaneSet.h"

class MemoryPlaneSet {
 public:
  explicit MemoryPlaneSet(int32_t count = 5);
  MemoryPlaneSet(const MemoryPlaneSet&) = delete;
  MemoryPlaneSet& operator=(const MemoryPlaneSet&) = delete;

  ES_PlaneSet* get() { return &head_.base; }
  // The bytes of the active planes of the last page.
  std::vector<std::vector<uint8_t>> planes() const;
  const std::vector<uint8_t>& plane(int32_t i) const { return streams_[static_cast<size_t>(i)].bytes; }
  int32_t active() const { return active_; }
  bool anyOpen() const;
  int32_t transfers() const { return transfers_; }
  std::vector<int64_t> transferSizes() const { return sizes_; }
  void clearCounts() {
    transfers_ = 0;
    sizes_.clear();
  }

  int32_t failOpenOf = -1;        // the plane whose Open fails
  int32_t failTransferCall = -1;  // the TransferOne call (from 0) that fails
  bool failClose = false;
  bool failSetActive = false;
  bool failTransferAll = false;

 private:
  struct Stream {
    ES_PlaneStream base;
    MemoryPlaneSet* owner;
    int32_t index;
    bool open;
    std::vector<uint8_t> bytes;
  };
  struct Head {
    ES_PlaneSet base;
    MemoryPlaneSet* owner;
  };
  static MemoryPlaneSet* of(ES_PlaneSet* set) { return reinterpret_cast<Head*>(set)->owner; }
  static Stream* of(ES_PlaneStream* s) { return reinterpret_cast<Stream*>(s); }

  Head head_{};
  std::vector<Stream> streams_;
  int32_t active_ = 0;
  int32_t transfers_ = 0;
  std::vector<int64_t> sizes_;
};
