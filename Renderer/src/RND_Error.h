// Failure report of the renderer: "ERR:%s,%d\n" with the source path and the
// number that identifies the failure, to standard error (the print host owns
// standard output) and the same text to the imaging services' trace.
#pragma once

#include <cstdint>

struct HB_Services;

void RND_Error_Report(HB_Services* services, const char* sourcePath, int32_t line);
