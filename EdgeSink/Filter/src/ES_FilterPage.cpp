/*
 * Keeps the page and pass state the filters share, recording the selection or pass before passing
 * each call to the inner stage, and tears a filter down as inner stage, then pool reference, then
 * record.
 */
#include "EdgeSink/Filter/src/ES_FilterPage.h"

#include <cstring>

#include "EdgeSink/src/ES_LinePool.h"
#include "services/SIF_Services.h"

void* ES_FilterPage_Alloc(SIF_Services* services, size_t bytes) {
  void* record = SIF_Services_Alloc(services, bytes);
  // Zero-filling leaves every field NewRecord does not set at 0 or null.
  if (record != nullptr) std::memset(record, 0, bytes);
  return record;
}

void ES_FilterPage_Init(ES_FilterPage* page, int32_t bits1, const ES_PixelFormat* format1,
                        int32_t bits0, const ES_PixelFormat* format0) {
  *page = {bits1, *format1, bits0, *format0, ES_DESCRIPTOR_NONE, 0, nullptr, {0, 0, 0, 0}, 0, 0, 0};
}

int32_t ES_FilterPage_Select(ES_FilterPage* page, ES_Encoder* inner, int32_t flag,
                             const void* pageRecord) {
  page->flag = flag;
  // Any non-zero flag picks descriptor 1; the state is set before the inner call, so it stands
  // even when that call fails.
  page->bits = flag != 0 ? page->bits1 : page->bits0;
  page->selected = flag != 0 ? &page->format1 : &page->format0;
  return inner->ops.SelectDescriptor(inner, flag, pageRecord);
}

int32_t ES_FilterPage_Release(ES_FilterPage* page, ES_Encoder* inner, int32_t reserved) {
  page->flag = ES_DESCRIPTOR_NONE;
  page->selected = nullptr;
  return inner->ops.ReleaseDescriptor(inner, reserved);
}

int32_t ES_FilterPage_Begin(ES_FilterPage* page, ES_Encoder* inner, int32_t width, int32_t height,
                            const ES_PixelFormat* pixelFormat) {
  if (page->flag == ES_DESCRIPTOR_NONE || page->selected == nullptr || pixelFormat == nullptr)
    return -1;
  page->passFormat = *pixelFormat;
  page->width = width;
  page->height = height;
  // The count restarts with each pass; ES_FilterPage_End checks it against the height.
  page->lines = 0;
  return inner->ops.BeginPass(inner, width, height, page->selected);
}

int64_t ES_FilterPage_End(const ES_FilterPage* page, ES_Encoder* inner) {
  if (page->lines != page->height) return -1;
  return inner->ops.EndPass(inner);
}

int32_t ES_FilterPage_Destroy(ES_Filter* head, SIF_Services* services) {
  ES_Encoder* inner = head->inner;
  // The inner stage is destroyed and forgotten before the pool reference goes, whatever the
  // release then returns.
  if (inner != nullptr) inner->ops.Destroy(inner);
  head->inner = nullptr;
  // 1 from the release means other holders remain: that is the normal case.
  if (ES_LinePool_Release(head->pool) < 0) return 1;
  SIF_Services_Free(services, head);
  return 0;
}
