/*
 * Models block-noise smoothing of a gray or colour image. For colour, each pixel becomes a luma
 * value plus two colour differences kept for the write-back. Every 2×2 cell whose 4×4
 * neighbourhood lies inside the image gets four replacement values from chooseRule: kept,
 * flattened to the mean, or fitted, with the outcome counted. Each pixel is then the floor of the
 * mean of the replacements from the up to four cells covering it. A missing cell contributes the
 * pixel's own value. Images of width 160 or less, or height 10 or less, are returned unchanged.
 */
#include "support/BlockNoiseSmoothingModel.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

using Block = std::array<std::array<int64_t, 4>, 4>;  // rows r−1..r+2, columns x−1..x+2

// Rounds toward negative infinity where C++ truncates. For example, −5 / 4 gives −2 here and −1 in
// plain C++.
int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t clampByte(int64_t v) { return std::clamp<int64_t>(v, 0, 255); }

// (p < q) differs from (q < s).
bool turns(int64_t p, int64_t q, int64_t s) { return (p < q) != (q < s); }

// Counts the turning points around the ring, taken cyclically. For example, 1, 3, 2, 4 turns at
// all four.
int32_t reversalsRound(int64_t a, int64_t b, int64_t c, int64_t d) {
  const int64_t ring[4] = {a, b, c, d};
  int32_t n = 0;
  for (int k = 0; k < 4; ++k) n += turns(ring[k], ring[(k + 1) % 4], ring[(k + 2) % 4]);
  return n;
}

// For each of the four centre samples, this tests a turn against the block's ends along its row
// and along its column, giving up to 8 turns.
bool textured(const Block& b, const SmoothingModelRules& rules) {
  int32_t n = 0;
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      n += turns(b[i][0], b[i][j], b[i][3]);  // along its row of the block
      n += turns(b[0][j], b[i][j], b[3][j]);  // along its column
    }
  return n >= rules.texturedTriples;
}

// Counts turns over adjacent triples inside the centre rows and columns, up to 8.
bool busy(const Block& b, const SmoothingModelRules& rules) {
  int32_t n = 0;
  for (int i = 1; i <= 2; ++i) {
    n += turns(b[i][0], b[i][1], b[i][2]);
    n += turns(b[i][1], b[i][2], b[i][3]);
  }
  for (int j = 1; j <= 2; ++j) {
    n += turns(b[0][j], b[1][j], b[2][j]);
    n += turns(b[1][j], b[2][j], b[3][j]);
  }
  return n >= rules.busyTriples;
}

// An edge needs the corners and the centre each to change direction exactly twice around, and a
// corner ring total of at least ringAtLeast.
bool cleanEdge(const Block& b, const SmoothingModelRules& rules) {
  // Corners and centre, each clockwise from the top left.
  const int64_t tl = b[0][0], tr = b[0][3], br = b[3][3], bl = b[3][0];
  const int64_t ring = std::llabs(tr - tl) + std::llabs(br - tr) + std::llabs(bl - br) +
                       std::llabs(tl - bl);
  return reversalsRound(tl, tr, br, bl) == 2 && ring >= rules.ringAtLeast &&
         reversalsRound(b[1][1], b[1][2], b[2][2], b[2][1]) == 2;
}

// Least-squares fit of the centre onto the quadrant sums; out: tl, tr, bl, br.
void fit(const Block& b, bool contrast, int64_t out[4]) {
  int64_t q[4] = {};  // top-left, top-right, bottom-left, bottom-right
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) q[2 * (i / 2) + j / 2] += b[i][j];
  const int64_t centre[4] = {b[1][1], b[1][2], b[2][1], b[2][2]};
  const int64_t e = q[0] + q[1] + q[2] + q[3];
  // By Cauchy–Schwarz, D is never negative. It is zero when all four quadrant sums are equal, and
  // it is clamped to 1 so the division below stays defined.
  int64_t D = 4 * (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) - e * e;
  if (D <= 0) D = 1;
  const int64_t T = centre[0] + centre[1] + centre[2] + centre[3];
  int64_t C = -e * T;
  for (int k = 0; k < 4; ++k) C += 4 * centre[k] * q[k];
  const int64_t K = floorDiv(D * T - e * C, 4);
  // Truncation here rounds toward zero, unlike the floorDiv that gives K.
  for (int k = 0; k < 4; ++k) out[k] = (C * q[k] + K) / D;  // truncating
  if (!contrast) return;
  const int64_t hi = *std::max_element(out, out + 4), lo = *std::min_element(out, out + 4);
  if (hi - lo <= 1) return;
  // Values are pushed away from the midpoint by a cubic that leaves the midpoint and both extremes
  // unchanged. For example, hi 10, lo 0 and value 8 give t 3 and 8 + 96 / 25 = 11. Values can
  // leave 0–255 until the final clamp.
  const int64_t mid = (hi + lo) / 2, F = (hi - lo) * (hi - lo) / 4;
  for (int k = 0; k < 4; ++k) {
    const int64_t t = out[k] - mid;
    out[k] += 2 * t * (F - t * t) / F;
  }
}

struct Cell {
  int64_t out[4];
  SmoothingModelOutcome outcome;
};

// act sums the four differences around the centre cell. A cell with no matching rule keeps its
// values as SMOOTHING_KEEP_OTHER.
Cell chooseRule(const Block& b, bool strong, bool gentle, int64_t limit,
                const SmoothingModelRules& rules) {
  const int64_t tl = b[1][1], tr = b[1][2], bl = b[2][1], br = b[2][2];
  const int64_t act = std::llabs(tl - bl) + std::llabs(tl - tr) + std::llabs(bl - br) +
                      std::llabs(tr - br);
  Cell cell{{tl, tr, bl, br}, SMOOTHING_KEEP_OTHER};
  const auto flatten = [&](SmoothingModelOutcome why) {
    // The mean is floored, so negative sums never round toward zero.
    const int64_t m = floorDiv(tl + tr + bl + br, 4);
    cell = {{m, m, m, m}, why};
  };
  const auto edge = [&] {
    if (act > rules.edgeAbove && cleanEdge(b, rules)) {
      const bool contrast = act > rules.contrastAbove;
      fit(b, contrast, cell.out);
      cell.outcome = contrast ? SMOOTHING_FIT_CONTRAST : SMOOTHING_FIT;
      return true;
    }
    return false;
  };
  if (!strong) {
    if (act < rules.keepBelow) {
      cell.outcome = SMOOTHING_KEEP_QUIET;
    } else if (act > limit && textured(b, rules)) {
      cell.outcome = SMOOTHING_KEEP_TEXTURE;
    } else if (!edge() && gentle && busy(b, rules)) {
      flatten(SMOOTHING_MEAN_BUSY);
    }
    return cell;
  }
  // In strong mode, texture is checked before quietness, and a quiet cell is flattened instead of
  // kept.
  if (act > limit && textured(b, rules)) {
    cell.outcome = SMOOTHING_KEEP_TEXTURE;
  } else if (act <= rules.meanUpTo) {
    flatten(SMOOTHING_MEAN_QUIET);
  } else if (!edge() && busy(b, rules)) {
    flatten(SMOOTHING_MEAN_BUSY);
  }
  return cell;
}

}  // namespace

SmoothingModelResult SmoothingModel(const std::vector<uint8_t>& pixels, uint32_t width,
                                    uint32_t height, uint32_t stride, uint32_t bytesPerPixel,
                                    bool strong, float measure, const SmoothingModelRules& rules) {
  SmoothingModelResult result;
  result.pixels = pixels;
  // Small images skip smoothing entirely, so outcomes stay at zero.
  if (width <= 160 || height <= 10) {
    result.sizeClass = 2;
    return result;
  }
  const int64_t W = width, H = height, pixelCount = W * H;
  // Up to 19,200 pixels gives class 2, up to 76,800 gives class 1, and anything larger gives class
  // 0.
  result.sizeClass = pixelCount <= 19200 ? 2 : pixelCount <= 76800 ? 1 : 0;
  const bool colour = bytesPerPixel == 3;
  const int64_t bpp = colour ? 3 : 1;
  const bool gentle = double(measure) > rules.gentleAbove;
  const int64_t limit = pixelCount / rules.limitDivisor + rules.limitOffset;

  // Row values (gray byte or luma) and the colour differences the store adds back.
  std::vector<int64_t> v(size_t(W * H)), d0(v.size()), d2(v.size());
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      const uint8_t* p = &pixels[size_t(y * stride + x * bpp)];
      const size_t i = size_t(y * W + x);
      if (!colour) {
        v[i] = p[0];
        continue;
      }
      // The luma weights byte 1 twice. The differences are halved with an offset of 256 and then
      // doubled back, so an odd difference loses its low bit: byte 0 at 5 and byte 1 at 2 give d0
      // = 2.
      v[i] = (p[0] + 2 * p[1] + p[2]) >> 2;
      const int64_t first = (p[2] - p[1] + 256) >> 1, second = (p[0] - p[1] + 256) >> 1;
      d0[i] = 2 * second - 256;
      d2[i] = 2 * first - 256;
    }
  const auto value = [&](int64_t y, int64_t x) { return v[size_t(y * W + x)]; };

  // Replacements of every cell (top-left at row r, column x) of every pass.
  std::vector<Cell> cells(size_t(W * H));
  // Only cells whose top-left is in 1..H−3 and 1..W−3 are filled, so each 4×4 block stays inside
  // the image.
  for (int64_t r = 1; r <= H - 3; ++r)
    for (int64_t x = 1; x <= W - 3; ++x) {
      Block b;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) b[i][j] = value(r - 1 + i, x - 1 + j);
      Cell& cell = cells[size_t(r * W + x)];
      cell = chooseRule(b, strong, gentle, limit, rules);
      result.outcomes[cell.outcome]++;
    }

  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      int64_t sum = 0;
      // Pixel (y, x) lies in the cells with top-left in {y−1, y}×{x−1, x}. Index 2 × (y − pass) +
      // (x − c) picks tl, tr, bl or br in fit's order.
      for (int64_t pass = y - 1; pass <= y; ++pass)
        for (int64_t c = x - 1; c <= x; ++c) {
          const bool exists = y >= 1 && y <= H - 2 && pass >= 1 && pass <= H - 3 && c >= 1 &&
                              c <= W - 3;
          // A border pixel gets four copies of its own value, so it comes back unchanged.
          sum += exists ? cells[size_t(pass * W + c)].out[2 * (y - pass) + (x - c)] : value(y, x);
        }
      uint8_t* p = &result.pixels[size_t(y * stride + x * bpp)];
      if (!colour) {
        p[0] = uint8_t(clampByte(floorDiv(sum, 4)));
        continue;
      }
      const size_t i = size_t(y * W + x);
      // Four times the luma is about 4 × byte1 + d0 + d2, so removing the differences recovers
      // byte 1. For example, pixel 10, 20, 30 gives v 20, d0 −10 and d2 10, so g is 20 and the
      // bytes return as 10, 20, 30.
      const int64_t g = (sum - d0[i] - d2[i]) / 4;  // truncating
      p[0] = uint8_t(clampByte(g + d0[i]));
      p[1] = uint8_t(clampByte(g));
      p[2] = uint8_t(clampByte(g + d2[i]));
    }
  return result;
}
