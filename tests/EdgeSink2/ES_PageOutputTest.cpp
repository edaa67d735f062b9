// The two page outputs: copying plane files to the write callback, and moving
// them to their final names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneReadStream.h"
#include "EdgeSink2/src/ES_PlaneRenameOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"
#include "tests/EdgeSink2/OutputCapture.h"
#include "tests/EdgeSink2/SinkTestServices.h"

namespace {

// Handle passed to the spool output at creation; the copy test checks each captured callback call
// against it.
constexpr int32_t HANDLE = 41;

// Fixture shared by both outputs. TearDown destroys the read set before the reader streams it
// refers to, and destroys the readers separately. It then requires pool usage to be back at the
// SetUp baseline, so any create or option that keeps memory after Destroy fails the test.
class PageOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capture's state is reached through static calls, so calls, bytes and failure settings
    // left by an earlier test are cleared before this one starts.
    OutputCapture::reset();
    // Read after the fixture's members exist, so TearDown's comparison only sees bytes the test
    // body allocated and did not free.
    baseline_ = out_.bytesInUse();
  }
  void TearDown() override {
    // Null when the test never called makePlanes, or when creating the set failed.
    if (read_ != nullptr) {
      EXPECT_EQ(read_->ops.Destroy(read_), 0);
    }
    for (ES_PlaneStream* s : readers_) EXPECT_EQ(s->ops.Destroy(s), 0);
    // Stays null in tests that destroy their own outputs, such as OptionsOfBothOutputs; destroying
    // those again here would fail.
    if (output_ != nullptr) {
      EXPECT_EQ(output_->ops.Destroy(output_), 0);
    }
    EXPECT_EQ(out_.bytesInUse(), baseline_) << "pool bytes leaked";
  }

  // Joins the test directory's path and the name by plain concatenation; every plane and target
  // file in these tests is named through it.
  std::string path(const std::string& name) const { return out_.directory().path() + name; }
  SIF_Services* services() const { return out_.get(); }

  // A read set over plane files p0.. with the given contents, all active.
  void makePlanes(const std::vector<std::vector<uint8_t>>& contents) {
    // Each content becomes file p<i>, including empty ones, and a read stream over that file is
    // kept in readers_ so TearDown can destroy it.
    for (size_t i = 0; i < contents.size(); ++i) {
      std::string p = path("p" + std::to_string(i));
      WriteWholeFile(p, contents[i]);
      readers_.push_back(ES_PlaneReadStream_Create(services(), p.c_str()));
    }
    // The set is built over the streams collected above. It is created only after the loop because
    // it takes the count and the array together.
    read_ =
        ES_PlaneReadSet_Create(services(), static_cast<int32_t>(readers_.size()), readers_.data());
    ASSERT_NE(read_, nullptr);
    // All planes are marked active so OutputPlanes sends each one; tests can lower the count later
    // to leave planes out.
    ASSERT_EQ(read_->ops.SetActive(read_, static_cast<int32_t>(readers_.size())), 0);
  }

  SinkTestServices out_;
  int64_t baseline_ = 0;
  std::vector<ES_PlaneStream*> readers_;
  ES_PlaneSet* read_ = nullptr;
  ES_PageOutput* output_ = nullptr;
};

// Packs a pointer into word 0 and a number into word 1. This is how the WRITE option takes bytes
// and count, and how SET_BASENAME takes its name.
ES_PageOutputArgs args(const void* p0, int64_t n1) {
  ES_PageOutputArgs a;
  a.word[0].pointer = p0;
  a.word[1].number = n1;
  return a;
}

TEST_F(PageOutputs, SpoolOutputCopiesPlanesWholeInOrderIn64KiBPieces) {
  std::vector<uint8_t> plane0 = PatternBytes(200000, 1);
  std::vector<uint8_t> plane1 = PatternBytes(16, 2);
  // Worked split of the planes: 200000 bytes go out as 65536 × 3 = 196608 plus a final 3392. The
  // 16-byte plane is one call, and the empty plane adds none. Pieces never span two planes.
  std::vector<uint8_t> plane2;  // an empty plane sends nothing
  makePlanes({plane0, plane1, plane2});
  output_ = ES_PlaneSpoolOutput_Create(&OutputCapture::write, HANDLE, 3, services());
  ASSERT_NE(output_, nullptr);
  EXPECT_EQ(output_->ops.GetWriteCallback(output_), &OutputCapture::write);
  EXPECT_EQ(output_->ops.GetHandle(output_), HANDLE);
  EXPECT_EQ(output_->ops.Reserved(output_), 0);

  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), 0);
  const OutputCapture& c = OutputCapture::get();
  // The 3392-byte tail of plane 0 and the 16 bytes of plane 1 are separate calls, even though they
  // would fit one 64 KiB piece.
  EXPECT_EQ(c.calls, (std::vector<uint32_t>{65536, 65536, 65536, 3392, 16}));
  std::vector<uint8_t> expected = plane0;
  expected.insert(expected.end(), plane1.begin(), plane1.end());
  EXPECT_EQ(c.bytes, expected);
  // Every callback call carries the handle given at creation.
  for (int32_t h : c.handles) EXPECT_EQ(h, HANDLE);
  // The files stay (the next page rewrites them), and are closed again.
  EXPECT_EQ(ReadFileBytes(path("p0")), plane0);
  // Closing the reader again fails, which shows OutputPlanes closed each plane stream after
  // copying it.
  EXPECT_EQ(readers_[0]->ops.Close(readers_[0]), -1);
  EXPECT_EQ(output_->ops.NextPage(output_), 0);

  // Only the active planes leave.
  OutputCapture::reset();
  // With no active planes, OutputPlanes succeeds without a single callback call.
  ASSERT_EQ(read_->ops.SetActive(read_, 0), 0);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), 0);
  EXPECT_TRUE(OutputCapture::get().calls.empty());
}

TEST_F(PageOutputs, SpoolOutputFailsThePageWhenAPlaneIsMissingOrAWriteFallsShort) {
  makePlanes({PatternBytes(100, 3), PatternBytes(100, 4)});
  output_ = ES_PlaneSpoolOutput_Create(&OutputCapture::write, HANDLE, 2, services());
  ASSERT_NE(output_, nullptr);
  // Snapshot of open descriptors, so each failure path can be checked for closing what it opened.
  std::vector<int> before = OpenDescriptors();

  // A plane file that cannot be opened is not skipped silently.
  ASSERT_EQ(unlink(path("p1").c_str()), 0);
  // A missing plane fails the whole page with -1. The descriptor check after it shows plane 0's
  // stream was not left open.
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), -1);
  EXPECT_EQ(OpenDescriptors(), before);

  // p1 is restored so the loop below fails only through the callback.
  WriteWholeFile(path("p1"), PatternBytes(100, 4));
  for (int mode = 0; mode < 2; ++mode) {
    OutputCapture::reset();
    // Mode 0 makes the callback accept one byte fewer than asked, and mode 1 makes the call
    // counted by failCall fail. Either way the page fails and no descriptor stays open.
    if (mode == 0) OutputCapture::get().shortBy = 1;
    if (mode == 1) OutputCapture::get().failCall = 1;
    EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), -1) << mode;
    EXPECT_EQ(OpenDescriptors(), before) << mode;
  }
  // A null set is refused rather than treated as no planes.
  EXPECT_EQ(output_->ops.OutputPlanes(output_, nullptr), -1);
}

TEST_F(PageOutputs, OptionsOfBothOutputs) {
  const std::string base = path("page");
  // The two outputs are held locally and destroyed at the end of each pass; output_ stays null, so
  // TearDown does not destroy them twice.
  ES_PageOutput* outputs[2] = {
      ES_PlaneSpoolOutput_Create(&OutputCapture::write, HANDLE, 1, services()),
      ES_PlaneRenameOutput_Create(&OutputCapture::write, HANDLE, 1, base.c_str(), services())};
  for (ES_PageOutput* o : outputs) {
    ASSERT_NE(o, nullptr);
    OutputCapture::reset();
    ES_PageOutputArgs handle;
    handle.word[0].number = 77;
    // SET_HANDLE reads its value from word 0 as a number; later writes carry the new handle.
    EXPECT_EQ(o->ops.Option(o, ES_PAGEOUTPUT_SET_HANDLE, &handle), 0);
    EXPECT_EQ(o->ops.GetHandle(o), 77);
    handle.word[0].number = int64_t{1} << 40;  // not a handle: refused, not wrapped
    EXPECT_EQ(o->ops.Option(o, ES_PAGEOUTPUT_SET_HANDLE, &handle), -1);
    EXPECT_EQ(o->ops.GetHandle(o), 77);

    // Ten bytes: "@PJL" (4), a space (1), "JOB" (3) and CR LF (2), matching the count passed in
    // word 1.
    const char text[] = "@PJL JOB\r\n";
    ES_PageOutputArgs write = args(text, 10);
    // WRITE hands the bytes to the write callback on the current handle, which is 77 after the
    // option above.
    EXPECT_EQ(o->ops.Option(o, ES_PAGEOUTPUT_WRITE, &write), 0);
    EXPECT_EQ(std::string(OutputCapture::get().bytes.begin(), OutputCapture::get().bytes.end()),
              "@PJL JOB\r\n");
    EXPECT_EQ(OutputCapture::get().handles.back(), 77);
    // A write the callback takes only in part fails the option, so WRITE needs the whole count. A
    // callback that refuses everything and a negative count fail the same way.
    OutputCapture::get().shortBy = 1;
    EXPECT_EQ(o->ops.Option(o, ES_PAGEOUTPUT_WRITE, &write), -1);
    OutputCapture::get().shortBy = 0;
    OutputCapture::get().failAll = true;
    EXPECT_EQ(o->ops.Option(o, ES_PAGEOUTPUT_WRITE, &write), -1);
    write = args(text, -1);
    EXPECT_EQ(o->ops.Option(o, ES_PAGEOUTPUT_WRITE, &write), -1);

    // Null name tables are accepted by both outputs, the spool output included.
    ES_PageOutputArgs names = args(nullptr, 0);
    EXPECT_EQ(o->ops.Option(o, ES_PAGEOUTPUT_SET_NAMES, &names), 0);
    ES_PageOutputArgs name = args("other", 0);
    EXPECT_EQ(o->ops.Option(o, ES_PAGEOUTPUT_SET_BASENAME, &name), 0);
    // Option codes other than the four used above are refused, and the output stays usable for
    // NextPage and Destroy.
    EXPECT_EQ(o->ops.Option(o, 4, &name), -1);
    EXPECT_EQ(o->ops.Option(o, -1, &name), -1);
    EXPECT_EQ(o->ops.NextPage(o), 0);
    EXPECT_EQ(o->ops.Destroy(o), 0);
  }
}

// ES_PageOutput_Write returns the byte count the callback reports taking. 8 asked with shortBy 3
// gives 5, and a refusing callback gives 0, with exactly one callback call each. A null callback
// and a count of 2^32 also give 0.
TEST_F(PageOutputs, WriteReportsTheBytesTheCallbackTook) {
  uint8_t bytes[8] = {};
  EXPECT_EQ(ES_PageOutput_Write(&OutputCapture::write, 3, bytes, 8), 8);
  OutputCapture::get().shortBy = 3;
  EXPECT_EQ(ES_PageOutput_Write(&OutputCapture::write, 3, bytes, 8), 5);
  OutputCapture::get().failAll = true;
  EXPECT_EQ(ES_PageOutput_Write(&OutputCapture::write, 3, bytes, 8), 0);
  EXPECT_EQ(OutputCapture::get().calls.size(), 3u);  // one call each, no second attempt
  EXPECT_EQ(ES_PageOutput_Write(nullptr, 3, bytes, 8), 0);
  EXPECT_EQ(ES_PageOutput_Write(&OutputCapture::write, 3, bytes, int64_t{1} << 32), 0);
}

// Fixture for the rename output, created with base names built through path() so targets land in
// the test directory.
class RenameOutput : public PageOutputs {
 protected:
  void make(const std::string& base) {
    output_ =
        ES_PlaneRenameOutput_Create(&OutputCapture::write, HANDLE, 4, base.c_str(), services());
    ASSERT_NE(output_, nullptr);
  }
  // The suffix table goes in word 0 and the extension table in word 1, each indexed by plane.
  // Either table may be null.
  void setNames(const char* const* suffixes, const char* const* extensions) {
    ES_PageOutputArgs a;
    a.word[0].pointer = suffixes;
    a.word[1].pointer = extensions;
    ASSERT_EQ(output_->ops.Option(output_, ES_PAGEOUTPUT_SET_NAMES, &a), 0);
  }
};

// Each plane i moves to base + suffix[i] + "." + extension[i], e.g. plane 0 to "page1_c.om2".
// After the move the source p<i> is gone and the write callback is never used.
TEST_F(RenameOutput, PlanesMoveToBaseSuffixAndExtension) {
  static const char* const suffixes[] = {"_c", "_m", "_y", "_k"};
  static const char* const extensions[] = {"om2", "om2", "om2", "om2"};
  std::vector<std::vector<uint8_t>> planes;
  for (uint32_t i = 0; i < 4; ++i) planes.push_back(PatternBytes(100 + i, i));
  makePlanes(planes);
  make(path("page1"));
  setNames(suffixes, extensions);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), 0);
  for (int i = 0; i < 4; ++i) {
    std::string name = std::string("page1") + suffixes[i] + ".om2";
    EXPECT_EQ(ReadFileBytes(path(name)), planes[i]) << name;
    EXPECT_FALSE(out_.directory().contains("p" + std::to_string(i)));
  }
  EXPECT_TRUE(OutputCapture::get().calls.empty());  // nothing through the callback
}

// With no suffix table the name is base + "." + extension, here "doc.omz". With neither table it
// is base plus a lone dot, "doc.".
TEST_F(RenameOutput, NoSuffixTableAndNoTablesAtAll) {
  static const char* const extensions[] = {"omz"};
  makePlanes({PatternBytes(10, 1)});
  make(path("doc"));
  setNames(nullptr, extensions);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), 0);
  EXPECT_TRUE(out_.directory().contains("doc.omz"));

  // The previous OutputPlanes moved p0 away, so the plane file is written again before the second
  // run.
  WriteWholeFile(path("p0"), PatternBytes(10, 2));
  setNames(nullptr, nullptr);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), 0);
  EXPECT_TRUE(out_.directory().contains("doc."));
}

TEST_F(RenameOutput, AnExistingTargetIsReplacedAtOnce) {
  static const char* const extensions[] = {"omz"};
  std::vector<uint8_t> fresh = PatternBytes(300, 9);
  makePlanes({fresh});
  // A larger, older target already exists at the name the plane will take.
  WriteWholeFile(path("doc.omz"), PatternBytes(5000, 8));
  struct stat planeStat;
  // The plane's inode is recorded before the move so the target can be matched to it afterwards.
  ASSERT_EQ(stat(path("p0").c_str(), &planeStat), 0);
  make(path("doc"));
  setNames(nullptr, extensions);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), 0);
  EXPECT_EQ(ReadFileBytes(path("doc.omz")), fresh);
  // Moved, not copied: the target is now the plane's own file.
  struct stat targetStat;
  ASSERT_EQ(stat(path("doc.omz").c_str(), &targetStat), 0);
  EXPECT_EQ(targetStat.st_ino, planeStat.st_ino);
  // The old target, p0 and any intermediate file are all gone; only the moved plane remains.
  EXPECT_EQ(out_.files(), (std::vector<std::string>{"doc.omz"}));
}

TEST_F(RenameOutput, NamesThatDoNotFitAreRefusedNeverShortened) {
  static const char* const extensions[] = {"omz"};
  makePlanes({PatternBytes(10, 1)});
  // The name must fit 260 bytes with its terminating zero.
  std::string dir = out_.directory().path();
  // Keeps the filler count 255 - dir.size() positive. The base is then 255 bytes long, and with
  // ".omz" the name is 259 bytes plus its terminating zero.
  ASSERT_LT(dir.size(), 200u);
  std::string fitting = dir + std::string(259 - 4 - dir.size(), 'a');  // + ".omz" = 259
  make(fitting);
  setNames(nullptr, extensions);
  char name[ES_PLANENAME_BYTES];
  EXPECT_EQ(
      ES_PlaneRenameOutput_BuildName(reinterpret_cast<ES_PlaneRenameOutput*>(output_), 0, name), 0);
  EXPECT_EQ(std::string(name), fitting + ".omz");

  // One more byte makes the name 260 bytes before its terminator. BuildName returns -1 and leaves
  // an empty string rather than a truncated name.
  std::string tooLong = fitting + "b";
  ES_PageOutputArgs a = args(tooLong.c_str(), 0);
  ASSERT_EQ(output_->ops.Option(output_, ES_PAGEOUTPUT_SET_BASENAME, &a), 0);
  EXPECT_EQ(
      ES_PlaneRenameOutput_BuildName(reinterpret_cast<ES_PlaneRenameOutput*>(output_), 0, name),
      -1);
  EXPECT_EQ(name[0], '\0');
  // The page fails before any move, so p0 is the only file left.
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), -1);
  EXPECT_EQ(out_.files(), (std::vector<std::string>{"p0"}));  // nothing moved or made

  // An extension that pushes the name over is refused the same way.
  a = args(fitting.c_str(), 0);
  // The base fits again, but the extension "omzz" is one byte longer than "omz" and brings the
  // name back to 260 bytes.
  ASSERT_EQ(output_->ops.Option(output_, ES_PAGEOUTPUT_SET_BASENAME, &a), 0);
  static const char* const longer[] = {"omzz"};
  setNames(nullptr, longer);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), -1);
  EXPECT_EQ(out_.files(), (std::vector<std::string>{"p0"}));
}

TEST_F(RenameOutput, WithoutABaseNameNothingIsMoved) {
  makePlanes({PatternBytes(10, 1)});
  output_ = ES_PlaneRenameOutput_Create(&OutputCapture::write, HANDLE, 1, nullptr, services());
  ASSERT_NE(output_, nullptr);
  // A rename output created without a base fails every page instead of inventing a name. A null
  // SET_BASENAME is refused and does not supply one either.
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), -1);
  ES_PageOutputArgs none = args(nullptr, 0);
  EXPECT_EQ(output_->ops.Option(output_, ES_PAGEOUTPUT_SET_BASENAME, &none), -1);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), -1);

  // A base name that cannot be kept for want of memory is a failure, not a
  // success that leaves the page to be named after nothing.
  ES_PageOutputArgs name = args("page", 0);
  ASSERT_EQ(output_->ops.Option(output_, ES_PAGEOUTPUT_SET_BASENAME, &name), 0);
  // Takes pool memory so that copying the longer name cannot be allocated. The blocks are released
  // right after the failed option.
  std::vector<void*> blocks = out_.fill(8);
  std::string longer = path("a-longer-page-name");
  name = args(longer.c_str(), 0);
  EXPECT_EQ(output_->ops.Option(output_, ES_PAGEOUTPUT_SET_BASENAME, &name), -1);
  out_.release(blocks);
  // After the failed SET_BASENAME, pages still fail and nothing is made from p0. The earlier
  // "page" base is not used.
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), -1);
  EXPECT_EQ(out_.files(), (std::vector<std::string>{"p0"}));
}

TEST_F(RenameOutput, AMissingPlaneFileFailsThePage) {
  static const char* const extensions[] = {"a", "b"};
  makePlanes({PatternBytes(10, 1), PatternBytes(10, 2)});
  ASSERT_EQ(unlink(path("p1").c_str()), 0);
  make(path("doc"));
  setNames(nullptr, extensions);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), -1);
  // Plane 0 is moved before the missing p1 fails the page, and that move is not undone.
  EXPECT_TRUE(out_.directory().contains("doc.a"));  // plane 0 went before the failure
}

TEST_F(RenameOutput, AcrossFileSystemsThePlaneIsCopiedAndReplacesTheTarget) {
  // The plane files live in the temporary directory; the targets go to another
  // file system where one exists.
  std::string other = "/dev/shm/pagekern-test-XXXXXX";
  // Skipped when /dev/shm is missing, shares a device with the test directory, or mkdtemp cannot
  // create the directory. mkdtemp fills the X's of `other` in place.
  struct stat tmpStat, shmStat;
  if (stat("/dev/shm", &shmStat) != 0 || stat(out_.directory().path().c_str(), &tmpStat) != 0 ||
      tmpStat.st_dev == shmStat.st_dev || mkdtemp(other.data()) == nullptr)
    GTEST_SKIP() << "no second file system";
  static const char* const extensions[] = {"omz", "om2"};
  std::vector<uint8_t> plane0 = PatternBytes(70000, 5), plane1 = PatternBytes(3, 6);
  makePlanes({plane0, plane1});
  // A distinctive mode on plane 0, checked on the copy below.
  ASSERT_EQ(chmod(path("p0").c_str(), 0640), 0);
  // An existing target on the other file system, which the copy must replace.
  WriteWholeFile(other + "/doc.omz", PatternBytes(10, 7));
  make(other + "/doc");
  setNames(nullptr, extensions);
  EXPECT_EQ(output_->ops.OutputPlanes(output_, read_), 0);
  EXPECT_EQ(ReadFileBytes(other + "/doc.omz"), plane0);
  EXPECT_EQ(ReadFileBytes(other + "/doc.om2"), plane1);
  struct stat copied;
  ASSERT_EQ(stat((other + "/doc.omz").c_str(), &copied), 0);
  // The copy keeps the source file's permission bits.
  EXPECT_EQ(copied.st_mode & 0777, 0640u);
  EXPECT_TRUE(out_.files().empty());  // the sources went
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(other))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"doc.om2", "doc.omz"}));  // no copy left over
  // The second directory sits outside the fixture's test directory, so the test removes it itself.
  std::filesystem::remove_all(other);
}

// Starting from a full pool, one block at a time is freed and a create attempted. The spool output
// is tried first, then the rename output. Each failed create must leave pool usage unchanged. The
// loop ends once both have been made and destroyed.
TEST_F(PageOutputs, CreateFailsCleanlyWhenMemoryRunsOut) {
  std::vector<void*> blocks = out_.fill(512);
  int made = 0;
  while (!blocks.empty() && made < 2) {
    SIF_Services_Free(services(), blocks.back());
    blocks.pop_back();
    int64_t inUse = out_.bytesInUse();
    ES_PageOutput* o = made == 0
                           ? ES_PlaneSpoolOutput_Create(&OutputCapture::write, 1, 1, services())
                           : ES_PlaneRenameOutput_Create(&OutputCapture::write, 1, 1,
                                                         "some-base-name", services());
    if (o == nullptr) {
      EXPECT_EQ(out_.bytesInUse(), inUse);
      continue;
    }
    EXPECT_EQ(o->ops.Destroy(o), 0);
    ++made;
  }
  EXPECT_EQ(made, 2);
  out_.release(blocks);
}

}  // namespace
