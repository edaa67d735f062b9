// Every output format of the sample host, decoded back and compared with the
// pixels its formatter was handed. The host draws its five-page job (shapes,
// paths under both rules, clips, strokes, images, a mask, patterns, text,
// raster-operation idioms) at 100 dpi (the fax job at 150, the QPD job at
// 600), once in the format and once as the span dump of the lines the
// format's formatter is handed (the same render and descriptor formats, bits,
// tag mode, chain and filter list, no codec: --spans). The dump, read by its
// own reader, gives the reference pixels. One table holds a case a format
// (and two more for the rate-controlled codec's modes), and a case a format
// at a resolution that differs across and down the page (the page's width
// and height scaling apart): 120 x 60 or 60 x 120, the QPD job at 600 x 100
// (it takes 600 and 1200 across), the fax job at 200 x 100 (the standard fax
// resolution; its screen goes by the sum, 300). No format refuses one. An
// across resolution of 100 is not used there: the job layer swaps such a
// pair at the first page (100 x 200 becomes 200 x 100).
//
// How each format is read back and compared:
// - omba, omba-sep, qpd: the Omba page framing (16-byte header, the 36-byte
//   separation header and its plane sizes, the QPD text header and records)
//   read here, the line code by the tests' own Omba code reader; exact,
//   components and tag bytes; the A4 paper code at every resolution, and the
//   QPD page matrix (72 / x, -72 / y, 72 x height / y). QPD takes only 600
//   and 1200 dpi across: its job runs at 600.
// - mirol: the rate-controlled codec's pages (the Omba line code) by the same
//   reader. With the job's rate table the pages meet their targets in the
//   lossless mode; the job is also run restricted to that mode (quality 0,
//   codec parameter 0xFF000000). Both are compared exactly. Restricted to the
//   lossy image-reduction mode, image pixels are compared within the largest
//   near-match tolerance of the mode's parameter sets, the rest exactly.
// - omba2, qseg2: the plane files (header, then the code) by the tests'
//   Omba2 and QSEG2 decoders; exact.
// - vantor: the device stream by the device-stream reader, its one raster
//   record's Omba2 plane by the Omba2 decoder; exact.
// - vantor-tuned: the same, on the second description; compared exactly
//   with the handed page put through a plain model of the device's trapping,
//   edge enhancement and digital filter, written from their rules, with the
//   sample library's tables.
// - kvr-fax: the fax stream by the device-stream reader, each page's JBIG
//   stripes by jbigkit's decoder; compared exactly with the handed gray page
//   fitted to the fax line and screened, both modelled here from the fitting
//   and screening rules (8 mm of lines cut, the page centred on the fax
//   width, the sample library's 8 x 8 screen).
// - pdf, pdf-cmyk: the image stream of each page by qpdf, its dictionary by
//   poppler's pdfimages; exact, in the PDF's component order. The page is A4
//   in points at every resolution (pdfinfo) and its image shows at the job's
//   pixels per inch across and down (pdfimages).
// - pdf-1bit: the same readers; compared exactly with the handed CMYK page
//   error-diffused by the plain model of the diffusion (one plane per ink)
//   and joined into 4-bit pixels.
// - bmp: the raster and tag pictures by netpbm's bmptopnm; exact.
// - spandump: the job's own dump by the dump reader, checked against the BMP
//   pictures of the same job read by netpbm; exact.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EdgeSink/Codec/VolmiraTestDecoder.h"
#include "EdgeSink/DiffusionModel.h"
#include "EdgeSink2/Omba2/Omba2Oracle.h"
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"
#include "devices/JbigOracle.h"
#include "support/DeviceFilterModel.h"
#include "support/DeviceStreamReader.h"
#include "support/ExternalTools.h"
#include "support/OmbaCodeReader.h"
#include "support/SampleResourceTable.h"
#include "support/SpanDumpReader.h"
#include "support/TestDirectory.h"

namespace {

constexpr int PAGES = 5;
// The job's resolution: every drawing of the job at a fraction of the pixels.
constexpr const char* DPI = "100";
// The fax job's screen goes by the sum of the resolutions; the sample library
// has the screens of 300, 400, 800 and 1200.
constexpr const char* FAX_DPI = "150";

std::string buildDirectory() {
  const char* build = std::getenv("PK_BUILD_DIR");
  return build != nullptr ? build : PK_BUILD_DIR;
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Runs the host on the job at a resolution ("100", or across x down as
// "120x60"); its output (empty with a failure when the host failed).
std::vector<uint8_t> runHost(const std::string& format, const std::string& output,
                             const std::string& resolution, const std::string& extra = "") {
  int status = 0;
  const std::string said =
      RunCommand(buildDirectory() + "/examples/sample_host --format " + format + " --output " +
                     output + " --resolution " + resolution + " " + extra + " 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("5 of 5 pages"), std::string::npos) << said;
  EXPECT_NE(said.find("all taken"), std::string::npos) << said;
  return status == 0 ? ReadFileBytes(output) : std::vector<uint8_t>{};
}

// Counts pixels that differ from the reference; tells the first few.
class Differences {
 public:
  explicit Differences(int page) : page_(page) {}
  ~Differences() { EXPECT_EQ(count_, 0) << "pixels of page " << page_ + 1 << " differ"; }
  // what names the value, with its index when index is not negative.
  void compare(int x, int y, const char* what, uint32_t got, uint32_t expected, int index = -1) {
    if (got == expected) return;
    if (count_++ < 5)
      ADD_FAILURE() << "page " << page_ + 1 << ", pixel " << x << "," << y << ", " << what
                    << (index >= 0 ? " " + std::to_string(index) : "") << ": " << std::hex << got
                    << " against " << expected;
  }
  int64_t count() const { return count_; }

 private:
  int page_;
  int64_t count_ = 0;
};

uint32_t bytesWord(const uint8_t* p, int n) {
  uint32_t w = 0;
  for (int i = 0; i < n; ++i) w = w << 8 | p[i];
  return w;
}

// A table of the sample host's resource library.
std::vector<uint8_t> resourceTable(int32_t type, int32_t number, size_t bytes) {
  return SampleResourceTable(buildDirectory(), type, number, bytes);
}

// The tag byte a class stands for: the image class 0xFF, the others 0.
uint32_t tagByte(int tagClass) { return tagClass == 2 ? 0xFFu : 0u; }

// For each byte of the target pixel format, the byte of the source format
// holding the same component (-1: none); written from the components' places
// in each format (type 4 by order; types 2 and 3 by the fourth byte's place
// and the order).
std::array<int, 4> componentMap(const std::array<int, 4>& from, const std::array<int, 4>& to) {
  const auto identity = [](const std::array<int, 4>& f) -> std::array<int, 4> {
    if (f[0] == 4) {
      static constexpr int INKS[4][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {3, 2, 1, 0}, {0, 1, 2, -3}};
      return {INKS[f[3]][0], INKS[f[3]][1], INKS[f[3]][2], INKS[f[3]][3]};
    }
    static constexpr int COLOURS[3][2][4] = {{{0, 1, 2, -3}, {2, 1, 0, -3}},
                                             {{-1, 0, 1, 2}, {-1, 2, 1, 0}},
                                             {{0, 1, 2, -1}, {2, 1, 0, -1}}};
    const int* row = COLOURS[f[2]][f[3]];
    return {row[0], row[1], row[2], row[3]};
  };
  const std::array<int, 4> a = identity(from), b = identity(to);
  std::array<int, 4> map{-1, -1, -1, -1};
  for (int i = 0; i < to[1]; ++i)
    for (int j = 0; j < from[1]; ++j)
      if (a[j] == b[i] && b[i] >= 0) {
        map[i] = j;
        break;
      }
  return map;
}

class Fidelity;
// One case of the table: the format's name, its check, which runs the job
// and compares what it reads back, and the job's resolution.
struct FormatCase {
  const char* name;
  void (Fidelity::*check)();
  const char* resolution = DPI;
};

class Fidelity : public ::testing::TestWithParam<FormatCase> {
 public:
  // The checks, one a format (two more for the rate-controlled codec's modes).
  void Omba();
  void OmbaSep();
  void Qpd();
  void Volmira();
  void Mirol();
  void MirolImageReductionWithinTolerance();
  void MirolLosslessModeOnly();
  void Omba2() { PlaneFiles(false); }
  void Qseg2() { PlaneFiles(true); }
  void Vantor();
  void VantorTuned();
  void KvrFax();
  void PdfRgb() { Pdf("pdf"); }
  void PdfCmyk() { Pdf("pdf-cmyk"); }
  void PdfOneBit();
  void Bmp();
  void SpanDumpFile();

 protected:
  void PlaneFiles(bool qseg2);
  void Pdf(const std::string& format);

  // The case's resolution across and down the page.
  int xres() const { return std::atoi(GetParam().resolution); }
  int yres() const {
    const char* by = std::strchr(GetParam().resolution, 'x');
    return by != nullptr ? std::atoi(by + 1) : xres();
  }

  // The job in the format and the span dump of what its formatter is handed,
  // at the case's resolution. extra: more options of the host.
  void run(const std::string& format, const std::string& extra = "") {
    const std::string resolution = GetParam().resolution;
    output_ = directory_.path() + "job." + format;
    bytes_ = runHost(format, output_, resolution, extra);
    const std::vector<uint8_t> spans =
        runHost(format, directory_.path() + "handed.spans", resolution, extra + " --spans");
    dump_ = ReadSpanDump(spans);
    ASSERT_TRUE(dump_.ok) << dump_.error;
    ASSERT_EQ(dump_.pages.size(), size_t{PAGES});
    EXPECT_EQ(dump_.xResolution, xres());
    EXPECT_EQ(dump_.yResolution, yres());
    expectA4(dump_);
    ASSERT_FALSE(bytes_.empty());
  }

  // The host's page: A4 (4960 x 7016 at 600 dpi) cut to whole pixels, its
  // width at the resolution across, its height at the one down.
  static void expectA4(const SpanDump& dump) {
    for (const DumpPage& d : dump.pages) {
      EXPECT_EQ(d.width, 4960 * dump.xResolution / 600);
      EXPECT_EQ(d.height, 7016 * dump.yResolution / 600);
    }
  }
  const DumpPage& handed(int page) const { return dump_.pages[static_cast<size_t>(page)]; }

  // Compares decoded pixels (component bytes of the format at each place of
  // the handed pixel) with the handed page; tag bytes too when tags is set.
  void expectPage(int page, const OmbaCodePage& decoded, const std::vector<int>& places,
                  bool tags) {
    const DumpPage& d = handed(page);
    ASSERT_TRUE(decoded.ok) << "page " << page + 1 << ": " << decoded.error;
    ASSERT_EQ(decoded.width, d.width);
    ASSERT_EQ(decoded.height, d.height);
    Differences differences(page);
    const size_t n = places.size();
    std::vector<uint8_t> want(static_cast<size_t>(d.width) * n + 1), wantTags(static_cast<size_t>(d.width));
    for (int y = 0; y < d.height; ++y) {
      const std::vector<uint8_t> row = d.row(y);
      if (n == 3 && places[0] == 0 && places[1] == 1 && places[2] == 2 && d.bytesPerPixel() == 4) {
        // The first three bytes of each pixel: four bytes copied a pixel, the
        // next copy overwriting the fourth (want has one to spare).
        for (int x = 0; x < d.width; ++x)
          std::memcpy(&want[static_cast<size_t>(x) * 3], &row[static_cast<size_t>(x) * 4], 4);
      } else {
        for (int x = 0; x < d.width; ++x)
          for (size_t k = 0; k < n; ++k)
            want[static_cast<size_t>(x) * n + k] = row[static_cast<size_t>(x) * d.bytesPerPixel() + places[k]];
      }
      const uint8_t* gotTags = decoded.tags.data() + static_cast<size_t>(y) * d.width;
      if (tags) {
        const std::vector<uint8_t> classes = d.tagRow(y);
        for (int x = 0; x < d.width; ++x) wantTags[static_cast<size_t>(x)] = static_cast<uint8_t>(tagByte(classes[static_cast<size_t>(x)]));
      }
      if (std::memcmp(decoded.at(0, y), want.data(), static_cast<size_t>(d.width) * n) == 0 &&
          (!tags || std::memcmp(gotTags, wantTags.data(), wantTags.size()) == 0))
        continue;
      for (int x = 0; x < d.width; ++x) {
        for (size_t k = 0; k < n; ++k)
          differences.compare(x, y, "byte", decoded.at(x, y)[k], want[static_cast<size_t>(x) * n + k], places[k]);
        if (tags) differences.compare(x, y, "tag", gotTags[x], wantTags[static_cast<size_t>(x)]);
      }
    }
  }

  // Compares Omba2 or QSEG2 units with the handed page's four bytes.
  void expectUnits(int page, const Omba2OracleImage& image) {
    const DumpPage& d = handed(page);
    ASSERT_TRUE(image.ok) << "page " << page + 1 << ": " << image.error;
    ASSERT_EQ(image.units.size(), static_cast<size_t>(d.height));
    Differences differences(page);
    for (int y = 0; y < d.height; ++y) {
      const std::vector<uint8_t> row = d.row(y);
      ASSERT_EQ(image.units[static_cast<size_t>(y)].size(), static_cast<size_t>(d.width));
      if (std::memcmp(image.units[static_cast<size_t>(y)].data(), row.data(), row.size()) == 0) continue;
      for (int x = 0; x < d.width; ++x)
        differences.compare(x, y, "pixel",
                            bytesWord(image.units[static_cast<size_t>(y)][static_cast<size_t>(x)].data(), 4),
                            bytesWord(row.data() + 4 * static_cast<size_t>(x), 4));
    }
  }

  TestDirectory directory_;
  std::string output_;
  std::vector<uint8_t> bytes_;
  SpanDump dump_;
};

// Omba pages: a 16-byte header (mark, width, height, bits per pixel 32) and
// the page's line code, four ink bytes and a tag-byte difference a literal.
void Fidelity::Omba() {
  ASSERT_NO_FATAL_FAILURE(run("omba"));
  size_t at = 0;
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    ASSERT_LE(at + 16, bytes_.size());
    EXPECT_EQ(be32(bytes_, at), 0xC2C0CFBAu);
    EXPECT_EQ(be32(bytes_, at + 4), static_cast<uint32_t>(d.width));
    EXPECT_EQ(be32(bytes_, at + 8), static_cast<uint32_t>(d.height));
    EXPECT_EQ(be32(bytes_, at + 12), 32u);
    OmbaCodeSetup setup;
    setup.width = d.width;
    setup.height = d.height;
    setup.components = 4;
    setup.tagMode = 8;
    const OmbaCodePage decoded = ReadOmbaCode(bytes_, at + 16, setup);
    expectPage(page, decoded, {0, 1, 2, 3}, true);
    at += 16 + decoded.bytesRead;
  }
  EXPECT_EQ(at, bytes_.size());
}

// Omba separations: per page a 36-byte header (paper code, width, height, 1,
// 3 for no tags, the four plane sizes), then four plane streams, plane k
// carrying ink byte k of every literal.
void Fidelity::OmbaSep() {
  ASSERT_NO_FATAL_FAILURE(run("omba-sep"));
  size_t at = 0;
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    ASSERT_LE(at + 36, bytes_.size());
    EXPECT_EQ(be32(bytes_, at), 5u);  // A4 portrait at every resolution
    EXPECT_EQ(be32(bytes_, at + 4), static_cast<uint32_t>(d.width));
    EXPECT_EQ(be32(bytes_, at + 8), static_cast<uint32_t>(d.height));
    EXPECT_EQ(be32(bytes_, at + 12), 1u);
    EXPECT_EQ(be32(bytes_, at + 16), 3u);
    size_t plane = at + 36;
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE("plane " + std::to_string(k));
      const size_t size = be32(bytes_, at + 20 + 4 * static_cast<size_t>(k));
      OmbaCodeSetup setup;
      setup.width = d.width;
      setup.height = d.height;
      setup.components = 4;
      setup.planeForm = true;
      const OmbaCodePage decoded = ReadOmbaCode(bytes_, plane, setup);
      expectPage(page, decoded, {k}, false);
      EXPECT_EQ(decoded.bytesRead, size);
      plane += size;
    }
    at = plane;
  }
  EXPECT_EQ(at, bytes_.size());
}

// QPD: the text job header, the job-begin record, per page the page-begin,
// matrix and attribute records, the image header with the data's length, the
// Omba-coded data (three colour bytes a literal), and the page-end records;
// the job-end record last.
void Fidelity::Qpd() {
  ASSERT_NO_FATAL_FAILURE(run("qpd"));
  const std::string text(bytes_.begin(), bytes_.end());
  const std::string intro = "%VYQPD-1.6.1%\n%WINNT-5.0,QPDDRV-1701.0%\n";
  size_t at = text.find(intro);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.compare(0, 23, "\x1b%-12345X@JOMO=PRINTER\n"), 0);
  EXPECT_NE(text.find("@RESO=" + std::to_string(xres()) + "\n"), std::string::npos);
  EXPECT_LT(text.find("@PL>QPD\n"), at);
  at += intro.size();
  ASSERT_EQ(text.compare(at, 3, "EA\x91"), 0);
  at += 3;
  for (int page = 0; page < PAGES; ++page) {
    SCOPED_TRACE(page + 1);
    const DumpPage& d = handed(page);
    ASSERT_EQ(text.compare(at, 2, "Ec"), 0) << at;
    EXPECT_EQ(bytes_[at + 2], 2);  // three-byte colour pixels
    EXPECT_EQ(bytes_[at + 4], 5);  // A4 portrait
    at += 5;
    ASSERT_EQ(text.compare(at, 2, "Aa"), 0);
    // Device pixels to 1/72 inch, y turned over, the origin at the page's top.
    const float x = static_cast<float>(xres()), y = static_cast<float>(yres());
    const float top = 72.0f * static_cast<float>(d.height) / y;
    const float matrix[6] = {72.0f / x, 0, 0, -72.0f / y, 0, top};
    for (size_t k = 0; k < 6; ++k) {
      const uint32_t bits = be32(bytes_, at + 2 + 4 * k);
      float v;
      std::memcpy(&v, &bits, 4);
      EXPECT_EQ(v, matrix[k]) << "matrix element " << k;
    }
    at += 2 + 24;
    ASSERT_EQ(text.compare(at, 2 + 7 + 3, std::string("ARAL\x02\x00\x00\x00\xCC" "AJ\x01", 12)), 0);
    at += 12;
    ASSERT_EQ(text.compare(at, 2, "Cq"), 0);
    const size_t header = at;
    EXPECT_EQ((bytes_[header + 34] << 8 | bytes_[header + 35]), d.width);
    EXPECT_EQ((bytes_[header + 36] << 8 | bytes_[header + 37]), d.height);
    EXPECT_EQ(bytes_[header + 40], 4);  // RGB
    EXPECT_EQ(bytes_[header + 43], 8);  // Omba-coded
    const size_t length = be32(bytes_, header + 44);
    at += 48;
    OmbaCodeSetup setup;
    setup.width = d.width;
    setup.height = d.height;
    setup.components = 3;
    const OmbaCodePage decoded = ReadOmbaCode(bytes_, at, setup);
    // The Omba encoder codes the three colour bytes of the handed pixels as
    // they stand: bytes 0-2, the fourth byte being last.
    expectPage(page, decoded, {0, 1, 2}, false);
    EXPECT_EQ(decoded.bytesRead, length);
    at += length;
    ASSERT_EQ(text.compare(at, 4, "FBED"), 0);
    at += 4;
  }
  EXPECT_EQ(text.substr(at), "EB");
}

// VOLMIRA: the PJL prologue, the job and page records, and each line's
// delta-row codes rebuilt on the line above by the tests' VOLMIRA reader.
void Fidelity::Volmira() {
  ASSERT_NO_FATAL_FAILURE(run("volmira"));
  const volmira_test::Job job = volmira_test::ReadJob(bytes_);
  ASSERT_EQ(job.error, "");
  EXPECT_EQ(job.resolution, xres() == 400 ? 400u : 800u);
  EXPECT_TRUE(job.jobEnd);
  ASSERT_EQ(job.pages.size(), size_t{PAGES});
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    const volmira_test::Page& p = job.pages[static_cast<size_t>(page)];
    ASSERT_EQ(p.width, static_cast<uint32_t>(d.width));
    ASSERT_EQ(p.rows.size(), static_cast<size_t>(d.height));
    Differences differences(page);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const uint8_t* want = d.pixel(x, y);
        differences.compare(x, y, "colour", p.rows[static_cast<size_t>(y)][static_cast<size_t>(x)],
                            uint32_t{want[0]} | uint32_t{want[1]} << 8 | uint32_t{want[2]} << 16);
      }
  }
}

// The rate-controlled codec's pages follow one another with no header: each
// is read in the Omba line code, three colour bytes and a tag-byte difference
// a literal.
void expectMirol(const std::vector<uint8_t>& bytes,
                 const std::function<const DumpPage&(int)>& handed,
                 const std::function<void(int, const OmbaCodePage&)>& compare) {
  size_t at = 0;
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    OmbaCodeSetup setup;
    setup.width = d.width;
    setup.height = d.height;
    setup.components = 3;
    setup.tagMode = 8;
    const OmbaCodePage decoded = ReadOmbaCode(bytes, at, setup);
    compare(page, decoded);
    if (!decoded.ok) return;
    at += decoded.bytesRead;
  }
  EXPECT_EQ(at, bytes.size());
}

void Fidelity::Mirol() {
  ASSERT_NO_FATAL_FAILURE(run("mirol"));
  expectMirol(bytes_, [&](int p) -> const DumpPage& { return handed(p); },
              [&](int page, const OmbaCodePage& decoded) {
                expectPage(page, decoded, {0, 1, 2}, true);
              });
}

// Restricted to the image-reduction mode (codec parameter: first and last mode
// 1), the codec may replace the colour of an image pixel by a reference's that
// lies within its near-match tolerance, or add to it the errors of such
// replacements around it (a weighted mean of them): either way no colour byte
// of an image pixel moves by more than the largest tolerance of the mode's
// parameter sets, computed from their qualities; pixels of the other classes
// and every tag stay as they were handed.
int32_t largestTolerance(int32_t descriptorFlag, int32_t mode) {
  // Four rate records of 204 bytes: ratios, the set count, six words a set.
  const std::vector<uint8_t> table = resourceTable(100, 1000 + descriptorFlag, 4 * 204);
  if (table.empty()) return -1;
  const auto word = [&](size_t at) {
    return static_cast<int32_t>(uint32_t{table[at]} | uint32_t{table[at + 1]} << 8 |
                                uint32_t{table[at + 2]} << 16 | uint32_t{table[at + 3]} << 24);
  };
  const size_t record = 204 * static_cast<size_t>(mode);
  int32_t largest = -1;
  for (int32_t k = 0; k < word(record + 8); ++k) {
    // The tolerance of a run of no pixel, the largest the quality gives.
    const int32_t q = word(record + 12 + 24 * static_cast<size_t>(k));
    const int32_t c = q <= 0 ? 0 : q < 600 ? (20 * q + 300) / 600 : q / 150 + 16;
    largest = std::max(largest, std::min(255, std::max(0, c)));
  }
  return largest;
}

void Fidelity::MirolImageReductionWithinTolerance() {
  ASSERT_NO_FATAL_FAILURE(run("mirol", "--codec-parameter 0x11000000"));
  const int32_t tolerance = largestTolerance(1, 1);
  ASSERT_GT(tolerance, 0);
  int64_t moved = 0;
  expectMirol(bytes_, [&](int p) -> const DumpPage& { return handed(p); },
              [&](int page, const OmbaCodePage& decoded) {
                const DumpPage& d = handed(page);
                ASSERT_TRUE(decoded.ok) << "page " << page + 1 << ": " << decoded.error;
                Differences differences(page);
                for (int y = 0; y < d.height; ++y) {
                  const std::vector<uint8_t> row = d.row(y);
                  for (int x = 0; x < d.width; ++x) {
                    const uint8_t* want = row.data() + 4 * static_cast<size_t>(x);
                    const uint8_t* got = decoded.at(x, y);
                    const int tagClass = d.tagClass(x, y);
                    differences.compare(x, y, "tag", decoded.tags[static_cast<size_t>(y) * d.width + x],
                                        tagByte(tagClass));
                    for (int k = 0; k < 3; ++k) {
                      if (tagClass != 2) {
                        differences.compare(x, y, "byte", got[k], want[k], k);
                        continue;
                      }
                      const int error = std::abs(got[k] - want[k]);
                      moved += error != 0;
                      differences.compare(x, y, "image byte beyond the tolerance",
                                          error > tolerance ? got[k] : want[k], want[k], k);
                    }
                  }
                }
              });
  EXPECT_GT(moved, 0) << "the mode changed no image pixel";
}

void Fidelity::MirolLosslessModeOnly() {
  ASSERT_NO_FATAL_FAILURE(run("mirol", "--codec-parameter 0xFF000000"));
  expectMirol(bytes_, [&](int p) -> const DumpPage& { return handed(p); },
              [&](int page, const OmbaCodePage& decoded) {
                expectPage(page, decoded, {0, 1, 2}, true);
              });
}

// Omba2 and QSEG2 plane files: one file a page, copied one after the other
// into the output; each starts with its 16-byte header.
std::vector<std::vector<uint8_t>> splitPlaneFiles(const std::vector<uint8_t>& bytes, bool qseg2,
                                                  const DumpPage& first) {
  std::vector<uint8_t> header(16, 0);
  const auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) header[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  if (qseg2) {
    put(0, static_cast<uint32_t>(first.width));
    put(4, static_cast<uint32_t>(first.height));
    put(8, 4);
  } else {
    put(0, 0xC2C0CFBAu);
    put(4, static_cast<uint32_t>(first.width));
    put(8, static_cast<uint32_t>(first.height));
    put(12, 32);
  }
  std::vector<size_t> starts;
  for (auto it = bytes.begin();
       (it = std::search(it, bytes.end(), header.begin(), header.end())) != bytes.end(); ++it)
    starts.push_back(static_cast<size_t>(it - bytes.begin()));
  std::vector<std::vector<uint8_t>> files;
  if (starts.empty() || starts[0] != 0) return files;
  starts.push_back(bytes.size());
  for (size_t i = 0; i + 1 < starts.size(); ++i)
    files.emplace_back(bytes.begin() + static_cast<long>(starts[i]),
                       bytes.begin() + static_cast<long>(starts[i + 1]));
  return files;
}

void Fidelity::PlaneFiles(bool qseg2) {
  ASSERT_NO_FATAL_FAILURE(run(qseg2 ? "qseg2" : "omba2"));
  std::vector<std::vector<uint8_t>> files = splitPlaneFiles(bytes_, qseg2, handed(0));
  ASSERT_EQ(files.size(), size_t{PAGES});
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    const PlaneFileHeader h = TakePlaneFileHeader(qseg2, files[static_cast<size_t>(page)]);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.width, d.width);
    EXPECT_EQ(h.height, d.height);
    EXPECT_EQ(h.value, qseg2 ? 4 : 32);
    Omba2OracleSetup setup;
    setup.layout = 1;
    setup.units = d.width;
    setup.height = d.height;
    setup.pixelType = 4;
    setup.fill = 0xFF;
    setup.farDistance = 8;
    const std::vector<std::vector<uint8_t>> planes{files[static_cast<size_t>(page)]};
    expectUnits(page, qseg2 ? QSEG2Decode(setup, planes) : Omba2Decode(setup, planes));
  }
}

// The Vantor stream: job and page attributes, then per page one raster record
// whose data is the Omba2 prefix and the page's one plane (four inks a pixel).
std::vector<Omba2OracleImage> vantorPages(const std::vector<uint8_t>& bytes, int farDistance,
                                          uint32_t mark, const SpanDump& dump) {
  std::vector<Omba2OracleImage> pages;
  const DeviceJob job = ReadDeviceStream(bytes);
  EXPECT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.pages.size(), size_t{PAGES});
  if (!job.ok || job.pages.size() != size_t{PAGES}) return pages;
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = dump.pages[static_cast<size_t>(page)];
    const DevicePage& p = job.pages[static_cast<size_t>(page)];
    EXPECT_EQ(p.attribute(0x9A).first, static_cast<uint32_t>(d.width));
    EXPECT_EQ(p.attribute(0x9A).second, static_cast<uint32_t>(d.height));
    EXPECT_EQ(p.attribute(0x9F).first, 1u);
    EXPECT_EQ(p.records.size(), 1u);
    if (p.records.size() != 1) return {};
    uint32_t word = 0;
    std::string error;
    const std::vector<std::vector<uint8_t>> planes = SplitOmba2Record(p.records[0].data, 1, &word, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(word & 0x40010000u, mark);
    Omba2OracleSetup setup;
    setup.units = d.width;
    setup.height = d.height;
    setup.pixelType = 4;
    setup.fourthByte = 0;
    setup.fill = 0xFF;
    setup.farDistance = farDistance;
    pages.push_back(Omba2Decode(setup, planes));
  }
  return pages;
}

void Fidelity::Vantor() {
  ASSERT_NO_FATAL_FAILURE(run("vantor"));
  const std::vector<Omba2OracleImage> pages = vantorPages(bytes_, 8, 0, dump_);
  ASSERT_EQ(pages.size(), size_t{PAGES});
  for (int page = 0; page < PAGES; ++page) expectUnits(page, pages[static_cast<size_t>(page)]);
}

// The tuned stream, on the second description: trapping, edge enhancement
// with the library's table 1, the digital filter with table 2 for graphics and
// text and table 1 for images, modelled on the handed page.
void Fidelity::VantorTuned() {
  ASSERT_NO_FATAL_FAILURE(run("vantor-tuned"));
  // The format's filter parameters: edge table 1, digital filter 0x0201.
  const DeviceFilterModel chain(resourceTable(104, 1, 28), resourceTable(105, 1, 1068),
                                resourceTable(106, 2, 36), resourceTable(106, 1, 36));
  ASSERT_TRUE(chain.ready());
  const std::vector<Omba2OracleImage> pages = vantorPages(bytes_, 1, 0x40010000u, dump_);
  ASSERT_EQ(pages.size(), size_t{PAGES});
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    const Omba2OracleImage& image = pages[static_cast<size_t>(page)];
    ASSERT_TRUE(image.ok) << image.error;
    ASSERT_EQ(image.units.size(), static_cast<size_t>(d.height));
    const std::vector<uint8_t> tuned = chain.run(d);
    Differences differences(page);
    int64_t changed = 0;
    for (int y = 0; y < d.height; ++y) {
      const uint8_t* want = &tuned[static_cast<size_t>(y) * d.width * 4];
      const std::vector<uint8_t> row = d.row(y);
      changed += std::memcmp(want, row.data(), row.size()) != 0;
      const auto& units = image.units[static_cast<size_t>(y)];
      if (std::memcmp(units.data(), want, row.size()) == 0) continue;
      for (int x = 0; x < d.width; ++x)
        differences.compare(x, y, "pixel", bytesWord(units[static_cast<size_t>(x)].data(), 4),
                            bytesWord(want + 4 * static_cast<size_t>(x), 4));
    }
    EXPECT_GT(changed, 0) << "the filters changed no line of page " << page + 1;
  }
}

// The fax job: the handed gray lines fitted to the fax line (the sample
// library's fax width of 1728 dots at 200 dpi, scaled to the job; 8 mm of
// lines cut, half of them at the top; the page centred, the first and last
// span stretched over the added margins) and screened with the library's
// 8 x 8 threshold matrix (a sample at or above its threshold is a dot).
struct Screen {
  int width = 0, height = 0, step = 0;
  std::vector<uint8_t> thresholds;
};

Screen faxScreen(int xres, int yres) {
  Screen s;
  // A fax job's screen goes by the sum of its resolutions: 300 is screen 2.
  const int sum = xres + yres;
  const int number = sum == 300 ? 2 : sum == 400 ? 3 : sum == 800 ? 4 : 5;
  const std::vector<uint8_t> head = resourceTable(102, 3000 + number, 12);
  if (head.empty()) return s;
  s.width = head[0] | head[1] << 8;
  s.height = head[2] | head[3] << 8;
  s.step = head[4] | head[5] << 8;
  const std::vector<uint8_t> table =
      resourceTable(102, 3000 + number, 12 + static_cast<size_t>(s.width) * s.height);
  s.thresholds.assign(table.begin() + 12, table.end());
  return s;
}

void Fidelity::KvrFax() {
  ASSERT_NO_FATAL_FAILURE(run("kvr-fax"));
  const Screen screen = faxScreen(xres(), yres());
  ASSERT_GT(screen.width * screen.height, 0);
  const DeviceJob job = ReadDeviceStream(bytes_);
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.pages.size(), size_t{PAGES});
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    ASSERT_EQ(d.bytesPerPixel(), 1);
    // The fax line across, 8 mm of lines down.
    const int faxWidth = xres() * 1728 / 200;
    const int shift = faxWidth - d.width;  // the page is narrower than the widest fax line
    const int cut = static_cast<int>(8 * yres() / 25.4);
    const int removed = cut - (d.height - cut) % 2;
    const int height = d.height - removed;
    const DevicePage& p = job.pages[static_cast<size_t>(page)];
    EXPECT_EQ(p.attribute(0x9A).first, static_cast<uint32_t>(faxWidth));
    EXPECT_EQ(p.attribute(0x9A).second, static_cast<uint32_t>(height));
    std::vector<uint8_t> bie;
    for (const DeviceRecord& r : p.records) bie.insert(bie.end(), r.data.begin(), r.data.end());
    BilevelPicture fax;
    std::string error;
    ASSERT_TRUE(DecodeJbig(bie, &fax, &error)) << error;
    ASSERT_EQ(fax.width, static_cast<uint32_t>(faxWidth));
    ASSERT_EQ(fax.height, static_cast<uint32_t>(height));
    Differences differences(page);
    const int left = shift / 2;
    for (int n = 0; n < height; ++n) {
      const int y = removed / 2 + 1 + n;  // the handed line
      const DumpLine& line = d.lines[static_cast<size_t>(y)];
      const DumpSpan& first = line.spans.front();
      const DumpSpan& last = line.spans.back();
      const int r = n % screen.height;
      const int c0 = r * screen.step % screen.width;
      for (int x = 0; x < faxWidth; ++x) {
        int sample;
        if (x < left)
          sample = (first.flags & 0x80) != 0 ? 0 : first.colour[0];
        else if (x >= left + d.width)
          sample = (last.flags & 0x80) != 0 ? 0 : last.colour[0];
        else
          sample = d.pixel(x - left, y)[0];
        const int threshold = screen.thresholds[static_cast<size_t>(r * screen.width + (c0 + x) % screen.width)];
        differences.compare(x, n, "dot", fax.row(static_cast<uint32_t>(n))[x / 8] >> (7 - x % 8) & 1,
                            sample >= threshold ? 1 : 0);
      }
    }
  }
}

// PDF pages: one image a page, object 5p + 1 (p from 1); its dictionary by
// pdfimages' list, its data by qpdf. The stream's length counts one byte more
// than the image: the line feed before "endstream".
std::vector<uint8_t> pdfImage(const std::string& pdf, int page) {
  int status = 0;
  const std::string data = RunCommand(
      "qpdf --show-object=" + std::to_string(5 * (page + 1) + 1) + " --filtered-stream-data " + pdf,
      &status);
  EXPECT_EQ(status, 0);
  return std::vector<uint8_t>(data.begin(), data.end());
}

// The images' dictionaries, and the page: its size in points (72 an inch),
// rounded up, at the job's resolution across and down (near A4's 595.3 x
// 841.9, the host's page being A4 cut to whole pixels), its image painted over
// it, so that it shows at the job's resolution across and down.
void expectPdfList(const std::string& pdf, const SpanDump& dump, const char* colour, int bits) {
  int status = 0;
  std::string list;
  const std::vector<PdfImageEntry> images = PdfImageList(pdf, &status, &list);
  EXPECT_EQ(status, 0) << list;
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].page, static_cast<int>(i) + 1);
    EXPECT_EQ(images[i].width, dump.pages[0].width);
    EXPECT_EQ(images[i].height, dump.pages[0].height);
    EXPECT_EQ(images[i].colour, colour);
    EXPECT_EQ(images[i].bits, bits);
    EXPECT_EQ(images[i].xPpi, dump.xResolution);
    EXPECT_EQ(images[i].yPpi, dump.yResolution);
  }
  EXPECT_EQ(images.size(), static_cast<size_t>(PAGES)) << list;
  std::string info;
  const std::vector<std::pair<double, double>> sizes = PdfPageSizes(pdf, PAGES, &status, &info);
  EXPECT_EQ(status, 0) << info;
  ASSERT_EQ(sizes.size(), static_cast<size_t>(PAGES)) << info;
  for (size_t page = 0; page < sizes.size(); ++page) {
    const DumpPage& d = dump.pages[page];
    EXPECT_EQ(sizes[page].first, (d.width * 72 + dump.xResolution - 1) / dump.xResolution)
        << "page " << page + 1;
    EXPECT_EQ(sizes[page].second, (d.height * 72 + dump.yResolution - 1) / dump.yResolution)
        << "page " << page + 1;
  }
}

void Fidelity::Pdf(const std::string& format) {
  const bool cmyk = format == "pdf-cmyk";
  ASSERT_NO_FATAL_FAILURE(run(format));
  if (!HaveCommands({"qpdf", "pdfimages", "pdfinfo"}))
    GTEST_SKIP() << "qpdf or poppler-utils missing";
  expectPdfList(output_, dump_, cmyk ? "cmyk" : "rgb", 8);
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    const std::array<int, 4> target = cmyk ? std::array<int, 4>{4, 4, 0, 0} : std::array<int, 4>{2, 3, 0, 0};
    const std::array<int, 4> map =
        componentMap({d.format[0], d.format[1], d.format[2], d.format[3]}, target);
    const int bpp = target[1];
    const std::vector<uint8_t> image = pdfImage(output_, page);
    const size_t size = static_cast<size_t>(d.width) * d.height * bpp;
    ASSERT_EQ(image.size(), size + 1);
    EXPECT_EQ(image.back(), '\n');
    Differences differences(page);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const uint8_t* want = d.pixel(x, y);
        const uint8_t* got = image.data() + (static_cast<size_t>(y) * d.width + x) * bpp;
        for (int k = 0; k < bpp; ++k)
          differences.compare(x, y, "component", got[k], want[map[k]], k);
      }
  }
}

// The 1-bit PDF: each ink of the handed page error-diffused into a plane of
// bits, the planes joined into 4-bit pixels (ink 0 in the high bit, the first
// pixel in the high nibble).
void Fidelity::PdfOneBit() {
  ASSERT_NO_FATAL_FAILURE(run("pdf-1bit"));
  if (!HaveCommands({"qpdf", "pdfimages", "pdfinfo"}))
    GTEST_SKIP() << "qpdf or poppler-utils missing";
  expectPdfList(output_, dump_, "cmyk", 1);
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = handed(page);
    ASSERT_EQ(d.bytesPerPixel(), 4);
    std::vector<std::vector<std::vector<uint8_t>>> inks(4);
    for (int y = 0; y < d.height; ++y) {
      const std::vector<uint8_t> row = d.row(y);
      for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> plane(static_cast<size_t>(d.width));
        for (int x = 0; x < d.width; ++x) plane[static_cast<size_t>(x)] = row[4 * static_cast<size_t>(x) + k];
        inks[static_cast<size_t>(k)].push_back(std::move(plane));
      }
    }
    std::vector<std::vector<std::vector<uint8_t>>> bits(4);
    for (int k = 0; k < 4; ++k) bits[static_cast<size_t>(k)] = ModelDiffusion(inks[static_cast<size_t>(k)], d.width);
    const std::vector<uint8_t> image = pdfImage(output_, page);
    const size_t rowBytes = (static_cast<size_t>(d.width) * 4 + 7) / 8;
    ASSERT_EQ(image.size(), rowBytes * d.height + 1);
    Differences differences(page);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        uint32_t want = 0;
        for (int k = 0; k < 4; ++k)
          want = want << 1 | (bits[static_cast<size_t>(k)][static_cast<size_t>(y)][static_cast<size_t>(x) / 8] >> (7 - x % 8) & 1);
        const uint8_t byte = image[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 2];
        differences.compare(x, y, "inks", x % 2 == 0 ? byte >> 4 : byte & 15u, want);
      }
  }
}

// BMP pictures of a job, read by netpbm: ras_NNN.bmp as red, green, blue and
// tag_NNN.bmp through its palette (blue, green, red, black for classes 0-3).
struct Pictures {
  std::vector<std::vector<uint8_t>> rasters, tags;
  int width = 0, height = 0;
};

Pictures bmpPictures(const std::string& directory) {
  Pictures pictures;
  for (int page = 1; page <= PAGES; ++page) {
    for (const char* kind : {"ras", "tag"}) {
      char name[32];
      std::snprintf(name, sizeof(name), "%s_%03d.bmp", kind, page);
      int status = 0;
      RunCommand("bmptopnm " + directory + name + " > " + directory + "picture.ppm 2>/dev/null", &status);
      EXPECT_EQ(status, 0) << name;
      int w = 0, h = 0;
      std::vector<uint8_t> rgb = PpmPixels(ReadFileBytes(directory + "picture.ppm"), &w, &h);
      std::remove((directory + "picture.ppm").c_str());
      pictures.width = w;
      pictures.height = h;
      if (std::string(kind) == "ras") {
        pictures.rasters.push_back(std::move(rgb));
        continue;
      }
      std::vector<uint8_t> classes(rgb.size() / 3, 0xEE);
      for (size_t i = 0; i < classes.size(); ++i) {
        const uint8_t* p = &rgb[3 * i];
        const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        classes[i] = c == 0x0000FF ? 0 : c == 0x00FF00 ? 1 : c == 0xFF0000 ? 2 : c == 0 ? 3 : 0xEE;
      }
      pictures.tags.push_back(std::move(classes));
    }
  }
  return pictures;
}

void expectPictures(const Pictures& pictures, const SpanDump& dump) {
  ASSERT_EQ(pictures.rasters.size(), size_t{PAGES});
  ASSERT_EQ(pictures.tags.size(), size_t{PAGES});
  for (int page = 0; page < PAGES; ++page) {
    const DumpPage& d = dump.pages[static_cast<size_t>(page)];
    ASSERT_EQ(pictures.width, d.width);
    ASSERT_EQ(pictures.height, d.height);
    // The pictures' three bytes are the handed pixel's components in the
    // target order of the 24-bit picture (the fourth byte dropped); a reader
    // shows them as red, green, blue.
    const std::array<int, 4> map =
        componentMap({d.format[0], d.format[1], d.format[2], d.format[3]}, {2, 3, 0, 1});
    Differences differences(page);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const uint8_t* want = d.pixel(x, y);
        const size_t i = static_cast<size_t>(y) * d.width + x;
        const uint8_t* got = &pictures.rasters[static_cast<size_t>(page)][3 * i];
        differences.compare(x, y, "colour", bytesWord(got, 3),
                            uint32_t{want[map[2]]} << 16 | uint32_t{want[map[1]]} << 8 | want[map[0]]);
        differences.compare(x, y, "tag class", pictures.tags[static_cast<size_t>(page)][i],
                            static_cast<uint32_t>(d.tagClass(x, y)));
      }
  }
}

void Fidelity::Bmp() {
  if (!HaveCommands({"bmptopnm"})) GTEST_SKIP() << "netpbm missing";
  const std::string pictures = directory_.path() + "pictures/";
  ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
  runHost("bmp", pictures + "job.bmp", GetParam().resolution);
  dump_ = ReadSpanDump(
      runHost("bmp", directory_.path() + "handed.spans", GetParam().resolution, "--spans"));
  ASSERT_TRUE(dump_.ok) << dump_.error;
  ASSERT_EQ(dump_.pages.size(), size_t{PAGES});
  expectA4(dump_);
  expectPictures(bmpPictures(pictures), dump_);
}

// The span dump itself: the job words, each pass's words (the renderer's
// pixel format, the page, two tag bits, four whole-page boxes), and pixels
// that netpbm's reading of the same job's BMP pictures shows.
void Fidelity::SpanDumpFile() {
  if (!HaveCommands({"bmptopnm"})) GTEST_SKIP() << "netpbm missing";
  const std::string pictures = directory_.path() + "pictures/";
  ASSERT_EQ(mkdir(pictures.c_str(), 0700), 0);
  runHost("bmp", pictures + "job.bmp", GetParam().resolution);
  dump_ = ReadSpanDump(runHost("spandump", directory_.path() + "job.spans", GetParam().resolution));
  ASSERT_TRUE(dump_.ok) << dump_.error;
  ASSERT_EQ(dump_.pages.size(), size_t{PAGES});
  EXPECT_EQ(dump_.xResolution, xres());
  EXPECT_EQ(dump_.yResolution, yres());
  expectA4(dump_);
  // The heading bar of the first page, drawn from (36, 36) to (559, 72) in
  // points, lies there on the page, each axis at its own resolution: points
  // inside it are painted, points 4 outside it left white.
  const DumpPage& first = dump_.pages[0];
  const auto at = [&](float xPoints, float yPoints) {
    const uint8_t* p =
        first.pixel(static_cast<int32_t>(xPoints * static_cast<float>(xres()) / 72.0f),
                    static_cast<int32_t>(yPoints * static_cast<float>(yres()) / 72.0f));
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF ? "white" : "painted";
  };
  for (const float x : {40.0f, 297.0f, 555.0f})
    for (const float y : {40.0f, 54.0f, 68.0f}) EXPECT_STREQ(at(x, y), "painted") << x << "," << y;
  for (const float x : {32.0f, 563.0f}) EXPECT_STREQ(at(x, 54.0f), "white") << x;
  for (const float y : {32.0f, 74.0f}) EXPECT_STREQ(at(297.0f, y), "white") << y;
  for (const DumpPage& d : dump_.pages) {
    EXPECT_EQ((std::array<int32_t, 4>{d.format[0], d.format[1], d.format[2], d.format[3]}),
              (std::array<int32_t, 4>{2, 4, 2, 1}));
    EXPECT_EQ(d.tagBits, 2);
    for (const auto& box : d.boxes)
      EXPECT_EQ((std::array<int32_t, 5>{box[0], box[1], box[2], box[3], box[4]}),
                (std::array<int32_t, 5>{0, 0, 0, d.width - 1, d.height - 1}));
  }
  expectPictures(bmpPictures(pictures), dump_);
}

const FormatCase FORMATS[] = {
    {"omba", &Fidelity::Omba},
    {"omba_sep", &Fidelity::OmbaSep},
    {"omba2", &Fidelity::Omba2},
    {"qseg2", &Fidelity::Qseg2},
    {"qpd", &Fidelity::Qpd, "600"},
    {"volmira", &Fidelity::Volmira},
    {"vantor", &Fidelity::Vantor},
    {"vantor_tuned", &Fidelity::VantorTuned},
    {"kvr_fax", &Fidelity::KvrFax, FAX_DPI},
    {"mirol", &Fidelity::Mirol},
    {"mirol_lossless_mode", &Fidelity::MirolLosslessModeOnly},
    {"mirol_image_reduction_mode", &Fidelity::MirolImageReductionWithinTolerance},
    {"pdf", &Fidelity::PdfRgb},
    {"pdf_cmyk", &Fidelity::PdfCmyk},
    {"pdf_1bit", &Fidelity::PdfOneBit},
    {"bmp", &Fidelity::Bmp},
    {"spandump", &Fidelity::SpanDumpFile},
    // Across and down apart: finer across, or finer down.
    {"omba_120x60", &Fidelity::Omba, "120x60"},
    {"omba_sep_60x120", &Fidelity::OmbaSep, "60x120"},
    {"omba2_120x60", &Fidelity::Omba2, "120x60"},
    {"qseg2_60x120", &Fidelity::Qseg2, "60x120"},
    {"qpd_600x100", &Fidelity::Qpd, "600x100"},
    {"volmira_60x120", &Fidelity::Volmira, "60x120"},
    {"vantor_120x60", &Fidelity::Vantor, "120x60"},
    {"vantor_tuned_60x120", &Fidelity::VantorTuned, "60x120"},
    {"kvr_fax_200x100", &Fidelity::KvrFax, "200x100"},
    {"mirol_120x60", &Fidelity::Mirol, "120x60"},
    {"pdf_120x60", &Fidelity::PdfRgb, "120x60"},
    {"pdf_cmyk_60x120", &Fidelity::PdfCmyk, "60x120"},
    {"pdf_1bit_120x60", &Fidelity::PdfOneBit, "120x60"},
    {"bmp_60x120", &Fidelity::Bmp, "60x120"},
    {"spandump_120x60", &Fidelity::SpanDumpFile, "120x60"},
};

TEST_P(Fidelity, DecodesToTheHandedPages) { (this->*GetParam().check)(); }

INSTANTIATE_TEST_SUITE_P(Formats, Fidelity, ::testing::ValuesIn(FORMATS),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
