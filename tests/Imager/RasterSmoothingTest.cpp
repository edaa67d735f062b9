// The raster smoothing driver: the walk of every orientation, the destination
// rules, the release of every work buffer on every path, and the doubled
// image of every orientation against the image mapping's re-orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Imager/GeometryServices.h"
#include "Imager/image/IMG_ImageKernels.h"
#include "Imager/image/IMG_ImageMap.h"
#include "Imager/image/IMG_RasterSmoothing.h"
#include "Imager/src/IMG_Matrix.h"
#include "services/HB_MemPool.h"

namespace {

// The eight orientation codes Prepare accepts. Any other code is refused.
constexpr uint32_t kCodes[] = {0, 9, 18, 27, 100, 109, 118, 127};

// Codes whose walk image swaps width and height.
bool turned(uint32_t code) { return code == 9 || code == 27 || code == 109 || code == 127; }

// An image of few values (not a photograph: its first row holds at most 16
// distinct values), so the analysis leaves it and the enlargement replicates.
std::vector<uint8_t> graphic(int w, int h, int stride, int b, uint32_t seed) {
  // Padding past `w * b` in each row stays 0xEE. Pixel values are multiples of 16 from 0 to 176,
  // so there are at most 12 distinct values.
  std::vector<uint8_t> v(size_t(stride) * h, 0xEE);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * b; ++x) v[size_t(y) * stride + x] = uint8_t(16 * (rng() % 12));
  return v;
}

class RasterSmoothing : public ::testing::Test {
 protected:
  // Bytes taken from both ends of the pool, less the free bytes in the low ring. Tests compare
  // this before and after to find anything left allocated.
  int64_t inUse() {
    HB_MemPoolStatistics record;
    HB_MemPool_GetStatistics(pool.services->currentPool, &record);
    return record.lowTakenBytes - record.lowRing.freeBytes + record.highTakenBytes;
  }
  IMG_RasterSmoothingRequest request(uint8_t* rows, int w, int h, int stride, int model,
                                     uint32_t code) {
    IMG_RasterSmoothingRequest r = {};
    r.servicesHolder = &pool.context;
    r.colourModel = uint32_t(model);
    r.sourceWidth = uint16_t(w);
    r.sourceStride = uint16_t(stride);
    r.sourceHeight = uint16_t(h);
    r.sourceRows = rows;
    r.orientation = code;
    // The destination is twice the walk image. For a turned code with W = 7 and H = 5, it is 10 x
    // 14.
    const int ww = turned(code) ? h : w, wh = turned(code) ? w : h;
    r.destinationWidth = uint16_t(2 * ww);
    r.destinationHeight = uint16_t(2 * wh);
    r.destinationRowBytes = uint16_t(2 * ww * (model == 0 ? 3 : 1));
    return r;
  }
  GeometryServices pool;
};

TEST_F(RasterSmoothing, PrepareWalksEveryOrientation) {
  // A stride of 30 exceeds the 21 bytes of a colour row, so stride and packed width differ.
  const int W = 7, H = 5, S = 30;
  std::vector<uint8_t> rows(size_t(S) * H);
  uint8_t* p = rows.data();
  for (int model : {0, 1}) {
    const int b = model == 0 ? 3 : 1;
    struct Walk {
      uint32_t code;
      ptrdiff_t start;
      int32_t x, y;
    };
    // Each walk gives the byte offset of the walk image's first pixel and its x and y steps. Code
    // 9, for example, starts on the last source row (4 * 30 = 120) and steps up a row per x and
    // right one pixel per y.
    const Walk walks[] = {
        {0, 0, b, S},
        {9, (H - 1) * S, -S, b},
        {18, (H - 1) * S + b * (W - 1), -b, -S},
        {27, b * (W - 1), S, -b},
        {100, (H - 1) * S, b, -S},
        {109, 0, S, b},
        {118, b * (W - 1), -b, S},
        {127, (H - 1) * S + b * (W - 1), -S, -b},
    };
    for (const Walk& w : walks) {
      SCOPED_TRACE(w.code);
      const int64_t before = inUse();
      IMG_RasterSmoothingRequest r = request(p, W, H, S, model, w.code);
      ASSERT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
      const IMG_SmoothingImage& image = r.working.image;
      EXPECT_EQ(image.bytesPerPixel, b);
      EXPECT_EQ(image.width, turned(w.code) ? H : W);
      EXPECT_EQ(image.height, turned(w.code) ? W : H);
      EXPECT_EQ(image.sourceWidth, W);
      EXPECT_EQ(image.walkImage - p, w.start);
      EXPECT_EQ(image.xStep, w.x);
      EXPECT_EQ(image.yStep, w.y);
      EXPECT_EQ(image.reoriented, w.code != 0 ? 1 : 0);
      // Only code 0 walks the caller's rows at stride S. The other codes walk a packed re-oriented
      // copy whose row bytes are width * b.
      EXPECT_EQ(image.walkRowBytes, w.code == 0 ? S : image.width * b);
      EXPECT_EQ(image.reorientedCopy != nullptr, w.code != 0);
      EXPECT_EQ(image.measure, 0.0f);
      EXPECT_EQ(image.sizeClass, 0);
      EXPECT_EQ(image.strong, 0);
      // The ring covers the first rows of the walk image, the last repeated.
      uint8_t* walkRows = w.code == 0 ? p : image.reorientedCopy;
      const int rowStep = w.code == 0 ? S : image.width * b;
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(image.rowRing[i], walkRows + std::min(i, image.height - 1) * rowStep);
      IMG_RasterSmoothing_Release(&r);
      IMG_RasterSmoothing_Release(&r);  // a second release is harmless
      EXPECT_EQ(inUse(), before);
    }
  }
  // Codes outside the eight are refused before anything is allocated.
  const int64_t before = inUse();
  // None of these is among the eight codes, and Prepare returns -1 with no change in pool use.
  for (uint32_t code : {45u, 1u, 128u, 0xFFFFFFFFu}) {
    IMG_RasterSmoothingRequest r = request(p, W, H, S, 1, code);
    EXPECT_EQ(IMG_RasterSmoothing_Prepare(&r), -1);
    EXPECT_EQ(inUse(), before);
  }
}

TEST_F(RasterSmoothing, FailedAllocationsLeaveNothingAllocated) {
  std::vector<uint8_t> rows = graphic(40, 30, 120, 3, 1);
  const int64_t baseline = inUse();
  // `exhaust` fills the pool, keeping its blocks in `pool.hog`. Each failed round frees the newest
  // of them.
  pool.exhaust();
  const int64_t exhausted = inUse();
  // Give the pool back a little at a time: every failure point in Prepare
  // releases what it took, until Prepare succeeds.
  int failures = 0;
  for (;;) {
    // Code 9 is a turned code, so Prepare must also allocate the re-oriented copy, adding one more
    // point where it can fail.
    IMG_RasterSmoothingRequest r = request(rows.data(), 40, 30, 120, 0, 9);
    const int64_t before = inUse();
    if (IMG_RasterSmoothing_Prepare(&r) == 0) {
      IMG_RasterSmoothing_Release(&r);
      EXPECT_EQ(inUse(), before);
      break;
    }
    ++failures;
    ASSERT_EQ(inUse(), before);
    ASSERT_FALSE(pool.hog.empty());
    HB_Services_Free(pool.services, pool.hog.back());
    pool.hog.pop_back();
  }
  // At least four rounds failed before enough memory came back.
  EXPECT_GT(failures, 3);
  EXPECT_LT(inUse(), exhausted);
  // Returns the blocks still held in `hog`, which must bring pool use back to the level before
  // `exhaust`.
  pool.release();
  EXPECT_EQ(inUse(), baseline);
}

TEST_F(RasterSmoothing, ExecuteReleasesOnEveryPath) {
  const int W = 12, H = 9, S = 12;
  std::vector<uint8_t> rows = graphic(W, H, S, 1, 2);
  std::vector<uint8_t> out(size_t(2 * W) * 2 * H);
  // 64 bytes covers one destination row of 2 * W = 24 grey bytes.
  uint8_t row[64];
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  struct Case {
    const char* what;
    bool rows, buffer, stream, rowBuffer;
    uint16_t dw, dh;
    int32_t result;
  };
  // A stream destination needs a row buffer, and a buffer-and-stream pair without one fails too. A
  // missing source or a zero destination size does nothing and returns 0. A destination size other
  // than twice the source returns -1.
  const Case cases[] = {
      {"into the buffer", true, true, false, false, 2 * W, 2 * H, 0},
      {"buffer and stream with a row buffer", true, true, true, true, 2 * W, 2 * H, 0},
      {"buffer and stream without a row buffer", true, true, true, false, 2 * W, 2 * H, -1},
      {"stream without a row buffer", true, false, true, false, 2 * W, 2 * H, -1},
      {"no destination at all", true, false, false, true, 2 * W, 2 * H, -1},
      {"no source rows", false, true, false, false, 2 * W, 2 * H, 0},
      {"no destination size", true, true, false, false, 0, 0, 0},
      {"a destination of another size", true, true, false, false, 2 * W, 2 * H + 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t before = inUse();
    IMG_RasterSmoothingRequest r = request(c.rows ? rows.data() : nullptr, W, H, S, 1, 0);
    r.rowBuffer = c.rowBuffer ? row : nullptr;
    r.destinationWidth = c.dw;
    r.destinationHeight = c.dh;
    ASSERT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
    std::fill(out.begin(), out.end(), 0xCC);
    r.destinationBuffer = c.buffer ? out.data() : nullptr;
    r.destinationStream = c.stream ? stream : nullptr;
    const long streamAt = std::ftell(stream);
    EXPECT_EQ(IMG_RasterSmoothing_Execute(&r), c.result);
    EXPECT_EQ(inUse(), before);
    // With a destination buffer nothing reaches the stream.
    EXPECT_EQ(std::ftell(stream), streamAt);
    // Only the do-nothing cases promise an untouched buffer. The others may have written before or
    // instead of failing.
    if (!c.rows || c.dw == 0) {
      EXPECT_EQ(out[0], 0xCC);  // nothing written
    }
  }
  // A zero-sized source is nothing to do as well.
  IMG_RasterSmoothingRequest r = request(rows.data(), 0, 0, S, 1, 0);
  ASSERT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
  EXPECT_EQ(IMG_RasterSmoothing_Execute(&r), 0);
  std::fclose(stream);
}

TEST_F(RasterSmoothing, StreamDestinationGetsTheWholeImageInOneWrite) {
  // A stride of 31 leaves one pad byte after each 30-byte colour row.
  const int W = 10, H = 6, S = 31;
  std::vector<uint8_t> rows = graphic(W, H, S, 3, 3);
  std::vector<uint8_t> copy = rows;
  // Code 27 is turned, so the image is 2H x 2W: 12 x 20 pixels x 3 = 720 bytes.
  std::vector<uint8_t> direct(size_t(2 * H) * 2 * W * 3);
  IMG_RasterSmoothingRequest r = request(copy.data(), W, H, S, 0, 27);
  ASSERT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
  r.destinationBuffer = direct.data();
  ASSERT_EQ(IMG_RasterSmoothing_Execute(&r), 0);

  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  uint8_t row[64];
  const int64_t before = inUse();
  r = request(rows.data(), W, H, S, 0, 27);
  r.rowBuffer = row;
  ASSERT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
  r.destinationStream = stream;
  ASSERT_EQ(IMG_RasterSmoothing_Execute(&r), 0);
  EXPECT_EQ(inUse(), before);
  // One byte more than the image, so `fread` returning exactly `direct.size()` shows nothing extra
  // was written.
  std::vector<uint8_t> written(direct.size() + 1);
  std::rewind(stream);
  EXPECT_EQ(std::fread(written.data(), 1, written.size(), stream), direct.size());
  written.pop_back();
  EXPECT_EQ(written, direct);
  std::fclose(stream);

  // A stream that takes fewer rows than the image fails.
  FILE* readOnly = std::fopen("/dev/null", "rb");
  ASSERT_NE(readOnly, nullptr);
  r = request(rows.data(), W, H, S, 0, 27);
  r.rowBuffer = row;
  ASSERT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
  r.destinationStream = readOnly;
  EXPECT_EQ(IMG_RasterSmoothing_Execute(&r), -1);
  EXPECT_EQ(inUse(), before);
  std::fclose(readOnly);
}

// The matrix of one orientation code: entries of magnitude 1.
IMG_Matrix matrixOf(uint32_t code) {
  // Tries the four diagonal sign pairs, then the four swapped ones, and returns the first matrix
  // whose orientation is the code.
  for (int turn = 0; turn < 2; ++turn)
    for (float s0 : {1.0f, -1.0f})
      for (float s1 : {1.0f, -1.0f}) {
        IMG_Matrix m = turn == 0 ? IMG_Matrix{s0, 0, 0, s1, 0, 0} : IMG_Matrix{0, s0, s1, 0, 0, 0};
        if (IMG_Matrix_GetOrientation(&m) == int32_t(code)) return m;
      }
  ADD_FAILURE() << "no matrix for " << code;
  return {1, 0, 0, 1, 0, 0};
}

// A graphic the analysis leaves alone, doubled in each orientation, is the
// nearest 2x of the same graphic re-oriented by the image mapping.
TEST_F(RasterSmoothing, EveryOrientationEqualsTheMappingReoriented) {
  for (int model : {0, 1}) {
    const int b = model == 0 ? 3 : 1;
    // Three pad bytes after each row.
    const int W = 9, H = 6, S = W * b + 3;
    const std::vector<uint8_t> source = graphic(W, H, S, b, 40 + model);
    for (uint32_t code : kCodes) {
      SCOPED_TRACE(testing::Message() << "model " << model << " orientation " << code);
      const int ww = turned(code) ? H : W, wh = turned(code) ? W : H;
      // The mapping's re-orientation at the same size.
      const IMG_Matrix m = matrixOf(code);
      std::vector<uint8_t> oriented(size_t(ww) * wh * b, 0);
      IMG_ImageMapRequest map = {};
      map.servicesHolder = &pool.context;
      map.matrix = &m;
      map.colourModel = model == 0 ? IMG_IMAGEMAP_DIRECT_COLOUR : IMG_IMAGEMAP_DIRECT_GREY;
      map.bits = 8;
      map.sourceWidth = uint16_t(W);
      map.sourceStride = uint16_t(S);
      map.sourceHeight = uint16_t(H);
      map.interleaved = 1;
      map.polarity = 1;
      map.sourceData = source.data();
      // Destination kind 0 for colour and 2 for grey, both 8 bits interleaved, at the undoubled
      // turned size.
      map.destinationKind = model == 0 ? 0 : 2;
      map.destinationBits = 8;
      map.orientation = code;
      map.destinationWidth = uint16_t(ww);
      map.destinationStride = uint16_t(ww * b);
      map.destinationHeight = uint16_t(wh);
      map.destinationBuffer = oriented.data();
      ASSERT_EQ(IMG_ImageMap_Execute(&map), 0);

      std::vector<uint8_t> rows = source;
      std::vector<uint8_t> doubled(size_t(2 * ww) * 2 * wh * b, 0xCC);
      const int64_t before = inUse();
      IMG_RasterSmoothingRequest r = request(rows.data(), W, H, S, model, code);
      ASSERT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
      r.destinationBuffer = doubled.data();
      ASSERT_EQ(IMG_RasterSmoothing_Execute(&r), 0);
      EXPECT_EQ(inUse(), before);
      // Each 2 x 2 block of the doubled image equals one re-oriented pixel: output (x, y) matches
      // oriented (x / 2, y / 2).
      for (int y = 0; y < 2 * wh; ++y)
        for (int x = 0; x < 2 * ww; ++x)
          ASSERT_EQ(0, std::memcmp(&doubled[(size_t(y) * 2 * ww + x) * b],
                                   &oriented[(size_t(y / 2) * ww + x / 2) * b], size_t(b)))
              << x << "," << y;
      // Code 100 walks from the last row with a negative y step, so it is flipped top to bottom
      // without a turn.
      if (code == 100) {
        // Upside down: the first two output rows are source row H - 1.
        for (int x = 0; x < 2 * W; ++x)
          ASSERT_EQ(doubled[size_t(x) * b], source[size_t(H - 1) * S + size_t(x / 2) * b]);
      }
      // Code 118 starts at the last pixel of the first row with a negative x step, so it is
      // mirrored left to right.
      if (code == 118) {
        // Mirrored: every output row starts with the doubled last pixel.
        for (int y = 0; y < 2 * H; ++y)
          ASSERT_EQ(0, std::memcmp(&doubled[size_t(y) * 2 * W * b],
                                   &source[size_t(y / 2) * S + size_t(W - 1) * b], size_t(b)));
      }
    }
  }
}

// A natural-looking scene: soft shading, a few hard-edged discs and a light
// grain.
std::vector<uint8_t> scene(int w, int h, int b, uint32_t seed) {
  std::vector<uint8_t> v(size_t(w) * h * b);
  std::mt19937 rng(seed);
  // Each disc is centre x and y as fractions of the size, radius as a fraction of the width, and
  // the shift added inside it.
  const double discs[3][4] = {{0.3, 0.35, 0.18, 90}, {0.7, 0.6, 0.22, -70}, {0.45, 0.8, 0.1, 60}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < b; ++k) {
        double s = 110 + 40 * std::sin(x * 0.07 + k) * std::cos(y * 0.05);
        for (const auto& d : discs) {
          const double dx = x - d[0] * w, dy = y - d[1] * h;
          if (dx * dx + dy * dy < d[2] * d[2] * w * w) s += d[3] - 10 * k;
        }
        // Grain of -2 to +2 per component.
        s += int(rng() % 5) - 2;
        v[(size_t(y) * w + x) * b + k] = uint8_t(std::clamp(int(std::lround(s)), 0, 255));
      }
  return v;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  // Peak signal-to-noise ratio: 10 * log10(255² * N / sum of squared differences). The 1e-9 floor
  // keeps identical images finite instead of dividing by zero.
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / std::max(sum, 1e-9));
}

// Halved and enlarged again, a scene comes back at least as close as the plain
// linear 2x makes it.
TEST_F(RasterSmoothing, EnlargedScenesReachTheLinearQuality) {
  for (int b : {1, 3}) {
    SCOPED_TRACE(b == 3 ? "colour" : "gray");
    // The 96 x 80 scene is halved to 48 x 40 by averaging each 2 x 2 block with rounding: (sum +
    // 2) / 4.
    const int W = 96, H = 80, w = W / 2, h = H / 2;
    const std::vector<uint8_t> full = scene(W, H, b, 5);
    std::vector<uint8_t> half(size_t(w) * h * b);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < b; ++k) {
          int sum = 0;
          for (int j = 0; j < 4; ++j)
            sum += full[((size_t(2 * y + j / 2)) * W + 2 * x + j % 2) * b + k];
          half[(size_t(y) * w + x) * b + k] = uint8_t((sum + 2) / 4);
        }
    std::vector<uint8_t> linear(full.size()), smoothed(full.size());
    // Scratch rows one full-width row long plus 16 spare bytes.
    std::vector<uint8_t> work0(size_t(W) * b + 16), work1(size_t(W) * b + 16);
    std::vector<uint8_t> source = half;
    IMG_SmoothingImage image = {};
    image.bytesPerPixel = uint16_t(b);
    image.width = uint16_t(w);
    image.height = uint16_t(h);
    image.walkRowBytes = uint16_t(w * b);
    image.walkImage = source.data();
    image.destination = linear.data();
    image.workRows[0] = work0.data();
    image.workRows[1] = work1.data();
    // Drives the linear 2x kernel directly on a hand-built image to get the reference enlargement.
    ASSERT_EQ(IMG_ImageScale_Linear(&image, W, H), 0);

    IMG_RasterSmoothingRequest r = request(half.data(), w, h, w * b, b == 3 ? 0 : 1, 0);
    ASSERT_EQ(IMG_RasterSmoothing_Prepare(&r), 0);
    r.destinationBuffer = smoothed.data();
    ASSERT_EQ(IMG_RasterSmoothing_Execute(&r), 0);
    // The smoothed enlargement must come as close to the full scene as the linear one does, or
    // closer.
    EXPECT_GE(psnr(smoothed, full), psnr(linear, full));
  }
}

}  // namespace
