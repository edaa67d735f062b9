// Job parameters into the two sink specs, the render parameter records and the
// fax flag; the codec parameter record; the plane files of the output streams;
// the engine's copy of the colour block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_JobOutput.h"
#include "support/JobRecords.h"
#include "support/OutputServices.h"
#include "support/SecondarySinkSpec.h"

namespace {

// Compares only the bit depth, the tag mode and the pixel format of two descriptors.
bool SameDescriptor(const ES_PageDescriptor& a, const ES_PageDescriptor& b) {
  return a.bitsPerComponent == b.bitsPerComponent && a.tagMode == b.tagMode &&
         ES_PixelFormat_Equal(a.pixelFormat, b.pixelFormat);
}

// Compares field by field, with memcmp only over the two sixteen-entry arrays.
void ExpectSameSpec(const ES_SinkSpec& a, const ES_SinkSpec& b) {
  EXPECT_EQ(a.formatterId, b.formatterId);
  EXPECT_EQ(a.option, b.option);
  EXPECT_EQ(0, std::memcmp(a.filterIds, b.filterIds, sizeof(a.filterIds)));
  EXPECT_EQ(0, std::memcmp(a.filterParameters, b.filterParameters, sizeof(a.filterParameters)));
  EXPECT_EQ(a.codecId, b.codecId);
  EXPECT_EQ(a.codecParameter, b.codecParameter);
  EXPECT_TRUE(SameDescriptor(a.descriptor1, b.descriptor1));
  EXPECT_TRUE(SameDescriptor(a.descriptor0, b.descriptor0));
  EXPECT_EQ(a.jobContext, b.jobContext);
  EXPECT_EQ(a.last, b.last);
}

// A job record whose every word is distinct: word i holds 1000 + i.
HB_JobParameters Numbered() {
  HB_JobParameters job;
  int32_t words[59];
  for (int32_t i = 0; i < 59; ++i) words[i] = 1000 + i;
  std::memcpy(&job, words, sizeof(job));
  return job;
}

// The mapping is as follows. Word 1 is the chain selector. Words 2–5, 12–15 and 11 form the first
// render record, and words 6–9, 18–21 and 17 the second. Words 10–15 and 16–21 are the two
// descriptors, 22 the formatter, 23 the option, 24–39 the filter ids, 40–55 their parameters,
// 56–57 the codec id and parameter, and 58 the last word. The secondary spec is the fixed one and
// takes nothing from the job.
TEST(JobParameters, BytesBecomeSpecsRenderWordsAndFaxFlag) {
  HB_JobParameters job = Numbered();
  HB_JobContext context{};
  ES_SinkSpec spec, secondary;
  EXPECT_EQ(HB_Job_BuildSinkSpec(&job, &spec, &secondary, &context), 0);

  ES_SinkSpec expected{};
  expected.formatterId = 1022;  // byte 88
  expected.option = 1023;
  for (int32_t i = 0; i < 16; ++i) {
    expected.filterIds[i] = 1024 + i;
    expected.filterParameters[i] = 1040 + i;
  }
  expected.codecId = 1056;
  expected.codecParameter = 1057;
  expected.descriptor1 = {1010, 1011, {1012, 1013, 1014, 1015}};
  expected.descriptor0 = {1016, 1017, {1018, 1019, 1020, 1021}};
  expected.jobContext = &context;
  expected.last = 1058;
  ExpectSameSpec(spec, expected);
  ExpectSameSpec(secondary, SecondarySinkSpec_Make());

  const int32_t first[9] = {1002, 1003, 1004, 1005, 1012, 1013, 1014, 1015, 1011};
  const int32_t second[9] = {1006, 1007, 1008, 1009, 1018, 1019, 1020, 1021, 1017};
  EXPECT_EQ(0, std::memcmp(context.rndParameter[0], first, sizeof(first)));
  EXPECT_EQ(0, std::memcmp(context.rndParameter[1], second, sizeof(second)));
  EXPECT_EQ(context.chainSelector, 1001);
  EXPECT_EQ(context.formatterId, 1022);
  EXPECT_EQ(context.codecParameter, 1057);
  EXPECT_EQ(context.chainFlag, 0);
  EXPECT_EQ(context.faxFlag, 0);

  // The fax filter anywhere among the sixteen.
  for (int32_t slot : {0, 7, 15}) {
    HB_JobContext fax{};
    HB_JobParameters withFax = job;
    withFax.filterIds[slot] = 0x3007;
    HB_Job_BuildSinkSpec(&withFax, &spec, &secondary, &fax);
    EXPECT_EQ(fax.faxFlag, 1) << slot;
  }
}

// Initialize builds the manager with the fixed secondary spec and a primary spec that points back
// at the job context. The manager is sized to the device maximum at 4 bytes per pixel, and the
// distributor serves as the job's edge-sink set.
TEST(JobParameters, TheManagerGetsTheSecondarySpec) {
  TestDirectory dir;
  JobRecords records(dir);
  HB_Handle* handle = records.initialize();
  ASSERT_NE(handle, nullptr);
  const ES_EdgeSink2Mgr* manager = handle->jobContext->manager;
  ASSERT_NE(manager, nullptr);
  ExpectSameSpec(manager->secondarySpec, SecondarySinkSpec_Make());
  EXPECT_EQ(manager->primarySpec.jobContext, handle->jobContext);
  EXPECT_EQ(manager->width, records.init.deviceMaxWidth);
  EXPECT_EQ(manager->height, records.init.deviceMaxHeight);
  EXPECT_EQ(manager->bytesPerPixel, 4);
  EXPECT_EQ(HB_Job_GetEdgeSinkSet(handle->jobContext), manager->distributor);
  EXPECT_EQ(HB_Finalize(handle), 0);
}

// Codecs 0x2001 and 0x2002 share one 29-word record. Every other id tried, including its
// neighbours 0x2000 and 0x2003, gets null.
TEST(JobParameters, CodecParameterRecord) {
  const int32_t* record = HB_Job_GetCodecParameter(0x2001);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(HB_Job_GetCodecParameter(0x2002), record);
  const int32_t expected[29] = {1,         8, 31, 31,        3,  31, INT32_MIN, 1,         1, 31,
                                31,        3, 31, INT32_MIN, 1,  5,  31,        31,        3, 31,
                                INT32_MIN, 1, 5,  31,        31, 3,  31,        INT32_MIN, 0};
  EXPECT_EQ(0, std::memcmp(record, expected, sizeof(expected)));
  for (int32_t id : {0, 1, 2, 0x2000, 0x2003, -1}) EXPECT_EQ(HB_Job_GetCodecParameter(id), nullptr);
}

struct PlaneCase {
  int32_t formatterId;
  int32_t codecId;
  int32_t codecParameter;
  int32_t result;
  int32_t planes;  // per round
};

// Each success opens a write set and a read set for each of two rounds, so files = 2 x planes. For
// example, 0x6100 with codec 0x2001 and parameter 4 gives 8 files. Parameter 0 still gives one
// plane, while 6, -1 and codec 0x2003 fail. Formatter 0x60FF opens no sets. Both the per-page and
// the per-job file setting give the same counts.
TEST(JobParameters, OutputStreamsMakeTwoRoundsOfPlaneFiles) {
  const PlaneCase cases[] = {
      {0x6100, 0x2001, 0, 0, 1},  {0x6100, 0x2001, 4, 0, 4},   {0x6100, 0x2002, 5, 0, 5},
      {0x6100, 0x2001, 6, -1, 0}, {0x6100, 0x2001, -1, -1, 0}, {0x6100, 0x2003, 0, -1, 0},
      {0x6100, 1, 3, 0, 1},       {0x60FF, 0x2001, 4, 0, 0},   {0x6201, 0x2001, 2, 0, 2},
  };
  for (bool perPage : {false, true}) {
    for (const PlaneCase& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << std::hex << c.formatterId << " codec " << c.codecId << std::dec
                   << " parameter " << c.codecParameter << " per page " << perPage);
      OutputServices out;
      const int64_t baseline = out.bytesInUse();
      HB_JobContext context{};
      context.services = out.get();
      context.fileBound = perPage ? 0 : 1;
      context.location[0] = 5;
      ES_SinkSpec spec{};
      spec.formatterId = c.formatterId;
      spec.codecId = c.codecId;
      spec.codecParameter = c.codecParameter;
      const int32_t result = HB_Job_CreateOutputStreams(&spec, &HB_Job_WriteFile, &context,
                                                        HB_Job_GetCodecParameter(c.codecId));
      EXPECT_EQ(result, c.result);
      // A failure leaves no page output, no files and no extra pool bytes.
      if (result != 0) {
        EXPECT_EQ(context.pageOutput, nullptr);
        EXPECT_TRUE(out.files().empty());
        EXPECT_EQ(out.bytesInUse(), baseline);
        continue;
      }
      ASSERT_NE(context.pageOutput, nullptr);
      // The page output reports location[0] (here 5) as its handle.
      EXPECT_EQ(context.pageOutput->ops.GetHandle(context.pageOutput), 5);
      EXPECT_EQ(out.files().size(), static_cast<size_t>(2 * c.planes));
      ES_PlaneSet* sets[4] = {context.planeWriteA, context.planeReadA, context.planeWriteB,
                              context.planeReadB};
      for (ES_PlaneSet* set : sets) {
        if (c.planes == 0) {
          EXPECT_EQ(set, nullptr);
        } else {
          ASSERT_NE(set, nullptr);
          EXPECT_EQ(set->ops.Count(set), c.planes);
        }
      }
      // Closing removes every plane file and returns all pool bytes.
      EXPECT_EQ(HB_Job_CloseOutputStreams(&context), 0);
      EXPECT_TRUE(out.files().empty());
      EXPECT_EQ(out.bytesInUse(), baseline);
    }
  }
}

TEST(JobParameters, OutputStreamsFailingForMemoryUndoEverything) {
  // Every pool size from too small to enough: each failure leaves no file and
  // no pool bytes behind.
  bool succeeded = false;
  // The pool grows from 102400 + 1024 bytes in 2048-byte steps until creation succeeds. With
  // parameter 5 that success gives 10 files. Every size before it must fail without leaving files
  // or bytes behind, and some size below the limit must succeed.
  for (size_t extra = 0; extra < 200000 && !succeeded; extra += 2048) {
    OutputServices out(102400 + 1024 + extra);
    const int64_t baseline = out.bytesInUse();
    HB_JobContext context{};
    context.services = out.get();
    context.fileBound = 1;
    ES_SinkSpec spec{};
    spec.formatterId = 0x6100;
    spec.codecId = 0x2001;
    spec.codecParameter = 5;
    const int32_t* record = HB_Job_GetCodecParameter(spec.codecId);
    if (HB_Job_CreateOutputStreams(&spec, &HB_Job_WriteFile, &context, record) == 0) {
      succeeded = true;
      EXPECT_EQ(out.files().size(), 10u);
      EXPECT_EQ(HB_Job_CloseOutputStreams(&context), 0);
    }
    EXPECT_TRUE(out.files().empty()) << extra;
    EXPECT_EQ(out.bytesInUse(), baseline) << extra;
  }
  EXPECT_TRUE(succeeded);
}

struct ColourCase {
  int32_t type;
  int32_t bits1;
  uint16_t callerMode;
  int32_t result;
  uint16_t mode;
};

// The mode written at 54 depends on the render type, the bit depth and the caller's mode. Type 0
// gives 5 at 8 bits and 4 at 1 bit, and type 2 gives 1. Type 3 at 8 bits gives 3, and type 4 turns
// caller mode 5 into 3. Type 4 with mode 6 and type 3 at 1 bit keep the caller's mode. Types 1, 5
// and -1 return -1 and keep it too. In every case the caller's block is untouched, word 0 becomes
// 0, 52 becomes 1, and bytes from 56 on are copied as they are.
TEST(JobParameters, ColourBlockCopy) {
  const ColourCase cases[] = {
      {0, 8, 0, 0, 5}, {0, 1, 0, 0, 4}, {2, 8, 9, 0, 1},  {3, 8, 0, 0, 3},  {4, 8, 5, 0, 3},
      {4, 8, 6, 0, 6}, {3, 1, 7, 0, 7}, {1, 8, 2, -1, 2}, {5, 8, 2, -1, 2}, {-1, 8, 2, -1, 2},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "type " << c.type << " bits " << c.bits1 << " mode " << c.callerMode);
    std::vector<uint8_t> caller(HB_COLOR_PARAMETERS_BYTES);
    // The pattern makes every byte differ, so a word that has bit 1 set shows whether it was
    // cleared.
    for (size_t i = 0; i < caller.size(); ++i) caller[i] = static_cast<uint8_t>(i * 7 + 3);
    RND_Cst_Write16(caller.data(), 54, c.callerMode);
    const std::vector<uint8_t> original = caller;
    HB_JobContext context{};
    context.chainSelector = 1;
    context.rndParameter[0][0] = c.type;
    context.rndParameter[1][0] = 2;  // not selected
    context.bitsPerComponent1 = c.bits1;
    std::vector<uint8_t> copy(HB_COLOR_PARAMETERS_BYTES);
    EXPECT_EQ(HB_Job_BuildColorParameters(caller.data(), copy.data(), &context), c.result);
    EXPECT_EQ(caller, original);
    EXPECT_EQ(RND_Cst_Read32(copy.data(), 0), 0u);
    EXPECT_EQ(RND_Cst_Read16(copy.data(), 52), 1);
    EXPECT_EQ(RND_Cst_Read16(copy.data(), 54), c.mode);
    // Words at 4, 8 and 12 lose bit 1 (value 2) on success and are copied unchanged on failure.
    for (int32_t offset : {4, 8, 12}) {
      const uint32_t word = RND_Cst_Read32(original.data(), offset);
      EXPECT_EQ(RND_Cst_Read32(copy.data(), offset), c.result == 0 ? (word & ~2u) : word);
    }
    EXPECT_EQ(0, std::memcmp(copy.data() + 56, original.data() + 56, copy.size() - 56));
  }

  // Which render parameter the selector and chain flag pick.
  struct Pick {
    int32_t selector, chainFlag;
    uint16_t mode;
  };
  // Selector 0 follows the chain flag: 1 picks the first record (type 2, mode 1) and 0 picks the
  // second (type 3, mode 3). Selector 1 picks the first and selector 2 the second, whatever the
  // flag.
  for (const Pick& p : {Pick{0, 1, 1}, Pick{0, 0, 3}, Pick{1, 0, 1}, Pick{2, 1, 3}}) {
    std::vector<uint8_t> caller(HB_COLOR_PARAMETERS_BYTES), copy(HB_COLOR_PARAMETERS_BYTES);
    HB_JobContext context{};
    context.chainSelector = p.selector;
    context.chainFlag = p.chainFlag;
    context.rndParameter[0][0] = 2;
    context.rndParameter[1][0] = 3;
    EXPECT_EQ(HB_Job_BuildColorParameters(caller.data(), copy.data(), &context), 0);
    EXPECT_EQ(RND_Cst_Read16(copy.data(), 54), p.mode) << p.selector << " " << p.chainFlag;
  }
}

}  // namespace
