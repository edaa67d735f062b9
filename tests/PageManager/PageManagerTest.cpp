/*
 * Tests the page manager's entry points: the limits and cleanup of creation, argument checks that
 * answer 1, how error lines reach standard error and the attached message sink, and the page
 * cycle. The tests that follow the fixture class run against ClipFixture's pm_ and cm_, and
 * helpers such as startPage, setFreeClip and setEmptyClip set the clip manager's state directly.
 * Creation is checked through the display-list pool's in-use counters, so a refused create must
 * leave both ends of the pool as it found them.
 */
#include <gtest/gtest.h>

#include "PageManager/ClipTestFixture.h"

namespace {

const int32_t FORMAT[4] = {3, 4, 2, 1};

RND_Renderer* someRenderer() { return ClipFixture::renderer(); }

// The cases show that a zero, negative or over-1200 side is refused, while 1 x 1 and 1200 x 1200
// are accepted, so both bounds are inclusive.
TEST(PageManagerCreateTest, ResolutionLimits) {
  PageManagerTestServices services;
  struct Case {
    int32_t x, y;
    bool accepted;
  } cases[] = {{0, 300, false},  {300, 0, false},    {1201, 300, false}, {300, 1201, false},
               {-5, 300, false}, {1200, 1200, true}, {1, 1, true},       {600, 300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "x" << c.y);
    PM_PageManager* pm =
        PM_PageManager_Create(services.get(), someRenderer(), nullptr, c.x, c.y, 100, 100, 33);
    EXPECT_EQ(pm != nullptr, c.accepted);
    if (pm != nullptr) {
      // The clip's maximum size is the resolution plus the following size argument, here 100: for
      // {600, 300} that gives 700 by 400. The save-level count is kept as given.
      EXPECT_EQ(pm->clipManager->maxWidth, c.x + 100);
      EXPECT_EQ(pm->clipManager->maxHeight, c.y + 100);
      EXPECT_EQ(pm->clipManager->saveLevels, 33);
      EXPECT_EQ(PM_PageManager_Destroy(pm), 0);
    }
  }
  // Missing services or renderer, an extra size of INT32_MAX or below zero, and a negative
  // save-level count each make creation return null.
  EXPECT_EQ(PM_PageManager_Create(nullptr, someRenderer(), nullptr, 300, 300, 0, 0, 33), nullptr);
  EXPECT_EQ(PM_PageManager_Create(services.get(), nullptr, nullptr, 300, 300, 0, 0, 33), nullptr);
  EXPECT_EQ(
      PM_PageManager_Create(services.get(), someRenderer(), nullptr, 300, 300, INT32_MAX, 0, 33),
      nullptr);
  EXPECT_EQ(PM_PageManager_Create(services.get(), someRenderer(), nullptr, 300, 300, -400, 0, 33),
            nullptr);
  EXPECT_EQ(PM_PageManager_Create(services.get(), someRenderer(), nullptr, 300, 300, 0, 0, -1),
            nullptr);
}

TEST(PageManagerCreateTest, FailedCreateGivesBackWhatItTook) {
  // A 1 MB display-list area is small enough that large requests run out of room part-way.
  PageManagerTestServices services(1u << 20);
  // These are the live bytes at both ends of the pool before any create; each refused create and
  // the final destroy must return to these exact figures.
  const int64_t low = services.lowInUse(), high = services.highInUse();
  // The generator for 20000 lines fits in 1 MB, the clip's line tables and node
  // pools beside it do not: the generator is destroyed again.
  EXPECT_EQ(PM_PageManager_Create(services.get(), someRenderer(), nullptr, 300, 300, 0, 19700, 33),
            nullptr);
  EXPECT_EQ(services.lowInUse(), low);
  EXPECT_EQ(services.highInUse(), high);
  // A size the generator refuses.
  EXPECT_EQ(PM_PageManager_Create(services.get(), someRenderer(), nullptr, 300, 300, 0, 40000, 33),
            nullptr);
  EXPECT_EQ(services.lowInUse(), low);
  EXPECT_EQ(services.highInUse(), high);
  // A normal create and destroy in the same tight area must also leave no bytes held.
  PM_PageManager* pm =
      PM_PageManager_Create(services.get(), someRenderer(), nullptr, 300, 300, 100, 100, 33);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(PM_PageManager_Destroy(pm), 0);
  EXPECT_EQ(services.lowInUse(), low);
  EXPECT_EQ(services.highInUse(), high);
}

TEST(PageManagerCreateTest, MemoryQueryAndJobHooks) {
  // The memory query gives the same figure whatever its arguments, negative ones included, and the
  // job hooks accept a null manager and return 0.
  EXPECT_EQ(PM_PageManager_GetMemorySize(0, 0), 8388608);
  EXPECT_EQ(PM_PageManager_GetMemorySize(-1, 123456), 8388608);
  EXPECT_EQ(PM_PageManager_StartJob(nullptr), 0);
  EXPECT_EQ(PM_PageManager_EndJob(nullptr), 0);
}

TEST(PageManagerCreateTest, DestroyOfNothingIsReported) {
  std::vector<std::string> lines;
  PK_MessageSink_Attach(
      [](void* out, int, const char* text) {
        static_cast<std::vector<std::string>*>(out)->push_back(text);
      },
      &lines);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Destroying null returns 1 and writes a single ERR line, which goes to standard error and,
  // unchanged, to the sink, while nothing goes to standard output.
  EXPECT_EQ(PM_PageManager_Destroy(nullptr), 1);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // The sink is detached before the checks, so it stops pointing at the local vector.
  PK_MessageSink_Attach(nullptr, nullptr);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "ERR:PageManager/src/PM_PageManager.cpp,89\n");
  EXPECT_EQ(lines, std::vector<std::string>{err});
}

class PageManagerTest : public ClipFixture {};

TEST_F(PageManagerTest, ErrorLinesGoToStandardErrorAndTheTrace) {
  // The NaN end of this span is rejected inside the clip manager, which gives the single error
  // line checked below.
  PM_Span nan = {1, 0.0, std::numeric_limits<double>::quiet_NaN()};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(PM_PageManager_DrawSpan(pm_, &nan), 1);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(err, messages_[0]);
  // An rfind at position 0 tests that the message begins with the prefix.
  EXPECT_EQ(messages_[0].rfind("ERR:PageManager/src/PM_ClipManager.cpp,", 0), 0u);
}

// Each entry point returns 1 when given a null page manager, and so does drawing a null span on a
// valid one.
TEST_F(PageManagerTest, EntriesWithoutAPageManagerFail) {
  PM_Span span = {1, 0.0, 5.0};
  PM_PageDescriptor* descriptor = nullptr;
  EXPECT_EQ(PM_PageManager_StartPage(nullptr, 10, 10, 0, FORMAT), 1);
  EXPECT_EQ(PM_PageManager_FinishPage(nullptr, &descriptor), 1);
  EXPECT_EQ(PM_PageManager_InitClip(nullptr), 1);
  EXPECT_EQ(PM_PageManager_DrawSpan(nullptr, &span), 1);
  EXPECT_EQ(PM_PageManager_EndImage(nullptr), 1);
  EXPECT_EQ(PM_PageManager_DrawSpan(pm_, nullptr), 1);
}

TEST_F(PageManagerTest, PageLifeCycleForwardsToTheGenerator) {
  // The colour carries its RGB in the top three bytes, which is why the page read back below shows
  // 0x112233.
  ASSERT_EQ(PM_PageManager_StartAttribute(pm_, 1, 0x11223300u, nullptr, 12), 0);
  PM_Span span = {1, 0.0, 5.0};
  ASSERT_EQ(PM_PageManager_DrawSpanFloor(pm_, &span), 0);
  ASSERT_EQ(PM_PageManager_EndAttribute(pm_), 0);
  // No fallback can be rendered here: the request reaches the generator and fails there.
  messages_.clear();
  EXPECT_EQ(PM_PageManager_RequestFallback(pm_), 1);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0], "PM : Exec Fallback from [PM-IF] \n");
  PM_PageDescriptor* descriptor = nullptr;
  // Finishing hands out the descriptor and empties the clip. It also locks the display-list pool
  // until ReleasePage unlocks it.
  ASSERT_EQ(PM_PageManager_FinishPage(pm_, &descriptor), 0);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(descriptor->width, PAGE_WIDTH);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
  EXPECT_EQ(services_.get()->displayListPool->locked, 1);
  DLTestReader reader;
  ASSERT_TRUE(reader.Read(descriptor, services_.displayListBytes())) << reader.error();
  TestBitmap page = reader.Paint(0);
  EXPECT_EQ(page.at(5, 1), 0x112233u);
  EXPECT_EQ(page.at(6, 1), 0u);
  ASSERT_EQ(PM_PageManager_ReleasePage(pm_), 0);
  EXPECT_EQ(services_.get()->displayListPool->locked, 0);
  startPage(PAGE_WIDTH, PAGE_HEIGHT);
}

TEST_F(PageManagerTest, PageStartRefusesSizesTheClipCannotServe) {
  // Created for 500 x 400 pixels.
  EXPECT_EQ(PM_PageManager_StartPage(pm_, 100, 401, 0, FORMAT), 1);
  // A zero or negative size is refused, and so is a width far past the clip's limit.
  EXPECT_EQ(PM_PageManager_StartPage(pm_, 0, 100, 0, FORMAT), 1);
  EXPECT_EQ(PM_PageManager_StartPage(pm_, 100, -1, 0, FORMAT), 1);
  EXPECT_EQ(PM_PageManager_StartPage(pm_, 40000, 100, 0, FORMAT), 1);
  EXPECT_EQ(cm_->pageWidth, PAGE_WIDTH);  // refused starts change nothing
  EXPECT_EQ(PM_PageManager_StartPage(pm_, 500, 400, 0, FORMAT), 0);
  // Once the size is valid, the start is passed on; the generator then refuses a nonzero fourth
  // argument, and the call with the GRAY table is refused too.
  EXPECT_EQ(PM_PageManager_StartPage(pm_, 500, 400, 1, FORMAT), 1);  // the generator's refusal
  const int32_t GRAY[4] = {1, 1, 0, 0};
  EXPECT_EQ(PM_PageManager_StartPage(pm_, 500, 400, 0, GRAY), 1);
  // A refused start does not block the next valid one.
  EXPECT_EQ(PM_PageManager_StartPage(pm_, 500, 400, 0, FORMAT), 0);
}

TEST_F(PageManagerTest, PageStartResetsTheClipState) {
  // A free figure over the whole of a tall page, a pending image, a saved clip
  // and a build in progress; then a shorter page, then a taller one again.
  startPage(300, 400);
  // Each of the 400 lines gets one pair, so both line tables are filled before the reset.
  setFreeClip(0, std::vector<ClipLine>(400, ClipLine{{1, 2}}));
  const int64_t before = services_.lowInUse();
  PM_ImageRecord image = {10, 20, 30, 4, 30, 4, 0, 0, 0, nullptr, nullptr};
  ASSERT_EQ(PM_PageManager_StartImage(pm_, &image), 0);
  // A hand-made save entry at level 1 and a nonzero mode are state that the next page start must
  // clear.
  cm_->saveStack[1] = static_cast<PM_ClipSaveEntry*>(HB_Services_Alloc(services_.get(), 64));
  cm_->saveLevel = 1;
  cm_->mode = 3;
  // Starting a smaller page leaves a full-page rectangle of 0..99 by 0..49 and an empty node pool.
  startPage(100, 50);
  EXPECT_EQ(services_.get()->displayListPool->locked, 0);
  EXPECT_EQ(services_.lowInUse(), before);
  EXPECT_EQ(cm_->imagePending, 0);
  EXPECT_EQ(cm_->saveLevel, 0);
  EXPECT_EQ(cm_->saveStack[1], nullptr);
  EXPECT_EQ(cm_->mode, 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
  EXPECT_EQ((std::vector<int>{cm_->currentRect.x0, cm_->currentRect.y0, cm_->currentRect.x1,
                              cm_->currentRect.y1}),
            (std::vector<int>{0, 0, 99, 49}));
  EXPECT_EQ(PM_NodePool_Count(cm_->currentPool), 0);
  // Growing back to 400 lines checks that no entry from the earlier free figure survives in either
  // table.
  startPage(300, 400);
  for (int y = 0; y < 400; ++y) {
    ASSERT_EQ(cm_->currentLines[y], nullptr);
    ASSERT_EQ(cm_->buildingLines[y], nullptr);
  }
}

TEST_F(PageManagerTest, DumpPrintsTheCurrentClip) {
  auto dump = [&] {
    testing::internal::CaptureStderr();
    PM_ClipManager_Dump(cm_);
    return testing::internal::GetCapturedStderr();
  };
  // The fixture's first clip is the whole page as a rectangle, printed with inclusive corners.
  EXPECT_EQ(dump(), "Clip : Rect (0,0) - (199,149)\n");
  setEmptyClip();
  EXPECT_EQ(dump(), "Clip : NULL \n");
  setFreeClip(3, {{{1, 2}, {5, 9}}, {}, {{0, 0}}});
  EXPECT_EQ(dump(), "Clip : Free Figure \n[3](1,2)(5,9)\n[5](0,0)\n");
}

}  // namespace
