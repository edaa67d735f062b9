// The coded streams of a second-generation output stage (the Omba2 entropy
// stages, the QSEG2 output stages): one 1 MiB buffer per stream, written as a
// block to the plane of the same number when it fills and at the end of the
// image; opening and closing the planes; and the choice of stage by layout.
#pragma once

#include <cstdint>

#include "EdgeSink2/Codec2/src/ES_Codec2Parameter.h"

struct ES_PlaneSet;
struct SIF_Services;

constexpr int32_t ES_CODEC2_BLOCK_BYTES = 1 << 20;
constexpr int32_t ES_CODEC2_MAX_STREAMS = 5;

// What a layout's streams are: how many buffers, and the source path and lines
// of the reports when a full block (blockLines[k]) or the last bytes
// (endLines[k]) of stream k cannot be written.
struct ES_Codec2StreamKind {
  int32_t count;
  const char* module;
  int32_t blockLines[ES_CODEC2_MAX_STREAMS];
  int32_t endLines[ES_CODEC2_MAX_STREAMS];
};

struct ES_Codec2Block {
  uint8_t* buffer;  // ES_CODEC2_BLOCK_BYTES, owned
  int32_t fill;     // 0 to ES_CODEC2_BLOCK_BYTES - 1 between operations
};

struct ES_Codec2Streams {
  const ES_Codec2StreamKind* kind;
  ES_PlaneSet* planes;
  SIF_Services* services;
  int32_t active;  // streams in use since the last open (0: none open)
  int32_t failed;  // a block could not be written since the last open
  ES_Codec2Block blocks[ES_CODEC2_MAX_STREAMS];
};

// Takes the kind's buffers; false when memory runs out (nothing kept).
bool ES_Codec2Streams_Init(ES_Codec2Streams* streams, const ES_Codec2StreamKind* kind,
                           ES_PlaneSet* planes, SIF_Services* services);
// Gives the buffers back, the last first.
void ES_Codec2Streams_Free(ES_Codec2Streams* streams);
// The Destroy of a stage whose record holds the streams: the buffers, then the
// record go back.
void ES_Codec2Streams_Destroy(ES_Codec2Streams* streams, void* record);
// Empties every buffer, makes `active` planes active and opens them. 0, or -1
// with every plane closed again.
int32_t ES_Codec2Streams_Open(ES_Codec2Streams* streams, int32_t active);
// Writes the full buffer of stream k (called from the byte writer); a failure
// is reported and spoils the page, and the block is dropped.
void ES_Codec2Streams_WriteBlock(ES_Codec2Streams* streams, int32_t k);
// Writes what stream k holds; a failure is reported and spoils the page.
void ES_Codec2Streams_WriteRest(ES_Codec2Streams* streams, int32_t k);
// Closes every active plane, also after one close failed. 0, or -1 when a
// close fails or a write failed since the open.
int32_t ES_Codec2Streams_Close(ES_Codec2Streams* streams);

inline void ES_Codec2Streams_PutByte(ES_Codec2Streams* streams, int32_t k, uint32_t byte) {
  ES_Codec2Block& b = streams->blocks[k];
  b.buffer[b.fill++] = static_cast<uint8_t>(byte);
  if (b.fill == ES_CODEC2_BLOCK_BYTES) ES_Codec2Streams_WriteBlock(streams, k);
}

// The stage create of the layout that both parameter records name (pixel
// interleave, plane interleave, symbol separation); NULL when the records
// differ or name another layout.
template <typename Create>
Create ES_Codec2_StageOfLayout(const ES_Codec2Parameter* parameter1,
                               const ES_Codec2Parameter* parameter0, Create pixel, Create plane,
                               Create symbol) {
  if (parameter1 == nullptr || parameter0 == nullptr || parameter1->layout != parameter0->layout)
    return nullptr;
  switch (parameter1->layout) {
    case ES_CODEC2_LAYOUT_PIXEL:
      return pixel;
    case ES_CODEC2_LAYOUT_PLANE:
      return plane;
    case ES_CODEC2_LAYOUT_SYMBOL:
      return symbol;
    default:
      return nullptr;
  }
}
