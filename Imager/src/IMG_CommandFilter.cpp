/*
 * Provides the setup every command filter shares and two walks along the chain's next links: one
 * destroys what lies behind a filter, the other flushes from the chain's end back to a filter.
 */
#include "Imager/src/IMG_CommandFilter.h"

#include <cstring>

int32_t IMG_CommandFilter_Init(IMG_CommandFilter* filter, IMG_JobContext* context,
                               int32_t pageCounter, IMG_CommandFilter* next) {
  if (filter == nullptr || context == nullptr) return -1;
  // Clearing the record first leaves every operation slot NULL until the implementing filter fills
  // its table.
  std::memset(static_cast<void*>(filter), 0, sizeof(IMG_CommandFilter));
  filter->context = context;
  filter->previous = nullptr;
  filter->next = next;
  filter->pageNumber = pageCounter + 1;
  // The back link lets next reach the filter now in front of it.
  if (next != nullptr) next->previous = filter;
  return 0;
}

int32_t IMG_CommandFilter_DestroyNext(IMG_CommandFilter* filter) {
  if (filter == nullptr) return -1;
  IMG_CommandFilter* next = filter->next;
  if (next != nullptr && next->operations.Destroy != nullptr) next->operations.Destroy(next);
  return 0;
}

namespace {

// Flushes the filters behind this one (last first), then this one.
int32_t flushFrom(IMG_CommandFilter* filter) {
  // The recursion depth equals the number of filters behind this one.
  if (filter->next != nullptr && flushFrom(filter->next) != 0) return -1;
  // A filter with an empty Flush slot counts as a failure, just like a Flush that returns
  // non-zero.
  if (filter->operations.Flush == nullptr || filter->operations.Flush(filter) != 0) return -1;
  return 0;
}

}  // namespace

int32_t IMG_CommandFilter_FlushChain(IMG_CommandFilter* filter) {
  if (filter == nullptr) return -1;
  return flushFrom(filter);
}

int32_t IMG_CommandFilter_IsUsable(const IMG_CommandFilter*) { return 1; }
