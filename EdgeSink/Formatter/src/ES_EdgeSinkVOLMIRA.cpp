/*
 * Writes a raster printer job through one direct stream and the delta-row encoder. beginPass
 * checks the renderer's pixel format, opens the stream on the pass buffer, starts the encoder,
 * sends the prologue once per job and then the page-begin record. putLine passes each line to the
 * encoder while a pass is open, and endPass ends the encoder, checks the line count and sends the
 * page end. Small records are built in one record buffer and leave through sendRecord, which
 * flushes the stream. inPass gates putLine and endPass, and prologueSent ties the job-end record
 * to a job whose prologue went out.
 */
#include "EdgeSink/Formatter/src/ES_EdgeSinkVOLMIRA.h"

#include "EdgeSink/Codec/src/ES_VOLMIRAEncoder.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_FormatterOperations.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_StreamBase.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkVOLMIRA";
// These numbers are passed with MODULE to ES_ReportFatalError to tell its failure sites apart.
constexpr int32_t LINE_CODEC = 152;
constexpr int32_t LINE_PIXEL_FORMAT = 326;
constexpr int32_t LINE_RECORD = 341;
constexpr int32_t LINE_LINES = 372;

ES_EdgeSinkVOLMIRA* self(ES_Formatter* formatter) {
  return ES_Formatter_Record<ES_EdgeSinkVOLMIRA>(formatter);
}

// The record buffer goes out with Write then Flush and returns to its start.
// 0, or -1 when the record did not leave whole.
int32_t sendRecord(ES_EdgeSinkVOLMIRA* f) {
  ES_RecordBuffer* r = &f->records;
  const bool sent =
      ES_RecordBuffer_Send(r, f->stream, false) && f->stream->ops.Flush(f->stream) == 0;
  // The buffer is reset whether or not the send worked, so a failed record never rides along with
  // the next one.
  ES_RecordBuffer_Reset(r);
  if (!sent) {
    ES_ReportFatalError(f->services, MODULE, LINE_RECORD);
    return -1;
  }
  return 0;
}

// One tag byte, then the value through ES_RecordBuffer_Put32; putItem8 below does the same with
// one value byte.
void putItem32(ES_RecordBuffer* r, uint32_t tag, uint32_t value) {
  ES_RecordBuffer_Put8(r, tag);
  ES_RecordBuffer_Put32(r, value);
}

void putItem8(ES_RecordBuffer* r, uint32_t tag, uint32_t value) {
  ES_RecordBuffer_Put8(r, tag);
  ES_RecordBuffer_Put8(r, value);
}

// Sends two records: the text prologue (escape, PJL lines, then "B"), then the job-begin record.
// An x resolution of 400 selects NORMAL quality and 400 in the record; any other value, such as
// 600, selects BEST and 800.
int32_t sendPrologue(ES_EdgeSinkVOLMIRA* f) {
  ES_RecordBuffer* r = &f->records;
  ES_RecordBuffer_Put8(r, 0x1B);
  ES_RecordBuffer_PutText(r, "%-12345X@PJL COMMENT DNAME=Dummy\n");
  ES_RecordBuffer_PutText(r, "@PJL SET MEDIATYPE=PLAIN\n");
  ES_RecordBuffer_PutText(r, f->xResolution == 400 ? "@PJL SET PRINTQUALITY=NORMAL\n"
                                                   : "@PJL SET PRINTQUALITY=BEST\n");
  ES_RecordBuffer_PutText(r, "@PJL ENTER LANGUAGE=VOLMIRA\n");
  ES_RecordBuffer_PutText(r, "B");
  // When the text record fails, the job-begin record is not built.
  if (sendRecord(f) != 0) return -1;
  const uint32_t resolution = f->xResolution == 400 ? 400 : 800;
  ES_RecordBuffer_Put8(r, 0x30);
  ES_RecordBuffer_Put8(r, 0x02);
  ES_RecordBuffer_Put8(r, 0x00);
  ES_RecordBuffer_Put16(r, resolution);
  ES_RecordBuffer_Put8(r, 0x01);
  ES_RecordBuffer_Put16(r, resolution);
  return sendRecord(f);
}

// The orientation item 0x03 is 1 only when the page is wider than tall: 7000 by 5000 gives 1, and
// a square page gives 0. Items 0x08 to 0x0D are fixed values; 0x0A to 0x0D are each 30.
int32_t sendPageBegin(ES_EdgeSinkVOLMIRA* f) {
  ES_RecordBuffer* r = &f->records;
  ES_RecordBuffer_Put8(r, 0x40);
  ES_RecordBuffer_Put8(r, 0x0F);
  putItem32(r, 0x00, static_cast<uint32_t>(f->width));
  putItem32(r, 0x01, static_cast<uint32_t>(f->height));
  putItem8(r, 0x02, 2);
  putItem8(r, 0x03, f->width > f->height ? 1 : 0);
  putItem8(r, 0x04, 0);
  putItem8(r, 0x05, 2);
  putItem8(r, 0x06, 0);
  putItem8(r, 0x07, 16);
  putItem32(r, 0x08, 2100);
  putItem32(r, 0x09, 2970);
  for (uint32_t tag = 0x0A; tag <= 0x0D; ++tag) putItem32(r, tag, 30);
  ES_RecordBuffer_Put8(r, 0x80);
  ES_RecordBuffer_Put16(r, 1);
  return sendRecord(f);
}

// Ends the stream's part of a pass: the window returns to the stream's own
// buffer, so that nothing written later (the job end) lands in the pass buffer.
// ok: the pending bytes are delivered first; else they are dropped.
int32_t endStreamPass(ES_EdgeSinkVOLMIRA* f, bool ok) {
  // inPass is cleared first, so putLine and endPass refuse further calls even when the send fails.
  f->inPass = 0;
  if (ok) return f->stream->ops.Send(f->stream);
  // On failure the pending bytes are not sent, and the result is always -1.
  ES_StreamBase_UseOwnWindow(f->stream);
  return -1;
}

int32_t startJob(ES_Formatter* formatter, int32_t*, int32_t) {
  ES_EdgeSinkVOLMIRA* f = self(formatter);
  f->pageCounter = 0;
  f->prologueSent = 0;
  return 0;
}

int32_t endJob(ES_Formatter* formatter, int32_t) {
  ES_EdgeSinkVOLMIRA* f = self(formatter);
  // A job whose prologue never went out ends with no record and returns 0.
  if (f->prologueSent == 0) return 0;
  // Cleared before sending, so a failed job end is not repeated by a second endJob.
  f->prologueSent = 0;
  ES_RecordBuffer* r = &f->records;
  // The reset drops any bytes left over from a failed page before the job-end record is built.
  ES_RecordBuffer_Reset(r);
  ES_RecordBuffer_Put8(r, 0x31);
  ES_RecordBuffer_Put8(r, 0x00);
  ES_RecordBuffer_Put8(r, 0x1B);
  ES_RecordBuffer_PutText(r, "%-12345X");
  return sendRecord(f) != 0 ? 1 : 0;
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  ES_EdgeSinkVOLMIRA* f = self(formatter);
  // Cleared first so that a refused pass leaves putLine and endPass refusing.
  f->inPass = 0;
  if (pixelFormat != nullptr) f->passFormat = *pixelFormat;
  ++f->pageCounter;
  ES_RecordBuffer_Reset(&f->records);
  f->width = width;
  f->height = height;
  f->linesReceived = 0;
  // The codes carry bytes 2, 1 and 0 of each 4-byte pixel: red, green and blue
  // only in the renderer's layout {2 or 3, 4, 2, 1}.
  if (pixelFormat == nullptr || (pixelFormat->type != 2 && pixelFormat->type != 3) ||
      pixelFormat->bytesPerPixel != 4 || pixelFormat->fourthByte != 2 ||
      pixelFormat->order != 1) {
    ES_ReportFatalError(f->services, MODULE, LINE_PIXEL_FORMAT);
    return -1;
  }
  // The encoder is told the pixels are 3 bytes, keeping the renderer's type.
  f->encoderFormat = {pixelFormat->type, 3, 0, 0};
  const int32_t opened = ES_EdgeSink_OpenStream(f->stream, buffer, size, outputHandles);
  if (opened != 0) return opened;
  const int32_t begun = f->encoder->ops.BeginPass(f->encoder, width, height, &f->encoderFormat);
  if (begun != 0) {
    // On encoder refusal the stream returns to its own window, and the encoder's own code is
    // returned.
    endStreamPass(f, false);
    return begun;
  }
  if (f->prologueSent == 0) {
    // On failure prologueSent stays 0, so the next pass tries the prologue again and endJob writes
    // no job end.
    if (sendPrologue(f) != 0) return endStreamPass(f, false);
    f->prologueSent = 1;
  }
  if (sendPageBegin(f) != 0) return endStreamPass(f, false);
  f->inPass = 1;
  return 0;
}

int32_t endPass(ES_Formatter* formatter) {
  ES_EdgeSinkVOLMIRA* f = self(formatter);
  if (f->inPass == 0) return -1;
  const int64_t ended = f->encoder->ops.EndPass(f->encoder);
  if (ended != 0) {
    endStreamPass(f, false);
    return static_cast<int32_t>(ended);
  }
  // The encoder has already ended here. Example: height 100 with 99 putLine calls is reported, the
  // page end is not written, and -1 is returned.
  if (f->linesReceived != f->height) {
    ES_ReportFatalError(f->services, MODULE, LINE_LINES);
    return endStreamPass(f, false);
  }
  ES_RecordBuffer_Put8(&f->records, 0x41);
  ES_RecordBuffer_Put8(&f->records, 0x00);
  if (sendRecord(f) != 0) return endStreamPass(f, false);
  // Any nonzero result from Send becomes -1.
  return endStreamPass(f, true) != 0 ? -1 : 0;
}

int32_t putLine(ES_Formatter* formatter, ES_SpanLine* line) {
  ES_EdgeSinkVOLMIRA* f = self(formatter);
  if (f->inPass == 0) {
    // Outside a pass the encoder never sees the line, so it goes back to the pool here.
    if (line != nullptr) ES_LinePool_PutLine(f->pool, line);
    return -1;
  }
  const int64_t result = f->encoder->ops.PutLine(f->encoder, line);
  // Counted whether or not the encoder accepted the line, so a failing line still counts toward
  // endPass's check.
  ++f->linesReceived;
  return static_cast<int32_t>(result);
}

// Slots taken from the operations formatters share.
constexpr auto getLine = ES_Formatter_ChainLine<ES_EdgeSinkVOLMIRA>;
constexpr auto destroy = ES_Formatter_Destroy<ES_EdgeSinkVOLMIRA>;

}  // namespace

ES_Formatter* ES_EdgeSinkVOLMIRA_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t,
                                        ES_WriteCallback callback, int32_t xResolution, int32_t,
                                        SIF_Services* services) {
  // The primary flag and y resolution are not used; a missing spec or pool gives NULL without a
  // report.
  if (spec == nullptr || pool == nullptr) return nullptr;
  // Only the delta-row encoder's table fills the encoder's slots.
  if (spec->codecId != ES_ENCODER_DELTAROW) {
    ES_ReportFatalError(services, MODULE, LINE_CODEC);
    return nullptr;
  }
  auto* f =
      static_cast<ES_EdgeSinkVOLMIRA*>(ES_EdgeSink_NewRecord(services, sizeof(ES_EdgeSinkVOLMIRA)));
  if (f == nullptr) return nullptr;
  f->spec = *spec;
  f->services = services;
  f->pool = pool;
  f->xResolution = xResolution;
  const int64_t size = ES_Encoder_GetLinesHeld(spec) * ES_EdgeSink_PoolLineBytes(pool);
  // The window holds the lines the encoder keeps: for example, 2 lines of 4000 bytes give an
  // 8000-byte window. A size of 0 or less means no stream and NULL.
  f->stream = size > 0 ? ES_Stream_Create(ES_STREAM_DIRECT, size, 1, callback, services) : nullptr;
  if (f->stream == nullptr) {
    SIF_Services_Free(services, f);
    return nullptr;
  }
  f->encoder = ES_VOLMIRAEncoder_Create(pool, f->stream, nullptr, services);
  if (f->encoder == nullptr) {
    // Goes through ES_EdgeSink_DestroyParts with no encoder, passing the record and the stream
    // made so far.
    ES_EdgeSink_DestroyParts(services, f, nullptr, f->stream);
    return nullptr;
  }
  f->pageCounter = 0;
  ES_RecordBuffer_Reset(&f->records);
  ES_EdgeSinkVOLMIRA_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkVOLMIRA_Attach(ES_Formatter* formatter) {
  ES_EdgeSinkVOLMIRA* f = self(formatter);
  f->base.ops = {startJob,          endJob,    ES_EdgeSink_NoStartPage,
                 ES_EdgeSink_NoEnd, beginPass, endPass,
                 getLine,           putLine,   destroy};
  // The encoder's slots are filled by the spec's codec id; the stream's by the direct kind.
  ES_Encoder_Attach(f->encoder, &f->spec);
  ES_Stream_Attach(f->stream, ES_STREAM_DIRECT);
}
