/*
 * Per-pixel kernels of the span coders and the selectors that pick them. A span loop walks each
 * line: at every position strictMatch finds the longest run equal to a reference (the left pixel,
 * the line above, or a pixel `distance` back), and a position without one becomes a literal whose
 * byte differences TN21_WriteDifference emits. In mode 1 a literal in an ES_TAG_IMAGE span first
 * tries nearMatch, then error propagation, rewriting the line's pixel when it changes so later
 * positions compare against the new value. The Select functions choose plain or SIMD forms from
 * processor flags; the Name functions map a member back to its label.
 */
#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernels.h"

#include <emmintrin.h>

#include <cstring>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernelsSse.h"
#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"
#include "EdgeSink/src/ES_ReportMessage.h"

namespace {

// Module names and numbers handed to ES_ReportFatalError, one number for each way a selector can
// refuse a pass.
constexpr const char* STRICT_MODULE = "EdgeSink/Codec/Tarn21/src/ES_TN21Encode_StrictMatch";
constexpr const char* DIFF_MODULE = "EdgeSink/Codec/Tarn21/src/ES_TN21Encode_Diff";
constexpr const char* MAEM_MODULE = "EdgeSink/Codec/Tarn21/src/ES_TN21Encode_MAEM";
constexpr int32_t LINE_STRICT_TYPE = 449;
constexpr int32_t LINE_DIFF_ONE_BYTE_TAG = 471;
constexpr int32_t LINE_DIFF_BYTES = 481;
constexpr int32_t LINE_DIFF_PLACEMENT = 502;
constexpr int32_t LINE_DIFF_TAG_PLACEMENT = 542;
constexpr int32_t LINE_DIFF_TAG_MODE = 548;
constexpr int32_t LINE_DIFF_FOUR_TAG = 569;
constexpr int32_t LINE_DIFF_TYPE = 576;
constexpr int32_t LINE_MAEM_KIND = 98;

// Spans compare as alike only when their literal bit and tag class agree; other flags such as
// ES_SPAN_SAME_ABOVE are ignored, so they never stop a run.
inline uint32_t flagsKey(uint32_t flags) { return flags & (ES_SPAN_LITERAL | ES_SPAN_TAG_MASK); }

// The span of `line` covering y, starting the search at `hint`; index -1 is the
// left sentinel, spanCount the right one.
int32_t spanAt(const ES_SpanLine* line, int32_t y, int32_t hint) {
  // The hint is clamped to the sentinel indices, then moved left past spans starting after y and
  // right past spans ending before it; any y outside the line resolves to a sentinel.
  int32_t i = hint;
  if (i < -1) i = -1;
  if (i > line->spanCount) i = line->spanCount;
  while (i > -1 && line->spans[i].x0 > y) --i;
  while (i < line->spanCount && line->spans[i].x1 < y) ++i;
  return i;
}

// Longest run from x equal to one reference, with B bytes per pixel; the winning reference's entry
// in state->inverse comes back in *position, and the pixels and span flags of the references read
// are left in scratch for the near match and the difference writer.
template <int32_t B>
int64_t strictMatch(const TN21_SpanContext* c, int32_t x, int32_t* position,
                    TN21_Scratch* scratch) {
  const ES_SpanLine* line = c->line;
  const int32_t ci = c->spanIndex;
  const ES_Span& cs = line->spans[ci];
  const uint32_t cur = TN21_SpanPixel(line, cs, x, B);
  scratch->pixel = cur;
  scratch->flags = cs.flags;
  const int8_t* inverse = c->state->inverse;
  // With the mask's top bit set, a span flagged ES_SPAN_SAME_ABOVE is taken whole as a run on
  // reference 1 without comparing pixels; scratch then holds only the current pixel and flags.
  if ((static_cast<uint32_t>(c->mask) & 0x80000000u) != 0 && (cs.flags & ES_SPAN_SAME_ABOVE) != 0) {
    *position = inverse[1];
    return cs.x1 - x + 1;
  }
  // Reference 0, the left pixel.
  const ES_Span& ls = x == cs.x0 ? line->spans[ci - 1] : cs;
  const uint32_t left = TN21_SpanPixel(line, ls, x - 1, B);
  scratch->reference[0] = left;
  scratch->referenceFlags[0] = ls.flags;
  int64_t bestLength = 0;
  int32_t bestPosition = TN21_REFERENCES;
  // The left reference only runs inside the current span: a solid span gives its whole remainder,
  // a literal one counts equal pixels up to x1.
  if (flagsKey(ls.flags) == flagsKey(cs.flags) && left == cur) {
    int64_t n;
    if ((cs.flags & ES_SPAN_LITERAL) == 0) {
      n = cs.x1 - x + 1;
    } else {
      n = 0;
      while (x + n <= cs.x1 && TN21_SpanPixel(line, cs, static_cast<int32_t>(x + n), B) == cur) ++n;
    }
    bestLength = n;
    bestPosition = inverse[0];
  }
  // References 1, 2, 3 and 4 read the line above at offsets 0, -1, +1 and +2; reference 4 instead
  // reads this line `distance` pixels back when distance is not 1. Only references whose bit is
  // set in c->mask are tried.
  for (int32_t id = 1; id < TN21_REFERENCES; ++id) {
    if (((static_cast<uint32_t>(c->mask) >> id) & 1u) == 0) continue;
    const ES_SpanLine* ref = c->above;
    int32_t offset = id == 1 ? 0 : (id == 2 ? -1 : (id == 3 ? 1 : 2));
    int32_t hint = c->aboveIndex;
    if (id == 4 && c->distance != 1) {
      ref = line;
      offset = -c->distance;
      hint = ci;
    }
    int32_t ri = spanAt(ref, x + offset, hint);
    const uint32_t value = TN21_SpanPixel(ref, ref->spans[ri], x + offset, B);
    scratch->reference[id] = value;
    scratch->referenceFlags[id] = ref->spans[ri].flags;
    if (value != cur) continue;
    int64_t length = 0;
    int32_t pos = x;
    int32_t k = ci;
    // The run is followed span pair by span pair: a solid pair counts to the nearer end after one
    // colour check, a literal pair pixel by pixel. It moves to the next pair only when both spans
    // end at the same x, the pair matched fully and the line end is not reached; with offset -1 a
    // reference span ending at 8 gives refEnd 9, so it lines up with a current span ending at 9
    // and the run goes on at 10.
    for (;;) {
      const ES_Span& a = line->spans[k];
      const ES_Span& r = ref->spans[ri];
      if (flagsKey(a.flags) != flagsKey(r.flags)) break;
      const int32_t curEnd = a.x1;
      const int32_t refEnd = r.x1 - offset;
      const int32_t end = curEnd < refEnd ? curEnd : refEnd;
      if ((a.flags & ES_SPAN_LITERAL) == 0) {
        if (TN21_SpanPixel(line, a, pos, B) != TN21_SpanPixel(ref, r, pos + offset, B)) break;
        length += end - pos + 1;
      } else {
        int32_t n = 0;
        while (pos + n <= end &&
               TN21_SpanPixel(line, a, pos + n, B) == TN21_SpanPixel(ref, r, pos + n + offset, B))
          ++n;
        length += n;
        if (pos + n <= end) break;
      }
      // A run never passes the line's end.
      if (curEnd != refEnd || end >= c->width - 1) break;
      ++k;
      ++ri;
      pos = end + 1;
    }
    // Equal lengths go to the smaller inverse position, which can displace reference 0 as well.
    // Example: left and above both run 5 pixels with inverse[0] = 2 and inverse[1] = 0, so
    // position 0 is kept.
    const int32_t p = inverse[id];
    if (length > bestLength || (length == bestLength && length > 0 && p < bestPosition)) {
      bestLength = length;
      bestPosition = p;
    }
  }
  // The cap keeps a run from passing the line's last pixel; position 0 is returned when there is
  // no run at all.
  if (bestLength > c->width - x) bestLength = c->width - x;
  *position = bestLength > 0 ? bestPosition : 0;
  return bestLength;
}

// Near match: bytes compared and replaced.
template <uint32_t Mask, bool Simd>
int32_t nearMatch(uint32_t* pixel, const uint32_t references[TN21_REFERENCES],
                  const uint32_t referenceFlags[TN21_REFERENCES], int32_t tolerance,
                  int8_t error[4], int32_t* position) {
  const uint32_t word = ((Mask & 1) ? 0xFFu : 0) | ((Mask & 2) ? 0xFF00u : 0) |
                        ((Mask & 4) ? 0xFF0000u : 0) | ((Mask & 8) ? 0xFF000000u : 0);
  int32_t best = tolerance + 1;
  int32_t found = -1;
  const uint32_t p = *pixel;
  for (int32_t j = 0; j < TN21_REFERENCES; ++j) {
    if ((referenceFlags[j] & ES_SPAN_TAG_MASK) != static_cast<uint32_t>(ES_TAG_IMAGE)) continue;
    const uint32_t r = references[j];
    int32_t d;
    if constexpr (Simd) {
      const __m128i a = _mm_cvtsi32_si128(static_cast<int32_t>(p));
      const __m128i b = _mm_cvtsi32_si128(static_cast<int32_t>(r));
      // Unsigned saturating subtraction both ways, ORed, gives each byte's absolute difference;
      // the two shifted maxima then gather the largest masked byte into the low byte.
      __m128i v = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
      v = _mm_and_si128(v, _mm_cvtsi32_si128(static_cast<int32_t>(word)));
      v = _mm_max_epu8(v, _mm_srli_epi32(v, 16));
      v = _mm_max_epu8(v, _mm_srli_epi32(v, 8));
      d = _mm_cvtsi128_si32(v) & 0xFF;
    } else {
      d = 0;
      for (int32_t k = 0; k < 4; ++k) {
        if (((Mask >> k) & 1) == 0) continue;
        const int32_t x = static_cast<int32_t>((p >> (8 * k)) & 0xFF);
        const int32_t y = static_cast<int32_t>((r >> (8 * k)) & 0xFF);
        const int32_t e = x > y ? x - y : y - x;
        if (e > d) d = e;
      }
    }
    if (d < best) {
      best = d;
      found = j;
    }
  }
  if (found < 0) return 0;
  const uint32_t r = references[found];
  const uint32_t changed = (p & ~word) | (r & word);
  for (int32_t k = 0; k < 4; ++k)
    error[k] = static_cast<int8_t>(((Mask >> k) & 1) != 0
                                       ? static_cast<uint8_t>((p >> (8 * k)) - (r >> (8 * k)))
                                       : 0);
  *pixel = changed;
  *position = found;
  return changed == r ? 1 : 0;
}

// 1-byte form: exact division, truncating toward zero.
uint32_t propagateOne(uint32_t pixel, const int8_t* l, const int8_t* a, const int8_t* r,
                      const int8_t* s) {
  const int32_t q = (4 * l[0] + 2 * a[0] + r[0] + s[0]) / 8;
  int32_t v = static_cast<int32_t>(pixel & 0xFF) + q;
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  return (pixel & ~0xFFu) | static_cast<uint32_t>(v);
}

// 4-byte plain forms: the floor of the weighted sum as three halvings.
template <int32_t Channels>
uint32_t propagateFour(uint32_t pixel, const int8_t* l, const int8_t* a, const int8_t* r,
                       const int8_t* s) {
  uint32_t out = pixel;
  for (int32_t k = 0; k < Channels; ++k) {
    // The nested halvings equal the floor of (4l + 2a + r + s) / 8, so negative sums round down
    // where propagateOne truncates: errors -3, 0, 0, 0 give -2 here.
    const int32_t h = (l[k] + ((a[k] + ((r[k] + s[k]) >> 1)) >> 1)) >> 1;
    int32_t v = static_cast<int32_t>((pixel >> (8 * k)) & 0xFF) + h;
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    out = (out & ~(0xFFu << (8 * k))) | (static_cast<uint32_t>(v) << (8 * k));
  }
  return out;
}

// Sign-extends `bytes` error bytes into 16-bit lanes: unpacking beneath zero bytes puts each byte
// in a lane's high half, and the arithmetic shift by 8 brings it down with its sign.
__m128i widen(const int8_t* e, int32_t bytes) {
  int32_t w = 0;
  for (int32_t k = 0; k < bytes; ++k) w |= static_cast<int32_t>(static_cast<uint8_t>(e[k])) << (8 * k);
  return _mm_srai_epi16(_mm_unpacklo_epi8(_mm_setzero_si128(), _mm_cvtsi32_si128(w)), 8);
}

// Lane forms: the weighted sum in 16-bit lanes.
uint32_t propagateOneLanes(uint32_t pixel, const int8_t* l, const int8_t* a, const int8_t* r,
                           const int8_t* s) {
  __m128i t = _mm_add_epi16(_mm_slli_epi16(widen(l, 1), 2), _mm_slli_epi16(widen(a, 1), 1));
  t = _mm_add_epi16(t, _mm_add_epi16(widen(r, 1), widen(s, 1)));
  // Toward zero: add 7 to negative sums before the arithmetic shift.
  t = _mm_add_epi16(t, _mm_and_si128(_mm_srai_epi16(t, 15), _mm_set1_epi16(7)));
  t = _mm_srai_epi16(t, 3);
  const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(pixel & 0xFF)),
                                      _mm_setzero_si128());
  // The saturating pack clamps each lane's sum into 0..255, as the plain form does.
  const __m128i v = _mm_packus_epi16(_mm_add_epi16(p, t), _mm_setzero_si128());
  return (pixel & ~0xFFu) | (static_cast<uint32_t>(_mm_cvtsi128_si32(v)) & 0xFF);
}

uint32_t propagateFourLanes(uint32_t pixel, const int8_t* l, const int8_t* a, const int8_t* r,
                            const int8_t* s) {
  __m128i t = _mm_add_epi16(_mm_slli_epi16(widen(l, 4), 2), _mm_slli_epi16(widen(a, 4), 1));
  t = _mm_add_epi16(t, _mm_add_epi16(widen(r, 4), widen(s, 4)));
  // Without the +7 step this shift rounds down, as propagateFour does, and all four bytes of the
  // pixel are updated.
  t = _mm_srai_epi16(t, 3);
  const __m128i p =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(pixel)), _mm_setzero_si128());
  const __m128i v = _mm_packus_epi16(_mm_add_epi16(p, t), _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

struct NearMember {
  TN21_NearMatch fn;
  const char* name;
};
// Indexed by a kind's base plus the form (0 plain, 1 MMX, 2 SSE); the MMX and SSE slots hold the
// same SIMD instantiation.
const NearMember NEAR_MEMBERS[] = {
    {nearMatch<0x1, false>, "nearMatch1"},    {nearMatch<0xF, false>, "nearMatch4"},
    {nearMatch<0xF, true>, "nearMatch4Lanes"},  {nearMatch<0xF, true>, "nearMatch4Lanes"},
    {nearMatch<0x7, false>, "nearMatch3"},    {nearMatch<0x7, true>, "nearMatch3Lanes"},
    {nearMatch<0x7, true>, "nearMatch3Lanes"},  {nearMatch<0xE, false>, "nearMatch3Hi"},
    {nearMatch<0xE, true>, "nearMatch3HiLanes"}, {nearMatch<0xE, true>, "nearMatch3HiLanes"},
};

struct PropagationMember {
  TN21_ErrorPropagation fn;
  const char* name;
};
// Consulted only by TN21_ErrorPropagationName.
const PropagationMember PROPAGATION_MEMBERS[] = {
    {propagateOne, "propagate1"},
    {propagateOneLanes, "propagate1Lanes"},
    {propagateFour<4>, "propagate4"},
    {propagateFour<3>, "propagate3"},
    {propagateFourLanes, "propagate4Lanes"},
};

inline uint32_t tagClass(const ES_Span& s) { return s.flags & ES_SPAN_TAG_MASK; }

// The plain line loop: one strict match per position, then a run, or a literal
// (after a near match and error propagation on tag class 2 in mode 1).
void spanLoopPlain(TN21_SpanLineArgs* a) {
  ES_SpanLine* line = a->line;
  const ES_SpanLine* above = a->above;
  TN21_LineState* state = a->state;
  TN21_RunState& run = *a->run;
  const int32_t w = a->width;
  const int32_t bytes = a->pixelBytes;
  TN21_SpanContext context{a->distance, a->referenceMask, state, line, 0, above, 0, w};
  TN21_Scratch scratch{};
  for (int32_t x = 0; x < w;) {
    while (line->spans[context.spanIndex].x1 < x) ++context.spanIndex;
    while (above->spans[context.aboveIndex].x1 < x) ++context.aboveIndex;
    ES_Span& span = line->spans[context.spanIndex];
    // In mode 0 the mask follows each span's tag class; in mode 1 it stays at the referenceMask
    // set in the context.
    if (a->reduce == 0)
      context.mask = tagClass(span) == ES_TAG_IMAGE ? a->referenceMaskImage : a->referenceMask;
    int32_t position = 0;
    // The tolerance comes from the threshold table at the run state's pending count; from
    // TN21_THRESHOLDS on it is 0, so only references equal in the masked bytes qualify.
    const int32_t tolerance = run.pending < TN21_THRESHOLDS ? a->threshold[run.pending] : 0;
    // Set in mode 1 for the same-above shortcut of strictMatch; after that run TN21_TakeAbove
    // copies the above pixels into this line.
    const bool trusted = a->reduce != 0 &&
                         (static_cast<uint32_t>(context.mask) & 0x80000000u) != 0 &&
                         (span.flags & ES_SPAN_SAME_ABOVE) != 0;
    int64_t length = a->strictMatch(&context, x, &position, &scratch);
    // Only a position with no strict run, in an ES_TAG_IMAGE span, in mode 1, tries the near
    // match.
    if (length < 1 && a->reduce != 0 && tagClass(span) == ES_TAG_IMAGE) {
      int8_t* error = a->errors + static_cast<int64_t>(x) * bytes;
      const int64_t stride = a->stride;
      uint32_t references[TN21_REFERENCES];
      uint32_t flags[TN21_REFERENCES];
      // References are reordered through state->list, so the near match's first-wins tie and the
      // index it returns follow that order.
      for (int32_t j = 0; j < TN21_REFERENCES; ++j) {
        references[j] = scratch.reference[state->list[j]];
        flags[j] = scratch.referenceFlags[state->list[j]];
      }
      int8_t record[4] = {0, 0, 0, 0};
      uint32_t pixel = scratch.pixel;
      const int32_t matched =
          a->nearMatch(&pixel, references, flags, tolerance, record, &position);
      // The record goes to this pixel's slot in the current error row, zero in bytes outside the
      // mask, and marks the row as written so it is cleared before its next use.
      std::memcpy(error, record, static_cast<size_t>(bytes));
      a->errorsWritten = 1;
      if (matched == 0) {
        // Propagation reads the left slot of this row and the slots at x, x + 1 and x + 3 one
        // stride further on, weighting them 4, 2, 1 and 1.
        pixel = a->errorPropagation(pixel, error - bytes, error + stride * bytes,
                                    error + (stride + 1) * bytes, error + (stride + 3) * bytes);
      }
      if (pixel != scratch.pixel) {
        // The pixel of a solid span is its colour: the whole span changes.
        if ((span.flags & ES_SPAN_LITERAL) != 0) {
          std::memcpy(line->pixels + static_cast<int64_t>(x) * bytes, &pixel,
                      static_cast<size_t>(bytes));
        } else if (bytes == 1) {
          span.value.color[0] = static_cast<uint8_t>(pixel);
        } else {
          span.value.word = pixel;
        }
        scratch.pixel = pixel;
      }
      // A near match that reproduces the reference exactly is coded as a one-pixel run at the
      // found index.
      if (matched != 0) length = 1;
    }
    if (length < 1) {
      // The literal's differences use the scratch strictMatch filled, with the pixel as rewritten
      // above.
      TN21_LiteralEvent(state, &run);
      TN21_WriteDifference(state, a->difference, scratch, a->tagTable, a->tagMask);
      ++x;
    } else {
      TN21_RunEvent(state, &run, position, length);
      if (trusted) TN21_TakeAbove(line, span, above, context.aboveIndex, x, bytes);
      x += static_cast<int32_t>(length);
    }
  }
  // The last span's mask is handed back for the encoder's maskInUse.
  a->maskInUse = context.mask;
}

}  // namespace

// Pixel types 0 and 1 read one byte per pixel and types 2 to 4 read four; any other type is
// reported as fatal and yields no kernel.
TN21_StrictMatch TN21_SelectStrictMatch(const ES_PixelFormat* pass, SIF_Services* services) {
  if (pass->type == 0 || pass->type == 1) return strictMatch<1>;
  if (pass->type >= 2 && pass->type <= 4) return strictMatch<4>;
  ES_ReportFatalError(services, STRICT_MODULE, LINE_STRICT_TYPE);
  return nullptr;
}

TN21_Difference TN21_SelectDifference(const ES_PixelFormat* pass, int32_t tagMode, int32_t tagFlag,
                                      SIF_Services* services) {
  // Tag modes 1, 2, 4 and 8 add a tag byte, written before the pixel bytes when tagFlag is set and
  // after them otherwise; mode 0 writes none.
  const bool tagged = tagMode == 1 || tagMode == 2 || tagMode == 4 || tagMode == 8;
  const int32_t tagAt = tagged ? (tagFlag != 0 ? 1 : 2) : 0;
  // Each refusal reports its own number and returns an all-zero layout.
  auto fail = [&](int32_t line) {
    ES_ReportFatalError(services, DIFF_MODULE, line);
    return TN21_Difference{0, 0, 0, 0};
  };
  // Types 0 and 1 code one byte; types 2 and 3 need four bytes per pixel and code three,
  // fourthByte (1 or 2) choosing which; type 4 codes all four and refuses tags.
  switch (pass->type) {
    case 0:
    case 1:
      if (tagMode == 0) return {1, 0, 1, 0};
      if (tagged) return {1, 0, 1, tagAt};
      return fail(LINE_DIFF_ONE_BYTE_TAG);
    case 2:
    case 3:
      if (tagMode == 0) {
        if (pass->bytesPerPixel != 4) return fail(LINE_DIFF_BYTES);
        if (pass->fourthByte == 2) return {1, 0, 3, 0};
        if (pass->fourthByte == 1) return {1, 1, 3, 0};
        return fail(LINE_DIFF_PLACEMENT);
      }
      if (!tagged) return fail(LINE_DIFF_TAG_MODE);
      if (pass->fourthByte == 2) return {1, 0, 3, tagAt};
      if (pass->fourthByte == 1) return {1, 1, 3, tagAt};
      return fail(LINE_DIFF_TAG_PLACEMENT);
    case 4:
      if (tagMode == 0) return {1, 0, 4, 0};
      return fail(LINE_DIFF_FOUR_TAG);
    default:
      return fail(LINE_DIFF_TYPE);
  }
}

TN21_NearMatch TN21_SelectNearMatch(int32_t kind, uint32_t flags) {
  // Form 2 for SSE, 1 for MMX alone, 0 otherwise; the grey kind has a single plain member, and
  // unknown kinds return null without a report.
  const int32_t form = (flags & TN21_CPU_SSE) != 0 ? 2 : ((flags & TN21_CPU_MMX) != 0 ? 1 : 0);
  switch (kind) {
    case TN21_KIND_GREY:
      return NEAR_MEMBERS[0].fn;
    case TN21_KIND_FOUR:
      return NEAR_MEMBERS[1 + form].fn;
    case TN21_KIND_FOURTH_LAST:
    case TN21_KIND_TAG_LAST:
      return NEAR_MEMBERS[4 + form].fn;
    case TN21_KIND_FOURTH_FIRST:
    case TN21_KIND_TAG_FIRST:
      return NEAR_MEMBERS[7 + form].fn;
    default:
      return nullptr;
  }
}

TN21_ErrorPropagation TN21_SelectErrorPropagation(int32_t kind, uint32_t flags,
                                                  SIF_Services* services) {
  // Either processor flag picks a lane form; of the plain forms, the *_LAST kinds update only the
  // low three bytes.
  const bool lanes = (flags & (TN21_CPU_MMX | TN21_CPU_SSE)) != 0;
  switch (kind) {
    case TN21_KIND_GREY:
      return lanes ? propagateOneLanes : propagateOne;
    case TN21_KIND_FOUR:
    case TN21_KIND_FOURTH_FIRST:
    case TN21_KIND_TAG_FIRST:
      return lanes ? propagateFourLanes : propagateFour<4>;
    case TN21_KIND_FOURTH_LAST:
    case TN21_KIND_TAG_LAST:
      return lanes ? propagateFourLanes : propagateFour<3>;
    default:
      ES_ReportFatalError(services, MAEM_MODULE, LINE_MAEM_KIND);
      return nullptr;
  }
}

TN21_SpanLoop TN21_SelectSpanLoop(int32_t kind, uint32_t flags) {
  switch (kind) {
    case TN21_KIND_GREY:
    case TN21_KIND_FOUR:
    case TN21_KIND_FOURTH_LAST:
    case TN21_KIND_FOURTH_FIRST:
    case TN21_KIND_TAG_LAST:
    case TN21_KIND_TAG_FIRST:
      // Either lane form may take the SSE loop: on this platform the SSE2
      // instructions it uses come with every processor that has MMX.
      if ((flags & (TN21_CPU_MMX | TN21_CPU_SSE)) != 0) return TN21_SpanLoopSse(kind);
      return spanLoopPlain;
    default:
      return nullptr;
  }
}

// A member that is not the plain loop is looked up among the SSE loops.
const char* TN21_SpanLoopName(TN21_SpanLoop member) {
  if (member == spanLoopPlain) return "spanLoop";
  return TN21_SpanLoopSseName(member);
}

// The first matching entry gives the name; a member not in the table gets an empty string.
const char* TN21_NearMatchName(TN21_NearMatch member) {
  for (const NearMember& m : NEAR_MEMBERS)
    if (m.fn == member) return m.name;
  return "";
}

const char* TN21_ErrorPropagationName(TN21_ErrorPropagation member) {
  for (const PropagationMember& m : PROPAGATION_MEMBERS)
    if (m.fn == member) return m.name;
  return "";
}

// Replaces the line's pixels from x to the span's end with those of the line above. A literal span
// is overwritten in place; a solid one is left alone when above already has its colour, recoloured
// when above is uniform and the run starts at x0, and otherwise made literal. Example: a solid
// span 0..7 with a run from x = 3 becomes literal even over a uniform above, pixels 0..2 keeping
// the old colour.
void TN21_TakeAbove(ES_SpanLine* line, ES_Span& span, const ES_SpanLine* above,
                    int32_t aboveIndex, int32_t x, int32_t bytes) {
  const int32_t end = span.x1;
  int32_t ai = aboveIndex;
  // ai only moves forward, so positions must be asked for in increasing order.
  auto aboveAt = [&](int32_t at) {
    while (above->spans[ai].x1 < at) ++ai;
    return TN21_SpanPixel(above, above->spans[ai], at, bytes);
  };
  auto put = [&](int32_t at, uint32_t value) {
    std::memcpy(line->pixels + static_cast<int64_t>(at) * bytes, &value,
                static_cast<size_t>(bytes));
  };
  if ((span.flags & ES_SPAN_LITERAL) != 0) {
    for (int32_t at = x; at <= end; ++at) put(at, aboveAt(at));
    return;
  }
  const uint32_t colour = TN21_SpanPixel(line, span, x, bytes);
  const uint32_t first = aboveAt(x);
  bool same = first == colour;
  bool uniform = true;
  // The scan stops once the above pixels are neither all the span's colour nor all equal to the
  // first.
  for (int32_t at = x + 1; at <= end && (same || uniform); ++at) {
    const uint32_t v = aboveAt(at);
    same = same && v == colour;
    uniform = uniform && v == first;
  }
  if (same) return;
  if (uniform && x == span.x0) {
    if (bytes == 1)
      span.value.color[0] = static_cast<uint8_t>(first);
    else
      span.value.word = first;
    return;
  }
  // The scan moved ai forward and aboveAt never moves back, so ai is reset before copying again
  // from x.
  ai = aboveIndex;
  for (int32_t at = span.x0; at < x; ++at) put(at, colour);
  for (int32_t at = x; at <= end; ++at) put(at, aboveAt(at));
  span.flags |= ES_SPAN_LITERAL;
  span.value.pixels = line->pixels + static_cast<int64_t>(span.x0) * bytes;
  // A line that had no pixels now has some in its buffer.
  if (line->pixelData == ES_PIXELS_NONE) line->pixelData = ES_PIXELS_SOME;
}

void TN21_WriteDifference(TN21_LineState* state, const TN21_Difference& layout,
                          const TN21_Scratch& scratch, const ES_TagTable* tagTable,
                          uint8_t tagMask) {
  // The tag byte is the tag table's entry for the current tag class minus that for the left
  // pixel's, wrapped to 8 bits and masked by tagMask.
  const uint8_t tag = static_cast<uint8_t>(
      (tagTable->entries[scratch.flags & ES_SPAN_TAG_MASK] -
       tagTable->entries[scratch.referenceFlags[0] & ES_SPAN_TAG_MASK]) &
      tagMask);
  if (layout.tag == 1) TN21_PutError(state, tag);
  // Each coded byte is the current pixel's byte minus the left reference's, wrapped to 8 bits:
  // 0x05 against 0x08 gives 0xFD.
  for (int32_t k = layout.first; k < layout.first + layout.count; ++k)
    TN21_PutError(state, static_cast<uint8_t>((scratch.pixel >> (8 * k)) -
                                              (scratch.reference[0] >> (8 * k))));
  if (layout.tag == 2) TN21_PutError(state, tag);
}
