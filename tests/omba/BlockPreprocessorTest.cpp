// The block preprocessor against a plain per-block model and hand-worked
// blocks, its rate controller, line-ring mode and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "omba/BlockPreprocessor.h"

namespace {

using Pixels = std::vector<uint32_t>;

// Four line slots with 32 pixels of zeroed margin on each side.
struct Row {
  // Allocates four lines of width + 64 pixels, each pixel four bytes when components is 4 and one
  // byte otherwise, all zeroed; lines[k] points 32 pixels into its slot, so the block code can
  // read up to 32 pixels past either end of a line and find zeros there.
  explicit Row(int width, int components = 4)
      : width(width), components(components),
        memory(4 * static_cast<size_t>(width + 64) * components, 0) {
    for (int k = 0; k < 4; ++k)
      lines[k] = memory.data() + static_cast<size_t>(k) * (width + 64) * components +
                 32 * components;
  }
  // Delegating to the sizing constructor gives this copy its own lines[] pointers into its own
  // memory; only the bytes are then copied. A member-wise copy would leave the pointers aimed at
  // the other row's buffer, which is also why assignment is deleted.
  Row(const Row& other) : Row(other.width, other.components) { memory = other.memory; }
  Row& operator=(const Row&) = delete;
  // With components 4 a pixel is four bytes read through memcpy in host byte order, so pack(1, 2,
  // 3, 4) reads back as 0x04030201; any other component count reads one byte per pixel.
  uint32_t get(int k, int c) const {
    if (components != 4) return lines[k][c];
    uint32_t v;
    std::memcpy(&v, lines[k] + 4 * c, 4);
    return v;
  }
  void set(int k, int c, uint32_t v) {
    if (components != 4) {
      lines[k][c] = static_cast<uint8_t>(v);
      return;
    }
    std::memcpy(lines[k] + 4 * c, &v, 4);
  }
  // Reads px[0] to px[width - 1], so px must hold at least width pixels.
  void set_line(int k, const Pixels& px) {
    for (int c = 0; c < width; ++c) set(k, c, px[c]);
  }
  Pixels line(int k) const {
    Pixels px(width);
    for (int c = 0; c < width; ++c) px[c] = get(k, c);
    return px;
  }
  int width;
  int components;
  std::vector<uint8_t> memory;
  uint8_t* lines[4];
};

// Owns one preprocessor handle and destroys it with the wrapper. The last argument 0 leaves it
// without a line ring: the ring tests pass 1 there, and a handle created with 0 refuses
// ProcessRing with a short read.
struct Preprocessor {
  Preprocessor(int width, int height, int level, int range_rule = 0, int reference_check = 1,
               int components = 4)
      : p(Omba_BlockPreprocessor_CreateDefault(width, height, components, level, 1, range_rule,
                                               reference_check, 1, 0)) {}
  ~Preprocessor() { Omba_BlockPreprocessor_Destroy(p); }
  Omba_BlockPreprocessor* p;
};

// byte_of(v, 0) is the low byte; pack places b0 there and b3 at the top, so byte_of(pack(a, b, c,
// d), 2) == c.
int byte_of(uint32_t v, int c) { return static_cast<int>((v >> (8 * c)) & 0xFF); }

uint32_t pack(int b0, int b1, int b2, int b3) {
  return static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 |
         static_cast<uint32_t>(b2) << 16 | static_cast<uint32_t>(b3) << 24;
}

// ---- The model: 32-bit pixels, byte mode 0, no keep mask. -----------------
struct Model {
  // shift is set by the test from level; forced_seen turns true after the first forced row and
  // changes two_colour from then on; bins add up every analysed row's measures as the engine's
  // histogram does; measures holds one value per block of the last analysed row only.
  int width, level, shift, range_rule;
  bool reference_check, forced_seen;
  int bins[256] = {};
  std::vector<int> measures;

  // Lines 0-3 of a row, padded to whole blocks; outside reads give 0.
  uint32_t at(const std::vector<Pixels>& r, int k, int c) const {
    // k must be 0 to 3; any column outside the line reads 0, like the zeroed margin of Row.
    return c < 0 || c >= static_cast<int>(r[k].size()) ? 0u : r[k][c];
  }
  std::vector<uint32_t> block(const std::vector<Pixels>& r, int x) const {
    std::vector<uint32_t> b;
    for (int col = x; col < x + 3; ++col)
      for (int k = 1; k <= 3; ++k) b.push_back(at(r, k, col));
    return b;
  }
  bool predicted(const std::vector<Pixels>& r, int x) const {
    for (int col = x; col < x + 3; ++col)
      for (int k = 1; k <= 3; ++k) {
        const uint32_t v = at(r, k, col);
        bool hit = at(r, k, col - 1) == v;
        for (int d = -1; d <= 2; ++d) hit = hit || at(r, k - 1, col + d) == v;
        if (!hit) return false;
      }
    return true;
  }
  // Each byte is the rounded mean of the nine, (sum + 4) / 9: five 20s and four 50s give (100 +
  // 200 + 4) / 9 = 33.
  static uint32_t mean(const std::vector<uint32_t>& b) {
    uint32_t m = 0;
    for (int c = 0; c < 4; ++c) {
      int s = 0;
      for (uint32_t v : b) s += byte_of(v, c);
      m |= static_cast<uint32_t>((s + 4) / 9) << (8 * c);
    }
    return m;
  }
  // Rule 0 takes the widest byte range; any other rule takes the rounded mean of the four ranges,
  // so ranges (8, 0, 0, 0) give (8 + 2) >> 2 = 2.
  int range(const std::vector<uint32_t>& b) const {
    int r[4], big = 0;
    for (int c = 0; c < 4; ++c) {
      int lo = 255, hi = 0;
      for (uint32_t v : b) {
        lo = std::min(lo, byte_of(v, c));
        hi = std::max(hi, byte_of(v, c));
      }
      r[c] = hi - lo;
      big = std::max(big, r[c]);
    }
    return range_rule == 0 ? big : (r[0] + r[1] + r[2] + r[3] + 2) >> 2;
  }
  // True when every byte of every pixel matches the first pixel's byte after dropping the low
  // shift bits; at shift 8 each byte shifts to 0, so every block passes.
  bool uniform_under_shift(const std::vector<uint32_t>& b) const {
    for (uint32_t v : b)
      for (int c = 0; c < 4; ++c)
        if ((byte_of(v, c) >> shift) != (byte_of(b[0], c) >> shift)) return false;
    return true;
  }
  static int widest(uint32_t a, uint32_t b) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(byte_of(a, c) - byte_of(b, c)));
    return d;
  }
  // A pixel goes to group 1 when its offset from mid, projected on dir, is at least 1, and to
  // group 0 otherwise.
  static std::vector<int> split(const std::vector<uint32_t>& b, const int mid[4],
                                const int dir[4]) {
    std::vector<int> g;
    for (uint32_t v : b) {
      long dot = 0;
      for (int c = 0; c < 4; ++c) dot += static_cast<long>(byte_of(v, c) - mid[c]) * dir[c];
      g.push_back(dot >= 1 ? 1 : 0);
    }
    return g;
  }
  // First split: mid is each byte's midpoint rounded up and dir its range. If that leaves all nine
  // in one group, the pair furthest apart (the first such pair found) gives the new mid and dir.
  // Example: p = (0, 10, 0, 0) and q = (10, 0, 0, 0) give mid (5, 5, 0, 0) and dir (10, 10, 0, 0),
  // so both project to 0 and go low; the pair p, q then gives dir (-10, 10, 0, 0), putting p at
  // +100 (high) and q at -100 (low).
  void two_colour(std::vector<uint32_t>& b) const {
    int mid[4], dir[4];
    for (int c = 0; c < 4; ++c) {
      int lo = 255, hi = 0;
      for (uint32_t v : b) {
        lo = std::min(lo, byte_of(v, c));
        hi = std::max(hi, byte_of(v, c));
      }
      mid[c] = (hi + lo + 1) / 2;
      dir[c] = hi - lo;
    }
    std::vector<int> g = split(b, mid, dir);
    int highs = 0;
    for (int x : g) highs += x;
    if (highs == 0 || highs == 9) {
      int bi = 0, bj = 1, best = -1;
      for (int i = 0; i < 9; ++i)
        for (int j = i + 1; j < 9; ++j)
          if (widest(b[i], b[j]) > best) {
            best = widest(b[i], b[j]);
            bi = i;
            bj = j;
          }
      for (int c = 0; c < 4; ++c) {
        mid[c] = (byte_of(b[bi], c) + byte_of(b[bj], c) + 1) / 2;
        dir[c] = byte_of(b[bi], c) - byte_of(b[bj], c);
      }
      g = split(b, mid, dir);
    }
    // Each group's colour is its rounded per-byte mean, (sum + n / 2) / n; an empty group keeps
    // colour 0 but no pixel points at it.
    uint32_t colour[2] = {0, 0};
    for (int grp = 0; grp < 2; ++grp) {
      int n = 0;
      for (int x : g) n += x == grp;
      if (n == 0) continue;
      for (int c = 0; c < 4; ++c) {
        int s = 0;
        for (int i = 0; i < 9; ++i)
          if (g[i] == grp) s += byte_of(b[i], c);
        colour[grp] |= static_cast<uint32_t>((s + n / 2) / n) << (8 * c);
      }
    }
    // Once a forced row has been seen, two group colours no more than level apart in any byte
    // collapse the block to its mean instead.
    if (forced_seen && widest(colour[0], colour[1]) <= level) {
      const uint32_t m = mean(b);
      for (uint32_t& v : b) v = m;
      return;
    }
    for (int i = 0; i < 9; ++i) b[i] = colour[g[i]];
  }

  // Processes lines 1-3 of `in` (line 0 above them) and returns them.
  std::vector<Pixels> process(std::vector<Pixels> in, bool forced) {
    // Width is rounded up to whole blocks and each line is padded with copies of its last pixel:
    // width 10 becomes 12, with columns 10 and 11 copying column 9.
    const int padded = (width + 2) / 3 * 3;
    for (Pixels& l : in) l.resize(padded, l[width - 1]);
    std::vector<Pixels> out = in;
    measures.assign(padded / 3, 0);
    for (int x = 0; x < padded; x += 3) {
      // A forced row reads from out, so the left-neighbour check of prediction sees the block to
      // the left as already rewritten.
      std::vector<uint32_t> b = block(forced ? out : in, x);
      const bool pred = reference_check && predicted(forced ? out : in, x);
      bool flat = false;
      // Forced rows: predicted blocks stay; a block uniform under the shift is flattened only when
      // not exactly uniform; any other block only when its range is above 0 and at most level.
      // Forced rows record no measure and no bin.
      if (forced) {
        if (pred) continue;
        if (uniform_under_shift(b)) {
          flat = b != std::vector<uint32_t>(9, b[0]);
        } else {
          const int r = range(b);
          flat = r != 0 && r <= level;
        }
        if (!flat) continue;
        const uint32_t m = mean(b);
        for (uint32_t& v : b) v = m;
      } else {
        // Analysed rows: a predicted block keeps its pixels and counts at 255; a block uniform
        // under the shift measures 0, so it is always flattened to its mean; others flatten when
        // their range is at most level and otherwise go to two colours.
        int measure = 255;
        if (!pred) {
          measure = uniform_under_shift(b) ? 0 : range(b);
          if (measure <= level) {
            const uint32_t m = mean(b);
            for (uint32_t& v : b) v = m;
          } else {
            two_colour(b);
          }
        }
        measures[x / 3] = measure;
        ++bins[measure];
      }
      for (int i = 0; i < 9; ++i) out[1 + i % 3][x + i / 3] = b[i];
    }
    for (Pixels& l : out) l.resize(width);
    return out;
  }
};

// Structured noise: flat areas, edges, gradients and scattered values.
Pixels make_line(int width, int y, uint32_t seed) {
  Pixels px(width);
  uint32_t s = seed * 2654435761u + static_cast<uint32_t>(y) * 40503u + 1;
  for (int c = 0; c < width; ++c) {
    s = s * 1103515245u + 12345u;
    const int kind = (c / 5 + y / 4 + static_cast<int>(seed)) % 4;
    switch (kind) {
      case 0: px[c] = pack(255, 255, 255, 0); break;
      case 1: px[c] = pack((c * 7) & 255, (y * 5) & 255, 30, 0); break;
      case 2: px[c] = (s >> 8) & 0x0F0F0F0Fu; break;
      default: px[c] = (s >> 4) & ((s & 0x100) != 0 ? 0xFFFFFFFFu : 0x3F3F3F3Fu); break;
    }
  }
  return px;
}

// ---- Against the model. -----------------------------------------------------

TEST(BlockPreprocessor, RowsMatchThePlainModel) {
  struct Case {
    int width, height, level, range_rule, reference_check;
  };
  const Case cases[] = {{1, 3, 32, 0, 1},   {2, 7, 32, 0, 1},  {4, 9, 58, 0, 1},
                        {10, 10, 32, 1, 1}, {31, 12, 4, 0, 0}, {64, 6, 106, 0, 1},
                        {17, 8, 256, 0, 1}};
  for (const Case& k : cases) {
    for (int forced_first = 0; forced_first < 2; ++forced_first) {
      SCOPED_TRACE(::testing::Message() << "width " << k.width << " level " << k.level
                                        << " forced first " << forced_first);
      Preprocessor pre(k.width, k.height, k.level, k.range_rule, k.reference_check);
      ASSERT_NE(pre.p, nullptr);
      Model model{k.width, k.level, 0, k.range_rule, k.reference_check != 0, false, {}, {}};
      int s = 0;
      // The shift counts how often level halves while at least 2, at most 8 times: 32 gives 5 (32,
      // 16, 8, 4, 2), 4 gives 2, 256 gives 8.
      for (int l = k.level; l >= 2 && s < 8; l >>= 1) ++s;
      model.shift = s;
      Row row(k.width);
      Pixels above(k.width, 0);
      for (int y = 0; y < k.height; y += 3) {
        // The first row analysed, then forced and analysed rows in turn.
        const bool forced = ((y / 3) % 2 == 0) == (forced_first != 0);
        std::vector<Pixels> in{above};
        for (int r = 0; r < 3; ++r) in.push_back(make_line(k.width, y + r, k.width));
        for (int r = 0; r < 4; ++r) row.set_line(r, in[r]);
        const std::vector<Pixels> want = model.process(in, forced);
        // Set only after the forced row is modelled, so it first affects the next analysed row.
        if (forced) model.forced_seen = true;
        Omba_BlockPreprocessor_Process(pre.p, row.lines, forced ? 1 : 0);
        for (int r = 1; r <= 3; ++r) ASSERT_EQ(row.line(r), want[r]) << "row " << y << " line " << r;
        if (!forced) {
          // Measures are compared only after analysed rows, as forced rows leave them alone.
          for (int x = 0; x < k.width; x += 3)
            EXPECT_EQ(pre.p->block_measures[x / 3], model.measures[x / 3]) << x;
        }
        // Fill columns are cleared in all four lines.
        for (int r = 0; r < 4; ++r)
          for (int c = k.width; c < k.width + 4; ++c) EXPECT_EQ(row.get(r, c), 0u);
        // Lines done counts rows of three, capped at the height: height 7 gives 3, 6, then 7.
        EXPECT_EQ(Omba_BlockPreprocessor_GetLinesDone(pre.p), std::min(y + 3, k.height));
        above = in[3];
      }
      for (int v = 0; v < 256; ++v) EXPECT_EQ(pre.p->histogram->bins[v], model.bins[v]) << v;
    }
  }
}

// ---- Hand-worked blocks. ----------------------------------------------------

// Fills block column x of lines 1-3 from nine pixels in block order.
void set_block(Row& row, int x, const Pixels& nine) {
  for (int i = 0; i < 9; ++i) row.set(1 + i % 3, x + i / 3, nine[i]);
}
Pixels get_block(const Row& row, int x) {
  Pixels nine;
  for (int i = 0; i < 9; ++i) nine.push_back(row.get(1 + i % 3, x + i / 3));
  return nine;
}

TEST(BlockPreprocessor, HandWorkedBlocks) {
  const uint32_t a = pack(0, 0, 0, 0), b = pack(200, 0, 0, 0);
  const uint32_t p = pack(0, 10, 0, 0), q = pack(10, 0, 0, 0);
  struct Case {
    const char* name;
    int level, range_rule, reference_check;
    Pixels in, out;
    int measure;
  };
  const Case cases[] = {
      // Nine equal pixels not predicted (line above differs): measure 0, unchanged.
      {"uniform", 32, 0, 1, Pixels(9, pack(7, 7, 7, 7)), Pixels(9, pack(7, 7, 7, 7)), 0},
      // Two colours far apart stay as they are.
      {"two colours", 32, 0, 0, {a, b, a, b, a, b, a, b, a}, {a, b, a, b, a, b, a, b, a}, 200},
      // Range 30 at level 32 (not uniform under shift 5): flattened to the mean
      // (5 * 20 + 4 * 50 + 4) / 9 = 33.
      {"flattened", 32, 0, 0,
       {pack(20, 1, 1, 1), pack(50, 1, 1, 1), pack(20, 1, 1, 1), pack(50, 1, 1, 1),
        pack(20, 1, 1, 1), pack(50, 1, 1, 1), pack(20, 1, 1, 1), pack(50, 1, 1, 1),
        pack(20, 1, 1, 1)},
       Pixels(9, pack(33, 1, 1, 1)), 30},
      // The first split puts everything low: the fallback pair separates p and q.
      {"fallback pair", 4, 0, 0, {p, q, p, q, p, q, p, q, p}, {p, q, p, q, p, q, p, q, p}, 10},
      // Range rule mean: ranges (8, 0, 0, 0) give (8 + 2) >> 2 = 2 <= 4.
      {"range rule mean", 4, 1, 0,
       {pack(0, 5, 5, 5), pack(8, 5, 5, 5), pack(0, 5, 5, 5), pack(8, 5, 5, 5), pack(0, 5, 5, 5),
        pack(8, 5, 5, 5), pack(0, 5, 5, 5), pack(8, 5, 5, 5), pack(0, 5, 5, 5)},
       Pixels(9, pack(4, 5, 5, 5)), 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Preprocessor pre(3, 3, k.level, k.range_rule, k.reference_check);
    Row row(3);
    row.set_line(0, Pixels(3, pack(99, 99, 99, 99)));
    set_block(row, 0, k.in);
    Omba_BlockPreprocessor_Process(pre.p, row.lines, 0);
    EXPECT_EQ(get_block(row, 0), k.out);
    EXPECT_EQ(pre.p->block_measures[0], k.measure);
    // Each block adds one to the bin of its own measure.
    EXPECT_EQ(pre.p->histogram->bins[k.measure], 1);
  }
}

TEST(BlockPreprocessor, PredictedBlockIsKeptAndCountedAt255) {
  Preprocessor pre(3, 3, 32);
  Row row(3);
  // Every pixel equals the one above it; the block has a wide range.
  const Pixels line{pack(0, 0, 0, 0), pack(250, 0, 0, 0), pack(9, 9, 9, 9)};
  for (int k = 0; k < 4; ++k) row.set_line(k, line);
  Omba_BlockPreprocessor_Process(pre.p, row.lines, 0);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(row.line(k), line);
  // 255 marks a predicted block whatever its range; the range here is 250.
  EXPECT_EQ(pre.p->block_measures[0], 255);
  EXPECT_EQ(pre.p->histogram->bins[255], 1);
}

TEST(BlockPreprocessor, WidthTenFillsAndClearsTheLastBlock) {
  Preprocessor pre(10, 3, 32, 0, 0);
  Row row(10);
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 10; ++c) row.set(k, c, c == 9 ? pack(1, 2, 3, 4) : pack(50 * (c % 2), 0, 0, 0));
  Omba_BlockPreprocessor_Process(pre.p, row.lines, 0);
  // Column 9 with its two copies is a uniform block: measure 0, unchanged.
  EXPECT_EQ(pre.p->block_measures[3], 0);
  for (int k = 1; k < 4; ++k) {
    EXPECT_EQ(row.get(k, 9), pack(1, 2, 3, 4));
    // The two padding columns are written back as zero rather than as the copies of column 9.
    EXPECT_EQ(row.get(k, 10), 0u);
    EXPECT_EQ(row.get(k, 11), 0u);
  }
}

TEST(BlockPreprocessor, ShiftEightForcesEveryInexactBlockFlat) {
  // Created at 256: shift 8, every block is uniform under the shift.
  Preprocessor pre(9, 3, 256, 0, 1);
  EXPECT_EQ(pre.p->shift, 8);
  Row row(9);
  row.set_line(0, Pixels(9, pack(77, 77, 77, 77)));
  for (int k = 1; k < 4; ++k) {
    row.set(k, 0, pack(1, 2, 3, 4));  // block 0: exactly uniform
    row.set(k, 1, pack(1, 2, 3, 4));
    row.set(k, 2, pack(1, 2, 3, 4));
    for (int c = 3; c < 6; ++c) row.set(k, c, pack(c * 40, 0, 0, k));  // block 1: wide range
    for (int c = 6; c < 9; ++c) row.set(k, c, pack(77, 77, 77, 77));  // block 2: predicted
  }
  const Row before = row;
  Omba_BlockPreprocessor_Process(pre.p, row.lines, 1);
  EXPECT_EQ(get_block(row, 0), get_block(before, 0));
  EXPECT_EQ(get_block(row, 3), Pixels(9, Model::mean(get_block(before, 3))));
  EXPECT_EQ(get_block(row, 6), get_block(before, 6));
  // The forced kernel leaves measures and histogram alone.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(pre.p->histogram->bins[v], 0);
}

TEST(BlockPreprocessor, KeepMasksLeaveTheirByte) {
  for (int first = 0; first < 2; ++first) {
    SCOPED_TRACE(first != 0 ? "keep first byte" : "keep last byte");
    Preprocessor pre(3, 3, 32, 0, 0);
    if (first != 0)
      Omba_BlockPreprocessor_KeepFirstByte(pre.p);
    else
      Omba_BlockPreprocessor_KeepLastByte(pre.p);
    const int kept = first != 0 ? 0 : 3;
    Row row(3);
    Pixels in;
    for (int i = 0; i < 9; ++i) {
      // The kept byte swings widely; the others have a range of 9.
      int bytes[4] = {i, i, i, i};
      bytes[kept] = i * 30;
      in.push_back(pack(bytes[0], bytes[1], bytes[2], bytes[3]));
    }
    set_block(row, 0, in);
    Omba_BlockPreprocessor_Process(pre.p, row.lines, 0);
    EXPECT_EQ(pre.p->block_measures[0], 8);  // the kept byte is not ranged
    const Pixels out = get_block(row, 0);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(byte_of(out[i], kept), i * 30);
      for (int c = 0; c < 4; ++c)
        if (c != kept) {
          // The other bytes run 0 to 8, range 8, at most level 32, so they flatten to the rounded
          // mean of 0 + 1 + ... + 8 = 36, which is (36 + 4) / 9 = 4.
          EXPECT_EQ(byte_of(out[i], c), (36 + 4) / 9);
        }
    }
  }
}

TEST(BlockPreprocessor, ApplyLevelFlattensAGrowingSet) {
  // Four two-colour blocks at level 32 with ranges 40, 80, 150 and 200.
  const int ranges[4] = {40, 80, 150, 200};
  Preprocessor pre(12, 3, 32, 0, 0);
  Row row(12);
  for (int blk = 0; blk < 4; ++blk)
    for (int i = 0; i < 9; ++i)
      row.set(1 + i % 3, 3 * blk + i / 3, pack(i % 2 != 0 ? ranges[blk] : 0, 0, 0, 0));
  Omba_BlockPreprocessor_Process(pre.p, row.lines, 0);
  const int levels[3] = {58, 106, 182};
  for (int step = 0; step < 3; ++step) {
    Omba_BlockPreprocessor_ApplyLevel(pre.p, row.lines, levels[step]);
    EXPECT_EQ(Omba_BlockPreprocessor_GetLinesDone(pre.p), 3);
    for (int blk = 0; blk < 4; ++blk) {
      // Level 58 flattens only the range-40 block, 106 also the 80, 182 also the 150; the 200
      // block stays two-coloured throughout, and a flattened block's measure becomes 0 while the
      // lines done stay at 3.
      const bool flat = blk <= step;
      const Pixels nine = get_block(row, 3 * blk);
      EXPECT_EQ(nine == Pixels(9, nine[0]), flat) << "level " << levels[step] << " block " << blk;
      EXPECT_EQ(pre.p->block_measures[blk], flat ? 0 : ranges[blk]);
      if (flat) {
        EXPECT_EQ(nine[0], pack((4 * ranges[blk] + 4) / 9, 0, 0, 0));
      }
    }
  }
}

TEST(BlockPreprocessor, EightBitPixels) {
  Preprocessor pre(6, 3, 4, 0, 0, 1);
  Row row(6, 1);
  // Block 0: range 3, flattened; block 1: 0 and 100, split around the mean.
  const uint8_t lines[3][6] = {{2, 5, 2, 0, 100, 0}, {5, 2, 5, 100, 0, 100}, {2, 5, 2, 0, 100, 0}};
  for (int k = 1; k < 4; ++k)
    for (int c = 0; c < 6; ++c) row.set(k, c, lines[k - 1][c]);
  Omba_BlockPreprocessor_Process(pre.p, row.lines, 0);
  for (int k = 1; k < 4; ++k) {
    // Block 0 holds five 2s and four 5s: range 3 at level 4, and at shift 2 the 2s and 5s differ
    // (0 against 1), so it is ranged and flattens to (20 + 10 + 4) / 9 = 3.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(row.get(k, c), (4 * 5 + 5 * 2 + 4) / 9u);
    for (int c = 3; c < 6; ++c) EXPECT_EQ(row.get(k, c), lines[k - 1][c]);
  }
  EXPECT_EQ(pre.p->block_measures[0], 3);
  EXPECT_EQ(pre.p->block_measures[1], 100);
}

// ---- Rate control. ----------------------------------------------------------

struct RateCase {
  // The histogram is preloaded with twenty blocks at measures 10, 40, 100 and 200, five at each,
  // with no pixels processed.
  Preprocessor pre{9, 9, 32};
  RateCase() {
    // Measures 10, 40, 100 and 200, five blocks each.
    for (int v : {10, 40, 100, 200}) pre.p->histogram->bins[v] = 5;
  }
};

TEST(BlockPreprocessorRate, FirstSampleAtTheTarget) {
  // Two separate cases, so the sample taken by the first call does not feed the second.
  RateCase at32, at40;
  // remaining(32) = 15: the five blocks below 32 are flattened, and the sixth at 40.
  EXPECT_EQ(Omba_BlockPreprocessor_RateControl(at32.pre.p, 32, 2.0, 2.0), 40);
  // At 40 the same rule gives 40, raised to t + 1.
  EXPECT_EQ(Omba_BlockPreprocessor_RateControl(at40.pre.p, 40, 2.0, 2.0), 41);
  EXPECT_EQ(Omba_BlockPreprocessor_GetStatus(at40.pre.p), 0);
}

TEST(BlockPreprocessorRate, SlopeAndSecant) {
  RateCase rc;
  // (target - bits) / slope x total = -1.5 / 6 x 20 = -5: ten blocks are kept,
  // so ten are flattened (slope 9 would keep twelve and give 40).
  EXPECT_EQ(Omba_BlockPreprocessor_RateControl(rc.pre.p, 32, 2.0, 0.5), 100);
  // Secant through (32, 2.0) and (41, 1.5) towards 1.0: x = 5 / 0.5 x -0.5 + 10 = 5.
  EXPECT_EQ(Omba_BlockPreprocessor_RateControl(rc.pre.p, 41, 1.5, 1.0), 200);
}

TEST(BlockPreprocessorRate, EqualBitsAdvanceByOneAndTheLevelNeverFalls) {
  RateCase rc;
  EXPECT_EQ(Omba_BlockPreprocessor_RateControl(rc.pre.p, 32, 2.0, 2.0), 40);
  EXPECT_EQ(Omba_BlockPreprocessor_RateControl(rc.pre.p, 40, 2.0, 1.0), 41);
  // Far under the target: the controller would lower the level; it keeps t + 1.
  EXPECT_EQ(Omba_BlockPreprocessor_RateControl(rc.pre.p, 41, 0.5, 30.0), 42);
  EXPECT_EQ(Omba_BlockPreprocessor_GetStatus(rc.pre.p), 0);
}

TEST(BlockPreprocessorRate, BeyondLevel256IsRefused) {
  RateCase rc;
  // 257 is returned as the next level but the status reports it as beyond range.
  EXPECT_EQ(Omba_BlockPreprocessor_RateControl(rc.pre.p, 256, 2.0, 2.0), 257);
  EXPECT_EQ(Omba_BlockPreprocessor_GetStatus(rc.pre.p), kOmbaPreprocessLevelBeyond);
  RateCase again;
  EXPECT_GT(Omba_BlockPreprocessor_RateControl(again.pre.p, 300, 2.0, 2.0), 256);
  EXPECT_EQ(Omba_BlockPreprocessor_GetStatus(again.pre.p), kOmbaPreprocessLevelBeyond);
  EXPECT_EQ(again.pre.p->histogram->n, 0);  // no sample taken
}

TEST(BlockPreprocessor, SetLevelTakesTheShiftOfTheOldLevelAndEmptiesTheBins) {
  Preprocessor pre(9, 9, 32);
  pre.p->histogram->bins[7] = 3;
  pre.p->lines_done = 6;
  // The new shift comes from the old level: 32 halves five times to 2, giving 5; then 182 halves
  // seven times (182, 91, 45, 22, 11, 5, 2), giving 7. The last argument becomes reference_check,
  // and the bins and lines done are cleared.
  Omba_BlockPreprocessor_SetLevel(pre.p, 182, 0);
  EXPECT_EQ(pre.p->shift, 5);
  EXPECT_EQ(pre.p->level, 182);
  EXPECT_EQ(pre.p->reference_check, 0);
  EXPECT_EQ(pre.p->lines_done, 0);
  EXPECT_EQ(pre.p->histogram->bins[7], 0);
  Omba_BlockPreprocessor_SetLevel(pre.p, 32, 1);
  EXPECT_EQ(pre.p->shift, 7);
}

TEST(BlockPreprocessor, StartColumnLeavesTheLeftBlocksAlone) {
  Preprocessor pre(9, 3, 32, 0, 0);
  Omba_BlockPreprocessor_SetStartColumn(pre.p, 9);  // ceil(9 / 4) = column 3
  Row row(9);
  for (int k = 1; k < 4; ++k)
    for (int c = 0; c < 9; ++c) row.set(k, c, pack((c + k) % 2 != 0 ? 50 : 20, 0, 0, 0));
  const Row before = row;
  Omba_BlockPreprocessor_Process(pre.p, row.lines, 0);
  EXPECT_EQ(get_block(row, 0), get_block(before, 0));
  EXPECT_EQ(get_block(row, 3), Pixels(9, Model::mean(get_block(before, 3))));
  EXPECT_EQ(pre.p->histogram->bins[30], 2);  // blocks 1 and 2 only
}

TEST(BlockPreprocessor, DumpHistogramFromTheTopBin) {
  Preprocessor pre(3, 3, 32);
  pre.p->histogram->bins[255] = 4;
  pre.p->histogram->bins[0] = 9;
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Omba_BlockPreprocessor_DumpHistogram(pre.p, file);
  std::rewind(file);
  char text[4096] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const std::string dump(text, n);
  // One "value,count" line per bin, from bin 255 down to bin 0, 256 lines in all.
  EXPECT_EQ(dump.substr(0, 6), "255,4\n");
  EXPECT_EQ(dump.substr(dump.size() - 4), "0,9\n");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 256);
}

// ---- Line ring. ---------------------------------------------------------------

struct Lines {
  std::vector<std::vector<uint8_t>> lines;
  size_t next = 0;
  // fail_at is the line index at which reading returns 0 or writing comes up short; -1 never
  // matches.
  int fail_at = -1;
};

int read_line(uint8_t* line, int bytes, void* context) {
  auto* in = static_cast<Lines*>(context);
  // Returns 0, a short read, at fail_at or once the lines run out; otherwise it copies exactly
  // bytes bytes.
  if (static_cast<int>(in->next) == in->fail_at || in->next >= in->lines.size()) return 0;
  std::memcpy(line, in->lines[in->next++].data(), static_cast<size_t>(bytes));
  return bytes;
}

int write_line(const uint8_t* line, int bytes, void* context) {
  auto* out = static_cast<Lines*>(context);
  // A short write stores nothing and returns one byte less than asked.
  if (static_cast<int>(out->lines.size()) == out->fail_at) return bytes - 1;
  out->lines.emplace_back(line, line + bytes);
  return bytes;
}

TEST(BlockPreprocessorRing, MatchesRowProcessing) {
  const int width = 14, height = 8;
  Lines in, out;
  for (int y = 0; y < height; ++y) {
    const Pixels px = make_line(width, y, 3);
    std::vector<uint8_t> bytes(4 * width);
    std::memcpy(bytes.data(), px.data(), bytes.size());
    in.lines.push_back(bytes);
  }
  auto* ring = Omba_BlockPreprocessor_CreateDefault(width, height, 4, 32, 1, 0, 1, 1, 1);
  ASSERT_NE(ring, nullptr);
  Omba_BlockPreprocessor_SetReader(ring, read_line, &in);
  Omba_BlockPreprocessor_SetWriter(ring, write_line, &out);
  Preprocessor rows(width, height, 32);
  Row row(width);
  for (int y = 0; y < height; y += 3) {
    ASSERT_EQ(Omba_BlockPreprocessor_ProcessRing(ring), 0);
    for (int r = 1; r <= 3; ++r) {
      const int src = std::min(y + r - 1, height - 1);
      std::memcpy(row.lines[r], in.lines[src].data(), 4 * width);
    }
    std::vector<uint8_t> raw_third(row.lines[3], row.lines[3] + 4 * width);
    Omba_BlockPreprocessor_Process(rows.p, row.lines, 0);
    // Only lines inside the height are compared; the repeated line at y = 6 is never written.
    for (int r = 1; r <= 3 && y + r - 1 < height; ++r)
      EXPECT_EQ(out.lines[y + r - 1], std::vector<uint8_t>(row.lines[r], row.lines[r] + 4 * width));
    std::memcpy(row.lines[0], raw_third.data(), raw_third.size());
  }
  EXPECT_EQ(out.lines.size(), static_cast<size_t>(height));
  // Re-applying a level rewrites the last row's lines.
  EXPECT_EQ(Omba_BlockPreprocessor_ApplyRing(ring, 182), 0);
  EXPECT_EQ(out.lines.size(), static_cast<size_t>(height) + 2);
  Omba_BlockPreprocessor_Destroy(ring);
}

TEST(BlockPreprocessorRing, ShortReadAndWrite) {
  for (int fail_write = 0; fail_write < 2; ++fail_write) {
    Lines in, out;
    in.lines.assign(6, std::vector<uint8_t>(12, 5));
    (fail_write != 0 ? out.fail_at : in.fail_at) = 4;
    auto* ring = Omba_BlockPreprocessor_CreateDefault(3, 6, 4, 32, 1, 0, 1, 1, 1);
    Omba_BlockPreprocessor_SetReader(ring, read_line, &in);
    Omba_BlockPreprocessor_SetWriter(ring, write_line, &out);
    EXPECT_EQ(Omba_BlockPreprocessor_ProcessRing(ring), 0);
    const int want = fail_write != 0 ? kOmbaPreprocessShortWrite : kOmbaPreprocessShortRead;
    EXPECT_EQ(Omba_BlockPreprocessor_ProcessRing(ring), want);
    Omba_BlockPreprocessor_Destroy(ring);
  }
  auto* no_ring = Omba_BlockPreprocessor_CreateDefault(3, 6, 4, 32, 1, 0, 1, 1, 0);
  EXPECT_EQ(Omba_BlockPreprocessor_ProcessRing(no_ring), kOmbaPreprocessShortRead);
  Omba_BlockPreprocessor_Destroy(no_ring);
}

// ---- Memory. --------------------------------------------------------------------

struct Counting {
  // taken sums the bytes requested, live counts allocations not yet freed, calls counts every
  // request, and the request at fail_at returns null.
  size_t taken = 0, live = 0;
  int calls = 0, fail_at = -1;
};

void* count_alloc(size_t size, void* user) {
  auto* c = static_cast<Counting*>(user);
  if (c->calls++ == c->fail_at) return nullptr;
  c->taken += size;
  ++c->live;
  return std::malloc(size);
}

void count_free(void* memory, void* user) {
  --static_cast<Counting*>(user)->live;
  std::free(memory);
}

TEST(BlockPreprocessor, MemoryWithinTheWorkSizeAndFailuresLeaveNothing) {
  for (int ring = 0; ring < 2; ++ring)
    for (int width : {1, 3, 4961}) {
      Counting c;
      auto* p = Omba_BlockPreprocessor_Create(width, 10, 4, 32, 1, 0, 1, 1, ring, count_alloc, &c,
                                              count_free, &c);
      ASSERT_NE(p, nullptr);
      // The bytes requested through the allocator stay within the work size reported for the same
      // width, components and ring mode.
      EXPECT_LE(c.taken, Omba_BlockPreprocessor_GetWorkSize(width, 4, ring));
      const int calls = c.calls;
      Omba_BlockPreprocessor_Destroy(p);
      EXPECT_EQ(c.live, 0u);
      // Failing each allocation in turn, from the first to the last that succeeded, must make
      // Create return null and free everything taken before it.
      for (int fail = 0; fail < calls; ++fail) {
        Counting f;
        f.fail_at = fail;
        EXPECT_EQ(Omba_BlockPreprocessor_Create(width, 10, 4, 32, 1, 0, 1, 1, ring, count_alloc,
                                                &f, count_free, &f),
                  nullptr);
        EXPECT_EQ(f.live, 0u);
      }
    }
}

}  // namespace
