/*
 * Runs each case on both temporary-file managers through a fixture parameterised on a bool, where
 * true selects SIF. SetUp builds the matching memory pool over a fresh 1 MiB area, and the helpers
 * create, open and close through whichever manager the parameter picks, handing it around as
 * void*. The cases cover the directory length limit and the trailing-separator rule, and the
 * naming scheme for temporary files. They also check owner-only permissions, removal on close for
 * temporaries only, refusal to follow symbolic links, the 19-file limit with slot reuse, and
 * cleanup on destroy. A last case checks that a swapped file is not removed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

#include "services/HB_MemPool.h"
#include "services/HB_TempFileManager.h"
#include "services/SIF_MemPool.h"
#include "services/SIF_TempFileManager.h"
#include "support/TestDirectory.h"

namespace {

// Both managers behind one face, so every case runs on both.
class TempFiles : public ::testing::TestWithParam<bool> {
 protected:
  // Only the pool for this run's kind is initialised; the other pool pointer stays null.
  void SetUp() override {
    area_ = static_cast<uint8_t*>(std::aligned_alloc(16, kArea));
    sif_ = GetParam();
    if (sif_) {
      sifPool_ = SIF_MemPool_Init(area_, kArea);
    } else {
      hbPool_ = HB_MemPool_Init(area_, kArea);
    }
  }
  // Frees the area the pool lives in, after the test body has destroyed its manager.
  void TearDown() override { std::free(area_); }

  bool sif() const { return sif_; }
  std::string prefix() const { return sif_ ? "tmpsif_" : "tmphb_"; }
  // Longest directory string accepted, trailing separator included: 243 bytes for SIF, 244 for HB.
  size_t longest() const { return sif_ ? 243 : 244; }

  // Returns the manager as void*, so every helper casts it back to the type chosen by the
  // parameter.
  void* create(const std::string& dir) {
    return sif_ ? static_cast<void*>(SIF_TempFileManager_Create(sifPool_, dir.c_str()))
                : static_cast<void*>(HB_TempFileManager_Create(hbPool_, dir.c_str()));
  }
  void destroy(void* m) {
    if (sif_)
      SIF_TempFileManager_Destroy(static_cast<SIF_TempFileManager*>(m));
    else
      HB_TempFileManager_Destroy(static_cast<HB_TempFileManager*>(m));
  }
  FILE* temp(void* m) {
    return sif_ ? SIF_TempFileManager_CreateTempFile(static_cast<SIF_TempFileManager*>(m))
                : HB_TempFileManager_CreateTempFile(static_cast<HB_TempFileManager*>(m));
  }
  FILE* open(void* m, const char* name, const char* mode) {
    return sif_ ? SIF_TempFileManager_OpenFile(static_cast<SIF_TempFileManager*>(m), name, mode)
                : HB_TempFileManager_OpenFile(static_cast<HB_TempFileManager*>(m), name, mode);
  }
  int close(void* m, FILE* f) {
    return sif_ ? SIF_TempFileManager_CloseFile(static_cast<SIF_TempFileManager*>(m), f)
                : HB_TempFileManager_CloseFile(static_cast<HB_TempFileManager*>(m), f);
  }
  int makeName(void* m, char* name) {
    return sif_ ? SIF_TempFileManager_MakeUniqueName(static_cast<SIF_TempFileManager*>(m), name)
                : HB_TempFileManager_MakeUniqueName(static_cast<HB_TempFileManager*>(m), name);
  }
  int remove(void* m, const char* name) {
    return sif_ ? SIF_TempFileManager_RemoveFile(static_cast<SIF_TempFileManager*>(m), name)
                : HB_TempFileManager_RemoveFile(static_cast<HB_TempFileManager*>(m), name);
  }

  // 1 MiB, a multiple of 16 as aligned_alloc requires.
  static constexpr size_t kArea = 1 << 20;
  uint8_t* area_ = nullptr;
  bool sif_ = false;
  HB_MemPool* hbPool_ = nullptr;
  SIF_MemPool* sifPool_ = nullptr;
  // A fresh directory per test; its path ends in a separator, which DirectoryLengthAndSeparator
  // strips.
  TestDirectory dir_;
};

// Accepts the prefix plus exactly eight letters from a to m, for example "tmphb_" followed by
// "abcdefgh".
bool isRandomName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (name[i] < 'a' || name[i] > 'm') return false;
  return true;
}

TEST_P(TempFiles, DirectoryLengthAndSeparator) {
  // Filled with 'd' and ending in '/', so only the length decides acceptance.
  std::string accepted(longest(), 'd');
  accepted.back() = '/';
  void* m = create(accepted);
  EXPECT_NE(m, nullptr);
  destroy(m);
  std::string refused(longest() + 1, 'd');
  refused.back() = '/';
  EXPECT_EQ(create(refused), nullptr);
  // Without its trailing separator the files would land beside the directory.
  std::string bare = dir_.path().substr(0, dir_.path().size() - 1);
  EXPECT_EQ(create(bare), nullptr);
}

TEST_P(TempFiles, NamesCreationAndRemovalOnClose) {
  void* m = create(dir_.path());
  FILE* first = temp(m);
  ASSERT_NE(first, nullptr);
  // The first temporary file always gets the fixed name prefix plus "data".
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{prefix() + "data"});
  FILE* second = temp(m);
  ASSERT_NE(second, nullptr);
  auto entries = dir_.entries();
  ASSERT_EQ(entries.size(), 2u);
  // Directory order is not fixed, so the test takes whichever entry is not the fixed name.
  std::string other = entries[0] == prefix() + "data" ? entries[1] : entries[0];
  EXPECT_TRUE(isRandomName(other, prefix())) << other;
  // Owner-only permissions and a working read/write stream.
  struct stat st;
  ASSERT_EQ(stat((dir_.path() + other).c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(fwrite("abc", 1, 3, second), 3u);
  rewind(second);
  char back[4] = {};
  ASSERT_EQ(fread(back, 1, 3, second), 3u);
  EXPECT_STREQ(back, "abc");
  EXPECT_EQ(close(m, first), 0);
  EXPECT_EQ(close(m, second), 0);
  // Both were temporaries, so closing removes their files.
  EXPECT_TRUE(dir_.entries().empty());
  destroy(m);
}

TEST_P(TempFiles, ReservedNamesAndOpenedFiles) {
  void* m = create(dir_.path());
  // Occupies the fixed name, so MakeUniqueName has to produce a random one.
  dir_.touch(prefix() + "data");  // someone else's file
  // 32 bytes hold the longest prefix of 7 characters, 8 letters and the terminator.
  char name[32];
  ASSERT_EQ(makeName(m, name), 0);
  EXPECT_TRUE(isRandomName(name, prefix())) << name;
  // The reserved name already exists as an empty file.
  EXPECT_TRUE(dir_.contains(name));  // the empty reservation
  // A file opened by name is not temporary: closing leaves it.
  FILE* f = open(m, name, "w+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(close(m, f), 0);
  EXPECT_TRUE(dir_.contains(name));
  // Removing by name.
  EXPECT_EQ(remove(m, name), 0);
  EXPECT_FALSE(dir_.contains(name));
  // The name is gone, so a second removal fails.
  EXPECT_NE(remove(m, name), 0);
  // A name that makes the path too long is refused.
  std::string longName(260 - dir_.path().size() - 1, 'n');
  EXPECT_EQ(open(m, longName.c_str(), "wb"), nullptr);
  // A file the manager does not know is just closed.
  FILE* foreign = fopen((dir_.path() + "foreign").c_str(), "wb");
  EXPECT_EQ(close(m, foreign), 0);
  EXPECT_TRUE(dir_.contains("foreign"));
  destroy(m);
}

TEST_P(TempFiles, OpeningDoesNotFollowSymbolicLinks) {
  void* m = create(dir_.path());
  TestDirectory elsewhere;
  std::string target = elsewhere.path() + "victim";
  // The link points at a file that does not yet exist elsewhere. A followed link would create that
  // file.
  ASSERT_EQ(symlink(target.c_str(), (dir_.path() + "link").c_str()), 0);
  EXPECT_EQ(open(m, "link", "wb"), nullptr);
  EXPECT_FALSE(elsewhere.contains("victim"));
  // The exclusive create refuses a planted link under the first temporary name.
  ASSERT_EQ(symlink(target.c_str(), (dir_.path() + prefix() + "data").c_str()), 0);
  FILE* f = temp(m);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(elsewhere.contains("victim"));
  EXPECT_EQ(close(m, f), 0);
  destroy(m);
}

TEST_P(TempFiles, AtMostNineteenOpenAndReleasedSlotsAreReused) {
  void* m = create(dir_.path());
  std::vector<FILE*> files;
  for (int i = 0; i < 19; ++i) {
    FILE* f = temp(m);
    ASSERT_NE(f, nullptr) << i;
    files.push_back(f);
  }
  // With 19 files open, both temporary creation and opening by name are refused.
  EXPECT_EQ(temp(m), nullptr);
  EXPECT_EQ(open(m, "x", "wb"), nullptr);
  EXPECT_EQ(dir_.entries().size(), 19u);  // the refused create left nothing
  // Closing some makes room again, as many as were closed.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(close(m, files[static_cast<size_t>(i)]), 0);
  // Each of the five closed slots serves exactly one new file.
  for (int i = 0; i < 5; ++i) {
    FILE* f = temp(m);
    ASSERT_NE(f, nullptr) << i;
    files[static_cast<size_t>(i)] = f;
  }
  EXPECT_EQ(temp(m), nullptr);
  for (FILE* f : files) EXPECT_EQ(close(m, f), 0);
  EXPECT_TRUE(dir_.entries().empty());
  // Many open/close rounds never exhaust the manager.
  for (int i = 0; i < 100; ++i) {
    FILE* f = temp(m);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(close(m, f), 0);
  }
  destroy(m);
}

TEST_P(TempFiles, DestroyClosesEverythingAndRemovesTemporaryFiles) {
  // Snapshot of open descriptors, so the test can show that destroy closes every file the manager
  // opened.
  std::vector<int> before = OpenDescriptors();
  void* m = create(dir_.path());
  ASSERT_NE(temp(m), nullptr);
  ASSERT_NE(temp(m), nullptr);
  ASSERT_NE(open(m, "kept", "wb"), nullptr);
  destroy(m);
  EXPECT_EQ(OpenDescriptors(), before);
  // The file opened by name survives destroy; both temporaries are removed.
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"kept"});
}

TEST_P(TempFiles, ASwappedFileIsNotRemoved) {
  void* m = create(dir_.path());
  FILE* f = temp(m);
  ASSERT_NE(f, nullptr);
  std::string path = dir_.path() + prefix() + "data";
  // Another party replaces the name with a file of its own.
  ASSERT_EQ(unlink(path.c_str()), 0);
  dir_.touch(prefix() + "data");
  // The close reports failure and leaves the replacement file in place, and destroy also leaves
  // it.
  EXPECT_NE(close(m, f), 0);
  EXPECT_TRUE(dir_.contains(prefix() + "data"));
  destroy(m);
  EXPECT_TRUE(dir_.contains(prefix() + "data"));
}

// false runs the HB manager and true the SIF manager, and the test names are suffixed to match.
INSTANTIATE_TEST_SUITE_P(BothManagers, TempFiles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SIF" : "HB"; });

}  // namespace
