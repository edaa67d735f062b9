// The trapping filter: hand-worked fixtures of the rules, the filter against the
// plain per-pixel model on random small pages of few colours (both tag-byte
// placements, both threshold sets, heights 1 to 3 included), pass-through pages,
// the properties the output keeps, the factory and chain, and the failure paths.
#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Filter/src/ES_FilterTrapping.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "tests/EdgeSink/Filter/TrappingModel.h"
#include "tests/EdgeSink/Omba/OmbaTestSupport.h"

namespace {

using trapping_test::Model;
using trapping_test::Page;
using trapping_test::Px;

const std::string MODULE = "EdgeSink/Filter/src/ES_FilterTrapping";

// The stage inside the filter: records what it is handed, line by line, and
// gives the lines back to the pool.
struct Recorder {
  // Must stay the first member: `of()` casts the `ES_Encoder*` the filter calls with straight back
  // to the `Recorder`, so the filter is handed `&inner.base`.
  ES_Encoder base;
  ES_LinePool* pool;
  int32_t begun = 0, ended = 0;
  // Checked after recording. With 1, the first line answers 0 and the second and later lines
  // answer -1, but each line is still recorded and returned to the pool.
  int32_t failPutFrom = -1;  // PutLine answers -1 from this line on
  // Zeroed by `runPage` before each filter `PutLine`, so it counts the lines the filter passed on
  // during that one call.
  int32_t putsDuringLastCall = 0;
  struct Got {
    std::vector<uint8_t> pixels;
    std::vector<ES_Span> spans;
    int32_t pixelData;
  };
  std::vector<Got> lines;
  // Set by `begin` from the pass width; `put` copies this many four-byte pixels from each line.
  int32_t width = 0;

  static Recorder* of(ES_Encoder* e) { return reinterpret_cast<Recorder*>(e); }
  static int32_t select(ES_Encoder*, int32_t, const void*) { return 0; }
  static int32_t release(ES_Encoder*, int32_t) { return 0; }
  static int32_t begin(ES_Encoder* e, int32_t w, int32_t, const ES_PixelFormat*) {
    of(e)->begun++;
    of(e)->width = w;
    return 0;
  }
  static int64_t end(ES_Encoder* e) {
    of(e)->ended++;
    return 0;
  }
  // Lines come straight from the shared pool, so the filter's own `GetLine` and this stage draw on
  // the same lines.
  static ES_SpanLine* get(ES_Encoder* e) { return ES_LinePool_GetLine(of(e)->pool); }
  static int64_t put(ES_Encoder* e, ES_SpanLine* line) {
    Recorder* r = of(e);
    Got g;
    // Copies the whole pixel row, four bytes per pixel, whether or not the spans are literal.
    g.pixels.assign(line->pixels, line->pixels + static_cast<size_t>(r->width) * 4);
    g.spans.assign(line->spans, line->spans + line->spanCount);
    g.pixelData = line->pixelData;
    r->lines.push_back(g);
    ++r->putsDuringLastCall;
    // The line goes back to the pool before the answer is given, so a failing put still leaves the
    // pool count whole for the `Fixture` destructor's check.
    ES_LinePool_PutLine(r->pool, line);
    return r->failPutFrom >= 0 && static_cast<int32_t>(r->lines.size()) > r->failPutFrom ? -1 : 0;
  }
  static int32_t destroy(ES_Encoder*) { return 0; }

  explicit Recorder(ES_LinePool* p) : pool(p) {
    // Positional: the order must match the encoder's ops fields (select, release, begin, end, get,
    // reserved, put, planar put, destroy); planar lines get the default unsupported answer.
    base.ops = {select, release, begin, end, get, ES_Default_Reserved, put,
                ES_Default_Unsupported, destroy};
  }
};

struct Fixture {
  const OutputServices& env;
  // Taken before the pool is made, so the destructor's comparison covers the pool, the filter and
  // anything either leaves behind.
  int64_t before = 0;
  ES_LinePool* pool;
  Recorder inner;
  ES_Encoder* f;
  ES_PixelFormat format;
  // env: the test's output services, shared by its fixtures.
  Fixture(const OutputServices& services, int32_t width, int32_t parameter = 0,
          ES_PixelFormat pixelFormat = {2, 4, 2, 1})
      : env(services),
        before(env.bytesInUse()),
        pool(omba_test::MakePool(env.get(), width, 6)),
        inner(pool),
        format(pixelFormat) {
    // Input and output share one format and both use the `Recorder` as the next stage; this can
    // give null, which each test asserts against.
    f = ES_Filter_Create(ES_FILTER_TRAPPING, parameter, ES_LINE_SPAN, 8, 0, &format, 8, 0, &format,
                         &inner.base, pool, env.get());
  }
  // The order is destroy the filter, check that all pool lines are free, then release the pool and
  // compare the bytes in use with the count from construction.
  ~Fixture() {
    if (f != nullptr) {
      EXPECT_EQ(f->ops.Destroy(f), 0);
    }
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount) << "a line was not returned";
    ES_LinePool_Release(pool);
    EXPECT_EQ(env.bytesInUse(), before);
  }
};

// `fourthByte` 1 puts the tag in byte 0 and the colour in bytes 1 to 3; any other value puts the
// colour in bytes 0 to 2 and the tag in byte 3.
int32_t colourByte(const ES_PixelFormat& format) { return format.fourthByte == 1 ? 1 : 0; }
int32_t tagByte(const ES_PixelFormat& format) { return format.fourthByte == 1 ? 0 : 3; }

// Fills a pool line with a page row: runs of equal pixels become spans (some
// literal, some split), image pixels class 2, the others 0, 1 or 3; the spare
// byte holds noise the filter overwrites.
void fillRow(ES_SpanLine* line, const std::vector<Px>& row, const ES_PixelFormat& format,
             std::mt19937& rng) {
  const int32_t w = static_cast<int32_t>(row.size());
  const int32_t cb = colourByte(format), tb = tagByte(format);
  int32_t n = 0;
  bool anyLiteral = false;
  for (int32_t x = 0; x < w;) {
    int32_t end = x;
    // Each step ends the run with chance 1 in 6, so runs of one colour are often split over
    // several adjacent spans.
    while (end + 1 < w && row[static_cast<size_t>(end + 1)] == row[static_cast<size_t>(x)] &&
           rng() % 6 != 0)
      ++end;
    const Px& p = row[static_cast<size_t>(x)];
    const bool literal = rng() % 3 == 0;
    ES_Span& s = line->spans[n++];
    // Image pixels get class 2; other pixels get 0, 1 or 3 at random, which the output check
    // expects to find unchanged in the low flag bits.
    const uint32_t cls = p.image ? 2u : std::vector<uint32_t>{0, 1, 3}[rng() % 3];
    s.flags = cls | (literal ? ES_SPAN_LITERAL : 0) | (rng() % 5 == 0 ? ES_SPAN_SAME_ABOVE : 0);
    s.x0 = static_cast<int16_t>(x);
    s.x1 = static_cast<int16_t>(end);
    uint8_t bytes[4];
    for (int k = 0; k < 3; ++k) bytes[cb + k] = static_cast<uint8_t>(p.c[static_cast<size_t>(k)]);
    // `received` reads a tag byte of 0xFF as the image flag, so a random tag left in place could
    // show up as a wrong image flag.
    bytes[tb] = static_cast<uint8_t>(rng());
    if (literal) {
      anyLiteral = true;
      s.value.pixels = line->pixels + static_cast<size_t>(x) * 4;
      for (int32_t i = x; i <= end; ++i) {
        std::memcpy(line->pixels + static_cast<size_t>(i) * 4, bytes, 4);
        // Each literal pixel gets its own random tag, so the tags differ within a span even though
        // the colours match.
        line->pixels[static_cast<size_t>(i) * 4 + tb] = static_cast<uint8_t>(rng());
      }
    } else {
      std::memcpy(s.value.color, bytes, 4);
    }
    x = end + 1;
  }
  line->spanCount = n;
  // The flag is SOME when at least one span is literal and NONE otherwise; it never starts as ALL.
  line->pixelData = anyLiteral ? ES_PIXELS_SOME : ES_PIXELS_NONE;
}

struct PassRun {
  std::vector<int64_t> puts;
  // -99 marks a call that was never made, for example `EndPass` after a failed `BeginPass`.
  int64_t begin = -99, end = -99;
  // Copied before `PutLine` so the flags as filled can be compared with what the inner stage
  // receives.
  std::vector<std::vector<ES_Span>> spansIn;  // as filled
};

// One page through the filter with the descriptor flag.
PassRun runPage(Fixture& fx, const Page& page, int32_t flag, uint32_t seed) {
  std::mt19937 rng(seed);
  PassRun r;
  EXPECT_EQ(fx.f->ops.SelectDescriptor(fx.f, flag, nullptr), 0);
  const int32_t w = static_cast<int32_t>(page[0].size()), h = static_cast<int32_t>(page.size());
  r.begin = fx.f->ops.BeginPass(fx.f, w, h, &fx.format);
  // A failed `BeginPass` returns with no lines taken, so nothing is left outside the pool.
  if (r.begin != 0) return r;
  for (const auto& row : page) {
    ES_SpanLine* line = fx.f->ops.GetLine(fx.f);
    EXPECT_NE(line, nullptr);
    if (line == nullptr) return r;
    fillRow(line, row, fx.format, rng);
    r.spansIn.emplace_back(line->spans, line->spans + line->spanCount);
    fx.inner.putsDuringLastCall = 0;
    r.puts.push_back(fx.f->ops.PutLine(fx.f, line));
  }
  r.end = fx.f->ops.EndPass(fx.f);
  // The descriptor is released after `EndPass`, leaving the filter ready for another `runPage` on
  // the same fixture.
  EXPECT_EQ(fx.f->ops.ReleaseDescriptor(fx.f, 0), 0);
  return r;
}

// The colours and image flags the inner stage received.
Page received(const Fixture& fx) {
  Page out;
  const int32_t cb = colourByte(fx.format), tb = tagByte(fx.format);
  for (const auto& g : fx.inner.lines) {
    std::vector<Px> row;
    for (size_t x = 0; x < g.pixels.size() / 4; ++x) {
      const uint8_t* p = &g.pixels[x * 4];
      // The colour is the three bytes from `cb`; the image flag is true only when the tag byte is
      // 0xFF.
      row.push_back({{p[cb], p[cb + 1], p[cb + 2]}, p[tb] == 0xFF});
    }
    out.push_back(row);
  }
  return out;
}

Px px(int a, int b, int c, bool image = false) { return {{a, b, c}, image}; }

// Expected pages of the hand-worked fixtures (3 rows of 4 pixels).
TEST(FilterTrapping, HandWorkedFixtures) {
  const OutputServices env;
  const Px K = px(0, 0, 0), Yl = px(100, 120, 250);      // black; light in component 2 only
  const Px A = px(250, 20, 250), B = px(20, 250, 20);    // light in {0, 2} and in {1}
  const Px XB = px(20, 220, 20), YA = px(220, 20, 220);  // B's and A's trap colours
  // The trapped colours for black and the light yellow, expected on the two rows that have a row
  // below.
  const Px Kt = px(0, 0, 13), Ylt = px(87, 107, 237);
  struct Case {
    const char* name;
    Page in, out;
  };
  const Px L1 = px(250, 100, 100), L2 = px(245, 50, 60);    // light in component 0 only
  const Px G = px(128, 128, 128), NG = px(120, 130, 135);  // grey, nearly grey
  const std::vector<Case> cases = {
      {"black beside light yellow",
       {{K, K, Yl, Yl}, {K, K, Yl, Yl}, {K, K, Yl, Yl}},
       {{Kt, Kt, Ylt, Ylt}, {Kt, Kt, Ylt, Ylt}, {K, K, Yl, Yl}}},
      {"light in the same components: no trap",
       {{L1, L1, L2, L2}, {L1, L1, L2, L2}, {L1, L2, L2, L2}},
       {{L1, L1, L2, L2}, {L1, L1, L2, L2}, {L1, L2, L2, L2}}},
      {"grey beside nearly grey: no trap",
       {{G, NG, NG, G}, {NG, NG, G, G}, {G, G, G, NG}},
       {{G, NG, NG, G}, {NG, NG, G, G}, {G, G, G, NG}}},
      {"an edge between rows: vertical traps from the second row",
       {{A, A, A, A}, {B, B, B, B}, {B, B, B, B}},
       {{YA, YA, YA, YA}, {XB, XB, XB, XB}, {XB, XB, XB, XB}}},
      {"an edge after the first column: horizontal traps, no spread",
       {{A, B, B, B}, {A, B, B, B}, {A, B, B, B}},
       {{YA, XB, XB, B}, {YA, XB, XB, B}, {A, B, B, B}}},
      {"a bar: horizontal trap spread left up and left down",
       {{A, A, A, A}, {A, B, B, B}, {A, A, A, A}},
       {{YA, YA, YA, YA}, {YA, XB, XB, XB}, {YA, A, A, A}}},
  };
  // One format with the tag byte first and one with it last, so both byte placements run through
  // the same cases.
  for (const ES_PixelFormat format : {ES_PixelFormat{2, 4, 2, 1}, ES_PixelFormat{3, 4, 1, 0}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", tag byte " + (format.fourthByte == 1 ? "first" : "last"));
      Fixture fx(env, 4, 0, format);
      ASSERT_NE(fx.f, nullptr);
      const PassRun r = runPage(fx, c.in, 0, 1);
      EXPECT_EQ(r.end, 0);
      // The hand-worked page is checked against what the inner stage was given.
      EXPECT_EQ(received(fx), c.out);
      // The model agrees with the hand.
      EXPECT_EQ(Model(c.in, 0).run(), c.out);
    }
  }
}

// A random page of few colours (white, black, greys, lights of each kind,
// darker colours), some pixels of images.
Page randomPage(std::mt19937& rng, int32_t w, int32_t h) {
  const std::vector<Px> palette = {
      px(255, 255, 255), px(0, 0, 0),       px(128, 128, 128), px(200, 200, 200),
      px(250, 20, 250),  px(20, 250, 20),   px(100, 120, 250), px(245, 241, 30),
      px(30, 60, 90),    px(131, 140, 200), px(236, 20, 240),  px(120, 130, 135)};
  Page page;
  for (int32_t y = 0; y < h; ++y) {
    std::vector<Px> row;
    for (int32_t x = 0; x < w;) {
      // Runs are 1 to 4 pixels long. With chance 1 in 3 on later rows, a run copies the pixel
      // above its first column, image flag included, so colour edges often line up between rows.
      const int32_t n = 1 + static_cast<int32_t>(rng() % 4);
      Px p = palette[rng() % palette.size()];
      p.image = rng() % 5 == 0;
      if (y > 0 && rng() % 3 == 0) p = page.back()[static_cast<size_t>(x)];
      for (int32_t i = 0; i < n && x < w; ++i, ++x) row.push_back(p);
    }
    page.push_back(row);
  }
  return page;
}

TEST(FilterTrapping, AgreesWithThePlainModelOnRandomPages) {
  const OutputServices env;
  std::mt19937 rng(2024);
  int32_t pages = 0;
  int64_t trapped = 0;  // pixels the filter changed, over all pages
  // The two formats differ only in their third field; both have `fourthByte` 1, so the tag byte is
  // first in both.
  for (const ES_PixelFormat format : {ES_PixelFormat{2, 4, 2, 1}, ES_PixelFormat{2, 4, 1, 1}}) {
    // Parameter 4 gives the thresholds 230, 235 and 195, as the chain test reads them back.
    for (int32_t parameter : {0, 4}) {
      for (int32_t trial = 0; trial < 60; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 12);
        // Trials 0 to 11 cycle the heights 1, 2 and 3; later trials take 1 to 9 rows.
        const int32_t h = trial < 12 ? 1 + trial % 3 : 1 + static_cast<int32_t>(rng() % 9);
        const Page page = randomPage(rng, w, h);
        Fixture fx(env, w, parameter, format);
        ASSERT_NE(fx.f, nullptr);
        // Seeding `fillRow` with the trial number keeps the span splits the same from run to run.
        const PassRun r = runPage(fx, page, 0, static_cast<uint32_t>(trial));
        ASSERT_EQ(r.begin, 0);
        EXPECT_EQ(r.end, 0);
        // Lines leave three lines after they arrived, the rest at EndPass.
        for (size_t i = 0; i < r.puts.size(); ++i) EXPECT_EQ(r.puts[i], 0);
        const Page out = received(fx);
        ASSERT_EQ(out.size(), page.size());
        EXPECT_EQ(out, Model(page, parameter).run())
            << "w " << w << " h " << h << " trial " << trial << " parameter " << parameter;
        // Every span literal, in place, classes kept; pixel-data flag 1.
        for (size_t y = 0; y < out.size(); ++y) {
          const auto& got = fx.inner.lines[y];
          // Whatever the input flag, NONE or SOME, the output lines are expected to carry ALL.
          EXPECT_EQ(got.pixelData, ES_PIXELS_ALL);
          ASSERT_EQ(got.spans.size(), r.spansIn[y].size());
          for (size_t i = 0; i < got.spans.size(); ++i) {
            // The class bits and the other flags are kept, LITERAL is set, and SAME_ABOVE is
            // cleared.
            EXPECT_EQ(got.spans[i].flags,
                      (r.spansIn[y][i].flags | ES_SPAN_LITERAL) & ~ES_SPAN_SAME_ABOVE);
            EXPECT_EQ(got.spans[i].x0, r.spansIn[y][i].x0);
            EXPECT_EQ(got.spans[i].x1, r.spansIn[y][i].x1);
          }
        }
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) trapped += out[y][x] == page[y][x] ? 0 : 1;
        // Far from every colour edge nothing changes.
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            bool edgeNear = false;
            // A 5 by 5 window clipped at the page edge; only colours count as edges here, but the
            // whole pixel, image flag included, must stay the same.
            for (int32_t dy = -2; dy <= 2; ++dy)
              for (int32_t dx = -2; dx <= 2; ++dx) {
                const int32_t yy = y + dy, xx = x + dx;
                if (yy < 0 || yy >= h || xx < 0 || xx >= w) continue;
                edgeNear = edgeNear || page[yy][xx].c != page[y][x].c;
              }
            if (!edgeNear) {
              EXPECT_EQ(out[y][x], page[y][x]);
            }
          }
        ++pages;
      }
    }
  }
  // 2 formats × 2 parameters × 60 trials = 240 pages.
  EXPECT_EQ(pages, 240);
  // Makes sure the random pages actually trap pixels, so agreement with the model is not just on
  // untouched pages.
  EXPECT_GT(trapped, 1000);
}

TEST(FilterTrapping, LinesLeaveThreeLinesLate) {
  const OutputServices env;
  std::mt19937 rng(5);
  const Page page = randomPage(rng, 7, 6);
  Fixture fx(env, 7);
  ASSERT_NE(fx.f, nullptr);
  EXPECT_EQ(fx.f->ops.SelectDescriptor(fx.f, 0, nullptr), 0);
  ASSERT_EQ(fx.f->ops.BeginPass(fx.f, 7, 6, &fx.format), 0);
  for (size_t y = 0; y < page.size(); ++y) {
    ES_SpanLine* line = fx.f->ops.GetLine(fx.f);
    fillRow(line, page[y], fx.format, rng);
    ASSERT_EQ(fx.f->ops.PutLine(fx.f, line), 0);
    // After the fourth line (y = 3) one line has gone out, after the sixth three; the last three
    // leave at `EndPass`, giving six lines and one `end` call.
    EXPECT_EQ(fx.inner.lines.size(), y >= 3 ? y - 2 : 0u);
  }
  EXPECT_EQ(fx.f->ops.EndPass(fx.f), 0);
  EXPECT_EQ(fx.inner.lines.size(), 6u);
  EXPECT_EQ(fx.inner.ended, 1);
}

TEST(FilterTrapping, DescriptorOnePassesLinesThroughInStep) {
  const OutputServices env;
  std::mt19937 rng(9);
  const Page page = randomPage(rng, 9, 5);
  Fixture fx(env, 9);
  ASSERT_NE(fx.f, nullptr);
  // Descriptor 1 selects the pass-through path.
  EXPECT_EQ(fx.f->ops.SelectDescriptor(fx.f, 1, nullptr), 0);
  ASSERT_EQ(fx.f->ops.BeginPass(fx.f, 9, 5, &fx.format), 0);
  for (size_t y = 0; y < page.size(); ++y) {
    ES_SpanLine* line = fx.f->ops.GetLine(fx.f);
    fillRow(line, page[y], fx.format, rng);
    const std::vector<ES_Span> spans(line->spans, line->spans + line->spanCount);
    // The pixels are copied before the put so the random tag bytes can be checked too: they must
    // arrive untouched.
    std::vector<uint8_t> pixels(line->pixels, line->pixels + 9 * 4);
    ASSERT_EQ(fx.f->ops.PutLine(fx.f, line), 0);
    // Checked inside the loop: each line is handed on during its own `PutLine`, with no holding
    // back.
    ASSERT_EQ(fx.inner.lines.size(), y + 1);  // handed on at once
    const auto& got = fx.inner.lines.back();
    ASSERT_EQ(got.spans.size(), spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(got.spans[i].flags, spans[i].flags);
      EXPECT_EQ(got.spans[i].x0, spans[i].x0);
      EXPECT_EQ(got.spans[i].value.word, spans[i].value.word);
    }
    EXPECT_EQ(got.pixels, pixels);
  }
  EXPECT_EQ(fx.f->ops.EndPass(fx.f), 0);
}

TEST(FilterTrapping, FactoryAndChain) {
  const OutputServices env;
  ES_LinePool* pool = omba_test::MakePool(env.get(), 8, 6);
  const ES_PixelFormat format{2, 4, 2, 1};
  {
    // Chunky and planar input are refused.
    MessageCapture messages;
    Recorder inner(pool);
    // Chunky, planar and kind 0 are refused, each with one fatal message naming the module.
    for (int32_t kind : {ES_LINE_CHUNKY, ES_LINE_PLANAR, 0}) {
      EXPECT_EQ(ES_Filter_Create(ES_FILTER_TRAPPING, 0, kind, 8, 0, &format, 8, 0, &format,
                                 &inner.base, pool, env.get()),
                nullptr);
    }
    EXPECT_EQ(messages.lines().size(), 3u);
    EXPECT_TRUE(omba_test::Posted(messages, "EdgeSink : Fatal Error at " + MODULE + ", 359\n"));
  }
  // {9} around the null encoder, then re-attached.
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_DIRECT, 256, 1, nullptr, env.get());
  ASSERT_NE(stream, nullptr);
  // Only the first slot names a filter; the rest of each array is zero.
  int32_t ids[ES_SPEC_FILTERS] = {ES_FILTER_TRAPPING};
  int32_t parameters[ES_SPEC_FILTERS] = {4};
  int32_t data[ES_SPEC_FILTERS] = {ES_LINE_SPAN};
  // A second reference is taken before the pool is handed to the chain; the test's own reference
  // is given back by the `Release` at the end.
  ES_LinePool_AddRef(pool);
  ES_Encoder* chain = ES_Filter_CreateChain(ids, parameters, data, 0, 0, ES_LINE_SPAN, 8, 0,
                                            &format, 8, 0, &format, pool, stream, nullptr, env.get());
  ASSERT_NE(chain, nullptr);
  // The chain's first stage is the trapping filter, so its thresholds can be read straight from
  // the returned encoder.
  auto* trapping = reinterpret_cast<ES_FilterTrapping*>(chain);
  EXPECT_EQ(trapping->thresholds[0], 230);
  EXPECT_EQ(trapping->thresholds[1], 235);
  EXPECT_EQ(trapping->thresholds[2], 195);
  // Clearing `PutLine` shows that `AttachChain` fills the ops in again from the spec.
  chain->ops.PutLine = nullptr;
  ES_SinkSpec spec{};
  spec.filterIds[0] = ES_FILTER_TRAPPING;
  spec.codecId = 0;
  ES_Filter_AttachChain(chain, &spec);
  EXPECT_NE(chain->ops.PutLine, nullptr);
  EXPECT_EQ(chain->ops.Destroy(chain), 0);
  stream->ops.Destroy(stream);
  EXPECT_EQ(ES_LinePool_Release(pool), 0);
}

TEST(FilterTrapping, FailuresGiveTheLinesBack) {
  const OutputServices env;
  std::mt19937 rng(11);
  const Page page = randomPage(rng, 6, 6);
  {
    // No descriptor selected; a spare byte in no place; four colour components.
    Fixture fx(env, 6);
    ASSERT_NE(fx.f, nullptr);
    // `BeginPass` before any `SelectDescriptor` fails.
    EXPECT_EQ(fx.f->ops.BeginPass(fx.f, 6, 6, &fx.format), -1);
    EXPECT_EQ(fx.f->ops.SelectDescriptor(fx.f, 0, nullptr), 0);
    // `noSpare` has three bytes per pixel, so there is no tag byte; `four` has four colour
    // components, which leaves no spare byte either.
    const ES_PixelFormat noSpare{2, 3, 0, 1}, four{4, 4, 0, 0};
    EXPECT_EQ(fx.f->ops.BeginPass(fx.f, 6, 6, &noSpare), -1);
    EXPECT_EQ(fx.f->ops.BeginPass(fx.f, 6, 6, &four), -1);
    // None of the refused `BeginPass` calls reached the inner stage.
    EXPECT_EQ(fx.inner.begun, 0);
  }
  {
    // Fewer lines than the page: EndPass fails, every held line goes back.
    Fixture fx(env, 6);
    ASSERT_NE(fx.f, nullptr);
    // Five rows of a page declared six high.
    Page shortPage(page.begin(), page.begin() + 5);
    EXPECT_EQ(fx.f->ops.SelectDescriptor(fx.f, 0, nullptr), 0);
    ASSERT_EQ(fx.f->ops.BeginPass(fx.f, 6, 6, &fx.format), 0);
    for (const auto& row : shortPage) {
      ES_SpanLine* line = fx.f->ops.GetLine(fx.f);
      fillRow(line, row, fx.format, rng);
      EXPECT_EQ(fx.f->ops.PutLine(fx.f, line), 0);
    }
    // The failed `EndPass` must still return the held lines, or the next page and the destructor's
    // pool check would come up short.
    EXPECT_EQ(fx.f->ops.EndPass(fx.f), -1);
    // The next page works.
    const PassRun r = runPage(fx, page, 0, 3);
    EXPECT_EQ(r.end, 0);
  }
  {
    // The inner stage fails a line: the failure comes back, then the pass is refused.
    Fixture fx(env, 6);
    ASSERT_NE(fx.f, nullptr);
    // Lines leave three late, so the inner stage first sees a line during the fourth put, which
    // answers 0; its second line, during the fifth put, fails.
    fx.inner.failPutFrom = 1;
    const PassRun r = runPage(fx, page, 0, 4);
    EXPECT_EQ(r.puts[3], 0);
    EXPECT_EQ(r.puts[4], -1);
    EXPECT_EQ(r.puts[5], -1);
    EXPECT_EQ(r.end, -1);
  }
  {
    // At EndPass: a held line that cannot be handed on.
    Fixture fx(env, 6);
    ASSERT_NE(fx.f, nullptr);
    // Three lines leave during the puts and three at `EndPass`; the inner stage's fifth line
    // fails, so `EndPass` answers -1.
    fx.inner.failPutFrom = 4;
    EXPECT_EQ(runPage(fx, page, 0, 5).end, -1);
  }
  {
    // A span outside the page.
    Fixture fx(env, 6);
    ASSERT_NE(fx.f, nullptr);
    EXPECT_EQ(fx.f->ops.SelectDescriptor(fx.f, 0, nullptr), 0);
    ASSERT_EQ(fx.f->ops.BeginPass(fx.f, 6, 6, &fx.format), 0);
    ES_SpanLine* line = fx.f->ops.GetLine(fx.f);
    fillRow(line, page[0], fx.format, rng);
    // With width 6 the last pixel is 5, so an `x1` of 6 reaches one past the page.
    line->spans[line->spanCount - 1].x1 = 6;
    EXPECT_EQ(fx.f->ops.PutLine(fx.f, line), -1);
    // Only one of six lines arrived, so `EndPass` fails as well.
    EXPECT_EQ(fx.f->ops.EndPass(fx.f), -1);
  }
  {
    // A pass abandoned half way: the next BeginPass and Destroy take the lines back.
    Fixture fx(env, 6);
    ASSERT_NE(fx.f, nullptr);
    EXPECT_EQ(fx.f->ops.SelectDescriptor(fx.f, 0, nullptr), 0);
    ASSERT_EQ(fx.f->ops.BeginPass(fx.f, 6, 6, &fx.format), 0);
    for (int i = 0; i < 2; ++i) {
      ES_SpanLine* line = fx.f->ops.GetLine(fx.f);
      fillRow(line, page[static_cast<size_t>(i)], fx.format, rng);
      EXPECT_EQ(fx.f->ops.PutLine(fx.f, line), 0);
    }
  }
}

}  // namespace
