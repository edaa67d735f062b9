// A page manager (with the display-list generator) over test services with a
// page started; helpers that set the current clip directly (empty, a rectangle,
// or a free figure given line by line), draw under an attribute, and read back
// what the finished page paints.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PageManager/PageManagerTestServices.h"
#include "PageManager/src/PM_ClipManager.h"
#include "PageManager/src/PM_Generator.h"
#include "PageManager/src/PM_PageManager.h"
#include "platform/PK_MessageSink.h"
#include "support/DLTestReader.h"
#include "support/PrimitivePainter.h"

// Spans (x0, x1 inclusive) of one line.
using ClipLine = std::vector<std::pair<int, int>>;
// Spans {y, x0, x1}.
using SpanList = std::vector<std::array<int, 3>>;

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t ROP_COPY_CODE = 12;
constexpr uint32_t ROP_OR_CODE = 14;

// What a finished page holds.
struct ReadPage {
  bool read = false;
  std::string error;
  TestBitmap bitmap;
  std::map<uint32_t, int> kinds;  // objects by kind
  int objects = 0;
};

// A snapshot of the current clip, to set it again on the next page.
struct ClipState {
  int32_t kind = PM_CLIP_EMPTY;
  PM_ClipRect rect = {0, 0, 0, 0};
  std::vector<ClipLine> lines;
};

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
    PM_PageManager_ReleasePage(pm_);
    PM_PageManager_Destroy(pm_);
  }

  static void collect(void* self, int, const char* text) {
    static_cast<ClipFixture*>(self)->messages_.push_back(text);
  }

  void startPage(int32_t width, int32_t height) {
    static const int32_t FORMAT[4] = {3, 4, 2, 1};
    ASSERT_EQ(PM_PageManager_StartPage(pm_, width, height, 0, FORMAT), 0);
  }

  // Finishes the page, reads and paints it (background 0), releases it and
  // starts the next page of the same size with the same clip.
  ReadPage finishPage() {
    ReadPage page;
    ClipState clip = saveClip();
    PM_PageDescriptor* descriptor = nullptr;
    EXPECT_EQ(PM_PageManager_FinishPage(pm_, &descriptor), 0);
    if (descriptor != nullptr) {
      DLTestReader reader;
      page.read = reader.Read(descriptor, services_.displayListBytes());
      page.error = reader.error();
      page.bitmap = reader.Paint(0);
      page.kinds = reader.objectsByKind();
      page.objects = reader.objectCount();
    }
    EXPECT_TRUE(page.read) << page.error;
    EXPECT_EQ(PM_PageManager_ReleasePage(pm_), 0);
    startPage(cm_->pageWidth, cm_->pageHeight);
    restoreClip(clip);
    return page;
  }

  // Draws under one attribute, then reads the page.
  ReadPage drawn(const std::function<int32_t()>& draw, int32_t expected = 0,
                 uint32_t colour = WHITE, uint32_t rop = ROP_COPY_CODE) {
    EXPECT_EQ(PM_PageManager_StartAttribute(pm_, 0, colour << 8, nullptr, rop), 0);
    EXPECT_EQ(draw(), expected);
    EXPECT_EQ(PM_PageManager_EndAttribute(pm_), 0);
    return finishPage();
  }

  // The page as the spans paint it in white.
  TestBitmap expected(const SpanList& spans) const {
    TestBitmap b(cm_->pageWidth, cm_->pageHeight, 0);
    for (const auto& [y, x0, x1] : spans) {
      for (int x = x0; x <= x1; ++x) b.at(x, y) = WHITE;
    }
    return b;
  }
  TestBitmap expected(const PrimitivePainter::Coverage& coverage) const {
    TestBitmap b(cm_->pageWidth, cm_->pageHeight, 0);
    PrimitivePainter::Paint(&b, coverage, WHITE, ROP_COPY_CODE);
    return b;
  }
  PrimitivePainter painter() const { return PrimitivePainter(cm_->pageWidth, cm_->pageHeight); }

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
  ClipState saveClip() const {
    ClipState s;
    s.kind = cm_->currentKind;
    s.rect = cm_->currentRect;
    if (s.kind == PM_CLIP_FREE) s.lines = freeClipLines();
    return s;
  }
  void restoreClip(const ClipState& s) {
    if (s.kind == PM_CLIP_FREE) {
      setFreeClip(0, s.lines);
    } else if (s.kind == PM_CLIP_RECTANGLE) {
      setRectangleClip(s.rect.x0, s.rect.y0, s.rect.x1, s.rect.y1);
    } else {
      setEmptyClip();
    }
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
