// Paper-size codes of a page from its pixel size and resolution, as the Omba-Sep
// header and the QPD page-begin record carry them.
#pragma once

#include <cstdint>

// The code of the first paper row (A3, A4, B4, A5, B5 in both orientations, then
// Legal, the zero rows and Letter) whose size at the resolution lies within 5 per
// cent of the page's in both directions, bounds included and rounded to single
// precision; 6 when none matches.
uint8_t ES_Paper_GetCode(int32_t xResolution, int32_t yResolution, int32_t width, int32_t height);
