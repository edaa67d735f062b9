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

// A line the coders can walk: spans in order from 0 to width - 1. The flags of
// its spans ORed together, or -1 when it cannot be walked.
int64_t walkable(const ES_SpanLine* line, int32_t width) {
  if (line == nullptr || line->spanCount < 1 || line->spanCount > width) return -1;
  int32_t next = 0;
  uint32_t flags = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x0 != next || s.x1 < s.x0) return -1;
    next = s.x1 + 1;
    flags |= s.flags;
  }
  return next != width ? -1 : flags;
}

// The shared line: sentinels, the error row in mode 1, the loop picked for the
// pass, then the line's end and accounting. `reduce`: mode 1.
int32_t codeLine(ES_TN21Encoder* e, ES_SpanLine* line, bool reduce) {
  ES_TN21LineCoder* lc = &e->coder;
  const int32_t w = e->width;
  const int32_t b = lc->pixelBytes;
  setSentinels(e, line);
  TN21_RunState run = TN21_LoadRun(&lc->s);
  TN21_SpanLineArgs args{};
  args.line = line;
  args.above = e->above;
  args.width = w;
  args.pixelBytes = b;
  args.distance = e->distance;
  args.referenceMask = e->referenceMask;
  args.referenceMaskImage = e->referenceMaskImage;
  args.reduce = reduce ? 1 : 0;
  args.state = &lc->s;
  args.run = &run;
  args.threshold = lc->threshold;
  // The current error row is cleared unless no line has written to it since.
  uint8_t* written = &lc->errorRowWritten[lc->s.lineCounter & 1];
  if (reduce) {
    const TN21_Rows rows = ES_TN21LineCoder_Rows(lc);
    args.errors = rows.currentErrors;
    args.stride = rows.stride;
    if (*written != 0)
      std::memset(args.errors - static_cast<int64_t>(TN21_ROW_LEFT) * b, 0,
                  static_cast<size_t>((static_cast<int64_t>(w) + TN21_ROW_EXTRA) * b));
    *written = 0;
  }
  args.strictMatch = e->strictMatch;
  args.difference = e->difference;
  args.nearMatch = e->nearMatch;
  args.errorPropagation = e->errorPropagation;
  args.tagTable = e->tagTable;
  args.tagMask = e->tagMask;
  args.maskInUse = e->referenceMask;
  e->spanLoop(&args);
  if (args.errorsWritten != 0) *written = 1;
  e->maskInUse = args.maskInUse;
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
  if (walkable(line, e->width) < 0 || TN21_BeginLine(e) != 0) return -1;
  return codeLine(e, line, false);
}

int32_t TN21_CodeLineImageReduction(ES_TN21Encoder* e, ES_SpanLine* line) {
  const int64_t flags = walkable(line, e->width);
  if (flags < 0 || TN21_BeginLine(e) != 0) return -1;
  ES_SpanLine* copy = ES_LinePool_GetLine(e->pool);
  if (copy == nullptr) return -1;
  // The copy as ES_SpanLine_Copy makes it (a walkable line has no overlapping
  // spans to report): the spans, literal ones pointing into the copy's
  // pixels, and the pixels of a line that has any.
  const int32_t b = e->coder.pixelBytes;
  copy->spanCount = line->spanCount;
  copy->pixelData = line->pixelData;
  std::memcpy(copy->spans, line->spans, static_cast<size_t>(line->spanCount) * sizeof(ES_Span));
  if ((flags & ES_SPAN_LITERAL) != 0)
    for (int32_t i = 0; i < copy->spanCount; ++i)
      if ((copy->spans[i].flags & ES_SPAN_LITERAL) != 0)
        copy->spans[i].value.pixels = copy->pixels + static_cast<int64_t>(copy->spans[i].x0) * b;
  if (line->pixelData != ES_PIXELS_NONE)
    std::memcpy(copy->pixels, line->pixels, static_cast<size_t>(e->width) * b);
  // The copy's pixels: those of literal spans (solid ones keep their colour
  // word). The copy has them already unless the line says it has none.
  const bool copied = line->pixelData != ES_PIXELS_NONE || (flags & ES_SPAN_LITERAL) == 0;
  for (int32_t i = 0; !copied && i < copy->spanCount; ++i) {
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
