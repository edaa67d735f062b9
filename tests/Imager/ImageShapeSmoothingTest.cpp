// The image shape's raster smoothing branch through the real page-manager
// interface: which images are stored at twice their size, what is stored, the
// caller's rows left alone, and the work buffers released on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Imager/ShapeRecorderFixture.h"
#include "Imager/image/IMG_RasterSmoothing.h"
#include "services/HB_MemPool.h"
#include "services/HB_Services.h"

namespace {

// A natural-looking photograph: smooth gradients with some noise, well over
// 16 distinct values in its first row.
std::vector<uint8_t> photograph(int w, int h, int stride, int b, uint32_t seed) {
  // The buffer starts zeroed, so the padding bytes past w * b in each row stay 0. For example, 10
  // colour pixels with stride 32 leave 2 zero bytes per row.
  std::vector<uint8_t> v(size_t(stride) * h, 0);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < b; ++k)
        v[size_t(y) * stride + size_t(x) * b + k] =
            uint8_t(std::clamp(int(60 + 9 * x + 5 * y + 20 * k + int(rng() % 9)), 0, 255));
  return v;
}

class ImageShapeSmoothing : public ShapeRecorderTest {
 protected:
  // At (40, 40), with the smoothing allowed.
  static IMG_ImageParameter imageRecord(uint16_t w, uint16_t h, uint16_t stride, int32_t model,
                                        float a, float b, float c, float d) {
    IMG_ImageParameter r = ShapeRecorderTest::imageRecord(w, h, stride, model, 1, 8, a, b, c, d);
    r.x = 40;
    r.y = 40;
    // This setting lets the shape smooth the image. WhichImagesAreStoredDoubled overrides it per
    // case to test the switched-off path.
    r.smoothingFlagB = 1;
    return r;
  }
  int32_t draw(const IMG_ImageParameter& record, const uint8_t* pixels, bool owned = false) {
    IMG_ImageParameter r = record;
    // With owned set, the caller passes rows from the services allocator and never frees them
    // itself; OwnedRowsAreSmoothedInPlace relies on this.
    r.ownsData = owned ? 1 : 0;
    IMG_ImageShape* shape = IMG_ImageShape_Create(context, &r, nullptr, nullptr, pixels, nullptr);
    // A failed creation reaches the recorder's draw as a null head, so the test reports a failure
    // instead of dereferencing null here.
    return ShapeRecorderTest::draw(shape != nullptr ? &shape->head : nullptr);
  }
  int64_t inUse() {
    HB_MemPoolStatistics record;
    HB_MemPool_GetStatistics(context->services->currentPool, &record);
    // Bytes in use are the low taken bytes, minus what the low ring has free, plus the high taken
    // bytes. The refused-start test compares this value before and after a draw.
    return record.lowTakenBytes - record.lowRing.freeBytes + record.highTakenBytes;
  }
  // What the driver makes of the rows on its own, in the given orientation.
  std::vector<uint8_t> smoothed(std::vector<uint8_t> rows, int w, int h, int stride, int model,
                                uint32_t code) {
    // These orientation codes swap width and height. With code 9, a 30 x 20 source gives ww = 20
    // and wh = 30, so a 40 x 60 destination.
    const bool quarter = code == 9 || code == 27 || code == 109 || code == 127;
    const int ww = quarter ? h : w, wh = quarter ? w : h, b = model == 0 ? 3 : 1;
    std::vector<uint8_t> out(size_t(2 * ww) * 2 * wh * b);
    IMG_RasterSmoothingRequest r = {};
    r.servicesHolder = context;
    r.colourModel = uint32_t(model);
    r.sourceWidth = uint16_t(w);
    r.sourceStride = uint16_t(stride);
    r.sourceHeight = uint16_t(h);
    r.sourceRows = rows.data();
    r.orientation = code;
    r.destinationWidth = uint16_t(2 * ww);
    r.destinationHeight = uint16_t(2 * wh);
    // The destination row bytes and buffer are only filled in after Prepare. Because these are
    // EXPECT checks, a failure still returns the buffer, and the caller's compare then fails too.
    EXPECT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
    // Destination rows are packed with no padding, so the whole result can be compared as one
    // contiguous block.
    r.destinationRowBytes = uint16_t(2 * ww * b);
    r.destinationBuffer = out.data();
    EXPECT_EQ(IMG_RasterSmoothing_Execute(&r), 0);
    return out;
  }

};

TEST_F(ImageShapeSmoothing, WhichImagesAreStoredDoubled) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 400), 0);
  struct Case {
    const char* what;
    uint16_t w, h;
    int32_t model;
    float a, b, c, d;  // the record's user units per source pixel
    uint8_t interleaved, depth, flag;
    uint32_t wantW, wantH, wantType;
  };
  // Only some scales are stored doubled. At 0.2 or 0.25 units per pixel on both axes, the stored
  // size doubles: 10 x 10 becomes 20 x 20, and 10 x 6 becomes 20 x 12. At 1/3 on either axis, the
  // image keeps its size. The quarter turn stores the swapped size (12 x 20). A switched-off flag,
  // line-planar order and a palette model also keep the plain size.
  const Case cases[] = {
      {"colour at 5x", 10, 10, 0, 0.2f, 0, 0, 0.2f, 1, 8, 1, 20, 20, PM_PIXEL_RGB24},
      {"colour at 4x", 10, 6, 0, 0.25f, 0, 0, 0.25f, 1, 8, 1, 20, 12, PM_PIXEL_RGB24},
      {"colour at 3x", 10, 10, 0, 1 / 3.0f, 0, 0, 1 / 3.0f, 1, 8, 1, 10, 10, PM_PIXEL_RGB24},
      {"colour at 5x by 3x", 10, 10, 0, 0.2f, 0, 0, 1 / 3.0f, 1, 8, 1, 10, 10, PM_PIXEL_RGB24},
      {"colour turned a quarter", 10, 6, 0, 0, 0.2f, -0.2f, 0, 1, 8, 1, 12, 20, PM_PIXEL_RGB24},
      {"colour mirrored", 10, 6, 0, -0.2f, 0, 0, 0.2f, 1, 8, 1, 20, 12, PM_PIXEL_RGB24},
      {"grey at 5x", 12, 10, 1, 0.2f, 0, 0, 0.2f, 1, 8, 1, 24, 20, PM_PIXEL_INDEXED8},
      {"smoothing off", 10, 10, 0, 0.2f, 0, 0, 0.2f, 1, 8, 0, 10, 10, PM_PIXEL_RGB24},
      {"line-planar colour", 10, 10, 0, 0.2f, 0, 0, 0.2f, 0, 8, 1, 10, 10, PM_PIXEL_RGB24},
      // 4 x 4 grey on 16 x 16 device pixels is stored as colour pixels (2 x
      // 256 < 1024): the smoothing, which writes one byte, gives way.
      {"small grey", 4, 4, 1, 0.25f, 0, 0, 0.25f, 1, 8, 1, 4, 4, PM_PIXEL_RGB24},
      {"grey palette", 10, 10, 3, 0.2f, 0, 0, 0.2f, 1, 8, 1, 10, 10, PM_PIXEL_INDEXED8},
  };
  const uint8_t greys[256] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the log means each case inspects only the one image it drew.
    log.images.clear();
    const int b = c.model == 0 ? 3 : 1;
    // Rows carry 2 padding bytes. For example, 10 colour pixels give stride 32, so only the first
    // 30 bytes are pixels.
    const uint16_t stride = uint16_t(c.w * b + 2);
    std::vector<uint8_t> pixels = photograph(c.w, c.h, stride, b, 3);
    IMG_ImageParameter record = imageRecord(c.w, c.h, stride, c.model, c.a, c.b, c.c, c.d);
    record.order = c.interleaved;
    record.smoothingFlagB = c.flag;
    // A palette image needs its entry count and byte size set. The 256-byte palette is passed to
    // creation only for this model.
    if (c.model == 3) {
      record.paletteEntries = 256;
      record.paletteByteSize = 256;
    }
    IMG_ImageParameter r = record;
    IMG_ImageShape* shape = IMG_ImageShape_Create(context, &r, nullptr,
                                                  c.model == 3 ? greys : nullptr, pixels.data(), nullptr);
    ASSERT_NE(shape, nullptr);
    // The tag filter is reset before each object is drawn. The shape is drawn and destroyed
    // directly, so the case's own record fields reach creation unchanged.
    IMG_TagFilter2Bit_ResetForObject(tagFilter);
    ASSERT_EQ(shape->head.draw(&shape->head, pmi, tagFilter, &kIdentity), 0);
    shape->head.destroy(&shape->head);
    ASSERT_EQ(log.images.size(), 1u);
    EXPECT_EQ(log.images[0].sourceWidth, c.wantW);
    EXPECT_EQ(log.images[0].sourceHeight, c.wantH);
    EXPECT_EQ(log.images[0].pixelType, c.wantType);
  }
}

// Doubled colour rows of more than 10922 pixels would not fit the 16-bit row
// bytes: such an image keeps the plain mapping rather than a truncated row.
TEST_F(ImageShapeSmoothing, RowsTooLongToDoubleKeepThePlainMapping) {
  ASSERT_NE(own, nullptr);
  // Doubled colour rows take 2 * w * 3 bytes. For w = 10922 that is 65532, which fits in 16 bits.
  // For w = 10923 it is 65538, which does not, so that width stays at 10923 x 1.
  for (uint16_t w : {10922, 10923}) {
    // Each width opens its own page. The page is ended below, and pageOpen is cleared so the
    // fixture does not end it a second time.
    ASSERT_EQ(startPage(400, 40), 0);
    log.images.clear();
    const std::vector<uint8_t> pixels = photograph(w, 1, 3 * w, 3, 4);
    ASSERT_EQ(draw(imageRecord(w, 1, uint16_t(3 * w), 0, 0.25f, 0, 0, 0.25f), pixels.data()), 0);
    ASSERT_EQ(log.images.size(), 1u);
    EXPECT_EQ(log.images[0].sourceWidth, w == 10922 ? 21844u : 10923u);
    EXPECT_EQ(log.images[0].sourceHeight, w == 10922 ? 2u : 1u);
    ASSERT_EQ(pmi->operations.EndPage(pmi), 0);
    pageOpen = false;
  }
}

// The smoothing reads memory rows only: an image in a data file keeps the
// plain mapping at its own size.
TEST_F(ImageShapeSmoothing, DataFileImagesAreNotSmoothed) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 400), 0);
  const std::vector<uint8_t> pixels = photograph(10, 10, 30, 3, 8);
  // The file holds the same 10 x 10 colour rows with stride 30, so there are no padding bytes.
  const std::string path = directory.path() + "pixels.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(pixels.data(), 1, pixels.size(), f), pixels.size());
  std::fclose(f);
  IMG_ImageParameter record = imageRecord(10, 10, 30, 0, 0.2f, 0, 0, 0.2f);
  IMG_ImageShape* shape =
      IMG_ImageShape_Create(context, &record, nullptr, nullptr, nullptr, path.c_str());
  ASSERT_NE(shape, nullptr);
  IMG_TagFilter2Bit_ResetForObject(tagFilter);
  // The draw result is not checked here; the test only checks the logged image's size.
  shape->head.draw(&shape->head, pmi, tagFilter, &kIdentity);
  shape->head.destroy(&shape->head);
  ASSERT_EQ(log.images.size(), 1u);
  EXPECT_EQ(log.images[0].sourceWidth, 10u);
  EXPECT_EQ(log.images[0].sourceHeight, 10u);
}

TEST_F(ImageShapeSmoothing, StoresTheDriversImageAndLeavesTheCallersRows) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 400), 0);
  struct Case {
    int32_t model;
    float a, b, c, d;
    uint32_t code;
  };
  // Each case pairs a transform with the orientation code given to the driver for the expected
  // image: identity with 0, the quarter turn with 9, both axes negated with 18, and the vertical
  // flip with 100.
  const Case cases[] = {{0, 0.2f, 0, 0, 0.2f, 0},    {1, 0.2f, 0, 0, 0.2f, 0},
                        {0, 0, 0.25f, -0.25f, 0, 9}, {1, -0.2f, 0, 0, -0.2f, 18},
                        {1, 0.2f, 0, 0, -0.2f, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " orientation " << c.code);
    log.images.clear();
    // The stride is one byte longer than the pixel bytes, so the padding must be skipped
    // correctly.
    const int w = 30, h = 20, b = c.model == 0 ? 3 : 1, stride = w * b + 1;
    const std::vector<uint8_t> pixels = photograph(w, h, stride, b, 9);
    // The shape gets a separate copy. Comparing it with pixels afterwards shows the caller's rows
    // were left unchanged.
    std::vector<uint8_t> given = pixels;
    ASSERT_EQ(draw(imageRecord(uint16_t(w), uint16_t(h), uint16_t(stride), c.model, c.a, c.b, c.c, c.d),
                   given.data()),
              0);
    EXPECT_EQ(given, pixels);  // the smoothing worked on a copy
    ASSERT_EQ(log.images.size(), 1u);
    const IMG_PMIImage& image = log.images[0];
    ASSERT_EQ(image.results.inMemory, 1);
    const std::vector<uint8_t> want = smoothed(pixels, w, h, stride, c.model, c.code);
    // Grey images are stored with PM_PALETTE_BYTES of palette ahead of the pixels; colour images
    // start at byte 0.
    const size_t offset = c.model == 0 ? 0 : PM_PALETTE_BYTES;
    ASSERT_EQ(0, std::memcmp(image.results.buffer + offset, want.data(), want.size()));
    if (c.model == 1) {
      // Palette entries are 3 bytes each. The first byte of entry i must be 255 - i, a falling
      // ramp.
      for (int i = 0; i < 256; ++i) ASSERT_EQ(image.results.buffer[3 * i], 255 - i);
    }
  }
}

TEST_F(ImageShapeSmoothing, OwnedRowsAreSmoothedInPlace) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 400), 0);
  const int w = 20, h = 12, stride = w;
  const std::vector<uint8_t> pixels = photograph(w, h, stride, 1, 5);
  // The rows come from the services allocator and are handed over with owned set. The test keeps
  // pixels as its own copy because the owned rows are the ones being smoothed in place.
  auto* owned = static_cast<uint8_t*>(HB_Services_Alloc(context->services, pixels.size()));
  ASSERT_NE(owned, nullptr);
  std::memcpy(owned, pixels.data(), pixels.size());
  ASSERT_EQ(draw(imageRecord(w, h, stride, 1, 0.2f, 0, 0, 0.2f), owned, true), 0);
  // The expected image comes from the untouched copy, since the owned buffer may already hold the
  // result.
  const std::vector<uint8_t> want = smoothed(pixels, w, h, stride, 1, 0);
  ASSERT_EQ(log.images.size(), 1u);
  EXPECT_EQ(0, std::memcmp(log.images[0].results.buffer + PM_PALETTE_BYTES, want.data(), want.size()));
}

// (A failed preparation at every allocation point is the driver's test: here
// the pool is also the page's, and running it dry starts the page's fallback.)
TEST_F(ImageShapeSmoothing, RefusedStartReleasesEverything) {
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(startPage(400, 400), 0);
  const int w = 16, h = 16, stride = 48;
  const std::vector<uint8_t> pixels = photograph(w, h, stride, 3, 1);
  const IMG_ImageParameter record = imageRecord(w, h, stride, 0, 0.2f, 0, 0, 0.2f);
  // The baseline is taken after the page starts, so the page's own allocations are not counted.
  const int64_t before = inUse();
  // With refusal on, the recorder logs the image start but refuses it. The draw must return -1, no
  // image end may be recorded, and every work buffer must be released, bringing pool use back to
  // the baseline.
  log.refuseImages = true;
  EXPECT_EQ(draw(record, pixels.data()), -1);
  EXPECT_EQ(log.images.size(), 1u);
  EXPECT_EQ(log.imageEnds, 0);
  EXPECT_EQ(inUse(), before);
  log.refuseImages = false;
}

}  // namespace
