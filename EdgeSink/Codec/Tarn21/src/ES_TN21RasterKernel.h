// The raster kernels of modes 2 and 3: one algorithm for every pixel kind,
// instantiated per kind and per form. A line is coded from the line buffer of
// the line coder: exact runs of the five references, near matches within the
// tolerance of the pending run's length (coded as runs), and literals after the
// spread error of earlier near matches has been added. The line buffer after
// the kernel holds what was coded; it is the line above of the next line.
//
// Forms: the plain form, and the lane form of the MMX and SSE members, which
// spreads errors by the shift-sum rule over every byte and takes the near
// distance and the error of 4-byte colour kinds over all four bytes. The lane
// form exists twice: written with SSE2 instructions (the members the encoder
// picks) and as plain code (the reference the SIMD code must match).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21LineCoder.h"

namespace tn21 {

enum class Form { Plain, LaneScalar, LaneSimd };

struct KindTraits {
  int32_t bytes;
  uint32_t nearPlain;  // bytes compared for the near distance (bit per byte)
  uint32_t nearLane;
  uint32_t copy;  // bytes a near match copies
  uint32_t propagated;  // plain form: bytes that receive the spread error
  bool exact;           // plain form: exact division (else halving)
  int32_t literalBytes;
  int32_t literalFirst;
  int32_t tagBits;  // kinds 9, 10: bits of the tag in byte 1
  bool reserved255;
};

constexpr KindTraits traitsOf(int32_t kind) {
  switch (kind) {
    case 0:
      return {1, 0x1, 0x1, 0x1, 0x1, true, 1, 0, 0, false};
    case 1:
      return {2, 0x3, 0x3, 0x3, 0x3, true, 2, 0, 0, false};
    case 3:
      return {4, 0xF, 0xF, 0xF, 0xF, false, 4, 0, 0, false};
    case 9:
      return {2, 0x1, 0x1, 0x1, 0x1, true, 1, 0, 2, false};
    case 10:
      return {2, 0x1, 0x1, 0x1, 0x1, true, 1, 0, 3, false};
    case 31:
      return {4, 0x7, 0xF, 0x7, 0x7, false, 4, 0, 0, false};
    case 55:
      return {4, 0xE, 0xE, 0xE, 0xF, false, 4, 0, 0, false};
    case 130:
      return {4, 0x7, 0xF, 0xF, 0x7, false, 3, 0, 0, true};
    default:  // 2, 4, 5
      return {4, 0x7, 0xF, 0xF, 0x7, false, 3, 0, 0, false};
  }
}

constexpr uint32_t byteMaskWord(uint32_t bits) {
  return ((bits & 1) ? 0xFFu : 0) | ((bits & 2) ? 0xFF00u : 0) | ((bits & 4) ? 0xFF0000u : 0) |
         ((bits & 8) ? 0xFF000000u : 0);
}

inline uint32_t loadPixel(const uint8_t* p, int32_t bytes) {
  uint32_t w = 0;
  std::memcpy(&w, p, static_cast<size_t>(bytes));
  return w;
}
inline void storePixel(uint8_t* p, uint32_t w, int32_t bytes) {
  std::memcpy(p, &w, static_cast<size_t>(bytes));
}

inline int32_t clampByte(int32_t v, int32_t top) { return v < 0 ? 0 : (v > top ? top : v); }
inline int32_t halve(int32_t a, int32_t b) { return (a + b) >> 1; }

// Largest absolute byte difference over the bytes of `mask`.
template <bool Simd>
inline int32_t nearDistance(uint32_t p, uint32_t r, uint32_t mask, bool reserved255) {
  if constexpr (Simd) {
    const __m128i a = _mm_cvtsi32_si128(static_cast<int32_t>(p));
    const __m128i b = _mm_cvtsi32_si128(static_cast<int32_t>(r));
    __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    d = _mm_and_si128(d, _mm_cvtsi32_si128(static_cast<int32_t>(byteMaskWord(mask))));
    if (reserved255) {
      const __m128i full = _mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(-1)),
                                         _mm_cvtsi32_si128(0x00FFFFFF));
      d = _mm_or_si128(d, _mm_set1_epi32(_mm_movemask_epi8(full) != 0 ? 0xFF : 0));
    }
    d = _mm_max_epu8(d, _mm_srli_epi32(d, 16));
    d = _mm_max_epu8(d, _mm_srli_epi32(d, 8));
    return _mm_cvtsi128_si32(d) & 0xFF;
  } else {
    int32_t best = 0;
    for (int32_t k = 0; k < 4; ++k) {
      if (((mask >> k) & 1) == 0) continue;
      const int32_t a = static_cast<int32_t>((p >> (8 * k)) & 0xFF);
      const int32_t b = static_cast<int32_t>((r >> (8 * k)) & 0xFF);
      const int32_t d = a > b ? a - b : b - a;
      if (d > best) best = d;
    }
    if (reserved255 && ((r & 0xFF) == 0xFF || (r & 0xFF00) == 0xFF00 ||
                        (r & 0xFF0000) == 0xFF0000))
      best = 255;
    return best;
  }
}

// The shift-sum spread of the lane forms over every byte of the pixel.
template <bool Simd>
inline uint32_t shiftSum(uint32_t p, uint32_t l, uint32_t a, uint32_t r, uint32_t s, int32_t bytes,
                         bool reserved255) {
  if constexpr (Simd) {
    const __m128i zero = _mm_setzero_si128();
    auto widenSigned = [&](uint32_t w) {
      return _mm_srai_epi16(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(static_cast<int32_t>(w))),
                            8);
    };
    const __m128i pw = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(p)), zero);
    const __m128i lu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(l)), zero);
    const __m128i ls = widenSigned(l);
    const __m128i as = widenSigned(a);
    __m128i t = _mm_add_epi16(_mm_slli_epi16(ls, 2), _mm_slli_epi16(as, 1));
    t = _mm_add_epi16(t, _mm_add_epi16(widenSigned(r), widenSigned(s)));
    t = _mm_add_epi16(t, _mm_srli_epi16(_mm_xor_si128(pw, _mm_set1_epi16(128)), 5));
    t = _mm_add_epi16(t, _mm_srli_epi16(as, 15));
    t = _mm_add_epi16(t, _mm_srli_epi16(lu, 6));
    __m128i out = _mm_packus_epi16(_mm_add_epi16(pw, _mm_srai_epi16(t, 3)), zero);
    if (reserved255) out = _mm_min_epu8(out, _mm_set1_epi8(static_cast<char>(254)));
    const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
    return bytes == 4 ? w : (w & ((1u << (8 * bytes)) - 1));
  } else {
    uint32_t out = 0;
    for (int32_t k = 0; k < bytes; ++k) {
      const int32_t pk = static_cast<int32_t>((p >> (8 * k)) & 0xFF);
      const int32_t lu = static_cast<int32_t>((l >> (8 * k)) & 0xFF);
      const int32_t lk = static_cast<int8_t>(lu);
      const int32_t ak = static_cast<int8_t>((a >> (8 * k)) & 0xFF);
      const int32_t rk = static_cast<int8_t>((r >> (8 * k)) & 0xFF);
      const int32_t sk = static_cast<int8_t>((s >> (8 * k)) & 0xFF);
      const int32_t t = 4 * lk + 2 * ak + rk + sk + ((pk ^ 128) >> 5) + (ak < 0 ? 1 : 0) + (lu >> 6);
      int32_t v = clampByte(pk + (t >> 3), 255);
      if (reserved255 && v == 255) v = 254;
      out |= static_cast<uint32_t>(v) << (8 * k);
    }
    return out;
  }
}

// Member tells apart the members that share one form (MMX and SSE).
template <int32_t Kind, Form F, int32_t Member = 0>
void rasterKernel(ES_TN21LineCoder* coder, const uint8_t* pixels) {
  constexpr KindTraits T = traitsOf(Kind);
  constexpr int32_t B = T.bytes;
  constexpr bool Lane = F != Form::Plain;
  constexpr bool Simd = F == Form::LaneSimd;
  constexpr uint32_t nearMask = Lane ? T.nearLane : T.nearPlain;
  constexpr uint32_t nearWord = byteMaskWord(nearMask);
  constexpr uint32_t copyWord = byteMaskWord(T.copy);

  const TN21_Rows rows = ES_TN21LineCoder_Rows(coder);
  ES_TN21LineCoder_LoadLine(coder, rows, pixels, B);
  int64_t offsets[TN21_REFERENCES];
  ES_TN21LineCoder_Offsets(coder, rows.stride, offsets);
  uint8_t* const cur = rows.current;
  int8_t* const err = rows.currentErrors;
  const int64_t s = rows.stride;
  TN21_LineState* st = &coder->s;
  TN21_RunState run = TN21_LoadRun(st);
  const int64_t w = coder->width;
  uint32_t lastError = 0;

  auto pixelAt = [&](int64_t i) { return loadPixel(cur + i * B, B); };
  auto errorAt = [&](int64_t i) { return loadPixel(reinterpret_cast<uint8_t*>(err) + i * B, B); };
  auto marker = [&] {
    uint8_t m = 0;
    for (int32_t j = 0; j < TN21_REFERENCES; ++j) {
      const int64_t at = j == 0 ? w - 1 : w + offsets[j];
      m |= static_cast<uint8_t>(~cur[at * B] & (1u << j));
    }
    cur[w * B] = m;
  };
  marker();

  for (int64_t i = 0; i < w;) {
    const int32_t tolerance = run.pending < TN21_THRESHOLDS ? coder->threshold[run.pending] : 0;
    uint32_t p = pixelAt(i);
    if (tolerance == 0 || lastError == 0) {
      if (w - i < 32) marker();
      int64_t bestLength = 0;
      int32_t best = 0;
      for (int32_t j = 0; j < TN21_REFERENCES; ++j) {
        const int32_t id = st->list[j];
        int64_t n = 0;
        if (id == 0) {
          const uint32_t fixed = pixelAt(i - 1);
          while (pixelAt(i + n) == fixed) ++n;
        } else {
          const int64_t o = offsets[id];
          while (pixelAt(i + n) == pixelAt(i + n + o)) ++n;
        }
        if (n > bestLength) {
          bestLength = n;
          best = j;
        }
      }
      if (bestLength > 0) {
        TN21_RunEvent(st, &run, best, bestLength);
        i += bestLength;
        continue;
      }
    }
    bool propagate = tolerance > 0;
    if (tolerance > 0) {
      int32_t bestDistance = 256;
      int32_t best = -1;
      uint32_t bestPixel = 0;
      for (int32_t j = 0; j < TN21_REFERENCES; ++j) {
        const int32_t id = st->list[j];
        const uint32_t r = pixelAt(id == 0 ? i - 1 : i + offsets[id]);
        const int32_t d = nearDistance<Simd>(p, r, nearMask, T.reserved255);
        if (d < bestDistance) {
          bestDistance = d;
          best = j;
          bestPixel = r;
        }
      }
      if (best >= 0 && bestDistance <= tolerance) {
        const uint32_t changed = (p & ~copyWord) | (bestPixel & copyWord);
        uint32_t e = 0;
        for (int32_t k = 0; k < B; ++k) {
          if (((nearWord >> (8 * k)) & 0xFF) == 0) continue;
          const uint32_t d = ((p >> (8 * k)) - (changed >> (8 * k))) & 0xFF;
          e |= d << (8 * k);
        }
        storePixel(reinterpret_cast<uint8_t*>(err) + i * B, e, B);
        storePixel(cur + i * B, changed, B);
        p = changed;
        if (changed == bestPixel) {
          lastError = e;
          TN21_RunEvent(st, &run, best, 1);
          ++i;
          continue;
        }
      }
    }
    if (propagate) {
      const uint32_t l = errorAt(i - 1);
      const uint32_t a = errorAt(i + s);
      const uint32_t r = errorAt(i + s + 1);
      const uint32_t q = errorAt(i + s + 3);
      if constexpr (Lane) {
        p = shiftSum<Simd>(p, l, a, r, q, B, T.reserved255);
      } else {
        uint32_t out = p;
        for (int32_t k = 0; k < B; ++k) {
          if (((T.propagated >> k) & 1) == 0) continue;
          const int32_t lk = static_cast<int8_t>((l >> (8 * k)) & 0xFF);
          const int32_t ak = static_cast<int8_t>((a >> (8 * k)) & 0xFF);
          const int32_t rk = static_cast<int8_t>((r >> (8 * k)) & 0xFF);
          const int32_t sk = static_cast<int8_t>((q >> (8 * k)) & 0xFF);
          const int32_t pk = static_cast<int32_t>((p >> (8 * k)) & 0xFF);
          const int32_t add = T.exact ? (4 * lk + 2 * ak + rk + sk) / 8
                                      : halve(lk, halve(ak, halve(rk, sk)));
          const int32_t v = clampByte(pk + add, T.reserved255 ? 254 : 255);
          out = (out & ~(0xFFu << (8 * k))) | (static_cast<uint32_t>(v) << (8 * k));
        }
        p = out;
      }
      storePixel(cur + i * B, p, B);
    }
    // Literal.
    TN21_LiteralEvent(st, &run);
    const uint32_t left = pixelAt(i - 1);
    for (int32_t k = T.literalFirst; k < T.literalFirst + T.literalBytes; ++k)
      TN21_PutError(st, static_cast<uint8_t>((p >> (8 * k)) - (left >> (8 * k))));
    if constexpr (T.tagBits == 2) {
      static constexpr TN21_Code TAG9[4] = {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b111, 3}};
      TN21_Put(st, TAG9[((p >> 8) ^ (left >> 8)) & 3]);
    } else if constexpr (T.tagBits == 3) {
      static constexpr TN21_Code TAG10[8] = {{0b0, 1},    {0b100, 3},  {0b1010, 4}, {0b1011, 4},
                                             {0b1100, 4}, {0b1101, 4}, {0b1110, 4}, {0b1111, 4}};
      TN21_Put(st, TAG10[((p >> 8) ^ (left >> 8)) & 7]);
    }
    ++i;
  }
  cur[w * B] = coder->fill;
  TN21_StoreRun(st, run);
  TN21_EndLine(st, run);
}

}  // namespace tn21
