// The directional weight sets. Seven are drawn directly: the column set, the
// falling-diagonal, shallow-falling and steep-falling sets, the two half-class
// sets (left/right halves along the steep direction, top/bottom halves along
// the shallow one) and, for the corner classes, the three falling-family sets
// of the class whose top-right pixel differs (0x60). The rest follow by
// symmetry:
//   - the row set is the column set transposed (x ↔ y, P(i, j) ↔ P(j, i));
//   - a left-right mirror (o(y, x) from o(y, 3 − x), P(i, j) read as
//     P(i, 3 − j), M ↔ N, L ↔ R) turns falling directions 5, 6, 7 into the
//     rising directions 3, 2, 1 and swaps the corner classes 0x60 ↔ 0x00 and
//     0x50 ↔ 0x20;
//   - a half turn (o(y, x) from o(3 − y, 3 − x), P(i, j) read as
//     P(3 − i, 3 − j), L ↔ R, T ↔ B) keeps the direction and turns class 0x60
//     (top-right differs) into 0x50 (bottom-left differs).
//
// The corner sets start from the symmetric set of their direction. The edge
// cuts the differing corner pixel off the other three, which lie on one side
// of it: their samples stop borrowing from the corner pixel (its weight moves
// to the sample's own pixel), while the corner pixel's samples next to the
// cut lean towards the diagonal mean M of the other side; its inner sample
// next to the pixel it shares a row with follows that pixel and extrapolates
// the gradient of the row below (24 P11 + 16 P12 + 12 P22 + 10 P02 − 12 P21,
// in the mirror 24 P12 + 16 P11 + 12 P21 + 10 P01 − 12 P22).
#include "Imager/image/IMG_Enlarge2xWeights.h"

#include <initializer_list>

namespace {

struct Term {
  int8_t weight;
  uint8_t index;
};

constexpr uint8_t P00 = 0, P01 = 1, P02 = 2, P03 = 3, P10 = 4, P11 = 5, P12 = 6, P13 = 7,
                  P20 = 8, P21 = 9, P22 = 10, P23 = 11, P30 = 12, P31 = 13, P32 = 14, P33 = 15;
constexpr uint8_t M = IMG_ENLARGE_TERM_M, N = IMG_ENLARGE_TERM_N, L = IMG_ENLARGE_TERM_L,
                  R = IMG_ENLARGE_TERM_R, T = IMG_ENLARGE_TERM_T, B = IMG_ENLARGE_TERM_B;

using Sample = std::initializer_list<Term>;

// Samples row by row: o(0, 0), o(0, 1), ..., o(3, 3).
constexpr IMG_Enlarge2xWeights Set(std::initializer_list<Sample> samples) {
  IMG_Enlarge2xWeights s{};
  int i = 0;
  for (const Sample& sample : samples) {
    for (const Term& t : sample) s.w[i][t.index] = static_cast<int8_t>(s.w[i][t.index] + t.weight);
    ++i;
  }
  return s;
}

// A term of the set seen through a symmetry: the point (i, j) of P moves to
// map(i, j); the means follow their pixels.
template <typename Map>
constexpr uint8_t MapTerm(uint8_t term, Map map) {
  if (term < 16) return map(term >> 2, term & 3);
  auto mean = [&](uint8_t a, uint8_t b) -> uint8_t {
    const uint8_t ma = map(a >> 2, a & 3), mb = map(b >> 2, b & 3);
    const uint8_t lo = ma < mb ? ma : mb, hi = ma < mb ? mb : ma;
    if (lo == P11 && hi == P22) return M;
    if (lo == P12 && hi == P21) return N;
    if (lo == P11 && hi == P21) return L;
    if (lo == P12 && hi == P22) return R;
    if (lo == P11 && hi == P12) return T;
    return B;
  };
  switch (term) {
    case M: return mean(P11, P22);
    case N: return mean(P12, P21);
    case L: return mean(P11, P21);
    case R: return mean(P12, P22);
    case T: return mean(P11, P12);
    default: return mean(P21, P22);
  }
}

// o'(y, x) = the mapped formula of o(sampleMap(y, x)).
template <typename SampleMap, typename PointMap>
constexpr IMG_Enlarge2xWeights Transform(const IMG_Enlarge2xWeights& in, SampleMap sampleMap,
                                         PointMap pointMap) {
  IMG_Enlarge2xWeights out{};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int from = sampleMap(y, x);
      for (uint8_t t = 0; t < IMG_ENLARGE_TERMS; ++t) {
        out.w[4 * y + x][MapTerm(t, pointMap)] = in.w[from][t];
      }
    }
  }
  return out;
}

constexpr IMG_Enlarge2xWeights Mirror(const IMG_Enlarge2xWeights& in) {
  return Transform(
      in, [](int y, int x) { return 4 * y + (3 - x); },
      [](int i, int j) { return static_cast<uint8_t>(4 * i + (3 - j)); });
}

constexpr IMG_Enlarge2xWeights Transpose(const IMG_Enlarge2xWeights& in) {
  return Transform(
      in, [](int y, int x) { return 4 * x + y; },
      [](int i, int j) { return static_cast<uint8_t>(4 * j + i); });
}

constexpr IMG_Enlarge2xWeights HalfTurn(const IMG_Enlarge2xWeights& in) {
  return Transform(
      in, [](int y, int x) { return 4 * (3 - y) + (3 - x); },
      [](int i, int j) { return static_cast<uint8_t>(4 * (3 - i) + (3 - j)); });
}

constexpr IMG_Enlarge2xWeights kColumn = Set({
    {{32, P11}, {10, P00}, {8, P10}}, {{32, P11}, {10, P01}, {8, P12}},
    {{32, P12}, {10, P02}, {8, P11}}, {{32, P12}, {10, P03}, {8, P13}},
    {{28, P11}, {12, P21}, {7, P10}, {3, P20}}, {{28, P11}, {12, P21}, {7, P12}, {3, P22}},
    {{28, P12}, {12, P22}, {7, P11}, {3, P21}}, {{28, P12}, {12, P22}, {7, P13}, {3, P23}},
    {{28, P21}, {12, P11}, {7, P20}, {3, P10}}, {{28, P21}, {12, P11}, {7, P22}, {3, P12}},
    {{28, P22}, {12, P12}, {7, P21}, {3, P11}}, {{28, P22}, {12, P12}, {7, P23}, {3, P13}},
    {{32, P21}, {10, P30}, {8, P20}}, {{32, P21}, {10, P31}, {8, P22}},
    {{32, P22}, {10, P32}, {8, P21}}, {{32, P22}, {10, P33}, {8, P23}},
});

constexpr IMG_Enlarge2xWeights kFalling = Set({
    {{32, P11}, {18, P00}},
    {{28, P11}, {12, P12}, {10, P01}},
    {{28, P12}, {12, P11}, {10, P02}},
    {{32, P12}, {10, P03}, {8, P13}},
    {{28, P11}, {12, P21}, {6, P10}, {4, P00}},
    {{20, P11}, {6, P12}, {6, P21}, {18, M}},
    {{20, P12}, {6, P11}, {6, P22}, {18, M}},
    {{28, P12}, {12, P22}, {6, P23}, {4, P13}},
    {{28, P21}, {12, P11}, {6, P10}, {4, P20}},
    {{20, P21}, {6, P11}, {6, P22}, {18, M}},
    {{20, P22}, {6, P12}, {6, P21}, {18, M}},
    {{28, P22}, {12, P12}, {6, P23}, {4, P33}},
    {{32, P21}, {10, P30}, {8, P20}},
    {{28, P21}, {12, P22}, {10, P31}},
    {{28, P22}, {12, P21}, {10, P32}},
    {{32, P22}, {18, P33}},
});

constexpr IMG_Enlarge2xWeights kShallow = Set({
    {{32, P11}, {18, P00}},
    {{28, P11}, {12, P12}, {10, P01}},
    {{28, P12}, {12, P11}, {10, P02}},
    {{32, P12}, {10, P03}, {8, P13}},
    {{16, P11}, {12, P21}, {6, P10}, {4, P00}, {12, M}},
    {{14, P11}, {6, P12}, {6, P21}, {24, M}},
    {{20, P12}, {6, P11}, {24, M}},
    {{28, P12}, {6, P23}, {4, P13}, {12, M}},
    {{28, P21}, {6, P10}, {4, P20}, {12, M}},
    {{20, P21}, {6, P22}, {24, M}},
    {{14, P22}, {6, P12}, {6, P21}, {24, M}},
    {{16, P22}, {12, P12}, {6, P23}, {4, P33}, {12, M}},
    {{32, P21}, {10, P30}, {8, P20}},
    {{28, P21}, {12, P22}, {10, P31}},
    {{28, P22}, {12, P21}, {10, P32}},
    {{32, P22}, {18, P33}},
});

constexpr IMG_Enlarge2xWeights kSteep = Set({
    {{32, P11}, {18, P00}},
    {{16, P11}, {12, P12}, {10, P01}, {12, M}},
    {{28, P12}, {10, P02}, {12, M}},
    {{32, P12}, {10, P03}, {8, P13}},
    {{28, P11}, {12, P21}, {6, P10}, {4, P00}},
    {{14, P11}, {6, P12}, {6, P21}, {24, M}},
    {{20, P12}, {6, P22}, {24, M}},
    {{28, P12}, {12, P22}, {6, P23}, {4, P13}},
    {{28, P21}, {12, P11}, {6, P10}, {4, P20}},
    {{20, P21}, {6, P11}, {24, M}},
    {{14, P22}, {6, P12}, {6, P21}, {24, M}},
    {{28, P22}, {12, P12}, {6, P23}, {4, P33}},
    {{32, P21}, {10, P30}, {8, P20}},
    {{28, P21}, {10, P31}, {12, M}},
    {{16, P22}, {12, P21}, {10, P32}, {12, M}},
    {{32, P22}, {18, P33}},
});

// Class 0x10 (left and right halves differ), direction 7.
constexpr IMG_Enlarge2xWeights kHalvesSteep = Set({
    {{32, P11}, {18, P00}},
    {{16, P11}, {12, R}, {10, P01}, {12, M}},
    {{16, P12}, {12, R}, {10, P02}, {12, M}},
    {{32, P12}, {10, P03}, {8, P13}},
    {{28, P11}, {12, P21}, {6, P10}, {4, P00}},
    {{14, P11}, {6, R}, {6, P21}, {24, M}},
    {{14, P12}, {6, R}, {6, P22}, {24, M}},
    {{28, P12}, {12, P22}, {6, P23}, {4, P13}},
    {{28, P21}, {12, P11}, {6, P10}, {4, P20}},
    {{14, P21}, {6, L}, {6, P11}, {24, M}},
    {{14, P22}, {6, L}, {6, P12}, {24, M}},
    {{28, P22}, {12, P12}, {6, P23}, {4, P33}},
    {{32, P21}, {10, P30}, {8, P20}},
    {{16, P21}, {12, L}, {10, P31}, {12, M}},
    {{16, P22}, {12, L}, {10, P32}, {12, M}},
    {{32, P22}, {18, P33}},
});

// Class 0x40 (top and bottom halves differ), direction 5.
constexpr IMG_Enlarge2xWeights kHalvesShallow = Set({
    {{32, P11}, {18, P00}},
    {{28, P11}, {12, P12}, {10, P01}},
    {{28, P12}, {12, P11}, {10, P02}},
    {{32, P12}, {10, P03}, {8, P13}},
    {{16, P11}, {12, B}, {6, P10}, {4, P00}, {12, M}},
    {{14, P11}, {6, B}, {6, P12}, {24, M}},
    {{14, P12}, {6, T}, {6, P11}, {24, M}},
    {{16, P12}, {12, T}, {6, P23}, {4, P13}, {12, M}},
    {{16, P21}, {12, B}, {6, P10}, {4, P20}, {12, M}},
    {{14, P21}, {6, B}, {6, P22}, {24, M}},
    {{14, P22}, {6, T}, {6, P21}, {24, M}},
    {{16, P22}, {12, T}, {6, P23}, {4, P33}, {12, M}},
    {{32, P21}, {10, P30}, {8, P20}},
    {{28, P21}, {12, P22}, {10, P31}},
    {{28, P22}, {12, P21}, {10, P32}},
    {{32, P22}, {18, P33}},
});

// Class 0x60 (top-right pixel differs), direction 7.
constexpr IMG_Enlarge2xWeights kCornerSteep = Set({
    {{32, P11}, {18, P00}},
    {{28, P11}, {10, P01}, {12, M}},
    {{24, P11}, {16, P12}, {12, P22}, {10, P02}, {-12, P21}},
    {{32, P12}, {10, P03}, {8, P13}},
    {{28, P11}, {12, P21}, {6, P10}, {4, P00}},
    {{20, P11}, {6, P21}, {24, M}},
    {{12, P12}, {14, P22}, {24, M}},
    {{28, P12}, {12, P22}, {6, P23}, {4, P13}},
    {{28, P21}, {12, P11}, {6, P10}, {4, P20}},
    {{20, P21}, {6, P11}, {24, M}},
    {{20, P22}, {6, P21}, {24, M}},
    {{40, P22}, {6, P23}, {4, P33}},
    {{32, P21}, {10, P30}, {8, P20}},
    {{28, P21}, {10, P31}, {12, M}},
    {{16, P22}, {12, P21}, {10, P32}, {12, M}},
    {{32, P22}, {18, P33}},
});

// Class 0x60, direction 6.
constexpr IMG_Enlarge2xWeights kCornerFalling = Set({
    {{32, P11}, {18, P00}},
    {{40, P11}, {10, P01}},
    {{28, P12}, {12, P11}, {10, P02}},
    {{32, P12}, {10, P03}, {8, P13}},
    {{28, P11}, {12, P21}, {6, P10}, {4, P00}},
    {{26, P11}, {6, P21}, {18, M}},
    {{14, P12}, {6, P11}, {6, P22}, {24, M}},
    {{28, P12}, {12, P22}, {6, P23}, {4, P13}},
    {{28, P21}, {12, P11}, {6, P10}, {4, P20}},
    {{20, P21}, {6, P11}, {6, P22}, {18, M}},
    {{26, P22}, {6, P21}, {18, M}},
    {{40, P22}, {6, P23}, {4, P33}},
    {{32, P21}, {10, P30}, {8, P20}},
    {{28, P21}, {12, P22}, {10, P31}},
    {{28, P22}, {12, P21}, {10, P32}},
    {{32, P22}, {18, P33}},
});

// Class 0x60, direction 5.
constexpr IMG_Enlarge2xWeights kCornerShallow = Set({
    {{32, P11}, {18, P00}},
    {{40, P11}, {10, P01}},
    {{28, P12}, {12, P11}, {10, P02}},
    {{32, P12}, {10, P03}, {8, P13}},
    {{16, P11}, {12, P21}, {6, P10}, {4, P00}, {12, M}},
    {{20, P11}, {6, P21}, {24, M}},
    {{14, P12}, {12, P11}, {24, M}},
    {{22, P12}, {6, P23}, {4, P13}, {18, M}},
    {{28, P21}, {6, P10}, {4, P20}, {12, M}},
    {{20, P21}, {6, P22}, {24, M}},
    {{20, P22}, {6, P21}, {24, M}},
    {{28, P22}, {6, P23}, {4, P33}, {12, M}},
    {{32, P21}, {10, P30}, {8, P20}},
    {{28, P21}, {12, P22}, {10, P31}},
    {{28, P22}, {12, P21}, {10, P32}},
    {{32, P22}, {18, P33}},
});

enum SetId : uint8_t {
  kSetColumn,
  kSetRow,
  kSetFalling,
  kSetRising,
  kSetShallow,
  kSetShallowMirrored,
  kSetSteep,
  kSetSteepMirrored,
  kSetHalves10Dir7,
  kSetHalves10Dir1,
  kSetHalves40Dir5,
  kSetHalves40Dir3,
  kSetCorner60Dir7,
  kSetCorner60Dir6,
  kSetCorner60Dir5,
  kSetCorner50Dir7,
  kSetCorner50Dir6,
  kSetCorner50Dir5,
  kSetCorner00Dir1,
  kSetCorner00Dir2,
  kSetCorner00Dir3,
  kSetCorner20Dir1,
  kSetCorner20Dir2,
  kSetCorner20Dir3,
  kSetCount,
  kReplicate = 0xFF,
};

constexpr IMG_Enlarge2xWeights kSets[kSetCount] = {
    kColumn,
    Transpose(kColumn),
    kFalling,
    Mirror(kFalling),
    kShallow,
    Mirror(kShallow),
    kSteep,
    Mirror(kSteep),
    kHalvesSteep,
    Mirror(kHalvesSteep),
    kHalvesShallow,
    Mirror(kHalvesShallow),
    kCornerSteep,
    kCornerFalling,
    kCornerShallow,
    HalfTurn(kCornerSteep),
    HalfTurn(kCornerFalling),
    HalfTurn(kCornerShallow),
    Mirror(kCornerSteep),
    Mirror(kCornerFalling),
    Mirror(kCornerShallow),
    Mirror(HalfTurn(kCornerSteep)),
    Mirror(HalfTurn(kCornerFalling)),
    Mirror(HalfTurn(kCornerShallow)),
};

constexpr uint8_t SetOf(uint32_t index) {
  const uint32_t cls = index >> 4, m = index & 15;
  if (index >= 105 || m > 8) return kReplicate;
  switch (m) {
    case 0:
    case 8: return kSetColumn;
    case 4: return kSetRow;
    case 6: return cls == 5 ? kSetCorner50Dir6 : cls == 6 ? kSetCorner60Dir6 : kSetFalling;
    case 5:
      return cls == 4 ? kSetHalves40Dir5 : cls == 5 ? kSetCorner50Dir5 : cls == 6 ? kSetCorner60Dir5 : kSetShallow;
    case 7:
      return cls == 1 ? kSetHalves10Dir7 : cls == 5 ? kSetCorner50Dir7 : cls == 6 ? kSetCorner60Dir7 : kSetSteep;
    case 2: return cls == 0 ? kSetCorner00Dir2 : cls == 2 ? kSetCorner20Dir2 : kSetRising;
    case 3:
      return cls == 0 ? kSetCorner00Dir3 : cls == 2 ? kSetCorner20Dir3 : cls == 4 ? kSetHalves40Dir3 : kSetShallowMirrored;
    default:  // 1
      return cls == 0 ? kSetCorner00Dir1 : cls == 1 ? kSetHalves10Dir1 : cls == 2 ? kSetCorner20Dir1 : kSetSteepMirrored;
  }
}

struct Tables {
  uint8_t setOf[256];
  IMG_Enlarge2xKernel kernels[kSetCount];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) t.setOf[i] = SetOf(i);
  for (int s = 0; s < kSetCount; ++s) {
    for (int o = 0; o < 16; ++o) {
      uint8_t n = 0;
      for (uint8_t term = 0; term < IMG_ENLARGE_TERMS; ++term) {
        if (kSets[s].w[o][term] == 0) continue;
        t.kernels[s].term[o][n] = term;
        t.kernels[s].weight[o][n] = kSets[s].w[o][term];
        ++n;
      }
      t.kernels[s].count[o] = n;
    }
  }
  return t;
}

constexpr Tables kTables = MakeTables();

constexpr bool SumsTo50(const IMG_Enlarge2xWeights& s) {
  for (const auto& sample : s.w) {
    int sum = 0;
    for (int8_t w : sample) sum += w;
    if (sum != 50) return false;
  }
  return true;
}

constexpr bool AllSumTo50() {
  for (const auto& s : kSets) {
    if (!SumsTo50(s)) return false;
  }
  return true;
}
static_assert(AllSumTo50(), "every output sample's weights total 50");

constexpr bool KernelsFit() {
  for (const auto& k : kTables.kernels) {
    for (uint8_t n : k.count) {
      if (n > 8) return false;
    }
  }
  return true;
}
static_assert(KernelsFit(), "at most eight terms per sample");

}  // namespace

const IMG_Enlarge2xWeights* IMG_Enlarge2x_WeightsFor(uint32_t index) {
  if (index > 255 || kTables.setOf[index] == kReplicate) return nullptr;
  return &kSets[kTables.setOf[index]];
}

const IMG_Enlarge2xKernel* IMG_Enlarge2x_KernelFor(uint32_t index) {
  if (index > 255 || kTables.setOf[index] == kReplicate) return nullptr;
  return &kTables.kernels[kTables.setOf[index]];
}
