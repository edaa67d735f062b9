// Jobs of span lines through the edge-sink manager and distributor into the PDF,
// BMP and span-dump formatters, checked by outside readers: qpdf --check,
// pdfimages -list, pdftoppm at the job's resolution against bmptopnm's reading
// of the BMP of the same job, and the CMYK image stream against the pixels.
// Pixel for pixel the pictures are compared with Ghostscript's rendering at the
// job's resolution: pdftoppm 22.12 resamples an image even when it maps one to
// one onto device pixels, so its pictures are compared in size and in their mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "support/ExternalTools.h"
#include "support/SecondarySinkSpec.h"
#include "tests/EdgeSink2/OutputCapture.h"
#include "tests/EdgeSink2/SinkTestServices.h"
#include "tests/EdgeSink2/SpanLineProducer.h"

namespace {

constexpr int32_t HANDLE = 977;
constexpr int32_t DPI = 600;
const ES_PixelFormat RGB = {2, 4, 2, 1};
const ES_PixelFormat CMYK = {4, 4, 0, 0};

struct PageSpec {
  int32_t width, height, flag;
  uint32_t seed;  // of the producer's lines
};

bool haveTools() { return HaveCommands({"qpdf", "pdfimages", "pdftoppm", "bmptopnm", "gs"}); }

// pdfimages -list: one image per page, of the page's size, colour space and bits.
void expectImages(const std::string& pdf, const std::vector<PageSpec>& pages, int bits) {
  int status = 0;
  std::string list;
  const std::vector<PdfImageEntry> images = PdfImageList(pdf, &status, &list);
  EXPECT_EQ(status, 0) << list;
  // Two heading lines, then one line per image.
  ASSERT_EQ(std::count(list.begin(), list.end(), '\n'), static_cast<long>(2 + pages.size())) << list;
  ASSERT_EQ(images.size(), pages.size()) << list;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(images[i].page, static_cast<int>(i + 1));
    EXPECT_EQ(images[i].type, "image");
    EXPECT_EQ(images[i].width, pages[i].width);
    EXPECT_EQ(images[i].height, pages[i].height);
    EXPECT_EQ(images[i].colour, pages[i].flag != 0 ? "rgb" : "cmyk");
    EXPECT_EQ(images[i].components, pages[i].flag != 0 ? 3 : 4);
    EXPECT_EQ(images[i].bits, bits);
  }
}

class Oracles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTools()) GTEST_SKIP() << "qpdf, poppler-utils or netpbm missing (scripts/setup)";
    OutputCapture::reset();
    output_ = ES_PlaneSpoolOutput_Create(&OutputCapture::write, HANDLE, 1, out_.get());
    ASSERT_NE(output_, nullptr);
  }
  void TearDown() override {
    if (output_ != nullptr) {
      EXPECT_EQ(output_->ops.Destroy(output_), 0);
    }
  }

  // A job of the pages through a manager with the primary spec; per page the
  // expanded lines (ExpandLine view) as the producer made them.
  std::vector<std::vector<std::vector<uint8_t>>> job(const ES_SinkSpec& primary,
                                                     const std::vector<PageSpec>& pages) {
    OutputCapture::reset();
    std::vector<std::vector<std::vector<uint8_t>>> result;
    const ES_SinkSpec secondary = SecondarySinkSpec_Make();
    ES_EdgeSink2Mgr* manager =
        ES_EdgeSink2Mgr_Create(400, 300, 4, DPI, DPI, &primary, &secondary, nullptr, nullptr,
                               nullptr, nullptr, nullptr, 0, output_, out_.get(), nullptr);
    EXPECT_NE(manager, nullptr);
    if (manager == nullptr) return result;
    ES_Distributor* distributor = ES_EdgeSink2Mgr_GetDistributor(manager);
    const int32_t noBase[2] = {-1, -1};
    const int32_t outputs[2] = {HANDLE, -1};
    std::vector<uint8_t> lent(1 << 16);
    int32_t handle = HANDLE;
    EXPECT_EQ(ES_EdgeSink2Mgr_StartJob(manager, &handle, 0), 0);
    for (const PageSpec& p : pages) {
      const ES_PixelFormat& format = p.flag != 0 ? RGB : CMYK;
      EXPECT_EQ(ES_EdgeSink2Mgr_StartPage(manager, p.flag, nullptr), 0);
      EXPECT_EQ(ES_Distributor_BeginPass(distributor, ES_PASS_PRIMARY, lent.data(),
                                         static_cast<int64_t>(lent.size()), p.width, p.height,
                                         &format, noBase, outputs, 0),
                0);
      std::vector<std::vector<uint8_t>> rows;
      for (int32_t y = 0; y < p.height; ++y) {
        ES_SpanLine* line = ES_Distributor_GetLine(distributor);
        EXPECT_NE(line, nullptr);
        if (line == nullptr) break;
        FillTestLine(line, p.width, y, p.seed, {0, 1, 2, 3}, p.flag == 0);
        rows.push_back(ExpandLine(line, p.width, nullptr, p.flag == 0));
        EXPECT_EQ(ES_Distributor_PutLine(distributor), 0);
      }
      EXPECT_EQ(ES_Distributor_EndPass(distributor), 0);
      EXPECT_EQ(ES_EdgeSink2Mgr_EndPage(manager, 0), 0);
      result.push_back(rows);
    }
    EXPECT_EQ(ES_EdgeSink2Mgr_EndJob(manager, 0), 0);
    EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
    return result;
  }

  std::string path(const std::string& name) const { return out_.directory().path() + name; }

  SinkTestServices out_;
  SinkMessages messages_;
  ES_PageOutput* output_ = nullptr;
};

ES_SinkSpec pdfSpec(int32_t bits) {
  ES_SinkSpec spec{};
  spec.formatterId = 0x6001;
  spec.descriptor1 = {bits, 0, RGB};
  spec.descriptor0 = {bits, 0, CMYK};
  if (bits == 1) {
    spec.filterIds[0] = ES_FILTER_ERRORDIFFUSION;
    spec.filterIds[1] = ES_FILTER_SEP2CONTONE;
  }
  return spec;
}

TEST_F(Oracles, PdfPagesReadByOutsideTools) {
  // Page sizes in whole points at 600 dpi: multiples of 25 pixels.
  const std::vector<PageSpec> pages = {{200, 100, 1, 5}, {75, 150, 0, 6}, {400, 25, 1, 7}};
  const auto rows = job(pdfSpec(8), pages);
  const std::string pdf = path("job.pdf");
  WriteWholeFile(pdf, OutputCapture::get().bytes);
  int status = 0;
  const std::string check = RunCommand("qpdf --check " + pdf + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  expectImages(pdf, pages, 8);

  // The CMYK page's image stream holds the renderer's four inks in order C, M, Y,
  // K, and the line feed before "endstream" that its length of n + 1 takes in.
  std::string raw = RunCommand("qpdf --show-object=11 --raw-stream-data " + pdf, &status);
  EXPECT_EQ(status, 0);
  std::string inks;
  for (const auto& row : rows[1])
    for (int32_t x = 0; x < pages[1].width; ++x)
      inks.append(reinterpret_cast<const char*>(&row[static_cast<size_t>(x) * 5]), 4);
  ASSERT_EQ(raw.size(), inks.size() + 1);
  EXPECT_EQ(raw.back(), '\n');
  raw.pop_back();
  EXPECT_TRUE(raw == inks) << "the image stream differs from the inks";

  // The RGB pages of the same job into BMP pictures: the PDF rendered at 600 dpi
  // equals bmptopnm's reading pixel for pixel.
  ES_SinkSpec bmp{};
  bmp.formatterId = 0x6005;
  const auto again = job(bmp, {pages[0], pages[2]});
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(again[0] == rows[0] && again[1] == rows[2]);
  for (int page : {1, 3}) {
    SCOPED_TRACE(page);
    const std::string number = std::to_string(page);
    const std::string gsFile = path("gs.ppm");
    RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=ppmraw -dFirstPage=" + number +
                   " -dLastPage=" + number + " -sOutputFile=" + gsFile + " " + pdf + " 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    RunCommand(
        "pdftoppm -r 600 -f " + number + " -l " + number + " " + pdf + " " + path("page") + " 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    const std::string popplerFile = path("page-" + number + ".ppm");
    const std::string bmpFile = path(page == 1 ? "ras_001.bmp" : "ras_002.bmp");
    RunCommand("bmptopnm " + bmpFile + " > " + path("bmp.ppm") + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0, w3 = 0, h3 = 0;
    const std::vector<uint8_t> a = PpmPixels(ReadFileBytes(gsFile), &w1, &h1);
    const std::vector<uint8_t> b = PpmPixels(ReadFileBytes(path("bmp.ppm")), &w2, &h2);
    const std::vector<uint8_t> c = PpmPixels(ReadFileBytes(popplerFile), &w3, &h3);
    const PageSpec& p = pages[static_cast<size_t>(page - 1)];
    EXPECT_EQ(w1, p.width);
    EXPECT_EQ(h1, p.height);
    EXPECT_EQ(w2, w1);
    EXPECT_EQ(h2, h1);
    EXPECT_EQ(w3, w1);
    EXPECT_EQ(h3, h1);
    EXPECT_TRUE(a == b) << "the rendered page and the BMP differ";
    // And both are the producer's pixels, red first.
    std::vector<uint8_t> model;
    for (const auto& row : rows[static_cast<size_t>(page - 1)])
      for (int32_t x = 0; x < p.width; ++x)
        for (int k = 2; k >= 0; --k)
          model.push_back(row[static_cast<size_t>(x) * 5 + static_cast<size_t>(k)]);
    EXPECT_TRUE(b == model) << "BMP pixels differ from the lines";
    double sumModel = 0, sumPoppler = 0;
    for (uint8_t v : model) sumModel += v;
    for (uint8_t v : c) sumPoppler += v;
    EXPECT_NEAR(sumPoppler / static_cast<double>(c.size() + 1),
                sumModel / static_cast<double>(model.size() + 1), 4.0);
    std::remove(gsFile.c_str());
    std::remove(popplerFile.c_str());
    std::remove(path("bmp.ppm").c_str());
  }
  for (const std::string& name : out_.files()) std::remove(path(name).c_str());
}

TEST_F(Oracles, OneBitPdfReadByOutsideTools) {
  const std::vector<PageSpec> pages = {{200, 50, 1, 8}, {50, 25, 0, 9}};
  job(pdfSpec(1), pages);
  const std::string pdf = path("bits.pdf");
  WriteWholeFile(pdf, OutputCapture::get().bytes);
  int status = 0;
  const std::string check = RunCommand("qpdf --check " + pdf + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  expectImages(pdf, pages, 1);
  RunCommand(
      "gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=ppmraw -dFirstPage=1 -dLastPage=1 "
      "-sOutputFile=" +
          path("bits.ppm") + " " + pdf + " 2>&1",
      &status);
  EXPECT_EQ(status, 0);
  int w = 0, h = 0;
  const std::vector<uint8_t> first = PpmPixels(ReadFileBytes(path("bits.ppm")), &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 50);
  // Every component of a 1-bit page is 0 or 255.
  for (uint8_t v : first) ASSERT_TRUE(v == 0 || v == 255);
  for (const std::string& name : out_.files()) std::remove(path(name).c_str());
}

}  // namespace
