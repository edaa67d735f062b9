#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernelsSse.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

#define ALWAYS_INLINE [[gnu::always_inline]]
// The paths off the solid spans' one stay out of the loop's body.
#define OUT_OF_LINE [[gnu::noinline]]

constexpr uint32_t KEY = ES_SPAN_LITERAL | ES_SPAN_TAG_MASK;
constexpr uint32_t TRUST_SAME_ABOVE = 0x80000000u;

inline uint32_t keyOf(uint32_t flags) { return flags & KEY; }
inline uint32_t classOf(uint32_t flags) { return flags & ES_SPAN_TAG_MASK; }

// What differs between the kinds: pixel bytes, the bytes a near match compares
// and replaces, and the channels error propagation changes (1-byte pixels: the
// exact division; 4-byte pixels: the floor of the weighted sum).
struct Traits {
  int32_t bytes;
  uint32_t nearMask;
  int32_t channels;
};
constexpr Traits traitsOf(int32_t kind) {
  switch (kind) {
    case TN21_KIND_GREY:
      return {1, 0x1, 1};
    case TN21_KIND_FOUR:
      return {4, 0xF, 4};
    case TN21_KIND_FOURTH_LAST:
    case TN21_KIND_TAG_LAST:
      return {4, 0x7, 3};
    default:  // fourth byte first, tag first
      return {4, 0xE, 4};
  }
}

constexpr uint32_t byteWord(uint32_t bits) {
  return ((bits & 1) ? 0xFFu : 0) | ((bits & 2) ? 0xFF00u : 0) | ((bits & 4) ? 0xFF0000u : 0) |
         ((bits & 8) ? 0xFF000000u : 0);
}

template <int32_t B>
inline uint32_t load(const uint8_t* p) {
  if constexpr (B == 1) {
    return *p;
  } else {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
}

template <int32_t B>
inline void store(uint8_t* p, uint32_t v) {
  if constexpr (B == 1) {
    *p = static_cast<uint8_t>(v);
  } else {
    std::memcpy(p, &v, 4);
  }
}

template <int32_t B>
inline uint32_t pixelOf(const ES_SpanLine* line, const ES_Span& s, int32_t x) {
  if ((s.flags & ES_SPAN_LITERAL) != 0) return load<B>(line->pixels + static_cast<int64_t>(x) * B);
  if constexpr (B == 1) {
    return s.value.color[0];
  } else {
    return s.value.word;
  }
}

// The span of `line` covering y, from `hint`; -1 is the left sentinel,
// spanCount the right one.
inline int32_t spanAt(const ES_SpanLine* line, int32_t y, int32_t hint) {
  int32_t i = hint;
  if (i < -1) i = -1;
  if (i > line->spanCount) i = line->spanCount;
  while (i > -1 && line->spans[i].x0 > y) --i;
  while (i < line->spanCount && line->spans[i].x1 < y) ++i;
  return i;
}

// The first span from i whose last x is at least y (the one covering y on a
// line of contiguous spans), found by doubling steps and halving back.
int32_t advanceFar(const ES_SpanLine* line, int32_t i, int32_t y);
ALWAYS_INLINE inline int32_t advanceTo(const ES_SpanLine* line, const ES_Span* spans, int32_t i,
                                       int32_t y) {
  i += spans[i].x1 < y ? 1 : 0;
  return spans[i].x1 >= y ? i : advanceFar(line, i, y);
}
int32_t advanceFar(const ES_SpanLine* line, int32_t i, int32_t y) {
  int32_t low = i;  // x1 < y
  int32_t step = 1;
  int32_t high = i + 1;
  while (high < line->spanCount && line->spans[high].x1 < y) {
    low = high;
    step *= 2;
    high = low + step;
  }
  if (high > line->spanCount) high = line->spanCount;
  while (high - low > 1) {
    const int32_t mid = low + (high - low) / 2;
    if (line->spans[mid].x1 < y)
      low = mid;
    else
      high = mid;
  }
  return high;
}

inline __m128i loadVector(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Lanes of a and b that hold the same pixel: every byte of such a lane set.
template <int32_t B>
inline __m128i samePixels(__m128i a, __m128i b) {
  if constexpr (B == 1) {
    return _mm_cmpeq_epi8(a, b);
  } else {
    return _mm_cmpeq_epi32(a, b);
  }
}

// Span records that differ in the literal flag, tag class, x0, x1 or the
// pixel's bytes, or whose first span is literal: nonzero bytes (the rest of the
// value word is not the pixel's).
template <int32_t B>
inline __m128i spanDifference(const ES_Span* a, const ES_Span* r) {
  const __m128i mask = _mm_set_epi32(0, B == 1 ? 0xFF : -1, -1, static_cast<int32_t>(KEY));
  const __m128i first = loadVector(reinterpret_cast<const uint8_t*>(a));
  return _mm_or_si128(
      _mm_and_si128(_mm_xor_si128(first, loadVector(reinterpret_cast<const uint8_t*>(r))), mask),
      _mm_and_si128(first, _mm_set_epi32(0, 0, 0, static_cast<int32_t>(ES_SPAN_LITERAL))));
}

// Pairs of equal solid spans from a and r, at most n: the pairs a walk counts
// whole and passes.
template <int32_t B>
inline int32_t equalSolidSpans(const ES_Span* a, const ES_Span* r, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_or_si128(
        _mm_or_si128(spanDifference<B>(a + i, r + i), spanDifference<B>(a + i + 1, r + i + 1)),
        _mm_or_si128(spanDifference<B>(a + i + 2, r + i + 2),
                     spanDifference<B>(a + i + 3, r + i + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, zero)) != 0xFFFF) break;
  }
  while (i < n && _mm_movemask_epi8(_mm_cmpeq_epi8(spanDifference<B>(a + i, r + i), zero)) == 0xFFFF)
    ++i;
  return i;
}

// Pixels from p equal to v, at most n.
template <int32_t B>
inline int32_t countEqual(const uint8_t* p, int32_t n, uint32_t v) {
  constexpr int32_t LANES = 16 / B;
  const __m128i c = B == 1 ? _mm_set1_epi8(static_cast<char>(v)) : _mm_set1_epi32(static_cast<int32_t>(v));
  int32_t i = 0;
  for (; i + LANES <= n; i += LANES) {
    const int32_t m = _mm_movemask_epi8(samePixels<B>(loadVector(p + i * B), c));
    if (m != 0xFFFF) return i + __builtin_ctz(static_cast<uint32_t>(~m)) / B;
  }
  while (i < n && load<B>(p + i * B) == v) ++i;
  return i;
}

// Leading pixels that p and q have in common, at most n.
template <int32_t B>
inline int32_t countSame(const uint8_t* p, const uint8_t* q, int32_t n) {
  constexpr int32_t LANES = 16 / B;
  int32_t i = 0;
  for (; i + LANES <= n; i += LANES) {
    const int32_t m =
        _mm_movemask_epi8(samePixels<B>(loadVector(p + i * B), loadVector(q + i * B)));
    if (m != 0xFFFF) return i + __builtin_ctz(static_cast<uint32_t>(~m)) / B;
  }
  while (i < n && load<B>(p + i * B) == load<B>(q + i * B)) ++i;
  return i;
}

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

ALWAYS_INLINE inline void putRun(Writer& w, int32_t row, int32_t codeIndex, int32_t length) {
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
  int32_t positionOf(int32_t id) const { return static_cast<int32_t>((inverse >> (8 * id)) & 0xFF); }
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

ALWAYS_INLINE inline void runEvent(Writer& w, Order& order, int32_t row, TN21_RunState* r,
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
inline void literalEvent(Writer& w, int32_t row, TN21_RunState* r, const Literal&) {
  if (r->pending > 0) {
    putRun(w, row, r->codeIndex, static_cast<int32_t>(r->pending));
    r->pending = 0;
  }
  r->balance -= 1;
  r->exclusion = 0;
}

// The literal's order code and the differences, as one code (at most 2 + 4 x
// 11 bits).
inline void putDifference(Writer& w, const Literal& lit, uint32_t pixel, uint32_t left,
                          uint8_t tag) {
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

// The strict match's walk over pairs of spans, the current line's from k and
// the reference line's from ri, `offset` pixels apart, from pos: while the two
// agree in tag class and literal flag, a solid pair counts up to the nearer
// end and a literal pair its equal pixels; two ends at the same x go on to the
// next pair (not past the line's end). `equal`: the first pair's pixels at pos
// are known to be equal.
template <int32_t B>
ALWAYS_INLINE inline int64_t walk(const ES_SpanLine* line, int32_t k, const ES_SpanLine* ref,
                                  int32_t ri, int32_t pos, int32_t offset, int32_t width,
                                  bool equal = true) {
  int64_t length = 0;
  bool first = equal;
  for (;;) {
    const ES_Span& a = line->spans[k];
    const ES_Span& r = ref->spans[ri];
    if (keyOf(a.flags) != keyOf(r.flags)) break;
    const int32_t curEnd = a.x1;
    const int32_t refEnd = r.x1 - offset;
    const int32_t end = curEnd < refEnd ? curEnd : refEnd;
    if ((a.flags & ES_SPAN_LITERAL) == 0) {
      if (!first && pixelOf<B>(line, a, pos) != pixelOf<B>(ref, r, pos + offset)) break;
      length += end - pos + 1;
    } else {
      const int32_t n = countSame<B>(line->pixels + static_cast<int64_t>(pos) * B,
                                     ref->pixels + static_cast<int64_t>(pos + offset) * B,
                                     end - pos + 1);
      length += n;
      if (pos + n <= end) break;
    }
    // A run never passes the line's end.
    if (curEnd != refEnd || end >= width - 1) break;
    first = false;
    ++k;
    ++ri;
    if (offset == 0) {
      // Lines that repeat the one above: whole pairs of equal solid spans,
      // short of either line's last span.
      const int32_t n = equalSolidSpans<B>(line->spans + k, ref->spans + ri,
                                           std::min(line->spanCount - 1 - k, ref->spanCount - 1 - ri));
      if (n > 0) length += line->spans[k + n - 1].x1 - line->spans[k].x0 + 1;
      k += n;
      ri += n;
    }
    pos = line->spans[k].x0;
  }
  return length;
}

// The strict match of the plain form at x, with its span search, pixel reads
// and scans inlined. `Fill`: the scratch also gets every allowed reference's
// pixel and flags (mode 1 on tag class 2, where a near match reads them; the
// other references keep what they had).
template <int32_t B, bool Fill>
struct StrictMatch {
  const ES_SpanLine* line;
  const ES_SpanLine* above;
  int32_t x;
  int32_t width;
  uint32_t cur;
  int32_t ci;
  const int8_t* inverse;
  TN21_Scratch* scratch;
  int64_t bestLength;
  int32_t bestPosition;

  ALWAYS_INLINE void consider(int64_t length, int32_t id) {
    const int32_t p = inverse[id];
    if (length > bestLength || (length == bestLength && length > 0 && p < bestPosition)) {
      bestLength = length;
      bestPosition = p;
    }
  }
  // Reference id on `ref` at `offset` from x, in its span ri.
  ALWAYS_INLINE void probe(int32_t id, const ES_SpanLine* ref, int32_t ri, int32_t offset) {
    const ES_Span& r = ref->spans[ri];
    const uint32_t value = pixelOf<B>(ref, r, x + offset);
    if constexpr (Fill) {
      scratch->reference[id] = value;
      scratch->referenceFlags[id] = r.flags;
    }
    if (value == cur) consider(walk<B>(line, ci, ref, ri, x, offset, width), id);
  }
};

// Lanes of a where a > b, else those of b (32-bit signed lanes).
inline __m128i maxLanes(__m128i a, __m128i b) {
  const __m128i greater = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

// The strict match at x in a solid span, with references 1-4 (above at offsets
// 0, -1, +1, and +2 or the fifth reference's distance to the left on the
// current line) weighed side by side: a solid span matches only a
// solid reference span of its class and colour, and its run ends at the nearer
// of the two spans' ends unless both end at the same x short of the line's
// end, where the walk goes on over the next pairs. The run length (0: none),
// its list position in *position, and the left pixel in the scratch as the
// plain form leaves it.
// What solidMatch takes from the line: the references a mask allows (one lane
// each, ids 1-4), and where the fifth reference lies.
struct SolidLine {
  bool fourthOnLine;  // `distance` to the left on the current line, else two on above
  int32_t fourthOffset;
  __m128i offsets;  // of the references, by lane
  static __m128i allowedBy(uint32_t mask) {
    const __m128i bits = _mm_set_epi32(16, 8, 4, 2);
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(mask)), bits), bits);
  }
  explicit SolidLine(int32_t distance, bool farTracked)
      : fourthOnLine(distance != 1 && farTracked),
        fourthOffset(fourthOnLine ? -distance : 2),
        offsets(_mm_set_epi32(fourthOffset, 1, -1, 0)) {}
};

// Where the current line and the line above are: the spans covering x on each
// and x - distance on the current line, and the width.
struct Place {
  const ES_SpanLine* line;
  const ES_SpanLine* above;
  const ES_Span* spans;  // of the line
  const ES_Span* aboveSpans;
  int32_t ci;
  int32_t ai;
  int32_t farSpan;
  int32_t width;
};

template <int32_t B>
ALWAYS_INLINE inline int32_t solidMatch(const Place& c, const Order& order, int32_t x,
                                        const SolidLine& sl, __m128i allowed, int32_t* position,
                                        uint32_t* leftPixel, uint32_t* leftFlags) {
  const ES_SpanLine* line = c.line;
  const int32_t ci = c.ci;
  const int32_t farSpan = c.farSpan;
  const ES_Span* spans = c.spans;
  const ES_Span& cs = spans[ci];
  const uint32_t cur = B == 1 ? cs.value.color[0] : cs.value.word;
  const uint32_t key = keyOf(cs.flags);
  const int32_t end = cs.x1;
  // Reference 0, the left pixel (in the span, or the one before): the rest of
  // the span when it is equal. Scored length * 8 + 7 - list position (0: none).
  const ES_Span& ls = spans[x == cs.x0 ? ci - 1 : ci];
  const uint32_t left = pixelOf<B>(line, ls, x - 1);
  *leftPixel = left;
  *leftFlags = ls.flags;
  int32_t best =
      keyOf(ls.flags) == key && left == cur ? (end - x + 1) * 8 + 7 - order.positionOf(0) : 0;
  const ES_SpanLine* above = c.above;
  const ES_Span* aboveSpans = c.aboveSpans;
  const int32_t here = c.ai;
  const int32_t before = aboveSpans[here].x0 <= x - 1 ? here : here - 1;
  const int32_t after = aboveSpans[here].x1 >= x + 1 ? here : here + 1;
  // The fifth reference: two on above (the right sentinel ends past x + 2), or
  // `distance` to the left on the current line (in span farSpan).
  const ES_SpanLine* fourth = sl.fourthOnLine ? line : above;
  const ES_Span* fourthSpans = sl.fourthOnLine ? spans : aboveSpans;
  const int32_t fourthOffset = sl.fourthOffset;
  const int32_t fourthSpan =
      sl.fourthOnLine ? farSpan : (aboveSpans[after].x1 >= x + 2 ? after : after + 1);
  // The four span records side by side: flags, x0 | x1 << 16, colour word.
  const __m128i r1 = loadVector(reinterpret_cast<const uint8_t*>(&aboveSpans[here]));
  const __m128i r2 = loadVector(reinterpret_cast<const uint8_t*>(&aboveSpans[before]));
  const __m128i r3 = loadVector(reinterpret_cast<const uint8_t*>(&aboveSpans[after]));
  const __m128i r4 = loadVector(reinterpret_cast<const uint8_t*>(&fourthSpans[fourthSpan]));
  const __m128i t0 = _mm_unpacklo_epi32(r1, r2);
  const __m128i t1 = _mm_unpacklo_epi32(r3, r4);
  const __m128i t2 = _mm_unpackhi_epi32(r1, r2);
  const __m128i t3 = _mm_unpackhi_epi32(r3, r4);
  const __m128i flags = _mm_unpacklo_epi64(t0, t1);
  const __m128i ends = _mm_sub_epi32(_mm_srai_epi32(_mm_unpackhi_epi64(t0, t1), 16), sl.offsets);
  const __m128i words = _mm_unpacklo_epi64(t2, t3);
  const __m128i same = _mm_and_si128(
      _mm_and_si128(allowed, _mm_cmpeq_epi32(_mm_and_si128(flags, _mm_set1_epi32(KEY)),
                                             _mm_set1_epi32(static_cast<int32_t>(key)))),
      _mm_cmpeq_epi32(_mm_and_si128(words, _mm_set1_epi32(B == 1 ? 0xFF : -1)),
                      _mm_set1_epi32(static_cast<int32_t>(cur))));
  if (_mm_movemask_epi8(same) == 0) {
    // No reference above repeats the span: the left pixel decides.
    *position = best > 0 ? 7 - (best & 7) : 0;
    return best >> 3;
  }
  const __m128i ownEnd = _mm_set1_epi32(end);
  // Run of each reference: to the nearer end, and on where both end together.
  __m128i nearer = _mm_sub_epi32(ownEnd, maxLanes(_mm_sub_epi32(ownEnd, ends),
                                                  _mm_setzero_si128()));
  const int32_t goOn =
      end < c.width - 1
          ? _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(same, _mm_cmpeq_epi32(ends, ownEnd))))
          : 0;
  if (goOn != 0) {
    alignas(16) int32_t last[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), nearer);
    const int32_t spanOfLane[4] = {here, before, after, fourthSpan};
    const int32_t offsetOfLane[4] = {0, -1, 1, fourthOffset};
    for (int32_t lane = 0; lane < 4; ++lane)
      if (((goOn >> lane) & 1) != 0)
        last[lane] += static_cast<int32_t>(walk<B>(line, ci + 1, lane == 3 ? fourth : above,
                                                   spanOfLane[lane] + 1, end + 1,
                                                   offsetOfLane[lane], c.width, false));
    nearer = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
  }
  const int32_t ranks = static_cast<int32_t>(order.inverse >> 8);
  const __m128i rank = _mm_srai_epi32(
      _mm_unpacklo_epi16(_mm_setzero_si128(),
                         _mm_unpacklo_epi8(_mm_setzero_si128(), _mm_cvtsi32_si128(ranks))),
      24);
  __m128i score = _mm_add_epi32(
      _mm_slli_epi32(_mm_sub_epi32(nearer, _mm_set1_epi32(x - 1)), 3),
      _mm_sub_epi32(_mm_set1_epi32(7), rank));
  score = _mm_and_si128(same, score);
  score = maxLanes(score, _mm_shuffle_epi32(score, _MM_SHUFFLE(1, 0, 3, 2)));
  score = maxLanes(score, _mm_shuffle_epi32(score, _MM_SHUFFLE(2, 3, 0, 1)));
  const int32_t lanes = _mm_cvtsi128_si32(score);
  if (lanes > best) best = lanes;
  *position = best > 0 ? 7 - (best & 7) : 0;
  const int32_t length = best >> 3;
  return length > c.width - x ? c.width - x : length;
}

template <int32_t B, bool Fill>
OUT_OF_LINE int64_t strictMatch(const TN21_SpanContext* c, int32_t x, int32_t* position,
                           TN21_Scratch* scratch) {
  const ES_SpanLine* line = c->line;
  const int32_t ci = c->spanIndex;
  const ES_Span& cs = line->spans[ci];
  const uint32_t cur = pixelOf<B>(line, cs, x);
  const uint32_t mask = static_cast<uint32_t>(c->mask);
  scratch->pixel = cur;
  scratch->flags = cs.flags;
  const int8_t* inverse = c->state->inverse;
  if ((mask & TRUST_SAME_ABOVE) != 0 && (cs.flags & ES_SPAN_SAME_ABOVE) != 0) {
    *position = inverse[1];
    return cs.x1 - x + 1;
  }
  const ES_Span& ls = x == cs.x0 ? line->spans[ci - 1] : cs;
  const uint32_t left = pixelOf<B>(line, ls, x - 1);
  scratch->reference[0] = left;
  scratch->referenceFlags[0] = ls.flags;
  StrictMatch<B, Fill> m{line, c->above, x, c->width, cur, ci, inverse, scratch, 0, TN21_REFERENCES};
  if (keyOf(ls.flags) == keyOf(cs.flags) && left == cur) {
    if ((cs.flags & ES_SPAN_LITERAL) == 0)
      m.bestLength = cs.x1 - x + 1;
    else
      m.bestLength = countEqual<B>(line->pixels + static_cast<int64_t>(x) * B, cs.x1 - x + 1, cur);
    m.bestPosition = inverse[0];
  }
  // The spans above covering x, x - 1, x + 1 and x + 2 (the spans of a walkable
  // line are contiguous from the left sentinel to the right one).
  const ES_SpanLine* above = c->above;
  const int32_t here = c->aboveIndex;
  const int32_t before = above->spans[here].x0 <= x - 1 ? here : here - 1;
  const int32_t after = above->spans[here].x1 >= x + 1 ? here : here + 1;
  if ((mask & 2) != 0) m.probe(1, above, here, 0);
  if ((mask & 4) != 0) m.probe(2, above, before, -1);
  if ((mask & 8) != 0) m.probe(3, above, after, 1);
  if ((mask & 16) != 0) {
    if (c->distance != 1) {
      m.probe(4, line, spanAt(line, x - c->distance, ci), -c->distance);
    } else {
      const int32_t twoOn =
          after == above->spanCount || above->spans[after].x1 >= x + 2 ? after : after + 1;
      m.probe(4, above, twoOn, 2);
    }
  }
  int64_t bestLength = m.bestLength;
  if (bestLength > c->width - x) bestLength = c->width - x;
  *position = bestLength > 0 ? m.bestPosition : 0;
  return bestLength;
}

// Where a stretch of literal pixels may be coded without the span walk: pixels
// x to last of a literal span of the current line, the pixel left of x in the
// same span, the four pixels above (x - 1 to last + 2) in one literal span of
// the line above, and the fifth reference, when it lies on the current line, in
// the current span too.
struct Stretch {
  uint8_t* pixels;        // current line, pixel of x = 0
  const uint8_t* above;   // line above, pixel of x = 0
  int32_t x;
  int32_t last;
  uint32_t enabled;  // reference ids 1-4 allowed by the mask (bits 1-4)
  int32_t far;       // distance of the fifth reference on the current line, 0 when above
  int32_t spanEnd;   // last x of the current span
  int32_t aboveEnd;  // last x of the span above
  bool sameKind;     // the two spans agree in tag class (both are literal)
  int32_t width;
};

// Whether some allowed reference repeats the pixel at i exactly.
template <int32_t B>
ALWAYS_INLINE inline bool repeated(const Stretch& st, int32_t i, uint32_t cur) {
  const int64_t at = static_cast<int64_t>(i) * B;
  const uint8_t* P = st.pixels;
  const uint8_t* A = st.above;
  return load<B>(P + at - B) == cur || ((st.enabled & 2) != 0 && load<B>(A + at) == cur) ||
         ((st.enabled & 4) != 0 && load<B>(A + at - B) == cur) ||
         ((st.enabled & 8) != 0 && load<B>(A + at + B) == cur) ||
         ((st.enabled & 16) != 0 &&
          load<B>(st.far != 0 ? P + at - static_cast<int64_t>(st.far) * B : A + at + 2 * B) == cur);
}

// The strict match at i inside a stretch, where every span it looks at is the
// current span or the span above: the longest exact run (0: none) and its list
// position. -1 when a run reaches the end of both spans at once: the span walk
// goes on from there.
template <int32_t B>
ALWAYS_INLINE inline int32_t exactRun(const Stretch& st, const Order& order, int32_t i,
                                      uint32_t cur, int32_t* position) {
  const int64_t at = static_cast<int64_t>(i) * B;
  const uint8_t* P = st.pixels;
  const uint8_t* A = st.above;
  int32_t best = 0;  // length * 8 + 7 - list position
  if (load<B>(P + at - B) == cur)
    best = countEqual<B>(P + at, st.spanEnd - i + 1, cur) * 8 + 7 - order.positionOf(0);
  bool walkOn = false;
  auto above = [&](int32_t id, int32_t offset) {
    const uint8_t* r = A + at + static_cast<int64_t>(offset) * B;
    if (((st.enabled >> id) & 1) == 0 || !st.sameKind || load<B>(r) != cur) return;
    const int32_t refEnd = st.aboveEnd - offset;
    const int32_t end = st.spanEnd < refEnd ? st.spanEnd : refEnd;
    const int32_t n = countSame<B>(P + at, r, end - i + 1);
    if (n == end - i + 1 && st.spanEnd == refEnd && end < st.width - 1) walkOn = true;
    const int32_t score = n * 8 + 7 - order.positionOf(id);
    if (score > best) best = score;
  };
  above(1, 0);
  above(2, -1);
  above(3, 1);
  if (st.far == 0) {
    above(4, 2);
  } else if ((st.enabled & 16) != 0) {
    // Two places of one span never end together.
    const uint8_t* r = P + at - static_cast<int64_t>(st.far) * B;
    if (load<B>(r) == cur) {
      const int32_t score = countSame<B>(P + at, r, st.spanEnd - i + 1) * 8 + 7 - order.positionOf(4);
      if (score > best) best = score;
    }
  }
  if (walkOn) return -1;
  *position = best > 0 ? 7 - (best & 7) : 0;
  return best >> 3;
}

// Codes the stretch: literals, found a vector of pixels at a time, and at the
// pixels some reference repeats the exact run (or a literal when no run
// counts). Pixels coded; the span walk takes the pixel where a run goes on
// past both spans.
template <int32_t B>
OUT_OF_LINE int32_t literalStretch(Writer& w, Order& order, int32_t row, TN21_RunState* run,
                                   const Stretch& st, const Literal& lit) {
  constexpr int32_t LANES = 16 / B;
  const uint8_t* P = st.pixels;
  const uint8_t* A = st.above;
  // A pixel and its left neighbour lie in one span: no tag difference.
  auto code = [&](int32_t i) {
    literalEvent(w, row, run, lit);
    putDifference(w, lit, load<B>(P + static_cast<int64_t>(i) * B),
                  load<B>(P + static_cast<int64_t>(i - 1) * B), 0);
  };
  int32_t i = st.x;
  while (i <= st.last) {
    // The literals before the next repeated pixel.
    int32_t j = i;
    for (;;) {
      if (j + LANES - 1 <= st.last) {
        const int64_t at = static_cast<int64_t>(j) * B;
        const __m128i c = loadVector(P + at);
        __m128i m = samePixels<B>(c, loadVector(P + at - B));
        if ((st.enabled & 2) != 0) m = _mm_or_si128(m, samePixels<B>(c, loadVector(A + at)));
        if ((st.enabled & 4) != 0) m = _mm_or_si128(m, samePixels<B>(c, loadVector(A + at - B)));
        if ((st.enabled & 8) != 0) m = _mm_or_si128(m, samePixels<B>(c, loadVector(A + at + B)));
        if ((st.enabled & 16) != 0) {
          const uint8_t* r =
              st.far != 0 ? P + at - static_cast<int64_t>(st.far) * B : A + at + 2 * B;
          m = _mm_or_si128(m, samePixels<B>(c, loadVector(r)));
        }
        const int32_t bits = _mm_movemask_epi8(m);
        if (bits == 0) {
          j += LANES;
          continue;
        }
        j += __builtin_ctz(static_cast<uint32_t>(bits)) / B;
        break;
      }
      while (j <= st.last && !repeated<B>(st, j, load<B>(P + static_cast<int64_t>(j) * B))) ++j;
      break;
    }
    for (; i < j; ++i) code(i);
    if (j > st.last) break;
    int32_t position = 0;
    const int32_t length =
        exactRun<B>(st, order, j, load<B>(P + static_cast<int64_t>(j) * B), &position);
    if (length < 0) break;
    if (length == 0) {
      code(j);
      i = j + 1;
    } else {
      runEvent(w, order, row, run, position, length);
      i = j + length;
    }
  }
  return i - st.x;
}

// Per 32-bit lane of r, the largest absolute byte difference to p over the
// bytes of `word`, in the lane's low byte.
inline __m128i laneDistances(__m128i p, __m128i r, __m128i word) {
  __m128i d = _mm_or_si128(_mm_subs_epu8(p, r), _mm_subs_epu8(r, p));
  d = _mm_and_si128(d, word);
  d = _mm_max_epu8(d, _mm_srli_epi32(d, 16));
  d = _mm_max_epu8(d, _mm_srli_epi32(d, 8));
  return _mm_and_si128(d, _mm_set1_epi32(0xFF));
}

// Error propagation: the pixel plus (4 left + 2 above + above-right + above+3)
// / 8 of the error records, per channel; 1-byte pixels divide toward zero,
// 4-byte pixels take the floor (in 16-bit lanes).
template <int32_t B, int32_t Channels>
inline uint32_t propagate(uint32_t pixel, const int8_t* l, const int8_t* a, const int8_t* r,
                          const int8_t* s) {
  if constexpr (B == 1) {
    const int32_t q = (4 * l[0] + 2 * a[0] + r[0] + s[0]) / 8;
    int32_t v = static_cast<int32_t>(pixel & 0xFF) + q;
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    return static_cast<uint32_t>(v);
  } else {
    const __m128i zero = _mm_setzero_si128();
    auto widen = [&](const int8_t* e) {
      int32_t w;
      std::memcpy(&w, e, 4);
      return _mm_srai_epi16(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(w)), 8);
    };
    __m128i t = _mm_add_epi16(_mm_slli_epi16(widen(l), 2), _mm_slli_epi16(widen(a), 1));
    t = _mm_add_epi16(t, _mm_add_epi16(widen(r), widen(s)));
    t = _mm_srai_epi16(t, 3);
    const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(pixel)), zero);
    const uint32_t out = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(p, t), zero)));
    if constexpr (Channels == 3) return (out & 0x00FFFFFFu) | (pixel & 0xFF000000u);
    return out;
  }
}

// Mode 1 on a stretch of tag class 2: each pixel that no allowed reference
// repeats exactly takes the nearest allowed reference of tag class 2 within the
// tolerance (a run of 1 when the whole pixel then equals it), or the spread
// error, and is coded as a literal; the first pixel with an exact candidate
// ends the stretch. Pixels coded.
template <int32_t Kind>
OUT_OF_LINE int32_t reduceStretch(Writer& w, Order& order, int32_t row, TN21_RunState* run,
                                  const Stretch& st, const Literal& lit, uint32_t nearIds,
                                  const uint8_t* threshold, int8_t* errors, int64_t stride) {
  constexpr Traits T = traitsOf(Kind);
  constexpr int32_t B = T.bytes;
  constexpr uint32_t WORD = byteWord(T.nearMask);
  uint8_t* P = st.pixels;
  const uint8_t* A = st.above;
  // Lane of each reference id in the distances below: ids 2, 1, 3 and 4 (when
  // above) in lanes 0-3 of the window above, ids 0 and 4 (on the current line)
  // in lanes 4 and 5.
  const int32_t laneOf[TN21_REFERENCES] = {4, 1, 0, 2, st.far != 0 ? 5 : 3};
  uint32_t exactLanes = 0;  // window lanes whose reference may repeat the pixel
  if ((st.enabled & 4) != 0) exactLanes |= 1;
  if ((st.enabled & 2) != 0) exactLanes |= 2;
  if ((st.enabled & 8) != 0) exactLanes |= 4;
  if ((st.enabled & 16) != 0 && st.far == 0) exactLanes |= 8;
  const bool farExact = (st.enabled & 16) != 0 && st.far != 0;
  const __m128i word = _mm_set1_epi32(static_cast<int32_t>(WORD));
  int32_t i = st.x;
  while (i <= st.last) {
    const int64_t at = static_cast<int64_t>(i) * B;
    const uint32_t cur = load<B>(P + at);
    const uint32_t left = load<B>(P + at - B);
    const uint32_t farPixel = st.far != 0 ? load<B>(P + at - static_cast<int64_t>(st.far) * B) : 0;
    // An exact run comes first.
    uint32_t hit;
    uint64_t distances;  // byte k: the distance in lane k
    if constexpr (B == 1) {
      // The six references in the bytes of one vector, by lane.
      const uint64_t refs = load<4>(A + at - 1) | static_cast<uint64_t>(left) << 32 |
                            static_cast<uint64_t>(farPixel) << 40;
      const __m128i r = _mm_cvtsi64_si128(static_cast<int64_t>(refs));
      const __m128i c = _mm_set1_epi8(static_cast<char>(cur));
      hit = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(r, c))) & 0xF;
      distances = static_cast<uint64_t>(
          _mm_cvtsi128_si64(_mm_or_si128(_mm_subs_epu8(r, c), _mm_subs_epu8(c, r))));
    } else {
      hit = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(
          _mm_cmpeq_epi32(loadVector(A + at - B), _mm_set1_epi32(static_cast<int32_t>(cur))))));
    }
    if ((hit & exactLanes) != 0 || left == cur || (farExact && farPixel == cur)) {
      int32_t position = 0;
      const int32_t length = exactRun<B>(st, order, i, cur, &position);
      if (length < 0) break;
      if (length > 0) {
        runEvent(w, order, row, run, position, length);
        i += length;
        continue;
      }
    }
    if constexpr (B == 4) {
      const __m128i c = _mm_set1_epi32(static_cast<int32_t>(cur));
      const __m128i window = loadVector(A + at - B);
      const __m128i own = _mm_set_epi32(0, 0, static_cast<int32_t>(farPixel),
                                        static_cast<int32_t>(left));
      const __m128i packed = _mm_packs_epi32(laneDistances(c, window, word),
                                             laneDistances(c, own, word));
      distances = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(packed, packed)));
    }
    const int32_t tolerance = run->pending < TN21_THRESHOLDS ? threshold[run->pending] : 0;
    // The nearest reference, the first in list order among equals: the least
    // of distance * 8 + list position.
    uint32_t nearest = ~0u;
    for (int32_t id = 0; id < TN21_REFERENCES; ++id) {
      if (((nearIds >> id) & 1) == 0) continue;
      const uint32_t key =
          static_cast<uint32_t>((distances >> (8 * laneOf[id])) & 0xFF) << 3 |
          static_cast<uint32_t>(order.positionOf(id));
      nearest = key < nearest ? key : nearest;
    }
    const int32_t found =
        nearest != ~0u && static_cast<int32_t>(nearest >> 3) <= tolerance ? static_cast<int32_t>(nearest & 7) : -1;
    uint32_t pixel = cur;
    uint32_t record = 0;
    bool matched = false;
    if (found >= 0) {
      const int32_t id = order.idAt(found);
      uint32_t r;
      if (id == 0)
        r = left;
      else if (id == 4 && st.far != 0)
        r = farPixel;
      else
        r = load<B>(A + at + static_cast<int64_t>(id == 1 ? 0 : (id == 2 ? -1 : (id == 3 ? 1 : 2))) * B);
      pixel = (cur & ~WORD) | (r & WORD);
      for (int32_t k = 0; k < B; ++k)
        record |= (((cur >> (8 * k)) - (r >> (8 * k))) & 0xFF) << (8 * k);
      record &= WORD;
      matched = pixel == r;
    }
    int8_t* error = errors + at;
    store<B>(reinterpret_cast<uint8_t*>(error), record);
    if (!matched)
      pixel = propagate<B, T.channels>(pixel, error - B, error + stride * B,
                                       error + (stride + 1) * B, error + (stride + 3) * B);
    if (pixel != cur) store<B>(P + at, pixel);
    if (matched) {
      runEvent(w, order, row, run, found, 1);
    } else {
      literalEvent(w, row, run, lit);
      putDifference(w, lit, pixel, left, 0);
    }
    ++i;
  }
  return i - st.x;
}

// Mode 1 at x on tag class 2 without an exact run (the plain form's steps,
// through the kernels the encoder picked): the nearest reference within the
// tolerance, else the spread error; the pixel (a solid span's colour) changes.
// Whether the whole pixel now equals the reference (at *position).
template <int32_t B>
OUT_OF_LINE bool nearAt(TN21_SpanLineArgs* a, ES_Span& span, int32_t x, int64_t pending,
                        TN21_Scratch* scratch, int32_t* position) {
  const TN21_LineState* state = a->state;
  const int32_t tolerance = pending < TN21_THRESHOLDS ? a->threshold[pending] : 0;
  int8_t* error = a->errors + static_cast<int64_t>(x) * B;
  const int64_t stride = a->stride;
  uint32_t references[TN21_REFERENCES];
  uint32_t flags[TN21_REFERENCES];
  for (int32_t j = 0; j < TN21_REFERENCES; ++j) {
    references[j] = scratch->reference[state->list[j]];
    flags[j] = scratch->referenceFlags[state->list[j]];
  }
  int8_t record[4] = {0, 0, 0, 0};
  uint32_t pixel = scratch->pixel;
  const int32_t matched = a->nearMatch(&pixel, references, flags, tolerance, record, position);
  std::memcpy(error, record, static_cast<size_t>(B));
  a->errorsWritten = 1;
  if (matched == 0)
    pixel = a->errorPropagation(pixel, error - B, error + stride * B, error + (stride + 1) * B,
                                error + (stride + 3) * B);
  if (pixel != scratch->pixel) {
    // The pixel of a solid span is its colour: the whole span changes.
    if ((span.flags & ES_SPAN_LITERAL) != 0)
      store<B>(a->line->pixels + static_cast<int64_t>(x) * B, pixel);
    else if constexpr (B == 1)
      span.value.color[0] = static_cast<uint8_t>(pixel);
    else
      span.value.word = pixel;
    scratch->pixel = pixel;
  }
  return matched != 0;
}

// What a line's loop carries from position to position.
struct Carry {
  Writer out;
  Order order;
  TN21_RunState run;
};

// Constants of a line's loop.
template <int32_t Kind>
struct LoopLine {
  TN21_SpanLineArgs* a;
  int32_t row;
  Literal lit;
  bool reduce;
};

// One position that is not in a solid span coded alone: a stretch of literal
// pixels, or the plain form's steps (the strict match walking the spans, in
// mode 1 on tag class 2 the near match and the spread error). The next x.
template <int32_t Kind>
OUT_OF_LINE int32_t otherStep(const LoopLine<Kind>& L, Place place, int32_t x,
                              int32_t mask, Carry* carry, TN21_Scratch* scratch) {
  constexpr int32_t B = traitsOf(Kind).bytes;
  TN21_SpanLineArgs* a = L.a;
  ES_SpanLine* line = a->line;
  const ES_SpanLine* above = a->above;
  ES_Span& span = line->spans[place.ci];
  const uint32_t m = static_cast<uint32_t>(mask);
  const bool fill = L.reduce && classOf(span.flags) == ES_TAG_IMAGE;
  if ((span.flags & ES_SPAN_LITERAL) != 0 && x > span.x0 &&
      ((m & TRUST_SAME_ABOVE) == 0 || (span.flags & ES_SPAN_SAME_ABOVE) == 0)) {
    const ES_Span& up = above->spans[place.ai];
    // The fifth reference on the current line: it must lie in the span.
    const bool onLine = (m & 16) != 0 && a->distance != 1;
    const int32_t far = onLine ? a->distance : 0;
    const int32_t last = span.x1 < up.x1 - 2 ? span.x1 : up.x1 - 2;
    if ((up.flags & ES_SPAN_LITERAL) != 0 && up.x0 <= x - 1 &&
        (!onLine || (far > 1 && x - far >= span.x0)) && last >= x) {
      const Stretch st{line->pixels, above->pixels, x,       last,
                       m & 0x1E,     far,            span.x1, up.x1,
                       keyOf(span.flags) == keyOf(up.flags), place.width};
      int32_t n;
      if (fill) {
        // References a near match may take: the left pixel, and those
        // allowed by the mask whose span is of tag class 2.
        uint32_t nearIds = 1;
        if (classOf(up.flags) == ES_TAG_IMAGE) nearIds |= m & (far != 0 ? 0x0E : 0x1E);
        if (far != 0) nearIds |= m & 0x10;
        n = reduceStretch<Kind>(carry->out, carry->order, L.row, &carry->run, st, L.lit, nearIds,
                                a->threshold, a->errors, a->stride);
        if (n > 0) a->errorsWritten = 1;
      } else {
        n = literalStretch<B>(carry->out, carry->order, L.row, &carry->run, st, L.lit);
      }
      if (n > 0) return x + n;
    }
  }
  // The plain form's steps read the list from the line state.
  carry->order.store(a->state);
  TN21_SpanContext context{a->distance, mask, a->state, line, place.ci, above, place.ai, place.width};
  int32_t position = 0;
  int64_t length = fill ? strictMatch<B, true>(&context, x, &position, scratch)
                        : strictMatch<B, false>(&context, x, &position, scratch);
  if (length < 1 && fill && nearAt<B>(a, span, x, carry->run.pending, scratch, &position))
    length = 1;
  if (length < 1) {
    literalEvent(carry->out, L.row, &carry->run, L.lit);
    const uint8_t tag = static_cast<uint8_t>((a->tagTable->entries[classOf(scratch->flags)] -
                                              a->tagTable->entries[classOf(scratch->referenceFlags[0])]) &
                                             a->tagMask);
    putDifference(carry->out, L.lit, scratch->pixel, scratch->reference[0], tag);
    return x + 1;
  }
  runEvent(carry->out, carry->order, L.row, &carry->run, position, length);
  return x + static_cast<int32_t>(length);
}

// The loop of one kind, mode (Reduce: mode 1) and place of the fifth reference
// (Far: `distance` to the left on the current line, 2 to 32, tracked by span).
template <int32_t Kind, bool Reduce, bool Far>
void lineLoop(TN21_SpanLineArgs* a) {
  constexpr int32_t B = traitsOf(Kind).bytes;
  constexpr bool reduce = Reduce;
  constexpr bool farTracked = Far;
  const ES_SpanLine* line = a->line;
  const ES_SpanLine* above = a->above;
  const ES_Span* const spans = line->spans;
  const ES_Span* const aboveSpans = above->spans;
  TN21_LineState* state = a->state;
  const int32_t w = a->width;
  const int32_t distance = a->distance;
  const int32_t maskOther = a->referenceMask;
  const int32_t maskImage = a->referenceMaskImage;
  const uint8_t* const tags = a->tagTable->entries;
  const uint8_t tagMask = a->tagMask;
  const int32_t row = state->row;
  const LoopLine<Kind> L{a, row, {TN21_ORDER_CODES[row][TN21_ORDER_LITERAL], a->difference,
                                  TN21_ErrorCodeTable()},
                         reduce};
  // The writer, the list and the run in locals: stored through the byte
  // pointer of the code, they would otherwise be read back after every store.
  // Steps out of line get a copy and hand it back.
  Writer out(state);
  Order order(state);
  TN21_RunState run = *a->run;
  TN21_Scratch scratch{};
  const SolidLine solid(distance, farTracked);
  const __m128i allowedOther = SolidLine::allowedBy(static_cast<uint32_t>(a->referenceMask));
  const __m128i allowedImage =
      SolidLine::allowedBy(static_cast<uint32_t>(reduce ? a->referenceMask : a->referenceMaskImage));
  int32_t ci = 0;
  int32_t ai = 0;
  int32_t farSpan = -1;
  int32_t mask = a->referenceMask;
  for (int32_t x = 0; x < w;) {
    ci = advanceTo(line, spans, ci, x);
    ai = advanceTo(above, aboveSpans, ai, x);
    if constexpr (farTracked) farSpan = advanceTo(line, spans, farSpan, x - distance);
    const Place place{line, above, spans, aboveSpans, ci, ai, farSpan, w};
    const ES_Span& span = spans[ci];
    const bool image = classOf(span.flags) == ES_TAG_IMAGE;
    if constexpr (!reduce) mask = image ? maskImage : maskOther;
    const uint32_t m = static_cast<uint32_t>(mask);
    const bool trusted = (m & TRUST_SAME_ABOVE) != 0 && (span.flags & ES_SPAN_SAME_ABOVE) != 0;
    if ((span.flags & ES_SPAN_LITERAL) == 0 && !(reduce && image) && !trusted &&
        (farTracked || (m & 16) == 0 || distance == 1)) {
      int32_t position;
      uint32_t left;
      uint32_t leftFlags;
      const int32_t length = solidMatch<B>(place, order, x, solid, image ? allowedImage : allowedOther,
                                           &position, &left, &leftFlags);
      if (length < 1) {
        literalEvent(out, row, &run, L.lit);
        const uint8_t tag = static_cast<uint8_t>(
            (tags[classOf(span.flags)] - tags[classOf(leftFlags)]) & tagMask);
        putDifference(out, L.lit, B == 1 ? span.value.color[0] : span.value.word, left, tag);
        ++x;
      } else {
        runEvent(out, order, row, &run, position, length);
        x += length;
      }
      continue;
    }
    Carry carry{out, order, run};
    x = otherStep<Kind>(L, place, x, mask, &carry, &scratch);
    out = carry.out;
    order = carry.order;
    run = carry.run;
  }
  order.store(state);
  out.finish(state);
  *a->run = run;
  a->maskInUse = mask;
}

template <int32_t Kind>
void spanLoopSse(TN21_SpanLineArgs* a) {
  const bool far = a->distance >= 2 && a->distance <= TN21_LEFT_MARGIN;
  if (a->reduce != 0) {
    if (far)
      lineLoop<Kind, true, true>(a);
    else
      lineLoop<Kind, true, false>(a);
  } else if (far) {
    lineLoop<Kind, false, true>(a);
  } else {
    lineLoop<Kind, false, false>(a);
  }
}

struct Member {
  int32_t kind;
  TN21_SpanLoop loop;
  const char* name;
};
const Member MEMBERS[] = {
    {TN21_KIND_GREY, spanLoopSse<TN21_KIND_GREY>, "spanLoop1Sse"},
    {TN21_KIND_FOUR, spanLoopSse<TN21_KIND_FOUR>, "spanLoop4Sse"},
    {TN21_KIND_FOURTH_LAST, spanLoopSse<TN21_KIND_FOURTH_LAST>, "spanLoop3Sse"},
    {TN21_KIND_TAG_LAST, spanLoopSse<TN21_KIND_FOURTH_LAST>, "spanLoop3Sse"},
    {TN21_KIND_FOURTH_FIRST, spanLoopSse<TN21_KIND_FOURTH_FIRST>, "spanLoop3HiSse"},
    {TN21_KIND_TAG_FIRST, spanLoopSse<TN21_KIND_FOURTH_FIRST>, "spanLoop3HiSse"},
};

}  // namespace

TN21_SpanLoop TN21_SpanLoopSse(int32_t kind) {
  for (const Member& m : MEMBERS)
    if (m.kind == kind) return m.loop;
  return nullptr;
}

const char* TN21_SpanLoopSseName(TN21_SpanLoop member) {
  for (const Member& m : MEMBERS)
    if (m.loop == member) return m.name;
  return "";
}
