/*
 * Doubles an image. A strided walk is first copied into a packed copy. If no byte takes more than
 * 16 distinct values in the first row, the image is replicated by nearest scaling. Otherwise the
 * walk is sharpened, scaled linearly, and then refined by an edge pass. The pass walks 2 × 2 cells
 * row by row over a six-row ring of walk rows, keeping four rows of sharpened samples and four
 * rows of output accumulators (both indexed by row & 3) plus two count rows. After each cell row,
 * the finished output rows are divided by their counts and written over the base.
 */
#include "Imager/image/IMG_Enlarge2x.h"

#include <cstddef>

#include "Imager/image/IMG_AtanTable.h"
#include "Imager/image/IMG_Enlarge2xWeights.h"
#include "Imager/image/IMG_ImageKernels.h"

namespace {

// A half turn of orientation is 0x8000 (Mean wraps with & 0x7FFF) and a sector 4096, so kQuarter
// is a quarter turn and kEighth the widest gap Mean accepts from the centre.
constexpr int32_t kQuarter = 0x4000;
constexpr int32_t kEighth = 0x2000;
// Sharpening weight of the colour rule: trunc(256 − 256·1.8 + 0.5).
constexpr int32_t kCalmSharpen = -204;

int32_t absi(int32_t v) { return v < 0 ? -v : v; }
uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Gradients of a 2 × 2 block: top minus bottom, left minus right, and the
// diagonal difference.
struct Gradient {
  int32_t v, h, dg;
  // A fixed test for neighbour blocks, independent of the edge threshold E; the diagonal needs
  // half the bound, as in cell().
  bool strong() const { return absi(v) + absi(h) >= 100 || absi(dg) >= 50; }
  int32_t orientation() const { return IMG_Atan_Orientation(v, -h); }
};

// The walk image seen through the ring of rows around the current cell row y:
// ring[k] is walk row y − 2 + k.
struct Walk {
  uint8_t* const* ring;
  int32_t y;      // current cell row
  int32_t bpp;
  int32_t probe;  // byte of a pixel the tests read: 1 for colour, 0 for gray
  const uint8_t* pixel(int32_t row, int32_t col) const {
    // Valid only for rows y − 2 .. y + 3, the six ring slots; col counts pixels, so colour steps
    // three bytes.
    return ring[row - y + 2] + static_cast<ptrdiff_t>(col) * bpp;
  }
  int32_t g(int32_t row, int32_t col) const { return pixel(row, col)[probe]; }
  // Block of rows r0 and r1 at columns c and c + 1.
  Gradient gradient(int32_t r0, int32_t r1, int32_t c) const {
    const int32_t tl = g(r0, c), tr = g(r0, c + 1), bl = g(r1, c), br = g(r1, c + 1);
    // Example: tl 200, tr 200, bl 0, br 0 gives v = 400, h = 0, dg = 0.
    return {tl + tr - bl - br, tl + bl - tr - br, tl + br - tr - bl};
  }
  // ((up + down + left + right − 4c)·weight + 1024·c) >> 10 of byte k.
  int32_t sharpened(int32_t row, int32_t col, int32_t k, int32_t weight) const {
    const int32_t c = pixel(row, col)[k];
    const int32_t around = pixel(row - 1, col)[k] + pixel(row + 1, col)[k] +
                           pixel(row, col - 1)[k] + pixel(row, col + 1)[k];
    // Worked: c 100, neighbours summing to 440, weight −306 gives (40·−306 + 102400) >> 10 = 88,
    // so a pixel darker than its surroundings gets darker; the result is not clamped.
    return ((around - 4 * c) * weight + 1024 * c) >> 10;
  }
};

// Mean of the cell's orientation and those of the counted neighbours, all in
// one frame: shift turns every orientation by that much (modulo a half turn)
// before it is compared and summed.
struct Mean {
  int32_t sum, n, centre, shift;
  // theta lies in the frame's own sector, so turning it needs no wrap.
  Mean(int32_t theta, int32_t frameShift)
      : sum(theta + frameShift), n(1), centre(theta + frameShift), shift(frameShift) {}
  void add(const Gradient& g) {
    if (!g.strong()) return;
    int32_t t = g.orientation();
    // Turning by ±kQuarter moves orientations near 0 and near the half turn into one range around
    // a quarter turn, where averaging does not wrap.
    if (shift != 0) t = (t + shift) & 0x7FFF;
    // Blocks an eighth turn or more from the centre are ignored; n starts at 1, so value() never
    // divides by zero.
    if (absi(t - centre) >= kEighth) return;
    sum += t;
    ++n;
  }
  int32_t value() const { return sum / n; }
};

// Direction index 0..8 of an edge cell with top-left pixel (y, c).
int32_t direction(const Walk& walk, int32_t y, int32_t c, int32_t theta) {
  // Rounds theta to the nearest multiple of 4096: 0x2900 gives 0x3100 >> 12 = 3.
  const int32_t sector = (theta + 2048) >> 12;
  switch (sector) {
    // These sectors average with the blocks above, left, right and below in the unturned frame,
    // then round the mean back to a direction.
    case 2:
    case 3:
    case 5:
    case 6: {
      Mean mean(theta, 0);
      mean.add(walk.gradient(y - 1, y, c));
      mean.add(walk.gradient(y, y + 1, c - 1));
      mean.add(walk.gradient(y, y + 1, c + 1));
      mean.add(walk.gradient(y + 1, y + 2, c));
      return (mean.value() + 2048) >> 12;
    }
    case 1:
    case 7: {
      Mean mean(theta, sector == 1 ? kQuarter : -kQuarter);
      mean.add(walk.gradient(y - 1, y, c));
      mean.add(walk.gradient(y, y + 1, c - 1));
      mean.add(walk.gradient(y, y + 1, c + 1));
      mean.add(walk.gradient(y + 1, y + 2, c));
      const int32_t m = mean.value();
      // 0x3800 takes the quarter turn back minus half a sector for rounding, after means below a
      // quarter turn wrap by 0x8000; sector 7 with m = 0x3000 gives (0xB000 − 0x3800) >> 12 = 7,
      // sector 1 with m = 0x5000 gives 1.
      return ((m < kQuarter ? m + 0x8000 : m) - 0x3800) >> 12;
    }
    case 4: {
      Mean mean(theta, 0);
      // Near-horizontal edges compare only the left and right blocks.
      mean.add(walk.gradient(y, y + 1, c - 1));
      mean.add(walk.gradient(y, y + 1, c + 1));
      const int32_t m = mean.value();
      // Only ±1024 around a quarter turn stays 4; m = 0x3A00 gives 3 and m = 0x4500 gives 0x5500
      // >> 12 = 5.
      if (absi(m - kQuarter) <= 1024) return 4;
      return m < kQuarter ? m >> 12 : (m + 4096) >> 12;
    }
    default: {  // 0 and 8: the edge runs down the columns
      // Theta below 2048 turns up a quarter turn, theta from 2048 on (sector 8) down; the blocks
      // compared span rows y − 1, y + 1 and y, y + 2 in the cell's columns.
      Mean mean(theta, theta >= 2048 ? -kQuarter : kQuarter);
      mean.add(walk.gradient(y - 1, y + 1, c));
      mean.add(walk.gradient(y, y + 2, c));
      const int32_t f = mean.value();
      if (absi(f - kQuarter) <= 1024) return 0;
      // f = 0x4600 gives (0x5600 >> 12) − 4 = 1, f = 0x3900 gives 3 + 4 = 7; column edges come
      // back as 0, never 8.
      return f > kQuarter ? ((f + 4096) >> 12) - 4 : (f >> 12) + 4;
    }
  }
}

// Index byte class of the cell pixels at or above the cell mean.
int32_t patternClass(int32_t tl, int32_t tr, int32_t bl, int32_t br) {
  // Example: tl 10, tr 200, bl 10, br 10 has mean 57 and mask 0100, class 0x60; the complementary
  // mask 1011 shares it. Mask 1111, a flat cell, gives −1, and mask 0 cannot occur since the
  // largest pixel is never below the mean.
  const int32_t mean = (tl + tr + bl + br) >> 2;
  const int32_t mask = (tl >= mean) << 3 | (tr >= mean) << 2 | (bl >= mean) << 1 | (br >= mean);
  static constexpr int32_t kClass[16] = {0x00, 0x20, 0x50, 0x40, 0x60, 0x10, 0x30, 0x00,
                                         0x00, 0x30, 0x10, 0x60, 0x40, 0x50, 0x20, -1};
  return kClass[mask];
}

// The edge pass over walk rows 2..H−4 and columns 2..W−4.
class EdgePass {
 public:
  // counts_ copies the two count-row pointers so finishRow can swap them; accWidth_ covers output
  // columns 4 .. 2W − 5, the only ones cells reach.
  EdgePass(IMG_SmoothingImage* image, int32_t width, int32_t height, int32_t threshold,
           int32_t result)
      : image_(image),
        W_(width),
        H_(height),
        b_(image->bytesPerPixel),
        E_(threshold),
        calmRule_(image->bytesPerPixel == 3 && result == 0),
        accWidth_((2 * width - 8) * image->bytesPerPixel) {
    counts_[0] = image->counts[0];
    counts_[1] = image->counts[1];
  }

  void run() {
    uint8_t** ring = image_->rowRing;
    for (int32_t k = 0; k < 4; ++k) {
      for (int32_t i = 0; i < accWidth_; ++i) image_->accumulators[k][i] = 0;
    }
    for (int32_t i = 0; i < W_; ++i) counts_[0][i] = counts_[1][i] = 0;
    // Stops at H − 4 because a cell's neighbourhood reaches row y + 2, whose sharpening reads row
    // y + 3, the last ring slot; H = 6 runs only row 2.
    for (int32_t y = 2; y <= H_ - 4; ++y) {
      for (int32_t k = 0; k < 6; ++k) ring[k] = walkRow(y - 2 + k);
      walk_ = Walk{ring, y, b_, b_ == 3 ? 1 : 0};
      // Rows 1 .. 3 are sharpened once; each step then adds row y + 2 into the slot of row y − 2,
      // which no cell needs any more, so rows y − 1 .. y + 2 are always present.
      if (y == 2) {
        for (int32_t r = 1; r <= 3; ++r) sharpenRow(r);
      }
      sharpenRow(y + 2);
      for (int32_t c = 2; c <= W_ - 4; ++c) cell(y, c);
      // Pixel row y gets contributions only from cell rows y − 1 and y, so its output rows are
      // final once this row is done.
      finishRow(y);
    }
  }

 private:
  uint8_t* walkRow(int32_t row) const {
    return image_->walkImage + static_cast<ptrdiff_t>(row) * image_->walkRowBytes;
  }
  int32_t* neighbourhoodRow(int32_t row) const { return image_->neighbourhood[row & 3]; }
  int32_t* accumulatorRow(int32_t outRow) const { return image_->accumulators[outRow & 3]; }

  // Sharpened samples of walk row r, columns 1..W−2, with the weight k.
  void sharpenRow(int32_t r) {
    int32_t* out = neighbourhoodRow(r);
    for (int32_t col = 1; col <= W_ - 2; ++col) {
      for (int32_t k = 0; k < b_; ++k) {
        // Kept as unclamped ints, one column shifted, so index (col − 1)·b holds column col.
        out[(col - 1) * b_ + k] = walk_.sharpened(r, col, k, image_->sharpenWeight);
      }
    }
  }

  // Counts the cell once for each of its four pixels, in this row's and the next row's counts;
  // finishRow divides by 50 times the count.
  void count(int32_t c) {
    ++counts_[0][c];
    ++counts_[0][c + 1];
    ++counts_[1][c];
    ++counts_[1][c + 1];
  }

  void cell(int32_t y, int32_t c) {
    const Gradient g = walk_.gradient(y, y + 1, c);
    // With E = 100, |v| + |h| = 100 or |dg| = 50 already makes an edge.
    if (absi(g.v) + absi(g.h) >= E_ || absi(g.dg) >= E_ / 2) {
      edge(y, c, g);
    } else if (calmRule_ && calm(y, c, g)) {
      replicateCalm(y, c);
    }
  }

  void edge(int32_t y, int32_t c, const Gradient& g) {
    const int32_t cls = patternClass(walk_.g(y, c), walk_.g(y, c + 1), walk_.g(y + 1, c),
                                     walk_.g(y + 1, c + 1));
    // The class fills the high nibble and the direction the low one, so 0x60 with direction 7 is
    // 0x67; flat cells use 15, which has no kernel and so replicates below.
    const int32_t index = cls < 0 ? 15 : cls + direction(walk_, y, c, g.orientation());
    const IMG_Enlarge2xKernel* kernel = IMG_Enlarge2x_KernelFor(static_cast<uint32_t>(index));
    for (int32_t k = 0; k < b_; ++k) {
      int32_t P[IMG_ENLARGE_TERMS];
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t* row = neighbourhoodRow(y - 1 + i);
        // P[4i + j] is the sharpened sample at row y − 1 + i, column c − 1 + j; P[5], P[6], P[9],
        // P[10] are the cell's own pixels.
        for (int32_t j = 0; j < 4; ++j) P[4 * i + j] = row[(c - 2 + j) * b_ + k];
      }
      P[IMG_ENLARGE_TERM_M] = (P[5] + P[10]) >> 1;
      P[IMG_ENLARGE_TERM_N] = (P[6] + P[9]) >> 1;
      P[IMG_ENLARGE_TERM_L] = (P[5] + P[9]) >> 1;
      P[IMG_ENLARGE_TERM_R] = (P[6] + P[10]) >> 1;
      P[IMG_ENLARGE_TERM_T] = (P[5] + P[6]) >> 1;
      P[IMG_ENLARGE_TERM_B] = (P[9] + P[10]) >> 1;
      for (int32_t o = 0; o < 16; ++o) {
        int32_t sum;
        if (kernel == nullptr) {
          // Each output sample takes its quadrant's cell pixel at weight 50, the total every
          // kernel's weights add up to, so the count division fits both.
          sum = 50 * P[4 * (1 + (o >> 3)) + 1 + ((o & 3) >> 1)];
        } else {
          sum = 0;
          for (int32_t t = 0; t < kernel->count[o]; ++t) {
            sum += kernel->weight[o][t] * P[kernel->term[o][t]];
          }
        }
        // Sample o lies at output row 2y + o / 4 and column 2c + o % 4; the −4 moves output column
        // 4 to index 0.
        accumulatorRow(2 * y + (o >> 2))[(2 * c + (o & 3) - 4) * b_ + k] += sum;
      }
    }
    count(c);
  }

  // Colour rule: a weak, calm cell keeps its pixels, sharpened.
  bool calm(int32_t y, int32_t c, const Gradient& g) const {
    const int32_t grad = absi(g.v) + absi(g.h), diag = absi(g.dg);
    // Calm cells lie just below the edge test: a summed gradient of 25 .. 34 or a diagonal of 50
    // .. 69 that stayed under E / 2.
    if (!((grad >= 25 && grad <= 34) || (diag >= 50 && diag <= 69))) return false;
    for (int32_t r = y; r <= y + 1; ++r) {
      for (int32_t col = c; col <= c + 1; ++col) {
        const uint8_t* p = walk_.pixel(r, col);
        if (p[2] > p[0] + 5) return false;
      }
    }
    for (int32_t r = y - 1; r <= y + 1; ++r) {
      for (int32_t col = c - 1; col <= c + 1; ++col) {
        // All eight surrounding blocks, over rows y − 1 .. y + 2 and columns c − 1 .. c + 2, must
        // fail strong().
        if ((r != y || col != c) && walk_.gradient(r, r + 1, col).strong()) return false;
      }
    }
    return true;
  }

  void replicateCalm(int32_t y, int32_t c) {
    for (int32_t i = 0; i < 2; ++i) {
      for (int32_t j = 0; j < 2; ++j) {
        for (int32_t k = 0; k < b_; ++k) {
          // Sharpened from the walk with the fixed weight −204 rather than read from the
          // neighbourhood rows, then replicated into the pixel's 2 × 2 output block.
          const int32_t s = 50 * walk_.sharpened(y + i, c + j, k, kCalmSharpen);
          for (int32_t oy = 0; oy < 2; ++oy) {
            int32_t* row = accumulatorRow(2 * (y + i) + oy);
            for (int32_t ox = 0; ox < 2; ++ox) row[(2 * (c + j) + ox - 4) * b_ + k] += s;
          }
        }
      }
    }
    count(c);
  }

  // Writes the output blocks of walk row y that received contributions and
  // rolls the counts and accumulators down one walk row.
  void finishRow(int32_t y) {
    uint8_t* const dest = image_->destination;
    const ptrdiff_t stride = image_->destinationRowBytes;
    for (int32_t oy = 2 * y; oy <= 2 * y + 1; ++oy) {
      int32_t* acc = accumulatorRow(oy);
      uint8_t* out = dest + oy * stride;
      for (int32_t col = 2; col <= W_ - 3; ++col) {
        const int32_t n = counts_[0][col];
        // Columns no cell reached keep what the base scaling left in the destination.
        if (n == 0) continue;
        for (int32_t ox = 2 * col; ox <= 2 * col + 1; ++ox) {
          for (int32_t k = 0; k < b_; ++k) {
            // A pixel reached by two cells with sample sums 5000 and 6000 gets 11000 / 100 = 110.
            out[ox * b_ + k] = clampByte(acc[(ox - 4) * b_ + k] / (50 * n));
          }
        }
      }
      // Clearing now lets output row 2y + 4 reuse this slot.
      for (int32_t i = 0; i < accWidth_; ++i) acc[i] = 0;
    }
    // Row y + 1's counts become current, and the cleared buffer takes row y + 2.
    uint8_t* done = counts_[0];
    counts_[0] = counts_[1];
    counts_[1] = done;
    for (int32_t i = 0; i < W_; ++i) done[i] = 0;
  }

  IMG_SmoothingImage* image_;
  const int32_t W_, H_, b_, E_;
  const bool calmRule_;
  const int32_t accWidth_;
  uint8_t* counts_[2];
  Walk walk_{};
};

// A synthetic image has at most 16 distinct values of each byte in its first
// row.
bool isPhotograph(const IMG_SmoothingImage* image) {
  const int32_t W = image->width, b = image->bytesPerPixel;
  if (b == 3 && W <= 3) return false;
  // Reads the first row as packed at b bytes per pixel, the layout reorient leaves.
  const uint8_t* row = image->walkImage;
  for (int32_t k = 0; k < b; ++k) {
    bool seen[256] = {};
    int32_t distinct = 0;
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t v = row[x * b + k];
      distinct += !seen[v];
      seen[v] = true;
    }
    // One byte with 17 distinct values suffices: a gray ramp 0 .. 16 counts as a photograph.
    if (distinct > 16) return true;
  }
  return false;
}

// Copies the walk out of the source into the re-oriented copy.
void reorient(IMG_SmoothingImage* image) {
  const int32_t W = image->width, H = image->height, b = image->bytesPerPixel;
  const uint8_t* start = image->walkImage;
  uint8_t* out = image->reorientedCopy;
  for (int32_t y = 0; y < H; ++y) {
    // Each row starts yStep bytes after the last and each pixel xStep after the previous; the copy
    // is packed at W·b bytes a row.
    const uint8_t* p = start + static_cast<ptrdiff_t>(y) * image->yStep;
    for (int32_t x = 0; x < W; ++x, p += image->xStep) {
      for (int32_t k = 0; k < b; ++k) *out++ = p[k];
    }
  }
  image->walkImage = image->reorientedCopy;
  image->walkRowBytes = static_cast<uint16_t>(W * b);
  // Clearing the flag stops a later call from copying again.
  image->reoriented = 0;
}

}  // namespace

int32_t IMG_Enlarge2x_Base(IMG_SmoothingImage* image, int32_t analysisResult, uint32_t newWidth,
                           uint32_t newHeight) {
  const int32_t W = image->width, H = image->height, b = image->bytesPerPixel;
  int32_t s;
  if (image->sizeClass == 2) {
    s = 154;
  } else {
    // s / 1024 scales the four-neighbour difference: 154 is about 0.15, 614 about 0.6.
    s = analysisResult == 0 ? 154 : analysisResult == 1 ? 205 : analysisResult == 2 ? 614 : 256;
  }
  const ptrdiff_t in = image->walkRowBytes, outStride = static_cast<ptrdiff_t>(W) * b;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* src = image->walkImage + y * in;
    uint8_t* dst = image->sharpenedCopy + y * outStride;
    for (int32_t x = 0; x < W; ++x) {
      for (int32_t k = 0; k < b; ++k) {
        const int32_t i = x * b + k;
        const int32_t c = src[i];
        if (y == 0 || y == H - 1 || x == 0 || x == W - 1) {
          dst[i] = static_cast<uint8_t>(c);
          continue;
        }
        const int32_t around = src[i - in] + src[i + in] + src[i - b] + src[i + b];
        // Worked: c 100, neighbours 440, s 614 gives (102400 − 24560) >> 10 = 76; border pixels
        // lack neighbours and are copied.
        dst[i] = clampByte((1024 * c + s * (4 * c - around)) >> 10);
      }
    }
  }
  uint8_t* const walkImage = image->walkImage;
  const uint16_t walkRowBytes = image->walkRowBytes;
  // The sharpened copy stands in as the walk only for the linear scaling; the walk and its row
  // size are put back so the edge pass reads unsharpened pixels.
  image->walkImage = image->sharpenedCopy;
  image->walkRowBytes = static_cast<uint16_t>(outStride);
  const int32_t result = IMG_ImageScale_Linear(image, static_cast<int32_t>(newWidth),
                                               static_cast<int32_t>(newHeight));
  image->walkImage = walkImage;
  image->walkRowBytes = walkRowBytes;
  return result == 0 ? 0 : -1;
}

int32_t IMG_Enlarge2x_EdgeDirected(IMG_SmoothingImage* image, double x, int32_t edgeThreshold,
                                   int32_t analysisResult) {
  const int32_t W = image->width, H = image->height;
  // Under 4 pixels in either dimension, the image is only scaled linearly to double size.
  if (W < 4 || H < 4) return IMG_ImageScale_Linear(image, 2 * W, 2 * H) == 0 ? 0 : -1;
  // The cast truncates toward zero: x = 2.2 gives −306.7, stored as −306; x = 2.0 gives −255.
  image->sharpenWeight = static_cast<int32_t>(256.0 - 256.0 * x + 0.5);
  image->edgeThreshold = edgeThreshold;
  if (IMG_Enlarge2x_Base(image, analysisResult, 2u * W, 2u * H) != 0) return -1;
  // Sizes 4 and 5 keep the base alone, since no cell row or column fits the two-pixel margin.
  if (W >= 6 && H >= 6) EdgePass(image, W, H, edgeThreshold, analysisResult).run();
  return 0;
}

int32_t IMG_Enlarge2x(IMG_SmoothingImage* image, int32_t analysisResult) {
  // Re-orienting first gives the photograph test and the scalers the packed walk.
  if (image->reoriented != 0) reorient(image);
  if (!isPhotograph(image)) {
    return IMG_ImageScale_Nearest(image, 2 * image->width, 2 * image->height) == 0 ? 0 : -1;
  }
  const bool small = image->sizeClass == 2;
  const double x = small ? 2.0 : 2.2;
  // Smaller size classes get gentler sharpening and a lower edge threshold, so more cells count as
  // edges.
  const int32_t E = small ? 90 : image->sizeClass == 1 ? 100 : 130;
  return IMG_Enlarge2x_EdgeDirected(image, x, E, analysisResult);
}
