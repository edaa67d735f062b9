/*
 * Builds the weight sets for 2x enlargement. Each of the 16 output positions gets weights over the
 * pixels P00 to P33 and six means, M, N, L, R, T and B, each the mean of two centre pixels. A few
 * directions are written as text formulas and parsed into weights. The other directions come from
 * mirroring left to right or transposing, which moves both the output positions and the terms,
 * means included. Enlarge2xWeightsOf splits the index into a class and a direction, then fills the
 * set and returns TYPED, or returns REPLICATE or CORNER_SET without touching the set.
 */
#include "support/Enlarge2xWeightTable.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using Formulas = const char* const[4][4];  // [y][x]

// Each formula's weights add up to 50 (for example 28 + 12 + 7 + 3 or 20 + 6 + 6 + 18), so a flat
// area keeps its value after scaling.
const Formulas kColumn = {
    {"32 P11 + 10 P00 + 8 P10", "32 P11 + 10 P01 + 8 P12", "32 P12 + 10 P02 + 8 P11",
     "32 P12 + 10 P03 + 8 P13"},
    {"28 P11 + 12 P21 + 7 P10 + 3 P20", "28 P11 + 12 P21 + 7 P12 + 3 P22",
     "28 P12 + 12 P22 + 7 P11 + 3 P21", "28 P12 + 12 P22 + 7 P13 + 3 P23"},
    {"28 P21 + 12 P11 + 7 P20 + 3 P10", "28 P21 + 12 P11 + 7 P22 + 3 P12",
     "28 P22 + 12 P12 + 7 P21 + 3 P11", "28 P22 + 12 P12 + 7 P23 + 3 P13"},
    {"32 P21 + 10 P30 + 8 P20", "32 P21 + 10 P31 + 8 P22", "32 P22 + 10 P32 + 8 P21",
     "32 P22 + 10 P33 + 8 P23"},
};

// Direction 6: edges from top left to bottom right.
const Formulas kFalling = {
    {"32 P11 + 18 P00", "28 P11 + 12 P12 + 10 P01", "28 P12 + 12 P11 + 10 P02",
     "32 P12 + 10 P03 + 8 P13"},
    {"28 P11 + 12 P21 + 6 P10 + 4 P00", "20 P11 + 6 P12 + 6 P21 + 18 M",
     "20 P12 + 6 P11 + 6 P22 + 18 M", "28 P12 + 12 P22 + 6 P23 + 4 P13"},
    {"28 P21 + 12 P11 + 6 P10 + 4 P20", "20 P21 + 6 P11 + 6 P22 + 18 M",
     "20 P22 + 6 P12 + 6 P21 + 18 M", "28 P22 + 12 P12 + 6 P23 + 4 P33"},
    {"32 P21 + 10 P30 + 8 P20", "28 P21 + 12 P22 + 10 P31", "28 P22 + 12 P21 + 10 P32",
     "32 P22 + 18 P33"},
};

// Direction 5: between the rows and the falling diagonal.
const Formulas kShallow = {
    {"32 P11 + 18 P00", "28 P11 + 12 P12 + 10 P01", "28 P12 + 12 P11 + 10 P02",
     "32 P12 + 10 P03 + 8 P13"},
    {"16 P11 + 12 P21 + 6 P10 + 4 P00 + 12 M", "14 P11 + 6 P12 + 6 P21 + 24 M",
     "20 P12 + 6 P11 + 24 M", "28 P12 + 6 P23 + 4 P13 + 12 M"},
    {"28 P21 + 6 P10 + 4 P20 + 12 M", "20 P21 + 6 P22 + 24 M", "14 P22 + 6 P12 + 6 P21 + 24 M",
     "16 P22 + 12 P12 + 6 P23 + 4 P33 + 12 M"},
    {"32 P21 + 10 P30 + 8 P20", "28 P21 + 12 P22 + 10 P31", "28 P22 + 12 P21 + 10 P32",
     "32 P22 + 18 P33"},
};

// Direction 7: between the falling diagonal and the columns.
const Formulas kSteep = {
    {"32 P11 + 18 P00", "16 P11 + 12 P12 + 10 P01 + 12 M", "28 P12 + 10 P02 + 12 M",
     "32 P12 + 10 P03 + 8 P13"},
    {"28 P11 + 12 P21 + 6 P10 + 4 P00", "14 P11 + 6 P12 + 6 P21 + 24 M", "20 P12 + 6 P22 + 24 M",
     "28 P12 + 12 P22 + 6 P23 + 4 P13"},
    {"28 P21 + 12 P11 + 6 P10 + 4 P20", "20 P21 + 6 P11 + 24 M", "14 P22 + 6 P12 + 6 P21 + 24 M",
     "28 P22 + 12 P12 + 6 P23 + 4 P33"},
    {"32 P21 + 10 P30 + 8 P20", "28 P21 + 10 P31 + 12 M", "16 P22 + 12 P21 + 10 P32 + 12 M",
     "32 P22 + 18 P33"},
};

// Class 0x10 (left and right halves differ), direction 7.
const Formulas kHalvesSteep = {
    {"32 P11 + 18 P00", "16 P11 + 12 R + 10 P01 + 12 M", "16 P12 + 12 R + 10 P02 + 12 M",
     "32 P12 + 10 P03 + 8 P13"},
    {"28 P11 + 12 P21 + 6 P10 + 4 P00", "14 P11 + 6 R + 6 P21 + 24 M",
     "14 P12 + 6 R + 6 P22 + 24 M", "28 P12 + 12 P22 + 6 P23 + 4 P13"},
    {"28 P21 + 12 P11 + 6 P10 + 4 P20", "14 P21 + 6 L + 6 P11 + 24 M",
     "14 P22 + 6 L + 6 P12 + 24 M", "28 P22 + 12 P12 + 6 P23 + 4 P33"},
    {"32 P21 + 10 P30 + 8 P20", "16 P21 + 12 L + 10 P31 + 12 M", "16 P22 + 12 L + 10 P32 + 12 M",
     "32 P22 + 18 P33"},
};

// Class 0x40 (top and bottom halves differ), direction 5.
const Formulas kHalvesShallow = {
    {"32 P11 + 18 P00", "28 P11 + 12 P12 + 10 P01", "28 P12 + 12 P11 + 10 P02",
     "32 P12 + 10 P03 + 8 P13"},
    {"16 P11 + 12 B + 6 P10 + 4 P00 + 12 M", "14 P11 + 6 B + 6 P12 + 24 M",
     "14 P12 + 6 T + 6 P11 + 24 M", "16 P12 + 12 T + 6 P23 + 4 P13 + 12 M"},
    {"16 P21 + 12 B + 6 P10 + 4 P20 + 12 M", "14 P21 + 6 B + 6 P22 + 24 M",
     "14 P22 + 6 T + 6 P21 + 24 M", "16 P22 + 12 T + 6 P23 + 4 P33 + 12 M"},
    {"32 P21 + 10 P30 + 8 P20", "28 P21 + 12 P22 + 10 P31", "28 P22 + 12 P21 + 10 P32",
     "32 P22 + 18 P33"},
};

// "28 P12 + 6 T - 12 P22" into weights.
void parse(const char* formula, int weights[ENLARGE_TERM_COUNT]) {
  // A letter's position in this string gives its offset from ENLARGE_M: M is 0 and B is 5,
  // matching the order of pairs in remap.
  const std::string means = "MNLRTB";
  const char* s = formula;
  int sign = 1;
  while (*s != '\0') {
    if (*s == ' ') {
      ++s;
    } else if (*s == '+' || *s == '-') {
      sign = *s == '-' ? -1 : 1;
      ++s;
    } else {
      char* end = nullptr;
      // The number before a term is its weight. The preceding sign applies to that term only and
      // then resets to plus.
      const long weight = std::strtol(s, &end, 10);
      s = end;
      while (*s == ' ') ++s;
      int term;
      if (*s == 'P') {
        // 'P' is followed by a row digit and a column digit, so P21 is term 4*2 + 1 = 9.
        term = 4 * (s[1] - '0') + (s[2] - '0');
        s += 3;
      } else if (means.find(*s) != std::string::npos) {
        term = ENLARGE_M + int(means.find(*s));
        s += 1;
      } else {
        throw std::invalid_argument(formula);
      }
      // Weights add up, so a repeated term accumulates. fromFormulas starts from a zeroed set.
      weights[term] += sign * int(weight);
      sign = 1;
    }
  }
}

Enlarge2xWeightSet fromFormulas(const Formulas& f) {
  Enlarge2xWeightSet set{};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) parse(f[y][x], set.w[4 * y + x]);
  return set;
}

// o'(y, x) is o(from(y, x)) with each point (i, j) read as point(i, j); the
// means follow their two pixels.
template <typename From, typename Point>
Enlarge2xWeightSet remap(const Enlarge2xWeightSet& in, From from, Point point) {
  // Centre pixels 5, 6, 9 and 10 are P11, P12, P21 and P22. M pairs 5 with 10, N pairs 6 with 9, L
  // and R are the left and right columns, and T and B the top and bottom rows. A mean's new letter
  // is the pair its two remapped pixels form, in either order.
  const int pairs[6][2] = {{5, 10}, {6, 9}, {5, 9}, {6, 10}, {5, 6}, {9, 10}};  // M N L R T B
  const auto mapTerm = [&](int t) {
    if (t < 16) return point(t / 4, t % 4);
    int a = point(pairs[t - 16][0] / 4, pairs[t - 16][0] % 4);
    int b = point(pairs[t - 16][1] / 4, pairs[t - 16][1] % 4);
    for (int m = 0; m < 6; ++m)
      if ((pairs[m][0] == a && pairs[m][1] == b) || (pairs[m][0] == b && pairs[m][1] == a))
        return ENLARGE_M + m;
    // Mirroring and transposing map the four centre pixels onto each other, and any two distinct
    // ones form one of the six pairs, so these two callers never reach this throw.
    throw std::logic_error("mean");
  };
  Enlarge2xWeightSet out{};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int t = 0; t < ENLARGE_TERM_COUNT; ++t) out.w[4 * y + x][mapTerm(t)] += in.w[from(y, x)][t];
  return out;
}

// Left to right: o(y, x) from o(y, 3 − x), P(i, j) read as P(i, 3 − j).
Enlarge2xWeightSet mirrored(const Enlarge2xWeightSet& in) {
  // Under mirroring, L (5, 9) becomes (6, 10), which is R, and M (5, 10) becomes (6, 9), which is
  // N.
  return remap(in, [](int y, int x) { return 4 * y + 3 - x; }, [](int i, int j) { return 4 * i + 3 - j; });
}

// o(y, x) from o(x, y), P(i, j) read as P(j, i).
Enlarge2xWeightSet transposed(const Enlarge2xWeightSet& in) {
  // Under transposing, L (5, 9) becomes (5, 6), which is T, while M and N stay as they are.
  return remap(in, [](int y, int x) { return 4 * x + y; }, [](int i, int j) { return 4 * j + i; });
}

}  // namespace

Enlarge2xChoice Enlarge2xWeightsOf(uint32_t index, Enlarge2xWeightSet* set) {
  // For example, index 0x45 gives class 4 and direction 5, so kHalvesShallow. The largest accepted
  // index, 104 (0x68), is class 6 with direction 8.
  const uint32_t cls = index >> 4, m = index & 15;
  if (m > 8 || index >= 105) return Enlarge2xChoice::REPLICATE;
  // Classes 0 and 2 send the mirrored directions 1 to 3 to the corner set; classes 5 and 6 do the
  // same for directions 5 to 7.
  const bool corner = cls == 0 || cls == 2, otherCorner = cls == 5 || cls == 6;
  switch (m) {
    case 0:
    case 8: *set = fromFormulas(kColumn); break;
    // Direction 4 is the column set transposed, so the roles of rows and columns swap.
    case 4: *set = transposed(fromFormulas(kColumn)); break;
    case 6:
      if (otherCorner) return Enlarge2xChoice::CORNER_SET;
      *set = fromFormulas(kFalling);
      break;
    case 5:
      if (otherCorner) return Enlarge2xChoice::CORNER_SET;
      *set = fromFormulas(cls == 4 ? kHalvesShallow : kShallow);
      break;
    case 7:
      if (otherCorner) return Enlarge2xChoice::CORNER_SET;
      *set = fromFormulas(cls == 1 ? kHalvesSteep : kSteep);
      break;
    case 2:
      if (corner) return Enlarge2xChoice::CORNER_SET;
      *set = mirrored(fromFormulas(kFalling));
      break;
    case 3:
      if (corner) return Enlarge2xChoice::CORNER_SET;
      *set = mirrored(fromFormulas(cls == 4 ? kHalvesShallow : kShallow));
      break;
    // Directions are at most 8 here and every other value has its own case, so only direction 1
    // reaches this branch.
    default:  // 1
      if (corner) return Enlarge2xChoice::CORNER_SET;
      *set = mirrored(fromFormulas(cls == 1 ? kHalvesSteep : kSteep));
      break;
  }
  return Enlarge2xChoice::TYPED;
}
