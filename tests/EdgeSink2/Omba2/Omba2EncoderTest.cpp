// The codec's symbol sequence through a recording stage, its pass protocol and
// failure paths, and what its fast path must keep for the tag plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/Omba/src/ES_Omba2Encoder.h"
#include "EdgeSink2/Omba2/Omba2TestSupport.h"

namespace {

// Records the symbols the codec hands over: "L" literal, "Mc,n" match, "S"
// switch, "E" end of image, "R" reset.
struct RecordingStage {
  ES_Omba2Stage base;
  std::vector<std::string>* log;
  int32_t endResult;
};

RecordingStage* recorder(ES_Omba2Stage* s) { return reinterpret_cast<RecordingStage*>(s); }

void installRecorder(ES_Encoder* codec, RecordingStage& r, std::vector<std::string>& log) {
  auto* enc = reinterpret_cast<ES_Omba2Encoder*>(codec);
  enc->stage->ops.Destroy(enc->stage);
  r = {};
  r.log = &log;
  r.base.ops.Reset = [](ES_Omba2Stage* s, int32_t) {
    recorder(s)->log->push_back("R");
    return 0;
  };
  r.base.ops.EndImage = [](ES_Omba2Stage* s) {
    recorder(s)->log->push_back("E");
    return recorder(s)->endResult;
  };
  r.base.ops.SwitchTables = [](ES_Omba2Stage* s) {
    recorder(s)->log->push_back("S");
    return 0;
  };
  r.base.ops.PutMatch = [](ES_Omba2Stage* s, int32_t code, int32_t n) {
    recorder(s)->log->push_back("M" + std::to_string(code) + "," + std::to_string(n));
    return 0;
  };
  r.base.ops.PutLiteral = [](ES_Omba2Stage* s, const ES_MatchContext*) {
    recorder(s)->log->push_back("L");
    return 0;
  };
  r.base.ops.Destroy = [](ES_Omba2Stage*) { return 0; };
  enc->stage = &r.base;
}

ModelSpan solid(int32_t x0, int32_t x1, uint8_t colour, uint32_t flags = 0) {
  ModelSpan s{};
  s.x0 = x0;
  s.x1 = x1;
  s.flags = flags;
  s.color[0] = s.color[1] = s.color[2] = s.color[3] = colour;
  return s;
}

// A page of 1-byte units from spans per line; literal spans take their bytes
// from values(x).
Omba2Page grayPage(int32_t units, const std::vector<std::vector<ModelSpan>>& lines,
                   const std::vector<std::vector<uint8_t>>& literal = {}) {
  Omba2Page page;
  page.units = units;
  page.unitBytes = 1;
  for (size_t y = 0; y < lines.size(); ++y) {
    LineModel m;
    m.width = units;
    m.bytesPerPixel = 1;
    m.spans = lines[y];
    m.literal = y < literal.size() ? literal[y] : std::vector<uint8_t>(units, 0);
    page.lines.push_back(m);
    page.allLiteral.push_back(false);
  }
  return page;
}

std::vector<uint8_t> ramp(int32_t units, int32_t start) {
  std::vector<uint8_t> v(static_cast<size_t>(units));
  for (int32_t x = 0; x < units; ++x) v[static_cast<size_t>(x)] = static_cast<uint8_t>(start + x);
  return v;
}

class Omba2Symbols : public testing::Test {
 protected:
  std::vector<std::string> run(const Omba2Page& page, uint32_t flags = ES_CODEC2_SAME_ABOVE_AS_UP) {
    Omba2Config config{1, {0, 1, 0, 0}, 8, 0};
    config.flags = flags;
    Omba2Harness h(config, page.units, static_cast<int32_t>(page.lines.size()));
    std::vector<std::string> log;
    RecordingStage r;
    installRecorder(h.codec(), r, log);
    EXPECT_EQ(h.encode(page), 0);
    return log;
  }
};

TEST_F(Omba2Symbols, RepeatedLinesExtendOneRunSplitAt17057) {
  const int32_t w = 8000;
  std::vector<std::vector<ModelSpan>> lines(5, {solid(0, w - 1, 7)});
  EXPECT_EQ(run(grayPage(w, lines)),
            (std::vector<std::string>{"R", "L", "M0,7999", "M0,17057", "M0,14943", "E"}));
}

TEST_F(Omba2Symbols, ALiteralBetweenRunsOfOnePredictorKeepsItsPosition) {
  std::vector<uint8_t> lit(9, 0);
  lit[4] = 200;
  const Omba2Page page = grayPage(
      9, {{solid(0, 3, 5), {4, 4, ES_SPAN_LITERAL, {}}, solid(5, 8, 5)}}, {lit});
  EXPECT_EQ(run(page), (std::vector<std::string>{"R", "L", "M0,3", "L", "L", "M0,3", "E"}));
}

TEST_F(Omba2Symbols, AdjacentRunsExcludeTheFrontPosition) {
  // Line 2 alternates segments equal to the line above and segments equal to
  // their left neighbour: each run directly follows a run of the other
  // predictor, so each is sent with its position 1 less one.
  std::vector<ModelSpan> first, second;
  for (int32_t k = 0; k < 4; ++k) {
    first.push_back(solid(k * 10, k * 10 + 9, static_cast<uint8_t>(10 + k)));
    second.push_back(solid(k * 10, k * 10 + 9, static_cast<uint8_t>(10 + k - k % 2)));
  }
  EXPECT_EQ(run(grayPage(40, {first, second})),
            (std::vector<std::string>{"R", "L", "M0,9", "L", "M0,9", "L", "M0,9", "L", "M0,9",
                                      "M0,10", "M0,10", "M0,10", "M0,10", "E"}));
}

TEST_F(Omba2Symbols, TheBalanceSwitchesTablesOnceEachWay) {
  // 200 literals: switch to the second table. 20 literal and run pairs: even.
  // Alternating runs, each of code 0: back to the first table.
  const int32_t w = 200;
  std::vector<ModelSpan> pairs, alternating;
  for (int32_t k = 0; k < 20; ++k) {
    pairs.push_back(solid(k * 10, k * 10 + 9, static_cast<uint8_t>(10 + k)));
    alternating.push_back(solid(k * 10, k * 10 + 9, static_cast<uint8_t>(10 + k - k % 2)));
  }
  const Omba2Page page = grayPage(
      w, {{{0, w - 1, ES_SPAN_LITERAL, {}}}, {{0, w - 1, ES_SPAN_LITERAL, {}}}, pairs, alternating},
      {ramp(w, 1), ramp(w, 51)});
  const std::vector<std::string> log = run(page);
  std::vector<size_t> switches;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i] == "S") switches.push_back(i);
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches[0], 201u);  // after reset and the first line's 200 literals
  EXPECT_EQ(log[switches[1] - 1], "M0,10");
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"S", "M0,10", "E"}));
}

TEST_F(Omba2Symbols, EightOverTheBalanceDoesNotSwitch) {
  const Omba2Page page = grayPage(8, {{{0, 7, ES_SPAN_LITERAL, {}}}}, {ramp(8, 1)});
  EXPECT_EQ(run(page), (std::vector<std::string>{"R", "L", "L", "L", "L", "L", "L", "L", "L", "E"}));
}

TEST_F(Omba2Symbols, SameAboveSpansAreOneUpMatchWhateverTheirPixels) {
  // The second line claims its middle span repeats the line above.
  const Omba2Page page = grayPage(
      30, {{solid(0, 29, 9)},
           {solid(0, 9, 9), solid(10, 19, 44, ES_SPAN_SAME_ABOVE), solid(20, 29, 9)}});
  // One up run over the whole line: the flagged span's own colour is never looked at.
  EXPECT_EQ(run(page), (std::vector<std::string>{"R", "L", "M0,29", "M0,30", "E"}));
  // Without the setting the span is coded from its pixels.
  EXPECT_EQ(run(page, 0),
            (std::vector<std::string>{"R", "L", "M0,29", "M0,10", "L", "M1,9", "M0,10", "E"}));
}

// Image over image through the literal fast path, which tries only left and
// up: it takes the longer run, and left on a tie wherever the list puts it.
TEST_F(Omba2Symbols, TheFastPathTakesTheLongerOfLeftAndUpAndLeftOnATie) {
  const uint32_t image = ES_SPAN_LITERAL | ES_TAG_IMAGE;
  // Line 1 starts with an up run (code 1, up to the front); at x = 3 left and
  // up both copy two units: left, now at position 1, is sent as code 1, not
  // the 0 of up. Line 0 against the blank line: four literals, a left run of
  // one, a literal.
  Omba2Page tie = grayPage(6, {{{0, 5, image, {}}}, {{0, 5, image, {}}}},
                           {{'a', 'b', 'c', 'x', 'x', 'f'}, {'a', 'b', 'x', 'x', 'x', 'e'}});
  tie.allLiteral = {true, true};
  EXPECT_EQ(run(tie), (std::vector<std::string>{"R", "L", "L", "L", "L", "M0,1", "L", "M1,2", "L",
                                                "M1,2", "L", "E"}));
  // Line 1: up 1; a literal; at x = 2 left copies two units and up one: left
  // 2; a literal; at x = 5 left copies one unit and up two: up 2; a literal.
  // Each run after a literal is sent with its position, 1.
  Omba2Page longer = grayPage(
      8, {{{0, 7, image, {}}}, {{0, 7, image, {}}}},
      {{'a', 'f', 'b', 'x', 'y', 'c', 'd', 'h'}, {'a', 'b', 'b', 'b', 'c', 'c', 'd', 'g'}});
  longer.allLiteral = {true, true};
  EXPECT_EQ(run(longer), (std::vector<std::string>{"R", "L", "L", "L", "L", "L", "L", "L", "L",
                                                   "M1,1", "L", "M1,2", "L", "M1,2", "L", "E"}));
}

// Line 1: the up run from x = 0 stops where only the current line's span
// ends (up ties with up-right there and stands nearer the front); at x = 4
// left, up and up-left all copy four units and up, now first in the list,
// wins: the run goes on as one run of eight, not a left run after it.
TEST_F(Omba2Symbols, AStrictMatchTieGoesToTheFrontAndCarriesTheRunOn) {
  const Omba2Page page = grayPage(8, {{solid(0, 7, 5)}, {solid(0, 3, 5), solid(4, 7, 5)}});
  EXPECT_EQ(run(page), (std::vector<std::string>{"R", "L", "M0,7", "M0,8", "E"}));
}

TEST(Omba2Encoder, PassProtocolAndFailuresGiveEveryLineBack) {
  std::mt19937 random(2610);
  const Omba2Config config{1, {4, 4, 0, 0}, 8, 0};
  Omba2Harness h(config, 64, 6, 1);
  ES_Encoder* codec = h.codec();
  ES_LinePool* pool = h.pool();
  const Omba2Page page = RandomOmba2Page(random, 64, 4, 6);
  // No descriptor, another pixel format, a bad far distance.
  EXPECT_EQ(codec->ops.BeginPass(codec, 64, 6, &config.format), -1);
  codec->ops.SelectDescriptor(codec, 1, nullptr);
  const ES_PixelFormat other{4, 4, 0, 1};
  EXPECT_EQ(codec->ops.BeginPass(codec, 64, 6, &other), -1);
  EXPECT_EQ(codec->ops.BeginPass(codec, 65, 6, &config.format), -1);  // wider than the pool
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  // Too few lines.
  ASSERT_EQ(codec->ops.BeginPass(codec, 64, 6, &config.format), 0);
  for (int32_t y = 0; y < 5; ++y) ASSERT_EQ(codec->ops.PutLine(codec, h.lineOf(page, y)), 0);
  EXPECT_EQ(codec->ops.EndPass(codec), -1);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  EXPECT_FALSE(h.planes().anyOpen());
  EXPECT_EQ(codec->ops.EndPass(codec), -1);
  // A line that does not cover the width ends the pass.
  ASSERT_EQ(codec->ops.BeginPass(codec, 64, 6, &config.format), 0);
  ES_SpanLine* line = h.lineOf(page, 0);
  line->spans[line->spanCount - 1].x1 = static_cast<int16_t>(line->spans[line->spanCount - 1].x1 - 1);
  if (line->spans[line->spanCount - 1].x1 < line->spans[line->spanCount - 1].x0) line->spanCount--;
  EXPECT_EQ(codec->ops.PutLine(codec, line), -1);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  EXPECT_FALSE(h.planes().anyOpen());
  EXPECT_EQ(codec->ops.PutLine(codec, h.lineOf(page, 0)), -1);
  EXPECT_EQ(codec->ops.EndPass(codec), -1);
  // More lines than the pass has.
  ASSERT_EQ(codec->ops.BeginPass(codec, 64, 1, &config.format), 0);
  ASSERT_EQ(codec->ops.PutLine(codec, h.lineOf(page, 0)), 0);
  EXPECT_EQ(codec->ops.PutLine(codec, h.lineOf(page, 1)), -1);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  // A pass left open is given up by the next BeginPass, and by Destroy.
  ASSERT_EQ(codec->ops.BeginPass(codec, 64, 6, &config.format), 0);
  ASSERT_EQ(codec->ops.PutLine(codec, h.lineOf(page, 0)), 0);
  EXPECT_EQ(h.encode(page), 0);
  EXPECT_EQ(h.compare(page, h.decode(page)), "");
  EXPECT_EQ(codec->ops.PutPlanarLine(codec, ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_CHUNKY)), -1);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  codec->ops.SelectDescriptor(codec, 1, nullptr);
  ASSERT_EQ(codec->ops.BeginPass(codec, 64, 6, &config.format), 0);
  ASSERT_EQ(codec->ops.PutLine(codec, h.lineOf(page, 0)), 0);
}

TEST(Omba2Encoder, FarDistancesOutsideTheLeftMarginAreRefused) {
  std::mt19937 random(2611);
  for (int32_t far : {-1, 0, 33, 1000, 2, 32}) {
    Omba2Config config{1, {0, 1, 0, 0}, 8, 0};
    config.farDistance1 = far;
    Omba2Harness h(config, 50, 4);
    const Omba2Page page = RandomOmba2Page(random, 50, 1, 4);
    const bool usable = far == 2 || far == 32;
    EXPECT_EQ(h.encode(page), usable ? 0 : -1) << far;
    if (usable) {
      EXPECT_EQ(h.compare(page, h.decode(page)), "") << far;
    }
    EXPECT_EQ(h.pool()->freeSpanCount, h.pool()->spanLineCount);
  }
}

TEST(Omba2Encoder, FailedBlockWritesAndPlaneOpensFailThePassWithEveryLineBack) {
  // A noise page of about 1.3 MiB in one stream.
  std::mt19937 random(2612);
  ExpectFailedWritesAndOpensFailThePass(random, {1, {4, 4, 0, 0}, 8, 0}, 130);
}

TEST(Omba2Encoder, NothingIsAllocatedPerLine) {
  std::mt19937 random(2613);
  Omba2Harness h({5, {4, 4, 0, 0}, 8, 3}, 300, 40);
  const Omba2Page page = RandomOmba2Page(random, 300, 4, 40);
  ES_Encoder* codec = h.codec();
  codec->ops.SelectDescriptor(codec, 0, nullptr);
  ASSERT_EQ(codec->ops.BeginPass(codec, 300, 40, &h.config().format), 0);
  const int64_t inUse = h.services().bytesInUse();
  for (int32_t y = 0; y < 40; ++y) ASSERT_EQ(codec->ops.PutLine(codec, h.lineOf(page, y)), 0);
  EXPECT_EQ(h.services().bytesInUse(), inUse);
  EXPECT_EQ(codec->ops.EndPass(codec), 0);
}

TEST(Omba2Encoder, ACreateThatFailsHalfWayLeavesNothing) {
  SinkTestServices services(size_t{24} << 20);
  const int64_t start = services.bytesInUse();
  const ES_StageCaps needs{1, 0, 3, 0, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 100, 4, 4, &needs);
  MemoryPlaneSet planes;
  const ES_Codec2Parameter p{5, 8, {31, 31, 3, 31}, 0};
  const ES_PixelFormat f{4, 4, 0, 0};
  const int64_t before = services.bytesInUse();
  for (int64_t room : {int64_t{100}, int64_t{2000}, int64_t{3} << 20, int64_t{9} << 19}) {
    std::vector<void*> blocks = services.fill(4096, room);
    EXPECT_EQ(ES_Codec2_Create(ES_CODEC2_OMBA2, 0, 1, 8, 0, &f, &p, 8, 0, &f, &p, pool,
                               planes.get(), nullptr, ES_TagTable_Get(), ES_TagInverseTable_Get(),
                               services.get()),
              nullptr);
    services.release(blocks);
    EXPECT_EQ(services.bytesInUse(), before);
  }
  // Layouts that differ, once the codec parameter is applied, are refused by the stage...
  ES_Codec2Parameter q = p;
  q.layout = 1;
  EXPECT_EQ(ES_Codec2_Create(ES_CODEC2_OMBA2, 0, 1, 8, 0, &f, &p, 8, 0, &f, &q, pool,
                             planes.get(), nullptr, ES_TagTable_Get(), ES_TagInverseTable_Get(),
                             services.get()),
            nullptr);
  // ...and a codec parameter makes them agree without touching the records.
  ES_Encoder* codec = ES_Codec2_Create(ES_CODEC2_OMBA2, 4, 1, 8, 0, &f, &p, 8, 0, &f, &q, pool,
                                       planes.get(), nullptr, ES_TagTable_Get(),
                                       ES_TagInverseTable_Get(), services.get());
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(p.layout, 5);
  EXPECT_EQ(q.layout, 1);
  ES_SinkSpec spec{};
  spec.codecId = ES_CODEC2_OMBA2;
  codec->ops.PutLine = nullptr;
  EXPECT_EQ(ES_Codec2_Attach(codec, &spec), 1);
  EXPECT_NE(codec->ops.PutLine, nullptr);
  EXPECT_EQ(codec->ops.Destroy(codec), 0);  // and the pool with its last reference
  EXPECT_EQ(services.bytesInUse(), start);
}

TEST(Omba2Encoder, AnImageAreaAfterAnotherClassNeverTakesItsLeftNeighboursTag) {
  // Above: literal image. Below: text ending in the value the image area starts
  // with, then literal image. A left run into the image area would give its
  // first unit the text's tag.
  const int32_t w = 12;
  Omba2Page page;
  page.units = w;
  page.unitBytes = 1;
  LineModel above, below;
  above.width = below.width = w;
  above.bytesPerPixel = below.bytesPerPixel = 1;
  above.spans = {{0, w - 1, ES_SPAN_LITERAL | ES_TAG_IMAGE, {}}};
  above.literal = ramp(w, 100);
  below.spans = {solid(0, 4, 77, ES_TAG_TEXT), {5, w - 1, ES_SPAN_LITERAL | ES_TAG_IMAGE, {}}};
  below.literal = std::vector<uint8_t>{0, 0, 0, 0, 0, 77, 77, 77, 3, 4, 4, 200};
  page.lines = {above, below};
  page.allLiteral = {true, false};
  for (int32_t tag : {2, 3}) {
    Omba2Harness h({1, {0, 1, 0, 0}, 8, tag}, w, 2);
    ASSERT_EQ(h.encode(page), 0);
    EXPECT_EQ(h.compare(page, h.decode(page)), "") << tag;
  }
  Omba2Harness rgb({1, {2, 4, 2, 1}, 8, 8}, w, 2);
  Omba2Page wide = page;
  wide.unitBytes = 4;
  for (LineModel* m : {&wide.lines[0], &wide.lines[1]}) {
    m->bytesPerPixel = 4;
    std::vector<uint8_t> bytes;
    for (uint8_t v : m->literal) bytes.insert(bytes.end(), {v, v, v, 0});
    m->literal = bytes;
  }
  wide.lines[1].spans[0].color[3] = 0;
  ASSERT_EQ(rgb.encode(wide), 0);
  EXPECT_EQ(rgb.compare(wide, rgb.decode(wide)), "");
}

}  // namespace
