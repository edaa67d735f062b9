#include "EdgeSink/src/ES_EdgeSink.h"

ES_Formatter* ES_EdgeSink_Create(const ES_SinkSpec* spec, ES_LinePool*, int32_t, ES_WriteCallback,
                                 int32_t, int32_t, SIF_Services*) {
  if (spec == nullptr) return nullptr;
  switch (spec->formatterId) {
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
    default:
      // Each formatter registered in ES_EdgeSink_Create refills its table here.
      return 0;
  }
}
