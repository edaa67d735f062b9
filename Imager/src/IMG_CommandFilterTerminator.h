// The last filter of every page's command chain: drawing commands become a
// shape that the page paints (or draws, or adds to its path); path, clip,
// attribute, pattern, colour and font commands become the page operation of
// the same name. It keeps nothing between commands and has no next filter.
#pragma once

#include <cstdint>

#include "Imager/src/IMG_CommandFilter.h"

struct IMG_Page;

struct IMG_CommandFilterTerminator {
  IMG_CommandFilter base;  // next filter NULL
  IMG_Page* page;
};

// NULL for a NULL context or page, or (after the allocation report) when the
// record cannot be allocated.
IMG_CommandFilterTerminator* IMG_CommandFilterTerminator_Create(IMG_JobContext* context,
                                                                IMG_Page* page,
                                                                int32_t pageCounter);
