/*
 * Decodes a page of the Omba line code from a read stream into span lines, one line ahead of the
 * caller. BeginPass picks the literal layout from the chosen descriptor and page format, binds the
 * bit reader, and decodes the first line against a virtual sentinel line. Each GetLine hands out
 * the held line after decoding the next one against it, and EndPass checks the trailing codes and
 * seeks unread bytes back. LineDecoder turns symbols into literals, escapes and runs from a
 * predictor list; the pending run, the exclusion, the predictor list and the reader's row carry
 * over from line to line.
 */
#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"

#include <cstring>

#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "EdgeSink/src/ES_Stream.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Codec/Omba/src/ES_OmbaDecoder";
// Message lines passed with MODULE to ES_ReportFatalError for each refusal or pool failure.
constexpr int32_t LINE_TYPE_4 = 350;
constexpr int32_t LINE_TYPE_2_3 = 359;
constexpr int32_t LINE_TYPE_UNKNOWN = 365;
constexpr int32_t LINE_NO_VIRTUAL_LINE = 388;
constexpr int32_t LINE_NO_LINE = 559;
constexpr int32_t LINE_ONE_BYTE_FLAGS = 1268;

// Valid because base is the first member of ES_OmbaDecoder.
ES_OmbaDecoder* self(ES_Encoder* decoder) { return reinterpret_cast<ES_OmbaDecoder*>(decoder); }

// Reader callback. A stream without an Ensure operation counts as being at its end.
int64_t fetch(void* owner, int64_t wanted) {
  auto* stream = static_cast<ES_Stream*>(owner);
  if (stream->ops.Ensure == nullptr) return 0;
  return stream->ops.Ensure(stream, wanted);
}

// A stretch of a source line: a span, or the sentinel outside 0..W-1.
struct Segment {
  int32_t x0;
  int32_t x1;
  uint32_t flags;         // storage bit and class, as the copy gets them
  uint32_t value;         // colour of a solid segment
  const uint8_t* pixels;  // pixels of the line (literal segment)
};

// Decodes one line into `out` against the reference line `ref`.
struct LineDecoder {
  ES_OmbaDecoder* dec;
  const ES_SpanLine* ref;
  ES_SpanLine* out;
  int32_t width;
  int32_t pixelBytes;
  // Next pixel of the line to produce.
  int32_t x;
  // Span index in ref where the last reference copy ended, used as the search start for the next
  // copy.
  int32_t refIndex;
  // Literal spans made so far, which decodeLine uses to set pixelData.
  int32_t literalSpans;

  ES_Span* last() { return out->spanCount > 0 ? &out->spans[out->spanCount - 1] : nullptr; }

  uint32_t loadPixel(const uint8_t* pixels, int32_t at) const {
    uint32_t v = 0;
    std::memcpy(&v, pixels + static_cast<int64_t>(at) * pixelBytes,
                static_cast<size_t>(pixelBytes));
    return v;
  }
  void storePixel(int32_t at, uint32_t v) {
    std::memcpy(out->pixels + static_cast<int64_t>(at) * pixelBytes, &v,
                static_cast<size_t>(pixelBytes));
  }

  // A literal span points into out->pixels at x, so later pixels merged into it stay contiguous
  // with its first.
  void newSpan(uint32_t flags, int32_t n, uint32_t colour) {
    ES_Span& s = out->spans[out->spanCount++];
    s.flags = flags;
    s.x0 = static_cast<int16_t>(x);
    s.x1 = static_cast<int16_t>(x + n - 1);
    if ((flags & ES_SPAN_LITERAL) != 0) {
      s.value.pixels = out->pixels + static_cast<int64_t>(x) * pixelBytes;
      ++literalSpans;
    } else {
      s.value.pixels = nullptr;
      s.value.word = colour;
    }
  }

  // Outside the line a 64-pixel sentinel stretch stands in; for y = -1 it spans -64..-1, so the
  // copy takes 1 pixel from it. Inside the line, the hint is walked back or forward to the span
  // holding y and kept for the next call.
  Segment segmentAt(const ES_SpanLine* line, int32_t y, int32_t* hint) const {
    if (y < 0 || y >= width) {
      const int32_t x0 = y < 0 ? -64 : width;
      return {x0, x0 + 63, dec->sentinelFlags, dec->sentinelValue, nullptr};
    }
    int32_t i = *hint;
    const int32_t count = line == out ? out->spanCount : line->spanCount;
    if (i >= count) i = count - 1;
    if (i < 0) i = 0;
    while (i > 0 && line->spans[i].x0 > y) --i;
    while (i < count - 1 && line->spans[i].x1 < y) ++i;
    *hint = i;
    const ES_Span& s = line->spans[i];
    // Only the literal bit and the tag class carry over, so merged spans are compared by these
    // alone.
    const uint32_t flags = s.flags & (ES_SPAN_LITERAL | ES_SPAN_TAG_MASK);
    return {s.x0, s.x1, flags, (flags & ES_SPAN_LITERAL) != 0 ? 0 : s.value.word, line->pixels};
  }

  // Left run of k pixels: the last span grows; at x = 0 a solid span of the
  // left sentinel starts.
  void leftRun(int32_t k) {
    ES_Span* s = last();
    if (x == 0 || s == nullptr) {
      newSpan(dec->sentinelFlags, k, dec->sentinelValue);
      x += k;
      return;
    }
    // A literal left run repeats pixel x-1, while a solid one only widens and keeps its colour.
    if ((s->flags & ES_SPAN_LITERAL) != 0) {
      uint32_t v = loadPixel(out->pixels, x - 1);
      // On 4-byte pages the spare byte is cleared in the repeated value: byte 0 when fourthByte is
      // 1, otherwise byte 3.
      if (dec->wordRun == 0) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        b[dec->pageFormat.fourthByte == 1 ? 0 : 3] = 0;
        std::memcpy(&v, b, 4);
      }
      for (int32_t i = 0; i < k; ++i) storePixel(x + i, v);
    }
    s->x1 = static_cast<int16_t>(s->x1 + k);
    x += k;
  }

  // Run of k pixels copied from `line` at offset `offset`, stretch by stretch of
  // the source's spans.
  void copyRun(const ES_SpanLine* line, int32_t offset, int32_t k) {
    // A self copy starts at out's last span. A reference copy resumes from refIndex, which is
    // saved again at the end.
    int32_t hint = line == out ? out->spanCount - 1 : refIndex;
    while (k > 0) {
      const int32_t y = x + offset;
      const Segment seg = segmentAt(line, y, &hint);
      int32_t n = seg.x1 - y + 1;
      if (n > k) n = k;
      // With offset -8 the source lies 8 pixels back, so at most 8 pixels are copied per step and
      // memcpy never reads pixels this step writes. For example, x = 3 gives y = -5 and 5 sentinel
      // pixels.
      if (line == out && n > x - y) n = x - y;  // only pixels already made
      ES_Span* s = last();
      if ((seg.flags & ES_SPAN_LITERAL) != 0) {
        std::memcpy(out->pixels + static_cast<int64_t>(x) * pixelBytes,
                    seg.pixels + static_cast<int64_t>(y) * pixelBytes,
                    static_cast<size_t>(n) * pixelBytes);
        // Literal pixels merge into the last span when the flags match, since its pixels continue
        // in out->pixels. Solid segments also need the same colour to merge.
        if (s != nullptr && s->flags == seg.flags)
          s->x1 = static_cast<int16_t>(s->x1 + n);
        else
          newSpan(seg.flags, n, 0);
      } else if (s != nullptr && s->flags == seg.flags && s->value.word == seg.value) {
        s->x1 = static_cast<int16_t>(s->x1 + n);
      } else {
        newSpan(seg.flags, n, seg.value);
      }
      x += n;
      k -= n;
    }
    if (line == ref) refIndex = hint;
  }

  // Ids other than the four named ones copy from 8 pixels back in this line for 1-byte pixels, and
  // otherwise from 2 pixels right in the reference.
  void run(int32_t id, int32_t k) {
    switch (id) {
      case ES_OMBA_PREDICTOR_LEFT:
        leftRun(k);
        return;
      case ES_OMBA_PREDICTOR_UP_LEFT:
        copyRun(ref, -1, k);
        return;
      case ES_OMBA_PREDICTOR_UP:
        copyRun(ref, 0, k);
        return;
      case ES_OMBA_PREDICTOR_UP_RIGHT:
        copyRun(ref, 1, k);
        return;
      default:
        if (pixelBytes == 1)
          copyRun(out, -8, k);
        else
          copyRun(ref, 2, k);
        return;
    }
  }

  // Produces up to `length` pixels of the run at list position 1 from the
  // pending count.
  void continuePending() {
    // A run may reach past the line; the rest stays in pending for the next line. For example,
    // width 100, x 90 and pending 25 give 10 pixels now and carry 15.
    int64_t k = dec->pending;
    if (k > width - x) k = width - x;
    if (k <= 0) return;
    run(ES_OmbaPredictorList_IdAt(&dec->predictors, 1), static_cast<int32_t>(k));
    dec->pending -= k;
  }

  // Predicts from the left pixel and flags, or from the sentinel at line start. It adds one
  // residual per component, skipping the tag residual. For example, with 4 residuals, tagPosition
  // 0 and firstByte 1, residuals 1..3 go to bytes 1..3.
  void literal() {
    ES_OmbaBitReader* r = &dec->reader;
    uint8_t values[5] = {0, 0, 0, 0, 0};
    for (int32_t i = 0; i < dec->residuals; ++i) values[i] = ES_OmbaBitReader_Residual(r);
    ES_Span* s = last();
    uint32_t leftValue;
    uint32_t leftFlags;
    if (s == nullptr) {
      leftValue = dec->sentinelValue;
      leftFlags = dec->sentinelFlags;
    } else {
      leftFlags = s->flags;
      leftValue = (s->flags & ES_SPAN_LITERAL) != 0 ? loadPixel(out->pixels, x - 1) : s->value.word;
    }
    uint8_t pixel[4];
    std::memcpy(pixel, &leftValue, 4);
    int32_t component = 0;
    for (int32_t i = 0; i < dec->residuals; ++i) {
      if (i == dec->tagPosition) continue;
      pixel[dec->firstByte + component] =
          static_cast<uint8_t>(pixel[dec->firstByte + component] + values[i]);
      ++component;
    }
    if (dec->clearedByte >= 0) pixel[dec->clearedByte] = 0;
    if (pixelBytes == 1) pixel[1] = pixel[2] = pixel[3] = 0;
    if (pixelBytes == 3) pixel[3] = 0;
    uint32_t value;
    std::memcpy(&value, pixel, 4);
    uint32_t flags;
    // tagMode 0 makes each literal a literal span, and 255 adds a residual to the left flags byte.
    // Any other mode adds the residual to the left class's tag byte and maps it back through the
    // inverse table; only the image class stays literal.
    if (dec->choice.tagMode == 0) {
      flags = ES_SPAN_LITERAL;
    } else if (dec->choice.tagMode == 255) {
      const uint32_t f = (leftFlags + values[dec->tagPosition]) & 0xFF;
      flags = f & (ES_SPAN_LITERAL | ES_SPAN_TAG_MASK);
    } else {
      const uint8_t tagByte = dec->tagTable->entries[leftFlags & ES_SPAN_TAG_MASK];
      const uint32_t c =
          dec->inverseTable->entries[static_cast<uint8_t>(tagByte + values[dec->tagPosition])];
      flags = c == ES_TAG_IMAGE ? (ES_SPAN_LITERAL | ES_TAG_IMAGE) : c;
    }
    if ((flags & ES_SPAN_LITERAL) != 0) {
      storePixel(x, value);
      if (s != nullptr && s->flags == flags)
        s->x1 = static_cast<int16_t>(s->x1 + 1);
      else
        newSpan(flags, 1, 0);
    } else {
      // A non-literal result becomes its own one-pixel solid span and is never merged here.
      newSpan(flags, 1, value);
    }
    ++x;
    ++dec->literalCount;
  }

  // Decodes the whole line. 0, 1 for the end of the page at x = 0, -1 for an
  // error.
  int32_t decode() {
    ES_OmbaBitReader* r = &dec->reader;
    // First finishes a run carried over from the previous line.
    continuePending();
    while (x < width) {
      const int32_t symbol = ES_OmbaBitReader_Symbol(r);
      if (symbol == ES_OMBA_SYMBOL_LITERAL) {
        literal();
        // A literal clears the exclusion, so the next run symbol is no longer shifted by one.
        dec->exclusion = 0;
      } else if (symbol == ES_OMBA_SYMBOL_ESCAPE) {
        const int32_t escape = ES_OmbaBitReader_Escape(r);
        // End of page is valid only at the start of a line. A table switch has already flipped the
        // row inside the reader.
        if (escape == 1) return x == 0 && !ES_OmbaBitReader_Exhausted(r) ? 1 : -1;
        if (escape < 0) return -1;
      } else {
        const int32_t n = ES_OmbaBitReader_RunLength(r);
        // After a run shorter than ES_OMBA_MAX_CHUNK the exclusion is 1, so symbol 1 names
        // position 2. Positions above ES_OMBA_PREDICTORS are invalid.
        const int32_t position = symbol + dec->exclusion;
        if (position > ES_OMBA_PREDICTORS) return -1;
        ES_OmbaPredictorList_MoveToFront(&dec->predictors, position);
        dec->pending = n;
        continuePending();
        dec->exclusion = n < ES_OMBA_MAX_CHUNK ? 1 : 0;
      }
      // Bits past the end of the data: the stream ran dry.
      if (ES_OmbaBitReader_Exhausted(r)) return -1;
    }
    return 0;
  }
};

// Both descriptor operations forward to ES_OmbaDescriptorChoice and return 0.
int32_t selectDescriptor(ES_Encoder* decoder, int32_t flag, const void*) {
  ES_OmbaDescriptorChoice_Select(&self(decoder)->choice, flag);
  return 0;
}

int32_t releaseDescriptor(ES_Encoder* decoder, int32_t) {
  ES_OmbaDescriptorChoice_Release(&self(decoder)->choice);
  return 0;
}

// Gives back every line the decoder still holds.
void dropLines(ES_OmbaDecoder* dec) {
  // Leaves both pointers NULL, so a second call gives nothing back twice.
  if (dec->held != nullptr) ES_LinePool_PutLine(dec->pool, dec->held);
  if (dec->virtualLine != nullptr) ES_LinePool_PutLine(dec->pool, dec->virtualLine);
  dec->held = nullptr;
  dec->virtualLine = nullptr;
}

// The shape of a literal for the chosen descriptor and the page format; the
// message line of a refusal, or 0.
int32_t chooseLayout(ES_OmbaDecoder* dec) {
  // Resets the layout fields, then checks by descriptor type. Types 0 and 1 need 1-byte pixels on
  // both sides and give one component residual. Type 4 needs a 4-byte type-4 page and gives four.
  // Types 2 and 3 take 3- or 4-byte pages and give three components. tagMode 0 adds no tag
  // residual, 8 adds a tag residual, and 255 adds a flags residual.
  const ES_PixelFormat* d = dec->choice.chosen;
  const ES_PixelFormat* page = &dec->pageFormat;
  const int32_t m = dec->choice.tagMode;
  const bool tagged = m != 0;
  const int32_t D = d->bytesPerPixel;
  dec->firstByte = 0;
  dec->clearedByte = -1;
  dec->wordRun = 1;
  dec->tagPosition = -1;
  if (d->type > 4 || d->type < 0) return LINE_TYPE_UNKNOWN;
  if (d->type <= 1) {
    if (m == 255) return LINE_ONE_BYTE_FLAGS;  // a 1-byte literal cannot carry span flags
    if (D != 1 || page->bytesPerPixel != 1 || (m != 8 && m != 0)) return LINE_TYPE_UNKNOWN;
    dec->pixelBytes = 1;
    dec->residuals = tagged ? 2 : 1;
    if (tagged) dec->tagPosition = dec->choice.tagFirst != 0 ? 0 : 1;
    return 0;
  }
  if (d->type == 4) {
    if (page->type != 4) return LINE_TYPE_4;
    if (D != 4 || page->bytesPerPixel != 4 || (m != 0 && m != 8)) return LINE_TYPE_4;
    dec->pixelBytes = 4;
    dec->residuals = tagged ? 5 : 4;
    if (tagged) dec->tagPosition = dec->choice.tagFirst != 0 ? 0 : 4;
    return 0;
  }
  if (page->type != 2 && page->type != 3) return LINE_TYPE_2_3;
  if (page->bytesPerPixel != 3 && page->bytesPerPixel != 4) return LINE_TYPE_2_3;
  // The 4-byte page keeps its spare byte first, so the components belong in bytes 1..3.
  const bool spareFirst = page->bytesPerPixel == 4 && page->fourthByte == 1;
  dec->pixelBytes = page->bytesPerPixel;
  dec->wordRun = page->bytesPerPixel == 4 ? 0 : 1;
  if (m == 255) {
    // Three components and the flags difference, tag last.
    if (dec->choice.tagFirst != 0 || spareFirst || (D != 3 && D != 4)) return LINE_TYPE_2_3;
    if (D == 4 && page->fourthByte != 2) return LINE_TYPE_2_3;
    dec->residuals = 4;
    dec->tagPosition = 3;
    // A 3-byte descriptor has byte 3 cleared after each literal.
    dec->clearedByte = D == 3 ? 3 : -1;
    return 0;
  }
  if (D != 3 || (m != 0 && m != 8)) return LINE_TYPE_2_3;
  dec->residuals = tagged ? 4 : 3;
  if (tagged) dec->tagPosition = dec->choice.tagFirst != 0 ? 0 : 3;
  if (spareFirst) {
    // Only a tag-first literal places the components after the spare byte.
    if (!(tagged && dec->choice.tagFirst != 0)) return LINE_TYPE_2_3;
    dec->firstByte = 1;
    dec->clearedByte = 0;
  } else {
    dec->clearedByte = 3;
  }
  return 0;
}

// Reference for the first line: one solid sentinel span over the full width with no pixels, so up
// predictors there copy the sentinel.
void makeVirtualLine(ES_OmbaDecoder* dec, ES_SpanLine* line) {
  ES_Span& s = line->spans[0];
  s.flags = dec->sentinelFlags;
  s.x0 = 0;
  s.x1 = static_cast<int16_t>(dec->width - 1);
  s.value.pixels = nullptr;
  s.value.word = dec->sentinelValue;
  line->spanCount = 1;
  line->pixelData = ES_PIXELS_NONE;
}

// Decodes the line after `reference` into a new pool line. NULL at the end of
// the page or on an error (the state tells which); the new line then goes back.
ES_SpanLine* decodeLine(ES_OmbaDecoder* dec, const ES_SpanLine* reference) {
  ES_SpanLine* line = ES_LinePool_GetLine(dec->pool);
  if (line == nullptr) {
    ES_ReportFatalError(dec->services, MODULE, LINE_NO_LINE);
    return nullptr;
  }
  // literalCount counts only the line now being decoded.
  dec->literalCount = 0;
  LineDecoder ld{dec, reference, line, dec->width, dec->pixelBytes, 0, 0, 0};
  const int32_t result = ld.decode();
  if (result != 0) {
    ES_LinePool_PutLine(dec->pool, line);
    dec->state = result == 1 ? ES_OMBA_DECODER_DONE : ES_OMBA_DECODER_ERROR;
    return nullptr;
  }
  ++dec->linesDecoded;
  // ALL is used only when a literal span exists and it is the line's only span.
  if (ld.literalSpans == 0)
    line->pixelData = ES_PIXELS_NONE;
  else if (line->spanCount == 1)
    line->pixelData = ES_PIXELS_ALL;
  else
    line->pixelData = ES_PIXELS_SOME;
  return line;
}

ES_SpanLine* getLine(ES_Encoder* decoder) {
  ES_OmbaDecoder* dec = self(decoder);
  if (dec->pageOpen == 0 || dec->state != ES_OMBA_DECODER_DECODING || dec->held == nullptr)
    return nullptr;
  ES_SpanLine* out = dec->held;
  if (dec->linesDecoded >= dec->height) {
    // The last line: handed out once; the decoder keeps nothing afterwards.
    dec->state = ES_OMBA_DECODER_DONE;
    dec->held = nullptr;
    return out;
  }
  ES_SpanLine* next = decodeLine(dec, out);
  // On a failed decode the held line stays held for dropLines, and the state tells DONE from
  // ERROR.
  if (next == nullptr) return nullptr;
  dec->held = next;
  return out;
}

// chooseLayout must set pixelBytes before the pool check. Rebinding resets the reader to row 0
// with nothing held, and the predictor list restarts with each page. Returns -1 on a refusal, or 1
// when the first line failed or met an end of page.
int32_t beginPass(ES_Encoder* decoder, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  ES_OmbaDecoder* dec = self(decoder);
  // Gives back lines a previous page left.
  dropLines(dec);
  if (dec->choice.flag == ES_DESCRIPTOR_NONE || dec->choice.chosen == nullptr ||
      pixelFormat == nullptr)
    return -1;
  dec->pageFormat = *pixelFormat;
  const int32_t refused = chooseLayout(dec);
  if (refused != 0) {
    ES_ReportFatalError(dec->services, MODULE, refused);
    return -1;
  }
  if (width < 1 || height < 0 || ES_LinePool_Fits(dec->pool, width, dec->pixelBytes) == 0)
    return -1;
  dec->tagTable = ES_TagTable_Get();
  dec->inverseTable = ES_TagInverseTable_Get();
  ES_OmbaBitReader_Bind(&dec->reader, &dec->stream->buffer.cursor, &dec->stream->buffer.end, fetch,
                        dec->stream);
  dec->state = ES_OMBA_DECODER_DECODING;
  dec->pageOpen = 1;
  dec->width = width;
  dec->height = height;
  dec->linesDecoded = 0;
  dec->bytesUsed = 0;
  dec->pending = 0;
  dec->exclusion = 0;
  dec->lineBytes = static_cast<int64_t>(width) * dec->pixelBytes;
  ES_SpanLine* line = ES_LinePool_GetLine(dec->pool);
  if (line == nullptr) {
    ES_ReportFatalError(dec->services, MODULE, LINE_NO_VIRTUAL_LINE);
    dec->state = ES_OMBA_DECODER_ERROR;
    return -1;
  }
  const int32_t components = dec->choice.chosen->type <= 1 ? 1 : 3;
  const int32_t sentinelClass = ES_OmbaLineCode_SentinelClass(components, dec->choice.tagMode);
  dec->sentinelFlags = dec->choice.tagMode != 0 ? static_cast<uint32_t>(sentinelClass) : 0;
  // The sentinel colour is 0 for 1-byte pixels and all ones in the used bytes otherwise.
  dec->sentinelValue =
      dec->pixelBytes == 1 ? 0 : (dec->pixelBytes == 3 ? 0x00FFFFFFu : 0xFFFFFFFFu);
  makeVirtualLine(dec, line);
  ES_OmbaPredictorList_Reset(&dec->predictors);
  dec->virtualLine = line;
  // An empty page is complete at once; its end-of-page code is left for EndPass to read.
  if (height == 0) {
    dec->state = ES_OMBA_DECODER_DONE;
    dropLines(dec);
    return 0;
  }
  ES_SpanLine* first = decodeLine(dec, line);
  dropLines(dec);
  if (first == nullptr) return 1;
  dec->held = first;
  return 0;
}

int32_t closeStreams(ES_OmbaDecoder* dec) {
  int32_t result = dec->stream->ops.Close(dec->stream);
  if (result == 0 && dec->secondStream != nullptr)
    result = dec->secondStream->ops.Close(dec->secondStream);
  return result;
}

// A page is accepted only when all height lines were decoded and no run is left over. What follows
// must be table switches up to an end-of-page code. DECODING is also accepted, since a decoded but
// unfetched last line went back in dropLines.
int64_t endPass(ES_Encoder* decoder) {
  ES_OmbaDecoder* dec = self(decoder);
  dropLines(dec);
  if (dec->pageOpen == 0) return -1;
  dec->pageOpen = 0;
  if (dec->state != ES_OMBA_DECODER_DONE && dec->state != ES_OMBA_DECODER_DECODING) return -1;
  // A run that reaches past the last line is as wrong as missing lines.
  if (dec->linesDecoded != dec->height || dec->pending != 0) return -1;
  dec->state = ES_OMBA_DECODER_DONE;
  ES_OmbaBitReader* r = &dec->reader;
  for (;;) {
    const int32_t symbol = ES_OmbaBitReader_Symbol(r);
    if (ES_OmbaBitReader_Exhausted(r) || symbol != ES_OMBA_SYMBOL_ESCAPE) return -1;
    const int32_t escape = ES_OmbaBitReader_Escape(r);
    if (ES_OmbaBitReader_Exhausted(r) || escape < 0) return -1;
    if (escape == 1) break;
  }
  // The writer pads the end code with 1-bits to a byte boundary, and skipping them leaves the
  // reader at the next page's first byte.
  ES_OmbaBitReader_AlignToByte(r);
  if (ES_OmbaBitReader_Exhausted(r)) return -1;
  ES_Stream* stream = dec->stream;
  const int64_t buffered = stream->ops.Size(stream, ES_SIZE_WINDOW);
  const int64_t held = ES_OmbaBitReader_HeldBytes(r);
  // Bytes left in the window and whole bytes held by the reader are not part of the page. For
  // example, total 1000 with 40 buffered and 7 held gives 953 used and seeks back 47.
  dec->bytesUsed = stream->ops.Size(stream, ES_SIZE_TOTAL) - buffered - held;
  if (buffered + held > 0) {
    const int64_t back = ES_ReadStream_SeekBack(stream, buffered + held);
    if (back < 0) return back;
  }
  // What the reader held went back to the stream.
  ES_OmbaBitReader_Reset(r);
  return closeStreams(dec);
}

// Lines the caller got from GetLine go back to the pool here; NULL is ignored.
int64_t putLine(ES_Encoder* decoder, ES_SpanLine* line) {
  if (line != nullptr) ES_LinePool_PutLine(self(decoder)->pool, line);
  return 0;
}

// Held lines go back before the pool reference taken at Create is released.
int32_t destroy(ES_Encoder* decoder) {
  ES_OmbaDecoder* dec = self(decoder);
  dropLines(dec);
  ES_LinePool_Release(dec->pool);
  SIF_Services_Free(dec->services, dec);
  return 0;
}

}  // namespace

// The allocation is zeroed, so the line pointers start NULL and pageOpen starts at 0. The reader
// is bound here and again by each BeginPass.
ES_Encoder* ES_OmbaDecoder_Create(int32_t bits1, int32_t tagMode1,
                                  const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                  int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                  ES_LinePool* pool, ES_Stream* stream, ES_Stream* secondStream,
                                  SIF_Services* services) {
  if (pool == nullptr || stream == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr)
    return nullptr;
  auto* dec = static_cast<ES_OmbaDecoder*>(SIF_Services_Alloc(services, sizeof(ES_OmbaDecoder)));
  if (dec == nullptr) return nullptr;
  std::memset(static_cast<void*>(dec), 0, sizeof(ES_OmbaDecoder));
  dec->pool = pool;
  dec->stream = stream;
  dec->secondStream = secondStream;
  dec->services = services;
  ES_OmbaDescriptorChoice_Init(&dec->choice, bits1, tagMode1, pixelFormat1, bits0, tagMode0,
                               pixelFormat0);
  dec->state = ES_OMBA_DECODER_CREATED;
  ES_OmbaBitReader_Bind(&dec->reader, &stream->buffer.cursor, &stream->buffer.end, fetch, stream);
  ES_OmbaDecoder_Attach(&dec->base, nullptr);
  return &dec->base;
}

void ES_OmbaDecoder_Attach(ES_Encoder* decoder, const ES_SinkSpec*) {
  decoder->ops = {selectDescriptor, releaseDescriptor,   beginPass, endPass,
                  getLine,          ES_Default_Reserved, putLine,   ES_Default_Unsupported,
                  destroy};
}

// An ERROR state is kept, and a page still decoding becomes DONE.
int32_t ES_OmbaDecoder_AbortPage(ES_Encoder* decoder) {
  ES_OmbaDecoder* dec = self(decoder);
  dropLines(dec);
  dec->pageOpen = 0;
  if (dec->state == ES_OMBA_DECODER_DECODING) dec->state = ES_OMBA_DECODER_DONE;
  return closeStreams(dec);
}

int64_t ES_OmbaDecoder_GetBytesUsed(const ES_Encoder* decoder) {
  return reinterpret_cast<const ES_OmbaDecoder*>(decoder)->bytesUsed;
}

int32_t ES_OmbaDecoder_GetState(const ES_Encoder* decoder) {
  return reinterpret_cast<const ES_OmbaDecoder*>(decoder)->state;
}
