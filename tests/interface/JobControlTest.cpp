// Job and page control with an Imager double: the page show's reset and
// margins, the axis, the job end with its trailer, the header, the colour
// parameters, the device filters' resources, and the exports' guard.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "Renderer/src/RND_CstParameter.h"
#include "doubles/HBT_ImagerDouble.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "support/FpState.h"
#include "support/JobRecords.h"

namespace {

// Each test gets a freshly initialized handle with the Imager double attached to it. c_ points at
// the handle's job context, so tests can read and overwrite its fields directly between calls.
class JobControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The double is reset before the handle is created and attached only once the handle exists,
    // so no earlier test's calls or forced results carry over.
    HBT_ImagerDouble::reset();
    handle_ = records_.initialize();
    ASSERT_NE(handle_, nullptr);
    HBT_ImagerDouble::attach(handle_);
    c_ = handle_->jobContext;
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      // Every test that keeps its handle must finalize cleanly. A failing Finalize is reported
      // against the test that left the handle in that state.
      EXPECT_EQ(HB_Finalize(handle_), 0);
    }
  }
  HBT_ImagerDouble& imager() { return HBT_ImagerDouble::get(); }
  // Builds a page of width x height and places the printable box through the offsets. It passes
  // nullptr as the third argument and returns HB_StartPage's code unchanged, so tests can compare
  // it with codes forced on the formatter.
  int32_t startPage(uint16_t width, uint16_t height, float left, float top, float pw, float ph,
                    uint16_t orientation = 1) {
    HB_PageDescriptor d = MakePageDescriptor(width, height, orientation);
    HB_PageParameters p = MakePageParameters(pw, ph);
    p.leftOffset = left;
    p.topOffset = top;
    return HB_StartPage(handle_, &d, nullptr, &p);
  }

  TestDirectory dir_;
  JobRecords records_{dir_};
  HB_Handle* handle_ = nullptr;
  HB_JobContext* c_ = nullptr;
};

// Each case starts an 800 x 600 page whose printable box sits at (left, top) with size pw x ph,
// then checks the calls ShowPage makes. First the Imager is reset: identity axis, draw mode 2, rop
// 1 13, white solid colour and the clip. Then it draws one white strip for each uncovered margin.
// For example, 10, 20, 700, 500 gives a top strip up to 20 and a left strip up to 10. The right
// strip starts at 711 (10 + 700 + 1) and the bottom strip at 521 (20 + 500 + 1).
TEST_F(JobControl, ShowPageResetsPaintsTheMarginsAndShows) {
  using R = std::array<float, 4>;
  struct Case {
    float left, top, pw, ph;
    std::vector<R> rectangles;
  };
  // Page 800 x 600 (aligned to 8 already).
  const Case cases[] = {
      {0, 0, 800, 600, {}},  // the box covers the page
      {0, 0, 900, 700, {}},
      {10,
       20,
       700,
       500,
       {R{0, 0, 800.5f, 20}, R{0, 0, 10, 600.5f}, R{711, 0, 800.5f, 600.5f},
        R{0, 521, 800.5f, 600.5f}}},
      {0, 20, 800, 600, {R{0, 0, 800.5f, 20}}},
      {5, 0, 795, 599, {R{0, 0, 5, 600.5f}}},
      {0, 0, 700, 599, {R{701, 0, 800.5f, 600.5f}}},
      {0, 0, 799, 500, {R{0, 501, 800.5f, 600.5f}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.left << " " << k.top << " " << k.pw << " " << k.ph);
    ASSERT_EQ(startPage(800, 600, k.left, k.top, k.pw, k.ph), 0);
    // Cleared after StartPage so only the calls made by ShowPage are compared.
    imager().calls.clear();
    imager().rectangles.clear();
    EXPECT_EQ(HB_ShowPage(handle_), 0);
    std::vector<std::string> expected = {"SetAxis", "SetDrawMode 2", "SetRopMode 1 13",
                                         "SetSolidColor white", "InitClip"};
    for (size_t i = 0; i < k.rectangles.size(); ++i) expected.push_back("DrawRectangle");
    expected.push_back("ShowPage");
    EXPECT_EQ(imager().calls, expected);
    EXPECT_EQ(imager().rectangles, k.rectangles);
    EXPECT_EQ(imager().axis, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
    // Each case closes its page so the next StartPage starts without an open page.
    EXPECT_EQ(HB_EndPage(handle_, 0), 0);
  }
}

// With chain selector 1 the chain flag becomes 1. ShowPage then passes location[0] in both
// location slots and the first nine-word (36-byte) render parameter. With selector 2 the flag is 0
// and the second render parameter is used. There the second location reads -1, and the Imager's
// forced ShowPage failure comes back unchanged.
TEST_F(JobControl, ShowPageSelectsTheRenderParameterAndSecondHandle) {
  // The records: chain selector 1, first descriptor tag mode 8, second 0.
  ASSERT_EQ(startPage(800, 600, 0, 0, 800, 600), 0);
  EXPECT_EQ(c_->chainFlag, 1);
  EXPECT_EQ(HB_ShowPage(handle_), 0);
  EXPECT_EQ(imager().location[0], c_->location[0]);
  EXPECT_EQ(imager().location[1], c_->location[0]);
  EXPECT_EQ(0, std::memcmp(imager().rndParameter, c_->rndParameter[0], 36));
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);

  c_->chainSelector = 2;
  ASSERT_EQ(startPage(800, 600, 0, 0, 800, 600), 0);
  EXPECT_EQ(c_->chainFlag, 0);
  imager().result["ShowPage"] = -1;
  EXPECT_EQ(HB_ShowPage(handle_), -1);
  EXPECT_EQ(imager().location[1], -1);
  EXPECT_EQ(0, std::memcmp(imager().rndParameter, c_->rndParameter[1], 36));
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);

  // Selector 0: by the page kind.
  c_->chainSelector = 0;
  // Selector 0 takes the flag from the page kind: kind 1 gives 1, kind 2 gives 0. The Imager
  // always sees page kind 2. Its depth byte 3 follows the chosen descriptor's tag mode: 8 for the
  // first, 0 for the second.
  for (uint16_t kind : {1, 2}) {
    HB_PageDescriptor d = MakePageDescriptor(800, 600, 1, kind);
    HB_PageParameters p = MakePageParameters(800, 600);
    ASSERT_EQ(HB_StartPage(handle_, &d, nullptr, &p), 0);
    EXPECT_EQ(c_->chainFlag, kind == 1 ? 1 : 0);
    EXPECT_EQ(c_->pageKind, kind);
    EXPECT_EQ(imager().page.kind, 2);
    const uint8_t depth = kind == 1 ? 8 : 0;
    EXPECT_EQ(imager().parameters.depthBytes[3], depth);
    EXPECT_EQ(HB_EndPage(handle_, 0), 0);
  }
}

// At matching resolutions and orientation 1 the six axis values reach the Imager untouched.
TEST_F(JobControl, SetAxisScalesToTheOutputAndTurnsForThePage) {
  ASSERT_EQ(startPage(800, 600, 0, 0, 800, 600), 0);
  EXPECT_EQ(HB_SetAxis(handle_, 1, 2, 3, 4, 5, 6), 0);
  EXPECT_EQ(imager().axis, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);

  // Input 300 dpi against 600: the X column and the Y column double; then the
  // quarter turn of a page 600 high.
  c_->inputResolutionX = c_->inputResolutionY = 300;
  // Orientation 2 on a 600 x 800 page. The stored width and height keep the values given and are
  // not swapped by the turn.
  ASSERT_EQ(startPage(600, 800, 0, 0, 600, 800, 2), 0);
  EXPECT_EQ(c_->pageWidth, 600);
  EXPECT_EQ(c_->pageHeight, 800);
  EXPECT_EQ(HB_SetAxis(handle_, 1, 2, 3, 4, 5, 6), 0);
  // Scaled (2, 4, 6, 8, 10, 12); turned (-b, a, -d, c, H - f - 1, e).
  EXPECT_EQ(imager().axis, (std::array<float, 6>{-4, 2, -8, 6, 800 - 12 - 1, 10}));
  // A forced Imager failure is returned as the SetAxis result.
  imager().result["SetAxis"] = -1;
  EXPECT_EQ(HB_SetAxis(handle_, 1, 0, 0, 1, 0, 0), -1);
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);
}

// With no page open SetAxis returns -1 without making any Imager call.
TEST_F(JobControl, SetAxisBeforeAnyPageChangesNothing) {
  EXPECT_EQ(HB_SetAxis(handle_, 1, 0, 0, 1, 0, 0), -1);
  EXPECT_TRUE(imager().calls.empty());
}

// The header is written before the stored trailer. EndJob writes the trailer only after the edge
// sinks finish, so the file reads "HDRTRL".
TEST_F(JobControl, EndJobWritesTheTrailerOnceAfterTheEdgeSinks) {
  std::vector<uint8_t> header = JobTextRecord("HDR");
  std::vector<uint8_t> trailer = JobTextRecord("TRL");
  ASSERT_EQ(HB_StartJob(handle_, 0x10002), 0);
  EXPECT_EQ(imager().patternMode, 2);  // the low 16 bits
  EXPECT_EQ(HB_SendJobHeader(handle_, header.data()), 0);
  EXPECT_EQ(HB_SendJobTrailer(handle_, trailer.data()), 0);
  EXPECT_EQ(HB_EndJob(handle_), 0);
  EXPECT_EQ(ReadFileText(records_.outputPath), "HDRTRL");
  // The next job has no trailer unless it stores one.
  ASSERT_EQ(HB_StartJob(handle_, 0), 0);
  EXPECT_EQ(HB_EndJob(handle_), 0);
  EXPECT_EQ(ReadFileText(records_.outputPath), "HDRTRL");

  // An Imager failure at the job end is reported; the trailer still goes out.
  EXPECT_EQ(HB_SendJobTrailer(handle_, trailer.data()), 0);
  // The forced EndJob failure is returned, yet the trailer is still appended, giving a second
  // "TRL".
  imager().result["EndJob"] = -1;
  EXPECT_EQ(HB_EndJob(handle_), -1);
  EXPECT_EQ(ReadFileText(records_.outputPath), "HDRTRLTRL");
}

// A null record, a negative length or a length of 0x40000000 returns -1 and keeps the trailer
// stored before. The first job therefore still writes "FIRST".
TEST_F(JobControl, TrailerRecordsAreCheckedAndReplacedOnlyWhenCopied) {
  std::vector<uint8_t> first = JobTextRecord("FIRST");
  EXPECT_EQ(HB_SendJobTrailer(handle_, first.data()), 0);
  EXPECT_EQ(HB_SendJobTrailer(handle_, nullptr), -1);
  std::vector<uint8_t> negative = JobTextRecord("", -1);
  EXPECT_EQ(HB_SendJobTrailer(handle_, negative.data()), -1);
  // More than the output pool holds: refused before a byte is read, the old one stays.
  std::vector<uint8_t> huge = JobTextRecord("", 0x40000000);
  EXPECT_EQ(HB_SendJobTrailer(handle_, huge.data()), -1);
  EXPECT_EQ(HB_EndJob(handle_), 0);
  EXPECT_EQ(ReadFileText(records_.outputPath), "FIRST");

  // A second trailer replaces the first; an empty one removes it.
  std::vector<uint8_t> second = JobTextRecord("SECOND");
  // The second stored record replaces the first, so only "SECOND" is appended. After that, storing
  // the empty record drops "SECOND" and the next job appends nothing.
  EXPECT_EQ(HB_SendJobTrailer(handle_, first.data()), 0);
  EXPECT_EQ(HB_SendJobTrailer(handle_, second.data()), 0);
  imager().result["EndJob"] = 0;
  EXPECT_EQ(HB_EndJob(handle_), 0);
  EXPECT_EQ(ReadFileText(records_.outputPath), "FIRSTSECOND");
  std::vector<uint8_t> empty = JobTextRecord("");
  EXPECT_EQ(HB_SendJobTrailer(handle_, second.data()), 0);
  EXPECT_EQ(HB_SendJobTrailer(handle_, empty.data()), 0);
  EXPECT_EQ(HB_EndJob(handle_), 0);
  EXPECT_EQ(ReadFileText(records_.outputPath), "FIRSTSECOND");
}

// An empty header is accepted and writes nothing. A negative length or a null record returns -1,
// and the output file stays empty.
TEST_F(JobControl, HeaderRecords) {
  std::vector<uint8_t> empty = JobTextRecord("");
  EXPECT_EQ(HB_SendJobHeader(handle_, empty.data()), 0);
  std::vector<uint8_t> negative = JobTextRecord("", -5);
  EXPECT_EQ(HB_SendJobHeader(handle_, negative.data()), -1);
  EXPECT_EQ(HB_SendJobHeader(handle_, nullptr), -1);
  EXPECT_EQ(ReadFileText(records_.outputPath), "");
}

// The caller's block is copied into the job's existing colour object even when the Imager refuses.
// The object pointer does not change, byte 1000 is copied, the word at 52 becomes 1, the word at
// 54 becomes 3 and the self pointer still points at the object.
TEST_F(JobControl, ColourParametersReplaceTheObjectEvenWhenRefused) {
  RND_CstParameter* object = c_->colour;
  std::vector<uint8_t> block(HB_COLOR_PARAMETERS_BYTES);
  SIF_InitColorParameters(block.data());
  block[1000] = 0x5A;
  imager().result["SetColorParameter"] = -1;  // no page
  EXPECT_EQ(HB_SetColorParameter(handle_, block.data()), -1);
  EXPECT_EQ(c_->colour, object);
  EXPECT_EQ(object->block[1000], 0x5A);
  EXPECT_EQ(RND_Cst_Read16(object->block, 52), 1);
  EXPECT_EQ(RND_Cst_Read16(object->block, 54), 3);  // four-ink render format
  EXPECT_EQ(object->self, object);
  imager().result["SetColorParameter"] = 0;
  EXPECT_EQ(HB_SetColorParameter(handle_, block.data()), 0);
  // On success the Imager receives that same object.
  EXPECT_EQ(imager().colour, object);
  EXPECT_EQ(HB_SetColorParameter(handle_, nullptr), -1);

  // A render format the colour copy does not know: the caller's mode and class
  // words stay, and the object is still replaced.
  c_->rndParameter[0][0] = 1;
  RND_Cst_Write16(block.data(), 54, 9);
  RND_Cst_Write32(block.data(), 4, 0xFF);
  block[1000] = 0xA5;
  EXPECT_EQ(HB_SetColorParameter(handle_, block.data()), 0);
  EXPECT_EQ(object->block[1000], 0xA5);
  EXPECT_EQ(RND_Cst_Read16(object->block, 54), 9);
  EXPECT_EQ(RND_Cst_Read32(object->block, 4), 0xFFu);
  EXPECT_EQ(RND_Cst_Read32(object->block, 0), 0u);
}

// The primary formatter answering with the codes a test sets.
struct FormatterCodes {
  // Captureless lambdas convert to the plain function pointers in the formatter's ops. Static
  // members are how those lambdas return codes set by the test and record what they receive.
  static inline int32_t startPage = 0;
  static inline int32_t endPage = 0;
  static inline int32_t endJob = 0;
  static inline int32_t startJobHandle = 0;
};

// The primary formatter's ops are replaced and restored at the end. This shows which edge-sink
// codes reach the caller and what the Imager still does when the formatter answers non-zero.
TEST_F(JobControl, EdgeSinkCodesPassThrough) {
  ES_Formatter* primary = c_->manager->primary;
  const ES_FormatterOps saved = primary->ops;
  FormatterCodes::startPage = 7;
  FormatterCodes::endPage = 9;
  FormatterCodes::endJob = 11;
  primary->ops.StartJob = [](ES_Formatter*, int32_t* handle, int32_t) {
    FormatterCodes::startJobHandle = *handle;
    return 0;
  };
  primary->ops.StartPage = [](ES_Formatter*, int32_t, const void*) {
    return FormatterCodes::startPage;
  };
  primary->ops.EndPage = [](ES_Formatter*, int32_t) { return FormatterCodes::endPage; };
  primary->ops.EndJob = [](ES_Formatter*, int32_t) { return FormatterCodes::endJob; };

  ASSERT_EQ(HB_StartJob(handle_, 0), 0);
  EXPECT_EQ(FormatterCodes::startJobHandle, c_->location[0]);
  // The formatter's 7 is returned and the page counter stays 0, but the Imager's page has already
  // been opened.
  EXPECT_EQ(startPage(800, 600, 0, 0, 800, 600), 7);
  EXPECT_EQ(c_->pageCounter, 0);
  EXPECT_NE(imager().job.processor, nullptr);  // the Imager's page is open
  // The formatter's 9 is returned after the Imager's EndPage has run exactly once.
  EXPECT_EQ(HB_EndPage(handle_, 0), 9);
  EXPECT_EQ(imager().count("EndPage"), 1);
  FormatterCodes::startPage = 0;
  ASSERT_EQ(startPage(800, 600, 0, 0, 800, 600), 0);
  EXPECT_EQ(c_->pageCounter, 1);
  imager().result["EndPage"] = -1;
  // Both fail here (Imager -1, formatter 9), and the Imager's code is the one returned.
  EXPECT_EQ(HB_EndPage(handle_, 0), -1);  // the Imager's failure comes first

  std::vector<uint8_t> trailer = JobTextRecord("TRL");
  EXPECT_EQ(HB_SendJobTrailer(handle_, trailer.data()), 0);
  // The formatter's 11 is returned without calling the Imager's EndJob and without writing the
  // trailer. The trailer stays stored, so the next EndJob that succeeds writes "TRL".
  EXPECT_EQ(HB_EndJob(handle_), 11);
  EXPECT_EQ(imager().count("EndJob"), 0);
  EXPECT_EQ(ReadFileText(records_.outputPath), "");
  FormatterCodes::endJob = 0;
  EXPECT_EQ(HB_EndJob(handle_), 0);
  EXPECT_EQ(ReadFileText(records_.outputPath), "TRL");
  primary->ops = saved;
}

// Filter ids 8 and 0x3005 both fetch kind 102 with id 3007. Ids 0x3001, 0x3002 and 0x3004 fetch
// kinds 104, 105 and 106 with the first argument 7. Id 0x3003 returns the first argument as it is,
// and a null context returns 0. The recorded calls show that neither of those last two reaches the
// library.
TEST_F(JobControl, FilterResourcesComeFromTheLibrary) {
  TestResourceLibrary library;
  static const int32_t tables[5] = {};
  library.setBuffer(102, 3007, &tables[0]);
  library.setBuffer(104, 7, &tables[1]);
  library.setBuffer(105, 7, &tables[2]);
  library.setBuffer(106, 7, &tables[3]);
  EXPECT_EQ(HB_Job_GetFilterResource(7, c_, 8), reinterpret_cast<intptr_t>(&tables[0]));
  EXPECT_EQ(HB_Job_GetFilterResource(7, c_, 0x3005), reinterpret_cast<intptr_t>(&tables[0]));
  EXPECT_EQ(HB_Job_GetFilterResource(7, c_, 0x3001), reinterpret_cast<intptr_t>(&tables[1]));
  EXPECT_EQ(HB_Job_GetFilterResource(7, c_, 0x3002), reinterpret_cast<intptr_t>(&tables[2]));
  EXPECT_EQ(HB_Job_GetFilterResource(7, c_, 0x3004), reinterpret_cast<intptr_t>(&tables[3]));
  EXPECT_EQ(HB_Job_GetFilterResource(-12345, c_, 0x3003), -12345);
  EXPECT_EQ(HB_Job_GetFilterResource(7, nullptr, 8), 0);
  using Call = TestResourceLibrary::Call;
  EXPECT_EQ(
      library.calls(),
      (std::vector<Call>{{0, 102, 3007}, {0, 102, 3007}, {0, 104, 7}, {0, 105, 7}, {0, 106, 7}}));
  library.setNumber(100, 3, 77);
  // The context's number lookup passes through to the library's stored value.
  EXPECT_EQ(c_->resourceGetNumber(100, 3), 77);
}

// A links table with every entry null makes each Imager-backed step return -1, and no page is
// counted.
TEST_F(JobControl, EmptyImagerEntriesFailTheirSteps) {
  static const HB_JobImagerLinks none = {};
  c_->imager = &none;
  EXPECT_EQ(HB_StartJob(handle_, 0), -1);
  EXPECT_EQ(startPage(800, 600, 0, 0, 800, 600), -1);
  EXPECT_EQ(HB_ShowPage(handle_), -1);
  std::vector<uint8_t> block(HB_COLOR_PARAMETERS_BYTES);
  EXPECT_EQ(HB_SetColorParameter(handle_, block.data()), -1);
  EXPECT_EQ(HB_EndJob(handle_), -1);
  EXPECT_EQ(c_->pageCounter, 0);
}

// All nine exports return -1 for a null handle. A full job on a live handle returns 0 at every
// step, and the floating-point state set before the calls is the same after both series. The saved
// state is written back before the checks, so a failed expectation does not leave it changed.
TEST(JobExports, NullHandlesAndTheCallersFloatingPointState) {
  TestDirectory dir;
  JobRecords records(dir);
  HB_Handle* handle = records.initialize();
  ASSERT_NE(handle, nullptr);
  HBT_ImagerDouble::reset();
  HBT_ImagerDouble::attach(handle);
  HB_PageDescriptor d = MakePageDescriptor(800, 600);
  HB_PageParameters p = MakePageParameters(800, 600);
  // Twelve zero bytes are accepted as both header and trailer records.
  std::vector<uint8_t> text(12, 0);
  std::vector<uint8_t> block(HB_COLOR_PARAMETERS_BYTES);
  FpState saved = ReadFpState();
  WriteFpState(kCallerFpState);
  std::vector<int32_t> results = {
      HB_StartJob(nullptr, 0),
      HB_EndJob(nullptr),
      HB_StartPage(nullptr, &d, nullptr, &p),
      HB_EndPage(nullptr, 0),
      HB_ShowPage(nullptr),
      HB_SetAxis(nullptr, 1, 0, 0, 1, 0, 0),
      HB_SetColorParameter(nullptr, block.data()),
      HB_SendJobHeader(nullptr, text.data()),
      HB_SendJobTrailer(nullptr, text.data()),
  };
  FpState afterNull = ReadFpState();
  std::vector<int32_t> live = {
      HB_StartJob(handle, 0),
      HB_StartPage(handle, &d, nullptr, &p),
      HB_SetAxis(handle, 1, 0, 0, 1, 0, 0),
      HB_ShowPage(handle),
      HB_EndPage(handle, 0),
      HB_SendJobHeader(handle, text.data()),
      HB_SendJobTrailer(handle, text.data()),
      HB_EndJob(handle),
  };
  FpState afterLive = ReadFpState();
  WriteFpState(saved);
  EXPECT_EQ(afterNull, kCallerFpState);
  EXPECT_EQ(afterLive, kCallerFpState);
  for (int32_t r : results) EXPECT_EQ(r, -1);
  for (int32_t r : live) EXPECT_EQ(r, 0);
  EXPECT_EQ(HB_Finalize(handle), 0);
}

}  // namespace
