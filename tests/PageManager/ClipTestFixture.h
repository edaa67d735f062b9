// A page manager over test services with a page started, and helpers that set
// the current clip directly (empty, a rectangle, or a free figure given line by
// line) and read what was painted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PageManager/PageManagerTestServices.h"
#include "PageManager/src/PM_ClipManager.h"
#include "PageManager/src/PM_PageManager.h"
#include "doubles/PM_GeneratorDouble.h"
#include "platform/PK_MessageSink.h"

// Spans (x0, x1 inclusive) of one line.
using ClipLine = std::vector<std::pair<int, int>>;

class ClipFixture : public ::testing::Test {
 public:
  static RND_Renderer* renderer() {
    static int stand;
    return reinterpret_cast<RND_Renderer*>(&stand);
  }

 protected:
  static constexpr int32_t PAGE_WIDTH = 200;
  static constexpr int32_t PAGE_HEIGHT = 150;

  void SetUp() override {
    pm_ = PM_PageManager_Create(services_.get(), renderer(), nullptr, 100, 100, 400, 300, 33);
    ASSERT_NE(pm_, nullptr);
    cm_ = pm_->clipManager;
    startPage(PAGE_WIDTH, PAGE_HEIGHT);
    PK_MessageSink_Attach(&ClipFixture::collect, this);
  }
  void TearDown() override {
    PK_MessageSink_Attach(nullptr, nullptr);
    PM_PageManager_Destroy(pm_);
  }

  static void collect(void* self, int, const char* text) {
    static_cast<ClipFixture*>(self)->messages_.push_back(text);
  }

  void startPage(int32_t width, int32_t height) {
    static const int32_t FORMAT[4] = {3, 4, 2, 1};
    ASSERT_EQ(PM_PageManager_StartPage(pm_, width, height, 0, FORMAT), 0);
  }

  GeneratorDouble& generator() { return GeneratorDouble_Get(); }
  // Forgets what the generator was given so far.
  void clearGenerator() { generator().reset(generator().width, generator().height); }

  void setEmptyClip() { PM_ClipManager_ClearCurrent(cm_); }
  void setRectangleClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    PM_ClipManager_ClearCurrent(cm_);
    cm_->currentKind = PM_CLIP_RECTANGLE;
    cm_->currentRect = {x1, y1, x0, y0};
  }
  // lines[i] becomes line firstLine + i.
  void setFreeClip(int32_t firstLine, const std::vector<ClipLine>& lines) {
    PM_ClipManager_ClearCurrent(cm_);
    cm_->currentKind = PM_CLIP_FREE;
    for (size_t i = 0; i < lines.size(); ++i) {
      PM_Node** link = &cm_->currentLines[firstLine + i];
      for (const auto& [x0, x1] : lines[i]) {
        PM_Node* n = PM_NodePool_Get(cm_->currentPool);
        ASSERT_NE(n, nullptr);
        n->x0 = static_cast<int16_t>(x0);
        n->x1 = static_cast<int16_t>(x1);
        *link = n;
        link = &n->next;
      }
    }
  }
  // The spans of the current free figure, line by line over the page.
  std::vector<ClipLine> freeClipLines() const {
    std::vector<ClipLine> lines(cm_->pageHeight);
    for (int32_t y = 0; y < cm_->pageHeight; ++y) {
      for (const PM_Node* n = cm_->currentLines[y]; n != nullptr; n = n->next) {
        lines[y].push_back({n->x0, n->x1});
      }
    }
    return lines;
  }
  // Whether the current clip shows pixel (x, y).
  bool clipShows(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= cm_->pageWidth || y >= cm_->pageHeight) return false;
    if (cm_->currentKind == PM_CLIP_RECTANGLE) {
      const PM_ClipRect& r = cm_->currentRect;
      return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
    }
    if (cm_->currentKind != PM_CLIP_FREE) return false;
    for (const PM_Node* n = cm_->currentLines[y]; n != nullptr; n = n->next) {
      if (x >= n->x0 && x <= n->x1) return true;
    }
    return false;
  }
  int errCount() const {
    int n = 0;
    for (const std::string& m : messages_) n += m.rfind("ERR:", 0) == 0;
    return n;
  }

  PageManagerTestServices services_;
  PM_PageManager* pm_ = nullptr;
  PM_ClipManager* cm_ = nullptr;
  std::vector<std::string> messages_;
};
