// The registry of the device back-ends: the edge-sink factories hand it every
// type code that belongs to the devices (formatters 8, 9 and from 0x6200,
// first-generation encoder and filter 0x1000, codecs from 0x2100, filters from
// 0x3000). For each kind of object it creates one, gives its capability record,
// refills its table after the chain was copied and, for formatters, tells
// whether the type is known. It holds no state.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_StageCaps.h"
#include "EdgeSink/src/ES_WriteCallback.h"

struct ES_Codec2Parameter;
struct ES_PageOutput;
struct ES_PlaneSet;
struct ES_Stream;
struct ES_TagTable;
struct HB_JobContext;
struct SIF_Services;

// Device type codes.
constexpr int32_t SIF_SINK_8 = 8;
constexpr int32_t SIF_SINK_VANTOR = 9;
constexpr int32_t SIF_SINK2_VANTOR = 0x6200;
constexpr int32_t SIF_SINK2_KVR = 0x6201;
constexpr int32_t SIF_DEVICE_ENCODER = 0x1000;  // Ferlin; also the first-generation Halftone filter
constexpr int32_t SIF_CODEC2_JBIG = 0x2101;
constexpr int32_t SIF_FILTER2_TRAPPING = 0x3001;
constexpr int32_t SIF_FILTER2_EDGE_ENHANCE = 0x3002;
constexpr int32_t SIF_FILTER2_TRC = 0x3003;
constexpr int32_t SIF_FILTER2_DIGITAL = 0x3004;
constexpr int32_t SIF_FILTER2_HALFTONE = 0x3005;
constexpr int32_t SIF_FILTER2_TRIM = 0x3006;
constexpr int32_t SIF_FILTER2_DFAX = 0x3007;

// Second generation.
ES_Formatter* SIF_ES2_CreateSink(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t xResolution,
                                 int32_t yResolution, const ES_Codec2Parameter* parameters,
                                 ES_PlaneSet* writeA, ES_PlaneSet* readA, ES_PlaneSet* writeB,
                                 ES_PlaneSet* readB, int32_t reserved, ES_PageOutput* pageOutput,
                                 const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                                 SIF_Services* services, HB_JobContext* jobContext);
// 1 for 0x6200, else 0; changes nothing.
int32_t SIF_ES2_CheckSink(const ES_SinkSpec* spec, ES_StageCaps* needs);
// Fills the Vantor sink's table for 0x6200 and gives 1; 0 for any other type.
int32_t SIF_ES2_AttachSink(ES_Formatter* sink, int32_t type);
// The device filter of an id (0x3001 to 0x3007) around next, or NULL.
ES_Encoder* SIF_ES2_CreateFilter(int32_t type, int32_t parameter, int32_t mode, int32_t bits1,
                                 const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                 const ES_PixelFormat* pixelFormat0, ES_Encoder* next,
                                 ES_LinePool* pool, SIF_Services* services);
const ES_StageCaps* SIF_ES2_GetFilterCaps(int32_t type);
void SIF_ES2_AttachFilter(ES_Encoder* filter, const ES_SinkSpec* spec, int32_t type);
// The device codec of an id (0x2101), or NULL.
ES_Encoder* SIF_ES2_CreateCodec(int32_t codecId, int32_t codecParameter, int32_t lineKind,
                                int32_t bits1, int32_t tagMode1,
                                const ES_PixelFormat* pixelFormat1,
                                const ES_Codec2Parameter* parameter1, int32_t bits0,
                                int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                ES_PlaneSet* planeWriteSet, ES_Stream* secondStream,
                                const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                                SIF_Services* services);
// Records of 0x1000 and 0x2101, else NULL.
const ES_StageCaps* SIF_ES2_GetCodecCaps(int32_t type);
// By the spec's codec id: fills the Ferlin (0x1000) or JBIG (0x2101) table and
// gives 1; 0 for other ids (table unchanged).
int32_t SIF_ES2_AttachCodec(ES_Encoder* codec, const ES_SinkSpec* spec);
int32_t SIF_ES2_GetBufferFactor(int32_t type);

// First generation.
ES_Formatter* SIF_ES_CreateSink(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t primary,
                                ES_WriteCallback callback, int32_t xResolution,
                                int32_t yResolution, SIF_Services* services);
// 1 for 8 and 9, else 0; changes nothing.
int32_t SIF_ES_CheckSink(const ES_SinkSpec* spec, ES_StageCaps* needs);
// Fills the sink's table (and its chain's) for 8 and 9 and gives 1; else 0.
int32_t SIF_ES_AttachSink(ES_Formatter* sink, int32_t type);
// The Ferlin encoder for 0x1000, else NULL.
ES_Encoder* SIF_ES_CreateEncoder(int32_t type, int32_t codecParameter, int32_t lineKind,
                                 int32_t bits1, int32_t tagMode1,
                                 const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                 int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                 ES_LinePool* pool, ES_Stream* stream, ES_Stream* secondStream,
                                 SIF_Services* services);
// The record of 0x1000, else NULL.
const ES_StageCaps* SIF_ES_GetCodecCaps(int32_t type);
// Fills the Ferlin table when the spec's codec is 0x1000 and gives 1; else 0.
int32_t SIF_ES_AttachEncoder(ES_Encoder* encoder, const ES_SinkSpec* spec);
// 1 from 0x1000, else -1.
int32_t SIF_ES_GetBufferFactor(int32_t type);
// The device Halftone filter for 0x1000, else NULL.
ES_Encoder* SIF_ES_CreateFilter(int32_t type, int32_t filterParameter, int32_t filterData,
                                int32_t bits1, int32_t tagMode1,
                                const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                ES_Encoder* inner, ES_LinePool* pool, SIF_Services* services);
// The record of 0x1000, else NULL.
const ES_StageCaps* SIF_ES_GetFilterCaps(int32_t type);
void SIF_ES_AttachFilter(ES_Encoder* filter, int32_t type);
