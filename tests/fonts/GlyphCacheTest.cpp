/*
 * Tests the glyph cache and its arena: which arena sizes and alignments are accepted, storing and
 * looking up run-list and mask glyphs by key, the payload limit, sparse masks turned into run
 * lists, eviction, the face-name table, and the arena heap checked step by step against a model
 * first-fit allocator. Cache bundles services, an arena of 8-byte words and the cache built over
 * them. RunGlyph and MaskGlyph build input glyphs whose arrays they own. Insert and Lookup assert
 * a 0 return and give back the resulting form, which is FNT_GLYPH_ABSENT when nothing was stored
 * or found.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "FontTestSupport.h"
#include "fonts/FNT_GlyphArena.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_GlyphKey.h"

namespace {

struct Cache {
  FontTestServices services;
  std::vector<uint64_t> arena;
  FNT_GlyphCache* cache;
  // The arena is bytes/8 words, so it is 8-byte aligned. The default 819200 bytes gives 1807
  // slots, as ArenaSizes checks.
  explicit Cache(size_t bytes = 819200) : arena(bytes / 8) {
    cache = FNT_GlyphCache_Create(services.get(), arena.data(), bytes);
  }
  ~Cache() { FNT_GlyphCache_Destroy(cache); }
  FNT_GlyphArena* a() const { return cache->arena; }
};

FNT_GlyphKey FontKey(uint16_t code, const char* face = "Serif", int32_t height = 40) {
  FNT_GlyphKey key;
  // Zeroing the key first leaves every field that is not set here at 0. The code is split into a
  // high byte and a low byte, and faceNameSize counts no terminator.
  std::memset(&key, 0, sizeof(key));
  key.weight = 400;
  key.height = height;
  key.codeHigh = static_cast<uint8_t>(code >> 8);
  key.codeLow = static_cast<uint8_t>(code);
  key.faceName = face;
  key.faceNameSize = static_cast<uint8_t>(std::strlen(face));
  return key;
}

// A run list of lines lines with runs runs (first line gets them all).
struct RunGlyph {
  std::vector<uint16_t> counts, runs;
  FNT_CachedGlyph glyph{};
  RunGlyph(int lines, int runCount) : counts(lines, 0), runs(2 * runCount) {
    counts[0] = static_cast<uint16_t>(runCount);
    // Run k starts and ends at pixel 2k. With 6 lines and 3 runs the runs are {0,0,2,2,4,4}, and
    // StoresAndHandsOutRecords reads back yOffset -3.5, xOffset 1.25, 6 lines, 3 runs and width 6.
    for (int k = 0; k < runCount; ++k) runs[2 * k] = runs[2 * k + 1] = static_cast<uint16_t>(2 * k);
    glyph.form = FNT_GLYPH_RUNS;
    glyph.runList = {-3.5f, 1.25f, static_cast<uint16_t>(lines), static_cast<uint16_t>(2 * runCount),
                     1, static_cast<uint16_t>(lines), static_cast<uint16_t>(runCount),
                     counts.data(), runs.data()};
  }
};

struct MaskGlyph {
  std::vector<uint8_t> bits;
  FNT_CachedGlyph glyph{};
  // Rows take ceil(rowBits/8) bytes: 16 bits give 2 bytes per row. Every byte holds pattern.
  MaskGlyph(int rows, int rowBits, uint8_t pattern) : bits(size_t(rows) * ((rowBits + 7) / 8), pattern) {
    glyph.form = FNT_GLYPH_MASK;
    glyph.mask = {2.0f, -1.0f, static_cast<uint16_t>(rows), static_cast<uint16_t>(rowBits),
                  static_cast<uint16_t>((rowBits + 7) / 8), 1, bits.data()};
  }
};

int Insert(FNT_GlyphCache* c, const FNT_GlyphKey& key, const FNT_CachedGlyph& g) {
  FNT_CachedGlyph out;
  // A 0 return only means the call went through; out.form tells whether the glyph was stored
  // (ABSENT for a duplicate key or a payload over the limit).
  EXPECT_EQ(FNT_GlyphCache_Insert(c, &key, &g, &out), 0);
  return out.form;
}

int Lookup(FNT_GlyphCache* c, const FNT_GlyphKey& key, FNT_CachedGlyph* out = nullptr) {
  FNT_CachedGlyph o;
  EXPECT_EQ(FNT_GlyphCache_Lookup(c, &key, &o), 0);
  if (out) *out = o;
  return o.form;
}

TEST(GlyphCache, ArenaSizes) {
  FontTestServices services;
  std::vector<uint64_t> arena(819200 / 8);
  // 512000 bytes is the smallest arena accepted, giving 512000*15/6800 = 1129 slots.
  EXPECT_EQ(FNT_GlyphCache_Create(services.get(), arena.data(), 511999), nullptr);
  FNT_GlyphCache* c = FNT_GlyphCache_Create(services.get(), arena.data(), 512000);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FNT_GlyphArena_Capacity(c->arena), 512000u * 15 / 6800);
  FNT_GlyphCache_Destroy(c);
  c = FNT_GlyphCache_Create(services.get(), arena.data(), 819200);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(FNT_GlyphArena_Capacity(c->arena), 1807u);
  // Header, buckets and 1807 slots of 68 bytes, then the heap on an 8-byte boundary.
  EXPECT_EQ(FNT_GlyphArena_HeapStart(c->arena), (52u + 436 + 1807 * 68 + 7) / 8 * 8);
  EXPECT_EQ(FNT_GlyphArena_FreeBytes(c->arena), 819200 - FNT_GlyphArena_HeapStart(c->arena));
  FNT_GlyphCache_Destroy(c);
  EXPECT_EQ(FNT_GlyphCache_Create(services.get(), nullptr, 819200), nullptr);
  // 600000 bytes is large enough, so the refusal here comes from the start address being 4 bytes
  // off an 8-byte boundary.
  EXPECT_EQ(FNT_GlyphCache_Create(services.get(), reinterpret_cast<uint8_t*>(arena.data()) + 4, 600000), nullptr);
}

TEST(GlyphCache, StoresAndHandsOutRecords) {
  Cache c;
  FNT_GlyphKey key = FontKey('A');
  EXPECT_EQ(Lookup(c.cache, key), FNT_GLYPH_ABSENT);
  RunGlyph g(6, 3);
  FNT_CachedGlyph out;
  ASSERT_EQ(FNT_GlyphCache_Insert(c.cache, &key, &g.glyph, &out), 0);
  ASSERT_EQ(out.form, FNT_GLYPH_RUNS);
  auto* base = reinterpret_cast<uint8_t*>(c.arena.data());
  EXPECT_TRUE(reinterpret_cast<uint8_t*>(out.runList.runs) > base &&
              reinterpret_cast<uint8_t*>(out.runList.runs) < base + 819200);
  FNT_CachedGlyph hit;
  ASSERT_EQ(Lookup(c.cache, key, &hit), FNT_GLYPH_RUNS);
  EXPECT_EQ(hit.runList.yOffset, -3.5f);
  EXPECT_EQ(hit.runList.xOffset, 1.25f);
  EXPECT_EQ(hit.runList.lineCount, 6);
  EXPECT_EQ(hit.runList.runCount, 3);
  EXPECT_EQ(hit.runList.width, 6);
  EXPECT_EQ(std::vector<uint16_t>(hit.runList.lineCounts, hit.runList.lineCounts + 6), g.counts);
  EXPECT_EQ(std::vector<uint16_t>(hit.runList.runs, hit.runList.runs + 6), g.runs);
  // The 6 line counts of 2 bytes each lie immediately before the runs in the stored record.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(hit.runList.lineCounts) - reinterpret_cast<uint8_t*>(hit.runList.runs), -12);

  // The same key again is not stored twice; another face name pointer with the
  // same name finds it.
  EXPECT_EQ(Insert(c.cache, key, g.glyph), FNT_GLYPH_ABSENT);
  char copy[] = "Serif";
  FNT_GlyphKey other = key;
  other.faceName = copy;
  // Keys compare by the bytes of the face name, not by its pointer.
  EXPECT_EQ(Lookup(c.cache, other), FNT_GLYPH_RUNS);
  other.height = 41;
  EXPECT_EQ(Lookup(c.cache, other), FNT_GLYPH_ABSENT);

  // Masks with many runs stay masks; data glyphs, negative keys included.
  MaskGlyph m(4, 16, 0xAA);
  FNT_GlyphKey data = FontKey(0);
  data.dataKey = -123456;
  // A data glyph is keyed by dataKey and has no face name.
  data.faceName = nullptr;
  data.faceNameSize = 0;
  ASSERT_EQ(Insert(c.cache, data, m.glyph), FNT_GLYPH_MASK);
  ASSERT_EQ(Lookup(c.cache, data, &hit), FNT_GLYPH_MASK);
  EXPECT_EQ(hit.mask.rows, 4);
  EXPECT_EQ(hit.mask.rowBytes, 2);
  EXPECT_EQ(std::vector<uint8_t>(hit.mask.bits, hit.mask.bits + 8), m.bits);
  // -123456 wraps to 4294843840 as uint32_t, and the bucket is that value modulo 109.
  EXPECT_EQ(FNT_GlyphArena_Bucket(static_cast<uint32_t>(-123456)), 4294843840u % 109);

  FNT_CachedGlyph o;
  // A null key or a null glyph makes the call return 1.
  EXPECT_EQ(FNT_GlyphCache_Lookup(c.cache, nullptr, &o), 1);
  EXPECT_EQ(FNT_GlyphCache_Insert(c.cache, &key, nullptr, &o), 1);
}

TEST(GlyphCache, PayloadLimit) {
  Cache c;
  // 20-byte record + 15340 bytes of a mask no run list can beat: stored.
  MaskGlyph fits(15340, 8, 0xAA), over(15341, 8, 0xAA);
  // A mask of 15340 one-byte rows plus a 20-byte record is exactly 15360 bytes. One more row
  // exceeds the limit. Pattern 0xAA gives 4 runs per byte, so the mask never converts to a smaller
  // run list.
  EXPECT_EQ(Insert(c.cache, FontKey(1), fits.glyph), FNT_GLYPH_MASK);
  EXPECT_EQ(Insert(c.cache, FontKey(2), over.glyph), FNT_GLYPH_ABSENT);
  RunGlyph runs(2, 3832);  // 28 + 4 + 15328 = 15360
  EXPECT_EQ(Insert(c.cache, FontKey(3), runs.glyph), FNT_GLYPH_RUNS);
  RunGlyph more(4, 3832);
  // With 4 lines the line counts take 8 bytes: 28 + 8 + 15328 = 15364, over the 15360 limit.
  EXPECT_EQ(Insert(c.cache, FontKey(4), more.glyph), FNT_GLYPH_ABSENT);
}

TEST(GlyphCache, MaskToRunsThreshold) {
  FontTestServices services;
  FNT_Allocator allocator{0, services.get()};
  int64_t before = services.inUse();
  for (int runs = 0; runs <= 9; ++runs) {
    MaskGlyph m(8, 32, 0);
    // With k below 8, k/8 is 0, so run k is byte 0 of row k. 0x3C sets pixels 2 to 5, so each row
    // gets one run with inclusive ends 2 and 5.
    for (int k = 0; k < runs; ++k) m.bits[size_t(k % 8) * 4 + k / 8] = 0x3C;
    FNT_CachedRunList out{};
    int r = FNT_GlyphMask_ToRuns(&allocator, &m.glyph.mask, &out);
    if (runs < 8) {
      ASSERT_EQ(r, 0) << runs;
      EXPECT_EQ(out.runCount, runs);
      EXPECT_EQ(out.lineCount, 8);
      if (runs > 0) {
        EXPECT_EQ(out.runs[0], 2);
        EXPECT_EQ(out.runs[1], 5);
      }
      // Freeing lineCounts returns the whole result; the inUse check below shows that the runs
      // share that block.
      FNT_Allocator_Free(&allocator, out.lineCounts);
    } else {
      // With 8 rows, 8 or more runs are refused with 1; the mask is converted only while it has
      // fewer runs than rows.
      EXPECT_EQ(r, 1) << runs;
    }
  }
  // Odd rows: the line counts are rounded up to even, the extra one 0.
  MaskGlyph odd(3, 32, 0x0F);
  FNT_CachedRunList out{};
  ASSERT_EQ(FNT_GlyphMask_ToRuns(&allocator, &odd.glyph.mask, &out), 1);  // 12 runs >= 3
  MaskGlyph sparse(3, 64, 0);
  // Row 0 sets pixel 0. Row 1 stays empty. Row 2 (bytes 16 to 23) sets pixels 8 to 15 and pixel
  // 16. That is 2 runs, fewer than 3 rows, so it converts.
  sparse.bits[0] = 0x80;
  sparse.bits[17] = 0xFF;
  sparse.bits[18] = 0x80;
  ASSERT_EQ(FNT_GlyphMask_ToRuns(&allocator, &sparse.glyph.mask, &out), 0);
  EXPECT_EQ(out.lineCount, 4);
  EXPECT_EQ(std::vector<uint16_t>(out.lineCounts, out.lineCounts + 4), (std::vector<uint16_t>{1, 0, 1, 0}));
  EXPECT_EQ(std::vector<uint16_t>(out.runs, out.runs + 4), (std::vector<uint16_t>{0, 0, 8, 16}));
  FNT_Allocator_Free(&allocator, out.lineCounts);
  EXPECT_EQ(services.inUse(), before);

  // Through the cache: a sparse mask becomes a run list.
  Cache c;
  EXPECT_EQ(Insert(c.cache, FontKey(7), sparse.glyph), FNT_GLYPH_RUNS);
  FNT_CachedGlyph hit;
  ASSERT_EQ(Lookup(c.cache, FontKey(7), &hit), FNT_GLYPH_RUNS);
  // height keeps the 3 mask rows, while lineCount was rounded up to 4.
  EXPECT_EQ(hit.runList.height, 3);
  EXPECT_EQ(hit.runList.width, 64);
  EXPECT_EQ(hit.runList.xOffset, -1.0f);
}

TEST(GlyphCache, EvictionOfTheOldest) {
  Cache c(512000);
  // Glyphs of 4028-byte payloads: the heap holds about 108 of them.
  RunGlyph g(2, 1000);
  std::vector<FNT_GlyphKey> keys;
  int stored = 0;
  for (uint16_t code = 1; code < 400; ++code) {
    keys.push_back(FontKey(code));
    // The first glyphs are looked up all the time: it does not save them.
    for (int k = 0; k < std::min<int>(stored, 100); k += 7) Lookup(c.cache, keys[k]);
    uint32_t before = FNT_GlyphArena_SlotsInUse(c.a());
    ASSERT_EQ(Insert(c.cache, keys.back(), g.glyph), FNT_GLYPH_RUNS);
    if (FNT_GlyphArena_SlotsInUse(c.a()) < before) {  // an eviction happened
      EXPECT_GT(stored, 100);
      for (int k = 0; k < 100; ++k) EXPECT_EQ(Lookup(c.cache, keys[k]), FNT_GLYPH_ABSENT) << k;
      for (int k = 100; k <= stored; ++k) EXPECT_EQ(Lookup(c.cache, keys[k]), FNT_GLYPH_RUNS) << k;
      // One eviction frees exactly 100 slots, and the insert that caused it takes one back.
      EXPECT_EQ(FNT_GlyphArena_SlotsInUse(c.a()), before - 100 + 1);
      return;
    }
    ++stored;
  }
  FAIL() << "no eviction";
}

TEST(GlyphCache, NoEvictionUntilMoreThanAHundredSlots) {
  Cache c(512000);
  // 28 + 4 + 15200 = 15232 bytes per glyph. Heap space runs out far below 100 slots, so further
  // inserts are refused rather than evicting anything.
  RunGlyph big(2, 3800);  // about 15 KiB: the heap fills after 28 glyphs
  int stored = 0, refused = 0;
  for (uint16_t code = 1; code <= 60; ++code) {
    int form = Insert(c.cache, FontKey(code), big.glyph);
    (form == FNT_GLYPH_RUNS ? stored : refused)++;
  }
  EXPECT_GT(stored, 20);
  EXPECT_EQ(stored + refused, 60);
  EXPECT_EQ(Lookup(c.cache, FontKey(1)), FNT_GLYPH_RUNS);  // nothing was dropped
  EXPECT_EQ(FNT_GlyphArena_SlotsInUse(c.a()), static_cast<uint32_t>(stored));
  // A refused glyph's slot went back to the free slots and was taken again.
  EXPECT_EQ(FNT_GlyphArena_SlotsTaken(c.a()), static_cast<uint32_t>(stored) + 1);
}

TEST(GlyphCache, FaceNames) {
  Cache c;
  RunGlyph g(2, 1);
  FNT_GlyphKey black = FontKey('x', "Arial Black"), arial = FontKey('x', "Arial");
  EXPECT_EQ(Insert(c.cache, black, g.glyph), FNT_GLYPH_RUNS);
  // A shorter name that starts the same is another face.
  EXPECT_EQ(Lookup(c.cache, arial), FNT_GLYPH_ABSENT);
  // The lookup of "Arial", though it missed, entered the name into the face table.
  EXPECT_EQ(c.cache->faceCount, 2);
  EXPECT_EQ(Insert(c.cache, arial, g.glyph), FNT_GLYPH_RUNS);
  EXPECT_EQ(Lookup(c.cache, black), FNT_GLYPH_RUNS);
  // 256 faces fill the table; a 257th is not cached, and nothing is overwritten.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("Face " + std::to_string(i));
  for (int i = 0; i < 300; ++i) {
    FNT_GlyphKey key = FontKey('y', names[i].c_str());
    int form = Insert(c.cache, key, g.glyph);
    // Two faces are already in the table, so 254 more fill its 256 entries. Later names are
    // refused, and the lookups agree with the inserts.
    EXPECT_EQ(form, i < 254 ? FNT_GLYPH_RUNS : FNT_GLYPH_ABSENT) << i;
    EXPECT_EQ(Lookup(c.cache, key), form) << i;
  }
  EXPECT_EQ(c.cache->faceCount, 256);
  EXPECT_EQ(Lookup(c.cache, black), FNT_GLYPH_RUNS);
  // Names longer than an entry are not cached.
  std::string longName(80, 'L');
  EXPECT_EQ(Insert(c.cache, FontKey('z', longName.c_str()), g.glyph), FNT_GLYPH_ABSENT);
}

// The arena's heap against a plain model of a first-fit allocator with a rover
// over an address-ordered circular free list.
struct HeapModel {
  // Offsets are in bytes from the arena's base, and sizes are in units of 8 bytes.
  struct Block {
    uint32_t offset, units;
  };
  std::vector<Block> free;  // ascending; index 0 is the sentinel {0, 0}
  uint32_t rover = 0;
  std::map<uint32_t, uint32_t> used;  // payload offset -> units
  explicit HeapModel(uint32_t heap, uint32_t units) : free{{0, 0}, {heap, units}} {}
  size_t indexOf(uint32_t offset) const {
    for (size_t i = 0; i < free.size(); ++i)
      if (free[i].offset == offset) return i;
    return SIZE_MAX;
  }
  uint32_t Alloc(size_t bytes) {
    // One header unit is added to the payload units: 20 bytes need 3 + 1 = 4 units.
    uint32_t n = static_cast<uint32_t>((bytes + 7) / 8 + 1);
    size_t start = indexOf(rover), prev = start;
    // The search starts at the block after the rover, wraps around the list, and takes the first
    // block that is large enough. The sentinel has 0 units, so it never matches.
    for (size_t k = 1; k <= free.size(); ++k) {
      size_t p = (start + k) % free.size();
      if (free[p].units >= n) {
        uint32_t at;
        // The rover moves to the block before the one used.
        rover = free[prev].offset;
        if (free[p].units == n) {
          at = free[p].offset;
          free.erase(free.begin() + static_cast<long>(p));
        } else {
          free[p].units -= n;
          // A larger block is cut from its high end, so the block keeps its offset and its place
          // in the list.
          at = free[p].offset + free[p].units * 8;
        }
        used[at + 8] = n;
        // The payload starts after the 8-byte header. A real payload is never at offset 0, which
        // is why 0 can stand for failure.
        return at + 8;
      }
      prev = p;
    }
    return 0;
  }
  void Free(uint32_t payload) {
    uint32_t bp = payload - 8, n = used[payload];
    used.erase(payload);
    size_t i = 1;
    while (i < free.size() && free[i].offset < bp) ++i;
    free.insert(free.begin() + static_cast<long>(i), {bp, n});
    if (i + 1 < free.size() && bp + n * 8 == free[i + 1].offset) {
      free[i].units += free[i + 1].units;
      free.erase(free.begin() + static_cast<long>(i) + 1);
    }
    // i - 1 > 0 keeps the sentinel out of any merge.
    if (i - 1 > 0 && free[i - 1].offset + free[i - 1].units * 8 == bp) {
      free[i - 1].units += free[i].units;
      free.erase(free.begin() + static_cast<long>(i));
    }
    // After a merge with the previous block, free[i - 1] is the merged block; otherwise it is the
    // freed block's predecessor.
    rover = free[i - 1].offset;
  }
};

TEST(GlyphCache, ArenaHeapAgainstAPlainModel) {
  std::vector<uint64_t> block(600000 / 8);
  ASSERT_EQ(FNT_GlyphArena_Init(block.data(), 600000), 0);
  auto* a = reinterpret_cast<FNT_GlyphArena*>(block.data());
  auto* base = reinterpret_cast<uint8_t*>(block.data());
  uint32_t heap = FNT_GlyphArena_HeapStart(a);
  HeapModel model(heap, (600000 - heap) / 8);
  std::mt19937 rng(9);
  std::vector<uint32_t> live;
  for (int step = 0; step < 20000; ++step) {
    // About 55% of steps allocate; every step allocates while nothing is live. One allocation in
    // four asks for up to 20000 bytes, the rest for under 600.
    if (live.empty() || rng() % 100 < 55) {
      size_t bytes = rng() % 4 == 0 ? rng() % 20000 : rng() % 600;
      void* got = FNT_GlyphArena_Alloc(a, bytes);
      uint32_t want = model.Alloc(bytes);
      // A failed allocation compares as offset 0 against the model's 0.
      ASSERT_EQ(got == nullptr ? 0u : static_cast<uint32_t>(static_cast<uint8_t*>(got) - base), want)
          << "step " << step;
      if (want != 0) live.push_back(want);
    } else {
      size_t k = rng() % live.size();
      FNT_GlyphArena_Free(a, base + live[k]);
      model.Free(live[k]);
      live.erase(live.begin() + static_cast<long>(k));
    }
    ASSERT_EQ(FNT_GlyphArena_Rover(a), model.rover) << step;
    if (step % 97 == 0) {
      uint32_t offsets[4096], units[4096];
      size_t n = FNT_GlyphArena_FreeBlocks(a, offsets, units, 4096);
      // The arena lists no sentinel, hence the + 1.
      ASSERT_EQ(n + 1, model.free.size());
      uint32_t total = 0;
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(offsets[i], model.free[i + 1].offset);
        ASSERT_EQ(units[i], model.free[i + 1].units);
        total += units[i];
      }
      ASSERT_EQ(FNT_GlyphArena_FreeBytes(a), total * 8);
    }
  }
  for (uint32_t p : live) FNT_GlyphArena_Free(a, base + p);
  EXPECT_EQ(FNT_GlyphArena_FreeBytes(a), 600000 - heap);
  EXPECT_EQ(FNT_GlyphArena_UsedUnits(a), 0u);
  uint32_t offsets[4], units[4];
  // Once everything is freed, the heap has merged back into a single block.
  EXPECT_EQ(FNT_GlyphArena_FreeBlocks(a, offsets, units, 4), 1u);
}

TEST(GlyphCache, PutFindRemove) {
  std::vector<uint64_t> block(600000 / 8);
  ASSERT_EQ(FNT_GlyphArena_Init(block.data(), 600000), 0);
  auto* a = reinterpret_cast<FNT_GlyphArena*>(block.data());
  uint8_t bytes[37] = {};
  void* payload;
  // Hash words landing in one bucket chain.
  for (uint32_t k = 0; k < 5; ++k) {
    bytes[1] = static_cast<uint8_t>(k);
    // Each hash is 7 + 109k, which is 7 modulo 109, so all five entries share one bucket chain.
    // They differ by bytes[1].
    ASSERT_EQ(FNT_GlyphArena_Put(a, 100, 7 + 109 * k, bytes, &payload), 0);
    std::memset(payload, static_cast<int>(k), 100);
  }
  bytes[1] = 2;
  // The same hash with the same key bytes is refused with 1.
  ASSERT_EQ(FNT_GlyphArena_Put(a, 100, 7 + 109 * 2, bytes, &payload), 1);
  // The same key bytes under another hash make a distinct entry.
  EXPECT_EQ(FNT_GlyphArena_Put(a, 100, 7 + 109 * 3, bytes, &payload), 0);  // other hash
  uint32_t size = 0;
  auto* found = static_cast<uint8_t*>(FNT_GlyphArena_Find(a, 7 + 109 * 2, bytes, &size));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found[99], 2);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(FNT_GlyphArena_Remove(a, 7 + 109 * 2, bytes), 0);
  EXPECT_EQ(FNT_GlyphArena_Find(a, 7 + 109 * 2, bytes, nullptr), nullptr);
  EXPECT_EQ(FNT_GlyphArena_Remove(a, 7 + 109 * 2, bytes), 1);
  bytes[1] = 4;
  EXPECT_NE(FNT_GlyphArena_Find(a, 7 + 109 * 4, bytes, nullptr), nullptr);
  // Six entries were put and one removed.
  EXPECT_EQ(FNT_GlyphArena_SlotsInUse(a), 5u);
  // The removed entry's slot is taken again before a new one.
  uint32_t taken = FNT_GlyphArena_SlotsTaken(a);
  bytes[1] = 9;
  EXPECT_EQ(FNT_GlyphArena_Put(a, 8, 1, bytes, &payload), 0);
  // The new entry takes the removed one's slot, so the count of slots taken does not grow.
  EXPECT_EQ(FNT_GlyphArena_SlotsTaken(a), taken);
}

}  // namespace
