/*
 * Test helpers for the file system and descriptors: a temporary directory tied to its object's
 * lifetime, a list of this process's open descriptors, reading a descriptor or file to its end,
 * and pushing bytes through a pipe with a write callback. In WriteThroughFullPipe the write end
 * stays non-blocking, so the callback gets only what the pipe takes at that moment. Meanwhile a
 * second thread blocks on the read end and drains it until the write end is closed.
 */
#include "support/TestDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

TestDirectory::TestDirectory() {
  // mkdtemp replaces the six trailing X's in place, so it needs a writable, NUL-terminated copy.
  std::string base = std::filesystem::temp_directory_path().string() + "/pagekern-test-XXXXXX";
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The trailing '/' lets contains and touch append names directly.
  path_ = std::string(buffer.data()) + "/";
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TestDirectory::~TestDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TestDirectory::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool TestDirectory::contains(const std::string& name) const {
  return std::filesystem::exists(path_ + name);
}

// One byte is written, so the file is not empty. The temporary stream closes at the end of the
// statement.
void TestDirectory::touch(const std::string& name) const { std::ofstream(path_ + name).put('x'); }

std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  // The scan's own descriptor appears in the listing, so it is left out.
  int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

std::vector<uint8_t> DrainDescriptor(int fd) {
  std::vector<uint8_t> bytes;
  uint8_t piece[4096];
  for (;;) {
    ssize_t n = read(fd, piece, sizeof(piece));
    if (n > 0) {
      bytes.insert(bytes.end(), piece, piece + n);
    } else if (n == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

std::vector<uint8_t> WriteThroughFullPipe(PipeWriter write, const std::vector<uint8_t>& data,
                                          int32_t* result, uint32_t* written) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  std::vector<uint8_t> received;
  std::thread reader([&] {
    int flags = fcntl(fds[0], F_GETFL);
    // The read end blocks, so the drain waits for data instead of stopping early on EAGAIN.
    fcntl(fds[0], F_SETFL, flags & ~O_NONBLOCK);
    received = DrainDescriptor(fds[0]);
  });
  *written = 0;
  *result = write(fds[1], data.data(), static_cast<uint32_t>(data.size()), written);
  // Closing the write end gives the reader end of file. Without it, the join would never return.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  return received;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  const std::string text = ReadFileText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string CaseName(const char* what) {
  std::string name;
  for (const char* c = what; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}
