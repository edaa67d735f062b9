/*
 * Scores how strongly an 8-bit gray or 3-byte colour image shows blocking on an 8-pixel grid and
 * picks a treatment. It measures the jump across column boundaries at each of the eight grid
 * phases on every fourth row and keeps the phase with the largest total. For colour images that
 * ratio is scaled by a factor from chroma, texture and green content, which also sets a class. For
 * middling ratios a count of edge patterns at grid crossings adjusts the measure, which is then
 * compared with the caller's bounds to return LEAVE, MILD or SMOOTH.
 */
#include "Imager/image/IMG_BlockNoise.h"

#include <cstddef>

namespace {

// Images of this many pixels or more are refused unanalysed with size class 1; at most
// kSmallPixels gives class 2 on the mild path, and only above kStrongPixels can the result be
// marked strong.
constexpr uint64_t kRefusedPixels = 1228800;
constexpr uint64_t kSmallPixels = 19200;
constexpr uint64_t kStrongPixels = 250000;

struct Plane {
  const uint8_t* rows;
  uint32_t stride;
  uint32_t bpp;  // 3 colour, 1 gray
  // The analysed sample: the gray byte or the second byte of a colour pixel.
  int32_t v(int64_t y, int64_t x) const {
    // Byte 1 of a colour pixel, byte 0 of a gray one.
    return rows[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp + (bpp == 3 ? 1 : 0)];
  }
  const uint8_t* pixel(int64_t y, int64_t x) const {
    return rows + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bpp;
  }
};

int32_t absi(int32_t v) { return v < 0 ? -v : v; }

// Every pair of the four differs by less than 16.
bool flat4(int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t lo1 = a < b ? a : b, hi1 = a < b ? b : a;
  const int32_t lo2 = c < d ? c : d, hi2 = c < d ? d : c;
  return (hi1 > hi2 ? hi1 : hi2) - (lo1 < lo2 ? lo1 : lo2) < 16;
}

// floor(a / b) for b > 0.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division truncates toward zero, so a negative inexact quotient is stepped down: -1 / 4 gives
  // 0, then -1.
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

bool greenDominant(const uint8_t* p) { return p[0] + 10 < p[1] && p[2] + 10 < p[1]; }

// Edge score of four samples across a boundary between the second and third,
// for two parallel lines B and A.
int32_t cornerScore(const int32_t B[4], const int32_t A[4]) {
  // Adjacent steps minus one and a half times the two-step differences, halved in integers: a step
  // 0,0,10,10 scores 10 - 30 = -20 per line, an alternation 0,10,0,10 scores 30.
  int32_t s = absi(B[0] - B[1]) + absi(B[1] - B[2]) + absi(B[2] - B[3]) + absi(A[0] - A[1]) +
              absi(A[1] - A[2]) + absi(A[2] - A[3]);
  s -= 3 * (absi(B[0] - B[2]) + absi(B[1] - B[3])) / 2;
  s -= 3 * (absi(A[0] - A[2]) + absi(A[1] - A[3])) / 2;
  return s;
}

struct CornerCounts {
  int64_t fPlus = 0, fMinus = 0, rPlus = 0, rMinus = 0, k = 0;
  void add(const int32_t B[4], const int32_t A[4]) {
    // Only a flat line B is counted; whether A is flat chooses the f or r counters, and scores
    // beyond 20 either way are tallied.
    if (!flat4(B[0], B[1], B[2], B[3])) return;
    int32_t s = cornerScore(B, A);
    if (flat4(A[0], A[1], A[2], A[3])) {
      fPlus += s > 20;
      fMinus += s < -20;
    } else {
      rPlus += s > 20;
      rMinus += s < -20;
    }
  }
};

double colourFactor(double cm, double tm, double g, double greenRatio) {
  double lowChroma = g >= 0.05 ? 0.5 : 0.3;
  double factor;
  if (tm < 10) {
    factor = cm < 40 ? lowChroma : 0.7;
  } else if (tm < 15) {
    factor = cm < 20 ? lowChroma : 0.8;
  } else {
    factor = cm < 20 ? lowChroma : 1.0;
  }
  if (greenRatio < 1.4) {
    if (g > 0.2) {
      factor *= 0.3;
    } else if (0.15 < g && tm < 10) {
      factor *= 0.5;
    } else if (0.05 < g && tm < 10) {
      factor *= 0.7;
    }
  }
  return factor;
}

double raised(double m) { return m > 1.4 ? 1.4 : m; }

double measureClass0(double ratio, double P, double Q) {
  if (P > 0.2) {
    if (P + Q > 2.0) return raised(ratio + 0.8);
    if (ratio <= 0.4 || ratio >= 1.2) return ratio;
    if (P > 1 || Q > 1.5) {
      return raised(ratio + (P > Q ? P - 0.5 : Q > 5 * P ? Q - 0.5 : Q - 1));
    }
    if (P <= 0.7 && Q <= 0.7) return ratio;
    return raised(ratio + (P > Q ? P - 0.5 : Q <= 5 * P ? Q - 0.5 : Q - 0.2));
  }
  if (P == 0.2) return ratio;
  return (Q > 0.7 && ratio > 0.75) ? ratio - 0.5 : ratio;
}

}  // namespace

int32_t IMG_BlockNoise_Analyse(const uint8_t* rows, uint32_t width, uint32_t height,
                               uint32_t stride, float leaveBound, float smoothBound,
                               float strengthLimit, uint8_t* sizeClass, uint8_t* strong,
                               float* measure, uint32_t bytesPerPixel) {
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (pixels >= kRefusedPixels) {
    *sizeClass = 1;
    return IMG_BLOCKNOISE_LEAVE;
  }
  const bool colour = bytesPerPixel == 3;
  const Plane img{rows, stride, colour ? 3u : 1u};
  const int64_t W = width, H = height;

  // Boundary excess per phase of the 8-pixel grid.
  int64_t bestSum = 0, bestN = 0;
  bool haveBest = false;
  int64_t chroma = 0, green = 0, greenPairs = 1, texture = 0, flatTotal = 0;
  // Sampled rows are 1, 5, 9, ... up to at most H - 1; there are none when H < 2.
  const int64_t sampledRows = H < 2 ? 0 : (H - 2) / 4 + 1;
  for (int64_t phase = 0; phase < 8; ++phase) {
    int64_t sum = 0, n = 0;
    int32_t previousFlat = -1;
    for (int64_t k = 0; k < sampledRows; ++k) {
      const int64_t y = 1 + 4 * k;
      // Each x marks a column boundary between x - 1 and x, with two samples on each side.
      for (int64_t x = phase + 4; x < W - 12; x += 8) {
        const int32_t a = img.v(y, x - 2), b = img.v(y, x - 1), c = img.v(y, x),
                      d = img.v(y, x + 1);
        const bool flat = flat4(a, b, c, d);
        if (flat) {
          // Excess of the jump across the boundary over the mean of the steps beside it.
          sum += absi(b - c) - (absi(a - b) + absi(c - d)) / 2;
          ++n;
        }
        if (colour) {
          const uint8_t* p = img.pixel(y, x);
          chroma += absi(c - p[0]) + absi(c - p[2]);
          if (greenDominant(p)) {
            ++green;
            // greenPairs starts at 1 so the green ratio's divisor is never zero.
            if (greenDominant(img.pixel(y, x - 2))) ++greenPairs;
          }
          if (flat) {
            // previousFlat is reset per phase, not per row, so texture also links the last flat
            // sample of one row to the first of the next.
            if (previousFlat >= 0) texture += absi(c - previousFlat);
            previousFlat = c;
          }
        }
      }
    }
    flatTotal += n;
    const int64_t magnitude = sum < 0 ? -sum : sum;
    // Ties keep the earlier phase; bestN is the flat count of the phase kept, positive past the
    // next check, so flatTotal is positive too.
    if (!haveBest || magnitude > bestSum) {
      bestSum = magnitude;
      bestN = n;
      haveBest = true;
    }
  }
  if (bestN == 0) return IMG_BLOCKNOISE_LEAVE;
  const int64_t cols = colour ? (3 * W - 26) / 24 : (W - 8) / 8;
  const int64_t bands = (H + 2) / 4;
  if (bands * cols == 0) return IMG_BLOCKNOISE_LEAVE;

  // Ratio and class.
  double ratio = static_cast<double>(bestSum) / static_cast<double>(bestN);
  int32_t cls = 0;
  if (colour) {
    const double p8 = static_cast<double>(bands * cols * 8);
    const double cm = static_cast<double>(chroma) / p8;
    const double tm = static_cast<double>(texture) / static_cast<double>(flatTotal);
    const double g = static_cast<double>(green) / p8;
    const double factor =
        colourFactor(cm, tm, g, static_cast<double>(green) / static_cast<double>(greenPairs));
    ratio *= factor;
    // Class 0 only for a factor of exactly 1.0, class 2 below 0.5, class 1 otherwise.
    cls = factor < 0.5 ? 2 : factor == 1.0 ? 0 : 1;
  }

  double m = ratio;
  if (0.3 < ratio && ratio < 1.7 && cls != 2) {
    // Corner structure at the crossings of the grid.
    CornerCounts counts;
    const int64_t cornerRows = H > 4 ? (H - 5) / 4 + 1 : 0;
    const int64_t groups = W > 16 ? (W - 17) / 8 + 1 : 0;
    for (int64_t i = 0; i < cornerRows; ++i) {
      // Crossings sit at rows 2, 6, ... and columns 6, 14, ...: the first pair reads four samples
      // along row r and row r - 1, the second four down column x0 + 2 and column x0 + 1.
      const int64_t r = 2 + 4 * i;
      for (int64_t g = 0; g < groups; ++g) {
        const int64_t x0 = 6 + 8 * g;
        int32_t B[4], A[4];
        for (int32_t j = 0; j < 4; ++j) {
          B[j] = img.v(r, x0 + j);
          A[j] = img.v(r - 1, x0 + j);
        }
        counts.add(B, A);
        for (int32_t j = 0; j < 4; ++j) {
          B[j] = img.v(r - 2 + j, x0 + 2);
          A[j] = img.v(r - 2 + j, x0 + 1);
        }
        counts.add(B, A);
        if (colour) {
          const uint8_t* p1 = img.pixel(r, x0 + 1);
          const uint8_t* p2 = img.pixel(r, x0 + 2);
          const uint8_t* above = img.pixel(r - 1, x0 + 2);
          // Counts crossings where the order of byte 1 against byte 0 or byte 2 differs both from
          // the left neighbour and from the pixel above.
          const bool across = ((p1[1] > p1[0]) != (p2[1] > p2[0])) || ((p1[1] > p1[2]) != (p2[1] > p2[2]));
          const bool down =
              ((above[1] > above[0]) != (p2[1] > p2[0])) || ((above[1] > above[2]) != (p2[1] > p2[2]));
          counts.k += across && down;
        }
      }
    }
    const int64_t n2 = floorDiv(H - 4, 4) * cols;
    if (n2 == 0) return IMG_BLOCKNOISE_LEAVE;
    const double N2 = static_cast<double>(n2);
    double P = 1000.0 * (static_cast<double>(counts.fPlus) / N2) *
               (static_cast<double>(counts.fMinus) / N2);
    double Q = 1000.0 * (static_cast<double>(counts.rPlus) / N2) *
               (static_cast<double>(counts.rMinus) / N2);
    // Both products double when more than a tenth of crossings show such a colour-order change.
    if (colour && static_cast<double>(counts.k) / N2 > 0.1) {
      P *= 2;
      Q *= 2;
    }
    if (cls == 1 && P > 0.2) {
      m = (P <= 0.7 && Q <= 0.7) ? ratio : ratio > 0.5 ? raised(ratio + 0.5) : ratio;
    } else {
      m = measureClass0(ratio, P, Q);
    }
  }

  // Decision.
  *measure = static_cast<float>(m);
  // The decision uses the float-rounded value reported in *measure, so the two agree.
  const double stored = *measure;
  if (stored < smoothBound) {
    *sizeClass = pixels <= kSmallPixels ? 2 : 1;
    return stored < leaveBound ? IMG_BLOCKNOISE_LEAVE : IMG_BLOCKNOISE_MILD;
  }
  // *strong is only ever set to 1 here, never cleared.
  if (pixels > kStrongPixels && stored > strengthLimit) *strong = 1;
  return IMG_BLOCKNOISE_SMOOTH;
}
