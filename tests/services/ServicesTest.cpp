/*
 * Tests the services layer built over two caller-supplied memory areas, a display-list area and a
 * raster area, each allocated by Areas and passed to Create in that order together with a kind and
 * a temporary-file directory. The tests expect Create to place the services object at the start of
 * the display-list area. They expect UseRasterArea and UseDisplayListArea to switch both
 * allocations and temporary-file handling between the two areas. Lending the display-list free
 * area should block that area's allocations until the area is returned. Trace calls should write
 * nothing unless a message sink is attached.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/PK_MessageSink.h"
#include "services/HB_Services.h"
#include "services/SIF_Services.h"
#include "support/TestDirectory.h"

namespace {

// Owns both areas for one test and frees them on destruction; both sizes are multiples of 16, as
// aligned_alloc requires of its size.
struct Areas {
  size_t dlBytes = 1 << 20;
  size_t rasterBytes = 512 * 1024;
  // The byte counts are declared before the pointers, so they are already set when these
  // initialisers run.
  uint8_t* dl = static_cast<uint8_t*>(std::aligned_alloc(16, dlBytes));
  uint8_t* raster = static_cast<uint8_t*>(std::aligned_alloc(16, rasterBytes));
  ~Areas() {
    std::free(dl);
    std::free(raster);
  }
  bool inDl(const void* p) const { return p >= dl && p < dl + dlBytes; }
  bool inRaster(const void* p) const { return p >= raster && p < raster + rasterBytes; }
};

// Kind defaults to 2, which Create accepts, as the later tests show.
HB_Services* makeServices(Areas& a, const std::string& dir, int kind = 2) {
  void* areas[2] = {a.dl, a.raster};
  size_t sizes[2] = {a.dlBytes, a.rasterBytes};
  return HB_Services_Create(areas, sizes, kind, dir.c_str());
}

TEST(Services, KindsAndSizes) {
  TestDirectory dir;
  Areas a;
  // Of the kinds tried, HB accepts only 2 and 3.
  for (int kind : {0, 1, 4}) EXPECT_EQ(makeServices(a, dir.path(), kind), nullptr) << kind;
  HB_Services* s = makeServices(a, dir.path(), 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(static_cast<void*>(s), a.dl);
  // The pool gets what is left after the services header, rounded up to 8 bytes: a 100-byte header
  // would take 104.
  EXPECT_EQ(HB_Services_GetDisplayListPoolSize(s),
            static_cast<int32_t>(a.dlBytes - ((sizeof(HB_Services) + 7) / 8 * 8)));
  HB_Services_Destroy(s);
  // A raster area below the pool minimum.
  Areas small;
  // Only the size passed to Create shrinks, one byte short of 102400. The buffer stays 512 KiB, so
  // freeing it is unaffected.
  small.rasterBytes = 102399;
  EXPECT_EQ(makeServices(small, dir.path()), nullptr);

  uint8_t* out = static_cast<uint8_t*>(std::aligned_alloc(16, 1 << 20));
  void* outAreas[1] = {out};
  size_t outSizes[1] = {1 << 20};
  // SIF accepts kind 1 and refuses 0 and 2.
  for (int kind : {0, 2})
    EXPECT_EQ(SIF_Services_Create(outAreas, outSizes, kind, dir.path().c_str()), nullptr);
  SIF_Services* sif = SIF_Services_Create(outAreas, outSizes, 1, dir.path().c_str());
  ASSERT_NE(sif, nullptr);
  void* block = SIF_Services_Alloc(sif, 100);
  // Strictly above the area start, because the services object occupies the front of the area.
  EXPECT_TRUE(block > out && block < out + (1 << 20));
  SIF_Services_Free(sif, block);
  SIF_Services_Destroy(sif);
  std::free(out);
}

TEST(Services, SwitchingAreasMovesAllocationsAndFiles) {
  TestDirectory dir;
  Areas a;
  HB_Services* s = makeServices(a, dir.path());
  ASSERT_NE(s, nullptr);
  void* fromDl = HB_Services_Alloc(s, 64);
  EXPECT_TRUE(a.inDl(fromDl));
  FILE* dlFile = HB_Services_CreateTempFile(s);
  ASSERT_NE(dlFile, nullptr);

  HB_Services_UseRasterArea(s);
  void* fromRaster = HB_Services_Alloc(s, 64);
  EXPECT_TRUE(a.inRaster(fromRaster));
  // The raster-area manager has its own slots and knows nothing of the
  // display-list file: closing it there just closes it (and leaves the file).
  FILE* rasterFile = HB_Services_CreateTempFile(s);
  ASSERT_NE(rasterFile, nullptr);
  // One file from each manager now sits in the directory.
  EXPECT_EQ(dir.entries().size(), 2u);
  EXPECT_EQ(HB_Services_CloseFile(s, rasterFile), 0);
  EXPECT_EQ(dir.entries().size(), 1u);
  HB_Services_Free(s, fromRaster);

  HB_Services_UseDisplayListArea(s);
  EXPECT_TRUE(a.inDl(HB_Services_Alloc(s, 64)));
  // The display-list manager created this file, so closing it here also removes it.
  EXPECT_EQ(HB_Services_CloseFile(s, dlFile), 0);
  EXPECT_TRUE(dir.entries().empty());
  HB_Services_Destroy(s);
}

TEST(Services, RenderCallSequenceWithALentDisplayList) {
  TestDirectory dir;
  Areas a;
  HB_Services* s = makeServices(a, dir.path());
  void* address = nullptr;
  int32_t size = 0;
  // Lent while the display-list area is active. Switching to the raster area still lets
  // allocations succeed there.
  HB_Services_LendFreeArea(s, &address, &size);
  EXPECT_GT(size, 0);
  HB_Services_UseRasterArea(s);
  EXPECT_TRUE(a.inRaster(HB_Services_Alloc(s, 100)));  // the raster area serves
  HB_Services_UseDisplayListArea(s);
  // Switching back does not end the loan, so both ends of the display-list pool refuse until
  // ReturnFreeArea.
  EXPECT_EQ(HB_Services_Alloc(s, 100), nullptr);  // still lent
  EXPECT_EQ(HB_Services_AllocHigh(s, 100), nullptr);
  HB_Services_ReturnFreeArea(s);
  EXPECT_TRUE(a.inDl(HB_Services_Alloc(s, 100)));
  HB_Services_Destroy(s);
}

TEST(Services, TraceEntriesWriteNothingUnlessASinkIsAttached) {
  TestDirectory dir;
  Areas a;
  HB_Services* s = makeServices(a, dir.path());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(HB_Services_Trace(s, "ERR:%s,%d\n", "PageManager/src/PM_PageManager", 7), 0);
  // SIF tracing accepts a null services pointer.
  EXPECT_EQ(SIF_Services_Trace(nullptr, "EdgeSink : %s", "x"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  std::vector<std::pair<int, std::string>> seen;
  // A lambda without captures converts to the sink's function pointer, and the vector is passed as
  // its argument.
  PK_MessageSink_Attach(
      [](void* arg, int kind, const char* text) {
        static_cast<std::vector<std::pair<int, std::string>>*>(arg)->emplace_back(kind, text);
      },
      &seen);
  HB_Services_Trace(s, "ERR:%s,%d\n", "PageManager/src/PM_PageManager", 7);
  SIF_Services_Trace(nullptr, "EdgeSink : %s", "Fatal Error at x, 1\n");
  // Detached before the asserts, so no later trace writes into this soon-dead vector.
  PK_MessageSink_Attach(nullptr, nullptr);
  ASSERT_EQ(seen.size(), 2u);
  // Each entry carries the kind of its source and the text after formatting.
  EXPECT_EQ(seen[0], std::make_pair(int(PK_MESSAGE_HB_TRACE),
                                    std::string("ERR:PageManager/src/PM_PageManager,7\n")));
  EXPECT_EQ(seen[1], std::make_pair(int(PK_MESSAGE_SIF_TRACE),
                                    std::string("EdgeSink : Fatal Error at x, 1\n")));
  HB_Services_Destroy(s);
}

TEST(Services, FileWrappers) {
  TestDirectory dir;
  Areas a;
  HB_Services* s = makeServices(a, dir.path());
  FILE* f = HB_Services_CreateTempFile(s);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(HB_Services_WriteFile(s, "0123456789", 1, 10, f), 10u);
  // Whence 0 and 2 are the usual values for seeking from the start and from the end.
  EXPECT_EQ(HB_Services_SeekFile(s, f, 4, 0), 0);
  EXPECT_EQ(HB_Services_TellFile(s, f), 4);
  char buf[3] = {};
  EXPECT_EQ(HB_Services_ReadFile(s, buf, 1, 2, f), 2u);
  EXPECT_EQ(std::string(buf), "45");
  // One byte back from the end of the 10-byte file lands at offset 9.
  EXPECT_EQ(HB_Services_SeekFile(s, f, -1, 2), 0);
  EXPECT_EQ(HB_Services_TellFile(s, f), 9);
  // An unknown whence value is refused.
  EXPECT_NE(HB_Services_SeekFile(s, f, 0, 7), 0);
  EXPECT_GE(HB_Services_FileNumber(s, f), 0);
  EXPECT_STREQ(HB_Services_GetTempDirectory(s), dir.path().c_str());
  EXPECT_EQ(HB_Services_CloseFile(s, f), 0);
  HB_Services_Destroy(s);
}

}  // namespace
