// The spool plug-in loaded by path as the job layer loads it, writing through
// the platform's WritePrinter into a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink/src/ES_WriteCallback.h"
#include "platform/PK_DynamicLibrary.h"
#include "support/TestDirectory.h"

namespace {

// The fixture loads the plug-in from the build directory and resolves SO_WriteSpool as an
// ES_WriteCallback. Each ASSERT in SetUp stops the test before its body runs when the load or the
// lookup fails.
class SpoolPlugin : public testing::Test {
 protected:
  void SetUp() override {
    library_ = PK_Library_Load(PK_BUILD_DIR "/libspoolkern.so");
    ASSERT_NE(library_, nullptr);
    // The tests call the resolved entry as (descriptor, bytes, length, &written) and expect 1 on
    // success and 0 on failure.
    write_ = reinterpret_cast<ES_WriteCallback>(PK_Library_Resolve(library_, "SO_WriteSpool"));
    ASSERT_NE(write_, nullptr);
  }
  void TearDown() override {
    // TearDown still runs after a failed SetUp, so library_ can be null here.
    if (library_ != nullptr) PK_Library_Free(library_);
  }

  PK_LibraryHandle library_ = nullptr;
  ES_WriteCallback write_ = nullptr;
};

TEST_F(SpoolPlugin, ExportsOnlyItsOneEntry) {
  // Only SO_WriteSpool may be visible. Neither the plain C name nor the C++-mangled name of the
  // platform writer may resolve from the plug-in.
  EXPECT_EQ(PK_Library_Resolve(library_, "PK_Spooler_WritePrinter"), nullptr);
  EXPECT_EQ(PK_Library_Resolve(library_, "_Z23PK_Spooler_WritePrinteriPKvjPj"), nullptr);
}

TEST_F(SpoolPlugin, WritesEveryByteIntoAFullNonBlockingPipe) {
  // The fixed seed 81 makes the 1 MiB payload the same on every run. The test expects every byte
  // to arrive, in order, with written equal to 1,048,576, even though the pipe is non-blocking and
  // starts full.
  std::mt19937 random(81);
  std::vector<uint8_t> data(1 << 20);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  int32_t result = 0;
  uint32_t written = 0;
  EXPECT_EQ(WriteThroughFullPipe(write_, data, &result, &written), data);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(written, data.size());
}

TEST_F(SpoolPlugin, CarriesStreamBytesThroughWriteOut) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char text[] = "job bytes";
  // The length is 9, so the string's terminator is not sent. ES_WriteOut is expected to return the
  // 9 bytes it carried.
  EXPECT_EQ(ES_WriteOut(write_, fds[1], text, 9), 9);
  // Closing the write end lets the drain reach end of file instead of waiting for more data.
  close(fds[1]);
  EXPECT_EQ(DrainDescriptor(fds[0]), std::vector<uint8_t>(text, text + 9));
  close(fds[0]);
}

TEST_F(SpoolPlugin, ZeroBytesSucceedAndAClosedDescriptorFailsCleanly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // written starts at 77 so the test shows that the callback overwrites it with 0, both for a
  // zero-length write and for a failed one.
  uint32_t written = 77;
  EXPECT_EQ(write_(fds[1], "x", 0, &written), 1);
  EXPECT_EQ(written, 0u);
  // With both ends closed, fds[1] becomes a closed descriptor. Writing to it, or to -1, must
  // return 0 with errno EBADF.
  close(fds[1]);
  close(fds[0]);
  errno = 0;
  written = 77;
  EXPECT_EQ(write_(fds[1], "abc", 3, &written), 0);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(written, 0u);
  errno = 0;
  EXPECT_EQ(write_(-1, "abc", 3, &written), 0);
  EXPECT_EQ(errno, EBADF);
}

// With the read end closed, the write must return 0 with errno EPIPE and written 0, rather than
// SIGPIPE ending the test process.
TEST_F(SpoolPlugin, ABrokenPipeFailsWithoutEndingTheProcess) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  uint32_t written = 5;
  errno = 0;
  EXPECT_EQ(write_(fds[1], "abc", 3, &written), 0);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(written, 0u);
  close(fds[1]);
}

}  // namespace
