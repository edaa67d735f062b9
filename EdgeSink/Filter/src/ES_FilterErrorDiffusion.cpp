/*
 * Turns each 8-bit plane of a line into a 1-bit plane by error diffusion, keeping two rows of
 * 16.16 errors per plane that swap after each line. beginPass zeroes the rows and starts the page
 * state. putLine takes span input and putPlanarLine takes chunky or planar input; each brings the
 * line into planar form in a pool line. diffuse then runs ES_ErrorDiffusion_Row once per plane,
 * counts the line and sends it to the inner stage. Create allocates every error row before it
 * takes its pool reference.
 */
#include "EdgeSink/Filter/src/ES_FilterErrorDiffusion.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "services/SIF_Services.h"

namespace {

// A pixel's bit is set once its value plus the error gathered for it reaches THRESHOLD; FULL is
// then taken off, so the error kept is what the set bit overshoots.
constexpr int32_t THRESHOLD = 0x800000;  // 128 << 16
constexpr int32_t FULL = 0xFF0000;       // 255 << 16

ES_FilterErrorDiffusion* self(ES_Encoder* stage) {
  return reinterpret_cast<ES_FilterErrorDiffusion*>(stage);
}

// The margins let ES_ErrorDiffusion_Row read from x - 1 up to x + 3; a store width of 100 gives
// 104 entries.
int32_t rowEntries(const ES_FilterErrorDiffusion* f) {
  return f->storeWidth + ES_DIFFUSION_MARGIN_BEFORE + ES_DIFFUSION_MARGIN_AFTER;
}

// 0 while no descriptor is selected, which makes beginPass refuse the pass.
int32_t planeCount(const ES_FilterErrorDiffusion* f) {
  return f->page.selected != nullptr ? f->page.selected->bytesPerPixel : 0;
}

// Unlike the shared BeginSlot, this zeroes both error rows of each plane first, so no error
// carries from one pass into the next; previous and current point just past the leading margin of
// the first and second row of the store.
int32_t beginPass(ES_Encoder* stage, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  ES_FilterErrorDiffusion* f = self(stage);
  const int32_t planes = planeCount(f);
  // The error rows are as wide as the pool's lines: a wider pass is refused.
  if (width < 0 || height < 0 || width > f->storeWidth || planes < 1 || planes > 4) return -1;
  const int32_t entries = rowEntries(f);
  for (int32_t k = 0; k < planes; ++k) {
    std::memset(f->stores[k], 0, sizeof(int32_t) * 2 * static_cast<size_t>(entries));
    f->previous[k] = f->stores[k] + ES_DIFFUSION_MARGIN_BEFORE;
    f->current[k] = f->stores[k] + entries + ES_DIFFUSION_MARGIN_BEFORE;
  }
  return ES_FilterPage_Begin(&f->page, f->head.inner, width, height, pixelFormat);
}

// Diffuses the planes of P into a new planar line and hands that on; P goes back.
int64_t diffuse(ES_FilterErrorDiffusion* f, ES_PlanarLine* planes) {
  // Owns planes from the start: it goes back to the pool on every path, and out goes to the inner
  // stage on success.
  ES_LinePool* pool = f->head.pool;
  ES_PlanarLine* out = ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_PLANAR);
  if (out == nullptr) {
    ES_LinePool_PutPlanarLine(pool, planes);
    return -1;
  }
  const int32_t count = planeCount(f);
  for (int32_t k = 0; k < count; ++k) {
    ES_ErrorDiffusion_Row(planes->planes[k], out->planes[k], f->page.width, f->previous[k],
                          f->current[k]);
    // The swap makes the row just written the row above for the next line; that line rewrites
    // entries 0 to width - 1 of the old row, and the margins, never written, stay 0.
    int32_t* row = f->previous[k];
    f->previous[k] = f->current[k];
    f->current[k] = row;
  }
  ES_LinePool_PutPlanarLine(pool, planes);
  // The count rises before the hand-on, so ES_FilterPage_End compares lines sent with the height
  // even when the inner stage refused one.
  ++f->page.lines;
  ES_Encoder* inner = f->head.inner;
  return inner->ops.PutPlanarLine(inner, out);
}

bool passOpen(const ES_FilterErrorDiffusion* f) { return f->page.selected != nullptr; }

// The line always goes back to the pool: -1 for no line, no selected descriptor or no planar line,
// -3 when ES_SpanLine_ToPlanes fails, else diffuse's result.
int64_t putLine(ES_Encoder* stage, ES_SpanLine* line) {
  ES_FilterErrorDiffusion* f = self(stage);
  ES_LinePool* pool = f->head.pool;
  if (line == nullptr) return -1;
  ES_PlanarLine* planes = passOpen(f) ? ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_PLANAR) : nullptr;
  if (planes == nullptr) {
    ES_LinePool_PutLine(pool, line);
    return -1;
  }
  const int32_t converted = ES_SpanLine_ToPlanes(line, planes->planes, planeCount(f));
  ES_LinePool_PutLine(pool, line);
  if (converted != 0) {
    ES_LinePool_PutPlanarLine(pool, planes);
    return -3;
  }
  return diffuse(f, planes);
}

int64_t putPlanarLine(ES_Encoder* stage, ES_PlanarLine* line) {
  ES_FilterErrorDiffusion* f = self(stage);
  ES_LinePool* pool = f->head.pool;
  if (line == nullptr) return -1;
  if (!passOpen(f)) {
    ES_LinePool_PutPlanarLine(pool, line);
    return -1;
  }
  // A planar line is diffused as it stands; a chunky one is first split into a fresh planar line
  // using the pass width and plane count.
  if (line->layout == ES_LAYOUT_PLANAR) return diffuse(f, line);
  ES_PlanarLine* planes = ES_LinePool_GetPlanarLine(pool, ES_LAYOUT_PLANAR);
  if (planes == nullptr) {
    ES_LinePool_PutPlanarLine(pool, line);
    return -1;
  }
  const int32_t split = ES_SplitPlanes(line, planes->planes, f->page.width, planeCount(f));
  ES_LinePool_PutPlanarLine(pool, line);
  if (split != 0) {
    ES_LinePool_PutPlanarLine(pool, planes);
    return -3;
  }
  return diffuse(f, planes);
}

// Frees each store that was allocated and nulls all four, so it serves both a partial Create and
// destroy.
void freeStores(ES_FilterErrorDiffusion* f) {
  for (int32_t*& store : f->stores) {
    if (store != nullptr) SIF_Services_Free(f->services, store);
    store = nullptr;
  }
}

int32_t destroy(ES_Encoder* stage) {
  ES_FilterErrorDiffusion* f = self(stage);
  freeStores(f);
  return ES_FilterPage_Destroy(&f->head, f->services);
}

}  // namespace

// With zero errors, in[x] = 200 gives v = 200 << 16, not below THRESHOLD, so the bit is set and
// e[x] becomes (200 - 255) << 16; the next pixel then receives half of that negative error through
// e[x - 1].
void ES_ErrorDiffusion_Row(const uint8_t* in, uint8_t* out, int32_t width, const int32_t* p,
                           int32_t* e) {
  uint8_t byte = 0;
  for (int32_t x = 0; x < width; ++x) {
    int32_t v = (static_cast<int32_t>(in[x]) << 16) + (e[x - 1] >> 1) + (p[x] >> 2) +
                (p[x + 1] >> 3) + (p[x + 2] >> 4) + (p[x + 3] >> 4);
    const bool on = v >= THRESHOLD;
    if (on) {
      v -= FULL;
      // Bits are counted from the most significant: x = 0 sets 0x80, x = 7 sets 0x01.
      byte = static_cast<uint8_t>(byte | (0x80u >> (x & 7)));
    }
    e[x] = v;
    if ((x & 7) == 7) {
      out[x >> 3] = byte;
      byte = 0;
    }
  }
  // A last partial byte is stored too: width 10 stores byte 1 with pixels 8 and 9 in its two top
  // bits.
  if ((width & 7) != 0) out[width >> 3] = byte;
}

// The leading parameter is not used. The pool's bytes per pixel set how many planes get error
// stores, and its width sets the widest pass beginPass takes.
ES_Encoder* ES_FilterErrorDiffusion_Create(int32_t, int32_t inputKind,
                                           const ES_PixelFormat* pixelFormat1,
                                           const ES_PixelFormat* pixelFormat0, ES_Encoder* inner,
                                           ES_LinePool* pool, SIF_Services* services) {
  const ES_StageCaps* caps = ES_Filter_GetCaps(ES_FILTER_ERRORDIFFUSION);
  if (pool == nullptr || inner == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr ||
      caps == nullptr)
    return nullptr;
  if (pool->bytesPerPixel > 4 || (caps->accepted & inputKind) == 0 ||
      (inputKind != ES_LINE_SPAN && inputKind != ES_LINE_CHUNKY && inputKind != ES_LINE_PLANAR))
    return nullptr;
  // Its create is not given the descriptors' bits, which it does not use.
  auto* f = ES_FilterPage_NewRecord<ES_FilterErrorDiffusion>(services, inner, pool, caps, inputKind,
                                                             0, pixelFormat1, 0, pixelFormat0);
  if (f == nullptr) return nullptr;
  f->storeWidth = pool->width;
  // Two rows of int32_t per plane: a pool width of 100 gives 2 * 104 * 4 = 832 bytes.
  const size_t storeBytes = sizeof(int32_t) * 2 * static_cast<size_t>(rowEntries(f));
  for (int32_t k = 0; k < pool->bytesPerPixel; ++k) {
    f->stores[k] = static_cast<int32_t*>(SIF_Services_Alloc(services, storeBytes));
    // The pool reference is not yet taken here, so a failed allocation frees only the stores made
    // so far and the record.
    if (f->stores[k] == nullptr) {
      freeStores(f);
      SIF_Services_Free(services, f);
      return nullptr;
    }
  }
  ES_LinePool_AddRef(pool);
  ES_FilterErrorDiffusion_Attach(reinterpret_cast<ES_Encoder*>(f));
  return reinterpret_cast<ES_Encoder*>(f);
}

void ES_FilterErrorDiffusion_Attach(ES_Encoder* stage) {
  ES_FilterErrorDiffusion* f = self(stage);
  ES_EncoderOps& ops = f->head.ops;
  ops.SelectDescriptor = ES_FilterPage_SelectSlot<ES_FilterErrorDiffusion>;
  ops.ReleaseDescriptor = ES_FilterPage_ReleaseSlot<ES_FilterErrorDiffusion>;
  ops.BeginPass = beginPass;
  ops.EndPass = ES_FilterPage_EndSlot<ES_FilterErrorDiffusion>;
  ops.GetLine = ES_Filter_ForwardGetLine;
  ops.Reserved = ES_Filter_ForwardReserved;
  // Span input gets putLine, chunky and planar input putPlanarLine; the other put slot refuses.
  ops.PutLine = f->inputKind == ES_LINE_SPAN ? putLine : ES_Filter_NoPutLine;
  ops.PutPlanarLine = f->inputKind != ES_LINE_SPAN ? putPlanarLine : ES_Filter_NoPutPlanarLine;
  ops.Destroy = destroy;
}
