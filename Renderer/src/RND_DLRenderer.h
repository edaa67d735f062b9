// The display-list renderer of a job.
#pragma once

#include <cstdint>

// The renderer's memory requirement in bytes (its share of the raster area);
// both arguments are ignored.
int32_t RND_Renderer_GetMemorySize(int32_t a, int32_t b);
