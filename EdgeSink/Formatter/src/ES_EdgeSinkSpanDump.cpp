/*
 * Writes each pass of a job as a diagnostic dump through one direct stream. startJob resets the
 * page count and the job-start flag. beginPass opens the stream on the pass buffer, writes the
 * three-word job start once per job, then writes the 27-word pass head. putLine writes each line's
 * span entries and, when the line has them, its pixels; endPass closes and sends the stream. Every
 * number goes out as a big-endian 32-bit word, and endJob flushes only when a pass was counted in
 * the job.
 */
#include "EdgeSink/Formatter/src/ES_EdgeSinkSpanDump.h"

#include <algorithm>
#include <cstring>

#include "EdgeSink/src/ES_FormatterOperations.h"
#include "services/SIF_Services.h"

namespace {

ES_EdgeSinkSpanDump* self(ES_Formatter* formatter) {
  return ES_Formatter_Record<ES_EdgeSinkSpanDump>(formatter);
}

// Most significant byte first: 800 (0x320) becomes 00 00 03 20.
void putWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Zero bytes count as success without a stream call; otherwise the write succeeds only when the
// stream takes every byte.
bool write(ES_EdgeSinkSpanDump* f, const void* data, int64_t bytes) {
  return bytes == 0 || f->stream->ops.Write(f->stream, data, bytes) == bytes;
}

// Packs the words into one stack buffer and writes them in a single call; the callers pass 3, 2 or
// 27 words, within the 32-word buffer.
bool writeWords(ES_EdgeSinkSpanDump* f, const int32_t* words, int32_t count) {
  uint8_t bytes[4 * 32];
  for (int32_t i = 0; i < count; ++i) putWord(bytes + 4 * i, static_cast<uint32_t>(words[i]));
  return write(f, bytes, 4 * static_cast<int64_t>(count));
}

int32_t startJob(ES_Formatter* formatter, int32_t*, int32_t) {
  ES_EdgeSinkSpanDump* f = self(formatter);
  f->pageCounter = 0;
  f->jobStartWritten = 0;
  return 0;
}

int32_t endJob(ES_Formatter* formatter, int32_t) {
  ES_EdgeSinkSpanDump* f = self(formatter);
  // The flush happens only when a pass was counted in this job; a flush failure makes the job end
  // return 1.
  if (f->pageCounter > 0 && f->stream->ops.Flush(f->stream) != 0) return 1;
  return 0;
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  ES_EdgeSinkSpanDump* f = self(formatter);
  // The pixel buffer is read width pixels wide: the pool's lines must hold them.
  if (pixelFormat == nullptr || width < 0 || height < 0 ||
      ES_LinePool_Fits(f->pool, width, pixelFormat->bytesPerPixel) == 0)
    return -1;
  // The page is counted before the stream opens, so a pass whose open fails still makes endJob
  // flush.
  ++f->pageCounter;
  f->passFormat = *pixelFormat;
  f->width = width;
  f->height = height;
  f->lines = 0;
  // For example, a width of 100 at 4 bytes per pixel gives 400 bytes per line.
  f->lineBytes = static_cast<int64_t>(width) * pixelFormat->bytesPerPixel;
  const int32_t opened = ES_EdgeSink_OpenStream(f->stream, buffer, size, outputHandles);
  if (opened != 0) return opened;
  // The renderer's extra word carries no boxes: every class gets the whole page.
  for (int32_t k = 0; k < 4; ++k) {
    f->boxes[0][k] = 0;
    f->boxes[1][k] = 0;
    f->boxes[2][k] = width - 1;
    f->boxes[3][k] = height - 1;
  }
  // The job start goes out once, ahead of the first pass head; its -1 word is written as FF FF FF
  // FF.
  if (f->jobStartWritten == 0) {
    const int32_t start[3] = {-1, f->xResolution, f->yResolution};
    if (!writeWords(f, start, 3)) return -1;
    f->jobStartWritten = 1;
  }
  // Seven head words plus four boxes of five words each make the 27 words written below.
  int32_t words[7 + 20];
  const int32_t head[7] = {pixelFormat->type,
                           pixelFormat->bytesPerPixel,
                           pixelFormat->fourthByte,
                           pixelFormat->order,
                           width,
                           height,
                           f->tagBits};
  std::memcpy(words, head, sizeof(head));
  for (int32_t k = 0; k < 4; ++k) {
    int32_t* box = words + 7 + 5 * k;
    box[1] = f->boxes[0][k];
    box[2] = f->boxes[1][k];
    box[3] = f->boxes[2][k];
    box[4] = f->boxes[3][k];
    // The empty flag is set when any coordinate is -1; with the whole-page boxes above, this
    // happens only for a width or height of 0, where last x or last y becomes -1.
    box[0] = (box[1] == -1 || box[2] == -1 || box[3] == -1 || box[4] == -1) ? 1 : 0;
  }
  return writeWords(f, words, 27) ? 0 : -1;
}

int32_t endPass(ES_Formatter* formatter) {
  ES_EdgeSinkSpanDump* f = self(formatter);
  // Close and Send both run; a close error is returned in preference to the send's result.
  const int32_t closed = f->stream->ops.Close(f->stream);
  const int32_t sent = f->stream->ops.Send(f->stream);
  return closed != 0 ? closed : sent;
}

// A line of some literal spans holds only their pixels: the rest of its
// buffer (under solid spans, past the last span) is cleared to zeros so that
// the dump does not carry what the buffer held before. Spans lie in order
// along the line.
void clearOutsideLiteralSpans(const ES_EdgeSinkSpanDump* f, ES_SpanLine* line) {
  // done marks the first byte not yet settled. Gaps before each literal span are zeroed and done
  // moves past the span, keeping its pixels. Example: 4 bytes per pixel, lineBytes 40, one literal
  // span x 2..4: bytes 0-7 are cleared, 8-19 are kept, 20-39 are cleared.
  const int64_t bytesPerPixel = f->passFormat.bytesPerPixel;
  int64_t done = 0;
  auto clearTo = [&](int64_t end) {
    // The clamp keeps every clear inside the line's lineBytes.
    end = std::min(end, f->lineBytes);
    if (end > done) std::memset(line->pixels + done, 0, static_cast<size_t>(end - done));
    done = std::max(done, end);
  };
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& span = line->spans[i];
    if ((span.flags & ES_SPAN_LITERAL) == 0) continue;
    // A negative first x is treated as 0, so the gap starts at the buffer's start.
    clearTo(std::max<int64_t>(span.x0, 0) * bytesPerPixel);
    done = std::max(done, (static_cast<int64_t>(span.x1) + 1) * bytesPerPixel);
  }
  clearTo(f->lineBytes);
}

int32_t putLineSteps(ES_EdgeSinkSpanDump* f, ES_SpanLine* line) {
  // Line head: the span count, then the pixel-data flag.
  const int32_t head[2] = {line->spanCount, line->pixelData};
  if (!writeWords(f, head, 2)) return 1;
  // Entries are gathered ES_SPANDUMP_BATCH at a time (16,000 bytes) so the stream sees one write
  // per batch.
  uint8_t batch[ES_SPANDUMP_BATCH * ES_SPANDUMP_ENTRY_BYTES];
  int32_t inBatch = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& span = line->spans[i];
    uint8_t* entry = batch + ES_SPANDUMP_ENTRY_BYTES * inBatch;
    putWord(entry, span.flags);
    // Both x values go through int32_t, so a negative coordinate keeps its sign in the dump.
    putWord(entry + 4, static_cast<uint32_t>(static_cast<int32_t>(span.x0)));
    putWord(entry + 8, static_cast<uint32_t>(static_cast<int32_t>(span.x1)));
    // The solid colour's four bytes are copied as they lie in memory, without reordering.
    if ((span.flags & ES_SPAN_LITERAL) != 0)
      std::memset(entry + 12, 0, 4);
    else
      std::memcpy(entry + 12, span.value.color, 4);
    if (++inBatch == ES_SPANDUMP_BATCH) {
      if (!write(f, batch, sizeof(batch))) return 2;
      inBatch = 0;
    }
  }
  // The return codes 1 to 4 tell which write step failed.
  if (inBatch > 0 && !write(f, batch, static_cast<int64_t>(inBatch) * ES_SPANDUMP_ENTRY_BYTES))
    return 3;
  if (line->pixelData != ES_PIXELS_NONE) {
    // A line flagged ES_PIXELS_ALL goes out untouched; any other line with pixels is cleared
    // outside its literal spans first.
    if (line->pixelData != ES_PIXELS_ALL) clearOutsideLiteralSpans(f, line);
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    // Pads to a multiple of 4 bytes: a lineBytes of 30 gives 2 zero bytes, 32 gives none.
    const int64_t padding = (4 - f->lineBytes % 4) % 4;
    if (!write(f, line->pixels, f->lineBytes) || !write(f, zeros, padding)) return 4;
  }
  return 0;
}

int32_t putLine(ES_Formatter* formatter, ES_SpanLine* line) {
  ES_EdgeSinkSpanDump* f = self(formatter);
  // A null line returns 1 without touching the pool. Any other line goes back to the pool even
  // when its write failed, and only fully written lines are counted.
  if (line == nullptr) return 1;
  const int32_t result = putLineSteps(f, line);
  ES_LinePool_PutLine(f->pool, line);
  if (result == 0) ++f->lines;
  return result;
}

int32_t destroy(ES_Formatter* formatter) {
  ES_EdgeSinkSpanDump* f = self(formatter);
  // Frees the pool reference and the record even when the stream's Destroy fails; that failure
  // only makes the result 1.
  const int32_t result = f->stream->ops.Destroy(f->stream) != 0 ? 1 : 0;
  // The pool reference the formatter was given (it has no encoder to hold it).
  ES_LinePool_Release(f->pool);
  SIF_Services_Free(f->services, f);
  return result;
}

// Slots taken from the operations formatters share.
constexpr auto getLine = ES_Formatter_PoolLine<ES_EdgeSinkSpanDump>;

}  // namespace

ES_Formatter* ES_EdgeSinkSpanDump_Create(const ES_SinkSpec*, ES_LinePool* pool, int32_t,
                                         ES_WriteCallback callback, int32_t xResolution,
                                         int32_t yResolution, SIF_Services* services) {
  // The spec and the primary flag are not used; NULL comes back when the pool is missing or when
  // the record or the stream cannot be made.
  if (pool == nullptr) return nullptr;
  auto* f = static_cast<ES_EdgeSinkSpanDump*>(
      ES_EdgeSink_NewRecord(services, sizeof(ES_EdgeSinkSpanDump)));
  if (f == nullptr) return nullptr;
  // No window of its own: the window is the pass buffer given to Open.
  f->stream = ES_Stream_Create(ES_STREAM_DIRECT, 0, 1, callback, services);
  if (f->stream == nullptr) {
    SIF_Services_Free(services, f);
    return nullptr;
  }
  f->services = services;
  f->pool = pool;
  f->xResolution = xResolution;
  f->yResolution = yResolution;
  f->tagBits = ES_SPANDUMP_TAG_BITS;
  ES_EdgeSinkSpanDump_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkSpanDump_Attach(ES_Formatter* formatter) {
  ES_EdgeSinkSpanDump* f = self(formatter);
  // Page start and end take the shared ES_EdgeSink_No entries; the line slots are the pool's
  // getLine and the putLine above.
  f->base.ops = {startJob,          endJob,    ES_EdgeSink_NoStartPage,
                 ES_EdgeSink_NoEnd, beginPass, endPass,
                 getLine,           putLine,   destroy};
  ES_Stream_Attach(f->stream, ES_STREAM_DIRECT);
}
