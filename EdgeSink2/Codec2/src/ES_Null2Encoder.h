// ES_Null2Encoder (codec 0x2000): the record, descriptor handling and pass set-up
// of ES_NullEncoder, but it produces nothing: every line and every EndPass fail.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/src/ES_NullEncoder.h"

struct ES_Codec2Parameter;
struct ES_PlaneSet;
struct ES_TagTable;

ES_Encoder* ES_Null2Encoder_Create(int32_t codecParameter, const ES_StageCaps* caps,
                                   int32_t lineKind, int32_t bits1, int32_t tagMode1,
                                   const ES_PixelFormat* pixelFormat1,
                                   const ES_Codec2Parameter* parameter1, int32_t bits0,
                                   int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                   const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                   ES_PlaneSet* planeWriteSet, ES_Stream* secondStream,
                                   const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                                   SIF_Services* services);
void ES_Null2Encoder_Attach(ES_Encoder* encoder);
