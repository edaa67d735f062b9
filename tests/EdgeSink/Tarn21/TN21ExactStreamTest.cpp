// The Tarn21 encoder's bytes against a plain model of the codec
// (support/Tarn21Model): the raster kernels of every kind and processor form
// at every quality, every mode's page stream (lossless and lossy, mode 1
// included), the near-match tolerance and the references' tie-breaks at their
// boundaries, and the line and page targets on both sides of each boundary
// with the page re-encode that follows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21FullRaster.h"
#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"
#include "TN21TestSupport.h"
#include "support/Tarn21Model.h"

namespace {

using tn21_test::Line;
using tn21_test::Literal;
using tn21_test::Rig;
using tn21_test::Solid;

// ------------------------------------------------------------------ helpers

tn21_model::Line modelLine(const Line& line) {
  tn21_model::Line out;
  for (const tn21_test::Span& s : line.spans)
    out.spans.push_back({s.x0, s.x1, s.literal, s.tagClass, s.sameAbove, s.colour, s.pixels});
  return out;
}
std::vector<tn21_model::Line> modelLines(const std::vector<Line>& lines) {
  std::vector<tn21_model::Line> out;
  for (const Line& l : lines) out.push_back(modelLine(l));
  return out;
}

// The parameter word of a mode range and a set range.
int32_t word(int32_t firstMode, int32_t lastMode, int32_t firstSet, int32_t lastSet) {
  uint32_t fm = static_cast<uint32_t>(firstMode);
  uint32_t lm = static_cast<uint32_t>(lastMode);
  if (firstMode == 0 && lastMode == 0) fm = lm = 15;
  uint32_t fs = static_cast<uint32_t>(firstSet);
  uint32_t ls = static_cast<uint32_t>(lastSet);
  if (firstSet == 0 && lastSet == 0) fs = ls = 15;
  return static_cast<int32_t>(fm << 28 | lm << 24 | fs << 20 | ls << 16);
}

// The line and page reports the engine printed, without the sink's prefix.
std::vector<std::string> reports(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (std::string m : messages) {
    const std::string prefix = "EdgeSink : ";
    if (m.rfind(prefix, 0) == 0) m = m.substr(prefix.size());
    if (m.rfind("Page(", 0) == 0 || m.rfind("Line(", 0) == 0 || m.rfind("Can't", 0) == 0)
      out.push_back(m);
  }
  return out;
}

// Codes the page through the engine and through the model; both must give the
// same bytes, result, PutLine sizes and reports. The model's result.
tn21_model::Result expectSame(const tn21_model::Job& job, const std::vector<Line>& lines,
                              const char* what) {
  SCOPED_TRACE(what);
  const tn21_model::Result want = tn21_model::Encode(job, modelLines(lines));
  EXPECT_TRUE(want.ok) << "the model cannot follow this job";
  Rig rig(job.kind, word(job.firstMode, job.lastMode, job.firstSet, job.lastSet), job.width);
  rig.resources().SetTable(1001, job.records);
  const tn21_test::Page got = rig.Code(lines);
  EXPECT_EQ(got.beginPass, 0);
  EXPECT_EQ(got.endPass, want.endPass);
  EXPECT_EQ(got.putLine, want.putLine);
  EXPECT_EQ(got.bytes, want.bytes);
  const std::vector<std::string> said = reports(got.messages);
  EXPECT_EQ(said.size(), want.messages.size());
  for (size_t i = 0; i < said.size() && i < want.messages.size(); ++i)
    EXPECT_EQ(said[i].rfind(want.messages[i], 0), 0u)
        << "engine: " << said[i] << "model:  " << want.messages[i];
  return want;
}

// Every mode of a job lenient on every target: the given set in every mode.
tn21_model::Job lenientJob(int32_t kind, int32_t width, int32_t mode, const tn21_model::Set& set) {
  tn21_model::Job job;
  job.kind = kind;
  job.width = width;
  job.firstMode = job.lastMode = mode;
  job.firstSet = job.lastSet = 0;
  for (tn21_model::Record& r : job.records) r.sets = {set};
  job.form = (TN21_GetProcessorFlags() & (TN21_CPU_MMX | TN21_CPU_SSE)) != 0
                 ? tn21_model::Form::Lanes
                 : tn21_model::Form::Plain;
  return job;
}

int32_t distanceOf(int32_t kind) { return kind == 0 ? 8 : 1; }

// Pages whose pixels vary slowly around a few colours, in spans of every kind
// and class, so that near matches, spread errors and exact runs all happen.
std::vector<Line> smoothPage(std::mt19937& random, int32_t kind, int32_t width, int32_t height) {
  auto pick = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
  auto masked = [&](uint32_t c) {
    if (kind == 0) return c & 0xFF;
    if (kind == 4 || kind == 31) return c & 0x00FFFFFF;
    if (kind == 55) return c & 0xFFFFFF00;
    return c;
  };
  auto nudge = [&](uint32_t c, int32_t spread) {
    uint32_t out = 0;
    for (int32_t k = 0; k < 4; ++k) {
      int32_t v = static_cast<int32_t>((c >> (8 * k)) & 0xFF) + pick(2 * spread + 1) - spread;
      v = v < 0 ? 0 : (v > 255 ? 255 : v);
      out |= static_cast<uint32_t>(v) << (8 * k);
    }
    return masked(out);
  };
  std::vector<Line> page;
  uint32_t base = masked(static_cast<uint32_t>(random()));
  for (int32_t y = 0; y < height; ++y) {
    Line line;
    if (y > 0 && pick(6) == 0) {
      line = page.back();
      for (tn21_test::Span& s : line.spans) s.sameAbove = true;
      page.push_back(line);
      continue;
    }
    int32_t x = 0;
    while (x < width) {
      const int32_t n = std::min(width - x, 1 + pick(pick(3) == 0 ? 24 : 6));
      const int32_t cls = pick(3) == 0 ? pick(4) : 2;
      if (pick(3) == 0) {
        line.spans.push_back(Solid(x, x + n - 1, nudge(base, 6), cls));
      } else {
        std::vector<uint32_t> pixels;
        for (int32_t i = 0; i < n; ++i) {
          const int32_t r = pick(8);
          if (r == 0 && y > 0) {
            // The pixel above when that line was literal there.
            const tn21_test::Span* above = nullptr;
            for (const tn21_test::Span& s : page.back().spans)
              if (s.x0 <= x + i && x + i <= s.x1) above = &s;
            pixels.push_back(above->literal ? above->pixels[x + i - above->x0] : above->colour);
          } else if (r <= 2 && i > 0) {
            pixels.push_back(pixels.back());
          } else if (r == 7) {
            pixels.push_back(masked(static_cast<uint32_t>(random())));
          } else {
            pixels.push_back(nudge(i > 0 ? pixels.back() : base, r <= 4 ? 3 : 12));
          }
        }
        line.spans.push_back(Literal(x, pixels, cls));
      }
      x += n;
    }
    if (pick(4) == 0) base = nudge(base, 40);
    page.push_back(line);
  }
  return page;
}

// ------------------------------------------------------------ raster kernels

// The line coder's load of a kind's pixels (kinds 4 and 5 keep three colour
// bytes in bytes 0-2 and 0 in byte 3), as the model takes them.
std::vector<uint8_t> loaded(int32_t kind, const std::vector<uint8_t>& line) {
  std::vector<uint8_t> out = line;
  if (kind == 4 || kind == 5)
    for (size_t i = 0; i < out.size(); i += 4) {
      const size_t from = kind == 5 ? 1 : 0;
      out[i] = line[i + from];
      out[i + 1] = line[i + from + 1];
      out[i + 2] = line[i + from + 2];
      out[i + 3] = 0;
    }
  return out;
}

std::vector<uint8_t> rasterLine(std::mt19937& random, int32_t width, int32_t bytes,
                                const std::vector<uint8_t>& above) {
  std::vector<uint8_t> line(static_cast<size_t>(width) * bytes);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* p = line.data() + static_cast<size_t>(x) * bytes;
    const uint32_t choice = random() % 7;
    for (int32_t k = 0; k < bytes; ++k) {
      const uint8_t left = x > 0 ? p[k - bytes] : 128;
      const uint8_t up = above.empty() ? 255 : above[static_cast<size_t>(x) * bytes + k];
      if (choice == 0 && x > 0)
        p[k] = left;
      else if (choice == 1)
        p[k] = up;
      else if (choice == 2)
        p[k] = static_cast<uint8_t>(up + static_cast<int32_t>(random() % 7) - 3);
      else if (choice <= 4)
        p[k] = static_cast<uint8_t>(left + static_cast<int32_t>(random() % 9) - 4);
      else if (choice == 5)
        p[k] = random() % 2 == 0 ? 255 : 0;
      else
        p[k] = static_cast<uint8_t>(random());
    }
  }
  return line;
}

// The plain and the processor members of every raster kernel against the
// model's plain and lane forms, line by line, at qualities on both sides of
// the tolerance table's turns: the code, and the line as coded.
TEST(TN21ExactStream, RasterKernelsOfEveryFormAtEveryQuality) {
  std::mt19937 random(2024);
  const tn21_test::Services& env = tn21_test::SharedServices();
  const std::vector<int32_t> qualities = {0, -1, -3, -64, 1, 14, 15, 29, 45, 300,
                                          599, 600, 2249, 2250, 40000, 100000};
  for (int32_t kind : {0, 1, 2, 3, 4, 5, 9, 10, 31, 55, 130})
    for (uint32_t flags : {0u, 1u, 2u, 3u})
      for (int32_t quality : qualities) {
        SCOPED_TRACE("kind " + std::to_string(kind) + " flags " + std::to_string(flags) +
                     " quality " + std::to_string(quality));
        const int32_t bytes = kind == 0 ? 1 : (kind == 1 || kind == 9 || kind == 10 ? 2 : 4);
        const int32_t width = 1 + static_cast<int32_t>(random() % 150);
        const int32_t distance = kind == 0 ? 8 : (random() % 3 == 0 ? 32 : 1);
        ES_TN21LineCoder coder{};
        std::vector<uint8_t> out(1 << 16, 0);
        ASSERT_EQ(ES_TN21LineCoder_SetupKernelKind(&coder, width, 64, kind, env.get()), 0);
        ASSERT_EQ(ES_TN21LineCoder_StartPass(&coder, 2, quality, out.data(), distance), 0);
        ES_TN21LineCoder_SetThresholdFunction(&coder, TN21_StandardThresholds, 0);
        const TN21_RasterKernel kernel = ES_TN21FullRaster_SelectKernel(kind, flags, nullptr);
        ASSERT_NE(kernel, nullptr);
        const tn21_model::Form form =
            flags != 0 ? tn21_model::Form::Lanes : tn21_model::Form::Plain;
        tn21_model::RasterCoder model(kind, width, quality, distance, form);
        std::vector<uint8_t> above;
        for (int32_t y = 0; y < 10; ++y) {
          const std::vector<uint8_t> line = rasterLine(random, width, bytes, above);
          const TN21_Rows rows = ES_TN21LineCoder_Rows(&coder);
          kernel(&coder, line.data());
          model.CodeLine(loaded(kind, line).data());
          ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + coder.s.position),
                    model.Written())
              << "line " << y;
          ASSERT_EQ(std::vector<uint8_t>(rows.current, rows.current + width * bytes),
                    model.Coded())
              << "line " << y;
          above = line;
        }
        ES_TN21LineCoder_Finish(&coder);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + coder.s.position),
                  model.Finish());
        ES_TN21LineCoder_EndPass(&coder);
      }
}

// Small raster lines worked out by hand: kind 0, fill 0, quality 45 (tolerance
// 2 with up to two pixels pending, 1 with three to five, 0 from six).
TEST(TN21ExactStream, RasterNearMatchesWorkedByHand) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
    std::string bits;
  };
  const std::vector<Case> cases = {
      // 2 is within the tolerance 2 of the left (fill) pixel: a run of one of
      // position 0, error 2 kept; the next pixel skips the exact search and is
      // a literal after the spread 4 x 2 / 8 = 1: 3 + 1 = 4 against 0.
      {"distance at the tolerance", {2, 3}, "0 00 | 10 100000"},
      // 3 is one over: the spread (nothing yet) and a literal of +3.
      {"distance one over", {3}, "10 01101"},
      // After a pending run of one the tolerance is still 2: 2 extends it.
      {"pending run of one", {0, 2}, "0 010"},
      // After a pending run of three (tolerance 1): 1 extends it, 2 does not.
      {"pending run of three", {0, 0, 0, 1}, "0 1000"},
      {"pending run of three, one over", {0, 0, 0, 2}, "0 011 | 10 01100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tn21_model::RasterCoder model(0, static_cast<int32_t>(c.pixels.size()), 45, 8,
                                  tn21_model::Form::Plain);
    model.CodeLine(c.pixels.data());
    std::string bits;
    for (char ch : c.bits)
      if (ch == '0' || ch == '1') bits += ch;
    EXPECT_EQ(model.Finish(), tn21_model::PackBits(bits + "11111" + "111"));
    // The engine's plain kernel agrees.
    const tn21_test::Services& env = tn21_test::SharedServices();
    ES_TN21LineCoder coder{};
    std::vector<uint8_t> out(256, 0);
    ASSERT_EQ(ES_TN21LineCoder_SetupKernelKind(&coder, static_cast<int32_t>(c.pixels.size()), 1,
                                               0, env.get()),
              0);
    ASSERT_EQ(ES_TN21LineCoder_StartPass(&coder, 2, 45, out.data(), 8), 0);
    ES_TN21LineCoder_SetThresholdFunction(&coder, TN21_StandardThresholds, 0);
    ES_TN21FullRaster_SelectKernel(0, 0, nullptr)(&coder, c.pixels.data());
    ES_TN21LineCoder_Finish(&coder);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + coder.s.position),
              tn21_model::PackBits(bits + "11111" + "111"));
    ES_TN21LineCoder_EndPass(&coder);
  }
}

// ------------------------------------------------------------ page streams

// Every mode's page in every pass kind, lossless and at lossy qualities on
// either side of the tolerance table's turns, on smooth random pages.
TEST(TN21ExactStream, EveryModeEveryKindAtEveryQuality) {
  std::mt19937 random(55);
  const std::vector<int32_t> qualities = {0, -2, 29, 30, 45, 599, 600, 3000};
  for (int32_t mode = 0; mode < 4; ++mode)
    for (int32_t kind : {0, 3, 4, 31, 55})
      for (int32_t quality : qualities) {
        if (mode == 0 && quality != 0) continue;  // mode 0 has no tolerance
        tn21_model::Set set;
        set.quality = quality;
        set.distance = distanceOf(kind);
        set.maskImage = random() % 2 == 0 ? 0x1E : 0x06;
        if (random() % 3 == 0) set.mask |= static_cast<int32_t>(0x80000000u);
        set.bandType = static_cast<int32_t>(random() % 3);
        set.bandHeight = 1 + static_cast<int32_t>(random() % 4);
        const int32_t width = 8 + static_cast<int32_t>(random() % 60);
        const std::vector<Line> page = smoothPage(random, kind, width, 9);
        const std::string what = "mode " + std::to_string(mode) + " kind " +
                                 std::to_string(kind) + " quality " + std::to_string(quality);
        expectSame(lenientJob(kind, width, mode, set), page, what.c_str());
      }
}

// Mode 1's near match on tag class 2 at its tolerance and one over, by the
// bytes each kind compares; pixels of other classes stay exact; the tolerance
// at the end of the table (modes 1 and 2); the reference nearer the front of
// the list wins a tie of distance.
TEST(TN21ExactStream, NearMatchToleranceAndTies) {
  // Quality 45: tolerance 2 with no run pending. Line 0 sets the line above,
  // line 1 sits 1, 2 or 3 away from it in one colour byte.
  struct Case {
    const char* what;
    int32_t kind;
    int32_t cls;        // class of the line-1 span
    int32_t offset;     // added to byte `at` of line 1's pixels
    int32_t at;
    bool changes;       // whether mode 1 gives another stream than mode 0
  };
  const std::vector<Case> cases = {
      {"grey at the tolerance", 0, 2, 2, 0, true},
      {"grey one over", 0, 2, 3, 0, false},
      {"grey below the tolerance", 0, 2, 1, 0, true},
      {"grey at the tolerance, class 0", 0, 0, 2, 0, false},
      {"tag last at the tolerance, byte 2", 31, 2, -2, 2, true},
      {"tag last one over, byte 2", 31, 2, -3, 2, false},
      {"tag first at the tolerance, byte 3", 55, 2, 2, 3, true},
      {"tag first, byte 0 is not compared", 55, 2, 9, 0, false},
      {"four bytes at the tolerance, byte 3", 3, 2, -2, 3, true},
      {"four bytes one over, byte 3", 3, 2, -3, 3, false},
      {"fourth last, byte 3 is not compared", 4, 2, 100, 3, false},
  };
  for (const Case& c : cases) {
    uint32_t base = 0x30405060u;
    if (c.kind == 0) base = 0x40;
    if (c.kind == 4 || c.kind == 31) base = 0x00405060u;
    if (c.kind == 55) base = 0x40506000u;
    const uint32_t other = c.kind == 0 ? 0x60 : base + 0x20202000u;
    // Line 1 differs from line 0 in its first pixel only, where no run is
    // pending and the fill around is far: only the pixel above can come near.
    std::vector<uint32_t> top;
    for (int32_t x = 0; x < 6; ++x) top.push_back(x % 2 == 0 ? base : other);
    std::vector<uint32_t> next = top;
    const int32_t b = static_cast<int32_t>((base >> (8 * c.at)) & 0xFF) + c.offset;
    next[0] = (base & ~(0xFFu << (8 * c.at))) | (static_cast<uint32_t>(b & 0xFF) << (8 * c.at));
    const std::vector<Line> page = {{{Literal(0, top, 2)}}, {{Literal(0, next, c.cls)}}};
    tn21_model::Set set;
    set.quality = 45;
    set.distance = distanceOf(c.kind);
    const tn21_model::Result lossy = expectSame(lenientJob(c.kind, 6, 1, set), page, c.what);
    set.quality = 0;
    const tn21_model::Result exact = tn21_model::Encode(lenientJob(c.kind, 6, 1, set),
                                                        modelLines(page));
    EXPECT_EQ(lossy.bytes != exact.bytes, c.changes) << c.what;
  }
  // The tolerance by pending run length at quality 3000: 5 after a run of
  // 63 pixels of the line above, 0 after 64. Pixel k is 3 away from the pixels
  // above it and 8 to its left; mode 2 decides alike.
  for (int32_t mode : {1, 2})
    for (int32_t k : {63, 64}) {
      std::vector<uint32_t> top;
      for (int32_t x = 0; x < 66; ++x) top.push_back(x % 2 == 0 ? 0x80 : 0x40);
      std::vector<uint32_t> next = top;
      next[static_cast<size_t>(k)] += 3;
      const std::vector<Line> page = {{{Literal(0, top, 2)}}, {{Literal(0, next, 2)}}};
      tn21_model::Set set;
      set.distance = 8;
      set.quality = 0;
      const tn21_model::Result exact =
          tn21_model::Encode(lenientJob(0, 66, mode, set), modelLines(page));
      set.quality = 3000;
      const std::string what =
          "mode " + std::to_string(mode) + " after a run of " + std::to_string(k);
      const tn21_model::Result lossy =
          expectSame(lenientJob(0, 66, mode, set), page, what.c_str());
      EXPECT_EQ(lossy.bytes != exact.bytes, k == 63) << what;
    }
  // Two references at the same distance: 0x44 sits 2 from the pixel on its
  // left (0x42) and from the one above (0x46); the one nearer the front of
  // the list is taken.
  const std::vector<Line> tie = {{{Literal(0, {0x10, 0x20, 0x46, 0x10}, 2)}},
                                 {{Literal(0, {0x10, 0x42, 0x44, 0x10}, 2)}}};
  tn21_model::Set set;
  set.quality = 45;
  set.distance = 8;
  expectSame(lenientJob(0, 4, 1, set), tie, "tie of distance");
}

// Mode 0's choice among the references: the longest run, and on equal
// lengths the reference nearer the front of the move-to-front list; the span
// pairs' literal flag and class.
TEST(TN21ExactStream, Mode0ReferenceChoiceAndTies) {
  struct Case {
    const char* what;
    int32_t kind;
    std::vector<Line> page;
  };
  const uint32_t a = 0x11, b = 0x22, c = 0x33, d = 0x44;
  const std::vector<Case> cases = {
      // Line 1 equals line 0 shifted: above (1), above-left (2) and
      // above-right (3) give runs of different lengths.
      {"longest of above, above-left, above-right", 0,
       {{{Literal(0, {a, b, c, d, a, b, c, d})}}, {{Literal(0, {b, c, d, a, b, c, d, a})}}}},
      // Both the left pixel and the pixel above repeat a for 3 pixels: equal
      // lengths, the front of the list wins (left first at the pass start,
      // above once it has been used).
      {"tie of left and above", 0,
       {{{Literal(0, {b, a, a, a, c, c})}}, {{Literal(0, {a, a, a, a, d, d})}},
        {{Literal(0, {a, a, a, a, c, c})}}}},
      // A solid span above against a literal one here: the literal flags
      // differ, so no run of the reference above.
      {"literal against solid above", 4,
       {{{Solid(0, 5, 0x00102030)}}, {{Literal(0, {0x00102030, 0x00102030, 1, 2, 3, 4})}}}},
      // Equal colours in spans of another class: no run across the class.
      {"class breaks a run", 31,
       {{{Solid(0, 2, 0x00102030, 1), Solid(3, 5, 0x00102030, 2)}},
        {{Solid(0, 5, 0x00102030, 1)}}}},
      // The fifth reference, 8 pixels to the left on the same line.
      {"fifth reference of the grey kind", 0,
       {{{Literal(0, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9})}}}},
  };
  for (const Case& k : cases) {
    tn21_model::Set set;
    set.distance = distanceOf(k.kind);
    const int32_t width = k.page[0].spans.back().x1 + 1;
    expectSame(lenientJob(k.kind, width, 0, set), k.page, k.what);
  }
}

// ------------------------------------------------------------ rate control

// A random grey page and a 4-byte page with tags, their sizes in a mode.
struct Sized {
  int32_t kind;
  int32_t width;
  std::vector<Line> page;
};

tn21_model::Job targetJob(const Sized& s, int32_t mode, float lineRatio, float pageRatio,
                          int32_t bandHeight = 2) {
  tn21_model::Set set;
  set.distance = distanceOf(s.kind);
  set.quality = mode == 0 ? 0 : 45;
  set.bandHeight = mode == 3 ? bandHeight : 1;
  tn21_model::Job job = lenientJob(s.kind, s.width, mode, set);
  for (tn21_model::Record& r : job.records) {
    r.lineRatio = lineRatio;
    r.pageRatio = pageRatio;
  }
  return job;
}

// The line target and the page target exactly met, one byte short of the
// size (the line or page one byte over) and one byte above it, in every mode:
// at and under pass, over fails (mode 3 raises no line of a one-line band);
// the page re-encode is not entered for a single mode and set, so the first
// pass stays. The targets' quotients lie 3/4 past them: they are truncated.
TEST(TN21ExactStream, LineAndPageTargetsOnBothSidesOfTheBoundary) {
  std::mt19937 random(7);
  const std::vector<Sized> pages = {{0, 40, smoothPage(random, 0, 40, 6)},
                                    {31, 24, smoothPage(random, 31, 24, 6)}};
  for (const Sized& s : pages)
    for (int32_t mode = 0; mode < 5; ++mode) {
      if (mode == 1 && s.kind == 0) continue;
      // Mode "4" is mode 3 with bands of one line.
      const int32_t band = mode == 4 ? 1 : 2;
      const int32_t m = mode == 4 ? 3 : mode;
      const int64_t B = tn21_model::PassBytes(s.kind);
      const int64_t lineRaw = s.width * B;
      const int64_t pageRaw = lineRaw * static_cast<int64_t>(s.page.size());
      // Sizes without limits.
      const tn21_model::Result free =
          tn21_model::Encode(targetJob(s, m, 1e-4f, 1e-4f, band), modelLines(s.page));
      int64_t largest = 0;
      for (int64_t n : free.putLine) largest = std::max(largest, n);
      ASSERT_GT(largest, 1);
      const int64_t total = free.endPass;
      for (int32_t side : {0, 1, -1}) {
        const std::string name = "kind " + std::to_string(s.kind) + " mode " +
                                 std::to_string(m) + " band " + std::to_string(band) +
                                 " side " + std::to_string(side);
        // The line target at the largest line (+1: the line one under, -1: one over).
        const tn21_model::Result line = expectSame(
            targetJob(s, m, tn21_model::RatioFor(lineRaw, largest + side), 1e-4f, band),
            s.page, ("line " + name).c_str());
        EXPECT_EQ(line.lineTarget, largest + side);
        const bool lineFails = side < 0 && band > 1;
        EXPECT_EQ(line.messages.back().find(" Fail,") != std::string::npos, lineFails) << name;
        // The page target at the page's bytes.
        const tn21_model::Result page = expectSame(
            targetJob(s, m, 1e-4f, tn21_model::RatioFor(pageRaw, total + side), band), s.page,
            ("page " + name).c_str());
        EXPECT_EQ(page.pageTarget, total + side);
        EXPECT_EQ(page.messages.back().find(" Fail,") != std::string::npos, side < 0) << name;
      }
    }
}

// Modes 1 to 3 stop reporting a page's lines once its bytes so far pass the
// page target: a target equal to the bytes after line k lets line k report
// (and the first pass codes on to the end either way); one byte less stops
// the reports at line k. Every line is over a line target of 0.
TEST(TN21ExactStream, PageStopOnBothSidesOfTheRunningTotal) {
  std::mt19937 random(8);
  const Sized s{31, 30, smoothPage(random, 31, 30, 8)};
  for (int32_t mode = 1; mode < 4; ++mode) {
    const int64_t pageRaw = s.width * tn21_model::PassBytes(31) * 8;
    tn21_model::Job job = targetJob(s, mode, 1e30f, 1e-4f);
    const tn21_model::Result free = tn21_model::Encode(job, modelLines(s.page));
    const std::vector<int64_t>& running = free.pageBytes;
    // Two lines k, each writing bytes as does the line after it.
    int32_t tried = 0;
    for (size_t k = 1; k + 1 < running.size() && tried < 2; ++k) {
      if (running[k] == running[k - 1] || running[k + 1] == running[k]) continue;
      ++tried;
      for (int32_t side : {0, -1}) {
        const std::string name = "mode " + std::to_string(mode) + " line " + std::to_string(k) +
                                 " side " + std::to_string(side);
        job.records[static_cast<size_t>(mode)].pageRatio =
            tn21_model::RatioFor(pageRaw, running[k] + side);
        const tn21_model::Result r = expectSame(job, s.page, name.c_str());
        if (mode == 3) continue;  // lines reach the coder a band late
        size_t reported = 0;
        for (const std::string& m : r.messages) reported += m.rfind("Line(", 0) == 0 ? 1 : 0;
        EXPECT_EQ(reported, side == 0 ? k + 1 : k) << name;
      }
    }
  }
}

// The page re-encode: a page that misses its target in mode 0 is coded again
// from its own output, set by set and mode by mode, until one fits; the
// targets of each mode, the band filter of mode 3 and both processor forms.
TEST(TN21ExactStream, ReencodeThroughSetsAndModes) {
  std::mt19937 random(9);
  for (int32_t kind : {0, 4, 31})
    for (int32_t trial = 0; trial < 4; ++trial) {
      const int32_t width = 12 + static_cast<int32_t>(random() % 30);
      const std::vector<Line> page = smoothPage(random, kind, width, 7);
      tn21_model::Job job = lenientJob(kind, width, 0, {});
      job.lastMode = 3;
      job.firstSet = 0;
      job.lastSet = 7;
      if (kind == 31) job.firstMode = 1;  // the span modes are first passes only
      const int64_t pageRaw = static_cast<int64_t>(width) * tn21_model::PassBytes(kind) * 7;
      // Sizes per pass without limits, to put the targets between them.
      for (tn21_model::Record& r : job.records) {
        r.count = &r - job.records.data() < 2 ? 1 : 2;
        r.sets.clear();
        for (int32_t q : {30, 600}) {
          tn21_model::Set set;
          set.quality = q;
          set.distance = distanceOf(kind);
          set.bandType = static_cast<int32_t>(random() % 3);
          set.bandHeight = 2 + static_cast<int32_t>(random() % 3);
          r.sets.push_back(set);
        }
      }
      tn21_model::Job first = job;
      first.lastMode = first.firstMode;
      first.lastSet = 1;
      const int64_t whole = tn21_model::Encode(first, modelLines(page)).endPass;
      // A page target some way below the first pass: later sets and modes
      // (or none) meet it.
      for (int64_t target : {whole - 1, whole * 3 / 4, whole / 2, int64_t{4}}) {
        for (tn21_model::Record& r : job.records)
          r.pageRatio = tn21_model::RatioFor(pageRaw, target);
        const std::string name = "kind " + std::to_string(kind) + " trial " +
                                 std::to_string(trial) + " target " + std::to_string(target);
        for (uint32_t hidden : {0u, 3u}) {
          TN21_DisableProcessorFlags(hidden);
          job.form = (TN21_GetProcessorFlags() & 3u) != 0 ? tn21_model::Form::Lanes
                                                            : tn21_model::Form::Plain;
          expectSame(job, page, (name + " hidden " + std::to_string(hidden)).c_str());
          TN21_EnableProcessorFlags(hidden);
        }
      }
    }
}

}  // namespace
