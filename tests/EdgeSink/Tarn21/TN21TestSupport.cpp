/*
 * Test helpers for the Tarn21 encoder. A Rig wires a line pool, a temporary-file stream and an
 * encoder with a coded-line hook. The stream's write callback appends to one process-wide byte
 * buffer. Code drives a page through SelectDescriptor, BeginPass, GetLine/PutLine, EndPass and
 * Send, then gathers the bytes, messages, free pool lines and the lines the hook reported.
 * Resources registers itself in a global so that its static callbacks, which get no instance, can
 * serve tables and numbers through the job context; only the most recently constructed instance is
 * served. Other helpers give per-kind codec setups, parameter words, random span pages and a
 * two-decoder cross-check.
 */
#include "TN21TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink/src/ES_TagTable.h"

namespace tn21_test {

namespace {

// Handle given to the stream's Open; collect ignores the handle it receives.
constexpr int32_t OUTPUT = 77;
// Shared by every rig; Code clears it at the start of each page, so two rigs coding interleaved
// pages would mix their output here.
std::vector<uint8_t> gOutput;
Resources* gResources = nullptr;

// Write callback of the stream: appends all count bytes, reports all of them written, and returns
// 1 in every case.
int32_t collect(int32_t, const void* data, uint32_t count, uint32_t* written) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  gOutput.insert(gOutput.end(), bytes, bytes + count);
  *written = count;
  return 1;
}

}  // namespace

// The memset leaves every context field the test does not set at zero; only the two resource
// lookups are installed.
Resources::Resources() {
  std::memset(static_cast<void*>(&context_), 0, sizeof(context_));
  context_.resourceGetBuffer = buffer;
  context_.resourceGetNumber = number;
  gResources = this;
}

// The global is cleared only while it still points here, so destroying an older instance does not
// detach a newer one.
Resources::~Resources() {
  if (gResources == this) gResources = nullptr;
}

// Tables live under resource type 100; storing a second table with the same number replaces the
// bytes, which can invalidate a pointer buffer handed out earlier.
void Resources::SetTable(int32_t number, const RateTable& table) {
  tables_[{100, number}] = Encode(table);
}

// Gives a pointer into the stored bytes, or null when no Resources exists or no table has this
// type and number.
void* Resources::buffer(int32_t type, int32_t number) {
  if (gResources == nullptr) return nullptr;
  auto it = gResources->tables_.find({type, number});
  return it == gResources->tables_.end() ? nullptr : it->second.data();
}

// Unknown pairs, or no live Resources, read as 0.
int32_t Resources::number(int32_t type, int32_t number) {
  if (gResources == nullptr) return 0;
  auto it = gResources->numbers_.find({type, number});
  return it == gResources->numbers_.end() ? 0 : it->second;
}

// Kinds 4, 31 and 55 share a descriptor and differ in the tag-mode word; 55 also uses its own pass
// format.
const std::vector<KindSetup>& Kinds() {
  static const std::vector<KindSetup> kinds = {
      {0, {{0, 1, 0, 0}, 0, {0, 1, 0, 0}}},
      {3, {{4, 4, 0, 0}, 0, {4, 4, 0, 0}}},
      {4, {{2, 3, 0, 0}, 0, {2, 4, 2, 0}}},
      {31, {{2, 3, 0, 0}, 8, {2, 4, 2, 0}}},
      {55, {{2, 3, 0, 0}, 0x01000008, {2, 4, 1, 0}}},
  };
  return kinds;
}

// An unknown kind falls back to the kind-55 descriptor and pass with a tag-mode word of 0.
const CodecSetup& SetupOf(int32_t kind) {
  for (const KindSetup& k : Kinds())
    if (k.kind == kind) return k.setup;
  static const CodecSetup fourthFirst{{2, 3, 0, 0}, 0, {2, 4, 1, 0}};
  return fourthFirst;
}

// Mode fills the 4-bit fields at bits 28 and 24, and the set range fills those at bits 20 and 16.
// Mode 0, or both sets 0, become 15. Example: Word(2, 1, 3) is 0x22130000 and Word(0) is
// 0xFFFF0000, a negative int32. Inputs above 15 would spill into the neighbouring field.
int32_t Word(int32_t mode, int32_t firstSet, int32_t lastSet) {
  uint32_t fm = static_cast<uint32_t>(mode);
  uint32_t lm = static_cast<uint32_t>(mode);
  if (mode == 0) fm = lm = 15;
  uint32_t fs = static_cast<uint32_t>(firstSet);
  uint32_t ls = static_cast<uint32_t>(lastSet);
  if (firstSet == 0 && lastSet == 0) fs = ls = 15;
  return static_cast<int32_t>(fm << 28 | lm << 24 | fs << 20 | ls << 16);
}

// Built once on first use and kept for the rest of the program.
const Services& SharedServices() {
  static const Services services;
  return services;
}

// resources_ is constructed before the encoder, so gResources already names this rig's library
// when the encoder is given the job context. The stream gets 16 * (width + 64) bytes, e.g. 2944
// for width 120.
Rig::Rig(int32_t kind, int32_t word, int32_t width, int32_t poolLines)
    : env_(SharedServices()), setup_(SetupOf(kind)), kind_(kind), width_(width) {
  SIF_Services* services = env_.get();
  pool_ = omba_test::MakePool(services, width, poolLines);
  stream_ = ES_Stream_Create(ES_STREAM_TEMPFILE, int64_t{16} * (width + 64), 1, collect, services);
  // Both descriptor slots use setup_, which is the rig's own copy, so the descriptor pointers stay
  // valid as long as the rig does.
  encoder_ = ES_Encoder_Create(ES_ENCODER_TN21, word, ES_LINE_SPAN, 8, setup_.tagModeWord,
                               &setup_.descriptor, 8, setup_.tagModeWord, &setup_.descriptor,
                               pool_, stream_, nullptr, services);
  // On failure the pool is released and the rig stays inert; Code then returns an empty Page.
  if (encoder_ == nullptr) {
    ES_LinePool_Release(pool_);
    pool_ = nullptr;
    return;
  }
  ES_TN21Encoder_SetJobContext(encoder_, resources_.context());
  // The hook receives this rig's address, which is why a Rig cannot be copied.
  ES_TN21Encoder_SetCodedLineHook(encoder_, hook, this);
  RateSet set;
  // Rate table 1001 holds a single set, with distance 8 for kind 0 and 1 for every other kind.
  set.distance = kind == 0 ? 8 : 1;
  resources_.SetTable(1001, Lenient({set}));
}

Rig::~Rig() {
  // The encoder is destroyed before the stream it writes to.
  if (encoder_ != nullptr) encoder_->ops.Destroy(encoder_);
  if (stream_ != nullptr) stream_->ops.Destroy(stream_);
}

void Rig::hook(void* argument, int32_t line, const ES_SpanLine* spans, const uint8_t* row) {
  Rig* rig = static_cast<Rig*>(argument);
  if (rig->page_ == nullptr) return;
  auto& coded = rig->page_->coded;
  if (line == 0) coded.clear();
  std::vector<Pixel> out;
  const CodecSetup& s = rig->setup_;
  // Low byte of the tag-mode word; in the row form, tags are read only when it is nonzero.
  const int32_t m = s.tagModeWord & 0xFF;
  if (spans != nullptr) {
    const int32_t b = s.pass.bytesPerPixel;
    for (int32_t i = 0; i < spans->spanCount; ++i) {
      const ES_Span& span = spans->spans[i];
      // Span ends are inclusive: x0 2 and x1 4 give three pixels.
      for (int32_t x = span.x0; x <= span.x1; ++x) {
        uint32_t word = 0;
        // Literal spans copy the pixel's b bytes from the line's pixel store; solid spans take one
        // colour byte when b is 1, else the whole value word.
        if ((span.flags & ES_SPAN_LITERAL) != 0)
          std::memcpy(&word, spans->pixels + static_cast<int64_t>(x) * b, static_cast<size_t>(b));
        else
          word = b == 1 ? span.value.color[0] : span.value.word;
        out.push_back(omba_test::Coded(s, Pixel{word, span.flags}));
      }
    }
  } else {
    // Row form: one byte per pixel for kind 0, four for every other kind.
    const int32_t b = rig->kind_ == 0 ? 1 : 4;
    for (int32_t x = 0; x < rig->width_; ++x) {
      const uint8_t* p = row + static_cast<int64_t>(x) * b;
      Pixel px{0, 0};
      switch (rig->kind_) {
        case 0:
          px.word = p[0];
          break;
        case 3:
          std::memcpy(&px.word, p, 4);
          break;
        // Tag in the first byte, colour in the next three: bytes 7, 1, 2, 3 give word 0x030201 and
        // flags 7.
        case 55:
          px.word = p[1] | p[2] << 8 | p[3] << 16;
          px.flags = p[0];
          break;
        // Kinds 4, 31 and unknown kinds keep colour in the first three bytes and the tag in the
        // fourth.
        default:
          px.word = p[0] | p[1] << 8 | p[2] << 16;
          px.flags = m != 0 ? p[3] : 0;
          break;
      }
      out.push_back(px);
    }
  }
  coded.push_back(out);
}

// A positive width narrows this page only; width_ is restored before returning, and page_ points
// at the local Page only while it is filled.
Page Rig::Code(const std::vector<Line>& lines, int32_t width) {
  Page page;
  if (encoder_ == nullptr) return page;
  const int32_t rigWidth = width_;
  if (width > 0) width_ = width;
  page_ = &page;
  gOutput.clear();
  MessageCapture messages;
  const int32_t height = static_cast<int32_t>(lines.size());
  EXPECT_EQ(stream_->ops.Open(stream_, nullptr, 0, ES_STREAM_WRITE, OUTPUT), 0);
  EXPECT_EQ(encoder_->ops.SelectDescriptor(encoder_, 1, nullptr), 0);
  page.beginPass = encoder_->ops.BeginPass(encoder_, width_, height, &setup_.pass);
  // A failed BeginPass skips all lines, EndPass and Send, but the descriptor is still released.
  if (page.beginPass == 0) {
    for (const Line& model : lines) {
      ES_SpanLine* line = encoder_->ops.GetLine(encoder_);
      EXPECT_NE(line, nullptr);
      // Stops on a null line, so the remaining lines are neither filled nor put.
      if (line == nullptr) break;
      omba_test::Fill(line, model, setup_.pass.bytesPerPixel);
      page.putLine.push_back(encoder_->ops.PutLine(encoder_, line));
    }
    page.endPass = encoder_->ops.EndPass(encoder_);
    // Send runs only when EndPass did not report a negative result.
    if (page.endPass >= 0) page.send = stream_->ops.Send(stream_);
  }
  encoder_->ops.ReleaseDescriptor(encoder_, 0);
  page.bytes = gOutput;
  page.messages = messages.lines();
  // Read after the pass, so a line the encoder kept or leaked shows up as fewer free lines.
  page.freeLines = pool_->freeSpanCount;
  page_ = nullptr;
  width_ = rigWidth;
  return page;
}

// Expected coded content: every pixel of every line is mapped through Coded, in line order.
std::vector<std::vector<Pixel>> CodedLines(const CodecSetup& setup,
                                           const std::vector<Line>& lines, int32_t) {
  std::vector<std::vector<Pixel>> out;
  for (const Line& line : lines) {
    std::vector<Pixel> coded;
    for (const Pixel& p : omba_test::PixelsOf(line, setup.pass.bytesPerPixel))
      coded.push_back(omba_test::Coded(setup, p));
    out.push_back(coded);
  }
  return out;
}

// Expectations record failures without stopping. The result is empty only when the model decoder
// fails. At the first mismatch the comparison adds one failure and stops, but the model lines are
// still returned.
std::vector<std::vector<Pixel>> DecodeBoth(const Services& env, const CodecSetup& setup,
                                           int32_t width, int32_t height,
                                           const std::vector<uint8_t>& bytes) {
  const omba_test::ModelPage model = omba_test::ModelDecode(bytes, setup, width, height);
  EXPECT_TRUE(model.ok);
  const omba_test::Decoded ours =
      omba_test::Decode(env, setup, width, height, bytes, &setup.pass);
  EXPECT_EQ(ours.beginPass, 0);
  EXPECT_EQ(ours.endPass, 0);
  EXPECT_EQ(ours.lines.size(), static_cast<size_t>(height));
  if (!model.ok) return {};
  for (size_t y = 0; y < ours.lines.size() && y < model.lines.size(); ++y)
    for (size_t x = 0; x < ours.lines[y].size(); ++x) {
      // Our decoder's pixels are mapped through Coded, while the model lines already use those
      // terms.
      const Pixel a = omba_test::Coded(setup, ours.lines[y][x]);
      const Pixel& b = model.lines[y][x];
      if (a.word != b.word || a.flags != b.flags) {
        ADD_FAILURE() << "decoders disagree at line " << y << " x " << x;
        return model.lines;
      }
    }
  return model.lines;
}

// Matches whole lines only; a line that merely contains the text does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

std::vector<Line> RandomPage(std::mt19937& random, int32_t width, int32_t height, int32_t kind,
                             bool withClasses) {
  // Draws a value in 0 to n-1; n must be at least 1.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  std::vector<uint32_t> palette;
  for (int32_t i = 0; i < 5; ++i) {
    uint32_t c = static_cast<uint32_t>(random());
    // The first palette entry is fixed: 0 for kind 0, all ones for other kinds before masking.
    if (i == 0) c = kind == 0 ? 0 : 0xFFFFFFFFu;
    // Masks keep only the bits a kind carries: the low byte for 0, the low three bytes for 4 and
    // 31, the high three bytes for 55, and the whole word otherwise.
    switch (kind) {
      case 0:
        c &= 0xFF;
        break;
      case 4:
      case 31:
        c &= 0x00FFFFFF;
        break;
      case 55:
        c &= 0xFFFFFF00;
        break;
      default:
        break;
    }
    palette.push_back(c);
  }
  auto colour = [&]() {
    // One colour in four is fresh random; the others come from the five-entry palette.
    uint32_t c = pick(4) == 0 ? static_cast<uint32_t>(random()) : palette[pick(5)];
    if (kind == 0) c &= 0xFF;
    if (kind == 4 || kind == 31) c &= 0x00FFFFFF;
    if (kind == 55) c &= 0xFFFFFF00;
    return c;
  };
  std::vector<Line> page;
  for (int32_t y = 0; y < height; ++y) {
    Line line;
    // After the first line, about one line in five repeats the previous one, with every span
    // flagged same-above.
    if (y > 0 && pick(5) == 0) {
      line = page.back();
      for (Span& s : line.spans) s.sameAbove = true;
      page.push_back(line);
      continue;
    }
    int32_t x = 0;
    while (x < width) {
      const int32_t room = width - x;
      // One span in three takes 1 to room pixels, the others 1 to 8, clamped. With room 5 and a
      // draw of 6, n is 7 and is cut to 5, so the spans tile the line with no gap.
      int32_t n = pick(3) == 0 ? 1 + static_cast<int32_t>(pick(static_cast<uint32_t>(room)))
                               : 1 + static_cast<int32_t>(pick(8));
      if (n > room) n = room;
      const int32_t cls = withClasses ? static_cast<int32_t>(pick(4)) : 0;
      if (pick(2) == 0) {
        line.spans.push_back(Solid(x, x + n - 1, colour(), cls));
      } else {
        std::vector<uint32_t> pixels;
        for (int32_t i = 0; i < n; ++i)
          pixels.push_back(i > 0 && pick(3) == 0 ? pixels.back() : colour());
        line.spans.push_back(Literal(x, pixels, cls));
      }
      x += n;
    }
    page.push_back(line);
  }
  return page;
}

}  // namespace tn21_test
