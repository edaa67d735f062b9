// What both second-generation codecs do with the span lines of a pass: check
// that the pool's lines carry the margins, build the blank line above the
// first, check that a line covers the page width, and walk a literal image
// region over a literal image region with the left and up predictors only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "EdgeSink2/Codec2/Omba/src/ES_Omba2EncodeStrictMatch.h"

struct ES_LinePool;

// Whether the pool's lines hold `units` units of unitBytes with both margins
// (and the right margin's last x stays a 16-bit span x).
bool ES_Codec2_PoolFits(const ES_LinePool* pool, int32_t units, int32_t unitBytes);
// Makes line one solid fill span over 0 to units - 1 with its margin spans.
void ES_Codec2_MakeBlankLine(ES_SpanLine* line, int32_t units, uint8_t fill, uint32_t fillClass);
// Whether the line's spans cover units 0 to units - 1 in order, literal spans
// pointing at their own pixels.
bool ES_Codec2_CoversLine(const ES_SpanLine* line, int32_t units, int32_t unitBytes);
// The fill of a four-byte pass by layout: 0xFF (pixel interleave, symbol
// separation), 0 (plane interleave), or -1 for another layout.
int32_t ES_Codec2_FourByteFill(int32_t layout);

template <int U>
inline void ES_Codec2_StoreUnit(uint8_t* p, uint32_t v) {
  if constexpr (U == 1) p[0] = static_cast<uint8_t>(v);
  else std::memcpy(p, &v, 4);
}

// The literal kernel: e literal image units of the current line over literal
// image units of the line above. At each unit the longer of the left and up
// runs is taken (left on a tie): sink.Match(run, predictor); a unit neither
// continues gives sink.Literal(context). The unit after the region, on both
// lines, is replaced by one that cannot continue a run while the region is
// walked, and restored afterwards.
template <int U, class Sink>
void ES_Codec2_MatchUnits(Sink& sink, int32_t e, const ES_MatchContext* context) {
  uint8_t* cur = const_cast<uint8_t*>(context->current);
  uint8_t* up = const_cast<uint8_t*>(context->predicted[0]);
  const uint32_t currentFlags = context->currentFlags;
  const uint32_t leftFlags = context->leftFlags;
  if ((leftFlags & ES_SPAN_LITERAL) == 0) std::memcpy(cur - U, context->left, U);
  uint8_t* afterCur = cur + static_cast<ptrdiff_t>(e) * U;
  uint8_t* afterUp = up + static_cast<ptrdiff_t>(e) * U;
  const uint32_t savedCur = ES_Omba2_LoadUnit<U>(afterCur);
  const uint32_t savedUp = ES_Omba2_LoadUnit<U>(afterUp);
  const uint8_t lastFirst = cur[static_cast<ptrdiff_t>(e - 1) * U];
  uint8_t stop[4] = {static_cast<uint8_t>(0x40 | (~lastFirst & 0x80)), 0, 0, 0};
  std::memcpy(afterCur, stop, U);
  ES_Codec2_StoreUnit<U>(afterUp, 0);
  // A left run at the region's first unit only from a unit of the same class.
  const bool leftFirst = ((leftFlags ^ currentFlags) & ES_SPAN_TAG_MASK) == 0;
  int32_t k = 0;
  while (k < e) {
    const uint8_t* at = cur + static_cast<ptrdiff_t>(k) * U;
    const uint8_t* above = up + static_cast<ptrdiff_t>(k) * U;
    int32_t leftRun = 0;
    if (k > 0 || leftFirst) {
      const uint32_t v = ES_Omba2_LoadUnit<U>(at - U);
      while (ES_Omba2_LoadUnit<U>(at + leftRun * U) == v) ++leftRun;
    }
    int32_t upRun = 0;
    while (ES_Omba2_LoadUnit<U>(at + upRun * U) == ES_Omba2_LoadUnit<U>(above + upRun * U))
      ++upRun;
    if (leftRun == 0 && upRun == 0) {
      ES_MatchContext literal{};
      literal.current = at;
      literal.left = at - U;
      literal.currentFlags = currentFlags;
      literal.leftFlags = k == 0 ? leftFlags : currentFlags;
      sink.Literal(&literal);
      ++k;
    } else if (leftRun >= upRun) {
      sink.Match(leftRun, ES_PREDICTOR_LEFT);
      k += leftRun;
    } else {
      sink.Match(upRun, ES_PREDICTOR_UP);
      k += upRun;
    }
  }
  ES_Codec2_StoreUnit<U>(afterCur, savedCur);
  ES_Codec2_StoreUnit<U>(afterUp, savedUp);
}
