/*
 * Turns data glyphs into cached run lists or masks and draws them. Kind 1 data holds float points
 * followed by 4-bit packed segment types and goes through the rasterizer with its weight; kind 2
 * holds a one-bit bitmap that is copied and transformed. FNT_Engine_DrawDataGlyph checks the data,
 * maps the position by the full matrix and, for a keyed reference, looks the glyph up by the data
 * key, weight code and 2x2 terms. On a miss it makes runs first, falls back to a mask when runs
 * are not smaller, inserts the result under the key, draws it, then frees its local block.
 */
#include "fonts/FNT_DataGlyph.h"

#include <cmath>
#include <cstring>

#include "Imager/src/IMG_Convert.h"
#include "fonts/FNT_Bytes.h"
#include "fonts/FNT_DataGlyphMask.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_GlyphCache.h"
#include "fonts/FNT_GlyphKey.h"
#include "fonts/FNT_GlyphPath.h"
#include "fonts/FNT_RasterGlyph.h"
#include "fonts/FNT_Rasterizer.h"
#include "services/HB_Services.h"

namespace {

constexpr auto get16 = FNT_Bytes_Get<uint16_t>;
constexpr auto get32 = FNT_Bytes_Get<int32_t>;
constexpr auto getFloat = FNT_Bytes_Get<float>;

uint8_t typeAt(const uint8_t* types, size_t i) {
  uint8_t b = types[i / 2];
  // Two types per byte, the even index in the high nibble: byte 0x35 gives 3 at index 0 and 5 at
  // index 1.
  return (i & 1) == 0 ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 15);
}

// Only the 2x2 part is compared; the translation does not matter here.
bool identity(const double* m) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

// The emboldening of a kind 1 glyph: weight code, size, explicit amount and
// whether it is given. 1 when the matrix scale is needed and fails.
struct Weight {
  int16_t code;
  double size;
  int32_t amount;
  int32_t given;
};

int32_t weightOf(const uint8_t* data, const double* m, Weight* w) {
  int32_t e = data[1];
  w->code = static_cast<int16_t>(e);
  w->size = getFloat(data + 8);
  w->amount = 0;
  w->given = 0;
  // Codes 1 to 4 keep their code with no amount; 5 to 8 scale the size; above 8 the code is e - 8
  // with an explicit amount.
  if (e == 0 || e < 5) return 0;
  double s = 1;
  bool unit = identity(m);
  if (!unit && FNT_Engine_MatrixScale(m, &s) != 0) return 1;
  if (e > 8) {
    e -= 8;
    w->code = static_cast<int16_t>(e);
    w->given = 1;
    // Example: code 10 under scale 1.5 gives code 2 and amount trunc(2 * 1.5) = 3.
    w->amount = unit ? e : IMG_Convert_Trunc<int32_t>(e * s);
  } else if (!unit) {
    w->size *= s;
  }
  return 0;
}

// The kind 1 outline mapped by the 2x2 part, rasterised with the option word.
// The points array comes from the pool; the caller releases the descriptor.
int32_t rasterise(FNT_DataGlyphContext* c, const uint8_t* data, const double* m,
                  uint32_t option, FNT_RasterDescriptor* d) {
  Weight w;
  if (weightOf(data, m, &w) != 0) return 1;
  uint16_t n = get16(data + 12), types = get16(data + 14);
  // Two floats per point, x then y.
  auto* points = static_cast<float*>(FNT_Allocator_Alloc(&c->maskAllocator, size_t{n} * 8));
  if (points == nullptr) return 1;
  const uint8_t* src = data + FNT_DATA_GLYPH_HEAD;
  double least[2] = {HUGE_VAL, HUGE_VAL}, most[2] = {-HUGE_VAL, -HUGE_VAL};
  for (size_t i = 0; i < n; ++i) {
    double x = getFloat(src + 8 * i), y = getFloat(src + 8 * i + 4);
    // Only the 2x2 part is applied; the translation goes into the device position when drawing.
    double p[2] = {m[0] * x + m[2] * y, m[1] * x + m[3] * y};
    for (int k = 0; k < 2; ++k) {
      points[2 * i + k] = static_cast<float>(p[k]);
      least[k] = std::fmin(least[k], p[k]);
      most[k] = std::fmax(most[k], p[k]);
    }
  }
  // A glyph wider or taller than a run list can say is refused.
  if (!(most[0] - least[0] <= FNT_MASK_MAX_SIDE) || !(most[1] - least[1] <= FNT_MASK_MAX_SIDE) ||
      !(std::fabs(least[0]) < 1e9) || !(std::fabs(least[1]) < 1e9)) {
    FNT_Allocator_Free(&c->maskAllocator, points);
    return 1;
  }
  // The packed types follow the n points in the data.
  FNT_Outline outline{n, types, points, src + size_t{n} * 8};
  int32_t status = FNT_Rasterizer_Rasterize(c->rasterizer, d, option, &outline, w.code, w.size,
                                            w.amount, w.given);
  FNT_Allocator_Free(&c->maskAllocator, points);
  // On failure the descriptor is released here; on success the caller releases it after reading
  // the result.
  if (status != FNT_RASTER_OK || d->result == nullptr) {
    FNT_Rasterizer_Release(c->rasterizer, d);
    return 1;
  }
  return 0;
}

// The kind 2 bitmap copied with rows of (row bits + 7) / 8 bytes (bits past the
// row length cleared) and put under the transform.
int32_t copyBitmap(FNT_DataGlyphContext* c, const uint8_t* data, const double* m,
                   FNT_CachedMask* out) {
  std::memset(out, 0, sizeof(*out));
  uint16_t rows = get16(data + 16), bits = get16(data + 18);
  uint8_t rowBytes = data[20];
  out->xOffset = getFloat(data + 8);
  out->yOffset = getFloat(data + 12);
  out->rows = rows;
  out->rowBits = bits;
  // Check guarantees row bits at most 8 times data[20], so the copied row never runs past the
  // source stride.
  out->rowBytes = static_cast<uint16_t>((bits + 7) / 8);
  out->depth = 1;
  size_t bytes = size_t{out->rowBytes} * rows;
  // An empty bitmap succeeds with bits left null.
  if (bytes == 0) return 0;
  out->bits = static_cast<uint8_t*>(FNT_Allocator_Alloc(&c->maskAllocator, bytes));
  if (out->bits == nullptr) return 1;
  // Example: 10 row bits give 2 row bytes and a last-byte mask of 0xC0.
  const uint8_t tail = bits % 8 == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits % 8));
  for (size_t j = 0; j < rows; ++j) {
    uint8_t* row = out->bits + j * out->rowBytes;
    std::memcpy(row, data + FNT_DATA_BITMAP_HEAD + j * rowBytes, out->rowBytes);
    row[out->rowBytes - 1] &= tail;
  }
  // The transform works in place and runs only when the 2x2 part is not the identity.
  if (!identity(m) && FNT_GlyphMask_Transform(&c->maskAllocator, out, out, m) != 0) {
    FNT_Allocator_Free(&c->maskAllocator, out->bits);
    out->bits = nullptr;
    return 1;
  }
  return 0;
}

bool finiteMatrix(const double* m) {
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(m[k])) return false;
  return true;
}

}  // namespace

FNT_DataGlyphContext* FNT_DataGlyphContext_Create(HB_Services* services,
                                                  FNT_Rasterizer* rasterizer) {
  if (services == nullptr) return nullptr;
  auto* c = static_cast<FNT_DataGlyphContext*>(
      HB_Services_Alloc(services, sizeof(FNT_DataGlyphContext)));
  if (c == nullptr) return nullptr;
  c->services = services;
  c->rasterizer = rasterizer;
  // Both allocators draw from the services with a zero first field.
  c->maskAllocator = {0, services};
  c->runAllocator = {0, services};
  return c;
}

void FNT_DataGlyphContext_Destroy(FNT_DataGlyphContext* context) {
  if (context != nullptr) HB_Services_Free(context->services, context);
}

int32_t FNT_Engine_MatrixScale(const double* m, double* scale) {
  if (m == nullptr || scale == nullptr) return 1;
  // The longer of the two column vectors: m = {3, 4, 0, 2} gives max(5, 2) = 5 before snapping.
  double s = std::fmax(std::sqrt(m[0] * m[0] + m[1] * m[1]), std::sqrt(m[2] * m[2] + m[3] * m[3]));
  if (!std::isfinite(s) || s < 1e-7) return 1;
  *scale = FNT_LogicalFont_Snap(s);
  return 0;
}

int32_t FNT_DataGlyph_Check(const uint8_t* data) {
  if (data == nullptr) return 1;
  // Both kinds need data[2] zero, data[3] at most 15 and a finite float at offset 8.
  if (data[2] != 0 || data[3] > 15) return 1;
  if (!std::isfinite(getFloat(data + 8))) return 1;
  if (data[0] == 2) {
    if (!std::isfinite(getFloat(data + 12))) return 1;
    // Row bits must fit the row bytes: 10 bits need data[20] of at least 2.
    return get16(data + 18) > 8u * data[20] ? 1 : 0;
  }
  if (data[0] != 1) return 1;
  uint16_t n = get16(data + 12), types = get16(data + 14);
  // An outline without points is accepted without reading its types.
  if (n == 0) return 0;
  const uint8_t* points = data + FNT_DATA_GLYPH_HEAD;
  for (size_t i = 0; i < size_t{n} * 2; ++i)
    if (!std::isfinite(getFloat(points + 4 * i))) return 1;
  const uint8_t* packed = points + size_t{n} * 8;
  size_t consumed = 0;
  // Types 1 and 2 take one point, 3 takes two, 5 and 6 none: types 1, 3, 5 need exactly 3 points.
  for (size_t i = 0; i < types; ++i) {
    switch (typeAt(packed, i)) {
      case 1:
      case 2:
        consumed += 1;
        break;
      case 3:
        consumed += 2;
        break;
      case 5:
      case 6:
        break;
      default:
        return 1;
    }
    if (consumed > n) return 1;
  }
  return consumed == n ? 0 : 1;
}

int32_t FNT_Engine_MakeDataGlyphRuns(FNT_DataGlyphContext* c, const uint8_t* data,
                                     FNT_CachedRunList* out, const double* m) {
  if (c == nullptr || data == nullptr || out == nullptr || m == nullptr) return 1;
  // Zeroed first, so every failure and the empty cases leave an empty list.
  std::memset(out, 0, sizeof(*out));
  if (FNT_DataGlyph_Check(data) != 0) return 1;
  if (data[0] == 2) {
    FNT_CachedMask mask;
    if (copyBitmap(c, data, m, &mask) != 0) return 1;
    int result = 0;
    if (mask.bits != nullptr) {
      result = FNT_GlyphMask_ToRuns(&c->runAllocator, &mask, out);
      if (result == 1) {  // not smaller than the mask: no runs
        std::memset(out, 0, sizeof(*out));
        // Dimensions without run arrays tell FNT_Engine_DrawDataGlyph to fall back to a mask.
        out->height = mask.rows;
        out->width = mask.rowBits;
        out->yOffset = mask.yOffset;
        out->xOffset = mask.xOffset;
        out->depth = 1;
        result = 0;
      }
    }
    // The copied bitmap is freed on every path, runs made or not.
    FNT_Allocator_Free(&c->maskAllocator, mask.bits);
    return result == 0 ? 0 : 1;
  }
  if (get16(data + 12) == 0) return 0;
  FNT_RasterDescriptor d;
  if (rasterise(c, data, m, FNT_OPTION_RUNS, &d) != 0) return 1;
  const uint8_t* g = d.result;
  uint16_t lines = FNT_RasterGlyph_Get16(g, FNT_GLYPH_RUN_LINES);
  uint16_t runs = FNT_RasterGlyph_Get16(g, FNT_GLYPH_RUN_COUNT);
  // The line counts, 2 bytes each, come first, then 4 bytes per run; one block holds both.
  size_t bytes = size_t{lines} * 2 + size_t{runs} * 4;
  int32_t result = 0;
  out->yOffset = static_cast<float>(d.box[1]);
  out->xOffset = static_cast<float>(d.box[0]);
  out->height = FNT_RasterGlyph_Get16(g, FNT_GLYPH_HEIGHT);
  out->width = FNT_RasterGlyph_Get16(g, FNT_GLYPH_WIDTH);
  out->depth = g[FNT_GLYPH_RUN_BITS];
  out->lineCount = lines;
  out->runCount = runs;
  if (bytes > 0 && out->height > 0 && out->width > 0) {
    auto* block = static_cast<uint16_t*>(FNT_Allocator_Alloc(&c->runAllocator, bytes));
    if (block == nullptr) {
      result = 1;
      std::memset(out, 0, sizeof(*out));
    } else {
      std::memcpy(block, g + FNT_GLYPH_RUN_DATA, bytes);
      out->lineCounts = block;
      out->runs = block + lines;
    }
  } else {
    // Without runs the size is zeroed, and the glyph is drawn as nothing.
    out->height = out->width = 0;
  }
  FNT_Rasterizer_Release(c->rasterizer, &d);
  return result;
}

int32_t FNT_Engine_MakeDataGlyphMask(FNT_DataGlyphContext* c, const uint8_t* data,
                                     FNT_CachedMask* out, const double* m) {
  if (c == nullptr || data == nullptr || out == nullptr || m == nullptr) return 1;
  std::memset(out, 0, sizeof(*out));
  if (FNT_DataGlyph_Check(data) != 0) return 1;
  if (data[0] == 2) return copyBitmap(c, data, m, out);
  if (get16(data + 12) == 0) return 0;
  FNT_RasterDescriptor d;
  if (rasterise(c, data, m, FNT_OPTION_BITMAP, &d) != 0) return 1;
  const uint8_t* g = d.result;
  out->yOffset = static_cast<float>(d.box[1]);
  out->xOffset = static_cast<float>(d.box[0]);
  out->rows = FNT_RasterGlyph_Get16(g, FNT_GLYPH_HEIGHT);
  out->rowBits = FNT_RasterGlyph_Get16(g, FNT_GLYPH_WIDTH);
  out->rowBytes = FNT_RasterGlyph_Get16(g, FNT_GLYPH_ROW_BYTES);
  out->depth = g[FNT_GLYPH_BITMAP_BITS];
  size_t bytes = size_t{out->rowBytes} * out->rows;
  int32_t result = 0;
  // Row bytes are read from the rasterizer result, not recomputed from the width.
  if (bytes > 0 && out->rowBits > 0) {
    out->bits = static_cast<uint8_t*>(FNT_Allocator_Alloc(&c->maskAllocator, bytes));
    if (out->bits == nullptr)
      result = 1;
    else
      std::memcpy(out->bits, g + FNT_GLYPH_BITMAP_DATA, bytes);
  }
  FNT_Rasterizer_Release(c->rasterizer, &d);
  return result;
}

int32_t FNT_Engine_DrawDataGlyph(FNT_Engine* engine, double x, double y,
                                 const FNT_DataGlyphReference* reference,
                                 const double* m) {
  if (engine == nullptr || engine->dataGlyphs == nullptr || reference == nullptr ||
      reference->data == nullptr || m == nullptr)
    return 1;
  if (!finiteMatrix(m) || !std::isfinite(x) || !std::isfinite(y)) return 1;
  const uint8_t* data = reference->data;
  if (FNT_DataGlyph_Check(data) != 0) return 1;
  // A zero word at offset 4 draws nothing and succeeds.
  if (get32(data + 4) == 0) return 0;
  FNT_DataGlyphContext* c = engine->dataGlyphs;
  const double X = m[0] * x + m[2] * y + m[4], Y = m[1] * x + m[3] * y + m[5];
  FNT_GlyphKey key;
  // Zeroed whole so that fields and bytes left unset compare equal between lookups.
  std::memset(&key, 0, sizeof(key));
  if (reference->key != 0) {
    key.dataKey = reference->key;
    // The four 2x2 terms are truncated 16.16 values: 0.5 becomes 32768.
    key.angle = IMG_Convert_Trunc<int32_t>(m[2] * 65536);
    key.weight = data[1];
    key.width = IMG_Convert_Trunc<int32_t>(m[0] * 65536);
    key.height = IMG_Convert_Trunc<int32_t>(m[1] * 65536);
    key.italic = IMG_Convert_Trunc<int32_t>(m[3] * 65536);
    FNT_CachedGlyph cached;
    if (FNT_GlyphCache_Lookup(engine->cache, &key, &cached) != 0) return 1;
    if (cached.form != FNT_GLYPH_ABSENT) return FNT_GlyphPath_DrawCached(engine->pageManager, &cached, X, Y);
  }
  FNT_CachedGlyph glyph;
  std::memset(&glyph, 0, sizeof(glyph));
  FNT_CachedRunList& runs = glyph.runList;
  if (FNT_Engine_MakeDataGlyphRuns(c, data, &runs, m) != 0) return 1;
  // An empty result succeeds with nothing drawn.
  if (runs.height == 0 || runs.width == 0) return 0;
  FNT_CachedGlyph stored;
  // Only the kind 2 path leaves sizes without run arrays, when the runs would not be smaller than
  // the bitmap.
  if (runs.lineCounts != nullptr) {
    glyph.form = FNT_GLYPH_RUNS;
    int32_t result = 0;
    // A failed insert returns 1 without drawing.
    if (reference->key != 0 && FNT_GlyphCache_Insert(engine->cache, &key, &glyph, &stored) != 0)
      result = 1;
    if (result == 0) result = FNT_GlyphPath_DrawCached(engine->pageManager, &glyph, X, Y);
    // The local run block is freed after drawing, whether or not it was inserted.
    FNT_Allocator_Free(&c->runAllocator, runs.lineCounts);
    return result;
  }
  FNT_CachedMask& mask = glyph.mask;
  if (FNT_Engine_MakeDataGlyphMask(c, data, &mask, m) != 0) return 1;
  if (mask.bits == nullptr) return 0;
  glyph.form = FNT_GLYPH_MASK;
  int32_t result = 0;
  if (reference->key != 0 && FNT_GlyphCache_Insert(engine->cache, &key, &glyph, &stored) != 0)
    result = 1;
  if (result == 0) result = FNT_GlyphPath_DrawCached(engine->pageManager, &glyph, X, Y);
  // The local mask bits are freed after drawing, inserted or not.
  FNT_Allocator_Free(&c->maskAllocator, mask.bits);
  return result;
}
