// A page shown twice, through the exports on the whole engine into a job's
// output file, for formats of both generations: the first show renders and
// writes the page, the second is refused with -1 and adds nothing to the
// output, and the page and the job then end as usual.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "support/JobRecords.h"
#include "support/TestDirectory.h"

namespace {

constexpr uint16_t kWidth = 96;
constexpr uint16_t kHeight = 40;

long long fileSize(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : -1;
}

struct Format {
  const char* name;
  int32_t formatterId, codecId;
  int32_t render[4], descriptor[4];
  int32_t tagMode;
};

const Format kFormats[] = {
    {"omba", 0, 1, {4, 4, 2, 3}, {4, 4, 2, 3}, 8},
    {"omba-sep", 0x6000, 1, {4, 4, 0, 0}, {4, 4, 0, 0}, 0},
    {"pdf", 0x6001, 0, {2, 4, 2, 1}, {2, 4, 2, 1}, 0},
    {"qpd", 0x6002, 1, {2, 4, 2, 1}, {2, 4, 2, 1}, 0},
    {"volmira", 0x6004, 4, {2, 4, 2, 1}, {2, 4, 2, 1}, 0},
    {"spandump", 0x6006, 0, {2, 4, 2, 1}, {2, 4, 2, 1}, 0},
    {"vantor", 0x6200, 0x2001, {4, 4, 0, 0}, {4, 4, 0, 0}, 0},
};

TEST(ShowPageTwice, TheSecondShowIsRefusedAndWritesNothing) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    TestDirectory dir;
    JobRecords records(dir);
    records.init.outputSize = 8 << 20;
    HB_JobParameters& job = records.job;
    job.formatterId = f.formatterId;
    job.codecId = f.codecId;
    job.tagMode1 = job.tagMode2 = f.tagMode;
    for (int i = 0; i < 4; ++i) {
      job.renderFormat1[i] = job.renderFormat2[i] = f.render[i];
      job.descriptorFormat1[i] = job.descriptorFormat2[i] = f.descriptor[i];
    }
    HB_Handle* handle = records.initialize();
    ASSERT_NE(handle, nullptr);
    // The test library holds no colour tables: colours stop before the set-up.
    RND_Cst_Write32(HB_Job_GetCstParameter(handle->jobContext)->block, RND_CST_GLOBAL_FLAGS,
                    RND_CST_GLOBAL_NO_SETUP | RND_CST_GLOBAL_NO_DEVICE);
    ASSERT_EQ(HB_StartJob(handle, 0), 0);
    HB_PageDescriptor d = MakePageDescriptor(kWidth, kHeight);
    HB_PageParameters p = MakePageParameters(kWidth, kHeight);
    ASSERT_EQ(HB_StartPage(handle, &d, nullptr, &p), 0);
    const uint8_t red[3] = {255, 0, 0};
    EXPECT_EQ(HB_SetSolidColor(handle, 3, 4, red), 0);
    EXPECT_EQ(HB_SetDrawMode(handle, 2), 0);
    EXPECT_EQ(HB_DrawRectangle(handle, 10, 5, 60, 30, 1), 0);
    const long long before = fileSize(records.outputPath);
    EXPECT_EQ(HB_ShowPage(handle), 0);
    const long long shown = fileSize(records.outputPath);
    EXPECT_GT(shown, before) << "the page was written";
    EXPECT_EQ(HB_ShowPage(handle), -1);
    EXPECT_EQ(fileSize(records.outputPath), shown) << "the second show wrote";
    EXPECT_EQ(HB_EndPage(handle, 0), 0);
    EXPECT_EQ(fileSize(records.outputPath), shown);
    EXPECT_EQ(HB_EndJob(handle), 0);
    EXPECT_EQ(HB_Finalize(handle), 0);
  }
}

}  // namespace
