// Registry of the second-generation codecs (codec ids from 0x2000).
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"

struct ES_Codec2Parameter;
struct ES_PlaneSet;
struct ES_TagTable;

constexpr int32_t ES_CODEC2_NULL = 0x2000;
constexpr int32_t ES_CODEC2_OMBA2 = 0x2001;
constexpr int32_t ES_CODEC2_QSEG2 = 0x2002;
constexpr int32_t ES_CODEC2_DEVICE = 0x2100;  // from here on the device back-ends'

// The pool reference given becomes the codec's own; on failure (NULL) it stays
// with the caller. NULL for ids without a codec in this build.
ES_Encoder* ES_Codec2_Create(int32_t codecId, int32_t codecParameter, int32_t lineKind,
                             int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                             const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
                             const ES_PixelFormat* pixelFormat0,
                             const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                             ES_PlaneSet* planeWriteSet, ES_Stream* secondStream,
                             const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                             SIF_Services* services);
// Refills the codec's table by the spec's codec id: 1, or 0 (table unchanged).
int32_t ES_Codec2_Attach(ES_Encoder* codec, const ES_SinkSpec* spec);
// Row of the codec table (0x2000 to 0x2002), the device record from 0x2100, else NULL.
const ES_StageCaps* ES_Codec2_GetCaps(int32_t codecId);
