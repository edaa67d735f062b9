/*
 * Prints one failure line, the source path and its number, to standard error and writes the same
 * text to the services' trace.
 */
#include "Renderer/src/RND_Error.h"

#include <cstdio>

#include "services/HB_Services.h"

void RND_Error_Report(HB_Services* services, const char* sourcePath, int32_t line) {
  std::fprintf(stderr, "ERR:%s,%d\n", sourcePath, static_cast<int>(line));
  HB_Services_Trace(services, "ERR:%s,%d\n", sourcePath, static_cast<int>(line));
}
