// The pixel loops of the image mapping: kernel choice by mode, source form and
// destination form, then point sampling or box averaging row by row. Called by
// IMG_ImageMap_Execute and IMG_ImageMap_ExecuteFromFile once the request has
// passed their checks and its steps are built.
//
// Every sample and every box is kept inside the source raster.
#pragma once

#include <cstdint>

#include "Imager/image/IMG_ImageMap.h"

// Source rows from memory. 0, or -1 for a refused combination, a missing or
// short palette, a destination stride that cannot hold a row, or a row write
// that falls short.
int32_t IMG_ImageMapKernels_Run(const IMG_ImageMapRequest* request,
                                const IMG_ImageMapSteps* steps);
// Three-byte source pixels read from the source stream, point sampling. 0, or
// -1 for a failed seek, a short read, a short destination stride or a row
// write that falls short.
int32_t IMG_ImageMapKernels_RunFromFile(const IMG_ImageMapRequest* request,
                                        const IMG_ImageMapSteps* steps);
