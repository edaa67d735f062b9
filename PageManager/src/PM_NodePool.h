// Pool of fixed-size nodes for the clip manager's per-line span lists. Nodes are
// carved in address order from large blocks and recycled through a free list;
// one reset empties the whole pool and keeps only its first block.
//
// A node is a link followed by two 16-bit x values. With 64-bit pointers a node
// takes PM_NODE_BYTES (16) bytes; every byte figure given to the pool (buffer,
// block and limit sizes) is divided by PM_NODE_BYTES to count nodes.
#pragma once

#include <cstddef>
#include <cstdint>

struct HB_Services;

struct PM_Node {
  PM_Node* next;  // next span of the line, or next free node
  int16_t x0;     // first pixel of the span
  int16_t x1;     // last pixel of the span (inclusive)
};

constexpr int64_t PM_NODE_BYTES = static_cast<int64_t>(sizeof(PM_Node));
static_assert(sizeof(PM_Node) == 16 && offsetof(PM_Node, x0) == 8 && offsetof(PM_Node, x1) == 10,
              "span node layout");

struct PM_NodeBlock {
  PM_NodeBlock* next;
  int64_t carved;    // nodes handed out from this block so far
  int64_t capacity;  // nodes the block holds
  int32_t owned;     // 1 when the pool allocated the data, 0 for the caller's buffer
  PM_Node* data;
};

struct PM_NodePool {
  HB_Services* services;
  PM_NodeBlock* first;
  PM_NodeBlock* current;  // the block being carved
  PM_Node* freeList;      // nodes given back, linked through their first word
  int64_t limit;          // most nodes in use at once
  int64_t inUse;
  int64_t capacity;    // nodes of the current block
  int64_t blockBytes;  // size of each growth block
  int64_t bytesHeld;   // bytes of blocks the pool allocated (bookkeeping only)
  void* buffer;        // caller's buffer under the first block, or NULL
};

// With a NULL buffer the first block is allocated with blockBytes; with a buffer
// (8-byte aligned) the first block wraps it. NULL when an allocation fails or an
// argument is unusable (negative sizes, a growth block too small for one node
// when there is no buffer, a misaligned buffer).
PM_NodePool* PM_NodePool_Create(HB_Services* services, void* buffer, int64_t bufferBytes,
                                int64_t blockBytes, int64_t limitBytes);
void PM_NodePool_Destroy(PM_NodePool* pool);
// A node with its link cleared, or NULL when the limit is reached or no block can be had.
PM_Node* PM_NodePool_Get(PM_NodePool* pool);
void PM_NodePool_Put(PM_NodePool* pool, PM_Node* node);
int64_t PM_NodePool_Count(const PM_NodePool* pool);
// Frees every block but the first and empties the pool; nodes handed out before are invalid.
void PM_NodePool_Reset(PM_NodePool* pool);

PM_NodeBlock* PM_NodePool_NewBlock(HB_Services* services, void* buffer, int64_t bytes);
void PM_NodePool_FreeBlock(HB_Services* services, PM_NodeBlock* block);
