// Pages through the exports on the whole engine (job layer, Imager job,
// command processor, terminator, page state, page-manager interface, page
// manager, renderer, Omba output), each page into its own file, read back with
// the engine's own Omba decoder: attribute, colour, clip and axis calls leave
// blank pages of the page's size; nothing is left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "interface/HB_Exports.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "Renderer/src/RND_CstParameter.h"
#include "support/JobRecords.h"
#include "support/OmbaPageReader.h"
#include "support/OutputServices.h"
#include "support/TestDirectory.h"

namespace {

constexpr uint16_t kWidth = 160;
constexpr uint16_t kHeight = 96;

class ChainPages : public ::testing::Test {
 protected:
  void SetUp() override {
    records_.bindPerPage();
    handle_ = records_.initialize();
    ASSERT_NE(handle_, nullptr);
    // The colour tables of the set-up come from a resource the test library
    // does not hold: the colour object is marked as needing none.
    RND_CstParameter* colour = HB_Job_GetCstParameter(handle_->jobContext);
    RND_Cst_Write32(colour->block, RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
    ASSERT_EQ(HB_StartJob(handle_, 0), 0);
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(HB_EndJob(handle_), 0);
      EXPECT_EQ(HB_Finalize(handle_), 0);
    }
    EXPECT_EQ(OpenDescriptors(), before_);
  }
  // Pages of four inks: white paper is no ink.
  int32_t startPage(const std::string& name) {
    HB_OutputRecord r{};
    r.handle = -1;
    SetPathField(r.filePath, dir_.path() + name);
    HB_PageDescriptor d = MakePageDescriptor(kWidth, kHeight);
    HB_PageParameters p = MakePageParameters(kWidth, kHeight);
    return HB_StartPage(handle_, &d, &r, &p);
  }
  DecodedPage decode(const std::string& name) {
    HB_JobContext* c = handle_->jobContext;
    return DecodeOmbaPage(output_.get(), dir_.path() + name, c->manager->primarySpec, c->chainFlag);
  }

  std::vector<int> before_ = OpenDescriptors();
  TestDirectory dir_;
  JobRecords records_{dir_};
  OutputServices output_{1u << 20};
  HB_Handle* handle_ = nullptr;
};

TEST_F(ChainPages, AttributeColourClipAndAxisCallsLeaveBlankPages) {
  const uint8_t red[3] = {255, 0, 0};
  const int32_t corner1[2] = {0, 0}, corner2[2] = {100, 60};
  uint32_t blank = 0;
  for (const char* name : {"page1.omb", "page2.omb"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(startPage(name), 0);
    EXPECT_EQ(HB_SetAxis(handle_, 1, 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(HB_SetLineWidth(handle_, 2), 0);
    EXPECT_EQ(HB_SetLineCap(handle_, 2), 0);
    EXPECT_EQ(HB_SetMiterLimit(handle_, 4), 0);
    EXPECT_EQ(HB_SetFillMode(handle_, 2), 0);
    EXPECT_EQ(HB_SetRopMode(handle_, 1, 13), 0);
    EXPECT_EQ(HB_SetSolidColor(handle_, 3, 4, red), 0);
    EXPECT_EQ(HB_InitClip(handle_), 0);
    EXPECT_EQ(HB_SaveClip(handle_), 0);
    EXPECT_EQ(HB_RestoreClip(handle_), 0);
    EXPECT_EQ(HB_SetRectangleClip(handle_, 1, corner1, corner2), 0);
    EXPECT_EQ(HB_InitClip(handle_), 0);
    EXPECT_EQ(HB_ShowPage(handle_), 0);
    EXPECT_EQ(HB_EndPage(handle_, 0), 0);
    DecodedPage page = decode(name);
    EXPECT_EQ(page.width, kWidth);
    EXPECT_EQ(page.height, kHeight);
    ASSERT_EQ(page.pixels.size(), size_t{kWidth} * kHeight);
    if (blank == 0) blank = page.pixels[0];
    size_t others = 0;
    for (uint32_t p : page.pixels) others += p != blank ? 1 : 0;
    EXPECT_EQ(others, 0u);
  }
  // White paper: no ink anywhere.
  EXPECT_EQ(blank, 0u);
}

}  // namespace
