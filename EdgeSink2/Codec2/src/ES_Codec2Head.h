// The leading part of both second-generation codec records (Omba2 0x2001,
// QSEG2 0x2002): the creation arguments they keep, their own copies of the two
// descriptors' parameter records, and the selected descriptor; with the codec
// operations that only look at this part.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"
#include "services/SIF_Services.h"

struct ES_PlaneSet;
struct ES_StageCaps;
struct ES_TagTable;

// The selected-descriptor flag while none is selected.
constexpr int32_t ES_CODEC2_NO_DESCRIPTOR = -999;

struct ES_Codec2Head {
  ES_Encoder base;
  int32_t codecParameter;
  const ES_StageCaps* caps;
  ES_LinePool* pool;
  SIF_Services* services;
  ES_PlaneSet* planes;
  const ES_TagTable* tagTable;
  const ES_TagTable* inverseTagTable;
  // [0] descriptor 1 (flag 1), [1] descriptor 0 (flag 0): own copies of the
  // parameter records (a non-zero codec parameter is their layout).
  ES_Codec2Parameter parameters[2];
  int32_t bits[2];
  ES_PixelFormat pixelFormats[2];
  // The selected descriptor.
  int32_t flag;
  const ES_Codec2Parameter* parameter;
  int32_t selectedBits;
  const ES_PixelFormat* pixelFormat;
};

// Whether the creation arguments can make a codec (records, pool, a full
// inverse tag table).
bool ES_Codec2Head_Accepts(const ES_StageCaps* caps, const ES_PixelFormat* pixelFormat1,
                           const ES_Codec2Parameter* parameter1,
                           const ES_PixelFormat* pixelFormat0,
                           const ES_Codec2Parameter* parameter0, const ES_LinePool* pool,
                           const ES_TagTable* inverseTagTable);
// Fills the head of a zeroed record; no descriptor is selected.
void ES_Codec2Head_Init(ES_Codec2Head* head, int32_t codecParameter, const ES_StageCaps* caps,
                        int32_t bits1, const ES_PixelFormat* pixelFormat1,
                        const ES_Codec2Parameter* parameter1, int32_t bits0,
                        const ES_PixelFormat* pixelFormat0, const ES_Codec2Parameter* parameter0,
                        ES_LinePool* pool, ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable,
                        const ES_TagTable* inverseTagTable, SIF_Services* services);
// The pass checks both codecs share: a selected descriptor whose pixel format
// the renderer's equals, a usable size and far distance; the unit size and
// fill of the format (types 0 and 1: 1 byte, fill 0; types 2 to 4: 4 bytes,
// fill by layout). false when the pass cannot begin.
bool ES_Codec2Head_CheckPass(const ES_Codec2Head* head, int32_t width, int32_t height,
                             const ES_PixelFormat* pixelFormat, int32_t* unitBytes, uint8_t* fill);

int32_t ES_Codec2Head_SelectDescriptor(ES_Encoder* stage, int32_t flag, const void* pageRecord);
int32_t ES_Codec2Head_ReleaseDescriptor(ES_Encoder* stage, int32_t reserved);
ES_SpanLine* ES_Codec2Head_GetLine(ES_Encoder* stage);
// Gives the line back; -1.
int64_t ES_Codec2Head_PutPlanarLine(ES_Encoder* stage, ES_PlanarLine* line);
