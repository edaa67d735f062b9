#include "EdgeSink/src/ES_EdgeSink.h"

#include "EdgeSink/Formatter/src/ES_EdgeSinkBMP.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkOmba.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkPDF.h"
#include "EdgeSink/Formatter/src/ES_EdgeSinkSpanDump.h"

ES_Formatter* ES_EdgeSink_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                 ES_WriteCallback callback, int32_t xResolution,
                                 int32_t yResolution, SIF_Services* services) {
  if (spec == nullptr) return nullptr;
  switch (spec->formatterId) {
    case 0:
      return ES_EdgeSinkOmba_Create(spec, pool, primary, callback, xResolution, yResolution,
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
    default:
      // The formatters register here by id as they are built: 0 Omba and 0x2000
      // Mirol image, 0x6000 Omba-Sep, 0x6001 PDF, 0x6002 QPD, 0x6004 VOLMIRA,
      // 0x6005 BMP, 0x6006 span dump, 8 and 9 the device back-ends' sinks.
      // Every other id, 0x6003 included, has none.
      return nullptr;
  }
}

int32_t ES_EdgeSink_Attach(ES_Formatter* formatter, int32_t formatterId) {
  if (formatter == nullptr) return 0;
  switch (formatterId) {
    case 0:
      ES_EdgeSinkOmba_Attach(formatter);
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
    default:
      // Each formatter registered in ES_EdgeSink_Create refills its table here.
      return 0;
  }
}
