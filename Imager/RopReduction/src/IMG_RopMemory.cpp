/*
 * Allocates and frees blocks through the services of a job context, logging each failed allocation
 * with the caller's file and line. AllocObject and AllocBuffer differ only in their message, and
 * both return NULL when the context or its services are missing as well as when the services have
 * no memory.
 */
#include "Imager/RopReduction/src/IMG_RopMemory.h"

#include <climits>

#include "Imager/src/IMG_Job.h"
#include "Imager/src/IMG_Log.h"
#include "services/HB_Services.h"

namespace {

void* take(IMG_JobContext* context, size_t size) {
  // With no context or services nothing is allocated, and the caller takes this the same way as a
  // failed allocation.
  if (context == nullptr || context->services == nullptr) return nullptr;
  return HB_Services_Alloc(context->services, size);
}

}  // namespace

void* IMG_RopMemory_AllocObject(IMG_JobContext* context, size_t size, const char* objectName,
                                const char* path, int32_t line) {
  void* block = take(context, size);
  if (block == nullptr)
    IMG_LogPrintf(context, "Cannot allocate object %s file = %s line = %d\n", objectName, path,
                  static_cast<int>(line));
  return block;
}

void* IMG_RopMemory_AllocBuffer(IMG_JobContext* context, size_t size, const char* path,
                                int32_t line) {
  void* block = take(context, size);
  // The size is clamped to INT_MAX for the %d field, so a very large request logs as INT_MAX
  // bytes.
  if (block == nullptr)
    IMG_LogPrintf(context, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                  size > size_t(INT_MAX) ? INT_MAX : static_cast<int>(size), path,
                  static_cast<int>(line));
  return block;
}

void IMG_RopMemory_Free(IMG_JobContext* context, void* block) {
  // Does nothing without a block, a context or services.
  if (block == nullptr || context == nullptr || context->services == nullptr) return;
  HB_Services_Free(context->services, block);
}
