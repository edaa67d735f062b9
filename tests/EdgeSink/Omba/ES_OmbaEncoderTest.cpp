// The encoder's page life cycle, its refusals, the bounds of its writer, and
// the plane form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"
#include "OmbaTestSupport.h"

namespace {

using namespace omba_test;

const ES_PixelFormat GRAY{0, 1, 0, 0};
const ES_PixelFormat BASE{2, 4, 2, 1};

TEST(OmbaEncoder, CreateTakesOnlyTheTagModesOfItsForm) {
  Services env;
  ES_LinePool* pool = MakePool(env.get(), 8, 3);
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_FILEWRITE, 64, 1, nullptr, env.get());
  struct Case {
    int32_t form;
    int32_t tag1;
    int32_t tag0;
    bool made;
  } cases[] = {
      {0, 0, 8, true}, {0, 255, 0x01000008, true}, {0, 2, 0, false}, {0, 0, 1, false},
      {1, 0, 2, true}, {1, 0x01000002, 0, true},   {1, 8, 0, false}, {1, 0, 255, false},
  };
  for (const Case& c : cases) {
    ES_Encoder* enc = ES_OmbaEncoder_Create(c.form, 8, c.tag1, &GRAY, 8, c.tag0, &GRAY, pool,
                                            stream, nullptr, env.get());
    EXPECT_EQ(enc != nullptr, c.made) << c.form << " " << c.tag1 << " " << c.tag0;
    if (enc != nullptr) {
      ES_LinePool_AddRef(pool);  // the encoder's Destroy releases the one it took
      enc->ops.Destroy(enc);
    }
  }
  EXPECT_EQ(ES_LinePool_Release(pool), 0);
  stream->ops.Destroy(stream);
}

struct Refused {
  const char* name;
  ES_PixelFormat descriptor;
  int32_t tagModeWord;
  ES_PixelFormat pass;
};

// Combinations the decoder would read differently from the writer are refused
// at BeginPass, so that no such page is ever written.
TEST(OmbaEncoder, RefusesCombinationsTheDecoderReadsDifferently) {
  const Refused cases[] = {
      {"1 byte, tag 255", {0, 1, 0, 0}, 255, {0, 1, 0, 0}},
      {"1 byte, 4-byte pass", {0, 1, 0, 0}, 8, {0, 4, 0, 0}},
      {"1 byte descriptor of 4 bytes", {1, 4, 0, 0}, 0, {1, 1, 0, 0}},
      {"types 2, 3 of 4 bytes, tag 0", {2, 4, 2, 1}, 0, {2, 4, 2, 1}},
      {"types 2, 3 of 4 bytes, tag 8", {3, 4, 2, 1}, 8, {3, 4, 2, 1}},
      {"tag 255, spare byte first", {2, 4, 1, 1}, 255, {2, 4, 1, 1}},
      {"tag 255, pass spare byte first", {2, 4, 2, 1}, 255, {2, 4, 1, 1}},
      {"tag 255, tag first", {2, 4, 2, 1}, 0x010000FF, {2, 4, 2, 1}},
      {"types 2, 3, 1-byte pass", {2, 3, 0, 1}, 0, {2, 1, 0, 0}},
      {"type 4, tag 255", {4, 4, 0, 0}, 255, {4, 4, 0, 0}},
      {"type 4, 3-byte pass", {4, 4, 0, 0}, 8, {4, 3, 0, 0}},
      {"type 5", {5, 4, 0, 0}, 0, {5, 4, 0, 0}},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    Services env;
    const Encoded enc = Encode(env, {c.descriptor, c.tagModeWord, c.pass}, 4, {{{Solid(0, 3, 0)}}});
    EXPECT_EQ(enc.beginPass, -1);
    EXPECT_TRUE(enc.bytes.empty());
    EXPECT_EQ(enc.freeLinesAfter, enc.poolLines);
  }
}

class OmbaEncoderPage : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = MakePool(env.get(), 16, 3);
    ASSERT_NE(pool, nullptr);
    ES_LinePool_AddRef(pool);
    fd = open((env.directory().path() + "page").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    stream = ES_Stream_Create(ES_STREAM_FILEWRITE, 64, 1, nullptr, env.get());
    enc = ES_OmbaEncoder_Create(0, 8, 8, &GRAY, 8, 255, &BASE, pool, stream, nullptr, env.get());
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, fd), 0);
  }
  void TearDown() override {
    EXPECT_EQ(enc->ops.Destroy(enc), 0);
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
    EXPECT_EQ(ES_LinePool_Release(pool), 0);
    stream->ops.Destroy(stream);
    close(fd);
  }
  ES_SpanLine* line(const Line& model, int32_t bytes) {
    ES_SpanLine* l = enc->ops.GetLine(enc);
    if (l != nullptr) Fill(l, model, bytes);
    return l;
  }

  Services env;
  ES_LinePool* pool = nullptr;
  int fd = -1;
  ES_Stream* stream = nullptr;
  ES_Encoder* enc = nullptr;
};

TEST_F(OmbaEncoderPage, BeginPassNeedsADescriptor) {
  EXPECT_EQ(enc->ops.BeginPass(enc, 16, 1, &GRAY), -1);
  EXPECT_EQ(enc->ops.SelectDescriptor(enc, 1, nullptr), 0);
  EXPECT_EQ(enc->ops.ReleaseDescriptor(enc, 0), 0);
  EXPECT_EQ(enc->ops.BeginPass(enc, 16, 1, &GRAY), -1);
  EXPECT_EQ(enc->ops.SelectDescriptor(enc, 0, nullptr), 0);  // descriptor 0: the base page
  EXPECT_EQ(enc->ops.BeginPass(enc, 16, 0, &BASE), 0);
  EXPECT_EQ(enc->ops.EndPass(enc), 1);  // the end-of-page code alone
}

TEST_F(OmbaEncoderPage, NoLineForTheReference) {
  MessageCapture messages;
  ES_SpanLine* held[3];
  for (ES_SpanLine*& l : held) l = ES_LinePool_GetLine(pool);
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  EXPECT_EQ(enc->ops.BeginPass(enc, 16, 1, &GRAY), -1);
  EXPECT_TRUE(
      Posted(messages, "EdgeSink : Fatal Error at EdgeSink/Codec/Omba/src/ES_OmbaEncoder, 273\n"));
  for (ES_SpanLine* l : held) ES_LinePool_PutLine(pool, l);
}

TEST_F(OmbaEncoderPage, RefusedLinesGoBackToThePool) {
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  // Before any page.
  EXPECT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), -1);
  ASSERT_EQ(enc->ops.BeginPass(enc, 16, 1, &GRAY), 0);
  // Spans that leave a gap, or end before the width.
  EXPECT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 3, 1), Solid(5, 15, 2)}}, 1)), -1);
  EXPECT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 14, 1)}}, 1)), -1);
  EXPECT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), 0);
  // After the last line.
  EXPECT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), -1);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount - 1);  // the reference line
  EXPECT_GT(enc->ops.EndPass(enc), 0);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
}

TEST_F(OmbaEncoderPage, EndPassBeforeTheLastLineKeepsThePageOpen) {
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  ASSERT_EQ(enc->ops.BeginPass(enc, 16, 2, &GRAY), 0);
  EXPECT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), 0);
  EXPECT_EQ(enc->ops.EndPass(enc), -1);
  EXPECT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), 0);
  EXPECT_GT(enc->ops.EndPass(enc), 0);
}

// A page that never reached its EndPass is given up: a BeginPass over it is
// refused (and gives it up), and the page boundaries (ReleaseDescriptor at the
// end of a page, SelectDescriptor at the start of the next) give it up too;
// nothing more of it is written and its line goes back.
TEST_F(OmbaEncoderPage, AbandonedPagesAreRefusedAndGivenUp) {
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(enc->ops.BeginPass(enc, 16, 2, &GRAY), 0) << i;
    ASSERT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), 0);
    const int64_t written = stream->ops.Size(stream, 3);
    EXPECT_EQ(enc->ops.BeginPass(enc, 16, 2, &GRAY), -1) << i;
    EXPECT_EQ(stream->ops.Size(stream, 3), written);
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
    EXPECT_EQ(enc->ops.EndPass(enc), -1);  // nothing left to end
  }
  ASSERT_EQ(enc->ops.BeginPass(enc, 16, 2, &GRAY), 0);
  ASSERT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), 0);
  EXPECT_EQ(enc->ops.ReleaseDescriptor(enc, 0), 0);
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  ASSERT_EQ(enc->ops.BeginPass(enc, 16, 2, &GRAY), 0);
  ASSERT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), 0);
  EXPECT_EQ(enc->ops.SelectDescriptor(enc, 1, nullptr), 0);  // the next page's start
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  ASSERT_EQ(enc->ops.BeginPass(enc, 16, 1, &GRAY), 0);
  EXPECT_EQ(enc->ops.PutLine(enc, line({{Solid(0, 15, 1)}}, 1)), 0);
  EXPECT_GT(enc->ops.EndPass(enc), 0);
}

// A 1-byte page with tags that no predictor matches: every pixel a literal of
// an 11-bit residual and a 3-bit tag.
std::vector<Line> noisyPage(int32_t width, int32_t height) {
  std::vector<Line> lines;
  for (int32_t y = 0; y < height; ++y) {
    Line l;
    for (int32_t x = 0; x < width; ++x)
      l.spans.push_back(Literal(x, {static_cast<uint32_t>(100 * x + 37 * y) & 0xFF}, (x % 2) * 2));
    lines.push_back(l);
  }
  return lines;
}

TEST(OmbaEncoderWriter, StaysInsideAWindowThatCannotGrow) {
  Services env;
  ES_LinePool* pool = MakePool(env.get(), 200, 3);
  // A file stream of 16 bytes on a closed descriptor: every flush fails.
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_FILEWRITE, 16, 1, nullptr, env.get());
  ES_Encoder* enc =
      ES_OmbaEncoder_Create(0, 8, 8, &GRAY, 8, 8, &GRAY, pool, stream, nullptr, env.get());
  ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, -1), 0);
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  ASSERT_EQ(enc->ops.BeginPass(enc, 200, 3, &GRAY), 0);
  int failures = 0;
  for (const Line& model : noisyPage(200, 3)) {
    ES_SpanLine* l = enc->ops.GetLine(enc);
    Fill(l, model, 1);
    if (enc->ops.PutLine(enc, l) < 0) ++failures;
  }
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(enc->ops.EndPass(enc), -1);
  EXPECT_EQ(stream->buffer.cursor, stream->buffer.end);
  enc->ops.Destroy(enc);
  stream->ops.Destroy(stream);
}

TEST(OmbaEncoderWriter, ASmallWindowGivesTheSameBytes) {
  // The same page through a 16-byte window, flushed many times in a line, and
  // through a window that holds it all.
  const CodecSetup setup{{0, 1, 0, 0}, 8, {0, 1, 0, 0}};
  const std::vector<Line> lines = noisyPage(300, 4);
  std::vector<uint8_t> pages[2];
  for (int i = 0; i < 2; ++i) {
    Services env;
    ES_LinePool* pool = MakePool(env.get(), 300, 3);
    const int fd = open((env.directory().path() + "p").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ES_Stream* stream =
        ES_Stream_Create(ES_STREAM_FILEWRITE, i == 0 ? 16 : 1 << 20, 1, nullptr, env.get());
    ES_Encoder* enc =
        ES_OmbaEncoder_Create(0, 8, 8, &GRAY, 8, 8, &GRAY, pool, stream, nullptr, env.get());
    ASSERT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, fd), 0);
    enc->ops.SelectDescriptor(enc, 1, nullptr);
    ASSERT_EQ(enc->ops.BeginPass(enc, 300, 4, &GRAY), 0);
    for (const Line& model : lines) {
      ES_SpanLine* l = enc->ops.GetLine(enc);
      Fill(l, model, 1);
      ASSERT_EQ(enc->ops.PutLine(enc, l), 0);
    }
    const int64_t bytes = enc->ops.EndPass(enc);
    ASSERT_GT(bytes, 4 * 300);
    lseek(fd, 0, SEEK_SET);
    pages[i].resize(static_cast<size_t>(bytes) + 1);
    ASSERT_EQ(read(fd, pages[i].data(), pages[i].size()), bytes);
    pages[i].resize(static_cast<size_t>(bytes));
    int64_t sizes[4];
    ES_OmbaEncoder_GetPlaneSizes(enc, sizes);
    EXPECT_EQ(sizes[0], bytes);
    EXPECT_EQ(sizes[1], 0);
    enc->ops.Destroy(enc);
    stream->ops.Destroy(stream);
    close(fd);
  }
  EXPECT_EQ(pages[0], pages[1]);
  const ModelPage model = ModelDecode(pages[0], setup, 300, 4);
  EXPECT_TRUE(model.ok);
}

// The plane form: one stream per plane in a sub-stream set, sent plane after
// plane to the output.
std::map<int32_t, std::vector<uint8_t>> gOutput;
int32_t collect(int32_t handle, const void* data, uint32_t count, uint32_t* written) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  gOutput[handle].insert(gOutput[handle].end(), bytes, bytes + count);
  *written = count;
  return 1;
}

struct Planes {
  int64_t endPass = 0;
  int64_t sizes[4] = {0, 0, 0, 0};
  std::vector<uint8_t> output;
};

Planes encodePlanes(const CodecSetup& setup, int32_t width, const std::vector<Line>& lines,
                    int64_t window) {
  Planes result;
  Services env;
  gOutput.clear();
  ES_LinePool* pool = MakePool(env.get(), width, 3);
  ES_Stream* set = ES_Stream_Create(ES_STREAM_SUBSTREAMS, window, 4, collect, env.get());
  ES_Encoder* enc =
      ES_OmbaEncoder_Create(1, 8, setup.tagModeWord, &setup.descriptor, 8, setup.tagModeWord,
                            &setup.descriptor, pool, set, nullptr, env.get());
  EXPECT_NE(enc, nullptr);
  EXPECT_EQ(set->ops.Open(set, nullptr, 0, ES_STREAM_WRITE, 42), 0);
  enc->ops.SelectDescriptor(enc, 1, nullptr);
  EXPECT_EQ(enc->ops.BeginPass(enc, width, static_cast<int32_t>(lines.size()), &setup.pass), 0);
  for (const Line& model : lines) {
    ES_SpanLine* l = enc->ops.GetLine(enc);
    Fill(l, model, setup.pass.bytesPerPixel);
    EXPECT_EQ(enc->ops.PutLine(enc, l), 0);
  }
  result.endPass = enc->ops.EndPass(enc);
  ES_OmbaEncoder_GetPlaneSizes(enc, result.sizes);
  EXPECT_EQ(set->ops.Send(set), 0);
  result.output = gOutput[42];
  EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  enc->ops.Destroy(enc);
  set->ops.Destroy(set);
  return result;
}

std::vector<uint8_t> padded(std::vector<uint8_t> plane) {
  while (plane.size() % 4 != 0) plane.push_back(0xFF);
  return plane;
}

TEST(OmbaEncoderPlanes, EachPlaneCarriesItsComponentAndIsPaddedToFourBytes) {
  // One pixel (1, 2, 200) of class 0, tag mode 0: each plane a literal of its
  // component against the plane form's sentinel 0, then the end of page, 1-bits
  // to the byte and 0xFF bytes to a multiple of 4.
  const CodecSetup setup{{2, 3, 0, 1}, 0, {2, 4, 2, 1}, 1};
  const Planes p = encodePlanes(setup, 1, {{{Solid(0, 0, 0x00C80201)}}}, 64);
  const std::vector<uint8_t> plane0 = padded(Bits("10 001  11111 111"));
  const std::vector<uint8_t> plane1 = padded(Bits("10 01100  11111 111"));
  const std::vector<uint8_t> plane2 = padded(Bits("10 1110 1 01000  11111 111"));
  std::vector<uint8_t> all = plane0;
  all.insert(all.end(), plane1.begin(), plane1.end());
  all.insert(all.end(), plane2.begin(), plane2.end());
  EXPECT_EQ(p.output, all);
  EXPECT_EQ(p.sizes[0], 4);
  EXPECT_EQ(p.sizes[1], 4);
  EXPECT_EQ(p.sizes[2], 4);
  EXPECT_EQ(p.sizes[3], 0);
  EXPECT_EQ(p.endPass, 12);
}

TEST(OmbaEncoderPlanes, ThirteenBytesGrowToSixteen) {
  // 17 literals of residual 1 (5 bits each), the table switch they call for (6
  // bits) and the end of page (8 bits): 99 bits, 13 bytes; three 0xFF make 16.
  const CodecSetup setup{{0, 1, 0, 0}, 0, {0, 1, 0, 0}, 1};
  std::vector<uint32_t> px;
  for (uint32_t v = 1; v <= 17; ++v) px.push_back(v);
  const Planes p = encodePlanes(setup, 17, {{{Literal(0, px)}}}, 1024);
  std::string bits;
  for (int i = 0; i < 17; ++i) bits += "10 001 ";
  bits += "11111 0  11111 111";
  std::vector<uint8_t> expected = Bits(bits);
  ASSERT_EQ(expected.size(), 13u);
  expected.insert(expected.end(), {0xFF, 0xFF, 0xFF});
  EXPECT_EQ(p.output, expected);
  EXPECT_EQ(p.sizes[0], 16);
  EXPECT_EQ(p.endPass, 16);
}

TEST(OmbaEncoderPlanes, TagsWithThePlaneTable) {
  // 1 component, tag mode 2: the masked difference of tag bytes, 3 (image after
  // the sentinel's class 0) and 1 (class 0 after an image pixel), coded 0111
  // and 10 after the residual.
  const CodecSetup gray{{0, 1, 0, 0}, 2, {0, 1, 0, 0}, 1};
  const Planes p = encodePlanes(gray, 2, {{{Literal(0, {7}, 2), Literal(1, {9}, 0)}}}, 64);
  EXPECT_EQ(p.output, padded(Bits("10 100011 0111  10 01100 10  11111 111")));
  // Tag first: the tag code comes before the residual.
  const CodecSetup first{{0, 1, 0, 0}, 0x01000002, {0, 1, 0, 0}, 1};
  const Planes q = encodePlanes(first, 2, {{{Literal(0, {7}, 2), Literal(1, {9}, 0)}}}, 64);
  EXPECT_EQ(q.output, padded(Bits("10 0111 100011  10 10 01100  11111 111")));
  // Four components carry the same masked difference as the others, not the
  // tag byte itself (which the four-entry table cannot code): a class 0 pixel
  // after the sentinel's class 2 carries 1.
  const CodecSetup cmyk{{4, 4, 0, 0}, 2, {4, 4, 0, 0}, 1};
  const Planes r = encodePlanes(cmyk, 1, {{{Literal(0, {0x01010101}, 0)}}}, 64);
  const std::vector<uint8_t> plane = padded(Bits("10 001 10  11111 111"));
  std::vector<uint8_t> all;
  for (int i = 0; i < 4; ++i) all.insert(all.end(), plane.begin(), plane.end());
  EXPECT_EQ(r.output, all);
}

TEST(OmbaEncoderPlanes, EveryPlaneDecodesToItsComponent) {
  // A random page through small plane windows; each plane read back with the
  // reference decoder gives its component of every pixel.
  const CodecSetup setup{{4, 4, 0, 0}, 0, {4, 4, 0, 0}, 1};
  std::mt19937 rng(3);
  std::vector<Line> lines;
  const int32_t width = 61;
  for (int y = 0; y < 9; ++y) {
    Line l;
    int32_t x = 0;
    while (x < width) {
      const int32_t n = std::min<int32_t>(width - x, 1 + static_cast<int32_t>(rng() % 9));
      if (rng() % 2 == 0) {
        l.spans.push_back(Solid(x, x + n - 1, static_cast<uint32_t>(rng() % 4) * 0x11223344u,
                                static_cast<int32_t>(rng() % 4)));
      } else {
        std::vector<uint32_t> px;
        for (int32_t i = 0; i < n; ++i) px.push_back(static_cast<uint32_t>(rng()));
        l.spans.push_back(Literal(x, px, static_cast<int32_t>(rng() % 4)));
      }
      x += n;
    }
    if (y > 0 && rng() % 3 == 0) l = lines.back();
    lines.push_back(l);
  }
  const Planes p = encodePlanes(setup, width, lines, 40);
  size_t offset = 0;
  for (int32_t plane = 0; plane < 4; ++plane) {
    ASSERT_EQ(p.sizes[plane] % 4, 0);
    const std::vector<uint8_t> bytes(
        p.output.begin() + static_cast<int64_t>(offset),
        p.output.begin() + static_cast<int64_t>(offset) + p.sizes[plane]);
    offset += static_cast<size_t>(p.sizes[plane]);
    const ModelPage model = ModelDecode(bytes, setup, width, 9, plane);
    ASSERT_TRUE(model.ok) << "plane " << plane;
    for (int32_t y = 0; y < 9; ++y) {
      const std::vector<Pixel> in = PixelsOf(lines[y], 4);
      for (int32_t x = 0; x < width; ++x)
        ASSERT_EQ(model.lines[y][x].word, (in[x].word >> (8 * plane)) & 0xFF)
            << "plane " << plane << " line " << y << " x " << x;
    }
  }
  EXPECT_EQ(offset, p.output.size());
}

}  // namespace
