// Jobs one after another on one handle through the exports, for every
// first-generation formatter, the two plane-file formatters and every device
// sink: the engine is initialised once and runs a job of two pages, a job left
// open after its first page, the first job again, and a job of no page, then is
// finalised. A formatter's job state (its page counter, the header, prologue or
// job words sent on the job's first page and the trailer at its end, the
// document's object numbers and offsets, the picture names, the device page
// numbers and the KVR set counter) starts again at each job start, so the third
// job's output, pictures and report lines are the first job's, byte for byte,
// and the job of no page writes nothing. One field differs by rule: the
// rate-controlled codec of the Mirol image formatter numbers pages from its
// creation, not from the job start (the formatter's job start resets only its
// own counter), so its page lines go on counting.
//
// Besides the comparison, both full jobs are checked as first jobs: the report
// lines count their pages from 0, the job's framing texts come once, the
// pictures are named from page 1, and a device stream reads as one job of two
// pages ('A' and 'B' once, the Vantor page numbers 1 and 2, the KVR set-end
// flags 0 in a set of five pages).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "support/DeviceStreamReader.h"
#include "support/JobRecords.h"
#include "support/OutputServices.h"
#include "support/Tarn21RateTable.h"
#include "support/TestDirectory.h"

namespace {

constexpr uint16_t kWidth = 96;
constexpr uint16_t kHeight = 40;
constexpr int32_t kScreen = 7;      // the KVR job's halftone screen
constexpr uint16_t kSetLength = 5;  // pages of a KVR set (odd: the set-end rule applies)

using Format = std::array<int32_t, 4>;
constexpr Format kRgb = {2, 4, 2, 1};
constexpr Format kInks = {4, 4, 0, 0};
constexpr Format kInksTagged = {4, 4, 2, 3};
constexpr Format kGrey = {0, 1, 0, 0};

struct JobCase {
  const char* what;
  int32_t formatter, codec, codecParameter;
  Format render, descriptor;
  int32_t bitsFirst, bitsSecond, tagMode;
  std::vector<std::pair<int32_t, int32_t>> filters = {};  // id, parameter
  // The beginning of a page's report line (after "EdgeSink : ") with the
  // page's number; none when the sink reports no page. The rest of each line
  // is the same in every job.
  const char* line = nullptr;
  // The rate-controlled codec numbers the pages from its creation: its lines
  // go on counting from job to job.
  bool countsFromCreation = false;
  std::vector<std::string> files = {};     // the pictures a job leaves, sorted
  std::vector<std::string> once = {};      // texts a job's output holds exactly once
  bool device = false;                     // the output is a device command stream
  std::vector<uint32_t> pageNumbers = {};  // the Vantor page attribute 0x99 of each page
  std::vector<int32_t> setEnds = {};       // the KVR set-end flag of each page
};

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

const std::vector<JobCase>& Cases() {
  // clang-format off
  static const std::vector<JobCase> cases = {
      {"omba", 0, 1, 0, kInksTagged, kInksTagged, 8, 8, 8, {}, "Page(%d), Omba, "},
      {"mirol", 0x2000, 2, 0, {2, 4, 2, 0}, {2, 3, 0, 0}, 8, 8, 8, {}, "Page(%d) OK, ", true},
      {"omba-sep", 0x6000, 1, 0, kInks, kInks, 8, 8, 0, {}, "Page(%d), Omba-Sep, "},
      {"qpd", 0x6002, 1, 0, kRgb, kRgb, 8, 8, 0, {}, nullptr, false, {},
       {"\x1b%-12345X@JOMO=PRINTER\n", "@PL>QPD\n", bytes({0x45, 0x41, 0x91})}},
      {"volmira", 0x6004, 4, 0, kRgb, kRgb, 8, 8, 0, {}, nullptr, false, {},
       {"\x1b%-12345X@PJL COMMENT DNAME=Dummy\n", "@PJL ENTER LANGUAGE=VOLMIRA\n",
        bytes({0x30, 0x02, 0x00, 0x03, 0x20, 0x01, 0x03, 0x20}),
        bytes({0x31, 0x00, 0x1B}) + "%-12345X"}},
      // Offsets count from the job's first byte: the document's table is the same.
      {"pdf", 0x6001, 0, 0, kRgb, kRgb, 8, 8, 0, {}, nullptr, false, {},
       {"%PDF-1.3\n", "/Kids [ 4 0 R 9 0 R ] \n/Count 2 \n", "xref\n0 14 \n", "%%EOF\n"}},
      {"bmp", 0x6005, 0, 0, kRgb, kRgb, 8, 8, 0, {}, nullptr, false,
       {"ras_001.bmp", "ras_002.bmp", "tag_001.bmp", "tag_002.bmp"}},
      // The job words: FF FF FF FF and both resolutions.
      {"span dump", 0x6006, 0, 0, kRgb, kRgb, 8, 8, 0, {}, nullptr, false, {},
       {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0x58, 0, 0, 2, 0x58})}},
      {"omba2", 0x6100, 0x2001, 0, kInks, kInks, 8, 8, 0, {}, "Page(%d), Omba2(0), "},
      {"qseg2", 0x6101, 0x2002, 0, kInks, kInks, 8, 8, 0, {}, "Page(%d), QSEG2(0), "},
      {"vantor", 0x6200, 0x2001, 0, kInks, kInks, 8, 8, 0, {}, "Page(%d), Omba2(0), ", false, {},
       {}, true, {1, 2}},
      // A set of five pages: no job here fills one, as the count starts again
      // at each job.
      {"kvr", 0x6201, 0x2101, 1, kGrey, kGrey, 1, 8, 0, {{0x3005, kScreen}},
       "Page(%d), JBIG(0), ", false, {}, {}, true, {}, {0, 0}},
      {"vantor first generation", 9, 1, 0, kInks, kInks, 8, 8, 0, {}, nullptr, false, {}, {}, true,
       {1, 2}},
      {"sink 8", 8, 0, 0, kGrey, kGrey, 1, 1, 0, {}, nullptr, false, {}, {}, true},
  };
  // clang-format on
  return cases;
}

// The jobs run on the handle: the pages of each, and whether it is ended. The
// second job is left open after its first page and the job is started again:
// the third job is the first again. The last has no page.
struct JobRun {
  int32_t pages;
  bool ended;
};
constexpr JobRun kRuns[] = {{2, true}, {1, false}, {2, true}, {0, true}};

// What one job left: its bytes of the output file, the pictures it named (taken
// away after the job, as a host would), and the edge sinks' report lines.
struct JobOutput {
  std::vector<uint8_t> bytes;
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<std::string> lines;
};

// Page p of a job: boxes in two colours, in places of the page's own.
void draw(HB_Handle* handle, int32_t p) {
  const uint8_t colours[2][3] = {{255, 0, 0}, {0, 128, 255}};
  EXPECT_EQ(HB_SetDrawMode(handle, 2), 0);
  for (int32_t i = 0; i < 2; ++i) {
    const float x = static_cast<float>(8 + 30 * i + 12 * p);
    const float y = static_cast<float>(4 + 9 * i + 5 * p);
    EXPECT_EQ(HB_SetSolidColor(handle, 3, 4, colours[i]), 0);
    EXPECT_EQ(HB_DrawRectangle(handle, x, y, x + 40, y + 20, 1), 0);
  }
}

size_t occurrences(const std::vector<uint8_t>& data, const std::string& text) {
  const std::string haystack(data.begin(), data.end());
  size_t count = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1))
    ++count;
  return count;
}

// A halftone screen table: width, height and shift (16-bit each, then six
// bytes of zero), the thresholds row by row.
std::vector<uint8_t> screenTable() {
  std::vector<uint8_t> table(12, 0);
  table[0] = 8;
  table[2] = 4;
  table[4] = 3;
  for (int32_t i = 0; i < 32; ++i) table.push_back(static_cast<uint8_t>(5 + 8 * i));
  return table;
}

class TwoJobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(TwoJobs, AJobStartedAgainIsTheFirstJob) {
  const JobCase& c = GetParam();
  TestResourceLibrary library;
  const std::vector<uint8_t> screen = screenTable();
  library.setBuffer(102, 3000 + kScreen, screen.data());
  // The Mirol job's rates: every mode one set of quality 0, no limit on a
  // line's or a page's size.
  const std::vector<uint8_t> rates = tn21_test::Encode(tn21_test::RateTable{});
  library.setBuffer(100, 1001, rates.data());

  TestDirectory dir;
  JobRecords records(dir);
  records.init.outputSize = 8 << 20;  // the plane codecs, the device sinks' stages
  HB_JobParameters& job = records.job;
  job.formatterId = c.formatter;
  job.codecId = c.codec;
  job.codecParameter = c.codecParameter;
  job.tagMode1 = job.tagMode2 = c.tagMode;
  job.bitsPerComponent1 = c.bitsFirst;
  job.bitsPerComponent2 = c.bitsSecond;
  for (int i = 0; i < 4; ++i) {
    job.renderFormat1[i] = job.renderFormat2[i] = c.render[static_cast<size_t>(i)];
    job.descriptorFormat1[i] = job.descriptorFormat2[i] = c.descriptor[static_cast<size_t>(i)];
  }
  for (size_t i = 0; i < c.filters.size(); ++i) {
    job.filterIds[i] = c.filters[i].first;
    job.filterParameters[i] = c.filters[i].second;
  }
  HB_Handle* handle = records.initialize();
  ASSERT_NE(handle, nullptr);
  // The test library holds no colour tables: colours stop before the set-up.
  RND_Cst_Write32(HB_Job_GetCstParameter(handle->jobContext)->block, RND_CST_GLOBAL_FLAGS,
                  RND_CST_GLOBAL_NO_SETUP | RND_CST_GLOBAL_NO_DEVICE);

  std::vector<JobOutput> jobs;
  std::vector<int32_t> firstPage;  // the number of each job's first page in its report lines
  size_t written = 0;
  int32_t pagesBefore = 0;
  for (const JobRun& run : kRuns) {
    SCOPED_TRACE(testing::Message() << "job " << jobs.size() + 1);
    JobOutput& out = jobs.emplace_back();
    firstPage.push_back(c.countsFromCreation ? pagesBefore : 0);
    MessageCapture messages;
    EXPECT_EQ(HB_StartJob(handle, 0), 0);
    for (int32_t p = 0; p < run.pages; ++p) {
      HB_PageDescriptor d = MakePageDescriptor(kWidth, kHeight);
      HB_PageParameters parameters = MakePageParameters(kWidth, kHeight);
      parameters.passed44[0] = kSetLength;
      ASSERT_EQ(HB_StartPage(handle, &d, nullptr, &parameters), 0);
      draw(handle, p);
      EXPECT_EQ(HB_ShowPage(handle), 0);
      EXPECT_EQ(HB_EndPage(handle, 0), 0);
    }
    pagesBefore += run.pages;
    if (run.ended) {
      EXPECT_EQ(HB_EndJob(handle), 0);
    }
    const std::vector<uint8_t> all = ReadFileBytes(records.outputPath);
    out.bytes.assign(all.begin() + static_cast<int64_t>(written), all.end());
    written = all.size();
    // Pictures: what the job named in the directory (not the output, not the
    // engine's temporary files).
    for (const std::string& name : dir.entries()) {
      if (name == "job.out" || name.rfind("tmp", 0) == 0) continue;
      out.files[name] = ReadFileBytes(dir.path() + name);
      EXPECT_EQ(std::remove((dir.path() + name).c_str()), 0) << name;
    }
    const std::string prefix = "EdgeSink : ";
    for (const std::string& line : messages.lines())
      if (line.rfind(prefix, 0) == 0) out.lines.push_back(line.substr(prefix.size()));
  }
  EXPECT_EQ(HB_Finalize(handle), 0);

  // The job started again after the open one is the first job again.
  const JobOutput& first = jobs[0];
  const JobOutput& again = jobs[2];
  EXPECT_EQ(again.bytes, first.bytes) << "the outputs of the jobs differ";
  EXPECT_EQ(again.files, first.files) << "the pictures of the jobs differ";
  EXPECT_EQ(again.lines.size(), first.lines.size());

  // The full jobs as first jobs; the report lines the same after the page's number.
  const auto lineOf = [&c](int32_t page) {
    char text[64];
    std::snprintf(text, sizeof(text), c.line, page);
    return std::string(text);
  };
  for (size_t j : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(testing::Message() << "job " << j + 1);
    const JobOutput& out = jobs[j];
    EXPECT_FALSE(out.bytes.empty() && out.files.empty()) << "the job left nothing";
    ASSERT_EQ(out.lines.size(), c.line == nullptr ? 0u : 2u) << ::testing::PrintToString(out.lines);
    for (size_t p = 0; p < out.lines.size(); ++p) {
      const std::string begins = lineOf(firstPage[j] + static_cast<int32_t>(p));
      const std::string beganFirst = lineOf(firstPage[0] + static_cast<int32_t>(p));
      ASSERT_EQ(out.lines[p].rfind(begins, 0), 0u) << out.lines[p];
      EXPECT_EQ(out.lines[p].substr(begins.size()), first.lines[p].substr(beganFirst.size()));
    }
    std::vector<std::string> names;
    for (const auto& [name, content] : out.files) names.push_back(name);
    EXPECT_EQ(names, c.files);
    for (const std::string& text : c.once)
      EXPECT_EQ(occurrences(out.bytes, text), 1u) << ::testing::PrintToString(text);
    if (!c.device) continue;
    const DeviceJob stream = ReadDeviceStream(out.bytes);
    ASSERT_TRUE(stream.ok) << stream.error;
    EXPECT_TRUE(stream.begun);
    EXPECT_TRUE(stream.ended);
    ASSERT_EQ(stream.pages.size(), 2u);
    EXPECT_EQ(std::count(stream.operators.begin(), stream.operators.end(), 'A'), 1);
    EXPECT_EQ(std::count(stream.operators.begin(), stream.operators.end(), 'B'), 1);
    for (size_t p = 0; p < c.pageNumbers.size(); ++p)
      EXPECT_EQ(stream.pages[p].attribute(0x99).first, c.pageNumbers[p]) << "page " << p;
    for (size_t p = 0; p < c.setEnds.size(); ++p)
      EXPECT_EQ(stream.pages[p].setEnd, c.setEnds[p]) << "page " << p;
  }

  // A job of no page after them leaves nothing: no job end, no trailer, no line.
  EXPECT_TRUE(jobs[3].bytes.empty()) << jobs[3].bytes.size() << " bytes";
  EXPECT_TRUE(jobs[3].files.empty());
  EXPECT_TRUE(jobs[3].lines.empty()) << ::testing::PrintToString(jobs[3].lines);
}

INSTANTIATE_TEST_SUITE_P(Formats, TwoJobs, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
