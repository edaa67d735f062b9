// The stack of saved clips: its limits and messages, exact round trips of
// every clip form, refusals during a build, and failures for lack of memory.
#include <gtest/gtest.h>

#include "PageManager/ClipTestFixture.h"
#include "services/HB_Services.h"

namespace {

class ClipSaveRestoreTest : public ClipFixture {
 protected:
  // Keeps, in arrival order, the collected messages that begin with prefix; rfind from position 0
  // can only match at the start, so it acts as a starts-with test.
  std::vector<std::string> traced(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& m : messages_) {
      if (m.rfind(prefix, 0) == 0) out.push_back(m);
    }
    return out;
  }
};

// The 33 saves that succeed match the last argument the fixture passes to PM_PageManager_Create,
// and the next save is refused.
TEST_F(ClipSaveRestoreTest, ThirtyThreeLevels) {
  for (int i = 0; i < 33; ++i) {
    // Each level holds another rectangle.
    setRectangleClip(i, i, 100 + i, 100);
    ASSERT_EQ(PM_PageManager_SaveClip(pm_), 0) << i;
  }
  EXPECT_EQ(cm_->saveLevel, 33);
  messages_.clear();
  // The refused save returns 1, logs the limit message and leaves saveLevel at 33.
  EXPECT_EQ(PM_PageManager_SaveClip(pm_), 1);
  EXPECT_EQ(cm_->saveLevel, 33);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Clip Save Limit, Current Level 33\n",
                                                 "ERR:PageManager/src/PM_ClipManager.cpp,778\n"}));
  // Restores come back last-in first-out, so level 32, the rectangle (32, 32, 132, 100), returns
  // first. The clip is emptied before each restore, so a matching rectangle can only have come
  // from the stack.
  for (int i = 32; i >= 0; --i) {
    setEmptyClip();
    ASSERT_EQ(PM_PageManager_RestoreClip(pm_), 0) << i;
    ASSERT_EQ(cm_->currentKind, PM_CLIP_RECTANGLE);
    const PM_ClipRect& r = cm_->currentRect;
    ASSERT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{i, i, 100 + i, 100}));
  }
  messages_.clear();
  // This rectangle is set only to show that the failed restore on an empty stack leaves the
  // current clip as it was.
  setRectangleClip(1, 2, 3, 4);
  EXPECT_EQ(PM_PageManager_RestoreClip(pm_), 1);
  EXPECT_EQ(messages_, (std::vector<std::string>{"Clip Restore Limit, Current Level 0\n",
                                                 "ERR:PageManager/src/PM_ClipManager.cpp,852\n"}));
  EXPECT_EQ(cm_->saveLevel, 0);
  EXPECT_EQ(cm_->currentRect.x1, 3);  // the refusal changes nothing
}

TEST_F(ClipSaveRestoreTest, EveryFormComesBackExactly) {
  // A free figure with adjacent and single-pixel spans comes back span for span.
  std::vector<ClipLine> lines = {{{0, 0}, {1, 5}, {9, 9}}, {}, {{3, 199}}, {{0, 199}}};
  setFreeClip(10, lines);
  // The figure is captured over the whole page before saving, so the later comparison also checks
  // that lines outside 10 to 13 come back empty.
  std::vector<ClipLine> figure = freeClipLines();
  ASSERT_EQ(PM_PageManager_SaveClip(pm_), 0);
  // An empty clip, saved, restores as empty, not as the page.
  setEmptyClip();
  ASSERT_EQ(PM_PageManager_SaveClip(pm_), 0);
  // InitClip runs between the save and the restore, so the empty result can only come from the
  // stack entry.
  PM_PageManager_InitClip(pm_);
  ASSERT_EQ(PM_PageManager_RestoreClip(pm_), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_EMPTY);
  setRectangleClip(0, 0, 10, 10);
  // The second restore pops the earlier entry and replaces the rectangle set just before it.
  ASSERT_EQ(PM_PageManager_RestoreClip(pm_), 0);
  EXPECT_EQ(cm_->currentKind, PM_CLIP_FREE);
  EXPECT_EQ(freeClipLines(), figure);
  // Drawing through it draws exactly the figure.
  PM_Rectangle all = {0, PAGE_HEIGHT - 1, 0.0, PAGE_WIDTH - 1.0};
  ReadPage page = drawn([&] { return PM_PageManager_DrawRectangleFloor(pm_, &all); });
  SpanList spans;
  for (int y = 0; y < PAGE_HEIGHT; ++y) {
    for (const auto& [x0, x1] : figure[y]) spans.push_back({y, x0, x1});
  }
  EXPECT_TRUE(page.bitmap == expected(spans));
  // Every saved entry went back to the pool.
  EXPECT_EQ(cm_->saveLevel, 0);
}

TEST_F(ClipSaveRestoreTest, RefusedDuringABuild) {
  setRectangleClip(5, 6, 7, 8);
  ASSERT_EQ(PM_PageManager_SaveClip(pm_), 0);
  const int64_t lowBefore = services_.lowInUse();
  // Each build type in turn is checked. Types 1 to 4 expect mode type + 1 (type 2 gives 3), while
  // type 0 expects mode 1.
  for (int32_t type : {0, 1, 2, 3, 4}) {
    ASSERT_EQ(PM_PageManager_StartClip(pm_, type), 0);
    PM_Span s = {3, 1.0, 9.0};
    ASSERT_EQ(PM_PageManager_DrawSpanFloor(pm_, &s), 0);
    const int32_t kind = cm_->buildingKind;
    messages_.clear();
    EXPECT_EQ(PM_PageManager_SaveClip(pm_), 1);
    EXPECT_EQ(PM_PageManager_RestoreClip(pm_), 1);
    EXPECT_EQ(messages_,
              (std::vector<std::string>{"ERR:PageManager/src/PM_ClipManager.cpp,773\n",
                                        "ERR:PageManager/src/PM_ClipManager.cpp,847\n"}));
    EXPECT_EQ(cm_->saveLevel, 1);
    // Slot 1 holds the single entry saved before the loop, so a refused call must not touch the
    // stack.
    EXPECT_NE(cm_->saveStack[1], nullptr);
    EXPECT_EQ(cm_->buildingKind, kind);
    EXPECT_EQ(cm_->mode, type == 0 ? 1 : type + 1);
    ASSERT_EQ(PM_PageManager_EndClip(pm_), 0);
  }
  ASSERT_EQ(PM_PageManager_RestoreClip(pm_), 0);
  EXPECT_EQ(cm_->currentRect.x1, 7);
  EXPECT_LT(services_.lowInUse(), lowBefore);  // the entry was freed
}

TEST_F(ClipSaveRestoreTest, SaveWithoutMemoryPushesNothing) {
  // Two spans on every one of the 150 lines make the save need many nodes.
  std::vector<ClipLine> lines(PAGE_HEIGHT, ClipLine{{1, 2}, {4, 5}});
  setFreeClip(0, lines);
  const int64_t before = services_.lowInUse();
  std::vector<void*> filler;
  // Halving sizes from 1 MiB down to 8 bytes, each allocated until it fails, leaves almost no free
  // block.
  for (size_t size = 1 << 20; size >= 8; size /= 2) {
    while (void* p = HB_Services_Alloc(services_.get(), size)) filler.push_back(p);
  }
  messages_.clear();
  EXPECT_EQ(PM_PageManager_SaveClip(pm_), 1);
  // (the low-memory call before it finds no fallback to run outside a render)
  EXPECT_EQ(traced("ERR:PageManager/src/PM_ClipManager"),
            std::vector<std::string>{"ERR:PageManager/src/PM_ClipManager.cpp,811\n"});
  EXPECT_EQ(cm_->saveLevel, 0);
  EXPECT_EQ(cm_->saveStack[1], nullptr);
  // Even clips with no lines cannot be saved now, and the last error raised changes to 783.
  setRectangleClip(0, 0, 1, 1);
  EXPECT_EQ(PM_PageManager_SaveClip(pm_), 1);
  setEmptyClip();
  EXPECT_EQ(PM_PageManager_SaveClip(pm_), 1);
  EXPECT_EQ(traced("ERR:PageManager/src/PM_ClipManager").back(),
            "ERR:PageManager/src/PM_ClipManager.cpp,783\n");
  for (void* p : filler) HB_Services_Free(services_.get(), p);
  // Freeing the filler brings usage back to its earlier value, so the failed saves held on to
  // nothing.
  EXPECT_EQ(services_.lowInUse(), before);
}

TEST_F(ClipSaveRestoreTest, RestoreOutOfNodesKeepsTheLinesRebuilt) {
  std::vector<ClipLine> lines(PAGE_HEIGHT, ClipLine{{1, 2}, {4, 5}});
  setFreeClip(0, lines);
  ASSERT_EQ(PM_PageManager_SaveClip(pm_), 0);
  PM_PageManager_InitClip(pm_);
  cm_->currentPool->limit = 7;
  messages_.clear();
  EXPECT_EQ(PM_PageManager_RestoreClip(pm_), 1);
  // The pool limit is put back at once so that the checks and teardown below run with the normal
  // limit.
  cm_->currentPool->limit = cm_->buildingPool->limit;
  EXPECT_EQ(traced("ERR:"),
            std::vector<std::string>{"ERR:PageManager/src/PM_ClipManager.cpp,879\n"});
  // The entry is popped and released even though the restore failed.
  EXPECT_EQ(cm_->saveLevel, 0);
  EXPECT_EQ(cm_->saveStack[1], nullptr);
  std::vector<ClipLine> got = freeClipLines();
  std::vector<ClipLine> want(PAGE_HEIGHT);
  want[0] = want[1] = want[2] = lines[0];
  want[3] = ClipLine{{1, 2}};
  EXPECT_EQ(got, want);
}

TEST_F(ClipSaveRestoreTest, PageStartEmptiesTheStack) {
  const int64_t before = services_.lowInUse();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(PM_PageManager_SaveClip(pm_), 0);
  // Starting a page drops all five saved levels and returns their memory.
  startPage(PAGE_WIDTH, PAGE_HEIGHT);
  EXPECT_EQ(cm_->saveLevel, 0);
  EXPECT_EQ(services_.lowInUse(), before);
  EXPECT_EQ(PM_PageManager_RestoreClip(pm_), 1);
}

}  // namespace
