// Failure report of the page-manager layer: "ERR:%s,%d\n" with the source path
// and line, to standard error (the print host owns standard output) and the
// same text to the services' trace.
#pragma once

#include <cstdint>

struct HB_Services;

void PM_Error_Report(HB_Services* services, const char* sourcePath, int32_t line);
