#include "EdgeSink/src/ES_LinePool.h"

#include "services/SIF_Services.h"

namespace {

// value rounded up to a multiple of alignment (alignment >= 1), 64-bit.
int64_t roundUp(int64_t value, int64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The list operations of both kinds of line. A line is out while its free link
// refers to itself.

// Puts a new line on the head of the list of all lines and of the free list.
template <typename Line>
void linkNew(Line*& all, Line*& freeList, Line* line) {
  line->nextAll = all;
  all = line;
  line->nextFree = freeList;
  freeList = line;
}

// The head of the free list, now out; NULL when none is free.
template <typename Line>
Line* takeFree(Line*& freeList, int32_t& freeCount) {
  if (freeCount <= 0 || freeList == nullptr) return nullptr;
  Line* line = freeList;
  freeList = line->nextFree;
  --freeCount;
  line->nextFree = line;  // out
  return line;
}

// A line that is out goes back on the head of the free list. One that is not out
// would enter the list twice and later be handed to two holders at once: it is
// ignored.
template <typename Line>
void putFree(Line*& freeList, int32_t& freeCount, int32_t count, Line* line) {
  if (line->nextFree != line || freeCount >= count) return;
  line->nextFree = freeList;
  freeList = line;
  ++freeCount;
}

void freeLines(ES_LinePool* pool) {
  SIF_Services* services = pool->services;
  for (ES_SpanLine* line = pool->allSpanLines; line != nullptr;) {
    ES_SpanLine* next = line->nextAll;
    SIF_Services_Free(services, line->spanBase);
    SIF_Services_Free(services, line->pixelBase);
    SIF_Services_Free(services, line);
    line = next;
  }
  for (ES_PlanarLine* line = pool->allPlanarLines; line != nullptr;) {
    ES_PlanarLine* next = line->nextAll;
    SIF_Services_Free(services, line->base);
    SIF_Services_Free(services, line);
    line = next;
  }
  pool->allSpanLines = pool->freeSpanLines = nullptr;
  pool->allPlanarLines = pool->freePlanarLines = nullptr;
}

bool addSpanLine(ES_LinePool* pool, size_t spanBytes, size_t pixelBytes) {
  SIF_Services* services = pool->services;
  auto* line = static_cast<ES_SpanLine*>(SIF_Services_Alloc(services, sizeof(ES_SpanLine)));
  if (line == nullptr) return false;
  line->spanBase = static_cast<ES_Span*>(SIF_Services_Alloc(services, spanBytes));
  line->pixelBase = static_cast<uint8_t*>(SIF_Services_Alloc(services, pixelBytes));
  if (line->spanBase == nullptr || line->pixelBase == nullptr) {
    SIF_Services_Free(services, line->spanBase);
    SIF_Services_Free(services, line->pixelBase);
    SIF_Services_Free(services, line);
    return false;
  }
  line->spans = line->spanBase + pool->leftMargin;
  line->pixels = line->pixelBase + static_cast<size_t>(pool->leftMargin) * pool->bytesPerPixel;
  line->spanCount = 0;
  line->pixelData = ES_PIXELS_NONE;
  linkNew(pool->allSpanLines, pool->freeSpanLines, line);
  return true;
}

bool addPlanarLine(ES_LinePool* pool, size_t bytes) {
  SIF_Services* services = pool->services;
  auto* line = static_cast<ES_PlanarLine*>(SIF_Services_Alloc(services, sizeof(ES_PlanarLine)));
  if (line == nullptr) return false;
  line->base = static_cast<uint8_t*>(SIF_Services_Alloc(services, bytes));
  if (line->base == nullptr) {
    SIF_Services_Free(services, line);
    return false;
  }
  for (uint8_t*& plane : line->planes) plane = nullptr;
  line->layout = ES_LAYOUT_CHUNKY;
  linkNew(pool->allPlanarLines, pool->freePlanarLines, line);
  return true;
}

bool validNeeds(const ES_StageCaps& needs) {
  return needs.spanLinesHeld >= 0 && needs.planarLinesHeld >= 0 && needs.leftMargin >= 0 &&
         needs.rightMargin >= 0 && needs.marginAlignment >= 1 && needs.widthAlignment >= 1;
}

}  // namespace

ES_LinePool* ES_LinePool_Create(SIF_Services* services, int32_t width, int32_t height,
                                int32_t bytesPerPixel, const ES_StageCaps* needs) {
  if (services == nullptr || needs == nullptr || !validNeeds(*needs)) return nullptr;
  if (width < 0 || width > ES_SPANLINE_MAX_WIDTH || height < 0) return nullptr;
  if (bytesPerPixel < 1 || bytesPerPixel > 4) return nullptr;

  const int64_t marginAlign = needs->marginAlignment;
  const int64_t widthAlign = needs->widthAlignment;
  // The width rounded up to the width alignment, the left margin to at least one
  // margin alignment and a multiple of it, and the right margin so that padded
  // width plus right margin is a multiple of the margin alignment.
  int64_t padded = width <= widthAlign ? widthAlign : roundUp(width, widthAlign);
  int64_t left =
      needs->leftMargin <= marginAlign ? marginAlign : roundUp(needs->leftMargin, marginAlign);
  int64_t right = roundUp(padded + needs->rightMargin, marginAlign) - padded;
  int64_t total = left + padded + right;
  // Span coordinates are 16-bit: the whole line, margins included, must stay in range.
  if (total > ES_SPANLINE_MAX_WIDTH) return nullptr;

  auto* pool = static_cast<ES_LinePool*>(SIF_Services_Alloc(services, sizeof(ES_LinePool)));
  if (pool == nullptr) return nullptr;
  pool->allSpanLines = pool->freeSpanLines = nullptr;
  pool->allPlanarLines = pool->freePlanarLines = nullptr;
  pool->services = services;
  pool->width = width;
  pool->height = height;
  pool->bytesPerPixel = bytesPerPixel;
  pool->paddedWidth = static_cast<int32_t>(padded);
  pool->leftMargin = static_cast<int32_t>(left);
  pool->rightMargin = static_cast<int32_t>(right);
  pool->totalWidth = static_cast<int32_t>(total);
  pool->spanLineCount = needs->spanLinesHeld;
  pool->planarLineCount = needs->planarLinesHeld;
  pool->references = 1;

  const size_t spanBytes = static_cast<size_t>(total) * sizeof(ES_Span);
  const size_t pixelBytes = static_cast<size_t>(total) * static_cast<size_t>(bytesPerPixel);
  bool made = true;
  for (int32_t i = 0; made && i < pool->spanLineCount; ++i)
    made = addSpanLine(pool, spanBytes, pixelBytes);
  for (int32_t i = 0; made && i < pool->planarLineCount; ++i)
    made = addPlanarLine(pool, pixelBytes);
  if (!made) {
    freeLines(pool);
    SIF_Services_Free(services, pool);
    return nullptr;
  }
  pool->freeSpanCount = pool->spanLineCount;
  pool->freePlanarCount = pool->planarLineCount;
  return pool;
}

ES_LinePool* ES_LinePool_AddRef(ES_LinePool* pool) {
  if (pool != nullptr) ++pool->references;
  return pool;
}

int32_t ES_LinePool_Release(ES_LinePool* pool) {
  if (pool == nullptr) return -1;
  if (--pool->references > 0) return 1;
  SIF_Services* services = pool->services;
  freeLines(pool);
  SIF_Services_Free(services, pool);
  return 0;
}

ES_SpanLine* ES_LinePool_GetLine(ES_LinePool* pool) {
  if (pool == nullptr) return nullptr;
  ES_SpanLine* line = takeFree(pool->freeSpanLines, pool->freeSpanCount);
  if (line == nullptr) return nullptr;
  line->spans = line->spanBase + pool->leftMargin;
  line->pixels = line->pixelBase + static_cast<size_t>(pool->leftMargin) * pool->bytesPerPixel;
  line->spanCount = 0;
  line->pixelData = ES_PIXELS_NONE;
  return line;
}

ES_LinePool* ES_LinePool_PutLine(ES_LinePool* pool, ES_SpanLine* line) {
  if (pool == nullptr || line == nullptr) return pool;
  putFree(pool->freeSpanLines, pool->freeSpanCount, pool->spanLineCount, line);
  return pool;
}

ES_PlanarLine* ES_LinePool_GetPlanarLine(ES_LinePool* pool, int32_t layout) {
  if (pool == nullptr || (layout != ES_LAYOUT_CHUNKY && layout != ES_LAYOUT_PLANAR)) return nullptr;
  ES_PlanarLine* line = takeFree(pool->freePlanarLines, pool->freePlanarCount);
  if (line == nullptr) return nullptr;
  line->layout = layout;
  for (uint8_t*& plane : line->planes) plane = nullptr;
  const size_t left = static_cast<size_t>(pool->leftMargin);
  if (layout == ES_LAYOUT_CHUNKY) {
    line->planes[0] = line->base + left * pool->bytesPerPixel;
  } else {
    for (int32_t i = 0; i < pool->bytesPerPixel; ++i)
      line->planes[i] = line->base + left + static_cast<size_t>(i) * pool->totalWidth;
  }
  return line;
}

ES_LinePool* ES_LinePool_PutPlanarLine(ES_LinePool* pool, ES_PlanarLine* line) {
  if (pool == nullptr || line == nullptr) return pool;
  putFree(pool->freePlanarLines, pool->freePlanarCount, pool->planarLineCount, line);
  return pool;
}

int32_t ES_LinePool_Fits(const ES_LinePool* pool, int32_t width, int32_t bytesPerPixel) {
  if (pool == nullptr || width < 0 || bytesPerPixel < 1) return 0;
  return width <= pool->width && bytesPerPixel <= pool->bytesPerPixel ? 1 : 0;
}
