// The stage interface shared by encoders, codecs, filters and the Omba decoder,
// and the first-generation encoder factory with its capability table.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_StageCaps.h"

struct ES_Encoder;
struct ES_Stream;
struct SIF_Services;

// Nine operations in slot order.
struct ES_EncoderOps {
  // flag 1 selects page descriptor 1, 0 descriptor 0. 0, or -1.
  int32_t (*SelectDescriptor)(ES_Encoder* stage, int32_t flag, const void* pageRecord);
  // 0.
  int32_t (*ReleaseDescriptor)(ES_Encoder* stage, int32_t reserved);
  // pixelFormat: the renderer's, which must equal the selected descriptor's. 0, or -1.
  int32_t (*BeginPass)(ES_Encoder* stage, int32_t width, int32_t height,
                       const ES_PixelFormat* pixelFormat);
  // Non-negative on success (first generation: bytes produced in the pass), negative on failure.
  int64_t (*EndPass)(ES_Encoder* stage);
  // A span line (the Omba decoder's next line) or NULL.
  ES_SpanLine* (*GetLine)(ES_Encoder* stage);
  // 0; never called by the framework, filters pass it on.
  int32_t (*Reserved)(ES_Encoder* stage);
  // Ownership of the line passes to the stage, also when it fails. Bytes written
  // (>= 0), or negative.
  int64_t (*PutLine)(ES_Encoder* stage, ES_SpanLine* line);
  // Ownership passes likewise. Bytes written, or -1 where unsupported.
  int64_t (*PutPlanarLine)(ES_Encoder* stage, ES_PlanarLine* line);
  // 0 (or a small positive code naming a part whose destruction failed).
  int32_t (*Destroy)(ES_Encoder* stage);
};

// The head of every stage record.
struct ES_Encoder {
  ES_EncoderOps ops;
};

// First-generation encoder types.
constexpr int32_t ES_ENCODER_NULL = 0;
constexpr int32_t ES_ENCODER_OMBA = 1;
constexpr int32_t ES_ENCODER_TN21 = 2;
constexpr int32_t ES_ENCODER_DELTAROW = 4;
constexpr int32_t ES_ENCODER_DEVICE = 0x1000;  // from here on the device back-ends'

// Makes the encoder of a type (the line kind is the kind of line it will receive).
// The pool reference given becomes the encoder's own; on failure (NULL) it stays
// with the caller. Types whose encoder is not part of this build give NULL.
ES_Encoder* ES_Encoder_Create(int32_t type, int32_t codecParameter, int32_t lineKind, int32_t bits1,
                              int32_t tagMode1, const ES_PixelFormat* pixelFormat1, int32_t bits0,
                              int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                              ES_LinePool* pool, ES_Stream* stream, ES_Stream* secondStream,
                              SIF_Services* services);
// Refills the encoder's table by the spec's codec id: 1, or 0 for an id it does
// not know (table unchanged).
int32_t ES_Encoder_Attach(ES_Encoder* encoder, const ES_SinkSpec* spec);
// Row of the encoder table (types 0 to 4), the device record from 0x1000, else NULL.
const ES_StageCaps* ES_Encoder_GetCaps(int32_t type);
// The type-1 row for type 1, else NULL.
const ES_StageCaps* ES_Encoder_GetBaseCaps(int32_t type);
// Multiplier of the stream buffer size: 0 -> 1; 1, 2 -> 2; from 0x1000 -> 1; else -1.
int32_t ES_Encoder_GetBufferFactor(int32_t type);
// Span lines held of the spec codec's record, or -1 when it has none.
int32_t ES_Encoder_GetLinesHeld(const ES_SinkSpec* spec);

// Default operations for slots a stage has nothing to do in.
int32_t ES_Default_SelectDescriptor(ES_Encoder* stage, int32_t flag, const void* pageRecord);  // -1
int32_t ES_Default_ReleaseDescriptor(ES_Encoder* stage, int32_t reserved);                     // -1
ES_SpanLine* ES_Default_NoLine(ES_Encoder* stage);                       // NULL
int32_t ES_Default_Reserved(ES_Encoder* stage);                          // 0
int64_t ES_Default_Unsupported(ES_Encoder* stage, ES_PlanarLine* line);  // -1
