#include "Renderer/src/RND_DLRenderer.h"

int32_t RND_Renderer_GetMemorySize(int32_t, int32_t) { return 0x500000; }
