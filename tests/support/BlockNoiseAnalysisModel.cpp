/*
 * Computes a block-noise measure for a packed gray or colour image, and the intermediate figures,
 * from the analysed byte of each pixel. It first scans eight horizontal phases on every fourth
 * row, keeps the phase with the largest absolute boundary excess and, for colour, gathers chroma,
 * green and texture statistics. colourFactor scales the resulting ratio and fixes the image class.
 * For a middling ratio outside class 2, it counts the corner structure at the 8×4 grid crossings
 * into P and Q, and measureOf adjusts the ratio with them. Each early return leaves the later
 * figures at their NaN or -1 defaults and the result at 2.
 */
#include "support/BlockNoiseAnalysisModel.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Image keeps a reference to the caller's pixel vector and must not outlive it. Samples sit at (y
// × w + x) × bpp with no row padding.
struct Image {
  const std::vector<uint8_t>& px;
  int32_t w, h, bpp;
  // The analysed sample: the gray byte or the green (second) byte.
  int g(int y, int x) const { return px[(size_t(y) * w + x) * bpp + (bpp == 3 ? 1 : 0)]; }
  int byte(int y, int x, int k) const { return px[(size_t(y) * w + x) * bpp + k]; }
  // True when byte 1 exceeds both byte 0 and byte 2 by more than 10.
  bool greenDominant(int y, int x) const {
    return byte(y, x, 0) < byte(y, x, 1) - 10 && byte(y, x, 2) < byte(y, x, 1) - 10;
  }
};

// Every pair of the samples differs by less than 16.
bool flat(std::initializer_list<int> s) { return std::max(s) - std::min(s) < 16; }

// The base factor comes from the chroma mean Cm and the texture mean Tm, with the low value
// depending on the green share G. For example, Cm 30 and Tm 12 give 0.8.
double colourFactor(double Cm, double Tm, double G, double pairRatio) {
  const double low = G >= 0.05 ? 0.5 : 0.3;
  double f;
  if (Cm < 20)
    f = low;
  else if (Cm < 40)
    f = Tm < 10 ? low : Tm < 15 ? 0.8 : 1;
  else
    f = Tm < 10 ? 0.7 : Tm < 15 ? 0.8 : 1;
  // A low green pair ratio cuts the factor further. For example, G 0.25 turns 0.8 into 0.24.
  if (pairRatio < 1.4) {
    if (G > 0.2)
      f *= 0.3;
    else if (0.15 < G && Tm < 10)
      f *= 0.5;
    else if (0.05 < G && Tm < 10)
      f *= 0.7;
  }
  return f;
}

// No adjusted measure exceeds 1.4, although an unadjusted ratio can.
double capped(double m) { return std::min(m, 1.4); }

// With P above 0.2 the measure is raised by an amount that depends on P and Q. For example, ratio
// 0.8 with P 0.5 and Q 2.0 in class 0 has P + Q > 2, so it becomes capped(1.6) = 1.4.
double measureOf(double ratio, int32_t cls, double P, double Q) {
  if (cls == 1 && P > 0.2) return P <= 0.7 && Q <= 0.7 ? ratio : ratio > 0.5 ? capped(ratio + 0.5) : ratio;
  if (P > 0.2) {
    if (P + Q > 2.0) return capped(ratio + 0.8);
    if (ratio <= 0.4 || ratio >= 1.2) return ratio;
    if (P > 1 || Q > 1.5) return capped(ratio + (P > Q ? P - 0.5 : Q > 5 * P ? Q - 0.5 : Q - 1));
    if (P <= 0.7 && Q <= 0.7) return ratio;
    return capped(ratio + (P > Q ? P - 0.5 : Q <= 5 * P ? Q - 0.5 : Q - 0.2));
  }
  // Only exactly 0.2 returns the ratio unchanged here. Smaller P can still lower a ratio above
  // 0.75 by 0.5 when Q > 0.7.
  if (P == 0.2) return ratio;
  return Q > 0.7 && ratio > 0.75 ? ratio - 0.5 : ratio;
}

}  // namespace

BlockNoiseModelFigures BlockNoiseModel(const std::vector<uint8_t>& pixels, int32_t width,
                                       int32_t height, int32_t bytesPerPixel) {
  BlockNoiseModelFigures out;
  const bool colour = bytesPerPixel == 3;
  const Image im{pixels, width, height, colour ? 3 : 1};
  const int w = width, h = height;
  // Images of 1,228,800 pixels or more are not analysed and keep every default.
  if (int64_t(w) * h >= 1228800) return out;

  // Boundary excess of each phase; colour statistics on the way.
  int64_t best = -1, bestN = 0;
  // pairs starts at 1, so greenPairRatio never divides by zero.
  int64_t chroma = 0, green = 0, pairs = 1, texture = 0, flatTotal = 0;
  for (int phase = 0; phase < 8; ++phase) {
    int64_t sum = 0, n = 0;
    int previous = -1;
    // Rows are 1, 5, 9, …, and positions x run from phase + 4 in steps of 8, so the samples x − 2
    // to x + 1 straddle one candidate boundary.
    for (int y = 1; h >= 2 && y <= h - 1; y += 4)
      for (int x = phase + 4; x < w - 12; x += 8) {
        const int a = im.g(y, x - 2), b = im.g(y, x - 1), c = im.g(y, x), d = im.g(y, x + 1);
        const bool isFlat = flat({a, b, c, d});
        if (isFlat) {
          // This is the step across the boundary minus the mean of its neighbouring steps, in
          // integer division. For example, 10, 10, 14, 14 gives 4 − 0 = 4.
          sum += std::abs(b - c) - (std::abs(a - b) + std::abs(c - d)) / 2;
          ++n;
        }
        if (!colour) continue;
        chroma += std::abs(c - im.byte(y, x, 0)) + std::abs(c - im.byte(y, x, 2));
        if (im.greenDominant(y, x)) {
          ++green;
          if (im.greenDominant(y, x - 2)) ++pairs;
        }
        if (isFlat) {
          // previous resets for each phase, and texture sums the change of c between successive
          // flat positions.
          if (previous >= 0) texture += std::abs(c - previous);
          previous = c;
        }
      }
    flatTotal += n;
    // A tie keeps the earlier phase, because the comparison is strict.
    if (std::llabs(sum) > best) best = std::llabs(sum), bestN = n;
  }
  out.excess = best;
  out.flatPositions = bestN;
  if (bestN == 0) return out;
  // cols is the grid column count used for normalising. For example, a gray width of 100 gives 11.
  const int64_t cols = colour ? (3 * int64_t(w) - 26) / 24 : (int64_t(w) - 8) / 8;
  // (h + 2) / 4 is the number of rows the phase scan visits.
  if ((h + 2) / 4 * cols == 0) return out;

  double ratio = double(best) / double(bestN);
  int32_t cls = 0;
  if (colour) {
    // The chroma and green counts are spread over all eight phases of every row and column.
    const double p8 = double((h + 2) / 4 * cols * 8);
    out.chromaMean = double(chroma) / p8;
    // bestN > 0 and bestN is at most flatTotal, so this never divides by zero.
    out.textureMean = double(texture) / double(flatTotal);
    out.greenShare = double(green) / p8;
    out.greenPairRatio = double(green) / double(pairs);
    out.factor = colourFactor(out.chromaMean, out.textureMean, out.greenShare, out.greenPairRatio);
    ratio *= out.factor;
    // Factor exactly 1 gives class 0 and a factor below 0.5 gives class 2. A gray image stays at
    // class 0.
    cls = out.factor < 0.5 ? 2 : out.factor == 1 ? 0 : 1;
  }
  out.ratio = ratio;
  out.imageClass = cls;

  double m = ratio;
  // Corner structure is examined only for ratios strictly between 0.3 and 1.7, and never for class
  // 2.
  if (0.3 < ratio && ratio < 1.7 && cls != 2) {
    int64_t Fp = 0, Fm = 0, Rp = 0, Rm = 0, K = 0;
    // B across the boundary between its second and third sample, A beside it.
    const auto count = [&](const int B[4], const int A[4]) {
      // Only a flat run B counts. Its adjacent steps are weighed against its skip-one steps, and
      // those of A are weighed the same way. A sum above 20 or below −20 goes to F when A is also
      // flat and to R otherwise.
      if (!flat({B[0], B[1], B[2], B[3]})) return;
      const int s = std::abs(B[0] - B[1]) + std::abs(B[1] - B[2]) + std::abs(B[2] - B[3]) +
                    std::abs(A[0] - A[1]) + std::abs(A[1] - A[2]) + std::abs(A[2] - A[3]) -
                    3 * (std::abs(B[0] - B[2]) + std::abs(B[1] - B[3])) / 2 -
                    3 * (std::abs(A[0] - A[2]) + std::abs(A[1] - A[3])) / 2;
      const bool aFlat = flat({A[0], A[1], A[2], A[3]});
      if (s > 20) ++(aFlat ? Fp : Rp);
      if (s < -20) ++(aFlat ? Fm : Rm);
    };
    for (int r = 2; h > 4 && r + 2 <= h - 1; r += 4)
      for (int x0 = 6; x0 + 10 < w; x0 += 8) {
        int B[4], A[4];
        // The first pair runs along row r from x0, beside row r − 1. The second runs down column
        // x0 + 2, beside column x0 + 1.
        for (int j = 0; j < 4; ++j) B[j] = im.g(r, x0 + j), A[j] = im.g(r - 1, x0 + j);
        count(B, A);
        for (int j = 0; j < 4; ++j) B[j] = im.g(r - 2 + j, x0 + 2), A[j] = im.g(r - 2 + j, x0 + 1);
        count(B, A);
        if (colour) {
          const auto above = [&](int y, int x, int k) { return im.byte(y, x, 1) > im.byte(y, x, k); };
          const bool across = above(r, x0 + 1, 0) != above(r, x0 + 2, 0) ||
                              above(r, x0 + 1, 2) != above(r, x0 + 2, 2);
          const bool down = above(r - 1, x0 + 2, 0) != above(r, x0 + 2, 0) ||
                            above(r - 1, x0 + 2, 2) != above(r, x0 + 2, 2);
          // K counts crossings where byte 1's order against byte 0 or byte 2 flips both across and
          // down.
          K += across && down;
        }
      }
    const int64_t n2 = int64_t(std::floor((h - 4) / 4.0)) * cols;
    out.fPlus = Fp, out.fMinus = Fm, out.rPlus = Rp, out.rMinus = Rm, out.k = K, out.n2 = n2;
    if (n2 == 0) return out;
    const double N2 = double(n2);
    double P = 1000 * (double(Fp) / N2) * (double(Fm) / N2);
    double Q = 1000 * (double(Rp) / N2) * (double(Rm) / N2);
    out.kShare = double(K) / N2;
    // For colour images with more than a tenth of crossings in K, P and Q are doubled.
    if (colour && out.kShare > 0.1) P *= 2, Q *= 2;
    out.P = P, out.Q = Q;
    m = measureOf(ratio, cls, P, Q);
  }
  // The measure is rounded to float before the thresholds, so 0.5 and 1.0 are compared in single
  // precision.
  const float stored = float(m);
  out.measure = stored;
  out.result = stored < 1.0f ? (stored < 0.5f ? 2 : 1) : 0;
  return out;
}
