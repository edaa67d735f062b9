/*
 * Builds, as a string of '0' and '1' characters, the bit stream of a line coder, along with the
 * byte accounting of the encoder that drives it. Code keeps the bits, a move-to-front list of five
 * reference ids, the pending run and the row of selector codes in use. RasterPass codes pixel rows
 * into it, and SpanPass codes span lines; each tries exact runs against neighbouring references,
 * then near matches within a quality threshold, and otherwise writes a literal. EncoderModel runs
 * a first pass against line and page byte targets and, when that fails, re-codes the first pass's
 * decoded rows through later sets and raster modes, logging each outcome.
 */
#include "support/Tarn21Model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>

namespace tn21_model {

namespace {

// ---------------------------------------------------------------- the code

const char* const ORDER[2][7] = {
    {"0", "110", "11100", "11101", "11110", "10", "11111"},
    {"10", "110", "11100", "11101", "11110", "0", "11111"},
};
// Selector indices into a row of ORDER: 0-4 a run at that code index, 5 a literal, 6 the escape.
// The two rows swap the codes of index 0 and of the literal.
constexpr int32_t LITERAL = 5;
constexpr int32_t ESCAPE = 6;
// The longest run coded at once. The last length group of runCode (base 674, 14 extra bits)
// reaches 674 + 16383 = 17057, which is this value; run() cuts longer pending runs into pieces of
// it.
constexpr int64_t PIECE = 17057;

// Writes value in exactly bits binary digits, high bit first: number(5, 4) is 0101.
std::string number(uint32_t value, int32_t bits) {
  std::string s;
  for (int32_t k = bits - 1; k >= 0; --k) s += ((value >> k) & 1) != 0 ? '1' : '0';
  return s;
}

// Prefix code of a run length n >= 1. Lengths 1-5 are fixed codes, 6-9 are 101 plus two bits, and
// 10-25 are 110 plus four bits. From 26 the code is 111, then the 3-bit index of the highest base
// not above n, then n less that base in the group's extra bits. E.g. n = 30: base 26, group 0, 3
// bits, giving 111 000 100.
std::string runCode(int64_t n) {
  if (n == 1) return "00";
  if (n == 2) return "010";
  if (n == 3) return "011";
  if (n == 4) return "1000";
  if (n == 5) return "1001";
  if (n <= 9) return "101" + number(static_cast<uint32_t>(n - 6), 2);
  if (n <= 25) return "110" + number(static_cast<uint32_t>(n - 10), 4);
  static const int64_t base[] = {26, 34, 42, 50, 66, 98, 162, 674};
  static const int32_t extra[] = {3, 3, 3, 4, 5, 6, 9, 14};
  int32_t c = 0;
  for (int32_t k = 0; k < 8; ++k)
    if (base[k] <= n) c = k;
  return "111" + number(static_cast<uint32_t>(c), 3) +
         number(static_cast<uint32_t>(n - base[c]), extra[c]);
}

// Code of a byte read as a signed difference in -128..127. 0, 1 and -1 take three bits. Larger
// magnitudes take a class prefix, a sign bit (1 for negative) and the magnitude less the class
// start. E.g. byte 0xFB is -5, in class 4-7: 100, 1, 01.
std::string errorCode(uint8_t byte) {
  const int32_t v = byte < 128 ? byte : byte - 256;
  const int32_t a = v < 0 ? -v : v;
  const std::string sign = v < 0 ? "1" : "0";
  if (v == 0) return "000";
  if (v == 1) return "001";
  if (v == -1) return "010";
  if (a <= 3) return "011" + sign + number(static_cast<uint32_t>(a - 2), 1);
  if (a <= 7) return "100" + sign + number(static_cast<uint32_t>(a - 4), 2);
  if (a <= 15) return "101" + sign + number(static_cast<uint32_t>(a - 8), 3);
  if (a <= 47) return "110" + sign + number(static_cast<uint32_t>(a - 16), 5);
  if (a <= 79) return "1110" + sign + number(static_cast<uint32_t>(a - 48), 5);
  return "1111" + sign + number(static_cast<uint32_t>(a - 80), 6);
}

// The bit stream of a pass and what carries from line to line.
struct Code {
  std::string bits;
  int32_t list[5] = {0, 1, 2, 3, 4};  // reference id by list position
  int64_t m = 0;                      // pending run
  int32_t c = 0;                      // its code index
  int32_t x = 0;                      // exclusion flag
  // The row of ORDER in use; endLine may switch it.
  int32_t row = 0;
  // This line's tally: +1 per run started at code index 0 or per PIECE put, -1 per literal.
  int32_t balance = 0;
  // Lines ended so far; its parity picks each pass's current and previous buffers.
  int32_t lines = 0;

  // The run's selector in the current row, then its length code.
  void putRun(int32_t index, int64_t n) {
    bits += ORDER[row][index];
    bits += runCode(n);
  }
  // Moves the id at position p to the front and shifts the ones before it back by one, so the list
  // stays a permutation of 0-4.
  void moveToFront(int32_t p) {
    const int32_t id = list[p];
    for (int32_t k = p; k > 0; --k) list[k] = list[k - 1];
    list[0] = id;
  }
  // Adds length pixels matching list position u. Position 0 while a run is pending extends that
  // run. Otherwise the pending run is put, x is set to 1, and the new run's code index is u less
  // x. After a put, position 0 can only extend, so positions 1-4 move down to indices 0-3. E.g.
  // with a run pending and u = 2: the old run is put, x becomes 1 and c is 1. The chosen id then
  // moves to the front.
  void run(int32_t u, int64_t length) {
    if (u == 0 && m > 0) {
      m += length;
    } else {
      if (m > 0) {
        putRun(c, m);
        x = 1;
      }
      c = u - x;
      if (c == 0) balance += 1;
      m = length;
      moveToFront(u);
    }
    // A pending run longer than PIECE - 1 is put as whole pieces, the first with its code index
    // and the rest with index 0, each adding to balance. The remainder stays pending at index 0
    // with x cleared. E.g. m = 40000: two pieces are put and 5886 stays pending.
    if (m > PIECE - 1) {
      const int64_t k = m / PIECE;
      for (int64_t i = 0; i < k; ++i) putRun(i == 0 ? c : 0, PIECE);
      balance += static_cast<int32_t>(k);
      m %= PIECE;
      c = 0;
      x = 0;
    }
  }
  // Puts the pending run before the literal selector; the caller appends the differences. Clearing
  // x makes the next run's code index equal its list position.
  void literal() {
    if (m > 0) {
      putRun(c, m);
      m = 0;
    }
    bits += ORDER[row][LITERAL];
    balance -= 1;
    x = 0;
  }
  void difference(uint8_t v) { bits += errorCode(v); }
  // When the balance passes 8 either way, this moves to row 1 if literals led (negative balance),
  // else to row 0. It codes the new row's escape and a 0 only when the row actually changes. The
  // balance then restarts, and lines advances, which swaps the passes' buffers.
  void endLine() {
    if (balance < -8 || balance > 8) {
      const int32_t wanted = balance < 0 ? 1 : 0;
      if (wanted != row) {
        row = wanted;
        bits += ORDER[row][ESCAPE];
        bits += "0";
      }
    }
    balance = 0;
    ++lines;
  }
  // Puts the pending run, then the escape and 111, then 1 bits up to a whole byte.
  void finish() {
    if (m > 0) putRun(c, m);
    m = 0;
    bits += ORDER[row][ESCAPE];
    bits += "111";
    while (bits.size() % 8 != 0) bits += '1';
  }
};

uint8_t byteOf(uint32_t w, int32_t k) { return static_cast<uint8_t>(w >> (8 * k)); }
// Replaces byte k with the low 8 bits of v, so -3 is stored as 0xFD.
uint32_t withByte(uint32_t w, int32_t k, int32_t v) {
  return (w & ~(0xFFu << (8 * k))) | (static_cast<uint32_t>(v & 0xFF) << (8 * k));
}
int32_t clampTo(int32_t v, int32_t top) { return v < 0 ? 0 : (v > top ? top : v); }
// Division by 8 rounded down: -1 gives -1 and -9 gives -2, where C++ division would give 0 and -1.
int32_t floorDiv8(int32_t v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

// ------------------------------------------------------------ raster kernels

struct KindRules {
  int32_t bytes;
  uint8_t fill;
  uint32_t nearPlain;   // bytes of the near distance, plain form (bit per byte)
  uint32_t nearLane;    // lane forms
  uint32_t copy;        // bytes a near match copies
  uint32_t spread;      // plain form: bytes that take the spread error
  bool towardZero;      // plain form: exact division (else halving, a floor)
  uint32_t literal;     // bytes a literal codes
  int32_t tagBits;      // kinds 9 and 10: tag code after the value
  bool reserved255;     // kind 130
  bool lanes;           // has MMX and SSE members
};

// Any kind not listed takes the last entry, the only one with reserved255 set.
KindRules rulesOf(int32_t kind) {
  switch (kind) {
    case 0: return {1, 0, 0x1, 0x1, 0x1, 0x1, true, 0x1, 0, false, false};
    case 1: return {2, 255, 0x3, 0x3, 0x3, 0x3, true, 0x3, 0, false, true};
    case 2:
    case 4:
    case 5: return {4, 255, 0x7, 0xF, 0xF, 0x7, false, 0x7, 0, false, true};
    case 3: return {4, 255, 0xF, 0xF, 0xF, 0xF, false, 0xF, 0, false, true};
    case 9: return {2, 255, 0x1, 0x1, 0x1, 0x1, true, 0x1, 2, false, false};
    case 10: return {2, 255, 0x1, 0x1, 0x1, 0x1, true, 0x1, 3, false, false};
    case 31: return {4, 255, 0x7, 0xF, 0x7, 0x7, false, 0xF, 0, false, true};
    case 55: return {4, 255, 0xE, 0xE, 0xE, 0xF, false, 0xF, 0, false, true};
    default: return {4, 255, 0x7, 0xF, 0xF, 0x7, false, 0x7, 0, true, true};  // 130
  }
}

// Prefix code of the tag byte's XOR: its low 2 bits when bits is 2, else its low 3 bits.
std::string tagCode(int32_t bits, uint32_t value) {
  static const char* const nine[4] = {"0", "10", "110", "111"};
  static const char* const ten[8] = {"0", "100", "1010", "1011", "1100", "1101", "1110", "1111"};
  return bits == 2 ? nine[value & 3] : ten[value & 7];
}

// Rows are indexed at x + MARGIN, so reads down to x - 128 (distances up to 128) stay inside the
// row; EXTRA leaves 12 cells past the width for reads such as prev(x + 3).
constexpr int32_t MARGIN = 128;
constexpr int32_t EXTRA = 140;

}  // namespace

// For each pending run length i (0-63), gives the largest byte distance a near match may have.
// When q <= 0, the first -q entries are 255 and the rest 0. Otherwise a cap c is derived from q
// and clamped to 0-255, and entry i is min(c, (q / 8) / i). E.g. q = 300: c = (6000 + 300) / 600 =
// 10; entry 0 is 10, and entry 4 is min(10, 37 / 4 = 9) = 9.
std::array<uint8_t, 64> Thresholds(int32_t q) {
  std::array<uint8_t, 64> t{};
  for (int64_t i = 0; i < 64; ++i) {
    if (q <= 0) {
      t[static_cast<size_t>(i)] = i < -static_cast<int64_t>(q) ? 255 : 0;
      continue;
    }
    int64_t c = q < 600 ? (20 * static_cast<int64_t>(q) + 300) / 600 : q / 150 + 16;
    c = c < 0 ? 0 : (c > 255 ? 255 : c);
    int64_t v = c;
    if (i > 0) {
      const int64_t limit = (q / 8) / i;
      v = limit < c ? limit : c;
      if (v < 0) v = 0;
    }
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  return t;
}

// Pads with 1 bits to a whole byte and packs eight characters per byte, the first as the high bit:
// "0100" gives 0x4F.
std::vector<uint8_t> PackBits(const std::string& bits) {
  std::string s = bits;
  while (s.size() % 8 != 0) s += '1';
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i += 8)
    out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 8), nullptr, 2)));
  return out;
}

// A raster pass: two pixel rows and two error rows that swap by line parity,
// each with 128 pixels of margin on the left and room for the references on
// the right; every row starts as the fill.
struct RasterPass {
  KindRules r;
  int32_t kind;
  int32_t width;
  int32_t distance;
  Form form;
  std::array<uint8_t, 64> thresholds;
  // The rows swap by code->lines parity: line() writes rows[lines & 1] and reads the other as the
  // line above. So lines must change only in endLine, after the line is done.
  std::vector<uint32_t> rows[2];
  std::vector<uint32_t> errors[2];
  Code* code;

  RasterPass(int32_t k, int32_t w, int32_t quality, int32_t d, Form f, Code* c)
      : r(rulesOf(k)), kind(k), width(w), distance(d), form(f), thresholds(Thresholds(quality)),
        code(c) {
    // The fill byte repeated over the kind's bytes, so the margins and the line above the first
    // line all read as fill.
    uint32_t fill = 0;
    for (int32_t b = 0; b < r.bytes; ++b) fill |= static_cast<uint32_t>(r.fill) << (8 * b);
    for (int32_t h = 0; h < 2; ++h) {
      rows[h].assign(static_cast<size_t>(w + EXTRA), fill);
      errors[h].assign(static_cast<size_t>(w + EXTRA), 0);
    }
  }
  // Lane rules apply only when Form::Lanes is asked for and the kind has lane forms.
  bool lanes() const { return form == Form::Lanes && r.lanes; }
  uint32_t& cur(int64_t x) { return rows[code->lines & 1][static_cast<size_t>(x + MARGIN)]; }
  uint32_t prev(int64_t x) const {
    return rows[(code->lines + 1) & 1][static_cast<size_t>(x + MARGIN)];
  }
  uint32_t& curError(int64_t x) { return errors[code->lines & 1][static_cast<size_t>(x + MARGIN)]; }
  uint32_t prevError(int64_t x) const {
    return errors[(code->lines + 1) & 1][static_cast<size_t>(x + MARGIN)];
  }
  // Id 0 is left, 1 above, 2 above left, 3 above right, and 4 two to the right above when distance
  // is 1, else distance pixels to the left on this line.
  uint32_t reference(int32_t id, int64_t x) {
    switch (id) {
      case 0: return cur(x - 1);
      case 1: return prev(x);
      case 2: return prev(x - 1);
      case 3: return prev(x + 1);
      default: return distance == 1 ? prev(x + 2) : cur(x - distance);
    }
  }
  // Largest absolute difference over the near bytes. With reserved255, a 255 in bytes 0-2 of the
  // reference q forces 255, which only a threshold of 255 lets through.
  int32_t nearDistance(uint32_t p, uint32_t q) const {
    const uint32_t bytes = lanes() ? r.nearLane : r.nearPlain;
    int32_t d = 0;
    for (int32_t k = 0; k < 4; ++k) {
      if (((bytes >> k) & 1) == 0) continue;
      const int32_t a = byteOf(p, k);
      const int32_t b = byteOf(q, k);
      d = std::max(d, a > b ? a - b : b - a);
    }
    if (r.reserved255 && (byteOf(q, 0) == 255 || byteOf(q, 1) == 255 || byteOf(q, 2) == 255))
      d = 255;
    return d;
  }
  // Adds a signed, weighted eighth of earlier errors to each byte: 4 times the left error, 2 times
  // the one above, 1 above right and 1 three to the right above. The plain form touches only the
  // spread bytes, divides toward zero or floors, and clamps to 0-255 (0-254 with reserved255);
  // e.g. left 2 and above -3 give 8 - 6 = 2, and 2 / 8 = 0 leaves the byte unchanged. The lane
  // form takes every byte, adds rounding terms from the pixel's top bits, the sign of the above
  // error and the left error's top two bits, floors, and turns 255 into 254 with reserved255.
  uint32_t spread(uint32_t p, int64_t x) {
    const uint32_t l = curError(x - 1);
    const uint32_t a = prevError(x);
    const uint32_t rr = prevError(x + 1);
    const uint32_t s = prevError(x + 3);
    for (int32_t k = 0; k < r.bytes; ++k) {
      const int32_t lk = static_cast<int8_t>(byteOf(l, k));
      const int32_t ak = static_cast<int8_t>(byteOf(a, k));
      const int32_t rk = static_cast<int8_t>(byteOf(rr, k));
      const int32_t sk = static_cast<int8_t>(byteOf(s, k));
      const int32_t pk = byteOf(p, k);
      const int32_t sum = 4 * lk + 2 * ak + rk + sk;
      int32_t v;
      if (lanes()) {
        const int32_t t = sum + ((pk ^ 128) >> 5) + (ak < 0 ? 1 : 0) + (byteOf(l, k) >> 6);
        v = clampTo(pk + floorDiv8(t), 255);
        if (r.reserved255 && v == 255) v = 254;
      } else {
        if (((r.spread >> k) & 1) == 0) continue;
        v = clampTo(pk + (r.towardZero ? sum / 8 : floorDiv8(sum)), r.reserved255 ? 254 : 255);
      }
      p = withByte(p, k, v);
    }
    return p;
  }
  // Codes each literal byte as its difference from the left pixel, mod 256; with tagBits, the XOR
  // of byte 1 with the left pixel's byte 1 follows.
  void literal(uint32_t p, int64_t x) {
    code->literal();
    const uint32_t left = cur(x - 1);
    for (int32_t k = 0; k < 4; ++k)
      if (((r.literal >> k) & 1) != 0)
        code->difference(static_cast<uint8_t>(byteOf(p, k) - byteOf(left, k)));
    if (r.tagBits != 0) code->bits += tagCode(r.tagBits, byteOf(p, 1) ^ byteOf(left, 1));
  }

  void line(const uint8_t* pixels) {
    const int64_t w = width;
    for (int64_t x = 0; x < w; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, pixels + x * r.bytes, static_cast<size_t>(r.bytes));
      cur(x) = v;
    }
    // This row's errors restart at 0; the other buffer keeps the line above's errors for spread.
    std::fill(errors[code->lines & 1].begin(), errors[code->lines & 1].end(), 0u);
    const uint32_t nearBytes = lanes() ? r.nearLane : r.nearPlain;
    uint32_t lastError = 0;
    for (int64_t i = 0; i < w;) {
      const Code& c = *code;
      // The threshold follows the pending run length; from 64 on, no near match is allowed.
      const int32_t t = c.m < 64 ? thresholds[static_cast<size_t>(c.m)] : 0;
      uint32_t p = cur(i);
      // Exact runs are searched only when near matching is off or the last near match left no
      // error.
      if (t == 0 || lastError == 0) {
        int64_t best = 0;
        int32_t u = 0;
        // Counts the pixels from i that equal each list position's reference; id 0 compares
        // against the single pixel left of i, so it measures a run of that value. The longest
        // count wins, and ties go to the lower position.
        for (int32_t j = 0; j < 5; ++j) {
          const int32_t id = c.list[j];
          const uint32_t fixed = cur(i - 1);
          int64_t n = 0;
          while (i + n < w && cur(i + n) == (id == 0 ? fixed : reference(id, i + n))) ++n;
          if (n > best) {
            best = n;
            u = j;
          }
        }
        if (best > 0) {
          code->run(u, best);
          i += best;
          continue;
        }
        // With no run and near matching off, the pixel becomes a literal.
        if (t == 0) {
          literal(p, i);
          ++i;
          continue;
        }
      }
      // Near match: the lowest list position whose distance is smallest and at most t.
      int32_t nearest = t + 1;
      int32_t u = -1;
      for (int32_t j = 0; j < 5; ++j) {
        const int32_t d = nearDistance(p, reference(c.list[j], i));
        if (d < nearest) {
          nearest = d;
          u = j;
        }
      }
      // Copies the kind's copy bytes from the reference and writes the result back, so later
      // references see the decoded pixel. What that removed from the near bytes becomes this
      // pixel's error for spread.
      if (u >= 0) {
        const uint32_t q = reference(c.list[u], i);
        uint32_t changed = p;
        for (int32_t k = 0; k < r.bytes; ++k)
          if (((r.copy >> k) & 1) != 0) changed = withByte(changed, k, byteOf(q, k));
        uint32_t e = 0;
        for (int32_t k = 0; k < r.bytes; ++k)
          if (((nearBytes >> k) & 1) != 0)
            e = withByte(e, k, byteOf(p, k) - byteOf(changed, k));
        curError(i) = e;
        cur(i) = changed;
        p = changed;
        // A full match is coded as a run of one; if bytes outside the copy bytes still differ, the
        // pixel is spread and coded as a literal.
        if (changed == q) {
          lastError = e;
          code->run(u, 1);
          ++i;
          continue;
        }
      }
      p = spread(p, i);
      cur(i) = p;
      literal(p, i);
      ++i;
    }
    code->endLine();
  }
  // The row just coded, as a decoder rebuilds it; call this after line(), once endLine has moved
  // lines on.
  std::vector<uint8_t> coded() const {
    const int32_t h = (code->lines + 1) & 1;  // the line just coded
    std::vector<uint8_t> out(static_cast<size_t>(width) * r.bytes);
    for (int64_t x = 0; x < width; ++x) {
      const uint32_t v = rows[h][static_cast<size_t>(x + MARGIN)];
      std::memcpy(out.data() + x * r.bytes, &v, static_cast<size_t>(r.bytes));
    }
    return out;
  }
};

// Code is declared first, so it is built before the pass that takes its address.
struct RasterState {
  Code code;
  RasterPass pass;
  RasterState(int32_t k, int32_t w, int32_t q, int32_t d, Form f) : pass(k, w, q, d, f, &code) {}
};

RasterCoder::RasterCoder(int32_t kind, int32_t width, int32_t quality, int32_t distance, Form form)
    : state_(new RasterState(kind, width, quality, distance, form)) {}
RasterCoder::~RasterCoder() { delete state_; }
void RasterCoder::CodeLine(const uint8_t* pixels) { state_->pass.line(pixels); }
// Only the whole bytes coded so far; a trailing partial byte waits for more bits or for Finish.
std::vector<uint8_t> RasterCoder::Written() const {
  const std::string& bits = state_->code.bits;
  return PackBits(bits.substr(0, bits.size() / 8 * 8));
}
// Appends the end code and padding; any lines coded after this would follow them.
std::vector<uint8_t> RasterCoder::Finish() {
  state_->code.finish();
  return PackBits(state_->code.bits);
}
std::vector<uint8_t> RasterCoder::Coded() const { return state_->pass.coded(); }

// ------------------------------------------------------------ span coders

namespace {

// Per kind: pixel bytes, fill, whether the pass has a tag, the bytes a span
// near match compares (and replaces), the span propagation's channels, and
// the literal's codes in order (0-3 colour bytes, 't' the tag difference).
struct SpanRules {
  int32_t bytes;
  bool tagged;
  uint32_t near;
  int32_t channels;  // 1: the 1-byte form (toward zero); 3 or 4: the floor over bytes 0..n-1
  const char* literal;
};

// Any kind not listed takes the last entry.
SpanRules spanRulesOf(int32_t kind) {
  switch (kind) {
    case 0: return {1, false, 0x1, 1, "0"};
    case 3: return {4, false, 0xF, 4, "0123"};
    case 4: return {4, false, 0x7, 3, "012"};
    case 31: return {4, true, 0x7, 3, "012t"};
    default: return {4, true, 0xE, 4, "t123"};  // 55
  }
}

uint8_t fillOf(int32_t kind) { return kind == 0 ? 0 : 255; }
uint32_t fillWord(int32_t kind) { return kind == 0 ? 0u : 0xFFFFFFFFu; }
// The class the inverse tag table gives for the fill byte.
int32_t fillClass(int32_t kind) { return fillOf(kind) == 0xFF ? 2 : 0; }
// Class 2 has tag byte FF; every other class has 0.
uint8_t tagByte(int32_t cls) { return cls == 2 ? 0xFF : 0; }

struct SSpan {
  int32_t x0, x1;
  bool literal;
  int32_t cls;
  bool same;
  uint32_t colour;
};

// A line as the span coders walk it: sentinel spans on both sides (index 0
// and the last), pixel values of literal spans by x from -32.
struct SRow {
  std::vector<SSpan> spans;
  std::vector<uint32_t> px;
  int32_t width = 0;
  // Linear search; an x in no span falls to the last span, the right sentinel.
  size_t at(int32_t x) const {
    for (size_t i = 0; i < spans.size(); ++i)
      if (spans[i].x0 <= x && x <= spans[i].x1) return i;
    return spans.size() - 1;
  }
  uint32_t value(int32_t x) const {
    const SSpan& s = spans[at(x)];
    return s.literal ? px[static_cast<size_t>(x + 32)] : s.colour;
  }
  // On a solid span, the whole span's colour changes.
  void set(int32_t x, uint32_t v) {
    SSpan& s = spans[at(x)];
    if (s.literal)
      px[static_cast<size_t>(x + 32)] = v;
    else
      s.colour = v;
  }
};

// The line above the first line: one solid fill span of the fill class between sentinels at
// -32..-1 and w..w+2.
SRow referenceRow(int32_t kind, int32_t w) {
  SRow r;
  r.width = w;
  const uint32_t f = fillWord(kind);
  const int32_t c = fillClass(kind);
  r.spans = {{-32, -1, false, c, false, f}, {0, w - 1, false, c, false, f},
             {w, w + 2, false, c, false, f}};
  r.px.assign(static_cast<size_t>(w + 35), f);
  return r;
}

// Expects the line's spans to tile 0..w-1 in order. Colours are cut to the low byte for kind 0.
// The sentinels are literal only when every span is, and their px cells hold the fill.
SRow rowOf(int32_t kind, int32_t w, const Line& line) {
  SRow r;
  r.width = w;
  const uint32_t mask = kind == 0 ? 0xFFu : 0xFFFFFFFFu;
  const uint32_t f = fillWord(kind);
  bool all = true;
  for (const Span& s : line.spans) all = all && s.literal;
  r.px.assign(static_cast<size_t>(w + 35), f);
  r.spans.push_back({-32, -1, all, fillClass(kind), false, f});
  for (const Span& s : line.spans) {
    r.spans.push_back({s.x0, s.x1, s.literal, s.tagClass, s.sameAbove, s.colour & mask});
    if (s.literal)
      for (int32_t x = s.x0; x <= s.x1; ++x)
        r.px[static_cast<size_t>(x + 32)] = s.pixels[static_cast<size_t>(x - s.x0)] & mask;
  }
  r.spans.push_back({w, w + 2, all, fillClass(kind), false, f});
  return r;
}

// Two spans can share a run only when both are literal or both solid, and of one class.
bool agree(const SSpan& a, const SSpan& b) { return a.literal == b.literal && a.cls == b.cls; }

struct Scratch {
  uint32_t value[5];
  int32_t cls[5];
  bool valid[5];
};

// The longest exact reference run from x and its list position.
int64_t strictMatch(const SRow& cur, const SRow& above, int32_t x, int32_t mask, int32_t distance,
                    const Code& code, int32_t* position, Scratch* scratch) {
  // position is a list position; positionOf finds an id's place in code.list.
  auto positionOf = [&](int32_t id) {
    for (int32_t j = 0; j < 5; ++j)
      if (code.list[j] == id) return j;
    return 0;
  };
  const int32_t w = cur.width;
  const SSpan& cs = cur.spans[cur.at(x)];
  const uint32_t p = cur.value(x);
  for (bool& v : scratch->valid) v = false;
  // With mask bit 31 and a same-above span, the rest of the span is a run at the above id's
  // position, and values are not compared.
  if ((static_cast<uint32_t>(mask) & 0x80000000u) != 0 && cs.same) {
    *position = positionOf(1);
    return cs.x1 - x + 1;
  }
  const SSpan& ls = cur.spans[cur.at(x - 1)];
  scratch->value[0] = cur.value(x - 1);
  scratch->cls[0] = ls.cls;
  scratch->valid[0] = true;
  int64_t bestLength = 0;
  int32_t best = 0;
  // Id 0, the left pixel: if its span agrees and its value is p, a solid span runs to its end and
  // a literal one runs while its values stay p.
  if (agree(ls, cs) && scratch->value[0] == p) {
    int64_t n = 0;
    if (!cs.literal)
      n = cs.x1 - x + 1;
    else
      while (x + n <= cs.x1 && cur.value(static_cast<int32_t>(x + n)) == p) ++n;
    bestLength = n;
    best = positionOf(0);
  }
  static const int32_t offsets[5] = {0, 0, -1, 1, 2};
  // Ids 1-4 count only where their mask bit is set; id 4 looks distance pixels to the left on this
  // line unless distance is 1.
  for (int32_t id = 1; id < 5; ++id) {
    if (((static_cast<uint32_t>(mask) >> id) & 1) == 0) continue;
    const SRow& ref = id == 4 && distance != 1 ? cur : above;
    const int32_t o = id == 4 && distance != 1 ? -distance : offsets[id];
    scratch->value[id] = ref.value(x + o);
    scratch->cls[id] = ref.spans[ref.at(x + o)].cls;
    scratch->valid[id] = true;
    if (scratch->value[id] != p) continue;
    int64_t length = 0;
    int32_t at = x;
    // Walks span pairs while they agree. A solid pair adds the shorter extent if the colours
    // match; a literal pair adds its equal values and stops at the first difference. The walk goes
    // on only when both spans end together and the line is not done.
    for (;;) {
      const SSpan& a = cur.spans[cur.at(at)];
      const SSpan& b = ref.spans[ref.at(at + o)];
      if (!agree(a, b)) break;
      const int32_t end = std::min(a.x1, b.x1 - o);
      if (!a.literal) {
        if (cur.value(at) != ref.value(at + o)) break;
        length += end - at + 1;
      } else {
        int32_t n = 0;
        while (at + n <= end && cur.value(at + n) == ref.value(at + n + o)) ++n;
        length += n;
        if (at + n <= end) break;
      }
      if (a.x1 != b.x1 - o || end >= w - 1) break;
      at = end + 1;
    }
    const int32_t pos = positionOf(id);
    // The longer run wins; of equal lengths, the lower list position wins.
    if (length > bestLength || (length == bestLength && length > 0 && pos < best)) {
      bestLength = length;
      best = pos;
    }
  }
  // No run passes the line's end.
  bestLength = std::min<int64_t>(bestLength, w - x);
  *position = best;
  return bestLength;
}

struct SpanPass {
  int32_t kind;
  int32_t width;
  bool reduce;  // mode 1
  Set set;
  SpanRules r;
  std::array<uint8_t, 64> thresholds;
  Code* code;
  // The last line as coded, with near matches and same-above runs applied; it starts as the fill
  // row.
  SRow above;
  // Indexed at x + 128 like RasterPass, and swapped by line parity.
  std::vector<uint32_t> errors[2];

  SpanPass(int32_t k, int32_t w, bool reduction, const Set& s, Code* c)
      : kind(k), width(w), reduce(reduction), set(s), r(spanRulesOf(k)),
        thresholds(Thresholds(s.quality)), code(c), above(referenceRow(k, w)) {
    errors[0].assign(static_cast<size_t>(w + 140), 0);
    errors[1].assign(static_cast<size_t>(w + 140), 0);
  }
  uint32_t& curError(int32_t x) { return errors[code->lines & 1][static_cast<size_t>(x + 128)]; }
  uint32_t prevError(int32_t x) const {
    return errors[(code->lines + 1) & 1][static_cast<size_t>(x + 128)];
  }
  // Works over the first channels bytes: with one channel the sum divides toward zero, otherwise
  // it floors; each byte is clamped to 0-255. E.g. errors of 4 to the left and -8 above give 16 -
  // 16 = 0.
  uint32_t spread(uint32_t p, int32_t x) {
    const uint32_t taps[4] = {curError(x - 1), prevError(x), prevError(x + 1), prevError(x + 3)};
    for (int32_t k = 0; k < r.channels; ++k) {
      const int32_t sum = 4 * static_cast<int8_t>(byteOf(taps[0], k)) +
                          2 * static_cast<int8_t>(byteOf(taps[1], k)) +
                          static_cast<int8_t>(byteOf(taps[2], k)) +
                          static_cast<int8_t>(byteOf(taps[3], k));
      const int32_t q = r.channels == 1 ? sum / 8 : floorDiv8(sum);
      p = withByte(p, k, clampTo(byteOf(p, k) + q, 255));
    }
    return p;
  }

  // Mode 1, a run the same-above flag gave: the decoder repeats the line above
  // as coded from x to the span's end, and so does the line. A solid span keeps
  // one colour when it can (a whole span takes the colour above), else turns
  // literal.
  void takeAbove(SRow& cur, int32_t x) {
    // E.g. a solid span 0-9 of colour A, with a run from x 4 over values that are all B above:
    // this is not the whole span, so 0-3 are written as A, 4-9 as B, and the span turns literal.
    SSpan& s = cur.spans[cur.at(x)];
    std::vector<uint32_t> values;
    for (int32_t at = x; at <= s.x1; ++at) values.push_back(above.value(at));
    bool same = true;
    bool uniform = true;
    for (uint32_t v : values) {
      same = same && v == s.colour;
      uniform = uniform && v == values[0];
    }
    if (!s.literal) {
      if (same) return;
      if (uniform && x == s.x0) {
        s.colour = values[0];
        return;
      }
      for (int32_t at = s.x0; at < x; ++at) cur.px[static_cast<size_t>(at + 32)] = s.colour;
      s.literal = true;
    }
    for (int32_t at = x; at <= s.x1; ++at)
      cur.px[static_cast<size_t>(at + 32)] = values[static_cast<size_t>(at - x)];
  }

  // Codes a line; it becomes the line above.
  void line(SRow cur) {
    const int32_t w = width;
    // Errors are kept only in mode 1.
    if (reduce) std::fill(errors[code->lines & 1].begin(), errors[code->lines & 1].end(), 0u);
    Scratch scratch{};
    for (int32_t x = 0; x < w;) {
      const SSpan& span = cur.spans[cur.at(x)];
      const int32_t cls = span.cls;
      // Outside mode 1, class 2 spans use the set's image mask.
      const int32_t mask = !reduce && cls == 2 ? set.maskImage : set.mask;
      const int32_t t = code->m < 64 ? thresholds[static_cast<size_t>(code->m)] : 0;
      int32_t position = 0;
      // Read before strictMatch so that takeAbove can follow the run.
      const bool sameAbove = (static_cast<uint32_t>(mask) & 0x80000000u) != 0 && span.same;
      int64_t length = strictMatch(cur, above, x, mask, set.distance, *code, &position, &scratch);
      uint32_t p = cur.value(x);
      // Mode 1, class 2, no exact run: takes the nearest of the references strictMatch read, class
      // 2 only, within t, with the lowest position winning a tie. The near bytes are copied, and
      // the difference removed becomes this pixel's error. A pixel that then equals the reference
      // becomes a run of one; otherwise it is spread. Either way the line keeps the new value.
      if (length < 1 && reduce && cls == 2) {
        int32_t nearest = t + 1;
        int32_t u = -1;
        for (int32_t j = 0; j < 5; ++j) {
          const int32_t id = code->list[j];
          if (!scratch.valid[id] || scratch.cls[id] != 2) continue;
          int32_t d = 0;
          for (int32_t k = 0; k < 4; ++k) {
            if (((r.near >> k) & 1) == 0) continue;
            const int32_t a = byteOf(p, k);
            const int32_t b = byteOf(scratch.value[id], k);
            d = std::max(d, a > b ? a - b : b - a);
          }
          if (d < nearest) {
            nearest = d;
            u = j;
          }
        }
        bool matched = false;
        if (u >= 0) {
          const uint32_t q = scratch.value[code->list[u]];
          uint32_t changed = p;
          uint32_t e = 0;
          for (int32_t k = 0; k < 4; ++k) {
            if (((r.near >> k) & 1) == 0) continue;
            changed = withByte(changed, k, byteOf(q, k));
            e = withByte(e, k, byteOf(p, k) - byteOf(q, k));
          }
          curError(x) = e;
          p = changed;
          matched = changed == q;
          if (matched) position = u;
        }
        if (!matched) p = spread(p, x);
        cur.set(x, p);
        if (matched) length = 1;
      }
      // Literal: codes the kind's literal bytes in order as differences from the left value, with
      // 't' being this class's tag byte less the left's. E.g. class 2 after class 0: FF - 00 = FF,
      // coded as -1, which is 010.
      if (length < 1) {
        code->literal();
        const uint8_t tag = r.tagged ? static_cast<uint8_t>(tagByte(cls) - tagByte(scratch.cls[0]))
                                     : 0;
        for (const char* c = r.literal; *c != 0; ++c) {
          if (*c == 't')
            code->difference(tag);
          else
            code->difference(static_cast<uint8_t>(byteOf(p, *c - '0') -
                                                  byteOf(scratch.value[0], *c - '0')));
        }
        ++x;
      } else {
        code->run(position, length);
        // The decoded run copies the line above, so the line is made to match it before serving as
        // the next line's reference.
        if (reduce && sameAbove) takeAbove(cur, x);
        x += static_cast<int32_t>(length);
      }
    }
    code->endLine();
    // The coded line becomes the next line's above.
    above = std::move(cur);
  }
};

// ------------------------------------------------------------ band filter

// Component code of a kind and the byte its tag sits in (codes 256, 257).
int32_t componentCode(int32_t kind) {
  if (kind == 0) return 0;
  return kind == 31 || kind == 55 ? 257 : 3;
}

struct BandFilter {
  int32_t width, height, n, code, type, tagAt, bytes;
  std::vector<std::vector<uint8_t>> lines;  // every line, filtered in place

  // Bytes compared: byte 0 for code 0, all four for code 3, otherwise all but the tag byte.
  uint32_t compared() const {
    if (code == 0) return 0x1;
    if (code == 3) return 0xF;
    return 0xFu & ~(1u << tagAt);
  }
  uint8_t* px(int32_t y, int32_t x) { return lines[static_cast<size_t>(y)].data() + x * bytes; }

  // Sets each changed byte of all cells to their rounded mean; e.g. 10, 11 and 13 give (34 + 1) /
  // 3 = 11.
  void mean(const std::vector<std::pair<int32_t, int32_t>>& cells, uint32_t change) {
    if (cells.empty()) return;
    const int32_t k = static_cast<int32_t>(cells.size());
    for (int32_t c = 0; c < bytes; ++c) {
      if (((change >> c) & 1) == 0) continue;
      int32_t s = 0;
      for (const auto& [y, x] : cells) s += px(y, x)[c];
      const int32_t m = (s + k / 2) / k;
      for (const auto& [y, x] : cells) px(y, x)[c] = static_cast<uint8_t>(m);
    }
  }

  void filter(int32_t first, int32_t count, int32_t above, int32_t below) {
    // count never exceeds n, so a band height of 1 is never filtered.
    if ((n == 1 && count == 1) || n > 16 || count > 16) return;
    if (type < 0 || type > 2) return;
    // Each block of n columns is filtered on its own; the last block may be narrower.
    for (int32_t x0 = 0; x0 < width; x0 += n) {
      const int32_t bw = std::min(n, width - x0);
      std::vector<std::pair<int32_t, int32_t>> cells;
      if (type == 1) {
        // Isolated pixels: unlike all eight neighbours (mirrored at the ends).
        auto neighbour = [&](int32_t y, int32_t x) -> const uint8_t* {
          // Outside the line, x mirrors: -1 reads 1 and width reads width - 2; lines outside the
          // band read above or below.
          if (x < 0) x = 1;
          if (x >= width) x = width - 2;
          const int32_t line = y < first ? above : (y >= first + count ? below : y);
          return lines[static_cast<size_t>(line)].data() + x * bytes;
        };
        for (int32_t y = first; y < first + count; ++y)
          for (int32_t x = x0; x < x0 + bw; ++x) {
            bool isolated = true;
            for (int32_t dy = -1; dy <= 1 && isolated; ++dy)
              for (int32_t dx = -1; dx <= 1 && isolated; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const uint8_t* q = neighbour(y + dy, x + dx);
                bool same = true;
                for (int32_t c = 0; c < bytes; ++c)
                  if (((compared() >> c) & 1) != 0 && q[c] != px(y, x)[c]) same = false;
                if (same) isolated = false;
              }
            if (isolated) cells.push_back({y, x});
          }
        // When two or more pixels are isolated, they take their mean.
        if (cells.size() >= 2) mean(cells, compared());
        continue;
      }
      // Type 0 with a tag byte averages only pixels whose tag byte is 255; otherwise the whole
      // block is averaged.
      const bool selective = type == 0 && code == 257;
      for (int32_t y = first; y < first + count; ++y)
        for (int32_t x = x0; x < x0 + bw; ++x)
          if (!selective || px(y, x)[tagAt] == 255) cells.push_back({y, x});
      mean(cells, code == 0 ? 0x1u : (code == 3 ? 0xFu : compared()));
    }
  }

  // Line i arrives (i == height: the flush); the lines to code now, in order.
  std::vector<int32_t> put(int32_t i, const std::vector<uint8_t>* row) {
    // Lines are kept in arrival order, so line y is lines[y].
    if (row != nullptr) lines.push_back(*row);
    std::vector<int32_t> out;
    auto step = [&](int32_t at) {
      if (!((at % n == 0 && at > 0) || at == height)) return;
      const int32_t count = ((at - 1) % n) + 1;
      const int32_t first = at - count;
      const int32_t second = count > 1 ? first + 1 : first;
      const int32_t secondLast = count > 1 ? at - 2 : first;
      const int32_t above = n < at ? first - 1 : second;
      const int32_t below = at < height ? at : secondLast;
      filter(first, count, above, below);
      for (int32_t y = first; y < at; ++y) out.push_back(y);
    };
    step(i);
    // The last line also closes the final band.
    if (i + 1 == height) step(i + 1);
    return out;
  }
};

// ------------------------------------------------------------ the encoder

const char* const MODE_NAMES[4] = {"TN21-Omba", "TN21-ImageReduction", "TN21-FullRaster",
                                   "TN21-Round21"};

// The raster row of a span line: solid spans expanded, the tag byte of the
// class written, then loaded as the line coder holds it.
std::vector<uint8_t> expand(int32_t kind, int32_t w, const SRow& row) {
  // Kind 31 carries the class tag byte in byte 3 and kind 55 in byte 0; kind 0 has one byte per
  // pixel.
  const int32_t b = kind == 0 ? 1 : 4;
  std::vector<uint8_t> out(static_cast<size_t>(w) * b);
  for (int32_t x = 0; x < w; ++x) {
    const SSpan& s = row.spans[row.at(x)];
    uint32_t v = row.value(x);
    if (kind == 31) v = withByte(v, 3, tagByte(s.cls));
    if (kind == 55) v = withByte(v, 0, tagByte(s.cls));
    std::memcpy(out.data() + static_cast<size_t>(x) * b, &v, static_cast<size_t>(b));
  }
  return out;
}
// Kind 4 keeps byte 3 of each pixel at 0.
void load(int32_t kind, std::vector<uint8_t>* row) {
  if (kind == 4)
    for (size_t i = 3; i < row->size(); i += 4) (*row)[i] = 0;
}

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Output past 511 characters is cut.
std::string format(const char* f, ...) {
  char buffer[512];
  va_list args;
  va_start(args, f);
  std::vsnprintf(buffer, sizeof(buffer), f, args);
  va_end(args);
  return buffer;
}

}  // namespace

// Bytes per pixel for the targets; kinds 31 and 55 count five.
int32_t PassBytes(int32_t kind) { return kind == 0 ? 1 : (kind == 31 || kind == 55 ? 5 : 4); }

// raw / ratio with the fraction dropped: 1000 and 3 give 333.
int64_t Target(int64_t raw, float ratio) {
  const long double t = static_cast<long double>(raw) / static_cast<long double>(ratio);
  return static_cast<int64_t>(t);
}

// After the first guess, steps r one float at a time, down while Target falls short and then up
// while it is over.
float RatioFor(int64_t raw, int64_t target) {
  // Aim at three quarters past the target: the quotient's fraction is dropped.
  float r = static_cast<float>(static_cast<double>(raw) / (static_cast<double>(target) + 0.75));
  while (Target(raw, r) < target) r = std::nextafter(r, 0.0f);
  while (Target(raw, r) > target) r = std::nextafter(r, 1e30f);
  return r;
}

namespace {

struct EncoderModel {
  const Job& job;
  int32_t kind, w, h, B;
  bool tagged;
  int32_t mode = 0, set = 0, limit = 0;
  int64_t lineTarget = 0, pageTarget = 0;
  Result result;

  explicit EncoderModel(const Job& j, int32_t height)
      : job(j), kind(j.kind), w(j.width), h(height), B(PassBytes(j.kind)),
        tagged(j.kind == 31 || j.kind == 55) {}

  // Records are indexed by mode.
  const Record& record() const { return job.records[static_cast<size_t>(mode)]; }
  // A set index past the record's sets gives a default Set.
  Set current() const {
    const Record& r = record();
    return set < static_cast<int32_t>(r.sets.size()) ? r.sets[static_cast<size_t>(set)] : Set{};
  }
  // limit is the smaller of the record's count and lastSet, and set starts at firstSet but no
  // further than limit. The targets are one line's and one page's raw bytes over the record's
  // ratios; e.g. width 100, 4 bytes and line ratio 2 give 200.
  void targets() {
    const Record& r = record();
    limit = std::min(r.count, job.lastSet);
    set = std::min(job.firstSet, limit);
    lineTarget = Target(static_cast<int64_t>(w) * B, r.lineRatio);
    pageTarget = Target(static_cast<int64_t>(h) * w * B, r.pageRatio);
  }
  // Past limit, moves to the next mode, skipping mode 1 for untagged kinds, and restarts from
  // firstSet; for modes 1-3, targets() then recomputes set, limit and the targets.
  void nextSet() {
    if (++set < limit) return;
    ++mode;
    if (!tagged && mode == 1) mode = 2;
    set = job.firstSet;
    if (mode >= 1 && mode <= 3) targets();
  }
  std::string passName() const {
    const Set s = current();
    return format("%s(%d,%d,%d)", MODE_NAMES[mode], s.quality, s.bandType, s.bandHeight);
  }

  // What a pass came to.
  struct Pass {
    Code code;
    int64_t pageBytes = 0;
    bool lineOver = false;
    bool pageStop = false;
    std::vector<std::vector<uint8_t>> decoded;  // the rows a decoder gives back
    std::vector<int64_t> putLine;
    std::vector<int64_t> running;
  };

  // Accounting after a coded line: its size.
  int64_t account(Pass& pass, size_t bitsBefore) {
    const int64_t before = static_cast<int64_t>(bitsBefore);
    const int64_t after = static_cast<int64_t>(pass.code.bits.size());
    const int64_t whole = after / 8 - before / 8;
    pass.pageBytes += whole;
    pass.running.push_back(pass.pageBytes);
    return (after % 8 + 8 * whole + 7) / 8;
  }
  void lineFail(const Pass& pass, int64_t size) {
    result.messages.push_back(format("Line(%d) Fail, %s, %ld byte", pass.code.lines,
                                     passName().c_str(), static_cast<long>(size)));
  }

  // A pass over span lines (first pass) or decoded rows (re-encode, raster
  // modes). `stopEarly`: a re-encode pass stops at a flag.
  Pass run(const std::vector<Line>* lines, const std::vector<std::vector<uint8_t>>* rows,
           bool stopEarly) {
    Pass pass;
    const Set s = current();
    // Modes 0 and 1 code span lines; mode 1 also reduces.
    if (mode <= 1) {
      SpanPass span(kind, w, mode == 1, s, &pass.code);
      for (int32_t y = 0; y < h; ++y) {
        const size_t before = pass.code.bits.size();
        span.line(rowOf(kind, w, (*lines)[static_cast<size_t>(y)]));
        std::vector<uint8_t> decoded = expand(kind, w, span.above);
        load(kind, &decoded);
        pass.decoded.push_back(decoded);
        const int64_t size = account(pass, before);
        bool over;
        // In mode 1, from the first line past the page target onward, no line counts as over.
        if (mode == 1 && pass.pageBytes > pageTarget) {
          pass.pageStop = true;
          over = false;
        } else {
          over = size > lineTarget;
        }
        if (over && !pass.pageStop) {
          lineFail(pass, size);
          pass.lineOver = true;
        }
        pass.putLine.push_back(size);
        // A re-encode stops at the first over line or page stop; the first pass runs to the end.
        if (stopEarly && (pass.lineOver || pass.pageStop)) break;
      }
      return pass;
    }
    RasterPass raster(kind, w, s.quality, s.distance, job.form, &pass.code);
    auto input = [&](int32_t y) {
      // A re-encode codes the first pass's decoded rows; otherwise the span lines are expanded.
      if (rows != nullptr) return (*rows)[static_cast<size_t>(y)];
      std::vector<uint8_t> row = expand(kind, w, rowOf(kind, w, (*lines)[static_cast<size_t>(y)]));
      return row;
    };
    // Codes one row, keeps its decoded form, and marks a page stop once the page is past its
    // target.
    auto codeRow = [&](std::vector<uint8_t> row) {
      load(kind, &row);
      const size_t before = pass.code.bits.size();
      raster.line(row.data());
      std::vector<uint8_t> coded = raster.coded();
      load(kind, &coded);
      pass.decoded.push_back(coded);
      const int64_t size = account(pass, before);
      if (pass.pageBytes > pageTarget) pass.pageStop = true;
      return size;
    };
    if (mode == 2) {
      for (int32_t y = 0; y < h; ++y) {
        const int64_t size = codeRow(input(y));
        // Lines after the page stop are not failed.
        if (!pass.pageStop && size > lineTarget) {
          lineFail(pass, size);
          pass.lineOver = true;
        }
        pass.putLine.push_back(size);
        if (stopEarly && (pass.lineOver || pass.pageStop)) break;
      }
      return pass;
    }
    // Mode 3 passes rows through the band filter, with a band height of at least 1.
    const int32_t n = s.bandHeight < 1 ? 1 : s.bandHeight;
    // Kind 31's tag is byte 3, the other kinds' byte 0; kind 0 has one byte per pixel.
    BandFilter band{w, h, n, componentCode(kind), s.bandType, kind == 31 ? 3 : 0,
                    kind == 0 ? 1 : 4, {}};
    // The sizes of the band's lines, by the line count modulo the band height.
    std::vector<int64_t> sizes(static_cast<size_t>(n), 0);
    for (int32_t y = 0; y < h; ++y) {
      const std::vector<uint8_t> row = input(y);
      int64_t last = 0;
      std::fill(sizes.begin(), sizes.end(), 0);
      // put gives no lines while a band is open, then the whole band at once.
      for (int32_t k : band.put(y, &row)) {
        last = codeRow(band.lines[static_cast<size_t>(k)]);
        // Sizes are stored by the coded line's count modulo n.
        sizes[static_cast<size_t>((pass.code.lines - 1) % n)] = last;
      }
      bool over = false;
      // Bands of one line never count as over; otherwise any size in the band over the line target
      // does, and last becomes the largest size.
      if (n > 1) {
        last = *std::max_element(sizes.begin(), sizes.end());
        for (int64_t size : sizes) over = over || size > lineTarget;
      }
      if (over) {
        // After a page stop there is no message, but the line still counts as over.
        if (!pass.pageStop) lineFail(pass, last);
        pass.lineOver = true;
      }
      pass.putLine.push_back(last);
      if (stopEarly && (pass.lineOver || pass.pageStop)) break;
    }
    return pass;
  }

  std::string pageLine(const char* verdict, int64_t total, const Pass* recode) {
    if (recode != nullptr)
      return format("Page(%d) line<%d> %s, %s, %ld byte", job.pageCounter, recode->code.lines,
                    verdict, passName().c_str(), static_cast<long>(total));
    return format("Page(%d) %s, %s, %ld byte", job.pageCounter, verdict, passName().c_str(),
                  static_cast<long>(total));
  }

  void encode(const std::vector<Line>& lines) {
    mode = job.firstMode;
    targets();
    result.lineTarget = lineTarget;
    result.pageTarget = pageTarget;
    Pass first = run(&lines, nullptr, false);
    result.putLine = first.putLine;
    result.pageBytes = first.running;
    const int64_t before = static_cast<int64_t>(first.code.bits.size());
    first.code.finish();
    // finish pads to a whole byte, so this is the packed stream's length.
    const int64_t total = first.pageBytes + static_cast<int64_t>(first.code.bits.size()) / 8 -
                          before / 8;
    result.endPass = total;
    result.bytes = PackBits(first.code.bits);
    // Within the page target with no line over, the first pass stands.
    if (total <= pageTarget && !first.lineOver) {
      result.messages.push_back(pageLine("OK", total, nullptr));
      return;
    }
    result.messages.push_back(pageLine("Fail", total, nullptr));
    nextSet();
    if (mode > job.lastMode || mode > 3) return;
    while (mode <= job.lastMode && mode <= 3) {
      // A retry whose mode is below 2 ends with ok false.
      if (mode < 2) {
        result.ok = false;
        return;
      }
      // Later passes re-code the first pass's decoded rows and stop at the first flag.
      Pass pass = run(nullptr, &first.decoded, true);
      const int64_t start = static_cast<int64_t>(pass.code.bits.size());
      pass.code.finish();
      const int64_t sum = pass.pageBytes + static_cast<int64_t>(pass.code.bits.size()) / 8 -
                          start / 8;
      // A pass with an over line moves on without a page message.
      if (!pass.lineOver) {
        if (sum > pageTarget || pass.pageStop) {
          result.messages.push_back(pageLine("Fail", sum, &pass));
        } else {
          result.messages.push_back(pageLine("OK", sum, &pass));
          result.endPass = sum;
          result.bytes = PackBits(pass.code.bits);
          return;
        }
      }
      nextSet();
    }
    // With no set or mode left, the result has no bytes and endPass is -1.
    result.messages.push_back(format("Can't guarantee this page(%d)", job.pageCounter));
    result.endPass = -1;
    result.bytes.clear();
  }
};

}  // namespace

Result Encode(const Job& job, const std::vector<Line>& lines) {
  // The page height is the number of lines given.
  EncoderModel model(job, static_cast<int32_t>(lines.size()));
  model.encode(lines);
  return model.result;
}

}  // namespace tn21_model
