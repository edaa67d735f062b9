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
// Writes data in one call of write (an ES_WriteCallback shape) into the write
// end of a non-blocking pipe whose other end a thread drains; gives what
// arrived, with the call's result and count written.
typedef int32_t (*PipeWriter)(int32_t handle, const void* data, uint32_t count, uint32_t* written);
std::vector<uint8_t> WriteThroughFullPipe(PipeWriter write, const std::vector<uint8_t>& data,
                                          int32_t* result, uint32_t* written);

// The whole file as bytes in a string; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
// The same, as bytes (empty when the file cannot be read).
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A test-name suffix from a case description: other than letters and digits, '_'.
std::string CaseName(const char* what);
