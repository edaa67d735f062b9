// Pages that hold raster operations other than copy go through the renderer's
// raster-operation walk, which repaints every line such an operation meets as
// pixels and rebuilds its spans from the object classes. Drawn through the
// exports on a four-ink page with the device stage of the colour conversion on
// (full under-colour removal, no curves, so no colour tables are needed): an
// operation that leaves the page as it was must give the very page that copy
// drawing alone gives, all four ink bytes and the class of each pixel (the
// Omba page carries image against the rest), also on the pixels of those
// lines that the operation never touches.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Imager/src/IMG_Job.h"
#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_JobContext.h"
#include "support/EnginePages.h"
#include "support/RopReductionChains.h"

namespace {

constexpr uint16_t kWidth = 48;
constexpr uint16_t kHeight = 24;
constexpr int32_t kBinary = 1;
constexpr int32_t kFill = 2;
constexpr int32_t kRgb = 4;
// Binary codes as the host numbers them.
constexpr int32_t kXor = 7, kNop = 11, kCopy = 13;
constexpr uint32_t kImageClass = 2;

class RopWalkPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pages_.ready());
    handle_ = pages_.handle();
    // No front filter: the operations reach the renderer as drawn.
    handle_->imagerJob->chain = RopReductionPlainChain();
    RND_CstParameter* colour = HB_Job_GetCstParameter(handle_->jobContext);
    RND_Cst_Write32(colour->block, RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
    for (int32_t c = 0; c < 3; ++c)
      RND_Cst_Write32(colour->block, RND_CST_CLASS_FLAGS + 4 * c,
                      RND_CST_CLASS_UCR | RND_CST_CLASS_NO_CURVES);
    colour->block[RND_CST_OUTPUT_MODE] = 2;  // four inks
    colour->block[RND_CST_OUTPUT_MODE + 1] = 0;
  }

  void fill(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t c[3] = {r, g, b};
    EXPECT_EQ(HB_SetSolidColor(handle_, 3, kRgb, c), 0);
    EXPECT_EQ(HB_SetDrawMode(handle_, kFill), 0);
  }
  void rop(int32_t code) { EXPECT_EQ(HB_SetRopMode(handle_, kBinary, code), 0); }
  void rect(float x0, float y0, float x1, float y1) {
    EXPECT_EQ(HB_DrawRectangle(handle_, x0, y0, x1, y1, 1), 0);
  }
  // Copy drawing under the operations: graphics, an ellipse and an image.
  void background() {
    fill(40, 160, 220);
    rect(0, 0, 20, kHeight);
    fill(250, 240, 10);
    EXPECT_EQ(HB_DrawEllipsePie(handle_, 34, 8, 10, 6, 0, 360), 0);
    std::vector<uint8_t> bytes(3 * 6 * 5);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(37 * i + 11);
    EXPECT_EQ(HB_DrawImage(handle_, 24, 12, 1, 0, 0, 1, 0, 0, 6, 5, 0, 0, 0, 1, kRgb, 8, 0, 0,
                           nullptr, 1, 8, 1, static_cast<int32_t>(bytes.size()), nullptr,
                           bytes.data(), nullptr),
              0);
  }

  struct Page {
    std::vector<uint32_t> words;
    std::vector<uint8_t> classes;
  };
  Page page(const std::function<void()>& draw) {
    Page p;
    p.words = pages_.page(draw);
    p.classes = pages_.classes();
    return p;
  }

  static void expectSame(const Page& got, const Page& want) {
    int differing = 0;
    for (size_t i = 0; i < want.words.size(); ++i) {
      if ((got.words[i] != want.words[i] || got.classes[i] != want.classes[i]) &&
          ++differing <= 4) {
        ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": " << std::hex
                      << got.words[i] << " class " << int{got.classes[i]} << " instead of "
                      << want.words[i] << " class " << int{want.classes[i]};
      }
    }
    EXPECT_EQ(differing, 0);
  }

  EnginePages pages_{kWidth, kHeight};
  HB_Handle* handle_ = nullptr;
};

TEST_F(RopWalkPages, OperationsThatKeepThePageGiveTheCopyPage) {
  const Page plain = page([&] { background(); });
  // The page has ink, and the image's pixels carry the image class.
  ASSERT_NE(plain.words[0], plain.words[kWidth - 1]);
  ASSERT_EQ(plain.classes[14 * kWidth + 26], kImageClass);

  struct Case {
    const char* what;
    std::function<void()> operations;
  };
  const Case cases[] = {
      {"destination kept", [&] {
         fill(255, 0, 0);
         rop(kNop);
         rect(10, 4, 30, 16);
       }},
      {"XOR twice", [&] {
         fill(255, 0, 0);
         rop(kXor);
         rect(10, 4, 30, 16);
         fill(0, 255, 64);
         rect(16, 10, 40, 20);
         fill(255, 0, 0);
         rect(10, 4, 30, 16);
         fill(0, 255, 64);
         rect(16, 10, 40, 20);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Page drawn = page([&] {
      background();
      c.operations();
      rop(kCopy);
    });
    expectSame(drawn, plain);
  }
}

// A touched pixel takes the operation's result; the rest of its line stays.
TEST_F(RopWalkPages, XorChangesOnlyThePixelsItCovers) {
  const Page plain = page([&] { background(); });
  const Page xored = page([&] {
    background();
    fill(255, 255, 255);
    rop(kXor);
    rect(4, 2, 12, 6);
    rop(kCopy);
  });
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWidth + x;
      const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
      if (inside) {
        EXPECT_NE(xored.words[i], plain.words[i]) << x << "," << y;
      } else {
        EXPECT_EQ(xored.words[i], plain.words[i]) << x << "," << y;
        EXPECT_EQ(xored.classes[i], plain.classes[i]) << x << "," << y;
      }
    }
  }
}

}  // namespace
