// Every call of the drawing interface, through the export layer of a real
// engine: the NULL handle, the caller's floating-point state, the page rules,
// and the 32-bit argument slots of which the Imager reads 16 or 8 bits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Imager/src/IMG_Job.h"
#include "Renderer/src/RND_CstParameter.h"
#include "doubles/IMGT_CommandChain.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_Records.h"
#include "support/FpState.h"
#include "support/JobRecords.h"
#include "support/OutputServices.h"
#include "support/TestDirectory.h"

namespace {

// Arguments the calls point to; valid for every check of the Imager.
const int32_t kPoint1[2] = {10, 20};
// kPoint1 and kPoint2 serve both as the two corners of the rectangle clip and, through kPoint1
// alone, as the origin of the pattern calls and the position of DrawFont.
const int32_t kPoint2[2] = {110, 220};
const uint8_t kColour[3] = {0x11, 0x22, 0x33};
// Only the first four of the sixteen bytes are given; the other twelve are value-initialised to
// zero, so every call that reads further still reads defined bytes.
const uint8_t kBits[16] = {0xF0, 0x0F, 0xAA, 0x55};
const float kDashes[2] = {4, 2};
const float kFloatPoints[6] = {1, 2, 3, 4, 5, 6};
const int16_t kShortPoints[4] = {1, 2, 30, 40};
const int16_t kValues[2] = {5, 6};
// An all-zero glyph record of 24 bytes, used only by DrawFont.
const uint8_t kGlyph[24] = {};
const uint16_t kLines[2] = {1, 1};
const uint16_t kColumns[2] = {1, 1};
const int32_t kInts[2] = {1, 1};
// A zero-filled block exactly HB_COLOR_PARAMETERS_BYTES long, so SetColorParameter reads no
// further than the vector holds.
const std::vector<uint8_t> kColourBlock(HB_COLOR_PARAMETERS_BYTES, 0);
// One text record shared by SendJobHeader and SendJobTrailer, here and in the life-cycle test.
const std::vector<uint8_t> kText = JobTextRecord("@PJL\n");
// Every page start in this file uses this 800 by 600 descriptor and the matching parameters below.
const HB_PageDescriptor kPage = MakePageDescriptor(800, 600);
const HB_PageParameters kPageParameters = MakePageParameters(800, 600);
// The table's calls are captureless lambdas turned into plain function pointers, so the
// out-parameters of SetLogFont, GetFontRegister and GetMemSize point at these namespace-scope
// variables; gFontResult is later compared with what the recording chain handed back.
uint8_t gFontResult;
void* gRegisterHead;
int32_t gRegisterCount;
int32_t gSizeA, gSizeB;

// Where a call stands to the page: needs one, is refused inside one, or does
// not look.
enum class Page { Needed, Refused, Any };

// One row of the call table; a null call marks the two finalisations, which the tests either
// substitute or skip.
struct ExportCase {
  const char* name;
  Page page;
  // A plain function pointer, so each lambda in the tables must capture nothing.
  int32_t (*call)(HB_Handle*);
  // Expected result with a NULL handle; every row gives -1 except GetMemSize, which takes no
  // handle and gives 0.
  int32_t nullResult;  // what the call gives for a NULL handle
};

// The 62 exports in their ordinal order. HB_GetMemSize and HB_Initialize take
// no handle (HB_Initialize is called without records and gives NULL: -1 here);
// the two finalisations are run on live handles by the life-cycle tests.
const ExportCase kExports[] = {
    {"GetMemSize", Page::Any, [](HB_Handle*) { return HB_GetMemSize(0, 0, &gSizeA, &gSizeB); },
     0},
    {"Initialize", Page::Any,
     [](HB_Handle*) {
       // HB_Initialize returns a handle rather than a status; with every record NULL it is
       // expected to give NULL, which maps to -1 so the row fits the int32_t table.
       return HB_Initialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ? 0 : -1;
     },
     -1},
    {"Finalize", Page::Any, nullptr, -1},
    {"StartJob", Page::Any, [](HB_Handle* h) { return HB_StartJob(h, 1); }, -1},
    {"EndJob", Page::Any, [](HB_Handle* h) { return HB_EndJob(h); }, -1},
    {"StartPage", Page::Refused,
     [](HB_Handle* h) { return HB_StartPage(h, &kPage, nullptr, &kPageParameters); }, -1},
    {"EndPage", Page::Needed, [](HB_Handle* h) { return HB_EndPage(h, 0); }, -1},
    {"ShowPage", Page::Needed, [](HB_Handle* h) { return HB_ShowPage(h); }, -1},
    {"SetPatternResolution", Page::Any, [](HB_Handle* h) { return HB_SetPatternResolution(h, 300); },
     -1},
    {"SetColorParameter", Page::Needed,
     [](HB_Handle* h) { return HB_SetColorParameter(h, kColourBlock.data()); }, -1},
    {"SetAxis", Page::Needed, [](HB_Handle* h) { return HB_SetAxis(h, 1, 0, 0, 1, 0, 0); }, -1},
    {"SetRectangleClip", Page::Needed,
     [](HB_Handle* h) { return HB_SetRectangleClip(h, 1, kPoint1, kPoint2); }, -1},
    {"ClipPath", Page::Needed, [](HB_Handle* h) { return HB_ClipPath(h, 1); }, -1},
    {"SetLineWidth", Page::Needed, [](HB_Handle* h) { return HB_SetLineWidth(h, 2.5f); }, -1},
    {"SetLineCap", Page::Needed, [](HB_Handle* h) { return HB_SetLineCap(h, 2); }, -1},
    {"SetLineJoin", Page::Needed, [](HB_Handle* h) { return HB_SetLineJoin(h, 3); }, -1},
    {"SetMiterLimit", Page::Needed, [](HB_Handle* h) { return HB_SetMiterLimit(h, 10); }, -1},
    {"SetLineType", Page::Needed, [](HB_Handle* h) { return HB_SetLineType(h, 6, 0, 2, kDashes); },
     -1},
    {"AdjustStroke", Page::Needed, [](HB_Handle* h) { return HB_AdjustStroke(h, 1); }, -1},
    {"SetFillMode", Page::Needed, [](HB_Handle* h) { return HB_SetFillMode(h, 2); }, -1},
    {"SetDrawMode", Page::Needed, [](HB_Handle* h) { return HB_SetDrawMode(h, 3); }, -1},
    {"SetRopMode", Page::Needed, [](HB_Handle* h) { return HB_SetRopMode(h, 2, 0xCC); }, -1},
    {"SetGraphicsMode", Page::Needed, [](HB_Handle* h) { return HB_SetGraphicsMode(h, 0, 1); }, -1},
    {"InitClip", Page::Needed, [](HB_Handle* h) { return HB_InitClip(h); }, -1},
    {"SetSolidColor", Page::Needed, [](HB_Handle* h) { return HB_SetSolidColor(h, 1, 4, kColour); },
     -1},
    {"SetHatchPattern", Page::Needed,
     [](HB_Handle* h) {
       // The same arguments as the clean SetHatchPattern in kSlots, so a page-open call here
       // follows the same path that the slot test narrows.
       return HB_SetHatchPattern(h, kPoint1, 1, 3, 4, 1, kColour, kColour, 2, 7);
     },
     -1},
    {"SetMaskPattern", Page::Needed,
     [](HB_Handle* h) {
       // Matches the clean SetMaskPattern of kSlots; kBits is the pattern data.
       return HB_SetMaskPattern(h, kPoint1, 2, 4, 3, 0, kColour, kColour, 1, 8, 2, kBits);
     },
     -1},
    {"SetRasterPattern", Page::Needed,
     [](HB_Handle* h) { return HB_SetRasterPattern(h, kPoint1, 1, 3, 8, 2, 2, 1, 4, kBits); }, -1},
    {"InitPath", Page::Needed, [](HB_Handle* h) { return HB_InitPath(h); }, -1},
    {"ClosePath", Page::Needed, [](HB_Handle* h) { return HB_ClosePath(h); }, -1},
    {"MovePoint", Page::Needed, [](HB_Handle* h) { return HB_MovePoint(h, 3, 4); }, -1},
    {"DrawPath", Page::Needed, [](HB_Handle* h) { return HB_DrawPath(h); }, -1},
    {"AddLinePath", Page::Needed, [](HB_Handle* h) { return HB_AddLinePath(h, 3, kFloatPoints); },
     -1},
    {"AddRectanglePath", Page::Needed, [](HB_Handle* h) { return HB_AddRectanglePath(h, 7, 8); },
     -1},
    {"DrawLine", Page::Needed, [](HB_Handle* h) { return HB_DrawLine(h, 1, kShortPoints); }, -1},
    {"DrawScanline", Page::Needed,
     [](HB_Handle* h) { return HB_DrawScanline(h, 2, kShortPoints, kValues); }, -1},
    {"DrawRectangle", Page::Needed, [](HB_Handle* h) { return HB_DrawRectangle(h, 1, 2, 3, 4, 1); },
     -1},
    {"DrawImageMask", Page::Needed,
     [](HB_Handle* h) { return HB_DrawImageMask(h, 0, 0, 1, 0, 0, 1, 0, 0, 8, 2, 1, 2, kBits); },
     -1},
    {"DrawImage", Page::Needed,
     [](HB_Handle* h) {
       // The three null pointer arguments stay null in the dirty variant as well; only kBits
       // carries data.
       return HB_DrawImage(h, 0, 0, 1, 0, 0, 1, 0, 0, 2, 2, 0, 0, 0, 1, 3, 8, 0, 0, nullptr, 1, 8,
                           1, 4, nullptr, kBits, nullptr);
     },
     -1},
    {"DrawFont", Page::Needed, [](HB_Handle* h) { return HB_DrawFont(h, kPoint1, kGlyph); }, -1},
    {"AddEllipseArcPath", Page::Needed,
     [](HB_Handle* h) { return HB_AddEllipseArcPath(h, 5, 5, 2, 3, 0, 90); }, -1},
    {"AddEllipseChordPath", Page::Needed,
     [](HB_Handle* h) { return HB_AddEllipseChordPath(h, 5, 5, 2, 3, 0, 90); }, -1},
    {"AddEllipsePiePath", Page::Needed,
     [](HB_Handle* h) { return HB_AddEllipsePiePath(h, 5, 5, 2, 3, 0, 90); }, -1},
    {"AddBezierPath", Page::Needed, [](HB_Handle* h) { return HB_AddBezierPath(h, 1, kFloatPoints); },
     -1},
    {"AddRoundRectanglePath", Page::Needed,
     [](HB_Handle* h) { return HB_AddRoundRectanglePath(h, 0, 0, 9, 9, 1, 2); }, -1},
    {"DrawCircleArc", Page::Needed, [](HB_Handle* h) { return HB_DrawCircleArc(h, 5, 5, 2, 0, 360); },
     -1},
    {"DrawEllipseArc", Page::Needed,
     [](HB_Handle* h) { return HB_DrawEllipseArc(h, 5, 5, 2, 3, 0, 90); }, -1},
    {"DrawEllipseChord", Page::Needed,
     [](HB_Handle* h) { return HB_DrawEllipseChord(h, 5, 5, 2, 3, 0, 90); }, -1},
    {"DrawCirclePie", Page::Needed, [](HB_Handle* h) { return HB_DrawCirclePie(h, 5, 5, 2, 0, 90); },
     -1},
    {"DrawBezier", Page::Needed,
     [](HB_Handle* h) { return HB_DrawBezier(h, 1, 0, 0, kFloatPoints); }, -1},
    {"DrawRoundRectangle", Page::Needed,
     [](HB_Handle* h) { return HB_DrawRoundRectangle(h, 0, 0, 9, 9, 1, 2); }, -1},
    {"DrawEllipsePie", Page::Needed,
     [](HB_Handle* h) { return HB_DrawEllipsePie(h, 5, 5, 2, 3, 0, 90); }, -1},
    {"SetLogFont", Page::Needed,
     [](HB_Handle* h) {
       // The face name is a plain literal; the trailing pointer receives the font result that the
       // page test compares with the chain.
       return HB_SetLogFont(h, -12, 0, 0, 0, 400, 1, 0, 0, 128, 0, 0, 2, 0x31, 5, "Serif", 1, 2,
                            &gFontResult);
     },
     -1},
    {"DrawCodeFont", Page::Needed,
     [](HB_Handle* h) {
       // kInts and kBits are the only arrays passed; the later scalars are the same in both slot
       // variants.
       return HB_DrawCodeFont(h, 1, 2, 1, 2, kInts, 2, kBits, 3, 4, 1, 3, kColour, 5, 1, 2, 3, 4);
     },
     -1},
    {"DrawDataFont", Page::Needed, [](HB_Handle* h) { return HB_DrawDataFont(h, 1, 2, 3, kBits); },
     -1},
    {"StartFontRegister", Page::Needed, [](HB_Handle* h) { return HB_StartFontRegister(h); }, -1},
    {"EndFontRegister", Page::Needed, [](HB_Handle* h) { return HB_EndFontRegister(h); }, -1},
    {"GetFontRegister", Page::Needed,
     [](HB_Handle* h) { return HB_GetFontRegister(h, &gRegisterHead, &gRegisterCount); }, -1},
    {"SendJobHeader", Page::Any, [](HB_Handle* h) { return HB_SendJobHeader(h, kText.data()); }, -1},
    {"SendJobTrailer", Page::Any, [](HB_Handle* h) { return HB_SendJobTrailer(h, kText.data()); },
     -1},
    {"SetRasterSmoothingMode", Page::Refused,
     [](HB_Handle* h) { return HB_SetRasterSmoothingMode(h, 1, 0x21); }, -1},
    {"ErrorFinalize", Page::Any, nullptr, -1},
};
// Keeps the table at the 62 ordinals the comment above promises: adding or dropping a row fails
// compilation instead of silently shrinking the loops.
static_assert(sizeof(kExports) / sizeof(kExports[0]) == 62);

// The six calls built like the exports but not exported.
const ExportCase kHidden[] = {
    {"SetRasterSmoothingMode2", Page::Refused,
     [](HB_Handle* h) { return HB_SetRasterSmoothingMode2(h, 3, 0x21); }, -1},
    {"SetClipRegion", Page::Needed, [](HB_Handle* h) { return HB_SetClipRegion(h, 2, 1, kInts); },
     -1},
    {"OffsetClip", Page::Needed, [](HB_Handle* h) { return HB_OffsetClip(h, 1, 2); }, -1},
    {"SaveClip", Page::Needed, [](HB_Handle* h) { return HB_SaveClip(h); }, -1},
    {"RestoreClip", Page::Needed, [](HB_Handle* h) { return HB_RestoreClip(h); }, -1},
    {"DrawRectangleSet", Page::Needed,
     [](HB_Handle* h) {
       // A set of one rectangle; kLines, kColumns and kInts each hold two entries, so the arrays
       // cover whatever that count reads.
       return HB_DrawRectangleSet(h, 1, 1, 0, kLines, kColumns, kInts, kInts, kInts);
     },
     -1},
};

// Runs a call with the caller's unusual floating-point state in force and
// gives back its result and the state it left.
struct Outcome {
  // The call's own return value.
  int32_t result;
  // The floating-point state read right after the call, before the test's own state is put back.
  FpState after;
};
// The test's state is saved first and restored last, so gtest's comparisons never run under
// kCallerFpState; reading the state before restoring is what lets a call that changed it be
// caught.
Outcome callAsCaller(int32_t (*call)(HB_Handle*), HB_Handle* handle) {
  FpState saved = ReadFpState();
  WriteFpState(kCallerFpState);
  Outcome outcome;
  outcome.result = call(handle);
  outcome.after = ReadFpState();
  WriteFpState(saved);
  return outcome;
}

// The renderer cannot build colour tables yet and refuses a job start whose
// colour object asks for them (every object the job layer makes does): the
// tests mark the engine's colour object as needing no set-up.
void skipColourSetUp(HB_Handle* handle) {
  // The flags are written straight into the colour object's block after initialisation and before
  // HB_StartJob, which is when the start reads them.
  RND_CstParameter* colour = HB_Job_GetCstParameter(handle->jobContext);
  RND_Cst_Write32(colour->block, RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
}

// The REQUIRE conditions among the captured reports.
std::vector<std::string> failedConditions(const MessageCapture& messages) {
  // Collects only the condition text of each REQUIRE report; other captured lines are ignored.
  std::vector<std::string> texts;
  for (const std::string& line : messages.lines()) {
    // rfind with position 0 can only match at the start, so this is a prefix test for "REQUIRE(".
    if (line.rfind("REQUIRE(", 0) != 0) continue;
    // 8 is the length of "REQUIRE(": "REQUIRE(job->processor != IMG_NULL) failed\n" yields
    // "job->processor != IMG_NULL". If the closing text is missing, find gives npos and substr
    // clamps to the rest of the line.
    texts.push_back(line.substr(8, line.find(") failed\n") - 8));
  }
  return texts;
}

// An initialised engine with colour set-up switched off and no job started; TearDown finalises it
// unless a test has already taken the handle by nulling handle_.
class ExportTable : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = records_.initialize();
    ASSERT_NE(handle_, nullptr);
    skipColourSetUp(handle_);
  }
  // A test that finalises the engine itself sets handle_ to nullptr first, so the handle is never
  // finalised twice.
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(HB_Finalize(handle_), 0);
    }
  }

  // Checks one case between pages on the real engine.
  void checkBetweenPages(const ExportCase& c) {
    // Clearing the captured messages first means only this call's REQUIRE reports are judged.
    SCOPED_TRACE(c.name);
    messages_.clear();
    Outcome o = callAsCaller(c.call, handle_);
    EXPECT_EQ(o.after, kCallerFpState);
    std::vector<std::string> failed = failedConditions(messages_);
    if (c.page == Page::Needed) {
      EXPECT_EQ(o.result, -1);
      // ASSERT rather than EXPECT, because back() on an empty vector would be undefined.
      ASSERT_FALSE(failed.empty());
      // The last failed condition must be the processor check, proving the Imager, not an earlier
      // layer, refused the page call.
      EXPECT_EQ(failed.back(), "job->processor != IMG_NULL");
    } else if (std::string(c.name) == "StartPage") {
      // The engine's chain starts the page; it is ended again at once, so
      // that the cases after it run between pages.
      EXPECT_EQ(o.result, 0);
      EXPECT_TRUE(failed.empty());
      // Closing the page here keeps every later case in the loop between pages.
      EXPECT_EQ(HB_EndPage(handle_, 0), 0);
    } else {
      EXPECT_EQ(o.result, 0);
      EXPECT_TRUE(failed.empty());
    }
  }

  // dir_ is declared before records_ because records_ is built from it and members are constructed
  // in declaration order.
  TestDirectory dir_;
  JobRecords records_{dir_};
  // Every REQUIRE check in these tests reads this capture, and each test clears it before the
  // calls it judges.
  MessageCapture messages_;
  HB_Handle* handle_ = nullptr;
};

// Every export and hidden call with a NULL handle must return its listed result and leave
// kCallerFpState exactly as it was set.
TEST_F(ExportTable, NullHandleGivesMinusOneAndKeepsTheCallersState) {
  for (const ExportCase& c : kExports) {
    SCOPED_TRACE(c.name);
    int32_t (*call)(HB_Handle*) = c.call;
    // The two finalisation rows have no lambda, so the real functions are used: their signature
    // already matches the table's pointer type.
    if (call == nullptr) call = std::string(c.name) == "Finalize" ? HB_Finalize : HB_ErrorFinalize;
    Outcome o = callAsCaller(call, nullptr);
    EXPECT_EQ(o.result, c.nullResult);
    EXPECT_EQ(o.after, kCallerFpState);
  }
  for (const ExportCase& c : kHidden) {
    SCOPED_TRACE(c.name);
    Outcome o = callAsCaller(c.call, nullptr);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.after, kCallerFpState);
  }
  // A NULL handle is refused before the Imager's checks, so no REQUIRE report may appear at all.
  EXPECT_TRUE(failedConditions(messages_).empty());
}

// Between pages: page calls are refused by the Imager, the others run; the
// caller's floating-point state comes back either way. The axis is taken once
// a page has set the geometry the job layer needs, so it goes last.
TEST_F(ExportTable, BetweenPagesOnTheRealEngine) {
  // Finalize and ErrorFinalize have no call and are skipped; Initialize is skipped because with no
  // records it yields -1, while non-page cases here must give 0; SetAxis is checked last, after
  // the loop.
  for (const ExportCase& c : kExports) {
    const std::string name = c.name;
    if (c.call != nullptr && name != "SetAxis" && name != "Initialize") checkBetweenPages(c);
  }
  for (const ExportCase& c : kHidden) checkBetweenPages(c);
  // The smoothing settings reached the job.
  EXPECT_EQ(handle_->imagerJob->imageSmoothingFlagA, 1);
  EXPECT_EQ(handle_->imagerJob->imageSmoothingStrengthB, 0x20);
  EXPECT_EQ(handle_->imagerJob->maskSmoothingFlagB, 1);
  // From SetPatternResolution(h, 300) in the loop.
  EXPECT_EQ(handle_->imagerJob->patternResolution, 300);
  // Before any page the axis is refused by the job layer (no page geometry).
  Outcome o = callAsCaller([](HB_Handle* h) { return HB_SetAxis(h, 1, 0, 0, 1, 0, 0); }, handle_);
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.after, kCallerFpState);
}

// The real Imager job over a recording command chain, so that pages open.
class ExportTableWithPage : public ExportTable {
 protected:
  // The base set-up runs first so handle_ exists and colour set-up is already off.
  void SetUp() override {
    ExportTable::SetUp();
    ASSERT_NE(handle_, nullptr);
    job_ = handle_->imagerJob;
    // The recording chain replaces the job's chain before HB_StartJob and HB_StartPage, so page
    // creation and every later command go through its links.
    job_->chain = chain_.links();
    // The interface comes from the same recording links, so its end-page and destroy calls are
    // recorded too.
    job_->pageManagerInterface = chain_.links()->InterfaceCreate(&job_->context, 600, 600);
    ASSERT_EQ(HB_StartJob(handle_, 0), 0);
    ASSERT_EQ(HB_StartPage(handle_, &kPage, nullptr, &kPageParameters), 0);
    // A successful page start must leave a processor; the Needed cases depend on it.
    ASSERT_NE(job_->processor, nullptr);
    // The calls made while opening the page are dropped, so each test sees only its own.
    chain_.clear();
    messages_.clear();
  }

  IMGT_CommandChain chain_;
  IMG_Job* job_ = nullptr;
};

TEST_F(ExportTableWithPage, PageCallsReachTheProcessorAndNoPageCallsAreRefused) {
  for (const ExportCase& c : kExports) {
    // Finalisations and calls that ignore the page are left out; EndPage is held back because it
    // would close the page for the rest of the loop and is checked at the end.
    if (c.call == nullptr || c.page == Page::Any) continue;
    if (std::string(c.name) == "EndPage") continue;
    SCOPED_TRACE(c.name);
    chain_.clear();
    messages_.clear();
    Outcome o = callAsCaller(c.call, handle_);
    EXPECT_EQ(o.after, kCallerFpState);
    if (c.page == Page::Needed) {
      EXPECT_EQ(o.result, 0);
      // At least one command must have reached the recording chain.
      EXPECT_FALSE(chain_.calls.empty());
      EXPECT_TRUE(failedConditions(messages_).empty());
    } else {
      // A second page start is refused by the job layer before anything runs.
      EXPECT_EQ(o.result, -1);
      EXPECT_TRUE(chain_.calls.empty());
      // Both refused calls leave the chain untouched, but only SetRasterSmoothingMode reports a
      // condition; StartPage is refused by the job layer before any REQUIRE runs.
      const std::vector<std::string> expected =
          std::string(c.name) == "StartPage" ? std::vector<std::string>{}
                                             : std::vector<std::string>{"job->processor == IMG_NULL"};
      EXPECT_EQ(failedConditions(messages_), expected);
    }
  }
  // The font result the chain handed back is the one SetLogFont wrote to gFontResult.
  EXPECT_EQ(gFontResult, chain_.logFontResult);
  Outcome ended = callAsCaller([](HB_Handle* h) { return HB_EndPage(h, 0); }, handle_);
  EXPECT_EQ(ended.result, 0);
  EXPECT_EQ(ended.after, kCallerFpState);
  // Ending the page drops the processor, which is what lets the smoothing call below be taken
  // again.
  EXPECT_EQ(job_->processor, nullptr);
  // The page gone, smoothing is taken again.
  EXPECT_EQ(HB_SetRasterSmoothingMode(handle_, 2, 0x35), 0);
  // Mode 2 sets only flag B; strength byte 0x35 gives its low nibble 5 as strength A.
  EXPECT_EQ(job_->imageSmoothingFlagB, 1);
  EXPECT_EQ(job_->imageSmoothingStrengthA, 5);
}

// A 16-bit argument keeps only its low 16 bits, a byte argument its low 8: the
// same call with junk in the high bits reaches the processor as the clean one.
struct SlotCase {
  // Two calls whose arguments differ only above the bits the Imager reads.
  const char* name;
  int32_t (*clean)(HB_Handle*);
  int32_t (*dirty)(HB_Handle*);
};

// J16 | 3 is 0x5A5A0003, whose low 16 bits are 3, the clean value.
constexpr int32_t J16 = 0x5A5A0000;  // junk above 16 bits
// J8 | 1 is 0x5A5A5A01, whose low byte is 1.
constexpr int32_t J8 = 0x5A5A5A00;   // junk above 8 bits

// Each dirty variant puts J16 on the 16-bit slots and J8 on the byte slots, leaving pointers and
// full-width values untouched.
const SlotCase kSlots[] = {
    {"SetRectangleClip", [](HB_Handle* h) { return HB_SetRectangleClip(h, 3, kPoint1, kPoint2); },
     [](HB_Handle* h) { return HB_SetRectangleClip(h, J16 | 3, kPoint1, kPoint2); }},
    {"ClipPath", [](HB_Handle* h) { return HB_ClipPath(h, 5); },
     [](HB_Handle* h) { return HB_ClipPath(h, J16 | 5); }},
    {"SetLineCap", [](HB_Handle* h) { return HB_SetLineCap(h, 2); },
     [](HB_Handle* h) { return HB_SetLineCap(h, J16 | 2); }},
    {"SetLineJoin", [](HB_Handle* h) { return HB_SetLineJoin(h, 3); },
     [](HB_Handle* h) { return HB_SetLineJoin(h, J16 | 3); }},
    {"SetLineType", [](HB_Handle* h) { return HB_SetLineType(h, 6, 1, 2, kDashes); },
     [](HB_Handle* h) { return HB_SetLineType(h, J16 | 6, 1, J16 | 2, kDashes); }},
    {"SetFillMode", [](HB_Handle* h) { return HB_SetFillMode(h, 2); },
     [](HB_Handle* h) { return HB_SetFillMode(h, J16 | 2); }},
    {"SetDrawMode", [](HB_Handle* h) { return HB_SetDrawMode(h, 3); },
     [](HB_Handle* h) { return HB_SetDrawMode(h, J16 | 3); }},
    {"SetRopMode", [](HB_Handle* h) { return HB_SetRopMode(h, 1, 7); },
     [](HB_Handle* h) { return HB_SetRopMode(h, J8 | 1, 7); }},
    {"SetGraphicsMode", [](HB_Handle* h) { return HB_SetGraphicsMode(h, 0, 1); },
     [](HB_Handle* h) { return HB_SetGraphicsMode(h, J16, J16 | 1); }},
    {"SetSolidColor", [](HB_Handle* h) { return HB_SetSolidColor(h, 2, 3, kColour); },
     [](HB_Handle* h) { return HB_SetSolidColor(h, J16 | 2, J16 | 3, kColour); }},
    {"SetHatchPattern",
     [](HB_Handle* h) { return HB_SetHatchPattern(h, kPoint1, 1, 3, 4, 1, kColour, kColour, 2, 7); },
     [](HB_Handle* h) {
       // The last argument carries J8 instead of J16, so the expectation is that this slot keeps
       // only 8 bits.
       return HB_SetHatchPattern(h, kPoint1, J16 | 1, J16 | 3, J16 | 4, 1, kColour, kColour,
                                 J16 | 2, J8 | 7);
     }},
    {"SetMaskPattern",
     [](HB_Handle* h) {
       return HB_SetMaskPattern(h, kPoint1, 2, 4, 3, 0, kColour, kColour, 1, 8, 2, kBits);
     },
     [](HB_Handle* h) {
       // Every scalar slot between the colours and kBits carries junk except the fourth, which is
       // 0 in both variants.
       return HB_SetMaskPattern(h, kPoint1, J16 | 2, J16 | 4, J16 | 3, 0, kColour, kColour,
                                J16 | 1, J16 | 8, J16 | 2, kBits);
     }},
    {"SetRasterPattern",
     [](HB_Handle* h) { return HB_SetRasterPattern(h, kPoint1, 1, 3, 8, 2, 2, 1, 4, kBits); },
     [](HB_Handle* h) {
       // The argument before kBits stays 4 in both, so it is not checked as a narrow slot.
       return HB_SetRasterPattern(h, kPoint1, J16 | 1, J16 | 3, J16 | 8, J16 | 2, J16 | 2,
                                  J16 | 1, 4, kBits);
     }},
    {"AddLinePath", [](HB_Handle* h) { return HB_AddLinePath(h, 3, kFloatPoints); },
     [](HB_Handle* h) { return HB_AddLinePath(h, J16 | 3, kFloatPoints); }},
    {"AddBezierPath", [](HB_Handle* h) { return HB_AddBezierPath(h, 1, kFloatPoints); },
     [](HB_Handle* h) { return HB_AddBezierPath(h, J16 | 1, kFloatPoints); }},
    {"DrawLine", [](HB_Handle* h) { return HB_DrawLine(h, 1, kShortPoints); },
     [](HB_Handle* h) { return HB_DrawLine(h, J16 | 1, kShortPoints); }},
    {"DrawScanline", [](HB_Handle* h) { return HB_DrawScanline(h, 2, kShortPoints, kValues); },
     [](HB_Handle* h) { return HB_DrawScanline(h, J16 | 2, kShortPoints, kValues); }},
    {"DrawRectangle", [](HB_Handle* h) { return HB_DrawRectangle(h, 1, 2, 3, 4, 1); },
     [](HB_Handle* h) { return HB_DrawRectangle(h, 1, 2, 3, 4, J16 | 1); }},
    {"DrawBezier", [](HB_Handle* h) { return HB_DrawBezier(h, 1, 0, 0, kFloatPoints); },
     [](HB_Handle* h) { return HB_DrawBezier(h, J16 | 1, 0, 0, kFloatPoints); }},
    {"DrawImageMask",
     [](HB_Handle* h) { return HB_DrawImageMask(h, 0, 0, 1, 0, 0, 1, 0, 0, 8, 2, 1, 2, kBits); },
     [](HB_Handle* h) {
       return HB_DrawImageMask(h, 0, 0, 1, 0, 0, 1, 0, 0, J16 | 8, J16 | 2, 1, 2, kBits);
     }},
    {"DrawImage",
     [](HB_Handle* h) {
       return HB_DrawImage(h, 0, 0, 1, 0, 0, 1, 0, 0, 2, 2, 0, 0, 0, 1, 3, 8, 0, 0, nullptr, 1, 8,
                           1, 4, nullptr, kBits, nullptr);
     },
     [](HB_Handle* h) {
       return HB_DrawImage(h, 0, 0, 1, 0, 0, 1, 0, 0, J16 | 2, J16 | 2, 0, 0, 0, 1, J16 | 3,
                           J16 | 8, J16, 0, nullptr, J16 | 1, J16 | 8, J16 | 1, 4, nullptr, kBits,
                           nullptr);
     }},
    {"SetLogFont",
     [](HB_Handle* h) {
       return HB_SetLogFont(h, -12, 0, 0, 0, 400, 1, 0, 1, 128, 3, 2, 2, 0x31, 5, "Serif", 1, 2,
                            &gFontResult);
     },
     [](HB_Handle* h) {
       // The leading height, widths and weight are passed plainly; only the later byte slots carry
       // J8, and a bare J8 stands for a clean 0.
       return HB_SetLogFont(h, -12, 0, 0, 0, 400, J8 | 1, J8, J8 | 1, J8 | 128, J8 | 3, J8 | 2,
                            J8 | 2, J8 | 0x31, J8 | 5, "Serif", J8 | 1, J8 | 2, &gFontResult);
     }},
    {"DrawCodeFont",
     [](HB_Handle* h) {
       return HB_DrawCodeFont(h, 1, 2, 3, 2, kInts, 2, kBits, 0x83, 4, 2, 3, kColour, 5, 1, 2, 3,
                              4);
     },
     [](HB_Handle* h) {
       // This call mixes both: the third and eighth slots are bytes (J8), the others 16-bit (J16);
       // 0x83 survives J8 because it fits in a byte.
       return HB_DrawCodeFont(h, 1, 2, J8 | 3, J16 | 2, kInts, J16 | 2, kBits, J8 | 0x83,
                              J16 | 4, J16 | 2, J16 | 3, kColour, J16 | 5, 1, 2, 3, 4);
     }},
    {"SetClipRegion", [](HB_Handle* h) { return HB_SetClipRegion(h, 2, 1, kInts); },
     [](HB_Handle* h) { return HB_SetClipRegion(h, J16 | 2, J16 | 1, kInts); }},
    {"DrawRectangleSet",
     [](HB_Handle* h) {
       return HB_DrawRectangleSet(h, 2, 1, 0, kLines, kColumns, kInts, kInts, kInts);
     },
     [](HB_Handle* h) {
       // Only the count slots carry junk; the arrays are the same as in the clean call.
       return HB_DrawRectangleSet(h, J16 | 2, J16 | 1, 0, kLines, kColumns, kInts, kInts, kInts);
     }},
};

// Clean and dirty run back to back on the same open page, so the recording chain must hold exactly
// two identical entries and both calls must return the same result.
TEST_F(ExportTableWithPage, ArgumentSlotsAreNarrowedToWhatTheImagerReads) {
  for (const SlotCase& c : kSlots) {
    SCOPED_TRACE(c.name);
    chain_.clear();
    messages_.clear();
    const int32_t clean = c.clean(handle_);
    const int32_t dirty = c.dirty(handle_);
    EXPECT_TRUE(failedConditions(messages_).empty());
    // ASSERT, so the indexing on the next line never runs past the vector.
    ASSERT_EQ(chain_.calls.size(), 2u);
    EXPECT_EQ(chain_.calls[0], chain_.calls[1]);
    EXPECT_EQ(clean, dirty);
  }
}

TEST_F(ExportTableWithPage, NarrowedSettingsOfTheJob) {
  // The job settings below are refused while a page is open, so the fixture's page is closed
  // first.
  ASSERT_EQ(HB_EndPage(handle_, 0), 0);
  // 0x5A5A0096 keeps its low 16 bits, 0x96, which is 150.
  EXPECT_EQ(HB_SetPatternResolution(handle_, J16 | 150), 0);
  EXPECT_EQ(job_->patternResolution, 150);
  // Mode 2 gives flag B only; J8 | 0x35 narrows to 0x35, split into strength A 5 and strength B
  // 0x30.
  EXPECT_EQ(HB_SetRasterSmoothingMode(handle_, J16 | 2, J8 | 0x35), 0);
  EXPECT_EQ(job_->imageSmoothingFlagA, 0);
  EXPECT_EQ(job_->imageSmoothingFlagB, 1);
  EXPECT_EQ(job_->imageSmoothingStrengthA, 5);
  EXPECT_EQ(job_->imageSmoothingStrengthB, 0x30);
  // Mode 3 sets mask flag A here; 0x12 keeps its high nibble as strength B 0x10.
  EXPECT_EQ(HB_SetRasterSmoothingMode2(handle_, J16 | 3, J8 | 0x12), 0);
  EXPECT_EQ(job_->maskSmoothingFlagA, 1);
  EXPECT_EQ(job_->maskSmoothingStrengthB, 0x10);
  // The job start reads the low 16 bits of the pattern mode.
  EXPECT_EQ(HB_StartJob(handle_, J16 | 2), 0);
  EXPECT_EQ(job_->patternMode, 2);
}

TEST_F(ExportTableWithPage, StartingASecondPageIsRefused) {
  messages_.clear();
  // Refused by the job layer, so no REQUIRE report is captured.
  EXPECT_EQ(HB_StartPage(handle_, &kPage, nullptr, &kPageParameters), -1);
  EXPECT_TRUE(failedConditions(messages_).empty());
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);
  // With the page already ended, a second end reaches the Imager's processor check and is refused
  // there.
  EXPECT_EQ(HB_EndPage(handle_, 0), -1);
  EXPECT_EQ(failedConditions(messages_), std::vector<std::string>{"job->processor != IMG_NULL"});
  // The open page had been ended, so a new one is accepted.
  EXPECT_EQ(HB_StartPage(handle_, &kPage, nullptr, &kPageParameters), 0);
  // Counts the fixture's page and this one; the refused start added nothing.
  EXPECT_EQ(job_->pageCounter, 2);
}

// Finalisation with a page open gives the page up: its chain is destroyed
// without the end-of-page hook, the interface releases the page and goes, then
// the job context; nothing is left behind.
TEST_F(ExportTableWithPage, FinalisingMidPageGivesThePageUp) {
  // Taking the handle and nulling handle_ keeps TearDown from finalising it again.
  HB_Handle* handle = handle_;
  handle_ = nullptr;
  EXPECT_EQ(HB_ErrorFinalize(handle), 0);
  // The page's chain is destroyed before the interface releases the page, and the interface goes
  // last.
  EXPECT_EQ(chain_.calls,
            (std::vector<std::string>{"Destroy()", "InterfaceEndPage()", "InterfaceDestroy()"}));
  EXPECT_EQ(chain_.processorsAlive, 0);
  // Only the job's output file remains in the directory.
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"job.out"});
  EXPECT_TRUE(failedConditions(messages_).empty());
}

// The whole life of an engine through the exports: nothing of it is left, and
// the log is never a file.
TEST(ExportsLifeCycle, InitialiseRunAJobAndFinaliseLeaveNothing) {
  // The same life cycle runs once per finalisation path.
  for (bool errorPath : {false, true}) {
    SCOPED_TRACE(errorPath ? "HB_ErrorFinalize" : "HB_Finalize");
    TestDirectory dir;
    JobRecords records(dir);
    // Descriptors are snapshotted before initialisation, so any the engine leaves open show up.
    const std::vector<int> fdsBefore = OpenDescriptors();
    FpState saved = ReadFpState();
    // The caller's state is in force for the whole life cycle, not one call at a time.
    WriteFpState(kCallerFpState);
    HB_Handle* handle = records.initialize();
    // -9 is neither 0 nor -1, so a call that never ran cannot pass as a success or be taken for a
    // refusal.
    int32_t results[5] = {-9, -9, -9, -9, -9};
    // The calls depend on a live handle, and the ASSERT below waits until the test's own
    // floating-point state is back in force.
    if (handle != nullptr) {
      skipColourSetUp(handle);
      results[0] = HB_StartJob(handle, 0);
      results[1] = HB_SendJobHeader(handle, kText.data());
      results[2] = HB_SendJobTrailer(handle, kText.data());
      results[3] = HB_EndJob(handle);
      results[4] = errorPath ? HB_ErrorFinalize(handle) : HB_Finalize(handle);
    }
    FpState after = ReadFpState();
    WriteFpState(saved);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(after, kCallerFpState);
    // Initialisation and all five calls must have succeeded.
    for (int32_t r : results) EXPECT_EQ(r, 0);
    EXPECT_EQ(OpenDescriptors(), fdsBefore);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"job.out"});
    // Finalisation must have unmapped the resource library.
    EXPECT_FALSE(LibraryMapped(TestResourceLibraryPath()));
    // The engine's log must not exist as a file in the working directory.
    EXPECT_NE(access("IMG_LOG.txt", F_OK), 0);
  }
}

}  // namespace
