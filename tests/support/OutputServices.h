// An output-layer service context for tests of the edge sinks: a heap area with
// its pool, a private temporary directory, the bytes in use (for leak checks),
// and a capture of the lines the reporter posts to the message sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/SIF_Services.h"
#include "support/TestDirectory.h"

class OutputServices {
 public:
  explicit OutputServices(size_t areaBytes = size_t{4} << 20);
  ~OutputServices();
  OutputServices(const OutputServices&) = delete;
  OutputServices& operator=(const OutputServices&) = delete;

  SIF_Services* get() const { return services_; }
  const TestDirectory& directory() const { return directory_; }
  // Bytes of the pool in use (taken and not free).
  int64_t bytesInUse() const;
  // Names of the files in the temporary directory.
  std::vector<std::string> files() const { return directory_.entries(); }

 private:
  TestDirectory directory_;
  void* area_ = nullptr;
  SIF_Services* services_ = nullptr;
};

// Collects the texts posted to the message sink while it lives.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  void clear() { lines_.clear(); }

 private:
  static void collect(void* argument, int kind, const char* text);
  std::vector<std::string> lines_;
};
