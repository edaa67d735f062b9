// The Imager's report entry. The Imager and the layers on it (command chain,
// page state, shapes, page-manager interface, ROP reduction) report failed
// preconditions, allocation failures and traces through IMG_LogPrintf, which
// writes to the log stream of the job context. The job names its log at
// creation but opens no stream, so reports are written to no file; like the
// engine's other trace entries, each report of a job's context is also posted
// to the message sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct IMG_JobContext;

// Sets the context's log stream to NULL; the name is not used. 0.
int32_t IMG_LogOpen(IMG_JobContext* context, const char* name);
// Nothing to close: no stream is ever opened.
void IMG_LogClose(IMG_JobContext* context);
// With a context: posts the formatted text to the message sink and, when a
// stream is attached, writes it there and flushes. Without one: nothing.
void IMG_LogPrintf(IMG_JobContext* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Called after every REQUIRE report; does nothing.
void IMG_LogFailureHook(IMG_JobContext* context);
// The REQUIRE report: "REQUIRE(<condition>) failed" with the source path and line.
void IMG_LogRequireFailed(IMG_JobContext* context, const char* condition, const char* path,
                          int32_t line);
// size bytes from the context's services, or NULL after "Cannot allocate object".
void* IMG_AllocObject(IMG_JobContext* context, size_t size, const char* objectName,
                      const char* path, int32_t line);
// The log's validity test: every argument is accepted.
int32_t IMG_LogIsValid(const void* argument);

// A check of the Imager: when the condition fails, the REQUIRE report with the
// given text, then -1 from the enclosing function.
#define IMG_REQUIRE(context, condition, text)                   \
  do {                                                          \
    if (!(condition)) {                                         \
      IMG_LogRequireFailed((context), (text), __FILE__, __LINE__); \
      return -1;                                                \
    }                                                           \
  } while (0)
