#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernelsSse.h"

#include <emmintrin.h>

#include <cstring>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21SseCode.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21SseMatch.h"

namespace {

using namespace tn21sse;

// Where a stretch of literal pixels may be coded without the span walk: pixels
// x to last of a literal span of the current line, the pixel left of x in the
// same span, the four pixels above (x - 1 to last + 2) in one literal span of
// the line above, and the fifth reference, when it lies on the current line, in
// the current span too.
struct Stretch {
  uint8_t* pixels;       // current line, pixel of x = 0
  const uint8_t* above;  // line above, pixel of x = 0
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
[[gnu::always_inline]] inline bool repeated(const Stretch& st, int32_t i, uint32_t cur) {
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
[[gnu::always_inline]] inline int32_t exactRun(const Stretch& st, const Order& order, int32_t i,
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
      const int32_t score =
          countSame<B>(P + at, r, st.spanEnd - i + 1) * 8 + 7 - order.positionOf(4);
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
[[gnu::noinline]] int32_t literalStretch(Writer& w, Order& order, int32_t row, TN21_RunState* run,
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
    const uint32_t out =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(p, t), zero)));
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
[[gnu::noinline]] int32_t reduceStretch(Writer& w, Order& order, int32_t row, TN21_RunState* run,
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
      const __m128i own =
          _mm_set_epi32(0, 0, static_cast<int32_t>(farPixel), static_cast<int32_t>(left));
      const __m128i packed =
          _mm_packs_epi32(laneDistances(c, window, word), laneDistances(c, own, word));
      distances = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(packed, packed)));
    }
    const int32_t tolerance = run->pending < TN21_THRESHOLDS ? threshold[run->pending] : 0;
    // The nearest reference, the first in list order among equals: the least
    // of distance * 8 + list position.
    uint32_t nearest = ~0u;
    for (int32_t id = 0; id < TN21_REFERENCES; ++id) {
      if (((nearIds >> id) & 1) == 0) continue;
      const uint32_t key = static_cast<uint32_t>((distances >> (8 * laneOf[id])) & 0xFF) << 3 |
                           static_cast<uint32_t>(order.positionOf(id));
      nearest = key < nearest ? key : nearest;
    }
    const int32_t found = nearest != ~0u && static_cast<int32_t>(nearest >> 3) <= tolerance
                              ? static_cast<int32_t>(nearest & 7)
                              : -1;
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
        r = load<B>(A + at +
                    static_cast<int64_t>(id == 1 ? 0 : (id == 2 ? -1 : (id == 3 ? 1 : 2))) * B);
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
[[gnu::noinline]] bool nearAt(TN21_SpanLineArgs* a, ES_Span& span, int32_t x, int64_t pending,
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
[[gnu::noinline]] int32_t otherStep(const LoopLine<Kind>& L, Place place, int32_t x, int32_t mask,
                                    Carry* carry, TN21_Scratch* scratch) {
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
      const Stretch st{line->pixels, above->pixels, x,
                       last,         m & 0x1E,      far,
                       span.x1,      up.x1,         keyOf(span.flags) == keyOf(up.flags),
                       place.width};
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
  TN21_SpanContext context{a->distance, mask,  a->state, line,
                           place.ci,    above, place.ai, place.width};
  int32_t position = 0;
  int64_t length = fill ? strictMatch<B, true>(&context, x, &position, scratch)
                        : strictMatch<B, false>(&context, x, &position, scratch);
  if (length < 1 && fill && nearAt<B>(a, span, x, carry->run.pending, scratch, &position))
    length = 1;
  if (length < 1) {
    literalEvent(carry->out, L.row, &carry->run, L.lit);
    const uint8_t tag =
        static_cast<uint8_t>((a->tagTable->entries[classOf(scratch->flags)] -
                              a->tagTable->entries[classOf(scratch->referenceFlags[0])]) &
                             a->tagMask);
    putDifference(carry->out, L.lit, scratch->pixel, scratch->reference[0], tag);
    return x + 1;
  }
  runEvent(carry->out, carry->order, L.row, &carry->run, position, length);
  // The run the same-above flag gave: the line takes the pixels above as coded.
  if (L.reduce && (m & TRUST_SAME_ABOVE) != 0 && (span.flags & ES_SPAN_SAME_ABOVE) != 0)
    TN21_TakeAbove(line, span, above, place.ai, x, B);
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
  const LoopLine<Kind> L{
      a,
      row,
      {TN21_ORDER_CODES[row][TN21_ORDER_LITERAL], a->difference, TN21_ErrorCodeTable()},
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
  const __m128i allowedImage = SolidLine::allowedBy(
      static_cast<uint32_t>(reduce ? a->referenceMask : a->referenceMaskImage));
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
      const int32_t length =
          solidMatch<B>(place, order, x, solid, image ? allowedImage : allowedOther, &position,
                        &left, &leftFlags);
      if (length < 1) {
        literalEvent(out, row, &run, L.lit);
        const uint8_t tag =
            static_cast<uint8_t>((tags[classOf(span.flags)] - tags[classOf(leftFlags)]) & tagMask);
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
