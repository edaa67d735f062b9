// What the Tarn21 encoder picks: the parameter word's fields and refusals, the
// pixel kind of a pass (and the passes it refuses), the kernels by kind and
// processor flags, and the processor flags themselves.
#include <gtest/gtest.h>

#include <string>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21FullRaster.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernels.h"
#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "TN21TestSupport.h"

namespace {

using namespace tn21_test;

// Shared prefix of the fatal messages expected below. Each case appends a source name, a comma and
// the number that case gives.
const std::string FATAL = "EdgeSink : Fatal Error at EdgeSink/Codec/Tarn21/src/";

TEST(TN21Selection, ParameterWords) {
  // tag1 and tag0 are passed as the two tag words. line is 0 for a word that is accepted, else the
  // number in its fatal message. modes and sets are the expected first and last fields.
  struct Case {
    uint32_t word;
    int32_t tag1;
    int32_t tag0;
    int32_t line;  // 0: accepted
    int32_t modes[2];
    int32_t sets[2];
  };
  // From the accepted rows: word 0 gives modes 0..3 and sets 0..7. A top byte of 0xFF narrows the
  // modes to 0..0. A second byte of 0xFF narrows the sets to 0..0, and 0x33 narrows them to 3..3.
  // Word 0x21000000 with tag words 8 gives first mode 2 and last mode 1. Every row with a nonzero
  // line is refused.
  const Case cases[] = {
      {0x00000000, 0, 0, 0, {0, 3}, {0, 7}},
      {0xFF000000, 0, 0, 0, {0, 0}, {0, 7}},
      {0x00FF0000, 0, 0, 0, {0, 3}, {0, 0}},
      {0x00330000, 0, 0, 0, {0, 3}, {3, 3}},
      {0x21000000, 8, 8, 0, {2, 1}, {0, 7}},
      {0x40000000, 0, 0, 252, {}, {}},
      {0x00530000, 0, 0, 259, {}, {}},
      {0x00080000, 0, 0, 259, {}, {}},
      {0x00000001, 0, 0, 266, {}, {}},
      {0x00000000, 255, 0, 277, {}, {}},
      {0x00000000, 0, 2, 283, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Each case gets its own 2 MiB services, so bytes in use can be compared at the end. Creation
    // plus either refusal or destruction must leave nothing allocated.
    OutputServices env(size_t{2} << 20);
    MessageCapture messages;
    const int64_t before = env.bytesInUse();
    ES_LinePool* pool = omba_test::MakePool(env.get(), 8, 3);
    ES_Stream* stream = ES_Stream_Create(ES_STREAM_TEMPFILE, 1024, 1, nullptr, env.get());
    const ES_PixelFormat f{0, 1, 0, 0};
    ES_Encoder* e = ES_Encoder_Create(ES_ENCODER_TN21, static_cast<int32_t>(c.word), ES_LINE_SPAN,
                                      8, c.tag1, &f, 8, c.tag0, &f, pool, stream, nullptr,
                                      env.get());
    if (c.line != 0) {
      EXPECT_EQ(e, nullptr);
      EXPECT_TRUE(omba_test::Posted(messages, FATAL + "ES_TN21Encoder, " + std::to_string(c.line) +
                                                  "\n"));
      // A refused creation leaves the pool with the caller, and releasing it must return 0.
      EXPECT_EQ(ES_LinePool_Release(pool), 0);
    } else {
      ASSERT_NE(e, nullptr);
      // The fields are read through a cast, which relies on the ES_Encoder sitting at the start of
      // ES_TN21Encoder.
      auto* r = reinterpret_cast<ES_TN21Encoder*>(e);
      EXPECT_EQ(r->firstMode, c.modes[0]);
      EXPECT_EQ(r->lastMode, c.modes[1]);
      EXPECT_EQ(r->firstSet, c.sets[0]);
      EXPECT_EQ(r->lastSet, c.sets[1]);
      // The x resolution reads -1 until SetResolution is called. After SetResolution(600, 300),
      // yResolution is 300.
      EXPECT_EQ(r->xResolution, -1);
      ES_TN21Encoder_SetResolution(e, 600, 300);
      EXPECT_EQ(r->yResolution, 300);
      EXPECT_EQ(e->ops.Destroy(e), 0);
    }
    stream->ops.Destroy(stream);
    EXPECT_EQ(env.bytesInUse(), before);
  }
}

TEST(TN21Selection, PassKindsAndRefusals) {
  // descriptor fills both descriptor slots and tagWord both tag words. pass is the format handed
  // to BeginPass. result and kind are what BeginPass returns and picks, and line is the number in
  // the expected fatal message.
  struct Case {
    ES_PixelFormat descriptor;
    int32_t tagWord;
    ES_PixelFormat pass;
    int32_t result;
    int32_t kind;
    int32_t line;
  };
  // Accepted cases give kind 0 for formats of type 0 and 1, kind 3 for type 4, and kind 4 for
  // 3-byte descriptors on 4-byte passes. With tag word 8 and third field 2 the kind is 31. With
  // 0x01000008 and third field 1 it is 55. Tagged 1-byte and type-4 passes return 1 and post a
  // message.
  const Case cases[] = {
      {{0, 1, 0, 0}, 0, {0, 1, 0, 0}, 0, 0, 0},
      {{1, 1, 0, 0}, 0, {1, 1, 0, 0}, 0, 0, 0},
      {{0, 1, 0, 0}, 8, {0, 1, 0, 0}, 1, 0, 459},
      {{0, 1, 0, 0}, 0, {0, 4, 2, 0}, -1, 0, 507},
      {{4, 4, 0, 0}, 0, {4, 4, 0, 0}, 0, 3, 0},
      {{4, 4, 0, 0}, 8, {4, 4, 0, 0}, 1, 0, 500},
      {{2, 3, 0, 0}, 0, {2, 4, 2, 0}, 0, 4, 0},
      {{3, 3, 0, 1}, 0, {3, 4, 2, 1}, 0, 4, 0},
      {{2, 3, 0, 0}, 0, {2, 4, 1, 0}, -1, 0, 480},  // fourth byte first, no tag
      {{2, 4, 2, 0}, 0, {2, 4, 2, 0}, -1, 0, 480},  // a 4-byte descriptor
      {{2, 3, 0, 0}, 0, {2, 3, 0, 0}, -1, 0, 480},  // 3-byte passes
      {{2, 3, 0, 0}, 8, {2, 4, 2, 0}, 0, 31, 0},
      {{2, 3, 0, 0}, 0x01000008, {2, 4, 1, 0}, 0, 55, 0},
      {{2, 3, 0, 0}, 0x01000008, {2, 4, 2, 0}, -1, 0, 480},
      {{2, 3, 0, 0}, 8, {2, 4, 1, 0}, -1, 0, 480},
      {{5, 4, 0, 0}, 0, {5, 4, 0, 0}, -1, 0, 507},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SCOPED_TRACE(c.kind);
    OutputServices env(size_t{2} << 20);
    MessageCapture messages;
    ES_LinePool* pool = omba_test::MakePool(env.get(), 16, 6);
    ES_Stream* stream = ES_Stream_Create(ES_STREAM_TEMPFILE, 4096, 1, nullptr, env.get());
    ES_Encoder* e = ES_Encoder_Create(ES_ENCODER_TN21, 0, ES_LINE_SPAN, 8, c.tagWord,
                                      &c.descriptor, 8, c.tagWord, &c.descriptor, pool, stream,
                                      nullptr, env.get());
    ASSERT_NE(e, nullptr);
    Resources resources;
    // The first set's fifth reference suits 4-byte kinds only; 1-byte kinds go
    // on to the second.
    RateSet four;
    RateSet grey;
    grey.distance = 8;
    // Table 1001 holds two sets per record: the first at default values, the second with distance
    // 8.
    resources.SetTable(1001, Lenient({four, grey}));
    ES_TN21Encoder_SetJobContext(e, resources.context());
    EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, -1), 0);
    // No descriptor selected: -1 without a message.
    EXPECT_EQ(e->ops.BeginPass(e, 16, 2, &c.pass), -1);
    EXPECT_TRUE(messages.lines().empty());
    // Once descriptor 1 is selected, BeginPass returns the case's result.
    e->ops.SelectDescriptor(e, 1, nullptr);
    EXPECT_EQ(e->ops.BeginPass(e, 16, 2, &c.pass), c.result);
    auto* r = reinterpret_cast<ES_TN21Encoder*>(e);
    if (c.result == 0) {
      EXPECT_EQ(r->kind, c.kind);
      // Kind 0 runs on set 1 after the skip message for set 0. Every 4-byte kind stays on set 0
      // with no such message.
      EXPECT_EQ(r->set, c.kind == 0 ? 1 : 0);
      EXPECT_EQ(omba_test::Posted(messages, "EdgeSink : Set(0) skipped, TN21-Omba(0,0,1), distance 1\n"),
                c.kind == 0);
    } else {
      EXPECT_TRUE(omba_test::Posted(messages, FATAL + "ES_TN21Encoder, " +
                                                  std::to_string(c.line) + "\n"));
    }
    // Releasing the descriptor before Destroy is how each case, accepted or refused, is torn down.
    e->ops.ReleaseDescriptor(e, 0);
    EXPECT_EQ(e->ops.Destroy(e), 0);
    stream->ops.Destroy(stream);
  }
}

TEST(TN21Selection, BeginPassWithoutRateTableOrSets) {
  Rig rig(4, 0, 8);
  RateTable table = Lenient({RateSet{}});
  for (RateRecord& record : table) record.sets[0].distance = 8;  // no decoder reads it
  // For kind 4, the only set in every record has distance 8, the value the previous test reserves
  // for 1-byte kinds. With no usable set, BeginPass returns -1 and posts one fatal message.
  rig.resources().SetTable(1001, table);
  Page page = rig.Code({Line{{Solid(0, 7, 0)}}});
  EXPECT_EQ(page.beginPass, -1);
  EXPECT_TRUE(Has(page.messages, FATAL + "ES_TN21Encoder, 528\n"));
  // A job context holding no table also makes BeginPass return -1, but with a different fatal
  // message.
  Resources none;
  ES_TN21Encoder_SetJobContext(rig.encoder(), none.context());
  page = rig.Code({Line{{Solid(0, 7, 0)}}});
  EXPECT_EQ(page.beginPass, -1);
  EXPECT_TRUE(Has(page.messages, FATAL + "ES_TN21Encoder, 523\n"));
}

TEST(TN21Selection, RasterKernelsByKindAndFlags) {
  struct Case {
    int32_t kind;
    const char* names[4];  // flags 0, 1, 2, 3
  };
  // Flags 1 picks the Mmx member, and flags 2 and 3 the Sse member. Kinds 4 and 5 share kind 2's
  // kernels. Kinds 0, 9 and 10 have one kernel for all flags.
  const Case cases[] = {
      {0, {"rasterKernel0", "rasterKernel0", "rasterKernel0", "rasterKernel0"}},
      {1, {"rasterKernel1", "rasterKernel1Mmx", "rasterKernel1Sse", "rasterKernel1Sse"}},
      {2, {"rasterKernel2", "rasterKernel2Mmx", "rasterKernel2Sse", "rasterKernel2Sse"}},
      {4, {"rasterKernel2", "rasterKernel2Mmx", "rasterKernel2Sse", "rasterKernel2Sse"}},
      {5, {"rasterKernel2", "rasterKernel2Mmx", "rasterKernel2Sse", "rasterKernel2Sse"}},
      {3, {"rasterKernel3", "rasterKernel3Mmx", "rasterKernel3Sse", "rasterKernel3Sse"}},
      {9, {"rasterKernel9", "rasterKernel9", "rasterKernel9", "rasterKernel9"}},
      {10, {"rasterKernel10", "rasterKernel10", "rasterKernel10", "rasterKernel10"}},
      {31, {"rasterKernel31", "rasterKernel31Mmx", "rasterKernel31Sse", "rasterKernel31Sse"}},
      {55, {"rasterKernel55", "rasterKernel55Mmx", "rasterKernel55Sse", "rasterKernel55Sse"}},
      {130, {"rasterKernel130", "rasterKernel130Mmx", "rasterKernel130Sse", "rasterKernel130Sse"}},
  };
  for (const Case& c : cases)
    for (uint32_t flags = 0; flags < 4; ++flags)
      EXPECT_STREQ(ES_TN21FullRaster_KernelName(ES_TN21FullRaster_SelectKernel(c.kind, flags, nullptr)),
                   c.names[flags])
          << c.kind << " " << flags;
  Services env;
  MessageCapture messages;
  // Kind 7 has no kernel: the result is null and a fatal message is posted through the services.
  // The loop above passes null services because every kind it uses is known.
  EXPECT_EQ(ES_TN21FullRaster_SelectKernel(7, 3, env.get()), nullptr);
  EXPECT_TRUE(omba_test::Posted(messages, FATAL + "ES_TN21Encode_EL_TN21, 719\n"));
}

TEST(TN21Selection, SpanKernelsByLayoutAndFlags) {
  struct NearCase {
    int32_t kind;
    const char* plain;
    const char* lanes;
  };
  // Kind 0 has a single near match for all flags. Kinds 4 and 31 share one plain/Lanes pair, kinds
  // 5 and 55 another, and kind 130 has none.
  const NearCase near[] = {{0, "nearMatch1", "nearMatch1"},
                           {3, "nearMatch4", "nearMatch4Lanes"},
                           {4, "nearMatch3", "nearMatch3Lanes"},
                           {31, "nearMatch3", "nearMatch3Lanes"},
                           {5, "nearMatch3Hi", "nearMatch3HiLanes"},
                           {55, "nearMatch3Hi", "nearMatch3HiLanes"}};
  for (const NearCase& c : near) {
    EXPECT_STREQ(TN21_NearMatchName(TN21_SelectNearMatch(c.kind, 0)), c.plain);
    for (uint32_t flags : {1u, 2u, 3u})
      EXPECT_STREQ(TN21_NearMatchName(TN21_SelectNearMatch(c.kind, flags)), c.lanes);
  }
  EXPECT_EQ(TN21_SelectNearMatch(130, 3), nullptr);
  // With flags 0 every kind gets the one plain spanLoop. Kind 130 has no loop even with flags 3,
  // and kind 2 has none even plain.
  const std::pair<int32_t, const char*> loops[] = {
      {0, "spanLoop1Sse"},  {3, "spanLoop4Sse"},    {4, "spanLoop3Sse"},
      {31, "spanLoop3Sse"}, {5, "spanLoop3HiSse"}, {55, "spanLoop3HiSse"}};
  for (const auto& [kind, name] : loops) {
    EXPECT_STREQ(TN21_SpanLoopName(TN21_SelectSpanLoop(kind, 0)), "spanLoop");
    for (uint32_t flags : {1u, 2u, 3u})
      EXPECT_STREQ(TN21_SpanLoopName(TN21_SelectSpanLoop(kind, flags)), name) << kind;
  }
  EXPECT_EQ(TN21_SelectSpanLoop(130, 3), nullptr);
  EXPECT_EQ(TN21_SelectSpanLoop(2, 0), nullptr);
  // With flags 2, kind 0 uses propagate1Lanes and all others propagate4Lanes, including kinds 4
  // and 31, whose plain form is propagate3.
  const std::pair<int32_t, const char*> propagation[] = {
      {0, "propagate1"}, {3, "propagate4"}, {5, "propagate4"},
      {55, "propagate4"}, {4, "propagate3"}, {31, "propagate3"}};
  for (const auto& [kind, name] : propagation) {
    EXPECT_STREQ(TN21_ErrorPropagationName(TN21_SelectErrorPropagation(kind, 0, nullptr)), name);
    EXPECT_STREQ(TN21_ErrorPropagationName(TN21_SelectErrorPropagation(kind, 2, nullptr)),
                 kind == 0 ? "propagate1Lanes" : "propagate4Lanes");
  }
  Services env;
  MessageCapture messages;
  // Kind 9 has no propagation and a type-5 format no strict match, so each returns null and posts
  // its own fatal message.
  EXPECT_EQ(TN21_SelectErrorPropagation(9, 0, env.get()), nullptr);
  EXPECT_TRUE(omba_test::Posted(messages, FATAL + "ES_TN21Encode_MAEM, 98\n"));
  const ES_PixelFormat five{5, 4, 0, 0};
  EXPECT_EQ(TN21_SelectStrictMatch(&five, env.get()), nullptr);
  EXPECT_TRUE(omba_test::Posted(messages, FATAL + "ES_TN21Encode_StrictMatch, 449\n"));

  // Input is a pass format, a tag mode and a tag flag. layout lists the expected valid, first,
  // count and tag. line is the number in the fatal message when the layout is refused.
  struct DiffCase {
    ES_PixelFormat pass;
    int32_t tagMode;
    int32_t tagFlag;
    TN21_Difference layout;
    int32_t line;
  };
  // One-byte passes code one byte from 0, with tag 0 without a tag mode, 2 with mode 8, and 1 when
  // the flag is set. Four-byte type-2 and type-3 passes code three bytes from 0 when the third
  // field is 2, or from 1 when it is 1. Type 4 codes four bytes. Tag mode 3, a third field of 0,
  // 3-byte passes, tagged type 4 and type 6 are refused.
  const DiffCase diff[] = {
      {{0, 1, 0, 0}, 0, 0, {1, 0, 1, 0}, 0},   {{1, 1, 0, 0}, 8, 0, {1, 0, 1, 2}, 0},
      {{0, 1, 0, 0}, 8, 1, {1, 0, 1, 1}, 0},   {{0, 1, 0, 0}, 3, 0, {0, 0, 0, 0}, 471},
      {{2, 4, 2, 0}, 0, 0, {1, 0, 3, 0}, 0},   {{2, 4, 1, 0}, 0, 0, {1, 1, 3, 0}, 0},
      {{2, 3, 2, 0}, 0, 0, {0, 0, 0, 0}, 481}, {{2, 4, 0, 0}, 0, 0, {0, 0, 0, 0}, 502},
      {{3, 4, 2, 0}, 8, 0, {1, 0, 3, 2}, 0},   {{3, 4, 2, 0}, 8, 1, {1, 0, 3, 1}, 0},
      {{2, 4, 1, 0}, 8, 1, {1, 1, 3, 1}, 0},   {{2, 4, 1, 0}, 8, 0, {1, 1, 3, 2}, 0},
      {{2, 4, 0, 0}, 8, 0, {0, 0, 0, 0}, 542}, {{2, 4, 2, 0}, 3, 0, {0, 0, 0, 0}, 548},
      {{4, 4, 0, 0}, 0, 0, {1, 0, 4, 0}, 0},   {{4, 4, 0, 0}, 8, 0, {0, 0, 0, 0}, 569},
      {{6, 4, 0, 0}, 0, 0, {0, 0, 0, 0}, 576},
  };
  for (const DiffCase& c : diff) {
    // Clearing per case means a posted check can only find this case's message, not one left by an
    // earlier case.
    messages.clear();
    const TN21_Difference d = TN21_SelectDifference(&c.pass, c.tagMode, c.tagFlag, env.get());
    EXPECT_EQ(d.valid, c.layout.valid);
    EXPECT_EQ(d.first, c.layout.first);
    EXPECT_EQ(d.count, c.layout.count);
    EXPECT_EQ(d.tag, c.layout.tag);
    if (c.line != 0) {
      EXPECT_TRUE(omba_test::Posted(messages, FATAL + "ES_TN21Encode_Diff, " +
                                                  std::to_string(c.line) + "\n"));
    }
  }
}

TEST(TN21Selection, ProcessorFlagsAndDisableMask) {
  const uint32_t flags = TN21_GetProcessorFlags();
  // Only the two low bits, MMX and SSE, may ever be reported. On x86-64 both are set.
  EXPECT_EQ(flags & ~3u, 0u);
#if defined(__x86_64__)
  EXPECT_EQ(flags, 3u);
#endif
  // Disabling masks a flag out of what is reported, and disabling both leaves 0. Enabling both
  // restores the detected value, so the global flags are as they were when the test ends.
  TN21_DisableProcessorFlags(TN21_CPU_SSE);
  EXPECT_EQ(TN21_GetProcessorFlags(), flags & ~TN21_CPU_SSE);
  TN21_DisableProcessorFlags(TN21_CPU_MMX);
  EXPECT_EQ(TN21_GetProcessorFlags(), 0u);
  TN21_EnableProcessorFlags(TN21_CPU_SSE | TN21_CPU_MMX);
  EXPECT_EQ(TN21_GetProcessorFlags(), flags);
}

}  // namespace
