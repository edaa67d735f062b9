/*
 * Checks the encoder that ES_Codec2_Create builds for id 0x2000 over a small shared pool. The
 * first put line is expanded to its pixel bytes, refused, and given back to the pool. Planar
 * lines, EndPass and GetLine are refused as well. BeginPass rejects a pass with no selected
 * descriptor silently, but reports each pixel-format mismatch with two messages.
 */
#include "EdgeSink2/Codec2/src/ES_Null2Encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "support/OutputServices.h"

namespace {

class Null2Fixture : public testing::Test {
 protected:
  void SetUp() override {
    // These stage needs are passed to the pool, which must supply both the span and planar lines
    // the tests draw.
    const ES_StageCaps needs{0, 0, 2, 1, 0, 0, 1, 1};
    pool_ = ES_LinePool_Create(services_.get(), 64, 4, 4, &needs);
    codec_ = ES_Codec2_Create(0x2000, 0, ES_LINE_SPAN, 8, 0, &format_, nullptr, 8, 0, &format_,
                              nullptr, pool_, nullptr, nullptr, ES_TagTable_Get(),
                              ES_TagInverseTable_Get(), services_.get());
    ASSERT_NE(codec_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(codec_->ops.Destroy(codec_), 0); }

  OutputServices services_;
  // Used both as the descriptor's format and as the pass format, so a pass with it matches
  // exactly.
  const ES_PixelFormat format_{2, 4, 2, 1};
  ES_LinePool* pool_ = nullptr;
  ES_Encoder* codec_ = nullptr;
};

TEST_F(Null2Fixture, ExpandsTheFirstLineAndRefusesItAndEveryEndPass) {
  std::mt19937 random(71);
  ASSERT_EQ(codec_->ops.SelectDescriptor(codec_, 1, nullptr), 0);
  ASSERT_EQ(codec_->ops.BeginPass(codec_, 64, 4, &format_), 0);
  ES_SpanLine* line = ES_LinePool_GetLine(pool_);
  LineModel model = RandomLine(random, 64, 4);
  LoadLine(model, line);
  EXPECT_EQ(codec_->ops.PutLine(codec_, line), -1);
  // 64 pixels of 4 bytes are 256 bytes, the expanded model line.
  EXPECT_EQ(std::vector<uint8_t>(line->pixels, line->pixels + 256), model.pixels());
  EXPECT_EQ(pool_->freeSpanCount, 2);  // the refused line went back
  EXPECT_EQ(reinterpret_cast<ES_NullEncoder*>(codec_)->lines, 1);
  ES_PlanarLine* planar = ES_LinePool_GetPlanarLine(pool_, ES_LAYOUT_CHUNKY);
  EXPECT_EQ(codec_->ops.PutPlanarLine(codec_, planar), -1);
  EXPECT_EQ(pool_->freePlanarCount, 1);
  EXPECT_EQ(codec_->ops.EndPass(codec_), -1);
  EXPECT_EQ(codec_->ops.GetLine(codec_), nullptr);
}

TEST_F(Null2Fixture, ReportsPixelFormatMismatchesWithItsOwnLines) {
  MessageCapture capture;
  const std::string module = "EdgeSink : Fatal Error at EdgeSink2/Codec2/src/ES_Null2Encoder, ";
  // No descriptor has been selected yet, so the pass fails without any message.
  EXPECT_EQ(codec_->ops.BeginPass(codec_, 64, 4, &format_), -1);
  EXPECT_TRUE(capture.lines().empty());
  codec_->ops.SelectDescriptor(codec_, 0, nullptr);
  // Each stated format differs from format_ in one field. Each gives its own first message,
  // followed by a second message shared by all three.
  for (auto [stated, line] : {std::pair<ES_PixelFormat, int>{{3, 4, 2, 1}, 175},
                              {{2, 3, 2, 1}, 181},
                              {{2, 4, 2, 0}, 188}}) {
    capture.clear();
    EXPECT_EQ(codec_->ops.BeginPass(codec_, 64, 4, &stated), -1);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{module + std::to_string(line) + "\n", module + "250\n"}));
  }
}

}  // namespace
