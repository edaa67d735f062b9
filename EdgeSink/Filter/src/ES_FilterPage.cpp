#include "EdgeSink/Filter/src/ES_FilterPage.h"

void ES_FilterPage_Init(ES_FilterPage* page) {
  *page = {ES_DESCRIPTOR_NONE, nullptr, {0, 0, 0, 0}, 0, 0, 0};
}

int32_t ES_FilterPage_Select(ES_FilterPage* page, ES_Encoder* inner, int32_t flag,
                             const ES_PixelFormat* selected, const void* pageRecord) {
  page->flag = flag;
  page->selected = selected;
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
  page->lines = 0;
  return inner->ops.BeginPass(inner, width, height, page->selected);
}

int64_t ES_FilterPage_End(const ES_FilterPage* page, ES_Encoder* inner) {
  if (page->lines != page->height) return -1;
  return inner->ops.EndPass(inner);
}
