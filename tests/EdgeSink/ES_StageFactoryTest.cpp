// Capability tables, merged needs, the factories' id tables, chain building and
// re-attach, default and forwarding operations, and the tag tables.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_EdgeSink2.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_Filter2.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "support/OutputServices.h"

namespace {

using Ids = std::array<int32_t, ES_SPEC_FILTERS>;

// Checks the stage capability tables and how records combine, the factories' refusal of ids that
// have no stage, filter chain building and teardown, the default and forwarding operations, and
// the tag byte tables. List pads an id list with zeros to the fixed ES_SPEC_FILTERS width that the
// C functions read. ExpectCaps compares whole ES_StageCaps records. ChainFixture gives each chain
// test one line pool and one direct stream, and records the services' bytes in use after both
// exist. A test that ends at that baseline has therefore freed everything its chain allocated.
// Pool reference counts are checked next to memory to show who owns the pool after a chain
// succeeds or fails.
Ids List(std::initializer_list<int32_t> ids) {
  Ids list{};
  std::copy(ids.begin(), ids.end(), list.begin());
  return list;
}

// The whole record is compared with memcmp, so all fields must match at once. The streamed fields
// only show what was found when they differ. The ASSERT returns from this helper, not from the
// calling test.
void ExpectCaps(const ES_StageCaps* caps, ES_StageCaps expected) {
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(std::memcmp(caps, &expected, sizeof(expected)), 0)
      << caps->accepted << " " << caps->produced << " " << caps->spanLinesHeld << " "
      << caps->planarLinesHeld << " " << caps->leftMargin << " " << caps->rightMargin << " "
      << caps->marginAlignment << " " << caps->widthAlignment;
}

// Indices past a table's end, negative indices and Codec2 ids outside the rows shown give null.
// Filter2 returns the very same row pointer as Filter for id 9. GetBaseCaps yields a row for type
// 1 but null for types 0 and 2.
TEST(StageCaps, TablesHoldTheirRows) {
  ExpectCaps(ES_Encoder_GetCaps(0), {7, 0, 0, 0, 0, 0, 1, 1});
  ExpectCaps(ES_Encoder_GetCaps(1), {1, 0, 1, 0, 32, 3, 1, 1});
  ExpectCaps(ES_Encoder_GetCaps(2), {1, 0, 2, 0, 32, 3, 1, 1});
  ExpectCaps(ES_Encoder_GetCaps(3), {0, 0, -1, -1, -1, -1, 1, 1});
  ExpectCaps(ES_Encoder_GetCaps(4), {1, 0, 2, 0, 0, 0, 1, 1});
  EXPECT_EQ(ES_Encoder_GetCaps(5), nullptr);
  EXPECT_EQ(ES_Encoder_GetCaps(-1), nullptr);
  ExpectCaps(ES_Filter_GetCaps(6), {7, 4, 0, 2, 1, 3, 1, 1});
  ExpectCaps(ES_Filter_GetCaps(9), {7, 1, 3, 0, 0, 0, 1, 1});
  EXPECT_EQ(ES_Filter_GetCaps(10), nullptr);
  ExpectCaps(ES_Codec2_GetCaps(0x2000), {7, 0, 0, 0, 0, 0, 1, 1});
  ExpectCaps(ES_Codec2_GetCaps(0x2002), {1, 0, 1, 0, 32, 3, 1, 1});
  EXPECT_EQ(ES_Codec2_GetCaps(0x2003), nullptr);
  EXPECT_EQ(ES_Codec2_GetCaps(0x1FFF), nullptr);
  EXPECT_EQ(ES_Filter2_GetCaps(9), ES_Filter_GetCaps(9));
  EXPECT_EQ(ES_Encoder_GetBaseCaps(1), ES_Encoder_GetCaps(1));
  EXPECT_EQ(ES_Encoder_GetBaseCaps(0), nullptr);
  EXPECT_EQ(ES_Encoder_GetBaseCaps(2), nullptr);
}

// Types 1 and 2 need a factor of 2, types 0 and 0x1000 a factor of 1, and 3, 4, 5, 0xFFF and -1
// give -1.
TEST(StageCaps, BufferFactorByType) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 1},  {1, 2},      {2, 2},      {3, -1}, {4, -1},
                                               {5, -1}, {0xFFF, -1}, {0x1000, 1}, {-1, -1}};
  for (auto [type, factor] : cases) EXPECT_EQ(ES_Encoder_GetBufferFactor(type), factor) << type;
}

// Combining takes the least common multiple: 4 and 6 give 12, while 16 and 4 give 16. A zero
// alignment, or a multiple that does not fit 32 bits, gives -1.
TEST(StageCaps, AlignmentsCombineToTheirSmallestCommonMultiple) {
  EXPECT_EQ(ES_StageCaps_CombineAlignment(1, 1), 1);
  EXPECT_EQ(ES_StageCaps_CombineAlignment(2, 3), 6);
  EXPECT_EQ(ES_StageCaps_CombineAlignment(4, 6), 12);
  EXPECT_EQ(ES_StageCaps_CombineAlignment(8, 8), 8);
  EXPECT_EQ(ES_StageCaps_CombineAlignment(16, 4), 16);
  EXPECT_EQ(ES_StageCaps_CombineAlignment(0, 4), -1);
  EXPECT_EQ(ES_StageCaps_CombineAlignment(65521, 65519), -1);  // beyond 32 bits

  // Add sums the lines held (1+2=3 and 0+2=2) and keeps the larger margin on each side (32 over 1,
  // 5 over 3). It combines both alignments by LCM (4 and 6 give 12, 8 and 12 give 24). The
  // accepted and produced fields of needs are left at 0.
  ES_StageCaps needs{0, 0, 1, 0, 32, 3, 4, 8};
  const ES_StageCaps record{7, 4, 2, 2, 1, 5, 6, 12};
  ASSERT_EQ(ES_StageCaps_Add(&needs, &record), 1);
  ExpectCaps(&needs, {0, 0, 3, 2, 32, 5, 12, 24});
}

// Holds a codec id, a zero-padded filter list, the expected return of MergeFilterCaps and, used
// only when that return is 1, the merged record.
struct MergeCase {
  int32_t codec;
  Ids filters;
  int32_t result;
  ES_StageCaps needs;
};

class MergeFilterCaps : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeFilterCaps, AddsEveryFilterToTheCodecRecord) {
  const MergeCase& c = GetParam();
  // Starting every field at -5 shows that the merge writes all of them rather than adding to what
  // needs held. For codec 1 with no filters, the result is its row with accepted set to 0.
  ES_StageCaps needs{-5, -5, -5, -5, -5, -5, -5, -5};
  ASSERT_EQ(ES_EdgeSink2_MergeFilterCaps(&needs, c.filters.data(), c.codec), c.result);
  if (c.result == 1) ExpectCaps(&needs, c.needs);
}

// Worked case: codec 0x2000 {7,0,0,0,0,0,1,1} plus filters 9 and 6 gives lines held 0+3+0=3 and
// 0+0+2=2, margins 1 and 3. Unknown filters 10 and 0x3008 and unknown codecs 0x2003 and 5 make the
// merge return 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeFilterCaps,
    testing::Values(MergeCase{0x2001, List({9}), 1, {0, 0, 4, 0, 32, 3, 1, 1}},
                    MergeCase{1, List({}), 1, {0, 0, 1, 0, 32, 3, 1, 1}},
                    MergeCase{0, List({6, 5}), 1, {0, 0, 0, 2, 1, 3, 1, 1}},
                    MergeCase{0x2000, List({9, 6}), 1, {0, 0, 3, 2, 1, 3, 1, 1}},
                    // Slots after the end of the list still count.
                    MergeCase{0, List({9, 0, 6}), 1, {0, 0, 3, 2, 1, 3, 1, 1}},
                    MergeCase{0, List({10}), 0, {}}, MergeCase{0, List({0x3008}), 0, {}},
                    MergeCase{0x2003, List({}), 0, {}}, MergeCase{5, List({}), 0, {}}));

// Each factory returns null for these ids. The formatter ids are refused by both sink generations.
// Attach with an unknown formatter id returns 0 and leaves PutLine unset.
TEST(Factories, RefuseTypesWithoutAStage) {
  OutputServices services;
  const ES_PixelFormat format{2, 4, 2, 1};
  for (int32_t type : {1, 2, 3, 4, 7, 8, 10, 0x1001}) {
    EXPECT_EQ(ES_Filter_Create(type, 0, 0, 8, 0, &format, 8, 0, &format, nullptr, nullptr,
                               services.get()),
              nullptr)
        << type;
  }
  for (int32_t type : {3, 5, -1, 0x1001}) {
    EXPECT_EQ(ES_Encoder_Create(type, 0, 1, 8, 0, &format, 8, 0, &format, nullptr, nullptr, nullptr,
                                services.get()),
              nullptr)
        << type;
  }
  EXPECT_EQ(ES_Codec2_Create(0x2003, 0, 1, 8, 0, &format, nullptr, 8, 0, &format, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, services.get()),
            nullptr);
  ES_SinkSpec spec{};
  for (int32_t id : {0x6003, 0x6100, 0x7000}) {
    spec.formatterId = id;
    EXPECT_EQ(ES_EdgeSink_Create(&spec, nullptr, 1, nullptr, 600, 600, services.get()), nullptr);
    EXPECT_EQ(ES_EdgeSink2_Create(&spec, nullptr, 600, 600, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, 0, nullptr, nullptr, nullptr, services.get(), nullptr),
              nullptr);
  }
  ES_Formatter formatter{};
  EXPECT_EQ(ES_EdgeSink_Attach(&formatter, 0x6100), 0);
  EXPECT_EQ(formatter.ops.PutLine, nullptr);
}

// The second argument is the codec's line kind. An empty list passes for kinds 0 and 1 but not for
// 7, and an unknown id such as 99 fails. The same two ids can pass in one order and fail in the
// other, as {6,5} and {5,6} show.
TEST(Factories, CheckChainFollowsTheLineKinds) {
  EXPECT_EQ(ES_Filter_CheckChain(List({}).data(), 1), 1);
  EXPECT_EQ(ES_Filter_CheckChain(List({}).data(), 0), 1);
  EXPECT_EQ(ES_Filter_CheckChain(List({6, 5}).data(), 0), 1);
  EXPECT_EQ(ES_Filter_CheckChain(List({9, 6, 5}).data(), 0), 1);
  EXPECT_EQ(ES_Filter_CheckChain(List({5}).data(), 0), 0);     // outermost takes no span line
  EXPECT_EQ(ES_Filter_CheckChain(List({4}).data(), 1), 0);     // planar lines to an Omba encoder
  EXPECT_EQ(ES_Filter_CheckChain(List({5, 6}).data(), 0), 0);  // outermost takes planar lines only
  EXPECT_EQ(ES_Filter_CheckChain(List({99}).data(), 0), 0);
  EXPECT_EQ(ES_Filter_CheckChain(List({}).data(), 7), 0);
}

// Codec 1 gives 1 and codec 0 gives 0, matching the span lines held in their encoder rows. 0x2000
// gives -1 even though its Codec2 row holds 0.
TEST(Factories, LinesHeldOfTheSpecCodec) {
  ES_SinkSpec spec{};
  spec.codecId = 1;
  EXPECT_EQ(ES_Encoder_GetLinesHeld(&spec), 1);
  spec.codecId = 0;
  EXPECT_EQ(ES_Encoder_GetLinesHeld(&spec), 0);
  spec.codecId = 0x2000;
  EXPECT_EQ(ES_Encoder_GetLinesHeld(&spec), -1);
}

class ChainFixture : public testing::Test {
 protected:
  // The pool starts with the single reference that TearDown releases. The baseline is taken after
  // the pool and stream exist, so it leaves out their memory.
  void SetUp() override {
    // Two span and two planar lines held, which is why the forwarding test finds two of each free
    // once its lines are back.
    const ES_StageCaps needs{0, 0, 2, 2, 0, 0, 1, 1};
    pool_ = ES_LinePool_Create(services_.get(), 64, 8, 4, &needs);
    ASSERT_NE(pool_, nullptr);
    stream_ = ES_Stream_Create(ES_STREAM_DIRECT, 256, 1, nullptr, services_.get());
    ASSERT_NE(stream_, nullptr);
    baseline_ = services_.bytesInUse();
  }
  void TearDown() override {
    stream_->ops.Destroy(stream_);
    EXPECT_EQ(ES_LinePool_Release(pool_), 0);
  }
  // Both sides use the same format, and the chain gets the fixture's pool and stream. A chain's
  // Destroy releases one pool reference, so tests that destroy a chain add that reference
  // themselves.
  ES_Encoder* CreateChain(const Ids& filters, int32_t codec) {
    return ES_Filter_CreateChain(filters.data(), nullptr, nullptr, codec, 0, ES_LINE_SPAN, 8, 0,
                                 &format_, 8, 0, &format_, pool_, stream_, nullptr,
                                 services_.get());
  }

  OutputServices services_;
  ES_LinePool* pool_ = nullptr;
  ES_Stream* stream_ = nullptr;
  int64_t baseline_ = 0;
  const ES_PixelFormat format_{2, 4, 2, 1};
};

// With no filters, the chain returned is the null encoder itself. AttachChain refills the ops that
// memset cleared, with a PutLine and the default GetLine and Reserved.
TEST_F(ChainFixture, ChainOfTheNullEncoderAloneIsTheEncoder) {
  ES_Encoder* chain = CreateChain(List({}), 0);
  ASSERT_NE(chain, nullptr);
  ES_SinkSpec spec{};
  spec.codecId = 0;
  std::memset(&chain->ops, 0, sizeof(chain->ops));
  ES_Filter_AttachChain(chain, &spec);
  EXPECT_NE(chain->ops.PutLine, nullptr);
  EXPECT_EQ(chain->ops.GetLine, ES_Default_NoLine);
  EXPECT_EQ(chain->ops.Reserved, ES_Default_Reserved);
  ES_LinePool_AddRef(pool_);  // the encoder's own reference
  // Destroy returns 0, gives back only the reference added for it, and frees all memory back to
  // the baseline.
  EXPECT_EQ(chain->ops.Destroy(chain), 0);
  EXPECT_EQ(pool_->references, 1);
  EXPECT_EQ(services_.bytesInUse(), baseline_);
}

// Filter 9 alone on codec 0, a list holding unknown filter 7, and codec 3, which has no encoder,
// all fail. Each failure must free its partial stages and leave the fixture's single pool
// reference.
TEST_F(ChainFixture, AFailedChainDestroysWhatItMadeAndLeavesThePoolReferenceToTheCaller) {
  EXPECT_EQ(CreateChain(List({9}), 0), nullptr);
  EXPECT_EQ(CreateChain(List({7, 6, 5}), 0), nullptr);
  EXPECT_EQ(CreateChain(List({}), 3), nullptr);
  EXPECT_EQ(pool_->references, 1);
  EXPECT_EQ(services_.bytesInUse(), baseline_);
}

// This chain builder is handed a finished codec and must free that codec itself when it fails, as
// the memory baseline checks. The pool reference taken for the codec stays with the caller.
TEST_F(ChainFixture, SecondGenerationChainOwnsTheCodecOnFailure) {
  // Adds one pool reference for every codec it makes, for the caller to account for.
  auto codec = [&] {
    ES_LinePool_AddRef(pool_);
    return ES_Codec2_Create(0x2000, 0, ES_LINE_SPAN, 8, 0, &format_, nullptr, 8, 0, &format_,
                            nullptr, pool_, nullptr, nullptr, ES_TagTable_Get(),
                            ES_TagInverseTable_Get(), services_.get());
  };
  const Ids none = List({});
  const Ids device = List({0x3001});
  const Ids first = List({9});
  // A null codec is refused before anything is built.
  EXPECT_EQ(ES_Filter2_CreateChain(nullptr, none.data(), nullptr, nullptr, 8, 0, &format_, 8, 0,
                                   &format_, pool_, services_.get()),
            nullptr);
  // Ids 0x3001 and 9 are both refused on codec 0x2000, and each attempt must still leave memory at
  // the baseline.
  for (const Ids* ids : {&device, &first}) {
    ES_Encoder* made = codec();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ES_Filter2_CreateChain(made, ids->data(), nullptr, nullptr, 8, 0, &format_, 8, 0,
                                     &format_, pool_, services_.get()),
              nullptr);
    ES_LinePool_Release(pool_);  // the caller's reference, given back
    EXPECT_EQ(pool_->references, 1);
    EXPECT_EQ(services_.bytesInUse(), baseline_);
  }
  // With no filters, the chain is the codec itself. Reattaching restores a Destroy that frees it
  // completely.
  ES_Encoder* made = codec();
  ES_Encoder* chain = ES_Filter2_CreateChain(made, none.data(), nullptr, nullptr, 8, 0, &format_, 8,
                                             0, &format_, pool_, services_.get());
  EXPECT_EQ(chain, made);
  ES_SinkSpec spec{};
  spec.codecId = 0x2000;
  std::memset(&chain->ops, 0, sizeof(chain->ops));
  ES_Filter2_AttachChain(chain, &spec);
  ASSERT_NE(chain->ops.Destroy, nullptr);
  EXPECT_EQ(chain->ops.Destroy(chain), 0);
  EXPECT_EQ(services_.bytesInUse(), baseline_);
}

TEST_F(ChainFixture, FilterForwardersReachTheInnerStageAndRefusedLinesGoBack) {
  // The reference that the encoder's Destroy at the end gives back.
  ES_LinePool_AddRef(pool_);
  ES_Encoder* encoder = CreateChain(List({}), 0);
  ASSERT_NE(encoder, nullptr);
  // A bare ES_Filter with only inner and pool set is enough for the forwarders, which reach the
  // null encoder through inner.
  ES_Filter filter{};
  filter.inner = encoder;
  filter.pool = pool_;
  auto* stage = reinterpret_cast<ES_Encoder*>(&filter);
  EXPECT_EQ(ES_Filter_ForwardGetLine(stage), nullptr);
  EXPECT_EQ(ES_Filter_ForwardReserved(stage), 0);
  ES_SpanLine* line = ES_LinePool_GetLine(pool_);
  ES_PlanarLine* planar = ES_LinePool_GetPlanarLine(pool_, ES_LAYOUT_CHUNKY);
  // The No* put operations refuse with -1 and return the line they were given to the pool.
  EXPECT_EQ(ES_Filter_NoPutLine(stage, line), -1);
  EXPECT_EQ(ES_Filter_NoPutPlanarLine(stage, planar), -1);
  // Both lines taken above are back, so the pool again holds its two span and two planar lines.
  EXPECT_EQ(pool_->freeSpanCount, 2);
  EXPECT_EQ(pool_->freePlanarCount, 2);
  encoder->ops.Destroy(encoder);
}

// The defaults ignore their arguments, so null is enough. Descriptor selection, descriptor release
// and Unsupported give -1, NoLine gives null and Reserved gives 0.
TEST(Defaults, ReturnTheirFixedResults) {
  EXPECT_EQ(ES_Default_SelectDescriptor(nullptr, 1, nullptr), -1);
  EXPECT_EQ(ES_Default_ReleaseDescriptor(nullptr, 0), -1);
  EXPECT_EQ(ES_Default_NoLine(nullptr), nullptr);
  EXPECT_EQ(ES_Default_Reserved(nullptr), 0);
  EXPECT_EQ(ES_Default_Unsupported(nullptr, nullptr), -1);
}

// The forward table has 16 entries, and only the low byte of the value indexes it, so 0x102 reads
// entry 2 and 16 gives -1. The inverse table has 256 entries, exactly one non-zero. Index 0x1FF
// reads its entry 0xFF and gives back 2.
TEST(TagTable, MapsImageToTheTagByteAndBack) {
  EXPECT_EQ(ES_TagTable_Lookup(2), 0xFF);
  EXPECT_EQ(ES_TagTable_Lookup(3), 0);
  EXPECT_EQ(ES_TagTable_Lookup(0), 0);
  EXPECT_EQ(ES_TagTable_Lookup(16), -1);
  EXPECT_EQ(ES_TagTable_Lookup(0x102), 0xFF);  // the low byte counts
  EXPECT_EQ(ES_TagInverseTable_Lookup(0x1FF), 2);
  EXPECT_EQ(ES_TagInverseTable_Lookup(0xFE), 0);
  EXPECT_EQ(ES_TagTable_Get()->length, 16);
  EXPECT_EQ(ES_TagInverseTable_Get()->length, 256);
  int nonZero = 0;
  for (int i = 0; i < 256; ++i) nonZero += ES_TagInverseTable_Get()->entries[i] != 0;
  EXPECT_EQ(nonZero, 1);
}

}  // namespace
