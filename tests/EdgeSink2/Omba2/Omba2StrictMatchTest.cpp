// The strict-match stage on tiny span fixtures: where runs stop, what the
// margins and the sentinel show, ties, "same as above" spans and the fast path.
#include <gtest/gtest.h>

#include <vector>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/SinkTestServices.h"

namespace {

constexpr int32_t UNITS = 8;

// Only the first colour byte is set, since every line here has 1-byte units.
ModelSpan span(int32_t x0, int32_t x1, uint32_t flags, uint8_t colour = 0) {
  ModelSpan s{};
  s.x0 = x0;
  s.x1 = x1;
  s.flags = flags;
  s.color[0] = colour;
  return s;
}

class StrictMatch : public testing::Test {
 protected:
  void SetUp() override {
    const ES_StageCaps needs{1, 0, 32, 0, 32, 3, 1, 1};
    pool_ = ES_LinePool_Create(services_.get(), UNITS, 4, 4, &needs);
    // The stage is given order_ and positions_ themselves. The tests call setOrder after creation
    // and expect the next line to use the new order.
    stage_ = ES_Omba2EncodeStrictMatch_Create(order_, positions_, &format_, &parameter_, &format_,
                                              &parameter_, ES_Codec2_GetCaps(ES_CODEC2_OMBA2),
                                              ES_TagInverseTable_Get(), services_.get());
    ASSERT_EQ(stage_->ops.BeginPass(stage_, UNITS, 2, 1, 0), 0);
  }
  void TearDown() override {
    stage_->ops.Destroy(stage_);
    ES_LinePool_Release(pool_);
  }
  // order_ lists predictors from front to back, and positions_ is its inverse. setOrder({3, 0, 1,
  // 2, 4}) puts predictor 3 at position 0 and sets positions_[3] to 0.
  void setOrder(std::vector<int32_t> order) {
    for (int32_t i = 0; i < 5; ++i) {
      order_[i] = order[static_cast<size_t>(i)];
      positions_[order_[i]] = i;
    }
  }
  // A line from spans (1-byte units); literal spans take bytes from values.
  ES_SpanLine* line(const std::vector<ModelSpan>& spans, std::vector<uint8_t> values = {},
                    bool all = false) {
    LineModel m;
    m.width = UNITS;
    m.bytesPerPixel = 1;
    m.spans = spans;
    // Values beyond those given are zero, so a literal span always has a byte for each of the
    // eight units.
    values.resize(UNITS, 0);
    m.literal = values;
    ES_SpanLine* l = ES_LinePool_GetLine(pool_);
    EXPECT_NE(l, nullptr);
    LoadLine(m, l);
    if (all) l->pixelData = ES_PIXELS_ALL;
    return l;
  }
  // The line above: the line after it went through a line of its own.
  ES_SpanLine* above(const std::vector<ModelSpan>& spans, std::vector<uint8_t> values = {},
                     bool all = false) {
    // The blank line's single span is copied into the slots before and after it. They cover -32 to
    // -1 and 8 to 10, so the blank has margin spans on both sides.
    ES_SpanLine* blank = line({span(0, UNITS - 1, 0)});
    ES_Span* s = blank->spans;
    s[-1] = s[0];
    s[-1].x0 = -32;
    s[-1].x1 = -1;
    s[1] = s[0];
    s[1].x0 = UNITS;
    s[1].x1 = UNITS + 2;
    ES_SpanLine* l = line(spans, values, all);
    // Running the line once with the blank above prepares it the way the stage prepares any line
    // it has passed.
    stage_->ops.BeginLine(stage_, l, blank);
    stage_->ops.EndLine(stage_);
    return l;
  }
  struct Found {
    int32_t length, position, x;
  };
  Found find(int32_t x) {
    stage_->ops.Advance(stage_, x);
    // -1 in a field shows that FindMatch did not set it.
    Found f{-1, -1, -1};
    stage_->ops.FindMatch(stage_, &f.length, &f.position, &context_);
    // After FindMatch, x is where the stage stands: the start plus the run, or one past an
    // unmatched unit.
    f.x = stage_->x;
    return f;
  }

  SinkTestServices services_;
  ES_LinePool* pool_ = nullptr;
  int32_t order_[5] = {0, 1, 2, 3, 4};
  int32_t positions_[5] = {0, 1, 2, 3, 4};
  ES_Codec2Parameter parameter_{1, 8, {31, 31, 31, 31}, static_cast<int32_t>(ES_CODEC2_SAME_ABOVE_AS_UP)};
  const ES_PixelFormat format_{0, 1, 0, 0};
  ES_Omba2EncodeStrictMatch* stage_ = nullptr;
  ES_MatchContext context_{};
};

TEST_F(StrictMatch, TheNearerSpanEndStopsARun) {
  ES_SpanLine* prev = above({span(0, 4, 0, 5), span(5, 7, 0, 5)});
  stage_->ops.BeginLine(stage_, line({span(0, 2, 0, 5), span(3, 7, 0, 5)}), prev);
  const Found f = find(0);
  // The current spans end at unit 2, so the up run stops after 3 units and x lands at 3.
  EXPECT_EQ(f.length, 3);    // up, though units 3 and 4 above are 5 too
  EXPECT_EQ(f.position, 1);  // up-right also runs 3 but stands behind up
  EXPECT_EQ(f.x, 3);
}

TEST_F(StrictMatch, SolidAgainstLiteralNeverMatchesLeft) {
  ES_SpanLine* prev = above({span(0, 7, 0, 9)});
  stage_->ops.BeginLine(stage_,
                        line({span(0, 2, ES_SPAN_LITERAL), span(3, 7, 0, 5)}, {5, 5, 5}), prev);
  // Units 1 and 2 hold 5, like unit 0, so the left predictor at position 0 runs 2.
  Found f = find(1);  // inside the literal span: two more units equal the one at x
  EXPECT_EQ(f.length, 2);
  EXPECT_EQ(f.position, 0);
  f = find(3);
  // The solid 5 span does not match the literal 5 on its left. The unit is left for a literal, and
  // the context holds both 5s with the left flags of the literal span.
  EXPECT_EQ(f.length, 0);
  EXPECT_EQ(f.x, 4);
  EXPECT_EQ(context_.current[0], 5);
  EXPECT_EQ(context_.left[0], 5);
  EXPECT_EQ(context_.leftFlags, ES_SPAN_LITERAL);
}

TEST_F(StrictMatch, TheMarginsHoldTheFillAndTheSentinelStopsEveryRun) {
  const std::vector<uint8_t> ramp{1, 2, 3, 4, 5, 6, 7, 8};
  // The test runs once with per-span data and once with ES_PIXELS_ALL.
  for (bool all : {false, true}) {
    SCOPED_TRACE(all);
    ES_SpanLine* prev = above({span(0, 7, ES_SPAN_LITERAL)}, ramp, all);
    ES_SpanLine* cur = line({span(0, 7, ES_SPAN_LITERAL)}, {9, 1, 2, 3, 4, 5, 6, 0}, all);
    stage_->ops.BeginLine(stage_, cur, prev);
    // The sentinel differs from the fill, the last units of both lines and the far unit.
    const ES_Span& right = cur->spans[cur->spanCount];
    const uint8_t s = all ? right.value.pixels[0] : right.value.color[0];
    for (uint8_t v : {uint8_t{0}, uint8_t{8}, uint8_t{6}}) EXPECT_NE(s, v);
    Found f = find(0);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(context_.left[0], 0);              // left margin
    EXPECT_EQ(context_.predicted[1][0], 0);      // up-left: the margin above
    EXPECT_EQ(context_.predictedFlags[1] & 3, 0u);
    f = find(1);
    // The current units 1 to 6 hold 1 to 6, and the units above from 0 to 5 hold the same values,
    // so up-left runs 6. It stops at unit 7, where 0 meets 7.
    EXPECT_EQ(f.length, 6);  // up-left, stopped where the spans above end
    EXPECT_EQ(f.position, 2);
    f = find(7);
    if (all) {
      // Both literal: up-right runs one unit into the fill of the margin above.
      EXPECT_EQ(f.length, 1);
      EXPECT_EQ(f.position, 3);
    } else {
      EXPECT_EQ(f.length, 0);
      EXPECT_EQ(context_.predicted[2][0], 0);  // up-right: the margin above, all fill
      EXPECT_EQ(context_.predictedFlags[2], 0u);
    }
    stage_->ops.EndLine(stage_);
    // After EndLine, the sentinel unit reads 0 again.
    EXPECT_EQ(all ? right.value.pixels[0] : right.value.color[0], 0);
  }
}

TEST_F(StrictMatch, AnUpRunOverTheWholeLineEndsAtItsLastUnit) {
  for (bool all : {false, true}) {
    const std::vector<uint8_t> v{4, 4, 7, 7, 7, 1, 1, 0};
    const std::vector<ModelSpan> spans =
        all ? std::vector<ModelSpan>{span(0, 7, ES_SPAN_LITERAL)} : std::vector<ModelSpan>{span(0, 7, 0, 3)};
    ES_SpanLine* prev = above(spans, v, all);
    stage_->ops.BeginLine(stage_, line(spans, v, all), prev);
    const Found f = find(0);
    // All eight units match upward, and the run ends at the last unit instead of going on into the
    // margin.
    EXPECT_EQ(f.length, 8) << all;
    EXPECT_EQ(f.position, 1);
  }
}

TEST_F(StrictMatch, EqualRunsGoToThePredictorNearerTheFront) {
  ES_SpanLine* prev = above({span(0, 7, 0, 5)});
  const std::vector<ModelSpan> cur{span(0, 3, 0, 5), span(4, 7, 0, 6)};
  stage_->ops.BeginLine(stage_, line(cur), prev);
  // With the default order, up stands at position 1 and wins the tie with up-right.
  EXPECT_EQ(find(0).position, 1);  // up and up-right both run 4
  setOrder({3, 0, 1, 2, 4});
  stage_->ops.BeginLine(stage_, line(cur), prev);
  const Found f = find(0);
  EXPECT_EQ(f.length, 4);
  EXPECT_EQ(f.position, 0);  // up-right, now in front
  // A predictor its class does not enable is never tried.
  setOrder({0, 1, 2, 3, 4});
  // Class 0 gets an empty mask, so no predictor is tried on the solid spans.
  parameter_.predictorMask[0] = 0;
  stage_->ops.BeginLine(stage_, line(cur), prev);
  EXPECT_EQ(find(0).length, 0);
}

TEST_F(StrictMatch, ASameAboveSpanIsOneUpMatchWhateverItsPixels) {
  ES_SpanLine* prev = above({span(0, 7, 0, 1)});
  const std::vector<ModelSpan> cur{span(0, 1, 0, 1), span(2, 7, ES_SPAN_SAME_ABOVE, 77)};
  stage_->ops.BeginLine(stage_, line(cur), prev);
  // With this order, predictor 1 (up) stands at position 4, hence the expected position 4.
  setOrder({4, 3, 2, 0, 1});
  const Found f = find(4);
  EXPECT_EQ(f.length, 4);
  EXPECT_EQ(f.position, 4);
  EXPECT_EQ(f.x, 8);
  // With the flags cleared, the same-above span is matched by its pixels. From x 4, the left unit
  // holds 77 and runs to the end. At x 2, the left unit holds 1 and the unit above holds 1, so
  // nothing matches 77.
  parameter_.flags = 0;
  stage_->ops.BeginLine(stage_, line(cur), prev);
  EXPECT_EQ(find(4).length, 4);  // left, from 77
  EXPECT_EQ(find(2).length, 0);
}

TEST_F(StrictMatch, TheFastPathTakesImageOverImageUpToTheNearerEnd) {
  const uint32_t image = ES_SPAN_LITERAL | ES_TAG_IMAGE;
  ES_SpanLine* prev = above({span(0, 4, image), span(5, 7, image)}, {1, 2, 3, 4, 5, 6, 7, 8});
  struct Case {
    std::vector<ModelSpan> spans;
    int32_t x;
    int32_t units;
  };
  // The spans above break at unit 4. So from x 0 the run takes 5 units, from x 6 it takes 2, and
  // from x 2 after a solid span it takes 3. A text class or a same-above span gets no fast path.
  const std::vector<Case> cases = {
      {{span(0, 7, image)}, 0, 5},
      {{span(0, 7, image)}, 6, 2},
      {{span(0, 1, 0, 9), span(2, 7, image)}, 2, 3},
      {{span(0, 7, ES_SPAN_LITERAL | ES_TAG_TEXT)}, 0, 0},
      {{span(0, 7, image | ES_SPAN_SAME_ABOVE)}, 0, 0},
  };
  for (const Case& c : cases) {
    stage_->ops.BeginLine(stage_, line(c.spans, {11, 12, 13, 14, 15, 16, 17, 18}), prev);
    stage_->ops.Advance(stage_, c.x);
    ES_MatchContext ctx{};
    EXPECT_EQ(stage_->ops.LiteralSpan(stage_, &ctx), c.units) << c.x;
    if (c.units == 0) continue;
    // The current bytes are 11 + x and the bytes above are 1 + x, as loaded.
    EXPECT_EQ(ctx.current[0], 11 + c.x);
    EXPECT_EQ(ctx.predicted[0][0], 1 + c.x);
    EXPECT_EQ(ctx.leftFlags, c.x == 6 ? image : 0u);  // else the margin or the text span
  }
  ES_SpanLine* solidAbove = above({span(0, 7, ES_TAG_IMAGE, 3)});
  // A solid image span above gives no fast path, even under a literal image span.
  stage_->ops.BeginLine(stage_, line({span(0, 7, image)}), solidAbove);
  ES_MatchContext ctx{};
  EXPECT_EQ(stage_->ops.LiteralSpan(stage_, &ctx), 0);
}

TEST_F(StrictMatch, OnlyPixelTypes0To4AreUsable) {
  MessageCapture capture;
  const ES_PixelFormat odd{5, 4, 2, 0};
  ES_Omba2EncodeStrictMatch* stage = ES_Omba2EncodeStrictMatch_Create(
      order_, positions_, &odd, &parameter_, &format_, &parameter_,
      ES_Codec2_GetCaps(ES_CODEC2_OMBA2), ES_TagInverseTable_Get(), services_.get());
  // With the type-5 format passed first, BeginPass with 1 fails and reports the fatal message.
  // With 0 it succeeds on the type-0 format.
  EXPECT_EQ(stage->ops.BeginPass(stage, UNITS, 1, 1, 0), -1);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{SinkMessages::fatal(
                                 "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch", 353)});
  EXPECT_EQ(stage->ops.BeginPass(stage, UNITS, 1, 0, 0), 0);
  stage->ops.Destroy(stage);
}

}  // namespace
