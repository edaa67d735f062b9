/*
 * Writes pages in a record-based printer format into a spool stream, either uncompressed through
 * the null encoder or coded by the Omba encoder in its single-stream form. Each pass collects
 * records in a buffer: the job header if no page has carried it out yet, then the page records.
 * endPass adds the image header once the coded length is known, sends the records, then writes the
 * trailer, flushes and sends. Every failure inside a pass goes through fail and dropPage, which
 * end the encoder's page and reset the stream's window and the records. headerSent is set only
 * after a page carrying the job header went out, and endJob writes the job end only then.
 */
#include "EdgeSink/Formatter/src/ES_EdgeSinkQPD.h"

#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"
#include "EdgeSink/Formatter/src/ES_Paper.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_FormatterOperations.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_StreamBase.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkQPD";
constexpr int32_t LINE_CREATE_REFUSED = 235;
constexpr int32_t LINE_STREAM = 252;
constexpr int32_t LINE_ENCODER = 273;
constexpr int32_t LINE_CODEC = 366;
constexpr int32_t LINE_BITS = 371;
constexpr int32_t LINE_TAG_MODE = 376;
constexpr int32_t LINE_TYPES = 384;
constexpr int32_t LINE_RESOLUTION = 392;
constexpr int32_t LINE_TYPE_1 = 427;
constexpr int32_t LINE_TYPE_0 = 454;
constexpr int32_t LINE_NO_PAGE = 516;
constexpr int32_t LINE_PASS_FORMAT = 522;
constexpr int32_t LINE_LINES = 571;
constexpr int32_t LINE_IMAGE_TOO_LONG = 583;
constexpr int32_t LINE_RECORDS = 590;
constexpr int32_t LINE_TRAILER = 598;
constexpr int32_t LINE_JOB_END = 640;

// Written in the job header's author line.
constexpr char AUTHOR[] = "pagekern";

ES_EdgeSinkQPD* self(ES_Formatter* formatter) {
  return ES_Formatter_Record<ES_EdgeSinkQPD>(formatter);
}

// The checks in their order; the line of the first failure, or 0.
int32_t checkSpec(const ES_SinkSpec* spec) {
  // Checks run in this order; the create reports the first that fails.
  if (spec->codecId != ES_ENCODER_NULL && spec->codecId != ES_ENCODER_OMBA) return LINE_CODEC;
  if (spec->descriptor1.bitsPerComponent != 8 || spec->descriptor0.bitsPerComponent != 8)
    return LINE_BITS;
  if (spec->descriptor1.tagMode != 0 || spec->descriptor0.tagMode != 0) return LINE_TAG_MODE;
  const int32_t type0 = spec->descriptor0.pixelFormat.type;
  // Refused only when descriptor 0 is not a colour type (2 to 4) and descriptor 1 is not gray;
  // either one alone passes.
  if (type0 != 2 && type0 != 3 && type0 != 4 && spec->descriptor1.pixelFormat.type != 0)
    return LINE_TYPES;
  return 0;
}

// The QPD layouts by pixel type: one gray byte, three colour bytes, four CMYK
// bytes; type 1 has no QPD image format.
constexpr ES_PixelLayout QPD_LAYOUTS[5] = {{1, 0, 0}, {0, 0, 0}, {3, 0, 1}, {3, 0, 1}, {4, 0, 2}};

int32_t pageClass(int32_t type) {
  // Page class byte: 1 for gray, 2 for types 2 to 4, and 3 for any other type.
  if (type == 0) return 1;
  if (type >= 2 && type <= 4) return 2;
  return 3;
}

int32_t colourFormat(int32_t type) {
  // Colour format byte of the image header: 3 for gray, 1 for type 4, 4 for the rest.
  if (type == 0) return 3;
  if (type == 4) return 1;
  return 4;  // types 2 and 3; the create refuses every other type
}

void putJobHeader(ES_RecordBuffer* r, int32_t xResolution) {
  static const char* const LINES[] = {
      "@OUTR=MAINTRAY\n", "@CLLT=ON\n",  "@JOOF=OFF\n",    "@DSPR=SIMPLEX\n",
      "@TRCH=ON\n",       "@OHPI=OFF\n",
  };
  static const char* const SETTINGS[] = {
      "@CLRM=AUTO\n", "@DEPT=8\n", "@TOSA=OFF\n", "@IMEN=ON\n",  "@CPPM=WORD\n", "@TCPR=2\n",
      "@GCPR=2\n",    "@ICPR=3\n", "@TSCR=4\n",   "@GSCR=4\n",   "@ISCR=4\n",    "@TGRT=OFF\n",
      "@IREC=OFF\n",  "@TRAP=OFF\n", "@JOCO=1\n", "@STPL=OFF\n",
  };
  // An escape byte first, then the text lines, then the job-begin bytes; the order of calls is the
  // byte order of the output.
  ES_RecordBuffer_Put8(r, 0x1B);
  ES_RecordBuffer_PutText(r, "%-12345X@JOMO=PRINTER\n");
  for (const char* line : LINES) ES_RecordBuffer_PutText(r, line);
  // The create accepts only 600 and 1200, so each accepted resolution gets its own line.
  ES_RecordBuffer_PutText(r, xResolution == 1200 ? "@RESO=1200\n" : "@RESO=600\n");
  for (const char* line : SETTINGS) ES_RecordBuffer_PutText(r, line);
  ES_RecordBuffer_PutText(r, "@JOAU=");
  ES_RecordBuffer_PutText(r, AUTHOR);
  ES_RecordBuffer_PutText(r, "\n");
  ES_RecordBuffer_PutText(r, "@PL>QPD\n");
  ES_RecordBuffer_PutText(r, "%VYQPD-1.6.1%\n");
  ES_RecordBuffer_PutText(r, "%WINNT-5.0,QPDDRV-1701.0%\n");
  // Job begin.
  static const uint8_t JOB_BEGIN[] = {0x45, 0x41, 0x91};
  ES_RecordBuffer_PutBytes(r, JOB_BEGIN, sizeof(JOB_BEGIN));
}

void putPageRecords(ES_EdgeSinkQPD* f) {
  ES_RecordBuffer* r = &f->records;
  const int32_t type = f->pass.chosen.type;
  static const uint8_t PAGE_BEGIN[] = {0x45, 0x63};
  ES_RecordBuffer_PutBytes(r, PAGE_BEGIN, 2);
  ES_RecordBuffer_Put8(r, static_cast<uint32_t>(pageClass(type)));
  ES_RecordBuffer_Put8(r, 0);
  ES_RecordBuffer_Put8(
      r, ES_Paper_GetCode(f->xResolution, f->yResolution, f->pass.width, f->pass.height));
  // Device pixels to 1/72 inch, the y axis turned over, the origin at the page's top.
  const float xres = static_cast<float>(f->xResolution);
  const float yres = static_cast<float>(f->yResolution);
  static const uint8_t MATRIX[] = {0x41, 0x61};
  ES_RecordBuffer_PutBytes(r, MATRIX, 2);
  // At 600 dpi the six values are 0.12, 0, 0, -0.12, 0 and, for a 7016-row page, 72*7016/600 =
  // 841.92.
  ES_RecordBuffer_PutFloat(r, 72.0f / xres);
  ES_RecordBuffer_PutFloat(r, 0.0f);
  ES_RecordBuffer_PutFloat(r, 0.0f);
  ES_RecordBuffer_PutFloat(r, -72.0f / yres);
  ES_RecordBuffer_PutFloat(r, 0.0f);
  ES_RecordBuffer_PutFloat(r, 72.0f * static_cast<float>(f->pass.height) / yres);
  static const uint8_t ATTRIBUTES[] = {0x41, 0x52, 0x41, 0x4C, 0x02, 0x00,
                                       0x00, 0x00, 0xCC, 0x41, 0x4A, 0x01};
  ES_RecordBuffer_PutBytes(r, ATTRIBUTES, sizeof(ATTRIBUTES));
}

void putImageHeader(ES_EdgeSinkQPD* f, int32_t imageBytes) {
  ES_RecordBuffer* r = &f->records;
  static const uint8_t IMAGE[] = {0x43, 0x71};
  ES_RecordBuffer_PutBytes(r, IMAGE, 2);
  // Eight fixed floats come before the image size.
  for (float v : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) ES_RecordBuffer_PutFloat(r, v);
  // Width and height go into 16-bit fields, masked to their low 16 bits.
  ES_RecordBuffer_Put16(r, static_cast<uint32_t>(f->pass.width) & 0xFFFF);
  ES_RecordBuffer_Put16(r, static_cast<uint32_t>(f->pass.height) & 0xFFFF);
  ES_RecordBuffer_Put8(r, 1);
  ES_RecordBuffer_Put8(r, 2);
  ES_RecordBuffer_Put8(r, static_cast<uint32_t>(colourFormat(f->pass.chosen.type)));
  ES_RecordBuffer_Put8(r, 1);
  ES_RecordBuffer_Put8(r, 8);
  // The last flag byte is 8 for Omba-coded images and 1 for uncompressed ones.
  ES_RecordBuffer_Put8(r, f->spec.codecId == ES_ENCODER_OMBA ? 8 : 1);
  ES_RecordBuffer_Put32(r, static_cast<uint32_t>(imageBytes));
}

// Gives up the page of the pass: the encoder's page ends without output and
// what the stream holds of the page is dropped (a temporary file it spilled to
// goes at the next Open).
void dropPage(ES_EdgeSinkQPD* f) {
  // Clearing inPass first sends later lines back to the pool and makes endPass refuse.
  f->inPass = 0;
  if (f->spec.codecId == ES_ENCODER_OMBA) ES_OmbaEncoder_AbortPage(f->encoder);
  ES_StreamBase_ResetWindow(f->stream);
  ES_RecordBuffer_Reset(&f->records);
}

int32_t fail(ES_EdgeSinkQPD* f, int32_t line) {
  // A line of 0 drops the page with no report of its own.
  if (line != 0) ES_ReportFatalError(f->services, MODULE, line);
  dropPage(f);
  return -1;
}

int32_t startJob(ES_Formatter* formatter, int32_t*, int32_t) {
  ES_EdgeSinkQPD* f = self(formatter);
  f->pageCounter = 0;
  f->headerSent = 0;
  return 0;
}

int32_t endJob(ES_Formatter* formatter, int32_t) {
  ES_EdgeSinkQPD* f = self(formatter);
  // No page went out, so the job end is skipped as well.
  if (f->headerSent == 0) return 0;
  static const uint8_t JOB_END[] = {0x45, 0x42};
  if (!ES_EdgeSink_WriteRecord(f->stream, JOB_END, sizeof(JOB_END), true)) {
    ES_ReportFatalError(f->services, MODULE, LINE_JOB_END);
    return -1;
  }
  // Cleared so that a second endJob writes nothing.
  f->headerSent = 0;
  return 0;
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  ES_EdgeSinkQPD* f = self(formatter);
  // Cleared first, so a refused pass leaves no pass open for putLine or endPass.
  f->inPass = 0;
  if (!ES_FormatterPage_Require(&f->page, f->services, MODULE, LINE_NO_PAGE)) return -1;
  if (ES_FormatterPass_Choose(&f->pass, &f->page, width, height, pixelFormat) != 0) return -1;
  f->linesReceived = 0;
  ES_RecordBuffer_Reset(&f->records);
  // Counted once the format is chosen, even though the pass may still fail below.
  ++f->pageCounter;
  // Lines are rearranged in place: the pool's lines must hold both layouts.
  const int32_t widest = pixelFormat->bytesPerPixel > f->pass.chosen.bytesPerPixel
                             ? pixelFormat->bytesPerPixel
                             : f->pass.chosen.bytesPerPixel;
  // Pool lines must hold the wider of the two layouts, e.g. a 4-byte renderer pixel rearranged to
  // 3 bytes needs 4 bytes a pixel.
  if (ES_PixelFormat_GetComponentMap(pixelFormat, &f->pass.chosen, f->componentMap) != 0 ||
      ES_LinePool_Fits(f->pool, width, widest) == 0) {
    ES_ReportFatalError(f->services, MODULE, LINE_PASS_FORMAT);
    return -1;
  }
  const int32_t opened = ES_EdgeSink_OpenStream(f->stream, buffer, size, outputHandles);
  if (opened != 0) return opened;
  // Uncompressed pages reach the null encoder in the QPD layout; the Omba
  // encoder codes the renderer's lines.
  const ES_PixelFormat* encoded =
      f->spec.codecId == ES_ENCODER_NULL ? &f->pass.chosen : pixelFormat;
  const int32_t begun = f->encoder->ops.BeginPass(f->encoder, width, height, encoded);
  // The stream is already open, so dropPage also resets its window.
  if (begun != 0) {
    dropPage(f);
    return begun;
  }
  // A page carries the job header only while none has gone out; headerSent changes in endPass, so
  // a dropped first page hands the header on to the next page.
  f->pageCarriesHeader = f->headerSent == 0 ? 1 : 0;
  if (f->pageCarriesHeader != 0) putJobHeader(&f->records, f->xResolution);
  putPageRecords(f);
  f->inPass = 1;
  return 0;
}

int32_t endPass(ES_Formatter* formatter) {
  ES_EdgeSinkQPD* f = self(formatter);
  if (f->inPass == 0) return -1;
  // A line refused in putLine leaves the count short, and the page is dropped.
  if (f->linesReceived != f->pass.height) return fail(f, LINE_LINES);
  const int64_t bytes = f->encoder->ops.EndPass(f->encoder);
  // A negative count means the encoder failed; the page is dropped with no further report.
  if (bytes < 0) return fail(f, 0);
  // The image header's length field is signed 32-bit.
  if (bytes > INT32_MAX) return fail(f, LINE_IMAGE_TOO_LONG);
  // The image header goes into the buffer after the page records, only now that the coded length
  // is known.
  putImageHeader(f, static_cast<int32_t>(bytes));
  ES_Stream* stream = f->stream;
  if (!ES_RecordBuffer_Send(&f->records, stream, true)) return fail(f, LINE_RECORDS);
  // The job header went out with this page's records.
  if (f->pageCarriesHeader != 0) f->headerSent = 1;
  f->inPass = 0;
  // Records are cleared before the trailer, which goes straight to the stream.
  ES_RecordBuffer_Reset(&f->records);
  static const uint8_t TRAILER[] = {0x46, 0x42, 0x45, 0x44};
  // A failed trailer or flush drops the page through fail.
  if (!ES_EdgeSink_WriteRecord(stream, TRAILER, sizeof(TRAILER), false) ||
      stream->ops.Flush(stream) != 0)
    return fail(f, LINE_TRAILER);
  // The result of Send ends the pass; inPass is already 0.
  return stream->ops.Send(stream);
}

int32_t putLine(ES_Formatter* formatter, ES_SpanLine* line) {
  ES_EdgeSinkQPD* f = self(formatter);
  if (line == nullptr) return 1;
  // Lines are rearranged for the null encoder and for chosen formats other than 3 bytes; Omba with
  // a 3-byte chosen format takes the renderer's lines unchanged.
  const bool rearrange = f->spec.codecId == ES_ENCODER_NULL || f->pass.chosen.bytesPerPixel != 3;
  // Lines outside a pass, with no span, not matching the pass format and width, or not
  // rearrangeable go back to the pool and answer 1.
  if (f->inPass == 0 || line->spanCount < 1 ||
      ES_SpanLine_Validate(line, &f->pass.format, f->pass.width) != 0 ||
      (rearrange && ES_SpanLine_Reorder(line, f->pass.format.bytesPerPixel,
                                        f->pass.chosen.bytesPerPixel, f->componentMap, 0) != 0)) {
    ES_LinePool_PutLine(f->pool, line);
    return 1;
  }
  // The null encoder answers the bytes it wrote, the Omba encoder 0.
  if (f->encoder->ops.PutLine(f->encoder, line) < 0) return 2;
  ++f->linesReceived;
  return 0;
}

}  // namespace

ES_Formatter* ES_EdgeSinkQPD_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t,
                                    ES_WriteCallback callback, int32_t xResolution,
                                    int32_t yResolution, SIF_Services* services) {
  if (spec == nullptr || pool == nullptr) return nullptr;
  int32_t refused = checkSpec(spec);
  // Descriptors QPD has no image format for, and resolutions its header has no
  // line for, are refused rather than written as a cut-off header.
  ES_SinkSpec copy = *spec;
  // Laying out fails for type 1, which has no QPD layout; descriptor 1 is tried first.
  if (refused == 0 && !ES_PixelFormat_Relayout(&copy.descriptor1.pixelFormat, QPD_LAYOUTS))
    refused = LINE_TYPE_1;
  if (refused == 0 && !ES_PixelFormat_Relayout(&copy.descriptor0.pixelFormat, QPD_LAYOUTS))
    refused = LINE_TYPE_0;
  // Only 600 and 1200 dpi across have a resolution line; y must be at least 1 because it divides
  // the page matrix.
  if (refused == 0 && ((xResolution != 600 && xResolution != 1200) || yResolution < 1))
    refused = LINE_RESOLUTION;
  if (ES_EdgeSink_Refused(services, MODULE, refused, LINE_CREATE_REFUSED)) return nullptr;
  auto* f = static_cast<ES_EdgeSinkQPD*>(ES_EdgeSink_NewRecord(services, sizeof(ES_EdgeSinkQPD)));
  if (f == nullptr) return nullptr;
  f->spec = copy;
  f->services = services;
  f->pool = pool;
  f->xResolution = xResolution;
  f->yResolution = yResolution;
  ES_FormatterPage_Release(&f->page);
  // Codec 0 holds no line, which would make an empty window: a spilled page is
  // delivered window by window, so the window keeps at least one full line.
  const int64_t line = ES_EdgeSink_PoolLineBytes(pool);
  int64_t size = ES_EdgeSink_StreamSize(&copy, pool);
  // E.g. the null codec gives a size of 0, which is raised to one pool line.
  if (size < line) size = line;
  f->stream = ES_Stream_Create(ES_STREAM_SPOOL, size, 1, callback, services);
  if (f->stream == nullptr) {
    ES_ReportFatalError(services, MODULE, LINE_STREAM);
    SIF_Services_Free(services, f);
    return nullptr;
  }
  // The Omba encoder writes one stream here: its single-stream form.
  const int32_t parameter = copy.codecId == ES_ENCODER_OMBA ? 0 : copy.codecParameter;
  // Parameter 0 selects the Omba encoder's single-stream form; the null encoder gets the spec's
  // parameter.
  f->encoder =
      ES_EdgeSink_CreateEncoder(&f->spec, copy.codecId, parameter, pool, f->stream, services);
  if (f->encoder == nullptr) {
    ES_ReportFatalError(services, MODULE, LINE_ENCODER);
    ES_EdgeSink_DestroyParts(services, f, nullptr, f->stream);
    return nullptr;
  }
  f->pageCounter = 0;
  // Records start empty.
  ES_RecordBuffer_Reset(&f->records);
  ES_EdgeSinkQPD_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkQPD_Attach(ES_Formatter* formatter) {
  ES_EdgeSinkQPD* f = self(formatter);
  // The shared encoder-formatter slots, filled with this file's job, pass and line operations.
  f->base.ops =
      ES_Formatter_EncoderOps<ES_EdgeSinkQPD>(startJob, endJob, beginPass, endPass, putLine);
  ES_Encoder_Attach(f->encoder, &f->spec);
  ES_Stream_Attach(f->stream, ES_STREAM_SPOOL);
}
