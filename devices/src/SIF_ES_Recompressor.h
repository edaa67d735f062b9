// The page recompressor of the Vantor second-generation sink: when the planes
// a page was stored in reach the page budget, it codes them again with the
// rate-controlled multi-plane compressor (five code streams, four components)
// so that the page fits. It works from plane file to plane file through the
// sink's two pairs of plane sets, A (the codec's output) and B (spare), and
// tells the sink which pair holds the page afterwards.
//
// All compressor memory comes from one block taken at Setup (the compressor's
// work size + 64 KiB) and handed out by an 8-byte-aligned bump allocator that
// never frees, so a pass takes nothing from the pool.
#pragma once

#include <cstddef>
#include <cstdint>

struct ES_PlaneSet;
struct ES_PlaneStream;
struct Omba_Compressor;
struct SIF_Services;
struct SIF_ES_Recompressor;

// Six operations in slot order, each taking the recompressor first.
struct SIF_ES_RecompressorOps {
  // Does nothing; 0.
  int32_t (*Begin)(SIF_ES_Recompressor* r);
  // Stores the page geometry and *budget (bytes) and takes the work block for
  // a page of this width (a block still held from an earlier page is returned
  // first). 0, or -1 when the block cannot be had or an argument is unusable.
  int32_t (*Setup)(SIF_ES_Recompressor* r, int32_t width, int32_t height, int32_t bits,
                   int32_t planes, const int64_t* budget);
  // Does nothing; 0.
  int32_t (*Idle)(SIF_ES_Recompressor* r);
  // Brings the page stored in read set A down toward the budget, using write
  // set B: 0 the page is in sets A (as stored, or coded again in place), 1 the
  // page is in sets B, -1 failure.
  int32_t (*ProcessPage)(SIF_ES_Recompressor* r, ES_PlaneSet* read, ES_PlaneSet* write,
                         int32_t reserved);
  // Returns the work block when one is held; 0.
  int32_t (*Release)(SIF_ES_Recompressor* r);
  // Returns a work block still held and frees the record; 0 (NULL accepted).
  int32_t (*Destroy)(SIF_ES_Recompressor* r);
};

// The stream context handed to the compressor for one plane.
struct SIF_ES_RecompressorHandle {
  ES_PlaneStream* stream;
  int32_t plane;  // 0-4
};

constexpr int32_t SIF_RECOMPRESSOR_PLANES = 5;
constexpr int32_t SIF_RECOMPRESSOR_CANDIDATES = 4;
// Bytes added to the compressor's work size for the work block.
constexpr size_t SIF_RECOMPRESSOR_SPARE_BYTES = 65536;

struct SIF_ES_Recompressor {
  SIF_ES_RecompressorOps ops;
  SIF_Services* services;
  ES_PlaneSet* writeA;
  ES_PlaneSet* readA;
  ES_PlaneSet* writeB;
  ES_PlaneSet* readB;
  ES_PlaneSet* currentRead;
  ES_PlaneSet* currentWrite;
  // The work block: bytes left, next free address, base (NULL when none is held).
  size_t workLeft;
  uint8_t* workNext;
  uint8_t* workBase;
  Omba_Compressor* compressor;
  int32_t width;
  int32_t height;
  int32_t bits;
  int32_t planes;
  int64_t total;   // bytes of the planes read by the last pass
  int64_t budget;  // page budget in bytes
  SIF_ES_RecompressorHandle readHandles[SIF_RECOMPRESSOR_PLANES];
  SIF_ES_RecompressorHandle writeHandles[SIF_RECOMPRESSOR_PLANES];
  // The compressor's read contexts, and its write contexts: one row of the
  // five write handles per candidate encoder, every row the same.
  void* readTable[SIF_RECOMPRESSOR_PLANES];
  void* writeTable[SIF_RECOMPRESSOR_CANDIDATES * SIF_RECOMPRESSOR_PLANES];
};

// A recompressor over the sink's four plane sets (never owned), with its
// operations filled; NULL when a set is NULL or memory runs out.
SIF_ES_Recompressor* SIF_ES_Recompressor_Create(SIF_Services* services, ES_PlaneSet* writeA,
                                                ES_PlaneSet* readA, ES_PlaneSet* writeB,
                                                ES_PlaneSet* readB);
// Fills the six operation slots.
void SIF_ES_Recompressor_Attach(SIF_ES_Recompressor* r);

int32_t SIF_ES_Recompressor_Setup(SIF_ES_Recompressor* r, int32_t width, int32_t height,
                                  int32_t bits, int32_t planes, const int64_t* budget);
int32_t SIF_ES_Recompressor_ProcessPage(SIF_ES_Recompressor* r, ES_PlaneSet* read,
                                        ES_PlaneSet* write, int32_t reserved);

// The compressor's allocation callbacks over the work block: the size rounded
// up to a multiple of 8 is taken from the block, NULL when fewer bytes are
// left (or no block is held); freeing does nothing.
void* SIF_ES_Recompressor_Allocate(size_t bytes, void* user);
void SIF_ES_Recompressor_Free(void* memory, void* user);
