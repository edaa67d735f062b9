#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanCoder.h"

#include <cstring>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"
#include "EdgeSink/src/ES_LinePool.h"

namespace {

// The line's sentinel spans: left of x = 0 and right of its last pixel, in the
// fill colour and fill class; literal (with pixels in the buffer's margins)
// when the line's pixels are all in its buffer.
void setSentinels(const ES_TN21Encoder* e, ES_SpanLine* line) {
  const uint8_t fill = e->coder.fill;
  const int32_t b = e->coder.pixelBytes;
  const bool literal = line->pixelData == ES_PIXELS_ALL;
  const uint32_t flags = static_cast<uint32_t>(e->fillTagClass) | (literal ? ES_SPAN_LITERAL : 0);
  ES_Span& left = line->spans[-1];
  ES_Span& right = line->spans[line->spanCount];
  left.flags = flags;
  left.x0 = static_cast<int16_t>(-TN21_LEFT_MARGIN);
  left.x1 = -1;
  right.flags = flags;
  right.x0 = static_cast<int16_t>(e->width);
  right.x1 = static_cast<int16_t>(e->width + TN21_RIGHT_MARGIN - 1);
  if (literal) {
    std::memset(line->pixels - static_cast<int64_t>(TN21_LEFT_MARGIN) * b, fill,
                static_cast<size_t>(TN21_LEFT_MARGIN * b));
    std::memset(line->pixels + static_cast<int64_t>(e->width) * b, fill,
                static_cast<size_t>(TN21_RIGHT_MARGIN * b));
    left.value.pixels = line->pixels - static_cast<int64_t>(TN21_LEFT_MARGIN) * b;
    right.value.pixels = line->pixels + static_cast<int64_t>(e->width) * b;
  } else {
    left.value.word = 0x01010101u * fill;
    right.value.word = 0x01010101u * fill;
  }
}

// A line the coders can walk: spans in order from 0 to width - 1.
bool walkable(const ES_SpanLine* line, int32_t width) {
  if (line == nullptr || line->spanCount < 1 || line->spanCount > width) return false;
  int32_t next = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x0 != next || s.x1 < s.x0) return false;
    next = s.x1 + 1;
  }
  return next == width;
}

inline uint32_t tagClass(const ES_Span& s) { return s.flags & ES_SPAN_TAG_MASK; }

// The shared loop. `reduce`: mode 1 (near matches on tag class 2, errors).
int32_t codeLine(ES_TN21Encoder* e, ES_SpanLine* line, bool reduce) {
  ES_TN21LineCoder* lc = &e->coder;
  const int32_t w = e->width;
  const int32_t b = lc->pixelBytes;
  const ES_SpanLine* above = e->above;
  setSentinels(e, line);
  TN21_RunState run = TN21_LoadRun(&lc->s);
  TN21_SpanContext context{e->distance, e->referenceMask, &lc->s, line, 0, above, 0, w};
  TN21_Scratch scratch{};
  int8_t* errors = nullptr;
  int64_t stride = 0;
  if (reduce) {
    const TN21_Rows rows = ES_TN21LineCoder_Rows(lc);
    errors = rows.currentErrors;
    stride = rows.stride;
    std::memset(errors - static_cast<int64_t>(TN21_ROW_LEFT) * b, 0,
                static_cast<size_t>((static_cast<int64_t>(w) + TN21_ROW_EXTRA) * b));
  }
  for (int32_t x = 0; x < w;) {
    while (line->spans[context.spanIndex].x1 < x) ++context.spanIndex;
    while (above->spans[context.aboveIndex].x1 < x) ++context.aboveIndex;
    ES_Span& span = line->spans[context.spanIndex];
    if (!reduce)
      context.mask = tagClass(span) == ES_TAG_IMAGE ? e->referenceMaskImage : e->referenceMask;
    int32_t position = 0;
    const int32_t tolerance =
        run.pending < TN21_THRESHOLDS ? lc->threshold[run.pending] : 0;
    int64_t length = e->strictMatch(&context, x, &position, &scratch);
    if (length < 1 && reduce && tagClass(span) == ES_TAG_IMAGE) {
      int8_t* error = errors + static_cast<int64_t>(x) * b;
      uint32_t references[TN21_REFERENCES];
      uint32_t flags[TN21_REFERENCES];
      for (int32_t j = 0; j < TN21_REFERENCES; ++j) {
        references[j] = scratch.reference[lc->s.list[j]];
        flags[j] = scratch.referenceFlags[lc->s.list[j]];
      }
      int8_t record[4] = {0, 0, 0, 0};
      uint32_t pixel = scratch.pixel;
      const int32_t matched =
          e->nearMatch(&pixel, references, flags, tolerance, record, &position);
      std::memcpy(error, record, static_cast<size_t>(b));
      if (matched == 0) {
        pixel = e->errorPropagation(pixel, error - b, error + stride * b, error + (stride + 1) * b,
                                    error + (stride + 3) * b);
      }
      if (pixel != scratch.pixel) {
        // The pixel of a solid span is its colour: the whole span changes.
        if ((span.flags & ES_SPAN_LITERAL) != 0) {
          std::memcpy(line->pixels + static_cast<int64_t>(x) * b, &pixel, static_cast<size_t>(b));
        } else if (b == 1) {
          span.value.color[0] = static_cast<uint8_t>(pixel);
        } else {
          span.value.word = pixel;
        }
        scratch.pixel = pixel;
      }
      if (matched != 0) length = 1;
    }
    if (length < 1) {
      TN21_LiteralEvent(&lc->s, &run);
      TN21_WriteDifference(&lc->s, e->difference, scratch, e->tagTable, e->tagMask);
      ++x;
    } else {
      TN21_RunEvent(&lc->s, &run, position, length);
      x += static_cast<int32_t>(length);
    }
  }
  e->maskInUse = context.mask;
  TN21_StoreRun(&lc->s, run);
  TN21_EndLine(&lc->s, run);
  e->output = line;
  const int64_t size = TN21_AccountLine(e);
  if (e->hook != nullptr) e->hook(e->hookArgument, lc->s.lineCounter - 1, line, nullptr);
  if (reduce && e->pageBytes > e->pageTarget) {
    e->pageStop = 1;
    return 0;
  }
  return size > e->lineTarget ? 1 : 0;
}

}  // namespace

int32_t TN21_CodeLineOmba(ES_TN21Encoder* e, ES_SpanLine* line) {
  if (!walkable(line, e->width) || TN21_BeginLine(e) != 0) return -1;
  return codeLine(e, line, false);
}

int32_t TN21_CodeLineImageReduction(ES_TN21Encoder* e, ES_SpanLine* line) {
  if (!walkable(line, e->width) || TN21_BeginLine(e) != 0) return -1;
  ES_SpanLine* copy = ES_LinePool_GetLine(e->pool);
  if (copy == nullptr) return -1;
  ES_SpanLine_Copy(line, copy, e->coder.pixelBytes);
  // The copy's pixels: literal spans only (solid ones keep their colour word).
  for (int32_t i = 0; i < copy->spanCount; ++i) {
    ES_Span& s = copy->spans[i];
    if ((s.flags & ES_SPAN_LITERAL) == 0) continue;
    const int64_t at = static_cast<int64_t>(s.x0) * e->coder.pixelBytes;
    std::memcpy(copy->pixels + at, line->pixels + at,
                static_cast<size_t>(s.x1 - s.x0 + 1) * e->coder.pixelBytes);
    s.value.pixels = copy->pixels + at;
  }
  e->output = copy;
  return codeLine(e, copy, true);
}
