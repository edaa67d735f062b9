/*
 * Builds the Omba formatter on a record it shares with the Mirol image form: one stream and one
 * compressing encoder made from a copy of the spec, plus page and pass state. Create checks the
 * spec and picks the stream kind from the chain and codec, Make builds the stream and then the
 * encoder, and AttachPasses fills the operations and re-attaches encoder and stream. On each pass
 * BeginPass requires a started page, chooses the pass format and opens the stream; for codec 1 it
 * then writes the header before the encoder begins. Lines go straight to the encoder. EndPass ends
 * the encoder's pass, writes codec 2's header straight to the output, and sends the page.
 */
#include "EdgeSink/Formatter/src/ES_EdgeSinkOmba.h"

#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"
#include "EdgeSink/Formatter/src/ES_OmbaPageHeader.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_FormatterOperations.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkOmba";
constexpr int32_t LINE_CREATE_REFUSED = 172;
constexpr int32_t LINE_CODEC = 320;
constexpr int32_t LINE_BITS_1 = 325;
constexpr int32_t LINE_BITS_0 = 329;
constexpr int32_t LINE_TAG_MODE_1 = 335;
constexpr int32_t LINE_TAG_MODE_0 = 341;
constexpr int32_t LINE_TYPE_0 = 350;
constexpr int32_t LINE_TYPE_1 = 358;
constexpr int32_t LINE_NO_PAGE = 418;

ES_EdgeSinkOmba* self(ES_Formatter* formatter) {
  return ES_Formatter_Record<ES_EdgeSinkOmba>(formatter);
}

// Only the low byte is checked: 0, 8 and 255 pass; e.g. 0x108 passes as 8, while 0x104 is refused.
bool tagModeTaken(int32_t tagModeWord) {
  const int32_t low = tagModeWord & 0xFF;
  return low == 0 || low == 8 || low == 255;
}

// The spec checks in their order; the line of the first failure, or 0.
int32_t checkSpec(const ES_SinkSpec* spec) {
  if (spec->codecId != ES_ENCODER_OMBA && spec->codecId != ES_ENCODER_TN21) return LINE_CODEC;
  if (spec->descriptor1.bitsPerComponent != 8) return LINE_BITS_1;
  if (spec->descriptor0.bitsPerComponent != 8) return LINE_BITS_0;
  if (!tagModeTaken(spec->descriptor1.tagMode)) return LINE_TAG_MODE_1;
  if (!tagModeTaken(spec->descriptor0.tagMode)) return LINE_TAG_MODE_0;
  const int32_t type0 = spec->descriptor0.pixelFormat.type;
  if (type0 < 0 || type0 > 4) return LINE_TYPE_0;
  const int32_t type1 = spec->descriptor1.pixelFormat.type;
  if (type1 < 0 || type1 > 4) return LINE_TYPE_1;
  return 0;
}

// Writes the page header through the stream: into the window ahead of the page
// data (codec 1), or straight to the output ahead of the data still held in the
// temporary file (codec 2). 0, or -1 when it did not go out whole.
int32_t writeHeader(ES_EdgeSinkOmba* f, bool out) {
  uint8_t header[ES_OMBA_HEADER_LONG];
  // Build returns the header's size: 0 means no header is written, which counts as success, and a
  // negative size is a failure.
  const int32_t size = ES_OmbaPageHeader_Build(header, f->pass.width, f->pass.height,
                                               f->page.tagModeLow, &f->pass.chosen);
  if (size < 0) return -1;
  if (size == 0) return 0;
  return ES_EdgeSink_WriteRecord(f->stream, header, size, out) ? 0 : -1;
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  return ES_EdgeSinkOmba_BeginPass(formatter, buffer, size, width, height, pixelFormat,
                                   outputHandles, true, MODULE, LINE_NO_PAGE);
}

int32_t endPass(ES_Formatter* formatter) { return ES_EdgeSinkOmba_EndPass(formatter, true); }

// The encoder's lines; 1 when it refuses one.
int32_t putLine(ES_Formatter* formatter, ES_SpanLine* line) {
  ES_EdgeSinkOmba* f = self(formatter);
  // Any negative result from the encoder becomes 1; every other result becomes 0.
  return f->encoder->ops.PutLine(f->encoder, line) < 0 ? 1 : 0;
}

}  // namespace

int32_t ES_EdgeSinkOmba_BeginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size,
                                  int32_t width, int32_t height, const ES_PixelFormat* pixelFormat,
                                  const int32_t* outputHandles, bool framed, const char* module,
                                  int32_t noPageLine) {
  ES_EdgeSinkOmba* f = self(formatter);
  // Counted before any check, so a refused pass still uses a number; EndPass reports pageCounter -
  // 1, e.g. the first page as Page(0).
  ++f->pageCounter;
  ES_FormatterPass_Keep(&f->pass, width, height, pixelFormat);
  if (!ES_FormatterPage_Require(&f->page, f->services, module, noPageLine)) return -1;
  if (ES_FormatterPass_Choose(&f->pass, &f->page, width, height, pixelFormat) != 0) return -1;
  const int32_t opened = ES_EdgeSink_OpenStream(f->stream, buffer, size, outputHandles);
  // A stream that cannot open returns its own result, and the encoder's pass is never begun.
  if (opened != 0) return opened;
  // The header goes first; the encoder's BeginPass writes nothing, so the
  // header stands before the page data whichever comes first, and a header that
  // cannot be written leaves no page begun in the encoder.
  if (framed && f->spec.codecId == ES_ENCODER_OMBA && writeHeader(f, false) != 0) return -1;
  return f->encoder->ops.BeginPass(f->encoder, width, height, pixelFormat);
}

int32_t ES_EdgeSinkOmba_EndPass(ES_Formatter* formatter, bool framed) {
  ES_EdgeSinkOmba* f = self(formatter);
  const int64_t bytes = f->encoder->ops.EndPass(f->encoder);
  // An encoder failure skips the message, the header and the send.
  if (bytes < 0) return -1;
  if (framed) {
    ES_ReportMessage(f->services, "Page(%d), Omba, %lld byte\n", f->pageCounter - 1,
                     static_cast<long long>(bytes));
    // Codec 2's header is built only now, when the encoder has ended the page, and goes straight
    // to the output ahead of the data the temporary file still holds.
    if (f->spec.codecId == ES_ENCODER_TN21 && writeHeader(f, true) != 0) return -1;
  }
  // The send's result is the result of the pass.
  return f->stream->ops.Send(f->stream);
}

ES_EdgeSinkOmba* ES_EdgeSinkOmba_Make(const ES_SinkSpec* spec, ES_LinePool* pool,
                                      int32_t streamKind, ES_WriteCallback callback,
                                      int32_t xResolution, int32_t yResolution,
                                      SIF_Services* services) {
  auto* f = static_cast<ES_EdgeSinkOmba*>(ES_EdgeSink_NewRecord(services, sizeof(ES_EdgeSinkOmba)));
  if (f == nullptr) return nullptr;
  f->services = services;
  f->pool = pool;
  f->spec = *spec;
  f->streamKind = streamKind;
  // The record starts with no page begun, so a pass before a page is refused.
  ES_FormatterPage_Release(&f->page);
  const int64_t size = ES_EdgeSink_StreamSize(spec, pool);
  // A stream size of zero or less makes no stream, and Make fails.
  f->stream = size > 0 ? ES_Stream_Create(streamKind, size, 1, callback, services) : nullptr;
  if (f->stream == nullptr) {
    SIF_Services_Free(services, f);
    return nullptr;
  }
  // Codec 1 always takes the single-stream form.
  const int32_t parameter = spec->codecId == ES_ENCODER_OMBA ? 0 : spec->codecParameter;
  f->encoder =
      ES_EdgeSink_CreateEncoder(&f->spec, spec->codecId, parameter, pool, f->stream, services);
  if (f->encoder == nullptr) {
    // On this failure the record and the stream are freed; there is no encoder to free.
    ES_EdgeSink_DestroyParts(services, f, nullptr, f->stream);
    return nullptr;
  }
  // Only the Tarn21 encoder is told the resolutions and the job context, the latter taken from the
  // record's own spec copy.
  if (spec->codecId == ES_ENCODER_TN21) {
    ES_TN21Encoder_SetResolution(f->encoder, xResolution, yResolution);
    ES_TN21Encoder_SetJobContext(f->encoder, f->spec.jobContext);
  }
  f->pageCounter = 0;
  return f;
}

ES_Formatter* ES_EdgeSinkOmba_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                     ES_WriteCallback callback, int32_t xResolution,
                                     int32_t yResolution, SIF_Services* services) {
  if (spec == nullptr || pool == nullptr) return nullptr;
  // checkSpec's nonzero line is reported and creation is refused.
  if (ES_EdgeSink_Refused(services, MODULE, checkSpec(spec), LINE_CREATE_REFUSED)) return nullptr;
  // The secondary chain (primary 0) always writes through a file write stream. On the primary
  // chain, codec 2 uses a temporary file so its header can go ahead of the data, and codec 1
  // writes directly.
  int32_t streamKind = ES_STREAM_DIRECT;
  if (primary == 0)
    streamKind = ES_STREAM_FILEWRITE;
  else if (spec->codecId == ES_ENCODER_TN21)
    streamKind = ES_STREAM_TEMPFILE;
  ES_EdgeSinkOmba* f =
      ES_EdgeSinkOmba_Make(spec, pool, streamKind, callback, xResolution, yResolution, services);
  if (f == nullptr) return nullptr;
  ES_EdgeSinkOmba_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkOmba_AttachPasses(ES_Formatter* formatter,
                                  decltype(ES_FormatterOps::BeginPass) beginPass,
                                  decltype(ES_FormatterOps::EndPass) endPass) {
  ES_EdgeSinkOmba* f = self(formatter);
  f->base.ops = ES_Formatter_EncoderOps<ES_EdgeSinkOmba>(
      ES_Formatter_StartJob<ES_EdgeSinkOmba>, ES_EdgeSink_NoEnd, beginPass, endPass, putLine);
  // The encoder's operations follow the spec's codec id, and the stream's follow the kind it was
  // made with.
  ES_Encoder_Attach(f->encoder, &f->spec);
  ES_Stream_Attach(f->stream, f->streamKind);
}

void ES_EdgeSinkOmba_Attach(ES_Formatter* formatter) {
  ES_EdgeSinkOmba_AttachPasses(formatter, beginPass, endPass);
}
