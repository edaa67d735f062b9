// Colour conversion end to end: pages of rectangles of every object class,
// rendered with colour conversion through the real distributor and Omba chain
// in pixel types 0, 3 and 4, decoded, and every pixel compared with the pixel
// conversion of its object's colour and class.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "BackHalf.h"
#include "ColourTestLibrary.h"
#include "MessageLog.h"
#include "Renderer/src/RND_CstConvert.h"

namespace {

struct Painted {
  uint32_t colour;  // 0x00RRGGBB
  int32_t cls;
};

// Random rectangles of random classes and colours (grays among them); the
// model keeps the colour and class on top at every pixel (white, class 0,
// where nothing is drawn).
void drawRectangles(PM_Generator* g, uint32_t seed, std::vector<Painted>* model) {
  std::mt19937 random(seed);
  const uint32_t palette[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x123456, 0xFFFFFF,
                              0x000000, 0xC8C8C8, 0xF0F4FA, 0x7F3F1F};
  for (int i = 0; i < 30; ++i) {
    int32_t x = static_cast<int32_t>(random() % BackHalf::kWidth);
    int32_t y = static_cast<int32_t>(random() % BackHalf::kHeight);
    int32_t w = 1 + static_cast<int32_t>(random() % 50), h = 1 + static_cast<int32_t>(random() % 40);
    if (x + w > BackHalf::kWidth) w = BackHalf::kWidth - x;
    if (y + h > BackHalf::kHeight) h = BackHalf::kHeight - y;
    uint32_t colour = i % 3 == 2 ? (random() & 0xFFFFFF) : palette[random() % 10];
    int32_t cls = static_cast<int32_t>(random() % 3);
    ASSERT_EQ(PM_Generator_StartAttribute(g, cls, colour << 8, nullptr, 12), 0);
    PM_RectangleInt r{y, y + h - 1, x, x + w - 1};
    ASSERT_EQ(PM_Generator_FillRectangleInt(g, &r), 0);
    ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
    for (int32_t yy = y; yy < y + h; ++yy)
      for (int32_t xx = x; xx < x + w; ++xx) (*model)[yy * BackHalf::kWidth + xx] = {colour, cls};
  }
}

// Pages of RGB colours (output kind 0), converted by the renderer.
const ES_PixelFormat kRgbPage{3, 4, 2, 0};

struct Case {
  const char* name;
  ES_PixelFormat format;
  int32_t tagMode;
  uint16_t mode;
  uint32_t flags[3];
  int32_t bytes;  // output bytes compared
};

std::vector<uint8_t> colourBlock(const Case& k) {
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
  SIF_InitColorParameters(block.data());
  RND_Cst_Write16(block.data(), RND_CST_OUTPUT_MODE, k.mode);
  for (int c = 0; c < 3; ++c) RND_Cst_Write32(block.data(), RND_CST_CLASS_FLAGS + 4 * c, k.flags[c]);
  // Class 0: white point 5000 and gamma 1.8 for its device matrix; class 1:
  // brightness, contrast and saturation; class 2: density and curve levels.
  RND_Cst_Write32(block.data(), RND_CST_WHITE_POINT, 5000);
  RND_Cst_Write32(block.data(), RND_CST_GAMMA, 18);
  RND_Cst_Write32(block.data(), RND_CST_ADJUSTMENT + 4, 0x00281EF6);
  block[RND_CST_DENSITY + 8] = 40;
  RND_Cst_Write32(block.data(), RND_CST_CURVE_LEVELS + 32, 0x00FF0102);
  return block;
}

TEST(ColourEndToEnd, EveryPixelIsItsObjectsColourConverted) {
  const uint32_t adjust = RND_CST_CLASS_ADJUST;
  const Case cases[] = {
      {"gray amount of black, type 0", {0, 1, 0, 0}, 0, 4,
       {adjust | 0x8, adjust | 0x100 | RND_CST_CLASS_PURE_BLACK, 0}, 1},
      {"gray luminance, type 0", {0, 1, 0, 0}, 0, 5, {0, RND_CST_CLASS_NO_CURVES, adjust | 0x100}, 1},
      {"RGB with adjustments, type 3", {3, 4, 2, 0}, 255, 0, {adjust | 0x10, adjust | 0x380, 0}, 3},
      {"CMYK, type 4", {4, 4, 0, 2}, 0, 3,
       {0, RND_CST_CLASS_GRAY_BLACK, RND_CST_CLASS_UCR | RND_CST_CLASS_KEEP_CURVES}, 4},
      {"CMYK of mode 9, pure black, type 4", {4, 4, 0, 2}, 0, 9,
       {RND_CST_CLASS_PURE_BLACK | adjust | 0x8, RND_CST_CLASS_NO_CURVES, adjust | 0x200}, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ColourTestLibrary library;
    library.SetDefaults();
    library.SetGrayCurve(1, [](int32_t i) { return static_cast<uint8_t>(255 - i * 3 / 4); });
    library.SetOutputCurves([](int32_t c, int32_t i) { return static_cast<uint8_t>(i * (8 + c) / 11); });
    library.numbers[{109, 9}] = 2;
    std::vector<uint8_t> block = colourBlock(k);
    BackHalf job(k.format, k.tagMode, &block, &kRgbPage);
    ASSERT_TRUE(job.ready());
    library.Bind(job.colour());
    ASSERT_EQ(RND_Renderer_StartJob(job.renderer()), 0);
    ASSERT_EQ(job.StartJob(), 0);
    std::vector<std::vector<Painted>> models;
    for (uint32_t seed : {1u, 2u}) {
      std::vector<Painted> model(BackHalf::kWidth * BackHalf::kHeight, Painted{0xFFFFFF, 0});
      ASSERT_EQ(job.Page([&](PM_Generator* g) { drawRectangles(g, seed, &model); }), 0);
      models.push_back(model);
    }
    ASSERT_EQ(job.EndJob(), 0);
    std::vector<TestBitmap> pages = job.Decode([&k](const uint8_t* p) {
      uint32_t v = 0;
      for (int b = 0; b < k.bytes; ++b) v |= static_cast<uint32_t>(p[b]) << (8 * b);
      return v;
    });
    ASSERT_EQ(pages.size(), models.size());
    for (size_t n = 0; n < pages.size(); ++n) {
      int wrong = 0;
      for (int32_t y = 0; y < BackHalf::kHeight; ++y) {
        for (int32_t x = 0; x < BackHalf::kWidth; ++x) {
          const Painted& m = models[n][y * BackHalf::kWidth + x];
          // The object's colour word: red, green, blue, the copy code.
          uint8_t p[4] = {static_cast<uint8_t>(m.colour >> 16), static_cast<uint8_t>(m.colour >> 8),
                          static_cast<uint8_t>(m.colour), 12};
          if (m.colour == 0xFFFFFF && m.cls == 0) p[3] = 0;  // the white template
          RND_Cst_ConvertPixel(job.colour(), p, m.cls);
          uint32_t expected = 0;
          for (int b = 0; b < k.bytes; ++b) expected |= static_cast<uint32_t>(p[b]) << (8 * b);
          if (k.mode == 5 && m.cls == 1) {
            // Luminance itself: an independent check of the colour order.
            uint32_t r = m.colour >> 16, g = m.colour >> 8 & 255, b = m.colour & 255;
            EXPECT_EQ(expected, (77 * r + 151 * g + 28 * b) >> 8);
          }
          if (pages[n].at(x, y) != expected && ++wrong <= 5) {
            ADD_FAILURE() << "page " << n << " at " << x << "," << y << ": " << std::hex
                          << pages[n].at(x, y) << " != " << expected << " (colour " << m.colour
                          << ", class " << std::dec << m.cls << ")";
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
    ASSERT_EQ(RND_Renderer_EndJob(job.renderer()), 0);
  }
}

// A colour table the conversion would read is missing: the job start and the
// page fail with their messages instead of reading through it.
TEST(ColourEndToEnd, MissingColourTableFailsThePage) {
  MessageLog log;
  ColourTestLibrary library;
  library.SetDefaults();
  library.buffers.erase({101, 1});
  Case k = {"", {4, 4, 0, 2}, 0, 3, {0, 0, 0}, 4};
  std::vector<uint8_t> block = colourBlock(k);
  BackHalf job(k.format, k.tagMode, &block, &kRgbPage);
  ASSERT_TRUE(job.ready());
  library.Bind(job.colour());
  EXPECT_EQ(RND_Renderer_StartJob(job.renderer()), 1);
  ASSERT_EQ(job.StartJob(), 0);
  std::vector<Painted> model(BackHalf::kWidth * BackHalf::kHeight);
  EXPECT_EQ(job.Page([&](PM_Generator* g) { drawRectangles(g, 3, &model); }), 1);
  EXPECT_EQ(log.errors(kRendererSource), (std::vector<int>{165, 517}));
  ASSERT_EQ(job.EndJob(), 0);
}

}  // namespace

namespace {

// The blocks the job layer builds from the host's defaults for page colour
// settings 0, 2, 3 and 4 (global flags 0, output mode 5, 1, 3 and 3, class
// flag bit 1 cleared): with the resource library's tables the job starts.
TEST(ColourEndToEnd, JobStartsForTheJobLayersBlocks) {
  for (uint16_t mode : {5, 4, 1, 3, 7}) {
    ColourTestLibrary library;
    library.SetDefaults();
    library.numbers[{109, 7}] = 1;
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
    SIF_InitColorParameters(block.data());
    RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, 0);
    RND_Cst_Write16(block.data(), RND_CST_WORD52, 1);
    RND_Cst_Write16(block.data(), RND_CST_OUTPUT_MODE, mode);
    BackHalf job({3, 4, 2, 1}, 255, &block);
    ASSERT_TRUE(job.ready());
    library.Bind(job.colour());
    EXPECT_EQ(RND_Renderer_StartJob(job.renderer()), 0) << mode;
    EXPECT_EQ(RND_Renderer_EndJob(job.renderer()), 0) << mode;
  }
}

}  // namespace
