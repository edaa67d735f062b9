// The back half end to end: primitives through the display-list generator,
// rendered by the renderer through the real distributor into an Omba page file
// (the edge-sink manager's Omba formatter and encoder, writing to a file), the
// file decoded back with the engine's Omba decoder and compared pixel for pixel
// with the brute-force painter's picture of the same primitives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "MessageLog.h"
#include "PageManager/src/PM_Generator.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "RendererAreas.h"
#include "support/DLSamplePages.h"
#include "support/OutputServices.h"
#include "support/SecondarySinkSpec.h"

namespace {

constexpr int32_t kWidth = DL_SAMPLE_WIDTH;
constexpr int32_t kHeight = DL_SAMPLE_HEIGHT;
const ES_PixelFormat kFormat{2, 4, 2, 1};
const int32_t kFormatWords[4] = {2, 4, 2, 1};

// The job's output: every byte the Omba chain writes goes to the file whose
// descriptor is the output handle.
int32_t writeToFile(int32_t handle, const void* data, uint32_t count, uint32_t* written) {
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle, static_cast<const uint8_t*>(data) + done, count - done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  *written = done;
  return done == count ? 1 : 0;
}

ES_SinkSpec ombaSpec(const ES_PixelFormat& format, int32_t tagMode) {
  ES_SinkSpec spec = {};
  spec.formatterId = 0;
  spec.codecId = 1;
  spec.descriptor1 = {8, tagMode, format};
  spec.descriptor0 = {8, tagMode, format};
  return spec;
}

// One job of the back half over fresh areas.
class BackHalf {
 public:
  BackHalf() : imaging_(2 << 20, 12 << 20), output_(8 << 20) {
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
    RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
    colour_ = RND_CstParameter_Create(block.data(), output_.get(), nullptr);
    renderer_ = RND_Renderer_Create(imaging_.services(), 600, 600, kWidth, kHeight, colour_);
    path_ = directory_.path() + "page.omba";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    pageOutput_ = ES_PlaneSpoolOutput_Create(&writeToFile, fd_, 1, output_.get());
    const ES_SinkSpec primary = ombaSpec(kFormat, 255);
    const ES_SinkSpec secondary = SecondarySinkSpec_Make();
    manager_ =
        ES_EdgeSink2Mgr_Create(kWidth, kHeight, 4, 600, 600, &primary, &secondary, nullptr, nullptr,
                               nullptr, nullptr, nullptr, 0, pageOutput_, output_.get(), nullptr);
    if (manager_ != nullptr) {
      distributor_ = ES_EdgeSink2Mgr_GetDistributor(manager_);
      generator_ = PM_Generator_Create(imaging_.services(), renderer_, distributor_, kWidth,
                                       kHeight, PM_GENERATOR_DISPLAY_LIST);
    }
  }
  ~BackHalf() {
    PM_Generator_Destroy(generator_);
    ES_EdgeSink2Mgr_Destroy(manager_);
    if (pageOutput_ != nullptr) pageOutput_->ops.Destroy(pageOutput_);
    RND_Renderer_Destroy(renderer_);
    RND_CstParameter_Destroy(colour_);
    if (fd_ >= 0) ::close(fd_);
  }
  BackHalf(const BackHalf&) = delete;
  BackHalf& operator=(const BackHalf&) = delete;

  bool ready() const {
    return renderer_ != nullptr && manager_ != nullptr && generator_ != nullptr && fd_ >= 0;
  }
  int32_t StartJob() { return ES_EdgeSink2Mgr_StartJob(manager_, &fd_, 0); }
  int32_t EndJob() { return ES_EdgeSink2Mgr_EndJob(manager_, 0); }

  // One page: drawn by `draw` into the generator, rendered, released. The
  // renderer's result.
  int32_t Page(const std::function<void(PM_Generator*)>& draw) {
    EXPECT_EQ(ES_EdgeSink2Mgr_StartPage(manager_, 1, nullptr), 0);
    EXPECT_EQ(PM_Generator_StartPage(generator_, kWidth, kHeight, 0, kFormatWords), 0);
    draw(generator_);
    PM_PageDescriptor* page = nullptr;
    EXPECT_EQ(PM_Generator_FinishPage(generator_, &page), 0);
    const int32_t outputs[2] = {fd_, -1};
    int32_t result = RND_Renderer_RenderPage(renderer_, distributor_, page, &kFormat, 0, outputs);
    EXPECT_EQ(PM_Generator_ReleasePage(generator_), 0);
    EXPECT_EQ(ES_EdgeSink2Mgr_EndPage(manager_, 0), 0);
    return result;
  }

  // The pages of the file, decoded with the engine's Omba decoder; pixels
  // 0x00RRGGBB from the first three bytes of each.
  std::vector<TestBitmap> Decode() {
    std::vector<TestBitmap> pages;
    int fd = ::open(path_.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    const ES_SinkSpec spec = ombaSpec(kFormat, 255);
    ES_StageCaps needs = {0, 0, 4, 0, 32, 3, 1, 1};
    ES_LinePool* pool = ES_LinePool_Create(output_.get(), kWidth, kHeight, 4, &needs);
    ES_Stream* stream =
        ES_Stream_Create(ES_STREAM_FILEREAD, 2 * kWidth * 4, 4, nullptr, output_.get());
    ES_Encoder* decoder = ES_OmbaDecoder_Create(8, 255, &kFormat, 8, 255, &kFormat, pool, stream,
                                                nullptr, output_.get());
    EXPECT_NE(decoder, nullptr);
    ES_OmbaDecoder_Attach(decoder, &spec);
    // Four bytes per pixel with the class in the spare byte: the 32-byte header.
    uint8_t header[32];
    while (::read(fd, header, 32) == 32) {
      EXPECT_EQ(header[3], 0xBB);
      int32_t width = header[4] << 24 | header[5] << 16 | header[6] << 8 | header[7];
      int32_t height = header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];
      EXPECT_EQ(width, kWidth);
      EXPECT_EQ(height, kHeight);
      decoder->ops.SelectDescriptor(decoder, 1, nullptr);
      EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd), 0);
      EXPECT_EQ(decoder->ops.BeginPass(decoder, width, height, &kFormat), 0);
      TestBitmap page(width, height, 0);
      for (int32_t y = 0; y < height; ++y) {
        ES_SpanLine* line = decoder->ops.GetLine(decoder);
        if (line == nullptr) {
          ADD_FAILURE() << "no line " << y;
          break;
        }
        for (int32_t i = 0; i < line->spanCount; ++i) {
          const ES_Span& s = line->spans[i];
          for (int32_t x = s.x0; x <= s.x1; ++x) {
            const uint8_t* p =
                (s.flags & ES_SPAN_LITERAL) ? s.value.pixels + 4 * (x - s.x0) : s.value.color;
            page.at(x, y) = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
          }
        }
        decoder->ops.PutLine(decoder, line);
      }
      EXPECT_EQ(decoder->ops.EndPass(decoder), 0);
      decoder->ops.ReleaseDescriptor(decoder, 0);
      pages.push_back(page);
      // A page may be padded to its end with 0xFF.
      uint8_t byte;
      while (::pread(fd, &byte, 1, ::lseek(fd, 0, SEEK_CUR)) == 1 && byte == 0xFF)
        ::lseek(fd, 1, SEEK_CUR);
    }
    decoder->ops.Destroy(decoder);
    stream->ops.Destroy(stream);
    ::close(fd);
    return pages;
  }

  ES_EdgeSink2Mgr* manager() const { return manager_; }
  RND_Renderer* renderer() const { return renderer_; }
  const ImagingAreas& imaging() const { return imaging_; }

 private:
  TestDirectory directory_;
  ImagingAreas imaging_;
  OutputServices output_;
  RND_CstParameter* colour_ = nullptr;
  RND_Renderer* renderer_ = nullptr;
  std::string path_;
  int32_t fd_ = -1;
  ES_PageOutput* pageOutput_ = nullptr;
  ES_EdgeSink2Mgr* manager_ = nullptr;
  ES_Distributor* distributor_ = nullptr;
  PM_Generator* generator_ = nullptr;
};

TEST(BackHalf, PrimitivesComeBackFromTheOmbaFilePixelForPixel) {
  BackHalf job;
  ASSERT_TRUE(job.ready());
  ASSERT_EQ(job.StartJob(), 0);
  std::vector<TestBitmap> models;
  for (uint32_t seed : {11u, 12u}) {
    TestBitmap model(kWidth, kHeight, 0xFFFFFF);
    ASSERT_EQ(
        job.Page([&](PM_Generator* g) { DLSamplePages_DrawRandom(g, seed, 600, 12, &model); }), 0);
    models.push_back(model);
  }
  // Crossed trapezoids paint only where their ends do not cross.
  TestBitmap crossed(kWidth, kHeight, 0xFFFFFF);
  ASSERT_EQ(job.Page([&](PM_Generator* g) { DLSamplePages_DrawCrossedTrapezoids(g, &crossed); }),
            0);
  models.push_back(crossed);
  // An empty page is white.
  ASSERT_EQ(job.Page([](PM_Generator*) {}), 0);
  models.push_back(TestBitmap(kWidth, kHeight, 0xFFFFFF));
  ASSERT_EQ(job.EndJob(), 0);

  std::vector<TestBitmap> pages = job.Decode();
  ASSERT_EQ(pages.size(), models.size());
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(pages[i].Differences(models[i]), "") << "page " << i;
  EXPECT_EQ(job.imaging().services()->displayListPool->lent, 0);
}

// A page that fails in the middle of its pass gives every line back to the
// job's pool and ends its pass; the next page of the job renders whole.
TEST(BackHalf, AFailedPageLeavesThePoolWholeForTheNextPage) {
  MessageLog log;
  BackHalf job;
  ASSERT_TRUE(job.ready());
  ASSERT_EQ(job.StartJob(), 0);
  const ES_LinePool* pool = job.manager()->pool;
  // The engine has no pixel path yet: a line that must be painted as pixels
  // fails the page (here on line 40 of 120).
  ASSERT_EQ(job.Page([](PM_Generator* g) {
    uint8_t cells[4] = {0xFF, 0, 0, 0xFF};
    PM_Pattern pattern{0, 0, 2, 2, 0, 0x11223300, 0, cells, 0xFFFFFFFFu};
    ASSERT_EQ(PM_Generator_StartAttribute(g, 0, 0x10203000, &pattern, 12), 0);
    PM_RectangleInt r{40, 50, 5, 60};
    ASSERT_EQ(PM_Generator_FillRectangleInt(g, &r), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
  }),
            1);
  EXPECT_EQ(log.errors(kRendererSource), (std::vector<int>{975, 509}));
  // Every line the renderer took is back; the Omba encoder keeps its reference
  // line of the short page until its next page begins.
  EXPECT_GE(pool->freeSpanCount, pool->spanLineCount - 1);
  EXPECT_EQ(job.imaging().services()->displayListPool->lent, 0);
  for (int i = 0; i < 3; ++i) {
    TestBitmap model(kWidth, kHeight, 0xFFFFFF);
    ASSERT_EQ(
        job.Page([&](PM_Generator* g) { DLSamplePages_DrawRandom(g, 5 + i, 200, 12, &model); }), 0);
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
  }
  ASSERT_EQ(job.EndJob(), 0);
}

}  // namespace
