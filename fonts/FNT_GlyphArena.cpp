/*
 * Lays a hash table of glyph entries and a first-fit heap over one caller block. Every field is
 * addressed by a 32-bit byte offset and read or written through memcpy. Put takes a slot (a freed
 * one first, else the next unused table slot) and a payload from Alloc, then links the slot into
 * its bucket chain and at the newest end of the age list. Remove and eviction undo both links,
 * give the payload back to Free and push the slot on the free-slot list. The heap's free blocks
 * form an address-ordered ring that starts and ends at the size-0 sentinel in header words 0 and
 * 1. Init must run before any other call.
 */
#include "fonts/FNT_GlyphArena.h"

#include <cstring>

namespace {

// Header words.
enum : uint32_t {
  kSentinelNext = 0,
  kSentinelSize = 1,
  // Offset of the free block after which the next Alloc search starts and the next Free walk
  // begins; 0 is the sentinel.
  kRover = 2,
  kBuckets = 3,
  kSlots = 4,
  kFreeSlots = 5,
  // Put appends at the newest end and eviction takes from the oldest; both are 0 when the list is
  // empty.
  kNewest = 6,
  kOldest = 7,
  kFreeUnits = 8,
  kUsedUnits = 9,
  kCapacity = 10,
  // Slots handed out from the table so far; never lowered, since removed slots go to the
  // kFreeSlots list instead.
  kTaken = 11,
  kBucketCount = 12,
};

// Slot fields (byte offsets).
enum : uint32_t {
  kChainNext = 0,
  kAgePrev = 4,
  kAgeNext = 8,
  // Offset of the payload itself; its block header lies 8 bytes before it.
  kPayload = 12,
  kPayloadBytes = 16,
  kHash = 20,
  // The 37 compared bytes fill bytes 24 to 60 of the 68-byte slot.
  kCompared = 24,
};

uint8_t* base(const FNT_GlyphArena* a) {
  return reinterpret_cast<uint8_t*>(const_cast<FNT_GlyphArena*>(a));
}

// memcpy lets any offset be read without an alignment rule.
uint32_t at(const FNT_GlyphArena* a, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, base(a) + offset, 4);
  return v;
}

void put(FNT_GlyphArena* a, uint32_t offset, uint32_t v) { std::memcpy(base(a) + offset, &v, 4); }

uint32_t word(const FNT_GlyphArena* a, uint32_t index) { return at(a, index * 4); }
void setWord(FNT_GlyphArena* a, uint32_t index, uint32_t v) { put(a, index * 4, v); }

// Heap blocks: {next, size in units}; the sentinel is the block at offset 0.
uint32_t next(const FNT_GlyphArena* a, uint32_t block) { return at(a, block); }
uint32_t units(const FNT_GlyphArena* a, uint32_t block) { return at(a, block + 4); }
void setNext(FNT_GlyphArena* a, uint32_t block, uint32_t v) { put(a, block, v); }
void setUnits(FNT_GlyphArena* a, uint32_t block, uint32_t v) { put(a, block + 4, v); }

// Returns the offset of the bucket's head field, not the head itself; a 0 stored there means an
// empty chain.
uint32_t bucketHead(const FNT_GlyphArena* a, uint32_t bucket) {
  return word(a, kBuckets) + bucket * 4;
}

// Example: the 13 header words and 109 buckets take 488 bytes; with capacity 1129 the slots end at
// 77260, rounded up to 77264 so heap blocks are 8-aligned.
uint32_t heapStart(uint32_t capacity) {
  uint32_t slotsEnd = FNT_ARENA_HEADER_WORDS * 4 + FNT_ARENA_BUCKETS * 4 +
                      capacity * static_cast<uint32_t>(FNT_ARENA_SLOT_BYTES);
  return (slotsEnd + 7) & ~7u;
}

uint32_t arenaLength(const FNT_GlyphArena* a) {
  // The used and free counters together always hold the heap's whole units, so the up to 7 spare
  // bytes at the end of the caller's block are left out.
  return heapStart(word(a, kCapacity)) + (word(a, kFreeUnits) + word(a, kUsedUnits)) * 8;
}

uint32_t findSlot(const FNT_GlyphArena* a, uint32_t hash, const uint8_t* compared) {
  uint32_t bucket = FNT_GlyphArena_Bucket(hash);
  for (uint32_t s = at(a, bucketHead(a, bucket)); s != 0; s = at(a, s + kChainNext))
    if (at(a, s + kHash) == hash &&
        std::memcmp(base(a) + s + kCompared, compared, FNT_ARENA_COMPARED_BYTES) == 0)
      return s;
  // 0 means no match; no slot can lie at offset 0, since slots start after the header and buckets.
  return 0;
}

void removeSlot(FNT_GlyphArena* a, uint32_t s) {
  uint32_t head = bucketHead(a, FNT_GlyphArena_Bucket(at(a, s + kHash)));
  // Starting at the bucket's head field and stepping to each slot's chain-next field lets one put
  // unlink s at any position in the chain.
  uint32_t link = head;  // the field that names s
  while (at(a, link) != s) link = at(a, link) + kChainNext;
  put(a, link, at(a, s + kChainNext));
  uint32_t prev = at(a, s + kAgePrev), nextEntry = at(a, s + kAgeNext);
  // A zero neighbour means s was at that end of the age list, so the header's end word moves
  // instead.
  if (prev != 0) put(a, prev + kAgeNext, nextEntry); else setWord(a, kOldest, nextEntry);
  if (nextEntry != 0) put(a, nextEntry + kAgePrev, prev); else setWord(a, kNewest, prev);
  FNT_GlyphArena_Free(a, base(a) + at(a, s + kPayload));
  // The chain-next field doubles as the free-slot link, so a freed slot lies in no bucket.
  put(a, s + kChainNext, word(a, kFreeSlots));
  setWord(a, kFreeSlots, s);
}

}  // namespace

uint32_t FNT_GlyphArena_Bucket(uint32_t hash) { return hash % FNT_ARENA_BUCKETS; }

int FNT_GlyphArena_Init(void* block, size_t length) {
  if (block == nullptr || (reinterpret_cast<uintptr_t>(block) & 7) != 0) return 1;
  if (length > 0x7FFFFFF8u) return 1;
  // About 453 bytes per slot: a 512000-byte block gives 512000*15/6800 = 1129 slots.
  uint32_t capacity = static_cast<uint32_t>(static_cast<uint64_t>(length) * 15 / 6800);
  uint32_t heap = heapStart(capacity);
  // At least two heap units must remain after the tables.
  if (heap + 16 > length) return 1;
  auto* a = static_cast<FNT_GlyphArena*>(block);
  // Only the header and buckets are cleared; Put writes every slot field before a slot is used.
  std::memset(block, 0, FNT_ARENA_HEADER_WORDS * 4 + FNT_ARENA_BUCKETS * 4);
  uint32_t heapUnits = static_cast<uint32_t>((length - heap) / 8);
  setWord(a, kBuckets, FNT_ARENA_HEADER_WORDS * 4);
  setWord(a, kSlots, FNT_ARENA_HEADER_WORDS * 4 + FNT_ARENA_BUCKETS * 4);
  setWord(a, kCapacity, capacity);
  setWord(a, kBucketCount, FNT_ARENA_BUCKETS);
  setWord(a, kFreeUnits, heapUnits);
  // One free block holds the whole heap; the ring runs sentinel -> block -> sentinel.
  setWord(a, kSentinelNext, heap);
  // Size 0 keeps the sentinel from ever meeting a request, since n is at least 1.
  setWord(a, kSentinelSize, 0);
  setNext(a, heap, 0);
  setUnits(a, heap, heapUnits);
  setWord(a, kRover, 0);
  return 0;
}

void* FNT_GlyphArena_Alloc(FNT_GlyphArena* a, size_t bytes) {
  if (a == nullptr || bytes > 0x7FFFFFF0u) return nullptr;
  // Units include the 8-byte block header: 100 bytes gives 13 + 1 = 14 units, and 0 bytes gives 1.
  uint32_t n = static_cast<uint32_t>((bytes + 7) / 8 + 1);
  uint32_t rover = word(a, kRover);
  uint32_t prev = rover;
  // Next fit over the ring: the search starts after the rover and wraps through the sentinel. It
  // gives up once the rover's own block has been tried.
  for (uint32_t p = next(a, prev);; prev = p, p = next(a, p)) {
    uint32_t size = units(a, p);
    if (size >= n) {
      if (size == n) {
        setNext(a, prev, next(a, p));
      } else {  // the tail end goes
        setUnits(a, p, size - n);
        // Carving from the tail leaves the front block's link untouched; only a new header is
        // written at the tail.
        p += (size - n) * 8;
        setUnits(a, p, n);
      }
      setWord(a, kRover, prev);
      setWord(a, kUsedUnits, word(a, kUsedUnits) + n);
      setWord(a, kFreeUnits, word(a, kFreeUnits) - n);
      return base(a) + p + 8;
    }
    if (p == rover) return nullptr;
  }
}

void FNT_GlyphArena_Free(FNT_GlyphArena* a, void* block) {
  if (a == nullptr || block == nullptr) return;
  auto offset = static_cast<uint64_t>(static_cast<uint8_t*>(block) - base(a));
  uint32_t heap = heapStart(word(a, kCapacity));
  // Pointers outside the heap's payload area or off a unit boundary are ignored.
  if (offset < heap + 8 || offset >= arenaLength(a) || (offset & 7) != 0) return;
  uint32_t bp = static_cast<uint32_t>(offset) - 8;
  uint32_t n = units(a, bp);
  uint32_t p = word(a, kRover);
  // Finds p, the free block or sentinel just below bp, so the ring stays sorted. p >= q only where
  // the ring wraps back to the sentinel or is empty, and bp belongs there when it lies beyond p.
  while (!(bp > p && bp < next(a, p))) {
    uint32_t q = next(a, p);
    if (p >= q && (bp > p || bp < q)) break;  // at the ring's end
    p = q;
  }
  uint32_t q = next(a, p);
  // q == 0 is the sentinel, which must never be merged into a block.
  if (q != 0 && bp + units(a, bp) * 8 == q) {
    setUnits(a, bp, units(a, bp) + units(a, q));
    setNext(a, bp, next(a, q));
  } else {
    setNext(a, bp, q);
  }
  // When bp merges into p, bp's next, set just above, carries over.
  if (p != 0 && p + units(a, p) * 8 == bp) {
    setUnits(a, p, units(a, p) + units(a, bp));
    setNext(a, p, next(a, bp));
  } else {
    setNext(a, p, bp);
  }
  setWord(a, kRover, p);
  // n was read before merging, so the counters move by the freed block's own size.
  setWord(a, kUsedUnits, word(a, kUsedUnits) - n);
  setWord(a, kFreeUnits, word(a, kFreeUnits) + n);
}

void* FNT_GlyphArena_Find(FNT_GlyphArena* a, uint32_t hash, const uint8_t* compared,
                          uint32_t* bytes) {
  uint32_t s = findSlot(a, hash, compared);
  if (s == 0) return nullptr;
  if (bytes != nullptr) *bytes = at(a, s + kPayloadBytes);
  return base(a) + at(a, s + kPayload);
}

int FNT_GlyphArena_Put(FNT_GlyphArena* a, uint32_t bytes, uint32_t hash, const uint8_t* compared,
                       void** payload) {
  *payload = nullptr;
  if (findSlot(a, hash, compared) != 0) return 1;
  uint32_t s = word(a, kFreeSlots);
  if (s != 0) {
    setWord(a, kFreeSlots, at(a, s + kChainNext));
  } else if (word(a, kTaken) < word(a, kCapacity)) {
    s = word(a, kSlots) + word(a, kTaken) * static_cast<uint32_t>(FNT_ARENA_SLOT_BYTES);
    setWord(a, kTaken, word(a, kTaken) + 1);
  } else {
    return 1;
  }
  void* block = FNT_GlyphArena_Alloc(a, bytes);
  if (block == nullptr) {
    // The new slot is not linked yet, so eviction cannot take it; the evicted payloads are back in
    // the heap before the retry.
    FNT_GlyphCache_EvictOldest(a);
    block = FNT_GlyphArena_Alloc(a, bytes);
  }
  if (block == nullptr) {
    // The unused slot returns to the free-slot list so it is not lost.
    put(a, s + kChainNext, word(a, kFreeSlots));
    setWord(a, kFreeSlots, s);
    return 1;
  }
  uint32_t head = bucketHead(a, FNT_GlyphArena_Bucket(hash));
  put(a, s + kChainNext, at(a, head));
  put(a, head, s);
  uint32_t newest = word(a, kNewest);
  put(a, s + kAgePrev, newest);
  put(a, s + kAgeNext, 0);
  // With no newest entry the list was empty, so the new slot is also the oldest.
  if (newest != 0) put(a, newest + kAgeNext, s); else setWord(a, kOldest, s);
  setWord(a, kNewest, s);
  put(a, s + kPayload, static_cast<uint32_t>(static_cast<uint8_t*>(block) - base(a)));
  put(a, s + kPayloadBytes, bytes);
  put(a, s + kHash, hash);
  std::memcpy(base(a) + s + kCompared, compared, FNT_ARENA_COMPARED_BYTES);
  *payload = block;
  return 0;
}

int FNT_GlyphArena_Remove(FNT_GlyphArena* a, uint32_t hash, const uint8_t* compared) {
  uint32_t s = findSlot(a, hash, compared);
  if (s == 0) return 1;
  removeSlot(a, s);
  return 0;
}

void FNT_GlyphCache_EvictOldest(FNT_GlyphArena* a) {
  // kTaken never falls, so once past 100 every call evicts, stopping early if the age list
  // empties.
  if (word(a, kTaken) <= FNT_ARENA_EVICTION) return;
  for (uint32_t k = 0; k < FNT_ARENA_EVICTION && word(a, kOldest) != 0; ++k)
    removeSlot(a, word(a, kOldest));
}

uint32_t FNT_GlyphArena_FreeBytes(const FNT_GlyphArena* a) { return word(a, kFreeUnits) * 8; }
uint32_t FNT_GlyphArena_UsedUnits(const FNT_GlyphArena* a) { return word(a, kUsedUnits); }
uint32_t FNT_GlyphArena_SlotsTaken(const FNT_GlyphArena* a) { return word(a, kTaken); }
uint32_t FNT_GlyphArena_Capacity(const FNT_GlyphArena* a) { return word(a, kCapacity); }
uint32_t FNT_GlyphArena_HeapStart(const FNT_GlyphArena* a) {
  return heapStart(word(a, kCapacity));
}
uint32_t FNT_GlyphArena_Rover(const FNT_GlyphArena* a) { return word(a, kRover); }

uint32_t FNT_GlyphArena_SlotsInUse(const FNT_GlyphArena* a) {
  uint32_t free = 0;
  // Free slots are counted by walking their list.
  for (uint32_t s = word(a, kFreeSlots); s != 0; s = at(a, s + kChainNext)) ++free;
  return word(a, kTaken) - free;
}

size_t FNT_GlyphArena_FreeBlocks(const FNT_GlyphArena* a, uint32_t* offsets, uint32_t* sizes,
                                 size_t max) {
  size_t n = 0;
  // Walks from the sentinel's next to the 0 that closes the ring, counting blocks past max as
  // well.
  for (uint32_t p = next(a, 0); p != 0; p = next(a, p)) {
    if (n < max) {
      offsets[n] = p;
      sizes[n] = units(a, p);
    }
    ++n;
  }
  return n;
}
