// The QSEG2 output stages byte for byte: code heads, literal routing per
// layout, refusals at Reset, full blocks, failed writes and opens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Stage.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/Omba2/MemoryPlaneSet.h"
#include "EdgeSink2/SinkTestServices.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One stage configuration. It holds the plane layout (1, 4 or 5 in the cases below), a pixel
// format that make passes for both format arguments of Create, and the tag mode, which Reset must
// see as 0 to accept. The defaults give layout 1 with format {0, 1, 0, 0}, the one-byte format
// that the cases call gray.
struct StageRun {
  int32_t layout = 1;
  ES_PixelFormat format{0, 1, 0, 0};
  int32_t tagMode = 0;
};

// Each test builds stages with make and destroys them with drop. TearDown drops whatever stage is
// left, then requires the pool's bytes in use to equal baseline_, so a stage, buffer or failed
// create that keeps memory shows up as a failure.
class QSEG2StageFixture : public testing::Test {
 protected:
  ES_QSEG2Stage* make(const StageRun& run) {
    // The parameter and format are fixture fields rather than locals. The pointers given to Create
    // therefore point at storage that lives as long as the fixture, across the whole life of the
    // stage.
    parameter_ = {run.layout, 8, {31, 31, 3, 31}, 0};
    format_ = run.format;
    // The same bit depth, tag mode, format and parameter go in both argument groups. Create
    // refuses groups whose layouts differ, as the create test shows.
    stage_ = ES_QSEG2Stage_Create(8, run.tagMode, &format_, &parameter_, 8, run.tagMode, &format_,
                                  &parameter_, planes_.get(), nullptr, services_.get());
    return stage_;
  }
  // drop nulls stage_ after destroying it. A test may drop a stage itself and TearDown still
  // destroys each stage only once.
  void drop() {
    if (stage_ != nullptr) {
      EXPECT_EQ(stage_->ops.Destroy(stage_), 0);
    }
    stage_ = nullptr;
  }
  void TearDown() override {
    drop();
    EXPECT_EQ(services_.bytesInUse(), baseline_);
  }

  SinkTestServices services_{size_t{16} << 20};
  // This is initialised after services_ because members are built in declaration order. It records
  // the pool usage before any stage exists.
  const int64_t baseline_ = services_.bytesInUse();
  MemoryPlaneSet planes_;
  ES_Codec2Parameter parameter_{};
  ES_PixelFormat format_{};
  ES_QSEG2Stage* stage_ = nullptr;
};

// Literal entries, four bytes apart.
const uint8_t E3[12] = {0x10, 0xA1, 0xA2, 0xA3, 0x20, 0xB1, 0xB2, 0xB3, 0x30, 0xC1, 0xC2, 0xC3};
// Two four-byte literal entries. In layout 1, cmyk keeps all eight bytes, while the spare-first
// format drops bytes 0x11 and 0x55.
const uint8_t E2[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
// One four-byte entry. The spare-last format keeps 0xAA 0xBB 0xCC, and layout 5 cmyk sends each
// byte to its own literal plane.
const uint8_t EA[4] = {0xAA, 0xBB, 0xCC, 0xDD};

// A single byte case. codes is issued between Reset and EndImage, and planes holds the expected
// bytes of each plane file in plane order. Its length is also the number of planes that must be
// active.
struct ByteCase {
  const char* name;
  StageRun run;
  std::function<void(ES_QSEG2Stage*)> codes;
  std::vector<Bytes> planes;
};

// The expected bytes show how literals are routed. With gray, only the first byte of each
// four-byte entry is kept (E3 gives 0x10 0x20 0x30). In layout 4, each entry byte goes to its own
// plane and every plane repeats the head. In layout 5, plane 0 carries only heads and each further
// plane one component's literal bytes.
TEST_F(QSEG2StageFixture, WritesTheHeadsAndRoutesLiteralBytesByLayout) {
  const ES_PixelFormat gray{0, 1, 0, 0}, cmyk{4, 4, 0, 0}, rgbFirst{2, 4, 1, 0},
      rgbLast{3, 4, 2, 1};
  const std::vector<ByteCase> cases = {
      {"left 2048", {}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 0, 2048, nullptr); },
       {{0x1F, 0xFF}}},
      {"up 1", {}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 1, 1, nullptr); }, {{0x38, 0x00}}},
      {"far 300", {}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 4, 300, nullptr); },
       {{0x99, 0x2B}}},
      {"literal 3, one byte", {}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 5, 3, E3); },
       {{0xB8, 0x02, 0x10, 0x20, 0x30}}},
      {"pair up 32, left 1", {},
       [](ES_QSEG2Stage* s) { s->ops.PutRunPair(s, 1, 32, nullptr, 0, 1, nullptr); },
       {{0x23, 0xE0}}},
      {"pair literal 1, literal 2", {},
       [](ES_QSEG2Stage* s) { s->ops.PutRunPair(s, 5, 1, E3, 5, 2, E3 + 4); },
       {{0xB4, 0x01, 0x10, 0x20, 0x30}}},
      {"pair up-right 17, literal 1", {},
       [](ES_QSEG2Stage* s) { s->ops.PutRunPair(s, 3, 17, nullptr, 5, 1, E2); },
       {{0x76, 0x00, 0x11}}},
      {"pattern 0xC1, 9", {},
       [](ES_QSEG2Stage* s) {
         // A pattern head carries no literal bytes itself. The bytes expected after its two head
         // bytes come from the separate PutLiterals call.
         s->ops.PutPattern(s, 0xC1, 9);
         s->ops.PutLiterals(s, 3, E3);
       },
       {{0xC1, 0x08, 0x10, 0x20, 0x30}}},
      {"four bytes", {1, cmyk}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 5, 2, E2); },
       {{0xB8, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
      {"three bytes, spare first", {1, rgbFirst},
       [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 5, 2, E2); },
       {{0xB8, 0x01, 0x22, 0x33, 0x44, 0x66, 0x77, 0x88}}},
      {"three bytes, spare last", {1, rgbLast},
       [](ES_QSEG2Stage* s) { s->ops.PutRunPair(s, 0, 4, nullptr, 5, 1, EA); },
       {{0x14, 0x60, 0xAA, 0xBB, 0xCC}}},
      {"plane, four streams", {4, cmyk}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 5, 2, E2); },
       {{0xB8, 0x01, 0x11, 0x55}, {0xB8, 0x01, 0x22, 0x66}, {0xB8, 0x01, 0x33, 0x77},
        {0xB8, 0x01, 0x44, 0x88}}},
      {"plane, heads only", {4, cmyk}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 1, 100, nullptr); },
       {{0x38, 0x63}, {0x38, 0x63}, {0x38, 0x63}, {0x38, 0x63}}},
      {"plane, pattern on every stream", {4, cmyk},
       [](ES_QSEG2Stage* s) {
         // In layout 4 the pattern head is repeated on every plane, and the two literals are split
         // byte by byte across the four planes.
         s->ops.PutPattern(s, 0xC4, 4);
         s->ops.PutLiterals(s, 2, E2);
       },
       {{0xC4, 0x03, 0x11, 0x55}, {0xC4, 0x03, 0x22, 0x66}, {0xC4, 0x03, 0x33, 0x77},
        {0xC4, 0x03, 0x44, 0x88}}},
      {"plane, one byte", {4, gray}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 5, 3, E3); },
       {{0xB8, 0x02, 0x10, 0x20, 0x30}}},
      {"symbols, one byte", {5, gray}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 5, 3, E3); },
       {{0xB8, 0x02}, {0x10, 0x20, 0x30}}},
      {"symbols, four bytes", {5, cmyk},
       [](ES_QSEG2Stage* s) { s->ops.PutRunPair(s, 5, 1, EA, 0, 4, nullptr); },
       {{0xA0, 0x03}, {0xAA}, {0xBB}, {0xCC}, {0xDD}}},
      {"symbols, pattern", {5, gray},
       [](ES_QSEG2Stage* s) {
         // In layout 5 the pattern head stays on plane 0 and its literals go to the symbol plane.
         s->ops.PutPattern(s, 0xC4, 6);
         s->ops.PutLiterals(s, 3, E3);
       },
       {{0xC4, 0x05}, {0x10, 0x20, 0x30}}},
      {"symbols, no literals", {5, cmyk}, [](ES_QSEG2Stage* s) { s->ops.PutRun(s, 2, 7, nullptr); },
       {{0x58, 0x06}, {}, {}, {}, {}}},
      {"empty image", {}, [](ES_QSEG2Stage*) {}, {{}}},
  };
  // Every case builds and destroys its own stage, so no coding state carries from one case to the
  // next.
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ES_QSEG2Stage* stage = make(c.run);
    ASSERT_NE(stage, nullptr);
    // Reset(…, 1) opens the planes. Counts are cleared after it, so the transfer count checked
    // below covers only this case's codes and EndImage.
    ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
    planes_.clearCounts();
    c.codes(stage);
    EXPECT_EQ(stage->ops.EndImage(stage), 0);
    // EndImage must leave every plane file closed, whether the image wrote bytes or not.
    EXPECT_FALSE(planes_.anyOpen());
    // Layout 1 uses one plane. Layout 4 uses four with cmyk and one with gray, and layout 5 uses
    // five with cmyk and two with gray.
    ASSERT_EQ(planes_.active(), static_cast<int32_t>(c.planes.size()));
    for (size_t k = 0; k < c.planes.size(); ++k)
      EXPECT_EQ(planes_.plane(static_cast<int32_t>(k)), c.planes[k]) << k;
    // Empty streams get no block at the end.
    int32_t nonEmpty = 0;
    for (const Bytes& p : c.planes) nonEmpty += p.empty() ? 0 : 1;
    // Each plane that received bytes gets exactly one transfer at the end. "symbols, no literals"
    // expects one transfer although five planes are active.
    EXPECT_EQ(planes_.transfers(), nonEmpty);
    drop();
  }
}

// Every case with a nonzero tag mode is refused. Layout 1 also refuses type 2 with {2, 4, 0, 0}
// and type 7, but accepts types 5, 6 and 1. Layouts 4 and 5 refuse the types listed here and
// accept only type 1.
TEST_F(QSEG2StageFixture, ResetRefusesTagsAndFormatsALayoutCannotCode) {
  struct Refusal {
    StageRun run;
    bool accepted;
  };
  const std::vector<Refusal> cases = {
      {{1, {0, 1, 0, 0}, 8}, false},   {{1, {4, 4, 0, 0}, 255}, false},
      {{1, {1, 1, 0, 0}, 0x01000002}, false},
      {{1, {2, 4, 0, 0}, 0}, false},   {{1, {7, 4, 0, 0}, 0}, false},
      {{1, {5, 4, 2, 0}, 0}, true},    {{1, {6, 4, 1, 0}, 0}, true},
      {{1, {1, 1, 0, 0}, 0}, true},    {{4, {2, 4, 2, 1}, 0}, false},
      {{4, {3, 4, 2, 1}, 0}, false},   {{4, {4, 4, 0, 0}, 8}, false},
      {{4, {1, 1, 0, 0}, 0}, true},    {{5, {2, 4, 2, 1}, 0}, false},
      {{5, {0, 1, 0, 0}, 255}, false}, {{5, {5, 4, 2, 0}, 0}, false},
      {{5, {1, 1, 0, 0}, 0}, true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(testing::Message() << c.run.layout << " type " << c.run.format.type << " tag "
                                    << c.run.tagMode);
    ES_QSEG2Stage* stage = make(c.run);
    ASSERT_NE(stage, nullptr);
    // A refused Reset returns -1 and opens no plane, and the EndImage that follows then fails as
    // well.
    EXPECT_EQ(stage->ops.Reset(stage, 0), c.accepted ? 0 : -1);
    EXPECT_EQ(planes_.anyOpen(), c.accepted);
    EXPECT_EQ(stage->ops.EndImage(stage), c.accepted ? 0 : -1);
    drop();
  }
}

// Create fails when the two parameters name different layouts (4 and 5) or both name layout 3.
TEST_F(QSEG2StageFixture, CreateRefusesMixedOrUnknownLayoutsAndLeavesNothingWhenShort) {
  ES_Codec2Parameter a{4, 8, {31, 31, 3, 31}, 0}, b = a;
  b.layout = 5;
  const ES_PixelFormat f{0, 1, 0, 0};
  EXPECT_EQ(ES_QSEG2Stage_Create(8, 0, &f, &a, 8, 0, &f, &b, planes_.get(), nullptr,
                                 services_.get()),
            nullptr);
  a.layout = b.layout = 3;
  EXPECT_EQ(ES_QSEG2Stage_Create(8, 0, &f, &a, 8, 0, &f, &b, planes_.get(), nullptr,
                                 services_.get()),
            nullptr);
  // Memory given back a block at a time: every create that fails leaves
  // nothing, until one fits.
  for (int32_t layout : {1, 4, 5}) {
    a.layout = b.layout = layout;
    // This takes the whole pool, leaving the last 6 MiB in 256 KiB blocks, so memory comes back
    // 256 KiB at a time.
    std::vector<void*> blocks = services_.fill(256 * 1024, int64_t{6} << 20);
    ES_QSEG2Stage* stage = nullptr;
    while (!blocks.empty()) {
      const int64_t before = services_.bytesInUse();
      stage = ES_QSEG2Stage_Create(8, 0, &f, &a, 8, 0, &f, &b, planes_.get(), nullptr,
                                   services_.get());
      if (stage != nullptr) break;
      // A create that fails must give back everything it took before it failed.
      EXPECT_EQ(services_.bytesInUse(), before);
      SIF_Services_Free(services_.get(), blocks.back());
      blocks.pop_back();
    }
    ASSERT_NE(stage, nullptr) << layout;
    // The stage is destroyed before the remaining blocks are released, so TearDown sees the pool
    // back at its baseline.
    stage->ops.Destroy(stage);
    services_.release(blocks);
  }
}

// Writes about the requested number of stream bytes for layout 1 gray. A 32-literal run is 2 head
// bytes plus 32 kept bytes, or 34 bytes, and a one-pixel left run is 2 bytes. For 1 << 20 =
// 1048576 bytes, that is 30840 runs totalling 1048560 bytes, then 8 heads for the last 16. An odd
// remainder is dropped.
void putLiteralBytes(ES_QSEG2Stage* stage, int64_t bytes) {
  // Runs of 32 one-byte literals: 34 bytes each, then single bytes of heads.
  static const uint8_t entries[32 * 4] = {};
  for (; bytes >= 34; bytes -= 34) stage->ops.PutRun(stage, 5, 32, entries);
  for (; bytes >= 2; bytes -= 2) stage->ops.PutRun(stage, 0, 1, nullptr);
}

// Exactly 1 MiB is sent as one block before EndImage, and EndImage adds no further transfer.
TEST_F(QSEG2StageFixture, AFullBufferIsOneBlockAndTheRestGoesAtTheEnd) {
  ES_QSEG2Stage* stage = make({});
  ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
  putLiteralBytes(stage, int64_t{1} << 20);
  EXPECT_EQ(planes_.transferSizes(), std::vector<int64_t>{int64_t{1} << 20});
  EXPECT_EQ(stage->ops.EndImage(stage), 0);
  EXPECT_EQ(planes_.transfers(), 1);
  ASSERT_EQ(planes_.plane(0).size(), size_t{1} << 20);
  // A second pass starts empty; 10 bytes more than a block go at the end.
  planes_.clearCounts();
  ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
  // 1048586 bytes make 30840 runs plus 13 heads. The first MiB is sent as a block and the last 10
  // bytes at EndImage.
  putLiteralBytes(stage, (int64_t{1} << 20) + 10);
  EXPECT_EQ(stage->ops.EndImage(stage), 0);
  EXPECT_EQ(planes_.transferSizes(), (std::vector<int64_t>{int64_t{1} << 20, 10}));
}

TEST_F(QSEG2StageFixture, AFailedWriteIsReportedAndFailsTheEndOfTheImage) {
  static const uint8_t entries[32 * 4] = {};
  // A full block on every stream in use, then a little more.
  const auto wide = [](ES_QSEG2Stage* s) {
    // In layout 1 gray, the first loop alone writes 32768 × 33 = 1081344 bytes, past one 1 MiB
    // block. In layout 4 cmyk, each of the four planes gets the same head and literal counts.
    for (int32_t i = 0; i < 32768; ++i) s->ops.PutRun(s, 5, 31, entries);
    for (int32_t i = 0; i < 32768; ++i) s->ops.PutRun(s, 5, 1, entries);
  };
  // A full block of heads, then 10 bytes.
  const auto heads = [](ES_QSEG2Stage* s) {
    // 524293 two-byte heads make 1048586 bytes on the head plane: one full block, then 10 bytes.
    for (int32_t i = 0; i < 524288 + 5; ++i) s->ops.PutRun(s, 1, 1, nullptr);
  };
  // A full block on each literal stream, then one literal more.
  const auto literals = [](ES_QSEG2Stage* s) {
    // Each literal plane of layout 5 cmyk gets 32768 × 32 = 1048576 bytes, one full block. The one
    // extra literal forces a final transfer on every literal plane.
    for (int32_t i = 0; i < 32768; ++i) s->ops.PutRun(s, 5, 32, entries);
    s->ops.PutRun(s, 5, 1, entries);
  };
  struct Failure {
    StageRun run;
    std::function<void(ES_QSEG2Stage*)> feed;
    // call is the value set into failTransferCall. line and module give where the expected fatal
    // report must point.
    int32_t call;
    int32_t line;
    const char* module;
  };
  const std::string dir = "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeHuffman";
  const std::vector<Failure> cases = {
      {{1, {0, 1, 0, 0}}, wide, 0, 148, "PixelInterleave"},
      {{1, {0, 1, 0, 0}}, wide, 1, 355, "PixelInterleave"},
      {{4, {4, 4, 0, 0}}, wide, 2, 128, "PlaneInterleave"},
      {{4, {4, 4, 0, 0}}, wide, 7, 185, "PlaneInterleave"},
      {{5, {4, 4, 0, 0}}, heads, 0, 130, "SymbolSeparation"},
      {{5, {4, 4, 0, 0}}, heads, 1, 188, "SymbolSeparation"},
      {{5, {4, 4, 0, 0}}, literals, 1, 127, "SymbolSeparation"},
      {{5, {4, 4, 0, 0}}, literals, 8, 187, "SymbolSeparation"},
  };
  SinkMessages messages;
  for (const Failure& c : cases) {
    SCOPED_TRACE(testing::Message() << c.module << " call " << c.call);
    messages.clear();
    ES_QSEG2Stage* stage = make(c.run);
    ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
    planes_.clearCounts();
    planes_.failTransferCall = c.call;
    c.feed(stage);
    EXPECT_EQ(stage->ops.EndImage(stage), -1);
    EXPECT_FALSE(planes_.anyOpen());
    // The report names the module under dir together with the line given in the case.
    EXPECT_TRUE(messages.has(SinkMessages::fatal(dir + c.module, c.line)));
    // At least call + 1 transfers were attempted, the failing one among them.
    EXPECT_GT(planes_.transfers(), c.call);
    // The failure is cleared before the next pass. The same stage must then Reset and end a small
    // image with 0, so a failed write does not carry into later images.
    planes_.failTransferCall = -1;
    // The next pass is clean.
    ASSERT_EQ(stage->ops.Reset(stage, 1), 0);
    stage->ops.PutRun(stage, 1, 5, nullptr);
    EXPECT_EQ(stage->ops.EndImage(stage), 0);
    drop();
  }
}

// Layout 5 cmyk opens five planes, and each of them in turn is made to fail. Reset must return -1
// and leave no plane open, including those opened before the failing one.
TEST_F(QSEG2StageFixture, ResetFailsWhenThePlanesDoNotOpenAndLeavesNoneOpen) {
  for (int32_t plane = 0; plane < 5; ++plane) {
    ES_QSEG2Stage* stage = make({5, {4, 4, 0, 0}});
    planes_.failOpenOf = plane;
    EXPECT_EQ(stage->ops.Reset(stage, 1), -1) << plane;
    EXPECT_FALSE(planes_.anyOpen());
    EXPECT_EQ(stage->ops.EndImage(stage), -1);
    planes_.failOpenOf = -1;
    drop();
  }
  ES_QSEG2Stage* stage = make({});
  // A failing activation also fails Reset and leaves nothing open. This stage is left for TearDown
  // to destroy.
  planes_.failSetActive = true;
  EXPECT_EQ(stage->ops.Reset(stage, 1), -1);
  EXPECT_FALSE(planes_.anyOpen());
}

}  // namespace
