/*
 * Tests for the null encoder, which passes pixel lines to its output stream unchanged. Each
 * fixture builds a line pool, a stream and the encoder over them, and a recorder bound to the
 * stream's handle captures the bytes written. A test takes lines from the pool, hands them to
 * PutLine or PutPlanarLine, closes the pass with EndPass, and sends the stream. It then checks the
 * byte counts returned, the recorded bytes, and that the lines went back to the pool.
 */
#include "EdgeSink/Codec/src/ES_NullEncoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/StreamRecorder.h"
#include "EdgeSink/src/ES_Stream.h"
#include "support/OutputServices.h"

namespace {

// The same handle is given to the recorder binding and to the stream's Open, so bytes the stream
// sends reach this fixture's recorder.
constexpr int32_t HANDLE = 3000;

// A null encoder over a direct stream (or a sub-stream set for planar lines)
// whose bytes go to a recorder.
class NullEncoderFixture {
 public:
  // Members are built in declaration order, so services and recorder exist before the pool, the
  // stream and the binding use them.
  NullEncoderFixture(int32_t lineKind, int32_t bits, ES_PixelFormat format, int32_t width = 200,
                     int32_t streamKind = ES_STREAM_DIRECT)
      : binding_(HANDLE, &recorder), format_(format) {
    const ES_StageCaps needs{0, 0, 3, 3, 1, 3, 1, 1};
    pool = ES_LinePool_Create(services.get(), width, 10, 4, &needs);
    stream =
        ES_Stream_Create(streamKind, 64, format.bytesPerPixel, RecordingCallback, services.get());
    encoder = ES_NullEncoder_Create(0, lineKind, bits, 0, &format, 8, 0, &other_, pool, stream,
                                    nullptr, services.get());
  }
  ~NullEncoderFixture() {
    // A test that destroys the encoder itself sets it to null, so it is not destroyed twice here.
    if (encoder != nullptr) encoder->ops.Destroy(encoder);
    stream->ops.Destroy(stream);
  }
  int32_t Begin(int32_t width, const ES_PixelFormat& stated) {
    // BeginPass fails without a selected descriptor, so one is selected first; -100 tells that
    // failure apart from BeginPass's own -1.
    if (encoder->ops.SelectDescriptor(encoder, 1, nullptr) != 0) return -100;
    int32_t result = encoder->ops.BeginPass(encoder, width, 4, &stated);
    // The stream is opened after BeginPass, and it is opened even when BeginPass fails.
    stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, HANDLE);
    return result;
  }

  OutputServices services;
  Recorder recorder;
  ES_LinePool* pool = nullptr;
  ES_Stream* stream = nullptr;
  ES_Encoder* encoder = nullptr;

 private:
  RecorderBinding binding_;
  ES_PixelFormat format_;
  // Passed to ES_NullEncoder_Create as its second pixel format, next to the one under test.
  ES_PixelFormat other_{0, 1, 0, 0};
};

TEST(NullEncoder, SpanLinesLeaveAsExpandedPixels) {
  std::mt19937 random(51);
  const ES_PixelFormat format{2, 3, 0, 1};
  NullEncoderFixture f(ES_LINE_SPAN, 8, format);
  ASSERT_EQ(f.Begin(150, format), 0);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 4; ++i) {
    ES_SpanLine* line = ES_LinePool_GetLine(f.pool);
    LineModel model = RandomLine(random, 150, 3);
    LoadLine(model, line);
    // Each line is 150 pixels of 3 bytes, so PutLine reports 450 and EndPass reports 4 × 450 =
    // 1800.
    EXPECT_EQ(f.encoder->ops.PutLine(f.encoder, line), 450);
    std::vector<uint8_t> pixels = model.pixels();
    expected.insert(expected.end(), pixels.begin(), pixels.end());
  }
  // Four lines were taken and the free count is back at 3, so each line returned to the pool after
  // PutLine.
  EXPECT_EQ(f.pool->freeSpanCount, 3);
  EXPECT_EQ(f.encoder->ops.EndPass(f.encoder), 4 * 450);
  EXPECT_EQ(f.stream->ops.Send(f.stream), 0);
  EXPECT_EQ(f.recorder.bytes, expected);
  EXPECT_EQ(f.encoder->ops.GetLine(f.encoder), nullptr);
  EXPECT_EQ(f.encoder->ops.Reserved(f.encoder), 0);
}

TEST(NullEncoder, LineBytesFollowTheChosenDescriptor) {
  struct Case {
    int32_t kind, bits, bytesPerPixel, width;
    int64_t lineBytes;
  };
  // lineBytes is the width times bytes per pixel, divided by 8 and rounded up for 1-bit lines.
  // Planar lines count one plane. Examples: span 1-bit, 13 wide gives ceil(13/8) = 2; chunky 1-bit
  // with 3 bytes gives ceil(39/8) = 5; planar 8-bit, 100 wide gives 100.
  for (const Case& c : {Case{ES_LINE_SPAN, 1, 1, 13, 2}, Case{ES_LINE_SPAN, 8, 4, 13, 52},
                        Case{ES_LINE_CHUNKY, 1, 3, 13, 5}, Case{ES_LINE_PLANAR, 1, 4, 13, 2},
                        Case{ES_LINE_PLANAR, 8, 4, 100, 100}, Case{ES_LINE_CHUNKY, 8, 1, 0, 0}}) {
    const ES_PixelFormat format{c.bytesPerPixel == 1 ? 0 : 4, c.bytesPerPixel, 0, 0};
    NullEncoderFixture f(c.kind, c.bits, format);
    ASSERT_EQ(f.Begin(c.width, format), 0);
    EXPECT_EQ(reinterpret_cast<ES_NullEncoder*>(f.encoder)->lineBytes, c.lineBytes);
  }
}

TEST(NullEncoder, PlanarLinesGoOneRowPerPlaneStream) {
  std::mt19937 random(52);
  const ES_PixelFormat format{4, 4, 0, 0};
  NullEncoderFixture f(ES_LINE_PLANAR, 8, format, 200, ES_STREAM_SUBSTREAMS);
  ASSERT_EQ(f.Begin(100, format), 0);
  std::vector<std::vector<uint8_t>> rows(4);
  for (int line = 0; line < 3; ++line) {
    ES_PlanarLine* planar = ES_LinePool_GetPlanarLine(f.pool, ES_LAYOUT_PLANAR);
    for (int k = 0; k < 4; ++k)
      for (int x = 0; x < 100; ++x) {
        planar->planes[k][x] = static_cast<uint8_t>(random());
        rows[k].push_back(planar->planes[k][x]);
      }
    EXPECT_EQ(f.encoder->ops.PutPlanarLine(f.encoder, planar), 400);
  }
  // Each planar line of four 100-byte planes is reported as 400 bytes, and every line goes back to
  // the pool.
  EXPECT_EQ(f.pool->freePlanarCount, 3);
  EXPECT_EQ(f.encoder->ops.EndPass(f.encoder), 300);
  ASSERT_EQ(f.stream->ops.Send(f.stream), 0);
  std::vector<uint8_t> expected;
  for (const auto& row : rows) expected.insert(expected.end(), row.begin(), row.end());
  // Plane 0's three rows come before all of plane 1's, so each plane's sub-stream is sent whole,
  // in plane order.
  EXPECT_EQ(f.recorder.bytes, expected);
}

TEST(NullEncoder, ChunkyLinesGoAsTheyAre) {
  const ES_PixelFormat format{2, 3, 0, 0};
  NullEncoderFixture f(ES_LINE_CHUNKY, 8, format);
  ASSERT_EQ(f.Begin(10, format), 0);
  ES_PlanarLine* chunky = ES_LinePool_GetPlanarLine(f.pool, ES_LAYOUT_CHUNKY);
  for (int i = 0; i < 30; ++i) chunky->planes[0][i] = static_cast<uint8_t>(i);
  EXPECT_EQ(f.encoder->ops.PutPlanarLine(f.encoder, chunky), 30);
  EXPECT_EQ(f.encoder->ops.EndPass(f.encoder), 30);
  f.stream->ops.Send(f.stream);
  ASSERT_EQ(f.recorder.bytes.size(), 30u);
  // 10 pixels of 3 bytes make 30, and byte 29 shows the line's last byte arrived in order.
  EXPECT_EQ(f.recorder.bytes[29], 29);
  // A span line encoder takes no pixel line of another kind: nothing written.
  NullEncoderFixture g(ES_LINE_SPAN, 8, format);
  ASSERT_EQ(g.Begin(10, format), 0);
  // A line of the wrong kind writes nothing, yet it is still returned to the pool.
  EXPECT_EQ(g.encoder->ops.PutPlanarLine(g.encoder, ES_LinePool_GetPlanarLine(g.pool, 0)), 0);
  EXPECT_EQ(g.pool->freePlanarCount, 3);
}

TEST(NullEncoder, BeginPassChecksTheStatedPixelFormat) {
  const ES_PixelFormat format{2, 4, 2, 1};
  struct Case {
    ES_PixelFormat stated;
    std::vector<std::string> lines;
  };
  const std::string module = "EdgeSink : Fatal Error at EdgeSink/Codec/src/ES_NullEncoder, ";
  // Each case changes one field of the stated format from the one the encoder was built with. Each
  // yields -1 and two messages, and the second message is the same in every case.
  for (const Case& c : {Case{{3, 4, 2, 1}, {module + "173\n", module + "248\n"}},
                        Case{{2, 3, 2, 1}, {module + "179\n", module + "248\n"}},
                        Case{{2, 4, 1, 1}, {module + "186\n", module + "248\n"}},
                        Case{{2, 4, 2, 0}, {module + "186\n", module + "248\n"}}}) {
    NullEncoderFixture f(ES_LINE_SPAN, 8, format);
    MessageCapture capture;
    EXPECT_EQ(f.Begin(10, c.stated), -1);
    EXPECT_EQ(capture.lines(), c.lines);
  }
  NullEncoderFixture f(ES_LINE_SPAN, 8, format, 50);
  MessageCapture capture;
  // Without a selected descriptor, BeginPass fails with no message at all.
  EXPECT_EQ(f.encoder->ops.BeginPass(f.encoder, 10, 4, &format), -1);  // no descriptor
  EXPECT_TRUE(capture.lines().empty());
  // The pool's lines are 50 wide, so a width of 51 fails with only the shared second message.
  EXPECT_EQ(f.Begin(51, format), -1);  // wider than the pool's lines
  EXPECT_EQ(capture.lines(), std::vector<std::string>{module + "248\n"});
  EXPECT_EQ(f.encoder->ops.ReleaseDescriptor(f.encoder, 0), 0);
  // After ReleaseDescriptor, BeginPass fails again until another descriptor is selected.
  EXPECT_EQ(f.encoder->ops.BeginPass(f.encoder, 10, 4, &format), -1);
}

TEST(NullEncoder, FailingLinesStillGoBackToThePool) {
  std::mt19937 random(53);
  const ES_PixelFormat format{2, 4, 2, 1};
  NullEncoderFixture f(ES_LINE_SPAN, 8, format);
  f.recorder.failErrno = EIO;
  ASSERT_EQ(f.Begin(100, format), 0);
  for (int i = 0; i < 50; ++i) {
    ES_SpanLine* line = ES_LinePool_GetLine(f.pool);
    ASSERT_NE(line, nullptr) << i;
    LoadLine(RandomLine(random, 100, 4), line);
    // Every write fails, yet none of the 50 GetLine calls returns null. A failing PutLine must
    // therefore still hand its line back.
    EXPECT_EQ(f.encoder->ops.PutLine(f.encoder, line), -1);
  }
  EXPECT_EQ(f.pool->freeSpanCount, 3);
  // No bytes reached the stream, so the pass reports 0.
  EXPECT_EQ(f.encoder->ops.EndPass(f.encoder), 0);
}

TEST(NullEncoder, EndPassReportsTheStreamThatFailedToClose) {
  OutputServices services;
  const ES_StageCaps needs{0, 0, 1, 0, 0, 0, 1, 1};
  const ES_PixelFormat format{0, 1, 0, 0};
  for (int which : {0, 1}) {
    ES_LinePool* pool = ES_LinePool_Create(services.get(), 10, 1, 1, &needs);
    ES_Stream* good = ES_Stream_Create(ES_STREAM_FILEWRITE, 16, 1, nullptr, services.get());
    ES_Stream* bad = ES_Stream_Create(ES_STREAM_FILEWRITE, 16, 1, nullptr, services.get());
    // Handle -1 with 3 pending bytes makes this stream fail when it is flushed on close.
    bad->ops.Open(bad, nullptr, 0, ES_STREAM_WRITE, -1);
    bad->ops.Write(bad, "abc", 3);  // pending bytes that cannot be flushed
    ES_Encoder* encoder =
        ES_NullEncoder_Create(0, ES_LINE_SPAN, 8, 0, &format, 8, 0, &format, pool,
                              which == 0 ? bad : good, which == 0 ? good : bad, services.get());
    encoder->ops.SelectDescriptor(encoder, 0, nullptr);
    ASSERT_EQ(encoder->ops.BeginPass(encoder, 10, 1, &format), 0);
    // -2 means the first stream argument failed to close and -3 the second. Destroy still succeeds
    // afterwards.
    EXPECT_EQ(encoder->ops.EndPass(encoder), which == 0 ? -2 : -3);
    EXPECT_EQ(encoder->ops.Destroy(encoder), 0);
    good->ops.Destroy(good);
    bad->ops.Destroy(bad);
  }
}

TEST(NullEncoder, DestroyWhileOtherHoldersRemainSucceeds) {
  const ES_PixelFormat format{0, 1, 0, 0};
  NullEncoderFixture f(ES_LINE_SPAN, 8, format);
  // The extra reference keeps the pool alive after the encoder lets go of its own, leaving exactly
  // one reference to release.
  ES_LinePool_AddRef(f.pool);
  EXPECT_EQ(f.encoder->ops.Destroy(f.encoder), 0);
  f.encoder = nullptr;
  EXPECT_EQ(f.pool->references, 1);
  EXPECT_EQ(ES_LinePool_Release(f.pool), 0);
}

}  // namespace
