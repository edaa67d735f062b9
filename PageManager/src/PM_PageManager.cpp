#include "PageManager/src/PM_PageManager.h"

int32_t PM_PageManager_GetMemorySize(int32_t, int32_t) { return 0x800000; }
