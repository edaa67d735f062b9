// The device registry: for each device type code, what creating, asking for
// the capability record, attaching and checking give, directly and through the
// edge-sink factories that hand the codes over.
#include <gtest/gtest.h>

#include <cstring>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_EdgeSink2.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_Filter2.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "devices/src/SIF_ES_FerlinEncoder.h"
#include "devices/src/SIF_ES_Registry.h"
#include "support/OutputServices.h"
#include "tests/EdgeSink2/OutputCapture.h"

namespace {

// Compares the whole record byte for byte, so every field has to match. The ASSERT returns only
// from this helper, so the calling test goes on to its next row. The type is printed in hex.
void expectCaps(const ES_StageCaps* caps, ES_StageCaps expected, int32_t type) {
  ASSERT_NE(caps, nullptr) << std::hex << type;
  EXPECT_EQ(std::memcmp(caps, &expected, sizeof(expected)), 0) << std::hex << type;
}

// For each filter type 0x3001 to 0x3007, the first lookup checks the record's contents. The second
// checks that the first- and second-level lookups return the same pointer, not just equal records.
TEST(DeviceRegistry, CapabilityRecords) {
  struct Row {
    int32_t type;
    ES_StageCaps caps;
  };
  const Row filters2[] = {
      {0x3001, {7, 1, 1, 0, 0, 0, 1, 1}}, {0x3002, {7, 1, 1, 0, 0, 0, 1, 1}},
      {0x3003, {7, 1, 1, 0, 0, 0, 1, 1}}, {0x3004, {7, 1, 1, 0, 0, 0, 1, 1}},
      {0x3005, {1, 3, 1, 1, 0, 0, 1, 1}}, {0x3006, {7, 1, 0, 0, 0, 0, 1, 1}},
      {0x3007, {7, 1, 0, 0, 0, 0, 1, 1}},
  };
  for (const Row& r : filters2) {
    expectCaps(SIF_ES2_GetFilterCaps(r.type), r.caps, r.type);
    EXPECT_EQ(ES_Filter2_GetCaps(r.type), SIF_ES2_GetFilterCaps(r.type));
  }
  // The neighbours just outside the filter range, on both sides, give null from both lookups.
  for (int32_t type : {0x3000, 0x3008, 0x2FFF}) {
    EXPECT_EQ(SIF_ES2_GetFilterCaps(type), nullptr) << std::hex << type;
    EXPECT_EQ(ES_Filter2_GetCaps(type), nullptr) << std::hex << type;
  }
  // Codec 0x2101 and 0x1000 share one record in the second-generation table; the types next to
  // 0x2101, and 0x2001, have none.
  expectCaps(SIF_ES2_GetCodecCaps(0x2101), {2, 0, 0, 0, 0, 0, 1, 1}, 0x2101);
  expectCaps(ES_Codec2_GetCaps(0x2101), {2, 0, 0, 0, 0, 0, 1, 1}, 0x2101);
  expectCaps(SIF_ES2_GetCodecCaps(0x1000), {2, 0, 0, 0, 0, 0, 1, 1}, 0x1000);
  for (int32_t type : {0x2100, 0x2102, 0x2001})
    EXPECT_EQ(SIF_ES2_GetCodecCaps(type), nullptr) << std::hex << type;
  EXPECT_EQ(ES_Codec2_GetCaps(0x2102), nullptr);
  // The first-generation tables know only 0x1000, both for the codec and for the filter, and their
  // records differ.
  expectCaps(SIF_ES_GetCodecCaps(0x1000), {2, 0, 0, 0, 0, 0, 1, 1}, 0x1000);
  expectCaps(ES_Encoder_GetCaps(0x1000), {2, 0, 0, 0, 0, 0, 1, 1}, 0x1000);
  EXPECT_EQ(ES_Encoder_GetCaps(0x1001), nullptr);
  expectCaps(SIF_ES_GetFilterCaps(0x1000), {1, 2, 0, 1, 0, 0, 1, 1}, 0x1000);
  expectCaps(ES_Filter_GetCaps(0x1000), {1, 2, 0, 1, 0, 0, 1, 1}, 0x1000);
  EXPECT_EQ(ES_Filter_GetCaps(0x1001), nullptr);
  // The buffer factor is 1 even for 0x7000, a type with no capability record in this test.
  EXPECT_EQ(SIF_ES_GetBufferFactor(0x1000), 1);
  EXPECT_EQ(SIF_ES_GetBufferFactor(0x7000), 1);
  EXPECT_EQ(ES_Encoder_GetBufferFactor(0x1000), 1);
  EXPECT_EQ(SIF_ES2_GetBufferFactor(0x2100), 1);
}

// The needs record is filled with eight distinct values, so any write by a check would show in the
// memcmp; neither check may change it. Only 8 and 9 pass the first-generation check, and only
// 0x6200 passes the second.
TEST(DeviceRegistry, SinkChecksAndAttaches) {
  ES_SinkSpec spec{};
  struct Case {
    int32_t type, first, second;
  };
  for (Case c : {Case{8, 1, 0}, Case{9, 1, 0}, Case{0x6200, 0, 1}, Case{0x6201, 0, 0},
                 Case{0x6100, 0, 0}, Case{0, 0, 0}}) {
    spec.formatterId = c.type;
    ES_StageCaps needs{1, 2, 3, 4, 5, 6, 7, 8};
    const ES_StageCaps before = needs;
    EXPECT_EQ(SIF_ES_CheckSink(&spec, &needs), c.first) << std::hex << c.type;
    EXPECT_EQ(SIF_ES2_CheckSink(&spec, &needs), c.second) << std::hex << c.type;
    EXPECT_EQ(std::memcmp(&needs, &before, sizeof(needs)), 0);
  }
  // Types the attach calls do not handle return 0 and leave the zeroed operation table as it is.
  ES_Formatter dummy{};
  EXPECT_EQ(SIF_ES2_AttachSink(&dummy, 0x6201), 0);
  EXPECT_EQ(SIF_ES2_AttachSink(&dummy, 0x6100), 0);
  EXPECT_EQ(SIF_ES_AttachSink(&dummy, 10), 0);
  EXPECT_EQ(dummy.ops.StartJob, nullptr);  // tables of other types stay as they are
}

// The baseline is taken after the pool is made, so TearDown checks that each test gives back
// everything except the pool, and then releases the pool.
class RegistryObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    ES_StageCaps needs{0, 0, 2, 1, 0, 0, 1, 1};
    pool_ = ES_LinePool_Create(out_.get(), 64, 8, 1, &needs);
    ASSERT_NE(pool_, nullptr);
    baseline_ = out_.bytesInUse();
  }
  void TearDown() override {
    EXPECT_EQ(out_.bytesInUse(), baseline_);
    EXPECT_EQ(ES_LinePool_Release(pool_), 0);
  }
  OutputServices out_;
  ES_LinePool* pool_ = nullptr;
  int64_t baseline_ = 0;
  const ES_PixelFormat gray_{0, 1, 0, 0};
};

// The request for 0x1001 gives null. The pool's count is raised before the successful create, as
// the sinks test also does before each of its creates.
TEST_F(RegistryObjects, FerlinEncoderIsMadeAndAttachedForType0x1000Only) {
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_DIRECT, 64, 1, &OutputCapture::write, out_.get());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(SIF_ES_CreateEncoder(0x1001, 0, 1, 1, 0, &gray_, 1, 0, &gray_, pool_, stream, nullptr,
                                 out_.get()),
            nullptr);
  ES_LinePool_AddRef(pool_);
  ES_Encoder* e = ES_Encoder_Create(0x1000, 0, 1, 1, 0, &gray_, 1, 0, &gray_, pool_, stream,
                                    nullptr, out_.get());
  ASSERT_NE(e, nullptr);
  // The table the create filled in is saved and then zeroed, so each attach below can be checked
  // against it: a foreign codec id fills nothing and returns 0, while 0x1000 restores the same
  // table and returns 1.
  const ES_EncoderOps filled = e->ops;
  std::memset(&e->ops, 0, sizeof(e->ops));
  ES_SinkSpec spec{};
  spec.codecId = 0x2101;
  EXPECT_EQ(SIF_ES_AttachEncoder(e, &spec), 0);
  EXPECT_EQ(e->ops.PutLine, nullptr);
  spec.codecId = 0x1000;
  EXPECT_EQ(ES_Encoder_Attach(e, &spec), 1);
  EXPECT_EQ(std::memcmp(&e->ops, &filled, sizeof(filled)), 0);
  std::memset(&e->ops, 0, sizeof(e->ops));
  EXPECT_EQ(SIF_ES2_AttachCodec(e, &spec), 1);  // the second-generation table has it too
  EXPECT_EQ(std::memcmp(&e->ops, &filled, sizeof(filled)), 0);
  EXPECT_EQ(e->ops.Destroy(e), 0);
  EXPECT_EQ(stream->ops.Destroy(stream), 0);
}

// None of these failed creates keeps a reference, so the pool's count stays at the 1 it was made
// with.
TEST_F(RegistryObjects, DeviceFiltersAndCodecsNotMadeHereGiveNull) {
  // 0x3000 and 0x3008 have no filter at all.
  for (int32_t type : {0x3000, 0x3008})
    EXPECT_EQ(SIF_ES2_CreateFilter(type, 0, 1, 8, &gray_, 8, &gray_, nullptr, pool_, out_.get()),
              nullptr);
  EXPECT_EQ(SIF_ES2_CreateCodec(0x2102, 0, 1, 1, 0, &gray_, nullptr, 8, 0, &gray_, nullptr, pool_,
                                nullptr, nullptr, ES_TagTable_Get(), ES_TagInverseTable_Get(),
                                out_.get()),
            nullptr);
  EXPECT_EQ(SIF_ES_CreateFilter(0x1001, 0, 1, 1, 0, &gray_, 1, 0, &gray_, nullptr, pool_,
                                out_.get()),
            nullptr);
  EXPECT_EQ(pool_->references, 1);
}

TEST_F(RegistryObjects, SinksOfTypes8And9ThroughTheFormatterFactory) {
  for (int32_t type : {8, 9}) {
    ES_SinkSpec spec{};
    spec.formatterId = type;
    // Type 8 is paired with codec 0x1000 and type 9 with codec 1. Both attach routes must refill
    // exactly the table the factory filled.
    spec.codecId = type == 8 ? 0x1000 : 1;
    spec.descriptor1 = {8, 0, gray_};
    spec.descriptor0 = {8, 0, gray_};
    ES_LinePool_AddRef(pool_);
    ES_Formatter* sink =
        ES_EdgeSink_Create(&spec, pool_, 1, &OutputCapture::write, 600, 600, out_.get());
    ASSERT_NE(sink, nullptr) << type;
    const ES_FormatterOps filled = sink->ops;
    std::memset(&sink->ops, 0, sizeof(sink->ops));
    EXPECT_EQ(ES_EdgeSink_Attach(sink, type), 1);
    EXPECT_EQ(std::memcmp(&sink->ops, &filled, sizeof(filled)), 0);
    std::memset(&sink->ops, 0, sizeof(sink->ops));
    EXPECT_EQ(SIF_ES_AttachSink(sink, type), 1);
    EXPECT_EQ(std::memcmp(&sink->ops, &filled, sizeof(filled)), 0);
    EXPECT_EQ(sink->ops.Destroy(sink), 0);
  }
  // A formatter id neither factory makes gives null. After the two sinks above are destroyed, the
  // count is back to 1, so each Destroy dropped the reference added before its create.
  ES_SinkSpec other{};
  other.formatterId = 10;
  EXPECT_EQ(SIF_ES_CreateSink(&other, pool_, 1, &OutputCapture::write, 600, 600, out_.get()),
            nullptr);
  other.formatterId = 0x6201;
  EXPECT_EQ(SIF_ES2_CreateSink(&other, pool_, 600, 600, nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0, nullptr, nullptr, nullptr, out_.get(), nullptr),
            nullptr);
  EXPECT_EQ(pool_->references, 1);
}

}  // namespace
