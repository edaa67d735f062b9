// The start of a Vantor device job through the exports: a job whose page
// descriptors mix 1-bit and 8-bit pages cannot be served (the screen filter
// its 1-bit pages need would screen its 8-bit pages too, whose lines the codec
// then refuses), so HB_StartJob refuses it at once instead of every page
// failing; descriptors of one depth start as before. A refused job writes
// nothing and ends cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "support/JobRecords.h"
#include "support/TestDirectory.h"

namespace {

long fileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

TEST(DeviceJobStart, AVantorJobOfMixedDepthsIsRefusedAtItsStart) {
  const int32_t inks[4] = {4, 4, 0, 1};
  struct Case {
    int32_t bitsFirst, bitsSecond;
    std::vector<int32_t> filters;
    int32_t started;
  };
  const Case cases[] = {
      {8, 8, {}, 0},
      {1, 1, {0x3005}, 0},
      {8, 1, {0x3005}, -1},
      {1, 8, {0x3005}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitsFirst << " and " << c.bitsSecond << " bits");
    TestDirectory dir;
    JobRecords records(dir);
    records.init.outputSize = 8 << 20;  // the device sink's codec and recompressor
    HB_JobParameters& job = records.job;
    job.formatterId = 0x6200;
    job.codecId = 0x2001;
    job.codecParameter = 1;
    job.tagMode1 = job.tagMode2 = 0;
    job.bitsPerComponent1 = c.bitsFirst;
    job.bitsPerComponent2 = c.bitsSecond;
    std::copy(inks, inks + 4, job.renderFormat1);
    std::copy(inks, inks + 4, job.renderFormat2);
    std::copy(inks, inks + 4, job.descriptorFormat1);
    std::copy(inks, inks + 4, job.descriptorFormat2);
    for (size_t i = 0; i < c.filters.size(); ++i) {
      job.filterIds[i] = c.filters[i];
      job.filterParameters[i] = 0;
    }
    HB_Handle* handle = records.initialize();
    ASSERT_NE(handle, nullptr);
    // The test library holds no colour tables: colours stop before the set-up.
    RND_Cst_Write32(HB_Job_GetCstParameter(handle->jobContext)->block, RND_CST_GLOBAL_FLAGS,
                    RND_CST_GLOBAL_NO_SETUP | RND_CST_GLOBAL_NO_DEVICE);
    EXPECT_EQ(HB_StartJob(handle, 0), c.started);
    EXPECT_EQ(HB_EndJob(handle), 0);
    EXPECT_EQ(HB_Finalize(handle), 0);
    EXPECT_EQ(fileSize(records.outputPath), 0) << "a job without pages writes nothing";
  }
}

}  // namespace
