// The QPD formatter: the whole wire layout of jobs read back by a record parser
// (job header once, page records, image header with the data's length, image
// data raw or Omba-coded, image and page end, job end only after a page went
// out), raw data in the QPD layouts, Omba data through the reference decoder,
// the spec checks, and each failed or refused step.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Formatter/src/ES_EdgeSinkQPD.h"
#include "EdgeSink/Formatter/src/ES_Paper.h"
#include "tests/EdgeSink/Formatter/FormatterJob.h"

namespace {

using namespace formatter_test;
using omba_test::CodecSetup;
using omba_test::Literal;
using omba_test::Solid;

const std::string MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkQPD";
std::string fatal(int line) {
  return "EdgeSink : Fatal Error at " + MODULE + ", " + std::to_string(line) + "\n";
}

const ES_PixelFormat RGB = {2, 4, 2, 1};         // the renderer's colour pixels
const ES_PixelFormat RGB_SPARE_FIRST = {3, 4, 1, 0};
const ES_PixelFormat GRAY = {0, 1, 0, 0};
const ES_PixelFormat CMYK = {4, 4, 0, 0};

const char HEADER_TEXT[] =
    "\x1b%-12345X@JOMO=PRINTER\n@OUTR=MAINTRAY\n@CLLT=ON\n@JOOF=OFF\n@DSPR=SIMPLEX\n@TRCH=ON\n"
    "@OHPI=OFF\n@RESO=%RES%\n@CLRM=AUTO\n@DEPT=8\n@TOSA=OFF\n@IMEN=ON\n@CPPM=WORD\n@TCPR=2\n"
    "@GCPR=2\n@ICPR=3\n@TSCR=4\n@GSCR=4\n@ISCR=4\n@TGRT=OFF\n@IREC=OFF\n@TRAP=OFF\n@JOCO=1\n"
    "@STPL=OFF\n@JOAU=pagekern\n@PL>QPD\n%VYQPD-1.6.1%\n%WINNT-5.0,QPDDRV-1701.0%\n";

std::string headerText(int resolution) {
  std::string text = HEADER_TEXT;
  text.replace(text.find("%RES%"), 5, std::to_string(resolution));
  return text;
}

ES_SinkSpec qpdSpec(int32_t codec, ES_PixelFormat format0, ES_PixelFormat format1) {
  ES_SinkSpec spec{};
  spec.formatterId = 0x6002;
  spec.codecId = codec;
  spec.codecParameter = 3;  // codec 1 is written as one stream whatever this says
  spec.descriptor1 = {8, 0, format1};
  spec.descriptor0 = {8, 0, format0};
  return spec;
}

float beFloat(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = Be32(b, at);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

struct QpdPage {
  int32_t pageClass = 0, paper = 0;
  float matrix[6] = {};
  float imageMatrix[8] = {};
  int32_t width = 0, height = 0, colourFormat = 0, coding = 0, fixed[4] = {};
  int32_t length = 0;
  std::vector<uint8_t> data;
};
struct QpdJob {
  std::string header;  // empty when the job has none
  std::vector<QpdPage> pages;
  bool jobEnd = false;
};

// Reads a job from the wire; nullopt (with a gtest failure) when a record is not
// where the language puts it.
std::optional<QpdJob> parse(const std::vector<uint8_t>& b) {
  QpdJob job;
  size_t at = 0;
  auto expect = [&](std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) {
      if (at >= b.size() || b[at] != v) {
        ADD_FAILURE() << "byte " << at << " is not " << int(v);
        return false;
      }
      ++at;
    }
    return true;
  };
  if (!b.empty() && b[0] == 0x1B) {
    const std::string end = "%WINNT-5.0,QPDDRV-1701.0%\n";
    const std::string all(b.begin(), b.end());
    const size_t stop = all.find(end);
    if (stop == std::string::npos) {
      ADD_FAILURE() << "header text without its last line";
      return std::nullopt;
    }
    job.header = all.substr(0, stop + end.size());
    at = job.header.size();
    if (!expect({0x45, 0x41, 0x91})) return std::nullopt;
  }
  while (at < b.size()) {
    if (b.size() - at == 2) {
      if (!expect({0x45, 0x42})) return std::nullopt;
      job.jobEnd = true;
      break;
    }
    QpdPage p;
    if (!expect({0x45, 0x63})) return std::nullopt;
    if (at + 3 > b.size()) return std::nullopt;
    p.pageClass = b[at];
    if (b[at + 1] != 0) ADD_FAILURE() << "page begin byte 3";
    p.paper = b[at + 2];
    at += 3;
    if (!expect({0x41, 0x61})) return std::nullopt;
    for (float& v : p.matrix) {
      v = beFloat(b, at);
      at += 4;
    }
    if (!expect({0x41, 0x52, 0x41, 0x4C, 0x02, 0x00, 0x00, 0x00, 0xCC, 0x41, 0x4A, 0x01, 0x43,
                 0x71}))
      return std::nullopt;
    for (float& v : p.imageMatrix) {
      v = beFloat(b, at);
      at += 4;
    }
    p.width = static_cast<int32_t>(Be16(b, at));
    p.height = static_cast<int32_t>(Be16(b, at + 2));
    p.fixed[0] = b.at(at + 4);
    p.fixed[1] = b.at(at + 5);
    p.colourFormat = b.at(at + 6);
    p.fixed[2] = b.at(at + 7);
    p.fixed[3] = b.at(at + 8);
    p.coding = b.at(at + 9);
    p.length = static_cast<int32_t>(Be32(b, at + 10));
    at += 14;
    if (p.length < 0 || at + static_cast<size_t>(p.length) > b.size()) {
      ADD_FAILURE() << "image data past the end";
      return std::nullopt;
    }
    p.data.assign(b.begin() + static_cast<int64_t>(at),
                  b.begin() + static_cast<int64_t>(at) + p.length);
    at += static_cast<size_t>(p.length);
    if (!expect({0x46, 0x42, 0x45, 0x44})) return std::nullopt;
    job.pages.push_back(p);
  }
  return job;
}

std::vector<Line> randomLines(uint32_t seed, int32_t width, int32_t height, int32_t bytes) {
  std::mt19937 rng(seed);
  const uint32_t mask = bytes == 1 ? 0xFFu : 0xFFFFFFFFu;
  std::vector<Line> lines;
  for (int32_t y = 0; y < height; ++y) {
    Line l;
    for (int32_t x = 0; x < width;) {
      const int32_t n = std::min<int32_t>(width - x, 1 + static_cast<int32_t>(rng() % 7));
      if (rng() % 2 == 0) {
        l.spans.push_back(Solid(x, x + n - 1, static_cast<uint32_t>(rng()) & mask));
      } else {
        std::vector<uint32_t> px;
        for (int32_t i = 0; i < n; ++i) px.push_back(static_cast<uint32_t>(rng()) & mask);
        l.spans.push_back(Literal(x, px));
      }
      x += n;
    }
    if (y > 0 && rng() % 3 == 0) l = lines.back();
    lines.push_back(l);
  }
  return lines;
}

// The raw image data of a page: every pixel's bytes in the QPD layout, picked
// from the renderer's pixel by `pick` (renderer byte index per QPD byte).
std::vector<uint8_t> rawData(const std::vector<Line>& lines, int32_t bytes,
                             const std::vector<int32_t>& pick) {
  std::vector<uint8_t> out;
  for (const Line& l : lines)
    for (const omba_test::Pixel& p : omba_test::PixelsOf(l, bytes))
      for (int32_t i : pick) out.push_back(static_cast<uint8_t>(p.word >> (8 * i)));
  return out;
}

void checkMatrix(const QpdPage& p, float xres, float yres) {
  EXPECT_EQ(p.matrix[0], 72.0f / xres);
  EXPECT_EQ(p.matrix[1], 0.0f);
  EXPECT_EQ(p.matrix[2], 0.0f);
  EXPECT_EQ(p.matrix[3], -72.0f / yres);
  EXPECT_EQ(p.matrix[4], 0.0f);
  EXPECT_EQ(p.matrix[5], 72.0f * static_cast<float>(p.height) / yres);
  const float image[8] = {0, 0, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p.imageMatrix[i], image[i]);
  EXPECT_EQ(p.fixed[0], 1);
  EXPECT_EQ(p.fixed[1], 2);
  EXPECT_EQ(p.fixed[2], 1);
  EXPECT_EQ(p.fixed[3], 8);
}

struct RawCase {
  const char* name;
  ES_PixelFormat renderer;
  ES_PixelFormat descriptor;
  int32_t bytes;
  std::vector<int32_t> pick;
  int32_t pageClass, colourFormat;
};

TEST(EdgeSinkQPD, UncompressedJobsOfOneAndTwoPages) {
  const RawCase cases[] = {
      {"colour, spare byte last", RGB, RGB, 4, {0, 1, 2}, 2, 4},
      {"colour, spare byte first", RGB_SPARE_FIRST, RGB_SPARE_FIRST, 4, {3, 2, 1}, 2, 4},
      {"gray", GRAY, GRAY, 1, {0}, 1, 3},
      {"four components", CMYK, CMYK, 4, {3, 2, 1, 0}, 2, 1},
  };
  for (const RawCase& c : cases) {
    for (int32_t pages : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", pages " + std::to_string(pages));
      // Gray pages come from descriptor 1 (the check wants colour on descriptor 0).
      const int32_t flag = c.renderer.type == 0 ? 1 : 0;
      FormatterJob job(qpdSpec(0, c.renderer.type == 0 ? RGB : c.descriptor, c.descriptor), 50);
      ASSERT_NE(job.f, nullptr);
      EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
      std::vector<std::vector<Line>> content;
      for (int32_t p = 0; p < pages; ++p) {
        content.push_back(randomLines(10 + p, 50 - 7 * p, 6 + p, c.bytes));
        const PageResult r = job.page(flag, c.renderer, 50 - 7 * p, content.back());
        EXPECT_EQ(r.beginPass, 0);
        EXPECT_EQ(r.endPass, 0);
        for (int32_t put : r.putLine) EXPECT_EQ(put, 0);
      }
      EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
      const std::optional<QpdJob> read = parse(TheOutput().bytes);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->header, headerText(600));
      EXPECT_TRUE(read->jobEnd);
      ASSERT_EQ(read->pages.size(), static_cast<size_t>(pages));
      for (int32_t p = 0; p < pages; ++p) {
        const QpdPage& page = read->pages[static_cast<size_t>(p)];
        EXPECT_EQ(page.pageClass, c.pageClass);
        EXPECT_EQ(page.paper, 6);
        EXPECT_EQ(page.width, 50 - 7 * p);
        EXPECT_EQ(page.height, 6 + p);
        EXPECT_EQ(page.colourFormat, c.colourFormat);
        EXPECT_EQ(page.coding, 1);
        checkMatrix(page, 600, 600);
        EXPECT_EQ(page.data, rawData(content[static_cast<size_t>(p)], c.bytes, c.pick));
      }
    }
  }
}

TEST(EdgeSinkQPD, OmbaCodedPages) {
  for (const ES_PixelFormat& format : {RGB, CMYK}) {
    SCOPED_TRACE(format.type);
    FormatterJob job(qpdSpec(1, format, format), 50, 6, 1200, 1200);
    ASSERT_NE(job.f, nullptr);
    EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    const std::vector<Line> first = randomLines(3, 50, 7, 4);
    const std::vector<Line> second = randomLines(4, 31, 5, 4);
    EXPECT_EQ(job.page(0, format, 50, first).endPass, 0);
    EXPECT_EQ(job.page(0, format, 31, second).endPass, 0);
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    const std::optional<QpdJob> read = parse(TheOutput().bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->header, headerText(1200));
    ASSERT_EQ(read->pages.size(), 2u);
    // Colour lines are coded as the renderer made them; four-component lines
    // after their rearrangement into the QPD order (bytes reversed).
    const ES_PixelFormat qpd = format.type == 4 ? ES_PixelFormat{4, 4, 0, 2}
                                                : ES_PixelFormat{2, 3, 0, 1};
    const ES_PixelFormat pass = format.type == 4 ? qpd : format;
    const CodecSetup setup{qpd, 0, pass};
    size_t index = 0;
    for (const std::vector<Line>* lines : {&first, &second}) {
      const QpdPage& page = read->pages[index++];
      EXPECT_EQ(page.coding, 8);
      EXPECT_EQ(page.colourFormat, format.type == 4 ? 1 : 4);
      checkMatrix(page, 1200, 1200);
      const int32_t width = page.width;
      const omba_test::ModelPage model =
          omba_test::ModelDecode(page.data, setup, width, static_cast<int32_t>(lines->size()));
      ASSERT_TRUE(model.ok);
      for (size_t y = 0; y < lines->size(); ++y) {
        std::vector<omba_test::Pixel> in = omba_test::PixelsOf((*lines)[y], 4);
        for (int32_t x = 0; x < width; ++x) {
          omba_test::Pixel p = in[static_cast<size_t>(x)];
          if (format.type == 4) p.word = __builtin_bswap32(p.word);
          EXPECT_EQ(model.lines[y][static_cast<size_t>(x)].word,
                    omba_test::Coded(setup, p).word)
              << "line " << y << " x " << x;
        }
      }
    }
  }
}

TEST(EdgeSinkQPD, AnA4PageBeginsWithItsPaperCode) {
  FormatterJob job(qpdSpec(1, RGB, RGB), 4961, 4);
  ASSERT_NE(job.f, nullptr);
  std::vector<Line> lines(7016, Line{{Solid(0, 4960, 0x00FFFFFF)}});
  EXPECT_EQ(job.page(0, RGB, 4961, lines).endPass, 0);
  const std::vector<uint8_t>& out = TheOutput().bytes;
  const size_t begin = headerText(600).size() + 3;
  ASSERT_GT(out.size(), begin + 5);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + begin, out.begin() + begin + 5),
            (std::vector<uint8_t>{0x45, 0x63, 0x02, 0x00, 0x05}));
  const std::optional<QpdJob> read = parse(out);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->pages.at(0).colourFormat, 4);
  EXPECT_EQ(read->pages.at(0).height, 7016);
}

TEST(EdgeSinkQPD, ASpilledPageStillFollowsItsRecords) {
  // The spool window holds one line of 20 pixels; 30 raw lines overflow it.
  FormatterJob job(qpdSpec(0, RGB, RGB), 20);
  ASSERT_NE(job.f, nullptr);
  const std::vector<Line> lines = randomLines(8, 20, 30, 4);
  EXPECT_EQ(job.page(0, RGB, 20, lines).endPass, 0);
  const std::optional<QpdJob> read = parse(TheOutput().bytes);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->pages.size(), 1u);
  EXPECT_EQ(read->pages[0].data, rawData(lines, 4, {0, 1, 2}));
  EXPECT_FALSE(read->jobEnd);  // no EndJob yet
}

TEST(EdgeSinkQPD, SpecChecksAtCreate) {
  struct Case {
    const char* name;
    int32_t codec, bits1, bits0, tag1, tag0, type1, type0, xres;
    int line;
  };
  const Case cases[] = {
      {"codec 2", 2, 8, 8, 0, 0, 2, 2, 600, 366},
      {"1-bit descriptor 1", 0, 1, 8, 0, 0, 2, 2, 600, 371},
      {"1-bit descriptor 0", 0, 8, 1, 0, 0, 2, 2, 600, 371},
      {"tagged descriptor 1", 0, 8, 8, 8, 0, 2, 2, 600, 376},
      {"tagged descriptor 0", 0, 8, 8, 0, 255, 2, 2, 600, 376},
      {"gray on descriptor 0, colour on 1", 0, 8, 8, 0, 0, 2, 0, 600, 384},
      {"type 1 on descriptor 1", 0, 8, 8, 0, 0, 1, 2, 600, 427},
      {"type 5 on descriptor 0, gray on 1", 0, 8, 8, 0, 0, 0, 5, 600, 454},
      {"300 dpi", 0, 8, 8, 0, 0, 2, 2, 300, 392},
      {"400 dpi", 1, 8, 8, 0, 0, 2, 2, 400, 392},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageCapture messages;
    ES_SinkSpec spec = qpdSpec(c.codec, {c.type0, 4, 2, 1}, {c.type1, 4, 2, 1});
    spec.descriptor1.bitsPerComponent = c.bits1;
    spec.descriptor0.bitsPerComponent = c.bits0;
    spec.descriptor1.tagMode = c.tag1;
    spec.descriptor0.tagMode = c.tag0;
    FormatterJob job(spec, 8, 6, c.xres, 600);
    EXPECT_EQ(job.f, nullptr);
    ASSERT_EQ(messages.lines().size(), 2u);
    EXPECT_EQ(messages.lines()[0], fatal(c.line));
    EXPECT_EQ(messages.lines()[1], fatal(235));
  }
}

TEST(EdgeSinkQPD, AJobWithoutAPageHasNoJobEnd) {
  FormatterJob job(qpdSpec(0, RGB, RGB), 8);
  ASSERT_NE(job.f, nullptr);
  EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
  EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
  EXPECT_TRUE(TheOutput().bytes.empty());
}

TEST(EdgeSinkQPD, APassWithoutAChosenDescriptorIsRefused) {
  MessageCapture messages;
  FormatterJob job(qpdSpec(0, RGB, RGB), 8);
  ASSERT_NE(job.f, nullptr);
  const int32_t handles[2] = {OUTPUT_HANDLE, -1};
  EXPECT_EQ(job.f->ops.BeginPass(job.f, nullptr, 0, 8, 2, &RGB, nullptr, handles, 0), -1);
  EXPECT_TRUE(omba_test::Posted(messages, fatal(516)));
  // A renderer format of another type than the page's has no component map.
  const PageResult r = job.page(0, CMYK, 8, {});
  EXPECT_EQ(r.beginPass, -1);
  EXPECT_TRUE(omba_test::Posted(messages, fatal(522)));
}

TEST(EdgeSinkQPD, AFailedFirstPageLeavesTheHeaderToTheNextOne) {
  for (int32_t codec : {0, 1}) {
    SCOPED_TRACE(codec);
    MessageCapture messages;
    FormatterJob job(qpdSpec(codec, RGB, RGB), 16);
    ASSERT_NE(job.f, nullptr);
    EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    const std::vector<Line> lines = randomLines(6, 16, 4, 4);
    // Too few lines: nothing of the page goes out.
    const PageResult shortPage = job.page(0, RGB, 16, lines, 4, 3);
    EXPECT_EQ(shortPage.endPass, -1);
    EXPECT_TRUE(omba_test::Posted(messages, fatal(571)));
    EXPECT_TRUE(TheOutput().bytes.empty());
    // The records cannot be written: the page fails, nothing counts as sent.
    TheOutput().failFrom = 0;
    EXPECT_EQ(job.page(0, RGB, 16, lines).endPass, -1);
    EXPECT_TRUE(omba_test::Posted(messages, fatal(590)));
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);  // no job end for a job nothing of went out
    EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    // The next page carries the header and job begin.
    TheOutput() = Output();
    EXPECT_EQ(job.page(0, RGB, 16, lines).endPass, 0);
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    const std::optional<QpdJob> read = parse(TheOutput().bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->header, headerText(600));
    EXPECT_EQ(read->pages.size(), 1u);
    EXPECT_TRUE(read->jobEnd);
  }
}

TEST(EdgeSinkQPD, FailedDeliveriesAreReported) {
  const std::vector<Line> lines = randomLines(7, 16, 4, 4);
  {
    // The records go out, the image data does not: the page fails.
    FormatterJob job(qpdSpec(0, RGB, RGB), 16);
    ASSERT_NE(job.f, nullptr);
    TheOutput().failFrom = 1;
    EXPECT_NE(job.page(0, RGB, 16, lines).endPass, 0);
    // The header went out with those records: the job end follows it.
    TheOutput().failFrom = -1;
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    const std::vector<uint8_t>& out = TheOutput().bytes;
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 2, out.end()), (std::vector<uint8_t>{0x45, 0x42}));
  }
  {
    // The job end cannot be written.
    MessageCapture messages;
    FormatterJob job(qpdSpec(0, RGB, RGB), 16);
    ASSERT_NE(job.f, nullptr);
    EXPECT_EQ(job.page(0, RGB, 16, lines).endPass, 0);
    TheOutput().failFrom = static_cast<int32_t>(TheOutput().calls.size());
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), -1);
    EXPECT_TRUE(omba_test::Posted(messages, fatal(640)));
  }
}

// Resolutions that differ across and down the page: the header's resolution
// goes by the one across; the page matrix scales each axis by its own (72 / x
// across, -72 / y down, the top of the page at 72 x height / y); the paper
// code measures each side at its own resolution (an A4 page at 600 x 300 is
// 4961 x 3508; measured at 600 across and down it would be A5 landscape, at
// 300 both ways A3 landscape). 300 across is not a resolution of the language:
// refused at create.
TEST(EdgeSinkQPD, NonSquareResolutionsScaleEachAxisApart) {
  struct Case {
    int32_t xres, yres, width, height;
    int32_t paper;
    float matrix[6];
  };
  const Case cases[] = {
      {600, 300, 4961, 3508, 5, {0.12f, 0, 0, -0.24f, 0, 841.92f}},
      {1200, 600, 50, 7, 6, {0.06f, 0, 0, -0.12f, 0, 0.84f}},
      {600, 1200, 50, 7, 6, {0.12f, 0, 0, -0.06f, 0, 0.42f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xres << "x" << c.yres);
    FormatterJob job(qpdSpec(1, RGB, RGB), c.width, 4, c.xres, c.yres);
    ASSERT_NE(job.f, nullptr);
    EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    const std::vector<Line> lines(static_cast<size_t>(c.height),
                                  Line{{Solid(0, c.width - 1, 0x00FFFFFF)}});
    EXPECT_EQ(job.page(0, RGB, c.width, lines).endPass, 0);
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    const std::optional<QpdJob> read = parse(TheOutput().bytes);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->header, headerText(c.xres));
    ASSERT_EQ(read->pages.size(), 1u);
    const QpdPage& page = read->pages[0];
    EXPECT_EQ(page.paper, c.paper);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(page.matrix[i], c.matrix[i]) << "element " << i;
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
  }
  MessageCapture messages;
  FormatterJob refused(qpdSpec(1, RGB, RGB), 8, 6, 300, 600);
  EXPECT_EQ(refused.f, nullptr);
  EXPECT_TRUE(omba_test::Posted(messages, fatal(392)));
}

}  // namespace
