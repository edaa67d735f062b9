/*
 * Formats CMYK pages for plane-separated output. The create checks the spec, then builds a
 * sub-stream set and an Omba encoder in its plane form, which codes each page into one stream per
 * plane. Each pass runs beginPass, then putLine for every row, then endPass. endPass reads the
 * byte count each plane stream will send, builds the 36-byte big-endian header from the paper
 * code, page size, tag flag and those counts, writes it as a record and sends the stream. The
 * record holds the shared state: the spec copy, the page and pass state, the page counter and the
 * resolutions the paper code is derived from.
 */
#include "EdgeSink/Formatter/src/ES_EdgeSinkOmbaSep.h"

#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"
#include "EdgeSink/Formatter/src/ES_Paper.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_FormatterOperations.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkOmbaSep";
// Each LINE_ value is the code passed to the error reports, one for each point of refusal.
constexpr int32_t LINE_CREATE_REFUSED = 144;
constexpr int32_t LINE_NOT_OMBA = 240;
constexpr int32_t LINE_CODEC = 276;
constexpr int32_t LINE_BITS = 281;
constexpr int32_t LINE_TAG_MODE = 285;
constexpr int32_t LINE_TYPE = 289;
constexpr int32_t LINE_NO_PAGE = 347;
constexpr int32_t LINE_PLANE_TOO_LARGE = 352;
constexpr int32_t LINE_HEADER = 360;

constexpr int32_t PLANE_FORM = 1;  // the Omba encoder's codec parameter for its plane form

// Recovers this formatter's record from its embedded base; every operation here starts with it.
ES_EdgeSinkOmbaSep* self(ES_Formatter* formatter) {
  return ES_Formatter_Record<ES_EdgeSinkOmbaSep>(formatter);
}

// Stores value big-endian in four bytes; e.g. a width of 4961 (0x1361) goes out as 00 00 13 61.
void putWord(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// The checks of a page descriptor in their order; the line of the first
// failure, or 0.
int32_t checkDescriptor(const ES_PageDescriptor& d) {
  // Only 8-bit components, tag mode 0 or 2 and pixel type 4 pass; when several checks fail, this
  // order decides which code is reported.
  if (d.bitsPerComponent != 8) return LINE_BITS;
  if (d.tagMode != 0 && d.tagMode != 2) return LINE_TAG_MODE;
  if (d.pixelFormat.type != 4) return LINE_TYPE;
  return 0;
}

int32_t checkSpec(const ES_SinkSpec* spec) {
  // The codec is checked before the descriptor, and only descriptor 0 is checked here.
  if (spec->codecId != ES_ENCODER_OMBA) return LINE_CODEC;
  return checkDescriptor(spec->descriptor0);
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  ES_EdgeSinkOmbaSep* f = self(formatter);
  // The counter moves before any check, so a refused pass still counts; endPass reports
  // pageCounter - 1, numbering pages from 0.
  ++f->pageCounter;
  // The pass size and format are kept before the page check; endPass builds the header from this
  // pass's width and height.
  ES_FormatterPass_Keep(&f->pass, width, height, pixelFormat);
  if (!ES_FormatterPage_Require(&f->page, f->services, MODULE, LINE_NO_PAGE)) return -1;
  // The create checks descriptor 0 only; a page on descriptor 1 is checked here.
  const int32_t refused =
      checkDescriptor(f->page.flag != 0 ? f->spec.descriptor1 : f->spec.descriptor0);
  if (refused != 0) {
    ES_ReportFatalError(f->services, MODULE, refused);
    return -1;
  }
  // A nonzero result from choosing the pass format refuses the pass; the stream and encoder are
  // opened only after every check.
  if (ES_FormatterPass_Choose(&f->pass, &f->page, width, height, pixelFormat) != 0) return -1;
  // A nonzero open result goes back to the caller unchanged.
  const int32_t opened = ES_EdgeSink_OpenStream(f->stream, buffer, size, outputHandles);
  if (opened != 0) return opened;
  // The encoder's result is the pass result; from here lines go to it through putLine.
  return f->encoder->ops.BeginPass(f->encoder, width, height, pixelFormat);
}

int32_t endPass(ES_Formatter* formatter) {
  ES_EdgeSinkOmbaSep* f = self(formatter);
  // The encoder finishes the planes before any size is read; a negative result stops the page with
  // no header written.
  if (f->encoder->ops.EndPass(f->encoder) < 0) return -1;
  int64_t coded[4];
  // The coded sizes go only to the message; the header takes the stream sizes below instead.
  ES_OmbaEncoder_GetPlaneSizes(f->encoder, coded);
  ES_ReportMessage(f->services, "Page(%d), Omba-Sep, %lld, %lld, %lld, %lld byte\n",
                   f->pageCounter - 1, static_cast<long long>(coded[0]),
                   static_cast<long long>(coded[1]), static_cast<long long>(coded[2]),
                   static_cast<long long>(coded[3]));
  // What each plane stream will send, fill bytes included.
  int64_t planeBytes[ES_OMBASEP_PLANES] = {0, 0, 0, 0};
  for (int32_t i = 0; i < ES_OMBASEP_PLANES; ++i) {
    ES_Stream* plane = ES_SubStreamSet_GetPlane(f->stream, i);
    // A plane the sub-stream set does not return counts as 0 bytes in the header.
    planeBytes[i] = plane != nullptr ? plane->ops.Size(plane, ES_SIZE_POSITION) : 0;
  }
  uint8_t header[ES_OMBASEP_HEADER_BYTES];
  const int32_t width = f->pass.width;
  const int32_t height = f->pass.height;
  // The paper code is derived from the resolutions and the page's size in pixels.
  const uint8_t paper = ES_Paper_GetCode(f->xResolution, f->yResolution, width, height);
  // Building fails when a plane count is negative or above UINT32_MAX; the page then ends with no
  // header written.
  if (!ES_OmbaSepHeader_Build(header, paper, width, height, f->page.tagModeLow, planeBytes)) {
    ES_ReportFatalError(f->services, MODULE, LINE_PLANE_TOO_LARGE);
    return -1;
  }
  if (!ES_EdgeSink_WriteRecord(f->stream, header, ES_OMBASEP_HEADER_BYTES, true)) {
    ES_ReportFatalError(f->services, MODULE, LINE_HEADER);
    return -1;
  }
  // The result of Send is the result of the pass.
  return f->stream->ops.Send(f->stream);
}

int32_t putLine(ES_Formatter* formatter, ES_SpanLine* line) {
  ES_EdgeSinkOmbaSep* f = self(formatter);
  // The encoder returns a refused line to the pool itself.
  return static_cast<int32_t>(f->encoder->ops.PutLine(f->encoder, line));
}

}  // namespace

bool ES_OmbaSepHeader_Build(uint8_t out[ES_OMBASEP_HEADER_BYTES], uint8_t paperCode,
                            int32_t width, int32_t height, int32_t tagModeLow,
                            const int64_t planeBytes[ES_OMBASEP_PLANES]) {
  // All four counts are checked before any byte of out is written, so a refused header leaves out
  // unchanged.
  for (int32_t i = 0; i < ES_OMBASEP_PLANES; ++i)
    if (planeBytes[i] < 0 || planeBytes[i] > static_cast<int64_t>(UINT32_MAX)) return false;
  putWord(out, paperCode);
  putWord(out + 4, static_cast<uint32_t>(width));
  putWord(out + 8, static_cast<uint32_t>(height));
  // Word 3 is always 1, and word 4 is 3 when tagModeLow is 0, else 0; e.g. an untagged 4961 by
  // 7016 page gives words paper, 4961, 7016, 1, 3, then the four counts at bytes 20 to 35.
  putWord(out + 12, 1);
  putWord(out + 16, tagModeLow == 0 ? 3 : 0);
  for (int32_t i = 0; i < ES_OMBASEP_PLANES; ++i)
    putWord(out + 20 + 4 * i, static_cast<uint32_t>(planeBytes[i]));
  return true;
}

ES_Formatter* ES_EdgeSinkOmbaSep_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t,
                                        ES_WriteCallback callback, int32_t xResolution,
                                        int32_t yResolution, SIF_Services* services) {
  // A null spec or pool gives null with no report; a refused spec is reported through
  // ES_EdgeSink_Refused.
  if (spec == nullptr || pool == nullptr) return nullptr;
  if (ES_EdgeSink_Refused(services, MODULE, checkSpec(spec), LINE_CREATE_REFUSED)) return nullptr;
  auto* f =
      static_cast<ES_EdgeSinkOmbaSep*>(ES_EdgeSink_NewRecord(services, sizeof(ES_EdgeSinkOmbaSep)));
  if (f == nullptr) return nullptr;
  f->spec = *spec;
  f->services = services;
  f->pool = pool;
  f->xResolution = xResolution;
  f->yResolution = yResolution;
  // The page state starts released, as no page is set yet.
  ES_FormatterPage_Release(&f->page);
  const int64_t size = ES_EdgeSink_StreamSize(spec, pool);
  // A stream size of 0 or below makes no stream, and the record is freed.
  f->stream = size > 0 ? ES_Stream_Create(ES_STREAM_SUBSTREAMS, size, pool->bytesPerPixel,
                                          callback, services)
                       : nullptr;
  if (f->stream == nullptr) {
    SIF_Services_Free(services, f);
    return nullptr;
  }
  // The encoder codes into the sub-stream set in its plane form; when it cannot be made, the
  // stream and the record are destroyed together.
  f->encoder =
      ES_EdgeSink_CreateEncoder(&f->spec, ES_ENCODER_OMBA, PLANE_FORM, pool, f->stream, services);
  if (f->encoder == nullptr) {
    ES_EdgeSink_DestroyParts(services, f, nullptr, f->stream);
    return nullptr;
  }
  f->pageCounter = 0;
  ES_EdgeSinkOmbaSep_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkOmbaSep_Attach(ES_Formatter* formatter) {
  ES_EdgeSinkOmbaSep* f = self(formatter);
  f->base.ops = ES_Formatter_EncoderOps<ES_EdgeSinkOmbaSep>(
      ES_Formatter_StartJob<ES_EdgeSinkOmbaSep>, ES_EdgeSink_NoEnd, beginPass, endPass, putLine);
  // The create refuses other codecs, so the error branch is reached only for a record whose spec
  // holds another codec.
  if (f->spec.codecId == ES_ENCODER_OMBA)
    ES_Encoder_Attach(f->encoder, &f->spec);
  else
    ES_ReportFatalError(f->services, MODULE, LINE_NOT_OMBA);
  ES_Stream_Attach(f->stream, ES_STREAM_SUBSTREAMS);
}
