// The Omba-Sep formatter: the 36-byte header and the four planes behind it,
// decoded by the reference decoder of the Omba tests; a plane spilled to its
// temporary file in its place; the page message; the spec and descriptor checks;
// failed header writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EdgeSink/Formatter/src/ES_EdgeSinkOmbaSep.h"
#include "EdgeSink/Formatter/src/ES_Paper.h"
#include "tests/EdgeSink/Formatter/FormatterJob.h"

namespace {

using namespace formatter_test;
using omba_test::CodecSetup;
using omba_test::Literal;
using omba_test::Solid;

const ES_PixelFormat CMYK = {4, 4, 0, 0};
const std::string MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkOmbaSep";

std::string fatal(int line) {
  return "EdgeSink : Fatal Error at " + MODULE + ", " + std::to_string(line) + "\n";
}

ES_SinkSpec sepSpec(int32_t tagMode = 0) {
  ES_SinkSpec spec{};
  spec.formatterId = 0x6000;
  spec.codecId = 1;
  spec.descriptor1 = {8, tagMode, CMYK};
  spec.descriptor0 = {8, tagMode, CMYK};
  return spec;
}

// Random CMYK lines; noisyPlane >= 0 gives that byte random values in every pixel
// (literal spans everywhere), so that its plane codes large.
// Tag classes are drawn from `classes`.
std::vector<Line> randomPage(uint32_t seed, int32_t width, int32_t height, int32_t noisyPlane = -1,
                             const std::vector<int32_t>& classes = {0, 1, 2, 3}) {
  std::mt19937 rng(seed);
  std::vector<Line> lines;
  for (int32_t y = 0; y < height; ++y) {
    Line l;
    for (int32_t x = 0; x < width;) {
      const int32_t n = std::min<int32_t>(width - x, 1 + static_cast<int32_t>(rng() % 9));
      const int32_t tag = classes[rng() % classes.size()];
      if (noisyPlane < 0 && rng() % 2 == 0) {
        l.spans.push_back(Solid(x, x + n - 1, static_cast<uint32_t>(rng() % 4) * 0x11223344u, tag));
      } else {
        std::vector<uint32_t> px;
        for (int32_t i = 0; i < n; ++i) {
          uint32_t v = noisyPlane < 0 ? static_cast<uint32_t>(rng()) : 0x40302010u;
          if (noisyPlane >= 0) {
            v &= ~(0xFFu << (8 * noisyPlane));
            v |= (rng() & 0xFFu) << (8 * noisyPlane);
          }
          px.push_back(v);
        }
        l.spans.push_back(Literal(x, px, tag));
      }
      x += n;
    }
    if (y > 0 && rng() % 3 == 0) l = lines.back();
    lines.push_back(l);
  }
  return lines;
}

// Checks the header and every plane of one page at `at` in the output; returns
// the offset after the page.
size_t checkPage(const std::vector<uint8_t>& out, size_t at, const std::vector<Line>& lines,
                 int32_t width, int32_t tagMode) {
  const int32_t height = static_cast<int32_t>(lines.size());
  EXPECT_GE(out.size(), at + ES_OMBASEP_HEADER_BYTES);
  if (out.size() < at + ES_OMBASEP_HEADER_BYTES) return out.size();
  EXPECT_EQ(Be32(out, at), ES_Paper_GetCode(600, 600, width, height));
  EXPECT_EQ(Be32(out, at + 4), static_cast<uint32_t>(width));
  EXPECT_EQ(Be32(out, at + 8), static_cast<uint32_t>(height));
  EXPECT_EQ(Be32(out, at + 12), 1u);
  EXPECT_EQ(Be32(out, at + 16), tagMode == 0 ? 3u : 0u);
  size_t offset = at + ES_OMBASEP_HEADER_BYTES;
  const CodecSetup setup{CMYK, tagMode, CMYK, 1};
  for (int32_t plane = 0; plane < 4; ++plane) {
    const uint32_t size = Be32(out, at + 20 + 4 * static_cast<size_t>(plane));
    EXPECT_EQ(size % 4, 0u) << "plane " << plane;
    EXPECT_LE(offset + size, out.size());
    if (offset + size > out.size()) return out.size();
    const std::vector<uint8_t> bytes(out.begin() + static_cast<int64_t>(offset),
                                     out.begin() + static_cast<int64_t>(offset + size));
    offset += size;
    const omba_test::ModelPage model = omba_test::ModelDecode(bytes, setup, width, height, plane);
    EXPECT_TRUE(model.ok) << "plane " << plane;
    if (!model.ok) continue;
    for (int32_t y = 0; y < height; ++y) {
      const std::vector<omba_test::Pixel> in = omba_test::PixelsOf(lines[static_cast<size_t>(y)], 4);
      int32_t wrong = 0;
      for (int32_t x = 0; x < width; ++x)
        if (model.lines[y][x].word != ((in[x].word >> (8 * plane)) & 0xFF)) ++wrong;
      EXPECT_EQ(wrong, 0) << "plane " << plane << " line " << y;
    }
  }
  return offset;
}

TEST(EdgeSinkOmbaSep, HeaderThenFourPlanesInOrder) {
  for (int32_t tagMode : {0, 2}) {
    SCOPED_TRACE(tagMode);
    MessageCapture messages;
    FormatterJob job(sepSpec(tagMode), 61);
    ASSERT_NE(job.f, nullptr);
    EXPECT_EQ(job.f->ops.StartJob(job.f, nullptr, 0), 0);
    // The plane tag code of the 4-component plane form has no reading for the
    // image tag's difference (3) that tells it from 0; tagged pages here keep
    // the tag byte 0 (graphics, text and background).
    const std::vector<int32_t> classes =
        tagMode == 0 ? std::vector<int32_t>{0, 1, 2, 3} : std::vector<int32_t>{0, 1, 3};
    const std::vector<Line> first = randomPage(1, 61, 9, -1, classes);
    const std::vector<Line> second = randomPage(2, 40, 5, -1, classes);
    const PageResult r1 = job.page(0, CMYK, 61, first);
    const PageResult r2 = job.page(1, CMYK, 40, second);
    for (const PageResult& r : {r1, r2}) {
      EXPECT_EQ(r.startPage, 0);
      EXPECT_EQ(r.beginPass, 0);
      EXPECT_EQ(r.endPass, 0);
      EXPECT_EQ(r.endPage, 0);
      for (int32_t put : r.putLine) EXPECT_EQ(put, 0);
    }
    EXPECT_EQ(job.f->ops.EndJob(job.f, 0), 0);
    const std::vector<uint8_t>& out = TheOutput().bytes;
    const size_t afterFirst = checkPage(out, 0, first, 61, tagMode);
    EXPECT_EQ(checkPage(out, afterFirst, second, 40, tagMode), out.size());
    // The page messages count pages from 0 and give the coded plane sizes.
    auto message = [&](int page, size_t at) {
      return "EdgeSink : Page(" + std::to_string(page) + "), Omba-Sep, " +
             std::to_string(Be32(out, at + 20)) + ", " + std::to_string(Be32(out, at + 24)) +
             ", " + std::to_string(Be32(out, at + 28)) + ", " + std::to_string(Be32(out, at + 32)) +
             " byte\n";
    };
    EXPECT_TRUE(omba_test::Posted(messages, message(0, 0)));
    EXPECT_TRUE(omba_test::Posted(messages, message(1, afterFirst)));
  }
}

TEST(EdgeSinkOmbaSep, APlaneSpilledToItsFileKeepsItsPlace) {
  // Each plane's window holds 2 x (61 + 35) x 4 bytes; 40 lines of random bytes
  // in plane 2 code to far more.
  FormatterJob job(sepSpec(), 61);
  ASSERT_NE(job.f, nullptr);
  const std::vector<Line> lines = randomPage(5, 61, 40, 2);
  const PageResult r = job.page(0, CMYK, 61, lines);
  EXPECT_EQ(r.endPass, 0);
  const std::vector<uint8_t>& out = TheOutput().bytes;
  EXPECT_GT(Be32(out, 28), 2u * (61 + 35) * 4);
  EXPECT_EQ(checkPage(out, 0, lines, 61, 0), out.size());
  // The header went out on its own, ahead of every plane.
  ASSERT_FALSE(TheOutput().calls.empty());
  EXPECT_EQ(TheOutput().calls[0], static_cast<uint32_t>(ES_OMBASEP_HEADER_BYTES));
}

TEST(EdgeSinkOmbaSep, SpecChecksAtCreate) {
  struct Case {
    const char* name;
    int32_t codec, bits, tagMode, type, line;
  };
  const Case cases[] = {
      {"codec 0", 0, 8, 0, 4, 276},         {"1-bit", 1, 1, 0, 4, 281},
      {"tag mode 8", 1, 8, 8, 4, 285},      {"tag mode 255", 1, 8, 255, 4, 285},
      {"three colour bytes", 1, 8, 0, 2, 289},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageCapture messages;
    ES_SinkSpec spec = sepSpec();
    spec.codecId = c.codec;
    spec.descriptor0 = {c.bits, c.tagMode, {c.type, 4, 0, 0}};
    FormatterJob job(spec, 16);
    EXPECT_EQ(job.f, nullptr);
    ASSERT_EQ(messages.lines().size(), 2u);
    EXPECT_EQ(messages.lines()[0], fatal(c.line));
    EXPECT_EQ(messages.lines()[1], fatal(144));
  }
}

TEST(EdgeSinkOmbaSep, APassNeedsAValidChosenDescriptor) {
  const std::vector<Line> lines(2, Line{{Solid(0, 7, 0x01020304u)}});
  {
    // No page begun: the pass is refused with -1.
    MessageCapture messages;
    FormatterJob job(sepSpec(), 8);
    ASSERT_NE(job.f, nullptr);
    const int32_t handles[2] = {OUTPUT_HANDLE, -1};
    EXPECT_EQ(job.f->ops.BeginPass(job.f, nullptr, 0, 8, 2, &CMYK, nullptr, handles, 0), -1);
    EXPECT_TRUE(omba_test::Posted(messages, fatal(347)));
  }
  {
    // Descriptor 1 (not checked at create) with three colour bytes.
    MessageCapture messages;
    ES_SinkSpec spec = sepSpec();
    spec.descriptor1 = {8, 0, {2, 4, 2, 1}};
    FormatterJob job(spec, 8);
    ASSERT_NE(job.f, nullptr);
    const PageResult r = job.page(1, {2, 4, 2, 1}, 8, lines);
    EXPECT_EQ(r.beginPass, -1);
    EXPECT_TRUE(omba_test::Posted(messages, fatal(289)));
    // Descriptor 0 still serves.
    EXPECT_EQ(job.page(0, CMYK, 8, lines).endPass, 0);
  }
}

TEST(EdgeSinkOmbaSep, AFailedHeaderWriteFailsThePage) {
  MessageCapture messages;
  FormatterJob job(sepSpec(), 8);
  ASSERT_NE(job.f, nullptr);
  TheOutput().failFrom = 0;
  const std::vector<Line> lines(3, Line{{Solid(0, 3, 0x01020304u), Literal(4, {1, 2, 3, 4})}});
  const PageResult r = job.page(0, CMYK, 8, lines);
  EXPECT_EQ(r.beginPass, 0);
  EXPECT_EQ(r.endPass, -1);
  EXPECT_TRUE(omba_test::Posted(messages, fatal(360)));
  // The next page goes out whole once the output works again.
  TheOutput() = Output();
  EXPECT_EQ(job.page(0, CMYK, 8, lines).endPass, 0);
  EXPECT_EQ(checkPage(TheOutput().bytes, 0, lines, 8, 0), TheOutput().bytes.size());
}

TEST(EdgeSinkOmbaSep, PlaneCountsMustFitTheHeader) {
  uint8_t header[ES_OMBASEP_HEADER_BYTES];
  const int64_t fits[4] = {0, 4, 0xFFFFFFFFll, 8};
  ASSERT_TRUE(ES_OmbaSepHeader_Build(header, 5, 4961, 7016, 0, fits));
  const std::vector<uint8_t> bytes(header, header + ES_OMBASEP_HEADER_BYTES);
  EXPECT_EQ(Be32(bytes, 0), 5u);
  EXPECT_EQ(Be32(bytes, 28), 0xFFFFFFFFu);
  const int64_t tooLarge[4] = {0, 0x100000000ll, 0, 0};
  EXPECT_FALSE(ES_OmbaSepHeader_Build(header, 5, 4961, 7016, 0, tooLarge));
}

// Resolutions that differ across and down the page: the header's paper code
// measures the width at the resolution across and the height at the one down.
// A4 at 600 x 300 is 4961 x 3508 (A5 landscape at 600 both ways); A5
// landscape at 300 x 600 is 2480 x 3508 (no paper at 600 or at 300 both ways).
TEST(EdgeSinkOmbaSep, NonSquareResolutionsMeasureEachSideApart) {
  struct Case {
    int32_t xres, yres, width, height;
    uint32_t paper;
  };
  for (const Case& c : {Case{600, 300, 4961, 3508, 5}, Case{300, 600, 2480, 3508, 10}}) {
    SCOPED_TRACE(testing::Message() << c.xres << "x" << c.yres);
    FormatterJob job(sepSpec(), c.width, 6, c.xres, c.yres);
    ASSERT_NE(job.f, nullptr);
    const std::vector<Line> lines(static_cast<size_t>(c.height),
                                  Line{{Solid(0, c.width - 1, 0x01020304u)}});
    EXPECT_EQ(job.page(0, CMYK, c.width, lines).endPass, 0);
    const std::vector<uint8_t>& out = TheOutput().bytes;
    ASSERT_GE(out.size(), ES_OMBASEP_HEADER_BYTES);
    EXPECT_EQ(Be32(out, 0), c.paper);
    EXPECT_EQ(Be32(out, 4), static_cast<uint32_t>(c.width));
    EXPECT_EQ(Be32(out, 8), static_cast<uint32_t>(c.height));
    EXPECT_EQ(Be32(out, 12), 1u);
    EXPECT_EQ(Be32(out, 16), 3u);
    EXPECT_EQ(out.size(), ES_OMBASEP_HEADER_BYTES + Be32(out, 20) + Be32(out, 24) + Be32(out, 28) +
                              Be32(out, 32));
  }
}

}  // namespace
