#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"

#include <cstring>

#include "EdgeSink/Codec/Omba/src/ES_OmbaPlaneWriter.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaStreamWriter.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Codec/Omba/src/ES_OmbaEncoder";
constexpr int32_t LINE_NO_REFERENCE = 273;

// Room asked of the stream once per line: the buffer factor of encoder type 1
// times the line's bytes. The writer stays within the window whatever a line
// takes; this only keeps the flushes between lines in the common case.
constexpr int64_t BUFFER_FACTOR = 2;

ES_OmbaEncoder* self(ES_Encoder* encoder) { return reinterpret_cast<ES_OmbaEncoder*>(encoder); }

// A stretch of pixels of one line with one class and one storage: a span, or
// the sentinel outside 0..W-1.
struct Segment {
  int32_t x0;
  int32_t x1;
  bool literal;
  int32_t tagClass;
  uint32_t value;  // colour of a solid segment
};

// The lines being compared while a line is coded.
template <int BPP>
struct LineCoder {
  ES_OmbaEncoder* enc;
  const ES_SpanLine* cur;
  const ES_SpanLine* ref;
  int32_t width;
  int32_t curIndex;  // span of the current line covering x
  int32_t refIndex;  // span of the reference line covering x (or the last one)

  static uint32_t load(const uint8_t* pixels, int32_t x) {
    if constexpr (BPP == 1) {
      return pixels[x];
    } else {
      uint32_t v;
      std::memcpy(&v, pixels + static_cast<int64_t>(x) * 4, 4);
      return v;
    }
  }
  static uint32_t colour(const ES_Span& span) {
    if constexpr (BPP == 1) {
      return span.value.color[0];
    } else {
      return span.value.word;
    }
  }

  // The span of `line` covering y (0 <= y < width), searched from `hint`.
  static int32_t find(const ES_SpanLine* line, int32_t hint, int32_t y) {
    int32_t i = hint;
    if (i >= line->spanCount) i = line->spanCount - 1;
    if (i < 0) i = 0;
    while (i > 0 && line->spans[i].x0 > y) --i;
    while (i < line->spanCount - 1 && line->spans[i].x1 < y) ++i;
    return i;
  }

  Segment sentinel(int32_t x0, int32_t x1) const {
    return {x0, x1, false, enc->sentinelClass, enc->sentinelValue};
  }

  // The segment of `line` at y, and the index of its span (-1 for a sentinel).
  Segment segmentAt(const ES_SpanLine* line, int32_t y, int32_t* index) const {
    if (y < 0) {
      *index = -1;
      return sentinel(-64, -1);
    }
    if (y >= width) {
      *index = -1;
      return sentinel(width, width + 64);
    }
    const int32_t hint = line == cur ? curIndex : refIndex;
    *index = find(line, hint, y);
    const ES_Span& s = line->spans[*index];
    return {s.x0, s.x1, (s.flags & ES_SPAN_LITERAL) != 0,
            static_cast<int32_t>(s.flags & ES_SPAN_TAG_MASK), colour(s)};
  }

  // Source line and offset of a predictor id.
  void source(int32_t id, const ES_SpanLine** line, int32_t* offset) const {
    switch (id) {
      case ES_OMBA_PREDICTOR_LEFT:
        *line = cur;
        *offset = -1;
        return;
      case ES_OMBA_PREDICTOR_UP_LEFT:
        *line = ref;
        *offset = -1;
        return;
      case ES_OMBA_PREDICTOR_UP:
        *line = ref;
        *offset = 0;
        return;
      case ES_OMBA_PREDICTOR_UP_RIGHT:
        *line = ref;
        *offset = 1;
        return;
      default:
        if constexpr (BPP == 1) {
          *line = cur;
          *offset = -8;
        } else {
          *line = ref;
          *offset = 2;
        }
        return;
    }
  }

  // Number of pixels from x on that equal, in value and class, the pixel the
  // predictor names; at most width - x. *shortcut (when given) tells whether
  // the up measurement took the bit-6 shortcut.
  int64_t measure(int32_t id, int32_t x, bool* shortcut = nullptr) const {
    const ES_SpanLine* src;
    int32_t offset;
    source(id, &src, &offset);
    int64_t length = 0;
    int32_t ci = curIndex;
    int32_t xc = x;
    int32_t srcIndex;
    if (shortcut != nullptr) *shortcut = false;
    Segment seg = segmentAt(src, xc + offset, &srcIndex);
    while (xc < width) {
      const ES_Span& cs = cur->spans[ci];
      const int32_t y = xc + offset;
      // A literal span marked as repeating the line above, met by the up
      // predictor over a literal reference pixel: the rest of the span counts
      // without looking at its pixels, as far as the classes above agree (a
      // run copies the class too).
      if (id == ES_OMBA_PREDICTOR_UP && (cs.flags & ES_SPAN_SAME_ABOVE) != 0 &&
          (cs.flags & ES_SPAN_LITERAL) != 0 && seg.literal) {
        if (shortcut != nullptr) *shortcut = true;
        const int32_t end = cs.x1 < width - 1 ? cs.x1 : width - 1;
        const int32_t cls = static_cast<int32_t>(cs.flags & ES_SPAN_TAG_MASK);
        int32_t reached = xc;  // first pixel not yet counted
        while (reached <= end && seg.tagClass == cls) {
          reached = seg.x1 < end ? seg.x1 + 1 : end + 1;
          if (reached <= end) seg = nextSegment(src, &srcIndex, reached);
        }
        length += reached - xc;
        if (reached <= end) break;  // a class above differs
        xc = reached;
        if (xc >= width) break;
        ++ci;
        if (seg.x1 < xc) seg = nextSegment(src, &srcIndex, xc);
        continue;
      }
      int32_t n = cs.x1 - xc + 1;
      if (seg.x1 - y + 1 < n) n = seg.x1 - y + 1;
      if (width - xc < n) n = width - xc;
      const int32_t matched = compare(cs, xc, src, seg, y, n);
      length += matched;
      if (matched < n) break;
      xc += n;
      if (xc >= width) break;
      if (xc > cs.x1) ++ci;
      if (y + n > seg.x1) seg = nextSegment(src, &srcIndex, y + n);
    }
    return length;
  }

  // The segment of src at position y, the first past the segment at srcIndex.
  Segment nextSegment(const ES_SpanLine* src, int32_t* srcIndex, int32_t y) const {
    if (*srcIndex >= 0 && *srcIndex + 1 < src->spanCount) {
      ++*srcIndex;
      const ES_Span& s = src->spans[*srcIndex];
      return {s.x0, s.x1, (s.flags & ES_SPAN_LITERAL) != 0,
              static_cast<int32_t>(s.flags & ES_SPAN_TAG_MASK), colour(s)};
    }
    return segmentAt(src, y, srcIndex);
  }

  // How many of the n pixels from xc (current span cs) equal those from y of the
  // source segment.
  int32_t compare(const ES_Span& cs, int32_t xc, const ES_SpanLine* src, const Segment& seg,
                  int32_t y, int32_t n) const {
    if (static_cast<int32_t>(cs.flags & ES_SPAN_TAG_MASK) != seg.tagClass) return 0;
    const bool curLiteral = (cs.flags & ES_SPAN_LITERAL) != 0;
    if (!curLiteral && !seg.literal) return colour(cs) == seg.value ? n : 0;
    if (!curLiteral) {
      const uint32_t c = colour(cs);
      for (int32_t i = 0; i < n; ++i)
        if (load(src->pixels, y + i) != c) return i;
      return n;
    }
    if (!seg.literal) {
      for (int32_t i = 0; i < n; ++i)
        if (load(cur->pixels, xc + i) != seg.value) return i;
      return n;
    }
    if constexpr (BPP == 1) {
      const uint8_t* a = cur->pixels + xc;
      const uint8_t* b = src->pixels + y;
      for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
      return n;
    } else {
      // Four pixels at a time up to the first that differs.
      const uint8_t* a = cur->pixels + static_cast<int64_t>(xc) * 4;
      const uint8_t* b = src->pixels + static_cast<int64_t>(y) * 4;
      int32_t i = 0;
      for (; i + 4 <= n; i += 4) {
        uint64_t u[2], v[2];
        std::memcpy(u, a + static_cast<int64_t>(i) * 4, 16);
        std::memcpy(v, b + static_cast<int64_t>(i) * 4, 16);
        if (((u[0] ^ v[0]) | (u[1] ^ v[1])) != 0) break;
      }
      for (; i < n; ++i)
        if (load(cur->pixels, xc + i) != load(src->pixels, y + i)) return i;
      return n;
    }
  }

  // Whether the predictor's pixel at x has this value and class.
  bool firstMatches(int32_t id, int32_t x, uint32_t value, int32_t tagClass) const {
    const ES_SpanLine* src;
    int32_t offset;
    source(id, &src, &offset);
    const int32_t y = x + offset;
    if (y < 0 || y >= width) return value == enc->sentinelValue && tagClass == enc->sentinelClass;
    const ES_Span& s = src->spans[find(src, src == cur ? curIndex : refIndex, y)];
    if (static_cast<int32_t>(s.flags & ES_SPAN_TAG_MASK) != tagClass) return false;
    return ((s.flags & ES_SPAN_LITERAL) != 0 ? load(src->pixels, y) : colour(s)) == value;
  }

  // Predictor search at x: the longest run in the order left, up, and (not for
  // image pixels, nor after the up measurement took the bit-6 shortcut)
  // up-left, up-right, fifth; a later one wins only when strictly longer.
  // *position 0 means no run.
  int64_t search(int32_t x, int32_t tagClass, int32_t* position) const {
    static constexpr int32_t ORDER[ES_OMBA_PREDICTORS] = {
        ES_OMBA_PREDICTOR_LEFT, ES_OMBA_PREDICTOR_UP, ES_OMBA_PREDICTOR_UP_LEFT,
        ES_OMBA_PREDICTOR_UP_RIGHT, ES_OMBA_PREDICTOR_FIFTH};
    const int32_t tried = tagClass == ES_TAG_IMAGE ? 2 : ES_OMBA_PREDICTORS;
    int64_t best = 0;
    *position = 0;
    const ES_Span& cs = cur->spans[curIndex];
    const uint32_t value = (cs.flags & ES_SPAN_LITERAL) != 0 ? load(cur->pixels, x) : colour(cs);
    int32_t positions[ES_OMBA_PREDICTORS];
    for (int32_t i = 0; i < ES_OMBA_PREDICTORS; ++i) positions[enc->predictors.ids[i]] = i + 1;
    for (int32_t k = 0; k < tried; ++k) {
      const int32_t p = positions[ORDER[k]];
      // After a finished run the predictor at position 1 cannot be selected (it
      // also cannot match here: its run stopped at this pixel).
      if (p - enc->exclusion < 1) continue;
      // Most predictors fail at the first pixel: look at it before walking.
      if (!firstMatches(ORDER[k], x, value, tagClass)) continue;
      bool shortcut = false;
      const int64_t length = measure(ORDER[k], x, &shortcut);
      if (length > best) {
        best = length;
        *position = p;
      }
      // No later predictor runs past the line's end, so none can be longer.
      if (shortcut || best == width - x) break;
    }
    return best;
  }

  // Moves x on by `length` and the span cursors with it.
  void advance(int32_t* x, int64_t length) {
    *x += static_cast<int32_t>(length);
    if (*x >= width) return;
    while (curIndex < cur->spanCount - 1 && cur->spans[curIndex].x1 < *x) ++curIndex;
    while (refIndex < ref->spanCount - 1 && ref->spans[refIndex].x1 < *x) ++refIndex;
  }

  void writeRun(int32_t position, int64_t length, int32_t* balance) {
    const int32_t symbol = position - enc->exclusion;
    if (symbol == 1) ++*balance;
    enc->writer->ops.Run(enc->writer, symbol, length);
    ES_OmbaPredictorList_MoveToFront(&enc->predictors, position);
    enc->exclusion = length % ES_OMBA_MAX_CHUNK != 0 ? 1 : 0;
  }

  void writeLiteral(int32_t x) {
    const ES_Span& s = cur->spans[curIndex];
    uint32_t value = (s.flags & ES_SPAN_LITERAL) != 0 ? load(cur->pixels, x) : colour(s);
    uint32_t leftValue;
    uint32_t leftFlags;
    if (x == 0) {
      leftValue = enc->sentinelValue;
      leftFlags = static_cast<uint32_t>(enc->sentinelClass) |
                  (cur->pixelData == ES_PIXELS_ALL ? ES_SPAN_LITERAL : 0);
    } else {
      const ES_Span& left = s.x0 == x ? cur->spans[curIndex - 1] : s;
      leftValue = (left.flags & ES_SPAN_LITERAL) != 0 ? load(cur->pixels, x - 1) : colour(left);
      leftFlags = left.flags;
    }
    ES_OmbaLiteral literal{};
    if constexpr (BPP == 1) {
      literal.components[0] = static_cast<uint8_t>(value - leftValue);
    } else {
      uint8_t p[4];
      uint8_t q[4];
      std::memcpy(p, &value, 4);
      std::memcpy(q, &leftValue, 4);
      for (int32_t i = 0; i < enc->components; ++i)
        literal.components[i] = static_cast<uint8_t>(p[enc->firstByte + i] - q[enc->firstByte + i]);
    }
    if (enc->choice.tagMode == 255) {
      literal.tag = static_cast<uint8_t>((s.flags - leftFlags) & 0xFF);
    } else if (enc->choice.tagMode != 0) {
      const uint8_t* tags = enc->tagTable->entries;
      literal.tag = static_cast<uint8_t>(
          (tags[s.flags & ES_SPAN_TAG_MASK] - tags[leftFlags & ES_SPAN_TAG_MASK]) & enc->tagMask);
    }
    enc->writer->ops.Literal(enc->writer, &literal);
  }

  // Codes the current line against the reference line.
  void codeLine() {
    int32_t x = 0;
    int32_t balance = 0;
    curIndex = 0;
    refIndex = 0;
    if (enc->pendingLength > 0) {
      const int32_t position = enc->pendingPosition;
      const int64_t length = measure(ES_OmbaPredictorList_IdAt(&enc->predictors, position), 0);
      enc->pendingLength += length;
      advance(&x, length);
      if (x >= width) return;  // still pending at the end of this line too
      writeRun(position, enc->pendingLength, &balance);
      enc->pendingLength = 0;
    }
    while (x < width) {
      const ES_Span& s = cur->spans[curIndex];
      int32_t position;
      int64_t length;
      if ((s.flags & ES_SPAN_SAME_ABOVE) != 0) {
        position = ES_OmbaPredictorList_PositionOf(&enc->predictors, ES_OMBA_PREDICTOR_UP);
        length = position - enc->exclusion >= 1 ? measure(ES_OMBA_PREDICTOR_UP, x) : 0;
      } else {
        length = search(x, static_cast<int32_t>(s.flags & ES_SPAN_TAG_MASK), &position);
      }
      if (length > 0) {
        advance(&x, length);
        if (x >= width) {
          enc->pendingLength = length;
          enc->pendingPosition = position;
          break;
        }
        writeRun(position, length, &balance);
      } else {
        writeLiteral(x);
        advance(&x, 1);
        --balance;
        enc->exclusion = 0;
      }
    }
    ES_OmbaWriter* writer = enc->writer;
    if ((balance <= -8 && writer->row == 0) || (balance >= 8 && writer->row == 1))
      writer->ops.TableSwitch(writer);
  }
};

// The spans of a line cover 0..width-1 contiguously.
bool isWellFormed(const ES_SpanLine* line, int32_t width) {
  if (line->spans == nullptr || line->spanCount < 1 || line->spanCount > width) return false;
  int32_t next = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x0 != next || s.x1 < s.x0) return false;
    next = s.x1 + 1;
  }
  if (next != width) return false;
  return line->pixels != nullptr;
}

// The virtual line before the first: one solid span of the sentinel pixel.
void makeVirtualLine(ES_OmbaEncoder* enc, ES_SpanLine* line) {
  ES_Span& s = line->spans[0];
  s.flags = static_cast<uint32_t>(enc->sentinelClass);
  s.x0 = 0;
  s.x1 = static_cast<int16_t>(enc->width - 1);
  s.value.word = 0;
  std::memcpy(s.value.color, &enc->sentinelValue, 4);
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_NONE;
}

// Gives back the reference line of a page that was begun and never ended.
void dropPage(ES_OmbaEncoder* enc) {
  if (enc->reference != nullptr) ES_LinePool_PutLine(enc->pool, enc->reference);
  enc->reference = nullptr;
  enc->inPage = 0;
  enc->lineCoder = 0;
}

// The page boundaries on the formatter's side: a page that never reached its
// EndPass (its pass failed) is given up at the next of them (nothing more of it
// is written, its line goes back), so the next page begins cleanly.
int32_t selectDescriptor(ES_Encoder* encoder, int32_t flag, const void*) {
  dropPage(self(encoder));
  ES_OmbaDescriptorChoice_Select(&self(encoder)->choice, flag);
  return 0;
}

int32_t releaseDescriptor(ES_Encoder* encoder, int32_t) {
  dropPage(self(encoder));
  ES_OmbaDescriptorChoice_Release(&self(encoder)->choice);
  return 0;
}

// The line coder, components and first coded byte for the chosen descriptor and
// the pass format; 0 when the combination is refused.
int32_t chooseCoder(const ES_OmbaEncoder* enc, const ES_PixelFormat* pass, int32_t* components,
                    int32_t* firstByte) {
  const ES_PixelFormat* d = enc->choice.chosen;
  const int32_t m = enc->choice.tagMode;
  const bool single = enc->planeForm == 0;
  *firstByte = 0;
  switch (d->type) {
    case 0:
    case 1:
      *components = 1;
      if (d->bytesPerPixel != 1 || pass->bytesPerPixel != 1) return 0;
      if (single && m != 0 && m != 8) return 0;
      return 1;
    case 2:
    case 3: {
      *components = 3;
      if (pass->bytesPerPixel != 3 && pass->bytesPerPixel != 4) return 0;
      if (single) {
        if (m == 255 && enc->choice.tagFirst != 0) return 0;
        if (d->bytesPerPixel == 4) {
          if (m != 255 || d->fourthByte != 2 || pass->bytesPerPixel != 4 || pass->fourthByte != 2)
            return 0;
        } else if (d->bytesPerPixel != 3) {
          return 0;
        }
      }
      if (pass->bytesPerPixel == 4 && pass->fourthByte == 1) *firstByte = 1;
      return pass->bytesPerPixel;
    }
    case 4:
      *components = 4;
      if (pass->bytesPerPixel != 4) return 0;
      if (single && (d->bytesPerPixel != 4 || (m != 0 && m != 8))) return 0;
      return 4;
    default:
      return 0;
  }
}

int32_t beginPass(ES_Encoder* encoder, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  ES_OmbaEncoder* enc = self(encoder);
  // A page still open is not followed by another: it is given up (nothing more
  // of it is written, its line goes back) and the new page is refused.
  if (enc->inPage != 0) {
    dropPage(enc);
    return -1;
  }
  dropPage(enc);
  if (enc->choice.flag == ES_DESCRIPTOR_NONE || enc->choice.chosen == nullptr ||
      pixelFormat == nullptr)
    return -1;
  enc->passFormat = *pixelFormat;
  int32_t components = 0;
  int32_t firstByte = 0;
  const int32_t coder = chooseCoder(enc, pixelFormat, &components, &firstByte);
  if (coder == 0) return -1;
  const int32_t pixelBytes = coder == 1 ? 1 : 4;
  if (width < 1 || height < 0 || ES_LinePool_Fits(enc->pool, width, pixelBytes) == 0) return -1;
  enc->width = width;
  enc->height = height;
  enc->linesDone = 0;
  enc->pendingLength = 0;
  enc->pendingPosition = 1;
  enc->exclusion = 0;
  enc->pageBytes = 0;
  ES_SpanLine* line = ES_LinePool_GetLine(enc->pool);
  if (line == nullptr) {
    ES_ReportFatalError(enc->services, MODULE, LINE_NO_REFERENCE);
    return -1;
  }
  enc->tagMask = ES_OmbaLineCode_TagMask(enc->choice.tagMode == 255 ? 8 : enc->choice.tagMode);
  enc->tagTable = ES_TagTable_Get();
  enc->components = components;
  enc->firstByte = firstByte;
  enc->lineBytes = static_cast<int64_t>(width) * pixelBytes;
  enc->sentinelClass = ES_OmbaLineCode_SentinelClass(components, enc->choice.tagMode);
  const uint8_t sentinelByte = ES_OmbaLineCode_SentinelByte(components, enc->planeForm);
  enc->sentinelValue = coder == 1 ? sentinelByte : 0x01010101u * sentinelByte;
  makeVirtualLine(enc, line);
  enc->reference = line;
  if (enc->writer->ops.Init(enc->writer, enc->stream, components, enc->choice.tagMode != 0 ? 1 : 0,
                            enc->choice.tagFirst) != 0) {
    dropPage(enc);
    return -1;
  }
  ES_OmbaPredictorList_Reset(&enc->predictors);
  enc->lineCoder = coder;
  enc->inPage = 1;
  return 0;
}

int64_t putLine(ES_Encoder* encoder, ES_SpanLine* line) {
  ES_OmbaEncoder* enc = self(encoder);
  if (line == nullptr) return -1;
  // Outside a page, after the last line and for a line whose spans do not
  // cover the page width the line is refused; it goes back to the pool.
  if (enc->inPage == 0 || enc->lineCoder == 0 || enc->linesDone >= enc->height ||
      !isWellFormed(line, enc->width)) {
    ES_LinePool_PutLine(enc->pool, line);
    return -1;
  }
  if (enc->lineCoder == 3) {
    static constexpr int32_t WIDEN[4] = {0, 1, 2, -1};
    if (ES_SpanLine_Reorder(line, 3, 4, WIDEN, 0) != 0) {
      ES_LinePool_PutLine(enc->pool, line);
      return -1;
    }
  }
  ES_Stream* stream = enc->stream;
  if (stream->ops.Ensure != nullptr) stream->ops.Ensure(stream, BUFFER_FACTOR * enc->lineBytes);
  if (enc->lineCoder == 1) {
    LineCoder<1> coder{enc, line, enc->reference, enc->width, 0, 0};
    coder.codeLine();
  } else {
    LineCoder<4> coder{enc, line, enc->reference, enc->width, 0, 0};
    coder.codeLine();
  }
  ++enc->linesDone;
  ES_LinePool_PutLine(enc->pool, enc->reference);
  enc->reference = line;
  return enc->writer->failed != 0 ? -1 : 0;
}

int64_t endPass(ES_Encoder* encoder) {
  ES_OmbaEncoder* enc = self(encoder);
  if (enc->inPage == 0 || enc->linesDone != enc->height) return -1;
  dropPage(enc);
  ES_OmbaWriter* writer = enc->writer;
  if (enc->pendingLength > 0)
    writer->ops.Run(writer, enc->pendingPosition - enc->exclusion, enc->pendingLength);
  enc->pendingLength = 0;
  writer->ops.EndOfPage(writer);
  const int64_t bytes = writer->ops.Finish(writer);
  enc->pageBytes = bytes;
  const int32_t closed = enc->stream->ops.Close(enc->stream);
  if (bytes < 0 || closed != 0) return -1;
  ++enc->pagesFinished;
  return bytes;
}

ES_SpanLine* getLine(ES_Encoder* encoder) { return ES_LinePool_GetLine(self(encoder)->pool); }

int32_t destroy(ES_Encoder* encoder) {
  ES_OmbaEncoder* enc = self(encoder);
  dropPage(enc);
  ES_LinePool_Release(enc->pool);
  if (enc->writer != nullptr) enc->writer->ops.Destroy(enc->writer);
  SIF_Services_Free(enc->services, enc);
  return 0;
}

bool tagModeTaken(int32_t planeForm, int32_t tagModeWord) {
  const int32_t m = tagModeWord & 0xFF;
  if (planeForm != 0) return m == 0 || m == 2;
  return m == 0 || m == 8 || m == 255;
}

}  // namespace

ES_Encoder* ES_OmbaEncoder_Create(int32_t codecParameter, int32_t bits1, int32_t tagMode1,
                                  const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                  int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                  ES_LinePool* pool, ES_Stream* stream, ES_Stream* secondStream,
                                  SIF_Services* services) {
  if (pool == nullptr || stream == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr)
    return nullptr;
  const int32_t planeForm = codecParameter != ES_OMBA_SINGLE_STREAM ? 1 : 0;
  if (!tagModeTaken(planeForm, tagMode1) || !tagModeTaken(planeForm, tagMode0)) return nullptr;
  auto* enc = static_cast<ES_OmbaEncoder*>(SIF_Services_Alloc(services, sizeof(ES_OmbaEncoder)));
  if (enc == nullptr) return nullptr;
  std::memset(static_cast<void*>(enc), 0, sizeof(ES_OmbaEncoder));
  enc->writer =
      planeForm != 0 ? ES_OmbaPlaneWriter_Create(services) : ES_OmbaStreamWriter_Create(services);
  if (enc->writer == nullptr) {
    SIF_Services_Free(services, enc);
    return nullptr;
  }
  enc->pool = pool;
  enc->stream = stream;
  enc->secondStream = secondStream;
  enc->services = services;
  enc->planeForm = planeForm;
  ES_OmbaDescriptorChoice_Init(&enc->choice, bits1, tagMode1, pixelFormat1, bits0, tagMode0,
                               pixelFormat0);
  enc->reference = nullptr;
  ES_OmbaEncoder_Attach(&enc->base);
  return &enc->base;
}

void ES_OmbaEncoder_Attach(ES_Encoder* encoder) {
  encoder->ops = {selectDescriptor, releaseDescriptor,   beginPass, endPass,
                  getLine,          ES_Default_Reserved, putLine,   ES_Default_Unsupported,
                  destroy};
}

void ES_OmbaEncoder_AbortPage(ES_Encoder* encoder) { dropPage(self(encoder)); }

void ES_OmbaEncoder_GetPlaneSizes(const ES_Encoder* encoder, int64_t sizes[4]) {
  const auto* enc = reinterpret_cast<const ES_OmbaEncoder*>(encoder);
  for (int32_t i = 0; i < 4; ++i) sizes[i] = 0;
  if (enc->planeForm != 0) {
    for (int32_t i = 0; i < 4; ++i) sizes[i] = ES_OmbaPlaneWriter_PlaneBytes(enc->writer, i);
  } else {
    const auto* w = reinterpret_cast<const ES_OmbaStreamWriter*>(enc->writer);
    sizes[0] = w->bits.bytes;
  }
}
