// Pages through the Tarn21 encoder: lossless round trips in every kind, mode and
// processor form, decoded by our decoder and by the model decoder; lossy modes
// against the lines the coder says it coded and the size of their errors; the
// band filter against a plain model; the set and mode progression and the page
// re-encode read from the messages; the line retry; the end sentinel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "TN21TestSupport.h"

namespace {

using namespace tn21_test;
using Lines = std::vector<std::vector<Pixel>>;

void expectSame(const Lines& got, const Lines& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t y = 0; y < got.size(); ++y) {
    ASSERT_EQ(got[y].size(), want[y].size()) << what << " line " << y;
    for (size_t x = 0; x < got[y].size(); ++x) {
      if (got[y][x].word != want[y][x].word || got[y][x].flags != want[y][x].flags) {
        ADD_FAILURE() << what << ": line " << y << " x " << x << " got " << std::hex
                      << got[y][x].word << "/" << got[y][x].flags << " want " << want[y][x].word
                      << "/" << want[y][x].flags;
        return;
      }
    }
  }
}

// Codes a page in one mode; the page and its output.
Page codePage(int32_t kind, int32_t mode, int32_t width, const std::vector<Line>& lines,
              const std::vector<RateSet>& sets = {}) {
  Rig rig(kind, Word(mode), width);
  if (!sets.empty()) rig.resources().SetTable(1001, Lenient(sets));
  Page page = rig.Code(lines);
  EXPECT_EQ(page.beginPass, 0);
  EXPECT_GT(page.endPass, 0);
  EXPECT_EQ(page.send, 0);
  EXPECT_EQ(page.freeLines, rig.pool()->spanLineCount);
  EXPECT_EQ(static_cast<int64_t>(page.bytes.size()), page.endPass);
  return page;
}

TEST(TN21Encoder, LosslessRoundTripsInEveryKindModeAndForm) {
  std::mt19937 random(2021);
  for (const KindSetup& k : Kinds())
    for (int32_t mode = 0; mode < 4; ++mode) {
      Rig rig(k.kind, Word(mode), 2000);
      for (int32_t width : {1, 2, 9, 40, 333, 2000}) {
        const std::string what = "kind " + std::to_string(k.kind) + " mode " +
                                 std::to_string(mode) + " width " + std::to_string(width);
        SCOPED_TRACE(what);
        const int32_t height = width >= 2000 ? 3 : (width >= 300 ? 5 : 10);
        const std::vector<Line> lines = RandomPage(random, width, height, k.kind, true);
        const Page page = rig.Code(lines, width);
        ASSERT_EQ(page.beginPass, 0);
        ASSERT_GT(page.endPass, 0);
        EXPECT_EQ(page.freeLines, rig.pool()->spanLineCount);
        const Lines decoded = DecodeBoth(rig.env(), k.setup, width, height, page.bytes);
        expectSame(decoded, CodedLines(k.setup, lines, width), what);
        expectSame(page.coded, decoded, what + " (coded lines)");
        // The plain forms write the same bytes.
        TN21_DisableProcessorFlags(TN21_CPU_MMX | TN21_CPU_SSE);
        const Page plain = rig.Code(lines, width);
        TN21_EnableProcessorFlags(TN21_CPU_MMX | TN21_CPU_SSE);
        EXPECT_EQ(plain.bytes, page.bytes);
      }
    }
}

TEST(TN21Encoder, SameAboveFlagTrustedByMaskBit31) {
  std::mt19937 random(7);
  for (int32_t kind : {0, 31}) {
    const std::vector<Line> lines = RandomPage(random, 64, 20, kind, true);
    RateSet set;
    set.distance = kind == 0 ? 8 : 1;
    set.mask = set.maskImage = static_cast<int32_t>(0x8000001Eu);
    const Page page = codePage(kind, 0, 64, lines, {set});
    const CodecSetup& setup = SetupOf(kind);
    expectSame(DecodeBoth(SharedServices(), setup, 64, 20, page.bytes),
               CodedLines(setup, lines, 64), "mask bit 31");
  }
}

// Lines whose pixels vary slowly, so that near matches and propagation happen.
std::vector<Line> gradientPage(std::mt19937& random, int32_t width, int32_t height, int32_t kind) {
  std::vector<Line> lines = RandomPage(random, width, height, kind, true);
  for (int32_t y = 0; y < height; y += 2) {
    Line line;
    std::vector<uint32_t> pixels;
    uint32_t v = static_cast<uint32_t>(random());
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t step = static_cast<uint32_t>(random() % 4) * 0x01010101u;
      v += (random() % 2 == 0) ? step : 0;
      uint32_t p = v;
      if (kind == 0) p &= 0xFF;
      if (kind == 4 || kind == 31) p &= 0x00FFFFFF;
      if (kind == 55) p &= 0xFFFFFF00;
      pixels.push_back(p);
    }
    line.spans.push_back(Literal(0, pixels, y % 4 == 0 ? ES_TAG_IMAGE : ES_TAG_TEXT));
    lines[static_cast<size_t>(y)] = line;
  }
  return lines;
}

int32_t channelError(const Pixel& a, const Pixel& b) {
  int32_t worst = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t d = std::abs(static_cast<int32_t>((a.word >> (8 * k)) & 0xFF) -
                               static_cast<int32_t>((b.word >> (8 * k)) & 0xFF));
    if (d > worst) worst = d;
  }
  return worst;
}

TEST(TN21Encoder, LossyModesDecodeToWhatWasCodedWithinTheBound) {
  std::mt19937 random(99);
  RateSet set;
  set.quality = 300;  // tolerance 10 for short pending runs
  set.bandHeight = 1;
  const int32_t tolerance = (20 * 300 + 300) / 600;
  for (const KindSetup& k : Kinds())
    for (int32_t mode : {1, 2, 3})
      for (uint32_t flags : {0u, 3u}) {
        const std::string what = "kind " + std::to_string(k.kind) + " mode " +
                                 std::to_string(mode) + " flags " + std::to_string(flags);
        SCOPED_TRACE(what);
        set.distance = k.kind == 0 ? 8 : 1;
        const int32_t width = 100;
        const int32_t height = 12;
        const std::vector<Line> lines = gradientPage(random, width, height, k.kind);
        TN21_DisableProcessorFlags(3u & ~flags);
        const Page page = codePage(k.kind, mode, width, lines, {set});
        TN21_EnableProcessorFlags(3u);
        const Lines decoded = DecodeBoth(SharedServices(), k.setup, width, height, page.bytes);
        expectSame(decoded, page.coded, what);
        const Lines input = CodedLines(k.setup, lines, width);
        int32_t worst = 0;
        for (size_t y = 0; y < input.size() && y < decoded.size(); ++y)
          for (size_t x = 0; x < input[y].size(); ++x) {
            const Pixel& in = input[y][x];
            const Pixel& out = decoded[y][x];
            EXPECT_EQ(in.flags, out.flags) << "tag at " << y << "," << x;
            const int32_t e = channelError(in, out);
            if (e > worst) worst = e;
            // Mode 1 changes tag class 2 only.
            const uint32_t cls = omba_test::PixelsOf(lines[y], k.setup.pass.bytesPerPixel)[x].flags &
                                 ES_SPAN_TAG_MASK;
            if (mode == 1 && cls != ES_TAG_IMAGE) {
              EXPECT_EQ(e, 0) << y << "," << x;
            }
          }
        // A near match moves a channel by the tolerance; propagation adds at most
        // the largest error and its rounding.
        EXPECT_LE(worst, 2 * tolerance + 2);
      }
}

// The band filter of block means (types 0 and 2 on 1- and 4-byte pixels), plainly.
Lines bandMeans(const Lines& input, int32_t n, int32_t bytes) {
  Lines out = input;
  const int32_t h = static_cast<int32_t>(input.size());
  const int32_t w = static_cast<int32_t>(input[0].size());
  for (int32_t y0 = 0; y0 < h; y0 += n) {
    const int32_t a = std::min(n, h - y0);
    if (n == 1 && a == 1) continue;
    for (int32_t x0 = 0; x0 < w; x0 += n) {
      const int32_t bw = std::min(n, w - x0);
      const int32_t k = a * bw;
      for (int32_t c = 0; c < bytes; ++c) {
        int32_t sum = 0;
        for (int32_t y = y0; y < y0 + a; ++y)
          for (int32_t x = x0; x < x0 + bw; ++x) sum += (input[y][x].word >> (8 * c)) & 0xFF;
        const uint32_t mean = static_cast<uint32_t>((sum + k / 2) / k);
        for (int32_t y = y0; y < y0 + a; ++y)
          for (int32_t x = x0; x < x0 + bw; ++x)
            out[y][x].word = (out[y][x].word & ~(0xFFu << (8 * c))) | (mean << (8 * c));
      }
    }
  }
  return out;
}

TEST(TN21Encoder, Mode3AgainstAPlainBandFilter) {
  std::mt19937 random(5);
  for (int32_t kind : {0, 3, 4})
    for (int32_t type : {0, 2})
      for (int32_t n : {1, 2, 3, 4}) {
        const std::string what = "kind " + std::to_string(kind) + " type " + std::to_string(type) +
                                 " n " + std::to_string(n);
        SCOPED_TRACE(what);
        RateSet set;
        set.distance = kind == 0 ? 8 : 1;
        set.bandType = type;
        set.bandHeight = n;
        const int32_t width = 37;
        const int32_t height = 7;
        const std::vector<Line> lines = RandomPage(random, width, height, kind, false);
        const Page page = codePage(kind, 3, width, lines, {set});
        const CodecSetup& setup = SetupOf(kind);
        const Lines decoded = DecodeBoth(SharedServices(), setup, width, height, page.bytes);
        // The filter sees 4-byte pixels (the pad byte too); the code keeps three.
        Lines raw;
        for (const Line& line : lines) {
          std::vector<Pixel> row;
          for (const Pixel& p : omba_test::PixelsOf(line, setup.pass.bytesPerPixel))
            row.push_back({p.word, 0});
          raw.push_back(row);
        }
        Lines want = bandMeans(raw, n, kind == 0 ? 1 : 4);
        for (auto& row : want)
          for (Pixel& p : row) p = omba_test::Coded(setup, p);
        expectSame(decoded, want, what);
      }
}

TEST(TN21Encoder, Mode3IsolatedPixelsAveraged) {
  // A flat 2 x 2 band with two isolated pixels on its diagonal: they share their mean.
  std::vector<Line> lines;
  const std::vector<std::vector<uint32_t>> rows = {
      {10, 10, 10, 10}, {10, 50, 10, 10}, {10, 10, 90, 10}, {10, 10, 10, 10}};
  for (const auto& r : rows) lines.push_back(Line{{Literal(0, r)}});
  RateSet set;
  set.distance = 8;
  set.bandType = 1;
  set.bandHeight = 2;
  const Page page = codePage(0, 3, 4, lines, {set});
  const Lines decoded = DecodeBoth(SharedServices(), SetupOf(0), 4, 4, page.bytes);
  ASSERT_EQ(decoded.size(), 4u);
  // The pixels at (1,1) and (2,2) lie in different 2 x 2 blocks: each alone in
  // its block, so nothing changes.
  EXPECT_EQ(decoded[1][1].word, 50u);
  EXPECT_EQ(decoded[2][2].word, 90u);
  // Two isolated pixels in one block share their mean.
  lines[0] = Line{{Literal(0, {50, 10, 10, 10})}};
  lines[1] = Line{{Literal(0, {10, 90, 10, 10})}};
  lines[2] = Line{{Literal(0, {10, 10, 10, 10})}};
  const Page second = codePage(0, 3, 4, lines, {set});
  const Lines again = DecodeBoth(SharedServices(), SetupOf(0), 4, 4, second.bytes);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0][0].word, 70u);
  EXPECT_EQ(again[1][1].word, 70u);
  EXPECT_EQ(again[0][1].word, 10u);
}

// The (mode name / band filter type) of every pass the messages report.
std::vector<std::string> passes(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (const std::string& m : messages) {
    if (m.find("Page(") == std::string::npos) continue;
    const size_t name = m.find("TN21-");
    const size_t open = m.find('(', name);
    const size_t comma = m.find(',', open);
    const size_t comma2 = m.find(',', comma + 1);
    std::string entry = m.substr(name + 5, open - name - 5) + "/" +
                        m.substr(comma + 1, comma2 - comma - 1);
    entry += m.find(" OK,") != std::string::npos ? " OK" : " Fail";
    out.push_back(entry);
  }
  return out;
}

// A table whose modes below `fits` have a page target of 0 bytes; the sets
// carry their index + 10 as band filter type (no filter) to be told apart.
RateTable progressionTable(int32_t count, int32_t fits, int32_t distance) {
  RateTable table;
  for (int32_t m = 0; m < 4; ++m) {
    RateRecord& r = table[m];
    r.count = count;
    r.sets.clear();
    for (int32_t s = 0; s < 8; ++s) {
      RateSet set;
      set.distance = distance;
      set.bandType = 10 + s;
      r.sets.push_back(set);
    }
    r.pageRatio = m < fits ? 1e30f : 1e-4f;
  }
  return table;
}

TEST(TN21Encoder, SetAndModeProgression) {
  struct Case {
    int32_t kind;
    uint32_t word;
    int32_t count;
    int32_t fits;  // first mode whose pages fit (4: none)
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {4, 0x00000000, 2, 3, {"Omba/10 Fail", "Omba/11 Fail", "FullRaster/10 Fail",
                             "FullRaster/11 Fail", "Round21/10 OK"}},
      {31, 0x00000000, 1, 2, {"Omba/10 Fail", "ImageReduction/10 Fail", "FullRaster/10 OK"}},
      {4, 0x00330000, 8, 3, {"Omba/13 Fail", "FullRaster/13 Fail", "Round21/13 OK"}},
      {4, 0x00020000, 8, 1, {"Omba/10 Fail", "Omba/11 Fail", "FullRaster/10 OK"}},
      {0, 0x20000000, 3, 3, {"FullRaster/10 Fail", "FullRaster/11 Fail", "FullRaster/12 Fail",
                             "Round21/10 OK"}},
      {4, 0xFFFF0000, 1, 4, {"Omba/10 Fail"}},
  };
  std::mt19937 random(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Rig rig(c.kind, static_cast<int32_t>(c.word), 24);
    rig.resources().SetTable(1001, progressionTable(c.count, c.fits, c.kind == 0 ? 8 : 1));
    const std::vector<Line> lines = RandomPage(random, 24, 6, c.kind, true);
    const Page page = rig.Code(lines);
    EXPECT_EQ(passes(page.messages), c.want);
    // Kept as first coded when no mode is left, else re-encoded: decodes either way.
    ASSERT_GT(page.endPass, 0);
    expectSame(DecodeBoth(SharedServices(), rig.setup(), 24, 6, page.bytes),
               CodedLines(rig.setup(), lines, 24), "progression");
    EXPECT_EQ(page.freeLines, rig.pool()->spanLineCount);
  }
}

TEST(TN21Encoder, NoPassFitsThenTheNextPageCodes) {
  Rig rig(4, 0x00000000, 16);
  const std::vector<std::string> files = rig.env().files();
  rig.resources().SetTable(1001, progressionTable(8, 4, 1));
  std::mt19937 random(8);
  const std::vector<Line> lines = RandomPage(random, 16, 4, 4, true);
  Page page = rig.Code(lines);
  EXPECT_EQ(page.endPass, -1);
  EXPECT_TRUE(page.bytes.empty());
  // Sets 0 to 6 of each mode (set 7 is never tried), mode 1 skipped without a tag.
  std::vector<std::string> want;
  for (const char* mode : {"Omba", "FullRaster", "Round21"})
    for (int32_t s = 0; s < 7; ++s) want.push_back(std::string(mode) + "/" + std::to_string(10 + s) + " Fail");
  EXPECT_EQ(passes(page.messages), want);
  EXPECT_TRUE(Has(page.messages, "EdgeSink : Can't guarantee this page(0)\n"));
  EXPECT_EQ(page.freeLines, rig.pool()->spanLineCount);
  rig.resources().SetTable(1001, progressionTable(8, 0, 1));
  page = rig.Code(lines);
  EXPECT_GT(page.endPass, 0);
  EXPECT_EQ(rig.env().files(), files);  // no temporary file left behind
  ASSERT_EQ(passes(page.messages).size(), 1u);
  EXPECT_EQ(page.messages.back().rfind("EdgeSink : Page(1) OK, TN21-Omba(0,10,1), ", 0), 0u);
  expectSame(DecodeBoth(SharedServices(), rig.setup(), 16, 4, page.bytes),
             CodedLines(rig.setup(), lines, 16), "next page");
}

TEST(TN21Encoder, RetriedLinesLeaveNoBytesAndThePageReencodes) {
  std::mt19937 random(12);
  const std::vector<Line> lines = RandomPage(random, 40, 8, 4, true);
  // Mode 2 lines all over a 0-byte line target, sets 0 to 2 (one retry each);
  // mode 3 fits.
  RateTable table = progressionTable(3, 0, 1);
  table[2].lineRatio = 1e30f;
  Rig rig(4, 0x23020000, 40);
  rig.resources().SetTable(1001, table);
  const Page page = rig.Code(lines);
  ASSERT_GT(page.endPass, 0);
  int32_t lineFails = 0;
  std::string firstPage;
  for (const std::string& m : page.messages) {
    if (m.rfind("EdgeSink : Line(", 0) == 0) ++lineFails;
    if (m.rfind("EdgeSink : Page(0) Fail", 0) == 0) firstPage = m;
  }
  // Each line of the first pass once, after its retry; the second pass stops
  // at its first line.
  EXPECT_EQ(lineFails, 9);
  EXPECT_EQ(passes(page.messages),
            (std::vector<std::string>{"FullRaster/10 Fail", "Round21/10 OK"}));
  // The failed first pass is the page mode 2 writes without retries.
  Rig plain(4, Word(2), 40);
  plain.resources().SetTable(1001, progressionTable(1, 0, 1));
  const Page reference = plain.Code(lines);
  const std::string size = " " + std::to_string(reference.endPass) + " byte(";
  EXPECT_NE(firstPage.find("TN21-FullRaster(0,10,1)," + size), std::string::npos) << firstPage;
  expectSame(DecodeBoth(SharedServices(), rig.setup(), 40, 8, page.bytes),
             CodedLines(rig.setup(), lines, 40), "after retries");
}

TEST(TN21Encoder, RunsStopAtTheLineEndWhateverTheFifthReference) {
  // Lines that repeat with period 8 (the 1-byte fifth reference) and lines
  // equal to the one above shifted by 1 or 2: the fifth-reference and
  // above-right runs reach the line's last pixel and must stop there.
  std::mt19937 random(4);
  for (int32_t mode : {0, 2, 3})
    for (int32_t kind : {0, 3}) {
      std::vector<Line> lines;
      const int32_t width = 24;
      for (int32_t y = 0; y < 12; ++y) {
        std::vector<uint32_t> pixels;
        for (int32_t x = 0; x < width; ++x) {
          uint32_t v = static_cast<uint32_t>((x % 8) * 16 + (y % 3) * 0x11 + (x == width - 8 ? 0x10 : 0));
          if (y % 4 == 3) v = static_cast<uint32_t>(random());
          if (kind == 0) v &= 0xFF;
          pixels.push_back(v);
        }
        lines.push_back(Line{{Literal(0, pixels)}});
      }
      const Page page = codePage(kind, mode, width, lines);
      const CodecSetup& setup = SetupOf(kind);
      expectSame(DecodeBoth(SharedServices(), setup, width, 12, page.bytes),
                 CodedLines(setup, lines, width), "sentinel");
    }
}

TEST(TN21Encoder, EndPassWithMissingLinesFails) {
  Rig rig(0, Word(0), 8);
  ES_Encoder* e = rig.encoder();
  ES_Stream* dummy = nullptr;
  (void)dummy;
  const ES_PixelFormat pass{0, 1, 0, 0};
  e->ops.SelectDescriptor(e, 1, nullptr);
  ES_Stream* stream = rig.record()->stream;
  ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, -1), 0);
  ASSERT_EQ(e->ops.BeginPass(e, 8, 3, &pass), 0);
  ES_SpanLine* line = e->ops.GetLine(e);
  omba_test::Fill(line, Line{{Solid(0, 7, 3)}}, 1);
  EXPECT_GE(e->ops.PutLine(e, line), 0);
  EXPECT_EQ(e->ops.EndPass(e), -1);
  e->ops.ReleaseDescriptor(e, 0);
  EXPECT_EQ(rig.pool()->freeSpanCount, rig.pool()->spanLineCount);
}

TEST(TN21Encoder, NoFreeLineKeepsTheLineAboveAndFailsThePass) {
  // A pool of three lines: the line above, the incoming line and the mode's
  // copy; taking one more away leaves mode 2 without its copy.
  Rig rig(4, Word(2), 8, 3);
  ES_Encoder* e = rig.encoder();
  const CodecSetup& setup = rig.setup();
  e->ops.SelectDescriptor(e, 1, nullptr);
  ES_Stream* stream = rig.record()->stream;
  ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, -1), 0);
  ASSERT_EQ(e->ops.BeginPass(e, 8, 2, &setup.pass), 0);
  ES_SpanLine* held = ES_LinePool_GetLine(rig.pool());
  ES_SpanLine* line = e->ops.GetLine(e);
  omba_test::Fill(line, Line{{Solid(0, 7, 0x123456)}}, 4);
  EXPECT_EQ(e->ops.PutLine(e, line), -1);
  ES_LinePool_PutLine(rig.pool(), held);
  line = e->ops.GetLine(e);
  omba_test::Fill(line, Line{{Solid(0, 7, 0x123456)}}, 4);
  EXPECT_GE(e->ops.PutLine(e, line), 0);
  EXPECT_EQ(e->ops.EndPass(e), -1);
  e->ops.ReleaseDescriptor(e, 0);
  EXPECT_EQ(rig.pool()->freeSpanCount, rig.pool()->spanLineCount);
}

TEST(TN21Encoder, PageBudgetOverridesThePageRatio) {
  Rig rig(4, 0x00000000, 100);
  HB_JobContext* context = rig.resources().context();
  context->codecParameter = 0x40;  // the job's copy of the parameter word
  context->boxPixelWidth = 2000;
  context->boxPixelHeight = 3000;
  context->primarySpec.descriptor1 = {8, 0, {2, 3, 0, 0}};
  rig.resources().SetNumber(100, 0x40, 4);  // 4: about 2 MiB per page
  const TN21_RateRecord* r = ES_TN21Encoder_LoadParameterSet(rig.record(), context, 2, 1, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->pageRatio, static_cast<float>(2000.0 * 3000.0 * 3.0 / (2.0 * 1048576.0)));
  EXPECT_FLOAT_EQ(rig.record()->rates[0].pageRatio, r->pageRatio);
  // Budgets of 1 and far above 8192 stay finite and positive.
  rig.resources().SetNumber(100, 0x40, 1);
  r = ES_TN21Encoder_LoadParameterSet(rig.record(), context, 2, 1, 0);
  EXPECT_FLOAT_EQ(r->pageRatio, static_cast<float>(2000.0 * 3000.0 * 3.0 / 524288.0));
  rig.resources().SetNumber(100, 0x40, 100000);
  r = ES_TN21Encoder_LoadParameterSet(rig.record(), context, 2, 1, 0);
  EXPECT_GT(r->pageRatio, 0.0f);
  EXPECT_LT(r->pageRatio, 1.0f);
  // Selector other than 2, no context: none.
  EXPECT_EQ(ES_TN21Encoder_LoadParameterSet(rig.record(), context, 1, 1, 0), nullptr);
  EXPECT_EQ(ES_TN21Encoder_LoadParameterSet(rig.record(), nullptr, 2, 1, 0), nullptr);
}

TEST(TN21Encoder, BadRateDataGivesSaneTargets) {
  std::mt19937 random(6);
  const std::vector<Line> lines = RandomPage(random, 30, 5, 4, true);
  // Negative set counts, ratios of 0, below 0 and not finite, band heights 0
  // and above 16: the page is coded without limits and decodes.
  RateTable table = Lenient({RateSet{}});
  table[0].count = -5;
  table[0].lineRatio = 0.0f;
  table[0].pageRatio = -1.0f;
  for (RateRecord& r : table) r.sets[0].bandHeight = 0;
  table[3].lineRatio = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t word : {0xFF000000u, 0x33000000u}) {
    Rig rig(4, static_cast<int32_t>(word), 30);
    rig.resources().SetTable(1001, table);
    const Page page = rig.Code(lines);
    EXPECT_GT(page.endPass, 0);
    expectSame(DecodeBoth(SharedServices(), rig.setup(), 30, 5, page.bytes),
               CodedLines(rig.setup(), lines, 30), "bad rates");
  }
  for (RateRecord& r : table) r.sets[0].bandHeight = 40;
  Rig rig(4, 0x33000000, 30);
  rig.resources().SetTable(1001, table);
  const Page page = rig.Code(lines);
  EXPECT_GT(page.endPass, 0);
  expectSame(DecodeBoth(SharedServices(), rig.setup(), 30, 5, page.bytes),
             CodedLines(rig.setup(), lines, 30), "tall bands");
}

}  // namespace

namespace {

TEST(TN21Encoder, Mode3ReportsOverTargetLinesOfEachBandOnce) {
  std::mt19937 random(15);
  const std::vector<Line> lines = RandomPage(random, 30, 7, 4, true);
  RateTable table = progressionTable(1, 0, 1);
  table[3].lineRatio = 1e30f;  // every line over a 0-byte target
  for (RateRecord& r : table) r.sets[0].bandHeight = 4;
  Rig rig(4, Word(3), 30);
  rig.resources().SetTable(1001, table);
  const Page page = rig.Code(lines);
  int32_t lineFails = 0;
  for (const std::string& m : page.messages)
    if (m.rfind("EdgeSink : Line(", 0) == 0) ++lineFails;
  // Bands of lines 0-3 and 4-6 are coded when lines 4 and 6 arrive.
  EXPECT_EQ(lineFails, 2);
  EXPECT_GT(page.endPass, 0);
  expectSame(DecodeBoth(rig.env(), rig.setup(), 30, 7, page.bytes),
             CodedLines(rig.setup(), lines, 30), "mode 3 bands");
}

TEST(TN21Encoder, LinesBeyondTheHeightAreRefused) {
  for (int32_t mode : {0, 3}) {
    Rig rig(0, Word(mode), 8);
    ES_Encoder* e = rig.encoder();
    const ES_PixelFormat pass{0, 1, 0, 0};
    e->ops.SelectDescriptor(e, 1, nullptr);
    ES_Stream* stream = rig.record()->stream;
    ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, -1), 0);
    ASSERT_EQ(e->ops.BeginPass(e, 8, 2, &pass), 0);
    for (int32_t y = 0; y < 3; ++y) {
      ES_SpanLine* line = e->ops.GetLine(e);
      omba_test::Fill(line, Line{{Solid(0, 7, 3)}}, 1);
      EXPECT_EQ(e->ops.PutLine(e, line) < 0, y == 2) << mode;
    }
    EXPECT_GT(e->ops.EndPass(e), 0);
    e->ops.ReleaseDescriptor(e, 0);
    EXPECT_EQ(rig.pool()->freeSpanCount, rig.pool()->spanLineCount);
  }
}

}  // namespace
