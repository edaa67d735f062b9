// The span coders' line loops (modes 0 and 1) in their plain and SSE forms
// write the same code and leave the same state: line by line on random lines
// (widths from 1 up, odd ones and tails shorter than a vector; references
// equal, near and far; every quality, reference mask and fifth-reference
// distance), and on whole pages through the encoder, whose output also decodes
// to what the coder says it coded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernels.h"
#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "TN21TestSupport.h"

namespace {

using namespace tn21_test;

constexpr int32_t KINDS[] = {0, 3, 4, 5, 31, 55};
constexpr int32_t QUALITIES[] = {0, -3, 1, 100, 300, 600, 3000, 100000};

int32_t bytesOf(int32_t kind) { return kind == 0 ? 1 : 4; }

// A colour of the kind: bytes the layout does not code are mostly 0, and now
// and then anything (a line may carry them).
uint32_t colourOf(std::mt19937& random, int32_t kind, const std::vector<uint32_t>& palette) {
  uint32_t c =
      random() % 3 == 0 ? static_cast<uint32_t>(random()) : palette[random() % palette.size()];
  if (random() % 16 == 0) return c;
  if (kind == 0) c &= 0xFF;
  if (kind == 4 || kind == 31) c &= 0x00FFFFFF;
  if (kind == 5 || kind == 55) c &= 0xFFFFFF00;
  return c;
}

// A line far from the one above: solid and literal spans of every tag class.
Line farLine(std::mt19937& random, int32_t width, int32_t kind,
             const std::vector<uint32_t>& palette) {
  Line line;
  int32_t x = 0;
  while (x < width) {
    const int32_t room = width - x;
    int32_t n = random() % 4 == 0 ? 1 + static_cast<int32_t>(random() % room)
                                  : 1 + static_cast<int32_t>(random() % 9);
    if (n > room) n = room;
    const int32_t cls = static_cast<int32_t>(random() % 4 == 0 ? random() % 4 : 2);
    if (random() % 3 == 0) {
      line.spans.push_back(Solid(x, x + n - 1, colourOf(random, kind, palette), cls));
    } else {
      std::vector<uint32_t> pixels;
      for (int32_t i = 0; i < n; ++i)
        pixels.push_back(i > 0 && random() % 4 == 0 ? pixels.back()
                                                    : colourOf(random, kind, palette));
      line.spans.push_back(Literal(x, pixels, cls));
    }
    x += n;
  }
  return line;
}

// The line above with small changes: pixels moved by a few levels, spans split
// or shifted by a pixel, a span's colour nudged; or the line above itself,
// now and then flagged as such.
Line nearLine(std::mt19937& random, const Line& above, int32_t width, int32_t kind) {
  const int32_t how = static_cast<int32_t>(random() % 4);
  std::vector<Pixel> pixels = omba_test::PixelsOf(above, 4);
  if (how == 0) {
    Line same = above;
    const bool flag = random() % 2 == 0;
    for (Span& s : same.spans) s.sameAbove = flag;
    if (random() % 2 == 0) return same;
    // One span patched, the others as above: its colour or a pixel nudged,
    // its class changed, or split in two.
    Span& s = same.spans[random() % same.spans.size()];
    s.sameAbove = false;
    switch (random() % 3) {
      case 0:
        if (s.literal)
          s.pixels[random() % s.pixels.size()] ^= 1u << (random() % 8);
        else
          s.colour ^= 1u << (random() % 8);
        break;
      case 1:
        s.tagClass = (s.tagClass + 1 + static_cast<int32_t>(random() % 3)) % 4;
        break;
      default:
        if (s.x1 > s.x0) {
          Span tail = s;
          const int32_t at = s.x0 + 1 + static_cast<int32_t>(random() % (s.x1 - s.x0));
          if (s.literal) {
            tail.pixels.assign(s.pixels.begin() + (at - s.x0), s.pixels.end());
            s.pixels.resize(static_cast<size_t>(at - s.x0));
          }
          s.x1 = at - 1;
          tail.x0 = at;
          const size_t index = static_cast<size_t>(&s - same.spans.data());
          same.spans.insert(same.spans.begin() + static_cast<std::ptrdiff_t>(index) + 1, tail);
        }
        break;
    }
    return same;
  }
  if (how == 1) {  // shifted by one or two pixels
    const int32_t by = random() % 2 == 0 ? 1 : -1 - static_cast<int32_t>(random() % 2);
    std::vector<Pixel> moved(pixels.size());
    for (int32_t x = 0; x < width; ++x) moved[x] = pixels[std::min(width - 1, std::max(0, x + by))];
    pixels = moved;
  }
  const uint32_t keep = kind == 0 ? 0xFF : 0xFFFFFFFF;
  for (Pixel& p : pixels) {
    if (random() % 3 != 0) continue;
    uint32_t w = p.word;
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t delta = static_cast<int32_t>(random() % 25) - 12;
      const int32_t v =
          std::min(255, std::max(0, static_cast<int32_t>((w >> (8 * k)) & 0xFF) + delta));
      w = (w & ~(0xFFu << (8 * k))) | (static_cast<uint32_t>(v) << (8 * k));
    }
    p.word = w & keep;
  }
  // Spans again from the pixels: runs of one class, solid where a run of
  // pixels is one colour and the coin says so.
  Line line;
  int32_t x = 0;
  while (x < width) {
    const uint32_t cls = pixels[x].flags & ES_SPAN_TAG_MASK;
    int32_t end = x;
    while (end + 1 < width && (pixels[end + 1].flags & ES_SPAN_TAG_MASK) == cls &&
           random() % 12 != 0)
      ++end;
    bool flat = true;
    for (int32_t i = x; i <= end; ++i) flat = flat && pixels[i].word == pixels[x].word;
    if (flat && random() % 2 == 0) {
      line.spans.push_back(Solid(x, end, pixels[x].word, static_cast<int32_t>(cls)));
    } else {
      std::vector<uint32_t> words;
      for (int32_t i = x; i <= end; ++i) words.push_back(pixels[i].word);
      line.spans.push_back(Literal(x, words, static_cast<int32_t>(cls)));
    }
    x = end + 1;
  }
  return line;
}

std::vector<Line> randomLines(std::mt19937& random, int32_t width, int32_t height, int32_t kind) {
  std::vector<uint32_t> palette;
  for (int32_t i = 0; i < 4; ++i) palette.push_back(static_cast<uint32_t>(random()));
  palette.push_back(kind == 0 ? 0 : 0xFFFFFFFFu);  // the fill
  std::vector<Line> lines;
  for (int32_t y = 0; y < height; ++y) {
    if (y > 0 && random() % 3 != 0)
      lines.push_back(nearLine(random, lines.back(), width, kind));
    else
      lines.push_back(farLine(random, width, kind, palette));
  }
  return lines;
}

// Span line storage of our own: spans with a slot on each side for the
// sentinels, pixels with the encoder's margins.
struct OwnLine {
  std::vector<ES_Span> spans;
  std::vector<uint8_t> pixels;
  ES_SpanLine line{};
  OwnLine(int32_t width, int32_t bytes)
      : spans(static_cast<size_t>(width) + 2),
        pixels(static_cast<size_t>(width + TN21_LEFT_MARGIN + TN21_RIGHT_MARGIN) * bytes) {
    line.spanBase = spans.data();
    line.spans = spans.data() + 1;
    line.pixelBase = pixels.data();
    line.pixels = pixels.data() + static_cast<size_t>(TN21_LEFT_MARGIN) * bytes;
  }
};

// Sentinels as the span coder sets them: the fill colour and class left of
// x = 0 and right of the last pixel, literal (pixels in the margins) when the
// line's pixels are all in its buffer.
void setSentinels(ES_SpanLine* line, int32_t width, int32_t bytes, uint8_t fill,
                  uint32_t fillClass) {
  const bool literal = line->pixelData == ES_PIXELS_ALL;
  const uint32_t flags = fillClass | (literal ? ES_SPAN_LITERAL : 0);
  ES_Span& left = line->spans[-1];
  ES_Span& right = line->spans[line->spanCount];
  left = ES_Span{flags, static_cast<int16_t>(-TN21_LEFT_MARGIN), -1, {}};
  right = ES_Span{
      flags, static_cast<int16_t>(width), static_cast<int16_t>(width + TN21_RIGHT_MARGIN - 1), {}};
  if (literal) {
    std::memset(line->pixels - TN21_LEFT_MARGIN * bytes, fill, TN21_LEFT_MARGIN * bytes);
    std::memset(line->pixels + width * bytes, fill, TN21_RIGHT_MARGIN * bytes);
    left.value.pixels = line->pixels - TN21_LEFT_MARGIN * bytes;
    right.value.pixels = line->pixels + width * bytes;
  } else {
    left.value.word = 0x01010101u * fill;
    right.value.word = 0x01010101u * fill;
  }
}

struct Settings {
  int32_t kind;
  int32_t width;
  int32_t reduce;
  int32_t quality;
  int32_t distance;
  int32_t mask;
  int32_t maskImage;
};

// One form's run over a page of lines: its own lines, error rows, code buffer
// and line state, the line above being what the form left of the last line.
class LoopRun {
 public:
  LoopRun(const Settings& s, uint32_t flags)
      : s_(s),
        bytes_(bytesOf(s.kind)),
        lines_{OwnLine(s.width, bytesOf(s.kind)), OwnLine(s.width, bytesOf(s.kind))},
        errors_(static_cast<size_t>(s.width + TN21_ROW_EXTRA) * bytesOf(s.kind) * 2, 0),
        out_(static_cast<size_t>(s.width) * 64 * 16 + 64, 0) {
    const CodecSetup& setup = SetupOf(s.kind);
    const int32_t tagMode = setup.tagModeWord & 0xFF;
    args_.width = s.width;
    args_.pixelBytes = bytes_;
    args_.distance = s.distance;
    args_.referenceMask = s.mask;
    args_.referenceMaskImage = s.maskImage;
    args_.reduce = s.reduce;
    args_.strictMatch = TN21_SelectStrictMatch(&setup.pass, nullptr);
    args_.difference = TN21_SelectDifference(
        &setup.pass, tagMode, static_cast<int32_t>(setup.tagModeWord >> 24), nullptr);
    args_.nearMatch = TN21_SelectNearMatch(s.kind, flags);
    args_.errorPropagation = TN21_SelectErrorPropagation(s.kind, flags, nullptr);
    args_.tagTable = ES_TagTable_Get();
    args_.tagMask = static_cast<uint8_t>(0xFF >> (8 - tagMode));
    loop_ = TN21_SelectSpanLoop(s.kind, flags);
    EXPECT_NE(loop_, nullptr);
    fill_ = s.kind == 0 ? 0 : 255;
    fillClass_ = static_cast<uint32_t>(ES_TagInverseTable_Lookup(fill_));
    ES_TN21LineCoder coder{};
    coder.s.quality = s.quality;
    TN21_StandardThresholds(&coder, 0);
    std::memcpy(threshold_, coder.threshold, sizeof(threshold_));
    state_.out = out_.data();
    for (int32_t i = 0; i < TN21_REFERENCES; ++i)
      state_.list[i] = state_.inverse[i] = static_cast<int8_t>(i);
    // The line above the first: the fill over the whole width.
    Line reference;
    reference.spans.push_back(
        Solid(0, s.width - 1, 0x01010101u * fill_, static_cast<int32_t>(fillClass_)));
    put(&lines_[1].line, reference, 0);
  }

  // Codes the next line (a fresh copy of the model).
  void code(const Line& model, std::mt19937& garbage) {
    ES_SpanLine* line = &lines_[y_ % 2].line;
    put(line, model, garbage());
    const int64_t half = static_cast<int64_t>(s_.width + TN21_ROW_EXTRA) * bytes_;
    const bool even = y_ % 2 == 0;
    int8_t* row = errors_.data() + (even ? 0 : half);
    std::memset(row, 0, static_cast<size_t>(half));
    args_.line = line;
    args_.above = &lines_[(y_ + 1) % 2].line;
    args_.state = &state_;
    run_ = TN21_LoadRun(&state_);
    args_.run = &run_;
    args_.threshold = threshold_;
    args_.errors = row + TN21_ROW_LEFT * bytes_;
    args_.stride = even ? s_.width + TN21_ROW_EXTRA : -(s_.width + TN21_ROW_EXTRA);
    args_.maskInUse = 0;
    loop_(&args_);
    TN21_StoreRun(&state_, run_);
    TN21_EndLine(&state_, run_);
    ++y_;
  }

  // Everything the loop left, against another form's.
  void expectSameAs(const LoopRun& o, const std::string& what) const {
    ASSERT_EQ(state_.position, o.state_.position) << what;
    ASSERT_EQ(0, std::memcmp(out_.data(), o.out_.data(), static_cast<size_t>(state_.position)))
        << what;
    EXPECT_EQ(state_.bits, o.state_.bits) << what;
    EXPECT_EQ(state_.bitCount, o.state_.bitCount) << what;
    EXPECT_EQ(0, std::memcmp(state_.list, o.state_.list, TN21_REFERENCES)) << what;
    EXPECT_EQ(0, std::memcmp(state_.inverse, o.state_.inverse, TN21_REFERENCES)) << what;
    EXPECT_EQ(state_.pendingRun, o.state_.pendingRun) << what;
    EXPECT_EQ(state_.codeIndex, o.state_.codeIndex) << what;
    EXPECT_EQ(state_.exclusion, o.state_.exclusion) << what;
    EXPECT_EQ(state_.row, o.state_.row) << what;
    EXPECT_EQ(run_.balance, o.run_.balance) << what;
    EXPECT_EQ(args_.maskInUse, o.args_.maskInUse) << what;
    EXPECT_EQ(errors_, o.errors_) << what;
    const std::vector<uint32_t> pa = pixelsOf(args_.line);
    const std::vector<uint32_t> pb = o.pixelsOf(o.args_.line);
    for (int32_t x = 0; x < s_.width; ++x)
      if (pa[x] != pb[x]) {
        ADD_FAILURE() << what << ": coded pixel " << x << " " << std::hex << pa[x] << " / "
                      << pb[x];
        return;
      }
  }

  // The pixel words of a line as coded (solid spans: their colour). The span
  // flags are compared through the code: a class that differs shows there.
  std::vector<uint32_t> pixelsOf(const ES_SpanLine* line) const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < line->spanCount; ++i) {
      const ES_Span& span = line->spans[i];
      for (int32_t x = span.x0; x <= span.x1; ++x) {
        uint32_t word = 0;
        if ((span.flags & ES_SPAN_LITERAL) != 0)
          std::memcpy(&word, line->pixels + static_cast<int64_t>(x) * bytes_,
                      static_cast<size_t>(bytes_));
        else
          word = bytes_ == 1 ? span.value.color[0] : span.value.word;
        out.push_back(word);
      }
    }
    return out;
  }

 private:
  // The model into a line, with sentinels; solid spans get garbage where their
  // value word holds no pixel bytes.
  void put(ES_SpanLine* line, const Line& model, uint32_t garbage) {
    omba_test::Fill(line, model, bytes_);
    for (int32_t i = 0; i < line->spanCount; ++i) {
      ES_Span& span = line->spans[i];
      if ((span.flags & ES_SPAN_LITERAL) != 0) continue;
      const uint32_t word = span.value.word;
      std::memset(&span.value, static_cast<int>(garbage & 0xFF), sizeof(span.value));
      if (bytes_ == 1)
        span.value.color[0] = static_cast<uint8_t>(word);
      else
        span.value.word = word;
    }
    setSentinels(line, s_.width, bytes_, fill_, fillClass_);
  }

  Settings s_;
  int32_t bytes_;
  OwnLine lines_[2];
  std::vector<int8_t> errors_;
  std::vector<uint8_t> out_;
  TN21_SpanLineArgs args_{};
  TN21_SpanLoop loop_ = nullptr;
  TN21_LineState state_{};
  TN21_RunState run_{};
  uint8_t threshold_[TN21_THRESHOLDS] = {};
  uint8_t fill_ = 0;
  uint32_t fillClass_ = 0;
  int32_t y_ = 0;
};

int32_t randomMask(std::mt19937& random) {
  switch (random() % 5) {
    case 0:
      return 0x1E;
    case 1:
      return static_cast<int32_t>(0x80000000u | 0x1E);
    case 2:
      return 0;
    default:
      return static_cast<int32_t>((random() % 2 == 0 ? 0x80000000u : 0u) | (random() & 0x1E));
  }
}

TEST(TN21SpanLoopForms, PlainAndSseLoopsAgreeLineByLine) {
  std::mt19937 random(5621);
  const int32_t widths[] = {1, 2, 3, 4, 5, 7, 15, 16, 17, 33, 64, 131, 300};
  for (int32_t kind : KINDS)
    for (int32_t reduce : {0, 1})
      for (int32_t quality : QUALITIES)
        for (int32_t trial = 0; trial < 4; ++trial) {
          Settings s{kind, 0, reduce, quality, 1, 0x1E, 0x1E};
          s.width = trial == 0 ? widths[random() % std::size(widths)]
                               : 1 + static_cast<int32_t>(random() % 240);
          const int32_t distances[] = {1, 1, 2, 3, 8, 32};
          s.distance = distances[random() % std::size(distances)];
          if (trial > 0) {
            s.mask = randomMask(random);
            s.maskImage = randomMask(random);
          }
          const std::string what = "kind " + std::to_string(kind) + " mode " +
                                   std::to_string(reduce) + " quality " + std::to_string(quality) +
                                   " width " + std::to_string(s.width) + " distance " +
                                   std::to_string(s.distance) + " masks " + std::to_string(s.mask) +
                                   "/" + std::to_string(s.maskImage);
          SCOPED_TRACE(what);
          const std::vector<Line> lines = randomLines(random, s.width, 10, kind);
          LoopRun plain(s, 0);
          LoopRun fast(s, 3);
          const uint32_t seed = static_cast<uint32_t>(random());
          std::mt19937 garbagePlain(seed);
          std::mt19937 garbageFast(seed + 1);
          for (size_t y = 0; y < lines.size(); ++y) {
            plain.code(lines[y], garbagePlain);
            fast.code(lines[y], garbageFast);
            fast.expectSameAs(plain, "line " + std::to_string(y));
            if (HasFailure()) return;
          }
        }
}

// Restores the processor flags however the test ends.
struct PlainForms {
  PlainForms() { TN21_DisableProcessorFlags(TN21_CPU_MMX | TN21_CPU_SSE); }
  ~PlainForms() { TN21_EnableProcessorFlags(TN21_CPU_MMX | TN21_CPU_SSE); }
};

// Sets 0 and 1 of the table: a line over its target in mode 1 is coded once
// more, and a page over its target is coded again from its first pass.
Page codePage(int32_t kind, int32_t mode, int32_t width, const std::vector<Line>& lines,
              const RateTable& table) {
  Rig rig(kind, Word(mode, 0, 7), width);
  rig.resources().SetTable(1001, table);
  return rig.Code(lines);
}

TEST(TN21SpanLoopForms, PagesThroughTheEncoderAgree) {
  std::mt19937 random(56);
  for (const KindSetup& k : Kinds())  // the kinds the encoder takes
    for (int32_t mode : {0, 1})
      for (int32_t quality : QUALITIES)
        for (int32_t trial = 0; trial < 2; ++trial) {
          const int32_t kind = k.kind;
          const int32_t width = 1 + static_cast<int32_t>(random() % 400);
          const int32_t height = 12;
          RateSet set;
          set.quality = quality;
          set.distance = kind == 0 ? 8 : 1;  // the distances the decoder reads
          set.mask = randomMask(random);
          set.maskImage = randomMask(random);
          RateTable table = Lenient({set, set});
          // Now and then lines over a tight target: coded again.
          const bool tight = random() % 2 == 0;
          if (tight)
            for (RateRecord& r : table) r.lineRatio = 3.0f;
          const std::string what = "kind " + std::to_string(kind) + " mode " +
                                   std::to_string(mode) + " quality " + std::to_string(quality) +
                                   " width " + std::to_string(width);
          SCOPED_TRACE(what);
          const std::vector<Line> lines = randomLines(random, width, height, kind);
          Page plain;
          {
            PlainForms forms;
            plain = codePage(kind, mode, width, lines, table);
          }
          const Page fast = codePage(kind, mode, width, lines, table);
          EXPECT_EQ(fast.putLine, plain.putLine);
          EXPECT_EQ(fast.endPass, plain.endPass);
          ASSERT_EQ(fast.bytes, plain.bytes);
          ASSERT_EQ(fast.messages, plain.messages);
          // Tight targets: every set may fail (and the coded lines hold every
          // attempt).
          if (tight) continue;
          ASSERT_GT(fast.endPass, 0);
          // The page decodes to what the coder says it coded.
          const std::vector<std::vector<Pixel>> decoded =
              DecodeBoth(SharedServices(), SetupOf(kind), width, height, fast.bytes);
          ASSERT_EQ(decoded.size(), fast.coded.size());
          for (size_t y = 0; y < decoded.size(); ++y)
            for (size_t x = 0; x < decoded[y].size(); ++x)
              ASSERT_TRUE(decoded[y][x].word == fast.coded[y][x].word &&
                          decoded[y][x].flags == fast.coded[y][x].flags)
                  << "line " << y << " x " << x;
        }
}

}  // namespace
