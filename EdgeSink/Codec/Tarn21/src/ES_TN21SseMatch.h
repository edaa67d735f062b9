// The strict match of the SSE span loop (ES_TN21SpanKernelsSse): pixel and
// span reads, vector scans of literal pixels and of span records, the walk
// over pairs of spans, the plain form's strict match with those inlined, and
// the branch-free match of a solid span against its references side by side.
// Every one decides as the plain strict match (ES_TN21SpanKernels) does.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21SseCode.h"

namespace tn21sse {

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
inline int32_t advanceFar(const ES_SpanLine* line, int32_t i, int32_t y);
[[gnu::always_inline]] inline int32_t advanceTo(const ES_SpanLine* line, const ES_Span* spans,
                                                int32_t i, int32_t y) {
  i += spans[i].x1 < y ? 1 : 0;
  return spans[i].x1 >= y ? i : advanceFar(line, i, y);
}
inline int32_t advanceFar(const ES_SpanLine* line, int32_t i, int32_t y) {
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
  while (i < n &&
         _mm_movemask_epi8(_mm_cmpeq_epi8(spanDifference<B>(a + i, r + i), zero)) == 0xFFFF)
    ++i;
  return i;
}

// Pixels from p equal to v, at most n.
template <int32_t B>
inline int32_t countEqual(const uint8_t* p, int32_t n, uint32_t v) {
  constexpr int32_t LANES = 16 / B;
  const __m128i c =
      B == 1 ? _mm_set1_epi8(static_cast<char>(v)) : _mm_set1_epi32(static_cast<int32_t>(v));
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

// The strict match's walk over pairs of spans, the current line's from k and
// the reference line's from ri, `offset` pixels apart, from pos: while the two
// agree in tag class and literal flag, a solid pair counts up to the nearer
// end and a literal pair its equal pixels; two ends at the same x go on to the
// next pair (not past the line's end). `equal`: the first pair's pixels at pos
// are known to be equal.
template <int32_t B>
[[gnu::always_inline]] inline int64_t walk(const ES_SpanLine* line, int32_t k,
                                           const ES_SpanLine* ref, int32_t ri, int32_t pos,
                                           int32_t offset, int32_t width, bool equal = true) {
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
      const int32_t n =
          countSame<B>(line->pixels + static_cast<int64_t>(pos) * B,
                       ref->pixels + static_cast<int64_t>(pos + offset) * B, end - pos + 1);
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
      const int32_t n =
          equalSolidSpans<B>(line->spans + k, ref->spans + ri,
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

  [[gnu::always_inline]] inline void consider(int64_t length, int32_t id) {
    const int32_t p = inverse[id];
    if (length > bestLength || (length == bestLength && length > 0 && p < bestPosition)) {
      bestLength = length;
      bestPosition = p;
    }
  }
  // Reference id on `ref` at `offset` from x, in its span ri.
  [[gnu::always_inline]] inline void probe(int32_t id, const ES_SpanLine* ref, int32_t ri,
                                           int32_t offset) {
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
[[gnu::always_inline]] inline int32_t solidMatch(const Place& c, const Order& order, int32_t x,
                                                 const SolidLine& sl, __m128i allowed,
                                                 int32_t* position, uint32_t* leftPixel,
                                                 uint32_t* leftFlags) {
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
  __m128i nearer =
      _mm_sub_epi32(ownEnd, maxLanes(_mm_sub_epi32(ownEnd, ends), _mm_setzero_si128()));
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
  __m128i score = _mm_add_epi32(_mm_slli_epi32(_mm_sub_epi32(nearer, _mm_set1_epi32(x - 1)), 3),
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
[[gnu::noinline]] int64_t strictMatch(const TN21_SpanContext* c, int32_t x, int32_t* position,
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
  StrictMatch<B, Fill> m{line, c->above, x,       c->width, cur,
                         ci,   inverse,  scratch, 0,        TN21_REFERENCES};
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

}  // namespace tn21sse
