// The manager builds the Omba-Sep, QPD and VOLMIRA chains from their sink specs
// and carries a job of two pages through the distributor into each format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "support/SecondarySinkSpec.h"
#include "tests/EdgeSink/Codec/VolmiraTestDecoder.h"
#include "tests/EdgeSink2/OutputCapture.h"
#include "tests/EdgeSink2/SinkTestServices.h"
#include "tests/EdgeSink2/SpanLineProducer.h"
#include "tests/EdgeSink2/SpoolOutputFixture.h"

namespace {

// Handle of the spool output, used both to start the job and as the primary pass's output.
constexpr int32_t HANDLE = kSpoolOutputHandle;
constexpr int32_t WIDTH = 120;
constexpr int32_t HEIGHT = 40;

// Big-endian read; at() throws on output that is too short, so a truncated stream fails the test
// instead of being read past its end.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) << 24 | static_cast<uint32_t>(b.at(at + 1)) << 16 |
         static_cast<uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}

struct Format {
  const char* name;
  int32_t formatterId, codecId;
  ES_PixelFormat pixels;
  // Expected span-line count of the pool the manager builds for this format.
  int32_t spanLines;  // of the pool
};

class ManagerFormats : public SpoolOutputTest<::testing::TestWithParam<Format>> {};

TEST_P(ManagerFormats, AJobOfTwoPagesLeavesInTheFormat) {
  const Format& f = GetParam();
  ES_SinkSpec primary{};
  primary.formatterId = f.formatterId;
  primary.codecId = f.codecId;
  primary.descriptor1 = {8, 0, f.pixels};
  primary.descriptor0 = {8, 0, f.pixels};
  const ES_SinkSpec secondary = SecondarySinkSpec_Make();
  ES_EdgeSink2Mgr* manager =
      ES_EdgeSink2Mgr_Create(WIDTH, HEIGHT, 4, 600, 600, &primary, &secondary, nullptr, nullptr,
                             nullptr, nullptr, nullptr, 0, output_, out_.get(), nullptr);
  ASSERT_NE(manager, nullptr) << ::testing::PrintToString(messages_.lines());
  EXPECT_EQ(manager->pool->spanLineCount, f.spanLines);
  ES_Distributor* distributor = ES_EdgeSink2Mgr_GetDistributor(manager);
  int32_t handle = HANDLE;
  ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(manager, &handle, 0), 0);
  std::vector<uint8_t> lent(1 << 16);
  const int32_t noBase[2] = {-1, -1};
  const int32_t outputs[2] = {HANDLE, -1};
  // Pixel type 4 changes how test lines are filled and expanded.
  const bool four = f.pixels.type == 4;
  std::vector<std::vector<std::vector<uint8_t>>> pages;
  for (int32_t p = 0; p < 2; ++p) {
    // Page 0 is 120 by 40 and page 1 is 90 by 30, so each header must carry its own page's size.
    const int32_t width = WIDTH - 30 * p, height = HEIGHT - 10 * p;
    int record = 0;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartPage(manager, 0, &record), 0);
    ASSERT_EQ(ES_Distributor_BeginPass(distributor, ES_PASS_PRIMARY, lent.data(),
                                       static_cast<int64_t>(lent.size()), width, height, &f.pixels,
                                       noBase, outputs, 0),
              0)
        << ::testing::PrintToString(messages_.lines());
    std::vector<std::vector<uint8_t>> page;
    for (int32_t y = 0; y < height; ++y) {
      ES_SpanLine* line = ES_Distributor_GetLine(distributor);
      ASSERT_NE(line, nullptr);
      FillTestLine(line, width, y, static_cast<uint32_t>(p + 1), {0, 1, 3}, four);
      // The expected expansion is taken before PutLine hands the line on.
      page.push_back(ExpandLine(line, width, nullptr, four));
      ASSERT_EQ(ES_Distributor_PutLine(distributor), 0);
    }
    ASSERT_EQ(ES_Distributor_EndPass(distributor), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndPage(manager, 0), 0);
    pages.push_back(page);
  }
  ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(manager, 0), 0);
  EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(manager), 0);
  // Any message containing "Fatal" fails the test, even when every call succeeded.
  for (const std::string& m : messages_.lines()) EXPECT_EQ(m.find("Fatal"), std::string::npos) << m;

  const std::vector<uint8_t>& out = OutputCapture::get().bytes;
  ASSERT_FALSE(out.empty());
  switch (f.formatterId) {
    // Each page is a 36-byte header, holding width, height, the value 3 and four plane sizes,
    // followed by the planes. Walking page by page must land exactly at the end of the output.
    case 0x6000: {
      // Two pages of header and four planes.
      size_t at = 0;
      for (int32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(be32(out, at + 4), static_cast<uint32_t>(WIDTH - 30 * p));
        EXPECT_EQ(be32(out, at + 8), static_cast<uint32_t>(HEIGHT - 10 * p));
        EXPECT_EQ(be32(out, at + 16), 3u);
        size_t planes = 0;
        for (size_t i = 0; i < 4; ++i) planes += be32(out, at + 20 + 4 * i);
        at += 36 + planes;
      }
      EXPECT_EQ(at, out.size());
      break;
    }
    case 0x6002: {
      // Uncompressed: every pixel's three colour bytes follow each page's records.
      const std::string text(out.begin(), out.end());
      // The output must start with the job prefix and end with a fixed six-byte trailer.
      EXPECT_EQ(text.rfind("\x1b%-12345X@JOMO=PRINTER\n", 0), 0u);
      EXPECT_EQ(text.substr(text.size() - 6), std::string("\x46\x42\x45\x44\x45\x42", 6));
      for (const auto& page : pages) {
        std::vector<uint8_t> raw;
        // Expanded rows hold 5 bytes per pixel; the first three of each are the colour. Each
        // page's colour run must appear contiguously somewhere in the output.
        for (const auto& row : page)
          for (size_t x = 0; x < row.size() / 5; ++x)
            raw.insert(raw.end(), row.begin() + static_cast<int64_t>(x * 5),
                       row.begin() + static_cast<int64_t>(x * 5 + 3));
        EXPECT_NE(std::search(out.begin(), out.end(), raw.begin(), raw.end()), out.end());
      }
      break;
    }
    case 0x6004: {
      // The test decoder must read the whole job without error, see its end, and find both pages.
      const volmira_test::Job job = volmira_test::ReadJob(out);
      ASSERT_EQ(job.error, "");
      EXPECT_TRUE(job.jobEnd);
      ASSERT_EQ(job.pages.size(), 2u);
      for (size_t p = 0; p < 2; ++p) {
        ASSERT_EQ(job.pages[p].rows.size(), pages[p].size());
        for (size_t y = 0; y < pages[p].size(); ++y)
          for (size_t x = 0; x < job.pages[p].width; ++x) {
            const uint8_t* px = &pages[p][y][x * 5];
            ASSERT_EQ(job.pages[p].rows[y][x],
                      static_cast<uint32_t>(px[0]) | static_cast<uint32_t>(px[1]) << 8 |
                          static_cast<uint32_t>(px[2]) << 16)
                << "page " << p << " line " << y << " x " << x;
          }
      }
      break;
    }
    default:
      // A formatter with no check here fails the test.
      FAIL();
  }
}

// Pool lines: the larger of the primary and secondary codecs' (0, 1 or 2 against
// 1), the secondary base record's 1 and the distributor's 2.
INSTANTIATE_TEST_SUITE_P(Formats, ManagerFormats,
                         ::testing::Values(Format{"OmbaSep", 0x6000, 1, {4, 4, 0, 0}, 4},
                                           Format{"QPD", 0x6002, 0, {2, 4, 2, 1}, 4},
                                           Format{"VOLMIRA", 0x6004, 4, {2, 4, 2, 1}, 5}),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           // Tests are named after the format, not after the parameter's index.
                           return std::string(info.param.name);
                         });

}  // namespace
