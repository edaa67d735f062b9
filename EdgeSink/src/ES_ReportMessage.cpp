/*
 * Formats a message into a 1024-byte stack buffer and traces it with a prefix; fatal errors reuse
 * that path with a fixed text.
 */
#include "EdgeSink/src/ES_ReportMessage.h"

#include <cstdarg>

#include "platform/PK_Format.h"
#include "services/SIF_Services.h"

namespace {
constexpr int MESSAGE_BYTES = 1024;
}

int32_t ES_ReportMessage(SIF_Services* services, const char* format, ...) {
  if (format == nullptr) return 0;
  char text[MESSAGE_BYTES];
  va_list args;
  va_start(args, format);
  int n = PK_Format_V(text, sizeof(text), format, args);
  va_end(args);
  // A formatting error drops the message silently; the result stays 0.
  if (n < 0) return 0;
  SIF_Services_Trace(services, "EdgeSink : %s", text);
  return 0;
}

void ES_ReportFatalError(SIF_Services* services, const char* module, int32_t line) {
  ES_ReportMessage(services, "Fatal Error at %s, %d\n", module, line);
}
