// The VOLMIRA formatter: prologue and records byte for byte, an all-white page,
// the page-begin items, jobs of random pages read back by the test decoder, and
// the refusals and failed writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Formatter/src/ES_EdgeSinkVOLMIRA.h"
#include "tests/EdgeSink/Codec/VolmiraTestDecoder.h"
#include "tests/EdgeSink/Formatter/FormatterJob.h"

namespace {

using namespace formatter_test;
using omba_test::Literal;
using omba_test::Solid;

// Every expected fatal message is built here from the formatter's module path and the integer the
// formatter reports, printed in decimal and followed by a newline. The messages must match the
// posted text exactly.
const std::string MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkVOLMIRA";
std::string fatal(int line) {
  return "EdgeSink : Fatal Error at " + MODULE + ", " + std::to_string(line) + "\n";
}

// This is the pixel format the formatter accepts. The Refusals test shows that changing any of its
// four fields, other than the first from 2 to 3, makes BeginPass refuse the pass.
const ES_PixelFormat RGB = {2, 4, 2, 1};

// The codec defaults to 4, which the formatter accepts. Refusals passes 1 to show that creation
// fails. Both descriptors are set alike.
ES_SinkSpec volmiraSpec(int32_t codec = 4) {
  ES_SinkSpec spec{};
  spec.formatterId = 0x6004;
  spec.codecId = codec;
  spec.descriptor1 = {8, 0, RGB};
  spec.descriptor0 = {8, 0, RGB};
  return spec;
}

// The prologue opens with ESC %-12345X and ends with the single byte 'B' after ENTER
// LANGUAGE=VOLMIRA. Only the print quality varies: the tests pass BEST for 600, 800 and 1200
// across and NORMAL for 400.
std::string prologue(const char* quality) {
  return std::string("\x1b%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n") +
         "@PJL SET PRINTQUALITY=" + quality + "\n@PJL ENTER LANGUAGE=VOLMIRA\nB";
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Builds the expected page-begin items: 0x40 0x0F 0x00, the width, tag 01 and the height, six
// one-byte items, six 32-bit items, then 0x80 0x00 0x01. The total is 12 + 12 + 30 + 3 = 57 bytes.
std::vector<uint8_t> pageBegin(uint32_t w, uint32_t h) {
  // Writes the most significant byte first; for example 12 becomes 00 00 00 0C.
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  };
  std::vector<uint8_t> r = {0x40, 0x0F, 0x00};
  be32(r, w);
  r.push_back(0x01);
  be32(r, h);
  // These are tag and value pairs. Item 03 is 1 only when the width is strictly greater than the
  // height, so a square page gets 0.
  for (int b : {0x02, 0x02, 0x03, w > h ? 1 : 0, 0x04, 0x00, 0x05, 0x02, 0x06, 0x00, 0x07, 0x10})
    r.push_back(static_cast<uint8_t>(b));
  for (uint32_t tag : {0x08u, 0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du}) {
    r.push_back(static_cast<uint8_t>(tag));
    // Tags 08 and 09 carry 2100 and 2970, and tags 0A to 0D carry 30. None of these depends on the
    // page size or resolution.
    be32(r, tag == 8 ? 2100 : tag == 9 ? 2970 : 30);
  }
  for (uint8_t b : {0x80, 0x00, 0x01}) r.push_back(b);
  return r;
}

TEST(EdgeSinkVOLMIRA, AnAllWhitePageByteForByte) {
  FormatterJob job(volmiraSpec(), 12);
  ASSERT_NE(job.f, nullptr);
  EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
  const std::vector<Line> white(5, Line{{Solid(0, 11, 0x00FFFFFF)}});
  // A page of 12 white pixels by 5 lines, with the pass and the job both opened before it.
  const PageResult r = job.page(0, RGB, 12, white);
  EXPECT_EQ(r.beginPass, 0);
  EXPECT_EQ(r.endPass, 0);
  EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
  std::vector<uint8_t> expected = bytesOf(prologue("BEST"));
  // The job-begin record is 0x30 0x02 0x00, then the 16-bit value 0x0320, tag 0x01, and 0x0320
  // again.
  for (uint8_t b : {0x30, 0x02, 0x00, 0x03, 0x20, 0x01, 0x03, 0x20}) expected.push_back(b);  // 800
  const std::vector<uint8_t> begin = pageBegin(12, 5);
  ASSERT_EQ(begin.size(), 57u);
  expected.insert(expected.end(), begin.begin(), begin.end());
  // The page record of the white lines comes next. The big-endian 00 00 00 05 equals the page's 5
  // lines; the 3-line test has 03 there instead. Then come 0x41 0x00 for the page end, 0x31 0x00
  // for the job end, and ESC.
  for (uint8_t b : {0x50, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x05, 0x41,
                    0x00, 0x31, 0x00, 0x1B})
    expected.push_back(b);
  // Together with the ESC above, these bytes repeat the sequence that opens the prologue.
  const std::vector<uint8_t> end = bytesOf("%-12345X");
  expected.insert(expected.end(), end.begin(), end.end());
  EXPECT_EQ(TheOutput().bytes, expected);
}

TEST(EdgeSinkVOLMIRA, ResolutionAndOrientation) {
  struct Case {
    int32_t xres;
    const char* quality;
    uint32_t resolution;
    int32_t width, height;
  };
  // The three cases cover 600 and 1200, both of which give BEST and 800, and 400, which gives
  // NORMAL and 400. The sizes give one landscape, one portrait and one square page.
  for (const Case& c : {Case{600, "BEST", 800, 9, 4}, Case{400, "NORMAL", 400, 4, 9},
                        Case{1200, "BEST", 800, 5, 5}}) {
    SCOPED_TRACE(c.xres);
    // StartJob is never called here, yet the decoder still finds the prologue and the job end. The
    // page alone is enough to open and close the job.
    FormatterJob job(volmiraSpec(), 9, 6, c.xres, c.xres);
    ASSERT_NE(job.f, nullptr);
    std::vector<Line> lines(static_cast<size_t>(c.height),
                            Line{{Solid(0, c.width - 1, 0x00102030)}});
    EXPECT_EQ(job.page(0, RGB, c.width, lines).endPass, 0);
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    const volmira_test::Job read = volmira_test::ReadJob(TheOutput().bytes);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.prologue, prologue(c.quality));
    EXPECT_EQ(read.resolution, c.resolution);
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].items, pageBegin(static_cast<uint32_t>(c.width),
                                             static_cast<uint32_t>(c.height)));
    // Byte 15 is the value of item 03. Twelve bytes of tag, width and height come first, then the
    // pair 02 02, then the tag 03 at byte 14.
    EXPECT_EQ(read.pages[0].items[15], c.width > c.height ? 1 : 0);  // item 03
    EXPECT_TRUE(read.jobEnd);
  }
}

// A random line of few colours with white lines and replayed spans.
std::vector<Line> randomPage(std::mt19937& rng, int32_t width, int32_t height) {
  const uint32_t palette[] = {0xFFFFFF, 0x000000, 0x112233, 0xC00010, 0xFF00FF};
  auto colour = [&] { return palette[rng() % 5]; };
  std::vector<Line> lines;
  for (int32_t y = 0; y < height; ++y) {
    // About one line in four is all white.
    if (rng() % 4 == 0) {
      lines.push_back(Line{{Solid(0, width - 1, 0xFFFFFF)}});
      continue;
    }
    // Some non-white lines repeat the line above, with each span's sameAbove flag set at random,
    // so both paths for a repeated line are exercised.
    if (!lines.empty() && rng() % 3 == 0) {
      Line l = lines.back();
      for (auto& s : l.spans) s.sameAbove = rng() % 2 == 0;
      lines.push_back(l);
      continue;
    }
    Line l;
    for (int32_t x = 0; x < width;) {
      // The span length is drawn from 1 to 20 and clipped to what is left of the line. For
      // example, with width 17, x at 10 and a draw of 15, n becomes 7 and the line ends exactly at
      // 17.
      const int32_t n = std::min<int32_t>(width - x, 1 + static_cast<int32_t>(rng() % 20));
      if (rng() % 2 == 0) {
        l.spans.push_back(Solid(x, x + n - 1, colour()));
      } else {
        std::vector<uint32_t> px;
        for (int32_t i = 0; i < n; ++i) px.push_back(colour());
        l.spans.push_back(Literal(x, px));
      }
      x += n;
    }
    lines.push_back(l);
  }
  return lines;
}

TEST(EdgeSinkVOLMIRA, JobsOfRandomPagesReadBack) {
  // The fixed seed makes the three pages the same on every run.
  std::mt19937 rng(7);
  FormatterJob job(volmiraSpec(), 90);
  ASSERT_NE(job.f, nullptr);
  EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
  std::vector<std::vector<Line>> pages;
  // The widths differ from page to page within one job, and none exceeds the 90 the job was
  // created with.
  for (int32_t width : {90, 17, 64}) {
    pages.push_back(randomPage(rng, width, 40));
    const PageResult r = job.page(0, RGB, width, pages.back());
    EXPECT_EQ(r.endPass, 0);
    for (int32_t put : r.putLine) EXPECT_EQ(put, 0);
  }
  EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
  const volmira_test::Job read = volmira_test::ReadJob(TheOutput().bytes);
  ASSERT_EQ(read.error, "");
  EXPECT_TRUE(read.jobEnd);
  ASSERT_EQ(read.pages.size(), pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    const volmira_test::Page& page = read.pages[p];
    ASSERT_EQ(page.rows.size(), pages[p].size()) << "page " << p;
    for (size_t y = 0; y < page.rows.size(); ++y) {
      // The decoder's rows hold 24-bit colours, so only the low 24 bits of each input pixel are
      // compared.
      const auto in = omba_test::PixelsOf(pages[p][y], 4);
      for (size_t x = 0; x < page.width; ++x)
        ASSERT_EQ(page.rows[y][x], in[x].word & 0xFFFFFF) << "page " << p << " line " << y;
    }
  }
}

TEST(EdgeSinkVOLMIRA, Refusals) {
  {
    MessageCapture messages;
    // Codec 1 is refused when the formatter is created, so no formatter exists.
    FormatterJob job(volmiraSpec(1), 8);
    EXPECT_EQ(job.f, nullptr);
    EXPECT_TRUE(omba_test::Posted(messages, fatal(152)));
  }
  MessageCapture messages;
  FormatterJob job(volmiraSpec(), 8);
  ASSERT_NE(job.f, nullptr);
  const std::vector<Line> lines(2, Line{{Solid(0, 7, 0x00102030)}});
  // Only {2 or 3, 4, 2, 1} carries red, green and blue where the codes take them.
  for (const ES_PixelFormat& format :
       {ES_PixelFormat{4, 4, 0, 0}, ES_PixelFormat{2, 4, 1, 1}, ES_PixelFormat{2, 4, 2, 0},
        ES_PixelFormat{2, 3, 0, 1}}) {
    messages.clear();
    // Each bad format is refused at BeginPass with the same message, and the same formatter is
    // reused for the next attempt.
    EXPECT_EQ(job.page(0, format, 8, lines).beginPass, -1);
    EXPECT_TRUE(omba_test::Posted(messages, fatal(326)));
  }
  // Refused passes write nothing, not even the prologue.
  EXPECT_TRUE(TheOutput().bytes.empty());
  // Too few lines: no page end.
  messages.clear();
  // The page asks for 3 lines but only the 2 given are put, so EndPass fails.
  EXPECT_EQ(job.page(0, RGB, 8, lines, 3).endPass, -1);
  EXPECT_TRUE(omba_test::Posted(messages, fatal(372)));
  const std::vector<uint8_t>& out = TheOutput().bytes;
  ASSERT_GE(out.size(), 2u);
  // The output must not end with the page-end code 0x41 0x00.
  EXPECT_NE(std::vector<uint8_t>(out.end() - 2, out.end()), (std::vector<uint8_t>{0x41, 0x00}));
}

TEST(EdgeSinkVOLMIRA, FailedWritesFailTheStepAndThePrologueWaitsForTheNextPage) {
  MessageCapture messages;
  FormatterJob job(volmiraSpec(), 8);
  ASSERT_NE(job.f, nullptr);
  EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
  const std::vector<Line> lines = {Line{{Solid(0, 7, 0x00102030)}},
                                   Line{{Literal(0, {1, 2, 3, 4, 5, 6, 7, 8})}}};
  // The prologue cannot be written: the pass is refused.
  TheOutput().failFrom = 0;
  // The very first write is the prologue, so this pass is refused before any byte goes out.
  EXPECT_EQ(job.page(0, RGB, 8, lines).beginPass, -1);
  EXPECT_TRUE(omba_test::Posted(messages, fatal(341)));
  // No byte went out, so EndJob has nothing to close and still succeeds.
  EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);  // nothing went out: no job end
  // The next page of the next job carries the prologue.
  EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
  // The output is reset so its bytes hold only the second job.
  TheOutput() = Output();
  EXPECT_EQ(job.page(0, RGB, 8, lines).endPass, 0);
  // The page end cannot be written (the lines wait in the stream's window
  // until then).
  TheOutput().failFrom = static_cast<int32_t>(TheOutput().calls.size()) + 1;
  // Writes are counted from 0, as failFrom 0 above hit the prologue. Setting calls.size() + 1 lets
  // the next write through and fails every later one.
  EXPECT_EQ(job.page(0, RGB, 8, lines).endPass, -1);
  // Nor the job end.
  EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 1);
  // Setting -1 turns failing off again.
  TheOutput().failFrom = -1;
  const std::vector<uint8_t> firstPage(TheOutput().bytes);
  const volmira_test::Job read = volmira_test::ReadJob(firstPage);
  EXPECT_EQ(read.prologue, prologue("BEST"));
  ASSERT_GE(read.pages.size(), 1u);
  // The first page, written before the failures began, reads back whole with both of its lines.
  EXPECT_EQ(read.pages[0].rows.size(), 2u);
}

TEST(EdgeSinkVOLMIRA, ALineThatCannotBeWrittenGoesBackToThePool) {
  // A page wider than the direct stream's window writes its lines straight out.
  FormatterJob job(volmiraSpec(), 64, 3);
  ASSERT_NE(job.f, nullptr);
  std::vector<Line> lines;
  for (uint32_t y = 0; y < 4; ++y) {
    std::vector<uint32_t> px(64);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 3 + y);
    lines.push_back(Line{{Literal(0, px)}});
  }
  // Writes 0 to 2 succeed and every later write fails.
  TheOutput().failFrom = 3;  // prologue, job begin and page begin go out
  const PageResult r = job.page(0, RGB, 64, lines);
  EXPECT_EQ(r.beginPass, 0);
  bool failed = false;
  // At least one PutLine must report the failure itself rather than leaving it to EndPass.
  for (int32_t put : r.putLine) failed = failed || put < 0;
  EXPECT_TRUE(failed);
  EXPECT_NE(r.endPass, 0);
}

// Resolutions that differ across and down the page: the print quality and the
// job's resolution words go by the resolution across alone (400 gives NORMAL
// and 400, any other BEST and 800, both words alike); the page items carry
// no resolution.
TEST(EdgeSinkVOLMIRA, NonSquareResolutionsGoByTheOneAcross) {
  struct Case {
    int32_t xres, yres;
    const char* quality;
    uint8_t resolution[2];  // big-endian
  };
  // 0x0320 is 800 and 0x0190 is 400. Only an xres of 400 gives NORMAL, whatever the yres is.
  const Case cases[] = {
      {600, 300, "BEST", {0x03, 0x20}},
      {300, 600, "BEST", {0x03, 0x20}},
      {400, 800, "NORMAL", {0x01, 0x90}},
      {800, 400, "BEST", {0x03, 0x20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xres << "x" << c.yres);
    FormatterJob job(volmiraSpec(), 6, 6, c.xres, c.yres);
    ASSERT_NE(job.f, nullptr);
    EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    const std::vector<Line> white(3, Line{{Solid(0, 5, 0x00FFFFFF)}});
    EXPECT_EQ(job.page(0, RGB, 6, white).endPass, 0);
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    std::vector<uint8_t> expected = bytesOf(prologue(c.quality));
    // The resolution word appears twice, on both sides of tag 0x01, and both copies hold the same
    // value.
    for (uint8_t b : {uint8_t{0x30}, uint8_t{0x02}, uint8_t{0x00}, c.resolution[0], c.resolution[1],
                      uint8_t{0x01}, c.resolution[0], c.resolution[1]})
      expected.push_back(b);
    const std::vector<uint8_t> begin = pageBegin(6, 3);
    expected.insert(expected.end(), begin.begin(), begin.end());
    // The same page record as the 12-by-5 page, except that the line count is 00 00 00 03.
    for (uint8_t b : {0x50, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x03, 0x41,
                      0x00, 0x31, 0x00, 0x1B})
      expected.push_back(b);
    const std::vector<uint8_t> end = bytesOf("%-12345X");
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(TheOutput().bytes, expected);
  }
}

}  // namespace
