/*
 * Implements the tag filter that brackets drawn objects with the page manager interface's
 * StartAttribute and EndAttribute. BeginObject and EndObject count nested calls since the last
 * reset. A start is sent only on the first begin and an end only when the ends catch up with the
 * begins. Clip mode suppresses both calls and counts nothing. The reset pair closes an attribute
 * left open and clears the counts before each object or clip.
 */
#include "Imager/src/IMG_TagFilter2Bit.h"

#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "Imager/src/IMG_PageManagerInterface.h"
#include "services/HB_Services.h"

namespace {

int32_t destroyFilter(IMG_TagFilter2Bit* filter) {
  if (filter == nullptr) return -1;
  HB_Services_Free(filter->context->services, filter);
  return 0;
}

int32_t requestTag(IMG_TagFilter2Bit*, const IMG_TagRequest* request, int32_t* tag) {
  *tag = request->tag;
  return 0;
}

int32_t reset(IMG_TagFilter2Bit* filter, uint8_t clipMode) {
  if (filter == nullptr) return -1;
  int32_t result = 0;
  // An object whose start was sent and whose end never came (a shape failed
  // inside it) is closed now, before anything else is drawn in its attribute.
  if (filter->attributeOpen != 0) {
    // The flag is cleared before the call, so a failing EndAttribute is not retried by the next
    // reset.
    filter->attributeOpen = 0;
    IMG_PageManagerInterface* pmi = filter->pageManagerInterface;
    if (pmi->operations.EndAttribute(pmi) != 0) result = -1;
  }
  filter->clipMode = clipMode;
  filter->beginCount = 0;
  filter->endCount = 0;
  return result;
}

}  // namespace

IMG_TagFilter2Bit* IMG_TagFilter2Bit_Create(IMG_JobContext* context,
                                            IMG_PageManagerInterface* pageManagerInterface) {
  if (context == nullptr) return nullptr;
  auto* filter = static_cast<IMG_TagFilter2Bit*>(
      IMG_AllocObject(context, sizeof(IMG_TagFilter2Bit), "IMG_TagFilter2Bit", __FILE__, __LINE__));
  if (filter == nullptr) return nullptr;
  // Allocation comes first, so a NULL interface still costs an allocation that is freed straight
  // away.
  if (pageManagerInterface == nullptr) {
    HB_Services_Free(context->services, filter);
    return nullptr;
  }
  filter->context = context;
  filter->pageManagerInterface = pageManagerInterface;
  filter->destroy = destroyFilter;
  filter->tag = requestTag;
  filter->fixedTag = 0;
  filter->brushKind = 1;
  filter->clipMode = 0;
  filter->beginCount = 0;
  filter->endCount = 0;
  filter->attributeOpen = 0;
  return filter;
}

int32_t IMG_TagFilter2Bit_Destroy(IMG_TagFilter2Bit* filter) {
  if (filter == nullptr) return -1;
  return filter->destroy(filter);
}

int32_t IMG_TagFilter2Bit_ResetForObject(IMG_TagFilter2Bit* filter) { return reset(filter, 0); }

int32_t IMG_TagFilter2Bit_ResetForClip(IMG_TagFilter2Bit* filter) { return reset(filter, 1); }

int32_t IMG_TagFilter2Bit_SetBrushTag(IMG_TagFilter2Bit* filter, uint8_t kind) {
  if (filter == nullptr) return -1;
  filter->brushKind = kind;
  return 0;
}

int32_t IMG_TagFilter2Bit_StartFixedTag(IMG_TagFilter2Bit* filter, int32_t tag) {
  if (filter == nullptr) return -1;
  filter->fixedTag = tag;
  return 0;
}

int32_t IMG_TagFilter2Bit_EndFixedTag(IMG_TagFilter2Bit* filter) {
  if (filter == nullptr) return -1;
  filter->fixedTag = 0;
  return 0;
}

int32_t IMG_TagFilter2Bit_BeginObject(IMG_TagFilter2Bit* filter,
                                      IMG_PageManagerInterface* pageManagerInterface,
                                      const IMG_TagRequest* request) {
  // An unmatched end leaves the counts unbalanced: after begins 1 and ends 1, one more end makes
  // endCount 2, and every later begin and end fails until a reset.
  if (filter == nullptr || filter->beginCount < filter->endCount) return -1;
  if (filter->clipMode != 0) return 0;
  if (filter->beginCount == 0) {
    int32_t tag = 0;
    // On any failure here beginCount stays 0, so the next BeginObject tries the start again.
    if (request == nullptr || filter->tag(filter, request, &tag) != 0) return -1;
    if (pageManagerInterface == nullptr ||
        pageManagerInterface->operations.StartAttribute(pageManagerInterface, tag) != 0) {
      return -1;
    }
    filter->attributeOpen = 1;
  }
  ++filter->beginCount;
  return 0;
}

int32_t IMG_TagFilter2Bit_EndObject(IMG_TagFilter2Bit* filter,
                                    IMG_PageManagerInterface* pageManagerInterface) {
  if (filter == nullptr || filter->beginCount < filter->endCount) return -1;
  if (filter->clipMode != 0) return 0;
  ++filter->endCount;
  // Example: after two begins, the first end makes endCount 1 and sends nothing; the second makes
  // it 2 and sends EndAttribute.
  if (filter->endCount == filter->beginCount) {
    filter->attributeOpen = 0;
    if (pageManagerInterface == nullptr ||
        pageManagerInterface->operations.EndAttribute(pageManagerInterface) != 0) {
      return -1;
    }
  }
  return 0;
}
