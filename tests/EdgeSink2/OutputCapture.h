// A write callback for tests: collects what the engine writes to the output,
// call by call, and fails on demand.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestDirectory.h"

struct OutputCapture {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> calls;  // byte count of each call
  std::vector<int32_t> handles;
  int32_t failCall = -1;  // the call with this index fails
  uint32_t shortBy = 0;   // every call reports this many bytes fewer, and success
  bool failAll = false;

  static OutputCapture& get() {
    static OutputCapture capture;
    return capture;
  }
  static void reset() { get() = OutputCapture(); }

  static int32_t write(int32_t handle, const void* data, uint32_t count, uint32_t* written) {
    OutputCapture& c = get();
    int32_t index = static_cast<int32_t>(c.calls.size());
    c.calls.push_back(count);
    c.handles.push_back(handle);
    if (c.failAll || index == c.failCall) {
      *written = 0;
      errno = EIO;
      return 0;
    }
    uint32_t taken = count > c.shortBy ? count - c.shortBy : 0;
    const auto* p = static_cast<const uint8_t*>(data);
    c.bytes.insert(c.bytes.end(), p, p + taken);
    *written = taken;
    return 1;
  }
};

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from position to position, so that a shifted or repeated
// piece shows.
inline std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}
