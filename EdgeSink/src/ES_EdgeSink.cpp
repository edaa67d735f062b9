/*
 * Turns a sink spec's formatter id into a first-generation formatter and refills a formatter's
 * operation table by the same route. The id is looked up first in this build's table, and only
 * then are the two device ids handed to the device registry. The rest are helpers those formatters
 * share. ES_FormatterPage_Choose fills a page from one of the spec's two descriptors,
 * ES_FormatterPass_Choose then copies that descriptor's pixel format into the pass, and Release
 * clears the page again. Other helpers size and open the stream, build the encoder, write records,
 * report refused creates and free encoder, stream and record.
 */
#include "EdgeSink/src/ES_EdgeSink.h"

#include <cstring>

#include "EdgeSink/Formatter/src/ES_EdgeSinkBMP.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkMirolImage.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkOmba.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkOmbaSep.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkPDF.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkQPD.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkSpanDump.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkVOLMIRA.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_Stream.h"
#include "devices/src/SIF_ES_Registry.h"
#include "services/SIF_Services.h"

namespace {

// The formatters of this build by id; the device back-ends answer their own ids.
struct FormatterType {
  // Compared with the spec's formatter id; the first matching row in FORMATTERS wins.
  int32_t id;
  ES_Formatter* (*create)(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                          ES_WriteCallback callback, int32_t xResolution, int32_t yResolution,
                          SIF_Services* services);
  void (*attach)(ES_Formatter* formatter);
};

// Id 0 is a real entry, so a zeroed spec formatter id selects the Omba formatter rather than
// failing.
constexpr FormatterType FORMATTERS[] = {
    {0, ES_EdgeSinkOmba_Create, ES_EdgeSinkOmba_Attach},
    {0x2000, ES_EdgeSinkMirolImage_Create, ES_EdgeSinkMirolImage_Attach},
    {0x6000, ES_EdgeSinkOmbaSep_Create, ES_EdgeSinkOmbaSep_Attach},
    {0x6001, ES_EdgeSinkPDF_Create, ES_EdgeSinkPDF_Attach},
    {0x6002, ES_EdgeSinkQPD_Create, ES_EdgeSinkQPD_Attach},
    {0x6004, ES_EdgeSinkVOLMIRA_Create, ES_EdgeSinkVOLMIRA_Attach},
    {0x6005, ES_EdgeSinkBMP_Create, ES_EdgeSinkBMP_Attach},
    {0x6006, ES_EdgeSinkSpanDump_Create, ES_EdgeSinkSpanDump_Attach},
};

// Linear scan over the eight rows; nullptr when no row has the id.
const FormatterType* findFormatter(int32_t id) {
  for (const FormatterType& type : FORMATTERS)
    if (type.id == id) return &type;
  return nullptr;
}

// Only consulted after the table misses, so a device id equal to a table id would never reach the
// registry.
bool isDeviceSink(int32_t id) { return id == SIF_SINK_8 || id == SIF_SINK_VANTOR; }

}  // namespace

ES_Formatter* ES_EdgeSink_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                 ES_WriteCallback callback, int32_t xResolution,
                                 int32_t yResolution, SIF_Services* services) {
  // A null spec yields no formatter before any lookup.
  if (spec == nullptr) return nullptr;
  if (const FormatterType* type = findFormatter(spec->formatterId))
    return type->create(spec, pool, primary, callback, xResolution, yResolution, services);
  if (isDeviceSink(spec->formatterId))
    return SIF_ES_CreateSink(spec, pool, primary, callback, xResolution, yResolution, services);
  // Every other id, 0x6003 included, has no formatter.
  return nullptr;
}

int32_t ES_EdgeSink_Attach(ES_Formatter* formatter, int32_t formatterId) {
  if (formatter == nullptr) return 0;
  if (const FormatterType* type = findFormatter(formatterId)) {
    // The table's attach returns nothing, so a table hit always reports 1.
    type->attach(formatter);
    return 1;
  }
  // The registry's own answer is passed through unchanged.
  if (isDeviceSink(formatterId)) return SIF_ES_AttachSink(formatter, formatterId);
  return 0;
}

void ES_FormatterPage_Choose(ES_FormatterPage* page, const ES_SinkSpec* spec, int32_t flag) {
  // Any non-zero flag selects descriptor 1; for example, flag 2 behaves like flag 1.
  const ES_PageDescriptor& d = flag != 0 ? spec->descriptor1 : spec->descriptor0;
  page->flag = flag;
  page->bits = d.bitsPerComponent;
  // The high byte is taken from bits 24 to 31, so tagMode 0x05000003 gives tagModeLow 3 and
  // tagModeHigh 5; bits 8 to 23 are dropped.
  page->tagModeLow = d.tagMode & 0xFF;
  page->tagModeHigh = (d.tagMode >> 24) & 0xFF;
  // The page points into the spec, so the spec must outlive every use of the page until Release.
  page->chosen = &d.pixelFormat;
}

// tagModeLow and tagModeHigh keep their old values; ES_FormatterPage_IsChosen looks only at chosen
// and bits.
void ES_FormatterPage_Release(ES_FormatterPage* page) {
  page->flag = ES_DESCRIPTOR_NONE;
  page->bits = ES_DESCRIPTOR_NONE;
  page->chosen = nullptr;
}

bool ES_FormatterPage_Require(const ES_FormatterPage* page, SIF_Services* services,
                              const char* module, int32_t line) {
  if (ES_FormatterPage_IsChosen(page)) return true;
  ES_ReportFatalError(services, module, line);
  return false;
}

void ES_FormatterPass_Keep(ES_FormatterPass* pass, int32_t width, int32_t height,
                           const ES_PixelFormat* pixelFormat) {
  if (pixelFormat != nullptr) pass->format = *pixelFormat;
  pass->width = width;
  pass->height = height;
}

int32_t ES_FormatterPass_Choose(ES_FormatterPass* pass, const ES_FormatterPage* page, int32_t width,
                                int32_t height, const ES_PixelFormat* pixelFormat) {
  if (pixelFormat == nullptr || width < 0 || height < 0) return -1;
  ES_FormatterPass_Keep(pass, width, height, pixelFormat);
  // page->chosen is dereferenced without a check, so a descriptor must be chosen first
  // (ES_FormatterPage_Require tests this).
  pass->chosen = *page->chosen;
  // Widened before multiplying, so width 100000 at 4 bytes per pixel gives 400000 without 32-bit
  // overflow.
  pass->lineBytes = static_cast<int64_t>(width) * pass->chosen.bytesPerPixel;
  return 0;
}

void* ES_EdgeSink_NewRecord(SIF_Services* services, size_t bytes) {
  void* record = SIF_Services_Alloc(services, bytes);
  // The record is zeroed only when the allocation succeeded.
  if (record != nullptr) std::memset(record, 0, bytes);
  return record;
}

int64_t ES_EdgeSink_PoolLineBytes(const ES_LinePool* pool) {
  return static_cast<int64_t>(pool->totalWidth) * pool->bytesPerPixel;
}

int64_t ES_EdgeSink_StreamSize(const ES_SinkSpec* spec, const ES_LinePool* pool) {
  // For example, factor 2, 3 lines held and a pool line of 1000 pixels at 4 bytes gives 2 × 3 ×
  // 4000 = 24000; an unknown codec's factor of -1 makes the result negative.
  return static_cast<int64_t>(ES_Encoder_GetBufferFactor(spec->codecId)) *
         ES_Encoder_GetLinesHeld(spec) * ES_EdgeSink_PoolLineBytes(pool);
}

ES_Encoder* ES_EdgeSink_CreateEncoder(const ES_SinkSpec* spec, int32_t type, int32_t parameter,
                                      ES_LinePool* pool, ES_Stream* stream,
                                      SIF_Services* services) {
  const ES_PageDescriptor& d1 = spec->descriptor1;
  const ES_PageDescriptor& d0 = spec->descriptor0;
  // Descriptor 1's bits, tag mode and format go first, then descriptor 0's, and no second stream
  // is passed.
  return ES_Encoder_Create(type, parameter, ES_LINE_SPAN, d1.bitsPerComponent, d1.tagMode,
                           &d1.pixelFormat, d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat, pool,
                           stream, nullptr, services);
}

int32_t ES_EdgeSink_OpenStream(ES_Stream* stream, uint8_t* buffer, int64_t size,
                               const int32_t* outputHandles) {
  // Only the first of the two output handles is used.
  const int32_t handle = outputHandles != nullptr ? outputHandles[0] : -1;
  return stream->ops.Open(stream, buffer, size, ES_STREAM_WRITE, handle);
}

bool ES_EdgeSink_WriteRecord(ES_Stream* stream, const void* bytes, int64_t count, bool out) {
  const int64_t written =
      out ? stream->ops.WriteOut(stream, bytes, count) : stream->ops.Write(stream, bytes, count);
  // A short write counts as a failure just like an error.
  return written == count;
}

bool ES_EdgeSink_Refused(SIF_Services* services, const char* module, int32_t line,
                         int32_t createLine) {
  if (line == 0) return false;
  ES_ReportFatalError(services, module, line);
  ES_ReportFatalError(services, module, createLine);
  return true;
}

int32_t ES_EdgeSink_NoStartPage(ES_Formatter*, int32_t, const void*) { return 0; }

int32_t ES_EdgeSink_NoEnd(ES_Formatter*, int32_t) { return 0; }

int32_t ES_EdgeSink_DestroyParts(SIF_Services* services, void* record, ES_Encoder* encoder,
                                 ES_Stream* stream) {
  int32_t result = 0;
  // The encoder is destroyed first, and its failure code 1 takes precedence over the stream's 2.
  // The stream is still destroyed and the record always freed.
  if (encoder != nullptr && encoder->ops.Destroy(encoder) != 0) result = 1;
  if (stream != nullptr && stream->ops.Destroy(stream) != 0 && result == 0) result = 2;
  SIF_Services_Free(services, record);
  return result;
}
