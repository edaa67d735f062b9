// The six stream kinds: every byte that reaches the callback or the descriptor,
// every result code, and no temporary file or pool block left behind.
#include "EdgeSink/src/ES_Stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/StreamRecorder.h"
#include "services/SIF_Services.h"
#include "support/OutputServices.h"

namespace {

// Drives each stream kind through open, chunked writes, close, size queries and send, and compares
// the exact bytes that reach a recording callback or an output file. Harness pairs a stream with a
// descriptor and a recorder bound to the open handle, so callback calls and bytes can be
// inspected. Its Destroy checks that the stream freed all its memory and left no temporary file.
// Page holds random bytes per plane plus a chunking. WritePage feeds one piece per plane into each
// Write and retries refusals, and Expected lays the planes end to end as the output must appear.
// Parameterized cases cover the five write kinds, and separate tests cover the read kind,
// temp-file read back and rewrite, sub-stream planes and exhausted temporary files.
std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t n) {
  std::vector<uint8_t> bytes(n);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
  return bytes;
}

// Takes the first vector by value, so temporaries can be passed and a new, extended vector comes
// back.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A stream of one kind with an output file whose descriptor serves as the real
// handle, and a recorder bound to the handle the stream is opened with.
class Harness {
 public:
  // Every harness stream is created with two planes, but planes() counts both only for the
  // sub-stream kind and counts one for all others.
  static constexpr int32_t PLANES = 2;

  // Members initialize in declaration order, so outDir_ exists before fd_ opens a file in it, and
  // handle_ is set before binding_ uses it. The handle is the real descriptor when asked for and
  // for FILEWRITE. Otherwise it is 1000 plus the kind, which names no file. The baseline is read
  // before the stream is made, so Destroy checks that the stream returns everything it took.
  Harness(int32_t kind, int64_t window, bool realHandle)
      : kind_(kind),
        fd_(open((outDir_.path() + "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)),
        handle_(realHandle || kind == ES_STREAM_FILEWRITE ? fd_ : 1000 + kind),
        binding_(handle_, &recorder) {
    baseline_ = services.bytesInUse();
    stream = ES_Stream_Create(kind, window, PLANES, RecordingCallback, services.get());
  }
  ~Harness() {
    Destroy();
    close(fd_);
  }
  // Returns at once when already destroyed, so a test may destroy early to check cleanup and the
  // destructor then only closes the descriptor.
  void Destroy() {
    if (stream == nullptr) return;
    EXPECT_EQ(stream->ops.Destroy(stream), 0);
    stream = nullptr;
    EXPECT_EQ(services.bytesInUse(), baseline_);
    EXPECT_TRUE(services.files().empty());
  }
  // Opens for writing with no caller buffer, on the handle chosen in the constructor.
  int32_t Open() { return stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, handle_); }
  int32_t planes() const { return kind_ == ES_STREAM_SUBSTREAMS ? PLANES : 1; }
  // The size comes from seeking to the end, which moves the descriptor's offset. pread then reads
  // from offset 0 regardless of that offset.
  std::vector<uint8_t> File() const {
    std::vector<uint8_t> bytes(static_cast<size_t>(lseek(fd_, 0, SEEK_END)));
    if (!bytes.empty()) {
      EXPECT_EQ(pread(fd_, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
    }
    return bytes;
  }
  int32_t kind() const { return kind_; }

  OutputServices services;
  Recorder recorder;
  ES_Stream* stream = nullptr;

 private:
  TestDirectory outDir_;
  int32_t kind_;
  int fd_;
  int32_t handle_;
  RecorderBinding binding_;
  int64_t baseline_ = 0;
};

// Writes a page in chunks; for kind 5 each chunk carries one piece per plane.
// A refused write is retried (bounded): each refusal must have made progress.
struct Page {
  std::vector<std::vector<uint8_t>> planes;  // what each plane receives
  std::vector<size_t> chunks;
};

// Every plane gets the same length, the sum of the chunks; {1,5,10,3} gives 19 bytes a plane.
Page MakePage(std::mt19937& random, int32_t planes, std::vector<size_t> chunks) {
  size_t total = 0;
  for (size_t c : chunks) total += c;
  Page page;
  for (int32_t k = 0; k < planes; ++k) page.planes.push_back(RandomBytes(random, total));
  page.chunks = std::move(chunks);
  return page;
}

// Planes are laid end to end, plane 0 first, which is the order the tests expect the output in.
std::vector<uint8_t> Expected(const Page& page) {
  std::vector<uint8_t> all;
  for (const auto& plane : page.planes) all = Concat(all, plane);
  return all;
}

// Each Write gets one buffer holding chunk bytes from every plane in turn, but chunk as its count.
// A refusal must return 0 and the same chunk is retried. After maxRetries refusals the function
// stops and returns how many there were, so 0 means every chunk was taken the first time.
int WritePage(ES_Stream* stream, const Page& page, int maxRetries = 0) {
  size_t at = 0;
  int refusals = 0;
  for (size_t chunk : page.chunks) {
    std::vector<uint8_t> data;
    for (const auto& plane : page.planes)
      data.insert(data.end(), plane.begin() + at, plane.begin() + at + chunk);
    int64_t result;
    while ((result = stream->ops.Write(stream, data.data(), chunk)) != (int64_t)chunk) {
      EXPECT_EQ(result, 0);
      if (++refusals > maxRetries) return refusals;
    }
    at += chunk;
  }
  return refusals;
}

// Chunk sizes are drawn from 1 to largest inclusive, so no zero-length write is made.
std::vector<size_t> RandomChunks(std::mt19937& random, size_t count, size_t largest) {
  std::uniform_int_distribution<size_t> size(1, largest);
  std::vector<size_t> chunks(count);
  for (size_t& c : chunks) c = size(random);
  return chunks;
}

// FILEREAD is left out because a read stream refuses Write with -1.
const int32_t WRITE_KINDS[] = {ES_STREAM_DIRECT, ES_STREAM_SPOOL, ES_STREAM_TEMPFILE,
                               ES_STREAM_FILEWRITE, ES_STREAM_SUBSTREAMS};

class StreamKinds : public testing::TestWithParam<int32_t> {};

// The 64-byte window holds all 19 bytes a plane, so nothing reaches the callback before Send. Send
// then delivers one 19-byte call per plane. FILEWRITE writes the descriptor instead and never
// calls back. The unknown size selector 4 gives -1.
TEST_P(StreamKinds, SmallWritesWaitInTheWindowUntilSend) {
  std::mt19937 random(31);
  Harness h(GetParam(), 64, false);
  ASSERT_NE(h.stream, nullptr);
  ASSERT_EQ(h.Open(), 0);
  Page page = MakePage(random, h.planes(), {1, 5, 10, 3});
  ASSERT_EQ(WritePage(h.stream, page), 0);
  EXPECT_TRUE(h.recorder.calls.empty());
  EXPECT_EQ(h.stream->ops.Close(h.stream), 0);
  EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_POSITION), 19 * h.planes());
  EXPECT_EQ(h.stream->ops.Size(h.stream, 4), -1);
  EXPECT_EQ(h.stream->ops.Send(h.stream), 0);
  if (h.kind() == ES_STREAM_FILEWRITE) {
    EXPECT_TRUE(h.recorder.calls.empty());
    EXPECT_EQ(h.File(), Expected(page));
  } else {
    EXPECT_EQ(h.recorder.bytes, Expected(page));
    EXPECT_EQ(h.recorder.calls, std::vector<uint32_t>(h.planes(), 19));
    EXPECT_TRUE(h.services.files().empty());
  }
}

// Sixty chunks of up to 100 bytes overflow the 64-byte window many times. DIRECT has already
// flushed part of the page, so a header written out after Close lands in the middle of the output.
// Spooled kinds send nothing before Send and put the header first. FILEWRITE keeps the page in the
// file and the header in the callback.
TEST_P(StreamKinds, WritesAcrossTheWindowArriveWholeAfterAHeaderSentStraightOut) {
  std::mt19937 random(32);
  Harness h(GetParam(), 64, false);
  ASSERT_EQ(h.Open(), 0);
  Page page = MakePage(random, h.planes(), RandomChunks(random, 60, 100));
  ASSERT_EQ(WritePage(h.stream, page), 0);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  const int64_t size = static_cast<int64_t>(Expected(page).size());
  EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_POSITION), size);
  const std::vector<uint8_t> header = {'H', 'E', 'A', 'D'};
  const size_t callsBefore = h.recorder.calls.size();
  const std::vector<uint8_t> before = h.recorder.bytes;
  EXPECT_EQ(h.stream->ops.WriteOut(h.stream, header.data(), 4), 4);
  EXPECT_EQ(h.stream->ops.Send(h.stream), 0);
  EXPECT_TRUE(h.services.files().empty());
  // The call at index callsBefore is the header. Every later call is at most 100 bytes, one chunk
  // or less.
  for (size_t i = callsBefore + 1; i < h.recorder.calls.size(); ++i)
    EXPECT_LE(h.recorder.calls[i], 100u);
  switch (h.kind()) {
    case ES_STREAM_DIRECT: {  // the window went out while the page was written
      const std::vector<uint8_t> all = Expected(page);
      EXPECT_EQ(h.recorder.bytes,
                Concat(Concat(before, header), {all.begin() + before.size(), all.end()}));
      break;
    }
    case ES_STREAM_FILEWRITE:
      EXPECT_EQ(h.File(), Expected(page));
      EXPECT_EQ(h.recorder.bytes, header);
      break;
    default:  // spooled: nothing left before Send, then the files in window-sized pieces
      EXPECT_EQ(callsBefore, 0u);
      EXPECT_EQ(h.recorder.bytes, Concat(header, Expected(page)));
      // After the header call, spooled data leaves in pieces no larger than the 64-byte window.
      for (size_t i = 1; i < h.recorder.calls.size(); ++i) EXPECT_LE(h.recorder.calls[i], 64u);
      break;
  }
}

TEST_P(StreamKinds, ShortWritesFromTheCallbackAreNeverSentTwice) {
  // The callback takes at most 7 bytes a call; a refused flush or Send is retried.
  std::mt19937 random(33);
  Harness h(GetParam(), 64, false);
  h.recorder.maxPerCall = 7;
  ASSERT_EQ(h.Open(), 0);
  // WriteOut reports the 7 bytes the callback took, not 10, so only the first seven characters go
  // out.
  EXPECT_EQ(h.stream->ops.WriteOut(h.stream, "0123456789", 10), 7);
  // Chunks of at most 7 bytes: a write that bypasses the window goes out whole.
  Page page = MakePage(random, h.planes(), RandomChunks(random, 40, 7));
  const int refusals = WritePage(h.stream, page, 1000);
  int32_t close = -1;
  // Close and Send are retried. A failed Send must report -1, and the next one must resume after
  // the bytes already taken, which the comparison below checks byte for byte.
  for (int attempt = 0; attempt < 1000 && close != 0; ++attempt)
    close = h.stream->ops.Close(h.stream);
  ASSERT_EQ(close, 0);
  int32_t send = -1;
  int failedSends = 0;
  for (int attempt = 0; attempt < 1000 && send != 0; ++attempt) {
    send = h.stream->ops.Send(h.stream);
    if (send != 0) {
      EXPECT_EQ(send, -1);
      ++failedSends;
    }
  }
  ASSERT_EQ(send, 0);
  const std::vector<uint8_t> header = {'0', '1', '2', '3', '4', '5', '6'};
  if (h.kind() == ES_STREAM_FILEWRITE) {
    EXPECT_EQ(h.File(), Expected(page));
    EXPECT_EQ(h.recorder.bytes, header);
  } else {
    EXPECT_EQ(h.recorder.bytes, Concat(header, Expected(page)));
    // With at most 7 bytes a call, something must have come up short at least once, whether a
    // write or a Send.
    EXPECT_GT(refusals + failedSends, 0);
  }
  EXPECT_TRUE(h.services.files().empty());
}

// The 300-byte page goes to a spool file. A Send limited to 10 bytes a call fails after one call
// and keeps the file. Later Sends at 45 bytes a call continue where it stopped, so each byte
// arrives once and in order, and the file is then removed.
TEST(StreamShortWrites, ASpooledFileResumesWhereAFailedSendStopped) {
  std::mt19937 random(35);
  for (int32_t kind : {ES_STREAM_SPOOL, ES_STREAM_TEMPFILE}) {
    Harness h(kind, 64, false);
    ASSERT_EQ(h.Open(), 0);
    Page page = MakePage(random, 1, {300});
    ASSERT_EQ(WritePage(h.stream, page), 0);
    ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
    h.recorder.maxPerCall = 10;
    EXPECT_EQ(h.stream->ops.Send(h.stream), -1);
    EXPECT_EQ(h.recorder.calls.size(), 1u);
    EXPECT_EQ(h.services.files().size(), 1u);  // kept for a retry
    h.recorder.maxPerCall = 45;
    int failures = 0;
    while (h.stream->ops.Send(h.stream) != 0) ASSERT_LT(++failures, 100);
    EXPECT_EQ(h.recorder.bytes, page.planes[0]);
    EXPECT_TRUE(h.services.files().empty());
  }
}

// The EIO failure leaves the spool file in place. Harness::Destroy then checks that destroying the
// stream removed it.
TEST(StreamShortWrites, ADestroyedStreamRemovesTheFileOfAFailedSend) {
  std::mt19937 random(46);
  Harness h(ES_STREAM_SPOOL, 64, false);
  ASSERT_EQ(h.Open(), 0);
  Page page = MakePage(random, 1, {100});
  ASSERT_EQ(WritePage(h.stream, page), 0);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  h.recorder.failErrno = EIO;
  EXPECT_EQ(h.stream->ops.Send(h.stream), -1);
  EXPECT_EQ(h.services.files().size(), 1u);
  h.Destroy();
}

// On EBADF the stream writes to the handle itself, here the real descriptor. All bytes land in the
// file and none in the recorder, though the callback was tried for every kind but FILEWRITE.
TEST_P(StreamKinds, AnInvalidHandleFromTheCallbackIsWrittenByThePlatformDirectly) {
  std::mt19937 random(36);
  Harness h(GetParam(), 64, true);
  h.recorder.failErrno = EBADF;
  ASSERT_EQ(h.Open(), 0);
  Page page = MakePage(random, h.planes(), RandomChunks(random, 20, 30));
  ASSERT_EQ(WritePage(h.stream, page), 0);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  ASSERT_EQ(h.stream->ops.Send(h.stream), 0);
  EXPECT_TRUE(h.recorder.bytes.empty());
  EXPECT_EQ(h.File(), Expected(page));
  if (h.kind() != ES_STREAM_FILEWRITE) {
    EXPECT_FALSE(h.recorder.calls.empty());
  }
}

// Under EIO, WriteOut returns 0 and Send fails without writing to the descriptor, so the file
// stays empty. FILEWRITE never uses the callback for the page, so its file still holds it.
TEST_P(StreamKinds, OtherCallbackFailuresWriteNothing) {
  std::mt19937 random(37);
  Harness h(GetParam(), 64, true);
  h.recorder.failErrno = EIO;
  ASSERT_EQ(h.Open(), 0);
  Page page = MakePage(random, h.planes(), {10});
  ASSERT_EQ(WritePage(h.stream, page), 0);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  EXPECT_EQ(h.stream->ops.WriteOut(h.stream, "abc", 3), 0);
  if (h.kind() == ES_STREAM_FILEWRITE) {
    EXPECT_EQ(h.File(), Expected(page));
  } else {
    EXPECT_NE(h.stream->ops.Send(h.stream), 0);
    EXPECT_TRUE(h.File().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamKinds, testing::ValuesIn(WRITE_KINDS));

// A 100-byte page exactly fills the 100-byte window and leaves in one call. A 350-byte page spills
// to the spool file, leaves the window empty after Close, and is sent in window-sized pieces of
// 100, 100, 100 and 50. Send resets the position to 0.
TEST(SpoolStream, APageThatFitsLeavesInOneCallAndALargerOneInWindowPieces) {
  std::mt19937 random(38);
  {
    Harness h(ES_STREAM_SPOOL, 100, false);
    ASSERT_EQ(h.Open(), 0);
    Page page = MakePage(random, 1, {60, 40});
    WritePage(h.stream, page);
    ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
    EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_POSITION), 100);
    EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_WINDOW), 100);
    ASSERT_EQ(h.stream->ops.Send(h.stream), 0);
    EXPECT_EQ(h.recorder.calls, std::vector<uint32_t>{100});
  }
  {
    Harness h(ES_STREAM_SPOOL, 100, false);
    ASSERT_EQ(h.Open(), 0);
    Page page = MakePage(random, 1, {60, 40, 1, 200, 49});
    WritePage(h.stream, page);
    ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
    EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_TOTAL), 350);
    EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_WINDOW), 0);
    ASSERT_EQ(h.stream->ops.Send(h.stream), 0);
    EXPECT_EQ(h.recorder.calls, (std::vector<uint32_t>{100, 100, 100, 50}));
    EXPECT_EQ(h.recorder.bytes, Expected(page));
    EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_POSITION), 0);
  }
}

// A 40-byte first write does not fit the 16-byte window, yet all 43 bytes must still reach the
// output.
TEST(SpoolStream, AFirstWriteLargerThanTheWindowIsNotLost) {
  std::mt19937 random(39);
  Harness h(ES_STREAM_SPOOL, 16, false);
  ASSERT_EQ(h.Open(), 0);
  Page page = MakePage(random, 1, {40, 3});
  ASSERT_EQ(WritePage(h.stream, page), 0);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  ASSERT_EQ(h.stream->ops.Send(h.stream), 0);
  EXPECT_EQ(h.recorder.bytes, Expected(page));
}

// Writes of 10 and 6 fill the window exactly with no flush. One more byte flushes those 16 and
// goes out on its own, giving calls of 16 and 1. Ensure then finds the window empty. After a
// further 16-byte write fills it, Ensure(1) flushes and again reports 16 bytes free. Read on a
// write stream gives -1.
TEST(DirectStream, AWriteThatExactlyFitsIsCopiedAndOneByteMoreFlushesFirst) {
  std::mt19937 random(40);
  Harness h(ES_STREAM_DIRECT, 16, false);
  ASSERT_EQ(h.Open(), 0);
  std::vector<uint8_t> data = RandomBytes(random, 33);
  EXPECT_EQ(h.stream->ops.Write(h.stream, data.data(), 10), 10);
  EXPECT_EQ(h.stream->ops.Write(h.stream, data.data() + 10, 6), 6);
  EXPECT_TRUE(h.recorder.calls.empty());
  EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_WINDOW), 16);
  EXPECT_EQ(h.stream->ops.Write(h.stream, data.data() + 16, 1), 1);
  EXPECT_EQ(h.recorder.calls, (std::vector<uint32_t>{16, 1}));
  EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_TOTAL), 17);
  EXPECT_EQ(h.stream->ops.Ensure(h.stream, 16), 16);
  EXPECT_EQ(h.stream->ops.Write(h.stream, data.data() + 17, 16), 16);
  EXPECT_EQ(h.stream->ops.Ensure(h.stream, 1), 16);  // flushed to make room
  EXPECT_EQ(h.recorder.bytes, data);
  EXPECT_EQ(h.stream->ops.Read(h.stream, data.data(), 1), -1);
}

// A 32-byte caller buffer, larger than the 8-byte window, is used for that pass, and Ensure
// reports all 32 bytes. Send switches back to the own window. A 4-byte buffer is smaller than the
// window, so the own window stays in use.
TEST(DirectStream, ALargerCallerBufferReplacesTheOwnWindowForThePass) {
  Harness h(ES_STREAM_DIRECT, 8, false);
  std::vector<uint8_t> pass(32);
  ASSERT_EQ(h.stream->ops.Open(h.stream, pass.data(), 32, ES_STREAM_WRITE, 1000), 0);
  EXPECT_EQ(h.stream->buffer.start, pass.data());
  EXPECT_EQ(h.stream->ops.Ensure(h.stream, 1), 32);
  EXPECT_EQ(h.stream->ops.Send(h.stream), 0);
  EXPECT_EQ(h.stream->buffer.start, h.stream->buffer.own);
  std::vector<uint8_t> small(4);
  ASSERT_EQ(h.stream->ops.Open(h.stream, small.data(), 4, ES_STREAM_WRITE, 1000), 0);
  EXPECT_EQ(h.stream->buffer.start, h.stream->buffer.own);
}

// The two planes split the 100-byte caller buffer, so plane 1 starts at byte 50. Ensure on the set
// covers the whole 100 bytes, and 102 fails. Only plane 1 is written, so the output is just its 30
// bytes. Plane indices 2 and -1 and a null set give null.
TEST(SubStreamSet, PlanesShareTheCallerBufferAndReachTheOutputInOrder) {
  std::mt19937 random(41);
  Harness h(ES_STREAM_SUBSTREAMS, 8, false);
  ASSERT_EQ(ES_SubStreamSet_Count(h.stream), 2);
  ASSERT_EQ(ES_SubStreamSet_GetPlane(h.stream, 2), nullptr);
  ASSERT_EQ(ES_SubStreamSet_GetPlane(h.stream, -1), nullptr);
  std::vector<uint8_t> pass(100);
  ASSERT_EQ(h.stream->ops.Open(h.stream, pass.data(), 100, ES_STREAM_WRITE, 1005), 0);
  EXPECT_EQ(ES_SubStreamSet_GetPlane(h.stream, 1)->buffer.start, pass.data() + 50);
  EXPECT_EQ(h.stream->ops.Ensure(h.stream, 100), 100);
  EXPECT_EQ(h.stream->ops.Ensure(h.stream, 102), -1);
  std::vector<uint8_t> plane1 = RandomBytes(random, 30);
  ES_Stream* second = ES_SubStreamSet_GetPlane(h.stream, 1);
  EXPECT_EQ(second->ops.Write(second, plane1.data(), 30), 30);
  EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_POSITION), 30);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  ASSERT_EQ(h.stream->ops.Send(h.stream), 0);
  EXPECT_EQ(h.recorder.bytes, plane1);
  EXPECT_EQ(ES_SubStreamSet_GetPlane(nullptr, 0), nullptr);
}

// Create rejects kinds 6 and -1, a negative window, a sub-stream set of zero planes and a 1<<30
// window. Attach on a TEMPFILE stream refuses SPOOL and unknown kind 9. It accepts TEMPFILE again,
// refilling the zeroed ops and keeping the callback.
TEST(Streams, CreateAndAttachRefuseWhatTheyCannotServe) {
  OutputServices services;
  EXPECT_EQ(ES_Stream_Create(6, 64, 1, RecordingCallback, services.get()), nullptr);
  EXPECT_EQ(ES_Stream_Create(-1, 64, 1, RecordingCallback, services.get()), nullptr);
  EXPECT_EQ(ES_Stream_Create(ES_STREAM_DIRECT, -1, 1, RecordingCallback, services.get()), nullptr);
  EXPECT_EQ(ES_Stream_Create(ES_STREAM_SUBSTREAMS, 64, 0, RecordingCallback, services.get()),
            nullptr);
  EXPECT_EQ(ES_Stream_Create(ES_STREAM_DIRECT, 1 << 30, 1, RecordingCallback, services.get()),
            nullptr);
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_TEMPFILE, 64, 1, RecordingCallback, services.get());
  ASSERT_NE(stream, nullptr);
  std::memset(&stream->ops, 0, sizeof(stream->ops));
  EXPECT_EQ(ES_Stream_Attach(stream, ES_STREAM_SPOOL), -1);
  EXPECT_EQ(ES_Stream_Attach(stream, 9), -1);
  EXPECT_EQ(ES_Stream_Attach(stream, ES_STREAM_TEMPFILE), 0);
  EXPECT_EQ(stream->callback, RecordingCallback);
  EXPECT_EQ(ES_TempFileStream_BeginReadBack(stream), nullptr);  // nothing written yet
  EXPECT_EQ(stream->ops.Destroy(stream), 0);
}

// Takes temporary files until the services return null, so the SPOOL Open cannot make one and
// fails with -1. Once they are closed, Open succeeds.
TEST(Streams, OpenFailsWhenNoTemporaryFileCanBeMade) {
  Harness h(ES_STREAM_SPOOL, 64, false);
  std::vector<FILE*> taken;
  while (FILE* f = SIF_Services_CreateTempFile(h.services.get())) taken.push_back(f);
  EXPECT_EQ(h.Open(), -1);
  for (FILE* f : taken) SIF_Services_CloseFile(h.services.get(), f);
  EXPECT_EQ(h.Open(), 0);
}

// Counts of 2^32 and above, and negative counts, return 0 without reaching the callback. A null
// callback also returns 0.
TEST(WriteOut, RefusesCountsBeyondThirtyTwoBitsWithoutCalling) {
  Recorder recorder;
  RecorderBinding binding(2000, &recorder);
  const char byte = 'x';
  EXPECT_EQ(ES_WriteOut(RecordingCallback, 2000, &byte, int64_t{1} << 32), 0);
  EXPECT_EQ(ES_WriteOut(RecordingCallback, 2000, &byte, -1), 0);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(ES_WriteOut(RecordingCallback, 2000, &byte, 1), 1);
  EXPECT_EQ(ES_WriteOut(nullptr, 2000, &byte, 1), 0);
}

// Read side.
class ReadStream : public testing::Test {
 protected:
  // The input file holds 5000 random bytes and the descriptor is rewound to 0. Tests truncate it
  // or move the offset before opening.
  void SetUp() override {
    std::mt19937 random(42);
    content_ = RandomBytes(random, 5000);
    fd_ = open((dir_.path() + "in").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(write(fd_, content_.data(), content_.size()), (ssize_t)content_.size());
    lseek(fd_, 0, SEEK_SET);
  }
  void TearDown() override { close(fd_); }
  // Resetting the pointer destroys any earlier stream, so one test can make several.
  ES_Stream* Make(int64_t window) {
    stream_.reset(ES_Stream_Create(ES_STREAM_FILEREAD, window, 1, nullptr, services_.get()));
    return stream_.get();
  }
  struct Destroyer {
    void operator()(ES_Stream* s) const { s->ops.Destroy(s); }
  };

  OutputServices services_;
  TestDirectory dir_;
  std::vector<uint8_t> content_;
  int fd_ = -1;
  std::unique_ptr<ES_Stream, Destroyer> stream_;
};

// A 100-byte file fits the 128-byte window. After 30 bytes are read, the total is 100, 70 bytes
// remain in the window and the position is 30. Write and WriteOut refuse with -1.
TEST_F(ReadStream, SizesAfterReadingPartOfAFileHeldWholeInTheWindow) {
  ftruncate(fd_, 100);
  ES_Stream* s = Make(128);
  ASSERT_EQ(s->ops.Open(s, nullptr, 0, ES_STREAM_READ, fd_), 0);
  uint8_t out[30];
  ASSERT_EQ(s->ops.Read(s, out, 30), 30);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 30),
            std::vector<uint8_t>(content_.begin(), content_.begin() + 30));
  EXPECT_EQ(s->ops.Size(s, ES_SIZE_TOTAL), 100);
  EXPECT_EQ(s->ops.Size(s, ES_SIZE_WINDOW), 70);
  EXPECT_EQ(s->ops.Size(s, ES_SIZE_POSITION), 30);
  EXPECT_EQ(s->ops.Write(s, out, 1), -1);
  EXPECT_EQ(s->ops.WriteOut(s, out, 1), -1);
}

// Ensure fills 64 bytes from offset 100, leaving the descriptor at 164. SeekBack(10) moves it to
// 154 and returns that offset, and the next Read yields the byte at 154. A negative count is
// refused.
TEST_F(ReadStream, SeekBackRightAfterARefillGivesBackBytes) {
  lseek(fd_, 100, SEEK_SET);
  ES_Stream* s = Make(64);
  ASSERT_EQ(s->ops.Open(s, nullptr, 0, ES_STREAM_READ, fd_), 0);
  EXPECT_EQ(s->ops.Size(s, ES_SIZE_TOTAL), 100);
  EXPECT_EQ(s->ops.Ensure(s, 1), 64);
  EXPECT_EQ(ES_ReadStream_SeekBack(s, 10), 154);
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 154);
  uint8_t byte = 0;
  ASSERT_EQ(s->ops.Read(s, &byte, 1), 1);
  EXPECT_EQ(byte, content_[154]);
  EXPECT_EQ(ES_ReadStream_SeekBack(s, -1), -1);
}

// Once all 10 bytes are read, Ensure finds the end of the file, returns 0 and leaves the window
// empty, so Read returns 0. Rewind starts reading from byte 0 again.
TEST_F(ReadStream, EnsureAtTheEndOfTheFileLeavesTheWindow) {
  ftruncate(fd_, 10);
  ES_Stream* s = Make(64);
  ASSERT_EQ(s->ops.Open(s, nullptr, 0, ES_STREAM_READ, fd_), 0);
  uint8_t out[10];
  ASSERT_EQ(s->ops.Read(s, out, 10), 10);
  EXPECT_EQ(s->ops.Ensure(s, 1), 0);
  EXPECT_EQ(s->ops.Size(s, ES_SIZE_WINDOW), 0);
  EXPECT_EQ(s->ops.Read(s, out, 5), 0);
  ASSERT_EQ(ES_ReadStream_Rewind(s), 0);
  EXPECT_EQ(s->ops.Read(s, out, 4), 4);
  EXPECT_EQ(out[3], content_[3]);
}

// With windows of 1, 64 and 1000 bytes and reads of 1 to 300 bytes, each Read returns the smaller
// of n and the bytes left. The position always equals the bytes delivered, and a read at the end
// returns 0.
TEST_F(ReadStream, RandomReadsDeliverTheFileAndShortReadsTellTheirCount) {
  std::mt19937 random(43);
  for (int64_t window : {1, 64, 1000}) {
    lseek(fd_, 0, SEEK_SET);
    ES_Stream* s = Make(window);
    ASSERT_EQ(s->ops.Open(s, nullptr, 0, ES_STREAM_READ, fd_), 0);
    std::vector<uint8_t> got;
    std::uniform_int_distribution<int64_t> size(1, 300);
    for (int i = 0; i < 1000 && got.size() < content_.size(); ++i) {
      int64_t n = size(random);
      std::vector<uint8_t> out(n);
      int64_t result = s->ops.Read(s, out.data(), n);
      ASSERT_EQ(result, std::min<int64_t>(n, content_.size() - got.size()));
      got.insert(got.end(), out.begin(), out.begin() + result);
      EXPECT_EQ(s->ops.Size(s, ES_SIZE_POSITION), (int64_t)got.size());
    }
    EXPECT_EQ(got, content_);
    uint8_t byte;
    EXPECT_EQ(s->ops.Read(s, &byte, 1), 0);
  }
}

// Open accepts descriptor -1, but Read then delivers 0 bytes, and Refill and Rewind return -1.
TEST_F(ReadStream, AFailedReadDeliversNothing) {
  ES_Stream* s = Make(64);
  ASSERT_EQ(s->ops.Open(s, nullptr, 0, ES_STREAM_READ, -1), 0);
  uint8_t out[8];
  EXPECT_EQ(s->ops.Read(s, out, 8), 0);
  EXPECT_EQ(ES_ReadStream_Refill(s), -1);
  EXPECT_EQ(ES_ReadStream_Rewind(s), -1);
}

// After 100 bytes are written and read back, a second BeginReadBack with nothing new gives null.
// BeginRewrite returns the same reader and opens a second file, so the first attempt stays
// readable while the second is written. Send delivers only the second attempt's 71 bytes and
// removes both files.
TEST(TempFileStream, ReadBackAndRewriteKeepBothAttemptsApartAndSendTheLast) {
  std::mt19937 random(44);
  Harness h(ES_STREAM_TEMPFILE, 32, false);
  ASSERT_EQ(h.Open(), 0);
  Page first = MakePage(random, 1, {50, 50});
  WritePage(h.stream, first);
  ES_Stream* reader = ES_TempFileStream_BeginReadBack(h.stream);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ES_TempFileStream_BeginReadBack(h.stream), nullptr);  // nothing new written
  std::vector<uint8_t> back(100);
  ASSERT_EQ(reader->ops.Read(reader, back.data(), 100), 100);
  EXPECT_EQ(back, first.planes[0]);
  EXPECT_EQ(h.services.files().size(), 1u);

  ES_Stream* again = ES_TempFileStream_BeginRewrite(h.stream);
  ASSERT_EQ(again, reader);
  EXPECT_EQ(h.services.files().size(), 2u);
  Page second = MakePage(random, 1, {30, 41});
  std::vector<uint8_t> reread(100);
  for (size_t i = 0; i < 100; i += 10)
    ASSERT_EQ(reader->ops.Read(reader, reread.data() + i, 10), 10);
  WritePage(h.stream, second);
  EXPECT_EQ(reread, first.planes[0]);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_POSITION), 71);
  ASSERT_EQ(h.stream->ops.Send(h.stream), 0);
  EXPECT_EQ(h.recorder.bytes, second.planes[0]);
  EXPECT_TRUE(h.services.files().empty());
}

// Without a rewrite, Send delivers the page that was read back and removes its file. A new Open
// makes one fresh file, and BeginRewrite gives null because nothing was read back yet.
TEST(TempFileStream, ReadBackWithoutRewriteSendsThePageReadBack) {
  std::mt19937 random(45);
  Harness h(ES_STREAM_TEMPFILE, 32, false);
  ASSERT_EQ(h.Open(), 0);
  Page page = MakePage(random, 1, {77});
  WritePage(h.stream, page);
  ASSERT_NE(ES_TempFileStream_BeginReadBack(h.stream), nullptr);
  ASSERT_EQ(h.stream->ops.Send(h.stream), 0);
  EXPECT_EQ(h.recorder.bytes, page.planes[0]);
  EXPECT_TRUE(h.services.files().empty());
  // A new page starts cleanly.
  ASSERT_EQ(h.Open(), 0);
  EXPECT_EQ(ES_TempFileStream_BeginRewrite(h.stream), nullptr);  // nothing read back
  EXPECT_EQ(h.services.files().size(), 1u);
}

}  // namespace

namespace {

// After a failed Send, reopening discards the dropped page and its file and makes a new one. The
// next page's position counts only its own 5 bytes, and only those bytes are sent.
TEST(SpoolStream, ANewPageAfterAFailedDeliveryStartsFromNothing) {
  std::mt19937 random(47);
  Harness h(ES_STREAM_SPOOL, 16, false);
  ASSERT_EQ(h.Open(), 0);
  Page dropped = MakePage(random, 1, {50});
  WritePage(h.stream, dropped);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  h.recorder.failErrno = EIO;
  EXPECT_EQ(h.stream->ops.Send(h.stream), -1);
  h.recorder.failErrno = 0;
  h.recorder.bytes.clear();
  ASSERT_EQ(h.Open(), 0);
  EXPECT_EQ(h.services.files().size(), 1u);  // the dropped page's file is gone, a new one made
  Page page = MakePage(random, 1, {5});
  WritePage(h.stream, page);
  ASSERT_EQ(h.stream->ops.Close(h.stream), 0);
  EXPECT_EQ(h.stream->ops.Size(h.stream, ES_SIZE_POSITION), 5);
  ASSERT_EQ(h.stream->ops.Send(h.stream), 0);
  EXPECT_EQ(h.recorder.bytes, page.planes[0]);
}

}  // namespace
