/*
 * Routes each generator operation on a handle to the display-list or the page-buffer
 * implementation, chosen by the handle's kind. Creation picks the implementation from the kind and
 * returns the handle that implementation makes. Every other call goes through PM_DISPATCH2. It
 * tests for a display-list record first and only then asks PM_VBGenerator_Of for a page-buffer
 * one, and it returns 1 if neither matches. Operations with the same name on both sides use
 * PM_DISPATCH, which pastes the name onto each prefix and forwards the arguments unchanged. The
 * few that differ spell out both bodies.
 */
#include "PageManager/src/PM_Generator.h"

#include "PageManager/src/PM_DLGenerator.h"
#include "PageManager/src/PM_VBGenerator.h"

namespace {

// The display-list record behind a handle, or NULL for a NULL handle or any
// other kind.
PM_DLGenerator* displayList(PM_Generator* generator) {
  // The NULL test comes before kind is read, so a NULL handle is never dereferenced. The
  // implementation pointer is cast only once kind says it is a display-list record.
  if (generator == nullptr || generator->kind != PM_GENERATOR_DISPLAY_LIST) return nullptr;
  return static_cast<PM_DLGenerator*>(generator->implementation);
}

}  // namespace

// Runs the display-list body `dlCall` (with `dl`) or the page-buffer body
// `vbCall` (with `vb`); a NULL handle or an unknown kind gives 1.
#define PM_DISPATCH2(generator, dlCall, vbCall)                           \
  do {                                                                    \
    if (PM_DLGenerator* dl = displayList(generator)) return dlCall;       \
    if (PM_VBGenerator* vb = PM_VBGenerator_Of(generator)) return vbCall; \
    return 1;                                                             \
  } while (0)

// Operations with the same name in both generators.
#define PM_DISPATCH(generator, name, ...)                                       \
  PM_DISPATCH2(generator, PM_DLGenerator_##name(dl __VA_OPT__(, ) __VA_ARGS__), \
               PM_VBGenerator_##name(vb __VA_OPT__(, ) __VA_ARGS__))

PM_Generator* PM_Generator_Create(HB_Services* services, RND_Renderer* renderer, void* edgeSinkSet,
                                  int32_t width, int32_t height, int32_t kind) {
  // Kinds other than 0 and 1 fall through to NULL without calling either implementation.
  if (kind == PM_GENERATOR_DISPLAY_LIST)
    return PM_DLGenerator_Create(services, renderer, edgeSinkSet, width, height);
  if (kind == PM_GENERATOR_PAGE_BUFFER)
    return PM_VBGenerator_Create(services, renderer, edgeSinkSet, width, height);
  return nullptr;
}

int32_t PM_Generator_Destroy(PM_Generator* generator) {
  // Both destroy bodies take the implementation's own handle field instead of the caller's
  // pointer, so this cannot be written with PM_DISPATCH.
  PM_DISPATCH2(generator, PM_DLGenerator_Destroy(dl->handle), PM_VBGenerator_Destroy(vb->handle));
}

int32_t PM_Generator_StartPage(PM_Generator* generator, int32_t width, int32_t height,
                               int32_t pageKind, const int32_t* pixelFormat) {
  // PM_DISPATCH2 returns from inside its do-while, so a dispatch line must be the whole function
  // body: any statement after it would never run.
  PM_DISPATCH(generator, StartPage, width, height, pageKind, pixelFormat);
}

int32_t PM_Generator_FinishPage(PM_Generator* generator, PM_PageDescriptor** descriptor) {
  // The descriptor pointer is forwarded untouched; which side fills it depends only on the
  // handle's kind.
  PM_DISPATCH(generator, FinishPage, descriptor);
}

// With no arguments, __VA_OPT__ drops the comma, so the call expands to
// PM_DLGenerator_ReleasePage(dl) and PM_VBGenerator_ReleasePage(vb).
int32_t PM_Generator_ReleasePage(PM_Generator* generator) { PM_DISPATCH(generator, ReleasePage); }

int32_t PM_Generator_RequestFallback(PM_Generator* generator) {
  // A fallback request reaches the display-list generator as its low-memory handler, given that
  // record's handle field. The page-buffer generator gets its own record instead.
  PM_DISPATCH2(generator, PM_DLGenerator_OnLowMemory(dl->handle),
               PM_VBGenerator_RequestFallback(vb));
}

int32_t PM_Generator_StartAttribute(PM_Generator* generator, int32_t objectClass, uint32_t colour,
                                    const PM_Pattern* pattern, uint32_t ropWord) {
  // The pattern pointer and ropWord pass through unchanged; decoding the form and code bits is
  // left to each implementation.
  PM_DISPATCH(generator, StartAttribute, objectClass, colour, pattern, ropWord);
}

int32_t PM_Generator_EndAttribute(PM_Generator* generator) { PM_DISPATCH(generator, EndAttribute); }

int32_t PM_Generator_FillRectangleFloor(PM_Generator* generator, const PM_Rectangle* rectangle) {
  PM_DISPATCH(generator, FillRectangleFloor, rectangle);
}

int32_t PM_Generator_FillRectangle(PM_Generator* generator, const PM_Rectangle* rectangle) {
  PM_DISPATCH(generator, FillRectangle, rectangle);
}

int32_t PM_Generator_FillRectangleInt(PM_Generator* generator, const PM_RectangleInt* rectangle) {
  PM_DISPATCH(generator, FillRectangleInt, rectangle);
}

int32_t PM_Generator_FillTrapezoidFloor(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
  PM_DISPATCH(generator, FillTrapezoidFloor, trapezoid);
}

int32_t PM_Generator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
  PM_DISPATCH(generator, FillTrapezoid, trapezoid);
}

int32_t PM_Generator_FillSpanFloor(PM_Generator* generator, const PM_Span* span) {
  PM_DISPATCH(generator, FillSpanFloor, span);
}

int32_t PM_Generator_FillSpan(PM_Generator* generator, const PM_Span* span) {
  PM_DISPATCH(generator, FillSpan, span);
}

int32_t PM_Generator_FillColumnFloor(PM_Generator* generator, const PM_Column* column) {
  PM_DISPATCH(generator, FillColumnFloor, column);
}

int32_t PM_Generator_FillColumn(PM_Generator* generator, const PM_Column* column) {
  PM_DISPATCH(generator, FillColumn, column);
}

int32_t PM_Generator_FillSpanInt(PM_Generator* generator, const PM_SpanInt* span) {
  PM_DISPATCH(generator, FillSpanInt, span);
}

int32_t PM_Generator_FillColumnInt(PM_Generator* generator, const PM_ColumnInt* column) {
  PM_DISPATCH(generator, FillColumnInt, column);
}

int32_t PM_Generator_DrawThinLine(PM_Generator* generator, const PM_ThinLine* line) {
  PM_DISPATCH(generator, DrawThinLine, line);
}

int32_t PM_Generator_DrawScaledMask(PM_Generator* generator, const PM_ScaledMask* mask) {
  PM_DISPATCH(generator, DrawScaledMask, mask);
}

int32_t PM_Generator_StartImage(PM_Generator* generator, PM_ImageRecord* image) {
  // The image record is passed non-const because the implementation writes its results back into
  // it.
  PM_DISPATCH(generator, StartImage, image);
}

int32_t PM_Generator_DrawImageSpans(PM_Generator* generator, const PM_ImageSpan* spans,
                                    int32_t count) {
  // Spans and their count pass through unchecked here; a zero or negative count is for the
  // implementation to handle.
  PM_DISPATCH(generator, DrawImageSpans, spans, count);
}

int32_t PM_Generator_BeginImageSpans(PM_Generator* generator) {
  PM_DISPATCH(generator, BeginImageSpans);
}

int32_t PM_Generator_AddImageSpan(PM_Generator* generator, const PM_ImageSpan* span) {
  PM_DISPATCH(generator, AddImageSpan, span);
}

int32_t PM_Generator_EndImageSpans(PM_Generator* generator) {
  PM_DISPATCH(generator, EndImageSpans);
}

int32_t PM_Generator_StartAlphaMask(PM_Generator* generator, PM_AlphaMaskRecord* mask) {
  // The display-list side does not record alpha masks. Each of the five alpha-mask operations goes
  // to PM_DLGenerator_RefuseAlphaMask, which receives none of the mask or span arguments.
  PM_DISPATCH2(generator, PM_DLGenerator_RefuseAlphaMask(dl),
               PM_VBGenerator_StartAlphaMask(vb, mask));
}

int32_t PM_Generator_DrawAlphaMaskSpans(PM_Generator* generator, const PM_ImageSpan* spans,
                                        int32_t count) {
  PM_DISPATCH2(generator, PM_DLGenerator_RefuseAlphaMask(dl),
               PM_VBGenerator_DrawAlphaMaskSpans(vb, spans, count));
}

int32_t PM_Generator_BeginAlphaMaskSpans(PM_Generator* generator) {
  PM_DISPATCH2(generator, PM_DLGenerator_RefuseAlphaMask(dl),
               PM_VBGenerator_BeginAlphaMaskSpans(vb));
}

int32_t PM_Generator_AddAlphaMaskSpan(PM_Generator* generator, const PM_ImageSpan* span) {
  PM_DISPATCH2(generator, PM_DLGenerator_RefuseAlphaMask(dl),
               PM_VBGenerator_AddAlphaMaskSpan(vb, span));
}

int32_t PM_Generator_EndAlphaMaskSpans(PM_Generator* generator) {
  PM_DISPATCH2(generator, PM_DLGenerator_RefuseAlphaMask(dl), PM_VBGenerator_EndAlphaMaskSpans(vb));
}

int32_t PM_Generator_DrawMask(PM_Generator* generator, const PM_Mask* mask) {
  PM_DISPATCH(generator, DrawMask, mask);
}

int32_t PM_Generator_DrawRunList(PM_Generator* generator, const PM_RunList* runs) {
  // Like the other same-named operations, a run list goes unchanged to whichever implementation
  // the handle's kind selects.
  PM_DISPATCH(generator, DrawRunList, runs);
}
