#include "PageManager/src/PM_Generator.h"

#include "PageManager/src/PM_DLGenerator.h"

namespace {

// The display-list record behind a handle, or NULL for a NULL handle or any
// other kind. The page-buffer generator (kind 1) has no implementation here
// yet: like an unknown kind, it is refused.
PM_DLGenerator* displayList(PM_Generator* generator) {
  if (generator == nullptr || generator->kind != PM_GENERATOR_DISPLAY_LIST) return nullptr;
  return static_cast<PM_DLGenerator*>(generator->implementation);
}

}  // namespace

#define PM_DISPATCH(generator, call)             \
  do {                                           \
    PM_DLGenerator* dl = displayList(generator); \
    if (dl == nullptr) return 1;                 \
    return call;                                 \
  } while (0)

PM_Generator* PM_Generator_Create(HB_Services* services, RND_Renderer* renderer, void* edgeSinkSet,
                                  int32_t width, int32_t height, int32_t kind) {
  if (kind == PM_GENERATOR_DISPLAY_LIST)
    return PM_DLGenerator_Create(services, renderer, edgeSinkSet, width, height);
  return nullptr;
}

int32_t PM_Generator_Destroy(PM_Generator* generator) {
  if (displayList(generator) == nullptr) return 1;
  return PM_DLGenerator_Destroy(generator);
}

int32_t PM_Generator_StartPage(PM_Generator* generator, int32_t width, int32_t height,
                               int32_t pageKind, const int32_t* pixelFormat) {
  PM_DISPATCH(generator, PM_DLGenerator_StartPage(dl, width, height, pageKind, pixelFormat));
}

int32_t PM_Generator_FinishPage(PM_Generator* generator, PM_PageDescriptor** descriptor) {
  PM_DISPATCH(generator, PM_DLGenerator_FinishPage(dl, descriptor));
}

int32_t PM_Generator_ReleasePage(PM_Generator* generator) {
  PM_DISPATCH(generator, PM_DLGenerator_ReleasePage(dl));
}

int32_t PM_Generator_RequestFallback(PM_Generator* generator) {
  if (displayList(generator) == nullptr) return 1;
  return PM_DLGenerator_OnLowMemory(generator);
}

int32_t PM_Generator_StartAttribute(PM_Generator* generator, int32_t objectClass, uint32_t colour,
                                    const PM_Pattern* pattern, uint32_t ropWord) {
  PM_DISPATCH(generator, PM_DLGenerator_StartAttribute(dl, objectClass, colour, pattern, ropWord));
}

int32_t PM_Generator_EndAttribute(PM_Generator* generator) {
  PM_DISPATCH(generator, PM_DLGenerator_EndAttribute(dl));
}

int32_t PM_Generator_FillRectangleFloor(PM_Generator* generator, const PM_Rectangle* rectangle) {
  PM_DISPATCH(generator, PM_DLGenerator_FillRectangleFloor(dl, rectangle));
}

int32_t PM_Generator_FillRectangle(PM_Generator* generator, const PM_Rectangle* rectangle) {
  PM_DISPATCH(generator, PM_DLGenerator_FillRectangle(dl, rectangle));
}

int32_t PM_Generator_FillRectangleInt(PM_Generator* generator, const PM_RectangleInt* rectangle) {
  PM_DISPATCH(generator, PM_DLGenerator_FillRectangleInt(dl, rectangle));
}

int32_t PM_Generator_FillTrapezoidFloor(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
  PM_DISPATCH(generator, PM_DLGenerator_FillTrapezoidFloor(dl, trapezoid));
}

int32_t PM_Generator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
  PM_DISPATCH(generator, PM_DLGenerator_FillTrapezoid(dl, trapezoid));
}

int32_t PM_Generator_FillSpanFloor(PM_Generator* generator, const PM_Span* span) {
  PM_DISPATCH(generator, PM_DLGenerator_FillSpanFloor(dl, span));
}

int32_t PM_Generator_FillSpan(PM_Generator* generator, const PM_Span* span) {
  PM_DISPATCH(generator, PM_DLGenerator_FillSpan(dl, span));
}

int32_t PM_Generator_FillColumnFloor(PM_Generator* generator, const PM_Column* column) {
  PM_DISPATCH(generator, PM_DLGenerator_FillColumnFloor(dl, column));
}

int32_t PM_Generator_FillColumn(PM_Generator* generator, const PM_Column* column) {
  PM_DISPATCH(generator, PM_DLGenerator_FillColumn(dl, column));
}

int32_t PM_Generator_FillSpanInt(PM_Generator* generator, const PM_SpanInt* span) {
  PM_DISPATCH(generator, PM_DLGenerator_FillSpanInt(dl, span));
}

int32_t PM_Generator_FillColumnInt(PM_Generator* generator, const PM_ColumnInt* column) {
  PM_DISPATCH(generator, PM_DLGenerator_FillColumnInt(dl, column));
}

int32_t PM_Generator_DrawThinLine(PM_Generator* generator, const PM_ThinLine* line) {
  PM_DISPATCH(generator, PM_DLGenerator_DrawThinLine(dl, line));
}

int32_t PM_Generator_DrawScaledMask(PM_Generator* generator, const PM_ScaledMask* mask) {
  PM_DISPATCH(generator, PM_DLGenerator_DrawScaledMask(dl, mask));
}

int32_t PM_Generator_StartImage(PM_Generator* generator, PM_ImageRecord* image) {
  PM_DISPATCH(generator, PM_DLGenerator_StartImage(dl, image));
}

int32_t PM_Generator_DrawImageSpans(PM_Generator* generator, const PM_ImageSpan* spans,
                                    int32_t count) {
  PM_DISPATCH(generator, PM_DLGenerator_DrawImageSpans(dl, spans, count));
}

int32_t PM_Generator_BeginImageSpans(PM_Generator* generator) {
  PM_DISPATCH(generator, PM_DLGenerator_BeginImageSpans(dl));
}

int32_t PM_Generator_AddImageSpan(PM_Generator* generator, const PM_ImageSpan* span) {
  PM_DISPATCH(generator, PM_DLGenerator_AddImageSpan(dl, span));
}

int32_t PM_Generator_EndImageSpans(PM_Generator* generator) {
  PM_DISPATCH(generator, PM_DLGenerator_EndImageSpans(dl));
}

int32_t PM_Generator_StartAlphaMask(PM_Generator* generator, PM_AlphaMaskRecord*) {
  PM_DISPATCH(generator, PM_DLGenerator_RefuseAlphaMask(dl));
}

int32_t PM_Generator_DrawAlphaMaskSpans(PM_Generator* generator, const PM_ImageSpan*, int32_t) {
  PM_DISPATCH(generator, PM_DLGenerator_RefuseAlphaMask(dl));
}

int32_t PM_Generator_BeginAlphaMaskSpans(PM_Generator* generator) {
  PM_DISPATCH(generator, PM_DLGenerator_RefuseAlphaMask(dl));
}

int32_t PM_Generator_AddAlphaMaskSpan(PM_Generator* generator, const PM_ImageSpan*) {
  PM_DISPATCH(generator, PM_DLGenerator_RefuseAlphaMask(dl));
}

int32_t PM_Generator_EndAlphaMaskSpans(PM_Generator* generator) {
  PM_DISPATCH(generator, PM_DLGenerator_RefuseAlphaMask(dl));
}

int32_t PM_Generator_DrawMask(PM_Generator* generator, const PM_Mask* mask) {
  PM_DISPATCH(generator, PM_DLGenerator_DrawMask(dl, mask));
}

int32_t PM_Generator_DrawRunList(PM_Generator* generator, const PM_RunList* runs) {
  PM_DISPATCH(generator, PM_DLGenerator_DrawRunList(dl, runs));
}
