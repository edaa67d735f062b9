/*
 * Smooths a source raster when block-noise analysis asks for it, and doubles the result in both
 * directions. Prepare must come first: it picks the orientation's walk, derives the walked size
 * and byte steps, allocates the working buffers through the services and points a six-row ring at
 * the walk image. Execute checks the destination against twice the walked size, then analyses,
 * optionally smooths, enlarges, and streams the result when there is no caller buffer. Every
 * Execute exit and a failed Prepare allocation call Release, so a prepared request serves one
 * Execute.
 */
#include "Imager/image/IMG_RasterSmoothing.h"

#include <cstring>

#include "Imager/image/IMG_BlockNoise.h"
#include "Imager/image/IMG_Enlarge2x.h"
#include "services/HB_Services.h"

namespace {

constexpr int32_t RING_ROWS = 6;
// Images of more pixels than this are analysed with the lower strength limit.
constexpr uint64_t STRONG_LIMIT_PIXELS = 250000;

HB_Services* servicesOf(const IMG_RasterSmoothingRequest* request) {
  return request->servicesHolder != nullptr ? *static_cast<HB_Services**>(request->servicesHolder)
                                            : nullptr;
}

// The walk of one orientation code in units of the pixel size b and the
// source stride S: start = startRows * (H - 1) rows + startPixels * (W - 1)
// pixels; the steps are +-b or +-S.
struct Walk {
  uint32_t code;
  uint8_t lastRow;    // start at row H - 1
  uint8_t lastPixel;  // start at pixel W - 1 of its row
  int8_t xPixel;      // x step in pixels (+-1) or 0
  int8_t xRow;        // x step in rows (+-1) or 0
  int8_t yPixel;
  int8_t yRow;
};

// For example, code 9 starts at the last row, steps x up one row and y one pixel right, so walked
// rows are source columns. Codes with non-zero xRow (9, 27, 109, 127) swap width and height.
constexpr Walk WALKS[] = {
    {0, 0, 0, 1, 0, 0, 1},      {9, 1, 0, 0, -1, 1, 0},    {18, 1, 1, -1, 0, 0, -1},
    {27, 0, 1, 0, 1, -1, 0},    {100, 1, 0, 1, 0, 0, -1},  {109, 0, 0, 0, 1, 1, 0},
    {118, 0, 1, -1, 0, 0, 1},   {127, 1, 1, 0, -1, -1, 0},
};

// Any other code gives null, and Prepare returns -1.
const Walk* walkOf(uint32_t orientation) {
  for (const Walk& w : WALKS)
    if (w.code == orientation) return &w;
  return nullptr;
}

template <typename T>
bool allocate(HB_Services* services, T** slot, size_t count, bool clear) {
  // A zero count still allocates one element, so a successful slot is never null.
  const size_t bytes = (count == 0 ? 1 : count) * sizeof(T);
  *slot = static_cast<T*>(HB_Services_Alloc(services, bytes));
  if (*slot == nullptr) return false;
  if (clear) std::memset(*slot, 0, bytes);
  return true;
}

// Elements of a row of (width - less) * b values, none when negative.
size_t rowOf(int32_t width, int32_t less, int32_t b) {
  // Width 100, less 2 and b 3 give 294; a width of 2 or less gives 0.
  return width > less ? size_t(width - less) * size_t(b) : 0;
}

bool allocateBuffers(HB_Services* services, IMG_RasterSmoothingWork* work, uint32_t orientation,
                     uint32_t sourceWidth) {
  IMG_SmoothingImage& image = work->image;
  IMG_SmoothingContext& smoothing = work->smoothing;
  // The smoothing rows hold the unturned source width, since Execute passes the smoothing the
  // source rows as they are.
  for (int32_t*& row : smoothing.window)
    if (!allocate(services, &row, sourceWidth, false)) return false;
  for (int32_t*& row : smoothing.accumulators)
    if (!allocate(services, &row, sourceWidth, false)) return false;

  const int32_t w = image.width, h = image.height, b = image.bytesPerPixel;
  // Twice the walked row plus 31, cut to a multiple of 16: w 100 and b 3 give 631 & ~15 = 624.
  const size_t workRow = (size_t(2) * size_t(w) * size_t(b) + 31) & ~size_t(15);
  for (uint8_t*& row : image.workRows)
    if (!allocate(services, &row, workRow, false)) return false;
  if (!allocate(services, &image.rowRing, RING_ROWS, true)) return false;
  const size_t walkBytes = size_t(w) * size_t(b) * size_t(h);
  // The doubled image has twice the width and twice the height, so it takes four times the walked
  // bytes.
  if (!allocate(services, &image.wholeImage, walkBytes * 4, false)) return false;
  for (int32_t*& row : image.neighbourhood)
    if (!allocate(services, &row, rowOf(w, 2, b), false)) return false;
  for (int32_t*& row : image.accumulators)
    if (!allocate(services, &row, rowOf(2 * w, 8, b), true)) return false;
  if (!allocate(services, &image.counts[0], size_t(w), false)) return false;
  if (!allocate(services, &image.counts[1], size_t(w), true)) return false;
  if (!allocate(services, &image.sharpenedCopy, walkBytes, false)) return false;
  // Orientation 0 walks the source rows and gets no re-oriented copy.
  if (orientation != 0 && !allocate(services, &image.reorientedCopy, walkBytes, false))
    return false;
  return true;
}

// The ring over the first six rows of the packed walk image (the source
// itself in orientation 0, else the re-oriented copy); past the last row it
// repeats the last one.
void setUpRing(IMG_SmoothingImage* image, uint8_t* rows, int32_t rowBytes) {
  // Without rows, the ring keeps its zero-filled entries.
  if (rows == nullptr) return;
  for (int32_t i = 0; i < RING_ROWS; ++i) {
    // Fewer than six rows repeat the last: height 4 gives rows 0, 1, 2, 3, 3, 3, and height 0
    // points every entry at the first row.
    const int32_t y = i < image->height ? i : image->height - 1;
    image->rowRing[i] = y >= 0 ? rows + ptrdiff_t(y) * rowBytes : rows;
  }
}

template <typename T>
void release(HB_Services* services, T** slot) {
  if (*slot != nullptr) HB_Services_Free(services, *slot);
  *slot = nullptr;
}

int32_t finish(IMG_RasterSmoothingRequest* request, int32_t result) {
  IMG_RasterSmoothing_Release(request);
  return result;
}

}  // namespace

int32_t IMG_RasterSmoothing_Prepare(IMG_RasterSmoothingRequest* request) {
  // The work is zeroed first, so every slot starts null and Release after a partial allocation
  // frees only what was taken.
  IMG_RasterSmoothingWork* work = &request->working;
  *work = IMG_RasterSmoothingWork{};
  IMG_SmoothingImage& image = work->image;
  image.measure = 0.0f;
  image.sizeClass = 0;
  image.strong = 0;
  const int32_t b = request->colourModel == 0 ? 3 : 1;
  image.bytesPerPixel = static_cast<uint16_t>(b);

  const Walk* walk = walkOf(request->orientation);
  if (walk == nullptr) return -1;
  const int32_t W = request->sourceWidth, H = request->sourceHeight, S = request->sourceStride;
  const bool turned = walk->xRow != 0;
  image.width = static_cast<uint16_t>(turned ? H : W);
  image.height = static_cast<uint16_t>(turned ? W : H);
  image.sourceWidth = request->sourceWidth;
  // Code 9 with stride 300 and b 3 gives xStep -300 and yStep 3.
  image.xStep = walk->xPixel * b + walk->xRow * S;
  image.yStep = walk->yPixel * b + walk->yRow * S;
  image.reoriented = request->orientation != 0 ? 1 : 0;
  // A re-oriented walk is packed at width * b bytes per row; orientation 0 keeps the source
  // stride.
  image.walkRowBytes =
      static_cast<uint16_t>(image.reoriented != 0 ? int32_t(image.width) * b : S);
  if (request->sourceRows != nullptr) {
    const ptrdiff_t lastRow = H > 0 ? ptrdiff_t(H - 1) * S : 0;
    const ptrdiff_t lastPixel = W > 0 ? ptrdiff_t(W - 1) * b : 0;
    // Points at the source byte where the walk starts, moved to the last row or last pixel as the
    // walk requires.
    image.walkImage = request->sourceRows + (walk->lastRow != 0 ? lastRow : 0) +
                      (walk->lastPixel != 0 ? lastPixel : 0);
  }

  HB_Services* services = servicesOf(request);
  // Without services nothing is allocated, though walkImage and the sizes are already set.
  if (services == nullptr) return -1;
  if (!allocateBuffers(services, work, request->orientation, request->sourceWidth)) {
    IMG_RasterSmoothing_Release(request);
    return -1;
  }
  if (image.reoriented != 0) {
    setUpRing(&image, image.reorientedCopy, image.walkRowBytes);
  } else {
    setUpRing(&image, request->sourceRows, S);
  }
  return 0;
}

int32_t IMG_RasterSmoothing_Execute(IMG_RasterSmoothingRequest* request) {
  IMG_RasterSmoothingWork* work = &request->working;
  IMG_SmoothingImage& image = work->image;
  const uint32_t W = request->sourceWidth, H = request->sourceHeight;
  // Nothing to do still releases the buffers through finish.
  if (request->sourceRows == nullptr || W == 0 || H == 0 ||
      (request->destinationWidth == 0 && request->destinationHeight == 0))
    return finish(request, 0);
  // A caller buffer together with a stream still needs the row buffer; without a buffer, both the
  // stream and the row buffer are required.
  if (request->destinationBuffer != nullptr) {
    if (request->destinationStream != nullptr && request->rowBuffer == nullptr)
      return finish(request, -1);
  } else if (request->destinationStream == nullptr || request->rowBuffer == nullptr) {
    return finish(request, -1);
  }
  // The doubled image must be exactly what the destination holds.
  const uint32_t b = image.bytesPerPixel;
  // Walked 100 x 50 with b 3 needs 200 x 100 at 600 bytes per row. A null ring means Prepare
  // failed or the buffers were already released.
  if (request->destinationWidth != 2u * image.width ||
      request->destinationHeight != 2u * image.height ||
      request->destinationRowBytes != b * request->destinationWidth || image.rowRing == nullptr)
    return finish(request, -1);
  image.destination =
      request->destinationBuffer != nullptr ? request->destinationBuffer : image.wholeImage;
  image.destinationRowBytes = request->destinationRowBytes;

  // 500 x 500 = 250000 pixels still gets 5.0.
  const float strengthLimit = uint64_t(W) * H <= STRONG_LIMIT_PIXELS ? 5.0f : 1.5f;
  const int32_t result = IMG_BlockNoise_Analyse(request->sourceRows, W, H, request->sourceStride,
                                                0.5f, 1.0f, strengthLimit, &image.sizeClass,
                                                &image.strong, &image.measure, b);
  // The enlargement receives the analysis result whether or not smoothing ran.
  if (result == IMG_BLOCKNOISE_SMOOTH &&
      IMG_Smoothing_Run(&image, &work->smoothing, request->sourceRows, W, H,
                        request->sourceStride) != 0)
    return finish(request, -1);
  if (IMG_Enlarge2x(&image, result) != 0) return finish(request, -1);
  if (request->destinationBuffer == nullptr) {
    // A caller buffer is never written to the stream here.
    const size_t written =
        HB_Services_WriteFile(servicesOf(request), image.destination, request->destinationRowBytes,
                              request->destinationHeight, request->destinationStream);
    if (written < request->destinationHeight) return finish(request, -1);
  }
  return finish(request, 0);
}

void IMG_RasterSmoothing_Release(IMG_RasterSmoothingRequest* request) {
  HB_Services* services = servicesOf(request);
  // Without services, the buffers are left as they are.
  if (services == nullptr) return;
  IMG_SmoothingImage& image = request->working.image;
  IMG_SmoothingContext& smoothing = request->working.smoothing;
  for (int32_t*& row : smoothing.window) release(services, &row);
  for (int32_t*& row : smoothing.accumulators) release(services, &row);
  for (uint8_t*& row : image.workRows) release(services, &row);
  release(services, &image.rowRing);
  release(services, &image.wholeImage);
  for (int32_t*& row : image.neighbourhood) release(services, &row);
  for (int32_t*& row : image.accumulators) release(services, &row);
  for (uint8_t*& row : image.counts) release(services, &row);
  release(services, &image.sharpenedCopy);
  release(services, &image.reorientedCopy);
  // Every slot is now null, so a second Release does nothing and a later Execute fails on the null
  // ring. destination is cleared because it may point into wholeImage.
  image.destination = nullptr;
}
