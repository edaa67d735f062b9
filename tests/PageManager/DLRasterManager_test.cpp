// The raster store: memory versus page-file placement, band charges, limits,
// the pattern cache and two-colour reduction, save and restore, file failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "PageManager/src/PM_DLRasterManager.h"
#include "tests/PageManager/DLTestEnv.h"

namespace {

class RasterStoreTest : public testing::Test {
 protected:
  // Each test gets a store created for a 200 x 100 page with its first page already started;
  // TearDown destroys it.
  void SetUp() override {
    store_ = PM_DLRasterManager_Create(env_.services(), 200, 100);
    ASSERT_NE(store_, nullptr);
    ASSERT_EQ(PM_DLRasterManager_StartPage(store_, 200, 100), 0);
  }
  void TearDown() override { PM_DLRasterManager_Destroy(store_); }

  // Builds a request at (x, y) whose drawn size equals its source size, so no scaling is involved.
  PM_ImageRecord image(int x, int y, int w, int h, uint8_t type) {
    return PM_ImageRecord{x, y, w, h, w, h, type, 0, -1, nullptr, nullptr};
  }

  ServicesEnv env_;
  PM_DLRasterManager* store_ = nullptr;
};

TEST_F(RasterStoreTest, SmallImagesStayInMemoryLargeOnesGoToThePageFile) {
  struct Case {
    int w, h;
    uint8_t type;
    bool inFile;
  };
  // Sizes around the placement limit: data of 0x4000 bytes or more goes to the page file and less
  // stays in memory, with the palette not counted. Bilevel is one bit per pixel: 200 x 80 / 8 =
  // 2000 bytes.
  const Case cases[] = {
      {100, 100, PM_PIXEL_RGB24, true},      // 30000 bytes
      {50, 50, PM_PIXEL_RGB24, false},       // 7500 bytes
      {128, 128, PM_PIXEL_INDEXED8, true},   // exactly 0x4000
      {127, 129, PM_PIXEL_INDEXED8, false},  // 16383
      {64, 64, PM_PIXEL_RGB32, true},        // 16384
      {200, 80, PM_PIXEL_BILEVEL, false},    // 2000 bytes + palette
  };
  int64_t fill = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type " << int(c.type));
    // Each case starts a fresh page, so the page file is empty. A filed image lands at offset 0,
    // and the fill afterwards equals its size.
    ASSERT_EQ(PM_DLRasterManager_StartPage(store_, 200, 100), 0);
    fill = 0;
    PM_ImageRecord request = image(-500, 0, c.w, c.h, c.type);  // off the page: no band charge
    PM_DLRaster* raster = nullptr;
    ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &request, &raster, 12, nullptr), 0);
    ASSERT_NE(raster, nullptr);
    int64_t size = PM_DLRasterManager_DataBytes(c.type, c.w, c.h);
    // Only bilevel and indexed images carry a palette.
    bool palette = c.type == PM_PIXEL_BILEVEL || c.type == PM_PIXEL_INDEXED8;
    EXPECT_EQ(request.inFile, c.inFile ? 1 : 0);
    EXPECT_EQ(raster->recordKind, PM_DLRASTER_IMAGE);
    EXPECT_EQ(raster->palette != nullptr, palette);
    // The caller's buffer is the palette when there is one, else the pixel data. A filed image
    // keeps no data pointer and its rows go through request.file; in memory the data follows the
    // palette directly.
    EXPECT_EQ(request.buffer, palette ? raster->palette : raster->data);
    if (c.inFile) {
      EXPECT_EQ(raster->data, nullptr);
      EXPECT_EQ(raster->fileOffset, fill);
      EXPECT_EQ(request.file, PM_DLRasterManager_GetPageFile(store_));
      EXPECT_EQ(store_->fileFill, fill + size);
    } else {
      EXPECT_EQ(raster->fileOffset, -1);
      EXPECT_EQ(request.file, nullptr);
      if (palette) {
        EXPECT_EQ(raster->data, raster->palette + PM_PALETTE_BYTES);
      }
    }
    // The image lies at x -500, so no band may be charged.
    for (int b = 0; b < store_->bandCount; ++b) EXPECT_EQ(store_->bands[b].committed, 0);
  }
}

// The host's transfer may fail before it writes the palette or every row, and
// the image is drawn all the same: what it left unwritten is zeros, whatever
// the memory held before (here an earlier image's bytes, in the same block).
TEST_F(RasterStoreTest, ImagesInMemoryStartCleared) {
  // Two rounds per type, each on a new page. Round 0 fills its block with 0xA5; round 1 must get
  // the same block back and still read all zeros over palette and data. A 40 x 30 image is under
  // the page-file limit, which the inFile check asserts.
  for (uint8_t type : {PM_PIXEL_INDEXED8, PM_PIXEL_BILEVEL, PM_PIXEL_RGB24}) {
    SCOPED_TRACE(testing::Message() << "type " << int(type));
    // RGB24 has no palette; the two palette types count PM_PALETTE_BYTES ahead of their data.
    const size_t bytes = (type == PM_PIXEL_RGB24 ? 0 : PM_PALETTE_BYTES) +
                         size_t(PM_DLRasterManager_DataBytes(type, 40, 30));
    uint8_t* before = nullptr;
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(PM_DLRasterManager_StartPage(store_, 200, 100), 0);
      PM_ImageRecord request = image(-500, 0, 40, 30, type);
      PM_DLRaster* raster = nullptr;
      ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &request, &raster, 12, nullptr), 0);
      ASSERT_NE(raster, nullptr);
      ASSERT_EQ(request.inFile, 0);
      for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(request.buffer[i], 0) << "byte " << i;
      if (round == 1) {
        EXPECT_EQ(request.buffer, before) << "the block was not used again";
      }
      before = request.buffer;
      std::fill(request.buffer, request.buffer + bytes, uint8_t{0xA5});
    }
  }
}

TEST_F(RasterStoreTest, InvalidRequestsFailAndSizesDoNotWrap) {
  TraceCapture trace;
  PM_DLRaster* raster = nullptr;
  // Each malformed request is refused with 1: a source width of 11 over a drawn width of 10, pixel
  // type 3, x at -32767, a drawn width of 0xFFFF, and a byte count caught by the file-size limit.
  PM_ImageRecord shrinking{0, 0, 10, 10, 11, 10, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  EXPECT_EQ(PM_DLRasterManager_StoreImage(store_, &shrinking, &raster, 12, nullptr), 1);
  PM_ImageRecord badType = image(-500, 0, 10, 10, 3);
  EXPECT_EQ(PM_DLRasterManager_StoreImage(store_, &badType, &raster, 12, nullptr), 1);
  PM_ImageRecord farLeft = image(-32767, 0, 10, 10, PM_PIXEL_RGB24);
  EXPECT_EQ(PM_DLRasterManager_StoreImage(store_, &farLeft, &raster, 12, nullptr), 1);
  PM_ImageRecord wide{-500, 0, 0xFFFF, 1, 1, 1, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  EXPECT_EQ(PM_DLRasterManager_StoreImage(store_, &wide, &raster, 12, nullptr), 1);
  // 4 x 65534 x 65534 is far above the file limit, not a small wrapped size.
  PM_ImageRecord huge = image(-32000, -32000, 65534, 65534, PM_PIXEL_RGB32);
  EXPECT_EQ(PM_DLRasterManager_StoreImage(store_, &huge, &raster, 12, nullptr), 1);
  // After all five refusals no raster has been returned. The overflow message appears once, and
  // the five calls together leave five error traces.
  EXPECT_EQ(raster, nullptr);
  EXPECT_EQ(trace.count("PM : DLRaster [Overflow Image File Size] \n"), 1);
  EXPECT_EQ(trace.countPrefix("ERR:PageManager/src/PM_DLRasterManager.cpp,"), 5);
}

TEST_F(RasterStoreTest, BandsChargeImagesAndRefuseWhatBreaksTheBudget) {
  TraceCapture trace;
  // Bands are 16 lines tall, and each has a budget of the page width x 192 bytes, here 38400.
  PM_DLRaster* raster = nullptr;
  // An empty band takes any image and is charged the budget (200 x 192).
  PM_ImageRecord big = image(0, 0, 1000, 10, PM_PIXEL_RGB24);
  // 1000 x 10 x 4 = 40000 bytes is over the budget, yet the empty band takes the image and is
  // charged exactly the budget.
  ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &big, &raster, 12, nullptr), 0);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(store_->bands[0].committed, 200 * 192);
  EXPECT_EQ(store_->bands[0].images, 1);
  // A second image in that band is refused.
  PM_ImageRecord small = image(0, 5, 10, 2, PM_PIXEL_RGB24);
  ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &small, &raster, 12, nullptr), 0);
  EXPECT_EQ(raster, nullptr);
  EXPECT_EQ(trace.count("PM : DLRaster [Lack of RND Memory (Image)] \n"), 1);
  // Band 1 (lines 16-31) is still free: 2 source rows x 10 pixels x 4 bytes.
  PM_ImageRecord lower = image(0, 20, 10, 2, PM_PIXEL_RGB24);
  ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &lower, &raster, 12, nullptr), 0);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(store_->bands[1].committed, 80);
  // An image enlarged 2x over bands 2 and 3 is charged the source rows each band shows.
  PM_ImageRecord enlarged{0, 32, 20, 32, 10, 16, PM_PIXEL_RGB24, 0, 0, nullptr, nullptr};
  ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &enlarged, &raster, 12, nullptr), 0);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(store_->bands[2].committed, 8 * 10 * 4);
  EXPECT_GE(store_->bands[3].committed, 8 * 10 * 4);
}

TEST_F(RasterStoreTest, PatternsAreCachedByIdentifierOrByContent) {
  uint8_t cells[4] = {0xFF, 0x00, 0x00, 0xFF};
  // The cell is 2 x 2, so origin (3, 5) reduces to (1, 1). Colour words split high byte first:
  // 0x11223300 gives colourA[0] 0x11, and 0x44556600 gives colourB[2] 0x66.
  PM_Pattern p{3, 5, 2, 2, PM_PATTERN_MASK, 0x11223300, 0x44556600, cells, 17};
  PM_DLPatternRaster *a = nullptr, *b = nullptr;
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &a, 0xF0), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->originX, 1);
  EXPECT_EQ(a->originY, 1);
  EXPECT_EQ(a->colourA[0], 0x11);
  EXPECT_EQ(a->colourB[2], 0x66);
  EXPECT_EQ(a->identifier, 17);
  // The same identifier with the same code returns the cached record; code 0xCC with that
  // identifier makes another.
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &b, 0xF0), 0);
  EXPECT_EQ(a, b);
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &b, 0xCC), 0);
  EXPECT_NE(a, b);  // other code
  // Without identifier: equal content (origin inside the cell) is the same record.
  PM_Pattern q{1, 0, 2, 2, PM_PATTERN_MASK, 0x11223300, 0, cells, PM_PATTERN_NO_ID};
  PM_DLPatternRaster *c = nullptr, *d = nullptr;
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &q, &c, 12), 0);
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &q, &d, 12), 0);
  EXPECT_EQ(c, d);
  // Changing one cell byte makes the content differ, so a new record comes back.
  uint8_t other[4] = {0xFF, 0x00, 0x00, 0x00};
  q.data = other;
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &q, &d, 12), 0);
  EXPECT_NE(c, d);
  // Identifiers above 2^31 are identities too, not negative slots.
  PM_Pattern high{0, 0, 2, 2, PM_PATTERN_MASK, 0, 0, cells, 0xFFFFFFF7u};
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &high, &c, 12), 0);
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &high, &d, 12), 0);
  EXPECT_EQ(c, d);
  // Invalid patterns fail.
  PM_Pattern tooWide{0, 0, 201, 1, PM_PATTERN_MASK, 0, 0, cells, 1};
  EXPECT_EQ(PM_DLRasterManager_StorePattern(store_, &tooWide, &c, 12), 1);
  PM_Pattern badKind{0, 0, 1, 1, 3, 0, 0, cells, 1};
  EXPECT_EQ(PM_DLRasterManager_StorePattern(store_, &badKind, &c, 12), 1);
  PM_Pattern negative{-1, 0, 1, 1, PM_PATTERN_MASK, 0, 0, cells, 1};
  EXPECT_EQ(PM_DLRasterManager_StorePattern(store_, &negative, &c, 12), 1);
}

TEST_F(RasterStoreTest, ColourCellsOfAtMostTwoColoursBecomeTheTwoColourForm) {
  // Cells hold blue, green, red; the two colours come out as colour words
  // (red, green, blue).
  auto cellsOf = [](std::vector<uint32_t> rgb) {
    // Each cell is four bytes, blue, green, red and a filler, taken from a 0xRRGGBB value.
    std::vector<uint8_t> bytes;
    for (uint32_t v : rgb) {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v >> 16));
      bytes.push_back(0x99);  // the fourth byte is not compared
    }
    return bytes;
  };
  // A single colour still becomes the two-colour form, with both colours equal and every cell byte
  // 0xFF.
  std::vector<uint8_t> one = cellsOf({0x102030, 0x102030, 0x102030, 0x102030});
  PM_Pattern p{0, 0, 2, 2, PM_PATTERN_CELLS, 0, 0, one.data(), PM_PATTERN_NO_ID};
  PM_DLPatternRaster* r = nullptr;
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &r, 12), 0);
  EXPECT_EQ(r->patternKind, PM_PATTERN_TWO_COLOUR);
  EXPECT_EQ(std::vector<uint8_t>(r->colourA, r->colourA + 4),
            (std::vector<uint8_t>{0x10, 0x20, 0x30, 0}));
  EXPECT_EQ(std::vector<uint8_t>(r->colourB, r->colourB + 4),
            (std::vector<uint8_t>{0x10, 0x20, 0x30, 0}));
  EXPECT_EQ(std::vector<uint8_t>(r->cells, r->cells + 4),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  // Two colours: cells holding the first colour, 0x102030, become 0xFF, the others 0, and 0xABCDEF
  // becomes colourB.
  std::vector<uint8_t> two = cellsOf({0x102030, 0xABCDEF, 0xABCDEF, 0x102030});
  p.data = two.data();
  p.id = 4;
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &r, 12), 0);
  EXPECT_EQ(r->patternKind, PM_PATTERN_TWO_COLOUR);
  EXPECT_EQ(std::vector<uint8_t>(r->colourB, r->colourB + 4),
            (std::vector<uint8_t>{0xAB, 0xCD, 0xEF, 0}));
  EXPECT_EQ(std::vector<uint8_t>(r->cells, r->cells + 4), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
  // A third colour keeps the cell form, and the 16 input bytes are stored unchanged, filler bytes
  // included.
  std::vector<uint8_t> three = cellsOf({0x102030, 0xABCDEF, 0x000001, 0x102030});
  p.data = three.data();
  p.id = 5;
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &r, 12), 0);
  EXPECT_EQ(r->patternKind, PM_PATTERN_CELLS);
  EXPECT_EQ(std::vector<uint8_t>(r->cells, r->cells + 16), three);
}

TEST_F(RasterStoreTest, SavedImagesAndPatternsComeBackAtTheStartOfTheNewPageFile) {
  uint8_t cells[4] = {0xFF, 0x00, 0x00, 0xFF};
  // The kept image follows 30000 bytes of a first image in the file. Saving it with its pattern,
  // resetting the page and restoring must bring it back at offset 0 with the same palette, pixels,
  // code and pattern cells.
  PM_Pattern p{0, 0, 2, 2, PM_PATTERN_MASK, 0x11223300, 0, cells, 9};
  PM_DLPatternRaster* pattern = nullptr;
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &pattern, 0xF0), 0);
  // A first image in the file, then the image to keep after it.
  PM_ImageRecord first = image(-500, 0, 100, 100, PM_PIXEL_RGB24);
  PM_DLRaster* raster = nullptr;
  ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &first, &raster, 12, nullptr), 0);
  std::vector<uint8_t> zeros(30000, 0);
  ASSERT_EQ(fwrite(zeros.data(), 1, zeros.size(), first.file), zeros.size());
  // 200 x 100 indexed8 is 20000 data bytes, over the limit, so the data goes to the file; the
  // 768-byte palette is written in memory through the buffer.
  PM_ImageRecord kept = image(-500, 0, 200, 100, PM_PIXEL_INDEXED8);
  // Stored with code 0xF0 and the pattern, both of which the restore must bring back.
  ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &kept, &raster, 0xF0, pattern), 0);
  ASSERT_EQ(kept.inFile, 1);
  std::vector<uint8_t> palette(768), pixels(20000);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + 1);
  std::memcpy(kept.buffer, palette.data(), palette.size());
  ASSERT_EQ(fwrite(pixels.data(), 1, pixels.size(), kept.file), pixels.size());
  EXPECT_EQ(raster->fileOffset, 30000);

  TraceCapture trace;
  ASSERT_EQ(PM_DLRasterManager_SaveImage(store_, raster), 0);
  ASSERT_EQ(PM_DLRasterManager_ResetPage(store_), 0);
  PM_DLRaster* restored = nullptr;
  ASSERT_EQ(PM_DLRasterManager_RestoreImage(store_, &restored), 0);
  // The pattern is saved and restored along with the image, as the four trace messages show.
  EXPECT_EQ(trace.count("PM : SavePattern is succeeded \n"), 1);
  EXPECT_EQ(trace.count("PM : SaveImage is succeeded \n"), 1);
  EXPECT_EQ(trace.count("PM : RestorePattern is succeeded \n"), 1);
  EXPECT_EQ(trace.count("PM : RestoreImage is succeeded \n"), 1);
  EXPECT_EQ(restored->fileOffset, 0);
  EXPECT_EQ(restored->data, nullptr);
  EXPECT_EQ(restored->ropCode, 0xF0);
  ASSERT_NE(restored->pattern, nullptr);
  // The restored pattern carries identifier -1, not 9.
  EXPECT_EQ(restored->pattern->identifier, -1);
  EXPECT_EQ(std::vector<uint8_t>(restored->pattern->cells, restored->pattern->cells + 4),
            std::vector<uint8_t>(cells, cells + 4));
  EXPECT_EQ(std::vector<uint8_t>(restored->palette, restored->palette + 768), palette);
  // After the reset, the file holds only the restored image: the fill is its 20000 bytes, and
  // reading from offset 0 gives back the same pixels.
  EXPECT_EQ(store_->fileFill, 20000);
  FILE* file = PM_DLRasterManager_GetPageFile(store_);
  std::vector<uint8_t> back(20000);
  ASSERT_EQ(fseek(file, 0, SEEK_SET), 0);
  ASSERT_EQ(fread(back.data(), 1, back.size(), file), back.size());
  EXPECT_EQ(back, pixels);
  // A second restore has no save file left.
  EXPECT_EQ(PM_DLRasterManager_RestoreImage(store_, &restored), 1);
  // Patterns alone go the same way.
  ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &pattern, 0xF0), 0);
  ASSERT_EQ(PM_DLRasterManager_SavePattern(store_, pattern), 0);
  ASSERT_EQ(PM_DLRasterManager_ResetPage(store_), 0);
  PM_DLPatternRaster* back2 = nullptr;
  ASSERT_EQ(PM_DLRasterManager_RestorePattern(store_, &back2), 0);
  EXPECT_EQ(back2->width, 2);
  // The pattern restored alone is not entered in slot 9 of the cache.
  EXPECT_EQ(store_->slots[9], nullptr);  // in no slot
}

TEST_F(RasterStoreTest, PageFileFailuresAreReported) {
  TraceCapture trace;
  // The caller never wrote the rows: saving reads nothing and fails.
  PM_ImageRecord request = image(-500, 0, 100, 100, PM_PIXEL_RGB24);
  PM_DLRaster* raster = nullptr;
  // A 100 x 100 RGB24 image goes to the page file; its 30000 bytes are never written, so the save
  // must fail and leave at least one error trace.
  ASSERT_EQ(PM_DLRasterManager_StoreImage(store_, &request, &raster, 12, nullptr), 0);
  EXPECT_EQ(PM_DLRasterManager_SaveImage(store_, raster), 1);
  EXPECT_GE(trace.countPrefix("ERR:PageManager/src/PM_DLRasterManager.cpp,"), 1);
  // A copy into a stream that cannot be written fails too.
  FILE* readOnly = fopen("/dev/null", "rb");
  FILE* source = PM_DLRasterManager_GetPageFile(store_);
  ASSERT_EQ(fwrite("abcd", 1, 4, source), 4u);
  ASSERT_EQ(fseek(source, 0, SEEK_SET), 0);
  // The page file is rewound after the four bytes are written, and copying them into /dev/null
  // opened for reading must return 1.
  EXPECT_EQ(PM_DLRasterManager_CopyFile(store_, source, readOnly, 4), 1);
  fclose(readOnly);
  // With the temporary directory gone no page file can be made.
  PM_DLRasterManager_EndPage(store_);
  std::filesystem::remove_all(env_.directory().path());
  EXPECT_EQ(PM_DLRasterManager_StartPage(store_, 200, 100), 1);
  EXPECT_EQ(PM_DLRasterManager_ResetPage(store_), 1);
  // Without a page, nothing is stored.
  EXPECT_EQ(PM_DLRasterManager_StoreImage(store_, &request, &raster, 12, nullptr), 1);
}

TEST(DLRasterManager, CreateRefusesBadArguments) {
  ServicesEnv env;
  // Null services or a negative width or height makes Create return null; Destroy must accept
  // null.
  EXPECT_EQ(PM_DLRasterManager_Create(nullptr, 10, 10), nullptr);
  EXPECT_EQ(PM_DLRasterManager_Create(env.services(), -1, 10), nullptr);
  EXPECT_EQ(PM_DLRasterManager_Create(env.services(), 10, -1), nullptr);
  PM_DLRasterManager_Destroy(nullptr);
}

}  // namespace
