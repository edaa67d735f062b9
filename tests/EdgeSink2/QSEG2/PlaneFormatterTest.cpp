// The second-generation formatters (Omba2 0x6100, QSEG2 0x6101) over real plane
// files: names, page headers and plane counts by layout, pixel type, tag mode
// and component order; size messages; spec refusals; failures in the middle of
// a pass; and the files decoding to the pages, through both page outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_EdgeSink2.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Omba2/Omba2TestSupport.h"
#include "EdgeSink2/OutputCapture.h"
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneReadStream.h"
#include "EdgeSink2/src/ES_PlaneRenameOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "EdgeSink2/src/ES_PlaneWriteStream.h"

namespace {

// Formatter ids given in the spec; the codec id follows from them.
constexpr int32_t OMBA2 = 0x6100;
constexpr int32_t QSEG2 = 0x6101;
// Streams are made for the most planes any layout here writes; layout 5 writes five files.
constexpr int32_t PLANES = 5;
// Given to the page output and handed back to OutputCapture::write, which records it.
constexpr int32_t HANDLE = 9;

struct Setup {
  int32_t formatter = OMBA2;
  int32_t layout = 1;  // in the parameter records
  // When nonzero, decode takes this in place of layout (see the "planes by codec parameter" case).
  int32_t codecParameter = 0;
  ES_PixelFormat format{4, 4, 0, 0};
  int32_t tagMode = 0;
};

// A formatter over five temporary plane files, their sets and a page output.
class PlaneJob {
 public:
  // memory: a write set in memory in place of the temporary files'.
  explicit PlaneJob(const Setup& s, bool spool = false, MemoryPlaneSet* memory = nullptr,
                    int32_t width = 64, int32_t height = 12)
      : setup_(s), width_(width), height_(height), memory_(memory) {
    // OutputCapture is one shared instance, so bytes and failure settings from earlier jobs are
    // cleared here.
    OutputCapture::reset();
    const std::string dir = services_.directory().path();
    for (int32_t i = 0; i < PLANES; ++i) {
      // Plane i gets a write stream and a read stream on the same temporary file, so the read set
      // sees what the write set wrote. outputs() leaves out files starting with "tmp".
      const std::string path = dir + "tmp" + std::to_string(i);
      writes_.push_back(ES_PlaneWriteStream_Create(services_.get(), path.c_str()));
      reads_.push_back(ES_PlaneReadStream_Create(services_.get(), path.c_str()));
    }
    writeSet_ = ES_PlaneWriteSet_Create(services_.get(), PLANES, writes_.data());
    readSet_ = ES_PlaneReadSet_Create(services_.get(), PLANES, reads_.data());
    base_ = dir + "page";
    // The spool output sends plane files through OutputCapture::write; the rename output names
    // them from base_ (page.omz, page_c.om2 and so on).
    output_ = spool ? ES_PlaneSpoolOutput_Create(&OutputCapture::write, HANDLE, PLANES,
                                                 services_.get())
                    : ES_PlaneRenameOutput_Create(&OutputCapture::write, HANDLE, PLANES,
                                                  base_.c_str(), services_.get());
    spec_.formatterId = s.formatter;
    spec_.codecId = s.formatter == OMBA2 ? ES_CODEC2_OMBA2 : ES_CODEC2_QSEG2;
    spec_.codecParameter = s.codecParameter;
    spec_.descriptor1 = {8, s.tagMode, s.format};
    spec_.descriptor0 = {8, s.tagMode, s.format};
    const int32_t flags = static_cast<int32_t>(ES_CODEC2_SAME_ABOVE_AS_UP);
    // Slot 0 has far distance 8 and slot 1 far distance 1, which matches decode's choice for flag
    // 1 and flag 0.
    parameters_[0] = {s.layout, 8, {31, 31, 3, 31}, flags};
    parameters_[1] = {s.layout, 1, {31, 31, 3, 31}, flags};
    ES_StageCaps needs = *ES_Codec2_GetCaps(spec_.codecId);
    // One pool line beyond the codec's needs, for the line page() fills while the codec holds its
    // own.
    needs.spanLinesHeld += 1;
    pool_ = ES_LinePool_Create(services_.get(), width, height, 4, &needs);
  }
  ~PlaneJob() {
    if (formatter_ != nullptr) formatter_->ops.Destroy(formatter_);
    else ES_LinePool_Release(pool_);
    output_->ops.Destroy(output_);
    // The sets are destroyed before the streams they were made over.
    readSet_->ops.Destroy(readSet_);
    writeSet_->ops.Destroy(writeSet_);
    for (ES_PlaneStream* s : writes_) s->ops.Destroy(s);
    for (ES_PlaneStream* s : reads_) s->ops.Destroy(s);
  }

  ES_Formatter* create(int32_t xres = 600, int32_t yres = 600) {
    // A memory set, when given, takes the place of the temporary write set; reads still go through
    // the temporary files.
    ES_PlaneSet* writes = memory_ != nullptr ? memory_->get() : writeSet_;
    formatter_ = ES_EdgeSink2_Create(&spec_, pool_, xres, yres, parameters_, writes, readSet_,
                                     nullptr, nullptr, 0, output_, ES_TagTable_Get(),
                                     ES_TagInverseTable_Get(), services_.get(), nullptr);
    return formatter_;
  }
  // Start page, pass, every line, end of pass and page: the first failure.
  int32_t page(const Omba2Page& page, int32_t flag = 1) {
    ES_Formatter* f = formatter_;
    // The return codes tell steps apart: -10 for StartPage, -20 for PutLine, and otherwise what
    // BeginPass or EndPass returned.
    if (f->ops.StartPage(f, flag, nullptr) != 0) return -10;
    int32_t r = f->ops.BeginPass(f, nullptr, 0, width_, height_, &setup_.format, nullptr, nullptr,
                                 0);
    if (r != 0) {
      // A refused pass still ends the page that StartPage opened.
      f->ops.EndPage(f, 0);
      return r;
    }
    for (int32_t y = 0; y < height_; ++y) {
      ES_SpanLine* line = f->ops.GetLine(f);
      LoadLine(page.lines[static_cast<size_t>(y)], line);
      if (page.allLiteral[static_cast<size_t>(y)]) line->pixelData = ES_PIXELS_ALL;
      if (f->ops.PutLine(f, line) != 0) return -20;
    }
    r = f->ops.EndPass(f);
    f->ops.EndPage(f, 0);
    return r;
  }
  Omba2Page randomPage(std::mt19937& random) const {
    return RandomOmba2Page(random, width_, setup_.format.bytesPerPixel, height_);
  }
  // The output files other than the temporary ones, sorted.
  std::vector<std::string> outputs() const {
    std::vector<std::string> out;
    // rfind(x, 0) == 0 tests whether the name starts with "tmp".
    for (const std::string& f : services_.files())
      if (f.rfind("tmp", 0) != 0) out.push_back(f);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<uint8_t> file(const std::string& name) const {
    return ReadFileBytes(services_.directory().path() + name);
  }
  // Decodes plane files (headers of `headerBytes[i]` cut off) and compares.
  std::string decode(const Omba2Page& page, const std::vector<std::vector<uint8_t>>& files,
                     int32_t flag = 1) const {
    Omba2OracleSetup s;
    s.layout = setup_.codecParameter != 0 ? setup_.codecParameter : setup_.layout;
    s.units = width_;
    s.height = height_;
    s.pixelType = setup_.format.type;
    s.fourthByte = setup_.format.fourthByte;
    s.tagBits = setup_.tagMode & 0xFF;
    s.tagOrder = s.tagBits != 0 ? static_cast<int32_t>(static_cast<uint32_t>(setup_.tagMode) >> 24) : 0;
    s.fill = setup_.format.bytesPerPixel == 1 || s.layout == 4 ? 0 : 0xFF;
    // Flag 1 means far distance 8 and flag 0 means 1, the same as parameters_[0] and
    // parameters_[1].
    s.farDistance = flag != 0 ? 8 : 1;
    const Omba2OracleImage image =
        setup_.formatter == OMBA2 ? Omba2Decode(s, files) : QSEG2Decode(s, files);
    // CompareOmba2Page reads only the format and tagMode from this config.
    Omba2Config config;
    config.layout = s.layout;
    config.format = setup_.format;
    config.tagMode = setup_.tagMode;
    return CompareOmba2Page(config, page, image);
  }

  ES_SinkSpec& spec() { return spec_; }
  ES_LinePool* pool() const { return pool_; }
  // Probes each stream with a one-byte Transfer. -1 is taken as closed, and any other result means
  // the stream is still open.
  bool noPlaneOpen() const {
    if (memory_ != nullptr && memory_->anyOpen()) return false;
    for (ES_PlaneStream* s : writes_)
      if (s->ops.Transfer(s, const_cast<char*>("x"), 1) != -1) return false;
    for (ES_PlaneStream* s : reads_)
      if (s->ops.Transfer(s, buffer_, 1) != -1) return false;
    return true;
  }

  // A 24 MiB area (24 << 20 bytes) for the services.
  SinkTestServices services_{size_t{24} << 20};
  SinkMessages messages_;

 private:
  Setup setup_;
  int32_t width_, height_;
  std::vector<ES_PlaneStream*> writes_, reads_;
  ES_PlaneSet* writeSet_ = nullptr;
  ES_PlaneSet* readSet_ = nullptr;
  ES_PageOutput* output_ = nullptr;
  std::string base_;
  ES_SinkSpec spec_{};
  ES_Codec2Parameter parameters_[2]{};
  ES_LinePool* pool_ = nullptr;
  ES_Formatter* formatter_ = nullptr;
  MemoryPlaneSet* memory_;
  // Mutable so the const probe in noPlaneOpen can read into it.
  mutable char buffer_[4] = {};
};

// Sixteen bytes with the width in bytes 6-7, the height's low byte at 11 and the bits per pixel at
// 15.
std::vector<uint8_t> omba2Header(int32_t w, int32_t h, int32_t bits) {
  return {0xC2, 0xC0, 0xCF, 0xBA, 0, 0, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w),
          0,    0,    0,    static_cast<uint8_t>(h), 0, 0, 0, static_cast<uint8_t>(bits)};
}
// Sixteen bytes with the width in bytes 2-3, the height's low byte at 7 and the component count at
// 11.
std::vector<uint8_t> qseg2Header(int32_t w, int32_t h, int32_t components) {
  return {0, 0, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 0, 0, 0,
          static_cast<uint8_t>(h), 0, 0, 0, static_cast<uint8_t>(components), 0, 0, 0, 0};
}

struct NameCase {
  const char* name;
  Setup setup;
  std::vector<std::string> files;  // in plane order
  // For files with 0 here, no 16-byte header is checked or stripped.
  std::vector<int32_t> header;     // per file: bits per pixel / components, 0 for none
};

TEST(PlaneFormatter, NamesHeadersAndPlaneCountsByLayoutTypeTagAndOrder) {
  const ES_PixelFormat gray{0, 1, 0, 0}, gray1{1, 1, 0, 0}, rgb{2, 4, 2, 0}, bgr{3, 4, 1, 1};
  auto cmyk = [](int32_t order) { return ES_PixelFormat{4, 4, 0, order}; };
  const std::vector<NameCase> cases = {
      {"omba2 cmyk", {OMBA2, 1, 0, cmyk(0), 0}, {"page.omz"}, {32}},
      {"omba2 gray", {OMBA2, 1, 0, gray, 0}, {"page.omz"}, {8}},
      {"omba2 rgb", {OMBA2, 1, 0, rgb, 0}, {"page.omz"}, {24}},
      {"omba2 bgr tagged", {OMBA2, 1, 0, bgr, 8}, {"page.omz"}, {32}},
      {"omba2 planes cmy k", {OMBA2, 4, 0, cmyk(0), 0},
       {"page_c.om2", "page_m.om2", "page_y.om2", "page_k.om2"}, {8, 8, 8, 8}},
      {"omba2 planes ymc k", {OMBA2, 4, 0, cmyk(1), 0},
       {"page_y.om2", "page_m.om2", "page_c.om2", "page_k.om2"}, {8, 8, 8, 8}},
      {"omba2 planes by codec parameter", {OMBA2, 1, 4, cmyk(2), 0},
       {"page_k.om2", "page_y.om2", "page_m.om2", "page_c.om2"}, {8, 8, 8, 8}},
      {"omba2 planes gray", {OMBA2, 4, 0, gray1, 0}, {"page_gray.om2"}, {8}},
      {"omba2 symbols", {OMBA2, 5, 0, cmyk(3), 0},
       {"page.i", "page.0", "page.1", "page.2", "page.3"}, {0, 0, 0, 0, 0}},
      {"omba2 symbols gray", {OMBA2, 1, 5, gray, 0}, {"page.i", "page.0"}, {0, 0}},
      {"qseg2 cmyk", {QSEG2, 1, 0, cmyk(0), 0}, {"page.qsg"}, {4}},
      {"qseg2 gray", {QSEG2, 1, 0, gray, 0}, {"page.qsg"}, {1}},
      {"qseg2 bgr", {QSEG2, 1, 0, bgr, 0}, {"page.qsg"}, {3}},
      {"qseg2 planes k ymc", {QSEG2, 4, 0, cmyk(2), 0},
       {"page_k.qs2", "page_y.qs2", "page_m.qs2", "page_c.qs2"}, {1, 1, 1, 1}},
      {"qseg2 planes gray", {QSEG2, 4, 0, gray, 0}, {"page_k.qs2"}, {1}},
      {"qseg2 symbols", {QSEG2, 5, 0, cmyk(0), 0},
       {"page.i", "page.0", "page.1", "page.2", "page.3"}, {8, 0, 0, 0, 0}},
      {"qseg2 symbols gray", {QSEG2, 5, 0, gray, 0}, {"page.i", "page.0"}, {8, 0}},
  };
  // A fixed seed, so every run codes the same pages.
  std::mt19937 random(2710);
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlaneJob job(c.setup);
    ASSERT_NE(job.create(), nullptr);
    const Omba2Page page = job.randomPage(random);
    ASSERT_EQ(job.page(page), 0);
    // outputs() is sorted, so the expected names are sorted to compare, while c.files keeps plane
    // order for decoding.
    std::vector<std::string> sorted = c.files;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(job.outputs(), sorted);
    std::vector<std::vector<uint8_t>> planes;
    for (size_t i = 0; i < c.files.size(); ++i) {
      std::vector<uint8_t> bytes = job.file(c.files[i]);
      if (c.header[i] != 0) {
        const std::vector<uint8_t> expected = c.setup.formatter == OMBA2
                                                  ? omba2Header(64, 12, c.header[i])
                                                  : qseg2Header(64, 12, c.header[i]);
        ASSERT_GE(bytes.size(), 16u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), expected) << i;
        // The header is stripped, so the decoder sees only the code.
        bytes.erase(bytes.begin(), bytes.begin() + 16);
      }
      planes.push_back(bytes);
      // Every plane's size is reported, from page 0.
      const std::string codec = c.setup.formatter == OMBA2 ? "Omba2" : "QSEG2";
      // The size reported is the whole file, header included, and every page here is page 0.
      EXPECT_TRUE(job.messages_.has("EdgeSink : Page(0), " + codec + "(" + std::to_string(i) +
                                    "), " + std::to_string(job.file(c.files[i]).size()) +
                                    " byte\n"));
    }
    EXPECT_EQ(job.decode(page, planes), "");
  }
}

TEST(PlaneFormatter, PagesThroughTheSpoolOutputFollowOneAnotherAndCountFromZero) {
  std::mt19937 random(2711);
  for (int32_t formatter : {OMBA2, QSEG2}) {
    SCOPED_TRACE(formatter);
    // Layout 4 CMYK gives four plane files per page through the spool output.
    PlaneJob job({formatter, 4, 0, {4, 4, 0, 0}, 0}, true);
    ES_Formatter* f = job.create();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->ops.StartJob(f, nullptr, 0), 0);
    const std::string codec = formatter == OMBA2 ? "Omba2" : "QSEG2";
    // Two pages on one job: flag 1 then flag 0, numbered page 0 and page 1 in the messages.
    for (int32_t flag : {1, 0}) {
      // Clears the capture so out holds only this page's bytes.
      OutputCapture::reset();
      const Omba2Page page = job.randomPage(random);
      ASSERT_EQ(job.page(page, flag), 0);
      // Four files, whole and in plane order, each with its header.
      std::vector<std::vector<uint8_t>> planes;
      const std::vector<uint8_t>& out = OutputCapture::get().bytes;
      size_t at = 0;
      for (int32_t i = 0; i < 4; ++i) {
        const std::string prefix = "EdgeSink : Page(" + std::to_string(flag == 1 ? 0 : 1) + "), " +
                                   codec + "(" + std::to_string(i) + "), ";
        std::string line;
        // The last matching message is used.
        for (const std::string& m : job.messages_.lines())
          if (m.rfind(prefix, 0) == 0) line = m;
        ASSERT_FALSE(line.empty()) << prefix;
        // stoul stops at the space before "byte".
        const size_t size = std::stoul(line.substr(prefix.size()));
        ASSERT_LE(at + size, out.size());
        // The files arrive back to back, so each begins at 'at'; its 16 header bytes are skipped.
        planes.emplace_back(out.begin() + static_cast<ptrdiff_t>(at + 16),
                            out.begin() + static_cast<ptrdiff_t>(at + size));
        at += size;
      }
      // Nothing follows the four files.
      EXPECT_EQ(at, out.size());
      EXPECT_EQ(job.decode(page, planes, flag), "");
    }
    EXPECT_EQ(f->ops.EndJob(f, 0), 0);
  }
}

TEST(PlaneFormatter, RefusesSpecsItCannotWriteWithTheirLines) {
  struct Refusal {
    const char* name;
    int32_t formatter;
    std::function<void(ES_SinkSpec&)> change;
    // The source position the first fatal message reports; 0 means the spec is accepted.
    int32_t line;  // 0: accepted
  };
  const std::vector<Refusal> cases = {
      {"QSEG2 codec for Omba2", OMBA2, [](ES_SinkSpec& s) { s.codecId = ES_CODEC2_QSEG2; }, 282},
      {"Omba2 codec for QSEG2", QSEG2, [](ES_SinkSpec& s) { s.codecId = ES_CODEC2_OMBA2; }, 282},
      {"one bit in descriptor 1", OMBA2, [](ES_SinkSpec& s) { s.descriptor1.bitsPerComponent = 1; }, 287},
      {"one bit in descriptor 0", QSEG2, [](ES_SinkSpec& s) { s.descriptor0.bitsPerComponent = 1; }, 291},
      {"tag 3 in descriptor 1", OMBA2, [](ES_SinkSpec& s) { s.descriptor1.tagMode = 3; }, 297},
      {"tag 255 in descriptor 1", OMBA2, [](ES_SinkSpec& s) { s.descriptor1.tagMode = 255; }, 297},
      {"tag 255 in descriptor 0", QSEG2, [](ES_SinkSpec& s) { s.descriptor0.tagMode = 255; }, 303},
      {"QSEG2 tag 8", QSEG2, [](ES_SinkSpec& s) { s.descriptor1.tagMode = 8; }, 297},
      {"Omba2 tag 8 stays", OMBA2, [](ES_SinkSpec& s) { s.descriptor0.tagMode = 0x01000008; }, 0},
      {"type 5 in descriptor 0", OMBA2, [](ES_SinkSpec& s) { s.descriptor0.pixelFormat.type = 5; }, 312},
      {"type 5 in descriptor 1", QSEG2, [](ES_SinkSpec& s) { s.descriptor1.pixelFormat.type = 5; }, 320},
      {"bits before tags", QSEG2,
       [](ES_SinkSpec& s) {
         // Both descriptors are wrong, and the expected report is the bits check of descriptor 0
         // (291), not the tag check (297).
         s.descriptor0.bitsPerComponent = 1;
         s.descriptor1.tagMode = 8;
       },
       291},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    PlaneJob job({c.formatter, 1, 0, {4, 4, 0, 0}, 0});
    c.change(job.spec());
    // A refused create must give back all it allocated, so the bytes in use return to this value.
    const int64_t before = job.services_.bytesInUse();
    ES_Formatter* f = job.create();
    const std::string module = std::string("EdgeSink2/Formatter2/src/ES_EdgeSink2") +
                               (c.formatter == OMBA2 ? "Omba" : "QSEG");
    if (c.line == 0) {
      EXPECT_NE(f, nullptr);
      continue;
    }
    EXPECT_EQ(f, nullptr);
    // Exactly two messages: the refusing check, then the module's fatal message at 187.
    EXPECT_EQ(job.messages_.lines(), (std::vector<std::string>{SinkMessages::fatal(module, c.line),
                                                               SinkMessages::fatal(module, 187)}));
    EXPECT_EQ(job.services_.bytesInUse(), before);
  }
}

TEST(PlaneFormatter, APassWithoutAPageOrWithAFailingStepLeavesNothingOpen) {
  std::mt19937 random(2712);
  const ES_PixelFormat cmyk{4, 4, 0, 0};
  {
    // No page started: the pass is refused before anything is opened.
    PlaneJob job({QSEG2, 1, 0, cmyk, 0});
    ES_Formatter* f = job.create();
    ASSERT_NE(f, nullptr);
    // BeginPass with no page started returns -1.
    EXPECT_EQ(f->ops.BeginPass(f, nullptr, 0, 64, 12, &cmyk, nullptr, nullptr, 0), -1);
    EXPECT_TRUE(job.messages_.has(
        SinkMessages::fatal("EdgeSink2/Formatter2/src/ES_EdgeSink2QSEG", 380)));
    // EndPass after the refused pass is also -1, and no file appears.
    EXPECT_EQ(f->ops.EndPass(f), -1);
    EXPECT_TRUE(job.outputs().empty());
  }
  {
    // The codec cannot code the page (Omba2 gray with 8-bit tags).
    PlaneJob job({OMBA2, 1, 0, {0, 1, 0, 0}, 8});
    ASSERT_NE(job.create(), nullptr);
    // StartPage succeeds, so the -1 comes from BeginPass refusing the format; every line stays in
    // the pool.
    EXPECT_EQ(job.page(job.randomPage(random)), -1);
    EXPECT_EQ(job.pool()->freeSpanCount, job.pool()->spanLineCount);
    EXPECT_TRUE(job.outputs().empty());
  }
  for (int32_t layout : {1, 4, 5}) {
    // The header cannot be written: the codec's pass ends with it.
    MemoryPlaneSet memory;
    // Every transfer fails, from the first one, which writes the header.
    memory.failTransferAll = true;
    memory.failTransferCall = 0;
    PlaneJob job({QSEG2, layout, 0, cmyk, 0}, false, &memory);
    ASSERT_NE(job.create(), nullptr);
    EXPECT_EQ(job.page(job.randomPage(random)), -1);
    EXPECT_EQ(job.pool()->freeSpanCount, job.pool()->spanLineCount);
    EXPECT_TRUE(job.noPlaneOpen());
    EXPECT_TRUE(job.outputs().empty());
  }
  {
    // A page through a failing page output: EndPass fails, the next page is whole.
    PlaneJob job({QSEG2, 5, 0, cmyk, 0}, true);
    ASSERT_NE(job.create(), nullptr);
    // Every write through the page output fails, so EndPass returns -1.
    OutputCapture::get().failAll = true;
    EXPECT_EQ(job.page(job.randomPage(random)), -1);
    EXPECT_TRUE(job.noPlaneOpen());
    OutputCapture::reset();
    // With the capture reset, the next page on the same job codes whole.
    EXPECT_EQ(job.page(job.randomPage(random)), 0);
  }
}

// Resolutions that differ across and down the page: the plane files carry
// none, so a page at 600 x 300 or 300 x 600 gives the files (header of width,
// height and bits per pixel or component count, then the code) of the same
// page at 600 x 600.
TEST(PlaneFormatter, NonSquareResolutionsLeaveThePlaneFilesAsTheyAre) {
  struct Case {
    int32_t xres, yres;
  };
  for (int32_t formatter : {OMBA2, QSEG2}) {
    SCOPED_TRACE(formatter);
    const std::string name = formatter == OMBA2 ? "page.omz" : "page.qsg";
    const std::vector<uint8_t> header =
        formatter == OMBA2 ? omba2Header(64, 12, 32) : qseg2Header(64, 12, 4);
    std::vector<uint8_t> square;
    for (const Case& c : {Case{600, 600}, Case{600, 300}, Case{300, 600}}) {
      SCOPED_TRACE(testing::Message() << c.xres << "x" << c.yres);
      // The same seed for each resolution, so each case codes the same page.
      std::mt19937 random(2790);
      PlaneJob job({formatter, 1, 0, {4, 4, 0, 0}, 0});
      ASSERT_NE(job.create(c.xres, c.yres), nullptr);
      const Omba2Page page = job.randomPage(random);
      ASSERT_EQ(job.page(page), 0);
      ASSERT_EQ(job.outputs(), std::vector<std::string>{name});
      const std::vector<uint8_t> file = job.file(name);
      ASSERT_GE(file.size(), 16u);
      EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 16), header);
      // The first case (600 x 600) is kept as the reference the other resolutions must match byte
      // for byte.
      if (square.empty()) square = file;
      EXPECT_EQ(file, square);
    }
  }
}

}  // namespace
