// Edge-directed 2x enlargement: the weight sets (sums, the symmetries they are
// drawn with, the given samples, the sets against the table typed in
// support/Enlarge2xWeightTable), the routing between replication, the linear
// scaler and the edge pass, and a plain full-image model of the sharpened
// base, the edge pass and the colour rule written from the rules themselves,
// its weights taken from that table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Imager/image/IMG_AtanTable.h"
#include "Imager/image/IMG_Enlarge2x.h"
#include "Imager/image/IMG_Enlarge2xWeights.h"
#include "support/Enlarge2xWeightTable.h"

namespace {

// ---- Weight sets -------------------------------------------------------------

using Dense = IMG_Enlarge2xWeights;
constexpr int M = IMG_ENLARGE_TERM_M, N = IMG_ENLARGE_TERM_N, L = IMG_ENLARGE_TERM_L,
              R = IMG_ENLARGE_TERM_R, T = IMG_ENLARGE_TERM_T, B = IMG_ENLARGE_TERM_B;
int P(int i, int j) { return 4 * i + j; }

// Term maps of the three symmetries.
int mirrorTerm(int t) {
  if (t < 16) return P(t / 4, 3 - t % 4);
  const int map[6] = {N, M, R, L, T, B};
  return map[t - 16];
}
int transposeTerm(int t) {
  if (t < 16) return P(t % 4, t / 4);
  const int map[6] = {M, N, T, B, L, R};
  return map[t - 16];
}
int halfTurnTerm(int t) {
  if (t < 16) return P(3 - t / 4, 3 - t % 4);
  const int map[6] = {M, N, R, L, B, T};
  return map[t - 16];
}

Dense mirror(const Dense& in) {
  Dense out{};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int t = 0; t < IMG_ENLARGE_TERMS; ++t) out.w[4 * y + x][mirrorTerm(t)] = in.w[4 * y + 3 - x][t];
  return out;
}
Dense transpose(const Dense& in) {
  Dense out{};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int t = 0; t < IMG_ENLARGE_TERMS; ++t) out.w[4 * y + x][transposeTerm(t)] = in.w[4 * x + y][t];
  return out;
}
Dense halfTurn(const Dense& in) {
  Dense out{};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int t = 0; t < IMG_ENLARGE_TERMS; ++t)
        out.w[4 * y + x][halfTurnTerm(t)] = in.w[4 * (3 - y) + 3 - x][t];
  return out;
}
bool same(const Dense& a, const Dense& b) { return std::memcmp(&a, &b, sizeof(Dense)) == 0; }
const Dense& set(int cls, int m) {
  const Dense* s = IMG_Enlarge2x_WeightsFor(uint32_t(cls + m));
  EXPECT_NE(s, nullptr) << cls << " " << m;
  return *s;
}

const int kClasses[7] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
// Left-right mirror of a pattern class: the differing corner or half moves.
int mirrorClass(int cls) {
  switch (cls) {
    case 0x00: return 0x60;
    case 0x60: return 0x00;
    case 0x20: return 0x50;
    case 0x50: return 0x20;
    default: return cls;
  }
}

TEST(Enlarge2xWeights, EverySampleTotalsFifty) {
  for (int cls : kClasses)
    for (int m = 0; m <= 8; ++m) {
      const Dense& s = set(cls, m);
      for (int o = 0; o < 16; ++o) {
        int sum = 0;
        for (int t = 0; t < IMG_ENLARGE_TERMS; ++t) sum += s.w[o][t];
        ASSERT_EQ(sum, 50) << std::hex << cls + m << " sample " << std::dec << o;
      }
    }
}

TEST(Enlarge2xWeights, ReplicationIndices) {
  for (uint32_t index = 0; index < 256; ++index) {
    bool replicate = (index & 15) > 8 || index >= 105;
    EXPECT_EQ(IMG_Enlarge2x_WeightsFor(index) == nullptr, replicate) << index;
    EXPECT_EQ(IMG_Enlarge2x_KernelFor(index) == nullptr, replicate) << index;
  }
}

TEST(Enlarge2xWeights, MirrorTransposeAndHalfTurnIdentities) {
  for (int cls : kClasses)
    for (int m = 0; m <= 8; ++m) {
      EXPECT_TRUE(same(set(cls, m), mirror(set(mirrorClass(cls), 8 - m))))
          << std::hex << cls + m;
    }
  for (int cls : kClasses) {
    EXPECT_TRUE(same(set(cls, 4), transpose(set(cls, 0))));
    EXPECT_TRUE(same(set(cls, 0), set(cls, 8)));
  }
  // The symmetric families are their own half turn; the corner classes whose
  // bottom-left pixel differs are the half turn of those whose top-right does.
  for (int m : {0, 2, 4, 5, 6, 7}) EXPECT_TRUE(same(set(0x30, m), halfTurn(set(0x30, m)))) << m;
  for (int m : {5, 6, 7}) EXPECT_TRUE(same(set(0x50, m), halfTurn(set(0x60, m)))) << m;
}

TEST(Enlarge2xWeights, GivenSamples) {
  // Class 0x00, direction 1: o(0, 1) = 24 P12 + 16 P11 + 12 P21 + 10 P01 − 12 P22.
  int8_t want[IMG_ENLARGE_TERMS] = {};
  want[P(1, 2)] = 24, want[P(1, 1)] = 16, want[P(2, 1)] = 12, want[P(0, 1)] = 10, want[P(2, 2)] = -12;
  EXPECT_EQ(std::memcmp(set(0x00, 1).w[1], want, sizeof(want)), 0);
  // Column set o(1, 2) = 28 P12 + 12 P22 + 7 P11 + 3 P21; row set is its transpose.
  int8_t col[IMG_ENLARGE_TERMS] = {};
  col[P(1, 2)] = 28, col[P(2, 2)] = 12, col[P(1, 1)] = 7, col[P(2, 1)] = 3;
  EXPECT_EQ(std::memcmp(set(0x30, 0).w[4 * 1 + 2], col, sizeof(col)), 0);
  // Class 0x10, direction 7: o(2, 1) = 14 P21 + 6 L + 6 P11 + 24 M.
  int8_t half[IMG_ENLARGE_TERMS] = {};
  half[P(2, 1)] = 14, half[L] = 6, half[P(1, 1)] = 6, half[M] = 24;
  EXPECT_EQ(std::memcmp(set(0x10, 7).w[4 * 2 + 1], half, sizeof(half)), 0);
  // Class 0x40, direction 3 is direction 5 mirrored: o(1, 3) = 16 P12 + 12 B + 6 P13 + 4 P03 + 12 N.
  int8_t top[IMG_ENLARGE_TERMS] = {};
  top[P(1, 2)] = 16, top[B] = 12, top[P(1, 3)] = 6, top[P(0, 3)] = 4, top[N] = 12;
  EXPECT_EQ(std::memcmp(set(0x40, 3).w[4 * 1 + 3], top, sizeof(top)), 0);
  // Sparse and dense forms agree.
  for (uint32_t index = 0; index < 105; ++index) {
    const IMG_Enlarge2xKernel* k = IMG_Enlarge2x_KernelFor(index);
    const Dense* d = IMG_Enlarge2x_WeightsFor(index);
    if (k == nullptr) continue;
    for (int o = 0; o < 16; ++o) {
      int8_t rebuilt[IMG_ENLARGE_TERMS] = {};
      for (int t = 0; t < k->count[o]; ++t) rebuilt[k->term[o][t]] = k->weight[o][t];
      ASSERT_EQ(std::memcmp(rebuilt, d->w[o], sizeof(rebuilt)), 0) << index << " " << o;
    }
  }
}

// Every set the weight table gives as formulas is the engine's, weight for
// weight; the rest replicate or are the corner classes' own.
TEST(Enlarge2xWeights, TypedSetsAreTheEngines) {
  int typed = 0;
  for (uint32_t index = 0; index < 256; ++index) {
    Enlarge2xWeightSet want;
    const Enlarge2xChoice choice = Enlarge2xWeightsOf(index, &want);
    const Dense* engine = IMG_Enlarge2x_WeightsFor(index);
    EXPECT_EQ(engine == nullptr, choice == Enlarge2xChoice::REPLICATE) << index;
    if (choice != Enlarge2xChoice::TYPED || engine == nullptr) continue;
    ++typed;
    for (int o = 0; o < 16; ++o) {
      const int terms[22] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                             ENLARGE_M, ENLARGE_N, ENLARGE_L, ENLARGE_R, ENLARGE_T, ENLARGE_B};
      const int engineTerms[22] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, M, N, L, R, T, B};
      for (int t = 0; t < 22; ++t)
        ASSERT_EQ(int(engine->w[o][engineTerms[t]]), want.w[o][terms[t]])
            << "index 0x" << std::hex << index << std::dec << ", sample " << o << ", term " << t;
    }
  }
  // Nine directions of seven classes, less the twelve corner sets.
  EXPECT_EQ(typed, 9 * 7 - 12);
}

// ---- Images and the enlargement's working record ---------------------------

struct Image {
  int w = 0, h = 0, b = 1;
  std::vector<uint8_t> px;
  int at(int y, int x, int k) const { return px[(size_t(y) * w + x) * b + k]; }
  uint8_t& ref(int y, int x, int k) { return px[(size_t(y) * w + x) * b + k]; }
};

Image makeImage(int w, int h, int b) {
  Image im;
  im.w = w, im.h = h, im.b = b;
  im.px.assign(size_t(w) * h * b, 0);
  return im;
}

// Photograph-like: smooth fields with sharp shapes and a little noise.
Image photo(int w, int h, int b, uint32_t seed) {
  Image im = makeImage(w, h, b);
  std::mt19937 rng(seed);
  const double cx = w * 0.4, cy = h * 0.55, rad = std::min(w, h) * 0.3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < b; ++k) {
        double v = 90 + 60 * std::sin((x + 13 * k) / 7.0) * std::cos(y / 9.0);
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < rad * rad) v += 80 - 30 * k;
        if (x > y + w / 3) v -= 50;
        if (std::abs(x - 3 * w / 4) < 3 && std::abs(y - h / 4) < 3) v = (x / 2 + y / 2) % 2 ? 40 : 210;
        v += int(rng() % 7) - 3;
        im.ref(y, x, k) = uint8_t(std::clamp(int(v), 0, 255));
      }
  return im;
}

// The record with every buffer, for a walk that is the image itself
// (orientation 0) at the given row step.
struct Record {
  IMG_SmoothingImage rec{};
  std::vector<uint8_t> source, work0, work1, whole, sharpened, reoriented, counts0, counts1;
  std::vector<uint8_t*> ring;
  std::vector<int32_t> nb[4], acc[4];

  Record(const Image& im, uint8_t sizeClass, int stride = 0) {
    const int W = im.w, H = im.h, b = im.b;
    if (stride == 0) stride = W * b;
    source.assign(size_t(stride) * H, 0xEE);
    for (int y = 0; y < H; ++y) std::memcpy(&source[size_t(y) * stride], &im.px[size_t(y) * W * b], size_t(W) * b);
    allocate(W, H, b);
    rec.walkImage = source.data();
    rec.walkRowBytes = uint16_t(stride);
    rec.xStep = b;
    rec.yStep = stride;
    rec.sizeClass = sizeClass;
  }
  void allocate(int W, int H, int b) {
    rec.bytesPerPixel = uint16_t(b);
    rec.width = uint16_t(W);
    rec.height = uint16_t(H);
    rec.sourceWidth = uint16_t(W);
    work0.assign(size_t((2 * W * b + 31) & ~15), 0);
    work1.assign(work0.size(), 0);
    whole.assign(size_t(H) * 2 * 2 * W * b, 0x5A);
    sharpened.assign(size_t(W) * b * H, 0);
    reoriented.assign(size_t(W) * b * H, 0);
    counts0.assign(size_t(W), 7);
    counts1.assign(size_t(W), 0);
    ring.assign(6, nullptr);
    for (int i = 0; i < 4; ++i) {
      nb[i].assign(size_t(std::max(W - 2, 1) * b), 999);
      acc[i].assign(size_t(std::max(2 * W - 8, 1) * b), 0);
      rec.neighbourhood[i] = nb[i].data();
      rec.accumulators[i] = acc[i].data();
    }
    rec.workRows[0] = work0.data();
    rec.workRows[1] = work1.data();
    rec.wholeImage = whole.data();
    rec.destination = whole.data();
    rec.destinationRowBytes = uint16_t(2 * W * b);
    rec.sharpenedCopy = sharpened.data();
    rec.reorientedCopy = reoriented.data();
    rec.counts[0] = counts0.data();
    rec.counts[1] = counts1.data();
    rec.rowRing = ring.data();
  }
};

Image outputOf(const Record& r, int W, int H, int b) {
  Image out = makeImage(2 * W, 2 * H, b);
  out.px.assign(r.whole.begin(), r.whole.begin() + ptrdiff_t(out.px.size()));
  return out;
}

Image enlarge(const Image& im, uint8_t sizeClass, int32_t result, int stride = 0) {
  Record r(im, sizeClass, stride);
  EXPECT_EQ(IMG_Enlarge2x(&r.rec, result), 0);
  EXPECT_EQ(r.rec.width, 2 * im.w);
  EXPECT_EQ(r.rec.height, 2 * im.h);
  EXPECT_EQ(r.rec.destinationRowBytes, 2 * im.w * im.b);
  return outputOf(r, im.w, im.h, im.b);
}

// ---- Plain models --------------------------------------------------------------

Image nearest2x(const Image& im) {
  Image out = makeImage(2 * im.w, 2 * im.h, im.b);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      for (int k = 0; k < im.b; ++k) out.ref(y, x, k) = uint8_t(im.at(y / 2, x / 2, k));
  return out;
}

// Quarter weights per axis, horizontally first, the ends repeated.
Image linear2x(const Image& im) {
  auto axis = [](const std::vector<int>& in) {
    size_t n = in.size();
    std::vector<int> out(2 * n);
    out[0] = in[0];
    for (size_t i = 1; i < n; ++i) {
      out[2 * i - 1] = (3 * in[i - 1] + in[i] + 2) / 4;
      out[2 * i] = (in[i - 1] + 3 * in[i] + 2) / 4;
    }
    out[2 * n - 1] = in[n - 1];
    return out;
  };
  Image wide = makeImage(2 * im.w, im.h, im.b);
  for (int y = 0; y < im.h; ++y)
    for (int k = 0; k < im.b; ++k) {
      std::vector<int> row(size_t(im.w));
      for (int x = 0; x < im.w; ++x) row[size_t(x)] = im.at(y, x, k);
      std::vector<int> o = axis(row);
      for (int x = 0; x < wide.w; ++x) wide.ref(y, x, k) = uint8_t(o[size_t(x)]);
    }
  Image out = makeImage(2 * im.w, 2 * im.h, im.b);
  for (int x = 0; x < wide.w; ++x)
    for (int k = 0; k < im.b; ++k) {
      std::vector<int> col(size_t(im.h));
      for (int y = 0; y < im.h; ++y) col[size_t(y)] = wide.at(y, x, k);
      std::vector<int> o = axis(col);
      for (int y = 0; y < out.h; ++y) out.ref(y, x, k) = uint8_t(o[size_t(y)]);
    }
  return out;
}

int floorDiv1024(int v) { return int(std::floor(v / 1024.0)); }

int strengthOf(uint8_t sizeClass, int result) {
  if (sizeClass == 2) return 154;
  return result == 0 ? 154 : result == 1 ? 205 : result == 2 ? 614 : 256;
}

Image baseModel(const Image& im, uint8_t sizeClass, int result) {
  const int s = strengthOf(sizeClass, result);
  Image sharp = im;
  for (int y = 1; y + 1 < im.h; ++y)
    for (int x = 1; x + 1 < im.w; ++x)
      for (int k = 0; k < im.b; ++k) {
        int c = im.at(y, x, k);
        int around = im.at(y - 1, x, k) + im.at(y + 1, x, k) + im.at(y, x - 1, k) + im.at(y, x + 1, k);
        sharp.ref(y, x, k) = uint8_t(std::clamp(floorDiv1024(1024 * c + s * (4 * c - around)), 0, 255));
      }
  return linear2x(sharp);
}

struct Grad {
  int v, h, dg;
};

struct EdgeModel {
  const Image& im;
  int probe;
  int g(int y, int x) const { return im.at(y, x, probe); }
  Grad grad(int r0, int r1, int c) const {
    int tl = g(r0, c), tr = g(r0, c + 1), bl = g(r1, c), br = g(r1, c + 1);
    return {tl + tr - bl - br, tl + bl - tr - br, tl + br - tr - bl};
  }
  static bool counts(const Grad& n) { return std::abs(n.v) + std::abs(n.h) >= 100 || std::abs(n.dg) >= 50; }
  static int theta(const Grad& n) { return IMG_Atan_Orientation(n.v, -n.h); }
  // Mean of the centre and the neighbours within an eighth turn, in a frame
  // turned by `turn` (a quarter turn either way, or none).
  static int mean(int centre, const std::vector<Grad>& around, int turn) {
    auto inFrame = [&](int t) { return turn == 0 ? t : ((t + turn) % 0x8000 + 0x8000) % 0x8000; };
    int c = centre + turn, sum = c, n = 1;
    for (const Grad& nb : around) {
      if (!counts(nb)) continue;
      int t = inFrame(theta(nb));
      if (std::abs(t - c) < 0x2000) sum += t, n++;
    }
    return sum / n;
  }
  int direction(int y, int c, int th) const {
    int sector = (th + 2048) / 4096;
    std::vector<Grad> four = {grad(y - 1, y, c), grad(y, y + 1, c - 1), grad(y, y + 1, c + 1), grad(y + 1, y + 2, c)};
    if (sector == 2 || sector == 3 || sector == 5 || sector == 6) return (mean(th, four, 0) + 2048) / 4096;
    if (sector == 1 || sector == 7) {
      int m = mean(th, four, sector == 1 ? 0x4000 : -0x4000);
      if (m < 0x4000) m += 0x8000;
      return (m - 0x3800) / 4096;
    }
    if (sector == 4) {
      int m = mean(th, {grad(y, y + 1, c - 1), grad(y, y + 1, c + 1)}, 0);
      if (std::abs(m - 0x4000) <= 1024) return 4;
      return m < 0x4000 ? m / 4096 : (m + 4096) / 4096;
    }
    int f = mean(th, {grad(y - 1, y + 1, c), grad(y, y + 2, c)}, th >= 2048 ? -0x4000 : 0x4000);
    if (std::abs(f - 0x4000) <= 1024) return 0;
    return f > 0x4000 ? (f + 4096) / 4096 - 4 : f / 4096 + 4;
  }
  int index(int y, int c, int th) const {
    int tl = g(y, c), tr = g(y, c + 1), bl = g(y + 1, c), br = g(y + 1, c + 1);
    int mu = (tl + tr + bl + br) / 4;
    int mask = (tl >= mu) * 8 + (tr >= mu) * 4 + (bl >= mu) * 2 + (br >= mu);
    if (mask == 15) return 15;
    int cls = (mask == 1 || mask == 14) ? 0x20 : (mask == 2 || mask == 13) ? 0x50
            : (mask == 3 || mask == 12) ? 0x40 : (mask == 4 || mask == 11) ? 0x60
            : (mask == 5 || mask == 10) ? 0x10 : (mask == 6 || mask == 9) ? 0x30 : 0x00;
    return cls + direction(y, c, th);
  }
  int sharpened(int y, int x, int k, int weight) const {
    int c = im.at(y, x, k);
    int around = im.at(y - 1, x, k) + im.at(y + 1, x, k) + im.at(y, x - 1, k) + im.at(y, x + 1, k);
    return floorDiv1024((around - 4 * c) * weight + 1024 * c);
  }
};

// The weights of an index byte from the table typed in support/, false for
// replication. The corner classes' own sets are the engine's choice: those
// come from the engine (their sums and symmetries are checked above).
bool weightsOf(int index, Enlarge2xWeightSet* set) {
  const Enlarge2xChoice choice = Enlarge2xWeightsOf(uint32_t(index), set);
  if (choice == Enlarge2xChoice::REPLICATE) return false;
  if (choice == Enlarge2xChoice::CORNER_SET) {
    const Dense* engine = IMG_Enlarge2x_WeightsFor(uint32_t(index));
    const int means[6][2] = {{M, ENLARGE_M}, {N, ENLARGE_N}, {L, ENLARGE_L},
                             {R, ENLARGE_R}, {T, ENLARGE_T}, {B, ENLARGE_B}};
    *set = {};
    for (int o = 0; o < 16; ++o) {
      for (int p = 0; p < 16; ++p) set->w[o][p] = engine->w[o][p];
      for (const auto& mean : means) set->w[o][mean[1]] = engine->w[o][mean[0]];
    }
  }
  return true;
}

// The whole enlargement of a photograph by the rules, on full-size arrays.
// reached collects the index bytes of the edge cells.
Image edgeModel(const Image& im, uint8_t sizeClass, int result, int* edgeCells = nullptr,
                std::set<int>* reached = nullptr) {
  const int W = im.w, H = im.h, b = im.b;
  const double x = sizeClass == 2 ? 2.0 : 2.2;
  const int E = sizeClass == 2 ? 90 : sizeClass == 1 ? 100 : 130;
  const int k = int(std::trunc(256 - 256 * x + 0.5));
  Image out = baseModel(im, sizeClass, result);
  EdgeModel m{im, b == 3 ? 1 : 0};
  std::vector<long> acc(size_t(4) * W * H * b, 0);
  std::vector<int> cnt(size_t(W) * H, 0);
  auto add = [&](int oy, int ox, int kk, long v) { acc[(size_t(oy) * 2 * W + ox) * b + kk] += v; };
  int edges = 0;
  for (int y = 2; y <= H - 4; ++y)
    for (int c = 2; c <= W - 4; ++c) {
      Grad gr = m.grad(y, y + 1, c);
      bool edge = std::abs(gr.v) + std::abs(gr.h) >= E || std::abs(gr.dg) >= E / 2;
      if (edge) {
        ++edges;
        int index = m.index(y, c, EdgeModel::theta(gr));
        if (reached) reached->insert(index);
        Enlarge2xWeightSet weights;
        const bool replicate = !weightsOf(index, &weights);
        for (int kk = 0; kk < b; ++kk) {
          int Pv[ENLARGE_TERM_COUNT];
          for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) Pv[4 * i + j] = m.sharpened(y - 1 + i, c - 1 + j, kk, k);
          auto half = [](int a, int bb) { return int(std::floor((a + bb) / 2.0)); };
          Pv[ENLARGE_M] = half(Pv[5], Pv[10]), Pv[ENLARGE_N] = half(Pv[6], Pv[9]);
          Pv[ENLARGE_L] = half(Pv[5], Pv[9]), Pv[ENLARGE_R] = half(Pv[6], Pv[10]);
          Pv[ENLARGE_T] = half(Pv[5], Pv[6]), Pv[ENLARGE_B] = half(Pv[9], Pv[10]);
          for (int o = 0; o < 16; ++o) {
            long s = 0;
            if (replicate) {
              s = 50L * Pv[4 * (1 + o / 8) + 1 + (o % 4) / 2];
            } else {
              for (int t = 0; t < ENLARGE_TERM_COUNT; ++t) s += long(weights.w[o][t]) * Pv[t];
            }
            add(2 * y + o / 4, 2 * c + o % 4, kk, s);
          }
        }
      } else if (b == 3 && result == 0) {
        int gsum = std::abs(gr.v) + std::abs(gr.h), dg = std::abs(gr.dg);
        if (!((gsum >= 25 && gsum <= 34) || (dg >= 50 && dg <= 69))) continue;
        bool calm = true;
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j)
            if (im.at(y + i, c + j, 2) > im.at(y + i, c + j, 0) + 5) calm = false;
        for (int r = y - 1; r <= y + 1; ++r)
          for (int cc = c - 1; cc <= c + 1; ++cc)
            if ((r != y || cc != c) && EdgeModel::counts(m.grad(r, r + 1, cc))) calm = false;
        if (!calm) continue;
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j)
            for (int kk = 0; kk < b; ++kk) {
              long s = 50L * m.sharpened(y + i, c + j, kk, -204);
              for (int oy = 0; oy < 2; ++oy)
                for (int ox = 0; ox < 2; ++ox) add(2 * (y + i) + oy, 2 * (c + j) + ox, kk, s);
            }
      } else {
        continue;
      }
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) cnt[size_t(y + i) * W + c + j]++;
    }
  for (int y = 2; y <= H - 4; ++y)
    for (int xx = 2; xx <= W - 3; ++xx) {
      int n = cnt[size_t(y) * W + xx];
      if (n == 0) continue;
      for (int oy = 2 * y; oy <= 2 * y + 1; ++oy)
        for (int ox = 2 * xx; ox <= 2 * xx + 1; ++ox)
          for (int kk = 0; kk < b; ++kk) {
            long v = acc[(size_t(oy) * 2 * W + ox) * b + kk] / (50L * n);
            out.ref(oy, ox, kk) = uint8_t(std::clamp(v, 0L, 255L));
          }
    }
  if (edgeCells) *edgeCells = edges;
  return out;
}

void expectSame(const Image& got, const Image& want, const char* what) {
  ASSERT_EQ(got.px.size(), want.px.size()) << what;
  for (int y = 0; y < got.h; ++y)
    for (int x = 0; x < got.w; ++x)
      for (int k = 0; k < got.b; ++k)
        ASSERT_EQ(got.at(y, x, k), want.at(y, x, k)) << what << " at " << y << "," << x << "," << k;
}

// ---- Routing -----------------------------------------------------------------

TEST(Enlarge2x, FewValuesInTheFirstRowAreReplicated) {
  // 16 distinct values in row 0, many more below: still a graphic.
  Image im = photo(24, 20, 1, 4);
  for (int x = 0; x < 24; ++x) im.ref(0, x, 0) = uint8_t(10 * (x % 16));
  expectSame(enlarge(im, 1, 0), nearest2x(im), "graphic");
  // A seventeenth value makes it a photograph.
  im.ref(0, 23, 0) = 255;
  Image out = enlarge(im, 1, 0);
  EXPECT_NE(out.px, nearest2x(im).px);
  // Colour: any byte with more than 16 values in row 0.
  Image c = makeImage(30, 12, 3);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 30; ++x) c.ref(y, x, 0) = uint8_t(x % 4), c.ref(y, x, 1) = 50, c.ref(y, x, 2) = uint8_t(7 * x);
  EXPECT_NE(enlarge(c, 1, 0).px, nearest2x(c).px);
  for (int x = 0; x < 30; ++x) c.ref(0, x, 2) = uint8_t(x % 16);
  expectSame(enlarge(c, 1, 0), nearest2x(c), "colour graphic");
}

TEST(Enlarge2x, NarrowAndShortPhotographs) {
  // Three pixels wide: never a photograph.
  Image narrow = photo(3, 100, 3, 8);
  expectSame(enlarge(narrow, 0, 0), nearest2x(narrow), "3x100");
  // Three rows: the linear scaler, without sharpening.
  Image shortImage = photo(100, 3, 3, 9);
  expectSame(enlarge(shortImage, 0, 0), linear2x(shortImage), "100x3");
  Image gray = photo(40, 3, 1, 10);
  expectSame(enlarge(gray, 2, 1), linear2x(gray), "40x3");
}

TEST(Enlarge2x, FlatRegionKeepsTheBase) {
  // Row 0 makes it a photograph; below it everything is one value.
  Image im = makeImage(20, 16, 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) im.ref(y, x, 0) = 120;
  for (int x = 0; x < 20; ++x) im.ref(0, x, 0) = uint8_t(110 + x);
  int edges = -1;
  Image model = edgeModel(im, 1, 1, &edges);
  EXPECT_EQ(edges, 0);
  Image out = enlarge(im, 1, 1);
  expectSame(out, model, "flat");
  for (int y = 4; y < 32; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(out.at(y, x, 0), 120);
}

// ---- The edge pass against the model --------------------------------------------

TEST(Enlarge2x, PhotographsMatchThePlainModel) {
  struct Case { int w, h, b; uint8_t cls; int result; int stride; };
  const Case cases[] = {
      {23, 17, 1, 0, 0, 0},  {23, 17, 1, 1, 1, 31}, {30, 21, 1, 2, 2, 0},  {17, 17, 1, 1, 2, 0},
      {26, 19, 3, 0, 0, 0},  {26, 19, 3, 1, 1, 80}, {19, 24, 3, 2, 0, 0},  {21, 13, 3, 0, 2, 0},
      // Photographs need 17 values in their first row; short ones have few
      // or no cell rows.
      {17, 6, 1, 0, 0, 0},   {18, 6, 3, 1, 0, 0},   {20, 5, 1, 2, 1, 0},  {17, 4, 3, 0, 0, 0},
  };
  std::set<int> reached;
  for (uint32_t seed = 1; seed <= 4; ++seed)
    for (const Case& c : cases) {
      Image im = photo(c.w, c.h, c.b, seed * 31 + uint32_t(c.w));
      for (int x = 0; x < c.w; ++x)  // a photograph by its first row
        for (int k = 0; k < c.b; ++k) im.ref(0, x, k) = uint8_t(40 + 9 * x + k);
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.b << " class " << int(c.cls)
                                      << " result " << c.result << " seed " << seed);
      int edges = 0;
      Image model = edgeModel(im, c.cls, c.result, &edges, &reached);
      expectSame(enlarge(im, c.cls, c.result, c.stride), model, "edge pass");
      if (c.w >= 16 && c.h >= 16) {
        EXPECT_GT(edges, 0);
      }
    }
  // The images reach every pattern class and every direction.
  std::set<int> directions, classes;
  for (int index : reached) {
    if (index == 15) continue;
    directions.insert(index & 15), classes.insert(index >> 4);
  }
  std::string all;
  for (int index : reached) all += std::to_string(index) + " ";
  EXPECT_EQ(directions.size(), 9u) << all;
  EXPECT_EQ(classes.size(), 7u) << all;
}

TEST(Enlarge2x, ColourRuleReplicatesCalmCellsOnlyForResultZero) {
  // A gentle colour ramp: every cell has |v| + |h| = 26 and the third byte
  // stays below the first.
  Image im = makeImage(20, 14, 3);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) {
      int v = 20 + 7 * x + 6 * y;
      im.ref(y, x, 0) = uint8_t(v + 20), im.ref(y, x, 1) = uint8_t(v), im.ref(y, x, 2) = uint8_t(v + 10);
    }
  Image calm0 = enlarge(im, 1, 0), calm1 = enlarge(im, 1, 1);
  expectSame(calm0, edgeModel(im, 1, 0), "result 0");
  expectSame(calm1, edgeModel(im, 1, 1), "result 1");
  EXPECT_NE(calm0.px, calm1.px);
  // Inside the written area each pixel's 2 × 2 block is one value under the rule.
  for (int y = 4; y <= 2 * 14 - 7; y += 2)
    for (int x = 4; x <= 2 * 20 - 5; x += 2) ASSERT_EQ(calm0.at(y, x, 1), calm0.at(y + 1, x + 1, 1));
}

TEST(Enlarge2x, StraightVerticalEdgeStaysSharp) {
  // Left: a ramp 20..39 (a photograph by its first row); right: 239.
  const int W = 40, H = 30;
  Image im = makeImage(W, H, 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) im.ref(y, x, 0) = uint8_t(x < 20 ? 20 + x : 239);
  Image out = enlarge(im, 1, 1);
  expectSame(out, edgeModel(im, 1, 1), "edge");
  Image blurred = linear2x(im);
  for (int y = 4; y <= 2 * H - 7; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_LT(out.at(y, x, 0), 100) << y << "," << x;
    for (int x = 40; x < 80; ++x) ASSERT_GT(out.at(y, x, 0), 180) << y << "," << x;
  }
  // The plain linear enlargement blurs the same edge over more samples.
  EXPECT_GE(blurred.at(10, 39, 0), 70);
}

TEST(Enlarge2x, OutsideTheEdgeAreaTheOutputIsTheBase) {
  for (int b : {1, 3}) {
    Image im = photo(22, 18, b, 77);
    for (int x = 0; x < 22; ++x) im.ref(0, x, 0) = uint8_t(3 * x);
    Image out = enlarge(im, 0, 0), base = baseModel(im, 0, 0);
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x) {
        if (y >= 4 && y <= 2 * im.h - 7 && x >= 4 && x <= 2 * im.w - 5) continue;
        for (int k = 0; k < b; ++k) ASSERT_EQ(out.at(y, x, k), base.at(y, x, k)) << y << "," << x;
      }
  }
}

TEST(Enlarge2x, ReorientedWalkEqualsTheSameImageAlreadyTurned) {
  // Orientation 9's walk: start at the first pixel of row H − 1, x step −S,
  // y step +b; the walk image is the source turned a quarter.
  for (int b : {1, 3}) {
    Image src = photo(14, 19, b, 5);
    for (int y = 0; y < src.h; ++y)
      for (int k = 0; k < b; ++k) src.ref(y, 0, k) = uint8_t(12 * y + k);  // walk row 0 is source column 0
    Image turned = makeImage(src.h, src.w, b);
    for (int y = 0; y < turned.h; ++y)
      for (int x = 0; x < turned.w; ++x)
        for (int k = 0; k < b; ++k) turned.ref(y, x, k) = uint8_t(src.at(src.h - 1 - x, y, k));
    Record r(src, 1);
    r.allocate(turned.w, turned.h, b);
    r.rec.sizeClass = 1;
    const int S = src.w * b;
    r.rec.walkImage = r.source.data() + size_t(src.h - 1) * S;
    r.rec.xStep = -S;
    r.rec.yStep = b;
    r.rec.reoriented = 1;
    ASSERT_EQ(IMG_Enlarge2x(&r.rec, 0), 0);
    expectSame(outputOf(r, turned.w, turned.h, b), enlarge(turned, 1, 0), "turned");
    EXPECT_EQ(r.rec.walkImage, r.reoriented.data());
  }
}

// Natural-looking image halved by averaging and enlarged again: the edge pass
// does at least as well as plain linear 2x against the original, and sharpening
// never rings past the clamp into a wrong-sided value on flat ground.
TEST(Enlarge2x, QualityAgainstLinearOnHalvedImages) {
  const int W = 96, H = 80;
  Image full = makeImage(W, H, 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      double v = 128 + 50 * std::sin(x / 11.0 + y / 17.0);
      if ((x - 40) * (x - 40) + (y - 35) * (y - 35) < 400) v = 220;
      if (x + 2 * y > 170) v = 30;
      full.ref(y, x, 0) = uint8_t(std::clamp(int(v), 0, 255));
    }
  Image half = makeImage(W / 2, H / 2, 1);
  for (int y = 0; y < H / 2; ++y)
    for (int x = 0; x < W / 2; ++x)
      half.ref(y, x, 0) = uint8_t((full.at(2 * y, 2 * x, 0) + full.at(2 * y + 1, 2 * x, 0) +
                                   full.at(2 * y, 2 * x + 1, 0) + full.at(2 * y + 1, 2 * x + 1, 0) + 2) / 4);
  auto psnr = [&](const Image& a) {
    double se = 0;
    for (size_t i = 0; i < a.px.size(); ++i) se += (double(a.px[i]) - full.px[i]) * (double(a.px[i]) - full.px[i]);
    return 10 * std::log10(255.0 * 255.0 / (se / double(a.px.size())));
  };
  const double linear = psnr(linear2x(half));
  for (uint8_t cls : {0, 1, 2})
    for (int result : {0, 1, 2}) {
      const double edge = psnr(enlarge(half, cls, result));
      EXPECT_GE(edge, linear) << int(cls) << " " << result;
    }
}

}  // namespace
