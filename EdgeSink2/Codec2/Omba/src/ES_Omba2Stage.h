// The entropy stage of the Omba2 codec: the record and operations that the
// three stream layouts share (pixel interleave, plane interleave, symbol
// separation), the bit writer over the stage's 1 MiB stream buffers, the end of
// the image and the create by layout.
// Apart from the QSEG2 stage on purpose: prefix codes and order tables, not byte heads.
#pragma once

#include <cstdint>

#include "EdgeSink2/Codec2/Omba/src/ES_Omba2CodeTables.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Streams.h"

struct ES_Codec2Parameter;
struct ES_MatchContext;
struct ES_Omba2Stage;
struct ES_PixelFormat;
struct ES_PlaneSet;
struct ES_TagTable;
struct SIF_Services;

// Six operations in this order, each taking the stage first.
struct ES_Omba2StageOps {
  // Starts a pass on the flag-1 (flag non-zero) or flag-0 descriptor: installs
  // the coders, clears the writers and opens the planes. 0, or -1 when the
  // format cannot be coded or the planes cannot be opened (none left open).
  int32_t (*Reset)(ES_Omba2Stage* stage, int32_t flag);
  // Writes the end of the image and the rest of every stream and closes the
  // planes (on every path). 0, or -1 when nothing is open, when a block could
  // not be written during the pass or now, or a close fails.
  int32_t (*EndImage)(ES_Omba2Stage* stage);
  // Flips the order table and writes the switch. 0.
  int32_t (*SwitchTables)(ES_Omba2Stage* stage);
  // code 0 to 4, length 1 to 17057. 0.
  int32_t (*PutMatch)(ES_Omba2Stage* stage, int32_t code, int32_t length);
  // One literal unit. 0.
  int32_t (*PutLiteral)(ES_Omba2Stage* stage, const ES_MatchContext* context);
  // Frees the buffers and the record. 0.
  int32_t (*Destroy)(ES_Omba2Stage* stage);
};

// What the stage keeps of one page descriptor.
struct ES_Omba2Descriptor {
  const ES_Codec2Parameter* parameter;
  int32_t bits;      // bits per component (kept, not used)
  int32_t tagBits;   // low byte of the tag-mode word
  int32_t tagOrder;  // top byte of the tag-mode word when tagBits is not 0
  int32_t tagMask;   // 0, or 255 >> (8 - tagBits) for 1 to 8 bits
  const ES_PixelFormat* pixelFormat;
};

// The bits of a stream not yet stored: the first in bit 7, 0 to 7 of them.
struct ES_Omba2Pending {
  uint32_t bits;
  int32_t count;
};

struct ES_Omba2Layout;

struct ES_Omba2Stage {
  ES_Omba2StageOps ops;
  const ES_Omba2Layout* layout;
  ES_Omba2Descriptor descriptors[2];  // [0] flag 1, [1] flag 0
  const ES_TagTable* tagTable;
  int32_t flag;
  ES_Omba2Descriptor current;
  const ES_Omba2Code* orderCodes[2];
  const int32_t* runBases;
  const int32_t* runExtraBits;
  const ES_Omba2Code* runCodes;
  const ES_Omba2Code* errorCodes;
  const ES_Omba2Code* tagCodes2;
  const ES_Omba2Code* tagCodes3;
  int32_t orderIndex;
  int32_t symbolStreams;     // streams 0 to this - 1 carry the order codes
  ES_Codec2Streams streams;  // the planes, the active count and the buffers
  ES_Omba2Pending pending[ES_CODEC2_MAX_STREAMS];
};

// Makes the stage of the layout both parameter records name (1, 4 or 5); NULL
// when they differ, for another layout, or when memory runs out.
ES_Omba2Stage* ES_Omba2Stage_Create(int32_t bits1, int32_t tagMode1,
                                    const ES_PixelFormat* pixelFormat1,
                                    const ES_Codec2Parameter* parameter1, int32_t bits0,
                                    int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                    const ES_Codec2Parameter* parameter0,
                                    ES_PlaneSet* planeWriteSet, const ES_TagTable* tagTable,
                                    SIF_Services* services);

// --- Shared by the layouts ---------------------------------------------------

// The coders a layout installs at Reset for one number of components: the
// literal coders without tags, with 2-bit and with 3-bit tags, and the match
// and switch coders (NULL: those the create filled stay); the streams in use
// and those that carry the order codes.
struct ES_Omba2Coders {
  decltype(ES_Omba2StageOps::PutLiteral) literal[3];
  decltype(ES_Omba2StageOps::PutMatch) PutMatch;
  decltype(ES_Omba2StageOps::SwitchTables) SwitchTables;
  int32_t activeStreams;
  int32_t symbolStreams;
};

// What a layout is: its streams, the operations its create fills (NULL
// SwitchTables and PutMatch: Reset installs them), and the coders of one and
// of four components that ES_Omba2Stage_ResetComponents installs.
struct ES_Omba2Layout {
  ES_Codec2StreamKind streams;
  decltype(ES_Omba2StageOps::Reset) Reset;
  decltype(ES_Omba2StageOps::SwitchTables) SwitchTables;
  decltype(ES_Omba2StageOps::PutMatch) PutMatch;
  const ES_Omba2Coders* oneByte;
  const ES_Omba2Coders* fourBytes;
};

// Reset of the layouts that code pixel types 0 and 1 (one component) and 4
// (four), with tags of 0, 2 or 3 bits after the colour: installs the layout's
// coders for the current descriptor and opens the planes. 0, or -1 (nothing
// installed or opened for a format the layout does not code).
int32_t ES_Omba2Stage_ResetComponents(ES_Omba2Stage* stage, int32_t flag);
// The order-table switch and a match, on stream 0 only.
int32_t ES_Omba2Stage_SwitchTablesOnFirst(ES_Omba2Stage* stage);
int32_t ES_Omba2Stage_PutMatchOnFirst(ES_Omba2Stage* stage, int32_t code, int32_t length);

// Takes the record with the layout's buffers and fills the operations (Put
// operations that do nothing until a Reset, where the layout leaves them to
// it); NULL when memory runs out (nothing kept).
ES_Omba2Stage* ES_Omba2Stage_New(const ES_Omba2Layout* layout, int32_t bits1, int32_t tagMode1,
                                 const ES_PixelFormat* pixelFormat1,
                                 const ES_Codec2Parameter* parameter1, int32_t bits0,
                                 int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                 const ES_Codec2Parameter* parameter0, ES_PlaneSet* planeWriteSet,
                                 const ES_TagTable* tagTable, SIF_Services* services);
// Selects the descriptor of the flag as the current one.
void ES_Omba2Stage_Select(ES_Omba2Stage* stage, int32_t flag);
// Clears every writer and the order table, makes `active` planes active and
// opens them; streams 0 to symbolStreams - 1 carry the order codes. 0, or -1
// with every plane closed again.
int32_t ES_Omba2Stage_Open(ES_Omba2Stage* stage, int32_t active, int32_t symbolStreams);
// The tag difference of a literal, masked to the current descriptor.
int32_t ES_Omba2Stage_TagDifference(const ES_Omba2Stage* stage, const ES_MatchContext* context);

inline void ES_Omba2Stage_PutByte(ES_Omba2Stage* stage, int32_t k, uint32_t byte) {
  ES_Codec2Streams_PutByte(&stage->streams, k, byte);
}

// Puts the low `length` bits of code on stream k, first bit first.
inline void ES_Omba2Stage_Put(ES_Omba2Stage* stage, int32_t k, uint32_t code, int32_t length) {
  ES_Omba2Pending& w = stage->pending[k];
  int32_t n = length + w.count - 8;
  if (n < 0) {
    w.bits |= code << (-n);
    w.count += length;
    return;
  }
  ES_Omba2Stage_PutByte(stage, k, ((code >> n) | w.bits) & 0xFF);
  while (n >= 8) {
    n -= 8;
    ES_Omba2Stage_PutByte(stage, k, (code >> n) & 0xFF);
  }
  w.count = n;
  w.bits = n == 0 ? 0 : (code << (8 - n)) & 0xFF;
}

inline void ES_Omba2Stage_PutCode(ES_Omba2Stage* stage, int32_t k, const ES_Omba2Code& code) {
  ES_Omba2Stage_Put(stage, k, code.code, code.length);
}

// The order symbol from the current order table.
inline const ES_Omba2Code& ES_Omba2Stage_Order(const ES_Omba2Stage* stage, int32_t symbol) {
  return stage->orderCodes[stage->orderIndex][symbol];
}

// Puts a run-length code (1 to 17057) on stream k.
inline void ES_Omba2Stage_PutRun(ES_Omba2Stage* stage, int32_t k, int32_t length) {
  if (length <= ES_OMBA2_DIRECT_RUNS) {
    ES_Omba2Stage_PutCode(stage, k, stage->runCodes[length]);
    return;
  }
  int32_t g = ES_OMBA2_FIRST_GROUP;
  while (length >= stage->runBases[g + 1]) ++g;
  ES_Omba2Stage_Put(stage, k, static_cast<uint32_t>(g + ES_OMBA2_GROUP_CODE_OFFSET), 6);
  ES_Omba2Stage_Put(stage, k, static_cast<uint32_t>(length - stage->runBases[g]),
                    stage->runExtraBits[g]);
}
