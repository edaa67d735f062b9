// The output stage of the QSEG2 codec: the record and operations that the three
// stream layouts share (pixel interleave, plane interleave, symbol separation),
// the code heads and their coders over the stage's 1 MiB stream buffers, the
// Reset of the one- and four-component layouts and the create by layout. Every
// code is a two-byte head followed by raw literal bytes.
// Apart from the Omba2 stage on purpose: byte heads and raw literals, not prefix codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EdgeSink2/Codec2/src/ES_Codec2Streams.h"

struct ES_Codec2Parameter;
struct ES_PixelFormat;
struct ES_PlaneSet;
struct ES_QSEG2Stage;
struct SIF_Services;

// Run kinds: 0 left, 1 up, 2 up-left, 3 up-right, 4 far, 5 literal.
constexpr int32_t ES_QSEG2_KIND_LITERAL = 5;
// Longest single run and longest run of a pair.
constexpr int32_t ES_QSEG2_MAX_RUN = 2048;
constexpr int32_t ES_QSEG2_MAX_PAIR_RUN = 32;
// Literal entries lie this many bytes apart.
constexpr int32_t ES_QSEG2_ENTRY_BYTES = 4;

// Seven operations in this order, each taking the stage first. Literals are
// the first of count entries, ES_QSEG2_ENTRY_BYTES apart.
struct ES_QSEG2StageOps {
  // Starts a pass on the flag-1 (non-zero) or flag-0 descriptor: installs the
  // coders, clears the buffers and opens the planes. 0, or -1 when the format
  // cannot be coded or the planes cannot be opened (none left open).
  int32_t (*Reset)(ES_QSEG2Stage* stage, int32_t flag);
  // Writes the rest of every stream and closes the planes (on every path). 0,
  // or -1 when a block could not be written during the pass or now, or a close
  // fails.
  int32_t (*EndImage)(ES_QSEG2Stage* stage);
  // kind 0 to 5, count 1 to 2048. 0.
  int32_t (*PutRun)(ES_QSEG2Stage* stage, int32_t kind, int32_t count, const uint8_t* literals);
  // kinds 0 to 5, counts 1 to 32. 0.
  int32_t (*PutRunPair)(ES_QSEG2Stage* stage, int32_t kindA, int32_t countA,
                        const uint8_t* literalsA, int32_t kindB, int32_t countB,
                        const uint8_t* literalsB);
  // The code byte and total - 1 (low 8 bits each). 0.
  int32_t (*PutPattern)(ES_QSEG2Stage* stage, int32_t code, int32_t total);
  // count literal pixels, no head. 0.
  int32_t (*PutLiterals)(ES_QSEG2Stage* stage, int32_t count, const uint8_t* literals);
  // Frees the buffers and the record. 0.
  int32_t (*Destroy)(ES_QSEG2Stage* stage);
};

struct ES_QSEG2Descriptor {
  int32_t tagBits;  // low byte of the tag-mode word
  const ES_PixelFormat* pixelFormat;
};

struct ES_QSEG2Layout;

struct ES_QSEG2Stage {
  ES_QSEG2StageOps ops;
  const ES_QSEG2Layout* layout;
  ES_QSEG2Descriptor descriptors[2];  // [0] flag 1, [1] flag 0
  ES_QSEG2Descriptor current;
  ES_Codec2Streams streams;  // the planes, the active count and the buffers
};

// Makes the stage of the layout both parameter records name (1, 4 or 5); NULL
// when they differ, for another layout, or when memory runs out. Bits per
// component, the upper bytes of the tag-mode words and `reserved` are not used;
// the parameter records are not kept.
ES_QSEG2Stage* ES_QSEG2Stage_Create(int32_t bits1, int32_t tagMode1,
                                    const ES_PixelFormat* pixelFormat1,
                                    const ES_Codec2Parameter* parameter1, int32_t bits0,
                                    int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                    const ES_Codec2Parameter* parameter0,
                                    ES_PlaneSet* planeWriteSet, const void* reserved,
                                    SIF_Services* services);

// --- Shared by the layouts ---------------------------------------------------

// Takes the record with the layout's buffers and fills the operations (Put
// operations that do nothing until a Reset, where the layout leaves them to
// it); NULL when memory runs out (nothing kept).
ES_QSEG2Stage* ES_QSEG2Stage_New(const ES_QSEG2Layout* layout, int32_t tagMode1,
                                 const ES_PixelFormat* pixelFormat1, int32_t tagMode0,
                                 const ES_PixelFormat* pixelFormat0, ES_PlaneSet* planeWriteSet,
                                 SIF_Services* services);
// Selects the descriptor of the flag as the current one.
void ES_QSEG2Stage_Select(ES_QSEG2Stage* stage, int32_t flag);

// The coders a layout installs at Reset for one number of components (NULL
// PutPattern: the one the create filled stays), and the streams in use.
struct ES_QSEG2Coders {
  decltype(ES_QSEG2StageOps::PutRun) PutRun;
  decltype(ES_QSEG2StageOps::PutRunPair) PutRunPair;
  decltype(ES_QSEG2StageOps::PutPattern) PutPattern;
  decltype(ES_QSEG2StageOps::PutLiterals) PutLiterals;
  int32_t activeStreams;
};

// What a layout is: its streams, the operations its create fills (NULL
// PutPattern: Reset installs it), and the coders of one and of four components
// that ES_QSEG2Stage_ResetComponents installs.
struct ES_QSEG2Layout {
  ES_Codec2StreamKind streams;
  decltype(ES_QSEG2StageOps::Reset) Reset;
  decltype(ES_QSEG2StageOps::PutPattern) PutPattern;
  const ES_QSEG2Coders* oneByte;
  const ES_QSEG2Coders* fourBytes;
};

// Installs the coders and opens their planes. 0, or -1 with every plane closed.
int32_t ES_QSEG2Stage_Install(ES_QSEG2Stage* stage, const ES_QSEG2Coders& coders);
// Reset of the layouts that code pixel types 0 and 1 (one component) and 4
// (four), without tags: installs the layout's coders and opens the planes. 0,
// or -1 (nothing installed or opened for a format the layout does not code).
int32_t ES_QSEG2Stage_ResetComponents(ES_QSEG2Stage* stage, int32_t flag);

inline void ES_QSEG2Stage_PutByte(ES_QSEG2Stage* stage, int32_t k, uint32_t byte) {
  ES_Codec2Streams_PutByte(&stage->streams, k, byte);
}

// The head bytes of the three code forms, as one 16-bit value (byte 0 high).
inline uint32_t ES_QSEG2_RunHead(int32_t kind, int32_t count) {
  const uint32_t c = static_cast<uint32_t>(count - 1);
  return (static_cast<uint32_t>(kind) << 13 | 0x1800u | (c & 0x7FFu)) & 0xFFFFu;
}
inline uint32_t ES_QSEG2_PairHead(int32_t kindA, int32_t countA, int32_t kindB, int32_t countB) {
  const uint32_t a = static_cast<uint32_t>(countA - 1);
  const uint32_t b = static_cast<uint32_t>(countB - 1);
  return (static_cast<uint32_t>(kindA) << 13 | static_cast<uint32_t>(kindB) << 10 |
          (a & 0x1Fu) << 5 | (b & 0x1Fu)) &
         0xFFFFu;
}
inline uint32_t ES_QSEG2_PatternHead(int32_t code, int32_t total) {
  return (static_cast<uint32_t>(code) & 0xFFu) << 8 | (static_cast<uint32_t>(total - 1) & 0xFFu);
}

// The coders of one stream shape. Heads go to streams 0 to HEADS - 1; byte
// FIRST + j of every literal entry (j = 0 to BYTES - 1) goes to stream
// LITERAL_BASE + j * LITERAL_STEP.
template <int HEADS, int BYTES, int FIRST, int LITERAL_BASE, int LITERAL_STEP>
struct ES_QSEG2Coder {
  static void head(ES_QSEG2Stage* stage, uint32_t head) {
    for (int k = 0; k < HEADS; ++k) {
      ES_QSEG2Stage_PutByte(stage, k, head >> 8);
      ES_QSEG2Stage_PutByte(stage, k, head & 0xFF);
    }
  }
  static int32_t PutLiterals(ES_QSEG2Stage* stage, int32_t count, const uint8_t* literals) {
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t* entry = literals + static_cast<ptrdiff_t>(i) * ES_QSEG2_ENTRY_BYTES;
      for (int j = 0; j < BYTES; ++j)
        ES_QSEG2Stage_PutByte(stage, LITERAL_BASE + j * LITERAL_STEP, entry[FIRST + j]);
    }
    return 0;
  }
  static int32_t PutRun(ES_QSEG2Stage* stage, int32_t kind, int32_t count,
                        const uint8_t* literals) {
    head(stage, ES_QSEG2_RunHead(kind, count));
    if (kind == ES_QSEG2_KIND_LITERAL) PutLiterals(stage, count, literals);
    return 0;
  }
  static int32_t PutRunPair(ES_QSEG2Stage* stage, int32_t kindA, int32_t countA,
                            const uint8_t* literalsA, int32_t kindB, int32_t countB,
                            const uint8_t* literalsB) {
    head(stage, ES_QSEG2_PairHead(kindA, countA, kindB, countB));
    if (kindA == ES_QSEG2_KIND_LITERAL) PutLiterals(stage, countA, literalsA);
    if (kindB == ES_QSEG2_KIND_LITERAL) PutLiterals(stage, countB, literalsB);
    return 0;
  }
  static int32_t PutPattern(ES_QSEG2Stage* stage, int32_t code, int32_t total) {
    head(stage, ES_QSEG2_PatternHead(code, total));
    return 0;
  }
  // Its coders, with PutPattern or without (that of the create stays), for
  // `active` streams.
  static constexpr ES_QSEG2Coders coders(bool pattern, int32_t active) {
    return {PutRun, PutRunPair, pattern ? PutPattern : nullptr, PutLiterals, active};
  }
};
