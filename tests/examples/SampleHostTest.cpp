// The sample host's job, run as a printer driver runs it (a process of its own
// that loads the engine by path), in the formats a viewer can open, checked by
// outside readers: qpdf --check, pdfimages -list, Ghostscript's rendering of the
// PDF against bmptopnm's reading of the BMP pictures of the same job, and the
// shapes at their places and colours; the fax job's JBIG pages by jbigkit's
// decoder; the Vantor job through the device's tone filters by a decoder of
// the Omba2 stream written for the tests. In the sanitizer build the host itself
// is the sanitizer's: a leak fails its exit status, and the host checks that
// the engine left no descriptor or temporary file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "EdgeSink2/Omba2/Omba2Oracle.h"
#include "devices/JbigOracle.h"
#include "support/DeviceStreamReader.h"
#include "support/ExternalTools.h"
#include "support/TestDirectory.h"

namespace {

constexpr int WIDTH = 4960;  // A4 at 600 dpi
constexpr int HEIGHT = 7016;
constexpr int PAGES = 5;

std::string hostPath() {
  const char* build = std::getenv("PK_BUILD_DIR");
  return std::string(build != nullptr ? build : PK_BUILD_DIR) + "/examples/sample_host";
}

// Runs the host; its standard output.
std::string runHost(const std::string& format, const std::string& output, int* status) {
  return RunCommand(hostPath() + " --format " + format + " --output " + output + " 2>&1", status);
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The pixel at device (x, y).
  const uint8_t* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

Picture bmpPage(const std::string& directory, int page) {
  char name[32];
  std::snprintf(name, sizeof(name), "ras_%03d.bmp", page);
  int status = 0;
  RunCommand("bmptopnm " + directory + name + " > " + directory + "bmp.ppm 2>/dev/null", &status);
  Picture p;
  p.rgb = PpmPixels(ReadFileBytes(directory + "bmp.ppm"), &p.width, &p.height);
  std::remove((directory + "bmp.ppm").c_str());
  return p;
}

// Ghostscript's picture of a PDF page at 600 dpi.
Picture pdfPage(const std::string& pdf, const std::string& directory, int page) {
  const std::string number = std::to_string(page);
  const std::string file = directory + "gs.ppm";
  int status = 0;
  RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=ppmraw -dFirstPage=" + number +
                 " -dLastPage=" + number + " -sOutputFile=" + file + " " + pdf + " 2>&1",
             &status);
  Picture p;
  p.rgb = PpmPixels(ReadFileBytes(file), &p.width, &p.height);
  std::remove(file.c_str());
  return p;
}

// A point of the page in points (1/72 inch, y down) as a device pixel.
int device(float points) { return static_cast<int>(points * 600.0f / 72.0f); }

class SampleHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCommands({"qpdf", "pdfimages", "bmptopnm", "gs"}))
      GTEST_SKIP() << "qpdf, poppler-utils, netpbm or ghostscript missing (scripts/setup)";
  }
  TestDirectory directory_;
};

TEST_F(SampleHost, WritesAPdfThatReadersAccept) {
  const std::string pdf = directory_.path() + "job.pdf";
  int status = 0;
  const std::string said = runHost("pdf", pdf, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("5 of 5 pages"), std::string::npos) << said;
  EXPECT_NE(said.find("all taken"), std::string::npos) << said;

  const std::string check = RunCommand("qpdf --check " + pdf + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

  // One 8-bit RGB image of the page's size on every page.
  std::string list;
  const std::vector<PdfImageEntry> images = PdfImageList(pdf, &status, &list);
  EXPECT_EQ(status, 0) << list;
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].page, static_cast<int>(i) + 1);
    EXPECT_EQ(images[i].width, WIDTH);
    EXPECT_EQ(images[i].height, HEIGHT);
    EXPECT_EQ(images[i].colour, "rgb");
    EXPECT_EQ(images[i].bits, 8);
  }
  EXPECT_EQ(images.size(), static_cast<size_t>(PAGES)) << list;
}

// The PDF and the BMP pictures of the same job show the same pixels, and the
// shapes are where the host drew them, in its colours.
TEST_F(SampleHost, PdfAndBmpShowTheSamePages) {
  const std::string pdf = directory_.path() + "job.pdf";
  int status = 0;
  std::string said = runHost("pdf", pdf, &status);
  ASSERT_EQ(status, 0) << said;
  said = runHost("bmp", directory_.path() + "job.bmp", &status);
  ASSERT_EQ(status, 0) << said;

  for (int page = 1; page <= PAGES; ++page) {
    SCOPED_TRACE(page);
    const Picture bmp = bmpPage(directory_.path(), page);
    const Picture gs = pdfPage(pdf, directory_.path(), page);
    ASSERT_EQ(bmp.width, WIDTH);
    ASSERT_EQ(bmp.height, HEIGHT);
    // The media box is the page rounded up to whole points: the picture lies
    // at the bottom left of Ghostscript's page, with a sliver above it.
    ASSERT_GE(gs.width, WIDTH);
    ASSERT_GE(gs.height, HEIGHT);
    const int top = gs.height - HEIGHT;
    int64_t differing = 0;
    for (int y = 0; y < HEIGHT; ++y)
      for (int x = 0; x < WIDTH; ++x)
        for (int c = 0; c < 3; ++c)
          if (bmp.at(x, y)[c] != gs.at(x, y + top)[c]) ++differing;
    EXPECT_EQ(differing, 0);

    const auto expectColour = [&](float x, float y, int r, int g, int b) {
      const uint8_t* p = bmp.at(device(x), device(y));
      EXPECT_EQ(p[0], r) << "at " << x << ", " << y;
      EXPECT_EQ(p[1], g) << "at " << x << ", " << y;
      EXPECT_EQ(p[2], b) << "at " << x << ", " << y;
    };
    expectColour(20, 20, 255, 255, 255);  // the margin stays white
    // Pixels of one colour within a box of points.
    const auto countColour = [&](float x0, float y0, float x1, float y1, int r, int g, int b) {
      int n = 0;
      for (int y = device(y0); y <= device(y1); ++y)
        for (int x = device(x0); x <= device(x1); ++x) {
          const uint8_t* p = bmp.at(x, y);
          n += p[0] == r && p[1] == g && p[2] == b;
        }
      return n;
    };
    // Every heading carries its title in white at the bar's right end, and
    // nothing of it at the left.
    EXPECT_GT(countColour(450, 40, 547, 70, 255, 255, 255), 2000);
    EXPECT_EQ(countColour(40, 40, 300, 70, 255, 255, 255), 0);
    if (page == 1) {
      expectColour(100, 50, 20, 60, 140);     // the heading bar
      expectColour(84, 124, 230, 30, 30);     // first swatch, full colour
      expectColour(504, 304, 223, 201, 233);  // last swatch, lightened
      expectColour(72, 450, 230, 30, 30);     // first disc
      expectColour(200, 640, 255, 255, 255);  // the wheel's white hub
    } else if (page == 2) {
      expectColour(170, 230, 255, 255, 255);  // even-odd star: open centre
      expectColour(430, 230, 200, 40, 60);    // non-zero star: filled centre
      expectColour(170, 470, 255, 255, 255);  // even-odd window
      expectColour(430, 470, 30, 110, 190);   // non-zero: solid
    } else if (page == 4) {
      expectColour(160, 610, 250, 210, 80);   // the filled round rectangle
      expectColour(150, 450, 255, 255, 255);  // inside the outlined ellipse
    } else if (page == 5) {
      expectColour(61, 101, 0, 0, 160);       // the image's first pixel
      expectColour(298, 278, 255, 255, 160);  // and its last: full red and green
      // The text panel: lines of dark glyphs, the opaque background under the
      // baseline, the string clipped to its filled rectangle, turned text,
      // and the data glyphs drawn twice each.
      EXPECT_GT(countColour(60, 545, 300, 565, 20, 20, 20), 20000);
      expectColour(61, 622, 250, 230, 120);
      EXPECT_GT(countColour(60, 636, 200, 650, 250, 230, 120), 10000);
      EXPECT_EQ(countColour(201, 630, 300, 656, 20, 20, 20), 0);
      EXPECT_GT(countColour(505, 540, 540, 640, 30, 90, 170), 5000);
      expectColour(330, 560, 180, 40, 40);
      expectColour(360, 560, 180, 40, 40);
      // The raster-operation idioms: XOR, AND black, XOR leaves the colour
      // inside the disc only; the mask lets the picture through its disc only.
      expectColour(130, 770, 220, 40, 40);
      expectColour(64, 744, 255, 255, 255);
      expectColour(196, 796, 255, 255, 255);
      expectColour(262, 742, 255, 255, 255);
      expectColour(291, 771, 40, 128, 127);
    } else {
      expectColour(50, 220, 255, 255, 255);   // stripes outside the rectangle clip
      expectColour(100, 220, 200, 55, 120);   // a stripe inside it
      expectColour(297, 690, 255, 255, 255);  // the hole cut from the frame
      expectColour(300, 560, 20, 20, 20);     // inside both rectangle clips
      expectColour(426, 440, 30, 225, 120);   // inside one of them only: the frame's stripe
    }
  }
}

// Every other format the host offers takes the whole job through the exports:
// the host reports all pages written, the output is not empty, and the engine
// gave back what it took (the host's own check, part of its exit status).
TEST_F(SampleHost, EveryFormatTakesTheWholeJob) {
  for (const char* format : {"pdf-1bit", "spandump", "omba", "omba-sep", "omba2", "qseg2", "qpd",
                             "volmira", "vantor", "mirol"}) {
    SCOPED_TRACE(format);
    const std::string output = directory_.path() + "job." + format;
    int status = 0;
    const std::string said = runHost(format, output, &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("5 of 5 pages"), std::string::npos) << said;
    EXPECT_NE(said.find("all taken"), std::string::npos) << said;
    EXPECT_GT(ReadFileBytes(output).size(), 0u);
    std::remove(output.c_str());
  }
}

// The fax format: the device stream parses as a fax job whose pages carry the
// fax geometry in stripes of 128 lines, and the first page's JBIG stripes,
// decoded by jbigkit, hold the page fitted to the fax line (5184 dots at 600
// dpi, the 4960-dot page centred; 188 lines cut, 95 of them at the top) and
// screened by the 8 x 8 matrix: ink where the host drew dark shapes, none on
// the paper around them.
TEST(SampleHostFax, PagesDecodeWithJbigkitToTheScreenedDrawing) {
  constexpr int FAX_WIDTH = 5184;
  constexpr int FAX_HEIGHT = HEIGHT - 188;
  constexpr int SHIFT = (FAX_WIDTH - WIDTH) / 2;
  constexpr int TOP = 95;
  TestDirectory directory;
  const std::string output = directory.path() + "job.kvr";
  int status = 0;
  const std::string said = runHost("kvr-fax", output, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("5 of 5 pages"), std::string::npos) << said;
  const DeviceJob job = ReadDeviceStream(ReadFileBytes(output));
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_GE(job.jobAttributes.size(), 2u);
  EXPECT_EQ(job.jobAttributes[1].first, 11u);  // a fax job
  ASSERT_EQ(job.pages.size(), size_t{PAGES});
  for (int page = 0; page < PAGES; ++page) {
    SCOPED_TRACE(page + 1);
    EXPECT_EQ(job.pages[page].attribute(0x9A).first, uint32_t{FAX_WIDTH});
    EXPECT_EQ(job.pages[page].attribute(0x9A).second, uint32_t{FAX_HEIGHT});
    std::vector<uint8_t> bie;
    for (const DeviceRecord& r : job.pages[page].records)
      bie.insert(bie.end(), r.data.begin(), r.data.end());
    EXPECT_EQ(ReadJbigLayout(bie).stripes(), uint32_t{(FAX_HEIGHT + 127) / 128});
    // Decoding takes its time: the first page, the one with the swatches.
    if (page != 0) continue;
    BilevelPicture fax;
    std::string error;
    ASSERT_TRUE(DecodeJbig(bie, &fax, &error)) << error;
    ASSERT_EQ(fax.width, uint32_t{FAX_WIDTH});
    ASSERT_EQ(fax.height, uint32_t{FAX_HEIGHT});
    const auto dot = [&](int x, int y) { return fax.row(y)[x / 8] >> (7 - x % 8) & 1; };
    // The strips the fitting adds at both sides stay blank: the page's edges are paper.
    int edgeInk = 0;
    for (int y = 0; y < FAX_HEIGHT; y += 3)
      for (int x = 0; x < SHIFT; ++x) edgeInk += dot(x, y) + dot(FAX_WIDTH - 1 - x, y);
    EXPECT_EQ(edgeInk, 0);
    // The share of ink dots in a 16 x 16 block at a point of the page.
    const auto ink = [&](float x, float y) {
      const int x0 = device(x) + SHIFT;
      const int y0 = device(y) - TOP;
      int n = 0;
      for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) n += dot(x0 + i, y0 + j);
      return n / 256.0;
    };
    EXPECT_EQ(ink(20, 20), 0.0) << "the margin";
    EXPECT_GT(ink(100, 50), 0.6) << "the heading bar";
    EXPECT_GT(ink(84, 124), 0.4) << "the first swatch";
    EXPECT_LT(ink(84, 124), 0.8) << "the first swatch";
    EXPECT_LT(ink(504, 304), 0.3) << "the last swatch, lightened";
    EXPECT_GT(ink(504, 304), 0.0) << "the last swatch, lightened";
    EXPECT_EQ(ink(200, 640), 0.0) << "the wheel's hub";
  }
}

// The Vantor job through the device's tone filters (trapping, edge
// enhancement with the sample library's table 1, the digital filter with its
// sharpening and smoothing taps), every page through the second description:
// the stream parses as the plain Vantor job's does, with the second
// description's mark on every page, and the last page (heading bar, images,
// dark text on a light yellow ground) decodes to the plain job's page changed
// only near its edges: nothing in a flat neighbourhood moves, the bar's first
// column carries more ink, and dark glyph pixels bordering the yellow ground
// take up its yellow (trapping), which no other filter of the chain adds.
TEST(SampleHostVantorFilters, PagesDecodeToThePlainPagesChangedAtEdges) {
  constexpr uint32_t SECOND_DESCRIPTION = 0x40010000u;
  TestDirectory directory;
  struct Job {
    const char* format;
    uint32_t mark;  // of the Omba2 records' plane word
    int32_t farDistance;
    bool blackFirst;  // the pixels' bytes black, yellow, magenta, cyan; else the reverse
    Omba2OracleImage lastPage;
  };
  Job jobs[2] = {{"vantor", 0, 8, false, {}}, {"vantor-tuned", SECOND_DESCRIPTION, 1, true, {}}};
  for (Job& j : jobs) {
    SCOPED_TRACE(j.format);
    const std::string output = directory.path() + "job." + j.format;
    int status = 0;
    const std::string said = runHost(j.format, output, &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_NE(said.find("5 of 5 pages"), std::string::npos) << said;
    EXPECT_NE(said.find("all taken"), std::string::npos) << said;
    const DeviceJob job = ReadDeviceStream(ReadFileBytes(output));
    ASSERT_TRUE(job.ok) << job.error;
    ASSERT_EQ(job.pages.size(), size_t{PAGES});
    for (int page = 0; page < PAGES; ++page) {
      SCOPED_TRACE(page + 1);
      const DevicePage& p = job.pages[page];
      EXPECT_EQ(p.attribute(0x9A).first, uint32_t{WIDTH});
      EXPECT_EQ(p.attribute(0xA2).second, uint32_t{HEIGHT});
      ASSERT_EQ(p.records.size(), 1u);
      uint32_t word = 0;
      std::string error;
      std::vector<std::vector<uint8_t>> planes = SplitOmba2Record(
          p.records[0].data, static_cast<int32_t>(p.attribute(0x9F).first), &word, &error);
      ASSERT_EQ(error, "");
      EXPECT_EQ(word & SECOND_DESCRIPTION, j.mark);
      if (page != PAGES - 1) continue;
      planes.resize(1);  // four inks a pixel in one plane
      Omba2OracleSetup setup;
      setup.units = WIDTH;
      setup.height = HEIGHT;
      setup.pixelType = 4;
      setup.fourthByte = 0;
      setup.fill = 0xFF;
      setup.farDistance = j.farDistance;
      j.lastPage = Omba2Decode(setup, planes);
      ASSERT_TRUE(j.lastPage.ok) << j.lastPage.error;
      if (!j.blackFirst)
        for (auto& line : j.lastPage.units)
          for (std::array<uint8_t, 4>& unit : line) std::reverse(unit.begin(), unit.end());
    }
  }
  // Both pages' pixels as black, yellow, magenta, cyan.
  const auto& plain = jobs[0].lastPage.units;
  const auto& tuned = jobs[1].lastPage.units;
  ASSERT_EQ(plain.size(), size_t{HEIGHT});
  ASSERT_EQ(tuned.size(), size_t{HEIGHT});
  // Whether the plain page has another pixel than (x, y) within the reach of
  // the chain: a pixel for trapping and edge enhancement each, three more
  // along the line for the digital filter.
  const auto nearEdge = [&](int x, int y) {
    for (int j = std::max(0, y - 2); j <= std::min(HEIGHT - 1, y + 2); ++j)
      for (int i = std::max(0, x - 5); i <= std::min(WIDTH - 1, x + 5); ++i)
        if (plain[j][i] != plain[y][x]) return true;
    return false;
  };
  int64_t changed = 0, farFromEdges = 0, trapped = 0;
  for (int y = 0; y < HEIGHT; ++y) {
    ASSERT_EQ(plain[y].size(), size_t{WIDTH});
    ASSERT_EQ(tuned[y].size(), size_t{WIDTH});
    for (int x = 0; x < WIDTH; ++x) {
      const std::array<uint8_t, 4>& was = plain[y][x];
      const std::array<uint8_t, 4>& is = tuned[y][x];
      if (was == is) continue;
      ++changed;
      if (!nearEdge(x, y)) ++farFromEdges;
      // Black (ink 0) of 200 or more, yellow (ink 1) of 32 or less raised.
      if (was[0] >= 200 && was[1] <= 32 && is[1] >= 64) ++trapped;
    }
  }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(farFromEdges, 0);
  EXPECT_GT(trapped, 0);
  // The heading bar's first column, in the middle of its height: more black
  // than the plain page's (edge enhancement, then sharpening); inside the bar
  // the same.
  const int bar = device(50);
  int first = 0;
  while (first < WIDTH && plain[bar][first][0] == 0) ++first;
  ASSERT_LT(first + 20, WIDTH);
  EXPECT_GT(tuned[bar][first][0], plain[bar][first][0]);
  EXPECT_EQ(tuned[bar][first + 20], plain[bar][first + 20]);
  EXPECT_EQ(tuned[device(20)][device(20)], (std::array<uint8_t, 4>{})) << "the margin";
}

// The resolution option: one number for both axes, or across x down; each
// from 50 to 1200; 100 across only with 100 down (the engine would take 100 x
// 200 as 200 x 100). A refused one stops the host before any job with its
// usage, which names both forms.
TEST(SampleHostOptions, ResolutionsRefusedBeforeAnyJob) {
  TestDirectory directory;
  for (const char* resolution :
       {"600x", "x300", "600x300y", "600X300", "40x300", "600x1300", "1300", "100x200", "-600"}) {
    SCOPED_TRACE(resolution);
    int status = 0;
    const std::string said =
        RunCommand(hostPath() + " --format spandump --output " + directory.path() +
                       "job.spans --resolution " + resolution + " 2>&1",
                   &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << said;
    EXPECT_NE(said.find("[--resolution DPI|XxY]"), std::string::npos) << said;
    EXPECT_FALSE(directory.contains("job.spans"));
  }
}

}  // namespace
