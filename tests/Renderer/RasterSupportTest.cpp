// Read-back of stored images: the band rows, the rows loaded for each band
// (from memory and from the page raster file, cropped or not) and the image
// painters, against a plain sampler written from the scaling rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Renderer/src/RND_DLRasterSupport.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "Renderer/src/RND_Painters.h"
#include "RendererAreas.h"

namespace {

// Source row of destination line d of an image: trunc(float((d + 0.5) x ys / 65536)).
int32_t plainRow(int32_t sh, int32_t dh, int32_t d) {
  int32_t ys = static_cast<int32_t>(static_cast<double>(sh) / dh * 65536.0);
  float f = static_cast<float>((d + 0.5) * ys / 65536.0);
  return static_cast<int32_t>(f);
}

// Source column of destination pixel k, stepping the accumulator pixel by pixel.
int32_t plainColumn(int32_t sw, int32_t dw, int32_t k) {
  if (sw == dw) return k;
  int32_t xs = static_cast<int32_t>(static_cast<double>(sw) / dw * 65536.0);
  int64_t acc = xs >> 1;
  int32_t column = 0;
  for (int32_t i = 0; i < k; ++i) {
    acc += xs;
    if (acc & 0x10000) {
      ++column;
      acc -= 0x10000;
    }
  }
  return column;
}

// An image of any pixel type with random pixels, stored in memory or in a file.
struct StoredImage {
  PM_DLRaster record{};
  std::vector<uint8_t> data;     // as stored
  std::vector<uint8_t> palette;  // 256 entries of three bytes
  std::vector<uint8_t> original;
  int32_t sw = 0, sh = 0, dw = 0, dh = 0, x = 0, y = 0;

  StoredImage(std::mt19937& random, uint8_t type, int32_t x_, int32_t y_, int32_t sw_, int32_t sh_,
              int32_t dw_, int32_t dh_)
      : sw(sw_), sh(sh_), dw(dw_), dh(dh_), x(x_), y(y_) {
    int64_t row = type == PM_PIXEL_RGB24      ? 3 * sw
                  : type == PM_PIXEL_RGB32    ? 4 * sw
                  : type == PM_PIXEL_INDEXED8 ? sw
                                              : (sw + 7) / 8;
    data.resize(static_cast<size_t>(row * sh));
    for (auto& b : data) b = static_cast<uint8_t>(random());
    palette.resize(768);
    for (auto& b : palette) b = static_cast<uint8_t>(random());
    original = data;
    record.recordKind = PM_DLRASTER_IMAGE;
    record.pixelType = type;
    record.ropCode = 12;
    record.x = static_cast<int16_t>(x);
    record.y = static_cast<int16_t>(y);
    record.destinationWidth = static_cast<uint16_t>(dw);
    record.destinationHeight = static_cast<uint16_t>(dh);
    record.sourceWidth = static_cast<uint16_t>(sw);
    record.sourceHeight = static_cast<uint16_t>(sh);
    record.palette =
        type == PM_PIXEL_BILEVEL || type == PM_PIXEL_INDEXED8 ? palette.data() : nullptr;
    record.data = data.data();
    record.fileOffset = -1;
  }
  // Moves the rows into the file at the given offset.
  void ToFile(FILE* file, int32_t offset) {
    std::fseek(file, offset, SEEK_SET);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    record.data = nullptr;
    record.fileOffset = offset;
  }
  // The 4-byte pixel the page shows at (px, py), unconverted, in identity layout.
  uint32_t Pixel(int32_t px, int32_t py) const {
    int32_t r = plainRow(sh, dh, py - y);
    int32_t c = plainColumn(sw, dw, px - x);
    uint8_t b[4] = {0, 0, 0, 0};
    switch (record.pixelType) {
      case PM_PIXEL_RGB24:
        std::memcpy(b, &original[static_cast<size_t>((r * sw + c) * 3)], 3);
        break;
      case PM_PIXEL_RGB32:
        std::memcpy(b, &original[static_cast<size_t>((r * sw + c) * 4)], 4);
        break;
      case PM_PIXEL_INDEXED8:
        std::memcpy(b, &palette[static_cast<size_t>(original[static_cast<size_t>(r * sw + c)]) * 3],
                    3);
        break;
      default: {
        int32_t bytes = (sw + 7) / 8;
        int bit = (original[static_cast<size_t>(r * bytes + c / 8)] >> (7 - c % 8)) & 1;
        std::memcpy(b, &palette[static_cast<size_t>(bit) * 3], 3);
      }
    }
    // Stored pixels and palette entries hold blue, green, red: they come out
    // as colour words, red first.
    std::swap(b[0], b[2]);
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
};

class ReadBack : public ::testing::Test {
 protected:
  void Make(int32_t capacity) {
    state = RND_DLRenderer_Create(areas.services(), capacity, 256, nullptr);
    ASSERT_NE(state, nullptr);
    support = state->rasterSupport;
    ASSERT_NE(support, nullptr);
  }
  void TearDown() override {
    RND_DLRenderer_Destroy(state);
    if (file != nullptr) std::fclose(file);
  }
  void StartPage(int32_t width, int32_t height) {
    int32_t offsets[4] = {0, 1, 2, 3};
    state->pageWidth = width;
    state->pageHeight = height;
    state->sameAboveDetection = 0;
    ASSERT_EQ(RND_DLRasterSupport_StartPage(support, width, height, offsets, 4, file), 0);
  }
  // Walks the page as the renderer does (band refresh, activation on the
  // image's first page line) and compares every painted run with the sampler.
  // Runs start at random places right of the image's left edge.
  void Walk(std::vector<StoredImage*> images, int32_t width, int32_t height, std::mt19937& random,
            const char* what) {
    StartPage(width, height);
    std::vector<uint32_t> line(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
      ASSERT_EQ(RND_DLRasterSupport_RefreshBand(support, y), 0) << what << " y " << y;
      for (StoredImage* image : images) {
        int32_t top = std::max(image->y, 0);
        if (y < top || y >= image->y + image->dh) continue;
        if (y == top) {
          ASSERT_EQ(RND_DLRasterSupport_StartImage(support, &image->record, y, -1, 1), 0) << what;
        }
        int32_t a = std::max(image->x, 0), b = std::min(image->x + image->dw, width) - 1;
        if (a > b) continue;
        int32_t x0 = a + static_cast<int32_t>(random() % (b - a + 1));
        int32_t x1 = x0 + static_cast<int32_t>(random() % (b - x0 + 1));
        if (random() % 2) x0 = a, x1 = b;
        ASSERT_EQ(RND_DrawImage32(state, &image->record, y, x0, x1,
                                  reinterpret_cast<uint8_t*>(line.data()), -1),
                  0)
            << what << " y " << y;
        for (int32_t x = x0; x <= x1; ++x)
          ASSERT_EQ(line[static_cast<size_t>(x)], image->Pixel(x, y))
              << what << " x " << x << " y " << y;
      }
    }
  }
  ImagingAreas areas{8 << 20, 1 << 20};
  RND_DLRenderer* state = nullptr;
  RND_DLRasterSupport* support = nullptr;
  FILE* file = std::tmpfile();
};

TEST_F(ReadBack, BandRowsCoverEveryLineOfTheBandAndNoMore) {
  Make(64);
  StartPage(64, 200);
  std::mt19937 random(3);
  for (int round = 0; round < 400; ++round) {
    int32_t sh = 1 + static_cast<int32_t>(random() % 60);
    int32_t dh = sh + static_cast<int32_t>(random() % 150);
    int32_t y = -40 + static_cast<int32_t>(random() % 200);
    StoredImage image(random, PM_PIXEL_INDEXED8, 0, y, 1, sh, 1, dh);
    for (int32_t band = 0; band < 200; band += 16) {
      int32_t top = std::max({band, y, 0}), bottom = std::min({band + 15, y + dh - 1, 199});
      if (top > bottom) continue;
      int32_t first = -1, last = -1;
      ASSERT_EQ(RND_DLRasterSupport_BandRows(support, &image.record, band + 5, &first, &last), 0);
      int32_t lo = plainRow(sh, dh, top - y), hi = plainRow(sh, dh, bottom - y);
      EXPECT_EQ(first, top == y ? 0 : lo) << round;
      EXPECT_EQ(last, bottom == y + dh - 1 ? sh - 1 : hi) << round;
      EXPECT_LE(first, lo);
      EXPECT_GE(last, hi);
    }
  }
  // Ten rows over forty lines from line 5.
  StoredImage image(random, PM_PIXEL_INDEXED8, 0, 5, 1, 10, 1, 40);
  int32_t first, last;
  ASSERT_EQ(RND_DLRasterSupport_BandRows(support, &image.record, 0, &first, &last), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 2);
  ASSERT_EQ(RND_DLRasterSupport_BandRows(support, &image.record, 16, &first, &last), 0);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 6);
}

// Every pixel type, in memory and in the page raster file, enlarged and not,
// wholly on the page: what the painter takes equals the sampler.
TEST_F(ReadBack, EveryPixelTypeFromMemoryAndFileEqualsTheSampler) {
  Make(160);
  std::mt19937 random(4);
  for (uint8_t type : {PM_PIXEL_RGB24, PM_PIXEL_RGB32, PM_PIXEL_INDEXED8, PM_PIXEL_BILEVEL}) {
    for (int round = 0; round < 6; ++round) {
      int32_t sw = 1 + static_cast<int32_t>(random() % 37),
              sh = 1 + static_cast<int32_t>(random() % 23);
      int32_t dw = round % 2 ? sw : sw + static_cast<int32_t>(random() % 100);
      int32_t dh = round % 3 ? sh + static_cast<int32_t>(random() % 70) : sh;
      int32_t x = static_cast<int32_t>(random() % 20), y = static_cast<int32_t>(random() % 30);
      std::mt19937 copy = random;
      StoredImage memory(random, type, x, y, sw, sh, dw, dh);
      StoredImage stored(copy, type, memory.x, memory.y, sw, sh, dw, dh);
      stored.ToFile(file, 1000 + round * 7);
      ASSERT_EQ(stored.original, memory.original);
      std::string what = "type " + std::to_string(type) + " round " + std::to_string(round);
      Walk({&memory}, 160, 120, random, (what + " memory").c_str());
      Walk({&stored}, 160, 120, random, (what + " file").c_str());
    }
  }
}

// Images wider and taller than a small band buffer are cropped to the page on
// each side; the crop keeps the scaling, so the pixels still equal the sampler,
// from memory and from the file.
TEST_F(ReadBack, CroppedImagesKeepTheirScaling) {
  Make(64);  // band buffer 12288 bytes
  std::mt19937 random(5);
  struct Case {
    int32_t x, y, sw, sh, dw, dh;
  } cases[] = {
      {-5, 0, 10, 10, 40, 40},          // fits: no crop
      {-37, -11, 300, 40, 900, 120},    // left and top
      {-3, 20, 400, 20, 1000, 90},      // left and right
      {10, -200, 90, 300, 90, 700},     // top and bottom
      {-1000, -3, 2000, 50, 2000, 50},  // unit step, both sides
      {30, 50, 333, 17, 400, 100},      // right and bottom
      {-5, 0, 1000, 16, 4000, 16},      // a quarter column a pixel, from x = -5
  };
  for (uint8_t type : {PM_PIXEL_RGB24, PM_PIXEL_RGB32, PM_PIXEL_INDEXED8, PM_PIXEL_BILEVEL}) {
    for (const Case& c : cases) {
      for (bool inFile : {false, true}) {
        StoredImage image(random, type, c.x, c.y, c.sw, c.sh, c.dw, c.dh);
        if (inFile) image.ToFile(file, 333);
        std::string what = "type " + std::to_string(type) + " x " + std::to_string(c.x) +
                           (inFile ? " file" : " memory");
        Walk({&image}, 64, 100, random, what.c_str());
      }
    }
  }
}

// The example of the scaling rules: 100 columns over 300 pixels.
TEST_F(ReadBack, EnlargedColumnsRepeatThreeTimes) {
  Make(400);
  std::mt19937 random(6);
  StoredImage image(random, PM_PIXEL_RGB32, 0, 0, 100, 1, 300, 1);
  for (size_t i = 0; i < 100; ++i) std::memcpy(&image.data[i * 4], &i, 4);
  image.original = image.data;
  StartPage(400, 1);
  ASSERT_EQ(RND_DLRasterSupport_RefreshBand(support, 0), 0);
  ASSERT_EQ(RND_DLRasterSupport_StartImage(support, &image.record, 0, -1, 1), 0);
  std::vector<uint32_t> line(400);
  ASSERT_EQ(
      RND_DrawImage32(state, &image.record, 0, 0, 299, reinterpret_cast<uint8_t*>(line.data()), -1),
      0);
  // Byte 0 of a stored pixel is its blue: byte 2 of the colour word.
  for (uint32_t x = 0; x < 300; ++x) EXPECT_EQ(line[x], x / 3 << 16) << x;
}

// A file-stored image of four-byte pixels whose band rows need more than the
// read buffer (16 bytes per unit of width) but fit the band (192): read in
// pieces, never past the buffer.
TEST_F(ReadBack, WideFileImageIsReadInPieces) {
  Make(64);
  std::mt19937 random(7);
  StoredImage image(random, PM_PIXEL_RGB32, -50, 0, 170, 64, 170, 64);
  image.ToFile(file, 0);
  Walk({&image}, 64, 64, random, "wide");
  EXPECT_EQ(image.record.sourceWidth, 170);  // not cropped
  // A palette row longer than the read buffer is read in pieces of bytes.
  StoredImage indexed(random, PM_PIXEL_INDEXED8, -50, 0, 2000, 2, 2000, 64);
  indexed.ToFile(file, 4000);
  Walk({&indexed}, 64, 64, random, "long rows");
  EXPECT_EQ(indexed.record.sourceWidth, 2000);
}

// Several images share the band; a second page reuses the buffers and forgets
// the first page's caches.
TEST_F(ReadBack, ImagesShareTheBandAndPagesStartAfresh) {
  Make(128);
  std::mt19937 random(8);
  for (int page = 0; page < 2; ++page) {
    std::vector<std::unique_ptr<StoredImage>> images;
    std::vector<StoredImage*> list;
    for (int i = 0; i < 6; ++i) {
      images.push_back(std::make_unique<StoredImage>(
          random,
          static_cast<uint8_t>(i % 3 == 0   ? PM_PIXEL_RGB24
                               : i % 3 == 1 ? PM_PIXEL_INDEXED8
                                            : PM_PIXEL_BILEVEL),
          static_cast<int32_t>(random() % 100) - 20, static_cast<int32_t>(random() % 80) - 10,
          8 + i, 5 + i, 30 + 3 * i, 20 + 5 * i));
      if (i % 2) images.back()->ToFile(file, 4096 * i);
      list.push_back(images.back().get());
    }
    Walk(list, 128, 90, random, page == 0 ? "page 0" : "page 1");
  }
}

TEST_F(ReadBack, FailuresAreReported) {
  Make(64);
  std::mt19937 random(9);
  // An unknown pixel type.
  StoredImage odd(random, PM_PIXEL_RGB24, 0, 0, 4, 4, 4, 4);
  odd.record.pixelType = 5;
  StartPage(64, 64);
  EXPECT_EQ(RND_DLRasterSupport_StartImage(support, &odd.record, 0, -1, 1), 1);
  EXPECT_EQ(odd.record.cache, nullptr);
  // Rows the page raster file does not hold.
  StoredImage missing(random, PM_PIXEL_RGB24, 0, 0, 4, 4, 4, 4);
  missing.record.data = nullptr;
  missing.record.fileOffset = 1 << 20;
  EXPECT_EQ(RND_DLRasterSupport_StartImage(support, &missing.record, 0, -1, 1), 1);
  // A painter without a cache.
  std::vector<uint32_t> line(64);
  EXPECT_EQ(
      RND_DrawImage32(state, &missing.record, 0, 0, 3, reinterpret_cast<uint8_t*>(line.data()), -1),
      1);
  // Palette expansion with bad arguments.
  uint8_t in[4] = {}, out[16] = {}, palette[8] = {};
  EXPECT_EQ(RND_DLRasterSupport_ExpandPalette(support, 4, 4, in, out, 2, 1, palette), 1);
  EXPECT_EQ(RND_DLRasterSupport_ExpandPalette(support, 4, 1, in, out, 2, 1, palette), 1);
  EXPECT_EQ(RND_DLRasterSupport_ExpandPalette(support, 8, 3, in, out, 2, 1, palette), 1);
}

TEST_F(ReadBack, PatternsArePreparedOnce) {
  Make(64);
  StartPage(64, 64);
  // Cells of four bytes (blue, green, red, spare) read as red, green, blue and
  // placed by the offsets without a class: spare first, then red, green, blue.
  int32_t offsets[4] = {1, 2, 3, 0};
  ASSERT_EQ(RND_DLRasterSupport_StartPage(support, 64, 64, offsets, 4, nullptr), 0);
  std::vector<uint8_t> cells = {1, 2, 3, 4, 5, 6, 7, 8};
  PM_DLPatternRaster pattern{};
  pattern.patternKind = PM_PATTERN_CELLS;
  pattern.width = 2;
  pattern.height = 1;
  pattern.cells = cells.data();
  ASSERT_EQ(RND_DLRasterSupport_PreparePattern(support, &pattern, -1, 0), 0);
  EXPECT_EQ(cells, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  EXPECT_EQ(pattern.prepared, 1);
  ASSERT_EQ(RND_DLRasterSupport_PreparePattern(support, &pattern, -1, 0), 0);
  EXPECT_EQ(cells, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  // Colours of a two-colour pattern.
  PM_DLPatternRaster two{};
  two.patternKind = PM_PATTERN_TWO_COLOUR;
  uint8_t a[4] = {10, 20, 30, 40}, b[4] = {50, 60, 70, 80};
  std::memcpy(two.colourA, a, 4);
  std::memcpy(two.colourB, b, 4);
  ASSERT_EQ(RND_DLRasterSupport_PreparePattern(support, &two, -1, 0), 0);
  // Its colours are colour words: red, green, blue, spare.
  EXPECT_EQ(std::vector<uint8_t>(two.colourA, two.colourA + 4),
            (std::vector<uint8_t>{40, 10, 20, 30}));
  EXPECT_EQ(std::vector<uint8_t>(two.colourB, two.colourB + 4),
            (std::vector<uint8_t>{80, 50, 60, 70}));
  PM_DLPatternRaster bad{};
  bad.patternKind = 3;
  EXPECT_EQ(RND_DLRasterSupport_PreparePattern(support, &bad, -1, 1), 1);
}

}  // namespace
