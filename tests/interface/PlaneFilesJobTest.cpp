// Jobs through the exports into the second-generation plane formatters (Omba2
// 0x6100 and QSEG2 0x6101) in each stream layout chosen by the job's codec
// parameter (1 pixel interleave, 4 plane interleave, 5 symbol separation): each
// page leaves its plane files, named from the page's output path, which the
// test-side decoders read back (page headers checked and stripped) to the
// pixels of the same page written as an Omba page and read by the engine's Omba
// decoder.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EdgeSink2/Omba2/Omba2Oracle.h"
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_JobContext.h"
#include "support/JobRecords.h"
#include "support/OmbaPageReader.h"
#include "support/OutputServices.h"
#include "support/TestDirectory.h"

namespace {

constexpr uint16_t kWidth = 120;
constexpr uint16_t kHeight = 72;
constexpr int32_t kOmba2 = 0x6100;
constexpr int32_t kQSEG2 = 0x6101;

std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The drawing of every page: rectangles in three colours, one overlapping.
void draw(HB_Handle* handle) {
  const uint8_t colours[3][3] = {{255, 0, 0}, {0, 128, 255}, {40, 40, 40}};
  const float boxes[3][4] = {{4, 6, 60, 40}, {30, 20, 110, 66}, {0, 50, 119, 71}};
  EXPECT_EQ(HB_SetDrawMode(handle, 2), 0);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(HB_SetSolidColor(handle, 3, 4, colours[i]), 0);
    EXPECT_EQ(HB_DrawRectangle(handle, boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], 1), 0);
  }
}

// One job of one page into the formatter and codec with the codec parameter,
// the page's output at path; the engine's services and spec for the Omba
// decoder when asked.
struct PlaneJob {
  TestDirectory& dir;
  JobRecords records;
  HB_Handle* handle = nullptr;

  PlaneJob(TestDirectory& directory, int32_t formatter, int32_t codec, int32_t parameter)
      : dir(directory), records(directory) {
    const int32_t inks[4] = {4, 4, 0, 0};
    for (int32_t* f : {records.job.renderFormat1, records.job.renderFormat2,
                       records.job.descriptorFormat1, records.job.descriptorFormat2})
      std::memcpy(f, inks, sizeof(inks));
    records.job.tagMode1 = records.job.tagMode2 = 0;
    records.job.formatterId = formatter;
    records.job.codecId = codec;
    records.job.codecParameter = parameter;
    // The plane stages keep buffers of their own: a larger output area.
    records.init.outputSize = 8 << 20;
    records.bindPerPage();
    handle = records.initialize();
    if (handle == nullptr) return;
    RND_CstParameter* colour = HB_Job_GetCstParameter(handle->jobContext);
    RND_Cst_Write32(colour->block, RND_CST_GLOBAL_FLAGS,
                    RND_CST_GLOBAL_NO_SETUP | RND_CST_GLOBAL_NO_DEVICE);
    EXPECT_EQ(HB_StartJob(handle, 0), 0);
  }
  ~PlaneJob() {
    if (handle != nullptr) {
      EXPECT_EQ(HB_EndJob(handle), 0);
      EXPECT_EQ(HB_Finalize(handle), 0);
    }
  }
  void page(const std::string& path) {
    HB_OutputRecord r{};
    r.handle = -1;
    SetPathField(r.filePath, path);
    HB_PageDescriptor d = MakePageDescriptor(kWidth, kHeight);
    HB_PageParameters p = MakePageParameters(kWidth, kHeight);
    ASSERT_EQ(HB_StartPage(handle, &d, &r, &p), 0);
    draw(handle);
    EXPECT_EQ(HB_ShowPage(handle), 0);
    EXPECT_EQ(HB_EndPage(handle, 0), 0);
  }
};

struct LayoutCase {
  const char* name;
  int32_t formatter;
  int32_t codec;
  int32_t layout;
  std::vector<std::string> files;  // in plane order
  std::vector<int32_t> headers;    // per file: the header's last field, 0 for no header
};

TEST(PlaneFilesJob, EveryLayoutOfBothFormattersDecodesToTheOmbaPage) {
  TestDirectory omba;
  std::vector<uint32_t> expected;
  {
    PlaneJob job(omba, 0, 1, 0);
    ASSERT_NE(job.handle, nullptr);
    job.page(omba.path() + "page.omb");
    OutputServices services(1u << 20);
    HB_JobContext* c = job.handle->jobContext;
    const DecodedPage decoded = DecodeOmbaPage(services.get(), omba.path() + "page.omb",
                                               c->manager->primarySpec, c->chainFlag);
    ASSERT_EQ(decoded.width, kWidth);
    ASSERT_EQ(decoded.height, kHeight);
    expected = decoded.pixels;
  }
  // The drawing must have put ink on the page, in more than one value.
  std::vector<uint32_t> values = expected;
  std::sort(values.begin(), values.end());
  ASSERT_GE(std::unique(values.begin(), values.end()) - values.begin(), 4);

  const std::vector<LayoutCase> cases = {
      {"omba2 pixels", kOmba2, 0x2001, 1, {"page.omz"}, {32}},
      {"omba2 planes", kOmba2, 0x2001, 4, {"page_c.om2", "page_m.om2", "page_y.om2", "page_k.om2"},
       {8, 8, 8, 8}},
      {"omba2 symbols", kOmba2, 0x2001, 5, {"page.i", "page.0", "page.1", "page.2", "page.3"},
       {0, 0, 0, 0, 0}},
      {"qseg2 pixels", kQSEG2, 0x2002, 1, {"page.qsg"}, {4}},
      {"qseg2 planes", kQSEG2, 0x2002, 4, {"page_c.qs2", "page_m.qs2", "page_y.qs2", "page_k.qs2"},
       {1, 1, 1, 1}},
      {"qseg2 symbols", kQSEG2, 0x2002, 5, {"page.i", "page.0", "page.1", "page.2", "page.3"},
       {8, 0, 0, 0, 0}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestDirectory dir;
    {
      PlaneJob job(dir, c.formatter, c.codec, c.layout);
      ASSERT_NE(job.handle, nullptr);
      job.page(dir.path() + "page");
    }
    std::vector<std::string> sorted = c.files;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(filesIn(dir.path()), sorted);
    std::vector<std::vector<uint8_t>> planes;
    for (size_t i = 0; i < c.files.size(); ++i) {
      std::vector<uint8_t> bytes = ReadFileBytes(dir.path() + c.files[i]);
      if (c.headers[i] != 0) {
        const PlaneFileHeader h = TakePlaneFileHeader(c.formatter == kQSEG2, bytes);
        ASSERT_TRUE(h.ok) << c.files[i];
        EXPECT_EQ(h.width, kWidth) << c.files[i];
        EXPECT_EQ(h.height, kHeight) << c.files[i];
        EXPECT_EQ(h.value, c.headers[i]) << c.files[i];
      }
      planes.push_back(bytes);
    }
    Omba2OracleSetup setup;
    setup.layout = c.layout;
    setup.units = kWidth;
    setup.height = kHeight;
    setup.pixelType = 4;
    setup.fill = c.layout == 4 ? 0 : 0xFF;
    setup.farDistance = 8;
    const Omba2OracleImage image =
        c.formatter == kQSEG2 ? QSEG2Decode(setup, planes) : Omba2Decode(setup, planes);
    ASSERT_TRUE(image.ok) << image.error;
    ASSERT_EQ(image.units.size(), size_t{kHeight});
    int32_t wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        // The page reader gives each pixel's bytes as a word, first byte highest.
        const auto& u = image.units[static_cast<size_t>(y)][static_cast<size_t>(x)];
        const uint32_t word = uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
        if (word != expected[static_cast<size_t>(y) * kWidth + x] && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << word << " against "
                        << expected[static_cast<size_t>(y) * kWidth + x];
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
