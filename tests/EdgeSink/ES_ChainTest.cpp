// A chain made by the factories from the type codes of a spec, sized from the
// merged needs: span lines in, exactly the raw pixel bytes out of the stream.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/StreamRecorder.h"
#include "EdgeSink/src/ES_EdgeSink2.h"
#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "support/OutputServices.h"

namespace {

// Output handle shared by the recorder binding and the stream's Open, so the bytes the stream
// writes for it end up in recorder.bytes.
constexpr int32_t HANDLE = 4000;

TEST(Chain, NullEncoderChainWritesTheRawPixelsOfEveryLine) {
  std::mt19937 random(61);
  OutputServices services;
  // Memory in use before anything is made; the last check compares against it to show the chain,
  // the stream and the pool were all freed.
  const int64_t baseline = services.bytesInUse();
  Recorder recorder;
  RecorderBinding binding(HANDLE, &recorder);

  ES_SinkSpec spec{};
  spec.formatterId = 0x6001;
  spec.codecId = ES_ENCODER_NULL;
  spec.descriptor1 = {8, 0, {2, 4, 2, 1}};
  spec.descriptor0 = {8, 0, {4, 4, 0, 0}};

  ES_StageCaps needs{};
  // The merged needs of the filters and codec must be known before the pool is made, since the
  // pool's margins and line counts come from them.
  ASSERT_EQ(ES_EdgeSink2_MergeFilterCaps(&needs, spec.filterIds, spec.codecId), 1);
  needs.spanLinesHeld += 2;  // the producer's lines
  const int32_t width = 333;
  ES_LinePool* pool = ES_LinePool_Create(services.get(), width, 20, 4, &needs);
  ASSERT_NE(pool, nullptr);
  // The stream buffer is sized in bytes from the pool's totalWidth, which includes the margins, at
  // 4 bytes per pixel, with one line more than the encoder holds.
  const int64_t bufferSize = ES_Encoder_GetBufferFactor(spec.codecId) *
                             (ES_Encoder_GetLinesHeld(&spec) + 1) * pool->totalWidth * 4;
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_DIRECT, bufferSize, 1, RecordingCallback, services.get());
  ASSERT_NE(stream, nullptr);
  ES_Encoder* chain = ES_Filter_CreateChain(
      spec.filterIds, spec.filterParameters, nullptr, spec.codecId, spec.codecParameter,
      ES_LINE_SPAN, spec.descriptor1.bitsPerComponent, spec.descriptor1.tagMode,
      &spec.descriptor1.pixelFormat, spec.descriptor0.bitsPerComponent, spec.descriptor0.tagMode,
      &spec.descriptor0.pixelFormat, pool, stream, nullptr, services.get());
  ASSERT_NE(chain, nullptr);

  // Each page attaches the stream and the chain again and clears the recorder, so a page's bytes
  // are compared on their own.
  for (int32_t flag : {1, 0}) {  // two pages, one per descriptor
    const ES_PixelFormat& format =
        flag != 0 ? spec.descriptor1.pixelFormat : spec.descriptor0.pixelFormat;
    ASSERT_EQ(ES_Stream_Attach(stream, ES_STREAM_DIRECT), 0);
    ES_Filter_AttachChain(chain, &spec);
    recorder.bytes.clear();
    ASSERT_EQ(chain->ops.SelectDescriptor(chain, flag, nullptr), 0);
    ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, HANDLE), 0);
    ASSERT_EQ(chain->ops.BeginPass(chain, width, 20, &format), 0);
    std::vector<uint8_t> expected;
    for (int32_t y = 0; y < 20; ++y) {
      ES_SpanLine* line = ES_LinePool_GetLine(pool);
      ASSERT_NE(line, nullptr);
      // The generator's parameters change with the row, so the lines differ in how they are built.
      LineModel model = RandomLine(random, width, 4, y % 3 == 0 ? 1.0 : 0.2, y % 4 == 0 ? 400 : 12);
      LoadLine(model, line);
      // With the null encoder a line yields its raw bytes: 333 × 4 = 1332.
      ASSERT_EQ(chain->ops.PutLine(chain, line), width * 4);
      std::vector<uint8_t> pixels = model.pixels();
      expected.insert(expected.end(), pixels.begin(), pixels.end());
    }
    // The pass total is 20 rows × 1332 = 26640 bytes.
    EXPECT_EQ(chain->ops.EndPass(chain), 20 * width * 4);
    // The recorded bytes are compared only after Send.
    ASSERT_EQ(stream->ops.Send(stream), 0);
    EXPECT_EQ(chain->ops.ReleaseDescriptor(chain, 0), 0);
    EXPECT_EQ(recorder.bytes, expected);
    // Every span line is back in the pool once the page is done, whatever the chain held.
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  }
  EXPECT_EQ(chain->ops.Destroy(chain), 0);  // releases the pool's last reference
  EXPECT_EQ(stream->ops.Destroy(stream), 0);
  EXPECT_EQ(services.bytesInUse(), baseline);
}

}  // namespace
