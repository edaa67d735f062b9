/*
 * Pass checks and line set-up shared by the second-generation codecs. The pool check gates a pass,
 * and the blank line becomes the line above the first. Each incoming line must tile units 0 to
 * units - 1 before it is walked.
 */
#include "EdgeSink2/Codec2/src/ES_Codec2Lines.h"

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"

namespace {

// Widest line in units: the right margin's last x must stay a 16-bit span x.
constexpr int32_t MAX_UNITS = ES_SPANLINE_MAX_WIDTH - ES_OMBA2_RIGHT_MARGIN;

}  // namespace

bool ES_Codec2_PoolFits(const ES_LinePool* pool, int32_t units, int32_t unitBytes) {
  const int64_t bytes = pool->bytesPerPixel;
  const int64_t right = pool->totalWidth - pool->leftMargin;  // x = 0 to the end
  // units is tested first, so units + ES_OMBA2_RIGHT_MARGIN cannot exceed ES_SPANLINE_MAX_WIDTH;
  // the byte products are 64-bit so wide pools cannot overflow.
  return units <= MAX_UNITS && pool->leftMargin >= 1 &&
         pool->leftMargin * bytes >= int64_t{ES_OMBA2_LEFT_MARGIN} * unitBytes &&
         right >= units + 1 && right * bytes >= int64_t{units + ES_OMBA2_RIGHT_MARGIN} * unitBytes;
}

void ES_Codec2_MakeBlankLine(ES_SpanLine* line, int32_t units, uint8_t fill, uint32_t fillClass) {
  // Repeats the fill byte in all four bytes, e.g. 0xFF gives 0xFFFFFFFF, so one word serves one-
  // and four-byte units.
  const uint32_t colour = 0x01010101u * fill;
  const int32_t xs[3][2] = {{-ES_OMBA2_LEFT_MARGIN, -1},
                            {0, units - 1},
                            {units, units + ES_OMBA2_RIGHT_MARGIN - 1}};
  for (int32_t i = 0; i < 3; ++i) {
    // i - 1 puts the left margin at spans[-1], the page span at spans[0] and the right margin at
    // spans[1]; spanCount below counts only the page span.
    ES_Span& s = line->spans[i - 1];
    s.flags = fillClass;
    s.x0 = static_cast<int16_t>(xs[i][0]);
    s.x1 = static_cast<int16_t>(xs[i][1]);
    s.value.word = colour;
  }
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_NONE;
}

bool ES_Codec2_CoversLine(const ES_SpanLine* line, int32_t units, int32_t unitBytes) {
  // Each span covers at least one unit, so more than units spans cannot tile the line.
  if (line->spanCount < 1 || line->spanCount > units) return false;
  int32_t next = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x0 != next || s.x1 < s.x0) return false;
    if ((s.flags & ES_SPAN_LITERAL) != 0 &&
        s.value.pixels != line->pixels + static_cast<ptrdiff_t>(s.x0) * unitBytes)
      return false;
    next = s.x1 + 1;
  }
  return next == units;
}

int32_t ES_Codec2_FourByteFill(int32_t layout) {
  if (layout == ES_CODEC2_LAYOUT_PIXEL || layout == ES_CODEC2_LAYOUT_SYMBOL) return 0xFF;
  if (layout == ES_CODEC2_LAYOUT_PLANE) return 0;
  return -1;
}
