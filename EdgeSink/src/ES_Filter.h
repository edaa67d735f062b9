// First-generation filters: a filter is a stage whose record continues after its
// nine operations with the next inner stage. Factory, chain building, chain
// re-attach and check, capability table and the forwarding operations.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"

// The head of every filter record (device filters included).
struct ES_Filter {
  ES_EncoderOps ops;
  ES_Encoder* inner;  // the next inner stage
  ES_LinePool* pool;  // where refused lines go back (NULL: nowhere)
};

// First-generation filter types.
constexpr int32_t ES_FILTER_SEP2CONTONE = 5;
constexpr int32_t ES_FILTER_ERRORDIFFUSION = 6;
constexpr int32_t ES_FILTER_TRAPPING = 9;
constexpr int32_t ES_FILTER_DEVICE = 0x1000;  // from here on the device back-ends'

// Makes the filter of a type around inner. NULL for types without a filter (1 to 4,
// 7, 8 included) and for those not part of this build.
ES_Encoder* ES_Filter_Create(int32_t type, int32_t filterParameter, int32_t filterData,
                             int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                             int32_t bits0, int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                             ES_Encoder* inner, ES_LinePool* pool, SIF_Services* services);

// Makes the encoder, then the filters of the zero-ended list (at most
// ES_SPEC_FILTERS) from the last to the first around it; returns the outermost
// stage. NULL when one creation fails: what was made is destroyed, and the pool
// reference given for the encoder stays with the caller.
ES_Encoder* ES_Filter_CreateChain(
    const int32_t filterIds[ES_SPEC_FILTERS], const int32_t filterParameters[ES_SPEC_FILTERS],
    const int32_t filterData[ES_SPEC_FILTERS], int32_t codecId, int32_t codecParameter,
    int32_t lineKind, int32_t bits1, int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
    int32_t bits0, int32_t tagMode0, const ES_PixelFormat* pixelFormat0, ES_LinePool* pool,
    ES_Stream* stream, ES_Stream* secondStream, SIF_Services* services);
// Refills the tables of the filters of the spec's list, outermost first, then the encoder's.
void ES_Filter_AttachChain(ES_Encoder* outermost, const ES_SinkSpec* spec);
// Row of the filter table (types 0 to 9), the device record from 0x1000, else NULL.
const ES_StageCaps* ES_Filter_GetCaps(int32_t type);
// 1 when every filter hands its inner stage a kind it accepts and the outermost
// stage accepts span lines; else 0.
int32_t ES_Filter_CheckChain(const int32_t filterIds[ES_SPEC_FILTERS], int32_t codecId);

// Operations filters store in slots they do not implement.
ES_SpanLine* ES_Filter_ForwardGetLine(ES_Encoder* stage);  // the inner stage's GetLine
int32_t ES_Filter_ForwardReserved(ES_Encoder* stage);      // the inner stage's slot 5
// -1; the refused line, whose ownership came with the call, goes back to the pool of the head.
int64_t ES_Filter_NoPutLine(ES_Encoder* stage, ES_SpanLine* line);
int64_t ES_Filter_NoPutPlanarLine(ES_Encoder* stage, ES_PlanarLine* line);
