// Plane read and write streams and the plane sets over them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>
#include <vector>

#include "EdgeSink2/src/ES_PlaneReadStream.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"
#include "tests/EdgeSink2/OutputCapture.h"
#include "tests/EdgeSink2/SinkTestServices.h"

namespace {

// Checks that each test leaves pool usage as SetUp found it.
class PlaneStreams : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = out_.bytesInUse(); }
  void TearDown() override { EXPECT_EQ(out_.bytesInUse(), baseline_) << "pool bytes leaked"; }

  std::string path(const std::string& name) const { return out_.directory().path() + name; }
  SIF_Services* services() const { return out_.get(); }

  SinkTestServices out_;
  int64_t baseline_ = 0;
};

// Transfer takes a writable buffer because read streams fill it; the write streams passed here
// only read from it.
int64_t transfer(ES_PlaneStream* s, const std::vector<uint8_t>& bytes) {
  return s->ops.Transfer(s, const_cast<uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
}

TEST_F(PlaneStreams, WriteStreamCountsAndClosesAndRemovesItsFile) {
  ES_PlaneStream* w = ES_PlaneWriteStream_Create(services(), path("plane0").c_str());
  ASSERT_NE(w, nullptr);
  std::vector<uint8_t> data = PatternBytes(1000, 1);
  // Not open yet: nothing is written, nothing created.
  EXPECT_EQ(transfer(w, data), -1);
  // Closing a stream that was never opened fails, and Create alone makes no file.
  EXPECT_EQ(w->ops.Close(w), -1);
  EXPECT_FALSE(out_.directory().contains("plane0"));

  ASSERT_EQ(w->ops.Open(w), 0);
  EXPECT_EQ(transfer(w, data), 1000);
  EXPECT_EQ(w->ops.Transfer(w, data.data(), 24), 24);
  // Size counts bytes transferred since Open: 1000 + 24 = 1024.
  EXPECT_EQ(w->ops.Size(w), 1024);
  EXPECT_EQ(w->ops.Transfer(w, data.data(), -1), -1);
  EXPECT_EQ(w->ops.Close(w), 0);
  // Close resets Size to 0 but keeps the file and its 1024 bytes.
  EXPECT_EQ(w->ops.Size(w), 0);
  std::vector<uint8_t> expected = data;
  expected.insert(expected.end(), data.begin(), data.begin() + 24);
  EXPECT_EQ(ReadFileBytes(path("plane0")), expected);

  // A new Open starts a new, empty file.
  ASSERT_EQ(w->ops.Open(w), 0);
  EXPECT_EQ(w->ops.Size(w), 0);
  EXPECT_EQ(w->ops.Close(w), 0);
  EXPECT_TRUE(ReadFileBytes(path("plane0")).empty());
  const char* unused = nullptr;
  // On a write stream, option 0 succeeds; on a read stream the same code returns its path.
  EXPECT_EQ(w->ops.Option(w, 0, &unused), 0);

  EXPECT_EQ(w->ops.Destroy(w), 0);
  // Destroying a write stream removes its file.
  EXPECT_FALSE(out_.directory().contains("plane0"));
}

TEST_F(PlaneStreams, WriteStreamOpenedTwiceOrDestroyedOpenKeepsNoDescriptor) {
  std::vector<int> before = OpenDescriptors();
  ES_PlaneStream* w = ES_PlaneWriteStream_Create(services(), path("p").c_str());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->ops.Open(w), 0);
  std::vector<uint8_t> data = PatternBytes(10, 2);
  EXPECT_EQ(transfer(w, data), 10);
  // A second Open without a Close truncates the file and resets Size. Only the bytes written after
  // it remain until Destroy.
  ASSERT_EQ(w->ops.Open(w), 0);  // replaces the page's file
  EXPECT_EQ(w->ops.Size(w), 0);
  EXPECT_EQ(transfer(w, data), 10);
  EXPECT_EQ(w->ops.Destroy(w), 0);  // still open: closed, then removed
  EXPECT_FALSE(out_.directory().contains("p"));
  // Destroying the stream while it is open closes its descriptor before removing the file.
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(PlaneStreams, WriteStreamThatCannotOpenOrRemove) {
  ES_PlaneStream* w = ES_PlaneWriteStream_Create(services(), path("missing/dir/p").c_str());
  ASSERT_NE(w, nullptr);
  // Open fails when the parent directory is missing. Transfer then fails even for zero bytes,
  // because the stream is not open.
  EXPECT_EQ(w->ops.Open(w), -1);
  EXPECT_EQ(w->ops.Transfer(w, nullptr, 0), -1);
  EXPECT_EQ(w->ops.Destroy(w), 0);  // nothing at the path: nothing to remove

  // A path that names a directory cannot be removed as a file: the record stays.
  ASSERT_EQ(mkdir(path("adir").c_str(), 0700), 0);
  ES_PlaneStream* d = ES_PlaneWriteStream_Create(services(), path("adir").c_str());
  ASSERT_NE(d, nullptr);
  int64_t inUse = out_.bytesInUse();
  // Destroy fails when the path is a directory and frees nothing, so the pool count is unchanged.
  // Once the directory is gone, the same stream can be destroyed again successfully.
  EXPECT_EQ(d->ops.Destroy(d), -1);
  EXPECT_EQ(out_.bytesInUse(), inUse);
  ASSERT_EQ(rmdir(path("adir").c_str()), 0);
  EXPECT_EQ(d->ops.Destroy(d), 0);
}

TEST_F(PlaneStreams, ReadStreamMeasuresReadsAndNamesItsPath) {
  std::vector<uint8_t> data = PatternBytes(5000, 3);
  WriteWholeFile(path("r"), data);
  ES_PlaneStream* r = ES_PlaneReadStream_Create(services(), path("r").c_str());
  ASSERT_NE(r, nullptr);
  // Size is 0 until Open, which sets it to the file's length.
  EXPECT_EQ(r->ops.Size(r), 0);
  std::vector<uint8_t> got(4096);
  EXPECT_EQ(r->ops.Transfer(r, got.data(), 10), -1);  // not open
  EXPECT_EQ(r->ops.Close(r), -1);

  ASSERT_EQ(r->ops.Open(r), 0);
  EXPECT_EQ(r->ops.Size(r), 5000);
  std::vector<uint8_t> all;
  for (int guard = 0; guard < 10; ++guard) {
    // Reads come back in pieces of at most 4096: 4096, then 904, then 0 at the end. The guard caps
    // the loop at 10 passes.
    int64_t n = r->ops.Transfer(r, got.data(), 4096);
    ASSERT_GE(n, 0);
    if (n == 0) break;
    all.insert(all.end(), got.begin(), got.begin() + n);
  }
  EXPECT_EQ(all, data);
  EXPECT_EQ(r->ops.Transfer(r, got.data(), 4096), 0);  // stays at the end

  const char* p = nullptr;
  // Option 0 on a read stream returns its path through the pointer argument; other codes are
  // refused.
  EXPECT_EQ(r->ops.Option(r, 0, &p), 0);
  EXPECT_EQ(std::string(p), path("r"));
  EXPECT_EQ(r->ops.Option(r, 1, &p), -1);
  EXPECT_EQ(r->ops.Close(r), 0);
  EXPECT_EQ(r->ops.Size(r), 0);
  EXPECT_EQ(r->ops.Destroy(r), 0);
  EXPECT_TRUE(out_.directory().contains("r"));  // a read stream removes nothing

  ES_PlaneStream* missing = ES_PlaneReadStream_Create(services(), path("none").c_str());
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->ops.Open(missing), -1);
  // A read stream whose Open failed is still destroyed normally.
  EXPECT_EQ(missing->ops.Destroy(missing), 0);
}

TEST_F(PlaneStreams, CreateRefusesNullArguments) {
  EXPECT_EQ(ES_PlaneReadStream_Create(services(), nullptr), nullptr);
  EXPECT_EQ(ES_PlaneWriteStream_Create(nullptr, "x"), nullptr);
  EXPECT_EQ(ES_PlaneWriteSet_Create(services(), -1, nullptr), nullptr);
  EXPECT_EQ(ES_PlaneReadSet_Create(services(), 2, nullptr), nullptr);
}

TEST_F(PlaneStreams, CreateFailsCleanlyWhenMemoryRunsOut) {
  // Fill the pool, then free a little at a time until the create succeeds: every
  // failed attempt must leave the pool as it was.
  std::vector<void*> blocks = out_.fill(256);
  bool made = false;
  while (!blocks.empty() && !made) {
    SIF_Services_Free(services(), blocks.back());
    blocks.pop_back();
    int64_t inUse = out_.bytesInUse();
    // A long name is used so that its copy is one of the allocations the create needs.
    ES_PlaneStream* w = ES_PlaneWriteStream_Create(services(), path("a-rather-long-name").c_str());
    if (w == nullptr) {
      // A failed create must free anything it allocated before failing.
      EXPECT_EQ(out_.bytesInUse(), inUse);
      continue;
    }
    made = true;
    EXPECT_EQ(w->ops.Destroy(w), 0);
  }
  EXPECT_TRUE(made);
  out_.release(blocks);
}

// Each index i gets a writer and a reader on the same path, so the read set sees what the write
// set produced. With badThird, stream 2 points into a missing directory so its Open fails.
class PlaneSets : public PlaneStreams {
 protected:
  void makeStreams(int n, bool badThird = false) {
    for (int i = 0; i < n; ++i) {
      std::string p = badThird && i == 2 ? path("missing/p2") : path("p" + std::to_string(i));
      writers_.push_back(ES_PlaneWriteStream_Create(services(), p.c_str()));
      readers_.push_back(ES_PlaneReadStream_Create(services(), p.c_str()));
    }
    write_ = ES_PlaneWriteSet_Create(services(), n, writers_.data());
    read_ = ES_PlaneReadSet_Create(services(), n, readers_.data());
    ASSERT_NE(write_, nullptr);
    ASSERT_NE(read_, nullptr);
  }
  void TearDown() override {
    // Sets never own their streams.
    if (write_ != nullptr) {
      // The sets are destroyed first; destroying the writers afterwards removes the plane files,
      // which the files check below relies on.
      EXPECT_EQ(write_->ops.Destroy(write_), 0);
    }
    if (read_ != nullptr) {
      EXPECT_EQ(read_->ops.Destroy(read_), 0);
    }
    for (ES_PlaneStream* s : readers_) EXPECT_EQ(s->ops.Destroy(s), 0);
    for (ES_PlaneStream* s : writers_) EXPECT_EQ(s->ops.Destroy(s), 0);
    EXPECT_TRUE(out_.files().empty());
    PlaneStreams::TearDown();
  }
  std::vector<ES_PlaneStream*> writers_, readers_;
  ES_PlaneSet* write_ = nullptr;
  ES_PlaneSet* read_ = nullptr;
};

TEST_F(PlaneSets, ActiveCountBoundsEveryIndexedOperation) {
  makeStreams(4);
  ES_PlaneSet* s = write_;
  EXPECT_EQ(s->ops.Count(s), 4);
  // A new set has no active planes, so Get(0) returns null.
  EXPECT_EQ(s->ops.Active(s), 0);
  EXPECT_EQ(s->ops.Get(s, 0), nullptr);
  struct Case {
    int32_t n;
    int32_t result;
    int32_t active;
  };
  // Each case gives the requested count, the expected result and the active count afterwards. 5
  // exceeds the four streams and -1 is negative, so both are refused and active stays 4. 0 is
  // accepted.
  for (Case c : {Case{4, 0, 4}, Case{5, -1, 4}, Case{-1, -1, 4}, Case{2, 0, 2}, Case{0, 0, 0}}) {
    EXPECT_EQ(s->ops.SetActive(s, c.n), c.result) << c.n;
    EXPECT_EQ(s->ops.Active(s), c.active) << c.n;
  }
  ASSERT_EQ(s->ops.SetActive(s, 2), 0);
  // Get returns the stream at an index below the active count, and null for any other index.
  EXPECT_EQ(s->ops.Get(s, 1), writers_[1]);
  EXPECT_EQ(s->ops.Get(s, 2), nullptr);
  EXPECT_EQ(s->ops.Get(s, -1), nullptr);
  uint8_t byte = 7;
  EXPECT_EQ(s->ops.TransferOne(s, 2, &byte, 1), -1);
  EXPECT_EQ(s->ops.TransferOne(s, -1, &byte, 1), -1);
  // Active but not open: the transfer fails and nothing is written.
  EXPECT_EQ(s->ops.TransferOne(s, 0, &byte, 1), -1);
  // The failed transfers above created no file.
  EXPECT_TRUE(out_.files().empty());
}

TEST_F(PlaneSets, HeaderToEveryPlaneThenBlocksToOneAndSizesThroughTheReadSet) {
  makeStreams(4);
  ASSERT_EQ(write_->ops.SetActive(write_, 4), 0);
  ASSERT_EQ(write_->ops.OpenAll(write_), 0);
  std::vector<uint8_t> header = PatternBytes(16, 4);
  // TransferAll writes the same 16 bytes to every active plane. TransferOne then adds 3000 bytes
  // to plane 2 alone, so plane 2 holds 16 + 3000 = 3016.
  EXPECT_EQ(write_->ops.TransferAll(write_, header.data(), 16), 0);
  std::vector<uint8_t> block = PatternBytes(3000, 5);
  EXPECT_EQ(write_->ops.TransferOne(write_, 2, block.data(), 3000), 0);
  int64_t sizes[4] = {};
  EXPECT_EQ(write_->ops.Sizes(write_, sizes), 0);
  EXPECT_EQ(sizes[0], 16);
  EXPECT_EQ(sizes[2], 3016);
  EXPECT_EQ(write_->ops.CloseAll(write_), 0);
  // CloseAll fails when a plane is not open, as here after the first CloseAll.
  EXPECT_EQ(write_->ops.CloseAll(write_), -1);  // nothing open any more

  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> file = ReadFileBytes(path("p" + std::to_string(i)));
    std::vector<uint8_t> expected = header;
    if (i == 2) expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(file, expected) << i;
  }

  ASSERT_EQ(read_->ops.SetActive(read_, 3), 0);
  ASSERT_EQ(read_->ops.OpenAll(read_), 0);
  int64_t readSizes[4] = {-5, -5, -5, -5};
  // Sizes fills one entry per active plane. With 3 active, entry 3 keeps its -5.
  EXPECT_EQ(read_->ops.Sizes(read_, readSizes), 0);
  EXPECT_EQ(readSizes[0], 16);
  EXPECT_EQ(readSizes[1], 16);
  EXPECT_EQ(readSizes[2], 3016);
  EXPECT_EQ(readSizes[3], -5);  // not active: untouched
  std::vector<uint8_t> got(16);
  // Each of the 3 active planes reads 16 bytes into the same buffer; all start with the header, so
  // the buffer equals it.
  EXPECT_EQ(read_->ops.TransferAll(read_, got.data(), 16), 0);
  EXPECT_EQ(got, header);
  // Planes 0 and 1 are at their end: a whole transfer is no longer possible.
  EXPECT_EQ(read_->ops.TransferAll(read_, got.data(), 16), -1);
  EXPECT_EQ(read_->ops.CloseAll(read_), 0);
}

TEST_F(PlaneSets, OpenAllStopsAtTheFirstStreamThatFails) {
  makeStreams(4, true);
  ASSERT_EQ(write_->ops.SetActive(write_, 4), 0);
  // OpenAll opens in index order and stops at stream 2, so p0 and p1 exist but p3 was never
  // created.
  EXPECT_EQ(write_->ops.OpenAll(write_), -1);
  EXPECT_TRUE(out_.directory().contains("p0"));
  EXPECT_TRUE(out_.directory().contains("p1"));
  EXPECT_FALSE(out_.directory().contains("p3"));  // never reached
  uint8_t byte = 1;
  // TransferAll and CloseAll fail because stream 2 is not open. TearDown's writer Destroy still
  // removes p0 and p1.
  EXPECT_EQ(write_->ops.TransferAll(write_, &byte, 1), -1);
  EXPECT_EQ(write_->ops.CloseAll(write_), -1);  // stream 2 was never open
}

TEST_F(PlaneSets, EmptySet) {
  makeStreams(0);
  EXPECT_EQ(write_->ops.Count(write_), 0);
  EXPECT_EQ(write_->ops.SetActive(write_, 0), 0);
  EXPECT_EQ(write_->ops.SetActive(write_, 1), -1);
  EXPECT_EQ(write_->ops.OpenAll(write_), 0);
  // With zero planes, OpenAll, CloseAll and Sizes succeed without doing anything; Sizes even takes
  // a null array.
  EXPECT_EQ(write_->ops.Sizes(write_, nullptr), 0);
  EXPECT_EQ(write_->ops.CloseAll(write_), 0);
}

}  // namespace
