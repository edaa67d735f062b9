// Which predictor the strict-match stages of both second-generation codecs
// choose at a position, on tiny 1-byte span fixtures worked out by hand: the
// Omba2 stage gives a tie to the predictor nearer the front of the codec's
// move-to-front list, its QSEG2 twin to the predictor tried first (left, up,
// up-left, up-right, far); a longer run wins wherever it stands; a predictor
// its tag class does not enable is never tried; left stays inside the
// current span while the others run on where both lines' spans end together;
// a span flagged as the line above is one up match. The codec decodes the
// same whichever predictor is chosen, so the choice is checked at the stage.
#include <gtest/gtest.h>

#include <vector>

#include "EdgeSink/LineModel.h"
#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2EncodeStrictMatch.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "EdgeSink2/SinkTestServices.h"

namespace {

constexpr int32_t UNITS = 8;
constexpr int32_t LEFT = ES_PREDICTOR_LEFT;
constexpr int32_t UP = ES_PREDICTOR_UP;
constexpr int32_t UP_LEFT = ES_PREDICTOR_UP_LEFT;
constexpr int32_t UP_RIGHT = ES_PREDICTOR_UP_RIGHT;
constexpr int32_t FAR = ES_PREDICTOR_FAR;

ModelSpan solid(int32_t x0, int32_t x1, uint8_t colour, uint32_t flags = 0) {
  return {x0, x1, flags, {colour, 0, 0, 0}};
}
ModelSpan literal(int32_t x0, int32_t x1, uint32_t flags = 0) {
  return {x0, x1, flags | ES_SPAN_LITERAL, {0, 0, 0, 0}};
}

struct LineSpec {
  std::vector<ModelSpan> spans;
  std::vector<uint8_t> values;  // the bytes of literal spans, by x
};

// Where the stage is asked: x, the far distance D, and the predictor mask of
// the image class (the other classes enable every predictor).
struct Where {
  int32_t x;
  int32_t farDistance;
  int32_t imageMask;
};
// What it answers: the run's length and the predictor the Omba2 stage
// chooses and its QSEG2 twin.
struct Want {
  int32_t length;
  int32_t omba2;
  int32_t qseg2;
};
struct Case {
  const char* rule;
  LineSpec above;
  LineSpec line;
  Where where;
  std::vector<int32_t> order;  // the Omba2 move-to-front list, front first
  Want want;
};

const std::vector<int32_t> FIRST_TRIED_FIRST{LEFT, UP, UP_LEFT, UP_RIGHT, FAR};

std::vector<Case> cases() {
  // Left copies 5 twice from x = 2 (the next unit is 7), up copies 5, 5 from
  // above (then 7 against 6), up-right once (5 against 6).
  const LineSpec leftUpAbove{{literal(0, 7)}, {4, 8, 5, 5, 6, 1, 2, 3}};
  const LineSpec leftUpLine{{literal(0, 7)}, {9, 5, 5, 5, 7, 1, 2, 3}};
  // From x = 0 up, up-right and the far unit two to the right above all run
  // to the end of the current span (4 units); up-left and left see the fill
  // of the margins.
  const LineSpec fiveAbove{{solid(0, 7, 5)}, {}};
  const LineSpec fourFives{{solid(0, 3, 5), solid(4, 7, 6)}, {}};
  // The far predictor on the current line, two units back, runs as far as up
  // over a line that repeats the line above.
  const LineSpec twos{{literal(0, 7)}, {1, 2, 1, 2, 1, 2, 1, 2}};
  // Left copies 2 once from x = 2, up-left three units.
  const LineSpec ramp{{literal(0, 7)}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const LineSpec shifted{{literal(0, 7)}, {9, 2, 2, 3, 4, 0, 6, 6}};
  // Image spans: from x = 1 up-left runs 7 (the spans end together), up 6
  // (above, the span ends a unit earlier).
  const LineSpec imageAbove{{solid(0, 6, 5, ES_TAG_IMAGE), solid(7, 7, 3, ES_TAG_IMAGE)}, {}};
  const LineSpec imageLine{{solid(0, 0, 9, ES_TAG_IMAGE), solid(1, 7, 5, ES_TAG_IMAGE)}, {}};
  // At x = 3 left copies only to the end of its span (1 unit), although the
  // next span has the same colour; up runs on where both lines' spans end
  // together (5 units).
  const LineSpec splitAbove{{solid(0, 3, 5), solid(4, 7, 5)}, {}};
  const LineSpec splitLine{{solid(0, 1, 7), solid(2, 3, 5), solid(4, 7, 5)}, {}};
  // A span flagged as the line above, whose own colour left would copy.
  const LineSpec onesAbove{{solid(0, 7, 1)}, {}};
  const LineSpec flagged{{solid(0, 1, 1), solid(2, 7, 77, ES_SPAN_SAME_ABOVE)}, {}};
  return {
      {"left and up tie: left, first in the list",
       leftUpAbove,
       leftUpLine,
       {2, 8, 3},
       FIRST_TRIED_FIRST,
       {2, LEFT, LEFT}},
      {"left and up tie: up, first in the list",
       leftUpAbove,
       leftUpLine,
       {2, 8, 3},
       {UP, LEFT, UP_LEFT, UP_RIGHT, FAR},
       {2, UP, LEFT}},
      {"left and up tie behind a shorter run: the nearer one",
       leftUpAbove,
       leftUpLine,
       {2, 8, 3},
       {UP_RIGHT, FAR, UP, UP_LEFT, LEFT},
       {2, UP, LEFT}},
      {"three equal runs: the nearest the front, tried last",
       fiveAbove,
       fourFives,
       {0, 1, 3},
       {FAR, UP_RIGHT, UP, LEFT, UP_LEFT},
       {4, FAR, UP}},
      {"three equal runs: the nearest the front, tried between",
       fiveAbove,
       fourFives,
       {0, 1, 3},
       {LEFT, UP_RIGHT, UP_LEFT, UP, FAR},
       {4, UP_RIGHT, UP}},
      {"up and the far unit on the current line tie",
       twos,
       twos,
       {2, 2, 3},
       {FAR, LEFT, UP, UP_LEFT, UP_RIGHT},
       {6, FAR, UP}},
      {"a longer run wins from the back of the list",
       ramp,
       shifted,
       {2, 8, 3},
       {LEFT, UP, UP_RIGHT, FAR, UP_LEFT},
       {3, UP_LEFT, UP_LEFT}},
      {"a predictor the class does not enable is not tried",
       imageAbove,
       imageLine,
       {1, 8, 3},
       FIRST_TRIED_FIRST,
       {6, UP, UP}},
      {"the same spans with every predictor enabled",
       imageAbove,
       imageLine,
       {1, 8, 31},
       FIRST_TRIED_FIRST,
       {7, UP_LEFT, UP_LEFT}},
      // Left, first in the list, would win a tie.
      {"left stays inside its span, up runs on",
       splitAbove,
       splitLine,
       {3, 8, 3},
       FIRST_TRIED_FIRST,
       {5, UP, UP}},
      // One up match over the rest of the span, wherever up stands.
      {"a span flagged as the line above",
       onesAbove,
       flagged,
       {4, 8, 3},
       {FAR, UP_RIGHT, UP_LEFT, LEFT, UP},
       {4, UP, UP}},
  };
}

// Runs one stage over the case's two lines and gives the chosen predictor and
// the length; x must have moved past the match.
struct Found {
  int32_t length = -1;
  int32_t predictor = -1;
};

Found findWith(bool qseg2, const Case& c) {
  SinkTestServices services;
  const ES_StageCaps needs{1, 0, 32, 0, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(services.get(), UNITS, 4, 4, &needs);
  const ES_PixelFormat format{0, 1, 0, 0};
  const ES_Codec2Parameter parameter{1,
                                     c.where.farDistance,
                                     {31, 31, c.where.imageMask, 31},
                                     static_cast<int32_t>(ES_CODEC2_SAME_ABOVE_AS_UP)};
  int32_t order[5];
  int32_t positions[5];
  for (int32_t i = 0; i < 5; ++i) {
    order[i] = c.order[static_cast<size_t>(i)];
    positions[order[i]] = i;
  }
  ES_Omba2EncodeStrictMatch* stage =
      qseg2 ? ES_QSEG2EncodeStrictMatch_Create(&format, &parameter, &format, &parameter,
                                               ES_Codec2_GetCaps(ES_CODEC2_QSEG2),
                                               ES_TagInverseTable_Get(), services.get())
            : ES_Omba2EncodeStrictMatch_Create(order, positions, &format, &parameter, &format,
                                               &parameter, ES_Codec2_GetCaps(ES_CODEC2_OMBA2),
                                               ES_TagInverseTable_Get(), services.get());
  Found f;
  EXPECT_EQ(stage->ops.BeginPass(stage, UNITS, 2, 1, 0), 0);
  auto load = [&](const LineSpec& spec) {
    LineModel m;
    m.width = UNITS;
    m.bytesPerPixel = 1;
    m.spans = spec.spans;
    m.literal = spec.values;
    m.literal.resize(UNITS, 0);
    ES_SpanLine* l = ES_LinePool_GetLine(pool);
    LoadLine(m, l);
    return l;
  };
  // The line above went through the stage as a line of its own, below a blank
  // line with fill in its margins.
  ES_SpanLine* blank = load({{solid(0, UNITS - 1, 0)}, {}});
  blank->spans[-1] = blank->spans[0];
  blank->spans[-1].x0 = -32;
  blank->spans[-1].x1 = -1;
  blank->spans[1] = blank->spans[0];
  blank->spans[1].x0 = UNITS;
  blank->spans[1].x1 = UNITS + 2;
  ES_SpanLine* above = load(c.above);
  stage->ops.BeginLine(stage, above, blank);
  stage->ops.EndLine(stage);
  ES_SpanLine* line = load(c.line);
  stage->ops.BeginLine(stage, line, above);
  stage->ops.Advance(stage, c.where.x);
  int32_t position = -1;
  ES_MatchContext context{};
  EXPECT_EQ(stage->ops.FindMatch(stage, &f.length, &position, &context), 0);
  EXPECT_EQ(stage->x, c.where.x + (f.length > 0 ? f.length : 1));
  if (position >= 0 && position < 5) f.predictor = qseg2 ? position : order[position];
  for (ES_SpanLine* l : {blank, above, line}) ES_LinePool_PutLine(pool, l);
  stage->ops.Destroy(stage);
  ES_LinePool_Release(pool);
  return f;
}

TEST(StrictMatchTieOrder, TheOmba2StageChoosesByTheListItsTwinByTheTrialOrder) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.rule);
    const Found omba2 = findWith(false, c);
    EXPECT_EQ(omba2.length, c.want.length);
    EXPECT_EQ(omba2.predictor, c.want.omba2);
    const Found qseg2 = findWith(true, c);
    EXPECT_EQ(qseg2.length, c.want.length);
    EXPECT_EQ(qseg2.predictor, c.want.qseg2);
  }
}

}  // namespace
