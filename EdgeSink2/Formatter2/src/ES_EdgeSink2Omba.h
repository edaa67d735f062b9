// ES_EdgeSink2Omba (formatter 0x6100): pages as Omba2 plane files (codec
// 0x2001) with the "C2 C0 CF BA" page header.
#pragma once

#include "EdgeSink2/Formatter2/src/ES_EdgeSink2PlaneFormatter.h"

constexpr int32_t ES_FORMATTER2_OMBA2 = 0x6100;

ES_Formatter* ES_EdgeSink2Omba_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                      const ES_Codec2Parameter* parameters,
                                      ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
                                      ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                      const ES_TagTable* inverseTagTable, SIF_Services* services);
