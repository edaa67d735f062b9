/*
 * Generates random pages of span lines, codes them through an Omba2 or QSEG2 codec built over a
 * line pool and an in-memory plane set, and checks the result against a test decoder.
 * RandomOmba2Page builds each line either fresh from random spans or from the line before, and
 * records for each line whether every span is literal. Omba2Harness::encode takes pool lines
 * through lineOf, which loads a page line and marks all-literal lines, then puts them in order
 * between BeginPass and EndPass. decode rebuilds the image from the planes with settings taken
 * from the config, and CompareOmba2Page checks it byte by byte.
 */
#include "EdgeSink2/Omba2/Omba2TestSupport.h"
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_TagTable.h"

namespace {

// Literal bytes of a span: smooth tones with noise, stretches of one value,
// or plain noise.
void literalBytes(std::mt19937& random, LineModel& line, const ModelSpan& span, bool noise) {
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 3), step(-3, 3);
  const int32_t b = line.bytesPerPixel;
  // k picks the pattern: 0 drifts each byte by -3..3 per pixel, 1 keeps a byte and redraws it
  // about one time in five, and 2 draws every byte anew. kind can also give 3, where no branch
  // applies and the first value repeats over the whole span; noise forces 2.
  const int k = noise ? 2 : kind(random);
  // value carries over from pixel to pixel, so drift and repeats build on the previous pixel; only
  // the first b of the four bytes are used.
  uint8_t value[4] = {static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                      static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random))};
  for (int32_t x = span.x0; x <= span.x1; ++x) {
    // literal holds b bytes per unit, so unit x starts at byte x*b.
    uint8_t* p = &line.literal[static_cast<size_t>(x) * b];
    for (int32_t i = 0; i < b; ++i) {
      // The byte wraps around, so 1 stepped by -3 becomes 254.
      if (k == 0) value[i] = static_cast<uint8_t>(value[i] + step(random));
      else if (k == 1 && random() % 5 == 0) value[i] = static_cast<uint8_t>(byte(random));
      else if (k == 2) value[i] = static_cast<uint8_t>(byte(random));
      p[i] = value[i];
    }
  }
}

LineModel freshLine(std::mt19937& random, int32_t units, int32_t b, const PageShape& shape) {
  LineModel line;
  line.width = units;
  line.bytesPerPixel = b;
  // Zeroed first, so units of solid spans keep zero literal bytes.
  line.literal.assign(static_cast<size_t>(units) * b, 0);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int32_t> run(1, shape.maxRun);
  std::bernoulli_distribution literal(shape.literalShare), longRun(0.1);
  static const uint8_t PALETTE[4] = {0, 255, 128, 17};
  for (int32_t x = 0; x < units;) {
    ModelSpan s{};
    s.x0 = x;
    // One span in ten is 40 times longer: with maxRun 24 it can reach 960 units.
    const int32_t length = longRun(random) ? run(random) * 40 : run(random);
    // Clamps the last span to the line end: with 64 units, x 60 and length 10, x1 becomes 63.
    s.x1 = std::min(units - 1, x + length - 1);
    s.flags = shape.classes[static_cast<size_t>(random() % shape.classes.size())];
    if (literal(random)) s.flags |= ES_SPAN_LITERAL;
    for (uint8_t& c : s.color)
      c = random() % 2 == 0 ? PALETTE[random() % 4] : static_cast<uint8_t>(byte(random));
    if (s.flags & ES_SPAN_LITERAL) literalBytes(random, line, s, shape.noise);
    line.spans.push_back(s);
    // Each span starts just after the last one, so the spans tile the line with no gaps or
    // overlaps.
    x = s.x1 + 1;
  }
  return line;
}

}  // namespace

Omba2Page RandomOmba2Page(std::mt19937& random, int32_t units, int32_t unitBytes, int32_t height,
                          const PageShape& shape) {
  Omba2Page page;
  page.units = units;
  page.unitBytes = unitBytes;
  std::uniform_int_distribution<int> mode(0, 9);
  std::uniform_int_distribution<int> step(-2, 2);
  for (int32_t y = 0; y < height; ++y) {
    // The first line and every line of a noise page are fresh (m 0). Otherwise mode gives 0..3
    // fresh (40%), 4..6 repeated (30%) and 7..9 modified (30%).
    const int m = y == 0 || shape.noise ? 0 : mode(random);
    LineModel line;
    if (m <= 3) {
      line = freshLine(random, units, unitBytes, shape);
    } else if (m <= 6) {
      // The line above again, some spans flagged as such.
      line = page.lines.back();
      for (ModelSpan& s : line.spans) {
        // Clears inherited flags so that only this line's own draw decides which spans claim to be
        // the same as above.
        s.flags &= ~ES_SPAN_SAME_ABOVE;
        if (shape.sameAbove && random() % 2 == 0) s.flags |= ES_SPAN_SAME_ABOVE;
      }
    } else {
      // The spans above with their literal pixels changed a little.
      line = page.lines.back();
      for (ModelSpan& s : line.spans) {
        // A modified line may differ from the line above, so none of its spans can keep the
        // same-as-above flag.
        s.flags &= ~ES_SPAN_SAME_ABOVE;
        if ((s.flags & ES_SPAN_LITERAL) == 0) continue;
        for (int32_t x = s.x0; x <= s.x1; ++x)
          for (int32_t i = 0; i < unitBytes; ++i) {
            uint8_t& v = line.literal[static_cast<size_t>(x) * unitBytes + i];
            // About a third of the bytes shift by -2..2, and a step of 0 leaves them unchanged.
            if (random() % 3 == 0) v = static_cast<uint8_t>(v + step(random));
          }
      }
    }
    page.lines.push_back(line);
    // True only when the line has literal data and every span is literal; lineOf turns this into
    // ES_PIXELS_ALL.
    page.allLiteral.push_back(line.anyLiteral() &&
                              std::all_of(line.spans.begin(), line.spans.end(), [](const ModelSpan& s) {
                                return (s.flags & ES_SPAN_LITERAL) != 0;
                              }));
  }
  return page;
}

Omba2Harness::Omba2Harness(const Omba2Config& config, int32_t width, int32_t height,
                           int32_t extraLines, size_t areaBytes)
    : config_(config), width_(width), services_(areaBytes) {
  // Slot 0 carries farDistance1 and slot 1 carries farDistance0. They are passed as the first and
  // second descriptor parameters, and decode pairs flag 1 with farDistance1.
  parameters_[0] = {config.layout, config.farDistance1, {31, 31, 3, 31}, static_cast<int32_t>(config.flags)};
  parameters_[1] = {config.layout, config.farDistance0, {31, 31, 3, 31}, static_cast<int32_t>(config.flags)};
  ES_StageCaps needs = *ES_Codec2_GetCaps(config.codecId);
  // The pool must hold the codec's own lines plus the one being filled and any extra lines the
  // test asks for.
  needs.spanLinesHeld += 1 + extraLines;
  pool_ = ES_LinePool_Create(services_.get(), width, height, 4, &needs);
  codec_ = ES_Codec2_Create(config.codecId, 0, ES_LINE_SPAN, config.bits, config.tagMode,
                            &config.format, &parameters_[0], config.bits, config.tagMode,
                            &config.format, &parameters_[1], pool_, planes_.get(), nullptr,
                            ES_TagTable_Get(), ES_TagInverseTable_Get(), services_.get());
}

Omba2Harness::~Omba2Harness() {
  // Only one of the two is torn down: the pool is released directly only when no codec was made.
  if (codec_ != nullptr) codec_->ops.Destroy(codec_);
  else if (pool_ != nullptr) ES_LinePool_Release(pool_);
}

ES_SpanLine* Omba2Harness::lineOf(const Omba2Page& page, int32_t y) {
  // NULL when the pool has no free line; encode takes that as a failed pass.
  ES_SpanLine* line = codec_->ops.GetLine(codec_);
  if (line == nullptr) return nullptr;
  LoadLine(page.lines[static_cast<size_t>(y)], line);
  // Set after LoadLine, so it overrides the pixel-data value LoadLine left.
  if (page.allLiteral[static_cast<size_t>(y)]) line->pixelData = ES_PIXELS_ALL;
  return line;
}

int64_t Omba2Harness::encode(const Omba2Page& page) {
  // The steps run in order: select descriptor, begin pass, put each line, end pass, release
  // descriptor. Any failing step returns -1 at once.
  if (codec_->ops.SelectDescriptor(codec_, config_.flag, nullptr) != 0) return -1;
  if (codec_->ops.BeginPass(codec_, width_, static_cast<int32_t>(page.lines.size()),
                            &config_.format) != 0)
    return -1;
  for (int32_t y = 0; y < static_cast<int32_t>(page.lines.size()); ++y) {
    ES_SpanLine* line = lineOf(page, y);
    if (line == nullptr) return -1;
    if (codec_->ops.PutLine(codec_, line) != 0) return -1;
  }
  const int64_t n = codec_->ops.EndPass(codec_);
  codec_->ops.ReleaseDescriptor(codec_, 0);
  return n;
}

Omba2OracleImage Omba2Harness::decode(const Omba2Page& page) const {
  Omba2OracleSetup s;
  s.layout = config_.layout;
  s.units = page.units;
  s.height = static_cast<int32_t>(page.lines.size());
  s.pixelType = config_.format.type;
  s.fourthByte = config_.format.fourthByte;
  // The low byte of tagMode is the tag bit count and the top byte the tag order, used only when
  // there are tag bits. For example, 0x01000008 gives 8 bits and order 1.
  s.tagBits = config_.tagMode & 0xFF;
  s.tagOrder = s.tagBits != 0 ? static_cast<int32_t>(static_cast<uint32_t>(config_.tagMode) >> 24) : 0;
  // The margin fill is 0 for one-byte units or layout 4, and 0xFF otherwise.
  s.fill = page.unitBytes == 1 || config_.layout == 4 ? 0 : 0xFF;
  s.farDistance = config_.flag != 0 ? config_.farDistance1 : config_.farDistance0;
  if (config_.codecId == ES_CODEC2_QSEG2) return QSEG2Decode(s, planes_.planes());
  return Omba2Decode(s, planes_.planes());
}

std::string Omba2Harness::compare(const Omba2Page& page, const Omba2OracleImage& image) const {
  return CompareOmba2Page(config_, page, image);
}

std::string CompareOmba2Page(const Omba2Config& config_, const Omba2Page& page,
                             const Omba2OracleImage& image) {
  if (!image.ok) return "decoder: " + image.error;
  if (image.units.size() != page.lines.size()) return "line count";
  // Compares only coded bytes: type 4 uses all four, types 2 and 3 use three starting at byte 1
  // when fourthByte is 1 and at byte 0 otherwise, and other types use byte 0 alone.
  int32_t first = 0, count = 1;
  const int32_t type = config_.format.type;
  if (type == 4) count = 4;
  if (type == 2 || type == 3) {
    first = config_.format.fourthByte == 1 ? 1 : 0;
    count = 3;
  }
  const int32_t tagBits = config_.tagMode & 0xFF;
  // tagBits 1..8 keeps the low tagBits bits (3 gives 0x07); any other value gives 0 and skips the
  // tag check.
  const int32_t mask = tagBits >= 1 && tagBits <= 8 ? 0xFF >> (8 - tagBits) : 0;
  for (size_t y = 0; y < page.lines.size(); ++y) {
    const LineModel& line = page.lines[y];
    for (int32_t x = 0; x < page.units; ++x) {
      const std::vector<uint8_t> p = line.pixel(x);
      for (int32_t b = first; b < first + count; ++b)
        if (image.units[y][static_cast<size_t>(x)][static_cast<size_t>(b)] != p[static_cast<size_t>(b)]) {
          std::ostringstream out;
          out << "pixel byte " << b << " at x " << x << ", line " << y;
          return out.str();
        }
      // Units tagged as image expect every coded tag bit set, and the others expect 0.
      const int32_t tag = (line.tagAt(x) == ES_TAG_IMAGE ? 0xFF : 0) & mask;
      if (mask != 0 && image.tags[y][static_cast<size_t>(x)] != tag) {
        std::ostringstream out;
        out << "tag at x " << x << ", line " << y << ": " << image.tags[y][static_cast<size_t>(x)]
            << " for " << tag;
        return out.str();
      }
    }
  }
  return {};
}

void ExpectFailedWritesAndOpensFailThePass(std::mt19937& random, Omba2Config config,
                                           int32_t noiseHeight) {
  PageShape noise;
  noise.classes = {0};
  noise.literalShare = 1.0;
  noise.noise = true;
  const Omba2Page page = RandomOmba2Page(random, 2000, 4, noiseHeight, noise);
  // Fails the first and then the second block transfer, each on a new harness so no failure state
  // carries over.
  for (int32_t call : {0, 1}) {
    Omba2Harness h(config, 2000, noiseHeight);
    h.planes().failTransferCall = call;
    EXPECT_EQ(h.encode(page), -1) << call;
    // Whichever of the two transfers fails, the count is two.
    EXPECT_EQ(h.planes().transfers(), 2);
    EXPECT_EQ(h.pool()->freeSpanCount, h.pool()->spanLineCount);
    EXPECT_FALSE(h.planes().anyOpen());
  }
  // Layout 5 writes five planes, so each open in turn can be made to fail.
  config.layout = 5;
  for (int32_t plane = 0; plane < 5; ++plane) {
    Omba2Harness h(config, 40, 3);
    h.planes().failOpenOf = plane;
    const Omba2Page small = RandomOmba2Page(random, 40, 4, 3);
    EXPECT_EQ(h.encode(small), -1) << plane;
    EXPECT_EQ(h.pool()->freeSpanCount, h.pool()->spanLineCount);
    EXPECT_FALSE(h.planes().anyOpen());
    // Encoding again on the same harness after the failure shows the failed pass left the codec
    // usable.
    h.planes().failOpenOf = -1;
    EXPECT_EQ(h.encode(small), 0);
    EXPECT_EQ(h.compare(small, h.decode(small)), "");
  }
}
