/*
 * Drives one engine per object through the exported job calls. The constructor prepares the
 * records, initialises the engine, writes global flags into the colour parameter block and starts
 * a job. page renders one page into its own file in a test directory and decodes it back, and the
 * destructor ends the job and finalises. page needs a started job, and each call uses the next
 * numbered file name.
 */
#include "support/EnginePages.h"

#include <gtest/gtest.h>

#include <utility>

#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_JobContext.h"
#include "support/OmbaPageReader.h"

EnginePages::EnginePages(uint16_t width, uint16_t height,
                         const std::function<void(JobRecords&)>& adjust)
    : width_(width), height_(height) {
  records_.bindPerPage();
  // adjust runs after bindPerPage, so it can override those settings before initialize reads them.
  if (adjust) adjust(records_);
  handle_ = records_.initialize();
  if (handle_ == nullptr) return;
  RND_CstParameter* colour = HB_Job_GetCstParameter(handle_->jobContext);
  // The flags are written before HB_StartJob so the job starts with them.
  RND_Cst_Write32(colour->block, RND_CST_GLOBAL_FLAGS,
                  RND_CST_GLOBAL_NO_SETUP | RND_CST_GLOBAL_NO_DEVICE);
  started_ = HB_StartJob(handle_, 0) == 0;
}

EnginePages::~EnginePages() {
  if (handle_ == nullptr) return;
  if (started_) {
    EXPECT_EQ(HB_EndJob(handle_), 0);
  }
  EXPECT_EQ(HB_Finalize(handle_), 0);
}

std::vector<uint32_t> EnginePages::page(const std::function<void()>& draw) {
  const std::string name = "page" + std::to_string(++pages_) + ".omb";
  HB_OutputRecord r{};
  r.handle = -1;
  SetPathField(r.filePath, dir_.path() + name);
  HB_PageDescriptor d = MakePageDescriptor(width_, height_);
  HB_PageParameters p = MakePageParameters(width_, height_);
  EXPECT_EQ(HB_StartPage(handle_, &d, &r, &p), 0);
  draw();
  EXPECT_EQ(HB_ShowPage(handle_), 0);
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);
  HB_JobContext* c = handle_->jobContext;
  DecodedPage decoded =
      DecodeOmbaPage(output_.get(), dir_.path() + name, c->manager->primarySpec, c->chainFlag);
  std::vector<uint32_t> words = std::move(decoded.pixels);
  EXPECT_EQ(words.size(), size_t{width_} * height_);
  // Padding to the full page keeps callers' indexing in range after a failed size expectation.
  words.resize(size_t{width_} * height_);  // callers index the whole page
  classes_ = std::move(decoded.classes);
  // Pixels with no decoded class get 0xEE.
  classes_.resize(words.size(), 0xEE);
  return words;
}

std::vector<uint8_t> InkOf(const std::vector<uint32_t>& words, uint32_t paper, uint32_t mask) {
  std::vector<uint8_t> ink(words.size());
  // With mask 0xFF, only the low byte is compared with the paper's.
  for (size_t i = 0; i < words.size(); ++i) ink[i] = (words[i] & mask) != (paper & mask) ? 1 : 0;
  return ink;
}
