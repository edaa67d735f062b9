#include "Imager/image/IMG_Smoothing.h"

#include <cstddef>

namespace {

int32_t absi(int32_t v) { return v < 0 ? -v : v; }

int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// (p < q) differs from (q < s).
bool nonMonotone(int32_t p, int32_t q, int32_t s) { return (p < q) != (q < s); }

// Sample of the 4 × 4 block around the cell at column x: block row i (0..3 for
// window rows r − 1..r + 2), block column j (0..3 for columns x − 1..x + 2).
int32_t at(const IMG_SmoothingContext* context, int32_t i, int32_t x, int32_t j) {
  return context->window[i][x - 1 + j];
}

bool isTextured(const IMG_SmoothingContext* context, int32_t x) {
  int32_t count = 0;
  for (int32_t i = 1; i <= 2; ++i) {
    for (int32_t j = 1; j <= 2; ++j) {
      const int32_t p = at(context, i, x, j);
      count += nonMonotone(at(context, i, x, 0), p, at(context, i, x, 3));
      count += nonMonotone(at(context, 0, x, j), p, at(context, 3, x, j));
    }
  }
  return count >= 2;
}

bool isBusy(const IMG_SmoothingContext* context, int32_t x) {
  int32_t count = 0;
  for (int32_t i = 1; i <= 2; ++i) {
    for (int32_t j = 0; j <= 1; ++j) {
      count += nonMonotone(at(context, i, x, j), at(context, i, x, j + 1), at(context, i, x, j + 2));
      count += nonMonotone(at(context, j, x, i), at(context, j + 1, x, i), at(context, j + 2, x, i));
    }
  }
  return count >= 5;
}

// Number of reversals of the direction of change going round a ring of four.
int32_t reversals(const int32_t ring[4]) {
  int32_t count = 0;
  for (int32_t k = 0; k < 4; ++k) {
    count += nonMonotone(ring[k], ring[(k + 1) & 3], ring[(k + 2) & 3]);
  }
  return count;
}

bool isCleanEdge(const IMG_SmoothingContext* context, int32_t x) {
  const int32_t corners[4] = {at(context, 0, x, 0), at(context, 0, x, 3), at(context, 3, x, 3),
                              at(context, 3, x, 0)};
  if (reversals(corners) != 2) return false;
  int32_t spread = 0;
  for (int32_t k = 0; k < 4; ++k) spread += absi(corners[(k + 1) & 3] - corners[k]);
  if (spread < 60) return false;
  const int32_t centre[4] = {at(context, 1, x, 1), at(context, 1, x, 2), at(context, 2, x, 2),
                             at(context, 2, x, 1)};
  return reversals(centre) == 2;
}

int64_t truncDiv(int64_t a, int64_t b) { return a / b; }

// Least-squares fit of the cell onto the quadrant sums of its block, with the
// contrast push when withContrast is set. out: tl, tr, bl, br.
void fit(IMG_SmoothingContext* context, int32_t x, bool withContrast, int32_t out[4]) {
  int32_t q[4] = {0, 0, 0, 0};  // a, b, c, d
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t j = 0; j < 4; ++j) q[(i >> 1) * 2 + (j >> 1)] += at(context, i, x, j);
  }
  const int32_t centre[4] = {at(context, 1, x, 1), at(context, 1, x, 2), at(context, 2, x, 1),
                             at(context, 2, x, 2)};
  context->a = q[0];
  context->b = q[1];
  context->c = q[2];
  context->d = q[3];
  context->e = q[0] + q[1] + q[2] + q[3];
  int32_t D = 4 * (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) - context->e * context->e;
  context->D = D <= 0 ? 1 : D;
  context->T = centre[0] + centre[1] + centre[2] + centre[3];
  context->C = 4 * (centre[0] * q[0] + centre[1] * q[1] + centre[2] * q[2] + centre[3] * q[3]) -
               context->e * context->T;
  // The products of the fit exceed 32 bits for the steepest blocks.
  const int64_t Dw = context->D, Cw = context->C;
  const int64_t K = (Dw * context->T - static_cast<int64_t>(context->e) * Cw) >> 2;
  int64_t f[4];
  for (int32_t k = 0; k < 4; ++k) f[k] = truncDiv(Cw * q[k] + K, Dw);
  if (withContrast) {
    int64_t hi = f[0], lo = f[0];
    for (int32_t k = 1; k < 4; ++k) {
      hi = f[k] > hi ? f[k] : hi;
      lo = f[k] < lo ? f[k] : lo;
    }
    if (hi - lo > 1) {
      const int64_t mid = truncDiv(hi + lo, 2);
      const int64_t F = (hi - lo) * (hi - lo) / 4;
      for (int32_t k = 0; k < 4; ++k) {
        const int64_t t = f[k] - mid;
        f[k] += truncDiv(2 * t * (F - t * t), F);
      }
    }
  }
  for (int32_t k = 0; k < 4; ++k) out[k] = static_cast<int32_t>(f[k]);
}

void keep(const IMG_SmoothingContext* context, int32_t x, int32_t out[4]) {
  out[0] = context->window[1][x];
  out[1] = context->window[1][x + 1];
  out[2] = context->window[2][x];
  out[3] = context->window[2][x + 1];
}

void mean(const IMG_SmoothingContext* context, int32_t x, int32_t out[4]) {
  keep(context, x, out);
  const int32_t m = (out[0] + out[1] + out[2] + out[3]) >> 2;
  out[0] = out[1] = out[2] = out[3] = m;
}

// Loads a source row into a window row; colour pixels get their halved colour
// differences in their first two bytes.
void loadRow(uint8_t* row, int32_t* values, uint32_t width, bool colour) {
  if (!colour) {
    for (uint32_t x = 0; x < width; ++x) values[x] = row[x];
    return;
  }
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t* p = row + 3 * x;
    const int32_t p0 = p[0], p1 = p[1], p2 = p[2];
    values[x] = (p0 + 2 * p1 + p2) >> 2;
    p[0] = static_cast<uint8_t>((p2 - p1 + 256) >> 1);
    p[1] = static_cast<uint8_t>((p0 - p1 + 256) >> 1);
  }
}

// Stores a row from its accumulator of four contributions per pixel (two at
// the first and last column).
void storeRow(uint8_t* row, int32_t* sums, uint32_t width, bool colour) {
  sums[0] *= 2;
  sums[width - 1] *= 2;
  if (!colour) {
    for (uint32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(clampByte(sums[x] >> 2));
    return;
  }
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t* p = row + 3 * x;
    const int32_t d0 = 2 * p[1] - 256, d2 = 2 * p[0] - 256;
    const int32_t g = (sums[x] - d0 - d2) / 4;
    p[0] = static_cast<uint8_t>(clampByte(g + d0));
    p[1] = static_cast<uint8_t>(clampByte(g));
    p[2] = static_cast<uint8_t>(clampByte(g + d2));
  }
}

// A row that takes no cell contributions: four times its own values (two at
// the ends, doubled by storeRow).
void ownSums(const int32_t* values, int32_t* sums, uint32_t width, int32_t times) {
  for (uint32_t x = 0; x < width; ++x) sums[x] = times * values[x];
  sums[0] = values[0] * (times / 2);
  sums[width - 1] = values[width - 1] * (times / 2);
}

}  // namespace

void IMG_Smoothing_CellNormal(IMG_SmoothingContext* context, int32_t x, int32_t activity,
                              int32_t out[4]) {
  if (activity < 35) return keep(context, x, out);
  if (activity > context->activityLimit && isTextured(context, x)) return keep(context, x, out);
  if (activity > 100 && isCleanEdge(context, x)) return fit(context, x, activity > 120, out);
  if (context->gentle && context->busyTest(context, x)) return mean(context, x, out);
  keep(context, x, out);
}

void IMG_Smoothing_CellStrong(IMG_SmoothingContext* context, int32_t x, int32_t activity,
                              int32_t out[4]) {
  if (activity > context->activityLimit && isTextured(context, x)) return keep(context, x, out);
  if (activity <= 24) return mean(context, x, out);
  if (activity > 100 && isCleanEdge(context, x)) return fit(context, x, activity > 120, out);
  if (context->busyTest(context, x)) return mean(context, x, out);
  keep(context, x, out);
}

int32_t IMG_Smoothing_Run(IMG_SmoothingImage* image, IMG_SmoothingContext* context,
                          uint8_t* rows, uint32_t width, uint32_t height, uint32_t stride) {
  if (width <= 160 || height <= 10) {
    image->sizeClass = 2;
    return 0;
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  image->sizeClass = pixels <= 19200 ? 2 : pixels <= 76800 ? 1 : 0;

  const bool colour = image->bytesPerPixel == 3;
  context->activityLimit = static_cast<int32_t>(pixels / 3545) + 38;
  context->strong = image->strong;
  context->gentle = static_cast<double>(image->measure) > 1.2;
  context->rowLength = width;
  context->cellRule = image->strong == 1 ? IMG_Smoothing_CellStrong : IMG_Smoothing_CellNormal;
  context->busyTest = isBusy;

  auto row = [&](uint32_t y) { return rows + static_cast<size_t>(y) * stride; };
  int32_t** window = context->window;
  for (uint32_t y = 0; y < 4; ++y) loadRow(row(y), window[y], width, colour);

  // Row 0 passes through unchanged; row 1 stands in for the pass above it.
  int32_t* first = context->accumulators[0];
  ownSums(window[0], first, width, 4);
  storeRow(row(0), first, width, colour);
  ownSums(window[1], first, width, 2);

  const int32_t lastCell = static_cast<int32_t>(width) - 3;
  for (uint32_t r = 1; r + 3 <= height; ++r) {
    int32_t* upper = context->accumulators[0];
    int32_t* lower = context->accumulators[1];
    const int32_t* top = window[1];
    const int32_t* bottom = window[2];
    for (uint32_t x = 0; x < width; ++x) lower[x] = 0;
    // Columns without a cell on one side, and the two outer columns.
    upper[0] += top[0];
    lower[0] += bottom[0];
    upper[width - 1] += top[width - 1];
    lower[width - 1] += bottom[width - 1];
    upper[1] += top[1];
    lower[1] += bottom[1];
    upper[width - 2] += top[width - 2];
    lower[width - 2] += bottom[width - 2];
    for (int32_t x = 1; x <= lastCell; ++x) {
      const int32_t activity = absi(top[x] - bottom[x]) + absi(top[x] - top[x + 1]) +
                               absi(bottom[x] - bottom[x + 1]) + absi(top[x + 1] - bottom[x + 1]);
      int32_t out[4];
      context->cellRule(context, x, activity, out);
      upper[x] += out[0];
      upper[x + 1] += out[1];
      lower[x] += out[2];
      lower[x + 1] += out[3];
    }
    storeRow(row(r), upper, width, colour);
    // Roll the window and the accumulators down one row.
    int32_t* oldest = window[0];
    window[0] = window[1];
    window[1] = window[2];
    window[2] = window[3];
    window[3] = oldest;
    if (r + 3 < height) loadRow(row(r + 3), window[3], width, colour);
    context->accumulators[0] = lower;
    context->accumulators[1] = upper;
  }
  // Row H − 2 stands in for the pass below it; row H − 1 passes through.
  int32_t* last = context->accumulators[0];
  const int32_t* rowBelow = window[1];
  for (uint32_t x = 0; x < width; ++x) last[x] += (x == 0 || x == width - 1 ? 1 : 2) * rowBelow[x];
  storeRow(row(height - 2), last, width, colour);
  ownSums(window[2], last, width, 4);
  storeRow(row(height - 1), last, width, colour);
  return 0;
}
