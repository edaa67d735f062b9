/*
 * Hands out fixed-size span nodes from a chain of blocks owned by one PM_NodePool. Get first takes
 * a node from the free list. Failing that, it carves the next unused node of the current block,
 * and it appends a new block of blockBytes only when that block is full. Put pushes a node back on
 * the free list, and inUse, checked against limit, counts the nodes out. Reset drops every growth
 * block and rewinds the first; Destroy runs it before freeing the first block and the pool.
 */
#include "PageManager/src/PM_NodePool.h"

#include "services/HB_Services.h"

PM_NodeBlock* PM_NodePool_NewBlock(HB_Services* services, void* buffer, int64_t bytes) {
  if (services == nullptr || bytes < 0) return nullptr;
  // Whole nodes only: 100 bytes give 6 nodes and leave 4 bytes unused.
  int64_t capacity = bytes / PM_NODE_BYTES;
  auto* block = static_cast<PM_NodeBlock*>(HB_Services_Alloc(services, sizeof(PM_NodeBlock)));
  if (block == nullptr) return nullptr;
  block->next = nullptr;
  block->carved = 0;
  block->capacity = capacity;
  // A wrapped buffer is marked not owned, so FreeBlock frees the header but leaves the buffer to
  // the caller.
  if (buffer != nullptr) {
    block->owned = 0;
    block->data = static_cast<PM_Node*>(buffer);
    return block;
  }
  block->owned = 1;
  block->data = nullptr;
  // With capacity 0, data stays null and Get refuses to carve from such a block.
  if (capacity > 0) {
    block->data = static_cast<PM_Node*>(
        HB_Services_Alloc(services, static_cast<size_t>(capacity * PM_NODE_BYTES)));
    if (block->data == nullptr) {
      HB_Services_Free(services, block);
      return nullptr;
    }
  }
  return block;
}

void PM_NodePool_FreeBlock(HB_Services* services, PM_NodeBlock* block) {
  if (services == nullptr || block == nullptr) return;
  if (block->owned && block->data != nullptr) HB_Services_Free(services, block->data);
  HB_Services_Free(services, block);
}

PM_NodePool* PM_NodePool_Create(HB_Services* services, void* buffer, int64_t bufferBytes,
                                int64_t blockBytes, int64_t limitBytes) {
  if (services == nullptr || bufferBytes < 0 || blockBytes < 0 || limitBytes < 0) return nullptr;
  if (buffer == nullptr && blockBytes < PM_NODE_BYTES) return nullptr;
  // The buffer's nodes are used in place, so its address must meet PM_Node's alignment.
  if (buffer != nullptr && reinterpret_cast<uintptr_t>(buffer) % alignof(PM_Node) != 0) {
    return nullptr;
  }
  auto* pool = static_cast<PM_NodePool*>(HB_Services_Alloc(services, sizeof(PM_NodePool)));
  if (pool == nullptr) return nullptr;
  PM_NodeBlock* first = buffer != nullptr ? PM_NodePool_NewBlock(services, buffer, bufferBytes)
                                          : PM_NodePool_NewBlock(services, nullptr, blockBytes);
  if (first == nullptr) {
    HB_Services_Free(services, pool);
    return nullptr;
  }
  pool->services = services;
  pool->first = first;
  pool->current = first;
  pool->freeList = nullptr;
  // A limitBytes below PM_NODE_BYTES gives a limit of 0, so every Get then returns null.
  pool->limit = limitBytes / PM_NODE_BYTES;
  pool->inUse = 0;
  pool->capacity = first->capacity;
  pool->blockBytes = blockBytes;
  pool->bytesHeld = buffer != nullptr ? 0 : blockBytes;
  pool->buffer = buffer;
  return pool;
}

void PM_NodePool_Destroy(PM_NodePool* pool) {
  if (pool == nullptr) return;
  PM_NodePool_Reset(pool);
  HB_Services* services = pool->services;
  PM_NodePool_FreeBlock(services, pool->first);
  HB_Services_Free(services, pool);
}

PM_Node* PM_NodePool_Get(PM_NodePool* pool) {
  // The limit is checked before the free list, so recycled nodes count against it too.
  if (pool->inUse >= pool->limit) return nullptr;
  if (pool->freeList != nullptr) {
    PM_Node* node = pool->freeList;
    pool->freeList = node->next;
    node->next = nullptr;
    pool->inUse++;
    return node;
  }
  PM_NodeBlock* block = pool->current;
  if (block->carved >= block->capacity) {
    PM_NodeBlock* grown = PM_NodePool_NewBlock(pool->services, nullptr, pool->blockBytes);
    if (grown == nullptr) return nullptr;
    if (grown->capacity <= 0) {  // a caller's buffer with no usable growth size
      PM_NodePool_FreeBlock(pool->services, grown);
      return nullptr;
    }
    block->next = grown;
    pool->current = grown;
    pool->capacity = grown->capacity;
    pool->bytesHeld += pool->blockBytes;
    block = grown;
  }
  PM_Node* node = block->data + block->carved;
  block->carved++;
  node->next = nullptr;
  pool->inUse++;
  return node;
}

void PM_NodePool_Put(PM_NodePool* pool, PM_Node* node) {
  // The free list is last in, first out: the next Get returns this node.
  node->next = pool->freeList;
  pool->freeList = node;
  pool->inUse--;
}

int64_t PM_NodePool_Count(const PM_NodePool* pool) { return pool->inUse; }

void PM_NodePool_Reset(PM_NodePool* pool) {
  // Growth blocks are freed from the second on. The first block, with its own data or the caller's
  // buffer, is rewound by setting carved to 0, so its nodes are carved again from the start.
  PM_NodeBlock* block = pool->first->next;
  while (block != nullptr) {
    PM_NodeBlock* next = block->next;
    PM_NodePool_FreeBlock(pool->services, block);
    block = next;
  }
  pool->first->next = nullptr;
  pool->first->carved = 0;
  pool->current = pool->first;
  pool->capacity = pool->first->capacity;
  pool->freeList = nullptr;
  pool->inUse = 0;
  pool->bytesHeld = pool->buffer != nullptr ? 0 : pool->blockBytes;
}
