/*
 * Keeps rasterised glyphs as arena entries keyed by 37 compared bytes and a hash word, and hands
 * them back as records whose pointers lead into the arena payload. Insert first converts a mask to
 * a run list when FNT_GlyphMask_ToRuns finds the run list smaller. It then writes a 28-byte run
 * header or 20-byte mask header followed by the data, and decodes that payload into out. Lookup
 * tries the run form and then the mask form and decodes the first entry found. Font glyphs are
 * hashed through an index into the cache's face-name table, which grows on first use, and data
 * glyphs by their data key. Destroy frees the cache's own blocks but never the caller's arena.
 */
#include "fonts/FNT_GlyphCache.h"

#include <cstring>
#include <initializer_list>

#include "fonts/FNT_Bytes.h"
#include "fonts/FNT_GlyphArena.h"
#include "fonts/FNT_GlyphKey.h"

namespace {

constexpr auto put16 = FNT_Bytes_Put<uint16_t>;
constexpr auto put32 = FNT_Bytes_Put<uint32_t>;
constexpr auto putFloat = FNT_Bytes_Put<float>;
constexpr auto get16 = FNT_Bytes_Get<uint16_t>;
constexpr auto get32 = FNT_Bytes_Get<uint32_t>;
constexpr auto getFloat = FNT_Bytes_Get<float>;

// Face index of a font glyph's face name: the entry of equal name and length;
// a missing name is appended when asked. -1: absent (not appended), or a name
// that cannot be kept (longer than an entry, table full).
int32_t faceIndex(FNT_GlyphCache* c, const FNT_GlyphKey* key, bool append, bool* appended) {
  *appended = false;
  // n comes from a byte, so it is at most 255; names longer than the 64-byte cell are not kept.
  size_t n = key->faceNameSize;
  if (n > FNT_CACHE_FACE_BYTES || (n > 0 && key->faceName == nullptr)) return -1;
  // Linear search on length and bytes; an empty name matches an entry of length 0.
  for (int32_t i = 0; i < c->faceCount; ++i)
    if (c->faceLengths[i] == n &&
        std::memcmp(c->faceNames + static_cast<size_t>(i) * FNT_CACHE_FACE_BYTES, key->faceName,
                    n) == 0)
      return i;
  // With the table full, a name not already present cannot be cached.
  if (!append || c->faceCount >= c->capacity) return -1;
  int32_t i = c->faceCount++;
  if (n > 0)
    std::memcpy(c->faceNames + static_cast<size_t>(i) * FNT_CACHE_FACE_BYTES, key->faceName, n);
  c->faceLengths[i] = static_cast<uint8_t>(n);
  *appended = true;
  return i;
}

void buildCompared(const FNT_GlyphKey* key, int32_t form, int32_t face, uint8_t* out) {
  // The form byte makes a key's run entry and mask entry separate arena entries.
  out[0] = static_cast<uint8_t>(form);
  uint8_t* f = out + 1;
  const int32_t words[6] = {key->dataKey, key->angle,  key->weight,
                            key->width,   key->height, key->italic};
  for (int k = 0; k < 6; ++k) std::memcpy(f + 4 * k, &words[k], 4);
  f[24] = key->simulation;
  f[25] = key->pitchAndFamily;
  f[26] = key->charSet;
  f[27] = key->codeHigh;
  f[28] = key->codeLow;
  // The face index takes the key's face-name size slot at offset 29; it fits a byte because at
  // most 256 faces are kept.
  f[29] = static_cast<uint8_t>(face);
  // Bytes 1 to 36 mirror the key's 36-byte layout with the name pointer zeroed, giving 37 bytes in
  // all.
  f[30] = f[31] = 0;
  std::memset(f + 32, 0, 4);  // the face-name pointer, always 0
}

uint64_t runBytes(const FNT_CachedRunList& r) {
  // Runs take 6 bytes each at depth 8 and 4 at any other depth.
  return uint64_t{r.runCount} * (r.depth == 8 ? 6 : 4);
}

void handOutRuns(uint8_t* payload, FNT_CachedGlyph* out) {
  FNT_CachedRunList& r = out->runList;
  r.yOffset = getFloat(payload);
  r.xOffset = getFloat(payload + 4);
  r.height = get16(payload + 8);
  r.width = get16(payload + 10);
  r.depth = payload[12];
  r.lineCount = get16(payload + 14);
  r.runCount = get16(payload + 16);
  // Offsets 20 and 24 hold the data positions relative to the payload start, so the pointers
  // follow the entry wherever it lies.
  r.lineCounts = reinterpret_cast<uint16_t*>(payload + get32(payload + 20));
  r.runs = reinterpret_cast<uint16_t*>(payload + get32(payload + 24));
  out->form = FNT_GLYPH_RUNS;
}

void handOutMask(uint8_t* payload, FNT_CachedGlyph* out) {
  FNT_CachedMask& m = out->mask;
  m.yOffset = getFloat(payload);
  m.xOffset = getFloat(payload + 4);
  m.rows = get16(payload + 8);
  m.rowBits = get16(payload + 10);
  m.rowBytes = get16(payload + 12);
  m.depth = payload[14];
  m.bits = payload + get32(payload + 16);
  out->form = FNT_GLYPH_MASK;
}

}  // namespace

int FNT_GlyphCache_KeyBytes(FNT_GlyphCache* c, const FNT_GlyphKey* key, int32_t form, bool append,
                            uint8_t* compared, uint32_t* hash) {
  int32_t face = 0;
  // A data glyph hashes by its own key, and its face byte stays 0.
  if (key->dataKey != 0) {
    *hash = static_cast<uint32_t>(key->dataKey);
  } else {
    bool appended;
    face = faceIndex(c, key, append, &appended);
    if (face < 0 || (appended && !append)) return -1;
    *hash = ((static_cast<uint32_t>(key->codeHigh) + static_cast<uint32_t>(face) * 256) << 8) |
            key->codeLow;
  }
  buildCompared(key, form, face, compared);
  return face;
}

FNT_GlyphCache* FNT_GlyphCache_Create(HB_Services* services, void* arena, size_t length) {
  if (services == nullptr || arena == nullptr || length < FNT_CACHE_MIN_ARENA) return nullptr;
  FNT_Allocator seed{0, services};
  auto* c = static_cast<FNT_GlyphCache*>(FNT_Allocator_Alloc(&seed, sizeof(FNT_GlyphCache)));
  if (c == nullptr) return nullptr;
  std::memset(c, 0, sizeof(*c));
  c->services = services;
  c->runAllocator = static_cast<FNT_Allocator*>(FNT_Allocator_Alloc(&seed, sizeof(FNT_Allocator)));
  c->faceNames = static_cast<uint8_t*>(
      FNT_Allocator_Alloc(&seed, FNT_CACHE_FACES * FNT_CACHE_FACE_BYTES));
  c->faceLengths = static_cast<uint8_t*>(FNT_Allocator_Alloc(&seed, FNT_CACHE_FACES));
  // Any failure, including a block that FNT_GlyphArena_Init rejects, sends the partly built cache
  // to Destroy.
  if (c->runAllocator == nullptr || c->faceNames == nullptr || c->faceLengths == nullptr ||
      FNT_GlyphArena_Init(arena, length) != 0) {
    FNT_GlyphCache_Destroy(c);
    return nullptr;
  }
  *c->runAllocator = seed;
  c->arena = static_cast<FNT_GlyphArena*>(arena);
  c->capacity = FNT_CACHE_FACES;
  return c;
}

void FNT_GlyphCache_Destroy(FNT_GlyphCache* c) {
  if (c == nullptr) return;
  // A fresh seed on the same services frees each block, and the cache struct goes last because its
  // fields are read first.
  FNT_Allocator seed{0, c->services};
  FNT_Allocator_Free(&seed, c->faceNames);
  FNT_Allocator_Free(&seed, c->faceLengths);
  FNT_Allocator_Free(&seed, c->runAllocator);
  FNT_Allocator_Free(&seed, c);
}

int FNT_GlyphCache_Lookup(FNT_GlyphCache* c, const FNT_GlyphKey* key, FNT_CachedGlyph* out) {
  if (c == nullptr || key == nullptr || out == nullptr) return 1;
  out->form = FNT_GLYPH_ABSENT;
  uint8_t compared[FNT_ARENA_COMPARED_BYTES];
  uint32_t hash;
  // A face met for the first time is appended, and its glyph is absent.
  if (key->dataKey == 0) {
    bool appended;
    if (faceIndex(c, key, true, &appended) < 0 || appended) return 0;
  }
  // Runs are tried first, so a key stored in both forms is handed out as runs.
  for (int32_t form : {FNT_GLYPH_RUNS, FNT_GLYPH_MASK}) {
    // append is false: a font glyph's face was found above, so this only builds the bytes.
    if (FNT_GlyphCache_KeyBytes(c, key, form, false, compared, &hash) < 0) return 0;
    if (uint8_t* payload = static_cast<uint8_t*>(
            FNT_GlyphArena_Find(c->arena, hash, compared, nullptr))) {
      if (form == FNT_GLYPH_RUNS)
        handOutRuns(payload, out);
      else
        handOutMask(payload, out);
      return 0;
    }
  }
  return 0;
}

int FNT_GlyphMask_ToRuns(FNT_Allocator* allocator, const FNT_CachedMask* mask,
                         FNT_CachedRunList* out) {
  uint32_t r = mask->rows, w = mask->rowBits;
  uint32_t c = (w + 7) / 8;
  uint32_t rEven = (r + 1) & ~1u;
  // Runs must stay below a quarter of the used mask bytes, since each takes 4 bytes. For example,
  // 16 rows of 16 bits (c 2) allow at most 7 runs, and an eighth returns 1. A limit of 0, as for
  // one row of 3 bytes, always returns 1.
  uint64_t limit = uint64_t{c} * r / 4;
  if (limit == 0 || mask->rowBytes < c) return 1;
  // One buffer holds rEven line counts of 2 bytes, then rEven*c bytes for runs, which is room for
  // the limit-1 runs allowed.
  uint64_t bytes = uint64_t{rEven} * (c + 2);
  auto* buffer = static_cast<uint8_t*>(FNT_Allocator_Alloc(allocator, bytes));
  if (buffer == nullptr) return 2;
  auto* counts = reinterpret_cast<uint16_t*>(buffer);
  uint16_t* runs = counts + rEven;
  uint64_t total = 0;
  for (uint32_t y = 0; y < rEven; ++y) counts[y] = 0;
  for (uint32_t y = 0; y < r; ++y) {
    const uint8_t* row = mask->bits + static_cast<size_t>(y) * mask->rowBytes;
    bool inRun = false;
    uint32_t first = 0;
    // x runs to w inclusive with set false there, so a run touching the right edge is closed.
    for (uint32_t x = 0; x <= w; ++x) {
      bool set = x < w && (row[x >> 3] & (0x80 >> (x & 7))) != 0;
      if (set && !inRun) {
        inRun = true;
        first = x;
      } else if (!set && inRun) {
        inRun = false;
        // The count is checked before the write, so runs never pass the buffer's end.
        if (++total >= limit) {
          FNT_Allocator_Free(allocator, buffer);
          return 1;
        }
        runs[2 * (total - 1)] = static_cast<uint16_t>(first);
        runs[2 * (total - 1) + 1] = static_cast<uint16_t>(x - 1);
        ++counts[y];
      }
    }
  }
  out->yOffset = mask->yOffset;
  out->xOffset = mask->xOffset;
  out->height = static_cast<uint16_t>(r);
  out->width = static_cast<uint16_t>(w);
  out->depth = 1;
  // When rows are odd, the extra line keeps a count of 0.
  out->lineCount = static_cast<uint16_t>(rEven);
  out->runCount = static_cast<uint16_t>(total);
  out->lineCounts = counts;
  out->runs = runs;
  return 0;
}

int FNT_GlyphCache_Insert(FNT_GlyphCache* c, const FNT_GlyphKey* key,
                          const FNT_CachedGlyph* glyph, FNT_CachedGlyph* out) {
  if (c == nullptr || key == nullptr || glyph == nullptr || out == nullptr) return 1;
  if (glyph->form != FNT_GLYPH_RUNS && glyph->form != FNT_GLYPH_MASK) return 1;
  out->form = FNT_GLYPH_ABSENT;
  const FNT_CachedRunList* runs = nullptr;
  const FNT_CachedMask* mask = nullptr;
  FNT_CachedRunList converted{};
  bool ownsConverted = false;
  if (glyph->form == FNT_GLYPH_MASK) {
    mask = &glyph->mask;
    // A missing bits pointer is allowed only for a mask of no bytes.
    if (mask->bits == nullptr && uint32_t{mask->rows} * mask->rowBytes > 0) return 1;
    // No memory for the conversion: the mask is kept as a mask.
    if (FNT_GlyphMask_ToRuns(c->runAllocator, mask, &converted) == 0) {
      runs = &converted;
      mask = nullptr;
      ownsConverted = true;
    }
  } else {
    runs = &glyph->runList;
    if ((runs->lineCounts == nullptr && runs->lineCount > 0) ||
        (runs->runs == nullptr && runs->runCount > 0))
      return 1;
  }
  // Every exit from here on goes through done, which frees the converted buffer (the line counts
  // start it) after the payload holds its copy.
  auto done = [&](int result) {
    if (ownsConverted) FNT_Allocator_Free(c->runAllocator, converted.lineCounts);
    return result;
  };

  int32_t form = runs != nullptr ? FNT_GLYPH_RUNS : FNT_GLYPH_MASK;
  uint64_t lineBytes = 0, dataBytes;
  if (runs != nullptr) {
    lineBytes = uint64_t{runs->lineCount} * 2;
    dataBytes = lineBytes + runBytes(*runs);
  } else {
    dataBytes = uint64_t{mask->rows} * mask->rowBytes;
  }
  // Example: a 16-row mask converted to 5 runs needs 28 + 16*2 + 5*4 = 80 bytes.
  uint64_t payloadBytes =
      (runs != nullptr ? FNT_CACHED_RUNS_BYTES : FNT_CACHED_MASK_BYTES) + dataBytes;
  // The limit also keeps the uint32 cast passed to Put exact.
  if (payloadBytes > FNT_CACHE_MAX_PAYLOAD) return done(0);

  uint8_t compared[FNT_ARENA_COMPARED_BYTES];
  uint32_t hash;
  // Appending here is what records a new face; a full table or an overlong name leaves the glyph
  // uncached.
  if (FNT_GlyphCache_KeyBytes(c, key, form, true, compared, &hash) < 0) return done(0);
  void* block;
  if (FNT_GlyphArena_Put(c->arena, static_cast<uint32_t>(payloadBytes), hash, compared, &block) !=
      0)
    return done(0);
  auto* payload = static_cast<uint8_t*>(block);
  if (runs != nullptr) {
    putFloat(payload, runs->yOffset);
    putFloat(payload + 4, runs->xOffset);
    put16(payload + 8, runs->height);
    put16(payload + 10, runs->width);
    payload[12] = runs->depth;
    // Padding bytes are zeroed so the payload depends only on the record.
    payload[13] = 0;
    put16(payload + 14, runs->lineCount);
    put16(payload + 16, runs->runCount);
    put16(payload + 18, 0);
    put32(payload + 20, FNT_CACHED_RUNS_BYTES);
    // Both offsets are even, so on an 8-aligned arena payload the uint16 arrays stay 2-aligned.
    put32(payload + 24, static_cast<uint32_t>(FNT_CACHED_RUNS_BYTES + lineBytes));
    if (lineBytes > 0) std::memcpy(payload + FNT_CACHED_RUNS_BYTES, runs->lineCounts, lineBytes);
    if (dataBytes > lineBytes)
      std::memcpy(payload + FNT_CACHED_RUNS_BYTES + lineBytes, runs->runs, dataBytes - lineBytes);
    // out is decoded from the arena copy, not from glyph, so it stays valid after the converted
    // buffer is freed.
    handOutRuns(payload, out);
  } else {
    putFloat(payload, mask->yOffset);
    putFloat(payload + 4, mask->xOffset);
    put16(payload + 8, mask->rows);
    put16(payload + 10, mask->rowBits);
    put16(payload + 12, mask->rowBytes);
    payload[14] = mask->depth;
    payload[15] = 0;
    // The bits follow the 20-byte header directly.
    put32(payload + 16, FNT_CACHED_MASK_BYTES);
    if (dataBytes > 0) std::memcpy(payload + FNT_CACHED_MASK_BYTES, mask->bits, dataBytes);
    handOutMask(payload, out);
  }
  return done(0);
}
