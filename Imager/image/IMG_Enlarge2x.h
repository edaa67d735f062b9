// Edge-directed 2x enlargement: re-orients the walk of the source into device
// orientation and doubles it into image->destination. Synthetic images (few
// distinct values in the first row) are replicated; photographs get a sharpened
// linear base on which every 2 × 2 cell holding an edge is redrawn by a
// directional kernel.
#pragma once

#include <cstdint>

#include "Imager/image/IMG_SmoothingImage.h"

// The whole step; analysisResult is the block-noise analysis result (0, 1, 2).
// 0, or -1 when a scaler fails.
int32_t IMG_Enlarge2x(IMG_SmoothingImage* image, int32_t analysisResult);
// Base image plus edge pass with sharpening strength x (2.0 or 2.2) and edge
// threshold E. 0 or -1.
int32_t IMG_Enlarge2x_EdgeDirected(IMG_SmoothingImage* image, double x, int32_t edgeThreshold,
                                   int32_t analysisResult);
// Sharpens the walk image into the sharpened copy and scales it linearly to
// newWidth × newHeight into the destination. 0 or -1.
int32_t IMG_Enlarge2x_Base(IMG_SmoothingImage* image, int32_t analysisResult,
                           uint32_t newWidth, uint32_t newHeight);
