// The code writing of the SSE span loop (ES_TN21SpanKernelsSse): the bit
// writer held in registers, the run and literal events, and the reference
// list with its inverse map held as two words. They write the code the line
// state's own functions (ES_TN21LineCoder) write.
#pragma once

#include <cstdint>
#include <cstring>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21LineCoder.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernels.h"

namespace tn21sse {

// The bit writer of the line state with its pending bits held left-aligned in
// a register: every code stores the next eight bytes at the output position
// and moves the position on by the bytes completed, without a test. The bytes
// past the position are rewritten by the codes that follow (they lie within
// the room the stream keeps for a line, RESERVE_SLACK beyond the most a line
// can take). `finish` hands the line state back its usual form.
struct Writer {
  uint64_t acc;  // pending bits from bit 63 down
  int32_t n;     // pending bits, fewer than 8 between codes
  uint8_t* out;
  int64_t position;

  explicit Writer(const TN21_LineState* s)
      : acc(s->bitCount > 0 ? static_cast<uint64_t>(s->bits) << (64 - s->bitCount) : 0),
        n(s->bitCount),
        out(s->out),
        position(s->position) {}
  // The low `length` bits of `bits` (at most 56; no bit above them set).
  void put(uint64_t bits, int32_t length) {
    acc |= bits << (64 - n - length);
    n += length;
    const uint64_t bytes = __builtin_bswap64(acc);
    std::memcpy(out + position, &bytes, 8);
    position += n >> 3;
    acc <<= n & ~7;
    n &= 7;
  }
  void put(TN21_Code c) { put(c.bits, c.length); }
  void finish(TN21_LineState* s) const {
    s->bits = n > 0 ? static_cast<uint32_t>(acc >> (64 - n)) : 0;
    s->bitCount = n;
    s->position = position;
  }
};

// Length codes of runs below 674 pixels (every class but the last); longer
// ones take TN21_RunCode.
constexpr int32_t TABLED_RUNS = 674;
struct RunCodes {
  TN21_Code codes[TABLED_RUNS];
  constexpr RunCodes() : codes() {
    constexpr int32_t BASE[7] = {26, 34, 42, 50, 66, 98, 162};
    constexpr int32_t EXTRA[7] = {3, 3, 3, 4, 5, 6, 9};
    for (int32_t n = 0; n < TABLED_RUNS; ++n) {
      if (n <= 1) {
        codes[n] = {0b00, 2};
      } else if (n == 2) {
        codes[n] = {0b010, 3};
      } else if (n == 3) {
        codes[n] = {0b011, 3};
      } else if (n <= 5) {
        codes[n] = {0b1000u | static_cast<uint32_t>(n - 4), 4};
      } else if (n <= 9) {
        codes[n] = {(0b101u << 2) | static_cast<uint32_t>(n - 6), 5};
      } else if (n <= 25) {
        codes[n] = {(0b110u << 4) | static_cast<uint32_t>(n - 10), 7};
      } else {
        int32_t c = 6;
        while (BASE[c] > n) --c;
        codes[n] = {(((0b111u << 3) | static_cast<uint32_t>(c)) << EXTRA[c]) |
                        static_cast<uint32_t>(n - BASE[c]),
                    6 + EXTRA[c]};
      }
    }
  }
};
constexpr RunCodes RUN_CODES;

[[gnu::always_inline]] inline void putRun(Writer& w, int32_t row, int32_t codeIndex,
                                          int32_t length) {
  const TN21_Code order = TN21_ORDER_CODES[row][codeIndex];
  const TN21_Code run = length < TABLED_RUNS ? RUN_CODES.codes[length] : TN21_RunCode(length);
  w.put((static_cast<uint64_t>(order.bits) << run.length) | run.bits, order.length + run.length);
}

// The reference list and its inverse map (list position by id), each held as
// one word of five bytes while a line is coded; the line state gets them back
// before anything reads them there.
struct Order {
  uint64_t list = 0;     // byte j: the reference id at list position j
  uint64_t inverse = 0;  // byte id: the list position of reference id

  explicit Order(const TN21_LineState* s) {
    std::memcpy(&list, s->list, TN21_REFERENCES);
    std::memcpy(&inverse, s->inverse, TN21_REFERENCES);
  }
  void store(TN21_LineState* s) const {
    std::memcpy(s->list, &list, TN21_REFERENCES);
    std::memcpy(s->inverse, &inverse, TN21_REFERENCES);
  }
  int32_t idAt(int32_t position) const {
    return static_cast<int32_t>((list >> (8 * position)) & 0xFF);
  }
  int32_t positionOf(int32_t id) const {
    return static_cast<int32_t>((inverse >> (8 * id)) & 0xFF);
  }
  // Moves the reference at list position p to the front: positions below p
  // move up one, and so do the map's entries below p. (Position 0 changes
  // nothing: the id there has entry 0 already.)
  void moveToFront(int32_t position) {
    constexpr uint64_t ONES = 0x0101010101ull;
    const int32_t shift = 8 * position;
    const uint64_t id = (list >> shift) & 0xFF;
    const uint64_t below = (uint64_t{1} << shift) - 1;
    list = (list & ~((below << 8) | 0xFF)) | ((list & below) << 8) | id;
    // Entries below p: their bytes less p have the top bit clear.
    const uint64_t atLeast = inverse + 0x80 * ONES - static_cast<uint64_t>(position) * ONES;
    inverse += (~atLeast >> 7) & ONES;
    inverse &= ~(uint64_t{0xFF} << (8 * id));
  }
};

[[gnu::always_inline]] inline void runEvent(Writer& w, Order& order, int32_t row, TN21_RunState* r,
                                            int32_t position, int64_t length) {
  if (position == 0 && r->pending > 0) {
    r->pending += length;
  } else {
    if (r->pending > 0) {
      putRun(w, row, r->codeIndex, static_cast<int32_t>(r->pending));
      r->exclusion = 1;
    }
    r->codeIndex = position - r->exclusion;
    if (r->codeIndex == 0) r->balance += 1;
    r->pending = length;
    order.moveToFront(position);
  }
  if (r->pending >= TN21_MAX_RUN) {
    const int64_t pieces = r->pending / TN21_MAX_RUN;
    for (int64_t i = 0; i < pieces; ++i) putRun(w, row, i == 0 ? r->codeIndex : 0, TN21_MAX_RUN);
    r->balance += static_cast<int32_t>(pieces);
    r->pending %= TN21_MAX_RUN;
    r->codeIndex = 0;
    r->exclusion = 0;
  }
}

// A literal's codes: the order code of the row, the tag difference before or
// after the colour bytes' differences against the left pixel.
struct Literal {
  TN21_Code order;
  TN21_Difference layout;
  const TN21_Code* codes;  // by byte difference
};

// Before a literal: the pending run; the literal's codes follow (putDifference
// writes the order code with them).
[[gnu::always_inline]] inline void literalEvent(Writer& w, int32_t row, TN21_RunState* r,
                                                const Literal&) {
  if (r->pending > 0) {
    putRun(w, row, r->codeIndex, static_cast<int32_t>(r->pending));
    r->pending = 0;
  }
  r->balance -= 1;
  r->exclusion = 0;
}

// The literal's order code and the differences, as one code (at most 2 + 4 x
// 11 bits).
[[gnu::always_inline]] inline void putDifference(Writer& w, const Literal& lit, uint32_t pixel,
                                                 uint32_t left, uint8_t tag) {
  uint64_t bits = lit.order.bits;
  int32_t length = lit.order.length;
  auto add = [&](TN21_Code c) {
    bits = (bits << c.length) | c.bits;
    length += c.length;
  };
  if (lit.layout.tag == 1) add(lit.codes[tag]);
  for (int32_t k = lit.layout.first; k < lit.layout.first + lit.layout.count; ++k)
    add(lit.codes[static_cast<uint8_t>((pixel >> (8 * k)) - (left >> (8 * k)))]);
  if (lit.layout.tag == 2) add(lit.codes[tag]);
  w.put(bits, length);
}

}  // namespace tn21sse
