// The page manager of a job.
#pragma once

#include <cstdint>

// The page manager's stated memory requirement in bytes; both arguments are ignored.
int32_t PM_PageManager_GetMemorySize(int32_t a, int32_t b);
