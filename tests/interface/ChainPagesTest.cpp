// Pages through the exports on the whole engine (job layer, Imager job,
// command processor, terminator, page state, page-manager interface, page
// manager, renderer, Omba output), each page into its own file, read back with
// the engine's own Omba decoder: attribute, colour, clip and axis calls leave
// blank pages of the page's size; nothing is left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "interface/HB_Exports.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "Renderer/src/RND_CstParameter.h"
#include "support/JobRecords.h"
#include "support/OutputServices.h"
#include "support/TestDirectory.h"

namespace {

constexpr uint16_t kWidth = 160;
constexpr uint16_t kHeight = 96;

// One decoded page: its size and, per pixel, its four ink bytes as one word.
struct DecodedPage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t Word(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Reads the one Omba page of a file with the engine's decoder, the page's
// descriptor chosen by flag.
DecodedPage DecodePage(SIF_Services* services, const std::string& path, const ES_SinkSpec& spec,
                       int32_t flag) {
  DecodedPage page;
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  if (fd < 0) return page;
  uint8_t header[16];
  EXPECT_EQ(read(fd, header, 16), 16);
  page.width = header[4] << 24 | header[5] << 16 | header[6] << 8 | header[7];
  page.height = header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];
  const ES_PageDescriptor& d1 = spec.descriptor1;
  const ES_PageDescriptor& d0 = spec.descriptor0;
  const ES_PageDescriptor& d = flag != 0 ? d1 : d0;
  ES_StageCaps needs = {0, 0, 4, 0, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(services, page.width, page.height, 4, &needs);
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_FILEREAD, 2 * page.width * 4, 4, nullptr, services);
  ES_Encoder* decoder =
      ES_OmbaDecoder_Create(d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat, d0.bitsPerComponent,
                            d0.tagMode, &d0.pixelFormat, pool, stream, nullptr, services);
  EXPECT_NE(decoder, nullptr);
  if (decoder != nullptr) {
    ES_OmbaDecoder_Attach(decoder, &spec);
    decoder->ops.SelectDescriptor(decoder, flag, nullptr);
    EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd), 0);
    EXPECT_EQ(decoder->ops.BeginPass(decoder, page.width, page.height, &d.pixelFormat), 0);
    page.pixels.assign(static_cast<size_t>(page.width) * page.height, 0xEEEEEEEEu);
    for (int32_t y = 0; y < page.height; ++y) {
      ES_SpanLine* line = decoder->ops.GetLine(decoder);
      if (line == nullptr) break;
      for (int32_t i = 0; i < line->spanCount; ++i) {
        const ES_Span& span = line->spans[i];
        for (int32_t x = std::max<int32_t>(span.x0, 0); x <= span.x1 && x < page.width; ++x) {
          const uint8_t* p = (span.flags & ES_SPAN_LITERAL) != 0
                                 ? span.value.pixels + static_cast<size_t>(x - span.x0) * 4
                                 : span.value.color;
          page.pixels[static_cast<size_t>(y) * page.width + x] = Word(p);
        }
      }
      decoder->ops.PutLine(decoder, line);
    }
    EXPECT_EQ(decoder->ops.EndPass(decoder), 0);
    decoder->ops.ReleaseDescriptor(decoder, 0);
    decoder->ops.Destroy(decoder);
  }
  stream->ops.Destroy(stream);
  close(fd);
  return page;
}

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
    return DecodePage(output_.get(), dir_.path() + name, c->manager->primarySpec, c->chainFlag);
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
