// A job starts through the exports for every kind of page colour the job layer
// makes a colour block for: the colour set-up finds its tables in the job's
// resource library.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/HB_Exports.h"
#include "support/JobRecords.h"
#include "support/TestDirectory.h"

namespace {

struct ColourCase {
  const char* name;
  int32_t format[4];  // the render parameter: type, bytes per pixel, placement, order
};

TEST(ColourJobStart, JobStartsForTheJobLayersBlocks) {
  const ColourCase cases[] = {
      {"gray", {0, 1, 0, 0}},
      {"rgb", {2, 4, 2, 1}},
      {"cmy", {3, 4, 2, 3}},
      {"inks", {4, 4, 2, 3}},
  };
  // The tables the set-up copies or reads: tone tables, the set-up table and
  // the two default colour tables.
  std::vector<uint8_t> tone(1024), gray(256), setUp(64), table1(20428), table2(20428);
  for (int32_t i = 0; i < 256; ++i) gray[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestDirectory directory;
    TestResourceLibrary library;
    library.setBuffer(103, 4000, tone.data());
    for (int32_t n = 0; n < 4; ++n) library.setBuffer(103, 4500 + n, gray.data());
    library.setBuffer(107, 0, setUp.data());
    library.setBuffer(101, 1, table1.data());
    library.setBuffer(101, 2, table2.data());
    for (int32_t mode = 6; mode <= 15; ++mode) library.setNumber(109, mode, 1);

    JobRecords records(directory);
    std::memcpy(records.job.renderFormat1, c.format, sizeof(c.format));
    std::memcpy(records.job.renderFormat2, c.format, sizeof(c.format));
    HB_Handle* handle = records.initialize();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HB_StartJob(handle, 0), 0);
    EXPECT_EQ(HB_EndJob(handle), 0);
    EXPECT_EQ(HB_Finalize(handle), 0);
  }
}

// Without the library's tables the set-up cannot build the colour path and the
// job does not start.
TEST(ColourJobStart, JobWithoutItsTablesDoesNotStart) {
  TestDirectory directory;
  TestResourceLibrary library;
  JobRecords records(directory);
  HB_Handle* handle = records.initialize();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HB_StartJob(handle, 0), -1);
  EXPECT_EQ(HB_Finalize(handle), 0);
}

}  // namespace
