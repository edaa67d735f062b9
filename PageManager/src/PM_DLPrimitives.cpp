// The display-list bodies of the primitive operations, apart from the page
// buffer's on purpose (that one paints at once): each primitive goes through
// the shared span geometry into display-list objects; images are spans.

#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_DLRasterManager.h"
#include "PageManager/src/PM_Error.h"
#include "PageManager/src/PM_SpanGeometry.h"
#include "services/HB_Services.h"

namespace {

// Reports this file's name and the line where the macro is used, then returns 1 from the enclosing
// function, so it fits only functions returning int32_t; the do/while(0) lets it stand as the
// single statement after an unbraced if.
constexpr const char* SOURCE = "PageManager/src/PM_DLPrimitives.cpp";

#define PM_DL_FAIL(generator)                                 \
  do {                                                        \
    PM_Error_Report((generator)->services, SOURCE, __LINE__); \
    return 1;                                                 \
  } while (0)

// Each adapter turns the geometry's opaque context back into the generator and hands back the
// generator's result unchanged, so any nonzero result stops the geometry operation that called it.
int32_t addSpan(void* context, int32_t line, int32_t x0, int32_t x1) {
  return PM_DLGenerator_AddSpan(static_cast<PM_DLGenerator*>(context), line, x0, x1);
}

int32_t addRun(void* context, int32_t line, int32_t x0, int32_t x1, int32_t lineCount) {
  return PM_DLGenerator_AddRun(static_cast<PM_DLGenerator*>(context), line, x0, x1, lineCount);
}

int32_t addTrapezoid(void* context, int32_t roundHalf, int32_t line, float x0, float x1, float dx0,
                     float dx1, int32_t lineCount) {
  // A nonzero roundHalf picks the rounding trapezoid writer; zero picks the floor writer.
  auto* g = static_cast<PM_DLGenerator*>(context);
  return roundHalf != 0 ? PM_DLGenerator_AddTrapezoid(g, line, x0, x1, dx0, dx1, lineCount)
                        : PM_DLGenerator_AddTrapezoidFloor(g, line, x0, x1, dx0, dx1, lineCount);
}

int32_t addEdge(void* context, int32_t line, float x, float dx, int32_t lineCount) {
  return PM_DLGenerator_AddEdge(static_cast<PM_DLGenerator*>(context), line, x, dx, lineCount);
}

int32_t flushPending(void* context) {
  return PM_DLGenerator_FlushPendingSpans(static_cast<PM_DLGenerator*>(context));
}

// The display list as the target of the span geometry: objects above the
// thresholds, spans otherwise.
PM_SpanTarget target(PM_DLGenerator* g) {
  // The last field is read from the attribute at each draw, so a primitive drawn after a new
  // attribute start sees that attribute's PM_LINE_ROP line flag, not the previous one's.
  return PM_SpanTarget{g,
                       addSpan,
                       addRun,
                       addTrapezoid,
                       addEdge,
                       flushPending,
                       (g->attribute.lineFlags & PM_LINE_ROP) != 0};
}

// Runs one geometry operation on the display list; a failure is reported here.
#define PM_DL_DRAW(g, call)            \
  do {                                 \
    if ((g) == nullptr) return 1;      \
    const PM_SpanTarget t = target(g); \
    if (call != 0) PM_DL_FAIL(g);      \
    return 0;                          \
  } while (0)

// Clears the image from the attribute and puts the attribute's own fill back in value: the
// pattern's reference when there is a pattern, otherwise the solid colour word, so spans after the
// image no longer carry the image reference.
void dropImage(PM_DLGenerator* g) {
  g->attribute.image = nullptr;
  // Later spans of the attribute must not continue the image's span object.
  g->span.openOffset = 0;
  g->span.openState = 0;
  g->attribute.value = g->attribute.pattern != nullptr ? PM_DL_Ref(g->base, g->attribute.pattern)
                                                       : g->attribute.colourWord;
}

void unlockImage(PM_DLGenerator* g) {
  // The lock is released only while the page is open and only when this generator took it;
  // clearing locked makes a second call do nothing.
  if (g->locked && g->pageState == PM_DLPAGE_OPEN) {
    HB_Services_Unlock(g->services);
    g->locked = 0;
  }
}

}  // namespace

// Through PM_DL_DRAW a null generator gives 1 without a report, since there are no services to
// report through, and a geometry failure is reported once here; what the geometry wrote before
// failing stays in the list. Each Floor variant passes false as the geometry's last argument and
// its plain twin passes true.
int32_t PM_DLGenerator_FillRectangleFloor(PM_DLGenerator* g, const PM_Rectangle* r) {
  PM_DL_DRAW(g, PM_SpanGeometry_Rectangle(&t, r, false));
}

int32_t PM_DLGenerator_FillRectangle(PM_DLGenerator* g, const PM_Rectangle* r) {
  PM_DL_DRAW(g, PM_SpanGeometry_Rectangle(&t, r, true));
}

int32_t PM_DLGenerator_FillRectangleInt(PM_DLGenerator* g, const PM_RectangleInt* r) {
  PM_DL_DRAW(g, PM_SpanGeometry_RectangleInt(&t, r));
}

int32_t PM_DLGenerator_FillTrapezoidFloor(PM_DLGenerator* g, const PM_Trapezoid* z) {
  PM_DL_DRAW(g, PM_SpanGeometry_Trapezoid(&t, z, false));
}

int32_t PM_DLGenerator_FillTrapezoid(PM_DLGenerator* g, const PM_Trapezoid* z) {
  PM_DL_DRAW(g, PM_SpanGeometry_Trapezoid(&t, z, true));
}

int32_t PM_DLGenerator_FillSpanFloor(PM_DLGenerator* g, const PM_Span* s) {
  PM_DL_DRAW(g, PM_SpanGeometry_Span(&t, s, false));
}

int32_t PM_DLGenerator_FillSpan(PM_DLGenerator* g, const PM_Span* s) {
  PM_DL_DRAW(g, PM_SpanGeometry_Span(&t, s, true));
}

int32_t PM_DLGenerator_FillColumnFloor(PM_DLGenerator* g, const PM_Column* c) {
  PM_DL_DRAW(g, PM_SpanGeometry_Column(&t, c, false));
}

int32_t PM_DLGenerator_FillColumn(PM_DLGenerator* g, const PM_Column* c) {
  PM_DL_DRAW(g, PM_SpanGeometry_Column(&t, c, true));
}

int32_t PM_DLGenerator_FillSpanInt(PM_DLGenerator* g, const PM_SpanInt* s) {
  PM_DL_DRAW(g, PM_SpanGeometry_SpanInt(&t, s));
}

int32_t PM_DLGenerator_FillColumnInt(PM_DLGenerator* g, const PM_ColumnInt* c) {
  PM_DL_DRAW(g, PM_SpanGeometry_ColumnInt(&t, c));
}

int32_t PM_DLGenerator_DrawThinLine(PM_DLGenerator* g, const PM_ThinLine* line) {
  PM_DL_DRAW(g, PM_SpanGeometry_ThinLine(&t, line));
}

int32_t PM_DLGenerator_DrawMask(PM_DLGenerator* g, const PM_Mask* mask) {
  PM_DL_DRAW(g, PM_SpanGeometry_Mask(&t, mask));
}

int32_t PM_DLGenerator_DrawScaledMask(PM_DLGenerator* g, const PM_ScaledMask* mask) {
  PM_DL_DRAW(g, PM_SpanGeometry_ScaledMask(&t, mask));
}

int32_t PM_DLGenerator_DrawRunList(PM_DLGenerator* g, const PM_RunList* runs) {
  PM_DL_DRAW(g, PM_SpanGeometry_RunList(&t, runs));
}

int32_t PM_DLGenerator_StartImage(PM_DLGenerator* g, PM_ImageRecord* image) {
  if (g == nullptr) return 1;
  if (image == nullptr || g->pageState != PM_DLPAGE_OPEN) PM_DL_FAIL(g);
  // Pending spans are flushed first because they were queued under the attribute's current value,
  // which this call replaces with the image reference.
  if (PM_DLGenerator_FlushPendingSpans(g) != 0) PM_DL_FAIL(g);
  PM_DLAttribute& a = g->attribute;
  // The pattern goes with the image only for a ternary ROP; a binary ROP stores the image without
  // one.
  PM_DLPatternRaster* pattern = a.ropForm != 0 ? a.pattern : nullptr;
  if (PM_DLRasterManager_StoreImage(g->store, image, &a.image, a.ropCode, pattern) != 0)
    PM_DL_FAIL(g);
  // StoreImage returning 0 with a null image means no room (a refused band, a full page file or a
  // failed allocation), not failure; one fallback makes room and the store is tried once more, and
  // a second lack of room fails.
  if (a.image == nullptr) {
    HB_Services_Trace(g->services, "PM : Exec Fallback from [Lack of Heap Memory (Image)] \n");
    if (PM_DLGenerator_Fallback(g) != 0) PM_DL_FAIL(g);
    // The fallback may have given the attribute a new pattern record.
    pattern = a.ropForm != 0 ? a.pattern : nullptr;
    if (PM_DLRasterManager_StoreImage(g->store, image, &a.image, a.ropCode, pattern) != 0)
      PM_DL_FAIL(g);
    if (a.image == nullptr) PM_DL_FAIL(g);
  }
  // Spans that follow carry the image's reference relative to the display-list base as their
  // colour field.
  a.value = PM_DL_Ref(g->base, a.image);
  // The caller now writes the pixels: nothing may move them until the spans come.
  HB_Services_Lock(g->services);
  g->locked = 1;
  return 0;
}

int32_t PM_DLGenerator_DrawImageSpans(PM_DLGenerator* g, const PM_ImageSpan* spans, int32_t count) {
  if (g == nullptr) return 1;
  // By the time spans arrive the caller has written the pixels, so the lock taken by StartImage is
  // released first.
  unlockImage(g);
  if (spans == nullptr || count <= 0) return 0;
  // Spans go in order through AddSpan with the image reference as value; the first failing one
  // stops the loop, and spans written before it stay in the list.
  for (int32_t i = 0; i < count; ++i)
    if (PM_DLGenerator_AddSpan(g, spans[i].y, spans[i].x0, spans[i].x1) != 0) PM_DL_FAIL(g);
  dropImage(g);
  return 0;
}

// BeginImageSpans, AddImageSpan and EndImageSpans split DrawImageSpans into steps for a caller
// that hands spans over one at a time; only the end step drops the image.
int32_t PM_DLGenerator_BeginImageSpans(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  unlockImage(g);
  return 0;
}

int32_t PM_DLGenerator_AddImageSpan(PM_DLGenerator* g, const PM_ImageSpan* span) {
  if (g == nullptr) return 1;
  // A null span is skipped without error.
  if (span == nullptr) return 0;
  if (PM_DLGenerator_AddSpan(g, span->y, span->x0, span->x1) != 0) PM_DL_FAIL(g);
  return 0;
}

int32_t PM_DLGenerator_EndImageSpans(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  // An image ended without its spans leaves nothing locked either.
  unlockImage(g);
  dropImage(g);
  return 0;
}

int32_t PM_DLGenerator_RefuseAlphaMask(PM_DLGenerator* g) {
  if (g == nullptr) return 1;
  // Every alpha mask is refused: a non-null generator always gets a report and 1.
  PM_DL_FAIL(g);
}
