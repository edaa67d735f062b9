// ES_EdgeSink2QSEG (formatter 0x6101): pages as QSEG2 plane files (codec
// 0x2002) with the width / height / component-count page header.
#pragma once

#include "EdgeSink2/Formatter2/src/ES_EdgeSink2PlaneFormatter.h"

constexpr int32_t ES_FORMATTER2_QSEG2 = 0x6101;

ES_Formatter* ES_EdgeSink2QSEG_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                      const ES_Codec2Parameter* parameters,
                                      ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
                                      ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                      const ES_TagTable* inverseTagTable, SIF_Services* services);
