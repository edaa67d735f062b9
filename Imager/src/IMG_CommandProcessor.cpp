/*
 * Builds and drives one page's command chain. Create makes the page, then the terminator, then
 * puts each front filter in front of the current head, so the last one made receives commands
 * first. Every command operation first checks the processor, then adapts its arguments and returns
 * the head filter's result for the operation of the same name. Argument adaptation covers float
 * conversion, buffer copies, dash arrays, rectangle detection and smoothing resets. The processor
 * keeps its own raster-operation pair and draw mode, set by SetRopMode and SetDrawMode, to decide
 * image smoothing and rectangle detection. All command buffers come from AllocBuffer, which
 * flushes the chain once before giving up.
 */
#include "Imager/src/IMG_CommandProcessor.h"

#include <cstring>

#include "Imager/src/IMG_CommandFilterRopReduction.h"
#include "Imager/src/IMG_CommandFilterTerminator.h"
#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_Page.h"
#include "services/HB_Services.h"

// The front filters put before the terminator at every page start: the
// raster-operation reduction first.
const IMG_FrontFilterCreate IMG_FRONT_FILTERS[] = {IMG_CommandFilterRopReduction_Create};
// Must equal the number of entries in IMG_FRONT_FILTERS, since CreateWithFront reads exactly this
// many entries from the array it is given.
const int32_t IMG_FRONT_FILTER_COUNT = 1;

namespace {

// Every public operation starts here; the filter head is not checked because Create sets it to a
// non-NULL filter before returning any processor.
bool usable(const IMG_CP* p) { return p != nullptr && p->context != nullptr; }

// The first pair is the one Create sets, so a new processor counts as copying until SetRopMode
// gives another pair; only these two exact pairs pass.
bool isCopyRop(const IMG_CP* p) {
  return (p->ropKind == 0 && p->ropCode == 13) || (p->ropKind == 1 && p->ropCode == 204);
}

// Used only to prefix log lines; a context without a job logs page 0.
int32_t pageNumber(const IMG_CP* p) {
  return p->context->job != nullptr ? p->context->job->pageCounter : 0;
}

// A buffer for a command, or NULL after the "No Buffer" report of the caller's
// line.
void* buffer(IMG_CP* p, size_t bytes, int line) {
  // Going through AllocBuffer means a NULL here has already cost one chain flush and its own
  // report before this one is written.
  void* block = IMG_CommandProcessor_AllocBuffer(p, bytes);
  if (block == nullptr)
    IMG_LogPrintf(p->context, "%4d:No Buffer %d bytes file = %s line = %d\n", pageNumber(p),
                  static_cast<int>(bytes), __FILE__, line);
  return block;
}

// NULL is skipped; blocks go back to the context's services, the pool AllocBuffer draws from.
void freeBuffer(IMG_CP* p, void* block) {
  if (block != nullptr) HB_Services_Free(p->context->services, block);
}

// A copy of count float points (NULL for none: no allocation is made); false
// when the buffer cannot be had.
bool copyPoints(IMG_CP* p, const IMG_FloatPoint* points, size_t count, IMG_FloatPoint** copy,
                int line) {
  *copy = nullptr;
  // An empty or missing source is a success with *copy left NULL, so callers forward NULL and
  // their count unchanged.
  if (count == 0 || points == nullptr) return true;
  *copy = static_cast<IMG_FloatPoint*>(buffer(p, count * sizeof(IMG_FloatPoint), line));
  // On failure *copy stays NULL and the caller returns -1 without forwarding.
  if (*copy == nullptr) return false;
  std::memcpy(*copy, points, count * sizeof(IMG_FloatPoint));
  return true;
}

// The int16 points as float points in a new buffer.
IMG_FloatPoint* floatPoints(IMG_CP* p, const IMG_ShortPoint* points, uint16_t count, int line) {
  // The count is widened to size_t before multiplying; the caller must pass non-NULL points
  // whenever count is nonzero, as nothing here checks them.
  auto* out = static_cast<IMG_FloatPoint*>(buffer(p, size_t{count} * sizeof(IMG_FloatPoint), line));
  if (out == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    out[i] = IMG_FloatPoint{static_cast<float>(points[i].x), static_cast<float>(points[i].y)};
  return out;
}

bool samePoint(const IMG_ShortPoint& a, const IMG_ShortPoint& b) {
  return a.x == b.x && a.y == b.y;
}

// Five points, the fifth back at the first, edges alternating horizontal and
// vertical (either first); edges of zero length pass.
bool isClosedRectangle(uint16_t count, const IMG_ShortPoint* q) {
  // Example: (0,0),(10,0),(10,5),(0,5),(0,0) passes horizontal-first: y 0=0, x 10=10, y 5=5, x
  // 0=0, and the fifth point equals the first.
  if (count != 5 || !samePoint(q[4], q[0])) return false;
  const bool horizontalFirst =
      q[0].y == q[1].y && q[1].x == q[2].x && q[2].y == q[3].y && q[3].x == q[4].x;
  const bool verticalFirst =
      q[0].x == q[1].x && q[1].y == q[2].y && q[2].x == q[3].x && q[3].y == q[4].y;
  return horizontalFirst || verticalFirst;
}

// Create always sets this before returning, so it is non-NULL for any processor that passes
// usable.
IMG_CommandFilter* head(IMG_CP* p) { return p->firstFilter; }

// The return inside the loop leaves the calling operation; ##__VA_ARGS__ drops the trailing comma
// so operations without arguments expand correctly.
#define PROCESSOR_FORWARD(p, name, ...)              \
  do {                                               \
    if (!usable(p)) return -1;                       \
    IMG_CommandFilter* first = head(p);              \
    return first->operations.name(first, ##__VA_ARGS__); \
  } while (0)

// Dash arrays of the line types 2 to 5.
const float DASHES_2[] = {3.0f, 1.0f};
const float DASHES_3[] = {1.0f, 1.0f};
const float DASHES_4[] = {3.0f, 1.0f, 1.0f, 1.0f};
// SetLineType passes 2, 2, 4 and 6 as the lengths of these arrays; a change to an array needs the
// matching change there.
const float DASHES_5[] = {3.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

IMG_CommandProcessor* IMG_CommandProcessor_Create(IMG_JobContext* context, IMG_Job* job,
                                                  int32_t width, int32_t height, int32_t kind) {
  // The engine's standard front filters, in the order of IMG_FRONT_FILTERS.
  return IMG_CommandProcessor_CreateWithFront(context, job, width, height, kind, IMG_FRONT_FILTERS,
                                              IMG_FRONT_FILTER_COUNT);
}

IMG_CommandProcessor* IMG_CommandProcessor_CreateWithFront(IMG_JobContext* context, IMG_Job* job,
                                                           int32_t width, int32_t height,
                                                           int32_t kind,
                                                           const IMG_FrontFilterCreate* front,
                                                           int32_t frontCount) {
  // Nothing is allocated before this check, so a NULL context or job leaves nothing to free.
  if (context == nullptr || job == nullptr) return nullptr;
  auto* p = static_cast<IMG_CP*>(IMG_AllocObject(context, sizeof(IMG_CP), "IMG_CommandProcessor",
                                                 __FILE__, __LINE__));
  if (p == nullptr) return nullptr;
  p->context = context;
  p->ropKind = 0;
  // The default pair is one isCopyRop accepts, and draw mode 1 keeps DrawLine's rectangle
  // detection off until SetDrawMode(0).
  p->ropCode = 13;
  p->drawMode = 1;
  p->firstFilter = nullptr;
  // A size beyond 16 bits is no page size: the page refuses it as 0.
  auto size = [](int32_t v) { return v > 0 && v <= 0xFFFF ? static_cast<uint16_t>(v) : 0; };
  p->page = IMG_Page_Create(context, job, size(width), size(height), kind);
  if (p->page == nullptr) {
    HB_Services_Free(context->services, p);
    return nullptr;
  }
  // Read once so the terminator and every front filter get the same page number.
  const int32_t pageCounter = job->pageCounter;
  IMG_CommandFilterTerminator* terminator =
      IMG_CommandFilterTerminator_Create(context, p->page, pageCounter);
  if (terminator == nullptr) {
    IMG_Page_Destroy(p->page);
    HB_Services_Free(context->services, p);
    return nullptr;
  }
  // The chain is built back to front: with fronts A then B, A is made with next T (the
  // terminator), B with next A, and B becomes the head.
  IMG_CommandFilter* first = &terminator->base;
  for (int32_t i = 0; i < frontCount; ++i) {
    // A NULL constructor entry fails the whole creation, the same as a constructor returning NULL.
    IMG_CommandFilter* filter = front[i] != nullptr ? front[i](context, pageCounter, first) : nullptr;
    if (filter == nullptr) {
      // As in Destroy, destroying the current head is relied on to take down every filter behind
      // it, including the terminator.
      first->operations.Destroy(first);
      IMG_Page_Destroy(p->page);
      HB_Services_Free(context->services, p);
      return nullptr;
    }
    first = filter;
  }
  // The head is stored only after every filter exists.
  p->firstFilter = first;
  return p;
}

int32_t IMG_CommandProcessor_Destroy(IMG_CommandProcessor* processor) {
  if (!usable(processor)) return -1;
  IMG_CommandFilter* first = processor->firstFilter;
  // The chain goes before the page, since the terminator holds the page pointer; a failing step
  // stops here and later steps are not run.
  if (first->operations.Destroy(first) != 0) return -1;
  if (IMG_Page_Destroy(processor->page) != 0) return -1;
  HB_Services_Free(processor->context->services, processor);
  return 0;
}

void* IMG_CommandProcessor_AllocBuffer(IMG_CommandProcessor* processor, size_t bytes) {
  if (!usable(processor)) return nullptr;
  // At most two allocations: a first failure logs and flushes; if the flush returns 0 the loop
  // tries once more, and a second failure logs again and returns NULL.
  for (int attempt = 0;; ++attempt) {
    void* block = HB_Services_Alloc(processor->context->services, bytes);
    if (block != nullptr) return block;
    IMG_LogPrintf(processor->context, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                  static_cast<int>(bytes), __FILE__, __LINE__);
    // One flush of the whole chain may give memory back; a second failure is final.
    if (attempt != 0 || IMG_CommandFilter_FlushChain(processor->firstFilter) != 0) return nullptr;
  }
}

IMG_Page* IMG_CommandProcessor_GetPage(IMG_CommandProcessor* processor) {
  // NULL for a NULL processor or one without a context.
  return usable(processor) ? processor->page : nullptr;
}

int32_t IMG_CommandProcessor_ShowPageHook(IMG_CP* p) { PROCESSOR_FORWARD(p, ShowPageHook); }

int32_t IMG_CommandProcessor_EndPageHook(IMG_CP* p) { PROCESSOR_FORWARD(p, EndPageHook); }

int32_t IMG_CommandProcessor_SetColorParameter(IMG_CP* p, RND_CstParameter* colorParameter) {
  PROCESSOR_FORWARD(p, SetColorParameter, colorParameter);
}

int32_t IMG_CommandProcessor_DrawLine(IMG_CP* p, uint16_t count, const IMG_ShortPoint* points) {
  if (!usable(p)) return -1;
  // Zero or one point succeeds without reaching the chain; with two or more points, NULL points
  // give -1.
  if (count <= 1) return 0;
  if (points == nullptr) return -1;
  // Up to five points all in one place draw nothing; six or more are a line.
  if (count <= 5) {
    bool allSame = true;
    for (uint32_t i = 1; i < count && allSame; ++i) allSame = samePoint(points[i], points[0]);
    if (allSame) return 0;
  }
  IMG_CommandFilter* first = head(p);
  // Draw mode 0 comes from SetDrawMode; the rectangle goes out as its bounding box, with no buffer
  // made.
  if (p->drawMode == 0 && isClosedRectangle(count, points)) {
    IMG_FloatPoint low = {static_cast<float>(points[0].x), static_cast<float>(points[0].y)};
    IMG_FloatPoint high = low;
    // The fifth point repeats the first, so it cannot widen the box; the example above gives low
    // (0,0) and high (10,5).
    for (uint32_t i = 1; i < count; ++i) {
      const float x = points[i].x;
      const float y = points[i].y;
      if (x < low.x) low.x = x;
      if (y < low.y) low.y = y;
      if (x > high.x) high.x = x;
      if (y > high.y) high.y = y;
    }
    return first->operations.DrawRectangle(first, &low, &high, 1);
  }
  // The converted buffer is handed to the chain and not freed here.
  IMG_FloatPoint* converted = floatPoints(p, points, count, __LINE__);
  if (converted == nullptr) return -1;
  return first->operations.DrawLine(first, count, converted);
}

int32_t IMG_CommandProcessor_DrawScanline(IMG_CP* p, uint16_t count, const IMG_ShortPoint* points,
                                          const int16_t* widths) {
  if (!usable(p)) return -1;
  IMG_FloatPoint* converted = nullptr;
  int16_t* widthCopy = nullptr;
  // When the count is zero or either array is missing, NULL arrays go on with the caller's count
  // unchanged.
  if (count != 0 && points != nullptr && widths != nullptr) {
    converted = floatPoints(p, points, count, __LINE__);
    if (converted == nullptr) return -1;
    widthCopy = static_cast<int16_t*>(buffer(p, size_t{count} * sizeof(int16_t), __LINE__));
    // The point copy is freed so a failure never hands on half a pair.
    if (widthCopy == nullptr) {
      freeBuffer(p, converted);
      return -1;
    }
    std::memcpy(widthCopy, widths, size_t{count} * sizeof(int16_t));
  }
  IMG_CommandFilter* first = head(p);
  return first->operations.DrawScanline(first, count, converted, widthCopy);
}

int32_t IMG_CommandProcessor_DrawRectangle(IMG_CP* p, const IMG_FloatPoint* corner1,
                                           const IMG_FloatPoint* corner2, int32_t exactCorners) {
  PROCESSOR_FORWARD(p, DrawRectangle, corner1, corner2, exactCorners);
}

int32_t IMG_CommandProcessor_DrawRectangleSet(IMG_CP* p, uint16_t nrect, uint16_t blocks, float y,
                                              const uint16_t* lines, const uint16_t* columns,
                                              const int32_t* height, const int32_t* x,
                                              const int32_t* width) {
  // The arrays stay the caller's.
  PROCESSOR_FORWARD(p, DrawRectangleSet, nrect, blocks, y, lines, columns, height, x, width, 0);
}

int32_t IMG_CommandProcessor_DrawEllipse(IMG_CP* p, const IMG_FloatPoint* centre, float rx,
                                         float ry, float startAngle, float endAngle,
                                         int32_t kind) {
  PROCESSOR_FORWARD(p, DrawEllipse, centre, rx, ry, startAngle, endAngle, kind);
}

int32_t IMG_CommandProcessor_DrawCircle(IMG_CP* p, const IMG_FloatPoint* centre, float r,
                                        float startAngle, float endAngle, int32_t kind) {
  PROCESSOR_FORWARD(p, DrawCircle, centre, r, startAngle, endAngle, kind);
}

int32_t IMG_CommandProcessor_DrawBezier(IMG_CP* p, const IMG_FloatPoint* start,
                                        const IMG_FloatPoint* points, uint16_t count) {
  if (!usable(p)) return -1;
  // Three points per segment, counted wide enough for every segment count.
  IMG_FloatPoint* copy = nullptr;
  // Example: 65535 segments copy 196605 points, more than uint16 can count; the start point is
  // passed as the caller's pointer, uncopied.
  if (!copyPoints(p, points, 3 * size_t{count}, &copy, __LINE__)) return -1;
  IMG_CommandFilter* first = head(p);
  return first->operations.DrawBezier(first, start, copy, count);
}

int32_t IMG_CommandProcessor_DrawRoundRectangle(IMG_CP* p, const IMG_FloatPoint* corner1,
                                                const IMG_FloatPoint* corner2, float rx,
                                                float ry) {
  PROCESSOR_FORWARD(p, DrawRoundRectangle, corner1, corner2, rx, ry);
}

int32_t IMG_CommandProcessor_DrawImageMask(IMG_CP* p, IMG_ImageMaskParameter* record,
                                           const uint8_t* maskData) {
  if (!usable(p)) return -1;
  // The caller's record is changed in place, and only while the processor's raster-operation pair
  // is not a copy pair.
  if (record != nullptr && !isCopyRop(p)) {
    // No raster smoothing under another raster operation.
    record->smoothingFlagA = 0;
    record->smoothingFlagB = 0;
    record->smoothingStrengthA = 0;
    record->smoothingStrengthB = 0;
    record->zero = 0;
  }
  IMG_CommandFilter* first = head(p);
  return first->operations.DrawImageMask(first, record, maskData);
}

int32_t IMG_CommandProcessor_DrawImage(IMG_CP* p, IMG_ImageParameter* record,
                                       const uint8_t* maskData, const uint8_t* paletteData,
                                       const uint8_t* imageData, const char* dataFileName) {
  if (!usable(p)) return -1;
  // Image data and a data file name together are refused before reaching the chain; either alone,
  // or neither, goes on.
  if (imageData != nullptr && dataFileName != nullptr) return -1;
  if (maskData != nullptr) {
    IMG_LogPrintf(p->context, "%4d:MaskData found in draw image command", pageNumber(p));
    maskData = nullptr;
  }
  // Unlike DrawImageMask, the fifth field cleared here is anyInk.
  if (record != nullptr && !isCopyRop(p)) {
    record->smoothingFlagA = 0;
    record->smoothingFlagB = 0;
    record->smoothingStrengthA = 0;
    record->smoothingStrengthB = 0;
    record->anyInk = 0;
  }
  IMG_CommandFilter* first = head(p);
  return first->operations.DrawImage(first, record, maskData, paletteData, imageData,
                                     dataFileName);
}

int32_t IMG_CommandProcessor_DrawFont(IMG_CP* p, const IMG_FloatPoint* position,
                                      const void* glyph) {
  PROCESSOR_FORWARD(p, DrawFont, position, glyph);
}

int32_t IMG_CommandProcessor_SetLogFont(IMG_CP* p, IMG_LogFontRecord* record) {
  PROCESSOR_FORWARD(p, SetLogFont, record);
}

int32_t IMG_CommandProcessor_DrawCodeFont(IMG_CP* p, IMG_CodeFontPosition* position,
                                          const IMG_CodeFontRequest* request, uint16_t count,
                                          const IMG_CodeFontAdvance* advance) {
  PROCESSOR_FORWARD(p, DrawCodeFont, position, request, count, advance);
}

int32_t IMG_CommandProcessor_DrawDataFont(IMG_CP* p, const IMG_DataFontRecord* record) {
  PROCESSOR_FORWARD(p, DrawDataFont, record);
}

int32_t IMG_CommandProcessor_StartFontRegister(IMG_CP* p) {
  PROCESSOR_FORWARD(p, StartFontRegister);
}

int32_t IMG_CommandProcessor_EndFontRegister(IMG_CP* p) { PROCESSOR_FORWARD(p, EndFontRegister); }

int32_t IMG_CommandProcessor_GetFontRegister(IMG_CP* p, void** dataAddress, int32_t* numOfChar) {
  PROCESSOR_FORWARD(p, GetFontRegister, dataAddress, numOfChar);
}

int32_t IMG_CommandProcessor_InitPath(IMG_CP* p) { PROCESSOR_FORWARD(p, InitPath); }

int32_t IMG_CommandProcessor_MovePoint(IMG_CP* p, const IMG_FloatPoint* point) {
  PROCESSOR_FORWARD(p, MovePoint, point);
}

int32_t IMG_CommandProcessor_AddRectanglePath(IMG_CP* p, const IMG_FloatPoint* corner) {
  PROCESSOR_FORWARD(p, AddRectanglePath, corner);
}

int32_t IMG_CommandProcessor_AddLinePath(IMG_CP* p, const IMG_FloatPoint* points,
                                         uint16_t count) {
  if (!usable(p)) return -1;
  IMG_FloatPoint* copy = nullptr;
  // A zero count or NULL points forward a NULL copy, which freeBuffer then skips.
  if (!copyPoints(p, points, count, &copy, __LINE__)) return -1;
  IMG_CommandFilter* first = head(p);
  const int32_t result = first->operations.AddLinePath(first, copy, count);
  // The path copies the points: this buffer is the processor's.
  freeBuffer(p, copy);
  return result;
}

int32_t IMG_CommandProcessor_AddEllipsePath(IMG_CP* p, const IMG_FloatPoint* centre, float rx,
                                            float ry, float startAngle, float endAngle,
                                            int32_t kind) {
  PROCESSOR_FORWARD(p, AddEllipsePath, centre, rx, ry, startAngle, endAngle, kind);
}

int32_t IMG_CommandProcessor_AddCirclePath(IMG_CP* p, const IMG_FloatPoint* centre, float r,
                                           float startAngle, float endAngle, int32_t kind) {
  PROCESSOR_FORWARD(p, AddCirclePath, centre, r, startAngle, endAngle, kind);
}

int32_t IMG_CommandProcessor_AddBezierPath(IMG_CP* p, const IMG_FloatPoint* points,
                                           uint16_t count) {
  if (!usable(p)) return -1;
  IMG_FloatPoint* copy = nullptr;
  // Unlike AddLinePath, this copy is handed to the chain and not freed here.
  if (!copyPoints(p, points, 3 * size_t{count}, &copy, __LINE__)) return -1;
  IMG_CommandFilter* first = head(p);
  return first->operations.AddBezierPath(first, copy, count);
}

int32_t IMG_CommandProcessor_AddRoundRectanglePath(IMG_CP* p, const IMG_FloatPoint* corner1,
                                                   const IMG_FloatPoint* corner2, float rx,
                                                   float ry) {
  PROCESSOR_FORWARD(p, AddRoundRectanglePath, corner1, corner2, rx, ry);
}

int32_t IMG_CommandProcessor_ClosePath(IMG_CP* p) { PROCESSOR_FORWARD(p, ClosePath); }

int32_t IMG_CommandProcessor_DrawPath(IMG_CP* p) { PROCESSOR_FORWARD(p, DrawPath); }

int32_t IMG_CommandProcessor_InitClip(IMG_CP* p) { PROCESSOR_FORWARD(p, InitClip); }

int32_t IMG_CommandProcessor_SetRectangleClip(IMG_CP* p, int32_t clipMode,
                                              const IMG_FloatPoint* point1,
                                              const IMG_FloatPoint* point2) {
  PROCESSOR_FORWARD(p, SetRectangleClip, clipMode, point1, point2);
}

int32_t IMG_CommandProcessor_SetClipRegion(IMG_CP* p, int32_t clipMode, uint16_t num,
                                           const void* data) {
  PROCESSOR_FORWARD(p, SetClipRegion, clipMode, num, data);
}

int32_t IMG_CommandProcessor_ClipPath(IMG_CP* p, int32_t clipMode) {
  PROCESSOR_FORWARD(p, ClipPath, clipMode);
}

int32_t IMG_CommandProcessor_OffsetClip(IMG_CP* p, float dx, float dy) {
  PROCESSOR_FORWARD(p, OffsetClip, dx, dy);
}

int32_t IMG_CommandProcessor_SaveClip(IMG_CP* p) { PROCESSOR_FORWARD(p, SaveClip); }

int32_t IMG_CommandProcessor_RestoreClip(IMG_CP* p) { PROCESSOR_FORWARD(p, RestoreClip); }

int32_t IMG_CommandProcessor_SetSolidColor(IMG_CP* p, int32_t brushSelector, int32_t colorSpace,
                                           const IMG_SolidColorRecord* colour) {
  PROCESSOR_FORWARD(p, SetSolidColor, brushSelector, colorSpace, colour);
}

int32_t IMG_CommandProcessor_SetHatchPattern(IMG_CP* p, int32_t brushSelector,
                                             IMG_HatchPatternRecord* record) {
  PROCESSOR_FORWARD(p, SetHatchPattern, brushSelector, record);
}

int32_t IMG_CommandProcessor_SetMaskPattern(IMG_CP* p, int32_t brushSelector,
                                            IMG_MaskPatternRecord* record, const uint8_t* bits) {
  PROCESSOR_FORWARD(p, SetMaskPattern, brushSelector, record, bits);
}

int32_t IMG_CommandProcessor_SetRasterPattern(IMG_CP* p, int32_t brushSelector,
                                              IMG_RasterPatternRecord* record,
                                              const uint8_t* bits) {
  PROCESSOR_FORWARD(p, SetRasterPattern, brushSelector, record, bits);
}

int32_t IMG_CommandProcessor_SetDrawMode(IMG_CP* p, uint8_t mode) {
  if (!usable(p)) return -1;
  // Stored before forwarding, so DrawLine's rectangle test follows the new mode even if the filter
  // returns an error.
  p->drawMode = mode;
  IMG_CommandFilter* first = head(p);
  return first->operations.SetDrawMode(first, mode);
}

int32_t IMG_CommandProcessor_SetRopMode(IMG_CP* p, int32_t kind, int32_t code) {
  if (!usable(p)) return -1;
  // Stored before forwarding; isCopyRop reads this pair for DrawImage and DrawImageMask.
  p->ropKind = kind;
  p->ropCode = code;
  IMG_CommandFilter* first = head(p);
  return first->operations.SetRopMode(first, kind, code);
}

int32_t IMG_CommandProcessor_SetFillMode(IMG_CP* p, int32_t rule) {
  PROCESSOR_FORWARD(p, SetFillMode, rule);
}

int32_t IMG_CommandProcessor_SetLineWidth(IMG_CP* p, float width) {
  PROCESSOR_FORWARD(p, SetLineWidth, width);
}

int32_t IMG_CommandProcessor_SetLineCap(IMG_CP* p, uint8_t cap) {
  PROCESSOR_FORWARD(p, SetLineCap, cap);
}

int32_t IMG_CommandProcessor_SetLineJoin(IMG_CP* p, uint8_t join) {
  PROCESSOR_FORWARD(p, SetLineJoin, join);
}

int32_t IMG_CommandProcessor_SetMiterLimit(IMG_CP* p, float limit) {
  PROCESSOR_FORWARD(p, SetMiterLimit, limit);
}

int32_t IMG_CommandProcessor_SetLineType(IMG_CP* p, uint8_t type, float dashOffset, uint16_t count,
                                         const float* values) {
  if (!usable(p)) return -1;
  const float* source = nullptr;
  uint16_t passed = count;
  // Types 2 to 5 replace both array and count; type 6 uses the caller's values and count; other
  // types keep the caller's count with no array.
  switch (type) {
    case 2: source = DASHES_2, passed = 2; break;
    case 3: source = DASHES_3, passed = 2; break;
    case 4: source = DASHES_4, passed = 4; break;
    case 5: source = DASHES_5, passed = 6; break;
    case 6: source = values; break;
    default: break;  // solid: no array
  }
  float* dashes = nullptr;
  // Example: type 4 copies the four floats of DASHES_4; type 6 with a zero count or NULL values
  // passes NULL.
  if (source != nullptr && passed != 0) {
    dashes = static_cast<float*>(buffer(p, size_t{passed} * sizeof(float), __LINE__));
    if (dashes == nullptr) return -1;
    std::memcpy(dashes, source, size_t{passed} * sizeof(float));
  }
  IMG_CommandFilter* first = head(p);
  // The dash buffer is handed to the chain and not freed here.
  return first->operations.SetLineType(first, type, dashOffset, passed, dashes);
}

int32_t IMG_CommandProcessor_SetGraphicMode(IMG_CP* p, int32_t fill, int32_t line) {
  PROCESSOR_FORWARD(p, SetGraphicMode, fill, line);
}

int32_t IMG_CommandProcessor_AdjustStroke(IMG_CP* p, uint8_t flag) {
  PROCESSOR_FORWARD(p, AdjustStroke, flag);
}

int32_t IMG_CommandProcessor_SetAxis(IMG_CP* p, const IMG_Matrix* matrix) {
  // The matrix goes on as the caller's pointer; no copy is made here.
  PROCESSOR_FORWARD(p, SetAxis, matrix);
}
