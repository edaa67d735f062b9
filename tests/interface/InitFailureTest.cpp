// Every step of HB_Initialize failing leaves nothing behind: no handle, no
// descriptor, no temporary or output file beyond what the caller had, no
// library loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "support/JobRecords.h"

namespace {

TEST(InitFailure, OutputAreaShrunkStepByStep) {
  // In 1 KiB steps from an area too small for the output pool up to one that
  // holds the job context, the streams, the manager, its chains and the colour
  // object: each size either fails cleanly or gives a working engine.
  for (bool spool : {false, true}) {
    int failures = 0;
    bool succeeded = false;
    for (uint32_t size = 100000; size < (1u << 20) && !succeeded; size += 1024) {
      TestDirectory dir;
      JobRecords records(dir);
      int fds[2] = {-1, -1};
      if (spool) {
        ASSERT_EQ(pipe(fds), 0);
        records.bindSpool(fds[1]);
      }
      records.init.outputSize = size;
      records.init.deviceMaxWidth = 256;  // small line pool: fewer sizes to walk
      records.init.deviceMaxHeight = 256;
      const std::vector<int> before = OpenDescriptors();
      HB_Handle* handle = records.initialize();
      if (handle != nullptr) {
        succeeded = true;
        EXPECT_EQ(HB_Finalize(handle), 0);
      } else {
        ++failures;
      }
      ExpectNothingBound(dir, before);
      if (spool) {
        close(fds[0]);
        close(fds[1]);
      }
    }
    EXPECT_TRUE(succeeded) << spool;
    EXPECT_GT(failures, 10) << spool;
  }
}

struct MissingCase {
  const char* what;
  void (*change)(JobRecords&);
};

const MissingCase kMissing[] = {
    {"resource library without RES_GetNumber",
     [](JobRecords& r) { r.setResourcePath(TestResourceLibraryPath(false)); }},
    {"resource library that does not load",
     [](JobRecords& r) { r.setResourcePath(r.outputPath + ".none.so"); }},
    {"resource path empty", [](JobRecords& r) { r.setResourcePath(""); }},
    {"resource path unterminated",
     [](JobRecords& r) { std::memset(r.resource.data() + 4, 'x', r.resource.size() - 4); }},
    {"spool plug-in without SO_WriteSpool",
     [](JobRecords& r) {
       r.bindSpool(1);
       SetPathField(r.output.spoolPath, TestResourceLibraryPath());
     }},
    {"spool plug-in that does not load",
     [](JobRecords& r) {
       r.bindSpool(1);
       SetPathField(r.output.spoolPath, "/nonexistent/libspoolkern.so");
     }},
    {"output file that cannot be opened",
     [](JobRecords& r) {
       r.bindPerPage();  // no plug-in: the file is bound
       SetPathField(r.output.filePath, r.outputPath + "/sub/file");
     }},
    {"unknown formatter", [](JobRecords& r) { r.job.formatterId = 0x7777; }},
    {"plane formatter with too many planes",
     [](JobRecords& r) {
       r.job.formatterId = 0x6100;
       r.job.codecId = 0x2001;
       r.job.codecParameter = 6;
     }},
};

class Missing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(Missing, InitialisationFailsAndUndoesEverything) {
  for (bool spool : {false, true}) {
    TestDirectory dir;
    JobRecords records(dir);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    if (spool) records.bindSpool(fds[1]);
    GetParam().change(records);
    const std::vector<int> before = OpenDescriptors();
    EXPECT_EQ(records.initialize(), nullptr) << spool;
    ExpectNothingBound(dir, before);
    close(fds[0]);
    close(fds[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Records, Missing, ::testing::ValuesIn(kMissing),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST(InitFailure, MissingRecordsAreRefused) {
  TestDirectory dir;
  JobRecords r(dir);
  const std::vector<int> before = OpenDescriptors();
  EXPECT_EQ(HB_Initialize(&r.init, nullptr, &r.job, r.colour.data(), nullptr, r.resource.data()),
            nullptr);
  EXPECT_EQ(HB_Initialize(&r.init, &r.output, nullptr, r.colour.data(), nullptr, r.resource.data()),
            nullptr);
  EXPECT_EQ(HB_Initialize(&r.init, &r.output, &r.job, nullptr, nullptr, r.resource.data()),
            nullptr);
  EXPECT_EQ(HB_Initialize(&r.init, &r.output, &r.job, r.colour.data(), nullptr, nullptr), nullptr);
  ExpectNothingBound(dir, before);
  EXPECT_FALSE(dir.contains("job.out"));
}

TEST(InitFailure, CallersRecordsStayUnchanged) {
  TestDirectory dir;
  JobRecords r(dir);
  const JobRecords copy = r;
  HB_Handle* handle = r.initialize();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(std::memcmp(&r.output, &copy.output, sizeof(r.output)), 0);
  EXPECT_EQ(std::memcmp(&r.job, &copy.job, sizeof(r.job)), 0);
  EXPECT_EQ(r.colour, copy.colour);
  // The context's copy holds the descriptor it opened.
  EXPECT_GE(handle->jobContext->output.handle, 0);
  EXPECT_EQ(HB_Finalize(handle), 0);
}

}  // namespace
