// A plain reference model of the imaging-layer pool: free blocks kept as sorted
// (offset, size) lists in units, the rovers as offsets (-1 names the sentinel),
// and the allocation rules written out step by step. Tests drive the real pool
// and the model side by side and compare every address and both free rings.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

// All offsets and sizes are in 8-byte units; the low region grows up from unit 0, the high region
// down from total, and the middle lies between them.
struct MemPoolModel {
  static constexpr int SENTINEL = -1;
  // UNSET marks a rover not yet placed; the alloc and free paths set it to SENTINEL before any
  // search, since indexOf must find the rover among the ring nodes.
  static constexpr int UNSET = INT_MIN;
  struct Block {
    int offset;
    int size;
  };
  struct Ring {
    std::vector<Block> blocks;  // ascending offsets
    int rover = UNSET;
  };

  int total;
  // low counts units handed to the low ring from unit 0 up; high counts units taken from the top,
  // so the high region starts at total - high.
  int low = 0;
  int high = 0;
  bool locked = false;
  bool lent = false;
  // A budget of -1 puts no cap on high; a recorded value of -1 skips the check that alloc makes
  // before the handler.
  int budget = -1;
  int recorded = -1;
  bool handlerSet = false;
  Ring lowRing;
  Ring highRing;

  explicit MemPoolModel(int totalUnits) : total(totalUnits) {}

  // One header unit plus the payload rounded up to whole units: 20 bytes gives 27 / 8 = 3, plus 1,
  // so 4 units; 0 bytes still takes 1.
  static int unitsFor(size_t bytes) { return static_cast<int>((bytes + 7) / 8 + 1); }

  // Ring order: the sentinel, then the blocks ascending.
  static std::vector<int> ringNodes(const Ring& ring) {
    std::vector<int> nodes{SENTINEL};
    for (const Block& b : ring.blocks) nodes.push_back(b.offset);
    return nodes;
  }
  static int indexOf(const std::vector<int>& nodes, int offset) {
    auto it = std::find(nodes.begin(), nodes.end(), offset);
    return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
  }
  static int sizeAt(const Ring& ring, int offset) {
    for (const Block& b : ring.blocks)
      if (b.offset == offset) return b.size;
    return 0;  // the sentinel
  }

  // Inserts with coalescing; returns p, the node inserted after or merged into.
  static int insert(Ring& ring, int offset, int size) {
    // p is the block just below the new one, read before any merge. Example: with blocks {0,4} and
    // {10,2}, insert(4,6) merges up into {4,8}, then down into {0,12}, and returns 0.
    auto it = std::lower_bound(ring.blocks.begin(), ring.blocks.end(), offset,
                               [](const Block& b, int o) { return b.offset < o; });
    size_t index = static_cast<size_t>(it - ring.blocks.begin());
    int p = index == 0 ? SENTINEL : ring.blocks[index - 1].offset;
    Block block{offset, size};
    if (index < ring.blocks.size() && offset + size == ring.blocks[index].offset) {
      block.size += ring.blocks[index].size;
      ring.blocks.erase(ring.blocks.begin() + static_cast<long>(index));
    }
    if (index > 0 && ring.blocks[index - 1].offset + ring.blocks[index - 1].size == offset) {
      ring.blocks[index - 1].size += block.size;
    } else {
      ring.blocks.insert(ring.blocks.begin() + static_cast<long>(index), block);
    }
    return p;
  }

  // Takes n units from the block at offset (exact: unlink; larger: its top).
  static int take(Ring& ring, int offset, int n) {
    for (size_t i = 0; i < ring.blocks.size(); ++i) {
      if (ring.blocks[i].offset != offset) continue;
      if (ring.blocks[i].size == n) {
        ring.blocks.erase(ring.blocks.begin() + static_cast<long>(i));
        return offset;
      }
      // A larger block keeps its lower part and hands out its top: block {10,8} with n = 3 shrinks
      // to {10,5} and returns 15, whose payload unit is 16.
      ring.blocks[i].size -= n;
      return offset + ring.blocks[i].size;
    }
    return -1;
  }

  std::optional<int> bestFit(Ring& ring, int n) {
    std::vector<int> nodes = ringNodes(ring);
    int start = indexOf(nodes, ring.rover);
    int count = static_cast<int>(nodes.size());
    int best = -1;
    int bestPrev = 0;
    long bestExcess = LONG_MAX;
    // The walk starts after the rover and visits every node once, the sentinel included, whose
    // size of 0 never fits because n is at least 1. An exact size ends the walk; otherwise the
    // smallest excess wins, the first found on a tie.
    for (int step = 1; step <= count; ++step) {
      int prev = nodes[static_cast<size_t>((start + step - 1) % count)];
      int node = nodes[static_cast<size_t>((start + step) % count)];
      int size = node == SENTINEL ? 0 : sizeAt(ring, node);
      if (size == n) {
        // The rover stays on the predecessor, so the next search begins just past the taken block.
        ring.rover = prev;
        return take(ring, node, n);
      }
      if (size > n && size - n < bestExcess) {
        bestExcess = size - n;
        best = node;
        bestPrev = prev;
      }
    }
    if (best < 0) return std::nullopt;
    ring.rover = bestPrev;
    return take(ring, best, n);
  }

  std::optional<int> firstFit(Ring& ring, int n) {
    std::vector<int> nodes = ringNodes(ring);
    int start = indexOf(nodes, ring.rover);
    int count = static_cast<int>(nodes.size());
    for (int step = 1; step <= count; ++step) {
      int prev = nodes[static_cast<size_t>((start + step - 1) % count)];
      int node = nodes[static_cast<size_t>((start + step) % count)];
      int size = node == SENTINEL ? 0 : sizeAt(ring, node);
      // Unlike bestFit, the first node from the rover with enough units is taken.
      if (size >= n) {
        ring.rover = prev;
        return take(ring, node, n);
      }
    }
    return std::nullopt;
  }

  bool growLow(int n) {
    int g = std::max(n, 1024);
    // Growth is at least 1024 units; the long sum keeps the check from overflowing int.
    if (static_cast<long>(low) + high + g > total) return false;
    int offset = low;
    low += g;
    if (lowRing.rover == UNSET) lowRing.rover = SENTINEL;
    lowRing.rover = insert(lowRing, offset, g);
    return true;
  }

  bool growHigh(int n) {
    int g = std::max(n, 1024);
    if (static_cast<long>(low) + high + g > total) return false;
    // With a budget set, the high region alone may not pass it.
    if (budget >= 0 && static_cast<long>(high) + g > budget) return false;
    // The new block sits just below the current high region.
    int offset = total - high - g;
    high += g;
    if (highRing.rover == UNSET) highRing.rover = SENTINEL;
    highRing.rover = insert(highRing, offset, g);
    return true;
  }

  // Returns the payload unit (block offset + 1), or nullopt. The handler, when
  // called, is run by the caller through onHandler.
  template <typename Handler>
  std::optional<int> alloc(size_t bytes, Handler onHandler) {
    if (lent) return std::nullopt;
    int n = unitsFor(bytes);
    if (lowRing.rover == UNSET) lowRing.rover = SENTINEL;
    bool tried = false;
    for (;;) {
      if (auto got = bestFit(lowRing, n)) return *got + 1;
      if (growLow(n)) continue;
      // The handler runs at most once per call, and never while locked or without handlerSet.
      if (tried || locked || !handlerSet) return std::nullopt;
      // With a recorded amount, the handler is skipped once recorded + n + low reaches total.
      if (recorded >= 0 && static_cast<long>(recorded) + n + low >= total) return std::nullopt;
      tried = true;
      onHandler();
      // After the handler, growth must succeed; the loop then searches again and finds the grown
      // space.
      if (!growLow(n)) return std::nullopt;
    }
  }

  void free(int payloadUnit, int size) {
    if (lowRing.rover == UNSET) lowRing.rover = SENTINEL;
    // size is the block's full unit count, header included; neighbours coalesce on insert.
    lowRing.rover = insert(lowRing, payloadUnit - 1, size);
  }

  std::optional<int> allocHigh(size_t bytes) {
    if (lent || locked) return std::nullopt;
    int n = unitsFor(bytes);
    if (highRing.rover == UNSET) highRing.rover = SENTINEL;
    for (;;) {
      if (auto got = firstFit(highRing, n)) return *got + 1;
      if (!growHigh(n)) return std::nullopt;
    }
  }

  void freeHigh(int payloadUnit, int size) {
    // While lent or locked, the freed block is not returned to the ring.
    if (lent || locked) return;
    if (highRing.rover == UNSET) highRing.rover = SENTINEL;
    int p = insert(highRing, payloadUnit - 1, size);
    // When the lowest free high block starts at the high region's bottom edge, it goes back to the
    // middle: high shrinks and the rover moves to the new lowest block, or the sentinel if none
    // remain.
    if (!highRing.blocks.empty() && highRing.blocks.front().offset == total - high) {
      high -= highRing.blocks.front().size;
      highRing.blocks.erase(highRing.blocks.begin());
      highRing.rover = highRing.blocks.empty() ? SENTINEL : highRing.blocks.front().offset;
    } else {
      highRing.rover = p;
    }
  }

  // Lends the middle; returns its size in bytes.
  int lend() {
    Ring& ring = lowRing;
    if (ring.rover != UNSET) {
      std::vector<int> nodes = ringNodes(ring);
      int start = indexOf(nodes, ring.rover);
      int count = static_cast<int>(nodes.size());
      auto next = [&](int i) { return (i + 1) % count; };
      // Release happens only if the node after the rover lies above it; a rover on the top block
      // has the sentinel, -1, next, and nothing is released.
      if (nodes[static_cast<size_t>(next(start))] > ring.rover) {
        int cur = next(start);
        // Ascending offsets lead to the highest block before the wrap to the sentinel.
        while (nodes[static_cast<size_t>(next(cur))] > nodes[static_cast<size_t>(cur)])
          cur = next(cur);
        int offset = nodes[static_cast<size_t>(cur)];
        int size = sizeAt(ring, offset);
        // That block is removed only when it ends exactly at low.
        if (offset + size == low) {
          take(ring, offset, size);
          low -= size;
        }
      }
    }
    // From here alloc, allocHigh and freeHigh refuse; the middle's units count 8 bytes each.
    lent = true;
    return (total - low - high) * 8;
  }
};
