// A fax job through the exports into the KVR sink (formatter 0x6201, JBIG
// codec 0x2101) with the DFax and Halftone filters the job's filter list
// names: the device stream parses, the job says fax, each page carries the fax
// geometry, and the joined raster records of each page are decoded by
// jbigkit's decoder to the drawn page fitted to the fax line and screened;
// also with a fax line whose width ends inside a byte. The
// drawn page is the same drawing written as an Omba page by the same engine and
// read back by its decoder (both jobs with the colour set-up off, so the grey
// bytes are the renderer's own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_JobContext.h"
#include "support/DeviceStreamReader.h"
#include "support/JobRecords.h"
#include "support/OmbaPageReader.h"
#include "support/OutputServices.h"
#include "support/TestDirectory.h"
#include "tests/devices/FilterRig.h"
#include "tests/devices/JbigOracle.h"

namespace {

constexpr uint16_t RESOLUTION = 200;
constexpr int32_t FAX_WIDTH = 1728;  // the fax table's line width at 200 dpi
constexpr int32_t CUT = 62;          // trunc(8 x 200 / 25.4)

struct FaxPage {
  uint16_t width, height;
};

// Boxes of grey and a disc, in places that depend on the page's size.
void draw(HB_Handle* handle, const FaxPage& page) {
  const float w = page.width, h = page.height;
  const uint8_t greys[4] = {255, 40, 128, 200};
  const float boxes[4][4] = {{0, 0, w - 1, 12},
                             {w * 0.1f, h * 0.2f, w * 0.45f, h * 0.7f},
                             {w * 0.3f, h * 0.5f, w * 0.9f, h - 1},
                             {w - 40, 0, w - 1, h - 1}};
  EXPECT_EQ(HB_SetDrawMode(handle, 2), 0);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(HB_SetSolidColor(handle, 3, 3, &greys[i]), 0);
    EXPECT_EQ(HB_DrawRectangle(handle, boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], 1), 0);
  }
  const uint8_t grey = 90;
  EXPECT_EQ(HB_SetSolidColor(handle, 3, 3, &grey), 0);
  EXPECT_EQ(HB_DrawCirclePie(handle, w * 0.7f, h * 0.3f, h * 0.2f, 30, 300), 0);
}

// A job of the pages at 200 dpi, one byte of grey a pixel; the output file's bytes.
struct GreyJob {
  TestDirectory dir;
  JobRecords records{dir};
  HB_Handle* handle = nullptr;

  // filters: {id, parameter} pairs.
  GreyJob(int32_t formatter, int32_t codec, int32_t bits1,
          const std::vector<std::pair<int32_t, int32_t>>& filters) {
    const int32_t grey[4] = {0, 1, 0, 0};
    for (int32_t* f : {records.job.renderFormat1, records.job.renderFormat2,
                       records.job.descriptorFormat1, records.job.descriptorFormat2})
      std::memcpy(f, grey, sizeof(grey));
    records.job.bitsPerComponent1 = bits1;
    records.job.bitsPerComponent2 = 8;
    records.job.tagMode1 = records.job.tagMode2 = 0;
    records.job.formatterId = formatter;
    records.job.codecId = codec;
    // The plane files a page takes: one for the JBIG codec (no default record
    // of its own gives the count).
    records.job.codecParameter = codec == 0x2101 ? 1 : 0;
    for (size_t i = 0; i < filters.size(); ++i) {
      records.job.filterIds[i] = filters[i].first;
      records.job.filterParameters[i] = filters[i].second;
    }
    records.init.outputResolutionX = records.init.outputResolutionY = RESOLUTION;
    records.init.inputResolutionX = records.init.inputResolutionY = RESOLUTION;
    records.init.imageResolutionX = records.init.imageResolutionY = RESOLUTION;
    records.init.outputSize = 4 << 20;
    handle = records.initialize();
    if (handle == nullptr) return;
    RND_CstParameter* colour = HB_Job_GetCstParameter(handle->jobContext);
    RND_Cst_Write32(colour->block, RND_CST_GLOBAL_FLAGS,
                    RND_CST_GLOBAL_NO_SETUP | RND_CST_GLOBAL_NO_DEVICE);
  }

  std::vector<uint8_t> run(const std::vector<FaxPage>& pages) {
    EXPECT_EQ(HB_StartJob(handle, 0), 0);
    for (const FaxPage& p : pages) {
      HB_PageDescriptor d = MakePageDescriptor(p.width, p.height);
      HB_PageParameters parameters = MakePageParameters(p.width, p.height);
      EXPECT_EQ(HB_StartPage(handle, &d, nullptr, &parameters), 0);
      draw(handle, p);
      EXPECT_EQ(HB_ShowPage(handle), 0);
      EXPECT_EQ(HB_EndPage(handle, 0), 0);
    }
    EXPECT_EQ(HB_EndJob(handle), 0);
    EXPECT_EQ(HB_Finalize(handle), 0);
    handle = nullptr;
    return ReadFileBytes(records.outputPath);
  }
};

// The grey bytes of a page as the engine draws it: an Omba page read back. A
// job that is not a fax job widens a page of 8-bit pixels to a multiple of 8
// pixels; the fax job does not, so only the page's own columns are kept.
std::vector<uint8_t> drawnPage(const FaxPage& page) {
  GreyJob job(0, 1, 8, {});
  EXPECT_NE(job.handle, nullptr);
  if (job.handle == nullptr) return {};
  const ES_SinkSpec spec = job.handle->jobContext->manager->primarySpec;
  job.run({page});
  OutputServices services(4u << 20);
  const DecodedPage decoded = DecodeOmbaPage(services.get(), job.records.outputPath, spec, 1);
  const int32_t aligned = (page.width + 7) / 8 * 8;
  EXPECT_EQ(decoded.width, aligned);
  EXPECT_EQ(decoded.height, page.height);
  std::vector<uint8_t> grey;
  for (size_t i = 0; i < decoded.pixels.size(); ++i)
    if (static_cast<int32_t>(i % static_cast<size_t>(aligned)) < page.width)
      grey.push_back(static_cast<uint8_t>(decoded.pixels[i] >> 24));
  return grey;
}

// A fax job of the pages whose fax table gives lines of faxWidth pixels at 200
// dpi: every page decodes to its drawing fitted to the fax line (centred and
// its edge colours stretched when narrower, cropped by half the excess from
// the left when wider) and screened; each drawing leaves at least `greys`
// greys on its page.
void ExpectFaxPagesFittedAndScreened(int32_t faxWidth, const std::vector<FaxPage>& pages,
                                     int32_t greys) {
  TestResourceLibrary library;
  // Fax table 108: paper code 0 gives faxWidth at 200 dpi, not turned.
  std::vector<int32_t> faxTable(256 * 3, 0);
  faxTable[0] = 2;
  faxTable[1] = faxWidth;
  library.setBuffer(108, 0, faxTable.data());
  // A fax job at 200 x 200 dpi reads screen 3 whatever the filter's parameter.
  const Screen screen{8, 4, 3, [] {
                        std::vector<uint8_t> t;
                        for (int32_t i = 0; i < 32; ++i)
                          t.push_back(static_cast<uint8_t>(5 + 8 * i));
                        return t;
                      }()};
  const std::vector<uint8_t> screenTable = ScreenTable(screen.w, screen.h, screen.s, screen.t);
  library.setBuffer(102, 3003, screenTable.data());

  std::vector<std::vector<uint8_t>> drawn;
  for (const FaxPage& p : pages) {
    drawn.push_back(drawnPage(p));
    // The drawing left more than one grey on the page.
    std::vector<uint8_t> values = drawn.back();
    std::sort(values.begin(), values.end());
    EXPECT_GE(std::unique(values.begin(), values.end()) - values.begin(), greys);
  }

  GreyJob fax(0x6201, 0x2101, 1, {{0x3005, 7}, {0x3007, 0}});
  ASSERT_NE(fax.handle, nullptr);
  const std::vector<uint8_t> stream = fax.run(pages);
  const DeviceJob job = ReadDeviceStream(stream);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_TRUE(job.begun);
  EXPECT_TRUE(job.ended);
  ASSERT_GE(job.jobAttributes.size(), 2u);
  EXPECT_EQ(job.jobAttributes[1].first, 11u);  // a fax job
  ASSERT_EQ(job.pages.size(), pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const FaxPage& page = pages[p];
    ASSERT_EQ(drawn[p].size(), size_t{page.width} * page.height);
    // Lines removed: the cut less one when what stays would be odd.
    const int32_t removed = CUT - (page.height - CUT) % 2;
    const int32_t height = page.height - removed;
    // Half the shift, toward zero: negative when the page is wider.
    const int32_t shift = (faxWidth - page.width) / 2;
    EXPECT_EQ(job.pages[p].attribute(0x94).first, 2u);
    EXPECT_EQ(job.pages[p].attribute(0x9A).first, static_cast<uint32_t>(faxWidth));
    EXPECT_EQ(job.pages[p].attribute(0x9A).second, static_cast<uint32_t>(height));
    std::vector<uint8_t> bie;
    for (const DeviceRecord& r : job.pages[p].records) {
      EXPECT_EQ(r.op, 'R');
      bie.insert(bie.end(), r.data.begin(), r.data.end());
    }
    // Stripes of 128 lines.
    EXPECT_EQ(ReadJbigLayout(bie).stripes(), static_cast<uint32_t>((height + 127) / 128));
    BilevelPicture decoded;
    std::string error;
    ASSERT_TRUE(DecodeJbig(bie, &decoded, &error)) << error;
    ASSERT_EQ(decoded.width, static_cast<uint32_t>(faxWidth));
    ASSERT_EQ(decoded.height, static_cast<uint32_t>(height));
    int32_t wrong = 0, ink = 0;
    for (int32_t y = 0; y < height; ++y) {
      // Output line y is drawn line y + removed / 2 + 1, moved right by the shift.
      const int32_t source = y + removed / 2 + 1;
      // The drawing is of solid spans only: the first and last span of the
      // line stretch to the ends of the fax line.
      const uint8_t* row = &drawn[p][static_cast<size_t>(source) * page.width];
      std::vector<uint8_t> samples(static_cast<size_t>(faxWidth));
      for (int32_t x = 0; x < faxWidth; ++x)
        samples[static_cast<size_t>(x)] = row[std::clamp(x - shift, 0, page.width - 1)];
      const std::vector<uint8_t> expected = Screened(samples, screen, y);
      const std::vector<uint8_t> got(decoded.row(static_cast<uint32_t>(y)),
                                     decoded.row(static_cast<uint32_t>(y)) + decoded.rowBytes());
      for (uint8_t b : got) ink += __builtin_popcount(b);
      if (got != expected && wrong++ < 3) ADD_FAILURE() << "line " << y;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ink, faxWidth);  // the drawing left ink
  }
}

TEST(KvrFaxJob, PagesDecodeToTheDrawingFittedAndScreened) {
  // Narrower than the fax line (centred), and exactly as wide.
  ExpectFaxPagesFittedAndScreened(FAX_WIDTH, {{1600, 200}, {1728, 181}}, 4);
}

// Fax lines of 9 pixels, which end inside a byte: a page of 6 is centred with
// the extra pixel on the right of an odd shift (1 and 2), one of 12 loses one
// pixel on the left and two on the right.
TEST(KvrFaxJob, FaxLinesEndingInsideAByteDecodeAtTheirWidth) {
  ExpectFaxPagesFittedAndScreened(9, {{6, 120}, {12, 121}}, 2);
}

}  // namespace
