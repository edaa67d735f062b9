// Images, patterns and raster operations end to end: drawn through the
// display-list generator (the page manager's raster store included), rendered
// by the renderer with its own neighbours into an Omba page file, decoded, and
// compared with a plain model of the scaling, pattern and operation rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BackHalf.h"
#include "MessageLog.h"
#include "PageManager/src/PM_Generator.h"

namespace {

// The model uses the same page size as the rendering job, so its clipping matches the rendered
// page.
constexpr int32_t kWidth = BackHalf::kWidth;
constexpr int32_t kHeight = BackHalf::kHeight;
constexpr uint32_t kWhite = 0xFFFFFF;

// Derives a 16.16 vertical step by truncating sh/dh, then samples at the centre of destination row
// d. The float conversion rounds the result down. For sh 7 and dh 30 the step is 15291, and row 29
// gives 29.5*15291/65536 = 6.88, so row 6.
int32_t plainRow(int32_t sh, int32_t dh, int32_t d) {
  int32_t ys = static_cast<int32_t>(static_cast<double>(sh) / dh * 65536.0);
  return static_cast<int32_t>(static_cast<float>((d + 0.5) * ys / 65536.0));
}

// Equal widths map one to one. Otherwise it uses a truncated 16.16 step with half a step added for
// centre sampling, in integers. For sw 9 and dw 40 the step is 14745, so column 39 gives (7372 +
// 39*14745) >> 16 = 8.
int32_t plainColumn(int32_t sw, int32_t dw, int32_t k) {
  if (sw == dw) return k;
  int32_t xs = static_cast<int32_t>(static_cast<double>(sw) / dw * 65536.0);
  return static_cast<int32_t>(((xs >> 1) + static_cast<int64_t>(k) * xs) >> 16);
}

// A binary operation per bit: bit 2s + d of the code.
uint32_t rop2(uint32_t code, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  // The two bits of s and d at each of the 24 positions index a bit of the code. Code 6 (0110) is
  // XOR, 8 (1000) AND, 12 (1100) copies s and 14 (1110) is OR. The top byte of the result is
  // always 0.
  for (int i = 0; i < 24; ++i) r |= ((code >> (2 * ((s >> i) & 1) + ((d >> i) & 1))) & 1) << i;
  return r;
}
// A ternary operation per bit: bit 4p + 2s + d of the code.
uint32_t rop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  // Same scheme over three inputs. For example 0xF0 yields p, because its bits 4 to 7, where p is
  // 1, are the set ones.
  for (int i = 0; i < 24; ++i)
    r |= ((code >> (4 * ((p >> i) & 1) + 2 * ((s >> i) & 1) + ((d >> i) & 1))) & 1) << i;
  return r;
}

// A random test image placed at (x, y) and scaled from sw by sh to dw by dh. `Draw` hands it to
// the generator, and `Paint` writes the pixels the renderer should show into the model, with the
// same clipping.
struct Image {
  uint8_t type;
  int32_t x, y, sw, sh, dw, dh;
  std::vector<uint8_t> rows, palette;

  Image(std::mt19937& random, uint8_t type_, int32_t x_, int32_t y_, int32_t sw_, int32_t sh_,
        int32_t dw_, int32_t dh_)
      : type(type_), x(x_), y(y_), sw(sw_), sh(sh_), dw(dw_), dh(dh_) {
    rows.resize(static_cast<size_t>(RowBytes() * sh));
    for (auto& b : rows) b = static_cast<uint8_t>(random());
    // The palette is always 768 bytes of random entries, but `Draw` copies it only for the palette
    // types.
    palette.resize(768);
    for (auto& b : palette) b = static_cast<uint8_t>(random());
  }
  int64_t RowBytes() const {
    switch (type) {
      case PM_PIXEL_RGB24:
        return 3 * sw;
      case PM_PIXEL_RGB32:
        return 4 * sw;
      case PM_PIXEL_INDEXED8:
        return sw;
      default:
        // Bilevel rows hold one bit per pixel rounded up to whole bytes, so sw 9 takes 2 bytes.
        return (sw + 7) / 8;
    }
  }
  bool HasPalette() const { return type == PM_PIXEL_BILEVEL || type == PM_PIXEL_INDEXED8; }
  // 0xRRGGBB of the source pixel shown at (px, py): stored pixels and palette
  // entries hold blue, green, red.
  uint32_t Pixel(int32_t px, int32_t py) const {
    // Page coordinates are made relative to the image origin before sampling, so images hanging
    // over the top or left edge sample from the right source pixel.
    int32_t r = plainRow(sh, dh, py - y), c = plainColumn(sw, dw, px - x);
    const uint8_t* p;
    switch (type) {
      case PM_PIXEL_RGB24:
        p = &rows[static_cast<size_t>(r * RowBytes() + 3 * c)];
        break;
      case PM_PIXEL_RGB32:
        p = &rows[static_cast<size_t>(r * RowBytes() + 4 * c)];
        break;
      case PM_PIXEL_INDEXED8:
        p = &palette[3u * rows[static_cast<size_t>(r * RowBytes() + c)]];
        break;
      default: {
        // Bits are read most significant first. Column 9 reads byte 1 shifted by 6, and the bit
        // picks palette entry 0 or 1.
        int bit = (rows[static_cast<size_t>(r * RowBytes() + c / 8)] >> (7 - c % 8)) & 1;
        p = &palette[3u * static_cast<unsigned>(bit)];
      }
    }
    return static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
  }
  // Stores the image as the Imager does and draws its spans over the page.
  bool Draw(PM_Generator* g, bool* inFile) {
    // StartImage fills `buffer`, `inFile` and `file` in this record; the code below reads only
    // those after the call.
    PM_ImageRecord record{x, y, dw, dh, sw, sh, type, 0, 0, nullptr, nullptr};
    if (PM_Generator_StartImage(g, &record) != 0) return false;
    uint8_t* at = record.buffer;
    // The palette goes first in the buffer and the rows follow it, in memory or in the file.
    if (HasPalette()) {
      std::memcpy(at, palette.data(), 768);
      at += 768;
    }
    // Large images go to the page raster file, so the rows are written there. A short write fails
    // the draw.
    if (record.inFile) {
      if (std::fwrite(rows.data(), 1, rows.size(), record.file) != rows.size()) return false;
    } else {
      std::memcpy(at, rows.data(), rows.size());
    }
    *inFile = record.inFile != 0;
    std::vector<PM_ImageSpan> spans;
    // One span per visible line, clipped to the page; lines where the image lies wholly off the
    // page to the left or right get no span.
    for (int32_t line = std::max(y, 0); line < std::min(y + dh, kHeight); ++line) {
      int32_t a = std::max(x, 0), b = std::min(x + dw, kWidth) - 1;
      if (a <= b)
        spans.push_back(
            {static_cast<int16_t>(line), static_cast<int16_t>(a), static_cast<int16_t>(b)});
    }
    return PM_Generator_DrawImageSpans(g, spans.data(), static_cast<int32_t>(spans.size())) == 0;
  }
  void Paint(
      TestBitmap* model,
      const std::function<uint32_t(uint32_t, uint32_t, int32_t, int32_t)>& combine = {}) const {
    // Uses the same clipping as `Draw`. `combine`, when given, receives the source pixel, the
    // model pixel below and the coordinates, and returns the new model pixel.
    for (int32_t py = std::max(y, 0); py < std::min(y + dh, kHeight); ++py)
      for (int32_t px = std::max(x, 0); px < std::min(x + dw, kWidth); ++px)
        model->at(px, py) =
            combine ? combine(Pixel(px, py), model->at(px, py), px, py) : Pixel(px, py);
  }
};

struct Pattern {
  PM_Pattern record{};
  std::vector<uint8_t> cells;
  Pattern(std::mt19937& random, uint32_t kind, int32_t ox, int32_t oy, uint32_t w, uint32_t h) {
    // Cells-kind patterns hold four bytes per cell. The other kinds hold one byte per cell, 0xFF
    // for set and 0x00 for clear.
    cells.resize(kind == PM_PATTERN_CELLS ? 4 * w * h : w * h);
    if (kind == PM_PATTERN_CELLS) {
      for (auto& b : cells) b = static_cast<uint8_t>(random());
    } else {
      for (auto& b : cells) b = random() % 2 ? 0xFF : 0x00;
    }
    // Both colours are a random 24-bit value shifted left by 8; `Set` undoes the shift.
    record = PM_Pattern{ox,
                        oy,
                        w,
                        h,
                        kind,
                        (static_cast<uint32_t>(random()) & 0xFFFFFF) << 8,
                        (static_cast<uint32_t>(random()) & 0xFFFFFF) << 8,
                        cells.data(),
                        0xFFFFFFFFu};
  }
  // Whether the cell at (x, y) is set and its colour (kind 2: the cell's, whose
  // bytes are blue, green, red).
  bool Set(int32_t x, int32_t y, uint32_t* colour) const {
    int32_t w = static_cast<int32_t>(record.width), h = static_cast<int32_t>(record.height);
    // The double modulo keeps the cell index non-negative left of or above the origin. With x 0,
    // origin 3 and w 7 it gives (-3 % 7 + 7) % 7 = 4.
    int32_t cx = ((x - record.originX) % w + w) % w, cy = ((y - record.originY) % h + h) % h;
    size_t i = static_cast<size_t>(cy * w + cx);
    if (record.kind == PM_PATTERN_CELLS) {
      *colour =
          static_cast<uint32_t>(cells[4 * i + 2] << 16 | cells[4 * i + 1] << 8 | cells[4 * i]);
      return true;
    }
    // A clear cell still reports colourB, which two-colour patterns paint; mask callers ignore it
    // when `Set` returns false.
    bool set = cells[i] == 0xFF;
    *colour = (set ? record.colourA : record.colourB) >> 8;
    return set;
  }
};

void fillRect(PM_Generator* g, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The rectangle's fields take y0, y1, x0, x1 in that order. The ASSERT returns only from this
  // helper, so callers continue after a failure.
  PM_RectangleInt r{y0, y1, x0, x1};
  ASSERT_EQ(PM_Generator_FillRectangleInt(g, &r), 0);
}

// Rendered in the layout red, green, blue and in the reversed one.
class RasterEndToEnd : public ::testing::TestWithParam<ES_PixelFormat> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job.ready());
    // The job must be started before any page; `Check` ends it, so each test calls `Check` once
    // after all its pages.
    ASSERT_EQ(job.StartJob(), 0);
  }
  void Check(const std::vector<TestBitmap>& models) {
    ASSERT_EQ(job.EndJob(), 0);
    // With order 1 the decoded bytes come blue first, and the lambda reverses them into 0xRRGGBB
    // so one model serves both layouts.
    const bool reversed = GetParam().order == 1;
    std::vector<TestBitmap> pages = job.Decode([reversed](const uint8_t* p) {
      return reversed ? static_cast<uint32_t>(p[2] << 16 | p[1] << 8 | p[0])
                      : static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    });
    ASSERT_EQ(pages.size(), models.size());
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(pages[i].Differences(models[i]), "") << "page " << i;
  }
  BackHalf job{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Layouts, RasterEndToEnd,
                         ::testing::Values(ES_PixelFormat{2, 4, 2, 0}, ES_PixelFormat{2, 4, 2, 1}),
                         [](const ::testing::TestParamInfo<ES_PixelFormat>& info) {
                           return std::string(info.param.order == 0 ? "RedFirst" : "BlueFirst");
                         });

// Draws one page per pixel type; each model is kept so `Check` can compare the pages in order.
TEST_P(RasterEndToEnd, ImagesOfEveryPixelTypeFromMemoryAndFile) {
  std::mt19937 random(21);
  std::vector<TestBitmap> models;
  for (uint8_t type : {PM_PIXEL_RGB24, PM_PIXEL_RGB32, PM_PIXEL_INDEXED8, PM_PIXEL_BILEVEL}) {
    TestBitmap model(kWidth, kHeight, kWhite);
    bool sawFile = false, sawMemory = false;
    std::vector<Image> images;
    // Small ones stay in memory, large ones go to the page raster file; some
    // hang over the page's edges, one is far wider than the page.
    images.emplace_back(random, type, -1000, -10, 3000, 140, 3000, 140);  // cropped
    images.emplace_back(random, type, 5, 3, 9, 7, 40, 30);
    images.emplace_back(random, type, -13, 40, 30, 20, 30, 50);
    images.emplace_back(random, type, 100, -20, 23, 11, 77, 60);
    images.emplace_back(random, type, -300, 70, 1500, 12, 3000, 45);
    images.emplace_back(random, type, 60, 90, 200, 100, 200, 100);
    // `Page` runs the lambda with the generator to draw one page. ASSERTs inside it return only
    // from the lambda, and the returned status is checked here.
    ASSERT_EQ(job.Page([&](PM_Generator* g) {
      for (const Image& image : images) {
        // Code 12 is the copy code under `rop2`, so the image pixels replace what lies below.
        ASSERT_EQ(PM_Generator_StartAttribute(g, 2, 0, nullptr, 12), 0);
        bool inFile = false;
        // The loop variable is const, but `Draw` is not a const method.
        ASSERT_TRUE(const_cast<Image&>(image).Draw(g, &inFile));
        (inFile ? sawFile : sawMemory) = true;
        ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
        // The model is painted right after each draw, so later images cover earlier ones in the
        // display-list order.
        image.Paint(&model);
      }
    }),
              0)
        << "type " << int(type);
    // Each pixel type must use both the file and the memory path of the raster store.
    EXPECT_TRUE(sawFile && sawMemory) << int(type);
    models.push_back(model);
  }
  Check(models);
}

TEST_P(RasterEndToEnd, PatternsOfEveryKind) {
  std::mt19937 random(22);
  std::vector<TestBitmap> models;
  for (uint32_t kind : {PM_PATTERN_MASK, PM_PATTERN_TWO_COLOUR, PM_PATTERN_CELLS}) {
    TestBitmap model(kWidth, kHeight, kWhite);
    std::vector<Pattern> patterns;
    patterns.emplace_back(random, kind, 0, 0, 8, 8);
    patterns.emplace_back(random, kind, 3, 5, 7, 3);
    patterns.emplace_back(random, kind, 130, 77, 150, 110);  // origin far out
    ASSERT_EQ(job.Page([&](PM_Generator* g) {
      int i = 0;
      for (const Pattern& p : patterns) {
        // Rectangles 71 by 51 move 40 right and 30 down per pattern and overlap. The model clips
        // them to the page as the renderer does.
        int32_t x0 = 10 + 40 * i, y0 = 5 + 30 * i, x1 = x0 + 70, y1 = y0 + 50;
        ASSERT_EQ(PM_Generator_StartAttribute(g, 0, 0, &p.record, 12), 0);
        fillRect(g, x0, y0, x1, y1);
        ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
        for (int32_t y = y0; y <= std::min(y1, kHeight - 1); ++y)
          for (int32_t x = x0; x <= std::min(x1, kWidth - 1); ++x) {
            uint32_t colour;
            // A mask paints only its set cells; the other kinds paint every cell, two-colour clear
            // cells with colourB.
            if (p.Set(x, y, &colour) || kind != PM_PATTERN_MASK) model.at(x, y) = colour;
          }
        ++i;
      }
    }),
              0)
        << "kind " << kind;
    models.push_back(model);
  }
  Check(models);
}

// Binary operations of solid fills over an image and a two-colour pattern:
// each code on a band of its own, twice XOR restores what lay below.
TEST_P(RasterEndToEnd, BinaryOperationsOverImagesAndPatterns) {
  std::mt19937 random(23);
  TestBitmap model(kWidth, kHeight, kWhite);
  // The image covers the full width of the top 60 lines and the stripes fill the rest, so each
  // operation band acts on both.
  Image image(random, PM_PIXEL_RGB24, 0, 0, 40, 30, kWidth, 60);
  Pattern stripes(random, PM_PATTERN_TWO_COLOUR, 0, 0, 5, 3);
  ASSERT_EQ(job.Page([&](PM_Generator* g) {
    ASSERT_EQ(PM_Generator_StartAttribute(g, 2, 0, nullptr, 12), 0);
    bool inFile;
    ASSERT_TRUE(image.Draw(g, &inFile));
    ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
    image.Paint(&model);
    ASSERT_EQ(PM_Generator_StartAttribute(g, 0, 0, &stripes.record, 12), 0);
    fillRect(g, 0, 60, kWidth - 1, kHeight - 1);
    ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
    for (int32_t y = 60; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) stripes.Set(x, y, &model.at(x, y));
    for (uint32_t code = 0; code < 16; ++code) {
      uint32_t colour = (static_cast<uint32_t>(random()) & 0xFFFFFF);
      // Bands start every 10 pixels and are 15 wide, so each overlaps the next by 5. The model
      // applies the codes in the same order, so later codes act on the earlier results.
      int32_t x0 = 10 * static_cast<int32_t>(code), x1 = x0 + 14;
      // XOR is drawn twice, which leaves its band as it was below.
      int times = code == 6 ? 2 : 1;
      for (int t = 0; t < times; ++t) {
        // The colour is shifted left by 8 as in the pattern records, and the code goes in the last
        // argument.
        ASSERT_EQ(PM_Generator_StartAttribute(g, static_cast<int32_t>(code % 2), colour << 8,
                                              nullptr, code),
                  0);
        fillRect(g, x0, 10, x1, kHeight - 10);
        ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
        for (int32_t y = 10; y <= kHeight - 10; ++y)
          for (int32_t x = x0; x <= std::min(x1, kWidth - 1); ++x)
            model.at(x, y) = rop2(code, colour, model.at(x, y));
      }
    }
  }),
            0);
  Check({model});
}

// Ternary operations: a fill takes its pattern as pattern and source (0xF0
// paints the pattern as the copy does, 0x5A is pattern XOR destination), an
// image under a ternary code combines its pixels with the pattern.
TEST_P(RasterEndToEnd, TernaryOperations) {
  std::mt19937 random(24);
  std::vector<TestBitmap> models;
  for (uint32_t kind : {PM_PATTERN_MASK, PM_PATTERN_TWO_COLOUR, PM_PATTERN_CELLS}) {
    TestBitmap model(kWidth, kHeight, kWhite);
    Pattern pattern(random, kind, 2, 1, 6, 4);
    Image image(random, PM_PIXEL_RGB24, 20, 20, 30, 25, 120, 80);
    const uint32_t fills[] = {0xF0, 0x5A, 0x0F, 0xA0, 0xFA, 0x3C};
    ASSERT_EQ(job.Page([&](PM_Generator* g) {
      // A ground of stripes to operate on.
      for (int32_t y = 0; y < kHeight; y += 2) {
        // Only even lines get a ground, whose colour is 0x123456 times (y + 1) masked to 24 bits;
        // odd lines stay white.
        ASSERT_EQ(
            PM_Generator_StartAttribute(
                g, 0, (0x123456u * static_cast<uint32_t>(y + 1) & 0xFFFFFF) << 8, nullptr, 12),
            0);
        fillRect(g, 0, y, kWidth - 1, y);
        ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
        for (int32_t x = 0; x < kWidth; ++x)
          model.at(x, y) = 0x123456u * static_cast<uint32_t>(y + 1) & 0xFFFFFF;
      }
      int i = 0;
      for (uint32_t code : fills) {
        int32_t x0 = 25 * i, x1 = x0 + 20;
        // The model applies these fills through `rop3`, with the pattern colour as both pattern
        // and source.
        ASSERT_EQ(PM_Generator_StartAttribute(g, 0, 0, &pattern.record, 0x10000 | code), 0);
        fillRect(g, x0, 0, x1, kHeight - 1);
        ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
        for (int32_t y = 0; y < kHeight; ++y)
          for (int32_t x = x0; x <= std::min(x1, kWidth - 1); ++x) {
            uint32_t p;
            bool set = pattern.Set(x, y, &p);
            // One colour through a mask paints only where its cells are set.
            if (kind == PM_PATTERN_MASK && !set) continue;
            model.at(x, y) = rop3(code, p, p, model.at(x, y));
          }
        ++i;
      }
      for (uint32_t code : {0xB8u, 0xE2u, 0x6Cu}) {
        // Here the pattern is the `rop3` pattern, the scaled image pixel is the source, and the
        // model pixel is the destination.
        ASSERT_EQ(PM_Generator_StartAttribute(g, 2, 0, &pattern.record, 0x10000 | code), 0);
        bool inFile;
        ASSERT_TRUE(image.Draw(g, &inFile));
        ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
        image.Paint(&model, [&](uint32_t s, uint32_t d, int32_t x, int32_t y) {
          uint32_t p;
          // Cells a one-colour pattern leaves clear take part as all ones.
          if (!pattern.Set(x, y, &p) && kind == PM_PATTERN_MASK) p = 0xFFFFFF;
          return rop3(code, p, s, d);
        });
        // Each ternary draw moves the image by 13 and 9, so the three draws overlap in part and
        // each combines with the previous results.
        image.x += 13;
        image.y += 9;
      }
    }),
              0)
        << "kind " << kind;
    models.push_back(model);
  }
  Check(models);
}

// Random images of every size the store takes: those it accepts (it falls
// back for the others) always find room in the renderer's band buffer, cropped
// or not, and show the sampler's pixels.
TEST_P(RasterEndToEnd, AcceptedImagesAlwaysFindBandRoom) {
  std::mt19937 random(26);
  std::vector<TestBitmap> models;
  for (int pageIndex = 0; pageIndex < 3; ++pageIndex) {
    TestBitmap model(kWidth, kHeight, kWhite);
    std::vector<Image> images;
    for (int i = 0; i < 25; ++i) {
      uint8_t type = std::vector<uint8_t>{PM_PIXEL_RGB24, PM_PIXEL_RGB32, PM_PIXEL_INDEXED8,
                                          PM_PIXEL_BILEVEL}[random() % 4];
      // Every fifth image is up to 2500 source pixels wide, and those over 1000 wide start a
      // further 1000 pixels left, hanging far over the left edge.
      int32_t sw = 1 + static_cast<int32_t>(random() % (i % 5 == 0 ? 2500 : 120));
      int32_t sh = 1 + static_cast<int32_t>(random() % 90);
      // Destination sizes are never smaller than source sizes, so images are kept the same size or
      // scaled up.
      int32_t dw = sw + static_cast<int32_t>(random() % 200);
      int32_t dh = sh + static_cast<int32_t>(random() % 100);
      images.emplace_back(random, type,
                          static_cast<int32_t>(random() % 300) - 150 - (sw > 1000 ? 1000 : 0),
                          static_cast<int32_t>(random() % 200) - 60, sw, sh, dw, dh);
    }
    ASSERT_EQ(job.Page([&](PM_Generator* g) {
      for (Image& image : images) {
        ASSERT_EQ(PM_Generator_StartAttribute(g, 2, 0, nullptr, 12), 0);
        bool inFile;
        ASSERT_TRUE(image.Draw(g, &inFile));
        ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
        image.Paint(&model);
      }
    }),
              0)
        << pageIndex;
    models.push_back(model);
  }
  Check(models);
}

// A page drawn with fallbacks part way renders the same pixels as the page
// drawn in one display list, and the same classes where no exclusive-or or
// and operation decides them (after a fallback every changed pixel takes the
// object's class).
TEST(RasterFallback, SamePixelsAndClassesWithAndWithoutFallbacks) {
  // Draws the same page either in one display list or with a fallback requested after every second
  // step.
  auto draw = [](PM_Generator* g, bool fallbacks, const std::vector<uint32_t>& codes,
                 uint32_t last) {
    // The generator is reseeded inside the lambda, so both runs draw identical images, patterns
    // and colours.
    std::mt19937 random(25);
    int step = 0;
    auto maybeFallback = [&]() {
      // `step` counts images, patterns and fills together; a fallback is requested on every even
      // count.
      if (fallbacks && ++step % 2 == 0) {
        ASSERT_EQ(PM_Generator_RequestFallback(g), 0);
      }
    };
    for (uint8_t type : {PM_PIXEL_RGB24, PM_PIXEL_INDEXED8, PM_PIXEL_BILEVEL, PM_PIXEL_RGB32}) {
      Image image(random, type, static_cast<int32_t>(random() % 120) - 30,
                  static_cast<int32_t>(random() % 80) - 10, 50, 30, 150, 60);
      ASSERT_EQ(PM_Generator_StartAttribute(g, 2, 0, nullptr, 12), 0);
      bool inFile;
      ASSERT_TRUE(image.Draw(g, &inFile));
      ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
      maybeFallback();
    }
    for (uint32_t kind : {PM_PATTERN_MASK, PM_PATTERN_TWO_COLOUR, PM_PATTERN_CELLS}) {
      Pattern pattern(random, kind, 1, 2, 5, 7);
      ASSERT_EQ(PM_Generator_StartAttribute(g, 1, 0, &pattern.record, 12), 0);
      fillRect(g, static_cast<int32_t>(kind) * 40, 10, static_cast<int32_t>(kind) * 40 + 60, 100);
      ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
      maybeFallback();
    }
    for (uint32_t code : codes) {
      ASSERT_EQ(PM_Generator_StartAttribute(g, static_cast<int32_t>(code % 2),
                                            (static_cast<uint32_t>(random()) & 0xFFFFFF) << 8,
                                            nullptr, code),
                0);
      // Fills start 9 pixels apart per code, so fills of neighbouring codes overlap.
      fillRect(g, static_cast<int32_t>(code) * 9, 5, static_cast<int32_t>(code) * 9 + 50, 110);
      ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
      maybeFallback();
    }
    Pattern pattern(random, PM_PATTERN_TWO_COLOUR, 0, 0, 3, 3);
    ASSERT_EQ(PM_Generator_StartAttribute(g, 0, 0, &pattern.record, 0x10000 | last), 0);
    fillRect(g, 30, 30, 130, 90);
    ASSERT_EQ(PM_Generator_EndAttribute(g), 0);
  };
  for (bool xorAnd : {true, false}) {
    std::vector<uint32_t> codes =
        xorAnd ? std::vector<uint32_t>{6, 8, 14, 3} : std::vector<uint32_t>{14, 3, 0, 9};
    uint32_t last = xorAnd ? 0x5A : 0xC6;  // pattern XOR destination, pattern OR destination
    std::vector<TestBitmap> pixels[2], classes[2];
    for (int fallbacks = 0; fallbacks < 2; ++fallbacks) {
      BackHalf job;
      ASSERT_TRUE(job.ready());
      ASSERT_EQ(job.StartJob(), 0);
      ASSERT_EQ(job.Page([&](PM_Generator* g) { draw(g, fallbacks != 0, codes, last); }), 0);
      ASSERT_EQ(job.EndJob(), 0);
      // The extra argument also returns the decoded class planes, which are compared below.
      pixels[fallbacks] = job.Decode(
          [](const uint8_t* p) { return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]); },
          &classes[fallbacks]);
    }
    ASSERT_EQ(pixels[0].size(), 1u);
    ASSERT_EQ(pixels[1].size(), 1u);
    EXPECT_EQ(pixels[1][0].Differences(pixels[0][0]), "") << xorAnd;
    // Classes are compared only for the codes without XOR (6) and AND (8). After a fallback every
    // changed pixel takes the object's class, so those two codes decide classes differently.
    if (!xorAnd) {
      EXPECT_EQ(classes[1][0].Differences(classes[0][0]), "");
    }
  }
}

}  // namespace
