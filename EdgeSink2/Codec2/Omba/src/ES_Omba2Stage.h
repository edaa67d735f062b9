// The entropy stage of the Omba2 codec: the record and operations that the
// three stream layouts share (pixel interleave, plane interleave, symbol
// separation), the bit writer with its 1 MiB blocks, and the create by layout.
#pragma once

#include <cstdint>

#include "EdgeSink2/Codec2/Omba/src/ES_Omba2CodeTables.h"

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
  // planes (on every path). 0, or -1 when a block could not be written during
  // the pass or now, or a close fails.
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

constexpr int32_t ES_OMBA2_BLOCK_BYTES = 1 << 20;
constexpr int32_t ES_OMBA2_MAX_STREAMS = 5;

struct ES_Omba2BitWriter {
  uint8_t* buffer;  // ES_OMBA2_BLOCK_BYTES, owned
  int32_t fill;     // 0 to ES_OMBA2_BLOCK_BYTES - 1 between operations
  uint32_t bits;    // pending bits, the first in bit 7
  int32_t count;    // pending bits, 0 to 7
  int32_t blockLine;  // reported when a full block cannot be written
  int32_t endLine;    // reported when the last bytes cannot be written
};

struct ES_Omba2Stage {
  ES_Omba2StageOps ops;
  ES_Omba2Descriptor descriptors[2];  // [0] flag 1, [1] flag 0
  ES_PlaneSet* planes;
  const ES_TagTable* tagTable;
  SIF_Services* services;
  int32_t flag;
  ES_Omba2Descriptor current;
  int32_t activeStreams;
  const ES_Omba2Code* orderCodes[2];
  const int32_t* runBases;
  const int32_t* runExtraBits;
  const ES_Omba2Code* runCodes;
  const ES_Omba2Code* errorCodes;
  const ES_Omba2Code* tagCodes2;
  const ES_Omba2Code* tagCodes3;
  int32_t orderIndex;
  int32_t streamCount;  // bit writers of the layout
  int32_t failed;       // a block could not be written since the last Reset
  const char* module;   // source path in the reports
  ES_Omba2BitWriter writers[ES_OMBA2_MAX_STREAMS];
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

using ES_Omba2LiteralCoder = int32_t (*)(ES_Omba2Stage* stage, const ES_MatchContext* context);

// The coders a layout installs at Reset for one number of components: the
// literal coders without tags, with 2-bit and with 3-bit tags, and the match
// and switch coders (NULL: those the create filled stay).
struct ES_Omba2Coders {
  ES_Omba2LiteralCoder literal[3];
  int32_t (*PutMatch)(ES_Omba2Stage* stage, int32_t code, int32_t length);
  int32_t (*SwitchTables)(ES_Omba2Stage* stage);
  int32_t activeStreams;
};

// Reset of the layouts that code pixel types 0 and 1 (one component) and 4
// (four), with tags of 0, 2 or 3 bits after the colour: installs the coders of
// the current descriptor and opens the planes. 0, or -1 (nothing installed or
// opened for a format the layout does not code).
int32_t ES_Omba2Stage_ResetComponents(ES_Omba2Stage* stage, int32_t flag,
                                      const ES_Omba2Coders& oneByte,
                                      const ES_Omba2Coders& fourBytes);
// The order-table switch and a match, on stream 0 only.
int32_t ES_Omba2Stage_SwitchTablesOnFirst(ES_Omba2Stage* stage);
int32_t ES_Omba2Stage_PutMatchOnFirst(ES_Omba2Stage* stage, int32_t code, int32_t length);

// Takes the record with streamCount writers and fills what every layout shares
// (Destroy, and Put operations that do nothing until a Reset); NULL when memory
// runs out (nothing kept). Reset, EndImage and the lines of the writers are the
// layout's to set.
ES_Omba2Stage* ES_Omba2Stage_New(int32_t streamCount, const char* module, int32_t bits1,
                                 int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                                 const ES_Codec2Parameter* parameter1, int32_t bits0,
                                 int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                 const ES_Codec2Parameter* parameter0, ES_PlaneSet* planeWriteSet,
                                 const ES_TagTable* tagTable, SIF_Services* services);
int32_t ES_Omba2Stage_Free(ES_Omba2Stage* stage);
// Selects the descriptor of the flag as the current one.
void ES_Omba2Stage_Select(ES_Omba2Stage* stage, int32_t flag);
// Clears every writer and the order table, makes `active` planes active and
// opens them. 0, or -1 with every plane closed again.
int32_t ES_Omba2Stage_Open(ES_Omba2Stage* stage, int32_t active);
// Puts the end-of-image code (escape, 111) on stream k.
void ES_Omba2Stage_PutEnd(ES_Omba2Stage* stage, int32_t k);
// Pads stream k to its byte boundary with 1-bits and writes what it holds;
// reports its end line and records the failure when the write fails.
void ES_Omba2Stage_FlushStream(ES_Omba2Stage* stage, int32_t k);
// Closes the active planes; -1 when a close fails or a write failed in the pass.
int32_t ES_Omba2Stage_Close(ES_Omba2Stage* stage);
// Writes a full block of stream k (called from the bit writer).
void ES_Omba2Stage_WriteBlock(ES_Omba2Stage* stage, int32_t k);
// The tag difference of a literal, masked to the current descriptor.
int32_t ES_Omba2Stage_TagDifference(const ES_Omba2Stage* stage, const ES_MatchContext* context);

inline void ES_Omba2Stage_PutByte(ES_Omba2Stage* stage, int32_t k, uint32_t byte) {
  ES_Omba2BitWriter& w = stage->writers[k];
  w.buffer[w.fill++] = static_cast<uint8_t>(byte);
  if (w.fill == ES_OMBA2_BLOCK_BYTES) ES_Omba2Stage_WriteBlock(stage, k);
}

// Puts the low `length` bits of code on stream k, first bit first.
inline void ES_Omba2Stage_Put(ES_Omba2Stage* stage, int32_t k, uint32_t code, int32_t length) {
  ES_Omba2BitWriter& w = stage->writers[k];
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
