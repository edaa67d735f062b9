/*
 * Routes the Imager's reports. IMG_LogPrintf posts each one to the message sink when a sink is
 * attached, and also writes it to the context's stream when one is set. IMG_LogOpen clears that
 * stream. REQUIRE failures and failed object allocations are reported through IMG_LogPrintf.
 */
#include "Imager/src/IMG_Log.h"

#include <cstdarg>

#include "Imager/src/IMG_Job.h"
#include "platform/PK_MessageSink.h"
#include "services/HB_Services.h"

int32_t IMG_LogOpen(IMG_JobContext* context, const char*) {
  if (context != nullptr) context->log = nullptr;
  return 0;
}

void IMG_LogClose(IMG_JobContext*) {}

void IMG_LogPrintf(IMG_JobContext* context, const char* format, ...) {
  if (context == nullptr || format == nullptr) return;
  if (PK_MessageSink_Attached()) {
    // Each consumer gets its own va_list, because a list used up by one v-function cannot be
    // passed to another.
    va_list args;
    va_start(args, format);
    PK_MessageSink_VPost(PK_MESSAGE_IMG_LOG, format, args);
    va_end(args);
  }
  if (context->log != nullptr) {
    va_list args;
    va_start(args, format);
    std::vfprintf(context->log, format, args);
    va_end(args);
    std::fflush(context->log);
  }
}

void IMG_LogFailureHook(IMG_JobContext*) {}

void IMG_LogRequireFailed(IMG_JobContext* context, const char* condition, const char* path,
                          int32_t line) {
  IMG_LogPrintf(context, "REQUIRE(%s) failed\n file = %s\n line = %d\n", condition, path, line);
  IMG_LogFailureHook(context);
}

void* IMG_AllocObject(IMG_JobContext* context, size_t size, const char* objectName,
                      const char* path, int32_t line) {
  void* block = nullptr;
  if (context != nullptr && context->services != nullptr)
    block = HB_Services_Alloc(context->services, size);
  // The failure is reported whether the pool is exhausted or the context or its services are
  // missing.
  if (block == nullptr)
    IMG_LogPrintf(context, "Cannot allocate object %s size = %d file = %s line = %d\n", objectName,
                  static_cast<int>(size), path, line);
  return block;
}

int32_t IMG_LogIsValid(const void*) { return 1; }
