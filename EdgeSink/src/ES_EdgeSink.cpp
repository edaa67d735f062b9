#include "EdgeSink/src/ES_EdgeSink.h"

#include "EdgeSink/Formatter/src/ES_EdgeSinkBMP.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkMirolImage.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkOmba.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkOmbaSep.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkPDF.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkQPD.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkSpanDump.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkVOLMIRA.h"
#include "EdgeSink/src/ES_Stream.h"
#include "devices/src/SIF_ES_Registry.h"
#include "services/SIF_Services.h"

ES_Formatter* ES_EdgeSink_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                 ES_WriteCallback callback, int32_t xResolution,
                                 int32_t yResolution, SIF_Services* services) {
  if (spec == nullptr) return nullptr;
  switch (spec->formatterId) {
    case 0:
      return ES_EdgeSinkOmba_Create(spec, pool, primary, callback, xResolution, yResolution,
                                    services);
    case 0x2000:
      return ES_EdgeSinkMirolImage_Create(spec, pool, primary, callback, xResolution, yResolution,
                                          services);
    case 0x6000:
      return ES_EdgeSinkOmbaSep_Create(spec, pool, primary, callback, xResolution, yResolution,
                                       services);
    case 0x6002:
      return ES_EdgeSinkQPD_Create(spec, pool, primary, callback, xResolution, yResolution,
                                   services);
    case 0x6004:
      return ES_EdgeSinkVOLMIRA_Create(spec, pool, primary, callback, xResolution, yResolution,
                                       services);
    case 0x6001:
      return ES_EdgeSinkPDF_Create(spec, pool, primary, callback, xResolution, yResolution,
                                   services);
    case 0x6005:
      return ES_EdgeSinkBMP_Create(spec, pool, primary, callback, xResolution, yResolution,
                                   services);
    case 0x6006:
      return ES_EdgeSinkSpanDump_Create(spec, pool, primary, callback, xResolution, yResolution,
                                        services);
    case SIF_SINK_8:
    case SIF_SINK_VANTOR:
      return SIF_ES_CreateSink(spec, pool, primary, callback, xResolution, yResolution, services);
    default:
      // Every other id, 0x6003 included, has no formatter.
      return nullptr;
  }
}

int32_t ES_EdgeSink_Attach(ES_Formatter* formatter, int32_t formatterId) {
  if (formatter == nullptr) return 0;
  switch (formatterId) {
    case 0:
      ES_EdgeSinkOmba_Attach(formatter);
      return 1;
    case 0x2000:
      ES_EdgeSinkMirolImage_Attach(formatter);
      return 1;
    case 0x6000:
      ES_EdgeSinkOmbaSep_Attach(formatter);
      return 1;
    case 0x6002:
      ES_EdgeSinkQPD_Attach(formatter);
      return 1;
    case 0x6004:
      ES_EdgeSinkVOLMIRA_Attach(formatter);
      return 1;
    case 0x6001:
      ES_EdgeSinkPDF_Attach(formatter);
      return 1;
    case 0x6005:
      ES_EdgeSinkBMP_Attach(formatter);
      return 1;
    case 0x6006:
      ES_EdgeSinkSpanDump_Attach(formatter);
      return 1;
    case SIF_SINK_8:
    case SIF_SINK_VANTOR:
      return SIF_ES_AttachSink(formatter, formatterId);
    default:
      // Each formatter registered in ES_EdgeSink_Create refills its table here.
      return 0;
  }
}

void ES_FormatterPage_Choose(ES_FormatterPage* page, const ES_SinkSpec* spec, int32_t flag) {
  const ES_PageDescriptor& d = flag != 0 ? spec->descriptor1 : spec->descriptor0;
  page->flag = flag;
  page->bits = d.bitsPerComponent;
  page->tagModeLow = d.tagMode & 0xFF;
  page->tagModeHigh = (d.tagMode >> 24) & 0xFF;
  page->chosen = &d.pixelFormat;
}

void ES_FormatterPage_Release(ES_FormatterPage* page) {
  page->flag = ES_DESCRIPTOR_NONE;
  page->bits = ES_DESCRIPTOR_NONE;
  page->chosen = nullptr;
}

int32_t ES_EdgeSink_DestroyParts(SIF_Services* services, void* record, ES_Encoder* encoder,
                                 ES_Stream* stream) {
  int32_t result = 0;
  if (encoder != nullptr && encoder->ops.Destroy(encoder) != 0) result = 1;
  if (stream != nullptr && stream->ops.Destroy(stream) != 0 && result == 0) result = 2;
  SIF_Services_Free(services, record);
  return result;
}
