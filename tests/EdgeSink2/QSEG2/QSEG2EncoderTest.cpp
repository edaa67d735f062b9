// The QSEG2 codec: how buffered records are grouped into single runs, pairs,
// patterns and literal groups (through a recording output stage), the
// predictor ties of its strict match, and whole pages through every layout
// back through the test decoder, with failures giving every line back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/QSEG/src/ES_QSEG2Encoder.h"
#include "EdgeSink2/Omba2/Omba2TestSupport.h"
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"

namespace {

// An output stage that writes down every call: literal entries as their first
// byte (one-byte units) or as four bytes.
struct RecordingStage {
  // of() reinterprets the stage pointer the encoder passes back as the whole RecordingStage, so
  // base has to stay the first member.
  ES_QSEG2Stage base;
  std::vector<std::string>* log;
  // How many bytes of each literal entry units() prints: 4 when QSEG2Recording is given pixel type
  // 4, otherwise 1.
  int32_t unitBytes;

  static RecordingStage* of(ES_QSEG2Stage* s) { return reinterpret_cast<RecordingStage*>(s); }
  // Literal entries sit four bytes apart whatever unitBytes is, so entry i starts at literals[i *
  // 4]; with one-byte units only that first byte is printed, and three entries give "[a b c]".
  std::string units(int32_t count, const uint8_t* literals) const {
    std::ostringstream out;
    out << "[";
    for (int32_t i = 0; i < count; ++i) {
      if (i > 0) out << " ";
      for (int32_t b = 0; b < unitBytes; ++b) out << static_cast<char>(literals[i * 4 + b]);
    }
    out << "]";
    return out.str();
  }
  // Kind 5 is the literal kind and the only one that carries bytes, so only then are they logged;
  // other kinds log just kind and count, as in "run 1 40". Each callback only logs and returns 0.
  static int32_t Run(ES_QSEG2Stage* s, int32_t kind, int32_t count, const uint8_t* lit) {
    RecordingStage* r = of(s);
    std::ostringstream out;
    out << "run " << kind << " " << count;
    if (kind == 5) out << " " << r->units(count, lit);
    r->log->push_back(out.str());
    return 0;
  }
  // Each half is logged like a single run and the halves are joined by a comma: "pair 5 1 [e], 0
  // 9" is one literal e followed by a left run of 9.
  static int32_t Pair(ES_QSEG2Stage* s, int32_t ka, int32_t ca, const uint8_t* la, int32_t kb,
                      int32_t cb, const uint8_t* lb) {
    RecordingStage* r = of(s);
    std::ostringstream out;
    out << "pair " << ka << " " << ca;
    if (ka == 5) out << " " << r->units(ca, la);
    out << ", " << kb << " " << cb;
    if (kb == 5) out << " " << r->units(cb, lb);
    r->log->push_back(out.str());
    return 0;
  }
  static int32_t Pattern(ES_QSEG2Stage* s, int32_t code, int32_t total) {
    of(s)->log->push_back("pattern " + std::to_string(code) + " " + std::to_string(total));
    return 0;
  }
  static int32_t Literals(ES_QSEG2Stage* s, int32_t count, const uint8_t* lit) {
    RecordingStage* r = of(s);
    r->log->push_back("literals " + std::to_string(count) + " " + r->units(count, lit));
    return 0;
  }
  static int32_t Nothing(ES_QSEG2Stage*) { return 0; }
  static int32_t Reset(ES_QSEG2Stage*, int32_t) { return 0; }

  // The ops table is filled by position. Run, Pair, Pattern and Literals record, and the three
  // other slots do nothing and return 0.
  RecordingStage(std::vector<std::string>* l, int32_t bytes) : base{}, log(l), unitBytes(bytes) {
    base.ops = {Reset, Nothing, Run, Pair, Pattern, Literals, Nothing};
  }
};

// Records as text: "a" a literal unit, "L3" left 3, "U5" up 5, "K4" far 4 and so on.
struct FlushCase {
  const char* name;
  // Uppercase letters index "LUAPK", so L to K are kinds 0 to 4, and a lone lowercase letter is a
  // literal of kind 5.
  std::vector<std::string> records;
  // The exact log lines the flush must produce, in order.
  std::vector<std::string> calls;
};

// Fills the encoder's symbol buffer from the text records by hand, flushes it once through a
// one-byte RecordingStage and returns what the stage logged. The flush must leave the buffer
// empty.
std::vector<std::string> flush(const std::vector<std::string>& records) {
  std::vector<std::string> log;
  RecordingStage stage(&log, 1);
  ES_QSEG2Encoder enc{};
  enc.stage = &stage.base;
  // Each byte holds its own index, so a literal symbol pointing at letters['c'] carries the byte
  // 'c' and is logged as that letter.
  static uint8_t letters[256];
  for (int i = 0; i < 256; ++i) letters[i] = static_cast<uint8_t>(i);
  // Stops before writing past the fixed-size symbol array.
  if (records.size() > ES_QSEG2_SYMBOLS) {
    ADD_FAILURE() << "more records than the buffer holds";
    return log;
  }
  for (const std::string& r : records) {
    ES_QSEG2Symbol& s = enc.symbols[enc.symbolCount++];
    // Uppercase letters sort below 'a', so only a single lowercase character becomes a literal:
    // count 1, kind 5 and a pointer to its byte.
    if (r.size() == 1 && r[0] >= 'a') {
      s = {1, 5, &letters[static_cast<uint8_t>(r[0])]};
    } else {
      // The letter's index becomes the kind and the rest the count, so "U5" gives count 5, kind 1
      // and no literal pointer.
      const std::string kinds = "LUAPK";
      s = {std::stoi(r.substr(1)), static_cast<int32_t>(kinds.find(r[0])), nullptr};
    }
  }
  ES_QSEG2Encoder_FlushSymbols<1>(&enc);
  EXPECT_EQ(enc.symbolCount, 0);
  return log;
}

// n one-letter literal records cycling through the alphabet, so index 26 is 'a' again.
std::vector<std::string> letters(int32_t n) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < n; ++i) out.push_back(std::string(1, static_cast<char>('a' + i % 26)));
  return out;
}

// The logged form of n letters starting at alphabet index from and wrapping at 26; joined(33, 32)
// starts at 'h'.
std::string joined(int32_t from, int32_t n) {
  std::string s = "[";
  for (int32_t i = 0; i < n; ++i) s += (i > 0 ? " " : "") + std::string(1, static_cast<char>('a' + (from + i) % 26));
  return s + "]";
}

TEST(QSEG2Flush, GroupsRecordsIntoRunsPairsPatternsAndLiteralGroups) {
  // Pattern codes decode as in QSEG2Decode. 196 has 6 in its top three bits and 4 below, meaning a
  // literal then one left copy per period, so total 6 is a L1, b L1, c L1. 197 is a literal then
  // two left copies, so "a L2 b L5" becomes a L2, b L2, b L2, where the second b is a literal
  // equal to its left neighbour. With L4 the 2 units beyond the first period are not a whole
  // period of 3, so the pattern stops after a L2.
  const std::vector<FlushCase> cases = {
      {"new unit repeated once", {"a", "L1", "b", "L1", "c", "L1"},
       {"pattern 196 6", "literals 3 [a b c]"}},
      {"pair before a pattern of the previous unit", {"U5", "a", "L1", "b", "L1", "c"},
       {"pair 1 5, 5 1 [a]", "pattern 192 4", "literals 2 [b c]"}},
      {"extension by a multiple", {"a", "L2", "b", "L5", "c"},
       {"pattern 197 9", "literals 3 [a b b]", "run 5 1 [c]"}},
      {"extension refused for a non-multiple", {"a", "L2", "b", "L4", "c"},
       {"pattern 197 3", "literals 1 [a]", "pair 5 1 [b], 0 4", "run 5 1 [c]"}},
      {"previous unit extended", {"L1", "a", "L3", "b"}, {"pattern 192 6", "literals 3 [a a b]"}},
      {"period of four", {"L3", "a", "L3", "b", "L3", "c"}, {"pattern 194 12", "literals 3 [a b c]"}},
      {"long runs go alone", {"U40", "L3", "P33", "K2", "A1"},
       {"run 1 40", "run 0 3", "run 3 33", "pair 4 2, 2 1"}},
      {"5000 units in records", {"U2048", "U2048", "U904"}, {"run 1 2048", "run 1 2048", "run 1 904"}},
      {"a left run of four ends no pattern", {"L4", "a", "L4", "b"},
       {"pair 0 4, 5 1 [a]", "pair 0 4, 5 1 [b]"}},
  };
  // A pattern period holds at most three left copies ((code & 3) + 1), so L4 in the last case only
  // pairs. Each half of a pair counts 1 to 32 units, so U40 and P33 go out as single runs, which
  // hold up to 2048 units.
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flush(c.records), c.calls);
  }
  // 33 literals: a group of 32 and a lone literal as one pair; 32: one run.
  EXPECT_EQ(flush(letters(33)),
            std::vector<std::string>{"pair 5 32 " + joined(0, 32) + ", 5 1 [g]"});
  EXPECT_EQ(flush(letters(32)), std::vector<std::string>{"run 5 32 " + joined(0, 32)});
  // For 67 letters, indices 0 to 32 form the first pair and 33 to 65 the second (index 65 is 'n');
  // index 66, 'o', is left over as a single run.
  EXPECT_EQ(flush(letters(67)), (std::vector<std::string>{"pair 5 32 " + joined(0, 32) + ", 5 1 [g]",
                                                          "pair 5 32 " + joined(33, 32) + ", 5 1 [n]",
                                                          "run 5 1 [o]"}));
}

TEST(QSEG2Flush, APatternStopsAt252Units) {
  // Periods of four: 63 fit, the 64th starts a new pattern.
  std::vector<std::string> records;
  for (int32_t i = 0; i < 64; ++i) {
    records.push_back("L3");
    records.push_back(std::string(1, static_cast<char>('a' + i % 26)));
  }
  const std::vector<std::string> calls = flush(records);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "pattern 194 252");
  // Only the prefix is compared because the 63 letters wrap the alphabet; the last literal is
  // index 63, 'l'.
  EXPECT_EQ(calls[1].substr(0, 12), "literals 63 ");
  EXPECT_EQ(calls[2], "pattern 194 4");
  EXPECT_EQ(calls[3], "literals 1 [" + std::string(1, static_cast<char>('a' + 63 % 26)) + "]");
}

// A codec whose output stage records.
class QSEG2Recording {
 public:
  // Four-byte units are logged only for pixel type 4. The harness builds the codec with its own
  // stage, which is destroyed through its own ops and replaced by the recording stage, so every
  // later output call lands in log.
  QSEG2Recording(const ES_PixelFormat& format, int32_t width, int32_t height, int32_t layout = 1)
      : harness_(config(format, layout), width, height), stage_(&log, format.type == 4 ? 4 : 1) {
    auto* enc = reinterpret_cast<ES_QSEG2Encoder*>(harness_.codec());
    enc->stage->ops.Destroy(enc->stage);
    enc->stage = &stage_.base;
  }
  Omba2Harness& harness() { return harness_; }
  // Declared before harness_ and stage_, so it already exists when stage_ is given its address.
  std::vector<std::string> log;

 private:
  static Omba2Config config(const ES_PixelFormat& format, int32_t layout) {
    Omba2Config c;
    c.layout = layout;
    c.format = format;
    c.codecId = ES_CODEC2_QSEG2;
    return c;
  }
  Omba2Harness harness_;
  RecordingStage stage_;
};

// A one-byte line made of flat spans: each (start, value) runs to one before the next start, and
// the last runs to the line end. On width 10, {{0, 'i'}, {1, 'e'}} gives 'i' at 0 and 'e' over 1
// to 9. The literal bytes are all zero and every span tag is 0.
LineModel solidLine(int32_t width, std::vector<std::pair<int32_t, uint8_t>> spans) {
  LineModel m;
  m.width = width;
  m.bytesPerPixel = 1;
  m.literal.assign(static_cast<size_t>(width), 0);
  for (size_t i = 0; i < spans.size(); ++i) {
    const int32_t x1 = i + 1 < spans.size() ? spans[i + 1].first - 1 : width - 1;
    m.spans.push_back({spans[i].first, x1, 0, {spans[i].second, 0, 0, 0}});
  }
  return m;
}

TEST(QSEG2Encoder, TiesGoToTheFirstPredictorTriedAndLongMatchesAreCut) {
  const ES_PixelFormat gray{0, 1, 0, 0};
  {
    QSEG2Recording r(gray, 10, 3);
    Omba2Page page;
    page.units = 10;
    page.lines = {solidLine(10, {{0, 'e'}}), solidLine(10, {{0, 'i'}, {1, 'e'}}),
                  solidLine(10, {{0, 'e'}, {2, 'e'}})};
    page.allLiteral.assign(3, false);
    ASSERT_EQ(r.harness().encode(page), 0);
    // Up over up-left (both 9); then, after up-right 2, left over up and
    // up-left (all 8).
    EXPECT_EQ(r.log, (std::vector<std::string>{"pair 5 1 [e], 0 9", "pair 5 1 [i], 1 9",
                                               "pair 3 2, 0 8"}));
  }
  {
    // One 5000-unit span of zero bytes. A single run holds at most 2048 units (eleven count bits
    // plus one), so the match is cut into 2048, 2048 and 904.
    QSEG2Recording r(gray, 5000, 1);
    Omba2Page page;
    page.units = 5000;
    page.lines = {solidLine(5000, {{0, 0}})};
    page.allLiteral.assign(1, false);
    ASSERT_EQ(r.harness().encode(page), 0);
    EXPECT_EQ(r.log, (std::vector<std::string>{"run 0 2048", "run 0 2048", "run 0 904"}));
  }
}

// Image over image through the literal fast path, which tries only left and
// up: it takes the longer run, and left on a tie.
TEST(QSEG2Encoder, TheFastPathTakesTheLongerOfLeftAndUpAndLeftOnATie) {
  // Span tag for image data carried as literals, the kind of line these pages are made of.
  const uint32_t image = ES_SPAN_LITERAL | ES_TAG_IMAGE;
  // Builds an all-literal page: the width is the first line's length, and each line is one span
  // over the whole width with its bytes as given.
  auto page = [&](std::vector<std::vector<uint8_t>> lines) {
    Omba2Page p;
    p.units = static_cast<int32_t>(lines[0].size());
    for (const std::vector<uint8_t>& values : lines) {
      LineModel m;
      m.width = p.units;
      m.bytesPerPixel = 1;
      m.spans = {{0, p.units - 1, image, {}}};
      m.literal = values;
      p.lines.push_back(m);
      p.allLiteral.push_back(true);
    }
    return p;
  };
  // Line 1: an up run of two, a literal, then left and up both copy two
  // units: a left run (with the literal after it, a pattern of the previous
  // unit), not a second up run. Line 0 against the blank line: four literals
  // and a left run of one, a literal.
  QSEG2Recording tie({0, 1, 0, 0}, 6, 2);
  ASSERT_EQ(
      tie.harness().encode(page({{'a', 'b', 'c', 'x', 'x', 'f'}, {'a', 'b', 'x', 'x', 'x', 'e'}})),
      0);
  // Pattern 193 is code 1: two left copies before the literal, one period of 3 units.
  EXPECT_EQ(tie.log,
            (std::vector<std::string>{"pair 5 4 [a b c x], 0 1", "run 5 1 [f]", "pair 1 2, 5 1 [x]",
                                      "pattern 193 3", "literals 1 [e]"}));
  // Line 1: up 1; a literal; at x = 2 left copies two units and up one: left
  // 2; a literal; at x = 5 left copies one unit and up two: up 2; a literal.
  QSEG2Recording longer({0, 1, 0, 0}, 8, 2);
  ASSERT_EQ(longer.harness().encode(page({{'a', 'f', 'b', 'x', 'y', 'c', 'd', 'h'},
                                          {'a', 'b', 'b', 'b', 'c', 'c', 'd', 'g'}})),
            0);
  EXPECT_EQ(longer.log,
            (std::vector<std::string>{"run 5 8 [a f b x y c d h]", "pair 1 1, 5 1 [b]",
                                      "pattern 193 3", "literals 1 [c]", "pair 1 2, 5 1 [g]"}));
}

struct RoundTrip {
  const char* name;
  int32_t layout;
  ES_PixelFormat format;
};

TEST(QSEG2RoundTrip, EveryLayoutAndFormatComesBackExactlyInBothDescriptors) {
  const std::vector<RoundTrip> cases = {
      {"gray", 1, {0, 1, 0, 0}},         {"gray1", 1, {1, 1, 0, 0}},
      {"rgb, spare last", 1, {2, 4, 2, 1}}, {"bgr, spare first", 1, {3, 4, 1, 2}},
      {"cmyk", 1, {4, 4, 0, 1}},         {"gray, planes", 4, {0, 1, 0, 0}},
      {"cmyk, planes", 4, {4, 4, 0, 0}}, {"gray, symbols", 5, {1, 1, 0, 0}},
      {"cmyk, symbols", 5, {4, 4, 0, 3}},
  };
  // A fixed seed keeps the random pages the same on every run.
  std::mt19937 random(2701);
  for (const RoundTrip& c : cases) {
    Omba2Config config;
    config.codecId = ES_CODEC2_QSEG2;
    config.layout = c.layout;
    config.format = c.format;
    // One harness serves every flag and width of a case; each pass sets a width up to the 300 it
    // was built with.
    Omba2Harness h(config, 300, 14, 0, size_t{12} << 20);
    ASSERT_NE(h.codec(), nullptr);
    for (int32_t flag : {1, 0})
      for (int32_t width : {1, 2, 5, 33, 300}) {
        SCOPED_TRACE(testing::Message() << c.name << " flag " << flag << " width " << width);
        h.setFlag(flag);
        h.setWidth(width);
        const Omba2Page page = RandomOmba2Page(random, width, c.format.bytesPerPixel, 14);
        ASSERT_EQ(h.encode(page), 0);
        // An empty string from compare means every line came back exactly. Afterwards all span
        // lines must be back in the pool and no plane may be left open.
        EXPECT_EQ(h.compare(page, h.decode(page)), "");
        EXPECT_EQ(h.pool()->freeSpanCount, h.pool()->spanLineCount);
        EXPECT_FALSE(h.planes().anyOpen());
      }
  }
}

TEST(QSEG2RoundTrip, PatternsLongRunsAndWidePagesComeBack) {
  std::mt19937 random(2702);
  Omba2Config config;
  config.codecId = ES_CODEC2_QSEG2;
  config.format = {4, 4, 0, 0};
  for (int32_t layout : {1, 4, 5}) {
    config.layout = layout;
    Omba2Harness h(config, 8000, 30, 0, size_t{24} << 20);
    PageShape shape;
    shape.maxRun = 3;  // short runs between literals: many patterns and pairs
    const Omba2Page page = RandomOmba2Page(random, 8000, 4, 30, shape);
    ASSERT_EQ(h.encode(page), 0);
    Omba2OracleSetup s;
    s.layout = layout;
    s.units = 8000;
    s.height = 30;
    s.pixelType = 4;
    // The decoder starts every line, and the blank line above the first, from this fill: 0 for
    // layout 4 and 0xFF otherwise.
    s.fill = layout == 4 ? 0 : 0xFF;
    // Far runs (kind 4) copy the unit eight places to the left on the same line.
    s.farDistance = 8;
    QSEG2OracleCounts counts;
    const Omba2OracleImage image = QSEG2Decode(s, h.planes().planes(), &counts);
    EXPECT_EQ(h.compare(page, image), "") << layout;
    // Each of the three head forms must appear at least once, so the page really exercises
    // patterns, pairs and single runs.
    EXPECT_GT(counts.patterns, 0);
    EXPECT_GT(counts.pairs, 0);
    EXPECT_GT(counts.singles, 0);
  }
}

TEST(QSEG2Encoder, FailedWritesOpensAndTagModesFailThePassWithEveryLineBack) {
  std::mt19937 random(2703);
  Omba2Config config;
  config.codecId = ES_CODEC2_QSEG2;
  config.format = {4, 4, 0, 0};
  // About 1.04 MB per stream.
  ExpectFailedWritesAndOpensFailThePass(random, config, 131);
  config.layout = 5;
  // The stages code no tag plane: the pass cannot begin.
  config.tagMode = 8;
  Omba2Harness h(config, 40, 3);
  // Even when encode refuses with -1, every span line must be back in the pool and every plane
  // closed.
  EXPECT_EQ(h.encode(RandomOmba2Page(random, 40, 4, 3)), -1);
  EXPECT_EQ(h.pool()->freeSpanCount, h.pool()->spanLineCount);
  EXPECT_FALSE(h.planes().anyOpen());
}

TEST(QSEG2Encoder, ACreateThatFailsHalfWayLeavesNothing) {
  SinkTestServices services(size_t{24} << 20);
  const ES_StageCaps needs{1, 0, 3, 0, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(services.get(), 100, 4, 4, &needs);
  MemoryPlaneSet planes;
  const ES_Codec2Parameter p{5, 8, {31, 31, 3, 31}, 0};
  const ES_PixelFormat f{4, 4, 0, 0};
  // Holds most of the memory in blocks so that Create runs short; each failed attempt frees one
  // block before the next try.
  std::vector<void*> blocks = services.fill(256 * 1024, int64_t{6} << 20);
  ES_Encoder* codec = nullptr;
  while (!blocks.empty()) {
    const int64_t before = services.bytesInUse();
    codec = ES_Codec2_Create(ES_CODEC2_QSEG2, 0, 1, 8, 0, &f, &p, 8, 0, &f, &p, pool,
                             planes.get(), nullptr, ES_TagTable_Get(), ES_TagInverseTable_Get(),
                             services.get());
    if (codec != nullptr) break;
    // A Create that fails must give back everything it took.
    EXPECT_EQ(services.bytesInUse(), before);
    SIF_Services_Free(services.get(), blocks.back());
    blocks.pop_back();
  }
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->ops.Destroy(codec), 0);  // takes the pool reference with it
  services.release(blocks);
}

}  // namespace
