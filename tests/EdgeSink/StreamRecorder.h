// A write callback for stream tests: records every call and every byte, and can
// deliver short counts or fail with a chosen errno. Handles name recorders.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <vector>

struct Recorder {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> calls;       // count asked by each call
  uint32_t maxPerCall = UINT32_MAX;  // larger calls succeed with this many bytes written
  int failErrno = 0;                 // non-zero: calls fail with this errno
  int failCalls = -1;                // how many calls fail (-1: all)
};

inline std::map<int32_t, Recorder*>& Recorders() {
  static std::map<int32_t, Recorder*> recorders;
  return recorders;
}

inline int32_t RecordingCallback(int32_t handle, const void* data, uint32_t count,
                                 uint32_t* written) {
  auto it = Recorders().find(handle);
  if (it == Recorders().end()) {
    errno = EBADF;
    return 0;
  }
  Recorder& r = *it->second;
  r.calls.push_back(count);
  if (r.failErrno != 0 && r.failCalls != 0) {
    if (r.failCalls > 0) --r.failCalls;
    errno = r.failErrno;
    return 0;
  }
  uint32_t n = std::min(count, r.maxPerCall);
  const auto* bytes = static_cast<const uint8_t*>(data);
  r.bytes.insert(r.bytes.end(), bytes, bytes + n);
  *written = n;
  return 1;
}

// Registers a recorder under a handle for the lifetime of the object.
class RecorderBinding {
 public:
  RecorderBinding(int32_t handle, Recorder* recorder) : handle_(handle) {
    Recorders()[handle] = recorder;
  }
  ~RecorderBinding() { Recorders().erase(handle_); }
  RecorderBinding(const RecorderBinding&) = delete;
  RecorderBinding& operator=(const RecorderBinding&) = delete;

 private:
  int32_t handle_;
};
