/*
 * Keeps one process-wide sink and its argument, replacing any earlier pair. Posting formats into a
 * 1024-byte stack buffer and calls the sink, and does nothing while no sink is attached.
 */
#include "platform/PK_MessageSink.h"

#include <cstdio>

namespace {
PK_MessageSinkFn gSink = nullptr;
void* gSinkArgument = nullptr;
constexpr int MESSAGE_BYTES = 1024;
}  // namespace

void PK_MessageSink_Attach(PK_MessageSinkFn sink, void* argument) {
  gSink = sink;
  gSinkArgument = argument;
}

bool PK_MessageSink_Attached() { return gSink != nullptr; }

void PK_MessageSink_VPost(int kind, const char* format, va_list args) {
  if (gSink == nullptr || format == nullptr) return;
  char text[MESSAGE_BYTES];
  int n = std::vsnprintf(text, sizeof(text), format, args);
  // A formatting error drops the message; longer text is passed on truncated.
  if (n < 0) return;
  gSink(gSinkArgument, kind, text);
}

void PK_MessageSink_Post(int kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PK_MessageSink_VPost(kind, format, args);
  va_end(args);
}
