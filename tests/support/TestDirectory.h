// A fresh, private temporary directory per test, named with its trailing
// separator as the engine expects, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TestDirectory {
 public:
  TestDirectory();
  ~TestDirectory();
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  // The directory with its trailing '/'.
  const std::string& path() const { return path_; }
  // Names of the entries, sorted.
  std::vector<std::string> entries() const;
  bool contains(const std::string& name) const;
  void touch(const std::string& name) const;

 private:
  std::string path_;
};

// Descriptors open in this process, from /proc/self/fd.
std::vector<int> OpenDescriptors();

// Reads everything from a descriptor until end of file (or an error).
std::vector<uint8_t> DrainDescriptor(int fd);
// The whole file as bytes in a string; empty when it cannot be read.
std::string ReadFileText(const std::string& path);

// A test-name suffix from a case description: other than letters and digits, '_'.
std::string CaseName(const char* what);
