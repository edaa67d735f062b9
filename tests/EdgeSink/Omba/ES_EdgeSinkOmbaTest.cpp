// The Omba formatter: page headers byte for byte, pages of a job through the
// write callback, base pages into a file and back through the decoder, the
// spec checks, and the failure paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkOmba.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "OmbaTestSupport.h"

namespace {

using namespace omba_test;

// Each callback call keys its bytes by handle, so a page written for this handle is read back as
// gOutput[OUTPUT]; the base-page test passes a file descriptor instead and expects nothing here.
constexpr int32_t OUTPUT = 1000;  // the job's output handle (the callback's key)

// Bytes written so far, by handle; each Job constructor empties it, so a test sees only its own
// job's output. Reading gOutput[h] creates an empty entry, so gOutput.empty() is only meaningful
// before any such read.
std::map<int32_t, std::vector<uint8_t>> gOutput;
// Appends all count bytes, reports them all written and returns 1; it never fails, so these tests
// cover only the formatter's own failure paths.
int32_t collect(int32_t handle, const void* data, uint32_t count, uint32_t* written) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  gOutput[handle].insert(gOutput[handle].end(), bytes, bytes + count);
  *written = count;
  return 1;
}

// Both descriptors get 8 bits per component, the same tag mode word and the same pixel format, so
// a spec check can be made to fail by changing one field of one descriptor. Formatter 0 with codec
// 1 is the pairing these tests create.
ES_SinkSpec specOf(int32_t codec, ES_PixelFormat format, int32_t tagModeWord) {
  ES_SinkSpec spec{};
  spec.formatterId = 0;
  spec.codecId = codec;
  spec.codecParameter = 7;  // codec 1 takes the single-stream form whatever it says
  spec.descriptor1 = {8, tagModeWord, format};
  spec.descriptor0 = {8, tagModeWord, format};
  return spec;
}

// Writes each value as four big-endian bytes; for example, words({5}) gives 00 00 00 05, so a
// header of four words is 16 bytes.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  return out;
}

// One formatter over a pool of three lines, checked on destruction for released lines and for
// memory back to the level recorded before the pool was made.
struct Job {
  Services env;
  ES_LinePool* pool = nullptr;
  ES_Formatter* f = nullptr;

  int64_t before = 0;

  // A primary of 1 is the job's own output chain; the base-page test passes 0 for the secondary
  // chain, which writes into the file it is given.
  Job(const ES_SinkSpec& spec, int32_t width, int32_t primary = 1) {
    gOutput.clear();
    // Taken before MakePool, so the destructor's byte count also proves the pool itself was freed.
    before = env.bytesInUse();
    pool = MakePool(env.get(), width, 3);
    ES_LinePool_AddRef(pool);  // the test's own, to look at the pool to the end
    f = ES_EdgeSink_Create(&spec, pool, primary, collect, 600, 600, env.get());
  }
  ~Job() {
    ExpectFormatterReleased(f, pool);
    EXPECT_EQ(env.bytesInUse(), before);  // formatter, encoder, stream and pool all freed
  }
  // One page: StartPage, BeginPass, the lines, EndPass, EndPage. The results of
  // BeginPass and EndPass.
  std::pair<int32_t, int32_t> page(const ES_PixelFormat& format, int32_t width,
                                   const std::vector<Line>& lines, int32_t handle = OUTPUT) {
    // Flag 1 for StartPage; lines go to the given handle.
    return FormatterPage(f, format, width, lines, 1, handle);
  }
};

struct HeaderCase {
  const char* name;
  ES_PixelFormat format;
  int32_t tagModeWord;
  std::vector<uint8_t> header;
};

TEST(EdgeSinkOmba, PageHeadersByteForByte) {
  // Each header is the mark word, width 5, height 2 and bits per pixel: 8 per byte plus 8 when
  // tags are on (for example, colour with tags is 3 × 8 + 8 = 32). A base page takes the other
  // mark and adds the four pixel-format fields and the tag mode word, 32 bytes in all.
  const HeaderCase cases[] = {
      {"gray", {0, 1, 0, 0}, 0, words({0xC2C0CFBA, 5, 2, 8})},
      {"gray with tags", {1, 1, 0, 0}, 8, words({0xC2C0CFBA, 5, 2, 16})},
      {"colour", {2, 3, 0, 1}, 0, words({0xC2C0CFBA, 5, 2, 24})},
      {"colour with tags", {3, 3, 0, 1}, 8, words({0xC2C0CFBA, 5, 2, 32})},
      {"four components", {4, 4, 0, 0}, 0, words({0xC2C0CFBA, 5, 2, 32})},
      {"base page", {2, 4, 2, 1}, 255, words({0xC2C0CFBB, 5, 2, 2, 4, 2, 1, 255})},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ES_SinkSpec spec = specOf(1, c.format, c.tagModeWord);
    Job job(spec, 5);
    ASSERT_NE(job.f, nullptr);
    EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    // Two equal lines of width 5: pixels 0 to 1 solid with tag 1, then three literal pixels from 2
    // with tag 2.
    const std::vector<Line> lines(2, Line{{Solid(0, 1, 0x00302010, 1), Literal(2, {1, 2, 3}, 2)}});
    const auto [begun, ended] = job.page(c.format, 5, lines);
    EXPECT_EQ(begun, 0);
    EXPECT_EQ(ended, 0);
    const std::vector<uint8_t>& out = gOutput[OUTPUT];
    // Strictly greater, so the page data after the header is never empty.
    ASSERT_GT(out.size(), c.header.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.header.size()), c.header);
    // What follows the header is the page, as the decoder reads it.
    const std::vector<uint8_t> data(out.begin() + c.header.size(), out.end());
    // The decoder is set up with the same format and tag mode word the page was written with, and
    // told the height of 2.
    const CodecSetup setup{c.format, c.tagModeWord, c.format};
    const Decoded dec = Decode(job.env, setup, 5, 2, data);
    EXPECT_EQ(dec.lines.size(), 2u);
    EXPECT_EQ(dec.endPass, 0);
    // Each case has its own Job, so the job is ended inside the loop before that Job is destroyed.
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
  }
}

TEST(EdgeSinkOmba, TwoPagesOfAJob) {
  const ES_PixelFormat gray{0, 1, 0, 0};
  MessageCapture messages;
  Job job(specOf(1, gray, 8), 7);
  ASSERT_NE(job.f, nullptr);
  job.f->ops.StartJob(job.f, nullptr, 0);
  const std::vector<Line> first = {{{Solid(0, 6, 0)}}};
  const std::vector<Line> second = {{{Literal(0, {1, 2, 3, 4, 5, 6, 7}, 2)}},
                                    {{Solid(0, 6, 9, 1)}}};
  EXPECT_EQ(job.page(gray, 7, first).second, 0);
  const size_t firstSize = gOutput[OUTPUT].size();
  EXPECT_EQ(job.page(gray, 7, second).second, 0);
  const std::vector<uint8_t>& out = gOutput[OUTPUT];
  // Page 1: header and one left run of 7 written at its end.
  std::vector<uint8_t> page1 = words({0xC2C0CFBA, 7, 1, 16});
  const std::vector<uint8_t> data1 = Bits("0 101 01  11111 111");
  page1.insert(page1.end(), data1.begin(), data1.end());
  // Checking the size first shows the first page is complete after its own page call, with nothing
  // held back for the next page.
  ASSERT_EQ(firstSize, page1.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + firstSize), page1);
  // The second page's header starts right after the first page, with its own height of 2.
  const std::vector<uint8_t> header2 = words({0xC2C0CFBA, 7, 2, 16});
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + firstSize, out.begin() + firstSize + 16), header2);
  const std::vector<uint8_t> data2(out.begin() + firstSize + 16, out.end());
  const Decoded dec = Decode(job.env, {gray, 8, gray}, 7, 2, data2);
  EXPECT_EQ(dec.endPass, 0);
  // Pages are numbered from 0 within the job, and the byte count is the page data alone, without
  // the 16-byte header.
  EXPECT_TRUE(
      Posted(messages, "EdgeSink : Page(0), Omba, " + std::to_string(data1.size()) + " byte\n"));
  EXPECT_TRUE(
      Posted(messages, "EdgeSink : Page(1), Omba, " + std::to_string(data2.size()) + " byte\n"));
}

// The secondary chain stores a base page into the file it is given; read back
// the way the distributor does (32-byte header, then the decoder) it gives the
// page again.
TEST(EdgeSinkOmba, BasePagesGoToTheFileAndComeBack) {
  const ES_PixelFormat base{2, 4, 2, 1};
  Job job(specOf(1, base, 255), 9, 0);
  ASSERT_NE(job.f, nullptr);
  job.f->ops.StartJob(job.f, nullptr, 0);
  const int fd =
      open((job.env.directory().path() + "base").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const std::vector<Line> lines = {
      {{Solid(0, 3, 0x00FFFFFF, 3), Literal(4, {0x00010203, 0x00040506}, 2), Solid(6, 8, 0, 0)}},
      {{Solid(0, 3, 0x00FFFFFF, 3), Literal(4, {0x00010203, 0x00040506}, 2), Solid(6, 8, 0, 1)}},
      {{Solid(0, 8, 0x00112233, 0)}}};
  const auto [begun, ended] = job.page(base, 9, lines, fd);
  EXPECT_EQ(begun, 0);
  EXPECT_EQ(ended, 0);
  // Checked before any gOutput[...] read, which would add an entry.
  EXPECT_TRUE(gOutput.empty());  // nothing went to the job's output
  // Read it back.
  std::vector<uint8_t> file(4096);
  // The formatter's writes leave the offset at the end of the file, so it is rewound before
  // reading.
  lseek(fd, 0, SEEK_SET);
  file.resize(static_cast<size_t>(read(fd, file.data(), file.size())));
  ASSERT_GT(file.size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 32),
            words({0xC2C0CFBB, 9, 3, 2, 4, 2, 1, 255}));
  const std::vector<uint8_t> data(file.begin() + 32, file.end());
  // The data starts after the 32-byte base header and is decoded as three lines of width 9.
  const Decoded dec = Decode(job.env, {base, 255, base}, 9, 3, data);
  ASSERT_EQ(dec.lines.size(), 3u);
  EXPECT_EQ(dec.endPass, 0);
  for (size_t y = 0; y < 3; ++y) {
    const std::vector<Pixel> in = PixelsOf(lines[y], 4);
    for (int x = 0; x < 9; ++x) {
      // Only the low three bytes of each 4-byte pixel and the two low flag bits, the tag class,
      // are compared.
      EXPECT_EQ(dec.lines[y][x].word & 0xFFFFFF, in[x].word & 0xFFFFFF) << y << " " << x;
      EXPECT_EQ(dec.lines[y][x].flags & 3, in[x].flags & 3) << y << " " << x;
    }
  }
  close(fd);
}

struct SpecCase {
  const char* name;
  ES_SinkSpec spec;
  // The number that ends the fatal message for this check.
  int32_t line;
};

TEST(EdgeSinkOmba, SpecChecksInTheirOrder) {
  const ES_PixelFormat gray{0, 1, 0, 0};
  auto with = [&](auto change) {
    ES_SinkSpec spec = specOf(1, gray, 0);
    change(spec);
    return spec;
  };
  // Cases are listed in the order the checks run, each changing one field of a valid gray spec.
  // The last case breaks two fields, and only the earlier check, 325, is reported, so checking
  // stops at the first failure.
  const SpecCase cases[] = {
      {"codec 3", with([](ES_SinkSpec& s) { s.codecId = 3; }), 320},
      {"codec 0", with([](ES_SinkSpec& s) { s.codecId = 0; }), 320},
      {"bits 1", with([](ES_SinkSpec& s) { s.descriptor1.bitsPerComponent = 1; }), 325},
      {"bits 0", with([](ES_SinkSpec& s) { s.descriptor0.bitsPerComponent = 1; }), 329},
      {"tag 1", with([](ES_SinkSpec& s) { s.descriptor1.tagMode = 2; }), 335},
      {"tag 0", with([](ES_SinkSpec& s) { s.descriptor0.tagMode = 4; }), 341},
      {"type 0", with([](ES_SinkSpec& s) { s.descriptor0.pixelFormat.type = 5; }), 350},
      {"type 1", with([](ES_SinkSpec& s) { s.descriptor1.pixelFormat.type = -1; }), 358},
      {"first failure only", with([](ES_SinkSpec& s) {
         s.descriptor1.bitsPerComponent = 1;
         s.descriptor0.pixelFormat.type = 5;
       }),
       325},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.name);
    MessageCapture messages;
    Job job(c.spec, 4);
    EXPECT_EQ(job.f, nullptr);
    const std::string prefix = "EdgeSink : Fatal Error at EdgeSink/Formatter/src/ES_EdgeSinkOmba, ";
    // Every refusal posts two messages: the failing check, then 172.
    ASSERT_EQ(messages.lines().size(), 2u);
    EXPECT_EQ(messages.lines()[0], prefix + std::to_string(c.line) + "\n");
    EXPECT_EQ(messages.lines()[1], prefix + "172\n");
  }
}

TEST(EdgeSinkOmba, BeginPassWithoutAPageFails) {
  const ES_PixelFormat gray{0, 1, 0, 0};
  MessageCapture messages;
  Job job(specOf(1, gray, 0), 4);
  const int32_t handles[2] = {OUTPUT, -1};
  // No StartPage came first, so the pass is refused with message 418; the EndPass that follows
  // fails too, and nothing is written.
  EXPECT_EQ(job.f->ops.BeginPass(job.f, nullptr, 0, 4, 1, &gray, nullptr, handles, 0), -1);
  EXPECT_TRUE(
      Posted(messages, "EdgeSink : Fatal Error at EdgeSink/Formatter/src/ES_EdgeSinkOmba, 418\n"));
  EXPECT_EQ(job.f->ops.EndPass(job.f), -1);
  EXPECT_TRUE(gOutput.empty());
}

TEST(EdgeSinkOmba, FailedPagesGiveBackTheirLines) {
  // Four components in tag mode 255 pass the spec check but not the encoder.
  const ES_PixelFormat cmyk{4, 4, 0, 0};
  // This spec passes creation (f is not null) but its first page fails at BeginPass.
  Job refused(specOf(1, cmyk, 255), 4);
  ASSERT_NE(refused.f, nullptr);
  EXPECT_EQ(refused.page(cmyk, 4, {{{Solid(0, 3, 0)}}}).first, -1);

  // Pages that end before their last line, many times over, then a good one.
  const ES_PixelFormat gray{0, 1, 0, 0};
  Job job(specOf(1, gray, 0), 4);
  // Each page claims three lines but gets one, so EndPass fails. With only three lines in the
  // pool, a line kept by a failed page would leave GetLine with nothing by the fourth round; ten
  // rounds make sure a lost line shows.
  for (int i = 0; i < 10; ++i) {
    job.f->ops.StartPage(job.f, 1, nullptr);
    const int32_t handles[2] = {OUTPUT, -1};
    ASSERT_EQ(job.f->ops.BeginPass(job.f, nullptr, 0, 4, 3, &gray, nullptr, handles, 0), 0);
    // Taken through the formatter rather than straight from the pool.
    ES_SpanLine* line = job.f->ops.GetLine(job.f);
    Fill(line, {{Solid(0, 3, 1)}}, 1);
    EXPECT_EQ(job.f->ops.PutLine(job.f, line), 0);
    EXPECT_EQ(job.f->ops.EndPass(job.f), -1);
    job.f->ops.EndPage(job.f, 0);
  }
  gOutput.clear();
  EXPECT_EQ(job.page(gray, 4, {{{Solid(0, 3, 0)}}}).second, 0);
  // A 16-byte header and 2 bytes of data, written after the clear: the failed pages add nothing to
  // the good one.
  EXPECT_EQ(gOutput[OUTPUT].size(), 16u + 2u);
}

TEST(EdgeSinkOmba, ALineThatCannotBeCodedFailsThePutLine) {
  const ES_PixelFormat gray{0, 1, 0, 0};
  Job job(specOf(1, gray, 0), 4);
  job.f->ops.StartPage(job.f, 1, nullptr);
  const int32_t handles[2] = {OUTPUT, -1};
  ASSERT_EQ(job.f->ops.BeginPass(job.f, nullptr, 0, 4, 1, &gray, nullptr, handles, 0), 0);
  ES_SpanLine* line = job.f->ops.GetLine(job.f);
  // The line covers three of four pixels; PutLine returns 1 rather than -1, and the pass then
  // fails at EndPass.
  Fill(line, {{Solid(0, 2, 1)}}, 1);  // ends before the page width
  EXPECT_EQ(job.f->ops.PutLine(job.f, line), 1);
  EXPECT_EQ(job.f->ops.EndPass(job.f), -1);
  job.f->ops.EndPage(job.f, 0);
}

TEST(EdgeSinkOmba, FactoryEntries) {
  Services env;
  ES_LinePool* pool = MakePool(env.get(), 4, 3);
  ES_SinkSpec spec = specOf(1, {0, 1, 0, 0}, 0);
  ES_Formatter* f = ES_EdgeSink_Create(&spec, pool, 1, collect, 600, 600, env.get());
  ASSERT_NE(f, nullptr);
  // Clearing an entry shows that Attach with id 0 fills the table back in.
  f->ops.StartPage = nullptr;
  EXPECT_EQ(ES_EdgeSink_Attach(f, 0), 1);
  EXPECT_NE(f->ops.StartPage, nullptr);
  // Added before each Destroy so the pool is still there for the next Create; the final Release
  // must bring the count to zero.
  ES_LinePool_AddRef(pool);
  EXPECT_EQ(f->ops.Destroy(f), 0);
  // Codec 2 is the Tarn21 encoder, on the Omba formatter and on the Mirol
  // image formatter (which takes no other codec).
  spec.codecId = 2;
  spec.codecParameter = 0;
  for (int32_t id : {0, 0x2000}) {
    spec.formatterId = id;
    ES_LinePool_AddRef(pool);
    ES_Formatter* tarn = ES_EdgeSink_Create(&spec, pool, 1, collect, 600, 600, env.get());
    ASSERT_NE(tarn, nullptr) << id;
    EXPECT_EQ(tarn->ops.Destroy(tarn), 0);
  }
  spec.codecId = 1;
  // Codec 1 on formatter 0x2000 is refused.
  EXPECT_EQ(ES_EdgeSink_Create(&spec, pool, 1, collect, 600, 600, env.get()), nullptr);
  EXPECT_EQ(ES_LinePool_Release(pool), 0);
}

// Resolutions that differ across and down the page: the Omba page carries
// none, so its header (mark, width, height, bits per pixel) and data are those
// of the same page at 600 x 600; the Tarn21 encoder under either formatter is
// given the resolution across, then the one down.
TEST(EdgeSinkOmba, NonSquareResolutionsLeaveThePageAsItIs) {
  struct Case {
    int32_t xres, yres;
  };
  const ES_PixelFormat gray{0, 1, 0, 0};
  const std::vector<Line> lines = {{{Solid(0, 2, 7, 1), Literal(3, {1, 2, 3, 4}, 2)}},
                                   {{Solid(0, 6, 9)}}};
  std::vector<uint8_t> square;
  // The first, square case is stored; the two non-square ones must give exactly the same bytes.
  for (const Case& c : {Case{600, 600}, Case{600, 300}, Case{300, 600}}) {
    SCOPED_TRACE(testing::Message() << c.xres << "x" << c.yres);
    gOutput.clear();
    Services env;
    ES_LinePool* pool = MakePool(env.get(), 7, 3);
    ES_LinePool_AddRef(pool);
    const ES_SinkSpec spec = specOf(1, gray, 8);
    ES_Formatter* f = ES_EdgeSink_Create(&spec, pool, 1, collect, c.xres, c.yres, env.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FormatterPage(f, gray, 7, lines, 1, OUTPUT).second, 0);
    // The formatter is released before its output is checked, so out holds everything the page
    // wrote.
    ExpectFormatterReleased(f, pool);
    const std::vector<uint8_t>& out = gOutput[OUTPUT];
    ASSERT_GE(out.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), words({0xC2C0CFBA, 7, 2, 16}));
    if (square.empty()) square = out;
    EXPECT_EQ(out, square);

    ES_SinkSpec tarn = specOf(2, gray, 0);
    tarn.codecParameter = 0;
    for (int32_t id : {0, 0x2000}) {
      SCOPED_TRACE(id);
      tarn.formatterId = id;
      Services tarnEnv;
      ES_LinePool* tarnPool = MakePool(tarnEnv.get(), 4, 3);
      ES_Formatter* t =
          ES_EdgeSink_Create(&tarn, tarnPool, 1, collect, c.xres, c.yres, tarnEnv.get());
      ASSERT_NE(t, nullptr);
      // For both formatter ids the object is read as an ES_EdgeSinkOmba whose encoder is a Tarn21
      // encoder, to see the resolutions passed to Create.
      const auto* encoder =
          reinterpret_cast<const ES_TN21Encoder*>(reinterpret_cast<ES_EdgeSinkOmba*>(t)->encoder);
      EXPECT_EQ(encoder->xResolution, c.xres);
      EXPECT_EQ(encoder->yResolution, c.yres);
      EXPECT_EQ(t->ops.Destroy(t), 0);
    }
  }
}

}  // namespace
