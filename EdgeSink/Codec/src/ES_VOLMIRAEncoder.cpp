#include "EdgeSink/Codec/src/ES_VOLMIRAEncoder.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

ES_VOLMIRAEncoder* self(ES_Encoder* encoder) {
  return reinterpret_cast<ES_VOLMIRAEncoder*>(encoder);
}

bool isLiteral(const ES_Span& span) { return (span.flags & ES_SPAN_LITERAL) != 0; }

// The colour of a pixel as the codes carry it: bytes 0, 1 and 2 of the 4-byte
// pixel in the low, middle and high byte.
uint32_t keyOf(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word & 0xFFFFFF;  // little-endian: bytes 0, 1 and 2
}

uint32_t pixelKey(const ES_SpanLine* line, int32_t x) {
  return keyOf(line->pixels + static_cast<int64_t>(x) * 4);
}

uint32_t spanKey(const ES_Span& span) { return keyOf(span.value.color); }

// The colour of x on a line: the pixel of a literal span, or the span's colour.
uint32_t keyAt(const ES_SpanLine* line, const ES_Span& span, int32_t x) {
  return isLiteral(span) ? pixelKey(line, x) : spanKey(span);
}

// Writes codes into the line buffer; a code that would not fit marks it failed.
// Unchecked, the buffer has room for the longest codes of the line (the
// bound of its width) and no code is measured against it.
template <bool CHECKED>
class CodeWriter {
 public:
  CodeWriter(uint8_t* out, int64_t capacity) : out_(out), capacity_(capacity) {}

  int64_t size() const { return failed_ ? -1 : size_; }

  // A repeat of count pixels of one colour after skip pixels (count 0: a skip
  // only); nothing for neither. Skips and counts beyond 14 bits are split.
  [[gnu::always_inline]] void repeat(int32_t skip, int32_t count, uint32_t key) {
    if (skip <= ES_VOLMIRA_MAX_FIELD && count <= ES_VOLMIRA_MAX_FIELD) {
      oneRepeat(skip, count, key);
      return;
    }
    splitRepeat(skip, count, key);
  }
  [[gnu::noinline]] void splitRepeat(int32_t skip, int32_t count, uint32_t key) {
    while (skip > ES_VOLMIRA_MAX_FIELD) {
      longHeader(0x40, ES_VOLMIRA_MAX_FIELD, 0);
      skip -= ES_VOLMIRA_MAX_FIELD;
    }
    while (count > ES_VOLMIRA_MAX_FIELD) {
      oneRepeat(skip, ES_VOLMIRA_MAX_FIELD, key);
      skip = 0;
      count -= ES_VOLMIRA_MAX_FIELD;
    }
    oneRepeat(skip, count, key);
  }

  // count literal pixels from x of the line after skip pixels. firstKey: the
  // colour bytes a short skip-only code carries when count is 0.
  void literal(int32_t skip, const ES_SpanLine* line, int32_t x, int32_t count,
               uint32_t firstKey) {
    while (skip > ES_VOLMIRA_MAX_FIELD) {
      longHeader(0x40, ES_VOLMIRA_MAX_FIELD, 0);
      skip -= ES_VOLMIRA_MAX_FIELD;
    }
    if (count == 0) {
      if (skip > 0) oneRepeat(skip, 0, firstKey);
      return;
    }
    while (count > ES_VOLMIRA_MAX_FIELD) {
      longLiteral(skip, line, x, ES_VOLMIRA_MAX_FIELD);
      skip = 0;
      x += ES_VOLMIRA_MAX_FIELD;
      count -= ES_VOLMIRA_MAX_FIELD;
    }
    if (count >= 4 || skip > 15) {
      longLiteral(skip, line, x, count);
      return;
    }
    for (int32_t i = 0; i < count; ++i) oneRepeat(i == 0 ? skip : 0, 1, pixelKey(line, x + i));
  }

 private:
  bool room(int64_t bytes) {
    if (!CHECKED) return true;
    if (failed_ || capacity_ - size_ < bytes) {
      failed_ = true;
      return false;
    }
    return true;
  }
  void colour(uint32_t key) {
    out_[size_++] = static_cast<uint8_t>(key >> 16);
    out_[size_++] = static_cast<uint8_t>(key >> 8);
    out_[size_++] = static_cast<uint8_t>(key);
  }
  // The 4-byte head of the long forms (kind 0x40 repeat, 0x00 literal).
  void longHeader(uint8_t kind, int32_t skip, int32_t count) {
    if (!room(4)) return;
    const uint32_t b0 = static_cast<uint8_t>(kind | ((skip >> 10) & 0x0F));
    const uint32_t b1 = static_cast<uint8_t>(skip >> 2);
    const uint32_t b2 = static_cast<uint8_t>(((skip & 3) << 6) | ((count >> 8) & 0x3F));
    const uint32_t b3 = static_cast<uint8_t>(count);
    put4(b0 | b1 << 8 | b2 << 16 | b3 << 24);
  }
  // The code byte (or a zero byte) and the three colour bytes as one word:
  // bytes 2, 1 and 0 of the pixel in byte order after it.
  static uint32_t withColour(uint32_t first, uint32_t key) {
    return first | __builtin_bswap32(key);  // key holds bytes 0-2 in its low bytes
  }
  void put4(uint32_t word) {
    std::memcpy(out_ + size_, &word, 4);
    size_ += 4;
  }
  // skip and count within 14 bits.
  [[gnu::always_inline]] void oneRepeat(int32_t skip, int32_t count, uint32_t key) {
    if (skip <= 15 && count <= 7) {
      if ((skip | count) == 0 || !room(4)) return;
      put4(withColour(static_cast<uint32_t>(0x80 | skip << 3 | count), key));
      return;
    }
    longHeader(0x40, skip, count);
    if (count == 0 || !room(4)) return;
    put4(withColour(0, key));
  }
  // skip and count within 14 bits, count at least 1.
  void longLiteral(int32_t skip, const ES_SpanLine* line, int32_t x, int32_t count) {
    longHeader(0x00, skip, count);
    const int32_t padding = count % 4;
    if (!room(static_cast<int64_t>(count) * 3 + padding)) return;
    for (int32_t i = 0; i < count; ++i) colour(pixelKey(line, x + i));
    for (int32_t i = 0; i < padding; ++i) out_[size_++] = 0;
  }

  uint8_t* out_;
  int64_t capacity_;
  int64_t size_ = 0;
  bool failed_ = false;
};

// Literal pixels x0 .. x0 + n - 1 of the line with nothing above to compare with:
// runs of two or more equal neighbours become repeats, the rest literals.
template <typename Writer>
void runCode(Writer& w, const ES_SpanLine* line, int32_t x0, int32_t n, int32_t skip) {
  auto p = [&](int32_t x) { return pixelKey(line, x); };
  if (n <= 0) return;
  if (n == 1) {
    w.literal(skip, line, x0, 1, p(x0));
    return;
  }
  bool repeating = false;
  int32_t start = x0;  // pending literal, or the run
  int32_t count = 0;   // of the run
  const int32_t last = x0 + n - 1;
  for (int32_t k = x0; k < last; ++k) {
    if (!repeating) {
      if (p(k) == p(k + 1)) {
        w.literal(skip, line, start, k - start, p(start));
        skip = 0;
        repeating = true;
        start = k;
        count = 1;
      }
    } else if (p(k) == p(k - 1)) {
      ++count;
    } else {
      w.repeat(skip, count, p(start));
      skip = 0;
      start = k;
      if (p(k) == p(k + 1)) {
        count = 1;
      } else {
        repeating = false;
      }
    }
  }
  if (!repeating) {
    w.literal(skip, line, start, last - start + 1, p(start));
  } else if (p(last) == p(last - 1)) {
    w.repeat(skip, count + 1, p(start));
  } else {
    w.repeat(skip, count, p(start));
    w.repeat(0, 1, p(last));
  }
}

// Literal pixels x0 .. x0 + n - 1 over literal pixels of the line above: pixels
// equal to the one above are skipped (that wins over starting a run), runs become
// repeats, the rest literals.
template <typename Writer>
void deltaCode(Writer& w, const ES_SpanLine* line, const ES_SpanLine* above, int32_t x0,
               int32_t n, int32_t skip) {
  auto p = [&](int32_t x) { return pixelKey(line, x); };
  auto q = [&](int32_t x) { return pixelKey(above, x); };
  if (n <= 0) return;
  enum { LITERAL, SAME, REPEAT } state = LITERAL;
  int32_t start = x0;  // pending literal, or the run
  int32_t count = 0;   // of the run
  int32_t sameStart = x0;
  const int32_t last = x0 + n - 1;
  for (int32_t k = x0; k < last; ++k) {
    switch (state) {
      case LITERAL:
        if (p(k) == q(k)) {
          w.literal(skip, line, start, k - start, p(start));
          state = SAME;
          skip = 1;
          sameStart = k;
        } else if (p(k) == p(k + 1)) {
          w.literal(skip, line, start, k - start, p(start));
          skip = 0;
          state = REPEAT;
          start = k;
          count = 1;
        }
        break;
      case SAME:
        if (p(k) == q(k)) {
          ++skip;
        } else if (p(k) == p(k + 1)) {
          state = REPEAT;
          start = k;
          count = 1;
        } else {
          state = LITERAL;
          start = k;
        }
        break;
      case REPEAT:
        if (p(k) == p(k - 1)) {
          ++count;
          break;
        }
        w.repeat(skip, count, p(start));
        if (p(k) == q(k)) {
          state = SAME;
          skip = 1;
          sameStart = k;
        } else if (p(k) == p(k + 1)) {
          skip = 0;
          start = k;
          count = 1;
        } else {
          skip = 0;
          state = LITERAL;
          start = k;
        }
        break;
    }
  }
  switch (state) {
    case LITERAL:
      w.literal(skip, line, start, last - start + 1, p(start));
      break;
    case REPEAT:
      if (p(last) == p(last - 1)) {
        w.repeat(skip, count + 1, p(start));
      } else {
        w.repeat(skip, count, p(start));
        w.literal(0, line, last, 1, p(last));
      }
      break;
    case SAME:
      if (p(last) != q(last))
        w.literal(skip, line, last, 1, p(last));
      else
        w.repeat(skip + 1, 0, p(sameStart));
      break;
  }
}

// Whether the line's spans cover 0 to width - 1, contiguous and in order.
bool coversWidth(const ES_SpanLine* line, int32_t width) {
  if (line == nullptr || line->spanCount < 1 || line->spans[0].x0 != 0) return false;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    if (s.x1 < s.x0 || (i > 0 && s.x0 != line->spans[i - 1].x1 + 1)) return false;
  }
  return line->spans[line->spanCount - 1].x1 == width - 1;
}

bool isBlank(const ES_SpanLine* line) {
  return line->spanCount == 1 && !isLiteral(line->spans[0]) && spanKey(line->spans[0]) == WHITE;
}

// A line's codes, both lines known to cover the width.
template <typename Writer>
int64_t codeLine(const ES_SpanLine* line, const ES_SpanLine* previous, uint8_t* out,
                 int64_t capacity) {
  if (isBlank(line)) return 0;
  Writer w(out, capacity);
  if (previous == nullptr) {
    for (int32_t i = 0; i < line->spanCount; ++i) {
      const ES_Span& s = line->spans[i];
      if (isLiteral(s))
        runCode(w, line, s.x0, s.x1 - s.x0 + 1, 0);
      else
        w.repeat(0, s.x1 - s.x0 + 1, spanKey(s));
    }
    return w.size();
  }
  int32_t skip = 0;
  int32_t j = 0;  // span of the line above covering x
  auto above = [&](int32_t x) -> const ES_Span& {
    while (j < previous->spanCount - 1 && previous->spans[j].x1 < x) ++j;
    return previous->spans[j];
  };
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    const int32_t length = s.x1 - s.x0 + 1;
    if ((s.flags & ES_SPAN_SAME_ABOVE) != 0) {
      skip += length;
      continue;
    }
    if (!isLiteral(s)) {
      const ES_Span& a = above(s.x0);
      const uint32_t key = spanKey(s);
      if (isLiteral(a) || spanKey(a) != key) {
        w.repeat(skip, length, key);
        skip = 0;
      } else if (a.x1 >= s.x1) {
        skip += length;
      } else {
        skip += a.x1 - s.x0 + 1;
        w.repeat(skip, s.x1 - a.x1, key);
        skip = 0;
      }
      continue;
    }
    // Literal: cut at the spans of the line above.
    for (int32_t x = s.x0; x <= s.x1;) {
      const ES_Span& a = above(x);
      const int32_t end = a.x1 < s.x1 ? a.x1 : s.x1;
      if (isLiteral(a))
        deltaCode(w, line, previous, x, end - x + 1, skip);
      else
        runCode(w, line, x, end - x + 1, skip);
      skip = 0;
      x = end + 1;
    }
  }
  if (skip > 0) w.repeat(skip, 0, keyAt(line, line->spans[0], 0));
  return w.size();
}


// Writes one line record: the header in front of the codes, then one Write.
int32_t writeRecord(ES_VOLMIRAEncoder* enc, int64_t codes) {
  uint8_t* codesAt = enc->buffer + ES_VOLMIRA_LINE_HEADER_ROOM;
  const int32_t headerBytes = enc->blankLines > 0 ? 12 : 7;
  uint8_t* h = codesAt - headerBytes;
  const uint32_t length = static_cast<uint32_t>(codes);
  h[0] = 0x50;
  h[1] = enc->blankLines > 0 ? 2 : 1;
  h[2] = 0x00;
  h[3] = static_cast<uint8_t>(length >> 24);
  h[4] = static_cast<uint8_t>(length >> 16);
  h[5] = static_cast<uint8_t>(length >> 8);
  h[6] = static_cast<uint8_t>(length);
  if (enc->blankLines > 0) {
    h[7] = 0x80;
    h[8] = static_cast<uint8_t>(enc->blankLines >> 24);
    h[9] = static_cast<uint8_t>(enc->blankLines >> 16);
    h[10] = static_cast<uint8_t>(enc->blankLines >> 8);
    h[11] = static_cast<uint8_t>(enc->blankLines);
  }
  const int64_t total = headerBytes + codes;
  if (enc->stream->ops.Write(enc->stream, h, total) != total) return -1;
  enc->blankLines = 0;
  return 0;
}

int32_t writeTrailingBlanks(ES_VOLMIRAEncoder* enc) {
  const uint32_t n = enc->blankLines;
  const uint8_t record[12] = {0x50,
                              0x02,
                              0x00,
                              0x00,
                              0x00,
                              0x00,
                              0x00,
                              0x80,
                              static_cast<uint8_t>(n >> 24),
                              static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(n)};
  if (enc->stream->ops.Write(enc->stream, record, sizeof(record)) != sizeof(record)) return -1;
  enc->blankLines = 0;
  return 0;
}

void dropPrevious(ES_VOLMIRAEncoder* enc) {
  if (enc->previous != nullptr) ES_LinePool_PutLine(enc->pool, enc->previous);
  enc->previous = nullptr;
}

int32_t beginPass(ES_Encoder* encoder, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  ES_VOLMIRAEncoder* enc = self(encoder);
  dropPrevious(enc);
  enc->inPass = 0;
  if (pixelFormat == nullptr || width < 1 || height < 0 ||
      ES_VOLMIRAEncoder_CodeBound(width) > enc->codeCapacity ||
      ES_LinePool_Fits(enc->pool, width, 4) == 0)
    return -1;
  enc->width = width;
  enc->height = height;
  enc->pixelFormat = *pixelFormat;
  enc->linesCoded = 0;
  enc->blankLines = 0;
  enc->inPass = 1;
  return 0;
}

int64_t endPass(ES_Encoder* encoder) {
  ES_VOLMIRAEncoder* enc = self(encoder);
  dropPrevious(enc);
  int32_t result = 0;
  if (enc->inPass != 0 && enc->blankLines > 0 && writeTrailingBlanks(enc) != 0) result = -1;
  enc->inPass = 0;
  enc->blankLines = 0;
  const int32_t closed = enc->stream->ops.Close(enc->stream);
  if (result == 0) result = closed;
  if (enc->secondStream != nullptr) {
    const int32_t second = enc->secondStream->ops.Close(enc->secondStream);
    if (result == 0) result = second;
  }
  return result;
}

ES_SpanLine* getLine(ES_Encoder* encoder) { return ES_LinePool_GetLine(self(encoder)->pool); }

int64_t putLine(ES_Encoder* encoder, ES_SpanLine* line) {
  ES_VOLMIRAEncoder* enc = self(encoder);
  if (line == nullptr) return -1;
  if (enc->inPass == 0 || !coversWidth(line, enc->width)) {
    ES_LinePool_PutLine(enc->pool, line);
    return -1;
  }
  // The line above was checked when it was coded; the buffer holds the
  // longest codes of the width (BeginPass).
  const int64_t codes = codeLine<CodeWriter<false>>(
      line, enc->previous, enc->buffer + ES_VOLMIRA_LINE_HEADER_ROOM, enc->codeCapacity);
  int64_t result = 0;
  if (codes < 0)
    result = -1;
  else if (codes == 0)
    ++enc->blankLines;
  else if (writeRecord(enc, codes) != 0)
    result = -1;
  if (result != 0) {
    ES_LinePool_PutLine(enc->pool, line);
    return result;
  }
  dropPrevious(enc);
  enc->previous = line;
  ++enc->linesCoded;
  return 0;
}

int32_t destroy(ES_Encoder* encoder) {
  ES_VOLMIRAEncoder* enc = self(encoder);
  dropPrevious(enc);
  // 1 from the release means other holders remain, which is normal.
  ES_LinePool_Release(enc->pool);
  SIF_Services_Free(enc->services, enc->buffer);
  SIF_Services_Free(enc->services, enc);
  return 0;
}

}  // namespace

int64_t ES_VOLMIRAEncoder_CodeBound(int32_t width) {
  // At most 4 bytes per pixel (a short code per pixel), and a few codes more
  // for split skips and the skip at the end of the line.
  return 4 * static_cast<int64_t>(width) + 4 * (width / ES_VOLMIRA_MAX_FIELD + 1) + 16;
}

int64_t ES_VOLMIRAEncoder_CodeLine(const ES_SpanLine* line, const ES_SpanLine* previous,
                                   int32_t width, uint8_t* out, int64_t capacity) {
  if (!coversWidth(line, width) || (previous != nullptr && !coversWidth(previous, width))) return -1;
  if (capacity >= ES_VOLMIRAEncoder_CodeBound(width)) {
    return codeLine<CodeWriter<false>>(line, previous, out, capacity);
  }
  return codeLine<CodeWriter<true>>(line, previous, out, capacity);
}

ES_Encoder* ES_VOLMIRAEncoder_Create(ES_LinePool* pool, ES_Stream* stream,
                                     ES_Stream* secondStream, SIF_Services* services) {
  if (pool == nullptr || stream == nullptr) return nullptr;
  auto* enc =
      static_cast<ES_VOLMIRAEncoder*>(SIF_Services_Alloc(services, sizeof(ES_VOLMIRAEncoder)));
  if (enc == nullptr) return nullptr;
  std::memset(static_cast<void*>(enc), 0, sizeof(ES_VOLMIRAEncoder));
  // The line buffer is sized from the widest page of the pool.
  enc->codeCapacity = ES_VOLMIRAEncoder_CodeBound(pool->width);
  enc->buffer = static_cast<uint8_t*>(SIF_Services_Alloc(
      services, static_cast<size_t>(enc->codeCapacity + ES_VOLMIRA_LINE_HEADER_ROOM)));
  if (enc->buffer == nullptr) {
    SIF_Services_Free(services, enc);
    return nullptr;
  }
  enc->pool = pool;
  enc->stream = stream;
  enc->secondStream = secondStream;
  enc->services = services;
  enc->previous = nullptr;
  ES_VOLMIRAEncoder_Attach(&enc->base);
  return &enc->base;
}

void ES_VOLMIRAEncoder_Attach(ES_Encoder* encoder) {
  encoder->ops = {ES_Default_SelectDescriptor,
                  ES_Default_ReleaseDescriptor,
                  beginPass,
                  endPass,
                  getLine,
                  ES_Default_Reserved,
                  putLine,
                  ES_Default_Unsupported,
                  destroy};
}
