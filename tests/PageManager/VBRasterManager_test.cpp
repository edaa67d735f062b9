// The page-buffer raster store: placement in memory or the page file, limits,
// forward-only row windows, palette expansion, patterns, the operations
// nothing calls, and the pool given back after every page and failure.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/PageManager/VBTestEnv.h"

namespace {

// Each test gets a store for a 200 × 100 page with the page already started. TearDown destroys the
// store and requires the high end of the pool back at its SetUp level and the page-file directory
// empty. Every test therefore has to leave behind nothing that Destroy does not release itself.
class VBStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // The baseline is taken before Create, so the store's own blocks must also be returned by
    // Destroy.
    baseline_ = HighInUse(env_.services());
    store_ = PM_VBRasterManager_Create(env_.services(), 200, 100);
    ASSERT_NE(store_, nullptr);
    ASSERT_EQ(PM_VBRasterManager_StartPage(store_, 200, 100), 0);
  }
  void TearDown() override {
    EXPECT_EQ(PM_VBRasterManager_Destroy(store_), 0);
    EXPECT_EQ(HighInUse(env_.services()), baseline_);
    EXPECT_TRUE(env_.directory().entries().empty());
  }
  // Fills only position, destination and source sizes and pixel type. The trailing fields are the
  // outputs that StoreImage writes back (inFile, file, buffer), and they start out empty.
  static PM_ImageRecord request(int x, int y, int dw, int dh, int sw, int sh, uint8_t type) {
    return PM_ImageRecord{x, y, dw, dh, sw, sh, type, 0, -1, nullptr, nullptr};
  }
  // Takes every block of the high end, then gives back small blocks worth
  // about `leave` bytes.
  std::vector<void*> exhaust(size_t leave) {
    std::vector<void*> taken;
    std::vector<void*> small;
    // Takes blocks from 4 MiB down to 64 bytes, halving each time, so the pool ends up fully
    // taken. Blocks of 1024 bytes or less are set aside, and the 64-byte ones are pushed last.
    for (size_t size = 1u << 22; size >= 64; size /= 2) {
      while (void* p = HB_Services_AllocHigh(env_.services(), size))
        (size <= 1024 ? small : taken).push_back(p);
    }
    // Frees set-aside blocks from the back, the smallest first, counting 64 bytes per block. For
    // leave = 16384 that is 256 frees, and every block left over is kept as taken.
    for (size_t freed = 0; !small.empty(); small.pop_back()) {
      if (freed < leave) {
        HB_Services_FreeHigh(env_.services(), small.back());
        freed += 64;
      } else {
        taken.push_back(small.back());
      }
    }
    return taken;
  }
  void giveBack(std::vector<void*>* taken) {
    for (void* p : *taken) HB_Services_FreeHigh(env_.services(), p);
    taken->clear();
  }

  // ServicesEnv is given a 2 MiB pool, small enough for exhaust to drain quickly.
  ServicesEnv env_{2u << 20};
  PM_VBRasterManager* store_ = nullptr;
  int64_t baseline_ = 0;
};

TEST_F(VBStoreTest, ImagesGoToMemoryOrToThePageFileWhenThePoolHasNoRoom) {
  PM_VBRaster* image = nullptr;
  PM_ImageRecord small = request(0, 0, 20, 10, 20, 10, PM_VBPIXEL_INDEXED8);
  ASSERT_EQ(PM_VBRasterManager_StoreImage(store_, &small, &image, 12, nullptr), 0);
  ASSERT_NE(image, nullptr);
  // A small image stays in memory: the record names no file, and buffer points at the start of the
  // image's block.
  EXPECT_EQ(small.inFile, 0);
  EXPECT_EQ(small.file, nullptr);
  EXPECT_EQ(small.buffer, image->palette);
  // The palette and pixel rows share one block, with the rows starting 768 bytes after the
  // palette.
  EXPECT_EQ(image->pixels, image->palette + 768);
  EXPECT_EQ(image->fileOffset, -1);
  EXPECT_EQ(image->firstHeldRow, -1);
  EXPECT_DOUBLE_EQ(image->horizontalScale, 1.0);

  // The pixel block does not fit the pool: palette alone, rows to the file.
  std::vector<void*> taken = exhaust(16384);
  PM_ImageRecord large = request(-5, 3, 400, 300, 200, 150, PM_VBPIXEL_BILEVEL);
  large.sourceWidth = 2000;  // wider than the destination: refused
  // A source wider than the destination is refused with 1, and the output image is cleared.
  EXPECT_EQ(PM_VBRasterManager_StoreImage(store_, &large, &image, 12, nullptr), 1);
  EXPECT_EQ(image, nullptr);
  PM_ImageRecord big = request(-5, 3, 8000, 300, 4000, 150, PM_VBPIXEL_INDEXED8);
  // The 8000 × 300 pixel block does not fit the little that exhaust left, so only the palette is
  // taken from the pool and the rows go to the page file.
  ASSERT_EQ(PM_VBRasterManager_StoreImage(store_, &big, &image, 6, nullptr), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(big.inFile, 1);
  EXPECT_EQ(big.file, store_->pageFile);
  EXPECT_EQ(big.buffer, image->palette);
  EXPECT_EQ(image->pixels, nullptr);
  EXPECT_EQ(image->fileOffset, 0);
  EXPECT_EQ(image->ropCode, 6);
  // The horizontal scale is source width over destination width: 4000 / 8000 = 0.5.
  EXPECT_DOUBLE_EQ(image->horizontalScale, 0.5);
  // The page file is left at offset 0, so the caller writes the rows from the start of the file.
  EXPECT_EQ(std::ftell(big.file), 0);
  giveBack(&taken);
}

TEST_F(VBStoreTest, PositionAndSizeLimits) {
  TraceCapture trace;
  struct Case {
    int x, y, dw, dh, sw, sh;
    uint8_t type;
    int result;
  };
  // The first three cases are the largest accepted sizes and positions. Each refused case crosses
  // exactly one limit, or, in the last case, overflows in size.
  const Case cases[] = {
      {0, 0, 0x7FFE, 0x7FFE, 1, 1, PM_VBPIXEL_RGB24, 0},
      {0x7FFE, 0x7FFE, 1, 1, 1, 1, PM_VBPIXEL_RGB24, 0},
      {-32766, -32766, 1, 1, 1, 1, PM_VBPIXEL_RGB24, 0},
      {0, 0, 0x7FFF, 1, 1, 1, PM_VBPIXEL_RGB24, 1},
      {0, 0, 1, 0x7FFF, 1, 1, PM_VBPIXEL_RGB24, 1},
      {-32767, 0, 1, 1, 1, 1, PM_VBPIXEL_RGB24, 1},
      {0, 0x7FFF, 1, 1, 1, 1, PM_VBPIXEL_RGB24, 1},
      {0, 0, 10, 10, 11, 10, PM_VBPIXEL_RGB24, 1},  // shrinking
      {0, 0, 10, 10, 10, 0, PM_VBPIXEL_RGB24, 1},
      {0, 0, 65534, 65534, 65534, 65534, PM_VBPIXEL_RGB24, 1},
      // 3 x 32766 x 32766 bytes: past the file limit, refused without a block.
      {0, 0, 32766, 32766, 32766, 32766, PM_VBPIXEL_RGB24, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.dw << "x" << c.dh);
    const int64_t before = HighInUse(env_.services());
    PM_VBRaster* image = nullptr;
    PM_ImageRecord r = request(c.x, c.y, c.dw, c.dh, c.sw, c.sh, c.type);
    EXPECT_EQ(PM_VBRasterManager_StoreImage(store_, &r, &image, 12, nullptr), c.result);
    EXPECT_EQ(image == nullptr, c.result == 1);
    if (c.result == 1) {
      // A refusal must allocate nothing, or give back whatever it allocated before returning.
      EXPECT_EQ(HighInUse(env_.services()), before);
    }
    // ReleaseImage returns 0 even when the store is empty after a refusal.
    EXPECT_EQ(PM_VBRasterManager_ReleaseImage(store_), 0);
  }
  // There are eight refused cases, and each one traces exactly one error line from the store's
  // source.
  EXPECT_EQ(trace.countPrefix("ERR:PageManager/src/PM_VBRasterManager.cpp,"), 8);
}

TEST_F(VBStoreTest, StoringAnImageReleasesTheCurrentOne) {
  const int64_t before = HighInUse(env_.services());
  PM_VBRaster* image = nullptr;
  for (int i = 0; i < 5; ++i) {
    PM_ImageRecord r = request(0, 0, 30, 30, 30, 30, PM_VBPIXEL_RGB24);
    // Storing an image replaces the current one. Only one release follows the loop, yet the pool
    // returns to its starting level, which shows each store freed the previous image.
    ASSERT_EQ(PM_VBRasterManager_StoreImage(store_, &r, &image, 12, nullptr), 0);
  }
  PM_AlphaMaskRecord mask{0, 0, 30, 30, 30, 30, -1, nullptr, nullptr};
  // The mask is stored as an alpha image and keeps rop code 12, even though this call passes no
  // code.
  ASSERT_EQ(PM_VBRasterManager_StoreAlphaMask(store_, &mask, &image), 0);
  EXPECT_EQ(image->pixelType, PM_VBPIXEL_ALPHA);
  EXPECT_EQ(image->ropCode, 12);
  EXPECT_EQ(mask.buffer, image->pixels);
  EXPECT_EQ(PM_VBRasterManager_ReleaseImage(store_), 0);
  EXPECT_EQ(HighInUse(env_.services()), before);
}

// An image of `rows` rows of 300 pixels whose row r holds bytes r, r, r...,
// written into the page file; a window holds 0x80000 / 900 = 582 rows.
TEST_F(VBStoreTest, FileImagesAreReadForwardWindowByWindow) {
  // With a memory limit of zero, every image goes to the page file, whatever its size.
  store_->memoryLimit = 0;  // every image to the file
  const int32_t width = 300, rows = 1500;
  PM_VBRaster* image = nullptr;
  PM_ImageRecord r = request(0, 0, width, rows, width, rows, PM_VBPIXEL_RGB24);
  ASSERT_EQ(PM_VBRasterManager_StoreImage(store_, &r, &image, 12, nullptr), 0);
  ASSERT_EQ(r.inFile, 1);
  // Each row is 300 × 3 = 900 bytes, which is why a 0x80000-byte window holds 582 rows.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int32_t y = 0; y < rows; ++y) {
    std::fill(row.begin(), row.end(), static_cast<uint8_t>(y));
    ASSERT_EQ(std::fwrite(row.data(), 1, row.size(), r.file), row.size());
  }
  // The step of 7 loads rows in increasing order only, so every window boundary is crossed going
  // forward.
  for (int32_t y = 0; y < rows; y += 7) {
    ASSERT_EQ(PM_VBRasterManager_LoadRow(store_, y), 0) << y;
    const uint8_t* held =
        image->heldRows + static_cast<size_t>(y - image->firstHeldRow) * width * 3;
    ASSERT_EQ(held[0], static_cast<uint8_t>(y));
    ASSERT_EQ(held[width * 3 - 1], static_cast<uint8_t>(y));
  }
  ASSERT_EQ(PM_VBRasterManager_LoadRow(store_, rows - 1), 0);
  // The expected first held row, 1164, is 2 × 582, the start of the third window. That window is
  // cut short at the image's last row, 1499.
  EXPECT_EQ(image->firstHeldRow, 1164);
  EXPECT_EQ(image->lastHeldRow, rows - 1);
  TraceCapture trace;
  // Row 1000 lies before the current window, and windows are never read backwards, so the load is
  // refused.
  EXPECT_EQ(PM_VBRasterManager_LoadRow(store_, 1000), 1);  // above the window
  EXPECT_EQ(PM_VBRasterManager_LoadRow(store_, rows), 1);  // past the image
  EXPECT_GE(trace.countPrefix("ERR:"), 2);
}

TEST_F(VBStoreTest, AShortFileReadFails) {
  store_->memoryLimit = 0;
  PM_VBRaster* image = nullptr;
  PM_ImageRecord r = request(0, 0, 10, 4, 10, 4, PM_VBPIXEL_INDEXED8);
  ASSERT_EQ(PM_VBRasterManager_StoreImage(store_, &r, &image, 12, nullptr), 0);
  ASSERT_EQ(r.inFile, 1);
  // Four rows of 10 bytes need 40 bytes, but only 10 are in the file. The window read comes up
  // short and the load fails.
  std::fwrite("0123456789", 1, 10, r.file);  // one row of four
  TraceCapture trace;
  EXPECT_EQ(PM_VBRasterManager_LoadRow(store_, 0), 1);
  EXPECT_GE(trace.countPrefix("ERR:PageManager/src/PM_VBRasterManager.cpp,"), 1);
}

// Each bilevel row of 10 pixels takes two bytes, most significant bit first. A 0 bit selects
// palette entry 0 (bytes 0–2) and a 1 bit selects entry 1 (bytes 3–5).
TEST_F(VBStoreTest, PaletteImagesExpandToThreeBytePixels) {
  PM_VBRaster* image = nullptr;
  PM_ImageRecord r = request(0, 0, 10, 2, 10, 2, PM_VBPIXEL_BILEVEL);
  ASSERT_EQ(PM_VBRasterManager_StoreImage(store_, &r, &image, 12, nullptr), 0);
  uint8_t* palette = r.buffer;
  std::memset(palette, 0, 768);
  palette[0] = 1, palette[1] = 2, palette[2] = 3, palette[3] = 4, palette[4] = 5, palette[5] = 6;
  const uint8_t bits[4] = {0xA0, 0x40, 0xFF, 0x80};  // rows of two bytes
  std::memcpy(palette + 768, bits, 4);
  // The image is held in memory, so loading row 1 expands every row into the store's row buffer,
  // each row 10 × 3 = 30 bytes.
  ASSERT_EQ(PM_VBRasterManager_LoadRow(store_, 1), 0);
  EXPECT_EQ(image->heldRows, store_->rowBuffer);
  EXPECT_EQ(image->expansionPalette, image->palette);
  const uint8_t* row0 = image->heldRows;
  // Row 0 starts with 0xA0 = 10100000: pixel 0 is bit 1, giving entry 1 with first byte 4, and
  // pixel 1 is bit 0, giving entry 0 with first byte 1.
  EXPECT_EQ(row0[0], 4);  // bit 1
  EXPECT_EQ(row0[3], 1);  // bit 0
  EXPECT_EQ(row0[6], 4);
  EXPECT_EQ(row0[3 * 9], 4);  // the second byte's first bit
  const uint8_t* row1 = row0 + 30;
  // Row 1 is 0xFF, 0x80. Pixels 0–8 are bit 1, whose third byte is 6; pixel 9 is bit 6 of 0x80,
  // which is 0, so its third byte is 3.
  for (int x = 0; x < 9; ++x) EXPECT_EQ(row1[3 * x + 2], 6) << x;
  EXPECT_EQ(row1[3 * 9 + 2], 3);
}

TEST_F(VBStoreTest, ExpandRowsToOneThreeAndFourBytes) {
  std::vector<uint8_t> palette(256 * 4);
  // With an identity palette, entry i of width `bytes` reads back as i × bytes + b, truncated to a
  // byte. This shows the palette stride equals the output pixel width.
  std::iota(palette.begin(), palette.end(), 0);
  const uint8_t indexes[3] = {0, 2, 255};
  for (int32_t bytes : {1, 3, 4}) {
    std::vector<uint8_t> out(3 * bytes, 0xEE);
    ASSERT_EQ(
        PM_VBRasterManager_ExpandRows(store_, 8, bytes, indexes, out.data(), 3, 1, palette.data()),
        0);
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < bytes; ++b)
        EXPECT_EQ(out[i * bytes + b], static_cast<uint8_t>(indexes[i] * bytes + b));
  }
  const uint8_t bitRow = 0x40;
  std::vector<uint8_t> out(2 * 4);
  // 0x40 with one bit per index gives pixel 0 as entry 0 (bytes 0–3) and pixel 1 as entry 1 (bytes
  // 4–7).
  ASSERT_EQ(PM_VBRasterManager_ExpandRows(store_, 1, 4, &bitRow, out.data(), 2, 1, palette.data()),
            0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  TraceCapture trace;
  // Four bits per index and two bytes per pixel are both refused with 1.
  EXPECT_EQ(PM_VBRasterManager_ExpandRows(store_, 4, 3, indexes, out.data(), 1, 1, palette.data()),
            1);
  EXPECT_EQ(PM_VBRasterManager_ExpandRows(store_, 8, 2, indexes, out.data(), 1, 1, palette.data()),
            1);
}

TEST_F(VBStoreTest, PatternsAreValidatedAndPhased) {
  uint8_t cells[8 * 4] = {};
  PM_VBPatternRaster* p = nullptr;
  struct Case {
    int32_t ox, oy;
    uint32_t w, h, kind;
    bool data;
    int result;
  };
  // The refused cases are a negative origin, a size larger than the 200 × 100 page, a zero width,
  // kind 3, and missing cell data. The first and last cases are accepted.
  const Case cases[] = {
      {10, 0, 4, 2, 0, true, 0},  {-1, 0, 4, 2, 0, true, 1},  {0, -1, 4, 2, 0, true, 1},
      {0, 0, 201, 1, 0, true, 1}, {0, 0, 1, 101, 0, true, 1}, {0, 0, 0, 1, 0, true, 1},
      {0, 0, 4, 2, 3, true, 1},   {0, 0, 4, 2, 0, false, 1},  {7, 5, 4, 2, 2, true, 0},
  };
  TraceCapture trace;
  for (const Case& c : cases) {
    PM_Pattern pattern{c.ox,       c.oy,        c.w,         c.h,
                       c.kind,     0x11223300u, 0xAABBCC00u, c.data ? cells : nullptr,
                       0xFFFFFFFFu};
    // Every call replaces p, and a refusal leaves it null.
    EXPECT_EQ(PM_VBRasterManager_StorePattern(store_, &pattern, &p, 9), c.result) << c.ox;
    EXPECT_EQ(p == nullptr, c.result == 1);
  }
  ASSERT_NE(p, nullptr);
  // The phase is the origin modulo the pattern size: 7 mod 4 = 3 and 5 mod 2 = 1.
  EXPECT_EQ(p->phaseX, 3);
  EXPECT_EQ(p->phaseY, 1);
  EXPECT_EQ(p->ropCode, 9);
  // Colour words are held from the most significant byte down: 0x11223300 gives colourA[0] = 0x11,
  // and 0xAABBCC00 gives colourB[2] = 0xCC.
  EXPECT_EQ(p->colourA[0], 0x11);
  EXPECT_EQ(p->colourB[2], 0xCC);
  PM_Pattern phased{10, 0, 4, 2, 0, 0, 0, cells, 0xFFFFFFFFu};
  // Here the origin is 10 with width 4, so the phase is 10 mod 4 = 2.
  ASSERT_EQ(PM_VBRasterManager_StorePattern(store_, &phased, &p, 12), 0);
  EXPECT_EQ(p->phaseX, 2);
}

TEST_F(VBStoreTest, ColourPatternsOfTwoColoursReduceToTheMaskForm) {
  // The host's cells: blue, green, red and a spare byte; held red, green, blue.
  uint8_t two[4 * 4] = {3, 2, 1, 0, 9, 9, 9, 0, 3, 2, 1, 7, 9, 9, 9, 0};
  PM_Pattern pattern{0, 0, 2, 2, PM_PATTERN_CELLS, 0, 0, two, 0xFFFFFFFFu};
  PM_VBPatternRaster* p = nullptr;
  ASSERT_EQ(PM_VBRasterManager_StorePattern(store_, &pattern, &p, 12), 0);
  // Cells 0 and 2 are the same colour even though their spare bytes differ (0 and 7), so only two
  // colours remain and the pattern reduces.
  ASSERT_EQ(PM_VBRasterManager_ReducePattern(p), 0);
  EXPECT_EQ(p->kind, PM_PATTERN_TWO_COLOUR);
  EXPECT_EQ(std::vector<uint8_t>(p->colourA, p->colourA + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
  EXPECT_EQ(std::vector<uint8_t>(p->colourB, p->colourB + 4), (std::vector<uint8_t>{9, 9, 9, 0}));
  // The mask marks the cells of colourA with 0xFF and those of colourB with 0.
  EXPECT_EQ(std::vector<uint8_t>(p->pixels, p->pixels + 4),
            (std::vector<uint8_t>{0xFF, 0, 0xFF, 0}));
  uint8_t three[3 * 4] = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0};
  PM_Pattern threeColours{0, 0, 3, 1, PM_PATTERN_CELLS, 0, 0, three, 0xFFFFFFFFu};
  ASSERT_EQ(PM_VBRasterManager_StorePattern(store_, &threeColours, &p, 12), 0);
  // Three distinct colours cannot reduce, so the call succeeds and the pattern stays in cell form.
  ASSERT_EQ(PM_VBRasterManager_ReducePattern(p), 0);
  EXPECT_EQ(p->kind, PM_PATTERN_CELLS);
}

TEST_F(VBStoreTest, CopyPlanesGathersAndScatters) {
  uint8_t interleaved[6] = {1, 2, 3, 4, 5, 6};  // two planes, step 2
  uint8_t a[3], b[3], c[3];
  // The fields are plane count, step between samples, samples per plane, and one pointer per
  // plane. The source's two planes interleave in one buffer.
  PM_VBPlaneSet source{2, 2, 3, {interleaved, interleaved + 1, nullptr, nullptr}};
  PM_VBPlaneSet destination{3, 1, 3, {a, b, c, nullptr}};
  ASSERT_EQ(PM_VBRasterManager_CopyPlanes(env_.services(), &source, &destination), 0);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 3), (std::vector<uint8_t>{1, 3, 5}));
  EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{2, 4, 6}));
  // Destination planes that have no source plane are filled with zeros.
  EXPECT_EQ(std::vector<uint8_t>(c, c + 3), (std::vector<uint8_t>{0, 0, 0}));
  TraceCapture trace;
  PM_VBPlaneSet fewer{1, 1, 3, {a, nullptr, nullptr, nullptr}};
  // The copy is refused when the destination has fewer planes or is shorter than the source.
  EXPECT_EQ(PM_VBRasterManager_CopyPlanes(env_.services(), &source, &fewer), 1);
  PM_VBPlaneSet shorter{3, 1, 2, {a, b, c, nullptr}};
  EXPECT_EQ(PM_VBRasterManager_CopyPlanes(env_.services(), &source, &shorter), 1);
}

TEST_F(VBStoreTest, RestartPageGivesANewFileAndReleasesEverything) {
  const int64_t before = HighInUse(env_.services());
  PM_VBRaster* image = nullptr;
  PM_ImageRecord r = request(0, 0, 10, 10, 10, 10, PM_VBPIXEL_RGB24);
  ASSERT_EQ(PM_VBRasterManager_StoreImage(store_, &r, &image, 12, nullptr), 0);
  FILE* old = store_->pageFile;
  // Restarting frees the current image and opens a new page file.
  ASSERT_EQ(PM_VBRasterManager_RestartPage(store_), 0);
  EXPECT_NE(store_->pageFile, nullptr);
  EXPECT_EQ(store_->image, nullptr);
  EXPECT_EQ(HighInUse(env_.services()), before);
  (void)old;
  // Exactly one page file remains in the directory, so the old one was removed when the new one
  // was made.
  EXPECT_EQ(env_.directory().entries().size(), 1u);
}

}  // namespace
